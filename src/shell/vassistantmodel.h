// The Assistant's data and the rules behind what it shows: the contexts that
// windows' events open and close, the scripts that assist.ini defines for
// events, the contexts the user muted, the scripts windows hand over
// themselves, the script of a message box, the picture index and the
// settings kept in the application profile. Headless: the Assistant window
// asks it every decision; the balloon shows its scripts; the search wizard
// and the document window build scripts of their own (vAssistantScript).
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/vimageregions.h"

class vIniFile;

// Item kinds of a script.
enum : int32_t {
  vItemText = 0,
  vItemDocument = 1,
  vItemLink = 2,
  vItemButton = 3,
  vItemUnset = 4,
};

// The icon of a text item or button (a message box's first line).
enum class vAssistantIcon : int32_t { none, error, question, warning, information };

// One item of a script. A document item carries its stream's bytes (the
// stored document format); every copy is a deep copy.
struct vInfoText {
  int32_t command = 0;
  int32_t fontHeight = 12;
  int32_t type = vItemUnset;
  vAssistantIcon icon = vAssistantIcon::none;
  std::string text; // code page 1251
  std::vector<uint8_t> document;
};

// A script: the items, the picture to play with it (empty: the present one)
// and the "Modal" flag (kept; the display does not depend on it).
struct vAssistantScript {
  std::vector<vInfoText> items;
  std::string picture;
  bool modal = false;
};

// A context: the assist.ini path (empty for a window's own script), the
// event name and the window that raised it (null in the muted lists).
struct vAssistantContext {
  std::string path;
  std::string event;
  void* window = nullptr;
  bool operator==(const vAssistantContext& o) const {
    return path == o.path && event == o.event && window == o.window;
  }
};

// Thrown by script and picture loading; the Assistant window catches it,
// shows `text` and switches itself off.
class vAssException : public std::runtime_error {
 public:
  vAssException(std::string where, std::string what, std::string text)
      : std::runtime_error(what), where(std::move(where)), text(std::move(text)) {}
  std::string where;
  std::string text; // code page 1251
};

// Commands a script may send: the answers of a box, the do-not-show-again
// link, the document window's navigator, similar documents and back links,
// and the help commands. Anything else from assist.ini is logged and dropped.
bool vAssistantCommandAllowed(int32_t command);
constexpr int32_t vCmdNotShowAgain = 1035;

class CAssistantModel {
 public:
  // programFolder ends with a separator; profile is the application
  // profile (may be null: settings stay at their defaults).
  CAssistantModel(std::string programFolder, vIniFile* profile);

  void loadSettings();
  void saveSettings();

  // True when every script the context's event names is muted. A context
  // without path or event gives false with the outputs untouched. Throws
  // "IsCtxUsed" for a missing or empty event section.
  bool resolve(const vAssistantContext& context, std::string* outPath = nullptr,
               std::string* outSection = nullptr);
  void pushContext(void* window, const std::string& path, const std::string& event);
  void removeContext(void* window, const std::string& path, const std::string& event);
  // The context's script (the model keeps it until the next call), or null.
  const vAssistantScript* getScript(const vAssistantContext& context);
  std::vector<vAssistantContext> shownContexts();
  bool findShownContext(void* window, vAssistantContext& out);
  void endContextsOf(void* window);
  void mute(const vAssistantContext& context);
  // The do-not-show-again link: mutes the script section the context shows
  // now (the value resolve looks for), so that the next start shows the
  // event's next alternative, or nothing.
  void muteScriptOf(const vAssistantContext& context);
  void addPending(const vAssistantScript& script, void* window);
  bool hasPending(void* window) const;
  // Loads a script section of assist.ini into the current script. Throws
  // "LoadPrtcl" when the file has no such section.
  const vAssistantScript& loadScript(const std::string& path, const std::string& section);
  // The message box's script: the program's name with the type's icon, the
  // text, and the type's buttons.
  const vAssistantScript& messageBoxScript(const char* text, uint32_t type);
  // The picture's file name and region blocks; throws "LoadImgRgns".
  void regionsFor(const std::string& name, std::string& fileName,
                  std::vector<vRegionBlock>& blocks);

  bool visible() const { return visibleSetting != 0; }
  void setVisible(bool on) { visibleSetting = on ? 1 : 0; }
  int32_t left() const { return topLeftX; }
  int32_t top() const { return topLeftY; }
  void setPosition(int32_t x, int32_t y) {
    topLeftX = x;
    topLeftY = y;
  }
  const std::string& currentPicture() const { return current; }
  void setCurrentPicture(const std::string& name) { current = name; }
  const std::string& defaultPicture() const { return defaultName; }
  int32_t pictureCount() const { return int32_t(regionFile.entries().size()); }
  std::string pictureAt(int32_t i) const { return regionFile.entries()[size_t(i)].name; }
  const std::vector<vAssistantContext>& activeContexts() const { return active; }
  const std::vector<vAssistantContext>& mutedToSaveList() const { return mutedToSave; }
  const std::string& programFolder() const { return folder; }
  // The program's name on a message box's first line (code page 1251).
  std::string productName = "vlaw";

 private:
  struct IniCache;
  IniCache& readIni(const std::string& path);
  bool isMuted(const std::string& path, const std::string& section) const;

  std::string folder;
  vIniFile* profile;
  vAssistantScript script;
  std::vector<vAssistantContext> mutedAtStart;
  std::vector<vAssistantContext> active;
  std::vector<vAssistantContext> mutedToSave;
  CImageRegionFile regionFile;
  std::string current;
  int32_t visibleSetting = 1;
  int32_t topLeftX = 0;
  int32_t topLeftY = 0;
  std::string defaultName = "idle";
  struct Pending {
    vAssistantScript script;
    void* window = nullptr;
  };
  std::vector<Pending> pending;
  std::map<std::string, std::shared_ptr<IniCache>> cache;
};

// The window tree the focus context climbs: the Assistant window gives
// wx's, the tests a fake.
struct vWindowTree {
  std::function<void*(void*)> parent; // the parent of a child window, null for a top level
  std::function<bool(void*)> isChild; // a child window (not top level)
  std::function<bool(void*)> exists;  // the window still lives
  std::function<std::vector<void*>(void*)> children; // direct and deeper children, in order
  void* mainWindow = nullptr;
  void* mainClient = nullptr; // the main window's client area of documents
  void* focus = nullptr;
  void* activeWindow = nullptr; // the active top-level window
  bool mainDisabled = false;    // a modal dialog is open
};

// The shown context that belongs to the keyboard focus: climbs from the focus
// to a context's window, last context first.
bool vFocusContext(const std::vector<vAssistantContext>& shown, const vWindowTree& tree,
                   vAssistantContext& out);
