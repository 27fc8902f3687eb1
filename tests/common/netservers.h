// Real servers for the network tests, started and stopped by the tests themselves.
//
// Every server listens on 127.0.0.1 only, on a free high port, with a
// configuration file written into a temporary folder; each is stopped (and
// its folder removed) when its object goes out of scope. The programs come
// from Debian packages installed by scripts/install-deps.sh: tinyproxy (HTTP
// proxy), vsftpd and pyftpdlib (FTP servers, pyftpdlib run by /usr/bin/python3).
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace nettest {

namespace fs = std::filesystem;

inline bool programExists(const char* path) {
  return ::access(path, X_OK) == 0;
}

// A fresh folder under the temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "vlawnet.XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (::mkdtemp(buf.data()) != nullptr) path_ = buf.data();
    ::chmod(path_.c_str(), 0755);
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
}

inline std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// A port that was free on 127.0.0.1 a moment ago (the kernel's pick).
inline int freeLoopbackPort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(s);
  return port;
}

// Polls the condition until it holds or ms have passed (then its last value):
// a test waits on what it needs, never a fixed time.
template <class Condition>
bool waitUntil(Condition done, int ms = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The sockets the process holds open (its descriptors that are sockets).
inline int socketsOf(pid_t pid) {
  int n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code linkError;
    const fs::path target = fs::read_symlink(e.path(), linkError);
    if (!linkError && target.string().rfind("socket:", 0) == 0) ++n;
  }
  return n;
}

// True once something accepts connections on 127.0.0.1:port, within ms.
inline bool waitForPort(int port, int ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// A plain listening socket on 127.0.0.1 (a free port), for peers that the
// test drives byte by byte.
class LoopbackListener {
 public:
  LoopbackListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 16) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port_ = ntohs(a.sin_port);
  }
  ~LoopbackListener() {
    if (fd_ >= 0) ::close(fd_);
  }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  int port() const { return port_; }
  // An accepted connection (a descriptor the caller closes), or -1 after ms.
  int accept(int ms = 5000) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, ms) != 1) return -1;
    return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Reads from fd until `marker` has arrived (or the peer closed, or ms ran out).
inline std::string readUntil(int fd, const std::string& marker, int ms = 5000) {
  std::string got;
  char buf[4096];
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (got.find(marker) == std::string::npos && std::chrono::steady_clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) != 1) continue;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, size_t(n));
  }
  return got;
}

// Reads from fd until the peer closes (or ms ran out).
inline std::string readAll(int fd, int ms = 5000) {
  return readUntil(fd, std::string(1, '\0') + "\x01never", ms);
}

inline bool sendAll(int fd, const std::string& bytes) {
  size_t off = 0;
  while (off < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return false;
    off += size_t(n);
  }
  return true;
}

// Connects to 127.0.0.1:port, sends `request` and returns what comes back
// until `marker` (or the peer closed, or ms ran out); empty when nothing
// accepts there. Tells our own server from whatever else took a port that
// was free a moment ago.
inline std::string ask(int port, const std::string& request, const std::string& marker, int ms) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  std::string got;
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && sendAll(s, request))
    got = readUntil(s, marker, ms);
  ::close(s);
  return got;
}

// One child process; stopped with SIGTERM (SIGKILL after a grace time, ten
// seconds unless said: a sanitizer build of the document server can take
// over a second to close its sessions, and a kill leaves them in the module
// folders for the next test) by its pid.
class Process {
 public:
  Process() = default;
  ~Process() { stop(); }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Runs argv[0] with its output going to logPath.
  bool start(const std::vector<std::string>& argv, const std::string& logPath) {
    stop();
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return false;
    pid_ = pid;
    return true;
  }

  pid_t pid() const { return pid_; }
  // Waits up to ms for the process to end; its exit status, or -1.
  int waitExit(int ms) {
    for (int i = 0; pid_ > 0 && i < ms / 10 + 1; ++i) {
      int st = 0;
      if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

  bool running() {
    if (pid_ <= 0) return false;
    int st = 0;
    if (::waitpid(pid_, &st, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    return true;
  }

  // Ends the process at once, as a crash would: its connections are cut.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int st = 0;
    ::waitpid(pid_, &st, 0);
    pid_ = -1;
  }

  void stop(int graceMs = 10000) {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < graceMs / 10; ++i) {
      int st = 0;
      if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    int st = 0;
    ::waitpid(pid_, &st, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// Commands an FTP server variant refuses, to show the client's fallbacks.
struct FtpRefusals {
  bool rest = false;
  bool pasv = false;
};

// Common face of the two FTP servers: anonymous-style access to root().
class FtpServer {
 public:
  virtual ~FtpServer() = default;
  virtual const char* name() const = 0;
  virtual bool start(FtpRefusals refuse) = 0;
  int port() const { return port_; }
  // The folder the session starts in, as the server names it (PWD).
  virtual std::string initialFolder() const = 0;
  virtual std::string user() const = 0;
  virtual std::string password() const = 0;
  // The local folder the server serves.
  const std::string& root() const { return root_.path(); }
  std::string log() const { return readFile(dir_.file("server.log")); }
  // Kills the server process (SIGKILL). A server that serves each session
  // from a process of its own (vsftpd) keeps its sessions running.
  void kill() { proc_.kill(); }

 protected:
  // A text naming this server object alone (its configuration folder).
  std::string token() const { return "vlaw-" + fs::path(dir_.path()).filename().string(); }

  TempDir dir_;  // configuration and log
  TempDir root_; // served files
  Process proc_;
  int port_ = 0;
};

// vsftpd in standalone mode. It runs as the launching user, so anonymous
// sessions work without a system account; without chroot the session's
// folder is the real path of root().
class VsftpdServer : public FtpServer {
 public:
  static constexpr const char* kProgram = "/usr/sbin/vsftpd";
  const char* name() const override { return "vsftpd"; }
  std::string initialFolder() const override { return root(); }
  std::string user() const override { return "anonymous"; }
  std::string password() const override { return "guest@"; }

  bool start(FtpRefusals refuse) override {
    for (int attempt = 0; attempt < 3; ++attempt) {
      port_ = freeLoopbackPort();
      std::ostringstream c;
      c << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" << port_ << "\n"
        << "background=NO\nrun_as_launching_user=YES\nseccomp_sandbox=NO\n"
        << "anonymous_enable=YES\nlocal_enable=NO\nno_anon_password=YES\n"
        << "anon_root=" << root() << "\n"
        << "write_enable=YES\nanon_upload_enable=YES\nanon_mkdir_write_enable=YES\n"
        << "anon_other_write_enable=YES\nanon_world_readable_only=NO\nanon_umask=022\n"
        << "pasv_enable=YES\npasv_address=127.0.0.1\nport_enable=YES\nconnect_from_port_20=NO\n"
        << "xferlog_enable=NO\nuse_localtime=NO\ndirmessage_enable=NO\n"
        << "idle_session_timeout=60\ndata_connection_timeout=30\n"
        << "ftpd_banner=" << token() << "\n";
      std::string denied;
      if (refuse.rest) denied += "REST,";
      if (refuse.pasv) denied += "PASV,";
      if (!denied.empty()) c << "cmds_denied=" << denied.substr(0, denied.size() - 1) << "\n";
      writeFile(dir_.file("vsftpd.conf"), c.str());
      if (!proc_.start({kProgram, dir_.file("vsftpd.conf")}, dir_.file("server.log"))) return false;
      // The port may have been taken again since it was picked: only our
      // own banner counts (vsftpd gives up when it cannot bind).
      if (waitForPort(port_, 3000) &&
          ask(port_, "", token(), 3000).find(token()) != std::string::npos && proc_.running())
        return true;
      proc_.stop();
    }
    return false;
  }
};

// pyftpdlib under /usr/bin/python3, binding port 0 itself and printing the
// port it got. Refused commands are taken out of its command table, so it
// answers them with 500 (command not understood).
class PyftpdServer : public FtpServer {
 public:
  const char* name() const override { return "pyftpdlib"; }
  std::string initialFolder() const override { return "/"; }
  std::string user() const override { return "tester"; }
  std::string password() const override { return "s3cret-pw"; }
  // Address the server names in its PASV replies (a masquerade), or empty.
  std::string masquerade;
  // Bytes per second the server sends on a data connection after a first
  // burst of about that many; 0 no limit.
  int sendLimit = 0;

  bool start(FtpRefusals refuse) override {
    const char* script =
        "import sys\n"
        "from pyftpdlib.authorizers import DummyAuthorizer\n"
        "from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler\n"
        "from pyftpdlib.servers import FTPServer\n"
        "root, user, pw, deny, masq = sys.argv[1:6]\n"
        "limit = int(sys.argv[7])\n"
        "auth = DummyAuthorizer()\n"
        "auth.add_user(user, pw, root, perm='elradfmwMT')\n"
        "class H(FTPHandler):\n"
        "    pass\n"
        "H.authorizer = auth\n"
        "H.timeout = 60\n"
        "H.auth_failed_timeout = 0\n"
        "H.proto_cmds = {k: v for k, v in FTPHandler.proto_cmds.items() if k not in "
        "deny.split(',')}\n"
        "if masq:\n"
        "    H.masquerade_address = masq\n"
        "if limit:\n"
        "    class D(ThrottledDTPHandler):\n"
        "        write_limit = limit\n"
        "        ac_out_buffer_size = 8192\n"
        "    H.dtp_handler = D\n"
        "    H.use_sendfile = False\n"
        "srv = FTPServer(('127.0.0.1', 0), H)\n"
        "open(sys.argv[6], 'w').write(str(srv.address[1]))\n"
        "srv.serve_forever(timeout=0.2)\n";
    writeFile(dir_.file("server.py"), script);
    std::string deny;
    if (refuse.rest) deny += "REST,";
    if (refuse.pasv) deny += "PASV,EPSV,";
    // A server started again (after kill) reports a new port.
    std::string portFile = dir_.file("port");
    std::remove(portFile.c_str());
    port_ = 0;
    if (!proc_.start({"/usr/bin/python3", dir_.file("server.py"), root(), user(), password(), deny,
                      masquerade, portFile, std::to_string(sendLimit)},
                     dir_.file("server.log")))
      return false;
    for (int i = 0; i < 300 && port_ == 0; ++i) {
      std::string p = readFile(portFile);
      if (!p.empty())
        port_ = std::atoi(p.c_str());
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (!proc_.running()) return false;
    }
    return port_ > 0 && waitForPort(port_, 3000);
  }
};

// tinyproxy in the foreground, admitting 127.0.0.1 only.
class TinyproxyServer {
 public:
  static constexpr const char* kProgram = "/usr/bin/tinyproxy";
  // basicAuth: "user password" that the proxy asks of every client, or empty.
  bool start(const std::string& basicAuth = "") {
    for (int attempt = 0; attempt < 3; ++attempt) {
      port_ = freeLoopbackPort();
      std::ostringstream c;
      if (!basicAuth.empty()) c << "BasicAuth " << basicAuth << "\n";
      c << "Port " << port_ << "\nListen 127.0.0.1\nTimeout 20\nMaxClients 20\n"
        << "Allow 127.0.0.1\nLogLevel Info\nDisableViaHeader Yes\n"
        << "StatHost \"" << statHost() << "\"\n";
      writeFile(dir_.file("tinyproxy.conf"), c.str());
      if (!proc_.start({kProgram, "-d", "-c", dir_.file("tinyproxy.conf")},
                       dir_.file("server.log")))
        return false;
      // The port may have been taken again since it was picked: only our
      // own proxy answers for its statistics host (tinyproxy exits when it
      // cannot bind).
      if (waitForPort(port_, 3000) &&
          ask(port_, "GET http://" + statHost() + "/ HTTP/1.0\r\n\r\n", "\r\n", 3000)
                  .rfind(basicAuth.empty() ? "HTTP/1.0 200" : "HTTP/1.0 407", 0) == 0 &&
          proc_.running())
        return true;
      proc_.stop();
    }
    return false;
  }
  int port() const { return port_; }
  std::string log() const { return readFile(dir_.file("server.log")); }

 private:
  // The name under which this proxy alone serves its statistics page.
  std::string statHost() const {
    return fs::path(dir_.path()).filename().string() + ".vlaw.invalid";
  }

  TempDir dir_;
  Process proc_;
  int port_ = 0;
};

} // namespace nettest
