// Request 22: the update reception. It applies update packages (made by the
// update export, 21, or the whole-module export, 107) to modules of this
// module base, package by package and, inside a package, stage by stage:
// checks, unpacking of the module's core files, gallery, documents,
// attachments, word indexes and links. Each stage that touches the module
// holds the base lock for its own length only, so that other sessions are
// served in between; a stage whose lock cannot be had is skipped and the
// reception counts as failed. A failed gallery, attachment, index or link
// stage is reported and journalled and the package goes on; a package whose
// documents did not go in is not received. One whose core files cannot all
// be put in place stops there, the module's files as they were. A module
// that cannot be written is found out before anything of it is replaced.
//
// Input:  0 int   flags; 0x20 delete the volumes of a package received
//         1..n-2  packages: a text names a package in the box folder's
//                 "from" folder; an int item makes the text after it a full
//                 path
//         last    handle of the caller's progress sink (required)
// Answer: the single integer 1; the outcome goes through the sink.
//
// The "update*.*" entries of a package (documents, gallery and index update
// streams) are unpacked into a working folder of their own beside the
// package, removed with its content when the package is done.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/varcstream.h"
#include "foundation/vbarename.h"
#include "foundation/vcodepage.h"
#include "foundation/vdirenum.h"
#include "foundation/vfileio.h"
#include "foundation/vfilestream.h"
#include "foundation/vinifile.h"
#include "foundation/vlogger.h"
#include "foundation/vprm.h"
#include "foundation/vprogress.h"
#include "foundation/vsync.h"
#include "foundation/vsystem.h"
#include "searchcore/vswordindex.h"
#include "service/vdatasocket.h"
#include "service/vsreceptionreport.h"
#include "service/vsupdatejournal.h"
#include "service/vsupdatedescriptor.h"
#include "service/vsupdatepackage.h"
#include "storage/vsdocarchive.h"
#include "storage/vsdocstore.h"
#include "storage/vsgalary.h"
#include "storage/vslawread.h"
#include "storage/vslinechain.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"
#include "storage/vspack.h"
#include "storage/vsrequestsink.h"
#include "storage/vslawtrans.h"

namespace {

constexpr int32_t kDeleteVolumes = 0x20;
// Sort orders (1, k) of a module: its documents and its texts.
constexpr int32_t kMaskAll = 2;
constexpr int32_t kMaskTexts = 5;
constexpr uint32_t kMegabyte = 1u << 20;

using Report = vsReceptionReport;

std::string cp(const char* utf8) {
  return vToCp1251(utf8);
}

vString inFolder(const vString& folder, const char* name) {
  return vFolderWithSeparator(folder.c_str()) + vString(name);
}

uint32_t memberCount(vsModule* module, int32_t kind) {
  vsSortedSet* set = module->findSortOrderExact(1, kind);
  return set ? uint32_t(set->getCount()) : 0;
}

// The bytes of every volume of the package.
uint64_t packageBytes(vsUpdatePackage& package) {
  uint64_t total = 0;
  const vPrmList& volumes = package.getVolumes();
  for (int32_t i = 0; i < volumes.getCount(); ++i) {
    vFileStream volume;
    if (volume.openRead(volumes.getText(i))) total += volume.getSize();
  }
  return total;
}

// A key of the module description's [Index] section read as a boolean
// ("True", "Yes", "1" / "False", "No", "0"); default true.
bool indexKey(vsModule* module, const char* key) {
  vIniFile description(module->getDescriptionPath().c_str());
  vString value = description.getString("Index", key, "");
  value.trim();
  if (value.isEmpty()) return true;
  return !(value.compareNoCase("False") == 0 || value.compareNoCase("No") == 0 ||
           value.compare("0") == 0);
}

// The core files of a package put in place as one: each is first brought
// beside its target under a name of its own (moved from the working folder,
// or copied where that lies on another file system), then every one is
// renamed over its target, the file it replaces kept under a second name
// until all are in and their folders synced. When any step fails, each
// target is put back as it was and nothing is left beside it.
class CoreFiles {
 public:
  ~CoreFiles() {
    for (const File& f : files) {
      if (!f.staged.isEmpty()) vIo().unlink(f.staged.c_str());
      if (!f.kept.isEmpty()) vIo().unlink(f.kept.c_str());
    }
  }

  // Brings `name` of the working folder beside its target in `folder`; a
  // file the package does not carry is passed over. False when it cannot be
  // brought (failedPath names the target).
  bool stage(const vString& work, const vString& name, const vString& folder) {
    const vString from = inFolder(work, name.c_str());
    if (!vFileExists(from.c_str())) return true;
    vCreateFolder(folder.c_str());
    File f;
    // Entry names come lower-cased: a file the module has under another
    // case is the one replaced.
    f.target = inFolder(folder, name.c_str());
    vString existing;
    if (vFindPathNoCase(f.target.c_str(), existing)) f.target = existing;
    f.existed = vFileExists(f.target.c_str());
    const vString staged = f.target + ".rcvnew";
    vIo().unlink(staged.c_str()); // left by a reception cut off before
    const bool brought = vIo().rename(from.c_str(), staged.c_str()) == 0 ||
                         (errno == EXDEV && vCopyFile(from.c_str(), staged.c_str()));
    if (!brought) return failed(f.target);
    f.staged = staged;
    files.push_back(f);
    return true;
  }

  // Renames each staged file over its target, then syncs their folders.
  // False when one step failed: every target is then as it was.
  bool install() {
    for (File& f : files) {
      if (f.existed) {
        f.kept = f.target + ".rcvold";
        vIo().unlink(f.kept.c_str());
        if (vIo().link(f.target.c_str(), f.kept.c_str()) != 0) {
          f.kept.clear();
          return putBack(f.target);
        }
      }
      if (vIo().rename(f.staged.c_str(), f.target.c_str()) != 0) return putBack(f.target);
      f.staged.clear();
      f.installed = true;
    }
    // A file counts once the folder's new entry is on the disk.
    for (const File& f : files)
      if (!vSyncFolderOf(f.target.c_str())) return putBack(f.target);
    return true;
  }

  const vString& failedPath() const { return failed_; }

 private:
  struct File {
    vString target;
    vString staged; // the new file beside the target, until renamed
    vString kept;   // the replaced file, until all are in
    bool existed = false;
    bool installed = false;
  };

  bool failed(const vString& path) {
    failed_ = path;
    return false;
  }

  // Every target installed goes back to the file it replaced (or away, when
  // it had none); false, with the failing target named.
  bool putBack(const vString& failing) {
    const int saved = errno;
    for (File& f : files) {
      if (!f.installed) continue;
      const bool back = f.kept.isEmpty() ? vIo().unlink(f.target.c_str()) == 0
                                         : vIo().rename(f.kept.c_str(), f.target.c_str()) == 0;
      if (back) {
        f.kept.clear();
        f.installed = false;
      }
      vSyncFolderOf(f.target.c_str());
    }
    errno = saved;
    return failed(failing);
  }

  std::vector<File> files;
  vString failed_;
};

// One package's reception.
class Reception {
 public:
  Reception(vDataSocket& session, vString& path, vProgressSink* sink)
      : session(session), path(path), sink(sink), report(sink, session) {}
  ~Reception() {
    if (!work.isEmpty()) vRemoveFolderTree(work.c_str());
  }

  int32_t run();

 private:
  bool waitForPackage();
  bool checkVersion();
  bool checkFreeSpace(const vString& folder);
  bool checkFileNames();
  bool unpackPackage();
  bool installCoreFiles();
  void storeVersionRecord();
  void receiveGallery();
  bool receiveAttachments();
  bool receiveIndexes();
  void indexKind(int32_t kind, bool last);
  void receiveLinks();

  vDataSocket& session;
  vString& path;
  vProgressSink* sink;
  Report report;
  std::unique_ptr<vsUpdatePackage> package;
  vsUpdateDescriptor* d = nullptr;
  vsModule* module = nullptr;
  int32_t moduleId = 0;
  vString folder; // the package's folder
  vString work;   // the working folder of the "update*.*" entries
  vsUpdateJournal journal;
  // A stage failed: the journal does not say the update went in.
  bool failed = false;
  // The core files or the documents did not go in: the package is not
  // received. (A failed gallery, attachment, index or link stage does not
  // stop the package; it shows in the texts and the journal.)
  bool lost = false;
  bool hadGallery = false;
};

bool Reception::waitForPackage() {
  path.setExtension("fst");
  while (!vFileExists(path.c_str())) {
    if (sink->messageString(&session, path, Report::fileRequest) == 0) break;
  }
  return true;
}

bool Reception::checkVersion() {
  vString program, database;
  const bool compatible = d->versionInfo.isCompatible(program, database);
  if (!compatible) {
    vString text;
    text.format(cp("Версия пополнения %s не совпадает с версией программы %s. Прием пополнения "
                   "не возможен. Обратитесь к Вашему региональному представителю.")
                    .c_str(),
                database.c_str(), program.c_str());
    return report.message(text.c_str(), Report::askStop) != 0;
  }
  if (program.compare(database.c_str()) != 0) {
    vString text;
    text.format(cp("Версия пополнения %s не совпадает с версией программы %s. Обратитесь к "
                   "Вашему региональному представителю. Продолжить прием пополнения?")
                    .c_str(),
                database.c_str(), program.c_str());
    return report.message(text.c_str(), Report::askGoOn) != 0;
  }
  return true;
}

// Twice the package's size must be free where the package and where the
// module lie.
bool Reception::checkFreeSpace(const vString& where) {
  const uint64_t need = packageBytes(*package) * 2;
  const uint64_t free = vGetDiskFreeSpace(where.c_str());
  // 0xFFFFFFFF: more than 32 bits' worth.
  if (free == 0xFFFFFFFFu || free >= need) return true;
  vString text;
  text.format(cp("Не хватает свободного места для приема пополнения в каталоге %s. Необходимо "
                 "%lu Мб. Есть %lu Мб.")
                  .c_str(),
              where.c_str(), (unsigned long)(need / kMegabyte), (unsigned long)(free / kMegabyte));
  return report.message(text.c_str(), Report::askStop) != 0;
}

// The descriptor's file list names files of the module's own folder: bare
// names only. A package that names anything else is refused whole, before
// anything is written.
bool Reception::checkFileNames() {
  for (int32_t i = 0; i < d->files.getCount(); ++i) {
    const vString name = vsReceptionFileName(d->file(i)->path.c_str());
    if (name.isEmpty() || !vIsBareName(name.c_str()) || packHasWildcards(name.c_str())) {
      session.setError(erPackFile, d->file(i)->path.c_str());
      report.message(nullptr, Report::askStop);
      return false;
    }
  }
  return true;
}

// The whole package into the working folder, before the module is touched:
// a damaged or cut package, or one with an entry name that is not a bare
// name, fails here and leaves the module as it was.
bool Reception::unpackPackage() {
  vsPackReader reader(path.c_str());
  work = vMakeTempName(folder.c_str(), "rcv");
  if (!vCreateFolder(work.c_str())) {
    session.setError(erFileWrite, work.c_str());
    work.clear();
    return false;
  }
  report.text("Распаковка файлов", Report::textCaption);
  if (reader.isError() ||
      !reader.unpack(work.c_str(), nullptr, sink, vsPackReader::unpackLowerCase)) {
    session.copyError(reader);
    if (!session.isError()) session.setError(erPackFile, path.c_str());
    return false;
  }
  return true;
}

// The module's core files (description, icons, key lists ...) as the
// descriptor lists them, and the gallery file, replaced together. False when
// one of them could not be put in place: the module's files are then as
// they were, and the reception stops.
bool Reception::installCoreFiles() {
  const vString galleryFile = vsGalleryFile(module);
  hadGallery = vFileExists(galleryFile.c_str());
  vsReceptionLock lock(session, "Распаковка файлов");
  if (!lock.isHeld()) {
    failed = lost = true;
    return true;
  }
  module->closeFiles();
  CoreFiles core;
  bool placed = true;
  for (int32_t i = 0; placed && i < d->files.getCount(); ++i) {
    vString name = vsReceptionFileName(d->file(i)->path.c_str());
    name.toLower();
    placed = core.stage(work, name, module->getFolder());
  }
  for (vDirEnum e(inFolder(work, "*.glr").c_str(), vDirEnum::kindFiles); placed && e.next();)
    placed = core.stage(work, e.getName(), module->getImagesPath());
  placed = placed && core.install();
  if (!placed) {
    failed = lost = true;
    session.setError(erFileWrite, core.failedPath().c_str());
  }
  if (module->openFiles()) {
    session.selectModuleDatabase(moduleId, dbLaw);
    if (placed && d->versionInfo.getDbVersion() != 0) storeVersionRecord();
    session.openModule(module);
  } else if (!session.isError()) {
    session.copyError(*module);
    failed = lost = true;
  }
  module->touch();
  return placed;
}

// The package's version description goes into the module's version record
// (the parameter record of kind 0), made when missing.
void Reception::storeVersionRecord() {
  const bool hadVersion = module->getVersionInfo().getDbVersion() != 0;
  if (!vsBeginTransaction("Start")) {
    failed = lost = true;
    return;
  }
  // A commit that fails is aborted and counts as a failure, as a record
  // that could not be stored does.
  if (!vsEndTransaction(vsStoreVersionRecord(d->versionInfo, !hadVersion))) failed = lost = true;
}

void Reception::receiveGallery() {
  const vString update = inFolder(work, "update.i");
  auto* file = new vFileStream;
  if (!vFileExists(update.c_str()) || !file->openRead(update.c_str())) {
    delete file;
    vsUpdateJournal::markStage(vsJournalKey::gallery, false);
    return;
  }
  vInflateStream pictures(file, 4096, 15);
  vsReceptionLock lock(session, "Прием галереи рисунков");
  if (!lock.isHeld()) {
    failed = true;
    return;
  }
  report.text("Прием галереи рисунков", Report::textStage);
  const vString galleryFile = vsGalleryFile(module);
  const vString images = module->getImagesPath();
  const vString brought = inFolder(images, "_.glr");
  if (!hadGallery) {
    if (vFileExists(brought.c_str())) vMoveFile(brought.c_str(), galleryFile.c_str());
    session.recreateGalleryArchive(moduleId);
  }
  vsGalary gallery(module->getQuotedName().c_str(), session.getGalleryArchive(moduleId));
  if (vFileExists(galleryFile.c_str())) gallery.load(galleryFile.c_str());
  bool ok = gallery.importPictures(images.c_str(), &pictures, sink);
  if (hadGallery && vFileExists(brought.c_str())) {
    vsGalary other(module->getQuotedName().c_str(), nullptr);
    ok = other.load(brought.c_str()) && gallery.mergeFrom(other, d->upTime) && ok;
    vRemoveFile(brought.c_str());
  }
  ok = gallery.save(galleryFile.c_str()) && ok;
  if (!ok) {
    session.copyError(gallery);
    failed = true;
  }
  if (!session.isError()) {
    report.text("Прием галереи рисунков успешно завершен.", Report::textResult);
    vsUpdateJournal::markStage(vsJournalKey::gallery, true);
  }
}

bool Reception::receiveAttachments() {
  const vString update = inFolder(work, "updateat.ad");
  if (!vFileExists(update.c_str())) {
    vsUpdateJournal::markStage(vsJournalKey::attachments, false);
    return true;
  }
  vsReceptionLock lock(session, "Прием файлов-вставок");
  if (!lock.isHeld()) {
    failed = true;
    return true;
  }
  report.text("Прием файлов-вставок", Report::textStage);
  vsDocArchive* target = session.getAttachArchive(moduleId);
  if (target == nullptr) target = session.recreateAttachArchive(moduleId);
  if (target == nullptr) {
    session.copyError(*module);
    if (!session.isError()) session.setError(erFileOpen, "attach.ad");
    report.message(nullptr, Report::askStop);
    return false;
  }
  vsDocArchive source;
  const bool opened = source.reset(update.c_str());
  if (!opened) session.copyError(source);
  if (session.isError() && report.message(nullptr, Report::askStop) == 0) return false;
  int32_t copied = 0;
  if (opened) {
    sink->begin(&session, int32_t(source.getLastEntryNumber()));
    uint32_t number = 0;
    while (source.findNextDoc(number, &session, vInfinite)) {
      if (!source.copyDocument(target, number, number, &session, vInfinite)) {
        if (!session.isError()) session.copyError(source);
        failed = true;
        if (report.message(nullptr, Report::askGoOn) == 0) return false;
      } else {
        ++copied;
      }
      sink->step(&session, 1);
      ++number;
    }
    source.close();
  }
  vString text;
  text.format(cp("Принято %d файлов-вставок").c_str(), int(copied));
  report.textCp(text.c_str(), Report::textResult);
  if (!session.isError()) {
    report.text("Прием файлов-вставок успешно завершен.", Report::textResult);
    vsUpdateJournal::markStage(vsJournalKey::attachments, true);
  }
  return true;
}

struct IndexStage {
  int32_t kind;
  const char* file;
  const char* key; // of the description's [Index] section
  vsJournalKey journal;
  const char* heading;
  const char* done;
  const char* missing;
  const char* reindex;
  const char* reindexed;
  const char* reindexFailed;
  const char* absent;
};
const IndexStage kIndexStages[] = {
    {vsIndexHeaders, "update.n", "Name", vsJournalKey::namesIndex, "Прием индекса названий",
     "Прием индекса названий успешно завершен.", "Файл обновления индекса названий не обнаружен.",
     "Индексация названий документов", "Индексация названий документов успешно завершена.",
     "Индексация названий документов завершена с ошибками.", "Индекс названий не доступен."},
    {vsIndexTexts, "update.t", "Text", vsJournalKey::textsIndex, "Прием индекса текстов",
     "Прием индекса текстов успешно завершен.", "Файл обновления индекса текстов не обнаружен.",
     "Индексация текстов документов", "Индексация текстов документов успешно завершена.",
     "Индексация текстов документов завершена с ошибками.", "Индекс текстов не доступен."},
};

bool Reception::receiveIndexes() {
  vsReceptionLock lock(session, "Прием индекса названий");
  if (!lock.isHeld()) {
    failed = true;
    return true;
  }
  for (const IndexStage& stage : kIndexStages) {
    vsWordIndex* index = dbsGetFinder(moduleId, stage.kind);
    if (index == nullptr) {
      report.text(stage.absent, Report::textResult);
    } else {
      report.text(stage.heading, Report::textStage);
      index->setSink(sink);
      const vString update = inFolder(work, stage.file);
      auto* file = new vFileStream;
      if (vFileExists(update.c_str()) && file->openRead(update.c_str())) {
        bool applied = false;
        {
          vInflateStream stream(file, 4096, 15);
          applied = index->applyUpdate(&stream) != 0;
        }
        if (!applied) session.copyError(*index);
        if (!applied || session.isError()) {
          failed = true;
        } else {
          report.text(stage.done, Report::textResult);
          vsUpdateJournal::markStage(stage.journal, true);
        }
      } else {
        delete file;
        report.text(stage.missing, Report::textResult);
        vsUpdateJournal::markStage(stage.journal, false);
        if (indexKey(module, stage.key)) {
          report.text(stage.reindex, Report::textStage);
          // 0 also means there was nothing to index.
          const bool indexed =
              session.indexWords(moduleId, stage.kind, sink, index) != 0 || !session.isError();
          report.text(indexed ? stage.reindexed : stage.reindexFailed, Report::textResult);
          if (!indexed) failed = true;
        }
      }
      index->setSink(nullptr);
      dbsReleaseFinder(moduleId, stage.kind);
    }
    if (&stage != &kIndexStages[1] && !report.askAfterError(Report::askGoOn)) return false;
  }
  return true;
}

void Reception::receiveLinks() {
  if (!indexKey(module, "Navigator")) return;
  // The pass takes the base lock per document itself.
  report.text("Индексация ссылок", Report::textStage);
  if (session.indexLinks(moduleId, sink) != 0 && !session.isError()) {
    report.text("Индексация ссылок успешно завершена.", Report::textResult);
    vsUpdateJournal::markStage(vsJournalKey::navigator, true);
  } else {
    report.text("Индексация ссылок завершена с ошибками.", Report::textResult);
    failed = true;
  }
}

int32_t Reception::run() {
  waitForPackage();
  package = std::make_unique<vsUpdatePackage>(path.c_str(), nullptr, nullptr, nullptr, 1);
  if (package->isError() || !package->hasDescriptor()) {
    session.copyError(*package);
    if (!session.isError()) session.setError(erPackFile, path.c_str());
    if (report.message(nullptr, Report::askStop) == 0) return 0;
    if (!package->hasDescriptor()) return 0;
  }
  d = package->getDescriptor();
  if (package->isReplacement()) return session.replaceModule(path, *package, sink);

  module = vsModuleBase::moduleById(d->moduleId);
  if (module == nullptr) {
    session.setError(erModuleDatabase, path.c_str());
    report.message(nullptr, Report::askStop);
    return 0;
  }
  moduleId = d->moduleId;
  session.finishReplacement(module);
  if (!checkVersion() || !checkFileNames()) return 0;

  vString text;
  text.format(cp("Прием пополнения для модуля %s из файла %s").c_str(), module->getTitle().c_str(),
              path.c_str());
  report.textCp(text.c_str(), Report::textHeading);
  text.format(cp("Даты с %s по %s").c_str(), d->fromTime.formatDate().c_str(),
              d->toTime.formatDate().c_str());
  report.textCp(text.c_str(), Report::textResult);
  vDateTime now;
  now.setNow();
  if (d->fromTime.getSeconds() > now.getSeconds()) {
    text.format(cp("Дата пакета обновления %s больше чем системная дата %s. Продолжить?").c_str(),
                d->fromTime.formatDate().c_str(), now.formatDate().c_str());
    if (report.message(text.c_str(), Report::askGoOn) == 0) return 0;
  }

  // A module that cannot be written is found out before anything of it is
  // replaced.
  if (!vsReceptionCanWrite(session, module)) {
    report.message(nullptr, Report::askStop);
    return 0;
  }
  vsOpenReceptionJournal(journal, module, d->endTime);
  report.text("Подготовка к приему...", Report::textCaption);
  vString packageFolder(path);
  packageFolder.setUnixStyle(true);
  folder = packageFolder.getDirectory();
  vString moduleFile(module->getDescriptionPath());
  if (!checkFreeSpace(folder) || !checkFreeSpace(moduleFile)) return 0;
  vsUpdateJournal::markStage(vsJournalKey::preparation, true);

  if (!unpackPackage()) {
    report.message(nullptr, Report::askStop);
    return 0;
  }
  // A core file that cannot be put in place stops the package: what follows
  // would change a module whose own files are not those of the package.
  if (!installCoreFiles()) {
    report.message(nullptr, Report::askStop);
    return 0;
  }
  if (!session.selectModuleDatabase(moduleId, dbLaw)) return 0;
  {
    vsReceptionLock lock(session, "Прием пополнения");
    vsSortedSet* texts = module->findSortOrderExact(1, kMaskTexts);
    vsSortedSet* all = module->findSortOrderExact(1, kMaskAll);
    if (texts && all) texts->intersect(*all);
    text.format(cp("Всего документов в модуле %d, с текстом %d").c_str(),
                int(memberCount(module, kMaskAll)), int(memberCount(module, kMaskTexts)));
    report.textCp(text.c_str(), Report::textResult);
  }
  if (!report.askAfterError(Report::askGoOn)) return 0;
  vsUpdateJournal::markStage(vsJournalKey::unpacking, true);

  receiveGallery();
  if (!report.askAfterError(Report::askGoOn)) return 0;

  report.text("Прием документов", Report::textStage);
  bool documentsFailed = false;
  if (!session.receiveDocuments(*d, work, sink, documentsFailed)) return 0;
  if (documentsFailed) failed = lost = true;
  if (!report.askAfterError(Report::askGoOn)) return 0;

  uint32_t documents = 0, texts = 0;
  {
    vsReceptionLock lock(session, "Прием пополнения");
    documents = memberCount(module, kMaskAll);
    texts = memberCount(module, kMaskTexts);
  }
  const uint32_t reference = uint32_t(d->setAll.getCount());
  vsUpdateJournal::markStage(vsJournalKey::documents, true);
  vsUpdateJournal::markNumber(vsJournalKey::documentCount, documents);
  vsUpdateJournal::markNumber(vsJournalKey::documentControl, reference);
  vsUpdateJournal::markNumber(vsJournalKey::textCount, texts);
  vsUpdateJournal::markNumber(vsJournalKey::textControl, reference);
  if (documents == reference && texts == reference)
    vsUpdateJournal::markStage(vsJournalKey::completeness, true);

  if (!receiveAttachments() || !report.askAfterError(Report::askGoOn)) return 0;
  if (!receiveIndexes() || !report.askAfterError(Report::askGoOn)) return 0;
  receiveLinks();
  if (!report.askAfterError(Report::askGoOn)) return 0;

  if (!failed) {
    vsUpdateJournal::markStage(vsJournalKey::update, true);
    if (vsUpdateJournal::isMarked(vsJournalKey::completeness))
      vsUpdateJournal::markStage(vsJournalKey::status, true);
  }
  if (documents != reference || texts != reference) {
    text.format(cp("Количество документов (%u/%u) не совпадает с контрольным (%u/%u)").c_str(),
                documents, texts, reference, reference);
    report.textCp(text.c_str(), Report::textResult);
  }
  if (vsModuleBase* base = vsModuleBase::instance()) base->markModuleChanged(moduleId);
  return lost ? 0 : 1;
}

} // namespace

// ------------------------------------------------------------ shared pieces

void vsReceptionReport::text(const char* utf8, int32_t flags) {
  textCp(cp(utf8).c_str(), flags);
}

void vsReceptionReport::textCp(const char* cp1251, int32_t flags) {
  if (sink) sink->text(&session, cp1251, flags);
}

int32_t vsReceptionReport::message(const char* cp1251, int32_t flags) {
  return sink ? sink->message(&session, cp1251, flags) : 0;
}

bool vsReceptionReport::askAfterError(int32_t flags) {
  if (!session.isError()) return true;
  if (message(nullptr, flags) == 0) return false;
  // The caller has seen the error and goes on: the stages after it start
  // clean (a stage that found an error left over would stop the package or
  // count as failed itself).
  session.clearError();
  return true;
}

vsReceptionLock::vsReceptionLock(vDataSocket& session, const char* operation) : session(session) {
  held = session.lockBaseRead(cp(operation).c_str()) != 0;
}

void vsReceptionLock::release() {
  if (held) session.unlockBaseRead();
  held = false;
}

namespace {

// False when the folder exists and this process may not write it (a
// read-only file system, or no write permission); the reason in errno.
bool mayWrite(const vString& folder) {
  return !vFileExists(folder.c_str()) || ::access(folder.c_str(), W_OK) == 0;
}

} // namespace

bool vsReceptionCanWrite(vDataSocket& session, vsModule* module) {
  // Selecting the module's database sets the engine's read-only option when
  // the module was not opened for writing (and its login is not exclusive).
  if (!session.selectModuleDatabase(module->getId(), dbLaw)) {
    if (!session.isError()) session.setError(erModuleDatabase, module->getFolder().c_str());
    return false;
  }
  if (vsRefuseReadOnlyDatabase(session, module->getFolder().c_str())) return false;
  const vString attach = inFolder(module->getArchivePath(), "attach");
  for (const vString* folder :
       {&module->getFolder(), &module->getImagesPath(), &module->getArchivePath(), &attach}) {
    if (!mayWrite(*folder)) {
      session.setError(erFileWrite, folder->c_str(), errno);
      return false;
    }
  }
  return true;
}

vString vsReceptionFileName(const char* path) {
  const char* name = path ? path : "";
  for (const char* p = name; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  return vString(name);
}

// ------------------------------------------------------------ the request

int32_t vDataSocket::receiveUpdate(vString& path, vProgressSink* sink) {
  Reception reception(*this, path, sink);
  return reception.run();
}

int32_t vDataSocket::receiveUpdates(const vPrmList* input) {
  vProgressSink* sink = nullptr;
  if (input == nullptr || !vsRequestSink(input, sink, this)) return 0;
  if (sink == nullptr) {
    setError(erBadRequest, "RQ_GETMODULEPORTION");
    return 0;
  }
  vsReceptionReport report(sink, *this);
  const int32_t count = input->getCount();
  const int32_t flags =
      count > 0 && input->getPrm(0)->getType() == vPrm::typeInt ? input->getInt(0) : 0;
  int32_t result = 0;
  bool fullPath = false;
  for (int32_t i = 1; i < count - 1; ++i) {
    if (input->getPrm(i)->getType() == vPrm::typeInt) {
      fullPath = true;
      continue;
    }
    const char* given = input->getText(i);
    vString path(given ? given : "");
    if (path.find("/") >= 0) path.setUnixStyle(true);
    if (!fullPath) {
      // Only the name counts: the package waits in the box's "from" folder.
      vString name = vsReceptionFileName(path.c_str());
      name.toLower();
      if (!vIsBareName(name.c_str())) {
        setError(erFileOpen, path.c_str());
        report.text("Обновление не принято", vsReceptionReport::textResult);
        result = 0;
        break;
      }
      vString from = vFolderWithSeparator(dbsGetBoxPath().c_str()) + "from";
      path = vFolderWithSeparator(from.c_str()) + name;
      path.setUnixStyle(true);
      vRemoveFiles((vFolderWithSeparator(from.c_str()) + "update*.*").c_str());
      result = receiveUpdate(path, sink);
      vRemoveFiles((vFolderWithSeparator(from.c_str()) + "update*.*").c_str());
    } else {
      result = receiveUpdate(path, sink);
    }
    if (result) {
      report.text("Обновление успешно принято", vsReceptionReport::textResult);
      if ((flags & kDeleteVolumes) && !fullPath && path.getLength() > 5) {
        vString mask = path.left(path.getLength() - 5);
        mask.append("?.f*");
        vRemoveFiles(mask.c_str());
      }
    } else {
      report.text("Обновление не принято", vsReceptionReport::textResult);
      fullPath = false;
      break;
    }
    fullPath = false;
  }
  {
    vsReceptionLock lock(*this, "buildDateSort");
    if (lock.isHeld())
      if (vsModuleBase* base = vsModuleBase::instance()) base->buildDateSort();
  }
  if (count > 3) report.text("Прием обновлений завершен.", vsReceptionReport::textResult);
  return result;
}

int32_t vDataSocket::getModulePortion(int32_t /*moduleId*/, const vPrmList* input,
                                      vPrmList* output) {
  receiveUpdates(input);
  if (output) output->add(new vPrm(int32_t(1)));
  return 1;
}

// ------------------------------------------------------------ the journal

void vsOpenReceptionJournal(vsUpdateJournal& journal, vsModule* module, const vDateTime& endTime) {
  journal.openBase();
  journal.beginSection(module->getId(), endTime.getSeconds());
  journal.setText(vsJournalKey::moduleName, module->getName().c_str());
}
