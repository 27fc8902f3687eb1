// Making a new module's databases, with one call on the module's files
// failing or the power failing at it: each database ("law", "nav") is left
// whole (every file there, passing the integrity checker) or not at all (no
// file of it), the base opens as the document server opens it, and making
// the module again afterwards succeeds. The walks take a few calls of each
// kind, spread evenly over the making; VLAW_FAULT_WALK_POINTS sets how many
// (0: every call).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/faultio.h"
#include "common/faultwalk.h"
#include "foundation/vset.h"
#include "foundation/vstatus.h"
#include "foundation/vsystem.h"
#include "recorddb/dbcheck.h"
#include "recorddb/dbdict.h"
#include "recorddb/dbopen.h"
#include "storage/vslogin.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"
#include "storage/vsstoragesession.h"
#include "storage/vsversion.h"
#include "storage_test_util.h"

namespace {

namespace fs = std::filesystem;
using storage_test::ScratchDir;
using storage_test::writeCp866;

constexpr int32_t kOldId = 301; // a module made before, whole
constexpr int32_t kNewId = 302; // the module being made

void resetCreateEngine() {
  d_closedb();
  d_clearoption(0x7FFFFFFF);
  d_setoption(3 | DBO_NOTAF);
  dbSetEngineErrorHook(nullptr);
}

// The files of a module's database kind, by the names its dictionary gives
// and the names its making gives them ("law-new.dbd", "mail.d00.new").
bool belongsTo(const std::string& file, int32_t kind) {
  if (kind == dbNav) return file.rfind("nav.", 0) == 0 || file.rfind("nav-", 0) == 0;
  return file.rfind("law.", 0) == 0 || file.rfind("law-", 0) == 0 || file.rfind("mail.", 0) == 0;
}

bool madeUnderAnotherName(const std::string& file) {
  return file.ends_with(".new") || file.find("-new.") != std::string::npos;
}

// A module base in this process, made and destroyed with the object.
class Base {
 public:
  explicit Base(const std::string& folder) {
    resetCreateEngine();
    dbsCreateBase();
    dbsGetBase()->setProgramFolder(folder.c_str());
  }
  ~Base() {
    dbsDestroyBase();
    resetCreateEngine();
  }
  Base(const Base&) = delete;
  Base& operator=(const Base&) = delete;
};

class ModuleCreation : public ::testing::Test {
 public:
  void SetUp() override {
    resetCreateEngine();
    vSetVersionInfo("3, 2, 0, 0", "", "0");
    logins = std::make_unique<vsLoginList>();
  }
  void TearDown() override {
    logins.reset();
    resetCreateEngine();
    vLongSet::setStart(0);
    vSet::setStart(0);
  }

  std::string folderOf(int32_t id) const { return dir / ("m" + std::to_string(id)); }
  std::string descriptionOf(int32_t id) const { return folderOf(id) + "/module.mdf"; }

  // A module folder holding only its description.
  void writeModule(int32_t id) {
    fs::remove_all(folderOf(id));
    vCreateFolder(folderOf(id).c_str());
    writeCp866(descriptionOf(id), "[Module]\nId=" + std::to_string(id) + "\nName=Модуль " +
                                      std::to_string(id) +
                                      "\nFieldCount=1\nTemplateCount=1\n[Module.1]\n"
                                      "Section=Kind\n[Kind]\nName=Вид документа\nID=11\n"
                                      "FieldType=Line\n");
  }

  void addModule(int32_t id, int32_t flags) {
    const std::string folder = folderOf(id);
    dbsAddModule(descriptionOf(id).c_str(), (folder + "/src").c_str(), (folder + "/arx").c_str(),
                 (folder + "/pics").c_str(), flags);
  }

  // Makes the new module as the sample base tool and the module wizard
  // do: a base holding it (and the old module, when made) with the right to
  // create, opened, its link database selected as indexing selects it.
  // Empty when the module opened with both databases, else the base's error.
  std::string makeNewModule(bool withOld) {
    Base base(dir.path());
    if (withOld) addModule(kOldId, 0);
    addModule(kNewId, vsOpenCreate);
    std::string why;
    if (dbsOpenBase() != 1) {
      why = "the base does not open";
    } else if (dbsGetBase()->findModule(kNewId) == nullptr) {
      vString text;
      dbsGetBase()->getErrorText(text);
      why = std::string("the module is not there: ") + text.c_str();
    } else if (!dbsGetBase()->getOwnSession()->selectModuleDatabase(kNewId, dbNav)) {
      why = "the link database does not open";
    }
    if (dbsGetBase()->isError() && why.empty()) why = "an error with the module there";
    if (!dbsGetBase()->close() && why.empty()) why = "the base does not close";
    return why;
  }

  // A database of a module folder: "absent" (no dictionary: nothing opens
  // it), "whole" (its dictionary and each of its files there, the records
  // passing the integrity checker), else what is wrong. With nothingLeft
  // (after a failed call, whereas a power failure may leave files made
  // whole without their dictionary) an absent database has no file at all,
  // not even under a name of its making.
  std::string databaseState(int32_t id, int32_t kind, bool nothingLeft) {
    const std::string db = vsModuleDb::kindName(kind);
    std::vector<std::string> files;
    bool dictionary = false;
    std::string left;
    for (const auto& entry : fs::directory_iterator(folderOf(id))) {
      const std::string name = entry.path().filename().string();
      if (!belongsTo(name, kind)) continue;
      left += " " + name;
      if (!madeUnderAnotherName(name)) files.push_back(name);
      if (name == db + ".dbd") dictionary = true;
    }
    if (!dictionary) return nothingLeft && !left.empty() ? db + " absent, left:" + left : "absent";
    if (dbsGetBase()->findModule(id) == nullptr) return db + ": files there, the module not open";
    if (!dbsGetBase()->getOwnSession()->selectModuleDatabase(id, kind))
      return db + " does not open";
    const int count = dbFileCount();
    if (int(files.size()) != count + 1) // and the dictionary
      return db + ": " + std::to_string(files.size()) + " files of " + std::to_string(count + 1);
    std::vector<std::string> problems;
    if (!dbCheckIntegrity(CURR_DB, problems, 100))
      return db + ": " + (problems.empty() ? "not sound" : problems[0]);
    return "whole";
  }

  // The base opened as the document server opens it (nothing made): the
  // old module, when made, whole; the new one present when its records'
  // database is whole and absent when not, each database whole or absent.
  // Empty when so, else what is wrong; the new module's state in found.
  std::string checkAsServer(bool withOld, std::string& found, bool nothingLeft = true) {
    Base base(dir.path());
    if (withOld) addModule(kOldId, 0);
    addModule(kNewId, 0);
    if (dbsOpenBase() != 1) return "the base does not open";
    if (withOld && databaseState(kOldId, dbLaw, true) != "whole")
      return "the old module: " + databaseState(kOldId, dbLaw, true);
    const std::string law = databaseState(kNewId, dbLaw, nothingLeft);
    const std::string nav = databaseState(kNewId, dbNav, nothingLeft);
    found = "law " + law + ", nav " + nav;
    if (law != "whole" && law != "absent") return law;
    if (nav != "whole" && nav != "absent") return nav;
    if ((law == "whole") != (dbsGetBase()->findModule(kNewId) != nullptr))
      return "the module " + std::string(law == "whole" ? "absent" : "present") + " with law " +
             law;
    return "";
  }

  // Makes the new module again, with nothing failing: it must open with
  // both databases whole, and no file left under a name of its making.
  std::string makeAgain(bool withOld) {
    std::string why = makeNewModule(withOld);
    if (!why.empty()) return "made again: " + why;
    std::string found;
    why = checkAsServer(withOld, found);
    if (!why.empty()) return "made again: " + why;
    if (found != "law whole, nav whole") return "made again: " + found;
    for (const auto& entry : fs::recursive_directory_iterator(folderOf(kNewId)))
      if (madeUnderAnotherName(entry.path().filename().string()))
        return "made again: " + entry.path().filename().string() + " left";
    return "";
  }

  ScratchDir dir;
  std::unique_ptr<vsLoginList> logins;
};

// A base of one whole module gets a new one whose making fails at one call
// on its files (as a read-only disk fails it): the failure is reported, the
// base opens with the old module whole and the new one absent, none of the
// new one's database files is left, not even under a new name, and making
// it again succeeds.
TEST_F(ModuleCreation, AFailedCallWhileMakingAModuleLeavesItAbsent) {
  struct Case {
    const char* what;
    faultio::Kind kind;
    const char* file; // in the new module's folder; "" the folder itself
    int n;
  };
  const Case cases[] = {
      {"the first page of the first key file", faultio::kWrite, "law.k01", 1},
      {"the root page of the first key file", faultio::kWrite, "law.k01", 2},
      {"the sync of the first key file", faultio::kSync, "law.k01", 1},
      {"the first data file taking its name", faultio::kRename, "mail.d00", 1},
      {"the dictionary taking its name", faultio::kRename, "law.dbd", 1},
      {"the folder's sync before the first data file's name", faultio::kSync, "", 1},
      {"the folder's sync after it", faultio::kSync, "", 2},
      {"the folder's sync after the dictionary's name", faultio::kSync, "", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeModule(kOldId);
    writeModule(kNewId);
    {
      Base base(dir.path());
      addModule(kOldId, vsOpenCreate);
      ASSERT_EQ(dbsOpenBase(), 1);
      ASSERT_NE(dbsGetBase()->findModule(kOldId), nullptr);
    }

    faultio::FaultIo io;
    const std::string folder = folderOf(kNewId);
    const std::string watched = *c.file ? folder + "/" + c.file : folder;
    io.watchOnly([watched](const std::string& path) {
      return path == watched || path == watched + ".new" || path == watched + "/";
    });
    io.failAt(c.kind, c.n, false, EROFS);
    vSetIo(&io);
    const std::string why = makeNewModule(true);
    vSetIo(nullptr);
    ASSERT_TRUE(io.failed());
    EXPECT_NE(why, "") << "the failure was not reported";

    std::string found;
    EXPECT_EQ(checkAsServer(true, found), "");
    EXPECT_EQ(found, "law absent, nav absent");
    std::string left;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (belongsTo(name, dbLaw) || belongsTo(name, dbNav)) left += " " + name;
    }
    EXPECT_EQ(left, "");
    EXPECT_EQ(makeAgain(true), "");
  }
}

// The making of a module for the walk: each run in a child process with the
// fault layer over the module's folder.
class CreationWalk : public faultwalk::Subject {
 public:
  explicit CreationWalk(ModuleCreation& test, std::string folder)
      : test(test), folder(std::move(folder)) {}

  std::string name() const override { return "making of a module"; }
  std::string restore() override {
    test.writeModule(kNewId);
    return "";
  }
  std::string run(faultio::Kind kind, int32_t n, int error, bool powerCut,
                  const std::string& traceFile, faultwalk::Counts& counts, bool& met) override {
    cut = powerCut;
    int ends[2];
    if (::pipe(ends) != 0) return "no pipe";
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return "no fork";
    if (pid == 0) {
      ::close(ends[0]);
      static faultio::FaultIo io;
      const std::string own = folder;
      io.watchOnly(
          [own](const std::string& path) { return path == own || path.rfind(own + "/", 0) == 0; });
      if (powerCut)
        io.crashAt(kind, n, kPowerCut);
      else
        io.failAt(kind, n, false, error);
      io.traceCalls(n == 0);
      vSetIo(&io);
      const std::string why = test.makeNewModule(false);
      vSetIo(nullptr);
      if (n == 0 && !why.empty()) _exit(3);
      _exit(faultwalk::reportToParent(ends[1], io, n, traceFile) ? 0 : 2);
    }
    ::close(ends[1]);
    faultwalk::ChildReport report;
    const bool full = ::read(ends[0], &report, sizeof report) == ssize_t(sizeof report);
    ::close(ends[0]);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return "the child was lost";
    if (powerCut && WIFEXITED(status) && WEXITSTATUS(status) == kPowerCut) {
      met = true;
      return "";
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !full)
      return "the child ended with status " + std::to_string(status);
    counts = report.counts;
    met = report.met != 0;
    return "";
  }
  std::string check(std::string& found) override {
    std::string why = test.checkAsServer(false, found, !cut);
    if (why.empty()) why = test.makeAgain(false);
    return why;
  }
  std::string basePrefix() const override { return folder + "/"; }
  std::string brokenMeans() const override {
    return "a database neither whole nor absent, or a module not made again";
  }

 private:
  static constexpr int kPowerCut = 9;
  ModuleCreation& test;
  std::string folder;
  bool cut = false; // the last run's power failed
};

class ModuleCreationWalk : public ModuleCreation {
 protected:
  void expectSound(bool powerCut, const std::vector<faultio::Kind>& kinds) {
    CreationWalk subject(*this, folderOf(kNewId));
    const faultwalk::Result r =
        faultwalk::walk(subject, powerCut, kinds, faultwalk::pointsToWalk(4), stdout, dir.path());
    EXPECT_GT(r.points, 0);
    EXPECT_EQ(r.broken, 0) << r.firstProblem;
  }
};

TEST_F(ModuleCreationWalk, EachFailedCallLeavesEachDatabaseWholeOrAbsent) {
  expectSound(false, faultwalk::kFailedKinds);
}

TEST_F(ModuleCreationWalk, APowerCutLeavesEachDatabaseWholeOrAbsent) {
  expectSound(true, faultwalk::kCutKinds);
}

} // namespace
