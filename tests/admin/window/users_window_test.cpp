// The users' windows under a virtual display, driven by real input: the
// users list's keys (Insert, Del, Alt+Enter), a Cyrillic login typed with
// xdotool, the question of a deletion ("Нет" by default), a press on a
// rights cell's picture, and the restriction sheet over the modal user
// parameters dialog: "S" stores the query ("**" in the cell), switching
// rights keeps each right's query, "C" changes nothing.
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "admin/vwxrestrictions.h"
#include "admin/vwxuserparams.h"
#include "admin/vwxusersdlg.h"
#include "foundation/vcodepage.h"
#include "searchforms/vwxsearchwindow.h"
#include "shell/vwximagebutton.h"
#include "searchforms/window/search_stage.h"
#include "shell/vmessagebox.h"
#include "common/wxlayout.h"
#include "shell/window/wxapp_once.h"
#include "shell/window/wxwait.h"

namespace {

using searchforms_test::SearchStage;

vString cp(const char* utf8) {
  return vString(vToCp1251(utf8).c_str());
}

template <class T>
T* shown() {
  for (wxWindow* w : wxTopLevelWindows)
    if (auto* d = dynamic_cast<T*>(w); d && d->IsShown()) return d;
  return nullptr;
}

void clickAt(wxWindow* window, const wxPoint& client, bool twice = false);
void shot(const char* name);

// Shows a window on top with the keyboard focus: a click on its frame, as
// a user gives a window the focus.
bool present(wxTopLevelWindow* window) {
  window->Show();
  window->Raise();
  if (!wxtest::waitUntil([&] { return window->IsShownOnScreen(); })) return false;
  wxtest::waitUntil([] { return false; }, 200);
  if (!window->IsActive()) clickAt(window, wxPoint(3, 3));
  const bool active = wxtest::waitUntil([&] { return window->IsActive(); }, 3000);
  if (!active) shot("not-active");
  return active;
}

void clickAt(wxWindow* window, const wxPoint& client, bool twice) {
  wxUIActionSimulator sim;
  sim.MouseMove(window->ClientToScreen(client));
  wxtest::waitUntil([] { return false; }, 60);
  if (twice)
    sim.MouseDblClick();
  else
    sim.MouseClick();
  wxtest::waitUntil([] { return false; }, 60);
}

void clickButton(wxWindow* button) {
  clickAt(button, wxPoint(button->GetClientSize().x / 2, button->GetClientSize().y / 2));
}

void key(int code, int modifiers = wxMOD_NONE) {
  wxUIActionSimulator sim;
  sim.Char(code, modifiers);
  wxtest::waitUntil([] { return false; }, 60);
}

void shot(const char* name) {
  if (std::getenv("USERS_SHOTS"))
    std::system((std::string("import -window root /tmp/users-") + name + ".png").c_str());
}

// Text typed as a user types it, a key at a time through the X server
// (Cyrillic letters by their key names, as a Russian keyboard sends them).
bool typeText(const std::string& utf8) {
  static const char* lower[] = {"a",  "be", "ve", "ghe", "de", "ie", "zhe", "ze", "i",  "shorti",
                                "ka", "el", "em", "en",  "o",  "pe", "er",  "es", "te", "u",
                                "ef", "ha", "tse", "che", "sha", "shcha", "hardsign", "yeru",
                                "softsign", "e", "yu", "ya"};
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

class UsersWindows : public ::testing::Test, public SearchStage {
 protected:
  void SetUp() override {
    ASSERT_TRUE(wxtest::start());
    SearchStage::answerQuestionsNo();
    ASSERT_NO_FATAL_FAILURE(buildStage("vlaw-users-windows", 2));
    frame->Show();
    frame->Raise();
    // The frame is up and placed by the window manager before the dialogs
    // come over it.
    ASSERT_TRUE(wxtest::waitUntil([&] { return frame->IsShownOnScreen() && frame->IsActive(); }));
    wxtest::waitUntil([] { return false; }, 300);
    vSetPasswordIterations(1000);
    vMessageBoxSeams().show = [this](const char* text, uint32_t type) {
      boxes.push_back(vFromCp1251(text));
      return (type & vMbButtonsMask) == vMbOk ? vIdOk : boxAnswer;
    };
    // Three users: a super user, an expired one and an ordinary one.
    vSecUserList list;
    list.setPrefix("RU");
    add(list, "anna", 1, true, false);
    add(list, "boris", 2, false, true);
    add(list, "carl", 3, false, false);
    ASSERT_TRUE(list.put(&stream));
    ids = {int32_t(modules[0]->getId()), int32_t(modules[1]->getId())};
  }
  void TearDown() override {
    vMessageBoxSeams().show = nullptr;
    tearDownStage();
  }
  static void add(vSecUserList& list, const char* login, uint32_t id, bool super, bool expired) {
    auto* u = new vSecUser;
    u->setFields(login, login, "", 5, super ? 1 : 0, "RU", id);
    u->setPassword("pw");
    if (expired) u->setExpires(vDateTime(2001, 1, 1, 23, 59, 59).getSeconds());
    list.add(u);
    list.noteId(id);
  }
  std::vector<vInfoModule*> moduleList() { return {modules[0].get(), modules[1].get()}; }

  vMemStream stream{4096, 4096};
  std::vector<int32_t> ids;
  std::vector<std::string> boxes;
  int32_t boxAnswer = vIdNo;
};

std::vector<std::string> rowsOf(wxListCtrl* list) {
  std::vector<std::string> out;
  for (long i = 0; i < list->GetItemCount(); ++i) out.push_back(list->GetItemText(i).utf8_string());
  return out;
}

int imageOf(wxListCtrl* list, long item, int column = 0) {
  wxListItem it;
  it.SetId(item);
  it.SetColumn(column);
  it.SetMask(wxLIST_MASK_IMAGE);
  list->GetItem(it);
  return it.GetImage();
}

} // namespace

// Insert adds a user with a Cyrillic login, Del asks ("Нет" by default keeps
// the user, "Да" deletes), Alt+Enter opens the focused user's parameters.
TEST_F(UsersWindows, InsertDeleteAndAltEnterFromTheKeyboard) {
  auto* dialog = new CUsersDlg(frame, &stream, moduleList());
  ASSERT_TRUE(present(dialog));
  wxListCtrl* list = dialog->list();
  EXPECT_EQ((std::vector<std::string>{"anna", "boris", "carl"}), rowsOf(list));
  EXPECT_EQ(uiSuper, imageOf(list, 0));
  EXPECT_EQ(uiExpired, imageOf(list, 1));
  EXPECT_EQ(uiOrdinary, imageOf(list, 2));
  EXPECT_EQ("RU-3", list->GetItemText(2, 3).utf8_string());
  EXPECT_FALSE(dialog->FindWindow(CUsersDlg::idRemove)->IsEnabled()) << "nothing selected";
  list->SetFocus();

  // Insert: the new user's parameters; a Cyrillic login, a password twice.
  Script add;
  add.add([] { return shown<CUserParamsDlg>() && shown<CUserParamsDlg>()->IsShownOnScreen(); },
          [] {
            CUserParamsDlg* p = shown<CUserParamsDlg>();
            p->loginBox()->SetFocus();
            wxtest::waitUntil([&] { return p->loginBox()->HasFocus(); }, 2000);
            typeText("Ян");
          });
  add.add(
      [] { return shown<CUserParamsDlg>()->loginBox()->GetValue() == wxString::FromUTF8("Ян"); },
      [] {
        CUserParamsDlg* p = shown<CUserParamsDlg>();
        p->passwordBox()->SetFocus();
        typeText("pw1");
        key(WXK_TAB);
        typeText("pw1");
      });
  add.add(
      [] {
        auto* c = dynamic_cast<wxTextCtrl*>(
            shown<CUserParamsDlg>()->FindWindow(CUserParamsDlg::idConfirm));
        return c && c->GetValue() == "pw1";
      },
      [] { key(WXK_RETURN); });
  add.start();
  shot("before-insert");
  key(WXK_INSERT);
  wxtest::waitUntil([] { return false; }, 1500);
  shot("after-insert");
  if (std::getenv("USERS_SHOTS")) {
    wxWindow* f = wxWindow::FindFocus();
    std::printf("dialog shown %d on screen %d focus %s tlws %d\n", dialog->IsShown(),
                dialog->IsShownOnScreen(), f ? wxString(f->GetClassInfo()->GetClassName()).utf8_string().c_str() : "none",
                int(wxTopLevelWindows.size()));
    for (wxWindow* w : wxTopLevelWindows)
      std::printf("  %s %s shown %d\n", wxString(w->GetClassInfo()->GetClassName()).utf8_string().c_str(),
                  w->GetName().utf8_string().c_str(), w->IsShown());
  }
  ASSERT_TRUE(wxtest::waitUntil([&] { return add.done() && !shown<CUserParamsDlg>(); }, 20000))
      << "step " << add.at();
  EXPECT_EQ((std::vector<std::string>{"anna", "boris", "carl", "Ян"}), rowsOf(list));
  vSecUser* added = dialog->core().list().findByLogin(cp("Ян").c_str());
  ASSERT_NE(nullptr, added);
  EXPECT_TRUE(added->checkPassword("pw1"));
  EXPECT_EQ(4u, added->getID()) << "max id + 1";
  EXPECT_EQ(3, list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED)) << "the new user";

  // Del on carl: the question, Enter is "Нет".
  list->SetItemState(3, 0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  list->SetItemState(2, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                     wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  list->SetFocus();
  Script keep;
  keep.add([] { return shown<CQuestionDlg>() && shown<CQuestionDlg>()->IsShownOnScreen(); },
           [] { key(WXK_RETURN); });
  keep.start();
  key(WXK_DELETE);
  ASSERT_TRUE(wxtest::waitUntil([&] { return keep.done() && !shown<CQuestionDlg>(); }, 10000));
  EXPECT_EQ(4, list->GetItemCount()) << "Enter answers Нет";
  // Again, "Да" pressed.
  list->SetFocus();
  Script remove;
  remove.add([] { return shown<CQuestionDlg>() && shown<CQuestionDlg>()->IsShownOnScreen(); },
             [] { clickButton(shown<CQuestionDlg>()->FindWindow("yes")); });
  remove.start();
  key(WXK_DELETE);
  ASSERT_TRUE(wxtest::waitUntil([&] { return remove.done() && !shown<CQuestionDlg>(); }, 10000));
  EXPECT_EQ((std::vector<std::string>{"anna", "boris", "Ян"}), rowsOf(list));

  // Alt+Enter on boris: his parameters, his login in the box; Esc closes.
  list->SetItemState(1, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                     wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  list->SetFocus();
  std::string login;
  Script edit;
  edit.add([] { return shown<CUserParamsDlg>() && shown<CUserParamsDlg>()->IsShownOnScreen(); },
           [&] {
             login = shown<CUserParamsDlg>()->loginBox()->GetValue().utf8_string();
             key(WXK_ESCAPE);
           });
  edit.start();
  key(WXK_RETURN, wxMOD_ALT);
  ASSERT_TRUE(wxtest::waitUntil([&] { return edit.done() && !shown<CUserParamsDlg>(); }, 10000));
  EXPECT_EQ("boris", login);

  // OK writes the list into the stream.
  clickButton(dialog->okButton());
  ASSERT_TRUE(wxtest::waitUntil([&] { return !dialog->IsShown(); }, 5000));
  vUsersDlgCore back;
  back.setStream(&stream);
  ASSERT_TRUE(back.read());
  EXPECT_EQ(3, back.list().getCount());
  EXPECT_NE(nullptr, back.list().findByLogin(cp("Ян").c_str()));
  dialog->Destroy();
}

// A press on a rights cell's picture: an empty "Чтение" grants reading,
// copying and attachments; a second press takes them back.
TEST_F(UsersWindows, APressOnARightsCell) {
  vUsersDlgCore users;
  users.setStream(&stream);
  ASSERT_TRUE(users.read());
  vSecUser* carl = users.list().findByLogin("carl");
  auto* dialog = new CUserParamsDlg(frame, users.list(), moduleList(), carl, false);
  ASSERT_TRUE(present(dialog));
  CRightsListCtrl* grid = dialog->rights();
  ASSERT_EQ(2, grid->GetItemCount());
  const int32_t module = dialog->core().rows()[0].moduleId;
  EXPECT_EQ(ids[1], module) << "the rows show the modules in reverse order";
  const wxRect cell = grid->cellPicture(0, 2);
  ASSERT_FALSE(cell.IsEmpty());
  // The picture is where the square is: its frame's ink inside it.
  {
    wxScreenDC screen;
    const wxPoint at = grid->ClientToScreen(cell.GetTopLeft());
    wxBitmap shot(cell.width, cell.height);
    wxMemoryDC mem(shot);
    mem.Blit(0, 0, cell.width, cell.height, &screen, at.x, at.y);
    mem.SelectObject(wxNullBitmap);
    wxImage image = shot.ConvertToImage();
    int ink = 0;
    for (int y = 0; y < image.GetHeight(); ++y)
      for (int x = 0; x < image.GetWidth(); ++x)
        ink += image.GetRed(x, y) < 90 && image.GetBlue(x, y) > image.GetRed(x, y) ? 1 : 0;
    EXPECT_GT(ink, 8) << "no picture inside the square at " << cell.x << "," << cell.y;
  }
  const wxPoint centre(cell.x + cell.width / 2, cell.y + cell.height / 2);
  shot("grid");
  if (std::getenv("USERS_SHOTS")) {
    wxRect r0, s0;
    grid->GetItemRect(0, r0);
    grid->GetSubItemRect(0, 2, s0);
    std::printf("item %d,%d %dx%d sub %d,%d %dx%d cell %d,%d\n", r0.x, r0.y, r0.width, r0.height,
                s0.x, s0.y, s0.width, s0.height, cell.x, cell.y);
    for (wxWindow* c : grid->GetChildren())
      std::printf("child %s at %d,%d\n", wxString(c->GetClassInfo()->GetClassName()).utf8_string().c_str(),
                  c->GetPosition().x, c->GetPosition().y);
  }
  clickAt(grid, centre);
  EXPECT_EQ(rcGranted, dialog->core().rows()[0].cells[rkRead]);
  EXPECT_EQ(rcGranted, dialog->core().rows()[0].cells[rkCopy]);
  EXPECT_EQ(rcGranted, dialog->core().rows()[0].cells[rkAttach]);
  EXPECT_EQ(2, imageOf(grid, 0, 2)) << "\"*\"";
  EXPECT_TRUE(dialog->core().working().canRead(module));
  EXPECT_FALSE(carl->canRead(module)) << "the list changes on OK only";
  // A press beside the picture changes nothing.
  clickAt(grid, wxPoint(cell.GetRight() + 20, centre.y));
  EXPECT_EQ(rcGranted, dialog->core().rows()[0].cells[rkRead]);
  clickAt(grid, centre);
  EXPECT_EQ(rcEmpty, dialog->core().rows()[0].cells[rkRead]);
  EXPECT_EQ(rcEmpty, dialog->core().rows()[0].cells[rkCopy]);
  EXPECT_EQ(1, imageOf(grid, 0, 2)) << "empty";
  EXPECT_EQ(0u, dialog->core().working().rightsWord(module));
  // The keys of the focused row: 2 is "Запись".
  grid->SetFocus();
  grid->SetItemState(0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                     wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  key('2');
  EXPECT_EQ(rcGranted, dialog->core().rows()[0].cells[rkWrite]);
  dialog->Destroy();
}

// The restriction sheet over the modal parameters dialog: it takes input
// (a document number through Ctrl+A), "S" stores it and the cell shows
// "**"; opened again, switching to "Запись" and back keeps each right's
// query, and "C" leaves the working copy as it was.
TEST_F(UsersWindows, RestrictionSheetOverTheModalDialog) {
  vUsersDlgCore users;
  users.setStream(&stream);
  ASSERT_TRUE(users.read());
  vSecUser* carl = users.list().findByLogin("carl");
  carl->setModuleRights(ids[1], true, false, false, false, false);
  CUserParamsDlg dialog(frame, users.list(), moduleList(), carl, false);
  dialog.baseOpen = [] { return true; };
  const int32_t module = ids[1];
  auto sheetUp = [] {
    CSecSearchSheet* s = shown<CSecSearchSheet>();
    return s && s->IsShownOnScreen() && s->IsEnabled();
  };
  auto criteria = [] { return shown<CSecSearchSheet>()->search()->criteriaList()->GetItemCount(); };
  std::string rowAfterStore;
  bool dialogDisabled = false;
  int writeQueryShown = -1, readQueryBack = -1;
  Script s;
  // 1. The first row selected by a click; the button opens the sheet.
  s.add([&] { return dialog.IsShownOnScreen(); },
        [&] {
          wxRect row;
          dialog.rights()->GetItemRect(0, row);
          clickAt(dialog.rights(), wxPoint(row.x + 30, row.y + row.height / 2));
        });
  s.add([&] { return dialog.restrictButton()->IsEnabled(); },
        [&] { clickButton(dialog.restrictButton()); });
  // 2. Over the modal dialog the sheet takes keys: Ctrl+A, a number, Enter.
  s.add(sheetUp, [&] {
    dialogDisabled = !dialog.IsEnabled();
    shown<CSecSearchSheet>()->search()->criteriaList()->SetFocus();
    key('a', wxMOD_CONTROL);
  });
  s.add([] { return wxWindow::FindFocus() && dynamic_cast<wxTextCtrl*>(wxWindow::FindFocus()); },
        [] {
          typeText("1001");
          key(WXK_RETURN);
        });
  // 3. "S" stores and closes.
  s.add([&] { return sheetUp() && criteria() == 1; },
        [] { clickButton(shown<CSecSearchSheet>()->search()->searchButton()); });
  s.add([&] { return !shown<CSecSearchSheet>() && dialog.IsEnabled(); },
        [&] {
          rowAfterStore = vRightCellText(dialog.core().rows()[0].cells[rkRead]);
          clickButton(dialog.restrictButton());
        });
  // 4. Again: "Запись" shows nothing; a number; "Чтение" shows the first.
  s.add([&] { return sheetUp() && criteria() == 1; },
        [] {
          wxChoice* right = shown<CSecSearchSheet>()->rightChoice();
          right->SetFocus();
          key(WXK_DOWN);
        });
  s.add([&] { return shown<CSecSearchSheet>()->core().current() == 1; },
        [&] {
          writeQueryShown = criteria();
          shown<CSecSearchSheet>()->search()->criteriaList()->SetFocus();
          key('a', wxMOD_CONTROL);
        });
  s.add([] { return wxWindow::FindFocus() && dynamic_cast<wxTextCtrl*>(wxWindow::FindFocus()); },
        [] {
          typeText("1002");
          key(WXK_RETURN);
        });
  s.add([&] { return sheetUp() && criteria() == 1; },
        [] {
          wxChoice* right = shown<CSecSearchSheet>()->rightChoice();
          right->SetFocus();
          key(WXK_UP);
        });
  s.add([&] { return shown<CSecSearchSheet>()->core().current() == 0; },
        [&] {
          readQueryBack = criteria();
          // 5. "C": nothing of this opening is kept.
          clickButton(shown<CSecSearchSheet>()->FindWindow(wxID_CANCEL));
        });
  s.add([&] { return !shown<CSecSearchSheet>() && dialog.IsEnabled(); },
        [&] { clickButton(dialog.FindWindow(wxID_CANCEL)); });
  s.start();
  const int ended = dialog.ShowModal();
  EXPECT_TRUE(s.done()) << "step " << s.at();
  EXPECT_EQ(wxID_CANCEL, ended);
  EXPECT_TRUE(dialogDisabled) << "the dialog waits while the sheet is open";
  EXPECT_EQ("**", rowAfterStore);
  EXPECT_EQ(0, writeQueryShown) << "no write query yet";
  EXPECT_EQ(1, readQueryBack) << "the read query came back";
  vSecUser& working = dialog.core().working();
  EXPECT_TRUE(working.hasRestriction(vRightRead, module));
  EXPECT_FALSE(working.hasRestriction(vRightWrite, module)) << "Cancel kept nothing";
  EXPECT_FALSE(carl->hasRestriction(vRightRead, module)) << "the list changes on OK only";
}
