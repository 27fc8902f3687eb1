// The document of a base view's window: its modified mark follows the
// edits and their undo; undo paints only its result; a re-wrap whose new
// lines cannot be written puts the text back as it was.
#include "edit_fixture.h"
#include "view/vviewdocument.h"

namespace {

// A host that records what is painted while painting is off.
struct RedrawHost : EditHost {
  // Repaint requests that arrive while painting is off are counted apart, so a test can tell work
  // done behind the switch from what is shown.
  void invalidate(const vRect*, bool) override {
    if (!on) ++whileOff;
    ++invalidations;
  }
  void updateNow() override {
    if (!on) ++whileOff;
  }
  // Each switch is kept in order, so a test can check the sequence and not just the final state.
  void setRedraw(bool v) override {
    switches.push_back(v);
    on = v;
  }
  bool on = true;
  int whileOff = 0;
  int invalidations = 0;
  std::vector<bool> switches;
};

// A scratch stream that refuses every write.
struct FullStream : vMemStream {
  bool writeBlock(const void*, uint32_t) override { return false; }
};

} // namespace

TEST_F(ViewEdit, TheModifiedMarkFollowsEditsAndTheirUndo) {
  CViewDocument doc;
  doc.setPath("/tmp/letters/Договор.sdf");
  std::vector<bool> heard;
  doc.onModifiedChanged = [&](bool on) { heard.push_back(on); };
  add("abc");
  add("def");
  view.setDocument(&doc);
  EXPECT_FALSE(doc.isModified());
  EXPECT_EQ(doc.title(), "Договор.sdf");

  caret(0, 1);
  ASSERT_TRUE(view.typeChar('x', 0));
  EXPECT_TRUE(doc.isModified());
  EXPECT_EQ(doc.title(), "Договор.sdf *");
  // Moving to the other paragraph before the second key gives two separate steps, so the first
  // undo below still leaves an edit in place.
  caret(1, 0);
  ASSERT_TRUE(view.typeChar('y', 0));
  EXPECT_EQ(heard, std::vector<bool>{true}) << "the watcher hears changes only";
  view.undo();
  EXPECT_TRUE(doc.isModified()) << "one step is left";
  view.undo();
  EXPECT_FALSE(doc.isModified()) << "back to the text as read";
  EXPECT_EQ(texts(), "abc|def");
  EXPECT_EQ(heard, (std::vector<bool>{true, false}));
}

TEST_F(ViewEdit, AfterTheOldestStepWasDroppedUndoNeverClearsTheMark) {
  CViewDocument doc;
  add("abc");
  view.setDocument(&doc);
  // The undo list holds thirty steps, so of these 31 keys the first can no longer be undone: after
  // undoAll one 'a' is still there, and the mark has to stay although the list is empty.
  for (int i = 0; i < 31; ++i) {
    caret(0, 0);
    ASSERT_TRUE(view.typeChar('a', 0));
  }
  undoAll();
  EXPECT_TRUE(doc.isModified()) << "the text is not as it was read";
}

TEST(ViewUndo, PaintsOnlyItsResult) {
  vMemStream empty{0, 64};
  vIniFile ini{&empty};
  vIniProfile profile{ini};
  vViewSettings settings;
  settings.load(profile, true);
  vViewSettings* saved = theViewSettings;
  theViewSettings = &settings;
  RedrawHost host;
  {
    // The view lives in an inner block so that it is destroyed while theViewSettings still points
    // at the local settings.
    vView view(&host);
    view.setEditable(true);
    view.setCaretMode(true);
    for (const char* t : {"one", "two", "three"}) {
      auto* p = new vParagraph(settings.styleOf(3), alignJustify, 10);
      p->addText(t, nullptr, 0, nullptr);
      view.addParagraph(p, true);
    }
    vTextPos a, b;
    a.setParagraph(view.paragraphAt(0));
    view.paragraphAt(0)->positionAtChar(&a, 1);
    b.setParagraph(view.paragraphAt(2));
    view.paragraphAt(2)->positionAtChar(&b, 2);
    // The selection runs from "o|ne" to "th|ree", so its undo has three paragraphs to restore, not
    // just one run of text.
    view.setSelection(a, b);
    view.setAnchor(a);
    ASSERT_TRUE(view.deleteSelection());
    host.switches.clear();
    host.invalidations = 0;
    view.undo();
    // One pair of switches covers the whole undo, however many paragraphs it puts back.
    EXPECT_EQ(host.switches, (std::vector<bool>{false, true}));
    EXPECT_GT(host.whileOff, 0) << "the restoring is painted only once painting is on again";
    EXPECT_TRUE(host.on);
    while (view.undoCount()) view.undo();
    EXPECT_EQ(view.paragraphCount(), 3);
    // Nothing to undo: painting is never switched.
    host.switches.clear();
    view.undo();
    EXPECT_TRUE(host.switches.empty());
  }
  theViewSettings = saved;
}

TEST_F(ViewEdit, AFailedReflowPutsTheTextBackAsItWas) {
  CViewDocument doc;
  add("   The parties agree that the goods shall be deliv-", 6);
  add("ered within thirty days", 6);
  add("after");
  view.setDocument(&doc);
  const std::string before = dump();
  const int32_t steps = view.getUndoList().stepCount();
  // Both ends lie in style 6 paragraphs; "after" stays outside the selection.
  select(0, 0, 1, 5);
  FullStream full;
  // The scratch stream is handed in, so its refused write makes the re-wrap fail, and 0 reports
  // that nothing was done.
  EXPECT_EQ(view.reflowPreformatted(&full), 0);
  EXPECT_EQ(dump(), before) << "no paragraph left empty or removed";
  EXPECT_EQ(view.getUndoList().stepCount(), steps) << "no step left behind";
  EXPECT_FALSE(doc.isModified());
  checkStack("after the failed re-wrap");
  // The same text still re-wraps.
  select(0, 0, 1, 5);
  // Called without a stream the same selection succeeds, which shows that the failure above left
  // nothing in the view that blocks a later attempt.
  EXPECT_EQ(view.reflowPreformatted(), 1);
  EXPECT_TRUE(doc.isModified());
}
