// The document store: storing one document given as a card into a module,
// removing one, saving parts of a document prepared elsewhere, and the
// document requests of the service session (load, modify, delete, clear).
//
// The operations themselves are methods of the session (vsstoragesession.h:
// putDocument, eraseDocument, repairDocument, saveDoc*, loadDocument,
// modifyDocument, deleteDocument, clearModule); this header holds what goes
// with them: the operation flags, the trace line of a failed step, the
// attachment list of a document, the document transaction that wraps every
// single-document change, the update of linked documents, and the recovery
// of key lists left by a document transaction that was cut off.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/vstring.h"
#include "storage/vsdoclock.h"

class vsStorageSession;
class vDateTime;
class vProgressSink;
class vStatus;
class vsCard;
class vsDocArchive;
class vsFieldValueList;
class vsModuleBase;
class vsModule;

// Operation flags of putDocument and eraseDocument.
constexpr int32_t vsPutWriteSource = 1; // write the source file of a new document
// Update mode: no automatic or calculated values, no picture references, no
// source file, no sorted-list maintenance, no key-list changes and no
// keyword carry-over.
constexpr int32_t vsPutUpdate = 2;
// No sorted-list maintenance, no key-list changes and no keyword carry-over.
constexpr int32_t vsPutNoSorting = 4;

// The trace line of a failed step, logged at level 0:
// "%08X (%u) : %s (%u)" (thread id, value, step, status code) when value is
// not 0, else "%08X : %s (%u)".
void logPutFailure(const char* step, const vStatus& status, uint32_t value);

// Erases from the archive (when one is given) the attachments of the old list
// that the new list no longer names, then appends the new list to DOCNAME of
// the current record. An attachment list is pairs of texts separated by '|':
// a link whose second '/'-separated part is the attachment's number in the
// archive, then the attachment's name. 1 on success. owner: the document
// whose lists these are, for the journal of the erased attachments.
int32_t putDocAttachment(vsStorageSession& session, vsDocArchive* archive, const char* newList,
                         const char* oldList, uint32_t owner = 0);

// Ends the engine transaction: with commit set it is committed, otherwise
// (or when the commit fails before it is final) it is aborted. True when the
// changes are in the database: a commit that failed after its log was
// entered is completed by the abort and counts as committed.
bool vsEndTransaction(bool commit);

// The document transaction around one document operation of the session:
// begins an engine transaction "Start" (the operation does not run when the
// engine refuses), empties the key lists' backup list, runs the operation;
// on success commits, runs afterCommit (when given) and reopens the module;
// on failure puts back the archive versions the operation kept and the key
// lists from their backups, and aborts. With warn
// set, an error the session then carries becomes a warning of the card.
// While it runs, a marker file in the module folder naming the operation
// (operationName and the card's number) tells a later open that it was cut
// off, and in which phase (see vsRecoverKeyLists); when the marker's second
// phase cannot be written the transaction is not committed but undone as a
// failure.
// 1 when the operation succeeded and was committed, 0 when it failed or its
// commit failed, -1 when it did not run (the engine refused the transaction,
// the key lists of an earlier cut-off operation could not be recovered, or
// the marker could not be written). An exception thrown by the operation
// passes on after the transaction was aborted and the key lists restored.
int32_t vsDocumentTransaction(vsStorageSession& session, int32_t moduleId, vsCard& card, bool warn,
                              const char* operationName, const std::function<int32_t()>& operation,
                              const std::function<void()>& afterCommit = nullptr);

// ---- archive writes inside a document transaction ----
//
// A document's text, card and attachments live in archives, outside the
// engine's transaction. Before an operation first changes a document in an
// archive it keeps the version there (or that there was none); when the
// operation or its commit fails, the document transaction puts every kept
// version back, so that a failed store leaves no card or text without its
// record and a failed erase loses nothing. Process-wide like the key lists'
// backups: the base lock serialises document operations.

// Keeps the document's present version in the archive, once per archive and
// number until the kept versions are taken back or forgotten. False (the
// error on the sink) when the version cannot be read: the change must then
// not go ahead.
// owner: for an attachment, the document whose list names it.
bool vsKeepArchiveVersion(vsDocArchive* archive, uint32_t number, vStatus* sink,
                          uint32_t owner = 0);
// Puts every kept version back, the last kept first (a document that had none
// is erased again), and forgets them. False when one could not be put back;
// the rest are still tried and every failure is logged.
bool vsTakeBackArchiveWrites(vStatus* sink);
// Forgets the kept versions: the changes stand. The journal of the kept
// versions, when written, is deleted.
void vsForgetArchiveWrites();

// Makes the card, text and attachment archives' changes kept so far durable
// before the engine commits the records that go with them: a block naming
// each changed number with its version before and after (the bytes of
// both) and the transaction's commit stamp is added to the module's journal
// (vsArchiveJournal) and synced. Then, unless deferred, each changed
// archive's volumes and header are synced too. Deferred (a request of many
// documents), the archives are synced at a checkpoint
// (vsCheckpointArchiveWrites) and until then the journal's blocks redo the
// committed changes after a power failure. A power failure leaves the
// journal beside every archive change not yet synced, and the next open
// puts them right (vsRecoverArchiveWrites). False, with the failure on the
// sink, when the journal or a sync failed: the transaction must then be
// undone. A successful take-back takes the block out again.
bool vsMakeArchiveWritesDurable(vsModule* module, vStatus* sink, bool deferred = false);
// The checkpoint of a deferred journal: the archives its blocks changed are
// synced, then the journal is emptied on the disk. With whenDue only once
// the journal has grown large. True when done or nothing was due; false with
// the failure on the sink (the journal then stays for a later checkpoint or
// the next open). Not while a transaction's block awaits its commit.
bool vsCheckpointArchiveWrites(vStatus* sink, bool whenDue = false);
// The checkpoint of the module's deferred journal, if it has one, before its
// archives are closed; a failure is logged (the journal stays for the next
// open).
void vsCloseArchiveJournal(vsModule* module);
// After a power failure or a crash: the journal's blocks are put into the
// archives (the engine's current database must be the module's "law"):
// each block whose transaction committed is redone (every number it names
// gets its version after), the last one undone when the commit stamp on the
// disk shows its records never came (every number gets its version before);
// so a document's card and text are old or new as its records are. A block
// whose archives were synced at its commit is only undone, and only where
// its own versions are found. A journal of the earlier form (the versions a
// transaction erased) is put right by the records as before. The archives
// are synced and the journal deleted, the deletion synced. 1 when there was
// nothing to do or all was put right, 0 with the failure on the sink.
int32_t vsRecoverArchiveWrites(vsModule* module, vStatus* sink);
// Deletes the module's journal, emptied by the commits and take-backs of the
// documents before: a request of many documents rewrites one journal in
// place and deletes it at its end.
void vsRemoveArchiveJournal(vsModule* module);

class vsTransactionMarker;
class vDeferredSyncs;

// A request that stores or removes many documents one after another (the
// load request, the sample generator's store). A document runs in an engine
// transaction of its own (run), or with the others of a group in one engine
// transaction committed once (add, commitGroup); either way the key-list and
// sorted-list changes of all of them are gathered (vskeylist.h) and written
// in one pass per touched list, and the syncs of the files written beside the
// records (source files, counters, the lists themselves) are left to the
// request's end (vDeferredSyncs).
// The marker file is written once, in its second phase, before the first
// commit, and stays until the request's end: a request cut off anywhere
// leaves the next open to rebuild the key lists from the records.
// A request may give the base lock up between batches of documents (pause):
// the lists then match the records, and the module is reopened, so that
// other sessions read it whole; the marker stays. Another document operation
// or writing open of the module meanwhile first settles the paused request
// (makes its files durable and deletes its marker), and the request writes
// its marker again before its next commit.
// While it runs, vsDocumentTransaction on its module runs here too (the
// linked update of a load). The caller holds the base lock and has selected
// the module's "law" database; one request runs at a time.
class vsDocumentRequest {
 public:
  vsDocumentRequest(vsStorageSession& session, int32_t moduleId, const char* operationName);
  ~vsDocumentRequest();
  vsDocumentRequest(const vsDocumentRequest&) = delete;
  vsDocumentRequest& operator=(const vsDocumentRequest&) = delete;

  // One document, as vsDocumentTransaction runs it: 1 committed, 0 failed
  // (its own gathered changes dropped, those of the others kept), -1 not run.
  // An open group is committed first.
  int32_t run(vsCard& card, bool warn, const std::function<int32_t()>& operation,
              const std::function<void()>& afterCommit = nullptr);

  // ---- a group of documents in one engine transaction
  //
  // A document's outcome, told once it is final and in the order the
  // documents were added: 1 committed, 0 failed, -1 not run. The card then
  // holds what run would have left in it (its number, its warnings, the
  // session's error as a warning when warn is set).
  using Settled = std::function<void(int32_t result)>;
  // Runs one more document's operation in the group's engine transaction
  // (begun by the group's first document); nothing of it is committed before
  // commitGroup. A document that fails (or throws) loses only its own
  // changes: the group's transaction is undone, its archive writes taken
  // back, the cards before it (number, warnings, status) and the counter
  // files of their automatic numbers put back as they were, those documents
  // run again in a new transaction and are committed and settled, and then
  // the failed one is settled (an exception passes on at that point). True
  // while the document waits in the group, false when it is settled.
  bool add(vsCard& card, bool warn, const std::function<int32_t()>& operation, Settled settled);
  // Commits the group and settles its documents in order. A commit that
  // fails gives each document of the group a run of its own, which settles
  // it. Nothing to do without a group.
  void commitGroup();
  // Documents waiting in the group.
  int32_t getGroupDocuments() const;
  // Writes the gathered changes (not yet synced) and reopens the module,
  // before the caller gives up the base lock; the next run takes the request
  // up again. False with the reason on the session, as finish.
  bool pause();
  // Writes the gathered changes, syncs what the request wrote, reopens the
  // module and deletes the marker. False with the reason on the session: the
  // marker then stays and the next document operation or open of the module
  // rebuilds the lists.
  bool finish();

  int32_t getModuleId() const { return moduleId; }
  // Documents run since the request began or last paused or finished.
  int32_t getDocuments() const { return documents; }

  // Gathered entries after which the changes are written before going on.
  static constexpr int32_t kGatherLimit = 1 << 18;

  // The paused request of the module, made durable and its marker deleted,
  // when there is one (before another operation on the module). False when
  // its files could not be synced: its marker then stays.
  static bool settlePaused(int32_t moduleId);

 private:
  bool open(vsModule* module);
  bool resume(vsModule* module);
  // The gathered key-list and sorted-list changes written (their syncs
  // deferred). False with the reason on the session.
  bool writeGathered();
  bool settle();

  struct Group;
  struct GroupDocument;
  bool beginGroup(vsModule* module);
  // Undoes the group's transaction and puts its cards and counters back; the
  // documents are handed to the caller.
  std::vector<GroupDocument> undoGroup();
  // Stores the documents before the failed one again; with settle, the
  // failed one is then settled (an exception leaves that to the caller).
  void groupFailed(GroupDocument failed, bool settle);

  vsStorageSession& session;
  const int32_t moduleId;
  const vString operationName;
  std::unique_ptr<vsTransactionMarker> marker;
  std::unique_ptr<vDeferredSyncs> syncs;
  std::unique_ptr<Group> group;
  bool opened = false;
  bool paused = false;
  int32_t documents = 0;
};

// Brings the documents linked from the stored card up to date: the values the
// card passes on through its field anchors are written into each linked
// document's source file and stored (each in a document transaction of its
// own). Warnings go to the sink as "%s %s" (the card's file name, the
// warning). The number of warnings reported.
int32_t updateLinkedDocuments(vsStorageSession& session, vsCard& card, const vDateTime& date,
                              int32_t moduleId, vProgressSink* sink);

// ---- a document transaction cut off ----

// The marker file a running document transaction keeps in the module folder.
//
// Text, code page 1251, CR LF line ends:
//   line 1          the operation: "putDocument <number>" or
//                   "eraseDocument <number>"
//   further lines   the names of the key lists ("mailkey.<ext>", the
//                   temporary "mailkey.tmp" excepted) that existed when the
//                   transaction began, one per line
//   last line       "ending", only in the second phase
// It is written through a temporary file and a rename before the operation
// changes anything, and written again with the line "ending" once the
// operation has succeeded, just before its engine transaction is committed;
// it is deleted once the transaction has been committed, or aborted and the
// key lists restored.
inline constexpr const char vsDocTransactionMarker[] = "doctrans.lst";
// The last line of a marker in its second phase.
inline constexpr const char vsDocTransactionEnding[] = "ending";
// The journal of the archive changes a document transaction is about to
// commit (vsMakeArchiveWritesDurable), in the module folder.
inline constexpr const char vsArchiveJournal[] = "arxivjnl.lst";

// Run when a module's files are opened, after its masks have been read and
// before its key lists are used, and before each document transaction; the
// module's record database 0 must be the engine's current database. When the
// marker is there, the operation it names was cut off:
// - In its first phase the engine transaction cannot have committed, so
//   every key list that has a backup ("oldkey.<ext>") gets it back and every
//   key list the marker does not name (made by the cut-off operation) is
//   deleted.
// - In the second phase the commit may or may not have taken effect; the
//   engine has settled it by now (applied or discarded its log when the
//   database was opened, or when the transaction ended). So the key list of
//   every field that sets "Fast", "Sortable" or "Sort" is rebuilt from the
//   records, and the sorted list "mailkey.rs1" from those key lists over the
//   module's mask of kind 2 (when a field has a "Sort" level), so that the
//   lists match whatever the database holds; and the counters of automatic
//   numbers are raised above the numbers stored (vsRaiseAutoNumberCounters).
// Then "mailkey.tmp", the backups and the marker go. 1 when there was nothing
// to do or all of that succeeded; 0 with the reason on the sink (the marker
// then stays for another attempt).
int32_t vsRecoverKeyLists(vsModule* module, vStatus* sink);

// Raises the counter file of every automatic number of the module's main
// template above the highest number its stored values hold (vsField::
// raiseCounter). A request leaves the counters' waits for the disk to its
// end, after the commits of the records that carry their numbers: a power
// failure in between can leave a counter behind numbers already given, and
// the recovery of the request's marker runs this before the module is used.
// The module's record database 0 must be the engine's current database.
// 1 on success; 0 with the reason on the sink.
int32_t vsRaiseAutoNumberCounters(vsModule* module, vStatus* sink);

// Test hook: called once the commit of a document transaction has become
// final and before its marker is deleted; for a group committed together,
// once for each of its documents. Null: none; module storage never installs
// one.
using vsDocCommittedHook = void (*)();
void vsSetDocCommittedHook(vsDocCommittedHook hook);

// Test hook of a module clear: called before each of its steps, in this
// order; true makes the step fail as a refused write would, and the clear
// stops there. Null: none; module storage never installs one.
enum vsClearStep : int32_t {
  vsClearRecords = 1,     // every file of record database 0
  vsClearKeyLists = 2,    // the key lists, the sorted list, the temporary file
  vsClearWordIndexes = 3, // each word index
  vsClearArchives = 4,    // the text, card and attachment archives
  vsClearLinks = 5,       // every file of the links database
};
using vsClearFaultHook = bool (*)(int32_t step);
void vsSetClearFaultHook(vsClearFaultHook hook);

// Test hook of the load request: with a count set, a load of many cards ends
// each batch after that many documents instead of by time and waiting sessions,
// so that a run's moments can be counted the same way again. 0: by time.
void vsSetLoadBatchDocuments(int32_t documents);
// Test hook of the load request: at most this many documents in one engine
// transaction (1: each document in its own, as a single store runs it); 0
// puts back the load's own size.
void vsSetLoadGroupDocuments(int32_t documents);

// The attachment number a link of a document's attachment list names: the
// link's second '/'-separated part ("/123/report.doc" -> 123); 0 when it has
// none or that part is no number. The list itself is pairs "link|name|".
uint32_t vsAttachmentNumber(const vString& link);

// The module's gallery file: its images folder, a separator, and the module
// description's file name with the extension "glr".
vString vsGalleryFile(vsModule* module);

// The edit lock of a source file, given up (as administrator) while the
// service reads or rewrites the file and taken again for the same session
// when resumed or destroyed. Nothing happens when the file is not locked.
class vsEditLockPause {
 public:
  explicit vsEditLockPause(const vString& path);
  ~vsEditLockPause() { resume(); }
  vsEditLockPause(const vsEditLockPause&) = delete;
  vsEditLockPause& operator=(const vsEditLockPause&) = delete;

  void resume();

 private:
  vsModuleBase* base = nullptr;
  vString path;
  uint32_t sessionKey = 0;
  vsLockHolder holder;
  bool held = false;
};

// Each value of the list replaces the card's value of its field, or is added
// as a copy when the card has none; every such value gets the date.
void vsApplyValues(vsCard& card, vsFieldValueList& values, const vDateTime& date);
