/*
 * Keeps the process-wide service session pointer and routes engine errors: to the holder of the
 * base lock, else to that session; with neither, the text is dropped.
 */
#include "storage/vdatasocket.h"

#include <atomic>

#include "storage/vslockregistry.h"

namespace {
std::atomic<vDataSocket*> serviceSession{nullptr};
}

vDataSocket::vDataSocket(void* engine, int32_t kind) : engine(engine), kind(kind) {}

vDataSocket::~vDataSocket() {
  // A session that goes away must not stay named as the engine-error sink.
  vDataSocket* self = this;
  // Clears the pointer only while it still names this object. A failed exchange overwrites its
  // first argument, hence the local copy.
  serviceSession.compare_exchange_strong(self, nullptr);
  vsClearBaseLockHolder(this);
}

void vDataSocket::setServiceSession(vDataSocket* session) { serviceSession.store(session); }
vDataSocket* vDataSocket::getServiceSession() { return serviceSession.load(); }

int32_t vDataSocket::lockBaseFor(vProgressSink* /*progress*/, const char* operation) {
  return lockBase(operation);
}

int dbsEngineError(const char* text) {
  vDataSocket* target = vsGetBaseLockHolder();
  if (!target) target = vDataSocket::getServiceSession();
  if (target && !target->isError()) target->setError(erDbError, text);
  return 1;
}
