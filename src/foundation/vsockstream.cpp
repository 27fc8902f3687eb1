#include "foundation/vsockstream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

std::atomic<int32_t> g_live{0};
std::atomic<int32_t> g_serial{0};
std::atomic<vSockCloseHook> g_closeHook{nullptr};

} // namespace

int32_t vSockErrorFromErrno(int err) {
  switch (err) {
    case EINTR:
      return 10004;
    case EBADF:
      return 10009;
    case EACCES:
      return 10013;
    case EFAULT:
      return 10014;
    case EINVAL:
      return 10022;
    case EMFILE:
      return 10024;
    case EWOULDBLOCK:
      return 10035;
    case EINPROGRESS:
      return 10036;
    case EALREADY:
      return 10037;
    case ENOTSOCK:
      return 10038;
    case EMSGSIZE:
      return 10040;
    case EPROTONOSUPPORT:
      return 10043;
    case EOPNOTSUPP:
      return 10045;
    case EAFNOSUPPORT:
      return 10047;
    case EADDRINUSE:
      return 10048;
    case EADDRNOTAVAIL:
      return 10049;
    case ENETDOWN:
      return 10050;
    case ENETUNREACH:
      return 10051;
    case ENETRESET:
      return 10052;
    case ECONNABORTED:
      return 10053;
    case ECONNRESET:
      return vSockErrConnReset;
    case EPIPE:
      return vSockErrConnReset; // the peer is gone: what a send reports there
    case ENOBUFS:
      return 10055;
    case EISCONN:
      return 10056;
    case ENOTCONN:
      return vSockErrNotConnected;
    case ESHUTDOWN:
      return 10058;
    case ETIMEDOUT:
      return vSockErrTimedOut;
    case ECONNREFUSED:
      return vSockErrConnRefused;
    case EHOSTDOWN:
      return 10064;
    case EHOSTUNREACH:
      return 10065;
    default:
      return err;
  }
}

vSockCloseHook vSockSetCloseHook(vSockCloseHook hook) {
  return g_closeHook.exchange(hook);
}

int32_t vDrawSerial() {
  return g_serial.fetch_add(1) + 1;
}

int32_t vSockStream::liveCount() {
  return g_live.load();
}

vSockStream::vSockStream(const vSockWindow& window, uint32_t bufferSize)
    : vStream(bufferSize), m_window(window) {
  // No socket library to start on this system; line ends are CR LF.
  setMode20000(false);
  g_live.fetch_add(1);
  m_serial = vDrawSerial();
}

vSockStream::~vSockStream() {
  vSockStream::closeAndStop(false);
  g_live.fetch_sub(1);
}

bool vSockStream::failWith(uint32_t code, int err) {
  return check(false, code, nullptr, vSockErrorFromErrno(err));
}

bool vSockStream::createSocket() {
  int old = m_socket.exchange(-1);
  if (old >= 0) {
    ::shutdown(old, SHUT_RDWR);
    ::close(old);
  }
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) {
    setError(erProtocol, nullptr, vSockErrorFromErrno(errno));
    return false;
  }
  m_socket.store(fd);
  return true;
}

namespace {

// poll on one socket for `events`, restarting after signals with the time
// left. ms < 0 waits without limit. Returns poll's result.
int pollOne(int fd, short events, int32_t ms, short* revents) {
  using clock = std::chrono::steady_clock;
  auto until = clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
  for (;;) {
    pollfd p{fd, events, 0};
    int wait = ms;
    if (ms >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - clock::now());
      wait = left.count() < 0 ? 0 : int(left.count());
    }
    int r = ::poll(&p, 1, ms < 0 ? -1 : wait);
    if (r < 0 && errno == EINTR) continue;
    if (revents) *revents = p.revents;
    return r;
  }
}

} // namespace

bool vSockStream::waitReadable(int32_t ms) {
  int fd = m_socket.load();
  if (fd < 0) {
    setError(erNetReceive, nullptr, vSockErrNotConnected);
    return false;
  }
  if (ms == -2) ms = m_timeout;
  short rev = 0;
  int r = pollOne(fd, POLLIN | POLLRDHUP, ms, &rev);
  if (r == 0) {
    setError(erNetReceive, nullptr, vSockErrTimedOut);
  } else if (r < 0 || (rev & POLLNVAL)) {
    setError(erNetReceive, nullptr, vSockErrNotConnected);
  } else if (rev & (POLLRDHUP | POLLHUP | POLLERR)) {
    // The peer closed or the connection failed; bytes sent before that may
    // still wait. The peek tells: bytes (1), closed (0) or failed.
    char b;
    ssize_t n;
    do {
      n = ::recv(fd, &b, 1, MSG_PEEK | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n == 0)
      setError(erEndOfFile, nullptr, 0);
    else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
      setError(erEndOfFile, nullptr, vSockErrorFromErrno(errno));
  }
  return !isError();
}

bool vSockStream::waitWritable(int32_t ms) {
  int fd = m_socket.load();
  if (fd < 0) {
    setError(erNetSend, nullptr, vSockErrNotConnected);
    return false;
  }
  if (ms == -2) ms = m_timeout;
  short rev = 0;
  if (pollOne(fd, POLLOUT, ms, &rev) != 1) setError(erNetSend, nullptr, vSockErrTimedOut);
  return !isError();
}

namespace {

bool wouldBlock(ssize_t r) {
  return r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

} // namespace

// Bytes already waiting are taken at once; only an empty socket is waited
// for (with the stream's time-out), so a reply that has arrived costs one
// call.
int vSockStream::fillBuffer() {
  if (m_keptAt < m_kept.size()) {
    const size_t n = std::min(m_kept.size() - m_keptAt, size_t(capacity));
    std::memcpy(buffer, m_kept.data() + m_keptAt, n);
    fill = uint32_t(n);
    index = 0;
    m_keptAt += n;
    if (m_keptAt == m_kept.size()) {
      m_kept.clear();
      m_keptAt = 0;
    }
    return 1;
  }
  int fd = m_socket.load();
  if (fd < 0) {
    setError(erNetReceive, nullptr, vSockErrNotConnected);
    return 0;
  }
  ssize_t r;
  do {
    r = ::recv(fd, buffer, capacity, MSG_DONTWAIT);
  } while (r < 0 && errno == EINTR);
  if (wouldBlock(r)) {
    if (!waitReadable(-2)) return 0;
    do {
      r = ::recv(m_socket.load(), buffer, capacity, 0);
    } while (r < 0 && errno == EINTR);
  }
  int err = 0;
  if (r < 0) {
    err = errno;
    failWith(erNetReceive, err);
  } else {
    fill = uint32_t(r);
    index = 0;
    countReceived(uint32_t(r));
  }
  // 0: closed by the peer; negative: failed. Either way the data ended.
  if (r <= 0) check(false, erEndOfFile, nullptr, r < 0 ? vSockErrorFromErrno(err) : 0);
  return isError() ? 0 : 1;
}

// Sends without waiting while the socket takes the bytes; waits (with the
// stream's time-out) only when its send buffer is full.
bool vSockStream::flush(int32_t n) {
  bool pending = dirty != 0;
  baseFlush();
  if (!pending) return !isError();
  uint32_t sentHere = 0;
  while (!isError() && sentHere < index) {
    const int fd = m_socket.load();
    if (fd < 0) {
      setError(erNetSend, nullptr, vSockErrNotConnected);
      break;
    }
    ssize_t r;
    do {
      r = ::send(fd, buffer + sentHere, index - sentHere, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (r < 0 && errno == EINTR);
    if (wouldBlock(r)) {
      if (!waitWritable(-2)) break;
      continue;
    }
    if (r <= 0) {
      failWith(erNetSend, r < 0 ? errno : EPIPE);
      break;
    }
    sentHere += uint32_t(r);
    countSent(uint32_t(r));
  }
  if (sentHere >= index) index = fill = 0;
  return !isError();
}

bool vSockStream::writeBlock(const void* src, uint32_t n) {
  if (isError()) return false;
  if (!dirty) {
    // The unread bytes of the buffer come before those kept back earlier.
    if (index < fill)
      m_kept.replace(0, m_keptAt, reinterpret_cast<const char*>(buffer) + index, fill - index);
    else if (m_keptAt)
      m_kept.erase(0, m_keptAt);
    m_keptAt = 0;
    index = fill = 0;
  }
  return vStream::writeBlock(src, n);
}

bool vSockStream::available() {
  return vStream::available() || m_keptAt < m_kept.size();
}

bool vSockStream::close() {
  vStream::close();
  m_kept.clear();
  m_keptAt = 0;
  if (vSockCloseHook hook = g_closeHook.load()) hook(this);
  int fd = m_socket.exchange(-1);
  if (fd >= 0) {
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
  }
  return true;
}

void vSockStream::workerEntry(void* self) {
  auto* s = static_cast<vSockStream*>(self);
  s->m_routine(s);
}

// Asked to stop, a worker blocked in a wait or a receive on the socket
// returns once the connection is shut down.
void vSockStream::wakeWorker(void* self) {
  int fd = static_cast<vSockStream*>(self)->m_socket.load();
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

uint32_t vSockStream::startThread(Routine routine) {
  return launchThread(routine) ? m_worker.getId() : 0;
}

bool vSockStream::launchThread(Routine routine) {
  stopThread(false);
  onThreadStart();
  m_routine = routine;
  m_worker.setWakeHook(&vSockStream::wakeWorker, this);
  return m_worker.launch(&vSockStream::workerEntry, this);
}

bool vSockStream::stopThread(bool wait) {
  if (m_worker.stop(wait)) onThreadKilled();
  return true;
}

bool vSockStream::isThreadRunning() {
  return m_worker.isRunning();
}

void vSockStream::closeAndStop(bool wait) {
  // The worker is woken by shutting the connection down and ends before the
  // stream is closed under it.
  stopThread(wait);
  close();
}

long vSockStream::notify(std::unique_ptr<vStatus> note) {
  if (std::shared_ptr<vSockListener> w = m_window.lock())
    return w->onSockNotify(this, std::move(note));
  return 0;
}
