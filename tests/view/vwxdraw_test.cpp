// The drawing interface over a real wxDC: a memory bitmap under a virtual X
// display. The test starts itself again under xvfb-run (GTK needs a
// display), where the child measures and draws and reads the pixels back.
#include "view/vwxdraw.h"
#include "view/vwxframeclock.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/utils.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/vcodepage.h"
#include "picture_test_util.h"

namespace {

// The child's checks, reported by gtest in the child.
void drawOnAMemoryBitmap() {
  int argc = 1;
  char name[] = "view_tests";
  char* argv[] = {name, nullptr};
  // The application object initialises GTK; wxEntryCleanup deletes it.
  wxApp::SetInstance(new wxApp);
  ASSERT_TRUE(wxEntryStart(argc, argv));
  wxInitAllImageHandlers();
  {
    wxBitmap bitmap(200, 100, 24);
    wxMemoryDC mdc(bitmap);
    mdc.SetBackground(*wxWHITE_BRUSH);
    mdc.Clear();
    vWxDraw dc(mdc);

    // Fonts: the stored faces map to the Liberation fonts; 1251 text is
    // measured as the letters it stands for.
    vLogFont lf;
    lf.height = -15;
    lf.weight = 400;
    lf.setFace("Times New Roman");
    dc.selectFont(lf);
    const vFontMetrics m = dc.fontMetrics();
    EXPECT_GT(m.height, 10);
    EXPECT_EQ(m.height, m.ascent + m.descent);
    const std::string text = vToCp1251("Закон о праве");
    const int32_t n = int32_t(text.size());
    const int32_t width = dc.textExtent(text.data(), n);
    EXPECT_GT(width, 40);
    std::vector<int32_t> widths(static_cast<size_t>(n));
    dc.partialExtents(text.data(), n, widths.data());
    for (int32_t i = 1; i < n; ++i) EXPECT_GE(widths[size_t(i)], widths[size_t(i - 1)]) << i;
    EXPECT_NEAR(widths.back(), width, 2);
    lf.weight = 700;
    dc.selectFont(lf);
    EXPECT_GT(dc.textExtent(text.data(), n), width) << "bold is wider";

    // A picture drawn through the interface lands pixel for pixel; with
    // transparency the white background shows through.
    vPicture pic;
    std::string rgb;
    for (int i = 0; i < 6 * 4; ++i)
      rgb += (i % 5 == 0) ? std::string("\x10\x20\x30", 3) : std::string("\xC0\x40\x20", 3);
    ASSERT_TRUE(pictest::makePicture(pic, 6, 4, rgb));
    dc.fillRect({0, 0, 200, 100}, 0x00FFFFFF);
    dc.drawBitmap({pic.getBits(), 6, 4, 18}, {10, 20, 16, 24}, false, 0);
    dc.drawBitmap({pic.getBits(), 6, 4, 18}, {50, 20, 56, 24}, true, 0x102030);
    dc.drawLine(0, 90, 100, 90, 0x000000FF);
    mdc.SelectObject(wxNullBitmap);
    wxImage img = bitmap.ConvertToImage();
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) {
        const char* p = rgb.data() + (y * 6 + x) * 3;
        EXPECT_EQ(img.GetRed(10 + x, 20 + y), uint8_t(p[0])) << x << "," << y;
        EXPECT_EQ(img.GetBlue(10 + x, 20 + y), uint8_t(p[2])) << x << "," << y;
        const bool clear = (y * 6 + x) % 5 == 0;
        EXPECT_EQ(img.GetRed(50 + x, 20 + y), clear ? 255 : 0xC0) << x << "," << y;
      }
    EXPECT_EQ(img.GetRed(50, 90), 255);
    EXPECT_EQ(img.GetGreen(50, 90), 0);
  }
  {
    // Text drawn through the interface lands as the wx context itself draws
    // it with the same font and colour: at the same place, at the context's
    // scale, after a change of colour, right-aligned and in several rows.
    struct Case {
      const char* name;
      const char* text; // UTF-8
      double scale;
      vTextAlign align;
    };
    const Case cases[] = {
        {"a line", "Статья 5. Право", 1, vTextAlign::left},
        {"scaled", "Закон о суде", 1.5, vTextAlign::left},
        {"right-aligned", "стр. 12", 1, vTextAlign::right},
        {"two rows", "первая\nвторая", 1, vTextAlign::left},
    };
    vLogFont lf;
    lf.height = -16;
    lf.setFace("Times New Roman");
    auto pixels = [](wxBitmap& bitmap) {
      const wxImage img = bitmap.ConvertToImage();
      return std::string(reinterpret_cast<const char*>(img.GetData()),
                         size_t(img.GetWidth()) * size_t(img.GetHeight()) * 3);
    };
    for (const Case& c : cases) {
      const std::string cp = vToCp1251(c.text);
      wxBitmap ours(240, 80, 24), theirs(240, 80, 24);
      {
        wxMemoryDC mdc(ours);
        mdc.SetBackground(*wxWHITE_BRUSH);
        mdc.Clear();
        vWxDraw dc(mdc);
        dc.setUserScale(c.scale, c.scale);
        dc.selectFont(lf);
        dc.setTextColour(vRgb(0, 0, 0));
        dc.setTextColour(vRgb(0x80, 0, 0x20));
        dc.drawText(c.align == vTextAlign::right ? 150 : 7, 9, cp.data(), int32_t(cp.size()),
                    c.align);
      }
      {
        wxMemoryDC mdc(theirs);
        mdc.SetBackground(*wxWHITE_BRUSH);
        mdc.Clear();
        mdc.SetUserScale(c.scale, c.scale);
        mdc.SetFont(vWxFontOf(lf));
        mdc.SetTextForeground(wxColour(0x80, 0, 0x20));
        const wxString s = wxString::FromUTF8(c.text);
        int x = 7;
        if (c.align == vTextAlign::right) x = 150 - mdc.GetTextExtent(s).GetWidth();
        mdc.DrawText(s, x, 9);
      }
      const std::string a = pixels(ours), b = pixels(theirs);
      EXPECT_NE(a.find_first_not_of('\xFF'), std::string::npos) << c.name << ": nothing drawn";
      EXPECT_TRUE(a == b) << c.name;
    }
  }
  {
    // The wxTimer clock plays an animation's frames from the event loop.
    struct Window : vPictureNotifyWindow {
      vFakeDraw dc;
      int taken = 0;
      vDrawContext* getDrawContext() override {
        ++taken;
        return &dc;
      }
      void releaseDrawContext(vDrawContext*) override {}
    } window;
    pictest::Scratch scratch;
    pictest::sh("cd " + scratch.dir +
                " && convert -delay 2 -size 4x4 xc:red xc:blue xc:lime anim.gif");
    vWxFrameClock clock;
    vFrameClock* previous = vSetFrameClock(&clock);
    vPicture pic;
    ASSERT_TRUE(pictest::loadBytes(pic, oracle::readFile(scratch.path("anim.gif"))));
    ASSERT_EQ(pic.getFrameCount(), 2);
    pic.setNotifyWindow(&window);
    pic.draw(&window.dc, {0, 0, 4, 4}, true);
    for (int i = 0; i < 200 && window.taken < 3; ++i) {
      wxTheApp->Yield(true);
      wxMilliSleep(10);
    }
    EXPECT_GE(window.taken, 3) << "three frames within two seconds";
    pic.reset();
    vSetFrameClock(previous);
  }
  wxEntryCleanup();
}

TEST(WxDraw, MeasuresAndDrawsOnAMemoryBitmapUnderXvfb) {
  if (std::getenv("VLAW_WX_CHILD")) {
    drawOnAMemoryBitmap();
    return;
  }
  // GTK keeps caches for the life of the process; the child does not look
  // for leaks.
  const std::string command = "VLAW_WX_CHILD=1 ASAN_OPTIONS=detect_leaks=0 xvfb-run -a /proc/" +
                              std::to_string(::getpid()) + "/exe --gtest_filter=WxDraw.* 2>&1";
  bool ok = false;
  std::string out = pictest::sh(command, &ok);
  EXPECT_TRUE(ok) << out;
}

} // namespace
