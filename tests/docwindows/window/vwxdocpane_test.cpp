// The document pane under a virtual display: a text opened at search hits,
// painted by the view engine's wx drawing, shows its hits in the find colour
// (red, "findWordColor" 255 as a Windows colour value; the first hit is also
// the selection); a text arriving a piece at a time paints each new
// paragraph's band alone and ends as one whole paint would show it.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>

#include "docwindows/docwindows_test_util.h"
#include "docwindows/vmoduletextdescriptor.h"
#include "docwindows/vtextloader.h"
#include "docwindows/vwxdocpane.h"
#include "searchcore/vsearchcond.h"
#include "shell/window/wxscreen.h"
#include "shell/window/wxwait.h"
#include "view/vwxdraw.h"
#include "shell/window/wxapp_once.h"

#include <string>
#include <vector>

using namespace docwindows_test;

namespace {

class PaneTest : public ::testing::Test {
 protected:
  // The binary's one application (the toolkit cannot start twice).
  static void SetUpTestSuite() { ASSERT_TRUE(wxtest::start()); }
};

} // namespace

TEST_F(PaneTest, HitsArePaintedRed) {
  vRegisterTextLoaders();
  ScriptedSource source;
  auto module = scriptedModule(source, 7);
  source.script[11].reset(rawTextAnswer(
      "<!><HTML><BODY><P><A NAME=\"l1\"></A>plain words and a HIT here, one more hit</P>"
      "<P><A NAME=\"l2\"></A>more plain text</P></BODY></HTML>"));
  auto* frame = new wxFrame(nullptr, wxID_ANY, "pane", wxDefaultPosition, wxSize(500, 300));
  auto* pane = new CDocPane(frame);
  wxtest::showActive(frame);
  ASSERT_TRUE(wxtest::waitUntil([&] { return pane->IsShownOnScreen(); }));

  vWordListCondition words(2, 0);
  words.addWord("hit");
  words.options = 1;
  auto* params = new vPrmList;
  params->add(new vPrm(int32_t(1000)));
  params->add(new vPrm(""));
  params->add(new vPrm(static_cast<vStatus&>(words)));
  auto d = std::make_unique<vModuleTextDescriptor>(module.get(), vkDocText, params);
  auto* anchor = new vHitAnchor;
  anchor->hitCount = 1;
  d->setContent(anchor);
  pane->showDescriptor(std::move(d));
  ASSERT_NE(pane->renderer(), nullptr);
  ASSERT_EQ(pane->renderer()->paragraphCount(), 2);

  // The pane's own painting into a bitmap of its size.
  const wxSize size(600, 60);
  wxBitmap bitmap(size.GetWidth(), size.GetHeight(), 24);
  {
    wxMemoryDC dc(bitmap);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    vWxDraw draw(dc);
    pane->renderer()->draw(&draw, vRect{0, 0, size.GetWidth(), size.GetHeight()});
  }
  const wxImage image = bitmap.ConvertToImage();
  int red = 0, other = 0;
  for (int y = 0; y < image.GetHeight(); ++y)
    for (int x = 0; x < image.GetWidth(); ++x) {
      const int r = image.GetRed(x, y), g = image.GetGreen(x, y), b = image.GetBlue(x, y);
      if (r > 200 && g < 60 && b < 60) ++red;
      if (r < 100 && g < 100 && b < 100) ++other;
    }
  EXPECT_GT(red, 5) << "the hit's pixels";
  EXPECT_GT(other, red) << "the plain text stays dark";
  frame->Destroy();
  wxtest::waitUntil([] { return false; }, 100);
}

TEST_F(PaneTest, ArrivingParagraphsPaintTheirOwnBandAndAddUpToAWholePaint) {
  vRegisterTextLoaders();
  ScriptedSource source;
  auto module = scriptedModule(source, 7);
  std::string html = "<!><HTML><BODY>";
  for (int i = 1; i <= 40; ++i)
    html += "<P><A NAME=\"l" + std::to_string(i) + "\"></A>Paragraph " + std::to_string(i) +
            (i % 3 ? " of plain words"
                   : " of plain words long enough to wrap onto a second line "
                     "in a pane of this width, as legal texts do") +
            "</P>";
  html += "</BODY></HTML>";
  // Small blocks: the paragraphs come a few at a time.
  source.script[11].reset(rawTextAnswer(html, 48));
  auto* frame = new wxFrame(nullptr, wxID_ANY, "pane", wxPoint(0, 0), wxSize(420, 300));
  auto* pane = new CDocPane(frame);
  wxtest::showActive(frame);
  ASSERT_TRUE(wxtest::waitUntil([&] { return pane->IsShownOnScreen(); }));
  wxtest::waitUntil([] { return false; }, 200);
  std::vector<wxRect> painted;
  pane->Bind(wxEVT_PAINT, [&](wxPaintEvent& e) {
    painted.push_back(pane->GetUpdateRegion().GetBox());
    e.Skip();
  });

  auto* params = new vPrmList;
  params->add(new vPrm(int32_t(1000)));
  pane->showDescriptor(std::make_unique<vModuleTextDescriptor>(module.get(), vkDocText, params));
  ASSERT_NE(pane->renderer(), nullptr);
  ASSERT_TRUE(wxtest::waitUntil([&] { return pane->renderer()->paragraphCount() == 40; }));
  wxtest::waitUntil([] { return false; }, 300);

  // The paragraphs in sight were painted as they came, each its own band
  // (not the pane down to it); those below the pane asked for nothing.
  const int height = pane->GetClientSize().GetHeight();
  int inSight = 0;
  for (int32_t i = 0; i < 40; ++i) inSight += pane->renderer()->paragraph(i)->getTop() < height;
  ASSERT_GT(inSight, 5);
  int bands = 0;
  for (const wxRect& r : painted)
    if (r.GetHeight() > 0 && r.GetHeight() < height / 2) ++bands;
  EXPECT_GE(bands, inSight - 1) << painted.size() << " paints";

  // What the bands add up to is what a whole paint shows.
  const wxRect place(pane->GetScreenPosition(), pane->GetClientSize());
  const wxImage pieces = wxtest::screenPixels(place);
  pane->Refresh();
  pane->Update();
  wxtest::waitUntil([] { return false; }, 200);
  const wxImage whole = wxtest::screenPixels(place);
  ASSERT_EQ(pieces.GetSize(), whole.GetSize());
  int differ = 0, dark = 0;
  for (int y = 0; y < whole.GetHeight(); ++y)
    for (int x = 0; x < whole.GetWidth(); ++x) {
      differ += pieces.GetRed(x, y) != whole.GetRed(x, y) ||
                pieces.GetGreen(x, y) != whole.GetGreen(x, y) ||
                pieces.GetBlue(x, y) != whole.GetBlue(x, y);
      dark += whole.GetRed(x, y) < 100;
    }
  EXPECT_GT(dark, 500) << "the text is on the screen";
  EXPECT_EQ(differ, 0);
  frame->Destroy();
  wxtest::waitUntil([] { return false; }, 100);
}
