// The pattern-search stream: finds every occurrence of a byte pattern in the
// rest of its downstream and hands each to a handler.
//
// The link index of the search engine, the card form code, the HTML link
// rewriting and the request service derive from it or run searches with it.
// The handler is called with the stream standing on the occurrence, so that it
// may read what follows; it also sees the search window around it.
#pragma once

#include <cstdint>

#include "foundation/vbmsearch.h"
#include "foundation/vstream.h"

// A pipe stream without an own buffer over the downstream; it does not own it.
class vFindStream : public vPipeStream {
 public:
  // exact non-zero: the pattern is matched byte for byte; 0: text and pattern
  // are compared upper-cased (code page 1251, or 866 by the searcher's mode).
  vFindStream(vStream* downstream, uint32_t exact);

  // Searches the downstream from its current position to its size, in
  // windows of max(4 x pattern length, 65536) bytes that overlap by the
  // pattern length. For each occurrence: the stream is moved to it,
  // onFound is called, and the stream is moved back. Occurrences do not
  // overlap (the search goes on a pattern length after one), and each is
  // reported once even where windows overlap. True when a handler stopped
  // the search; false when the data ended or a read failed.
  bool scan(const vBMSearch& searcher);

  // The handler: `at` points at the occurrence inside the search window (the
  // byte before a window's first data byte is 0; the window holds the
  // pattern's length at least from `at` on). Non-zero goes on searching, 0
  // stops.
  virtual int onFound(const uint8_t* at, const vBMSearch& searcher) = 0;

 protected:
  uint32_t exact;
};
