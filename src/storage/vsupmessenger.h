// The carrier of the progress and messages of an update reception: a
// progress sink that records what the receiving side reports, so that the
// workstation that started the reception can poll it.
//
// Only the least form is here: the module base creates one and deletes it;
// the update reception of the request service fills in the rest.
#pragma once

#include <cstdint>

#include "foundation/vprogress.h"
#include "foundation/vstatus.h"
#include "foundation/vstring.h"
#include "foundation/vsync.h"

class vsUpMessenger : public vProgressSink, public vStatus {
 public:
  // useLock: serialise access through the messenger's own lock.
  explicit vsUpMessenger(int32_t useLock = 1);
  ~vsUpMessenger() override;

  // Records texts and titles; a message is answered without asking (3 when
  // its flags have 0x02, else 0); 0 to everything once stopped.
  int32_t notify(vStatus* status, uint32_t code, vProgressArg a, vProgressArg b,
                 int32_t flag) override;

  // Asks the receiving side to stop: every later notification answers 0.
  void abort() { aborted = 1; }
  bool isAborted() const { return aborted != 0; }
  const vString& getStatusText() const { return statusText; }
  const vString& getCaption() const { return caption; }

 private:
  int32_t useLock;
  vRWLock lock;
  int32_t aborted = 0;
  vString statusText;
  vString caption;
};
