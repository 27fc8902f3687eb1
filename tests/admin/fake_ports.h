// Fake ports of the administration's cores: modules as scripted records,
// requests recorded and answered by the test, an injected clock, and a
// process window that records what it was shown. Everything runs on the
// test's thread; tasks posted to the main thread run when the test pumps
// its answer queue (pump()).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "admin/vadminports.h"
#include "admin/vprocessmodel.h"
#include "admin/vretryprompt.h"
#include "connect/vanswerbridge.h"
#include "connect/vclient.h"
#include "connect/vinfomodule.h"
#include "foundation/vcodepage.h"
#include "foundation/vprm.h"
#include "protocol/vsprotocol.h"

namespace admintest {

// A window that records: the status lines and log lines it was shown, the
// beeps, the prompts (answered from the script).
class RecordingDisplay : public vProcessDisplay {
 public:
  explicit RecordingDisplay(vProcessModel& m) : model(m) {}
  // The model is touched only while it still exists and still points at this display. The gone
  // flag is tested first because model is a reference that may no longer be valid after
  // modelGone(), and a display set later must not be detached.
  ~RecordingDisplay() override {
    if (!gone && model.getDisplay() == this) model.setDisplay(nullptr);
  }
  void modelGone() override { gone = true; }
  void refresh() override {
    const std::string status = vFromCp1251(model.getStatusLine().c_str());
    // Only changes of status are kept, while a percent is added on each call. Refreshes showing A,
    // A, B leave two statuses and three percents, so the two lists can't be matched by index.
    if (statuses.empty() || statuses.back() != status) statuses.push_back(status);
    percents.push_back(model.getPercent());
  }
  void beep() override { ++beeps; }
  bool confirmStop() override {
    ++stopQuestions;
    return stopAnswer;
  }
  int32_t askRetry(int32_t flags, const vString& text) override {
    retries.push_back({flags, vFromCp1251(text.c_str())});
    return retryAnswer;
  }
  // An empty nextDiskAnswer gives 0 and leaves path as it was; otherwise path is overwritten in
  // code page 1251.
  int32_t askNextDisk(vString& path) override {
    ++nextDisks;
    if (nextDiskAnswer.empty()) return 0;
    path.assign(vToCp1251(nextDiskAnswer).c_str());
    return 2;
  }
  void startTimer() override { timerOn = true; }
  void stopTimer() override { timerOn = false; }
  void close(bool ok) override { closedWith = ok ? 1 : 0; }

  vProcessModel& model;
  std::vector<std::string> statuses;
  std::vector<int32_t> percents;
  int beeps = 0;
  int stopQuestions = 0;
  bool stopAnswer = true;
  std::vector<std::pair<int32_t, std::string>> retries;
  int32_t retryAnswer = 0;
  int nextDisks = 0;
  std::string nextDiskAnswer;
  bool timerOn = false;
  // Stays -1 until close() is called, then holds 1 for ok and 0 otherwise, so a test can tell "not
  // closed" from "closed with failure".
  int closedWith = -1;
  bool gone = false;
};

// The defaults describe a module for which everything succeeds, so a test sets only what should
// differ. active is the present state; activates decides whether activate() may turn it on.
struct FakeModule {
  bool local = true;
  bool active = true;
  bool activates = true;
  bool locks = true;
  bool fromUpdate = false;
  uint32_t rights = vsRightAll | vsRightShip | vsRightMaster;
  std::string activationError;
};

// One recorded request.
struct SentRequest {
  // A request has either module or source set, never both; argument is filled only for source
  // requests.
  vInfoModule* module = nullptr;
  vDataSource* source = nullptr;
  uint32_t code = 0;
  int32_t argument = 0;
  std::unique_ptr<vPrmList> list;
  // Not owned. It must be non-null and still alive when answer() is called, which notifies it
  // without a check.
  vAnswerTarget* target = nullptr;
};

class FakePorts : public vAdminPorts {
 public:
  bool updateMode() override { return unattended; }
  void quit(int32_t code) override { quits.push_back(code); }
  void errorBox(const vString& text) override { errors.push_back(vFromCp1251(text.c_str())); }
  void assistantButtonData(const char* section) override { assistant.push_back(section); }

  bool fromUpdateSource(vInfoModule& m) override { return of(m).fromUpdate; }
  bool isLocal(vInfoModule& m) override { return of(m).local; }
  uint32_t rights(vInfoModule& m) override { return of(m).rights; }
  bool isActive(vInfoModule& m) override { return of(m).active; }
  bool activate(vInfoModule& m, vString& error) override {
    // Logged before the outcome is known, so failed attempts show up in events too.
    events.push_back("activate " + name(m));
    if (!of(m).activates) {
      error.assign(vToCp1251(of(m).activationError).c_str());
      return false;
    }
    of(m).active = true;
    return true;
  }
  bool lockForAdmin(vInfoModule& m) override {
    events.push_back("lock " + name(m));
    return of(m).locks;
  }
  void releaseAfterAdmin(vInfoModule& m) override { events.push_back("release " + name(m)); }
  vString title(vInfoModule& m) override { return vString(("\"" + name(m) + "\"").c_str()); }
  vsScheme* scheme(vInfoModule&) override { return schemeForCards; }
  int32_t moduleId(vInfoModule& m) override { return int32_t(m.getId()); }
  vDataSource* source(vInfoModule&) override { return remoteSource; }

  bool request(vInfoModule& m, uint32_t code, std::unique_ptr<vPrmList> list,
               vAnswerTarget* target) override {
    events.push_back("request " + name(m) + " " + std::to_string(code));
    // A refused request appears in events but not in sent, so it never becomes pending; its list
    // is destroyed on return.
    if (refuseRequests) return false;
    auto r = std::make_unique<SentRequest>();
    r->module = &m;
    r->code = code;
    r->list = std::move(list);
    r->target = target;
    sent.push_back(std::move(r));
    return true;
  }
  bool sourceRequest(vDataSource& s, uint32_t code, int32_t argument,
                     std::unique_ptr<vPrmList> list, vAnswerTarget* target) override {
    events.push_back("source request " + std::to_string(code));
    auto r = std::make_unique<SentRequest>();
    r->source = &s;
    r->code = code;
    r->argument = argument;
    r->list = std::move(list);
    r->target = target;
    sent.push_back(std::move(r));
    return true;
  }
  bool serverTime(vInfoModule&, vDateTime& out) override {
    // The server's clock is separate and is not moved by sleep(). With the defaults it reads 10:00
    // while now() starts at 12:00.
    out.assign(serverClock);
    return true;
  }
  vString sourceError(vDataSource&, bool clear) override {
    // Copied before the clearing, so a call with clear set still returns the text and the next one
    // returns an empty string.
    vString e(vToCp1251(peerError).c_str());
    if (clear) peerError.clear();
    return e;
  }
  bool isLocalSource(vDataSource&) override { return false; }
  vDataSource* sourceById(int32_t) override { return remoteSource; }

  vDateTime now() override {
    std::lock_guard<std::mutex> g(clockLock);
    return clock;
  }
  // With the gate closed a sleep waits until the test grants it (or the
  // sleeper is stopped); each sleep moves the clock on by its time.
  void sleep(uint32_t ms, const std::atomic<bool>& stop) override {
    std::unique_lock<std::mutex> g(clockLock);
    if (gated) {
      // The wait releases clockLock, which lets grant() and now() run meanwhile. The 20 second
      // limit keeps a forgotten grant from hanging the test; on expiry the sleep proceeds without
      // using up a grant.
      gate.wait_for(g, std::chrono::seconds(20), [&] { return granted > 0 || stop.load(); });
      if (granted > 0) --granted;
    }
    // Whole seconds only: 2500 ms moves the clock by 2, and anything under 1000 ms leaves it
    // alone. A stopped sleep doesn't move the clock but is still counted.
    if (!stop) clock.addSeconds(ms / 1000);
    ++sleeps;
  }
  void grant(int n) {
    std::lock_guard<std::mutex> g(clockLock);
    // Grants add up and may come ahead of the sleeps: grant(3) lets three gated sleeps through.
    granted += n;
    gate.notify_all();
  }
  std::shared_ptr<vProcessModel> newProcess() override {
    auto model = std::make_shared<vProcessModel>(refreshPeriod);
    auto display = std::make_unique<RecordingDisplay>(*model);
    // The model gets a plain pointer, which stays valid when the unique_ptr is moved into
    // displays. Keeping the model as well lets a test inspect both after the process has dropped
    // its own reference.
    model->setDisplay(display.get());
    displays.push_back(std::move(display));
    models.push_back(model);
    return model;
  }
  void refreshUpdatePage() override { events.push_back("refresh update page"); }

  // The script.
  FakeModule& of(vInfoModule& m) { return modules[m.getId()]; }
  static std::string name(vInfoModule& m) { return "M" + std::to_string(m.getId()); }
  // The newest display; newProcess() must have been called first.
  RecordingDisplay& display() { return *displays.back(); }

  // The oldest request not yet answered, or null.
  SentRequest* pending() { return sent.size() > answered ? sent[answered].get() : nullptr; }
  // Answers the oldest pending request with the items, then its end.
  void answer(std::vector<vPrm*> items) {
    SentRequest* r = pending();
    ASSERT_NE(r, nullptr) << "no request to answer";
    // Advanced before notifying, because the target may send its next request from inside
    // onNotify(). r survives that, since growth of sent moves the unique_ptrs and not the records.
    ++answered;
    for (vPrm* item : items) {
      r->target->onNotify(r->code, item);
      // Items must come from new and are owned here, so a target may use one only during its
      // onNotify() call.
      delete item;
    }
    // A null item marks the end and is sent even when there are no items.
    r->target->onNotify(r->code, nullptr);
  }
  // Runs what was posted to the main thread.
  void pump() {
    // Repeats until a pass runs nothing, so tasks posted by other tasks are run too.
    while (vAnswerQueue::current()->pump(0) > 0) {}
  }

  bool unattended = false;
  bool refuseRequests = false;
  std::vector<int32_t> quits;
  std::vector<std::string> errors;
  std::vector<std::string> assistant;
  // One shared log in call order, letting a test check sequences such as lock, request, release
  // across modules.
  std::vector<std::string> events;
  // Keyed by module id; of() creates a default record the first time an id is asked for.
  std::map<uint32_t, FakeModule> modules;
  std::vector<std::unique_ptr<SentRequest>> sent;
  // Index of the oldest unanswered entry in sent. Answered records stay there for inspection: with
  // three sent and one answered, pending() is sent[1].
  size_t answered = 0;
  vsScheme* schemeForCards = nullptr;
  vDataSource* remoteSource = nullptr;
  vDateTime serverClock{2031, 3, 5, 10, 0, 0};
  std::mutex clockLock;
  std::condition_variable gate;
  bool gated = false;
  int granted = 0;
  vDateTime clock{2031, 3, 5, 12, 0, 0};
  int sleeps = 0;
  int32_t refreshPeriod = 5;
  std::string peerError;
  std::vector<std::unique_ptr<RecordingDisplay>> displays;
  std::vector<std::shared_ptr<vProcessModel>> models;
};

} // namespace admintest
