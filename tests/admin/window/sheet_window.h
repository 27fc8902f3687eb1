// The fixture of the administration's window tests: a main frame on a
// scratch profile, the program's boxes answered and recorded, the sheet
// opened over fake ports whose process windows are real, and clicks by the
// input simulator.
#pragma once

#include <wx/uiaction.h>
#include <wx/weakref.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "admin/fake_ports.h"
#include "admin/vprocessmodel.h"
#include "admin/vwxadminsheet.h"
#include "admin/vwxprocessdlg.h"
#include "common/scratch_frame.h"
#include "shell/vwxmainframe.h"
#include "shell/window/wxapp_once.h"
#include "shell/window/wxwait.h"

namespace admintest {

// Fake ports whose process windows are the real ones.
class WindowPorts : public admintest::FakePorts {
 public:
  std::shared_ptr<vProcessModel> newProcess() override {
    auto model = std::make_shared<vProcessModel>(refreshPeriod);
    models.push_back(model);
    if (owner) window = CProcessDlg::showFor(owner, window, *model);
    return model;
  }
  wxWindow* owner = nullptr;
  // The process window of the runs, kept as the program's sheet keeps it.
  wxWeakRef<CProcessDlg> window;
};

struct SheetWindowBase : ::testing::Test {
  static void SetUpTestSuite() {
    ASSERT_TRUE(wxtest::start());
    static bool installed = [] {
      CMainFrame::addInstaller(vInstallAdmin);
      return true;
    }();
    (void)installed;
  }
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "adminsheetXXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    scratch = pattern;
    shell.answer = [](uint32_t type) {
      return (type & 0xF) == vMbYesNo ? int32_t(vIdYes) : int32_t(vIdOk);
    };
    ASSERT_NO_FATAL_FAILURE(shell.open(scratch));
    frame = shell.frame;
  }
  void TearDown() override {
    // The pointer leaves the windows: a menu the next test opens by keys
    // would take the item under it.
    sim.MouseMove(wxPoint(0, 0));
    if (CModuleAdminSheet* s = CModuleAdminSheet::current()) s->Close(true);
    wxtest::waitUntil([] { return CModuleAdminSheet::current() == nullptr; });
    shell.close();
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
  }

  // A sheet over fake ports, shown and active.
  CModuleAdminSheet* openSheet() {
    auto p = std::make_unique<WindowPorts>();
    ports = p.get();
    auto* sheet = new CModuleAdminSheet(frame, 0, nullptr, std::move(p));
    ports->owner = sheet;
    EXPECT_TRUE(wxtest::showActive(sheet));
    return sheet;
  }
  void clickAt(const wxPoint& at) {
    sim.MouseMove(at);
    wxtest::waitUntil([&] { return wxGetMousePosition() == at; }, 5000);
    wxtest::clickPointer();
  }
  void click(wxWindow* w) { clickAt(w->GetScreenRect().GetPosition() + w->GetSize() / 2); }

  std::string scratch;
  wxtest::ScratchFrame shell;
  CMainFrame* frame = nullptr;
  WindowPorts* ports = nullptr;
  // The program's boxes shown, in UTF-8.
  std::vector<std::string>& messages = shell.boxes;
  wxUIActionSimulator sim;
};

} // namespace admintest
