// libFuzzer target: the HTTP answer reader over arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "foundation/vhttpanswer.h"
#include "foundation/vhttpmessage.h"
#include "foundation/vstream.h"

// Lowers two header limits once per process, so that modest inputs can exceed them, then rewinds
// the filled stream, reads one answer from it and asks for its content type.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    vHTTPLimitRequestFieldsize = 512;
    vHTTPLimitRequestFields = 20;
    return true;
  }();
  (void)once;
  vMemStream in(uint32_t(size + 1), 1024);
  in.writeBlock(data, uint32_t(size));
  in.flush(-1);
  in.seek(0, 0);
  vHTTPAnswer a;
  a.get(&in);
  a.getContentTypeStr();
  return 0;
}
