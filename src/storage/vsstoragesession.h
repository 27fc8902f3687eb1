// The session of the database service as module storage sees it: its status
// (the session's last error), its session key, its hold on the process-wide
// base lock, module selection, rights, and storage's document requests; plus
// the engine-error hook that attaches engine errors to the session holding
// the base lock.
//
// The session grows by layers: the search engine's session (vsSearchSession,
// search/vssearchsession.h) derives from this class with the searches, and
// the request service's vDataSocket derives from that with the dispatcher.
// Code of each library uses the class of its own layer.
#pragma once

#include <cstdint>
#include <mutex>

#include "foundation/vlongset.h"
#include "foundation/vstatus.h"
#include "storage/vsdoclock.h"

class vMemStream;
class vPrmList;
class vProgressSink;
class vDateTime;
class vsCard;
class vsDocArchive;
class vsGalary;
class vsModule;
class vsModuleDb;
class vsSortedSet;

class vsStorageSession : public vStatus {
 public:
  // engine: a shared engine task, or null (the module base's own session uses
  // none); kind: the session kind, 0 for the module base's own session.
  explicit vsStorageSession(void* engine = nullptr, int32_t kind = 0);
  ~vsStorageSession() override;

  vsStorageSession(const vsStorageSession&) = delete;
  vsStorageSession& operator=(const vsStorageSession&) = delete;

  // The 32-bit key by which the module base sorts the live sessions and
  // tells their edit locks apart: a new one per session, 0 for the module
  // base's own session.
  uint32_t getSessionKey() const { return sessionKey; }
  void setSessionKey(uint32_t key);
  // The sort key of the module base's session list.
  const uint32_t* sessionKeyRef() const { return &sessionKey; }
  // Whether the session's edit locks stay when it goes (on: a client that
  // comes back with the same key under a new session, such as one over HTTP
  // that opens a connection per request). Off by default: the last live
  // session of a key gives back the key's locks when it goes.
  void setKeepEditLocks(bool on) { keepEditLocks = on; }
  // Who works through the session, as the edit locks it takes name them
  // (its client's computer and the login); unset, a lock names this process.
  void setLockHolder(const vsLockHolder& who) {
    holder = who;
    hasHolder = true;
  }
  const vsLockHolder* getLockHolder() const { return hasHolder ? &holder : nullptr; }
  int32_t getKind() const { return kind; }

  // ---- the base lock (see vslockregistry.h) ----
  // Takes the base lock in exclusive mode under the operation name, waiting at
  // most vsBaseLockWait() ms; non-zero when taken, 0 after a time-out (with
  // the "lockBaseRead error" dump written).
  int32_t lockBaseRead(const char* operation);
  // Gives back one take of the base lock by the calling thread; nothing when
  // the thread holds none (a failed take is never given back).
  void unlockBaseRead();
  // Second names of the same two operations.
  int32_t lockBase(const char* operation) { return lockBaseRead(operation); }
  void unlockBase(int32_t /*ignored*/ = 0) { unlockBaseRead(); }
  // lockBase for a request that reports progress; non-zero when taken.
  int32_t lockBaseFor(vProgressSink* progress, const char* operation);

  // ---- the engine and the modules (all under the base lock) ----

  // First use of the session with the engine. The module base's own session
  // (key 0) switches the engine options 0x2000 and 0x400 on; another session
  // takes over the own session's error and is prepared when there is none.
  // 1 when prepared.
  int32_t prepare();
  // Closes the engine's databases when this is the own session and one is
  // selected; clears the prepared mark. 1, or 0 with the error set when the
  // close could not bring the databases' changes to the disk.
  int32_t releaseDatabase();
  bool isPrepared() const { return prepared != 0; }

  // The engine database the service has selected: one process-wide value
  // kept in the module base's own session (null when there is none).
  static vsModuleDb* getCurrentDatabase();
  static void setCurrentDatabase(vsModuleDb* database);

  // Makes database n (0 "law", 2 "nav") of the module the engine's current
  // database, opening it when another one is current. Non-zero on success;
  // 0 when the module is unknown, has no such database (composite modules
  // have no "nav"), has no login session, or the database does not open.
  int32_t selectModuleDatabase(int32_t moduleId, int32_t n);
  // Makes a module usable for a request: opens its files and the module
  // when it was not, then selects its "law" database (unless select is
  // false: a request that reads nothing of the database leaves the current
  // one as it is). Non-zero on success.
  int32_t checkModule(int32_t moduleId, bool select = true);
  // Opens the module for the sessions: selects its "law" database, checks
  // the version description, fills the sort orders from the masks stored in
  // the database and has "mailkey.rs1" read at its first use. A failure is left on the session
  // (and closes the module's files when the version does not match).
  int32_t openModule(vsModule* module);
  // Drops the module's sort key sets and sort orders and opens it
  // again.
  int32_t reopenModule(int32_t moduleId);

  // The module's sorted document list (pairs of 32-bit document number and
  // rank; read at the first call after the module was opened), or null.
  vMemStream* getModuleBufferStream(int32_t moduleId);
  // The module's number set of that mask kind (sort order (1, kind)), else
  // its first sort order; null for an unknown module or none.
  vsSortedSet* findSortOrder(int32_t moduleId, int32_t kind);

  // The module's archives, null for an unknown module or when it has none.
  vsDocArchive* getTextArchive(int32_t moduleId);
  vsDocArchive* getAttachArchive(int32_t moduleId);
  vsDocArchive* getCardArchive(int32_t moduleId);
  vsDocArchive* getGalleryArchive(int32_t moduleId);
  // Delete the archive's files and create it empty; the new archive or null.
  vsDocArchive* recreateTextArchive(int32_t moduleId);
  vsDocArchive* recreateAttachArchive(int32_t moduleId);
  vsDocArchive* recreateCardArchive(int32_t moduleId);
  vsDocArchive* recreateGalleryArchive(int32_t moduleId);

  // ---- sorting a module (vssort.h, vssort.cpp) ----

  // The module sort request: rebuilds the key lists of the module's sort
  // fields and, when any field has a "Sort" level, its sorted document list
  // "mailkey.rs1"; then reopens the module. The input's last item is a handle
  // (vhandle.h) of the caller's progress sink (0: none). Takes the base lock
  // for the operation in place of the session's read hold and takes the read
  // hold again before it returns. 0 when the module is unknown, else 1; the
  // outcome is in the session's status and the sink's closing text.
  int32_t sortModule(int32_t moduleId, const vPrmList* input);
  // Rewrites "mailkey.rs1" for the module's documents (mask kind 2) plus this
  // one, after taking its backup (backupKeyFile). 1 on success or when the
  // module has no sort level; 0 for an unknown module or a failed write
  // (then the session's error).
  int32_t sortDocument(int32_t moduleId, uint32_t docNo);
  // Rewrites "mailkey.rs1" from the module's sorted-list stream without this
  // document, after taking its backup. 1 on success; 0 as sortDocument.
  int32_t unsortDocument(int32_t moduleId, uint32_t docNo);
  // While a request gathers its key-list changes (vskeylist.h) the two above
  // only note the document; once the key lists are applied this rewrites
  // "mailkey.rs1" for the module's documents (as the module was opened) with
  // those noted in and without those noted out. beforeCommit: the list is
  // backed up first. 1 on success or when nothing was noted; 0 as
  // sortDocument.
  int32_t sortGatheredDocuments(int32_t moduleId, bool beforeCommit);

  // ---- source lists and appending modules (vsappend.h, vsappend.cpp) ----

  // The source list request. Output item 0 (text): the module's source
  // folder with a trailing separator; item 1 (binary): the module's mask of
  // every document (kind 2) in the long set's stored form. 0 when the module
  // is unknown, else 1.
  int32_t sourceListModule(int32_t moduleId, const vPrmList* input, vPrmList* output);
  // The module append request: copies the documents of a source module named
  // by the input into this target module, renumbered past what the target
  // holds, with their sources, pictures and attachments, and stores them.
  // Input items: 0 the source module id; 1 (binary) the long set of source
  // documents; 2 (binary) field values to set on every appended document;
  // 3 the load date (seconds since 1901); last a handle (vhandle.h) of the
  // caller's progress sink (0: none). Called under the session's read hold,
  // which it gives up while it loads and takes again before it returns. 0
  // when a module is unknown, lacks the administration right for this
  // session, or the target's database cannot be selected; else 1, with the
  // outcome in the sink's texts.
  int32_t appendModule(int32_t moduleId, const vPrmList* input);

  // ---- storing documents and the document requests (vsdocstore.h) ----

  // Stores the card into the module: DOC record, name and attachment chain,
  // field records, masks, card and text archives, gallery references, change
  // record and, when asked, the source file. Runs inside the caller's
  // transaction with the module's "law" database selected. A card number 0
  // takes the next number (written into the card). Flags: vsPutWriteSource,
  // vsPutUpdate, vsPutNoSorting. 1 stored, 0 failed (trace line logged, the
  // details on the session and in the card's warnings).
  int32_t putDocument(int32_t moduleId, vsCard& card, const vDateTime& operationDate,
                      const vDateTime& changeDate, int32_t flags);
  // Removes the card's document (only its number is used) from the records,
  // masks, key lists, archives and gallery; 1 also when it does not exist.
  int32_t eraseDocument(int32_t moduleId, vsCard& card, const vDateTime& operationDate,
                        const vDateTime& changeDate, int32_t flags);
  // Removes a document found inconsistent, in a transaction of its own, on
  // the selected database; the archives and gallery given may be null.
  int32_t repairDocument(uint32_t docNo, vsDocArchive* textArchive, vsDocArchive* attachArchive,
                         const vDateTime& date, vsGalary* gallery);

  // Save requests of document parts (input item 0: the document number).
  int32_t saveDocText(int32_t moduleId, const vPrmList* input, const vPrmList* data);
  int32_t saveDocCard(int32_t moduleId, const vPrmList* input, const vPrmList* data);
  int32_t saveDocName(int32_t moduleId, const vPrmList* input, const vPrmList* data);
  int32_t saveDocData(int32_t moduleId, const vPrmList* input, const vPrmList* data);

  // Document requests. The input's last item is a handle (vhandle.h) of the
  // caller's progress sink (0: none); load's items from 2 up to the one
  // before the last are handles of the cards to store, one or more. Each
  // gives up the session's read hold, takes the base lock under its own name
  // and takes the read hold again before it returns. A load of many cards
  // takes the base lock for a batch of them at a time (up to a second of
  // work, a twentieth once another session waits for the lock), writes the
  // batch's gathered key-list changes and lets the waiting sessions in
  // before the next batch. 0 when the module is unknown or its database
  // cannot be selected, else 1.
  int32_t loadDocument(int32_t moduleId, const vPrmList* input, vPrmList* output);
  int32_t modifyDocument(int32_t moduleId, const vPrmList* input, vPrmList* output);
  int32_t deleteDocument(int32_t moduleId, const vPrmList* input, vPrmList* output);
  int32_t clearModule(int32_t moduleId, const vPrmList* input);

  // ---- rights and changed modules ----

  // Installs the rights list (not owned; item 0 unused, each further item a
  // module id in the low 16 bits and the rights in the high bits) and the
  // all-modules flag, in place of any rights held before; then every module
  // of the list counts as changed.
  void setRightsList(const vPrmList* rights, int32_t allModules);
  // Every right in every module, and every module listed: the workstation's
  // own in-process session and the module base's session.
  void grantAllRights();
  // The rights for the module masked by the mask: 0 without a rights list
  // (a session has only the rights it was given), 0 for a module missing
  // from it; the mask itself after grantAllRights.
  uint32_t getModuleRights(int32_t moduleId, uint32_t mask);
  int32_t getAllModules() const { return allModules; }
  // Puts the module (every module of the rights list) into the set of
  // changed modules, whose filters the session recomputes before its next
  // request. Guarded by a lock of its own: other sessions mark outside the
  // base lock.
  void markChanged(int32_t moduleId);
  void markAllChanged();
  // Whether the module is in the changed set; takeChanged also removes it.
  bool isChanged(int32_t moduleId);
  bool takeChanged(int32_t moduleId);
  // Sets the re-open flag under the module re-open lock, when the module
  // base is active.
  void setReopen();
  int32_t getReopen() const { return reopen; }
  void clearReopen() { reopen = 0; }

  // The session that receives engine errors when no session holds the base
  // lock: the module base's own session (set by the module base when it
  // opens, cleared when it closes).
  static void setServiceSession(vsStorageSession* session);
  static vsStorageSession* getServiceSession();

 protected:
  void* engine;
  int32_t kind;
  uint32_t sessionKey = 0;
  bool keepEditLocks = false;
  vsLockHolder holder;
  bool hasHolder = false;
  int32_t prepared = 0;
  // Kept only in the module base's own session (see getCurrentDatabase).
  vsModuleDb* currentDatabase = nullptr;
  const vPrmList* rights = nullptr;
  int32_t allModules = 0;
  int32_t allRights = 0;
  int32_t reopen = 0;
  std::mutex changedLock;
  vLongSet changedModules{64, 64};
};

// Names the session the calling thread serves for the scope's lifetime:
// engine errors met on this thread reach that session (dbsEngineError), even
// while it does not hold the base lock. Scopes nest.
class vsSessionScope {
 public:
  explicit vsSessionScope(vsStorageSession* session);
  ~vsSessionScope();
  vsSessionScope(const vsSessionScope&) = delete;
  vsSessionScope& operator=(const vsSessionScope&) = delete;

 private:
  vsStorageSession* previous;
};

// The session the calling thread serves: the innermost scope's, else the one
// whose base lock this thread holds; null when neither.
vsStorageSession* vsThreadSession();

// True when the string equals the text exactly (case-sensitive); a null on
// either side equals only another null or an empty text.
bool isEqualText(const char* text, const char* string);

// The engine's error reporter: sets erDbError with the text on the session the
// calling thread serves (vsThreadSession), or on the module base's own session
// when it serves none,
// unless that session already holds an error. The engine's announcement of a
// recovery (-918), after which it goes on with status 0, is only logged.
// Always returns 1.
int dbsEngineError(const char* text);
