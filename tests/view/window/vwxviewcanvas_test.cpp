// The base view in its window under a virtual display: real fonts, real
// events from wxUIActionSimulator and xdotool, pixels from the screen.
#include "view/vwxviewcanvas.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/uiaction.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "common/wxlayout.h"
#include "foundation/vinifile.h"
#include "foundation/vstream.h"
#include "foundation/vsystem.h"
#include "samplegen.h"
#include "view_app.h"
#include "view/vautoscroll.h"
#include "view/vobject.h"
#include "view/vparagraph.h"
#include "view/vprofile.h"
#include "view/vtextrun.h"
#include "view/vview.h"
#include "view/vviewsettings.h"

namespace {

using viewtest::settle;
using viewtest::waitUntil;

// Stands in for a full view: following a link is only counted, relayout is done on the spot, and
// the test decides through `fetching` how a picture request is answered.
struct CountingView : vView {
  using vView::vView;
  void followLink(bool) override { ++followed; }
  void relayout() override { relayoutAll(true); }
  // Whether a module picture is being fetched (else it is missing).
  bool createPictureWindow(vPictureElement*) override { return fetching; }
  int followed = 0;
  bool fetching = false;
};

// Puts a CountingView into a real window. A test adds paragraphs, calls loaded(), and then turns
// document places into screen points for the simulated pointer.
class ViewWindow : public viewtest::SettingsSuite {
 protected:
  void SetUp() override {
    frame = new wxFrame(nullptr, wxID_ANY, "view", wxPoint(50, 50), wxSize(640, 480));
    canvas = new vWxViewCanvas(frame);
    auto v = std::make_unique<CountingView>(canvas);
    view = v.get();
    // The canvas takes the view over; the plain pointer kept in `view` is good only while the
    // canvas lives, which is until TearDown.
    canvas->setView(std::move(v));
    frame->Show();
    frame->Raise();
    ASSERT_TRUE(waitUntil([&] { return canvas->IsShownOnScreen(); }));
    canvas->SetFocus();
    waitUntil([&] { return canvas->HasFocus(); }, 2000);
    settle();
  }
  void TearDown() override {
    frame->Destroy();
    settle(50);
  }

  // The new paragraph is handed to the view, and the view's pointer is returned for the test to
  // use. Places can be measured once loaded() has been called after the last add.
  vParagraph* add(const char* text, vString* link = nullptr) {
    auto* p = new vParagraph(theViewSettings->styleOf(3));
    p->addText(text, link, 0, nullptr);
    return view->addParagraph(p, false);
  }
  void loaded() {
    canvas->documentChanged();
    settle();
  }
  wxPoint screen(int x, int y) { return canvas->ClientToScreen(wxPoint(x, y)); }
  // Where an element of a paragraph shows, in client coordinates.
  wxPoint placeOf(vParagraph* p, int32_t child, int32_t dx = 2, int32_t dy = 3) {
    vPoint at;
    view->elementPoint(p->getChild(child), at);
    // elementPoint answers in document coordinates, so the scroll offset comes off: an element at
    // y 500 with the view scrolled by 300 shows at 200, and dy moves the point inside it.
    return {at.x - view->getScrollX() + dx, at.y - view->getScrollY() + dy};
  }
  static std::string selected(vParagraph* p) {
    vString t;
    // The flag true asks for the selected part of the text alone; with false, as used elsewhere
    // here, the whole text comes back.
    p->getText(t, true);
    return t.c_str();
  }

  wxFrame* frame = nullptr;
  vWxViewCanvas* canvas = nullptr;
  CountingView* view = nullptr;
  wxUIActionSimulator sim;
};

TEST_F(ViewWindow, ShiftClickAfterScrollingExtendsFromTheDragsEnd) {
  // Enough lines to be taller than the window, so that there is something to scroll to below.
  for (int i = 0; i < 60; ++i) add("alpha beta gamma delta");
  loaded();
  vParagraph* first = view->paragraphAt(0);
  const wxPoint a = placeOf(first, 0, 1);
  sim.MouseMove(screen(a.x, a.y));
  sim.MouseDown();
  // The drag stays on the first line and ends 60 pixels right of the press, so the second
  // paragraph is untouched until the Shift click.
  sim.MouseMove(screen(a.x + 30, a.y));
  sim.MouseMove(screen(a.x + 60, a.y));
  sim.MouseUp();
  ASSERT_TRUE(waitUntil([&] { return !view->isDragging() && view->hasSelection(); }));
  const std::string dragged = selected(first);
  ASSERT_FALSE(dragged.empty());
  view->onVScroll(sbThumbTrack, 300);
  canvas->Update();
  // Chosen by what now shows 100 pixels below the window's top, so the click lands inside the
  // window however tall the font makes a line.
  vParagraph* later = view->paragraphAtY(view->getScrollY() + 100);
  ASSERT_NE(later, nullptr);
  const wxPoint b = placeOf(later, 0, 20);
  sim.KeyDown(WXK_SHIFT);
  sim.MouseMove(screen(b.x, b.y));
  sim.MouseClick();
  sim.KeyUp(WXK_SHIFT);
  // The second paragraph lies between the drag and the click; it can be selected only once the
  // selection spans both.
  ASSERT_TRUE(waitUntil([&] { return view->paragraphAt(1)->isSelected(); }));
  settle();
  EXPECT_TRUE(selected(first).size() > dragged.size()) << "from the drag's end on";
  EXPECT_TRUE(later->isSelected());
  // The selection must stop in the clicked paragraph and not run on to the next.
  EXPECT_FALSE(view->nextParagraph(later)->isSelected());
}

TEST_F(ViewWindow, DoubleClickSelectsAWord) {
  add("first second third");
  loaded();
  vParagraph* p = view->paragraphAt(0);
  vTextPos pos;
  // The middle of "second": the caret place of its fourth character.
  view->positionFromPoint(pos, {0, 0});
  vRect caret;
  // "first " fills places 0 to 5 and "second" starts at 6, so place 9 lies between "sec" and
  // "ond", well away from the word's edges.
  pos.set(p->getChild(0), 9);
  // The rectangle is in the document's coordinates; screen() can take it as it is because one
  // short line leaves the view unscrolled.
  p->caretPoint(caret, view->clientSize().width, pos, view->getDC());
  sim.MouseMove(screen(caret.left, caret.top + 5));
  // Again if the load split the two clicks further apart than a double
  // click's time (two single clicks select nothing).
  bool taken = false;
  for (int attempt = 0; attempt < 3 && !taken; ++attempt) {
    // A condition that is never true makes a pause of 600 ms with the event loop running, so a
    // click of the last try does not pair with one of the next.
    if (attempt > 0) waitUntil([] { return false; }, 600);
    sim.MouseDblClick();
    taken = waitUntil([&] { return view->hasSelection(); });
  }
  ASSERT_TRUE(taken);
  EXPECT_EQ(selected(p), "second");
}

TEST_F(ViewWindow, TabAndEnterReachFollowLink) {
  add("no link here");
  add("the link", new vString("/1/2"));
  loaded();
  sim.Char(WXK_TAB);
  // Tab must pass over the plain paragraph and make the link hot before Enter is sent; an Enter
  // that came first would have no link to follow.
  ASSERT_TRUE(waitUntil([&] { return view->getHotLink().getElement() != nullptr; }));
  EXPECT_EQ(view->getHotLink().getParagraph(), view->paragraphAt(1));
  sim.Char(WXK_RETURN);
  EXPECT_TRUE(waitUntil([&] { return view->followed == 1; }));
}

TEST_F(ViewWindow, PanningScrollsTowardThePointerAndAClickEndsIt) {
  for (int i = 0; i < 200; ++i) add("line of text");
  loaded();
  const wxPoint press = screen(300, 200);
  sim.MouseMove(press);
  // The button acts where the pointer is, so its arrival is waited for before the press that sets
  // the origin.
  ASSERT_TRUE(waitUntil([&] { return wxGetMousePosition() == press; }));
  sim.MouseDown(wxMOUSE_BTN_MIDDLE);
  sim.MouseUp(wxMOUSE_BTN_MIDDLE);
  ASSERT_TRUE(waitUntil([&] { return canvas->isPanning(); }));
  // The origin lies 15 pixels up and left of the press: a press at 300, 200 in the window puts it
  // at 285, 185.
  const wxPoint origin(press.x - 15, press.y - 15);
  EXPECT_TRUE(waitUntil([&] { return wxGetMousePosition() == origin; }))
      << "the pointer moves onto the origin";
  EXPECT_EQ(view->getScrollY(), 0);
  // 16 pixels below the origin: 2 pixels a tick. (The simulator's moves
  // wait long for a window that holds the capture; xdotool does not.)
  auto moveTo = [](int x, int y) {
    return std::system(wxString::Format("xdotool mousemove %d %d", x, y).utf8_str()) == 0;
  };
  ASSERT_TRUE(moveTo(origin.x, origin.y + 16));
  // 20 pixels are ten ticks of 2. The offset has to stay even as long as each tick moves by that
  // step, which the next check uses.
  ASSERT_TRUE(waitUntil([&] { return view->getScrollY() >= 20; }));
  EXPECT_EQ(view->getScrollY() % 2, 0);
  // Back on the origin before the click that ends panning, so the pointer's return is measured
  // from a known place.
  ASSERT_TRUE(moveTo(origin.x, origin.y));
  ASSERT_EQ(std::system("xdotool click 1"), 0);
  ASSERT_TRUE(waitUntil([&] { return !canvas->isPanning(); }));
  EXPECT_TRUE(waitUntil([&] {
    return wxGetMousePosition() == wxPoint(origin.x + 15, origin.y + 15);
  })) << "the pointer returns";
}

TEST_F(ViewWindow, CyrillicTypedInTheRussianLayoutLandsAsCp1251) {
  view->setEditable(true);
  view->setCaretMode(true);
  add("x");
  loaded();
  vTextPos end;
  end.setParagraph(view->paragraphAt(0));
  // Place 1 is after "x", so the typed letters must follow it and not come before.
  end.set(view->paragraphAt(0)->getChild(0), 1);
  view->setAnchor(end);
  if (!wxtest::setLayout("ru")) {
    GTEST_SKIP() << "no setxkbmap";
  }
  wxtest::UsLayoutAfter usAgain;
  frame->Raise();
  canvas->SetFocus();
  settle(300); // the toolkit reads the new key map
  // The delay of 30 ms between keys leaves the toolkit time to take each one. The command returns
  // before the window has handled them, so the text is waited for below.
  ASSERT_EQ(std::system("xdotool type --delay 30 'жа'"), 0);
  auto text = [&] {
    vString t;
    view->paragraphAt(0)->getText(t, false);
    return std::string(t.c_str());
  };
  EXPECT_TRUE(waitUntil([&] { return text() == "x\xE6\xE0"; }))
      << "ж and а in code page 1251; the text: " << text();
}

// The screen's pixels of the canvas, read back through ImageMagick.
wxImage grabScreen() {
  // VLAW_KEEP_GRAB names a file that keeps the picture for a look.
  const char* keep = std::getenv("VLAW_KEEP_GRAB");
  const std::string path =
      keep ? std::string(keep) : std::string(vGetProcessTempFolder().c_str()) + "view-grab.png";
  // The whole screen is taken, so a point from ClientToScreen is directly a pixel of the image. A
  // failed grab gives an invalid image, which callers check with IsOk.
  if (std::system(("import -window root '" + path + "'").c_str()) != 0) return wxImage();
  wxImage image(wxString::FromUTF8(path.c_str()), wxBITMAP_TYPE_PNG);
  if (!keep) std::remove(path.c_str());
  return image;
}

// Whether a pixel of the rectangle has the colour, each channel within
// `slack` (text is smoothed: its strokes only come near their colour).
bool hasColour(const wxImage& image, const wxRect& r, vColour c, int slack = 0) {
  auto near = [slack](int a, uint32_t b) { return std::abs(a - int(b)) <= slack; };
  // wxRect's bottom and right are its last row and column, so the loops include them and a
  // rectangle of 1 by 1 tests one pixel. Points off the image are passed over, so a rectangle
  // wholly outside gives false.
  for (int y = r.GetTop(); y <= r.GetBottom(); ++y)
    for (int x = r.GetLeft(); x <= r.GetRight(); ++x)
      if (x >= 0 && y >= 0 && x < image.GetWidth() && y < image.GetHeight() &&
          near(image.GetRed(x, y), vRed(c)) && near(image.GetGreen(x, y), vGreen(c)) &&
          near(image.GetBlue(x, y), vBlue(c)))
        return true;
  return false;
}

TEST_F(ViewWindow, CaretLinkHitAndSelectionPixels) {
  view->setCaretMode(true);
  add("caret here");
  vParagraph* link = add("a link", new vString("/1/1"));
  vParagraph* hit = add("found");
  // A found word keeps its colour through the styles taken again.
  static_cast<vTextRun*>(hit->getChild(0))
      ->setColorBoth(settings->colours[vViewSettings::findWord], 0);
  vParagraph* chosen = add("chosen words");
  loaded();
  vTextPos a, b;
  a.setParagraph(chosen);
  a.set(chosen->getChild(0), 0);
  b = a;
  // `b` starts as a copy of `a` and so already has the paragraph; places 0 to 6 cover the word
  // "chosen".
  b.set(chosen->getChild(0), 6);
  view->setSelection(a, b);
  vTextPos caret;
  caret.setParagraph(view->paragraphAt(0));
  caret.set(view->paragraphAt(0)->getChild(0), 5);
  view->setAnchor(caret);
  // Blinking is stopped before the picture is taken, or the grab could fall into the half of the
  // cycle in which the caret is hidden.
  canvas->setBlinking(false);
  view->updateCaret(false);
  canvas->Refresh();
  canvas->Update();
  settle();
  ASSERT_TRUE(canvas->caretVisible());
  const vRect c = canvas->caretBox();
  EXPECT_EQ(c.width(), 4);
  const wxImage image = grabScreen();
  ASSERT_TRUE(image.IsOk());
  const wxPoint at = screen(c.left, c.top);
  const vColour black = vViewEnv().windowText;
  // Columns 0 to 3 at half the caret's height must be black and column 4 not. The caret stands
  // after "caret", before a space, so no letter's stroke should darken that fifth column.
  for (int dx = 0; dx < 4; ++dx)
    EXPECT_TRUE(hasColour(image, wxRect(at.x + dx, at.y + c.height() / 2, 1, 1), black)) << dx;
  EXPECT_FALSE(hasColour(image, wxRect(at.x + 4, at.y + c.height() / 2, 1, 1), black))
      << "4 pixels wide";
  auto band = [&](vParagraph* p) {
    const wxPoint top = screen(0, p->getTop() - view->getScrollY());
    return wxRect(top.x, top.y, canvas->GetClientSize().GetWidth(), p->getHeight());
  };
  const vColour linkColour = settings->colours[vViewSettings::refer];
  const vColour hitColour = settings->colours[vViewSettings::findWord];
  // Smoothed strokes rarely reach the exact colour, hence the slack of 48. Each band is also
  // checked for the other's colour, so a slack that accepts both would show up as a failure.
  EXPECT_TRUE(hasColour(image, band(link), linkColour, 48)) << "link colour";
  EXPECT_FALSE(hasColour(image, band(link), hitColour, 48));
  EXPECT_TRUE(hasColour(image, band(hit), hitColour, 48)) << "hit colour";
  EXPECT_FALSE(hasColour(image, band(hit), linkColour, 48));
  // No slack here: the selection's background is a flat fill, so the exact colour must occur.
  EXPECT_TRUE(hasColour(image, band(chosen), vViewEnv().highlight)) << "selection";
}

// A picture that cannot be had, and one still being fetched, stand on the
// page's background with the missing-picture icon: the pixels where each
// stands are mostly the background, never a dark box.
TEST_F(ViewWindow, PicturesWithoutPixelsAreNeverDrawnBlack) {
  add("before the pictures");
  auto* p = new vParagraph(theViewSettings->styleOf(3));
  auto* missing = new vPictureElement("/3/none.gif", 80, 60);
  auto* pending = new vPictureElement("/3/later.gif", 80, 60);
  p->addChild(missing);
  p->addText(" ", nullptr, 0, nullptr);
  p->addChild(pending);
  view->addParagraph(p, false);
  add("after the pictures");
  missing->loadOrRequest(view);
  // The order matters: the first picture was requested while `fetching` was false and counts as
  // missing, the second is asked for after the switch and stays pending.
  view->fetching = true;
  pending->loadOrRequest(view);
  ASSERT_TRUE(missing->isMissing());
  ASSERT_FALSE(pending->isMissing());
  loaded();
  canvas->Refresh();
  canvas->Update();
  settle();
  const wxImage image = grabScreen();
  ASSERT_TRUE(image.IsOk());
  const vColour page = vViewEnv().window;
  for (vPictureElement* e : {missing, pending}) {
    SCOPED_TRACE(e == missing ? "missing" : "pending");
    vPoint at;
    view->elementPoint(e, at);
    const wxPoint corner = screen(at.x - view->getScrollX(), at.y - view->getScrollY());
    int dark = 0, background = 0, all = 0;
    // Two pixels are left off at each edge. An element of 80 by 60 gives 76 by 56, or 4256 pixels;
    // the check that more than 1000 were counted catches a picture off the screen.
    for (int y = corner.y + 2; y < corner.y + e->getHeight() - 2; ++y)
      for (int x = corner.x + 2; x < corner.x + e->getWidth() - 2; ++x) {
        if (x < 0 || y < 0 || x >= image.GetWidth() || y >= image.GetHeight()) continue;
        ++all;
        const int r = image.GetRed(x, y), g = image.GetGreen(x, y), b = image.GetBlue(x, y);
        if (r < 60 && g < 60 && b < 60) ++dark;
        if (std::abs(r - int(vRed(page))) < 8 && std::abs(g - int(vGreen(page))) < 8 &&
            std::abs(b - int(vBlue(page))) < 8)
          ++background;
      }
    ASSERT_GT(all, 1000);
    // Whole numbers instead of fractions: of 4256 pixels at most 851 may be dark and at least 2129
    // must be background, yet not all of them, since the icon has to cover some.
    EXPECT_LT(dark * 5, all) << dark << " dark of " << all;
    EXPECT_GT(background * 2, all) << background << " of the page's colour of " << all;
    EXPECT_LT(background, all) << "the missing-picture icon stands there";
  }
}

TEST_F(ViewWindow, ASampleBaseTextLaysOutAndGoesToItsHeading) {
  vsSampleOptions options;
  options.modules = 1;
  options.documents = 5;
  vsSampleGenerator generator(options);
  if (!generator.loadProse()) {
    GTEST_SKIP() << "fortunes-ru is not installed";
  }
  ASSERT_TRUE(generator.layout("/tmp/vlaw-view-window-sample"));
  const std::string body = generator.makeBody(0, 3);
  vMemStream in;
  in.writeBlock(body.data(), uint32_t(body.size()));
  in.seek(0);
  ASSERT_GT(view->readDocument(&in), 4);
  loaded();
  int32_t y = 0;
  for (int32_t i = 0; i < view->paragraphCount(); ++i) {
    // Paragraphs stack without gaps: heights of 20 and 30 give tops of 0 and 20 and a document
    // height of 50.
    EXPECT_EQ(view->paragraphAt(i)->getTop(), y);
    y += view->paragraphAt(i)->getHeight();
  }
  EXPECT_EQ(view->documentSize().height, y);
  // The last heading: the last centred paragraph with a line anchor.
  vParagraph* heading = nullptr;
  vAnchor* name = nullptr;
  for (int32_t i = view->paragraphCount() - 1; i >= 0 && !heading; --i) {
    vParagraph* p = view->paragraphAt(i);
    // Going backwards, the first heading met is the document's last, and finding it ends the loop.
    // Its first anchor may be null.
    if (p->isHeadingStyle()) heading = p, name = p->nextAnchor(nullptr);
  }
  // Catches both a text without a heading and a heading without an anchor, as `name` is null in
  // either case; `heading` is known to be set after it.
  ASSERT_NE(name, nullptr);
  view->goToAnchor(name->getName().c_str());
  view->updateScrollBars();
  // A heading near the end cannot reach the window's top: with its top at 900 and a largest scroll
  // of 700, the view stops at 700.
  EXPECT_EQ(view->getScrollY(), std::min(heading->getTop(), view->maxScrollY()));
  EXPECT_EQ(view->getAnchor().getParagraph(), heading);
}

} // namespace
