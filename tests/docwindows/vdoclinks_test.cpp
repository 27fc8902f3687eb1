// The linked lines of a phrase search on the fake metrics: hit blocks
// written in their stored form by the finder's own fragment class, a title
// per document cut at 80 characters, entries of blocks without positions,
// empty fragments, the limit of rendered documents, the question when the
// exact phrase was not found, and the local search over an open text.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "connect/vshellhooks.h"
#include "docwindows/vdoclinks.h"
#include "docwindows/vmoduletextdescriptor.h"
#include "docwindows/vtextfind.h"
#include "docwindows/vtextrenderer.h"
#include "docwindows_test_util.h"
#include "foundation/vlongset.h"
#include "foundation/vstream.h"
#include "searchcore/vsfinder.h"
#include "view/vobject.h"
#include "view/vparagraph.h"

using namespace docwindows_test;

namespace {

// Keeps each question as UTF-8 and runs duringBox before it returns the answer, so a test can
// deliver items while the box is still up.
class LinesPane : public FakePane {
 public:
  int32_t messageBox(const char* text, uint32_t) override {
    boxes.push_back(vFromCp1251(text));
    if (duringBox) duringBox();
    return answer;
  }
  std::function<void()> duringBox;
  std::vector<std::string> boxes;
  int32_t answer = vIdYes;
};

// Builds the answer item of one hit; the caller deletes it. Empty html leaves the snippet null,
// which makes the empty fragment. Each position gets a length, so the two lists stay equally long.
vPrm* block(int32_t doc, const std::string& title, const std::string& html,
            std::vector<int32_t> positions) {
  vsHitFragment f;
  f.moduleId = 7;
  f.document = doc;
  f.anchor = 12;
  f.label.assign(title.c_str());
  if (!html.empty()) {
    f.snippet = std::make_unique<vMemStream>(256, 256);
    f.snippet->writeBlock(html.data(), uint32_t(html.size()));
  }
  f.positions = positions;
  f.lengths.assign(positions.size(), 3);
  return new vPrm(static_cast<vStatus&>(f));
}

// The members are destroyed in reverse order, and that order matters: the renderer made by
// feedHere points to the pane and the descriptor, and the descriptor was given the module, so each
// goes before what it uses.
struct Lines {
  std::shared_ptr<vShellPort> shell = std::make_shared<vShellPort>();
  ScriptedSource source{shell};
  std::unique_ptr<vInfoModule> module;
  LinesPane pane;
  std::unique_ptr<vDocLinksDescriptor> d;
  // The parameters follow the order the descriptor reads: documents, words, colour. A
  // maxOccurrences of 0 sets no limit of its own and leaves the renderer to its default.
  explicit Lines(uint16_t maxOccurrences = 0) {
    module = scriptedModule(source, 7);
    vLongSet docs(64, 64);
    docs.add(uint32_t(1));
    vWordListCondition words;
    words.setWords("two words");
    words.fragmentLimit = maxOccurrences;
    auto* params = new vPrmList;
    params->add(new vPrm(static_cast<vStatus&>(docs)));
    params->add(new vPrm(static_cast<vStatus&>(words)));
    params->add(new vPrm(int32_t(255)));
    d = std::make_unique<vDocLinksDescriptor>(module.get(), params);
    pane.shown = d.get();
  }
  // Ask for the renderer anew after each show, as a show may rebuild it. Once feedHere has run,
  // this gives the separate renderer and no longer the descriptor's.
  vDocLinksRenderer& r() { return own ? *own : *static_cast<vDocLinksRenderer*>(d->renderer()); }
  // A renderer fed here alone (the scripted request ends at once).
  void feedHere() { own = std::make_unique<vDocLinksRenderer>(&pane, d.get()); }
  std::unique_ptr<vDocLinksRenderer> own;
};

// Two paragraphs, so a block with this html brings two hit lines.
const std::string kHtml = "<P>first <FONT COLOR=#0000FF>two</FONT> words</P><P>more</P>";

} // namespace

TEST(DocLinks, TitlesEntriesAndRules) {
  Lines l;
  l.d->show(&l.pane, false);
  ASSERT_EQ(l.source.requests.size(), 1u);
  EXPECT_EQ(l.source.requests[0].code, 12u);
  l.feedHere();
  struct Case {
    size_t titleLength;
    std::string shown;
  };
  // One title exactly at the limit and one a character over it: the 80 letters stay whole, the 81
  // are cut to 80 and get "...".
  const std::string t80(80, 'a'), t81(81, 'b');
  vPrm* a = block(1, t80, kHtml, {40, 50});
  vPrm* b = block(2, t81, kHtml, {});
  vPrm* empty = block(3, "nothing", "", {5});
  // Each block is deleted as soon as it was handed over, so the entries checked below must not
  // depend on it.
  for (vPrm* p : {a, b, empty}) {
    l.r().onAnswerItem(p);
    delete p;
  }
  ASSERT_EQ(l.r().entries().size(), 2u) << "an empty fragment has no title";
  EXPECT_EQ(l.r().hitCount(), 3) << "but counts";
  EXPECT_EQ(textOf(l.r().entries()[0].title), " " + t80);
  EXPECT_EQ(textOf(l.r().entries()[1].title), " " + t81.substr(0, 80) + "...");
  EXPECT_EQ(l.r().entries()[0].firstHit, 40);
  EXPECT_EQ(l.r().entries()[0].hitCount, 2);
  // Without positions the entry falls back to first hit 1 and count 0, where the block with
  // positions 40 and 50 gives 40 and 2.
  EXPECT_EQ(l.r().entries()[1].firstHit, 1) << "no positions";
  EXPECT_EQ(l.r().entries()[1].hitCount, 0);
  // Title, two hit lines, rule; twice; then the rule of the empty block.
  ASSERT_EQ(l.r().paragraphCount(), 9);
  EXPECT_EQ(textOf(l.r().paragraph(1)), "first two words");
  vElement* rule = l.r().paragraph(8)->getChild(0);
  ASSERT_EQ(rule->getType(), etRule);
  EXPECT_EQ(static_cast<vRuleElement*>(rule)->getNumber(), 3);
  // The title's link opens the document at its first hit with the words.
  vModuleTextDescriptor target(l.module.get(), vkDocText, new vPrmList);
  target.getParameters()->add(new vPrm(int32_t(1)));
  EXPECT_TRUE(l.r().prepareLinkTarget(l.r().entries()[0].title, target));
  vHitAnchor* anchor = target.hitAnchor();
  ASSERT_NE(anchor, nullptr);
  EXPECT_EQ(anchor->firstHit, 40);
  EXPECT_EQ(anchor->hitCount, 2);
  EXPECT_EQ(std::string(vJoinedWords(*anchor->condition).c_str()), "two words");
  EXPECT_EQ(target.getParameters()->getCount(), 2);
  // A hit line is no title, so the call reports false for it.
  EXPECT_FALSE(l.r().prepareLinkTarget(l.r().paragraph(1), target));
  EXPECT_EQ(l.r().cancelCount(), 0);
}

TEST(DocLinks, TheLimitCancels) {
  struct Case {
    uint16_t maxOccurrences;
    int32_t cancelledAt;
  };
  // A limit of 3 cancels on the third block itself, not on the one after it; with 0 the cancel
  // comes at block 500.
  for (const Case c : {Case{3, 3}, Case{0, 500}}) {
    Lines l(c.maxOccurrences);
    l.feedHere();
    int32_t at = 0;
    // Stops at the first cancel and notes the block that caused it. Running to 501 lets a cancel
    // that comes one block late show as 501; with no cancel, "at" stays 0.
    for (int32_t i = 1; i <= 501 && at == 0; ++i) {
      std::unique_ptr<vPrm> p(block(i, "t", kHtml, {1}));
      l.r().onAnswerItem(p.get());
      if (l.r().cancelCount() > 0) at = i;
    }
    EXPECT_EQ(at, c.cancelledAt) << c.maxOccurrences;
  }
}

TEST(DocLinks, NoToTheQuestionKeepsTheBlocksAndTheNextShowRebuilds) {
  Lines l;
  std::vector<int32_t> steps;
  // The descriptor's own renderer is used in this test, because the later shows must find the
  // interrupted one and replace it.
  l.shell->progressStep = [&](vAnswerTarget* w, int32_t position, int32_t total) {
    EXPECT_EQ(w, &l.pane);
    EXPECT_EQ(total, 100);
    steps.push_back(position);
  };
  l.d->show(&l.pane, false);
  std::unique_ptr<vPrm> p(block(1, "t", kHtml, {1}));
  l.r().onAnswerItem(p.get());
  vPrm percent(int32_t(30));
  l.r().onAnswerItem(&percent);
  EXPECT_EQ(steps, std::vector<int32_t>{30}) << "the percentage goes to the status bar";
  l.pane.answer = vIdNo;
  // Percentages and the question are both plain integer items: 30 is progress, -1 asks whether to
  // go on.
  vPrm question(int32_t(-1));
  l.r().onAnswerItem(&question);
  ASSERT_EQ(l.pane.boxes.size(), 1u);
  EXPECT_EQ(l.pane.boxes[0],
            "Точное вхождение словосочетания \"two words\" не найдено.\nПродолжить поиск похожих "
            "словосочетаний?");
  EXPECT_TRUE(l.r().isInterrupted());
  EXPECT_EQ(l.r().cancelCount(), 1);
  EXPECT_EQ(l.r().entries().size(), 1u) << "kept";
  // After No the renderer must ignore both kinds of item, so a second box or a step to 50 would
  // mean it was still listening.
  vPrm progress(int32_t(50)), again(int32_t(-1));
  l.r().onAnswerItem(&progress);
  l.r().onAnswerItem(&again);
  EXPECT_EQ(l.pane.boxes.size(), 1u) << "later items are ignored";
  EXPECT_EQ(steps, std::vector<int32_t>{30}) << "and later progress";
  // The hook refers to steps, which is destroyed before l, and the shows below are not to add to
  // it.
  l.shell->progressStep = nullptr;
  // A show without reload keeps an uninterrupted pane, rebuilds this one.
  l.d->show(&l.pane, false);
  EXPECT_EQ(l.source.requests.size(), 2u);
  EXPECT_EQ(l.r().paragraphCount(), 1) << "only the not-found line of the empty answer";
  // The rebuilt pane was not interrupted, so this show keeps it and the request count stays at 2.
  l.d->show(&l.pane, false);
  EXPECT_EQ(l.source.requests.size(), 2u);
}

TEST(DocLinks, TheOpenTextsLinesFoundLocally) {
  const std::string html =
      "<!><HTML><BODY><P><A NAME=\"l1\"></A>nothing here</P>"
      "<P><A NAME=\"l2\"></A>alpha and beta</P><P><A NAME=\"l3\"></A>beta only</P>"
      "<P><A NAME=\"l4\"></A>beta then alpha</P></BODY></HTML>";
  vMemStream text(1024, 1024);
  text.writeBlock(html.data(), uint32_t(html.size()));
  FakePane textPane;
  auto* params = new vPrmList;
  params->add(new vPrm(int32_t(1000)));
  // With no module the text can come only from the stream, and the search below has to work on
  // what is already open.
  vModuleTextDescriptor source(nullptr, vkDocText, params);
  textPane.shown = &source;
  source.showFromStream(&textPane, &text);
  vWordListCondition words;
  words.options = 0x03;
  words.setWords("alpha beta");
  LinesPane pane;
  vDocFindDescriptor find(&source, words, vString("Title"));
  pane.shown = &find;
  find.show(&pane, false);
  auto& r = *static_cast<vDocLinksRenderer*>(find.renderer());
  EXPECT_EQ(r.hitCount(), 2) << "lines 2 and 4";
  ASSERT_FALSE(r.entries().empty());
  EXPECT_EQ(textOf(r.entries()[0].title), " Title");
  // Nothing found: the not-found line.
  vWordListCondition absent;
  absent.options = 0x03;
  absent.setWords("gamma");
  LinesPane other;
  vDocFindDescriptor none(&source, absent, vString("Title"));
  none.show(&other, false);
  // The not-found line stands alone, without a title or a rule.
  ASSERT_EQ(none.renderer()->paragraphCount(), 1);
  EXPECT_EQ(vFromCp1251(textOf(none.renderer()->paragraph(0)).c_str()),
            "Слово(словосочетание) \"gamma\" не найдено.");
}

TEST(DocLinks, BlocksArrivingWhileTheQuestionIsUpWaitForTheAnswer) {
  for (const int32_t answer : {vIdYes, vIdNo}) {
    Lines l;
    l.feedHere();
    l.pane.answer = answer;
    // The window's event loop runs inside the box: two blocks and the end
    // come meanwhile.
    l.pane.duringBox = [&] {
      // These calls come from inside the outer onAnswerItem, which is still waiting for the box.
      // Each block is deleted at the end of its turn, so the renderer has to keep its own copy to
      // show it after Yes.
      for (int32_t i = 1; i <= 2; ++i) {
        std::unique_ptr<vPrm> p(block(i, "t" + std::to_string(i), kHtml, {1}));
        l.r().onAnswerItem(p.get());
      }
      // A null item is the end of the answer. It waits like the blocks, but unlike them it still
      // takes effect after No.
      l.r().onAnswerItem(nullptr);
      EXPECT_EQ(l.r().hitCount(), 0) << "nothing renders inside the box";
    };
    vPrm question(int32_t(-1));
    l.r().onAnswerItem(&question);
    if (answer == vIdYes) {
      // The waiting blocks are worked off before the outer call returns, so the count can be
      // checked right after it.
      EXPECT_EQ(l.r().hitCount(), 2) << "in order after Yes";
      EXPECT_EQ(textOf(l.r().entries()[1].title), " t2");
    } else {
      EXPECT_EQ(l.r().hitCount(), 0) << "dropped after No";
      EXPECT_EQ(l.r().cancelCount(), 1);
      ASSERT_EQ(l.r().paragraphCount(), 1) << "the end still came: the not-found line";
    }
  }
}
