// A condition for the waits of the gallery and the window tests: a window
// stays where it is. The window manager may move a window after it shows
// (to centre or to fit it), and a click or a picture aimed at the place it
// had finds it elsewhere.
#pragma once

#include <wx/window.h>

#include <chrono>
#include <functional>
#include <memory>

// True once the window's place on the screen has not changed for `still`.
inline std::function<bool()> vPlaceHeld(
    wxWindow* window, std::chrono::milliseconds still = std::chrono::milliseconds(150)) {
  auto last = std::make_shared<wxRect>(window->GetScreenRect());
  auto since =
      std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
  return [=] {
    const wxRect now = window->GetScreenRect();
    const auto t = std::chrono::steady_clock::now();
    if (now != *last) {
      *last = now;
      *since = t;
    }
    return t - *since >= still;
  };
}
