// Dialogs of the document windows as a user meets them: opened over an
// owner window, each stands centred on it, speaks Russian, shows every
// button whole, and Enter answers what the default button says. The file
// overwrite question keeps the file on Enter.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/stockitem.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "docwindows/vwxexport.h"
#include "docwindows/vtextfind.h"
#include "docwindows/vwxfinddialogs.h"
#include "searchcore/vsearchcond.h"
#include "shell/window/wxapp_once.h"
#include "shell/window/wxwait.h"

namespace {

// What the test saw of the modal dialog before it pressed a key in it.
struct Seen {
  std::string title;
  std::vector<std::string> labels;
  std::vector<std::string> stock; // the toolkit's own labels of OK and Cancel
  std::string defaultButton;
  std::string focused;
  wxRect rect;
  wxRect owner;                     // the dialog's parent, as it stood then
  std::vector<std::string> clipped; // buttons narrower than their label
};

void collect(wxWindow* w, Seen& seen) {
  for (wxWindow* c : w->GetChildren()) {
    if (auto* b = dynamic_cast<wxButton*>(c)) {
      // A stock button speaks as the toolkit's catalogue has it (Russian in
      // the program); the others are the dialog's own words.
      if ((b->GetId() == wxID_OK || b->GetId() == wxID_CANCEL) &&
          b->GetLabel() == wxGetStockLabel(b->GetId()))
        seen.stock.push_back(b->GetLabel().utf8_string());
      else
        seen.labels.push_back(b->GetLabel().utf8_string());
      if (b->IsShown() && b->GetSize().x < b->GetBestSize().x)
        seen.clipped.push_back(b->GetLabel().utf8_string());
    } else if (dynamic_cast<wxStaticText*>(c) || dynamic_cast<wxCheckBox*>(c) ||
               dynamic_cast<wxRadioButton*>(c)) {
      seen.labels.push_back(c->GetLabel().utf8_string());
    }
    collect(c, seen);
  }
}

// Runs `open` (which shows a modal dialog named `name`), reads the dialog
// once it is on screen and then presses Enter in it; returns what was seen.
Seen openAndPressEnter(const char* name, const std::function<void()>& open) {
  Seen seen;
  bool pressed = false;
  wxTimer poll;
  int ticks = 0;
  poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    auto* d = dynamic_cast<wxDialog*>(wxWindow::FindWindowByName(name));
    if (!d || !d->IsModal() || !d->IsShownOnScreen()) return;
    if (++ticks > 100) { // never left waiting in the dialog's loop
      poll.Stop();
      d->EndModal(wxID_ABORT);
      return;
    }
    // The keys go to the dialog once its focus is inside it.
    wxWindow* focus = wxWindow::FindFocus();
    if (pressed || !focus || wxGetTopLevelParent(focus) != d) return;
    seen.title = d->GetTitle().utf8_string();
    seen.rect = d->GetScreenRect();
    if (d->GetParent()) seen.owner = d->GetParent()->GetScreenRect();
    collect(d, seen);
    if (auto* b = dynamic_cast<wxButton*>(d->GetDefaultItem()))
      seen.defaultButton = b->GetLabel().utf8_string();
    if (auto* f = dynamic_cast<wxButton*>(wxWindow::FindFocus()))
      seen.focused = f->GetLabel().utf8_string();
    pressed = true;
    wxUIActionSimulator().Char(WXK_RETURN);
  });
  poll.Start(100);
  open();
  poll.Stop();
  return seen;
}

bool hasLatin(const std::string& s) {
  for (char c : s)
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  return false;
}

struct DialogLook : ::testing::Test {
  static void SetUpTestSuite() { ASSERT_TRUE(wxtest::start()); }
  void SetUp() override {
    owner = new wxFrame(nullptr, wxID_ANY, "owner", wxPoint(160, 120), wxSize(760, 560));
    owner->Show();
    ASSERT_TRUE(wxtest::waitUntil([&] { return owner->IsShownOnScreen(); }));
  }
  void TearDown() override {
    owner->Destroy();
    wxtest::waitUntil([] { return false; }, 100);
  }
  // The dialog's centre lies within a few pixels of its owner's.
  void expectCentred(const Seen& seen) {
    const wxRect o = seen.owner;
    const wxPoint a(seen.rect.x + seen.rect.width / 2, seen.rect.y + seen.rect.height / 2);
    const wxPoint b(o.x + o.width / 2, o.y + o.height / 2);
    const std::string where =
        seen.title + wxString::Format(" at %d,%d %dx%d over %d,%d %dx%d", seen.rect.x, seen.rect.y,
                                      seen.rect.width, seen.rect.height, o.x, o.y, o.width,
                                      o.height)
                         .utf8_string();
    EXPECT_LE(std::abs(a.x - b.x), 24) << where;
    EXPECT_LE(std::abs(a.y - b.y), 48) << where;
  }
  wxFrame* owner = nullptr;
};

} // namespace

// The overwrite question of an export: "Отмена" is the default button and
// has the focus, so Enter keeps the file.
TEST_F(DialogLook, TheOverwriteQuestionKeepsTheFileOnEnter) {
  int answer = 0;
  const Seen seen = openAndPressEnter("exportconfirm", [&] {
    CExportConfirmDlg dialog(owner, "/tmp/Закон.rtf", false);
    answer = dialog.ShowModal();
  });
  EXPECT_EQ(answer, wxID_CANCEL);
  EXPECT_EQ(seen.title, "Подтвердите");
  EXPECT_EQ(seen.labels, (std::vector<std::string>{"Файл /tmp/Закон.rtf существует.", "Заменить",
                                                   "Дописать", "Отмена"}));
  EXPECT_EQ(seen.defaultButton, "Отмена");
  EXPECT_EQ(seen.focused, "Отмена");
  EXPECT_TRUE(seen.clipped.empty()) << seen.clipped.front();
  expectCentred(seen);
}

// The word search dialog (325 in a text, 326 in a list): its words' history
// button "..." is drawn whole, every text is Russian, Enter is OK. The words
// go to the history of the settings the asking window gave, and the
// session's conditions are kept there.
TEST_F(DialogLook, TheWordSearchDialogsAreWholeAndRussian) {
  for (int32_t id : {325, 326}) {
    SCOPED_TRACE(id);
    vWordListCondition words(1, 4);
    words.addWord("\xed\xe0\xeb\xee\xe3"); // "налог" in code page 1251
    vTextFindState session;
    CAppSettings kept;
    bool ok = false;
    const std::string name = "dialog" + std::to_string(id);
    const Seen seen = openAndPressEnter(
        name.c_str(), [&] { ok = vRunWordSearchDialog(owner, words, id, session, &kept); });
    EXPECT_TRUE(ok);
    EXPECT_GE(kept.wordFindHistory.find("\xed\xe0\xeb\xee\xe3"), 0);
    EXPECT_FALSE(kept.findCondition.empty());
    EXPECT_EQ(seen.title, "Поиск слов и словосочетаний в тексте");
    EXPECT_EQ(seen.stock.size(), 2u) << "OK and Cancel as the toolkit names them";
    EXPECT_TRUE(seen.clipped.empty()) << seen.clipped.front();
    for (const std::string& label : seen.labels)
      if (label != "...") {
        EXPECT_FALSE(hasLatin(label)) << label;
      }
    expectCentred(seen);
  }
}
