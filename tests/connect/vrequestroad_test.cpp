// The request road: a request from a data source through a pooled channel
// and its transport, the in-process client of the local module base or the
// socket client of a document server on loopback, back to the window as its
// items and an end. Also the channel pool under load, cancelling, a server
// that dies mid-answer, and the answer cache's checksum round trip counted
// on a relay of the test's own.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "connect/vanswerbridge.h"
#include "connect/vcentralusers.h"
#include "connect/vdatasource.h"
#include "connect/vdirectclient.h"
#include "connect/vinfomodulelist.h"
#include "connect/vrequestchannel.h"
#include "connect/vshellhooks.h"
#include "docserver_fixture.h"
#include "foundation/vcodepage.h"
#include "foundation/vdatetime.h"
#include "foundation/vstream.h"
#include "connect/vinfomodule.h"
#include "protocol/vsprotocol.h"
#include "recorddb/dbdict.h"
#include "recorddb/dbopen.h"
#include "recorddb/dbtables.h"
#include "searchcore/vdocset.h"
#include "searchcore/vsearchcond.h"
#include "searchcore/vsearchscope.h"
#include "service/vdatasocket.h"
#include "storage/vslogin.h"
#include "storage/vsmodulebase.h"

using namespace docserver_test;

namespace {

std::string describeItem(const vPrm* p) {
  switch (p->getType()) {
    case vPrm::typeInt:
      return "int " + std::to_string(p->getInt());
    case vPrm::typeText:
      return "text " + std::string(static_cast<const char*>(p->getData()));
    case vPrm::typeBinary:
      return "binary " + std::string(static_cast<const char*>(p->getData()), size_t(p->getSize()));
    default:
      return "empty";
  }
}

// A requesting window: what it was told, in order.
struct RoadWindow : vAnswerTarget {
  std::vector<std::string> events;
  vPrmList items;
  bool ended = false;
  uint32_t failure = 0;
  void onNotify(uint32_t code, const void* value) override {
    if (!value) {
      events.push_back("end");
      ended = true;
    } else if (code == RQ_GETMODULELIST) {
      events.push_back("source");
    } else {
      auto* p = static_cast<const vPrm*>(value);
      events.push_back(describeItem(p));
      items.add(new vPrm(*p));
    }
  }
  void onRequestFailed(uint32_t, uint32_t status) override {
    failure = status;
    events.push_back("failed");
  }
};

vPrmList* ints(std::initializer_list<int32_t> values) {
  auto* l = new vPrmList;
  for (int32_t v : values) l->add(new vPrm(v));
  return l;
}

template <typename T>
void addObjectItem(vPrmList& list, T& object) {
  list.add(new vPrm(static_cast<vStatus&>(object)));
}

// A relay on loopback between the client and the server that counts the
// bytes the server sends.
class CountingRelay {
 public:
  explicit CountingRelay(int serverPort) : target(serverPort) {
    listener = ::socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    ::listen(listener, 16);
    thread = std::thread([this] { run(); });
  }
  ~CountingRelay() {
    stopping = true;
    ::shutdown(listener, SHUT_RDWR);
    ::close(listener);
    thread.join();
  }
  int port() const { return port_; }
  std::atomic<uint64_t> fromServer{0};

 private:
  void run() {
    std::vector<std::thread> pipes;
    while (!stopping) {
      int c = ::accept(listener, nullptr, nullptr);
      if (c < 0) break;
      int s = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(uint16_t(target));
      if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(c);
        ::close(s);
        continue;
      }
      pipes.emplace_back([this, c, s] { pump(c, s); });
    }
    for (auto& t : pipes) t.join();
  }
  void pump(int client, int server) {
    char buf[65536];
    pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    while (!stopping) {
      if (::poll(fds, 2, 100) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
        if (n <= 0) goto done;
        if (i == 1) fromServer += uint64_t(n);
        if (::send(fds[1 - i].fd, buf, size_t(n), MSG_NOSIGNAL) != n) goto done;
      }
    }
  done:
    ::close(client);
    ::close(server);
  }
  int target;
  int listener = -1;
  int port_ = 0;
  std::atomic<bool> stopping{false};
  std::thread thread;
};

class RequestRoad : public TwoRoadsTest {
 protected:
  void SetUp() override {
    if (sampleBase().empty()) {
      GTEST_FAIL() << "the sample base tool failed";
    }
    setUpRoads(copyBase);
  }
  void TearDown() override {
    sources.clear();
    closeRoads();
  }

  vDataSource& localSource() {
    sources.push_back(
        std::make_unique<vDataSource>("localbase", (local + "/none.dts").c_str(), shell));
    sources.back()->setLocalLogin("local", kLogin, kPassword);
    return *sources.back();
  }
  vDataSource& remoteSource(int port, bool cache = false, const char* login = kLogin) {
    sources.push_back(
        std::make_unique<vDataSource>("127.0.0.1", std::to_string(port).c_str(), shell));
    sources.back()->setConnection("remote", login, kPassword, false, "", "", "", "", cache);
    return *sources.back();
  }

  // One request through the source; the window's events once it ended.
  std::unique_ptr<RoadWindow> ask(vDataSource& source, uint32_t code, int32_t module,
                                  vPrmList* in) {
    auto w = std::make_unique<RoadWindow>();
    source.sendRequest(code, module, in, w.get(), 0);
    EXPECT_TRUE(vPumpAnswersUntil([&] { return w->ended; }, 30000)) << "request " << code;
    return w;
  }

  std::vector<std::unique_ptr<vDataSource>> sources;
};

// What cancelWindowRequests does over the global list, over one source.
void cancelWindowRequestsOf(vDataSource& source, vAnswerTarget* window) {
  for (int32_t c = 0; c < source.channelCount(); ++c)
    if (source.channel(c)->getWindow() == window && !source.channel(c)->isCancelled())
      source.channel(c)->cancel();
}

vPrmList* searchAll(int32_t module) {
  auto* in = new vPrmList;
  vSearchScope scope;
  scope.addModule(module);
  addObjectItem(*in, scope);
  vNumberCondition texts(2, 1, 0, 0);
  addObjectItem(*in, texts);
  return in;
}

} // namespace

// The reader's walk through a data source over the in-process client and
// over the socket client: the same items in the same order, then the end.
// The picture is the module's first gallery picture, answered in blocks.
TEST_F(RequestRoad, TheSameWalkInProcessAndThroughTheServer) {
  vDataSource& near = localSource();
  vDataSource& far = remoteSource(server.port());

  // The module list: the local base's modules come from its base file (the
  // request only ends); a server's list is stored in the cache folders.
  auto localList = ask(near, RQ_GETMODULELIST, 0, nullptr);
  EXPECT_EQ(std::vector<std::string>{"end"}, localList->events);
  auto remoteList = ask(far, RQ_GETMODULELIST, 0, nullptr);
  EXPECT_EQ((std::vector<std::string>{"source", "end"}), remoteList->events) << messages.size();
  EXPECT_EQ(2, far.getCount()) << "the server's two modules";
  for (int32_t i = 0; i < far.getCount(); ++i)
    EXPECT_NE(std::string::npos,
              std::string(far.module(i)->getDescriptionPath().c_str()).find(".mdc"));

  struct Step {
    const char* name;
    uint32_t code;
    std::function<vPrmList*()> input;
  };
  int32_t doc = 0;
  vPrmList found;
  const Step walk[] = {
      {"search", RQ_SEARCHDOCS, [] { return searchAll(1); }},
      {"information", RQ_GETDOCINFORMATION,
       [&] {
         auto* in = ints({2, 5, 0});
         in->add(new vPrm(*found.getPrm(1)));
         return in;
       }},
      {"card", RQ_GETDOCCARD, [&] { return ints({doc}); }},
      {"text", RQ_GETDOCTEXT, [&] { return ints({doc}); }},
      {"card field", RQ_GETCARDFIELD + 1, [&] { return ints({doc}); }},
      {"links", RQ_GETDOCLINKS, [&] { return ints({doc}); }},
      {"picture", RQ_GETIMAGE,
       [] {
         auto* in = new vPrmList;
         in->add(new vPrm(vString("1.jpg")));
         return in;
       }},
  };
  for (const Step& s : walk) {
    auto a = ask(near, s.code, 1, s.input());
    auto b = ask(far, s.code, 1, s.input());
    EXPECT_EQ(a->events, b->events) << s.name;
    ASSERT_GT(a->events.size(), 1u) << s.name << ": items before the end";
    EXPECT_EQ("end", a->events.back()) << s.name;
    if (s.code == RQ_SEARCHDOCS) {
      ASSERT_GE(a->items.getCount(), 2);
      found.add(new vPrm(*a->items.getPrm(0)));
      found.add(new vPrm(*a->items.getPrm(1)));
      vDocSet set;
      vMemStream bytes(1024, 1024);
      bytes.writeBlock(a->items.getPrm(1)->getData(), uint32_t(a->items.getPrm(1)->getSize()));
      bytes.seek(0);
      ASSERT_TRUE(set.get(&bytes));
      ASSERT_GT(set.count(), 0);
      int32_t module = 0;
      doc = set.at(0, &module);
    }
  }
  EXPECT_TRUE(messages.empty()) << messages.front();
}

// Request 36 and the other codes answered before request returns: the
// window has its answer when sendRequest comes back, on either client.
TEST_F(RequestRoad, ServerTimeIsKnownAtOnce) {
  vDataSource& near = localSource();
  RoadWindow main;
  shell->mainWindow = &main;
  vDateTime t;
  ASSERT_TRUE(near.getServerTime(t));
  EXPECT_LE(std::abs(near.getTimeOffset()), 5);
  EXPECT_TRUE(main.ended);

  // Module changes (code 65) through the main window, against the
  // dispatcher asked directly.
  vDataSocket direct(nullptr, 1);
  direct.prepare();
  direct.grantAllRights();
  std::unique_ptr<vPrmList> in(ints({0}));
  vPrmList out;
  int32_t result = 0;
  direct.serveRequest(1, RQ_GETMODULEPORTIONINFO, in.get(), &out, result);
  ASSERT_EQ(2, out.getCount());
  vDateTime since;
  since.setSeconds(0);
  EXPECT_EQ(out.getInt(0), near.getModuleChanges(1, since, true));
  EXPECT_EQ(uint32_t(out.getInt(1)), since.getSeconds()) << "moved to the newest change";
}

// The transports report their workers to the busy indicator of the port
// their source was given, from the workers' threads: a request's starts and
// ends pair up once it has ended, on either client.
TEST_F(RequestRoad, WorkersReportBusyToTheirSourcesPort) {
  std::atomic<int> starts{0}, ends{0};
  shell->busy = [&](bool on) { ++(on ? starts : ends); };
  for (const bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "through the server" : "in process");
    vDataSource& source = remote ? remoteSource(server.port()) : localSource();
    ask(source, RQ_GETMODULELIST, 0, nullptr);
    starts = 0;
    ends = 0;
    auto found = ask(source, RQ_SEARCHDOCS, 1, searchAll(1));
    EXPECT_EQ("end", found->events.back());
    EXPECT_GT(starts.load(), 0) << "the search ran on a worker";
    EXPECT_TRUE(vPumpAnswersUntil([&] { return ends.load() == starts.load(); }, 10000))
        << starts.load() << " starts, " << ends.load() << " ends";
  }
  sources.clear();
  shell->busy = nullptr;
}

// A refused login asks for it again: the server's source through its
// connection dialog, the local base through its login dialog (the base is
// closed meanwhile). A confirmed dialog resends the request, which then
// answers; a dismissed one leaves the failure alone.
TEST_F(RequestRoad, LoginDialogsResendTheFailedRequest) {
  struct Case {
    const char* name;
    bool local;
    bool confirm;
  } cases[] = {
      {"server, confirmed", false, true},
      {"server, dismissed", false, false},
      {"local base, confirmed", true, true},
      {"local base, dismissed", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vDataSource& source = c.local ? localSource() : remoteSource(server.port());
    if (c.local)
      source.setLocalLogin("local", kLogin, "nope");
    else
      source.setConnection("remote", kLogin, "nope", false, "", "", "", "", false);
    int32_t dialogs = 0;
    const std::function<bool(vDataSource&)> none;
    const std::function<bool(vDataSource&)> dialog = [&](vDataSource& s) {
      ++dialogs;
      EXPECT_EQ(&source, &s);
      if (!c.confirm) return false;
      if (c.local) return s.setLocalLogin("local", kLogin, kPassword);
      return s.setConnection("remote", kLogin, kPassword, false, "", "", "", "", false);
    };
    shell->loginDialog = c.local ? dialog : none;
    shell->connectionDialog = c.local ? none : dialog;
    messages.clear();

    auto w = std::make_unique<RoadWindow>();
    source.sendRequest(RQ_SEARCHDOCS, 1, searchAll(1), w.get(), 0);
    ASSERT_TRUE(vPumpAnswersUntil(
        [&] { return c.confirm ? w->items.getCount() > 0 && w->events.back() == "end" : w->ended; },
        30000));
    vPumpAnswersUntil([] { return false; }, 200);
    EXPECT_EQ(1, dialogs);
    EXPECT_EQ("failed", w->events.front()) << "the first try is refused";
    EXPECT_EQ(c.confirm, w->items.getCount() > 0)
        << "a resend answers only after a confirmed dialog";
    EXPECT_TRUE(messages.empty()) << messages.front();
  }
}

// A base in process that cannot be opened (its users' central file gone)
// fails every request alike: the user is told once, not once a request; with
// the file back the same source serves.
TEST_F(RequestRoad, AnUnopenableBaseIsSaidOnce) {
  vDataSource& near = localSource();
  const std::string central = centralUsersFilePath().c_str();
  const std::string aside = central + ".aside";
  ASSERT_EQ(0, std::rename(central.c_str(), aside.c_str()));
  messages.clear();
  std::vector<std::unique_ptr<RoadWindow>> windows;
  for (int i = 0; i < 3; ++i) {
    windows.push_back(std::make_unique<RoadWindow>());
    near.sendRequest(RQ_SEARCHDOCS, 1, searchAll(1), windows.back().get(), 0);
  }
  vPumpAnswersUntil([] { return false; }, 500);
  ASSERT_EQ(0, std::rename(aside.c_str(), central.c_str()));
  for (auto& w : windows) EXPECT_EQ("failed", w->events.front());
  ASSERT_EQ(1u, messages.size());
  EXPECT_NE(messages[0].find("central.sam"), std::string::npos) << messages[0];

  RoadWindow served;
  near.sendRequest(RQ_SEARCHDOCS, 1, searchAll(1), &served, 0);
  ASSERT_TRUE(vPumpAnswersUntil([&] { return served.ended; }, 30000));
  EXPECT_GT(served.items.getCount(), 0);
  EXPECT_EQ(1u, messages.size());
}

// Logins of the in-process client against the users' central file.
TEST_F(RequestRoad, InProcessLoginsAndTheCentralFile) {
  struct Case {
    const char* name;
    const char* login;
    const char* password;
    uint32_t code;
  } cases[] = {
      {"wrong password", kLogin, "nope", erBadLogin},
      // The same answer as a wrong password: it does not tell which
      // logins exist.
      {"unknown user", "nobody", kPassword, erBadLogin},
      {"letter case of the login", "TESTER", kPassword, 0},
  };
  vPrmList ids;
  std::vector<std::string> refusals;
  for (const Case& c : cases) {
    RoadWindow w;
    vAnswerBridge bridge([&](vClient*, vStatus* a) {
      delete a;
      return 1;
    });
    vDirectClient client(&bridge, c.login, c.password, ids);
    EXPECT_EQ(c.code == 0, client.connect()) << c.name;
    EXPECT_EQ(c.code, client.status->getCode()) << c.name;
    if (c.code != 0) {
      vString text;
      client.status->getErrorText(text);
      refusals.push_back(text.c_str());
    }
    if (c.code == 0) {
      // The session list: the super-user word, then the rights words.
      ASSERT_EQ(3, client.sessionList.getCount()) << c.name;
      EXPECT_EQ(1, client.sessionList.getInt(0));
      EXPECT_TRUE(client.connect()) << "connected already";
    } else {
      EXPECT_FALSE(client.request(RQ_NOP, 1, nullptr, 0)) << "no request before a login";
    }
  }
  ASSERT_EQ(2u, refusals.size());
  EXPECT_EQ(refusals[0], refusals[1]);
  EXPECT_EQ("Неверное имя или пароль. Доступ запрещен.", vFromCp1251(refusals[0]));
  // 45 reads the file, 44 replaces it; a reader (no super user) may do
  // neither; a damaged list is refused and the file stays whole.
  std::vector<uint32_t> codes;
  vPrmList answer;
  vAnswerBridge bridge([&](vClient*, vStatus* a) {
    codes.push_back(a->getCode());
    if (auto* an = dynamic_cast<vAnswer*>(a); an && an->getItem()) answer.add(an->takeItem());
    delete a;
    return 1;
  });
  vDirectClient admin(&bridge, kLogin, kPassword, vPrmList());
  ASSERT_TRUE(admin.connect());
  codes.clear();
  ASSERT_TRUE(admin.request(45, 0, nullptr, 0));
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(uint32_t(ANSWER_DONE), codes.back());
  const std::string before = nettest::readFile(centralUsersFilePath().c_str());
  vPrmList stored(&answer);
  stored.seek(0);
  vMemStream joined(4096, 4096);
  ASSERT_TRUE(stored.extractStream(&joined));
  EXPECT_EQ(before, std::string(reinterpret_cast<const char*>(joined.getBuffer()),
                                joined.getContentSize()));

  vPrmList damaged;
  vMemStream junk(64, 64);
  junk.writeBlock("VSAMjunk", 8);
  junk.seek(0);
  damaged.appendStream(&junk);
  codes.clear();
  ASSERT_TRUE(admin.request(44, 0, &damaged, 0));
  EXPECT_EQ(std::vector<uint32_t>{ANSWER_FAILED}, codes);
  EXPECT_EQ(before, nettest::readFile(centralUsersFilePath().c_str()));
  codes.clear();
  answer.deleteAll();
  vPrmList whole;
  joined.seek(0);
  whole.appendStream(&joined);
  ASSERT_TRUE(admin.request(44, 0, &whole, 0));
  EXPECT_EQ((std::vector<uint32_t>{ANSWER_BEGIN, ANSWER_ITEM, ANSWER_DONE}), codes);
  ASSERT_EQ(1, answer.getCount());
  EXPECT_EQ(1, answer.getInt(0));

  vDirectClient reader(&bridge, kReader, kPassword, vPrmList());
  ASSERT_TRUE(reader.connect());
  codes.clear();
  ASSERT_TRUE(reader.request(45, 0, nullptr, 0));
  EXPECT_EQ(std::vector<uint32_t>{ANSWER_FAILED}, codes);
}

// Fifty requests over a pool of at most eight channels of a remote source,
// one cancelled mid-way, one to a second server killed mid-answer: every
// other request completes, nothing hangs.
TEST_F(RequestRoad, ChannelPoolUnderLoadWithACancelAndACutServer) {
  vDataSource& far = remoteSource(server.port());
  std::string second = scratch->file("second");
  ASSERT_TRUE(copyBase(second));
  ASSERT_TRUE(writeUsers(second + "/users.sam"));
  DocServerProcess doomed;
  ASSERT_TRUE(doomed.start(second));
  vDataSource& cut = remoteSource(doomed.port());

  // A document of the module, from a search.
  auto found = ask(far, RQ_SEARCHDOCS, 1, searchAll(1));
  ASSERT_GE(found->items.getCount(), 2);
  vDocSet set;
  vMemStream bytes(1024, 1024);
  bytes.writeBlock(found->items.getPrm(1)->getData(), uint32_t(found->items.getPrm(1)->getSize()));
  bytes.seek(0);
  ASSERT_TRUE(set.get(&bytes));
  int32_t module = 0;
  const int32_t doc = set.at(0, &module);

  constexpr int kRequests = 50;
  constexpr size_t kInFlight = 8;
  std::vector<std::unique_ptr<RoadWindow>> windows;
  std::vector<std::chrono::steady_clock::time_point> started;
  const int cancelled = 17;
  const int killed = 33;
  size_t next = 0;
  auto running = [&] {
    size_t n = 0;
    for (auto& w : windows)
      if (!w->ended) ++n;
    return n;
  };
  while (next < kRequests || running() > 0) {
    while (next < kRequests && running() < kInFlight) {
      windows.push_back(std::make_unique<RoadWindow>());
      started.push_back(std::chrono::steady_clock::now());
      RoadWindow* w = windows.back().get();
      const int i = int(next++);
      if (i == killed) {
        cut.sendRequest(RQ_SEARCHDOCS, 1, searchAll(1), w, 0);
        kill(doomed.process().pid(), SIGKILL);
        continue;
      }
      const uint32_t codes[] = {RQ_SEARCHDOCS, RQ_GETDOCTEXT, RQ_GETDOCCARD, RQ_NOP};
      far.sendRequest(codes[i % 4], 1, i % 4 == 0 ? searchAll(1) : ints({doc}), w, 0);
      if (i == cancelled) cancelWindowRequestsOf(far, w);
    }
    vAnswerQueue::current()->pump(10);
    for (size_t i = 0; i < windows.size(); ++i)
      ASSERT_TRUE(windows[i]->ended ||
                  std::chrono::steady_clock::now() - started[i] < std::chrono::seconds(60))
          << "request " << i << " hangs";
  }
  EXPECT_LE(far.channelCount(), int32_t(kInFlight));
  for (int i = 0; i < kRequests; ++i) {
    const RoadWindow& w = *windows[size_t(i)];
    if (i == cancelled) {
      EXPECT_EQ(std::vector<std::string>{"end"}, w.events) << "the cancelled one ends at once";
    } else if (i == killed) {
      EXPECT_NE(0u, w.failure) << "the cut one fails";
    } else {
      EXPECT_EQ(0u, w.failure) << i << std::hex << " " << w.failure;
      EXPECT_EQ("end", w.events.back()) << i;
      if (i % 4 != 3) {
        EXPECT_GT(w.events.size(), 1u) << i << ": the items, then the end";
      }
    }
  }
}

// A server that stopped: the connection dialog comes after the failing
// call has returned (the real dialog empties the pool and its loop runs the
// queue, which deleted the failing channel under its own call), and a
// window that went before it is sent nothing again.
TEST_F(RequestRoad, AStoppedServerIsAskedAboutAfterTheFailingCall) {
  std::string second = scratch->file("stopped");
  ASSERT_TRUE(copyBase(second));
  ASSERT_TRUE(writeUsers(second + "/users.sam"));
  DocServerProcess doomed;
  ASSERT_TRUE(doomed.start(second));
  vDataSource& cut = remoteSource(doomed.port());
  ask(cut, RQ_NOP, 1, nullptr); // connected, a channel in the pool
  doomed.process().kill();

  for (const bool windowGoes : {false, true}) {
    SCOPED_TRACE(windowGoes ? "the window goes first" : "the window stays");
    bool inCall = false;
    int32_t dialogs = 0, askedInCall = 0;
    shell->connectionDialog = [&](vDataSource& s) {
      ++dialogs;
      if (inCall) ++askedInCall;
      s.emptyPool();
      vPumpAnswersUntil([] { return false; }, 100); // the dialog's own loop
      return windowGoes;                            // OK: connect again
    };
    auto w = std::make_unique<RoadWindow>();
    inCall = true;
    cut.sendRequest(RQ_GETDOCTEXT, 1, ints({1}), w.get(), 0);
    inCall = false;
    ASSERT_TRUE(vPumpAnswersUntil([&] { return w->ended; }, 30000));
    EXPECT_NE(0u, w->failure);
    // A window that ended looks at the source's error (the local base's
    // dialog takes a connection without one).
    EXPECT_TRUE(cut.isError()) << "the failure left the source before its question";
    if (windowGoes) w.reset();
    vPumpAnswersUntil([&] { return dialogs > 0; }, 5000);
    vPumpAnswersUntil([] { return false; }, 300);
    EXPECT_EQ(1, dialogs) << "one question; nothing sent again to a window gone";
    EXPECT_EQ(0, askedInCall);
    if (w) {
      EXPECT_EQ((std::vector<std::string>{"failed", "end"}), w->events);
    }
  }
}

// The answer cache: the repeat of a request sends the cached answer's
// checksum, the server answers the bare result 0 and the window gets the
// cached items; counted on the wire.
TEST_F(RequestRoad, CachedAnswerTravelsAsItsChecksum) {
  CountingRelay relay(server.port());
  vDataSource& far = remoteSource(relay.port(), false);
  auto full = ask(far, RQ_GETDOCTEXT, 1, ints({1}));
  ASSERT_EQ(0u, full->failure);
  far.setConnection("remote", kLogin, kPassword, false, "", "", "", "", true);
  ASSERT_NE(nullptr, far.getCache());
  auto first = ask(far, RQ_GETDOCTEXT, 1, ints({1}));
  EXPECT_EQ(full->events, first->events);
  const uint64_t before = relay.fromServer;
  auto again = ask(far, RQ_GETDOCTEXT, 1, ints({1}));
  EXPECT_EQ(full->events, again->events) << "the cached items";
  // The answer frame of result 0: the word and an empty packed list (flag
  // byte and count), nothing of the text.
  EXPECT_EQ(9u, relay.fromServer - before) << "only the result word 0 travelled";
  // A request the cache cannot hold goes whole.
  const uint64_t nop = relay.fromServer;
  auto other = ask(far, RQ_SEARCHDOCS, 1, searchAll(1));
  EXPECT_GT(relay.fromServer - nop, 4u);
  EXPECT_EQ(0u, other->failure);
}

// The pool: a released channel is reused; from seven channels up the idle
// ones go when one is released.
TEST_F(RequestRoad, PoolReusesAndTrims) {
  vDataSource& near = localSource();
  ask(near, RQ_NOP, 1, nullptr);
  ask(near, RQ_NOP, 1, nullptr);
  EXPECT_EQ(1, near.channelCount()) << "one channel serves request after request";
  // Seven windows at once: seven channels; the first end trims the idle.
  std::vector<std::unique_ptr<RoadWindow>> ws;
  for (int i = 0; i < 7; ++i) {
    ws.push_back(std::make_unique<RoadWindow>());
    near.sendRequest(RQ_SEARCHDOCS, 1, searchAll(1), ws.back().get(), 0);
  }
  EXPECT_EQ(7, near.channelCount());
  ASSERT_TRUE(vPumpAnswersUntil(
      [&] {
        for (auto& w : ws)
          if (!w->ended) return false;
        return true;
      },
      30000));
  EXPECT_LT(near.channelCount(), 7);
  for (auto& w : ws) EXPECT_EQ(0u, w->failure);
}

// What the in-process client reports: an empty answer is a begin with 0 and
// a done with 0; a target that stops at the begin gets no items but the
// done; modules from 10000 up carry the shipping and master-copy bits.
TEST_F(RequestRoad, InProcessClientReports) {
  // Reports come straight from the client's worker: the lock orders them
  // with the test's reads (once done, the worker writes no more).
  struct Recorder : vAnswerTarget {
    std::mutex lock;
    std::vector<std::pair<uint32_t, int32_t>> got;
    int32_t answerBegin = 1;
    int32_t onAnswer(vClient*, vStatus* a) override {
      std::lock_guard<std::mutex> g(lock);
      got.emplace_back(a->getCode(), a->getValue());
      const int32_t r = a->getCode() == ANSWER_BEGIN ? answerBegin : 1;
      delete a;
      return r;
    }
    bool done() {
      std::lock_guard<std::mutex> g(lock);
      return !got.empty() && got.back().first >= ANSWER_DONE;
    }
  } r;
  vDirectClient client(&r, kLogin, kPassword, vPrmList());
  ASSERT_TRUE(client.connect());
  EXPECT_EQ(uint32_t(CLIENT_CONNECTED), r.got.back().first);
  r.got.clear();
  ASSERT_TRUE(client.request(RQ_NOP, 1, nullptr, 0));
  ASSERT_TRUE(vPumpAnswersUntil([&] { return r.done(); }, 20000));
  using Got = std::vector<std::pair<uint32_t, int32_t>>;
  EXPECT_EQ((Got{{ANSWER_BEGIN, 0}, {ANSWER_DONE, 0}}), r.got);

  r.got.clear();
  r.answerBegin = 0;
  std::unique_ptr<vPrmList> search(searchAll(1));
  ASSERT_TRUE(client.request(RQ_SEARCHDOCS, 1, search.get(), 0));
  ASSERT_TRUE(vPumpAnswersUntil([&] { return r.done(); }, 20000));
  ASSERT_EQ(2u, r.got.size());
  EXPECT_EQ(uint32_t(ANSWER_BEGIN), r.got[0].first);
  EXPECT_GT(r.got[0].second, 0);
  EXPECT_EQ(uint32_t(ANSWER_DONE), r.got[1].first);

  // Shipping modules.
  vSecUserList users;
  auto* u = new vSecUser;
  u->setFields("shipper", "", "", 5, 0, "", 3);
  u->setPassword(kPassword);
  u->setModuleRights(9999, true, false, false, false, false);
  u->setModuleRights(10000, true, false, false, false, false);
  users.add(u);
  {
    vFileStream f;
    ASSERT_TRUE(f.openWrite(centralUsersFilePath().c_str()) && users.put(&f) && f.close());
  }
  vDirectClient shipper(&r, "shipper", kPassword, vPrmList());
  ASSERT_TRUE(shipper.connect());
  ASSERT_EQ(3, shipper.sessionList.getCount());
  EXPECT_EQ(0, shipper.sessionList.getInt(0)) << "not a super user";
  EXPECT_EQ(int32_t(9999 | 0x10000), shipper.sessionList.getInt(1));
  EXPECT_EQ(int32_t(10000 | 0x10000 | 0x180000), shipper.sessionList.getInt(2));
}
