#include "storage/vslogin.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <thread>

#include "common/in_child.h"
#include "foundation/vdirenum.h"
#include "storage/vsdoclock.h"
#include "storage_test_util.h"

using namespace storage_test;

namespace {

void setAge(const std::string& path, long seconds) {
  struct utimbuf t;
  t.actime = t.modtime = time(nullptr) - seconds;
  ASSERT_EQ(utime(path.c_str(), &t), 0) << path;
}

std::vector<std::string> loginFiles(const std::string& folder) {
  std::vector<std::string> names;
  vDirEnum files((folder + "/LOGIN/*.*").c_str(), vDirEnum::kindFiles);
  while (files.next()) names.push_back(files.getName().c_str());
  return names;
}

std::string sessionText(const char* computer, const char* user, const char* owner) {
  return std::string(computer) + "\r\n" + user + "\r\n" + owner + "\r\n";
}

// A second process: runs `take` in a child, waits until it reports that it
// holds what it took, and lets it go on (to `release`, then exit) on finish().
class ChildProcess {
 public:
  template <class Take>
  explicit ChildProcess(Take take, bool cleanExit) {
    int up[2], down[2];
    if (pipe(up) != 0 || pipe(down) != 0) return;
    pid = fork();
    if (pid == 0) {
      close(up[0]);
      close(down[1]);
      const char ok = take() ? 'y' : 'n';
      (void)!write(up[1], &ok, 1);
      char go;
      (void)!read(down[0], &go, 1);
      // Without a clean exit the child ends as a crashed holder would: its
      // files stay behind, and only the system releases its locks.
      if (cleanExit) exit(0);
      _exit(0);
    }
    close(up[1]);
    close(down[0]);
    toChild = down[1];
    char ok = 'n';
    if (read(up[0], &ok, 1) != 1) ok = 'n';
    close(up[0]);
    ready = ok == 'y';
  }
  ~ChildProcess() { finish(); }
  void finish() {
    if (pid <= 0) return;
    (void)!write(toChild, "g", 1);
    close(toChild);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
  }
  bool ready = false;

 private:
  pid_t pid = -1;
  int toChild = -1;
};

class LoginTest : public ::testing::Test {
 protected:
  void TearDown() override { vsLoginList::setStaleSeconds(60); }
  ScratchDir dir;
};

} // namespace

TEST_F(LoginTest, SessionFilesNameComputerUserAndOwner) {
  vsLoginList list;
  EXPECT_EQ(list.getOwner(), "DEMO");
  EXPECT_EQ(list.getComputer(), vsComputerName());
  list.setOwner("Иванов");
  list.setOwner("");
  EXPECT_EQ(list.getOwner(), "DEMO");

  // Sessions made and ended in quick succession (as earlier tests of the
  // process do) must not push the names of later ones ahead of the clock.
  for (int i = 0; i < 20; ++i) {
    const std::string other = dir / ("other" + std::to_string(i % 2));
    ASSERT_NE(list.getSession(other.c_str(), false, false), nullptr);
    list.removeSession(other.c_str());
  }

  const std::string folder = dir / "module";
  vsLoginSession* s = list.getSession(folder.c_str(), false, false);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->getKind(), vsLoginSession::kindUser);
  const std::string name = s->getPath().c_str();
  const std::string prefix = folder + "/LOGIN/";
  ASSERT_EQ(name.rfind(prefix, 0), 0u) << name;
  const std::string hex = name.substr(prefix.size(), name.size() - prefix.size() - 4);
  EXPECT_EQ(name.substr(name.size() - 4), ".usr");
  EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << name;
  EXPECT_NEAR(double(std::stoul(hex, nullptr, 16)), double(time(nullptr)), 5.0);
  EXPECT_EQ(readFile(s->getPath().c_str()),
            sessionText(vsComputerName().c_str(), vsUserName().c_str(), "DEMO"));
  // The same folder, written differently, is the same session.
  for (const std::string& other :
       {folder + "/", dir / "./module", dir / "module/../module/", dir / "x/../module"})
    EXPECT_EQ(list.getSession(other.c_str(), true, false), s) << other;
  EXPECT_EQ(loginFiles(folder).size(), 1u);
  const std::string path = s->getPath().c_str();
  list.removeSession(folder.c_str());
  EXPECT_FALSE(fileExists(path));

  // A session without a file.
  vsLoginSession* none = list.getSession(folder.c_str(), false, true);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->getKind(), vsLoginSession::kindNoFile);
  EXPECT_TRUE(loginFiles(folder).empty());
}

TEST_F(LoginTest, TwoSessionsInOneSecondGetTwoNames) {
  vsLoginList a, b, c;
  const std::string folder = dir / "m";
  vsLoginSession* sa = a.getSession(folder.c_str(), false, false);
  vsLoginSession* sb = b.getSession(folder.c_str(), false, false);
  vsLoginSession* sc = c.getSession(folder.c_str(), false, false);
  ASSERT_TRUE(sa && sb && sc);
  EXPECT_NE(sa->getPath(), sb->getPath());
  EXPECT_NE(sb->getPath(), sc->getPath());
  EXPECT_EQ(loginFiles(folder).size(), 3u);
}

TEST_F(LoginTest, SweepDeletesOnlyFilesThatMissedTheWindow) {
  vsLoginList list;
  const std::string folder = dir / "m";
  vsLoginSession* own = list.getSession(folder.c_str(), false, false);
  ASSERT_NE(own, nullptr);
  struct Case {
    const char* name;
    long age; // seconds before now; negative: newer than the own file
    bool kept;
  };
  const Case
      cases[] =
          {
              {"A0000001.usr", 61, false},  {"A0000002.usr", 3600, false},
              {"A0000003.usr", 59, true},   {"A0000004.usr", 0, true},
              {"A0000005.usr", -120, true}, // newer: a live holder, never deleted
              {"admin.adm", 61, false},
          };
  for (const auto& c : cases) {
    writeFile(folder + "/LOGIN/" + c.name, sessionText("OTHER", "u", "o"));
    setAge(folder + "/LOGIN/" + c.name, c.age);
  }
  setAge(own->getPath().c_str(), 500); // the own heartbeat is renewed first
  ASSERT_EQ(own->sweep(), 1);
  for (const auto& c : cases) EXPECT_EQ(fileExists(folder + "/LOGIN/" + c.name), c.kept) << c.name;
  EXPECT_TRUE(fileExists(own->getPath().c_str()));

  // A session whose file is gone cannot sweep.
  ::unlink(own->getPath().c_str());
  EXPECT_EQ(own->sweep(), 0);
  EXPECT_EQ(own->touch(), 0);
  // getSession with refresh makes a new one.
  vsLoginSession* renewed = list.getSession(folder.c_str(), true, false);
  ASSERT_NE(renewed, nullptr);
  EXPECT_TRUE(fileExists(renewed->getPath().c_str()));
}

TEST_F(LoginTest, AdminFilesBarTheFolder) {
  const std::string folder = dir / "m";
  vCreateFolder((folder + "/LOGIN").c_str());
  const std::string lower = folder + "/LOGIN/admin.adm";
  vsLoginList list;

  struct Case {
    const char* what;
    const char* computer;
    long age;
    bool barred; // getSession refused, the file kept
    const char* name = "admin.adm";
  };
  const Case cases[] = {
      {"another computer, fresh", "ANOTHER-HOST", 0, true},
      {"another computer, stale", "ANOTHER-HOST", 600, true},
      {"this computer, live holder", nullptr, 0, true},
      {"this computer, holder gone", nullptr, 61, false},
      {"another computer's, named in capitals", "ANOTHER-HOST", 0, true, "ADMIN.ADM"},
      {"this computer's, named in capitals, holder gone", nullptr, 61, false, "Admin.Adm"},
  };
  for (const auto& c : cases) {
    const std::string computer = c.computer ? c.computer : vsComputerName().c_str();
    const std::string admin = folder + "/LOGIN/" + c.name;
    writeFile(admin, sessionText(computer.c_str(), "user", "owner"));
    setAge(admin, c.age);
    EXPECT_EQ(list.canWrite(folder.c_str()), c.barred ? 0 : 1) << c.what;
    vsLoginSession* s = list.getSession(folder.c_str(), false, false);
    EXPECT_EQ(s == nullptr, c.barred) << c.what;
    EXPECT_EQ(fileExists(admin), c.barred) << c.what;
    EXPECT_EQ(list.getExclusiveSession(folder.c_str(), false, false) == nullptr, c.barred)
        << c.what;
    list.clear();
    ::unlink(admin.c_str());
  }

  // The holder text of another computer's file.
  const std::string admin = lower;
  writeFile(admin, sessionText("HOST-B", "petrov", "Petrov"));
  vString l1("-"), l2("-"), l3("-");
  list.readAdminFile(folder.c_str(), l1, l2, l3);
  EXPECT_EQ(l1, "HOST-B");
  EXPECT_EQ(l2, "petrov");
  EXPECT_EQ(l3, "Petrov");

  // listSessions: one foreign user session and the admin file.
  writeFile(folder + "/LOGIN/5F000000.usr", sessionText("HOST-C", "sidorov", "DEMO"));
  vArrayOf<vString>* all = list.listSessions(folder.c_str(), true);
  ASSERT_EQ(all->getCount(), 2);
  EXPECT_EQ(*all->item(0), "0\nHOST-C\nsidorov\nDEMO\n");
  EXPECT_EQ(*all->item(1), "1\nHOST-B\npetrov\nPetrov\n");
  delete all;
}

// Whether a folder is barred is asked at every request of the document
// server; the answer may be kept while the login folder is unchanged, but
// an "admin.adm" made, removed or renamed there by another process shows at
// the next question. Each change comes when the folder's last change lies
// seconds back, so that the answer before it was one kept.
TEST_F(LoginTest, AdminFileOfAnotherProcessShowsAtTheNextQuestion) {
  const std::string folder = dir / "m";
  const std::string logins = folder + "/LOGIN";
  vCreateFolder(logins.c_str());
  vsLoginList list;
  using testsupport::inChild;
  const std::string other = sessionText("ANOTHER-HOST", "user", "owner");
  struct Case {
    const char* what;
    std::function<void()> change;
    bool barred;
  };
  const Case cases[] = {
      {"made under another case of its name", [&] { writeFile(logins + "/ADMIN.ADM", other); },
       true},
      {"removed", [&] { ::unlink((logins + "/ADMIN.ADM").c_str()); }, false},
      {"renamed into place",
       [&] {
         writeFile(logins + "/admin.new", other);
         ::rename((logins + "/admin.new").c_str(), (logins + "/admin.adm").c_str());
       },
       true},
      {"renamed away",
       [&] { ::rename((logins + "/admin.adm").c_str(), (logins + "/admin.old").c_str()); }, false},
  };
  bool barred = false;
  for (const Case& c : cases) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    EXPECT_EQ(list.canWrite(folder.c_str()), barred ? 0 : 1) << "before: " << c.what;
    EXPECT_EQ(list.canWrite(folder.c_str()), barred ? 0 : 1) << "before: " << c.what;
    inChild(c.change);
    EXPECT_EQ(list.canWrite(folder.c_str()), c.barred ? 0 : 1) << c.what;
    EXPECT_EQ(list.getSession(folder.c_str(), false, false) == nullptr, c.barred) << c.what;
    barred = c.barred;
  }
}

TEST_F(LoginTest, ExclusiveSessionWaitsForOtherUsers) {
  const std::string folder = dir / "m";
  vsLoginList list;
  vsLoginList other;
  ASSERT_NE(other.getSession(folder.c_str(), false, false), nullptr);
  EXPECT_EQ(list.getExclusiveSession(folder.c_str(), false, true), nullptr) << "refused";
  EXPECT_EQ(list.getExclusiveSession(folder.c_str(), false, false), nullptr);
  // The attempt leaves its exclusive session, which now bars the other list.
  vsLoginSession* mine = list.findSession(folder.c_str());
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(mine->getKind(), vsLoginSession::kindExclusive);

  // Once the other user's file has missed the window, the session is given.
  std::string usr;
  for (const std::string& name : loginFiles(folder))
    if (name.find(".usr") != std::string::npos) usr = folder + "/LOGIN/" + name;
  ASSERT_FALSE(usr.empty());
  setAge(usr, 61);
  vsLoginSession* s = list.getExclusiveSession(folder.c_str(), true, false);
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE(fileExists(usr));
  EXPECT_EQ(readFile(folder + "/LOGIN/admin.adm"),
            sessionText(vsComputerName().c_str(), vsUserName().c_str(), "DEMO"));
  // The exclusive session bars the other list, which loses its session.
  EXPECT_EQ(other.getSession(folder.c_str(), true, false), nullptr);
  EXPECT_EQ(other.getCount(), 0);
  list.clear();
  EXPECT_TRUE(loginFiles(folder).empty());
}

TEST_F(LoginTest, SecondProcessIsRefusedWhileTheFirstHoldsAndServedOnceItIsGone) {
  const std::string folder = dir / "module";
  const std::string busy = dir / "busy";
  const std::string source = dir / "src/7/7021.sdf";
  vCreateFolder((dir / "src/7").c_str());
  writeFile(source, "document source");

  // The first process: an exclusive session on one folder, a user session on
  // another, and the edit lock of a source file. It then ends without
  // cleaning up, as a crashed process would.
  ChildProcess first(
      [&] {
        static vsLoginList list;
        static vsDocLockList locks;
        list.setOwner("Holder");
        return list.getExclusiveSession(folder.c_str(), false, false) != nullptr &&
               list.getSession(busy.c_str(), false, false) != nullptr &&
               locks.lockDocument(source.c_str(), 7) == 1;
      },
      false);
  ASSERT_TRUE(first.ready);

  vsLoginList list;
  vsDocLockList locks;
  EXPECT_EQ(list.getExclusiveSession(folder.c_str(), false, false), nullptr);
  EXPECT_EQ(list.getSession(folder.c_str(), false, false), nullptr);
  EXPECT_EQ(list.getExclusiveSession(busy.c_str(), false, false), nullptr);
  EXPECT_EQ(locks.lockDocument(source.c_str(), 1), 0);
  vString holder;
  locks.readTextFile(source.c_str(), holder);
  EXPECT_EQ(holder, ("Computer : " + std::string(vsComputerName().c_str()) +
                     "\nComputer User : " + vsUserName().c_str() + "\nCentral User : Holder")
                        .c_str());
  first.finish();

  // The edit lock went with the process; the files stay until they miss the
  // heartbeat window (shortened here instead of waiting a minute).
  EXPECT_EQ(locks.lockDocument(source.c_str(), 1), 1);
  EXPECT_EQ(list.getExclusiveSession(folder.c_str(), false, false), nullptr);
  vsLoginList::setStaleSeconds(2);
  setAge(folder + "/LOGIN/admin.adm", 10);
  for (const std::string& name : loginFiles(busy)) setAge(busy + "/LOGIN/" + name, 10);
  EXPECT_NE(list.getExclusiveSession(folder.c_str(), false, false), nullptr);
  EXPECT_NE(list.getExclusiveSession(busy.c_str(), false, false), nullptr);
}
