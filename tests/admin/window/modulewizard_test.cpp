// The module design wizard worked from the keyboard alone: every page
// walked forward and back with "Дальше" enabled only when the page allows
// it and "Вверх" disabled on the first seven fields; a "Словарь" field given
// two values in its list; an ordinary search page whose preview follows the
// fields chosen for its quadrants. The wizard runs modally over a frame, as
// the program runs it; a timer's script gives the keys.
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>
#include <wx/wizard.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "admin/vwxmodulewizard.h"
#include "common/box_frame.h"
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
template <class T>
T* named(wxWindow* top, const char* name) {
  return top ? dynamic_cast<T*>(wxWindow::FindWindowByName(name, top)) : nullptr;
}
wxWindow* pageControl(const char* name) {
  return wizard() ? wxWindow::FindWindowByName(name, wizard()->GetCurrentPage()) : nullptr;
}

// Tab until the control has the focus, then the space bar presses it.
void pressByKeys(wxWindow* control) {
  for (int i = 0; i < 30 && wxWindow::FindFocus() != control; ++i) key(WXK_TAB);
  key(WXK_SPACE);
}

// A dialog stands centred on its owner, where a user looks, not in the
// screen's corner (the centres a few pixels apart: the frames differ).
bool centredOn(wxWindow* dialog, wxWindow* owner) {
  if (!dialog || !owner) return false;
  const wxRect d = dialog->GetScreenRect(), w = owner->GetScreenRect();
  return std::abs(d.x + d.width / 2 - (w.x + w.width / 2)) <= 24 &&
         std::abs(d.y + d.height / 2 - (w.y + w.height / 2)) <= 48;
}

struct ModuleWizardWindow : ::testing::Test {
  static void SetUpTestSuite() { ASSERT_TRUE(wxtest::start()); }
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "wizardXXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    scratch = pattern;
    // Off the screen's centre: a wizard centred on the screen is not on it.
    frame = new wxtest::BoxFrame(nullptr, wxID_ANY, "vlaw", wxPoint(20, 20), wxSize(900, 700));
    // The wizard's boxes: kept, questions answered No.
    frame->box = [this](const char* text, uint32_t type) {
      messages.push_back(vFromCp1251(text));
      return (type & 0xF) == vMbYesNo ? vIdNo : int32_t(vIdOk);
    };
    ASSERT_TRUE(present(frame));
    core = std::make_unique<vModuleWizard>("", nullptr, vString((scratch + "/").c_str()));
    ASSERT_TRUE(core->ok()) << core->error();
  }
  void TearDown() override {
    core.reset();
    frame->Destroy();
    wxtest::waitUntil([] { return false; }, 100);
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
  // From the introduction to the field page, the identity as proposed.
  void toFields(Script& s) {
    s.add([] { return onPage("Начало..."); }, [] { key(WXK_RETURN); });
    s.add([] { return onPage("Описание модуля") && wizardButton(wxID_FORWARD)->IsEnabled(); },
          [] { pressByKeys(wizardButton(wxID_FORWARD)); });
    s.add([] { return onPage("Поля модуля"); }, [] {});
  }

  std::string scratch;
  wxtest::BoxFrame* frame = nullptr;
  std::unique_ptr<vModuleWizard> core;
  std::vector<std::string> messages;
};

} // namespace

TEST_F(ModuleWizardWindow, ADictionaryFieldAndAPagePreview) {
  Script s;
  bool fieldCentred = false, sheetCentred = false;
  toFields(s);
  // "Добавить": a "Словарь" field with two values.
  s.add([] { return onPage("Поля модуля"); }, [] { pressByKeys(pageControl("add")); });
  s.add([] { return shown<CFieldDlg>() && shown<CFieldDlg>()->nameEdit()->HasFocus(); },
        [&] {
          fieldCentred =
              wxtest::waitUntil([] { return centredOn(shown<CFieldDlg>(), wizard()); }, 5000);
          typeInto(shown<CFieldDlg>()->nameEdit(), "Avtor");
        });
  s.add([] { return shown<CFieldDlg>()->nameEdit()->GetValue() == "Avtor"; },
        [] { chooseByKeys(shown<CFieldDlg>()->typeChoice(), 6, 1); });
  for (const char* value : {"odin", "dva"}) {
    s.add([] { return shown<CFieldDlg>()->typeChoice()->GetSelection() == 6; },
          [] { pressByKeys(named<wxButton>(shown<CFieldDlg>(), "addValue")); });
    s.add([] { return shown<CFieldDlg>()->valuesList()->GetEditControl() != nullptr; },
          [value] {
            wxTextCtrl* edit = shown<CFieldDlg>()->valuesList()->GetEditControl();
            typeInto(edit, value);
            key(WXK_RETURN);
          });
    s.add(
        [value] {
          wxListCtrl* list = shown<CFieldDlg>()->valuesList();
          return !list->GetEditControl() && list->GetItemCount() > 0 &&
                 list->GetItemText(list->GetItemCount() - 1) == value;
        },
        [] {});
  }
  s.add([] { return true; }, [] { pressByKeys(named<wxButton>(shown<CFieldDlg>(), "ok")); });
  // The search pages: a new ordinary page with two quadrants.
  s.add([] { return !exists<CFieldDlg>() && onPage("Поля модуля"); },
        [] { pressByKeys(wizardButton(wxID_FORWARD)); });
  s.add([] { return onPage("Страницы поиска"); }, [] { pressByKeys(pageControl("add")); });
  std::vector<size_t> pagesShown;
  auto sheet = [] { return shown<CPageSheet>(); };
  auto previewPages = [sheet] {
    size_t n = 0;
    for (wxWindow* c : sheet()->preview()->GetChildren())
      if (dynamic_cast<CSearchPagePanel*>(c)) ++n;
    return n;
  };
  s.add([sheet] { return sheet() && sheet()->nameEdit()->HasFocus(); },
        [&, sheet, previewPages] {
          pagesShown.push_back(previewPages());
          sheetCentred = wxtest::waitUntil([sheet] { return centredOn(sheet(), wizard()); }, 5000);
          typeInto(sheet()->nameEdit(), "Avtory");
        });
  s.add([sheet] { return sheet()->nameEdit()->GetValue() == "Avtory"; },
        [sheet] { chooseByKeys(sheet()->quadrant(0), 0, 2); });
  s.add([sheet] { return sheet()->quadrant(0)->GetSelection() == 0; },
        [&, sheet, previewPages] {
          pagesShown.push_back(previewPages());
          chooseByKeys(sheet()->quadrant(1), 2, 1);
        });
  s.add([sheet] { return sheet()->quadrant(1)->GetSelection() == 2; },
        [&, sheet, previewPages] {
          pagesShown.push_back(previewPages());
          pressByKeys(named<wxButton>(sheet(), "ok"));
        });
  // The editor gone, not only hidden: its modal run has returned (the wizard
  // ended from inside that run would end the editor's run in its place).
  s.add([sheet] { return !exists<CPageSheet>() && onPage("Страницы поиска"); },
        [] { pressByKeys(wizardButton(wxID_CANCEL)); });
  EXPECT_FALSE(run(s));

  vsTemplate& card = core->card();
  ASSERT_EQ(card.getCount(), 12);
  vsField* added = card.item(11);
  EXPECT_EQ(vFromCp1251(added->getTypeName().c_str()), "Словарь");
  ASSERT_NE(added->getDictionary(), nullptr);
  ASSERT_EQ(added->getDictionary()->getCount(), 2);
  EXPECT_STREQ(added->getDictionary()->item(0)->c_str(), "odin");
  EXPECT_STREQ(added->getDictionary()->item(1)->c_str(), "dva");
  // The preview: no page, one, then two as the quadrants were chosen.
  EXPECT_EQ(pagesShown, (std::vector<size_t>{0, 1, 2}));
  EXPECT_TRUE(fieldCentred) << "the field dialog";
  EXPECT_TRUE(sheetCentred) << "the page editor";
  vArrayOf<vModuleTemplate>& pages = core->working().getPages();
  ASSERT_EQ(pages.getCount(), 8);
  EXPECT_EQ(pages.item(7)->topLeft, 3);
  EXPECT_GT(pages.item(7)->topRight, 3);
  EXPECT_EQ(pages.item(7)->bottomLeft, -1);
}

TEST_F(ModuleWizardWindow, EveryPageBothWaysByKeys) {
  Script s;
  std::vector<bool> upEnabled;
  bool nameless = true, named = false;
  wxString lastLabel;
  bool overFrame = false;
  s.add([] { return onPage("Начало..."); },
        [&] {
          overFrame = wxtest::waitUntil([&] { return centredOn(wizard(), frame); }, 5000);
          key(WXK_RETURN);
        });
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
  // Each step waits for the whole effect of the one before: a step taken
  // while the name is still being typed would type the rest elsewhere.
  s.add([] { return static_cast<wxTextCtrl*>(pageControl("name"))->GetValue() == "Kodeks"; },
        [&] {
          named = wizardButton(wxID_FORWARD)->IsEnabled();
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
  EXPECT_TRUE(overFrame) << "the wizard centred on its owner";
  EXPECT_TRUE(nameless) << "\"Дальше\" without a name";
  EXPECT_TRUE(named);
  ASSERT_EQ(upEnabled.size(), 11u);
  for (size_t row = 0; row < upEnabled.size(); ++row)
    EXPECT_EQ(upEnabled[row], row >= 7) << "row " << row;
  EXPECT_EQ(lastLabel, wxString::FromUTF8("Готово"));
  // Cancelled: no description written.
  EXPECT_FALSE(vFileExists((scratch + "/module10001/module10001.mdf").c_str()));
}
