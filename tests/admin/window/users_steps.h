// The steps of the users' window tests: real input (the toolkit's
// simulator, and xdotool for Cyrillic), the windows shown, and a script of
// steps that a timer runs from whatever event loop is running, modal ones
// included.
#pragma once

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/timer.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "common/wxlayout.h"
#include "shell/window/wxwait.h"

namespace userstest {

template <class T>
T* shown() {
  for (wxWindow* w : wxTopLevelWindows)
    if (auto* d = dynamic_cast<T*>(w); d && d->IsShown()) return d;
  return nullptr;
}

// A picture of the screen, when USERS_SHOTS is set (to see a test fail).
inline void shot(const char* name) {
  if (std::getenv("USERS_SHOTS"))
    std::system((std::string("import -window root /tmp/users-") + name + ".png").c_str());
}

inline void clickAt(wxWindow* window, const wxPoint& client, bool twice = false) {
  wxUIActionSimulator sim;
  sim.MouseMove(window->ClientToScreen(client));
  wxtest::waitUntil([] { return false; }, 60);
  if (twice)
    sim.MouseDblClick();
  else
    sim.MouseClick();
  wxtest::waitUntil([] { return false; }, 60);
}

// Shows a window on top with the keyboard focus: a click on its frame, as
// a user gives a window the focus.
inline bool present(wxTopLevelWindow* window) {
  window->Show();
  window->Raise();
  if (!wxtest::waitUntil([&] { return window->IsShownOnScreen(); })) return false;
  wxtest::waitUntil([] { return false; }, 200);
  if (!window->IsActive()) clickAt(window, wxPoint(3, 3));
  const bool active = wxtest::waitUntil([&] { return window->IsActive(); }, 3000);
  if (!active) shot("not-active");
  return active;
}

inline void clickButton(wxWindow* button) {
  clickAt(button, wxPoint(button->GetClientSize().x / 2, button->GetClientSize().y / 2));
}

inline void key(int code, int modifiers = wxMOD_NONE) {
  wxUIActionSimulator sim;
  sim.Char(code, modifiers);
  wxtest::waitUntil([] { return false; }, 60);
}

// Text typed as a user types it, a key at a time through the X server
// (Cyrillic letters by their key names, as a Russian keyboard sends them).
inline bool typeText(const std::string& utf8) {
  // Latin text goes in through the toolkit's simulator.
  if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return (c & 0x80) == 0; })) {
    wxUIActionSimulator sim;
    const bool typed = sim.Text(utf8.c_str());
    wxtest::waitUntil([] { return false; }, 150);
    return typed;
  }
  static const char* lower[] = {"a",   "be",     "ve",       "ghe",  "de",       "ie", "zhe", "ze",
                                "i",   "shorti", "ka",       "el",   "em",       "en", "o",   "pe",
                                "er",  "es",     "te",       "u",    "ef",       "ha", "tse", "che",
                                "sha", "shcha",  "hardsign", "yeru", "softsign", "e",  "yu",  "ya"};
  std::string keys;
  const wxString text = wxString::FromUTF8(utf8);
  for (wxUniChar c : text) {
    const int u = int(c.GetValue());
    std::string name;
    if (u >= 0x430 && u <= 0x44F) {
      name = std::string("Cyrillic_") + lower[u - 0x430];
    } else if (u >= 0x410 && u <= 0x42F) {
      std::string n = lower[u - 0x410];
      for (char& ch : n) ch = char(std::toupper(static_cast<unsigned char>(ch)));
      name = "Cyrillic_" + n;
    } else if (u == 0x451) {
      name = "Cyrillic_io";
    } else if (u == '-') {
      name = "minus";
    } else {
      name = std::string(1, char(u));
    }
    keys += " " + name;
  }
  // The keys of a Russian keyboard are on the map while Cyrillic is typed.
  const bool cyrillic = keys.find("Cyrillic_") != std::string::npos;
  if (cyrillic) wxtest::setLayout("ru");
  const bool typed = std::system(("xdotool key --delay 30" + keys).c_str()) == 0;
  wxtest::waitUntil([] { return false; }, 200);
  if (cyrillic) wxtest::setLayout("us");
  return typed;
}

// Text typed into a box a character at a time, each waited for in the box
// (a key the server delivers late is not lost to the next one). Password
// boxes too: their value is what was typed.
inline bool typeInto(wxTextCtrl* box, const std::string& utf8) {
  const wxString text = wxString::FromUTF8(utf8);
  for (size_t i = 0; i < text.length(); ++i) {
    const wxString before = box->GetValue();
    if (!typeText(wxString(text[i]).utf8_string())) return false;
    if (!wxtest::waitUntil([&] { return box->GetValue().length() > before.length(); }, 3000))
      return false;
  }
  return box->GetValue() == text;
}

// Steps run by a timer from whatever event loop runs (modal ones too): each
// waits for its condition, then acts once.
class Script {
 public:
  struct Step {
    std::function<bool()> ready;
    std::function<void()> act;
  };
  void add(std::function<bool()> ready, std::function<void()> act) {
    steps.push_back({std::move(ready), std::move(act)});
  }
  void start() {
    begun = std::chrono::steady_clock::now();
    timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
      // A step that never comes: the modal dialogs are ended, so that the
      // test fails instead of hanging.
      if (next >= steps.size()) {
        timer.Stop();
        return;
      }
      if (std::chrono::steady_clock::now() - begun > std::chrono::seconds(60)) {
        shot("script-stuck");
        timer.Stop();
        for (wxWindow* w : wxTopLevelWindows)
          if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal()) d->EndModal(wxID_CANCEL);
        return;
      }
      if (busy || next >= steps.size()) return;
      if (!steps[next].ready()) return;
      // The action runs after this tick: one that opens a modal dialog
      // must not hold the timer (it could not tick inside its own call).
      busy = true;
      std::function<void()> act = steps[next++].act;
      wxTheApp->CallAfter([this, act] {
        busy = false;
        act();
      });
    });
    timer.Start(80);
  }
  bool done() const { return next >= steps.size(); }
  size_t at() const { return next; }

 private:
  std::vector<Step> steps;
  size_t next = 0;
  bool busy = false;
  wxTimer timer;
  std::chrono::steady_clock::time_point begun;
};

} // namespace userstest
