/*
 * Passes a link or a file path from a second start of the program to the running instance over a
 * Unix socket in a private folder. The running side has one thread that polls the listener and a
 * wake pipe, reads each connection, checks the text and calls the receiver. The sender connects,
 * writes and closes, and that close marks the end of the text. No answer comes back, so the sender
 * learns only that its bytes were sent, not that they were accepted.
 */
#include "shell/vhandover.h"

#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/vcodepage.h"
#include "foundation/vlogger.h"

namespace {

const char* const kLinkPrefix = "vq://";

bool validUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte's top bits give the length: 110 means two bytes, 1110 three, 11110 four. A
    // stray continuation byte gives 0 and is refused.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    // The mask keeps the payload bits of the lead byte. For the bytes D0 9F it is 0x1F, leaving
    // 0x10, and the next byte makes that 0x41F.
    uint32_t cp = n == 1 ? c : c & (0xFF >> (n + 1));
    for (size_t k = 1; k < n; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // The smallest code point each length may carry, which refuses overlong forms: C0 AF would
    // decode to 0x2F, a slash, but two bytes must give at least 0x80.
    static const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    if (cp < 0x20 || cp == 0x7F) return false; // no control characters
    i += n;
  }
  return true;
}

// Decimal digits at pos up to a non-digit, at most max; advances pos.
bool readNumber(const std::string& s, size_t& pos, uint64_t max, uint64_t& out) {
  size_t start = pos;
  out = 0;
  while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
    out = out * 10 + uint64_t(s[pos] - '0');
    // Testing after each digit keeps the 64-bit value from overflowing on a long run of digits.
    if (out > max) return false;
    ++pos;
  }
  // Needs at least one digit and takes at most ten, the length of 4294967295, so long runs of
  // leading zeros are refused too.
  return pos > start && pos - start <= 10;
}

void logRefusal(const std::string& why) {
  vLog(vToCp1251("Передача от второго запуска отклонена: " + why).c_str(), 1);
}

} // namespace

bool vParseLink(const std::string& text, vLinkTarget& out) {
  if (text.size() < 5 || strncasecmp(text.c_str(), kLinkPrefix, 5) != 0) return false;
  size_t pos = 5;
  uint64_t module = 0, document = 0;
  if (!readNumber(text, pos, 0xFFFFFFFFull, module)) return false;
  if (pos >= text.size() || text[pos] != '/') return false;
  ++pos;
  if (!readNumber(text, pos, 0xFFFFFFFFull, document)) return false;
  out = vLinkTarget();
  out.moduleId = uint16_t(module & 0xFFFF);
  out.documentNumber = uint32_t(document);
  if (pos == text.size()) return true;
  // Both numbers are already in out at this point, so callers must go by the return value and not
  // by the fields.
  if (text.compare(pos, 2, "#?") != 0) return false;
  out.target = text.substr(pos + 2);
  return true;
}

bool vIsKnownExtension(const std::string& path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder name: "/a.sdf/readme" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  std::string ext = path.substr(dot + 1);
  for (const char* known : {"vtq", "vdq", "vfq", "sdf", "htm", "html"})
    if (strcasecmp(ext.c_str(), known) == 0) return true;
  return false;
}

vHandOverKind vCheckHandOver(const std::string& text, std::string* reason) {
  auto refuse = [&](const char* why) {
    if (reason) *reason = why;
    return vHandOverKind::Refused;
  };
  if (text.empty()) return refuse("empty");
  // The tests on the text alone come first; the file system is asked only about a full path of a
  // known kind.
  if (text.size() > vInstanceServer::maxText) return refuse("too long");
  if (!validUtf8(text)) return refuse("not UTF-8 text");
  vLinkTarget link;
  // Text that begins like a link is judged only as a link and never falls through to the path
  // checks.
  if (strncasecmp(text.c_str(), kLinkPrefix, 5) == 0) {
    if (!vParseLink(text, link)) return refuse("malformed link");
    // The tail goes no further than the window that shows the document.
    return vHandOverKind::Link;
  }
  if (text[0] != '/') return refuse("not a full path");
  if (!vIsKnownExtension(text)) return refuse("unknown file kind");
  struct stat st {};
  if (::stat(text.c_str(), &st) != 0) return refuse("no such file");
  if (!S_ISREG(st.st_mode)) return refuse("not a regular file");
  return vHandOverKind::File;
}

std::string vInstanceFolder(const char* xdgRuntimeDir) {
  if (xdgRuntimeDir != nullptr && xdgRuntimeDir[0] == '/') {
    std::string folder = xdgRuntimeDir;
    if (folder.back() != '/') folder += '/';
    return folder + "vlaw";
  }
  // The user number keeps the folders of different users apart in the shared /tmp.
  return "/tmp/vlaw-" + std::to_string(::getuid());
}

namespace {

// The folder exists (made when missing), is a real folder of this user and
// no one else may enter it.
bool privateFolder(const std::string& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  // Uses lstat so that a symbolic link is seen as a link and refused, not followed to its folder.
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (st.st_uid != ::getuid()) return false;
  if ((st.st_mode & 0077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return false;
  return true;
}

bool socketAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  // A path that fills sun_path exactly is refused too, which leaves room for the closing zero from
  // the memset.
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

} // namespace

vInstanceServer::vInstanceServer(Receiver r) : receiver(std::move(r)) {}

vInstanceServer::~vInstanceServer() {
  stop();
}

bool vInstanceServer::start(const std::string& folder) {
  if (!privateFolder(folder)) return false;
  path = folder + "/instance";
  sockaddr_un address;
  if (!socketAddress(path, address)) return false;
  listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return false;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // A socket file is there: another instance listens, or one died.
    int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A connection succeeds only while some process listens, which tells a running instance from a
    // leftover file.
    bool alive =
        probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (probe >= 0) ::close(probe);
    struct stat st {};
    // The file is removed only if it is a socket on which nobody answered; anything else under
    // that name is left alone and the start fails.
    if (alive || ::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) ||
        ::unlink(path.c_str()) != 0 ||
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(listener);
      listener = -1;
      // Cleared because stop unlinks whatever path names, and here that may be the running
      // instance's socket.
      path.clear();
      return false;
    }
  }
  // From here on the socket file is ours, so a failure goes through stop, which closes the
  // descriptors and removes the file.
  if (::listen(listener, 8) != 0 || ::pipe2(wake, O_CLOEXEC) != 0) {
    stop();
    return false;
  }
  // Started last, because run uses the listener and the wake pipe from its first step.
  thread = std::thread([this] { run(); });
  return true;
}

void vInstanceServer::stop() {
  if (thread.joinable()) {
    char c = 0;
    (void)!::write(wake[1], &c, 1);
    // The join must come before the closing below, as the thread may still be polling these
    // descriptors.
    thread.join();
  }
  for (int* fd : {&listener, &wake[0], &wake[1]}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  if (!path.empty()) ::unlink(path.c_str());
  path.clear();
}

void vInstanceServer::run() {
  for (;;) {
    pollfd fds[2] = {{listener, POLLIN, 0}, {wake[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The wake pipe is tested first, so a waiting connection is not served once stop has been
    // called.
    if (fds[1].revents) return;
    if (fds[0].revents & POLLIN) {
      int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      // Connections are served one after another on this thread, so it never calls the receiver
      // for two texts at once.
      if (fd >= 0) serveConnection(fd);
    }
  }
}

void vInstanceServer::serveConnection(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  // The kernel supplies the peer's user number, so it does not depend on anything the sender
  // writes.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid()) {
    ::close(fd);
    logRefusal("another user");
    return;
  }
  // The sender writes and closes at once; a peer that dawdles is cut off.
  std::string text;
  char buffer[1024];
  bool tooLong = false;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 2000) <= 0) {
      tooLong = true; // no end in time: nothing is taken
      break;
    }
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the sender has closed; there is no length field, so this is how a finished text
    // is known.
    if (n <= 0) break;
    text.append(buffer, size_t(n));
    // Tested after each read, so the text never grows more than one buffer past the limit.
    if (text.size() > maxText) {
      tooLong = true;
      break;
    }
  }
  ::close(fd);
  std::string why;
  vHandOverKind kind = tooLong ? vHandOverKind::Refused : vCheckHandOver(text, &why);
  if (kind == vHandOverKind::Refused) {
    logRefusal(tooLong ? "too long or unfinished" : why);
    return;
  }
  // Runs on the server's own thread, so the receiver must not call stop, which would make the
  // thread join itself.
  if (receiver) receiver(text, kind);
}

bool vHandOverToRunning(const std::string& folder, const std::string& text) {
  sockaddr_un address;
  if (!socketAddress(folder + "/instance", address)) return false;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // A refused connection is the normal sign that no instance is running; the caller sees it as
  // false.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return false;
  }
  size_t done = 0;
  while (done < text.size()) {
    // MSG_NOSIGNAL turns a receiver that closed early into an error return; otherwise SIGPIPE
    // could end this process. A partial send continues from done.
    ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  ::close(fd);
  // An empty text counts as sent here, although the receiving side refuses it as empty.
  return done == text.size();
}
