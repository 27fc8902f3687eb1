// The session of the database service as the search engine sees it: the
// storage session (storage/vsstoragesession.h) with the searches over a
// module's word indexes, attributes and links. The request service's
// vDataSocket derives from this class; code of the search library takes a
// vsSearchSession.
#pragma once

#include <cstdint>

#include "storage/vsstoragesession.h"

class vsSearchSession : public vsStorageSession {
 public:
  // engine and kind as for vsStorageSession.
  explicit vsSearchSession(void* engine = nullptr, int32_t kind = 0);
  ~vsSearchSession() override;
};
