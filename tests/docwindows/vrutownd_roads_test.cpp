// The document window's core on a real base, in process and through the
// document server on loopback: a document asks request 14 and then its text
// (11); a document with only a card opens on its card; an unknown number
// gives the module's absent-document text and leaves the history as it was.
// (The service lists a text for every document of its text modules: the
// card-only document's text comes empty, and the window turns to the card.)
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "connect/docserver_fixture.h"
#include "connect/vanswerbridge.h"
#include "connect/vdatasource.h"
#include "connect/vinfomodulelist.h"
#include "connect/vshellhooks.h"
#include "docwindows/vmoduletextdescriptor.h"
#include "docwindows/vrutownd.h"
#include "docwindows/vtextloader.h"
#include "docwindows/vtextrenderer.h"
#include "docwindows_test_util.h"
#include "window_port.h"
#include "foundation/vcodepage.h"
#include "foundation/vlogger.h"
#include "recorddb/dbopen.h"
#include "storage/vslogin.h"
#include "storage/vsmodulebase.h"
#include "storage/vsrequestcode.h"

using namespace docserver_test;
using namespace docwindows_test;

namespace {

using Pane = WindowPane;
using Port = WindowPort;

class WindowRoads : public ModuleRoadsTest {
 protected:
  void SetUp() override {
    if (showcaseBase().empty()) {
      GTEST_FAIL() << "the sample base tool failed";
    }
    vRegisterTextLoaders();
    vForgetVisitedDocuments();
    setUpModuleRoads(copyShowcase);
  }
  std::vector<vInfoModule*> modules() { return {nearModule.get(), farModule}; }
};

std::unique_ptr<vViewDescriptor> textOf(vInfoModule* m, int32_t n) {
  auto* params = new vPrmList;
  params->add(new vPrm(n));
  params->add(new vPrm(""));
  return std::make_unique<vModuleTextDescriptor>(m, uint8_t(vkDocText), params);
}

// Whether the window's pane button of a command is there and enabled.
bool buttonOn(const CrutoWnd& w, int32_t command) {
  for (const vPaneButton& b : w.buttons())
    if (b.command == command) return b.enabled;
  return false;
}

} // namespace

TEST_F(WindowRoads, DocumentsCardOnlyAndAbsentOnBothRoads) {
  for (vInfoModule* m : modules()) {
    SCOPED_TRACE(m == nearModule.get() ? "in process" : "document server");
    vForgetVisitedDocuments();
    Port port;
    CrutoWnd window(port);
    port.window = &window;
    ASSERT_TRUE(window.initialize(textOf(m, 1000), false));
    // The text is asked for only once request 14 has answered.
    EXPECT_EQ(window.currentDescriptor()->renderer(), nullptr);
    ASSERT_TRUE(vPumpAnswersUntil(
        [&] {
          auto* r = dynamic_cast<vTextRenderer*>(window.currentDescriptor()->renderer());
          return r && r->isComplete();
        },
        30000));
    EXPECT_EQ(window.currentEntry()->info.docNo, 1000u);
    EXPECT_FALSE(window.currentEntry()->info.name.isEmpty());
    EXPECT_EQ(window.title()
                  .left(window.title().getLength() - 3)
                  .compare(window.currentEntry()->info.name.left(64).c_str()),
              0);

    // Each in a window of its own (a window's later entries ask for the
    // module's read right, which the sample login does not carry here).
    Port cardPort;
    CrutoWnd cardWindow(cardPort);
    cardPort.window = &cardWindow;
    cardWindow.initialize(textOf(m, kCardOnlyDoc), false);
    ASSERT_TRUE(vPumpAnswersUntil(
        [&] { return cardWindow.currentDescriptor()->getKind() == vkDocCard; }, 30000));
    EXPECT_EQ(cardWindow.currentEntry()->find(vkDocText), nullptr);
    // A card without a text: "Текст" and "Оглавление" are off, "Карта" on.
    EXPECT_TRUE(vPumpAnswersUntil([&] { return buttonOn(cardWindow, cmdCardPane); }, 30000));
    EXPECT_FALSE(buttonOn(cardWindow, cmdTextPane));
    EXPECT_FALSE(buttonOn(cardWindow, cmdContentsPane));
    EXPECT_TRUE(vPumpAnswersUntil(
        [&] {
          vDescriptorRenderer* r = cardWindow.currentDescriptor()->renderer();
          return r && r->paragraphCount() > 0;
        },
        30000))
        << "the card's table";

    // A text that opens with a table of contents: "Оглавление" is on; a
    // text without one leaves it off.
    EXPECT_FALSE(buttonOn(window, cmdContentsPane)) << "document 1000 has no contents";
    Port contentsPort;
    CrutoWnd contentsWindow(contentsPort);
    contentsPort.window = &contentsWindow;
    contentsWindow.initialize(textOf(m, kContentsDoc), false);
    EXPECT_TRUE(vPumpAnswersUntil([&] { return buttonOn(contentsWindow, cmdContentsPane); }, 30000))
        << "the contents document's \"Оглавление\"";
    EXPECT_TRUE(buttonOn(contentsWindow, cmdTextPane));

    Port absentPort;
    CrutoWnd absent(absentPort);
    absentPort.window = &absent;
    absent.initialize(textOf(m, 987654), false);
    ASSERT_TRUE(vPumpAnswersUntil([&] { return !absentPort.boxes.empty(); }, 30000));
    vString expected;
    expected.format(m->getAbsentText().c_str(), m->getQuotedName().c_str());
    EXPECT_EQ(absentPort.boxes[0], vFromCp1251(expected.c_str()));
    EXPECT_EQ(absent.history().count(), 1);
  }
}

// The server stopped while a list is open: the next document asked for is
// not called absent; the connection dialog says what failed, and the new
// window, which has nothing to show, closes instead of staying empty.
TEST_F(WindowRoads, AStoppedServerLeavesNoEmptyWindowAndNoAbsentDocument) {
  int32_t dialogs = 0;
  shell->connectionDialog = [&](vDataSource& s) {
    ++dialogs;
    EXPECT_TRUE(s.isError()) << "the dialog has the failure to show";
    return false;
  };
  {
    Port port;
    CrutoWnd window(port);
    port.window = &window;
    ASSERT_TRUE(window.initialize(textOf(farModule, 1000), false));
    ASSERT_TRUE(
        vPumpAnswersUntil([&] { return window.currentEntry()->info.docNo == 1000u; }, 30000));
  }
  server.process().kill();
  Port port;
  CrutoWnd window(port);
  port.window = &window;
  window.initialize(textOf(farModule, 1001), false);
  EXPECT_TRUE(vPumpAnswersUntil([&] { return port.closes > 0 && dialogs > 0; }, 30000))
      << port.closes << " closes, " << dialogs << " dialogs";
  vPumpAnswersUntil([] { return false; }, 300);
  EXPECT_EQ(1, dialogs);
  for (const std::string& b : port.boxes) EXPECT_EQ(b.find("отсутствует"), std::string::npos) << b;
}
