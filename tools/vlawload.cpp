// vlawload: a load run against a document server on this machine.
//
//   vlawload PORT LOGIN [--clients N] [--seconds T] [--server-pid PID]
//     N clients (default 100, at most 1000) each log in to 127.0.0.1:PORT
//     and send mixed requests for T seconds (default 60, at most 3600),
//     then stop by themselves. The password comes from VLAW_PASSWORD.
//     With the server's process id, its resident memory and CPU time are
//     sampled.
// The run itself is loadrun.h's. Prints the connect percentiles, requests
// per second, latency percentiles, errors, the server's CPU use and its
// memory after the first minute and at the end. Exits 1 when any request
// failed on the way (a transport error or a refused login).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/vsystem.h"
#include "loadrun.h"
#include "toolmain.h"

int main(int argc, char** argv) {
  return vToolMain("vlawload", [&]() {
    if (argc < 3) {
      std::fprintf(stderr,
                   "usage: vlawload PORT LOGIN [--clients N] [--seconds T] [--server-pid PID]\n");
      return 2;
    }
    vLoadOptions o;
    o.port = std::atoi(argv[1]);
    o.login = argv[2];
    for (int i = 3; i + 1 < argc; i += 2) {
      if (!std::strcmp(argv[i], "--clients"))
        o.clients = std::atoi(argv[i + 1]);
      else if (!std::strcmp(argv[i], "--seconds"))
        o.seconds = std::atoi(argv[i + 1]);
      else if (!std::strcmp(argv[i], "--server-pid"))
        o.serverPid = std::atoi(argv[i + 1]);
    }
    const char* pw = std::getenv("VLAW_PASSWORD");
    o.password = pw ? pw : "";
    vSetVersionInfo("3, 2, 0, 0", "", "0");
    const vLoadFigures f = vRunLoad(o);
    auto ms = [](const std::vector<double>& v, double p) {
      return vLoadFigures::percentile(v, p) / 1000;
    };
    std::printf("first login (the password checked) %s in %.1f ms\n",
                f.firstLoginOk ? "done" : "FAILED", f.firstLoginMs);
    std::printf("TCP connect of %d clients at once: p50 %.1f ms, p95 %.1f ms, max %.1f ms\n",
                int(f.logins.size()), ms(f.tcpConnects, 0.50), ms(f.tcpConnects, 0.95),
                ms(f.tcpConnects, 1.0));
    std::printf("then connect and login: p50 %.1f ms, p95 %.1f ms, max %.1f ms\n",
                ms(f.logins, 0.50), ms(f.logins, 0.95), ms(f.logins, 1.0));
    std::printf("clients %d, seconds %.1f, requests %ld, %.0f requests/s\n", int(f.logins.size()),
                f.seconds, f.requests, f.requestsPerSecond());
    std::printf("latency p50 %.0f us, p95 %.0f us, p99 %.0f us\n",
                vLoadFigures::percentile(f.latencies, 0.50),
                vLoadFigures::percentile(f.latencies, 0.95),
                vLoadFigures::percentile(f.latencies, 0.99));
    std::printf("errors %ld\n", f.errors);
    if (o.serverPid) {
      if (f.serverCpu >= 0 && f.seconds > 0)
        std::printf("server CPU %.1f s, %.2f cores\n", f.serverCpu, f.serverCpu / f.seconds);
      std::printf("server RSS after the first minute %ld kB, highest later %ld kB\n", f.rssFirstKb,
                  f.rssPeakLaterKb);
    }
    return f.errors == 0 ? 0 : 1;
  });
}
