// Boyer-Moore search of a fixed byte pattern (bad-character rule only).
//
// A searcher is prepared once per pattern and then searches any number of
// buffers, forward or backward, byte for byte or without regard to the case of
// Cyrillic and Latin letters (code page 1251, or 866 with mode bit 0). Used for
// words in document texts, tags and markers in streams and cards.
#pragma once

#include "foundation/vstatus.h"

#include <cstddef>
#include <cstdint>

class vString;

class vBMSearch : public vStatus {
 public:
  // Mode bit 0: case folding by code page 866; clear: by code page 1251.
  static constexpr int32_t modeOem = 0x1;

  vBMSearch(const void* buffer, size_t length, int32_t mode = 0);
  explicit vBMSearch(const char* text, int32_t mode = 0);
  explicit vBMSearch(const vString& text, int32_t mode = 0);
  vBMSearch(const vBMSearch& other);
  vBMSearch& operator=(const vBMSearch& other);
  ~vBMSearch() override;

  // A new pattern with the current mode.
  void setPattern(const vString& text);
  void setPattern(const char* text);
  void setPattern(const void* buffer, size_t length);
  // Everything copied from other: pattern, folded pattern, tables, mode.
  void setPattern(const vBMSearch& other);

  uint32_t getLength() const { return length; }
  // The pattern bytes as given (getLength() of them; null when empty).
  const unsigned char* getPattern() const { return pattern; }
  int32_t getMode() const { return mode; }

  // Position of the first occurrence within the n bytes, or -1.
  ptrdiff_t find(const void* buffer, size_t n) const;
  ptrdiff_t findNoCase(const void* buffer, size_t n) const;
  // Start of the last occurrence lying wholly within the n bytes, or -1.
  ptrdiff_t findBackward(const void* buffer, size_t n) const;
  ptrdiff_t findBackwardNoCase(const void* buffer, size_t n) const;

  // The case fold of one byte: 1251 (mode bit 0 clear) or 866 (set).
  //   1251: b >= 0xE0 -> b - 0x20; 0xB8 -> 0xA8; a-z -> A-Z
  //   866:  0xA0..0xAF -> b - 0x20; 0xE0..0xEF -> b - 0x50; a-z -> A-Z
  static unsigned char fold(unsigned char b, int32_t mode);

 private:
  // Makes both copies of the pattern and the four shift tables. A pattern
  // must have at least one byte; an empty one leaves a searcher that finds
  // nothing (every search gives -1).
  void prepare(const void* bytes, size_t m, int32_t newMode);
  void copyFrom(const vBMSearch& other);

  unsigned char* pattern = nullptr;       // owned copy of the pattern
  unsigned char* foldedPattern = nullptr; // owned copy, every byte folded
  uint32_t length = 0;                    // m
  int32_t fwdExact[256];                  // m - 1 - last position of the byte, or m
  int32_t bwdExact[256];                  // first position of the byte, or m
  int32_t fwdFold[256];                   // as fwdExact over the folded pattern
  int32_t bwdFold[256];                   // as bwdExact over the folded pattern
  int32_t mode = 0;
};
