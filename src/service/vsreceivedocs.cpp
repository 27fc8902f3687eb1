// The document stage of the update reception: deletes the documents a
// package lists as deleted, stores the new and changed documents its
// "update.ad" carries (card and text, as the update export writes them), and
// records the reception as a change of the module. Every document is handled
// under its own hold of the base lock and in its own document transaction,
// so that other sessions are served between documents and a document is
// either stored whole or left as it was.
//
// Counts are of what happened: a document the module did not hold is not
// counted as deleted, a store that failed is not counted (and marks the
// reception failed).
#include <exception>
#include <string>
#include <vector>

#include "foundation/vcodepage.h"
#include "foundation/vlogger.h"
#include "foundation/vlongset.h"
#include "foundation/vprogress.h"
#include "foundation/vstream.h"
#include "foundation/vsync.h"
#include "foundation/vsystem.h"
#include "service/vdatasocket.h"
#include "service/vsreceptionreport.h"
#include "service/vsupdatedescriptor.h"
#include "storage/vscard.h"
#include "storage/vsdocarchive.h"
#include "storage/vsdocstore.h"
#include "storage/vsmask.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"
#include "storage/vslawread.h"
#include "storage/vslawtrans.h"

namespace {

using Report = vsReceptionReport;

std::vector<uint32_t> numbersOf(const vLongSet& set) {
  vLongSet copy(set);
  std::vector<uint32_t> out;
  for (uint32_t n = copy.first(); n != vLongSet::none; n = copy.next()) out.push_back(n);
  return out;
}

// Whether the selected module database holds the document.
bool holdsDocument(uint32_t docNo) {
  return vsDocRecordExists(docNo);
}

class DocumentStage {
 public:
  DocumentStage(vDataSocket& session, vsUpdateDescriptor& d, const vString& folder,
                vProgressSink* sink, bool& failed)
      : session(session), d(d), folder(folder), sink(sink), report(sink, session), failed(failed) {
    start.setNow();
  }

  int32_t run();

 private:
  bool prepare();
  void deletionPass();
  void storingPass();
  bool storeDocument(uint32_t docNo, vMemStream& entry);
  void finish();
  void reportCounts();

  vDataSocket& session;
  vsUpdateDescriptor& d;
  vString folder;
  vProgressSink* sink;
  Report report;
  bool& failed;
  vsModule* module = nullptr;
  vsDocArchive archive;
  vDateTime start;
  int32_t result = 1;
  int32_t added = 0, changed = 0, texts = 0, deleted = 0;
};

bool DocumentStage::prepare() {
  module = vsModuleBase::moduleById(d.moduleId);
  if (module == nullptr) {
    session.setError(erModuleDatabase, "update.ad");
  } else {
    const vString path = vFolderWithSeparator(folder.c_str()) + "update.ad";
    if (!archive.reset(path.c_str())) session.copyError(archive);
    vsReceptionLock lock(session, "vDataSocket::getUpdate PutDocs");
    if (!lock.isHeld()) {
      failed = true;
    } else if (session.getTextArchive(d.moduleId) == nullptr &&
               session.recreateTextArchive(d.moduleId) == nullptr) {
      session.copyError(*module);
      if (!session.isError()) session.setError(erFileOpen, "arxiv.ad");
    }
  }
  if (session.isError()) {
    report.message(nullptr, Report::askStop);
    return false;
  }
  vLongSet all(d.setNews);
  all.unite(d.setChanged);
  all.unite(d.setDeleted);
  sink->begin(&session, int32_t(all.getCount()));
  return true;
}

void DocumentStage::deletionPass() {
  try {
    for (uint32_t docNo : numbersOf(d.setDeleted)) {
      vYield();
      if (sink->step(&session, 1) == 0) {
        result = 0;
        return;
      }
      vsReceptionLock lock(session, "vDataSocket::getUpdate DeleteDocs");
      if (!lock.isHeld()) {
        // That document is left alone; the reception does not count as done.
        failed = true;
      } else if (session.selectModuleDatabase(d.moduleId, dbLaw) && holdsDocument(docNo)) {
        vsCard card(docNo);
        const int32_t done = vsDocumentTransaction(
            session, d.moduleId, card, false, "eraseDocument",
            [&] { return session.eraseDocument(d.moduleId, card, start, d.endTime, vsPutUpdate); });
        if (done == 1)
          ++deleted;
        else
          failed = true;
      }
      lock.release();
      if (session.isError() && report.message(nullptr, Report::askGoOn) == 0) {
        result = 0;
        return;
      }
    }
  } catch (const std::exception&) {
    vLog("Exception at vDataSocket::getUpdate DeleteDocs. Continue...", 5);
    failed = true;
  }
}

bool DocumentStage::storeDocument(uint32_t docNo, vMemStream& entry) {
  entry.seek(0);
  vsCard card(docNo);
  if (!card.load(module->getScheme(), &entry, false)) {
    session.setError(erDocLoad, "update.ad");
    return false;
  }
  card.setDocNo(docNo);
  const bool isNew = d.setNews.contains(docNo);
  if (!session.selectModuleDatabase(d.moduleId, dbLaw)) return false;
  // A changed document the module does not hold is not this module's.
  if (!isNew && !holdsDocument(docNo)) return true;
  const int32_t done = vsDocumentTransaction(session, d.moduleId, card, false, "putDocument", [&] {
    return session.putDocument(d.moduleId, card, start, d.endTime, vsPutUpdate);
  });
  if (done != 1) return false;
  if (isNew)
    ++added;
  else
    ++changed;
  if (d.setTexts.contains(docNo)) ++texts;
  return true;
}

void DocumentStage::storingPass() {
  vLongSet documents(d.setNews);
  documents.unite(d.setChanged);
  try {
    for (uint32_t docNo : numbersOf(documents)) {
      vYield();
      if (sink->step(&session, 1) == 0) {
        result = 0;
        return;
      }
      vsReceptionLock lock(session, "vDataSocket::getUpdate PutDocs");
      if (!lock.isHeld()) {
        result = 0;
        failed = true;
        return;
      }
      vMemStream entry(1024, 0x10000);
      if (archive.exists(docNo) && archive.get(&entry, docNo, &session, vInfinite)) {
        if (!storeDocument(docNo, entry)) failed = true;
      } else {
        // The package lists a document it does not carry.
        failed = true;
      }
      lock.release();
      if (session.isError() && report.message(nullptr, Report::askGoOn) == 0) {
        result = 0;
        return;
      }
    }
  } catch (const std::exception&) {
    vLog("Exception at vDataSocket::getUpdate PutDocs. Continue...", 5);
    failed = true;
  }
}

// The reception's change record, dated a second before the stage began, and
// the module opened again so that its sort orders hold the new documents.
void DocumentStage::finish() {
  try {
    vsReceptionLock lock(session, "createDbChange");
    if (!lock.isHeld()) {
      result = 0;
      failed = true;
      return;
    }
    if (session.selectModuleDatabase(d.moduleId, dbLaw) && vsBeginTransaction("Start")) {
      vDateTime before(start);
      before.subtract(1);
      if (!vsEndTransaction(createDbChange(0, before, d.upTime, 1) != 0)) failed = true;
    } else {
      failed = true;
    }
    // The close brings the change record to the disk: one that cannot
    // fails the reception.
    if (!vsCloseCurrentDatabase()) failed = true;
    vsStorageSession::setCurrentDatabase(nullptr);
    session.selectModuleDatabase(d.moduleId, dbLaw);
    session.reopenModule(d.moduleId);
  } catch (const std::exception&) {
    vLog("Exception at vDataSocket::getUpdate FinishUpdate. Continue...", 5);
    failed = true;
  }
}

void DocumentStage::reportCounts() {
  report.text("Принято документов", Report::textResult);
  const struct {
    const char* format;
    int32_t count;
  } lines[] = {{"Новых и заказанных %d", added},
               {"Измененных %d", changed},
               {"Текстов %d", texts},
               {"Удалено %d", deleted}};
  vString text;
  for (const auto& line : lines) {
    text.format(vToCp1251(line.format).c_str(), int(line.count));
    report.textCp(text.c_str(), Report::textResult);
  }
}

int32_t DocumentStage::run() {
  if (!prepare()) return 0;
  deletionPass();
  if (result == 1) storingPass();
  reportCounts();
  archive.close();
  if (result == 1) finish();
  report.text(result == 1 && !failed ? "Прием документов успешно завершен."
                                     : "Прием документов завершен с ошибками.",
              Report::textResult);
  return result;
}

} // namespace

int32_t vDataSocket::receiveDocuments(vsUpdateDescriptor& descriptor, const vString& folder,
                                      vProgressSink* sink, bool& failed) {
  DocumentStage stage(*this, descriptor, folder, sink, failed);
  return stage.run();
}
