// The screen's pixels as the X server holds them now, for the window tests
// that look at what a window drew.
//
// The toolkit reads the screen through the cairo surface of the root window,
// which it keeps for the whole process; cairo keeps the image it fetched for
// a read beside that surface and hands it out again on the next read unless
// the surface was told its pixels changed. Without that a test reading the
// place where an earlier test's window stood got the earlier window's pixels.
#pragma once

#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/image.h>

#include <dlfcn.h>

namespace wxtest {

inline wxImage screenPixels(const wxRect& r) {
  wxBitmap shot(r.width, r.height, 24);
  wxScreenDC screen;
  // cairo is loaded with the toolkit; its two calls are looked up in the
  // process rather than linked.
  using Target = void* (*)(void*);
  using MarkDirty = void (*)(void*);
  static const auto target = reinterpret_cast<Target>(dlsym(RTLD_DEFAULT, "cairo_get_target"));
  static const auto markDirty =
      reinterpret_cast<MarkDirty>(dlsym(RTLD_DEFAULT, "cairo_surface_mark_dirty"));
  void* context = screen.GetImpl() ? screen.GetImpl()->GetCairoContext() : nullptr;
  if (context && target && markDirty) markDirty(target(context));
  {
    wxMemoryDC dc(shot);
    dc.Blit(0, 0, r.width, r.height, &screen, r.x, r.y);
  }
  return shot.ConvertToImage();
}

} // namespace wxtest
