// The gallery windows' rules: new folder titles, duplicate titles refused on
// rename and drop, drops a tree refuses, and the store of a document's
// pictures with the checksum of the gallery bytes as received.
#include "docwindows/vgallerycore.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "foundation/vcodepage.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "common/netservers.h"
#include "storage/vsgalary.h"
#include "view/vobject.h"

namespace {

std::string cp(const char* utf8) {
  return vToCp1251(utf8);
}
std::string utf(const vString& s) {
  return vFromCp1251(s.c_str());
}

vsGalaryItem* folder(vsGalary& g, const char* title, vsGalaryItem* in = nullptr) {
  auto* f = new vsGalaryItem(cp(title).c_str());
  g.addItem(f, in);
  return f;
}
vsGalaryItem* picture(vsGalary& g, const char* title, vsGalaryItem* in = nullptr) {
  auto* p = new vsGalaryPicture(mtGalaryGif);
  p->setTitle(cp(title).c_str());
  g.addItem(p, in);
  return p;
}

TEST(GalleryRules, NewFolderTitlesAreTheFirstFreeInTheWholeTree) {
  vsGalary g(cp("\"Закон\"").c_str(), nullptr);
  EXPECT_EQ(utf(vNewGalleryFolderTitle(g.getRoot())), "Новая папка");
  vsGalaryItem* sub = folder(g, "Схемы");
  folder(g, "Новая папка", sub); // deeper down counts too
  EXPECT_EQ(utf(vNewGalleryFolderTitle(g.getRoot())), "Новая папка2");
  folder(g, "Новая папка2");
  EXPECT_EQ(utf(vNewGalleryFolderTitle(g.getRoot())), "Новая папка3");
}

TEST(GalleryRules, DuplicateTitlesAreRefusedInAnyCase) {
  vsGalary g(cp("\"Закон\"").c_str(), nullptr);
  vsGalaryItem* maps = folder(g, "Карты");
  picture(g, "map.gif", maps);
  vsGalaryItem* other = picture(g, "plan.gif", maps);
  vsGalaryItem* loose = picture(g, "MAP.GIF");
  g.setChanged(false);
  vString message;
  EXPECT_FALSE(vGalleryRename(g, other, "Map.Gif", message));
  EXPECT_EQ(utf(other->getTitle()), "plan.gif");
  EXPECT_EQ(utf(message), "Рисунок с именем \"Map.Gif\" уже существует в папке \"Карты\". ");
  EXPECT_FALSE(g.isChanged());
  EXPECT_TRUE(vGalleryRename(g, other, "plan2.gif", message));
  EXPECT_TRUE(g.isChanged());

  // Dropping the root's MAP.GIF into "Карты", which holds map.gif.
  EXPECT_EQ(vGalleryDropItem(g, loose, maps, message), galleryDropDuplicate);
  EXPECT_EQ(loose->getParent(), g.getRoot());
  EXPECT_EQ(utf(message), "Рисунок с именем \"MAP.GIF\" уже существует в папке \"Карты\". ");
}

TEST(GalleryRules, DropsOntoItselfItsParentOrInsideItAreRefused) {
  vsGalary g(cp("\"Закон\"").c_str(), nullptr);
  vsGalaryItem* a = folder(g, "А");
  vsGalaryItem* b = folder(g, "Б", a);
  vsGalaryItem* c = folder(g, "В", b);
  vsGalaryItem* pic = picture(g, "x.gif", c);
  vString message;
  EXPECT_EQ(vGalleryDropItem(g, a, a, message), galleryDropRefused);
  EXPECT_EQ(vGalleryDropItem(g, b, a, message), galleryDropRefused);   // its parent
  EXPECT_EQ(vGalleryDropItem(g, a, c, message), galleryDropRefused);   // its own subfolder
  EXPECT_EQ(vGalleryDropItem(g, a, pic, message), galleryDropRefused); // a picture inside it
  EXPECT_EQ(b->getParent(), a);
  EXPECT_EQ(vGalleryDropItem(g, pic, b, message), galleryDropMoved);
  EXPECT_EQ(pic->getParent(), b);
  // Onto a picture of the folder it is in: nothing to do.
  vsGalaryItem* other = picture(g, "y.gif", b);
  EXPECT_EQ(vGalleryDropItem(g, pic, other, message), galleryDropNothing);
  // No target: the root.
  EXPECT_EQ(vGalleryDropItem(g, c, nullptr, message), galleryDropMoved);
  EXPECT_EQ(c->getParent(), g.getRoot());
}

TEST(GalleryRules, TheStoreSendsTheReceivedBytesChecksumAndDistinctTitles) {
  // The gallery as a service answers it.
  vsGalary served(cp("\"Закон\"").c_str(), nullptr);
  picture(served, "map.gif");
  vMemStream wire(4096, 4096);
  ASSERT_TRUE(served.put(&wire));
  const std::string received(reinterpret_cast<const char*>(wire.getBuffer()),
                             wire.getContentSize());

  vDocGalleryStore store(cp("\"Закон\"").c_str());
  ASSERT_TRUE(store.received(received.data(), uint32_t(received.size())));
  EXPECT_EQ(
      store.receivedChecksum(),
      uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(received.data()), uInt(received.size()))));
  for (const char* bytes : {"GIF89a-one", "GIF89a-two"}) {
    auto p = std::make_unique<vsGalaryPicture>(mtGalaryGif);
    p->setTitle("map.gif");
    store.add(std::move(p), bytes);
  }
  store.placeAllAtRoot();
  vPrmList record;
  ASSERT_TRUE(store.build(record, true));
  // The checksum, then per picture its key and its bytes (N and N blocks),
  // then the gallery.
  ASSERT_EQ(record.getCount(), 1 + 3 + 3 + 1);
  EXPECT_EQ(uint32_t(record.getInt(0)), store.receivedChecksum());
  EXPECT_STREQ(record.getText(1), "2.gif");
  EXPECT_STREQ(record.getText(4), "3.gif");
  EXPECT_EQ(utf(store.pictures()[0].item->getTitle()), "map_1.gif");
  EXPECT_EQ(utf(store.pictures()[1].item->getTitle()), "map_2.gif");
}

TEST(GalleryRules, WithoutAlwaysAddAPictureOfTheSameTitleIsReplaced) {
  vsGalary served(cp("\"Закон\"").c_str(), nullptr);
  picture(served, "map.gif");
  vMemStream wire(4096, 4096);
  ASSERT_TRUE(served.put(&wire));
  vDocGalleryStore store(cp("\"Закон\"").c_str());
  ASSERT_TRUE(store.received(wire.getBuffer(), wire.getContentSize()));
  auto p = std::make_unique<vsGalaryPicture>(mtGalaryGif);
  p->setTitle("map.gif");
  p->setParent(store.gallery().getRoot());
  EXPECT_EQ(utf(p->getAddModeText()), "Заменить");
  store.add(std::move(p), "GIF89a-new");
  vPrmList record;
  ASSERT_TRUE(store.build(record, false));
  // The new picture takes the old one's key.
  EXPECT_STREQ(record.getText(1), "1.gif");
  // A picture kept outside the gallery is not sent.
  vDocGalleryStore none(cp("\"Закон\"").c_str());
  ASSERT_TRUE(none.received(wire.getBuffer(), wire.getContentSize()));
  none.add(std::make_unique<vsGalaryPicture>(mtGalaryGif), "x");
  vPrmList empty;
  EXPECT_FALSE(none.build(empty, false));
  EXPECT_EQ(empty.getCount(), 1);
}

// The pictures of an edited text offered to the gallery: one for each
// source (two files of one name in different folders stay two), a picture
// of this module or a file named by a received document none; after the
// store each element names its picture in the module.
TEST(GalleryRules, TheTextsPicturesAreCollectedBySourceAndNamedInTheModuleOnceStored) {
  // A 1 by 1 GIF, byte by byte.
  const std::string gif(
      "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00"
      ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
      35);
  nettest::TempDir dir;
  std::filesystem::create_directories(dir.file("one"));
  std::filesystem::create_directories(dir.file("two"));
  nettest::writeFile(dir.file("one/map.gif"), gif);
  nettest::writeFile(dir.file("two/map.gif"), gif + "two");
  vPictureElement a(dir.file("one/map.gif").c_str(), true), again(a.getSource().c_str(), true),
      b(dir.file("two/map.gif").c_str(), true), received(dir.file("one/map.gif").c_str(), false);
  for (vPictureElement* e : {&a, &again, &b}) ASSERT_TRUE(e->loadFile());
  received.loadFile();

  vsGalary served(cp("\"Закон\"").c_str(), nullptr);
  vMemStream wire(4096, 4096);
  ASSERT_TRUE(served.put(&wire));
  vDocGalleryStore store(cp("\"Закон\"").c_str());
  ASSERT_TRUE(store.received(wire.getBuffer(), wire.getContentSize()));
  store.collect({&a, &again, &b, &received});
  ASSERT_EQ(store.pictures().size(), 2u);
  EXPECT_EQ(store.pictures()[0].elements.size(), 2u);
  EXPECT_EQ(store.pictures()[0].bytes, gif);
  EXPECT_EQ(store.pictures()[1].bytes, gif + "two");
  EXPECT_EQ(utf(store.pictures()[1].item->getTitle()), "map.gif");

  // Only the first goes into the gallery; the answer stores it.
  store.pictures()[0].item->setParent(store.gallery().getRoot());
  vPrmList record;
  ASSERT_TRUE(store.build(record, true));
  store.sent();
  EXPECT_EQ(store.end(), vDocGalleryStore::outcomeNoAnswer);
  store.answerItem(vPrm(int32_t(1)));
  EXPECT_EQ(store.end(), vDocGalleryStore::outcomeStored);
  store.applyToElements(5);
  EXPECT_STREQ(a.getSource().c_str(), "/5/1.gif");
  EXPECT_STREQ(again.getSource().c_str(), "/5/1.gif");
  EXPECT_EQ(b.pictureNumber(), 0);

  // Another attempt sends the same picture under the same key, once.
  vPrmList second;
  ASSERT_TRUE(store.build(second, true));
  EXPECT_EQ(second.getCount(), record.getCount());
  EXPECT_STREQ(second.getText(1), record.getText(1));
  EXPECT_EQ(store.gallery().getRoot()->getChildren()->getCount(), 1);
  store.sent();
  store.answerItem(vPrm(int32_t(0)));
  EXPECT_EQ(store.end(), vDocGalleryStore::outcomeRefused);
}

} // namespace
