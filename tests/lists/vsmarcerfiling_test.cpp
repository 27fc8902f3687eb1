// Filing bookmarks as the bookmark dialogs do: replacing a same-named
// bookmark of the same kind only, editing under a new name, documents added
// to a list bookmark, renaming from a folder tree, free names.
#include "lists/vsmarcerfiling.h"

#include <gtest/gtest.h>

#include "foundation/vinifile.h"
#include "foundation/vprm.h"
#include "lists/vsmarcer.h"
#include "marcer_test_util.h"
#include "searchcore/vdocset.h"

using namespace marcertest;

namespace {

vString V(const char* utf8) {
  return vString(cp(utf8).c_str());
}

struct Store {
  explicit Store(const std::string& work) : store(host, work) {
    EXPECT_TRUE(store.loadPaths(ini));
    host.runTimers();
  }
  vsMarcerItem* bookmarks() { return store.root()->items().front().get(); }
  FakeHost host;
  vIniFile ini;
  vsMarcer store;
};

std::unique_ptr<vsMarcerItem> textMark(const char* utf8, const char* comment) {
  auto item = std::make_unique<vsTextMarcer>(
      utf8, vsMarcerDescriptor::make(vsMarcerDescriptor::classPlain, 1, 11));
  item->comment = vString(cp(comment).c_str());
  return item;
}

vsMarcerItem* childNamed(vsMarcerItem* folder, const char* utf8, int32_t kind) {
  for (auto& c : folder->items())
    if (c->kind() == kind && c->getBaseName().compare(cp(utf8).c_str()) == 0) return c.get();
  return nullptr;
}

int countNamed(vsMarcerItem* folder, const char* utf8) {
  int n = 0;
  for (auto& c : folder->items())
    if (c->getBaseName().compare(cp(utf8).c_str()) == 0) ++n;
  return n;
}

} // namespace

TEST(MarcerFiling, ReplacingTakesOnlyABookmarkOfTheSameKind) {
  TempFolder work;
  Store s(work.path());
  const std::string b = work.path() + "/Закладки/";
  s.store.addItem(vsMarcerItem::makeNamed(vsMarcerItem::kindFolder, V("Закон")), s.bookmarks());
  s.store.addItem(textMark("Закон", "old"), s.bookmarks());
  auto list = std::make_unique<vsListMarcer>(
      "Закон", vsMarcerDescriptor::make(vsMarcerDescriptor::classDocList, 1, 9));
  s.store.addItem(std::move(list), s.bookmarks());
  s.host.runTimers();
  ASSERT_TRUE(s.store.load());

  // A folder and a list of that name are never what a text bookmark replaces.
  vsMarcerItem* same = vsSameNamedBookmark(s.bookmarks(), vsMarcerItem::kindText, V("Закон"));
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(same->kind(), vsMarcerItem::kindText);
  EXPECT_EQ(vsSameNamedBookmark(s.bookmarks(), vsMarcerItem::kindFolder, V("Закон")), nullptr);
  EXPECT_EQ(vsSameNamedBookmark(s.bookmarks(), vsMarcerItem::kindQuery, V("Закон")), nullptr);

  auto fresh = textMark("x", "new");
  ASSERT_TRUE(vsNameBookmark(*fresh, V("Закон")));
  vsMarcerItem* filed = vsFileBookmark(s.store, std::move(fresh), s.bookmarks(), same);
  ASSERT_NE(filed, nullptr);
  EXPECT_EQ(filed->path(), b + "Закон.vtq");
  s.host.runTimers();
  // On disk: the new text bookmark in the old one's file, the list and the
  // folder untouched, no numbered copy.
  EXPECT_FALSE(std::filesystem::exists(b + "Закон2.vtq"));
  EXPECT_TRUE(std::filesystem::is_directory(b + "Закон"));
  EXPECT_TRUE(std::filesystem::exists(b + "Закон.vdq"));
  ASSERT_TRUE(s.store.load());
  EXPECT_EQ(countNamed(s.bookmarks(), "Закон"), 3);
  vsMarcerItem* now = childNamed(s.bookmarks(), "Закон", vsMarcerItem::kindText);
  ASSERT_NE(now, nullptr);
  EXPECT_STREQ(now->comment.c_str(), "new");
  // A later save does not bring the replaced one back.
  ASSERT_TRUE(s.store.saveAll());
  s.host.runTimers();
  ASSERT_TRUE(s.store.load());
  EXPECT_EQ(countNamed(s.bookmarks(), "Закон"), 3);
}

TEST(MarcerFiling, WithoutReplacingANewcomerTakesTheNextNumber) {
  TempFolder work;
  Store s(work.path());
  s.store.addItem(textMark("Акт", "first"), s.bookmarks());
  auto second = textMark("x", "second");
  ASSERT_TRUE(vsNameBookmark(*second, V("Акт")));
  vsFileBookmark(s.store, std::move(second), s.bookmarks(), nullptr);
  s.host.runTimers();
  const std::string b = work.path() + "/Закладки/";
  EXPECT_TRUE(std::filesystem::exists(b + "Акт.vtq"));
  EXPECT_TRUE(std::filesystem::exists(b + "Акт2.vtq"));
}

TEST(MarcerFiling, NamesThatAreRefused) {
  const struct {
    const char* typed;
    bool ok;
    const char* path;
  } cases[] = {
      {"Договор", true, "Договор.vtq"},
      {"  Договор  ", true, "Договор.vtq"},
      {"a/b", true, "a_b.vtq"},
      {"..", false, ""},
      {".", false, ""},
      {"   ", false, ""},
      {"///", false, ""},
  };
  for (const auto& c : cases) {
    vsTextMarcer item;
    EXPECT_EQ(vsNameBookmark(item, vString(cp(c.typed).c_str())), c.ok) << c.typed;
    if (c.ok) {
      EXPECT_EQ(item.path(), c.path) << c.typed;
    }
  }
}

TEST(MarcerFiling, EditUnderANewNameLeavesNoOldFile) {
  TempFolder work;
  Store s(work.path());
  const std::string b = work.path() + "/Закладки/";
  s.store.addItem(textMark("Старое", "c1"), s.bookmarks());
  s.store.addItem(textMark("Сосед", "n"), s.bookmarks());
  s.host.runTimers();
  vsMarcerItem* item = childNamed(s.bookmarks(), "Старое", vsMarcerItem::kindText);
  ASSERT_NE(item, nullptr);
  // A refused name changes nothing.
  EXPECT_FALSE(vsEditBookmark(s.store, item, V(".."), V("c2"), 5));
  EXPECT_TRUE(std::filesystem::exists(b + "Старое.vtq"));
  ASSERT_TRUE(vsEditBookmark(s.store, item, V("Новое"), V("c2"), 0x00FF00));
  s.host.runTimers();
  EXPECT_EQ(namesIn(b), (std::vector<std::string>{"История запросов", "Новое.vtq", "Сосед.vtq"}));
  ASSERT_TRUE(s.store.load());
  vsMarcerItem* again = childNamed(s.bookmarks(), "Новое", vsMarcerItem::kindText);
  ASSERT_NE(again, nullptr);
  EXPECT_STREQ(again->comment.c_str(), "c2");
  EXPECT_EQ(again->getColour(), 0x00FF00);
  // The same name again rewrites in place.
  ASSERT_TRUE(vsEditBookmark(s.store, again, V("Новое"), V("c3"), 1));
  EXPECT_TRUE(std::filesystem::exists(b + "Новое.vtq"));
}

TEST(MarcerFiling, DocumentsAddedToAListBookmark) {
  TempFolder work;
  Store s(work.path());
  // A list made by "Новый ...": module 7, search kind 9, an empty parameter
  // list and an empty set of module 7.
  auto d = vsNewListDescriptor(7);
  const std::string head = d->bytes.substr(0, 10);
  EXPECT_EQ(head, u32(7) + std::string("\x09\x03", 2) + u32(0));
  vDocSet set;
  ASSERT_TRUE(vsDescriptorDocSet(*d, set));
  EXPECT_EQ(set.count(), 0);
  EXPECT_EQ(set.firstModule(), 7);

  auto list = vsMarcerItem::makeNamed(vsMarcerItem::kindList, V("Мой список"));
  list->setDescriptor(std::move(d));
  vsMarcerItem* raw = list.get();
  s.store.addItem(std::move(list), s.bookmarks());
  vDocSet add;
  add.add(7, 5);
  add.add(7, 9);
  ASSERT_TRUE(vsAddToListBookmark(s.store, raw, add));
  vDocSet more;
  more.add(7, 9);
  more.add(7, 12);
  ASSERT_TRUE(vsAddToListBookmark(s.store, raw, more));
  s.host.runTimers();
  ASSERT_TRUE(s.store.load());
  vsMarcerItem* back = childNamed(s.bookmarks(), "Мой список", vsMarcerItem::kindList);
  ASSERT_NE(back, nullptr);
  ASSERT_NE(back->getDescriptor(), nullptr);
  EXPECT_EQ(back->getDescriptor()->bytes.substr(0, 10), head);
  vDocSet got;
  ASSERT_TRUE(vsDescriptorDocSet(*back->getDescriptor(), got));
  EXPECT_EQ(got.count(), 3);
  for (int32_t n : {5, 9, 12}) EXPECT_TRUE(got.contains(7, n)) << n;

  // A parameter list before the content is kept byte for byte.
  vMemStream m(64, 64);
  m.writeInt(uint32_t(7));
  m.writeByte(9);
  m.writeByte(1);
  vPrmList prm;
  prm.add(new vPrm(int32_t(4242)));
  prm.put(&m);
  vsMarcerDescriptor withParams(vsMarcerDescriptor::classDocList);
  withParams.bytes = bytesOf(m);
  vDocSet none;
  EXPECT_FALSE(vsDescriptorDocSet(withParams, none)); // no content yet
  ASSERT_TRUE(vsSetDescriptorDocSet(withParams, add));
  EXPECT_EQ(withParams.bytes.substr(6, m.getContentSize() - 6), bytesOf(m).substr(6));
  EXPECT_EQ(uint8_t(withParams.bytes[5]), 3);
  // A text bookmark has no set to add to.
  auto text = textMark("Т", "");
  EXPECT_FALSE(vsAddToListBookmark(s.store, text.get(), add));
}

TEST(MarcerFiling, RenamingTheHistoryFolderMakesANewOne) {
  TempFolder work;
  Store s(work.path());
  vsMarcerItem* history = s.store.history();
  ASSERT_NE(history, nullptr);
  ASSERT_TRUE(vsRenameFromTree(s.store, history, V("Старые запросы")));
  s.host.runTimers();
  const std::string b = work.path() + "/Закладки/";
  EXPECT_TRUE(std::filesystem::is_directory(b + "Старые запросы"));
  EXPECT_TRUE(std::filesystem::is_directory(b + "История запросов"));
  ASSERT_NE(s.store.history(), nullptr);
  EXPECT_TRUE(s.store.history()->isHistory());
  // The roots keep their names.
  EXPECT_FALSE(vsRenameFromTree(s.store, s.bookmarks(), V("Другое")));
}

TEST(MarcerFiling, FreeNamesCountFromTwo) {
  const struct {
    std::vector<std::string> taken;
    const char* want;
  } cases[] = {
      {{}, "Новая папка"},
      {{"Новая папка"}, "Новая папка2"},
      {{"Новая папка", "Новая папка2", "Новая папка3"}, "Новая папка4"},
      {{"Новая папка2"}, "Новая папка"},
      {{"новая папка"}, "Новая папка"}, // the comparison is exact
  };
  for (const auto& c : cases) {
    vString got = vsUniqueName(vString(cp("Новая папка").c_str()), [&](const vString& n) {
      for (const std::string& t : c.taken)
        if (cp(t.c_str()) == n.c_str()) return true;
      return false;
    });
    EXPECT_STREQ(got.c_str(), cp(c.want).c_str());
  }
}

// A document window's text bookmark: the descriptor it shows, the mark's
// place and a name from the text; the store finds it again for the text.
TEST(MarcerFiling, ATextBookmarkFromWhatTheWindowShows) {
  TempFolder work;
  Store s(work.path());
  // Module 7, kind 11, parameters (document 1000).
  vMemStream form(64, 64);
  form.writeInt(uint32_t(7));
  form.writeByte(11);
  form.writeByte(1);
  vPrmList prm;
  prm.add(new vPrm(int32_t(1000)));
  prm.put(&form);
  vsTextMark mark;
  mark.first = "l12";
  mark.value1 = 3;
  mark.second = "l14";
  mark.value2 = 9;
  auto item = vsMakeTextBookmark(bytesOf(form), mark, V("Статья 12. Сроки\r\nпродолжение"),
                                 V("Закон о недрах"));
  ASSERT_NE(item, nullptr);
  EXPECT_STREQ(item->getBaseName().c_str(), cp("Статья 12. Сроки").c_str());
  EXPECT_EQ(item->getColour(), vsTextMarcer::defaultColour);
  vsFileBookmark(s.store, std::move(item), s.bookmarks(), nullptr);
  s.host.runTimers();
  ASSERT_TRUE(s.store.load());
  std::vector<vsTextMarcer*> found = s.store.collectItems(1000, 11);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_STREQ(found[0]->getTextPos().first.c_str(), "l12");
  EXPECT_EQ(found[0]->getTextPos().value2, 9);
  EXPECT_STREQ(found[0]->description.c_str(), cp("Закон о недрах").c_str());
  EXPECT_EQ(found[0]->descriptorModuleId(), 7);
  // No text: the description names it; an unreadable descriptor makes none.
  auto named = vsMakeTextBookmark(bytesOf(form), mark, V(""), V("Закон о недрах"));
  ASSERT_NE(named, nullptr);
  EXPECT_STREQ(named->getBaseName().c_str(), cp("Закон о недрах").c_str());
  EXPECT_EQ(vsMakeTextBookmark("\x07", mark, V("x"), V("y")), nullptr);
}

// "Сделать закладку ..." of a search window: its criteria become a query
// bookmark whose descriptor is module, kind, a parameter flag and the
// criteria, as a ".vfq" holds it.
TEST(MarcerFiling, AQueryBookmarkFromASearchsCriteria) {
  TempFolder work;
  Store s(work.path());
  auto criteria = std::make_unique<vPrmList>();
  criteria->add(new vPrm(int32_t(42)));
  criteria->add(new vPrm(int32_t(-1)));
  vMemStream form(64, 64);
  form.writeInt(uint32_t(5));
  form.writeByte(9);
  form.writeByte(1);
  criteria->put(&form);
  const std::string expected = bytesOf(form);

  auto item = vsMakeQueryBookmark(5, 9, std::move(criteria), V("Запрос : Вид документа"));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->kind(), vsMarcerItem::kindQuery);
  ASSERT_NE(item->getDescriptor(), nullptr);
  EXPECT_EQ(item->getDescriptor()->bytes, expected);
  EXPECT_EQ(item->getDescriptor()->firstParam, 42);
  // Filed under a name the store keeps: ':' is not one of them.
  vsFileBookmark(s.store, std::move(item), s.bookmarks(), nullptr);
  s.host.runTimers();
  ASSERT_TRUE(s.store.load());
  bool found = false;
  for (const auto& child : s.bookmarks()->items())
    if (child->kind() == vsMarcerItem::kindQuery) {
      found = true;
      ASSERT_NE(child->getDescriptor(), nullptr);
      EXPECT_EQ(child->getDescriptor()->bytes, expected);
    }
  EXPECT_TRUE(found);
}
