/*
 * Asks a document server for its state, or starts or stops it, and turns the reports into what a
 * window shows. Each request runs on the client's worker thread: a worker routine talks to the
 * server itself or to the service one port below, posting progress, results and finally vCtlEnd to
 * the window. The service frame carries login and credential with the command, so the service
 * needs no separate login exchange. The model consumes the reports one by one and keeps the button
 * state, the status line and the user rows.
 */
#include "connect/vservercontrol.h"

#include "connect/vconntexts.h"
#include "foundation/vcodepage.h"
#include "foundation/vsystem.h"
#include "protocol/vsprotocol.h"

// ------------------------------------------------------------ the frame

bool vWriteServiceFrame(vStream* out, const vServiceFrame& frame) {
  // Each string travels as its length and then its bytes, without a terminator; an empty one is
  // just the length 0.
  const uint32_t l = uint32_t(frame.login.getLength());
  const uint32_t c = uint32_t(frame.credential.getLength());
  return out->writeByte(frame.command) && out->writeInt(l) &&
         (l == 0 || out->write(frame.login.c_str(), l)) && out->writeInt(c) &&
         (c == 0 || out->write(frame.credential.c_str(), c));
}

namespace {

// The length is checked before the buffer is allocated, so a bad count cannot demand more than cap
// bytes. The sign test comes first because the cast would turn -1 into 4294967295. On failure out
// keeps its old value.
bool readCapped(vStream* in, uint32_t cap, vString& out) {
  int32_t n = 0;
  if (!in->readInt(n)) return false;
  if (n < 0 || uint32_t(n) > cap) {
    in->setError(erProtocol, "service frame");
    return false;
  }
  std::string bytes(size_t(n), '\0');
  if (n > 0 && !in->readExact(bytes.data(), uint32_t(n))) return false;
  out = vString(bytes.data(), n);
  return true;
}

} // namespace

// An unknown command is refused before either string is read. After a failure frame may be partly
// filled.
bool vReadServiceFrame(vStream* in, vServiceFrame& frame) {
  if (!in->readByte(frame.command)) return false;
  if (frame.command != vServiceStart && frame.command != vServiceStatus) {
    in->setError(erProtocol, "service frame");
    return false;
  }
  return readCapped(in, vServiceMaxLogin, frame.login) &&
         readCapped(in, vServiceMaxCredential, frame.credential);
}

// ------------------------------------------------------------ the client

vServerControlClient::vServerControlClient(const char* host, int32_t port, const char* login,
                                           const char* password, bool useProxy,
                                           const char* proxyHost, int32_t proxyPort,
                                           const char* proxyLogin, const char* proxyPassword)
    : vsClient(nullptr, host, port, login, password, useProxy, proxyHost, proxyPort, proxyLogin,
               proxyPassword) {}

// The worker is stopped before window is cleared, because post tests and then uses window without
// a lock.
vServerControlClient::~vServerControlClient() {
  closeAndStop(true);
  window = nullptr;
}

void vServerControlClient::prepareRequest(uint8_t cmd) {
  pendingCommand = cmd;
  pendingList = std::make_unique<vPrmList>();
}

void vServerControlClient::freeRequest() {
  pendingList.reset();
}

// Moves the target from the server to the service, for example from 5000 to 4999. With a tunnel
// the connect port belongs to the proxy and stays. Every call must be paired with toServerPort, or
// the next request starts from the wrong port.
void vServerControlClient::toServicePort() {
  m_serverPort -= 1;
  if (!m_tunnel) m_connectPort -= 1;
}

void vServerControlClient::toServerPort() {
  m_serverPort += 1;
  if (!m_tunnel) m_connectPort += 1;
}

// length must match the bytes written next, since the request header goes out ahead of them.
bool vServerControlClient::beginFrame(uint32_t length) {
  const vString& auth = getProxyAuthorization();
  return writeRequestHeader(length, auth.isEmpty() ? nullptr : auth.c_str());
}

// Called from the worker routines. The report goes out as a raw pointer, which the model's
// onReport takes over and deletes.
void vServerControlClient::post(uint32_t code, int32_t value) {
  if (window) window->onAnswer(this, new vStatus(code, nullptr, value));
}

void vServerControlClient::postUsers(std::unique_ptr<vPrmList> list) {
  if (window) window->onAnswer(this, new vCtlUsersReport(std::move(list)));
}

bool vServerControlClient::requestStatus(vAnswerTarget* w) {
  window = w;
  // The tunnel setting is carried over closeAndStop, so the new worker takes the same route.
  const int32_t tunnel = m_tunnel;
  closeAndStop(true);
  m_tunnel = tunnel;
  clearError();
  // Once the worker runs, the stream's status is the worker's: the answer
  // comes from whether it started, not from the status it may be writing.
  if (!createSocket()) return false;
  return startThread(&vServerControlClient::serverStatusProc) != 0;
}

// A null w keeps the window of the previous request. True means that the worker was launched; the
// outcome arrives through the reports.
bool vServerControlClient::startOrStop(bool start, vAnswerTarget* w) {
  if (w) window = w;
  closeAndStop(true);
  clearError();
  if (!createSocket()) return false;
  return startThread(start ? &vServerControlClient::serverStartProc
                           : &vServerControlClient::serverStopProc) != 0;
}

void vServerControlClient::finish() {
  closeAndStop(true);
}

bool vServerControlClient::connectToPeer() {
  if (getSocket() < 0 && !createSocket()) return false;
  return waitForSlot() && connectHost();
}

// The answer is a single integer: negative for a failure code, 0 or positive for a state. The
// flush must precede the read, as the service answers the complete frame.
bool vServerControlClient::askService(uint8_t cmd, int32_t& v) {
  vServiceFrame frame;
  frame.command = cmd;
  frame.login = getLogin();
  frame.credential = getCredential();
  if (!(beginFrame(frame.size()) && vWriteServiceFrame(this, frame) && flush(-1))) return false;
  return readAnswerHeader() && readInt(v);
}

// Tries the server first and turns to the service when the connection fails or the proxy reports
// an error. Other failures, such as a refused login, leave their error set for the window to read
// at the end.
void vServerControlClient::serverStatusProc(vSockStream* stream) {
  auto* c = static_cast<vServerControlClient*>(stream);
  int32_t v = 0;
  c->post(vCtlProgress, ctConnectingServer);
  bool toService = !c->connectToPeer();
  if (!toService) {
    c->post(vCtlProgress, ctServerFound);
    c->prepareRequest(RQ_SERVERUSERS);
    int32_t result = 0;
    vPrmList answer;
    if (c->login(false) &&
        c->exchange(c->pendingCommand, 0, c->pendingList.get(), 0, result, answer)) {
      // The items are copied because answer dies with this block while the list goes to the
      // window. An empty answer counts as a bad name or password and posts a null list.
      std::unique_ptr<vPrmList> list;
      if (answer.getCount() > 0) {
        list = std::make_unique<vPrmList>();
        for (int32_t i = 0; i < answer.getCount(); ++i) list->add(new vPrm(*answer.getPrm(i)));
      } else {
        c->setError(erBadNameOrPassword);
      }
      c->close();
      c->postUsers(std::move(list));
      c->freeRequest();
    } else {
      c->freeRequest();
      // Through a proxy the connection can succeed although the server is unreachable, which then
      // shows up here as erProxy.
      toService = c->getCode() == erProxy;
    }
  }
  if (toService) {
    // The failed first attempt must not count as an error of the service attempt.
    c->clearError();
    c->post(vCtlProgress, ctTryingService);
    c->toServicePort();
    c->close();
    c->createSocket();
    if (!c->connectToPeer()) {
      // Without this, the error text would replace the "not found" line when vCtlEnd arrives.
      c->clearError();
      c->post(vCtlProgress, ctNotFound);
      c->toServerPort();
      c->post(vCtlEnd, 0);
      return;
    }
    c->post(vCtlProgress, ctServiceFound);
    if (c->askService(vServiceStatus, v))
      c->post(vCtlServiceAnswer, v);
    else
      c->post(vCtlProgress, ctNotFound);
    c->toServerPort();
  }
  // v is still 0 when the server itself answered. A negative v has already put its failure text in
  // the status line, which this progress text would overwrite.
  if (v >= 0 && !c->isError()) c->post(vCtlProgress, ctStatusReceived);
  c->post(vCtlEnd, 0);
}

void vServerControlClient::serverStartProc(vSockStream* stream) {
  // The window reads the client's state at the end: the end is posted last.
  auto* c = static_cast<vServerControlClient*>(stream);
  c->post(vCtlProgress, ctTryingService);
  c->toServicePort();
  if (!c->connectToPeer()) {
    c->clearError();
    c->post(vCtlProgress, ctNotFound);
  } else {
    int32_t v = 0;
    c->post(vCtlProgress, ctServiceFound);
    if (c->askService(vServiceStart, v)) {
      c->post(vCtlServiceAnswer, v);
      // A negative answer holds the error code under the top bit: 0x80000005 becomes error 5,
      // which the model shows at vCtlEnd.
      if (v > 0)
        c->post(vCtlProgress, ctServerStarted);
      else if (v != 0)
        c->setError(uint32_t(v) & 0x7FFFFFFF);
    }
  }
  c->toServerPort();
  c->post(vCtlEnd, 0);
}

void vServerControlClient::serverStopProc(vSockStream* stream) {
  // The window reads the client's state at the end: the end is posted last.
  auto* c = static_cast<vServerControlClient*>(stream);
  c->post(vCtlProgress, ctConnectingServer);
  if (c->connectToPeer()) {
    c->post(vCtlProgress, ctServerFound);
    c->prepareRequest(RQ_SERVERSTOP);
    int32_t result = 0;
    vPrmList answer;
    if (c->login(false) &&
        c->exchange(c->pendingCommand, 0, c->pendingList.get(), 0, result, answer)) {
      // Any status left by the exchange would otherwise hide the "stopped" line at the end.
      c->clearError();
      c->post(vCtlProgress, ctServerStopped);
      c->close();
    }
  }
  c->freeRequest();
  c->post(vCtlEnd, 0);
}

// ------------------------------------------------------------ the model

namespace {

vString cp(const char* utf8) {
  return vString(vToCp1251(utf8).c_str());
}

// An item that is missing, not text or without data reads as an empty string; intAt likewise
// yields 0.
vString textAt(const vPrmList& list, int32_t i) {
  const vPrm* p = list.getPrm(i);
  if (!p || p->getType() != 0 || !p->getData()) return vString();
  return vString(static_cast<const char*>(p->getData()));
}

int32_t intAt(const vPrmList& list, int32_t i) {
  const vPrm* p = list.getPrm(i);
  return p && p->getType() == 1 ? p->getInt() : 0;
}

} // namespace

// Twelve items make one user, and an incomplete last group is ignored: 30 items give 2 rows.
// Inserting at the front reverses the order, so the last user sent comes first.
std::vector<vServerUserRow> vServerUserRows(const vPrmList& list) {
  std::vector<vServerUserRow> rows;
  for (int32_t g = 0; g + 12 <= list.getCount(); g += 12) {
    vServerUserRow r;
    r.name = textAt(list, g);
    r.image = intAt(list, g + 1);
    r.ip = textAt(list, g + 2);
    r.tx = textAt(list, g + 4);
    r.rx = textAt(list, g + 5);
    r.trueIp = textAt(list, g + 6);
    r.data = intAt(list, g + 11);
    rows.insert(rows.begin(), std::move(r));
  }
  return rows;
}

vServerControlModel::vServerControlModel() {
  groupText = cp("Пользователи: 0");
}

void vServerControlModel::beginRefresh() {
  startEnabled = false;
  refreshEnabled = false;
}

// Unlike beginRefresh this also empties the rows. The null list leaves the start button disabled.
void vServerControlModel::beginStartOrStop() {
  startEnabled = false;
  refreshEnabled = false;
  fillUsers(nullptr);
}

// A list, even an empty one, means the server is running, so the button offers to stop it. A null
// list clears the rows and leaves the button alone.
void vServerControlModel::fillUsers(std::unique_ptr<vPrmList> list) {
  rows.clear();
  if (list) {
    startText = cp("Стоп");
    startEnabled = true;
    nextAction = 0;
    rows = vServerUserRows(*list);
  }
  vString group;
  group.format(vToCp1251("Пользователи: %d").c_str(), int(rows.size()));
  groupText = group;
}

// Takes ownership of report, freeing it on every path. Returns true for vCtlEnd alone, which
// closes the request.
bool vServerControlModel::onReport(vServerControlClient& client, vStatus* report) {
  std::unique_ptr<vStatus> owned(report);
  const uint32_t code = report->getCode();
  if (code == vCtlProgress) {
    statusLine = vConnText(report->getValue());
    shown.push_back(report->getValue());
  } else if (code == vCtlUsers) {
    auto* users = dynamic_cast<vCtlUsersReport*>(report);
    fillUsers(users ? std::move(users->list) : nullptr);
  } else if (code == vCtlServiceAnswer) {
    const int32_t v = report->getValue();
    if (v < 0) {
      const uint32_t failure = uint32_t(v) & 0x7FFFFFFF;
      vStatus st(failure, vStatusFacility(failure) == 1 ? "central.sam" : nullptr);
      st.getErrorText(statusLine);
    } else if (v == 0) {
      startText = cp("Старт");
      startEnabled = true;
      nextAction = 1;
    }
  } else if (code == vCtlEnd) {
    // A remaining error replaces the last progress text.
    if (client.isError()) client.getErrorText(statusLine);
    refreshEnabled = true;
    return true;
  }
  return false;
}
