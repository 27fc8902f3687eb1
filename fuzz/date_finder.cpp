// The date finder over arbitrary bytes as the free text of a speed search.
// Beyond not crashing: every range it gives is a valid span of days, and a
// text in which nothing was found comes back unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/varray.h"
#include "foundation/vstring.h"
#include "searchcore/datefinder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  // A text holds no zero byte.
  std::string bytes(reinterpret_cast<const char*>(data), size);
  bytes = bytes.substr(0, bytes.find('\0'));
  vString text(bytes.c_str());
  vArray ranges;
  DateFinder finder;
  const int32_t found = finder.find(ranges, text, " ,;:!?()\"\t\r\n");
  if (found != ranges.getCount()) std::abort();
  if (found == 0 && bytes != text.c_str()) std::abort();
  for (int32_t i = 0; i < ranges.getCount(); ++i) {
    auto* range = static_cast<DateRange*>(ranges.at(i));
    if (!range->from.isValid() || !range->to.isValid()) std::abort();
    if (range->from.hour() || range->to.hour()) std::abort();
  }
  return 0;
}
