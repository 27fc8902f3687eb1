// Request 107: the whole-module export. It packs a module's database files,
// word indexes, gallery and archives into a package whose descriptor has no
// start date, so that the receiving side replaces its copy of the module with
// it. Same names, state file and volume sizes as the update export.
//
// Input:  0 text  output folder (a bare name inside the box folder)
//         1 int   flags: 1 volumes of at most 0x2BC00000 bytes, else 2 volumes
//                 of at most 1,457,664 bytes, else one volume
//         2 text  comment (the descriptor's note)
//         last    handle of the caller's progress sink
// The answer is empty.
#include <cstring>
#include <vector>

#include "foundation/vbytes.h"
#include "foundation/vcodepage.h"
#include "foundation/vfilestream.h"
#include "foundation/vlogger.h"
#include "foundation/vprm.h"
#include "foundation/vprogress.h"
#include "foundation/vsync.h"
#include "foundation/vsystem.h"
#include "service/vdatasocket.h"
#include "service/vschangeselection.h"
#include "service/vsexportfiles.h"
#include "service/vsupdatedescriptor.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"
#include "storage/vspack.h"
#include "storage/vsrequestsink.h"

namespace {

// Where the files of a module lie.
enum class Folder { output, module, images, archives };

// The packing table, in order: the files, their folder, the compression
// (-1 chosen per file, 0 stored as they are), and whether they go once packed.
struct PackStep {
  const char* mask;
  Folder folder;
  int32_t level;
  bool remove;
};
const PackStep kSteps[] = {
    {nullptr, Folder::output, -1, false}, // the state file
    {"update*.*", Folder::output, -1, true},
    // The counters of automatic numbers ("*.anf") stay behind: the
    // receiving side derives them from the numbers the module holds.
    {"law.*;mail*.*;nav.*;*.dct;*.ico;*.mdf;assist.tpl;ignore.txt", Folder::module, -1, false},
    {"*.msk", Folder::module, 0, false},
    {"galery.ad;*.glr", Folder::images, -1, false},
    {"galery.###", Folder::images, 0, false},
    {"attach/*.ad;*.hsh", Folder::archives, -1, false},
    {"attach/attach.###", Folder::archives, 0, false},
    {"*.ad;*.hsh", Folder::archives, -1, false},
    {"arxiv.###;cards.###", Folder::archives, 0, false},
};

vString folderOf(vsModule* module, Folder which, const vString& output) {
  vString path;
  switch (which) {
    case Folder::output:
      path = output;
      break;
    case Folder::module:
      path = module->getFolder();
      break;
    case Folder::images:
      path = module->getImagesPath();
      break;
    case Folder::archives:
      path = module->getArchivePath();
      break;
  }
  path.setUnixStyle(true);
  return vFolderWithSeparator(path.c_str());
}

} // namespace

int32_t vDataSocket::exportModule(int32_t moduleId, const vPrmList* input, vPrmList* /*output*/) {
  vProgressSink* sink = nullptr;
  if (input == nullptr || !vsRequestSink(input, sink, this)) return 0;
  vsModule* module = vsModuleBase::moduleById(moduleId);
  if (module == nullptr || !selectModuleDatabase(moduleId, dbLaw)) return 0;
  vString folder;
  if (!vsExportFolder(input, 0, folder, this)) return 0;
  try {
    vsExportReport report(sink, this);
    vString heading;
    heading.format(vToCp1251("Отгрузка целого модуля %s").c_str(), module->getTitle().c_str());
    report.text(heading.c_str(), vsExportReport::textHeading);
    const int32_t flags = input->getCount() > 1 ? input->getInt(1) : 0;
    const char* comment = input->getCount() > 2 ? input->getText(2) : nullptr;

    vsUpdateDescriptor descriptor(moduleId);
    const uint32_t stamp = lastChangeSourceDate();
    descriptor.toTime.setSeconds(stamp);
    descriptor.endTime.setSeconds(stamp);
    descriptor.note = comment ? comment : "";

    vDateTime now;
    now.setNow();
    const vString stem = vsPackageStem(module, now);
    if (!vCreateFolder(folder.c_str())) setError(erFileWrite, folder.c_str());
    const vString statePath = vFolderWithSeparator(folder.c_str()) + stem + "l.sta";
    {
      vTempFileStream state(folder.c_str());
      vString line;
      line.format(vToCp1251("Дата подготовки модуля %s").c_str(), now.formatDate().c_str());
      state.writeLine(line.c_str());
      line.format(vToCp1251("Дата актуальности модуля %s %s").c_str(),
                  module->getQuotedName().c_str(), descriptor.toTime.formatDate().c_str());
      state.writeLine(line.c_str());
      if (!descriptor.note.isEmpty()) {
        line.format(vToCp1251("Комментарии: %s").c_str(), descriptor.note.c_str());
        state.writeLine(line.c_str());
      }
      descriptor.writeStateHeader(&state);
      if (state.isError() || !state.commit(statePath.c_str())) {
        if (!isError()) copyError(state);
        if (!isError()) setError(erFileWrite, statePath.c_str());
      }
    }

    report.text(vToCp1251("Упаковка файлов модуля").c_str(), vsExportReport::textStage);
    vsRemoveOldVolumes(folder, stem);
    {
      vTempFileStream header(folder.c_str());
      const vString headerPath = vFolderWithSeparator(folder.c_str()) + "update.h";
      if (!descriptor.put(&header) || !header.commit(headerPath.c_str())) {
        if (!isError()) copyError(header);
        if (!isError()) setError(erFileWrite, headerPath.c_str());
      }
    }

    vsPackWriter writer((vFolderWithSeparator(folder.c_str()) + stem + "l.fst").c_str(),
                        vsExportVolumeSize(flags), nullptr);
    bool success = true;
    for (const PackStep& step : kSteps) {
      if (writer.isError()) break;
      const vString in = folderOf(module, step.folder, folder);
      // A ';' list takes the folder of its first mask for every mask.
      const vString mask = step.mask ? in + step.mask : statePath;
      success = writer.pack(mask.c_str(), step.remove ? vsPackWriter::packDeleteFiles : 0, sink,
                            step.level);
    }
    if (writer.isError()) copyError(writer);
    if (isError() && report.message(nullptr, vsExportReport::askGoOn) == 0) success = false;
    if (success)
      report.text(vToCp1251("Отгрузка обновления успешно завершена.").c_str(),
                  vsExportReport::textResult);
    else
      report.failed();
    return 1;
  } catch (...) {
    vLog("Exception at vDataSocket::exportModule. Continue...", 5);
    return 0;
  }
}
