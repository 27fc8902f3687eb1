// Editing under the edit lock in the main window, on a real base through
// the document server: F4 in a reading window puts an edit
// window in its place, which holds the document's lock; another user is
// refused with the holder's name (never the server's path); the edit tab's
// close button gives the lock back, and the other user is admitted after.
#include <wx/aui/auibook.h>
#include <wx/aui/tabmdi.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/scratch_frame.h"
#include "connect/docserver_fixture.h"
#include "docwindows/docwindows_test_util.h"
#include "docwindows/vdocedit.h"
#include "docwindows/vmoduletextdescriptor.h"
#include "docwindows/vtextloader.h"
#include "docwindows/vtextrenderer.h"
#include "docwindows/vwxdocpane.h"
#include "docwindows/vwxdocwindow.h"
#include "docwindows/window_port.h"
#include "foundation/vcodepage.h"
#include "foundation/vinifile.h"
#include "foundation/vsystem.h"
#include "shell/vmessagebox.h"
#include "shell/vworkfolder.h"
#include "shell/vwxmainframe.h"
#include "shell/vwxsplash.h"
#include "shell/window/wxapp_once.h"
#include "shell/window/wxwait.h"

using namespace docserver_test;
using namespace docwindows_test;

namespace {

constexpr int32_t kDoc = 1000;

std::unique_ptr<vViewDescriptor> textOf(vInfoModule* m) {
  auto* params = new vPrmList;
  params->add(new vPrm(kDoc));
  params->add(new vPrm(""));
  return std::make_unique<vModuleTextDescriptor>(m, uint8_t(vkDocText), params);
}

// Another user's editor: a window core over a data source of its own.
struct OtherEditor {
  WindowPort port;
  CrutoWnd window{port};
  OtherEditor() { port.window = &window; }
  // True when the card came (the lock is held), false when refused.
  bool tryEdit(vInfoModule* m) {
    if (!window.initialize(textOf(m), true)) return false;
    vPumpAnswersUntil(
        [&] {
          return (window.currentEntry() && window.currentEntry()->card) || !port.boxes.empty();
        },
        30000);
    return window.currentEntry() && window.currentEntry()->card && port.boxes.empty();
  }
};

class EditLockUi : public ModuleRoadsTest {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(wxtest::start()); }
  void SetUp() override {
    setUpModuleRoads(copyBase);
    if (HasFatalFailure()) return;
    vRegisterTextLoaders();
    vForgetVisitedDocuments();
    // The other user's road.
    otherFar = std::make_unique<vDataSource>("127.0.0.1", std::to_string(server.port()).c_str(),
                                             TwoRoadsTest::shell);
    otherFar->setConnection("remote", kEditor, kPassword, false, "", "", "", "", false);
    struct Ended : vAnswerTarget {
      bool ended = false;
      void onNotify(uint32_t, const void* v) override { ended = ended || v == nullptr; }
    } list;
    otherFar->sendRequest(RQ_GETMODULELIST, 0, nullptr, &list, 0);
    ASSERT_TRUE(vPumpAnswersUntil([&] { return list.ended; }, 30000));
    ASSERT_NE(otherFar->findModule(1), nullptr);

    shell.answer = [](uint32_t) { return int32_t(vIdNo); };
    ASSERT_NO_FATAL_FAILURE(shell.open(scratch->file(".")));
    frame = shell.frame;
  }
  void TearDown() override {
    shell.close();
    otherFar.reset();
    ModuleRoadsTest::TearDown();
  }
  CChildTxtFrame* onlyDocumentWindow() {
    wxAuiNotebook* book = frame->children();
    CChildTxtFrame* found = nullptr;
    for (size_t i = 0; i < book->GetPageCount(); ++i)
      if (auto* w = dynamic_cast<CChildTxtFrame*>(book->GetPage(i))) {
        if (found) return nullptr;
        found = w;
      }
    return found;
  }
  std::unique_ptr<vDataSource> otherFar;
  wxtest::ScratchFrame shell;
  CMainFrame* frame = nullptr;
  std::vector<std::string>& boxes = shell.boxes;
};

} // namespace

TEST_F(EditLockUi, F4EditsInPlaceAndTheTabsCloseButtonGivesTheLockBack) {
  struct Road {
    const char* name;
    vInfoModule* mine;
    vInfoModule* others;
  };
  for (const Road& road : {Road{"document server", farModule, otherFar->findModule(1)}}) {
    SCOPED_TRACE(road.name);
    // The document read, then F4 in its text.
    CChildTxtFrame* reading = vOpenDocumentWindow(*frame, textOf(road.mine), false);
    ASSERT_NE(reading, nullptr);
    ASSERT_TRUE(wxtest::waitUntil(
        [&] {
          auto* r = reading->currentPane()
                        ? dynamic_cast<vTextRenderer*>(reading->currentPane()->renderer())
                        : nullptr;
          return r && r->isComplete() && reading->core().isCommandEnabled(cmdEditText);
        },
        30000));
    reading->currentPane()->SetFocus();
    ASSERT_TRUE(wxtest::waitUntil([&] { return wxWindow::FindFocus() == reading->currentPane(); }));
    wxUIActionSimulator sim;
    sim.Char(WXK_F4);
    // The edit window takes the reading window's place and holds the lock.
    CChildTxtFrame* editing = nullptr;
    ASSERT_TRUE(wxtest::waitUntil(
        [&] {
          editing = onlyDocumentWindow();
          return editing && editing != reading && editing->core().editSession() &&
                 editing->core().editSession()->card() != nullptr;
        },
        30000))
        << frame->children()->GetPageCount() << " pages";
    EXPECT_EQ(editing->core().editSession()->documentNumber(), uint32_t(kDoc));
    EXPECT_TRUE(boxes.empty()) << boxes.front();

    // Another user is refused, told who holds the document, and nothing of
    // the server's files.
    {
      OtherEditor other;
      EXPECT_FALSE(other.tryEdit(road.others));
      ASSERT_EQ(other.port.boxes.size(), 1u);
      const std::string& refusal = other.port.boxes[0];
      EXPECT_NE(refusal.find(std::string("пользователем «") + kLogin + "»"), std::string::npos)
          << refusal;
      EXPECT_EQ(refusal.find(".sdf"), std::string::npos) << refusal;
      EXPECT_EQ(refusal.find('/'), std::string::npos) << refusal;
      EXPECT_EQ(refusal.find("Computer"), std::string::npos) << refusal;
    }

    // The tab's close button: the window goes and the lock with it.
    shell.clickTabClose(editing);
    EXPECT_TRUE(wxtest::waitUntil([&] { return frame->children()->GetPageCount() == 0; }, 30000));
    OtherEditor after;
    EXPECT_TRUE(after.tryEdit(road.others))
        << (after.port.boxes.empty() ? "" : after.port.boxes[0]);
    // The other user gives it back in turn.
    EXPECT_EQ(after.window.queryClose(false), 0);
    vPumpAnswersUntil([&] { return after.port.closes > 0; }, 30000);
    EXPECT_EQ(after.port.closes, 1);
    boxes.clear();
  }
}

// The program closed (a close that cannot be refused, as at the end of the
// desktop session) while an edit window is open: the window goes before the
// modules it reads (its commands asked a freed module before), and its lock
// with it.
TEST_F(EditLockUi, TheProgramClosedWithAnEditWindowOpenGivesTheLockBack) {
  CChildTxtFrame* reading = vOpenDocumentWindow(*frame, textOf(farModule), false);
  ASSERT_NE(reading, nullptr);
  ASSERT_TRUE(
      wxtest::waitUntil([&] { return reading->core().isCommandEnabled(cmdEditText); }, 30000));
  reading->currentPane()->SetFocus();
  ASSERT_TRUE(wxtest::waitUntil([&] { return wxWindow::FindFocus() == reading->currentPane(); }));
  wxtest::pressKey(WXK_F4);
  ASSERT_TRUE(wxtest::waitUntil(
      [&] {
        CChildTxtFrame* editing = onlyDocumentWindow();
        return editing && editing->core().editSession() &&
               editing->core().editSession()->card() != nullptr;
      },
      30000));

  frame->Close(true);
  ASSERT_TRUE(wxtest::waitUntil([] { return CMainFrame::instance() == nullptr; }, 30000));
  frame = nullptr;
  OtherEditor after;
  EXPECT_TRUE(after.tryEdit(otherFar->findModule(1)))
      << (after.port.boxes.empty() ? "" : after.port.boxes[0]);
  EXPECT_EQ(after.window.queryClose(false), 0);
  vPumpAnswersUntil([&] { return after.port.closes > 0; }, 30000);
}
