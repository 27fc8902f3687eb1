#include "foundation/vftpprotocol.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/vbarename.h"
#include "foundation/vcodepage.h"
#include "foundation/vcrcstream.h"
#include "foundation/vfilestream.h"
#include "foundation/vlogger.h"
#include "foundation/vprogress.h"
#include "foundation/vserversockstream.h"

namespace {

constexpr uint32_t kFtpFacility = 21;

// A memory stream that refuses to grow past a limit: a listing the server
// sends without end fails instead of taking all memory.
class vBoundedMemStream : public vMemStream {
 public:
  explicit vBoundedMemStream(uint32_t limit) : vMemStream(1024, 1024), m_limit(limit) {}
  bool writeBlock(const void* src, uint32_t n) override {
    if (uint64_t(getPosition()) + n > m_limit) {
      check(false, erFileRead, nullptr, int32_t(m_limit));
      return false;
    }
    return vMemStream::writeBlock(src, n);
  }

 private:
  uint32_t m_limit;
};

// The leading decimal number of a reply line; 0 when there is none.
int32_t leadingCode(const char* line) {
  int32_t v = 0;
  for (int i = 0; i < 6 && std::isdigit((unsigned char)line[i]); ++i) v = v * 10 + (line[i] - '0');
  return v;
}

// The number that follows the first four characters of a reply ("213 1234").
int64_t replyNumber(const vString& reply) {
  return std::strtoll(reply.c_str() + 4, nullptr, 10);
}

// Cuts target at `length` bytes and positions it there. Only streams that own
// their bytes can be cut (files and memory); false for the others.
bool truncateAt(vStream* target, int32_t length) {
  if (auto* f = dynamic_cast<vFileStream*>(target)) {
    f->flush(-1);
    if (f->isError() || ::ftruncate(f->getHandle(), length) != 0) return false;
  } else if (auto* m = dynamic_cast<vMemStream*>(target)) {
    m->flush(-1);
    if (uint32_t(length) < m->getContentSize() && !m->reserve(uint32_t(length))) return false;
  } else {
    return false;
  }
  return target->seek(length, 0) == length;
}

} // namespace

vFtpProtocol::vFtpProtocol(const char* host, int32_t port, const char* user, const char* password,
                           const char* folder, const char* proxyHost, int32_t proxyPort,
                           const char* proxyUser, const char* proxyPassword)
    : vFileSystem(optDefault) {
  m_current.setUnixStyle(true);
  m_current.assign(folder ? folder : "");
  m_current.setUnixStyle(true);
  for (char* p = m_current.getBuffer(); p && *p; ++p)
    if (*p == '\\') *p = '/';
  m_reply.setUnixStyle(true);
  const char* u = user ? user : "";
  const char* pw = password ? password : "";
  if (proxyHost && *proxyHost) {
    m_connectHost.assign(proxyHost);
    m_connectPort = proxyPort;
    if (proxyUser && *proxyUser)
      m_user.format("%s:%s@%s:%u", proxyUser, u, host ? host : "", unsigned(port));
    else
      m_user.format("%s@%s:%u", u, host ? host : "", unsigned(port));
    if (proxyUser && *proxyUser && proxyPassword && *proxyPassword)
      m_password.format("%s:%s", proxyPassword, pw);
    else
      m_password.assign(pw);
  } else {
    m_connectHost.assign(host ? host : "");
    m_connectPort = port;
    m_user.assign(u);
    m_password.assign(pw);
  }
}

vFtpProtocol::~vFtpProtocol() {
  dropControl();
}

void vFtpProtocol::dropControl() {
  delete m_control;
  m_control = nullptr;
}

void vFtpProtocol::setOption(uint32_t bits, bool on) {
  if (on)
    options |= bits;
  else
    options &= ~bits;
}

void vFtpProtocol::logLine(const char* text, int32_t kind) {
  vLog(text, 3);
}

vString vFtpProtocol::getCurrentFolder() {
  vString f(m_current);
  f.setUnixStyle(true);
  f.addTrailingSeparator();
  return f;
}

vString vFtpProtocol::fullPath(const char* name) const {
  vString p(name ? name : "");
  p.setUnixStyle(true);
  for (char* c = p.getBuffer(); c && *c; ++c)
    if (*c == '\\') *c = '/';
  vString base(m_current);
  base.setUnixStyle(true);
  if (base.isEmpty()) base.assign("/");
  p.makeFullPath(base.c_str());
  return p;
}

// ---------------------------------------------------------------- dialogue

bool vFtpProtocol::isSafeText(const char* text) {
  for (const char* p = text ? text : ""; *p; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

bool vFtpProtocol::refuseName(const char* name) {
  // The name as a reader can see it: control characters written out, and
  // a name of any length cut to what a message can show.
  vString shown;
  for (const char* p = name ? name : ""; *p && shown.getLength() < 400; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '\r') {
      shown.append("\\r");
    } else if (c == '\n') {
      shown.append("\\n");
    } else if (c == '\t') {
      shown.append("\\t");
    } else if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", unsigned(c));
      shown.append(hex);
    } else {
      shown.appendChar(char(c));
    }
  }
  vString text(vToCp1251("имя с управляющим символом отклонено: ").c_str());
  text.append(shown);
  setError(erFtpReply, text.c_str(), 0);
  vLogFormat(0, "FTP: a name holding a control character is refused, nothing is sent: %s",
             shown.c_str());
  return false;
}

bool vFtpProtocol::sendCommand(const char* text) {
  if (!isSafeText(text)) {
    // The command's argument is what was refused; a password is not shown.
    const char* blank = std::strchr(text, ' ');
    if (std::strncmp(text, "PASS", 4) == 0) return refuseName("*****");
    return refuseName(blank ? blank + 1 : text);
  }
  if (!m_control) return false;
  m_control->writeLine(text);
  if (m_control->isError())
    copyError(*m_control);
  else
    logLine(std::strncmp(text, "PASS", 4) == 0 ? "PASS *****" : text, 0);
  if (isError() && vStatusFacility(getCode()) != kFtpFacility) dropControl();
  return !isError();
}

bool vFtpProtocol::readReplyLine() {
  if (!m_control) return false;
  m_control->readLine(m_reply, maxReplyLine);
  if (m_control->isError()) {
    // A last line without its line end still counts when the peer closed.
    if (!(m_control->isEndOfFile() && !m_reply.isEmpty()))
      copyError(*m_control);
    else
      m_control->clearError();
  }
  if (!isError()) logLine(m_reply.c_str(), 1);
  if (isError() && vStatusFacility(getCode()) != kFtpFacility) dropControl();
  return !isError();
}

bool vFtpProtocol::readReply() {
  if (!m_control) return false;
  if (!readReplyLine()) return false;
  int32_t code = leadingCode(m_reply.c_str());
  vString first(m_reply);
  if (m_reply.getLength() > 3 && m_reply.c_str()[3] == '-') {
    // Multi-line: up to the line "code " (a line "code-" goes on).
    for (uint32_t n = 0;; ++n) {
      if (n >= maxReplyLines) {
        setError(erFtpReply, first.c_str(), code);
        dropControl();
        return false;
      }
      if (!readReplyLine()) return false;
      const char* l = m_reply.c_str();
      if (std::isdigit((unsigned char)l[0]) && leadingCode(l) == code && l[3] != '-') break;
    }
    m_reply.assign(first);
  }
  // The reply is kept as the status's text and value; the code stays.
  setError(getCode(), first.c_str(), code);
  return true;
}

bool vFtpProtocol::connect() {
  if (m_control && m_control->isConnected()) {
    if (sendCommand("NOOP") && readReply() && isReplyOk()) return true;
  }
  dropControl();
  clearError();
  for (int greeting = 0; greeting < 2; ++greeting) {
    dropControl();
    m_control = new vHttpTunnelStream(m_connectHost.c_str(), m_connectPort);
    m_control->setTimeout(m_timeout);
    if (m_control->createSocket()) m_control->connectHost();
    if (!readReply()) break;
    if (!isReply1xx()) break;
  }
  if (!isError() && (isReply1xx() || isReplyFailed())) {
    setError(erFtpReply, m_reply.c_str(), getValue());
  }
  if (!isError()) {
    vString cmd;
    cmd.format("USER %s", m_user.c_str());
    if (sendCommand(cmd.c_str()) && readReply()) {
      if (isReply3xx()) {
        cmd.format("PASS %s", m_password.c_str());
        if (sendCommand(cmd.c_str()) && readReply() && isReplyFailed())
          setError(erFtpLogin, m_reply.c_str(), getValue());
      } else if (!isReply2xx()) {
        setError(erFtpLogin, m_reply.c_str(), getValue());
      }
    }
  }
  // Binary type first: servers that refuse a restart in ASCII type
  // (pyftpdlib answers 501) would otherwise be taken for servers without
  // REST, and the tail comparison that guards a resumed transfer would be
  // skipped for the whole session.
  if (!isError()) {
    if (sendCommand("TYPE I")) readReply();
  }
  if (!isError() && sendCommand("REST 100") && readReply()) {
    setOption(optRest, isReplyOk());
    if (options & optRest) {
      if (sendCommand("REST 0")) readReply();
    }
  }
  if (!isError()) changeFolder(m_current.c_str());
  return !isError();
}

void vFtpProtocol::quit(bool send) {
  if (m_control && send) {
    if (sendCommand("QUIT")) readReply();
  }
  dropControl();
}

bool vFtpProtocol::changeFolder(const char* path) {
  if (!checkName(path)) return false;
  vString p(path ? path : "");
  if (!p.isEmpty()) {
    vString cmd;
    cmd.format("CWD %s", p.c_str());
    if (!sendCommand(cmd.c_str()) || !readReply()) return false;
    if (isReplyFailed()) {
      setError(erFtpPath, p.c_str(), getValue());
      return false;
    }
  }
  // An empty folder stays where the login put the session.
  if (sendCommand("PWD") && readReply()) {
    const char* r = m_reply.c_str();
    const char* a = std::strpbrk(r, "\"'");
    const char* b = a ? std::strpbrk(a + 1, "\"'") : nullptr;
    if (a && b) {
      m_current.assign(a + 1, int32_t(b - a - 1));
      m_current.setUnixStyle(true);
    }
  }
  return !isError();
}

// ---------------------------------------------------------------- data connections

vSockStream* vFtpProtocol::openDataConnection(bool allowSwitch) {
  if (!m_control) return nullptr;
  if (options & optPassive) {
    if (!sendCommand("PASV") || !readReply()) return nullptr;
    if (isReplyFailed()) {
      if (allowSwitch) {
        setOption(optPassive, false);
        return openDataConnection(false);
      }
      setError(erFtpData, m_reply.c_str(), getValue());
      return nullptr;
    }
    // Six numbers h1,h2,h3,h4,p1,p2 from the first digit after the code.
    const char* r = m_reply.c_str();
    const char* p = m_reply.getLength() > 3 ? r + 3 : r + m_reply.getLength();
    while (*p && !std::isdigit((unsigned char)*p)) ++p;
    if (!*p) {
      setError(erFtpReply, m_reply.c_str(), getValue());
      return nullptr;
    }
    long n[6] = {0};
    int got = 0;
    while (got < 6 && std::isdigit((unsigned char)*p)) {
      n[got++] = std::strtol(p, const_cast<char**>(&p), 10);
      while (*p == ',' || *p == ')' || *p == ' ') ++p;
    }
    bool valid = got == 6;
    for (int i = 0; i < got; ++i) valid = valid && n[i] >= 0 && n[i] <= 255;
    int32_t port = valid ? int32_t(n[4] * 256 + n[5]) : 0;
    // The address of the reply is not used: the data connection goes to
    // the host of the control connection.
    char host[INET_ADDRSTRLEN] = {0};
    in_addr peer{m_control->getAddress()};
    ::inet_ntop(AF_INET, &peer, host, sizeof host);
    auto* data = new vHttpTunnelStream(host, port);
    data->setTimeout(m_timeout);
    if (port == 0 || !data->createSocket() || !data->connectHost()) {
      setError(erFtpData, m_control->getHost().c_str(), port);
      delete data;
      return nullptr;
    }
    return data;
  }

  // Active: listen on the address the control connection uses locally.
  sockaddr_in local{};
  socklen_t len = sizeof local;
  if (::getsockname(m_control->getSocket(), reinterpret_cast<sockaddr*>(&local), &len) != 0) {
    setError(erFtpData, nullptr, 0);
    return nullptr;
  }
  auto* srv = new vServerSockStream(0, local.sin_addr.s_addr, nullptr, 60000, 60000, 1000, 4096);
  srv->setTimeout(m_timeout);
  if (!srv->createSocket() || !srv->bindListen()) {
    delete srv;
    setError(erFtpData, nullptr, 0);
    return nullptr;
  }
  const uint8_t* a = reinterpret_cast<const uint8_t*>(&local.sin_addr.s_addr);
  vString cmd;
  cmd.format("PORT %u,%u,%u,%u,%u,%u", a[0], a[1], a[2], a[3], unsigned(srv->getPort()) >> 8,
             unsigned(srv->getPort()) & 0xFF);
  if (sendCommand(cmd.c_str()) && readReply()) {
    if (isReplyOk()) return srv;
    delete srv;
    if (allowSwitch) {
      setOption(optPassive, true);
      return openDataConnection(false);
    }
    setError(erFtpData, m_reply.c_str(), getValue());
    return nullptr;
  }
  delete srv;
  return nullptr;
}

vSockStream* vFtpProtocol::acceptData(vSockStream* data, vSockStream*& accepted, bool& replied) {
  accepted = nullptr;
  replied = false;
  auto* srv = dynamic_cast<vServerSockStream*>(data);
  if (!srv) return data;
  uint32_t peer = m_control ? m_control->getAddress() : 0;
  for (;;) {
    // Either the server connects, or it answers on the control
    // connection that it could not; a pending connection goes first, as
    // a server that connected, sent nothing and reported success has
    // made both ready at once.
    pollfd p[2] = {{srv->getSocket(), POLLIN, 0},
                   {m_control ? m_control->getSocket() : -1, POLLIN, 0}};
    if (p[0].fd < 0) {
      setError(erNetReceive, nullptr, vSockErrNotConnected);
      return nullptr;
    }
    // A reply already buffered on the control connection: only a look
    // whether a connection is pending too.
    bool buffered = m_control && m_control->available();
    int32_t ms = buffered ? 0 : srv->getTimeout();
    int r;
    do {
      r = ::poll(p, 2, ms < 0 ? -1 : ms);
    } while (r < 0 && errno == EINTR);
    if (r == 0 && !buffered) {
      setError(erNetReceive, nullptr, vSockErrTimedOut);
      return nullptr;
    }
    if (r < 0 || (p[0].revents & (POLLNVAL | POLLERR | POLLHUP))) {
      setError(erNetReceive, nullptr, vSockErrNotConnected);
      return nullptr;
    }
    if (!(p[0].revents & POLLIN)) {
      // The control connection spoke first. A mark (1xx) goes on
      // waiting; anything else ends the transfer without data, and a
      // success that no data connection carried is not believed.
      if (!readReply()) return nullptr;
      if (isReply1xx()) continue;
      replied = true;
      if (isReplyOk()) setError(erFtpData, m_reply.c_str(), getValue());
      return nullptr;
    }
    auto* c = srv->accept();
    if (c->isError()) {
      copyError(*c);
      delete c;
      return nullptr;
    }
    // Only the server may connect: a stranger's connection is dropped
    // and the wait goes on.
    if (c->getAddress() == peer) {
      if (m_timeout >= 0) c->setTimeout(m_timeout);
      accepted = c;
      return c;
    }
    delete c;
  }
}

void vFtpProtocol::finishAbort() {
  clearError();
  if (!sendCommand("ABOR") || !readReply()) return;
  if (isReplyFailed()) readReply();
  // Servers answer the aborted command and ABOR with one or two replies
  // depending on how far the transfer had come; NOOP finds the end of them.
  if (!sendCommand("NOOP")) return;
  for (int i = 0; i < 3; ++i) {
    if (!readReply()) return;
    if (getValue() == 200) return;
  }
}

void vFtpProtocol::abortTransfer() {
  // A counted transfer that got its bytes ends without an error; one the
  // user stopped stays stopped, or the part done would pass for the whole.
  const bool stopped = getCode() == erUserBreak;
  finishAbort();
  if (stopped && !isError()) check(false, erUserBreak, nullptr, 0);
}

bool vFtpProtocol::download(vSockStream* data, vStream* target, int32_t count,
                            vProgressSink* sink) {
  vSockStream* accepted = nullptr;
  bool replied = false;
  vSockStream* src = acceptData(data, accepted, replied);
  if (src) {
    src->copyTo(target, count, sink);
    copyError(*src);
    target->seek(0, 0);
    src->close();
  }
  if (replied) {
    // The completion reply came instead of the data connection.
  } else if (getCode() != erUserBreak && count <= 0) {
    if (src || !isError()) readReply();
  } else {
    abortTransfer();
  }
  delete accepted;
  return !isError();
}

bool vFtpProtocol::upload(vSockStream* data, vStream* source, int32_t count, vProgressSink* sink) {
  vSockStream* accepted = nullptr;
  bool replied = false;
  vSockStream* dst = acceptData(data, accepted, replied);
  if (dst) {
    dst->copyFrom(source, count, sink);
    dst->flush(-1);
    copyError(*dst);
    dst->close();
  }
  if (!replied && (getCode() == erUserBreak || count > 0)) {
    abortTransfer();
  } else if (!isError() && (replied || readReply()) && isReplyFailed()) {
    setError(erFtpTransfer, m_reply.c_str(), getValue());
  }
  delete accepted;
  return !isError();
}

bool vFtpProtocol::retrieve(const char* name, vStream* target, int32_t offset, int32_t count,
                            vProgressSink* sink) {
  if (!m_control || !target || !checkName(name)) return false;
  vSockStream* data = openDataConnection(true);
  if (!data) return false;
  vString cmd;
  if (offset > 0) {
    cmd.format("REST %u", unsigned(offset));
    if (sendCommand(cmd.c_str()) && readReply() && isReplyFailed()) {
      // No restart on this server. When the target can go back to the
      // start of the file, the whole file comes again; a partial answer
      // must never pass for the whole.
      setOption(optRest, false);
      int32_t start = target->getPosition() - offset;
      if (count < 0 && start >= 0 && truncateAt(target, start))
        offset = 0;
      else
        setError(erFtpRead, m_reply.c_str(), getValue());
    }
  }
  if (!isError()) {
    cmd.format("RETR %s", name);
    if (sendCommand(cmd.c_str()) && readReply()) {
      if (isReplyFailed()) {
        setError(erFtpRead, m_reply.c_str(), getValue());
      } else if (download(data, target, count, sink) && isReplyFailed()) {
        setError(erFtpRead, m_reply.c_str(), getValue());
      }
    }
  }
  delete data;
  return !isError();
}

bool vFtpProtocol::append(const char* name, vStream* source, int32_t offset, vProgressSink* sink) {
  if (!checkName(name)) return false;
  source->seek(offset < 0 ? 0 : offset, 0);
  vString cmd;
  if (offset == 0) {
    cmd.format("DELE %s", name);
    if (sendCommand(cmd.c_str()) && readReply() && isReplyFailed())
      setError(erFtpTransfer, m_reply.c_str(), getValue());
  }
  if (isError()) return false;
  vSockStream* data = openDataConnection(true);
  if (!data) return false;
  // Without a known remote size nothing may be appended to: STOR.
  cmd.format(offset < 0 ? "STOR %s" : "APPE %s", name);
  if (sendCommand(cmd.c_str()) && readReply()) {
    if (isReplyFailed())
      setError(erFtpTransfer, m_reply.c_str(), getValue());
    else
      upload(data, source, -1, sink);
  }
  delete data;
  return !isError();
}

int32_t vFtpProtocol::askSize(const char* path) {
  if (!(options & optSize)) return -1;
  vString cmd;
  cmd.format("SIZE %s", path);
  if (sendCommand(cmd.c_str()) && readReply() && isReplyOk() && m_reply.getLength() > 4) {
    int64_t n = replyNumber(m_reply);
    if (n >= 0 && n <= 0x7FFFFFFF) return int32_t(n);
  }
  return -1;
}

bool vFtpProtocol::tailMatches(const char* path, vStream* local, int32_t end, bool remoteToEnd) {
  vCrcStream remote(nullptr, 0);
  if (!retrieve(path, &remote, end - 128, remoteToEnd ? -1 : 128, nullptr)) {
    // A refusal (facility 21) means only "cannot compare"; a lost
    // connection stays an error.
    if (m_control && vStatusFacility(getCode()) == kFtpFacility) clearError();
    return false;
  }
  uint8_t buf[128];
  local->seek(end - 128, 0);
  bool read = local->readExact(buf, 128);
  local->clearError();
  vCrcStream mine(nullptr, 0);
  mine.writeBlock(buf, 128);
  return read && remote.checksum() == mine.checksum();
}

bool vFtpProtocol::getFile(const char* name, vStream* target, vProgressSink* sink, bool announce,
                           int32_t knownSize) {
  if (!target || !checkName(name)) return false;
  vString path = fullPath(name);
  int32_t size = knownSize > 0 ? knownSize : askSize(path.c_str());
  int32_t have = target->getSize();
  if (have <= 128 || size < have)
    have = 0;
  else if ((options & optRest) && !tailMatches(path.c_str(), target, have, false))
    have = 0;
  if (announce && sink) sink->begin(this, size < 0 ? 0 : size);
  if (sink && sink->step(this, have) == 0) check(false, erUserBreak, nullptr, 0);
  if (!isError()) {
    // Whatever follows `have` locally is replaced: a restart from 0 (or a
    // remote file that shrank) must not leave old bytes behind.
    if (!truncateAt(target, have)) target->seek(have, 0);
    if (size != have) retrieve(path.c_str(), target, have, -1, sink);
    target->seek(0, 0);
  }
  return !isError();
}

bool vFtpProtocol::getEntry(const vDirEntry* entry, vStream* target, vProgressSink* sink,
                            bool announce) {
  if (!entry) return false;
  return getFile(entry->name.c_str(), target, sink, announce, int32_t(entry->size));
}

bool vFtpProtocol::putFile(const char* name, vStream* source, vProgressSink* sink) {
  if (!source || !checkName(name)) return false;
  vString path = fullPath(name);
  int32_t remote = askSize(path.c_str());
  int32_t local = source->getSize();
  int32_t offset = remote;
  if (remote <= 128 || local < remote) {
    if (remote > 0) offset = 0;
  } else if ((options & optRest) && !tailMatches(path.c_str(), source, remote, true)) {
    offset = 0;
  }
  if (isError()) return false;
  if (sink && sink->step(this, offset < 0 ? 0 : offset) == 0) check(false, erUserBreak, nullptr, 0);
  if (isError()) return false;
  if (offset == local) return true;
  return append(path.c_str(), source, offset, sink);
}

// ---------------------------------------------------------------- listing

vFtpListing* vFtpProtocol::list(const char* path) {
  if (!m_control || !checkName(path)) return nullptr;
  vSockStream* data = openDataConnection(true);
  if (!data) return nullptr;
  vFtpListing* listing = nullptr;
  vString cmd;
  cmd.format("LIST %s", path ? path : "");
  vBoundedMemStream text(maxListingBytes);
  if (sendCommand(cmd.c_str()) && readReply() && isReplyOk()) {
    if (download(data, &text, -1, nullptr) && isReplyOk()) {
      listing = new vFtpListing;
      auto* head = new vDirEntry;
      head->name.setUnixStyle(true);
      head->name.assign(path ? path : "");
      for (char* c = head->name.getBuffer(); c && *c; ++c)
        if (*c == '\\') *c = '/';
      listing->add(head);
      // One entry per line. A line with a NUL inside is dropped whole: cut
      // there, it would name another file (or one listed already).
      const char* bytes = reinterpret_cast<const char*>(text.getBuffer());
      const size_t size = text.getContentSize();
      for (size_t at = 0; at < size;) {
        const char* eol = static_cast<const char*>(std::memchr(bytes + at, '\n', size - at));
        const size_t end = eol ? size_t(eol - bytes) : size;
        const std::string raw(bytes + at, end - at);
        at = end + 1;
        if (raw.find('\0') != std::string::npos) {
          logLine("(a listing line with a NUL byte, passed over)", 1);
          continue;
        }
        vString line(raw.c_str());
        if (!line.isEmpty()) {
          logLine(line.c_str(), 1);
          line.trim();
        }
        if (!line.isEmpty()) {
          auto* e = new vDirEntry;
          if (std::isdigit((unsigned char)line.c_str()[0]))
            vFtpParseDosListLine(*e, line.c_str());
          else
            vFtpParseUnixListLine(*e, line.c_str());
          listing->add(e);
        }
      }
    }
  }
  delete data;
  return listing;
}

void vFtpProtocol::closeFind(vFindHandle& handle) {
  delete static_cast<vFtpListing*>(handle);
  handle = nullptr;
}

bool vFtpProtocol::findNext(vFindHandle handle, vDirEntry& entry) {
  auto* listing = static_cast<vFtpListing*>(handle);
  if (!listing || listing->getCount() == 0) return false;
  vDirEntry* head = listing->item(0);
  uint32_t cursor = head->size;
  if (int64_t(cursor) + 1 >= listing->getCount()) return false;
  head->size = ++cursor;
  entry = *listing->item(int32_t(cursor));
  return true;
}

bool vFtpProtocol::isChildName(const char* name) const {
  return vIsBareName(name);
}

bool vFtpProtocol::fileInfo(const char* folder, vFtpListing* listing, vDirEntry& entry) {
  if (!m_control || !listing || entry.kind != vDirEntry::kindFile) return !isError();
  // A listed name the dialogue cannot carry is passed over: no question
  // about it is asked, and the walk does not take it.
  if (!isSafeText(folder) || !isSafeText(entry.name.c_str())) return false;
  vString path(folder ? folder : "");
  path.setUnixStyle(true);
  for (char* c = path.getBuffer(); c && *c; ++c)
    if (*c == '\\') *c = '/';
  path.addTrailingSeparator();
  path.append(entry.name);
  vString cmd;
  if (options & optSize) {
    cmd.format("SIZE %s", path.c_str());
    if (sendCommand(cmd.c_str()) && readReply()) {
      if (isReplyOk() && m_reply.getLength() > 3) {
        int64_t n = std::strtoll(m_reply.c_str() + 4, nullptr, 10);
        entry.size = n < 0 ? 0 : n > 0xFFFFFFFFll ? 0xFFFFFFFFu : uint32_t(n);
      } else if (m_reply.getLength() < 2 || m_reply.c_str()[1] != '5') {
        // Not a refusal about this file: the server does not know SIZE.
        setOption(optSize, false);
      }
    }
  }
  if (options & optMdtm) {
    cmd.format("MDTM %s", path.c_str());
    if (sendCommand(cmd.c_str()) && readReply()) {
      if (isReplyOk() && m_reply.getLength() >= 18) {
        vFtpParseMdtm(entry.time, m_reply.c_str() + 4);
      } else if (m_reply.getLength() < 2 || m_reply.c_str()[1] != '5') {
        setOption(optMdtm, false);
      }
    }
  }
  return !isError();
}
