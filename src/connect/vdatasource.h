// A data source: one place that modules come from. The local module base is
// answered in process; a remote document server over TCP; the update sources
// (FTP server, shared folder) derive from it.
//
// A data source owns its modules (sorted by id), knows which of them are
// active (open in the request service and in the active-module list), keeps
// the base file that lists its modules, the login and proxy settings of its
// connection and their servers.ini keys, and watches the login sessions of
// the local module base's folders. The request road of a source (its channel
// pool and answer cache) grows on this class.
#pragma once

#include <cstdint>

#include "foundation/varray.h"
#include "foundation/vprm.h"
#include "foundation/vstring.h"

class vAnswerTarget;
class vClient;
class vIniFile;
class vInfoModule;

// Data-source types.
enum vDataSourceType : int32_t {
  dsLocalBase = 1,
  dsRemoteServer = 2,
  dsFtpSource = 3,
  dsFolderSource = 4,
};

class vDataSource : public vSortedArray {
 public:
  // "localbase" makes the local module base (the port is its base file),
  // another host a remote document server; a non-empty host reads the base
  // file.
  vDataSource(const char* host, const char* port);
  ~vDataSource() override;
  vDataSource(const vDataSource&) = delete;
  vDataSource& operator=(const vDataSource&) = delete;

  int compare(const void* a, const void* b) override;
  const void* getKey(vStatus* item) override;

  // Writes the base file.
  virtual bool writeModuleList();
  // The source's keys of servers.ini (see vdatasourcelist.h).
  virtual bool load(vIniFile& ini, const char* section);
  virtual bool save(vIniFile& ini, const char* section);
  virtual void applyModuleStates(vPrmList& list);
  // Runs a request of one of the source's modules; takes over `list`.
  virtual bool sendRequest(uint32_t code, int32_t moduleId, vPrmList* list, vAnswerTarget* target,
                           int32_t progress);
  // A new transport that answers to target; null when the source has none.
  virtual vClient* createClient(vAnswerTarget* target);
  virtual void onIdle() {}

  bool isLocalBase() const { return type == dsLocalBase; }
  int32_t getType() const { return type; }
  const vString& getName() const { return name; }
  const vString& getHost() const { return host; }
  const vString& getPort() const { return port; }
  const vString& getLogin() const { return login; }
  const vString& getPassword() const { return password; }
  const vString& getProxyHost() const { return proxyHost; }
  const vString& getProxyPort() const { return proxyPort; }
  const vString& getProxyLogin() const { return proxyLogin; }
  const vString& getProxyPassword() const { return proxyPassword; }
  bool usesProxy() const { return useProxy != 0; }
  bool cachesAnswers() const { return cacheAnswers != 0; }
  bool isOnLine() const { return onLine != 0; }
  bool savesPassword() const { return savePassword != 0; }
  bool isCdMode() const { return cdMode != 0; }
  void setCdMode(bool on) { cdMode = on ? 1 : 0; }
  int32_t getStateWord() const { return userWord; }
  bool isConnected() const { return isLocalBase() || onLine != 0; }

  vInfoModule* module(int32_t i) { return reinterpret_cast<vInfoModule*>(getItem(i)); }
  vInfoModule* findModule(int32_t id);
  vInfoModule* findModuleByPath(const char* path);
  vInfoModule* findFirstComposite();
  // Adds a module made from its description and folders; with openInService
  // it is also opened in the request service and made active.
  vInfoModule* addModule(const char* descriptionPath, const char* sourceFolder,
                         const char* archiveFolder, const char* imagesFolder, bool openInService);
  void removeModule(vInfoModule* m);
  bool activateModule(vInfoModule* m);
  void deactivateModule(vInfoModule* m, bool refreshSelectors);
  bool allActive();
  void activateAll();
  void deactivateAll();
  // Keeps the login sessions of the local module base's folders (nothing for
  // other sources).
  void refresh(bool notify);

  // For the local module base: a module's data changed, every transport of
  // the source is told (the transports come with the request road).
  void markChanged(int32_t moduleId) {}
  void markAllChanged() {}

  bool setConnection(const char* name, const char* login, const char* password, bool useProxy,
                     const char* proxyHost, const char* proxyPort, const char* proxyLogin,
                     const char* proxyPassword, bool cacheAnswers);
  bool setLocalLogin(const char* name, const char* login, const char* password);

  vString getBaseFile() const;
  vString getModuleCacheFolder(int32_t moduleId) const;

 protected:
  // For the update sources: the given type and name, no base file.
  vDataSource(const char* host, const char* port, int32_t type, const char* name);
  void readBaseFile();
  // The keys shared by every kind; each kind calls them in its own order.
  void loadPassword(vIniFile& ini, const char* section);
  void savePasswordKeys(vIniFile& ini, const char* section);
  void loadProxy(vIniFile& ini, const char* section);
  void saveProxy(vIniFile& ini, const char* section);
  // Takes the automatic-update logins from the application profile.
  void applyAutoUpdateLogin();

  int32_t timeOffset = 0x7FFFFFFF;
  vString name;
  int32_t type = 0;
  vString host;
  vString port;
  vString login;
  vString password;
  int32_t useProxy = 0;
  vString proxyHost;
  vString proxyPort;
  vString proxyLogin;
  vString proxyPassword;
  int32_t cacheAnswers = 0;
  int32_t onLine = 1;
  int32_t savePassword = 0;
  int32_t cdMode = 0;
  int32_t userWord = 0;
  uint32_t sessionListChecksum = 0;
  vPrmList activeIds;
};

// The next hot-key id (process-wide, from 1).
int32_t vNextHotKeyId();
