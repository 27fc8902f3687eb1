// Helpers shared by the search tests: bytes of a memory stream and a hex dump
// for failure messages.
#pragma once

#include <string>

#include "foundation/vstream.h"
#include "common/test_text.h"

using test_text::bytesOf;
// A hex dump for failure messages.
inline std::string hexOf(const std::string& s) {
  return test_text::hex(s);
}

// Bytes from a hex text; blanks and '|' are ignored.
inline std::string unhex(const char* h) {
  std::string out;
  int nib = -1;
  for (const char* p = h; *p; ++p) {
    int v;
    if (*p >= '0' && *p <= '9')
      v = *p - '0';
    else if (*p >= 'A' && *p <= 'F')
      v = *p - 'A' + 10;
    else if (*p >= 'a' && *p <= 'f')
      v = *p - 'a' + 10;
    else
      continue;
    if (nib < 0)
      nib = v;
    else {
      out += char(nib * 16 + v);
      nib = -1;
    }
  }
  return out;
}

template <class T>
inline std::string serialised(T& object) {
  vMemStream m(0, 1024);
  object.put(&m);
  return bytesOf(m);
}

// A read stream over a copy of the bytes.
struct ReadStream {
  explicit ReadStream(const std::string& bytes) : m(0, 1024) {
    m.write(bytes.data(), uint32_t(bytes.size()));
    m.seek(0);
  }
  vMemStream m;
};
