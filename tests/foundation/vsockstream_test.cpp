#include "foundation/vsockstream.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "common/netservers.h"

namespace {

using nettest::LoopbackListener;

// A socket stream connected to 127.0.0.1:port by the test itself (the
// connecting class comes later in the hierarchy).
class TestSock : public vSockStream {
 public:
  explicit TestSock(uint32_t buffer = 4096, const vSockWindow& w = nullptr)
      : vSockStream(w, buffer) {}
  bool connectTo(int port) {
    if (!createSocket()) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    return ::connect(getSocket(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
};

struct Pair {
  LoopbackListener listener;
  TestSock sock;
  int peer = -1;
  explicit Pair(uint32_t buffer = 4096) : sock(buffer) {
    EXPECT_TRUE(sock.connectTo(listener.port()));
    peer = listener.accept();
    EXPECT_GE(peer, 0);
  }
  ~Pair() {
    if (peer >= 0) ::close(peer);
  }
};

double secondsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

TEST(SockStream, SilentPeerTimesOutWith10060) {
  Pair p;
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(p.sock.waitReadable(1500));
  double took = secondsSince(t0);
  EXPECT_EQ(p.sock.getCode(), erNetReceive);
  EXPECT_EQ(p.sock.getValue(), 10060);
  EXPECT_GE(took, 1.4);
  EXPECT_LT(took, 3.0);

  // The default time-out (-2) applies to reads.
  p.sock.close();
  Pair q;
  q.sock.setTimeout(300);
  char b[4];
  EXPECT_EQ(q.sock.readBlock(b, 4), 0u);
  EXPECT_EQ(q.sock.getCode(), erNetReceive);
  EXPECT_EQ(q.sock.getValue(), 10060);
}

TEST(SockStream, PeerThatClosesGivesEndOfData) {
  Pair p;
  ASSERT_TRUE(nettest::sendAll(p.peer, "last line\r\nno end"));
  ::close(p.peer);
  p.peer = -1;
  vString line;
  EXPECT_TRUE(p.sock.readLine(line, 100));
  EXPECT_STREQ(line.c_str(), "last line");
  // The unterminated rest comes with the end of data.
  EXPECT_FALSE(p.sock.readLine(line, 100));
  EXPECT_STREQ(line.c_str(), "no end");
  EXPECT_TRUE(p.sock.isEndOfFile());
  // Readable because the peer closed: the liveness test tells it apart.
  p.sock.clearError();
  EXPECT_FALSE(p.sock.waitReadable(1000));
  EXPECT_EQ(p.sock.getCode(), erEndOfFile);
}

TEST(SockStream, WithoutSocketReadAndWriteFailWith10057) {
  TestSock s;
  char b[8];
  EXPECT_EQ(s.readBlock(b, sizeof b), 0u);
  EXPECT_EQ(s.getCode(), erNetReceive);
  EXPECT_EQ(s.getValue(), 10057);
  s.close();
  EXPECT_FALSE(s.isError());
  EXPECT_TRUE(s.writeLine("x")); // buffered; the send fails at flush
  EXPECT_FALSE(s.flush(-1));
  EXPECT_EQ(s.getCode(), erNetSend);
  EXPECT_EQ(s.getValue(), 10057);
}

TEST(SockStream, WritingToClosedPeerRaisesNoSignal) {
  static std::atomic<int> pipes{0};
  struct sigaction sa {
  }, old{};
  sa.sa_handler = [](int) { pipes++; };
  sigaction(SIGPIPE, &sa, &old);
  Pair p;
  ::close(p.peer);
  p.peer = -1;
  std::string chunk(65536, 'x');
  bool failed = false;
  // The first sends may still be taken by the kernel; the reset comes soon.
  for (int i = 0; i < 200 && !failed; ++i) {
    p.sock.writeBlock(chunk.data(), uint32_t(chunk.size()));
    failed = !p.sock.flush(-1);
    if (!failed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  sigaction(SIGPIPE, &old, nullptr);
  EXPECT_TRUE(failed);
  EXPECT_EQ(p.sock.getCode(), erNetSend);
  EXPECT_EQ(p.sock.getValue(), 10054);
  EXPECT_EQ(pipes.load(), 0);
}

TEST(SockStream, LargeWriteArrivesWholeAndInOrderAndIsCounted) {
  // 4 MiB through a 4 KiB buffer while the peer reads slowly: the system
  // takes the sends in parts, and every byte still arrives once, in order.
  Pair p;
  std::string data(4 << 20, 0);
  for (size_t i = 0; i < data.size(); ++i) data[i] = char((i * 7919) >> 3);
  std::string got;
  std::thread reader([&] {
    char buf[1000];
    for (;;) {
      ssize_t n = ::recv(p.peer, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, size_t(n));
      if (got.size() % 200000 < 1000) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  EXPECT_TRUE(p.sock.writeBlock(data.data(), uint32_t(data.size())));
  EXPECT_TRUE(p.sock.flush(-1));
  ::shutdown(p.sock.getSocket(), SHUT_WR);
  reader.join();
  EXPECT_TRUE(got == data) << "received " << got.size() << " of " << data.size();
  EXPECT_EQ(p.sock.getSent(), data.size());

  // The other way round, counted as received.
  ASSERT_TRUE(nettest::sendAll(p.peer, "0123456789\r\n"));
  vString line;
  EXPECT_TRUE(p.sock.readLine(line, 64));
  EXPECT_STREQ(line.c_str(), "0123456789");
  EXPECT_EQ(p.sock.getReceived(), 12u);
}

// A peer that sends ahead (its next requests before it has read an answer)
// loses nothing: the bytes received but not yet read when an answer is
// written are read after it, before those that come later, across more
// than one switch between reading and writing.
TEST(SockStream, WriteAfterReadKeepsUnreadBytes) {
  Pair p;
  ASSERT_TRUE(nettest::sendAll(p.peer, "ab\r\nsecond\r\nthird\r\n"));
  usleep(50000);
  vString line;
  ASSERT_TRUE(p.sock.readLine(line, 10));
  EXPECT_STREQ(line.c_str(), "ab");
  EXPECT_TRUE(p.sock.writeLine("reply 1"));
  EXPECT_TRUE(p.sock.flush(-1));
  EXPECT_EQ(nettest::readUntil(p.peer, "\r\n"), "reply 1\r\n");
  EXPECT_TRUE(p.sock.available());
  ASSERT_TRUE(nettest::sendAll(p.peer, "fourth\r\n"));
  ASSERT_TRUE(p.sock.readLine(line, 10));
  EXPECT_STREQ(line.c_str(), "second");
  EXPECT_TRUE(p.sock.writeLine("reply 2"));
  EXPECT_TRUE(p.sock.flush(-1));
  EXPECT_EQ(nettest::readUntil(p.peer, "\r\n"), "reply 2\r\n");
  for (const char* next : {"third", "fourth"}) {
    ASSERT_TRUE(p.sock.readLine(line, 10)) << next;
    EXPECT_STREQ(line.c_str(), next);
  }
  EXPECT_FALSE(p.sock.available());
}

namespace {

struct Recorder : vSockListener {
  std::atomic<int> calls{0};
  uint32_t lastCode = 0;
  long onSockNotify(vSockStream*, std::unique_ptr<vStatus> note) override {
    calls++;
    lastCode = note->getCode();
    return 42;
  }
};

std::atomic<int> g_hookCalls{0};

} // namespace

TEST(SockStream, NotifyReachesOnlyALiveListener) {
  auto rec = std::make_shared<Recorder>();
  TestSock s(1024, rec);
  EXPECT_EQ(s.notify(std::make_unique<vStatus>(0x2000u)), 42);
  EXPECT_EQ(rec->calls.load(), 1);
  EXPECT_EQ(rec->lastCode, 0x2000u);
  std::weak_ptr<Recorder> gone = rec;
  rec.reset(); // the window is destroyed
  EXPECT_TRUE(gone.expired());
  EXPECT_EQ(s.notify(std::make_unique<vStatus>(0x2001u)), 0);
  TestSock none;
  EXPECT_EQ(none.notify(std::make_unique<vStatus>(0x2001u)), 0);
}

TEST(SockStream, SerialsLiveCountAndCloseHook) {
  int32_t live = vSockStream::liveCount();
  g_hookCalls = 0;
  vSockCloseHook before = vSockSetCloseHook([](vSockStream*) { g_hookCalls++; });
  {
    TestSock a, b;
    EXPECT_EQ(vSockStream::liveCount(), live + 2);
    EXPECT_GT(b.getSerial(), a.getSerial());
    EXPECT_TRUE(a.close());
  }
  EXPECT_EQ(vSockStream::liveCount(), live);
  EXPECT_GE(g_hookCalls.load(), 3); // the explicit close and both destructions
  vSockSetCloseHook(before);
}

TEST(SockStream, CloseAndStopReleasesAWorkerBlockedInAWait) {
  Pair p;
  static std::atomic<bool> returned{false};
  returned = false;
  p.sock.startThread([](vSockStream* s) {
    s->waitReadable(-1); // without limit
    returned = true;
    s->onThreadEnd();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(p.sock.isThreadRunning());
  auto t0 = std::chrono::steady_clock::now();
  p.sock.closeAndStop(false);
  EXPECT_LT(secondsSince(t0), 0.9); // ended by itself, well inside the grace period
  EXPECT_TRUE(returned.load());
  EXPECT_FALSE(p.sock.isThreadRunning());
  EXPECT_EQ(p.sock.getSocket(), -1);
}
