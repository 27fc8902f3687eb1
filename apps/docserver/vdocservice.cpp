/*
 * Accepts one connection at a time, reads one service frame from it, raw or out of an HTTP POST,
 * and sends back a four-byte answer. start must succeed before run, whose loop hands each accepted
 * socket to serve; serve gathers the bytes under length caps, parses them and passes the frame to
 * answer, which checks the login and then asks for the server's state or starts it. The child's
 * process id is the shared state: startServer sets it, reap clears it, and the destructor ends
 * whatever process it still names.
 */
#include "vdocservice.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <strings.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "protocol/vsframe.h"
#include "connect/vservercontrol.h"
#include "foundation/vfilestream.h"
#include "foundation/vlogger.h"
#include "foundation/vsystem.h"
#include "users/vsecuserlist.h"

extern char** environ;

namespace {

constexpr uint32_t kMaxHeader = 8192;

// Reads exactly n bytes, each wait bounded by ms.
bool readFully(int fd, void* dst, size_t n, uint32_t ms) {
  auto* p = static_cast<char*>(dst);
  while (n > 0) {
    pollfd pfd{fd, POLLIN, 0};
    if (::poll(&pfd, 1, int(ms)) <= 0) return false;
    ssize_t got = ::recv(fd, p, n, 0);
    // Zero means the peer closed its side, so a frame cut short fails here instead of being taken
    // as complete.
    if (got <= 0) return false;
    p += got;
    n -= size_t(got);
  }
  return true;
}

bool sendAll(int fd, const void* src, size_t n) {
  auto* p = static_cast<const char*>(src);
  while (n > 0) {
    // MSG_NOSIGNAL turns a write to a client that has gone into an error return; without it
    // SIGPIPE would by default end the whole service.
    ssize_t put = ::send(fd, p, n, MSG_NOSIGNAL);
    if (put <= 0) return false;
    p += put;
    n -= size_t(put);
  }
  return true;
}

uint32_t le32(const char* p) {
  // Each byte goes through uint8_t first, since a signed char of 0x80 or more would spread its
  // sign over the higher bits. The lowest byte comes first: 05 01 00 00 gives 261.
  return uint32_t(uint8_t(p[0])) | uint32_t(uint8_t(p[1])) << 8 | uint32_t(uint8_t(p[2])) << 16 |
         uint32_t(uint8_t(p[3])) << 24;
}

// The frame's bytes from a raw connection, each length checked before its
// bytes are read.
bool readRawFrame(int fd, char first, std::string& bytes, uint32_t ms) {
  bytes.assign(1, first);
  char n[4];
  if (!readFully(fd, n, 4, ms)) return false;
  uint32_t l = le32(n);
  if (l > vServiceMaxLogin) return false;
  bytes.append(n, 4);
  // Takes the login and the credential's length field in one read. With l = 3, part holds 7 bytes
  // and the next length starts at offset 3.
  std::string part(l + 4, '\0');
  if (!readFully(fd, part.data(), part.size(), ms)) return false;
  bytes += part;
  uint32_t c = le32(part.data() + l);
  if (c > vServiceMaxCredential) return false;
  part.assign(c, '\0');
  if (c && !readFully(fd, part.data(), c, ms)) return false;
  bytes += part;
  return true;
}

// An HTTP POST whose body is the frame: the header up to its empty line
// (capped), Content-Length at most the largest frame.
bool readHttpFrame(int fd, std::string header, std::string& bytes, uint32_t ms) {
  // Read one byte at a time so that nothing past the empty line is consumed; the body must still
  // be in the socket for the final read.
  while (header.find("\r\n\r\n") == std::string::npos) {
    if (header.size() >= kMaxHeader) return false;
    char c;
    if (!readFully(fd, &c, 1, ms)) return false;
    header += c;
  }
  size_t at = 0;
  long length = -1;
  // The search starts at the first line end, so the request line itself is never matched. If the
  // field is repeated, the last one counts.
  while ((at = header.find("\r\n", at)) != std::string::npos) {
    at += 2;
    if (strncasecmp(header.c_str() + at, "Content-Length:", 15) == 0)
      length = std::strtol(header.c_str() + at + 15, nullptr, 10);
  }
  // The smallest frame is 9 bytes: the command byte and two four-byte lengths with nothing after
  // them. A missing Content-Length leaves -1 and is refused here too.
  if (length < 9 || length > long(9 + vServiceMaxLogin + vServiceMaxCredential)) return false;
  bytes.assign(size_t(length), '\0');
  return readFully(fd, bytes.data(), bytes.size(), ms);
}

bool portAnswers(int port) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  // A completed connect is the whole test; nothing is sent to the server.
  bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

} // namespace

vDocService::vDocService(vDocServiceOptions options) : opts(std::move(options)) {}

vDocService::~vDocService() {
  if (listener >= 0) ::close(listener);
  if (child > 0) {
    ::kill(child, SIGTERM);
    int st = 0;
    // Waits up to about 10 seconds (200 times 50 ms) for the child to end after SIGTERM. If it is
    // collected here, the next waitpid finds no such child and returns -1, not 0, so SIGKILL is
    // skipped.
    for (int i = 0; i < 200 && ::waitpid(child, &st, WNOHANG) == 0; ++i) vSleep(50);
    if (::waitpid(child, &st, WNOHANG) == 0) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &st, 0);
    }
  }
}

bool vDocService::start() {
  listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return false;
  int on = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(uint16_t(opts.port));
  return ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
         ::listen(listener, 8) == 0;
}

void vDocService::reap() {
  if (child <= 0) return;
  int st = 0;
  if (::waitpid(child, &st, WNOHANG) == child) {
    vLogFormat(1, "The server (process %d) ended with %d.", int(child),
               WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st));
    // Once collected, the process id may be reused by the system, so it must be forgotten before
    // the destructor could signal it.
    child = -1;
  }
}

bool vDocService::serverRunning() {
  reap();
  return portAnswers(opts.serverPort);
}

int32_t vDocService::startServer() {
  // Whatever already listens on the server's port counts as success, even if this object did not
  // start it.
  if (serverRunning()) return 1;
  if (opts.serverArgv.empty()) return 0;
  std::vector<char*> args;
  // The pointers borrow the strings in opts, which must stay unchanged until the spawn; the null
  // pointer added after them ends the vector.
  for (auto& a : opts.serverArgv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // posix_spawn returns the error number itself, so rc and not errno goes to strerror.
  if (rc != 0) {
    vLogFormat(1, "The server could not be started: %s", std::strerror(rc));
    return 0;
  }
  child = pid;
  vLogFormat(1, "The server started as process %d.", int(pid));
  const uint32_t begin = vGetTickCount();
  while (vGetTickCount() - begin < opts.startWaitMs) {
    if (portAnswers(opts.serverPort)) return 1;
    // A server that ends during its start clears child here, so the request fails at once instead
    // of waiting out startWaitMs.
    reap();
    if (child <= 0) return 0;
    vSleep(50);
  }
  return 0;
}

int32_t vDocService::answer(const vServiceFrame& frame) {
  // The users file as it is now (the server may have changed it).
  vSecUserList users;
  vFileStream f;
  if (!f.openRead(opts.usersFile.c_str()) || !users.get(&f))
    return int32_t(uint32_t(erFileRead) | 0x80000000u);
  vSecUser* u = users.findByLogin(frame.login.c_str());
  if (!u || !u->checkPassword(vCredentialText(frame.login, frame.credential).c_str()))
    return int32_t(uint32_t(erBadLogin) | 0x80000000u);
  // Any user with a valid password may ask for the state; only starting needs a super user.
  // Answers are 1 for running and 0 for not, while refusals carry the top bit and so are negative.
  if (frame.command == vServiceStatus) return serverRunning() ? 1 : 0;
  if (!u->getIsSuper()) return int32_t(uint32_t(erNotAdministrator) | 0x80000000u);
  return startServer();
}

void vDocService::serve(int fd) {
  const uint32_t ms = opts.ioTimeoutMs;
  char head[5];
  if (!readFully(fd, head, 1, ms)) return;
  std::string bytes;
  // One byte tells the two forms apart: a raw frame starts with its command byte, and a P can only
  // lead on to "POST ".
  bool http = head[0] == 'P';
  if (http) {
    if (!readFully(fd, head + 1, 4, ms) || std::memcmp(head, "POST ", 5) != 0) return;
    if (!readHttpFrame(fd, std::string(head, 5), bytes, ms)) return;
  } else if (!readRawFrame(fd, head[0], bytes, ms)) {
    return;
  }
  vMemStream in(uint32_t(bytes.size()), 64);
  in.write(bytes.data(), uint32_t(bytes.size()));
  in.seek(0);
  vServiceFrame frame;
  // The parser must end exactly at the last byte, so a POST body with extra bytes after its frame
  // is refused.
  if (!vReadServiceFrame(&in, frame) || in.getPosition() != int32_t(bytes.size())) {
    vLogFormat(1, "A bad service frame: the connection is closed.");
    return;
  }
  const int32_t v = answer(frame);
  char out[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF),
                 char((uint32_t(v) >> 24) & 0xFF)};
  if (http) {
    const char* header = "HTTP/1.0 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\n";
    if (!sendAll(fd, header, std::strlen(header))) return;
  }
  sendAll(fd, out, 4);
}

void vDocService::run(const std::atomic<bool>& stop) {
  while (!stop.load()) {
    reap();
    pollfd pfd{listener, POLLIN, 0};
    // The 200 ms limit lets the loop notice stop and collect an ended server even when no client
    // connects.
    if (::poll(&pfd, 1, 200) <= 0) continue;
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    serve(fd);
    ::close(fd);
  }
}
