// Storing and removing one document: putDocument, eraseDocument,
// repairDocument and the attachment list of a document.
//
// Every operation works on the engine's current database (the module's "law"
// database, selected by the caller) inside the caller's engine transaction;
// a failed step ends the operation with 0 and leaves the undoing of record
// changes to the caller's abort. Archive, gallery and source-file changes made
// before a failure stay.
#include "storage/vsdocstore.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "foundation/vbytes.h"
#include "foundation/vdatetime.h"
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
#include "storage/vsdocarchive.h"
#include "storage/vsfieldvalue.h"
#include "storage/vsgalary.h"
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
    if (::access(file.c_str(), F_OK) == 0) {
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
// the source file's folder, then renamed over it. False with the reason on
// the session.
bool writeSourceFile(vsStorageSession& session, vsCard& card, vsModule* module) {
  vString path = card.getSourcePath(module->getSourcePath().c_str());
  path.setUnixStyle();
  const vString folder = path.getDirectory();
  if (!vCreateFolder(folder.c_str())) {
    session.setError(erFileWrite, folder.c_str());
    return false;
  }
  vTempFileStream file(folder.c_str());
  if (!card.putHtml(&file) || !file.commit(path.c_str())) {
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

int32_t putDocAttachment(vsStorageSession& session, vsDocArchive* archive, const char* newList,
                         const char* oldList) {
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
      // The link's second '/'-separated part is the attachment's number.
      vString token;
      vString walk(link);
      walk.setCursor(0);
      if (!walk.nextToken(token, "/") || !walk.nextToken(token, "/")) continue;
      const uint32_t number = uint32_t(std::strtoul(token.c_str(), nullptr, 10));
      if (number == 0 || !archive->exists(number)) continue;
      if (!archive->erase(number, &session, vInfinite)) return 0;
    }
  }
  if (fresh.isEmpty()) return 1;
  return putLineToSet(fresh.c_str(), lawdb::DOCNAME, lawdb::LINE, 0);
}

// ------------------------------------------------------------------ putDocument

int32_t vsStorageSession::putDocument(int32_t moduleId, vsCard& card,
                                      const vDateTime& operationDate, const vDateTime& changeDate,
                                      int32_t flags) {
  vsModule* module = vsModuleBase::moduleById(moduleId);
  if (module == nullptr) return failed(*this, "putDocument module not found");
  const int32_t dbVersion = module->getVersionInfo().getDbVersion();
  const bool updateMode = (flags & vsPutUpdate) != 0;
  const bool keepOrder = (flags & (vsPutUpdate | vsPutNoSorting)) != 0;

  // 2. The document's number.
  uint8_t doc[kDocSize] = {};
  uint32_t docNo = card.getDocNo();
  if (docNo == 0) {
    const int status = d_lastkeyread(lawdb::DOCID, doc);
    if (status == S_OKAY)
      docNo = vGetLe32(doc) + 1;
    else if (status == S_NOTFOUND)
      docNo = 1000;
    else
      return failed(*this, "putDocument CREATE_RECORD/PUT_DATA_INTO_CRU FAILED");
    card.setDocNo(docNo);
  }

  // 3. The stored record, or a new one.
  std::memset(doc, 0, sizeof doc);
  bool isNew = true;
  int status = d_findkey(lawdb::DOCID, &docNo);
  if (status == S_OKAY) {
    if (d_readrecord(doc) != S_OKAY)
      return failed(*this, "putDocument CREATE_RECORD/PUT_DATA_INTO_CRU FAILED");
    isNew = false;
  } else if (status != S_NOTFOUND) {
    return failed(*this, "putDocument CREATE_RECORD/PUT_DATA_INTO_CRU FAILED");
  } else {
    vPutLe32(doc, docNo);
    vPutLe32(doc + kDocDtg, changeDate.getSeconds());
  }
  DbAddr docAddr = 0;
  if (!isNew) d_getcurrent(&docAddr);
  const uint32_t oldNameDate = vGetLe32(doc + kDocDlcName);
  const uint32_t oldTextDate = vGetLe32(doc + kDocDlcText);

  // 4. Automatic and calculated values.
  bool rewriteSource = false;
  bool refreshAnchors = false;
  bool documentChanged = false;
  if (!updateMode) {
    std::optional<vIniFile> description;
    vsFieldValueList& values = card.getValues();
    for (int32_t i = 0; i < values.getCount(); ++i) {
      vsFieldValue* value = values.item(i);
      vsField* field = value->getField();
      if (field == nullptr) continue;
      if (field->isAutoNumber()) {
        vString text(value->getCount() > 0 ? value->getValue(0).c_str() : "");
        if (field->takeNumber(text, isNew, firstValues(card))) {
          replaceTexts(*value, text.c_str());
          value->setDate(changeDate);
          if (!isNew) rewriteSource = true;
          if (value->isLinked()) refreshAnchors = true;
        }
        // A failure of the counter file is told once, as a warning.
        if (field->isError()) {
          card.addWarning(vStatus(*field));
          field->clearError();
        }
      }
      if (field->isCalculated()) {
        uint32_t old = 0;
        if (!isNew && ownFields(docAddr)) {
          old = getDocFieldDateValue(field->getId());
          d_setcurrent(&docAddr);
        }
        if (!description) description.emplace(module->getDescriptionPath().c_str());
        const int32_t fresh = calcField(field->getCalcText().c_str(), *description, values);
        vString text;
        text.format("%d", int(fresh));
        replaceTexts(*value, text.c_str());
        if (uint32_t(fresh) != old) {
          value->setDate(changeDate);
          value->setChanged(true);
        }
      }
    }
  }

  // 5. Anchors of values that took a number.
  if (refreshAnchors) card.refreshFieldAnchors(changeDate, nullptr);

  // 6. and 7. Name and text dates.
  const bool nameChanged = oldNameDate < getCardNameDate(card).getSeconds();
  if (nameChanged) vPutLe32(doc + kDocDlcName, changeDate.getSeconds());
  const bool textChanged = oldTextDate < card.getBodyDate().getSeconds();
  if (textChanged) {
    vPutLe32(doc + kDocDlcText, changeDate.getSeconds());
    vPutLe32(doc + kDocLen, card.getBody() ? uint32_t(card.getBody()->getSize()) : 0);
    documentChanged = true;
  }

  // 8. The one write of the DOC record.
  if (isNew) {
    status = d_createrecord(lawdb::DOC, doc);
  } else {
    d_setcurrent(&docAddr);
    status = d_writerecord(doc);
  }
  if (status != S_OKAY) return failed(*this, "putDocument CREATE_RECORD/PUT_DATA_INTO_CRU FAILED");
  d_getcurrent(&docAddr);

  // 9. The document owns its name chain and its field records.
  if (d_setowner(lawdb::DOCNAME) != S_OKAY || d_setowner(lawdb::DOCFLD) != S_OKAY)
    return failed(*this, "putDocument CREATE_RECORD/PUT_DATA_INTO_CRU FAILED");

  // 10. Name and attachment list.
  if (nameChanged) {
    vString oldList;
    if (!isNew) {
      readLineChainPart(oldList, lawdb::DOCNAME, 2);
      d_setcurrent(&docAddr);
      if (!clearSet(lawdb::DOCNAME)) return failed(*this, "putDocument clearSet FAILED");
    }
    const vString name = getCardName(card);
    if (!putLineToSet(name.c_str(), lawdb::DOCNAME, lawdb::LINE, 0))
      return failed(*this, "putDocument putLineToSet FAILED");
    const vString attachments = card.collectAttachments();
    if (!putDocAttachment(*this, getAttachArchive(moduleId), attachments.c_str(), oldList.c_str()))
      return failed(*this, "putDocument putDocAttachment FAILED");
    documentChanged = true;
  }

  // 11. Field values changed since their last store.
  vsTemplate* mainTemplate = module->getMainTemplate();
  const int32_t statusField = module->getStatusField();
  vsFieldValueList& values = card.getValues();
  for (int32_t i = 0; i < values.getCount(); ++i) {
    vsFieldValue* value = values.item(i);
    vsField* field = value->getField();
    if (field == nullptr || field->getId() <= 5) continue;
    if (mainTemplate == nullptr || mainTemplate->findField(field->getId()) == nullptr) continue;
    const int32_t fieldId = field->getId();
    // The value records move the currency (a key-list insert looks for its
    // neighbour's document): the document is made the owner of its field
    // records again before every step.
    if (!ownFields(docAddr))
      return failed(*this, "putDocument CREATE_RECORD/PUT_DATA_INTO_CRU FAILED");
    if (!(findDocField(fieldId) < value->getDate().getSeconds())) continue;
    value->setChanged(true);
    documentChanged = true;
    if (!isNew && (!ownFields(docAddr) || !deletePrm(docNo, value, module, flags)))
      return failed(*this, "putDocument deletePrm FAILED");
    if (!ownFields(docAddr) || !createPrm(docNo, *value, module, changeDate, flags))
      return failed(*this, "putDocument createPrm FAILED");
    if (field->getType() == ftArchive) {
      if (value->getCount() > 0) {
        if (!createParam(docNo, fieldId, dbVersion))
          return failed(*this, "putDocument createParam FAILED");
      } else if (!deleteParam(docNo, fieldId, dbVersion)) {
        return failed(*this, "putDocument deleteParam FAILED");
      }
    }
    if (statusField != 0 && fieldId == statusField) {
      uint8_t docStatus[2];
      vPutLe16(docStatus,
               value->getCount() > 0 ? uint32_t(std::atoi(value->getValue(0).c_str())) : 0);
      if (d_setcurrent(&docAddr) != S_OKAY || d_writefield(lawdb::DOCSTATUS, docStatus) != S_OKAY)
        return failed(*this, "putDocument CREATE_RECORD/PUT_DATA_INTO_CRU FAILED");
    }
  }

  // 12. Every document of the module.
  if (isNew && !createParam(docNo, vsMaskAllDocuments, dbVersion))
    return failed(*this, "putDocument createParam2 FAILED");

  // 13. The card.
  if (documentChanged) {
    vsDocArchive* cards = getCardArchive(moduleId);
    if (cards == nullptr) cards = recreateCardArchive(moduleId);
    if (cards == nullptr) return failed(*this, "putDocument createCardsArchive FAILED");
    vMemStream stream(1024, 1024);
    if (!keepOrder) {
      std::unique_ptr<vsCardSections> stored;
      if (!readStoredSections(*this, cards, docNo, stored))
        return failed(*this, "putDocument putCard FAILED");
      carryKeywords(card, stored.get());
    }
    if (!card.writeSections(&stream) || stream.seek(0) != 0)
      return failed(*this, "putDocument putCard FAILED");
    if (!cards->put(&stream, docNo, 0, this, vInfinite, 6))
      return failed(*this, "putDocument putCard FAILED");
    if (!keepOrder && !sortDocument(moduleId, docNo))
      return failed(*this, "putDocument sortDocument FAILED");
  }

  // 14. The text and the pictures it shows.
  if (card.getBody() != nullptr && textChanged) {
    vsDocArchive* texts = getTextArchive(moduleId);
    if (texts == nullptr) texts = recreateTextArchive(moduleId);
    if (texts == nullptr) return failed(*this, "putDocument Archive->put2 FAILED");
    if (!texts->put(card.getBody(), docNo, uint16_t(card.getBodyKind()), this, vInfinite, 6))
      return failed(*this, "putDocument Archive->put2 FAILED");
    card.getBody()->seek(0);
    d_setcurrent(&docAddr);
    if (!createContentsParam(docNo, card.getBodyKind()))
      return failed(*this, "putDocument createContentsParam3 FAILED");
    if (!createParam(docNo, vsMaskTexts, dbVersion))
      return failed(*this, "putDocument createParam3 FAILED");
    if (!updateMode) {
      std::unique_ptr<vSortedStringArrayNoCase> names = card.collectPictureNames();
      const bool anyNames = names && names->getCount() > 0;
      if (!isNew || anyNames) {
        StoreGallery gallery(module);
        if (gallery.isPresent() && !isNew) gallery.get().removeDocument(docNo);
        if (anyNames) gallery.get().addDocument(docNo, names.get(), changeDate);
        if (!gallery.saveChanged()) {
          if (!isError()) copyError(gallery.get());
          return failed(*this, "putDocument incorrectImage FAILED");
        }
        if (names && names->getCount() > 0) {
          for (int32_t k = 0; k < names->getCount(); ++k)
            card.addWarning(
                vStatus(erGalleryPicture, static_cast<vString*>(names->getItem(k))->c_str()));
          return failed(*this, "putDocument incorrectImage FAILED");
        }
      }
    }
  }

  // 15. The change record.
  d_setcurrent(&docAddr);
  if (documentChanged && !createDbChange(docNo, operationDate, changeDate, isNew ? 1 : 0))
    return failed(*this, "putDocument createDbChange FAILED");

  // 16. The source file.
  int32_t result = 1;
  if (!updateMode && ((isNew && (flags & vsPutWriteSource)) || rewriteSource))
    result = writeSourceFile(*this, card, module) ? 1 : 0;
  return result;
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
    if (archive != nullptr && archive->exists(docNo) && !archive->erase(docNo, this, vInfinite))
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
      !putDocAttachment(*this, getAttachArchive(moduleId), "", attachments.c_str()))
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
