// The stored-query page's bookmarks as criteria: a document-list bookmark
// becomes a criterion holding its set (on either list), a stored query loads
// its criteria and exclusions with one count, and loading it again adds
// nothing; folders and other kinds add nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/vstream.h"
#include "lists/vsmarceritem.h"
#include "lists/vbookmarkcriteria.h"
#include "searchcore/vdocset.h"
#include "searchcore/vsearchcond.h"
#include "searchforms/searchforms_test_util.h"
#include "searchforms/vsearchpages.h"

using namespace searchforms_test;

namespace {

// A descriptor's stored form: module, kind, flags, then the parts.
std::unique_ptr<vsMarcerDescriptor> descriptor(vsMarcerDescriptor::Class c, vPrmList* params,
                                               vDocSet* set) {
  vMemStream m(256, 256);
  m.writeInt(1u);
  m.writeByte(9);
  m.writeByte(uint8_t((params ? 1 : 0) | (set ? 2 : 0)));
  if (params) params->put(&m);
  if (set) set->put(&m);
  auto d = std::make_unique<vsMarcerDescriptor>(c);
  d->moduleId = 1;
  d->kind = 9;
  d->bytes.assign(reinterpret_cast<const char*>(m.getBuffer()), m.getContentSize());
  return d;
}

class BookmarkCriteria : public ::testing::Test {
 protected:
  void SetUp() override {
    source.script = [](uint32_t, const vPrmList*) { return searchAnswer(1, {{1001, 100}}); };
    module = fakeModule(source, 1);
    sheet = std::make_unique<vSearchSheetCore>(module.get(), &host);
  }
  void TearDown() override {
    sheet.reset();
    // The queries' request targets go at the answer queue's next pass.
    vPumpAnswersUntil([] { return false; }, 20);
  }
  RecordingSource source;
  RecordingHost host;
  std::unique_ptr<vInfoModule> module;
  std::unique_ptr<vSearchSheetCore> sheet;
};

TEST_F(BookmarkCriteria, ADocumentListBecomesACriterionHoldingItsSet) {
  vDocSet set(100);
  for (int32_t d : {1001, 1005, 1009}) set.add(1, d);
  vsListMarcer list("/tmp/Налоги.vdq", descriptor(vsMarcerDescriptor::classDocList, nullptr, &set));
  for (int which = 0; which < 2; ++which) {
    vParamListModel& target = which == 0 ? sheet->criteriaList() : sheet->exclusionList();
    sheet->criteriaList().clearAll();
    sheet->exclusionList().clearAll();
    EXPECT_EQ(1, vAddBookmarkTo(list, *sheet, target));
    ASSERT_EQ(1, target.count());
    auto* c = dynamic_cast<vDocSetCondition*>(target.criterionAt(0)->getCondition());
    ASSERT_TRUE(c);
    EXPECT_EQ(2, c->target);
    EXPECT_EQ(5, c->field);
    EXPECT_EQ(3, c->docSet.count());
    EXPECT_EQ(cp("Налоги"), c->describe().c_str());
  }
  // A folder, a list without its set: nothing.
  vsListMarcer empty("/tmp/x.vdq", descriptor(vsMarcerDescriptor::classDocList, nullptr, nullptr));
  EXPECT_EQ(0, vAddBookmarkTo(empty, *sheet, sheet->criteriaList()));
  std::unique_ptr<vsMarcerItem> folder =
      vsMarcerItem::makeNamed(vsMarcerItem::kindFolder, vString("F"));
  EXPECT_EQ(0, vAddBookmarkTo(*folder, *sheet, sheet->criteriaList()));
}

TEST_F(BookmarkCriteria, AStoredQueryLoadsBothListsWithOneCountAndOnlyOnce) {
  // The stored form of a sheet with two criteria and one exclusion.
  vSearchSheetCore other(module.get(), &host);
  other.criteriaList().addCriterion(vDictionaryCriterion(7, "A", 1));
  other.criteriaList().addCriterion(vDictionaryCriterion(7, "B", 2));
  other.exclusionList().addCriterion(vDictionaryCriterion(12, "C", 3));
  std::unique_ptr<vPrmList> stored = other.storedForm();
  vsQueryMarcer query("/tmp/q.vfq",
                      descriptor(vsMarcerDescriptor::classDocList, stored.get(), nullptr));

  const int32_t before = sheet->countsSent();
  EXPECT_EQ(3, vAddBookmarkTo(query, *sheet, sheet->criteriaList()));
  EXPECT_EQ(2, sheet->criteriaList().count());
  EXPECT_EQ(1, sheet->exclusionList().count());
  EXPECT_EQ(before + 1, sheet->countsSent());
  // Again: every criterion is a duplicate.
  EXPECT_EQ(0, vAddBookmarkTo(query, *sheet, sheet->criteriaList()));
  EXPECT_EQ(2, sheet->criteriaList().count());
  EXPECT_EQ(1, sheet->exclusionList().count());
}

} // namespace
