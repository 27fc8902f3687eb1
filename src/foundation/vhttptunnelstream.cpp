/*
 * Opens a TCP connection to a server or, in tunnel mode, to the proxy in front of it, and frames
 * exchanges with that proxy as POST requests. setTarget ends earlier work, stores the target and
 * starts the worker, which runs beginConnect, connectHost and endConnect; connectHost can also be
 * called directly. In tunnel mode writeRequestHeader goes before a body and readAnswerHeader
 * before the answer's body. m_keepAlive links the two: the last answer decides whether the next
 * request asks to keep the connection.
 */
#include "foundation/vhttptunnelstream.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "foundation/vlogger.h"

vHttpTunnelStream::vHttpTunnelStream(const char* host, int32_t port)
    : vSockStream(nullptr, 4096), m_connectHost(host), m_connectPort(port) {}

vHttpTunnelStream::vHttpTunnelStream(const vSockWindow& window, uint32_t bufferSize)
    : vSockStream(window, bufferSize) {}

vHttpTunnelStream::~vHttpTunnelStream() {
  // The worker may be inside a virtual of this class: end it while the
  // object is still whole.
  closeAndStop(false);
}

bool vHttpTunnelStream::close() {
  vSockStream::close();
  m_connected.store(0);
  return true;
}

bool vHttpTunnelStream::connectHost() {
  // After setTarget the socket is already there; a direct call may find none and gets it here.
  if (m_socket.load() < 0 && !createSocket()) return false;
  in_addr addr{};
  bool have = ::inet_pton(AF_INET, m_connectHost.c_str(), &addr) == 1;
  int32_t lookupError = 0;
  // Only IPv4 is asked for, which makes the cast to sockaddr_in below valid. The first address
  // found is the only one tried.
  if (!have) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    int rc = ::getaddrinfo(m_connectHost.c_str(), nullptr, &hints, &res);
    if (rc == 0 && res) {
      addr = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
      have = true;
    } else {
      lookupError = rc == EAI_AGAIN                          ? vSockErrTryAgain
                    : (rc == EAI_NONAME || rc == EAI_NODATA) ? vSockErrHostNotFound
                                                             : vSockErrNoRecovery;
    }
    if (res) ::freeaddrinfo(res);
  }
  if (!have) {
    setError(erHostNotFound, m_connectHost.c_str(), lookupError);
    return false;
  }
  m_address = addr.s_addr;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr = addr;
  sa.sin_port = htons(uint16_t(m_connectPort));
  int rc;
  do {
    rc = ::connect(m_socket.load(), reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) {
    setError(erServerNoAnswer, m_connectHost.c_str(), vSockErrorFromErrno(errno));
    return false;
  }
  m_connected.store(1);
  return !isError();
}

bool vHttpTunnelStream::setTarget(const char* serverHost, int32_t serverPort, bool tunnel,
                                  const char* proxyHost, int32_t proxyPort) {
  // The old worker must be gone before host and port change, because connectHost reads them on
  // that thread.
  closeAndStop(false);
  m_tunnel = tunnel ? 1 : 0;
  m_serverHost.assign(serverHost);
  m_serverPort = serverPort;
  if (tunnel) {
    m_connectHost.assign(proxyHost);
    m_connectPort = proxyPort;
  } else {
    m_connectHost.assign(serverHost);
    m_connectPort = serverPort;
  }
  // A socket that cannot be created is reported by the return value. A failed connect shows only
  // later, in the status the worker leaves, since true here just means that the thread was
  // started.
  if (!createSocket()) return false;
  // From here the connecting thread owns the status.
  if (startThread(&vHttpTunnelStream::connectProc) != 0) return true;
  setError(erThreadStart, "Start");
  return false;
}

void vHttpTunnelStream::connectProc(vSockStream* stream) {
  auto* s = static_cast<vHttpTunnelStream*>(stream);
  if (s->beginConnect()) {
    // The result is dropped on purpose of the sequence: endConnect runs after a failed attempt
    // too, so whoever handles it has to check isConnected or the status.
    s->connectHost();
    if (!s->endConnect()) s->close();
  }
  s->onThreadEnd();
}

bool vHttpTunnelStream::beginConnect() {
  notify(std::make_unique<vStatus>(vNoteConnectBegin, nullptr, m_serial));
  return true;
}

bool vHttpTunnelStream::endConnect() {
  notify(std::make_unique<vStatus>(vNoteConnectEnd, nullptr, m_serial));
  return true;
}

// Works line by line and matches names at the start of a line, case-blind. "Cookie: a=1\r\n" comes
// out as "Cookie: *****\r\n"; other lines are copied as they are. Null gives an empty text.
vString vHttpTunnelStream::maskSecrets(const char* header) {
  static const char* const secret[] = {"Authorization:", "Proxy-Authorization:", "Cookie:"};
  vString out;
  const char* p = header ? header : "";
  while (*p) {
    const char* eol = std::strchr(p, '\n');
    // len includes the LF, so a CR before it is at p[len - 2].
    size_t len = eol ? size_t(eol - p + 1) : std::strlen(p);
    bool masked = false;
    for (const char* name : secret) {
      size_t n = std::strlen(name);
      if (len >= n && ::strncasecmp(p, name, n) == 0) {
        out.append(p, int32_t(n));
        out.append(" *****");
        if (eol) out.append(len >= 2 && p[len - 2] == '\r' ? "\r\n" : "\n");
        masked = true;
        break;
      }
    }
    if (!masked) out.append(p, int32_t(len));
    p += len;
  }
  return out;
}

// Collects lines that each end in CR LF; the line end added by writeLine then forms the closing
// empty line. The body itself is left to the caller, who has to write exactly length bytes.
bool vHttpTunnelStream::writeRequestHeader(uint32_t length, const char* extra) {
  if (!m_tunnel) return true;
  vString h;
  vString line;
  line.format("POST http://%s:%d/ HTTP/1.0\r\n", m_serverHost.c_str(), int(m_serverPort));
  h.append(line);
  h.append("Pragma: no-cache\r\n");
  h.append("Cache-Control: no-cache\r\n");
  line.format("Host: %s:%d\r\n", m_serverHost.c_str(), int(m_serverPort));
  h.append(line);
  h.append("User-Agent: Central\r\n");
  line.format("Content-Length: %lu\r\n", static_cast<unsigned long>(length));
  h.append(line);
  // m_keepAlive starts at 1, so the first request asks for it; later ones do so only if the
  // previous answer granted it.
  if (m_keepAlive == 1) {
    h.append("Proxy-Connection: Keep-Alive\r\n");
    h.append("Connection: Keep-Alive\r\n");
  }
  if (extra) {
    // The extra line must come without a line end, which is added here.
    h.append(extra);
    h.append("\r\n");
  }
  vLog(maskSecrets(h.c_str()).c_str(), 9);
  return writeLine(h.c_str());
}

bool vHttpTunnelStream::readAnswerHeader() {
  if (!m_tunnel) return true;
  // Cleared first, so a failed answer, or one that does not mention it, means no keep-alive.
  m_keepAlive = 0;
  vString line;
  if (!readLine(line, vTunnelMaxHeaderLine) ||
      !vStrMatchMask("HTTP/?.? 200 OK", line.c_str(), false)) {
    setError(erProxy, nullptr, 0);
    return false;
  }
  for (uint32_t n = 0;; ++n) {
    // The empty line counts as well: with a limit of 100 it must be the hundredth line at the
    // latest, which leaves room for 99 fields.
    if (n >= vTunnelMaxHeaderLines) {
      setError(erProxy, nullptr, 0);
      return false;
    }
    if (!readLine(line, vTunnelMaxHeaderLine)) return false;
    if (line.isEmpty()) break;
    if (line.compareNoCase("Proxy-Connection: Keep-Alive") == 0 ||
        line.compareNoCase("Connection: Keep-Alive") == 0)
      m_keepAlive = 1;
  }
  return true;
}
