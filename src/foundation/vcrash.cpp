#include "foundation/vcrash.h"

#include <dirent.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "foundation/vprogramdir.h"

extern char** environ;

std::atomic<bool> vCrashContinue{false};

namespace {

constexpr int kMaxAddresses = 100;
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// --- work storage of the handler: static, never on the faulting stack ---
char gErrPath[4096];      // full path of the .err file
char gReporterPath[4096]; // full path of the crash-report program
char gLine[4096];         // one line being written
uintptr_t gAddresses[kMaxAddresses];
long gUtcOffset = 0;                       // seconds east of UTC, taken at installation
std::atomic_flag gBusy = ATOMIC_FLAG_INIT; // two threads faulting at once wait in turn
std::once_flag gProcessSetup;
struct sigaction gPrevious[5]; // the handlers found at installation, by kSignals index

// Per-thread state: installed flag, context text and the alternate stack.
struct ThreadCrashState {
  bool installed = false;
  char context[255] = {};
  void* altStack = nullptr;
  size_t altSize = 0;
  ~ThreadCrashState() {
    if (altStack) {
      stack_t ss{};
      ss.ss_flags = SS_DISABLE;
      stack_t old{};
      // Only drop the stack when it is still ours.
      if (sigaltstack(nullptr, &old) == 0 && old.ss_sp == altStack) sigaltstack(&ss, nullptr);
      std::free(altStack);
    }
  }
};
thread_local ThreadCrashState tState;

// --- async-signal-safe text building ---

struct Out {
  char* p;
  char* end;
  void put(const char* s) {
    while (*s && p < end) *p++ = *s++;
  }
  void putc(char c) {
    if (p < end) *p++ = c;
  }
  void hex(uint64_t v, int digits) {
    char buf[16];
    for (int i = digits - 1; i >= 0; --i) {
      buf[i] = "0123456789ABCDEF"[v & 0xF];
      v >>= 4;
    }
    for (int i = 0; i < digits; ++i) putc(buf[i]);
  }
  void dec(uint64_t v, int width) {
    char buf[24];
    int n = 0;
    do {
      buf[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v);
    while (n < width) buf[n++] = '0';
    while (n) putc(buf[--n]);
  }
};

void writeAll(int fd, const char* s, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, s, n);
    if (w <= 0) return;
    s += w;
    n -= static_cast<size_t>(w);
  }
}

// asctime text ("Mon Dec 14 08:40:00 2026\n") of a time given as local seconds
// since 1970, by calendar arithmetic: localtime takes locks a handler may not.
void putAsctime(Out& o, int64_t localSeconds) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int64_t days = localSeconds >= 0 ? localSeconds / 86400 : (localSeconds - 86399) / 86400;
  int64_t secs = localSeconds - days * 86400;
  int weekday = static_cast<int>(((days % 7) + 11) % 7); // 1970-01-01 was a Thursday
  // Civil date from a day count (Howard Hinnant's algorithm).
  int64_t z = days + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t d = doy - (153 * mp + 2) / 5 + 1;
  int64_t m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
  o.put(kDays[weekday]);
  o.putc(' ');
  o.put(kMonths[m - 1]);
  o.putc(' ');
  if (d < 10) o.putc(' ');
  o.dec(static_cast<uint64_t>(d), 1);
  o.putc(' ');
  o.dec(static_cast<uint64_t>(secs / 3600), 2);
  o.putc(':');
  o.dec(static_cast<uint64_t>(secs / 60 % 60), 2);
  o.putc(':');
  o.dec(static_cast<uint64_t>(secs % 60), 2);
  o.putc(' ');
  o.dec(static_cast<uint64_t>(y), 4);
  o.putc('\n');
}

// Writes the stack lines of count addresses: those that dladdr places in a
// loaded module.
void writeStackLines(int fd, const uintptr_t* addresses, int count, char* line, size_t lineSize) {
  for (int i = 0; i < count; ++i) {
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(addresses[i]), &info) == 0 || info.dli_fname == nullptr ||
        info.dli_fbase == nullptr)
      continue;
    const char* name = info.dli_fname;
    if (const char* slash = std::strrchr(name, '/')) name = slash + 1;
    Out o{line, line + lineSize};
    o.put(name);
    o.put("\t0x");
    o.hex(reinterpret_cast<uintptr_t>(info.dli_fbase), 16);
    o.put("\t0x");
    o.hex(addresses[i], 16);
    o.put("\r\n");
    writeAll(fd, line, static_cast<size_t>(o.p - line));
  }
}

uintptr_t contextPc(const ucontext_t* uc) {
#if defined(__x86_64__)
  return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<uintptr_t>(uc->uc_mcontext.pc);
#else
  (void)uc;
  return 0;
#endif
}

uintptr_t contextFp(const ucontext_t* uc) {
#if defined(__x86_64__)
  return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RBP]);
#elif defined(__aarch64__)
  return static_cast<uintptr_t>(uc->uc_mcontext.regs[29]);
#else
  (void)uc;
  return 0;
#endif
}

// Reads n bytes of the own process without faulting; false when unmapped.
bool safeRead(uintptr_t addr, void* out, size_t n) {
  struct iovec local {
    out, n
  };
  struct iovec remote {
    reinterpret_cast<void*>(addr), n
  };
  return ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(n);
}

// Frame-pointer walk: each frame holds the caller's frame pointer and then the
// return address; the next frame must be aligned and above the current one.
int walkFrames(uintptr_t fp, uintptr_t* out, int count, int max) {
  while (count < max) {
    uintptr_t frame[2];
    if (fp == 0 || !safeRead(fp, frame, sizeof frame)) break;
    uintptr_t next = frame[0];
    uintptr_t ret = frame[1];
    if (next % sizeof(uintptr_t) != 0 || next <= fp) break;
    out[count++] = ret;
    fp = next;
  }
  return count;
}

[[noreturn]] void dieWith(int sig) {
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
  raise(sig); // pending while the handler runs; delivered on return
  // A synchronous fault also repeats when the instruction runs again. Should
  // neither end the process (a blocked signal), leave by the abort path.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  _exit(128 + sig);
}

bool reporterUsable(const char* path) {
  struct stat st;
  if (path[0] == 0 || ::stat(path, &st) != 0) return false;
  if (!S_ISREG(st.st_mode) || (st.st_mode & S_IXUSR) == 0) return false;
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return false;
  return st.st_uid == 0 || st.st_uid == ::geteuid();
}

// A thread that is not traced leaves the fault to the handler that was there
// before (a sanitizer's, say), or to the default action.
void passOn(int sig, siginfo_t* info, void* ucontext) {
  for (int i = 0; i < 5; ++i) {
    if (kSignals[i] != sig) continue;
    const struct sigaction& prev = gPrevious[i];
    if (prev.sa_flags & SA_SIGINFO) {
      if (prev.sa_sigaction) {
        prev.sa_sigaction(sig, info, ucontext);
        return;
      }
    } else if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN) {
      prev.sa_handler(sig);
      return;
    }
  }
  dieWith(sig);
}

// The handler: runs on the faulting thread's alternate stack.
void vCrashHandler(int sig, siginfo_t* info, void* ucontext) {
  ThreadCrashState& st = tState;
  if (!st.installed) { // not traced, or a fault inside the handler
    passOn(sig, info, ucontext);
    return;
  }
  st.installed = false;

  while (gBusy.test_and_set(std::memory_order_acquire)) {
    struct timespec ts {
      0, 1000000
    };
    nanosleep(&ts, nullptr);
  }

  int fd = ::open(gErrPath, O_WRONLY | O_CREAT | O_APPEND | O_SYNC | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::flock(fd, LOCK_EX); // another process of the program may crash at once
    const ucontext_t* uc = static_cast<const ucontext_t*>(ucontext);
    Out o{gLine, gLine + sizeof gLine};
    o.putc('>');
    if (st.context[0] != 0) {
      o.put(st.context);
      o.put(" | ");
      putAsctime(o, static_cast<int64_t>(::time(nullptr)) + gUtcOffset);
      o.put(">-------------------- Call stack ---------------------------\r\n");
    } else {
      o.put("Exception ");
      o.hex(vCrashExceptionCode(sig, info ? info->si_code : 0), 8);
      o.put(" at 0x");
      o.hex(uc ? contextPc(uc) : 0, 16);
      o.put(" | ");
      putAsctime(o, static_cast<int64_t>(::time(nullptr)) + gUtcOffset);
      o.put(">-------------------- Call stack -+-------------------------\r\n");
    }
    writeAll(fd, gLine, static_cast<size_t>(o.p - gLine));
    int n = vCrashWalkStack(ucontext, gAddresses, kMaxAddresses);
    writeStackLines(fd, gAddresses, n, gLine, sizeof gLine);
    ::flock(fd, LOCK_UN);
    ::close(fd);
  }
  st.context[0] = 0;

  if (!vCrashContinue.load() && reporterUsable(gReporterPath)) {
    char* argv[] = {gReporterPath, gErrPath, nullptr};
    pid_t pid;
    posix_spawn(&pid, gReporterPath, nullptr, nullptr, argv, environ);
  }
  gBusy.clear(std::memory_order_release);
  dieWith(sig);
}

void copyPath(char* dst, size_t size, const std::string& src) {
  std::snprintf(dst, size, "%s", src.c_str());
}

void setupProcess() {
  copyPath(gErrPath, sizeof gErrPath, vCrashFilePath());
  std::string exe = vProgramFile();
  size_t slash = exe.rfind('/');
  std::string reporter =
      slash == std::string::npos ? std::string() : exe.substr(0, slash + 1) + vCrashReporterName;
  copyPath(gReporterPath, sizeof gReporterPath, reporter);

  tzset();
  time_t now = ::time(nullptr);
  struct tm lt;
  if (localtime_r(&now, &lt)) gUtcOffset = lt.tm_gmtoff;

  void* warm[4];
  backtrace(warm, 4); // loads the unwinder now, not inside the handler

  struct sigaction sa {};
  sa.sa_sigaction = vCrashHandler;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int i = 0; i < 5; ++i) sigaction(kSignals[i], &sa, &gPrevious[i]);
}

} // namespace

uint32_t vCrashExceptionCode(int signal, int code) {
  switch (signal) {
    case SIGSEGV:
      return 0xC0000005; // access violation
    case SIGBUS:
      return 0xC0000006; // in-page error (a mapped file could not be read)
    case SIGILL:
      return code == ILL_PRVOPC || code == ILL_PRVREG ? 0xC0000096 : 0xC000001D;
    case SIGFPE:
      switch (code) {
        case FPE_INTDIV:
          return 0xC0000094;
        case FPE_INTOVF:
          return 0xC0000095;
        case FPE_FLTDIV:
          return 0xC000008E;
        case FPE_FLTRES:
          return 0xC000008F;
        case FPE_FLTOVF:
          return 0xC0000091;
        case FPE_FLTUND:
          return 0xC0000093;
        default:
          return 0xC0000090; // invalid operation
      }
    case SIGABRT:
      return 0x40000015; // fatal application exit
    default:
      return 0xE0000000u | static_cast<uint32_t>(signal & 0xFF);
  }
}

std::string vCrashFilePath() {
  return vProgramSideFile("err");
}
std::string vSnapshotFilePath() {
  return vProgramSideFile("snp");
}

void vInstallCrashHandler(const char* text) {
  std::call_once(gProcessSetup, setupProcess);
  ThreadCrashState& st = tState;
  std::memset(st.context, 0, sizeof st.context);
  if (text) std::strncpy(st.context, text, sizeof st.context - 1);

  if (!st.altStack) {
    size_t size = 64 * 1024;
    long minimum = sysconf(_SC_MINSIGSTKSZ);
    if (minimum > 0 && static_cast<size_t>(minimum) * 4 > size)
      size = static_cast<size_t>(minimum) * 4;
    void* mem = std::malloc(size);
    if (mem) {
      stack_t ss{};
      ss.ss_sp = mem;
      ss.ss_size = size;
      if (sigaltstack(&ss, nullptr) == 0) {
        st.altStack = mem;
        st.altSize = size;
      } else {
        std::free(mem);
      }
    }
  }
  st.installed = true;
}

int vCrashWalkStack(const void* context, uintptr_t* addresses, int max) {
  if (max > kMaxAddresses) max = kMaxAddresses;
  if (max <= 0) return 0;
  void* frames[kMaxAddresses + 32];
  int n = backtrace(frames, kMaxAddresses + 32);
  if (context == nullptr) {
    // The caller's stack: skip this function's own frame.
    int count = 0;
    for (int i = 1; i < n && count < max; ++i)
      addresses[count++] = reinterpret_cast<uintptr_t>(frames[i]);
    return count;
  }
  const ucontext_t* uc = static_cast<const ucontext_t*>(context);
  uintptr_t pc = contextPc(uc);
  addresses[0] = pc;
  int count = 1;
  // The unwinder passes through the signal frame; what follows the faulting
  // instruction is the interrupted thread's own stack.
  for (int i = 0; i < n; ++i) {
    if (reinterpret_cast<uintptr_t>(frames[i]) == pc) {
      for (int j = i + 1; j < n && count < max; ++j)
        addresses[count++] = reinterpret_cast<uintptr_t>(frames[j]);
      return count;
    }
  }
  return walkFrames(contextFp(uc), addresses, count, max);
}

// --- snapshot ---

namespace {

struct TaskTimes {
  unsigned long long start = 0, utime = 0, stime = 0; // clock ticks
  bool ok = false;
};

TaskTimes readTaskTimes(const char* tid) {
  TaskTimes t;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%s/stat", tid);
  FILE* f = std::fopen(path, "r");
  if (!f) return t;
  char buf[1024];
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = 0;
  // Fields after the command name, which is in parentheses and may hold blanks.
  char* p = std::strrchr(buf, ')');
  if (!p) return t;
  ++p;
  unsigned long long v[20] = {};
  // p starts at field 3 (state); utime is field 14, stime 15, starttime 22.
  char state;
  if (std::sscanf(p,
                  " %c %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu "
                  "%llu %llu %llu %llu",
                  &state, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9],
                  &v[10], &v[11], &v[12], &v[13], &v[14], &v[15], &v[16], &v[17], &v[18]) < 20)
    return t;
  t.utime = v[10];
  t.stime = v[11];
  t.start = v[18];
  t.ok = true;
  return t;
}

long long bootTime() {
  FILE* f = std::fopen("/proc/stat", "r");
  if (!f) return 0;
  char line[256];
  long long bt = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "btime %lld", &bt) == 1) break;
  std::fclose(f);
  return bt;
}

void appendDuration(std::string& out, unsigned long long seconds) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%llu:%02llu:%02llu", seconds / 3600, seconds / 60 % 60,
                seconds % 60);
  out += buf;
}

} // namespace

void vCrashSnapshot(const char* reason) {
  std::vector<std::string> tids;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') tids.emplace_back(e->d_name);
    ::closedir(d);
  }
  std::string path = vSnapshotFilePath();
  if (path.empty()) return;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ::flock(fd, LOCK_EX);

  char timeText[64];
  time_t now = ::time(nullptr);
  struct tm lt;
  localtime_r(&now, &lt);
  asctime_r(&lt, timeText);

  std::string rec =
      ">##################################################################\r\n>Threads stats ";
  rec += timeText;
  rec += ">Reason: ";
  rec += reason ? reason : "not passed";
  rec += "\r\n>Threads count : " + std::to_string(tids.size()) + "\r\n";

  const long ticks = sysconf(_SC_CLK_TCK) > 0 ? sysconf(_SC_CLK_TCK) : 100;
  const long long boot = bootTime();
  const std::string self = std::to_string(::gettid());
  for (const std::string& tid : tids) {
    TaskTimes t = readTaskTimes(tid.c_str());
    if (!t.ok) continue; // the thread ended meanwhile
    char buf[256];
    rec += ">==================================================================\r\n";
    std::snprintf(buf, sizeof buf, ">Thread handle : 0x%08X %s\r\n",
                  static_cast<unsigned>(std::stoul(tid)), tid == self ? "(*)" : "");
    rec += buf;
    time_t created = static_cast<time_t>(
        boot + static_cast<long long>(t.start / static_cast<unsigned long long>(ticks)));
    struct tm ct;
    localtime_r(&created, &ct);
    std::snprintf(buf, sizeof buf, ">Creation time : %02d.%02d.%04d %02d:%02d:%02d\r\n", ct.tm_mday,
                  ct.tm_mon + 1, ct.tm_year + 1900, ct.tm_hour, ct.tm_min, ct.tm_sec);
    rec += buf;
    rec += ">Kernel   time : ";
    appendDuration(rec, t.stime / static_cast<unsigned long long>(ticks));
    rec += "\r\n>User     time : ";
    appendDuration(rec, t.utime / static_cast<unsigned long long>(ticks));
    rec += "\r\n>--------------------------- Call stack ---------------------------\r\n";
    writeAll(fd, rec.data(), rec.size());
    rec.clear();
    if (tid == self) {
      uintptr_t addrs[kMaxAddresses];
      int n = vCrashWalkStack(nullptr, addrs, kMaxAddresses);
      char line[4096];
      writeStackLines(fd, addrs, n, line, sizeof line);
    }
  }
  writeAll(fd, rec.data(), rec.size());
  ::flock(fd, LOCK_UN);
  ::close(fd);
}
