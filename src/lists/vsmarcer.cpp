/*
 * Keeps a tree of bookmark items in step with folders on disk, one root item per entry of paths,
 * matched by index. The roots are entered first, load() then builds the tree, and lookups, menus
 * and controls walk that tree. Edits change the tree or the files inside a bracket (the changing
 * flag), during which folder changes ask for no reload. The bracket closes by timer and posts one
 * change message. A reload replaces every item, so the selected place is remembered as a path and
 * item pointers last only until the next load.
 */
#include "lists/vsmarcer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "foundation/vcodepage.h"
#include "foundation/vinifile.h"
#include "foundation/vstream.h"
#include "foundation/vsystem.h"
#include "lists/vfolderwatcher.h"

namespace {

// Not owned: setInstance stores whatever it is given, and the store's destructor clears it only if
// it is still the installed one.
vsMarcer* theStore = nullptr;

const std::string& bookmarksName() {
  static const std::string name = "Закладки";
  return name;
}

// "/a/b/" gives "b"; "/" gives an empty string, since the last slash is kept but nothing follows
// it.
std::string lastComponent(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  size_t at = p.rfind('/');
  return at == std::string::npos ? p : p.substr(at + 1);
}

// The folder of a path, without a trailing separator ("" for a bare name).
std::string folderOf(const std::string& path) {
  size_t at = path.rfind('/');
  if (at == std::string::npos) return std::string();
  return at == 0 ? std::string("/") : path.substr(0, at);
}

std::string withSeparator(const std::string& folder) {
  return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

// lstat does not follow links, so a dangling link counts as present and renameItem will not
// replace it.
bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// stat follows links, so a link to a folder counts as a folder and can serve as a root.
bool isFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int64_t nowNs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

} // namespace

// The root item made here is an empty placeholder, so rootItem is never null; load() puts the real
// tree in its place.
vsMarcer::vsMarcer(vsMarcerHost& h, const std::string& workFolder)
    : host(h),
      storeFilePath(withSeparator(workFolder) + "marcers.vmf"),
      alive(std::make_shared<bool>(true)) {
  rootItem = std::make_unique<vsMarcerItem>(storeFilePath);
}

// Destroying alive, the only strong reference, expires the tokens held by pending endChange
// callbacks, which then return before touching the store.
vsMarcer::~vsMarcer() {
  *alive = false;
  if (theStore == this) theStore = nullptr;
}

// Loads on first use, but only once a root path is entered. The result is null when no store was
// installed.
vsMarcer* vsMarcer::instance() {
  if (theStore && !theStore->paths.empty() && theStore->loadPending) theStore->load();
  return theStore;
}

void vsMarcer::setInstance(vsMarcer* store) {
  theStore = store;
}

std::string vsMarcer::bookmarksFolder() const {
  return withSeparator(folderOf(storeFilePath)) + bookmarksName();
}

// ---------------------------------------------------------------- roots

bool vsMarcer::loadPaths(vIniFile& ini) {
  // The bookmarks folder must be entered first: index 0 is where ensureHistory and addItem put
  // things by default, and savePaths leaves it out of the ini file.
  const std::string b = bookmarksFolder();
  if (!isFolder(b)) {
    // The first start: the older single-file store, when there is one,
    // becomes the bookmarks folder.
    auto temp = std::make_unique<vsMarcerItem>(bookmarksName());
    std::string bytes;
    if (vsReadFile(storeFilePath, bytes)) {
      // The stream is filled and then rewound, because readTree reads from the current position.
      vMemStream m(uint32_t(bytes.size()) + 16, 1024);
      m.writeBlock(bytes.data(), uint32_t(bytes.size()));
      m.seek(0);
      if (!temp->readTree(&m)) {
        host.report("marcers.vmf");
        // A failed read may have left part of a tree behind, so a fresh empty folder item replaces
        // it.
        temp = std::make_unique<vsMarcerItem>(bookmarksName());
      }
    }
    temp->saveToDisk(folderOf(storeFilePath));
    // Covers a save that left no folder, so that the first root exists before it is entered.
    if (!isFolder(b)) vCreateFolder(b.c_str());
  }
  addRootPath(b);
  // Reading ends at the first empty or absent key, so the keys must be numbered without gaps. A
  // value that is no folder is passed over and reading goes on.
  for (int32_t i = 0; i < 255; ++i) {
    char key[32];
    std::snprintf(key, sizeof key, "Path%d", i);
    std::string value = ini.getString("MarcersPaths", key, "").c_str();
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    if (value.empty()) break;
    if (isFolder(value)) addRootPath(value);
  }
  return load();
}

// Numbers are shifted by one because root 0 is implied: paths[1] is written as Path0, paths[2] as
// Path1.
void vsMarcer::savePaths(vIniFile& ini) const {
  char key[32];
  for (size_t i = 1; i < paths.size(); ++i) {
    std::snprintf(key, sizeof key, "Path%d", int(i - 1));
    ini.setString("MarcersPaths", key, paths[i].c_str());
  }
  // Keys of roots removed since stay out: they would come back at the next
  // start otherwise.
  vIniSection* section = ini.findSection("MarcersPaths");
  // Starts at the first number not written above. With three roots Path0 and Path1 are written and
  // deletion begins at Path2, ending at the first key that is not there.
  for (int32_t i = paths.empty() ? 0 : int32_t(paths.size()) - 1; section && i < 255; ++i) {
    std::snprintf(key, sizeof key, "Path%d", i);
    if (!section->findLine(key)) break;
    section->deleteKey(key);
  }
}

// A null watcher is stored too, which keeps watchers and paths aligned for removal by index.
void vsMarcer::addRootPath(const std::string& path) {
  paths.push_back(path);
  watchers.push_back(host.makeWatcher(path));
}

// Only the path and its watcher go; the tree keeps the root's item. Call load() before the next
// saveAll(), which pairs items with paths by index.
void vsMarcer::removeRootPath(int32_t index) {
  if (index < 0 || size_t(index) >= paths.size()) return;
  paths.erase(paths.begin() + index);
  if (size_t(index) < watchers.size()) watchers.erase(watchers.begin() + index);
}

// ---------------------------------------------------------------- load, save

void vsMarcer::onHistory(void* context, vsMarcerItem* folder) {
  auto* store = static_cast<vsMarcer*>(context);
  if (!store->historyFolder) store->historyFolder = folder;
}

// Every item pointer handed out earlier is dead after this call. The result is always true; read
// failures are found in the store's error status instead.
bool vsMarcer::load() {
  rootItem = std::make_unique<vsMarcerItem>(storeFilePath);
  historyFolder = nullptr;
  // Cleared before reading, so a call of instance() during the load does not start another one.
  loadPending = false;
  for (const std::string& path : paths) {
    auto folder = std::make_unique<vsMarcerItem>(path);
    // The sink has to be in place before loadFromDisk, so that a history folder met while reading
    // can be reported.
    folder->historySink = &vsMarcer::onHistory;
    folder->historyContext = this;
    // Moving the unique_ptr into the tree leaves the item at the same address, so raw stays valid.
    vsMarcerItem* raw = folder.get();
    rootItem->addChild(std::move(folder));
    if (!raw->loadFromDisk()) rootItem->copyError(*raw);
    if (raw->isHistory() && !historyFolder) historyFolder = raw;
  }
  if (!historyFolder) {
    // With changing already set, saveAll opens no bracket of its own and schedules no change
    // message. Otherwise creating the history would make the main window reload right after this
    // load.
    const bool was = changing;
    changing = true;
    ensureHistory();
    saveAll();
    changing = was;
  }
  copyError(*rootItem);
  return true;
}

// Adds the folder to the tree only; the caller has to save. It goes into the first root, so at
// least one root must be loaded.
void vsMarcer::ensureHistory() {
  if (historyFolder) return;
  if (rootItem->items().empty()) {
    host.report("root->getItems()->getCount()");
    return;
  }
  auto folder = std::make_unique<vsMarcerItem>("История запросов");
  historyFolder = folder.get();
  rootItem->items().front()->addChild(std::move(folder));
}

bool vsMarcer::saveAll() {
  if (rootItem->items().size() != paths.size())
    host.report("root->getItems()->getCount() == paths.getCount()");
  // Only the outermost bracket is closed here. When a caller such as moveItem has set changing
  // already, ending it is left to that caller.
  const bool opened = !changing;
  changing = true;
  const size_t n = std::min(rootItem->items().size(), paths.size());
  for (size_t i = 0; i < n; ++i) {
    vsMarcerItem* folder = rootItem->items()[i].get();
    // An extra root that went away (an unmounted share) is not made anew
    // as an empty local folder.
    if (i > 0 && !isFolder(paths[i])) continue;
    // A root that fails to write does not stop the others; its error is gathered in rootItem and
    // decides the result below.
    if (!folder->writeTo(paths[i])) rootItem->copyError(*folder);
  }
  if (opened) endChange();
  clearError();
  copyError(*rootItem);
  return !isError();
}

// The bracket stays open for another 100 ms, so watcher reports of the store's own last writes
// still find changing set. An edit at 0 ms schedules the end; another at 60 ms finds the bracket
// open and schedules nothing; the callback at 100 ms posts one message for both.
void vsMarcer::endChange() {
  std::weak_ptr<bool> token = alive;
  host.runLater(100, [this, token] {
    // A holder's release ends the change in its turn.
    if (token.expired() || holders > 0) return;
    // With several callbacks pending, the first clears the flag and posts; the later ones find it
    // clear and stay silent.
    const bool was = changing;
    changing = false;
    if (was) host.postChanged();
  });
}

// Holds nest. Setting changing makes folderChanged answer false, and the count makes pending
// endChange callbacks return without ending the change.
void vsMarcer::holdItems() {
  ++holders;
  changing = true;
}

// The last release goes through endChange and so leads to a change message even if nothing was
// edited, which makes up for reloads held back meanwhile. A release without a hold is ignored.
void vsMarcer::releaseItems() {
  if (holders == 0) return;
  if (--holders == 0) endChange();
}

// ---------------------------------------------------------------- edits

void vsMarcer::addItem(std::unique_ptr<vsMarcerItem> item, vsMarcerItem* folder) {
  // Without a folder the item goes into the first root; if there is none, the item is discarded.
  if (!folder) folder = rootItem->items().empty() ? nullptr : rootItem->items().front().get();
  if (!folder || !item) return;
  vsMarcerItem* raw = item.get();
  folder->addChild(std::move(item));
  saveAll();
  // Taken after saving, because the item's path is that of its new place only once it has been
  // written.
  setCurrentItem(raw);
}

// Root folders cannot be moved, nor can an item outside the tree.
bool vsMarcer::moveItem(vsMarcerItem* item, vsMarcerItem* folder) {
  if (!item || !folder || !item->parent() || rootIndex(item) >= 0) return false;
  // A folder never goes into itself or below itself.
  for (vsMarcerItem* p = folder; p; p = p->parent())
    if (p == item) return false;
  // Must be read before addItem, whose save gives the item its new path.
  const std::string oldPath = item->path();
  const bool opened = !changing;
  // Set before addItem, so that its saveAll does not schedule the end of the change while the old
  // file is still to be deleted.
  changing = true;
  auto taken = item->parent()->takeChild(item);
  addItem(std::move(taken), folder);
  // The item now has its file in the new folder; the old one goes, or the
  // next reload would show the item twice.
  if (item->path() != oldPath && underRoot(oldPath)) {
    if (item->isFolder())
      vRemoveFolderTree(oldPath.c_str());
    else
      ::unlink(oldPath.c_str());
  }
  if (opened) endChange();
  return true;
}

// The checks run from name to path to disk, and the tree is changed only after the rename on disk
// succeeded.
bool vsMarcer::renameItem(vsMarcerItem* item, const vString& name) {
  if (!item || item == rootItem.get() || rootIndex(item) >= 0) return false;
  vString trimmed(name);
  trimmed.trim();
  // Names arrive in code page 1251, while paths on disk are UTF-8.
  const std::string raw = vFromCp1251(trimmed.c_str());
  if (raw == "." || raw == "..") return false;
  const std::string clean = vsSanitiseName(raw);
  if (clean.empty()) return false;
  const std::string folder = itemFolderPath(item);
  const std::string newPath = folder + vsFileNameFor(item->kind(), clean);
  // The new path must name an entry of the same folder, inside a root.
  if (withSeparator(folderOf(newPath)) != folder || !underRoot(newPath)) return false;
  // An unchanged name counts as success; without this test the next one would find the item's own
  // file and refuse.
  if (newPath == item->path()) return true;
  // rename() silently replaces an existing file, which would destroy another bookmark.
  if (exists(newPath)) return false;
  const bool opened = !changing;
  changing = true;
  const bool ok = ::rename(item->path().c_str(), newPath.c_str()) == 0;
  if (ok) item->setPath(newPath);
  if (opened) endChange();
  return ok;
}

bool vsMarcer::removeItemFile(vsMarcerItem* item) {
  if (!item || item == rootItem.get() || rootIndex(item) >= 0) return false;
  // Checked before any deletion, since a folder is removed with its whole content.
  if (!underRoot(item->path())) return false;
  const bool opened = !changing;
  changing = true;
  bool ok = item->isFolder() ? vRemoveFolderTree(item->path().c_str())
                             : ::unlink(item->path().c_str()) == 0;
  if (opened) endChange();
  return ok;
}

bool vsMarcer::removeStaleFile(const std::string& path) {
  if (!underRoot(path) || isFolder(path)) return false;
  const bool opened = !changing;
  changing = true;
  const bool ok = ::unlink(path.c_str()) == 0;
  if (opened) endChange();
  return ok;
}

void vsMarcer::dropItem(vsMarcerItem* item) {
  // The pointer returned by takeChild is discarded at once, which deletes the item; the caller
  // must not use it afterwards.
  if (item && item->parent()) item->parent()->takeChild(item);
  if (item == historyFolder) historyFolder = nullptr;
}

// Trimming comes before the new entry is added, so a full history ends with historyLimit + 1
// entries: 11 are cut to 10 and the new one makes 11 again.
void vsMarcer::addToHistory(std::unique_ptr<vsMarcerItem> item) {
  if (!historyFolder || !item) return;
  auto& list = historyFolder->items();
  if (!list.empty()) {
    const bool opened = !changing;
    changing = true;
    while (int32_t(list.size()) > historyLimit) {
      // The oldest by the time its file was written; among equal times the
      // one filed first.
      auto oldest = std::min_element(list.begin(), list.end(), [](const auto& a, const auto& b) {
        return a->stamp() < b->stamp();
      });
      // The file goes first, while the item still exists to give its path. The entry leaves the
      // tree even if the file could not be deleted.
      removeItemFile(oldest->get());
      list.erase(oldest);
    }
    // The flag stays set until the timer fires, so the save in addItem below joins this bracket
    // and a single message covers both.
    if (opened) endChange();
  }
  // Stamped now so that the entry ranks as the newest at the next trimming.
  item->setStamp(nowNs());
  vDateTime now;
  now.setNow();
  item->setDate(now);
  addItem(std::move(item), historyFolder);
}

// ---------------------------------------------------------------- places

int32_t vsMarcer::rootIndex(const vsMarcerItem* item) const {
  const auto& list = rootItem->items();
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].get() == item) return int32_t(i);
  return -1;
}

// Compares text, without asking the disk, and wants something below the root. For root "/w/b",
// "/w/b/x" passes, while "/w/bc" and "/w/b" itself do not.
bool vsMarcer::underRoot(const std::string& path) const {
  if (path.find("/../") != std::string::npos || path.find("/./") != std::string::npos) return false;
  for (const std::string& p : paths) {
    const std::string r = withSeparator(p);
    if (path.size() > r.size() && path.compare(0, r.size(), r) == 0) return true;
  }
  return false;
}

// Gives the folder that contains the item, ending in "/", or an empty string for an item outside
// the tree. A root folder yields the folder above its path.
std::string vsMarcer::itemFolderPath(const vsMarcerItem* item) const {
  if (!item) return std::string();
  if (item == rootItem.get()) return withSeparator(folderOf(storeFilePath));
  const vsMarcerItem* start = item->parent() == rootItem.get() ? item : item->parent();
  std::vector<std::string> names;
  const vsMarcerItem* x = start;
  // Climbs to the root folder, gathering names from the inside out. For an item in A/B under root
  // "/w/b" it collects B, A; read backwards they give "/w/b/A/B/".
  while (x && x->parent() != rootItem.get()) {
    names.push_back(lastComponent(x->path()));
    x = x->parent();
  }
  if (!x) return std::string();
  const int32_t k = rootIndex(x);
  if (k < 0 || size_t(k) >= paths.size()) return std::string();
  if (start == item) return withSeparator(folderOf(paths[size_t(k)]));
  std::string out = withSeparator(paths[size_t(k)]);
  for (auto it = names.rbegin(); it != names.rend(); ++it) out += *it + "/";
  return out;
}

// Keeps the path rather than the pointer, so the selection can be found again after a reload.
void vsMarcer::setCurrentItem(const vsMarcerItem* item) {
  if (item) current = item->path();
}

void vsMarcer::setCurrentFolder(const vsMarcerItem* folder) {
  // "null" stands in for a file name, so that currentFolder, which first strips the last
  // component, arrives at the folder itself.
  if (folder) current = withSeparator(folder->path()) + "null";
}

vsMarcerItem* vsMarcer::currentItem() {
  if (current.empty()) return nullptr;
  // The item's display name: the file name without the extension of its kind.
  std::string file = lastComponent(current);
  size_t dot = file.rfind('.');
  if (dot != std::string::npos) {
    auto kind = vsMarcerItem::createByExtension(file.substr(dot + 1));
    // Cut only when the ending belongs to a known kind, so a name such as "v1.2" keeps its dot if
    // "2" is no such ending.
    if (kind) file.resize(dot);
  }
  return rootItem->findByNameAndFolder(vString(vToCp1251(file).c_str()),
                                       withSeparator(folderOf(current)), *this);
}

// Climbs from the remembered path until a folder of the tree matches. From "/w/b/A/B/null" it
// looks for B in "/w/b/A/", then for A in "/w/b/". Passing over a missing level sets fellBack.
vsMarcerItem* vsMarcer::currentFolder() {
  std::string s = current;
  fellBack = false;
  vsMarcerItem* found = nullptr;
  do {
    const std::string up = folderOf(s);
    if (up.empty() || up == s || up == "/") break;
    s = up;
    found = rootItem->findByNameAndFolder(vString(vToCp1251(lastComponent(s)).c_str()),
                                          withSeparator(folderOf(s)), *this);
    if (found && !found->isFolder()) found = nullptr;
    if (!found) fellBack = true;
  } while (!found && !current.empty());
  if (!found) {
    // Nothing matched, or nothing was remembered. rootItem is no folder on disk, so the step below
    // swaps it for the first root; only without roots is it returned itself.
    found = rootItem.get();
    fellBack = true;
  }
  if (fellBack && !found->items().empty()) found = found->items().front().get();
  return found;
}

// ---------------------------------------------------------------- controls

bool vsMarcer::isShown(const vsMarcerItem* item) const {
  // Relies on the order of the kind values: separators and folders are numbered no higher than
  // kindFolder.
  if (item->kind() <= vsMarcerItem::kindFolder) return true;
  return item->getDescriptor() && host.isModuleConnected(item->descriptorModuleId());
}

// An item that show refuses hides its whole subtree. Expansion comes after the children are
// inserted, when the node has something to open.
void vsMarcer::fillFrom(vsMarcerItem* item, void* parent, vsMarcerTreeSink& tree,
                        const std::function<bool(vsMarcerItem*)>& show, bool expandAll) {
  if (!show(item)) return;
  void* node = tree.insert(parent, item->getBaseName(), item, item->imageIndex());
  for (auto& child : item->items()) fillFrom(child.get(), node, tree, show, expandAll);
  if (expandAll || item->isExpanded()) tree.expand(node);
}

void vsMarcer::fillFolderTree(vsMarcerTreeSink& tree, bool foldersOnly) {
  auto show = [&](vsMarcerItem* item) {
    return isShown(item) && (!foldersOnly || item->isFolder());
  };
  for (auto& folder : rootItem->items()) fillFrom(folder.get(), nullptr, tree, show, false);
}

void vsMarcer::fillTree(vsMarcerTreeSink& tree, int32_t moduleId, bool listsOnly) {
  // With listsOnly the module id plays no part, and refusing the history folder leaves out its
  // contents as well.
  auto show = [&](vsMarcerItem* item) {
    if (item->isFolder()) return !(listsOnly && item == historyFolder);
    if (item->kind() == vsMarcerItem::kindSeparator || item->kind() == vsMarcerItem::kindText)
      return false;
    if (!isShown(item)) return false;
    if (listsOnly) return item->kind() == vsMarcerItem::kindList;
    return item->descriptorModuleId() == moduleId;
  };
  for (auto& folder : rootItem->items()) fillFrom(folder.get(), nullptr, tree, show, true);
}

void vsMarcer::fillCombo(vsMarcerComboSink& combo, bool foldersOnly) {
  combo.clear();
  int32_t index = 0;
  std::function<void(vsMarcerItem*)> walk = [&](vsMarcerItem* item) {
    if (!isShown(item)) return;
    // The index counts added entries only, so it matches the position in the combo even when other
    // kinds are skipped.
    if (!foldersOnly || item->isFolder()) combo.add(item->getBaseName(), item, index++);
    for (auto& child : item->items()) walk(child.get());
  };
  for (auto& folder : rootItem->items()) walk(folder.get());
}

// ---------------------------------------------------------------- menu

void vsMarcer::menuFrom(vsMarcerItem* item, std::vector<vsMarcerMenuEntry>& into,
                        int32_t& counter) {
  ++counter; // every item takes a number, shown or not
  vsMarcerMenuEntry entry;
  entry.item = item;
  entry.name = item->getBaseName();
  if (item->isFolder()) {
    entry.type = vsMarcerMenuEntry::popup;
    for (auto& child : item->items()) menuFrom(child.get(), entry.children, counter);
    into.push_back(std::move(entry));
  } else if (item->kind() == vsMarcerItem::kindSeparator) {
    entry.type = vsMarcerMenuEntry::separator;
    into.push_back(std::move(entry));
  } else if (isShown(item) && counter <= menuLast) {
    // The number is the item's place in a walk with parents before children: the first root takes
    // 5001, its first child 5002. Items numbered above menuLast get no command, which keeps ids
    // within the range.
    entry.type = vsMarcerMenuEntry::command;
    entry.id = counter;
    into.push_back(std::move(entry));
  }
}

std::vector<vsMarcerMenuEntry> vsMarcer::buildMenu() {
  std::vector<vsMarcerMenuEntry> menu;
  // Starts one below the first id, because menuFrom counts up before using the number.
  int32_t counter = menuFirst;
  for (auto& folder : rootItem->items()) menuFrom(folder.get(), menu, counter);
  return menu;
}

// Walks in the order menuFrom counts in, so the two must be changed together. counter is shared by
// the whole recursion and reaches zero at the wanted item.
vsMarcerItem* vsMarcer::itemByMenuIndex(vsMarcerItem* item, int32_t& counter) {
  if (--counter == 0) return item;
  for (auto& child : item->items())
    if (vsMarcerItem* found = itemByMenuIndex(child.get(), counter)) return found;
  return nullptr;
}

void vsMarcer::onMenuCommand(int32_t id) {
  // rootItem takes one count that the menu did not give it, hence the extra 1. Id 5002 gives 3:
  // rootItem leaves 2, the first root 1, and its first child reaches 0. The tree must still be the
  // one the menu was built from.
  int32_t n = id - (menuFirst - 1);
  if (n <= 1) return;
  openItem(itemByMenuIndex(rootItem.get(), n));
}

void vsMarcer::openItem(vsMarcerItem* item) {
  if (!item || !item->getDescriptor()) return;
  vsMarcerOpen what;
  what.itemKind = item->kind();
  what.path = item->path();
  what.moduleId = item->descriptorModuleId();
  // Lists open without asking whether their module is connected; the check below applies to text
  // and query items.
  if (item->kind() == vsMarcerItem::kindList) {
    what.windowKind = 103;
    what.descriptor = item->getDescriptor()->bytes;
    host.open(what);
    return;
  }
  // A query is opened through a copy of its descriptor turned into the document-list class,
  // leaving the stored descriptor as it is.
  std::unique_ptr<vsMarcerDescriptor> copy;
  if (item->kind() == vsMarcerItem::kindQuery)
    copy = item->getDescriptor()->copyAs(vsMarcerDescriptor::classDocList);
  else
    copy = item->createDescriptor(item->getDescriptor()->kind);
  if (copy && host.isModuleConnected(copy->moduleId) &&
      (item->kind() == vsMarcerItem::kindText || item->kind() == vsMarcerItem::kindQuery)) {
    what.windowKind = item->kind() == vsMarcerItem::kindText ? 102 : 105;
    what.descriptor = copy->bytes;
    host.open(what);
    return;
  }
  // Reached when the module is not connected or no copy could be made. The format string is
  // converted to 1251 to match the item's name.
  vString text;
  text.format(vToCp1251("Модуль с идентификатором \"%d\", на который установлена закладка "
                        "\"%s\" не подключен или не активен.")
                  .c_str(),
              item->descriptorModuleId(), item->getBaseName().c_str());
  host.message(text);
}

// Here kind is compared with the descriptor's kind, not the item's. The pointers belong to the
// tree and die with the next load.
std::vector<vsTextMarcer*> vsMarcer::collectItems(int32_t value, int32_t kind) {
  std::vector<vsTextMarcer*> out;
  std::function<void(vsMarcerItem*)> walk = [&](vsMarcerItem* item) {
    if (item->kind() == vsMarcerItem::kindText) {
      auto* text = static_cast<vsTextMarcer*>(item);
      if (text->getDescriptor() && text->firstParam() == value &&
          text->getDescriptor()->kind == kind)
        out.push_back(text);
    }
    for (auto& child : item->items()) walk(child.get());
  };
  walk(rootItem.get());
  // The stable sort keeps bookmarks with equal first texts in tree order.
  std::stable_sort(out.begin(), out.end(), [](vsTextMarcer* a, vsTextMarcer* b) {
    return a->getTextPos().first.compare(b->getTextPos().first.c_str()) < 0;
  });
  return out;
}
