// Object elements on the fake metrics: sizes, caret offsets, drawing,
// cloning, the kept bytes of embedded items, and the rules that keep
// attachments and pictures of received documents inert.
#include "view/vobject.h"
#include "view/vview.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "foundation/vcodepage.h"
#include "foundation/vfilestream.h"
#include "foundation/vstream.h"
#include "foundation/vsystem.h"
#include "view/vparagraph.h"
#include "view/vtextrun.h"
#include "view/vviewsettings.h"
#include "paragraph_test_util.h"
#include "picture_test_util.h"

// A view that makes a loader window for every attachment and picture asked.
struct LoaderView : vView {
  LoaderView() : vView(nullptr) {}
  // Counts the request and answers true, but never delivers any content. The element that asked
  // therefore stays waiting for its loader, which lets a test see that state and notice a second
  // request.
  bool createAttachmentWindow(vAttachElement*) override {
    ++attachments;
    return true;
  }
  bool createPictureWindow(vPictureElement*) override {
    ++pictures;
    return true;
  }
  int attachments = 0, pictures = 0;
};

namespace {

// A stream holding a copy of the bytes, at its start.
std::unique_ptr<vMemStream> streamOf(const uint8_t* bytes, uint32_t n) {
  auto s = std::make_unique<vMemStream>();
  s->writeBlock(bytes, n);
  // Writing leaves the position at the end, where a reader would find nothing, so the stream goes
  // back to its first byte.
  s->seek(0, 0);
  return s;
}

// Adds up comparisons as 0 or 1 over everything recorded in dc. The ops pile up from one drawing
// to the next, so a test that draws twice on the same context clears them in between.
int32_t countOps(const vFakeDraw& dc, vFakeDraw::Op::Kind kind) {
  int32_t n = 0;
  for (const auto& op : dc.ops) n += op.kind == kind;
  return n;
}

// The marks the document windows put into texts have pictures: drawn, each
// is a bitmap with its own colour on a transparent ground (white on a
// printer).
TEST(ObjectElement, ContentsAndBookmarkMarksArePictures) {
  struct Case {
    vIcon icon;
    uint32_t colour; // its main colour, 0x00RRGGBB
  };
  for (const Case& c : {Case{iconContents, 0x0000C0}, Case{iconBookmark, 0xC00000}}) {
    EXPECT_TRUE(iconKnown(c.icon)) << c.icon;
    for (const bool printer : {false, true}) {
      vFakeDraw dc(printer);
      vIconElement mark(c.icon, 16, 16);
      vRect pen{0, 0, 18, 18};
      mark.draw(&dc, &pen, false);
      ASSERT_EQ(countOps(dc, vFakeDraw::Op::opBitmap), 1) << c.icon;
      // The assertion above proves there is one bitmap, not where it stands; taking the last op
      // relies on the mark drawing nothing after it.
      const vFakeDraw::Op& op = dc.ops.back();
      EXPECT_EQ(op.transparent, !printer);
      int own = 0, ground = 0;
      // Three bytes make a pixel, lowest colour byte first: C0 00 00 gives 0x0000C0, the main
      // colour of the contents mark. Testing k + 2 against the size keeps the loop within the data
      // and copes with an empty vector.
      for (size_t k = 0; k + 2 < op.pixels.size(); k += 3) {
        const uint32_t rgb =
            op.pixels[k] | op.pixels[k + 1] << 8 | uint32_t(op.pixels[k + 2]) << 16;
        own += rgb == c.colour;
        ground += rgb == (printer ? 0xFFFFFFu : 0xFF00FFu);
      }
      // Lower bounds instead of exact counts: a mark may be redrawn a little, but one that loses
      // its main colour or fills its ground fails.
      EXPECT_GT(own, 20) << c.icon;
      EXPECT_GT(ground, 40) << c.icon << " printer " << printer;
    }
  }
}

TEST(ObjectElement, CaretOffsetsAndDeletion) {
  vIconElement icon(iconPlus, 16, 16);
  // The element is 2 wider than its 16 wide icon, so x = 18 is the first place past it in the hits
  // below.
  EXPECT_EQ(icon.getWidth(), 18);
  EXPECT_EQ(icon.positionCount(), 2u);
  struct Hit {
    int32_t x;
    uint32_t offset;
  };
  // Offset 0 is before the object, 1 on it and 2 after it. Any x up to 0 gives 0, 1 to 17 give 1,
  // and from 18 on it is 2, so points far outside still land on one of the two ends.
  for (const Hit& h : {Hit{0, 0}, Hit{-3, 0}, Hit{1, 1}, Hit{17, 1}, Hit{18, 2}, Hit{40, 2}})
    EXPECT_EQ(icon.offsetAt(h.x, nullptr), h.offset) << h.x;
  EXPECT_TRUE(icon.hasTextCaret(0));
  EXPECT_FALSE(icon.hasTextCaret(1)) << "on the object: a block caret";
  vTextPos pos;
  pos.set(&icon, 2);
  // Offset 2 is already behind the object, so a step to the right is not handled here and the
  // answer is false. A step to the left is handled and lands on the object itself, at offset 1.
  EXPECT_FALSE(icon.moveCaret(keyRight, &pos));
  EXPECT_FALSE(icon.moveCaret(keyQuery, &pos));
  EXPECT_TRUE(icon.moveCaret(keyLeft, &pos));
  EXPECT_EQ(pos.getOffset(), 1u);
  EXPECT_FALSE(icon.deleteSelection()) << "not selected";
  icon.select(0, 1);
  EXPECT_TRUE(icon.deleteSelection());
  EXPECT_EQ(icon.length(), 0) << "the paragraph drops it at its next measuring";
}

TEST(ObjectElement, HiddenFieldMarkerCountsButIsNotDrawnOrHit) {
  vFakeDraw dc;
  auto s = styleOfKind(3);
  vParagraph p(s.get());
  p.addText("ab", nullptr, 0, nullptr);
  vFieldAnchor* marker = p.addField("value", 7, nullptr);
  p.measure(&dc, nullptr);
  p.setLayoutWidth(400);
  p.layout(&dc, nullptr);
  EXPECT_EQ(marker->getWidth(), 0);
  // The hidden marker takes no room on the line but still counts as one character, so character
  // offsets in the paragraph have to include it.
  EXPECT_EQ(marker->length(), 1);
  EXPECT_FALSE(marker->isVisible());
  vRect r{0, 0, 400, 100};
  p.draw(&dc, &r, false);
  EXPECT_EQ(countOps(dc, vFakeDraw::Op::opBitmap), 0);
  vTextPos pos;
  // Steps of 3 are smaller than a 5 pixel character, so no character is jumped over, and 200 lies
  // well past the seven letters. The hit test is not exact, so points beside the text give a
  // position too, and that must not be the marker either.
  for (int32_t x = 0; x < 200; x += 3) {
    p.hitTest(x, 2, 400, &pos, &dc, false);
    EXPECT_NE(pos.getElement(), marker) << x;
  }
  marker->setVisible(true);
  EXPECT_EQ(marker->getWidth(), 18);
  // The first drawing's ops go, so that the count below covers the second one alone. The marker
  // has grown from 0 to 18, hence the new measuring before it is drawn.
  dc.ops.clear();
  p.measure(&dc, nullptr);
  p.draw(&dc, &r, false);
  EXPECT_EQ(countOps(dc, vFakeDraw::Op::opBitmap), 1) << "the shown marker draws its icon";
}

TEST(ObjectElement, PageBreaksAndRules) {
  vFakeDraw dc;
  auto s = styleOfKind(3);
  // The constructor decides the kind: with a leading number the break is soft, with a font alone
  // it is hard.
  vPageBreak soft(3, s->font(0)), hard(s->font(0));
  EXPECT_EQ(soft.clone(false), nullptr) << "a soft break clones to nothing";
  std::unique_ptr<vElement> copy(hard.clone(false));
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(static_cast<vPageBreak*>(copy.get())->isHard());
  hard.measure(&dc);
  EXPECT_EQ(hard.getHeight(), 11);
  EXPECT_EQ(hard.getWidth(), 0);

  // A rule takes the rest of its line and ends it.
  vParagraph p(s.get());
  p.addText("aa ", nullptr, 0, nullptr);
  p.addRule(nullptr);
  p.addText("bb", nullptr, 0, nullptr);
  p.measure(&dc, nullptr);
  p.setLayoutWidth(200);
  p.layout(&dc, nullptr);
  EXPECT_EQ(p.getChild(1)->getLine(), 0);
  // Of the 200, 10 go to the margins (5 on either side), 10 to the first line's indent and 15 to
  // the three characters of "aa " at 5 each, which leaves 165 for the rule.
  EXPECT_EQ(p.getChild(1)->getWidth(), 200 - 10 - 10 - 15);
  EXPECT_EQ(p.getChild(2)->getLine(), 1);
}

TEST(ObjectElement, AttachmentReferencesAndRenaming) {
  auto s = styleOfKind(3);
  // A reference of the form /number/name is split into its number, 17, and its name, and has no
  // file path. The local path below is kept whole as the file path, has number 0, and takes its
  // title from what follows the last backslash.
  vAttachElement stored("/17/report.doc", s->font(0), 0);
  EXPECT_EQ(stored.number(), 17);
  EXPECT_STREQ(stored.getTitle().c_str(), "report.doc");
  EXPECT_STREQ(stored.fileName().c_str(), "report.doc");
  EXPECT_TRUE(stored.getFilePath().isEmpty());
  vAttachElement local("C:\\tmp\\a.txt", s->font(0), 0);
  EXPECT_EQ(local.number(), 0);
  EXPECT_STREQ(local.getTitle().c_str(), "a.txt");
  EXPECT_STREQ(local.getFilePath().c_str(), "C:\\tmp\\a.txt");

  struct Case {
    const char* text;
    const char* title;
  };
  for (const Case& c : {Case{"x", "x.doc"}, Case{"x.txt", "x.doc"}, Case{"a.b.c", "a.b.doc"},
                        Case{".txt", ".doc"}}) {
    // Renaming keeps the attachment's own extension: what follows the last dot of the new text is
    // dropped and .doc put in its place. So "a.b.c" loses just ".c", and ".txt", with nothing
    // before its dot, leaves a bare ".doc". A fresh element per case keeps one renaming from
    // feeding the next.
    vAttachElement a("/17/report.doc", s->font(0), 0);
    a.rename(c.text);
    EXPECT_STREQ(a.getTitle().c_str(), c.title) << c.text;
  }
  // Without an extension to put back, the text is kept whole.
  vAttachElement bare("/17/report", s->font(0), 0);
  bare.rename("a.b");
  EXPECT_STREQ(bare.getTitle().c_str(), "a.b");
  // The choice texts are held in code page 1251, so the literals are converted before comparing.
  // They read "do not replace" for the stored attachment and "do not add" for the local one, which
  // turns into "add" after refreshState(true).
  EXPECT_STREQ(stored.choiceText(), vToCp1251("Не заменять").c_str());
  EXPECT_STREQ(local.choiceText(), vToCp1251("Не добавлять").c_str());
  local.refreshState(true);
  EXPECT_STREQ(local.choiceText(), vToCp1251("Добавить").c_str());
  // The title gains .BODY while the reference shrinks from /17/report.doc to the plain name, so
  // the number can no longer be read from it.
  stored.makeBodyName();
  EXPECT_STREQ(stored.getTitle().c_str(), "report.doc.BODY");
  EXPECT_STREQ(stored.getReference().c_str(), "report.doc");
}

// Puts a recorder in place of the launcher, so opening an attachment starts no program and leaves
// its path in launched. That member is static because the hook captures nothing; it outlives a
// single test, so SetUp empties it first.
class Launches : public ::testing::Test {
 protected:
  void SetUp() override {
    launched.clear();
    vViewEnv().launchFile = [](const char* path) {
      launched = path;
      return true;
    };
    folder = vGetProcessTempFolder();
    folder.append("attach-test.txt");
    vFileStream f;
    ASSERT_TRUE(f.openWrite(folder.c_str()));
    f.writeBlock("hello", 5);
    f.close();
  }
  void TearDown() override {
    // The view environment is shared by the whole process, so the recorder must not stay behind
    // for tests that run later.
    vViewEnv().launchFile = nullptr;
    vRemoveFile(folder.c_str());
  }
  static std::string launched;
  // After SetUp this names the test file itself, not the folder it lies in.
  vString folder;
};
std::string Launches::launched;

TEST_F(Launches, ReceivedLocalFilesAreInertAndInsertedOnesOpenAPrivateCopy) {
  auto s = styleOfKind(3);
  for (const char* reference : {folder.c_str(), "file:///etc/passwd"}) {
    // An element built straight from a reference counts as received, even when the path names a
    // file that exists, as in the first round. The same path given to insertAttachment below is
    // not inert.
    vAttachElement received(reference, s->font(0), 0);
    EXPECT_TRUE(received.isInert()) << reference;
    EXPECT_FALSE(received.open(nullptr, false)) << reference;
    EXPECT_TRUE(launched.empty()) << reference;
  }

  vParagraph p(s.get());
  vAttachElement* inserted = p.insertAttachment(folder.c_str(), nullptr);
  EXPECT_FALSE(inserted->isInert());
  ASSERT_TRUE(inserted->open(nullptr, false));
  ASSERT_FALSE(launched.empty());
  EXPECT_NE(launched, std::string(folder.c_str())) << "never the file itself";
  struct stat st;
  ASSERT_EQ(::stat(launched.c_str(), &st), 0);
  // The mask drops the file type bits, so 0100600 becomes 0600: the owner alone may read or write
  // the copy. The folder's 0700 likewise keeps other users from entering it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string parent = launched.substr(0, launched.rfind('/'));
  ASSERT_EQ(::stat(parent.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The copy is still there after open has returned, and TearDown removes just the source file, so
  // the copy's folder is cleared away here.
  vRemoveFolderTree(parent.c_str());

  // A stored attachment without its content waits for the view's loader;
  // a view that makes none leaves it closed.
  vAttachElement stored("/17/report.doc", s->font(0), 0);
  launched.clear();
  EXPECT_FALSE(stored.open(nullptr, false));
  EXPECT_FALSE(stored.hasLoaderWindow());
  LoaderView view;
  // True means here that the request was taken, not that something was launched: the loader brings
  // no content, so launched is still empty at the end.
  EXPECT_TRUE(stored.open(&view, false));
  EXPECT_TRUE(stored.hasLoaderWindow());
  EXPECT_EQ(view.attachments, 1);
  EXPECT_TRUE(stored.open(&view, false));
  EXPECT_EQ(view.attachments, 1) << "one loader for one attachment";
  EXPECT_TRUE(launched.empty());
}

// A selected insert, icon or rule stands on the selection's colour, never in
// a black box that hides its icon and name.
TEST(ObjectElement, ASelectedObjectStandsOnTheSelectionColour) {
  // Three distinct colours let a fill show where it came from: page, selection or text. The
  // settings outlive this test, so a test that depends on them sets its own.
  vViewEnv().windowText = 0x000000;
  vViewEnv().window = 0xFFFFFF;
  vViewEnv().highlight = 0xD77800;
  for (const bool selected : {false, true}) {
    SCOPED_TRACE(selected ? "selected" : "not selected");
    vFakeDraw dc;
    vAttachElement insert("/7/act.doc", nullptr, 0);
    if (selected) insert.select(0, 2);
    ASSERT_EQ(insert.isSelected(), selected);
    vRect pen{0, 0, 400, 100};
    insert.draw(&dc, &pen, false);
    ASSERT_FALSE(dc.ops.empty());
    // The background has to come first, since a fill drawn later would cover the icon and the
    // name.
    EXPECT_EQ(dc.ops[0].kind, vFakeDraw::Op::opFill);
    EXPECT_EQ(dc.ops[0].colour, selected ? 0xD77800u : 0xFFFFFFu);
    for (const auto& op : dc.ops)
      if (op.kind == vFakeDraw::Op::opFill) {
        EXPECT_NE(op.colour, 0x000000u);
      }
  }
}

TEST(ObjectElement, PicturesMissingInertAndSized) {
  vFakeDraw dc;
  vViewEnv().windowText = 0x000000;
  vViewEnv().window = 0xFFFFFF;
  // A picture without pixels, missing or still being fetched, stands on the
  // page's background with the missing-picture icon (shrunk into a small
  // place), never as a dark box.
  struct Case {
    int32_t side;
    bool pending;
    int32_t icons;
  };
  LoaderView fetching;
  // A side of 10 is too small even for the shrunk icon, so just the background is drawn; from 20
  // on the icon appears. A pending picture looks the same as a missing one.
  for (const Case& c :
       {Case{10, false, 0}, Case{20, false, 1}, Case{40, false, 1}, Case{40, true, 1}}) {
    SCOPED_TRACE(testing::Message() << c.side << (c.pending ? " pending" : " missing"));
    vPictureElement pic("/3/none.gif", c.side, c.side);
    // Two ways to have no pixels: a loader that accepted the request but has delivered nothing
    // leaves the picture pending, while marking it loaded without content makes it missing.
    if (c.pending)
      pic.loadOrRequest(&fetching);
    else
      pic.markLoaded();
    ASSERT_EQ(pic.isMissing(), !c.pending);
    vRect pen{0, 0, 400, 100};
    dc.ops.clear();
    pic.draw(&dc, &pen, false);
    ASSERT_GE(dc.ops.size(), 1u);
    EXPECT_EQ(dc.ops[0].kind, vFakeDraw::Op::opFill);
    EXPECT_EQ(dc.ops[0].colour, 0xFFFFFFu);
    for (const auto& op : dc.ops)
      if (op.kind == vFakeDraw::Op::opFill) {
        EXPECT_NE(op.colour, 0x000000u);
      }
    EXPECT_EQ(countOps(dc, vFakeDraw::Op::opBitmap), c.icons);
    // Even without pixels the pen moves on by the picture's full side, so whatever follows on the
    // line keeps its place.
    EXPECT_EQ(pen.left, c.side);
  }
  // A path that came with a received document is never read.
  vPictureElement received("/etc/hostname", 10, 10);
  EXPECT_TRUE(received.isInert());
  EXPECT_FALSE(received.loadFile());
  // A picture the user inserted is found by its name as written, else by a
  // name that differs only in letter case.
  pictest::Scratch scratch;
  // ImageMagick writes a real 3 by 2 picture, so the width of 3 checked below proves that the file
  // was decoded and not merely found.
  pictest::sh("cd '" + scratch.dir + "' && convert -size 3x2 xc:red Pic.GIF");
  for (const char* name : {"Pic.GIF", "pic.gif"}) {
    vPictureElement inserted((scratch.dir + "/" + name).c_str(), true);
    EXPECT_TRUE(inserted.loadFile()) << name;
    EXPECT_EQ(inserted.getPicture().getWidth(), 3) << name;
  }
  vPictureElement module("/3/a.gif");
  EXPECT_EQ(module.pictureNumber(), 3);
  EXPECT_STREQ(module.fileName().c_str(), "a.gif");
  module.loadOrRequest(nullptr);
  EXPECT_TRUE(module.isMissing()) << "no loader: missing, not pending for ever";
  LoaderView view;
  // Missing is not final: asking again with a view that has a loader turns the picture back into a
  // pending one.
  module.loadOrRequest(&view);
  EXPECT_EQ(view.pictures, 1);
  EXPECT_FALSE(module.isMissing()) << "pending while its loader fetches it";
}

TEST(ObjectElement, EmbeddedItemsKeepTheirBytes) {
  // zoom 50, length 5, then the five bytes, little-endian.
  const uint8_t stored[] = {50, 0, 0, 0, 5, 0, 0, 0, 'D', 0, 0xFF, 'L', 'E'};
  auto in = streamOf(stored, sizeof stored);
  vOleElement e(100, 50);
  // The element is 4 larger than its item in both directions: 100 by 50 becomes 104 by 54.
  EXPECT_EQ(e.getWidth(), 104);
  ASSERT_TRUE(e.loadItem(in.get()));
  ASSERT_NE(e.getItem(), nullptr);
  EXPECT_EQ(e.getItem()->zoom, 50);
  vMemStream out;
  ASSERT_TRUE(e.getItem()->writeTo(&out));
  ASSERT_EQ(out.getSize(), int32_t(sizeof stored));
  std::string written(sizeof stored, '\0');
  out.seek(0, 0);
  out.readExact(written.data(), sizeof stored);
  // All 13 bytes must come back: 4 of zoom, 4 of length and 5 of data. The data holds a 0 and an
  // 0xFF, so the strings are built with an explicit size; a comparison as C strings would stop at
  // the first zero.
  EXPECT_EQ(written, std::string(reinterpret_cast<const char*>(stored), sizeof stored));

  std::unique_ptr<vElement> copy(e.clone(false));
  auto* c = static_cast<vOleElement*>(copy.get());
  ASSERT_NE(c->getItem(), nullptr);
  EXPECT_EQ(c->getItem()->data, e.getItem()->data);
  EXPECT_EQ(c->getWidth(), 104);

  // A placeholder clones to a placeholder of the same size.
  vOleElement placeholder(100, 50);
  std::unique_ptr<vElement> p(placeholder.clone(false));
  EXPECT_EQ(p->getWidth(), 104);
  EXPECT_EQ(p->getHeight(), 54);

  // A length beyond the data, or beyond the bound, leaves no item.
  const uint8_t cut[] = {100, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2};
  // The length reads as 0x7FFFFFFF, the largest positive 32-bit value, with two bytes behind it. A
  // check for negative lengths alone would let it through.
  auto bad = streamOf(cut, sizeof cut);
  vOleElement none(10, 10);
  EXPECT_FALSE(none.loadItem(bad.get()));
  EXPECT_EQ(none.getItem(), nullptr);

  vFakeDraw dc;
  vRect pen{0, 0, 400, 100};
  e.draw(&dc, &pen, false);
  EXPECT_EQ(countOps(dc, vFakeDraw::Op::opBitmap), 1) << "drawn as its icon";
}

TEST(ObjectElement, TreeItemsShowAndHideTheirBranches) {
  auto s = styleOfKind(3);
  vElementList list;
  // Levels alone shape the tree: a branch runs until the next item of the same or a lower level.
  // Item 0 therefore holds 1 and 3, item 1 holds 2, and item 4 stands beside 0.
  const int32_t levels[] = {1, 2, 3, 2, 1};
  for (int32_t level : levels) {
    auto* p = new vParagraph(s.get());
    auto* item = new vTreeItemElement(level);
    item->setHasChildren(true);
    item->setExpanded(true);
    p->addChild(item);
    list.add(p);
  }
  auto para = [&](int32_t i) { return static_cast<vParagraph*>(list.at(i)); };
  EXPECT_EQ(para(1)->treeLevel(), 2);
  // The list is passed in because the paragraphs to hide are the ones that follow. Collapsing item
  // 1 (level 2) hides item 2 and stops at item 3, which has level 2 again.
  para(1)->setExpanded(false, list);
  EXPECT_FALSE(para(2)->isVisible());
  EXPECT_TRUE(para(3)->isVisible());
  para(0)->setExpanded(false, list);
  for (int32_t i : {1, 2, 3}) EXPECT_FALSE(para(i)->isVisible()) << i;
  EXPECT_TRUE(para(4)->isVisible());
  // Expanding cannot simply show the whole branch: item 1 keeps its own collapsed state, and what
  // lies under it has to stay hidden.
  para(0)->setExpanded(true, list);
  EXPECT_TRUE(para(1)->isVisible());
  EXPECT_FALSE(para(2)->isVisible()) << "its own parent is still collapsed";
  EXPECT_TRUE(para(3)->isVisible());
}

} // namespace

namespace {

// The MIME types of attachments' file names agree with the system's
// /etc/mime.types, and each kind of file has a picture of its own.
TEST(ObjectElement, AttachmentIconsByMimeType) {
  std::ifstream types("/etc/mime.types");
  if (!types) {
    GTEST_SKIP() << "no /etc/mime.types";
  }
  // Maps an extension to its type. An extension listed under two types keeps the first one,
  // because emplace does not replace an entry.
  std::map<std::string, std::string> system;
  for (std::string line; std::getline(types, line);) {
    std::istringstream words(line);
    std::string type, extension;
    if (!(words >> type) || type[0] == '#') continue;
    while (words >> extension) system.emplace(extension, type);
  }
  const char* extensions[] = {"txt",  "htm",  "html", "xml", "rtf", "doc", "docx", "odt", "xls",
                              "xlsx", "ods",  "csv",  "pdf", "gif", "jpg", "jpeg", "png", "bmp",
                              "tif",  "tiff", "zip",  "rar", "7z",  "gz",  "tar"};
  for (const char* e : extensions) {
    // Checked before the lookup, because operator[] would quietly add an empty type for an
    // extension the system does not list.
    ASSERT_TRUE(system.count(e)) << e;
    EXPECT_EQ(vMimeTypeOf(("Act." + std::string(e)).c_str()), system[e]) << e;
  }
  EXPECT_STREQ(vMimeTypeOf("REPORT.DOC"), "application/msword") << "regardless of case";
  EXPECT_STREQ(vMimeTypeOf("no-extension"), "application/octet-stream");
  // The dot belongs to the folder's name, so it must not be taken for the start of an extension.
  EXPECT_STREQ(vMimeTypeOf("folder.d/file"), "application/octet-stream");

  struct Case {
    const char* reference;
    vIcon icon;
  };
  const Case cases[] = {
      {"/7/act.doc", iconFileDocument}, {"/7/table.xlsx", iconFileSheet},
      {"/7/scan.JPG", iconFileImage},   {"/7/all.zip", iconFileArchive},
      {"/7/form.pdf", iconFilePdf},     {"/7/readme.txt", iconFileText},
      {"/7/data.bin", iconFileGeneric},
  };
  for (const Case& c : cases) {
    vAttachElement a(c.reference, nullptr, 0);
    // Follows the whole path from reference to title to type to icon. The capital letters of
    // scan.JPG must not matter, and data.bin has to end at the generic icon.
    EXPECT_EQ(vIconForMimeType(vMimeTypeOf(a.getTitle().c_str())), c.icon) << c.reference;
    EXPECT_TRUE(iconKnown(c.icon)) << c.reference;
  }
  // Registering a type again replaces its icon for the whole process, so the generic icon is put
  // back afterwards for the tests that follow.
  vRegisterMimeIcon("application/octet-stream", iconFileArchive);
  EXPECT_EQ(vIconForMimeType("application/octet-stream"), iconFileArchive);
  vRegisterMimeIcon("application/octet-stream", iconFileGeneric);
}

} // namespace
