// The parameter lists of the search window driven by the mouse and keys:
// a click on the first column of a criterion that may apply to several
// fields opens the in-place choice of them (Enter takes the chosen
// field, Esc nothing), and selected criteria dragged onto the clear button
// are deleted with one count.
#include <wx/combobox.h>
#include <wx/listctrl.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "connect/vshellhooks.h"
#include "search_stage.h"
#include "searchcore/vsearchcond.h"
#include "searchforms/vwxsearchwindow.h"
#include "shell/vwximagebutton.h"
#include "shell/window/wxapp_once.h"
#include "shell/window/wxwait.h"
#include "storage/vsscheme.h"

using namespace searchforms_test;

namespace {

// Each test adds criteria through the window's sheet, lets the requests that causes finish, then
// acts with the simulated pointer or keys and checks both the list and the number of search
// requests. SetUp replaces the source's script before the window is shown, so the window's own
// first requests already get the played answers. The order matters in the tests too:
// searchRequests() is read after settleCounts() and before the action, otherwise a request still
// under way would blur the expected difference of nought or one.
class ParamListTest : public ::testing::Test, protected SearchStage {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(wxtest::start()); }
  void SetUp() override {
    buildStage("vlaw-paramlist", 1);
    // Code 9 alone gets a search answer; any other request receives a default Played.
    source->script = [](uint32_t code, const vPrmList*) {
      return code == 9 ? searchAnswer(1, {{1000, 100}}) : Played{};
    };
    window = showSearchWindow();
    ASSERT_TRUE(window->IsShownOnScreen());
    wxtest::waitUntil([] { return false; }, 200);
  }
  void TearDown() override { tearDownStage(); }

  // The result of the wait is dropped, so a query still waiting after two seconds does not fail
  // here but may upset a later request count.
  void settleCounts() {
    wxtest::waitUntil([&] { return !window->sheet().getQuery()->isWaiting(); }, 2000);
  }
  // Scheme names are stored in CP1251 and converted for comparison with the list's UTF-8 texts. An
  // unknown field gives "?", so the comparison fails instead of a null pointer being read.
  std::string nameOf(int32_t field) {
    vsField* f = modules[0]->getScheme()->findField(field);
    return f ? vFromCp1251(f->getName().c_str()) : "?";
  }
  // The screen point of a row's first column.
  wxPoint rowPoint(long item) {
    wxListCtrl* list = window->criteriaList();
    wxRect r;
    EXPECT_TRUE(list->GetItemRect(item, r));
    wxWindow* rows = list;
    // The rows are drawn by a child window of the list, recognised by its class name; without such
    // a child the list itself serves for the conversion to screen coordinates.
    for (wxWindow* child : list->GetChildren())
      if (wxString(child->GetClassInfo()->GetClassName()) == "wxListMainWindow") rows = child;
    return rows->ClientToScreen(wxPoint(r.x + 12, r.y + r.height / 2));
  }
  // Waiting for the pointer to arrive keeps a following press or release from happening at the
  // previous place.
  void moveTo(wxUIActionSimulator& sim, wxPoint at) {
    sim.MouseMove(at);
    wxtest::waitUntil([&] { return wxGetMousePosition() == at; }, 2000);
  }
  // A click on the first column of row 0.
  bool openChoiceByMouse() {
    wxUIActionSimulator sim;
    moveTo(sim, rowPoint(0));
    sim.MouseClick();
    // False means that no box appeared within two seconds, so a test that expects none waits that
    // long.
    return wxtest::waitUntil([&] { return window->fieldChoice() != nullptr; }, 2000);
  }

  CSearchWindow* window = nullptr;
};

TEST_F(ParamListTest, TheInPlaceChoiceMovesACriterionEnterTakesEscDoesNot) {
  auto* c = new vTextCondition(1, 14, vToCp1251("налог").c_str(), 0);
  // Several values make the choice available. The box lists them in this order, so index 0 is the
  // criterion's own field 14 and index 1 is field 3.
  for (int32_t f : {14, 3, 8}) c->addValue(f);
  window->sheet().criteriaList().addCriterion(std::make_unique<vSearchCriterion>(c, 1));
  settleCounts();
  ASSERT_EQ(1, window->criteriaList()->GetItemCount());
  EXPECT_EQ(nameOf(14) + " *", window->criteriaList()->GetItemText(0, 0).utf8_string());

  // Esc: the box goes, nothing moves, no count.
  ASSERT_TRUE(openChoiceByMouse());
  auto* box = dynamic_cast<wxComboBox*>(window->fieldChoice());
  ASSERT_TRUE(box);
  ASSERT_EQ(3u, box->GetCount());
  EXPECT_EQ(nameOf(14) + " *", box->GetString(0).utf8_string());
  EXPECT_EQ(nameOf(3) + " *", box->GetString(1).utf8_string());
  EXPECT_EQ(nameOf(8) + " *", box->GetString(2).utf8_string());
  EXPECT_EQ(0, box->GetSelection()) << "the criterion's own field";
  // Both halves of the test count from here: Esc must leave the number as it is, and Enter must
  // raise it by exactly one.
  size_t before = searchRequests();
  wxUIActionSimulator sim;
  // Another field is chosen first, so that Esc has a change to discard.
  box->SetSelection(1);
  sim.Char(WXK_ESCAPE);
  ASSERT_TRUE(wxtest::waitUntil([&] { return window->fieldChoice() == nullptr; }));
  wxtest::waitUntil([] { return false; }, 200);
  EXPECT_TRUE(window->IsShown()) << "Esc in the box does not close the window";
  EXPECT_EQ(14, window->sheet().criteriaList().criterionAt(0)->getCondition()->field);
  EXPECT_EQ(before, searchRequests());

  // Enter on another field: the criterion moves into the word field, one
  // count.
  ASSERT_TRUE(openChoiceByMouse());
  // The earlier box went away with Esc, so its pointer must be fetched again.
  box = dynamic_cast<wxComboBox*>(window->fieldChoice());
  ASSERT_TRUE(box);
  box->SetSelection(1);
  sim.Char(WXK_RETURN);
  ASSERT_TRUE(wxtest::waitUntil([&] { return window->fieldChoice() == nullptr; }));
  // The condition is read from the list again, not through c: a vTextCondition was added, and
  // after the move the list holds a vWordListCondition.
  vSearchCondition* moved = window->sheet().criteriaList().criterionAt(0)->getCondition();
  EXPECT_EQ(3, moved->field);
  EXPECT_NE(nullptr, dynamic_cast<vWordListCondition*>(moved));
  EXPECT_TRUE(wxtest::waitUntil([&] { return searchRequests() == before + 1; }));
  EXPECT_EQ(nameOf(3) + " *", window->criteriaList()->GetItemText(0, 0).utf8_string());
  EXPECT_TRUE(window->IsShown()) << "Enter in the box is not the search";
}

TEST_F(ParamListTest, ACriterionOfOneFieldOpensNoChoice) {
  window->sheet().criteriaList().addCriterion(std::make_unique<vSearchCriterion>(
      new vTextCondition(1, 14, vToCp1251("налог").c_str(), 0), 1));
  settleCounts();
  // The direct call checks the refusal itself, the click the same through the mouse.
  EXPECT_FALSE(window->showFieldChoice(0, 0));
  EXPECT_FALSE(openChoiceByMouse());
}

TEST_F(ParamListTest, SelectedCriteriaDraggedOntoTheClearButtonAreDeleted) {
  // The values are 1, 2 and 3, so once rows 0 and 2 are deleted the survivor is known by its 2.
  for (int32_t i = 0; i < 3; ++i)
    window->sheet().criteriaList().addCriterion(
        std::make_unique<vSearchCriterion>(new vNumberCondition(1, 17, i + 1, i + 1), 1));
  settleCounts();
  wxListCtrl* list = window->criteriaList();
  ASSERT_EQ(3, list->GetItemCount());
  list->SetFocus();
  list->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  list->SetItemState(2, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                     wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  wxtest::waitUntil([] { return false; }, 200);
  const size_t before = searchRequests();

  // Pressed on the second column of a selected row, carried in steps onto
  // the clear button, released there.
  wxUIActionSimulator sim;
  // One column width to the right of the first column, whose click belongs to the field choice.
  wxPoint start = rowPoint(0) + wxPoint(list->GetColumnWidth(0), 0);
  moveTo(sim, start);
  sim.MouseDown();
  wxtest::waitUntil([] { return false; }, 100);
  const wxRect target = window->clearButtonWindow()->GetScreenRect();
  const wxPoint end(target.x + target.width / 2, target.y + target.height / 2);
  // The way is cut into tenths so that the list sees motion with the button held, not a single
  // jump. Multiplying before dividing makes the last step land exactly on the target: over 205
  // pixels, step 1 is at 20 and step 10 at 205.
  for (int step = 1; step <= 10; ++step) {
    moveTo(sim, start + wxPoint((end.x - start.x) * step / 10, (end.y - start.y) * step / 10));
    wxtest::waitUntil([] { return false; }, 20);
  }
  sim.MouseUp();
  ASSERT_TRUE(wxtest::waitUntil([&] { return list->GetItemCount() == 1; }));
  const auto* left =
      static_cast<vNumberCondition*>(window->sheet().criteriaList().criterionAt(0)->getCondition());
  EXPECT_EQ(2, left->from) << "the unselected criterion stays";
  EXPECT_TRUE(wxtest::waitUntil([&] { return searchRequests() == before + 1; })) << "one count";
  // A second request, such as one for each deleted criterion, would come late, so the count is
  // checked again after a pause.
  wxtest::waitUntil([] { return false; }, 200);
  EXPECT_EQ(before + 1, searchRequests());

  // A drag released elsewhere deletes nothing.
  list->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  // The point is taken anew, as row 0 is now the criterion that was in row 1.
  start = rowPoint(0) + wxPoint(list->GetColumnWidth(0), 0);
  moveTo(sim, start);
  sim.MouseDown();
  moveTo(sim, start + wxPoint(0, -60));
  moveTo(sim, start + wxPoint(0, -120));
  sim.MouseUp();
  // There is no event to wait for when nothing should happen; the pause gives a wrong deletion
  // time to show.
  wxtest::waitUntil([] { return false; }, 300);
  EXPECT_EQ(1, list->GetItemCount());
}

} // namespace
