// The kinds of child windows the main frame opens, and how a file or a link
// becomes one of them.
//
//   kind  windows                     file extension
//   102   document texts              .vtq (and every unclaimed extension)
//   103   document lists              .vdq, .vdl
//   104   bookmark list               -
//   105   search windows              .vfq
//   106   search wizard               -
//   107   stored documents            .sdf
//
// Each subsystem registers an opener for its kind; an opener takes what the
// window is to show (a link's module and document, or a file) directly, so no
// program-wide pending descriptor exists. Opening a kind that has no opener
// says so through the program's message box.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

enum vWindowKind : int32_t {
  wkText = 102,
  wkDocList = 103,
  wkBookmarks = 104,
  wkSearch = 105,
  wkWizard = 106,
  wkStoredDocument = 107,
};

// What a new window is to show: nothing, a file (UTF-8 path), a document of
// a module (with an optional target inside it), or a description made by the
// library that opens it (a view descriptor, a list's descriptor, a query),
// which the kind's opener takes out of `payload` by its own type.
struct vOpenRequest {
  int32_t kind = wkText;
  std::string path;
  uint16_t moduleId = 0;
  uint32_t documentNumber = 0;
  std::string target;
  std::any payload;
};

class vWindowKinds {
 public:
  using Opener = std::function<bool(const vOpenRequest&)>;
  // The message box of the window that keeps the kinds (text in code page
  // 1251, the button pressed); none: the text is logged.
  using MessageBox = std::function<int32_t(const char* text, uint32_t type)>;
  explicit vWindowKinds(MessageBox box = {}) : box(std::move(box)) {}

  // name: the kind's name for messages (UTF-8).
  void registerKind(int32_t kind, const std::string& name, Opener opener);
  bool isRegistered(int32_t kind) const;
  // The kind's opener (empty when none), so a later opener can hand on what
  // it does not take.
  Opener openerOf(int32_t kind) const;
  // The opener's result; without one, the message "… пока не открываются"
  // and false.
  bool open(const vOpenRequest& request);

  // The kind of a file by its extension (without regard to case).
  static int32_t kindForFile(const std::string& path);
  // The kind's name, registered or not.
  static std::string kindName(int32_t kind);
  // A message about an open, through the box given.
  int32_t messageBox(const char* text, uint32_t type) const;

 private:
  std::map<int32_t, std::pair<std::string, Opener>> kinds;
  MessageBox box;
};

// What a handed-over text or a command-line argument opens:
//   a link naming both a module and a document: a text window of that
//     document; when the module is not connected (isConnected false), the
//     absent-module message is shown and nothing opens;
//   any other text: the file's kind by its extension.
// True when a window was opened.
bool vOpenTarget(vWindowKinds& kinds, const std::string& text,
                 const std::function<bool(uint16_t moduleId)>& isConnected);
