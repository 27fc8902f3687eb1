// The socket client: the transport of a remote document server. It talks the
// request protocol (vsframe.h) over one TCP connection, straight to the
// server or wrapped in HTTP/1.0 POST requests through an HTTP proxy: connect
// opens the connection and logs in, request sends one request frame and
// reads its answer, and the answer reaches the answer target as the
// vAnswerCode messages. Commands 73 and 74 exchange files with the server's
// box folder, resuming interrupted transfers.
//
// Besides the vClient interface, tools and tests call connectNow and call,
// which run on the caller's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "connect/vclient.h"
#include "foundation/vhttptunnelstream.h"
#include "protocol/vsframe.h"

class vProgressSink;
struct vAnswerRoutine;

class vsClient : public vHttpTunnelStream, public vClient {
 public:
  // Ports as numbers; the proxy only when useProxy.
  vsClient(vAnswerTarget* target, const char* host, int32_t port, const char* login,
           const char* password, bool useProxy = false, const char* proxyHost = nullptr,
           int32_t proxyPort = 0, const char* proxyLogin = nullptr,
           const char* proxyPassword = nullptr);
  ~vsClient() override;
  vsClient(const vsClient&) = delete;
  vsClient& operator=(const vsClient&) = delete;

  // ---- vClient ----
  // Starts the request: 36 and 65 on the caller's thread (true), 73 and 74
  // the file exchange and every other command the standard worker on the
  // worker thread. The list is copied; a null list is an empty one.
  bool request(uint32_t command, int32_t moduleId, vPrmList* list, uint32_t checksum) override;
  // Closes the connection and stops the worker (without limit when flag is
  // not 0, else 1000 ms).
  bool cancel(int32_t flag) override;
  // Connects and logs in on the worker; CLIENT_CONNECTING, then
  // CLIENT_CONNECTED with the outcome in the status.
  bool connect() override;
  bool isBusy() override;
  bool isConnected() override { return vHttpTunnelStream::isConnected(); }

  // Connects and logs in on the calling thread.
  bool connectNow();
  // One exchange on the calling thread: the result word and the answer items.
  // False when the exchange failed or the result word is not above 0.
  bool call(uint8_t command, int32_t moduleId, const vPrmList* list, uint32_t checksum,
            int32_t& result, vPrmList& answer);

  // One request frame and its answer. The upload block (uploadLength bytes
  // of upload) follows the frame. result: the result word, or the status
  // code | 0x80000000 when the connection failed.
  bool exchange(uint8_t command, int32_t moduleId, const vPrmList* list, uint32_t checksum,
                int32_t& result, vPrmList& answer, vStream* upload = nullptr,
                uint32_t uploadLength = 0, vProgressSink* sink = nullptr);
  // Writes the login frame and reads its answer; notify: send
  // CLIENT_CONNECTED.
  bool login(bool notifyTarget = true);
  // A connection slot for this stream (the process has eight; 5000 ms wait).
  bool waitForSlot();
  void releaseSlot();
  // Hands an answer to the target; 0 (stop) when there is none.
  int32_t postToWindow(uint32_t code, int32_t value, vPrm* item = nullptr);

  uint32_t getUpdateNotice() const { return updateNotice; }
  uint32_t getSessionValue() const { return sessionValue; }
  const vString& getCredential() const { return credential; }
  const vString& getLogin() const { return userLogin; }
  // The "Proxy-Authorization" header line for the proxy; empty without one.
  const vString& getProxyAuthorization() const { return proxyAuthorization; }

  // ---- file exchange (73, 74) ----
  // Receives the listed files (text items: names on the server, only the
  // last component counts) into the box folder's "from", resuming partial
  // copies; sends the listed local files (full paths). Both report to the
  // sink and end with ANSWER_DONE or ANSWER_FAILED.
  bool receiveFiles(const vPrmList& names, vProgressSink* sink);
  bool sendFiles(const vPrmList& paths, vProgressSink* sink);
  // The sink of the next file exchange (not owned).
  void setProgressSink(vProgressSink* sink) { progress = sink; }
  // Retries of a file exchange after a lost connection: the first wait, the
  // longest, and the number of attempts per file.
  void setRetry(uint32_t firstMs, uint32_t longestMs, int32_t attempts);

  // Closes the socket and gives back its connection slot.
  bool close() override;
  // A socket that sends each frame at once (no coalescing delay).
  bool createSocket() override;

  // The process-wide client version word (major * 0x10000 + minor of the
  // product version) and workstation id.
  static uint32_t versionWord();
  static uint32_t workstationId();
  // The number of connections the process may hold open at once (8); only
  // before the first connection (a load tool raises it).
  static void setConnectionLimit(int32_t n);
  // The semaphore's free slots (tests).
  static int32_t freeSlots();

 protected:
  bool beginConnect() override;
  bool endConnect() override;

 private:
  static void standardProc(vSockStream* stream);
  static void receiveProc(vSockStream* stream);
  static void sendProc(vSockStream* stream);
  static void connectThenLogin(vSockStream* stream);
  void runStandard();
  // The standard exchange with the answer shaped by a registered routine.
  void runShaped(const vAnswerRoutine& routine);
  // Waits for the previous worker to end (1 s), then stops it.
  void finishWorker();
  // After the worker's routine: closes unless the connection is kept alive.
  void onWorkerEnd();
  // A new connection (and, without proxy, a login) after a lost one.
  bool reconnect();
  // Waits before the attempt'th retry; false when cancelled.
  bool backOff(int32_t attempt);
  // The network lost the connection (not a refusal, not the user).
  bool lostConnection() const;
  // The server's size and CRC of a file (command 71); malformed when the
  // answer was not two integers (erFileRead set).
  struct FileInfo {
    uint32_t size = 0;
    uint32_t crc = 0;
    bool malformed = false;
  };
  // False when the exchange failed or was refused, or the answer was
  // malformed.
  bool askFileInfo(const vString& name, uint32_t localSize, FileInfo& info, int32_t& result);
  void setRefused(const vString& name, int32_t result);
  // One file of a receiving run, resumed where the local copy allows (the
  // bytes already here count in the progress once), with retries after a
  // lost connection.
  bool receiveOne(const vString& name);
  bool sendOne(const char* path);
  void endTransfer(bool receiving, int32_t lastResult);
  bool fetchInto(const vString& name, vStream& target, uint32_t offset, int32_t& result);

  vAnswerTarget* target;
  vString host;
  int32_t port;
  vString userLogin;
  vString credential;
  vString proxyAuthorization;
  uint32_t sessionValue = 0;
  uint32_t updateNotice = 0;
  bool holdsSlot = false;
  std::atomic<bool> cancelled{false};
  vProgressSink* progress = nullptr;
  uint32_t retryFirstMs = 1000;
  uint32_t retryLongestMs = 30000;
  int32_t retryAttempts = 8;

  // The pending request.
  uint8_t command = 0;
  int32_t moduleId = 0;
  uint32_t checksum = 0;
  std::unique_ptr<vPrmList> pending;
  // While set, the answer items of an exchange are handed to it one by one
  // as they are read from the connection (index, count, item); false stops
  // the reading (the connection is then closed).
  using ItemReader = std::function<bool(uint32_t index, uint32_t count, const vPrm& item)>;
  const ItemReader* streamItems = nullptr;
  // Reads an answer (result word and items) handing each item on.
  bool readAnswerEach(int32_t& result, vPrmList& answer, const ItemReader& each);
};
