// The users of a data source over both roads: the local module base's
// central file answered in process and a document server's users file on
// loopback. The server users core reads the list (request 45), a user is
// added, OK sends it back (request 44) and the next login of the new user
// passes: in process through the login check, at the server with the request
// tool. Only a super user's session reads or replaces a list; bytes that are
// not a list change nothing; a server killed while it writes the file leaves
// a whole one.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <random>
#include <thread>

#include "admin/vserveruserscore.h"
#include "connect/docserver_fixture.h"
#include "connect/vdirectclient.h"
#include "protocol/vsprotocol.h"

using namespace docserver_test;

namespace {

constexpr const char* kNewLogin = "novy";
constexpr const char* kNewPassword = "n0vy-pass";

class ServerUsers : public TwoRoadsTest {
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

  vDataSource& localSource(const char* login = kLogin) {
    sources.push_back(
        std::make_unique<vDataSource>("localbase", (local + "/base.dts").c_str(), shell));
    sources.back()->setLocalLogin("local", login, kPassword);
    return *sources.back();
  }
  vDataSource& remoteSource(const char* login = kLogin) {
    sources.push_back(
        std::make_unique<vDataSource>("127.0.0.1", std::to_string(server.port()).c_str(), shell));
    sources.back()->setConnection("remote", login, kPassword, false, "", "", "", "", false);
    return *sources.back();
  }
  // The module list, so that the source answers and knows its user word.
  void connect(vDataSource& source) {
    struct Ended : vAnswerTarget {
      bool ended = false;
      void onNotify(uint32_t, const void* v) override { ended = ended || v == nullptr; }
    } list;
    source.sendRequest(RQ_GETMODULELIST, 0, nullptr, &list, 0);
    ASSERT_TRUE(vPumpAnswersUntil([&] { return list.ended; }, 30000));
  }

  // The request tool's login at the server.
  int toolLogin(const char* login, const char* password) {
    const std::string out = scratch->file("vlawreq.out");
    const std::string cmd = std::string("VLAW_PASSWORD='") + password +
                            "' " VLAW_BUILD_DIR "/tools/vlawreq 127.0.0.1 " +
                            std::to_string(server.port()) + " " + login + " login > " + out +
                            " 2>&1";
    return std::system(cmd.c_str());
  }

  // Request 44 or 45 of a socket client logged in as login: the result word.
  int32_t raw(const char* login, uint8_t code, const vPrmList* in, vPrmList& answer) {
    struct Quiet : vAnswerTarget {
    } quiet;
    vsClient client(&quiet, "127.0.0.1", server.port(), login, kPassword);
    if (!client.connectNow()) return 0;
    int32_t result = 0;
    client.call(code, 0, in, 0, result, answer);
    return result;
  }

  std::vector<std::unique_ptr<vDataSource>> sources;
};

// A list's bytes as the blocks of request 44.
std::unique_ptr<vPrmList> blocksOf(vSecUserList& list) {
  vMemStream bytes(4096, 4096);
  EXPECT_TRUE(list.put(&bytes));
  bytes.seek(0, 0);
  auto record = std::make_unique<vPrmList>();
  record->appendStream(&bytes);
  return record;
}

bool readsAsList(const std::string& path, int32_t* count = nullptr) {
  vFileStream f;
  vSecUserList list;
  if (!f.openRead(path.c_str()) || !list.get(&f)) return false;
  if (count) *count = list.getCount();
  return true;
}

} // namespace

// Both roads: read, add a user, OK, and the new user logs in at once.
TEST_F(ServerUsers, AddedUserLogsInOnBothRoads) {
  struct Road {
    const char* name;
    vDataSource* source;
    const char* caption;
  } roads[] = {
      {"in process", &localSource(), "Пользователи"},
      {"document server", &remoteSource(), "Пользователи сервера : \"remote\""},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    ASSERT_NO_FATAL_FAILURE(connect(*road.source));
    EXPECT_NE(0, road.source->getStateWord()) << "the tester is a super user";
    EXPECT_TRUE(vSourceOffersUsers(*road.source));
    EXPECT_EQ(road.caption, vServerUsersCaption(*road.source));

    vUsersDlgCore users;
    int reads = 0, writes = 0;
    bool stored = false;
    vServerUsersCore::Host host;
    host.listRead = [&](bool ok, const vString&) { reads += ok ? 1 : 100; };
    host.written = [&](bool s) {
      ++writes;
      stored = s;
    };
    vServerUsersCore core(*road.source, users, host);
    ASSERT_TRUE(core.open());
    ASSERT_TRUE(vPumpAnswersUntil([&] { return reads > 0; }, 30000));
    ASSERT_EQ(1, reads);
    // The fixture's users: the tester, the reader and the editor.
    ASSERT_EQ(3, users.list().getCount());
    ASSERT_NE(nullptr, users.list().findByLogin(kReader));
    ASSERT_NE(nullptr, users.list().findByLogin(kEditor));

    auto* added = new vSecUser;
    added->setFields(kNewLogin, "", "", 5, 0, "RU", users.list().maxId() + 1);
    added->setPassword(kNewPassword);
    added->setModuleRights(1, true, false, false, false, false);
    ASSERT_TRUE(users.list().add(added));
    vString error;
    ASSERT_TRUE(core.ok(error)) << error.c_str();
    ASSERT_TRUE(vPumpAnswersUntil([&] { return writes > 0; }, 30000));
    EXPECT_TRUE(stored);
  }
  // In process: the central file was replaced; the next login reads it.
  uint32_t super = 1;
  vStatus status;
  ASSERT_NE(nullptr, loadCentralUsers(kNewLogin, kNewPassword, super, status)) << status.getCode();
  EXPECT_EQ(0u, super);
  vPrmList none;
  vAnswerBridge bridge([](vClient*, vStatus* a) {
    delete a;
    return 1;
  });
  vDirectClient client(&bridge, kNewLogin, kNewPassword, none);
  EXPECT_TRUE(client.connect());
  struct stat st {};
  ASSERT_EQ(0, ::stat(centralUsersFilePath().c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  // At the server: the request tool logs in with the new user at once.
  EXPECT_EQ(0, toolLogin(kNewLogin, kNewPassword))
      << nettest::readFile(scratch->file("vlawreq.out"));
  EXPECT_NE(0, toolLogin(kNewLogin, "wrong"));
  ASSERT_EQ(0, ::stat((remote + "/users.sam").c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
}

// A reader (no super user) is offered no users and refused both requests on
// both roads; the files stay as they were.
TEST_F(ServerUsers, OnlySuperUsers) {
  const std::string centralBefore = nettest::readFile(centralUsersFilePath().c_str());
  const std::string serverBefore = nettest::readFile(remote + "/users.sam");
  for (vDataSource* source : {&localSource(kReader), &remoteSource(kReader)}) {
    ASSERT_NO_FATAL_FAILURE(connect(*source));
    EXPECT_EQ(0, source->getStateWord()) << source->getName().c_str();
    EXPECT_FALSE(vSourceOffersUsers(*source));
    vUsersDlgCore users;
    bool read = false;
    vServerUsersCore::Host host;
    host.listRead = [&](bool, const vString&) { read = true; };
    vServerUsersCore core(*source, users, host);
    ASSERT_TRUE(core.open());
    vPumpAnswersUntil([&] { return read; }, 2000);
    EXPECT_FALSE(read) << "no list for a reader";
  }
  vPrmList answer;
  EXPECT_LE(raw(kReader, RQ_READUSERS, nullptr, answer), 0);
  EXPECT_EQ(0, answer.getCount());
  vSecUserList mine;
  auto* evil = new vSecUser;
  evil->setFields("evil", "", "", 5, 1, "", 99);
  evil->setPassword("x");
  mine.add(evil);
  EXPECT_LE(raw(kReader, RQ_WRITEUSERS, blocksOf(mine).get(), answer), 0);
  EXPECT_EQ(centralBefore, nettest::readFile(centralUsersFilePath().c_str()));
  EXPECT_EQ(serverBefore, nettest::readFile(remote + "/users.sam"));
  EXPECT_NE(0, toolLogin("evil", "x"));
}

// At the server: 45 gives a super user the file's bytes; bytes that are not
// a user list are refused and leave the file as it was.
TEST_F(ServerUsers, ServerReadsAndRefusesJunk) {
  const std::string before = nettest::readFile(remote + "/users.sam");
  vPrmList answer;
  ASSERT_GT(raw(kLogin, RQ_READUSERS, nullptr, answer), 0);
  answer.seek(0);
  vMemStream joined(4096, 4096);
  ASSERT_TRUE(answer.extractStream(&joined));
  EXPECT_EQ(before, std::string(reinterpret_cast<const char*>(joined.getBuffer()),
                                joined.getContentSize()));
  for (const std::string& junk : {std::string("VSAMjunk"), std::string(), std::string(5000, 'x'),
                                  before.substr(0, before.size() / 2)}) {
    vMemStream bytes(64, 64);
    bytes.writeBlock(junk.data(), uint32_t(junk.size()));
    bytes.seek(0, 0);
    vPrmList record;
    record.appendStream(&bytes);
    vPrmList out;
    EXPECT_LE(raw(kLogin, RQ_WRITEUSERS, &record, out), 0) << junk.size() << " bytes";
    EXPECT_EQ(before, nettest::readFile(remote + "/users.sam"));
  }
  EXPECT_EQ(0, toolLogin(kLogin, kPassword)) << "the old list still serves";
}

// Killed with SIGKILL while it replaces the users file, the server leaves
// the old file or the new one, each whole; restarted, it serves the one
// left. The moments of the kills are spread over the length of a write.
TEST_F(ServerUsers, KilledMidWriteLeavesAWholeFile) {
  // Two lists large enough that a write takes a while: the digests are
  // made up (no login uses them), the tester stays in both.
  auto makeList = [](int extra, const char* tag) {
    vSecUserList list;
    auto* t = new vSecUser;
    t->setFields(kLogin, "Test user", "", 5, 1, "VP", 1);
    t->setPassword(kPassword);
    t->setModuleRights(1, true, true, true, true, true);
    list.add(t);
    for (int i = 0; i < extra; ++i) {
      auto* u = new vSecUser;
      const std::string login = std::string(tag) + std::to_string(i);
      u->setFields(login.c_str(), "Filler user", "made up for the trial", 5, 0, "VP",
                   uint32_t(i + 10));
      u->setDigest(vString(std::string(56, char('a' + i % 26)).c_str(), 56));
      u->setModuleRights(1, true, false, false, false, false);
      list.add(u);
    }
    return blocksOf(list);
  };
  const std::unique_ptr<vPrmList> lists[2] = {makeList(3000, "a"), makeList(2000, "b")};
  const int32_t sizes[2] = {3001, 2001};
  const std::string path = remote + "/users.sam";

  // One write without a kill: its length sets the range of the kills.
  vPrmList answer;
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_GT(raw(kLogin, RQ_WRITEUSERS, lists[0].get(), answer), 0);
  const auto writeMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
          .count();
  int32_t count = 0;
  ASSERT_TRUE(readsAsList(path, &count));
  ASSERT_EQ(sizes[0], count);

  const uint32_t seed = uint32_t(std::chrono::system_clock::now().time_since_epoch().count());
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delay(0, int(writeMs) * 3 / 2 + 5);
  int old = 0, fresh = 0;
  for (int trial = 0; trial < 12; ++trial) {
    SCOPED_TRACE("seed " + std::to_string(seed) + ", trial " + std::to_string(trial));
    const int next = (trial + 1) % 2;
    int32_t before = 0;
    ASSERT_TRUE(readsAsList(path, &before));
    std::thread writer([&] {
      vPrmList out;
      raw(kLogin, RQ_WRITEUSERS, lists[next].get(), out);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(delay(random)));
    server.process().kill();
    writer.join();
    int32_t after = 0;
    ASSERT_TRUE(readsAsList(path, &after)) << "the users file is not whole";
    ASSERT_TRUE(after == before || after == sizes[next]) << after;
    (after == before ? old : fresh) += 1;
    ASSERT_TRUE(server.start(remote)) << nettest::readFile(remote + "/docserver.out");
    // The list left serves: a login and its size.
    vPrmList got;
    ASSERT_GT(raw(kLogin, RQ_READUSERS, nullptr, got), 0);
  }
  std::printf("kills: %d left the old file, %d the new one (write %lld ms, seed %u)\n", old, fresh,
              static_cast<long long>(writeMs), seed);
}
