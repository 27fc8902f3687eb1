// The request service's part of the protocol table (protocol/vsprotocol.h):
// the handler of every code the service answers. The dispatcher
// (vDataSocket::serveRequest) reads a code's row there (its right, its
// lock, its items) and its handler here; a test checks that every code the
// table gives the service has a handler and every handler a code.
#pragma once

#include <cstdint>

#include "protocol/vsprotocol.h"

class vDataSocket;
class vPrmList;

// One request, as a handler receives it.
struct vsRequest {
  int32_t moduleId;
  int32_t code; // the low byte of the code word
  const vPrmList* input;
  vPrmList* output;
};

// A handler answers into request.output and reports failure only through the
// session's status. Its return value is not examined.
using vsRequestHandler = int32_t (*)(vDataSocket& session, const vsRequest& request);

struct vsHandlerRow {
  int32_t code; // for the card-field row: its first code, 150
  vsRequestHandler handler;
};

// The protocol row of a code the service answers (its low byte); null for a
// code without a row and for the codes the service leaves to others.
const vsProtocolRow* vsFindRequest(int32_t code);

// The handler of a code the service answers; null for any other.
vsRequestHandler vsFindHandler(int32_t code);

// Every handler row, in code order.
const vsHandlerRow* vsHandlerRows(int32_t& count);
