// Answer routines that a window library registers for request codes whose
// answers it shapes itself on the transport's worker thread: the document
// texts (11 and 17) are inflated and parsed there and reach the window as
// batches of paragraphs instead of raw blocks. The transports look a code up
// here; a code nobody registered keeps the standard worker.
//
// The registry is filled once at start-up (the document windows' library
// does it) before the first request; it is read from any thread afterwards.
//
// Items that carry an object of the process (a batch of paragraphs, a
// stream) travel as a vObjectAnswer: the item is an integer holding a handle
// of the process's handle registry (foundation/vhandle.h), never an address.
// The receiver takes the object with vTakeObject (which removes the handle);
// an object nobody took is deleted with the report, on whichever thread drops
// it (the worker's, when the post is refused). Such items never reach the
// wire or the channel's cache: the transport hands the channel the raw answer
// with its end (vRawAnswer), and that is what the cache keeps.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "connect/vclient.h"
#include "foundation/vhandle.h"
#include "foundation/vprm.h"

class vRequestChannel;

// An answer item carrying an object; the report owns the object until the
// receiver takes it.
template <class T>
class vObjectAnswer : public vAnswer {
 public:
  // object may be null: the item is then the integer 0.
  explicit vObjectAnswer(T* object)
      : vAnswer(ANSWER_ITEM, 0, nullptr), object(object), handle(vHandleRegistry::add<T>(object)) {
    setItem(new vPrm(int32_t(handle)));
    if (object && handle == 0) {
      // No handle left: the object cannot travel.
      delete object;
      this->object = nullptr;
    }
  }
  ~vObjectAnswer() override {
    if (handle && vHandleRegistry::remove(handle)) delete object;
  }

 private:
  T* object;
  uint32_t handle;
};

// The object an item carries, taken over by the caller (its handle is
// removed); null for the integer 0, for an unknown handle, one of another
// type or one already taken.
template <class T>
T* vTakeObject(const vPrm* item) {
  if (!item || item->getType() != vPrm::typeInt || item->getInt() == 0) return nullptr;
  const uint32_t handle = uint32_t(item->getInt());
  T* object = vHandleRegistry::find<T>(handle);
  if (!object || !vHandleRegistry::remove(handle)) return nullptr;
  return object;
}

// The end of a shaped answer: ANSWER_DONE (value: the result word) with the
// raw answer items as the transport received them.
class vRawAnswer : public vAnswer {
 public:
  vRawAnswer(int32_t result, std::unique_ptr<vPrmList> raw)
      : vAnswer(ANSWER_DONE, result), raw(std::move(raw)) {}
  std::unique_ptr<vPrmList> takeList() { return std::move(raw); }

 private:
  std::unique_ptr<vPrmList> raw;
};

// Shapes one answer on the worker thread. post hands one report to the
// transport's answer target and returns the target's answer (0: stop).
class vAnswerShaper {
 public:
  using Post = std::function<int32_t(vStatus* report)>;
  virtual ~vAnswerShaper() = default;
  // Each raw item, in order, from index 0. False: a post was refused, the
  // answer ends at once without an end report.
  virtual bool onItem(int32_t index, const vPrm& item, const Post& post) = 0;
  // After the last item (not after a refusal); false when refused.
  virtual bool onEnd(const Post& post) = 0;
};

// What a worker routine of a code sees of its transport: exchanges with the
// module's service, each on the worker thread and waited for, and posts to
// the transport's answer target.
class vWorkerPort {
 public:
  virtual ~vWorkerPort() = default;
  // One exchange; answer receives the items. False when it failed, was
  // refused or was cancelled (errorCode then tells which).
  virtual bool exchange(uint8_t code, int32_t moduleId, const vPrmList& list, vPrmList& answer) = 0;
  // Hands an answer to the target (the item taken over); 0: stop.
  virtual int32_t post(uint32_t code, int32_t value, vPrm* item = nullptr) = 0;
  // The service runs in this process (the session is called directly).
  virtual bool inProcess() const = 0;
  // The status code of the transport's (or its session's) error; 0: none.
  virtual uint32_t errorCode() = 0;
};

struct vAnswerRoutine {
  // Runs the whole request on the transport's worker thread instead of the
  // standard exchange (moduleId and the request list as sent). The routine
  // posts every answer itself, its end included; the transport adds none.
  std::function<void(vWorkerPort& port, int32_t moduleId, const vPrmList& request)> runWorker;
  // The shaper of one request (the request list as sent); worker thread.
  std::function<std::unique_ptr<vAnswerShaper>(const vPrmList& request)> makeShaper;
  // Delivers a cached answer (the raw items) to the channel's window on the
  // owner's thread. It may spread the work over later turns of the owner's
  // answer queue; it calls channel.endCachedDelivery() once it has finished
  // or found the channel cancelled.
  std::function<void(vRequestChannel& channel, std::unique_ptr<vPrmList> cached)> deliverCached;
};

// Registers (or, with an empty routine, removes) the routine of a code.
void vRegisterAnswerRoutine(uint8_t code, const vAnswerRoutine& routine);
// The routine of a code, or null.
const vAnswerRoutine* vFindAnswerRoutine(uint8_t code);
