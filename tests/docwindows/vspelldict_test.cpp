// The spelling dictionaries: stems, variants, case, the dictionary file and
// its sidecar, merges (checked by iconv and sort -c, and by a child killed
// while it writes), the lock's wait and the set with its settings.
#include "docwindows/vspelldict.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/netservers.h"
#include "foundation/vcodepage.h"
#include "foundation/vdirlock.h"
#include "foundation/vfileio.h"
#include "foundation/vinifile.h"
#include "foundation/vprogress.h"

namespace {

using nettest::readFile;
using nettest::TempDir;
using nettest::writeFile;

std::string cp(const char* utf8) {
  return vToCp1251(utf8);
}
std::string utf(const vString& s) {
  return vFromCp1251(s.c_str());
}
// A dictionary file: the title and the words (UTF-8), CR LF after each line.
std::string vocOf(const char* title, const std::vector<const char*>& words) {
  std::string out = cp(title) + "\r\n";
  for (const char* w : words) out += cp(w) + "\r\n";
  return out;
}
std::vector<std::string> sorted(const vSpellVariants& v) {
  std::vector<std::string> out;
  for (const std::string& s : v) out.push_back(vFromCp1251(s));
  return out;
}

TEST(SpellStem, EndingsAndVowelRules) {
  const struct {
    const char* word;
    const char* stem;
  } cases[] = {
      {"ДЕЛАТЬСЯ", "ДЕЛА"}, // four-letter ending
      {"ДОМАМИ", "ДОМ"},    // three letters
      {"ДАЛИ", "ДАЛИ"},     // "АЛИ" matches, one letter would stay: kept, nothing else tried
      {"КНИГА", "КНИГ"},    // no ending; last letter a vowel
      {"СТОЛ", "СТОЛ"},     // nothing applies
      {"делаться", "ДЕЛА"}, // upper-cased first
      {"ДА", "ДА"},         // under three letters: the word itself
      {"ВОДОЕМ", "ВОДО"},   // "ЕМ" of the table
      {"ПАРАОН", "ПАРА"},   // vowel then consonant of the class, n > 4: two letters cut
  };
  for (const auto& c : cases)
    EXPECT_EQ(utf(vMakeSpellStem(vString(cp(c.word).c_str()))), c.stem) << c.word;
}

TEST(SpellStem, CaseOfTheReplacedWord) {
  const struct {
    const char* word;
    const char* variant;
    const char* written;
  } cases[] = {
      {"ДОМАХ", "домами", "ДОМАМИ"},
      {"Домах", "домами", "Домами"},
      {"домах", "домами", "домами"},
      {"Д", "дом", "Дом"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(utf(vSpellRestoreCase(vString(cp(c.word).c_str()), vString(cp(c.variant).c_str()))),
              c.written)
        << c.word;
}

class SpellFiles : public ::testing::Test {
 protected:
  std::string path(const char* name) const { return dir.file(name); }
  TempDir dir;
};

TEST_F(SpellFiles, LookUpFindsWholeWordsPrefixesAndTheFirstWord) {
  writeFile(path("a.voc"), vocOf("Общий", {"ДОМ", "ДОМА", "ДОМАМИ", "ДОМИК", "КНИГА", "КНИГИ"}));
  vSpellDictionary d(path("a.voc").c_str(), false);
  ASSERT_TRUE(d.open());
  EXPECT_EQ(utf(d.getTitle()), "Общий");
  vString out;
  ASSERT_TRUE(d.find(vString(cp("дома").c_str()), out)); // any case
  EXPECT_EQ(utf(out), "ДОМА");
  ASSERT_TRUE(d.next(out));
  EXPECT_EQ(utf(out), "ДОМАМИ");
  ASSERT_TRUE(d.first(out));
  EXPECT_EQ(utf(out), "ДОМ");
  EXPECT_FALSE(d.find(vString(cp("СТОЛ").c_str()), out));
  // The title is no word.
  EXPECT_FALSE(d.find(vString(cp("ОБЩ").c_str()), out));

  vSpellVariants variants;
  EXPECT_TRUE(d.suggest(vString(cp("книги").c_str()), variants));
  EXPECT_TRUE(variants.empty());
  // Only the beginning of an entry: not found; the stem's entries, lower case.
  EXPECT_FALSE(d.suggest(vString(cp("ДОМАХ").c_str()), variants));
  EXPECT_EQ(sorted(variants), (std::vector<std::string>{"дом", "дома", "домами", "домик"}));
}

TEST_F(SpellFiles, VariantsStopAtTen) {
  std::vector<std::string> words;
  for (int i = 0; i < 15; ++i) words.push_back(cp("ДОМ") + std::string(1, char('A' + i)));
  std::vector<const char*> none;
  std::string voc = vocOf("Т", none);
  for (const auto& w : words) voc += w + "\r\n";
  writeFile(path("b.voc"), voc);
  vSpellDictionary d(path("b.voc").c_str(), false);
  vSpellVariants variants;
  EXPECT_FALSE(d.suggest(vString(cp("ДОМЫ").c_str()), variants));
  EXPECT_EQ(variants.size(), 10u);
  EXPECT_EQ(*variants.begin(), cp("дом") + "a");
}

// The sidecar written by hand from the format: 256 little-endian offsets.
std::string sidecarWith(std::initializer_list<std::pair<uint8_t, uint32_t>> entries) {
  std::string out(1024, '\0');
  for (auto [b, off] : entries)
    for (int k = 0; k < 4; ++k) out[size_t(b) * 4 + size_t(k)] = char((off >> (8 * k)) & 0xFF);
  return out;
}

TEST_F(SpellFiles, MergeWritesTheSortedUnionAndItsSidecar) {
  writeFile(path("t.voc"), vocOf("Т", {"АБВ", "БА"}));
  writeFile(path("s.voc"), vocOf("Источник", {"АГ", "БА", "ЯМА"}));
  vSpellDictionary target(path("t.voc").c_str(), false);
  vSpellDictionary source(path("s.voc").c_str(), false);
  ASSERT_TRUE(target.merge(source, nullptr));
  EXPECT_EQ(readFile(path("t.voc")), vocOf("Т", {"АБВ", "АГ", "БА", "ЯМА"}));
  // "Т\r\n" puts the first CR LF at 1; "АБВ\r\n" ends at 8, "АГ\r\n" at 12.
  EXPECT_EQ(readFile(path("t.hsh")),
            sidecarWith({{uint8_t(0xC0), 1}, {uint8_t(0xC1), 10}, {uint8_t(0xDF), 14}}));

  // Into an empty dictionary (title only): the list itself.
  writeFile(path("e.voc"), vocOf("Пустой", {}));
  vSpellDictionary empty(path("e.voc").c_str(), false);
  ASSERT_TRUE(empty.merge(source, nullptr));
  EXPECT_EQ(readFile(path("e.voc")), vocOf("Пустой", {"АГ", "БА", "ЯМА"}));
}

TEST_F(SpellFiles, MergeOrderIsUnsignedAndSortCheckAgrees) {
  // Latin below Cyrillic only when bytes are unsigned; Ё (0xA8) before А.
  writeFile(path("t.voc"), vocOf("Т", {"ABC", "ЁЖ", "ЯЩИК"}));
  vSpellMemoryDictionary added;
  for (const char* w : {"яблоко", "zebra", "арбуз", "ёлка", "abc"})
    added.addWord(vString(cp(w).c_str()));
  vSpellDictionary target(path("t.voc").c_str(), false);
  ASSERT_TRUE(target.merge(added, nullptr));
  EXPECT_EQ(readFile(path("t.voc")),
            vocOf("Т", {"ABC", "ZEBRA", "ЁЖ", "ЁЛКА", "АРБУЗ", "ЯБЛОКО", "ЯЩИК"}));
  const std::string check =
      "tail -n +2 '" + path("t.voc") + "' | iconv -f CP1251 -t UTF-8 | LC_ALL=C sort -c 2>&1";
  EXPECT_EQ(std::system(check.c_str()), 0);
}

// A child writing the merged file is killed half-way through its write.
class KillingIo : public vFileIo {
 public:
  ssize_t write(int fd, const void* buf, size_t n) override {
    if (n > 0) {
      vFileIo::write(fd, buf, n / 2);
      ::kill(::getpid(), SIGKILL);
    }
    return vFileIo::write(fd, buf, n);
  }
};

TEST_F(SpellFiles, ChildKilledMidMergeLeavesTheTargetWhole) {
  const std::string before = vocOf("Т", {"АБВ", "БА"});
  writeFile(path("t.voc"), before);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    static KillingIo io;
    vSpellMemoryDictionary added;
    added.addWord(vString(cp("ВОДА").c_str()));
    vSpellDictionary target(path("t.voc").c_str(), false);
    vSetIo(&io);
    target.merge(added, nullptr);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_EQ(readFile(path("t.voc")), before);
}

TEST_F(SpellFiles, ClearingRemovesTheSidecarAndAStaleOneIsNotTrusted) {
  writeFile(path("t.voc"), vocOf("Т", {"АБВ"}));
  vSpellMemoryDictionary added;
  for (const char* w : {"ЯМА", "ЯРКО", "ВОДА"}) added.addWord(vString(cp(w).c_str()));
  vSpellDictionary d(path("t.voc").c_str(), false);
  ASSERT_TRUE(d.merge(added, nullptr));
  const std::string stale = readFile(path("t.hsh"));
  ASSERT_EQ(stale.size(), 1024u);

  ASSERT_TRUE(d.create(cp("Т").c_str()));
  EXPECT_EQ(readFile(path("t.voc")), cp("Т") + "\r\n");
  EXPECT_FALSE(std::filesystem::exists(path("t.hsh")));

  // A sidecar left from before the clearing names offsets past the file, or
  // lines of other letters: it is ignored and the index built again.
  writeFile(path("t.hsh"), stale);
  writeFile(path("t.voc"), vocOf("Т", {"ЯМА"}));
  vSpellDictionary again(path("t.voc").c_str(), false);
  vString out;
  ASSERT_TRUE(again.find(vString(cp("яма").c_str()), out));
  EXPECT_EQ(utf(out), "ЯМА");
  EXPECT_EQ(again.getIndex()[0xDF], 1u);
}

TEST_F(SpellFiles, SharedDictionaryGivesUpAfterItsWaitForTheLock) {
  TempDir locks;
  vDirLockManager manager(locks.path().c_str(), 2000);
  writeFile(path("g.voc"), vocOf("Общий", {"ДОМ"}));
  vDirLock other("g.voc", &manager);
  ASSERT_TRUE(other.lockExclusive(1000));
  vSpellDictionary d(path("g.voc").c_str(), true);
  d.setLockWait(300);
  EXPECT_FALSE(d.open());
  EXPECT_FALSE(d.create(cp("Общий").c_str()));
  EXPECT_EQ(readFile(path("g.voc")), vocOf("Общий", {"ДОМ"}));
  other.unlock();
  EXPECT_TRUE(d.open());
}

class SpellSet : public SpellFiles {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(path("general/sub"));
    writeFile(path("general/a.voc"), vocOf("Основной", {"ДОМ", "ДОМА", "КНИГА"}));
    writeFile(path("general/sub/b.voc"), vocOf("Юридический", {"ИСК", "ИСТЕЦ"}));
    writeFile(path("general/sub/c.voc"), vocOf("Юридический", {"СУД"}));
    writeFile(path("general/readme.txt"), "not a dictionary");
  }
  std::string ini() const { return path("work/vlaw.ini"); }
};

TEST_F(SpellSet, MadeFromTheSettingsWithThePersonalDictionary) {
  std::filesystem::create_directories(path("work"));
  writeFile(ini(),
            "[Orpho]\r\nPath=" + path("general") + "\r\n" + cp("Юридический") + "=False\r\n");
  vSpellDictionaries set(ini().c_str(), "/nowhere");
  ASSERT_EQ(set.count(), 5);
  // A personal dictionary that did not exist is made with its title alone.
  EXPECT_EQ(readFile(path("work/private.voc")), cp("Личный словарь") + "\r\n");
  EXPECT_EQ(utf(set.item(2)->getTitle()), "Основной");
  EXPECT_TRUE(set.item(2)->isEnabled()); // not in the section: used
  // Two dictionaries of one title share its key.
  EXPECT_FALSE(set.item(3)->isEnabled());
  EXPECT_FALSE(set.item(4)->isEnabled());

  set.openAll();
  vSpellVariants v;
  EXPECT_TRUE(set.check(vString(cp("Дома").c_str()), v));
  EXPECT_FALSE(set.check(vString(cp("СУД").c_str()), v)); // its dictionary is off
  set.addWord(vString(cp("Суд").c_str()));
  EXPECT_TRUE(set.check(vString(cp("суд").c_str()), v));
  set.closeAll();
  EXPECT_EQ(readFile(path("work/private.voc")), vocOf("Личный словарь", {"СУД"}));
  EXPECT_EQ(set.added()->count(), 0);

  // The next set finds the added word in the personal dictionary.
  ASSERT_TRUE(set.save(ini().c_str()));
  vSpellDictionaries next(ini().c_str(), "/nowhere");
  next.openAll();
  EXPECT_TRUE(next.check(vString(cp("СУД").c_str()), v));
  EXPECT_EQ(vIniFile(ini().c_str()).getString("Orpho", "Path").c_str(), path("general") + "/");
}

TEST_F(SpellSet, AnUnreadablePersonalDictionaryIsMovedAsideFirst) {
  // A folder where the file should be: it cannot be read as a dictionary.
  std::filesystem::create_directories(path("work/private.voc"));
  writeFile(path("work/private.voc/keep"), "x");
  vSpellDictionaries set(ini().c_str(), path("general").c_str());
  EXPECT_EQ(set.movedAside().c_str(), path("work/private.voc.bad"));
  EXPECT_EQ(readFile(path("work/private.voc.bad/keep")), "x");
  EXPECT_EQ(readFile(path("work/private.voc")), cp("Личный словарь") + "\r\n");
}

} // namespace
