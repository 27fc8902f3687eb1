// Calculated fields of a module (code 100): the first field of the main
// template that carries a calculation ("Calc", a rule section of the module's
// description) is computed for every document from the document's card and
// stored as the field's value.
//
// Each document's field records change in an engine transaction of their
// own, so that a stop or a failure between documents leaves every document
// either computed or as it was. Only the computed field's records are
// rewritten: the other fields keep their records and change dates. A key
// list of the field is written again from the records at the end. The card
// archive is not rewritten; the next store of a document computes the field
// into its card.
#include <memory>

#include "foundation/vcodepage.h"
#include "foundation/vdatetime.h"
#include "foundation/vinifile.h"
#include "foundation/vlogger.h"
#include "foundation/vprm.h"
#include "foundation/vprogress.h"
#include "foundation/vstream.h"
#include "foundation/vsync.h"
#include "foundation/vsystem.h"
#include "service/vdatasocket.h"
#include "storage/vscard.h"
#include "storage/vsdocarchive.h"
#include "storage/vsfieldvalue.h"
#include "storage/vskeylist.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"
#include "storage/vsrequestsink.h"
#include "storage/vsscheme.h"
#include "storage/vsvaluerec.h"
#include "storage/vsdocstore.h"
#include "storage/vslawread.h"
#include "storage/vslawtrans.h"

namespace {

constexpr int32_t kHeading = PROGRESS_TEXT_SEPARATOR | vsSinkList; // 28
constexpr uint32_t kArchiveWait = 5000;

vsField* firstCalculated(vsModule& module) {
  vsTemplate* fields = module.getMainTemplate();
  for (int32_t i = 0; fields != nullptr && i < fields->getCount(); ++i)
    if (fields->item(i)->isCalculated()) return fields->item(i);
  return nullptr;
}

// One run over the module's documents, under the base lock, with the
// module's "law" database selected.
class FieldCalculation {
 public:
  FieldCalculation(vDataSocket& session, vsModule& module, vsField& field, vProgressSink* sink)
      : session(session),
        module(module),
        field(field),
        sink(sink),
        description(module.getDescriptionPath().c_str()) {
    started.setNow();
  }

  // Walks the documents in number order; false when the user stopped or a
  // document's records could not be written (the session then holds why).
  bool run() {
    vsDocRecord doc;
    if (sink) sink->begin(&session, vsLastDocRecord(doc) ? int32_t(doc.number) : 0);
    cards = session.getCardArchive(module.getId());
    for (bool more = vsFirstDocRecord(doc); more;) {
      const uint32_t docNo = doc.number;
      if (!computeDocument(docNo)) return false;
      if (sink && !sink->setPos(&session, int32_t(docNo))) {
        session.setError(erUserBreak);
        return false;
      }
      // The document's records changed: its key position is found again.
      more = vsDocRecordExists(docNo) && vsNextDocRecord(doc);
    }
    return true;
  }

  // A key list of the field is written again from the records, so that it
  // holds the new values, also after a stop or a failure part of the way.
  void refreshKeyList() {
    const vString path = vsKeyListPath(module.getFolder().c_str(), field.getId());
    if (!vFileExists(path.c_str())) return;
    session.selectModuleDatabase(module.getId(), dbLaw);
    int written = 1;
    switch (field.getType()) {
      case ftDate:
      case ftLongDate:
      case ftNumber:
        written = writeDateKeyFile(&field, &module);
        break;
      case ftLine:
        written = writeStringKeyFile(&field, &module);
        break;
      case ftShortLine:
        written = writeShortKeyFile(&field, &module);
        break;
      default:
        break;
    }
    if (!written && !session.isError()) session.setError(erFileWrite, path.c_str());
  }

 private:
  // False only when the document's records could not be written.
  bool computeDocument(uint32_t docNo) {
    vsCard card(docNo);
    if (!readCard(docNo, card)) return true;
    vsFieldValue* value = card.getValues().findByField(field.getId());
    if (value == nullptr) return true;
    const int32_t number = calcField(field.getCalcText().c_str(), description, card.getValues());
    vString text;
    text.format("%d", int(number));
    value->clearValues();
    value->addValue(text.c_str());
    value->setDate(started);
    return store(docNo, *value);
  }

  // The document's card; false (passed over) when it has none or it does
  // not parse.
  bool readCard(uint32_t docNo, vsCard& card) {
    if (cards == nullptr) return false;
    try {
      if (!cards->exists(docNo)) return false;
      vMemStream stream(1024, 1024);
      if (!cards->get(&stream, docNo, &session, kArchiveWait)) {
        // A card that cannot be read is passed over; a busy archive is
        // told in the outcome.
        if (session.getCode() != erArcTimeout) session.clearError();
        return false;
      }
      stream.seek(0, 0);
      return card.load(module.getScheme(), &stream, false);
    } catch (...) {
      vLog("Exception at vDataSocket::getDocCardArchive. Continue...", 5);
      return false;
    }
  }

  // Replaces the field's records of the document in a transaction.
  bool store(uint32_t docNo, vsFieldValue& value) {
    vYield();
    if (!vsBeginTransaction("Start")) return failed(docNo);
    bool gone = false;
    const bool ok = vsReplaceDocFieldValue(docNo, value, module, started, gone);
    vYield();
    if (ok && gone) {
      // Gone meanwhile: nothing to write.
      vsEndTransaction(false);
      return true;
    }
    if (ok && vsEndTransaction(true)) return true;
    if (!ok) vsEndTransaction(false);
    return failed(docNo);
  }

  bool failed(uint32_t docNo) {
    if (!session.isError()) session.setError(erDbError, module.getFolder().c_str(), int32_t(docNo));
    return false;
  }

  vDataSocket& session;
  vsModule& module;
  vsField& field;
  vProgressSink* sink;
  vIniFile description;
  vDateTime started;
  vsDocArchive* cards = nullptr;
};

} // namespace

int32_t vDataSocket::calcModuleFields(int32_t moduleId, const vPrmList* input) {
  vsModule* module = vsModuleBase::moduleById(moduleId);
  if (module == nullptr) return 0;
  vProgressSink* sink = nullptr;
  if (!vsRequestSink(input, sink, this)) return 1;
  unlockBaseRead();

  int32_t locked = 0;
  try {
    locked = lockBaseFor(sink, "clearModule");
    if (!locked) {
      setError(erBaseLockTimeout, "clearModule");
    } else if (selectModuleDatabase(moduleId, dbLaw)) {
      if (vsField* field = firstCalculated(*module)) {
        vString heading;
        heading.format(vToCp1251("Рассчет поля '%s' модуля '%s' ").c_str(),
                       field->getName().c_str(), module->getTitle().c_str());
        vsSinkText(sink, this, heading.c_str(), kHeading);
        FieldCalculation calculation(*this, *module, *field, sink);
        calculation.run();
        calculation.refreshKeyList();
      }
    } else if (!isError()) {
      setError(erModuleDatabase, module->getFolder().c_str());
    }
    vsSinkOutcome(sink, *this, isError(), vToCp1251("Рассчет поля не произведен").c_str(),
                  vToCp1251("Рассчет поля успешно произведен").c_str());
  } catch (...) {
    vLog("Exception at vDataSocket::calcModuleFields. Continue...", 5);
  }
  if (locked) unlockBase();
  lockBaseRead("vDataSocket::calcModuleFields");
  return 1;
}
