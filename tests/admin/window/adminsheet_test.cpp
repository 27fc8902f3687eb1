// The administration sheet in the main frame: "Администратор..." opens it
// over the disabled frame; closing it gives the frame back.
#include <wx/menu.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "admin/vwxadminsheet.h"
#include "foundation/vcodepage.h"
#include "foundation/vinifile.h"
#include "foundation/vsystem.h"
#include "shell/vcommandtable.h"
#include "shell/vmessagebox.h"
#include "shell/vworkfolder.h"
#include "shell/vwxcommands.h"
#include "shell/vwxmainframe.h"
#include "shell/vwxsplash.h"
#include "shell/window/wxapp_once.h"
#include "shell/window/wxwait.h"

namespace fs = std::filesystem;

namespace {

struct SheetWindow : ::testing::Test {
  static void SetUpTestSuite() {
    ASSERT_TRUE(wxtest::start());
    static bool installed = [] {
      CMainFrame::addInstaller(vInstallAdmin);
      return true;
    }();
    (void)installed;
  }
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "adminsheetXXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    scratch = pattern;
    setenv("XDG_CONFIG_HOME", (scratch + "/config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (scratch + "/run").c_str(), 1);
    vCreateFolder((scratch + "/run").c_str());
    ResetUserWorkFolder();
    GetUserWorkFolder();
    SetSplashFlag(false);
    profile = std::make_unique<vIniFile>((scratch + "/vlaw.ini").c_str());
    frame = new CMainFrame(*profile, "");
    frame->Show();
    ASSERT_TRUE(wxtest::waitUntil([&] { return frame->IsShownOnScreen(); }));
    vMessageBoxSeams().show = [this](const char* text, uint32_t) {
      messages.push_back(vFromCp1251(text));
      return int32_t(vIdOk);
    };
  }
  void TearDown() override {
    if (CModuleAdminSheet* s = CModuleAdminSheet::current()) s->Close(true);
    wxtest::waitUntil([] { return CModuleAdminSheet::current() == nullptr; });
    if (CMainFrame* f = CMainFrame::instance()) {
      f->Close(true);
      wxtest::waitUntil([] { return CMainFrame::instance() == nullptr; });
    }
    profile.reset();
    vMessageBoxSeams().show = nullptr;
    ResetUserWorkFolder();
    std::error_code ec;
    fs::remove_all(scratch, ec);
  }

  std::string scratch;
  std::unique_ptr<vIniFile> profile;
  CMainFrame* frame = nullptr;
  std::vector<std::string> messages;
};

TEST_F(SheetWindow, TheAdministratorCommandOpensTheSheetOverTheDisabledFrame) {
  wxMenuItem* item = frame->GetMenuBar()->FindItem(vWindowIdOfCommand(cmAdministrator));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->GetItemLabelText().utf8_string(), "Администратор...");
  wxCommandEvent open(wxEVT_MENU, vWindowIdOfCommand(cmAdministrator));
  frame->ProcessWindowEvent(open);
  ASSERT_TRUE(wxtest::waitUntil([] {
    return CModuleAdminSheet::current() && CModuleAdminSheet::current()->IsShownOnScreen();
  }));
  CModuleAdminSheet* sheet = CModuleAdminSheet::current();
  EXPECT_EQ(sheet->GetTitle().utf8_string(), "Администрирование модулей");
  EXPECT_FALSE(frame->IsEnabled());
  sheet->Close();
  ASSERT_TRUE(wxtest::waitUntil([] { return CModuleAdminSheet::current() == nullptr; }));
  EXPECT_TRUE(frame->IsEnabled());
}

} // namespace
