// Esc in a document window of the main frame closes it when the start
// option says so, and only then.
#include <wx/aui/auibook.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "connect/vshellhooks.h"
#include "docwindows/docwindows_test_util.h"
#include "docwindows/vmoduletextdescriptor.h"
#include "docwindows/vtextloader.h"
#include "docwindows/vtextrenderer.h"
#include "docwindows/vwxdocpane.h"
#include "docwindows/vwxdocwindow.h"
#include "foundation/vcodepage.h"
#include "foundation/vinifile.h"
#include "foundation/vsystem.h"
#include "shell/vmessagebox.h"
#include "shell/vworkfolder.h"
#include "shell/vwxmainframe.h"
#include "shell/vwxsplash.h"
#include "shell/window/wxapp_once.h"
#include "shell/window/wxwait.h"
#include "storage/vscard.h"

namespace fs = std::filesystem;
using namespace docwindows_test;

namespace {

// The document info for request 14: document n of module 7, wrapped in a parameter list as the
// scripted source hands it out.
vPrmList* info(uint32_t n) {
  vsDocInfo i;
  i.docNo = n;
  i.moduleId = 7;
  i.name.assign(vToCp1251("Документ").c_str());
  i.setMember(5, true);
  auto* list = new vPrmList;
  list->add(new vPrm(i));
  return list;
}

// Runs the whole main frame against a scratch directory, so that settings and work files stay
// apart from those of the user running the test.
struct EscCloses : ::testing::Test {
  static void SetUpTestSuite() { ASSERT_TRUE(wxtest::start()); }
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "docescXXXXXX").string();
    // mkdtemp() fills in the name inside the string's own buffer, so pattern holds the real
    // directory only after this call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    scratch = pattern;
    // The variables are set before the work folder is reset and fetched again, so that the folder
    // is worked out with the scratch paths in force.
    setenv("XDG_CONFIG_HOME", (scratch + "/config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (scratch + "/run").c_str(), 1);
    vCreateFolder((scratch + "/run").c_str());
    ResetUserWorkFolder();
    GetUserWorkFolder();
    SetSplashFlag(false);
    vRegisterTextLoaders();
    vForgetVisitedDocuments();
    module = scriptedModule(source, 7);
    source.script[11].reset(rawTextAnswer("<!><HTML><BODY><P>Some text.</P></BODY></HTML>"));
    source.script[14].reset(info(1000));
    profile = std::make_unique<vIniFile>((scratch + "/vlaw.ini").c_str());
    frame = new CMainFrame(*profile, "", [](const char*, uint32_t) { return int32_t(vIdOk); });
    wxtest::showActive(frame);
    ASSERT_TRUE(wxtest::waitUntil([&] { return frame->IsShownOnScreen(); }));
  }
  void TearDown() override {
    // Goes by instance() and not by the frame member, which would dangle if the frame had already
    // closed. The frame was given the profile by reference, so the test waits until it is gone
    // before freeing the profile and the module.
    if (CMainFrame* f = CMainFrame::instance()) {
      f->Close(true);
      wxtest::waitUntil([] { return CMainFrame::instance() == nullptr; });
    }
    profile.reset();
    module.reset();
    ResetUserWorkFolder();
    std::error_code ec;
    fs::remove_all(scratch, ec);
  }
  // Counts only the notebook pages that are document windows; pages of other types are passed
  // over.
  size_t documentWindows() {
    size_t n = 0;
    wxAuiNotebook* book = frame->children();
    for (size_t i = 0; i < book->GetPageCount(); ++i)
      if (dynamic_cast<CChildTxtFrame*>(book->GetPage(i))) ++n;
    return n;
  }

  std::string scratch;
  ScriptedSource source;
  std::unique_ptr<vInfoModule> module;
  std::unique_ptr<vIniFile> profile;
  CMainFrame* frame = nullptr;
};

} // namespace

TEST_F(EscCloses, OnlyWithTheStartOption) {
  for (bool option : {false, true}) {
    SCOPED_TRACE(option);
    frame->settings().startOptions[soCloseWithEsc] = option ? 1 : 0;
    auto* params = new vPrmList;
    params->add(new vPrm(int32_t(1000)));
    CChildTxtFrame* window = vOpenDocumentWindow(
        *frame, std::make_unique<vModuleTextDescriptor>(module.get(), uint8_t(vkDocText), params),
        false);
    ASSERT_NE(window, nullptr);
    // Taken after the window is open, so the result is checked against a relative count. The
    // window left open by the pass without the option does no harm.
    const size_t before = documentWindows();
    ASSERT_TRUE(wxtest::waitUntil([&] {
      auto* r = window->currentPane()
                    ? dynamic_cast<vTextRenderer*>(window->currentPane()->renderer())
                    : nullptr;
      return r && r->isComplete();
    }));
    window->currentPane()->SetFocus();
    // The simulated key goes to whichever window has the focus, so Esc is sent only once the pane
    // really has it.
    ASSERT_TRUE(wxtest::waitUntil([&] { return wxWindow::FindFocus() == window->currentPane(); }));
    wxUIActionSimulator sim;
    sim.Char(WXK_ESCAPE);
    // With the option the wait ends as soon as a window closes. Without it the full 500 ms pass,
    // giving an unwanted close time to show. The window pointer is not used afterwards, as it may
    // be gone.
    wxtest::waitUntil([&] { return documentWindows() < before; }, option ? 3000 : 500);
    EXPECT_EQ(documentWindows(), option ? before - 1 : before);
  }
}
