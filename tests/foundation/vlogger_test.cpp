#include "foundation/vcodepage.h"
#include "foundation/vfileio.h"
#include "foundation/vlogger.h"
#include "foundation/vprogramdir.h"
#include "foundation/vstatus.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "codec_oracle.h"
#include "common/faultio.h"

namespace fs = std::filesystem;

namespace {

struct LogDir {
  fs::path path;
  LogDir() {
    std::string templ = (fs::temp_directory_path() / "vlog-XXXXXX").string();
    path = ::mkdtemp(templ.data());
  }
  ~LogDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string logFile() const { return (path / (vProgramName() + ".log")).string(); }
  // The texts of the lines, each checked for the date-time stamp and CR LF.
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    std::istringstream in(oracle::readFile(logFile()));
    const std::regex line(R"(^\d\d\.\d\d\.\d\d \d\d:\d\d:\d\d (.*)\r$)");
    for (std::string l; std::getline(in, l);) {
      std::smatch m;
      EXPECT_TRUE(std::regex_match(l, m, line)) << "bad line: " << l;
      out.push_back(m.size() > 1 ? m[1].str() : l);
    }
    return out;
  }
};

} // namespace

TEST(Logger, LinesLevelsAndStatuses) {
  LogDir dir;
  {
    vLogger log(2, dir.path.c_str());
    EXPECT_EQ(vLogger::global(), &log);
    log.setLevel(2); // unchanged: writes nothing
    for (int level = 0; level <= 3; ++level)
      vLog(("level " + std::to_string(level)).c_str(), level);
    vLog("", 0);

    log.setLevel(5);
    vStatus eof(erEndOfFile, "x.dat");
    vLogStatus(eof, 5);              // excluded: nothing
    vLogStatus(vStatus(0x10002), 5); // no error text: the message id
    vLogStatus(vStatus(erFileRead, "a.dat"), 5);
    vStatus s;
    s.setError(erFileOpen, "b.dat"); // setting an error logs it at level 5
    vLogFormat(0, "serveRequest=%d", 42);
  }
  const std::vector<std::string> expect = {
      "Program started with PID " + std::to_string(::getpid()),
      "Log level changed to 2.",
      "level 0",
      "level 1",
      "level 2",
      "Log level changed to 5.",
      "2",
      vToCp1251("Ошибка чтения файла a.dat."),
      vToCp1251("Ошибка открытия файла b.dat."),
      "serveRequest=42",
      "Program finished.",
  };
  EXPECT_EQ(dir.texts(), expect);
  EXPECT_EQ(vLogger::global(), nullptr);
  vLog("no logger: nothing happens", 0);
}

TEST(Logger, SecondLoggerBecomesGlobalAndPidFileGoes) {
  LogDir first, second;
  const std::string pid = vProgramSideFile("pid");
  oracle::writeFile(pid, "1");
  {
    vLogger a(0, first.path.c_str());
    {
      vLogger b(0, second.path.c_str());
      EXPECT_EQ(vLogger::global(), &b);
      vLog("to b", 0);
    }
    EXPECT_EQ(vLogger::global(), nullptr); // b was global; a is not made global again
    a.write("direct to a", 0);
  }
  EXPECT_FALSE(fs::exists(pid));
  const std::string pidLine = "Program started with PID " + std::to_string(::getpid());
  EXPECT_EQ(first.texts(), std::vector<std::string>({pidLine, "direct to a"}));
  EXPECT_EQ(second.texts(), std::vector<std::string>({pidLine, "to b", "Program finished."}));

  // A default logger writes nothing and takes the global place only when free.
  vLogger idle;
  EXPECT_EQ(vLogger::global(), &idle);
  vLog("dropped", 0);
}

// Writing a line never waits for the disk: each line is in the file (the
// system's) as write returns, so that a program killed at once loses none;
// the lines are synced by the logger's own thread within the interval,
// once for many lines, and a power failure after that loses none either.
TEST(Logger, LinesAreInTheFileAtOnceAndOnTheDiskWithinTheInterval) {
  LogDir dir;
  faultio::FaultIo io;
  vSetIo(&io);
  {
    vLogger log(0, dir.path.c_str());
    for (int i = 0; i < 50; ++i) log.write(("line " + std::to_string(i)).c_str(), 0);
    EXPECT_EQ(io.count(faultio::kSync), 0) << "a line waited for the disk";
    EXPECT_EQ(dir.texts().size(), 51u) << "the lines are in the file as write returns";
    const auto t0 = std::chrono::steady_clock::now();
    while (io.count(faultio::kSync) == 0 &&
           std::chrono::steady_clock::now() - t0 < std::chrono::seconds(5))
      usleep(20000);
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(io.count(faultio::kSync), 1) << "one sync for all the lines";
    EXPECT_LT(took, std::chrono::milliseconds(vLogSyncIntervalMs + 1500));
    io.losePower();
    EXPECT_EQ(dir.texts().size(), 51u) << "synced lines survive a power failure";
  }
  vSetIo(nullptr);
  EXPECT_EQ(dir.texts().back(), "Program finished.");
  // A program killed right after a line loses none.
  LogDir killed;
  const pid_t child = fork();
  if (child == 0) {
    vLogger log(0, killed.path.c_str());
    log.write("the last line", 0);
    ::raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  const std::vector<std::string> texts = killed.texts();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back(), "the last line");
}

TEST(Logger, ThreadsWriteWholeLines) {
  LogDir dir;
  {
    vLogger log(0, dir.path.c_str());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([t] {
        for (int i = 0; i < 50; ++i)
          vLog(("thread " + std::to_string(t) + " line " + std::to_string(i)).c_str(), 0);
      });
    }
    for (auto& th : threads) th.join();
  }
  std::vector<std::string> texts = dir.texts();
  EXPECT_EQ(texts.size(), 2u + 4 * 50);
  for (int t = 0; t < 4; ++t) {
    for (int i = 0; i < 50; ++i) {
      std::string l = "thread " + std::to_string(t) + " line " + std::to_string(i);
      EXPECT_EQ(std::count(texts.begin(), texts.end(), l), 1) << l;
    }
  }
}
