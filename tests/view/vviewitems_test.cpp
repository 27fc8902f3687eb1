// Embedded items and pictures of an edited view: the view document owns the
// items its elements show (read with the text, pasted, copied for undo),
// lets each go with its element, and outlives none of them badly; a picture
// whose load is pending tells its load when it goes.
#include <cstdio>
#include <string>

#include "edit_fixture.h"
#include "foundation/vfilestream.h"
#include "foundation/vsystem.h"
#include "view/vviewdocument.h"

namespace {

// Two paragraphs, each with one embedded object, then their two item
// records: zoom 50 with the bytes 01 02 03, zoom 100 with "xy".
const std::string kItems =
    std::string("\x32\0\0\0\x03\0\0\0\x01\x02\x03", 11) + std::string("\x64\0\0\0\x02\0\0\0xy", 10);
const std::string kStored =
    "<!><HTML><BODY><P>a<IMG SRC=\"ole\" WIDTH=10 HEIGHT=10>b</P>"
    "<P>c<IMG SRC=\"ole\" WIDTH=20 HEIGHT=20></P></BODY></HTML>" +
    kItems;

std::unique_ptr<vMemStream> streamOverBytes(const std::string& bytes) {
  auto s = std::make_unique<vMemStream>(uint32_t(bytes.size()) + 16, 256);
  s->writeBlock(bytes.data(), uint32_t(bytes.size()));
  s->seek(0, 0);
  return s;
}

std::string readBack(vMemStream& s) {
  std::string out(size_t(s.getSize()), '\0');
  s.seek(0, 0);
  if (!out.empty()) s.readExact(out.data(), uint32_t(out.size()));
  return out;
}

std::vector<vOleElement*> oleElements(vView& v) {
  std::vector<vOleElement*> out;
  for (vElement* e = v.nextOleElement(nullptr); e; e = v.nextOleElement(e))
    out.push_back(static_cast<vOleElement*>(e));
  return out;
}

std::string bytesOf(const vOleItem* item) {
  return item ? std::string(item->data.begin(), item->data.end()) : "(none)";
}

// Every element shown holds an item of the document that names it as its
// owner, and every item of the document has a living owner.
void expectConsistent(vView& v, CViewDocument& doc, const std::string& where) {
  for (vOleElement* e : oleElements(v)) {
    ASSERT_NE(e->getItem(), nullptr) << where;
    EXPECT_TRUE(doc.owns(e->getItem())) << where;
    EXPECT_EQ(e->getItem()->owner, e) << where;
    EXPECT_EQ(e->getItem()->document, &doc) << where;
  }
  for (const auto& item : doc.getItems()) {
    ASSERT_NE(item->owner, nullptr) << where;
    EXPECT_EQ(item->owner->getItem(), item.get()) << where;
  }
}

// A 24-bit Windows bitmap of w x h pixels, all of one colour.
std::string bitmap(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  const int row = (w * 3 + 3) & ~3;
  const uint32_t size = 54 + uint32_t(row * h);
  std::string s(size, '\0');
  auto put32 = [&s](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
  };
  s[0] = 'B';
  s[1] = 'M';
  put32(2, size);
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(w));
  put32(22, uint32_t(h));
  s[26] = 1;
  s[28] = 24;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t at = 54 + size_t(y * row + x * 3);
      s[at] = char(b);
      s[at + 1] = char(g);
      s[at + 2] = char(r);
    }
  return s;
}

// A view that hands its module pictures to a load it keeps by hand.
struct FakeLoad : vPictureLoadWatcher {
  void pictureGone(vPictureElement* e) override { gone.push_back(e); }
  std::vector<vPictureElement*> gone;
};

struct LoadingView : vView {
  LoadingView(vViewHost* host, FakeLoad& load) : vView(host), load(load) {}
  bool createPictureWindow(vPictureElement* e) override {
    requested.push_back(e);
    e->watchLoad(&load);
    return true;
  }
  FakeLoad& load;
  std::vector<vPictureElement*> requested;
};

} // namespace

// (typeChar(0) is the Delete key: with a selection it deletes the selection
// as one undo step.)

TEST_F(ViewEdit, ItemsReadWithTheTextBelongToTheDocumentAndAreSavedBack) {
  // The document may be given before the text is read (the items go into it
  // at once) or after (the items read so far move into it).
  for (bool documentFirst : {true, false}) {
    SCOPED_TRACE(documentFirst ? "document first" : "document after");
    CViewDocument doc;
    EditHost h;
    vView v(&h);
    if (documentFirst) v.setDocument(&doc);
    auto in = streamOverBytes(kStored);
    ASSERT_EQ(v.readDocument(in.get()), 2);
    if (!documentFirst) v.setDocument(&doc);
    std::vector<vOleElement*> ole = oleElements(v);
    ASSERT_EQ(ole.size(), 2u);
    EXPECT_EQ(doc.itemCount(), 2);
    EXPECT_EQ(ole[0]->getItem()->zoom, 50);
    EXPECT_EQ(bytesOf(ole[0]->getItem()), "\x01\x02\x03");
    EXPECT_EQ(bytesOf(ole[1]->getItem()), "xy");
    expectConsistent(v, doc, "read");

    vMemStream out(4096, 4096);
    ASSERT_TRUE(v.saveHtml(&out, true));
    const std::string saved = readBack(out);
    ASSERT_GT(saved.size(), kItems.size());
    EXPECT_EQ(saved.substr(saved.size() - kItems.size()), kItems) << "the items follow the text";
    std::string text = saved.substr(0, saved.size() - kItems.size());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    EXPECT_EQ(text.substr(text.size() - 7), "</HTML>");
  }
}

TEST_F(ViewEdit, DeletingAndUndoingParagraphsWithItemsKeepsEachItemOnce) {
  CViewDocument doc;
  view.setDocument(&doc);
  auto in = streamOverBytes(kStored);
  ASSERT_EQ(view.readDocument(in.get()), 2);
  view.relayoutAll(true);
  const std::string before = dump();

  // Both paragraphs selected whole and deleted: the shown elements go, the
  // undo step's copies hold copies of the items.
  select(0, 0, 1, 100);
  ASSERT_TRUE(view.typeChar(0, 0));
  EXPECT_TRUE(oleElements(view).empty());
  EXPECT_EQ(view.getUndoList().stepCount(), 1);
  EXPECT_GE(doc.itemCount(), 2) << "the undo step's copies";
  view.undo();
  EXPECT_EQ(dump(), before);
  expectConsistent(view, doc, "after undo");
  EXPECT_EQ(doc.itemCount(), 2) << "nothing left over from the step";
  std::vector<vOleElement*> ole = oleElements(view);
  ASSERT_EQ(ole.size(), 2u);
  EXPECT_EQ(bytesOf(ole[0]->getItem()), "\x01\x02\x03");
  EXPECT_EQ(ole[0]->getItem()->zoom, 50);

  // Steps beyond the thirty dropped with their copies.
  for (int i = 0; i < 35; ++i) {
    caret(0, 0);
    ASSERT_TRUE(view.typeChar('z', 0));
  }
  EXPECT_EQ(view.getUndoList().stepCount(), 30);
  EXPECT_EQ(doc.itemCount(), 2 + 30) << "one copy of the first paragraph's item per step";
  undoAll();
  EXPECT_EQ(doc.itemCount(), 2);
  expectConsistent(view, doc, "after all undone");
}

TEST_F(ViewEdit, PastedItemsStayWithTheDocument) {
  CViewDocument doc;
  view.setDocument(&doc);
  auto in = streamOverBytes(kStored);
  ASSERT_EQ(view.readDocument(in.get()), 2);
  view.relayoutAll(true);
  select(0, 0, 1, 100);
  ASSERT_EQ(view.copy(), 1);
  view.clearSelection();
  caret(1, 1);
  ASSERT_EQ(view.paste(clipStored), 1);
  std::vector<vOleElement*> ole = oleElements(view);
  ASSERT_EQ(ole.size(), 4u);
  EXPECT_EQ(bytesOf(ole[1]->getItem()), "\x01\x02\x03") << "the pasted copy of the first";
  EXPECT_EQ(bytesOf(ole[2]->getItem()), "xy");
  expectConsistent(view, doc, "pasted");
  undoAll();
  EXPECT_EQ(oleElements(view).size(), 2u);
  EXPECT_EQ(doc.itemCount(), 2);
  expectConsistent(view, doc, "paste undone");
}

TEST_F(ViewEdit, ADocumentThatGoesFirstLeavesPlaceholders) {
  auto doc = std::make_unique<CViewDocument>();
  view.setDocument(doc.get());
  auto in = streamOverBytes(kStored);
  ASSERT_EQ(view.readDocument(in.get()), 2);
  caret(0, 0);
  ASSERT_TRUE(view.typeChar('q', 0)); // an undo copy holds an item too
  view.setDocument(nullptr);
  doc.reset();
  std::vector<vOleElement*> ole = oleElements(view);
  ASSERT_EQ(ole.size(), 2u);
  EXPECT_EQ(ole[0]->getItem(), nullptr);
  EXPECT_EQ(ole[0]->getWidth(), 14) << "the placeholder keeps the stored size";
  vMemStream out(4096, 4096);
  ASSERT_TRUE(view.saveHtml(&out, true));
  EXPECT_EQ(readBack(out).find(std::string("\x32\0\0\0", 4)), std::string::npos);
  view.undo(); // the copy's element goes without its item
  EXPECT_EQ(oleElements(view).size(), 2u);
}

TEST_F(ViewEdit, ItemsOfAViewWithoutADocumentAreTheirElements) {
  auto in = streamOverBytes(kStored);
  ASSERT_EQ(view.readDocument(in.get()), 2);
  std::vector<vOleElement*> ole = oleElements(view);
  ASSERT_EQ(ole.size(), 2u);
  EXPECT_EQ(ole[0]->getItem()->document, nullptr);
  std::unique_ptr<vElement> copy(ole[0]->clone(false));
  auto* c = static_cast<vOleElement*>(copy.get());
  ASSERT_NE(c->getItem(), nullptr);
  EXPECT_NE(c->getItem(), ole[0]->getItem());
  EXPECT_EQ(c->getItem()->owner, c);
  EXPECT_EQ(bytesOf(c->getItem()), "\x01\x02\x03");
  select(0, 0, 1, 100);
  ASSERT_TRUE(view.typeChar(0, 0));
  view.undo();
  ASSERT_EQ(oleElements(view).size(), 2u);
  EXPECT_EQ(bytesOf(oleElements(view)[1]->getItem()), "xy");
}

TEST_F(ViewEdit, APictureDeletedAndUndoneShowsAgain) {
  const std::string path = std::string(vGetProcessTempFolder().c_str()) + "picture-undo-test.bmp";
  {
    const std::string bmp = bitmap(6, 4, 200, 30, 40);
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bmp.data(), 1, bmp.size(), f);
    std::fclose(f);
  }
  CViewDocument doc;
  view.setDocument(&doc);
  add("ab");
  add("cd");
  caret(0, 1);
  ASSERT_EQ(view.insertPicture(path.c_str()), 1);
  auto* picture = static_cast<vPictureElement*>(view.paragraphAt(0)->nextPicture(nullptr));
  ASSERT_NE(picture, nullptr);
  ASSERT_NE(picture->getPicture().getBits(), nullptr);
  EXPECT_EQ(picture->getWidth(), 10);
  select(0, 0, 1, 1);
  ASSERT_TRUE(view.typeChar(0, 0));
  EXPECT_EQ(view.paragraphAt(0)->nextPicture(nullptr), nullptr);
  view.undo();
  picture = static_cast<vPictureElement*>(view.paragraphAt(0)->nextPicture(nullptr));
  ASSERT_NE(picture, nullptr);
  ASSERT_NE(picture->getPicture().getBits(), nullptr) << "the copy kept the pixels";
  EXPECT_EQ(picture->getPicture().getWidth(), 6);
  EXPECT_FALSE(picture->isMissing());
  undoAll();
  EXPECT_EQ(view.paragraphAt(0)->nextPicture(nullptr), nullptr);
  std::remove(path.c_str());
}

TEST_F(ViewEdit, APictureWhoseLoadIsPendingTellsItsLoadWhenItGoes) {
  FakeLoad load;
  LoadingView v(&host, load);
  v.setEditable(true);
  v.setCaretMode(true);
  auto* p = new vParagraph(settings.styleOf(3), alignJustify, 10);
  p->addText("ab", nullptr, 0, nullptr);
  v.addParagraph(p, true);
  vTextPos pos;
  pos.setParagraph(v.paragraphAt(0));
  v.paragraphAt(0)->positionAtChar(&pos, 1);
  v.setAnchor(pos);
  ASSERT_EQ(v.insertPicture("/7/scan.gif"), 1);
  ASSERT_EQ(v.requested.size(), 1u);
  vPictureElement* pending = v.requested[0];
  EXPECT_FALSE(pending->isMissing()) << "waits for its load";

  // Undo takes the paragraph back to before the insertion: the element goes
  // and its load hears of it (the undo list's copy never had a load).
  v.undo();
  ASSERT_EQ(v.load.gone.size(), 1u);
  EXPECT_EQ(v.load.gone[0], pending);
  EXPECT_EQ(v.paragraphAt(0)->nextPicture(nullptr), nullptr);

  // A paragraph deleted while its picture loads and taken back: the old
  // load hears of it, the restored copy asks for a load of its own.
  ASSERT_EQ(v.insertPicture("/7/scan.gif"), 1);
  ASSERT_EQ(v.requested.size(), 2u);
  vTextPos a, b;
  a.setParagraph(v.paragraphAt(0));
  v.paragraphAt(0)->positionAtChar(&a, 0);
  b.setParagraph(v.paragraphAt(0));
  v.paragraphAt(0)->positionAtChar(&b, 100);
  v.setSelection(a, b);
  v.setAnchor(a);
  ASSERT_TRUE(v.typeChar(0, 0));
  ASSERT_EQ(v.load.gone.size(), 2u);
  EXPECT_EQ(v.load.gone[1], v.requested[1]);
  v.undo();
  ASSERT_EQ(v.requested.size(), 3u) << "the restored picture asks again";
  EXPECT_EQ(v.paragraphAt(0)->nextPicture(nullptr), v.requested[2]);
  v.undo();
  EXPECT_EQ(v.load.gone.size(), 3u);

  // A released load is not told.
  ASSERT_EQ(v.insertPicture("/7/scan.gif"), 1);
  ASSERT_EQ(v.requested.size(), 4u);
  v.requested[3]->releaseLoader();
  v.undo();
  EXPECT_EQ(v.load.gone.size(), 3u);
}
