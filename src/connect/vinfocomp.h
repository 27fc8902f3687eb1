// The information components: every data source and its modules as one
// tree under four groups (local and remote data sources, local and remote
// update sources), with the commands the user has on each item. This is the
// dialog's core without a window: the items and their state boxes, which
// buttons and menu entries are on for an item, the commands that need no
// other dialog (activate, off-line, delete), and the module search, which
// walks a folder tree on a worker thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/vstring.h"

class vDataSource;
class vDataSourceList;
class vInfoModule;

enum class vInfoKind { none, group, source, module };

// Group items, in the tree's order.
enum vInfoGroup : int32_t {
  igLocalSources = 0,
  igRemoteSources = 1,
  igLocalUpdates = 2,
  igRemoteUpdates = 3,
};

struct vInfoItem {
  vInfoKind kind = vInfoKind::none;
  int32_t group = -1;            // for a group
  vDataSource* source = nullptr; // for a source, and a module's source
  vInfoModule* module = nullptr; // for a module
};

// The group of a source's type: 1 local, 4 folder updates, 3 FTP updates,
// the rest remote sources.
int32_t vInfoGroupOf(int32_t sourceType);
// The group's caption (code page 1251).
vString vInfoGroupText(int32_t group);
// State boxes: 0 none, 1 unticked, 2 ticked.
int32_t vInfoSourceState(vDataSource& source);
int32_t vInfoModuleState(vInfoModule& module);

// The facts the commands depend on.
struct vInfoFacts {
  vInfoKind kind = vInfoKind::none;
  bool super = false; // the source's user word is not 0
  bool local = false; // the source is the local module base
  int32_t type = 0;   // the source's type
};
vInfoFacts vInfoFactsOf(const vInfoItem& item);

struct vInfoButtons {
  bool add = false, remove = false, properties = false, offline = false, users = false;
  // The "Off-line" button reads "On-line" (a source that is off line).
  bool readsOnLine = false;
};
vInfoButtons vInfoButtonsFor(const vInfoFacts& f);

struct vInfoMenu {
  bool add = false, remove = false, search = false, activate = false, users = false,
       control = false, properties = false, offline = false;
};
vInfoMenu vInfoMenuFor(const vInfoFacts& f);
// A double click opens the properties: a source always, a module of the
// local base for a super user, never a group.
bool vInfoOpensOnDoubleClick(const vInfoFacts& f);

// Activate or deactivate ("Активизировать", Space, a click on the state
// box). Returns true when something changed.
bool vInfoToggle(const vInfoItem& item);
// Off-line / On-line of a source that is not the local base; the list saved.
bool vInfoToggleOnLine(vDataSource& source, vDataSourceList& list);
// Deletes a source (its cache cleared, taken out of the list) or a module
// (removed from its source, the base file written for a super user); the
// list saved. The caller asked the user first.
bool vInfoDelete(const vInfoItem& item, vDataSourceList& list);
// Adds a folder update source for the folder; the list saved.
vDataSource* vInfoAddFolderSource(const char* folder, vDataSourceList& list);

// ---- module search ----
// A description found below the chosen folder, with its module's folders
// (the sources folder only when "Src" is there).
struct vFoundDescription {
  vString description, sources, archive, images;
};

// Walks a folder and every folder below it for "*.mdf" on a worker thread.
// The progress (the folder being read) and cancellation are safe from any
// thread; what was found before a cancel is kept.
class vModuleSearch {
 public:
  explicit vModuleSearch(const char* folder);
  ~vModuleSearch(); // cancels and joins
  vModuleSearch(const vModuleSearch&) = delete;
  vModuleSearch& operator=(const vModuleSearch&) = delete;

  void start();
  // "Прервать": the walk ends at the next folder.
  void cancel() { cancelled = true; }
  bool isCancelled() const { return cancelled.load(); }
  bool done() const { return finished.load(); }
  // Waits for the worker.
  void join();
  std::string currentFolder();
  // Called on the worker after each description found, with the number
  // found so far (before start only).
  void setFoundHook(std::function<void(size_t)> hook) { onFound = std::move(hook); }
  // After done(): every description found, in walk order.
  const std::vector<vFoundDescription>& results() const { return found; }

 private:
  void walk();
  std::string root;
  std::thread worker;
  std::atomic<bool> cancelled{false};
  std::atomic<bool> finished{false};
  std::mutex mutex;
  std::string folderNow;
  std::vector<vFoundDescription> found;
  std::function<void(size_t)> onFound;
};

// Modules made from the descriptions that are not yet modules of the
// source and pass their database check (the others are dropped). They
// belong to the caller until added with vInfoAddFound.
std::vector<std::unique_ptr<vInfoModule>> vInfoMakeFound(vDataSource& source,
                                                         const std::vector<vFoundDescription>& d);
// Adds the chosen found modules to the source (activated), writes its base
// file for a super user and saves the list; the modules added, in order.
std::vector<vInfoModule*> vInfoAddFound(vDataSource& source, vDataSourceList& list,
                                        const std::vector<std::unique_ptr<vInfoModule>>& found,
                                        const std::vector<size_t>& chosen);
