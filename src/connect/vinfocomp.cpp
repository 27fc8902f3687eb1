/*
 * Works out what the user may do with an item of the source tree and carries the commands out on
 * the sources, their list and the shell's module boxes. vInfoFactsOf reduces an item to a few
 * facts, and the button, menu and double-click rules read only those. Adding modules runs in three
 * steps: vModuleSearch collects descriptions on its worker thread, vInfoMakeFound builds trial
 * modules from them and drops the unusable ones, and vInfoAddFound adds the chosen ones to the
 * source. The worker writes the current folder and the results under one mutex.
 */
#include "connect/vinfocomp.h"

#include <sys/stat.h>

#include "connect/vconndialogs.h"
#include "connect/vdatasource.h"
#include "connect/vdatasourcelist.h"
#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "connect/vshellhooks.h"
#include "foundation/vcodepage.h"
#include "foundation/vdirenum.h"

// A type without a case of its own counts as a remote source, so a new kind of source lands in
// that group until it gets a case.
int32_t vInfoGroupOf(int32_t type) {
  switch (type) {
    case dsLocalBase:
      return igLocalSources;
    case dsFolderSource:
      return igLocalUpdates;
    case dsFtpSource:
      return igRemoteUpdates;
    default:
      return igRemoteSources;
  }
}

vString vInfoGroupText(int32_t group) {
  static const char* const names[] = {"Локальные источники данных", "Удаленные источники данных",
                                      "Локальные источники пополнений",
                                      "Удаленные источники пополнений"};
  if (group < 0 || group > 3) return vString();
  return vString(vToCp1251(names[group]).c_str());
}

// An empty source gets no state box, as it has no module whose activity could be shown. State 1
// means only that allActive() failed, so it covers a source with some active modules as well as
// one with none.
int32_t vInfoSourceState(vDataSource& s) {
  if (s.getCount() == 0 || s.getType() == dsFtpSource || s.getType() == dsFolderSource) return 0;
  return s.allActive() ? 2 : 1;
}

int32_t vInfoModuleState(vInfoModule& m) {
  return vActiveModules().contains(&m) ? 2 : 1;
}

vInfoFacts vInfoFactsOf(const vInfoItem& item) {
  vInfoFacts f;
  f.kind = item.kind;
  // A group item carries no source, so super, local and type keep their defaults and only kind
  // counts.
  if (item.source) {
    f.super = item.source->getStateWord() != 0;
    f.local = item.source->isLocalBase();
    f.type = item.source->getType();
  }
  return f;
}

vInfoButtons vInfoButtonsFor(const vInfoFacts& f) {
  vInfoButtons b;
  switch (f.kind) {
    case vInfoKind::none:
      break;
    case vInfoKind::group:
      b.add = true;
      break;
    case vInfoKind::source:
      // Changing a source's module list takes both a non-zero state word and the local base, while
      // removing the source itself takes neither.
      b.add = f.super && f.local;
      b.remove = true;
      b.properties = f.type != dsFolderSource;
      b.offline = f.type == dsRemoteServer;
      b.users = f.super;
      break;
    case vInfoKind::module:
      b.remove = f.super && f.local;
      b.properties = f.super && f.local;
      break;
  }
  return b;
}

vInfoMenu vInfoMenuFor(const vInfoFacts& f) {
  vInfoMenu m;
  switch (f.kind) {
    case vInfoKind::none:
      break;
    case vInfoKind::group:
      m.add = true;
      break;
    case vInfoKind::source:
      m.remove = true;
      m.properties = f.type != dsFolderSource;
      m.add = m.search = f.super && f.local;
      m.offline = f.type == dsRemoteServer;
      m.users = f.super;
      m.control = f.super && f.type == dsRemoteServer;
      break;
    case vInfoKind::module:
      m.activate = true;
      m.remove = m.properties = f.local && f.super;
      break;
  }
  return m;
}

bool vInfoOpensOnDoubleClick(const vInfoFacts& f) {
  return f.kind == vInfoKind::source || (f.kind == vInfoKind::module && f.local && f.super);
}

bool vInfoToggle(const vInfoItem& item) {
  if (item.kind == vInfoKind::module && item.module && item.source) {
    // An active composite module is deactivated by itself, but an inactive one is activated
    // through its whole source.
    if (vActiveModules().contains(item.module))
      item.source->deactivateModule(item.module, true);
    else if (item.module->isComposite())
      item.source->activateAll();
    else
      item.source->activateModule(item.module);
  } else if (item.kind == vInfoKind::source && item.source) {
    if (item.source->allActive())
      item.source->deactivateAll();
    else
      item.source->activateAll();
  } else {
    return false;
  }
  item.source->shell().refillModuleBoxes();
  return true;
}

bool vInfoToggleOnLine(vDataSource& source, vDataSourceList& list) {
  if (source.isLocalBase()) return false;
  source.setOnLine(!source.isOnLine());
  list.save();
  source.shell().refillModuleBoxes();
  return true;
}

bool vInfoDelete(const vInfoItem& item, vDataSourceList& list) {
  if (item.kind == vInfoKind::source && item.source) {
    // The cache is cleared while the source still exists. Once removeAndDeleteAt has run,
    // item.source must not be used, which is why the refresh at the end takes the shell from the
    // list.
    item.source->clearCache(nullptr, true);
    for (int32_t i = 0; i < list.getCount(); ++i)
      if (list.source(i) == item.source) {
        list.removeAndDeleteAt(i);
        break;
      }
  } else if (item.kind == vInfoKind::module && item.source && item.module) {
    item.source->removeModule(item.module);
    if (item.source->getStateWord() != 0) item.source->writeModuleList();
  } else {
    return false;
  }
  list.save();
  list.shellShared()->refillModuleBoxes();
  return true;
}

vDataSource* vInfoAddFolderSource(const char* folder, vDataSourceList& list) {
  auto* s = new vFolderSource(folder, list.shellShared());
  list.add(s);
  list.save();
  return s;
}

// ------------------------------------------------------------ search

vModuleSearch::vModuleSearch(const char* folder) : root(folder ? folder : "") {
  if (!root.empty() && root.back() != '/') root += '/';
}

// Destroying a std::thread that is still joinable ends the program, and the worker uses this
// object's members, so it must have stopped before they go.
vModuleSearch::~vModuleSearch() {
  cancel();
  join();
}

// Join before starting again, because assigning to a joinable std::thread ends the program. The
// flags are not reset: a walk started after cancel() finds nothing.
void vModuleSearch::start() {
  worker = std::thread([this] { walk(); });
}

void vModuleSearch::join() {
  if (worker.joinable()) worker.join();
}

std::string vModuleSearch::currentFolder() {
  std::lock_guard<std::mutex> g(mutex);
  return folderNow;
}

namespace {

bool isFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

void vModuleSearch::walk() {
  vDirTreeEnum e((root + "*.mdf").c_str(), vDirEnum::kindFiles);
  std::string last;
  while (!cancelled.load() && e.next()) {
    std::string folder = e.getFolder().c_str();
    // The lock is taken only when the folder changes, not for each file in it.
    if (folder != last) {
      last = folder;
      std::lock_guard<std::mutex> g(mutex);
      folderNow = folder;
    }
    if (cancelled.load()) break;
    std::string d = folder + "/";
    vFoundDescription f;
    f.description = vString((d + e.getName().c_str()).c_str());
    // The module's folders as the module dialog fills them; the sources
    // only when there are some.
    vModuleFolders sub = vFillModuleFolders(d.c_str());
    // The vInfoModule constructor keeps an empty folder empty, so a module without this folder
    // does not get a path that leads nowhere.
    f.sources = isFolder(sub.sources.c_str()) ? sub.sources : vString();
    f.archive = sub.texts;
    f.images = sub.pictures;
    // The count is copied under the lock and the hook runs after its release, so a hook may call
    // currentFolder() without blocking on a mutex its own thread holds.
    size_t n;
    {
      std::lock_guard<std::mutex> g(mutex);
      found.push_back(std::move(f));
      n = found.size();
    }
    if (onFound) onFound(n);
  }
  // Set last, after a cancel too. Once done() returns true the worker no longer touches found, so
  // results() needs no lock.
  finished = true;
}

std::vector<std::unique_ptr<vInfoModule>> vInfoMakeFound(vDataSource& source,
                                                         const std::vector<vFoundDescription>& d) {
  std::vector<std::unique_ptr<vInfoModule>> out;
  for (const vFoundDescription& f : d) {
    if (source.findModuleByPath(f.description.c_str())) continue;
    auto m = std::make_unique<vInfoModule>(f.description.c_str(), f.sources.c_str(),
                                           f.archive.c_str(), f.images.c_str(), &source);
    // checkDatabase lets a composite module pass with id 0, so the id is tested here as well.
    if (m->getId() != 0 && m->checkDatabase()) out.push_back(std::move(m));
  }
  return out;
}

std::vector<vInfoModule*> vInfoAddFound(vDataSource& source, vDataSourceList& list,
                                        const std::vector<std::unique_ptr<vInfoModule>>& found,
                                        const std::vector<size_t>& chosen) {
  std::vector<vInfoModule*> added;
  for (size_t i : chosen) {
    // An index past the end is skipped. The found entry only lends its paths: addModule supplies
    // the module that joins the source, and the trial module stays with the caller.
    if (i >= found.size()) continue;
    const vInfoModule& f = *found[i];
    vInfoModule* m =
        source.addModule(f.getDescriptionPath().c_str(), f.getSourceFolder().c_str(),
                         f.getArchiveFolder().c_str(), f.getImagesFolder().c_str(), false);
    if (!m) continue;
    m->activate();
    added.push_back(m);
  }
  if (source.getStateWord() != 0) source.writeModuleList();
  list.save();
  source.shell().refillModuleBoxes();
  return added;
}
