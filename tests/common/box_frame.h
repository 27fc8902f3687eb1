// A test's top-level window that owns the message box of the windows made in
// it (vAskWindowBox finds it above them), as the main frame owns the
// program's: the test answers the boxes instead of a user.
#pragma once

#include <wx/frame.h>

#include <cstdint>
#include <functional>

#include "shell/vmessagebox.h"
#include "shell/vwxboxowner.h"

namespace wxtest {

class BoxFrame : public wxFrame, public vBoxOwner {
 public:
  using wxFrame::wxFrame;
  // The answer to a box (text in code page 1251); none: OK for an OK box,
  // Cancel otherwise, as the program answers without a window.
  std::function<int32_t(const char* text, uint32_t type)> box;
  int32_t askBox(const char* text, uint32_t type) override {
    if (box) return box(text, type);
    return vMessageBoxes().ask(text, type);
  }
};

} // namespace wxtest
