// The code-page stream: tells code page 866 text from code page 1251 text.
//
// Settings files of the system exist in both code pages (older tools wrote
// 866). Every byte that passes through this stream is counted as a Russian
// letter in both readings; the reading whose letter frequencies lie closer to
// those of Russian text wins. The INI reader decides with it whether to convert.
#pragma once

#include <cstdint>

#include "foundation/vstream.h"

// A pipe stream without an own buffer; reading and writing both forward to the
// downstream and count the bytes. It does not own its downstream.
class vCodePageStream : public vPipeStream {
 public:
  explicit vCodePageStream(vStream* downstream);

  uint32_t readBlock(void* dst, uint32_t n) override;
  bool writeBlock(const void* src, uint32_t n) override;

  // True when the bytes counted so far read better as code page 866.
  bool isOem() const;
  // Clears all counters and totals.
  void reset();

  // Counts bytes without a downstream (what readBlock and writeBlock do to
  // the bytes they pass).
  void count(const void* data, uint32_t n);

  uint32_t total866() const { return oemTotal; }
  uint32_t total1251() const { return ansiTotal; }

 private:
  // One counter per capital letter А..Я (Ё left out), 866 reading first.
  uint32_t oemCounts[32] = {};
  uint32_t ansiCounts[32] = {};
  uint32_t oemTotal = 0;
  uint32_t ansiTotal = 0;
};
