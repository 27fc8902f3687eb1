// Status objects, strings and arrays read from arbitrary bytes: the answer
// items of the request protocol arrive in these forms.
#include "foundation/varray.h"
#include "foundation/vstream.h"
#include "foundation/vstring.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  void* block = vAlloc(size ? size : 1);
  if (!block) return 0;
  std::memcpy(block, data, size);
  vMemStream in(block, uint32_t(size), 0);
  vArrayOf<vString> strings;
  strings.get(&in);
  in.clearError();
  vStatus status;
  if (status.get(&in)) {
    vString text;
    status.getErrorText(text);
  }
  in.clearError();
  vArray items;
  items.get(&in);
  return 0;
}
