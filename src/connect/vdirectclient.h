// The in-process client: the transport of the local module base. It answers
// requests by calling the request service's dispatcher
// (vDataSocket::serveRequest) on a worker thread of its own and reports the
// answer to its answer target as the vAnswerCode sequence: ANSWER_BEGIN (item
// count), one ANSWER_ITEM per item, then ANSWER_DONE (0) or ANSWER_FAILED
// (the status code). Requests 20, 36 and 65, and its own 44 and 45 (the
// users' central file, vcentralusers.h), run on the caller's thread, so
// their answers reach the target before request returns.
//
// Connecting checks the login against the users' central file and gives the
// session the user's rights; the session list is the user word (the user's
// super-user flag) and one word per module the user may use.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "connect/vclient.h"
#include "foundation/vstring.h"
#include "foundation/vthread.h"

class vDataSocket;

class vDirectClient : public vClient {
 public:
  // activeIds: the ids of the source's active modules (kept).
  vDirectClient(vAnswerTarget* target, const char* login, const char* password,
                const vPrmList& activeIds);
  // Cancels, waits for a running worker to end, then deletes the session.
  ~vDirectClient() override;
  vDirectClient(const vDirectClient&) = delete;
  vDirectClient& operator=(const vDirectClient&) = delete;

  // Starts the request (the list is copied; null: empty); false when not
  // connected or the worker did not start.
  bool request(uint32_t command, int32_t moduleId, vPrmList* list, uint32_t checksum) override;
  // Ignores the flag: the session re-opens its modules on next use and the
  // client is no longer connected. A running worker goes on; its answers
  // are dropped by the target.
  bool cancel(int32_t flag) override;
  bool connect() override;
  bool isBusy() override;
  bool isConnected() override { return (flags & connectedFlag) != 0; }
  void markChanged(int32_t id) override;
  void markAllChanged() override;

  // Hands an answer to the target; 0 (stop) without one.
  int32_t postAnswer(uint32_t code, int32_t value, vPrm* item = nullptr);
  // Hands a report of the caller's making to the target (taken over).
  int32_t postReport(vStatus* report);
  vDataSocket* getSession() { return session.get(); }

  // Requests that change a module: afterwards every data source is told.
  static bool changesModule(uint32_t command);

 private:
  static constexpr uint16_t connectedFlag = 1;
  static void workerProc(void* data);
  void workerLoop();
  // Hands the prepared request to the worker, starting it when needed.
  bool startJob();
  // onWorker: false when run on the caller's thread.
  void runStandard(bool onWorker);
  // Waits without limit for a request still on the worker (it is never
  // killed); the worker is then asked to stop so that a request waiting for
  // its window returns, and it ends. An idle worker is kept for the next
  // request.
  void joinWorker();
  void writeUsers();
  void readUsers();
  void answerEnd();
  void answerRefused();
  bool hasUserRights();

  vStatus own;
  vAnswerTarget* target;
  std::unique_ptr<vDataSocket> session;
  vPrmList answer;
  // One worker serves every request of the client in turn.
  vThread worker;
  std::mutex jobLock;
  std::condition_variable jobSignal;
  // Read without the lock by the worker's short look for the next request.
  std::atomic<bool> jobWaiting{false};
  bool jobRunning = false;
  // The running request has sent its done or failed report.
  bool jobAnswered = false;
  bool quitting = false;
  uint16_t flags = 0;
  uint8_t command = 0;
  int32_t moduleId = 0;
  std::unique_ptr<vPrmList> pending;
  uint32_t checksum = 0;
  int32_t result = 0;
  vString login;
  vString password;
  vPrmList activeIds;
};
