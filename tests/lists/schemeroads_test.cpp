// The link scheme over the two real roads: the sample base opened in process
// and the document server on loopback with a copy of it. The scheme of a
// document with links lays out alike on both; a double click on a card asks
// request 93 for that card's document through the document window's
// history, and back returns to the first scheme.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "connect/docserver_fixture.h"
#include "connect/vanswerbridge.h"
#include "connect/vdatasource.h"
#include "connect/vinfomodulelist.h"
#include "docwindows/vdoctextdescriptor.h"
#include "docwindows/window_port.h"
#include "lists/scheme_test_util.h"
#include "protocol/vsprotocol.h"

using namespace docserver_test;
using namespace scheme_test;

namespace {

// A document window whose scheme pane (kind 93) is the scheme's core over a
// fake window.
class SchemePort : public docwindows_test::WindowPort {
 public:
  // The scheme belongs to this class and is destroyed before the base's panes, so each pane lets
  // go of it here while both still exist.
  ~SchemePort() override {
    for (auto& pane : panes) pane->setContent(nullptr);
  }
  vDocPane* makePane(int32_t kind) override {
    vDocPane* pane = WindowPort::makePane(kind);
    if (kind == vkDocLinksWithSelf) {
      // Only this kind gets a scheme as its content; a pane of another kind stays as the base made
      // it. The window pointer must already be set, because the view receives it here before its
      // first update.
      scheme = std::make_unique<CSchemeView>(schemeWindow);
      scheme->setHostWindow(window);
      scheme->initialUpdate();
      pane->setContent(scheme.get());
    }
    return pane;
  }
  FakePort schemeWindow;
  // Declared after schemeWindow and so destroyed before it: the view is built on that port.
  std::unique_ptr<CSchemeView> scheme;
};

class SchemeRoads : public ModuleRoadsTest {
 protected:
  void SetUp() override {
    if (sampleBase().empty()) {
      GTEST_FAIL() << "the sample base tool failed";
    }
    setUpModuleRoads(copyBase);
    // A fatal failure inside the call returns only from that call, so it is checked here before
    // near and local are used.
    if (HasFatalFailure()) return;
    nearCourt = std::make_unique<vInfoModule>(
        (local + "/court/court.mdf").c_str(), (local + "/court/src").c_str(),
        (local + "/court/arx").c_str(), (local + "/court/images").c_str(), near.get());
  }
  void TearDown() override {
    // The active list was given bare pointers, so it is emptied before the modules go. nearCourt
    // was built with near.get() and goes before the base tears down the rest.
    vActiveModules().forgetAll();
    nearCourt.reset();
    ModuleRoadsTest::TearDown();
  }
  // The road's modules as the program's active ones, readable.
  void activate(vInfoModule* law, vInfoModule* court) {
    // Emptied first, so that the second road does not run with the modules of the first still
    // active. A null module is skipped, and a session that is already there is kept.
    vActiveModules().forgetAll();
    for (vInfoModule* m : {law, court}) {
      if (!m) continue;
      m->setFlags(m->getFlags() | 0x10000u);
      if (!m->getSession()) m->setSession(vRemoteSessionMarker());
      vActiveModules().add(m);
    }
  }
  std::unique_ptr<vViewDescriptor> schemeOf(vInfoModule* m, int32_t doc) {
    auto* params = new vPrmList;
    params->add(new vPrm(doc));
    return std::make_unique<vDocTextDescriptor>(m, uint8_t(vkDocLinksWithSelf), params);
  }
  // Pairs of module and document in a set: two schemes compare equal whatever the order of their
  // cards.
  std::set<std::pair<int32_t, int32_t>> keysOf(CSchemeView& v) {
    std::set<std::pair<int32_t, int32_t>> out;
    for (const CSchemeItem& c : v.model().getItems()) out.insert({c.key.moduleId, c.key.docNo});
    return out;
  }

  std::unique_ptr<vInfoModule> nearCourt;
};

} // namespace

TEST_F(SchemeRoads, ASchemeLaysOutAndADoubleClickRecentresThroughTheHistory) {
  struct Road {
    const char* name;
    vInfoModule* law;
    vInfoModule* court;
  } roads[] = {{"in process", nearModule.get(), nearCourt.get()},
               {"document server", farModule, far->findModule(2)}};
  std::vector<std::set<std::pair<int32_t, int32_t>>> firstSchemes;
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    activate(road.law, road.court);
    // The law module's document with the most linked documents.
    SchemePort port;
    CrutoWnd window(port);
    port.window = &window;
    int32_t best = 0;
    size_t most = 0;
    // Each probe has its own port and window, so the history of the window under test stays
    // untouched. Only a strictly larger card count replaces the best, so the lowest number wins a
    // tie and both roads settle on the same document when their counts agree.
    for (int32_t doc = 1000; doc < 1012; ++doc) {
      SchemePort probePort;
      CrutoWnd probe(probePort);
      probePort.window = &probe;
      ASSERT_TRUE(probe.initialize(schemeOf(road.law, doc), false));
      ASSERT_TRUE(vPumpAnswersUntil(
          [&] { return probePort.scheme && !probePort.scheme->isLoading(); }, 30000))
          << doc;
      if (probePort.scheme->model().getItems().size() > most) {
        most = probePort.scheme->model().getItems().size();
        best = doc;
      }
    }
    // The count includes the central card, so 3 means the document and two others.
    ASSERT_GE(most, 3u) << "a sample document with two links or more";

    ASSERT_TRUE(window.initialize(schemeOf(road.law, best), false));
    ASSERT_TRUE(vPumpAnswersUntil([&] { return port.scheme && !port.scheme->isLoading(); }, 30000));
    CSchemeView& scheme = *port.scheme;
    EXPECT_EQ(scheme.centralKey(), (vSchemeKey{1, best}));
    EXPECT_EQ(scheme.model().getItems().size(), most);
    EXPECT_FALSE(scheme.model().getBands().empty());
    EXPECT_FALSE(scheme.model().getTallies().empty());
    CSchemeItem* central = scheme.model().findItem({1, best});
    ASSERT_NE(central, nullptr);
    EXPECT_EQ(central->background, vRgb(255, 255, 0));
    EXPECT_FALSE(central->name.isEmpty()) << "the service names the document";
    for (const CSchemeItem& c : scheme.model().getItems()) {
      // 33604 is 1 January 1992 counted in days from 30 December 1899.
      EXPECT_GE(c.date, 33604.0) << "dated from 1992 on: " << c.key.docNo;
      if (!(c.key == central->key)) {
        EXPECT_FALSE(c.linkType.isEmpty()) << c.key.docNo;
      }
    }
    const auto first = keysOf(scheme);
    firstSchemes.push_back(first);
    EXPECT_EQ(window.history().count(), 1);

    // A double click on another card: request 93 for its document, a new
    // entry of the window's history.
    port.schemeWindow.client = {4000, 4000};
    const CSchemeItem* target = nullptr;
    // Without a break the loop ends on the last card that is not the central one.
    for (const CSchemeItem& c : scheme.model().getItems())
      if (!(c.key == central->key)) target = &c;
    ASSERT_NE(target, nullptr);
    // Key and rectangle are copied now, because target points into the model and the click loads
    // another scheme into the same view.
    const vSchemeKey next = target->key;
    const vRect r = scheme.clientRect(*target);
    scheme.buttonDown({r.left + 20, r.top + 50});
    scheme.doubleClick({r.left + 20, r.top + 50});
    EXPECT_TRUE(scheme.isLoading());
    ASSERT_TRUE(vPumpAnswersUntil([&] { return !scheme.isLoading(); }, 30000));
    EXPECT_EQ(scheme.centralKey(), next);
    // Going to the card adds an entry, from 1 to 2, which gives the Back command below a place to
    // return to.
    EXPECT_EQ(window.history().count(), 2);
    EXPECT_EQ(window.currentDescriptor()->getKind(), vkDocLinksWithSelf);
    EXPECT_EQ(window.currentEntry()->info.docNo, uint32_t(next.docNo));
    ASSERT_NE(scheme.model().findItem(next), nullptr);
    EXPECT_EQ(scheme.model().findItem(next)->background, vRgb(255, 255, 0));
    EXPECT_NE(scheme.model().findItem({1, best}), nullptr) << "the first document links back";

    // Back: the first scheme again.
    ASSERT_TRUE(window.isCommandEnabled(cmdBack));
    window.onCommand(cmdBack);
    ASSERT_TRUE(vPumpAnswersUntil([&] { return !scheme.isLoading(); }, 30000));
    EXPECT_EQ(scheme.centralKey(), (vSchemeKey{1, best}));
    EXPECT_EQ(keysOf(scheme), first);
    EXPECT_TRUE(window.isCommandEnabled(cmdForward));
    EXPECT_TRUE(port.boxes.empty()) << port.boxes.front();
  }
  ASSERT_EQ(firstSchemes.size(), 2u);
  EXPECT_EQ(firstSchemes[0], firstSchemes[1]) << "the same scheme on both roads";
}

// Deactivated while its request runs, the pane asks nothing more: one
// answer comes.
TEST_F(SchemeRoads, OneRequestPerPane) {
  activate(nearModule.get(), nearCourt.get());
  FakePort window;
  struct Counting : CSchemeView {
    using CSchemeView::CSchemeView;
    // Counts the notifications that carry a value, then hands each one on to the base so that the
    // view still handles it.
    void onNotify(uint32_t code, const void* value) override {
      if (value) ++items;
      CSchemeView::onNotify(code, value);
    }
    int items = 0;
  } scheme(window);
  scheme.initialUpdate();
  scheme.buildFromDocument(nearModule.get(), 1003);
  EXPECT_TRUE(scheme.isWaiting());
  // No answers are pumped between these calls, so the pane is switched on and off twice while its
  // request is still out.
  scheme.activated(true);
  scheme.activated(false);
  scheme.activated(true);
  scheme.activated(false);
  ASSERT_TRUE(vPumpAnswersUntil([&] { return !scheme.isLoading(); }, 30000));
  // The condition never holds, so this pumps for the full 200 ms: the answer to a second request
  // would have time to arrive and be counted. The result says nothing and is ignored.
  vPumpAnswersUntil([] { return false; }, 200);
  EXPECT_EQ(scheme.items, 1);
}
