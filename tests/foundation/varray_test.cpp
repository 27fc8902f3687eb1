/*
 * Tests the growable arrays against expected contents, limits and recorded errors: the raw array,
 * the array that owns its objects, the sorted array and the two sorted string arrays. Many raw
 * array tests start from the items 0, 1, 2 and so on, so a misplaced item shows by its value.
 * Ownership tests reset a static count of live objects and look at it again once an inner scope
 * has destroyed the arrays. Sorting and random insertion are compared with std::sort and
 * std::multiset. A recorded error makes an array refuse later steps, so tests clear it or take a
 * fresh array.
 */
#include "foundation/varray.h"

#include "foundation/vcodepage.h"
#include "foundation/vstring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

std::vector<int32_t> contents(const vRawArray<int32_t>& a) {
  // Copies the counted items and leaves out the spare slots between the count and the limit.
  return std::vector<int32_t>(a.getItems(), a.getItems() + a.getCount());
}

// Each item equals its own index. Items are added one at a time, so more than `limit` of them
// would already grow the array; filled(10) just uses up the default limit.
vRawArray<int32_t> filled(int32_t n, int32_t limit = 10, int32_t delta = 10) {
  vRawArray<int32_t> a(limit, delta);
  for (int32_t i = 0; i < n; ++i) a.add(i);
  return a;
}

// Counts live objects so tests see what the arrays delete.
struct Tracked : vStatus {
  // Shared by all tests in the process, so a test that checks it sets it to 0 first. Objects on
  // the stack count too and must leave scope before a final check for 0.
  static int live;
  int key;
  explicit Tracked(int k = 0) : key(k) { ++live; }
  ~Tracked() override { --live; }
};
int Tracked::live = 0;

// Orders Tracked objects by key. getKey hands out the address of the int inside the object and
// compare reads both arguments as such addresses, so search and findItem must be given a pointer
// to an int, not to a Tracked.
struct TrackedSorted : vSortedArray {
  int compare(const void* a, const void* b) override {
    int x = *static_cast<const int*>(a), y = *static_cast<const int*>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  const void* getKey(vStatus* item) override { return &static_cast<Tracked*>(item)->key; }
};

} // namespace

TEST(RawArray, ConstructionAndZeroTail) {
  vRawArray<int32_t> a;
  EXPECT_EQ(a.getLimit(), 10);
  EXPECT_EQ(a.getCount(), 0);
  // Reads past the count but within the limit of 10: the spare slots of a new array are zero.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(a.getItems()[i], 0) << i;

  a.add(7);
  a.add(8);
  vRawArray<int32_t> copy(a);
  EXPECT_EQ(contents(copy), (std::vector<int32_t>{7, 8}));
  EXPECT_EQ(copy.getLimit(), 10);
  EXPECT_NE(copy.getItems(), a.getItems());

  // Fills the bytes behind the two counted items, so slot 2 becomes 0xFFFFFFFF, which reads as -1
  // in an int32_t.
  a.zeroTail(0xFF);
  EXPECT_EQ(a.getItems()[2], -1);
  // Clearing zeroes the slots as well as the count: slot 0 held 7 and slot 2 held -1, and both
  // must read 0 afterwards.
  a.clear();
  EXPECT_EQ(a.getCount(), 0);
  EXPECT_EQ(a.getItems()[0], 0);
  EXPECT_EQ(a.getItems()[2], 0);
}

TEST(RawArray, InsertAndRemoveBounds) {
  struct Case {
    const char* name;
    int op; // 0 insert(99, a), 1 removeRange(a, b)
    // An insert uses only a. For removeRange both are item indexes and b is included: (1, 3) takes
    // 1, 2 and 3 out and leaves {0, 4}, while (0, 5) reaches one past the last index, 4, and is
    // refused as a whole.
    int32_t a, b;
    bool ok;
    std::vector<int32_t> expect;
    // The marker is -2 because -1 is a value that two of the cases expect to be recorded.
    int32_t errorValue; // -2: no error expected
  };
  const Case cases[] = {
      {"insert at count appends", 0, 5, 0, true, {0, 1, 2, 3, 4, 99}, -2},
      {"insert at 0", 0, 0, 0, true, {99, 0, 1, 2, 3, 4}, -2},
      {"insert in the middle", 0, 2, 0, true, {0, 1, 99, 2, 3, 4}, -2},
      {"insert past count", 0, 6, 0, false, {0, 1, 2, 3, 4}, 6},
      {"insert at -1", 0, -1, 0, false, {0, 1, 2, 3, 4}, -1},
      {"removeRange(3,2) does nothing", 1, 3, 2, true, {0, 1, 2, 3, 4}, -2},
      {"removeRange(1,3)", 1, 1, 3, true, {0, 4}, -2},
      {"removeRange last", 1, 4, 4, true, {0, 1, 2, 3}, -2},
      {"removeRange(0,count)", 1, 0, 5, false, {0, 1, 2, 3, 4}, 0},
      {"removeRange(-1,-1)", 1, -1, -1, false, {0, 1, 2, 3, 4}, -1},
  };
  for (const Case& c : cases) {
    // Built anew for each case, since an error recorded by one would make the array refuse the
    // next.
    vRawArray<int32_t> a = filled(5);
    bool ok = c.op == 0 ? a.insert(99, c.a) : a.removeRange(c.a, c.b);
    EXPECT_EQ(ok, c.ok) << c.name;
    EXPECT_EQ(contents(a), c.expect) << c.name;
    if (c.errorValue == -2) {
      EXPECT_FALSE(a.isError()) << c.name;
    } else {
      EXPECT_EQ(a.getCode(), uint32_t(erArrayIndex)) << c.name;
      EXPECT_EQ(a.getValue(), c.errorValue) << c.name;
    }
  }
}

TEST(RawArray, ErrorStopsFurtherStepsUntilCleared) {
  vRawArray<int32_t> a = filled(3);
  EXPECT_FALSE(a.insert(1, 9));
  // A valid step of the same facility and severity is refused while the error stands.
  EXPECT_FALSE(a.insert(1, 0));
  EXPECT_EQ(a.getCount(), 3);
  a.clearError();
  EXPECT_TRUE(a.insert(1, 0));
}

TEST(RawArray, Growth) {
  vRawArray<int32_t> a = filled(10);
  EXPECT_EQ(a.getLimit(), 10);
  // The eleventh item finds the limit used up, and the array grows by its delta: 10 + 10 = 20.
  a.add(10);
  EXPECT_EQ(a.getLimit(), 20);

  vRawArray<int32_t> b = filled(8);
  const int32_t block[5] = {50, 51, 52, 53, 54};
  // 8 + 5 = 13 items do not fit into 10. As 13 is larger than the delta, it sets the growth, and
  // items 2 to 7 move up by five places.
  EXPECT_TRUE(b.insertN(block, 2, 5));
  EXPECT_EQ(b.getLimit(), 23); // 10 + max(10, 8 + 5)
  EXPECT_EQ(contents(b), (std::vector<int32_t>{0, 1, 50, 51, 52, 53, 54, 2, 3, 4, 5, 6, 7}));
  // The count is 13 now, so 13 would be the last valid position; 14 is refused and becomes the
  // error's value.
  EXPECT_FALSE(b.insertN(block, 14, 1));
  EXPECT_EQ(b.getValue(), 14);

  vRawArray<int32_t> c = filled(4);
  EXPECT_TRUE(c.setLimit(c.getLimit()));
  EXPECT_TRUE(c.setLimit(15));
  EXPECT_EQ(contents(c), (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(c.getLimit(), 15);
  EXPECT_TRUE(c.compact());
  EXPECT_EQ(c.getLimit(), 4);
  // A limit of 0 drops the buffer and the four items with it, so the count falls to 0 as well.
  EXPECT_TRUE(c.setLimit(0));
  EXPECT_EQ(c.getItems(), nullptr);
  EXPECT_EQ(c.getLimit(), 0);
  EXPECT_EQ(c.getCount(), 0);
}

TEST(RawArray, FailedAllocationKeepsTheBuffer) {
  vRawArray<int32_t> a = filled(3);
  int32_t* before = a.getItems();
  EXPECT_FALSE(a.setLimit(0x40000000)); // 4 GiB: beyond any single block
  EXPECT_EQ(a.getCode(), uint32_t(erInsufMemory));
  EXPECT_EQ(uint32_t(a.getValue()), 0u); // 0x100000000 bytes seen as a 32-bit value
  EXPECT_EQ(a.getItems(), before);
  EXPECT_EQ(a.getLimit(), 10);
  EXPECT_EQ(contents(a), (std::vector<int32_t>{0, 1, 2}));

  // Packed to 6 bytes so that the failing size still fits in 32 bits. Padded to 8, the product
  // would be 0x100000008 and lose its top bit.
  struct Six {
    uint16_t volume;
    uint32_t freeBytes;
  } __attribute__((packed));
  vRawArray<Six> six(1, 0x20000000); // growth of 3 GiB
  six.add(Six{1, 2});
  // The first add fits the limit of 1; the second asks for 1 + 0x20000000 items, or 3221225478
  // bytes, and must leave the count at 1.
  EXPECT_FALSE(six.add(Six{3, 4}));
  EXPECT_EQ(six.getCode(), uint32_t(erInsufMemory));
  EXPECT_EQ(uint32_t(six.getValue()), (1u + 0x20000000u) * 6u);
  EXPECT_EQ(six.getCount(), 1);
  vString text;
  six.getErrorText(text);
  // The size has to be printed unsigned: as a signed 32-bit number it would read -1073741818.
  EXPECT_NE(std::string(text.c_str()).find("3221225478"), std::string::npos) << text.c_str();
}

TEST(RawArray, GrowthWhileAnAllocationErrorStandsKeepsTheMovedBlock) {
  vRawArray<int32_t> a = filled(3);
  EXPECT_FALSE(a.setLimit(0x40000000));
  // The failure is still recorded, so the check refuses the step; the block
  // that the successful reallocation moved must still be the array's own.
  a.setLimit(4096);
  // Accepts the old limit as well as the new one, since what counts is the buffer. If the array
  // still pointed at the block it had before the move, the reads below would touch freed memory.
  ASSERT_GE(a.getLimit(), 10);
  EXPECT_EQ(contents(a), (std::vector<int32_t>{0, 1, 2}));
  a.clearError();
  EXPECT_TRUE(a.add(3));
  EXPECT_EQ(contents(a), (std::vector<int32_t>{0, 1, 2, 3}));
}

TEST(RawArray, AccessOutsideIsReportedNotFatal) {
  int reports = 0;
  // The lambda captures nothing, so it reaches this run's counter through a static pointer.
  static int* counter;
  counter = &reports;
  vAssertSink prev = vSetAssertSink([](const char*) { ++*counter; });
  vRawArray<int32_t> a = filled(2);
  EXPECT_EQ(a.at(1), 1);
  EXPECT_EQ(a.at(2), 0);
  EXPECT_EQ(a.at(-1), 0);
  a.at(5) = 42; // writes the scratch item, not the buffer
  // Slot 5 is past the count of 2 but inside the limit of 10, so it can be read directly to show
  // that 42 did not land there.
  EXPECT_EQ(a.getItems()[5], 0);
  // Put back so that later tests report through the earlier sink.
  vSetAssertSink(prev);
  // One report each for the indexes 2, -1 and 5; at(1) is inside and gives none.
  EXPECT_EQ(reports, 3);
  EXPECT_FALSE(a.isError());
}

TEST(RawArray, SortSearchAndIndexOf) {
  std::mt19937 rng(7);
  vRawArray<int32_t> a(10, 10);
  std::vector<int32_t> model;
  for (int i = 0; i < 200; ++i) {
    int32_t v = int32_t(rng() % 1000);
    a.add(v);
    model.push_back(v);
  }
  auto cmp = [](const void* x, const void* y) {
    int32_t a = *static_cast<const int32_t*>(x), b = *static_cast<const int32_t*>(y);
    return a < b ? -1 : (a > b ? 1 : 0);
  };
  a.sort(cmp);
  std::sort(model.begin(), model.end());
  EXPECT_EQ(contents(a), model);
  int32_t key = model[57];
  int32_t* hit = a.bsearch(&key, cmp);
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(*hit, key);
  // Values may repeat among the 200, and bsearch may land on any equal one. The check therefore
  // goes from index back to value and does not expect position 57.
  EXPECT_EQ(a.getItems()[a.indexOf(hit)], key);
  int32_t missing = 5000;
  EXPECT_EQ(a.bsearch(&missing, cmp), nullptr);
}

TEST(Array, OwnsAndDeletesItems) {
  Tracked::live = 0;
  {
    vArray a;
    Tracked* items[4];
    for (int i = 0; i < 4; ++i) a.add(items[i] = new Tracked(i));
    EXPECT_EQ(a.find(items[2]), 2);
    EXPECT_TRUE(a.removeAndDeleteAt(0));
    EXPECT_EQ(Tracked::live, 3);
    EXPECT_TRUE(a.remove(items[1])); // removed, not deleted
    EXPECT_EQ(Tracked::live, 3);
    // After remove the object is the caller's again; without this delete the final count would be
    // 1.
    delete items[1];

    // Removing an item that is not held records erArrayIndex with -1, and
    // removeAndDelete still deletes it.
    Tracked* stranger = new Tracked(9);
    EXPECT_FALSE(a.removeAndDelete(stranger));
    EXPECT_EQ(a.getCode(), uint32_t(erArrayIndex));
    EXPECT_EQ(a.getValue(), -1);
    // Three were alive with the stranger; deleting it leaves items[2] and items[3], which the
    // array still holds.
    EXPECT_EQ(Tracked::live, 2);
    EXPECT_EQ(a.getCount(), 2);
    a.clearError();
    EXPECT_EQ(a.find(stranger), -1);
  }
  EXPECT_EQ(Tracked::live, 0); // the destructor deleted the rest
}

TEST(SortedArray, UniqueAndDuplicateKeys) {
  Tracked::live = 0;
  {
    TrackedSorted unique;
    for (int k : {5, 1, 9, 3}) EXPECT_TRUE(unique.add(new Tracked(k))) << k;
    auto* dup = new Tracked(3);
    EXPECT_FALSE(unique.add(dup));
    EXPECT_FALSE(unique.isError()); // a refusal records nothing
    // A refused add leaves the object with the caller, so the array will not delete it.
    delete dup;
    std::vector<int> keys;
    for (int i = 0; i < unique.getCount(); ++i)
      keys.push_back(static_cast<Tracked*>(unique.getItem(i))->key);
    EXPECT_EQ(keys, (std::vector<int>{1, 3, 5, 9}));
    int key = 9, absent = 4;
    int32_t index = -1;
    EXPECT_TRUE(unique.search(&key, index));
    EXPECT_EQ(index, 3);
    EXPECT_FALSE(unique.search(&absent, index));
    // For an absent key the index is where it would go: 4 belongs between 3 at index 1 and 5 at
    // index 2, hence 2.
    EXPECT_EQ(index, 2);
    ASSERT_NE(unique.findItem(&key), nullptr);
    EXPECT_EQ(unique.findItem(&absent), nullptr);
    // Without duplicates find gives the position of the key, whichever object asks.
    Tracked probe(5);
    EXPECT_EQ(unique.find(&probe), 2);

    TrackedSorted dups;
    dups.setAllowDuplicates(true);
    Tracked* first = new Tracked(2);
    Tracked* second = new Tracked(2);
    Tracked* third = new Tracked(2);
    dups.add(new Tracked(1));
    dups.add(new Tracked(3));
    dups.add(first);
    dups.add(second); // goes before the equal ones
    dups.add(third);
    EXPECT_EQ(dups.getItem(1), third);
    EXPECT_EQ(dups.getItem(2), second);
    EXPECT_EQ(dups.getItem(3), first);
    // With duplicates allowed, find looks for the object itself among the equal keys. The order is
    // 1, third, second, first, 3, so first stands at 3.
    EXPECT_EQ(dups.find(first), 3);
    EXPECT_EQ(dups.find(third), 1);
    Tracked other(2);
    // An equal key is not enough for find, as this object is not held; findItem goes by the key
    // alone and returns the first of the equals.
    EXPECT_EQ(dups.find(&other), -1);
    EXPECT_EQ(dups.findItem(&other.key), third);
  }
  EXPECT_EQ(Tracked::live, 0);
}

TEST(SortedArray, RandomModelAgainstMultiset) {
  std::mt19937 rng(12345);
  for (bool duplicates : {false, true}) {
    TrackedSorted a;
    a.setAllowDuplicates(duplicates);
    std::multiset<int> model;
    for (int i = 0; i < 500; ++i) {
      // 500 draws from 100 keys must repeat some, so the run without duplicates is sure to meet
      // refusals.
      int k = int(rng() % 100);
      auto* item = new Tracked(k);
      bool added = a.add(item);
      if (!added) delete item;
      // Worked out before the model takes the key; afterwards count(k) would no longer be 0 for a
      // new key.
      bool expectAdded = duplicates || model.count(k) == 0;
      EXPECT_EQ(added, expectAdded) << "seed 12345 step " << i;
      if (added) model.insert(k);
    }
    // Fatal on a mismatch, because the loop below moves the model's iterator by the array's count
    // and could run past its end.
    ASSERT_EQ(size_t(a.getCount()), model.size());
    auto it = model.begin();
    for (int i = 0; i < a.getCount(); ++i, ++it)
      EXPECT_EQ(static_cast<Tracked*>(a.getItem(i))->key, *it) << i;
  }
}

TEST(SortedStringArray, CaseRules) {
  vSortedStringArray exact;
  vSortedStringArrayNoCase blind;
  const std::string words[] = {vToCp1251("ёлка"), vToCp1251("Ёж"), "beta", "Alpha",
                               vToCp1251("ЯМА")};
  for (const std::string& w : words) {
    exact.add(new vString(w.c_str()));
    blind.add(new vString(w.c_str()));
  }
  auto* twin = new vString(vToCp1251("ЁЛКА").c_str());
  // ЁЛКА differs from ёлка only in case: the exact array takes it and owns it, while the other
  // refuses its twin, which is then deleted here.
  EXPECT_TRUE(exact.add(twin));
  auto* twin2 = new vString(vToCp1251("ЁЛКА").c_str());
  EXPECT_FALSE(blind.add(twin2));
  delete twin2;

  // Converted back from 1251 to compare with the source literals. Ёж comes before ёлка because Ж
  // (0xC6) sorts before Л (0xCB).
  std::vector<std::string> order;
  for (int i = 0; i < blind.getCount(); ++i) order.push_back(vFromCp1251(blind.item(i)->c_str()));
  // Folded: ALPHA, BETA, then 0xA8 (Ё...) before 0xDF (Я).
  EXPECT_EQ(order, (std::vector<std::string>{"Alpha", "beta", "Ёж", "ёлка", "ЯМА"}));
  ASSERT_NE(blind.findString("ALPHA"), nullptr);
  EXPECT_EQ(exact.findString("ALPHA"), nullptr);
  EXPECT_NE(exact.findString("Alpha"), nullptr);
}
