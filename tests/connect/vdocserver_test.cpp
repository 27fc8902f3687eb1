// One suite of requests over two backends, as a workstation sends them: in
// process through the request dispatcher, and through the socket client
// against the document server program on loopback (directly, as HTTP POST
// bodies with keep-alive, and through tinyproxy with proxy authorisation).
// Every answer must be the same.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "docserver_fixture.h"
#include "foundation/vcodepage.h"
#include "foundation/vlongset.h"
#include "foundation/vstream.h"
#include "protocol/vsframe.h"
#include "recorddb/dbdict.h"
#include "recorddb/dbtables.h"
#include "recorddb/dbopen.h"
#include "samplegen.h"
#include "searchcore/vdocset.h"
#include "searchcore/vsearchcond.h"
#include "searchcore/vsearchscope.h"
#include "service/vdatasocket.h"
#include "storage/vslogin.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"

using namespace docserver_test;

namespace {

struct Reply {
  int32_t result = 0;
  vPrmList items;
};

// A backend answers one request.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual void ask(int32_t code, int32_t module, const vPrmList& in, Reply& out) = 0;
};

class InProcess : public Backend {
 public:
  explicit InProcess(const vSecUser& user) : session(this, 1) {
    session.setRemote(true);
    session.prepare();
    rights.add(new vPrm(int32_t(user.getID())));
    for (int32_t i = 0; i < user.moduleCount(); ++i)
      rights.add(new vPrm(int32_t(user.moduleAt(i))));
    vSecUser& u = const_cast<vSecUser&>(user);
    session.setRights(&rights, &u.readStamp, &u.writeStamp, &u.copyStamp, &u.attachStamp,
                      int32_t(user.getIsSuper()));
  }
  void ask(int32_t code, int32_t module, const vPrmList& in, Reply& out) override {
    out.items.deleteAll();
    out.result = 0;
    session.clearError();
    session.serveRequest(module, code, &in, &out.items, out.result);
    // A failure travels as its result word alone.
    if (out.result <= 0) out.items.deleteAll();
  }

 private:
  vDataSocket session;
  vPrmList rights;
};

class Remote : public Backend {
 public:
  explicit Remote(vsClient& c) : client(c) {}
  void ask(int32_t code, int32_t module, const vPrmList& in, Reply& out) override {
    client.call(uint8_t(code), module, &in, 0, out.result, out.items);
  }

 private:
  vsClient& client;
};

vPrmList* list(std::initializer_list<int32_t> ints) {
  auto* l = new vPrmList;
  for (int32_t v : ints) l->add(new vPrm(v));
  return l;
}

// What a step's answer must be on every road, besides being the same.
enum class Expect {
  any,     // only the same on both
  ok,      // result 1
  items,   // result 1 and at least one item
  failure, // a failure's result word
};

struct Step {
  const char* name;
  int32_t code;
  int32_t module;
  std::shared_ptr<vPrmList> input;
  Expect expect = Expect::any;
};

// The sample base's documents are numbered from 1000 in both modules.
constexpr int32_t kDoc = 1003;

std::shared_ptr<vPrmList> items(std::initializer_list<int32_t> ints) {
  return std::shared_ptr<vPrmList>(list(ints));
}

template <class T>
void addObject(vPrmList& list, T& object) {
  list.add(new vPrm(static_cast<vStatus&>(object)));
}

// Every document of module 1, as a document set item.
void addAllDocuments(vPrmList& in) {
  vLongSet numbers;
  for (uint32_t n = 1000; n < 1012; ++n) numbers.add(n);
  vDocSet all(1, &numbers, -1);
  addObject(in, all);
}

std::vector<Step> suite() {
  auto none = std::make_shared<vPrmList>();
  auto search = std::make_shared<vPrmList>();
  {
    vSearchScope scope;
    scope.addModule(1);
    addObject(*search, scope);
    vNumberCondition texts(2, 1, 0, 0); // every document with a text
    addObject(*search, texts);
  }
  auto window = items({2, 5, 0});
  addAllDocuments(*window);
  auto range = items({1, 5, 2});
  addAllDocuments(*range);
  auto byKeys = std::make_shared<vPrmList>();
  {
    vLongSet numbers;
    numbers.add(1003);
    numbers.add(1004);
    addObject(*byKeys, numbers);
    vWordListCondition words(0, 4);
    words.addWord(vToCp1251("закон").c_str());
    addObject(*byKeys, words);
  }
  auto words = items({3, 0});
  words->add(new vPrm(vToCp1251("закон").c_str()));
  words->add(new vPrm("zzzz"));
  return {
      {"module list", 1, 0, none, Expect::items},
      {"no operation", 27, 1, none, Expect::ok},
      {"no operation 78", 78, 2, none, Expect::ok},
      {"no operation 79", 79, 1, none, Expect::ok},
      {"server time", 36, 0, none, Expect::items},
      {"unlock a document nobody holds", 55, 1, items({kDoc}), Expect::items},
      {"source list", 56, 1, none, Expect::items},
      {"update messenger, acknowledged", 58, 1, items({0}), Expect::items},
      {"waiting update packages", 57, 0, items({0, 1, 2}), Expect::items},
      {"latest change dates", 75, 0, items({2, 1, 77}), Expect::items},
      {"search", 9, 1, search, Expect::items},
      {"information window", 10, 1, window, Expect::items},
      {"information range backwards", 35, 1, range, Expect::items},
      {"information of one document", 34, 1, items({kDoc}), Expect::items},
      {"document name", 14, 1, items({kDoc}), Expect::items},
      {"document card", 15, 1, items({kDoc}), Expect::items},
      {"document text", 11, 1, items({kDoc}), Expect::items},
      {"document text, second form", 17, 1, items({kDoc}), Expect::items},
      {"card field (status)", 150 + 9, 1, items({kDoc}), Expect::items},
      {"card log", 68, 1, items({kDoc}), Expect::items},
      {"annotation", 92, 1, items({kDoc}), Expect::items},
      {"links", 37, 1, items({kDoc}), Expect::ok},
      {"links with the document itself", 93, 1, items({kDoc}), Expect::ok},
      {"back links", 98, 1, items({kDoc}), Expect::ok},
      {"field values", 88, 1, items({sfAuthority, 0, 100}), Expect::items},
      {"field values with ids", 89, 1, items({sfAuthority, 0, 100}), Expect::items},
      {"value tree", 96, 1, items({sfRubric, 0, 0}), Expect::items},
      {"words of the index", 90, 1, words, Expect::items},
      {"documents by keys", 33, 1, byKeys, Expect::items},
      {"module statistics", 87, 1, none, Expect::items},
      {"index summary", 62, 1, none, Expect::items},
      {"gallery", 39, 1, none, Expect::items},
      {"delete a document", 25, 1, items({1002, 0, 0}), Expect::items},
      {"delete it again", 25, 1, items({1002, 0, 0}), Expect::ok},
      {"search after the deletion", 9, 1, search, Expect::items},
      {"sort module", 42, 2, items({0}), Expect::items},
      {"in-process only", 52, 1, items({kDoc}), Expect::failure},
      {"short input", 18, 1, none, Expect::failure},
      {"unknown module", 27, 77, none, Expect::ok},
      {"unknown code", 222, 1, none, Expect::failure},
  };
}

// The step's answer meets its expectation.
void expectMet(const Step& s, const Reply& r, const char* road) {
  switch (s.expect) {
    case Expect::any:
      return;
    case Expect::ok:
      EXPECT_EQ(r.result, 1) << s.name << " " << road << std::hex << " " << r.result;
      return;
    case Expect::items:
      EXPECT_EQ(r.result, 1) << s.name << " " << road << std::hex << " " << r.result;
      EXPECT_GT(r.items.getCount(), 0) << s.name << " " << road;
      return;
    case Expect::failure:
      EXPECT_LT(r.result, 0) << s.name << " " << road;
      return;
  }
}

std::string describe(const vPrm* p) {
  if (!p) return "none";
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

// A text with the base's folder in it reads the same for either copy.
std::string withoutRoot(std::string text, const std::string& root) {
  for (size_t at; (at = text.find(root)) != std::string::npos;)
    text.replace(at, root.size(), "<base>");
  return text;
}

void expectSame(const char* name, int32_t code, const Reply& a, const Reply& b,
                const std::string& rootA = "", const std::string& rootB = "") {
  EXPECT_EQ(a.result, b.result) << name;
  ASSERT_EQ(a.items.getCount(), b.items.getCount()) << name;
  for (int32_t i = 0; i < a.items.getCount(); ++i) {
    if (code == 36) {
      // The clock moves between the two answers.
      EXPECT_LE(uint32_t(b.items.getInt(i)) - uint32_t(a.items.getInt(i)), 5u) << name;
      continue;
    }
    EXPECT_EQ(withoutRoot(describe(a.items.getPrm(i)), rootA),
              withoutRoot(describe(b.items.getPrm(i)), rootB))
        << name << " item " << i;
  }
}

class DocServerSuite : public ::testing::Test {
 protected:
  void SetUp() override {
    if (sampleBase().empty()) {
      GTEST_FAIL() << "the sample base tool failed";
    }
    scratch = std::make_unique<nettest::TempDir>();
    local = scratch->file("local");
    remote = scratch->file("remote");
    ASSERT_TRUE(copyBase(local));
    ASSERT_TRUE(copyBase(remote));
    ASSERT_TRUE(writeUsers(remote + "/users.sam"));
    ASSERT_TRUE(writeUsers(local + "/users.sam"));
    ASSERT_TRUE(server.start(remote, extraSettings()))
        << nettest::readFile(remote + "/docserver.out");
    vSetVersionInfo("3, 2, 0, 0", "", "0");
    // The in-process side: the same base, opened here.
    ASSERT_NO_FATAL_FAILURE(openBaseInProcess(local, engineLog, logins));
    // As the server does: the exclusive session of every module folder, so
    // that the modules open for writing.
    for (int32_t i = 0; i < dbsGetBase()->getCount(); ++i) {
      vString folder = dbsGetBase()->module(i)->getFolder();
      folder.removeTrailingSeparator();
      ASSERT_NE(logins->getExclusiveSession(folder.c_str(), true, false), nullptr);
    }
    dbsCloseBase();
    ASSERT_EQ(1, dbsOpenBase());
    vFileStream f;
    ASSERT_TRUE(f.openRead((local + "/users.sam").c_str()));
    ASSERT_TRUE(users.get(&f));
  }
  void TearDown() override {
    dbsDestroyBase();
    logins.reset();
    engineLog.reset();
    d_closedb();
  }
  virtual std::string extraSettings() { return ""; }

  // Runs the suite on both backends, step by step.
  // Every step runs on both roads, in order (the deletion and the sort
  // change both bases alike); returns the number of steps.
  int32_t runSuite(Backend& a, Backend& b) {
    int32_t count = 0;
    for (const Step& s : suite()) {
      Reply x, y;
      a.ask(s.code, s.module, *s.input, x);
      b.ask(s.code, s.module, *s.input, y);
      expectMet(s, x, "in process");
      expectMet(s, y, "through the server");
      expectSame(s.name, s.code, x, y, local, remote);
      ++count;
    }
    return count;
  }

  std::unique_ptr<nettest::TempDir> scratch;
  std::string local, remote;
  DocServerProcess server;
  std::unique_ptr<vLogger> engineLog;
  std::unique_ptr<vsLoginList> logins;
  vSecUserList users;
};

} // namespace

TEST_F(DocServerSuite, SameAnswersInProcessAndThroughTheServer) {
  InProcess inProcess(*users.findByLogin(kLogin));
  vsClient client(nullptr, "127.0.0.1", server.port(), kLogin, kPassword);
  ASSERT_TRUE(client.connectNow()) << std::hex << client.getCode();
  // The session list: the user word, then each module with its rights.
  ASSERT_EQ(3, client.sessionList.getCount());
  EXPECT_EQ(1, client.sessionList.getInt(0));
  EXPECT_EQ(int32_t(1 | 0x10000 | 0x20000 | 0x40000 | 0x200000 | 0x400000),
            client.sessionList.getInt(1));
  Remote remoteSide(client);
  const auto started = std::chrono::steady_clock::now();
  RecordProperty("steps_on_both_roads", runSuite(inProcess, remoteSide));
  RecordProperty("suite_ms", int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - started)
                                     .count()));

  // A user with fewer rights is refused the same way on both.
  InProcess readerLocal(*users.findByLogin(kReader));
  vsClient readerClient(nullptr, "127.0.0.1", server.port(), kReader, kPassword);
  ASSERT_TRUE(readerClient.connectNow());
  Remote readerRemote(readerClient);
  Reply x, y;
  readerLocal.ask(19, 1, vPrmList(), x);
  readerRemote.ask(19, 1, vPrmList(), y);
  EXPECT_EQ(int32_t(erNoRight | 0x80000000u), x.result);
  expectSame("clear module without the right", 19, x, y);
}

// The base named relative to the working folder, as the run script passes
// it: the server lists the same modules as one given the absolute path.
TEST_F(DocServerSuite, ARelativeBaseFolderListsItsModules) {
  const std::string copy = scratch->file("relative");
  ASSERT_TRUE(copyBase(copy));
  ASSERT_TRUE(writeUsers(copy + "/users.sam"));
  const std::string relative = fs::relative(copy, fs::current_path()).string();
  ASSERT_FALSE(relative.empty());
  ASSERT_NE(relative[0], '/');
  DocServerProcess second;
  ASSERT_TRUE(second.start(relative)) << nettest::readFile(copy + "/docserver.out");
  vsClient absoluteClient(nullptr, "127.0.0.1", server.port(), kLogin, kPassword);
  vsClient relativeClient(nullptr, "127.0.0.1", second.port(), kLogin, kPassword);
  ASSERT_TRUE(absoluteClient.connectNow());
  ASSERT_TRUE(relativeClient.connectNow());
  Remote a(absoluteClient), b(relativeClient);
  Reply x, y;
  a.ask(1, 0, vPrmList(), x);
  b.ask(1, 0, vPrmList(), y);
  ASSERT_EQ(x.result, 1);
  ASSERT_GT(x.items.getCount(), 0);
  expectSame("module list", 1, x, y, remote, fs::weakly_canonical(copy).string());
}

TEST_F(DocServerSuite, LoginsRefused) {
  struct Case {
    const char* name;
    const char* login;
    const char* password;
    uint32_t code;
  } cases[] = {
      {"wrong password", kLogin, "nope", erBadLogin},
      {"unknown user", "nobody", kPassword, erBadLogin},
      {"empty password", kLogin, "", erBadLogin},
  };
  for (const Case& c : cases) {
    vsClient client(nullptr, "127.0.0.1", server.port(), c.login, c.password);
    EXPECT_FALSE(client.connectNow()) << c.name;
    EXPECT_EQ(c.code, client.getCode()) << c.name;
  }
  // A request without a login closes the connection: the server goes on.
  nettest::ask(server.port(), std::string("\x24\0\0\0\0\0\0\0\0\0\0\0\0\0", 14), "x", 500);
  vsClient ok(nullptr, "127.0.0.1", server.port(), kLogin, kPassword);
  EXPECT_TRUE(ok.connectNow());
}

TEST_F(DocServerSuite, HttpBodiesWithKeepAlive) {
  // The server itself as the "proxy": every frame a POST body, and the
  // connection kept between requests.
  InProcess inProcess(*users.findByLogin(kLogin));
  vsClient client(nullptr, "127.0.0.1", server.port(), kLogin, kPassword, true, "127.0.0.1",
                  server.port());
  ASSERT_TRUE(client.connectNow()) << std::hex << client.getCode();
  EXPECT_TRUE(client.isKeepAlive());
  Remote remoteSide(client);
  runSuite(inProcess, remoteSide);
  EXPECT_TRUE(client.isKeepAlive());
  EXPECT_TRUE(client.isConnected());
}

TEST_F(DocServerSuite, ThroughTinyproxyWithAuthorisation) {
  if (!nettest::programExists(nettest::TinyproxyServer::kProgram)) {
    GTEST_SKIP() << "tinyproxy is not installed (scripts/install-deps.sh)";
  }
  nettest::TinyproxyServer proxy;
  ASSERT_TRUE(proxy.start("proxyuser proxypass"));
  InProcess inProcess(*users.findByLogin(kLogin));
  vsClient client(nullptr, "127.0.0.1", server.port(), kLogin, kPassword, true, "127.0.0.1",
                  proxy.port(), "proxyuser", "proxypass");
  ASSERT_TRUE(client.connectNow()) << std::hex << client.getCode() << proxy.log();
  Remote remoteSide(client);
  runSuite(inProcess, remoteSide);
  // tinyproxy keeps no connection: every request went on a new one, with
  // the login fields in front.
  EXPECT_FALSE(client.isKeepAlive());
  // Without the proxy's password the proxy refuses.
  vsClient refused(nullptr, "127.0.0.1", server.port(), kLogin, kPassword, true, "127.0.0.1",
                   proxy.port(), "proxyuser", "wrong");
  EXPECT_FALSE(refused.connectNow());
  EXPECT_EQ(uint32_t(erProxy), refused.getCode());
}

TEST_F(DocServerSuite, StopsOnRequestAndOnSignal) {
  vsClient reader(nullptr, "127.0.0.1", server.port(), kReader, kPassword);
  ASSERT_TRUE(reader.connectNow());
  Reply r;
  Remote(reader).ask(59, 0, vPrmList(), r);
  EXPECT_EQ(int32_t(erNoRight | 0x80000000u), r.result) << "only an administrator stops it";
  vsClient admin(nullptr, "127.0.0.1", server.port(), kLogin, kPassword);
  ASSERT_TRUE(admin.connectNow());
  Reply users60;
  Remote(admin).ask(60, 0, vPrmList(), users60);
  ASSERT_EQ(1, users60.result);
  ASSERT_EQ(24, users60.items.getCount()) << "12 items per connected user";
  EXPECT_EQ("text 127.0.0.1", describe(users60.items.getPrm(2)));
  Remote(admin).ask(59, 0, vPrmList(), r);
  EXPECT_EQ(1, r.result);
  EXPECT_EQ(0, server.process().waitExit(20000)) << nettest::readFile(remote + "/docserver.out");
  // And by SIGTERM, with a client connected.
  ASSERT_TRUE(server.start(remote));
  vsClient again(nullptr, "127.0.0.1", server.port(), kLogin, kPassword);
  ASSERT_TRUE(again.connectNow());
  kill(server.process().pid(), SIGTERM);
  EXPECT_EQ(0, server.process().waitExit(20000)) << nettest::readFile(remote + "/docserver.out");
}

namespace {

// Records the answers of an asynchronous client and wakes the test at the
// end of each request.
struct Waiter : vAnswerTarget {
  std::mutex m;
  std::condition_variable cv;
  std::vector<uint32_t> codes;
  int32_t items = 0;
  int32_t onAnswer(vClient*, vStatus* answer) override {
    std::lock_guard<std::mutex> g(m);
    codes.push_back(answer->getCode());
    if (answer->getCode() == ANSWER_ITEM) ++items;
    delete answer;
    cv.notify_all();
    return 1;
  }
  bool waitFor(uint32_t code) {
    std::unique_lock<std::mutex> g(m);
    return cv.wait_for(g, std::chrono::seconds(20),
                       [&] { return std::find(codes.begin(), codes.end(), code) != codes.end(); });
  }
};

class DocServerTimeouts : public DocServerSuite {
  std::string extraSettings() override {
    return "IoTimeout=1\nIdleTimeout=3\nOneMachinePerLogin=1\n";
  }
};

// A login frame written by hand, from the workstation id given.
std::string loginFrame(const std::string& login, const std::string& password, uint32_t ws) {
  auto le = [](uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += char(v >> (8 * i));
    return s;
  };
  std::string cred = password;
  for (size_t i = 0; i < cred.size(); ++i)
    cred[i] = char(cred[i] ^ (i < login.size() ? login[i] : char(i)));
  return "\x95" + le(0x30000) + le(uint32_t(login.size())) + login + le(uint32_t(cred.size())) +
         cred + std::string("\x7f\0\0\x01", 4) + le(ws) + le(0);
}

} // namespace

// A POST body that holds more than its request: the request is answered and
// the connection ends, while a body of exactly its request keeps a kept-alive
// connection open for the next one.
TEST_F(DocServerSuite, BytesAfterTheRequestInAnHttpBodyEndTheConnection) {
  std::string fields = loginFrame(kLogin, kPassword, 1);
  fields[0] = char(vFrameLoginFields);
  vPrmList none;
  std::unique_ptr<vMemStream> packed(vPackForWire(none));
  const std::string request =
      std::string(1, char(RQ_NOP)) + std::string(4, '\0') + std::string("\x01\0\0\0", 4) +
      std::string(reinterpret_cast<const char*>(packed->getBuffer()), packed->getContentSize());
  auto post = [](const std::string& body) {
    return "POST http://127.0.0.1/ HTTP/1.0\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nProxy-Connection: keep-alive\r\n\r\n" + body;
  };
  const std::string answered = "HTTP/1.0 200 OK";
  for (const bool trailing : {false, true}) {
    SCOPED_TRACE(trailing ? "with bytes after the request" : "exactly the request");
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(server.port()));
    ASSERT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_TRUE(nettest::sendAll(s, post(fields + request + (trailing ? "xyz" : ""))));
    // The answer: its header, then the result word 1.
    std::string got = nettest::readUntil(s, std::string("\x01\0\0\0", 4), 5000);
    EXPECT_EQ(got.rfind(answered, 0), 0u) << got;
    // The next request on the same connection.
    nettest::sendAll(s, post(fields + request));
    got = nettest::readAll(s, trailing ? 5000 : 1000);
    if (trailing) {
      EXPECT_TRUE(got.empty()) << got;
    } else {
      EXPECT_EQ(got.rfind(answered, 0), 0u) << got;
    }
    ::close(s);
  }
}

// A client that sends its next requests before it reads an answer: three
// request frames in one write after the login, three answers in order.
TEST_F(DocServerSuite, PipelinedRequestsAreAllAnswered) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(server.port()));
  ASSERT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_TRUE(nettest::sendAll(s, loginFrame(kLogin, kPassword, 1)));
  // The login answer, whole: the session value (top byte 0), the notice
  // word, the session list (the user word and both modules).
  const std::string login = nettest::readUntil(s, std::string(1, '\0') + "\x01never", 1000);
  {
    vMemStream in(uint32_t(login.size() + 1), 64);
    in.write(login.data(), uint32_t(login.size()));
    in.seek(0);
    uint32_t session = 0, notice = 0;
    vPrmList modules;
    ASSERT_TRUE(vReadLoginAnswer(&in, session, notice, modules));
    ASSERT_EQ(session >> 24, 0u) << "login refused";
    ASSERT_EQ(modules.getCount(), 3);
    ASSERT_EQ(uint32_t(in.getPosition()), login.size());
  }
  // Server time (one item), the no-operation (none), server time again.
  vPrmList none;
  std::unique_ptr<vMemStream> packed(vPackForWire(none));
  const std::string list(reinterpret_cast<const char*>(packed->getBuffer()),
                         packed->getContentSize());
  auto frame = [&](uint8_t code) {
    return std::string(1, char(code)) + std::string(4, '\0') + std::string("\x01\0\0\0", 4) + list;
  };
  ASSERT_TRUE(
      nettest::sendAll(s, frame(RQ_GETSERVERTIME) + frame(RQ_NOP) + frame(RQ_GETSERVERTIME)));
  // Whatever arrives within the wait, read as answers.
  std::string got;
  std::vector<int32_t> items;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (items.size() < 3 && std::chrono::steady_clock::now() < until) {
    got += nettest::readUntil(s, std::string(1, '\0') + "\x01never", 200);
    vMemStream in(uint32_t(got.size() + 1), 64);
    in.write(got.data(), uint32_t(got.size()));
    in.seek(0);
    items.clear();
    int32_t result = 0;
    vPrmList answer;
    while (uint32_t(in.getPosition()) < got.size() && vReadAnswer(&in, result, answer)) {
      EXPECT_EQ(result, 1);
      items.push_back(answer.getCount());
    }
  }
  ::close(s);
  EXPECT_EQ(items, (std::vector<int32_t>{1, 0, 1})) << got.size() << " bytes of answers";
}

TEST_F(DocServerSuite, AsynchronousClientAnswersThroughItsTarget) {
  Waiter w;
  vsClient client(&w, "127.0.0.1", server.port(), kLogin, kPassword);
  ASSERT_TRUE(client.connect());
  ASSERT_TRUE(w.waitFor(CLIENT_CONNECTED));
  EXPECT_EQ(uint32_t(CLIENT_CONNECTING), w.codes.front());
  EXPECT_FALSE(client.isError());
  vPrmList none;
  ASSERT_TRUE(client.request(1, 0, &none, 0));
  ASSERT_TRUE(w.waitFor(ANSWER_DONE))
      << ::testing::PrintToString(w.codes) << std::hex << " " << client.getCode();
  EXPECT_GT(w.items, 0) << "the module list's items";
  // A null request list is an empty one.
  w.codes.clear();
  ASSERT_TRUE(client.request(27, 1, nullptr, 0));
  ASSERT_TRUE(w.waitFor(ANSWER_DONE));
  client.cancel(1);
  EXPECT_FALSE(client.isConnected());
}

TEST_F(DocServerTimeouts, SilentAndSlowClientsAreDropped) {
  // Half a login frame, then silence: the server closes after its time-out.
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(server.port()));
  ASSERT_EQ(0, ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a));
  ASSERT_TRUE(nettest::sendAll(s, std::string("\x95\0\0\x03\0\x05\0\0\0te", 11)));
  auto t0 = std::chrono::steady_clock::now();
  std::string got = nettest::readAll(s, 10000);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(8));
  EXPECT_TRUE(got.empty());
  ::close(s);
  // Many connections dropped at once leave no session behind: request 60
  // lists only the asking one.
  for (int i = 0; i < 5; ++i) {
    vsClient c(nullptr, "127.0.0.1", server.port(), kLogin, kPassword);
    ASSERT_TRUE(c.connectNow());
  }
  vsClient admin(nullptr, "127.0.0.1", server.port(), kLogin, kPassword);
  ASSERT_TRUE(admin.connectNow());
  // The server drops the closed ones as it notices them.
  Reply r;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  do {
    Remote(admin).ask(60, 0, vPrmList(), r);
  } while (r.items.getCount() != 12 && std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(12, r.items.getCount());
  // The same login from another machine is refused with 10199 while the
  // first is connected; both words of the answer arrive before the close.
  std::string answer =
      nettest::ask(server.port(), loginFrame(kLogin, kPassword, 0x7777), "\xFF\xFF", 2000);
  EXPECT_EQ(std::string("\xD7\x27\x32\x01\0\0\0\0", 8), answer);
  // A damaged users file: the server refuses to start.
  server.process().stop();
  nettest::writeFile(remote + "/users.sam", std::string("VSAM\0\0\0\0\x05\0\0\0garbage", 19));
  DocServerProcess broken;
  EXPECT_FALSE(broken.start(remote));
  EXPECT_NE(std::string::npos, nettest::readFile(remote + "/docserver.out").find("users file"));
}

TEST_F(DocServerSuite, EditLockOfAKilledClientIsFreedWithItsConnection) {
  const std::string companion = remote + "/law/src/1/1000.lct";
  vPrmList doc;
  doc.add(new vPrm(int32_t(1000)));
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // A workstation in a process of its own takes document 1000 for editing
  // and is killed while it holds the lock.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    vsClient c(nullptr, "127.0.0.1", server.port(), kLogin, kPassword);
    int32_t result = 0;
    vPrmList out;
    const char ok = c.connectNow() && c.call(23, 1, &doc, 0, result, out) && result == 1 &&
                            out.getCount() > 1 && out.getPrm(0)->getType() == vPrm::typeInt
                        ? 'y'
                        : 'n';
    if (::write(ready[1], &ok, 1) != 1) ::_exit(2);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(ok, 'y') << "the child did not get the source";
  EXPECT_TRUE(std::filesystem::exists(companion));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);

  // The server notices the closed connection: the lock and its companion go,
  // and another workstation takes the document.
  for (int i = 0; i < 200 && std::filesystem::exists(companion); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(std::filesystem::exists(companion));
  vsClient other(nullptr, "127.0.0.1", server.port(), kLogin, kPassword);
  ASSERT_TRUE(other.connectNow());
  int32_t result = 0;
  vPrmList out;
  ASSERT_TRUE(other.call(23, 1, &doc, 0, result, out));
  EXPECT_EQ(result, 1);
  ASSERT_GT(out.getCount(), 1);
  EXPECT_EQ(out.getPrm(0)->getType(), vPrm::typeInt) << "a chunked source, not a refusal";
  EXPECT_TRUE(std::filesystem::exists(companion));
}
