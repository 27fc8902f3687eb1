#include "storage/vsstoragesession.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <string>
#include <vector>

#include "foundation/vcodepage.h"
#include "foundation/vfilestream.h"
#include "foundation/vinifile.h"
#include "foundation/vlogger.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "foundation/vsystem.h"
#include "recorddb/dbdict.h"
#include "recorddb/dbnav.h"
#include "recorddb/dbopen.h"
#include "recorddb/dbschemas.h"
#include "recorddb/dbstatus.h"
#include "storage/vsdocarchive.h"
#include "storage/vsdocstore.h"
#include "storage/vskeylist.h"
#include "storage/vslinechain.h"
#include "storage/vslockregistry.h"
#include "storage/vslogin.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"

namespace {

std::atomic<vsStorageSession*> serviceSession{nullptr};

// Engine options the module base's own session switches on.
constexpr int kOwnSessionOptions = 0x400;
// The engine's page cache for the module databases, sized from a module's
// files when it is opened: random finds over a large module then read each
// page from the disk once, not again every time the cache passed it on. A
// document's store touches a few hundred pages of records and keys, which
// stay cached from one document to the next; a range search over a field
// without a key list touches thousands (each value leads to its owner record
// at a random place), so the cache holds at least a module of ten thousand
// documents whole (8192 pages of 4 KB). Pages are filled as used.
constexpr int kLeastDataPages = 8192, kIndexPages = 32;

// Record buffers (the data part of a record, from its data offset) of the
// "law" schema that opening a module reads.
constexpr size_t kParamRecordSize = 4001;     // PARAMKEY (1), PARAMBIT (4000)
constexpr size_t kMailParamRecordSize = 4071; // MAILPARAMKEY (1), MAILPARAMBIT (4070)
constexpr size_t kLawBitRecordSize = 60;      // LAWBITBIT

// The number-set start the changed-module set counts ids from.
constexpr uint32_t kChangedBase = 1000;

// Every session gets a key of its own, so that what it holds (edit locks)
// can be told apart from what other sessions hold. 0 is the module base's
// own session; keys with the top bit are left to callers that give the
// sessions of one client the same key (the document server).
uint32_t nextSessionKey() {
  static std::atomic<uint32_t> last{0};
  uint32_t key = ++last & 0x7FFFFFFFu;
  while (key == 0) key = ++last & 0x7FFFFFFFu;
  return key;
}

// How many live sessions hold each key: the locks of a key go only with the
// last of them (one client may serve itself through several sessions).
std::mutex liveKeysLock;
std::unordered_map<uint32_t, int32_t>& liveKeys() {
  static std::unordered_map<uint32_t, int32_t> keys;
  return keys;
}
void enterKey(uint32_t key) {
  std::lock_guard<std::mutex> guard(liveKeysLock);
  ++liveKeys()[key];
}
// The sessions left with the key.
int32_t leaveKey(uint32_t key) {
  std::lock_guard<std::mutex> guard(liveKeysLock);
  auto it = liveKeys().find(key);
  if (it == liveKeys().end()) return 0;
  const int32_t left = --it->second;
  if (left <= 0) liveKeys().erase(it);
  return left;
}

vsStorageSession* ownSession() {
  vsModuleBase* base = vsModuleBase::instance();
  return base ? base->getOwnSession() : nullptr;
}

vsLoginSession* loginFor(vsModule* m) {
  vsLoginList* logins = vsLoginList::global();
  if (logins == nullptr) return nullptr;
  vString bare(m->getFolder());
  bare.removeTrailingSeparator();
  return logins->getSession(bare.c_str(), false, (m->getOpenFlags() & vsOpenLoginKind2) != 0);
}

} // namespace

vsStorageSession::vsStorageSession(void* engine, int32_t kind)
    : engine(engine), kind(kind), sessionKey(nextSessionKey()) {
  enterKey(sessionKey);
}

void vsStorageSession::setSessionKey(uint32_t key) {
  leaveKey(sessionKey);
  sessionKey = key;
  enterKey(sessionKey);
}

vsStorageSession::~vsStorageSession() {
  // The edit locks a session took go with it: a client whose connection was
  // dropped leaves none behind that only an administrator could free.
  const bool last = leaveKey(sessionKey) == 0;
  // The base lock is taken only when the base holds edit locks at all, so
  // that sessions ending while others work (or in a process that was forked
  // while the lock was held) never wait for it without cause.
  if (vsModuleBase* base = vsModuleBase::instance(); base != nullptr && last && sessionKey != 0 &&
                                                     !keepEditLocks &&
                                                     base->getDocLocks().getCount() > 0) {
    if (lockBaseRead("vsStorageSession::release")) {
      base->getDocLocks().releaseSession(sessionKey);
      unlockBaseRead();
    }
  }
  releaseDatabase();
  if (vsModuleBase* base = vsModuleBase::instance()) base->removeSession(this);
  // A session that goes away must not stay named as the engine-error sink.
  vsStorageSession* self = this;
  serviceSession.compare_exchange_strong(self, nullptr);
  vsClearBaseLockHolder(this);
}

void vsStorageSession::setServiceSession(vsStorageSession* session) {
  serviceSession.store(session);
}
vsStorageSession* vsStorageSession::getServiceSession() {
  return serviceSession.load();
}

int32_t vsStorageSession::lockBaseFor(vProgressSink* /*progress*/, const char* operation) {
  return lockBase(operation);
}

// ------------------------------------------------------------------ the engine

int32_t vsStorageSession::prepare() {
  if (prepared) return 1;
  if (engine == nullptr) {
    // Opening a database must apply the transaction logs that a commit cut
    // off after it became final left in the activity file: without that the
    // database would stay half-written and refuse every further transaction.
    // So the activity file stays in use at open and close, whatever an
    // earlier user of the engine chose.
    d_clearoption(DBO_NOTAF);
    d_setoption(kOwnSessionOptions);
    if (getCurrentDatabase() == nullptr) d_setfilepages(kLeastDataPages, kIndexPages);
    prepared = 1;
    return 1;
  }
  vsStorageSession* own = ownSession();
  if (own != nullptr && own != this) {
    static_cast<vStatus&>(*this) = static_cast<const vStatus&>(*own);
    prepared = isError() ? 0 : 1;
    return prepared;
  }
  prepared = 1;
  return 1;
}

int32_t vsStorageSession::releaseDatabase() {
  int32_t result = 1;
  if (prepared && engine == nullptr && currentDatabase != nullptr) {
    // The close brings the committed changes to the disk; one that cannot
    // (a failed write or sync) is reported on the session.
    const vString closed(currentDatabase->getPath());
    if (const int status = d_closedb(); status != 0) {
      if (!isError()) setError(erDbError, closed.c_str(), status);
      result = 0;
    }
    currentDatabase = nullptr;
  }
  prepared = 0;
  return result;
}

vsModuleDb* vsStorageSession::getCurrentDatabase() {
  vsStorageSession* own = ownSession();
  return own ? own->currentDatabase : nullptr;
}

void vsStorageSession::setCurrentDatabase(vsModuleDb* database) {
  if (vsStorageSession* own = ownSession()) own->currentDatabase = database;
}

int32_t vsStorageSession::selectModuleDatabase(int32_t moduleId, int32_t n) {
  vsModule* m = vsModuleBase::moduleById(moduleId);
  if (m == nullptr || n < 0 || n >= m->getCount()) return 0;
  if (n == dbNav && m->hasInfoShare()) return 0;
  vsModuleDb* db = m->getDatabase(n);
  if (db != nullptr && db == getCurrentDatabase()) return 1;
  vsLoginSession* login = loginFor(m);
  if (vsModuleDb* closing = getCurrentDatabase()) {
    // The close writes the committed changes into the database's files; a
    // close that cannot (a failed write or sync) is reported, not passed
    // over, and nothing is opened after it. When another database is
    // opened at once, the process stays entered in the activity file.
    const vString closed(closing->getPath());
    const int status = login != nullptr && db != nullptr ? dbCloseToSwitch() : d_closedb();
    setCurrentDatabase(nullptr);
    if (status != 0) {
      if (!isError()) setError(erDbError, closed.c_str(), status);
      return 0;
    }
  }
  if (login != nullptr) {
    // The engine writes only for an exclusive login or a module opened for
    // writing.
    if (login->getKind() == vsLoginSession::kindExclusive ||
        (m->getOpenFlags() & (vsOpenCreate | vsOpenWrite)))
      d_clearoption(DBO_READONLY);
    else
      d_setoption(DBO_READONLY);
  }
  if (login == nullptr || db == nullptr) return 0;
  if (!db->open(this)) return 0;
  setCurrentDatabase(db);
  return 1;
}

int32_t vsStorageSession::checkModule(int32_t moduleId, bool select) {
  vsModule* m = vsModuleBase::moduleById(moduleId);
  if (m == nullptr) return 1;
  if (!(m->isActive() && m->getSortOrderCount() > 0)) {
    if (loginFor(m) == nullptr) {
      if (m->isActive()) m->closeFiles();
      return 0;
    }
    if (m->openFiles()) openModule(m);
    if (isError()) {
      vString text;
      getErrorText(text);
      if (vsModuleBase* base = vsModuleBase::instance()) base->setError(erServe, text.c_str());
      return 0;
    }
  }
  if (!select) return m->isActive() && m->getSortOrderCount() > 0 && loginFor(m) != nullptr;
  return selectModuleDatabase(moduleId, dbLaw);
}

int32_t vsStorageSession::openModule(vsModule* m) {
  if (m == nullptr) return 0;
  vsModuleBase* base = vsModuleBase::instance();
  if (base != nullptr && base->isActive() && !m->isActive()) return 0;

  m->setBufferStream(nullptr);
  m->addSortOrder(0, 0);

  if (!selectModuleDatabase(m->getId(), dbLaw)) {
    m->closeFiles();
    return 0;
  }
  // The masks and the version description, in key order of the parameter
  // records; the key's one byte is the record's kind.
  std::vector<uint8_t> record(kParamRecordSize);
  std::vector<uint8_t> chunk(kLawBitRecordSize);
  vsVersionInfo& version = m->getVersionInfo();
  vSleep(0);
  int status = d_firstkeyread(lawdb::PARAMKEY, record.data());
  while (status == 0) {
    const int32_t recordKind = record[0];
    if (recordKind == 0) {
      if (!version.loadFromChain(record.data() + 1, lawdb::PBIT, chunk.data(), 0, 4000,
                                 int32_t(kLawBitRecordSize)))
        version.clear();
      vString programVersion;
      vString dbVersion;
      if (!version.isCompatible(programVersion, dbVersion)) {
        const std::string format = vToCp1251(
            "Версия базы данных '%s' (%s) не совместима с версией программы %s. "
            "Обратитесь к Вашему региональному представителю.");
        vString text;
        text.format(format.c_str(), m->getName().c_str(), dbVersion.c_str(),
                    programVersion.c_str());
        setError(erDbError, text.c_str());
        m->closeFiles();
        return 0;
      }
    } else {
      const int32_t key2 = (recordKind == 4 && version.getDbVersion() != 0) ? 2 : recordKind;
      if (vsSortedSet* order = m->addSortOrder(1, key2))
        loadSetFromChain(*order, vsParamSet, record.data());
    }
    vSleep(0);
    status = d_nextkeyread(lawdb::PARAMKEY, record.data());
  }

  // Documents of friend modules kept out of this one's lists.
  {
    vIniFile ini(m->getDescriptionPath().c_str());
    vString list = ini.getString("Friends", "Exclude", "");
    if (!list.isEmpty()) {
      vsSortedSet excluded(2, 0);
      vString token;
      list.setCursor(0);
      while (list.nextToken(token, ";")) {
        const int32_t friendId = int32_t(strtol(token.c_str(), nullptr, 10));
        vsModule* other = vsModuleBase::moduleById(friendId);
        if (other == nullptr || other == m || !checkModule(friendId)) continue;
        if (vsSortedSet* masked = other->findSortOrderExact(1, 2)) excluded.unite(*masked);
      }
      if (excluded.getCount() > 0) {
        if (vsSortedSet* order = m->addSortOrder(2, 0)) order->assign(excluded);
      }
    }
  }

  if (!selectModuleDatabase(m->getId(), dbLaw)) {
    m->closeFiles();
    return 0;
  }
  if (vsSortedSet* contents = m->findSortOrderExact(1, 5)) {
    std::vector<uint8_t> mail(kMailParamRecordSize);
    const uint8_t key = 1;
    vSleep(0);
    if (d_findkeyread(lawdb::MAILPARAMKEY, &key, mail.data()) == 0) {
      vsSortedSet found(1, 1);
      if (loadSetFromChain(found, vsMailParamSet, mail.data())) {
        found.intersect(*contents);
        if (vsSortedSet* order = m->addSortOrder(1, 1)) order->assign(found);
      }
    }
  }

  // Key lists left behind by a document operation that was cut off
  // (vsdocstore.h), before the sorted list is read: a rebuild needs the
  // masks just read and the engine's database, in which the open has
  // applied or discarded the cut-off commit. The database is open for
  // writing here, so no other writer is at work on the module.
  if (!(dbOptions() & DBO_READONLY) && !vsRecoverKeyLists(m, this)) {
    m->closeFiles();
    return 0;
  }

  // The sorted document list is read when a request first needs it.
  m->readBufferStreamLater();

  if (base != nullptr) base->markModuleChanged(m->getId());
  m->touch();
  return 1;
}

int32_t vsStorageSession::reopenModule(int32_t moduleId) {
  vsModule* m = vsModuleBase::moduleById(moduleId);
  if (m == nullptr) return 0;
  m->clearSortSpecs();
  m->clearSortOrders();
  return openModule(m);
}

vMemStream* vsStorageSession::getModuleBufferStream(int32_t moduleId) {
  vsModule* m = vsModuleBase::moduleById(moduleId);
  return m ? m->getBufferStream() : nullptr;
}

vsSortedSet* vsStorageSession::findSortOrder(int32_t moduleId, int32_t maskKind) {
  vsModule* m = vsModuleBase::moduleById(moduleId);
  return m ? m->findSortOrder(1, maskKind) : nullptr;
}

namespace {

// One archive of a module, or null when no module has the id.
vsDocArchive* moduleArchive(int32_t moduleId, vsDocArchive* (vsModule::*archive)()) {
  vsModule* m = vsModuleBase::moduleById(moduleId);
  return m ? (m->*archive)() : nullptr;
}

} // namespace

vsDocArchive* vsStorageSession::getTextArchive(int32_t moduleId) {
  return moduleArchive(moduleId, &vsModule::getTextArchive);
}
vsDocArchive* vsStorageSession::getAttachArchive(int32_t moduleId) {
  return moduleArchive(moduleId, &vsModule::getAttachArchive);
}
vsDocArchive* vsStorageSession::getCardArchive(int32_t moduleId) {
  return moduleArchive(moduleId, &vsModule::getCardArchive);
}
vsDocArchive* vsStorageSession::getGalleryArchive(int32_t moduleId) {
  return moduleArchive(moduleId, &vsModule::getGalleryArchive);
}
vsDocArchive* vsStorageSession::recreateTextArchive(int32_t moduleId) {
  return moduleArchive(moduleId, &vsModule::createTextArchive);
}
vsDocArchive* vsStorageSession::recreateAttachArchive(int32_t moduleId) {
  return moduleArchive(moduleId, &vsModule::createAttachArchive);
}
vsDocArchive* vsStorageSession::recreateCardArchive(int32_t moduleId) {
  return moduleArchive(moduleId, &vsModule::createCardArchive);
}
vsDocArchive* vsStorageSession::recreateGalleryArchive(int32_t moduleId) {
  return moduleArchive(moduleId, &vsModule::createGalleryArchive);
}

// ------------------------------------------------------------------ rights

void vsStorageSession::setRightsList(const vPrmList* list, int32_t all) {
  rights = list;
  allModules = all;
  allRights = 0;
  markAllChanged();
}

void vsStorageSession::grantAllRights() {
  rights = nullptr;
  allModules = 1;
  allRights = 1;
}

uint32_t vsStorageSession::getModuleRights(int32_t moduleId, uint32_t mask) {
  if (allRights) return mask;
  if (rights == nullptr) return 0;
  for (int32_t i = 1; i < rights->getCount(); ++i) {
    const uint32_t item = uint32_t(rights->getInt(i));
    if (int32_t(item & 0xFFFF) == moduleId) return item & mask;
  }
  return 0;
}

void vsStorageSession::markChanged(int32_t moduleId) {
  std::lock_guard<std::mutex> guard(changedLock);
  changedModules.add(uint32_t(moduleId) + kChangedBase);
}

void vsStorageSession::markAllChanged() {
  if (rights == nullptr) return;
  for (int32_t i = 1; i < rights->getCount(); ++i)
    markChanged(int32_t(uint32_t(rights->getInt(i)) & 0xFFFF));
}

bool vsStorageSession::isChanged(int32_t moduleId) {
  std::lock_guard<std::mutex> guard(changedLock);
  return changedModules.contains(uint32_t(moduleId) + kChangedBase);
}

bool vsStorageSession::takeChanged(int32_t moduleId) {
  std::lock_guard<std::mutex> guard(changedLock);
  return changedModules.remove(uint32_t(moduleId) + kChangedBase);
}

void vsStorageSession::setReopen() {
  vsModuleBase* base = vsModuleBase::instance();
  if (base == nullptr || !base->isActive()) return;
  vRWLock& lock = vsModuleReopenLock();
  if (!lock.lockExclusive(vInfinite)) return;
  reopen = 1;
  lock.unlockExclusive();
}

// ------------------------------------------------------------------ engine errors

namespace {

// The engine's announcement of a recovery it is about to make (-918, the
// line "%s: %d %s" of that code): the engine goes on with status 0, so it is
// a notice for the log, not a failure of the request that opened or
// committed.
bool isRecoveryNotice(const char* text) {
  std::string prefix;
  std::string body;
  dbErrorText(S_RECOVERY, prefix, body);
  char line[256];
  std::snprintf(line, sizeof line, "%s: %d %s", prefix.c_str(), S_RECOVERY, body.c_str());
  return text != nullptr && std::strcmp(text, line) == 0;
}

} // namespace

int dbsEngineError(const char* text) {
  if (isRecoveryNotice(text)) {
    vLog(text, 0);
    return 1;
  }
  // The session this thread serves: never one that merely took the lock
  // last on another thread.
  vsStorageSession* target = vsThreadSession();
  if (!target) target = vsStorageSession::getServiceSession();
  if (target && !target->isError()) target->setError(erDbError, text);
  return 1;
}

bool isEqualText(const char* text, const char* string) {
  return std::strcmp(text ? text : "", string ? string : "") == 0;
}
