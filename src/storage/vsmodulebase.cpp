/*
 * Loads the configured modules, opens them on the record engine and hands them out by id through
 * one process-wide object. readConfig reads program.ini and base.dts, fills the sorted module list
 * and ends in open, which sets up the engine, prepares the service's own session and drops modules
 * that do not open. The plain dbs functions fetch the current base and forward to it, answering an
 * empty or fixed value when there is none. Folders are resolved when they are assigned, so the
 * program folder must be set first. The session list and the date order each have their own mutex.
 */
#include "storage/vsmodulebase.h"

#include <unistd.h>

#include <atomic>
#include <vector>

#include "foundation/vdatetime.h"
#include "foundation/vfilestream.h"
#include "foundation/vinifile.h"
#include "foundation/vlogger.h"
#include "foundation/vlongset.h"
#include "foundation/vprogramdir.h"
#include "foundation/vset.h"
#include "foundation/vstream.h"
#include "foundation/vsystem.h"
#include "recorddb/dbdict.h"
#include "recorddb/dbopen.h"
#include "recorddb/dbstatus.h"
#include "searchcore/vmorph.h"
#include "storage/vsstoragesession.h"
#include "storage/vsdocarchive.h"
#include "storage/vskeylist.h"
#include "storage/vslockregistry.h"
#include "storage/vsmodule.h"
#include "storage/vsscheme.h"
#include "storage/vssort.h"
#include "storage/vsupmessenger.h"

namespace {

// The most files the engine keeps open at once (its upper limit).
constexpr int kEngineOpenFiles = 255;

// Set by the constructor and cleared by the destructor; the static lookups and the dbs functions
// read the base from here, so each of them has to expect null.
std::atomic<vsModuleBase*> theBase{nullptr};

// The number-set start the service keeps document numbers from.
constexpr uint32_t kNumberSetStart = 1000;

constexpr int32_t kDefaultPort = 5005;

vString unixPath(const char* text) {
  vString s(text ? text : "");
  s.setUnixStyle(true);
  return s;
}

// A program path without a directory part falls back to the current folder. The trailing separator
// matters, because callers append file names such as "program.ini" directly.
vString programFolderOfProcess() {
  vString folder = unixPath(vGetProgramPath().c_str()).getDirectory();
  folder.setUnixStyle(true);
  if (folder.isEmpty()) folder = unixPath(vGetCurrentFolder().c_str());
  folder.addTrailingSeparator();
  return folder;
}

vString absoluteAgainst(const char* path, const vString& base) {
  vString s = unixPath(path);
  s.makeFullPath(base.c_str());
  return s;
}

// The folders of one module section of the base file, absolute.
struct ModuleEntry {
  // readModuleEntries fills these by position from DBPath, SrcPath, ArxPath and ImagesPath, so the
  // order of the fields must match that initializer.
  vString description, source, archive, images;
};

// The active module sections of the base file in their order; false (with
// the module count as the reason's value) when the count is damage.
bool readModuleEntries(vIniFile& dts, const vString& dtsFolder, std::vector<ModuleEntry>& out,
                       int32_t& count) {
  // Every module has a section of its own: a larger count is damage.
  count = dts.getInt("Server", "ModulesCount", 0);
  if (count < 0 || count > dts.getCount()) return false;
  vString section;
  for (int32_t i = 0; i < count; ++i) {
    section.format("Module%d", i);
    // An inactive section adds no entry, so positions in out do not match section numbers.
    // readConfig repeats this same test to stay in step.
    if (!dts.getBool(section.c_str(), "Active", true)) continue;
    auto path = [&](const char* key) {
      return absoluteAgainst(dts.getString(section.c_str(), key, "").c_str(), dtsFolder);
    };
    out.push_back({path("DBPath"), path("SrcPath"), path("ArxPath"), path("ImagesPath")});
  }
  return true;
}

// Seconds of a time of day ("HH:MM" or "HH:MM:SS") on 1901-01-01; 0 when
// the text does not read.
uint32_t timeOfDay(const vString& text) {
  vDateTime when;
  when.setZero();
  if (!when.parseTime(text.c_str())) return 0;
  return when.getSeconds();
}

} // namespace

// The live sessions, by session key; the list does not own them.
class vsModuleBase::SessionList : public vSortedArray {
 public:
  // Two sessions may carry the same key. Both must stay listed, or one of them would miss the
  // change marks.
  SessionList() : vSortedArray(10, 10) { setAllowDuplicates(true); }
  // The list is emptied while this class is still alive: once the base class destructor runs,
  // deleteItem no longer resolves to the empty override below. An empty list gives the range 0 to
  // -1.
  ~SessionList() override { removeRange(0, getCount() - 1); }
  void deleteItem(vStatus*) override {}
  // Keys are unsigned 32-bit, so they are compared and not subtracted: 3000000000 - 0 would come
  // out negative as an int and sort the larger key first.
  int compare(const void* a, const void* b) override {
    const uint32_t x = *static_cast<const uint32_t*>(a);
    const uint32_t y = *static_cast<const uint32_t*>(b);
    return x < y ? -1 : x > y ? 1 : 0;
  }
  const void* getKey(vStatus* item) override {
    return static_cast<vsStorageSession*>(item)->sessionKeyRef();
  }
  vsStorageSession* session(int32_t i) { return static_cast<vsStorageSession*>(getItem(i)); }
};

// ------------------------------------------------------------------ the base

vsModuleBase::vsModuleBase()
    : vSortedArray(10, 10),
      programFolder(programFolderOfProcess()),
      upMessenger(std::make_unique<vsUpMessenger>(1)),
      sessions(std::make_unique<SessionList>()),
      docLocks(std::make_unique<vsDocLockList>()) {
  enginePath.setUnixStyle(true);
  commonPath.setUnixStyle(true);
  boxPath.setUnixStyle(true);
  configFile.setUnixStyle(true);
  // Published after the members are built, since from here on moduleById and the dbs functions can
  // reach this object.
  theBase.store(this);
  dbSetEngineErrorHook(dbsEngineError);
}

// The modules are closed while they are still in the list, and only then deleted. The process-wide
// pointer and the engine's error hook are cleared only if they still belong to this base; a base
// constructed later keeps both.
vsModuleBase::~vsModuleBase() {
  close();
  deleteAll();
  dateOrder.reset();
  vsModuleBase* self = this;
  if (theBase.compare_exchange_strong(self, nullptr)) dbSetEngineErrorHook(nullptr);
}

vsModuleBase* vsModuleBase::instance() {
  return theBase.load();
}

vsModule* vsModuleBase::moduleById(int32_t moduleId) {
  vsModuleBase* base = instance();
  return base ? base->findModule(moduleId) : nullptr;
}

vString vsModuleBase::absolutePath(const char* path) {
  vsModuleBase* base = instance();
  return absoluteAgainst(path, base ? base->programFolder : programFolderOfProcess());
}

int vsModuleBase::compare(const void* a, const void* b) {
  return *static_cast<const int32_t*>(a) - *static_cast<const int32_t*>(b);
}

const void* vsModuleBase::getKey(vStatus* item) {
  return static_cast<vsModule*>(item)->idKey();
}

vsModule* vsModuleBase::module(int32_t index) {
  return static_cast<vsModule*>(getItem(index));
}

// The search key is passed as a pointer to the id, the same form getKey returns, because compare
// reads both sides as int32_t.
vsModule* vsModuleBase::findModule(int32_t moduleId) {
  return static_cast<vsModule*>(findItem(&moduleId));
}

vsDocArchive* vsModuleBase::getTextArchive(int32_t moduleId) {
  vsModule* m = findModule(moduleId);
  return m ? m->getTextArchive() : nullptr;
}

// A relative folder is taken from the program's own folder, not from an earlier setting. Paths
// assigned before this call are already absolute and do not move with it, so call this before the
// other setters.
void vsModuleBase::setProgramFolder(const char* folder) {
  programFolder = unixPath(folder);
  programFolder.makeFullPath(programFolderOfProcess().c_str());
  programFolder.addTrailingSeparator();
}

void vsModuleBase::setEnginePath(const char* path) {
  enginePath = absoluteAgainst(path, programFolder);
}
void vsModuleBase::setCommonPath(const char* path) {
  commonPath = absoluteAgainst(path, programFolder);
}
void vsModuleBase::setBoxPath(const char* path) {
  boxPath = absoluteAgainst(path, programFolder);
}
void vsModuleBase::setConfigFile(const char* path) {
  configFile = absoluteAgainst(path, programFolder);
}
// An empty path is kept empty and not made absolute, because getActivityFolder takes empty as the
// sign to use its fallback.
void vsModuleBase::setActivityPath(const char* path) {
  activityPath = path && *path ? absoluteAgainst(path, programFolder) : vString();
}

// The first one set wins: the activity path, then the configuration file's directory, then the
// program folder. With no activity path and the configuration file /srv/base/my.dts, the answer is
// /srv/base/.
vString vsModuleBase::getActivityFolder() const {
  vString folder = activityPath;
  if (folder.isEmpty()) folder = configFile.isEmpty() ? programFolder : configFile.getDirectory();
  folder.setUnixStyle(true);
  folder.addTrailingSeparator();
  return folder;
}

// ------------------------------------------------------------------ sessions

void vsModuleBase::addSession(vsStorageSession* session) {
  if (session == nullptr) return;
  std::lock_guard<std::mutex> guard(sessionsLock);
  // A session that is already listed is not entered again, so a repeated call does no harm.
  if (sessions->find(session) < 0) sessions->add(session);
}

void vsModuleBase::removeSession(vsStorageSession* session) {
  std::lock_guard<std::mutex> guard(sessionsLock);
  const int32_t at = sessions->find(session);
  if (at >= 0) sessions->removeAt(at);
}

int32_t vsModuleBase::getSessionCount() {
  std::lock_guard<std::mutex> guard(sessionsLock);
  return sessions->getCount();
}

// The lock is held through the whole walk, so no session can leave the list while it is being
// marked. The mutex is not recursive: markChanged must not come back into addSession,
// removeSession or getSessionCount.
void vsModuleBase::markModuleChanged(int32_t moduleId) {
  std::lock_guard<std::mutex> guard(sessionsLock);
  for (int32_t i = 0; i < sessions->getCount(); ++i) sessions->session(i)->markChanged(moduleId);
}

void vsModuleBase::markAllChanged() {
  std::lock_guard<std::mutex> guard(sessionsLock);
  for (int32_t i = 0; i < sessions->getCount(); ++i) sessions->session(i)->markAllChanged();
}

// ------------------------------------------------------------------ edit locks

int32_t vsModuleBase::lockDocument(const char* path, uint32_t sessionKey,
                                   const vsLockHolder* holder) {
  return docLocks->lockDocument(path, sessionKey, holder);
}

int32_t vsModuleBase::unlockDocument(const char* path, uint32_t sessionKey, bool administrator) {
  const int32_t done = docLocks->unlockDocument(path, sessionKey, administrator);
  // The lock list keeps its own error state; copying it lets the caller read the reason from the
  // base.
  if (docLocks->isError()) copyError(*docLocks);
  return done;
}

int32_t vsModuleBase::readTextFile(const char* path, vString& out) {
  return docLocks->readTextFile(path, out);
}

// ------------------------------------------------------------------ open / close

int32_t vsModuleBase::open() {
  clearError();
  // Raised for the time of the setup only; the error state after the own session's prepare decides
  // the final value.
  active = 1;

  vString ctb(enginePath);
  ctb.addTrailingSeparator();
  d_setctbpath(ctb.c_str());
  const vString engineFiles = getActivityFolder();
  // The folder is made before the engine is pointed at it for its log and activity files, as it
  // may not exist yet.
  vCreateFolder(engineFiles.c_str());
  d_setlogpath(engineFiles.c_str());
  d_settafpath(engineFiles.c_str());
  // A document's transaction writes most of a module's files; with fewer
  // kept open than that, every commit would close files still to be synced
  // and each closing costs the engine a checkpoint. Descriptors are not
  // scarce here: the engine keeps as many open as its limit allows.
  d_setfiles(kEngineOpenFiles);

  ownSession = std::make_unique<vsStorageSession>(nullptr, 0);
  ownSession->setSessionKey(0);
  // The service's own session acts for the service itself.
  ownSession->grantAllRights();
  vsStorageSession::setServiceSession(ownSession.get());
  if (!ownSession->prepare()) {
    vString text;
    ownSession->getErrorText(text);
    setError(erServe, text.c_str());
  }

  // Only an error raised up to this point turns the base off. A module that fails further down
  // leaves its reason in the base's error, yet open still returns 1 and the other modules serve
  // on.
  active = isError() ? 0 : 1;
  if (active) {
    morphLoad(nullptr);

    // The index moves on only when a module stays, since a removal shifts the next one into its
    // place. With ids 3, 7 and 9, if 7 fails at index 1, then 9 moves to index 1 and is tried
    // next.
    for (int32_t i = 0; i < getCount();) {
      if (module(i)->openFiles()) {
        ++i;
      } else {
        // The module goes, its reason stays (a damaged description or
        // archive names its file).
        if (module(i)->isError() && !isError())
          setError(module(i)->getCode(), module(i)->getText(), module(i)->getValue());
        module(i)->closeFiles();
        removeAndDeleteAt(i);
      }
    }
    // A second pass, run after the first has weeded out modules whose files do not open, so the
    // own session is given only modules with open files.
    for (int32_t i = 0; i < getCount();) {
      vsModule* m = module(i);
      // A module the own session cannot open is dropped, also when the
      // failure left no error (a database whose dictionary is missing and
      // may not be written): a module that stayed would fail every request.
      const int32_t opened = ownSession->openModule(m);
      if (!opened || ownSession->isError()) {
        if (ownSession->isError()) {
          vString text;
          ownSession->getErrorText(text, true);
          setError(erServe, text.c_str());
        } else if (!isError()) {
          // Nothing said why: the module's files are missing and may not
          // be made.
          setError(erModuleDatabase, m->getFolder().c_str());
        }
        m->closeFiles();
        removeAndDeleteAt(i);
      } else {
        ++i;
      }
    }
  }

  if (active) {
    vsClearBaseLockHolder();
    std::lock_guard<std::mutex> hold(dateOrderLock);
    dateOrder.reset();
    dateOrderPending = true;
  } else {
    // With active at 0 a later close returns at once, so a failed open has to clean up here. The
    // modules stay in the list with their files closed, and open can be called again.
    ownSession.reset();
    for (int32_t i = 0; i < getCount(); ++i) module(i)->closeFiles();
  }
  return active;
}

int32_t vsModuleBase::close() {
  // An inactive base has nothing to close and counts as a success. This lets dbsDestroyBase close
  // the base and the destructor call close once more.
  if (!active) return 1;
  int32_t result = 1;
  // The engine's databases close with the own session: a close that cannot
  // bring their changes to the disk fails the base's close.
  if (ownSession && !ownSession->releaseDatabase()) {
    result = 0;
    setError(ownSession->getCode(), ownSession->getText(), ownSession->getValue());
  }
  // The session goes even when its database could not be released: the close is carried through to
  // the end and only the result tells of the failure.
  ownSession.reset();
  // A module whose files did not close cleanly leaves its reason here.
  for (int32_t i = 0; i < getCount(); ++i) {
    // One failing module does not stop the loop; the rest are still closed, and the first reason
    // is the one kept.
    if (module(i)->closeFiles()) continue;
    result = 0;
    if (!isError()) setError(module(i)->getCode(), module(i)->getText(), module(i)->getValue());
  }
  {
    std::lock_guard<std::mutex> hold(dateOrderLock);
    dateOrder.reset();
    dateOrderPending = false;
  }
  active = 0;
  morphUnload();
  return result;
}

// The lock is held during the merge, so requests arriving together wait for one merge and do not
// each start their own. The stream stays owned by the base: the pointer is good only until the
// next buildDateSort, open or close, and is null when no list had content.
vMemStream* vsModuleBase::getDateOrder() {
  std::lock_guard<std::mutex> hold(dateOrderLock);
  if (dateOrderPending) mergeDateOrder();
  return dateOrder.get();
}

// Merges again even when an order already exists, which replaces the stream and ends the use of
// pointers getDateOrder gave out before.
int32_t vsModuleBase::buildDateSort() {
  std::lock_guard<std::mutex> hold(dateOrderLock);
  mergeDateOrder();
  return 1;
}

void vsModuleBase::mergeDateOrder() {
  // Cleared before the work, so a merge that finds no suitable module is not repeated at every
  // getDateOrder call.
  dateOrderPending = false;
  dateOrder.reset();
  // One run per module whose first sort level is a date field and whose
  // sorted document list "mailkey.rs1" is not empty: its entries are already
  // in date order (the rank of a date field is the date itself).
  vsSortMerge runs;
  uint32_t total = 0;
  for (int32_t i = 0; i < getCount(); ++i) {
    vsModule* m = module(i);
    vsTemplate* main = m->getMainTemplate();
    if (main == nullptr) continue;
    bool dateFirst = false;
    for (int32_t f = 0; f < main->getCount(); ++f) {
      vsField* field = main->item(f);
      if (field->getSortLevel() == 1 &&
          (field->getType() == ftDate || field->getType() == ftLongDate))
        dateFirst = true;
    }
    if (!dateFirst) continue;
    const vString list = vsSortedListPath(m->getFolder().c_str());
    auto stream = std::make_unique<vFileStream>(-1, 0x10000);
    if (!stream->openRead(list.c_str())) continue;
    const int32_t size = stream->getSize();
    if (size <= 0) continue;
    // Half of each list's byte size is summed up as the size handed to the memory stream: a list
    // of 1600 bytes adds 800. It is counted before the run is accepted, so the result can be an
    // empty stream and not only null.
    total += uint32_t(size) / 2;
    // Reads past the integer at the head of the list, so that the run starts at the first entry.
    stream->readInt();
    auto run = std::make_unique<vsSortRun>(uint32_t(m->getId()), stream.release());
    // The first entry is loaded before the run joins the merge, and a run without one is left out.
    // Ownership is given up only after add has accepted the run; otherwise it is deleted here.
    if (run->readNext() && runs.add(run.get())) run.release();
  }
  if (total != 0) {
    dateOrder = std::make_unique<vMemStream>(total, 8);
    runs.merge(dateOrder.get());
  }
}

// ------------------------------------------------------------------ configuration

int32_t vsModuleBase::readConfig(vRawArray<uint32_t>* versions) {
  // The engine's selected database belongs to one of the modules deleted below, so it is closed
  // and forgotten first; otherwise the current database pointer would outlive its module.
  if (vsStorageSession::getCurrentDatabase() != nullptr) {
    d_closedb();
    vsStorageSession::setCurrentDatabase(nullptr);
  }
  for (int32_t i = 0; i < getCount(); ++i) module(i)->closeFiles();
  deleteAll();

  vIniFile program((programFolder + "program.ini").c_str());
  vString temp = program.getString("DBServer", "TempPath", "");
  temp.setUnixStyle(true);
  temp.addTrailingSeparator();
  if (!temp.isEmpty()) {
    vString current = vGetTempFolder();
    current.setUnixStyle(true);
    current.addTrailingSeparator();
    // Both folders have the same separator style and a trailing separator by now, so a difference
    // in spelling alone does not count as a change.
    if (temp.compare(current.c_str()) != 0) {
      vString bare(temp);
      bare.removeTrailingSeparator();
      // The override must be in place before create is called, so that the process's folder is
      // made under the new setting.
      vTempFolderOverride() = bare;
      if (vProcessTempFolder* own = vProcessTempFolder::registered()) own->create();
    }
  }
  const vString engine = program.getString("DBServer", "EnginePath", "");
  setEnginePath(engine.c_str());
  // Without a CommonPath the engine path is used as it was written; both are resolved against the
  // program folder, so they end up the same.
  setCommonPath(program.getString("DBServer", "CommonPath", engine.c_str()).c_str());
  setBoxPath(program.getString("DBServer", "BoxPath", "").c_str());
  setActivityPath(program.getString("DBServer", "ActivityPath", "").c_str());
  port = program.getInt("DBServer", "Port", kDefaultPort);

  if (versions != nullptr) {
    vString allowed = program.getString("Version", "Allowed", "");
    vString token;
    allowed.setCursor(0);
    // Tokens are appended to what versions already holds, and empty ones between neighbouring
    // separators are skipped. "2.5; 3" adds 131077 (2 * 65536 + 5) and 196608.
    while (allowed.nextToken(token, ",; ")) {
      token.trim();
      if (!token.isEmpty()) versions->add(parseModuleVersion(token.c_str()));
    }
  }

  const vString dtsPath = programFolder + "base.dts";
  vIniFile dts(dtsPath.c_str());
  vString dtsFolder = dtsPath.getDirectory();
  dtsFolder.setUnixStyle(true);
  dtsFolder.addTrailingSeparator();
  std::vector<ModuleEntry> entries;
  int32_t count = 0;
  // The old modules are already gone here, so a damaged count leaves the base empty and unopened,
  // with the count as the error's value.
  if (!readModuleEntries(dts, dtsFolder, entries, count)) {
    setError(erFileRead, dtsPath.c_str(), count);
    return 0;
  }
  vString section;
  // i counts sections and entry counts active ones. With Module0 and Module2 active and Module1
  // not, i = 2 takes entries[1]. The entry is consumed before the description file is looked for,
  // so a missing file does not shift the modules after it.
  for (int32_t i = 0, entry = 0; i < count; ++i) {
    section.format("Module%d", i);
    if (!dts.getBool(section.c_str(), "Active", true)) continue;
    const ModuleEntry& e = entries[size_t(entry++)];
    if (!vFileExists(e.description.c_str())) continue;
    auto* m = new vsModule(e.description.c_str(), e.source.c_str(), e.archive.c_str(),
                           e.images.c_str(), 0);
    m->setWebAccessFree(dts.getBool(section.c_str(), "WebAccessFree", true) ? 1 : 0);
    // A module whose id is already listed is refused and stays the caller's to delete, so the
    // first section with an id wins.
    if (!add(m)) {
      delete m;
      continue;
    }
    m->setWeb(dts.getBool(section.c_str(), "Web", true) ? 1 : 0);
    const vString start = dts.getString(section.c_str(), "WebAccessFreeStart", "");
    const vString end = dts.getString(section.c_str(), "WebAccessFreeEnd", "");
    // A missing time keeps the module's own value, while a text that does not read as a time sets
    // 0.
    m->setWebAccessTimes(start.isEmpty() ? m->getWebAccessStart() : timeOfDay(start),
                         end.isEmpty() ? m->getWebAccessEnd() : timeOfDay(end));
  }
  return open();
}

int32_t vsModuleBase::writeConfig() {
  vString target(configFile);
  if (target.isEmpty()) target = programFolder + "base.dts";
  target.setUnixStyle(true);
  vString folder = target.getDirectory();
  folder.setUnixStyle(true);
  folder.addTrailingSeparator();

  // The folders go where readConfig reads them: "program.ini" beside the
  // configuration file.
  bool saved = true;
  {
    vIniFile program((folder + "program.ini").c_str());
    program.setString("DBServer", "EnginePath", enginePath.c_str());
    program.setString("DBServer", "CommonPath", commonPath.c_str());
    program.setString("DBServer", "BoxPath", boxPath.c_str());
    program.setString("DBServer", "ActivityPath", activityPath.c_str());
    // save stands first in the condition so that it runs whatever saved holds; the same order
    // below makes sure the module file is written even after this one failed.
    saved = program.save() && saved;
  }

  vIniFile config(target.c_str());
  vString section;
  // The old sections are removed by the old count, then only the modules now in the base are
  // written. Going from five modules to three, Module3 and Module4 disappear, and a key that is no
  // longer written, such as an access time, does not survive in Module0 to Module2.
  const int32_t previous = config.getInt("Server", "ModulesCount", 0);
  for (int32_t i = 0; i < previous; ++i) {
    section.format("Module%d", i);
    config.deleteSection(section.c_str());
  }
  config.setInt("Server", "ModulesCount", getCount());
  for (int32_t i = 0; i < getCount(); ++i) {
    vsModule* m = module(i);
    section.format("Module%d", i);
    config.setBool(section.c_str(), "Active", true);
    config.setString(section.c_str(), "DBPath", m->getDescriptionPath().c_str());
    config.setString(section.c_str(), "SrcPath", m->getSourcePath().c_str());
    config.setString(section.c_str(), "ArxPath", m->getArchivePath().c_str());
    config.setString(section.c_str(), "ImagesPath", m->getImagesPath().c_str());
    config.setBool(section.c_str(), "WebAccessFree", m->getWebAccessFree() != 0);
    config.setBool(section.c_str(), "Web", m->getWeb() != 0);
    vDateTime when;
    // A time of 0 is written as no key at all, and readConfig then keeps the module's own value.
    if (m->getWebAccessStart() != 0) {
      when.setSeconds(m->getWebAccessStart());
      config.setString(section.c_str(), "WebAccessFreeStart", when.formatTime().c_str());
    }
    if (m->getWebAccessEnd() != 0) {
      when.setSeconds(m->getWebAccessEnd());
      config.setString(section.c_str(), "WebAccessFreeEnd", when.formatTime().c_str());
    }
  }
  config.setModified(true);
  saved = config.save() && saved;
  if (!saved) setError(erFileWrite, target.c_str());
  return saved ? 1 : 0;
}

// The minor part is a whole number, not a decimal fraction: "3.10" gives 196618 and ranks above
// "3.9" with 196617. Null gives 0, and so does text without leading digits or a point. A minor of
// 65536 or more would run into the major part.
uint32_t parseModuleVersion(const char* text) {
  if (text == nullptr) return 0;
  const uint32_t major = uint32_t(strtoul(text, nullptr, 10));
  const char* point = strchr(text, '.');
  const uint32_t minor = point ? uint32_t(strtoul(point + 1, nullptr, 10)) : 0;
  return major * 65536u + minor;
}

// ------------------------------------------------------------------ entry functions

void dbsCreateBase() {
  vLongSet::setStart(kNumberSetStart);
  // This set takes a 16-bit start: 1000 fits, but a constant above 65535 would be cut off here and
  // no longer agree with the start given to vLongSet.
  vSet::setStart(uint16_t(kNumberSetStart));
  // The pointer is not kept because the constructor registers the object itself; dbsDestroyBase
  // finds it through instance and deletes it. A second call leaves the existing base alone.
  if (vsModuleBase::instance() == nullptr) new vsModuleBase;
}

void dbsDestroyBase() {
  vsModuleBase* base = vsModuleBase::instance();
  if (base == nullptr) return;
  base->close();
  delete base;
}

int32_t dbsOpenBase() {
  vsModuleBase* base = vsModuleBase::instance();
  return base ? base->open() : 0;
}

int32_t dbsReadConfig(vRawArray<uint32_t>* versions) {
  vsModuleBase* base = vsModuleBase::instance();
  return base ? base->readConfig(versions) : 0;
}

std::vector<vString> dbsModuleFolders() {
  std::vector<vString> folders;
  vsModuleBase* base = vsModuleBase::instance();
  if (base == nullptr) return folders;
  const vString dtsPath = base->getProgramFolder() + "base.dts";
  vIniFile dts(dtsPath.c_str());
  vString dtsFolder = dtsPath.getDirectory();
  dtsFolder.setUnixStyle(true);
  dtsFolder.addTrailingSeparator();
  std::vector<ModuleEntry> entries;
  int32_t count = 0;
  // The result can be ignored: a damaged count is refused before any entry is added, so the answer
  // is then an empty list.
  readModuleEntries(dts, dtsFolder, entries, count);
  for (const ModuleEntry& e : entries) {
    vString own = e.description.getDirectory();
    own.setUnixStyle(true);
    // Empty folders are left out, but equal ones are not merged: a folder that serves as both
    // sources and pictures appears twice.
    for (const vString& folder : {own, e.source, e.archive, e.images})
      if (!folder.isEmpty()) folders.push_back(folder);
  }
  return folders;
}

void dbsCloseBase() {
  if (vsModuleBase* base = vsModuleBase::instance()) base->close();
}

void dbsSetEnginePath(const char* path) {
  if (vsModuleBase* base = vsModuleBase::instance()) base->setEnginePath(path);
}
void dbsSetCommonPath(const char* path) {
  if (vsModuleBase* base = vsModuleBase::instance()) base->setCommonPath(path);
}
void dbsSetBoxPath(const char* path) {
  if (vsModuleBase* base = vsModuleBase::instance()) base->setBoxPath(path);
}
void dbsSetActivityPath(const char* path) {
  if (vsModuleBase* base = vsModuleBase::instance()) base->setActivityPath(path);
}

vString dbsGetEnginePath() {
  vsModuleBase* base = vsModuleBase::instance();
  return base ? base->getEnginePath() : vString();
}
vString dbsGetCommonPath() {
  vsModuleBase* base = vsModuleBase::instance();
  return base ? base->getCommonPath() : vString();
}
vString dbsGetBoxPath() {
  vsModuleBase* base = vsModuleBase::instance();
  return base ? base->getBoxPath() : vString();
}

int32_t dbsGetPort() {
  vsModuleBase* base = vsModuleBase::instance();
  return base ? base->getPort() : 0;
}

vsDocArchive* dbsGetTextArchive(int32_t moduleId) {
  vsModuleBase* base = vsModuleBase::instance();
  return base ? base->getTextArchive(moduleId) : nullptr;
}

int32_t dbsAddModule(const char* descriptionPath, const char* sourcePath, const char* archivePath,
                     const char* imagesPath, int32_t openFlags) {
  vsModuleBase* base = vsModuleBase::instance();
  if (base == nullptr) return 0;
  auto* m = new vsModule(descriptionPath, sourcePath, archivePath, imagesPath, openFlags);
  // The base owns the module once add accepts it; a refused one is deleted here. Opening its files
  // is left to a later dbsOpenBase.
  if (!base->add(m)) delete m;
  return 1;
}

int32_t dbsSetModulePaths(int32_t moduleId, const char* sourcePath, const char* archivePath,
                          const char* imagesPath) {
  vsModuleBase* base = vsModuleBase::instance();
  if (base == nullptr) return 0;
  // An unknown id is passed over and still answers 1; 0 means only that there is no base.
  if (vsModule* m = base->findModule(moduleId)) m->setPaths(sourcePath, archivePath, imagesPath);
  return 1;
}

int32_t dbsRemoveModule(int32_t moduleId) {
  vsModuleBase* base = vsModuleBase::instance();
  if (base == nullptr) return 0;
  vsModule* m = base->findModule(moduleId);
  if (m == nullptr) return 1;
  // The engine's selected database must not outlive the module it belongs to.
  vsModuleDb* current = vsStorageSession::getCurrentDatabase();
  // The selected database is compared with the module's databases of each kind from dbLaw to
  // dbNav; the loop does not start when none is selected.
  for (int32_t kind = dbLaw; current && kind <= dbNav; ++kind) {
    if (m->getDatabase(kind) == current) {
      d_closedb();
      vsStorageSession::setCurrentDatabase(nullptr);
      break;
    }
  }
  base->removeAndDelete(m);
  return 1;
}

int32_t dbsCloseModule(int32_t moduleId) {
  vsModuleBase* base = vsModuleBase::instance();
  if (base == nullptr) return 1;
  vsModule* m = base->findModule(moduleId);
  if (m == nullptr) return 1;
  // The base lock is taken through a session. A base that is not open has no own session, so a
  // temporary one holds the lock for this call.
  vsStorageSession standIn(nullptr, 0);
  vsStorageSession* holder = base->getOwnSession() ? base->getOwnSession() : &standIn;
  if (!holder->lockBase("dbsCloseModule")) return 0;
  int32_t result = 0;
  // Anything thrown is caught here so that unlockBase is reached in every case; otherwise the base
  // would stay locked. The module itself remains in the list with its files closed.
  try {
    result = m->closeFiles();
  } catch (...) {
    vLog("Exception at dbsCloseModule. Continue...", 5);
    result = 0;
  }
  holder->unlockBase(0);
  return result;
}

vsWordIndex* dbsGetFinder(int32_t moduleId, int32_t kind) {
  vsModuleBase* base = vsModuleBase::instance();
  vsModule* m = base ? base->findModule(moduleId) : nullptr;
  return m ? m->getWordIndex(kind) : nullptr;
}

// dbsGetFinder takes no lock and counts no use, so there is nothing to give back.
void dbsReleaseFinder(int32_t /*moduleId*/, int32_t /*kind*/) {}

vsModuleBase* dbsGetBase() {
  return vsModuleBase::instance();
}
