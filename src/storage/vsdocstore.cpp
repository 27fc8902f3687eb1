// Storing and removing one document: putDocument, eraseDocument,
// repairDocument and the attachment list of a document.
//
// Every operation works on the engine's current database (the module's "law"
// database, selected by the caller) inside the caller's engine transaction;
// a failed step ends the operation with 0 and leaves the undoing of record
// changes to the caller's abort. Archive, gallery and source-file changes made
// before a failure stay.
#include "storage/vsdocstore.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/vbytes.h"
#include "foundation/vdatetime.h"
#include "foundation/vfileio.h"
#include "foundation/vfilestream.h"
#include "foundation/vinifile.h"
#include "foundation/vlogger.h"
#include "foundation/vstream.h"
#include "foundation/vsync.h"
#include "foundation/vsystem.h"
#include "recorddb/dbkey.h"
#include "recorddb/dbnav.h"
#include "recorddb/dbrecord.h"
#include "recorddb/dbschemas.h"
#include "recorddb/dbtrans.h"
#include "storage/vsstoragesession.h"
#include "storage/vscard.h"
#include "storage/vscardsections.h"
#include "storage/vsdictio.h"
#include "storage/vsdocarchive.h"
#include "storage/vsfieldvalue.h"
#include "storage/vsgalary.h"
#include "storage/vslawread.h"
#include "storage/vslawrecords.h"
#include "storage/vslinechain.h"
#include "storage/vsmask.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"
#include "storage/vsscheme.h"
#include "storage/vsvaluerec.h"

// The DOC record is read and written whole here; its data part is laid out
// in storage/vslawrecords.h.
namespace {

using lawrec::kDocSize;
constexpr size_t kDocLen = lawrec::kDocLenAt, kDocDtg = lawrec::kDocDtgAt,
                 kDocDlcName = lawrec::kDocDlcNameAt, kDocDlcText = lawrec::kDocDlcTextAt;

// Logs the step and answers 0, so that a failed step reads
// `return failed(...)`.
int32_t failed(vsStorageSession& session, const char* step) {
  logPutFailure(step, session, 0);
  return 0;
}

// The module's gallery as the store uses it: loaded from its file when the
// file exists. A file that exists but does not load is never written over:
// the gallery then counts as absent and is not saved.
class StoreGallery {
 public:
  explicit StoreGallery(vsModule* module)
      : gallery(module->getQuotedName().c_str(), module->getGalleryArchive()),
        file(vsGalleryFile(module)) {
    if (vFileExists(file.c_str())) {
      present = gallery.load(file.c_str());
      if (!present) {
        damaged = true;
        vLogStatus(gallery, 5);
      }
    }
  }

  vsGalary& get() { return gallery; }
  bool isPresent() const { return present; }
  // Saves a changed gallery; true when nothing had to be saved.
  bool saveChanged() {
    if (damaged || !gallery.isChanged()) return true;
    return gallery.save(file.c_str());
  }

 private:
  vsGalary gallery;
  vString file;
  bool present = false;
  bool damaged = false;
};

// Makes the document current and the owner of its field records.
bool ownFields(DbAddr docAddr) {
  return d_setcurrent(&docAddr) == S_OKAY && d_setowner(lawdb::DOCFLD) == S_OKAY;
}

// The card's first value texts, by field id, for auto-dated fields that copy
// another field.
vsFirstValueLookup firstValues(vsCard& card) {
  return [&card](int32_t fieldId, vString& first) {
    vsFieldValue* v = card.getValues().findByField(fieldId);
    if (v == nullptr || v->getCount() == 0) return false;
    first.assign(v->getValue(0));
    return true;
  };
}

void replaceTexts(vsFieldValue& value, const char* text) {
  value.clearValues();
  value.getValues().add(new vString(text));
}

// The stored sections of the document in the card archive; true when read
// (null sections when the archive does not hold the document).
bool readStoredSections(vsStorageSession& session, vsDocArchive* archive, uint32_t docNo,
                        std::unique_ptr<vsCardSections>& out) {
  out.reset();
  if (!archive->exists(docNo)) return true;
  vMemStream stored(1024, 1024);
  if (!archive->get(&stored, docNo, &session, vInfinite)) return false;
  stored.seek(0);
  out.reset(vsCardSections::create(&stored));
  return true;
}

// Adds a copy of the stored "Keywords" section to the card's sections when
// the card has sections and no such section of its own.
void carryKeywords(vsCard& card, vsCardSections* stored) {
  static const char kKeywords[] = "Keywords";
  vsCardSections* own = card.getSections();
  if (stored == nullptr || own == nullptr) return;
  vIniSection* keywords = stored->findSection(kKeywords);
  if (keywords == nullptr || own->findSection(kKeywords) != nullptr) return;
  for (int32_t i = 0; i < keywords->getCount(); ++i) {
    vIniLine* line = keywords->line(i);
    own->setString(kKeywords, line->key(), line->value().c_str());
  }
}

// Writes the card's stored form as its source file: into a temporary file in
// the source file's folder, then renamed over it. sections: the card's
// sections as just written for the card archive, or null. False with the
// reason on the session.
bool writeSourceFile(vsStorageSession& session, vsCard& card, vsModule* module,
                     const vMemStream* sections = nullptr) {
  vString path = card.getSourcePath(module->getSourcePath().c_str());
  path.setUnixStyle();
  const vString folder = path.getDirectory();
  if (!vCreateFolder(folder.c_str())) {
    session.setError(erFileWrite, folder.c_str());
    return false;
  }
  vTempFileStream file(folder.c_str());
  if (!card.putHtml(&file, sections) || !file.commitAndClose(path.c_str())) {
    if (!session.isError()) session.setError(erFileWrite, path.c_str());
    return false;
  }
  return true;
}

} // namespace

void logPutFailure(const char* step, const vStatus& status, uint32_t value) {
  vString line;
  if (value != 0)
    line.format("%08X (%u) : %s (%u)", unsigned(vGetCurrentThreadId()), unsigned(value),
                step ? step : "", unsigned(status.getCode()));
  else
    line.format("%08X : %s (%u)", unsigned(vGetCurrentThreadId()), step ? step : "",
                unsigned(status.getCode()));
  vLog(line.c_str(), 0);
}

vString vsGalleryFile(vsModule* module) {
  vString description(module->getDescriptionPath());
  description.setUnixStyle();
  vString name = description.getFileName();
  name.setUnixStyle();
  name.setExtension("glr");
  vString file(module->getImagesPath());
  file.setUnixStyle();
  file.addTrailingSeparator();
  file.append(name);
  return file;
}

uint32_t vsAttachmentNumber(const vString& link) {
  vString token;
  vString walk(link);
  walk.setCursor(0);
  if (!walk.nextToken(token, "/") || !walk.nextToken(token, "/")) return 0;
  return uint32_t(std::strtoul(token.c_str(), nullptr, 10));
}

int32_t putDocAttachment(vsStorageSession& session, vsDocArchive* archive, const char* newList,
                         const char* oldList, uint32_t owner) {
  const vString fresh(newList ? newList : "");
  vString old(oldList ? oldList : "");
  if (archive != nullptr && !old.isEmpty() && old.compare(fresh.c_str()) != 0) {
    // Pairs link|name|; a link the new list still names stays.
    const char* p = old.c_str();
    while (*p) {
      const char* bar = std::strchr(p, '|');
      const vString link(p, bar ? int32_t(bar - p) : int32_t(std::strlen(p)));
      p = bar ? bar + 1 : p + std::strlen(p);
      const char* nameEnd = std::strchr(p, '|');
      p = nameEnd ? nameEnd + 1 : p + std::strlen(p);
      if (link.isEmpty() || fresh.find(link.c_str()) >= 0) continue;
      const uint32_t number = vsAttachmentNumber(link);
      if (number == 0 || !archive->exists(number)) continue;
      if (!vsKeepArchiveVersion(archive, number, &session, owner) ||
          !archive->erase(number, &session, vInfinite))
        return 0;
    }
  }
  if (fresh.isEmpty()) return 1;
  return putLineToSet(fresh.c_str(), lawdb::DOCNAME, lawdb::LINE, 0);
}

// ------------------------------------------------------------------ automatic numbers

namespace {

// The highest number the field's stored values give (0 when none does);
// false when the values could not be read.
bool highestStoredNumber(vsField& field, int32_t& highest) {
  highest = 0;
  vMemStream values(4096, 4096);
  int32_t read = 1;
  switch (field.getType()) {
    case ftLine:
      read = scanStrValues(field.getId(), &values);
      break;
    case ftShortLine:
      read = scanShortValues(field.getId(), &values);
      break;
    default:
      return true; // dates copy another field; other kinds take no numbers
  }
  if (!read || values.seek(0) != 0) return false;
  vString line;
  while (values.readLine(line) || !line.isEmpty()) {
    const int32_t n = field.parseNumber(line.c_str());
    if (n > highest) highest = n;
  }
  return true;
}

} // namespace

int32_t vsRaiseAutoNumberCounters(vsModule* module, vStatus* sink) {
  vsTemplate* main = module != nullptr ? module->getMainTemplate() : nullptr;
  for (int32_t f = 0; main != nullptr && f < main->getCount(); ++f) {
    vsField* field = main->item(f);
    if (field == nullptr || !field->isAutoNumber()) continue;
    int32_t highest = 0;
    if (!highestStoredNumber(*field, highest)) {
      if (sink != nullptr && !sink->isError())
        sink->setError(erFileRead, field->getCounterFile().c_str());
      return 0;
    }
    if (!field->raiseCounter(highest)) {
      if (sink != nullptr && !sink->isError()) sink->copyError(*field);
      field->clearError();
      return 0;
    }
  }
  return 1;
}

// ------------------------------------------------------------------ kept archive versions

namespace {

struct KeptVersion {
  vsDocArchive* archive = nullptr;
  uint32_t number = 0;
  bool present = false; // false: the archive held no such document
  uint16_t version = 0;
  uint32_t owner = 0; // an attachment's document
  std::unique_ptr<vMemStream> bytes;
};

std::vector<KeptVersion>& keptVersions() {
  static std::vector<KeptVersion> kept;
  return kept;
}

} // namespace

namespace {

// ---- the journal of archive changes
//
// A document transaction that changed cards, texts or erased attachments
// writes one block into the module's journal (vsArchiveJournal) and syncs it
// before the engine commits: each changed number with its version before
// (and its bytes, when the archive held it) and after (and its bytes, when
// the archive holds it), and the commit stamp of the DOC records' file
// (d_commitstamp): a stamp on the disk at or past the block's shows that
// the transaction's records committed.
//
// The archives themselves reach the disk in one of two ways:
// - at once (a single document's transaction): the changed archives are
//   synced after the block and before the commit; the journal holds that
//   one block, emptied (unsynced) once the commit is final. After a power
//   failure such a block only undoes what a transaction whose records never
//   came left in the archives.
// - deferred (a request of many documents): the archives are not synced at
//   the commit; blocks follow one another, and at a checkpoint (the journal
//   grown past kJournalCheckpointBytes, the request paused or ended, the
//   module closed) the archives are synced and the journal emptied and
//   synced. After a power failure each block but the last is committed and
//   redone; the last is redone when its stamp shows the commit and undone
//   otherwise.
//
// Layout, little-endian. A block: "VSAR", the generation (the same in every
// block of one journal), the block's sequence number from 0, the commit
// stamp, flags (1: the archives were synced before the commit), the entry
// count, the body's length and the CRC-32 of the header's first 28 bytes
// and the body. Then per entry: the archive (1 text, 2 card, 3 attachment),
// flags (1 held before, 2 held after), the version before, the number, the
// attachment's document (0 for the others), the version after, two bytes 0,
// the sizes before and after; then the bytes before (when held before) and
// after (when held after). An empty file: nothing under way.
//
// A journal of the earlier form ("VSAJ": the versions the transaction
// erased, the archives synced before the commit) left by an older program
// is still recovered at the next open.
constexpr uint32_t kRedoMagic = 0x52415356; // "VSAR"
constexpr uint32_t kUndoMagic = 0x4A415356; // "VSAJ", the earlier form
constexpr uint8_t kJournalText = 1, kJournalCard = 2, kJournalAttachment = 3;
constexpr uint8_t kEntryHeld = 1, kEntryHeldAfter = 2;
constexpr uint32_t kBlockSynced = 1;
constexpr size_t kBlockHead = 32, kEntryHead = 24;
// A deferred journal grown past this is checkpointed after the next commit.
constexpr int64_t kJournalCheckpointBytes = 4 << 20;

uint8_t journalKind(vsModule* module, const vsDocArchive* archive) {
  if (archive == module->getTextArchive()) return kJournalText;
  if (archive == module->getCardArchive()) return kJournalCard;
  if (archive == module->getAttachArchive()) return kJournalAttachment;
  return 0;
}

vsDocArchive* archiveOfKind(vsModule* module, uint8_t kind) {
  return kind == kJournalText         ? module->getTextArchive()
         : kind == kJournalCard       ? module->getCardArchive()
         : kind == kJournalAttachment ? module->getAttachArchive()
                                      : nullptr;
}

vString journalPath(vsModule* module) {
  return vFolderWithSeparator(module->getFolder().c_str()) + vsArchiveJournal;
}

// The journal this process writes.
struct JournalState {
  int32_t moduleId = 0;    // its module, 0 none
  vString path;            // its full name
  uint32_t generation = 0; // of its blocks
  uint32_t seq = 0;        // the next block's
  int64_t end = 0;         // where the next block goes
  int64_t blockStart = -1; // the block of the transaction under way, -1 none
  bool deferred = false;   // committed blocks of the deferred way are in it
  uint8_t unsynced = 0;    // archive kinds (1 << kind) changed since the last checkpoint
};

JournalState& journal() {
  static JournalState state;
  return state;
}

bool syncWait(int fd) {
  int rc;
  do rc = vIo().sync(fd, true);
  while (rc != 0 && errno == EINTR);
  return rc == 0;
}

// Cuts the journal file to `size`; with sync, waits until that is on the
// disk. False when it could not be done.
bool cutJournal(const vString& path, int64_t size, bool sync) {
  if (path.isEmpty()) return true;
  vFileStream out(-1, 0);
  if (!out.openUpdate(path.c_str())) return !vFileExists(path.c_str());
  if (out.getSize() > size && vIo().truncate(out.getHandle(), size) != 0) return false;
  return !sync || syncWait(out.getHandle());
}

// Syncs each archive of the kinds (1 << kind); the writing of every one is
// started before the first wait.
bool syncKinds(vsModule* module, uint8_t kinds, vStatus* sink) {
  std::vector<vsDocArchive*> archives;
  for (uint8_t kind : {kJournalText, kJournalCard, kJournalAttachment})
    if ((kinds & (1u << kind)) != 0)
      if (vsDocArchive* archive = archiveOfKind(module, kind)) archives.push_back(archive);
  for (vsDocArchive* archive : archives) archive->startSyncChanges();
  for (vsDocArchive* archive : archives)
    if (!archive->syncChanges(sink, vInfinite)) return false;
  return true;
}

// The archive kinds of the kept versions.
uint8_t keptKinds(vsModule* module) {
  uint8_t kinds = 0;
  for (const KeptVersion& k : keptVersions())
    if (const uint8_t kind = journalKind(module, k.archive)) kinds |= uint8_t(1u << kind);
  return kinds;
}

// The deferred journal's checkpoint: its archives synced, then the journal
// emptied on the disk. False (the journal left as it is, for the next
// checkpoint or the next open) when a sync failed.
bool checkpointJournal(vStatus* sink) {
  JournalState& j = journal();
  if (!j.deferred) return true;
  vsModule* module = vsModuleBase::moduleById(j.moduleId);
  if (module == nullptr || !syncKinds(module, j.unsynced, sink)) return false;
  if (!cutJournal(j.path, 0, true)) {
    if (sink != nullptr && !sink->isError()) sink->setError(erFileWrite, j.path.c_str());
    return false;
  }
  j.deferred = false;
  j.unsynced = 0;
  j.end = 0;
  j.seq = 0;
  return true;
}

} // namespace

bool vsKeepArchiveVersion(vsDocArchive* archive, uint32_t number, vStatus* sink, uint32_t owner) {
  if (archive == nullptr) return true;
  std::vector<KeptVersion>& kept = keptVersions();
  for (const KeptVersion& k : kept)
    if (k.archive == archive && k.number == number) return true;
  KeptVersion k;
  k.archive = archive;
  k.number = number;
  k.owner = owner;
  k.present = archive->exists(number);
  if (k.present) {
    int32_t version = -1;
    k.bytes = std::make_unique<vMemStream>(4096, 4096);
    if (!archive->getDocInfo(number, nullptr, nullptr, &version, sink, vInfinite) ||
        !archive->get(k.bytes.get(), number, sink, vInfinite))
      return false;
    k.version = version > 0 ? uint16_t(version) : 0;
  }
  kept.push_back(std::move(k));
  return true;
}

bool vsTakeBackArchiveWrites(vStatus* sink) {
  std::vector<KeptVersion>& kept = keptVersions();
  bool ok = true;
  for (auto k = kept.rbegin(); k != kept.rend(); ++k) {
    vStatus own;
    bool back = true;
    if (k->present) {
      back = k->bytes->seek(0) == 0 &&
             k->archive->put(k->bytes.get(), k->number, k->version, &own, vInfinite, 6);
    } else if (k->archive->exists(k->number)) {
      back = k->archive->erase(k->number, &own, vInfinite);
    }
    if (!back) {
      ok = false;
      logPutFailure("archive take-back FAILED", own, k->number);
      if (sink != nullptr && !sink->isError()) sink->copyError(own);
    }
  }
  JournalState& j = journal();
  vsModule* module = vsModuleBase::moduleById(j.moduleId);
  if (j.blockStart >= 0) {
    if (j.deferred) {
      // The block goes from the journal; should the cut not reach the disk,
      // its stamp shows that it never committed. The versions put back
      // reach the disk with the next checkpoint.
      if (!cutJournal(j.path, j.blockStart, false)) ok = false;
      j.end = j.blockStart;
      if (j.seq > 0) --j.seq;
    } else if (module == nullptr || !syncKinds(module, keptKinds(module), sink)) {
      // A journal that stays is checked by the next open.
      ok = false;
    } else {
      // The versions put back are on the disk before the block that could
      // put them right goes.
      cutJournal(j.path, 0, false);
      j.end = 0;
      j.seq = 0;
    }
    j.blockStart = -1;
  }
  kept.clear();
  return ok;
}

void vsForgetArchiveWrites() {
  keptVersions().clear();
  JournalState& j = journal();
  if (j.blockStart < 0) return;
  j.blockStart = -1;
  if (j.deferred) return;
  // The archives reached the disk before the commit: left full, the block
  // would only make the next open check versions that agree. The file
  // stays, so that the next transaction rewrites it without a wait for its
  // folder.
  cutJournal(j.path, 0, false);
  j.end = 0;
  j.seq = 0;
}

bool vsMakeArchiveWritesDurable(vsModule* module, vStatus* sink, bool deferred) {
  if (module == nullptr) return true;
  JournalState& j = journal();
  // Another module's deferred journal, or a way changed: the journal is
  // checkpointed and begun again.
  if (j.deferred && (j.moduleId != module->getId() || !deferred) && !checkpointJournal(sink))
    return false;
  auto failed = [&](const char* what) {
    if (sink != nullptr && !sink->isError()) sink->setError(erFileWrite, what);
    return false;
  };
  std::vector<uint8_t> bytes(kBlockHead);
  uint32_t entries = 0;
  for (const KeptVersion& k : keptVersions()) {
    const uint8_t kind = journalKind(module, k.archive);
    if (kind == 0) continue;
    const bool held = k.archive->exists(k.number);
    // An attachment left without its record is only a file too many; one
    // erased while its record may still name it is entered.
    if (kind == kJournalAttachment && (!k.present || held)) continue;
    int32_t version = 0;
    vMemStream after(4096, 4096);
    if (held && (!k.archive->getDocInfo(k.number, nullptr, nullptr, &version, sink, vInfinite) ||
                 !k.archive->get(&after, k.number, sink, vInfinite)))
      return failed(vsArchiveJournal);
    const uint32_t sizeBefore = k.present ? uint32_t(k.bytes->getContentSize()) : 0;
    const uint32_t sizeAfter = held ? uint32_t(after.getContentSize()) : 0;
    uint8_t head[kEntryHead] = {};
    head[0] = kind;
    head[1] = uint8_t((k.present ? kEntryHeld : 0) | (held ? kEntryHeldAfter : 0));
    vPutLe16(head + 2, k.version);
    vPutLe32(head + 4, k.number);
    vPutLe32(head + 8, kind == kJournalAttachment ? k.owner : 0);
    vPutLe16(head + 12, version > 0 ? uint32_t(version) : 0);
    vPutLe32(head + 16, sizeBefore);
    vPutLe32(head + 20, sizeAfter);
    bytes.insert(bytes.end(), head, head + sizeof head);
    size_t at = bytes.size();
    bytes.resize(at + sizeBefore + sizeAfter);
    if (sizeBefore > 0 &&
        (k.bytes->seek(0) != 0 || !k.bytes->readExact(bytes.data() + at, sizeBefore)))
      return failed(vsArchiveJournal);
    at += sizeBefore;
    if (sizeAfter > 0) std::memcpy(bytes.data() + at, after.getBuffer(), sizeAfter);
    ++entries;
  }
  if (entries == 0) return true;
  int32_t stamp = 0;
  if (d_commitstamp(lawdb::DOC, &stamp) != S_OKAY) return failed(vsArchiveJournal);

  const vString path = journalPath(module);
  if (!j.deferred || j.path != path) {
    // A journal begun anew: its first block at its start, a generation of
    // its own.
    j.moduleId = module->getId();
    j.path = path;
    j.end = 0;
    j.seq = 0;
    j.generation = uint32_t(std::time(nullptr)) ^ (j.generation * 2654435761u) ^ 0x5A5Au;
  }
  const uint32_t body = uint32_t(bytes.size() - kBlockHead);
  vPutLe32(bytes.data(), kRedoMagic);
  vPutLe32(bytes.data() + 4, j.generation);
  vPutLe32(bytes.data() + 8, j.seq);
  vPutLe32(bytes.data() + 12, uint32_t(stamp));
  vPutLe32(bytes.data() + 16, deferred ? 0 : kBlockSynced);
  vPutLe32(bytes.data() + 20, entries);
  vPutLe32(bytes.data() + 24, body);
  uLong crc = crc32(0, bytes.data(), 28);
  crc = crc32(crc, bytes.data() + kBlockHead, body);
  vPutLe32(bytes.data() + 28, uint32_t(crc));
  {
    // Written in place after the blocks before it and synced before any
    // archive change is: a cut in the middle leaves a block whose check
    // fails and archives whose changes the blocks before cover. Never
    // deferred.
    const bool existed = vFileExists(path.c_str());
    vFileStream out(-1, 0);
    const int64_t blockEnd = j.end + int64_t(bytes.size());
    bool ok = out.openUpdate(path.c_str()) &&
              out.writeAt(bytes.data(), uint32_t(bytes.size()), j.end) && out.flush(-1) &&
              !out.isError() &&
              (out.getSize() <= blockEnd || vIo().truncate(out.getHandle(), blockEnd) == 0) &&
              syncWait(out.getHandle());
    if (!ok || (!existed && !vSyncFolderOf(path.c_str()))) return failed(path.c_str());
    j.blockStart = j.end;
    j.end = blockEnd;
    ++j.seq;
  }
  if (deferred) {
    j.deferred = true;
    j.unsynced |= keptKinds(module);
    return true;
  }
  return syncKinds(module, keptKinds(module), sink);
}

bool vsCheckpointArchiveWrites(vStatus* sink, bool whenDue) {
  JournalState& j = journal();
  if (!j.deferred || j.blockStart >= 0) return true;
  if (whenDue && j.end < kJournalCheckpointBytes) return true;
  return checkpointJournal(sink);
}

void vsCloseArchiveJournal(vsModule* module) {
  JournalState& j = journal();
  if (module == nullptr || !j.deferred || j.moduleId != module->getId()) return;
  vStatus sink;
  if (!checkpointJournal(&sink)) vLogStatus(sink, 0);
}

namespace {

// Whether document docNo's record names attachment `number` in its list.
bool namesAttachment(uint32_t docNo, uint32_t number) {
  if (docNo == 0 || !vsDocRecordExists(docNo)) return false;
  const vString list = vsDocNamePart(2);
  const char* p = list.c_str();
  while (*p) {
    const char* bar = std::strchr(p, '|');
    const vString link(p, bar ? int32_t(bar - p) : int32_t(std::strlen(p)));
    if (vsAttachmentNumber(link) == number) return true;
    p = bar ? bar + 1 : p + std::strlen(p);
    const char* nameEnd = std::strchr(p, '|');
    p = nameEnd ? nameEnd + 1 : p + std::strlen(p);
  }
  return false;
}

int32_t failRecovery(vStatus* sink, uint32_t code, const char* what) {
  if (sink != nullptr && !sink->isError()) sink->setError(code, what);
  return 0;
}

// After one number was put right (ok) or not: a failure is logged and
// handed to the sink; a success is counted and its archive listed for the
// sync that ends the recovery.
bool notePutRight(bool ok, vStatus& own, uint32_t number, vsDocArchive* archive, vStatus* sink,
                  std::vector<vsDocArchive*>& changed, int32_t& putRight) {
  if (!ok) {
    logPutFailure("archive recovery FAILED", own, number);
    if (sink != nullptr && !sink->isError()) sink->copyError(own);
    return false;
  }
  ++putRight;
  if (std::find(changed.begin(), changed.end(), archive) == changed.end())
    changed.push_back(archive);
  return true;
}

// The journal of the earlier form: the numbers a cut-off transaction
// changed, each made to agree with the records.
int32_t recoverUndoJournal(vsModule* module, const vString& path, const std::vector<uint8_t>& bytes,
                           vStatus* sink, std::vector<vsDocArchive*>& changed, int32_t& putRight) {
  constexpr size_t kHead = 16;
  constexpr uint8_t kHeldBytes = 2;
  // A journal cut off while it was written: the archives' changes it was
  // to cover were never synced, so there is nothing to put right.
  if (bytes.size() < kHead || vGetLe32(bytes.data() + 12) != bytes.size() - kHead ||
      vGetLe32(bytes.data() + 8) !=
          uint32_t(crc32(0, bytes.data() + kHead, uInt(bytes.size() - kHead)))) {
    vLog("An archive journal cut off while it was written is dropped", 0);
    return 1;
  }
  const uint32_t entries = vGetLe32(bytes.data() + 4);
  size_t at = kHead;
  for (uint32_t e = 0; e < entries; ++e) {
    if (at + 16 > bytes.size()) return failRecovery(sink, erFileRead, path.c_str());
    const uint8_t* head = bytes.data() + at;
    const uint32_t number = vGetLe32(head + 1);
    const uint8_t flags = head[5];
    const uint16_t version = vGetLe16(head + 6);
    const uint32_t length = vGetLe32(head + 8);
    at += 16;
    if ((flags & kHeldBytes) && length > bytes.size() - at)
      return failRecovery(sink, erFileRead, path.c_str());
    const uint8_t* erased = bytes.data() + at;
    if (flags & kHeldBytes) at += length;
    const bool attachment = head[0] == kJournalAttachment;
    vsDocArchive* archive = archiveOfKind(module, head[0]);
    if (archive == nullptr) continue;
    vStatus own;
    // An attachment counts as recorded while its document's record still
    // names it.
    const bool recorded = attachment ? namesAttachment(vGetLe32(head + 12), number)
                                     : d_findkey(lawdb::DOCID, &number) == S_OKAY;
    const bool held = archive->exists(number);
    bool ok = true;
    if (!recorded && held && !attachment) {
      // Added, or left, by a transaction whose records never came.
      ok = archive->erase(number, &own, vInfinite);
    } else if (recorded && !held && (flags & kHeldBytes)) {
      // Erased by a transaction whose records still stand.
      vMemStream back(length + 16, 4096);
      ok = (length == 0 || back.writeBlock(erased, length)) && back.seek(0) == 0 &&
           archive->put(&back, number, version, &own, vInfinite, 6);
    } else {
      continue;
    }
    if (!notePutRight(ok, own, number, archive, sink, changed, putRight)) return 0;
  }
  return 1;
}

// One block of the journal as read.
struct Block {
  const uint8_t* body = nullptr;
  uint32_t bodySize = 0;
  uint32_t entries = 0;
  int32_t stamp = 0;
  bool synced = false; // the archives were synced before its commit
};

// The blocks of one generation from the journal's start, up to the first
// that is cut off or belongs to no such chain.
std::vector<Block> readBlocks(const std::vector<uint8_t>& bytes) {
  std::vector<Block> blocks;
  size_t at = 0;
  uint32_t generation = 0;
  while (bytes.size() - at >= kBlockHead) {
    const uint8_t* head = bytes.data() + at;
    const uint32_t body = vGetLe32(head + 24);
    if (vGetLe32(head) != kRedoMagic || body > bytes.size() - at - kBlockHead) break;
    if (blocks.empty()) generation = vGetLe32(head + 4);
    if (vGetLe32(head + 4) != generation || vGetLe32(head + 8) != blocks.size()) break;
    uLong crc = crc32(0, head, 28);
    crc = crc32(crc, head + kBlockHead, body);
    if (vGetLe32(head + 28) != uint32_t(crc)) break;
    Block b;
    b.body = head + kBlockHead;
    b.bodySize = body;
    b.entries = vGetLe32(head + 20);
    b.stamp = int32_t(vGetLe32(head + 12));
    b.synced = (vGetLe32(head + 16) & kBlockSynced) != 0;
    blocks.push_back(b);
    at += kBlockHead + body;
  }
  return blocks;
}

// One entry of a block.
struct Entry {
  uint8_t kind = 0;
  uint32_t number = 0;
  bool heldBefore = false, heldAfter = false;
  uint16_t versionBefore = 0, versionAfter = 0;
  const uint8_t* before = nullptr;
  const uint8_t* after = nullptr;
  uint32_t sizeBefore = 0, sizeAfter = 0;
};

bool readEntries(const Block& b, std::vector<Entry>& out) {
  out.clear();
  size_t at = 0;
  for (uint32_t e = 0; e < b.entries; ++e) {
    if (b.bodySize - at < kEntryHead) return false;
    const uint8_t* head = b.body + at;
    Entry entry;
    entry.kind = head[0];
    entry.heldBefore = (head[1] & kEntryHeld) != 0;
    entry.heldAfter = (head[1] & kEntryHeldAfter) != 0;
    entry.versionBefore = vGetLe16(head + 2);
    entry.number = vGetLe32(head + 4);
    entry.versionAfter = vGetLe16(head + 12);
    entry.sizeBefore = vGetLe32(head + 16);
    entry.sizeAfter = vGetLe32(head + 20);
    at += kEntryHead;
    if (uint64_t(entry.sizeBefore) + entry.sizeAfter > b.bodySize - at) return false;
    entry.before = b.body + at;
    entry.after = b.body + at + entry.sizeBefore;
    at += size_t(entry.sizeBefore) + entry.sizeAfter;
    out.push_back(entry);
  }
  return true;
}

// Sets the number in the archive to a version: its bytes, or none.
bool setVersion(vsDocArchive* archive, uint32_t number, bool held, const uint8_t* bytes,
                uint32_t size, uint16_t version, vStatus* own) {
  if (!held) return !archive->exists(number) || archive->erase(number, own, vInfinite);
  vMemStream in(size + 16, 4096);
  return (size == 0 || in.writeBlock(bytes, size)) && in.seek(0) == 0 &&
         archive->put(&in, number, version, own, vInfinite, 6);
}

// Whether the archive holds exactly the version.
bool holdsVersion(vsDocArchive* archive, uint32_t number, bool held, const uint8_t* bytes,
                  uint32_t size) {
  if (archive->exists(number) != held) return false;
  if (!held) return true;
  vMemStream now(size + 16, 4096);
  vStatus own;
  return archive->get(&now, number, &own, vInfinite) && now.getContentSize() == size &&
         (size == 0 || std::memcmp(now.getBuffer(), bytes, size) == 0);
}

// The blocks of the journal put into the archives: each committed block
// redone, the last one undone when its records never committed.
int32_t recoverBlocks(vsModule* module, const vString& path, const std::vector<uint8_t>& bytes,
                      vStatus* sink, std::vector<vsDocArchive*>& changed, int32_t& putRight) {
  const std::vector<Block> blocks = readBlocks(bytes);
  if (blocks.empty()) {
    // Cut off while its first block was written: nothing it covers was
    // synced.
    vLog("An archive journal cut off while it was written is dropped", 0);
    return 1;
  }
  int32_t committedStamp = 0;
  if (d_commitstamp(lawdb::DOC, &committedStamp) != S_OKAY)
    return failRecovery(sink, erFileRead, path.c_str());
  std::vector<Entry> entries;
  for (size_t i = 0; i < blocks.size(); ++i) {
    const Block& b = blocks[i];
    if (!readEntries(b, entries)) return failRecovery(sink, erFileRead, path.c_str());
    // Blocks before the last always committed: a transaction that did not
    // took its block out before the next was written.
    const bool committed =
        i + 1 < blocks.size() || int32_t(uint32_t(committedStamp) - uint32_t(b.stamp)) >= 0;
    // The archives of a block synced at its commit hold it; later changes
    // made outside the journal must not be written over.
    if (committed && b.synced) continue;
    for (const Entry& e : entries) {
      vsDocArchive* archive = archiveOfKind(module, e.kind);
      if (archive == nullptr) continue;
      vStatus own;
      bool ok = true;
      if (committed) {
        if (holdsVersion(archive, e.number, e.heldAfter, e.after, e.sizeAfter)) continue;
        ok = setVersion(archive, e.number, e.heldAfter, e.after, e.sizeAfter, e.versionAfter, &own);
      } else {
        // Undone only where the block's own version is found (a block of the
        // way at once lingers after its take-back; a module cleared since
        // holds neither).
        if (b.synced && !holdsVersion(archive, e.number, e.heldAfter, e.after, e.sizeAfter))
          continue;
        if (holdsVersion(archive, e.number, e.heldBefore, e.before, e.sizeBefore)) continue;
        ok = setVersion(archive, e.number, e.heldBefore, e.before, e.sizeBefore, e.versionBefore,
                        &own);
      }
      if (!notePutRight(ok, own, e.number, archive, sink, changed, putRight)) return 0;
    }
  }
  return 1;
}

// The journal's part of vsRecoverArchiveWrites.
int32_t recoverJournalled(vsModule* module, vStatus* sink) {
  const vString path = journalPath(module);
  vFileStream in(-1, 0x10000);
  if (!in.openRead(path.c_str())) return 1;
  const int32_t size = in.getSize();
  std::vector<uint8_t> bytes(size > 0 ? static_cast<size_t>(size) : 0);
  const bool read = bytes.empty() || in.readExact(bytes.data(), uint32_t(bytes.size()));
  in.close();
  if (!read) return failRecovery(sink, erFileRead, path.c_str());
  std::vector<vsDocArchive*> changed;
  int32_t putRight = 0;
  if (bytes.size() >= 4 && vGetLe32(bytes.data()) == kUndoMagic) {
    if (!recoverUndoJournal(module, path, bytes, sink, changed, putRight)) return 0;
  } else if (!bytes.empty() && !recoverBlocks(module, path, bytes, sink, changed, putRight)) {
    return 0;
  }
  for (vsDocArchive* archive : changed)
    if (!archive->syncChanges(sink, vInfinite)) return 0;
  if (putRight > 0) {
    vString note;
    note.format("%d card or text versions put right after a cut-off document transaction",
                int(putRight));
    vLog(note.c_str(), 0);
  }
  // Its going reaches the disk before anything else changes the archives: a
  // journal found again after a later power failure would write old
  // versions over theirs.
  if (!vRemoveFile(path.c_str()) || (!bytes.empty() && !vSyncFolderOf(path.c_str())))
    return failRecovery(sink, erFileWrite, path.c_str());
  return 1;
}

} // namespace

int32_t vsRecoverArchiveWrites(vsModule* module, vStatus* sink) {
  if (module == nullptr) return 1;
  JournalState& j = journal();
  // This process's own deferred journal is not a cut-off one.
  if (j.deferred && j.moduleId == module->getId()) return 1;
  return recoverJournalled(module, sink);
}

void vsRemoveArchiveJournal(vsModule* module) {
  if (module == nullptr) return;
  JournalState& j = journal();
  if (j.deferred && j.moduleId == module->getId()) return;
  const vString path = journalPath(module);
  vFileStream in(-1, 0);
  // One still holding a transaction's changes stays for the recovery.
  if (!in.openRead(path.c_str()) || in.getSize() != 0) return;
  in.close();
  vRemoveFile(path.c_str());
}

// ------------------------------------------------------------------ putDocument

namespace {

// One store of a card into a module: the state its steps share. Each step
// that fails logs its name and answers false; the caller's abort undoes the
// record changes made before it.
class DocumentPut {
 public:
  DocumentPut(vsStorageSession& session, int32_t moduleId, vsModule* module, vsCard& card,
              const vDateTime& operationDate, const vDateTime& changeDate, int32_t flags)
      : session(session),
        moduleId(moduleId),
        module(module),
        card(card),
        operationDate(operationDate),
        changeDate(changeDate),
        flags(flags),
        dbVersion(module->getVersionInfo().getDbVersion()),
        updateMode((flags & vsPutUpdate) != 0),
        keepOrder((flags & (vsPutUpdate | vsPutNoSorting)) != 0) {}

  int32_t run() {
    if (!numberDocument() || !readRecord()) return 0;
    if (!updateMode) takeAutomaticValues();
    if (refreshAnchors) card.refreshFieldAnchors(changeDate, nullptr);
    stampNameAndTextDates();
    if (!writeRecord() || !storeNameAndAttachments() || !storeChangedFields() || !countInModule() ||
        !storeCard() || !storeText() || !recordChange())
      return 0;
    return writeSource() ? 1 : 0;
  }

 private:
  bool fail(const char* step) {
    logPutFailure(step, session, 0);
    return false;
  }
  bool recordFailed() { return fail("putDocument CREATE_RECORD/PUT_DATA_INTO_CRU FAILED"); }

  // A card without a number takes the one after the highest stored, 1000 in
  // an empty module.
  bool numberDocument() {
    docNo = card.getDocNo();
    if (docNo != 0) return true;
    const int status = d_lastkeyread(lawdb::DOCID, doc);
    if (status == S_OKAY)
      docNo = vGetLe32(doc) + 1;
    else if (status == S_NOTFOUND)
      docNo = 1000;
    else
      return recordFailed();
    card.setDocNo(docNo);
    return true;
  }

  // The stored DOC record, or a new one dated with the change.
  bool readRecord() {
    std::memset(doc, 0, sizeof doc);
    const int status = d_findkey(lawdb::DOCID, &docNo);
    if (status == S_OKAY) {
      if (d_readrecord(doc) != S_OKAY) return recordFailed();
      isNew = false;
      d_getcurrent(&docAddr);
    } else if (status != S_NOTFOUND) {
      return recordFailed();
    } else {
      vPutLe32(doc, docNo);
      vPutLe32(doc + kDocDtg, changeDate.getSeconds());
    }
    oldNameDate = vGetLe32(doc + kDocDlcName);
    oldTextDate = vGetLe32(doc + kDocDlcText);
    return true;
  }

  // Automatic numbers and calculated values of the card.
  void takeAutomaticValues() {
    vsFieldValueList& values = card.getValues();
    for (int32_t i = 0; i < values.getCount(); ++i) {
      vsFieldValue* value = values.item(i);
      vsField* field = value->getField();
      if (field == nullptr) continue;
      if (field->isAutoNumber()) takeNumber(*value, *field);
      if (field->isCalculated()) calculate(*value, *field, values);
    }
  }

  void takeNumber(vsFieldValue& value, vsField& field) {
    vString text(value.getCount() > 0 ? value.getValue(0).c_str() : "");
    if (field.takeNumber(text, isNew, firstValues(card))) {
      replaceTexts(value, text.c_str());
      value.setDate(changeDate);
      if (!isNew) rewriteSource = true;
      if (value.isLinked()) refreshAnchors = true;
    }
    // A failure of the counter file is told once, as a warning.
    if (field.isError()) {
      card.addWarning(vStatus(field));
      field.clearError();
    }
  }

  void calculate(vsFieldValue& value, vsField& field, vsFieldValueList& values) {
    uint32_t old = 0;
    if (!isNew && ownFields(docAddr)) {
      old = getDocFieldDateValue(field.getId());
      d_setcurrent(&docAddr);
    }
    if (!description) description.emplace(module->getDescriptionPath().c_str());
    const int32_t fresh = calcField(field.getCalcText().c_str(), *description, values);
    vString text;
    text.format("%d", int(fresh));
    replaceTexts(value, text.c_str());
    if (uint32_t(fresh) != old) {
      value.setDate(changeDate);
      value.setChanged(true);
    }
  }

  // A name or text newer than the record's dates takes the change's date.
  void stampNameAndTextDates() {
    nameChanged = oldNameDate < getCardNameDate(card).getSeconds();
    if (nameChanged) vPutLe32(doc + kDocDlcName, changeDate.getSeconds());
    textChanged = oldTextDate < card.getBodyDate().getSeconds();
    if (textChanged) {
      vPutLe32(doc + kDocDlcText, changeDate.getSeconds());
      vPutLe32(doc + kDocLen, card.getBody() ? uint32_t(card.getBody()->getSize()) : 0);
      documentChanged = true;
    }
  }

  // The one write of the DOC record; the document then owns its name chain
  // and its field records.
  bool writeRecord() {
    int status;
    if (isNew) {
      status = d_createrecord(lawdb::DOC, doc);
    } else {
      d_setcurrent(&docAddr);
      status = d_writerecord(doc);
    }
    if (status != S_OKAY) return recordFailed();
    d_getcurrent(&docAddr);
    if (d_setowner(lawdb::DOCNAME) != S_OKAY || d_setowner(lawdb::DOCFLD) != S_OKAY)
      return recordFailed();
    return true;
  }

  bool storeNameAndAttachments() {
    if (!nameChanged) return true;
    vString oldList;
    if (!isNew) {
      readLineChainPart(oldList, lawdb::DOCNAME, 2);
      d_setcurrent(&docAddr);
      if (!clearSet(lawdb::DOCNAME)) return fail("putDocument clearSet FAILED");
    }
    const vString name = getCardName(card);
    if (!putLineToSet(name.c_str(), lawdb::DOCNAME, lawdb::LINE, 0))
      return fail("putDocument putLineToSet FAILED");
    const vString attachments = card.collectAttachments();
    if (!putDocAttachment(session, session.getAttachArchive(moduleId), attachments.c_str(),
                          oldList.c_str(), docNo))
      return fail("putDocument putDocAttachment FAILED");
    documentChanged = true;
    return true;
  }

  // Every value of a field of the main template changed since its last store.
  bool storeChangedFields() {
    vsTemplate* mainTemplate = module->getMainTemplate();
    vsFieldValueList& values = card.getValues();
    for (int32_t i = 0; i < values.getCount(); ++i) {
      vsFieldValue* value = values.item(i);
      vsField* field = value->getField();
      if (field == nullptr || field->getId() <= 5) continue;
      if (mainTemplate == nullptr || mainTemplate->findField(field->getId()) == nullptr) continue;
      // The value records move the currency (a key-list insert looks for its
      // neighbour's document): the document is made the owner of its field
      // records again before every step.
      if (!ownFields(docAddr)) return recordFailed();
      if (!(findDocField(field->getId()) < value->getDate().getSeconds())) continue;
      if (!storeField(*value, *field)) return false;
    }
    return true;
  }

  bool storeField(vsFieldValue& value, vsField& field) {
    const int32_t fieldId = field.getId();
    value.setChanged(true);
    documentChanged = true;
    if (!isNew && (!ownFields(docAddr) || !deletePrm(docNo, &value, module, flags)))
      return fail("putDocument deletePrm FAILED");
    if (!ownFields(docAddr) || !createPrm(docNo, value, module, changeDate, flags))
      return fail("putDocument createPrm FAILED");
    if (field.getType() == ftArchive) {
      if (value.getCount() > 0) {
        if (!createParam(docNo, fieldId, dbVersion)) return fail("putDocument createParam FAILED");
      } else if (!deleteParam(docNo, fieldId, dbVersion)) {
        return fail("putDocument deleteParam FAILED");
      }
    }
    const int32_t statusField = module->getStatusField();
    if (statusField != 0 && fieldId == statusField) {
      uint8_t docStatus[2];
      vPutLe16(docStatus,
               value.getCount() > 0 ? uint32_t(std::atoi(value.getValue(0).c_str())) : 0);
      if (d_setcurrent(&docAddr) != S_OKAY || d_writefield(lawdb::DOCSTATUS, docStatus) != S_OKAY)
        return recordFailed();
    }
    return true;
  }

  // A new document joins the mask of every document of the module.
  bool countInModule() {
    if (isNew && !createParam(docNo, vsMaskAllDocuments, dbVersion))
      return fail("putDocument createParam2 FAILED");
    return true;
  }

  // The card's sections in the card archive (the stored keywords carried
  // over), and the document's place in the sort orders.
  bool storeCard() {
    if (!documentChanged) return true;
    vsDocArchive* cards = session.getCardArchive(moduleId);
    if (cards == nullptr) cards = session.recreateCardArchive(moduleId);
    if (cards == nullptr) return fail("putDocument createCardsArchive FAILED");
    vMemStream& stream = sections.emplace(1024, 1024);
    if (!keepOrder) {
      std::unique_ptr<vsCardSections> stored;
      if (!readStoredSections(session, cards, docNo, stored))
        return fail("putDocument putCard FAILED");
      carryKeywords(card, stored.get());
    }
    if (!card.writeSections(&stream) || stream.seek(0) != 0)
      return fail("putDocument putCard FAILED");
    if (!vsKeepArchiveVersion(cards, docNo, &session) ||
        !cards->put(&stream, docNo, 0, &session, vInfinite, 6))
      return fail("putDocument putCard FAILED");
    if (!keepOrder && !session.sortDocument(moduleId, docNo))
      return fail("putDocument sortDocument FAILED");
    return true;
  }

  // A changed text into the text archive, its kind and the mask of documents
  // with a text, then the gallery's record of the pictures it shows.
  bool storeText() {
    if (card.getBody() == nullptr || !textChanged) return true;
    vsDocArchive* texts = session.getTextArchive(moduleId);
    if (texts == nullptr) texts = session.recreateTextArchive(moduleId);
    if (texts == nullptr) return fail("putDocument Archive->put2 FAILED");
    if (!vsKeepArchiveVersion(texts, docNo, &session) ||
        !texts->put(card.getBody(), docNo, uint16_t(card.getBodyKind()), &session, vInfinite, 6))
      return fail("putDocument Archive->put2 FAILED");
    card.getBody()->seek(0);
    d_setcurrent(&docAddr);
    if (!createContentsParam(docNo, card.getBodyKind()))
      return fail("putDocument createContentsParam3 FAILED");
    if (!createParam(docNo, vsMaskTexts, dbVersion)) return fail("putDocument createParam3 FAILED");
    return updateMode || updateGallery();
  }

  // The gallery forgets the document's old pictures and learns its new ones;
  // a picture the gallery lacks fails the store with a warning per name.
  bool updateGallery() {
    std::unique_ptr<vSortedStringArrayNoCase> names = card.collectPictureNames();
    const bool anyNames = names && names->getCount() > 0;
    if (isNew && !anyNames) return true;
    StoreGallery gallery(module);
    if (gallery.isPresent() && !isNew) gallery.get().removeDocument(docNo);
    if (anyNames) gallery.get().addDocument(docNo, names.get(), changeDate);
    if (!gallery.saveChanged()) {
      if (!session.isError()) session.copyError(gallery.get());
      return fail("putDocument incorrectImage FAILED");
    }
    if (names && names->getCount() > 0) {
      for (int32_t k = 0; k < names->getCount(); ++k)
        card.addWarning(
            vStatus(erGalleryPicture, static_cast<vString*>(names->getItem(k))->c_str()));
      return fail("putDocument incorrectImage FAILED");
    }
    return true;
  }

  bool recordChange() {
    d_setcurrent(&docAddr);
    if (documentChanged && !createDbChange(docNo, operationDate, changeDate, isNew ? 1 : 0))
      return fail("putDocument createDbChange FAILED");
    return true;
  }

  // The source file of a new document when asked for, or of one whose
  // automatic number changed.
  bool writeSource() {
    if (updateMode || !((isNew && (flags & vsPutWriteSource)) || rewriteSource)) return true;
    // The sections just archived are the card's as it stands: nothing after
    // storeCard changes them.
    return writeSourceFile(session, card, module, sections ? &*sections : nullptr);
  }

  vsStorageSession& session;
  const int32_t moduleId;
  vsModule* const module;
  vsCard& card;
  const vDateTime& operationDate;
  const vDateTime& changeDate;
  const int32_t flags;
  const int32_t dbVersion;
  const bool updateMode;
  const bool keepOrder;

  uint8_t doc[kDocSize] = {};
  uint32_t docNo = 0;
  bool isNew = true;
  DbAddr docAddr = 0;
  uint32_t oldNameDate = 0;
  uint32_t oldTextDate = 0;
  std::optional<vIniFile> description;
  // The card's sections as storeCard wrote them into the card archive.
  std::optional<vMemStream> sections;
  bool rewriteSource = false;
  bool refreshAnchors = false;
  bool nameChanged = false;
  bool textChanged = false;
  bool documentChanged = false;
};

} // namespace

int32_t vsStorageSession::putDocument(int32_t moduleId, vsCard& card,
                                      const vDateTime& operationDate, const vDateTime& changeDate,
                                      int32_t flags) {
  vsModule* module = vsModuleBase::moduleById(moduleId);
  if (module == nullptr) return failed(*this, "putDocument module not found");
  return DocumentPut(*this, moduleId, module, card, operationDate, changeDate, flags).run();
}

// ------------------------------------------------------------------ eraseDocument

int32_t vsStorageSession::eraseDocument(int32_t moduleId, vsCard& card,
                                        const vDateTime& operationDate, const vDateTime& changeDate,
                                        int32_t flags) {
  vsModule* module = vsModuleBase::moduleById(moduleId);
  if (module == nullptr) return 0;
  const uint32_t docNo = card.getDocNo();

  // 1. and 2. The record, its attachment list and its name chain.
  int status = d_findkey(lawdb::DOCID, &docNo);
  if (status == S_NOTFOUND) return 1;
  if (status != S_OKAY) return 0;
  DbAddr docAddr = 0;
  d_getcurrent(&docAddr);
  if (d_setowner(lawdb::DOCNAME) != S_OKAY || d_setowner(lawdb::DOCFLD) != S_OKAY) return 0;
  vString attachments;
  if (!readLineChainPart(attachments, lawdb::DOCNAME, 2)) return 0;
  d_setcurrent(&docAddr);
  if (!clearSet(lawdb::DOCNAME)) return 0;

  // 3. Field records, dictionaries, key lists and masks.
  if (!ownFields(docAddr) || !deletePrm(docNo, nullptr, module, flags)) return 0;
  if (!removeDocFromParams(docNo)) return 0;

  // 4. The sorted list.
  if (!(flags & vsPutUpdate) && !unsortDocument(moduleId, docNo)) return 0;

  // 5. and 6. The record itself, and the change record.
  if (d_findkey(lawdb::DOCID, &docNo) != S_OKAY || d_deleterecord() != S_OKAY) return 0;
  if (!createDbChange(docNo, operationDate, changeDate, 0)) return 0;

  // 7. Text and card.
  for (vsDocArchive* archive : {getTextArchive(moduleId), getCardArchive(moduleId)}) {
    if (archive != nullptr && archive->exists(docNo) &&
        (!vsKeepArchiveVersion(archive, docNo, this) || !archive->erase(docNo, this, vInfinite)))
      return 0;
  }

  // 8. Picture references.
  {
    StoreGallery gallery(module);
    if (gallery.isPresent()) {
      gallery.get().removeDocument(docNo);
      if (!gallery.saveChanged()) {
        if (!isError()) copyError(gallery.get());
        return 0;
      }
    }
  }

  // 9. Attachments.
  if (!attachments.isEmpty() &&
      !putDocAttachment(*this, getAttachArchive(moduleId), "", attachments.c_str(), docNo))
    return 0;
  return 1;
}

// ------------------------------------------------------------------ repairDocument

int32_t vsStorageSession::repairDocument(uint32_t docNo, vsDocArchive* textArchive,
                                         vsDocArchive* attachArchive, const vDateTime& date,
                                         vsGalary* gallery) {
  if (d_transbegin("Start") != S_OKAY) return 0;
  int32_t result = 1;
  if (d_findkey(lawdb::DOCID, &docNo) == S_OKAY) {
    DbAddr docAddr = 0;
    d_getcurrent(&docAddr);
    vString attachments;
    bool ok = d_setowner(lawdb::DOCNAME) == S_OKAY && d_setowner(lawdb::DOCFLD) == S_OKAY &&
              readLineChainPart(attachments, lawdb::DOCNAME, 2) != 0;
    ok = ok && d_setcurrent(&docAddr) == S_OKAY && clearSet(lawdb::DOCNAME) != 0;
    ok = ok && ownFields(docAddr) && deletePrm(docNo, nullptr, nullptr, 0) != 0;
    ok = ok && removeDocFromParams(docNo) != 0 && createDbChange(docNo, date, date, 0) != 0;
    ok = ok && d_setcurrent(&docAddr) == S_OKAY && d_deleterecord() == S_OKAY;
    if (ok && !attachments.isEmpty())
      ok = putDocAttachment(*this, attachArchive, "", attachments.c_str()) != 0;
    if (!ok) result = 0;
  }
  if (!vsEndTransaction(result != 0)) return 0;
  if (textArchive != nullptr && textArchive->exists(docNo) &&
      !textArchive->erase(docNo, this, vInfinite))
    return 0;
  if (gallery != nullptr) gallery->removeDocument(docNo);
  return 1;
}
