// Editing a document of the sample base through the window's core, in
// process and through the document server: the first window takes the edit
// lock (23), a second window on the same document is refused with the
// service's text naming the holder and closes, a saved card change (26)
// reads back equal in the next edit while readers still see the old one,
// and closing (55) frees the lock for the next editor. (The module's modify
// job brings the edit to the readers: tests/admin/adminroads_test.cpp.)
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "connect/docserver_fixture.h"
#include "connect/vanswerbridge.h"
#include "connect/vinfomodulelist.h"
#include "connect/vshellhooks.h"
#include "docwindows/vdocedit.h"
#include "docwindows/vmoduletextdescriptor.h"
#include "docwindows/vrutownd.h"
#include "docwindows/vtextloader.h"
#include "docwindows_test_util.h"
#include "window_port.h"
#include "foundation/vcodepage.h"
#include "storage/vscard.h"

using namespace docserver_test;
using namespace docwindows_test;

namespace {

using Pane = WindowPane;
// The card editor's part of a save is a callback of the test.
class Port : public WindowPort {
 public:
  bool storeCardEdits(vsCard& card) override { return edit ? edit(card) : true; }
  std::function<bool(vsCard&)> edit;
};

std::unique_ptr<vViewDescriptor> textOf(vInfoModule* m, int32_t n) {
  auto* params = new vPrmList;
  params->add(new vPrm(n));
  params->add(new vPrm(""));
  return std::make_unique<vModuleTextDescriptor>(m, uint8_t(vkDocText), params);
}

class EditRoads : public ModuleRoadsTest {
 protected:
  void SetUp() override {
    if (showcaseBase().empty()) GTEST_FAIL() << "the sample base tool failed";
    vRegisterTextLoaders();
    vForgetVisitedDocuments();
    setUpModuleRoads(copyShowcase);
  }
};

// A window editing the document, with its card arrived.
struct Editor {
  Port port;
  CrutoWnd window{port};
  Editor() { port.window = &window; }
  bool open(vInfoModule* m, int32_t n) {
    if (!window.initialize(textOf(m, n), true)) return false;
    return vPumpAnswersUntil(
        [&] {
          return (window.currentEntry() && window.currentEntry()->card) || !port.boxes.empty();
        },
        30000);
  }
};

// The document's name as a reading window shows it (code page 1251).
std::string nameReadIn(vInfoModule* m, int32_t n) {
  WindowPort port;
  CrutoWnd reader(port);
  port.window = &reader;
  if (!reader.initialize(textOf(m, n), false)) return "";
  vPumpAnswersUntil(
      [&] { return reader.currentEntry() && !reader.currentEntry()->info.name.isEmpty(); }, 30000);
  return reader.currentEntry() ? reader.currentEntry()->info.name.c_str() : "";
}

} // namespace

TEST_F(EditRoads, LockSaveAndUnlockOnBothRoads) {
  for (vInfoModule* m : {nearModule.get(), farModule}) {
    SCOPED_TRACE(m == nearModule.get() ? "in process" : "document server");
    constexpr int32_t kDoc = 1000;
    const std::string original = nameReadIn(m, kDoc);
    ASSERT_FALSE(original.empty());
    Editor a;
    ASSERT_TRUE(a.open(m, kDoc));
    ASSERT_TRUE(a.port.boxes.empty()) << a.port.boxes[0];
    ASSERT_NE(a.window.editSession(), nullptr);
    EXPECT_EQ(a.window.editSession()->documentNumber(), uint32_t(kDoc));
    vsCard* card = a.window.currentEntry()->card.get();
    ASSERT_NE(card->getValue(6), nullptr);

    // B on the same document: the service's refusal naming who holds it,
    // and its window goes.
    Editor b;
    ASSERT_TRUE(b.open(m, kDoc));
    ASSERT_EQ(b.port.boxes.size(), 1u);
    EXPECT_NE(b.port.boxes[0].find(std::string("пользователем «") + kLogin + "»"),
              std::string::npos)
        << b.port.boxes[0];
    EXPECT_EQ(b.port.boxes[0].find(".sdf"), std::string::npos) << b.port.boxes[0];
    EXPECT_EQ(b.port.closes, 1);
    EXPECT_EQ(b.window.currentEntry()->card, nullptr);

    // A changes the name and saves: the marks go once 26 is answered.
    const std::string name = vToCp1251("Изменённое наименование");
    a.port.edit = [&](vsCard& c) {
      c.getValue(6)->getValues().deleteAll();
      c.getValue(6)->addValue(name.c_str());
      return true;
    };
    a.window.markPaneModified(15, true);
    EXPECT_EQ(a.window.title().right(2).compare(" *"), 0) << a.window.title().c_str();
    ASSERT_TRUE(a.window.save());
    ASSERT_TRUE(vPumpAnswersUntil([&] { return a.window.editSession()->inFlight() == 0; }, 30000));
    // Told where the edit went and when readers see it.
    ASSERT_EQ(a.port.boxes.size(), 1u);
    EXPECT_EQ(a.port.boxes[0].rfind("Изменения сохранены в исходный текст документа", 0), 0u)
        << a.port.boxes[0];
    EXPECT_FALSE(a.window.isModified());
    EXPECT_NE(a.window.title().right(2).compare(" *"), 0);
    // A reader still reads the document as it was.
    EXPECT_EQ(nameReadIn(m, kDoc), original);

    // Closing unlocks; the frame goes when 55 has been answered.
    EXPECT_EQ(a.window.queryClose(false), 0);
    ASSERT_TRUE(vPumpAnswersUntil([&] { return a.port.closes == 1; }, 30000));
    EXPECT_EQ(a.port.resumed, 1);
    EXPECT_EQ(a.window.queryClose(false), 1);

    // The next editor gets the lock and the saved card.
    Editor c;
    ASSERT_TRUE(c.open(m, kDoc));
    ASSERT_TRUE(c.port.boxes.empty()) << c.port.boxes[0];
    vsFieldValue* v = c.window.currentEntry()->card->getValue(6);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->getCount(), 1);
    EXPECT_EQ(v->getValue(0).compare(name.c_str()), 0);
    EXPECT_EQ(c.window.queryClose(false), 0);
    ASSERT_TRUE(vPumpAnswersUntil([&] { return c.port.closes == 1; }, 30000));
  }
}
