#include "connect/vanswerbridge.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "foundation/vthread.h"

namespace {

std::mutex wakeMutex;
std::function<void()> wakeHook;

// A worker that waits for the handler's result learns of its end here.
struct Reply {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  int32_t result = 0;
  void give(int32_t r) {
    std::lock_guard<std::mutex> g(m);
    done = true;
    result = r;
    cv.notify_all();
  }
};

} // namespace

struct vAnswerBridge::State {
  vAnswerBridge::Handler handler;
  std::thread::id owner;
  std::weak_ptr<vAnswerQueue> queue;
  std::atomic<uint32_t> epoch{1};
  std::atomic<bool> detached{false};
  std::atomic<bool> stopped{false};
  std::atomic<bool> waitItems{false};
  std::atomic<uint32_t> waitMs{0};
};

struct vAnswerQueue::Entry {
  std::shared_ptr<vAnswerBridge::State> state;
  uint32_t epoch = 0;
  vClient* from = nullptr;
  vStatus* answer = nullptr;
  std::shared_ptr<Reply> reply;
  std::function<void()> task;
};

struct vAnswerQueue::Impl {
  std::mutex m;
  std::condition_variable cv;
  std::deque<Entry> entries;
};

vAnswerQueue::vAnswerQueue() : impl(std::make_unique<Impl>()) {}

vAnswerQueue::~vAnswerQueue() {
  for (Entry& e : impl->entries) {
    delete e.answer;
    if (e.reply) e.reply->give(0);
  }
}

std::shared_ptr<vAnswerQueue> vAnswerQueue::current() {
  thread_local std::shared_ptr<vAnswerQueue> mine(new vAnswerQueue());
  return mine;
}

void vAnswerQueue::setWakeHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> g(wakeMutex);
  wakeHook = std::move(hook);
}

static void callWakeHook() {
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> g(wakeMutex);
    hook = wakeHook;
  }
  if (hook) hook();
}

void vAnswerQueue::post(Entry&& entry) {
  bool wasEmpty = false;
  {
    std::lock_guard<std::mutex> g(impl->m);
    wasEmpty = impl->entries.empty();
    impl->entries.push_back(std::move(entry));
  }
  // The owner drains the queue to its end once woken: only the first
  // report of a run wakes it.
  if (!wasEmpty) return;
  impl->cv.notify_all();
  callWakeHook();
}

void vAnswerQueue::postTask(std::function<void()> task) {
  Entry e;
  e.task = std::move(task);
  post(std::move(e));
}

bool vAnswerQueue::hasPending() {
  std::lock_guard<std::mutex> g(impl->m);
  return !impl->entries.empty();
}

int32_t vAnswerQueue::pump(uint32_t waitMs) {
  int32_t handled = 0;
  {
    std::unique_lock<std::mutex> g(impl->m);
    if (impl->entries.empty() && waitMs)
      impl->cv.wait_for(g, std::chrono::milliseconds(waitMs),
                        [&] { return !impl->entries.empty(); });
  }
  // Only what was queued when the turn began: a task that posts its next
  // step (a delivery spread over turns) lets the event loop run in between.
  size_t due = 0;
  {
    std::lock_guard<std::mutex> g(impl->m);
    due = impl->entries.size();
  }
  for (; due > 0; --due) {
    Entry e;
    {
      std::lock_guard<std::mutex> g(impl->m);
      if (impl->entries.empty()) break;
      e = std::move(impl->entries.front());
      impl->entries.pop_front();
    }
    if (e.task) {
      e.task();
      ++handled;
      continue;
    }
    int32_t result = 0;
    // A report of a request that has been replaced, or of a bridge that is
    // gone, is dropped.
    if (e.state->detached || e.epoch != e.state->epoch)
      delete e.answer;
    else
      result = e.state->handler(e.from, e.answer);
    if (e.reply) e.reply->give(result);
    ++handled;
  }
  // What the handled entries queued found the queue busy and woke no one.
  if (hasPending()) callWakeHook();
  return handled;
}

vAnswerBridge::vAnswerBridge(Handler handler) : state(std::make_shared<State>()) {
  state->handler = std::move(handler);
  state->owner = std::this_thread::get_id();
  state->queue = vAnswerQueue::current();
}

vAnswerBridge::~vAnswerBridge() {
  state->detached = true;
}

bool vAnswerBridge::onOwnerThread() const {
  return std::this_thread::get_id() == state->owner;
}

void vAnswerBridge::setStopped(bool on) {
  state->stopped = on;
}

bool vAnswerBridge::isStopped() const {
  return state->stopped;
}

void vAnswerBridge::setWaitForItems(bool on, uint32_t timeoutMs) {
  state->waitItems = on;
  state->waitMs = timeoutMs;
}

void vAnswerBridge::onRequestStart(vClient*) {
  state->epoch.fetch_add(1);
  state->stopped = false;
}

int32_t vAnswerBridge::onAnswer(vClient* from, vStatus* answer) {
  if (state->detached) {
    delete answer;
    return 0;
  }
  // The handler may delete this bridge: the state outlives the call.
  std::shared_ptr<State> keep = state;
  if (onOwnerThread()) return keep->handler(from, answer);
  std::shared_ptr<vAnswerQueue> queue = state->queue.lock();
  if (!queue) {
    delete answer;
    return 0;
  }
  const bool wait = state->waitItems && answer && answer->getCode() == ANSWER_ITEM;
  vAnswerQueue::Entry e;
  e.state = state;
  e.epoch = state->epoch;
  e.from = from;
  e.answer = answer;
  std::shared_ptr<Reply> reply;
  if (wait) {
    reply = std::make_shared<Reply>();
    e.reply = reply;
  }
  queue->post(std::move(e));
  if (!reply) return state->stopped ? 0 : 1;
  // The handler's own result; a stopped request or a thread asked to stop
  // ends the wait, and so does the time limit.
  const uint32_t limit = state->waitMs;
  const auto begin = std::chrono::steady_clock::now();
  std::unique_lock<std::mutex> g(reply->m);
  while (!reply->done) {
    if (state->stopped || state->detached || vThreadStopRequested()) return 0;
    if (limit && std::chrono::steady_clock::now() - begin > std::chrono::milliseconds(limit))
      return 0;
    reply->cv.wait_for(g, std::chrono::milliseconds(50));
  }
  return reply->result;
}

bool vPumpAnswersUntil(const std::function<bool()>& done, uint32_t timeoutMs) {
  std::shared_ptr<vAnswerQueue> queue = vAnswerQueue::current();
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    queue->pump(10);
  }
  return true;
}
