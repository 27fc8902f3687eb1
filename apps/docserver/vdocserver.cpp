#include "vdocserver.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include <openssl/evp.h>
#include <zlib.h>

#include "foundation/vbarename.h"
#include "foundation/vcrash.h"
#include "foundation/vfilestream.h"
#include "foundation/vlogger.h"
#include "foundation/vsystem.h"
#include "foundation/vsockstream.h"
#include "protocol/vsframe.h"
#include "protocol/vsprotocol.h"
#include "connect/vcentralusers.h"
#include "service/vdatasocket.h"
#include "service/vsdocorder.h"
#include "storage/vsmodulebase.h"
#include "vdocframe.h"
#include "vdocjobs.h"

namespace {

constexpr uint32_t kTail = 128;
constexpr uint32_t kChunk = 65536;

std::string sha256(const vString& a, const vString& b) {
  unsigned char out[32];
  unsigned int n = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  EVP_DigestUpdate(ctx, a.c_str(), size_t(a.getLength()));
  EVP_DigestUpdate(ctx, "\0", 1);
  EVP_DigestUpdate(ctx, b.c_str(), size_t(b.getLength()));
  EVP_DigestFinal_ex(ctx, out, &n);
  EVP_MD_CTX_free(ctx);
  return std::string(reinterpret_cast<char*>(out), n);
}

std::string lowerLogin(const vString& login) {
  std::string s;
  for (int32_t i = 0; i < login.getLength(); ++i) s += char(vCharUpper(uint8_t(login.c_str()[i])));
  return s;
}

std::string addressText(uint32_t address) {
  char buf[INET_ADDRSTRLEN] = "";
  in_addr a{};
  a.s_addr = address;
  inet_ntop(AF_INET, &a, buf, sizeof buf);
  return buf;
}

int64_t sizeOf(const char* path) {
  struct stat st {};
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return int64_t(st.st_size);
}

// The size of a file of the box folder: a regular file itself, never a link.
int64_t boxFileSize(const char* path) {
  struct stat st {};
  if (lstat(path, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return int64_t(st.st_size);
}

// Bytes after which a frame that is still arriving gets its time again.
constexpr uint32_t kSteadyBytes = 65536;
// A frame still arriving after this long is stale: any newcomer may take
// its connection's place at the connection limit.
constexpr uint32_t kStaleFrameMs = 2000;

} // namespace

namespace {

// The session key of a client: the same for every connection of one user
// from one workstation; the top bit keeps it apart from the keys sessions
// draw for themselves.
uint32_t clientKey(const vString& login, uint32_t workstation) {
  vString lower(login);
  lower.toLower();
  uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(lower.c_str()), uInt(lower.getLength()));
  uint8_t w[4] = {uint8_t(workstation), uint8_t(workstation >> 8), uint8_t(workstation >> 16),
                  uint8_t(workstation >> 24)};
  crc = crc32(crc, w, 4);
  return uint32_t(crc) | 0x80000000u;
}

} // namespace

// ------------------------------------------------------------ a connection

class vDocConnection : public vClientSockStream {
 public:
  explicit vDocConnection(vDocServer* server) : vClientSockStream(server), server(server) {
    setTimeout(int32_t(server->options().ioTimeoutMs));
    // Until its first frame has come in whole, a new connection is one whose
    // frame is still arriving, even before its serving thread has started
    // reading: at the limit it may make room like any other.
    frameSince = vTickCount() | 1;
  }
  ~vDocConnection() override { closeAndStop(true); }

  bool serveRequest() override;
  bool beginRequest() override {
    busy = true;
    return true;
  }
  bool endRequest() override {
    busy = false;
    return !server->stopRequested();
  }
  uint32_t getInactivityTimeout() override { return server->options().idleTimeoutMs / 5; }
  // Reads under the frame's deadline while one is set.
  int fillBuffer() override;

  bool isBusy() const { return busy.load(); }
  // For request 60 and the one-machine check; under the server's guard.
  std::mutex infoMutex;
  vString login;
  uint32_t workstation = 0;
  bool loggedIn = false;
  // The tick at which the frame now arriving began (never 0), 0 between
  // frames: a connection not logged in with a frame still arriving is the
  // first to go at the connection limits.
  std::atomic<uint32_t> frameSince{0};
  // Closed by the server to make room; no longer counted.
  std::atomic<bool> cut{false};
  bool isLoggedIn() {
    std::lock_guard<std::mutex> g(infoMutex);
    return loggedIn;
  }
  // The peer closed its end (or the connection broke): the connection ends
  // as soon as its thread notices.
  bool peerClosed() const {
    pollfd p{getSocket(), POLLRDHUP, 0};
    return p.fd >= 0 && ::poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
  }

 private:
  // Logs the connection in with the frame's login fields: 0, or the code
  // of the refusal.
  uint32_t logIn(vDocFrame& f);
  // Reads and answers one frame; false when the connection is to end.
  bool serveFrame();
  bool admit(vDocFrame& f, vMemStream& out);
  // Writes the answer (with the HTTP header when the frame came by HTTP)
  // and then `tail` bytes of the file, when given.
  bool send(const vDocFrame& f, vMemStream& out, vFileStream* tail = nullptr,
            uint32_t tailLength = 0);
  bool handle(vDocFrame& f, vDocLimitStream& in, vMemStream& out);
  void fileInfo(const vDocFrame& f, bool sent, vPrmList& answer, int32_t& result);
  bool fileGet(vDocFrame& f, vMemStream& out);
  bool filePut(vDocFrame& f, vDocLimitStream& in, vMemStream& out);
  // Requests 45 and 44: the users file read whole, or replaced by the list
  // the frame carries; a super user's only.
  void readUsers(vPrmList& answer, int32_t& result);
  void writeUsers(vDocFrame& f, vPrmList& answer, int32_t& result);
  bool mayUseUsers(const vDocFrame& f);
  // The logged-in user may use the file exchange for the frame's module;
  // otherwise the refusal is logged.
  bool mayExchange(const vDocFrame& f);
  // The bare name of item 0 (no NUL inside, no separator); false when the
  // item is anything else.
  static bool exchangeName(const vDocFrame& f, vString& name);
  vString boxPath(const char* folder, const char* name) const;
  void fail(const char* why);
  void startFrame();
  void endFrame();

  vDocServer* server;
  std::atomic<bool> busy{false};
  vDocRoad road = vDocRoad::unknown;
  // While a frame arrives: the tick by which the next 64 KiB must be in.
  uint32_t frameDeadline = 0;
  uint32_t steadyBytes = 0;
  std::unique_ptr<vDataSocket> session;
  std::unique_ptr<vSecUser> user;
  vPrmList rights;
  vString credential;
};

void vDocConnection::fail(const char* why) {
  vString reason;
  if (isError()) getErrorText(reason);
  // The status's own text too, when its message does not show it.
  const char* detail = isError() && getText() && *getText() && !strstr(reason.c_str(), getText())
                           ? getText()
                           : nullptr;
  vLogFormat(1, "Connection %d from %s closed: %s%s%s%s%s%s", int(getSerial()),
             addressText(getAddress()).c_str(), why, reason.isEmpty() ? "" : " - ", reason.c_str(),
             detail ? " (" : "", detail ? detail : "", detail ? ")" : "");
}

vString vDocConnection::boxPath(const char* folder, const char* name) const {
  vString p = server->boxFolder();
  p.append(folder);
  p.append(name);
  return p;
}

void vDocConnection::startFrame() {
  steadyBytes = 0;
  frameDeadline = vTickCount() + server->options().ioTimeoutMs;
  if (frameDeadline == 0) frameDeadline = 1;
}

void vDocConnection::endFrame() {
  frameDeadline = 0;
  frameSince = 0;
  setTimeout(int32_t(server->options().ioTimeoutMs));
}

int vDocConnection::fillBuffer() {
  if (frameDeadline) {
    const int32_t left = int32_t(frameDeadline - vTickCount());
    if (left <= 0) {
      setError(erNetReceive, "frame time-out", vSockErrTimedOut);
      return 0;
    }
    setTimeout(std::min(left, int32_t(server->options().ioTimeoutMs)));
  }
  const int r = vClientSockStream::fillBuffer();
  if (frameDeadline && r) {
    steadyBytes += fill;
    if (steadyBytes >= kSteadyBytes) startFrame();
  }
  return r;
}

bool vDocConnection::exchangeName(const vDocFrame& f, vString& name) {
  return vsNameItem(&f.list, 0, name);
}

bool vDocConnection::mayExchange(const vDocFrame& f) {
  const int32_t module = f.head.moduleId;
  if (server->boxReady() && session && user &&
      (user->getIsSuper() || session->getModuleRights(module, vsRightAdmin) == vsRightAdmin))
    return true;
  vLogFormat(1, "File exchange (request %d, module %d) refused to \"%s\" from %s: %s.",
             int(f.head.command), int(module), login.c_str(), addressText(getAddress()).c_str(),
             server->boxReady() ? "no administration right on the module" : "no box folder");
  return false;
}

bool vDocConnection::send(const vDocFrame& f, vMemStream& out, vFileStream* tail,
                          uint32_t tailLength) {
  if (f.http) {
    vString h;
    h.format(
        "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n"
        "Content-Length: %u\r\n%s\r\n",
        unsigned(out.getContentSize() + tailLength),
        f.keepAlive ? "Connection: Keep-Alive\r\n" : "");
    if (!writeBlock(h.c_str(), uint32_t(h.getLength()))) return false;
  }
  if (!writeBlock(out.getBuffer(), out.getContentSize())) return false;
  if (tail && tailLength && !tail->copyTo(this, int32_t(tailLength))) {
    if (!isError()) setError(erFileRead);
    return false;
  }
  return flush(-1);
}

uint32_t vDocConnection::logIn(vDocFrame& f) {
  std::unique_ptr<vSecUser> who;
  uint32_t code =
      server->checkLogin(f.login.login, f.login.credential, f.login.workstation, this, who);
  if (code) {
    vLogFormat(1, "Login of \"%s\" from %s refused (%08X).", f.login.login.c_str(),
               addressText(getAddress()).c_str(), unsigned(code));
    return code;
  }
  user = std::move(who);
  credential = f.login.credential;
  // The session list: the user word (not 0 for a super user: the
  // workstation offers a source's administration by it), then each module
  // the user may use.
  rights.deleteAll();
  rights.add(new vPrm(int32_t(user->getIsSuper() ? 1 : 0)));
  for (int32_t i = 0; i < user->moduleCount(); ++i) {
    uint32_t w = user->moduleAt(i);
    if ((w & 0xFFFF) >= 10000) w |= vsRightShip | vsRightMaster;
    rights.add(new vPrm(int32_t(w)));
  }
  session = std::make_unique<vDataSocket>(server, 1);
  session->setRemote(true);
  session->prepare();
  // Edit locks belong to the client (its user and workstation), so that a
  // client that logs in again still gives back or writes over what it took.
  // A client over HTTP may use a connection per request: its locks outlive
  // the connection; a raw connection's locks go when it closes.
  session->setSessionKey(clientKey(user->getLogin(), f.login.workstation));
  session->setKeepEditLocks(f.http);
  // Its edit locks name the user and the computer the client connects from.
  vsLockHolder holder;
  holder.computer.assign(addressText(getAddress()).c_str());
  holder.owner = user->getLogin();
  session->setLockHolder(holder);
  session->setRights(&rights, &user->readStamp, &user->writeStamp, &user->copyStamp,
                     &user->attachStamp, int32_t(user->getIsSuper()));
  {
    std::lock_guard<std::mutex> g(infoMutex);
    login = user->getLogin();
    workstation = f.login.workstation;
    loggedIn = true;
  }
  vLogFormat(1, "User \"%s\" logged in from %s (connection %d).", login.c_str(),
             addressText(getAddress()).c_str(), int(getSerial()));
  return 0;
}

bool vDocConnection::admit(vDocFrame& f, vMemStream& out) {
  if (!f.hasLogin) {
    if (session) return true;
    setError(erProtocol, "request before login");
    return false;
  }
  // Through HTTP every request carries the login: a connection already
  // logged in with the same fields goes on.
  if (session && f.login.login.compareNoCase(login.c_str()) == 0 &&
      f.login.credential.getLength() == credential.getLength() &&
      memcmp(f.login.credential.c_str(), credential.c_str(), size_t(credential.getLength())) == 0)
    return true;
  session.reset();
  uint32_t code = logIn(f);
  if (code == 0) return true;
  out.writeInt(code | 0x80000000u);
  return false;
}

void vDocConnection::fileInfo(const vDocFrame& f, bool sent, vPrmList& answer, int32_t& result) {
  vString name;
  result = 1;
  if (!mayExchange(f)) {
    result = int32_t(erNoRight | 0x80000000u);
    return;
  }
  if (!exchangeName(f, name)) {
    result = int32_t(erFileOpen | 0x80000000u);
    return;
  }
  // 71 asks for a file the server sends (its outgoing folder); 72 for the
  // server's copy of a file it receives: a partial one in "from/temp" first.
  vString path = boxPath("to/", name.c_str());
  if (sent) {
    path = boxPath("from/temp/", name.c_str());
    if (boxFileSize(path.c_str()) < 0) path = boxPath("from/", name.c_str());
  }
  int64_t size = boxFileSize(path.c_str());
  if (size < 0) {
    // 72: the server has no copy (no items); 71: nothing to receive.
    if (!sent) result = int32_t(erFileOpen | 0x80000000u);
    return;
  }
  if (size > 0x7FFFFFFF) {
    result = int32_t(erFileRead | 0x80000000u);
    return;
  }
  uint32_t s = uint32_t(size), crc;
  if (sent) {
    // The last 128 bytes (the whole file when shorter).
    crc = vFileRangeCrc(path.c_str(), s > kTail ? s - kTail : 0, kTail);
  } else {
    // The 128 bytes that end at the client's size; the whole file when it
    // is shorter than 128 bytes.
    uint32_t local = uint32_t(std::max(0, f.list.getInt(1)));
    uint32_t end = std::min(local, s);
    crc = s < kTail
              ? vFileRangeCrc(path.c_str(), 0, s)
              : vFileRangeCrc(path.c_str(), end > kTail ? end - kTail : 0, std::min(end, kTail));
  }
  answer.add(new vPrm(int32_t(s)));
  answer.add(new vPrm(int32_t(crc)));
}

bool vDocConnection::fileGet(vDocFrame& f, vMemStream& out) {
  if (!mayExchange(f)) {
    out.writeInt(erNoRight | 0x80000000u);
    return send(f, out);
  }
  vString name;
  const int32_t offset = f.list.getInt(1);
  vFileStream file;
  const bool named = exchangeName(f, name);
  const vString path = boxPath("to/", name.c_str());
  const int64_t size = named ? boxFileSize(path.c_str()) : -1;
  if (size < 0 || size > 0x7FFFFFFF || offset < 0 || offset > size ||
      !file.open(path.c_str(), vFileStream::modeRead | vFileStream::flagNoFollow) ||
      file.seek(offset, 0) < 0) {
    out.writeInt(erFileOpen | 0x80000000u);
    return send(f, out);
  }
  // Plain (flag 0), so that the raw bytes that follow are unambiguous.
  vPrmList answer;
  answer.setFlags(vPrmList::flagPlain);
  const uint32_t n = uint32_t(size - offset);
  answer.add(new vPrm(int32_t(n)));
  vWriteAnswer(&out, 1, answer);
  return send(f, out, &file, n);
}

namespace {

// Copies a file of the box (a received file to be continued) to another
// path of the box, neither of them a link.
bool copyFile(const char* from, const char* to) {
  vFileStream in, out;
  if (!in.open(from, vFileStream::modeRead | vFileStream::flagNoFollow) ||
      !out.open(to, vFileStream::modeWrite | vFileStream::flagNoFollow))
    return false;
  const int64_t size = boxFileSize(from);
  return size >= 0 && size <= 0x7FFFFFFF && (size == 0 || in.copyTo(&out, int32_t(size))) &&
         out.close();
}

// The file written at path is the one the stream holds, a file itself (not
// a link put in its place meanwhile).
bool sameRegularFile(vFileStream& file, const char* path) {
  struct stat held {
  }, named{};
  return ::fstat(file.getHandle(), &held) == 0 && ::lstat(path, &named) == 0 &&
         S_ISREG(named.st_mode) && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

} // namespace

bool vDocConnection::filePut(vDocFrame& f, vDocLimitStream& in, vMemStream& out) {
  const bool allowed = mayExchange(f);
  vString name;
  const bool append = f.list.getInt(2) == 1;
  uint32_t left = f.uploadLength;
  vFileStream file;
  // The bytes arrive in "from/temp"; the file in "from" is replaced only
  // when the last byte is in, so that a transfer cut off leaves the old
  // file whole (and the partial one to be continued).
  const bool named = allowed && exchangeName(f, name);
  const vString temp = boxPath("from/temp/", name.c_str());
  const vString done = boxPath("from/", name.c_str());
  // Neither name may be a link: one planted in "from/temp" or "from" would
  // lead the bytes (or the rename) out of the box.
  bool ok = named;
  if (ok && append) {
    if (boxFileSize(temp.c_str()) < 0)
      ok = boxFileSize(done.c_str()) >= 0 && copyFile(done.c_str(), temp.c_str());
    ok = ok && file.open(temp.c_str(), vFileStream::modeUpdate | vFileStream::flagNoFollow) &&
         file.seek(0, 2) >= 0;
  } else if (ok) {
    ok = file.open(temp.c_str(), vFileStream::modeWrite | vFileStream::flagNoFollow);
  }
  std::unique_ptr<uint8_t[]> buf(new uint8_t[kChunk]);
  // The block is read through even when it cannot be stored, so that the
  // connection stays in step. Every byte that came is kept, so that a cut
  // transfer goes on from there.
  while (left) {
    const uint32_t n = in.readBlock(buf.get(), std::min(left, kChunk));
    if (n == 0) {
      copyError(in);
      if (ok) file.close();
      return false;
    }
    if (ok && !file.writeBlock(buf.get(), n)) ok = false;
    left -= n;
  }
  // Only the file written is renamed, never a link put in its place.
  ok = ok && file.flush(-1) && sameRegularFile(file, temp.c_str()) && file.close();
  if (ok && ::rename(temp.c_str(), done.c_str()) != 0) ok = false;
  if (!ok && allowed)
    vLogFormat(1, "File \"%s\" from \"%s\" not stored.", named ? name.c_str() : "?", login.c_str());
  // The workstation reads no item of this answer.
  vPrmList answer;
  vWriteAnswer(&out, ok ? 1 : int32_t((allowed ? erFileWrite : erNoRight) | 0x80000000u), answer);
  return send(f, out);
}

bool vDocConnection::mayUseUsers(const vDocFrame& f) {
  if (user && user->getIsSuper()) return true;
  vLogFormat(1, "Request %d refused to \"%s\" from %s: not a super user.", int(f.head.command),
             login.c_str(), addressText(getAddress()).c_str());
  return false;
}

void vDocConnection::readUsers(vPrmList& answer, int32_t& result) {
  vFileStream file;
  const vString& path = server->options().usersFile;
  if (!file.openRead(path.c_str()) || !answer.appendStream(&file)) {
    answer.deleteAll();
    result = int32_t(erFileRead | 0x80000000u);
    vLogFormat(1, "The users file \"%s\" was not sent to \"%s\".", path.c_str(), login.c_str());
  }
}

void vDocConnection::writeUsers(vDocFrame& f, vPrmList& answer, int32_t& result) {
  vStatus status;
  vMemStream bytes(4096, 4096);
  f.list.seek(0);
  const vString& path = server->options().usersFile;
  if (path.isEmpty() || !f.list.extractStream(&bytes)) {
    status.setError(erFileWrite, path.c_str());
  } else {
    bytes.seek(0);
    if (vReplaceUsersFile(path.c_str(), bytes, status)) server->reloadUsers();
  }
  if (status.isError()) {
    vString why;
    status.getErrorText(why);
    vLogFormat(1, "The users list of \"%s\" was not stored: %s", login.c_str(), why.c_str());
    result = int32_t(status.getCode() | 0x80000000u);
    return;
  }
  vLogFormat(0, "The users file \"%s\" was replaced by \"%s\".", path.c_str(), login.c_str());
  answer.add(new vPrm(int32_t(1)));
}

bool vDocConnection::handle(vDocFrame& f, vDocLimitStream& in, vMemStream& out) {
  vPrmList answer;
  int32_t result = 1;
  switch (f.head.command) {
    case RQ_SERVERSTOP: {
      bool admin = user->getIsSuper() != 0;
      for (int32_t i = 0; i < user->moduleCount(); ++i)
        admin = admin || (user->moduleAt(i) & vRightAdmin);
      if (!admin) {
        result = int32_t(erNoRight | 0x80000000u);
        break;
      }
      vLogFormat(0, "Stop of the server asked by \"%s\".", login.c_str());
      answer.add(new vPrm(int32_t(1)));
      vWriteAnswer(&out, 1, answer);
      send(f, out);
      // The program stops the server; this connection ends here.
      server->requestStop();
      return false;
    }
    case RQ_SERVERUSERS:
      server->connectedUsers(answer);
      break;
    case RQ_FILEINFO:
    case RQ_SENTFILEINFO:
      fileInfo(f, f.head.command == RQ_SENTFILEINFO, answer, result);
      break;
    case RQ_READUSERS:
    case RQ_WRITEUSERS:
      if (!mayUseUsers(f)) {
        result = int32_t(erNoRight | 0x80000000u);
        break;
      }
      if (f.head.command == RQ_READUSERS)
        readUsers(answer, result);
      else
        writeUsers(f, answer, result);
      break;
    case RQ_FILEGET:
      return fileGet(f, out);
    case RQ_FILEPUT:
      return filePut(f, in, out);
    default:
      if (server->options().readOnly && vsCodeHas(f.head.command, vsWritesBase)) {
        vLogFormat(1, "Request %d of \"%s\" refused: the module base is read-only.",
                   int(f.head.command), login.c_str());
        result = int32_t(erFileWrite | 0x80000000u);
        break;
      }
      result = int32_t(f.head.checksum);
      session->clearError();
      // The administration's jobs: their remote forms and the messenger.
      if (vDocServeAdminRequest(*session, f.head.moduleId, f.head.command, f.list, answer, result))
        break;
      session->serveRequest(f.head.moduleId, f.head.command, &f.list, &answer, result);
      break;
  }
  vWriteAnswer(&out, result, answer);
  return send(f, out);
}

bool vDocConnection::serveRequest() {
  if (serveFrame()) return true;
  // The connection ends: its session goes now, on this thread, with the
  // edit locks it held (a client that was killed leaves none behind).
  session.reset();
  return false;
}

bool vDocConnection::serveFrame() {
  vDocLimitStream in(this, vDocMaxList);
  vDocFrame f;
  vMemStream out;
  startFrame();
  frameSince = vTickCount() | 1;
  if (!vDocReadFrame(in, f, server->options().maxBody, road, session != nullptr)) {
    endFrame();
    copyError(in);
    // A peer that closed between two requests is no bad frame.
    if (in.consumed() == 0 && (getCode() == erEndOfFile || getCode() == erNetReceive)) return false;
    fail("bad frame");
    return false;
  }
  // The upload block of command 74 stays under the deadline; the rest of
  // the frame is in.
  if (f.head.command != RQ_FILEPUT || f.isLogin) endFrame();
  if (f.isLogin) {
    session.reset();
    if (uint32_t code = logIn(f)) {
      // Both words go out before the connection closes.
      vWriteLoginAnswer(&out, code, 0, nullptr);
      send(f, out);
      return false;
    }
    vWriteLoginAnswer(&out, uint32_t(getSerial()) & 0x00FFFFFF, 0, &rights);
    if (!send(f, out)) return fail("login answer not sent"), false;
    return !f.http || f.keepAlive;
  }
  if (!admit(f, out)) {
    if (out.getContentSize())
      send(f, out);
    else
      fail("request refused");
    return false;
  }
  const bool handled = handle(f, in, out);
  endFrame();
  if (!handled) {
    if (isError()) fail("request not answered");
    return false;
  }
  if (f.http && in.consumed() != 0 && in.remaining() != 0) {
    setError(erProtocol, "body longer than its request");
    fail("bad frame");
    return false;
  }
  return !f.http || f.keepAlive;
}

// ------------------------------------------------------------ the server

vDocServer::vDocServer(const vDocServerOptions& options)
    : vServerSockStream(options.port, options.address, nullptr, options.idleTimeoutMs / 5, 5000,
                        1000, 65536),
      opts(options) {
  // Connections arriving together wait in the system's queue, not in SYN
  // retries.
  setListenBacklog(SOMAXCONN);
  box = opts.boxFolder.isEmpty() ? dbsGetBoxPath() : opts.boxFolder;
  box.setUnixStyle(true);
  box.addTrailingSeparator();
  boxOk = !box.isEmpty() && openBox();
  if (!boxOk && boxRefusal.empty())
    vLogFormat(0, "The box folder \"%s\" cannot be made: no file exchange.", box.c_str());
  if (!boxRefusal.empty()) vLogFormat(0, "%s: no file exchange.", boxRefusal.c_str());
  // The service's exports, receptions and comparisons use the same box.
  if (!box.isEmpty()) dbsSetBoxPath(box.c_str());
}

vDocServer::~vDocServer() {
  stop();
}

namespace {

// A folder made for the server alone (0700, whatever the umask adds); true
// when it was made or is a folder itself (a link is none).
bool ownFolder(const std::string& path, bool& made) {
  made = ::mkdir(path.c_str(), 0700) == 0;
  struct stat st {};
  return made || (errno == EEXIST && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

} // namespace

bool vDocServer::openBox() {
  std::string root(box.c_str());
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  struct stat st {};
  if (::stat(root.c_str(), &st) == 0) {
    // A folder that is there already is taken only when it is empty or
    // already a box (it holds the exchange's folders): the server neither
    // changes its mode nor mixes its files with others'.
    if (!S_ISDIR(st.st_mode)) {
      boxRefusal = "The box folder " + root + " is not a folder";
      return false;
    }
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(root.c_str()), ::closedir);
    if (!dir) return false;
    std::string foreign;
    bool exchange = false;
    while (dirent* e = ::readdir(dir.get())) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      if (name == "to" || name == "from")
        exchange = true;
      else if (foreign.empty())
        foreign = name;
    }
    if (!exchange && !foreign.empty()) {
      boxRefusal = "The box folder " + root + " holds files that are not the server's (\"" +
                   foreign + "\"); give it an empty folder or one of its own";
      return false;
    }
  } else {
    // Its parents as any folder; the box itself for the server alone.
    const size_t slash = root.rfind('/');
    bool made = false;
    if (slash != std::string::npos && slash > 0 && !vCreateFolder(root.substr(0, slash).c_str()))
      return false;
    if (!ownFolder(root, made)) return false;
  }
  // The exchange's folders: made for the server alone when missing; one
  // that is there must be a folder itself, not a link to elsewhere.
  for (const char* sub : {"/to", "/from", "/from/temp"}) {
    bool made = false;
    if (!ownFolder(root + sub, made)) {
      if (errno == EEXIST)
        boxRefusal = "The box folder's " + std::string(sub + 1) + " (" + root + sub +
                     ") is not a folder of its own";
      return false;
    }
  }
  return true;
}

bool vDocServer::loadUsers() {
  if (opts.usersFile.isEmpty() || sizeOf(opts.usersFile.c_str()) < 0) {
    vLogFormat(0, "No users file \"%s\": no user can log in.", opts.usersFile.c_str());
    return true;
  }
  vFileStream f;
  if (!f.openRead(opts.usersFile.c_str()) || !userList.get(&f)) {
    vString why;
    (f.isError() ? static_cast<vStatus&>(f) : static_cast<vStatus&>(userList)).getErrorText(why);
    if (!isError()) setError(erFileRead, opts.usersFile.c_str());
    vLogFormat(5, "The users file \"%s\" is refused: %s", opts.usersFile.c_str(), why.c_str());
    return false;
  }
  vLogFormat(0, "%d users read from \"%s\".", int(userList.getCount()), opts.usersFile.c_str());
  return true;
}

bool vDocServer::reloadUsers() {
  vFileStream f;
  vSecUserList fresh;
  if (!f.openRead(opts.usersFile.c_str()) || !fresh.get(&f)) {
    vLogFormat(5, "The users file \"%s\" could not be read again.", opts.usersFile.c_str());
    return false;
  }
  // The list is read once more in place, under its own exclusive lock, so
  // that a login in progress sees the old list or the new one.
  f.seek(0, 0);
  const bool ok = userList.get(&f);
  vLogFormat(0, "%d users read from \"%s\".", int(userList.getCount()), opts.usersFile.c_str());
  return ok;
}

void vDocServer::prepareThread() {
  vInstallCrashHandler(nullptr);
  vPrmList empty;
  delete empty.pack();
}

bool vDocServer::start() {
  setTimeout(-1);
  if (!vServerSockStream::start()) return false;
  vLogFormat(0, "Document server listening on port %d.", int(getPort()));
  return true;
}

vClientSockStream* vDocServer::accept() {
  auto* c = new vDocConnection(this);
  if (c->isError()) return c;
  bool perAddress = false;
  if (makeRoom(c->getAddress(), perAddress)) return c;
  noteAtLimit(c->getAddress(), perAddress, true);
  delete c;
  return nullptr;
}

bool vDocServer::makeRoom(uint32_t address, bool& perAddress) {
  // Connections that ended go first, so that they count no more.
  if (getCount() >= opts.maxConnections) checkClients();
  if (!m_guard.enterShared(5000)) return false;
  std::map<uint32_t, int32_t> held; // open connections by address
  // With the tick its frame began, read once: the frame may end meanwhile
  // (its tick going back to 0), which must not make it look the oldest.
  std::vector<std::pair<vDocConnection*, uint32_t>> halfSent;
  int32_t total = 0;
  for (int32_t i = 0; i < m_clients->getCount(); ++i) {
    auto* c = static_cast<vDocConnection*>(clientAt(i));
    if (!c->isOpen() || c->cut.load()) continue;
    ++total;
    ++held[c->getAddress()];
    const uint32_t since = c->frameSince.load();
    if (since != 0 && !c->isLoggedIn()) halfSent.emplace_back(c, since);
  }
  if (held[address] >= opts.maxPerAddress || total >= opts.maxConnections) {
    // At a limit, connections their peers have closed count no more: they
    // end as soon as their threads notice (a client that opens and at once
    // closes a connection, as a probe of the port does, would otherwise
    // hold a place until then).
    for (int32_t i = 0; i < m_clients->getCount(); ++i) {
      auto* c = static_cast<vDocConnection*>(clientAt(i));
      if (!c->isOpen() || c->cut.load() || !c->peerClosed()) continue;
      --total;
      --held[c->getAddress()];
      halfSent.erase(std::remove_if(halfSent.begin(), halfSent.end(),
                                    [c](const auto& h) { return h.first == c; }),
                     halfSent.end());
    }
  }
  const int32_t mine = held[address];
  perAddress = mine >= opts.maxPerAddress;
  bool room = !perAddress && total < opts.maxConnections;
  vDocConnection* victim = nullptr;
  if (!perAddress && !room) {
    // At the whole limit a connection not logged in whose frame is still
    // arriving makes room: one of an address that holds more connections
    // than the newcomer's would then hold (the largest holder's first), or
    // one whose frame has been arriving for long (a client sends its frame
    // at once); the oldest first. A flood from a few addresses thus gives
    // way to everyone else, without its connections replacing each other.
    const uint32_t now = vTickCount();
    uint32_t victimAge = 0;
    for (const auto& [c, since] : halfSent) {
      const int32_t theirs = held[c->getAddress()];
      // A frame begun after "now" was read is the youngest there is.
      const uint32_t age = int32_t(now - since) > 0 ? now - since : 0;
      if (theirs <= mine + 1 && age < kStaleFrameMs) continue;
      const int32_t victims = victim ? held[victim->getAddress()] : 0;
      if (!victim || theirs > victims || (theirs == victims && age > victimAge)) {
        victim = c;
        victimAge = age;
      }
    }
    room = victim != nullptr;
  }
  if (victim) {
    victim->cut = true;
    victim->disconnect();
  }
  m_guard.leaveShared();
  if (victim) noteAtLimit(address, perAddress, false);
  return room;
}

void vDocServer::noteAtLimit(uint32_t address, bool perAddress, bool refused) {
  ++(refused ? refusedSinceLog : cutSinceLog);
  const uint32_t now = vTickCount();
  if (lastRefusalLog != 0 && now - lastRefusalLog < 1000) return;
  vLogFormat(1,
             "Connection from %s %s: %d connections open %s (%u refused, %u half-sent frames "
             "closed).",
             addressText(address).c_str(), refused ? "refused" : "let in",
             int(perAddress ? opts.maxPerAddress : opts.maxConnections),
             perAddress ? "from that address" : "in all", unsigned(refusedSinceLog),
             unsigned(cutSinceLog));
  refusedSinceLog = cutSinceLog = 0;
  lastRefusalLog = now ? now : 1;
}

void vDocServer::requestStop() {
  if (stopping.exchange(true)) return;
  std::lock_guard<std::mutex> g(hookMutex);
  if (stopHook) stopHook();
}

void vDocServer::stop() {
  requestStop();
  if (stopped.exchange(true)) return;
  vLog("Document server stopping.", 0);
  // No new connections.
  closeAndStop(true);
  // Idle connections go at once; those inside a request finish it, or are
  // cut at the deadline.
  auto closeIdle = [this](bool all) {
    if (!m_guard.enterShared(5000)) return;
    for (int32_t i = 0; i < m_clients->getCount(); ++i) {
      auto* c = static_cast<vDocConnection*>(clientAt(i));
      if (all || !c->isBusy()) c->disconnect();
    }
    m_guard.leaveShared();
  };
  closeIdle(false);
  const uint32_t begin = vTickCount();
  for (;;) {
    checkClients();
    if (getCount() == 0) break;
    if (vTickCount() - begin > opts.stopDeadlineMs) {
      vLogFormat(0, "%d connections cut at the stop deadline.", int(getCount()));
      closeIdle(true);
    }
    closeIdle(false);
    vSleep(20);
  }
  vLog("Document server stopped.", 0);
}

uint32_t vDocServer::checkLogin(const vString& login, const vString& cred, uint32_t ws,
                                vDocConnection* asking, std::unique_ptr<vSecUser>& out) {
  // A copy of the record, taken under the list's lock: request 44 may read
  // the list anew meanwhile.
  std::unique_ptr<vSecUser> held;
  if (!userList.lock().enterShared(vSecUserList::lockWaitMs)) return erBadLogin;
  if (vSecUser* found = userList.findByLogin(login.c_str())) held = std::make_unique<vSecUser>(*found);
  userList.lock().leaveShared();
  if (!held) return erBadLogin;
  vSecUser* u = held.get();
  const std::string key = lowerLogin(u->getLogin());
  const std::string proof = sha256(cred, u->getDigest());
  const std::string pending = key + '\0' + proof;
  bool known;
  {
    // The same credential being checked on another connection: its outcome
    // is awaited instead of a second slow digest.
    std::unique_lock<std::mutex> g(verifiedMutex);
    verifiedChanged.wait(g, [&] { return checking.count(pending) == 0; });
    auto it = verified.find(key);
    known = it != verified.end() && it->second == proof;
    if (!known) checking.insert(pending);
  }
  if (!known) {
    vString password = vCredentialText(login, cred);
    const bool good = u->checkPassword(password.c_str());
    std::lock_guard<std::mutex> g(verifiedMutex);
    checking.erase(pending);
    if (good) verified[key] = proof;
    verifiedChanged.notify_all();
    if (!good) return erBadLogin;
  }
  if (u->hasExpiry() && vUserNow() >= u->getExpires()) return erAccessExpired;
  if (opts.oneMachinePerLogin && m_guard.enterShared(5000)) {
    bool taken = false;
    for (int32_t i = 0; i < m_clients->getCount() && !taken; ++i) {
      auto* c = static_cast<vDocConnection*>(clientAt(i));
      if (c == asking || !c->isOpen()) continue;
      std::lock_guard<std::mutex> g(c->infoMutex);
      taken =
          c->loggedIn && c->login.compareNoCase(u->getLogin().c_str()) == 0 && c->workstation != ws;
    }
    m_guard.leaveShared();
    if (taken) return erLoginInUse;
  }
  out = std::move(held);
  return 0;
}

void vDocServer::connectedUsers(vPrmList& out) {
  if (!m_guard.enterShared(5000)) return;
  for (int32_t i = 0; i < m_clients->getCount(); ++i) {
    auto* c = static_cast<vDocConnection*>(clientAt(i));
    vString name;
    {
      std::lock_guard<std::mutex> g(c->infoMutex);
      if (!c->loggedIn || !c->isOpen()) continue;
      name = c->login;
    }
    vString tx, rx;
    tx.format("%u", unsigned(c->getSent()));
    rx.format("%u", unsigned(c->getReceived()));
    const std::string ip = addressText(c->getAddress());
    // The 12 items of a group: name, image, IP, -, TX, RX, true IP, four
    // unused, the connection's serial.
    out.add(new vPrm(name));
    out.add(new vPrm(int32_t(0)));
    out.add(new vPrm(ip.c_str()));
    out.add(new vPrm(int32_t(0)));
    out.add(new vPrm(tx));
    out.add(new vPrm(rx));
    out.add(new vPrm(ip.c_str()));
    for (int k = 0; k < 4; ++k) out.add(new vPrm(int32_t(0)));
    out.add(new vPrm(int32_t(c->getSerial())));
  }
  m_guard.leaveShared();
}
