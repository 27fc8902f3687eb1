// The document server's service: a small listener on the server's port
// minus one that says whether the server runs (command 0x82) and starts it
// (0x80, for a super user of the base's users file only). It starts the
// server program with a fixed argument vector, reaps it when it ends and
// stops it when the service itself stops. Frames come raw or as the body of
// an HTTP/1.0 POST (a workstation behind a proxy); the frame is read with
// every length capped (connect/vservercontrol.h), and a bad one closes its
// connection. The credential in the frame is only obscured, not encrypted:
// the service belongs on a trusted network or behind a tunnel.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

struct vServiceFrame;

struct vDocServiceOptions {
  int32_t port = 5004;          // the service's own port
  int32_t serverPort = 5005;    // the server's port, asked on loopback
  std::vector<std::string> serverArgv; // the server's argument vector, argv[0] a full path
  std::string usersFile;
  uint32_t ioTimeoutMs = 10000;
  uint32_t startWaitMs = 15000; // how long a start waits for the server to listen
};

class vDocService {
 public:
  explicit vDocService(vDocServiceOptions options);
  ~vDocService();
  vDocService(const vDocService&) = delete;
  vDocService& operator=(const vDocService&) = delete;

  // Binds and listens; false when the port cannot be bound.
  bool start();
  // Serves connections one at a time until stop is set (checked every 200 ms).
  void run(const std::atomic<bool>& stop);
  // The answer V to one frame.
  int32_t answer(const vServiceFrame& frame);
  bool serverRunning();

 private:
  void serve(int fd);
  int32_t startServer();
  void reap();

  vDocServiceOptions opts;
  int listener = -1;
  pid_t child = -1;
};
