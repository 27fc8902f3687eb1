// Helpers shared by the tests of the HTTP message layer: a memory stream that
// records close() instead of emptying itself, a stream over a socket, a time
// zone guard and a way to run Python's standard library as an oracle.
#pragma once

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/vstatus.h"
#include "foundation/vstream.h"

namespace httptest {

// A memory stream whose close() keeps the content and only notes the call,
// so that what an answer wrote before closing its connection can be looked at.
class CaptureStream : public vMemStream {
 public:
  CaptureStream() : vMemStream(4096, 4096) {}
  bool close() override {
    closed = true;
    return flush(-1);
  }
  std::string bytes() const { return std::string(reinterpret_cast<const char*>(buffer), fill); }
  bool closed = false;
};

// A memory stream over the given bytes, for parsers.
inline vMemStream* memOf(const std::string& bytes) {
  auto* m = new vMemStream(uint32_t(bytes.size() + 1), 1024);
  m->writeBlock(bytes.data(), uint32_t(bytes.size()));
  m->flush(-1);
  m->seek(0, 0);
  return m;
}

// A buffered stream over one direction of a connected socket.
class SocketStream : public vStream {
 public:
  explicit SocketStream(int fd) : vStream(4096), fd_(fd) {}
  ~SocketStream() override { ::close(fd_); }
  int fillBuffer() override {
    ssize_t n;
    do n = ::recv(fd_, buffer, capacity, 0);
    while (n < 0 && errno == EINTR);
    if (n <= 0) {
      setError(n == 0 ? erEndOfFile : erNetReceive);
      return 0;
    }
    index = 0;
    fill = uint32_t(n);
    return 1;
  }
  bool flush(int32_t) override {
    uint32_t sent = 0;
    while (sent < index) {
      ssize_t n = ::send(fd_, buffer + sent, index - sent, MSG_NOSIGNAL);
      if (n <= 0) {
        setError(erNetSend);
        return false;
      }
      sent += uint32_t(n);
    }
    index = fill = 0;
    return baseFlush();
  }
  bool close() override {
    bool ok = vStream::close();
    ::shutdown(fd_, SHUT_WR);
    closed = true;
    return ok;
  }
  bool closed = false;

 private:
  int fd_;
};

// Sets TZ for the life of the guard.
class TzGuard {
 public:
  explicit TzGuard(const char* tz) {
    if (const char* old = std::getenv("TZ")) {
      had_ = true;
      old_ = old;
    }
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~TzGuard() {
    if (had_)
      ::setenv("TZ", old_.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

inline std::string tempPath(const std::string& name) {
  return ::testing::TempDir() + "vhttp_" + std::to_string(::getpid()) + "_" + name;
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Runs a Python script with /usr/bin/python3 and returns what it printed.
inline std::string runPython(const std::string& script, const std::string& args = "") {
  const std::string path = tempPath("oracle.py");
  writeFile(path, script);
  const std::string cmd = "/usr/bin/python3 " + path + " " + args;
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  ::unlink(path.c_str());
  return out;
}

} // namespace httptest
