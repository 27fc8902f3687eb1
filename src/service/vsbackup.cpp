// Module operation 70: the module backup. It copies a module's files into up
// to three packages of a backup folder: "law" (the core: description, icons,
// record databases, key lists, counters), "arxiv" (the text, card, attachment
// and picture archives with the gallery file) and "index" (the word indexes).
// Each package is a multi-volume package without a volume limit; its entries
// carry bare file names, and each package begins with a replacement
// descriptor ("update.h"), so that the update reception of the package puts
// each file back into the folder where the module keeps that kind of file.
//
// Input:  0 text  the backup folder; empty: "backup/<yyyymmdd>" inside the
//                 module folder; else a folder of the box folder, by a bare
//                 name of at most vsBackupNameMax bytes (a name with a
//                 folder in it, or a longer one, is refused: the box is all
//                 a client of the document server can reach, and a backup
//                 must be found where it was asked for).
//         1 int   parts: 1 core, 2 archives, 4 indexes
//         last    handle of the caller's progress sink
// The outcome reaches the client through the sink's texts.
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/vbarename.h"
#include "foundation/vcodepage.h"
#include "foundation/vdatetime.h"
#include "foundation/vfilestream.h"
#include "foundation/vhostpath.h"
#include "foundation/vlogger.h"
#include "foundation/vprm.h"
#include "foundation/vprogress.h"
#include "foundation/vsystem.h"
#include "service/vdatasocket.h"
#include "service/vschangeselection.h"
#include "service/vsdocorder.h"
#include "service/vsexportfiles.h"
#include "service/vsupdatedescriptor.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"
#include "storage/vspack.h"
#include "storage/vsrequestsink.h"

namespace {

constexpr int32_t kCore = 0x1;
constexpr int32_t kArchives = 0x2;
constexpr int32_t kIndexes = 0x4;

enum class Folder { module, archives, attachments, images };

// One packing step of a part: files of one folder at one compression (-1
// chosen per file, 0 stored as they are).
struct PackStep {
  Folder folder;
  const char* mask;
  int32_t level;
};

// The parts, in the order they are written. The masks name every file of
// the module that the module replacement knows where to put back; the
// gallery's free-space table is left out as in the whole-module export.
struct Part {
  int32_t bit;
  const char* package;
  const char* caption;
  const char* done;
  const char* failed;
  PackStep steps[3];
};
const Part kParts[] = {
    {kCore,
     "law",
     "Копирование ядра",
     "Копирование ядра успешно завершено.",
     "Копирование ядра завершено с ошибками.",
     {{Folder::module, "*.mdf;*.ico;mail*.*;law.*;nav.*;*.anf;assist.tpl;ignore.txt", -1},
      {Folder::images, "*.glr", -1},
      {Folder::module, nullptr, 0}}},
    {kArchives,
     "arxiv",
     "Копирование архивов",
     "Копирование архивов успешно завершено.",
     "Копирование архивов завершено с ошибками.",
     {{Folder::archives, "arxiv.*;cards.*", 0},
      {Folder::attachments, "attach.*", 0},
      {Folder::images, "galery.ad;galery.###", 0}}},
    {kIndexes,
     "index",
     "Копирование индексов",
     "Копирование индексов успешно завершено.",
     "Копирование индексов завершено с ошибками.",
     {{Folder::module, "index*.*;keywords.*", -1},
      {Folder::module, nullptr, 0},
      {Folder::module, nullptr, 0}}},
};

std::string cp(const char* utf8) {
  return vToCp1251(utf8);
}

vString folderOf(vsModule* module, Folder which) {
  vString path;
  switch (which) {
    case Folder::module:
      path = module->getFolder();
      break;
    case Folder::archives:
      path = module->getArchivePath();
      break;
    case Folder::attachments:
      path = vFolderWithSeparator(module->getArchivePath().c_str()) + "attach";
      break;
    case Folder::images:
      path = module->getImagesPath();
      break;
  }
  path.setUnixStyle(true);
  return vFolderWithSeparator(path.c_str());
}

// "update.h" in a folder of its own inside the backup folder: a descriptor
// without a start date, naming the module, its version and its latest
// change. Removed with its folder when the backup ends.
class ReplacementDescriptor {
 public:
  ~ReplacementDescriptor() {
    if (folder.empty()) return;
    vRemoveFile(path().c_str());
    vRemoveFolder(folder.c_str());
  }
  bool write(vDataSocket& session, vsModule* module, const vString& backup) {
    // The system's form of the folder's name (a Russian name is UTF-8
    // there); the files inside are named through it.
    std::string pattern = vHostPath(backup.c_str()) + "update.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      session.setError(erFileWrite, backup.c_str());
      return false;
    }
    folder = pattern;
    vsUpdateDescriptor descriptor(module->getId());
    descriptor.versionInfo.copyFrom(module->getVersionInfo());
    if (session.selectModuleDatabase(module->getId(), dbLaw)) {
      const uint32_t stamp = lastChangeSourceDate();
      descriptor.toTime.setSeconds(stamp);
      descriptor.endTime.setSeconds(stamp);
    }
    vTempFileStream file(folder.c_str());
    if (!descriptor.put(&file) || !file.commit(path().c_str())) {
      session.copyError(file.isError() ? static_cast<vStatus&>(file) : descriptor);
      if (!session.isError()) session.setError(erFileWrite, path().c_str());
      return false;
    }
    return true;
  }
  vString path() const { return vString((folder + "/update.h").c_str()); }

 private:
  std::string folder;
};

} // namespace

int32_t vDataSocket::backupModule(int32_t moduleId, const vPrmList* input) {
  vsModule* module = vsModuleBase::moduleById(moduleId);
  if (module == nullptr) return 0;
  vProgressSink* sink = nullptr;
  if (input != nullptr && !vsRequestSink(input, sink, this)) return 1;
  try {
    vString heading;
    heading.format(cp("Резервное копирование модуля %s").c_str(), module->getTitle().c_str());
    vsSinkText(sink, this, heading.c_str(), vsSinkSeparator);

    const char* requested = input != nullptr && input->getCount() > 1 ? input->getText(0) : nullptr;
    // A NUL inside the text would cut the folder the request really named.
    vString whole;
    const bool cut = requested != nullptr &&
                     (!vsTextItem(input, 0, whole) || input->getPrm(0)->isCutText() ||
                      size_t(whole.getLength()) + 1 < size_t(input->getPrm(0)->getSize()));
    const bool named = requested != nullptr && *requested != 0;
    const bool bare =
        !named || (vIsBareName(requested) && std::strlen(requested) <= size_t(vsBackupNameMax));
    const int32_t parts = input != nullptr && input->getCount() > 2 ? input->getInt(1) : 0;
    vString folder;
    vString path(requested ? requested : "");
    if (path.isEmpty()) {
      vDateTime now;
      now.setNow();
      path.format("%sbackup/%lu", vFolderWithSeparator(module->getFolder().c_str()).c_str(),
                  static_cast<unsigned long>(now.toYmd()));
    }
    bool success = !cut && bare && vsOperationFolder(module, path.c_str(), folder);
    if (!success) {
      setError(erFileOpen, requested && *requested ? requested : "backup");
    } else {
      // Only the volumes of this operation's own packages go, never other
      // files a user keeps in the folder.
      vRemoveFiles((folder + "law.fst;law.f##;arxiv.fst;arxiv.f##;index.fst;index.f##").c_str());
    }
    // Each package carries a replacement descriptor, so that the update
    // reception (code 22) restores the module from it.
    ReplacementDescriptor descriptor;
    if (success && parts != 0 && !descriptor.write(*this, module, folder)) success = false;
    for (const Part& part : kParts) {
      if (!success) break;
      if ((parts & part.bit) == 0) continue;
      vsSinkText(sink, this, cp(part.caption).c_str(), vsSinkHeading);
      {
        vsPackWriter writer((folder + part.package + ".fst").c_str(), vsPackMaxVolumeSize, nullptr);
        success = !writer.isError() && writer.pack(descriptor.path().c_str(), 0, sink, -1);
        for (const PackStep& step : part.steps) {
          if (!success || step.mask == nullptr) break;
          const vString mask = folderOf(module, step.folder) + step.mask;
          success = writer.pack(mask.c_str(), 0, sink, step.level) && !writer.isError();
        }
        if (writer.isError() && !isError()) copyError(writer);
      }
      vsSinkText(sink, this, cp(success ? part.done : part.failed).c_str(), vsSinkList);
    }
    vsSinkText(sink, this,
               cp(success ? "Резервное копирование модуля успешно завершено."
                          : "Резервное копирование модуля завершено с ошибками.")
                   .c_str(),
               vsSinkList);
  } catch (...) {
    vLog("Exception at vDataSocket::backupModule. Continue...", 5);
  }
  return 1;
}
