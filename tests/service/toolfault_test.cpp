// A tool that writes fails when one of its syncs or one open of a file it
// writes fails, and says so: the sample base tool is run with a preloaded
// library that fails one fsync or fdatasync of the process (the first, one
// between and the last three, which the closing of the base makes) or one
// open of a file of a database it writes, and must end with a non-zero
// status and a message instead of reporting the base made.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/faultwalk.h"
#include "common/sample_base.h"
#include "foundation/vlogger.h"
#include "foundation/vprm.h"
#include "recorddb/dbopen.h"
#include "service/vdatasocket.h"
#include "service/vsrequesttable.h"
#include "storage/vslogin.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"

namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// Opens the base the sample base tool left as the document server opens it
// (its module held for writing, so that what a cut-off store left is put
// right) and asks, as a reader would, for the card (15) and the text (11) of
// each of the `docs` documents the tool stores, numbered from 1000, and for
// the module's statistics (87). Empty when each document is whole (card and
// text answered, and counted among the module's documents) or absent
// (neither, and not counted); else what is wrong. A base the tool never got
// to write (no database files yet: the tool failed while it made the base,
// before any document, and said so) is "not made".
std::string wholeOrAbsent(const fs::path& base, int docs) {
  if (!fs::exists(base / "law" / "law.dbd") || !fs::exists(base / "law" / "law.d00"))
    return "not made";
  sample_base::resetEngine();
  std::string why;
  {
    vLogger engineLog(0, (base / "engine").c_str());
    vsLoginList logins;
    dbsCreateBase();
    struct Scope {
      ~Scope() { dbsDestroyBase(); }
    } scope;
    dbsGetBase()->setProgramFolder(base.c_str());
    if (dbsReadConfig(nullptr) != 1 || dbsGetBase()->getCount() != 1)
      return "the base does not open";
    vString folder = dbsGetBase()->module(0)->getFolder();
    folder.removeTrailingSeparator();
    if (!logins.getExclusiveSession(folder.c_str(), true, false)) return "the module is not held";
    dbsCloseBase();
    if (dbsOpenBase() != 1) return "the base does not open for writing";
    vDataSocket reader(nullptr, 1);
    reader.grantAllRights();
    vPrmList none;
    vPrmList statistics;
    int32_t result = 0;
    reader.serveRequest(1, RQ_GETMODULESTATISTICS, &none, &statistics, result);
    if (result != 1) return "request 87 fails";
    vsModule* module = vsModuleBase::moduleById(1);
    vsSortedSet* all = module ? module->findSortOrderExact(1, 2) : nullptr;
    const vLongSet counted = all ? vLongSet(*all) : vLongSet();
    for (int i = 0; i < docs && why.empty(); ++i) {
      const uint32_t n = 1000 + uint32_t(i);
      vPrmList input;
      input.add(new vPrm(int32_t(n)));
      vPrmList card, text;
      int32_t cardResult = 0, textResult = 0;
      reader.serveRequest(1, RQ_GETDOCCARD, &input, &card, cardResult);
      reader.serveRequest(1, RQ_GETDOCTEXT, &input, &text, textResult);
      const bool hasCard = cardResult == 1 && card.getCount() > 0;
      const bool hasText = textResult == 1 && text.getCount() > 2;
      const bool isCounted = counted.contains(n);
      if (hasCard != hasText || hasCard != isCounted)
        why = "document " + std::to_string(n) + ": card " + (hasCard ? "yes" : "no") + ", text " +
              (hasText ? "yes" : "no") + ", counted " + (isCounted ? "yes" : "no");
    }
  }
  sample_base::closeBase();
  return why;
}

class ToolFault : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/toolfault_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }

  // Runs the sample base tool on a new base of `docs` documents with the
  // faults of the shim's settings in env (none: none); the exit status,
  // with its output in out and err. The counts of syncs, of opens of the
  // watched name and of writes are left in syncs, opens and writes, the
  // failed call with its file in failedCall.
  int runSampleBase(const std::string& env, std::string& out, std::string& err, int docs = 3) {
    const fs::path base = dir / "base";
    fs::remove_all(base);
    std::string asan = "verify_asan_link_order=0";
    if (const char* own = std::getenv("ASAN_OPTIONS")) asan = std::string(own) + ":" + asan;
    const std::string cmd = "env ASAN_OPTIONS='" + asan + "' LD_PRELOAD='" VLAW_FAILSYNC_SHIM "' " +
                            env + " VLAW_SYNC_COUNT_FILE='" + (dir / "count").string() + "' '" +
                            VLAW_BUILD_DIR "/tools/samplebase' '" + base.string() +
                            "' --modules 1 --docs " + std::to_string(docs) + " > '" +
                            (dir / "out").string() + "' 2> '" + (dir / "err").string() + "'";
    const int status = std::system(cmd.c_str());
    out = readText(dir / "out");
    err = readText(dir / "err");
    syncs = opens = writes = 0;
    failedCall.clear();
    std::istringstream counts(readText(dir / "count"));
    counts >> syncs >> opens >> writes;
    std::getline(counts >> std::ws, failedCall);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  }

  fs::path dir;
  int syncs = 0;
  int opens = 0;
  int writes = 0;
  std::string failedCall;
};

TEST_F(ToolFault, AFailedSyncFailsTheSampleBaseTool) {
  std::string out, err;
  ASSERT_EQ(runSampleBase("", out, err), 0) << err;
  if (err.find("fortunes-ru") != std::string::npos) {
    GTEST_SKIP() << err;
  }
  const int total = syncs;
  ASSERT_GT(total, 3);
  std::set<int> points = {1, total / 2, total - 2, total - 1, total};
  for (int n : points) {
    SCOPED_TRACE("sync " + std::to_string(n) + " of " + std::to_string(total) + " failed");
    const int status = runSampleBase("VLAW_FAIL_SYNC_AT=" + std::to_string(n), out, err);
    EXPECT_NE(status, 0) << out;
    EXPECT_NE(err.find("samplebase: "), std::string::npos) << err;
  }
}

// The link database is opened last of a module's databases, while the base
// is indexed; its data file failing to open at the first or the last open
// fails the tool with the file's name.
TEST_F(ToolFault, AFailedOpenFailsTheSampleBaseToolNamingTheFile) {
  std::string out, err;
  ASSERT_EQ(runSampleBase("VLAW_OPEN_NAME=nav.d00", out, err), 0) << err;
  if (err.find("fortunes-ru") != std::string::npos) {
    GTEST_SKIP() << err;
  }
  const int total = opens;
  ASSERT_GT(total, 0);
  for (int n : std::set<int>{1, total}) {
    SCOPED_TRACE("open " + std::to_string(n) + " of " + std::to_string(total) + " failed");
    const int status =
        runSampleBase("VLAW_OPEN_NAME=nav.d00 VLAW_FAIL_OPEN_AT=" + std::to_string(n), out, err);
    EXPECT_NE(status, 0) << out;
    EXPECT_NE(err.find("samplebase: "), std::string::npos) << err;
    EXPECT_NE(err.find("nav.d00"), std::string::npos) << err;
  }
}

// The sample base tool with one write or one sync failing at a time (EROFS,
// as a read-only disk gives) through a preloaded library below every layer of
// the system, at points spread evenly over every write and sync the tool
// makes: the base it leaves opens as the document server opens it and holds
// each document whole or not at all. VLAW_FAULT_WALK_POINTS sets the points
// of each kind (0: every call), VLAW_TOOLFAULT_DOCS the documents stored and
// VLAW_TOOLFAULT_NAME counts only the writes to files of that name.
TEST_F(ToolFault, EachFailedWriteOrSyncOfTheSampleBaseToolLeavesDocumentsWholeOrAbsent) {
  const char* envDocs = std::getenv("VLAW_TOOLFAULT_DOCS");
  const int docs = envDocs && *envDocs ? std::atoi(envDocs) : 6;
  const int points = faultwalk::pointsToWalk(8);
  const char* envName = std::getenv("VLAW_TOOLFAULT_NAME");
  const std::string name = envName && *envName ? std::string("VLAW_WRITE_NAME=") + envName : "";
  std::string out, err;
  ASSERT_EQ(runSampleBase(name, out, err, docs), 0) << err;
  if (err.find("fortunes-ru") != std::string::npos) {
    GTEST_SKIP() << err;
  }
  ASSERT_EQ(wholeOrAbsent(dir / "base", docs), "");
  const int totals[] = {writes, syncs};
  const std::string prefix = (dir / "base").string() + "/";
  int broken = 0, tried = 0;
  std::string firstProblem;
  for (int kind = 0; kind < 2; ++kind) {
    const char* setting = kind == 0 ? "VLAW_FAIL_WRITE_AT=" : "VLAW_FAIL_SYNC_AT=";
    const int total = totals[kind];
    for (const int32_t n : faultwalk::spread(total, points)) {
      runSampleBase(name + " VLAW_FAIL_ERRNO=EROFS " + setting + std::to_string(n), out, err, docs);
      std::string call = failedCall;
      if (const size_t p = call.find(prefix); p != std::string::npos) call.erase(p, prefix.size());
      const std::string why = wholeOrAbsent(dir / "base", docs);
      const std::string point = std::string(kind == 0 ? "failed write " : "failed sync ") +
                                std::to_string(n) + " of " + std::to_string(total) + " (" + call +
                                ")";
      std::printf("  %s: %s\n", point.c_str(), why.empty() ? "whole or absent" : why.c_str());
      ++tried;
      // A base the tool never got to write is no base at all.
      if (!why.empty() && why != "not made" && ++broken == 1) firstProblem = point + ": " + why;
    }
  }
  std::printf(
      "sample base tool of %d documents: %d of %d points leave a document neither whole "
      "nor absent\n",
      docs, broken, tried);
  EXPECT_EQ(broken, 0) << firstProblem;
}

} // namespace
