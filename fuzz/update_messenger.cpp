// The reader of the update messenger's stored form (the answer of request 58
// a client reads from a server) fed with arbitrary bytes. What reads must
// write again to exactly the bytes it consumed, and read back to the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/vstream.h"
#include "storage/vsupmessenger.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  void* block = vAlloc(size ? size : 1);
  if (size) std::memcpy(block, data, size);
  vMemStream in(block, uint32_t(size), 0);
  vsUpMessenger copy(0);
  const bool read = copy.get(&in);
  vMemStream out;
  if (!copy.put(&out)) std::abort();
  if (!read) return 0;
  const uint32_t consumed = uint32_t(in.getPosition());
  if (out.getContentSize() != consumed || std::memcmp(out.getBuffer(), data, consumed) != 0)
    std::abort();
  out.seek(0);
  vsUpMessenger again(0);
  if (!again.get(&out) || again.getMessageCount() != copy.getMessageCount()) std::abort();
  return 0;
}
