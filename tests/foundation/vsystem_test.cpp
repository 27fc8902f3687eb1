/*
 * Exercises the foundation layer against real files, folders, processes and signals, so results
 * are read back from the system rather than from mocks. Fixture tests work in a fresh folder made
 * before each one and deleted afterwards. The fault tests install a FaultIo for the whole process
 * with vSetIo, run one operation, and put the default back before judging what is on disk. The
 * temporary folder override and the process's own temporary folder are shared state too, so tests
 * that change them restore them at their end. The last test checks the signal state that a spawned
 * program inherits.
 */
#include "foundation/vsystem.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/faultio.h"
#include "foundation/vcodepage.h"
#include "foundation/vdirenum.h"
#include "foundation/vspawn.h"
#include "foundation/vthread.h"

// Passed to posix_spawn below, so that the child gets this process's environment.
extern char** environ;

namespace {

// A missing or unreadable file gives an empty string, not an error, so a comparison with "" cannot
// tell an absent file from an empty one.
std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Writes with a standard stream, not through vIo, so preparing a file neither triggers a planned
// fault nor counts as a sync. The temporary stream closes at the end of the statement, which
// flushes the content before the function returns.
void writeFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// Uses lstat, so a link counts as existing even when its target is gone; the link tests depend on
// asking about the link itself.
bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// A link to a folder gives false here, because lstat does not follow it.
bool isDir(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A fresh folder below the given parent; removed with rm afterwards.
std::string makeTemp(const std::string& parent) {
  // mkdtemp overwrites the six X characters in place, hence the writable string.
  std::string tmpl = parent + "/vsystemXXXXXX";
  if (!::mkdtemp(tmpl.data())) return {};
  return tmpl;
}

// Gives each test a root of its own. The folder lies below the build directory because the moves
// from /dev/shm are meant to cross file systems, which a root on the same tmpfs would not do.
class vSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    root = makeTemp(VLAW_BUILD_DIR);
    // A fatal failure in SetUp keeps the test body from running; with an empty root, a path such
    // as root + "/a" would lie at the top of the file system.
    ASSERT_FALSE(root.empty());
  }
  void TearDown() override {
    for (const std::string& d : cleanup) std::system(("rm -rf '" + d + "'").c_str());
    std::system(("rm -rf '" + root + "'").c_str());
  }
  std::string root;
  // Folders made outside root. Tests add them as soon as they exist, so that TearDown removes them
  // even when an ASSERT leaves the test early.
  std::vector<std::string> cleanup;
};

// A copy's writes, sync and move go through the I/O layer: each one failing
// fails the copy and leaves neither the target nor the temporary sibling, and
// an old target keeps its content.
TEST_F(vSystem, ACopyFailingInItsWriteSyncOrMoveLeavesNothingBehind) {
  const std::string from = root + "/from.bin", to = root + "/to.bin";
  writeFile(from, std::string(100000, 'x'));
  const std::vector<faultio::Kind> kinds = {faultio::kWrite, faultio::kSync, faultio::kRename};
  for (const bool oldTarget : {false, true}) {
    for (faultio::Kind kind : kinds) {
      SCOPED_TRACE(std::to_string(int(kind)) + (oldTarget ? " over an old target" : ""));
      if (oldTarget) writeFile(to, "old");
      faultio::FaultIo io;
      // Faults count from one: the first call of this kind fails, and the other kinds go through.
      io.failAt(kind, 1);
      vSetIo(&io);
      const bool copied = vCopyFile(from.c_str(), to.c_str());
      // The layer was given the address of a local, so the default must be back before io goes out
      // of scope.
      vSetIo(nullptr);
      EXPECT_FALSE(copied);
      // Shows that the planned fault was reached, so the false result is not due to some earlier,
      // unrelated failure.
      EXPECT_TRUE(io.failed());
      if (oldTarget) {
        EXPECT_EQ(readFile(to), "old");
      } else {
        EXPECT_FALSE(exists(to));
      }
      size_t files = 0;
      for (vDirEnum listing((root + "/*").c_str(), vDirEnum::kindFiles); listing.next();) ++files;
      // Without an old target only from.bin may remain, which makes one file; with it, from.bin
      // and to.bin make two. Anything more is a leftover.
      EXPECT_EQ(files, oldTarget ? 2u : 1u) << "a temporary sibling was left";
      ::unlink(to.c_str());
    }
  }
  // Without a fault the copy stands.
  ASSERT_TRUE(vCopyFile(from.c_str(), to.c_str()));
  EXPECT_EQ(readFile(to), readFile(from));
}

// A copy is done only once its folder is synced: a copy syncs the file and
// then the target's folder, and a failing folder sync fails it (no temporary
// sibling left). A move across file systems syncs the new folder before the
// source goes; when that sync fails the source stays and the copy goes.
TEST_F(vSystem, ACopyOrMoveIsDoneOnlyOnceTheTargetFolderIsSynced) {
  const std::string from = root + "/from.bin", to = root + "/to.bin";
  writeFile(from, std::string(5000, 'y'));
  {
    faultio::FaultIo io;
    vSetIo(&io);
    const bool copied = vCopyFile(from.c_str(), to.c_str());
    vSetIo(nullptr);
    ASSERT_TRUE(copied);
    EXPECT_EQ(io.count(faultio::kSync), 2) << "the file, then its folder";
  }
  ::unlink(to.c_str());
  {
    faultio::FaultIo io;
    // The file is synced first and its folder second, as counted above, so failing the second sync
    // hits the folder.
    io.failAt(faultio::kSync, 2);
    vSetIo(&io);
    const bool copied = vCopyFile(from.c_str(), to.c_str());
    vSetIo(nullptr);
    EXPECT_FALSE(copied);
    EXPECT_EQ(io.failedPath(), root) << "the failed sync is the folder's";
    size_t files = 0;
    for (vDirEnum listing((root + "/*").c_str(), vDirEnum::kindFiles); listing.next();) ++files;
    // Leaves open whether to.bin is already in place when the folder sync fails: from.bin passes
    // with or without it.
    EXPECT_LE(files, 2u) << "a temporary sibling was left";
  }
  if (!isDir("/dev/shm")) {
    // Skipping leaves the test here, but the copy checks above have already run.
    GTEST_SKIP() << "no /dev/shm for a move across file systems";
  }
  const std::string shm = makeTemp("/dev/shm");
  ASSERT_FALSE(shm.empty());
  cleanup.push_back(shm);
  const std::string src = shm + "/moved.bin", dst = root + "/moved.bin";
  writeFile(src, "moved");
  faultio::FaultIo io;
  // Limits the fault count to the target folder, so the first sync counted is that of root and not
  // that of the copied file.
  io.watchOnly([&](const std::string& path) { return path == root; });
  io.failAt(faultio::kSync, 1);
  vSetIo(&io);
  const bool moved = vMoveFile(src.c_str(), dst.c_str());
  vSetIo(nullptr);
  EXPECT_FALSE(moved);
  EXPECT_TRUE(io.failed());
  EXPECT_EQ(readFile(src), "moved");
  EXPECT_FALSE(exists(dst));
  // The same move repeated without a fault succeeds. As vMoveFile refuses an existing target, this
  // also needs the failed try to have left none.
  ASSERT_TRUE(vMoveFile(src.c_str(), dst.c_str()));
  EXPECT_EQ(readFile(dst), "moved");
  EXPECT_FALSE(exists(src));
}

// A power failure puts each file back to what its last sync left, and only
// the file now under a name: one deleted (by vRemoveFile, through the I/O
// layer) or replaced by a rename keeps its unsynced writes to itself, never
// writing them into the file that took its name.
TEST_F(vSystem, APowerCutPutsBackOnlyTheFileNowUnderEachName) {
  const std::string path = root + "/journal", sibling = root + "/journal.new";
  // Writes a whole file through the installed I/O layer, so that FaultIo knows which content was
  // synced. True means that the open, the full write, the sync if asked for and the close all
  // succeeded.
  auto writeThrough = [](const std::string& file, const std::string& text, bool sync) {
    const int fd = vIo().open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    const bool ok = fd >= 0 && vIo().write(fd, text.data(), text.size()) == ssize_t(text.size()) &&
                    (!sync || vIo().sync(fd, false) == 0);
    // The close stands before ok in the condition, so the descriptor is released even after a
    // failed write.
    return vIo().close(fd) == 0 && ok;
  };
  struct Case {
    const char* name;
    bool renamed; // the new file renamed over the old, else the old deleted first
  };
  for (const Case& c : {Case{"deleted, then made anew", false}, Case{"renamed over", true}}) {
    SCOPED_TRACE(c.name);
    ::unlink(path.c_str());
    // A new FaultIo for each case starts with no record of the files from the case before.
    faultio::FaultIo io;
    vSetIo(&io);
    // This unsynced write is the trap: if it were tracked by name alone, the power cut would undo
    // it in the new file that holds the same name.
    EXPECT_TRUE(writeThrough(path, "the old file, never synced", false));
    if (c.renamed) {
      EXPECT_TRUE(writeThrough(sibling, "new", true));
      EXPECT_EQ(vIo().rename(sibling.c_str(), path.c_str()), 0);
    } else {
      EXPECT_TRUE(vRemoveFile(path.c_str()));
      EXPECT_TRUE(writeThrough(path, "new", true));
    }
    // Must come while io is still installed and after the synced write of "new", which is
    // therefore what has to survive.
    io.losePower();
    vSetIo(nullptr);
    EXPECT_EQ(readFile(path), "new");
  }
}

// A rename cannot cross file systems, so the move has to copy and then delete. The test checks
// that content, permissions and modification time come along, and that failures leave the source
// in place.
TEST_F(vSystem, MoveFromTmpfsToTheWorkTreeCopiesAndDeletes) {
  if (!isDir("/dev/shm")) {
    GTEST_SKIP() << "no /dev/shm";
  }
  std::string shm = makeTemp("/dev/shm");
  ASSERT_FALSE(shm.empty());
  cleanup.push_back(shm);
  std::string src = shm + "/doc.bin", dst = root + "/doc.bin";
  std::string content(300000, '\0');
  // As 7 and 256 share no factor, the pattern runs through all 256 byte values before it repeats:
  // index 37 gives 259, stored as 3. Zero bytes and line ends are thus covered.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  writeFile(src, content);
  ASSERT_EQ(::chmod(src.c_str(), 0640), 0);
  // A fixed time in the past, so a copy that merely got the current time would be noticed. It is
  // set after the write, which would renew it.
  struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, src.c_str(), old, 0), 0);

  ASSERT_TRUE(vMoveFile(src.c_str(), dst.c_str()));
  EXPECT_FALSE(exists(src));
  EXPECT_EQ(readFile(dst), content);
  struct stat st;
  ASSERT_EQ(::stat(dst.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);

  // Failed moves across file systems leave the source and no stray file.
  struct Case {
    const char* name;
    std::string target;
  } const cases[] = {
      {"target exists", dst},
      {"target folder missing", root + "/missing/doc.bin"},
  };
  for (const Case& c : cases) {
    // Written anew for each case, since the successful move above took the source away.
    writeFile(src, "second");
    // For the missing folder this is empty both before and after, as readFile gives "" for an
    // absent file.
    std::string before = readFile(c.target);
    EXPECT_FALSE(vMoveFile(src.c_str(), c.target.c_str())) << c.name;
    EXPECT_EQ(readFile(src), "second") << c.name;
    EXPECT_EQ(readFile(c.target), before) << c.name;
  }
  std::string listing;
  // Looks into the missing folder as well: a failed move must not have created it with a copy
  // inside.
  for (const char* p : {"/", "/missing"}) {
    vDirEnum e((root + p + "/*").c_str(), vDirEnum::kindFiles);
    while (e.next()) listing += std::string(e.getName().c_str()) + " ";
  }
  EXPECT_EQ(listing, "doc.bin ") << "no temporary copy left behind";

  // A folder does not move across file systems.
  std::string sub = shm + "/sub";
  ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
  EXPECT_FALSE(vMoveFile(sub.c_str(), (root + "/sub").c_str()));
  EXPECT_TRUE(isDir(sub));
}

// Unlike vCopyFile, vMoveFile refuses an existing target, and both files keep their content.
// Folders can be moved here because a rename takes the whole tree.
TEST_F(vSystem, MoveWithinAFileSystemRenamesButNeverReplaces) {
  std::string a = root + "/a", b = root + "/b", d = root + "/dir";
  writeFile(a, "A");
  writeFile(b, "B");
  EXPECT_FALSE(vMoveFile(a.c_str(), b.c_str()));
  EXPECT_EQ(readFile(a), "A");
  EXPECT_EQ(readFile(b), "B");
  ASSERT_EQ(::mkdir(d.c_str(), 0755), 0);
  EXPECT_TRUE(vMoveFile(a.c_str(), (d + "/a2").c_str()));
  EXPECT_EQ(readFile(d + "/a2"), "A");
  // The target is given with a trailing slash, which must not keep the folder from being renamed.
  EXPECT_TRUE(vMoveFile(d.c_str(), (root + "/dir2/").c_str())) << "folders rename";
  EXPECT_EQ(readFile(root + "/dir2/a2"), "A");
  EXPECT_FALSE(vMoveFile((root + "/none").c_str(), (root + "/x").c_str()));
}

TEST_F(vSystem, CopyReplacesTheTarget) {
  std::string a = root + "/a", b = root + "/b";
  writeFile(a, "new content");
  writeFile(b, "old");
  EXPECT_TRUE(vCopyFile(a.c_str(), b.c_str()));
  EXPECT_EQ(readFile(b), "new content");
  EXPECT_EQ(readFile(a), "new content");
  // A missing source must be noticed before the target is touched; the old content is checked
  // next.
  EXPECT_FALSE(vCopyFile((root + "/none").c_str(), b.c_str()));
  EXPECT_EQ(readFile(b), "new content");
  EXPECT_FALSE(vCopyFile(a.c_str(), (root + "/no/such/dir/b").c_str()));
}

// Missing parents are made on the way down, a trailing slash is accepted and an existing folder
// counts as success. A plain file at the end or in the middle of the path makes the call fail, as
// does null.
TEST_F(vSystem, CreateFolderMakesEveryMissingLevel) {
  std::string deep = root + "/one/two/three";
  EXPECT_TRUE(vCreateFolder((deep + "/").c_str()));
  EXPECT_TRUE(isDir(root + "/one") && isDir(root + "/one/two") && isDir(deep));
  EXPECT_TRUE(vCreateFolder(deep.c_str())) << "existing folder";
  writeFile(root + "/plain", "x");
  EXPECT_FALSE(vCreateFolder((root + "/plain").c_str())) << "a file of that name is no folder";
  EXPECT_FALSE(vCreateFolder((root + "/plain/sub").c_str()));
  EXPECT_FALSE(vCreateFolder(nullptr));
}

TEST_F(vSystem, RemoveFolderTreeNeverFollowsLinks) {
  std::string outside = root + "/outside", tree = root + "/tree";
  ASSERT_TRUE(vCreateFolder((outside + "/keep").c_str()));
  writeFile(outside + "/keep/precious", "p");
  ASSERT_TRUE(vCreateFolder((tree + "/a/b").c_str()));
  writeFile(tree + "/f1", "1");
  // A hidden file and a name without an extension have to be found too; one entry left over would
  // keep its folder from being removed.
  writeFile(tree + "/.hidden", "h");
  writeFile(tree + "/a/README", "r");
  writeFile(tree + "/a/b/x.txt", "x");
  // One link to a folder and one to a file: both must go as links, leaving what they point to.
  ASSERT_EQ(::symlink(outside.c_str(), (tree + "/a/link").c_str()), 0);
  ASSERT_EQ(::symlink((outside + "/keep/precious").c_str(), (tree + "/filelink").c_str()), 0);

  EXPECT_TRUE(vRemoveFolderTree(tree.c_str()));
  EXPECT_FALSE(exists(tree));
  EXPECT_EQ(readFile(outside + "/keep/precious"), "p");
  EXPECT_FALSE(vRemoveFolderTree(tree.c_str())) << "gone already";

  // A link given as the tree itself is removed, its target kept.
  ASSERT_EQ(::symlink(outside.c_str(), (root + "/direct").c_str()), 0);
  // With a trailing slash the system would resolve the link to its target folder, so this form
  // checks that the link itself is what goes.
  EXPECT_TRUE(vRemoveFolderTree((root + "/direct/").c_str()));
  EXPECT_FALSE(exists(root + "/direct"));
  EXPECT_TRUE(exists(outside + "/keep/precious"));
}

// The mask is matched without regard to case, so *.tmp takes b.TMP as well, but it leaves a folder
// whose name fits.
TEST_F(vSystem, RemoveFilesTakesOnlyWhatTheMaskMatches) {
  for (const char* n : {"a.tmp", "b.TMP", "c.txt"}) writeFile(root + "/" + n, "x");
  ASSERT_EQ(::mkdir((root + "/d.tmp").c_str(), 0755), 0);
  EXPECT_TRUE(vRemoveFiles((root + "/*.tmp").c_str()));
  EXPECT_FALSE(exists(root + "/a.tmp"));
  EXPECT_FALSE(exists(root + "/b.TMP"));
  EXPECT_TRUE(exists(root + "/c.txt"));
  EXPECT_TRUE(isDir(root + "/d.tmp")) << "folders are not files";
}

TEST_F(vSystem, TempFolderOverrideAndFallback) {
  // The override is shared by the whole process, so the old value is kept here and put back at the
  // end.
  vString saved = vTempFolderOverride();
  // An override naming a folder that does not exist is passed over in favour of another folder;
  // the result ends in a slash either way.
  vTempFolderOverride() = (root + "/does-not-exist").c_str();
  vString fallback = vGetTempFolder();
  EXPECT_NE(std::string(fallback.c_str()), root + "/does-not-exist/");
  EXPECT_EQ(fallback.c_str()[fallback.getLength() - 1], '/');
  vTempFolderOverride() = root.c_str();
  EXPECT_EQ(std::string(vGetTempFolder().c_str()), root + "/");
  vTempFolderOverride() = saved;
}

// The sweep removes only this user's folders of this program whose process has
// ended, exactly as named, and never passes through a link.
TEST_F(vSystem, ProcessTempFolderSweepIsSafe) {
  vProcessTempFolder* global = vProcessTempFolder::registered();
  ASSERT_NE(global, nullptr) << "the process's folder exists from start";
  // Held as a separate string, because the object's path changes with each create() below.
  std::string own = global->getPath().c_str();
  struct stat st;
  ASSERT_EQ(::lstat(own.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(std::string(vGetProcessTempFolder().c_str()), own + "/");

  // An id no process has any more: a child that has ended.
  pid_t dead = 0;
  {
    char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
    ASSERT_EQ(posix_spawn(&dead, "/bin/true", nullptr, nullptr, argv, environ), 0);
    // The child must be waited for: until then it stays a zombie, whose id still belongs to a
    // process.
    int status;
    ::waitpid(dead, &status, 0);
  }
  const std::string prefix = vProcessTempFolder::namePrefix().c_str();
  const std::string deadName = vProcessTempFolder::folderName(static_cast<uint32_t>(dead)).c_str();
  // The parent serves as a process that is alive but is not this one.
  const std::string liveName =
      vProcessTempFolder::folderName(static_cast<uint32_t>(::getppid())).c_str();
  std::string outside = root + "/outside";
  ASSERT_TRUE(vCreateFolder((outside + "/inner").c_str()));
  writeFile(outside + "/inner/precious", "p");

  std::string temp = root + "/temp";
  // The stale folder has a subfolder with a file in it, so the sweep must delete a whole tree and
  // not just an empty folder.
  ASSERT_TRUE(vCreateFolder((temp + "/" + deadName + "/sub").c_str()));
  writeFile(temp + "/" + deadName + "/sub/f", "stale");
  struct Kept {
    std::string name;
    const char* why;
  } const kept[] = {
      {deadName + ".ext", "same name with an extension"},
      {prefix + "zz", "no hexadecimal number"},
      {"other-" + deadName, "another program's folder"},
      {liveName, "the process is alive"},
      {"unrelated", "anything else"},
  };
  for (const Kept& k : kept) ASSERT_TRUE(vCreateFolder((temp + "/" + k.name).c_str())) << k.name;
  // A link named like a stale folder (its target must survive) in a second
  // temporary folder, swept when the folder moves there.
  std::string temp2 = root + "/temp2";
  ASSERT_TRUE(vCreateFolder(temp2.c_str()));
  ASSERT_EQ(::symlink(outside.c_str(), (temp2 + "/" + deadName).c_str()), 0);

  vString saved = vTempFolderOverride();
  vTempFolderOverride() = temp.c_str();
  // create() takes up the current override: it makes the folder below temp, removes the one at the
  // old place and sweeps stale folders beside the new one.
  ASSERT_TRUE(global->create());
  std::string moved = temp + "/" + vProcessTempFolder::folderName(vGetProcessId()).c_str();
  EXPECT_EQ(std::string(global->getPath().c_str()), moved);
  EXPECT_TRUE(isDir(moved));
  EXPECT_FALSE(exists(own)) << "the old process folder is removed when the folder moves";
  EXPECT_FALSE(exists(temp + "/" + deadName)) << "stale folder of an ended process";
  for (const Kept& k : kept) EXPECT_TRUE(isDir(temp + "/" + k.name)) << k.why;

  vTempFolderOverride() = temp2.c_str();
  ASSERT_TRUE(global->create());
  EXPECT_FALSE(exists(moved));
  struct stat lst;
  EXPECT_EQ(::lstat((temp2 + "/" + deadName).c_str(), &lst), 0) << "a link is never swept";
  EXPECT_EQ(readFile(outside + "/inner/precious"), "p");

  vTempFolderOverride() = saved;
  // Moves the process's folder back to its first place before TearDown deletes root; otherwise
  // later tests would be left with a path that is gone.
  ASSERT_TRUE(global->create());
  EXPECT_EQ(std::string(global->getPath().c_str()), own);
}

// A name is the folder, a slash, eight hexadecimal digits of the thread id, eight more characters
// and the extension, "tmp" when null is given. Thread id 4660 would give a name starting with
// 00001234.
TEST_F(vSystem, MakeTempNameGivesNamesThatDoNotExist) {
  vString a = vMakeTempName(root.c_str(), nullptr);
  std::string s = a.c_str();
  ASSERT_EQ(s.size(), root.size() + 1 + 16 + 4) << s;
  EXPECT_EQ(s.substr(0, root.size() + 1), root + "/");
  EXPECT_EQ(s.substr(s.size() - 4), ".tmp");
  char tid[9];
  std::snprintf(tid, sizeof tid, "%08X", vGetThreadId());
  EXPECT_EQ(s.substr(root.size() + 1, 8), tid);
  // Once the caller creates it, the next name differs even within one tick.
  for (int i = 0; i < 20; ++i) {
    vString n = vMakeTempName(root.c_str(), "lck");
    EXPECT_FALSE(exists(n.c_str())) << n.c_str();
    // The function only proposes a name. Creating the file is up to the caller, and it is what
    // forces the next round to give a different one.
    writeFile(n.c_str(), "");
  }
  // A null folder stands for the process's own temporary folder.
  vString inProcessFolder = vMakeTempName(nullptr, "dat");
  EXPECT_EQ(std::string(inProcessFolder.getDirectory().c_str()),
            std::string(vGetProcessTempFolder().c_str()));
}

// Each parse replaces the arguments of the one before. Quotes group words and are dropped,
// backslashes stay as they are, and runs of blanks separate just once.
TEST(vSystemText, CommandLineTable) {
  struct Case {
    const char* line;
    std::vector<std::string> args;
  } const cases[] = {
      {R"(prog "C:\Program Files\x.doc" -update)",
       {"prog", R"(C:\Program Files\x.doc)", "-update"}},
      {"  a   b  ", {"a", "b"}},
      {R"("quoted" "" tail)", {"quoted", "", "tail"}}, // "" is an empty argument
      {"", {}},
  };
  for (const Case& c : cases) {
    vParseCommandLine(c.line);
    std::vector<std::string> got;
    for (int32_t i = 0; i < vGetArgCount(); ++i) got.emplace_back(vGetArg(i));
    EXPECT_EQ(got, c.args) << c.line;
    // The index just past the end gives null, as in argv: with three arguments, vGetArg(3) is
    // null.
    EXPECT_EQ(vGetArg(vGetArgCount()), nullptr);
  }
}

// The version is made of the first two numbers joined by a dot, so "3, 2, 0, 0" gives 3.2 and a
// lone "5" stays 5. The build number is read from the private build text and is 0 when that is
// null, empty or not a number.
TEST(vSystemText, VersionInfo) {
  struct Case {
    const char* product;
    const char* special;
    const char* privateBuild;
    const char* version;
    uint32_t build;
  } const cases[] = {
      {"3, 2, 0, 0", "beta", "1234", "3.2", 1234},
      {"7,1", "", "", "7.1", 0},
      {"5", nullptr, "x", "5", 0},
      {nullptr, nullptr, nullptr, "", 0},
  };
  for (const Case& c : cases) {
    vSetVersionInfo(c.product, c.special, c.privateBuild);
    // The outputs start with wrong values, so a call that left one unset for null input would
    // show.
    vString v("junk"), s("junk");
    uint32_t b = 99;
    vGetVersionInfo(v, s, b);
    EXPECT_EQ(std::string(v.c_str()), c.version) << (c.product ? c.product : "null");
    EXPECT_EQ(std::string(s.c_str()), c.special ? c.special : "");
    EXPECT_EQ(b, c.build);
  }
}

TEST(vSystemText, WideTextRoundTrip) {
  std::string text = vToCp1251("Закон № 5, ёлка");
  wchar_t* w = vToWide(text.c_str());
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(std::wcscmp(w, L"Закон № 5, ёлка"), 0);
  char* back = vToNarrow(w);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(std::string(back), text);
  // Both conversions return buffers that the caller owns and releases with vFree.
  vFree(w);
  vFree(back);
  char* missing = vToNarrow(L"a\u4E2Db"); // not in 1251
  EXPECT_STREQ(missing, "a?b");
  vFree(missing);
  EXPECT_EQ(vToWide(nullptr), nullptr);
  EXPECT_EQ(vToNarrow(nullptr), nullptr);
}

TEST_F(vSystem, ResourcesAreWrittenIntoFiles) {
  // The blank after \x1A ends the escape; without it the d of "dictionary" would be read as
  // another hexadecimal digit.
  static const char bytes[] = "V3.00\x1A dictionary";
  // One less than sizeof leaves out the literal's closing zero byte, which must not reach the
  // extracted file.
  vRegisterResource(421, "DBD", bytes, sizeof bytes - 1);
  // The folder mod does not exist yet, so extracting has to create it.
  std::string target = root + "/mod/law.dbd";
  EXPECT_TRUE(vExtractResource(421, "dbd", target.c_str()))
      << "type names are matched without case";
  EXPECT_EQ(readFile(target), std::string(bytes, sizeof bytes - 1));
  EXPECT_FALSE(vExtractResource(422, "DBD", (root + "/x").c_str()));
  EXPECT_FALSE(exists(root + "/x"));
  EXPECT_FALSE(vExtractResource(421, nullptr, target.c_str()));
}

TEST_F(vSystem, DiskFreeSpaceAndFolders) {
  EXPECT_GT(vGetDiskFreeSpace(root.c_str()), 0u);
  EXPECT_EQ(vGetDiskFreeSpace((root + "/not/yet").c_str()), vGetDiskFreeSpace(root.c_str()))
      << "the nearest existing parent is asked";
  EXPECT_EQ(vGetDiskFreeSpace(nullptr), 0u);
  vString cur = vGetCurrentFolder();
  EXPECT_EQ(cur.c_str()[cur.getLength() - 1], '/');
  vString prog = vGetProgramPath();
  // Tied to the name of the test binary: renaming that target means changing this text.
  EXPECT_EQ(std::string(prog.getFileName().c_str()), "foundation_tests");
  vString home;
  // The special folder is checked only where HOME holds an absolute path, as a build environment
  // may lack one.
  if (std::getenv("HOME") && std::getenv("HOME")[0] == '/') {
    EXPECT_TRUE(vGetSpecialFolder(home, 0x05));
    EXPECT_FALSE(vGetSpecialFolder(home, 0x7777));
  }
}

TEST(vSystemText, TickCountAndSleep) {
  uint32_t t0 = vGetTickCount();
  vSleep(50);
  // Unsigned subtraction stays right when the counter wraps: from 0xFFFFFFF0 to 0x22 it gives
  // 0x32, which is 50.
  uint32_t dt = vGetTickCount() - t0;
  EXPECT_GE(dt, 50u);
  // The upper bound is wide so that a busy machine does not fail the test.
  EXPECT_LT(dt, 5000u);
  EXPECT_EQ(vGetProcessId(), static_cast<uint32_t>(::getpid()));
  EXPECT_EQ(vGetThreadId(), vGetCurrentThreadId());
}

} // namespace

// A program started while the caller blocks the stop signals and ignores
// SIGPIPE (as the document server does) starts as from a shell: the kernel's
// own account of its signals shows nothing blocked and SIGPIPE not ignored.
TEST(vSpawn, TheProgramStartsWithNoSignalBlockedNorSIGPIPEIgnored) {
  char dir[] = "/tmp/vspawnXXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string out = std::string(dir) + "/status";
  sigset_t stop, old;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  // A blocked mask and an ignored signal both survive exec, so a plain fork and exec would hand
  // them on to the program.
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &stop, &old), 0);
  struct sigaction ignore {
  }, was{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &was), 0);
  // Here /proc/self is the grep process, which inherits its signal state from the shell and so
  // shows what the shell was started with.
  const pid_t pid = vSpawnQuiet(
      "/bin/sh", {"-c", "grep -E '^Sig(Blk|Ign):' /proc/self/status > " + out}, nullptr, false);
  // Both settings are restored right after the spawn and before the first ASSERT, which could
  // otherwise leave the test with them still changed.
  sigaction(SIGPIPE, &was, nullptr);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ASSERT_GT(pid, 0);
  int st = 0;
  ASSERT_EQ(::waitpid(pid, &st, 0), pid);
  std::ifstream in(out);
  std::string line;
  // All bits set to begin with, so a missing line in the output fails the checks instead of
  // passing as zero.
  unsigned long long blocked = ~0ull, ignored = ~0ull;
  while (std::getline(in, line)) {
    // The label is seven characters long; stoull skips the blank space after it and reads the mask
    // as hexadecimal.
    if (line.rfind("SigBlk:", 0) == 0) blocked = std::stoull(line.substr(7), nullptr, 16);
    if (line.rfind("SigIgn:", 0) == 0) ignored = std::stoull(line.substr(7), nullptr, 16);
  }
  EXPECT_EQ(blocked, 0u);
  // Signal n has bit n - 1 in the mask: SIGPIPE is 13 on Linux, so bit 12, or 0x1000. Only this
  // bit is tested, as the test runner may itself have been started with other signals ignored.
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << std::hex << ignored;
  // The file goes first, because rmdir removes only an empty folder.
  std::remove(out.c_str());
  ::rmdir(dir);
}
