// Module operation 76: the analysis of a module and, on request, its repair.
// It checks that the module's parts agree: the document records against the
// document set (sort order (1, 2)) and the key lists of its sort fields, the
// text archive against the text set (sort order (1, 5)), and reports the
// word indexes; it writes a text report for people and the module state file
// (vsmodulestate.h) that a comparison reads.
//
// Input:  0 text  path of the state file; the report goes beside it, named
//                 as the state file with the character before a four-
//                 character extension replaced by 't'. Its folder must be
//                 one vsOperationFolder accepts.
//         1 int   flags: vsStateCore, vsStateArchive, vsStateIndexes,
//                 vsStateRepair, vsStateReadTexts
//         2 text  a description of the copy (stored first in the state file)
//         last    handle of the caller's progress sink
//
// With vsStateRepair the base lock the dispatcher took is given up and taken
// again under the name "3" for the work. Every repair step is a transaction
// of its own, and a part stopped by the user repairs nothing, so a stop
// leaves the module consistent. Both files are written through temporary
// files and appear only when the analysis ran.
#include <memory>
#include <string>
#include <vector>

#include "foundation/vbarename.h"
#include "foundation/vbytes.h"
#include "foundation/vcodepage.h"
#include "foundation/vdatetime.h"
#include "foundation/vfilestream.h"
#include "foundation/vlogger.h"
#include "foundation/vlongset.h"
#include "foundation/vprm.h"
#include "foundation/vprogress.h"
#include "foundation/vstream.h"
#include "foundation/vsync.h"
#include "foundation/vsystem.h"
#include "searchcore/vswordindex.h"
#include "service/vdatasocket.h"
#include "service/vschangeselection.h"
#include "service/vsexportfiles.h"
#include "service/vsmodulestate.h"
#include "storage/vsdocarchive.h"
#include "storage/vsdocstore.h"
#include "storage/vsgalary.h"
#include "storage/vskeylist.h"
#include "storage/vslawread.h"
#include "storage/vsmask.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"
#include "storage/vsrequestsink.h"
#include "storage/vsscheme.h"
#include "storage/vslawtrans.h"

namespace {

// The first number of the document set: archive entries below it are the
// archive's own.
constexpr uint32_t kFirstDocument = 1000;
constexpr int32_t kTextStatus = PROGRESS_TEXT_STATUS;

std::string cp(const char* utf8) {
  return vToCp1251(utf8);
}

// Members of a minus b.
vLongSet without(const vLongSet& a, const vLongSet& b) {
  vLongSet out(a);
  out.subtract(b);
  return out;
}

std::vector<uint32_t> membersOf(vLongSet set) {
  std::vector<uint32_t> out;
  for (uint32_t n = set.first(); n != vLongSet::none; n = set.next()) out.push_back(n);
  return out;
}

class ModuleSummary {
 public:
  ModuleSummary(vDataSocket& session, int32_t moduleId, vsModule* module, vProgressSink* sink,
                int32_t flags)
      : session(session), moduleId(moduleId), module(module), sink(sink), flags(flags) {}

  // Steps after the files are open; the state file's sections in order.
  void analyse();
  bool success = true;
  vsModuleStateWriter* state = nullptr;
  vStream* report = nullptr;

 private:
  void text(const vString& text, int32_t textFlags) {
    vsSinkText(sink, &session, text.c_str(), textFlags);
  }
  // A report line; its result becomes success when `counts`.
  void line(const vString& text, bool counts = true) {
    const bool written = report->writeLine(text.c_str());
    if (counts && !written) success = false;
  }
  bool stopped(int32_t answer) {
    if (answer == 0) success = false;
    return answer == 0;
  }

  void analyseCore();
  void repairCore(const vLongSet& documents);
  void checkKeyLists();
  void analyseArchive();
  void repairArchive(vsDocArchive* archive, const vLongSet& entries);
  void analyseIndexes();
  bool shrinkMask(int32_t kind, vLongSet& keep);

  vDataSocket& session;
  int32_t moduleId;
  vsModule* module;
  vProgressSink* sink;
  int32_t flags;
  bool repaired = false;
  vLongSet documents{64, 64}; // M: the document set
  vLongSet texts{64, 64};     // T: the text set
};

void ModuleSummary::analyse() {
  vDateTime now;
  now.setNow();
  line(vsTextf("Состояние модуля \"%s\" на %s %s", module->getName().c_str(),
               now.formatDate().c_str(), now.formatTime().c_str()),
       false);
  if (vsSortedSet* all = module->findSortOrderExact(1, vsMaskAllDocuments)) documents = *all;
  if (vsSortedSet* withText = module->findSortOrderExact(1, vsMaskTexts)) texts = *withText;
  documents.toBitmap();
  texts.toBitmap();
  text(vsTextf("Общий анализ ядра"), vsSinkHeading);
  line(vsTextf("Документов (маска) %d", int(documents.getCount())));

  if (flags & vsStateCore) analyseCore();
  if (!state->set(documents)) success = false;
  line(vsTextf("Документов с текстом (маска) %d", int(texts.getCount())));
  vLongSet inDocuments(texts);
  inDocuments.intersect(documents);
  if (inDocuments.getCount() != texts.getCount()) {
    line(vsTextf("Маска документов с текстом не соответствует реальной маске документов."));
    texts = inDocuments;
    line(vsTextf("Документов с текстом (с учетом маски документов) %d", int(texts.getCount())));
  }
  if (flags & vsStateArchive) analyseArchive();
  if (!state->set(texts)) success = false;
  if (session.isError()) stopped(vsExportReport(sink, &session).message(nullptr, 0x100));
  if (flags & vsStateIndexes) analyseIndexes();
  if (repaired) session.reopenModule(moduleId);
}

void ModuleSummary::analyseCore() {
  if (!success) {
    state->highest(0);
    return;
  }
  text(vsTextf("Анализ ядра"), vsSinkHeading);
  vLongSet found(64, 64); // D: the document records
  vsDocRecord doc;
  uint32_t highest = 0;
  if (vsLastDocRecord(doc)) highest = doc.number;
  state->highest(highest);
  bool walked = true;
  if (highest != 0) {
    if (sink) sink->begin(&session, int32_t(highest));
    bool failed = false;
    bool more = vsFirstDocRecord(doc, &failed);
    while (more) {
      const uint32_t number = doc.number;
      found.add(number);
      if (documents.contains(number)) {
        state->pair(number, lastChangeTime(doc));
        // The walk of the field records moved the current record.
        vsDocRecordExists(number);
      }
      if (stopped(vProgressSetPos(sink, &session, int32_t(number)))) {
        walked = false;
        break;
      }
      more = vsNextDocRecord(doc, &failed);
    }
    if (failed) walked = success = false;
    state->endPairs();
  }
  // A walk cut short knows only part of the records: nothing is compared.
  if (walked) {
    found.toBitmap();
    if (!vLongSet(documents).equals(found)) {
      line(vsTextf("Обнаружена разница между маской и документами модуля."), false);
      line(vsTextf("Документов в модуле %d", int(found.getCount())));
      if ((flags & vsStateRepair) && success) repairCore(found);
      documents.intersect(found);
      line(vsTextf("Документов реально %d", int(documents.getCount())));
    }
    checkKeyLists();
  }
  text(vsTextf(success ? "Анализ ядра успешно завершено." : "Анализ ядра завершен с ошибками."),
       vsSinkList);
}

void ModuleSummary::repairCore(const vLongSet& found) {
  const std::vector<uint32_t> stray = membersOf(without(found, documents));
  if (!stray.empty()) {
    text(vsTextf("Исправление ядра"), vsSinkHeading);
    if (sink) sink->begin(&session, int32_t(stray.size()));
    const vString galleryFile = vsGalleryFile(module);
    std::unique_ptr<vsGalary> gallery;
    if (vFileExists(galleryFile.c_str())) {
      gallery = std::make_unique<vsGalary>(module->getQuotedName().c_str(),
                                           session.getGalleryArchive(moduleId));
      if (!gallery->load(galleryFile.c_str())) gallery.reset();
    }
    vDateTime now;
    now.setNow();
    int32_t removed = 0;
    for (uint32_t number : stray) {
      vYield();
      if (stopped(vProgressStep(sink, &session, 1))) break;
      if (!session.repairDocument(number, session.getTextArchive(moduleId),
                                  session.getAttachArchive(moduleId), now, gallery.get())) {
        success = false;
        break;
      }
      repaired = true;
      ++removed;
    }
    if (removed > 0 && gallery && !gallery->save(galleryFile.c_str())) success = false;
    if (success) line(vsTextf("Удалено %d документов", int(stray.size())));
  }
  vLongSet missing = without(documents, found);
  if (missing.getCount() > 0 && success) {
    line(vsTextf("Не обнаружено %d документов. Сокращаем маску.", int(missing.getCount())));
    vLongSet keep(found);
    if (!shrinkMask(vsMaskAllDocuments, keep)) success = false;
    vLongSet textKeep(documents);
    textKeep.intersect(keep);
    if (success && !shrinkMask(vsMaskTexts, textKeep)) success = false;
  }
  text(vsTextf(success ? "Исправление ядра успешно завершено."
                       : "Исправление ядра завершено с ошибками."),
       vsSinkList);
}

// The key lists of the sort fields: each must be there; with repair a
// missing one is written again from the records.
void ModuleSummary::checkKeyLists() {
  vsTemplate* main = module->getMainTemplate();
  for (int32_t f = 0; main != nullptr && f < main->getCount(); ++f) {
    vsField* field = main->item(f);
    if (!vsHasKeyList(field)) continue;
    const vString path = vsKeyListPath(module->getFolder().c_str(), field->getId());
    if (vFileExists(path.c_str())) continue;
    line(vsTextf("Не обнаружен файл ключей %s поля %s", path.getFileName().c_str(),
                 field->getName().c_str()));
    if (!(flags & vsStateRepair) || !success) continue;
    if (!writeKeyFile(field, module, nullptr)) {
      success = false;
      if (!session.isError()) session.setError(erFileWrite, path.c_str());
      continue;
    }
    repaired = true;
    line(vsTextf("Файл ключей %s восстановлен.", path.getFileName().c_str()));
  }
}

bool ModuleSummary::shrinkMask(int32_t kind, vLongSet& keep) {
  if (!vsBeginTransaction("Analysis")) return false;
  const bool done = intersectParam(kind, keep, module->getVersionInfo().getDbVersion()) != 0;
  repaired = true;
  return vsEndTransaction(done) && done;
}

void ModuleSummary::analyseArchive() {
  vsDocArchive* archive = success ? session.getTextArchive(moduleId) : nullptr;
  if (!success) {
    state->highest(0);
    return;
  }
  text(vsTextf("Анализ архивов"), vsSinkHeading);
  if (archive == nullptr) {
    state->highest(0);
    line(vsTextf("Архив текстов не обнаружен."));
  } else {
    vLongSet entries(64, 64); // D: the archive's entries
    const uint32_t highest = archive->getRealLastDocNo(&session, vInfinite);
    session.clearError();
    if (sink) sink->begin(&session, int32_t(highest));
    state->highest(highest);
    bool walked = true;
    uint32_t number = 0;
    for (; highest != 0 && archive->findNextDoc(number, &session, vInfinite); ++number) {
      if (number < kFirstDocument) continue;
      if (flags & vsStateReadTexts) {
        vMemStream discard(4096, 0x10000);
        if (!archive->get(&discard, number, &session, vInfinite)) {
          // An unreadable text counts as missing.
          session.clearError();
          if (stopped(vProgressStep(sink, &session, 1))) {
            walked = false;
            break;
          }
          continue;
        }
      }
      entries.add(number);
      if (texts.contains(number)) {
        uint32_t original = 0, packed = 0;
        int32_t version = 0;
        archive->getDocInfo(number, &original, &packed, &version, &session, vInfinite);
        state->pair(number, original);
      }
      if (stopped(vProgressStep(sink, &session, 1))) {
        walked = false;
        break;
      }
    }
    if (highest != 0) state->endPairs();
    if (walked) {
      entries.toBitmap();
      if (!vLongSet(texts).equals(entries)) {
        line(vsTextf("Обнаружена разница между архивом текстов и маской текстов"), false);
        line(vsTextf("В архиве текстов %d документов.", int(entries.getCount())), false);
        if ((flags & vsStateRepair) && success) repairArchive(archive, entries);
        texts.intersect(entries);
      }
    }
  }
  text(
      vsTextf(success ? "Анализ архивов успешно завершен." : "Анализ архивов завершен с ошибками."),
      vsSinkList);
  line(vsTextf("Документов с текстом реально %d", int(texts.getCount())));
}

void ModuleSummary::repairArchive(vsDocArchive* archive, const vLongSet& entries) {
  const std::vector<uint32_t> surplus = membersOf(without(entries, texts));
  if (!surplus.empty()) {
    text(vsTextf("Исправление архивов"), vsSinkHeading);
    if (sink) sink->begin(&session, int32_t(surplus.size()));
    for (uint32_t number : surplus) {
      vYield();
      if (stopped(vProgressStep(sink, &session, 1))) break;
      if (archive->exists(number) && !archive->erase(number, &session, vInfinite)) {
        success = false;
        break;
      }
    }
    if (success) line(vsTextf("Удалено %d документов из архива.", int(surplus.size())));
  }
  vLongSet missing = without(texts, entries);
  if (missing.getCount() > 0 && success) {
    line(
        vsTextf("Не обнаружено %d документов в архиве. Сокращаем маску.", int(missing.getCount())));
    vLongSet keep(entries);
    if (!shrinkMask(vsMaskTexts, keep)) success = false;
  }
  text(vsTextf(success ? "Исправление архивов успешно завершено."
                       : "Исправление архивов завершено с ошибками."),
       vsSinkList);
}

void ModuleSummary::analyseIndexes() {
  struct Kind {
    int32_t kind;
    const char* name;
    const char* absent;
    const char* rebuilt; // the texts of request 20's pass
    const char* notRebuilt;
  };
  const Kind kinds[] = {{vsIndexHeaders, "Индекс названий", "Индекс названий не доступен.",
                         "Индексация названий документов успешно завершена.",
                         "Индексация названий документов завершена с ошибками."},
                        {vsIndexTexts, "Индекс текстов", "Индекс текстов не доступен.",
                         "Индексация текстов документов успешно завершена.",
                         "Индексация текстов документов завершена с ошибками."}};
  if (!success) {
    for (int i = 0; i < 2; ++i) state->index(nullptr);
    return;
  }
  text(vsTextf("Анализ индексов"), vsSinkHeading);
  for (const Kind& k : kinds) {
    text(vString(cp(k.name).c_str()), kTextStatus);
    line(vString(cp(k.name).c_str()), false);
    vsWordIndex* index = dbsGetFinder(moduleId, k.kind);
    if (index == nullptr) {
      state->index(nullptr);
      line(vString(cp(k.absent).c_str()), false);
      text(vString(cp(k.absent).c_str()), vsSinkList);
      continue;
    }
    // A damaged index is reported with what is wrong (its file named); the
    // repair builds it again from the documents, as request 20 does from
    // an empty index.
    vStatus damage;
    index->checkPostings();
    if (!index->reportDamage(damage)) {
      vString why;
      damage.getErrorText(why);
      line(why, false);
      text(why, vsSinkList);
      bool rebuilt = false;
      if (flags & vsStateRepair) {
        index->erase();
        rebuilt = session.indexWords(moduleId, k.kind, sink, index) != 0;
        session.clearError();
        const vString done(cp(rebuilt ? k.rebuilt : k.notRebuilt).c_str());
        line(done, false);
        text(done, vsSinkList);
      }
      if (!rebuilt) success = false;
    }
    vsIndexFigures figures;
    getIndexStatistics(index, figures);
    state->index(&figures);
    vDateTime currency;
    currency.setSeconds(figures.currency);
    line(vsTextf("Размер словаря без служебных слов %d байт.", int(figures.dictionary)), false);
    line(vsTextf("Размер масок без служебных слов %d байт.", int(figures.masks)), false);
    line(vsTextf("Актуальность %s %s. (%d слов)", currency.formatDate().c_str(),
                 currency.formatTime().c_str(), int(figures.words)),
         false);
    dbsReleaseFinder(moduleId, k.kind);
  }
  session.selectModuleDatabase(moduleId, dbLaw);
  text(vsTextf(success ? "Анализ индексов успешно завершен."
                       : "Анализ индексов завершен с ошибками."),
       vsSinkList);
}

// The report's path: the state file's with the character before a four-
// character extension replaced by 't'; when that is the state file's own
// name already, the report takes the extension "txt" instead.
vString reportPathOf(const vString& statePath) {
  vString path(statePath);
  const int32_t at = path.getLength() - 5;
  if (at >= 0 && path.c_str()[at] != 't') {
    std::string text(path.c_str());
    text[size_t(at)] = 't';
    return vString(text.c_str());
  }
  return statePath + ".txt";
}

} // namespace

int32_t vDataSocket::getModuleSummary(int32_t moduleId, const vPrmList* input) {
  vsModule* module = vsModuleBase::moduleById(moduleId);
  if (module == nullptr || !selectModuleDatabase(moduleId, dbLaw)) return 0;
  vProgressSink* sink = nullptr;
  if (input != nullptr && !vsRequestSink(input, sink, this)) return 0;
  const int32_t count = input ? input->getCount() : 0;
  const char* requested = count > 1 ? input->getText(0) : nullptr;
  const int32_t flags = count > 2 ? input->getInt(1) : 0;
  const char* description = count > 3 ? input->getText(2) : nullptr;
  const std::string failedText = vToCp1251("Анализ состояния модуля завершен с ошибками.");

  // With repair the dispatcher's lock is given up for the work and taken
  // again on every way out, so that its final release matches.
  const bool repair = (flags & vsStateRepair) != 0;
  if (repair) unlockBaseRead();
  int32_t ownLock = 0;
  struct Relock {
    vDataSocket* session;
    bool repair;
    int32_t& own;
    ~Relock() {
      if (!repair) return;
      if (own) session->unlockBaseRead();
      session->lockBaseRead("vDataSocket::getModuleSummary");
    }
  } relock{this, repair, ownLock};

  const vString heading = vsTextf("Анализ состояния модуля %s (%s)", module->getTitle().c_str(),
                                  description ? description : "");
  vsSinkText(sink, this, heading.c_str(), vsSinkSeparator);

  vString path(requested ? requested : "");
  path.setUnixStyle(true);
  const vString name = path.getFileName();
  vString folder;
  const int32_t slash = path.findLastChar('/');
  const vString wanted = slash >= 0 ? vString(path.c_str(), slash + 1) : vString();
  if (!vIsBareName(name.c_str()) || !vsOperationFolder(module, wanted.c_str(), folder)) {
    setError(erFileOpen, requested ? requested : "");
  }
  const vString statePath = folder + name;
  const vString reportPath = reportPathOf(statePath);
  vTempFileStream stateFile(folder.isEmpty() ? nullptr : folder.c_str());
  vTempFileStream reportFile(folder.isEmpty() ? nullptr : folder.c_str());
  if (!isError() && stateFile.isError()) copyError(stateFile);
  if (!isError() && reportFile.isError()) copyError(reportFile);
  if (isError()) {
    vsExportReport(sink, this).message(nullptr, vsExportReport::askStop);
    vsSinkText(sink, this, failedText.c_str(), vsSinkList);
    return 0;
  }

  ModuleSummary summary(*this, moduleId, module, sink, flags);
  vsModuleStateWriter writer(&stateFile);
  summary.state = &writer;
  summary.report = &reportFile;
  writer.header(description, flags);
  bool ran = false;
  try {
    if (repair) ownLock = lockBaseFor(sink, "3");
    if (repair && !ownLock) {
      if (!isError()) setError(erBaseLockTimeout, "3");
    } else if (!selectModuleDatabase(moduleId, dbLaw)) {
      if (!isError()) setError(erServe, module->getTitle().c_str());
    } else {
      summary.analyse();
      ran = true;
    }
  } catch (...) {
    vLog("Exception at vDataSocket::getModuleSummary. Continue...", 5);
    ran = false;
  }
  // The files appear only for an analysis that ran: a state file without
  // its sections would be misread by a comparison.
  if (ran && (!stateFile.commit(statePath.c_str()) || !reportFile.commit(reportPath.c_str()))) {
    if (!isError()) copyError(stateFile.isError() ? static_cast<vStatus&>(stateFile) : reportFile);
    ran = false;
  }
  const bool success = ran && summary.success;
  vsSinkText(sink, this,
             success ? vToCp1251("Анализ состояния модуля завершен.").c_str() : failedText.c_str(),
             vsSinkList);
  return 1;
}
