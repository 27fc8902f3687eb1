// A store with one call on the module's archives, key lists and folder
// failing at a time: every write, every sync and every rename of the store
// of a document fails in turn (with EIO, ENOSPC or EROFS, as a failing, full
// or read-only disk gives), in a child process. Opened again for writing,
// the module must hold each stored document wholly (record, name, card and
// text) or not at all, and its records must pass the integrity checker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "storage/loadcrash.h"
#include "storage/vsdocstore_fixture.h"

namespace {

TEST(StoreFault, EachFailedWriteOrSyncLeavesDocumentsWholeOrAbsent) {
  docstore_test::ScratchFolder scratch(docstore_test::memoryFolder());
  loadcrash::Harness harness(scratch.path() + "/base", 3, 1);
  std::string why = harness.prepare();
  if (why == "fortunes-ru is not installed") GTEST_SKIP() << why;
  ASSERT_EQ(why, "");
  ASSERT_EQ(harness.keep(), "");
  using Store = loadcrash::Harness::Store;

  const int errors[] = {EIO, ENOSPC, EROFS};
  // The store the sample base tool makes (a document request storing each
  // card); a load request writes the archives and lists the same way, and
  // tools/loadcrashtrial kills it at every kind of moment.
  for (const Store how : {Store::eachCard}) {
    const char* storeName = how == Store::load ? "load request" : "store of each card";
    SCOPED_TRACE(storeName);
    // A store without a fault counts the calls to walk.
    ASSERT_EQ(harness.restore(), "");
    loadcrash::Harness::IoCounts all;
    ASSERT_EQ(harness.runFaultChild(how, faultio::kWrite, 0, EIO, all), "");
    int32_t loaded = 0;
    ASSERT_EQ(harness.checkWholeOrAbsent(&loaded), "");
    ASSERT_EQ(loaded, 1);
    ASSERT_GT(all.writes, 0);
    std::printf("%s of a document: %d writes, %d syncs, %d renames of archives and lists\n",
                storeName, int(all.writes), int(all.syncs), int(all.renames));
    struct Walk {
      const char* name;
      faultio::Kind kind;
      int32_t calls;
    };
    const Walk walks[] = {{"write", faultio::kWrite, all.writes},
                          {"sync", faultio::kSync, all.syncs},
                          {"rename", faultio::kRename, all.renames}};
    for (const Walk& w : walks) {
      for (int32_t n = 1; n <= w.calls; ++n) {
        const int error = errors[n % 3];
        SCOPED_TRACE(std::string("failed ") + w.name + " " + std::to_string(n) + " of " +
                     std::to_string(w.calls) + " (" + std::strerror(error) + ")");
        ASSERT_EQ(harness.restore(), "");
        loadcrash::Harness::IoCounts got;
        ASSERT_EQ(harness.runFaultChild(how, w.kind, n, error, got), "");
        EXPECT_EQ(got.failed, 1);
        EXPECT_EQ(harness.checkWholeOrAbsent(), "");
      }
    }
  }
}

// Power cuts while documents are stored: at each sync and at writes spread
// over the store of a document, and over a load request, the power fails
// (every write of the archives and key lists not yet synced is lost).
// Opened again, each document is whole or absent.
TEST(StoreFault, APowerCutLeavesDocumentsWholeOrAbsent) {
  docstore_test::ScratchFolder scratch(docstore_test::memoryFolder());
  loadcrash::Harness harness(scratch.path() + "/base", 3, 2);
  std::string why = harness.prepare();
  if (why == "fortunes-ru is not installed") GTEST_SKIP() << why;
  ASSERT_EQ(why, "");
  ASSERT_EQ(harness.keep(), "");
  using Store = loadcrash::Harness::Store;
  for (const Store how : {Store::eachCard, Store::load}) {
    SCOPED_TRACE(how == Store::load ? "load request" : "store of each card");
    ASSERT_EQ(harness.restore(), "");
    loadcrash::Harness::IoCounts all;
    ASSERT_EQ(harness.runFaultChild(how, faultio::kWrite, 0, EIO, all), "");
    ASSERT_EQ(harness.checkWholeOrAbsent(), "");
    ASSERT_GT(all.syncs, 0);
    // Every sync; writes about six, spread over the store (a cut between
    // two syncs loses the same writes as a cut at the next one, less those
    // of the engine, which its own walks cut).
    std::vector<std::pair<faultio::Kind, int32_t>> cuts;
    for (int32_t n = 1; n <= all.syncs; ++n) cuts.emplace_back(faultio::kSync, n);
    const int32_t step = std::max<int32_t>(1, all.writes / 6);
    for (int32_t n = 1; n <= all.writes; n += step) cuts.emplace_back(faultio::kWrite, n);
    for (const auto& [kind, n] : cuts) {
      SCOPED_TRACE(std::string("power cut at ") + (kind == faultio::kSync ? "sync " : "write ") +
                   std::to_string(n));
      ASSERT_EQ(harness.restore(), "");
      loadcrash::Harness::IoCounts got;
      ASSERT_EQ(harness.runFaultChild(how, kind, n, 0, got, true), "");
      EXPECT_EQ(harness.checkWholeOrAbsent(), "");
    }
  }
}

} // namespace
