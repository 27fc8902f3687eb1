// The document window under a virtual display, driven by the toolkit's input
// simulator: opened from a search with two words it shows its first hit
// selected and on the screen; F3 goes to the places of both words with the
// wrap question, Ctrl+T takes other words and F3 and Shift+F3 walk them; a
// clicked link becomes a history entry and Backspace goes back; a middle
// click opens a new window; the tabs switch panes and shrink to 24 x 24 icons
// when the window is narrowed; Ctrl+C puts the selection on the X clipboard,
// and a user without the copy right copies by no route.
#include <gtest/gtest.h>

#include <wx/dcscreen.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "connect/vshellhooks.h"
#include "docwindows/docwindows_test_util.h"
#include "docwindows/vmoduletextdescriptor.h"
#include "docwindows/vrutownd.h"
#include "docwindows/vtextloader.h"
#include "docwindows/vtextrenderer.h"
#include "docwindows/vwxdocpane.h"
#include "docwindows/vwxdocwindow.h"
#include "foundation/vcodepage.h"
#include "protocol/vsprotocol.h"
#include "searchcore/vsearchcond.h"
#include "shell/window/wxapp_once.h"
#include "common/wxlayout.h"
#include "shell/window/wxwait.h"
#include "storage/vscard.h"
#include "view/vparagraph.h"

using namespace docwindows_test;

namespace {

// The X clipboard as another program reads it (the event loop runs while
// xclip asks this process for it).
std::string xclipboard() {
  auto reader = std::async(std::launch::async, [] {
    std::string out;
    if (FILE* p = popen("timeout 5 xclip -o -selection clipboard 2>/dev/null", "r")) {
      char buffer[4096];
      size_t n;
      while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
      pclose(p);
    }
    return out;
  });
  wxtest::waitUntil(
      [&] { return reader.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; },
      8000);
  return reader.get();
}

void setXClipboard(const std::string& text) {
  std::string cmd = "printf '%s' '" + text + "' | timeout 5 xclip -selection clipboard -loops 2 &";
  (void)std::system(cmd.c_str());
  wxtest::waitUntil([&] { return xclipboard() == text; }, 3000);
}

vPrmList* infoAnswer(uint32_t n, const char* name, bool copyRight) {
  vsDocInfo info;
  info.docNo = n;
  info.moduleId = 7;
  info.name.assign(cp(name).c_str());
  info.setMember(5, true);
  info.setMember(2, true);
  info.setMember(1, true);
  if (copyRight) info.setMember(int32_t(vsRightCopy), true);
  auto* list = new vPrmList;
  list->add(new vPrm(info));
  return list;
}

std::string longText() {
  std::string html = "<!><HTML><BODY><P>Contents</P>";
  for (int i = 1; i <= 80; ++i) {
    html += "<P><A NAME=\"l" + std::to_string(i) + "\"></A>Line " + std::to_string(i) + " of text";
    if (i == 40) html += " with an ALPHA beta pair";
    if (i == 60) html += " and alpha again";
    if (i == 3) html += " see <A HREF=\"/7/1001\">the other document</A> here";
    html += ".</P>";
  }
  return html + "</BODY></HTML>";
}

class DocWindowUi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(wxtest::start()); }
  void SetUp() override {
    vRegisterTextLoaders();
    vForgetVisitedDocuments();
    module = scriptedModule(source, 7);
    module->setFlags(0x10000u | uint32_t(mrCopy));
    source.script[11].reset(rawTextAnswer(longText(), 512));
    source.script[14].reset(infoAnswer(1000, "Документ", true));
    frame = new wxFrame(nullptr, wxID_ANY, "doc", wxPoint(0, 0), wxSize(700, 500));
    vDocWindowDialogs dialogs;
    dialogs.messageBox = [this](const char* text, uint32_t) {
      boxes.push_back(vFromCp1251(text));
      return answer;
    };
    window = new CChildTxtFrame(
        frame,
        [this](std::unique_ptr<vViewDescriptor> d) {
          newWindows.push_back(std::move(d));
          return true;
        },
        {}, dialogs);
    wxtest::showActive(frame);
    ASSERT_TRUE(wxtest::waitUntil([&] { return window->IsShownOnScreen(); }));
  }
  void TearDown() override {
    frame->Destroy();
    wxtest::waitUntil([] { return false; }, 50);
  }
  void openAtHits(const char* a, const char* b) {
    vWordListCondition words(2, 0);
    words.options = 1;
    words.addWord(a);
    words.addWord(b);
    window->initialize(vMakeHitDescriptor(module.get(), 1000, words), false);
    ASSERT_TRUE(wxtest::waitUntil([&] {
      auto* r = dynamic_cast<vTextRenderer*>(window->currentPane()->renderer());
      return r && r->isComplete();
    }));
  }
  std::string selection() {
    vString s;
    window->core().copySelection(&s);
    return s.c_str();
  }
  // The paragraph holding the selection, -1 when none.
  int32_t selectedParagraph() {
    vDescriptorRenderer* r = window->currentPane()->renderer();
    for (int32_t i = 0; i < r->paragraphCount(); ++i)
      if (r->paragraph(i)->isSelected()) return i;
    return -1;
  }
  bool visible(int32_t index) {
    vDescriptorRenderer* r = window->currentPane()->renderer();
    vParagraph* p = r->paragraph(index);
    return p->getTop() >= r->getScrollY() &&
           p->getTop() + p->getHeight() <= r->getScrollY() + window->currentPane()->clientHeight();
  }
  void focusPane() {
    window->currentPane()->SetFocus();
    EXPECT_TRUE(
        wxtest::waitUntil([&] { return wxWindow::FindFocus() == window->currentPane(); }, 10000));
  }
  void key(int code, int modifiers = wxMOD_NONE) {
    focusPane();
    wxtest::pressKey(code, modifiers);
  }
  // Clicks at a point of a window.
  void click(wxWindow* w, wxPoint at, int button = wxMOUSE_BTN_LEFT) {
    wxUIActionSimulator sim;
    const wxPoint screen = w->ClientToScreen(at);
    sim.MouseMove(screen);
    wxtest::waitUntil([&] { return wxGetMousePosition() == screen; }, 5000);
    wxtest::clickPointer(button);
  }

  ScriptedSource source;
  std::unique_ptr<vInfoModule> module;
  wxFrame* frame = nullptr;
  CChildTxtFrame* window = nullptr;
  std::vector<std::unique_ptr<vViewDescriptor>> newWindows;
  std::vector<std::string> boxes;
  int32_t answer = vIdNo;
};

} // namespace

TEST_F(DocWindowUi, OpensAtTheFirstHitAndF3WalksToTheWrapQuestion) {
  openAtHits("alpha", "beta");
  EXPECT_EQ(selection(), "ALPHA");
  const int32_t first = selectedParagraph();
  ASSERT_GT(first, 30) << "the hit is far down the text";
  EXPECT_TRUE(visible(first)) << "and on the screen";
  // Both words together occur in that line only: F3 asks, Yes goes to it.
  answer = vIdYes;
  key(WXK_F3);
  wxtest::waitUntil([&] { return !boxes.empty(); }, 5000);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Слово(словосочетание) не найдено.\nПоискать от начала документа ?");
  EXPECT_EQ(selection(), "ALPHAbeta");
  EXPECT_EQ(selectedParagraph(), first);
  answer = vIdNo;
  key(WXK_F3, wxMOD_SHIFT);
  wxtest::waitUntil([&] { return boxes.size() >= 2; }, 5000);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1], "Слово(словосочетание) не найдено.\nПоискать от конца документа ?");
}

TEST_F(DocWindowUi, CtrlTTakesTheWordsAndF3AndShiftF3WalkTheirPlaces) {
  openAtHits("alpha", "beta");
  // The dialog is modal: it is filled from the event loop it runs.
  bool typed = false;
  wxTimer poll;
  poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    auto* words = dynamic_cast<wxComboBox*>(wxWindow::FindWindowByName("words"));
    if (typed || !words || !words->IsShownOnScreen()) return;
    typed = true;
    words->SetValue("alpha");
    words->SetFocus();
    wxUIActionSimulator sim;
    sim.Char(WXK_RETURN);
  });
  poll.Start(100);
  key('T', wxMOD_CONTROL);
  ASSERT_TRUE(wxtest::waitUntil(
      [&] { return typed && !wxWindow::FindWindowByName("words") && selectedParagraph() >= 0; },
      5000));
  wxtest::waitUntil([] { return false; }, 150);
  EXPECT_EQ(selection(), "ALPHA");
  const int32_t first = selectedParagraph();
  {
    vDescriptorRenderer* r = window->currentPane()->renderer();
    EXPECT_TRUE(visible(first)) << "the place is on the screen: top "
                                << r->paragraph(first)->getTop() << " scroll " << r->getScrollY()
                                << " height " << window->currentPane()->clientHeight();
  }
  key(WXK_F3);
  EXPECT_EQ(selection(), "alpha");
  EXPECT_GT(selectedParagraph(), first);
  EXPECT_TRUE(visible(selectedParagraph()));
  answer = vIdNo;
  key(WXK_F3);
  ASSERT_EQ(boxes.size(), 1u) << "after the last place: the question";
  key(WXK_F3, wxMOD_SHIFT);
  EXPECT_EQ(selection(), "ALPHA") << "Shift+F3 goes back";
  EXPECT_EQ(selectedParagraph(), first);
}

TEST_F(DocWindowUi, LinkOpensAnEntryBackspaceGoesBackMiddleClickOpensANewWindow) {
  openAtHits("alpha", "beta");
  vDescriptorRenderer* r = window->currentPane()->renderer();
  r->setScrollY(0);
  window->currentPane()->scrollBarsChanged();
  window->currentPane()->Refresh();
  wxtest::waitUntil([] { return false; }, 100);
  // The link's place on the screen: its paragraph, the run's left.
  // Line 3 (the contents line before it is withheld).
  vParagraph* p = r->paragraph(2);
  vElement* link = nullptr;
  for (int32_t k = 0; k < p->getChildCount() && !link; ++k)
    if (p->getChild(k)->getLink()) link = p->getChild(k);
  ASSERT_NE(link, nullptr);
  int32_t x = -1, y = -1;
  for (int32_t py = 0; py < p->getHeight() && x < 0; py += 2)
    for (int32_t px = 0; px < 600 && x < 0; px += 3) {
      vTextPos hit;
      if (p->hitTest(px, py, window->currentPane()->clientWidth(), &hit,
                     window->currentPane()->drawContext(), true) &&
          hit.getElement() == link) {
        x = px + 3;
        y = py;
      }
    }
  ASSERT_GE(x, 0);
  const wxPoint at(x, p->getTop() + y - r->getScrollY());
  source.script[14].reset(infoAnswer(1001, "Другой", true));
  click(window->currentPane(), at, wxMOUSE_BTN_MIDDLE);
  EXPECT_EQ(newWindows.size(), 1u) << "the middle click opens a new window";
  EXPECT_EQ(window->core().history().count(), 1);
  click(window->currentPane(), at);
  ASSERT_TRUE(wxtest::waitUntil([&] { return window->core().history().count() == 2; }));
  EXPECT_EQ(window->core().currentEntry()->info.docNo, 1001u);
  key(WXK_BACK);
  EXPECT_EQ(window->core().history().indexOf(window->core().currentEntry()), 0);
  EXPECT_EQ(window->core().currentEntry()->info.docNo, 1000u);
}

TEST_F(DocWindowUi, TabsSwitchPanesAndShrinkToIconsWhenNarrowed) {
  openAtHits("alpha", "beta");
  ASSERT_EQ(window->tabs().size(), 5u);
  // The window has its full width once the frame's layout has reached it.
  ASSERT_TRUE(wxtest::waitUntil([&] { return !window->compactTabs(); }));
  for (CPaneButton* b : window->tabs()) {
    EXPECT_EQ(b->GetSize().GetHeight(), 24);
    EXPECT_GT(b->GetSize().GetWidth(), 24);
  }
  // The Карта tab.
  CPaneButton* card = window->tabs()[1];
  click(card, wxPoint(card->GetSize().GetWidth() / 2, 12));
  ASSERT_TRUE(wxtest::waitUntil([&] { return window->core().currentKind() == vkDocCard; }));
  EXPECT_TRUE(window->pane(vkDocCard)->IsShown());
  EXPECT_FALSE(window->pane(vkDocText)->IsShown());
  CPaneButton* text = window->tabs()[0];
  click(text, wxPoint(12, 12));
  ASSERT_TRUE(wxtest::waitUntil([&] { return window->core().currentKind() == vkDocText; }));

  // Narrowed below the tabs' widths: icons only, 24 x 24, side by side.
  frame->SetSize(260, 400);
  ASSERT_TRUE(wxtest::waitUntil([&] { return window->compactTabs(); }));
  int x = window->tabs()[0]->GetPosition().x;
  for (CPaneButton* b : window->tabs()) {
    EXPECT_EQ(b->GetSize(), wxSize(24, 24));
    EXPECT_EQ(b->GetPosition().x, x);
    x += 24;
  }
  // The pixels of the narrowed tab as it paints itself: the black bottom
  // line ends 3 pixels before its right edge, the left edge is white.
  wxBitmap shot(24, 24);
  {
    wxMemoryDC mem(shot);
    window->tabs()[0]->draw(mem);
  }
  const wxImage image = shot.ConvertToImage();
  EXPECT_LT(image.GetRed(10, 23) + image.GetGreen(10, 23) + image.GetBlue(10, 23), 60);
  EXPECT_GT(image.GetRed(23, 23) + image.GetGreen(23, 23) + image.GetBlue(23, 23), 60);
  EXPECT_GT(image.GetRed(1, 10), 200) << "the white left edge";
  frame->SetSize(700, 500);
  ASSERT_TRUE(wxtest::waitUntil([&] { return !window->compactTabs(); }));
}

TEST_F(DocWindowUi, CtrlCPutsTheSelectionOnTheClipboard) {
  openAtHits("alpha", "beta");
  setXClipboard("before");
  key('C', wxMOD_CONTROL);
  EXPECT_EQ(xclipboard(), "ALPHA");
  // The place of both words (after the question): its two words.
  answer = vIdYes;
  key(WXK_F3);
  key(WXK_INSERT, wxMOD_CONTROL);
  EXPECT_EQ(xclipboard(), "ALPHAbeta");
}

TEST_F(DocWindowUi, WithoutTheCopyRightNoRouteCopies) {
  module->setFlags(0x10000u);
  openAtHits("alpha", "beta");
  EXPECT_EQ(selectedParagraph() > 0, true);
  setXClipboard("before");
  key('C', wxMOD_CONTROL);
  key(WXK_INSERT, wxMOD_CONTROL);
  window->runCommand(cmdCopy);
  window->runCommand(cmdCopyTable);
  wxtest::waitUntil([] { return false; }, 100);
  EXPECT_EQ(xclipboard(), "before");
  EXPECT_FALSE(window->core().isCommandEnabled(cmdCopy));
}

// The Russian layout: Ctrl+С copies, Ctrl+Е opens the word search, F3 goes
// on, Backspace goes back: the keys are read by their place on the keyboard.
TEST_F(DocWindowUi, RussianLayoutKeysWorkByTheirPlace) {
  if (!wxtest::setLayout("ru")) {
    GTEST_SKIP() << "no setxkbmap";
  }
  wxtest::UsLayoutAfter back;
  openAtHits("alpha", "beta");
  auto xkey = [&](const char* keys, int releases) {
    focusPane();
    wxtest::InputTaken taken;
    ASSERT_EQ(0, std::system((std::string("xdotool key ") + keys).c_str())) << keys;
    taken.wait(releases, 0);
  };
  setXClipboard("before");
  xkey("ctrl+Cyrillic_es", 2);
  std::string copied;
  wxtest::waitUntil([&] { return (copied = xclipboard()) == "ALPHA"; }, 3000);
  EXPECT_EQ(copied, "ALPHA");

  // Ctrl+Е: the word search dialog (closed here unanswered).
  bool shown = false;
  wxTimer poll;
  poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    auto* words = wxWindow::FindWindowByName("words");
    if (shown || !words || !words->IsShownOnScreen()) return;
    shown = true;
    if (auto* d = dynamic_cast<wxDialog*>(wxGetTopLevelParent(words)); d && d->IsModal())
      d->EndModal(wxID_CANCEL);
  });
  poll.Start(100);
  xkey("ctrl+Cyrillic_ie", 2);
  ASSERT_TRUE(
      wxtest::waitUntil([&] { return shown && !wxWindow::FindWindowByName("words"); }, 5000));
  poll.Stop();
  EXPECT_EQ(selection(), "ALPHA") << "nothing searched";

  // F3 to the question, Yes: the place of both words.
  answer = vIdYes;
  xkey("F3", 1);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(selection(), "ALPHAbeta");
}
