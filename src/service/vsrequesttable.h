// The request protocol's table: every request code the service answers, with
// its name, its handler, the right a session needs for it and how it holds
// the base lock. The dispatcher (vDataSocket::serveRequest), the rights check
// and the tests all read this one table, so that a code, its right and its
// handler cannot drift apart.
//
// A row without a handler is a code whose handler is not built yet: the
// dispatcher answers it with erRequestNotYet and runs nothing.
#pragma once

#include <cstdint>

#include "storage/vsrequestcode.h"

class vDataSocket;
class vPrmList;

// Rights of a session in a module: the high bits of a rights-list item.
enum vsRight : uint32_t {
  vsRightNone = 0,
  vsRightRead = 0x10000,
  vsRightEdit = 0x20000,
  vsRightAdmin = 0x40000,
  vsRightCopy = 0x200000,
  vsRightAttach = 0x400000,
  vsRightAll = vsRightRead | vsRightEdit | vsRightAdmin | vsRightCopy | vsRightAttach,
};

// How a request holds the base lock.
enum class vsLockMode : uint8_t {
  held,     // taken as "serveRequest=%d" around the module check and the handler
  none,     // answered at once, without the lock and without the module check
  own,      // taken under the request's own name, without the module check
  released, // taken for the module check, given up while the handler runs and
            // taken again as "Endof <name>" afterwards
};

// Items of the input record that carry handles of in-process objects
// (vhandle.h); a remote session may send only 0 there.
enum vsHandleItems : uint8_t {
  vsHandlesNone = 0,
  vsHandleLast = 1,  // the last item: the caller's progress sink
  vsHandleItem2 = 2, // items 2 up to the one before the last: cards (document loading)
};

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

struct vsRequestRow {
  int32_t code; // for the card-field row: its first code, 150
  const char* name;
  vsRequestHandler handler; // null: not built yet
  uint32_t right;           // vsRight bits every one of which the session needs
  vsLockMode lock;
  bool inProcessOnly; // answers objects of the process (streams)
  uint8_t handles;    // vsHandleItems
  const char* input;  // the leading items a handler reads: 'i' integer, 't'
                      // text, 'b' binary; null when the handler checks itself
};

// The row of a request code (its low byte): codes 150-249 and 251-255 share
// the card-field row; null for a code without a row.
const vsRequestRow* vsFindRequest(int32_t code);

// Every row, in code order, for walking the whole table.
const vsRequestRow* vsRequestRows(int32_t& count);
