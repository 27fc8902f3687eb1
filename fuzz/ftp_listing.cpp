// The FTP listing parsers fed with arbitrary server answers: every line of the
// input read as a Unix and as a DOS listing line. A listed name that passes
// as a bare name must stay right inside the folder it is joined to, as the
// update sources rely on when they take names from a listing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/vbarename.h"
#include "foundation/vftplisting.h"

namespace {

void checkName(const vString& name) {
  const char* text = name.c_str();
  if (!vIsBareName(text)) return;
  const size_t length = std::strlen(text);
  if (length == 0 || length > 255 || std::strchr(text, '/') || std::strchr(text, '\\') ||
      std::strcmp(text, ".") == 0 || std::strcmp(text, "..") == 0)
    std::abort();
  for (const char* c = text; *c; ++c)
    if (static_cast<unsigned char>(*c) < 0x20) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    // The client reads a listing line up to LF or a zero byte.
    const std::string line = text.substr(at, end - at).c_str();
    vDirEntry unixEntry;
    vFtpParseUnixListLine(unixEntry, line.c_str(), 1700000000);
    checkName(unixEntry.name);
    vDirEntry dosEntry;
    vFtpParseDosListLine(dosEntry, line.c_str());
    checkName(dosEntry.name);
    at = end + 1;
  }
  return 0;
}
