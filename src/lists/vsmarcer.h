// The bookmark store: the one owner of the user's bookmarks, document-list
// bookmarks, stored queries and query history. Its top level is a list of
// root folders on disk ("Закладки" in the work folder, then the extra roots
// of servers.ini); every change is written at once, and every change on disk
// makes the main window reload the whole tree. It also converts the older
// single-file store once, trims the history, builds the bookmark menu and
// hands bookmarks to the shell's opener.
//
// The store runs on the main thread. It reaches the program through
// vsMarcerHost (the change message, the timer, the opener, message boxes), so
// the tests run it without a window.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/vstatus.h"
#include "foundation/vstring.h"
#include "lists/vfolderwatcher.h"
#include "lists/vsmarceritem.h"

class vIniFile;

// What a bookmark opens: the kind of window, the bookmark's file and its
// descriptor's stored form (a copy; the window takes it over).
struct vsMarcerOpen {
  int32_t itemKind = 0;   // 2 text, 3 list, 4 query
  int32_t windowKind = 0; // 102 text, 103 list, 105 search
  std::string path;       // the bookmark's file (UTF-8)
  std::string descriptor; // the descriptor's stored form
  int32_t moduleId = 0;
};

class vsMarcerHost {
 public:
  virtual ~vsMarcerHost() = default;
  // Whether a module of that id is connected and active.
  virtual bool isModuleConnected(int32_t moduleId) = 0;
  // Posts the bookmarks-changed message (1175) to the main window; never
  // handled before this call returns.
  virtual void postChanged() = 0;
  // Runs done once, after ms milliseconds, on the main thread (a one-shot
  // timer; never a sleep).
  virtual void runLater(uint32_t ms, std::function<void()> done) = 0;
  // Hands a bookmark to the shell's opener.
  virtual void open(const vsMarcerOpen& what) = 0;
  // An information message (1251 text).
  virtual void message(const vString& text) = 0;
  // The library's assertion report.
  virtual void report(const char* text) { (void)text; }
  // A watcher for a root folder, reporting through changed; null when the
  // host watches nothing (the tests).
  virtual std::unique_ptr<vFolderWatcher> makeWatcher(const std::string& path) {
    (void)path;
    return nullptr;
  }
};

// One entry of the bookmark menu: a folder's popup, a separator or a command.
struct vsMarcerMenuEntry {
  enum Type { popup, separator, command };
  Type type = command;
  int32_t id = 0;               // commands: 5001 upward
  vsMarcerItem* item = nullptr; // not owned; valid until the next reload
  vString name;                 // 1251
  std::vector<vsMarcerMenuEntry> children;
};

// Controls are filled through these.
class vsMarcerTreeSink {
 public:
  virtual ~vsMarcerTreeSink() = default;
  // Inserts a node last under parent (null: the top level); its handle.
  virtual void* insert(void* parent, const vString& label, vsMarcerItem* item, int32_t image) = 0;
  virtual void expand(void* node) = 0;
};

class vsMarcerComboSink {
 public:
  virtual ~vsMarcerComboSink() = default;
  virtual void clear() = 0;
  virtual void add(const vString& name, vsMarcerItem* item, int32_t index) = 0;
};

class vsMarcer : public vStatus {
 public:
  // workFolder: the user's work folder (UTF-8); the store file is
  // workFolder/marcers.vmf and the bookmarks folder workFolder/Закладки.
  vsMarcer(vsMarcerHost& host, const std::string& workFolder);
  ~vsMarcer() override;

  // The program's store, when one was installed.
  static vsMarcer* instance();
  static void setInstance(vsMarcer* store);

  // ---- roots
  bool loadPaths(vIniFile& ini);
  void savePaths(vIniFile& ini) const;
  void addRootPath(const std::string& path);
  void removeRootPath(int32_t index);
  const std::vector<std::string>& rootPaths() const { return paths; }

  // ---- loading and saving
  bool load();
  bool saveAll();
  void ensureHistory();
  bool needsLoad() const { return loadPending; }

  // ---- change bracket
  void beginChange() { changing = true; }
  void endChange();
  bool isChanging() const { return changing; }
  // A window that shows the store's items (a dialog with its folder tree)
  // holds them: no reload replaces them, not even one asked by a change
  // that ended just before, until the last holder lets go.
  void holdItems();
  void releaseItems();
  // A watcher saw a change: true when the store should be reloaded now
  // (false while the store itself writes; its own message follows).
  bool folderChanged() const { return !changing; }

  // ---- edits
  void addItem(std::unique_ptr<vsMarcerItem> item, vsMarcerItem* folder);
  bool moveItem(vsMarcerItem* item, vsMarcerItem* folder);
  // Renames the file or folder on disk. Refuses (false, nothing changed) a
  // name that is empty, "." or "..", or cleans to nothing, a name whose path
  // would leave the item's folder, a name already taken on disk, a root
  // folder.
  bool renameItem(vsMarcerItem* item, const vString& name);
  // Deletes the item's file or folder (a folder with all it holds); the
  // item stays in the tree until the reload.
  bool removeItemFile(vsMarcerItem* item);
  void addToHistory(std::unique_ptr<vsMarcerItem> item);
  // Drops the item from the tree without touching the disk.
  void dropItem(vsMarcerItem* item);
  // Removes the file of an item written elsewhere since (an old name); only
  // a file below a root, never a folder.
  bool removeStaleFile(const std::string& path);
  // The history folder was renamed into an ordinary one: ensureHistory
  // makes a new one.
  void forgetHistory() { historyFolder = nullptr; }

  // ---- places
  int32_t rootIndex(const vsMarcerItem* item) const;
  std::string itemFolderPath(const vsMarcerItem* item) const;
  void setCurrentItem(const vsMarcerItem* item);
  void setCurrentFolder(const vsMarcerItem* folder);
  vsMarcerItem* currentItem();
  vsMarcerItem* currentFolder();
  // Whether currentFolder had to fall back (the last call).
  bool currentFolderFellBack() const { return fellBack; }
  const std::string& currentPath() const { return current; }

  // ---- controls
  void fillFolderTree(vsMarcerTreeSink& tree, bool foldersOnly);
  void fillTree(vsMarcerTreeSink& tree, int32_t moduleId, bool listsOnly);
  void fillCombo(vsMarcerComboSink& combo, bool foldersOnly);
  // Whether the item shows at all: folders and separators always; other
  // kinds need a descriptor of a connected module.
  bool isShown(const vsMarcerItem* item) const;

  // ---- menu
  std::vector<vsMarcerMenuEntry> buildMenu();
  vsMarcerItem* itemByMenuIndex(vsMarcerItem* item, int32_t& counter);
  void onMenuCommand(int32_t id);
  void openItem(vsMarcerItem* item);
  // Text bookmarks whose first parameter and descriptor kind match, sorted
  // by the first text of their mark.
  std::vector<vsTextMarcer*> collectItems(int32_t value, int32_t kind);

  vsMarcerItem* root() { return rootItem.get(); }
  vsMarcerItem* history() { return historyFolder; }
  const std::string& storeFile() const { return storeFilePath; }
  std::string bookmarksFolder() const;

  static constexpr int32_t historyLimit = 10;
  static constexpr int32_t menuFirst = 5000;
  static constexpr int32_t menuLast = 6000;

 private:
  static void onHistory(void* context, vsMarcerItem* folder);
  bool underRoot(const std::string& path) const;
  void fillFrom(vsMarcerItem* item, void* parent, vsMarcerTreeSink& tree,
                const std::function<bool(vsMarcerItem*)>& show, bool expandAll);
  void menuFrom(vsMarcerItem* item, std::vector<vsMarcerMenuEntry>& into, int32_t& counter);

  vsMarcerHost& host;
  std::unique_ptr<vsMarcerItem> rootItem;
  vsMarcerItem* historyFolder = nullptr;
  std::string storeFilePath;
  bool loadPending = true;
  std::vector<std::unique_ptr<vFolderWatcher>> watchers;
  bool changing = false;
  int32_t holders = 0; // windows holding the items (holdItems)
  std::string current;
  std::vector<std::string> paths;
  bool fellBack = false;
  // Cleared at destruction, so a pending end of change does nothing.
  std::shared_ptr<bool> alive;
};
