// Server management: the service frame in bytes written by hand, the users
// rows, and the three procedures against the document server program and
// its service on loopback (directly and through tinyproxy), with the
// window's model fed by the procedures' reports through an answer bridge.
#include <gtest/gtest.h>

#include "connect/vanswerbridge.h"
#include "connect/vconntexts.h"
#include "connect/vservercontrol.h"
#include "docserver_fixture.h"
#include "foundation/vcodepage.h"
#include "foundation/vstream.h"

using namespace docserver_test;

namespace {

// Model texts are held in code page 1251, while this source's literals are UTF-8, so each text is
// converted before it is compared with a Cyrillic literal. The conversion reads a C string and so
// stops at the first NUL.
std::string utf8(const vString& s) {
  return vFromCp1251(s.c_str());
}

TEST(ServiceFrame, BytesAsTheTableSays) {
  vServiceFrame f;
  f.command = vServiceStatus;
  f.login = "ab";
  f.credential = "xyz";
  vMemStream out;
  ASSERT_TRUE(vWriteServiceFrame(&out, f));
  // One command byte, then each text behind a four-byte little-endian length: 1 + 4 + 2 + 4 + 3 =
  // 14. The count is passed explicitly because the literal holds NUL bytes. The credential goes
  // out as given; writing the frame does not encode it.
  const std::string want("\x82\x02\0\0\0ab\x03\0\0\0xyz", 14);
  ASSERT_EQ(f.size(), want.size());
  EXPECT_EQ(want,
            std::string(reinterpret_cast<const char*>(out.getBuffer()), out.getContentSize()));

  struct Case {
    const char* name;
    std::string bytes;
    bool ok;
  };
  // The unknown command differs from the good frame only in its first byte, so the command alone
  // decides. The over-long login claims 0x101 = 257 bytes, the over-long credential 0x401 = 1025,
  // and the cut frame promises 5 login bytes but carries 2.
  const Case cases[] = {
      {"good start frame", std::string("\x80\x01\0\0\0u\0\0\0\0", 10), true},
      {"unknown command", std::string("\x81\x01\0\0\0u\0\0\0\0", 10), false},
      {"login over its cap", std::string("\x82\x01\x01\0\0", 5) + std::string(257, 'a'), false},
      {"credential over its cap", std::string("\x82\0\0\0\0\x01\x04\0\0", 9), false},
      {"cut frame", std::string("\x82\x05\0\0\0ab", 7), false},
  };
  for (const Case& c : cases) {
    vMemStream in;
    in.write(c.bytes.data(), uint32_t(c.bytes.size()));
    in.seek(0);
    vServiceFrame got;
    EXPECT_EQ(c.ok, vReadServiceFrame(&in, got)) << c.name;
  }
}

// Within a group of twelve, the test pins value 0 as the name, 1 the image, 4 and 5 tx and rx, 6
// the true address and 11 the data.
TEST(ServerUsers, TwelveValuesARowInReverse) {
  vPrmList list;
  for (int row = 0; row < 2; ++row) {
    list.add(new vPrm(("user" + std::to_string(row)).c_str()));
    list.add(new vPrm(int32_t(row + 1)));
    list.add(new vPrm("10.0.0.1"));
    list.add(new vPrm(int32_t(0)));
    list.add(new vPrm("1.5"));
    list.add(new vPrm("2.5"));
    list.add(new vPrm("10.0.0.2"));
    // Fills positions 7 to 10, which no check below reads, so that the data value lands at
    // position 11.
    for (int i = 7; i < 11; ++i) list.add(new vPrm(int32_t(i)));
    list.add(new vPrm(int32_t(100 + row)));
  }
  // 25 / 12 leaves a remainder of 1, which must be dropped. Groups are counted from the front: the
  // last whole group is values 12 to 23, not the final twelve values of the list.
  list.add(new vPrm("the 25th value"));
  auto rows = vServerUserRows(list);
  ASSERT_EQ(2u, rows.size()) << "25 values give two rows";
  EXPECT_EQ("user1", utf8(rows[0].name)) << "the last group comes first";
  EXPECT_EQ(2, rows[0].image);
  EXPECT_EQ("1.5", utf8(rows[0].tx));
  EXPECT_EQ("2.5", utf8(rows[0].rx));
  EXPECT_EQ("10.0.0.2", utf8(rows[0].trueIp));
  EXPECT_EQ(101, rows[0].data);
  EXPECT_EQ("user0", utf8(rows[1].name));
}

// The service port is the server port less one. Without a proxy the connection follows the target;
// with one, only the target moves, since the socket still goes to the proxy.
TEST(ServerControlClient, ServicePortMovesOnlyTheTarget) {
  vServerControlClient direct("127.0.0.1", 5005, "a", "b", false, nullptr, 0, nullptr, nullptr);
  direct.toServicePort();
  EXPECT_EQ(5004, direct.getTargetPort());
  EXPECT_EQ(5004, direct.getConnectPort());
  direct.toServerPort();
  EXPECT_EQ(5005, direct.getConnectPort());
  vServerControlClient proxied("10.1.1.1", 5005, "a", "b", true, "127.0.0.1", 3128, nullptr,
                               nullptr);
  proxied.toServicePort();
  EXPECT_EQ(5004, proxied.getTargetPort());
  EXPECT_EQ(3128, proxied.getConnectPort()) << "the proxy's port stays";
}

// The document server's service over a copy of the sample base.
class ServerControl : public ::testing::Test {
 protected:
  // A skip or a fatal failure here keeps the test body from running, so the tests may rely on base
  // and users.sam being in place.
  void SetUp() override {
    if (sampleBase().empty()) {
      GTEST_SKIP() << "no sample base";
    }
    base = scratch.path() + "/base";
    ASSERT_TRUE(copyBase(base));
    ASSERT_TRUE(writeUsers(base + "/users.sam"));
  }

  // The service on port-1 of a free port whose neighbour is free too.
  bool startService(const std::string& folder, const std::string& box = "") {
    // The port number names the server, but the service listens one below it. A candidate whose
    // lower neighbour already answers is passed over, as the wait below would otherwise mistake
    // that listener for the service.
    for (int attempt = 0; attempt < 5; ++attempt) {
      port = nettest::freeLoopbackPort();
      if (nettest::waitForPort(port - 1, 20)) continue;
      if (!service.start({VLAW_BUILD_DIR "/apps/docserver", folder, "--service", "--port",
                          std::to_string(port), "--users", base + "/users.sam", "--box",
                          box.empty() ? base + "/serverbox/" : box},
                         scratch.path() + "/service.out"))
        return false;
      // Polls until the service answers, and gives up early if the process has exited, for
      // instance because the port was taken meanwhile. The next attempt then picks another port.
      for (int i = 0; i < 100 && service.running(); ++i)
        if (nettest::waitForPort(port - 1, 50)) return true;
      service.stop();
    }
    return false;
  }

  // Runs one procedure and feeds the model until it ends.
  bool run(vServerControlClient& client, int what, vServerControlModel& model) {
    // Set by the handler below once the model calls a report final, and watched by the pump. A
    // true result from run means only that the procedure ended; whether it succeeded is read from
    // the model.
    bool ended = false;
    vAnswerBridge bridge([&](vClient*, vStatus* report) {
      if (model.onReport(client, report)) {
        client.finish();
        ended = true;
      }
      return 1;
    });
    // 0 asks for the status, 1 starts and any other value stops. These are not the model's
    // nextAction values, where 0 goes with the stop button. The model is prepared before the
    // request, so that no report reaches it in its old state.
    if (what == 0) {
      model.beginRefresh();
      client.requestStatus(&bridge);
    } else {
      model.beginStartOrStop();
      client.startOrStop(what == 1, &bridge);
    }
    bool ok = vPumpAnswersUntil([&] { return ended; }, 30000);
    // Also reached when 30 seconds passed without a final report. The client was given the address
    // of the local bridge, so it is finished before the bridge goes out of scope.
    client.finish();
    return ok;
  }

  // Declared before the service process and therefore destroyed after it, so the folder outlives
  // the process working in it.
  nettest::TempDir scratch;
  std::string base;
  nettest::Process service;
  int port = 0;
};

TEST_F(ServerControl, StoppedStartedUsersAndStop) {
  ASSERT_TRUE(startService(base)) << nettest::readFile(scratch.path() + "/service.out");
  vServerControlClient client("127.0.0.1", port, kLogin, kPassword, false, nullptr, 0, nullptr,
                              nullptr);
  {
    // Only the service runs so far: the try at the server fails and the procedure falls back to
    // the service, which reports a stopped server. Hence the start button and nextAction 1.
    vServerControlModel m;
    ASSERT_TRUE(run(client, 0, m));
    EXPECT_EQ((std::vector<int32_t>{ctConnectingServer, ctTryingService, ctServiceFound,
                                    ctStatusReceived}),
              m.shown);
    EXPECT_EQ("Старт", utf8(m.startText));
    EXPECT_TRUE(m.startEnabled);
    EXPECT_EQ(1, m.nextAction);
    EXPECT_TRUE(m.refreshEnabled);
  }
  {
    // Starting goes straight to the service, with no try at the server first.
    vServerControlModel m;
    ASSERT_TRUE(run(client, 1, m));
    EXPECT_EQ((std::vector<int32_t>{ctTryingService, ctServiceFound, ctServerStarted}), m.shown);
    EXPECT_FALSE(m.startEnabled) << "disabled until a status arrives";
  }
  ASSERT_TRUE(nettest::waitForPort(port, 5000));
  // Two more users besides the management's own connection.
  vsClient one(nullptr, "127.0.0.1", port, kReader, kPassword);
  vsClient two(nullptr, "127.0.0.1", port, kLogin, kPassword);
  ASSERT_TRUE(one.connectNow());
  ASSERT_TRUE(two.connectNow());
  // The raw list keeps the server's connection order, while the model's rows are reversed. Its
  // first value must therefore equal the name in the last of the three rows.
  vPrmList direct;
  int32_t result = 0;
  ASSERT_TRUE(two.call(60, 0, nullptr, 0, result, direct));
  {
    vServerControlModel m;
    ASSERT_TRUE(run(client, 0, m));
    EXPECT_EQ((std::vector<int32_t>{ctConnectingServer, ctServerFound, ctStatusReceived}), m.shown);
    ASSERT_EQ(3u, m.rows.size());
    EXPECT_EQ("Пользователи: 3", utf8(m.groupText));
    EXPECT_EQ("Стоп", utf8(m.startText));
    EXPECT_EQ(0, m.nextAction);
    EXPECT_EQ("Статус сервера получен.", utf8(m.statusLine));
    // The server's first connection is the last row.
    EXPECT_EQ(vString(direct.getText(0)).c_str(), std::string(m.rows[2].name.c_str()));
  }
  {
    // Stopping is asked of the running server itself; the service does not appear among the steps.
    vServerControlModel m;
    ASSERT_TRUE(run(client, 2, m));
    EXPECT_EQ((std::vector<int32_t>{ctConnectingServer, ctServerFound, ctServerStopped}), m.shown);
  }
  // The report of the stop may come before the port is closed, so the port is polled until it no
  // longer answers.
  for (int i = 0; i < 200 && nettest::waitForPort(port, 20); ++i) vSleep(50);
  EXPECT_FALSE(nettest::waitForPort(port, 50)) << "the server stopped";
}

TEST_F(ServerControl, ThroughTheProxyTheServiceAnswers) {
  if (!nettest::programExists(nettest::TinyproxyServer::kProgram)) {
    GTEST_SKIP() << "tinyproxy is not installed (scripts/install-deps.sh)";
  }
  ASSERT_TRUE(startService(base));
  nettest::TinyproxyServer proxy;
  ASSERT_TRUE(proxy.start());
  vServerControlClient client("127.0.0.1", port, kLogin, kPassword, true, "127.0.0.1", proxy.port(),
                              nullptr, nullptr);
  // The server was never started, so this status can come only from the service, reached through
  // the proxy with the target moved to port - 1. Afterwards the target must be back at port.
  vServerControlModel m;
  ASSERT_TRUE(run(client, 0, m));
  EXPECT_EQ(ctStatusReceived, m.shown.back()) << proxy.log();
  EXPECT_EQ(1, m.nextAction) << "the service said: stopped";
  EXPECT_EQ(port, client.getTargetPort()) << "the ports are restored";
  EXPECT_EQ(proxy.port(), client.getConnectPort());
}

TEST_F(ServerControl, RefusalsAndFailures) {
  {
    // Nothing listens at all.
    int free = nettest::freeLoopbackPort();
    vServerControlClient client("127.0.0.1", free, kLogin, kPassword, false, nullptr, 0, nullptr,
                                nullptr);
    vServerControlModel m;
    // A failed search still ends with a final report, so run returns true here.
    ASSERT_TRUE(run(client, 0, m));
    EXPECT_EQ(ctNotFound, m.shown.back());
    EXPECT_EQ("Сервер не найден по данному адресу.", utf8(m.statusLine));
    EXPECT_TRUE(m.refreshEnabled);
  }
  // A service whose server refuses its box folder (the base folder itself):
  // the server it starts ends at once, the start answer is 0.
  ASSERT_TRUE(startService(base, base));
  {
    vServerControlClient reader("127.0.0.1", port, kReader, kPassword, false, nullptr, 0, nullptr,
                                nullptr);
    vServerControlModel m;
    ASSERT_TRUE(run(reader, 1, m));
    EXPECT_EQ(ctServiceFound, m.shown.back()) << "no start for a user who is not super";
    EXPECT_FALSE(m.statusLine.isEmpty());
  }
  {
    // This user may start the server, but the start fails. Unlike after a successful start, the
    // button is enabled again at once, so that another try is possible.
    vServerControlClient admin("127.0.0.1", port, kLogin, kPassword, false, nullptr, 0, nullptr,
                               nullptr);
    vServerControlModel m;
    ASSERT_TRUE(run(admin, 1, m));
    for (int32_t id : m.shown) EXPECT_NE(ctServerStarted, id);
    EXPECT_EQ("Старт", utf8(m.startText));
    EXPECT_TRUE(m.startEnabled);
  }
  // A frame over its caps closes its connection; the service goes on.
  EXPECT_EQ("", nettest::ask(port - 1, std::string("\x82\xff\xff\xff\x7f", 5), "x", 2000));
  EXPECT_EQ("",
            nettest::ask(port - 1, "POST / HTTP/1.0\r\nContent-Length: 99999\r\n\r\n", "x", 2000));
  {
    // Finding the service here also shows that it survived both oversized requests above.
    vServerControlClient wrong("127.0.0.1", port, kLogin, "wrong", false, nullptr, 0, nullptr,
                               nullptr);
    vServerControlModel m;
    ASSERT_TRUE(run(wrong, 0, m));
    EXPECT_EQ(ctServiceFound, m.shown.back()) << "a refused login is no status";
    EXPECT_FALSE(m.statusLine.isEmpty());
  }
}

} // namespace
