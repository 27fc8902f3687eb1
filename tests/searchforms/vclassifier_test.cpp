// The classifier's loader over the recording port: the request of a field's
// values, an answer of records (one refused, one item of another kind passed
// over) that ends in a whole model, a load again that starts empty, and a
// load again while the first is on its way.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fake_port.h"
#include "searchforms/vclassifier.h"

using namespace searchforms_test;

namespace {

std::shared_ptr<vPrm> record(const char* id, const char* depth, const char* caption) {
  const std::string r = std::string(id) + "\x01" + depth + "\x01" + "0\x01" + "0\x01" + cp(caption);
  return std::make_shared<vPrm>(r.c_str());
}

class ClassifierLoader : public FakePortTest {};

TEST_F(ClassifierLoader, TheFieldsRecordsBecomeTheModelAndALoadAgainStartsEmpty) {
  source.script = [](uint32_t, const vPrmList*) {
    Played p;
    p.items = {record("1", "1", "Финансы"), record("2", "2", "Налоги"),
               record("3", "77", "Слишком глубоко"), std::make_shared<vPrm>(int32_t(5)),
               record("4", "1", "Армия")};
    return p;
  };
  vClassifierModel model;
  vClassifierLoader loader(model);
  int loads = 0;
  loader.onLoaded = [&] { ++loads; };
  struct Case {
    uint32_t code; // 0: the loader's own
    const char* sent;
  } cases[] = {{0,
                "01000000"
                "01"
                "0d000000"},
               {RQ_GETFIELDVALUES2,
                "01000000"
                "01"
                "0d000000"}};
  for (const Case& c : cases) {
    source.requests.clear();
    loads = 0;
    ASSERT_TRUE(c.code ? loader.load(module.get(), 13, c.code) : loader.load(module.get(), 13));
    ASSERT_TRUE(waitFor([&] { return loader.isLoaded(); })) << "code " << c.code;
    ASSERT_EQ(1u, source.requests.size());
    EXPECT_EQ(c.code ? c.code : uint32_t(RQ_GETFIELDVALUES), source.requests[0].code);
    EXPECT_EQ(c.sent, sentHex(0));
    EXPECT_EQ(1, loads);
    EXPECT_EQ(1, loader.refused()) << "the record deeper than the tree";
    // Three nodes, not six: the second load began with an empty model.
    ASSERT_EQ(3u, model.nodes().size()) << "code " << c.code;
    EXPECT_EQ("Армия", utf(model.node(model.items()[0].node).caption));
  }
  EXPECT_FALSE(loader.load(nullptr, 13)) << "no module: nothing asked";
  EXPECT_TRUE(model.nodes().empty()) << "but the model is emptied";
  EXPECT_FALSE(loader.isLoaded());
}

TEST_F(ClassifierLoader, ALoadAgainDropsTheOneOnItsWay) {
  // The first request stays on its way; the second is answered.
  source.script = [this](uint32_t, const vPrmList*) {
    Played p;
    p.hold = source.requests.size() == 1;
    if (!p.hold) p.items = {record("4", "1", "Армия"), record("5", "2", "Флот")};
    return p;
  };
  vClassifierModel model;
  vClassifierLoader loader(model);
  ASSERT_TRUE(loader.load(module.get(), 13));
  EXPECT_TRUE(loader.isWaiting());
  ASSERT_TRUE(loader.load(module.get(), 14));
  ASSERT_TRUE(waitFor([&] { return loader.isLoaded() && !loader.isWaiting(); }));
  ASSERT_EQ(2u, source.requests.size());
  EXPECT_EQ(
      "01000000"
      "01"
      "0e000000",
      sentHex(1));
  ASSERT_EQ(2u, model.nodes().size());
  EXPECT_EQ("Флот-<-Армия", utf(model.node(1).path));
}

} // namespace
