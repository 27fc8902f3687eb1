// The thread bridge between a transport and the thread that owns its request
// channel. Transports report from their worker threads; a channel (and every
// window behind it) lives on its owner's thread. A bridge is the channel's
// answer target: a report made on the owner's thread is handled at once, one
// made on any other thread is queued on the owner's answer queue, which the
// owner drains (the window layer from its event loop, tests and tools from a
// plain loop). No window system is involved.
//
// The worker learns at once whether to go on: 0 once the channel has stopped
// the request, else 1. Only the items of a request whose channel asks for it
// (the hypertext request) wait for the handler's own result, with a time
// limit when one is set; a reply that times out is a stop, and the channel
// finds the answer short of its announced count and fails the request.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "connect/vclient.h"

class vAnswerQueue;

class vAnswerBridge : public vAnswerTarget {
 public:
  // handler runs on the owner's thread (the constructing thread) and takes
  // over the status object it is given; its result is the report's answer.
  using Handler = std::function<int32_t(vClient* from, vStatus* answer)>;
  explicit vAnswerBridge(Handler handler);
  // Reports still queued are dropped (their objects deleted).
  ~vAnswerBridge() override;
  vAnswerBridge(const vAnswerBridge&) = delete;
  vAnswerBridge& operator=(const vAnswerBridge&) = delete;

  int32_t onAnswer(vClient* from, vStatus* answer) override;
  // Drops what the transport's previous request left in the queue.
  void onRequestStart(vClient* from) override;

  // While stopped, workers are answered 0 at once.
  void setStopped(bool on);
  bool isStopped() const;
  // Answer items wait for the handler's result (timeoutMs 0: no limit).
  void setWaitForItems(bool on, uint32_t timeoutMs);
  bool onOwnerThread() const;

  struct State;

 private:
  std::shared_ptr<State> state;
};

// The reports queued for one thread's bridges.
class vAnswerQueue {
 public:
  // The calling thread's queue (made on first use).
  static std::shared_ptr<vAnswerQueue> current();
  // Handles the reports queued when the call began, in order (what they
  // queue waits for the next call); when none is queued, waits up to waitMs
  // for one. Only on the queue's own thread. The number handled.
  int32_t pump(uint32_t waitMs = 0);
  // Whether a report waits.
  bool hasPending();
  // Called on the posting thread after each queued report, so that an event
  // loop can wake up and pump (process-wide; null: none).
  static void setWakeHook(std::function<void()> hook);

  // Runs task at the next pump on the queue's thread, outside every report
  // (objects deleted there are on no call stack).
  void postTask(std::function<void()> task);

  struct Entry;
  void post(Entry&& entry);
  ~vAnswerQueue();

 private:
  struct Impl;
  vAnswerQueue();
  std::unique_ptr<Impl> impl;
};

// Pumps the calling thread's queue until done() holds or timeoutMs passed;
// true when done() held.
bool vPumpAnswersUntil(const std::function<bool()>& done, uint32_t timeoutMs);
