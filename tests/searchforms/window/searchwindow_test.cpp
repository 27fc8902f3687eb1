// The search window under a virtual display, driven as a user would: the
// module of the sample description over a recording data source whose
// script counts as an independent oracle (ten plus the entry number of each
// kind asked for, five for a date, a hundred for nothing), the dictionary
// click and its count, the search handed to the document lists (kind 103),
// Enter and Ctrl+Enter with the option on and off, the exclusions, Esc, a
// slow count that leaves typing live, and a module change.
#include <wx/checklst.h>
#include <wx/dcmemory.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "connect/vconnglobals.h"
#include "connect/vdatasourcelist.h"
#include "connect/vinfomodulelist.h"
#include "connect/vshellhooks.h"
#include "searchcore/vsearchcond.h"
#include "search_stage.h"
#include "searchforms/searchforms_test_util.h"
#include "searchforms/vqueryhistory.h"
#include "searchforms/vwxsearchwindow.h"
#include "shell/vwindowkinds.h"
#include "shell/vwximagebutton.h"
#include "shell/window/wxapp_once.h"
#include "shell/window/wxwait.h"

using namespace searchforms_test;

namespace {

// The oracle's count for a request record.
int32_t oracle(const vPrmList* list) {
  int32_t n = 0;
  bool any = false;
  // Starts at 1 because item 0 of the request is not a criterion here. A null list skips the loop
  // and so counts as a request without criteria.
  for (int32_t i = 1; list && i < list->getCount(); ++i) {
    std::unique_ptr<vSearchCondition> c(vConditionFromPrm(*list->getPrm(i)));
    // Items that do not decode into a condition are passed over without setting any, so a record
    // made only of such items still gives 100.
    if (!c) continue;
    any = true;
    // A text condition with valueId 3 adds 13 and one with valueId 4 adds 14; a condition of
    // another type adds a flat 5. One text condition with valueId 4 and one date together give 19.
    if (auto* t = dynamic_cast<vTextCondition*>(c.get()))
      n += 10 + t->valueId;
    else
      n += 5;
  }
  // The flag decides, not the sum: 100 means that no condition was found, not that the conditions
  // added up to nothing.
  return any ? n : 100;
}

// Fixture whose script answers counts through oracle(). SetUp leaves the window closed, so a test
// can change slow, the script or the active modules before it calls open(), which already starts
// the first count.
class SearchWindowTest : public ::testing::Test, protected SearchStage {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(wxtest::start()); }
  void SetUp() override {
    // Must be in place before a box can appear. The frame looks questions up at each call, so a
    // test may still replace the answer later.
    questions = [this](const char* text, uint32_t) {
      messages.emplace_back(text);
      return int32_t(vIdNo);
    };
    // Only modules[0] becomes active; modules[1] exists but stays out of the active list until a
    // test adds it.
    buildStage("vlaw-searchwin", 1);
    source->script = [this](uint32_t code, const vPrmList* list) {
      if (code != 9) return Played{};
      std::vector<std::pair<int32_t, int32_t>> docs;
      // The number of documents is the oracle's number, with ids from 1000 upward. The 100 is the
      // relevance, which makes the count an exact one.
      for (int32_t i = 0; i < oracle(list); ++i) docs.push_back({1000 + i, 100});
      Played p = searchAnswer(1, docs);
      // Read at each request. A held answer keeps the query waiting, which is how a test gets a
      // slow count.
      p.hold = slow;
      return p;
    };
  }
  void TearDown() override { tearDownStage(); }
  // Used in place of showSearchWindow() because the opener here records what the window asks to
  // open. The frame is the window's parent and destroys it in teardown if it is still there.
  CSearchWindow* open(vInfoModule* m) {
    window = new CSearchWindow(frame, m);
    window->opener = [this](const vOpenRequest& r) {
      opened.push_back(r);
      return true;
    };
    wxtest::showActive(frame);
    EXPECT_TRUE(wxtest::waitUntil([&] { return window->IsShownOnScreen(); }));
    frame->Raise();
    // The condition stays false, so this lasts the full 200 ms and lets the events of showing and
    // raising settle before any input.
    wxtest::waitUntil([] { return false; }, 200);
    return window;
  }
  // Takes a point in the window's client coordinates. The simulator works in screen coordinates
  // and the pointer moves asynchronously, so the button is pressed only after the pointer has
  // arrived or two seconds have gone by.
  void click(wxWindow* w, wxPoint at) {
    wxUIActionSimulator sim;
    const wxPoint screen = w->ClientToScreen(at);
    sim.MouseMove(screen);
    wxtest::waitUntil([&] { return wxGetMousePosition() == screen; }, 2000);
    sim.MouseClick();
  }
  // Finds a page by its type() on the given tab, or gives null. The cast is unchecked, so T must
  // be the class that goes with the type, or a base such as CSearchPagePanel. Entries of pagesOf()
  // can be null.
  template <class T>
  T* pageOf(size_t tab, vSearchPageType type) {
    for (CSearchPagePanel* p : window->pagesOf(tab))
      if (p && p->type() == type) return static_cast<T*>(p);
    return nullptr;
  }
  // In UTF-8, to compare with the literals of this source.
  std::string line() { return window->resultLine()->text().utf8_string(); }

  // Not owned. A test that sees the window destroyed sets this to null.
  CSearchWindow* window = nullptr;
  std::vector<vOpenRequest> opened;
  std::vector<std::string> messages;
  bool slow = false;
};

TEST_F(SearchWindowTest, TheCardsTabsComeFromTheDescriptionAndTheFirstCountShows) {
  open(modules[0].get());
  ASSERT_EQ(4u, window->tabs()->GetPageCount());
  EXPECT_EQ(window->tabs()->GetPageText(0).utf8_string(), "Карточка");
  EXPECT_EQ(window->tabs()->GetPageText(1).utf8_string(), "Быстрый поиск");
  EXPECT_FALSE(window->moduleChoice()->IsShown()) << "one module: no chooser";
  // Opening the window starts a count by itself; without criteria the oracle answers 100.
  ASSERT_TRUE(wxtest::waitUntil([&] { return window->resultLine()->found() == 100; }));
  EXPECT_EQ(line(), "Запросу соответствует 100 документов");
}

TEST_F(SearchWindowTest, ADictionaryClickGivesTheOraclesCount) {
  open(modules[0].get());
  auto* page = pageOf<CSearchPagePanel>(0, spDictionary);
  ASSERT_TRUE(page);
  auto* list = dynamic_cast<wxCheckListBox*>(page->FindWindow(1137));
  ASSERT_TRUE(list && list->GetCount() > 2);
  // The check box of the third entry.
  wxRect r;
  r = list->GetClientRect();
  // An estimate of the row height. With a character height of 17 a row is 23, and the click lands
  // at y = 46 + 11 = 57, in the middle of the third row.
  const int rowHeight = list->GetCharHeight() + 6;
  click(list, wxPoint(10, rowHeight * 2 + rowHeight / 2));
  // If the estimate misses, the entry is checked in code. Check() sends no event, so the event a
  // click would cause is built and processed by hand; otherwise the page would not learn of the
  // change.
  if (!wxtest::waitUntil([&] { return list->IsChecked(2); }, 1500)) {
    std::printf("the click did not reach the check box; toggling it\n");
    list->Check(2, true);
    wxCommandEvent e(wxEVT_CHECKLISTBOX, list->GetId());
    e.SetInt(2);
    e.SetEventObject(list);
    list->GetEventHandler()->ProcessEvent(e);
  }
  // 13 is 10 plus the entry's number: the third entry, index 2, carries the value id 3.
  ASSERT_TRUE(wxtest::waitUntil([&] { return window->resultLine()->found() == 13; }));
  EXPECT_EQ(line(), "Запросу соответствует 13 документов");
  EXPECT_EQ(1, window->criteriaList()->GetItemCount());
  // Removing it from the list unchecks the entry.
  window->sheet().criteriaList().clearAll();
  // Checked without a wait: the page has to follow the list within the clearAll() call itself.
  EXPECT_FALSE(list->IsChecked(2));
}

TEST_F(SearchWindowTest, SearchHandsKind103TheOraclesSet) {
  open(modules[0].get());
  window->sheet().criteriaList().addCriterion(vDictionaryCriterion(7, "x", 4));
  // The count must arrive before the search, since runSearch() sends nothing while a count is
  // waiting.
  ASSERT_TRUE(wxtest::waitUntil([&] { return window->resultLine()->found() == 14; }));
  click(window->searchButton(), wxPoint(10, 10));
  if (!wxtest::waitUntil([&] { return !opened.empty(); }, 1500)) {
    std::printf("the click did not reach the button; running the search\n");
    window->runSearch();
  }
  ASSERT_TRUE(wxtest::waitUntil([&] { return !opened.empty(); }));
  EXPECT_EQ(wkDocList, opened[0].kind);
  // The pointer form of any_cast gives null for a payload of another type instead of throwing, so
  // the next line can report it.
  const auto* found = std::any_cast<vFoundDocuments>(&opened[0].payload);
  ASSERT_TRUE(found);
  EXPECT_EQ(14, found->documents->count());
  EXPECT_EQ(int32_t(modules[0]->getId()), found->moduleId);
}

TEST_F(SearchWindowTest, EnterPicksTheFocusedValueWithTheOptionAndSearchesWithout) {
  open(modules[0].get());
  auto* dates = pageOf<CSearchPagePanel>(0, spDate);
  ASSERT_TRUE(dates);
  auto* from = dynamic_cast<wxTextCtrl*>(dates->FindWindow(1020));
  ASSERT_TRUE(from);
  // Enter with the option on takes the date as a criterion and does not search. Ctrl+Enter, or
  // Enter with the option off, searches and leaves the typed date out of the criteria.
  struct Case {
    bool option;
    bool ctrl;
    int criteria; // after the key
    bool searched;
  } cases[] = {{true, false, 1, false}, {true, true, 0, true}, {false, false, 0, true}};
  // A search without criteria asks first: the answer here is Yes.
  questions = [](const char*, uint32_t) { return int32_t(vIdYes); };
  for (const Case& c : cases) {
    // Each case starts clean; the first one leaves a criterion behind that would spoil the second
    // one's count of 0.
    window->sheet().criteriaList().clearAll();
    opened.clear();
    window->enterPicksParameters = c.option;
    // ChangeValue() sets the text without a text event, so only the key pressed below can act on
    // the date.
    from->ChangeValue("05.03.2001");
    from->SetFocus();
    wxtest::waitUntil([&] { return from->HasFocus(); }, 1000);
    // A count still waiting would keep the key from starting a search.
    wxtest::waitUntil([&] { return !window->sheet().getQuery()->isWaiting(); }, 2000);
    wxUIActionSimulator sim;
    sim.Char(WXK_RETURN, c.ctrl ? wxMOD_CONTROL : wxMOD_NONE);
    // Where a search is expected the wait ends as soon as it comes. Where none is, the full 500 ms
    // pass, giving a wrong one time to show itself.
    wxtest::waitUntil([&] { return !opened.empty(); }, c.searched ? 3000 : 500);
    EXPECT_EQ(c.criteria, window->sheet().criteriaList().count()) << c.option << c.ctrl;
    EXPECT_EQ(c.searched, !opened.empty()) << c.option << c.ctrl;
  }
}

TEST_F(SearchWindowTest, ExceptShowsTheExclusionsAndEscKeepsThePageIndex) {
  open(modules[0].get());
  EXPECT_FALSE(window->exclusionList()->IsShown());
  window->toggleExclusions();
  EXPECT_TRUE(window->exclusionList()->IsShown());
  EXPECT_TRUE(window->sheet().isExclusionCurrent());
  // The toggle made the exclusions current, so currentList() is the exclusion list here.
  window->sheet().currentList().addCriterion(vDictionaryCriterion(7, "x", 1));
  EXPECT_EQ(1, window->exclusionList()->GetItemCount());
  // "Кроме..." is refused while the exclusions have items.
  window->toggleExclusions();
  EXPECT_TRUE(window->exclusionList()->IsShown());

  window->tabs()->SetSelection(2);
  window->tabs()->SetFocus();
  wxtest::waitUntil([&] { return false; }, 100);
  wxUIActionSimulator sim;
  sim.Char(WXK_ESCAPE);
  bool gone = false;
  window->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent&) { gone = true; });
  // If the key did not close the window within two seconds, it is closed in code; the page index
  // is checked either way.
  if (!wxtest::waitUntil([&] { return gone; }, 2000)) window->closeWindow();
  ASSERT_TRUE(wxtest::waitUntil([&] { return gone; }));
  window = nullptr;
  // The index is kept in the module's search state, which outlives the window and is read by the
  // next one.
  EXPECT_EQ(2, modules[0]->getSearchState().pageIndex);
  // The next window opens on that page.
  open(modules[0].get());
  EXPECT_EQ(2, window->tabs()->GetSelection());
}

TEST_F(SearchWindowTest, ASlowCountLeavesTypingLive) {
  // Set before open(), because the first count is requested during opening and has to be held too.
  slow = true;
  open(modules[0].get());
  EXPECT_TRUE(window->sheet().getQuery()->isWaiting());
  auto* dates = pageOf<CSearchPagePanel>(0, spDate);
  auto* from = dynamic_cast<wxTextCtrl*>(dates->FindWindow(1020));
  from->Clear();
  from->SetFocus();
  wxtest::waitUntil([&] { return from->HasFocus(); }, 1000);
  wxUIActionSimulator sim;
  sim.Text("01.02.2003");
  // The characters reach the field although the count has not been answered, so waiting does not
  // block the event loop.
  EXPECT_TRUE(wxtest::waitUntil([&] { return from->GetValue() == "01.02.2003"; }));
  EXPECT_TRUE(window->sheet().getQuery()->isWaiting());
  // Searches are not queued while the count waits.
  const size_t before = source->requests.size();
  window->runSearch();
  EXPECT_EQ(before, source->requests.size());
}

TEST_F(SearchWindowTest, AModuleChangeRebuildsTheSheet) {
  // Added before the window opens, so that it finds two active modules and shows the chooser.
  vActiveModules().add(modules[1].get());
  open(modules[0].get());
  EXPECT_TRUE(window->moduleChoice()->IsShown());
  window->sheet().criteriaList().addCriterion(vDictionaryCriterion(7, "x", 1));
  // Kept only as an address to compare: after the change the sheet is a new object, and this
  // pointer must not be followed.
  vSearchSheetCore* before = &window->sheet();
  window->changeModule(modules[1].get());
  EXPECT_NE(before, &window->sheet());
  EXPECT_EQ(modules[1].get(), window->module());
  EXPECT_EQ(0, window->criteriaList()->GetItemCount());
  EXPECT_EQ(4u, window->tabs()->GetPageCount());
  EXPECT_EQ(modules[1].get(), vActiveModules().getCurrent());
}

TEST_F(SearchWindowTest, ADisconnectedModuleShowsTheQueryHistoryAlone) {
  // Goes offline before the window is built, since the tabs are chosen at that time.
  source->setOnLine(false);
  open(modules[0].get());
  ASSERT_EQ(1u, window->tabs()->GetPageCount());
  EXPECT_EQ(window->tabs()->GetPageText(0).utf8_string(), "История запросов");
  source->setOnLine(true);
}

} // namespace

// ---- an outside check: the result line's red pixels through ImageMagick.

namespace {

// The number of pure red pixels of the result line as it paints itself,
// counted by ImageMagick.
int redPixels(CResultLine* w, const std::string& png) {
  // The line paints itself into a bitmap instead of being read off the screen, so windows lying
  // over it do not matter.
  const wxSize size = w->GetClientSize();
  wxBitmap shot(size.x, size.y, 24);
  {
    // The inner block ends the memory DC before the bitmap is saved; a bitmap should not be used
    // while it is still selected into a DC.
    wxMemoryDC dc(shot);
    w->paintTo(dc);
  }
  if (!shot.SaveFile(png, wxBITMAP_TYPE_PNG)) return -1;
  // Colours within 8% of red become white and the rest black, so the mean is the share of red
  // pixels. For 50 red pixels in a 100 by 20 image it is 0.025, and 0.025 * 2000 gives 50.
  const std::string cmd = "convert '" + png +
                          "' -fuzz 8% -fill black +opaque '#FF0000' -fill white -opaque '#FF0000' "
                          "-format '%[fx:round(mean*w*h)]' info: 2>/dev/null";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buffer[64];
    while (fgets(buffer, sizeof buffer, p)) out += buffer;
    pclose(p);
  }
  // No output means that the command failed. The -1 fails both the "more than 20" and the "exactly
  // 0" check, so a failure cannot pass for a result.
  return out.empty() ? -1 : std::atoi(out.c_str());
}

} // namespace

TEST_F(SearchWindowTest, TheResultLineIsRedUntilAnExactCountAboveZero) {
  if (std::system("convert -version > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no ImageMagick";
  }
  // An approximate count (relevance 80) first.
  source->script = [](uint32_t code, const vPrmList* list) {
    if (code != 9) return Played{};
    // A record of more than two items is taken as one with criteria. It is answered with relevance
    // 100, an exact count; the opening request gets 80 and 60, which the line shows as
    // approximate.
    const bool any = list && list->getCount() > 2;
    return any ? searchAnswer(1, {{1000, 100}, {1001, 100}})
               : searchAnswer(1, {{1000, 80}, {1001, 60}});
  };
  open(modules[0].get());
  ASSERT_TRUE(wxtest::waitUntil([&] { return line().find("примерно") != std::string::npos; }));
  wxtest::waitUntil([] { return false; }, 300);
  const std::string png = folder + "/line.png";
  EXPECT_GT(redPixels(window->resultLine(), png), 20) << line();
  window->sheet().criteriaList().addCriterion(vDictionaryCriterion(7, "x", 1));
  ASSERT_TRUE(wxtest::waitUntil([&] { return window->resultLine()->found() == 2; }));
  // The line is painted again in the default colour.
  EXPECT_EQ(0, redPixels(window->resultLine(), png)) << line();
}

// A search adds its query to the history (the bookmark library's sink); a
// window that closes after its search leaves its criteria with the module
// when asked to keep them.
TEST_F(SearchWindowTest, ASearchGoesToTheHistoryAndTheClosingWindowKeepsItsCriteria) {
  struct Entry {
    int32_t module;
    uint8_t kind;
    int32_t items;
    std::string name;
  };
  std::vector<Entry> history;
  open(modules[0].get());
  // The callback receives ownership of the criteria, which are freed when it returns, so only
  // their number is noted. A null list is noted as -1.
  window->history = [&](int32_t m, uint8_t kind, std::unique_ptr<vPrmList> criteria,
                        const vString& name) {
    history.push_back({m, kind, criteria ? criteria->getCount() : -1, vFromCp1251(name.c_str())});
  };
  window->closeAfterSearch = true;
  window->keepParameters = true;
  window->sheet().criteriaList().addCriterion(vDictionaryCriterion(7, "x", 4));
  ASSERT_TRUE(wxtest::waitUntil([&] { return window->resultLine()->found() == 14; }));
  bool gone = false;
  // Destroy events of child windows travel up to this handler as well, so the object is compared
  // before gone is set.
  window->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& e) {
    if (e.GetEventObject() == window) gone = true;
    e.Skip();
  });
  window->runSearch();
  ASSERT_TRUE(wxtest::waitUntil([&] { return !opened.empty() && gone; }));
  window = nullptr;
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].module, int32_t(modules[0]->getId()));
  EXPECT_EQ(history[0].kind, 9);
  EXPECT_EQ(history[0].items, 2); // the criterion and the -1
  // rfind() with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(history[0].name.rfind("Запрос : ", 0), 0u) << history[0].name;
  const vPrmList* kept = vSearchSheetCore::rememberedQuery(modules[0].get());
  // The window is gone by now; the criteria are read back from the module, again as the criterion
  // and the -1.
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->getCount(), 2);
  modules[0]->getSearchState().reset();
}
