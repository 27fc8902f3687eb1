// Little-endian integers in byte buffers.
//
// Every byte format of the system (records, file headers, wire frames) keeps
// its integers little-endian and unaligned. Code that packs or reads such a
// buffer in place uses these instead of copying structs or writing the shifts
// again; streams have their own integer readers and writers (vstream.h).
#pragma once

#include <cstdint>

inline uint16_t vGetLe16(const uint8_t* p) {
  return uint16_t(p[0] | (p[1] << 8));
}

inline uint32_t vGetLe32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// The low 16 bits of v.
inline void vPutLe16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

inline void vPutLe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
