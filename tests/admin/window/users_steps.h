// The steps of the users' window tests: real input (the toolkit's
// simulator, and xdotool for Cyrillic), the windows shown, and a script of
// steps that a timer runs from whatever event loop is running, modal ones
// included.
#pragma once

#include <wx/app.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/menu.h>
#include <wx/timer.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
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

// A window of the kind still there, shown or not: a modal dialog ended is
// hidden at once, but its modal loop returns (and the dialog goes) only
// when the code that ran inside it has returned. A step that ends the
// dialog under it waits for this, or it would end that dialog from inside
// the ending one's loop.
template <class T>
bool exists() {
  for (wxWindow* w : wxTopLevelWindows)
    if (dynamic_cast<T*>(w)) return true;
  return false;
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
  wxtest::pressKey(code, modifiers);
}

// The X key names of a text: Cyrillic letters by their key names, as a
// Russian keyboard sends them.
inline std::string keyNames(const wxString& text) {
  static const char* lower[] = {"a",   "be",     "ve",       "ghe",  "de",       "ie", "zhe", "ze",
                                "i",   "shorti", "ka",       "el",   "em",       "en", "o",   "pe",
                                "er",  "es",     "te",       "u",    "ef",       "ha", "tse", "che",
                                "sha", "shcha",  "hardsign", "yeru", "softsign", "e",  "yu",  "ya"};
  std::string keys;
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
  return keys;
}

inline bool isAscii(const std::string& utf8) {
  return std::all_of(utf8.begin(), utf8.end(), [](char c) { return (c & 0x80) == 0; });
}

// Text typed as a user types it, through the X server: Latin text through
// the toolkit's simulator, Cyrillic by xdotool with the Russian layout on
// the key map (the caller sets it, see typeInto).
inline bool typeText(const std::string& utf8) {
  if (isAscii(utf8)) {
    wxUIActionSimulator sim;
    return sim.Text(utf8.c_str());
  }
  return std::system(("xdotool key --delay 30" + keyNames(wxString::FromUTF8(utf8))).c_str()) == 0;
}

// Text typed into a box a character at a time, each waited for in the box
// before the next (a key the server delivers late is not lost to the next
// one). A key that reached the box as another character (the toolkit still
// reading the previous key map) is taken back by BackSpace and typed again.
// The box's window must have the keyboard: see focusIn. Password boxes too:
// their value is what was typed.
inline bool typeInto(wxTextCtrl* box, const std::string& utf8) {
  const wxString text = wxString::FromUTF8(utf8);
  const bool cyrillic = !isAscii(utf8);
  if (cyrillic) wxtest::setLayout("ru");
  bool typed = true;
  for (size_t i = 0; typed && i < text.length(); ++i) {
    const wxString want = text.Left(i + 1);
    typed = false;
    for (int attempt = 0; attempt < 3 && !typed; ++attempt) {
      const size_t before = box->GetValue().length();
      if (!typeText(wxString(text[i]).utf8_string())) break;
      wxtest::waitUntil([&] { return box->GetValue().length() > before; }, 10000);
      typed = box->GetValue() == want;
      if (!typed && box->GetValue().length() > i) {
        wxUIActionSimulator sim;
        sim.Char(WXK_BACK);
        wxtest::waitUntil([&] { return box->GetValue().length() <= i; }, 5000);
        if (cyrillic) wxtest::setLayout("ru");
      }
    }
  }
  if (cyrillic) wxtest::setLayout("us");
  return typed && box->GetValue() == text;
}

// The keyboard focus in a box of a dialog: the dialog active (the window
// manager gives the focus to a new window in its own time; a click on its
// frame, as a user does, when it has not), then the box focused. For a
// script's step: act with focusIn, wait with hasKeyboard.
inline void focusIn(wxTopLevelWindow* top, wxWindow* box) {
  if (!wxtest::waitUntil([&] { return top->IsActive(); }, 1500)) clickAt(top, wxPoint(3, 3));
  box->SetFocus();
}
inline bool hasKeyboard(wxTopLevelWindow* top, wxWindow* box) {
  return top->IsActive() && box->HasFocus();
}

// A choice box set from the keyboard: Tab the given times to reach it (the
// toolkit does not report the focus inside a choice box), then the arrow
// keys move its choice one entry a time until the wanted one is chosen.
inline void chooseByKeys(wxChoice* box, int wanted, int tabs) {
  for (int i = 0; i < tabs; ++i) key(WXK_TAB);
  for (int step = 0; step < 12 && box->GetSelection() != wanted; ++step) {
    const int before = box->GetSelection();
    key(before < wanted ? WXK_DOWN : WXK_UP);
    wxtest::waitUntil([&] { return box->GetSelection() != before; }, 2000);
  }
}

// The frame's menus walked by keys from a thread while the program's own
// event loop runs (so that the menu, its command and the modal dialogs all
// run in that loop as they do in the program), each key's effect seen
// before the next: the menu opened, the item highlighted. The toolkit
// passes over disabled items; the walk goes by what is highlighted, not by
// counting items.
class MenuKeys {
 public:
  explicit MenuKeys(wxWindow* window) : frame(window) {
    frame->Bind(wxEVT_MENU_OPEN, &MenuKeys::onOpen, this);
    frame->Bind(wxEVT_MENU_HIGHLIGHT, &MenuKeys::onHighlight, this);
  }
  ~MenuKeys() {
    frame->Unbind(wxEVT_MENU_OPEN, &MenuKeys::onOpen, this);
    frame->Unbind(wxEVT_MENU_HIGHLIGHT, &MenuKeys::onHighlight, this);
  }
  MenuKeys(const MenuKeys&) = delete;
  MenuKeys& operator=(const MenuKeys&) = delete;

  // The rest on the keys' thread. Keys by their X names.
  static void press(const std::string& names) {
    std::system(("xdotool key " + names + " 2>/dev/null").c_str());
  }
  // The menu bar's menu at index opened: F10, then Right to it.
  bool openMenu(int index, const wxMenu* menu) {
    press("F10");
    for (int i = 0; i < index; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      press("Right");
    }
    return await([&] { return opened.load() == menu; });
  }
  // Down until the item is highlighted.
  bool highlight(int id) {
    for (int i = 0; i < 16 && highlighted.load() != id; ++i) {
      const int before = highlights.load();
      press("Down");
      await([&] { return highlights.load() > before; });
    }
    return highlighted.load() == id;
  }
  // Right into the highlighted item's submenu.
  bool enter(const wxMenu* submenu) {
    press("Right");
    return await([&] { return opened.load() == submenu; });
  }

 private:
  static bool await(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return done();
  }
  void onOpen(wxMenuEvent& e) {
    opened = e.GetMenu();
    e.Skip();
  }
  void onHighlight(wxMenuEvent& e) {
    highlighted = e.GetMenuId();
    ++highlights;
    e.Skip();
  }
  wxWindow* frame;
  std::atomic<const wxMenu*> opened{nullptr};
  std::atomic<int> highlighted{wxID_NONE};
  std::atomic<int> highlights{0};
};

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
    lastStep = std::chrono::steady_clock::now();
    timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
      if (expired) {
        // The modal dialogs are ended one a tick, the innermost (the last
        // made) first: ending an outer one while an inner one runs would
        // end the inner loop in its place and leave the outer one hanging.
        wxDialog* innermost = nullptr;
        for (wxWindow* w : wxTopLevelWindows)
          if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal()) innermost = d;
        if (innermost)
          innermost->EndModal(wxID_CANCEL);
        else
          timer.Stop();
        return;
      }
      if (next >= steps.size()) {
        timer.Stop();
        return;
      }
      // A step that never comes (a minute without one): the modal dialogs
      // are ended, so that the test fails instead of hanging.
      if (std::chrono::steady_clock::now() - lastStep > std::chrono::seconds(60)) {
        shot("script-stuck");
        std::fprintf(stderr, "script: step %zu never came\n", next);
        expired = true;
        return;
      }
      if (busy) return;
      if (!steps[next].ready()) return;
      // The action runs after this tick: one that opens a modal dialog
      // must not hold the timer (it could not tick inside its own call).
      busy = true;
      lastStep = std::chrono::steady_clock::now();
      std::function<void()> act = steps[next++].act;
      wxTheApp->CallAfter([this, act] {
        busy = false;
        act();
        lastStep = std::chrono::steady_clock::now();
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
  bool expired = false;
  wxTimer timer;
  std::chrono::steady_clock::time_point lastStep;
};

} // namespace userstest
