// The spelling check as a user meets it: a run over a text with three
// misspelt words, answered by real keys and clicks in the check dialog
// (Enter skips, a click on "&Заменить" writes the variant in the word's
// case, a click on "&Добавить" adds the word), and a second run that no
// longer stops at the added word. An edit of the word's paragraph turns
// "&Пропустить" into "Вернуть".
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/netservers.h"
#include "docwindows/docwindows_test_util.h"
#include "docwindows/vdocstyles.h"
#include "docwindows/vspellwalker.h"
#include "docwindows/vwxspelling.h"
#include "foundation/vcodepage.h"
#include "foundation/vstream.h"
#include "shell/window/wxapp_once.h"
#include "shell/window/wxwait.h"
#include "view/vhtmlreader.h"
#include "view/vparagraph.h"

using docwindows_test::cp;
using docwindows_test::textOf;

namespace {

// Drives the modal spelling dialog with simulated keys and clicks over small paragraphs and checks
// what ends up in the text and in the dictionary on disk. The dialog blocks its caller, so a timer
// running inside its event loop hands it one scripted action per showing, while the callback given
// to the spelling run records each word it stops at. Both sides share the index of the next action
// and a flag that the present showing is already answered. Runs within one test share a temporary
// directory, which is how an added word reaches a later run.
struct Text {
  vElementList list{10, 10};
  explicit Text(const std::string& line) {
    docwindows_test::readParagraphs("<!><HTML><BODY><P>" + line + "</P></BODY></HTML>", list);
  }
  ~Text() { list.deleteAll(); }
};

// Searches direct children only, and compares the whole label including its "&" mnemonic, so
// "Заменить" without it would find nothing. Null when no button matches.
wxButton* buttonLabelled(wxWindow* w, const char* label) {
  for (wxWindow* c : w->GetChildren())
    if (auto* b = dynamic_cast<wxButton*>(c); b && b->GetLabel() == wxString::FromUTF8(label))
      return b;
  return nullptr;
}

void click(wxWindow* w) {
  wxUIActionSimulator sim;
  // The simulator takes screen coordinates, hence the screen rectangle; the middle of the control
  // is hit whatever its size.
  sim.MouseMove(w->GetScreenRect().GetPosition() + wxPoint(w->GetSize().x / 2, w->GetSize().y / 2));
  sim.MouseClick();
}

class SpellingUi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(wxtest::start()); }
  void SetUp() override {
    std::filesystem::create_directories(dir.file("general"));
    std::filesystem::create_directories(dir.file("work"));
    // A title line, then the words in capitals, in code page 1251. Only these two words are known
    // at the start, so any other word in a test's text makes the run stop.
    nettest::writeFile(dir.file("general/a.voc"), cp("Основной\r\nДОМАМИ\r\nСЛОВО\r\n"));
    owner = new wxFrame(nullptr, wxID_ANY, "owner", wxPoint(100, 100), wxSize(700, 500));
    owner->Show();
    ASSERT_TRUE(wxtest::waitUntil([&] { return owner->IsShownOnScreen(); }));
  }
  void TearDown() override {
    owner->Destroy();
    // Destroy() on a top-level window only queues the deletion; the condition that is never true
    // makes this a plain 100 ms wait for it to happen before the next test.
    wxtest::waitUntil([] { return false; }, 100);
  }

  // A run over the text; each showing of the dialog, once it has the focus,
  // gets the next of the actions (which returns false until it has acted).
  std::vector<std::string> run(Text& text, std::vector<std::function<bool(wxDialog&)>> actions) {
    // Built anew for each run from the files in dir, so a second run knows an added word only
    // through what the first one left on disk.
    vSpellDictionaries set(dir.file("work/vlaw.ini").c_str(), dir.file("general").c_str());
    vSpellWordWalker walker(text.list, 0, 0);
    std::vector<std::string> shown;
    size_t next = 0;
    bool acted = false;
    // Counts ticks with the dialog on screen over the whole run, not per showing: 300 ticks of 100
    // ms give all the actions together about 30 seconds.
    int ticks = 0;
    wxTimer poll;
    poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      auto* d = dynamic_cast<wxDialog*>(wxWindow::FindWindowByName("spellcheck"));
      // EndModal() below is valid only while the dialog is in its modal loop.
      if (!d || !d->IsModal() || !d->IsShownOnScreen()) return;
      if (++ticks > 300 || next >= actions.size()) { // never left waiting in the loop
        d->EndModal(spellCancel);
        return;
      }
      wxWindow* focus = wxWindow::FindFocus();
      // Simulated keys go to whatever has the focus, so nothing is sent until that is inside the
      // dialog. Once an action has acted, later ticks must not repeat it while its input is still
      // closing the dialog.
      if (acted || !focus || wxGetTopLevelParent(focus) != d) return;
      if (actions[next](*d)) acted = true;
    });
    poll.Start(100);
    vSpellRun(set, walker).run([&](const vSpellContext& c, const vSpellVariants& v, vString& t) {
      shown.push_back(vFromCp1251(c.word.c_str()));
      // Cleared before the dialog opens, and next moves on only after it has closed, so each
      // showing gets exactly one action. A stop beyond the last action is still recorded in shown
      // before the timer cancels it, so the test fails on the list instead of hanging.
      acted = false;
      const int32_t answer = vShowSpellDialog(owner, c, v, t);
      ++next;
      return answer;
    });
    poll.Stop();
    return shown;
  }
  nettest::TempDir dir;
  wxFrame* owner = nullptr;
};

TEST_F(SpellingUi, SkipReplaceAndAddByInputThenTheAddedWordPasses) {
  Text text("Слово абвгд ДОМАХ юрлицо");
  const auto shown = run(text, {[](wxDialog& d) {
                                  // "&Пропустить" has the focus and is the default: Enter skips.
                                  wxButton* skip = buttonLabelled(&d, "&Пропустить");
                                  if (!skip || wxWindow::FindFocus() != skip) return false;
                                  wxUIActionSimulator().Char(WXK_RETURN);
                                  return true;
                                },
                                [](wxDialog& d) {
                                  auto* list = dynamic_cast<wxListBox*>(
                                      wxWindow::FindWindowByName("spellvariants", &d));
                                  // The variant is listed in small letters although the word is
                                  // "ДОМАХ"; the text checked after the run holds "ДОМАМИ".
                                  EXPECT_TRUE(list && list->GetCount() == 1 &&
                                              list->GetString(0) == wxString::FromUTF8("домами"));
                                  wxButton* b = buttonLabelled(&d, "&Заменить");
                                  if (!b || !b->IsEnabled()) return false;
                                  click(b);
                                  return true;
                                },
                                [](wxDialog& d) {
                                  wxButton* b = buttonLabelled(&d, "&Добавить");
                                  if (!b) return false;
                                  click(b);
                                  return true;
                                }});
  // "Слово" is missing here because the dictionary holds "СЛОВО": case does not matter to the
  // lookup.
  EXPECT_EQ(shown, (std::vector<std::string>{"абвгд", "ДОМАХ", "юрлицо"}));
  EXPECT_EQ(vFromCp1251(textOf(text.list.at(0)).c_str()), "Слово абвгд ДОМАМИ юрлицо");
  // The personal dictionary holds the added word now.
  EXPECT_EQ(nettest::readFile(dir.file("work/private.voc")), cp("Личный словарь\r\nЮРЛИЦО\r\n"));

  // The added word comes first, so if it were still unknown the run would stop at it before
  // "абвгд".
  Text again("юрлицо абвгд");
  const auto second = run(again, {[](wxDialog&) {
                            wxUIActionSimulator().Char(WXK_ESCAPE);
                            return true;
                          }});
  EXPECT_EQ(second, (std::vector<std::string>{"абвгд"}));
}

TEST_F(SpellingUi, AnEditOfTheParagraphOffersRevertAndWritesTheParagraph) {
  Text text("Слово ошибкка");
  // Lives outside the action because the action is called again on later ticks: step 0 types the
  // edit once, step 1 waits for the dialog to react.
  int step = 0;
  std::string revertLabel;
  bool addDisabled = false;
  const auto shown = run(text, {[&](wxDialog& d) {
                                  auto* context = dynamic_cast<wxTextCtrl*>(
                                      wxWindow::FindWindowByName("spellcontext", &d));
                                  wxButton* revert = buttonLabelled(&d, "Вернуть");
                                  if (!context) return false;
                                  if (step == 0) {
                                    click(context);
                                    wxUIActionSimulator sim;
                                    sim.KeyDown(WXK_END);
                                    sim.KeyUp(WXK_END);
                                    sim.Char('.');
                                    step = 1;
                                    // False keeps this action current, so the next tick comes back
                                    // to the same showing and looks the buttons up afresh.
                                    return false;
                                  }
                                  if (!revert) return false;
                                  revertLabel = revert->GetLabel().utf8_string();
                                  wxButton* add = buttonLabelled(&d, "&Добавить");
                                  addDisabled = add && !add->IsEnabled();
                                  click(buttonLabelled(&d, "&Заменить"));
                                  return true;
                                },
                                [](wxDialog&) {
                                  wxUIActionSimulator().Char(WXK_ESCAPE);
                                  return true;
                                }});
  EXPECT_EQ(revertLabel, "Вернуть");
  EXPECT_TRUE(addDisabled);
  // The edited paragraph went in; the run went on from the word.
  EXPECT_EQ(vFromCp1251(textOf(text.list.at(0)).c_str()), "Слово ошибкка.");
  // The same word twice: replacing after an edit writes the paragraph and checks the word again,
  // and the second showing is left with Escape.
  EXPECT_EQ(shown, (std::vector<std::string>{"ошибкка", "ошибкка"}));
}

} // namespace
