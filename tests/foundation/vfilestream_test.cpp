#include "foundation/vfilestream.h"
#include "foundation/vsyncwaits.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/faultio.h"

namespace fs = std::filesystem;

namespace {

class FileStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/vfilestream_testXXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir = templ;
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string path(const char* leaf) const { return (dir / leaf).string(); }
  static std::string slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  static void spit(const std::string& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  }

  fs::path dir;
};

} // namespace

TEST_F(FileStreamTest, OpenFailuresCarryTheFullName) {
  vFileStream f;
  EXPECT_FALSE(f.openRead(path("missing.dat").c_str()));
  EXPECT_EQ(f.getCode(), uint32_t(erFileOpen));
  EXPECT_STREQ(f.getText(), path("missing.dat").c_str());
  EXPECT_FALSE(f.isOpen());
  // Reads and writes of a stream that is not open fail at once.
  char b[4];
  EXPECT_EQ(f.readBlock(b, 4), 0u);
  // The next open starts clean.
  spit(path("there.dat"), "x");
  EXPECT_TRUE(f.openRead(path("there.dat").c_str()));
  EXPECT_FALSE(f.isError());
  EXPECT_EQ(f.readByte(), 'x');

  // A relative name is stored as a full path.
  char* cwd = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  vFileStream g;
  EXPECT_TRUE(g.openRead("./sub/../there.dat"));
  EXPECT_STREQ(g.getName().c_str(), path("there.dat").c_str());
  EXPECT_EQ(chdir(cwd), 0);
  free(cwd);
}

// Something put where a file belongs: a folder would fail its first read
// (or throw in a C++ stream), a FIFO would block the open until a writer
// comes. Each is refused at the open, at once, with the name and the reason.
TEST_F(FileStreamTest, OnlyRegularFilesOpenForReading) {
  ASSERT_EQ(::mkdir(path("folder").c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  spit(path("file"), "x");
  ASSERT_EQ(::symlink(path("fifo").c_str(), path("link").c_str()), 0);
  struct Case {
    std::string name;
    uint32_t mode;
    bool opens;
    int32_t reason;
  };
  const Case cases[] = {
      {path("folder"), vFileStream::modeRead, false, EISDIR},
      {path("fifo"), vFileStream::modeRead, false, ENODEV},
      {path("link"), vFileStream::modeRead, false, ENODEV},
      {path("fifo"), vFileStream::modeUpdate, false, ENODEV},
      {"/dev/zero", vFileStream::modeRead, false, ENODEV},
      {path("file"), vFileStream::modeRead, true, 0},
      {"/dev/null", vFileStream::modeWrite, true, 0},
  };
  for (const Case& c : cases) {
    vFileStream f;
    EXPECT_EQ(f.open(c.name.c_str(), c.mode), c.opens) << c.name;
    if (c.opens) continue;
    EXPECT_EQ(f.getCode(), uint32_t(erFileOpen)) << c.name;
    EXPECT_EQ(f.getValue(), c.reason) << c.name;
    EXPECT_STREQ(f.getText(), c.name.c_str()) << c.name;
    EXPECT_FALSE(f.isOpen()) << c.name;
  }
}

TEST_F(FileStreamTest, EmptyFileReadsAsEndOfFileWithTheName) {
  spit(path("empty.dat"), "");
  vFileStream f;
  ASSERT_TRUE(f.openRead(path("empty.dat").c_str()));
  char b[8];
  EXPECT_EQ(f.readBlock(b, 8), 0u);
  EXPECT_EQ(f.getCode(), uint32_t(erEndOfFile));
  EXPECT_STREQ(f.getText(), path("empty.dat").c_str());
  EXPECT_EQ(f.getSize(), 0);
}

TEST_F(FileStreamTest, ReadOnlyFileOpensForWriting) {
  const std::string p = path("ro.dat");
  spit(p, "old");
  ASSERT_EQ(chmod(p.c_str(), 0444), 0);
  vFileStream f;
  ASSERT_TRUE(f.openWrite(p.c_str()));
  EXPECT_TRUE(f.write("new!", 4));
  EXPECT_TRUE(f.close());
  EXPECT_EQ(slurp(p), "new!");
  struct stat st;
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IWUSR);
}

TEST_F(FileStreamTest, AppendCreatesOrWritesAfterTheLastByte) {
  vFileStream f;
  ASSERT_TRUE(f.openAppend(path("log.txt").c_str()));
  EXPECT_TRUE(f.writeLine("one"));
  EXPECT_TRUE(f.close());
  ASSERT_TRUE(f.openAppend(path("log.txt").c_str()));
  EXPECT_EQ(f.getPosition(), 5);
  EXPECT_TRUE(f.writeLine("two"));
  EXPECT_TRUE(f.close());
  EXPECT_EQ(slurp(path("log.txt")), "one\r\ntwo\r\n");
  // openUpdate keeps the content, openWrite empties it.
  ASSERT_TRUE(f.openUpdate(path("log.txt").c_str()));
  EXPECT_TRUE(f.write("ONE", 3));
  f.close();
  EXPECT_EQ(slurp(path("log.txt")), "ONE\r\ntwo\r\n");
  ASSERT_TRUE(f.openUpdate(path("log.txt").c_str()));
  EXPECT_TRUE(f.reopenTruncated());
  f.close();
  EXPECT_EQ(slurp(path("log.txt")), "");
}

// Small buffers make every read and write cross buffer boundaries; the file
// is checked with the standard library, not through the stream.
TEST_F(FileStreamTest, BufferedReadWriteSeekAcrossBufferBoundaries) {
  const std::string p = path("data.bin");
  std::string data;
  for (int i = 0; i < 1000; ++i) data += char('a' + i % 26);
  for (uint32_t cap : {0u, 1u, 7u, 64u, 0x10000u}) {
    SCOPED_TRACE(cap);
    vFileStream f(-1, cap);
    ASSERT_TRUE(f.openWrite(p.c_str()));
    ASSERT_TRUE(f.write(data.data(), 300));
    ASSERT_TRUE(f.write(data.data() + 300, 700));
    EXPECT_EQ(f.getPosition(), 1000);
    EXPECT_EQ(f.getSize(), 1000);
    EXPECT_TRUE(f.flush());
    EXPECT_EQ(slurp(p), data);

    // Read, then overwrite in the middle after seeks inside and outside the buffer.
    EXPECT_EQ(f.seek(10, 0), 10);
    char b[5];
    ASSERT_TRUE(f.readExact(b, 5));
    EXPECT_EQ(std::string(b, 5), data.substr(10, 5));
    EXPECT_EQ(f.seek(-3, 1), 12);
    ASSERT_TRUE(f.write("XYZ", 3));
    EXPECT_EQ(f.readByte(), uint8_t(data[15]));
    // Reading then writing without a seek writes where the stream stands.
    ASSERT_TRUE(f.write("!", 1));
    EXPECT_EQ(f.seek(990, 0), 990);
    ASSERT_TRUE(f.write("END", 3));
    EXPECT_TRUE(f.close());
    std::string expect = data;
    expect.replace(12, 3, "XYZ");
    expect[16] = '!';
    expect.replace(990, 3, "END");
    EXPECT_EQ(slurp(p), expect);

    // Read back to the end, then rewind and read again.
    ASSERT_TRUE(f.openRead(p.c_str()));
    vMemStream all;
    EXPECT_TRUE(all.copyFrom(&f));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(all.getBuffer()), all.getContentSize()), expect);
    EXPECT_EQ(f.seek(0, 0), 0);
    EXPECT_FALSE(f.isError());
    EXPECT_EQ(f.readByte(), uint8_t('a'));
    f.unget('a');
    EXPECT_EQ(f.getPosition(), 0);
    EXPECT_EQ(f.readByte(), uint8_t('a'));
  }
}

TEST_F(FileStreamTest, RenameReplacesAnExistingFileAndKeepsTheContent) {
  spit(path("target.dat"), "previous content");
  vFileStream f;
  ASSERT_TRUE(f.openWrite(path("source.dat").c_str()));
  ASSERT_TRUE(f.writeText("moved"));
  ASSERT_TRUE(f.rename(path("target.dat").c_str()));
  EXPECT_STREQ(f.getName().c_str(), path("target.dat").c_str());
  EXPECT_FALSE(fs::exists(path("source.dat")));
  // Reopened without truncation, at position 0.
  vString s;
  EXPECT_TRUE(f.readString(s));
  EXPECT_STREQ(s.c_str(), "moved");
  f.close();
  EXPECT_EQ(slurp(path("target.dat")), std::string("\x05\0\0\0moved", 9));

  // A move that fails leaves the file under its old name, open.
  ASSERT_TRUE(f.openUpdate(path("target.dat").c_str()));
  EXPECT_FALSE(f.rename(path("no/such/folder/x.dat").c_str()));
  EXPECT_TRUE(f.isOpen());
  EXPECT_STREQ(f.getName().c_str(), path("target.dat").c_str());
}

// A rename refused across devices is done once by a synced copy beside the
// target and the source's removal; when the copy's own rename is refused
// too the move fails at once (it used to copy again without end), leaving
// the source open under its name, the target as it was and no copy behind.
TEST_F(FileStreamTest, ARenameAcrossDevicesCopiesOnceOrFails) {
  struct Case {
    bool everyRename; // every rename refused, not only the first
    bool moved;
  };
  for (const Case c : {Case{false, true}, Case{true, false}}) {
    SCOPED_TRACE(c.everyRename ? "every rename refused" : "the first rename refused");
    spit(path("target.dat"), "previous content");
    vFileStream f;
    ASSERT_TRUE(f.openWrite(path("source.dat").c_str()));
    ASSERT_TRUE(f.writeText("moved") && f.flush(-1));
    faultio::FaultIo io;
    io.failAt(faultio::kRename, 1, c.everyRename, EXDEV);
    vSetIo(&io);
    const bool renamed = f.rename(path("target.dat").c_str());
    vSetIo(nullptr);
    EXPECT_EQ(renamed, c.moved);
    EXPECT_EQ(io.count(faultio::kRename), 2) << "one rename, one of the copy";
    EXPECT_TRUE(f.isOpen());
    f.close();
    EXPECT_EQ(fs::exists(path("source.dat")), !c.moved);
    EXPECT_EQ(slurp(path("target.dat")),
              c.moved ? std::string("\x05\0\0\0moved", 9) : "previous content");
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir)) files += entry.is_regular_file();
    EXPECT_EQ(files, c.moved ? 1u : 2u) << "a copy was left beside the target";
    fs::remove(path("source.dat"));
  }
}

TEST_F(FileStreamTest, TemporaryFileIsDeletedUnlessCommitted) {
  std::string name;
  {
    vTempFileStream t(dir.c_str());
    ASSERT_TRUE(t.isOpen());
    name = t.getName().c_str();
    EXPECT_EQ(fs::path(name).parent_path(), dir);
    EXPECT_TRUE(fs::exists(name));
    EXPECT_EQ(fs::file_size(name), 0u);
    EXPECT_TRUE(t.writeText("scratch"));
    EXPECT_EQ(t.seek(0, 0), 0);
    EXPECT_EQ(t.readInt(), 7);
    struct stat st;
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  EXPECT_FALSE(fs::exists(name));

  // Whole-file rewrite: the old content stays until the commit replaces it.
  const std::string target = path("settings.ini");
  spit(target, "old");
  {
    vTempFileStream t(dir.c_str());
    name = t.getName().c_str();
    ASSERT_TRUE(t.writeLine("new"));
    EXPECT_EQ(slurp(target), "old");
    ASSERT_TRUE(t.commit(target.c_str()));
    EXPECT_STREQ(t.getName().c_str(), target.c_str());
  }
  EXPECT_EQ(slurp(target), "new\r\n");
  EXPECT_FALSE(fs::exists(name));

  // The rewrite of a caller done with the file closes the stream; a move
  // that fails (a folder where the file belongs) leaves the folder alone and
  // the temporary file goes with the stream.
  {
    vTempFileStream t(dir.c_str());
    name = t.getName().c_str();
    ASSERT_TRUE(t.writeLine("newer"));
    ASSERT_TRUE(t.commitAndClose(target.c_str()));
    EXPECT_FALSE(t.isOpen());
    EXPECT_STREQ(t.getName().c_str(), target.c_str());
  }
  EXPECT_EQ(slurp(target), "newer\r\n");
  EXPECT_FALSE(fs::exists(name));
  const std::string folder = path("taken");
  fs::create_directory(folder);
  spit(folder + "/inside", "kept");
  {
    vTempFileStream t(dir.c_str());
    name = t.getName().c_str();
    ASSERT_TRUE(t.writeLine("lost"));
    EXPECT_FALSE(t.commitAndClose(folder.c_str()));
  }
  EXPECT_FALSE(fs::exists(name));
  EXPECT_EQ(slurp(folder + "/inside"), "kept");

  // A temporary stream in a folder that does not exist stays closed.
  vTempFileStream bad(path("nowhere").c_str());
  EXPECT_FALSE(bad.isOpen());
  EXPECT_FALSE(bad.writeText("x") && bad.flush());
  EXPECT_EQ(bad.getCode(), uint32_t(erFileWrite));

  // create gives the stream a fresh file and removes the previous one.
  vTempFileStream again(dir.c_str());
  std::string first = again.getName().c_str();
  ASSERT_TRUE(again.create(dir.c_str()));
  EXPECT_FALSE(fs::exists(first));
  EXPECT_TRUE(fs::exists(again.getName().c_str()));
}

TEST_F(FileStreamTest, DeferredSyncsNoteEachRewriteOnceAndTheRenameIsMadeAtOnce) {
  auto rewrite = [&](const std::string& target, const char* text, bool mayDefer = true) {
    vTempFileStream t(dir.c_str());
    return t.writeText(text) && t.commit(target.c_str(), mayDefer);
  };
  const std::string a = path("a.txt"), b = path("b.txt"), marker = path("marker");
  EXPECT_EQ(vDeferredSyncs::current(), nullptr);
  {
    vDeferredSyncs syncs;
    syncs.attach();
    syncs.attach(); // once is enough
    EXPECT_EQ(vDeferredSyncs::current(), &syncs);
    ASSERT_TRUE(rewrite(a, "one"));
    ASSERT_TRUE(rewrite(a, "two"));
    ASSERT_TRUE(rewrite(b, "three"));
    ASSERT_TRUE(rewrite(marker, "synced now", false));
    // Renamed at once: a process that dies now keeps every file whole.
    EXPECT_EQ(slurp(a).substr(4), "two");
    EXPECT_EQ(slurp(b).substr(4), "three");
    EXPECT_EQ(syncs.getCount(), 2) << "each file once, the undeferred one not at all";

    // Another thread's rewrites are its own business.
    int32_t otherThread = -1;
    std::thread([&] { otherThread = vDeferredSyncs::current() ? 1 : 0; }).join();
    EXPECT_EQ(otherThread, 0);

    // A nested gatherer takes over until it is detached.
    {
      vDeferredSyncs inner;
      inner.attach();
      ASSERT_TRUE(rewrite(path("c.txt"), "four"));
      EXPECT_EQ(inner.getCount(), 1);
      inner.detach();
      EXPECT_EQ(vDeferredSyncs::current(), &syncs);
      EXPECT_TRUE(inner.sync());
    }
    // A file gone before the sync needs nothing.
    fs::remove(b);
    EXPECT_TRUE(syncs.sync());
    EXPECT_EQ(syncs.getCount(), 0);
  }
  EXPECT_EQ(vDeferredSyncs::current(), nullptr) << "destroyed means detached";
}

// A sync that fails among the deferred ones (a file's or the folder's) makes
// the gathered sync fail, and the others are still made.
TEST_F(FileStreamTest, DeferredSyncsReportAFailedSync) {
  struct Case {
    const char* name;
    int n; // the sync that fails: the two files', then the folder's
  };
  const Case cases[] = {{"the first file's", 1}, {"the second file's", 2}, {"the folder's", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vDeferredSyncs syncs;
    syncs.attach();
    for (const char* leaf : {"a.txt", "b.txt"}) {
      vTempFileStream t(dir.c_str());
      ASSERT_TRUE(t.writeText(leaf) && t.commit(path(leaf).c_str()));
    }
    syncs.detach();
    faultio::FaultIo io;
    io.failAt(faultio::kSync, c.n);
    vSetIo(&io);
    const bool synced = syncs.sync();
    vSetIo(nullptr);
    EXPECT_FALSE(synced);
    EXPECT_EQ(io.count(faultio::kSync), 3) << "every sync is tried";
  }
}

// The waits of many files: each result at its own descriptor's place, with
// the system's layer (the waits spread over threads) and with a test's layer
// (one after the other, in order); a failed one does not stop the others.
TEST_F(FileStreamTest, SyncEachAnswersForEveryDescriptorAtItsPlace) {
  std::vector<int> fds;
  std::vector<bool> expected;
  for (int i = 0; i < 40; ++i) {
    // Every seventh is no descriptor at all: its sync fails (EBADF).
    if (i % 7 == 3) {
      fds.push_back(-1);
      expected.push_back(false);
      continue;
    }
    const std::string name = path(("s" + std::to_string(i)).c_str());
    spit(name, "x");
    fds.push_back(::open(name.c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_GE(fds.back(), 0);
    expected.push_back(true);
  }
  EXPECT_EQ(vSyncEach(fds, true), expected) << "the system's layer";
  EXPECT_EQ(vSyncEach(fds, false), expected) << "the system's layer, fsync";

  faultio::FaultIo io;
  io.traceCalls(true);
  io.failAt(faultio::kSync, 2);
  vSetIo(&io);
  const std::vector<bool> traced = vSyncEach(fds, true);
  vSetIo(nullptr);
  std::vector<bool> failedSecond = expected;
  failedSecond[1] = false;
  EXPECT_EQ(traced, failedSecond) << "a test's layer, its second sync failed";
  EXPECT_EQ(io.count(faultio::kSync), int(fds.size())) << "every sync is tried, one after another";
  for (int fd : fds)
    if (fd >= 0) ::close(fd);
}

TEST_F(FileStreamTest, DeferredSyncsOfMoreFilesThanTheProcessMayOpenAtOnce) {
  struct rlimit was;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &was), 0);
  vDeferredSyncs syncs;
  syncs.attach();
  for (int i = 0; i < 300; ++i) {
    vTempFileStream t(dir.c_str(), 256);
    ASSERT_TRUE(t.writeText("x") && t.commit(path(("f" + std::to_string(i)).c_str()).c_str()));
  }
  syncs.detach();
  EXPECT_EQ(syncs.getCount(), 300);
  struct rlimit few = was;
  few.rlim_cur = 200; // the files are 300
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);
  const bool synced = syncs.sync();
  setrlimit(RLIMIT_NOFILE, &was);
  EXPECT_TRUE(synced);
}

TEST_F(FileStreamTest, FileTimes) {
  vFileStream f;
  EXPECT_EQ(f.getFileTime().getSeconds(), 0u); // closed: 1901-01-01 00:00
  ASSERT_TRUE(f.openWrite(path("t.dat").c_str()));
  ASSERT_TRUE(f.write("abc", 3));
  vDateTime when(2020, 5, 17, 10, 30, 15);
  ASSERT_TRUE(f.setFileTime(when)); // pending bytes are written first
  EXPECT_EQ(f.getFileTime().getSeconds(), when.getSeconds());
  f.close();
  EXPECT_EQ(slurp(path("t.dat")), "abc");
  struct stat st;
  ASSERT_EQ(stat(path("t.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, when.toTime());
}

TEST_F(FileStreamTest, CloseAndRemove) {
  vFileStream f;
  ASSERT_TRUE(f.openWrite(path("gone.dat").c_str()));
  EXPECT_TRUE(f.closeAndRemove());
  EXPECT_FALSE(fs::exists(path("gone.dat")));
  EXPECT_FALSE(f.closeAndRemove());
}

TEST(FileHelpers, ValidDriveAndCharacterSets) {
  struct Case {
    const char* path;
    bool valid;
  } cases[] = {
      {"/tmp/some/folder", true},
      {"/", true},
      {"/no-such-top/x", false},
      {"/tmp/a;b", false},
      {"/tmp/a[1]", false},
      {"/tmp/a\x01", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(vIsValidDrive(c.path), c.valid) << c.path;
  EXPECT_TRUE(vStrContainsAnyOf("abc", "xc"));
  EXPECT_FALSE(vStrContainsAnyOf("abc", "xyz"));
  EXPECT_FALSE(vStrContainsAnyOf(nullptr, "x"));
}
