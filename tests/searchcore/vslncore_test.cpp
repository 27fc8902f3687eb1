/*
 * Checks the stored byte layout of link records and the order and ownership rules of the lists
 * that hold them. Records are written out and compared with hand-made bytes, then read back
 * through a stream and compared field by field. The list tests add records out of order and with a
 * repeated key, then look at positions, stored bytes and the effect of a display sort. A last
 * table covers searching a list of numbers from a given position.
 */
#include "searchcore/vslncore.h"

#include <gtest/gtest.h>

#include "foundation/vstream.h"
#include "search_test_util.h"

namespace {

TEST(LinkRecord, ShortAndWideFormsMatchHandWrittenBytes) {
  // The letter becomes its distance from 'a', so 'c' is stored as kind 2. The value 300 is 0x12C,
  // which needs more than one byte.
  vsLinkRecord shortRec(7, 0x12345, 3, 'c', 300);
  shortRec.setText("ab", 9);
  shortRec.getDate().setSeconds(0x01020304);
  vsLinkRecordEx wideRec(7, 0x12345, 3, 'c', 300);
  wideRec.setText("ab", 9);
  wideRec.getDate().setSeconds(0x01020304);

  // module | document | label | kind | text | status | value | date
  const std::string shortBytes =
      unhex("07000000 45230100 03000000 02 02000000 6162 09000000 2C 04030201");
  // Only the value field differs: four bytes, low byte first, where the short form has the single
  // byte 2C.
  const std::string wideBytes =
      unhex("07000000 45230100 03000000 02 02000000 6162 09000000 2C010000 04030201");
  EXPECT_EQ(hexOf(serialised(shortRec)), hexOf(shortBytes));
  EXPECT_EQ(hexOf(serialised(wideRec)), hexOf(wideBytes));

  ReadStream s(shortBytes);
  vsLinkRecord a;
  ASSERT_TRUE(a.get(&s.m));
  EXPECT_EQ(a.getModule(), 7u);
  EXPECT_EQ(a.getDocument(), 0x12345u);
  EXPECT_EQ(a.getLabel(), 3);
  EXPECT_EQ(a.getKind(), 2);
  EXPECT_EQ(a.getStatus(), 9);
  EXPECT_EQ(a.getValue(), 44); // only the low byte of 300 travels
  EXPECT_STREQ(a.getText().c_str(), "ab");
  EXPECT_EQ(a.getDate().getSeconds(), 0x01020304u);

  ReadStream w(wideBytes);
  vsLinkRecordEx b;
  ASSERT_TRUE(b.get(&w.m));
  EXPECT_EQ(b.getValue(), 300);
  EXPECT_EQ(hexOf(serialised(b)), hexOf(wideBytes));
}

TEST(LinkRecord, ConstructionDefaultsAndNegativeKind) {
  vsLinkRecord r(1, 2, 0, 'a' - 1, 1);
  EXPECT_EQ(r.getKind(), -1);
  EXPECT_EQ(r.getDate().getSeconds(), 0u); // 1901-01-01 00:00:00
  EXPECT_TRUE(r.getText().isEmpty());
  // Offset 12 is the kind byte, after three four-byte fields; -1 is stored there as FF.
  EXPECT_EQ(serialised(r).substr(12, 1), std::string(1, '\xFF'));
}

TEST(LinkRecord, TruncatedFormFailsAtEveryCut) {
  vsLinkRecord r(1, 2, 3, 'b', 1);
  r.setText("xyz", 0);
  const std::string bytes = serialised(r);
  // The loop stops before the full size, so each proper beginning is tried, the empty one
  // included.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    ReadStream s(bytes.substr(0, cut));
    vsLinkRecord back;
    EXPECT_FALSE(back.get(&s.m)) << "cut at " << cut;
  }
}

TEST(LinkList, KeepsOneRecordPerDocumentInKeyOrderAndRoundTrips) {
  vsLinkList list;
  auto* first = new vsLinkRecord(2, 5, 0, 'a', 0);
  first->setText("first", 0);
  EXPECT_TRUE(list.add(first));
  // Kind and value differ from the first record, so only module and document can make it a
  // duplicate.
  auto* dup = new vsLinkRecord(2, 5, 0, 'b', 1);
  EXPECT_TRUE(list.add(dup)); // deleted by the list (ASan would report a leak)
  list.add(new vsLinkRecord(0x80000000u, 1, 0, 'a', 0)); // unsigned order: last
  list.add(new vsLinkRecord(1, 9, 0, 'a', 0));
  list.add(new vsLinkRecord(2, 4, 0, 'a', 0));
  ASSERT_EQ(list.getCount(), 4);
  EXPECT_EQ(list.record(0)->getModule(), 1u);
  EXPECT_EQ(list.record(1)->getDocument(), 4u);
  EXPECT_STREQ(list.record(2)->getText().c_str(), "first");
  EXPECT_EQ(list.record(3)->getModule(), 0x80000000u);

  const std::string bytes = serialised(list);
  EXPECT_EQ(hexOf(bytes.substr(0, 4)), "04 00 00 00");
  // The stored list carries a duplicate: reading collapses it to the first.
  std::string withDup = unhex("05000000") + bytes.substr(4) + serialised(*list.record(0));
  ReadStream s(withDup);
  vsLinkList back;
  ASSERT_TRUE(back.get(&s.m));
  EXPECT_EQ(back.getCount(), 4);
  EXPECT_EQ(hexOf(serialised(back)), hexOf(bytes));

  // One missing byte spoils the fourth record. The three read before it stay in the list, so a
  // filled list doesn't mean that get succeeded.
  ReadStream cut(bytes.substr(0, bytes.size() - 1));
  vsLinkList partial;
  EXPECT_FALSE(partial.get(&cut.m));
  EXPECT_EQ(partial.getCount(), 3);
}

TEST(LinkList, DisplayOrderPutsKindMinusOneAfterLetters) {
  vsLinkList list;
  list.add(new vsLinkRecord(1, 1, 0, 'a' - 1, 0));
  list.add(new vsLinkRecord(1, 2, 0, 'z', 0));
  list.add(new vsLinkRecord(1, 3, 0, 'b', 5));
  list.add(new vsLinkRecord(1, 4, 0, 'b', -2));
  // Sorts by kind, then value, leaving key order behind: the documents now stand as 4, 3, 2, 1.
  sortLinkList(list);
  const int32_t kinds[] = {1, 1, 25, -1};
  const int32_t values[] = {-2, 5, 0, 0};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(list.record(i)->getKind(), kinds[i]) << "position " << i;
    EXPECT_EQ(list.record(i)->getValue(), values[i]) << "position " << i;
  }
}

TEST(NumberList, IndexOf) {
  vsNumberList n;
  for (uint32_t v : {4u, 7u, 4u}) n.add(v);
  struct Case {
    uint32_t value;
    int32_t from;
    int32_t want;
  };
  // The search includes the start position: from 1, the 4 at index 2 is found. A start at or past
  // the count of 3 gives -1.
  const Case cases[] = {{4, 0, 0}, {4, 1, 2}, {7, 0, 1}, {9, 0, -1}, {4, 3, -1}, {4, 10, -1}};
  for (const Case& c : cases)
    EXPECT_EQ(n.indexOf(c.value, c.from), c.want) << c.value << " from " << c.from;
}

} // namespace
