/*
 * Implements a connection source: an array of information modules it owns, sorted by id, with its
 * login, proxy, channels and answer cache. Construction with a host reads the module list from the
 * base file; load then restores the settings and activates modules, while save and writeModuleList
 * write the two kinds of data back separately. Activation keeps three places in step: the storage
 * service (the dbs calls), the shared active-module list and the shell's module boxes. For the
 * local base, refresh also matches login sessions to the active modules.
 */
#include "connect/vdatasource.h"

#include <atomic>
#include <memory>

#include "connect/vcachesession.h"
#include "connect/vinfomodule.h"
#include "connect/vrequestchannel.h"
#include "connect/vinfomodulelist.h"
#include "connect/vprogramsettings.h"
#include "connect/vsavedpassword.h"
#include "connect/vshellhooks.h"
#include "foundation/vcodepage.h"
#include "foundation/vinifile.h"
#include "foundation/vsystem.h"
#include "storage/vslogin.h"
#include "storage/vsmodulebase.h"

namespace {

// Atomic, so sources on different threads draw distinct ids. Each module takes two: if nothing
// else draws, the first module gets 1 and 2.
std::atomic<int32_t> hotKeyCounter{1};

vString folderOf(const vString& file) {
  vString folder = file.getDirectory();
  folder.addTrailingSeparator();
  return folder;
}

// An empty path stays empty, so a missing SrcPath reaches the module as no folder rather than as
// the base folder itself.
vString absoluteAgainst(const vString& path, const vString& base) {
  vString out(path);
  out.setUnixStyle(true);
  if (!out.isEmpty()) out.makeFullPath(base.c_str());
  return out;
}

// The inverse of absoluteAgainst, used when writing; empty again stays empty, so the value
// survives a round trip.
vString relativeTo(const vString& path, const vString& base) {
  vString out(path);
  out.setUnixStyle(true);
  if (!out.isEmpty()) out.makeRelativePath(base.c_str(), true);
  return out;
}

// "host_port" as one bare folder name: host and port come from settings and
// from the user, and must not lead the cache out of its folder.
vString cacheFolderName(const vString& host, const vString& port) {
  vString name(host);
  name.append("_");
  name.append(port);
  char* p = name.getBuffer();
  for (int32_t i = 0; p && i < name.getLength(); ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c < 0x20 || c == '/' || c == '\\' || (i == 0 && c == '.')) p[i] = '_';
  }
  return name;
}

// Section "Src" with id 7 gives "SrcModule7". Keying by id rather than position lets a module keep
// its settings when the list changes.
vString moduleSection(const char* section, uint32_t id) {
  vString s;
  s.format("%s%s%u", section, "Module", id);
  return s;
}

} // namespace

int32_t vNextHotKeyId() {
  return hotKeyCounter.fetch_add(1);
}

namespace {

// Replaces a null shell with a default port object, so shellPort is never null and the methods
// call it unchecked.
std::shared_ptr<vShellPort> orStandIns(std::shared_ptr<vShellPort> shell) {
  return shell ? std::move(shell) : std::make_shared<vShellPort>();
}

} // namespace

vDataSource::vDataSource(const char* hostName, const char* portText,
                         std::shared_ptr<vShellPort> shell)
    : vSortedArray(10, 10),
      shellPort(orStandIns(std::move(shell))),
      host(hostName ? hostName : ""),
      port(portText ? portText : "") {
  // The array itself accepts equal keys; addModule is what removes an earlier module of the same
  // id before inserting.
  setAllowDuplicates(true);
  port.setUnixStyle(true);
  // For the host "localbase" the port is not a port number but the path of the base file, which is
  // why it is given Unix separators above. An empty host leaves the source without type or name,
  // and nothing is read.
  if (host == "localbase") {
    type = dsLocalBase;
    name.assign(vToCp1251("Локальные модули").c_str());
  } else if (!host.isEmpty()) {
    type = dsRemoteServer;
    name.format("%s : %s", host.c_str(), port.c_str());
  }
  enlist();
  // Must follow the choice of type, because getBaseFile picks the file by whether this is the
  // local base.
  if (!host.isEmpty()) readBaseFile();
}

// Takes kind and name as given and reads no base file, so the source starts without modules.
vDataSource::vDataSource(const char* hostName, const char* portText, int32_t kind,
                         const char* displayName, std::shared_ptr<vShellPort> shell)
    : vSortedArray(10, 10),
      shellPort(orStandIns(std::move(shell))),
      name(displayName ? displayName : ""),
      type(kind),
      host(hostName ? hostName : ""),
      port(portText ? portText : "") {
  setAllowDuplicates(true);
  enlist();
}

vDataSource::~vDataSource() {
  delist();
  pool.clear();
  retired.clear();
  cache.reset();
  // Active modules leave the shared list before deleteAll frees them, or the list would keep
  // dangling pointers. Modules of other sources that happen to share an id are not touched, since
  // the test is by object.
  for (int32_t i = 0; i < getCount(); ++i)
    if (vActiveModules().contains(module(i))) vActiveModules().remove(module(i));
  deleteAll();
}

// Compares instead of subtracting: ids are unsigned 32-bit, and the difference of 0 and 0xFFFFFFFF
// would not fit the sign of an int.
int vDataSource::compare(const void* a, const void* b) {
  const uint32_t x = *static_cast<const uint32_t*>(a);
  const uint32_t y = *static_cast<const uint32_t*>(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

const void* vDataSource::getKey(vStatus* item) {
  return static_cast<vInfoModule*>(item)->getIdKey();
}

// The local base uses the path held in port; a remote server uses cache.dts in its own cache
// folder. A relative result is completed against the program folder, and an empty one means that
// there is no file, which both the reader and the writer check.
vString vDataSource::getBaseFile() const {
  vString file;
  file.setUnixStyle(true);
  if (isLocalBase()) {
    file.assign(port);
  } else {
    file.format("%scache/%s/cache.dts", shell().userWorkFolder().c_str(),
                cacheFolderName(host, port).c_str());
  }
  file.setUnixStyle(true);
  if (!file.isEmpty()) file.makeFullPath(vShellProgramFolder().c_str());
  return file;
}

vString vDataSource::getCacheFolder() const {
  vString folder;
  folder.setUnixStyle(true);
  folder.format("%scache/%s/", shell().userWorkFolder().c_str(),
                cacheFolderName(host, port).c_str());
  return folder;
}

// Unlike getCacheFolder, the result has no trailing separator: host "a", port "80" and id 7 end in
// "cache/a_80/cache7".
vString vDataSource::getModuleCacheFolder(int32_t moduleId) const {
  vString folder;
  folder.setUnixStyle(true);
  folder.format("%scache/%s/cache%d", shell().userWorkFolder().c_str(),
                cacheFolderName(host, port).c_str(), moduleId);
  return folder;
}

// Base file (an INI text):
//   [Server]   ModulesCount  number of module sections
//              CDMode        the local base works from read-only media
//   [Module%d] DBPath        the module's description (empty: skipped)
//              SrcPath, ArxPath, ImagesPath
// Paths are relative to the base file's folder.
void vDataSource::readBaseFile() {
  const vString file = getBaseFile();
  if (file.isEmpty()) return;
  vIniFile ini(file.c_str());
  const vString base = folderOf(file);
  cdMode = ini.getBool("Server", "CDMode", false) ? 1 : 0;
  const int32_t count = ini.getInt("Server", "ModulesCount", 0);
  // Bounds the loop at 65536 sections whatever the file claims; a negative count reads none.
  for (int32_t i = 0; i < count && i < 0x10000; ++i) {
    vString section;
    section.format("Module%d", i);
    const vString db = ini.getString(section.c_str(), "DBPath", "");
    if (db.isEmpty()) continue;
    // The last argument keeps the modules out of the service for now: they are only checked and
    // listed, and load activates them later. One that fails its check is left out, and the loop
    // goes on.
    vInfoModule* m = addModule(
        absoluteAgainst(db, base).c_str(),
        absoluteAgainst(ini.getString(section.c_str(), "SrcPath", ""), base).c_str(),
        absoluteAgainst(ini.getString(section.c_str(), "ArxPath", ""), base).c_str(),
        absoluteAgainst(ini.getString(section.c_str(), "ImagesPath", ""), base).c_str(), false);
    if (m && vProgramSettings::global())
      m->setSortNumber(vProgramSettings::global()->readModuleSort(int32_t(m->getId())));
  }
  // Reading must not leave the file marked as changed.
  ini.setModified(false);
}

// Sections are numbered by current position, from 0 to count - 1. Any sections left over from a
// longer list are not reached on reading, because ModulesCount limits the loop there.
bool vDataSource::writeModuleList() {
  const vString file = getBaseFile();
  if (file.isEmpty()) return false;
  // The cache folder of a remote server may not exist yet, so it is made before saving.
  vCreateFolder(folderOf(file).c_str());
  vIniFile ini(file.c_str());
  const vString base = folderOf(file);
  ini.setInt("Server", "ModulesCount", getCount());
  ini.setBool("Server", "CDMode", cdMode != 0);
  for (int32_t i = 0; i < getCount(); ++i) {
    vInfoModule* m = module(i);
    vString section;
    section.format("Module%d", i);
    const char* s = section.c_str();
    ini.setString(s, "DBPath", relativeTo(m->getDescriptionPath(), base).c_str());
    ini.setString(s, "SrcPath", relativeTo(m->getSourceFolder(), base).c_str());
    ini.setString(s, "ArxPath", relativeTo(m->getArchiveFolder(), base).c_str());
    ini.setString(s, "ImagesPath", relativeTo(m->getImagesFolder(), base).c_str());
  }
  return ini.save();
}

vInfoModule* vDataSource::findModule(int32_t id) {
  // The key must be a uint32_t in memory, since compare reads both sides through such a pointer.
  const uint32_t key = uint32_t(id);
  return static_cast<vInfoModule*>(findItem(&key));
}

vInfoModule* vDataSource::findModuleByPath(const char* path) {
  for (int32_t i = 0; i < getCount(); ++i)
    if (module(i)->getDescriptionPath().compareNoCase(path) == 0) return module(i);
  return nullptr;
}

vInfoModule* vDataSource::findFirstComposite() {
  for (int32_t i = 0; i < getCount(); ++i)
    if (module(i)->isComposite()) return module(i);
  return nullptr;
}

// Creates a module and takes ownership of it. Without openInService the module must pass
// checkDatabase first, and on failure the error is copied to this source and null returned. With
// it, the service decides instead: the module is added, then offered to dbsAddModule, and deleted
// again if refused.
vInfoModule* vDataSource::addModule(const char* descriptionPath, const char* sourceFolder,
                                    const char* archiveFolder, const char* imagesFolder,
                                    bool openInService) {
  auto m = std::make_unique<vInfoModule>(descriptionPath, sourceFolder, archiveFolder, imagesFolder,
                                         this);
  if (!openInService && !m->checkDatabase()) {
    copyError(*m);
    return nullptr;
  }
  // The old module is deactivated if needed and deleted, so pointers to it held elsewhere are dead
  // after this call.
  if (vInfoModule* old = findModule(int32_t(m->getId()))) removeModule(old);
  vInfoModule* added = m.release();
  add(added);
  // Drawn in its own statement because C++ does not fix the order in which arguments are
  // evaluated; this way the first id is always taken before the second.
  const int32_t showId = vNextHotKeyId();
  added->setHotKeyIds(showId, vNextHotKeyId());
  if (!openInService) return added;

  // The active module of this id may belong to another source, as this source's own was removed
  // above. The service addresses modules by id, so the old one leaves before the new one is added.
  if (vInfoModule* active = vActiveModules().findById(int32_t(added->getId()))) {
    dbsRemoveModule(int32_t(active->getId()));
    vActiveModules().remove(active);
  }
  if (dbsAddModule(added->getDescriptionPath().c_str(), added->getSourceFolder().c_str(),
                   added->getArchiveFolder().c_str(), added->getImagesFolder().c_str(), 1)) {
    vActiveModules().add(added);
    shell().refillModuleBoxes();
    return added;
  }
  shell().refillModuleBoxes();
  if (dbsGetBase()) copyError(*dbsGetBase());
  removeAndDelete(added);
  return nullptr;
}

void vDataSource::removeModule(vInfoModule* m) {
  if (!m) return;
  // Deactivation comes before deletion, while the service and the active list still refer to a
  // living object.
  if (vActiveModules().contains(m)) deactivateModule(m, true);
  removeAndDelete(m);
}

// Makes m the active module of its id, displacing any other holder, possibly one from another
// source. On failure the displaced module is not restored, and the error is copied to this source.
bool vDataSource::activateModule(vInfoModule* m) {
  if (vInfoModule* old = vActiveModules().findById(int32_t(m->getId()))) {
    if (!m->isComposite()) {
      // Before an ordinary module is swapped, this source's active composite is closed; it is not
      // reopened here. The false argument leaves the boxes to the refill further down.
      vInfoModule* composite = findFirstComposite();
      if (composite && composite != old && vActiveModules().contains(composite))
        deactivateModule(composite, false);
    }
    dbsRemoveModule(int32_t(old->getId()));
    vActiveModules().remove(old);
  }
  // The local base gives 0 and a remote source 2; cdMode adds 4, so they become 4 and 6.
  int32_t mode = isLocalBase() ? 0 : 2;
  if (cdMode) mode |= 4;
  if (!dbsAddModule(m->getDescriptionPath().c_str(), m->getSourceFolder().c_str(),
                    m->getArchiveFolder().c_str(), m->getImagesFolder().c_str(), mode)) {
    // Run on failure too, because the former holder of the id may already have left the active
    // list.
    refresh(false);
    shell().refillModuleBoxes();
    if (dbsGetBase()) copyError(*dbsGetBase());
    return false;
  }
  vActiveModules().add(m);
  shell().refillModuleBoxes();
  refresh(false);
  return true;
}

// Works on whichever module is active under m's id, which need not be m itself. Closing an
// ordinary module also closes this source's active composite. That inner call passes false so the
// boxes are refilled once, by the outer call, and the recursion stops there because a composite
// skips this branch.
void vDataSource::deactivateModule(vInfoModule* m, bool refreshSelectors) {
  vInfoModule* active = vActiveModules().findById(int32_t(m->getId()));
  if (active) {
    dbsRemoveModule(int32_t(active->getId()));
    if (vsLoginList* logins = vsLoginList::global())
      logins->removeSession(active->getDbPath().c_str());
    vActiveModules().remove(active);
    if (!active->isComposite()) {
      vInfoModule* composite = findFirstComposite();
      if (composite && composite != active && vActiveModules().contains(composite))
        deactivateModule(composite, false);
    }
  }
  if (refreshSelectors) shell().refillModuleBoxes();
}

bool vDataSource::allActive() {
  // A source without modules counts as not all active, although the loop alone would say true.
  if (getCount() == 0) return false;
  for (int32_t i = 0; i < getCount(); ++i)
    if (!vActiveModules().contains(module(i))) return false;
  return true;
}

// A module that fails to activate does not stop the others; the result is not reported.
void vDataSource::activateAll() {
  for (int32_t i = 0; i < getCount(); ++i)
    if (!vActiveModules().contains(module(i))) activateModule(module(i));
}

void vDataSource::deactivateAll() {
  for (int32_t i = 0; i < getCount(); ++i)
    if (vActiveModules().contains(module(i))) deactivateModule(module(i), true);
}

// Brings the sessions of the local base in line with the active list: inactive modules lose
// theirs, and active ones ask for a shared or exclusive session each time. It does nothing for
// remote sources or when there is no login list. The notify flag governs only the message about a
// module becoming available; the question after a login error is asked regardless.
void vDataSource::refresh(bool notify) {
  if (!isLocalBase()) return;
  vsLoginList* logins = vsLoginList::global();
  if (!logins) return;
  for (int32_t i = 0; i < getCount(); ++i) {
    vInfoModule* m = module(i);
    const vString folder = m->getDbPath();
    if (!vActiveModules().contains(m)) {
      logins->removeSession(folder.c_str());
      m->setSession(nullptr);
      continue;
    }
    const bool had = m->getSession() != nullptr;
    vsLoginSession* s = m->isShared()
                            ? logins->getSession(folder.c_str(), true, cdMode != 0)
                            : logins->getExclusiveSession(folder.c_str(), true, cdMode != 0);
    m->setSession(s);
    // Acts only on a change: no session before and one now means the module became available, the
    // reverse that it was lost. An unchanged state passes without a refill or a text.
    if (had != (s != nullptr)) {
      shell().refillModuleBoxes();
      vString text;
      if (s) {
        text.format(vToCp1251("Модуль %s стал доступен.").c_str(), m->getQuotedName().c_str());
      } else {
        vString computer, user, started;
        logins->readAdminFile(folder.c_str(), computer, user, started);
        text.format(
            vToCp1251("Модуль %s занят.\nКомпьютер:%s\nПользователь:%s\nРаботает:%s").c_str(),
            m->getQuotedName().c_str(), computer.c_str(), user.c_str(), started.c_str());
        // The service closes the module, but it stays in the active list, so the next refresh
        // tries for a session again.
        dbsCloseModule(int32_t(m->getId()));
      }
      // The flag is cleared before the message is shown, so one return to availability is
      // announced once.
      if (m->isBusyNotified() && s && m->isShared() && notify) {
        m->setBusyNotified(false);
        shell().ask(text.c_str(), vMbIconInformation);
      }
    }
    if (logins->isError()) {
      vString text;
      logins->getErrorText(text, true);
      text.append(vToCp1251("\nИсключить модуль из активных? (Нет - перейти в режим работы "
                            "\"CD-ROM\")")
                      .c_str());
      // Yes takes the module out of the active ones. Any other answer switches the whole source to
      // cdMode, which the remaining modules of this loop already pass when asking for their
      // sessions.
      if (shell().ask(text.c_str(), vMbIconError | vMbYesNo) == vIdYes) {
        m->setSession(nullptr);
        deactivateModule(m, true);
      } else {
        cdMode = 1;
      }
    }
  }
}

// Item 0 is the user word; each later item carries a module id in its low 16 bits and is stored
// whole as that module's flags. For example, 0x00050007 matches id 7 and sets the flags to
// 0x00050007. The first match wins, a module without an item gets 0, and an empty list keeps the
// former user word.
void vDataSource::applyModuleStates(vPrmList& list) {
  if (list.getCount() > 0) userWord = list.getInt(0);
  for (int32_t i = 0; i < getCount(); ++i) {
    vInfoModule* m = module(i);
    m->setFlags(0);
    for (int32_t j = 1; j < list.getCount(); ++j) {
      if ((uint32_t(list.getInt(j)) & 0xFFFF) == (m->getId() & 0xFFFF)) {
        m->setFlags(uint32_t(list.getInt(j)));
        break;
      }
    }
  }
  sessionListChecksum = list.checksum();
}

bool vDataSource::setConnection(const char* newName, const char* newLogin, const char* newPassword,
                                bool proxy, const char* newProxyHost, const char* newProxyPort,
                                const char* newProxyLogin, const char* newProxyPassword,
                                bool cacheOn) {
  name.assign(newName);
  login.assign(newLogin);
  password.assign(newPassword);
  useProxy = proxy ? 1 : 0;
  proxyHost.assign(newProxyHost);
  proxyPort.assign(newProxyPort);
  proxyLogin.assign(newProxyLogin);
  proxyPassword.assign(newProxyPassword);
  cacheAnswers = cacheOn ? 1 : 0;
  // The checksum belongs to a state list received under the former settings, so it is reset along
  // with them.
  sessionListChecksum = 0;
  onLine = 1;
  deletePool();
  // A cache session that exists is kept while caching stays on; only a change of the setting
  // creates or drops one.
  if (cacheAnswers && !cache)
    cache = std::make_unique<vCacheSession>(this);
  else if (!cacheAnswers)
    cache.reset();
  return true;
}

bool vDataSource::setLocalLogin(const char* newName, const char* newLogin,
                                const char* newPassword) {
  sessionListChecksum = 0;
  name.assign(newName);
  login.assign(newLogin);
  password.assign(newPassword);
  onLine = 1;
  deletePool();
  // The login list works under the owner's name, so it has to follow the new login, just as in
  // load.
  if (vsLoginList* logins = vsLoginList::global()) logins->setOwner(login.c_str());
  return true;
}

void vDataSource::loadPassword(vIniFile& ini, const char* section) {
  login = ini.getString(section, "LN", "");
  savePassword = ini.getInt(section, "SavePass", 0);
  password.clear();
  // The login is restored in any case, the password only for the value exactly 1; otherwise it
  // stays empty.
  if (savePassword != 1) return;
  void* block = nullptr;
  uint32_t size = 0;
  if (!ini.getBinary(section, "LP", &block, &size)) return;
  vUnprotectPassword(block, size, login, password);
  // The block from getBinary belongs to the caller and must be freed here.
  vFree(block);
}

void vDataSource::savePasswordKeys(vIniFile& ini, const char* section) {
  ini.setString(section, "LN", login.c_str());
  ini.setInt(section, "SavePass", savePassword);
  if (savePassword != 1) return;
  std::string stored;
  // If protecting the password fails, the LP key is not written; the plain text never goes to the
  // file.
  if (vProtectPassword(password, stored))
    ini.setBinary(section, "LP", stored.data(), uint32_t(stored.size()));
}

void vDataSource::loadProxy(vIniFile& ini, const char* section) {
  useProxy = ini.getInt(section, "PA", 0);
  proxyHost = ini.getString(section, "PHost", "");
  proxyPort = ini.getString(section, "PPort", "");
  proxyLogin = ini.getString(section, "PxL", "");
  proxyPassword.clear();
  // The proxy password is unprotected together with the proxy login, so without a login it is
  // neither read here nor written by saveProxy.
  if (proxyLogin.isEmpty()) return;
  void* block = nullptr;
  uint32_t size = 0;
  if (!ini.getBinary(section, "PxP", &block, &size)) return;
  vUnprotectPassword(block, size, proxyLogin, proxyPassword);
  vFree(block);
}

void vDataSource::saveProxy(vIniFile& ini, const char* section) {
  ini.setInt(section, "PA", useProxy);
  ini.setString(section, "PHost", proxyHost.c_str());
  ini.setString(section, "PPort", proxyPort.c_str());
  ini.setString(section, "PxL", proxyLogin.c_str());
  if (proxyLogin.isEmpty()) return;
  std::string stored;
  if (vProtectPassword(proxyPassword, stored))
    ini.setBinary(section, "PxP", stored.data(), uint32_t(stored.size()));
}

// In update mode, replaces the login of the source whose name, ignoring case, matches the
// profile's update source or target. When both names are the same, the update source's keys win.
void vDataSource::applyAutoUpdateLogin() {
  vIniFile* profile = shell().profile;
  if (!shell().updateMode || !profile) return;
  const vString source = profile->getString("AutoUpdate", "AutoUpdateSource", "");
  const vString target = profile->getString("AutoUpdate", "AutoUpdateTarget", "");
  // Settings without a login of their own leave the source its saved one
  // (an empty login is refused by every base).
  auto take = [&](const char* loginKey, const char* passwordKey) {
    const vString given = profile->getString("AutoUpdate", loginKey, "");
    if (given.isEmpty()) return;
    login = given;
    // Kept as the options page keeps it: encrypted (or in the older form
    // with the login), never as plain text.
    password.clear();
    void* block = nullptr;
    uint32_t size = 0;
    // When no password is stored, it stays empty: the saved password of the former login must not
    // be combined with the new one.
    if (!profile->getBinary("AutoUpdate", passwordKey, &block, &size)) return;
    vUnprotectPassword(block, size, login, password);
    vFree(block);
  };
  if (!source.isEmpty() && name.compareNoCase(source.c_str()) == 0)
    take("AUSL", "AUSP");
  else if (!target.isEmpty() && name.compareNoCase(target.c_str()) == 0)
    take("AUTL", "AUTP");
}

// Expects the modules to be listed already, as the constructor does from the base file, since the
// loop only restores keys and activity for those present. A module that cannot be activated does
// not make the load fail.
bool vDataSource::load(vIniFile& ini, const char* section) {
  loadPassword(ini, section);
  cacheAnswers = ini.getInt(section, "CA", 0);
  onLine = ini.getInt(section, "OL", 1);
  loadProxy(ini, section);
  // A missing key keeps the name chosen by the constructor.
  name = ini.getString(section, "Name", name.c_str());
  if (isLocalBase()) {
    if (vsLoginList* logins = vsLoginList::global()) logins->setOwner(login.c_str());
  } else if (cacheAnswers && !cache) {
    cache = std::make_unique<vCacheSession>(this);
  }
  // Placed after loadPassword, which would overwrite the login, after the name it compares, and
  // before modules are activated.
  applyAutoUpdateLogin();
  for (int32_t i = 0; i < getCount(); ++i) {
    vInfoModule* m = module(i);
    const vString s = moduleSection(section, m->getId());
    m->setHotKeys(ini.getInt(s.c_str(), "HotKey", 0), ini.getInt(s.c_str(), "HotKeyFind", 0));
    // A module without a stored "Active" key, such as a newly added one, is activated by default.
    if (ini.getBool(s.c_str(), "Active", true)) activateModule(m);
  }
  return true;
}

// Only fills the ini object, and writing it to disk is left to the caller. The module paths are
// not part of it: writeModuleList stores them in the base file.
bool vDataSource::save(vIniFile& ini, const char* section) {
  ini.setString(section, "Name", name.c_str());
  savePasswordKeys(ini, section);
  ini.setInt(section, "CA", cacheAnswers);
  ini.setInt(section, "OL", onLine);
  saveProxy(ini, section);
  for (int32_t i = 0; i < getCount(); ++i) {
    vInfoModule* m = module(i);
    const vString s = moduleSection(section, m->getId());
    ini.setInt(s.c_str(), "HotKey", m->getHotKey());
    ini.setInt(s.c_str(), "HotKeyFind", m->getFindHotKey());
    ini.setBool(s.c_str(), "Active", vActiveModules().contains(m));
  }
  return true;
}
