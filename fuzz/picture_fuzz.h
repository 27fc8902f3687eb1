// The body shared by the picture reader targets.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/vstream.h"
#include "view/vdraw.h"
#include "view/vpicture.h"

inline int pictureFuzzOne(const uint8_t* data, size_t size, int32_t kind) {
  // A smaller bound than the program's keeps each run fast; the check is
  // the same.
  static const bool bounded = (vPicture::setPixelLimit(1 << 18), true);
  (void)bounded;
  void* block = vAlloc(size ? size : 1);
  if (!block) return 0;
  std::memcpy(block, data, size);
  vMemStream in(block, uint32_t(size), 0);
  vPicture pic;
  bool ok = pic.load(&in, kind);
  if (kind == vPicture::kindBmp && !ok) {
    // The clipboard's form, without the file header.
    in.clearError();
    in.seek(0, 0);
    ok = pic.readBmp(&in, false);
  }
  if (!ok) return 0;
  if (int64_t(pic.getWidth()) * pic.getHeight() > vPicture::pixelLimit()) std::abort();
  for (int32_t i = 0; i < pic.getFrameCount(); ++i)
    if (int64_t(pic.getFrame(i)->getWidth()) * pic.getFrame(i)->getHeight() >
        vPicture::pixelLimit())
      std::abort();
  vFakeDraw dc;
  pic.draw(&dc, {0, 0, 64, 64});
  if (pic.getWidth() > 0 && pic.getHeight() > 0 && pic.getWidth() * pic.getHeight() <= 4096) {
    vMemStream out(0, 4096);
    if (!pic.writeGif(&out)) std::abort();
  }
  return 0;
}
