#include "service/vsexportfiles.h"

#include <atomic>

#include "foundation/vbarename.h"
#include "foundation/vcodepage.h"
#include "foundation/vprogress.h"
#include "foundation/vstatus.h"
#include "foundation/vsystem.h"
#include "storage/vspack.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"

namespace {
std::atomic<uint32_t> diskVolumeSize{0};
} // namespace

void vsSetExportDiskVolumeSize(uint32_t size) {
  diskVolumeSize = size;
}

uint32_t vsExportVolumeSize(int32_t flags) {
  if (flags & vsExportVolumes700M) return vsExportVolumeSize700M;
  if (flags & vsExportVolumesDisk)
    return diskVolumeSize ? diskVolumeSize.load() : vsExportVolumeSizeDisk;
  return vsPackMaxVolumeSize;
}

bool vsExportFolder(const char* requested, vString& folder, vStatus* status) {
  vString name(requested ? requested : "");
  const int32_t n = name.getLength();
  if (n > 0 && (name.c_str()[n - 1] == '/' || name.c_str()[n - 1] == '\\')) name.truncate(n - 1);
  vString box = dbsGetBoxPath();
  box.setUnixStyle(true);
  box.removeTrailingSeparator();
  if (box.isEmpty() || (!name.isEmpty() && !vIsBareName(name.c_str()))) {
    status->setError(erFileOpen, name.isEmpty() ? "box" : name.c_str());
    return false;
  }
  folder = name.isEmpty() ? box : vFolderWithSeparator(box.c_str()) + name;
  return true;
}

vString vsPackageStem(vsModule* module, const vDateTime& date) {
  vString description(module->getDescriptionPath());
  description.setUnixStyle(true);
  const vString file = description.getFileName();
  vString stem;
  stem.format("%.3s%02d%02d", file.c_str(), int(date.month()), int(date.day()));
  return stem;
}

void vsRemoveOldVolumes(const vString& folder, const vString& stem) {
  const vString base = vFolderWithSeparator(folder.c_str()) + stem;
  vString mask(base);
  mask.append("?.fst;");
  mask.append(stem);
  mask.append("?.f##");
  vRemoveFiles(mask.c_str());
}

// ------------------------------------------------------------ vsExportReport

void vsExportReport::text(const char* cp1251, int32_t flags) {
  if (sink) sink->text(session, cp1251, flags);
}

int32_t vsExportReport::message(const char* cp1251, int32_t flags) {
  if (sink) return sink->message(session, cp1251, flags);
  return (flags & askStop) ? 0 : 1;
}

bool vsExportReport::ask(int32_t flags) {
  if (!session->isError()) return true;
  if (message(nullptr, flags) != 0) return true;
  failed();
  return false;
}

void vsExportReport::failed() {
  text(vToCp1251("Отгрузка пополнения завершена с ошибками.").c_str(), textResult);
}
