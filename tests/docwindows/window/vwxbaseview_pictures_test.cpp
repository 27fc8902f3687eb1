// A base view page under a virtual display: a module picture fetched through
// the document windows' picture loads is painted as a picture, while one of
// a module that is not active shows the missing-picture icon on the page,
// never a dark box.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>

#include <cstring>

#include "connect/vinfomodulelist.h"
#include "docwindows/docwindows_test_util.h"
#include "docwindows/vloaders.h"
#include "foundation/vinifile.h"
#include "protocol/vsprotocol.h"
#include "samplegen.h"
#include "shell/vwxbaseview.h"
#include "shell/window/wxapp_once.h"
#include "shell/window/wxwait.h"
#include "view/vobject.h"
#include "view/vparagraph.h"
#include "view/vprofile.h"
#include "view/vviewsettings.h"
#include "view/vwxdraw.h"
#include "view/vwxviewcanvas.h"

using namespace docwindows_test;

namespace {

class BaseViewPictures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(wxtest::start()); }
};

} // namespace

TEST_F(BaseViewPictures, AModulePictureIsPaintedAndAMissingOneShowsItsIcon) {
  // Default settings of an empty profile, for this test only.
  vMemStream empty{0, 64};
  vIniFile ini{&empty};
  vIniProfile profile{ini};
  vViewSettings settings;
  settings.load(profile, true);
  vViewSettings* savedSettings = theViewSettings;
  theViewSettings = &settings;
  const vBaseViewPictureFetch fetch = [](vView* v, vPictureElement* e) {
    return CPictureLoadDlg::startForView(v, e);
  };
  ScriptedSource source;
  auto module = scriptedModule(source, 7);
  vActiveModules().add(module.get());
  std::string jpeg;
  ASSERT_TRUE(vsMakeSampleJpeg(5, 80, 50, jpeg));
  auto* answer = new vPrmList;
  void* bytes = vAlloc(uint32_t(jpeg.size()));
  std::memcpy(bytes, jpeg.data(), jpeg.size());
  answer->add(new vPrm(bytes, uint32_t(jpeg.size())));
  source.script[RQ_GETIMAGE].reset(answer);

  auto* frame = new wxFrame(nullptr, wxID_ANY, "base view", wxDefaultPosition, wxSize(400, 300));
  auto* canvas = new vWxViewCanvas(frame);
  auto view = std::make_unique<CBaseView>(canvas, fetch);
  const std::string page =
      "<!><HTML><BODY><P><IMG SRC=\"/7/plan.jpg\" WIDTH=80 HEIGHT=50></P>"
      "<P><IMG SRC=\"/9/seal.jpg\" WIDTH=80 HEIGHT=50></P></BODY></HTML>";
  vMemStream in(4096, 4096);
  in.writeBlock(page.data(), uint32_t(page.size()));
  in.seek(0);
  ASSERT_EQ(view->readDocument(&in), 2);
  CBaseView* shown = view.get();
  canvas->setView(std::move(view));
  // The page is painted into a bitmap of its size: it need not take the
  // screen (and the focus) from the other tests' windows.
  canvas->SetSize(wxSize(400, 300));
  ASSERT_TRUE(wxtest::waitUntil([] { return CPictureLoadDlg::liveCount() == 0; }));
  ASSERT_EQ(source.requests.size(), 1u) << "only the active module is asked";
  canvas->documentChanged();

  const wxSize size = canvas->GetClientSize();
  wxBitmap bitmap(size.GetWidth(), size.GetHeight(), 24);
  {
    wxMemoryDC dc(bitmap);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    vWxDraw draw(dc);
    shown->paint(&draw);
  }
  const wxImage image = bitmap.ConvertToImage();
  // The pixels in the rows of each paragraph that are not the page's white,
  // and the dark ones among them.
  struct Share {
    int drawn = 0, dark = 0;
  };
  auto shareOf = [&](int32_t i) {
    vParagraph* p = shown->paragraphAt(i);
    Share out;
    for (int y = p->getTop() + 3; y < p->getTop() + p->getHeight() - 3 && y < image.GetHeight();
         ++y)
      for (int x = 0; x < image.GetWidth(); ++x) {
        const int r = image.GetRed(x, y), g = image.GetGreen(x, y), b = image.GetBlue(x, y);
        if (r == 255 && g == 255 && b == 255) continue; // the page around the picture
        ++out.drawn;
        if (r < 40 && g < 40 && b < 40) ++out.dark;
      }
    return out;
  };

  const Share fetched = shareOf(0), missing = shareOf(1);
  // The fetched picture shows its own, mostly light, pixels.
  EXPECT_GT(fetched.drawn, 0);
  EXPECT_LT(fetched.dark * 10, fetched.drawn * 3) << "the fetched picture";
  // The missing one: the icon on the page, the rest of its place the page.
  EXPECT_GT(missing.drawn, 0) << "the icon";
  EXPECT_LT(missing.drawn, 76 * 46 / 2) << "no box drawn over the place";

  frame->Destroy();
  wxtest::waitUntil([] { return false; }, 100);
  vActiveModules().remove(module.get());
  theViewSettings = savedSettings;
}
