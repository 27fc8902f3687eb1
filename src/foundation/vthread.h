// vThread: the library's worker thread. Socket streams, the directory-lock
// refresh thread, request channels and document lists run their routines
// through it.
//
// A thread cannot be ended safely from outside, so stopping one is a request:
// stop() raises the thread's stop flag, calls the wake hook that its owner set
// (a socket stream closes its socket there, a waiter sets its event), and gives
// the routine a grace period. A routine that has not ended by then is left to
// run on detached and reported as killed, with the exit code vThreadKilledCode;
// its owner must not free what the routine still uses.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/vstatus.h"
#include "foundation/vsync.h"

// The routine run by a vThread: takes the data pointer given to start; the
// result is ignored.
typedef void (*vThreadRoutine)(void* data);

// Exit code reported for a thread that did not end within the grace period.
constexpr uint32_t vThreadKilledCode = 0x89ABCDEF;
// Exit code while the thread is still running.
constexpr uint32_t vThreadStillActive = 259;

// True when the vThread that runs the calling routine has been asked to stop;
// false on threads that vThread did not start.
bool vThreadStopRequested();

class vThread : public vStatus {
 public:
  vThread();
  ~vThread() override; // stop(false)
  vThread(const vThread&) = delete;
  vThread& operator=(const vThread&) = delete;

  // Starts routine(data) on a new thread that installs the crash trace first.
  // Returns the new thread's id, or 0 with erThreadStart ("Start", errno) set
  // when it could not be created. An exception escaping the routine ends the
  // process. A thread still running is first let go (closeHandle);
  // its users stop it before starting again.
  uint32_t start(vThreadRoutine routine, void* data);
  // start without waiting for the new thread to run: true when it was
  // created. A thread accepting connections starts one per connection and
  // goes on accepting instead of waiting to be scheduled again each time.
  // getId waits for the id when the thread has not told it yet.
  bool launch(vThreadRoutine routine, void* data);

  // Whether the thread still runs; notices its end and releases it.
  bool isRunning();

  // Asks the thread to stop and waits for it: without limit when wait is true,
  // else 1000 ms. Returns true only when the thread had to be left running
  // (reported as killed); false when it ended by itself or was not running.
  bool stop(bool wait);

  // Forgets the thread: joins it when it has ended, detaches it otherwise.
  void closeHandle();

  // The wake hook: called (on the stopping thread) by requestStop so that a
  // routine blocked in a socket or a wait returns. May be null.
  void setWakeHook(void (*hook)(void*), void* arg);

  // Raises the stop flag and calls the wake hook; does not wait.
  void requestStop();
  bool isStopRequested() const;

  // The thread's id (0 when none was started); see launch.
  uint32_t getId() const;
  // 0 once ended normally, vThreadKilledCode when left running after stop,
  // vThreadStillActive while running.
  uint32_t getExitCode() const { return exitCode_; }

  // Keeps threads for later routines, for a process that starts a thread
  // for each of many short tasks (a server for each connection): a thread
  // whose routine ended waits for the next one instead of ending, and a
  // thread of its own makes `spare` threads ahead, so that a start finds
  // one waiting instead of making one. A waiting thread beyond the spares
  // ends after idleMs. 0 spares (as at start) ends the waiting threads: each
  // routine then gets a thread of its own again. Threads made ahead keep the
  // signal mask of the caller and run prepare (when given) before they first
  // wait, so that what a routine's first run would set up on its thread
  // is there already. A child process made by fork keeps none.
  static void keepSpareThreads(uint32_t spare, uint32_t idleMs, void (*prepare)() = nullptr);
  // The kept threads waiting for a routine now.
  static uint32_t waitingThreads();

  // Grace period of stop(false), in milliseconds.
  static constexpr uint32_t graceMs = 1000;

  struct Control; // shared between the owner and the running thread

 private:
  bool waitEnd(uint32_t ms);
  // launch, handing the new thread's state to state when given.
  bool launch(vThreadRoutine routine, void* data, std::shared_ptr<Control>* state);

  std::shared_ptr<Control> ctl_;
  // Known once the thread told it (kept after the thread ended).
  mutable std::atomic<uint32_t> id_{0};
  int32_t running_ = 0;
  uint32_t exitCode_ = 0;
  void (*hook_)(void*) = nullptr;
  void* hookArg_ = nullptr;
};

// work(0) .. work(n - 1), each on a thread of its own, work(0) on the calling
// thread; a part no thread could be started for runs on the calling thread
// too. Returns when every part has ended.
void vRunOnThreads(size_t n, const std::function<void(size_t)>& work);
