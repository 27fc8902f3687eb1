// A generated module stored through the document store and indexed by
// request 20 once, kept in a cache folder under the build tree and copied
// for each run, so that a benchmark over 10,000 stored documents does not
// store them again every time. The cache entry is named by the caller's
// version string and the generator's options; raise the version when the
// generator, the stored formats or the indexes change.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>

#include "bench_samplebase.h"
#include "foundation/vcodepage.h"
#include "foundation/vlongset.h"
#include "foundation/vprm.h"
#include "foundation/vset.h"
#include "recorddb/dbdict.h"
#include "recorddb/dbopen.h"
#include "samplegen.h"
#include "search/vssearchsession.h"
#include "storage/vslogin.h"
#include "storage/vsmodulebase.h"

#ifndef VLAW_BENCH_CACHE_DIR
#define VLAW_BENCH_CACHE_DIR "/tmp/vlaw-bench-cache"
#endif

namespace bench {

// Where a scratch copy goes: /dev/shm when the machine has it (storing on a
// disk that syncs each commit takes far longer), else the temporary folder.
inline const char* fastScratchParent() {
  return ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : nullptr;
}

class CachedModule {
 public:
  // Finds the cache entry "<cache>/<name>-<version>-d<documents>-s<seed>"
  // (the cache folder: $VLAW_BENCH_CACHE, else the build tree's), making it
  // when it is missing, and opens a module base over a fresh copy of it.
  // `how` says which it was; ok is false with the reason in `how`.
  // With stored set, only the first that many documents are stored (the
  // rest stay for the caller to store); with indexed false request 20 is not
  // run. Both go into the entry's name.
  CachedModule(const char* name, const char* version, const vsSampleOptions& options,
               int32_t stored = -1, bool indexed = true)
      : generator(options), stored(stored), indexed(indexed) {
    const char* root = std::getenv("VLAW_BENCH_CACHE");
    const std::string cache = root && *root ? root : VLAW_BENCH_CACHE_DIR;
    entry = cache + "/" + name + "-" + version + "-d" + std::to_string(options.documents) + "-s" +
            std::to_string(options.seed);
    if (stored >= 0) entry += "-n" + std::to_string(stored);
    if (!indexed) entry += "-plain";
    if (!generator.loadProse()) {
      how = "fortunes-ru is not installed (scripts/install-deps.sh)";
      return;
    }
    std::error_code ec;
    if (std::filesystem::exists(entry + "/ready", ec)) {
      how = "reused from " + entry;
    } else if (!make(cache)) {
      return;
    }
    run = std::make_unique<Scratch>(fastScratchParent());
    std::filesystem::copy(entry, run->path, std::filesystem::copy_options::recursive, ec);
    if (ec) {
      how = "the cached module cannot be copied: " + ec.message();
      return;
    }
    ok = open(run->path);
  }
  ~CachedModule() { close(); }
  CachedModule(const CachedModule&) = delete;
  CachedModule& operator=(const CachedModule&) = delete;

  int32_t moduleId() const { return generator.getModule(0).id; }

  vsSampleGenerator generator;
  std::string entry; // the cache entry's folder
  std::string how;   // how the module was had, for the benchmark's output
  bool ok = false;

 private:
  // Stores and indexes the module in a scratch folder, then moves a copy
  // into the cache (whole or not at all).
  bool make(const std::string& cache) {
    Scratch work(fastScratchParent());
    const auto start = std::chrono::steady_clock::now();
    auto seconds = [&] {
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    if (!generator.writeBase(work.path.c_str()) || !open(work.path)) {
      how = "the module base cannot be written in " + work.path;
      return false;
    }
    vsStorageSession* own = dbsGetBase()->getOwnSession();
    const int32_t count = stored >= 0 ? stored : generator.getModule(0).documents;
    std::fprintf(stderr, "storing %d documents into %s...\n", count, work.path.c_str());
    bool done = own && own->lockBaseRead("bench") &&
                (stored >= 0 ? storeGeneratedDocuments(generator, 0, 0, count)
                             : storeGeneratedModule(generator, 0));
    if (own) own->unlockBaseRead();
    const double storing = seconds();
    if (!done) {
      how = "the documents were not stored";
      return false;
    }
    std::fprintf(stderr, "stored in %.1f s%s\n", storing, indexed ? "; indexing..." : "");
    if (indexed) {
      vsSearchSession indexer;
      indexer.grantAllRights();
      vPrmList request;
      request.add(new vPrm(int32_t(0)));
      const bool passed = indexer.lockBaseRead("bench") && indexer.checkModule(moduleId()) &&
                          indexer.indexModule(moduleId(), &request) && !indexer.isError();
      indexer.unlockBaseRead();
      if (!passed) {
        how = "the module was not indexed";
        return false;
      }
    }
    const double indexing = seconds() - storing;
    close();

    std::error_code ec;
    const std::string part = entry + ".part";
    std::filesystem::create_directories(cache, ec);
    std::filesystem::remove_all(part, ec);
    std::filesystem::copy(work.path, part, std::filesystem::copy_options::recursive, ec);
    if (!ec) std::ofstream(part + "/ready") << entry << "\n";
    if (!ec) std::filesystem::rename(part, entry, ec);
    if (ec) {
      how = "the module cannot be cached in " + entry + ": " + ec.message();
      return false;
    }
    char line[160];
    std::snprintf(line, sizeof line, "made (stored in %.1f s, indexed by request 20 in %.1f s)",
                  storing, indexing);
    how = std::string(line) + " and cached in " + entry;
    return true;
  }

  // A module base over the generated module in folder (the generator laid
  // out there), its own session not holding the base.
  bool open(const std::string& folder) {
    close();
    d_closedb();
    d_clearoption(0x7FFFFFFF);
    d_setoption(3 | DBO_NOTAF);
    logins = std::make_unique<vsLoginList>();
    if (!generator.layout(folder.c_str())) return false;
    dbsCreateBase();
    opened = true;
    dbsGetBase()->setProgramFolder(folder.c_str());
    const vsSampleModule& m = generator.getModule(0);
    return dbsAddModule(m.descriptionPath.c_str(), m.sourcePath.c_str(), m.archivePath.c_str(),
                        m.imagesPath.c_str(), vsOpenCreate) == 1 &&
           dbsOpenBase() == 1;
  }

  void close() {
    if (!opened) return;
    dbsDestroyBase();
    logins.reset();
    d_closedb();
    vLongSet::setStart(0);
    vSet::setStart(0);
    opened = false;
  }

  int32_t stored;
  bool indexed;
  std::unique_ptr<vsLoginList> logins;
  std::unique_ptr<Scratch> run;
  bool opened = false;
};

} // namespace bench
