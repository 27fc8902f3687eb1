// The GIF reader over arbitrary bytes: pictures come with documents and
// update packages. Beyond not crashing or hanging: no picture above the
// pixel bound is allocated, and what was read draws and writes back.
#include "picture_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return pictureFuzzOne(data, size, vPicture::kindGif);
}
