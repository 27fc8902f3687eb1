// What the link scheme's window tests share: a scratch folder made the
// user's configuration and run folders, the mouse clicked where a window
// shows a point, the item of the next context menu chosen by the keys, the
// pixels of the screen and a command's output.
#pragma once

#include <gtest/gtest.h>

#include <wx/menu.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "foundation/vsystem.h"
#include "shell/vworkfolder.h"
#include "shell/vwxsplash.h"
#include "shell/window/wxscreen.h"
#include "shell/window/wxwait.h"
#include "shell/window/wxwatch.h"

namespace scheme_test {

// A folder of the test's own as the user's configuration and run folders;
// removed, and the work folder forgotten, when it goes.
class ScratchUser {
 public:
  explicit ScratchUser(const char* name) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(name) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data())) path = pattern;
    setenv("XDG_CONFIG_HOME", (path + "/config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (path + "/run").c_str(), 1);
    vCreateFolder((path + "/run").c_str());
    ResetUserWorkFolder();
    GetUserWorkFolder();
    SetSplashFlag(false);
  }
  ~ScratchUser() {
    ResetUserWorkFolder();
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string path;
};

// The mouse moved to the window's point and clicked there (twice: a double
// click); false when the pointer did not get there.
inline bool clickAt(wxWindow* w, const wxPoint& client, int button = wxMOUSE_BTN_LEFT,
                    bool twice = false) {
  const wxPoint at = w->ClientToScreen(client);
  wxUIActionSimulator sim;
  sim.MouseMove(at);
  if (!wxtest::waitUntil([&] { return wxGetMousePosition() == at; })) return false;
  if (twice)
    sim.MouseDblClick(button);
  else
    sim.MouseClick(button);
  return true;
}

// A double click at the window's point, made again while `taken` does not
// hold (see wxtest::doubleClick).
inline bool doubleClickAt(wxWindow* w, const wxPoint& client, const std::function<bool()>& taken) {
  const wxPoint at = w->ClientToScreen(client);
  wxUIActionSimulator().MouseMove(at);
  if (!wxtest::waitUntil([&] { return wxGetMousePosition() == at; })) return false;
  return wxtest::doubleClick(taken);
}

// The next context menu the window shows: its enabled item whose text
// begins with `first` is chosen by the keys (the first Down enters the
// menu; the last item by End, so that no submenu opens on the way), then the
// keys `more` and Enter; `look` sees the menu first. opened() tells that the
// menu showed.
class MenuChooser {
 public:
  void next(wxWindow* on, const std::string& first, std::function<void(wxMenu*)> look = nullptr,
            std::vector<int> more = {}) {
    shown = false;
    const int serial = ++menus;
    on->Bind(wxEVT_MENU_OPEN, [this, serial, first, look, more](wxMenuEvent& e) {
      e.Skip();
      if (serial != menus || shown || !e.GetMenu()) return;
      shown = true;
      wxMenu* menu = e.GetMenu();
      if (look) look(menu);
      int downs = 0;
      bool last = false;
      for (wxMenuItem* item : menu->GetMenuItems()) {
        if (item->IsSeparator() || !item->IsEnabled()) continue;
        ++downs;
        last = item == menu->GetMenuItems().back();
        if (item->GetItemLabelText().utf8_string().rfind(first, 0) == 0) break;
      }
      if (last) downs = -1;
      // Once the menu holds the keyboard (a menu the mouse opened takes it a
      // moment after it shows).
      auto* later = new wxTimer;
      later->Bind(wxEVT_TIMER, [later, downs, more](wxTimerEvent&) {
        wxUIActionSimulator keys;
        if (downs < 0) keys.Char(WXK_END);
        for (int i = 0; i < downs; ++i) keys.Char(WXK_DOWN);
        for (int key : more) keys.Char(key);
        keys.Char(WXK_RETURN);
        wxTheApp->CallAfter([later] { delete later; });
      });
      later->StartOnce(300);
    });
  }
  bool opened() const { return shown; }

 private:
  bool shown = false;
  int menus = 0;
};

inline wxColour pixelAt(wxWindow* w, const wxPoint& client) {
  const wxPoint at = w->ClientToScreen(client);
  const wxImage image = wxtest::screenPixels(wxRect(at.x, at.y, 1, 1));
  return wxColour(image.GetRed(0, 0), image.GetGreen(0, 0), image.GetBlue(0, 0));
}

// A command's standard output without its last line end.
inline std::string run(const std::string& command) {
  std::string out;
  if (FILE* f = popen(command.c_str(), "r")) {
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    pclose(f);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

} // namespace scheme_test
