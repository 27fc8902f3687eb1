// The gallery's screen grab: the root window's pixels as the X server holds
// them (whatever windows and scale the toolkit has), written as PNG. Apart
// from the states: Xlib's macros would clash with the toolkit's names.
#include <wx/image.h>
#include <wx/utils.h>

#include <string>

#include "gallery/gallery.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace gallery {

namespace {

// A colour channel of a pixel: its bits under the mask, scaled to 0..255.
struct Channel {
  unsigned long mask;
  int shift = 0;
  unsigned long max = 0;
  explicit Channel(unsigned long m) : mask(m) {
    while (m && !(m & 1)) {
      m >>= 1;
      ++shift;
    }
    max = m;
  }
  unsigned char of(unsigned long pixel) const {
    if (!max) return 0;
    return static_cast<unsigned char>(((pixel & mask) >> shift) * 255 / max);
  }
};

} // namespace

bool saveScreen(const std::string& path) {
  // The toolkit's own connection where it has one: the server then answers
  // after it has done every drawing request the toolkit sent before.
  const wxDisplayInfo toolkit = wxGetDisplayInfo();
  const bool own = toolkit.type != wxDisplayX11 || !toolkit.dpy;
  Display* display = own ? XOpenDisplay(nullptr) : static_cast<Display*>(toolkit.dpy);
  if (!display) return false;
  const Window root = DefaultRootWindow(display);
  XWindowAttributes attributes;
  bool ok = false;
  if (XGetWindowAttributes(display, root, &attributes)) {
    XImage* pixels = XGetImage(display, root, 0, 0, unsigned(attributes.width),
                               unsigned(attributes.height), AllPlanes, ZPixmap);
    if (pixels) {
      const Channel red(pixels->red_mask), green(pixels->green_mask), blue(pixels->blue_mask);
      wxImage image(pixels->width, pixels->height, false);
      unsigned char* rgb = image.GetData();
      for (int y = 0; y < pixels->height; ++y) {
        for (int x = 0; x < pixels->width; ++x) {
          const unsigned long pixel = XGetPixel(pixels, x, y);
          *rgb++ = red.of(pixel);
          *rgb++ = green.of(pixel);
          *rgb++ = blue.of(pixel);
        }
      }
      XDestroyImage(pixels);
      if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
      ok = image.SaveFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG);
    }
  }
  if (own) XCloseDisplay(display);
  return ok;
}

} // namespace gallery
