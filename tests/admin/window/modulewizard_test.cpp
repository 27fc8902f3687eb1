// The module design wizard worked from the keyboard alone: every page
// walked forward and back with "Дальше" enabled only when the page allows
// it and "Вверх" disabled on the first seven fields. The wizard runs
// modally over a frame, as the program runs it; a timer's script gives the
// keys.
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>
#include <wx/wizard.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "admin/vwxmodulewizard.h"
#include "foundation/vcodepage.h"
#include "foundation/vsystem.h"
#include "searchforms/vwxsearchwindow.h"
#include "shell/vmessagebox.h"
#include "shell/window/wxapp_once.h"
#include "users_steps.h"

namespace {

using namespace userstest;

CModuleWizardSheet* wizard() {
  return shown<CModuleWizardSheet>();
}
wxString pageName() {
  return wizard() && wizard()->GetCurrentPage() ? wizard()->GetCurrentPage()->GetName() : "";
}
bool onPage(const char* name) {
  return wizard() && wizard()->IsActive() && pageName() == wxString::FromUTF8(name);
}
wxWindow* wizardButton(int id) {
  return wizard() ? wizard()->FindWindow(id) : nullptr;
}
wxWindow* pageControl(const char* name) {
  return wizard() ? wxWindow::FindWindowByName(name, wizard()->GetCurrentPage()) : nullptr;
}

// Tab until the control has the focus, then the space bar presses it.
void pressByKeys(wxWindow* control) {
  for (int i = 0; i < 30 && wxWindow::FindFocus() != control; ++i) key(WXK_TAB);
  key(WXK_SPACE);
}

struct ModuleWizardWindow : ::testing::Test {
  static void SetUpTestSuite() { ASSERT_TRUE(wxtest::start()); }
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "wizardXXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    scratch = pattern;
    frame = new wxFrame(nullptr, wxID_ANY, "vlaw", wxDefaultPosition, wxSize(900, 700));
    ASSERT_TRUE(present(frame));
    vMessageBoxSeams().show = [this](const char* text, uint32_t type) {
      messages.push_back(vFromCp1251(text));
      return (type & 0xF) == vMbYesNo ? vIdNo : int32_t(vIdOk);
    };
    core = std::make_unique<vModuleWizard>("", nullptr, vString((scratch + "/").c_str()));
    ASSERT_TRUE(core->ok()) << core->error();
  }
  void TearDown() override {
    core.reset();
    frame->Destroy();
    wxtest::waitUntil([] { return false; }, 100);
    vMessageBoxSeams().show = nullptr;
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
  }
  // Runs the wizard modally while the script gives its keys; the result.
  bool run(Script& script) {
    CModuleWizardSheet sheet(frame, *core);
    script.start();
    const bool finished = sheet.RunWizard(sheet.firstPage());
    EXPECT_TRUE(script.done()) << "the script stopped at step " << script.at();
    return finished;
  }

  std::string scratch;
  wxFrame* frame = nullptr;
  std::unique_ptr<vModuleWizard> core;
  std::vector<std::string> messages;
};

} // namespace

TEST_F(ModuleWizardWindow, EveryPageBothWaysByKeys) {
  Script s;
  std::vector<bool> upEnabled;
  bool nameless = true, named = false;
  wxString lastLabel;
  s.add([] { return onPage("Начало..."); }, [] { key(WXK_RETURN); });
  // The identity page: "Дальше" only with a name.
  s.add([] { return onPage("Описание модуля"); }, [] { focusIn(wizard(), pageControl("name")); });
  s.add([] { return pageControl("name")->HasFocus(); },
        [] {
          key('A', wxMOD_CONTROL);
          key(WXK_DELETE);
        });
  s.add([] { return static_cast<wxTextCtrl*>(pageControl("name"))->IsEmpty(); },
        [&] {
          nameless = !wizardButton(wxID_FORWARD)->IsEnabled();
          typeInto(static_cast<wxTextCtrl*>(pageControl("name")), "Kodeks");
        });
  s.add([] { return wizardButton(wxID_FORWARD)->IsEnabled(); },
        [&] {
          named = true;
          pressByKeys(wizardButton(wxID_FORWARD));
        });
  // The fields: "Вверх" walked row by row.
  s.add([] { return onPage("Поля модуля") && pageControl("fields")->HasFocus(); },
        [&] {
          auto* list = static_cast<wxListCtrl*>(pageControl("fields"));
          key(WXK_HOME);
          for (int row = 0; row < list->GetItemCount(); ++row) {
            wxtest::waitUntil([&] {
              return list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED) == row;
            });
            upEnabled.push_back(pageControl("up")->IsEnabled());
            key(WXK_DOWN);
          }
          pressByKeys(wizardButton(wxID_FORWARD));
        });
  s.add([] { return onPage("Страницы поиска") && wizardButton(wxID_FORWARD)->IsEnabled(); },
        [] { pressByKeys(wizardButton(wxID_FORWARD)); });
  s.add([] { return onPage("Гипертекст"); },
        [&] {
          lastLabel = wizardButton(wxID_FORWARD)->GetLabel();
          pressByKeys(wizardButton(wxID_BACKWARD));
        });
  for (const char* back : {"Страницы поиска", "Поля модуля", "Описание модуля"})
    s.add([back] { return onPage(back); }, [] { pressByKeys(wizardButton(wxID_BACKWARD)); });
  s.add([] { return onPage("Начало..."); }, [] { pressByKeys(wizardButton(wxID_CANCEL)); });
  EXPECT_FALSE(run(s));
  EXPECT_TRUE(nameless) << "\"Дальше\" without a name";
  EXPECT_TRUE(named);
  ASSERT_EQ(upEnabled.size(), 11u);
  for (size_t row = 0; row < upEnabled.size(); ++row)
    EXPECT_EQ(upEnabled[row], row >= 7) << "row " << row;
  EXPECT_EQ(lastLabel, wxString::FromUTF8("Готово"));
  // Cancelled: no description written.
  EXPECT_FALSE(vFileExists((scratch + "/module10001/module10001.mdf").c_str()));
}
