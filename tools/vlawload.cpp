// vlawload: a load run against a document server on this machine.
//
//   vlawload PORT LOGIN [--clients N] [--seconds T] [--server-pid PID]
//     N clients (default 100, at most 1000) each log in to 127.0.0.1:PORT
//     and send mixed requests for T seconds (default 60, at most 3600),
//     then stop by themselves. The password comes from VLAW_PASSWORD.
//     With the server's process id, its resident memory is sampled.
// After one login of its own, the clients connect all at once: each first a
// bare TCP connection, then its connection and login (both timed); the
// requests begin when all have logged in. Prints the connect percentiles, requests per second, latency percentiles, errors
// and the server's memory after the first minute and at the end. Exits 1
// when any request failed on the way (a transport error or a refused login).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "connect/vsclient.h"
#include "foundation/vsystem.h"
#include "toolmain.h"

namespace {

using Clock = std::chrono::steady_clock;

long residentKb(int pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

struct Mix {
  uint8_t code;
  int32_t module;
};
// Requests a workstation sends all the time: module list, server time, the
// no-operation codes, the source list and a search.
const Mix kMix[] = {{36, 0}, {27, 1}, {1, 0}, {78, 1}, {79, 2}, {56, 1}, {9, 1}, {36, 0}};

} // namespace

int main(int argc, char** argv) {
  return vToolMain("vlawload", [&]() {
    if (argc < 3) {
      std::fprintf(stderr,
                   "usage: vlawload PORT LOGIN [--clients N] [--seconds T] [--server-pid PID]\n");
      return 2;
    }
    const int port = std::atoi(argv[1]);
    const std::string login = argv[2];
    int clients = 100, seconds = 60, pid = 0;
    for (int i = 3; i + 1 < argc; i += 2) {
      if (!std::strcmp(argv[i], "--clients"))
        clients = std::atoi(argv[i + 1]);
      else if (!std::strcmp(argv[i], "--seconds"))
        seconds = std::atoi(argv[i + 1]);
      else if (!std::strcmp(argv[i], "--server-pid"))
        pid = std::atoi(argv[i + 1]);
    }
    clients = std::clamp(clients, 1, 1000);
    seconds = std::clamp(seconds, 1, 3600);
    const char* pw = std::getenv("VLAW_PASSWORD");
    const std::string password = pw ? pw : "";
    vSetVersionInfo("3, 2, 0, 0", "", "0");
    vsClient::setConnectionLimit(clients);

    // One login first: the server checks the password against its slow
    // digest once per user; the clients that follow meet a server that knows
    // the user, as a server in service does.
    {
      vsClient first(nullptr, "127.0.0.1", port, login.c_str(), password.c_str());
      first.setTimeout(30000);
      const auto f0 = Clock::now();
      const bool ok = first.connectNow();
      std::printf("first login (the password checked) %s in %.1f ms\n", ok ? "done" : "FAILED",
                  std::chrono::duration<double, std::milli>(Clock::now() - f0).count());
    }
    std::mutex mutex;
    std::vector<double> latencies, connects, tcpConnects;
    // Every client waits here until all threads stand ready: then they
    // connect together.
    std::condition_variable go;
    int ready = 0, loggedIn = 0;
    std::atomic<long> errors{0}, requests{0};
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
      threads.emplace_back([&, c] {
        std::vector<double> mine;
        vsClient client(nullptr, "127.0.0.1", port, login.c_str(), password.c_str());
        client.setTimeout(30000);
        {
          std::unique_lock<std::mutex> g(mutex);
          if (++ready == clients) go.notify_all();
          go.wait(g, [&] { return ready == clients; });
        }
        // The system's part first: a bare TCP connection, closed again.
        const auto s0 = Clock::now();
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(port));
        const bool tcp = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        const double tcpTook =
            std::chrono::duration<double, std::micro>(Clock::now() - s0).count();
        if (fd >= 0) ::close(fd);
        const auto c0 = Clock::now();
        const bool connected = tcp && client.connectNow();
        const double took = std::chrono::duration<double, std::micro>(Clock::now() - c0).count();
        {
          // The requests begin when every client has logged in (or failed).
          std::unique_lock<std::mutex> g(mutex);
          tcpConnects.push_back(tcpTook);
          connects.push_back(took);
          if (++loggedIn == clients) go.notify_all();
          go.wait(g, [&] { return loggedIn == clients; });
        }
        if (!connected) {
          ++errors;
          return;
        }
        for (size_t i = size_t(c); Clock::now() < end; ++i) {
          const Mix& m = kMix[i % (sizeof kMix / sizeof kMix[0])];
          vPrmList in, out;
          int32_t result = 0;
          auto t0 = Clock::now();
          client.call(m.code, m.module, &in, 0, result, out);
          mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
          ++requests;
          if (client.isError()) {
            ++errors;
            client.clearError();
            if (!client.connectNow()) break;
          }
        }
        std::lock_guard<std::mutex> g(mutex);
        latencies.insert(latencies.end(), mine.begin(), mine.end());
      });
    }
    long rssFirst = -1, rssPeakLater = -1;
    const auto start = Clock::now();
    while (Clock::now() < end + std::chrono::seconds(2)) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      if (pid) {
        long kb = residentKb(pid);
        if (Clock::now() - start <= std::chrono::seconds(std::min(60, seconds)))
          rssFirst = kb;
        else
          rssPeakLater = std::max(rssPeakLater, kb);
      }
    }
    for (auto& t : threads) t.join();
    std::sort(latencies.begin(), latencies.end());
    std::sort(connects.begin(), connects.end());
    std::sort(tcpConnects.begin(), tcpConnects.end());
    auto pctOf = [](const std::vector<double>& v, double p) {
      return v.empty() ? 0.0 : v[std::min(v.size() - 1, size_t(p * v.size()))];
    };
    auto pct = [&](double p) { return pctOf(latencies, p); };
    std::printf("TCP connect of %d clients at once: p50 %.1f ms, p95 %.1f ms, max %.1f ms\n",
                clients, pctOf(tcpConnects, 0.50) / 1000, pctOf(tcpConnects, 0.95) / 1000,
                tcpConnects.empty() ? 0.0 : tcpConnects.back() / 1000);
    std::printf("then connect and login: p50 %.1f ms, p95 %.1f ms, max %.1f ms\n",
                pctOf(connects, 0.50) / 1000, pctOf(connects, 0.95) / 1000,
                connects.empty() ? 0.0 : connects.back() / 1000);
    std::printf("clients %d, seconds %d, requests %ld, %.0f requests/s\n", clients, seconds,
                requests.load(), double(requests.load()) / seconds);
    std::printf("latency p50 %.0f us, p95 %.0f us, p99 %.0f us\n", pct(0.50), pct(0.95), pct(0.99));
    std::printf("errors %ld\n", errors.load());
    if (pid)
      std::printf("server RSS after the first minute %ld kB, highest later %ld kB\n", rssFirst,
                  rssPeakLater);
    return errors.load() == 0 ? 0 : 1;
  });
}
