/*
 * Runs a client's conversation with its server: it connects directly or through an HTTP proxy,
 * logs in, sends packed requests and posts the answers to a target window. Requests go through
 * exchange(), which opens a connection when none can be reused, writes one frame and reads one
 * answer. request() stores the command in members and starts a worker thread that reads them, so
 * the previous worker must have ended first. File transfers are built from several exchanges and
 * resume after a lost connection. All clients of the process share a limited number of connection
 * slots and one workstation number.
 */
#include "connect/vsclient.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include <zlib.h>

#include "connect/vanswerroutines.h"
#include "connect/vshellhooks.h"
#include "connect/vupdateclient.h"
#include "foundation/vbarename.h"
#include "foundation/varcstream.h"
#include "foundation/vbase64stream.h"
#include "foundation/vbudgetstream.h"
#include "foundation/vcodepage.h"
#include "foundation/vdurablefile.h"
#include "foundation/vfilestream.h"
#include "foundation/vlogger.h"
#include "foundation/vprogress.h"
#include "foundation/vsync.h"
#include "foundation/vsystem.h"
#include "foundation/vthread.h"

namespace {

// The limit is read once, when slots() builds its semaphore, so it has to be set before the first
// client asks for a slot.
std::atomic<int32_t> slotCount{8};
constexpr uint32_t kSlotWaitMs = 5000;
// Text flags of the progress texts: the heading, a file's line, the last line.
constexpr int32_t headingText = 0x1D;
constexpr int32_t fileText = 0x0E;
constexpr int32_t closingText = 0x0C;
// Length in bytes of the file tail whose CRC decides whether a partial copy can be continued.
constexpr uint32_t kTail = 128;

// The static is built at the first call, not at program start, which gives setConnectionLimit()
// time to change the count.
vSemaphore& slots() {
  static vSemaphore s(slotCount.load());
  return s;
}
// A counter kept beside the semaphore for freeSlots() to report; admission itself is decided by
// the semaphore alone.
std::atomic<int32_t> slotsFree{8};

std::string cp(const char* utf8) {
  return vToCp1251(utf8);
}

// The last component of a name, with '/' and then '\\' as separators.
vString bareName(const char* path) {
  // A null path gives an empty name, and so does a path that ends in a separator. "a/b\c.txt" is
  // cut to "b\c.txt" first and then to "c.txt".
  const char* s = path ? path : "";
  const char* slash = strrchr(s, '/');
  if (slash) s = slash + 1;
  const char* back = strrchr(s, '\\');
  if (back) s = back + 1;
  return vString(s);
}

// Gives -1 when the file cannot be opened, so that a missing file differs from an empty one, which
// gives 0.
int32_t fileSize(const char* path) {
  vFileStream f;
  return f.openRead(path) ? f.getSize() : -1;
}

void text(vProgressSink* sink, vStatus* from, const vString& t, int32_t flags) {
  if (sink) sink->text(from, t.c_str(), flags);
}

// The first network adapter's hardware address (6 zero bytes when none).
void adapterAddress(uint8_t out[6]) {
  memset(out, 0, 6);
  // The set sorts the names: the adapter chosen does not depend on the order in which readdir()
  // lists them.
  std::set<std::string> names;
  if (DIR* d = opendir("/sys/class/net")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.' && strcmp(e->d_name, "lo") != 0) names.insert(e->d_name);
    closedir(d);
  }
  for (const std::string& n : names) {
    FILE* f = fopen(("/sys/class/net/" + n + "/address").c_str(), "r");
    if (!f) continue;
    unsigned b[6];
    int got = fscanf(f, "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]);
    fclose(f);
    // An adapter whose address does not read as six hex bytes is passed over and the next name is
    // tried.
    if (got == 6) {
      for (int i = 0; i < 6; ++i) out[i] = uint8_t(b[i]);
      return;
    }
  }
}

// The address is in network byte order, as the socket holds it. Without a socket, or when its name
// cannot be read, the loopback address stands in.
uint32_t localAddress(int socket) {
  sockaddr_in sa{};
  socklen_t n = sizeof sa;
  if (socket >= 0 && getsockname(socket, reinterpret_cast<sockaddr*>(&sa), &n) == 0)
    return sa.sin_addr.s_addr;
  return htonl(INADDR_LOOPBACK);
}

// Zero means not computed yet. The first login() in the process fills it in, and later logins of
// every client send the same number.
std::atomic<uint32_t> workstation{0};

} // namespace

// ------------------------------------------------------------ process-wide

uint32_t vsClient::versionWord() {
  // The product version "3, 2, 0, 0" has no point, so its minor number is 0:
  // the word is 0x30000.
  vString version, special;
  uint32_t build = 0;
  vGetVersionInfo(version, special, build);
  // strtoul() stops at the first character that is no digit, so only the leading 3 of the version
  // text is used.
  return uint32_t(strtoul(version.c_str(), nullptr, 10)) * 0x10000;
}

uint32_t vsClient::workstationId() {
  return workstation.load();
}

// A limit below 1 is raised to 1, as a count of zero would let no client connect. The free counter
// is reset to the full limit, which is right only while no client holds a slot.
void vsClient::setConnectionLimit(int32_t n) {
  slotCount = std::max<int32_t>(1, n);
  slotsFree = slotCount.load();
}

int32_t vsClient::freeSlots() {
  return slotsFree.load();
}

// ------------------------------------------------------------ the client

vsClient::vsClient(vAnswerTarget* answerTarget, const char* serverHost, int32_t serverPort,
                   const char* loginText, const char* password, bool useProxy,
                   const char* proxyHost, int32_t proxyPort, const char* proxyLogin,
                   const char* proxyPassword)
    : vHttpTunnelStream(nullptr, 4096),
      target(answerTarget),
      host(serverHost ? serverHost : ""),
      port(serverPort),
      userLogin(loginText ? loginText : "") {
  status = this;
  // Only the credential text made from login and password is kept here; each login sends it again.
  credential = vCredentialText(userLogin, vString(password ? password : ""));
  // With a proxy the socket goes to the proxy's host and port, while m_serverHost and m_serverPort
  // still name the server behind it. m_tunnel also makes exchange() put the login fields into
  // every request.
  m_tunnel = useProxy ? 1 : 0;
  m_serverHost = host;
  m_serverPort = port;
  m_connectHost = useProxy ? vString(proxyHost ? proxyHost : "") : host;
  m_connectPort = useProxy ? proxyPort : port;
  if (useProxy && proxyLogin && *proxyLogin) {
    // The encoder works in a block of its own, so that it has ended before the buffer is read.
    // flush(-1) pushes out the last incomplete group, and getPipe() detaches the buffer, which is
    // still needed below and is deleted there.
    auto* mem = new vMemStream(256, 256);
    {
      vBase64Stream b64(mem);
      b64.writeBlock(proxyLogin, uint32_t(strlen(proxyLogin)));
      if (proxyPassword && *proxyPassword) {
        b64.writeBlock(":", 1);
        b64.writeBlock(proxyPassword, uint32_t(strlen(proxyPassword)));
      } else {
        // Basic authorization encodes "login:password", so the colon is written even when there is
        // no password: "user" is encoded as "user:".
        b64.writeBlock(":", 1);
      }
      b64.flush(-1);
      b64.getPipe();
    }
    proxyAuthorization = "Proxy-Authorization: Basic ";
    proxyAuthorization.append(reinterpret_cast<const char*>(mem->getBuffer()),
                              int32_t(mem->getContentSize()));
    delete mem;
  }
}

vsClient::~vsClient() {
  // The flag goes up first, because a worker waiting for a slot or between two attempts checks it
  // and ends. The worker has to be gone before the members it uses are destroyed.
  cancelled = true;
  closeAndStop(true);
  close();
}

bool vsClient::close() {
  // The reason a connection ends outlives the close.
  vStatus reason(static_cast<const vStatus&>(*this));
  vHttpTunnelStream::close();
  // Each close gives the slot back. releaseSlot() does nothing when none is held, so close() may
  // be called any number of times.
  releaseSlot();
  if (reason.isError()) {
    // Whatever closing itself left in the status is replaced by the reason saved above, so callers
    // can close first and report the error afterwards.
    clearError();
    copyError(reason);
  }
  return true;
}

bool vsClient::createSocket() {
  if (!vHttpTunnelStream::createSocket()) return false;
  // A frame is written whole and then answered: waiting to coalesce small
  // writes only adds the peer's delayed acknowledgement to every request.
  int on = 1;
  ::setsockopt(getSocket(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return true;
}

// Takes one of the shared slots, at most one per client; a second call while one is held succeeds
// at once. The slot stays with the client until close().
bool vsClient::waitForSlot() {
  if (holdsSlot) return true;
  // Waited in short steps: a worker asked to stop while it waits must end
  // within the thread's grace period, not be left running after its client
  // has gone.
  constexpr uint32_t kStepMs = 50;
  bool got = false;
  // 5000 ms in steps of 50 ms makes at most 100 waits, with both stop flags looked at before each.
  for (uint32_t waited = 0; !got && waited < kSlotWaitMs; waited += kStepMs) {
    if (cancelled || vThreadStopRequested()) return false;
    got = slots().wait(std::min(kStepMs, kSlotWaitMs - waited));
  }
  if (!got) {
    vLog(cp("Слишком много открытых соединений").c_str(), 5);
    return false;
  }
  holdsSlot = true;
  --slotsFree;
  return true;
}

void vsClient::releaseSlot() {
  // Only a socket that took a slot gives one back.
  if (!holdsSlot) return;
  holdsSlot = false;
  ++slotsFree;
  slots().release();
}

// A zero return means that the target does not want to go on, and callers stop posting items then.
// Without a target the value says nothing, which is why login() tests for that case separately.
int32_t vsClient::postToWindow(uint32_t code, int32_t value, vPrm* item) {
  return vPostAnswer(target, this, code, value, item);
}

bool vsClient::isBusy() {
  return isThreadRunning();
}

bool vsClient::cancel(int32_t flag) {
  cancelled = true;
  // Read before the thread is stopped, since afterwards it would be false in any case and the busy
  // state would not be taken back.
  const bool was = isThreadRunning();
  // Stopping shuts the connection down, which wakes the worker; it ends
  // before the stream is closed under it.
  stopThread(flag != 0);
  close();
  if (was) reportBusy(false);
  // Lowered again only after the worker has ended, so that the client can be used for another
  // request.
  cancelled = false;
  return true;
}

// ------------------------------------------------------------ connecting

bool vsClient::connect() {
  cancelled = false;
  clearError();
  if (target) target->onRequestStart(this);
  return setTarget(host.c_str(), port, m_tunnel != 0, m_connectHost.c_str(), m_connectPort);
}

// Announces the attempt before waiting for a slot, as the wait may take seconds. On false the
// connection must not go on; erTimeout is set even when the wait was stopped by a cancel.
bool vsClient::beginConnect() {
  postToWindow(CLIENT_CONNECTING, 0);
  if (waitForSlot()) return true;
  setError(erTimeout);
  // The window waits for the outcome of its connection: a wait that ran
  // out is one (a stopped one is not: no one waits for it).
  if (!cancelled && !vThreadStopRequested()) postToWindow(CLIENT_CONNECTED, 0);
  return false;
}

// The target gets CLIENT_CONNECTED for a failed connection as well as for a finished login, with
// the value 0 both times. It has to look at the client's error to tell them apart.
bool vsClient::endConnect() {
  if (!isConnected()) {
    postToWindow(CLIENT_CONNECTED, 0);
    return false;
  }
  return login(true);
}

// Connects and logs in on the caller's thread and posts no CLIENT_ messages; the outcome is the
// return value and the error status. Closing first gives back a slot left from an earlier
// connection.
bool vsClient::connectNow() {
  cancelled = false;
  clearError();
  close();
  if (!createSocket() || !waitForSlot()) {
    if (!isError()) setError(erTimeout);
    return false;
  }
  if (!connectHost()) {
    close();
    return false;
  }
  if (!login(false)) {
    close();
    return false;
  }
  return true;
}

bool vsClient::login(bool notifyTarget) {
  // The workstation number is a CRC over the adapter address, padded with two zero bytes to 8, and
  // then over the 4 address bytes of the socket. The process id is the CRC's starting value, so
  // two programs on one machine normally get different numbers.
  if (!workstation.load()) {
    uint8_t bytes[8] = {0};
    adapterAddress(bytes);
    uint32_t address = localAddress(getSocket());
    uLong crc = crc32(uLong(getpid()), bytes, 8);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(&address), 4);
    uint32_t expected = 0;
    // The top bit is cleared to keep the number non-negative as a signed value. If two clients log
    // in at the same moment, the exchange succeeds for one only, and both then read that one's
    // number.
    workstation.compare_exchange_strong(expected, uint32_t(crc) & 0x7FFFFFFF);
  }
  vLoginFields fields;
  fields.version = versionWord();
  fields.login = userLogin;
  fields.credential = credential;
  fields.address = localAddress(getSocket());
  fields.workstation = workstation.load();
  sessionList.deleteAll();
  // The header announces the body's length, so fields.size() has to match exactly what
  // vWriteLoginFields() writes.
  bool ok =
      writeRequestHeader(fields.size(),
                         proxyAuthorization.isEmpty() ? nullptr : proxyAuthorization.c_str()) &&
      vWriteLoginFields(this, vFrameLogin, fields) && flush(-1);
  // A missing or unreadable answer header counts as erProxy unless a more exact error is set;
  // lostConnection() treats that code as worth another attempt.
  if (ok && !readAnswerHeader()) {
    if (!isError()) setError(erProxy);
    ok = false;
  }
  ok = ok && vReadLoginAnswer(this, sessionValue, updateNotice, sessionList);
  // A session value with anything in its top byte is an error code: 0x00001234 is a session,
  // 0x01000005 is a failure with that code.
  if (ok && (sessionValue >> 24) != 0) {
    setError(sessionValue);
    ok = false;
  }
  if (!ok) {
    if (!isError()) setError(erNetReceive);
    close();
  } else {
    userWord = sessionList.getInt(0);
  }
  // Starts as accepted, so that a login without notification is not taken for one the target
  // refused.
  int32_t answered = 1;
  if (notifyTarget) answered = postToWindow(CLIENT_CONNECTED, 0);
  // A login the server accepted still fails here when a target exists and answered zero to the
  // message.
  return ok && !isError() && (answered != 0 || !target);
}

// ------------------------------------------------------------ exchanges

bool vsClient::exchange(uint8_t cmd, int32_t module, const vPrmList* list, uint32_t sum,
                        int32_t& result, vPrmList& answer, vStream* upload, uint32_t uploadLength,
                        vProgressSink* sink) {
  // True is returned only for a result above zero. False without an error means that the server
  // did answer, with zero or a refusal, and the connection stays open; false with an error means
  // that the exchange itself failed.
  result = 0;
  answer.deleteAll();
  // A connection is used again only if the keep-alive flag is set and it is still up. Otherwise
  // everything starts anew, and clearError() follows close() because close() keeps the old error.
  if (!m_keepAlive || !isConnected()) {
    close();
    clearError();
    bool ok = createSocket() && waitForSlot() && connectHost();
    if (!ok) {
      if (!isError()) setError(erNetReceive);
      // The top bit makes the result negative, so a local failure reads like a refusal: code 5
      // becomes 0x80000005.
      result = int32_t(getCode() | 0x80000000u);
      return false;
    }
  }
  vPrmList empty;
  // Packed before anything is sent, since the header needs the packed size. A null list travels as
  // an empty one.
  std::unique_ptr<vMemStream> packed(vPackForWire(list ? *list : empty));
  if (!packed) {
    setError(erProtocol, "request list");
    result = int32_t(getCode() | 0x80000000u);
    return false;
  }
  vLoginFields fields;
  if (m_tunnel) {
    // Only login() computes the workstation number, so a tunnelled request sent before any login
    // in the process has to go through it first.
    if (!workstation.load()) login(false);
    fields.version = versionWord();
    fields.login = userLogin;
    fields.credential = credential;
    fields.address = localAddress(getSocket());
    fields.workstation = workstation.load();
  }
  vRequestHead head;
  head.command = cmd;
  head.checksum = sum;
  head.moduleId = module;
  // This must be the exact number of bytes that follow, or the peer would lose the frame's end.
  // Without a tunnel, a packed list of 20 bytes and an upload of 1000 give 9 + 20 + 1000 = 1029.
  const uint32_t body =
      (m_tunnel ? fields.size() : 0) + 9 + packed->getContentSize() + (upload ? uploadLength : 0);
  bool ok = writeRequestHeader(
                body, proxyAuthorization.isEmpty() ? nullptr : proxyAuthorization.c_str()) &&
            (!m_tunnel || vWriteLoginFields(this, vFrameLoginFields, fields)) &&
            vWriteRequest(this, head, *packed);
  if (ok && upload && uploadLength) {
    ok = upload->copyTo(this, int32_t(uploadLength), sink);
    // The copy can also fail on the reading side; the error is then in the upload stream and is
    // brought over to the client.
    if (!ok && !isError()) copyError(*upload);
  }
  // Buffered bytes have to leave before an answer can be awaited. While runShaped() has
  // streamItems set, the items are handed over one at a time; otherwise the whole list is read
  // first.
  ok = ok && flush(-1) && readAnswerHeader() &&
       (streamItems ? readAnswerEach(result, answer, *streamItems)
                    : vReadAnswer(this, result, answer));
  if (!ok) {
    if (!isError()) setError(erNetReceive);
    result = int32_t(getCode() | 0x80000000u);
    // After a broken exchange the position in the stream is unknown, so the connection is not kept
    // for the next request.
    close();
    return false;
  }
  return result > 0;
}

namespace {

// The most bytes a packed answer may inflate to, and the most items it may
// hold: as the list reader's own caps.
constexpr uint32_t kMaxInflated = 0x40000000;
constexpr uint32_t kMaxItems = 0x100000;

} // namespace

// The answer's packed list (flag byte, then the plain or deflated form: a
// u32 count and the items) read item by item from the connection.
bool vsClient::readAnswerEach(int32_t& result, vPrmList& answer, const ItemReader& each) {
  answer.deleteAll();
  if (!readInt(result)) return false;
  // Only a positive result is followed by a list; reading on here would wait for bytes that do not
  // belong to this answer.
  if (result <= 0) return true;
  uint8_t flag = 0;
  if (!readByte(flag)) return false;
  std::unique_ptr<vInflateStream> z;
  std::unique_ptr<vBudgetStream> budget;
  vStream* in = this;
  if (flag != 0) {
    z = std::make_unique<vInflateStream>(this, 4096, 15);
    // The budget sits behind the inflater and so counts inflated bytes: a small packed answer
    // cannot grow past the cap.
    budget = std::make_unique<vBudgetStream>(z.get(), kMaxInflated);
    in = budget.get();
  }
  bool ok = true;
  uint32_t n = 0;
  // The count is checked before the loop starts, so no item is allocated for an absurd one.
  if (!in->readLong(n) || n > kMaxItems) ok = false;
  for (uint32_t i = 0; ok && i < n; ++i) {
    auto* p = new vPrm();
    if (!p->get(in) || !answer.add(p)) {
      // The list owns an item only once add() has succeeded; until then it has to be freed here.
      delete p;
      ok = false;
      break;
    }
    // The item is already in the answer list when the receiver sees it. A receiver that returns
    // false leaves the rest unread, so the call ends as a failure and exchange() closes the
    // connection.
    if (!each(i, n, *p)) ok = false;
  }
  if (ok && budget) {
    // The list fills the zlib stream exactly; reading on meets its end and
    // checks the Adler-32 trailer.
    uint8_t extra;
    if (budget->readBlock(&extra, 1) != 0 || !budget->isEndOfFile()) ok = false;
  }
  // The most exact cause wins: first the budget's own error, then the inflater's, and the general
  // receive error only when neither has one.
  if (!ok && !isError()) {
    if (budget && budget->isError())
      copyError(*budget);
    else if (z && z->isError())
      copyError(*z);
    else
      setError(erNetReceive);
  }
  // The connection must not be closed by the filters.
  if (budget) budget->getPipe();
  if (z) z->getPipe();
  return ok;
}

// One exchange on the caller's thread, without messages to the target. As with exchange(), false
// may also mean an answer of zero or a refusal, so the result has to be looked at when no error is
// set.
bool vsClient::call(uint8_t cmd, int32_t module, const vPrmList* list, uint32_t sum,
                    int32_t& result, vPrmList& answer) {
  clearError();
  bool ok = exchange(cmd, module, list, sum, result, answer);
  if (!m_keepAlive) close();
  return ok;
}

// ------------------------------------------------------------ requests

void vsClient::finishWorker() {
  // A worker that has sent its last answer is let end by itself: stopping
  // it shuts the connection down (that is how a blocked worker is woken).
  for (int i = 0; i < 200 && isThreadRunning(); ++i) vSleep(5);
  // Reached after about a second, 200 waits of 5 ms, if the worker has still not ended.
  if (isThreadRunning()) stopThread(true);
}

bool vsClient::request(uint32_t cmd, int32_t module, vPrmList* list, uint32_t sum) {
  // The worker reads command, pending and the other members without a lock, so none of them may
  // change until it has ended.
  finishWorker();
  // What the previous request left on its way to the target is dropped.
  if (target) target->onRequestStart(this);
  command = uint8_t(cmd & 0xFF);
  moduleId = module;
  checksum = sum;
  // A null list is an empty one.
  pending = list ? std::make_unique<vPrmList>(list) : std::make_unique<vPrmList>();
  clearError();
  cancelled = false;
  // These two commands run on the caller's thread: the answer has been posted by the time
  // request() returns, and no busy state is reported.
  if (command == RQ_GETSERVERTIME || command == RQ_GETMODULEPORTIONINFO) {
    runStandard();
    onWorkerEnd();
    return true;
  }
  reportBusy(true);
  Routine routine = command == RQ_FILEGET   ? &vsClient::receiveProc
                    : command == RQ_FILEPUT ? &vsClient::sendProc
                                            : &vsClient::standardProc;
  if (startThread(routine)) return true;
  // No worker will run to report the end, so the busy state is taken back here.
  reportBusy(false);
  return false;
}

// Thread entry for ordinary requests. The busy state is lowered last, after the answer has been
// posted and the connection closed or kept.
void vsClient::standardProc(vSockStream* stream) {
  auto* self = static_cast<vsClient*>(stream);
  self->runStandard();
  self->onWorkerEnd();
  self->reportBusy(false);
}

// Thread entry for receiving files. The names are in pending, which endTransfer() frees before
// receiveFiles() returns.
void vsClient::receiveProc(vSockStream* stream) {
  auto* self = static_cast<vsClient*>(stream);
  self->receiveFiles(*self->pending, self->progress);
  self->onWorkerEnd();
  self->reportBusy(false);
}

void vsClient::sendProc(vSockStream* stream) {
  auto* self = static_cast<vsClient*>(stream);
  self->sendFiles(*self->pending, self->progress);
  self->onWorkerEnd();
  self->reportBusy(false);
}

namespace {

// A worker routine's view of the socket client: one socket exchange each.
class SocketPort : public vWorkerPort {
 public:
  // Only a reference is held; the port lives on the stack of runStandard() and must not outlast
  // that call.
  explicit SocketPort(vsClient& client) : client(client) {}
  // Turns every unsuccessful exchange into an error on the client. A result of 0x80000007 becomes
  // error 7, and a result of zero becomes erServe.
  bool exchange(uint8_t code, int32_t moduleId, const vPrmList& list, vPrmList& answer) override {
    int32_t result = 0;
    if (client.exchange(code, moduleId, &list, 0, result, answer)) return true;
    // A result word with the top bit is the server's refusal.
    if (!client.isError()) client.setError(result < 0 ? uint32_t(result) & 0x7FFFFFFFu : erServe);
    return false;
  }
  int32_t post(uint32_t code, int32_t value, vPrm* item) override {
    return client.postToWindow(code, value, item);
  }
  bool inProcess() const override { return false; }
  uint32_t errorCode() override { return client.isError() ? client.getCode() : 0; }

 private:
  vsClient& client;
};

} // namespace

// Picks one of three ways by command: a routine that does its own exchanges through a port, a
// shaper fed while the answer arrives, or the plain way below, which reads the whole answer and
// then posts its items.
void vsClient::runStandard() {
  int32_t result = 0;
  vPrmList answer;
  if (const vAnswerRoutine* routine = vFindAnswerRoutine(command)) {
    if (routine->runWorker) {
      SocketPort port(*this);
      // Such a routine posts its messages itself through the port, so nothing more is sent after
      // it.
      routine->runWorker(port, moduleId, *pending);
      return;
    }
    if (routine->makeShaper) return runShaped(*routine);
  }
  // A target that answers zero to ANSWER_BEGIN gets no items, but the closing message still
  // follows.
  if (exchange(command, moduleId, pending.get(), checksum, result, answer) &&
      postToWindow(ANSWER_BEGIN, answer.getCount())) {
    for (int32_t i = 0; i < answer.getCount(); ++i) {
      vYield();
      // The answer list ends with this method, so each message carries a copy of its item.
      if (!postToWindow(ANSWER_ITEM, 0, new vPrm(*answer.getPrm(i)))) break;
    }
  }
  // A result word with the top bit is the server's refusal: a failure with
  // that code, never an empty answer.
  if (!isError() && result < 0) setError(uint32_t(result) & 0x7FFFFFFFu);
  if (isError())
    postToWindow(ANSWER_FAILED, int32_t(getCode() | 0x80000000u));
  else
    postToWindow(ANSWER_DONE, result);
}

void vsClient::runShaped(const vAnswerRoutine& routine) {
  std::unique_ptr<vAnswerShaper> shaper = routine.makeShaper(*pending);
  int32_t result = 0;
  auto answer = std::make_unique<vPrmList>();
  const vAnswerShaper::Post post = [this](vStatus* report) {
    return vPostReport(target, this, report);
  };
  // Each item goes to the shaper as soon as it has been read, so that the
  // top of a long text shows while the rest is still on its way.
  bool begun = false, stopped = false;
  // The count n comes with the first item, which is when ANSWER_BEGIN can be posted. The returns
  // set stopped and give false in one expression, which ends the reading.
  const ItemReader each = [&](uint32_t i, uint32_t n, const vPrm& item) {
    if (!begun) {
      begun = true;
      if (!postToWindow(ANSWER_BEGIN, int32_t(n))) return !(stopped = true);
    }
    vYield();
    if (!shaper->onItem(int32_t(i), item, post)) return !(stopped = true);
    return true;
  };
  // Points at a local object, so it is reset as soon as the exchange is over; no later exchange
  // may find it.
  streamItems = &each;
  const bool exchanged = exchange(command, moduleId, pending.get(), checksum, result, *answer);
  streamItems = nullptr;
  // The window went or refused: nothing more is posted.
  if (stopped) return;
  if (exchanged) {
    // An empty list never reaches the item callback, so the beginning is announced here.
    if (!begun && !postToWindow(ANSWER_BEGIN, answer->getCount())) return;
    if (!shaper->onEnd(post)) return;
  }
  if (!isError() && result < 0) setError(uint32_t(result) & 0x7FFFFFFFu);
  if (isError()) {
    postToWindow(ANSWER_FAILED, int32_t(getCode() | 0x80000000u));
    return;
  }
  // The raw items go with the end: the channel keeps them as its cached
  // answer (none when the server said the cached one is still valid).
  if (!exchanged) answer.reset();
  // The list moves into the report; answer is empty afterwards and must not be used again.
  vPostReport(target, this, new vRawAnswer(result, std::move(answer)));
}

// Without keep-alive the connection ends with its request, which also gives the slot to another
// client.
void vsClient::onWorkerEnd() {
  if (!m_keepAlive) close();
}

// ------------------------------------------------------------ file exchange

void vsClient::setRetry(uint32_t firstMs, uint32_t longestMs, int32_t attempts) {
  // Keeps the values usable: the first wait is at least 1 ms, the longest no shorter than the
  // first, and zero attempts means that a lost connection is not retried.
  retryFirstMs = std::max<uint32_t>(1, firstMs);
  retryLongestMs = std::max(retryFirstMs, longestMs);
  retryAttempts = std::max<int32_t>(0, attempts);
}

// Tells errors that another connection may cure from final ones. A refusal by the server, a local
// file error or a break by the user ends the transfer at once.
bool vsClient::lostConnection() const {
  const uint32_t c = getCode();
  return c == erNetReceive || c == erNetSend || c == erEndOfFile || c == erServerNoAnswer ||
         c == erProxy;
}

bool vsClient::backOff(int32_t attempt) {
  // The wait doubles with each attempt up to the longest: with 500 and 8000 ms it runs 500, 1000,
  // 2000, 4000, 8000, 8000. The shift stops at 20 and is done in 64 bits, so it cannot overflow.
  uint64_t wait = uint64_t(retryFirstMs) << std::min(attempt, 20);
  wait = std::min<uint64_t>(wait, retryLongestMs);
  vLogFormat(0, "Connection to %s:%d lost; retrying in %u ms.", host.c_str(), int(port),
             unsigned(wait));
  // Slept in pieces of at most 50 ms, so that a cancel takes effect quickly even in a long wait.
  for (uint64_t slept = 0; slept < wait; slept += 50) {
    if (cancelled || vThreadStopRequested()) return false;
    vSleep(uint32_t(std::min<uint64_t>(50, wait - slept)));
  }
  return !cancelled && !vThreadStopRequested();
}

// Prepares the client for another attempt after a lost connection. A direct connection is made and
// logged in here, since its requests carry no login fields.
bool vsClient::reconnect() {
  close();
  clearError();
  if (m_tunnel) {
    // Every request through the proxy carries the login fields: the next
    // exchange connects by itself.
    m_keepAlive = 0;
    return true;
  }
  if (!createSocket() || !waitForSlot() || !connectHost()) return false;
  return login(false);
}

namespace {

// Where a received file's local copy lies.
struct LocalState {
  // True for a copy in temp/, which still has to be moved when complete; false for one found in
  // the receive folder itself.
  bool inTemp = true;
  uint32_t size = 0;
  uint32_t crc = 0;
  vString path;
};

// Looks in temp/ first, where an interrupted transfer leaves its part, and only then in the
// receive folder. The temp/ folder is created on the way, so a later openWrite() finds it.
LocalState localFileState(const vString& name) {
  LocalState s;
  vString from = vUpdateReceiveFolder();
  vString temp = from;
  temp.append("temp/");
  vCreateFolder(temp.c_str());
  vString inTemp = temp;
  inTemp.append(name);
  vString inFrom = from;
  inFrom.append(name);
  int32_t size = fileSize(inTemp.c_str());
  s.path = inTemp;
  if (size < 0) {
    size = fileSize(inFrom.c_str());
    if (size >= 0) {
      s.inTemp = false;
      s.path = inFrom;
    }
  }
  // A missing file and an empty one both count as size 0, and the transfer starts from the
  // beginning.
  s.size = size < 0 ? 0 : uint32_t(size);
  // For a copy of 1000 bytes this is the CRC of the 128 bytes from offset 872. A copy of 128 bytes
  // or fewer has 0 here.
  s.crc = s.size > kTail ? vFileRangeCrc(s.path.c_str(), s.size - kTail, kTail) : 0;
  return s;
}

vString finalPath(const vString& name) {
  vString p = vUpdateReceiveFolder();
  p.append(name);
  return p;
}

} // namespace

// Here target is the stream to write to and hides the client's member of that name. The answer's
// first item gives the number of bytes that follow on the connection, outside the packed list.
bool vsClient::fetchInto(const vString& name, vStream& target, uint32_t offset, int32_t& result) {
  vPrmList sub;
  sub.add(new vPrm(name));
  sub.add(new vPrm(int32_t(offset)));
  vPrmList answer;
  if (!exchange(RQ_FILEGET, 0, &sub, 0, result, answer)) return false;
  if (answer.getCount() < 1 || answer.getPrm(0)->getType() != vPrm::typeInt) {
    setError(erTransferProtocol, name.c_str());
    return false;
  }
  uint32_t left = uint32_t(answer.getInt(0));
  std::unique_ptr<uint8_t[]> buf(new uint8_t[65536]);
  while (left) {
    uint32_t n = std::min<uint32_t>(left, 65536);
    // Read in blocks of up to 64 KB, never beyond the announced count, as whatever follows belongs
    // to the next answer.
    if (!readExact(buf.get(), n)) {
      if (!isError()) setError(erNetReceive);
      close();
      return false;
    }
    if (!target.writeBlock(buf.get(), n)) {
      copyError(target);
      return false;
    }
    left -= n;
    if (progress && !progress->step(this, int32_t(n))) {
      setError(erUserBreak);
      return false;
    }
  }
  // The last bytes may fail only when flushed; the comma expression then takes over the stream's
  // error and gives false.
  return target.flush(-1) || (copyError(target), false);
}

// Sends the local size with the name; the size and CRC that come back are what receiveOne()
// compares with the local copy. The malformed flag marks an answer of the wrong shape, which is
// not worth another attempt.
bool vsClient::askFileInfo(const vString& name, uint32_t localSize, FileInfo& info,
                           int32_t& result) {
  vPrmList sub, answer;
  sub.add(new vPrm(name));
  sub.add(new vPrm(int32_t(localSize)));
  info.malformed = false;
  if (!exchange(RQ_FILEINFO, 0, &sub, 0, result, answer)) return false;
  if (answer.getCount() != 2 || answer.getPrm(0)->getType() != vPrm::typeInt ||
      answer.getPrm(1)->getType() != vPrm::typeInt) {
    info.malformed = true;
    setError(erFileRead, name.c_str());
    return false;
  }
  info.size = uint32_t(answer.getInt(0));
  info.crc = uint32_t(answer.getInt(1));
  return true;
}

// A refused sub-request: a failure, not done.
void vsClient::setRefused(const vString& name, int32_t result) {
  // A refusal of 0x80000007 becomes error 7; a result that carries no code becomes
  // erTransferProtocol.
  setError(result < 0 ? uint32_t(result) & 0x7FFFFFFFu : erTransferProtocol, name.c_str());
}

bool vsClient::receiveOne(const vString& name) {
  int32_t result = 0;
  // Each round examines the local copy anew, so bytes written before the connection broke are not
  // fetched twice.
  for (int32_t attempt = 0;; ++attempt) {
    // Size and CRC of the server's copy against the local one.
    LocalState local = localFileState(name);
    FileInfo info;
    bool ok = askFileInfo(name, local.size, info, result);
    if (info.malformed) return false;
    if (ok) {
      const uint32_t serverSize = info.size;
      const uint32_t serverCrc = info.crc;
      // Continued only if the tails agree and the server's file is not shorter. A local copy of
      // 1000 bytes with a server size of 5000 is fetched from offset 1000.
      const bool resume = local.size != 0 && serverCrc == local.crc && serverSize >= local.size;
      // What is already here counts as received, once.
      if (resume && attempt == 0 && progress && !progress->step(this, int32_t(local.size))) {
        setError(erUserBreak);
        return false;
      }
      // Nothing is left to fetch; at most the finished copy still has to be moved out of temp/.
      if (resume && serverSize == local.size) {
        if (local.inTemp && !vMoveFileDurably(local.path.c_str(), finalPath(name).c_str()))
          setError(erFileWrite, finalPath(name).c_str());
        return !isError();
      }
      vString line;
      if (!resume) {
        if (local.size == 0)
          line.format("File %s not found. Download it from begin.", local.path.c_str());
        else if (serverCrc == local.crc)
          line.format("File %s - server size (%u) less local size (%u). Download it from begin.",
                      local.path.c_str(), unsigned(serverSize), unsigned(local.size));
        else
          line.format(
              "File %s - server CRC (%08X) not equal to local CRC (%08X). Download it from begin.",
              local.path.c_str(), unsigned(serverCrc), unsigned(local.crc));
        vLog(line.c_str(), 0);
        // A fresh start writes to temp/ even if an older copy lies in the receive folder, which
        // stays as it is until the new one is complete.
        vString temp = vUpdateReceiveFolder();
        temp.append("temp/");
        temp.append(name);
        local.path = temp;
        local.inTemp = true;
        local.size = 0;
      }
      vFileStream file;
      ok = resume ? file.openAppend(local.path.c_str()) : file.openWrite(local.path.c_str());
      if (!ok) {
        copyError(file);
        return false;
      }
      ok = fetchInto(name, file, local.size, result);
      // Closed before the size is checked and the file moved, so that both see all the bytes
      // written.
      file.close();
      if (ok) {
        // Only a copy of exactly the server's size becomes the received file.
        if (uint32_t(fileSize(local.path.c_str())) != serverSize) {
          setError(erTransferProtocol, name.c_str());
          return false;
        }
        if (local.inTemp && !vMoveFileDurably(local.path.c_str(), finalPath(name).c_str())) {
          setError(erFileWrite, finalPath(name).c_str());
          return false;
        }
        return true;
      }
    }
    // No error is set although the request failed: the server answered with a refusal, which
    // repeating would not change.
    if (!isError()) {
      setRefused(name, result);
      return false;
    }
    // With three attempts allowed, rounds 0 to 2 may be followed by another, which makes four
    // tries in all.
    if (!lostConnection() || attempt >= retryAttempts || !backOff(attempt)) return false;
    // A reconnect that fails for want of a connection still goes on to the next round, where it
    // counts as an attempt; a refused login ends the transfer.
    if (!reconnect() && !lostConnection()) return false;
  }
}

void vsClient::endTransfer(bool receiving, int32_t lastResult) {
  // An unexpected end of the stream is reported as a receive or send error, which says more to the
  // user than an end of file.
  if (getCode() == erEndOfFile) {
    uint32_t code = receiving ? erNetReceive : erNetSend;
    clearError();
    setError(code);
  }
  if (progress) {
    vString t;
    if (isError())
      getErrorText(t);
    else
      t = cp(receiving ? "Прием файлов успешно завершен" : "Передача файлов успешно завершена")
              .c_str();
    text(progress, this, t, closingText);
    progress->end(this);
  }
  // When a worker runs the transfer, this frees the very list the caller was given by reference.
  // Neither receiveFiles() nor sendFiles() may touch its list after this call.
  pending.reset();
  if (isError())
    postToWindow(ANSWER_FAILED, int32_t(getCode() | 0x80000000u));
  else
    postToWindow(ANSWER_DONE, lastResult);
}

bool vsClient::receiveFiles(const vPrmList& names, vProgressSink* sink) {
  progress = sink;
  clearError();
  if (sink) {
    vString h;
    h.format(cp("Прием файлов с \"%s\":%d").c_str(), host.c_str(), int(port));
    text(sink, this, h, headingText);
    // The first progress range counts files, one step for each size asked; the second begin()
    // below starts a range in bytes.
    sink->begin(this, names.getCount(), cp("Сбор информации").c_str());
  }
  // First the server's size of every file, for the byte count of the
  // transfer; then the files one by one.
  std::vector<vString> bare;
  uint64_t total = 0;
  for (int32_t i = 0; i < names.getCount() && !isError(); ++i) {
    vString name = bareName(names.getText(i));
    // The name is appended to local folder paths, so anything but a bare file name is refused
    // before a path is built from it.
    if (!vIsBareName(name.c_str())) {
      setError(erFileOpen, name.c_str());
      break;
    }
    FileInfo info;
    int32_t result = 0;
    if (!askFileInfo(name, localFileState(name).size, info, result)) {
      if (!isError()) setRefused(name, result);
      break;
    }
    if (sink && !sink->step(this, 1)) {
      setError(erUserBreak);
      break;
    }
    total += info.size;
    bare.push_back(name);
  }
  // The sum is kept in 64 bits and capped, since the sink takes a signed 32-bit range. It holds
  // full file sizes, which is why receiveOne() also reports the part already present.
  if (!isError() && sink)
    sink->begin(this, int32_t(std::min<uint64_t>(total, INT32_MAX)), cp("Прием файлов").c_str());
  for (size_t i = 0; i < bare.size() && !isError(); ++i) {
    text(sink, this, bare[i], fileText);
    if (!receiveOne(bare[i])) break;
  }
  endTransfer(true, 1);
  return !isError();
}

bool vsClient::sendOne(const char* path) {
  vString name = bareName(path);
  if (!vIsBareName(name.c_str())) return setError(erFileOpen, path), false;
  text(progress, this, name, fileText);
  int32_t result = 0;
  for (int32_t attempt = 0;; ++attempt) {
    // Opened again in every round, so that the size is current and reading does not start where a
    // broken upload stopped.
    vFileStream file;
    if (!file.openRead(path)) return copyError(file), false;
    const uint32_t size = uint32_t(file.getSize());
    vPrmList sub, answer;
    sub.add(new vPrm(name));
    bool ok = exchange(RQ_SENTFILEINFO, 0, &sub, 0, result, answer);
    if (ok) {
      // The whole file is sent as a new one unless the server's answer shows a matching beginning.
      uint32_t count = size, append = 0, from = 0;
      if (answer.getCount() == 2) {
        const uint32_t s = uint32_t(answer.getInt(0));
        // If the server has 1000 bytes of a 5000-byte file, the CRC of local bytes 872 to 999 is
        // compared. On a match, sending starts at 1000 with a count of 4000 and the append flag
        // set.
        const uint32_t at = s > kTail ? s - kTail : 0;
        if (s <= size &&
            vFileRangeCrc(path, at, std::min(size, kTail)) == uint32_t(answer.getInt(1))) {
          from = s;
          count = size - s;
          append = 1;
        }
      }
      if (count == 0) return true;
      if (file.seek(int32_t(from), 0) < 0) return copyError(file), false;
      vPrmList put;
      put.add(new vPrm(name));
      put.add(new vPrm(int32_t(count)));
      put.add(new vPrm(int32_t(append)));
      // The upload runs from the position just sought and must supply exactly the count announced
      // in the list.
      ok = exchange(RQ_FILEPUT, 0, &put, 0, result, answer, &file, count, progress);
      if (ok) return true;
    }
    if (!isError()) {
      setError(result < 0 ? uint32_t(result) & 0x7FFFFFFFu : erTransferProtocol, name.c_str());
      return false;
    }
    // The next round asks the server again how much it holds, so an upload cut off midway goes on
    // from there.
    if (!lostConnection() || attempt >= retryAttempts || !backOff(attempt)) return false;
    if (!reconnect() && !lostConnection()) return false;
  }
}

bool vsClient::sendFiles(const vPrmList& paths, vProgressSink* sink) {
  progress = sink;
  clearError();
  if (sink) {
    int64_t total = 0;
    // A file that cannot be opened counts as 0 bytes here; sendOne() reports the failure when its
    // turn comes.
    for (int32_t i = 0; i < paths.getCount(); ++i) total += std::max(0, fileSize(paths.getText(i)));
    vString h;
    h.format(cp("Передача файлов на \"%s:%d\"").c_str(), host.c_str(), int(port));
    text(sink, this, h, headingText);
    sink->begin(this, int32_t(std::min<int64_t>(total, 0x7FFFFFFF)));
  }
  for (int32_t i = 0; i < paths.getCount() && !isError(); ++i)
    if (!sendOne(paths.getText(i))) break;
  endTransfer(false, 1);
  return !isError();
}
