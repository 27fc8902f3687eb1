// Parameter-record reader fed with arbitrary bytes: the packed form (flag
// byte, plain or deflated record) and the plain serialised form. Whatever is
// read must also write, size, copy, pack and give back its carried stream
// without fault; a record that reads must serialise to exactly its size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/vprm.h"
#include "foundation/vstream.h"

namespace {

vMemStream* over(const uint8_t* data, size_t size) {
  void* block = vAlloc(size ? size : 1);
  if (size) std::memcpy(block, data, size);
  return new vMemStream(block, uint32_t(size), 0);
}

void exercise(vPrmList& r, bool repack) {
  vMemStream out;
  if (r.put(&out) && out.getContentSize() != r.size()) std::abort();
  r.checksum();
  vPrmList copy(r);
  if (copy.getCount() != r.getCount()) std::abort();
  // Packing sets up a deflate state each time: once per input is enough.
  if (vMemStream* packed = repack ? r.pack() : nullptr) {
    packed->seek(0, 0);
    vPrmList back;
    // Every record that was written whole must unpack again.
    if (!back.unpack(packed) && out.getContentSize() == r.size() && !out.isError()) std::abort();
    delete packed;
  }
  for (int32_t i = 0; i < r.getCount(); ++i) {
    if (r.seek(i, 0) < 0) break;
    vMemStream sink;
    r.extractStream(&sink);
    r.clearError();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    vMemStream* in = over(data, size);
    vPrmList r;
    r.unpack(in);
    exercise(r, true);
    delete in;
  }
  {
    vMemStream* in = over(data, size);
    vPrmList r;
    r.get(in);
    exercise(r, false);
    delete in;
  }
  return 0;
}
