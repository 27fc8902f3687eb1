// The document server's frame reader fed with arbitrary bytes as one
// connection's input: login frames, request frames and HTTP POST bodies, one
// after another until a frame is refused or the bytes end. Command 74's
// upload block is skipped as the server reads it.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/vstream.h"
#include "vdocframe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  void* block = vAlloc(size ? size : 1);
  if (size) std::memcpy(block, data, size);
  vMemStream conn(block, uint32_t(size), 0);
  vDocRoad road = vDocRoad::unknown;
  bool loggedIn = false;
  for (int frames = 0; frames < 64; ++frames) {
    vDocLimitStream in(&conn, vDocMaxList);
    vDocFrame f;
    if (!vDocReadFrame(in, f, 1u << 20, road, loggedIn)) break;
    loggedIn = loggedIn || f.isLogin;
    uint8_t buf[4096];
    for (uint32_t left = f.uploadLength; left;) {
      uint32_t n = left < sizeof buf ? left : uint32_t(sizeof buf);
      if (!in.readExact(buf, n)) break;
      left -= n;
    }
    if (in.isError()) break;
  }
  return 0;
}
