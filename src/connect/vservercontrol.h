// Server management from the workstation: the client that asks a document
// server for its connected users and stops it (requests 60 and 59), and
// asks the server's service (a separate program on the server's port minus
// one) whether the server runs and to start it. The work runs in three
// procedures on the client's worker thread; they report to the answer target
// (a window's bridge) with progress texts and the outcome, and a headless
// model turns those reports into what the management window shows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "connect/vsclient.h"
#include "foundation/vstring.h"

// Reports of the procedures (the report's code; its value as said).
constexpr uint32_t vCtlProgress = 0x1007;           // value: a text id (vconntexts.h)
constexpr uint32_t vCtlUsers = ANSWER_ITEM;         // a vCtlUsersReport
constexpr uint32_t vCtlServiceAnswer = ANSWER_DONE; // value: the service's answer V
constexpr uint32_t vCtlEnd = ANSWER_FAILED; // the procedure ended; the client's status tells

// The users answer of request 60, or none (a server that sent no item).
class vCtlUsersReport : public vStatus {
 public:
  explicit vCtlUsersReport(std::unique_ptr<vPrmList> list)
      : vStatus(vCtlUsers), list(std::move(list)) {}
  std::unique_ptr<vPrmList> list;
};

// Service frame (workstation to service; integers little-endian):
//   offset  size  content
//   0       1     command: 0x80 start the server, 0x82 ask whether it runs
//   1       4     L, length of the login
//   5       L     login (code page 1251, no terminator)
//   5+L     4     C, length of the credential text
//   9+L     C     credential text (vsframe.h, vCredentialText)
// The frame is L + C + 9 bytes; through a proxy it is the body of one HTTP
// POST. Answer: one 32-bit value V. 0x82: 0 stopped, above 0 running,
// negative a failure whose status code is V & 0x7FFFFFFF. 0x80: above 0 the
// server runs (was started or already ran), 0 it did not start, negative a
// refusal (as for 0x82).
constexpr uint8_t vServiceStart = 0x80;
constexpr uint8_t vServiceStatus = 0x82;
// The longest login and credential text a service accepts.
constexpr uint32_t vServiceMaxLogin = 256;
constexpr uint32_t vServiceMaxCredential = 1024;

struct vServiceFrame {
  uint8_t command = 0;
  vString login;
  vString credential;
  uint32_t size() const { return 9 + uint32_t(login.getLength() + credential.getLength()); }
};
bool vWriteServiceFrame(vStream* out, const vServiceFrame& frame);
// Reads one frame with the caps above; false (erProtocol) on a bad command
// or a length over its cap.
bool vReadServiceFrame(vStream* in, vServiceFrame& frame);

class vServerControlClient : public vsClient {
 public:
  vServerControlClient(const char* host, int32_t port, const char* login, const char* password,
                       bool useProxy, const char* proxyHost, int32_t proxyPort,
                       const char* proxyLogin, const char* proxyPassword);
  ~vServerControlClient() override;

  void prepareRequest(uint8_t command);
  void freeRequest();
  // The target port one down (the service) or up again; without a proxy the
  // connect port follows it, through one the proxy's port stays.
  void toServicePort();
  void toServerPort();
  // Through a proxy, the HTTP header of a body of length bytes.
  bool beginFrame(uint32_t length);
  // Starts the status procedure (or the start or stop procedure) on the
  // worker; reports go to window. True unless the status holds an error.
  bool requestStatus(vAnswerTarget* window);
  // window: null keeps the one the status procedure was given.
  bool startOrStop(bool start, vAnswerTarget* window = nullptr);
  // Waits for the worker and closes (the end of every procedure).
  void finish();

  int32_t getTargetPort() const { return m_serverPort; }
  int32_t getConnectPort() const { return m_connectPort; }

  // ---- on the worker ----
  void post(uint32_t code, int32_t value);
  void postUsers(std::unique_ptr<vPrmList> list);
  // Writes the service frame and reads V; false when the frame could not be
  // written or V not read.
  bool askService(uint8_t command, int32_t& v);
  static void serverStatusProc(vSockStream* stream);
  static void serverStartProc(vSockStream* stream);
  static void serverStopProc(vSockStream* stream);

 private:
  bool connectToPeer();
  vAnswerTarget* window = nullptr;
  uint8_t pendingCommand = 0;
  std::unique_ptr<vPrmList> pendingList;
};

// One row of the users list, as the answer gives it.
struct vServerUserRow {
  vString name;
  int32_t image = 0;
  vString ip, tx, rx, trueIp;
  int32_t data = 0;
};

// What the management window shows, driven by the procedures' reports.
class vServerControlModel {
 public:
  // "Обновить" and "Старт": both buttons off (Старт also empties the list).
  void beginRefresh();
  void beginStartOrStop();
  // One report of the client's procedures; takes over report. True when the
  // procedure ended (the caller then runs client.finish()).
  bool onReport(vServerControlClient& client, vStatus* report);

  // The texts in code page 1251.
  vString statusLine;
  vString startText{"\xd1\xf2\xe0\xf0\xf2"}; // "Старт"
  bool startEnabled = false;
  bool refreshEnabled = true;
  int32_t nextAction = 0; // 1 start, 0 stop
  std::vector<vServerUserRow> rows;
  vString groupText;
  // Every text id shown, in order (for the tests and the log).
  std::vector<int32_t> shown;

  vServerControlModel();

 private:
  void fillUsers(std::unique_ptr<vPrmList> list);
};

// Rows of a users answer: 12 values per row, rows in reverse order.
std::vector<vServerUserRow> vServerUserRows(const vPrmList& list);
