// Number sets and dates read from arbitrary bytes: document sets travel in
// parameter records in both serialised forms of vLongSet and as vSet. The
// first byte picks the start number (0 or 1000); whatever is read is then
// used (members walked, written again, united with itself).
#include "foundation/vdatetime.h"
#include "foundation/vlongset.h"
#include "foundation/vset.h"
#include "foundation/vstream.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint32_t start = (data[0] & 1) ? 1000 : 0;
  vLongSet::setStart(start);
  vSet::setStart(uint16_t(start));
  ++data;
  --size;
  void* block = vAlloc(size ? size : 1);
  if (!block) return 0;
  std::memcpy(block, data, size);
  vMemStream in(block, uint32_t(size), 0);

  vLongSet a;
  if (a.get(&in)) {
    uint32_t n = 0;
    for (uint32_t m = a.first(); m != vLongSet::none && n < 100000; m = a.next()) ++n;
    a.at(a.getCount() / 2);
    vLongSet b(a);
    b.add(start + 5);
    a.unite(b);
    a.intersect(b);
    vMemStream out;
    a.put(&out);
    a.putAsWordSet(&out);
  }
  in.clearError();
  vSet w;
  if (w.get(&in)) {
    w.at(w.getCount() / 2);
    vSet copy(w);
    copy.add(uint16_t(start + 7));
    w.symmetricDifference(copy);
    vMemStream out;
    w.put(&out);
  }
  in.clearError();
  vDateTime t;
  if (t.get(&in)) t.formatDate();
  vDate d;
  if (d.get(&in)) d.formatDate();
  return 0;
}
