// The client interface: what every transport of a data source offers (the
// in-process client of the local module base, the socket client of a remote
// document server, the FTP and folder clients of update sources), and the
// receiver that a transport reports its answers to.
//
// A transport answers a request as a sequence of status objects, each handed
// to the answer target: ANSWER_BEGIN (value: the number of items that follow),
// ANSWER_ITEM (value: one vPrm), ANSWER_DONE (value: the result word), or
// ANSWER_FAILED (value: the failure's status code). The target takes over the
// status object and the item; its answer tells the transport to go on (not 0)
// or to stop (0).
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/vprm.h"
#include "foundation/vstatus.h"
#include "foundation/vstream.h"
#include "connect/vshellhooks.h"

class vClient;
class vString;

enum vAnswerCode : uint32_t {
  CLIENT_CONNECTING = 0x2000,
  CLIENT_CONNECTED = 0x2001,
  ANSWER_BEGIN = 0x3000,
  ANSWER_ITEM = 0x3001,
  ANSWER_DONE = 0x3002,
  ANSWER_FAILED = 0x3003,
};

// The receiver of a transport's answers (a request channel's bridge, see
// vanswerbridge.h) and, on the window side, the requesting window of a
// request. Transports call onAnswer on their worker thread (or on the
// caller's thread for the requests they answer at once).
//
// A requesting window stays alive while a request of its own is under way,
// or calls cancelWindowRequests (vconnglobals.h) before it goes: a channel
// keeps a plain pointer to it until the request ends or is cancelled (a
// cancelled channel lets go of it at once, before the window hears of the
// end).
class vAnswerTarget {
 public:
  vAnswerTarget();
  vAnswerTarget(const vAnswerTarget&);
  vAnswerTarget& operator=(const vAnswerTarget&) = default;
  virtual ~vAnswerTarget();
  // Whether the target still lives: a request sent again after a modal
  // question (the connection dialog) goes only to a window that did not go
  // meanwhile.
  static bool alive(const vAnswerTarget* target);
  // Takes over `answer` (and, for ANSWER_ITEM, the vPrm its value points at:
  // see answerItem). Not 0: go on.
  virtual int32_t onAnswer(vClient* from, vStatus* answer) {
    delete answer;
    return 0;
  }
  // A transport begins a new request (or connection) after its previous
  // worker has ended: reports of the earlier one still on their way are
  // dropped.
  virtual void onRequestStart(vClient* from) {}
  // An answer to a requesting window: the request's code and one answer item
  // (valid during the call only; the channel owns it), in order; then a null
  // value as the end of the answer. For request 1 the value is the data
  // source. The module's field values use code 0 (a text vPrm, then null).
  virtual void onNotify(uint32_t code, const void* value) {}
  // The request failed (statusCode: the failure's status code); its end
  // follows.
  virtual void onRequestFailed(uint32_t code, uint32_t statusCode) {}
  // Request 45: the users' file joined into one stream; the window takes it
  // over.
  virtual void onStream(uint32_t code, vMemStream* stream) { delete stream; }
  // A remote module list added modules to the named data source.
  virtual void onModulesAdded(const vString& sourceName) {}
  // The user holds Esc while answer items arrive: the window's "Стоп".
  virtual void onStopCommand() {}
  // Whether a failed request of the code is to be sent again after the
  // connection dialog (false: the window has given it up).
  virtual bool takesResend(uint32_t code) { return true; }
};

// The status object of an answer; for ANSWER_ITEM the item travels beside the
// status, owned by it.
class vAnswer : public vStatus {
 public:
  vAnswer(uint32_t code, int32_t value, vPrm* item = nullptr)
      : vStatus(code, nullptr, value), item(item) {}
  ~vAnswer() override { delete item; }
  vAnswer(const vAnswer&) = delete;
  vAnswer& operator=(const vAnswer&) = delete;
  vPrm* getItem() const { return item; }
  // Hands the item over; the answer no longer deletes it.
  vPrm* takeItem() {
    vPrm* p = item;
    item = nullptr;
    return p;
  }

 protected:
  void setItem(vPrm* p) {
    delete item;
    item = p;
  }

 private:
  vPrm* item;
};

// Every transport. The request list stays the caller's; the transport only
// reads it.
class vClient {
 public:
  virtual ~vClient() = default;
  // Starts a request; the answer goes to the transport's answer target.
  virtual bool request(uint32_t command, int32_t argument, vPrmList* list, uint32_t checksum) = 0;
  // Stops what runs; what the flag does is the transport's own.
  virtual bool cancel(int32_t flag) = 0;
  virtual bool connect() = 0;
  // A worker of the transport runs.
  virtual bool isBusy() = 0;
  virtual bool isConnected() = 0;
  virtual void markChanged(int32_t id) {}
  virtual void markAllChanged() {}
  // The program's port, given by whoever makes the transport for a data
  // source (its request channel) before the first request; the transport
  // reports its workers' starts and ends to the port's busy indicator. None:
  // nothing is reported.
  void setShell(std::shared_ptr<const vShellPort> port) { shellPort = std::move(port); }

  // The session description after a successful connect: item 0 the user
  // word, then one item per module (id in the low 16 bits, rights above).
  vPrmList sessionList;
  int32_t userWord = 0;
  // The transport's own status; the caller copies the error from it.
  vStatus* status = nullptr;

 protected:
  // A worker starts (on) or ends (off); any thread.
  void reportBusy(bool on) const {
    if (shellPort) shellPort->setBusy(on);
  }

 private:
  std::shared_ptr<const vShellPort> shellPort;
};

// Hands an answer (and, for ANSWER_ITEM, its item) to the target: the
// target's result, or 0 (stop) when there is none.
inline int32_t vPostAnswer(vAnswerTarget* target, vClient* from, uint32_t code, int32_t value,
                           vPrm* item = nullptr) {
  auto* answer = new vAnswer(code, value, item);
  if (!target) {
    delete answer;
    return 0;
  }
  return target->onAnswer(from, answer);
}

// Hands a report made by the caller to the target (deleted without one).
inline int32_t vPostReport(vAnswerTarget* target, vClient* from, vStatus* report) {
  if (!target) {
    delete report;
    return 0;
  }
  return target->onAnswer(from, report);
}
