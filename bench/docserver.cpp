// The round trip of a small request (36, the server's time) through the
// document server on loopback, beside a raw TCP ping-pong of the same byte
// counts in the same run: the ping-pong is the limit the protocol can reach.
// Goal: the request takes at most twice the ping-pong's time.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "bench_ratio.h"
#include "connect/vsclient.h"
#include "foundation/vfilestream.h"
#include "foundation/vlogger.h"
#include "foundation/vsystem.h"
#include "storage/vslogin.h"
#include "storage/vsmodulebase.h"
#include "users/vsecuserlist.h"
#include "vdocserver.h"

namespace {

// Bytes of request 36 with an empty list (command, checksum, module, flag,
// count) and of its answer (result, flag, count, one integer item).
constexpr size_t kRequestBytes = 14;
constexpr size_t kAnswerBytes = 14;

// A running document server over its own base in a scratch folder. The constructor sets it up in
// the order each step depends on, and the destructor takes it down in reverse.
struct Fixture {
  std::string folder;
  std::unique_ptr<vLogger> log;
  std::unique_ptr<vsLoginList> logins;
  std::unique_ptr<vDocServer> server;
  Fixture() {
    // The process id in the name keeps two runs at the same time out of each other's folder.
    folder = (std::filesystem::temp_directory_path() /
              ("vlaw-bench-docserver-" + std::to_string(getpid())))
                 .string();
    std::filesystem::create_directories(folder);
    log = std::make_unique<vLogger>(0, folder.c_str());
    logins = std::make_unique<vsLoginList>();
    vSetVersionInfo("3, 2, 0, 0", "", "0");
    dbsCreateBase();
    dbsGetBase()->setProgramFolder(folder.c_str());
    dbsOpenBase();
    // The one account request36 logs in with. It has to be on disk, with the file closed, before
    // loadUsers reads it.
    vSecUserList users;
    auto* u = new vSecUser;
    u->setFields("bench", "", "", 5, 0, "", 1);
    u->setPassword("bench");
    users.add(u);
    vFileStream f;
    f.openWrite((folder + "/users.sam").c_str());
    users.put(&f);
    f.close();
    vDocServerOptions o;
    // Port 0 lets the system pick a free port; request36 asks getPort for the one it got.
    o.port = 0;
    o.usersFile = (folder + "/users.sam").c_str();
    o.boxFolder = (folder + "/box/").c_str();
    server = std::make_unique<vDocServer>(o);
    server->loadUsers();
    server->start();
  }
  ~Fixture() {
    // The server goes before the base it serves, and the folder last, once the base in it is
    // closed.
    server->stop();
    server.reset();
    dbsDestroyBase();
    std::filesystem::remove_all(folder);
  }
};

Fixture& fixture() {
  // Built on the first call, so a run filtered to the ping-pong starts no server. Later calls
  // share it, and it is torn down when the process exits.
  static Fixture f;
  return f;
}

void request36(benchmark::State& state) {
  // Connecting and logging in stay outside the timed loop, which measures the calls alone.
  vsClient client(nullptr, "127.0.0.1", fixture().server->getPort(), "bench", "bench");
  if (!client.connectNow()) {
    state.SkipWithError("login failed");
    return;
  }
  vPrmList in, out;
  int32_t result = 0;
  for (auto _ : state) {
    client.call(36, 0, &in, 0, result, out);
    if (result != 1) {
      state.SkipWithError("request failed");
      break;
    }
  }
}

// Moves exactly n bytes, since TCP may deliver fewer per call: if recv returns 10 of 14, the next
// round asks for 4 at buf + 10. False on an error or when the other end has closed.
bool full(int fd, char* buf, size_t n, bool reading) {
  for (size_t done = 0; done < n;) {
    ssize_t r = reading ? ::recv(fd, buf + done, n - done, 0) : ::send(fd, buf + done, n - done, 0);
    if (r <= 0) return false;
    done += size_t(r);
  }
  return true;
}

void pingPong(benchmark::State& state) {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(listener, 1);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  // The peer answers until the client closes its socket; then recv returns 0, full gives false and
  // the thread ends.
  std::thread peer([&] {
    int c = ::accept(listener, nullptr, nullptr);
    // Without this, small writes could be held back to be merged, and the delay would be counted
    // as round trip.
    int on = 1;
    ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    char buf[64];
    while (full(c, buf, kRequestBytes, true) && full(c, buf, kAnswerBytes, false)) {}
    ::close(c);
  });
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  char buf[64] = {36};
  for (auto _ : state) {
    full(s, buf, kRequestBytes, false);
    full(s, buf, kAnswerBytes, true);
  }
  ::close(s);
  // Joining only works after s is closed, because that close is what ends the peer's loop.
  peer.join();
  ::close(listener);
}

} // namespace

// Wall time, because the work is partly done in other threads while this one waits.
BENCHMARK(request36)->Name("docserver/request36")->UseRealTime();
BENCHMARK(pingPong)->Name("loopback/pingpong")->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The ratio needs both results; 50 us against 25 us prints 2.00, just within the goal.
  if (reporter.need({"docserver/request36", "loopback/pingpong"}))
    std::printf("request 36 / raw ping-pong: %.2f (goal <= 2.0)\n",
                reporter.ratio("docserver/request36", "loopback/pingpong"));
  benchmark::Shutdown();
  return reporter.finish();
}
