// The common dialogs and the options sheet under a virtual display, driven
// with the toolkit's input simulator: a sizeable dialog reopens at its
// stored size and refuses to shrink, the masked date edit typed into and
// pasted into (Shift+Insert with a clipboard set by xclip), the report
// list's rows and cuts, and "OK" with an export folder that cannot be made
// keeping the sheet on "Экспорт".
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/listbox.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/stockitem.h>
#include <wx/uiaction.h>

#include <libintl.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "common/box_frame.h"
#include "connect/vshellhooks.h"
#include "foundation/vcodepage.h"
#include "foundation/vinifile.h"
#include "shell/vwxapp.h"
#include "shell/vwxboxowner.h"
#include "shell/vwxbuttons.h"
#include "shell/vwxdatetime.h"
#include "shell/vwxdragdrop.h"
#include "shell/vwxlistctrl.h"
#include "shell/vwxoptions.h"
#include "shell/vwxresizabledialog.h"
#include "shell/vwxstringhistory.h"
#include "storage/storage_test_util.h"
#include "view/vprofile.h"
#include "wxatspi.h"
#include "wxapp_once.h"
#include "wxwait.h"

namespace {

using storage_test::ScratchDir;

class Dialogs : public ::testing::Test {
 protected:
  // The binary's one application (the toolkit cannot start twice).
  static void SetUpTestSuite() { ASSERT_TRUE(wxtest::start()); }
  void SetUp() override {
    frame = new wxFrame(nullptr, wxID_ANY, "host", wxPoint(50, 50), wxSize(400, 300));
    wxtest::showActive(frame);
    frame->Raise();
    wxtest::waitUntil([this] { return frame->IsActive(); }, 3000);
  }
  void TearDown() override {
    frame->Destroy();
    wxtest::waitUntil([] { return wxTopLevelWindows.empty(); }, 2000);
  }
  static bool focusOn(wxWindow* w) {
    w->SetFocus();
    return wxtest::waitUntil([w] { return wxWindow::FindFocus() == w; }, 5000);
  }

  ScratchDir scratch;
  wxFrame* frame = nullptr;
  std::vector<std::string> messages;
  // The dialogs' message box: keeps the texts in UTF-8.
  vMessageBox dialogBox = [this](const char* text, uint32_t) {
    messages.push_back(vFromCp1251(text));
    return 1;
  };
};

// A sizeable dialog with one stretching edit.
class NotesDialog : public CResizableDialog {
 public:
  NotesDialog(wxWindow* parent, vIniFile* profile)
      : CResizableDialog(parent, 648, "Заметки", profile) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(
        new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxSize(300, 200), wxTE_MULTILINE), 1,
        wxEXPAND | wxALL, 8);
    SetSizerAndFit(sizer);
  }
};

// A stock button is drawn by GTK with its own catalog's word for it, in the
// languages LANGUAGE lists: Russian whatever the desktop's language (the
// tests run in the plain C locale). GNU gettext, asked as GTK asks, is the
// judge; the toolkit's own label for the button is Russian too.
TEST_F(Dialogs, StockButtonsSayTheirWordsInRussian) {
  const struct {
    const char* gtk;
    const char* russian;
  } words[] = {{"_Cancel", "_Отмена"}, {"_Yes", "_Да"}, {"_No", "_Нет"}, {"_Close", "_Закрыть"}};
  for (const auto& w : words) EXPECT_STREQ(dgettext("gtk30", w.gtk), w.russian);
  EXPECT_EQ(wxGetStockLabel(wxID_CANCEL).utf8_string(), "&Отмена");
}

TEST_F(Dialogs, ResizableDialogKeepsItsSizeAndRefusesToShrink) {
  std::string path = scratch / "vlaw.ini";
  wxSize first, stored;
  {
    vIniFile profile(path.c_str());
    auto* dialog = new NotesDialog(frame, &profile);
    dialog->Show();
    ASSERT_TRUE(wxtest::waitUntil([&] { return dialog->IsShownOnScreen(); }));
    first = dialog->GetClientSize();
    EXPECT_EQ(first.x, dialog->layout().minWidth());
    dialog->SetClientSize(first.x / 2, first.y / 2);
    wxtest::waitUntil([] { return false; }, 300);
    EXPECT_GE(dialog->GetClientSize().x, first.x) << "smaller than at the first show is refused";
    EXPECT_GE(dialog->GetClientSize().y, first.y);
    dialog->SetSize(dialog->GetPosition().x, dialog->GetPosition().y, first.x + 180, first.y + 120);
    ASSERT_TRUE(wxtest::waitUntil([&] { return dialog->GetClientSize().x > first.x + 100; }));
    stored = dialog->GetSize();
    dialog->Destroy();
    wxtest::waitUntil([] { return false; }, 200);
    ASSERT_TRUE(profile.save());
  }
  // An outside reader finds the placement as signed decimal texts.
  std::string command = "crudini --get '" + path + "' Interface648 WindowRight";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(nullptr, pipe);
  char line[64] = {};
  ASSERT_NE(nullptr, std::fgets(line, sizeof line, pipe));
  ::pclose(pipe);
  EXPECT_GT(std::atoi(line), stored.x) << line;
  {
    vIniFile profile(path.c_str());
    EXPECT_EQ(stored.x, profile.getInt("Interface648", "WindowRight", 0) -
                            profile.getInt("Interface648", "WindowLeft", 0));
    auto* dialog = new NotesDialog(frame, &profile);
    dialog->Show();
    ASSERT_TRUE(wxtest::waitUntil([&] { return dialog->IsShownOnScreen(); }));
    EXPECT_TRUE(wxtest::waitUntil([&] { return dialog->GetSize() == stored; }, 3000))
        << dialog->GetSize().x << "x" << dialog->GetSize().y << " against " << stored.x << "x"
        << stored.y;
    EXPECT_EQ(first.x, dialog->layout().minWidth()) << "the minimum is the first-show size";
    dialog->Destroy();
  }
}

TEST_F(Dialogs, DateEditTypingAndPaste) {
  auto* edit = new CDateTimeEdit(frame, wxID_ANY, dialogBox);
  edit->SetSize(10, 10, 160, -1);
  edit->setText("");
  ASSERT_TRUE(focusOn(edit));
  edit->SetInsertionPoint(0);
  wxUIActionSimulator sim;
  sim.Text("1503");
  EXPECT_TRUE(wxtest::waitUntil([&] { return edit->text() == "15.03.0000"; }))
      << edit->GetValue().utf8_string();
  sim.Char('a');
  sim.Char(WXK_DELETE);
  sim.Char('v', wxMOD_CONTROL);
  sim.Char(WXK_BACK);
  EXPECT_TRUE(wxtest::waitUntil([&] { return edit->text() == "15.00.0000"; }))
      << edit->GetValue().utf8_string();

  // Shift+Insert with the clipboard holding a date and a line end.
  if (std::system("command -v xclip >/dev/null") != 0) {
    GTEST_SKIP() << "no xclip";
  }
  ASSERT_EQ(0, std::system("printf '12.03.2004\\r\\n' | xclip -selection clipboard &"));
  edit->setText("");
  edit->SetInsertionPoint(0);
  wxtest::waitUntil([] { return false; }, 300);
  sim.Char(WXK_INSERT, wxMOD_SHIFT);
  EXPECT_TRUE(wxtest::waitUntil([&] { return edit->text() == "12.03.2004"; }))
      << edit->GetValue().utf8_string();
  EXPECT_EQ("", edit->check());
}

// A window's box is the one of the nearest window above it that owns one:
// a dialog over an owning frame asks the frame, a window in a nested owner
// asks that one, and a window under no owner gets the program's answer
// without a main frame (OK for an OK box, Cancel otherwise).
TEST_F(Dialogs, AWindowAsksTheBoxOfTheNearestOwnerAboveIt) {
  std::vector<std::string> asked;
  auto* owner = new wxtest::BoxFrame(nullptr, wxID_ANY, "owner", wxPoint(60, 60), wxSize(300, 200));
  owner->box = [&](const char* text, uint32_t) {
    asked.push_back(std::string("frame: ") + text);
    return int32_t(vIdYes);
  };
  auto* dialog = new wxDialog(owner, wxID_ANY, "dialog");
  auto* inDialog = new wxPanel(dialog);
  struct Inner : wxPanel, vBoxOwner {
    explicit Inner(wxWindow* parent, std::vector<std::string>& asked)
        : wxPanel(parent), asked(asked) {}
    int32_t askBox(const char* text, uint32_t) override {
      asked.push_back(std::string("inner: ") + text);
      return int32_t(vIdNo);
    }
    std::vector<std::string>& asked;
  };
  auto* inner = new Inner(owner, asked);
  auto* inInner = new wxPanel(new wxPanel(inner));
  EXPECT_EQ(vIdYes, vAskWindowBox(inDialog, "a", vMbYesNo));
  EXPECT_EQ(vIdYes, vAskWindowBox(owner, "b", vMbYesNo));
  EXPECT_EQ(vIdNo, vAskWindowBox(inInner, "c", vMbYesNo));
  EXPECT_EQ(vIdNo, vAskWindowBox(inner, "d", vMbYesNo));
  EXPECT_EQ((std::vector<std::string>{"frame: a", "frame: b", "inner: c", "inner: d"}), asked);
  EXPECT_EQ(vIdCancel, vAskWindowBox(frame, "e", vMbYesNo));
  EXPECT_EQ(vIdOk, vAskWindowBox(nullptr, "f", vMbOk));
  EXPECT_EQ(4u, asked.size());
  dialog->Destroy();
  owner->Destroy();
}

// Leaving a date edit that holds no date says so; leaving it empty does not.
TEST_F(Dialogs, DateEditCheckedWhenTheFocusLeaves) {
  auto* edit = new CDateTimeEdit(frame, wxID_ANY, dialogBox);
  auto* other = new wxTextCtrl(frame, wxID_ANY, "", wxPoint(0, 60));
  edit->SetSize(10, 10, 160, -1);
  edit->setText("31.02.2004");
  ASSERT_TRUE(focusOn(edit));
  ASSERT_TRUE(focusOn(other));
  ASSERT_TRUE(wxtest::waitUntil([&] { return !messages.empty(); }));
  EXPECT_EQ("Некорректный формат (ДД.ММ.ГГГГ) или значение даты.", messages[0]);
  messages.clear();
  edit->setText("");
  ASSERT_TRUE(focusOn(edit));
  ASSERT_TRUE(focusOn(other));
  wxtest::waitUntil([] { return false; }, 300);
  EXPECT_TRUE(messages.empty());
}

// The chooser on 29.02.2024: March keeps the 29th, February 2023 has 28
// days; a click on a day cell chooses it, a double click confirms.
TEST_F(Dialogs, DateChooserFollowsTheCalendar) {
  std::string chosen;
  auto* dialog = new CDateChooserDlg(&chosen, frame, 1901);
  dialog->model().setDate("29.02.2024");
  dialog->showModel();
  dialog->Show();
  ASSERT_TRUE(wxtest::waitUntil([&] { return dialog->IsShownOnScreen(); }));
  auto* days = dynamic_cast<CDayList*>(dialog->FindWindow("days"));
  auto* months = dynamic_cast<wxListBox*>(dialog->FindWindow("months"));
  auto* years = dynamic_cast<wxListBox*>(dialog->FindWindow("years"));
  ASSERT_TRUE(days && months && years);
  EXPECT_EQ(29, days->GetCount());
  EXPECT_EQ(28, days->GetSelection());
  auto pick = [](wxListBox* box, int entry) {
    box->SetSelection(entry);
    wxCommandEvent event(wxEVT_LISTBOX, box->GetId());
    event.SetEventObject(box);
    event.SetInt(entry);
    box->ProcessWindowEvent(event);
  };
  pick(months, 2);
  EXPECT_EQ(31, days->GetCount());
  EXPECT_EQ("29.03.2024", dialog->model().date());
  pick(months, 1);
  pick(years, 2023 - 1901);
  EXPECT_EQ(28, days->GetCount());
  EXPECT_EQ("28.02.2023", dialog->model().date());
  // Day 10 is the second row of the second column of seven rows.
  wxtest::waitUntil([] { return false; }, 200);
  wxSize client = days->GetClientSize();
  wxPoint cell = days->ClientToScreen(wxPoint(
      client.x / 4 + client.x / 8, (client.y / days->rows()) * 2 + client.y / days->rows() / 2));
  wxUIActionSimulator sim;
  sim.MouseMove(cell);
  ASSERT_TRUE(wxtest::waitUntil([&] { return wxGetMousePosition() == cell; }));
  sim.MouseClick();
  EXPECT_TRUE(wxtest::waitUntil([&] { return dialog->model().date() == "10.02.2023"; }))
      << dialog->model().date();
  dialog->Destroy();
}

TEST_F(Dialogs, InputDialogLimits) {
  struct Case {
    int maxLength;
    bool digitsOnly;
    const char* typed;
    const char* stored;
  } cases[] = {{6, false, "abcdefgh", "abcde"}, {0, true, "12ab3", "123"}};
  for (const Case& c : cases) {
    vString value("");
    CInputDataDlg dialog(frame, "Номер", "Номер документа:", &value, c.maxLength, c.digitsOnly);
    dialog.Show();
    ASSERT_TRUE(wxtest::waitUntil([&] { return dialog.IsShownOnScreen(); }));
    ASSERT_TRUE(focusOn(dialog.edit()));
    wxUIActionSimulator sim;
    sim.Text(c.typed);
    wxtest::waitUntil([&] { return dialog.edit()->GetValue() == c.stored; }, 3000);
    EXPECT_EQ(c.stored, dialog.edit()->GetValue().utf8_string()) << c.typed;
    wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
    dialog.edit()->SetFocus();
    dialog.ProcessWindowEvent(ok);
    EXPECT_STREQ(c.stored, value.c_str()) << c.typed;
    dialog.Hide();
  }
}

TEST_F(Dialogs, ReportListCutsItsCells) {
  auto* list = new CListCtrlEx(frame);
  list->SetSize(0, 0, 380, 200);
  list->addColumn("Документ", caLeft, 120);
  list->addColumn("Номер", caRight, 60);
  int row = list->InsertItem(vToCp1251("Постановление о порядке применения"));
  list->SetItemText(row, 1, "1234567890");
  list->InsertItem("short");
  ASSERT_EQ(2, list->GetItemCount());
  bool cut = false;
  std::string shown = list->makeShortString(list->GetItemText(0, 0), 120, vLabelOffset, &cut);
  EXPECT_TRUE(cut);
  EXPECT_EQ("...", shown.substr(shown.size() - 3));
  EXPECT_FALSE(list->makeShortString("short", 120, vLabelOffset, &cut) != "short" || cut);
  list->SelectRow(1);
  EXPECT_EQ(1, list->GetSelectedRow());

  // The selection band runs past the last column to the client's right
  // edge: ImageMagick reads the screen's pixels under the row.
  list->SetFocus();
  wxtest::waitUntil([] { return false; }, 500);
  wxRect row1 = list->GetItemRect(list->GetCurrentItem());
  ASSERT_GT(row1.height, 0);
  wxPoint inLabel = list->ClientToScreen(wxPoint(row1.x + 100, row1.y + row1.height / 2));
  wxPoint atEdge =
      list->ClientToScreen(wxPoint(list->GetClientSize().x - 3, row1.y + row1.height / 2));
  wxPoint belowRows =
      list->ClientToScreen(wxPoint(list->GetClientSize().x - 3, row1.y + 3 * row1.height));
  auto pixel = [](wxPoint p) {
    std::string command = "import -window root -crop 1x1+" + std::to_string(p.x) + "+" +
                          std::to_string(p.y) + " txt:- | tail -1";
    FILE* pipe = ::popen(command.c_str(), "r");
    char line[256] = {};
    if (pipe) {
      if (!std::fgets(line, sizeof line, pipe)) line[0] = 0;
      ::pclose(pipe);
    }
    std::string text = line;
    size_t hash = text.find('#');
    return hash == std::string::npos ? text : text.substr(hash, 7);
  };
  std::string band = pixel(inLabel);
  EXPECT_EQ(band, pixel(atEdge)) << "the band reaches the client edge";
  EXPECT_NE(band, pixel(belowRows)) << "and is a band, not the background";
}

// The bookmark view's list: Shift+F10 opens "Редактировать" at the list's
// corner, and a chosen item reaches the top-level window as its command.
TEST_F(Dialogs, ContextListMenuFromTheKeyboard) {
  auto* list = new CContextListCtrl(frame);
  list->SetSize(0, 0, 380, 200);
  list->addColumn("Закладка", caLeft, 200);
  list->InsertItem("first");
  list->SelectRow(0);
  int chosen = 0;
  frame->Bind(wxEVT_MENU, [&](wxCommandEvent& e) { chosen = e.GetId(); });
  bool opened = false;
  list->Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& e) {
    e.Skip();
    if (opened) return;
    opened = true;
    // "Удалить" is the seventh item; the first Down enters the menu.
    list->CallAfter([] {
      wxUIActionSimulator keys;
      for (int i = 0; i < 7; ++i) keys.Char(WXK_DOWN);
      keys.Char(WXK_RETURN);
    });
  });
  ASSERT_TRUE(focusOn(list));
  wxUIActionSimulator sim;
  sim.Char(WXK_F10, wxMOD_SHIFT);
  ASSERT_TRUE(wxtest::waitUntil([&] { return opened; }));
  EXPECT_TRUE(wxtest::waitUntil([&] { return chosen != 0; }));
  EXPECT_EQ(CContextListCtrl::menuId(57632), chosen) << "Удалить";
}

// A screen reader lists the rows by their texts (read by another process
// while this one keeps answering; skipped where no accessibility bus runs).
TEST_F(Dialogs, ReportListRowsReachAScreenReader) {
  auto* list = new CListCtrlEx(frame);
  list->SetSize(0, 0, 380, 200);
  list->addColumn("Документ", caLeft, 120);
  list->addColumn("Номер", caRight, 60);
  int row = list->InsertItem(vToCp1251("Постановление о порядке применения"));
  list->SetItemText(row, 1, "1234567890");
  list->InsertItem("short");
  wxtest::waitUntil([] { return false; }, 300);
  const wxtest::AccessibleTree tree = wxtest::readAccessibleTree("workstation_tests");
  if (!tree.reached) {
    GTEST_SKIP() << "no accessibility tree: " << tree.text;
  }
  const std::string& out = tree.text;
  // Each cell by the text it shows: a cut one with its "...".
  EXPECT_NE(std::string::npos, out.find("table cell: Постанов")) << out;
  EXPECT_NE(std::string::npos, out.find("...\n")) << out;
  EXPECT_NE(std::string::npos, out.find("table cell: 1234567890")) << out;
  EXPECT_NE(std::string::npos, out.find("table cell: short")) << out;
}

TEST_F(Dialogs, ImageButtonClicksAndGreys) {
  auto* button = new COwnerDrawButton(frame, 1500);
  wxBitmap picture(16, 16);
  ASSERT_EQ(0, button->loadBitmaps(picture, wxColour(192, 192, 192)));
  EXPECT_EQ(1, button->loadBitmaps(wxBitmap(), wxColour(192, 192, 192)));
  ASSERT_EQ(0, button->loadBitmaps(picture, wxColour(192, 192, 192)));
  button->SetSize(20, 20, 24, 24);
  int clicks = 0;
  button->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { ++clicks; });
  wxUIActionSimulator sim;
  wxPoint middle = button->GetScreenRect().GetPosition() + wxPoint(12, 12);
  sim.MouseMove(middle);
  ASSERT_TRUE(wxtest::waitUntil([&] { return button->isHot(); }));
  sim.MouseClick();
  EXPECT_TRUE(wxtest::waitUntil([&] { return clicks == 1; }));
  button->Disable();
  EXPECT_FALSE(button->isHot()) << "disabling cancels the hot state";
}

// A drag from one panel onto a registered one: nothing before the pointer
// leaves the threshold, the drop reaches the target, and a press on a panel
// with no target registered takes no capture.
TEST_F(Dialogs, DragOntoARegisteredWindow) {
  auto* source = new wxPanel(frame, wxID_ANY, wxPoint(0, 0), wxSize(150, 150));
  auto* targetPanel = new wxPanel(frame, wxID_ANY, wxPoint(200, 0), wxSize(150, 150));
  struct Target : CDragDropTarget {
    using CDragDropTarget::CDragDropTarget;
    bool onDragOver() override {
      ++overs;
      return true;
    }
    int overs = 0;
  } target(vHandleOf(targetPanel));
  CDragDropTarget* dropped = nullptr;
  CDragSource drag(
      source, [](wxPoint) { return true; }, [&](CDragDropTarget* t) { dropped = t; });
  drag.manager().addTarget(&target);
  wxtest::waitUntil([] { return false; }, 300);
  wxUIActionSimulator sim;
  wxPoint start = source->ClientToScreen(wxPoint(40, 40));
  sim.MouseMove(start);
  ASSERT_TRUE(wxtest::waitUntil([&] { return wxGetMousePosition() == start; }));
  sim.MouseDown();
  ASSERT_TRUE(wxtest::waitUntil([&] { return drag.manager().isTracking(); }));
  sim.MouseMove(start + wxPoint(1, 0));
  wxtest::waitUntil([] { return false; }, 200);
  EXPECT_TRUE(drag.manager().insideThresholdNow()) << "a one-pixel move does not drag";
  wxPoint over = targetPanel->ClientToScreen(wxPoint(60, 60));
  for (int x = start.x; x <= over.x; x += 30) {
    sim.MouseMove(wxPoint(x, over.y));
    wxtest::waitUntil([] { return false; }, 30);
  }
  sim.MouseMove(over);
  ASSERT_TRUE(wxtest::waitUntil([&] { return target.overs > 0; }));
  sim.MouseUp();
  EXPECT_TRUE(wxtest::waitUntil([&] { return dropped == &target; }));
  EXPECT_FALSE(drag.manager().isTracking());
  EXPECT_FALSE(source->HasCapture());
}

TEST_F(Dialogs, HistoryComboFollowsItsHistory) {
  auto* combo = new wxComboBox(frame, wxID_ANY);
  vStringHistory history;
  history.load("a@b@c@");
  FillHistoryCombo(combo, history);
  ASSERT_EQ(3u, combo->GetCount());
  EXPECT_FALSE(AddToHistory(history, "", combo));
  EXPECT_TRUE(AddToHistory(history, "c", combo));
  EXPECT_EQ("c", combo->GetString(0));
  EXPECT_EQ("a", combo->GetString(1));
  EXPECT_EQ(0, combo->GetSelection());
  EXPECT_TRUE(AddToHistory(history, vToCp1251("закон"), combo));
  EXPECT_EQ("закон", combo->GetString(0).utf8_string());
  EXPECT_EQ(4u, combo->GetCount());
}

TEST_F(Dialogs, StatusLabelBlinks) {
  auto* label = new CStatusLabel(frame, wxID_ANY, "Ждите ответа сервера");
  label->SetSize(label->GetBestSize());
  EXPECT_EQ(1, label->phase());
  label->startBlink();
  EXPECT_EQ(2, label->phase());
  // Four ticks of 500 ms shown, one hidden.
  EXPECT_TRUE(wxtest::waitUntil([&] { return !label->textShown(); }, 3000));
  EXPECT_TRUE(wxtest::waitUntil([&] { return label->textShown(); }, 1500));
}

TEST_F(Dialogs, OkWithAnUnwritableExportFolderStaysOnExport) {
  vIniFile ini;
  vIniProfile profile(ini);
  vViewSettings view;
  view.load(profile, true);
  CAppSettings settings;
  settings.startOptions[soCloseSearchAfterSearch] = 1;
  storage_test::writeFile(scratch / "file", "x");
  auto* sheet = new COptionsPropertySheet(frame, opColour, settings, view,
                                          vString((scratch / "work/").c_str()), dialogBox);
  sheet->Show();
  ASSERT_TRUE(wxtest::waitUntil([&] { return sheet->IsShownOnScreen(); }));
  EXPECT_TRUE(sheet->pageCreated(opColour));
  EXPECT_FALSE(sheet->pageCreated(opExport)) << "pages are made when first shown";
  sheet->showPage(opStart);
  auto* box = static_cast<wxCheckBox*>(sheet->page(opStart)->FindWindow("start3"));
  ASSERT_NE(nullptr, box);
  box->SetValue(false);
  sheet->showPage(opExport);
  auto* folder = static_cast<wxTextCtrl*>(sheet->page(opExport)->FindWindow("folder"));
  ASSERT_NE(nullptr, folder);
  folder->SetValue(wxString::FromUTF8(scratch / "file/export"));
  sheet->showPage(opColour);
  wxtest::waitUntil([] { return false; }, 200);

  wxWindow* ok = sheet->FindWindow(wxID_OK);
  ASSERT_NE(nullptr, ok);
  wxUIActionSimulator sim;
  wxRect r = ok->GetScreenRect();
  sim.MouseMove(r.GetPosition() + wxPoint(r.width / 2, r.height / 2));
  wxtest::waitUntil([] { return false; }, 200);
  sim.MouseClick();
  ASSERT_TRUE(wxtest::waitUntil([&] { return !messages.empty(); }));
  EXPECT_EQ("Ошибка создания директории " + (scratch / "file/export") +
                ". Неправильное имя или диск защищен по записи.",
            messages[0]);
  EXPECT_EQ(opExport, sheet->currentPage());
  EXPECT_TRUE(sheet->IsShown());
  EXPECT_EQ(1, settings.startOptions[soCloseSearchAfterSearch]) << "nothing applied";

  // The header editor from the print page: a field button pressed before
  // any edit had the focus goes into the left text; "OK" stores it in the
  // page's working copy, which reaches the view settings with the sheet's
  // "OK".
  sheet->showPage(opPrint);
  wxWindow* editHeader = sheet->page(opPrint)->FindWindow("editHeader");
  ASSERT_NE(nullptr, editHeader);
  bool edited = false;
  sheet->CallAfter([&] {
    auto* editor = dynamic_cast<wxDialog*>(wxWindow::FindWindowByName("headerFooter"));
    if (!editor) return;
    wxtest::waitUntil([&] { return editor->IsShownOnScreen(); }, 3000);
    auto* left = static_cast<wxTextCtrl*>(editor->FindWindow("left"));
    left->ChangeValue("");
    wxWindow* date = editor->FindWindow("Дата");
    wxCommandEvent press(wxEVT_BUTTON, date->GetId());
    press.SetEventObject(date);
    date->ProcessWindowEvent(press);
    edited = left->GetValue() == "&[Дата]";
    wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
    editor->ProcessWindowEvent(ok);
  });
  wxCommandEvent click(wxEVT_BUTTON, editHeader->GetId());
  click.SetEventObject(editHeader);
  editHeader->ProcessWindowEvent(click);
  EXPECT_TRUE(edited);

  // A writable folder: everything opened is applied.
  folder->SetValue("export");
  EXPECT_TRUE(sheet->applyPages());
  EXPECT_EQ(0, settings.startOptions[soCloseSearchAfterSearch]);
  EXPECT_EQ(scratch / "work/export", settings.exportLayout.exportFolder.c_str());
  EXPECT_EQ(vToCp1251("&[Дата]"), view.colontitle.leftTemplate(true).c_str());
  sheet->Destroy();
  // The start options reach the profile when the settings are saved.
  std::string path = scratch / "vlaw.ini";
  vIniFile saved(path.c_str());
  settings.saveAll(saved, nullptr);
  ASSERT_TRUE(saved.save());
  std::string command = "crudini --get '" + path + "' StartSection StartOptions";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(nullptr, pipe);
  char line[256] = {};
  ASSERT_NE(nullptr, std::fgets(line, sizeof line, pipe));
  ::pclose(pipe);
  // Two letters a byte ('A' + low nibble, 'A' + high nibble): word 3 is 0.
  EXPECT_EQ("AAAAAAAA", std::string(line).substr(24, 8)) << line;
}

} // namespace
