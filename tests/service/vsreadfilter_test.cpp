// A session whose read right is narrowed by a stored search sees only the
// documents that search finds, end to end: in its searches, and in every list
// and reading answer (a document outside the filter is shown as one the
// session may not read, its text as the no-rights text, its card not at all).
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "foundation/vcodepage.h"
#include "foundation/vstream.h"
#include "searchcore/vdocset.h"
#include "searchcore/vsearchcond.h"
#include "searchcore/vsearchscope.h"
#include "users/vuserrights.h"
#include "service_fixture.h"
#include "storage/vscard.h"

using namespace service_test;

namespace {

template <class T>
vPrm* item(T& object) {
  return new vPrm(static_cast<vStatus&>(object));
}

std::set<uint32_t> docsOf(const vPrmList& answer, int32_t index) {
  std::set<uint32_t> out;
  if (index >= answer.getCount()) return out;
  vDocSet set;
  vMemStream* stream = answer.getPrm(index)->openStream();
  const bool ok = set.get(stream);
  stream->release();
  if (!ok) return out;
  for (int32_t i = 0; i < set.count(); ++i) {
    int32_t module = 0;
    out.insert(uint32_t(set.at(i, &module)));
  }
  return out;
}

class ReadFilter : public ServiceBase {};

TEST_F(ReadFilter, OnlyTheFilteredDocumentsInEverySearchAndList) {
  const uint32_t first = generator->getModule(0).docNo(0);
  const std::set<uint32_t> allowed = {first, first + 2, first + 4};

  // The filter's stored search: the documents of a fixed set.
  vDataSocket s(this, 1);
  vLongSet allowedNumbers;
  for (uint32_t n : allowed) allowedNumbers.add(n);
  vDocSet allowedSet(kLaw, &allowedNumbers, -1);
  vDocSetCondition condition(2, 5, "", &allowedSet);
  vPrmList conditions;
  conditions.add(item(condition));
  vUserRights read;
  read.addEntry(kLaw, conditions);
  vPrmList rights;
  makeRights(rights, vsRightAll, vsRightAll);
  s.setRights(&rights, &read, nullptr, nullptr, nullptr, 0);

  // Searches: every document with a text, found by both search codes.
  for (int32_t code : {int32_t(RQ_SEARCHDOCS), int32_t(RQ_SEARCHFIELDMODULES)}) {
    vPrmList in;
    vSearchScope scope;
    scope.addModule(kLaw);
    in.add(item(scope));
    vNumberCondition texts(2, 1, 0, 0);
    in.add(item(texts));
    auto a = ask(s, kLaw, code, in);
    ASSERT_EQ(a->result, 1) << code << std::hex << " " << a->status;
    EXPECT_EQ(docsOf(a->items, 1), allowed) << "search code " << std::dec << code;
  }

  // Lists and reading answers over every document of the module.
  vLongSet numbers;
  for (int32_t i = 0; i < kDocuments; ++i) numbers.add(first + uint32_t(i));
  vDocSet all(kLaw, &numbers, -1);
  const std::string noRights = vToCp1251("Нет прав доступа к документу.");
  {
    vPrmList in;
    in.add(new vPrm(2));
    in.add(new vPrm(kDocuments));
    in.add(new vPrm(0));
    in.add(item(all));
    auto a = ask(s, kLaw, RQ_GETDOCINFORMATION, in);
    ASSERT_EQ(a->items.getCount(), kDocuments);
    for (int32_t i = 0; i < kDocuments; ++i) {
      vsDocInfo info;
      vMemStream* stream = a->items.getPrm(i)->openStream();
      ASSERT_TRUE(info.get(stream));
      stream->release();
      EXPECT_EQ(std::string(info.name.c_str()) != noRights, allowed.count(info.docNo) == 1)
          << "window, document " << info.docNo;
    }
  }
  for (int32_t i = 0; i < kDocuments; ++i) {
    const uint32_t doc = first + uint32_t(i);
    const bool visible = allowed.count(doc) == 1;
    vPrmList byDoc;
    byDoc.add(new vPrm(int32_t(doc)));

    auto name = ask(s, kLaw, RQ_GETDOCNAME, byDoc);
    vsDocInfo info;
    vMemStream* stream = name->items.getPrm(0)->openStream();
    ASSERT_TRUE(info.get(stream));
    stream->release();
    EXPECT_EQ(std::string(info.name.c_str()) != noRights, visible) << "name of " << doc;

    auto card = ask(s, kLaw, RQ_GETDOCCARD, byDoc);
    EXPECT_EQ(card->items.getCount(), visible ? 1 : 0) << "card of " << doc;

    auto field = ask(s, kLaw, int32_t(RQ_GETCARDFIELD) + int32_t(sfNumber), byDoc);
    ASSERT_EQ(field->items.getCount(), 1);
    EXPECT_EQ(field->items.getPrm(0)->getSize() > 1, visible) << "card field of " << doc;

    auto text = ask(s, kLaw, RQ_GETDOCTEXT, byDoc);
    ASSERT_GE(text->items.getCount(), 2);
    EXPECT_EQ(text->items.getInt(1) == 0 && text->items.getInt(0) < 200, !visible)
        << "text of " << doc << ": the short no-rights text";

    auto log = ask(s, kLaw, RQ_GETCARDLOG, byDoc);
    ASSERT_EQ(log->items.getCount(), 2);
    EXPECT_EQ(log->items.getPrm(0)->getSize() > 1, visible) << "card log of " << doc;
  }
}

} // namespace
