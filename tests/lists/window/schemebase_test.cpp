// The user's road to the link scheme in the program's main frame on the
// sample base, once with the base opened in process and once through the
// document server on loopback, each the only data source of servers.ini as
// the run script writes it: a document link opens the text, "Схема связей"
// of the text's menu shows its scheme, a double click on a card shows that
// document's scheme and Backspace comes back to the first one.
#include <gtest/gtest.h>

#include <wx/aui/auibook.h>
#include <wx/menu.h>
#include <wx/uiaction.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "connect/docserver_fixture.h"
#include "connect/vcentralusers.h"
#include "connect/vinfomodulelist.h"
#include "connect/vsavedpassword.h"
#include "connect/vshellhooks.h"
#include "docwindows/vtextloader.h"
#include "docwindows/vtextrenderer.h"
#include "docwindows/vwxdocpane.h"
#include "docwindows/vwxdocwindow.h"
#include "foundation/vcodepage.h"
#include "foundation/vinifile.h"
#include "foundation/vsystem.h"
#include "lists/vwxschemepane.h"
#include "lists/window/scheme_window_util.h"
#include "shell/vmessagebox.h"
#include "shell/vworkfolder.h"
#include "shell/vwxmainframe.h"
#include "shell/vwxsplash.h"
#include "shell/window/wxapp_once.h"
#include "shell/window/wxwait.h"
#include "storage/vsmodulebase.h"

using namespace docserver_test;
using namespace scheme_test;

namespace {

// The sample document with the most linked documents (12 with themselves).
constexpr int32_t kLinkedDoc = 1002;

class SchemeOnTheSampleBase : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(wxtest::start());
    static bool installed = [] {
      CMainFrame::addInstaller(vDocumentWindowsInstaller(vLinkSchemePanes()));
      return true;
    }();
    (void)installed;
  }
  void SetUp() override {
    ASSERT_FALSE(sampleBase().empty()) << "the sample base tool failed";
    ASSERT_FALSE(user.path.empty());
    scratch = user.path;
    vRegisterTextLoaders();
  }
  void TearDown() override {
    if (CMainFrame* f = CMainFrame::instance()) {
      f->Close(true);
      wxtest::waitUntil([] { return CMainFrame::instance() == nullptr; });
    }
    profile.reset();
    vSetPasswordKeyPath("");
  }
  // servers.ini as the run script writes it, with the one source kept
  // (Server0 the base in process, Server1 the server).
  void writeSources(int port, const char* keep) {
    vSetPasswordKeyPath(scratch + "/config/vlaw/password.key");
    const std::string work = GetUserWorkFolder().c_str();
    const std::string command =
        "echo '" + std::string(kPassword) + "' | " VLAW_BUILD_DIR "/tools/vlawsources '" + work +
        "' '" + scratch + "/local/base.dts' 127.0.0.1 " + std::to_string(port) + " " + kLogin;
    ASSERT_EQ(0, std::system(command.c_str()));
    // The sources are read as Server0, Server1, ...: the one kept becomes
    // Server0.
    const std::string list = "'" + work + "servers.ini'";
    const bool local = std::string(keep) == "Server0";
    ASSERT_EQ(0,
              std::system(("crudini --del " + list + (local ? " Server1" : " Server0")).c_str()));
    if (!local) {
      ASSERT_EQ(0, std::system(("sed -i 's/^\\[Server1\\]/[Server0]/' " + list).c_str()));
    }
  }
  // local: the base in process reads its users from an engine folder of
  // the test's own (set once the frame made the connection objects).
  void openFrame(bool local) {
    profile = std::make_unique<vIniFile>((scratch + "/vlaw.ini").c_str());
    frame = new CMainFrame(*profile, "", [this](const char* text, uint32_t) {
      boxes.push_back(vFromCp1251(text));
      return int32_t(vIdOk);
    });
    wxtest::showActive(frame);
    ASSERT_TRUE(wxtest::waitUntil([&] { return frame->IsShownOnScreen(); }));
    frame->shell().connectionDialog = [](vDataSource&) { return false; };
    if (local) {
      const std::string engine = scratch + "/engine";
      vCreateFolder(engine.c_str());
      dbsSetEnginePath(engine.c_str());
      ASSERT_TRUE(writeUsers(centralUsersFilePath().c_str()));
    }
    frame->ConnectAllServers();
    ASSERT_TRUE(wxtest::waitUntil([] { return vActiveModules().findById(1) != nullptr; }, 30000));
    ASSERT_TRUE(wxtest::waitUntil([&] { return !frame->firstModuleListPending(); }, 30000));
  }
  CChildTxtFrame* documentWindow() {
    wxAuiNotebook* book = frame->children();
    for (size_t i = book->GetPageCount(); i-- > 0;)
      if (auto* w = dynamic_cast<CChildTxtFrame*>(book->GetPage(i))) return w;
    return nullptr;
  }

  // The road itself: the link, the text's menu, a double click, Backspace.
  void walk() {
    ASSERT_TRUE(frame->openTarget("vq://1/" + std::to_string(kLinkedDoc)));
    CChildTxtFrame* window = nullptr;
    ASSERT_TRUE(wxtest::waitUntil([&] { return (window = documentWindow()) != nullptr; }, 30000));
    CDocPane* text = nullptr;
    ASSERT_TRUE(wxtest::waitUntil(
        [&] {
          text = window->currentPane();
          auto* r = text ? dynamic_cast<vTextRenderer*>(text->renderer()) : nullptr;
          return r && r->isComplete() && r->paragraphCount() > 0 && text->IsShownOnScreen();
        },
        30000))
        << "kind " << window->core().currentKind() << ", boxes " << boxes.size()
        << (boxes.empty() ? "" : boxes.front());
    wxtest::waitUntil([] { return false; }, 300);
    // "Схема связей" of the text's menu.
    MenuChooser menu;
    menu.next(text, "Схема связей");
    ASSERT_TRUE(clickAt(text, wxPoint(80, 60), wxMOUSE_BTN_RIGHT));
    CSchemePane* pane = nullptr;
    ASSERT_TRUE(wxtest::waitUntil(
        [&] {
          pane = dynamic_cast<CSchemePane*>(window->paneContentWindow(vkDocLinksWithSelf));
          return pane && pane->IsShownOnScreen() && !pane->core().isLoading() &&
                 pane->core().model().getItems().size() > 2;
        },
        30000));
    CSchemeView& scheme = pane->core();
    EXPECT_EQ(scheme.centralKey(), (vSchemeKey{1, kLinkedDoc}));
    const size_t first = scheme.model().getItems().size();
    EXPECT_EQ(first, 12u);
    wxtest::waitUntil([] { return false; }, 300);

    // A card in sight, not the document itself.
    const CSchemeItem* target = nullptr;
    const wxSize client = pane->GetClientSize();
    for (const CSchemeItem& c : scheme.model().getItems()) {
      const vRect r = scheme.clientRect(c);
      if (!(c.key == scheme.centralKey()) && r.left >= 0 && r.top >= 0 && r.right < client.x &&
          r.bottom < client.y)
        target = &c;
    }
    ASSERT_NE(target, nullptr);
    const vSchemeKey next = target->key;
    const vRect r = scheme.clientRect(*target);
    const vSchemeKey central = scheme.centralKey();
    ASSERT_TRUE(doubleClickAt(pane, wxPoint(r.left + 30, r.top + 50), [&] {
      return !(scheme.centralKey() == central) || scheme.isLoading();
    }));
    ASSERT_TRUE(wxtest::waitUntil(
        [&] { return scheme.centralKey() == next && !scheme.isLoading(); }, 30000));
    EXPECT_NE(scheme.model().findItem(next), nullptr);
    EXPECT_EQ(window->core().history().count(), 2);

    pane->SetFocus();
    wxUIActionSimulator keys;
    keys.Char(WXK_BACK);
    ASSERT_TRUE(wxtest::waitUntil(
        [&] {
          return scheme.centralKey() == (vSchemeKey{1, kLinkedDoc}) && !scheme.isLoading();
        },
        30000));
    EXPECT_EQ(scheme.model().getItems().size(), first);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
  }

  ScratchUser user{"schemebase"};
  std::string scratch;
  std::unique_ptr<vIniFile> profile;
  CMainFrame* frame = nullptr;
  std::vector<std::string> boxes;
};

} // namespace

TEST_F(SchemeOnTheSampleBase, InProcess) {
  ASSERT_TRUE(copyBase(scratch + "/local"));
  writeSources(1, "Server0");
  ASSERT_NO_FATAL_FAILURE(openFrame(true));
  ASSERT_TRUE(vActiveModules().findById(1)->isLocal());
  walk();
}

TEST_F(SchemeOnTheSampleBase, ThroughTheDocumentServer) {
  const std::string remote = scratch + "/remote";
  ASSERT_TRUE(copyBase(remote));
  ASSERT_TRUE(writeUsers(remote + "/users.sam"));
  DocServerProcess server;
  ASSERT_TRUE(server.start(remote)) << nettest::readFile(remote + "/docserver.out");
  writeSources(server.port(), "Server1");
  ASSERT_NO_FATAL_FAILURE(openFrame(false));
  ASSERT_FALSE(vActiveModules().findById(1)->isLocal());
  walk();
}
