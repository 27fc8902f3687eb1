// libFuzzer target: the HTTP request parser over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/vhttpmessage.h"
#include "foundation/vhttprequest.h"
#include "foundation/vstream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Small limits, so that long inputs reach the limit checks.
  static bool once = [] {
    vHTTPLimitRequestFieldsize = 512;
    vHTTPLimitRequestFields = 20;
    vHTTPLimitRequestLine = 512;
    vHTTPLimitRequestBody = 100000;
    return true;
  }();
  (void)once;
  vMemStream in(uint32_t(size + 1), 1024);
  in.writeBlock(data, uint32_t(size));
  in.flush(-1);
  in.seek(0, 0);
  if (vHTTPRequest* r = vHTTPRequest::getRequest(&in)) {
    r->splitQuery();
    const char* value = nullptr;
    while (r->nextParam(&value)) {}
    r->getCookie("a");
    delete r;
  }
  return 0;
}
