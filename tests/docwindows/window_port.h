// A document window's core without a window: its panes have fake metrics,
// and its port records the message boxes (answered with `answer`), the
// clipboard and the closes. For the tests that walk a window over a real
// base, in process and through the document server.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "docwindows/vrutownd.h"
#include "foundation/vcodepage.h"
#include "view/vdraw.h"

namespace docwindows_test {

class WindowPane : public vDocPane {
 public:
  using vDocPane::vDocPane;
  vDrawContext* drawContext() override { return &dc; }
  int32_t clientWidth() override { return 600; }
  int32_t clientHeight() override { return 400; }
  vFakeDraw dc;
};

class WindowPort : public vDocWindowPort {
 public:
  int32_t messageBox(const char* text, uint32_t) override {
    boxes.push_back(vFromCp1251(text));
    return answer;
  }
  bool openWindow(std::unique_ptr<vViewDescriptor>) override { return true; }
  void closeFrame() override { ++closes; }
  void resumeClose() override { ++resumed; }
  vDocPane* makePane(int32_t kind) override {
    panes.push_back(std::make_unique<WindowPane>(window, kind));
    return panes.back().get();
  }
  void putClipboard(const vString& text) override { clipboard.push_back(text.c_str()); }

  CrutoWnd* window = nullptr;
  std::vector<std::unique_ptr<WindowPane>> panes;
  std::vector<std::string> boxes;
  std::vector<std::string> clipboard;
  int32_t answer = vIdNo;
  int closes = 0;
  int resumed = 0;
};

} // namespace docwindows_test
