/*
 * Keeps the data sources as one list sorted by type, read from an INI file when the list is made
 * and written back by save. The constructor makes the source that fits each section's type and
 * lets it load its own keys; startAll then refreshes the sources, opens the base and registers the
 * hot keys. FTP and folder sources hold modules only for a while: sendRequest fills an empty one
 * from the active modules, and onIdle deletes them again. The sources share the list's shell port,
 * which also gives the folder that save writes to.
 */
#include "connect/vdatasourcelist.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "connect/vprogramsettings.h"
#include "connect/vshellhooks.h"
#include "connect/vupdateclient.h"
#include "foundation/vinifile.h"
#include "foundation/vsystem.h"
#include "storage/vslogin.h"
#include "storage/vsmodulebase.h"

// ---------------------------------------------------------------- update sources

namespace {

// An update source that has no modules yet takes one per active module, so
// that its requests can name them.
void takeActiveModules(vDataSource& source) {
  // A source that still has modules keeps them, so several requests before the next onIdle use the
  // same set.
  if (source.getCount() != 0) return;
  for (int32_t i = 0; i < vActiveModules().getCount(); ++i)
    source.add(new vInfoModule(int32_t(vActiveModules().module(i)->getId()), &source));
}

} // namespace

vFTPSource::vFTPSource(const char* host, const char* port, std::shared_ptr<vShellPort> shell)
    : vDataSource(host, port, dsFtpSource, "ftp://", std::move(shell)) {}

bool vFTPSource::load(vIniFile& ini, const char* section) {
  // Without a path key the folder becomes empty, not the "/" it was made with.
  folder = ini.getString(section, "path", "");
  loadPassword(ini, section);
  loadProxy(ini, section);
  name = ini.getString(section, "Name", name.c_str());
  // Comes after loadPassword, so that what it takes from the profile is not overwritten by the
  // file's keys.
  applyAutoUpdateLogin();
  return true;
}

bool vFTPSource::save(vIniFile& ini, const char* section) {
  ini.setString(section, "path", folder.c_str());
  ini.setString(section, "Name", name.c_str());
  savePasswordKeys(ini, section);
  saveProxy(ini, section);
  return true;
}

// Keeps only the checksum of the list, for getSessionListChecksum; no module is touched.
void vFTPSource::applyModuleStates(vPrmList& list) {
  sessionListChecksum = list.checksum();
}

bool vFTPSource::sendRequest(uint32_t code, int32_t moduleId, vPrmList* list, vAnswerTarget* target,
                             int32_t progress) {
  // Must come before the base class runs the request, which names the source's modules.
  takeActiveModules(*this);
  return vDataSource::sendRequest(code, moduleId, list, target, progress);
}

vClient* vFTPSource::createClient(vAnswerTarget* target) {
  // With the proxy off the client gets a null proxy host and port 0, though the stored proxy
  // settings stay as they are.
  const bool proxy = usesProxy();
  auto* client = new vFTPCli(target, host.c_str(), std::atoi(port.c_str()), login.c_str(),
                             password.c_str(), folder.c_str(), proxy ? proxyHost.c_str() : nullptr,
                             proxy ? std::atoi(proxyPort.c_str()) : 0, proxyLogin.c_str(),
                             proxyPassword.c_str());
  if (const vProgramSettings* settings = vProgramSettings::global())
    client->setScanLimits(settings->getFtpScanDepth(), settings->getFtpScanEntries());
  return client;
}

void vFTPSource::onIdle() {
  // The modules go, so the next sendRequest takes those that are active by then.
  deleteAll();
}

// The folder serves as host and as first display name; load replaces the name only when the
// section has one.
vFolderSource::vFolderSource(const char* folder, std::shared_ptr<vShellPort> shell)
    : vDataSource(folder, "", dsFolderSource, folder, std::move(shell)) {}

bool vFolderSource::load(vIniFile& ini, const char* section) {
  name = ini.getString(section, "Name", name.c_str());
  return true;
}

bool vFolderSource::save(vIniFile& ini, const char* section) {
  ini.setString(section, "Name", name.c_str());
  return true;
}

void vFolderSource::applyModuleStates(vPrmList& list) {
  sessionListChecksum = list.checksum();
}

bool vFolderSource::sendRequest(uint32_t code, int32_t moduleId, vPrmList* list,
                                vAnswerTarget* target, int32_t progress) {
  takeActiveModules(*this);
  return vDataSource::sendRequest(code, moduleId, list, target, progress);
}

vClient* vFolderSource::createClient(vAnswerTarget* target) {
  return new vLocalCli(target, host.c_str(), 1);
}

void vFolderSource::onIdle() {
  deleteAll();
}

// ---------------------------------------------------------------- the list

vDataSourceList::vDataSourceList(const char* fileName, std::shared_ptr<vShellPort> shell)
    : vSortedArray(10, 10), shellPort(shell ? std::move(shell) : std::make_shared<vShellPort>()) {
  // compare looks at the type alone, so two remote servers count as equal; the list can hold both
  // only with duplicates allowed.
  setAllowDuplicates(true);
  if (!vsLoginList::global()) ownLogins = std::make_unique<vsLoginList>();

  // 1. The user's work folder first, else the program's folder.
  vString name(fileName ? fileName : "servers.ini");
  name.setUnixStyle(true);
  if (name.getExtension().isEmpty()) name.setExtension("ini");
  path = name;
  path.makeFullPath(shellPort->userWorkFolder().c_str());
  // When the work folder has no such file, path points to the program's folder, whether or not the
  // file is there.
  if (::access(path.c_str(), F_OK) != 0) {
    path = name;
    path.makeFullPath(vShellProgramFolder().c_str());
  }

  // 2. The sources, up to the first empty host.
  bool serverRead = false;
  {
    vIniFile ini(path.c_str());
    for (int32_t n = 0; n < maxSources; ++n) {
      vString section;
      section.format("Server%d", n);
      const char* s = section.c_str();
      const int32_t type = ini.getInt(s, "Type", 0);
      const vString host = ini.getString(s, "Host", "");
      const vString port = ini.getString(s, "Port", "");
      // The numbering must have no gaps: with Server0 and Server2 but no Server1, only Server0 is
      // read.
      if (host.isEmpty()) break;
      vDataSource* source;
      if (type == dsFtpSource) {
        source = new vFTPSource(host.c_str(), port.c_str(), shellPort);
      } else if (type == dsFolderSource) {
        source = new vFolderSource(host.c_str(), shellPort);
      } else {
        // Types 1 and 2, and unknown ones, come here; the constructor tells local from remote by
        // the host, not by the type read.
        source = new vDataSource(host.c_str(), port.c_str(), shellPort);
        serverRead = true;
      }
      source->load(ini, s);
      add(source);
    }
    // 3. The bookmark store's section is kept as it stands.
    if (vIniSection* marcers = ini.findSection("MarcersPaths")) {
      // A copy, because ini goes at the end of this block while save needs the lines later.
      marcerPaths = std::make_unique<vIniSection>("MarcersPaths");
      for (int32_t i = 0; i < marcers->getCount(); ++i)
        marcerPaths->setValue(marcers->line(i)->key(), marcers->line(i)->value().c_str());
    }
    // 4. Reading changes nothing.
    ini.setModified(false);
  }

  // 5. A list without a module base of any kind gets the local one.
  if (!serverRead) {
    // The port of a local base is its base file, so a fresh name is made here; saving at once lets
    // the next start find the same one.
    add(new vDataSource("localbase", vMakeTempName(nullptr, "dts").c_str(), shellPort));
    save();
  }
  // 6.
  startAll();
}

vDataSourceList::~vDataSourceList() {
  dbsCloseBase();
  // Deletes the sources while shellPort and ownLogins still live; the base class destructor would
  // run only after these members are gone.
  deleteAll();
}

// Orders by type: local base (1), servers (2), FTP (3), folders (4). The cast goes through vStatus
// because a void pointer must return to the type it came from.
int vDataSourceList::compare(const void* a, const void* b) {
  const auto* x = static_cast<const vDataSource*>(static_cast<const vStatus*>(a));
  const auto* y = static_cast<const vDataSource*>(static_cast<const vStatus*>(b));
  return x->getType() - y->getType();
}

bool vDataSourceList::save() {
  // Moves path to the work folder even when the file was read from the program's folder. The two
  // parts are joined as they stand, so the folder must end with a separator.
  path = shellPort->userWorkFolder() + path.getFileName();
  path.setUnixStyle(true);
  // The file may hold passwords: the user's alone, also when an older one
  // was made with wider rights.
  struct stat st;
  // Mode 0644 gives 0044 under the mask and is cut to 0600; 0600 gives 0 and is left alone.
  if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 0077)) ::chmod(path.c_str(), 0600);

  vIniFile ini(path.c_str());
  // Clears old sections first: after a drop from three sources to two, a leftover Server2 would be
  // read as a source again. The bookmark section is lost too, hence written anew below.
  ini.deleteAll();
  if (shellPort->saveMarcerPaths) {
    shellPort->saveMarcerPaths(ini);
  } else if (marcerPaths) {
    for (int32_t i = 0; i < marcerPaths->getCount(); ++i)
      ini.setString("MarcersPaths", marcerPaths->line(i)->key(),
                    marcerPaths->line(i)->value().c_str());
  }
  // Numbers follow the list position, which gives the gapless run that the constructor reads.
  for (int32_t n = 0; n < getCount(); ++n) {
    vDataSource* s = source(n);
    if (s->getType() != dsLocalBase) s->writeModuleList();
    vString section;
    section.format("Server%d", n);
    ini.setInt(section.c_str(), "Type", s->getType());
    ini.setString(section.c_str(), "Host", s->getHost().c_str());
    ini.setString(section.c_str(), "Port", s->getPort().c_str());
    s->save(ini, section.c_str());
  }
  ini.setModified(true);
  return ini.save();
}

// Null when the list has only remote servers and update sources.
vDataSource* vDataSourceList::findLocalBase() {
  for (int32_t i = 0; i < getCount(); ++i)
    if (source(i)->isLocalBase()) return source(i);
  return nullptr;
}

void vDataSourceList::refreshAll(bool notify) {
  for (int32_t i = 0; i < getCount(); ++i) source(i)->refresh(notify);
}

void vDataSourceList::startAll() {
  refreshAll(false);
  dbsOpenBase();
  registerHotKeys(true);
}

// Undoes the last two steps of startAll in reverse order; the sources and their modules stay in
// the list.
void vDataSourceList::stopAll() {
  registerHotKeys(false);
  dbsCloseBase();
}

void vDataSourceList::registerHotKeys(bool on) {
  for (int32_t i = 0; i < getCount(); ++i)
    for (int32_t j = 0; j < source(i)->getCount(); ++j) source(i)->module(j)->registerHotKeys(on);
}

vInfoModule* vDataSourceList::findModuleByHotKey(int32_t id) {
  // Hot-key ids start from 1, so 0 matches no module.
  if (id == 0) return nullptr;
  for (int32_t i = 0; i < getCount(); ++i) {
    for (int32_t j = 0; j < source(i)->getCount(); ++j) {
      vInfoModule* m = source(i)->module(j);
      // An id counts only while its key is set, so a module whose key was cleared is not found by
      // an old id.
      if ((m->getHotKey() != 0 && m->getHotKeyId() == id) ||
          (m->getFindHotKey() != 0 && m->getFindHotKeyId() == id))
        return m;
    }
  }
  return nullptr;
}

void vDataSourceList::markChanged(int32_t moduleId) {
  for (int32_t i = 0; i < getCount(); ++i) source(i)->markChanged(moduleId);
}

void vDataSourceList::idleAll() {
  // Update sources delete their modules here, so a pointer to one must not be kept across this
  // call; the base version does nothing.
  for (int32_t i = 0; i < getCount(); ++i) source(i)->onIdle();
}
