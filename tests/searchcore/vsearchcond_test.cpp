/*
 * Checks how search conditions are stored, described, ordered and merged, and how the search
 * scope, condition list and field aliases around them behave. The stored form is held against hex
 * written by hand: a condition is serialised and compared, the same bytes go through
 * readSearchCondition, which picks the class by the leading kind tag, and the result is serialised
 * again. Integers in those bytes are little-endian. Russian literals pass through vToCp1251 first,
 * because the conditions hold and return their texts as single bytes in that code page. Each test
 * builds its own objects, so their order does not matter.
 */
#include "searchcore/vsearchcond.h"

#include <gtest/gtest.h>

#include <memory>

#include "foundation/vcodepage.h"
#include "foundation/vstream.h"
#include "foundation/vinifile.h"
#include "searchcore/vsearchscope.h"
#include "search_test_util.h"

namespace {

// The caller owns the result, which is null when no condition could be read. The stream is gone on
// return, so later checks see only what the condition took out of it.
std::unique_ptr<vSearchCondition> readBack(const std::string& bytes) {
  ReadStream in(bytes);
  return std::unique_ptr<vSearchCondition>(readSearchCondition(&in.m));
}

// Writing and reading are both held against the same fixed bytes, so a matching mistake in writer
// and reader cannot cancel out. A new field in a condition changes these bytes and makes existing
// stored conditions unreadable.
TEST(SearchCondition, EveryKindMatchesHandWrittenBytesAndRoundTrips) {
  // The valueId 3 is the last argument but is stored ahead of the text: 03000000, then length 2
  // and 6162.
  vTextCondition text(1, 5, "ab", 3);
  text.addValue(7);
  vDateTimeCondition dateTime(2, 9, vDateTime(), vDateTime());
  dateTime.from.setSeconds(0x10);
  dateTime.to.setSeconds(0x20);
  vWordListCondition words;
  words.keywordSearch = 1;
  words.distance = 2;
  words.setWords("a b*");
  vDocSet set(100);
  set.add(3, 1000);
  vDocSetCondition docs(7, 1, "d", &set);
  vDate d1, d2;
  d1.setDayNumber(0x100);
  d2.setDayNumber(0x200);
  vDateCondition date(1, 8, d1, d2);
  // The upper bound -1 shows that numbers are stored signed, as FFFFFFFF.
  vNumberCondition number(1, 6, 5, -1);

  struct Case {
    const char* name;
    vSearchCondition* c;
    std::string golden;
  };
  // Base: kind | target | field | weight | options | values (u32 count, items)
  const Case cases[] = {
      {"text", &text,
       unhex("01000000 01000000 05000000 01000000 41000000 01000000 01 07000000"
             "03000000 02000000 6162")},
      {"date-time", &dateTime,
       unhex("02000000 02000000 09000000 01000000 41000000 00000000 10000000 20000000")},
      // Word-list tail: view, distance, contextLines, fragmentLimit (u16 each),
      // then keywordSearch, then the words as a list of texts.
      {"word list", &words,
       unhex("03000000 01000000 04000000 01000000 41010000 00000000"
             "01000000 0200 0100 0000 01000000"
             "02000000 00 01000000 61 00 02000000 622A")},
      {"document set", &docs,
       unhex("04000000 07000000 01000000 01000000 41000000 00000000 01000000 64"
             "4D444C31 03000000 64000000 00 0100 0200 E803 00000000 00000000")},
      {"date", &date,
       unhex("05000000 01000000 08000000 01000000 41000000 00000000 00010000 00020000")},
      {"number", &number,
       unhex("06000000 01000000 06000000 01000000 41000000 00000000 05000000 FFFFFFFF")},
  };
  for (const Case& c : cases) {
    // Both sides are turned into hex so that a failure prints readable bytes.
    EXPECT_EQ(hexOf(serialised(*c.c)), hexOf(c.golden)) << c.name;
    auto back = readBack(c.golden);
    ASSERT_NE(back, nullptr) << c.name;
    EXPECT_EQ(back->kind, c.c->kind) << c.name;
    EXPECT_EQ(back->field, c.c->field) << c.name;
    EXPECT_EQ(hexOf(serialised(*back)), hexOf(c.golden)) << c.name;
    // The clone is compared by its description, not by its bytes.
    std::unique_ptr<vSearchCondition> clone(cloneCondition(*c.c));
    ASSERT_NE(clone, nullptr) << c.name;
    EXPECT_STREQ(clone->describe().c_str(), c.c->describe().c_str()) << c.name;

    // Every cut of the stored form leaves a condition marked unusable
    // (field 0), except kind 4, which keeps what it read.
    for (size_t cut = 4; cut < c.golden.size(); ++cut) {
      auto partial = readBack(c.golden.substr(0, cut));
      ASSERT_NE(partial, nullptr) << c.name << " cut " << cut;
      if (c.c->kind != 4) {
        EXPECT_EQ(partial->field, 0) << c.name << " cut " << cut;
      }
    }
  }
  // Named fields are checked after the round trip as well. contextLines was not set on words, so
  // the 1 is the constructor's default carried through the stored form.
  auto w = readBack(serialised(words));
  auto* wl = static_cast<vWordListCondition*>(w.get());
  EXPECT_EQ(wl->keywordSearch, 1);
  EXPECT_EQ(wl->distance, 2);
  EXPECT_EQ(wl->contextLines, 1);
  auto dc = readBack(serialised(docs));
  EXPECT_STREQ(dc->describe().c_str(), "d");
  EXPECT_TRUE(static_cast<vDocSetCondition*>(dc.get())->docSet.contains(3, 1000));
}

// Kinds 1 to 6 exist, so 0 and 7 are the nearest values outside. The reader must go back to
// position 0 after refusing a tag, which leaves the caller free to read the same bytes as
// something else.
TEST(SearchCondition, UnknownKindLeavesStreamAtTheTag) {
  for (uint32_t kind : {0u, 7u}) {
    std::string bytes = unhex("00000000 AABBCCDD");
    // The tag is little-endian, so changing the first byte alone sets its value.
    bytes[0] = char(kind);
    ReadStream in(bytes);
    EXPECT_EQ(readSearchCondition(&in.m), nullptr) << kind;
    EXPECT_EQ(in.m.getPosition(), 0) << kind;
  }
  // Two bytes are less than a whole tag, which gives null as well.
  ReadStream empty(unhex("0100"));
  EXPECT_EQ(readSearchCondition(&empty.m), nullptr);
}

TEST(SearchCondition, DescribeTexts) {
  vDate d1(2020, 3, 1), d2(2021, 12, 31);
  // Equal ends collapse into one date. An unset date keeps its width, with blanks for the digits:
  // two, a dot, two, a dot, four.
  vDateCondition range(1, 8, d1, d2), one(1, 8, d1, d1), unset(1, 8, vDate(), vDate(2020, 3, 1));
  vNumberCondition five(1, 6, 5, 5), span(1, 6, 5, 9);
  vWordListCondition words;
  words.addWord("plain");
  words.addWord("pre*");
  struct Case {
    const char* name;
    vSearchCondition* c;
    std::string want;
  };
  const Case cases[] = {
      {"date range", &range, vToCp1251("с 01.03.2020 по 31.12.2021")},
      {"one date", &one, "01.03.2020"},
      {"unset from", &unset, vToCp1251("с   .  .     по 01.03.2020")},
      {"number", &five, "5"},
      {"number range", &span, vToCp1251("от 5 до 9")},
      {"words", &words, vToCp1251("plain или pre*")},
  };
  for (const Case& c : cases) EXPECT_EQ(std::string(c.c->describe().c_str()), c.want) << c.name;
}

// The double blank yields no empty word, so two words are counted. Access by index gives upper
// case, while wordsTextOf keeps the case as entered and joins with one blank.
TEST(WordListCondition, WordAccessAndPrefixes) {
  vWordListCondition w;
  w.setWords(vToCp1251("закон  ст*").c_str());
  ASSERT_EQ(w.wordCount(), 2);
  // Starting from -1 proves that wordAtEx writes the flag itself. It removes the star and reports
  // it through prefix, where wordAt leaves the star in the text.
  int32_t prefix = -1;
  EXPECT_EQ(std::string(w.wordAtEx(1, &prefix).c_str()), vToCp1251("СТ"));
  EXPECT_EQ(prefix, 1);
  EXPECT_EQ(std::string(w.wordAt(1).c_str()), vToCp1251("СТ*"));
  EXPECT_EQ(std::string(w.wordAtEx(0, &prefix).c_str()), vToCp1251("ЗАКОН"));
  EXPECT_EQ(prefix, 0);
  EXPECT_TRUE(w.wordAtEx(2, &prefix).isEmpty());
  EXPECT_EQ(prefix, 0);
  EXPECT_EQ(std::string(w.wordsTextOf().c_str()), vToCp1251("закон ст*"));
  // The string passed in is itself changed to upper case and keeps its star, so a caller that
  // needs the original must copy it first.
  vString t("ab*");
  EXPECT_EQ(vWordListCondition::isPrefixWord(t, nullptr, 1), 1);
  EXPECT_STREQ(t.c_str(), "AB*");
  vString e;
  EXPECT_EQ(vWordListCondition::isPrefixWord(e), 0);
  EXPECT_FALSE(w.hasOneShortWord());
  w.setWords("ab");
  EXPECT_TRUE(w.hasOneShortWord());
}

// Words of a stored condition come from outside: a binary item has no
// terminator, an integer or empty item no text at all. Each is read by its
// type and length (the binary one is exactly 3 bytes long, so reading past it
// is a heap over-read under the sanitizer).
TEST(WordListCondition, WordsOfEveryItemTypeAreReadByLength) {
  const std::string stored = unhex(
      "03000000 01000000 04000000 00000000 00000000 00000000" // base part, no values
      "01000000 0000 0100 0000 00000000"                      // word list options
      "04000000"                                              // four words:
      "02 03000000 616263"                                    //   binary "abc"
      "00 02000000 6465"                                      //   text "de"
      "01 07000000"                                           //   integer 7
      "02 02000000 7800");                                    //   binary "x", 0
  std::unique_ptr<vSearchCondition> c = readBack(stored);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->kind, 3);
  auto* w = static_cast<vWordListCondition*>(c.get());
  // The integer item counts as a word although it has no text, so indexes still match the stored
  // items.
  ASSERT_EQ(w->wordCount(), 4);
  EXPECT_EQ(std::string(w->describe().c_str()), vToCp1251("abc или de или  или x"));
  // The two blanks before x enclose the empty text of the integer item.
  EXPECT_EQ(std::string(w->wordsTextOf().c_str()), "abc de  x");
  EXPECT_EQ(std::string(w->wordAt(0).c_str()), "ABC");
  EXPECT_TRUE(w->wordAt(2).isEmpty());
  // The stored condition has target 1 and field 4, the same as a default word list, so its words
  // are accepted. The item without text is carried over too.
  vWordListCondition merged;
  merged.mergeWords(*w);
  EXPECT_EQ(std::string(merged.wordsTextOf().c_str()), "abc de  x");
}

TEST(WordListCondition, MergeWords) {
  // A default list has field 4, so otherField with field 3 is passed over whole: neither its words
  // nor its options reach into.
  vWordListCondition into, sameField, otherField(1, 3);
  into.options = 1;
  sameField.keywordSearch = 1;
  sameField.distance = 4;
  sameField.addWord("x");
  otherField.addWord("y");
  into.mergeWords(otherField);
  EXPECT_EQ(into.wordCount(), 0);
  EXPECT_EQ(into.options, 1);
  into.mergeWords(sameField);
  EXPECT_EQ(into.wordCount(), 1);
  EXPECT_EQ(into.keywordSearch, 1);
  EXPECT_EQ(into.distance, 4);
  // The options go from 1 to 0x141, the value a default word list stores as 41010000.
  EXPECT_EQ(into.options, 0x141);

  // Two conditions stand ahead of the integer -1 that ends the list, and one behind it.
  vPrmList list;
  list.add(new vPrm(sameField));
  list.add(new vPrm(otherField));
  list.add(new vPrm(int32_t(-1)));
  list.add(new vPrm(sameField)); // after the end mark: not read
  EXPECT_EQ(into.mergeFromList(list), 2);
}

TEST(SearchCondition, Ordering) {
  // The field outranks the text: a sorts before c because 5 is below 6, although "x" is after "a".
  // With field and text equal, the valueIds decide, 3 - 10 = -7.
  vTextCondition a(1, 5, "x", 3), b(1, 5, "x", 10), c(1, 6, "a", 0);
  EXPECT_EQ(a.compare(b), -7); // equal texts: by valueId, not reduced
  EXPECT_EQ(a.compare(c), -1);
  EXPECT_EQ(c.compare(a), 1);
  vNumberCondition n1(1, 6, 5, 5), n2(1, 6, 5, 5);
  // Both descriptions must be built before from changes. They then stay equal, and the comparison
  // falls through to the numbers, 5 - 8 = -3.
  n1.describe();
  n2.describe();
  n2.from = 8; // the cached description stays "5"
  EXPECT_EQ(n1.compare(n2), -3);
}

// An empty module list admits module 1, but once modules are added only those listed pass. Each
// number has a semicolon on both sides, so that looking for ;2; cannot hit the end of 12.
TEST(SearchScope, ModulesResetAndStoredForm) {
  vSearchScope s;
  EXPECT_TRUE(s.hasModule(1));
  s.addModule(3);
  s.addModule(12);
  EXPECT_STREQ(s.moduleList.c_str(), ";3;;12;");
  EXPECT_TRUE(s.hasModule(12));
  EXPECT_FALSE(s.hasModule(1));
  s.value = 2;
  const std::string golden = unhex("02000000 64000000 01000000 07000000 3B333B3B31323B");
  EXPECT_EQ(hexOf(serialised(s)), hexOf(golden));
  ReadStream in(golden);
  vSearchScope back;
  ASSERT_TRUE(back.get(&in.m));
  EXPECT_EQ(back.value, 2);
  EXPECT_STREQ(back.moduleList.c_str(), ";3;;12;");
  // The limit is moved off its default so that reset has something to restore. Reset empties the
  // module list and puts the limit back to 100, but leaves value alone.
  back.limit = 5;
  back.reset();
  EXPECT_EQ(back.value, 2);
  EXPECT_EQ(back.limit, 100);
  EXPECT_TRUE(back.moduleList.isEmpty());
}

// The star of a prefix word may be left out of the text searched for, but the rest must match in
// full, so "nal" finds nothing.
TEST(ConditionList, FindByTextMatchesStarredDescription) {
  vConditionList list;
  auto* w = new vWordListCondition;
  w->addWord("nalog*");
  list.add(new vTextCondition(1, 5, "other", 0));
  list.add(w);
  EXPECT_EQ(list.findByText("nalog"), w);
  EXPECT_EQ(list.findByText("nalog*"), w);
  EXPECT_EQ(list.findByText("nal"), nullptr);
}

TEST(FieldAliases, SectionLinesBecomeEntries) {
  // The field number is part of the section name. The key becomes an entry with its case kept; the
  // value is split at both semicolon and comma into upper-case aliases, and the blank after the
  // comma stays in " КОД".
  const std::string ini = vToCp1251("[Field7Aliases]\nКодекс=кодекс РФ;КРФ, код\n");
  ReadStream in(ini);
  vIniFile file(&in.m);
  vFieldAliasList list(file, 7);
  ASSERT_EQ(list.getCount(), 1);
  EXPECT_EQ(std::string(list.item(0)->c_str()), vToCp1251("Кодекс"));
  ASSERT_EQ(list.item(0)->aliases.getCount(), 3);
  EXPECT_EQ(std::string(list.item(0)->aliases.item(0)->c_str()), vToCp1251("КОДЕКС РФ"));
  EXPECT_EQ(std::string(list.item(0)->aliases.item(2)->c_str()), vToCp1251(" КОД"));
  // A field without a section gives an empty list, not an error.
  vFieldAliasList none(file, 8);
  EXPECT_EQ(none.getCount(), 0);
  EXPECT_TRUE(containsDigit("ab7"));
  EXPECT_FALSE(containsDigit("abc"));
}

} // namespace
