// The session object of the request service: one per connected client (and
// one for the service itself). It is the search session
// (search/vssearchsession.h), which is the storage session with the searches,
// plus what only the service does with a session: reading requests and
// dispatching them to the handlers.
#pragma once

#include <cstdint>

#include "search/vssearchsession.h"

class vDataSocket : public vsSearchSession {
 public:
  // engine and kind as for vsStorageSession.
  explicit vDataSocket(void* engine = nullptr, int32_t kind = 0);
  ~vDataSocket() override;
};
