// A pane's links and marks under the user's hand: the link properties and
// the removal of a link (each one undo step, the pane's modified mark
// following), a double click on a bookmark icon or a card field's marker,
// and the bookmark icons of the texts after the bookmark store was loaded
// again (its old bookmarks are gone).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "connect/vshellhooks.h"
#include "docwindows/vdescriptorrenderer.h"
#include "docwindows/vdocprint.h"
#include "docwindows/vmoduletextdescriptor.h"
#include "docwindows/vtextrenderer.h"
#include "docwindows_test_util.h"
#include "foundation/vstream.h"
#include "view/vobject.h"
#include "view/vtable.h"
#include "view/vtextrun.h"
#include "view/vviewsettings.h"

using namespace docwindows_test;

namespace {

class LinkPane : public FakePane {
 public:
  bool linkProperties(vLinkProperties& link) override {
    // The copy is taken before linkType is overwritten, so shownProps holds the values as they
    // were offered, not the chosen type.
    shownProps.push_back(link);
    // Returning false plays the user's cancel: the link is handed back as it came.
    if (!ok) return false;
    link.linkType = chosenType;
    return true;
  }
  void paneModified(bool on) override { modified.push_back(on); }
  void editCardFieldAt(vFieldAnchor* marker) override { editedMarkers.push_back(marker); }

  bool ok = true;
  int32_t chosenType = 0;
  std::vector<vLinkProperties> shownProps;
  std::vector<bool> modified;
  std::vector<vFieldAnchor*> editedMarkers;
};

// A text of module 7 shown from a stream.
struct Shown {
  // The member order matters: own is made from source, and d is built on own and shown in pane.
  // Destruction runs backwards, so the descriptor goes first, while the pane and the module it was
  // given still exist.
  ScriptedSource source;
  std::unique_ptr<vInfoModule> own = scriptedModule(source, 7);
  LinkPane pane;
  std::unique_ptr<vModuleTextDescriptor> d;
  // bookmarks: the store the pane's text sees.
  explicit Shown(const std::string& html, vTextBookmarks bookmarks = {}) {
    pane.bookmarks = std::move(bookmarks);
    // Module 8 is added so that links to /8/ find their module. Module 9 is left out on purpose,
    // which makes the /9/ link of kLinks point to a module that is not connected.
    source.add(scriptedModule(source, 8).release());
    vMemStream text(4096, 4096);
    text.writeBlock(html.data(), uint32_t(html.size()));
    auto* params = new vPrmList;
    // The document's key. It comes back as the document text "1000" when a link inside the
    // document is shown in the properties.
    params->add(new vPrm(int32_t(1000)));
    d = std::make_unique<vModuleTextDescriptor>(own.get(), vkDocText, params);
    pane.shown = d.get();
    d->showFromStream(&pane, &text);
  }
  vTextRenderer& r() { return *static_cast<vTextRenderer*>(d->renderer()); }
};

// The position of the first element with a link in paragraph i (inside its
// first cell for a table).
vTextPos linkAt(vDescriptorRenderer& r, int32_t i) {
  // For a table the position carries both the table as paragraph and the cell, because the linked
  // element is a child of the cell and not of the table. If no child has a link the result is an
  // empty position, which the callers notice when activeElement() stays null.
  vTextPos pos;
  vParagraph* p = r.paragraph(i);
  pos.setParagraph(p);
  vParagraph* holder = p;
  if (auto* t = dynamic_cast<vTable*>(p)) {
    holder = t->cellAt(0, 0);
    pos.setCell(static_cast<vTableCell*>(holder));
  }
  for (int32_t k = 0; k < holder->getChildCount(); ++k)
    if (holder->getChild(k)->getLink()) {
      pos.set(holder->getChild(k), 0);
      return pos;
    }
  return vTextPos();
}

// Counts linked elements, not distinct links, so a link spread over two runs counts twice. A table
// is counted through its first cell only, the same cell linkAt looks in.
int linksIn(vElement* e) {
  auto* p = static_cast<vParagraph*>(e);
  int n = 0;
  if (auto* t = dynamic_cast<vTable*>(p)) return linksIn(t->cellAt(0, 0));
  for (int32_t k = 0; k < p->getChildCount(); ++k) n += p->getChild(k)->getLink() ? 1 : 0;
  return n;
}

// Paragraph 0 links to module 8 with type 2, paragraph 1 to an anchor of the same document, and
// paragraph 2 is a table with a link in its only cell. Paragraph 3 has a web address and then a
// link to module 9 with type 5. The tests address these by index, so a paragraph added in front
// shifts their expectations.
const char* kLinks =
    "<!><HTML><BODY><P><A NAME=\"l1\"></A>See <A HREF=\"/8/55#l3\" TYPE=2>the law</A> here</P>"
    "<P><A NAME=\"l2\"></A><A HREF=\"#l1\">up</A></P>"
    "<TABLE><TR><TD><A HREF=\"/8/56\">cell</A></TD></TR></TABLE>"
    "<P><A HREF=\"http://example.org/x\">web</A> and <A HREF=\"/9/12#h4\" TYPE=5>gone</A></P>"
    "</BODY></HTML>";

} // namespace

TEST(RendererLinks, DeletingALinkIsOneUndoStepAndMarksThePane) {
  // Each turn builds its own Shown, so the undo history and the recorded modified calls start
  // empty for both kinds of paragraph.
  for (int32_t i : {0, 2}) { // a paragraph, a table's cell
    Shown s(kLinks);
    vTextRenderer& r = s.r();
    ASSERT_EQ(r.paragraphCount(), 4);
    EXPECT_FALSE(r.deleteLink()) << "no active link";
    r.setActiveLink(linkAt(r, i));
    ASSERT_NE(r.activeElement(), nullptr) << i;
    // Text and link count are kept from before the deletion: the text must survive both steps, and
    // the count must be back after the undo.
    const std::string before = textOf(r.paragraph(i));
    const int links = linksIn(r.paragraph(i));
    ASSERT_GT(links, 0) << i;
    ASSERT_TRUE(r.deleteLink()) << i;
    EXPECT_EQ(linksIn(r.paragraph(i)), 0) << i;
    EXPECT_EQ(textOf(r.paragraph(i)), before) << "the text stays";
    EXPECT_EQ(r.activeElement(), nullptr);
    // Exactly one call with true: a deletion that reported twice would fail here as well as one
    // that reported nothing.
    EXPECT_EQ(s.pane.modified, std::vector<bool>{true});

    // Undo brings the link back and the pane is as loaded again.
    ASSERT_TRUE(r.undo());
    EXPECT_EQ(linksIn(r.paragraph(i)), links) << i;
    EXPECT_EQ(textOf(r.paragraph(i)), before);
    EXPECT_EQ(s.pane.modified, (std::vector<bool>{true, false}));
    // Nothing is left to undo, which proves that the whole deletion was recorded as a single step.
    EXPECT_FALSE(r.undo());
    // The tops still follow one another.
    for (int32_t k = 1; k < r.paragraphCount(); ++k)
      EXPECT_EQ(r.paragraph(k)->getTop(),
                r.paragraph(k - 1)->getTop() + r.paragraph(k - 1)->getHeight());
  }
}

// Each row opens a fresh text, picks a link, lets the pane answer and checks what was offered and
// what became of the link. Only two rows change anything: the pane must be editable, the answer
// accepted, the type different, and the link must lead to a document of a known module.
TEST(RendererLinks, LinkPropertiesShowTheTargetAndChangeOnlyAModuleLinksType) {
  struct Case {
    const char* name;
    int32_t paragraph;
    int32_t element; // which link of the paragraph
    bool editing;
    int32_t chosen;
    bool ok;
    // Empty when the target's module was found, since the module pointer then tells which it is.
    // For the unconnected module its number stands here as text, "9". A web address has neither
    // text nor module.
    const char* moduleText;
    bool moduleKnown;
    const char* documentText;
    const char* anchorText;
    // The type the link has on loading: 0 where the HTML gives no TYPE.
    int32_t typeShown;
    bool changed;
  } cases[] = {
      {"another module's document", 0, 0, true, 3, true, "", true, "55", "l3", 2, true},
      {"the same type chosen", 0, 0, true, 2, true, "", true, "55", "l3", 2, false},
      {"cancelled", 0, 0, true, 3, false, "", true, "55", "l3", 2, false},
      {"a read-only pane", 0, 0, false, 3, true, "", true, "55", "l3", 2, false},
      {"inside the document: the key in front", 1, 0, true, 4, true, "", true, "1000", "l1", 0,
       true},
      {"a web address: the whole text", 3, 0, true, 4, true, "", false, "http://example.org/x", "",
       0, false},
      {"a module that is not connected", 3, 1, true, 4, true, "9", false, "12", "h4", 5, false},
  };
  for (const Case& c : cases) {
    Shown s(kLinks);
    vTextRenderer& r = s.r();
    s.pane.editing = c.editing;
    s.pane.ok = c.ok;
    s.pane.chosenType = c.chosen;
    vTextPos pos = linkAt(r, c.paragraph);
    // Moves on to the next different link, c.element times. Elements without a link are skipped,
    // and so are those whose link equals the current one, so a link made of several runs counts
    // once. For paragraph 3 and element 1 the search leaves "web", passes " and " and stops at
    // "gone".
    for (int32_t k = 0; k < c.element; ++k) {
      vParagraph* p = r.paragraph(c.paragraph);
      int32_t at = p->findChild(pos.getElement()) + 1;
      while (at < p->getChildCount() &&
             (!p->getChild(at)->getLink() ||
              *p->getChild(at)->getLink() == *pos.getElement()->getLink()))
        ++at;
      ASSERT_LT(at, p->getChildCount()) << c.name;
      pos.set(p->getChild(at), 0);
    }
    r.setActiveLink(pos);
    vElement* e = r.activeElement();
    ASSERT_NE(e, nullptr) << c.name;
    EXPECT_EQ(r.editLink(), c.changed) << c.name;
    // The properties are shown once in every row, the read-only one included; there the renderer
    // merely ignores the new type.
    ASSERT_EQ(s.pane.shownProps.size(), 1u) << c.name;
    const vLinkProperties& shown = s.pane.shownProps[0];
    EXPECT_STREQ(shown.moduleText.c_str(), c.moduleText) << c.name;
    EXPECT_EQ(shown.module != nullptr, c.moduleKnown) << c.name;
    EXPECT_STREQ(shown.documentText.c_str(), c.documentText) << c.name;
    EXPECT_STREQ(shown.anchorText.c_str(), c.anchorText) << c.name;
    EXPECT_EQ(shown.linkType, c.typeShown) << c.name;
    // Read through the element found before the edit, so this also expects the change to be made
    // on the link in place.
    EXPECT_EQ(e->getLink()->getType(), c.changed ? c.chosen : c.typeShown) << c.name;
    EXPECT_EQ(s.pane.modified, c.changed ? std::vector<bool>{true} : std::vector<bool>{}) << c.name;
    // The link is looked up again after the undo instead of trusting the old element pointer.
    // linkAt finds the first link of the paragraph, which is enough because both changing rows use
    // element 0; a changing row with another element would need the search above.
    if (c.changed) {
      ASSERT_TRUE(r.undo());
      r.setActiveLink(linkAt(r, c.paragraph));
      EXPECT_EQ(r.activeElement()->getLink()->getType(), c.typeShown) << c.name;
    }
  }
}

TEST(RendererLinks, ADoubleClickOpensABookmarkOrEditsACardField) {
  Shown s(
      "<!><HTML><BODY><P><A NAME=\"l1\"></A>Text <A VFIELD=3 ID=\"d\">old</A></P>"
      "</BODY></HTML>");
  vTextRenderer& r = s.r();
  int token = 0;
  // The address of a local serves as the bookmark's identity. It is compared and passed on but
  // must not be dereferenced, as there is no bookmark behind it.
  auto* bookmark = reinterpret_cast<vsTextMarcer*>(&token);
  std::vector<vsTextMarcer*> edited;
  s.pane.bookmarks.edit = [&](vsTextMarcer* b) { edited.push_back(b); };
  vParagraph* p = r.paragraph(0);
  auto* icon = new vMarcerIconElement(vBookmarkIcon, 16, 16, bookmark);
  // The icon goes in front of the paragraph's other children, so the searches by type below still
  // find the marker and the first text.
  p->insertChild(icon, 0);
  vElement* marker = p->nextOfType(nullptr, etFieldAnchor);
  ASSERT_NE(marker, nullptr);
  vElement* text = p->nextOfType(nullptr, etText);

  // 1 is returned for the bookmark only. The field marker gives 0 although it does call the pane,
  // so the result alone does not tell whether something was opened.
  EXPECT_EQ(r.activateElement(icon), 1);
  EXPECT_EQ(edited, std::vector<vsTextMarcer*>{bookmark});
  EXPECT_EQ(r.activateElement(marker), 0);
  ASSERT_EQ(s.pane.editedMarkers.size(), 1u);
  EXPECT_EQ(s.pane.editedMarkers[0], marker);
  EXPECT_EQ(r.activateElement(text), 0);
  EXPECT_EQ(r.activateElement(nullptr), 0);
  // The plain text and the null element have called neither hook.
  EXPECT_EQ(edited.size(), 1u);
  EXPECT_EQ(s.pane.editedMarkers.size(), 1u);
}

// The store's reload frees every bookmark; the texts drop their icons and
// colours without touching the old ones and mark the new ones.
TEST(RendererLinks, BookmarkIconsFollowAReloadOfTheStore) {
  // On the heap, unlike the new one, so that it can really be freed before the reload is
  // announced.
  auto old = std::make_unique<int>(1);
  auto* oldBookmark = reinterpret_cast<vsTextMarcer*>(old.get());
  int fresh = 2;
  auto* newBookmark = reinterpret_cast<vsTextMarcer*>(&fresh);
  vTextBookmarkMark mark;
  mark.startAnchor = "l1";
  mark.endAnchor = "l2";
  mark.endDistance = 4;
  mark.moduleId = 7;
  std::vector<vTextBookmarkMark> store;
  vTextBookmarks bookmarks;
  // The hook reads store by reference at the time of the call. Assigning store is therefore enough
  // to change what the next marking sees.
  bookmarks.marks = [&](int32_t, uint8_t) { return store; };

  Shown s(
      "<!><HTML><BODY><P><A NAME=\"l1\"></A>Line 1</P><P><A NAME=\"l2\"></A>Line 2</P>"
      "<P><A NAME=\"l3\"></A>Line 3</P></BODY></HTML>",
      bookmarks);
  vTextRenderer& r = s.r();
  auto icons = [&] {
    std::vector<vsTextMarcer*> out;
    for (int32_t i = 0; i < r.paragraphCount(); ++i)
      for (int32_t k = 0; k < r.paragraph(i)->getChildCount(); ++k)
        if (r.paragraph(i)->getChild(k)->getType() == etMarcerIcon)
          out.push_back(vDescriptorRenderer::bookmarkOf(r.paragraph(i)->getChild(k)));
    return out;
  };
  auto coloured = [&](vColour colour) {
    std::string out;
    for (int32_t i = 0; i < r.paragraphCount(); ++i)
      for (int32_t k = 0; k < r.paragraph(i)->getChildCount(); ++k) {
        vElement* e = r.paragraph(i)->getChild(k);
        if (e->getType() == etText && static_cast<vTextRun*>(e)->getColor(1) == colour)
          out += textOf(e) + "|";
      }
    return out;
  };
  mark.bookmark = oldBookmark;
  mark.colour = 0x00FF00;
  store = {mark};
  ASSERT_EQ(r.addBookmarkIcons(), 1);
  EXPECT_EQ(icons(), std::vector<vsTextMarcer*>{oldBookmark});
  EXPECT_EQ(coloured(0x00FF00), "Line 1|Line|");

  // Reloaded: the old bookmark is freed, the new one marks line 3 in red.
  old.reset();
  // From here the icon in the text still carries the freed pointer. The reload has to recognise
  // icons by their element type and may not look into the bookmark.
  mark.bookmark = newBookmark;
  mark.startAnchor = "l3";
  mark.endAnchor = "l3";
  mark.endDistance = 0;
  mark.colour = 0x0000FF;
  store = {mark};
  // A static call that names no renderer: the open text has to be reached by the class itself.
  vDescriptorRenderer::bookmarksReloaded();
  EXPECT_EQ(icons(), std::vector<vsTextMarcer*>{newBookmark});
  EXPECT_EQ(coloured(0x00FF00), "");
  EXPECT_EQ(coloured(vTextRun::noColour).find("Line 1"), 0u);

  // A reload without bookmarks leaves the text clean.
  store.clear();
  // With an empty store the removal still has to run, although there is nothing to add afterwards.
  vDescriptorRenderer::bookmarksReloaded();
  EXPECT_TRUE(icons().empty());
}

// The marks are not printed unless the settings say so; after the job they
// are back.
TEST(RendererLinks, BookmarkMarksLeaveThePrintedTextUnlessPrintable) {
  int token = 0;
  vTextBookmarkMark mark;
  mark.bookmark = reinterpret_cast<vsTextMarcer*>(&token);
  mark.startAnchor = "l1";
  mark.endAnchor = "l2";
  mark.endDistance = 2;
  mark.colour = 0x00FF00;
  mark.moduleId = 7;
  vTextBookmarks bookmarks;
  bookmarks.marks = [&](int32_t, uint8_t) { return std::vector<vTextBookmarkMark>{mark}; };
  Shown s(
      "<!><HTML><BODY><P><A NAME=\"l1\"></A>Line 1</P><P><A NAME=\"l2\"></A>Line 2</P>"
      "</BODY></HTML>",
      bookmarks);
  vTextRenderer& r = s.r();
  r.addBookmarkIcons();
  auto marks = [&] {
    int n = 0;
    for (int32_t i = 0; i < r.paragraphCount(); ++i)
      for (int32_t k = 0; k < r.paragraph(i)->getChildCount(); ++k) {
        vElement* e = r.paragraph(i)->getChild(k);
        n += e->getType() == etMarcerIcon ? 100 : 0;
        n += e->getType() == etText && static_cast<vTextRun*>(e)->getColor(1) == 0x00FF00;
      }
    return n;
  };
  const int shown = marks();
  ASSERT_EQ(shown, 102) << "one icon, two coloured runs";
  vViewSettings* saved = theViewSettings;
  vViewSettings settings;
  // The global now points to a local object and must be set back before the test returns. The loop
  // therefore uses EXPECT, which carries on after a failure; an ASSERT would leave the function
  // with the pointer still on settings.
  theViewSettings = &settings;
  for (const int32_t printable : {0, 1}) {
    settings.markersPrintable = printable;
    // The result tells whether marks were taken out, so it is false when they are printable.
    EXPECT_EQ(r.hideBookmarksForPrinting(), printable == 0);
    EXPECT_EQ(marks(), printable ? shown : 0) << printable;
    // Called in both turns: after a job that hid nothing it must not add the marks a second time.
    r.restoreBookmarksAfterPrinting();
    EXPECT_EQ(marks(), shown) << printable;
  }
  theViewSettings = saved;
}

// The document window's printout works on copies: the marks leave the
// copies unless they are printable, while the shown text keeps its marks
// and the user's selection.
TEST(RendererLinks, PrintedCopiesLoseBookmarkMarksTheTextKeepsThem) {
  int token = 0;
  vTextBookmarkMark mark;
  mark.bookmark = reinterpret_cast<vsTextMarcer*>(&token);
  mark.startAnchor = "l1";
  mark.endAnchor = "l2";
  mark.endDistance = 2;
  mark.colour = 0x00FF00;
  mark.moduleId = 7;
  vTextBookmarks bookmarks;
  bookmarks.marks = [&](int32_t, uint8_t) { return std::vector<vTextBookmarkMark>{mark}; };
  Shown s(
      "<!><HTML><BODY><P><A NAME=\"l1\"></A>Line 1</P><P><A NAME=\"l2\"></A>Line 2</P>"
      "</BODY></HTML>",
      bookmarks);
  vTextRenderer& r = s.r();
  r.addBookmarkIcons();
  // Takes the count and an accessor, so the same counting serves the renderer's paragraphs and the
  // print view's copies. The weights are 100 for an icon and 1 for a coloured run.
  auto marks = [](auto count, auto at) {
    int n = 0;
    for (int32_t i = 0; i < count; ++i)
      for (int32_t k = 0; k < at(i)->getChildCount(); ++k) {
        vElement* e = at(i)->getChild(k);
        n += e->getType() == etMarcerIcon ? 100 : 0;
        n += e->getType() == etText && static_cast<vTextRun*>(e)->getColor(1) == 0x00FF00;
      }
    return n;
  };
  auto shownMarks = [&] {
    return marks(r.paragraphCount(), [&](int32_t i) { return r.paragraph(i); });
  };
  ASSERT_EQ(shownMarks(), 102);
  // The user's selection: the whole second line.
  vTextPos from, to;
  from.setParagraph(r.paragraph(1));
  to.setParagraph(r.paragraph(1));
  r.paragraph(1)->positionAtChar(&from, 0);
  r.paragraph(1)->positionAtChar(&to, 6);
  r.paragraph(1)->selectRange(&from, &to);
  ASSERT_TRUE(r.paragraph(1)->isSelected());

  vViewSettings* saved = theViewSettings;
  vViewSettings settings;
  theViewSettings = &settings;
  for (const int32_t printable : {0, 1}) {
    settings.markersPrintable = printable;
    vDocPrintView view(s.pane.drawContext(), 600);
    // The copy is made anew in each turn, so marks dropped from the first view cannot affect the
    // second.
    view.copyFrom(r.paragraphs(), false);
    const int32_t dropped = vDropBookmarkMarks(view);
    // Three marks are dropped: the icon and the two coloured runs. This counts elements, unlike
    // the weighted 102 below.
    EXPECT_EQ(dropped, printable ? 0 : 3) << printable;
    EXPECT_EQ(marks(view.paragraphCount(), [&](int32_t i) { return view.paragraphAt(i); }),
              printable ? 102 : 0)
        << printable;
    vString printed;
    view.paragraphAt(1)->getText(printed, false);
    EXPECT_STREQ(printed.c_str(), "Line 2");
    EXPECT_EQ(shownMarks(), 102) << printable;
    // Checked after the drop, since removing marks from the copies must leave the selection in the
    // shown paragraph alone.
    EXPECT_TRUE(r.paragraph(1)->isSelected()) << printable;
  }
  theViewSettings = saved;
}
