// The rubric tree of the search card driven by the mouse: a node carried
// onto a parameter list becomes its criterion (the node's path and id, one
// count), the list it lands on becomes the current one, and a drag released
// anywhere else adds nothing and leaves the tree's clicks working.
#include <wx/listctrl.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

#include "connect/vshellhooks.h"
#include "search_stage.h"
#include "searchcore/vsearchcond.h"
#include "searchforms/vwxclassifiertree.h"
#include "searchforms/vwxsearchwindow.h"
#include "shell/window/wxapp_once.h"
#include "shell/window/wxwait.h"

using namespace searchforms_test;

namespace {

constexpr int32_t kRubricField = 13;

// The rubric field's values as the service sends them: id, depth, a third
// number, mark and caption, separated by the byte 1.
const char* const kRecords[] = {
    "10\x01"
    "0\x01"
    "0\x01"
    "0\x01Налоги",
    "11\x01"
    "1\x01"
    "0\x01"
    "0\x01Налог на прибыль",
    "12\x01"
    "1\x01"
    "0\x01"
    "1\x01НДС",
    "20\x01"
    "0\x01"
    "0\x01"
    "0\x01Труд",
};

class RubricDragTest : public ::testing::Test, protected SearchStage {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(wxtest::start()); }
  void SetUp() override {
    buildStage("vlaw-rubricdrag", 1);
    source->script = [](uint32_t code, const vPrmList* list) {
      Played p;
      if (code == 88 && list && list->getCount() == 1 && list->getInt(0) == kRubricField)
        for (const char* r : kRecords) p.items.push_back(std::make_shared<vPrm>(cp(r).c_str()));
      if (code == 9) p = searchAnswer(1, {{1000, 100}, {1001, 100}});
      return p;
    };
    window = showSearchWindow();
    ASSERT_TRUE(window->IsShownOnScreen());
    for (CSearchPagePanel* p : window->pagesOf(0))
      if (p && p->type() == spRubric) tree = dynamic_cast<CClassifierTree*>(p->FindWindow(1005));
    ASSERT_TRUE(tree);
    ASSERT_TRUE(wxtest::waitUntil([&] { return tree->isLoaded(); }));
    wxtest::waitUntil([&] { return !window->sheet().getQuery()->isWaiting(); }, 2000);
    wxtest::waitUntil([] { return false; }, 200);
  }
  void TearDown() override { tearDownStage(); }

  // The node of the model whose caption is the text.
  int32_t nodeNamed(const char* utf8) {
    for (size_t i = 0; i < tree->model().nodes().size(); ++i)
      if (tree->model().node(int32_t(i)).caption == cp(utf8).c_str()) return int32_t(i);
    return -1;
  }
  wxPoint centreOf(int32_t node) {
    const wxRect r = tree->GetItemRect(tree->itemOf(node));
    return tree->ClientToScreen(wxPoint(r.x + std::min(60, r.width / 2), r.y + r.height / 2));
  }
  void moveTo(wxUIActionSimulator& sim, wxPoint at) {
    sim.MouseMove(at);
    wxtest::waitUntil([&] { return wxGetMousePosition() == at; }, 2000);
    wxtest::waitUntil([] { return false; }, 20);
  }
  // Presses on the node, carries it in steps through the points and
  // releases at the last.
  void drag(int32_t node, std::initializer_list<wxPoint> points) {
    wxUIActionSimulator sim;
    wxPoint start = centreOf(node);
    moveTo(sim, start);
    sim.MouseDown();
    wxtest::waitUntil([] { return false; }, 100);
    for (const wxPoint& end : points) {
      for (int step = 1; step <= 12; ++step)
        moveTo(sim, start + wxPoint((end.x - start.x) * step / 12, (end.y - start.y) * step / 12));
      start = end;
    }
    wxtest::waitUntil([] { return false; }, 60);
    sim.MouseUp();
    wxtest::waitUntil([&] { return !tree->isDragging(); }, 2000);
  }
  static wxPoint middleOf(wxWindow* w) {
    const wxRect r = w->GetScreenRect();
    return wxPoint(r.x + r.width / 2, r.y + r.height / 2);
  }
  const vTextCondition* conditionOf(vParamListModel& list, int32_t i) {
    return dynamic_cast<const vTextCondition*>(list.criterionAt(i)->getCondition());
  }

  CSearchWindow* window = nullptr;
  CClassifierTree* tree = nullptr;
};

TEST_F(RubricDragTest, ANodeCarriedOntoAListBecomesItsCriterionAndTheListTheCurrent) {
  const int32_t vat = nodeNamed("НДС");
  ASSERT_GE(vat, 0);
  tree->Expand(tree->itemOf(nodeNamed("Налоги")));
  wxtest::waitUntil([] { return false; }, 100);
  ASSERT_TRUE(tree->itemOf(vat).IsOk());

  // One node onto the criteria list.
  size_t before = searchRequests();
  drag(vat, {middleOf(window->criteriaList())});
  ASSERT_TRUE(wxtest::waitUntil([&] { return window->sheet().criteriaList().count() == 1; }));
  const vTextCondition* c = conditionOf(window->sheet().criteriaList(), 0);
  ASSERT_TRUE(c);
  EXPECT_EQ(kRubricField, c->field);
  EXPECT_EQ(12, c->valueId) << "a module without members: the node's id";
  EXPECT_EQ(cp("НДС-<-Налоги"), c->text.c_str());
  EXPECT_EQ(1, window->criteriaList()->GetItemCount());
  EXPECT_TRUE(wxtest::waitUntil([&] { return searchRequests() == before + 1; }));

  // Another node onto the shown exclusion list: the exclusions become the
  // current list, one count.
  window->toggleExclusions();
  wxtest::waitUntil([] { return false; }, 300);
  ASSERT_TRUE(window->exclusionList()->IsShownOnScreen());
  window->setCurrentList(0);
  const int32_t profit = nodeNamed("Налог на прибыль");
  wxtest::waitUntil([&] { return !window->sheet().getQuery()->isWaiting(); }, 2000);
  before = searchRequests();
  drag(profit, {middleOf(window->exclusionList())});
  ASSERT_TRUE(wxtest::waitUntil([&] { return window->sheet().exclusionList().count() == 1; }));
  EXPECT_EQ(1, window->sheet().criteriaList().count());
  EXPECT_EQ(11, conditionOf(window->sheet().exclusionList(), 0)->valueId);
  EXPECT_EQ(1, window->exclusionList()->GetItemCount());
  EXPECT_TRUE(window->sheet().isExclusionCurrent());
  EXPECT_TRUE(wxtest::waitUntil([&] { return searchRequests() == before + 1; }));
  wxtest::waitUntil([] { return false; }, 200);
  EXPECT_EQ(before + 1, searchRequests());
}

TEST_F(RubricDragTest, ADragReleasedOutsideTheListsAddsNothing) {
  const int32_t labour = nodeNamed("Труд");
  ASSERT_GE(labour, 0);
  const size_t before = searchRequests();
  // Over the criteria list, then onto the result line.
  drag(labour, {middleOf(window->criteriaList()), middleOf(window->resultLine())});
  wxtest::waitUntil([] { return false; }, 300);
  EXPECT_EQ(0, window->sheet().criteriaList().count());
  EXPECT_EQ(before, searchRequests());
  // Within the tree itself.
  drag(labour, {centreOf(nodeNamed("Налоги"))});
  wxtest::waitUntil([] { return false; }, 300);
  EXPECT_EQ(0, window->sheet().criteriaList().count());
  // The tree is not left in a drag: a double-click adds the node.
  wxUIActionSimulator sim;
  moveTo(sim, centreOf(labour));
  EXPECT_TRUE(wxtest::doubleClick([&] { return window->sheet().criteriaList().count() == 1; }));
}

} // namespace
