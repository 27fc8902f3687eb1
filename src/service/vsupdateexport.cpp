// Request 21: the update export. It writes into an output folder of the box
// folder a package that carries one module's changes to another module base:
// the new and changed documents (cards and texts) in "update.ad", the
// documents to delete (in the descriptor's sets), the core files of the
// module, the index update streams of the names and texts indexes, the
// gallery's new pictures and the attachments the exported documents name.
//
// Input:  0 text  output folder (a bare name inside the box folder)
//         1 int   flags: 1/2 volume size, 8 by dates, 0x10 by a file, 0x40 indexes
//         2 int   start (seconds since 1901-01-01), 3 int end (with flag 8)
//         4 text  the file that selects documents (with flag 0x10; "vdl"/"vdq"
//                 a document list, whose set is item 5; any other a module
//                 state file of a remote copy in the box folder's "from"
//                 folder, compared with the module)
//         5 bin   a document set (vLongSet stored form)
//         6 text  comment (the descriptor's note)
//         last    handle of the caller's progress sink
// The answer is empty.
//
// Entry of "update.ad" for a document (stored deflated, level 6): the line
// "<!><HTML><HEAD><META HTTP-EQUIV="Card" CONTENT='"; when the card archive
// holds the document, its stored card, the line "[]", an empty line, the line
// "'></HEAD>", and, for a document whose text travels, the stored text.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/varcstream.h"
#include "foundation/vbytes.h"
#include "foundation/vbarename.h"
#include "foundation/vcodepage.h"
#include "foundation/vfilestream.h"
#include "foundation/vinifile.h"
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
#include "service/vsupdatedescriptor.h"
#include "storage/vsdocarchive.h"
#include "storage/vsdocstore.h"
#include "storage/vsgalary.h"
#include "storage/vslawread.h"
#include "storage/vslinechain.h"
#include "storage/vsmask.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"
#include "storage/vspack.h"
#include "storage/vsrequestsink.h"

namespace {

// The two selections can be combined: run() selects by dates first, and the file then adds its
// documents to the same sets.
constexpr int32_t kByDates = 0x8;
constexpr int32_t kByFile = 0x10;
constexpr int32_t kIndexes = 0x40;
constexpr uint32_t kDocArchiveVolume = 0x500000;
// Sort orders (1, k) of a module: its documents and its texts.
constexpr int32_t kMaskAll = 2;
constexpr int32_t kMaskTexts = 5;

// The source holds UTF-8 literals, while report and state-file lines go out in code page 1251. The
// result is a temporary, so its c_str() is valid until the end of the calling expression and must
// not be kept in a pointer.
std::string cp(const char* utf8) {
  return vToCp1251(utf8);
}

vString inFolder(const vString& folder, const char* name) {
  return vFolderWithSeparator(folder.c_str()) + vString(name);
}

// Deletes a file that ended up empty; true when it is kept.
bool keepUnlessEmpty(const vString& path) {
  // A file that cannot be opened counts as empty too. The probe is closed before the removal,
  // since some systems refuse to delete a file that is still open.
  vFileStream probe;
  const bool empty = !probe.openRead(path.c_str()) || probe.getSize() == 0;
  probe.close();
  if (empty) vRemoveFile(path.c_str());
  return !empty;
}

// The set of an export, copied out of a sort order (empty when none).
vLongSet copyOf(vsSortedSet* order) {
  vLongSet set(64, 64);
  if (order) set = *order;
  return set;
}

// One update export: the request's items, its descriptor and its state.
class UpdateExport {
 public:
  // The session, the input list and the module are borrowed and must outlive the object, which
  // getUpdate() keeps on its stack for a single run.
  UpdateExport(vDataSocket& session, int32_t moduleId, const vPrmList* input, vsModule* module,
               vProgressSink* sink, const vString& folder)
      : session(session),
        moduleId(moduleId),
        input(input),
        module(module),
        report(sink, &session),
        folder(folder),
        descriptor(moduleId) {
    // Taken once, because run() and packFiles() both build the package stem from it: a second
    // reading of the clock could give another stem, and the state file would not be found for
    // packing.
    now.setNow();
  }

  int32_t run();

 private:
  // An item the caller left out reads as 0, so a request without flags selects nothing by itself.
  int32_t intAt(int32_t i) const { return i < input->getCount() ? input->getInt(i) : 0; }
  vString textAt(int32_t i) const {
    const char* text = i < input->getCount() ? input->getText(i) : nullptr;
    return vString(text ? text : "");
  }

  // The steps of run(), in the order it calls them. A false result ends the run with 0, apart from
  // two: the result of writeStateFile() is not looked at, since report.ask() decides there, and
  // that of packFiles() just chooses the closing text.
  bool selectByDates();
  bool selectByFile();
  bool selectByState(const vString& file);
  void arrangeSets();
  bool addCoreFiles();
  bool writeDescriptor();
  bool exportDocuments();
  bool exportCards(vsDocArchive& target);
  bool readArchiveEntry(vStream* stream, vsDocArchive* archive, uint32_t docNo);
  bool recreateArchive(vsDocArchive& archive, const vString& path);
  bool exportIndexes();
  bool exportGallery();
  bool exportAttachments();
  bool writeStateFile(const vString& path);
  bool packFiles();

  vDataSocket& session;
  int32_t moduleId;
  const vPrmList* input;
  vsModule* module;
  vsExportReport report;
  vString folder;
  // Shared by the steps: the selections fill its sets and times, arrangeSets() sorts them out,
  // addCoreFiles() adds the files, and the result is stored in "update.h" and, in short form, in
  // the state file. A change made after writeDescriptor() no longer reaches "update.h".
  vsUpdateDescriptor descriptor;
  vDateTime now;
  int32_t flags = 0;
  // The module's document numbers as they stood when the run began. run() returns before
  // arrangeSets() when the set is empty, and arrangeSets() relies on that.
  vLongSet all{64, 64};
  // Pairs "link|name|" run together in one text. exportCards() collects them and
  // exportAttachments() splits them, so the documents have to be exported before the attachments.
  vString attachments;
};

// Returns 1 when the run got as far as packing, even if packing had errors, and also for a module
// without documents; the report texts tell these cases apart. 0 means that a step failed or that
// the export was stopped at a question.
int32_t UpdateExport::run() {
  vString heading;
  heading.format(cp("Отгрузка пополнения для модуля %s").c_str(), module->getTitle().c_str());
  report.text(heading.c_str(), vsExportReport::textHeading);
  report.text(cp("Подготовка к отгрузке").c_str(), PROGRESS_TEXT_CAPTION);
  flags = intAt(1);
  all = copyOf(session.findSortOrder(moduleId, kMaskAll));
  if (all.getCount() == 0) {
    report.text(cp("В модуле нет документов. Отгрузка пополнения невозможна.").c_str(),
                vsExportReport::textResult);
    return 1;
  }
  descriptor.versionInfo.copyFrom(module->getVersionInfo());

  if (flags & kByDates) {
    if (!selectByDates()) return 0;
  } else {
    // The covered range starts inside out, with the earliest time at the maximum and the latest at
    // 0, so the first documents a file selects set both ends: times from 1000 to 5000 give upTime
    // 1000 and endTime 5000. A fromTime of now keeps isReplacement() false.
    descriptor.upTime.setMax();
    descriptor.endTime.setZero();
    descriptor.fromTime = now;
    descriptor.toTime.setZero();
  }
  if ((flags & kByFile) && !selectByFile()) return 0;
  // Has to follow both selections, because they may name a document in more than one set or name
  // one the module no longer holds.
  arrangeSets();
  // A package that would bring just deletions also gets this question. Going on is allowed; an
  // answer of 0 ends the run before the output folder is made.
  if (descriptor.setNews.getCount() == 0 && descriptor.setChanged.getCount() == 0 &&
      report.message(cp("Нет новых и измененных документов для отгрузки.").c_str(),
                     vsExportReport::notice) == 0) {
    report.failed();
    return 0;
  }
  vLongSet texts = copyOf(module->findSortOrderExact(1, kMaskTexts));
  // The selections put documents into setTexts without checking that they have a text; here the
  // set is cut down to those in the module's order of texts.
  descriptor.setTexts.intersect(texts);
  descriptor.note = textAt(6);
  // The core files come before writeDescriptor() because the file list is part of what "update.h"
  // stores.
  if (!addCoreFiles() || !report.ask(vsExportReport::askGoOn)) return 0;
  if (!writeDescriptor() || !exportDocuments()) return 0;
  if ((flags & kIndexes) && !exportIndexes()) return 0;
  if (!exportGallery() || !exportAttachments()) return 0;

  report.text(cp("Упаковка файлов пополнения").c_str(), vsExportReport::textStage);
  const vString stem = vsPackageStem(module, now);
  const vString statePath = inFolder(folder, (stem + "l.sta").c_str());
  // Written after the exports, so that its counts show the sets as exportCards() left them, and
  // before packFiles(), which packs it first.
  writeStateFile(statePath);
  if (!report.ask(vsExportReport::askStop)) return 0;
  const bool packed = packFiles();
  report.text(packed ? cp("Отгрузка обновления успешно завершена.").c_str()
                     : cp("Отгрузка пополнения завершена с ошибками.").c_str(),
              vsExportReport::textResult);
  return 1;
}

bool UpdateExport::selectByDates() {
  vDateTime start, end;
  // Seconds since 1901 pass the largest int32 in January 1969, so later dates arrive as negative
  // items; the cast to unsigned restores them. An item of -2147483648, for example, becomes
  // 2147483648.
  start.setSeconds(uint32_t(intAt(2)));
  end.setSeconds(uint32_t(intAt(3)));
  // Copies of the dates asked for: start and end are compared with them after collectChanges(), to
  // show the user when the period was adjusted.
  const vDateTime askedStart(start), askedEnd(end);
  collectChanges(descriptor, start, end, report.getSink(), &session);
  if (module->getTextUpload() == 0) descriptor.setTexts.clear();
  if (session.isError() && report.message(nullptr, vsExportReport::askStop) == 0) return false;
  const bool some = descriptor.setNews.getCount() > 0 || descriptor.setChanged.getCount() > 0;
  // Compares calendar days, so a shift within the same day raises no question. Nothing is asked
  // either when no new or changed document was found, as run() then puts its own question.
  if (some && (start.toYmd() != askedStart.toYmd() || end.toYmd() != askedEnd.toYmd())) {
    vString question;
    question.format(cp("Уточнение дат для отгрузки пополнения: с %s (<- %s) по %s (<- %s)").c_str(),
                    start.formatDate().c_str(), askedStart.formatDate().c_str(),
                    end.formatDate().c_str(), askedEnd.formatDate().c_str());
    if (report.message(question.c_str(), vsExportReport::notice) == 0) {
      report.failed();
      return false;
    }
  }
  // The package records the adjusted period, not the one asked for. writeStateFile() prints these
  // two dates, and a fromTime of 0 is what isReplacement() tests for.
  descriptor.fromTime = start;
  descriptor.toTime = end;
  vString dates;
  dates.format(cp("Даты с %s по %s").c_str(), start.formatDate().c_str(), end.formatDate().c_str());
  report.text(dates.c_str(), vsExportReport::textResult);
  return true;
}

// For a document list the name in item 4 serves just to recognise the kind and to end in the
// report; the numbers come from item 5. The extension is compared in lower case, so "LIST.VDL" is
// a list too.
bool UpdateExport::selectByFile() {
  vString file = textAt(4);
  vString extension = file.getExtension();
  extension.toLower();
  if (extension.compare("vdl") != 0 && extension.compare("vdq") != 0) return selectByState(file);
  vLongSet list(64, 64);
  // A missing item 5 leaves the list empty and is no error; an item that is there but cannot be
  // read ends the export. The stream is released in either case.
  vPrm* item = input->getCount() > 5 ? input->getPrm(5) : nullptr;
  if (item != nullptr) {
    vMemStream* bytes = item->openStream();
    const bool read = bytes && list.get(bytes);
    if (bytes) bytes->release();
    if (!read) {
      session.setError(erBadRequest, "RQ_GETUPDATE");
      report.failed();
      return false;
    }
  }
  descriptor.setNews.unite(list);
  // Takes the whole of setNews, including new documents the dates selected before, so their texts
  // are asked for even if selectByDates() had cleared setTexts.
  descriptor.setTexts.unite(descriptor.setNews);
  uint32_t earliest = 0, latest = 0;
  documentTimeRange(list, earliest, latest);
  // Widens the range and never narrows it. If the dates gave 5000 to 8000 and the list covers 3000
  // to 6000, upTime becomes 3000 and endTime stays 8000; the exported period is then set to the
  // same 3000 to 8000.
  if (earliest < descriptor.upTime.getSeconds()) descriptor.upTime.setSeconds(earliest);
  if (latest > descriptor.endTime.getSeconds()) descriptor.endTime.setSeconds(latest);
  descriptor.fromTime = descriptor.upTime;
  descriptor.toTime = descriptor.endTime;
  vString text;
  text.format(cp("По файлу с %d документами").c_str(), int(list.getCount()));
  report.text(text.c_str(), vsExportReport::textResult);
  return true;
}

// The documents a comparison with the state file of a remote copy of the
// module finds that the copy needs; the state file is one sent into the box
// folder's "from" folder.
bool UpdateExport::selectByState(const vString& file) {
  vString text;
  text.format(cp("По файлу состония %s").c_str(), file.c_str());
  report.text(text.c_str(), vsExportReport::textResult);
  vString statePath, reportPath;
  vFileStream state;
  if (vsIncomingStateFile(file.c_str(), statePath, reportPath, &session) &&
      !state.openRead(statePath.c_str()))
    session.copyError(state);
  // Without the remote copy's state there is nothing to compare with: the
  // export ends here, before its output folder is made.
  if (session.isError()) {
    report.message(nullptr, vsExportReport::askStop);
    report.failed();
    return false;
  }
  statePath.setUnixStyle(true);
  const vString stateFolder = statePath.getDirectory();
  // The comparison is written to a temporary file in the folder of the state file and gets its
  // final name, reportPath, by the commit below, after the comparison succeeded. A path without a
  // folder part passes null instead of an empty name.
  vTempFileStream comparison(stateFolder.isEmpty() ? nullptr : stateFolder.c_str());
  if (!session.isError() && comparison.isError()) session.copyError(comparison);
  vLongSet toAdd(64, 64), toReplace(64, 64), toDelete(64, 64), texts(64, 64);
  int32_t stateFlags = 0;
  // A comparison that failed selects nothing sound either.
  if (!session.compareModule(moduleId, report.getSink(), &state, &comparison, stateFlags, toAdd,
                             toReplace, toDelete, texts) ||
      session.isError()) {
    report.failed();
    return false;
  }
  if (!comparison.commit(reportPath.c_str())) session.copyError(comparison);
  session.selectModuleDatabase(moduleId, dbLaw);
  vsUpdateDescriptor& d = descriptor;
  uint32_t earliest = 0, latest = 0;
  // Just the documents to add widen the covered range; those to replace or delete leave upTime and
  // endTime alone, and fromTime and toTime are not touched here.
  documentTimeRange(toAdd, earliest, latest);
  if (earliest < d.upTime.getSeconds()) d.upTime.setSeconds(earliest);
  if (latest > d.endTime.getSeconds()) d.endTime.setSeconds(latest);
  d.setNews.unite(toAdd);
  d.setChanged.unite(toReplace);
  // Documents to delete join the changed ones on purpose: arrangeSets() moves those the module no
  // longer holds to setDeleted and leaves the others as changed.
  d.setChanged.unite(toDelete);
  d.setTexts.unite(toAdd);
  // A document to replace travels with its text just when the comparison named it in texts;
  // otherwise its card goes alone.
  d.setTexts.unite(texts);
  return true;
}

void UpdateExport::arrangeSets() {
  vsUpdateDescriptor& d = descriptor;
  // The documents to delete: those the selection names within the range of
  // the module's document set that the module no longer holds (the
  // complement of its documents within their bitmap's words, from the first
  // document number to the end of the word that holds the highest). A number
  // beyond that range goes in none of the sets.
  vLongSet named(d.setNews);
  // Has to be gathered before the intersections below, which drop the very numbers that setDeleted
  // is looking for.
  named.unite(d.setChanged);
  const uint32_t start = vLongSet::getStart();
  // The last element is taken as the highest number, and the set must not be empty, which run()
  // has checked.
  const uint32_t highest = all.at(all.getCount() - 1);
  // Rounds up to whole 32-bit words. With the highest number at start + 70, 70 / 32 + 1 gives 3
  // words, so the range ends before start + 96: a missing start + 80 is listed as deleted, a
  // missing start + 100 is ignored. The sum is 64 bits wide so that it cannot wrap near the top of
  // the 32-bit numbers.
  const uint64_t rangeEnd = uint64_t(start) + (uint64_t(highest - start) / 32 + 1) * 32;
  d.setDeleted.clear();
  for (uint32_t n = named.first(); n != vLongSet::none; n = named.next())
    if (uint64_t(n) < rangeEnd && !all.contains(n)) d.setDeleted.add(n);
  d.setAll = all;
  d.setNews.intersect(all);
  // A document that is both new and changed stays new, so the two sets are disjoint and the
  // reported counts do not count it twice.
  d.setChanged.subtract(d.setNews);
  d.setChanged.intersect(all);
  d.setTexts.intersect(all);
}

bool UpdateExport::addCoreFiles() {
  vsUpdateDescriptor& d = descriptor;
  d.addFiles(module->getDescriptionPath().c_str());
  const vString moduleFolder = module->getFolder();
  // Files a module does not have need no check, since addFiles() adds nothing for a mask without
  // matches.
  for (const char* mask : {"*.ico", "assist.tpl", "mail.vdq", "mailkey.*", "ignore.txt"})
    d.addFiles(inFolder(moduleFolder, mask).c_str());

  const vString extras = inFolder(moduleFolder, "update.ini");
  if (!vFileExists(extras.c_str())) return true;
  vIniFile ini(extras.c_str());
  std::vector<vString> masks;
  vString key, shown;
  // Reading stops at the first missing or empty key: with Item1, Item2 and Item4, the last is not
  // read. The numbering must therefore have no gaps.
  for (int32_t n = 1; n <= 254; ++n) {
    key.format("Item%d", n);
    vString value = ini.getString("Files", key.c_str(), "");
    if (value.isEmpty()) break;
    // Masks name files of the module's own folder, never a path elsewhere.
    if (!vIsBareName(value.c_str())) {
      // A refused entry is skipped and the reading goes on; the error stays in the session, and
      // run() calls report.ask() after this step.
      session.setError(erFileOpen, value.c_str());
      continue;
    }
    shown.append("\n");
    shown.append(value);
    masks.push_back(value);
  }
  if (!masks.empty()) {
    vString question;
    question.format(cp("В пополнение будут добавлены файлы: %s").c_str(), shown.c_str());
    if (report.message(question.c_str(), vsExportReport::notice) == 0) {
      report.failed();
      return false;
    }
  }
  // The masks are expanded after the question, so a refusal leaves none of their files in the
  // descriptor.
  for (const vString& mask : masks) d.addFiles(inFolder(moduleFolder, mask.c_str()).c_str());
  return true;
}

bool UpdateExport::writeDescriptor() {
  report.text(cp("Отгрузка документов").c_str(), vsExportReport::textStage);
  // The first step that touches the output folder; the steps after it count on the folder being
  // there.
  if (!vCreateFolder(folder.c_str())) session.setError(erFileWrite, folder.c_str());
  vTempFileStream file(folder.c_str());
  // Written under a temporary name and renamed by the commit, so a failed write leaves no
  // half-written "update.h". The error is taken from the file if it has one, otherwise from the
  // descriptor.
  if (!descriptor.put(&file) || !file.commit(inFolder(folder, "update.h").c_str()))
    session.copyError(file.isError() ? static_cast<vStatus&>(file) : descriptor);
  if (!session.isError() && !vFileExists(inFolder(folder, "update.h").c_str()))
    session.setError(erFileWrite, "update.h");
  return report.ask(vsExportReport::askStop);
}

bool UpdateExport::recreateArchive(vsDocArchive& archive, const vString& path) {
  {
    // The inner block ends the life of the old archive object before a new archive is created at
    // the same path. The name of its hash file is asked for first, while the archive still exists.
    vsDocArchive old;
    if (old.reset(path.c_str())) {
      const vString hash = old.getHashName();
      old.remove(nullptr);
      vRemoveFile(hash.c_str());
    }
  }
  if (!archive.create(path.c_str(), 0, kDocArchiveVolume)) session.copyError(archive);
  return report.ask(vsExportReport::askStop);
}

bool UpdateExport::exportDocuments() {
  vsDocArchive target;
  if (!recreateArchive(target, inFolder(folder, "update.ad"))) return false;
  const bool exported = exportCards(target);
  // Closed on success and failure alike, before any question is put, so that the archive file is
  // finished by the time packFiles() reads it.
  target.close();
  if (!exported || (session.isError() && report.message(nullptr, vsExportReport::askGoOn) == 0)) {
    report.failed();
    return false;
  }
  report.text(cp("Отгружено документов").c_str(), vsExportReport::textResult);
  struct Line {
    const char* format;
    vLongSet& set;
  };
  // Built after exportCards(), which may clear setTexts, so the printed counts match what was
  // exported.
  const Line lines[] = {{"Новых и заказанных %d", descriptor.setNews},
                        {"Измененных %d", descriptor.setChanged},
                        {"Удаленных %d", descriptor.setDeleted},
                        {"Текстов %d", descriptor.setTexts}};
  vString text;
  for (const Line& line : lines) {
    text.format(cp(line.format).c_str(), int(line.set.getCount()));
    report.text(text.c_str(), vsExportReport::textResult);
  }
  report.text(cp("Отгрузка документов успешно завершена.").c_str(), vsExportReport::textResult);
  session.selectModuleDatabase(moduleId, dbLaw);
  return report.ask(vsExportReport::askGoOn);
}

bool UpdateExport::readArchiveEntry(vStream* stream, vsDocArchive* archive, uint32_t docNo) {
  if (archive == nullptr) return false;
  // An exception while reading one document is logged and counts as a document that is not there,
  // so a damaged entry does not end the whole export.
  try {
    if (!archive->exists(docNo)) return false;
    return archive->get(stream, docNo, &session, vInfinite);
  } catch (...) {
    vLog("Exception at vDataSocket::getDocCardArchive. Continue...", 5);
    return false;
  }
}

bool UpdateExport::exportCards(vsDocArchive& target) {
  vsUpdateDescriptor& d = descriptor;
  vLongSet documents(d.setNews);
  documents.unite(d.setChanged);
  vsDocArchive* texts = session.getTextArchive(moduleId);
  vsDocArchive* cards = session.getCardArchive(moduleId);
  // Without a text archive no text can travel, and the empty set makes the later counts show 0
  // texts.
  if (texts == nullptr) d.setTexts.clear();
  vProgressSink* sink = report.getSink();
  if (sink) sink->begin(&session, int32_t(documents.getCount()));

  std::vector<uint32_t> numbers;
  for (uint32_t n = documents.first(); n != vLongSet::none; n = documents.next())
    numbers.push_back(n);
  for (uint32_t docNo : numbers) {
    // A step() result of 0 is the caller's wish to stop; exportDocuments() then gives up the
    // export.
    if (sink && sink->step(&session, 1) == 0) return false;
    vMemStream entry(4096, 0x10000);
    entry.writeLine("<!><HTML><HEAD><META HTTP-EQUIV=\"Card\" CONTENT='");
    if (readArchiveEntry(&entry, cards, docNo)) {
      entry.writeLine("[]");
      entry.writeNewLine();
      entry.writeLine("'></HEAD>");
      // The text is looked for once the card has been read; a document without a stored card still
      // gets an entry, which consists of the opening line.
      if (d.setTexts.contains(docNo)) readArchiveEntry(&entry, texts, docNo);
    }
    // Writing left the position at the end, and put() reads on from the current position.
    entry.seek(0);
    if (!target.put(&entry, docNo, 0, &session, vInfinite, 6)) {
      // The archive's error is copied just when the session has none yet, so that the first cause
      // is the one reported.
      if (!session.isError()) session.copyError(target);
      if (report.message(nullptr, vsExportReport::askGoOn) == 0) return false;
    }
    // The attachments of a document whose name changed since the package's
    // start, or of a new one.
    vYield();
    vsDocRecord doc;
    if (vsReadDocRecord(docNo, doc) &&
        (doc.nameChanged >= d.upTime.getSeconds() || d.setNews.contains(docNo)))
      attachments.append(vsDocNamePart(2));
  }
  return true;
}

bool UpdateExport::exportIndexes() {
  struct Stage {
    int32_t kind;
    const char* file;
    const char* heading;
    const char* done;
    const char* absent;
  };
  const Stage stages[] = {
      {vsIndexHeaders, "update.n", "Отгрузка индекса названий",
       "Отгрузка индекса названий успешно завершена.", "Индекс названий не доступен."},
      {vsIndexTexts, "update.t", "Отгрузка индекса текстов",
       "Отгрузка индекса текстов успешно завершена.", "Индекс текстов не доступен."},
  };
  for (const Stage& stage : stages) {
    // Must be paired with dbsReleaseFinder() below, so keep early returns out of this branch. An
    // index that is not available is reported and does not stop the export.
    vsWordIndex* index = dbsGetFinder(moduleId, stage.kind);
    if (index == nullptr) {
      report.text(cp(stage.absent).c_str(), vsExportReport::textResult);
    } else {
      report.text(cp(stage.heading).c_str(), vsExportReport::textStage);
      index->setSink(report.getSink());
      const vString path = inFolder(folder, stage.file);
      auto* file = new vFileStream;
      if (!file->openWrite(path.c_str())) {
        session.copyError(*file);
        delete file;
      } else {
        std::vector<vsDocToIndex> changed;
        const uint32_t up = descriptor.upTime.getSeconds();
        // Starts one second before upTime: 5000 gives 4999. The test for 0 keeps the unsigned
        // subtraction from wrapping to 4294967295.
        session.collectDocsToIndex(up ? up - 1 : 0, stage.kind, changed, report.getSink());
        vLongSet documents(64, 64);
        for (const vsDocToIndex& doc : changed) documents.add(doc.number);
        bool written = false;
        {
          // The deflate stream takes over the file, which is why it is deleted here just when
          // opening fails. The block ends the stream's life, and with it the file's, before
          // keepUnlessEmpty() opens the same path.
          vDeflateStream packed(file, 6, 4096, 15);
          written = index->exportUpdate(&packed, descriptor.upTime.getSeconds(), &documents) != 0;
          packed.close();
        }
        if (!written) session.copyError(*index);
        // An index without changes leaves an empty file, which must go, or the "update*.*" mask of
        // packFiles() would pack it.
        keepUnlessEmpty(path);
        if (written && !session.isError())
          report.text(cp(stage.done).c_str(), vsExportReport::textResult);
      }
      // The index is shared and outlives this request, while the sink belongs to the caller, so it
      // is detached before the release.
      index->setSink(nullptr);
      dbsReleaseFinder(moduleId, stage.kind);
    }
    if (!report.ask(vsExportReport::askGoOn)) return false;
  }
  session.selectModuleDatabase(moduleId, dbLaw);
  return true;
}

bool UpdateExport::exportGallery() {
  const vString galleryFile = vsGalleryFile(module);
  // A module without a gallery file is an ordinary case and counts as success.
  if (!vFileExists(galleryFile.c_str())) return true;
  report.text(cp("Отгрузка галереи рисунков").c_str(), vsExportReport::textStage);
  vsGalary gallery(module->getQuotedName().c_str(), session.getGalleryArchive(moduleId));
  gallery.load(galleryFile.c_str());
  const vString path = inFolder(folder, "update.i");
  auto* file = new vFileStream;
  if (!file->openWrite(path.c_str())) {
    session.copyError(*file);
    delete file;
  } else {
    bool written = false;
    {
      vDeflateStream packed(file, 6, 4096, 15);
      // Picks the pictures by the same upTime as the index streams, so this has to run after the
      // selections have settled it. File ownership and the inner block work as in exportIndexes().
      written = gallery.exportPictures(module->getImagesPath().c_str(), &packed, descriptor.upTime,
                                       report.getSink());
      packed.close();
    }
    if (!written) session.copyError(gallery);
    keepUnlessEmpty(path);
    if (written && !session.isError())
      report.text(cp("Отгрузка галереи рисунков успешно завершена.").c_str(),
                  vsExportReport::textResult);
  }
  return report.ask(vsExportReport::askGoOn);
}

bool UpdateExport::exportAttachments() {
  vsDocArchive* source = session.getAttachArchive(moduleId);
  // Nothing to copy is success, and "updateat.ad" is then not created.
  if (attachments.isEmpty() || source == nullptr) return true;
  report.text(cp("Отгрузка файлов-вставок").c_str(), vsExportReport::textStage);
  vsDocArchive target;
  if (!recreateArchive(target, inFolder(folder, "updateat.ad"))) return false;
  // Pairs "link|name|".
  std::vector<vString> links;
  const char* p = attachments.c_str();
  // Keeps the link and skips the name: "12|a.doc|15|b.doc|" gives "12" and "15". A missing bar
  // ends the piece at the end of the text, so the loop also finishes on an incomplete last pair.
  while (*p) {
    const char* bar = std::strchr(p, '|');
    links.emplace_back(p, bar ? int32_t(bar - p) : int32_t(std::strlen(p)));
    p = bar ? bar + 1 : p + std::strlen(p);
    const char* nameEnd = std::strchr(p, '|');
    p = nameEnd ? nameEnd + 1 : p + std::strlen(p);
  }
  vProgressSink* sink = report.getSink();
  if (sink) sink->begin(&session, int32_t(links.size()));
  int32_t copied = 0;
  for (const vString& link : links) {
    const uint32_t number = vsAttachmentNumber(link);
    // A link that gives number 0 is passed over, and so is an attachment already copied, since
    // several documents may name the same one.
    if (number != 0 && !target.existsUnlocked(number)) {
      if (!source->copyDocument(&target, number, number, &session, vInfinite)) {
        if (!session.isError()) session.copyError(*source);
        if (report.message(nullptr, vsExportReport::askGoOn) == 0) {
          target.close();
          report.failed();
          return false;
        }
      } else {
        ++copied;
      }
      vYield();
    }
    // Unlike in exportCards(), a stop here just ends the copying: what was copied stays in the
    // package, and report.ask() below decides whether the export goes on.
    if (sink && sink->step(&session, 1) == 0) break;
  }
  target.close();
  if (!session.isError()) {
    vString text;
    text.format(cp("Отгружено %d файлов-вставок").c_str(), int(copied));
    report.text(text.c_str(), vsExportReport::textResult);
    report.text(cp("Отгрузка файлов-вставок успешно завершена.").c_str(),
                vsExportReport::textResult);
  }
  return report.ask(vsExportReport::askGoOn);
}

bool UpdateExport::writeStateFile(const vString& path) {
  vsUpdateDescriptor& d = descriptor;
  vTempFileStream file(folder.c_str());
  vString line;
  line.format(cp("Дата подготовки обновления %s").c_str(), now.formatDate().c_str());
  file.writeLine(line.c_str());
  line.format(cp("Обновление для модуля %s").c_str(), module->getQuotedName().c_str());
  // The period is printed for an export by dates alone; a selection by file has no period the user
  // asked for.
  if (flags & kByDates) {
    vString dates;
    dates.format(cp(" с %s по %s").c_str(), d.fromTime.formatDate().c_str(),
                 d.toTime.formatDate().c_str());
    line.append(dates);
  }
  file.writeLine(line.c_str());
  if (!d.note.isEmpty()) {
    line.format(cp("Комментарии: %s").c_str(), d.note.c_str());
    file.writeLine(line.c_str());
  }
  const struct {
    const char* format;
    vLongSet& set;
  } counts[] = {{"Новых и заказанных документов : %d", d.setNews},
                {"Измененных документов : %d", d.setChanged},
                {"Удаленных %d", d.setDeleted},
                {"Текстов : %d", d.setTexts}};
  for (const auto& count : counts) {
    line.format(cp(count.format).c_str(), int(count.set.getCount()));
    file.writeLine(line.c_str());
  }
  vLongSet texts = copyOf(module->findSortOrderExact(1, kMaskTexts));
  line.format(cp("Всего документов в модуле %d, с текстом %d").c_str(), int(all.getCount()),
              int(texts.getCount()));
  file.writeLine(line.c_str());
  // The lines above are for people to read. The header starts with an empty line and "[Common]",
  // which sets it apart as the section that readState() takes its values from.
  d.writeStateHeader(&file);
  if (file.isError() || !file.commit(path.c_str())) {
    session.copyError(file);
    if (!session.isError()) session.setError(erFileWrite, path.c_str());
    return false;
  }
  return true;
}

bool UpdateExport::packFiles() {
  const vString stem = vsPackageStem(module, now);
  // Volumes of an earlier package with the same stem go first, so that none of them is left among
  // the new ones.
  vsRemoveOldVolumes(folder, stem);
  vsPackWriter writer(inFolder(folder, (stem + "l.fst").c_str()).c_str(), vsExportVolumeSize(flags),
                      nullptr);
  vProgressSink* sink = report.getSink();
  bool last = true;
  if (!writer.isError()) {
    vString images(module->getImagesPath());
    images.setUnixStyle(true);
    // The order is the state file, the streams and archives of this export, which packDeleteFiles
    // removes from the folder, and the module's picture files. The first failure skips the rest,
    // including the descriptor's files below.
    last = writer.pack(inFolder(folder, (stem + "l.sta").c_str()).c_str(), 0, sink, -1) &&
           writer.pack(inFolder(folder, "update*.*").c_str(), vsPackWriter::packDeleteFiles, sink,
                       -1) &&
           writer.pack(inFolder(images, "*.glr").c_str(), 0, sink, -1);
    for (int32_t i = 0; last && i < descriptor.files.getCount(); ++i) {
      const vString& path = descriptor.file(i)->path;
      // A file that has vanished since addFiles() listed it is skipped without an error; an error
      // of the writer ends the loop.
      if (vFileExists(path.c_str())) writer.pack(path.c_str(), 0, sink, -1);
      if (writer.isError()) break;
    }
  }
  bool ok = last;
  if (writer.isError()) {
    session.copyError(writer);
    if (report.message(nullptr, vsExportReport::askGoOn) == 0) ok = false;
  }
  return ok;
}

} // namespace

int32_t vDataSocket::getUpdate(int32_t moduleId, const vPrmList* input, vPrmList* /*output*/) {
  vProgressSink* sink = nullptr;
  // The checks run before anything is written: an input without a usable sink, an unknown module,
  // a database that cannot be selected or a bad folder name each give 0.
  if (input == nullptr || !vsRequestSink(input, sink, this)) return 0;
  vsModule* module = vsModuleBase::moduleById(moduleId);
  if (module == nullptr || !selectModuleDatabase(moduleId, dbLaw)) return 0;
  vString folder;
  if (!vsExportFolder(input, 0, folder, this)) return 0;
  try {
    UpdateExport run(*this, moduleId, input, module, sink, folder);
    return run.run();
  } catch (...) {
    vLog("Exception at vDataSocket::getUpdate. Continue...", 5);
    return 0;
  }
}
