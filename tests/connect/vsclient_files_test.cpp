// The socket client's file exchange with the document server: a 20 MB
// package sent (74) and received (73), each cut mid-way by a relay that
// drops the connection and then resumed; resuming refused and restarted when
// the last 128 bytes differ; a refused request is a failure.
#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "docserver_fixture.h"
#include "foundation/vcodepage.h"
#include "foundation/vprogress.h"
#include "foundation/vstring.h"
#include "recorddb/dbopen.h"
#include "storage/vsmodulebase.h"

using namespace docserver_test;

namespace {

// Relays loopback connections to the server; the first connection is cut
// once `budget` bytes have passed in either direction.
class CuttingRelay {
 public:
  // The thread starts in the body, after every member is initialised, so run() can use the
  // listener, the budget and the flags at once.
  CuttingRelay(int target, size_t budget) : target(target), budget(budget) {
    thread = std::thread([this] { run(); });
  }
  // Raising done ends run() and each pump at their next check, and run() joins its pumps before
  // returning. After this join no thread touches the members being destroyed.
  ~CuttingRelay() {
    done = true;
    thread.join();
  }
  int port() const { return listener.port(); }
  // Only the first accepted connection is limited, so this is 0 until the cut and 1 afterwards.
  int cuts() const { return cut.load(); }

 private:
  // Returns a connected loopback socket that the caller must close, or -1 with nothing left open.
  static int connectTo(int port) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(s);
      return -1;
    }
    return s;
  }
  // Takes ownership of both sockets and closes them on every way out. Both directions share one
  // buffer and one byte count. A chunk is forwarded before it is counted, so a cut comes after the
  // budget is reached, overshooting it by less than 16384 bytes.
  void pump(int a, int b, bool limited) {
    size_t passed = 0;
    char buf[16384];
    while (!done) {
      pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
      // The 100 ms timeout lets an idle pair notice done.
      if (::poll(p, 2, 100) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        // Hang-ups and errors must go on to recv, whose result of 0 or -1 ends the pump; skipping
        // them would make poll return at once, over and over.
        if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t n = ::recv(p[i].fd, buf, sizeof buf, 0);
        // The test of n comes first because a negative count turned into size_t would ask for a
        // huge string. Index 1 - i is the opposite side.
        if (n <= 0 || !nettest::sendAll(p[1 - i].fd, std::string(buf, size_t(n)))) goto end;
        passed += size_t(n);
        if (limited && passed >= budget) {
          ++cut;
          goto end;
        }
      }
    }
  end:
    ::close(a);
    ::close(b);
  }
  void run() {
    int count = 0;
    std::vector<std::thread> pumps;
    while (!done) {
      int c = listener.accept(100);
      if (c < 0) continue;
      int s = connectTo(target);
      if (s < 0) {
        ::close(c);
        continue;
      }
      // The first flag is worked out here, on the accepting thread, so count needs no locking. A
      // connection whose link to the server failed never gets this far and doesn't use up the cut.
      pumps.emplace_back([this, c, s, first = count++ == 0] { pump(c, s, first); });
    }
    for (auto& t : pumps) t.join();
  }

  nettest::LoopbackListener listener;
  int target;
  size_t budget;
  std::atomic<bool> done{false};
  std::atomic<int> cut{0};
  std::thread thread;
};

// The generator's sequence is fixed by the standard, so a seed gives the same bytes on every run;
// each output keeps its low 8 bits.
std::string randomBytes(size_t n, uint32_t seed) {
  std::mt19937 r(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = char(r());
  return s;
}

class FileExchange : public ::testing::Test {
 protected:
  void SetUp() override {
    if (sampleBase().empty()) {
      GTEST_FAIL() << "the sample base tool failed";
    }
    scratch = std::make_unique<nettest::TempDir>();
    remote = scratch->file("remote");
    ASSERT_TRUE(copyBase(remote));
    ASSERT_TRUE(writeUsers(remote + "/users.sam"));
    fs::create_directories(remote + "/serverbox");
    ASSERT_TRUE(server.start(remote));
    vSetVersionInfo("3, 2, 0, 0", "", "0");
    // The client's box folder (no module base is opened here).
    dbsCreateBase();
    dbsSetBoxPath(scratch->file("clientbox").c_str());
    // Tests plant partial files in temp before any transfer has run, so the folder must exist
    // already.
    fs::create_directories(scratch->file("clientbox/from/temp"));
  }
  void TearDown() override { dbsDestroyBase(); }

  // The server sends from its box folder's "to" and receives into "from".
  std::string outgoing(const std::string& name) { return remote + "/serverbox/to/" + name; }
  std::string incoming(const std::string& name) { return remote + "/serverbox/from/" + name; }
  std::string received(const std::string& name) { return scratch->file("clientbox/from/" + name); }
  std::string partial(const std::string& name) {
    return scratch->file("clientbox/from/temp/" + name);
  }
  std::unique_ptr<vsClient> client(int port) {
    auto c = std::make_unique<vsClient>(nullptr, "127.0.0.1", port, kLogin, kPassword);
    c->setRetry(50, 400, 6);
    return c;
  }

  // Members are destroyed in reverse order, so the server goes before the scratch folder it works
  // in.
  std::unique_ptr<nettest::TempDir> scratch;
  std::string remote;
  DocServerProcess server;
};

} // namespace

TEST_F(FileExchange, TwentyMegabytesSentAndReceivedThroughCutConnections) {
  const std::string package = randomBytes(20u << 20, 20261214);
  const std::string local = scratch->file("pkg20.bin");
  nettest::writeFile(local, package);

  {
    // The cut falls after 7340032 of 20971520 bytes, about a third of the way; later connections
    // run without a limit.
    CuttingRelay relay(server.port(), 7u << 20);
    auto c = client(relay.port());
    ASSERT_TRUE(c->connectNow());
    vPrmList paths;
    paths.add(new vPrm(local.c_str()));
    EXPECT_TRUE(c->sendFiles(paths, nullptr)) << std::hex << c->getCode();
    // Shows that the transfer really was interrupted; success alone would also fit an uncut run.
    EXPECT_EQ(1, relay.cuts());
  }
  ASSERT_TRUE(nettest::readFile(incoming("pkg20.bin")) == package) << "sent copy differs";
  // Moving the sent copy makes it the source for the receiving half, which is why the check above
  // is fatal.
  fs::rename(incoming("pkg20.bin"), outgoing("pkg20.bin"));

  {
    CuttingRelay relay(server.port(), 9u << 20);
    auto c = client(relay.port());
    ASSERT_TRUE(c->connectNow());
    vPrmList names;
    // Both kinds of separator are used, and the file is still expected under its last component
    // alone.
    names.add(new vPrm("some/folder\\pkg20.bin"));
    EXPECT_TRUE(c->receiveFiles(names, nullptr)) << std::hex << c->getCode();
    EXPECT_EQ(1, relay.cuts());
  }
  EXPECT_TRUE(nettest::readFile(received("pkg20.bin")) == package) << "received copy differs";
  EXPECT_FALSE(fs::exists(partial("pkg20.bin")));
}

TEST_F(FileExchange, ResumeRefusedWhenTheLastBytesDiffer) {
  const std::string data = randomBytes(300000, 7);
  nettest::writeFile(outgoing("a.pkg"), data);
  // A local part whose last 128 bytes differ from the server's.
  std::string part = data.substr(0, 100000);
  // The last 128 bytes of this part are 99872 to 99999, so 99990 lies inside them. Flipping one
  // bit always changes the byte, and a wrongly resumed copy would keep it and fail the comparison.
  part[99990] = char(part[99990] ^ 1);
  nettest::writeFile(partial("a.pkg"), part);
  auto c = client(server.port());
  ASSERT_TRUE(c->connectNow());
  vPrmList names;
  names.add(new vPrm("a.pkg"));
  ASSERT_TRUE(c->receiveFiles(names, nullptr));
  EXPECT_TRUE(nettest::readFile(received("a.pkg")) == data);

  // Sending: the server's part differs at its end, so the whole file goes.
  const std::string mine = scratch->file("b.pkg");
  nettest::writeFile(mine, data);
  std::string theirs = data.substr(0, 50000);
  theirs[49999] = char(theirs[49999] ^ 1);
  nettest::writeFile(incoming("b.pkg"), theirs);
  vPrmList paths;
  paths.add(new vPrm(mine.c_str()));
  ASSERT_TRUE(c->sendFiles(paths, nullptr));
  EXPECT_TRUE(nettest::readFile(incoming("b.pkg")) == data);

  // A file already complete on the server: nothing is sent, still done.
  ASSERT_TRUE(c->sendFiles(paths, nullptr));
  EXPECT_TRUE(nettest::readFile(incoming("b.pkg")) == data);
}

// Receiving reports two phases: one step per file while the server's sizes
// are gathered, then the bytes of all files, a resumed copy's local part
// counted once.
TEST_F(FileExchange, ReceivingCountsFilesThenBytes) {
  struct Phases : vProgressSink {
    std::vector<std::pair<std::string, int64_t>> begins; // title, total
    std::vector<int64_t> stepped;                        // steps per phase
    int32_t notify(vStatus*, uint32_t code, vProgressArg a, vProgressArg b, int32_t) override {
      if (code == PROGRESS_BEGIN) {
        vString title;
        vProgressResolveText(b, title);
        begins.emplace_back(title.c_str(), int64_t(a));
        // Each begin opens a slot in both vectors, so the same index means the same phase; steps
        // go to the latest slot.
        stepped.push_back(0);
      } else if (code == PROGRESS_STEP && !stepped.empty()) {
        stepped.back() += int64_t(a);
      }
      return 1;
    }
  };
  const std::string big = randomBytes(300000, 3), small = randomBytes(1000, 4);
  nettest::writeFile(outgoing("big.pkg"), big);
  nettest::writeFile(outgoing("small.pkg"), small);
  // Half of the small file is already here and matches the server's bytes, so it can be resumed.
  nettest::writeFile(partial("small.pkg"), small.substr(0, 500));
  auto c = client(server.port());
  ASSERT_TRUE(c->connectNow());
  vPrmList names;
  names.add(new vPrm("big.pkg"));
  names.add(new vPrm("small.pkg"));
  Phases sink;
  ASSERT_TRUE(c->receiveFiles(names, &sink)) << std::hex << c->getCode();
  using Begin = std::pair<std::string, int64_t>;
  const std::vector<Begin> expected = {{vToCp1251("Сбор информации"), 2},
                                       {vToCp1251("Прием файлов"), 301000}};
  EXPECT_EQ(sink.begins, expected);
  // The byte phase is 300000 + 1000. Leaving out the 500 local bytes would give 300500, counting
  // them twice 301500.
  EXPECT_EQ(sink.stepped, (std::vector<int64_t>{2, 301000}));
  EXPECT_TRUE(nettest::readFile(received("big.pkg")) == big);
  EXPECT_TRUE(nettest::readFile(received("small.pkg")) == small);
}

TEST_F(FileExchange, RefusedRequestIsAFailure) {
  struct Recorder : vAnswerTarget {
    std::vector<uint32_t> codes;
    int32_t onAnswer(vClient*, vStatus* a) override {
      codes.push_back(a->getCode());
      // The target owns the answer, so its code is saved before the delete.
      delete a;
      return 1;
    }
  } rec;
  // Declared after rec, the client is destroyed first and its answer target outlives it.
  vsClient c(&rec, "127.0.0.1", server.port(), kLogin, kPassword);
  ASSERT_TRUE(c.connectNow());
  vPrmList names;
  names.add(new vPrm("missing.pkg"));
  // True here only means the request was taken on; the refusal arrives later through onAnswer.
  ASSERT_TRUE(c.request(73, 0, &names, 0));
  // Waits at most about 5 seconds, 500 naps of 10 ms.
  for (int i = 0; i < 500 && c.isBusy(); ++i) usleep(10000);
  // Fatal, because back() on an empty vector is undefined.
  ASSERT_FALSE(rec.codes.empty());
  EXPECT_EQ(uint32_t(ANSWER_FAILED), rec.codes.back());
  EXPECT_FALSE(fs::exists(received("missing.pkg")));
  // Hostile names never leave the box folder.
  vPrmList bad;
  bad.add(new vPrm(".."));
  EXPECT_FALSE(c.receiveFiles(bad, nullptr));
}
