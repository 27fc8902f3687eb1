// The search-condition and document-set readers over arbitrary bytes: both
// arrive inside request parameters and stored queries from outside. Beyond not
// crashing: what was read, written and read again, writes the same bytes.
#include "foundation/vstream.h"
#include "searchcore/vdocset.h"
#include "searchcore/vsearchcond.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

template <class T>
std::string written(T& object) {
  vMemStream out(0, 1024);
  object.put(&out);
  return std::string(reinterpret_cast<const char*>(out.getBuffer()), out.getContentSize());
}

std::unique_ptr<vMemStream> over(const uint8_t* data, size_t size) {
  void* block = vAlloc(size ? size : 1);
  if (!block) return nullptr;
  std::memcpy(block, data, size);
  return std::make_unique<vMemStream>(block, uint32_t(size), 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the reader; the rest is its input.
  const bool asDocSet = data[0] & 1;
  auto in = over(data + 1, size - 1);
  if (!in) return 0;
  if (asDocSet) {
    vDocSet set;
    if (!set.get(in.get())) return 0;
    set.setLegacyLayout(0);
    const std::string once = written(set);
    auto again = over(reinterpret_cast<const uint8_t*>(once.data()), once.size());
    vDocSet back;
    if (!back.get(again.get()) || written(back) != once) std::abort();
    for (int32_t i = 0; i < set.count() && i < 64; ++i) {
      int32_t m = 0;
      set.at(i, &m);
      set.relevanceAt(i);
    }
    return 0;
  }
  std::unique_ptr<vSearchCondition> c(readSearchCondition(in.get()));
  if (!c || c->field == 0) return 0;
  c->describe();
  if (c->kind == 4) return 0; // keeps partial reads: no round-trip promise
  const std::string once = written(*c);
  auto again = over(reinterpret_cast<const uint8_t*>(once.data()), once.size());
  std::unique_ptr<vSearchCondition> back(readSearchCondition(again.get()));
  if (!back || written(*back) != once) std::abort();
  return 0;
}
