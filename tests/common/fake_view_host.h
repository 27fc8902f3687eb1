// A base view's window for the tests: the fake metrics, no screen; the
// client size is the tests' to set.
#pragma once

#include "view/vdraw.h"
#include "view/vview.h"

struct FakeViewHost : vViewHost {
  explicit FakeViewHost(vSize size = {400, 300}) : size(size) {}

  vSize size;
  vFakeDraw dc;
  vSize clientSize() override { return size; }
  vDrawContext* measureContext() override { return &dc; }
  void invalidate(const vRect*, bool) override {}
  void scrollWindow(int32_t, int32_t) override {}
  void setScrollBar(bool, int32_t, int32_t, int32_t) override {}
  void setCaret(const vRect*) override {}
  bool hasFocus() override { return true; }
  void setFocus() override {}
  void captureMouse(bool) override {}
  void setCursor(int32_t) override {}
  void setTip(const char*, const vRect*) override {}
};
