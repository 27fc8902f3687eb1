// Crash trace: when a thread faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT),
// the fault and the thread's call stack are appended to the program's ".err"
// file, the crash-report program is started, and the process dies with the
// signal. Also the thread snapshot, a record of every thread of the process in
// the ".snp" file.
//
// The main thread installs the trace before its main loop; vThread installs it
// on every worker thread before the routine runs. A fault on a thread that did
// not install it goes, without a record, to the handler that was in place
// before (a sanitizer's, for instance) or to the signal's default action.
//
// Record of the ".err" file (code page 1251 text, appended, one per fault):
//   ">Exception %08X at 0x%016lX | <asctime text>"        (the time text ends in LF)
//   ">-------------------- Call stack -+-------------------------\r\n"
// or, for a thread installed with a context text,
//   "><context text> | <asctime text>"
//   ">-------------------- Call stack ---------------------------\r\n"
// then one line per stack address that lies in a loaded module, the faulting
// instruction first, then the return addresses, innermost first:
//   "<module file name>\t0x%016lX\t0x%016lX\r\n"   (module base, code address)
// The exception code is the Windows status that names the same fault
// (0xC0000005 access violation, 0xC0000094 integer division by zero, ...;
// see vCrashExceptionCode). Code address minus module base is the address that
// addr2line takes for the module's file.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// When on, the handler writes its record but starts no crash-report program.
// The process still dies with the signal: a fault cannot be resumed here.
extern std::atomic<bool> vCrashContinue;

// The crash-report program's name, looked up in the program's folder. It is
// started only when it is a regular executable file owned by root or by this
// user that neither the group nor others may write, by posix_spawn with the
// ".err" file's full path as its only argument.
constexpr const char* vCrashReporterName = "Quorlane";

// Installs the trace for the calling thread (signal handlers on an alternate
// stack of the thread's own). The text (may be null) becomes the thread's crash
// context text, cut to 254 characters. It stays in force until the handler has
// run once on this thread.
void vInstallCrashHandler(const char* text);

// Fills addresses (room for max, at most 100 used) with the faulting
// instruction of the signal context (a ucontext_t) followed by the return
// addresses of the interrupted thread; returns the count (at least 1). With a
// null context: the caller's own stack.
int vCrashWalkStack(const void* context, uintptr_t* addresses, int max);

// The Windows exception code written for a signal and its si_code.
uint32_t vCrashExceptionCode(int signal, int code);

// Full paths of the ".err" and ".snp" files (beside the program, see
// vprogramdir.h).
std::string vCrashFilePath();
std::string vSnapshotFilePath();

// Appends one record of all threads of the process to the ".snp" file; reason
// may be null ("not passed"). Threads are listed from /proc/self/task; only the
// calling thread's call stack is written (others cannot be suspended here).
void vCrashSnapshot(const char* reason);
