// The request channel's rules over a scripted transport: retries of a
// remote exchange, a refusal in the result word, an answer cut short, a
// cancel while the transport is busy, request 0, the pool's trimming and the
// window-side helpers. The transport answers on the owner's thread, so every
// report reaches the channel at once.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "connect/vanswerbridge.h"
#include "connect/vclient.h"
#include "connect/vconnglobals.h"
#include "connect/vdatasourcelist.h"
#include "connect/vdatasource.h"
#include "connect/vinfomodule.h"
#include "foundation/vcodepage.h"
#include "foundation/vinifile.h"
#include "foundation/vstream.h"
#include "connect/vrequestchannel.h"
#include "connect/vshellhooks.h"
#include "connect_test_util.h"
#include "protocol/vsprotocol.h"

namespace {

// One scripted exchange: the reports a request gets.
struct Report {
  uint32_t code;
  int32_t value;
  int32_t item = 0; // for ANSWER_ITEM
};
using Script = std::vector<Report>;

class FakeClient : public vClient {
 public:
  explicit FakeClient(vAnswerTarget* t) : target(t) { status = &own; }
  bool request(uint32_t command, int32_t, vPrmList*, uint32_t) override {
    ++requests;
    if (target) target->onRequestStart(this);
    if (holdReports) {
      busy = true;
      return true;
    }
    Script s = scripts.empty() ? Script{{ANSWER_BEGIN, 0}, {ANSWER_DONE, 1}} : scripts.front();
    if (!scripts.empty() && scripts.size() > 1) scripts.pop_front();
    for (const Report& r : s) send(r);
    return true;
  }
  int32_t send(const Report& r) {
    if (r.code == ANSWER_FAILED) own.setError(uint32_t(r.value) & 0x7FFFFFFF);
    return target->onAnswer(
        this, new vAnswer(r.code, r.value, r.code == ANSWER_ITEM ? new vPrm(r.item) : nullptr));
  }
  bool cancel(int32_t) override {
    ++cancels;
    return true;
  }
  bool connect() override {
    connected = true;
    return target->onAnswer(this, new vAnswer(CLIENT_CONNECTED, 0)) != 0 || true;
  }
  bool isBusy() override { return busy; }
  bool isConnected() override { return connected; }

  vAnswerTarget* target;
  vStatus own;
  std::deque<Script> scripts;
  bool holdReports = false;
  bool busy = false;
  bool connected = false;
  int requests = 0;
  int cancels = 0;
};

// A remote source whose transports are scripted.
class FakeSource : public vDataSource {
 public:
  explicit FakeSource(std::shared_ptr<vShellPort> shell)
      : vDataSource("fakehost", "1", std::move(shell)) {}
  vClient* createClient(vAnswerTarget* target) override {
    auto* c = new FakeClient(target);
    if (!next.empty()) {
      c->scripts = next;
    }
    c->holdReports = hold;
    made.push_back(c);
    return c;
  }
  std::deque<Script> next;
  bool hold = false;
  std::vector<FakeClient*> made;
};

struct Window : vAnswerTarget {
  std::vector<std::string> events;
  int stops = 0;
  void onNotify(uint32_t code, const void* value) override {
    events.push_back(value ? "item " + std::to_string(static_cast<const vPrm*>(value)->getInt())
                           : "end " + std::to_string(code));
  }
  void onRequestFailed(uint32_t, uint32_t status) override {
    events.push_back("failed " + std::to_string(status));
  }
  void onStopCommand() override { ++stops; }
};

class Channels : public connect_test::ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    shell->connectionDialog = [this](vDataSource&) {
      ++dialogs;
      return false;
    };
  }
  int dialogs = 0;
};

const Script kAnswer = {
    {ANSWER_BEGIN, 2}, {ANSWER_ITEM, 0, 7}, {ANSWER_ITEM, 0, 8}, {ANSWER_DONE, 1}};
const Script kNetFailure = {{ANSWER_FAILED, int32_t(erNetReceive | 0x80000000u)}};

} // namespace

TEST_F(Channels, RemoteExchangesAreRetriedWhileNoItemCame) {
  const std::string end = "end " + std::to_string(RQ_NOP);
  struct Case {
    const char* name;
    std::deque<Script> scripts;
    std::vector<std::string> events;
    int requests;
    int dialogs;
  } cases[] = {
      {"three failures, then the answer",
       {kNetFailure, kNetFailure, kNetFailure, kAnswer},
       {"item 7", "item 8", end},
       4,
       0},
      {"five failures in a row",
       {kNetFailure},
       {"failed " + std::to_string(erNetReceive), end},
       5,
       1},
      {"a refusal in the result word of done",
       {{{ANSWER_DONE, int32_t(erNoRight | 0x80000000u)}}},
       {"failed " + std::to_string(erNoRight), end},
       5,
       0},
      {"an answer cut short after its first item: no retry, failed",
       {{{ANSWER_BEGIN, 3}, {ANSWER_ITEM, 0, 1}, {ANSWER_DONE, 1}}},
       {"item 1", "failed " + std::to_string(erNetReceive), end},
       1,
       1},
      {"the user's break ends as done", {{{ANSWER_FAILED, int32_t(erUserBreak)}}}, {end}, 1, 0},
  };
  for (Case& c : cases) {
    FakeSource source(shell);
    source.next = c.scripts;
    Window w;
    messages.clear();
    dialogs = 0;
    source.sendRequest(RQ_NOP, 1, nullptr, &w, 0);
    // The questions of a failure come after the failing call.
    vAnswerQueue::current()->pump(0);
    EXPECT_EQ(c.events, w.events) << c.name;
    ASSERT_EQ(1u, source.made.size()) << c.name;
    EXPECT_EQ(c.requests, source.made[0]->requests) << c.name;
    EXPECT_EQ(c.dialogs, dialogs) << c.name;
    EXPECT_TRUE(source.channel(0)->isFree()) << c.name;
  }
}

// A refusal of the dispatcher comes as a bare code: the message the user
// reads names the request and the module asked, not "запроса  к модулю 0".
TEST_F(Channels, ARefusalNamesTheRequestAndTheModule) {
  FakeSource source(shell);
  source.next = {{{ANSWER_DONE, int32_t(erNoRight | 0x80000000u)}}};
  Window w;
  messages.clear();
  source.sendRequest(RQ_GETMODULESTATISTICS, 3, nullptr, &w, 0);
  vAnswerQueue::current()->pump(0);
  ASSERT_EQ(1u, messages.size());
  EXPECT_EQ(vToCp1251("Недостаточно прав для запроса RQ_GETMODULESTATISTICS к модулю 3."),
            messages[0]);
}

// A server that refuses the client's version: no connection dialog but the
// support page question, and only Yes opens the page.
TEST_F(Channels, ClientVersionRefusalOffersTheSupportPage) {
  std::vector<std::string> opened;
  shell->supportPage.assign("http://support.example/");
  shell->openUrl = [&](const char* url) { opened.emplace_back(url); };
  for (int32_t reply : {vIdNo, vIdYes}) {
    FakeSource source(shell);
    source.next = {{{ANSWER_FAILED, int32_t(erClientVersion)}}};
    Window w;
    messages.clear();
    answer = reply;
    source.sendRequest(RQ_NOP, 1, nullptr, &w, 0);
    vAnswerQueue::current()->pump(0);
    EXPECT_EQ(w.events.front(), "failed " + std::to_string(erClientVersion));
    ASSERT_EQ(1u, messages.size());
    EXPECT_EQ(0u, messages[0].find(vToCp1251("Версия клиентской программы не соответствует")));
    EXPECT_NE(std::string::npos, messages[0].find("http://support.example/"));
  }
  EXPECT_EQ(0, dialogs);
  EXPECT_EQ(std::vector<std::string>{"http://support.example/"}, opened);
}

TEST_F(Channels, CancelWhileBusyEndsAtOnceAndDropsWhatFollows) {
  FakeSource source(shell);
  source.hold = true;
  Window w;
  source.sendRequest(RQ_NOP, 1, nullptr, &w, 0);
  vRequestChannel* ch = source.channel(0);
  EXPECT_FALSE(ch->isFree());
  ch->cancel();
  EXPECT_EQ(std::vector<std::string>{"end " + std::to_string(RQ_NOP)}, w.events);
  EXPECT_TRUE(ch->isCancelled());
  // The transport's next report releases the channel; nothing reaches the
  // window, and the transport is told to stop.
  FakeClient* t = source.made[0];
  EXPECT_EQ(0, t->send({ANSWER_ITEM, 0, 5}));
  EXPECT_EQ(0, t->send({ANSWER_DONE, 1}));
  EXPECT_EQ(1u, w.events.size());
  EXPECT_TRUE(ch->isFree());
  EXPECT_GE(t->cancels, 1);
}

// The window helpers find a window's channels on any source of this thread,
// in the data-source list or not. A cancelled channel forgets its window
// before the window hears of the end, so a window asking again from that
// end (as a list does for its next portion) is refused while its requests
// are being cancelled, idle transport or busy, and a request it makes after
// the cancel is its own and is answered in full.
TEST_F(Channels, ACancelledWindowIsRefusedMeanwhileAndNeverTouchedAgain) {
  struct AskingAgain : Window {
    FakeSource* source = nullptr;
    int asked = 0, refused = 0;
    void onNotify(uint32_t code, const void* value) override {
      Window::onNotify(code, value);
      if (value || !source) return;
      ++asked;
      if (!source->sendRequest(RQ_NOP, 1, nullptr, this, 0)) ++refused;
    }
  };
  for (bool busy : {false, true}) {
    SCOPED_TRACE(busy ? "busy transport" : "idle transport");
    FakeSource source(shell);
    source.hold = true;
    // Another window's channel, free, before the list's in the pool.
    Window other;
    source.sendRequest(RQ_NOP, 1, nullptr, &other, 0);
    AskingAgain w;
    source.sendRequest(RQ_NOP, 1, nullptr, &w, 0);
    ASSERT_EQ(2, source.channelCount());
    source.made[0]->send({ANSWER_BEGIN, 0});
    source.made[0]->send({ANSWER_DONE, 1});
    ASSERT_TRUE(source.channel(0)->isFree());
    EXPECT_EQ(source.channel(1), findChannel(&w)) << "a source outside the list";
    source.made[1]->busy = busy;
    w.source = &source;
    EXPECT_TRUE(cancelWindowRequests(&w));
    EXPECT_EQ(std::vector<std::string>{"end " + std::to_string(RQ_NOP)}, w.events);
    EXPECT_EQ(1, w.asked);
    EXPECT_EQ(1, w.refused) << "asked again while being cancelled";
    EXPECT_FALSE(isWindowWaiting(&w)) << "a cancelled channel names no window";
    EXPECT_EQ(busy, !source.channel(1)->isFree()) << "a busy one waits for its next report";
    EXPECT_EQ(2, source.made[0]->requests + source.made[1]->requests) << "nothing more was sent";
    // What the cancelled transport still reports reaches no window.
    source.made[1]->busy = false;
    EXPECT_EQ(0, source.made[1]->send({ANSWER_ITEM, 0, 5}));
    EXPECT_EQ(0, source.made[1]->send({ANSWER_DONE, 1}));
    EXPECT_EQ(1u, w.events.size());
    EXPECT_TRUE(source.channel(1)->isFree());
    // Asked again after the cancel: answered in full.
    w.source = nullptr;
    w.events.clear();
    for (auto* c : source.made) c->holdReports = false;
    ASSERT_TRUE(source.sendRequest(RQ_NOP, 1, nullptr, &w, 0));
    EXPECT_EQ(std::vector<std::string>{"end " + std::to_string(RQ_NOP)}, w.events);
    EXPECT_FALSE(isWindowWaiting(&w));
  }
}

TEST_F(Channels, ConnectOnlyEscapeAndTheWindowHelpers) {
  FakeSource source(shell);
  Window w;
  source.sendRequest(0, 0, nullptr, &w, 0);
  EXPECT_EQ(std::vector<std::string>{"end 0"}, w.events) << "request 0 only connects";

  int escapes = 0;
  shell->escapeDown = [&] { return ++escapes > 0; };
  FakeSource answering(shell);
  answering.next = {kAnswer};
  Window v;
  answering.sendRequest(RQ_NOP, 1, nullptr, &v, 0);
  EXPECT_EQ(2, v.stops) << "the window's stop command once per item";
}

TEST_F(Channels, PoolTrimsIdleChannelsFromSeven) {
  FakeSource source(shell);
  source.hold = true;
  std::vector<std::unique_ptr<Window>> ws;
  for (int i = 0; i < 7; ++i) {
    ws.push_back(std::make_unique<Window>());
    source.sendRequest(RQ_NOP, 1, nullptr, ws.back().get(), 0);
  }
  ASSERT_EQ(7, source.channelCount());
  // A release with seven in the pool takes the idle ones along and keeps
  // itself; below seven nothing goes.
  source.made[0]->send({ANSWER_DONE, 1});
  EXPECT_EQ(7, source.channelCount()) << "no other channel was idle";
  source.made[1]->send({ANSWER_DONE, 1});
  EXPECT_EQ(6, source.channelCount()) << "the idle first one went, the released one stays";
  EXPECT_TRUE(source.channel(0)->isFree());
  source.made[2]->send({ANSWER_DONE, 1});
  EXPECT_EQ(6, source.channelCount());
  // With six channels a release deletes nothing.
  FakeSource six(shell);
  six.hold = true;
  std::vector<std::unique_ptr<Window>> more;
  for (int i = 0; i < 6; ++i) {
    more.push_back(std::make_unique<Window>());
    six.sendRequest(RQ_NOP, 1, nullptr, more.back().get(), 0);
  }
  six.made[0]->send({ANSWER_DONE, 1});
  six.made[1]->send({ANSWER_DONE, 1});
  EXPECT_EQ(6, six.channelCount());
  vPumpAnswersUntil([] { return false; }, 20);
}

namespace {

void addFile(vPrmList& list, const char* name, const std::string& content) {
  list.add(new vPrm(name));
  vMemStream bytes(256, 256);
  bytes.writeBlock(content.data(), uint32_t(content.size()));
  bytes.seek(0);
  list.appendStream(&bytes);
}

} // namespace

// A server's module list lands in the cache folders: the description as
// "mdc", "demo.sdf" beside it, other templates in "Template"; clearing keeps
// only the descriptions, or removes everything.
TEST_F(Channels, ModuleListIntoTheCacheAndClearingIt) {
  FakeSource source(shell);
  vPrmList list;
  list.add(new vPrm(int32_t(5)));
  list.add(new vPrm("law"));
  vMemStream description(256, 256);
  description.writeBlock("[Module]\nId=5\n", 14);
  description.seek(0);
  list.appendStream(&description);
  addFile(list, "demo.sdf", "demo");
  addFile(list, "card.sdf", "card");
  addFile(list, "law.ico", "icon");
  EXPECT_TRUE(source.storeModuleList(list)) << std::hex << source.getCode();
  ASSERT_EQ(1, source.getCount());
  EXPECT_EQ(5u, source.module(0)->getId());
  const std::string folder = work("cache/fakehost_1/cache5/");
  EXPECT_EQ("[Module]\nId=5\n", connect_test::readFile(folder + "law.mdc"));
  EXPECT_EQ("demo", connect_test::readFile(folder + "demo.sdf"));
  EXPECT_EQ("card", connect_test::readFile(folder + "Template/card.sdf"));
  EXPECT_EQ("icon", connect_test::readFile(folder + "law.ico"));

  // The same list again overwrites and reloads; no second module.
  EXPECT_FALSE(source.storeModuleList(list)) << "nothing new";
  EXPECT_EQ(1, source.getCount());

  // Names from the server are bare names.
  for (const char* hostile : {"../evil", "/tmp/evil", "a/b"}) {
    vPrmList bad;
    bad.add(new vPrm(int32_t(6)));
    bad.add(new vPrm(hostile));
    addFile(bad, "x", "x");
    source.clearError();
    EXPECT_FALSE(source.storeModuleList(bad)) << hostile;
    EXPECT_EQ(uint32_t(erFileOpen), source.getCode()) << hostile;
  }
  EXPECT_FALSE(connect_test::fileExists(work("cache/evil")));

  ASSERT_TRUE(source.clearCache(nullptr, false));
  EXPECT_TRUE(connect_test::fileExists(folder + "law.mdc"));
  EXPECT_FALSE(connect_test::fileExists(folder + "law.ico"));
  EXPECT_FALSE(connect_test::fileExists(folder + "demo.sdf"));
  EXPECT_FALSE(connect_test::fileExists(folder + "Template"));
  ASSERT_TRUE(source.clearCache(nullptr, true));
  EXPECT_FALSE(connect_test::fileExists(work("cache/fakehost_1")));
  EXPECT_TRUE(connect_test::fileExists(work("cache"))) << "only the source's own folder";
}

// An off-line remote source answers from its cache alone: without a cache
// only the end arrives, and no transport is asked.
TEST_F(Channels, OffLineSourceWithoutACacheOnlyEnds) {
  FakeSource source(shell);
  vIniFile ini((scratch / "servers.ini").c_str());
  ini.setInt("Server0", "OL", 0);
  source.load(ini, "Server0");
  ASSERT_FALSE(source.isConnected());
  Window w;
  source.sendRequest(RQ_GETDOCTEXT, 1, nullptr, &w, 0);
  EXPECT_EQ(std::vector<std::string>{"end " + std::to_string(RQ_GETDOCTEXT)}, w.events);
  ASSERT_EQ(1u, source.made.size());
  EXPECT_EQ(0, source.made[0]->requests);
}

// The global objects and the window-side helpers over them.
TEST_F(Channels, GlobalObjectsAndTheWindowHelpers) {
  Window w;
  EXPECT_FALSE(isWindowWaiting(&w)) << "no data-source list yet";
  EXPECT_FALSE(anyRequestWaiting());
  createGlobalObjects(shell);
  ASSERT_NE(nullptr, vDataSources());
  ASSERT_NE(nullptr, vDataSources()->findLocalBase())
      << "a list without servers gets the local base";
  EXPECT_EQ(shell.get(), &vDataSources()->findLocalBase()->shell())
      << "the list's sources ask the program through the list's port";
  auto* fake = new FakeSource(shell);
  fake->hold = true;
  vDataSources()->add(fake);
  fake->sendRequest(RQ_NOP, 1, nullptr, &w, 0);
  EXPECT_TRUE(isWindowWaiting(&w));
  EXPECT_TRUE(anyRequestWaiting());
  EXPECT_EQ(fake->channel(0), findChannel(&w));
  EXPECT_NE(nullptr, getWindowAnswer(&w));
  fake->made[0]->send({ANSWER_BEGIN, 4});
  EXPECT_EQ(4, getWindowAnswerCount(&w));
  EXPECT_TRUE(cancelWindowRequests(&w));
  EXPECT_FALSE(cancelWindowRequests(&w)) << "its only channel is cancelled already";
  EXPECT_EQ(std::vector<std::string>{"end " + std::to_string(RQ_NOP)}, w.events);
  fake->made[0]->send({ANSWER_ITEM, 0, 1});
  EXPECT_FALSE(isWindowWaiting(&w));
  EXPECT_EQ(nullptr, getWindowAnswer(&w));
  EXPECT_EQ(0, getWindowAnswerCount(&w));
  EXPECT_FALSE(anyRequestWaiting());
  EXPECT_EQ(1u, w.events.size());
  destroyGlobalObjects();
  EXPECT_EQ(nullptr, vDataSources());
  EXPECT_FALSE(cancelWindowRequests(nullptr));
}
