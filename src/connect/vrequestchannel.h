// A request channel: carries one request at a time from a data source to its
// own transport and the answer back to the window that asked. The channel
// owns the transport (made by the data source) and the bridge its reports
// arrive through (vanswerbridge.h); all of its code runs on its owner's
// thread. It turns the transport's reports into the window's answers
// (vAnswerTarget::onNotify: each item, then a null value at the end), keeps
// the answer, retries failed remote exchanges, delivers cached answers and
// tells the data source when the request is done or failed.
//
// States: free (no window) -> taken (the data source gave it a window) ->
// started -> connecting -> running -> done or failed -> released (free, the
// window got its end). A cancelled request is told to stop and forgets its
// window; whatever of it still arrives is dropped.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/vstatus.h"

class vAnswerBridge;
class vAnswerTarget;
class vClient;
class vDataSource;
class vPrm;
class vPrmList;

class vRequestChannel : public vStatus {
 public:
  // Makes the bridge, then the transport (vDataSource::createClient); a
  // source without a transport leaves the channel with an error.
  explicit vRequestChannel(vDataSource* source);
  // Cancels the transport (with its connected state), deletes it, then the
  // rest.
  ~vRequestChannel() override;
  vRequestChannel(const vRequestChannel&) = delete;
  vRequestChannel& operator=(const vRequestChannel&) = delete;

  // A cancelled request's channel forgets its window at once but stays
  // taken until its transport's next report.
  bool isFree() const { return window == nullptr && !draining; }
  void setWindow(vAnswerTarget* w) { window = w; }
  vAnswerTarget* getWindow() const { return window; }
  vPrmList* getAnswer() const { return answer.get(); }
  int32_t getExpectedCount() const { return expected; }
  bool isCancelled() const { return cancelled != 0; }
  vClient* getClient() const { return transport.get(); }
  vDataSource* getSource() const { return source; }
  uint8_t getRequestCode() const { return code; }
  int32_t getModuleId() const { return moduleId; }
  const vPrmList* getRequest() const { return request.get(); }
  int32_t getProgress() const { return progress; }
  vAnswerBridge* hiddenWindow() const { return bridge.get(); }

  // Starts a request: list stays the caller's (copied; null: empty), the
  // cached answer passes to the channel. False without a window.
  bool start(uint32_t code, int32_t moduleId, const vPrmList* list, vPrmList* cachedAnswer,
             int32_t progress);
  bool runOrConnect();
  bool run();
  bool retry();
  // The window's request stops: released at once when the transport is idle,
  // else at its next report; the window gets its end now, and is never
  // touched by this request again (the channel no longer names it).
  void cancel();
  // Cancels the transport with the argument, releases, marks cancelled.
  void stop(int32_t argument);
  void release();

  // A report of the transport (on the owner's thread); takes over the
  // status object. Not 0: the transport goes on.
  int32_t onMessage(vClient* from, vStatus* report);
  // Hands the cached answer to the window. False when a registered answer
  // routine delivers it over later turns of the owner's queue: the channel
  // stays taken until the routine calls endCachedDelivery.
  bool deliverCachedAnswer();
  // For answer routines: one item to the window (nothing once cancelled),
  // and the end of a cached delivery (the request ends unless cancelled).
  void sendToWindow(const vPrm* item);
  void endCachedDelivery();
  // Expires when the channel goes: a delivery spread over several turns
  // checks it before each.
  std::weak_ptr<int> lifeToken() const { return alive; }
  // Grows with every request the channel starts: a delivery goes on only
  // while the request it serves is the channel's current one.
  uint32_t getSerial() const { return serial; }
  bool isServing(uint32_t requestSerial) const {
    return requestSerial == serial && !cancelled && window != nullptr;
  }
  void showDeliveryProgress(int32_t position, int32_t total) { showProgress(position, total); }
  void markChanged(int32_t id);
  void markAllChanged();

  // Remote exchanges are retried this many times while no item has come.
  static constexpr int32_t maxRetries = 4;

 private:
  void onAnswerItem(vStatus* report);
  void onDone(int32_t value);
  void onFailed();
  void showProgress(int32_t position, int32_t total);
  void endProgress();
  void notify(const void* value);
  void failWith(uint32_t code, const char* text);

  int32_t retries = 0;
  vDataSource* source;
  vAnswerTarget* window = nullptr;
  std::unique_ptr<vPrmList> request;
  std::unique_ptr<vPrmList> answer;
  std::unique_ptr<vPrmList> cachedAnswer;
  uint8_t code = 0;
  uint32_t checksum = 0;
  int32_t cancelled = 0;
  std::unique_ptr<vAnswerBridge> bridge;
  std::unique_ptr<vClient> transport;
  int32_t moduleId = 0;
  int32_t expected = 0;
  int32_t received = 0;
  int32_t progress = 0;
  int32_t delivering = 0;
  // Cancelled while the transport worked: waits for its next report.
  bool draining = false;
  uint32_t serial = 0;
  std::shared_ptr<int> alive = std::make_shared<int>(0);
};
