// The range page's core: the answer item of the field values request read
// from bytes written by hand (whole, cut short, of the wrong kind), the
// values shown as numbers and as dates whose day and second counts Python's
// datetime gives, and the request and its answers over the recording port.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "fake_port.h"
#include "searchforms/vfieldrange.h"
#include "searchforms/vsearchpages.h"

using namespace searchforms_test;

namespace {

// Answer items in their serialised form: type byte, then the value. A
// range is a binary item (2) whose bytes are a record: u32 count, then
// items of type 1 (i32).
struct ItemCase {
  const char* name;
  const char* hex; // null: no item at all
  bool ok;
  // Compared only when ok is true; the zeros of the refused cases are fillers.
  int32_t lowest, highest;
  vRangeFault fault;
};
// In "whole" the length 0e is 14 bytes: 4 for the count and 5 for each of two integers, the second
// being e8070000, or 2024. The refusals fall into stages: no item, an item that is not binary,
// bytes that do not form a record, and a sound record that lacks two integers at its start.
const ItemCase itemCases[] = {
    {"whole", "02 0e000000 02000000 01 05000000 01 e8070000", true, 5, 2024, rfNone},
    {"a third value is passed over", "02 13000000 03000000 01 01000000 01 02000000 01 03000000",
     true, 1, 2, rfNone},
    {"a high bit stays in the value", "02 0e000000 02000000 01 00000000 01 000000f0", true, 0,
     int32_t(0xF0000000u), rfNone},
    {"no item", nullptr, false, 0, 0, rfEmpty},
    {"a text", "00 03000000 616263", false, 0, 0, rfNotBinary},
    {"an integer", "01 05000000", false, 0, 0, rfNotBinary},
    {"an empty binary", "02 00000000", false, 0, 0, rfBroken},
    {"cut after the first value", "02 09000000 02000000 01 05000000", false, 0, 0, rfBroken},
    {"cut inside the count", "02 02000000 0200", false, 0, 0, rfBroken},
    {"an unknown type byte", "02 0e000000 02000000 07 05000000 01 06000000", false, 0, 0, rfBroken},
    {"a count past any record", "02 04000000 ffffffff", false, 0, 0, rfBroken},
    {"no values", "02 04000000 00000000", false, 0, 0, rfNotNumbers},
    {"one value", "02 09000000 01000000 01 05000000", false, 0, 0, rfNotNumbers},
    {"texts", "02 10000000 02000000 00 01000000 31 00 01000000 32", false, 0, 0, rfNotNumbers},
};

TEST(FieldRange, TheAnswerItemReadsFromHandWrittenBytesAndBrokenOnesAreRefused) {
  for (const ItemCase& c : itemCases) {
    std::shared_ptr<vPrm> item;
    if (c.hex) {
      item = itemOf(bytesOf(c.hex));
      // The outer item is well formed even in the broken cases, so a refusal comes from
      // vDecodeFieldRange and not from reading the item.
      ASSERT_TRUE(item) << c.name << ": the item itself reads";
    }
    // No case expects -1, so a match shows that the decoder wrote both values.
    int32_t lowest = -1, highest = -1;
    vRangeFault fault = rfNone;
    EXPECT_EQ(c.ok, vDecodeFieldRange(item.get(), lowest, highest, &fault)) << c.name;
    EXPECT_EQ(c.fault, fault) << c.name;
    if (c.ok) {
      EXPECT_EQ(c.lowest, lowest) << c.name;
      EXPECT_EQ(c.highest, highest) << c.name;
    }
  }
}

TEST(FieldRange, ValuesShowAsNumbersAndAsTheDatesPythonCounts) {
  // Seconds since 1901-01-01 for the date field, days since 0000-01-01
  // (Python's ordinal + 365) for the long date.
  std::istringstream counted(
      python("from datetime import datetime as t, date as d; e = t(1901, 1, 1); "
             "s = lambda *a: int((t(*a) - e).total_seconds()); "
             "print(s(2024, 2, 29, 12), s(2023, 12, 31, 23, 59, 59), s(1901, 1, 1, 0, 0, 1), "
             "d(2024, 2, 29).toordinal() + 365, d(1, 1, 1).toordinal() + 365, "
             "d(1999, 12, 31).toordinal() + 365)"));
  // Unsigned, because the seconds outgrow int32_t: the last second of 2023 is 3881519999, which
  // the cast in the table turns into -413447297 and the date text must still read correctly. If
  // Python prints nothing, the values stay 0 and the assertion below stops the test.
  uint32_t leapNoon = 0, yearEnd = 0, firstSecond = 0, leapDay = 0, dayOne = 0, lastOf1999 = 0;
  counted >> leapNoon >> yearEnd >> firstSecond >> leapDay >> dayOne >> lastOf1999;
  ASSERT_GT(yearEnd, 0x80000000u) << "the seconds of 2023 pass the sign bit";
  // Zero gives an empty text for all three types, so the earliest date is tried with firstSecond,
  // whose value is 1. For the long date, day one of year 1 is 1 + 365 = 366, as year 0 counts as a
  // leap year.
  struct Case {
    int32_t type;
    int32_t value;
    const char* text;
  } cases[] = {
      {spNumber, 42, "42"},
      {spNumber, -7, "-7"},
      {spNumber, 0, ""},
      {spDate, int32_t(leapNoon), "29.02.2024"},
      {spDate, int32_t(yearEnd), "31.12.2023"},
      {spDate, int32_t(firstSecond), "01.01.1901"},
      {spDate, 0, ""},
      {spLongDate, int32_t(leapDay), "29.02.2024"},
      {spLongDate, int32_t(dayOne), "01.01.0001"},
      {spLongDate, int32_t(lastOf1999), "31.12.1999"},
      {spLongDate, 0, ""},
  };
  for (const Case& c : cases)
    EXPECT_STREQ(c.text, vFieldRangeText(c.type, c.value).c_str())
        << "type " << c.type << ", value " << c.value;
}

class FieldRangeOverPort : public FakePortTest {};

TEST_F(FieldRangeOverPort, TheFieldIsAskedAndOnlyAWholeRangeReachesTheEdits) {
  struct Case {
    const char* name;
    std::vector<const char*> items;
    // An empty string differs from null here: "" means the range was shown with that edit left
    // blank.
    const char* lowest; // null: nothing shown
    const char* highest;
    vRangeFault fault;
  } cases[] = {
      {"whole", {"02 0e000000 02000000 01 0a000000 01 e8030000"}, "10", "1000", rfNone},
      {"no value yet shows the other",
       {"02 0e000000 02000000 01 00000000 01 63000000"},
       "",
       "99",
       rfNone},
      {"empty answer", {}, nullptr, nullptr, rfEmpty},
      {"cut short", {"02 09000000 02000000 01 05000000"}, nullptr, nullptr, rfBroken},
      {"a text instead", {"00 03000000 616263"}, nullptr, nullptr, rfNotBinary},
  };
  for (const Case& c : cases) {
    source.requests.clear();
    // The script refers to this turn's case, so it is replaced on each turn, and the wait below
    // ends before the case goes out of scope.
    source.script = [&c](uint32_t code, const vPrmList*) {
      Played p;
      if (code == 88)
        for (const char* hex : c.items) p.items.push_back(itemOf(bytesOf(hex)));
      return p;
    };
    vFieldRange range(spNumber);
    // Stays empty unless onRange is called. A call puts in two strings, so even a blank lowest
    // value cannot be mistaken for no call.
    std::vector<std::string> shown;
    range.onRange = [&](const vString& lowest, const vString& highest) {
      shown = {lowest.c_str(), highest.c_str()};
    };
    ASSERT_TRUE(range.ask(module.get(), 12)) << c.name;
    // Waits for the request to end and not for onRange, which a refused answer does not call.
    ASSERT_TRUE(waitFor([&] { return !range.isWaiting(); })) << c.name;
    ASSERT_EQ(1u, source.requests.size()) << c.name;
    EXPECT_EQ(88u, source.requests[0].code) << c.name;
    // A count of 1, the type byte of an integer, then field 12 as 0c000000.
    EXPECT_EQ(
        "01000000"
        "01"
        "0c000000",
        sentHex(0))
        << c.name << ": one integer, the field";
    EXPECT_EQ(c.fault, range.fault()) << c.name;
    if (c.lowest) {
      EXPECT_EQ((std::vector<std::string>{c.lowest, c.highest}), shown) << c.name;
    } else {
      EXPECT_TRUE(shown.empty()) << c.name;
    }
  }
  // With a null module ask() returns false at once, so there is no answer to wait for.
  vFieldRange unasked;
  EXPECT_FALSE(unasked.ask(nullptr, 12)) << "no module, no request";
}

} // namespace
