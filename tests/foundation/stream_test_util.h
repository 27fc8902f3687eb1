// Test helpers over memory streams: make one from bytes, take its contents,
// read any stream to its end.
#pragma once

#include "foundation/vstream.h"

#include <string>

inline std::string contentOf(vMemStream& m) {
  return std::string(reinterpret_cast<const char*>(m.getBuffer()), m.getContentSize());
}

inline vMemStream* memOf(const std::string& bytes) {
  vMemStream* m = new vMemStream(uint32_t(bytes.size() + 1), 1024);
  m->writeBlock(bytes.data(), uint32_t(bytes.size()));
  m->seek(0, 0);
  return m;
}

// Reads a stream to its end in pieces of `piece` bytes.
inline std::string readAll(vStream& s, uint32_t piece = 1000) {
  std::string out;
  std::string buf(piece, '\0');
  for (;;) {
    uint32_t got = s.readBlock(buf.data(), piece);
    if (got == 0) break;
    out.append(buf.data(), got);
  }
  return out;
}
