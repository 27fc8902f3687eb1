/*
 * Settles where export packages and module operation files may be written, how they are named and
 * how large volumes get, and passes progress and errors to a sink. Caller-supplied names are
 * narrowed before use: a bare name is joined to the box folder, while a fuller path is checked as
 * text, then by its nearest existing ancestor, and once more after creation with links resolved.
 * Refusals come back as false, with an error on the status object where one is passed. The report
 * object holds a sink, which may be null, and the session whose error state decides whether a run
 * continues.
 */
#include "service/vsexportfiles.h"

#include <unistd.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include <atomic>
#include <string>

#include "foundation/vbarename.h"
#include "foundation/vcodepage.h"
#include "foundation/vhostpath.h"
#include "foundation/vprm.h"
#include "foundation/vprogress.h"
#include "foundation/vstatus.h"
#include "foundation/vsystem.h"
#include "service/vsdocorder.h"
#include "storage/vspack.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"

namespace {
// Zero means no override, so setting it to zero brings back the built-in disk size. The value is
// shared by the whole process.
std::atomic<uint32_t> diskVolumeSize{0};

// The real path of an existing folder with a trailing separator; empty when
// it does not resolve.
std::string realFolder(const char* path) {
  char buffer[PATH_MAX];
  if (path == nullptr || *path == 0 || ::realpath(vHostPath(path).c_str(), buffer) == nullptr)
    return std::string();
  std::string real(buffer);
  // The root folder already ends in a separator. The others need one, because the prefix test in
  // below() relies on it.
  if (real.back() != '/') real += '/';
  return real;
}

// Strictly below: equal paths give false, so callers test equality separately. As root ends in a
// separator, "/box/" does not match "/boxes/a/". An unresolved, empty root matches nothing.
bool below(const std::string& path, const std::string& root) {
  return !root.empty() && path.size() > root.size() && path.compare(0, root.size(), root) == 0;
}

// Compares whole steps, so "a/../b" is caught while "a..b" passes.
bool hasParentStep(const std::string& path) {
  for (size_t at = 0; at <= path.size();) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    if (end - at == 2 && path.compare(at, 2, "..") == 0) return true;
    at = end + 1;
  }
  return false;
}
} // namespace

void vsSetExportDiskVolumeSize(uint32_t size) {
  diskVolumeSize = size;
}

uint32_t vsExportVolumeSize(int32_t flags) {
  // When both bits are set, the 700M size wins.
  if (flags & vsExportVolumes700M) return vsExportVolumeSize700M;
  if (flags & vsExportVolumesDisk)
    return diskVolumeSize ? diskVolumeSize.load() : vsExportVolumeSizeDisk;
  return vsPackMaxVolumeSize;
}

bool vsExportFolder(const vPrmList* input, int32_t index, vString& folder, vStatus* status) {
  vString name;
  // The whole text: a NUL inside would make its first part the name.
  const bool whole = vsTextItem(input, index, name) &&
                     size_t(name.getLength()) + 1 >= size_t(input->getPrm(index)->getSize()) &&
                     !input->getPrm(index)->isCutText();
  if (!whole) {
    status->setError(erFileOpen, name.isEmpty() ? "box" : name.c_str());
    return false;
  }
  const int32_t n = name.getLength();
  // Only one separator goes: "law/" becomes "law", and a lone "/" becomes empty and so selects the
  // box folder itself.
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

bool vsOperationFolder(vsModule* module, const char* requested, vString& folder) {
  vString path(requested ? requested : "");
  path.setUnixStyle(true);
  const std::string box = realFolder(dbsGetBoxPath().c_str());
  const std::string own = realFolder(module->getFolder().c_str());
  // An absolute path can still be accepted without a box folder, through the module's folder; a
  // relative one has nothing to start from.
  if (path.isEmpty() || (path.c_str()[0] != '/' && box.empty())) return false;
  const std::string text = path.c_str()[0] == '/' ? std::string(path.c_str()) : box + path.c_str();
  if (hasParentStep(text)) return false;
  // Every step of the requested path a bare name: no other separator, drive
  // colon or control character.
  const std::string steps(path.c_str());
  for (size_t at = 0; at < steps.size();) {
    size_t end = steps.find('/', at);
    if (end == std::string::npos) end = steps.size();
    // Empty steps are skipped, so a leading or doubled slash is not refused.
    if (end > at && !vIsBareName(steps.substr(at, end - at).c_str())) return false;
    at = end + 1;
  }
  // The nearest folder that exists must lie in one of the two, links
  // resolved; then the created folder itself.
  std::string probe(text);
  // Climbs one step at a time, keeping the trailing slash: with only "/box/" present, "/box/a/b"
  // becomes "/box/a/" and then "/box/". The search starts before the last character so that this
  // slash is not found again.
  while (!probe.empty() && !vFileExists(probe.c_str())) {
    const size_t slash = probe.find_last_of('/', probe.size() > 1 ? probe.size() - 2 : 0);
    probe = slash == std::string::npos ? std::string() : probe.substr(0, slash + 1);
  }
  const std::string nearest = realFolder(probe.c_str());
  // Checked before anything is created, so a link leading elsewhere cannot cause folders to be
  // made there. The module's own folder is accepted here because a new subfolder may be made in
  // it.
  if (nearest.empty() ||
      !(nearest == box || below(nearest, box) || nearest == own || below(nearest, own)))
    return false;
  if (!vCreateFolder(text.c_str())) return false;
  const std::string real = realFolder(text.c_str());
  // The module's folder itself is refused even when it lies inside the box; folders below it pass
  // on to the next test.
  bool allowed = !(real == own || !(real == box || below(real, box) || below(real, own)));
  const vString attachments = vFolderWithSeparator(module->getArchivePath().c_str()) + "attach";
  for (const vString* mine : {&module->getArchivePath(), &module->getImagesPath(),
                              &module->getSourcePath(), &attachments})
    if (real == realFolder(mine->c_str())) allowed = false;
  if (!allowed) {
    // The folders made here go again (those that stayed empty), down to the
    // one that was there before.
    std::string made(text);
    // Removes from the deepest folder upwards and stops at the length of probe: for "/box/a/b"
    // with probe "/box/", b goes, then a. If the folder existed beforehand, probe equals the text
    // and nothing is removed. rmdir fails on a folder that has content, which ends the loop.
    while (made.size() > probe.size()) {
      while (!made.empty() && made.back() == '/') made.pop_back();
      if (made.size() <= probe.size() || ::rmdir(vHostPath(made.c_str()).c_str()) != 0) break;
      const size_t slash = made.rfind('/');
      made = slash == std::string::npos ? std::string() : made.substr(0, slash + 1);
    }
    return false;
  }
  folder = vFolderWithSeparator(text.c_str());
  return true;
}

bool vsIncomingStateFile(const char* requested, vString& statePath, vString& reportPath,
                         vStatus* status) {
  // The part after the last separator of either kind: a workstation names
  // the file by its own path.
  const std::string path(requested ? requested : "");
  const size_t slash = path.find_last_of("/\\");
  const vString name(slash == std::string::npos ? path.c_str() : path.c_str() + slash + 1);
  vString box = dbsGetBoxPath();
  box.setUnixStyle(true);
  box.removeTrailingSeparator();
  const vString folder = vFolderWithSeparator(box.c_str()) + "from";
  // The name is tested before vCreateFolder runs, so a refused name does not create the folder.
  if (box.isEmpty() || !vIsBareName(name.c_str()) || !vCreateFolder(folder.c_str())) {
    status->setError(erFileOpen, name.isEmpty() ? "from" : name.c_str());
    return false;
  }
  statePath = vFolderWithSeparator(folder.c_str()) + name;
  statePath.setUnixStyle(true);
  reportPath = statePath;
  reportPath.setExtension("cmp");
  return true;
}

// The stem has no year, so packages made on the same day of different years share it.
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
  // The second pattern carries the stem without the folder, unlike the first.
  mask.append(stem);
  mask.append("?.f##");
  vRemoveFiles(mask.c_str());
}

vString vsTextf(const char* utf8Pattern, ...) {
  const std::string pattern = vToCp1251(utf8Pattern);
  va_list args;
  va_start(args, utf8Pattern);
  char buffer[2048];
  // Only the pattern was converted; arguments are inserted byte for byte and must already be in
  // 1251. Longer results are cut.
  vsnprintf(buffer, sizeof buffer, pattern.c_str(), args);
  va_end(args);
  return vString(buffer);
}

// ------------------------------------------------------------ vsExportReport

void vsExportReport::text(const char* cp1251, int32_t flags) {
  if (sink) sink->text(session, cp1251, flags);
}

int32_t vsExportReport::message(const char* cp1251, int32_t flags) {
  if (sink) return sink->message(session, cp1251, flags);
  // The askStop bit is also part of askGoOn (0x102), so both answer 0 here, while notice (2)
  // answers 1.
  return (flags & askStop) ? 0 : 1;
}

bool vsExportReport::ask(int32_t flags) {
  if (!session->isError()) return true;
  // Going on does not clear the session's error, so a later call asks again unless the caller
  // resets it.
  if (message(nullptr, flags) != 0) return true;
  failed();
  return false;
}

void vsExportReport::failed() {
  text(vToCp1251("Отгрузка пополнения завершена с ошибками.").c_str(), textResult);
}
