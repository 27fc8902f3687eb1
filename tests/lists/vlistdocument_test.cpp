// The list's openers. "Поиск в списке...": the criteria a search window starts from to search
// within a list of three modules: one document-set condition with the
// list's title and set, one further-module condition per later module part,
// then -1.
#include "lists/vlistdocument.h"
#include "lists/vlawlistdoc.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "connect/vdatasource.h"
#include "connect/vinfomodule.h"
#include "docwindows/vviewdescriptor.h"
#include "foundation/vcodepage.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "searchcore/vdocset.h"
#include "searchcore/vsearchcond.h"
#include "searchforms/vsearchcriterion.h"

TEST(ListSearchCriteria, OneSetConditionThenOneFurtherModulePerPartThenMinusOne) {
  vDocSet set(-1);
  for (auto [m, n] : {std::pair{3, 1000}, {3, 1001}, {5, 1002}, {9, 1003}}) set.add(m, n);
  auto names = [](int32_t id) { return vString(("module " + std::to_string(id)).c_str()); };
  std::unique_ptr<vPrmList> list = vListSearchCriteria(set, vString("My list"), names);
  ASSERT_EQ(list->getCount(), 4);
  std::unique_ptr<vSearchCondition> first(vConditionFromPrm(*list->getPrm(0)));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->kind, 4);
  EXPECT_EQ(first->target, 2);
  EXPECT_EQ(first->field, 5);
  EXPECT_STREQ(first->describeText.c_str(), "My list");
  EXPECT_EQ(static_cast<vDocSetCondition&>(*first).docSet.count(), 4);
  const int32_t ids[] = {5, 9};
  for (int32_t i = 0; i < 2; ++i) {
    std::unique_ptr<vSearchCondition> c(vConditionFromPrm(*list->getPrm(i + 1)));
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->kind, 1);
    auto& t = static_cast<vTextCondition&>(*c);
    EXPECT_EQ(t.target, 2);
    EXPECT_EQ(t.field, 7);
    EXPECT_EQ(t.valueId, ids[i]);
    EXPECT_EQ(std::string(t.text.c_str()), "module " + std::to_string(ids[i]));
  }
  EXPECT_EQ(list->getPrm(3)->getType(), vPrm::typeInt);
  EXPECT_EQ(list->getInt(3), -1);

  // The criteria a search sheet reads back from them: the set, the two
  // further modules.
  int32_t cursor = 0, criteria = 0, further = 0;
  while (std::unique_ptr<vSearchCriterion> c = vSearchCriterion::next(*list, cursor)) {
    ++criteria;
    further += c->isModuleCriterion() ? 1 : 0;
  }
  EXPECT_EQ(criteria, 3);
  EXPECT_EQ(further, 2);
}

namespace {
struct Source : vDataSource {
  Source() : vDataSource("", "") {}
};
} // namespace

// The editing openers: the document's number alone for the text (11) and the
// card (15); the group card (16) carries the set's first module part whole,
// in the stored form the service reads the part of its change request from.
TEST(ListEditDescriptors, TheNumberAloneAndTheGroupCardOfTheFirstModulePart) {
  Source source;
  vInfoModule module(3, &source);
  struct Case {
    uint8_t kind;
    uint32_t docNo;
    bool made;
  } cases[] = {{lsText, 1002, true},
               {lsCard, 1002, true},
               {lsContents, 1002, false},
               {lsGroupCard, 1002, false},
               {lsText, 0, false}};
  for (const Case& c : cases) {
    std::unique_ptr<vViewDescriptor> d = vListEditDescriptor(&module, c.kind, c.docNo);
    ASSERT_EQ(d != nullptr, c.made) << int(c.kind) << " " << c.docNo;
    if (!d) continue;
    EXPECT_EQ(d->getKind(), c.kind);
    ASSERT_EQ(d->getParameters()->getCount(), 1);
    EXPECT_EQ(d->getParameters()->getInt(0), int32_t(c.docNo));
  }
  EXPECT_EQ(vListEditDescriptor(nullptr, lsText, 1002), nullptr);

  vDocSet set(-1);
  for (auto [m, n] : {std::pair{3, 1000}, {3, 1007}, {5, 1002}}) set.add(m, n);
  std::unique_ptr<vViewDescriptor> group = vListGroupCardDescriptor(&module, set);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->getKind(), 16);
  ASSERT_EQ(group->getParameters()->getCount(), 1);
  vModuleDocSet part;
  vMemStream* s = group->getParameters()->getPrm(0)->openStream();
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(part.get(s));
  s->release();
  EXPECT_EQ(part.moduleId, 3);
  EXPECT_EQ(part.getCount(), 2u);
  EXPECT_TRUE(part.contains(1000));
  EXPECT_TRUE(part.contains(1007));

  vDocSet empty(-1);
  EXPECT_EQ(vListGroupCardDescriptor(&module, empty), nullptr);
  EXPECT_EQ(vListGroupCardDescriptor(nullptr, set), nullptr);
}

// "Сохранить как" of a list without a file proposes the list's title up to
// its first colon or slash, trimmed, with the list extension.
TEST(ListSaveName, TheTitleBeforeItsColonOrSlash) {
  struct Case {
    const char* title;
    const char* proposed;
  } cases[] = {
      {"Вид документа = УКАЗ : список по запросу", "Вид документа = УКАЗ.vdq"},
      {"Все документы : список по запросу", "Все документы.vdq"},
      {"alpha или beta _ список по запросу", "alpha или beta.vdq"},
      {"Решения 2001/2002", "Решения 2001.vdq"},
      {"  Мой список...  ", "Мой список.vdq"},
      {"", "Список документов.vdq"},
      {" : список по запросу", "Список документов.vdq"},
      {"...", "Список документов.vdq"},
  };
  for (const Case& c : cases) {
    CLawListDoc doc;
    doc.setTitle(vString(vToCp1251(c.title).c_str()));
    EXPECT_EQ(doc.proposedFileName(), c.proposed) << c.title;
  }
}
