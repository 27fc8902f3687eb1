#include "loadrun.h"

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
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "connect/vsclient.h"

namespace {

using Clock = std::chrono::steady_clock;

long residentKb(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

double micros(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::micro>(b - a).count();
}

struct Mix {
  uint8_t code;
  int32_t module;
};
// Requests a workstation sends all the time: module list, server time, the
// no-operation codes, the source list and a search.
const Mix kMix[] = {{36, 0}, {27, 1}, {1, 0}, {78, 1}, {79, 2}, {56, 1}, {9, 1}, {36, 0}};

// A bare TCP connection to the port, closed again; its time in microseconds,
// -1 when it failed.
double tcpConnect(int port) {
  const auto s0 = Clock::now();
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  const double took = micros(s0, Clock::now());
  if (fd >= 0) ::close(fd);
  return ok ? took : -1;
}

} // namespace

double vLoadFigures::percentile(const std::vector<double>& sorted, double p) {
  return sorted.empty() ? 0.0 : sorted[std::min(sorted.size() - 1, size_t(p * sorted.size()))];
}

double vProcessCpuSeconds(pid_t pid) {
  if (pid <= 0) return -1;
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The fields after the command's name (which may hold blanks), from the
  // state (field 3) on; utime and stime are fields 14 and 15.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int n = 3; n <= 15 && rest >> field; ++n) {
    if (n == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
    if (n == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

vLoadFigures vRunLoad(const vLoadOptions& o) {
  vLoadFigures out;
  const int clients = std::clamp(o.clients, 1, 1000);
  const int seconds = std::clamp(o.seconds, 1, 3600);
  vsClient::setConnectionLimit(clients);

  // One login first: the server checks the password against its slow
  // digest once per user; the clients that follow meet a server that knows
  // the user, as a server in service does.
  {
    vsClient first(nullptr, "127.0.0.1", o.port, o.login.c_str(), o.password.c_str());
    first.setTimeout(30000);
    const auto f0 = Clock::now();
    out.firstLoginOk = first.connectNow();
    out.firstLoginMs = micros(f0, Clock::now()) / 1000;
  }
  std::mutex mutex;
  // Every client waits until all threads stand ready: then they connect
  // together; the requests begin when every client has logged in (or
  // failed).
  std::condition_variable go;
  int ready = 0, loggedIn = 0;
  Clock::time_point begin, end;
  double cpuAtBegin = -1;
  std::atomic<long> errors{0}, requests{0};
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      std::vector<double> mine;
      vsClient client(nullptr, "127.0.0.1", o.port, o.login.c_str(), o.password.c_str());
      client.setTimeout(30000);
      {
        std::unique_lock<std::mutex> g(mutex);
        if (++ready == clients) go.notify_all();
        go.wait(g, [&] { return ready == clients; });
      }
      const double tcp = tcpConnect(o.port);
      const auto c0 = Clock::now();
      const bool connected = tcp >= 0 && client.connectNow();
      const double took = micros(c0, Clock::now());
      {
        std::unique_lock<std::mutex> g(mutex);
        out.tcpConnects.push_back(tcp);
        out.logins.push_back(took);
        if (++loggedIn == clients) {
          begin = Clock::now();
          end = begin + std::chrono::seconds(seconds);
          cpuAtBegin = vProcessCpuSeconds(o.serverPid);
          go.notify_all();
        }
        go.wait(g, [&] { return loggedIn == clients; });
      }
      if (!connected) {
        ++errors;
        return;
      }
      for (size_t i = size_t(c); Clock::now() < end; ++i) {
        const Mix& m = kMix[i % (sizeof kMix / sizeof kMix[0])];
        vPrmList in, answer;
        int32_t result = 0;
        const auto t0 = Clock::now();
        client.call(m.code, m.module, &in, 0, result, answer);
        mine.push_back(micros(t0, Clock::now()));
        ++requests;
        if (client.isError()) {
          ++errors;
          client.clearError();
          if (!client.connectNow()) break;
        }
      }
      std::lock_guard<std::mutex> g(mutex);
      out.latencies.insert(out.latencies.end(), mine.begin(), mine.end());
    });
  }
  // The server's memory, sampled every second while the clients work.
  const auto started = Clock::now();
  for (;;) {
    {
      std::lock_guard<std::mutex> g(mutex);
      if (loggedIn == clients && Clock::now() >= end) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (o.serverPid <= 0) continue;
    const long kb = residentKb(o.serverPid);
    if (Clock::now() - started <= std::chrono::seconds(std::min(60, seconds)))
      out.rssFirstKb = kb;
    else
      out.rssPeakLaterKb = std::max(out.rssPeakLaterKb, kb);
  }
  for (auto& t : threads) t.join();
  const auto finished = Clock::now();
  out.seconds = std::chrono::duration<double>(finished - begin).count();
  if (cpuAtBegin >= 0) {
    const double cpu = vProcessCpuSeconds(o.serverPid);
    if (cpu >= 0) out.serverCpu = cpu - cpuAtBegin;
  }
  out.requests = requests.load();
  out.errors = errors.load();
  std::sort(out.latencies.begin(), out.latencies.end());
  std::sort(out.logins.begin(), out.logins.end());
  std::sort(out.tcpConnects.begin(), out.tcpConnects.end());
  return out;
}
