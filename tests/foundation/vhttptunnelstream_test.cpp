#include "foundation/vhttptunnelstream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/netservers.h"

namespace {

using nettest::LoopbackListener;

struct Notes : vSockListener {
  std::mutex m;
  std::vector<uint32_t> codes;
  long onSockNotify(vSockStream*, std::unique_ptr<vStatus> note) override {
    std::lock_guard<std::mutex> g(m);
    codes.push_back(note->getCode());
    return 1;
  }
};

// Connects t through setTarget (on its worker) and waits for the end.
bool connectTunnel(vHttpTunnelStream& t, const char* server, int serverPort, int proxyPort) {
  if (!t.setTarget(server, serverPort, true, "127.0.0.1", proxyPort)) return false;
  for (int i = 0; i < 500 && t.isThreadRunning(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return t.isConnected();
}

const char kHeader300[] =
    "POST http://S:5005/ HTTP/1.0\r\n"
    "Pragma: no-cache\r\n"
    "Cache-Control: no-cache\r\n"
    "Host: S:5005\r\n"
    "User-Agent: Central\r\n"
    "Content-Length: 300\r\n";

} // namespace

TEST(HttpTunnelStream, RequestHeaderBytesFollowKeepAlive) {
  LoopbackListener proxy;
  auto notes = std::make_shared<Notes>();
  vHttpTunnelStream t(notes, 4096);
  ASSERT_TRUE(connectTunnel(t, "S", 5005, proxy.port()));
  EXPECT_EQ(notes->codes, (std::vector<uint32_t>{vNoteConnectBegin, vNoteConnectEnd}));
  int peer = proxy.accept();
  ASSERT_GE(peer, 0);
  std::string body(300, 'b');

  // First exchange: keep-alive as at construction, with an extra line.
  ASSERT_TRUE(t.writeRequestHeader(300, "Proxy-Authorization: Basic dXNlcjpwYXNz"));
  ASSERT_TRUE(t.write(body.data(), 300));
  ASSERT_TRUE(t.flush(-1));
  std::string expect = std::string(kHeader300) +
                       "Proxy-Connection: Keep-Alive\r\nConnection: Keep-Alive\r\n"
                       "Proxy-Authorization: Basic dXNlcjpwYXNz\r\n\r\n" +
                       body;
  EXPECT_EQ(nettest::readUntil(peer, body), expect);

  // An answer without keep-alive lines: the next header leaves them out.
  ASSERT_TRUE(nettest::sendAll(peer, "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"));
  ASSERT_TRUE(t.readAnswerHeader());
  EXPECT_FALSE(t.isKeepAlive());
  char ok[2];
  ASSERT_TRUE(t.readExact(ok, 2));
  EXPECT_EQ(std::string(ok, 2), "ok");
  ASSERT_TRUE(t.writeRequestHeader(300));
  ASSERT_TRUE(t.write(body.data(), 300));
  ASSERT_TRUE(t.flush(-1));
  EXPECT_EQ(nettest::readUntil(peer, body), std::string(kHeader300) + "\r\n" + body);

  // An answer that keeps the connection brings them back.
  ASSERT_TRUE(nettest::sendAll(peer, "HTTP/1.1 200 OK\r\nproxy-connection: keep-alive\r\n\r\n"));
  ASSERT_TRUE(t.readAnswerHeader());
  EXPECT_TRUE(t.isKeepAlive());
  ::close(peer);
}

TEST(HttpTunnelStream, AnswerStatusLineMustBe200OK) {
  struct Case {
    const char* answer;
    bool passes;
  } cases[] = {
      {"HTTP/1.0 200 OK\r\n\r\n", true},
      {"HTTP/1.1 200 OK\r\n\r\n", true},
      {"http/1.1 200 ok\r\n\r\n", true},
      {"HTTP/1.0 200 Connection established\r\n\r\n", false},
      {"HTTP/1.0 407 Proxy Authentication Required\r\n\r\n", false},
      {"HTTP/1.0 502 OK\r\n\r\n", false},
      {"HTTP/1.0 200 OK \r\n\r\n", false},
      {"garbage\r\n\r\n", false},
  };
  for (const auto& c : cases) {
    LoopbackListener proxy;
    vHttpTunnelStream t(nullptr, 4096);
    ASSERT_TRUE(connectTunnel(t, "S", 1, proxy.port()));
    int peer = proxy.accept();
    ASSERT_TRUE(nettest::sendAll(peer, c.answer));
    EXPECT_EQ(t.readAnswerHeader(), c.passes) << c.answer;
    if (!c.passes) {
      EXPECT_EQ(t.getCode(), erProxy) << c.answer;
      EXPECT_EQ(t.getValue(), 0) << c.answer;
    }
    ::close(peer);
  }
}

TEST(HttpTunnelStream, ProxyAnswerLengthsAreBounded) {
  struct Case {
    const char* what;
    std::string answer;
  } cases[] = {
      {"status line too long", "HTTP/1.0 200 OK" + std::string(20000, 'x') + "\r\n\r\n"},
      {"header line too long", "HTTP/1.0 200 OK\r\nX: " + std::string(20000, 'x') + "\r\n\r\n"},
      {"too many header lines",
       [] {
         std::string a = "HTTP/1.0 200 OK\r\n";
         for (int i = 0; i < 500; ++i) a += "X-N: " + std::to_string(i) + "\r\n";
         return a + "\r\n";
       }()},
  };
  for (const auto& c : cases) {
    LoopbackListener proxy;
    vHttpTunnelStream t(nullptr, 4096);
    ASSERT_TRUE(connectTunnel(t, "S", 1, proxy.port()));
    int peer = proxy.accept();
    std::thread feeder([&] { nettest::sendAll(peer, c.answer); });
    EXPECT_FALSE(t.readAnswerHeader()) << c.what;
    EXPECT_TRUE(t.isError()) << c.what;
    ::shutdown(peer, SHUT_RDWR);
    feeder.join();
    ::close(peer);
  }
}

TEST(HttpTunnelStream, WithoutTunnelHeadersAreNeitherWrittenNorRead) {
  LoopbackListener server;
  vHttpTunnelStream t("127.0.0.1", server.port());
  ASSERT_TRUE(t.createSocket());
  ASSERT_TRUE(t.connectHost());
  EXPECT_TRUE(t.isConnected());
  int peer = server.accept();
  ASSERT_TRUE(nettest::sendAll(peer, "HTTP/1.0 500 Nope\r\n"));
  EXPECT_TRUE(t.writeRequestHeader(10, "X: y"));
  EXPECT_TRUE(t.writeLine("body"));
  EXPECT_TRUE(t.flush(-1));
  EXPECT_EQ(nettest::readUntil(peer, "\r\n"), "body\r\n");
  EXPECT_TRUE(t.readAnswerHeader());
  vString line;
  EXPECT_TRUE(t.readLine(line, 100)); // the bytes are still there for the caller
  EXPECT_STREQ(line.c_str(), "HTTP/1.0 500 Nope");
  t.close();
  EXPECT_FALSE(t.isConnected());
  ::close(peer);
}

TEST(HttpTunnelStream, ConnectFailuresNameTheHost) {
  // glibc refuses a name with blanks before asking any resolver.
  vHttpTunnelStream bad("no such host", 80);
  EXPECT_FALSE(bad.connectHost());
  EXPECT_EQ(bad.getCode(), erHostNotFound);
  EXPECT_STREQ(bad.getText(), "no such host");

  // A port held by a socket that does not listen refuses every connection.
  int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&a), &len), 0);
  vHttpTunnelStream refused("127.0.0.1", ntohs(a.sin_port));
  EXPECT_FALSE(refused.connectHost());
  EXPECT_EQ(refused.getCode(), erServerNoAnswer);
  EXPECT_STREQ(refused.getText(), "127.0.0.1");
  EXPECT_EQ(refused.getValue(), 10061);
  EXPECT_FALSE(refused.isConnected());
  ::close(holder);

  // A name from the hosts file is resolved.
  LoopbackListener server;
  vHttpTunnelStream named("localhost", server.port());
  EXPECT_TRUE(named.connectHost()) << named.getCode();
}

TEST(HttpTunnelStream, SecretsAreMaskedForTheLog) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"Proxy-Authorization: Basic dXNlcjpwYXNz\r\n", "Proxy-Authorization: *****\r\n"},
      {"authorization: Bearer abc\r\nHost: h\r\n", "authorization: *****\r\nHost: h\r\n"},
      {"Cookie: a=1; b=2\n", "Cookie: *****\n"},
      {"Host: x\r\nUser-Agent: Central\r\n", "Host: x\r\nUser-Agent: Central\r\n"},
  };
  for (const auto& c : cases)
    EXPECT_STREQ(vHttpTunnelStream::maskSecrets(c.in).c_str(), c.out) << c.in;
}

TEST(HttpTunnelStream, PostThroughTinyproxyReachesTheBackend) {
  ASSERT_TRUE(nettest::programExists(nettest::TinyproxyServer::kProgram))
      << "install scripts/install-deps.sh";
  nettest::TinyproxyServer proxy;
  ASSERT_TRUE(proxy.start()) << proxy.log();
  LoopbackListener backend;
  std::string body(300, 'q');
  for (size_t i = 0; i < body.size(); ++i) body[i] = char('a' + i % 26);

  for (int round = 0; round < 2; ++round) {
    std::string received;
    std::thread server([&] {
      int fd = backend.accept(10000);
      if (fd < 0) return;
      received = nettest::readUntil(fd, body, 10000);
      nettest::sendAll(fd, "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello");
      ::close(fd);
    });
    vHttpTunnelStream t(nullptr, 4096);
    ASSERT_TRUE(connectTunnel(t, "127.0.0.1", backend.port(), proxy.port())) << t.getCode();
    t.setTimeout(10000);
    ASSERT_TRUE(t.writeRequestHeader(uint32_t(body.size())));
    ASSERT_TRUE(t.write(body.data(), uint32_t(body.size())));
    ASSERT_TRUE(t.flush(-1));
    ASSERT_TRUE(t.readAnswerHeader()) << t.getCode() << " round " << round;
    char got[5];
    ASSERT_TRUE(t.readExact(got, 5));
    EXPECT_EQ(std::string(got, 5), "hello");
    // tinyproxy answers HTTP/1.0 without keep-alive and closes.
    EXPECT_FALSE(t.isKeepAlive());
    char more;
    EXPECT_EQ(t.readBlock(&more, 1), 0u);
    EXPECT_TRUE(t.isEndOfFile());
    server.join();

    std::string port = std::to_string(backend.port());
    EXPECT_EQ(received.rfind("POST / HTTP/1.0\r\n", 0), 0u) << received;
    for (std::string h : {"Host: 127.0.0.1:" + port, std::string("Content-Length: 300"),
                          std::string("User-Agent: Central"), std::string("Pragma: no-cache"),
                          std::string("Cache-Control: no-cache")})
      EXPECT_NE(received.find(h + "\r\n"), std::string::npos) << h << " in\n" << received;
    EXPECT_EQ(received.substr(received.size() - body.size()), body);
  }
}
