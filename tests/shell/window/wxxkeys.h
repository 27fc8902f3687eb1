// Key presses by key position through the X test extension, as a keyboard
// sends them: what the layout makes of them is the X server's business.
// The libraries are opened at run time, so the tests need no X headers.
#pragma once

#include <dlfcn.h>

#include <initializer_list>
#include <iterator>

namespace wxtest {

class XKeys {
 public:
  XKeys() {
    x11 = dlopen("libX11.so.6", RTLD_NOW);
    xtst = dlopen("libXtst.so.6", RTLD_NOW);
    if (!x11 || !xtst) return;
    open = reinterpret_cast<void* (*)(const char*)>(dlsym(x11, "XOpenDisplay"));
    flush = reinterpret_cast<int (*)(void*)>(dlsym(x11, "XFlush"));
    close = reinterpret_cast<int (*)(void*)>(dlsym(x11, "XCloseDisplay"));
    fake = reinterpret_cast<int (*)(void*, unsigned, int, unsigned long)>(
        dlsym(xtst, "XTestFakeKeyEvent"));
    if (open && flush && close && fake) display = open(nullptr);
  }
  ~XKeys() {
    if (display) close(display);
    if (xtst) dlclose(xtst);
    if (x11) dlclose(x11);
  }
  XKeys(const XKeys&) = delete;
  XKeys& operator=(const XKeys&) = delete;
  bool ok() const { return display != nullptr; }
  // Presses the keys in order and lets them go in reverse.
  void chord(std::initializer_list<unsigned> keys) {
    for (unsigned k : keys) fake(display, k, 1, 0);
    for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) fake(display, *it, 0, 0);
    flush(display);
  }
  // Key codes of the keyboard's places.
  static constexpr unsigned control = 37, shift = 50, m = 58, alt = 64, a = 38, c = 54, escape = 9,
                            w = 25;

 private:
  void* x11 = nullptr;
  void* xtst = nullptr;
  void* display = nullptr;
  void* (*open)(const char*) = nullptr;
  int (*flush)(void*) = nullptr;
  int (*close)(void*) = nullptr;
  int (*fake)(void*, unsigned, int, unsigned long) = nullptr;
};

} // namespace wxtest
