// The descriptor of a document list: a view descriptor whose content is a
// document set. A search hands one to a new list window, the list window
// shows it and keeps it in its list file, a list bookmark stores it. Beside
// the class: the title text that names a list, the titles of list windows,
// and the list file (".vdq", and the older ".VDL" form) with its reader and
// writer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "docwindows/vviewdescriptor.h"

class vDocSet;
class vSearchQuery;
class vStream;
class vString;

class vDocListDescriptor : public vViewDescriptor {
 public:
  // The module id is taken from the module (0 without one); no content yet.
  vDocListDescriptor(vInfoModule* module, uint8_t kind, vPrmList* parameters);
  // Module id, module, a deep copy of the parameters, kind, and a copy of
  // the document set when the source has one.
  explicit vDocListDescriptor(const vDocListDescriptor* other);
  ~vDocListDescriptor() override;

  // The base's reading; a set read in the older single-module form empties
  // the parameter list (the list object stays) and is marked current again.
  bool get(vStream* stream) override;
  // An empty set of one part for the descriptor's module (0 without one),
  // mode -1.
  void createContent() override;
  // The requests a list window sends for its list: the searches (9, 91,
  // 106), the rows (10), a word search (12), a document mark (27), the sort
  // order (86) and the documents sharing keywords (250).
  bool readsCode(uint8_t code) const override;

  // The content as a document set, or null.
  vDocSet* docSet() const;
  // The list's title text (CP1251), at most 64 characters and "...".
  void titleText(vString& out) const;

  // The query that found the list, when a search window handed it over:
  // the list steps back and forward through its portions with it. Owned;
  // neither stored nor copied.
  std::unique_ptr<vSearchQuery> query;
};

// The title of a new list window made from a handed-over descriptor: its
// title text in "%s : список по запросу", with every run of the characters
// : " < > / \ * ? | made one "_" (runs at the ends dropped). A title text
// that already holds ": список по запросу" is the title as it stands.
vString vNewListTitle(const vString& titleText);
// The title of a list read from a file: "Запрос : %s", or empty when the
// title text is empty.
vString vOpenedListTitle(const vString& titleText);

// ---- the list file ----
//
// List file (".vdq"; the same framing keeps list bookmarks), little-endian:
//   offset 0   u32  N: the number of bytes that follow (0: an empty list)
//   offset 4   i32  module id
//   offset 8   u8   kind (9 search, 12 word search, 106 lexem search)
//   offset 9   u8   flags: 1 a parameter list follows (never written here),
//                          2 a document set follows
//   offset 10  ...  flags & 1: the parameter list (vPrmList::put)
//   next       ...  flags & 2: the document set, in its current form
//                   (vdocset.h: "MDL1", parts, ranked entries), or in the
//                   older form of ".VDL" files: one part's numbers below
//                   65535 as a 16-bit word set, no marker, no module id.
// A reader refuses an N above the file's remaining size or above
// vListFileLimit, and a record that ends before its set does.
inline constexpr uint32_t vListFileLimit = 64u << 20;

// The bytes of a list file for the descriptor; its parameter list is left
// out. legacy: the set in the older form (the caller has cut it to fit:
// vLegacyListLoss, vLegacyListSet).
std::vector<uint8_t> vListFileBytes(const vDocListDescriptor& descriptor, bool legacy);
// Reads a list file's bytes. An empty result with true is an empty list (N
// 0); false: the bytes are no list file (status has the reason).
bool vReadListBytes(const uint8_t* bytes, size_t size, std::unique_ptr<vDocListDescriptor>& out,
                    vStatus& status);
// The file at a UTF-8 path, through vReadListBytes; a file above the limit
// is refused unread.
bool vReadListFile(const std::string& path, std::unique_ptr<vDocListDescriptor>& out,
                   vStatus& status);
// Writes through a temporary file in the same folder and rename. A path
// whose extension is ".VDL" (any case) gets the older form; the caller has
// asked about what that form loses (vLegacyListLoss).
bool vWriteListFile(const std::string& path, const vDocListDescriptor& descriptor, vStatus& status);
// Whether a path names an older-form list (extension ".VDL", any case).
bool vIsLegacyListPath(const std::string& path);

// What the older form cannot keep of a set: the documents of modules other
// than the first, and the first module's documents numbered 65535 or more.
struct vLegacyLoss {
  int32_t otherModules = 0;
  int32_t highNumbers = 0;
  bool any() const { return otherModules != 0 || highNumbers != 0; }
};
vLegacyLoss vLegacyListLoss(vDocSet& set);
// The set as the older form keeps it: the first part's numbers below 65535,
// marked for the older form.
std::unique_ptr<vDocSet> vLegacyListSet(vDocSet& set);
