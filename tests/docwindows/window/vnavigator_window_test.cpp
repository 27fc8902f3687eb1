// The navigator of a real document through the document server, in the main
// window: a click on the "Навигатор" tab of a document that cites another and
// is cited itself, Down to "весь документ" and Right to open it; the tree then
// shows the link groups under the description's names, the cited document
// under the forward name and the citing one under the back name.
#include <wx/treectrl.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/scratch_frame.h"
#include "connect/docserver_fixture.h"
#include "connect/vinfomodulelist.h"
#include "docwindows/docwindows_test_util.h"
#include "connect/samplephrase.h"
#include "docwindows/sample_links.h"
#include "docwindows/vmoduletextdescriptor.h"
#include "docwindows/vnavigator.h"
#include "docwindows/vtextloader.h"
#include "docwindows/vtextrenderer.h"
#include "docwindows/vwxdocpane.h"
#include "docwindows/vwxdocwindow.h"
#include "docwindows/vwxnavview.h"
#include "shell/window/wxapp_once.h"
#include "shell/window/wxwait.h"

using namespace docserver_test;
using namespace docwindows_test;

namespace {

std::unique_ptr<vViewDescriptor> textOf(vInfoModule* m, uint32_t doc) {
  auto* params = new vPrmList;
  params->add(new vPrm(int32_t(doc)));
  params->add(new vPrm(""));
  return std::make_unique<vModuleTextDescriptor>(m, uint8_t(vkDocText), params);
}

std::string textOf(wxTreeCtrl* tree, const wxTreeItemId& item) {
  return tree->GetItemText(item).utf8_string();
}

std::vector<wxTreeItemId> childrenOf(wxTreeCtrl* tree, const wxTreeItemId& item) {
  std::vector<wxTreeItemId> out;
  wxTreeItemIdValue cookie;
  for (wxTreeItemId c = tree->GetFirstChild(item, cookie); c.IsOk();
       c = tree->GetNextChild(item, cookie))
    out.push_back(c);
  return out;
}

class NavigatorUi : public ModuleRoadsTest {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(wxtest::start()); }
  void SetUp() override {
    setUpModuleRoads(copyBase);
    if (HasFatalFailure()) return;
    vRegisterTextLoaders();
    vForgetVisitedDocuments();
    ASSERT_NO_FATAL_FAILURE(shell.open(scratch->file(".")));
    // The navigator finds the module of a branch among the active ones: the
    // server's, as in the program connected to it.
    while (vInfoModule* m = vActiveModules().findById(1)) vActiveModules().remove(m);
    vActiveModules().add(farModule);
  }
  void TearDown() override {
    shell.close();
    ModuleRoadsTest::TearDown();
  }
  void click(wxWindow* w, wxPoint at) {
    wxUIActionSimulator sim;
    const wxPoint screen = w->ClientToScreen(at);
    sim.MouseMove(screen);
    wxtest::waitUntil([&] { return wxGetMousePosition() == screen; }, 5000);
    wxtest::clickPointer();
  }

  wxtest::ScratchFrame shell;
};

} // namespace

TEST_F(NavigatorUi, TheTreeShowsTheCitedDocumentUnderTheForwardNameAndTheCitingOneUnderTheBack) {
  const auto made = sampleBaseGenerator(scratch->file("layout"));
  ASSERT_TRUE(made);
  vsSampleGenerator& generator = *made;
  const auto written = sample_links::written(generator);
  // A document that names another with a citation and is itself named by a
  // third (with any link type).
  uint32_t doc = 0, cited = 0, citing = 0;
  char citingLetter = 0;
  for (const auto& [source, targets] : written)
    for (const auto& [target, letter] : targets)
      for (const auto& [third, named] : written)
        if (auto at = named.find(source); !doc && letter == 'a' && at != named.end()) {
          doc = source;
          cited = target;
          citing = third;
          citingLetter = at->second;
        }
  ASSERT_NE(doc, 0u) << "a sample document that cites and is named";
  const std::string forward = sample_links::captions().at('a').first;
  const std::string back = sample_links::captions().at(citingLetter).second;

  CChildTxtFrame* window = vOpenDocumentWindow(*shell.frame, textOf(farModule, doc), false);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(wxtest::waitUntil(
      [&] {
        auto* r = window->currentPane()
                      ? dynamic_cast<vTextRenderer*>(window->currentPane()->renderer())
                      : nullptr;
        return r && r->isComplete() && window->tabs().size() >= 4;
      },
      30000));
  CPaneButton* tab = nullptr;
  for (CPaneButton* b : window->tabs())
    if (b->command() == cmdNavigatorPane) tab = b;
  ASSERT_NE(tab, nullptr);
  click(tab, wxPoint(tab->GetSize().GetWidth() / 2, tab->GetSize().GetHeight() / 2));
  ASSERT_TRUE(wxtest::waitUntil([&] {
    return window->navigator() && window->navigator()->IsShownOnScreen() &&
           window->core().currentKind() == vkDocLinks;
  }));
  CNavView* nav = window->navigator();
  wxTreeCtrl* tree = nav->tree();
  tree->SetFocus();
  ASSERT_TRUE(wxtest::waitUntil([&] { return wxWindow::FindFocus() == tree; }));

  // The document itself is selected; Down goes to "весь документ", Right
  // opens it and its links come from the server.
  const wxTreeItemId current = tree->GetSelection();
  ASSERT_TRUE(current.IsOk());
  wxtest::pressKey(WXK_DOWN);
  ASSERT_TRUE(
      wxtest::waitUntil([&] { return textOf(tree, tree->GetSelection()) == "весь документ"; }));
  const wxTreeItemId whole = tree->GetSelection();
  wxtest::pressKey(WXK_RIGHT);
  ASSERT_TRUE(wxtest::waitUntil(
      [&] {
        auto children = childrenOf(tree, whole);
        return !children.empty() && textOf(tree, children.front()) != "Загрузка...";
      },
      30000));

  // The groups' captions, each opened by Down and Right, with the titles
  // under them.
  std::map<std::string, std::set<std::string>> shown;
  for (const wxTreeItemId& group : childrenOf(tree, whole)) {
    wxtest::pressKey(WXK_DOWN);
    ASSERT_TRUE(wxtest::waitUntil([&] { return tree->GetSelection() == group; }))
        << textOf(tree, tree->GetSelection());
    wxtest::pressKey(WXK_RIGHT);
    ASSERT_TRUE(wxtest::waitUntil([&] { return tree->IsExpanded(group); }));
    for (const wxTreeItemId& item : childrenOf(tree, group)) {
      shown[textOf(tree, group)].insert(textOf(tree, item));
      wxtest::pressKey(WXK_DOWN);
    }
  }
  const std::string citedTitle = vFromCp1251(generator.makeName(0, int32_t(cited - 1000)).c_str());
  const std::string citingTitle =
      vFromCp1251(generator.makeName(0, int32_t(citing - 1000)).c_str());
  EXPECT_TRUE(shown[forward].count(citedTitle)) << forward << " lacks " << citedTitle;
  EXPECT_TRUE(shown[back].count(citingTitle)) << back << " lacks " << citingTitle;
  for (const auto& [caption, titles] : shown) {
    EXPECT_FALSE(caption != forward && titles.count(citedTitle))
        << citedTitle << " under " << caption;
    EXPECT_FALSE(caption != back && titles.count(citingTitle))
        << citingTitle << " under " << caption;
  }
  EXPECT_TRUE(shell.boxes.empty()) << shell.boxes.front();
}
