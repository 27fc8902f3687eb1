/*
 * Exercises a gallery: a tree of folders and pictures whose picture bytes live in an archive or,
 * without one, as files beside the gallery file. Adding a picture gives it a key such as "1.gif"
 * from the gallery's counter; the number in the key finds the bytes, while the title is what
 * people see and what sorting uses. Documents are attached to pictures by key, and a picture that
 * loses its last document is only marked deleted. Saving then drops the marked items and moves
 * their bytes to "Removed". The helpers build items, bytes and name sets, and the fixture supplies
 * a scratch folder and archives for the tests.
 */
#include "storage/vsgalary.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/vcodepage.h"
#include "foundation/vfilestream.h"
#include "foundation/vprm.h"
#include "foundation/vprogress.h"
#include "foundation/vstream.h"
#include "storage/storage_test_util.h"
#include "storage/vsdocarchive.h"
#include "common/test_text.h"

using storage_test::fileExists;
using storage_test::randomBytes;
using storage_test::readFile;
using storage_test::ScratchDir;
using storage_test::writeFile;

namespace {

using test_text::cp;

// Sets type and title only; the key is given when the item is added to a gallery. An item that is
// never added has to be deleted by the test itself.
vsGalaryItem* picture(int32_t type, const std::string& title) {
  auto* p = new vsGalaryPicture(type);
  p->setTitle(title.c_str());
  return p;
}

// The name given here also serves as the folder's title, which is what childTitles returns for it.
vsGalaryItem* folder(const std::string& name) {
  return new vsGalaryItem(name.c_str());
}

// Returns the full stored form, so comparing two galleries comes down to comparing strings. EXPECT
// is used because ASSERT cannot stand in a function that returns a value.
std::string serialised(vsGalary& g) {
  vMemStream m;
  EXPECT_TRUE(g.put(&m));
  return std::string(reinterpret_cast<const char*>(m.getBuffer()), m.getContentSize());
}

// A failed read gives the text "<missing>", which differs from the expected picture bytes and
// names the cause in the test output.
std::string archived(vsDocArchive& a, uint32_t number) {
  vMemStream m;
  vStatus sink;
  if (!a.get(&m, number, &sink, 5000)) return "<missing>";
  return std::string(reinterpret_cast<const char*>(m.getBuffer()), m.getContentSize());
}

// Goes through the gallery and not straight to the archive. The number needs no item in the tree,
// which the packing test relies on.
bool store(vsGalary& g, uint32_t number, const std::string& bytes) {
  vMemStream m;
  m.writeBlock(bytes.data(), uint32_t(bytes.size()));
  return g.putPicture(number, &m);
}

// The set ignores case, so "2.JPG" finds the picture "2.jpg". Callers may pass nameSet(...).get()
// directly, because the temporary lives until the end of the full call expression.
std::unique_ptr<vSortedStringArrayNoCase> nameSet(const std::vector<std::string>& names) {
  auto set = std::make_unique<vSortedStringArrayNoCase>();
  for (const std::string& n : names) set->add(new vString(n.c_str()));
  return set;
}

std::vector<std::string> childTitles(vsGalaryItem* item) {
  std::vector<std::string> out;
  vsGalaryList* list = item->getChildren();
  // The list pointer is tested in the loop condition, so an item without a child list gives an
  // empty result.
  for (int32_t i = 0; list && i < list->getCount(); ++i)
    out.push_back(list->item(i)->getTitle().c_str());
  return out;
}

// Records every text notification.
class Texts : public vProgressSink {
 public:
  // For PROGRESS_TEXT the first argument carries a pointer to the text and the second its flags.
  // The text is copied at once, so it need not outlive the call.
  int32_t notify(vStatus*, uint32_t code, vProgressArg a, vProgressArg b, int32_t) override {
    // The comma joins both appends into one statement under the if, which keeps texts and flags
    // the same length and matched by index.
    if (code == PROGRESS_TEXT)
      texts.emplace_back(reinterpret_cast<const char*>(a)), flags.push_back(int32_t(b));
    return 1;
  }
  std::vector<std::string> texts;
  std::vector<int32_t> flags;
};

class Gallery : public ::testing::Test {
 protected:
  std::string file() const { return dir_ / "law.glr"; }
  vsDocArchive* makeArchive(const std::string& name = "galery") {
    // The archives are held by pointer, so an address returned earlier stays valid when a second
    // archive makes the vector grow.
    archives_.push_back(std::make_unique<vsDocArchive>());
    EXPECT_TRUE(archives_.back()->create((dir_ / name).c_str(), 128, 0x500000));
    return archives_.back().get();
  }
  ScratchDir dir_;
  // Declared after dir_ on purpose of order: members are destroyed in reverse, so the archives are
  // gone before the scratch folder object is.
  std::vector<std::unique_ptr<vsDocArchive>> archives_;
};

// Saves a small tree, loads it into a gallery of another name and compares the two stored forms,
// then looks at single properties that were read or deliberately not stored.
TEST_F(Gallery, SaveLoadRoundTrip) {
  vsGalary g("law", nullptr);
  vsGalaryItem* schemes = folder(cp("Схемы"));
  ASSERT_TRUE(g.addItem(schemes));
  vsGalaryItem* gif = picture(mtGalaryGif, cp("Схема.gif"));
  ASSERT_TRUE(g.addItem(gif, schemes));
  vsGalaryItem* jpg = picture(mtGalaryJpg, "photo.jpg");
  ASSERT_TRUE(g.addItem(jpg));
  // Set so that the check near the end can show it is lost on loading: the original answers
  // "Галерее", the loaded copy "Документу".
  jpg->setOwnerKind(1);
  const vDateTime when(2024, 5, 6, 7, 8, 9);
  auto names = nameSet({"1.gif", "2.JPG", "9.gif"});
  // addDocument takes the names it finds out of the set, so what is left afterwards are the
  // pictures the gallery does not have. Of three names only "9.gif" remains.
  g.addDocument(1200, names.get(), when);
  g.addDocument(1300, nameSet({"2.jpg"}).get(), when);
  ASSERT_EQ(names->getCount(), 1);
  EXPECT_STREQ(names->item(0)->c_str(), "9.gif") << "the picture the gallery lacks is left";
  ASSERT_TRUE(g.save(file().c_str()));
  EXPECT_FALSE(g.isChanged());

  vsGalary back("other", nullptr);
  ASSERT_TRUE(back.load(file().c_str()));
  EXPECT_EQ(serialised(back), serialised(g));
  // Three items were added but the folder takes no number, so the counter stands at 2.
  EXPECT_EQ(back.getCounter(), 2u);
  // The root's name comes from the file: the gallery was created as "other" and now carries "law".
  EXPECT_EQ(std::string(back.getRoot()->getName().c_str()), cp("Галерея рисунков модуля law"));
  // Keys are looked up without regard to case; the stored one is "1.gif".
  vsGalaryItem* readGif = back.findItem("1.GIF");
  ASSERT_NE(readGif, nullptr);
  EXPECT_EQ(std::string(readGif->getTitle().c_str()), cp("Схема.gif"));
  EXPECT_EQ(std::string(readGif->getPath().c_str()), cp("Схемы"));
  EXPECT_EQ(readGif->getDate(), when);
  EXPECT_TRUE(readGif->getDocuments().contains(1200));
  EXPECT_EQ(readGif->getImageIndex(0), 4);
  vsGalaryItem* readJpg = back.findByNumber(2);
  ASSERT_NE(readJpg, nullptr);
  EXPECT_EQ(readJpg->getDocuments().getCount(), 2);
  EXPECT_EQ(std::string(jpg->getOwnerText().c_str()), cp("Галерее"));
  EXPECT_EQ(std::string(readJpg->getOwnerText().c_str()), cp("Документу"))
      << "not part of the stored form";
  // The root gathers the documents of the pictures below it, here 1200 and 1300, although no
  // document was attached to it directly.
  EXPECT_EQ(back.getRoot()->getDocuments().getCount(), 2);
}

// The gallery stream form, built by Python's struct from the form's table.
TEST_F(Gallery, BytesMatchPythonStruct) {
  vsGalary g("M", nullptr);
  vsGalaryItem* p = picture(mtGalaryGif, "a.gif");
  ASSERT_TRUE(g.addItem(p));
  const vDateTime when(2020, 2, 29, 12, 0, 0);
  g.addDocument(1200, nameSet({"1.gif"}).get(), when);
  vsGalaryItem* gone = picture(mtGalaryBmp, "gone.bmp");
  ASSERT_TRUE(g.addItem(gone));
  g.markDeleted(gone); // neither written nor counted

  const std::string script = dir_ / "form.py";
  // Written out, the form is the counter, then the root, then a child count, and before the child
  // its type word. An item is name, title, two words of which the first is the date, its documents
  // and its child count. The document set is a zero byte, the number of entries, their size in
  // bytes and the entries as u16. The counter is 2 while the child count is 1, because the deleted
  // picture has used up a number but is not written.
  writeFile(
      script,
      "import struct, sys\n"
      "def s(b): return struct.pack('<I', len(b)) + b\n"
      "def docs(*m): return struct.pack('<BHH', 0, len(m), 2 * len(m)) + "
      "b''.join(struct.pack('<H', x) for x in m)\n"
      "root = 'Галерея рисунков модуля M'.encode('cp1251')\n"
      "when = int(sys.argv[1])\n"
      "child = s(b'1.gif') + s(b'a.gif') + struct.pack('<II', when, 0) + docs(1200) + "
      "struct.pack('<I', 0)\n"
      "out = struct.pack('<I', 2) + s(root) + s(root) + struct.pack('<II', 0, 0) + docs(1200)\n"
      "out += struct.pack('<I', 1) + struct.pack('<I', 3) + child\n"
      "sys.stdout.buffer.write(out)\n");
  std::string expected;
  // The date goes in as its number of seconds, so the script need not know how vDateTime counts.
  ASSERT_EQ(storage_test::runCommand(
                "python3 '" + script + "' " + std::to_string(when.getSeconds()), expected),
            0);
  EXPECT_EQ(serialised(g), expected);
}

// The child count in the stream must leave out the deleted picture as well. If it still said 3,
// the reader would look for a third child past the end.
TEST_F(Gallery, DeletedPictureIsDroppedAndCountsMatch) {
  vsGalary g("m", nullptr);
  vsGalaryItem* a = picture(mtGalaryGif, "a.gif");
  vsGalaryItem* b = picture(mtGalaryGif, "b.gif");
  vsGalaryItem* c = picture(mtGalaryGif, "c.gif");
  for (vsGalaryItem* p : {a, b, c}) ASSERT_TRUE(g.addItem(p));
  g.markDeleted(b);
  const std::string bytes = serialised(g);
  vMemStream in;
  in.writeBlock(bytes.data(), uint32_t(bytes.size()));
  // Back to the start, since writing the block moved the position to its end.
  in.seek(0);
  vsGalary back("m", nullptr);
  ASSERT_TRUE(back.get(&in));
  EXPECT_EQ(in.getPosition(), int32_t(bytes.size())) << "every byte read, nothing left over";
  EXPECT_EQ(childTitles(back.getRoot()), (std::vector<std::string>{"a.gif", "c.gif"}));
  // Three items were read: the root and its two remaining children.
  EXPECT_EQ(back.getRoot()->getReadCount(), 3);
}

// Two ways to add a picture whose title is taken: addItem replaces the older one, addPicture keeps
// both and looks for a free title.
TEST_F(Gallery, ReplaceOrAddBeside) {
  const std::string title = cp("Схема.gif");
  vsGalary g("m", nullptr);
  vsGalaryItem* first = picture(mtGalaryGif, title);
  ASSERT_TRUE(g.addItem(first));
  vsGalaryItem* probe = picture(mtGalaryGif, title);
  // Only the parent is set, without adding the item: that is enough for the mode text to find the
  // same title in the folder. The gallery never takes the probe, hence the delete below.
  probe->setParent(g.getRoot());
  EXPECT_EQ(std::string(probe->getAddModeText().c_str()), cp("Заменить"));
  delete probe;

  vsGalaryItem* replacement = picture(mtGalaryGif, title);
  ASSERT_TRUE(g.addItem(replacement));
  EXPECT_STREQ(replacement->getName().c_str(), "1.gif") << "a replacement keeps the archive key";
  EXPECT_TRUE(first->isDeleted());
  // The replacement took over number 1, so the counter did not move and the next new picture gets
  // 2.
  EXPECT_EQ(g.getCounter(), 1u);

  vsGalaryItem* beside = picture(mtGalaryGif, title);
  ASSERT_TRUE(g.addPicture(beside));
  EXPECT_EQ(std::string(beside->getTitle().c_str()), cp("Схема_1.gif"));
  EXPECT_STREQ(beside->getName().c_str(), "2.gif");
  // "Схема.gif" and "Схема_1.gif" are both in use by now, so the suffix goes on to _2, and the key
  // takes the next number, 3.
  vsGalaryItem* third = picture(mtGalaryGif, title);
  ASSERT_TRUE(g.addPicture(third));
  EXPECT_EQ(std::string(third->getTitle().c_str()), cp("Схема_2.gif"));
  EXPECT_STREQ(third->getName().c_str(), "3.gif");

  // An item without a parent has no place to go, which is the third answer of the mode text.
  vsGalaryItem loose;
  EXPECT_EQ(std::string(loose.getAddModeText().c_str()), cp("Не добавлять"));
}

// A picture's path is that of the folder holding it, while a folder's path includes its own name,
// so the folder B and the picture inside it both give "A\B". Directly under the root a fixed text
// stands in for the path.
TEST_F(Gallery, PathsAndChildOrder) {
  vsGalary g("m", nullptr);
  vsGalaryItem* a = folder("A");
  ASSERT_TRUE(g.addItem(a));
  vsGalaryItem* b = folder("B");
  ASSERT_TRUE(g.addItem(b, a));
  vsGalaryItem* deep = picture(mtGalaryJpg, "x.jpg");
  ASSERT_TRUE(g.addItem(deep, b));
  vsGalaryItem* top = picture(mtGalaryBmp, "y.bmp");
  ASSERT_TRUE(g.addItem(top));
  EXPECT_EQ(std::string(top->getPath().c_str()), cp("Корневая папка"));
  EXPECT_STREQ(deep->getPath().c_str(), "A\\B");
  EXPECT_STREQ(b->getPath().c_str(), "A\\B");
  EXPECT_EQ(std::string(a->getOwnerText().c_str()), cp("Документу"));
  EXPECT_EQ(a->getImageIndex(0), 1);
  EXPECT_EQ(a->getImageIndex(1), 0);

  // Folders first, then bmp, jpg, gif; each group by title without regard to case.
  vsGalary o("m", nullptr);
  // Mixed on purpose in type and in case, so neither the order of adding nor a plain byte
  // comparison would give the expected result.
  const struct {
    int32_t type;
    const char* title;
  } items[] = {
      {mtGalaryGif, "b.gif"}, {mtGalaryJpg, "Z.jpg"}, {mtGalaryFolder, "zeta"},
      {mtGalaryGif, "A.gif"}, {mtGalaryBmp, "m.bmp"}, {mtGalaryFolder, "Alpha"},
      {mtGalaryJpg, "a.jpg"},
  };
  for (const auto& it : items) {
    ASSERT_TRUE(
        o.addItem(it.type == mtGalaryFolder ? folder(it.title) : picture(it.type, it.title)));
  }
  EXPECT_EQ(childTitles(o.getRoot()), (std::vector<std::string>{"Alpha", "zeta", "m.bmp", "a.jpg",
                                                                "Z.jpg", "A.gif", "b.gif"}));
  vsGalaryItem* mbmp = o.findItem("1.bmp");
  ASSERT_EQ(mbmp, nullptr) << "pictures are numbered in the order added";
  // Counting pictures alone, m.bmp was the fourth added and A.gif the third, which gives the keys
  // 4.bmp and 3.gif. Renaming changes the title and must also put the item at its new place: c.gif
  // now follows b.gif.
  o.renameItem(o.findItem("4.bmp"), "zz.bmp");
  o.renameItem(o.findItem("3.gif"), "c.gif");
  EXPECT_EQ(childTitles(o.getRoot()), (std::vector<std::string>{"Alpha", "zeta", "zz.bmp", "a.jpg",
                                                                "Z.jpg", "b.gif", "c.gif"}));

  // A folder cannot move into itself or below itself.
  EXPECT_FALSE(g.moveItem(a, b));
  EXPECT_FALSE(g.moveItem(a, a));
  EXPECT_TRUE(g.moveItem(deep, a));
  EXPECT_EQ(deep->getParent(), a);
  EXPECT_STREQ(deep->getPath().c_str(), "A");
}

// p is shown by document 1200 alone and q by 1200 and 1300, so removing 1200 takes the last
// document from p but not from q.
TEST_F(Gallery, DocumentsMarkAndRevivePictures) {
  vsGalary g("m", nullptr);
  vsGalaryItem* p = picture(mtGalaryGif, "p.gif");
  vsGalaryItem* q = picture(mtGalaryGif, "q.gif");
  ASSERT_TRUE(g.addItem(p));
  ASSERT_TRUE(g.addItem(q));
  const vDateTime when(2021, 1, 1);
  g.addDocument(1200, nameSet({"1.gif", "2.gif"}).get(), when);
  g.addDocument(1300, nameSet({"2.gif"}).get(), when);

  // Cleared so that the next check sees only what removeDocument itself reports.
  g.setChanged(false);
  g.removeDocument(1200);
  EXPECT_TRUE(g.isChanged());
  EXPECT_TRUE(p->isDeleted()) << "the last document of p went";
  EXPECT_FALSE(q->isDeleted());
  g.setChanged(false);
  g.removeDocument(4444);
  EXPECT_FALSE(g.isChanged()) << "a document the gallery does not know changes nothing";

  // Attaching a document to a picture marked deleted brings it back, with the new date. This works
  // because the marked item stays in the tree until a save.
  g.addDocument(1400, nameSet({"1.gif"}).get(), vDateTime(2022, 2, 2));
  EXPECT_FALSE(p->isDeleted()) << "shown again before a save";
  EXPECT_EQ(p->getDate(), vDateTime(2022, 2, 2));

  vLongSet keep(64, 64);
  keep.add(1400);
  // q is left with 1300 only, which is not in the set, so it loses its last document and is
  // marked; p has 1400 and stays. The result tells whether something was marked, so the same call
  // a second time gives false.
  EXPECT_TRUE(g.retainDocuments(keep));
  EXPECT_TRUE(q->isDeleted());
  EXPECT_FALSE(p->isDeleted());
  EXPECT_FALSE(g.retainDocuments(keep)) << "nothing more to mark";
}

TEST_F(Gallery, SaveMovesDeletedPicturesOutOfTheArchive) {
  vsDocArchive* arc = makeArchive();
  vsGalary g("m", arc);
  for (const char* t : {"a.gif", "b.gif", "c.gif"}) ASSERT_TRUE(g.addItem(picture(mtGalaryGif, t)));
  // The first argument fixes the content, so the same call later yields the bytes to compare with.
  for (uint32_t n = 1; n <= 3; ++n) ASSERT_TRUE(store(g, n, randomBytes(n, 500)));
  g.markDeleted(g.findItem("2.gif"));

  // A replaced picture shares its number with its successor: the successor's
  // bytes must stay in the archive.
  ASSERT_TRUE(g.addItem(picture(mtGalaryGif, "c.gif")));
  ASSERT_TRUE(store(g, 3, randomBytes(33, 700)));

  ASSERT_TRUE(g.save(file().c_str()));
  EXPECT_EQ(readFile(dir_ / "Removed/2.gif"), randomBytes(2, 500));
  EXPECT_FALSE(arc->exists(2));
  EXPECT_EQ(archived(*arc, 3), randomBytes(33, 700));
  EXPECT_FALSE(fileExists(dir_ / "Removed/3.gif"));
  EXPECT_EQ(archived(*arc, 1), randomBytes(1, 500));

  vsGalary back("m", arc);
  ASSERT_TRUE(back.load(file().c_str()));
  EXPECT_EQ(childTitles(back.getRoot()), (std::vector<std::string>{"a.gif", "c.gif"}));
  EXPECT_STREQ(back.findItem("3.gif")->getTitle().c_str(), "c.gif");
}

// Without an archive a picture is a file named by its key in the gallery file's folder, and saving
// moves the files of deleted pictures to "Removed" below it.
TEST_F(Gallery, SaveMovesDeletedPictureFilesWithoutArchive) {
  vsGalary g("m", nullptr);
  ASSERT_TRUE(g.addItem(picture(mtGalaryJpg, "a.jpg")));
  ASSERT_TRUE(g.addItem(picture(mtGalaryJpg, "b.jpg")));
  writeFile(dir_ / "1.jpg", "one");
  writeFile(dir_ / "2.jpg", "two");
  g.markDeleted(g.findItem("2.jpg"));
  ASSERT_TRUE(g.save(file().c_str()));
  EXPECT_EQ(readFile(dir_ / "Removed/2.jpg"), "two");
  EXPECT_FALSE(fileExists(dir_ / "2.jpg"));
  EXPECT_EQ(readFile(dir_ / "1.jpg"), "one");

  // "Removed" that cannot be made: the save fails before writing anything.
  ASSERT_TRUE(g.addItem(picture(mtGalaryJpg, "c.jpg")));
  g.markDeleted(g.findItem("3.jpg"));
  const std::string before = readFile(file());
  storage_test::ScratchDir other;
  // A plain file already has the name, so the folder cannot be created. The pending deletion of
  // 3.jpg is what makes the save need it.
  writeFile(other / "Removed", "a file, not a folder");
  EXPECT_FALSE(g.save((other / "law.glr").c_str()));
  EXPECT_TRUE(g.isError());
  EXPECT_TRUE(g.isChanged()) << "unsaved changes are still marked";
  EXPECT_FALSE(fileExists(other / "law.glr"));
}

// Numbers 3 and 1005 get bytes but no item in the tree, so packing has to erase exactly these two
// and leave 1 and 2 untouched.
TEST_F(Gallery, PackErasesEntriesNoItemNames) {
  vsDocArchive* arc = makeArchive();
  vsGalary g("m", arc);
  ASSERT_TRUE(g.addItem(picture(mtGalaryGif, "a.gif")));
  ASSERT_TRUE(g.addItem(picture(mtGalaryGif, "b.gif")));
  for (uint32_t n = 1; n <= 3; ++n) ASSERT_TRUE(store(g, n, randomBytes(n, 300)));
  ASSERT_TRUE(store(g, 1005, randomBytes(5, 300)));
  ASSERT_TRUE(g.packArchive());
  EXPECT_EQ(archived(*arc, 1), randomBytes(1, 300));
  EXPECT_EQ(archived(*arc, 2), randomBytes(2, 300));
  EXPECT_FALSE(arc->exists(3));
  EXPECT_FALSE(arc->exists(1005));
}

// A valid name is a number from 1 to 16777215, a dot and gif, jpg or bmp in either case, and
// nothing before or after. Leading zeros are accepted. The last case has a number too large for 32
// bits, which must be refused and not wrapped.
TEST_F(Gallery, PictureNamesFromOutside) {
  struct Case {
    const char* name;
    bool ok;
  };
  const Case cases[] = {
      {"12.gif", true},           {"7.JPG", true},       {"0012.bmp", true},
      {"16777215.gif", true},     {"0.gif", false},      {"16777216.gif", false},
      {"12.png", false},          {"12", false},         {".gif", false},
      {"a12.gif", false},         {"../12.gif", false},  {"12.gif/..", false},
      {"sub/12.gif", false},      {"12.gif.gif", false}, {"", false},
      {"99999999999.gif", false},
  };
  for (const Case& c : cases) EXPECT_EQ(vsGalary::isPictureName(c.name), c.ok) << c.name;

  // A merged gallery: pictures with bad names are refused, the others taken.
  vsGalary other("o", nullptr);
  vsGalaryItem* good = picture(mtGalaryGif, "g.gif");
  ASSERT_TRUE(other.addItem(good));
  good->setDate(vDateTime(2023, 1, 1));
  vsGalaryItem* bad = picture(mtGalaryGif, "bad.gif");
  ASSERT_TRUE(other.addItem(bad));
  // Replaces the key 2.gif that adding gave. Its date is new enough, so the name is the only
  // reason for the refusal.
  bad->setName("../../etc.gif");
  bad->setDate(vDateTime(2023, 1, 1));
  vsGalaryItem* old = picture(mtGalaryGif, "old.gif");
  ASSERT_TRUE(other.addItem(old));
  old->setDate(vDateTime(2000, 1, 1));

  vsGalary mine("m", nullptr);
  ASSERT_TRUE(mine.addItem(picture(mtGalaryGif, "mine.gif"))); // 1.gif: takes the copy
  // The result is false because one picture was refused, yet the merge goes on: 1.gif is taken,
  // and 3.gif is left out by its date without being an error. The error text names the refused
  // picture.
  EXPECT_FALSE(mine.mergeFrom(other, vDateTime(2022, 1, 1)));
  EXPECT_EQ(mine.getCode(), uint32_t(erFileOpen));
  EXPECT_STREQ(mine.getText(), "../../etc.gif");
  EXPECT_EQ(mine.findItem("../../etc.gif"), nullptr);
  ASSERT_NE(mine.findItem("1.gif"), nullptr);
  EXPECT_EQ(mine.findItem("1.gif")->getDate(), vDateTime(2023, 1, 1));
  EXPECT_EQ(mine.findItem("3.gif"), nullptr) << "older than the date";
  // Still one child, because the copy of 1.gif took the place of the picture with the same key.
  EXPECT_EQ(mine.getRoot()->getChildren()->getCount(), 1);
}

// Sends pictures from one archive through a package file into a second archive, then from the same
// package into a plain folder. The sizes differ so that records mixed up on the way would show.
TEST_F(Gallery, ExportImportBetweenArchivesAndFolders) {
  vsDocArchive* from = makeArchive("from");
  vsGalary g("m", from);
  ASSERT_TRUE(g.addItem(picture(mtGalaryGif, "a.gif")));
  ASSERT_TRUE(g.addItem(picture(mtGalaryJpg, "b.jpg")));
  ASSERT_TRUE(g.addItem(picture(mtGalaryGif, "old.gif")));
  ASSERT_TRUE(store(g, 1, randomBytes(1, 5000)));
  ASSERT_TRUE(store(g, 2, randomBytes(2, 9000)));
  ASSERT_TRUE(store(g, 3, randomBytes(3, 100)));
  g.addDocument(1200, nameSet({"1.gif", "2.jpg"}).get(), vDateTime(2024, 1, 1));
  // Older than the date passed to exportPictures, while the first two got 2024 from addDocument.
  // This is why two pictures are sent and number 3 never reaches the target.
  g.findItem("3.gif")->setDate(vDateTime(2001, 1, 1));
  ASSERT_TRUE(g.save(file().c_str()));
  ASSERT_TRUE(g.load(file().c_str()));

  vFileStream pack;
  ASSERT_TRUE(pack.openWrite((dir_ / "pictures.pkg").c_str()));
  Texts sent;
  ASSERT_TRUE(g.exportPictures(dir_.path().c_str(), &pack, vDateTime(2020, 1, 1), &sent));
  ASSERT_EQ(sent.texts.size(), 1u);
  EXPECT_EQ(sent.texts[0], cp("Отгружено 2 картинок"));
  EXPECT_EQ(sent.flags[0], PROGRESS_TEXT_LOG_LIST | PROGRESS_TEXT_LOG_FILE);
  pack.close();

  // Into another module's archive.
  vsDocArchive* to = makeArchive("to");
  vsGalary target("t", to);
  // The same stream object is used again for reading, which is why it was closed after the export.
  ASSERT_TRUE(pack.openRead((dir_ / "pictures.pkg").c_str()));
  Texts received;
  ASSERT_TRUE(target.importPictures(dir_.path().c_str(), &pack, &received));
  EXPECT_EQ(received.texts.at(0), cp("Принято 2 картинок"));
  EXPECT_EQ(archived(*to, 1), randomBytes(1, 5000));
  EXPECT_EQ(archived(*to, 2), randomBytes(2, 9000));
  EXPECT_FALSE(to->exists(3));
  pack.close();

  // Into a gallery folder without archive: one file per picture.
  storage_test::ScratchDir plain;
  vsGalary files("f", nullptr);
  ASSERT_TRUE(pack.openRead((dir_ / "pictures.pkg").c_str()));
  // Here the sink is null: progress messages are optional.
  ASSERT_TRUE(files.importPictures(plain.path().c_str(), &pack, nullptr));
  EXPECT_EQ(readFile(plain / "1.gif"), randomBytes(1, 5000));
  EXPECT_EQ(readFile(plain / "2.jpg"), randomBytes(2, 9000));
  pack.close();
}

TEST_F(Gallery, ImportRefusesBadNamesAndShortRecords) {
  // Builds one package record: u32 name length, name, u32 size, bytes. The size is passed apart
  // from the bytes so that a case can claim more than it holds, as the last one does with 1000
  // against 2.
  auto record = [](const std::string& name, const std::string& bytes, uint32_t size) {
    std::string out;
    for (uint32_t v : {uint32_t(name.size())})
      for (int i = 0; i < 4; ++i) out += char(v >> (8 * i));
    out += name;
    for (int i = 0; i < 4; ++i) out += char(size >> (8 * i));
    return out + bytes;
  };
  struct Case {
    const char* what;
    std::string data;
  };
  const Case cases[] = {
      {"a path in the name", record("../1.gif", "xx", 2)},
      {"a name without number", record("evil.gif", "xx", 2)},
      {"a size past the data", record("1.gif", "xx", 1000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    storage_test::ScratchDir plain;
    vsGalary g("f", nullptr);
    vMemStream in;
    in.writeBlock(c.data.data(), uint32_t(c.data.size()));
    in.seek(0);
    // Imports into a subfolder, so "../1.gif" would end up in plain itself. Both places are
    // checked below, which also shows that the short record leaves no partial file.
    EXPECT_FALSE(g.importPictures((plain / "pics").c_str(), &in, nullptr));
    EXPECT_TRUE(g.isError());
    EXPECT_FALSE(fileExists(plain / "1.gif"));
    EXPECT_FALSE(fileExists(plain / "pics/1.gif"));
  }
}

// Splits a picture into binary items of at most the block size; 0 means one piece. Ten bytes by 4
// give 4, 4, 2, and by 5 give 5, 5 with no empty item after them. An empty picture and an unknown
// number both succeed with an empty list.
TEST_F(Gallery, PictureBlocks) {
  vsDocArchive* arc = makeArchive();
  vsGalary g("m", arc);
  ASSERT_TRUE(store(g, 1, randomBytes(1, 10)));
  ASSERT_TRUE(store(g, 2, ""));
  struct Case {
    uint32_t number;
    uint32_t block;
    std::vector<int32_t> sizes;
  };
  const Case cases[] = {
      {1, 0, {10}}, {1, 4, {4, 4, 2}}, {1, 5, {5, 5}}, {1, 64, {10}}, {2, 4, {}}, {99, 4, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("picture " + std::to_string(c.number) + " block " + std::to_string(c.block));
    vPrmList list;
    EXPECT_TRUE(g.getPictureBlocks(c.number, list, c.block));
    std::vector<int32_t> sizes;
    std::string joined;
    for (int32_t i = 0; i < list.getCount(); ++i) {
      EXPECT_EQ(list.getPrm(i)->getType(), vPrm::typeBinary);
      sizes.push_back(list.sizeAt(i));
      joined.append(static_cast<const char*>(list.getPrm(i)->getData()), size_t(list.sizeAt(i)));
    }
    EXPECT_EQ(sizes, c.sizes);
    // Only picture 1 yields blocks, so the joined pieces are compared with its bytes.
    if (!c.sizes.empty()) {
      EXPECT_EQ(joined, randomBytes(1, 10));
    }
  }
}

TEST_F(Gallery, MoveFilesIntoTheArchive) {
  vsDocArchive* arc = makeArchive();
  vsGalary g("m", arc);
  vsGalaryItem* p = picture(mtGalaryGif, "p.gif");
  ASSERT_TRUE(g.addItem(p));
  // Adding gave the key 1.gif; this one with leading zeros has to match the file's name in the
  // source folder. Moving it into the archive rewrites the key from the number, so 007.gif becomes
  // 7.gif, and the source file is gone.
  p->setName("007.gif");
  storage_test::ScratchDir source;
  writeFile(source / "007.gif", "seven");
  ASSERT_TRUE(g.moveFilesToArchive(nullptr, source.path().c_str()));
  EXPECT_STREQ(p->getName().c_str(), "7.gif");
  EXPECT_EQ(archived(*arc, 7), "seven");
  EXPECT_FALSE(fileExists(source / "007.gif"));
}

TEST_F(Gallery, DamagedFilesFailCleanly) {
  vsGalary g("m", nullptr);
  vsGalaryItem* f = folder("F");
  ASSERT_TRUE(g.addItem(f));
  ASSERT_TRUE(g.addItem(picture(mtGalaryGif, "a.gif"), f));
  g.addDocument(1200, nameSet({"1.gif"}).get(), vDateTime(2024, 1, 1));
  const std::string bytes = serialised(g);
  // Tries each shorter prefix, from the empty file up to one byte less than the whole, so a cut
  // inside any length, count or text must be noticed.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    writeFile(file(), bytes.substr(0, cut));
    vsGalary back("m", nullptr);
    EXPECT_FALSE(back.load(file().c_str())) << "cut at " << cut;
    EXPECT_TRUE(back.isError()) << "cut at " << cut;
  }

  // Folders nested without end (each claims one child folder) are refused.
  std::string deep;
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) deep += char(v >> (8 * i));
  };
  u32(0);
  for (int level = 0; level < 10000; ++level) {
    // One level is name "F", title "F", two zero words, an empty document set, a child count of 1
    // and the type of that child. The next round writes the promised folder, so the nesting grows
    // by one each time.
    u32(1), deep += "F", u32(1), deep += "F", u32(0), u32(0);
    // The empty set is five zero bytes: one byte and two u16 words. The length is given because a
    // C string of zeros would come out empty.
    deep += std::string("\0\0\0\0\0", 5);
    u32(1), u32(mtGalaryFolder);
  }
  writeFile(file(), deep);
  vsGalary back("m", nullptr);
  EXPECT_FALSE(back.load(file().c_str()));

  // A child of an unknown type is refused.
  std::string odd = bytes;
  // The root's name holds no F, so the first one found is the folder's name. Four bytes before it
  // is the name length, and four more the type word.
  const size_t typeAt = odd.find('F') - 8; // the type word before the folder's name length
  // The low byte comes first, so changing this one turns the whole word into 9.
  odd[typeAt] = 9;
  writeFile(file(), odd);
  EXPECT_FALSE(back.load(file().c_str()));
}

} // namespace
