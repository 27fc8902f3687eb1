/*
 * The tests start this same binary again as a child process that faults on purpose, then judge the
 * wait status and the text the child added to the crash file. The CrashChild tests do the faulting
 * and skip themselves unless an environment variable marks the process as a child. The vCrash test
 * drives them one at a time through Child, which remembers the file size before a run and parses
 * what lies past it. Stack addresses are turned into function names with addr2line. The signal
 * mapping and the thread snapshot are checked in the test process itself.
 */
#include "foundation/vcrash.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/vprogramdir.h"
#include "foundation/vthread.h"

extern char** environ;

// The faulting function the crash record must name. Not inlined, not static:
// addr2line must find it under this name.
// Not instrumented: the sanitizers would report the fault themselves.
extern "C" __attribute__((noinline, no_sanitize("address", "undefined"))) void vlawCrashFaultHere(
    int* p) {
  *static_cast<volatile int*>(p) = 42;
}

extern "C" __attribute__((noinline, no_sanitize("address", "undefined"))) int vlawCrashDivide(
    int a, int b) {
  // Volatile operands force both values to be read and the division to be carried out at run time,
  // so a zero divisor really reaches the divide instruction.
  volatile int x = a, y = b;
  return x / y;
}

namespace {

// Read at run time, so the compiler cannot see the fault coming.
int* volatile gNowhere = nullptr;
volatile int gZero = 0;

// A file that cannot be opened yields an empty string, which the reporter check uses to mean "not
// written yet".
std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// A missing file counts as size 0, so the first child ever run is read from the start of the file
// it creates.
long fileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

std::string runCapture(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  ::pclose(p);
  return out;
}

// Runs this test binary again with one child test selected and the given
// environment additions; returns the wait status.
int runChild(const std::string& test, std::vector<std::string> env) {
  std::string exe = vProgramFile();
  std::string filter = "--gtest_filter=" + test;
  std::vector<std::string> envs;
  std::string asan = "ASAN_OPTIONS=";
  for (char** e = environ; *e; ++e) {
    // An inherited ASAN_OPTIONS is taken out of the copied list and extended instead of being
    // passed twice. For example detect_leaks=0 becomes detect_leaks=0:handle_segv=0:... and the
    // later settings win over earlier ones.
    if (std::strncmp(*e, "ASAN_OPTIONS=", 13) == 0)
      asan = std::string(*e) + ":";
    else
      envs.emplace_back(*e);
  }
  envs.emplace_back("VLAW_CRASH_CHILD=1");
  // Leave the fault signals to the crash trace, not to the sanitizers.
  envs.push_back(asan +
                 "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0");
  for (auto& e : env) envs.push_back(e);
  std::vector<char*> argv{exe.data(), filter.data(), nullptr};
  std::vector<char*> envp;
  // Pointers are collected once envs has stopped growing. Another push_back could move the strings
  // and leave envp pointing at freed memory.
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid;
  // A failed spawn returns -1, which the wait macros read as neither exited nor signalled, so a
  // caller's first assertion on the status stops there.
  if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

// Only the presence of the variable counts, not its value.
bool isChild() {
  return std::getenv("VLAW_CRASH_CHILD") != nullptr;
}

// One frame of a record. Address minus base is the offset inside the module, the form in which
// resolve() passes it on.
struct StackLine {
  std::string module;
  unsigned long long base = 0, address = 0;
};

// Splits a record into its header (two lines) and stack lines.
std::vector<StackLine> parseStack(const std::string& record, std::string* header) {
  std::vector<StackLine> out;
  std::istringstream in(record);
  std::string line, h;
  int n = 0;
  while (std::getline(in, line)) {
    // Header lines are kept with their '\r', because the header checks look for "\r\n"; getline
    // removed the '\n', so it is put back. Stack lines lose the '\r' below.
    if (n++ < 2) {
      h += line + "\n";
      continue;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    StackLine s;
    size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
    // A line without two tabs is not a frame and is passed over. With no first tab, t1 + 1 wraps
    // to 0 and the second search also finds nothing, so both tests are sound.
    if (t1 == std::string::npos || t2 == std::string::npos) continue;
    s.module = line.substr(0, t1);
    // Both numbers are hexadecimal without needing a prefix: "prog", "400000", "401136" gives base
    // 0x400000 and address 0x401136. Text that does not begin with a number makes stoull throw,
    // which fails the test.
    s.base = std::stoull(line.substr(t1 + 1, t2 - t1 - 1), nullptr, 16);
    s.address = std::stoull(line.substr(t2 + 1), nullptr, 16);
    out.push_back(s);
  }
  if (header) *header = h;
  return out;
}

std::string exeName() {
  std::string exe = vProgramFile();
  // Without a slash rfind gives npos, and npos + 1 is 0, so the whole string is returned.
  return exe.substr(exe.rfind('/') + 1);
}

std::string resolve(const StackLine& s) {
  char off[32];
  // addr2line wants the offset from the load base for a position-independent program:
  // 0x555555556136 - 0x555555554000 = 0x2136. With -f it prints the function name on the first
  // line and the source position on the second, hence the callers' comparison with "name\n".
  std::snprintf(off, sizeof off, "0x%llx", s.address - s.base);
  return runCapture("addr2line -f -e '" + vProgramFile() + "' " + off);
}

// --- the children: they do something only when started by the tests below ---

TEST(CrashChild, SegvOnMainThread) {
  if (!isChild()) {
    GTEST_SKIP() << "run by vCrash tests";
  }
  vInstallCrashHandler(nullptr);
  vlawCrashFaultHere(gNowhere);
  gZero = 1; // no tail call: the caller's frame stays on the stack
}

TEST(CrashChild, SegvWithContextOnWorker) {
  if (!isChild()) {
    GTEST_SKIP() << "run by vCrash tests";
  }
  std::thread t([] {
    // The installation happens inside the thread that will fault, since a thread that did not
    // install the trace gets no record.
    vInstallCrashHandler(std::string(300, 'c').c_str()); // cut to 254
    vlawCrashFaultHere(gNowhere);
  });
  t.join();
}

TEST(CrashChild, SegvOnVThreadWorker) {
  if (!isChild()) {
    GTEST_SKIP() << "run by vCrash tests";
  }
  vThread t; // installs the trace on its thread by itself
  t.start([](void*) { vlawCrashFaultHere(gNowhere); }, nullptr);
  t.stop(true);
}

TEST(CrashChild, DivideByZero) {
  if (!isChild()) {
    GTEST_SKIP() << "run by vCrash tests";
  }
  vInstallCrashHandler(nullptr);
  std::printf("%d\n", vlawCrashDivide(1, gZero));
}

TEST(CrashChild, NotInstalledDiesWithoutRecord) {
  if (!isChild()) {
    GTEST_SKIP() << "run by vCrash tests";
  }
  std::thread t([] { vlawCrashFaultHere(gNowhere); }); // this thread never installed the trace
  // Nothing orders this call against the fault in t. The expected result, death by SIGSEGV with no
  // record, has to hold whichever comes first.
  vInstallCrashHandler(nullptr);
  t.join();
}

TEST(CrashChild, UntracedThreadGoesToThePreviousHandler) {
  if (!isChild()) {
    GTEST_SKIP() << "run by vCrash tests";
  }
  struct sigaction sa {};
  // Exit code 77 lets the parent tell that this handler ran, as opposed to death by the signal. It
  // must leave the process: returning would run the faulting store again. It is set before
  // vInstallCrashHandler so that it is the previous handler.
  sa.sa_handler = [](int) { _exit(77); };
  sigemptyset(&sa.sa_mask);
  sigaction(SIGSEGV, &sa, nullptr);
  vInstallCrashHandler(nullptr); // on this thread only
  std::thread t([] { vlawCrashFaultHere(gNowhere); });
  t.join();
}

// Every child appends to the one ".err" file of this binary, so the scenarios
// run one after the other inside a single test, each reading what its own
// child appended.
struct Child {
  std::string errPath = vCrashFilePath();
  long before = 0;
  int status = 0;
  std::string header;
  std::vector<StackLine> stack;
  void run(const std::string& test) {
    // The size has to be taken before the child starts, otherwise its own record would be skipped.
    before = fileSize(errPath);
    status = runChild(test, {});
    // Each run overwrites header and stack, so a child that appended nothing leaves an empty
    // header, not the one of the scenario before. The file must not shrink meanwhile, or substr
    // throws.
    stack = parseStack(readFile(errPath).substr(static_cast<size_t>(before)), &header);
  }
};

// The crash-report program is started, with the .err path, only when neither
// the group nor others may write it.
void checkReporterStartedOnlyWhenSafe() {
  std::string exe = vProgramFile();
  std::string reporter = exe.substr(0, exe.rfind('/') + 1) + vCrashReporterName;
  // The script below writes to "$0.ran", which is this path as long as it is started by its full
  // name.
  std::string ran = reporter + ".ran";
  struct Case {
    const char* name;
    mode_t mode;
    bool started;
  } const cases[] = {{"owner only", 0755, true},
                     {"writable by others", 0757, false},
                     {"group writable", 0775, false}};
  // In 0757 the last digit grants writing to others, in 0775 the middle one grants it to the
  // group; 0755 grants it to neither.
  for (const Case& k : cases) {
    std::remove(ran.c_str());
    {
      // The inner block closes the file before the child runs. Linux refuses to execute a file
      // that is still open for writing.
      std::ofstream f(reporter);
      f << "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.ran\"\n";
    }
    // The mode is set on each pass because the rewritten file keeps its former one, and chmod,
    // unlike creation, is not subject to the umask.
    ASSERT_EQ(::chmod(reporter.c_str(), k.mode), 0);
    int status = runChild("CrashChild.SegvOnMainThread", {});
    EXPECT_TRUE(WIFSIGNALED(status)) << k.name;
    std::string got;
    // The reporter may still be running when the child has been reaped, so the result is polled
    // for up to 50 * 0.1 s = 5 s.
    for (int i = 0; i < 50 && k.started && (got = readFile(ran)).empty(); ++i) usleep(100000);
    // Absence cannot be polled for, so this case waits a fixed 0.3 s. The comma keeps the sleep
    // and the read under the one condition.
    if (!k.started) usleep(300000), got = readFile(ran);
    if (k.started) {
      EXPECT_EQ(got, vCrashFilePath()) << k.name << ": the reporter gets the .err path";
    } else {
      EXPECT_EQ(got, "") << k.name;
    }
  }
  // A reporter left beside the binary could be started by faults in later runs.
  std::remove(reporter.c_str());
  std::remove(ran.c_str());
}

TEST(vCrash, ChildFaultsLeaveRecordsThatResolve) {
  // Keeps a child process from starting children of its own.
  if (isChild()) {
    GTEST_SKIP();
  }
  ASSERT_FALSE(vCrashFilePath().empty());
  Child c;

  SCOPED_TRACE("SIGSEGV on the main thread");
  c.run("CrashChild.SegvOnMainThread");
  ASSERT_TRUE(WIFSIGNALED(c.status)) << "status " << c.status;
  EXPECT_EQ(WTERMSIG(c.status), SIGSEGV) << "the process dies with the signal";
  // rfind with position 0 can match only at the start, so this is a "begins with" test.
  EXPECT_EQ(c.header.rfind(">Exception C0000005 at 0x", 0), 0u) << c.header;
  EXPECT_NE(c.header.find("\n>-------------------- Call stack -+-------------------------\r\n"),
            std::string::npos)
      << c.header;
  // Two frames are required because stack[1] is read below.
  ASSERT_GE(c.stack.size(), 2u) << c.header;
  EXPECT_EQ(c.stack[0].module, exeName());
  char at[40];
  std::snprintf(at, sizeof at, "at 0x%016llX | ", c.stack[0].address);
  EXPECT_NE(c.header.find(at), std::string::npos)
      << "the header names the faulting instruction: " << c.header;
  EXPECT_EQ(resolve(c.stack[0]).rfind("vlawCrashFaultHere\n", 0), 0u) << resolve(c.stack[0]);
  // The return address that follows lies in the caller: the child test's body.
  EXPECT_NE(resolve(c.stack[1]).find("SegvOnMainThread"), std::string::npos) << resolve(c.stack[1]);

  SCOPED_TRACE("context text on a worker thread");
  c.run("CrashChild.SegvWithContextOnWorker");
  ASSERT_TRUE(WIFSIGNALED(c.status));
  EXPECT_EQ(WTERMSIG(c.status), SIGSEGV);
  // The 300 letters must be cut to exactly 254, since the separator has to follow directly after
  // them.
  EXPECT_EQ(c.header.rfind(">" + std::string(254, 'c') + " | ", 0), 0u) << c.header;
  EXPECT_NE(c.header.find("\n>-------------------- Call stack ---------------------------\r\n"),
            std::string::npos);
  ASSERT_FALSE(c.stack.empty());
  EXPECT_EQ(resolve(c.stack[0]).rfind("vlawCrashFaultHere\n", 0), 0u);

  SCOPED_TRACE("a worker of vThread");
  c.run("CrashChild.SegvOnVThreadWorker");
  ASSERT_TRUE(WIFSIGNALED(c.status));
  EXPECT_EQ(WTERMSIG(c.status), SIGSEGV);
  EXPECT_EQ(c.header.rfind(">Exception C0000005 at 0x", 0), 0u) << c.header;
  ASSERT_FALSE(c.stack.empty());
  EXPECT_EQ(resolve(c.stack[0]).rfind("vlawCrashFaultHere\n", 0), 0u);

  SCOPED_TRACE("division by zero");
  c.run("CrashChild.DivideByZero");
  ASSERT_TRUE(WIFSIGNALED(c.status));
  EXPECT_EQ(WTERMSIG(c.status), SIGFPE);
  EXPECT_EQ(c.header.rfind(">Exception C0000094 at 0x", 0), 0u) << c.header;
  ASSERT_FALSE(c.stack.empty());
  EXPECT_EQ(resolve(c.stack[0]).rfind("vlawCrashDivide\n", 0), 0u) << resolve(c.stack[0]);

  SCOPED_TRACE("a thread that never installed the trace");
  c.run("CrashChild.NotInstalledDiesWithoutRecord");
  ASSERT_TRUE(WIFSIGNALED(c.status));
  EXPECT_EQ(WTERMSIG(c.status), SIGSEGV);
  EXPECT_EQ(c.header, "");

  SCOPED_TRACE("a thread without the trace, with a handler installed before");
  c.run("CrashChild.UntracedThreadGoesToThePreviousHandler");
  // Here the process must exit normally: the fault went to the earlier handler, which calls _exit.
  ASSERT_TRUE(WIFEXITED(c.status)) << c.status;
  EXPECT_EQ(WEXITSTATUS(c.status), 77);
  EXPECT_EQ(c.header, "");

  checkReporterStartedOnlyWhenSafe();
}

TEST(vCrash, SignalsMapToExceptionCodes) {
  // SIGFPE appears twice because the signal alone does not decide the result; integer and
  // floating-point division differ by si_code.
  struct Case {
    int sig, code;
    uint32_t expect;
  } const cases[] = {
      {SIGSEGV, SEGV_MAPERR, 0xC0000005}, {SIGBUS, BUS_ADRERR, 0xC0000006},
      {SIGFPE, FPE_INTDIV, 0xC0000094},   {SIGFPE, FPE_FLTDIV, 0xC000008E},
      {SIGILL, ILL_ILLOPC, 0xC000001D},   {SIGABRT, 0, 0x40000015},
  };
  for (const Case& c : cases)
    EXPECT_EQ(vCrashExceptionCode(c.sig, c.code), c.expect)
        << "signal " << c.sig << " code " << c.code;
}

TEST(vCrashSnapshot, ListsEveryThreadAndMarksTheCaller) {
  std::string path = vSnapshotFilePath();
  long before = fileSize(path);
  std::atomic<bool> stop{false};
  // This thread stays alive until the snapshot is written, which guarantees at least two threads
  // to list. Setting stop any earlier would remove that guarantee.
  std::thread other([&] {
    while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  vCrashSnapshot(nullptr);
  stop = true;
  other.join();

  std::string rec = readFile(path).substr(static_cast<size_t>(before));
  EXPECT_EQ(
      rec.rfind(
          ">##################################################################\r\n>Threads stats ",
          0),
      0u);
  EXPECT_NE(rec.find(">Reason: not passed\r\n"), std::string::npos);
  size_t countAt = rec.find(">Threads count : ");
  ASSERT_NE(countAt, std::string::npos);
  // 17 is the length of ">Threads count : ", so atoi starts at the digits and stops at the line
  // end.
  int count = std::atoi(rec.c_str() + countAt + 17);
  EXPECT_GE(count, 2);
  size_t blocks = 0;
  // Stepping p by one moves past the start of the last match; otherwise find would return the same
  // block forever.
  for (size_t p = 0; (p = rec.find(">Thread handle : 0x", p)) != std::string::npos; ++p) ++blocks;
  EXPECT_EQ(static_cast<int>(blocks), count);
  char self[64];
  // The handle is the kernel thread id in eight hex digits, so id 4660 gives 0x00001234. The "(*)"
  // marks the calling thread.
  std::snprintf(self, sizeof self, ">Thread handle : 0x%08X (*)\r\n",
                static_cast<unsigned>(::gettid()));
  size_t at = rec.find(self);
  ASSERT_NE(at, std::string::npos) << rec;
  EXPECT_NE(rec.find(">Kernel   time : 0:00:0", at), std::string::npos);
  // The caller's own block carries stack lines of this binary.
  const std::string rule = "Call stack ---------------------------\r\n";
  // Searching from the caller's own line skips the stacks of threads listed before it.
  size_t ruleAt = rec.find(rule, at);
  ASSERT_NE(ruleAt, std::string::npos);
  EXPECT_EQ(rec.compare(ruleAt + rule.size(), exeName().size(), exeName()), 0)
      << rec.substr(ruleAt);
}

} // namespace
