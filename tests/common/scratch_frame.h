// The program's main frame as the window tests open it: the user's folders
// (configuration, runtime, work folder) under a scratch folder, no splash, a
// profile of its own, the frame shown on the screen, and the program's
// message boxes recorded in UTF-8 and answered by the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/aui/auibook.h>
#include <wx/aui/tabmdi.h>
#include <wx/uiaction.h>

#include "foundation/vcodepage.h"
#include "foundation/vinifile.h"
#include "foundation/vsystem.h"
#include "shell/vmessagebox.h"
#include "shell/vworkfolder.h"
#include "shell/vwxmainframe.h"
#include "shell/vwxsplash.h"
#include "shell/window/wxwait.h"

namespace wxtest {

class ScratchFrame {
 public:
  // The answer to a box of the given type (vMbYesNo...): OK unless set.
  std::function<int32_t(uint32_t)> answer = [](uint32_t) { return int32_t(vIdOk); };

  // The user's folders under folder, then the frame, shown. Call it with
  // ASSERT_NO_FATAL_FAILURE.
  void open(const std::string& folder) {
    useFolders(folder);
    openFrame();
  }
  // The two apart, for a test that writes in the work folder before the
  // frame reads it.
  void useFolders(const std::string& folder) {
    root = folder;
    setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (folder + "/run").c_str(), 1);
    vCreateFolder((folder + "/run").c_str());
    ResetUserWorkFolder();
    GetUserWorkFolder();
  }
  void openFrame() {
    SetSplashFlag(false);
    profile = std::make_unique<vIniFile>((root + "/vlaw.ini").c_str());
    // The test answers the frame's boxes instead of the window's box.
    frame = new CMainFrame(*profile, "", [this](const char* text, uint32_t type) {
      boxes.push_back(vFromCp1251(text));
      return answer(type);
    });
    showActive(frame);
    ASSERT_TRUE(waitUntil([&] { return frame->IsShownOnScreen(); }));
  }

  // The frame closed and gone.
  void close() {
    if (CMainFrame* f = CMainFrame::instance()) {
      f->Close(true);
      waitUntil([] { return CMainFrame::instance() == nullptr; });
    }
    frame = nullptr;
    profile.reset();
    ResetUserWorkFolder();
  }

  // A real click on the close button of the page's tab in the frame.
  void clickTabClose(wxWindow* page) {
    wxAuiTabCtrl* tabs = nullptr;
    int index = -1;
    ASSERT_TRUE(frame->children()->FindTab(page, &tabs, &index));
    const wxRect tab = tabs->GetPage(size_t(index)).rect;
    // The button sits at the tab's right end, centred in its height.
    const wxPoint at = tabs->ClientToScreen(
        wxPoint(tab.GetRight() - tabs->FromDIP(9), tab.GetTop() + tab.GetHeight() / 2));
    wxUIActionSimulator sim;
    sim.MouseMove(at);
    ASSERT_TRUE(waitUntil([&] { return wxGetMousePosition() == at; }));
    clickPointer();
  }

  std::string root;
  CMainFrame* frame = nullptr;
  std::unique_ptr<vIniFile> profile;
  // The texts of the boxes shown, in UTF-8.
  std::vector<std::string> boxes;
};

} // namespace wxtest
