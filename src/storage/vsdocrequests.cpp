// The document requests of the service session: load a document given as a
// card, modify a document from its source file, delete a document, clear the
// module; the document transaction they all run their change in; the update
// of linked documents; and the recovery of key lists left behind by a
// document transaction that was cut off.
//
// Each request gives up the session's read hold on the base lock, takes the
// base lock under its own operation name for the change, reports through the
// caller's progress sink and takes the read hold again before it returns.
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/vcodepage.h"
#include "foundation/vdatetime.h"
#include "foundation/vdirenum.h"
#include "foundation/vfileio.h"
#include "foundation/vfilestream.h"
#include "foundation/vhandle.h"
#include "foundation/vlogger.h"
#include "foundation/vlongset.h"
#include "foundation/vprm.h"
#include "foundation/vprogress.h"
#include "foundation/vstream.h"
#include "foundation/vsystem.h"
#include "recorddb/dbfile.h"
#include "recorddb/dbkey.h"
#include "recorddb/dbschemas.h"
#include "recorddb/dbtrans.h"
#include "searchcore/vswordindex.h"
#include "storage/vsstoragesession.h"
#include "storage/vscard.h"
#include "storage/vsdocarchive.h"
#include "storage/vsdoclock.h"
#include "storage/vsdocstore.h"
#include "storage/vsfieldvalue.h"
#include "storage/vskeylist.h"
#include "storage/vslinechain.h"
#include "storage/vslockregistry.h"
#include "storage/vsmask.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"
#include "storage/vsrequestsink.h"
#include "storage/vsscheme.h"
#include "storage/vssort.h"

namespace {

// Sink text flags: the log list and the log file; with a separator line.
constexpr int32_t kListAndLog = vsSinkList;
constexpr int32_t kListLogSeparator = vsSinkSeparator;

vDateTime dateOf(const vPrmList* input) {
  vDateTime date;
  date.setSeconds(uint32_t(input ? input->getInt(0) : 0));
  return date;
}

// Reports every warning of the card to the sink, each as the prefix (a
// document number or a file name), a blank and the warning's text; the number
// of warnings.
int32_t reportWarnings(vsCard& card, const char* prefix, vProgressSink* sink, vStatus* status) {
  vArray& warnings = card.getWarnings();
  for (int32_t i = 0; i < warnings.getCount(); ++i) {
    vString text;
    warnings.getItem(i)->getErrorText(text);
    vString line;
    line.format("%s %s", prefix, text.c_str());
    vsSinkText(sink, status, line.c_str(), kListAndLog);
  }
  return warnings.getCount();
}

vString numberText(uint32_t docNo) {
  vString text;
  text.format("%d", int(docNo));
  return text;
}

// A request whose base lock was refused did nothing: the session says so.
void lockRefused(vsStorageSession& session, vsModule* module) {
  if (session.isError()) return;
  vString text(" ");
  text.append(module->getTitle());
  session.setError(erServe, text.c_str());
}

vsDocCommittedHook committedHook = nullptr;

// A deferred archive journal grown large is checkpointed after a commit; a
// failure only leaves it to the next checkpoint (the journal still covers
// the committed changes).
void checkpointWhenDue() {
  vStatus sink;
  if (!vsCheckpointArchiveWrites(&sink, true)) vLogStatus(sink, 0);
}

} // namespace

// The marker of a running document transaction (see vsDocTransactionMarker).
class vsTransactionMarker {
 public:
  explicit vsTransactionMarker(const vString& moduleFolder)
      : folder(vFolderWithSeparator(moduleFolder.c_str())), path(folder + vsDocTransactionMarker) {}

  // Drops the backups of an earlier operation, which no longer belong to
  // anything, so that every backup found after a crash is one this operation
  // took; then writes the marker. False with the reason on the sink.
  bool begin(const char* operation, uint32_t docNo, vStatus& sink) {
    vRemoveFiles(vsKeyListBackupMask(folder.c_str()).c_str());
    describe(operation, docNo);
    if (!write(sink)) return false;
    written = true;
    return true;
  }
  // The marker written at once in its second phase, before the first commit
  // of a request whose key-list changes are applied after its commits: from
  // then on only a rebuild from the records can tell what the lists must be.
  bool beginEnding(const char* operation, uint32_t docNo, vStatus& sink) {
    describe(operation, docNo);
    text.append(vsDocTransactionEnding);
    text.append("\r\n");
    if (!write(sink)) return false;
    written = true;
    return true;
  }
  bool isWritten() const { return written; }
  // The second phase, written once the operation has succeeded and before
  // the commit is asked for: from here on the commit may become final at any
  // moment, and the backups no longer tell what the key lists must be. False
  // with the reason on the sink; the marker then stays in its first phase.
  bool ending(vStatus& sink) {
    text.append(vsDocTransactionEnding);
    text.append("\r\n");
    return write(sink);
  }
  void end() {
    if (written && vRemoveFile(path.c_str())) written = false;
  }
  // The marker is no longer this operation's (deleted, or left for a
  // recovery): the next commit writes it again.
  void forget() { written = false; }
  // True while the written marker is still in the module folder.
  bool isInPlace() const { return written && vFileExists(path.c_str()); }

 private:
  // The operation line and the key lists there are now.
  void describe(const char* operation, uint32_t docNo) {
    text.format("%s %u\r\n", operation, unsigned(docNo));
    vDirEnum lists(vsKeyListMask(folder.c_str()).c_str(), vDirEnum::kindFiles);
    while (lists.next()) {
      if (vsIsKeyListTemp(lists.getName().c_str())) continue;
      text.append(lists.getName());
      text.append("\r\n");
    }
  }

  // The whole marker through a temporary file, committed to the disk and
  // renamed over the marker: a crash leaves either phase whole.
  bool write(vStatus& sink) {
    vTempFileStream out(folder.c_str());
    // Never deferred: the marker is what makes every deferred write safe.
    if (!out.writeBlock(text.c_str(), uint32_t(text.getLength())) ||
        !out.commit(path.c_str(), false)) {
      if (!sink.isError()) sink.setError(erFileWrite, path.c_str());
      return false;
    }
    return true;
  }

  vString folder;
  vString path;
  vString text;
  bool written = false;
};

// ------------------------------------------------------------------ transactions

bool vsEndTransaction(bool commit) {
  if (!dbInTransaction()) return false;
  if (commit && d_transend() == S_OKAY) return true;
  // A commit whose log has been entered is final: the abort completes it.
  const bool final = commit && dbCommitIsFinal();
  d_transabort();
  return final;
}

namespace {

// Every change of key lists and of the sorted list made inside it is
// gathered (vskeylist.h); the gathering is closed whatever way it is left.
class GatheringScope {
 public:
  GatheringScope() { vsGatherKeyLists(true); }
  ~GatheringScope() { vsGatherKeyLists(false); }
  GatheringScope(const GatheringScope&) = delete;
  GatheringScope& operator=(const GatheringScope&) = delete;
};

// The request of several documents that is running, if any (under the base
// lock there is at most one), and those that gave the base lock up between
// batches.
vsDocumentRequest* runningRequest = nullptr;
std::vector<vsDocumentRequest*> pausedRequests;

void unregisterPaused(vsDocumentRequest* request) {
  std::erase(pausedRequests, request);
}

// The gathered changes of one document applied before its commit: the key
// lists (each backed up first) and the sorted list. False with the reason on
// the session.
bool applyBeforeCommit(vsStorageSession& session, int32_t moduleId) {
  const vString failed = vsApplyGatheredKeyLists(true);
  if (!failed.isEmpty()) {
    if (!session.isError()) session.setError(erFileWrite, failed.c_str());
    return false;
  }
  return session.sortGatheredDocuments(moduleId, true) != 0;
}

} // namespace

int32_t vsDocumentTransaction(vsStorageSession& session, int32_t moduleId, vsCard& card, bool warn,
                              const char* operationName, const std::function<int32_t()>& operation,
                              const std::function<void()>& afterCommit) {
  if (runningRequest != nullptr) {
    if (runningRequest->getModuleId() == moduleId)
      return runningRequest->run(card, warn, operation, afterCommit);
    // The gathering is one per process: the request's changes are written
    // before another module's operation gathers its own.
    runningRequest->finish();
  }
  vsModule* module = vsModuleBase::moduleById(moduleId);
  int32_t result = -1;
  // The engine works on its current database: an earlier operation of the
  // thread may have left another module's current.
  if (module != nullptr && session.selectModuleDatabase(moduleId, dbLaw) &&
      d_transbegin("Start") == S_OKAY) {
    vsTransactionMarker marker(module->getFolder());
    // A marker still there is an earlier operation whose key lists could not
    // be recovered: that recovery is finished first.
    if (!vsRecoverKeyLists(module, &session) ||
        (removeTempFiles(), vsForgetArchiveWrites(),
         !marker.begin(operationName, card.getDocNo(), session))) {
      d_transabort();
    } else {
      bool done = false;
      try {
        // The operation's key-list changes are gathered and written once,
        // one pass per list, before the commit.
        GatheringScope gather;
        done = operation() != 0;
        if (done) {
          vsKeepDocumentKeyLists();
          done = applyBeforeCommit(session, moduleId);
        }
      } catch (...) {
        // The transaction, the archives and the key lists are put back
        // before the caller hears of it.
        vsTakeBackArchiveWrites(nullptr);
        if (restoreKeyFiles()) marker.end();
        vsRemoveArchiveJournal(module);
        vsEndTransaction(false);
        throw;
      }
      // A marker that cannot say the commit is under way would have a later
      // open roll the key lists back under a committed database: without it
      // the transaction is undone.
      if (done && !marker.ending(session)) done = false;
      // The cards and texts reach the disk before the records that need them.
      if (done && !vsMakeArchiveWritesDurable(module, &session)) done = false;
      if (done && vsEndTransaction(true)) {
        vsForgetArchiveWrites();
        if (committedHook) committedHook();
        marker.end();
        vsRemoveArchiveJournal(module);
        if (afterCommit) afterCommit();
        session.reopenModule(moduleId);
        result = 1;
      } else {
        // A marker whose key lists could not all be restored stays, so that
        // the next operation or open of the module finishes the restore.
        vsTakeBackArchiveWrites(&session);
        if (restoreKeyFiles()) marker.end();
        vsRemoveArchiveJournal(module);
        vsEndTransaction(false);
        result = 0;
      }
    }
  }
  if (warn && session.isError()) card.addWarning(vStatus(session));
  return result;
}

// ------------------------------------------------------------------ requests of many documents

vsDocumentRequest::vsDocumentRequest(vsStorageSession& session, int32_t moduleId,
                                     const char* operationName)
    : session(session), moduleId(moduleId), operationName(operationName) {}

vsDocumentRequest::~vsDocumentRequest() {
  if (!paused) {
    finish();
    return;
  }
  // Given up without the base lock (it could not be taken again): the files
  // are made durable, and the marker stays for the next operation or open of
  // the module, which rebuilds the lists.
  unregisterPaused(this);
  if (syncs) syncs->sync();
  vsCloseArchiveJournal(vsModuleBase::moduleById(moduleId));
}

int32_t vsDocumentRequest::run(vsCard& card, bool warn, const std::function<int32_t()>& operation,
                               const std::function<void()>& afterCommit) {
  commitGroup();
  vsModule* module = vsModuleBase::moduleById(moduleId);
  int32_t result = -1;
  if (module != nullptr && session.selectModuleDatabase(moduleId, dbLaw) && open(module) &&
      d_transbegin("Start") == S_OKAY) {
    bool done = false;
    vsForgetArchiveWrites();
    try {
      done = operation() != 0;
    } catch (...) {
      vsTakeBackArchiveWrites(nullptr);
      vsDropDocumentKeyLists();
      vsEndTransaction(false);
      throw;
    }
    // Before the first commit the marker tells a later open to rebuild the
    // key lists: from then on the records run ahead of them.
    if (done && !marker->isWritten() &&
        !marker->beginEnding(operationName.c_str(), card.getDocNo(), session))
      done = false;
    // The archives are synced at the journal's checkpoints, not here.
    if (done && !vsMakeArchiveWritesDurable(module, &session, true)) done = false;
    if (done && vsEndTransaction(true)) {
      vsForgetArchiveWrites();
      checkpointWhenDue();
      vsKeepDocumentKeyLists();
      if (committedHook) committedHook();
      if (afterCommit) afterCommit();
      result = 1;
    } else {
      // Only this document's changes go; those of the documents before it
      // are committed and stay gathered.
      vsTakeBackArchiveWrites(&session);
      vsDropDocumentKeyLists();
      vsEndTransaction(false);
      result = 0;
    }
    ++documents;
  }
  if (warn && session.isError()) card.addWarning(vStatus(session));
  if (result >= 0 && vsGatheredKeyListChanges() >= kGatherLimit) finish();
  return result;
}

// ------------------------------------------------------------------ groups

namespace {

// A counter file's bytes; none when there is no such file.
using CounterBytes = std::optional<std::string>;
using Counters = std::map<std::string, CounterBytes>;

CounterBytes readCounterFile(const std::string& path) {
  vFileStream in(-1, 256);
  if (!in.openRead(path.c_str())) return std::nullopt;
  std::string bytes(size_t(in.getSize()), '\0');
  if (!bytes.empty() && !in.readExact(bytes.data(), uint32_t(bytes.size()))) return std::nullopt;
  return bytes;
}

// The counter file as it was: rewritten whole, or deleted when there was
// none. Failures are logged; a counter left ahead only skips numbers.
void putBackCounterFile(const std::string& path, const CounterBytes& bytes) {
  if (readCounterFile(path) == bytes) return;
  bool ok = true;
  if (!bytes) {
    ok = !vFileExists(path.c_str()) || vRemoveFile(path.c_str());
  } else {
    const vString folder = vString(path.c_str()).getDirectory();
    vTempFileStream out(folder.c_str(), 256);
    ok = out.isOpen() && out.writeBlock(bytes->data(), uint32_t(bytes->size())) &&
         out.commitAndClose(path.c_str());
  }
  if (!ok) logPutFailure("counter take-back FAILED", vStatus(erFileWrite, path.c_str()), 0);
}

// True when storing the card passes values on to other documents
// (updateLinkedDocuments has work to do).
bool passesValuesOn(vsCard& card) {
  vsDocValuesList linked;
  card.collectLinkedValues(&linked);
  for (int32_t i = 0; i < linked.getCount(); ++i)
    if (linked.item(i)->getDocNo() != card.getDocNo()) return true;
  return false;
}

} // namespace

// A document waiting in a group: what runs it, whom to tell its outcome, and
// the card and session as they were before it first ran.
struct vsDocumentRequest::GroupDocument {
  vsCard* card = nullptr;
  bool warn = false;
  std::function<int32_t()> operation;
  Settled settled;
  uint32_t docNo = 0;
  int32_t warnings = 0;
  vStatus cardStatus;
  int32_t bodyAt = 0;
  vStatus sessionBefore;
  // The session once the operation ran: what run would have left.
  vStatus outcome;
};

struct vsDocumentRequest::Group {
  bool open = false; // its engine transaction is begun
  std::vector<GroupDocument> documents;
  // Each counter file of automatic numbers a document of the group may take
  // from, as it was before the first of them ran.
  Counters counters;

  // Keeps the counter files of the card's automatic fields not kept yet: no
  // document before it in the group has the field, so none has moved them.
  void keepCounters(vsCard& card) {
    vsFieldValueList& values = card.getValues();
    for (int32_t i = 0; i < values.getCount(); ++i) {
      vsField* field = values.item(i)->getField();
      if (field == nullptr || !field->isAutoNumber()) continue;
      const std::string path = field->getCounterFile().c_str();
      if (counters.count(path) == 0) counters.emplace(path, readCounterFile(path));
    }
  }
  Counters readCounters() const {
    Counters now;
    for (const auto& [path, bytes] : counters) now.emplace(path, readCounterFile(path));
    return now;
  }
};

int32_t vsDocumentRequest::getGroupDocuments() const {
  return group ? int32_t(group->documents.size()) : 0;
}

bool vsDocumentRequest::beginGroup(vsModule* module) {
  if (!group) group = std::make_unique<Group>();
  if (group->open) return true;
  if (!session.selectModuleDatabase(moduleId, dbLaw) || !open(module) ||
      d_transbegin("Start") != S_OKAY)
    return false;
  // The document sets the documents join are kept in memory and written once,
  // before the commit; an abort forgets them with the transaction.
  vsSetCache::begin();
  vsForgetArchiveWrites();
  group->open = true;
  return true;
}

bool vsDocumentRequest::add(vsCard& card, bool warn, const std::function<int32_t()>& operation,
                            Settled settled) {
  GroupDocument doc;
  doc.card = &card;
  doc.warn = warn;
  doc.operation = operation;
  doc.settled = std::move(settled);
  doc.sessionBefore = session;
  vsModule* module = vsModuleBase::moduleById(moduleId);
  if (module == nullptr || !beginGroup(module)) {
    if (warn && session.isError()) card.addWarning(vStatus(session));
    doc.settled(-1);
    return false;
  }
  group->keepCounters(card);
  doc.docNo = card.getDocNo();
  doc.warnings = card.getWarnings().getCount();
  doc.cardStatus = card;
  doc.bodyAt = card.getBody() ? card.getBody()->getPosition() : 0;
  ++documents;
  bool done = false;
  try {
    done = operation() != 0;
  } catch (...) {
    // The documents before it are stored; the caller hears of the exception
    // as the one-document run tells it, without an outcome of this one.
    groupFailed(std::move(doc), false);
    throw;
  }
  if (!done) {
    groupFailed(std::move(doc), true);
    return false;
  }
  doc.outcome = session;
  group->documents.push_back(std::move(doc));
  return true;
}

std::vector<vsDocumentRequest::GroupDocument> vsDocumentRequest::undoGroup() {
  std::vector<GroupDocument> undone = std::move(group->documents);
  group->documents.clear();
  // In the order the one-document run undoes its own.
  vsTakeBackArchiveWrites(&session);
  vsDropDocumentKeyLists();
  vsEndTransaction(false);
  group->open = false;
  for (const auto& [path, bytes] : group->counters) putBackCounterFile(path, bytes);
  group->counters.clear();
  for (GroupDocument& doc : undone) {
    vsCard& card = *doc.card;
    card.setDocNo(doc.docNo);
    vArray& warnings = card.getWarnings();
    while (warnings.getCount() > doc.warnings) warnings.removeAndDeleteAt(warnings.getCount() - 1);
    static_cast<vStatus&>(card) = doc.cardStatus;
    if (card.getBody() != nullptr) card.getBody()->seek(doc.bodyAt);
  }
  documents -= int32_t(undone.size());
  return undone;
}

void vsDocumentRequest::groupFailed(GroupDocument failed, bool settle) {
  // The counters as the failed document left them: the one-document runs
  // would have them so once it failed.
  const Counters taken = group->readCounters();
  std::vector<GroupDocument> before = undoGroup();
  failed.outcome = session;
  // The documents before it again, in a transaction of their own; they
  // cannot tell the failed one's changes from none.
  for (GroupDocument& doc : before) {
    static_cast<vStatus&>(session) = doc.sessionBefore;
    add(*doc.card, doc.warn, doc.operation, std::move(doc.settled));
  }
  commitGroup();
  for (const auto& [path, bytes] : taken) putBackCounterFile(path, bytes);
  static_cast<vStatus&>(session) = failed.outcome;
  if (!settle) return;
  if (failed.warn && session.isError()) failed.card->addWarning(vStatus(session));
  failed.settled(0);
}

void vsDocumentRequest::commitGroup() {
  if (!group || !group->open) return;
  bool done = !group->documents.empty();
  // Before the first commit the marker tells a later open to rebuild the key
  // lists: from then on the records run ahead of them.
  if (done && !marker->isWritten() &&
      !marker->beginEnding(operationName.c_str(), group->documents.front().card->getDocNo(),
                           session))
    done = false;
  if (done && !vsMakeArchiveWritesDurable(vsModuleBase::moduleById(moduleId), &session, true))
    done = false;
  if (done && vsEndTransaction(true)) {
    std::vector<GroupDocument> committed = std::move(group->documents);
    group->documents.clear();
    group->open = false;
    group->counters.clear();
    vsForgetArchiveWrites();
    checkpointWhenDue();
    vsKeepDocumentKeyLists();
    for (GroupDocument& doc : committed) {
      // Each document's commit is final: the hook hears of each.
      if (committedHook) committedHook();
      static_cast<vStatus&>(session) = doc.outcome;
      if (doc.warn && session.isError()) doc.card->addWarning(vStatus(session));
      doc.settled(1);
    }
    if (vsGatheredKeyListChanges() >= kGatherLimit) finish();
    return;
  }
  if (group->documents.empty()) {
    // Nothing ran in it (each document failed and was settled).
    vsEndTransaction(false);
    group->open = false;
    group->counters.clear();
    return;
  }
  // The commit failed: each document has a run of its own and its outcome.
  std::vector<GroupDocument> undone = undoGroup();
  for (GroupDocument& doc : undone) {
    static_cast<vStatus&>(session) = doc.sessionBefore;
    doc.settled(run(*doc.card, doc.warn, doc.operation));
  }
}

bool vsDocumentRequest::open(vsModule* module) {
  if (paused) return resume(module);
  if (marker) return true;
  if (opened) return false; // its recovery failed before
  opened = true;
  // Key lists an earlier operation left cut off are put right first; the
  // backups of earlier operations no longer belong to anything.
  if (!vsRecoverKeyLists(module, &session)) return false;
  removeTempFiles();
  vRemoveFiles(vsKeyListBackupMask(module->getFolder().c_str()).c_str());
  marker = std::make_unique<vsTransactionMarker>(module->getFolder());
  syncs = std::make_unique<vDeferredSyncs>();
  syncs->attach();
  vsGatherKeyLists(true);
  runningRequest = this;
  return true;
}

bool vsDocumentRequest::resume(vsModule* module) {
  unregisterPaused(this);
  paused = false;
  // Settled meanwhile, or the marker gone another way: what is there now
  // (another operation's cut-off marker) is put right before going on.
  if (marker->isWritten() && !marker->isInPlace()) marker->forget();
  if (!marker->isWritten() && !vsRecoverKeyLists(module, &session)) {
    syncs->sync();
    marker.reset();
    syncs.reset();
    return false;
  }
  syncs->attach();
  vsGatherKeyLists(true);
  runningRequest = this;
  return true;
}

bool vsDocumentRequest::writeGathered() {
  const vString failed = vsApplyGatheredKeyLists(false);
  if (!failed.isEmpty()) {
    if (!session.isError()) session.setError(erFileWrite, failed.c_str());
    return false;
  }
  return session.sortGatheredDocuments(moduleId, false) != 0;
}

bool vsDocumentRequest::pause() {
  commitGroup();
  if (!marker || paused) return true;
  // The archives reach the disk before other sessions read them.
  bool ok = vsCheckpointArchiveWrites(&session);
  if (marker->isWritten()) {
    // The lists follow the records before other sessions read them; the
    // module is reopened while the request still runs, so that the reopen
    // leaves the marker alone.
    ok = writeGathered() && ok;
    const vStatus outcome(session);
    if (ok) session.reopenModule(moduleId);
    if (outcome.isError() && !session.isError()) static_cast<vStatus&>(session) = outcome;
  }
  vsGatherKeyLists(false);
  syncs->detach();
  runningRequest = nullptr;
  paused = true;
  pausedRequests.push_back(this);
  documents = 0;
  if (!ok) {
    // Lists that could not be written are rebuilt from the records at once
    // (the reopen finds the marker): the sessions served next read them whole.
    marker->forget();
    const vStatus outcome(session);
    session.reopenModule(moduleId);
    if (outcome.isError() && !session.isError()) static_cast<vStatus&>(session) = outcome;
  }
  return ok;
}

bool vsDocumentRequest::settle() {
  vStatus sink;
  const bool synced = vsCheckpointArchiveWrites(&sink) && syncs->sync();
  if (marker->isWritten()) {
    if (synced)
      marker->end();
    else
      marker->forget(); // left for the recovery that follows
  }
  return synced;
}

bool vsDocumentRequest::settlePaused(int32_t moduleId) {
  bool ok = true;
  for (vsDocumentRequest* request : pausedRequests)
    if (request->moduleId == moduleId) ok = request->settle() && ok;
  return ok;
}

bool vsDocumentRequest::finish() {
  commitGroup();
  if (!marker) {
    opened = false;
    return true;
  }
  const bool running = runningRequest == this;
  if (paused) unregisterPaused(this);
  paused = false;
  // The archives' changes reach the disk and the journal is emptied.
  bool ok = vsCheckpointArchiveWrites(&session);
  const bool written = marker->isWritten();
  if (written) {
    // A paused request's lists were written when it paused.
    ok = (!running || writeGathered()) && ok;
    if (!syncs->sync()) {
      vsModule* module = vsModuleBase::moduleById(moduleId);
      if (!session.isError())
        session.setError(erFileWrite, module ? module->getFolder().c_str() : "");
      ok = false;
    }
    // A failure keeps the marker, so that reopening the module (or the next
    // document operation or open) rebuilds the lists from the records.
    if (ok) marker->end();
  } else {
    syncs->sync();
  }
  if (running) vsGatherKeyLists(false);
  syncs->detach();
  runningRequest = running ? nullptr : runningRequest;
  if (written) {
    const vStatus outcome(session);
    session.reopenModule(moduleId);
    if (outcome.isError() && !session.isError()) static_cast<vStatus&>(session) = outcome;
  }
  vsRemoveArchiveJournal(vsModuleBase::moduleById(moduleId));
  marker.reset();
  syncs.reset();
  opened = false;
  documents = 0;
  return ok;
}

// ------------------------------------------------------------------ recovery

void vsSetDocCommittedHook(vsDocCommittedHook hook) {
  committedHook = hook;
}

namespace {

// The key lists of every field that sets "Fast", "Sortable" or "Sort", and
// then the sorted list, built anew from the records of the engine's current
// database, as the module sort builds them. The sorted list goes through a
// temporary file renamed over it. An empty text on success, else the file
// that could not be written.
vString rebuildKeyLists(vsModule* module, const vString& folder) {
  vsTemplate* main = module->getMainTemplate();
  for (int32_t f = 0; main != nullptr && f < main->getCount(); ++f) {
    vsField* field = main->item(f);
    if (!vsHasKeyList(field)) continue;
    const int result = writeKeyFile(field, module);
    if (!result) return vsKeyListPath(folder.c_str(), field->getId());
  }

  const vString listPath = vsSortedListPath(folder.c_str());
  vsSortSpec spec;
  if (vsFillSortSpec(module, spec) == 0) return vString();
  vsSortedSet* mask = module->findSortOrder(1, vsMaskAllDocuments);
  vLongSet none;
  vLongSet& documents = mask ? static_cast<vLongSet&>(*mask) : none;
  vTempFileStream out(folder.c_str());
  if (!out.writeInt(0)) return listPath;
  // The order the module sort gives: the list left by the cut-off operation
  // has no say in it.
  vsSortModuleAfresh(module, documents, spec, &out);
  if (out.isError() || !out.commit(listPath.c_str(), false)) return listPath;
  return vString();
}

} // namespace

int32_t vsRecoverKeyLists(vsModule* module, vStatus* sink) {
  if (module == nullptr) return 1;
  // A request of the module under way owns the marker (its own reopen leaves
  // it); a paused one is made durable and its marker goes, unless its files
  // could not be synced, in which case its marker is recovered like any.
  if (runningRequest != nullptr && runningRequest->getModuleId() == module->getId()) return 1;
  vsDocumentRequest::settlePaused(module->getId());
  // Cards and texts of a transaction cut off around its commit agree with
  // the records first: a rebuild of the lists reads the records only.
  if (!vsRecoverArchiveWrites(module, sink)) return 0;
  const vString folder = vFolderWithSeparator(module->getFolder().c_str());
  const vString markerPath = folder + vsDocTransactionMarker;
  vFileStream marker(-1, 0x10000);
  if (!marker.openRead(markerPath.c_str())) return 1;

  // The operation, the key lists that existed when it began, and its phase.
  vString line;
  vString operation;
  vSortedStringArrayNoCase before(16, 16);
  bool first = true;
  bool ending = false;
  while (true) {
    const bool ok = marker.readLine(line);
    if (!ok && line.isEmpty()) break;
    line.trim();
    if (first) {
      operation = line;
      first = false;
    } else if (line.compareNoCase(vsDocTransactionEnding) == 0) {
      ending = true;
    } else if (!line.isEmpty()) {
      before.add(new vString(line));
    }
  }
  marker.close();
  vString note;
  note.format(ending ? "Key lists of %s rebuilt after a cut-off commit"
                     : "Key lists of %s restored after a cut-off operation",
              operation.c_str());
  vLog(note.c_str(), 0);

  auto fail = [&](const vString& path) {
    if (sink && !sink->isError()) sink->setError(erFileWrite, path.c_str());
    return 0;
  };
  const vString failed =
      ending ? rebuildKeyLists(module, folder) : vsRestoreKeyListBackups(folder.c_str(), before);
  if (!failed.isEmpty()) return fail(failed);
  // The counters' writes may have been lost with the lists' (a power
  // failure before the request's end): they are raised above the numbers
  // the records hold.
  if (ending && !vsRaiseAutoNumberCounters(module, sink)) return 0;
  const vString temp = vsKeyListTempPath(folder.c_str());
  if (vFileExists(temp.c_str()) && !vRemoveFile(temp.c_str())) return fail(temp);
  vRemoveFiles(vsKeyListBackupMask(folder.c_str()).c_str());
  if (!vRemoveFile(markerPath.c_str())) return fail(markerPath);
  return 1;
}

// ------------------------------------------------------------------ linked documents

int32_t updateLinkedDocuments(vsStorageSession& session, vsCard& card, const vDateTime& date,
                              int32_t moduleId, vProgressSink* sink) {
  vsModule* module = vsModuleBase::moduleById(moduleId);
  if (module == nullptr) return 0;
  vsDocValuesList linked;
  card.collectLinkedValues(&linked);
  int32_t count = 0;
  for (int32_t i = 0; i < linked.getCount(); ++i) {
    vsDocValues* entry = linked.item(i);
    if (entry->getDocNo() == card.getDocNo()) continue;
    vsCard other(entry->getDocNo());
    vString path = other.getSourcePath(module->getSourcePath().c_str());
    path.setUnixStyle();
    vsEditLockPause pause(path);

    bool read = false;
    {
      vFileStream file(-1, 0x10000);
      read = file.openRead(path.c_str()) && other.load(module->getScheme(), &file, true);
    }
    if (read) {
      vsApplyValues(other, *entry, date);
      other.refreshFieldAnchors(date, nullptr);
      // The source file is rewritten whole: a temporary file beside it,
      // renamed over it.
      vString folder = path.getDirectory();
      vTempFileStream rewrite(folder.c_str());
      if (other.putHtml(&rewrite) && rewrite.commit(path.c_str())) {
        vsDocumentTransaction(session, moduleId, other, false, "putDocument",
                              [&] { return session.putDocument(moduleId, other, date, date, 0); });
      } else {
        other.addWarning(vStatus(erDocumentLocked, path.c_str()));
      }
    }
    count += reportWarnings(other, path.c_str(), sink, &session);
  }
  return count;
}

// ------------------------------------------------------------------ requests

namespace {

// A load of many cards keeps the base lock while no other session waits for
// it. Once one waits, the batch ends after at least kLoadBatchShortest of
// work (the document under way is finished), writes its gathered key-list
// changes and gives the lock to the waiting sessions. Other sessions read the
// module only between batches, so a long batch never shows them lists behind
// the records; while nobody waits, nobody reads, and the lists are written
// once at the request's end (or when the gathered changes grow large).
constexpr auto kLoadBatchShortest = std::chrono::milliseconds(50);
// How long a load waits between batches for the waiting sessions to take
// the lock before it goes on (a steady stream of requests must not stop it).
constexpr auto kLoadHandOver = std::chrono::milliseconds(100);
int32_t loadBatchDocuments = 0; // test hook: documents per batch instead
// The documents of a batch go in groups of at most this many, each group in
// one engine transaction: the document sets the documents join are written
// and the pages logged once per group instead of once per document. A group
// never outlasts its batch, so a session waiting for the base lock waits no
// longer for a larger group; while nobody waits, each set a group touches (a
// few KB packed in a large module, written whole) is written once for more
// documents. A failed document stores those before it in its group again,
// once, whatever the group's size.
constexpr int32_t kLoadGroupDocuments = 1024;
int32_t loadGroupDocuments = kLoadGroupDocuments;

// Between two batches of a load: the sessions that wait for the base lock
// take it first.
void letWaitersIn() {
  const auto start = std::chrono::steady_clock::now();
  do std::this_thread::sleep_for(std::chrono::milliseconds(1));
  while (vsBaseLockWaiters() > 0 && std::chrono::steady_clock::now() - start < kLoadHandOver);
}

// True while the batch that began at start may take another document.
bool batchGoesOn(std::chrono::steady_clock::time_point start, int32_t documents) {
  if (loadBatchDocuments > 0) return documents < loadBatchDocuments;
  return std::chrono::steady_clock::now() - start < kLoadBatchShortest || vsBaseLockWaiters() == 0;
}

// The cards of a load request: items 2 up to the one before the last, each a
// handle of a card object. False when any item names no card.
bool loadCards(const vPrmList* input, vsStorageSession& session, std::vector<vsCard*>& cards) {
  const int32_t items = input ? input->getCount() : 0;
  if (items < 4) return false;
  for (int32_t i = 2; i < items - 1; ++i) {
    vsCard* card = nullptr;
    if (!vHandleRegistry::resolve(uint32_t(input->getInt(i)), card, &session) || card == nullptr)
      return false;
    cards.push_back(card);
  }
  return true;
}

} // namespace

void vsSetLoadBatchDocuments(int32_t documents) {
  loadBatchDocuments = documents;
}

void vsSetLoadGroupDocuments(int32_t documents) {
  loadGroupDocuments = documents > 0 ? documents : kLoadGroupDocuments;
}

int32_t vsStorageSession::loadDocument(int32_t moduleId, const vPrmList* input, vPrmList* output) {
  vsModule* module = vsModuleBase::moduleById(moduleId);
  if (module == nullptr) return 0;
  vProgressSink* sink = nullptr;
  std::vector<vsCard*> cards;
  if (!vsRequestSink(input, sink, this) || !loadCards(input, *this, cards)) {
    if (output) output->add(new vPrm(int32_t(0)));
    return 1;
  }
  const vDateTime date = dateOf(input);
  const int32_t flags = input->getInt(1);
  unlockBaseRead();

  int32_t count = 0;
  size_t next = 0;
  bool locked = false;
  try {
    // The cards go in batches, each under one hold of the base lock, all in
    // one document request; between batches other sessions are served.
    vsDocumentRequest request(*this, moduleId, "putDocument");
    while (next < cards.size()) {
      if (next > 0) letWaitersIn();
      locked = lockBaseFor(sink, "modify") != 0;
      if (!locked) {
        lockRefused(*this, module);
        for (; next < cards.size(); ++next) {
          cards[next]->addWarning(vStatus(*this));
          count += reportWarnings(*cards[next], cards[next]->getTempFile().c_str(), sink, this);
        }
        break;
      }
      module->touch();
      if (!selectModuleDatabase(moduleId, dbLaw)) {
        // The cards stay with the caller, who made them and passed their
        // handles.
        request.finish();
        unlockBase();
        lockBaseRead("loadDocument");
        return 0;
      }
      const auto batchStart = std::chrono::steady_clock::now();
      do {
        vsCard* card = cards[next++];
        if (next > 1) clearError();
        const uint32_t remembered = card->getDocNo();
        // Told once the card's store is committed or has failed: its
        // warnings are reported then, never before.
        auto settled = [this, card, remembered, sink, &date, moduleId, &count](int32_t stored) {
          if (stored <= 0) card->setDocNo(remembered);
          count += reportWarnings(*card, card->getTempFile().c_str(), sink, this);
          // The linked documents are stored under the same hold of the base
          // lock: the engine must never be entered without it.
          if (stored > 0) count += updateLinkedDocuments(*this, *card, date, moduleId, sink);
        };
        auto store = [this, card, moduleId, &date, flags] {
          return putDocument(moduleId, *card, date, date, flags);
        };
        if (loadGroupDocuments == 1) {
          settled(request.run(*card, true, store));
          continue;
        }
        // A card that passes values on is committed at once, so that its
        // linked documents are stored before the next card, as ever.
        if (request.add(*card, true, store, settled) &&
            (request.getGroupDocuments() >= loadGroupDocuments || passesValuesOn(*card)))
          request.commitGroup();
      } while (next < cards.size() && batchGoesOn(batchStart, request.getDocuments()));
      request.commitGroup();
      // The last batch ends the request; the others only write the lists.
      if (!(next < cards.size() ? request.pause() : request.finish())) {
        // The documents are stored; their key lists are rebuilt by the next
        // document operation or open of the module.
        vsCard& last = *cards[next - 1];
        vsCard report(last.getDocNo());
        report.addWarning(vStatus(*this));
        count += reportWarnings(report, last.getTempFile().c_str(), sink, this);
      }
      unlockBase();
      locked = false;
    }
  } catch (...) {
    vLog("Exception at vsStorageSession::loadDocument. Continue...", 5);
  }
  if (locked) unlockBase();
  if (output) output->add(new vPrm(count));
  lockBaseRead("loadDocument");
  return 1;
}

int32_t vsStorageSession::modifyDocument(int32_t moduleId, const vPrmList* input,
                                         vPrmList* output) {
  const uint32_t docNo = uint32_t(input ? input->getInt(1) : 0);
  logPutFailure("modifyDocument start", *this, docNo);
  vsModule* module = vsModuleBase::moduleById(moduleId);
  if (module == nullptr) {
    logPutFailure("modifyDocument module FAILED", *this, docNo);
    return 0;
  }
  vProgressSink* sink = nullptr;
  if (!vsRequestSink(input, sink, this)) {
    if (output) output->add(new vPrm(int32_t(0)));
    return 1;
  }
  const vDateTime date = dateOf(input);
  unlockBaseRead();

  logPutFailure("modifyDocument try lock...", *this, 0);
  const int32_t locked = lockBaseFor(sink, "modify");
  int32_t count = 0;
  try {
    auto card = std::make_unique<vsCard>(docNo);
    if (!locked) {
      logPutFailure("modifyDocument lock FAILED", *this, 0);
      lockRefused(*this, module);
      card->addWarning(vStatus(*this));
      count = reportWarnings(*card, numberText(docNo).c_str(), sink, this);
    } else {
      module->touch();
      logPutFailure("modifyDocument lock OK", *this, 0);
      vString path = card->getSourcePath(module->getSourcePath().c_str());
      path.setUnixStyle();
      vsEditLockPause pause(path);

      int32_t stored = 0;
      vFileStream file(-1, 0x10000);
      if (!file.openRead(path.c_str())) {
        card->addWarning(vStatus(file));
      } else if (!card->load(module->getScheme(), &file, true)) {
        logPutFailure("modifyDocument setSourceText FAILED", *this, 0);
      } else {
        logPutFailure("modifyDocument setSourceText OK", *this, 0);
        file.close();
        if (!selectModuleDatabase(moduleId, dbLaw)) {
          logPutFailure("modifyDocument setBase FAILED", *this, docNo);
          card.reset();
          pause.resume();
          unlockBase();
          lockBaseRead("modifyDocument");
          return 0;
        }
        logPutFailure("modifyDocument setBase OK", *this, 0);
        if (d_findkey(lawdb::DOCID, &docNo) != S_OKAY) {
          setError(erServe, vToCp1251("Документ не найден.").c_str());
          card->addWarning(vStatus(*this));
        } else {
          stored = vsDocumentTransaction(*this, moduleId, *card, true, "putDocument", [&] {
            return putDocument(moduleId, *card, date, date, 0);
          });
          if (stored < 0) logPutFailure("modifyDocument transaction FAILED", *this, 0);
          logPutFailure(
              stored > 0 ? "modifyDocument putDocument OK" : "modifyDocument putDocument FAILED",
              *this, 0);
        }
      }
      file.close();
      pause.resume();
      count = reportWarnings(*card, numberText(docNo).c_str(), sink, this);
      if (stored > 0) count += updateLinkedDocuments(*this, *card, date, moduleId, sink);
    }
  } catch (...) {
    vLog("Exception at vsStorageSession::modifyDocument. Continue...", 5);
  }
  if (locked) unlockBase();
  if (output) output->add(new vPrm(count));
  logPutFailure("modifyDocument try lockRead...", *this, 0);
  lockBaseRead("modifyDocument");
  logPutFailure("modifyDocument OK", *this, docNo);
  return 1;
}

int32_t vsStorageSession::deleteDocument(int32_t moduleId, const vPrmList* input,
                                         vPrmList* output) {
  vsModule* module = vsModuleBase::moduleById(moduleId);
  if (module == nullptr) return 0;
  vProgressSink* sink = nullptr;
  if (!vsRequestSink(input, sink, this)) {
    if (output) output->add(new vPrm(int32_t(0)));
    return 1;
  }
  const vDateTime date = dateOf(input);
  const uint32_t docNo = uint32_t(input ? input->getInt(1) : 0);
  unlockBaseRead();

  const int32_t locked = lockBaseFor(sink, "deldoc");
  int32_t count = 0;
  try {
    vsCard card(docNo);
    if (!locked) {
      lockRefused(*this, module);
      card.addWarning(vStatus(*this));
    } else {
      module->touch();
      if (!selectModuleDatabase(moduleId, dbLaw)) {
        unlockBase();
        lockBaseRead("vsStorageSession::deleteDocument");
        return 0;
      }
      vString source = card.getSourcePath(module->getSourcePath().c_str());
      source.setUnixStyle();
      // The source file of a deleted document is kept in "Removed".
      auto moveSource = [&] {
        if (!vFileExists(source.c_str())) return;
        vString removed(module->getSourcePath());
        removed.setUnixStyle();
        removed.addTrailingSeparator();
        removed.append("Removed/");
        vCreateFolder(removed.c_str());
        removed.append(source.getFileName());
        if (vFileExists(removed.c_str())) vRemoveFile(removed.c_str());
        vMoveFile(source.c_str(), removed.c_str());
      };
      vsDocumentTransaction(
          *this, moduleId, card, true, "eraseDocument",
          [&] { return eraseDocument(moduleId, card, date, date, 0); }, moveSource);
    }
    count = reportWarnings(card, numberText(docNo).c_str(), sink, this);
  } catch (...) {
    vLog("Exception at vsStorageSession::deleteDocument. Continue...", 5);
  }
  if (output) output->add(new vPrm(count));
  if (locked) unlockBase();
  lockBaseRead("vsStorageSession::deleteDocument");
  return 1;
}

namespace {

vsClearFaultHook clearFaultHook = nullptr;

// The session takes the error when it has none yet; always false.
bool clearStepFailed(vsStorageSession& session, uint32_t code, const char* text, int32_t value) {
  if (!session.isError()) session.setError(code, text, value);
  return false;
}

// Empties every file of the session's current database (step of the clear).
bool emptyCurrentDatabase(vsStorageSession& session, int32_t step) {
  vsModuleDb* db = vsStorageSession::getCurrentDatabase();
  const char* name = db ? db->getPath().c_str() : "";
  if (clearFaultHook && clearFaultHook(step))
    return clearStepFailed(session, erDbError, name, S_BADWRITE);
  const int status = d_initdb(CURR_DB);
  return status == 0 || clearStepFailed(session, erDbError, name, status);
}

// Deletes every key list, the sorted list and the temporary file; the
// backups ("oldkey.*") stay.
bool removeKeyLists(vsStorageSession& session, vsModule* module) {
  const vString mask = vsKeyListMask(module->getFolder().c_str());
  if (!(clearFaultHook && clearFaultHook(vsClearKeyLists))) vRemoveFiles(mask.c_str());
  vDirEnum left(mask.c_str(), vDirEnum::kindFiles);
  return !left.next() || clearStepFailed(session, erFileWrite, left.getPath().c_str(), 0);
}

bool clearWordIndexes(vsStorageSession& session, vsModule* module) {
  for (int32_t kind : {vsIndexHeaders, vsIndexTexts}) {
    vsWordIndex* index = module->getWordIndex(kind);
    if (index == nullptr) continue;
    if ((clearFaultHook && clearFaultHook(vsClearWordIndexes)) || !index->erase())
      return clearStepFailed(session, erIndexFile, module->getFolder().c_str(), kind);
  }
  return true;
}

// The text, card and attachment archives start empty; the gallery stays.
bool recreateArchives(vsStorageSession& session, int32_t moduleId, vsModule* module) {
  module->clearError();
  // A journal would put versions back into the emptied archives.
  vsCloseArchiveJournal(module);
  const vString journal = vFolderWithSeparator(module->getFolder().c_str()) + vsArchiveJournal;
  if (vFileExists(journal.c_str()) &&
      (!vRemoveFile(journal.c_str()) || !vSyncFolderOf(journal.c_str())))
    return clearStepFailed(session, erFileWrite, journal.c_str(), 0);
  const bool refused = clearFaultHook && clearFaultHook(vsClearArchives);
  if (refused || !session.recreateTextArchive(moduleId) || !session.recreateCardArchive(moduleId) ||
      !session.recreateAttachArchive(moduleId)) {
    if (!refused && module->isError()) session.copyError(*module);
    return clearStepFailed(session, erArcHeaderWrite, module->getArchivePath().c_str(), 0);
  }
  return true;
}

// Each step stops the clear when it fails, so that a failure never leaves the
// records without the lists and archives that describe them or the other way
// round beyond the one step that failed.
bool clearModuleFiles(vsStorageSession& session, int32_t moduleId, vsModule* module) {
  if (!emptyCurrentDatabase(session, vsClearRecords)) return false;
  module->touch();
  if (!removeKeyLists(session, module) || !clearWordIndexes(session, module) ||
      !recreateArchives(session, moduleId, module))
    return false;
  if (!session.reopenModule(moduleId))
    return clearStepFailed(session, erModuleDatabase, module->getFolder().c_str(), 0);
  // The links database, when the module has one of its own.
  if (!session.selectModuleDatabase(moduleId, dbNav)) return !session.isError();
  return emptyCurrentDatabase(session, vsClearLinks);
}

} // namespace

void vsSetClearFaultHook(vsClearFaultHook hook) {
  clearFaultHook = hook;
}

int32_t vsStorageSession::clearModule(int32_t moduleId, const vPrmList* input) {
  vsModule* module = vsModuleBase::moduleById(moduleId);
  if (module == nullptr) return 0;
  vProgressSink* sink = nullptr;
  if (!vsRequestSink(input, sink, this)) return 1;
  unlockBaseRead();

  const int32_t locked = lockBaseFor(sink, "clearModule");
  try {
    if (!locked) {
      lockRefused(*this, module);
    } else {
      if (selectModuleDatabase(moduleId, dbLaw)) {
        vString heading;
        heading.format(vToCp1251("Очистка модуля %s").c_str(), module->getTitle().c_str());
        vsSinkText(sink, this, heading.c_str(), kListLogSeparator);
        if (sink) sink->begin(this, 1);
        clearModuleFiles(*this, moduleId, module);
      } else if (!isError()) {
        lockRefused(*this, module);
      }
      if (sink) sink->step(this, 1);
    }
    vsSinkOutcome(sink, *this, isError(), vToCp1251("Модуль не очищен").c_str(),
                  vToCp1251("Модуль успешно очищен").c_str());
  } catch (...) {
    vLog("Exception at vsStorageSession::clearModule. Continue...", 5);
  }
  if (locked) unlockBase();
  lockBaseRead("vsStorageSession::clearModule");
  return 1;
}

vsEditLockPause::vsEditLockPause(const vString& path) : path(path) {
  base = vsModuleBase::instance();
  vsDocLock* lock = base ? base->getDocLocks().findLock(path.c_str()) : nullptr;
  if (lock == nullptr) return;
  sessionKey = lock->getSessionKey();
  holder = lock->getHolder();
  held = base->unlockDocument(path.c_str(), sessionKey, true) != 0;
}

void vsEditLockPause::resume() {
  if (!held) return;
  held = false;
  base->lockDocument(path.c_str(), sessionKey, &holder);
}

void vsApplyValues(vsCard& card, vsFieldValueList& values, const vDateTime& date) {
  for (int32_t i = 0; i < values.getCount(); ++i) {
    vsFieldValue* value = values.item(i);
    vsField* field = value->getField();
    vsFieldValue* own = field ? card.getValues().findByField(field->getId()) : nullptr;
    if (own != nullptr) {
      own->assign(*value);
    } else {
      own = new vsFieldValue(*value);
      if (!card.getValues().add(own)) {
        delete own;
        continue;
      }
    }
    own->setDate(date);
  }
}
