// A window that its maker gave a message box: the pages and controls inside
// it ask that box through vAskWindowBox, which looks for the nearest such
// window at or above them; without one they ask the program's box.
#pragma once

#include <cstdint>
#include <functional>

class wxWindow;

class vBoxOwner {
 public:
  virtual ~vBoxOwner() = default;
  // Shows the text (code page 1251) in the window's box: the button pressed.
  virtual int32_t askBox(const char* text, uint32_t type) = 0;
};

int32_t vAskWindowBox(wxWindow* from, const char* text, uint32_t type);
// The box a window's maker gave it, or else the box of the window it stands
// in.
int32_t vAskWindowBox(const std::function<int32_t(const char*, uint32_t)>& given, wxWindow* from,
                      const char* text, uint32_t type);
