// The picture button: its four pictures, a missing normal or disabled
// picture, and Enter on the focused button as a click of that button only.
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include "shell/vwximagebutton.h"
#include "shell/window/wxapp_once.h"
#include "shell/window/wxscreen.h"
#include "shell/window/wxwait.h"

namespace {

// Each test builds its own top-level window, puts a CImageButton in it and checks one of three
// things: what LoadBitmaps returns and leaves behind, which button a simulated Enter clicks, or
// the pixels that reach the screen. The toolkit is started once for the suite, before any window
// is created. The tests that send keys or read the screen first wait until their window is shown.
// Destroying that window at the end takes its child buttons and sizer with it.
class ImageButtonTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(wxtest::start()); }
};

// The pixels are never set, so their content is undefined; callers may rely on the size and
// validity of the bitmap alone.
wxBitmap picture(int w, int h) {
  wxBitmap b(w, h);
  return b;
}

TEST_F(ImageButtonTest, PicturesAndTheirAbsence) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "buttons");
  // A result of 1 needs both the normal and the disabled picture, while sized follows the normal
  // one alone: the second row returns 0 and still has its normal picture.
  struct Case {
    const char* name;
    bool normal, selected, focused, disabled;
    int result;
    bool sized;
  } cases[] = {
      {"all four", true, true, true, true, 1, true},
      {"no disabled picture", true, true, true, false, 0, true},
      {"no normal picture", false, true, true, true, 0, false},
  };
  for (const Case& c : cases) {
    auto* b = new CImageButton(frame, wxID_ANY);
    const wxSize before = b->GetBestSize();
    const int r = b->LoadBitmaps(
        c.normal ? picture(40, 30) : wxBitmap(), c.selected ? picture(40, 30) : wxBitmap(),
        c.focused ? picture(40, 30) : wxBitmap(), c.disabled ? picture(40, 30) : wxBitmap());
    EXPECT_EQ(c.result, r) << c.name;
    EXPECT_EQ(c.sized, b->hasNormal()) << c.name;
    if (!c.sized) {
      EXPECT_EQ(before, b->GetBestSize()) << c.name;
    }
  }
  frame->Destroy();
}

TEST_F(ImageButtonTest, EnterPressesTheFocusedButtonNotTheDefaultOne) {
  auto* dialog = new wxDialog(nullptr, wxID_ANY, "dialog");
  auto* sizer = new wxBoxSizer(wxHORIZONTAL);
  auto* picture = new CImageButton(dialog, 1048);
  // The local variable hides the function of the same name, hence the global qualifier.
  picture->LoadBitmaps(::picture(24, 24));
  auto* ok = new wxButton(dialog, wxID_OK, "OK");
  // With OK as the default, an Enter that the picture button did not take itself could end there
  // and show up in okClicks.
  ok->SetDefault();
  sizer->Add(picture);
  sizer->Add(ok);
  dialog->SetSizerAndFit(sizer);
  int pictureClicks = 0, okClicks = 0;
  picture->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { ++pictureClicks; });
  ok->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { ++okClicks; });
  dialog->Show();
  ASSERT_TRUE(wxtest::waitUntil([&] { return dialog->IsShownOnScreen(); }));
  dialog->Raise();
  picture->SetFocus();
  ASSERT_TRUE(wxtest::waitUntil([&] { return picture->HasFocus(); }, 3000));
  wxUIActionSimulator sim;
  sim.Char(WXK_RETURN);
  EXPECT_TRUE(wxtest::waitUntil([&] { return pictureClicks > 0; }, 3000));
  // The wait above ends at the first click; this pause lets a second click, or a late one on OK,
  // arrive before the exact counts are compared.
  wxtest::waitUntil([] { return false; }, 200);
  EXPECT_EQ(1, pictureClicks);
  EXPECT_EQ(0, okClicks);
  dialog->Destroy();
}

// A picture button named for the screen reader and the tip (the search
// pages' "Включить в запрос") shows its whole picture: the name is never
// drawn beside it, squeezing the picture to a sliver.
TEST_F(ImageButtonTest, ANamedButtonShowsItsWholePicture) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "named", wxPoint(40, 40), wxSize(300, 120));
  auto* sizer = new wxBoxSizer(wxHORIZONTAL);
  auto* b = new CImageButton(frame, 1048);
  wxBitmap red(24, 24);
  {
    // The inner block ends the DC before the bitmap is handed on, because a bitmap must not stay
    // selected into a memory DC while it is used elsewhere.
    wxMemoryDC dc(red);
    dc.SetBackground(*wxRED_BRUSH);
    dc.Clear();
  }
  b->LoadBitmaps(red);
  b->SetToolTip(wxString::FromUTF8("Включить в запрос дату"));
  b->SetLabel(wxString::FromUTF8("Включить в запрос дату"));
  sizer->Add(b, 0, wxALL, 10);
  frame->SetSizer(sizer);
  frame->Layout();
  wxtest::showActive(frame);
  ASSERT_TRUE(wxtest::waitUntil([&] { return b->IsShownOnScreen(); }));
  // Being shown does not mean being painted, so the drawing gets time before the screen is read.
  wxtest::waitUntil([] { return false; }, 300);
  const wxSize size = b->GetSize();
  EXPECT_GE(size.x, 24);
  EXPECT_LE(size.x, 24 + 40) << "no room taken for the name";
  // The picture's red across its middle row, left to right.
  const wxRect r = b->GetScreenRect();
  const wxImage shot = wxtest::screenPixels(r);
  int redPixels = 0;
  for (int x = 0; x < shot.GetWidth(); ++x) {
    const int y = shot.GetHeight() / 2;
    if (shot.GetRed(x, y) > 200 && shot.GetGreen(x, y) < 60 && shot.GetBlue(x, y) < 60) ++redPixels;
  }
  EXPECT_GE(redPixels, 20) << "of the picture's 24";
  frame->Destroy();
}

} // namespace
