// The parameter list's in-place field choice over the sample module's
// scheme: which criteria offer a choice and what it lists, and the moves of
// a criterion between a line field and a word field (fields 3 and 4 are
// searched by words) with the count each sends.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "connect/connect_test_util.h"
#include "connect/vconnglobals.h"
#include "connect/vdatasourcelist.h"
#include "connect/vinfomodulelist.h"
#include "samplegen.h"
#include "searchcore/vsearchcond.h"
#include "searchforms/vsearchsheetcore.h"
#include "searchforms_test_util.h"
#include "storage/vsscheme.h"

using namespace searchforms_test;

namespace {

// Gives each test one module whose scheme comes from a generated sample description, while its
// requests go to a recording source. Field names and types are therefore those of a real scheme,
// and whatever the sheet sends can be counted and read back.
class FieldChoice : public connect_test::ShellFixture {
 protected:
  // The global objects are made first, because vDataSources() needs them to take the source. The
  // scheme is asserted here since nameOf and the tests use it without a check of their own.
  void SetUp() override {
    ShellFixture::SetUp();
    createGlobalObjects(shell);
    vDataSources()->add(sourceOwned);
    vsSampleOptions options;
    options.modules = 1;
    options.documents = 4;
    // A fixed seed gives the same sample on every run, which the field numbers written into the
    // tests rely on.
    options.seed = 31;
    vsSampleGenerator generator(options);
    const std::string base = scratch / "base";
    ASSERT_TRUE(generator.layout(base.c_str()));
    std::string description;
    ASSERT_TRUE(generator.makeDescription(0, description));
    const std::string path = scratch / "m0.mdf";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(description.data(), 1, description.size(), f);
    std::fclose(f);
    module = std::make_unique<vInfoModule>(path.c_str(), "", "", "", sourceOwned);
    module->setFlags(0x10000);
    module->setSession(vRemoteSessionMarker());
    vActiveModules().add(module.get());
    ASSERT_TRUE(module->getScheme());
    // Only code 9 gets a search answer and any other request an empty one; counts() tells requests
    // apart by the same code.
    source.script = [](uint32_t code, const vPrmList*) {
      return code == 9 ? searchAnswer(1, {{1000, 100}}) : Played{};
    };
  }
  // The predicate never holds, so the pump runs to its limit of 20 and late answers arrive while
  // the module still exists. The active list was given a bare pointer, so it forgets the module
  // before the module is destroyed.
  void TearDown() override {
    vPumpAnswersUntil([] { return false; }, 20);
    vActiveModules().forgetAll();
    module.reset();
    destroyGlobalObjects();
    ShellFixture::TearDown();
  }
  // A field the scheme lacks gives "?", so a wrong number fails a comparison and does not
  // dereference null.
  std::string nameOf(int32_t field) {
    vsField* f = module->getScheme()->findField(field);
    return f ? utf(f->getName()) : "?";
  }
  // A text criterion of `field` that may also apply to the other fields.
  static std::unique_ptr<vSearchCriterion> candidate(int32_t field, std::vector<int32_t> fields) {
    // The searched field goes to the constructor and the possible fields into the values, in the
    // order given: candidate(8, {14, 3, 8}) searches field 8 and lists it third.
    auto* c = new vTextCondition(1, field, cp("налог").c_str(), 0);
    for (int32_t f : fields) c->addValue(f);
    return std::make_unique<vSearchCriterion>(c, 1);
  }
  // The requests are not cleared between steps, so callers compare this total with an earlier one.
  size_t counts() const {
    size_t n = 0;
    for (auto& r : source.requests) n += r.code == 9 ? 1 : 0;
    return n;
  }

  RecordingSource* sourceOwned = new RecordingSource(shell);
  // Must stay declared below sourceOwned: members are initialised in declaration order and this
  // one dereferences the pointer.
  RecordingSource& source = *sourceOwned;
  std::unique_ptr<vInfoModule> module;
};

TEST_F(FieldChoice, OnlyACriterionWithTwoOrMoreFieldsOffersThemStarred) {
  RecordingHost host;
  vSearchSheetCore sheet(module.get(), &host);
  vParamListModel& list = sheet.criteriaList();
  list.addCriterion(candidate(14, {14}));
  list.addCriterion(candidate(8, {14, 3, 8}));
  list.addCriterion(std::make_unique<vSearchCriterion>(new vTextCondition(2, 1, "x", 0), 1));
  std::vector<int32_t> fields;
  int32_t current = 7;

  EXPECT_EQ(1u, list.fieldChoices(0, fields, current).size());
  EXPECT_EQ(nameOf(14), utf(list.columnText(*list.criterionAt(0)))) << "one field: no star";

  const std::vector<vString> three = list.fieldChoices(1, fields, current);
  ASSERT_EQ(3u, three.size());
  EXPECT_EQ((std::vector<int32_t>{14, 3, 8}), fields);
  // The index within the list, not a field number: field 8 stands third in {14, 3, 8}.
  EXPECT_EQ(2, current);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(nameOf(fields[i]) + " *", utf(three[i]));
  EXPECT_EQ(nameOf(8) + " *", utf(list.columnText(*list.criterionAt(1))));

  // A special target and an item that is not there: none.
  EXPECT_TRUE(list.fieldChoices(2, fields, current).empty());
  EXPECT_TRUE(list.fieldChoices(9, fields, current).empty());
  // It was 2 after the criterion with three fields, so the calls that found no choice have reset
  // it.
  EXPECT_EQ(-1, current);
}

TEST_F(FieldChoice, MovesBetweenLineAndWordFieldsChangeTheConditionsKind) {
  RecordingHost host;
  vSearchSheetCore sheet(module.get(), &host);
  ASSERT_EQ(ftWords, module->getScheme()->findField(3)->getType());
  sheet.criteriaList().addCriterion(candidate(14, {14, 3, 8}));
  vSearchCriterion* c = sheet.criteriaList().criterionAt(0);
  // Taken after the criterion was added, so a count sent by the addition itself is left out.
  size_t sent = counts();

  // Nothing for field 0, the criterion's own field or an item not there.
  EXPECT_EQ(0, sheet.onFieldChanged(0, 0));
  EXPECT_EQ(0, sheet.onFieldChanged(0, 14));
  EXPECT_EQ(0, sheet.onFieldChanged(5, 3));
  EXPECT_EQ(sent, counts());

  struct Step {
    int32_t field;
    // The steps pass through each kind of move: line to word, word to word, word to line and line
    // to line. Field 4 is not among the criterion's values, yet the move to it is accepted.
    bool words; // the condition is a word list after the move
  } steps[] = {{3, true}, {4, true}, {8, false}, {14, false}};
  for (const Step& s : steps) {
    EXPECT_EQ(1, sheet.onFieldChanged(0, s.field)) << s.field;
    // Fetched anew after each move, because the condition's class changes and an earlier pointer
    // may no longer be the one held. The criterion itself stays the same object.
    vSearchCondition* cond = c->getCondition();
    EXPECT_EQ(s.field, cond->field);
    EXPECT_EQ(1, cond->target);
    EXPECT_EQ(s.words, dynamic_cast<vWordListCondition*>(cond) != nullptr) << s.field;
    EXPECT_EQ(cp("налог"), std::string(cond->describe().c_str())) << s.field;
    ASSERT_EQ(3, cond->values.getCount()) << "the fields it may apply to stay";
    EXPECT_EQ(8, cond->values.getInt(2));
    EXPECT_EQ(nameOf(s.field) + " *", utf(sheet.criteriaList().columnText(*c)));
    EXPECT_EQ(++sent, counts()) << "one count per move";
  }
  // The count carries the moved condition.
  const Recorded& last = source.requests.back();
  // The condition is the request's second parameter, so there must be two before it is read.
  ASSERT_GE(last.list->getCount(), 2);
  std::unique_ptr<vSearchCondition> sentCond(vConditionFromPrm(*last.list->getPrm(1)));
  ASSERT_TRUE(sentCond);
  EXPECT_EQ(14, sentCond->field);
}

} // namespace
