/*
 * Passes engine and kind on to the search session base unchanged.
 */
#include "service/vdatasocket.h"

vDataSocket::vDataSocket(void* engine, int32_t kind) : vsSearchSession(engine, kind) {}

vDataSocket::~vDataSocket() = default;
