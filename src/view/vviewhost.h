// What the base view asks of the window that shows it.
//
// vView is a plain class: it keeps the document, its layout, the caret and
// the selection, and reaches the screen only through this small interface.
// The window layer implements it over a wx window (vwxviewcanvas.h); tests
// implement it with a recording fake and the fixed metrics of vFakeDraw.
// Every coordinate here is a window coordinate (pixels from the client
// area's top-left corner).
#pragma once

#include <cstdint>

#include "view/vdraw.h"

class vPictureNotifyWindow;

struct vSize {
  int32_t width = 0, height = 0;
  bool operator==(const vSize&) const = default;
};

// Cursor indexes of the program's cursor table that the view sets.
enum vViewCursor : int32_t {
  cursorDefault = 0,
  cursorLink = 4,
  cursorText = 5,
  cursorTableLeft = 6,
  cursorTableRight = 7,
  cursorTableTop = 8,
  cursorTableBottom = 9,
};

class vViewHost {
 public:
  virtual ~vViewHost() = default;

  virtual vSize clientSize() = 0;
  // A context with the screen's metrics for measuring; it lives as long as
  // the host.
  virtual vDrawContext* measureContext() = 0;
  // Marks a part of the client area (null: all of it) to be painted again.
  virtual void invalidate(const vRect* rect, bool erase) = 0;
  // Paints what is marked now rather than at the next idle time.
  virtual void updateNow() {}
  // Off: nothing is painted until it is on again (then all of it is).
  virtual void setRedraw(bool on) {}
  // Moves the painted contents by (dx, dy) and marks the uncovered strip.
  virtual void scrollWindow(int32_t dx, int32_t dy) = 0;
  // A scroll bar: range 0 … maximum (0: no range), page and thumb position.
  virtual void setScrollBar(bool vertical, int32_t maximum, int32_t page, int32_t position) = 0;
  // The caret box in window coordinates, or null for no caret.
  virtual void setCaret(const vRect* box) = 0;
  virtual bool hasFocus() = 0;
  virtual void setFocus() = 0;
  virtual void captureMouse(bool on) = 0;
  virtual void setCursor(int32_t index) = 0;
  // A tooltip text shown while the pointer stays in rect; null rect: none.
  virtual void setTip(const char* text, const vRect* rect) = 0;
  // The window that animated pictures draw their frames into; null: none.
  virtual vPictureNotifyWindow* notifyWindow() { return nullptr; }
};

// A host without a window (printing, paging): it measures through the
// context it is given and paints, scrolls and takes the focus nowhere.
class vOffscreenViewHost : public vViewHost {
 public:
  vOffscreenViewHost(vDrawContext* dc, vSize size) : dc(dc), size(size) {}

  vSize clientSize() override { return size; }
  vDrawContext* measureContext() override { return dc; }
  void invalidate(const vRect*, bool) override {}
  void scrollWindow(int32_t, int32_t) override {}
  void setScrollBar(bool, int32_t, int32_t, int32_t) override {}
  void setCaret(const vRect*) override {}
  bool hasFocus() override { return false; }
  void setFocus() override {}
  void captureMouse(bool) override {}
  void setCursor(int32_t) override {}
  void setTip(const char*, const vRect*) override {}

 protected:
  vDrawContext* dc;
  vSize size;
};
