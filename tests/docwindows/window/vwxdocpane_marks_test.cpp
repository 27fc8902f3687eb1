// The pane under a virtual display, used with the mouse: a double click on
// a text bookmark's icon opens the bookmark's properties.
#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/uiaction.h>

#include <vector>

#include "docwindows/docwindows_test_util.h"
#include "docwindows/vmoduletextdescriptor.h"
#include "docwindows/vtextloader.h"
#include "docwindows/vwxdocpane.h"
#include "shell/window/wxapp_once.h"
#include "shell/window/wxwait.h"
#include "view/vparagraph.h"

using namespace docwindows_test;

namespace {

// Follows a bookmark from the store's callbacks to the screen and back: the pane gets the
// callbacks before the text, the marked text is shown, the icon is located by hit testing, and a
// real double click there must hand the same bookmark to the edit callback.
class PaneMarks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(wxtest::start()); }
};

} // namespace

TEST_F(PaneMarks, ADoubleClickOnABookmarkIconOpensItsProperties) {
  int token = 0;
  // The address of a local int serves as a unique identity; the test only compares this pointer
  // and never reads through it.
  auto* bookmark = reinterpret_cast<vsTextMarcer*>(&token);
  // The bookmark store as the pane's maker gives it.
  vTextBookmarks store;
  // Both anchors name l1, which stands in the first paragraph, so the search below looks in
  // paragraph 0 alone.
  store.marks = [&](int32_t, uint8_t) {
    vTextBookmarkMark m;
    m.bookmark = bookmark;
    m.startAnchor = "l1";
    m.endAnchor = "l1";
    m.colour = 0x00FFFF;
    m.moduleId = 7;
    return std::vector<vTextBookmarkMark>{m};
  };
  std::vector<vsTextMarcer*> edited;
  store.edit = [&](vsTextMarcer* b) { edited.push_back(b); };
  vRegisterTextLoaders();
  ScriptedSource source;
  auto module = scriptedModule(source, 7);
  source.script[11].reset(
      rawTextAnswer("<!><HTML><BODY><P><A NAME=\"l1\"></A>marked text of the first line</P>"
                    "<P><A NAME=\"l2\"></A>more plain text</P></BODY></HTML>"));
  auto* frame = new wxFrame(nullptr, wxID_ANY, "pane", wxPoint(30, 30), wxSize(500, 300));
  auto* pane = new CDocPane(frame);
  pane->bookmarks = store;
  wxtest::showActive(frame);
  ASSERT_TRUE(wxtest::waitUntil([&] { return pane->IsShownOnScreen(); }));
  auto* params = new vPrmList;
  params->add(new vPrm(int32_t(1000)));
  pane->showDescriptor(std::make_unique<vModuleTextDescriptor>(module.get(), vkDocText, params));
  vDescriptorRenderer* r = pane->renderer();
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->paragraphCount(), 2);

  // Where the icon is: found with the pane's own measuring.
  vParagraph* p = r->paragraph(0);
  int iconX = -1;
  // Here y is in pane coordinates while the hit test wants it from the paragraph's top: with top
  // 10 and height 20, y is 20 and 10 is passed.
  const int y = p->getTop() + p->getHeight() / 2;
  for (int x = 0; x < 80 && iconX < 0; ++x) {
    vTextPos pos;
    if (p->hitTest(x, y - p->getTop(), pane->clientWidth(), &pos, pane->drawContext(), true) &&
        vDescriptorRenderer::bookmarkOf(pos.getElement()) == bookmark)
      iconX = x;
  }
  ASSERT_GE(iconX, 0) << "the icon is in the first line";
  wxtest::waitUntil([] { return false; }, 200);

  wxUIActionSimulator sim;
  // The scan stopped at the first x that hit, so 3 pixels more keep the pointer off the icon's
  // edge.
  sim.MouseMove(pane->ClientToScreen(wxPoint(iconX + 3, y)));
  wxtest::waitUntil([] { return false; }, 100);
  EXPECT_TRUE(wxtest::doubleClick([&] { return !edited.empty(); }, 3000));
  // Comparing the whole list also fails if one double click calls edit twice.
  EXPECT_EQ(edited, std::vector<vsTextMarcer*>{bookmark});

  // The frame is deleted later from the event loop, so events run here while the locals captured
  // by reference still live.
  frame->Destroy();
  wxtest::waitUntil([] { return false; }, 100);
}
