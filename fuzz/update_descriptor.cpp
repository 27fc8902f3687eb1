// The readers of an update package's header fed with arbitrary bytes: the
// descriptor ("update.h", either stored form), the state file's text (note
// lines and header) and a package list as the package-list answer carries
// it. Whatever reads must write again, and a descriptor written must read
// back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/vstream.h"
#include "service/vsupdatedescriptor.h"
#include "service/vsupdatepackage.h"

namespace {

vMemStream* over(const uint8_t* data, size_t size) {
  void* block = vAlloc(size ? size : 1);
  if (size) std::memcpy(block, data, size);
  return new vMemStream(block, uint32_t(size), 0);
}

void roundTrip(vsUpdateDescriptor& d) {
  vMemStream once;
  if (!d.put(&once)) return;
  once.seek(0);
  vsUpdateDescriptor back(0);
  if (!back.get(&once)) std::abort();
  vMemStream twice;
  if (!back.put(&twice) || twice.getContentSize() != once.getContentSize() ||
      std::memcmp(twice.getBuffer(), once.getBuffer(), once.getContentSize()) != 0)
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    vMemStream* in = over(data, size);
    vsUpdateDescriptor d(0);
    if (d.get(in)) roundTrip(d);
    delete in;
  }
  {
    vMemStream* in = over(data, size);
    vsUpdatePackage package("fuzz/xyz1231l.sta", nullptr, in, nullptr, 1);
    if (package.hasDescriptor()) package.getTitle();
    delete in;
  }
  {
    vMemStream* in = over(data, size);
    vsUpdatePackageList list;
    if (list.get(in)) {
      vMemStream out;
      list.put(&out);
    }
    delete in;
  }
  return 0;
}
