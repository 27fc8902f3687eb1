// Field values: how texts are normalised and stored per field kind, the
// dictionary numbers, checks, modification stamps, the stream form against
// hand-written bytes, and the gathering of values per document.
#include "storage/vsfieldvalue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/vlongset.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "vscard_test_util.h"
#include "common/test_text.h"

using card_test::cp;
using card_test::SchemeTest;

namespace {

// Copies the stored forms, not the display forms, into a plain vector, so one EXPECT_EQ checks
// count, order and content together.
std::vector<std::string> texts(const vsFieldValue& v) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < v.getCount(); ++i) out.emplace_back(v.getValue(i).c_str());
  return out;
}

using test_text::bytesOf;

struct FieldValue : SchemeTest {};

} // namespace

TEST_F(FieldValue, AddingValuesByFieldKind) {
  struct Case {
    const char* name;
    int32_t field;
    std::vector<std::string> typed; // through addValue
    std::vector<std::string> stored;
  };
  const Case cases[] = {
      {"single keeps the last", 13, {"one", "two", "three"}, {"three"}},
      {"multi keeps all", 10, {"one", "two", "three"}, {"one", "two", "three"}},
      {"texts are trimmed", 13, {"  a b \t"}, {"a b"}},
      {"rubric parts trimmed", 8, {cp(" Право \\ Налоги ")}, {cp("Право\\Налоги")}},
      {"rubric empty parts dropped", 8, {"\\A\\\\ B \\"}, {"A\\B"}},
      {"rubric of one name", 8, {"  A  "}, {"A"}},
  };
  for (const Case& c : cases) {
    vsFieldValue v(field(c.field));
    // Texts go in one call at a time, so the single field really goes through two replacements
    // before "three" is left.
    for (const std::string& t : c.typed) v.addValue(t.c_str());
    EXPECT_EQ(texts(v), c.stored) << c.name;
  }
}

// A matching dictionary text is stored as its item number, counted from 1 and matched without
// regard to case, and getDisplay turns the number back into the item's text. A text that matches
// nothing is stored in capitals and shown the same way.
TEST_F(FieldValue, DictionaryTextsBecomeItemNumbers) {
  struct Case {
    const char* name;
    std::string typed;
    std::string stored;
    std::string shown;
  };
  const Case cases[] = {
      {"item 2 typed in small letters", cp("указ"), "2", cp("УКАЗ")},
      {"item 1", cp("ЗАКОН"), "1", cp("ЗАКОН")},
      {"not an item: folded text", cp("приказ"), cp("ПРИКАЗ"), cp("ПРИКАЗ")},
  };
  for (const Case& c : cases) {
    vsFieldValue v(field(7));
    // addText does the dictionary lookup; the numbers further down go in through addValue as they
    // would be stored.
    v.addText(c.typed.c_str());
    ASSERT_EQ(v.getCount(), 1) << c.name;
    EXPECT_EQ(std::string(v.getValue(0).c_str()), c.stored) << c.name;
    EXPECT_EQ(std::string(v.getDisplay(0).c_str()), c.shown) << c.name;
  }
  // A field without a dictionary keeps a typed number; a number past the
  // dictionary is shown as it is.
  vsFieldValue note(field(13));
  note.addText("2");
  EXPECT_STREQ(note.getDisplay(0).c_str(), "2");
  vsFieldValue kind(field(7));
  kind.addValue("7");
  EXPECT_STREQ(kind.getDisplay(0).c_str(), "7");
  // Items count from 1, so 0 names none and is shown as typed. It is read at index 0 because field
  // 7 holds one value and "0" has replaced "7".
  kind.addValue("0");
  EXPECT_STREQ(kind.getDisplay(0).c_str(), "0");
}

// The required rule looks at value 0 alone, so {"", "x"} fails although a text is present. Date
// fields may be empty, but one bad value among good ones fails the field, and the calendar counts:
// 31.02.1999 and month 13 are refused. Field 13 has no date rule and takes the same 31.02.1999 as
// text.
TEST_F(FieldValue, Check) {
  struct Case {
    const char* name;
    int32_t field;
    std::vector<std::string> values;
    bool passes;
  };
  const Case cases[] = {
      {"required, value 0 empty though value 1 set", 10, {"", "x"}, false},
      {"required, no value", 10, {}, false},
      {"required, set", 10, {"x"}, true},
      {"empty date passes", 9, {}, true},
      {"dates", 9, {"01.02.2003", "31.12.1999"}, true},
      {"one bad date", 9, {"01.02.2003", "31.02.1999"}, false},
      {"not a date", 9, {"soon"}, false},
      {"long date", 11, {"15.03.0988"}, true},
      {"bad long date", 11, {"15.13.1988"}, false},
      {"any text in a line", 13, {"31.02.1999"}, true},
  };
  for (const Case& c : cases) {
    vsFieldValue v(field(c.field));
    // Stored as they stand (addValue would trim and replace).
    for (const std::string& t : c.values) v.getValues().add(new vString(t.c_str()));
    EXPECT_EQ(v.check(), c.passes) << c.name;
  }
}

// Both a date and a time are needed, and blanks around them are accepted. When the text cannot be
// read, the result is false and the earlier stamp stays whole.
TEST_F(FieldValue, SetModifiedReadsDateAndTime) {
  struct Case {
    const char* text;
    bool reads;
    int32_t y, mo, d, h, mi, s;
  };
  const Case cases[] = {
      {"05.06.2007 08:09:10", true, 2007, 6, 5, 8, 9, 10},
      {"  01.01.1901 00:00:01  ", true, 1901, 1, 1, 0, 0, 1},
      {"31.12.2036 23:59:59", true, 2036, 12, 31, 23, 59, 59},
      {"05.06.2007", false, 0, 0, 0, 0, 0, 0},
      {"yesterday 08:09:10", false, 0, 0, 0, 0, 0, 0},
      {"", false, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    vsFieldValue v(field(13));
    // This stamp equals none of the expected dates, so a failed read that cleared or partly
    // overwrote it would show.
    vDateTime before(1999, 1, 2, 3, 4, 5);
    v.setDate(before);
    EXPECT_EQ(v.setModified(c.text), c.reads) << c.text;
    if (c.reads) {
      EXPECT_EQ(v.getDate(), vDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s)) << c.text;
    } else {
      EXPECT_EQ(v.getDate(), before) << c.text;
    }
  }
  // A new value has the zero date; dates of values read as dates.
  vsFieldValue fresh(field(9));
  EXPECT_EQ(fresh.getDate().getSeconds(), 0u);
  fresh.addValue("02.03.2004");
  // Field 9 holds several values, so this one lands at index 1 beside the good date. It reads as
  // the zero date below instead of failing.
  fresh.addValue("later");
  EXPECT_EQ(fresh.getDateValue(0), vDateTime(2004, 3, 2));
  EXPECT_EQ(fresh.getDateValue(1).getSeconds(), 0u);
  EXPECT_EQ(fresh.getLongDateValue(0), vDate(2004, 3, 2));
}

// The form is a u16 count, then for each text a u32 length and its bytes in code page 1251, low
// byte first. An empty text still takes its four length bytes and counts as a value.
TEST_F(FieldValue, StreamFormMatchesHandWrittenBytes) {
  vsFieldValue v(field(10));
  v.addValue("ab");
  v.addValue("");
  v.addValue(cp("Я").c_str());
  v.setOwner("nobody"); // not in the stream form
  vMemStream out;
  ASSERT_TRUE(v.put(&out));
  // The explicit size, 2 + 6 + 4 + 5 = 17, is needed because the form contains zero bytes, at
  // which a plain C string would end. "ab" stands in a literal of its own because a and b are hex
  // digits and would be read as part of the \x00 escape before them.
  const std::string golden(
      "\x03\x00" // u16 count 3
      "\x02\x00\x00\x00"
      "ab"               // u32 length 2, "ab"
      "\x00\x00\x00\x00" // empty text
      "\x01\x00\x00\x00"
      "\xDF", // 1251 letter Я
      2 + 6 + 4 + 5);
  EXPECT_EQ(bytesOf(out), golden);

  // Reading goes through addValue: a single field keeps the last text,
  // trimmed.
  const std::string in(
      "\x02\x00"
      "\x03\x00\x00\x00"
      " x "
      "\x01\x00\x00\x00"
      "y",
      2 + 7 + 5);
  vMemStream src;
  src.write(in.data(), uint32_t(in.size()));
  // Writing leaves the position at the end, so the stream is rewound here, and again before the
  // second reader takes the same bytes.
  src.seek(0);
  vsFieldValue single(field(13));
  ASSERT_TRUE(single.get(&src));
  EXPECT_EQ(texts(single), (std::vector<std::string>{"y"}));
  src.seek(0);
  vsFieldValue multi(field(10));
  ASSERT_TRUE(multi.get(&src));
  EXPECT_EQ(texts(multi), (std::vector<std::string>{"x", "y"}));

  // A truncated form fails.
  vMemStream cut;
  // Five bytes are the count and three of the four bytes of the first length, so the read ends
  // inside a length word.
  cut.write(in.data(), 5);
  cut.seek(0);
  EXPECT_FALSE(multi.get(&cut));
}

// Follows one value through copying and comparing, then two lists through stamping. Stamping
// compares a list with its older state, field by field, and sets date and owner where the rule
// below asks for it.
TEST_F(FieldValue, CopyDiffersAndStamps) {
  vsFieldValue a(field(10));
  a.addValue("x");
  a.addValue("y");
  a.setOwner("ann");
  a.setLinked(true);
  a.setChanged(true);
  a.appendPair("scan", "1.pdf");
  a.setDate(vDateTime(2001, 2, 3, 4, 5, 6));
  vsFieldValue b(a);
  EXPECT_EQ(texts(b), texts(a));
  EXPECT_STREQ(b.getOwner().c_str(), "ann");
  EXPECT_TRUE(b.isLinked());
  EXPECT_TRUE(b.isChanged());
  EXPECT_EQ(b.getDate(), a.getDate());
  EXPECT_TRUE(b.getAttachment().isEmpty()); // attachments are not copied
  EXPECT_STREQ(a.getAttachment().c_str(), "scan|1.pdf|");
  EXPECT_FALSE(a.differs(b));
  // Writes straight into b's second text. The difference seen next also proves that the copy has
  // its own strings, since a shared one would have changed in both.
  b.getValues().item(1)->assign("Y");
  EXPECT_TRUE(a.differs(b)); // case counts
  b.addValue("z");
  EXPECT_TRUE(a.differs(b)); // so does the count

  // stampChanges: new dates and owners only where something changed or
  // nothing was ever stamped.
  vsFieldValueList old;
  vsFieldValueList now;
  // Both lists start with equal values, owners and dates, so the two edits after the loop are the
  // only reasons for a new stamp.
  for (int32_t id : {6, 7, 13}) {
    auto* o = new vsFieldValue(field(id));
    o->addValue("same");
    o->setOwner("ann");
    o->setDate(vDateTime(2001, 1, 1));
    ASSERT_TRUE(old.add(o));
    ASSERT_TRUE(now.add(new vsFieldValue(*o)));
  }
  now.findByField(7)->addValue("other"); // differs
  // The value is still the same as in the old list; the empty owner alone makes it count as never
  // stamped.
  now.findByField(13)->setOwner("");     // never owned
  const vDateTime when(2020, 5, 6, 7, 8, 9);
  EXPECT_TRUE(now.stampChanges(&old, when, "bob"));
  EXPECT_STREQ(now.findByField(6)->getOwner().c_str(), "ann");
  EXPECT_EQ(now.findByField(6)->getDate(), vDateTime(2001, 1, 1));
  EXPECT_STREQ(now.findByField(7)->getOwner().c_str(), "bob");
  EXPECT_EQ(now.findByField(7)->getDate(), when);
  EXPECT_STREQ(now.findByField(13)->getOwner().c_str(), "bob");
  // Against itself the list shows no difference, and the first call left an owner on all three
  // fields, so nothing is stamped and the result is false.
  EXPECT_FALSE(now.stampChanges(&now, when, "bob"));

  // The list is kept in field-number order and copies deeply.
  vsFieldValueList copy(now);
  ASSERT_EQ(copy.getCount(), 3);
  EXPECT_NE(copy.item(0), now.item(0));
  EXPECT_EQ(copy.item(0)->getField()->getId(), 6);
  EXPECT_EQ(copy.findByNumber(field(13)->getNumber())->getField()->getId(), 13);
  EXPECT_FALSE(copy.anyLinked());
  copy.item(2)->setLinked(true);
  EXPECT_TRUE(copy.anyLinked());
}

// A value is given to a set of documents at once: missing documents are created in number order
// and receive their own copy. A field the document already holds is not overwritten, so the first
// value gathered wins.
TEST_F(FieldValue, GatheringValuesPerDocument) {
  vsDocValuesList list;
  vsFieldValue nine(field(9));
  nine.addValue("01.01.2001");
  vsFieldValue other9(field(9));
  other9.addValue("02.02.2002");
  vsFieldValue seven(field(7));
  seven.addValue("1");

  vLongSet docs;
  for (uint32_t d : {103u, 100u, 102u}) docs.add(d);
  list.addValue(&docs, &nine);
  vLongSet some;
  some.add(102u);
  // 102 is known from the first set and 200 is new, which makes four documents: 100, 102, 103 and
  // 200.
  some.add(200u);
  list.addValue(&some, &other9); // 102 has field 9 already: kept as it was
  list.addValue(&some, &seven);
  list.addValue(nullptr, &seven); // nothing
  list.addValue(&some, nullptr);

  ASSERT_EQ(list.getCount(), 4);
  const uint32_t order[] = {100, 102, 103, 200};
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(list.item(i)->getDocNo(), order[i]);
  EXPECT_STREQ(list.findDoc(102)->findByField(9)->getValue(0).c_str(), "01.01.2001");
  EXPECT_EQ(list.findDoc(102)->getCount(), 2);
  EXPECT_STREQ(list.findDoc(200)->findByField(9)->getValue(0).c_str(), "02.02.2002");
  EXPECT_EQ(list.findDoc(100)->findByField(7), nullptr);
  EXPECT_NE(list.findDoc(100)->findByField(9), &nine); // a copy
}

// Only text items are compared, with case counting: the number 5 in the list does not make the
// text "5" present. A null list contains nothing, so any text asked of it is absent.
TEST(FieldValueList, TextAbsentComparesTextItemsExactly) {
  vPrmList list;
  list.add(new vPrm("Закон"));
  list.add(new vPrm(int32_t(5)));
  list.add(new vPrm("abc"));
  struct Case {
    const char* text;
    bool absent;
  };
  const Case cases[] = {{"abc", false}, {"ABC", true}, {"5", true}, {"", true}, {"Закон", false}};
  for (const Case& c : cases) EXPECT_EQ(isTextAbsent(&list, c.text), c.absent) << c.text;
  EXPECT_TRUE(isTextAbsent(nullptr, "abc"));
}
