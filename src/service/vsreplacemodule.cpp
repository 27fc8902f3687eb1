// Module replacement from a package that carries a whole module (made by the
// whole-module export, 107): its databases, word indexes, description,
// gallery, attachments and archives overwrite the module's files, each into
// the folder where the module keeps that kind of file.
//
// The replacement never leaves the module half replaced:
//   1. Every entry is unpacked into the staging folder "replace.new" of the
//      module folder. The package reader refuses entry names that are not
//      bare names; a damaged or cut package fails here and the staging
//      folder is dropped: the module is untouched.
//   2. Under the base lock the module's files are closed and the list of
//      moves ("replace.lst", one line "<name>|<target folder>" per file) is
//      written into the staging folder through a temporary file and a
//      rename. From this point on the replacement counts as done.
//   3. Each file is renamed into place (a rename replaces the old file in
//      one step); then the list and the staging folder are removed and the
//      module is opened again.
// A process cut off during step 1 or before the list exists leaves only a
// staging folder without a list, which the next reception drops; one cut off
// after the list exists leaves the list, and the next reception (or
// finishReplacement) completes the moves from it before anything else.
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/vbarename.h"
#include "foundation/vcodepage.h"
#include "foundation/vdirenum.h"
#include "foundation/vfileio.h"
#include "foundation/vfilestream.h"
#include "foundation/vstring.h"
#include "foundation/vsystem.h"
#include "service/vdatasocket.h"
#include "service/vsreceptionreport.h"
#include "service/vsupdatejournal.h"
#include "service/vsreplacepack.h"
#include "service/vsupdatedescriptor.h"
#include "service/vsupdatepackage.h"
#include "storage/vsdocstore.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"

namespace {

using Report = vsReceptionReport;

// Sort orders (1, k) of a module: its documents and its texts.
constexpr int32_t kMaskAll = 2;
constexpr int32_t kMaskTexts = 5;

constexpr const char* kStagingName = "replace.new";
constexpr const char* kMovesName = "replace.lst";
// The counter files of automatic numbers.
constexpr const char* kCounterFiles = "*.anf";

std::string cp(const char* utf8) {
  return vToCp1251(utf8);
}

vString stagingFolder(vsModule* module) {
  return vFolderWithSeparator(module->getFolder().c_str()) + kStagingName;
}

vString inFolder(const vString& folder, const char* name) {
  return vFolderWithSeparator(folder.c_str()) + vString(name);
}

struct Move {
  vString name;
  vString folder;
};

// The list of moves: "<name>|<folder>" per line. The line ends in LF; the
// name is a bare name, the folder a full path.
bool writeMoves(const vString& staging, const std::vector<Move>& moves) {
  vTempFileStream file(staging.c_str());
  for (const Move& move : moves) {
    vString line(move.name);
    line.append("|");
    line.append(move.folder);
    line.append("\n");
    if (!file.writeBlock(line.c_str(), uint32_t(line.getLength()))) return false;
  }
  return !file.isError() && file.commit(inFolder(staging, kMovesName).c_str());
}

bool readMoves(const vString& staging, std::vector<Move>& moves) {
  vFileStream file;
  if (!file.openRead(inFolder(staging, kMovesName).c_str())) return false;
  std::string text(file.getSize(), '\0');
  if (!text.empty() && file.readBlock(text.data(), uint32_t(text.size())) != text.size())
    return false;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) return false; // a list is whole or absent
    const std::string line = text.substr(at, end - at);
    const size_t bar = line.find('|');
    if (bar == std::string::npos) return false;
    Move move{vString(line.substr(0, bar).c_str()), vString(line.substr(bar + 1).c_str())};
    if (!vIsBareName(move.name.c_str())) return false;
    moves.push_back(move);
    at = end + 1;
  }
  return true;
}

vsReplaceMoveHook moveHook = nullptr;

// Moves each listed file that is still in the staging folder into place.
bool applyMoves(const vString& staging, const std::vector<Move>& moves) {
  bool ok = true;
  int32_t number = 0;
  for (const Move& move : moves) {
    if (moveHook) moveHook(++number);
    const vString from = inFolder(staging, move.name.c_str());
    if (!vFileExists(from.c_str())) continue; // moved before the cut
    vCreateFolder(move.folder.c_str());
    // Entry names come lower-cased: a file the module has under another case
    // ("RegNumber.anf", "LAW.MDF") is the one replaced, not left beside a
    // new one that the module would never read.
    vString to = inFolder(move.folder, move.name.c_str());
    vString existing;
    if (vFindPathNoCase(to.c_str(), existing)) to = existing;
    // A move counts once the folder's new entry is on the disk.
    if (vIo().rename(from.c_str(), to.c_str()) == 0) {
      if (!vSyncFolderOf(to.c_str())) ok = false;
      continue;
    }
    // Another file system: a whole copy renamed into place.
    if (errno == EXDEV && vCopyFile(from.c_str(), to.c_str()) && vRemoveFile(from.c_str()))
      continue;
    ok = false;
  }
  return ok;
}

} // namespace

// ------------------------------------------------------------ vsReplacePackReader

void vsSetReplaceMoveHook(vsReplaceMoveHook hook) {
  moveHook = hook;
}

void vsReplacePackReader::addTarget(const char* masks, const char* folder) {
  vString lower(masks);
  lower.toLower();
  targets.push_back(Target{lower, vString(folder)});
}

void vsReplacePackReader::addModuleTargets(const char* moduleFolder, const char* imagesFolder,
                                           const char* archiveFolder) {
  // The gallery's pair comes first: the gallery file is named after the
  // description file ("law.glr"), which "law.*" would take to the module
  // folder.
  addTarget("galery.ad;*.glr;galery.###", imagesFolder);
  addTarget("law.*;mail*.*;nav.*;*.dct;*.msk;*.ico;*.mdf;assist.tpl;ignore.txt", moduleFolder);
  addTarget("attach.ad;attach.hsh;attach.###", inFolder(archiveFolder, "attach").c_str());
  addTarget("arxiv.ad;cards.ad;arxiv.hsh;cards.hsh;arxiv.###;cards.###", archiveFolder);
}

int32_t vsReplacePackReader::findTarget(const char* fileName) const {
  // Masks are matched without regard to letter case.
  vString name(fileName);
  name.toLower();
  for (size_t i = 0; i < targets.size(); ++i)
    if (name.matchMask(targets[i].masks.c_str(), true)) return int32_t(i);
  return -1;
}

vString vsReplacePackReader::targetPath(const vString& path) const {
  const vString name = vsReceptionFileName(path.c_str());
  const int32_t i = findTarget(name.c_str());
  if (i < 0) return path;
  return inFolder(targets[size_t(i)].folder, name.c_str());
}

// ------------------------------------------------------------ the replacement

int32_t vDataSocket::finishReplacement(vsModule* module) {
  const vString staging = stagingFolder(module);
  if (!vFileExists(staging.c_str())) return 1;
  vsReceptionLock lock(*this, "Распаковка файлов");
  if (!lock.isHeld()) return 0;
  std::vector<Move> moves;
  if (!vFileExists(inFolder(staging, kMovesName).c_str())) {
    // Cut off before the replacement was decided: the module is as it was.
    vRemoveFolderTree(staging.c_str());
    return 1;
  }
  if (!readMoves(staging, moves)) {
    setError(erFileRead, inFolder(staging, kMovesName).c_str());
    return 0;
  }
  module->closeFiles();
  const bool moved = applyMoves(staging, moves);
  if (moved) vRemoveFolderTree(staging.c_str());
  if (module->openFiles()) openModule(module);
  module->touch();
  return moved ? 1 : 0;
}

int32_t vDataSocket::replaceModule(const vString& path, vsUpdatePackage& package,
                                   vProgressSink* sink) {
  Report report(sink, *this);
  vsUpdateDescriptor* d = package.getDescriptor();
  vsModule* module = vsModuleBase::moduleById(d->moduleId);
  if (module == nullptr) {
    setError(erModuleDatabase, path.c_str());
    report.message(nullptr, Report::askStop);
    return 0;
  }
  vString program, database;
  if (!d->versionInfo.isCompatible(program, database)) {
    vString text;
    text.format(cp("Версия модуля %s не совпадает с версией программы %s. Замена модуля не "
                   "возможна. Обратитесь к Вашему региональному представителю.")
                    .c_str(),
                database.c_str(), program.c_str());
    if (report.message(text.c_str(), Report::askStop) == 0) return 0;
  } else if (program.compare(database.c_str()) != 0) {
    vString text;
    text.format(cp("Версия модуля %s не совпадает с версией программы %s. Обратитесь к Вашему "
                   "региональному представителю. Продолжить прием пополнения?")
                    .c_str(),
                database.c_str(), program.c_str());
    if (report.message(text.c_str(), Report::askGoOn) == 0) return 0;
  }
  vString text;
  text.format(cp("Замена модуля %s из файла %s").c_str(), module->getTitle().c_str(), path.c_str());
  report.textCp(text.c_str(), Report::textHeading);
  text.format(cp("Актуальность %s").c_str(), d->toTime.formatDate().c_str());
  report.textCp(text.c_str(), Report::textResult);

  // A module that cannot be written is found out before anything of it is
  // replaced.
  if (!vsReceptionCanWrite(*this, module)) {
    report.message(nullptr, Report::askStop);
    return 0;
  }
  vsUpdateJournal journal;
  vsOpenReceptionJournal(journal, module, d->endTime);
  vsUpdateJournal::markStage(vsJournalKey::preparation, true);
  if (!finishReplacement(module)) {
    report.message(nullptr, Report::askStop);
    return 0;
  }

  // 1. Everything into the staging folder.
  const vString staging = stagingFolder(module);
  vRemoveFolderTree(staging.c_str());
  bool failed = false;
  std::vector<Move> moves;
  {
    vsReplacePackReader reader(path.c_str());
    reader.addModuleTargets(module->getFolder().c_str(), module->getImagesPath().c_str(),
                            module->getArchivePath().c_str());
    if (reader.isError()) copyError(reader);
    report.text("Распаковка файлов", Report::textCaption);
    bool extract = true;
    if (isError()) extract = report.message(nullptr, Report::askStop) != 0;
    if (!extract) return 0;
    if (!vCreateFolder(staging.c_str())) {
      setError(erFileWrite, staging.c_str());
      failed = true;
    } else if (!reader.unpack(staging.c_str(), nullptr, sink, vsPackReader::unpackLowerCase)) {
      if (!isError()) copyError(reader);
      failed = true;
    }
    for (vDirEnum e(inFolder(staging, "*").c_str(), vDirEnum::kindFiles); !failed && e.next();) {
      // Counters of automatic numbers are derived from the module received
      // (below); one that a package still carries is not taken.
      if (e.getName().matchMask(kCounterFiles, true)) continue;
      const vString target = reader.targetPath(inFolder(module->getFolder(), e.getName().c_str()));
      vString folder(target);
      folder.setUnixStyle(true);
      moves.push_back(Move{e.getName(), folder.getDirectory()});
    }
  }
  if (failed || moves.empty()) {
    vRemoveFolderTree(staging.c_str());
    if (!isError()) setError(erPackFile, path.c_str());
    report.message(nullptr, Report::askStop);
    return 0;
  }

  // 2 and 3, in one hold of the lock.
  {
    vsReceptionLock lock(*this, "Распаковка файлов");
    if (!lock.isHeld()) {
      vRemoveFolderTree(staging.c_str());
      report.message(nullptr, Report::askStop);
      return 0;
    }
    module->closeFiles();
    if (!writeMoves(staging, moves)) {
      vRemoveFolderTree(staging.c_str());
      setError(erFileWrite, inFolder(staging, kMovesName).c_str());
      failed = true;
    } else if (!applyMoves(staging, moves)) {
      // The list stays: the next reception completes the moves.
      setError(erFileWrite, staging.c_str());
      failed = true;
    } else {
      vRemoveFolderTree(staging.c_str());
    }
    if (module->openFiles()) {
      openModule(module);
      // Every counter of automatic numbers gives a number above those the
      // received module holds.
      if (!failed &&
          !(selectModuleDatabase(d->moduleId, dbLaw) && vsRaiseAutoNumberCounters(module, this))) {
        if (!isError()) setError(erFileWrite, module->getFolder().c_str());
        failed = true;
      }
    } else {
      if (!isError()) copyError(*module);
      failed = true;
    }
    module->touch();
  }

  if (!selectModuleDatabase(d->moduleId, dbLaw)) return 0;
  if (!isError() && !failed && journal.isOpen()) {
    vsReceptionLock lock(*this, "Замена модуля");
    vsSortedSet* all = module->findSortOrderExact(1, kMaskAll);
    vsSortedSet* texts = module->findSortOrderExact(1, kMaskTexts);
    const uint32_t documents = all ? uint32_t(all->getCount()) : 0;
    const uint32_t withText = texts ? uint32_t(texts->getCount()) : 0;
    journal.setNumber(vsJournalKey::documentCount, documents);
    journal.setNumber(vsJournalKey::documentControl, documents);
    journal.setNumber(vsJournalKey::textCount, withText);
    journal.setNumber(vsJournalKey::textControl, withText);
    for (vsJournalKey stage :
         {vsJournalKey::completeness, vsJournalKey::update, vsJournalKey::status,
          vsJournalKey::gallery, vsJournalKey::preparation, vsJournalKey::unpacking,
          vsJournalKey::documents, vsJournalKey::namesIndex, vsJournalKey::textsIndex,
          vsJournalKey::navigator, vsJournalKey::attachments})
      journal.setStage(stage, true);
  }
  if (vsModuleBase* base = vsModuleBase::instance()) base->markModuleChanged(d->moduleId);
  return isError() || failed ? 0 : 1;
}
