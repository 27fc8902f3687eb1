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

// The journal written for the kept versions now, if any (its full name).
vString& writtenJournal() {
  static vString path;
  return path;
}

// Empties the journal: the changes it covered stand. The file itself stays,
// so that the next transaction rewrites it without a wait for its folder.
void dropJournal() {
  vString& path = writtenJournal();
  if (path.isEmpty()) return;
  // Left full, it only makes the next open check numbers that agree.
  vFileStream out(-1, 0);
  if (out.openUpdate(path.c_str())) vIo().truncate(out.getHandle(), 0);
  path.clear();
}

// The journal's layout: "VSAJ", the entry count, the CRC-32 of what follows
// the header and its length; then per entry the archive (1 text, 2 card,
// 3 attachment), the number, flags (1 held before, 2 erased bytes follow),
// the erased version's kind, its size and the number of an attachment's
// document (0 for the others), and the erased bytes. Only erased
// attachments are entered.
// Little-endian. An empty file: no transaction under way.
constexpr uint32_t kJournalMagic = 0x4A415356; // "VSAJ"
constexpr uint8_t kJournalText = 1, kJournalCard = 2, kJournalAttachment = 3;
constexpr uint8_t kJournalHeld = 1, kJournalBytes = 2;
constexpr size_t kJournalHead = 16;

uint8_t journalKind(vsModule* module, const vsDocArchive* archive) {
  if (archive == module->getTextArchive()) return kJournalText;
  if (archive == module->getCardArchive()) return kJournalCard;
  if (archive == module->getAttachArchive()) return kJournalAttachment;
  return 0;
}

vString journalPath(vsModule* module) {
  return vFolderWithSeparator(module->getFolder().c_str()) + vsArchiveJournal;
}

// Syncs each archive of the kept versions the journal covers.
bool syncJournalled(vsModule* module, vStatus* sink) {
  std::vector<vsDocArchive*> archives;
  for (const KeptVersion& k : keptVersions())
    if (journalKind(module, k.archive) != 0 &&
        std::find(archives.begin(), archives.end(), k.archive) == archives.end())
      archives.push_back(k.archive);
  // Every file's writing is started before the first wait.
  for (vsDocArchive* archive : archives) archive->startSyncChanges();
  for (vsDocArchive* archive : archives)
    if (!archive->syncChanges(sink, vInfinite)) return false;
  return true;
}

// The module whose journal is written.
vsModule*& journalModule() {
  static vsModule* module = nullptr;
  return module;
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
  // The versions put back reach the disk before the journal that could
  // put them right goes.
  if (!writtenJournal().isEmpty()) {
    vsModule* module = journalModule();
    if (module == nullptr || !syncJournalled(module, sink))
      ok = false;
    else
      dropJournal();
    // A journal that stays is checked by the next open.
    writtenJournal().clear();
  }
  kept.clear();
  return ok;
}

void vsForgetArchiveWrites() {
  keptVersions().clear();
  dropJournal();
}

bool vsMakeArchiveWritesDurable(vsModule* module, vStatus* sink) {
  if (module == nullptr) return true;
  std::vector<uint8_t> bytes(kJournalHead);
  uint32_t entries = 0;
  for (const KeptVersion& k : keptVersions()) {
    const uint8_t kind = journalKind(module, k.archive);
    if (kind == 0) continue;
    // An attachment left without its record is only a file too many; one
    // erased while its record may still name it is entered.
    if (kind == kJournalAttachment && (!k.present || k.archive->exists(k.number))) continue;
    // A version still there needs no bytes: the change either added it or
    // wrote a new version over it, which stays whatever the records.
    const bool erased = k.present && !k.archive->exists(k.number);
    uint8_t head[16];
    head[0] = kind;
    vPutLe32(head + 1, k.number);
    head[5] = uint8_t((k.present ? kJournalHeld : 0) | (erased ? kJournalBytes : 0));
    vPutLe16(head + 6, k.version);
    const uint32_t size = erased ? uint32_t(k.bytes->getContentSize()) : 0;
    vPutLe32(head + 8, size);
    vPutLe32(head + 12, kind == kJournalAttachment ? k.owner : 0);
    bytes.insert(bytes.end(), head, head + sizeof head);
    if (erased) {
      const size_t at = bytes.size();
      bytes.resize(at + size);
      if (k.bytes->seek(0) != 0 || (size > 0 && !k.bytes->readExact(bytes.data() + at, size))) {
        if (sink != nullptr && !sink->isError()) sink->setError(erFileWrite, vsArchiveJournal);
        return false;
      }
    }
    ++entries;
  }
  if (entries == 0) return true;
  vPutLe32(bytes.data(), kJournalMagic);
  vPutLe32(bytes.data() + 4, entries);
  const uint32_t body = uint32_t(bytes.size() - kJournalHead);
  vPutLe32(bytes.data() + 8, uint32_t(crc32(0, bytes.data() + kJournalHead, body)));
  vPutLe32(bytes.data() + 12, body);
  const vString path = journalPath(module);
  {
    // Rewritten in place and synced before any archive change is: a cut in
    // the middle leaves a journal whose check fails and archives whose
    // changes never reached the disk. Never deferred.
    const bool existed = vFileExists(path.c_str());
    vFileStream out(-1, 0);
    int rc = -1;
    if (out.openUpdate(path.c_str()) && out.writeAt(bytes.data(), uint32_t(bytes.size()), 0) &&
        out.flush(-1) && !out.isError() &&
        (out.getSize() <= int32_t(bytes.size()) ||
         vIo().truncate(out.getHandle(), int64_t(bytes.size())) == 0)) {
      do rc = vIo().sync(out.getHandle(), true);
      while (rc != 0 && errno == EINTR);
    }
    if (rc != 0 || (!existed && !vSyncFolderOf(path.c_str()))) {
      if (sink != nullptr && !sink->isError()) sink->setError(erFileWrite, path.c_str());
      return false;
    }
  }
  writtenJournal() = path;
  journalModule() = module;
  return syncJournalled(module, sink);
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

// The journal's part of vsRecoverArchiveWrites.
int32_t recoverJournalled(vsModule* module, vStatus* sink) {
  const vString path = journalPath(module);
  vFileStream in(-1, 0x10000);
  if (!in.openRead(path.c_str())) return 1;
  const int32_t size = in.getSize();
  if (size <= 0) {
    // Emptied, and left by a request that did not reach its end.
    in.close();
    vRemoveFile(path.c_str());
    return 1;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  const bool read = in.readExact(bytes.data(), uint32_t(bytes.size()));
  in.close();
  auto fail = [&](uint32_t code, const char* what) {
    if (sink != nullptr && !sink->isError()) sink->setError(code, what);
    return 0;
  };
  if (!read) return fail(erFileRead, path.c_str());
  // A journal cut off while it was written: the archives' changes it was
  // to cover were never synced, so there is nothing to put right.
  if (bytes.size() < kJournalHead || vGetLe32(bytes.data()) != kJournalMagic ||
      vGetLe32(bytes.data() + 12) != bytes.size() - kJournalHead ||
      vGetLe32(bytes.data() + 8) !=
          uint32_t(crc32(0, bytes.data() + kJournalHead, uInt(bytes.size() - kJournalHead)))) {
    vLog("An archive journal cut off while it was written is dropped", 0);
    writtenJournal() = path;
    dropJournal();
    return 1;
  }
  const uint32_t entries = vGetLe32(bytes.data() + 4);
  size_t at = kJournalHead;
  std::vector<vsDocArchive*> changed;
  int32_t putRight = 0;
  for (uint32_t e = 0; e < entries; ++e) {
    if (at + 16 > bytes.size()) return fail(erFileRead, path.c_str());
    const uint8_t* head = bytes.data() + at;
    const uint32_t number = vGetLe32(head + 1);
    const uint8_t flags = head[5];
    const uint16_t version = vGetLe16(head + 6);
    const uint32_t length = vGetLe32(head + 8);
    at += 16;
    if ((flags & kJournalBytes) && length > bytes.size() - at)
      return fail(erFileRead, path.c_str());
    const uint8_t* erased = bytes.data() + at;
    if (flags & kJournalBytes) at += length;
    const bool attachment = head[0] == kJournalAttachment;
    vsDocArchive* archive = head[0] == kJournalText   ? module->getTextArchive()
                            : head[0] == kJournalCard ? module->getCardArchive()
                            : attachment              ? module->getAttachArchive()
                                                      : nullptr;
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
    } else if (recorded && !held && (flags & kJournalBytes)) {
      // Erased by a transaction whose records still stand.
      vMemStream back(length + 16, 4096);
      ok = (length == 0 || back.writeBlock(erased, length)) && back.seek(0) == 0 &&
           archive->put(&back, number, version, &own, vInfinite, 6);
    } else {
      continue;
    }
    if (!ok) {
      logPutFailure("archive recovery FAILED", own, number);
      if (sink != nullptr && !sink->isError()) sink->copyError(own);
      return 0;
    }
    ++putRight;
    if (std::find(changed.begin(), changed.end(), archive) == changed.end())
      changed.push_back(archive);
  }
  for (vsDocArchive* archive : changed)
    if (!archive->syncChanges(sink, vInfinite)) return 0;
  if (putRight > 0) {
    vString note;
    note.format("%d card or text versions put right after a cut-off document transaction",
                int(putRight));
    vLog(note.c_str(), 0);
  }
  if (!vRemoveFile(path.c_str())) return fail(erFileWrite, path.c_str());
  return 1;
}

} // namespace

int32_t vsRecoverArchiveWrites(vsModule* module, vStatus* sink) {
  if (module == nullptr) return 1;
  return recoverJournalled(module, sink);
}

void vsRemoveArchiveJournal(vsModule* module) {
  if (module == nullptr) return;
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
