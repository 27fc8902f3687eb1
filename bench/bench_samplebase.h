// A module base over a freshly written generated sample base, for the
// benchmarks that measure the service and the search engine on it.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "foundation/vlongset.h"
#include "foundation/vset.h"
#include "foundation/vsystem.h"
#include "recorddb/dbopen.h"
#include "recorddb/dbdict.h"
#include "recorddb/dbtables.h"
#include "samplegen.h"
#include "storage/vslogin.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"
#include "storage/vsstoragesession.h"

namespace bench {

// A scratch folder on the disk the tests use ($TMPDIR, or under parent),
// removed afterwards.
class Scratch {
 public:
  explicit Scratch(const char* parent = nullptr) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(parent ? parent : tmp ? tmp : "/tmp") + "/vlaw-bench-XXXXXX";
    const char* made = mkdtemp(pattern.data());
    path = made ? made : "";
  }
  ~Scratch() {
    if (!path.empty()) vRemoveFolderTree(path.c_str());
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  std::string path;
};

// The module base over the generator's sample base written into the folder,
// its first module opened (created), the base's own session holding the base
// for reading. The engine starts without an activity file.
class SampleBase {
 public:
  SampleBase(vsSampleGenerator& generator, const std::string& folder) : generator(generator) {
    d_closedb();
    d_clearoption(0x7FFFFFFF);
    d_setoption(3 | DBO_NOTAF);
    logins = std::make_unique<vsLoginList>();
    ok = generator.writeBase(folder.c_str());
    dbsCreateBase();
    dbsGetBase()->setProgramFolder(folder.c_str());
    const vsSampleModule& m = generator.getModule(0);
    ok = ok && dbsAddModule(m.descriptionPath.c_str(), m.sourcePath.c_str(), m.archivePath.c_str(),
                            m.imagesPath.c_str(), vsOpenCreate) == 1;
    ok = ok && dbsOpenBase() == 1;
    session = ok ? dbsGetBase()->getOwnSession() : nullptr;
    ok = ok && session != nullptr && session->lockBaseRead("bench") != 0;
    held = ok;
  }
  ~SampleBase() {
    release();
    dbsDestroyBase();
    logins.reset();
    d_closedb();
    vLongSet::setStart(0);
    vSet::setStart(0);
  }
  SampleBase(const SampleBase&) = delete;
  SampleBase& operator=(const SampleBase&) = delete;

  // Stores every generated document of the first module (under the hold).
  bool store() { return ok && storeGeneratedModule(generator, 0); }
  // Gives up the read hold (for benchmarks whose requests take it
  // themselves).
  void release() {
    if (held) session->unlockBaseRead();
    held = false;
  }
  int32_t moduleId() const { return generator.getModule(0).id; }
  vsModule* module() { return dbsGetBase()->findModule(moduleId()); }

  vsSampleGenerator& generator;
  std::unique_ptr<vsLoginList> logins;
  vsStorageSession* session = nullptr;
  bool ok = false;

 private:
  bool held = false;
};

} // namespace bench
