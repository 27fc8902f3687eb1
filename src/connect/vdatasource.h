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
#include <memory>
#include <vector>

#include "foundation/varray.h"
#include "foundation/vprm.h"
#include "foundation/vstring.h"

class vAnswerTarget;
class vCacheSession;
class vClient;
class vDateTime;
class vRequestChannel;
class vIniFile;
class vInfoModule;
struct vShellPort;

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
  // file. shell: what the source asks of the program (null: the stand-ins).
  vDataSource(const char* host, const char* port, std::shared_ptr<vShellPort> shell = nullptr);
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

  // What the source asks of the program (its dialogs, the status bar); the
  // source's requests and modules ask through it too.
  vShellPort& shell() const { return *shellPort; }
  const std::shared_ptr<vShellPort>& shellShared() const { return shellPort; }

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
  void setOnLine(bool on) { onLine = on ? 1 : 0; }
  bool savesPassword() const { return savePassword != 0; }
  void setSavePassword(bool on) { savePassword = on ? 1 : 0; }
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
  // the source is told.
  void markChanged(int32_t moduleId);
  void markAllChanged();

  // ---- the request road (vrequestroad.cpp) ----
  // A free channel of the pool taken for the window, or a new one; null
  // when none can be made (reported as a failure).
  vRequestChannel* getChannel(vAnswerTarget* window);
  // Starts the request on the channel with what the cache holds for it;
  // takes over `list` in every case.
  bool startOnChannel(vRequestChannel* channel, uint32_t code, int32_t moduleId, vPrmList* list,
                      vAnswerTarget* window, int32_t progress);
  // From 7 channels up, the idle ones (but the releasing one) are deleted.
  void trimPool(vRequestChannel* releasing);
  // The end of a channel's request: ANSWER_DONE (stored in the cache),
  // ANSWER_FAILED (messages, dialogs, a resend), anything else (released).
  void onChannelEvent(uint32_t event, vRequestChannel* channel);
  // Deletes the cache folders' files: everything with removeAll, else all
  // but each module's cached description.
  bool clearCache(void* owner, bool removeAll);
  int32_t channelCount() const { return int32_t(pool.size()); }
  // The first channel of the pool that answers the window, or null.
  vRequestChannel* findChannel(vAnswerTarget* window) const;
  // Cancels the pool's channels that answer the window; true when one was.
  // A request the window makes meanwhile (from the end it is told of) is
  // refused: it would outlive the cancel.
  bool cancelWindowRequests(vAnswerTarget* window);
  // Every source made on the calling thread that still lives, in the order
  // made: those in the data-source list and any other (a window's requests
  // are found whichever source carries them).
  static std::vector<vDataSource*> sourcesOfThisThread();
  // While one lives, the requests the window makes on this thread are
  // refused (its requests are being cancelled).
  class WindowCancel {
   public:
    explicit WindowCancel(vAnswerTarget* window);
    ~WindowCancel();
    WindowCancel(const WindowCancel&) = delete;
    WindowCancel& operator=(const WindowCancel&) = delete;
    static bool refuses(vAnswerTarget* window);

   private:
    vAnswerTarget* window;
  };
  // Empties the pool, so that the next request connects with the settings
  // as they are then (the connection dialogs do this when they open).
  void emptyPool() { deletePool(); }
  vRequestChannel* channel(int32_t i) const { return pool[size_t(i)].get(); }
  vCacheSession* getCache() const { return cache.get(); }
  uint32_t getSessionListChecksum() const { return sessionListChecksum; }
  // Stores a module-list answer (request 1): descriptions and companion
  // files into the module folders; true when a remote source gained
  // modules.
  bool storeModuleList(vPrmList& list);
  // The source's clock (asks request 36 once, through the main window).
  bool getServerTime(vDateTime& out);
  void setServerTime(uint32_t secondsSince1901);
  // Request 65 through the main window: the count of changed documents of
  // the module since date (moved to the newest change with adjust).
  int32_t getModuleChanges(int32_t moduleId, vDateTime& date, bool adjust);
  void setModuleChanges(vPrmList& answer);
  int32_t getChangesCount() const { return changesCount; }
  int32_t getTimeOffset() const { return timeOffset; }

  bool setConnection(const char* name, const char* login, const char* password, bool useProxy,
                     const char* proxyHost, const char* proxyPort, const char* proxyLogin,
                     const char* proxyPassword, bool cacheAnswers);
  bool setLocalLogin(const char* name, const char* login, const char* password);

  vString getBaseFile() const;
  // "<work folder>cache/<host>_<port>/", host and port made one bare name.
  vString getCacheFolder() const;
  vString getModuleCacheFolder(int32_t moduleId) const;

 protected:
  // For the update sources: the given type and name, no base file.
  vDataSource(const char* host, const char* port, int32_t type, const char* name,
              std::shared_ptr<vShellPort> shell);
  void readBaseFile();
  // The keys shared by every kind; each kind calls them in its own order.
  void loadPassword(vIniFile& ini, const char* section);
  void savePasswordKeys(vIniFile& ini, const char* section);
  void loadProxy(vIniFile& ini, const char* section);
  void saveProxy(vIniFile& ini, const char* section);
  // Takes the automatic-update logins from the application profile.
  void applyAutoUpdateLogin();

  // Every channel of the pool goes (later, since one may be answering now).
  void deletePool();
  // The failure of a channel's request: messages, dialogs and the resend.
  void onRequestFailed(vRequestChannel* channel);
  // Its questions, after the failing call: the login or connection dialog
  // and the resend (none when the window went), or the error's message.
  // unconnected: the request's connection failed before it was sent.
  void askAfterFailure(uint32_t code, int32_t moduleId, const vPrmList& kept, vAnswerTarget* window,
                       int32_t progress, bool windowGone, bool unconnected);
  void resend(uint32_t code, int32_t moduleId, const vPrmList& list, vAnswerTarget* window,
              int32_t progress);
  bool storeModuleFiles(vPrmList& list, bool& added);

  std::shared_ptr<vShellPort> shellPort;
  // The base in process could not be opened, and the user has been told.
  bool openFailureSaid = false;
  int32_t timeOffset = 0x7FFFFFFF;
  int32_t changesCount = 0;
  int32_t changesDate = 0;
  std::unique_ptr<vCacheSession> cache;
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
  std::vector<std::unique_ptr<vRequestChannel>> pool;
  // Channels taken out of the pool, deleted at the next pump of the owner's
  // answer queue (or with the source).
  std::vector<std::unique_ptr<vRequestChannel>> retired;
  std::shared_ptr<int> alive = std::make_shared<int>(0);

 private:
  void enlist();
  void delist();
};

// The next hot-key id (process-wide, from 1).
int32_t vNextHotKeyId();
