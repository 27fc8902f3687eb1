// The socket client's wire frames: the credential text, the login frame, the
// request frame and the answers, against bytes written by hand from the
// frame tables, and a whole login and request against a peer written in
// Python (its socket module) on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "connect/vanswerroutines.h"
#include "connect/vsclient.h"
#include "common/netservers.h"
#include "foundation/vstream.h"
#include "foundation/vsystem.h"
#include "protocol/vsframe.h"
#include "common/test_text.h"

namespace {

using test_text::bytesOf;

std::string le32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += char(v >> (8 * i));
  return s;
}

// Records every answer a transport hands over.
struct Recorder : vAnswerTarget {
  std::vector<std::pair<uint32_t, int32_t>> seen;
  std::vector<std::string> texts;
  int32_t onAnswer(vClient*, vStatus* answer) override {
    auto* a = static_cast<vAnswer*>(answer);
    seen.emplace_back(a->getCode(), a->getValue());
    if (a->getItem() && a->getItem()->getType() == vPrm::typeText)
      texts.emplace_back(static_cast<const char*>(a->getItem()->getData()));
    delete a;
    return 1;
  }
};

} // namespace

TEST(WireFrames, CredentialText) {
  struct Case {
    const char* name;
    std::string login, password, expected;
  } cases[] = {
      {"password longer than the login", "ab", "xyzw",
       std::string{char('x' ^ 'a'), char('y' ^ 'b'), char('z' ^ 2), char('w' ^ 3)}},
      {"empty login", "", "abc", std::string{char('a' ^ 0), char('b' ^ 1), char('c' ^ 2)}},
      {"password shorter than the login", "login", "pw",
       std::string{char('p' ^ 'l'), char('w' ^ 'o')}},
      {"empty password", "login", "", ""},
  };
  for (const Case& c : cases) {
    vString out = vCredentialText(vString(c.login.c_str()), vString(c.password.c_str()));
    EXPECT_EQ(c.expected, std::string(out.c_str(), size_t(out.getLength()))) << c.name;
    vString back = vCredentialText(vString(c.login.c_str()), out);
    EXPECT_EQ(c.password, std::string(back.c_str(), size_t(back.getLength()))) << c.name;
  }
}

TEST(WireFrames, FramesByHand) {
  // A request for command 9, module 12, no cached answer, empty list.
  vPrmList empty;
  std::unique_ptr<vMemStream> packed(empty.pack());
  vMemStream m;
  vRequestHead head;
  head.command = 9;
  head.moduleId = 12;
  ASSERT_TRUE(vWriteRequest(&m, head, *packed));
  EXPECT_EQ(std::string("\x09\0\0\0\0\x0C\0\0\0\0\0\0\0\0", 14), bytesOf(m));

  // The login fields.
  vLoginFields f;
  f.version = 0x30000;
  f.login = "ab";
  f.credential = vCredentialText(f.login, vString("xyz"));
  f.address = 0x0100007F; // 127.0.0.1 in network order
  f.workstation = 0x12345678;
  vMemStream l;
  ASSERT_TRUE(vWriteLoginFields(&l, vFrameLogin, f));
  std::string expected = std::string("\x95") + le32(0x30000) + le32(2) + "ab" + le32(3) +
                         std::string{char('x' ^ 'a'), char('y' ^ 'b'), char('z' ^ 2)} +
                         std::string("\x7F\0\0\x01", 4) + le32(0x12345678) + le32(0);
  EXPECT_EQ(expected, bytesOf(l));
  EXPECT_EQ(f.size(), expected.size());
  l.seek(1);
  vLoginFields back;
  ASSERT_TRUE(vReadLoginFields(&l, back));
  EXPECT_STREQ("ab", back.login.c_str());
  EXPECT_EQ(0x0100007Fu, back.address);

  // Answers: a result word of 0 or below carries nothing else.
  struct Answer {
    const char* name;
    std::string bytes;
    bool ok;
    int32_t result;
    int32_t items;
  } answers[] = {
      {"cached answer still valid", le32(0), true, 0, 0},
      {"failure", le32(0x813227DD), true, int32_t(0x813227DD), 0},
      {"one integer, plain", le32(1) + std::string("\0", 1) + le32(1) + "\x01" + le32(7), true, 1,
       1},
      {"cut", le32(1) + std::string("\0", 1) + le32(2) + "\x01" + le32(7), false, 1, 0},
  };
  for (const Answer& a : answers) {
    vMemStream in;
    in.writeBlock(a.bytes.data(), uint32_t(a.bytes.size()));
    in.seek(0);
    int32_t result = -5;
    vPrmList list;
    EXPECT_EQ(a.ok, vReadAnswer(&in, result, list)) << a.name;
    EXPECT_EQ(a.result, result) << a.name;
    if (a.ok) {
      EXPECT_EQ(a.items, list.getCount()) << a.name;
    }
  }
  // A deflated answer reads the same.
  vPrmList big;
  for (int i = 0; i < 200; ++i) big.add(new vPrm("the same text again and again"));
  vMemStream out;
  ASSERT_TRUE(vWriteAnswer(&out, 1, big));
  EXPECT_EQ(1, out.getBuffer()[4]) << "deflated";
  out.seek(0);
  int32_t result = 0;
  vPrmList list;
  ASSERT_TRUE(vReadAnswer(&out, result, list));
  EXPECT_EQ(200, list.getCount());
}

// The start of both Python peers: a listening socket on loopback whose port
// is printed, one accepted connection, and take(n) reading exactly n bytes.
static const std::string kPeerStart = R"PY(
import socket, struct, sys
srv = socket.socket(); srv.bind(("127.0.0.1", 0)); srv.listen(1)
print(srv.getsockname()[1], flush=True)
c, _ = srv.accept()
def take(n):
    b = b""
    while len(b) < n:
        k = c.recv(n - len(b))
        if not k: sys.exit("cut")
        b += k
    return b
)PY";

// The Python peer: checks the login frame byte by byte, answers session 5
// with a list of two modules, then reads one request frame and answers the
// module id back with a plain answer. Prints what it saw.
static const std::string kPeer = kPeerStart + R"PY(
assert take(1) == b"\x95"
version, L = struct.unpack("<II", take(8)); login = take(L)
C, = struct.unpack("<I", take(4)); cred = take(C)
addr = take(4); ws, zero = struct.unpack("<II", take(8))
pw = bytes(b ^ (login[i] if i < len(login) else i & 255) for i, b in enumerate(cred))
print("login", version, login.decode(), pw.decode(), socket.inet_ntoa(addr), zero, flush=True)
items = [5, 1 | 0x10000, 2 | 0x30000]
c.sendall(struct.pack("<II", 5, 0) + struct.pack("<I", len(items)) +
          b"".join(b"\x01" + struct.pack("<i", v) for v in items))
cmd = take(1)[0]; checksum, module = struct.unpack("<II", take(8))
flag = take(1)[0]; count, = struct.unpack("<I", take(4))
print("request", cmd, checksum, module, flag, count, flush=True)
c.sendall(struct.pack("<I", 1) + b"\x00" + struct.pack("<I", 2) +
          b"\x01" + struct.pack("<i", module) + b"\x00" + struct.pack("<I", 2) + b"ok")
c.recv(1)
)PY";

TEST(WireFrames, PythonPeerOnLoopback) {
  nettest::TempDir dir;
  nettest::writeFile(dir.file("peer.py"), kPeer);
  nettest::Process peer;
  ASSERT_TRUE(peer.start({"/usr/bin/python3", dir.file("peer.py")}, dir.file("peer.log")));
  int port = 0;
  for (int i = 0; i < 250 && !port; ++i) {
    port = std::atoi(nettest::readFile(dir.file("peer.log")).c_str());
    if (!port) usleep(20000);
  }
  ASSERT_GT(port, 0);
  vSetVersionInfo("3, 2, 0, 0", "", "0");
  Recorder rec;
  vsClient client(&rec, "127.0.0.1", port, "ab", "secret");
  ASSERT_TRUE(client.connectNow()) << std::hex << client.getCode();
  EXPECT_EQ(5u, client.getSessionValue());
  ASSERT_EQ(3, client.sessionList.getCount());
  EXPECT_EQ(5, client.userWord);
  EXPECT_EQ(2 | 0x30000, client.sessionList.getInt(2));
  // The standard worker on the caller's thread (36 runs there).
  ASSERT_TRUE(client.request(36, 77, nullptr, 0));
  std::vector<std::pair<uint32_t, int32_t>> expected = {
      {ANSWER_BEGIN, 2}, {ANSWER_ITEM, 0}, {ANSWER_ITEM, 0}, {ANSWER_DONE, 1}};
  EXPECT_EQ(expected, rec.seen);
  ASSERT_EQ(1u, rec.texts.size());
  EXPECT_EQ("ok", rec.texts[0]);
  client.cancel(1);
  // The peer logs the request once it has read it.
  std::string log;
  for (int i = 0; i < 500; ++i) {
    log = nettest::readFile(dir.file("peer.log"));
    if (log.find("request 36 0 77 0 0") != std::string::npos) break;
    usleep(10000);
  }
  EXPECT_NE(std::string::npos, log.find("login 196608 ab secret 127.0.0.1 0")) << log;
  EXPECT_NE(std::string::npos, log.find("request 36 0 77 0 0")) << log;
}

TEST(WireFrames, RefusedLoginClosesAndKeepsTheCode) {
  nettest::LoopbackListener listener;
  int port = listener.port();
  std::thread peer([&] {
    int c = listener.accept();
    nettest::readAll(c, 300);
    nettest::sendAll(c, le32(0x013227DD) + le32(0));
    ::close(c);
  });
  vsClient client(nullptr, "127.0.0.1", port, "x", "y");
  EXPECT_FALSE(client.connectNow());
  EXPECT_EQ(0x013227DDu, client.getCode());
  EXPECT_FALSE(client.isConnected());
  peer.join();
  // Only the socket that took a slot gave it back.
  EXPECT_EQ(8, vsClient::freeSlots());
}

// A shaped answer is read item by item: the peer sends the first item and
// holds the rest back until the shaper, on the client's worker, has seen
// that item (it makes a file the peer waits for). A client that read the
// whole answer first would leave the peer waiting until its time-out.
static const std::string kSlowPeer = kPeerStart + R"PY(
import os, time
go = sys.argv[1]
take(1); version, L = struct.unpack("<II", take(8)); take(L)
C, = struct.unpack("<I", take(4)); take(C); take(12)
c.sendall(struct.pack("<II", 5, 0) + struct.pack("<I", 0))
cmd = take(1)[0]; take(8); take(1); count, = struct.unpack("<I", take(4))
item = lambda v: b"\x01" + struct.pack("<i", v)
c.sendall(struct.pack("<I", 1) + b"\x00" + struct.pack("<I", 3) + item(10))
for _ in range(500):
    if os.path.exists(go): break
    time.sleep(0.01)
print("released" if os.path.exists(go) else "timeout", flush=True)
c.sendall(item(20) + item(30))
c.recv(1)
)PY";

TEST(WireFrames, AShapedAnswerIsReadItemByItem) {
  nettest::TempDir dir;
  nettest::writeFile(dir.file("peer.py"), kSlowPeer);
  const std::string go = dir.file("go");
  nettest::Process peer;
  ASSERT_TRUE(peer.start({"/usr/bin/python3", dir.file("peer.py"), go}, dir.file("peer.log")));
  int port = 0;
  for (int i = 0; i < 250 && !port; ++i) {
    port = std::atoi(nettest::readFile(dir.file("peer.log")).c_str());
    if (!port) usleep(20000);
  }
  ASSERT_GT(port, 0);
  struct Shaper : vAnswerShaper {
    std::string go;
    std::vector<int32_t>* seen;
    bool onItem(int32_t, const vPrm& item, const Post&) override {
      seen->push_back(item.getInt());
      if (seen->size() == 1) nettest::writeFile(go, "go");
      return true;
    }
    bool onEnd(const Post&) override { return true; }
  };
  std::vector<int32_t> seen;
  constexpr uint8_t kCode = 211;
  vAnswerRoutine routine;
  routine.makeShaper = [&](const vPrmList&) {
    auto s = std::make_unique<Shaper>();
    s->go = go;
    s->seen = &seen;
    return s;
  };
  vRegisterAnswerRoutine(kCode, routine);
  // The worker hands its reports over from its own thread.
  struct Locked : vAnswerTarget {
    std::mutex lock;
    std::vector<std::pair<uint32_t, int32_t>> seen;
    std::atomic<bool> done{false};
    int32_t onAnswer(vClient*, vStatus* answer) override {
      auto* a = static_cast<vAnswer*>(answer);
      {
        std::lock_guard<std::mutex> g(lock);
        seen.emplace_back(a->getCode(), a->getValue());
      }
      if (a->getCode() == ANSWER_DONE || a->getCode() == ANSWER_FAILED) done = true;
      delete a;
      return 1;
    }
  } rec;
  vsClient client(&rec, "127.0.0.1", port, "ab", "secret");
  ASSERT_TRUE(client.connectNow()) << std::hex << client.getCode();
  ASSERT_TRUE(client.request(kCode, 1, nullptr, 0));
  for (int i = 0; i < 1000 && !rec.done; ++i) usleep(10000);
  client.cancel(1);
  vRegisterAnswerRoutine(kCode, vAnswerRoutine());
  std::lock_guard<std::mutex> g(rec.lock);
  EXPECT_EQ(seen, (std::vector<int32_t>{10, 20, 30}));
  ASSERT_FALSE(rec.seen.empty());
  EXPECT_EQ(rec.seen.front(), (std::pair<uint32_t, int32_t>(ANSWER_BEGIN, 3)));
  EXPECT_EQ(rec.seen.back().first, uint32_t(ANSWER_DONE));
  EXPECT_NE(nettest::readFile(dir.file("peer.log")).find("released"), std::string::npos)
      << nettest::readFile(dir.file("peer.log"));
}

namespace {

// A client that counts the workers it had to leave running when stopping.
struct CountingClient : vsClient {
  using vsClient::vsClient;
  std::atomic<int> killed{0};
  void onThreadKilled() override { ++killed; }
};

} // namespace

// A worker waiting for a connection slot ends as soon as it is asked to
// stop: left running past the stop, it would take a slot for a client that
// has gone (and touch it).
TEST(ConnectionSlots, AWorkerWaitingForASlotEndsWhenCancelled) {
  nettest::LoopbackListener listener;
  std::atomic<bool> done{false};
  std::vector<int> open;
  std::thread peer([&] {
    while (!done) {
      int c = listener.accept(50);
      if (c < 0) continue;
      nettest::sendAll(c, le32(5) + le32(0) + le32(0));
      open.push_back(c);
    }
  });
  std::vector<std::unique_ptr<vsClient>> holders;
  while (vsClient::freeSlots() > 0) {
    holders.push_back(std::make_unique<vsClient>(nullptr, "127.0.0.1", listener.port(), "x", "y"));
    ASSERT_TRUE(holders.back()->connectNow()) << std::hex << holders.back()->getCode();
  }
  CountingClient waiting(nullptr, "127.0.0.1", listener.port(), "x", "y");
  ASSERT_TRUE(waiting.connect());
  vSleep(200);
  EXPECT_TRUE(waiting.isBusy()) << "the worker waits for a slot";
  waiting.cancel(0);
  EXPECT_EQ(0, waiting.killed.load()) << "the waiting worker was left running";
  EXPECT_FALSE(waiting.isBusy());
  // One left waiting learns that no slot came: the window waiting for the
  // connection is told, with the time-out.
  Recorder rec;
  vsClient late(&rec, "127.0.0.1", listener.port(), "x", "y");
  ASSERT_TRUE(late.connect());
  for (int i = 0; i < 150 && late.isBusy(); ++i) vSleep(50);
  EXPECT_FALSE(late.isBusy());
  ASSERT_FALSE(rec.seen.empty());
  EXPECT_EQ(uint32_t(CLIENT_CONNECTED), rec.seen.back().first);
  EXPECT_EQ(uint32_t(erTimeout), late.getCode());
  holders.clear();
  EXPECT_EQ(8, vsClient::freeSlots());
  done = true;
  peer.join();
  for (int c : open) ::close(c);
}
