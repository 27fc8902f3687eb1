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

#include <algorithm>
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
#include "shell/window/wxapp_once.h"
#include "shell/window/wxwait.h"
#include "users_steps.h"

namespace {

using namespace userstest;
using searchforms_test::SearchStage;

vString cp(const char* utf8) {
  return vString(vToCp1251(utf8).c_str());
}

class UsersWindows : public ::testing::Test, public SearchStage {
 protected:
  void SetUp() override {
    ASSERT_TRUE(wxtest::start());
    ASSERT_NO_FATAL_FAILURE(buildStage("vlaw-users-windows", 2));
    wxtest::showActive(frame);
    frame->Raise();
    // The frame is up and placed by the window manager before the dialogs
    // come over it.
    ASSERT_TRUE(wxtest::waitUntil([&] { return frame->IsShownOnScreen() && frame->IsActive(); }));
    wxtest::waitUntil([] { return false; }, 300);
    vSetPasswordIterations(1000);
    questions = [this](const char* text, uint32_t type) {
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
  void TearDown() override { tearDownStage(); }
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

// Insert adds a user with a Cyrillic login (an empty password is asked
// about first, "Нет" keeps the dialog open), Del asks ("Нет" by default keeps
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
  auto params = [] { return shown<CUserParamsDlg>(); };
  auto box = [params](int id) { return dynamic_cast<wxTextCtrl*>(params()->FindWindow(id)); };
  std::string typing; // what a box held when its text did not arrive
  auto typeIn = [&typing](wxTextCtrl* b, const char* text) {
    if (!typeInto(b, text)) typing += b->GetValue().utf8_string() + " for " + text + "; ";
  };
  Script add;
  add.add([params] { return params() && params()->IsShownOnScreen(); },
          [params] { focusIn(params(), params()->loginBox()); });
  add.add([params] { return hasKeyboard(params(), params()->loginBox()); },
          [params, typeIn] { typeIn(params()->loginBox(), "Ян"); });
  // Enter with both password boxes empty: asked, "Нет" keeps the dialog
  // open at the password box.
  add.add([params] { return params()->loginBox()->GetValue() == wxString::FromUTF8("Ян"); },
          [] { key(WXK_RETURN); });
  add.add([&, params] { return !boxes.empty() && params() && params()->passwordBox()->HasFocus(); },
          [params] { focusIn(params(), params()->passwordBox()); });
  add.add([params] { return hasKeyboard(params(), params()->passwordBox()); },
          [params, typeIn] { typeIn(params()->passwordBox(), "pw1"); });
  add.add([params] { return params()->passwordBox()->GetValue() == "pw1"; },
          [params, box] { focusIn(params(), box(CUserParamsDlg::idConfirm)); });
  add.add([params, box] { return hasKeyboard(params(), box(CUserParamsDlg::idConfirm)); },
          [box, typeIn] { typeIn(box(CUserParamsDlg::idConfirm), "pw1"); });
  add.add([box] { return box(CUserParamsDlg::idConfirm)->GetValue() == "pw1"; },
          [] { key(WXK_RETURN); });
  add.start();
  key(WXK_INSERT);
  ASSERT_TRUE(wxtest::waitUntil([&] { return add.done() && !shown<CUserParamsDlg>(); }, 60000))
      << "step " << add.at() << "; " << typing;
  ASSERT_EQ(1u, boxes.size());
  EXPECT_NE(std::string::npos, boxes[0].find("пуст")) << boxes[0];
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
// copying and attachments; a second press takes them back. A key of the
// focused row sets its cell, and Enter in the grid is the dialog's OK.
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
  // Enter in the grid is the dialog's OK: the user gets the right.
  ASSERT_TRUE(grid->HasFocus());
  key(WXK_RETURN);
  ASSERT_TRUE(wxtest::waitUntil([&] { return !dialog->IsShown(); }, 5000));
  EXPECT_EQ(wxID_OK, dialog->GetReturnCode());
  EXPECT_TRUE(carl->canWrite(module));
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
  auto sheet = [] { return shown<CSecSearchSheet>(); };
  auto list = [] { return shown<CSecSearchSheet>()->search()->criteriaList(); };
  auto right = [] { return shown<CSecSearchSheet>()->rightChoice(); };
  s.add(sheetUp, [&] {
    dialogDisabled = sheet()->IsModal();
    focusIn(sheet(), list());
  });
  s.add([&] { return hasKeyboard(sheet(), list()); }, [] { key('a', wxMOD_CONTROL); });
  s.add([] { return wxWindow::FindFocus() && dynamic_cast<wxTextCtrl*>(wxWindow::FindFocus()); },
        [] {
          typeText("1001");
          key(WXK_RETURN);
        });
  // 3. "S" stores and closes.
  s.add([&] { return sheetUp() && criteria() == 1; },
        [] { clickButton(shown<CSecSearchSheet>()->search()->searchButton()); });
  // The sheet's modal loop has ended when the dialog no longer holds it.
  s.add([&] { return !shown<CSecSearchSheet>() && !dialog.restrictionSheet(); },
        [&] {
          rowAfterStore = vRightCellText(dialog.core().rows()[0].cells[rkRead]);
          clickButton(dialog.restrictButton());
        });
  // 4. Again: "Запись" shows nothing; a number; "Чтение" shows the first.
  s.add([&] { return sheetUp() && criteria() == 1; }, [&] { focusIn(sheet(), right()); });
  s.add([&] { return hasKeyboard(sheet(), right()); }, [] { key(WXK_DOWN); });
  s.add([&] { return shown<CSecSearchSheet>()->core().current() == 1; },
        [&] {
          writeQueryShown = criteria();
          focusIn(sheet(), list());
        });
  s.add([&] { return hasKeyboard(sheet(), list()); }, [] { key('a', wxMOD_CONTROL); });
  s.add([] { return wxWindow::FindFocus() && dynamic_cast<wxTextCtrl*>(wxWindow::FindFocus()); },
        [] {
          typeText("1002");
          key(WXK_RETURN);
        });
  s.add([&] { return sheetUp() && criteria() == 1; }, [&] { focusIn(sheet(), right()); });
  s.add([&] { return hasKeyboard(sheet(), right()); }, [] { key(WXK_UP); });
  s.add([&] { return shown<CSecSearchSheet>()->core().current() == 0; },
        [&] {
          readQueryBack = criteria();
          // 5. "C": nothing of this opening is kept.
          clickButton(shown<CSecSearchSheet>()->FindWindow(wxID_CANCEL));
        });
  s.add([&] { return !shown<CSecSearchSheet>() && !dialog.restrictionSheet(); },
        [&] { clickButton(dialog.FindWindow(wxID_CANCEL)); });
  s.start();
  const int ended = dialog.ShowModal();
  EXPECT_TRUE(s.done()) << "step " << s.at();
  EXPECT_EQ(wxID_CANCEL, ended);
  EXPECT_TRUE(dialogDisabled) << "the sheet is modal over the dialog";
  EXPECT_EQ("**", rowAfterStore);
  EXPECT_EQ(0, writeQueryShown) << "no write query yet";
  EXPECT_EQ(1, readQueryBack) << "the read query came back";
  vSecUser& working = dialog.core().working();
  EXPECT_TRUE(working.hasRestriction(vRightRead, module));
  EXPECT_FALSE(working.hasRestriction(vRightWrite, module)) << "Cancel kept nothing";
  EXPECT_FALSE(carl->hasRestriction(vRightRead, module)) << "the list changes on OK only";
}
