/*
 * Serves a data source's requests from the local module base and stores server answers there,
 * through one vDataSocket session made when first needed. Answering and saving both need an active
 * base and a prepared session, and both copy the session's error to this object when a call fails.
 * Ordinary requests go to the session under rights rebuilt from the source's modules, while the
 * module list is put together here from files on disk.
 */
#include "connect/vcachesession.h"

#include <algorithm>
#include <set>
#include <string>

#include "connect/vdatasource.h"
#include "connect/vinfomodule.h"
#include "foundation/vdirenum.h"
#include "foundation/vfilestream.h"
#include "service/vdatasocket.h"
#include "service/vsrequesttable.h"
#include "storage/vsmodulebase.h"
#include "storage/vsscheme.h"

namespace {

bool baseExists() {
  return dbsGetBase() != nullptr && dbsGetBase()->isActive();
}

// Appends the file's name (without folder) and its content as a stream.
bool appendFile(vPrmList& out, const vString& path, const char* name) {
  // Opened before anything is added, so a missing file leaves the list as it was instead of a name
  // without content.
  vFileStream file;
  if (!file.openRead(path.c_str())) return false;
  out.add(new vPrm(name));
  return out.appendStream(&file);
}

} // namespace

vCacheSession::vCacheSession(vDataSource* dataSource) : source(dataSource) {}

vCacheSession::~vCacheSession() = default;

bool vCacheSession::prepare() {
  if (isPrepared()) return true;
  if (!session) session = std::make_unique<vDataSocket>(this, 1);
  // A failed attempt keeps the session object but not the flag, so the next call tries the same
  // session again.
  if (!session->prepare()) {
    copyError(*session);
    return false;
  }
  flags |= preparedFlag;
  return true;
}

vPrmList* vCacheSession::answerFromCache(uint32_t code, int32_t moduleId, const vPrmList* request) {
  if (!baseExists() || !prepare()) return nullptr;
  // Only the low byte selects the request: 0x0111 is served as 0x11.
  code &= 0xFF;
  if (code == RQ_GETMODULELIST) return moduleListAnswer();
  // The cache's rights follow the source's modules as they are now.
  rights.deleteAll();
  rights.add(new vPrm(int32_t(0)));
  // The id is cut to 16 bits so that it cannot disturb the rights joined to it: 0x12345 goes in as
  // 0x2345.
  for (int32_t i = 0; i < source->getCount(); ++i)
    rights.add(new vPrm(int32_t((source->module(i)->getId() & 0xFFFF) | vsRightAll)));
  session->setRights(&rights, nullptr, nullptr, nullptr, nullptr, 1);
  vPrmList empty;
  vPrmList copy(request ? request : &empty);
  auto out = std::make_unique<vPrmList>();
  session->clearError();
  const int32_t served = session->serveCachedRequest(moduleId, int32_t(code), &copy, out.get(),
                                                     source->isOnLine() ? 1 : 0);
  if (session->isError()) {
    copyError(*session);
    return nullptr;
  }
  // An empty list counts as nothing cached, even when the session says it served the request.
  if (!served || out->getCount() == 0) return nullptr;
  return out.release();
}

// The module list as a server sends it, from the cached descriptions: the id,
// the description's base name in lower case, its content; then each icon of
// the module folder and each card template file, in sorted order.
vPrmList* vCacheSession::moduleListAnswer() {
  auto out = std::make_unique<vPrmList>();
  for (int32_t i = 0; i < source->getCount(); ++i) {
    vInfoModule* m = source->module(i);
    const vString& description = m->getDescriptionPath();
    vFileStream file;
    // A module whose description does not open is left out whole, its icons and card template
    // included.
    if (!file.openRead(description.c_str())) continue;
    vString name = description.getFileName();
    name.toLower();
    out->add(new vPrm(int32_t(m->getId())));
    out->add(new vPrm(name));
    out->appendStream(&file);
    vString folder = description.getDirectory();
    folder.addTrailingSeparator();
    // The set gives the sorted order and sends a template that is also one of the icons only once.
    std::set<std::string> companions;
    vString mask = folder;
    mask.append("*.ico");
    vDirEnum icons(mask.c_str(), vDirEnum::kindFiles);
    while (icons.next()) companions.insert(icons.getName().c_str());
    if (vsTemplate* card = m->getScheme()) {
      const vString templateFile = card->getFileName();
      if (!templateFile.isEmpty()) companions.insert(templateFile.getFileName().c_str());
    }
    for (const std::string& c : companions) {
      vString path = folder;
      path.append(c.c_str());
      appendFile(*out, path, c.c_str());
    }
  }
  return out.release();
}

bool vCacheSession::saveAnswer(uint32_t code, int32_t moduleId, const vPrmList* request,
                               const vPrmList* answer) {
  if (!baseExists() || !prepare()) return false;
  session->clearError();
  if (!session->saveRequest(moduleId, int32_t(code & 0xFF), request, answer) ||
      session->isError()) {
    copyError(*session);
    return false;
  }
  return true;
}
