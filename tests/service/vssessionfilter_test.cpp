// Session rights and document filters: the rights list per module, and the
// filters computed lazily by searches the session sends through its own
// dispatcher.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/vstream.h"
#include "searchcore/vdocset.h"
#include "searchcore/vsearchscope.h"
#include "service/vssessionfilter.h"
#include "users/vuserrights.h"
#include "service_fixture.h"

using namespace service_test;

namespace {

// A session whose attribute search answers a fixed document set: what a
// stored search of the filter finds, exactly (relevance 100) or not.
class FixedSearchSession : public vDataSocket {
 public:
  explicit FixedSearchSession(void* tag) : vDataSocket(tag, 1) {}

  int32_t serveRequest(int32_t moduleId, int32_t code, const vPrmList* input, vPrmList* output,
                       int32_t& result) override {
    if ((code & 0xFF) != RQ_SEARCHDOCS) {
      return vDataSocket::serveRequest(moduleId, code, input, output, result);
    }
    // Through the dispatcher first: its filter refresh must not start again.
    vPrmList ignored;
    int32_t ignoredResult = 0;
    vDataSocket::serveRequest(moduleId, code, input, &ignored, ignoredResult);
    ++searches;
    requests.push_back(std::make_unique<vPrmList>(input));
    vSearchScope scope;
    output->add(new vPrm(scope));
    vLongSet numbers;
    for (uint32_t n : found) numbers.add(n);
    vDocSet set(moduleId, &numbers, relevance);
    output->add(new vPrm(set));
    result = 1;
    return 1;
  }

  std::vector<uint32_t> found{1000, 1002, 1004};
  int32_t relevance = 100;
  int32_t searches = 0;
  std::vector<std::unique_ptr<vPrmList>> requests;
};

class SessionFilters : public ServiceBase {
 protected:
  // A read filter for the law module: one condition item.
  void restrictRead(vDataSocket& s, vUserRights& read) {
    vPrmList conditions;
    conditions.add(new vPrm("condition"));
    read.addEntry(kLaw, conditions);
    makeRights(rights, vsRightRead | vsRightEdit, vsRightRead);
    s.setRights(&rights, &read, nullptr, nullptr, nullptr, 0);
  }
  vPrmList rights;
};

TEST_F(SessionFilters, RightsPerModuleAndWithoutAList) {
  vDataSocket none(this, 1);
  EXPECT_EQ(none.getModuleRights(kLaw, vsRightRead), 0u) << "no list, no rights";
  EXPECT_EQ(none.canRead(kLaw, 1000), 0);
  vDataSocket some(this, 1);
  makeRights(rights, vsRightRead | vsRightEdit, vsRightRead);
  some.setRights(&rights, nullptr, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(some.getModuleRights(kLaw, vsRightEdit), uint32_t(vsRightEdit));
  EXPECT_EQ(some.getModuleRights(kCourt, vsRightEdit), 0u);
  EXPECT_EQ(some.getModuleRights(5, vsRightRead), 0u) << "a module the list does not name";
  EXPECT_EQ(some.canEdit(kLaw, 1000), 1);
  EXPECT_EQ(some.canEdit(kCourt, 1000), 0);
  EXPECT_EQ(some.canCopy(kLaw, 1000), 0);
  auto all = workstation();
  EXPECT_EQ(all->getModuleRights(kCourt, vsRightAll), uint32_t(vsRightAll));
  EXPECT_EQ(all->canAttach(5, 1), 1);
}

TEST_F(SessionFilters, ReadFilterIsComputedOnceThroughTheDispatcher) {
  FixedSearchSession s(this);
  vUserRights read;
  restrictRead(s, read);
  EXPECT_EQ(s.canRead(kLaw, 1001), 1) << "nothing computed yet";

  EXPECT_EQ(ask(s, kLaw, RQ_NOP)->result, 1);
  ASSERT_EQ(s.searches, 1);
  // The search: the scope of the module alone, the conditions, then -1.
  const vPrmList& request = *s.requests[0];
  ASSERT_EQ(request.getCount(), 3);
  EXPECT_EQ(request.getPrm(0)->getType(), vPrm::typeBinary);
  vSearchScope scope;
  vMemStream* in = request.getPrm(0)->openStream();
  ASSERT_TRUE(scope.get(in));
  request.getPrm(0)->forget();
  delete in;
  EXPECT_TRUE(scope.hasModule(kLaw));
  EXPECT_FALSE(scope.hasModule(kCourt));
  EXPECT_EQ(scope.limit, 100);
  EXPECT_STREQ(request.getText(1), "condition");
  EXPECT_EQ(request.getInt(2), -1);

  struct Case {
    int32_t module;
    uint32_t doc;
    int32_t read, edit;
  };
  const Case cases[] = {{kLaw, 1000, 1, 1},
                        {kLaw, 1001, 0, 1},
                        {kLaw, 1004, 1, 1},
                        {kCourt, 1001, 1, 0},
                        {kCourt, 1003, 1, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(s.canRead(c.module, c.doc), c.read) << c.module << "/" << c.doc;
    EXPECT_EQ(s.canEdit(c.module, c.doc), c.edit) << c.module << "/" << c.doc;
  }
  // Searches cut their results to the filter; other modules stay whole.
  vLongSet numbers;
  for (uint32_t n = 1000; n < 1006; ++n) numbers.add(n);
  vLongSet court(numbers);
  s.intersectReadFilter(kLaw, numbers);
  EXPECT_EQ(numbers.getCount(), 3);
  s.intersectReadFilter(kCourt, court);
  EXPECT_EQ(court.getCount(), 6);
  vDocSet both(kLaw, &court, -1);
  vModuleDocSet courtPart(kCourt, &court);
  both.addPart(courtPart);
  s.getReadFilter().intersectAll(both);
  EXPECT_EQ(both.findModule(kLaw)->getCount(), 3);
  EXPECT_EQ(both.findModule(kCourt)->getCount(), 6);

  // Unchanged modules are not searched again; a change is.
  ask(s, kLaw, RQ_NOP);
  EXPECT_EQ(s.searches, 1);
  s.found = {1001};
  s.markChanged(kLaw);
  ask(s, kCourt, RQ_NOP);
  EXPECT_EQ(s.searches, 1) << "a request for another module leaves it";
  ask(s, kLaw, RQ_NOP);
  EXPECT_EQ(s.searches, 2);
  EXPECT_EQ(s.canRead(kLaw, 1001), 1);
  EXPECT_EQ(s.canRead(kLaw, 1000), 0);
}

// Each of the four filters narrows its own right and no other: a session
// whose law module has one filter of the four (the others open) may do that
// one thing only with the documents its search finds, everything else with
// every document.
TEST_F(SessionFilters, EachFilterNarrowsItsOwnRightOnly) {
  enum Which { read, edit, copy, attach };
  const char* names[] = {"read", "edit", "copy", "attach"};
  for (int which = read; which <= attach; ++which) {
    SCOPED_TRACE(names[which]);
    FixedSearchSession s(this);
    s.found = {1000, 1002};
    vUserRights filter;
    vPrmList conditions;
    conditions.add(new vPrm("condition"));
    filter.addEntry(kLaw, conditions);
    makeRights(rights, vsRightAll, vsRightAll);
    s.setRights(&rights, which == read ? &filter : nullptr, which == edit ? &filter : nullptr,
                which == copy ? &filter : nullptr, which == attach ? &filter : nullptr, 0);
    ASSERT_EQ(ask(s, kLaw, RQ_NOP)->result, 1);
    ASSERT_EQ(s.searches, 1);
    for (uint32_t doc : {1000u, 1001u, 1002u, 1003u}) {
      const int32_t found = doc == 1000 || doc == 1002 ? 1 : 0;
      const int32_t got[] = {s.canRead(kLaw, doc), s.canEdit(kLaw, doc), s.canCopy(kLaw, doc),
                             s.canAttach(kLaw, doc)};
      for (int right = read; right <= attach; ++right)
        EXPECT_EQ(got[right], right == which ? found : 1) << names[right] << " of " << doc;
    }
  }
}

TEST_F(SessionFilters, AnInexactOrFailedSearchLetsNoDocumentPass) {
  FixedSearchSession inexact(this);
  inexact.relevance = 60;
  vUserRights read;
  restrictRead(inexact, read);
  EXPECT_EQ(ask(inexact, kLaw, RQ_NOP)->result, 1);
  EXPECT_EQ(inexact.canRead(kLaw, 1000), 0);
  EXPECT_EQ(inexact.canRead(kCourt, 1000), 1);

  // The dispatcher's own search (not answered here yet) fails: the filter is
  // empty, and the request that caused the refresh is still served.
  vDataSocket plain(this, 1);
  vUserRights read2;
  restrictRead(plain, read2);
  auto a = ask(plain, kLaw, RQ_NOP);
  EXPECT_EQ(a->result, 1) << std::hex << a->status;
  EXPECT_EQ(plain.canRead(kLaw, 1000), 0);
}

TEST_F(SessionFilters, WithoutAnEntryOrDescriptionNothingIsNarrowed) {
  FixedSearchSession s(this);
  vUserRights read;
  vPrmList empty;
  read.addEntry(kCourt, empty); // an empty entry narrows nothing
  makeRights(rights, vsRightRead, vsRightRead);
  s.setRights(&rights, &read, nullptr, nullptr, nullptr, 0);
  ask(s, kLaw, RQ_NOP);
  ask(s, kCourt, RQ_NOP);
  EXPECT_EQ(s.searches, 0);
  EXPECT_EQ(s.canRead(kLaw, 1001), 1);
  EXPECT_EQ(s.canRead(kCourt, 1001), 1);
  EXPECT_EQ(s.getReadFilter().getDocSet(), nullptr);
}

} // namespace
