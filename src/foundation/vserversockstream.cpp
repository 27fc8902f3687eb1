/*
 * Accepts TCP connections and serves each one on a worker thread of its own. start() makes the
 * socket, binds it and launches runServerThread, which lists each accepted client under m_guard
 * and starts clientProc for it. clientProc alternates between serving a request and waiting for
 * the next until an error or a refused step ends the loop, then disconnects. The ended client
 * stays in m_clients until checkClients deletes it. The listener's time-outs are stream errors, so
 * its loop must clear them before it can go on.
 */
#include "foundation/vserversockstream.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>

#include "foundation/vinifile.h"
#include "foundation/vlogger.h"

// Read from the steady clock, so setting the system time does not move it. Only the low 32 bits
// are kept; compare two ticks by unsigned subtraction.
uint32_t vTickCount() {
  using namespace std::chrono;
  return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

namespace {

// The longest wait for m_guard. A caller that does not get the guard in this time gives up its
// work instead of blocking on.
constexpr uint32_t kGuardWait = 5000;

// "%H:%M:%S" of a span of milliseconds (hours taken modulo a day).
vString spanText(uint32_t ms) {
  // 3725000 ms gives 3725 s, shown as "01:02:05"; a part of a second is dropped.
  uint32_t s = ms / 1000;
  vString t;
  t.format("%02u:%02u:%02u", (s / 3600) % 24, (s / 60) % 60, s % 60);
  return t;
}

} // namespace

// ---------------------------------------------------------------- client

vClientSockStream::vClientSockStream(const vSockWindow& window, uint32_t bufferSize)
    : vSockStream(window, bufferSize) {
  m_lastActivity = m_connectedAt = vTickCount();
  m_timeout = 120000;
}

// A constructor cannot return a failure, so a failed accept leaves a client without a socket that
// holds erServerAccept; callers must look at its error state. SOCK_CLOEXEC keeps the connection
// from being inherited by programs the process executes.
vClientSockStream::vClientSockStream(vServerSockStream* server)
    : vSockStream(nullptr, server->getBufferSize()), m_server(server) {
  m_window = server->listenerHandle();
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  int fd;
  do {
    fd = ::accept4(server->getSocket(), reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    setError(erServerAccept, nullptr, vSockErrorFromErrno(errno));
    return;
  }
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  adoptSocket(fd);
  m_address = peer.sin_addr.s_addr;
  m_lastActivity = m_connectedAt = vTickCount();
  m_timeout = 120000;
}

vClientSockStream::~vClientSockStream() {
  closeAndStop(false);
}

void vClientSockStream::disconnect() {
  // From another thread while the client is served, only the connection is
  // shut down: the worker wakes, ends its loop and closes on its own thread.
  if (m_worker.getId() != 0 && m_worker.getId() != vGetCurrentThreadId() && isThreadRunning()) {
    // Loaded once, so that the test and the shutdown use the same descriptor even if the worker
    // changes m_socket in between.
    int fd = m_socket.load();
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    return;
  }
  close();
}

uint32_t vClientSockStream::getInactivityTimeout() {
  return m_server ? m_server->getInactivityTimeout() : 0;
}

void vClientSockStream::touch() {
  m_lastActivity = vTickCount();
}

uint32_t vClientSockStream::getIdleMs() const {
  // Unsigned subtraction stays right across the wrap of the tick count: from 0xFFFFFF00 to
  // 0x00000100 it gives 512 ms.
  return vTickCount() - m_lastActivity;
}

vString vClientSockStream::idleText() const {
  return spanText(getIdleMs());
}

vString vClientSockStream::remainingText() {
  uint32_t limit = getInactivityTimeout();
  uint32_t idle = getIdleMs();
  // Clamped at 0, since the unsigned difference would wrap once idle exceeds limit. A limit of
  // 60000 with 15000 idle leaves 45000, shown as "00:00:45".
  uint32_t left = idle < limit ? limit - idle : 0;
  return spanText(left < 3600000 ? left : 0);
}

bool vClientSockStream::beginRequest() {
  notify(std::make_unique<vStatus>(vNoteBeginRequest, nullptr, m_serial));
  return true;
}

bool vClientSockStream::endRequest() {
  notify(std::make_unique<vStatus>(vNoteEndRequest, nullptr, m_serial));
  return true;
}

bool vClientSockStream::startServing() {
  // From here the serving thread owns the status. The accepting thread
  // goes on at once: it does not wait for each new thread to be scheduled.
  if (launchThread(&vClientSockStream::clientProc)) return true;
  setError(erThreadStart, "Start");
  return false;
}

void vClientSockStream::clientProc(vSockStream* stream) {
  auto* c = static_cast<vClientSockStream*>(stream);
  // With a limit of 60000 the first wait lasts up to 30000 ms and each later one up to 300000 ms.
  uint32_t limit = c->getInactivityTimeout();
  if (c->onOpen()) {
    // The first request is awaited for half the inactivity time-out,
    // later ones for five times that time.
    if (!c->available()) c->waitReadable(int32_t(limit / 2));
    for (;;) {
      // An error left by the preceding wait ends the loop here, before another request is begun.
      // It is cleared first, so the stream is not left in error by it.
      bool held = c->isError();
      c->clearError();
      if (held) break;
      // The order matters: the reply is flushed before endRequest is announced, and a failed step
      // skips the announcement.
      if (!c->beginRequest() || !c->serveRequest() || !c->flush(-1) || c->isError() ||
          !c->endRequest())
        break;
      if (!c->available()) c->waitReadable(int32_t(limit * 5));
      c->touch();
    }
  }
  // This runs on the worker itself, so disconnect() takes its direct path and closes the socket.
  c->disconnect();
}

// ---------------------------------------------------------------- server

vServerSockStream::vServerSockStream(int32_t port, uint32_t address, const vSockWindow& window,
                                     uint32_t inactivityTimeout, uint32_t sweepInterval,
                                     uint32_t selectTimeout, uint32_t bufferSize)
    : vSockStream(window, bufferSize),
      m_port(port),
      m_clients(new vArray(10, 10)),
      m_inactivityTimeout(inactivityTimeout),
      m_sweepInterval(sweepInterval),
      m_selectTimeout(selectTimeout) {
  m_address = address;
}

vServerSockStream::vServerSockStream(vIniFile* settings, const vSockWindow& window)
    : vSockStream(window, 4096), m_clients(new vArray(10, 10)) {
  vString ip = settings->getString("Common", "IP", "0.0.0.0");
  ip.trim();
  in_addr a{};
  // An empty or unparsable IP becomes 0, which binds to all addresses. Only dotted IPv4 text is
  // accepted; a host name is not resolved.
  if (ip.isEmpty() || ::inet_pton(AF_INET, ip.c_str(), &a) != 1) a.s_addr = 0;
  m_address = a.s_addr;
  m_port = settings->getInt("Common", "Port", 80);
  m_hostName = settings->getString("Common", "Host", "");
  m_inactivityTimeout = uint32_t(settings->getInt("Common", "ClientInactivityTimeout", 60000));
  m_sweepInterval = uint32_t(settings->getInt("Common", "pickGarbageInterval", 30000));
  m_selectTimeout = uint32_t(settings->getInt("Common", "selectTimeout", 1000));
}

vServerSockStream::~vServerSockStream() {
  // Comes before the list is deleted, because the accepting thread adds to m_clients and sweeps
  // it.
  closeAndStop(false);
  delete m_clients; // deletes every client, each stopping its worker
  m_clients = nullptr;
}

bool vServerSockStream::createSocket() {
  if (!vSockStream::createSocket()) return false;
  // SO_REUSEADDR has effect only when set before bind. Without it, a restarted server can fail to
  // bind while old connections on the port are still in TIME_WAIT.
  int on = 1;
  ::setsockopt(getSocket(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  ::setsockopt(getSocket(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  return true;
}

bool vServerSockStream::bindListen() {
  int fd = getSocket();
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = m_address;
  sa.sin_port = htons(uint16_t(m_port));
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0) {
    // errno says nothing when there was no socket to bind, so ENOTSOCK stands in for it.
    setError(erServerBind, nullptr, vSockErrorFromErrno(fd < 0 ? ENOTSOCK : errno));
    return false;
  }
  if (::listen(fd, m_backlog) < 0) {
    setError(erServerListen, nullptr, vSockErrorFromErrno(errno));
    return false;
  }
  // With port 0 the system picks the port at bind; reading it back lets getPort() report the real
  // one.
  socklen_t len = sizeof sa;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0 && m_port == 0)
    m_port = ntohs(sa.sin_port);
  // The host's name and first address are looked up only when needed: a
  // listener bound to a given address (the FTP client's) asks no resolver.
  if (m_address == 0) resolveHost(true);
  return true;
}

void vServerSockStream::resolveHost(bool takeAddress) {
  char host[256] = {0};
  // One byte is held back so that the zeroed buffer stays terminated even if the name is cut
  // short.
  if (::gethostname(host, sizeof host - 1) != 0) return;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* res = nullptr;
  if (::getaddrinfo(host, nullptr, &hints, &res) == 0 && res) {
    if (m_hostName.isEmpty()) m_hostName.assign(res->ai_canonname ? res->ai_canonname : host);
    if (takeAddress && m_address == 0)
      m_address = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr;
  } else if (m_hostName.isEmpty()) {
    // The resolver gave nothing, so the plain host name is used; a name set earlier is kept.
    m_hostName.assign(host);
  }
  if (res) ::freeaddrinfo(res);
}

const vString& vServerSockStream::getHostName() {
  if (m_hostName.isEmpty()) resolveHost(false);
  return m_hostName;
}

bool vServerSockStream::start() {
  if (!createSocket() || !bindListen()) return false;
  // From here the accepting thread owns the status.
  m_thread = startThread(&vServerSockStream::runServerThread);
  if (m_thread == 0) setError(erThreadStart, "Start");
  return m_thread != 0;
}

bool vServerSockStream::waitReadable(int32_t ms) {
  int fd = getSocket();
  if (fd < 0) {
    setError(erNetReceive, nullptr, vSockErrNotConnected);
    return false;
  }
  // -2 selects the stream's own m_timeout; another negative value waits without limit, and 0 only
  // polls.
  if (ms == -2) ms = m_timeout;
  pollfd p{fd, POLLIN, 0};
  int r;
  do {
    r = ::poll(&p, 1, ms < 0 ? -1 : ms);
  } while (r < 0 && errno == EINTR);
  if (r == 0)
    setError(erNetReceive, nullptr, vSockErrTimedOut);
  else if (r < 0 || (p.revents & (POLLNVAL | POLLERR | POLLHUP)))
    setError(erNetReceive, nullptr, vSockErrNotConnected);
  // An error set before the call also gives false, even when the socket is readable.
  return !isError();
}

vClientSockStream* vServerSockStream::accept() {
  return new vClientSockStream(this);
}

void vServerSockStream::clientAccepted(vClientSockStream* client) {
  notify(std::make_unique<vStatus>(vNoteClientAccepted, nullptr, client->getSerial()));
}

void vServerSockStream::clientRemoved(vClientSockStream* client) {
  notify(std::make_unique<vStatus>(vNoteClientRemoved, nullptr, client->getSerial()));
}

void vServerSockStream::clientDeleted(int32_t serial) {
  notify(std::make_unique<vStatus>(vNoteClientDeleted, nullptr, serial));
}

void vServerSockStream::serverStopped() {
  notify(std::make_unique<vStatus>(vNoteServerStopped, nullptr, m_serial));
}

bool vServerSockStream::isClientAlive(vClientSockStream* client) {
  return client->isThreadRunning();
}

void vServerSockStream::runServerThread(vSockStream* stream) {
  auto* s = static_cast<vServerSockStream*>(stream);
  uint32_t lastSweep = vTickCount();
  while (!s->isError()) {
    s->waitReadable(int32_t(s->m_sweepInterval));
    while (!s->isError() && s->getSocket() >= 0) {
      // An exception from one connection is logged and the loop goes on, so it does not end the
      // accepting thread.
      try {
        vClientSockStream* c = s->accept();
        if (c) {
          // Without the guard the client cannot be listed, and nothing else would own it, so it is
          // deleted below.
          if (s->m_guard.lockExclusive(kGuardWait)) {
            s->m_clients->add(c);
            s->m_guard.unlockExclusive();
            // The client is already listed and the guard released, so the listener can look it up
            // by serial from here.
            s->clientAccepted(c);
            c->startServing();
          } else {
            delete c;
          }
        }
      } catch (const std::exception&) {
        vLog("Exception at runServerThread. Continue...", 5);
      }
      // Takes all waiting connections before any sweep: once the queue is empty, this zero wait
      // sets the time-out error, which ends the inner loop.
      s->waitReadable(0);
    }
    // Only a time-out is forgiven. Any other error stays set and ends the outer loop, after which
    // serverStopped() is called.
    if (s->isError() && s->getValue() == vSockErrTimedOut) s->clearError();
    uint32_t now = vTickCount();
    // now < lastSweep means the tick count has wrapped; the sweep is then done at once instead of
    // working out the interval.
    if (!s->isError() && (now < lastSweep || now - lastSweep > s->m_sweepInterval)) {
      s->checkClients();
      lastSweep = now;
    }
  }
  s->serverStopped();
}

// clientRemoved and clientDeleted are called with the guard held exclusively, so overrides should
// be short and must not count on taking it again. If the guard is not obtained, ended clients wait
// for a later sweep.
void vServerSockStream::checkClients() {
  if (!m_guard.lockExclusive(kGuardWait)) return;
  try {
    // Walked from the end, because removing item i shifts only the items after it, which have been
    // visited already.
    for (int32_t i = m_clients->getCount() - 1; i >= 0; --i) {
      vClientSockStream* c = clientAt(i);
      if (isClientAlive(c)) continue;
      c->closeAndStop(false);
      clientRemoved(c);
      // Kept in a local, since the client no longer exists when clientDeleted reports it.
      int32_t serial = c->getSerial();
      m_clients->removeAndDeleteAt(i);
      clientDeleted(serial);
    }
  } catch (const std::exception&) {
    vLog("Exception at vServerSockStream::checkClients. Continue...", 5);
  }
  m_guard.unlockExclusive();
}

// A null result means either no such client or that the guard was not obtained in time.
vClientSockStream* vServerSockStream::findClient(int32_t serial) {
  if (!m_guard.enterShared(kGuardWait)) return nullptr;
  vClientSockStream* found = nullptr;
  try {
    for (int32_t i = 0; i < m_clients->getCount() && !found; ++i)
      if (clientAt(i)->getSerial() == serial) found = clientAt(i);
  } catch (const std::exception&) {
    vLog("Exception at vServerSockStream::findClient. Continue...", 5);
  }
  m_guard.leaveShared();
  return found;
}

bool vServerSockStream::closeClient(int32_t serial) {
  if (!m_guard.enterShared(kGuardWait)) return false;
  bool found = false;
  for (int32_t i = 0; i < m_clients->getCount() && !found; ++i) {
    if (clientAt(i)->getSerial() == serial) {
      // Done under the shared guard: a sweep needs it exclusively, so the client cannot be deleted
      // during the call.
      clientAt(i)->disconnect();
      found = true;
    }
  }
  m_guard.leaveShared();
  return found;
}

// Only disconnects. The clients stay listed, and counted by getCount(), until checkClients deletes
// them.
void vServerSockStream::removeAllClients() {
  if (!m_guard.enterShared(kGuardWait)) return;
  try {
    for (int32_t i = 0; i < m_clients->getCount(); ++i) clientAt(i)->disconnect();
  } catch (const std::exception&) {
    vLog("Exception at vServerSockStream::removeAllClients. Continue...", 5);
  }
  m_guard.leaveShared();
}

int32_t vServerSockStream::getCount() {
  if (!m_guard.enterShared(kGuardWait)) return 0;
  int32_t n = 0;
  try {
    n = m_clients->getCount();
  } catch (const std::exception&) {
    vLog("Exception at vServerSockStream::getCount. Continue...", 5);
  }
  m_guard.leaveShared();
  return n;
}

bool vServerSockStream::isIdle() {
  vYield();
  // Sweeps first, so that clients whose threads have ended are not counted as activity.
  checkClients();
  vYield();
  return getCount() == 0;
}
