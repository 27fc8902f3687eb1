// The bookmark readers over arbitrary bytes: the tree record form (the
// clipboard's "Marcer Format" and the older single-file store) and the four
// bookmark files, which the document windows also open from outside.
// Input: one selector byte (0 tree record, 1 text, 2 list, 3 query, 4 note
// bookmark file), then the bytes.
#include <cstdint>
#include <string>

#include "foundation/vstream.h"
#include "lists/vsmarceritem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const int selector = data[0] % 5;
  vMemStream m(uint32_t(size) + 16, 1024);
  m.writeBlock(data + 1, uint32_t(size - 1));
  m.seek(0);
  std::unique_ptr<vsMarcerItem> item;
  if (selector == 0) {
    item = vsMarcerItem::createByKind(vsMarcerItem::kindFolder);
    if (item->readTree(&m)) {
      // What was read writes back and reads again the same.
      vMemStream out;
      item->writeTree(&out);
      out.seek(0);
      auto again = vsMarcerItem::createByKind(vsMarcerItem::kindFolder);
      if (!again->readTree(&out)) __builtin_trap();
    }
    return 0;
  }
  item = vsMarcerItem::createByKind(selector + 1);
  if (item->get(&m)) {
    vMemStream out;
    item->put(&out);
    item->getBaseName();
  }
  return 0;
}
