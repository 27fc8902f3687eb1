// The group card over the sample base, in process and through the document
// server: a window opened on two documents of the module edits the empty
// card through the card editor; the change of the checked row alone (104)
// reaches both documents, the value typed into an unchecked row reaches
// neither, and every other field of both cards stays as it was.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "connect/docserver_fixture.h"
#include "connect/vanswerbridge.h"
#include "docwindows/vcardeditor.h"
#include "docwindows/vdocedit.h"
#include "docwindows/vdoctextdescriptor.h"
#include "docwindows/vmoduletextdescriptor.h"
#include "docwindows/vrutownd.h"
#include "docwindows/vtextloader.h"
#include "docwindows_test_util.h"
#include "foundation/vcodepage.h"
#include "searchcore/vdocset.h"
#include "storage/vscard.h"
#include "storage/vsfieldvalue.h"
#include "storage/vsscheme.h"
#include "window_port.h"

using namespace docserver_test;
using namespace docwindows_test;

namespace {

// The card editor's part of a save runs the test's editor.
class Port : public WindowPort {
 public:
  bool storeCardEdits(vsCard& card) override { return edit ? edit(card) : true; }
  std::function<bool(vsCard&)> edit;
};

class GroupRoads : public ModuleRoadsTest {
 protected:
  void SetUp() override {
    if (sampleBase().empty()) {
      GTEST_FAIL() << "the sample base tool failed";
    }
    vRegisterTextLoaders();
    vForgetVisitedDocuments();
    setUpModuleRoads(copyBase);
  }
};

// The card of document n as the module answers it for editing (23), the
// lock given back at once (55).
std::unique_ptr<vsFieldValueList> cardOf(vInfoModule* m, int32_t n) {
  Port port;
  CrutoWnd window(port);
  port.window = &window;
  auto* params = new vPrmList;
  params->add(new vPrm(n));
  params->add(new vPrm(""));
  if (!window.initialize(std::make_unique<vModuleTextDescriptor>(m, uint8_t(vkDocText), params),
                         true))
    return nullptr;
  if (!vPumpAnswersUntil(
          [&] {
            return (window.currentEntry() && window.currentEntry()->card) || !port.boxes.empty();
          },
          30000) ||
      !window.currentEntry()->card)
    return nullptr;
  auto values = std::make_unique<vsFieldValueList>(window.currentEntry()->card->getValues());
  window.queryClose(false);
  vPumpAnswersUntil([&] { return port.closes == 1; }, 30000);
  return values;
}

mElmField* rowOf(vCardEditor& editor, int32_t id) {
  for (const auto& r : editor.rows())
    if (r->field && r->field->getId() == id) return r.get();
  return nullptr;
}

} // namespace

TEST_F(GroupRoads, OnlyTheCheckedRowReachesEveryDocumentOfTheSet) {
  for (vInfoModule* m : {nearModule.get(), farModule}) {
    SCOPED_TRACE(m == nearModule.get() ? "in process" : "document server");
    const std::vector<int32_t> docs = {1001, 1002};
    std::vector<std::unique_ptr<vsFieldValueList>> before;
    for (int32_t n : docs) {
      before.push_back(cardOf(m, n));
      ASSERT_NE(before.back(), nullptr) << n;
    }
    // Two fields of the scheme's template that take text: the name (6)
    // and another row with a value list.
    Port port;
    CrutoWnd window(port);
    port.window = &window;
    vModuleDocSet set(int32_t(m->getId()));
    for (int32_t n : docs) set.add(uint32_t(n));
    auto* params = new vPrmList;
    params->add(new vPrm(set));
    ASSERT_TRUE(window.initialize(
        std::make_unique<vDocTextDescriptor>(m, uint8_t(vkEmptyCard), params), true));
    ASSERT_TRUE(vPumpAnswersUntil([&] { return window.currentEntry()->card != nullptr; }, 30000));
    vsCard* card = window.currentEntry()->card.get();

    vCardEditorPort editorPort;
    vCardEditor editor(editorPort);
    ASSERT_TRUE(editor.setCard(&card->getValues(), cmGroupCard));
    mElmField* name = rowOf(editor, 6);
    ASSERT_NE(name, nullptr);
    mElmField* other = nullptr;
    for (const auto& r : editor.rows())
      if (r->values && r->field->getId() != 6 && !r->shape.dictionary && !r->shape.date &&
          r->shape.picker == cpNone) {
        other = r.get();
        break;
      }
    ASSERT_NE(other, nullptr);
    const int32_t otherId = other->field->getId();
    // Typing checks a row; a click on its box unchecks it again.
    const std::string shared = vToCp1251("Общее наименование");
    ASSERT_TRUE(editor.focusEnter(name->values->editors[0].get()));
    editor.textEdited(name->values->editors[0].get(), shared.c_str());
    ASSERT_TRUE(editor.focusEnter(other->values->editors[0].get()));
    editor.textEdited(other->values->editors[0].get(), "not sent");
    ASSERT_EQ(name->label.checkState, 2);
    other->label.toggleCheck();
    ASSERT_EQ(other->label.checkState, 1);

    port.edit = [&](vsCard& c) {
      vDateTime now;
      now.setNow();
      editor.storeValuesInto(c.getValues(), now);
      return true;
    };
    window.markPaneModified(15, true);
    ASSERT_TRUE(window.save());
    ASSERT_TRUE(vPumpAnswersUntil([&] { return window.editSession()->inFlight() == 0; }, 30000));
    EXPECT_TRUE(port.boxes.empty()) << port.boxes[0];

    for (size_t i = 0; i < docs.size(); ++i) {
      std::unique_ptr<vsFieldValueList> after = cardOf(m, docs[i]);
      ASSERT_NE(after, nullptr) << docs[i];
      for (int32_t j = 0; j < after->getCount(); ++j) {
        vsFieldValue* now = after->item(j);
        const int32_t id = now->getField() ? now->getField()->getId() : 0;
        if (id == 6) {
          ASSERT_EQ(now->getCount(), 1) << docs[i];
          EXPECT_EQ(vFromCp1251(now->getValue(0).c_str()), "Общее наименование") << docs[i];
          continue;
        }
        // The change dates of the built-in fields move; the rest stay.
        if (id <= 5) continue;
        vsFieldValue* was = before[i]->findByField(id);
        ASSERT_NE(was, nullptr) << id;
        EXPECT_FALSE(was->differs(*now)) << docs[i] << " field " << id;
        if (id == otherId && now->getCount() > 0) {
          EXPECT_NE(std::string(now->getValue(0).c_str()), "not sent");
        }
      }
    }
  }
}
