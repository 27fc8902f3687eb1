// The users file read from arbitrary bytes (a document server reads it at
// start): a list either reads whole or is refused and left empty; what reads
// must write and read back to the same count.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/vstream.h"
#include "users/vsecuserlist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  void* block = vAlloc(size ? size : 1);
  if (size) std::memcpy(block, data, size);
  vMemStream in(block, uint32_t(size), 0);
  vSecUserList list;
  if (!list.get(&in)) {
    if (list.getCount() != 0) std::abort();
    return 0;
  }
  vMemStream out;
  if (!list.put(&out)) return 0;
  out.seek(0, 0);
  vSecUserList back;
  if (!back.get(&out) || back.getCount() != list.getCount()) std::abort();
  return 0;
}
