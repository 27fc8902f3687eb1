// Path operations and wildcard masks over arbitrary names (names of FTP
// listings, archive members and request arguments come from outside).
// Input: one flag byte (bit 0 Unix style, bit 1 exact), then mask '\0' text.
#include "foundation/vstring.h"

#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  const bool unix = data[0] & 1, exact = data[0] & 2;
  std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t zero = rest.find('\0');
  std::string mask = rest.substr(0, zero);
  std::string text = zero == std::string::npos ? std::string() : rest.substr(zero + 1);
  text = text.substr(0, text.find('\0'));

  vStrMatchMask(mask.c_str(), text.c_str(), exact);
  vStrMatchMaskList(mask.c_str(), text.c_str(), false, exact);

  vString s(text.c_str());
  s.setUnixStyle(unix);
  s.getExtension();
  s.getFileName();
  s.getDirectory();
  s.getBaseName();
  s.getPathWithoutExtension();
  vString full(s);
  full.makeFullPath(unix ? "/base/dir" : "C:\\base\\dir");
  vString rel(s);
  rel.makeRelativePath(mask.c_str(), exact);
  vString t(s);
  t.removeTrailingSeparator();
  t.addTrailingSeparator();
  t.setExtension(mask.c_str());
  return 0;
}
