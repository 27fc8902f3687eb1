// The module base: the database service's view of every information module
// the program serves from local folders. One per process. It owns the module
// objects (sorted by id), the engine, common and box folders, the service's
// own session, the list of live sessions, the document edit locks and the
// cross-module date order.
//
// The rest of the program reaches it through the "dbs" entry functions below:
// the workstation creates the base, sets its folders, adds its modules, opens
// it and later closes and destroys it; the request service finds modules by
// id through it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/varray.h"
#include "foundation/vstring.h"
#include "storage/vsdoclock.h"

class vsStorageSession;
class vMemStream;
class vsDocArchive;
class vsModule;
class vsUpMessenger;
class vsWordIndex;

class vsModuleBase : public vSortedArray {
 public:
  // The module list (10, 10), folders empty, port and active 0; the program
  // folder from the program's path; the update messenger and the lock list.
  // Becomes the process-wide base.
  vsModuleBase();
  // Closes, then deletes the modules, the date order, the messenger and the
  // lock list.
  ~vsModuleBase() override;

  vsModuleBase(const vsModuleBase&) = delete;
  vsModuleBase& operator=(const vsModuleBase&) = delete;

  // Modules sorted by id, duplicates refused.
  int compare(const void* a, const void* b) override;
  const void* getKey(vStatus* item) override;

  // Binary search by id; null when unknown.
  vsModule* findModule(int32_t moduleId);
  vsModule* module(int32_t index);
  vsDocArchive* getTextArchive(int32_t moduleId);

  // Tells every live session that the module (or every module) changed.
  void markModuleChanged(int32_t moduleId);
  void markAllChanged();

  // Reads "program.ini" and "base.dts" of the program folder, adds their
  // modules and opens the base; versions, when given, receives the program
  // versions of [Version] "Allowed". The result of open.
  int32_t readConfig(vRawArray<uint32_t>* versions);
  // Writes the folders and the modules into the configuration file in the
  // form readConfig reads. 1 when saved.
  int32_t writeConfig();
  // Configures the engine, creates and prepares the own session, loads the
  // morphology dictionary and opens every module; a module that does not
  // open is dropped. The active flag.
  int32_t open();
  // Deletes the own session, closes every module's files, drops the date
  // order and unloads the morphology dictionary. 1, or 0 with the first
  // module's reason when one's files did not close cleanly.
  int32_t close();
  // The cross-module order of documents by date: the sorted lists of the
  // modules whose first sort level is a date field, merged into one memory
  // stream of (document number, module id) pairs, both u32. No stream when
  // no module takes part. 1.
  int32_t buildDateSort();
  // The order buildDateSort makes, made at the first call after the base
  // was opened (the merge reads every module's sorted list: the open does
  // not wait for it).
  vMemStream* getDateOrder();

  // Document edit locks (vsdoclock.h), by source path.
  int32_t lockDocument(const char* path, uint32_t sessionKey = 0,
                       const vsLockHolder* holder = nullptr);
  int32_t unlockDocument(const char* path, uint32_t sessionKey = 0, bool administrator = false);
  int32_t readTextFile(const char* path, vString& out);
  vsDocLockList& getDocLocks() { return *docLocks; }

  // The live sessions, sorted by session key; not owned. Sessions enter and
  // leave the list themselves; the list is guarded by its own lock, since
  // sessions come and go outside the base lock.
  void addSession(vsStorageSession* session);
  void removeSession(vsStorageSession* session);
  int32_t getSessionCount();

  vsStorageSession* getOwnSession() { return ownSession.get(); }
  vsUpMessenger* getUpMessenger() { return upMessenger.get(); }
  bool isActive() const { return active != 0; }
  int32_t getPort() const { return port; }

  // Folders: assigned and made absolute against the program folder.
  void setEnginePath(const char* path);
  void setCommonPath(const char* path);
  void setBoxPath(const char* path);
  const vString& getEnginePath() const { return enginePath; }
  const vString& getCommonPath() const { return commonPath; }
  const vString& getBoxPath() const { return boxPath; }
  // The folder every relative path is resolved against (with a trailing
  // separator); the program's folder unless set otherwise.
  const vString& getProgramFolder() const { return programFolder; }
  void setProgramFolder(const char* folder);
  // The file writeConfig writes; a relative name is taken from the program
  // folder.
  void setConfigFile(const char* path);
  const vString& getConfigFile() const { return configFile; }
  // The folder of the engine's transaction activity file and transaction
  // logs. Every process serving the module base must use the same one: the
  // recovery of a commit cut off in one process finds its log through it.
  // Assigned and made absolute against the program folder; empty (the
  // default) means the module base's own folder, where its configuration
  // file is (the program folder when none is set). getActivityFolder
  // answers the folder in use, with a trailing separator; open makes it.
  void setActivityPath(const char* path);
  const vString& getActivityPath() const { return activityPath; }
  vString getActivityFolder() const;

  // The process-wide base, or null.
  static vsModuleBase* instance();
  // The module of that id in the process-wide base; null when there is no
  // base or no such module.
  static vsModule* moduleById(int32_t moduleId);

  // path made absolute against the program folder of the process-wide base
  // (or of the program when there is none).
  static vString absolutePath(const char* path);

 private:
  class SessionList;

  // buildDateSort's merge, under dateOrderLock.
  void mergeDateOrder();

  std::unique_ptr<vMemStream> dateOrder;
  bool dateOrderPending = false;
  // Requests of several sessions may ask for the order at once.
  std::mutex dateOrderLock;
  vString programFolder;
  vString configFile;
  int32_t port = 0;
  int32_t active = 0;
  std::unique_ptr<vsStorageSession> ownSession;
  std::unique_ptr<vsUpMessenger> upMessenger;
  std::unique_ptr<SessionList> sessions;
  std::mutex sessionsLock;
  std::unique_ptr<vsDocLockList> docLocks;
  vString enginePath;
  vString commonPath;
  vString boxPath;
  vString activityPath;
};

// "3" -> 196608, "3.2" -> 196610: major * 65536 + minor.
uint32_t parseModuleVersion(const char* text);

// ---- entry functions (all act on the process-wide base) ----
// Sets the number-set start to 1000 and creates the base.
void dbsCreateBase();
// Closes and deletes the base.
void dbsDestroyBase();
int32_t dbsOpenBase();
int32_t dbsReadConfig(vRawArray<uint32_t>* versions);
// The folders of every active module the base file names, whether or not
// the module opens (one another process holds is left out of the base):
// each module's own folder (its description's), sources, archives and
// pictures, absolute. For checks that must see them all.
std::vector<vString> dbsModuleFolders();
void dbsCloseBase();
void dbsSetEnginePath(const char* path);
void dbsSetCommonPath(const char* path);
void dbsSetBoxPath(const char* path);
void dbsSetActivityPath(const char* path);
// Empty strings when there is no base.
vString dbsGetEnginePath();
vString dbsGetCommonPath();
vString dbsGetBoxPath();
int32_t dbsGetPort();
vsDocArchive* dbsGetTextArchive(int32_t moduleId);
// Creates a module and adds it; a module whose id is already in the base is
// not added. 1.
int32_t dbsAddModule(const char* descriptionPath, const char* sourcePath, const char* archivePath,
                     const char* imagesPath, int32_t openFlags);
int32_t dbsSetModulePaths(int32_t moduleId, const char* sourcePath, const char* archivePath,
                          const char* imagesPath);
int32_t dbsRemoveModule(int32_t moduleId);
// Closes the module's files under the base lock ("dbsCloseModule"); 1 when
// done or unknown, 0 when the lock was not taken or closing failed.
int32_t dbsCloseModule(int32_t moduleId);
// The module's word index of kind 3 or 4; null otherwise.
vsWordIndex* dbsGetFinder(int32_t moduleId, int32_t kind);
void dbsReleaseFinder(int32_t moduleId, int32_t kind);
vsModuleBase* dbsGetBase();
