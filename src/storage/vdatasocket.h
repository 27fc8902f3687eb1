// The session object of the database service, as far as module storage needs
// it: its status (the session's last error), its session key, and its hold on
// the process-wide base lock; plus the engine-error hook that attaches engine
// errors to the session holding the base lock.
//
// The request service owns the session's other duties (module selection,
// rights, caches, the request dispatcher) and extends this class in place.
#pragma once

#include <cstdint>

#include "foundation/vstatus.h"

class vProgressSink;

class vDataSocket : public vStatus {
 public:
  // engine: a shared engine task, or null (the module base's own session uses
  // none); kind: the session kind, 0 for the module base's own session.
  explicit vDataSocket(void* engine = nullptr, int32_t kind = 0);
  ~vDataSocket() override;

  vDataSocket(const vDataSocket&) = delete;
  vDataSocket& operator=(const vDataSocket&) = delete;

  // The 32-bit key by which the module base sorts the live sessions; 0 for
  // the module base's own session.
  uint32_t getSessionKey() const { return sessionKey; }
  void setSessionKey(uint32_t key) { sessionKey = key; }
  int32_t getKind() const { return kind; }

  // ---- the base lock (see vslockregistry.h) ----
  // Takes the base lock in exclusive mode under the operation name, waiting at
  // most vsBaseLockWait() ms; non-zero when taken, 0 after a time-out (with
  // the "lockBaseRead error" dump written).
  int32_t lockBaseRead(const char* operation);
  // Gives the base lock back.
  void unlockBaseRead();
  // Second names of the same two operations.
  int32_t lockBase(const char* operation) { return lockBaseRead(operation); }
  void unlockBase(int32_t /*ignored*/ = 0) { unlockBaseRead(); }
  // lockBase for a request that reports progress; non-zero when taken.
  int32_t lockBaseFor(vProgressSink* progress, const char* operation);

  // The session that receives engine errors when no session holds the base
  // lock: the module base's own session (set by the module base when it
  // opens, cleared when it closes).
  static void setServiceSession(vDataSocket* session);
  static vDataSocket* getServiceSession();

 protected:
  void* engine;
  int32_t kind;
  uint32_t sessionKey = 0;
};

// The engine's error reporter: sets erDbError with the text on the session that
// holds the base lock, or on the module base's own session when none holds it,
// unless that session already holds an error. Always returns 1.
int dbsEngineError(const char* text);
