// Module operation 77 and the comparison behind it: reads the module state
// file (vsmodulestate.h) of a local copy of this module and tells what the
// copy needs to match it: documents to add, to replace and to delete, texts
// to add or replace, and whether its word indexes can be brought up to date.
// The findings go to a text report and come back as four document sets; the
// update export (code 21) builds a package from them. The module is only
// read.
//
// Input of 77:  0 text  the state file: only its file-name part counts; it
//                       is read from the box folder's "from" folder, and the
//                       report written beside it with the extension "cmp"
//               last    handle of the caller's progress sink
#include <string>

#include "foundation/vbytes.h"
#include "foundation/vcodepage.h"
#include "foundation/vdatetime.h"
#include "foundation/vfilestream.h"
#include "foundation/vlogger.h"
#include "foundation/vlongset.h"
#include "foundation/vprm.h"
#include "foundation/vprogress.h"
#include "foundation/vsync.h"
#include "foundation/vsystem.h"
#include "searchcore/vswordindex.h"
#include "service/vdatasocket.h"
#include "service/vschangeselection.h"
#include "service/vsexportfiles.h"
#include "service/vsmodulestate.h"
#include "storage/vsdocarchive.h"
#include "storage/vslawread.h"
#include "storage/vsmask.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"
#include "storage/vsrequestsink.h"

namespace {

// One pass over a state file. The reader moves forward only, through the header, core pairs,
// document set, archive pairs, text set and index figures, so the sections must be read in exactly
// this order. Once success is false nothing further is read, because the reader's place can no
// longer be relied on.
class Comparison {
 public:
  Comparison(vDataSocket& session, int32_t moduleId, vsModule* module, vProgressSink* sink,
             vStream* state, vStream* report)
      : session(session),
        moduleId(moduleId),
        module(module),
        sink(sink),
        reader(state),
        report(report) {}

  // Results are added to the four sets, never cleared from them, so the caller passes them in
  // empty. After a failure they may hold the findings made up to that point.
  bool run(int32_t& flagsOut, vLongSet& toAdd, vLongSet& toReplace, vLongSet& toDelete,
           vLongSet& texts);

 private:
  void text(const vString& text, int32_t flags) { vsSinkText(sink, &session, text.c_str(), flags); }
  // A finding: into the report (its result becomes success) and the sink.
  void finding(const vString& text) {
    if (!report->writeLine(text.c_str())) success = false;
    vsSinkText(sink, &session, text.c_str(), vsSinkList);
  }
  void compareCore(vLongSet& toReplace);
  void compareArchive(vLongSet& texts);
  void compareIndexes();

  vDataSocket& session;
  int32_t moduleId;
  vsModule* module;
  vProgressSink* sink;
  vsModuleStateReader reader;
  vStream* report;
  bool success = true;
  // Texts that compareArchive marked for replacement; run needs the number to tell them from texts
  // to add, since both end up in one set.
  int32_t textsCompared = 0;
};

bool Comparison::run(int32_t& flagsOut, vLongSet& toAdd, vLongSet& toReplace, vLongSet& toDelete,
                     vLongSet& texts) {
  vString description;
  int32_t flags = 0;
  if (!reader.header(description, flags)) {
    // The heading is still written after an unreadable header, but every section below is skipped.
    success = false;
    flags = 0;
  }
  flagsOut = flags;
  const vString heading =
      vsTextf("Для синхронизации модуля %s (\"%s\") и локального модуля необходимо...",
              module->getTitle().c_str(), description.c_str());
  text(heading, vsSinkSeparator);
  if (!report->writeLine(heading.c_str())) success = false;

  text(vsTextf("Общий анализ модуля"), vsSinkHeading);
  vLongSet documents(64, 64), withText(64, 64);
  // A sort order that is not there leaves its set empty, as if the module had no such documents.
  if (vsSortedSet* all = module->findSortOrderExact(1, vsMaskAllDocuments)) documents = *all;
  if (vsSortedSet* set = module->findSortOrderExact(1, vsMaskTexts)) withText = *set;
  documents.toBitmap();
  withText.toBitmap();

  // The flags tell which optional sections the file holds. The document set and the text set have
  // no flag and are read each time.
  if (success && (flags & vsStateCore)) compareCore(toReplace);
  if (success) {
    vLongSet local(64, 64);
    success = reader.set(local);
    local.toBitmap();
    // The comparison runs on a copy, so local stays intact for the subtractions below.
    if (success && !vLongSet(local).equals(documents)) {
      // A copy with documents 1, 2, 3 against a module with 2, 3, 4 gives 1 to delete and 4 to
      // add.
      vLongSet gone(local);
      gone.subtract(documents);
      toDelete.unite(gone);
      vLongSet missing(documents);
      missing.subtract(local);
      toAdd.unite(missing);
    }
  }
  if (success) {
    if (toAdd.getCount() > 0) finding(vsTextf("Добавить %d документов", int(toAdd.getCount())));
    if (toReplace.getCount() > 0)
      finding(vsTextf("Заменить %d документов", int(toReplace.getCount())));
    if (toDelete.getCount() > 0)
      finding(vsTextf("Удалить %d документов", int(toDelete.getCount())));
    if (toAdd.getCount() == 0 && toReplace.getCount() == 0 && toDelete.getCount() == 0)
      finding(vsTextf("Количество и состав документов совпадают."));
  }
  if (success && (flags & vsStateArchive)) compareArchive(texts);
  if (success) {
    vLongSet local(64, 64);
    success = reader.set(local);
    local.toBitmap();
    if (success && !vLongSet(local).equals(withText)) {
      // Only texts the copy lacks are collected; texts that exist only in the copy give no
      // finding.
      vLongSet missing(withText);
      missing.subtract(local);
      texts.unite(missing);
    }
    if (success) {
      // texts already holds the replacements when the missing ones join it: 5 replacements and 12
      // texts in all mean 7 to add.
      const int32_t added = texts.getCount() - textsCompared;
      if (added != 0) finding(vsTextf("Добавить %d текстов", int(added)));
      if (textsCompared != 0) finding(vsTextf("Заменить %d текстов", int(textsCompared)));
      if (added == 0 && textsCompared == 0)
        finding(vsTextf("Количество и состав документов с текстом совпадают."));
    }
    // An error left on the session during the comparison is put to the user, and an answer of 0
    // turns the run into a failure.
    if (session.isError() && vsExportReport(sink, &session).message(nullptr, 0x100) == 0)
      success = false;
  }
  if (success && (flags & vsStateIndexes)) compareIndexes();
  return success;
}

void Comparison::compareCore(vLongSet& toReplace) {
  text(vsTextf("Анализ ядра"), vsSinkHeading);
  uint32_t highest = 0;
  bool going = true;
  bool begun = false;
  const bool read = reader.pairs(highest, [&](uint32_t number, uint32_t time) {
    // highest is filled in by the reader while it works, so the progress scale can begin only
    // inside the first callback, not before the call.
    if (!begun && sink) sink->begin(&session, int32_t(highest));
    begun = true;
    vYield();
    vsDocRecord doc;
    // A document counts as outdated when its time in the copy is earlier than its last change
    // here: 100 against 150 means replace, 150 against 150 does not. A number without a record
    // here is passed over; the document sets settle it later.
    if (vsReadDocRecord(number, doc) && time < lastChangeTime(doc)) toReplace.add(number);
    // The position is the document number, matching the scale that ends at highest. An answer of 0
    // makes the callback return false, which ends the reading.
    if (vProgressSetPos(sink, &session, int32_t(number)) == 0) going = false;
    return going;
  });
  // A stop by the user counts as a failure too, so run skips the sections that follow.
  if (!read || !going) success = false;
  text(vsTextf(success ? "Анализ ядра успешно завершено." : "Анализ ядра завершен с ошибками."),
       vsSinkList);
}

void Comparison::compareArchive(vLongSet& texts) {
  text(vsTextf("Анализ архивов"), vsSinkHeading);
  vsDocArchive* archive = session.getTextArchive(moduleId);
  if (archive == nullptr && !report->writeLine(vsTextf("Архив текстов не обнаружен.").c_str()))
    success = false;
  // The local section is read by its own layout, also when this module has
  // no text archive to compare it with.
  uint32_t highest = 0;
  bool going = true;
  bool begun = false;
  const bool read = reader.pairs(highest, [&](uint32_t number, uint32_t size) {
    // The pair is read and dropped, which brings the reader to the text set behind this section.
    if (archive == nullptr) return true;
    if (!begun && sink) sink->begin(&session, int32_t(highest));
    begun = true;
    vYield();
    uint32_t original = 0, packed = 0;
    int32_t version = 0;
    // Texts are compared by their original size alone, so a changed text of equal length is not
    // noticed. A number the archive lacks or cannot describe is passed over.
    if (archive->exists(number) &&
        archive->getDocInfo(number, &original, &packed, &version, &session, vInfinite) &&
        original != size) {
      texts.add(number);
      ++textsCompared;
    }
    if (vProgressStep(sink, &session, 1) == 0) going = false;
    return going;
  });
  if (!read || !going) success = false;
  text(
      vsTextf(success ? "Анализ архивов успешно завершен." : "Анализ архивов завершен с ошибками."),
      vsSinkList);
}

void Comparison::compareIndexes() {
  struct Kind {
    int32_t kind;
    const char* name;
    const char* absent;
    const char* from;
    const char* current;
    const char* impossible;
    const char* replace;
  };
  // The order here must be the order of the index figures in the state file, headers before texts,
  // because each pass reads the next figures.
  const Kind kinds[] = {
      {vsIndexHeaders, "Индекс названий", "Индекс названий не доступен.",
       "Отгрузить индекс названий начиная с %s %s.",
       "Актуальность индекса названий локального модуля %s %s.",
       "Отгрузить индекс названий начиная с %s %s не возможно.", "Замените индекс названий"},
      {vsIndexTexts, "Индекс текстов", "Индекс текстов не доступен.",
       "Отгрузить индекс текстов начиная с %s %s.",
       "Актуальность индекса текстов локального модуля %s %s.",
       "Отгрузить индекс текстов начиная с %s %s не возможно.", "Замените индекс текстов"},
  };
  text(vsTextf("Анализ индексов"), vsSinkHeading);
  for (const Kind& k : kinds) {
    const vString name = vString(vToCp1251(k.name).c_str());
    text(name, PROGRESS_TEXT_STATUS);
    report->writeLine(name.c_str());
    bool present = false;
    vsIndexFigures local;
    // Read before this module's own index is looked up, so that leaving the pass early for an
    // absent index still puts the reader at the next figures.
    if (!reader.index(present, local)) {
      success = false;
      break;
    }
    vsWordIndex* index = dbsGetFinder(moduleId, k.kind);
    if (index == nullptr) {
      finding(vString(vToCp1251(k.absent).c_str()));
      continue;
    }
    vsIndexFigures mine;
    getIndexStatistics(index, mine);
    // The figures are copied into mine by now, so the index can be released before the findings
    // are written.
    dbsReleaseFinder(moduleId, k.kind);
    if (mine.dictionary != local.dictionary) finding(vsTextf("Размеры словарей не совпадают."));
    if (mine.masks != local.masks) finding(vsTextf("Размеры масок не совпадают."));
    if (mine.words != local.words) finding(vsTextf("Количества слов не совпадают."));
    // The dates shown are the local index's: an update from that date on
    // brings it up to this one.
    vDateTime date;
    date.setSeconds(local.currency);
    const std::string day = date.formatDate().c_str();
    const std::string time = date.formatTime().c_str();
    // A copy dated earlier than this index can be brought up to date from its own date. With an
    // equal or later date the findings say that an update is not possible and the index is to be
    // replaced.
    if (local.currency < mine.currency) {
      finding(vsTextf(k.from, day.c_str(), time.c_str()));
    } else {
      finding(vsTextf(k.current, day.c_str(), time.c_str()));
      finding(vsTextf(k.impossible, day.c_str(), time.c_str()));
      finding(vString(vToCp1251(k.replace).c_str()));
    }
  }
  // Leaves the session on the module's law database after the work with the indexes.
  session.selectModuleDatabase(moduleId, dbLaw);
  text(vsTextf(success ? "Анализ индексов успешно завершен."
                       : "Анализ индексов завершен с ошибками."),
       vsSinkList);
}

} // namespace

// The result tells whether the comparison was begun, not whether it succeeded: a failed run or an
// exception still returns true, and only the closing message differs. False means there was no
// module or database, or the user stopped at an earlier error.
bool vDataSocket::compareModule(int32_t moduleId, vProgressSink* sink, vStream* state,
                                vStream* report, int32_t& flags, vLongSet& toAdd,
                                vLongSet& toReplace, vLongSet& toDelete, vLongSet& texts) {
  flags = 0;
  vsModule* module = vsModuleBase::moduleById(moduleId);
  if (module == nullptr || !selectModuleDatabase(moduleId, dbLaw)) return false;
  const vString failed = vsTextf("Анализ состояния модуля завершен с ошибками.");
  // An error already on the session is shown before any work, and the user decides whether to go
  // on.
  if (isError() && vsExportReport(sink, this).message(nullptr, vsExportReport::askStop) == 0) {
    vsSinkText(sink, this, failed.c_str(), vsSinkList);
    return false;
  }
  bool success = false;
  try {
    Comparison comparison(*this, moduleId, module, sink, state, report);
    success = comparison.run(flags, toAdd, toReplace, toDelete, texts);
  } catch (...) {
    vLog("Exception at vDataSocket::compareModule. Continue...", 5);
  }
  vsSinkText(sink, this,
             success ? vsTextf("Анализ состояния модуля завершен.").c_str() : failed.c_str(),
             vsSinkList);
  return true;
}

int32_t vDataSocket::compareWithLocal(int32_t moduleId, const vPrmList* input) {
  vProgressSink* sink = nullptr;
  if (input != nullptr && !vsRequestSink(input, sink, this)) return 1;
  // The last item is the sink's handle, so a file name is taken only when there are at least two
  // items.
  const char* requested = input != nullptr && input->getCount() > 1 ? input->getText(0) : nullptr;
  vString statePath, reportPath;
  vFileStream state;
  bool opened = vsIncomingStateFile(requested, statePath, reportPath, this);
  if (opened && !state.openRead(statePath.c_str())) {
    copyError(state);
    opened = false;
  }
  // The path is brought to one separator style before its directory is taken.
  statePath.setUnixStyle(true);
  const vString folder = statePath.getDirectory();
  // The temporary report is made in the state file's own folder, where the finished report also
  // goes.
  vTempFileStream report(folder.isEmpty() ? nullptr : folder.c_str());
  if (!isError() && report.isError()) copyError(report);
  vLongSet toAdd(64, 64), toReplace(64, 64), toDelete(64, 64), texts(64, 64);
  int32_t flags = 0;
  // The sets and flags are dropped when this method ends; the report file is all that remains of
  // the comparison.
  compareModule(moduleId, sink, &state, &report, flags, toAdd, toReplace, toDelete, texts);
  // A report only for a state file that was there to compare.
  if (opened && !report.commit(reportPath.c_str()) && !isError()) copyError(report);
  return 1;
}
