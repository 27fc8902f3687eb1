#include "search/vssearchsession.h"

vsSearchSession::vsSearchSession(void* engine, int32_t kind) : vsStorageSession(engine, kind) {}

vsSearchSession::~vsSearchSession() = default;
