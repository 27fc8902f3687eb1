// The sort dialog's decisions and the card-field dialog's value, without
// their windows.
#include "lists/vsortparams.h"

#include <gtest/gtest.h>

#include "foundation/vcodepage.h"
#include "lists/vcardfieldvalue.h"
#include "storage/vscard.h"

namespace {

// Ids run from 10 in the order given, so the field at position i has id 10 + i. All fields start
// out sortable.
std::vector<vSortField> fieldsWith(std::vector<int32_t> sortLevels) {
  std::vector<vSortField> out;
  int32_t id = 10;
  for (int32_t level : sortLevels) {
    vSortField f;
    f.id = id++;
    f.name = "field" + std::to_string(f.id);
    f.sortable = true;
    f.sortLevel = level;
    out.push_back(f);
  }
  return out;
}

std::vector<int32_t> ids(const std::vector<vSortField>& fields) {
  std::vector<int32_t> out;
  for (const vSortField& f : fields) out.push_back(f.id);
  return out;
}

} // namespace

// Slot i of the result holds the id of the field whose level is i + 1, or 0 for none. With levels
// 0, 2, 1, 0 the ids are 10 to 13: level 1 belongs to 12 and level 2 to 11, giving 12, 11, 0.
TEST(SortParams, DefaultLevelsTable) {
  struct Case {
    const char* name;
    std::vector<int32_t> levels;
    std::array<int32_t, 3> defaults;
  } cases[] = {
      {"Sort values 1 and 2", {0, 2, 1, 0}, {12, 11, 0}},
      {"a Sort value of 4 clears all", {1, 2, 4}, {0, 0, 0}},
      {"none", {0, 0}, {0, 0, 0}},
      {"the later field of a level wins", {1, 1}, {11, 0, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(vDefaultSortLevels(fieldsWith(c.levels)), c.defaults) << c.name;
}

TEST(SortParams, ChoicesAcceptAndTheDefaultOrder) {
  std::vector<vSortField> fields = fieldsWith({1, 2, 0, 0});
  // Field 13 can no longer be sorted by, so it is missing from each list of choices below.
  fields[3].sortable = false;
  vsSortSpec spec;
  // An empty sort order opens with the default levels.
  EXPECT_EQ(vInitialSortLevels(fields, spec), (std::array<int32_t, 3>{10, 11, 0}));
  // List 1 has no none-entry; lists 2 and 3 leave out the fields above.
  EXPECT_EQ(ids(vSortChoices(fields, 1, {})), (std::vector<int32_t>{10, 11, 12}));
  // The last argument holds the ids chosen in the lists above, and id 0 is the entry for no field.
  EXPECT_EQ(ids(vSortChoices(fields, 2, {10})), (std::vector<int32_t>{0, 11, 12}));
  EXPECT_EQ(ids(vSortChoices(fields, 3, {10, 11})), (std::vector<int32_t>{0, 12}));
  EXPECT_EQ(vFromCp1251(vSortChoices(fields, 2, {}).front().name.c_str()), "(нет)");
  // Accepting the module's own order stores a cleared sort order that
  // keeps the two check boxes.
  spec.setField(0, 12);
  // The levels 10, 11, 0 equal the defaults of these fields, so no field is stored, and an empty
  // order opens with the defaults again.
  vAcceptSortLevels(fields, {10, 11, 0}, false, true, spec);
  EXPECT_TRUE(spec.isEmpty());
  EXPECT_EQ(spec.reverse, 0);
  EXPECT_EQ(spec.sortOnShow, 1);
  // Another order is stored as chosen.
  vAcceptSortLevels(fields, {12, 0, 0}, true, false, spec);
  EXPECT_EQ(spec.getField(0), 12);
  EXPECT_EQ(spec.getField(1), 0);
  EXPECT_EQ(vInitialSortLevels(fields, spec), (std::array<int32_t, 3>{12, 0, 0}));
}

// A limit of 0 means no limit. Otherwise the cut comes after joining: "old" and "new" make
// "oldnew", which a limit of 5 turns into "oldne".
TEST(CardFieldValue, JoiningCuttingAndNumberLists) {
  struct Case {
    const char* name;
    vCardPlacement placement;
    int32_t limit;
    const char* value;
  } cases[] = {
      {"replace", cpReplace, 0, "new"},
      {"before the old value", cpPrepend, 0, "newold"},
      {"after the old value", cpAppend, 0, "oldnew"},
      {"cut after joining", cpAppend, 5, "oldne"},
      {"cut when replacing", cpReplace, 2, "ne"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(vJoinCardValue("old", "new", c.placement, c.limit), c.value) << c.name;
  // The old value is proposed only when there is no new text; a new text takes its place and is
  // cut to the limit.
  EXPECT_EQ(vInitialCardValue("old value", "", 0), "old value");
  EXPECT_EQ(vInitialCardValue("old", "0123456789abc", 10), "0123456789");
  // The numbers are sorted first, then neighbours are joined: 3, 4, 5 become "3-5" and 10 stays
  // alone. Two neighbours are enough for a range.
  EXPECT_EQ(vNormalNumberList("5,3,4,10"), "3-5,10");
  EXPECT_EQ(vNormalNumberList("7,8"), "7-8");
  EXPECT_EQ(vNormalNumberList(""), "");
}
