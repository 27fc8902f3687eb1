// The field value list on the real issuing-authority field of the sample
// base, in process and over the document server on loopback: Ctrl+Home and
// Page Down to the end give exactly the service's values in its order (which
// Python confirms is the order of the upper-cased values), with no request
// for more than a page and ten values; a typed text is found at the service.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "connect/docserver_fixture.h"
#include "connect/vanswerbridge.h"
#include "connect/vinfomodule.h"
#include "searchforms/vvaluelist.h"
#include "searchforms_test_util.h"
#include "storage/vsrequestcode.h"

using namespace docserver_test;
using namespace searchforms_test;

namespace {

constexpr int32_t kAuthority = 8;

struct AllValues : vAnswerTarget {
  std::vector<std::string> items;
  bool ended = false;
  void onNotify(uint32_t, const void* value) override {
    auto* p = static_cast<const vPrm*>(value);
    if (!p)
      ended = true;
    else if (p->getType() == vPrm::typeText)
      items.emplace_back(static_cast<const char*>(p->getData()));
  }
};

class ValueListBackends : public ModuleRoadsTest {
 protected:
  void SetUp() override {
    if (sampleBase().empty()) {
      GTEST_FAIL() << "the sample base tool failed";
    }
    setUpModuleRoads(copyBase);
  }
};

TEST_F(ValueListBackends, PagingTheAuthorityFieldGivesTheServicesValuesInKeyOrder) {
  vInfoModule* modules[2] = {nearModule.get(), farModule};
  std::vector<std::string> oracle[2];
  for (int road = 0; road < 2; ++road) {
    vInfoModule* m = modules[road];
    // The whole field in one answer, as the service walks it.
    AllValues all;
    auto* in = new vPrmList;
    in->add(new vPrm(kAuthority));
    in->add(new vPrm(int32_t(2)));
    in->add(new vPrm(int32_t(0xFFFF)));
    in->add(new vPrm(""));
    ASSERT_TRUE(m->request(88, in, &all, 0));
    ASSERT_TRUE(waitFor([&] { return all.ended; }));
    oracle[road] = all.items;
    ASSERT_GT(all.items.size(), 4u) << "road " << road;

    RecordingHost host;
    vSearchSheetCore sheet(m, &host);
    vValueListModel list;
    list.attach(m, &sheet, 88, 1, kAuthority);
    struct Ends : vValueListView {
      int n = 0;
      void onAnswerEnded() override { ++n; }
    } ends;
    list.setView(&ends);
    EXPECT_TRUE(list.fitRows(2, 0));
    ASSERT_TRUE(waitFor([&] { return ends.n == 1; })) << "road " << road;
    EXPECT_EQ(int32_t(all.items.size()), list.count()) << "road " << road;
    list.key(vValueListModel::keyHome);
    ASSERT_TRUE(waitFor([&] { return !list.isWaiting(); }));
    EXPECT_EQ(0, list.scrollPos());
    EXPECT_EQ(2, list.count());
    for (int guard = 0; guard < 100 && list.scrollPos() != 100; ++guard) {
      list.key(vValueListModel::keyPageDown);
      ASSERT_TRUE(waitFor([&] { return !list.isWaiting(); }));
    }
    EXPECT_EQ(100, list.scrollPos()) << "road " << road;
    std::vector<std::string> paged;
    for (int32_t i = 0; i < list.count(); ++i) paged.emplace_back(list.item(i).text.c_str());
    EXPECT_EQ(all.items, paged) << "road " << road;

    // A typed beginning of a value in the middle is found at the service.
    const std::string wanted = all.items[all.items.size() / 2];
    list.key(vValueListModel::keyHome);
    ASSERT_TRUE(waitFor([&] { return !list.isWaiting(); }));
    list.key(vValueListModel::keyInsert, false, true, wanted.substr(0, 4).c_str());
    ASSERT_TRUE(waitFor([&] { return !list.isWaiting(); }));
    ASSERT_GE(list.current(), 0);
    std::string current(list.item(list.current()).text.c_str());
    ASSERT_GE(current.size(), 4u);
    for (size_t k = 0; k < 4; ++k)
      EXPECT_EQ(vCharUpper((unsigned char)current[k]), vCharUpper((unsigned char)wanted[k]));
  }
  EXPECT_EQ(oracle[0], oracle[1]);

  // Python's own upper-casing gives the same order.
  std::string hexList;
  for (const std::string& v : oracle[0]) hexList += "\"" + hexOf(v) + "\",";
  const std::string verdict =
      python("import binascii\nv=[binascii.unhexlify(h).decode(\"cp1251\") for h in [" + hexList +
             "]]\nprint(\"sorted\" if v==sorted(v,key=lambda s:s.upper()) else \"unsorted\")");
  EXPECT_EQ("sorted", verdict);
  EXPECT_TRUE(messages.empty()) << messages.front();
}

} // namespace
