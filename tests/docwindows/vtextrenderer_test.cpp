// The text renderer on the fake metrics, fed through a scripted module and
// the registered text loader: the withheld contents block, the anchor the
// text opens at, back links placed from records written by hand in their
// stored form, the contents pane, headings marked from a local text, the
// printed contents, card-field texts and renderer sharing between history
// entries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "docwindows/vmoduletextdescriptor.h"
#include "docwindows/vtextloader.h"
#include "docwindows/vtextrenderer.h"
#include "docwindows_test_util.h"
#include "foundation/vstream.h"
#include "view/vobject.h"
#include "view/vtable.h"
#include "view/vviewsettings.h"

using namespace docwindows_test;

namespace {

// A document: a contents block of two entries, then n anchored lines "l1"..
std::string document(int32_t lines, const std::string& extra = "") {
  // Neither entry has an <A NAME>, so both stand before the first anchor and are withheld from the
  // text. The visible paragraphs are then just the lines, with "Line n" at index n - 1. The eight
  // &nbsp; mark the second entry as one level deeper.
  std::string html =
      "<!><HTML><BODY><P><A HREF=\"#h1\">Part one</A></P>"
      "<P>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;<A HREF=\"#h2\">Part two</A></P>";
  for (int32_t i = 1; i <= lines; ++i)
    html += "<P><A NAME=\"l" + std::to_string(i) + "\"></A>Line " + std::to_string(i) + "</P>";
  // The extra paragraphs follow the last line, so the first of them has the index given by the
  // number of lines.
  return html + extra + "</BODY></HTML>";
}

// A text loaded the whole way: the scripted source answers the module's request, the registered
// loader turns the answer into paragraphs, and the renderer holds them by the time the constructor
// returns. Members are destroyed in reverse order, so the descriptor goes before the pane, module
// and source it was given.
struct Shown {
  ScriptedSource source;
  std::unique_ptr<vInfoModule> module;
  FakePane pane;
  std::unique_ptr<vModuleTextDescriptor> descriptor;

  Shown(uint8_t kind, const std::string& html, const char* anchor = "") {
    // Must come before show, because the answer is turned into paragraphs by a registered loader.
    vRegisterTextLoaders();
    module = scriptedModule(source, 7);
    // The script is keyed by request code, which for these texts equals the kind. Blocks of 50
    // make a longer answer arrive in several pieces, so loading across block borders is exercised
    // too.
    source.script[kind].reset(rawTextAnswer(html, 50));
    auto* params = new vPrmList;
    params->add(new vPrm(int32_t(1000)));
    params->add(new vPrm(anchor));
    descriptor = std::make_unique<vModuleTextDescriptor>(module.get(), kind, params);
    pane.shown = descriptor.get();
    descriptor->show(&pane, false);
  }
  // The cast is unchecked, so the kind must be one shown by a vTextRenderer. It goes through the
  // descriptor and cannot be used once that is reset.
  vTextRenderer& r() { return *static_cast<vTextRenderer*>(descriptor->renderer()); }
  // A snapshot: take it again after anything that inserts paragraphs.
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (int32_t i = 0; i < r().paragraphCount(); ++i) out.push_back(textOf(r().paragraph(i)));
    return out;
  }
};

// One back-link record in its wide stored form, written from its table.
void record(std::string& out, uint32_t module, uint32_t doc, int32_t line, uint8_t kind,
            const std::string& name, int32_t there, uint32_t date) {
  // Numbers are stored low byte first: 777 is 0x309 and gives 09 03 00 00.
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
  };
  // The order and widths here are the stored form itself. Apart from the name a record takes 29
  // bytes, seven numbers of four bytes and one single byte, so "Doc" makes 32.
  u32(module);
  u32(doc);
  u32(uint32_t(line));
  out.push_back(char(kind));
  // The length goes first and the name has no terminating zero, so a wrong length would shift all
  // that follows.
  u32(uint32_t(name.size()));
  out += name;
  u32(0);
  u32(uint32_t(there));
  u32(date);
}

// Builds the answer item: a four-byte count, low byte first, then the records end to end with
// nothing between them.
vPrm* backLinks(const std::vector<std::string>& records) {
  std::string bytes;
  const uint32_t n = uint32_t(records.size());
  for (int i = 0; i < 4; ++i) bytes.push_back(char((n >> (8 * i)) & 0xFF));
  for (const std::string& r : records) bytes += r;
  // The string is local, so its bytes are copied to a vAlloc block that is handed to the vPrm with
  // its size. Nothing here frees that block.
  void* data = vAlloc(uint32_t(bytes.size()));
  std::memcpy(data, bytes.data(), bytes.size());
  return new vPrm(data, uint32_t(bytes.size()));
}

// A record with a kind byte of 0. The line is the place in the shown text that is linked to;
// "there" is the line in the document that links.
std::string rec(uint32_t module, uint32_t doc, int32_t line, const std::string& name,
                int32_t there = 3, uint32_t date = 100) {
  std::string out;
  record(out, module, doc, line, 0, name, there, date);
  return out;
}

} // namespace

TEST(TextRenderer, WithheldContentsBlockAndTheAnchorToOpenAt) {
  Shown s(vkDocText, document(60), "l40");
  ASSERT_EQ(s.source.requests.size(), 1u);
  EXPECT_EQ(s.source.requests[0].code, uint32_t(vkDocText));
  EXPECT_TRUE(s.pane.ended);
  ASSERT_EQ(s.r().paragraphCount(), 60);
  EXPECT_EQ(s.texts().front(), "Line 1");
  ASSERT_NE(s.r().withheldList(), nullptr);
  EXPECT_EQ(s.r().withheldList()->getCount(), 2);
  const int32_t at = s.r().findAnchor("l40");
  // An assertion that stops the test, since the value is used as an index below. Withheld
  // paragraphs are not counted, so l40 is at 39.
  ASSERT_EQ(at, 39);
  // Without this, the next check would also pass if both values were still 0.
  EXPECT_GT(s.r().getScrollY(), 0);
  EXPECT_EQ(s.r().getScrollY(), s.r().paragraph(at)->getTop());
  // The name is cleared once the anchor is reached, so later paragraphs do not move the text
  // again.
  EXPECT_TRUE(s.r().pendingAnchorName().isEmpty());
  // Paragraphs far below the screen wait for idle time.
  while (s.r().layoutPending(10)) {}
  // Holds once the loop has laid out everything: the last paragraph's bottom edge is then the
  // height of the whole text.
  EXPECT_EQ(s.r().paragraph(59)->getTop() + s.r().paragraph(59)->getHeight(),
            s.r().getTotalHeight());
}

// The first anchor is what ends the contents block. With no anchor the block never ends, so both
// paragraphs stay in the withheld list. An anchor that is never found is dropped after loading and
// leaves the scroll position at 0.
TEST(TextRenderer, ATextWithoutAnchorsShowsNothingAndAMissingAnchorStaysAtTheTop) {
  Shown none(vkDocText, "<!><HTML><BODY><P>one</P><P>two</P></BODY></HTML>");
  EXPECT_EQ(none.r().paragraphCount(), 0);
  EXPECT_EQ(none.r().withheldList()->getCount(), 2);

  Shown missing(vkDocText, document(5), "l99");
  EXPECT_EQ(missing.r().paragraphCount(), 5);
  EXPECT_EQ(missing.r().getScrollY(), 0);
  EXPECT_TRUE(missing.r().pendingAnchorName().isEmpty());
}

TEST(TextRenderer, BackLinks) {
  // The names lie on both sides of the limit: 80 characters fit, and with 81 the first 80 are kept
  // and "..." is added.
  const std::string name80(80, 'N');
  const std::string name81 = name80 + "X";
  const std::string extra =
      "<P><A NAME=\"l61\"></A>Before heading</P><P><A NAME=\"h5\"></A>Heading</P>";
  struct Case {
    const char* name;
    std::vector<std::string> records;
    std::vector<std::string> expected; // the first paragraphs, top to bottom
    int32_t from;                      // index the expected paragraphs start at
  } cases[] = {
      {"two whole-document records of one document give one paragraph",
       {rec(2, 500, 0, "Doc A", 3, 100), rec(2, 500, 0, "Doc A again", 3, 200)},
       {" " + cp("упоминается в") + " : Doc A", "Line 1"},
       0},
      {"line 12 goes right after l12",
       {rec(2, 501, 12, "Doc B")},
       {"Line 12", " " + cp("упоминается в") + " : Doc B", "Line 13"},
       11},
      {"two records of one line: the later sorted one goes first",
       {rec(2, 502, 12, "Doc C", 3, 100), rec(2, 503, 12, "Doc D", 3, 50)},
       {"Line 12", " " + cp("упоминается в") + " : Doc C", " " + cp("упоминается в") + " : Doc D"},
       11},
      {"a heading within ten paragraphs takes it in front; equal text once",
       {rec(2, 504, 61, "Doc E"), rec(3, 504, 61, "Doc E")},
       {"Before heading", " " + cp("упоминается в") + " : Doc E", "Heading"},
       60},
      {"80 characters are shown whole",
       {rec(2, 505, 1, name80)},
       {"Line 1", " " + cp("упоминается в") + " : " + name80},
       0},
      {"81 characters are cut with ...",
       {rec(2, 506, 1, name81)},
       {"Line 1", " " + cp("упоминается в") + " : " + name80 + "..."},
       0},
  };
  for (const Case& c : cases) {
    // A fresh text for each case, because inserted paragraphs would shift the indexes of the next
    // one.
    Shown s(vkDocText, document(60, extra));
    std::unique_ptr<vPrm> item(backLinks(c.records));
    // The answer is given straight to the renderer, with no request sent, and still marks the back
    // links as requested. The test keeps ownership of the item.
    s.r().onLinkListAnswer(item.get());
    EXPECT_TRUE(s.r().backLinksRequested()) << c.name;
    const auto texts = s.texts();
    // Stops here if the text is too short, as the loop below would index past its end.
    ASSERT_GE(texts.size(), size_t(c.from) + c.expected.size()) << c.name;
    for (size_t i = 0; i < c.expected.size(); ++i)
      EXPECT_EQ(texts[size_t(c.from) + i], c.expected[i]) << c.name << " #" << i;
    // 62 is the 60 lines plus the two extra paragraphs. A record adds at most one paragraph, and
    // merged ones add fewer: two records for Doc A give 63 texts, so 1 was added. If paragraphs
    // were lost, the unsigned difference would wrap to a huge number and fail the check.
    const size_t added = texts.size() - 62;
    EXPECT_LE(added, c.records.size()) << c.name;
  }
}

TEST(TextRenderer, BackLinkParagraphLinksToTheLinkingLine) {
  Shown s(vkDocText, document(3));
  std::unique_ptr<vPrm> item(backLinks({rec(2, 777, 2, "Doc", 41)}));
  s.r().onLinkListAnswer(item.get());
  ASSERT_EQ(s.r().paragraphCount(), 4);
  vParagraph* p = s.r().paragraph(2);
  EXPECT_EQ(p->getBackColor(), vViewEnv().buttonFace);
  // The link is on the last child of the paragraph, not on the paragraph itself.
  vElement* run = p->getChild(p->getChildCount() - 1);
  ASSERT_NE(run->getLink(), nullptr);
  EXPECT_STREQ(run->getLink()->getTarget().c_str(), "/2/777#l41?l41");
  EXPECT_STREQ(run->getLink()->getTip().c_str(), "Doc");
  // A damaged answer adds nothing.
  std::unique_ptr<vPrm> cut(new vPrm(vString("\x05\x00\x00")));
  // The data starts like a count of 5 but holds no record. The back link added before must
  // survive, so the count stays at 4.
  s.r().onLinkListAnswer(cut.get());
  EXPECT_EQ(s.r().paragraphCount(), 4);
}

// The same leading block that a document text withholds is what this kind shows. It ends at the
// first anchor, so the heading "One" and the paragraph after it are left out.
TEST(TextRenderer, ContentsPaneIsTheLeadingBlock) {
  const std::string html =
      "<!><HTML><BODY><P><A HREF=\"#h1\">One</A></P>"
      "<P>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;<A HREF=\"#h2\">One.one</A></P>"
      "<P><A HREF=\"#h3\">Two</A></P><P><A NAME=\"h1\"></A>One</P><P>not contents</P>"
      "</BODY></HTML>";
  Shown s(vkDocContents, html);
  // The leading &nbsp; are used up in finding the level and do not remain in the entry's text.
  ASSERT_EQ(s.texts(), (std::vector<std::string>{"One", "One.one", "Two"}));
  vTreeItemElement* first = s.r().paragraph(0)->treeItem();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->getLevel(), 1);
  // An entry has children when the next one is deeper: level 2 follows level 1 here. Such an entry
  // starts expanded, while the childless one below does not.
  EXPECT_TRUE(first->getHasChildren());
  EXPECT_TRUE(first->isExpanded());
  EXPECT_EQ(s.r().paragraph(1)->treeItem()->getLevel(), 2);
  EXPECT_FALSE(s.r().paragraph(1)->treeItem()->isExpanded());
  EXPECT_EQ(s.r().paragraph(1)->getIndent(), 40);
  EXPECT_EQ(s.r().paragraph(0)->getChild(1)->getType(), etIcon);
}

// The contents block names "Chapter one", but the text splits that heading over two paragraphs.
// Both get level 1, and the second is marked hidden.
TEST(TextRenderer, LocalTextMarksItsHeadingsAndPrintsItsContents) {
  const std::string html =
      "<!><HTML><BODY><P><A HREF=\"#h1\">Chapter one</A></P>"
      "<P>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;<A HREF=\"#h2\">Section</A></P>"
      "<P><A NAME=\"h1\"></A>Chapter</P><P>one</P><P>body</P>"
      "<P><A NAME=\"h2\"></A>Section</P><P>more</P></BODY></HTML>";
  vMemStream text(1024, 1024);
  text.writeBlock(html.data(), uint32_t(html.size()));
  FakePane pane;
  auto* params = new vPrmList;
  params->add(new vPrm(int32_t(0)));
  // There is no module: the text comes from the stream, so no request or deflated answer is
  // involved.
  vModuleTextDescriptor d(nullptr, vkDocText, params);
  pane.shown = &d;
  d.showFromStream(&pane, &text);
  auto& r = *static_cast<vTextRenderer*>(d.renderer());
  ASSERT_EQ(r.paragraphCount(), 5);
  EXPECT_EQ(r.paragraph(0)->getContentsLevel(), 1);
  EXPECT_FALSE(r.paragraph(0)->isContentsHidden());
  EXPECT_EQ(r.paragraph(1)->getContentsLevel(), 1) << "the heading's second paragraph";
  EXPECT_TRUE(r.paragraph(1)->isContentsHidden());
  EXPECT_EQ(r.paragraph(2)->getContentsLevel(), 0);
  EXPECT_EQ(r.paragraph(3)->getContentsLevel(), 2);

  // The printed contents come from the headings: "Содержание", a row each,
  // then a page break.
  r.preparePrint(false);
  // A reference to the renderer's own list, so the count after the second call below is the
  // current one.
  vElementList& pre = r.printedPreamble();
  // Every paragraph with a level counts, the heading's second one too.
  ASSERT_EQ(pre.getCount(), 5);
  // rfind from position 0 tests that the text starts with the word, so more may follow it.
  EXPECT_EQ(textOf(pre.at(0)).rfind(cp("Содержание"), 0), 0u);
  EXPECT_EQ(pre.at(1)->getType(), etTable);
  // Index 3 is the last of the three rows: Chapter, one, Section. With the title and the page
  // break that makes five elements.
  EXPECT_NE(textOf(pre.at(3)).find("Section"), std::string::npos);
  r.preparePrint(false);
  EXPECT_EQ(pre.getCount(), 5) << "prepared once";

  // The contents pane built from the text takes the headings.
  FakePane contentsPane;
  vModuleTextDescriptor contents(nullptr, vkDocContents, nullptr);
  // Needs no module or parameters, because the entries are taken from the renderer already loaded.
  // Only paragraphs with a level become entries, so "body" and "more" are left out and three
  // remain.
  contents.buildContentsFrom(&contentsPane, r);
  auto& c = *static_cast<vTextRenderer*>(contents.renderer());
  ASSERT_EQ(c.paragraphCount(), 3);
  EXPECT_EQ(textOf(c.paragraph(0)), "Chapter");
  EXPECT_STREQ(c.paragraph(0)->getChild(0)->getLink()->getTarget().c_str(), "#h1");
  EXPECT_EQ(c.paragraph(1)->getBackColor(), vViewEnv().window) << "a hidden heading's entry";
  EXPECT_EQ(c.paragraph(2)->getIndent(), 40);
}

TEST(TextRenderer, PrintedContentsFromTheWithheldBlock) {
  Shown s(vkDocText, document(3));
  // Printing a selection adds no contents and must not count as having prepared them, or the full
  // call below would add nothing.
  s.r().preparePrint(true);
  EXPECT_EQ(s.r().printedPreamble().getCount(), 0) << "selection only";
  s.r().preparePrint(false);
  vElementList& pre = s.r().printedPreamble();
  ASSERT_EQ(pre.getCount(), 4);
  // The four elements are the title, one row for each of the two withheld entries, and the page
  // break. Index 2 is the second entry.
  auto* row = static_cast<vTable*>(pre.at(2));
  // 0xA0 is the no-break space in code page 1251. The row of a deeper entry keeps it in front as
  // its indent.
  EXPECT_EQ(textOf(row->cellChild(0)).rfind(std::string(1, char(0xA0)) + "Part two", 0), 0u);
}

TEST(TextRenderer, CardFieldTextArrivesInSeveralItems) {
  vRegisterTextLoaders();
  ScriptedSource source;
  auto module = scriptedModule(source, 7);
  auto* answer = new vPrmList;
  // The pieces are cut in the middle of words, so a paragraph comes out right only if the items
  // are joined before the HTML is read.
  for (const char* piece : {"<P>first par", "agraph</P><P>sec", "ond</P>"})
    answer->add(new vPrm(vString(piece)));
  // Binary items: the texts as blocks.
  auto* binary = new vPrmList;
  for (int32_t i = 0; i < answer->getCount(); ++i) {
    const char* t = answer->getText(i);
    void* data = vAlloc(std::strlen(t));
    // Copied without the terminating zero; the length passed with the block is the only mark of
    // its end.
    std::memcpy(data, t, std::strlen(t));
    binary->add(new vPrm(data, uint32_t(std::strlen(t))));
  }
  // Safe to drop only now, as the text pointers used in the loop belong to this list.
  delete answer;
  source.script[155].reset(binary);
  FakePane pane;
  // The address names module 7 and document 1000, and the negative number after "l" leads to
  // request 155, a card field, instead of the document's text.
  vModuleTextDescriptor d("/7/1000#l-5", nullptr);
  d.setModule(module.get());
  pane.shown = &d;
  d.show(&pane, false);
  ASSERT_EQ(source.requests.size(), 1u);
  EXPECT_EQ(source.requests[0].code, 155u);
  auto& r = *static_cast<vTextRenderer*>(d.renderer());
  // Three items give two paragraphs. There is no anchor here, yet nothing is withheld, unlike in a
  // document text.
  ASSERT_EQ(r.paragraphCount(), 2);
  EXPECT_EQ(textOf(r.paragraph(0)), "first paragraph");
  EXPECT_EQ(textOf(r.paragraph(1)), "second");
}

TEST(TextRenderer, ASecondHistoryEntrySharesTheLoadedText) {
  Shown s(vkDocText, document(30));
  // A position of its own for the first entry, to be saved when the second takes over the
  // renderer.
  s.r().setScrollY(120);
  FakePane second;
  // The earlier history entry is where the new one finds a loaded text of the same document. Only
  // the anchor differs between the two.
  second.earlier = s.descriptor.get();
  auto* params = new vPrmList;
  params->add(new vPrm(int32_t(1000)));
  params->add(new vPrm("l20"));
  auto later = std::make_unique<vModuleTextDescriptor>(s.module.get(), vkDocText, params);
  second.shown = later.get();
  later->show(&second, false);
  EXPECT_EQ(s.source.requests.size(), 1u) << "no second request";
  EXPECT_EQ(later->renderer(), s.descriptor->renderer());
  EXPECT_FALSE(later->ownsRenderer());
  // The renderer has one scroll position for both entries, so the first entry's place is stored in
  // its descriptor before the second moves to l20.
  EXPECT_EQ(s.descriptor->getSavedPosition(), 120);
  EXPECT_EQ(later->renderer()->getScrollY(), s.r().paragraph(19)->getTop());

  // Back in the history, the first entry has its own place again.
  s.descriptor->show(&s.pane, false);
  // The saved place is put back. No request is sent for this either: the count is still 1 before
  // the forced reload below makes it 2.
  EXPECT_EQ(s.r().getScrollY(), 120);

  // The owner goes first: the sharer keeps a working renderer.
  s.pane.shown = nullptr;
  s.descriptor.reset();
  auto* r = static_cast<vTextRenderer*>(later->renderer());
  // The shared renderer outlives its owner. Its pointer back to the deleted descriptor is cleared,
  // and going to an anchor works without it.
  EXPECT_EQ(r->getDescriptor(), nullptr);
  EXPECT_TRUE(r->gotoAnchor("l3"));
  // A forced reload asks again, and so does a text whose loading the user
  // stopped.
  second.earlier = nullptr;
  later->show(&second, true);
  EXPECT_EQ(s.source.requests.size(), 2u);
  // The renderer is asked for again rather than taken from r, since the reload may have replaced
  // it. The interrupted mark alone makes an unforced show send a request, and loading anew clears
  // it.
  later->renderer()->setInterrupted(true);
  later->show(&second, false);
  EXPECT_EQ(s.source.requests.size(), 3u);
  EXPECT_FALSE(later->renderer()->isInterrupted());
}
