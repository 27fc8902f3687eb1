// A load run against a document server on this machine, for the load tool
// (vlawload) and the server's load benchmark: after one login of its own,
// the clients connect all at once (each first a bare TCP connection, then
// its connection and login, both timed), then each sends a mix of the
// requests a workstation sends all the time until the time is up.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct vLoadOptions {
  int port = 0;
  std::string login;
  std::string password;
  int clients = 100;
  int seconds = 60;
  // The server's process: its resident memory and CPU time are sampled.
  pid_t serverPid = 0;
};

struct vLoadFigures {
  double firstLoginMs = 0; // the first login, the password checked
  bool firstLoginOk = false;
  // Microseconds, sorted: bare TCP connects, connect and login, requests.
  std::vector<double> tcpConnects, logins, latencies;
  long requests = 0;
  long errors = 0;    // transport errors and refused logins
  double seconds = 0; // the requests' wall time
  // The server's CPU seconds during the requests (user and system); -1
  // without its process.
  double serverCpu = -1;
  long rssFirstKb = -1;     // after the first minute (or the run when shorter)
  long rssPeakLaterKb = -1; // highest after that

  double requestsPerSecond() const { return seconds > 0 ? double(requests) / seconds : 0; }
  // The value below which the share p of the sorted values lie.
  static double percentile(const std::vector<double>& sorted, double p);
};

vLoadFigures vRunLoad(const vLoadOptions& options);

// The CPU seconds (user and system) a process has used; -1 when unknown.
double vProcessCpuSeconds(pid_t pid);
