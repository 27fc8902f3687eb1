// The copy right of a document window as the users file gives it: users set
// with the server's own tool ("docserver BASE --set-user LOGIN --rights 1=R",
// "1=RC", "1=RWC", every right with "--super") open document 1000 of module 1 in process and
// through the document server; those with the copy right copy the selection
// by every route, the reader by none.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "connect/docserver_fixture.h"
#include "connect/vanswerbridge.h"
#include "connect/vcentralusers.h"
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
#include "foundation/vlongset.h"
#include "foundation/vset.h"
#include "storage/vsmodulebase.h"
#include "storage/vsrequestcode.h"

using namespace docserver_test;
using namespace docwindows_test;

namespace {

using Pane = WindowPane;
using Port = WindowPort;

// A user as the server's tool writes it.
struct RightsUser {
  const char* login;
  const char* options; // after --set-user LOGIN
  bool copies;
};

const RightsUser kUsers[] = {
    {"viewer", "--rights 1=R", false},
    {"copier", "--rights 1=RC", true},
    {"writer", "--rights 1=RWC", true},
    {"chief", "--rights 1=RWXCA --super", true},
};

class ServerRights : public TwoRoadsTest {
 protected:
  void SetUp() override {
    if (showcaseBase().empty()) {
      GTEST_FAIL() << "the sample base tool failed";
    }
    // The workstation always has its local service, whose module base sets
    // the first number of the number sets (vProgramSettings); the answers'
    // sets are read with that start, as the server writes them (closeRoads
    // puts it back).
    vRegisterTextLoaders();
    vForgetVisitedDocuments();
    vSetVersionInfo("3, 2, 0, 0", "", "0");
    scratch = std::make_unique<nettest::TempDir>();
    local = scratch->file("local");
    remote = scratch->file("remote");
    ASSERT_TRUE(copyShowcase(local));
    ASSERT_TRUE(copyShowcase(remote));
    ASSERT_TRUE(writeUsers(remote + "/users.sam"));
    for (const RightsUser& u : kUsers) {
      const std::string command = std::string("echo '") + kPassword +
                                  "' | " VLAW_BUILD_DIR "/apps/docserver '" + remote +
                                  "' --set-user " + u.login + " " + u.options + " > /dev/null";
      ASSERT_EQ(0, std::system(command.c_str())) << u.login;
    }
    ASSERT_TRUE(server.start(remote)) << nettest::readFile(remote + "/docserver.out");
    ASSERT_NO_FATAL_FAILURE(openBaseInProcess(local, engineLog, logins));
    // The local base's users: the server's file as its tool left it.
    nettest::writeFile(centralUsersFilePath().c_str(), nettest::readFile(remote + "/users.sam"));
    vCreateFolder(scratch->file("work").c_str());
    shell->workFolder.assign((scratch->file("work") + "/").c_str());
    shell->messageBox = [](const char*, uint32_t) { return int32_t(vIdNo); };
  }
  void TearDown() override {
    sources.clear();
    closeRoads();
  }
  // Module 1 of the server as the user sees it.
  vInfoModule* remoteModuleAs(const char* login) {
    sources.push_back(
        std::make_unique<vDataSource>("127.0.0.1", std::to_string(server.port()).c_str(), shell));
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
  // Module 1 of the local copy, logged in as the user.
  vInfoModule* localModuleAs(const char* login) {
    sources.push_back(
        std::make_unique<vDataSource>("localbase", (local + "/none.dts").c_str(), shell));
    vDataSource* s = sources.back().get();
    if (!s->setLocalLogin(login, login, kPassword)) return nullptr;
    vInfoModule* m =
        s->addModule((local + "/law/law.mdf").c_str(), (local + "/law/src").c_str(),
                     (local + "/law/arx").c_str(), (local + "/law/images").c_str(), false);
    if (!m) return nullptr;
    // Active, as the workstation's modules are: its login session is taken.
    if (!s->activateModule(m)) return nullptr;
    s->refresh(false);
    // The module list request gives the module the user's rights, as the
    // workstation's start does for every source.
    struct Ended : vAnswerTarget {
      bool ended = false;
      void onNotify(uint32_t, const void* v) override { ended = ended || v == nullptr; }
    } list;
    s->sendRequest(RQ_GETMODULELIST, 0, nullptr, &list, 0);
    if (!vPumpAnswersUntil([&] { return list.ended; }, 30000)) return nullptr;
    return m;
  }

  void copyAs(vInfoModule* m, bool copies);

  std::vector<std::unique_ptr<vDataSource>> sources;
};

} // namespace

// Opens document 1000 of the module, selects all and copies by each route.
void ServerRights::copyAs(vInfoModule* m, bool copies) {
  vForgetVisitedDocuments();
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
        if (!port.boxes.empty()) return true;
        auto* r = dynamic_cast<vTextRenderer*>(window.currentDescriptor()->renderer());
        return r && r->isComplete();
      },
      30000));
  // The text opened: no absent-document message.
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
    if (copies && !port.clipboard.empty()) {
      EXPECT_FALSE(port.clipboard[0].empty()) << id;
    }
  }
  EXPECT_EQ(window.copySelection(&selected), copies);
}

TEST_F(ServerRights, AReaderCopiesByNoRoute) {
  copyAs(remoteModuleAs("viewer"), false);
}

// Every user of the table on both roads: the document opens on its text
// (request 14's answer keeps its text and card members whatever right
// members it also carries) and copying follows the copy right.
TEST_F(ServerRights, EveryRightOpensTheTextAndCopiesAsItSaysOnBothRoads) {
  for (const RightsUser& u : kUsers) {
    {
      SCOPED_TRACE(std::string(u.login) + " in process");
      copyAs(localModuleAs(u.login), u.copies);
    }
    {
      SCOPED_TRACE(std::string(u.login) + " through the document server");
      copyAs(remoteModuleAs(u.login), u.copies);
    }
  }
}
