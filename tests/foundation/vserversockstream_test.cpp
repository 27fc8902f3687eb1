/*
 * Runs the listening socket against real loopback connections. An echo server accepts clients,
 * each client object answers line by line, and a log shared with the server collects the
 * notifications that the tests then count. Accepting, serving and removing clients happen apart
 * from the test's own thread, so the tests poll for their effects instead of expecting them at
 * once. The later tests drive a bare server step by step, from createSocket through bindListen and
 * waitReadable to accept, and read its settings from an ini file.
 */
#include "foundation/vserversockstream.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "common/netservers.h"
#include "foundation/vinifile.h"
#include "foundation/vstream.h"

namespace {

// Records every notification (code, value) from any thread.
struct NoteLog : vSockListener {
  // Guards notes, which is appended to by notifying threads while the test counts.
  std::mutex m;
  std::vector<std::pair<uint32_t, int32_t>> notes;
  // The note is owned here and is gone on return, so only its code and value are copied out.
  long onSockNotify(vSockStream*, std::unique_ptr<vStatus> note) override {
    std::lock_guard<std::mutex> g(m);
    notes.emplace_back(note->getCode(), note->getValue());
    return 1;
  }
  int count(uint32_t code, int32_t value) {
    std::lock_guard<std::mutex> g(m);
    return int(std::count(notes.begin(), notes.end(), std::make_pair(code, value)));
  }
  int count(uint32_t code) {
    std::lock_guard<std::mutex> g(m);
    return int(
        std::count_if(notes.begin(), notes.end(), [code](auto& n) { return n.first == code; }));
  }
};

// Serves lines: each request is one line, answered with the same line.
class EchoClient : public vClientSockStream {
 public:
  explicit EchoClient(vServerSockStream* s) : vClientSockStream(s) {}
  // Returns false when no line arrives within the 1000 ms wait or the answer cannot be written.
  bool serveRequest() override {
    vString line;
    if (!readLine(line, 1000)) return false;
    return writeLine(line.c_str());
  }
};

class EchoServer : public vServerSockStream {
 public:
  // Port 0 lets the system pick a free port, so tests do not collide; getPort tells which one
  // after start.
  EchoServer(const vSockWindow& w, uint32_t inactivity)
      : vServerSockStream(0, htonl(INADDR_LOOPBACK), w, inactivity, 100, 100, 4096) {}
  // The stop belongs in this destructor. Once it has finished, the object is only a
  // vServerSockStream, and a server still running would no longer reach the accept override below.
  ~EchoServer() override { closeAndStop(false); }
  vClientSockStream* accept() override { return new EchoClient(this); }
};

// Returns a connected descriptor that the caller must close, or -1 with nothing left open. The
// port is given in host byte order.
int connectTo(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Polls every 10 ms until the condition holds or the time is up. The last check after the deadline
// catches a condition that came true during the final sleep.
template <class F>
bool waitFor(F cond, int ms = 5000) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return cond();
}

} // namespace

TEST(ServerSockStream, AcceptsSeveralClientsAndSweepsFinishedOnes) {
  // Declared before the server and therefore destroyed after it, so notes sent during shutdown
  // still have a log to go to.
  auto log = std::make_shared<NoteLog>();
  EchoServer srv(log, 4000);
  ASSERT_TRUE(srv.start()) << srv.getCode();
  ASSERT_GT(srv.getPort(), 0);

  int fds[3];
  for (int& fd : fds) {
    fd = connectTo(srv.getPort());
    ASSERT_GE(fd, 0);
  }
  for (int i = 0; i < 3; ++i) {
    std::string msg = "hello " + std::to_string(i) + "\r\n";
    ASSERT_TRUE(nettest::sendAll(fds[i], msg));
    EXPECT_EQ(nettest::readUntil(fds[i], "\r\n"), msg) << "client " << i;
  }
  EXPECT_EQ(srv.getCount(), 3);
  EXPECT_EQ(log->count(vNoteClientAccepted), 3);
  // The end of a request can be noted after the client has already read its reply, so this count
  // is waited for. The beginning comes before the reply and needs no wait.
  EXPECT_TRUE(waitFor([&] { return log->count(vNoteEndRequest) >= 3; }));
  EXPECT_GE(log->count(vNoteBeginRequest), 3);

  // Two clients leave; the sweep removes exactly those two.
  ::close(fds[0]);
  ::close(fds[1]);
  EXPECT_TRUE(waitFor([&] { return srv.getCount() == 1; }));
  EXPECT_TRUE(waitFor([&] { return log->count(vNoteClientDeleted) == 2; }));
  EXPECT_EQ(log->count(vNoteClientRemoved), 2);
  EXPECT_EQ(log->count(vNoteClientDeleted), 2);

  // The one left is still served.
  ASSERT_TRUE(nettest::sendAll(fds[2], "still here\r\n"));
  EXPECT_EQ(nettest::readUntil(fds[2], "\r\n"), "still here\r\n");

  // The owner disconnects it by serial; its thread ends and the sweep
  // announces it with that serial.
  int32_t serial = 0;
  {
    // The lock is held only for the search. Keeping it during closeClient would block the notes
    // that the waits below depend on.
    std::lock_guard<std::mutex> g(log->m);
    // Later entries overwrite earlier ones, which leaves the serial of the last client accepted,
    // the one behind fds[2].
    for (auto& n : log->notes)
      if (n.first == vNoteClientAccepted) serial = n.second;
  }
  ASSERT_NE(srv.findClient(serial), nullptr);
  EXPECT_TRUE(srv.closeClient(serial));
  EXPECT_TRUE(waitFor([&] { return srv.isIdle(); }));
  EXPECT_EQ(log->count(vNoteClientDeleted, serial), 1);
  EXPECT_EQ(srv.findClient(serial), nullptr);
  EXPECT_FALSE(srv.closeClient(serial));
  EXPECT_EQ(nettest::readAll(fds[2], 2000), ""); // the server closed it
  ::close(fds[2]);
}

TEST(ServerSockStream, SilentClientIsDroppedAfterHalfTheInactivityTimeOut) {
  auto log = std::make_shared<NoteLog>();
  EchoServer srv(log, 1000);
  ASSERT_TRUE(srv.start());
  auto t0 = std::chrono::steady_clock::now();
  int fd = connectTo(srv.getPort());
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(waitFor([&] { return log->count(vNoteClientDeleted) == 1; }));
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // Half of 1000 ms is 500 ms. The lower bound leaves a little slack for timing, and the upper one
  // leaves room for a slow machine and the sweep's own interval.
  EXPECT_GE(took, 0.45);
  EXPECT_LT(took, 3.0);
  EXPECT_EQ(log->count(vNoteClientRemoved), 1);
  EXPECT_EQ(log->count(vNoteBeginRequest), 0); // no request was ever served
  ::close(fd);
}

TEST(ServerSockStream, StopsWhenClosedAndSaysSo) {
  auto log = std::make_shared<NoteLog>();
  int32_t serial;
  {
    EchoServer srv(log, 4000);
    ASSERT_TRUE(srv.start());
    // Copied now because the server no longer exists when its stop note is looked up.
    serial = srv.getSerial();
    int fd = connectTo(srv.getPort());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(waitFor([&] { return srv.getCount() == 1; }));
    ::close(fd);
  } // destroyed with a client still listed
  EXPECT_EQ(log->count(vNoteServerStopped, serial), 1);
}

TEST(ServerSockStream, SecondListenerOnTheSamePortFailsToBind) {
  // Linux lets no two listeners share a port, SO_REUSEADDR or not.
  vServerSockStream a(0, htonl(INADDR_LOOPBACK), nullptr, 60000, 60000, 1000, 4096);
  ASSERT_TRUE(a.createSocket());
  ASSERT_TRUE(a.bindListen());
  // Asks for the port that was actually given to the first listener, which itself asked for 0.
  vServerSockStream b(a.getPort(), htonl(INADDR_LOOPBACK), nullptr, 60000, 60000, 1000, 4096);
  ASSERT_TRUE(b.createSocket());
  EXPECT_FALSE(b.bindListen());
  EXPECT_EQ(b.getCode(), erServerBind);
  // The value follows the Winsock numbering; the Linux errno for the same condition is 98.
  EXPECT_EQ(b.getValue(), 10048); // address in use
  EXPECT_EQ(b.getPort(), a.getPort());
}

TEST(ServerSockStream, ListeningWaitHasNoPeekAndTimesOut) {
  vServerSockStream s(0, htonl(INADDR_LOOPBACK), nullptr, 60000, 60000, 1000, 4096);
  // No socket has been created yet, so the wait fails with an error value of its own, different
  // from the time-out below.
  EXPECT_FALSE(s.waitReadable(10));
  EXPECT_EQ(s.getValue(), 10057);
  s.clearError();
  ASSERT_TRUE(s.createSocket() && s.bindListen());
  EXPECT_FALSE(s.waitReadable(200));
  EXPECT_EQ(s.getCode(), erNetReceive);
  EXPECT_EQ(s.getValue(), 10060);
  s.clearError();
  // The system completes a connection to a listening socket before accept is called, so connecting
  // first on the same thread does not block.
  int fd = connectTo(s.getPort());
  EXPECT_TRUE(s.waitReadable(1000));
  std::unique_ptr<vClientSockStream> c(s.accept());
  EXPECT_FALSE(c->isError());
  EXPECT_EQ(c->getAddress(), htonl(INADDR_LOOPBACK));
  EXPECT_EQ(c->getTimeout(), 120000);
  // Just accepted: (nearly) the whole minute of the inactivity time-out left.
  std::string idle = c->idleText().c_str(), left = c->remainingText().c_str();
  // rfind with position 0 tests for a prefix. Idle times below 10 seconds pass, and the remaining
  // time may be a full minute or 50 to 59 seconds.
  EXPECT_TRUE(idle.rfind("00:00:0", 0) == 0) << idle;
  EXPECT_TRUE(left == "00:01:00" || left.rfind("00:00:5", 0) == 0) << left;
  ::close(fd);
}

TEST(ServerSockStream, SettingsComeFromSectionCommon) {
  nettest::TempDir dir;
  struct Case {
    const char* text;
    uint32_t address;
    int32_t port;
    uint32_t inactivity;
  } cases[] = {
      {"[Common]\nIP=127.0.0.1\nPort=8123\nClientInactivityTimeout=5000\n", htonl(INADDR_LOOPBACK),
       8123, 5000},
      {"[Common]\nIP=\nHost=here\n", 0, 80, 60000}, // an empty IP binds to all addresses
      {"[Other]\nPort=1\n", 0, 80, 60000},
  };
  for (const auto& c : cases) {
    // Each row overwrites the same file, so the ini object and the server are built anew after the
    // write.
    nettest::writeFile(dir.file("srv.ini"), c.text);
    vIniFile ini(dir.file("srv.ini").c_str());
    vServerSockStream s(&ini, nullptr);
    EXPECT_EQ(s.getAddress(), c.address) << c.text;
    EXPECT_EQ(s.getPort(), c.port) << c.text;
    EXPECT_EQ(s.getInactivityTimeout(), c.inactivity) << c.text;
    EXPECT_EQ(s.getSelectTimeout(), 1000u) << c.text;
  }
}
