// What the renderer base puts into a text beside the answer: the embedded
// items of the document's tail at their placeholders, the card's values at
// the field markers, and the icons and colours of the document's text
// bookmarks.
#include <gtest/gtest.h>

#include "connect/vshellhooks.h"
#include "docwindows/vdescriptorrenderer.h"
#include "docwindows/vmoduletextdescriptor.h"
#include "docwindows/vtextloader.h"
#include "docwindows/vtextrenderer.h"
#include "docwindows_test_util.h"
#include "foundation/vstream.h"
#include "view/vobject.h"
#include "view/vtextrun.h"

using namespace docwindows_test;

namespace {

// Little-endian pieces of an embedded item's stored form, by hand.
std::string u32(uint32_t v) {
  // The lowest byte comes first whatever the machine's own order: 150 becomes 96 00 00 00 in hex.
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[size_t(i)] = char((v >> (8 * i)) & 0xFF);
  return s;
}
// Zoom, data length, then the data without a terminator. item(150, "abc") is 4 + 4 + 3 = 11 bytes,
// and the next item starts right behind it.
std::string item(int32_t zoom, const std::string& data) {
  return u32(uint32_t(zoom)) + u32(uint32_t(data.size())) + data;
}

// A pane with a card: field 3 has two values, field 4 none.
class CardPane : public FakePane {
 public:
  // Notes the field before answering, so asked also holds fields without a value. False means the
  // card has nothing for the field and the text in the document is to stay.
  bool cardFieldTexts(int32_t field, std::vector<vString>& texts) override {
    asked.push_back(field);
    if (field != 3) return false;
    texts = {vString(cp("Первое").c_str()), vString(cp("Второе").c_str())};
    return true;
  }
  void clearCardShownMarks() override { ++cleared; }
  // Read again at each fill of the markers, so a test can change marks and call fillFieldMarkers()
  // to see the effect.
  bool serviceMarksShown() override { return marks; }
  std::vector<int32_t> asked;
  int cleared = 0;
  bool marks = true;
};

// Shows the given bytes in a CardPane through a descriptor without a module. The pane is declared
// before d and so outlives the descriptor shown in it.
struct Local {
  CardPane pane;
  std::unique_ptr<vModuleTextDescriptor> d;
  // bookmarks: the store the pane's text sees.
  explicit Local(const std::string& bytes, vTextBookmarks bookmarks = {}) {
    // The store is set before the text is shown, so it is in place for whatever the loading asks.
    pane.bookmarks = std::move(bookmarks);
    vMemStream text(4096, 4096);
    text.writeBlock(bytes.data(), uint32_t(bytes.size()));
    auto* params = new vPrmList;
    params->add(new vPrm(int32_t(1000)));
    d = std::make_unique<vModuleTextDescriptor>(nullptr, vkDocText, params);
    pane.shown = d.get();
    d->showFromStream(&pane, &text);
  }
  vTextRenderer& r() { return *static_cast<vTextRenderer*>(d->renderer()); }
};

// nextOle(nullptr) starts at the beginning of a paragraph and each result is the start of the next
// search, which gives the elements in document order. Placeholders without an item are included.
std::vector<vOleElement*> oleElements(vTextRenderer& r) {
  std::vector<vOleElement*> out;
  for (int32_t i = 0; i < r.paragraphCount(); ++i)
    for (vElement* e = r.paragraph(i)->nextOle(nullptr); e; e = r.paragraph(i)->nextOle(e))
      out.push_back(static_cast<vOleElement*>(e));
  return out;
}

} // namespace

TEST(RendererMarks, EmbeddedItemsOfTheTailGoToTheirPlaceholdersInOrder) {
  // The two placeholders differ in the case of their SRC; both have to be recognised.
  const std::string html =
      "<!><HTML><BODY><P><A NAME=\"l1\"></A>One <IMG SRC=\"OLE\" WIDTH=40 HEIGHT=20></P>"
      "<P><A NAME=\"l2\"></A>Two <IMG SRC=\"ole\" WIDTH=10 HEIGHT=10></P></BODY></HTML>";
  // The tail follows the closing HTML tag directly. The data of the second item has a zero byte
  // inside, so its length is given explicitly: a plain literal would end at the x, and a reader
  // that treated the data as a C string would fail here.
  Local both(html + item(150, "abc") + item(100, std::string("x\0y", 3)));
  std::vector<vOleElement*> ole = oleElements(both.r());
  ASSERT_EQ(ole.size(), 2u);
  ASSERT_NE(ole[0]->getItem(), nullptr);
  EXPECT_EQ(ole[0]->getItem()->zoom, 150);
  EXPECT_EQ(std::string(ole[0]->getItem()->data.begin(), ole[0]->getItem()->data.end()), "abc");
  ASSERT_NE(ole[1]->getItem(), nullptr);
  EXPECT_EQ(std::string(ole[1]->getItem()->data.begin(), ole[1]->getItem()->data.end()),
            std::string("x\0y", 3));

  // A tail cut inside its second item: the first is attached, the second
  // stays a placeholder.
  Local cut(html + item(150, "abc") + item(100, "xyz").substr(0, 9));
  // Nine bytes of the second item remain: its zoom, its length and one of the three bytes
  // announced. The length is thus readable but larger than what is left, and the item must be
  // refused as a whole.
  ole = oleElements(cut.r());
  ASSERT_EQ(ole.size(), 2u);
  EXPECT_NE(ole[0]->getItem(), nullptr);
  EXPECT_EQ(ole[1]->getItem(), nullptr);
  // No tail at all.
  Local none(html);
  // Without a tail the placeholders stay in the text, just without an item.
  for (vOleElement* e : oleElements(none.r())) EXPECT_EQ(e->getItem(), nullptr);
}

TEST(RendererMarks, FieldMarkersShowTheCardsValues) {
  const std::string html =
      "<!><HTML><BODY><P><A NAME=\"l1\"></A>Принят <A VFIELD=3 ID=\"d\">старое</A> и "
      "<A VFIELD=4 ID=\"n\">своё</A></P></BODY></HTML>";
  // The card's values are expected straight after showing: the load fills the markers itself, with
  // no call from the test.
  Local shown(cp(html.c_str()));
  vParagraph* p = shown.r().paragraph(0);
  std::vector<vFieldAnchor*> markers;
  for (vElement* e = p->nextOfType(nullptr, etFieldAnchor); e; e = p->nextOfType(e, etFieldAnchor))
    markers.push_back(static_cast<vFieldAnchor*>(e));
  ASSERT_EQ(markers.size(), 2u);
  // The shown marks of the card are cleared once for the whole text, not once for each of its two
  // markers.
  EXPECT_EQ(shown.pane.cleared, 1);
  EXPECT_EQ(shown.pane.asked, (std::vector<int32_t>{3, 4}));
  EXPECT_TRUE(markers[0]->isVisible());
  std::vector<vString> values;
  p->getFieldValues(markers[0], values);
  ASSERT_FALSE(values.empty());
  // A search instead of a comparison, so the value may have other text around it; what counts is
  // that the card's value is in and the document's old text is out.
  EXPECT_NE(std::string(values[0].c_str()).find(cp("Первое")), std::string::npos);
  EXPECT_EQ(std::string(values[0].c_str()).find(cp("старое")), std::string::npos);
  values.clear();
  p->getFieldValues(markers[1], values);
  ASSERT_FALSE(values.empty());
  EXPECT_STREQ(values[0].c_str(), cp("своё").c_str()) << "no card value: the text stays";

  // With the service marks hidden the markers take no room.
  shown.pane.marks = false;
  // The pane's setting is looked at only during a fill, so the markers have to be filled again
  // before their visibility is checked.
  shown.r().fillFieldMarkers();
  EXPECT_FALSE(markers[0]->isVisible());
  EXPECT_FALSE(markers[1]->isVisible());
}

TEST(RendererMarks, BookmarksColourTheirTextAndPutTheirIcon) {
  // Only the addresses are used, as two distinct bookmark identities.
  int tokens[2];
  auto* mine = reinterpret_cast<vsTextMarcer*>(&tokens[0]);
  auto* otherModule = reinterpret_cast<vsTextMarcer*>(&tokens[1]);
  const vColour green = 0x0000FF00;
  std::vector<std::pair<int32_t, uint8_t>> asked;
  vTextBookmarks store;
  store.marks = [&](int32_t document, uint8_t kind) {
    asked.push_back({document, kind});
    // Two marks for the same place, differing in bookmark and module. The descriptor has no
    // module, so the mark with moduleId 0 belongs to the text and the one for module 9 must be
    // passed over.
    std::vector<vTextBookmarkMark> out(2);
    out[0].bookmark = mine;
    out[0].startAnchor = "l2";
    out[0].startDistance = 2;
    out[0].endAnchor = "l3";
    out[0].endDistance = 3;
    out[0].colour = int32_t(green);
    out[0].moduleId = 0;
    out[1] = out[0];
    out[1].bookmark = otherModule;
    out[1].moduleId = 9;
    return out;
  };
  Local shown(
      "<!><HTML><BODY><P><A NAME=\"l1\"></A>Line 1</P><P><A NAME=\"l2\"></A>Line 2</P>"
      "<P><A NAME=\"l3\"></A>Line 3</P><P><A NAME=\"l4\"></A>Line 4</P></BODY></HTML>",
      store);
  vTextRenderer& r = shown.r();
  // One icon for two marks offered: the other module's bookmark is not counted.
  EXPECT_EQ(r.placeBookmarkIcons(vDescriptorRenderer::bookmarksAdd), 1);
  // A single question in all, so showing the text from a stream has not asked the store by itself.
  // The question carries the document's key and kind.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].first, 1000);
  EXPECT_EQ(asked[0].second, vkDocText);

  // The icon stands after "Li" of line 2; the text from there to "Lin" of
  // line 3 has the green background, nothing else has.
  auto colouredText = [&](int32_t i) {
    std::string s;
    vParagraph* p = r.paragraph(i);
    for (int32_t k = 0; k < p->getChildCount(); ++k) {
      vElement* e = p->getChild(k);
      if (e->getType() != etText) continue;
      auto* run = static_cast<vTextRun*>(e);
      vString t;
      run->getText(t, false);
      if (run->getColor(1) == green) s += t.c_str();
    }
    return s;
  };
  // The icon's place as the number of text characters in front of it, or -1 when the paragraph has
  // no icon of this bookmark. Anchors add nothing to the count, so "Li" before the icon gives 2.
  auto iconAt = [&](int32_t i) -> int32_t {
    vParagraph* p = r.paragraph(i);
    int32_t chars = 0;
    for (int32_t k = 0; k < p->getChildCount(); ++k) {
      if (vDescriptorRenderer::bookmarkOf(p->getChild(k)) == mine) return chars;
      if (p->getChild(k)->getType() == etText) {
        vString t;
        p->getChild(k)->getText(t, false);
        chars += t.getLength();
      }
    }
    return -1;
  };
  EXPECT_EQ(iconAt(1), 2);
  EXPECT_EQ(iconAt(0), -1);
  EXPECT_EQ(colouredText(0), "");
  EXPECT_EQ(colouredText(1), "ne 2");
  EXPECT_EQ(colouredText(2), "Lin");
  EXPECT_EQ(colouredText(3), "");

  // Removing takes the icon and the colour away.
  EXPECT_EQ(r.placeBookmarkIcons(vDescriptorRenderer::bookmarksRemove), 1);
  EXPECT_EQ(iconAt(1), -1);
  EXPECT_EQ(colouredText(1), "");
  EXPECT_EQ(colouredText(2), "");
}

// A text that arrives from its module gets its bookmarks when it is
// complete.
TEST(RendererMarks, ALoadedTextGetsItsBookmarkIcons) {
  int token = 0;
  auto* mine = reinterpret_cast<vsTextMarcer*>(&token);
  FakePane pane;
  // The hook has to be set before show(), because the marking happens during the load and the test
  // never asks for it.
  pane.bookmarks.marks = [&](int32_t, uint8_t) {
    vTextBookmarkMark m;
    m.bookmark = mine;
    m.startAnchor = "l1";
    m.endAnchor = "l1";
    m.colour = 255;
    // Equal to the number of the scripted module, otherwise the mark would belong to another
    // module's text.
    m.moduleId = 7;
    return std::vector<vTextBookmarkMark>{m};
  };
  // Needed before show(): here the text is fetched from the module and does not come from a stream
  // as in Local.
  vRegisterTextLoaders();
  ScriptedSource source;
  std::unique_ptr<vInfoModule> module = scriptedModule(source, 7);
  source.script[vkDocText].reset(
      rawTextAnswer("<!><HTML><BODY><P><A NAME=\"l1\"></A>Line 1</P></BODY></HTML>", 20));
  auto* params = new vPrmList;
  params->add(new vPrm(int32_t(1000)));
  vModuleTextDescriptor d(module.get(), vkDocText, params);
  pane.shown = &d;
  d.show(&pane, false);
  auto& r = *static_cast<vTextRenderer*>(d.renderer());
  // The bookmarks are put in once the text is complete, so a load that stopped early is told apart
  // from a missing icon.
  ASSERT_TRUE(r.isComplete());
  ASSERT_EQ(r.paragraphCount(), 1);
  bool found = false;
  // The icon may stand anywhere among the children; comparing with the bookmark rules out an icon
  // of something else.
  for (int32_t k = 0; k < r.paragraph(0)->getChildCount(); ++k)
    found = found || vDescriptorRenderer::bookmarkOf(r.paragraph(0)->getChild(k)) == mine;
  EXPECT_TRUE(found);
}

// The place of a new bookmark, and that place marked again.
TEST(RendererMarks, ABookmarksPlaceComesFromTheSelectionOrTheTopOfThePane) {
  Local shown(
      "<!><HTML><BODY><P><A NAME=\"l1\"></A>Line 1</P><P><A NAME=\"l2\"></A>Line 2</P>"
      "<P>no anchor</P><P><A NAME=\"l4\"></A>Line 4</P></BODY></HTML>");
  vTextRenderer& r = shown.r();
  ASSERT_EQ(r.paragraphCount(), 4);
  // Lines 2 and "no anchor" selected.
  r.paragraph(1)->selectRange(nullptr, nullptr);
  // Null for both ends selects the whole paragraph.
  r.paragraph(2)->selectRange(nullptr, nullptr);
  vTextBookmarkPlace place;
  ASSERT_TRUE(r.bookmarkPosition(place));
  EXPECT_STREQ(place.startAnchor.c_str(), "l2");
  EXPECT_EQ(place.startDistance, 0);
  EXPECT_STREQ(place.endAnchor.c_str(), "l2");
  EXPECT_EQ(place.endDistance, 6 + 9) << "on through the paragraph without an anchor";
  // The text offered for the bookmark is that of the first selected paragraph, not of the whole
  // selection.
  EXPECT_STREQ(place.text.c_str(), "Line 2");

  // Marked again, the same paragraphs take the colour.
  for (int32_t i = 0; i < r.paragraphCount(); ++i) r.paragraph(i)->clearSelection();
  int token = 0;
  shown.pane.bookmarks.marks = [&](int32_t, uint8_t) {
    vTextBookmarkMark m;
    m.bookmark = reinterpret_cast<vsTextMarcer*>(&token);
    // The place just read goes back unchanged, which checks that bookmarkPosition and the marking
    // count characters in the same way, also across the paragraph without an anchor.
    m.startAnchor = place.startAnchor;
    m.startDistance = place.startDistance;
    m.endAnchor = place.endAnchor;
    m.endDistance = place.endDistance;
    m.colour = 0x00FF0000;
    return std::vector<vTextBookmarkMark>{m};
  };
  EXPECT_EQ(r.placeBookmarkIcons(vDescriptorRenderer::bookmarksAdd), 1);
  // The hook reads place by reference and the calls below overwrite it, so it is taken away as
  // soon as the marks are in.
  shown.pane.bookmarks.marks = nullptr;
  auto coloured = [&](int32_t i) {
    std::string s;
    vParagraph* p = r.paragraph(i);
    for (int32_t k = 0; k < p->getChildCount(); ++k) {
      auto* run = dynamic_cast<vTextRun*>(p->getChild(k));
      if (!run || run->getColor(1) != 0x00FF0000) continue;
      vString t;
      run->getText(t, false);
      s += t.c_str();
    }
    return s;
  };
  EXPECT_EQ(coloured(0), "");
  EXPECT_EQ(coloured(1), "Line 2");
  EXPECT_EQ(coloured(2), "no anchor");
  EXPECT_EQ(coloured(3), "");
  // Child 0 is the anchor l2. With a start distance of 0 the icon comes right behind it, ahead of
  // the text.
  EXPECT_EQ(vDescriptorRenderer::bookmarkOf(r.paragraph(1)->getChild(1)),
            reinterpret_cast<vsTextMarcer*>(&token))
      << "the icon right after the anchor";

  // A selection to the end of the text has no end.
  r.paragraph(3)->selectRange(nullptr, nullptr);
  ASSERT_TRUE(r.bookmarkPosition(place));
  EXPECT_STREQ(place.startAnchor.c_str(), "l4");
  // An empty end anchor stands for a bookmark that runs to the end of the text.
  EXPECT_TRUE(place.endAnchor.isEmpty());
  // A selection goes before the scroll position, so it has to be gone for the next check.
  r.paragraph(3)->clearSelection();

  // Without a selection: the paragraph at the top of the pane.
  r.setScrollY(r.paragraph(3)->getTop());
  ASSERT_TRUE(r.bookmarkPosition(place));
  EXPECT_STREQ(place.startAnchor.c_str(), "l4");
  // Start and end are the same anchor with distance 0: the bookmark names a place and covers no
  // text.
  EXPECT_STREQ(place.endAnchor.c_str(), "l4");
  EXPECT_EQ(place.endDistance, 0);
  EXPECT_STREQ(place.text.c_str(), "Line 4");
}

// Deleting a bookmark from its icon: asked by name; on yes the mark and
// icon leave the text and the store removes it; on no nothing changes.
TEST(RendererMarks, DeletingABookmarkFromItsIcon) {
  int token = 0;
  auto* mine = reinterpret_cast<vsTextMarcer*>(&token);
  // Shared by the hooks: remove clears it and marks then returns nothing, as a real store would
  // after the deletion.
  bool stored = true;
  vTextBookmarks store;
  store.marks = [&](int32_t, uint8_t) {
    std::vector<vTextBookmarkMark> out;
    if (!stored) return out;
    vTextBookmarkMark m;
    m.bookmark = mine;
    m.startAnchor = "l1";
    m.endAnchor = "l1";
    m.endDistance = 4;
    m.colour = 0x000000FF;
    out.push_back(m);
    return out;
  };
  std::vector<vsTextMarcer*> removed;
  store.name = [&](vsTextMarcer*) { return vString(cp("Важное").c_str()); };
  store.remove = [&](vsTextMarcer* b) {
    removed.push_back(b);
    stored = false;
    return true;
  };
  std::vector<std::string> asked;
  // The box hook reads this by reference, so the same text can first be answered with no and later
  // with yes.
  int32_t answer = vIdNo;
  Local shown("<!><HTML><BODY><P><A NAME=\"l1\"></A>Line 1</P></BODY></HTML>", store);
  shown.pane.box = [&](const char* text, uint32_t) {
    // The question arrives in code page 1251 and is converted so that it can be compared with the
    // literal below.
    asked.push_back(vFromCp1251(text));
    return answer;
  };
  vTextRenderer& r = shown.r();
  ASSERT_EQ(r.addBookmarkIcons(), 1);
  // Looks the icon up afresh at each call, since a successful deletion removes the element and a
  // kept pointer would be stale.
  auto icon = [&]() -> vElement* {
    for (int32_t k = 0; k < r.paragraph(0)->getChildCount(); ++k)
      if (vDescriptorRenderer::bookmarkOf(r.paragraph(0)->getChild(k)))
        return r.paragraph(0)->getChild(k);
    return nullptr;
  };
  ASSERT_NE(icon(), nullptr);
  // Child 0 is the anchor. The call must be refused before the question is put: the count of one
  // question below includes only the call on the icon.
  EXPECT_FALSE(r.deleteBookmark(r.paragraph(0)->getChild(0))) << "not an icon";
  EXPECT_FALSE(r.deleteBookmark(icon()));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "Удалить \"Важное\" ?");
  EXPECT_NE(icon(), nullptr);
  EXPECT_TRUE(removed.empty());
  answer = vIdYes;
  EXPECT_TRUE(r.deleteBookmark(icon()));
  EXPECT_EQ(icon(), nullptr);
  // The store was told once, with the right bookmark, and only after the yes.
  EXPECT_EQ(removed, std::vector<vsTextMarcer*>{mine});
}
