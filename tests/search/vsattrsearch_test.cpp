// The attribute search requests on a small generated module: the answer's
// items, group A and group B in both searches, the special targets, the
// field mapping of a composite module, rights, the list helper, and request
// records that are empty, short or of the wrong type.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/vprm.h"
#include "search/search_module_fixture.h"

namespace {

using search_test::cp;
using search_test::item;
using search_test::SearchModuleTest;
using search_test::setOf;
using Docs = std::set<uint32_t>;

struct Answer {
  int32_t result = 0;
  int32_t items = 0;
  vSearchScope scope;
  std::vector<std::unique_ptr<vDocSet>> sets;
  Docs docs(size_t i = 0) {
    Docs out;
    vDocSet& set = *sets.at(i);
    for (int32_t k = 0; k < set.count(); ++k) {
      int32_t module = 0;
      out.insert(uint32_t(set.at(k, &module)));
    }
    return out;
  }
};

class AttributeSearch : public SearchModuleTest {
 protected:
  // Runs code 91 or 101 on the items (owned by the request afterwards).
  Answer run(int32_t code, std::vector<vPrm*> items) {
    vPrmList in, out;
    for (vPrm* p : items) in.add(p);
    Answer a;
    a.result = code == 91 ? search->searchFieldModules(moduleId(), &in, &out)
                          : search->searchDocsEx(moduleId(), &in, &out);
    a.items = out.getCount();
    for (int32_t i = 0; i < out.getCount(); ++i) {
      vMemStream* m = out.getPrm(i)->openStream();
      if (i == 0) {
        EXPECT_TRUE(a.scope.get(m));
      } else {
        a.sets.push_back(std::make_unique<vDocSet>());
        EXPECT_TRUE(a.sets.back()->get(m));
      }
      m->release();
    }
    return a;
  }
  vPrm* scope(int32_t value = 0) {
    vSearchScope s;
    s.value = value;
    return item(s);
  }
  vPrm* text(int32_t field, const std::string& t) {
    vTextCondition c(1, field, t.c_str(), 0);
    return item(c);
  }
  vPrm* special(int32_t number) {
    vNumberCondition c(2, number, 0, 0);
    return item(c);
  }

  // The generated documents holding the keyword (in its stored case).
  Docs withKeyword(const std::string& keyword) {
    Docs out;
    for (int32_t i = 0; i < documents; ++i) {
      std::unique_ptr<vsCard> card = makeCard(i);
      vsFieldValue* v = card->getValue(sfKeywords);
      for (int32_t j = 0; j < v->getCount(); ++j)
        if (keyword == v->getValue(j).c_str()) out.insert(sample().docNo(i));
    }
    return out;
  }
  std::string value(int32_t field) {
    std::unique_ptr<vsCard> card = makeCard(0);
    return card->getValue(field)->getValue(0).c_str();
  }
  std::string someKeyword() { return value(sfKeywords); }
};

TEST_F(AttributeSearch, FieldSearchAnswersScopeAndDocuments) {
  const std::string keyword = someKeyword();
  const Docs expected = withKeyword(keyword);
  ASSERT_FALSE(expected.empty());
  Answer a = run(91, {scope(), text(sfKeywords, keyword)});
  ASSERT_EQ(a.result, 1);
  ASSERT_EQ(a.items, 2);
  EXPECT_EQ(a.scope.flag, 1);
  EXPECT_EQ(a.docs(), expected);
  EXPECT_EQ(a.sets[0]->getRelevance(), 100);

  // Code 9 is the same search.
  vPrmList in, out;
  in.add(scope());
  in.add(text(sfKeywords, keyword));
  ASSERT_EQ(search->searchDocs(moduleId(), &in, &out), 1);
  EXPECT_EQ(out.getCount(), 2);

  // Nothing found: flag 0 and an empty set of relevance -1.
  Answer none = run(91, {scope(), text(sfKeywords, "no such keyword at all")});
  ASSERT_EQ(none.items, 2);
  EXPECT_EQ(none.scope.flag, 0);
  EXPECT_EQ(none.sets[0]->count(), 0);
  EXPECT_EQ(none.sets[0]->getRelevance(), -1);
}

TEST_F(AttributeSearch, SpecialTargetsAndGroupB) {
  const vDateTime date = [] {
    vDateTime d;
    d.fromYmd(20300101);
    return d;
  }();
  const uint32_t received = storeVariant(0, {}, date);
  reopen();
  // Only a special target in group A: the documents of the last update.
  Answer last = run(91, {scope(), special(3)});
  EXPECT_EQ(last.docs(), Docs{received});

  // Group B of code 91 removes documents: "has a text" matches them all.
  const std::string keyword = someKeyword();
  Answer removed = run(91, {scope(), text(sfKeywords, keyword), new vPrm(-1), special(1)});
  EXPECT_EQ(removed.scope.flag, 0);
  EXPECT_EQ(removed.docs(), Docs{});
  // In code 101 group B is required: the same condition changes nothing.
  Answer plain = run(101, {scope(4), text(sfKeywords, keyword)});
  Answer required = run(101, {scope(4), text(sfKeywords, keyword), new vPrm(-1), special(1)});
  ASSERT_EQ(plain.items, 2);
  ASSERT_EQ(required.items, 2);
  EXPECT_FALSE(plain.docs().empty());
  EXPECT_EQ(required.docs(), plain.docs());
  // ... and a group B condition no document meets empties the result.
  Answer impossible = run(101, {scope(4), text(sfKeywords, keyword), new vPrm(-1), special(2)});
  EXPECT_EQ(impossible.docs(), Docs{});

  // Scope value 0: the results of passes 1, 2 and 4.
  Answer passes = run(101, {scope(0), text(sfKeywords, keyword)});
  ASSERT_EQ(passes.result, 1);
  EXPECT_EQ(passes.items, 4);
}

TEST_F(AttributeSearch, CompositeModuleMapsFieldsThroughItsDescription) {
  // The request module becomes composite (its own id in [InfoShare]) and
  // names for itself: Authority -1 (not applicable), Keywords 14 (itself);
  // Pages has no key (0: the module lacks it).
  const std::string path = sample().descriptionPath.c_str();
  std::string mdf = storage_test::readFile(path);
  const std::string id = std::to_string(moduleId());
  auto addAfter = [&](const std::string& section, const std::string& line) {
    const size_t at = mdf.find("[" + section + "]\r\n");
    ASSERT_NE(at, std::string::npos) << section;
    mdf.insert(at + section.size() + 4, line + "\r\n");
  };
  addAfter("Authority", "FieldModule" + id + "=-1");
  addAfter("KeyTerms", "FieldModule" + id + "=14");
  mdf += "[InfoShare]\r\nModules=" + id + "\r\n";
  storage_test::writeFile(path, mdf);
  search.reset();
  reopenBase();
  search = std::make_unique<vsSearchSession>();
  search->grantAllRights();
  ASSERT_TRUE(search->checkModule(moduleId()));
  ASSERT_TRUE(module()->hasInfoShare());

  const std::string keyword = someKeyword();
  const std::string authority = value(sfAuthority);
  EXPECT_EQ(run(91, {scope(), text(sfKeywords, keyword)}).docs(), withKeyword(keyword));
  // Not applicable: the condition is left out, the whole module remains.
  EXPECT_EQ(run(91, {scope(), text(sfAuthority, authority)}).docs(), allDocuments());
  EXPECT_EQ(run(91, {scope(), text(sfKeywords, keyword), text(sfAuthority, "nothing")}).docs(),
            withKeyword(keyword));
  // Mapped to 0: matches nothing here.
  vNumberCondition pages(1, sfPages, 0, 1000000);
  EXPECT_EQ(run(91, {scope(), item(pages)}).docs(), Docs{});
  // A field the request module does not describe is lacking everywhere: it
  // finds nothing and still counts, so the keyword's documents come at half
  // relevance.
  Answer undescribed = run(91, {scope(), text(sfKeywords, keyword), text(77, "x")});
  EXPECT_EQ(undescribed.docs(), withKeyword(keyword));
  EXPECT_EQ(undescribed.sets[0]->getRelevance(), 50);
}

TEST_F(AttributeSearch, AFieldTheModuleLacksFindsNothingAndStillCounts) {
  const std::string keyword = someKeyword();
  const Docs expected = withKeyword(keyword);
  ASSERT_FALSE(expected.empty());
  for (int32_t code : {91, 101}) {
    const int32_t value = code == 91 ? 0 : 4;
    // Alone: nothing is found.
    Answer alone = run(code, {scope(value), text(77, "x")});
    ASSERT_EQ(alone.result, 1) << code;
    EXPECT_EQ(alone.scope.flag, 0) << code;
    EXPECT_EQ(alone.docs(), Docs{}) << code;
    // Beside a condition that finds documents: the same documents, at a
    // lower relevance (one condition of two in code 91; code 101 adds word
    // conditions of its own).
    Answer plain = run(code, {scope(value), text(sfKeywords, keyword)});
    Answer both = run(code, {scope(value), text(sfKeywords, keyword), text(77, "x")});
    ASSERT_EQ(both.result, 1) << code;
    EXPECT_EQ(both.docs(), plain.docs()) << code;
    EXPECT_LT(both.sets[0]->getRelevance(), plain.sets[0]->getRelevance()) << code;
    if (code == 91) {
      EXPECT_EQ(both.docs(), expected);
      EXPECT_EQ(plain.sets[0]->getRelevance(), 100);
      EXPECT_EQ(both.sets[0]->getRelevance(), 50);
    }
  }
  // As a required condition of code 101 it empties the result.
  Answer required = run(101, {scope(4), text(sfKeywords, keyword), new vPrm(-1), text(77, "x")});
  EXPECT_EQ(required.docs(), Docs{});
}

TEST_F(AttributeSearch, ModulesOutsideTheScopeOrRightsGiveNothing) {
  const std::string keyword = someKeyword();
  vSearchScope other;
  other.addModule(moduleId() + 1);
  Answer outside = run(91, {item(other), text(sfKeywords, keyword)});
  ASSERT_EQ(outside.result, 1);
  EXPECT_EQ(outside.scope.flag, 0);
  EXPECT_EQ(outside.docs(), Docs{});

  vPrmList rights;
  rights.add(new vPrm(0));
  rights.add(new vPrm(int32_t(0x20000 | moduleId()))); // edit only, no read
  search->setRightsList(&rights, 0);
  Answer unreadable = run(101, {scope(4), text(sfKeywords, keyword)});
  EXPECT_EQ(unreadable.docs(), Docs{});
  search->setRightsList(nullptr, 0);
}

TEST_F(AttributeSearch, MalformedRequestsFailWithAStatus) {
  vTextCondition good(1, sfKeywords, "x", 0);
  vMemStream m(0, 256);
  good.put(&m);
  const std::string bytes(reinterpret_cast<const char*>(m.getBuffer()), m.getContentSize());
  auto binary = [](const std::string& b) {
    void* block = vAlloc(uint32_t(b.size()) + 1);
    std::memcpy(block, b.data(), b.size());
    return new vPrm(block, uint32_t(b.size()));
  };
  struct Case {
    const char* what;
    std::vector<vPrm*> items;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"scope as text", {new vPrm("scope")}});
  cases.push_back({"scope as int", {new vPrm(5)}});
  cases.push_back({"short scope", {binary(std::string(6, '\0'))}});
  cases.push_back({"int other than -1", {scope(), new vPrm(7)}});
  cases.push_back({"text item", {scope(), new vPrm("condition")}});
  cases.push_back({"cut condition", {scope(), binary(bytes.substr(0, bytes.size() - 1))}});
  cases.push_back({"condition with a tail", {scope(), binary(bytes + "x")}});
  cases.push_back({"unknown kind", {scope(), binary(std::string("\x09\0\0\0", 4) + bytes)}});
  cases.push_back({"empty binary", {scope(), binary("")}});
  for (Case& c : cases) {
    for (int32_t code : {91, 101}) {
      vPrmList in, out;
      for (vPrm* p : c.items) in.add(new vPrm(*p));
      search->clearError();
      const int32_t result = code == 91 ? search->searchFieldModules(moduleId(), &in, &out)
                                        : search->searchDocsEx(moduleId(), &in, &out);
      EXPECT_EQ(result, 0) << c.what << " " << code;
      EXPECT_EQ(search->getCode(), erServe) << c.what;
    }
    for (vPrm* p : c.items) delete p;
  }
  vPrmList in, out;
  in.add(scope());
  EXPECT_EQ(search->searchFieldModules(moduleId() + 50, &in, &out), 0);
}

TEST_F(AttributeSearch, TrimParamsCutsFromTheLastSeparator) {
  struct Case {
    const char* what;
    std::vector<int32_t> items; // 0 stands for a condition
    std::vector<int32_t> left;
  };
  const Case cases[] = {
      {"two groups", {0, 0, -1, 0}, {0, 0}},
      {"scope only", {0}, {0}},
      {"nothing", {}, {}},
      {"last separator", {0, -1, 0, -1, 0}, {0, -1, 0}},
      {"no separator", {0, 0, 0}, {}},
  };
  for (const Case& c : cases) {
    vPrmList list;
    for (int32_t v : c.items) list.add(v ? new vPrm(v) : text(sfKeywords, "x"));
    ASSERT_EQ(search->trimParams(moduleId(), &list), 1) << c.what;
    std::vector<int32_t> left;
    for (int32_t i = 0; i < list.getCount(); ++i)
      left.push_back(list.getPrm(i)->getType() == vPrm::typeInt ? list.getInt(i) : 0);
    EXPECT_EQ(left, c.left) << c.what;
  }
  vPrmList list;
  EXPECT_EQ(search->trimParams(moduleId() + 50, &list), 0);
}

} // namespace
