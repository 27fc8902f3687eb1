// The copy right as the document server gives it: a reader of module 1 set
// with the server's own tool ("docserver BASE --set-user viewer --rights
// 1=R") copies the selection of a document window by no route.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "connect/docserver_fixture.h"
#include "connect/vanswerbridge.h"
#include "connect/vdatasource.h"
#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "connect/vshellhooks.h"
#include "docwindows/vmoduletextdescriptor.h"
#include "docwindows/vrutownd.h"
#include "docwindows/vtextloader.h"
#include "docwindows/vtextrenderer.h"
#include "docwindows_test_util.h"
#include "window_port.h"
#include "foundation/vcodepage.h"
#include "storage/vsrequestcode.h"

using namespace docserver_test;
using namespace docwindows_test;

namespace {

using Pane = WindowPane;
using Port = WindowPort;

class ServerRights : public ::testing::Test {
 protected:
  void SetUp() override {
    if (showcaseBase().empty()) GTEST_FAIL() << "the sample base tool failed";
    vRegisterTextLoaders();
    vForgetVisitedDocuments();
    scratch = std::make_unique<nettest::TempDir>();
    remote = scratch->file("remote");
    ASSERT_TRUE(copyShowcase(remote));
    ASSERT_TRUE(writeUsers(remote + "/users.sam"));
    // The reader of module 1 as the server's tool makes it.
    const std::string command = std::string("echo '") + kPassword + "' | " VLAW_BUILD_DIR
                                "/apps/docserver '" + remote +
                                "' --set-user viewer --rights 1=R > /dev/null";
    ASSERT_EQ(0, std::system(command.c_str()));
    ASSERT_TRUE(server.start(remote)) << nettest::readFile(remote + "/docserver.out");
    vCreateFolder(scratch->file("work").c_str());
    vShellHooks() = vShellHookTable();
    vShellHooks().workFolder.assign((scratch->file("work") + "/").c_str());
    vShellHooks().messageBox = [](const char*, uint32_t) { return int32_t(vIdNo); };
  }
  void TearDown() override {
    sources.clear();
    vPumpAnswersUntil([] { return false; }, 50);
    vShellHooks() = vShellHookTable();
    vActiveModules().forgetAll();
  }
  // Module 1 of the server as the user sees it.
  vInfoModule* moduleAs(const char* login) {
    sources.push_back(std::make_unique<vDataSource>("127.0.0.1", std::to_string(server.port()).c_str()));
    vDataSource* s = sources.back().get();
    s->setConnection(login, login, kPassword, false, "", "", "", "", false);
    struct Ended : vAnswerTarget {
      bool ended = false;
      void onNotify(uint32_t, const void* v) override { ended = ended || v == nullptr; }
    } list;
    s->sendRequest(RQ_GETMODULELIST, 0, nullptr, &list, 0);
    if (!vPumpAnswersUntil([&] { return list.ended; }, 30000)) return nullptr;
    return s->findModule(1);
  }

  void copyAs(const char* login, bool copies);

  std::unique_ptr<nettest::TempDir> scratch;
  std::string remote;
  DocServerProcess server;
  std::vector<std::unique_ptr<vDataSource>> sources;
};

} // namespace

// Opens document 1000 as the user, selects all and copies by each route.
void ServerRights::copyAs(const char* login, bool copies) {
  {
    SCOPED_TRACE(login);
    vForgetVisitedDocuments();
    vInfoModule* m = moduleAs(login);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->canCopy(), copies);
    Port port;
    CrutoWnd window(port);
    port.window = &window;
    auto* params = new vPrmList;
    params->add(new vPrm(int32_t(1000)));
    params->add(new vPrm(""));
    ASSERT_TRUE(window.initialize(
        std::make_unique<vModuleTextDescriptor>(m, uint8_t(vkDocText), params), false));
    ASSERT_TRUE(vPumpAnswersUntil(
        [&] {
          auto* r = dynamic_cast<vTextRenderer*>(window.currentDescriptor()->renderer());
          return r && r->isComplete();
        },
        30000))
        << (port.boxes.empty() ? std::string() : port.boxes.front());
    ASSERT_TRUE(port.boxes.empty()) << port.boxes.front();
    window.onCommand(cmdSelectAll);
    // There is a selection to copy.
    vDescriptorRenderer* r = window.currentDescriptor()->renderer();
    int32_t selectedParagraphs = 0;
    for (int32_t i = 0; i < r->paragraphCount(); ++i)
      selectedParagraphs += r->paragraph(i)->isSelected() ? 1 : 0;
    EXPECT_GT(selectedParagraphs, 10);
    vString selected;
    for (int32_t id : {cmdCopy, cmdCopyTable}) {
      port.clipboard.clear();
      EXPECT_EQ(window.isCommandEnabled(id), copies) << id;
      window.onCommand(id);
      EXPECT_EQ(port.clipboard.size(), copies ? 1u : 0u) << id;
      if (copies && !port.clipboard.empty()) EXPECT_FALSE(port.clipboard[0].empty()) << id;
    }
    EXPECT_EQ(window.copySelection(&selected), copies);
  }
}

TEST_F(ServerRights, AReaderCopiesByNoRoute) {
  copyAs("viewer", false);
}
