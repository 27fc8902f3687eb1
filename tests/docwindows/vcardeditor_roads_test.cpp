// The card editor on a real base, in process and through the document
// server: a sample document's card (request 15) goes through the editor's
// rows and is stored back unchanged, and the value list of "Принявший
// орган" is what the module answers to the picker's request 88.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "connect/docserver_fixture.h"
#include "connect/vanswerbridge.h"
#include "connect/vinfomodule.h"
#include "docwindows/vcardeditor.h"
#include "foundation/vcodepage.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "protocol/vsprotocol.h"
#include "storage/vscard.h"
#include "storage/vsfieldvalue.h"
#include "storage/vsscheme.h"

using namespace docserver_test;

namespace {

// Collects the text items of an answer.
struct Texts : vAnswerTarget {
  std::vector<std::string> items;
  bool ended = false;
  uint32_t failed = 0;
  void onNotify(uint32_t, const void* value) override {
    auto* p = static_cast<const vPrm*>(value);
    if (!p) {
      ended = true;
      return;
    }
    // The item's size bounds strnlen, so a text with no closing zero is not read past its end and
    // one with a zero is cut there. Items of other types are passed over.
    if (p->getType() == vPrm::typeText && p->getData()) {
      const char* d = static_cast<const char*>(p->getData());
      items.emplace_back(d, strnlen(d, size_t(p->getSize())));
    }
  }
  void onRequestFailed(uint32_t, uint32_t status) override { failed = status; }
};

class CardEditorRoads : public ModuleRoadsTest {
 protected:
  void SetUp() override {
    // GTEST_FAIL returns from SetUp at once, so the roads are not set up over an empty base path.
    if (showcaseBase().empty()) {
      GTEST_FAIL() << "the sample base tool failed";
    }
    setUpModuleRoads(copyShowcase);
  }
};

} // namespace

TEST_F(CardEditorRoads, SampleCardRoundTripAndValueListOnBothRoads) {
  vsScheme scheme((local + "/law/law.mdf").c_str());
  vsField* authority = nullptr;
  // The test of authority in the condition ends the search at the first field of that name. The
  // name is converted because field names are compared in code page 1251.
  for (int32_t i = 0; i < scheme.getTemplate(0)->getCount() && !authority; ++i) {
    vsField* f = scheme.getTemplate(0)->item(i);
    if (f->getName().compare(vToCp1251("Принявший орган").c_str()) == 0) authority = f;
  }
  ASSERT_NE(authority, nullptr);
  ASSERT_NE(authority->getRequestCode(), 0);

  struct Road {
    const char* name;
    vInfoModule* module;
  } roads[] = {{"in process", nearModule.get()}, {"document server", farModule}};
  std::set<std::string> answers[2];
  for (size_t k = 0; k < 2; ++k) {
    const Road& road = roads[k];
    for (int32_t doc : {1000, 1003, kCardOnlyDoc}) {
      Texts card;
      auto* in = new vPrmList;
      in->add(new vPrm(doc));
      ASSERT_TRUE(road.module->request(RQ_GETDOCCARD, in, &card, 0)) << road.name;
      // The wait ends on the null item that sets ended. A failure stores just its status, which is
      // why failed is checked separately afterwards.
      ASSERT_TRUE(vPumpAnswersUntil([&] { return card.ended; }, 30000)) << road.name;
      ASSERT_EQ(card.failed, 0u) << road.name << " " << doc;
      ASSERT_FALSE(card.items.empty()) << road.name << " " << doc;
      vMemStream stream(uint32_t(card.items[0].size() + 16), 1024);
      stream.writeBlock(card.items[0].data(), uint32_t(card.items[0].size()));
      stream.seek(0);
      vsCard sample;
      ASSERT_TRUE(sample.load(&scheme, &stream, true)) << road.name << " " << doc;
      // The copy has to be taken before the editor runs: setCard gets the address of the card's
      // own values and storeValues writes into them, so a later copy would hold the stored result
      // and show no difference.
      vsFieldValueList before(sample.getValues());

      // Each document gets a fresh editor, since an editor accepts one card in its life.
      vCardEditorPort port;
      vCardEditor editor(port);
      ASSERT_TRUE(editor.setCard(&sample.getValues(), cmSingleCard));
      EXPECT_GT(editor.rowCount(), 5) << road.name;
      editor.storeValues(vDateTime());
      // Values are paired by index, so storing must keep their order as well as their contents.
      for (int32_t i = 0; i < before.getCount(); ++i)
        EXPECT_FALSE(before.item(i)->differs(*sample.getValues().item(i)))
            << road.name << " " << doc << " field " << before.item(i)->getField()->getId();
    }

    // The picker's request for the value list.
    Texts values;
    ASSERT_TRUE(road.module->request(uint32_t(authority->getRequestCode()),
                                     vFieldChoicesRequest(authority->getId()), &values, 0));
    ASSERT_TRUE(vPumpAnswersUntil([&] { return values.ended; }, 30000)) << road.name;
    EXPECT_EQ(values.failed, 0u) << road.name;
    EXPECT_FALSE(values.items.empty()) << road.name;
    // A set drops order and repeats, so the comparison after the loop asks for the same values on
    // both roads, not the same sequence.
    answers[k].insert(values.items.begin(), values.items.end());
  }
  EXPECT_EQ(answers[0], answers[1]) << "both roads list the same values";
}
