// libFuzzer target: the card reader over arbitrary bytes (a card's stored form
// comes from update packages and remote servers), followed by the operations
// that walk the body it read: pictures, field anchors, and writing it again.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "foundation/vstream.h"
#include "storage/vscard.h"
#include "storage/vsscheme.h"

namespace {

// Input bytes are loaded as a card against one fixed scheme of eight fields, which mixes plain,
// dictionary, rubric, date and repeated ones. The card is then walked and written out, and that
// output is loaded into a second card. Results are not compared, so only a crash or a hang shows a
// failure.
const char kDescription[] =
    "[Module]\r\nName=M\r\nFieldCount=8\r\n"
    "[Module.1]\r\nSection=DateLoad\r\n[DateLoad]\r\nName=a\r\nID=1\r\n"
    "[Module.2]\r\nSection=DocText\r\n[DocText]\r\nName=b\r\nID=5\r\n"
    "[Module.3]\r\nSection=DocName\r\n[DocName]\r\nName=c\r\nID=6\r\nNeed=True\r\n"
    "[Module.4]\r\nSection=Kind\r\n[Kind]\r\nName=d\r\nID=7\r\nDictionaryItems="
    "1\r\nDictionaryItems1=x\r\n"
    "[Module.5]\r\nSection=Rub\r\n[Rub]\r\nName=e\r\nID=8\r\nFieldType=Rubric\r\nMultiCount="
    "True\r\n"
    "[Module.6]\r\nSection=Dt\r\n[Dt]\r\nName=f\r\nID=9\r\nFieldType=Date\r\nMultiCount=True\r\n"
    "[Module.7]\r\nSection=Ldt\r\n[Ldt]\r\nName=g\r\nID=10\r\nFieldType=LongDate\r\n"
    "[Module.8]\r\nSection=Note\r\n[Note]\r\nName=h\r\nID=11\r\nCase=NO\r\n";

// Built on the first call and kept for the life of the process, so later inputs skip the file
// work. If mkdtemp fails, the description goes straight into /tmp.
vsScheme* scheme() {
  static vsScheme* s = [] {
    char dir[] = "/tmp/fuzz_card_XXXXXX";
    std::string path = std::string(mkdtemp(dir) ? dir : "/tmp") + "/m.mdf";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fputs(kDescription, f);
      std::fclose(f);
    }
    return new vsScheme(path.c_str());
  }();
  return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vMemStream in(uint32_t(size + 1), 1024);
  in.writeBlock(data, uint32_t(size));
  in.flush(-1);
  in.seek(0, 0);
  vsCard card(1000);
  // The parity of the length picks the last argument, so both values get tried: 4 bytes give
  // false, 5 give true.
  card.load(scheme(), &in, (size & 1) != 0);
  card.collectPictureNames();
  for (int32_t i = 0; i < card.getValues().getCount(); ++i)
    card.getValues().item(i)->setChanged(true);
  card.collectLinkedValues(nullptr);
  vDateTime zero;
  zero.setZero();
  card.refreshFieldAnchors(zero, nullptr);
  vMemStream out;
  card.putHtml(&out);
  // Back to the start, or the second load would begin after the written bytes.
  out.seek(0);
  vsCard again(1000);
  again.load(scheme(), &out, false);
  return 0;
}
