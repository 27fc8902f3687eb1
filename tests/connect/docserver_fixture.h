// The document server started by the tests: a sample module base made once
// per test binary by the sample base tool, copied for each side, the users
// file written with the users library, and the server program on a free
// loopback port. The same base copy is also opened in the test process, so
// that a suite of requests can run in process and through the server.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "connect/vanswerbridge.h"
#include "connect/vcentralusers.h"
#include "connect/vdatasource.h"
#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "connect/vshellhooks.h"
#include "connect/vsclient.h"
#include "common/netservers.h"
#include "recorddb/dbdict.h"
#include "recorddb/dbopen.h"
#include "recorddb/dbtables.h"
#include "storage/vslogin.h"
#include "storage/vsmodulebase.h"
#include "storage/vsrequestcode.h"
#include "foundation/vfilestream.h"
#include "foundation/vlogger.h"
#include "foundation/vlongset.h"
#include "foundation/vset.h"
#include "foundation/vsystem.h"
#include "users/vsecuserlist.h"

namespace docserver_test {

namespace fs = std::filesystem;

constexpr const char* kLogin = "tester";
constexpr const char* kPassword = "s3cret-pw";
constexpr const char* kReader = "reader";
// A second editor: reading and editing on both modules, nothing more.
constexpr const char* kEditor = "editor";

// Makes a sample base with the fixture's options (and any more given) in a
// temporary folder named after `name` and the process; the folder goes at
// exit. Empty when the sample base tool fails.
inline std::string makeSampleBase(const std::string& name, const std::string& moreOptions) {
  static std::vector<fs::path> made;
  const fs::path dir = fs::temp_directory_path() / (name + "-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  if (made.empty())
    std::atexit([] {
      std::error_code ec;
      for (const fs::path& d : made) fs::remove_all(d, ec);
    });
  made.push_back(dir);
  const std::string cmd = std::string(VLAW_BUILD_DIR "/tools/samplebase ") + dir.string() +
                          "/base --modules 2 --docs 12 --seed 31" + moreOptions + " > " +
                          dir.string() + "/samplebase.log 2>&1";
  if (std::system(cmd.c_str()) != 0) return std::string();
  return (dir / "base").string();
}

// The sample base of the test binary, made on first use (empty on failure).
inline const std::string& sampleBase() {
  static const std::string folder = makeSampleBase("vlaw-docserver", "");
  return folder;
}

// The same with the showcase documents after the twelve generated ones
// (contents block, card only, 1 MB), made on first use.
inline const std::string& showcaseBase() {
  static const std::string folder = makeSampleBase("vlaw-showcase", " --showcase");
  return folder;
}

// The showcase documents' numbers.
constexpr int32_t kContentsDoc = 1012;
constexpr int32_t kCardOnlyDoc = 1013;
constexpr int32_t kLargeDoc = 1014;

// A copy of the sample base in a folder of its own.
inline bool copyBaseFrom(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::remove_all(to, ec);
  if (from.empty()) return false;
  fs::copy(from, to, fs::copy_options::recursive, ec);
  return !ec;
}
inline bool copyBase(const std::string& to) {
  return copyBaseFrom(sampleBase(), to);
}
inline bool copyShowcase(const std::string& to) {
  return copyBaseFrom(showcaseBase(), to);
}

// The users file: the tester with every right on both modules (and the
// super-user flag), the reader with reading on module 1 only, the editor
// with reading and editing on both.
inline bool writeUsers(const std::string& path) {
  vSetPasswordIterations(2000);
  vSecUserList list;
  auto* t = new vSecUser;
  t->setFields(kLogin, "Test user", "", 5, 1, "VP", 1);
  t->setPassword(kPassword);
  t->setModuleRights(1, true, true, true, true, true);
  t->setModuleRights(2, true, true, true, true, true);
  auto* r = new vSecUser;
  r->setFields(kReader, "Reader", "", 5, 0, "VP", 2);
  r->setPassword(kPassword);
  r->setModuleRights(1, true, false, false, false, false);
  auto* e = new vSecUser;
  e->setFields(kEditor, "Editor", "", 5, 0, "VP", 3);
  e->setPassword(kPassword);
  e->setModuleRights(1, true, true, false, false, false);
  e->setModuleRights(2, true, true, false, false, false);
  list.add(t);
  list.add(r);
  list.add(e);
  vFileStream f;
  return f.openWrite(path.c_str()) && list.put(&f) && f.close();
}

// The server program over a base copy.
class DocServerProcess {
 public:
  // box: the box folder (empty: "serverbox" in the base).
  bool start(const std::string& base, const std::string& extraIni = "",
             const std::string& box = "") {
    if (!extraIni.empty()) {
      std::string ini = nettest::readFile(base + "/program.ini");
      nettest::writeFile(base + "/program.ini", ini + "\n[DocServer]\n" + extraIni);
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
      port_ = nettest::freeLoopbackPort();
      if (!proc_.start({VLAW_BUILD_DIR "/apps/docserver", base, "--port", std::to_string(port_),
                        "--log-level", "1", "--box", box.empty() ? base + "/serverbox/" : box},
                       base + "/docserver.out"))
        return false;
      for (int i = 0; i < 400 && proc_.running(); ++i)
        if (nettest::waitForPort(port_, 50)) return true;
      // Another program may take the free port before the server binds it:
      // then, and only then, another port is tried.
      if (!proc_.running() &&
          nettest::readFile(base + "/docserver.out").find("cannot listen") == std::string::npos)
        return false;
      proc_.stop();
    }
    return false;
  }
  int port() const { return port_; }
  nettest::Process& process() { return proc_; }

 private:
  nettest::Process proc_;
  int port_ = 0;
};

// Opens the base in folder as this process's module base: the engine's
// options reset, its log in folder/engine, a new login list, the base's
// configuration read.
inline void openBaseInProcess(const std::string& folder, std::unique_ptr<vLogger>& engineLog,
                              std::unique_ptr<vsLoginList>& logins) {
  d_closedb();
  d_clearoption(0x7FFFFFFF);
  d_setoption(3 | DBO_NOTAF);
  engineLog = std::make_unique<vLogger>(0, (folder + "/engine").c_str());
  logins = std::make_unique<vsLoginList>();
  dbsCreateBase();
  dbsGetBase()->setProgramFolder(folder.c_str());
  ASSERT_EQ(1, dbsReadConfig(nullptr));
}

// The two roads of a request: a copy of a base opened as this process's
// module base, with the server's users, and another copy served by the
// document server on loopback. The data sources' port points at a scratch
// work folder and its message box records its texts and answers No.
// closeRoads, from a test's TearDown once its data sources and modules are
// gone, closes the base in process and puts back what opening it moved.
class TwoRoadsTest : public ::testing::Test {
 protected:
  void closeRoads() {
    vPumpAnswersUntil([] { return false; }, 50);
    vActiveModules().forgetAll();
    dbsDestroyBase();
    logins.reset();
    engineLog.reset();
    d_closedb();
    vLongSet::setStart(longSetStart);
    vSet::setStart(setStart);
  }

  // copy: writes the base into the folder it is given.
  void setUpRoads(bool (*copy)(const std::string&)) {
    scratch = std::make_unique<nettest::TempDir>();
    local = scratch->file("local");
    remote = scratch->file("remote");
    ASSERT_TRUE(copy(local));
    ASSERT_TRUE(copy(remote));
    ASSERT_TRUE(writeUsers(remote + "/users.sam"));
    ASSERT_TRUE(server.start(remote)) << nettest::readFile(remote + "/docserver.out");
    vSetVersionInfo("3, 2, 0, 0", "", "0");
    ASSERT_NO_FATAL_FAILURE(openBaseInProcess(local, engineLog, logins));
    // The local base's users: the same two as the server's.
    ASSERT_TRUE(writeUsers(centralUsersFilePath().c_str()));
    vCreateFolder(scratch->file("work").c_str());
    shell->workFolder.assign((scratch->file("work") + "/").c_str());
    shell->messageBox = [this](const char* text, uint32_t) {
      messages.emplace_back(text);
      return vIdNo;
    };
  }

  std::unique_ptr<nettest::TempDir> scratch;
  std::string local, remote;
  // What the test's data sources ask of the program: each source a test
  // makes is given it.
  std::shared_ptr<vShellPort> shell = std::make_shared<vShellPort>();
  DocServerProcess server;
  std::unique_ptr<vLogger> engineLog;
  std::unique_ptr<vsLoginList> logins;
  std::vector<std::string> messages;

 private:
  // Opening a base moves the process-wide first number of the number sets;
  // closeRoads puts them back for the tests that run after.
  uint32_t longSetStart = vLongSet::getStart();
  uint16_t setStart = vSet::getStart();
};

// The two roads as modules: module 1 of the local copy opened in process
// through a local data source, and module 1 of the server's module list
// through a data source on loopback (answers not kept).
class ModuleRoadsTest : public TwoRoadsTest {
 protected:
  // copy: writes the base into the folder it is given (copyBase, copyShowcase).
  void setUpModuleRoads(bool (*copy)(const std::string&)) {
    setUpRoads(copy);
    if (HasFatalFailure()) return;
    near = std::make_unique<vDataSource>("localbase", (local + "/none.dts").c_str(), shell);
    near->setLocalLogin("local", kLogin, kPassword);
    far = std::make_unique<vDataSource>("127.0.0.1", std::to_string(server.port()).c_str(), shell);
    far->setConnection("remote", kLogin, kPassword, false, "", "", "", "", false);
    // The server's modules come with its module list.
    struct Ended : vAnswerTarget {
      bool ended = false;
      void onNotify(uint32_t, const void* v) override { ended = ended || v == nullptr; }
    } list;
    far->sendRequest(RQ_GETMODULELIST, 0, nullptr, &list, 0);
    ASSERT_TRUE(vPumpAnswersUntil([&] { return list.ended; }, 30000));
    farModule = far->findModule(1);
    ASSERT_NE(farModule, nullptr);
    nearModule = std::make_unique<vInfoModule>(
        (local + "/law/law.mdf").c_str(), (local + "/law/src").c_str(),
        (local + "/law/arx").c_str(), (local + "/law/images").c_str(), near.get());
    ASSERT_EQ(nearModule->getId(), 1u);
  }
  void TearDown() override {
    nearModule.reset();
    near.reset();
    far.reset();
    closeRoads();
  }

  std::unique_ptr<vDataSource> near, far;
  std::unique_ptr<vInfoModule> nearModule;
  vInfoModule* farModule = nullptr;
};

} // namespace docserver_test
