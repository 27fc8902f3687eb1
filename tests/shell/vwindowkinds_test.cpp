// The window kinds: openers by kind, files by extension, links to
// documents, and kinds that have no opener yet.
#include "shell/vwindowkinds.h"

#include "shell_test_util.h"

namespace {

// Checks which opener vOpenTarget picks for a link or a file name, and what happens when it can
// pick none. SetUp registers the same kind of lambda for four kinds; it stores the request in
// opened and reports success, so a test reads the chosen kind, module and document from there. A
// refusal leaves opened empty and puts its text into messages.
class Kinds : public shell_test::HooksFixture {
 protected:
  void SetUp() override {
    HooksFixture::SetUp();
    for (int32_t kind : {wkText, wkDocList, wkSearch, wkStoredDocument})
      kinds.registerKind(kind, vWindowKinds::kindName(kind), [this](const vOpenRequest& r) {
        opened.push_back(r);
        return true;
      });
  }
  vWindowKinds kinds{box()};
  std::vector<vOpenRequest> opened;
};

TEST_F(Kinds, TargetsGoToTheirKinds) {
  struct Case {
    const char* text;
    int32_t kind;
    uint16_t module;
    uint32_t document;
  };
  const Case cases[] = {
      {"vQ://12/3456", wkText, 12, 3456},
      {"vq://12/3456#?p1", wkText, 12, 3456},
      {"/srv/a.VDQ", wkDocList, 0, 0},
      {"/srv/a.vfq", wkSearch, 0, 0},
      {"/srv/a.sdf", wkStoredDocument, 0, 0},
      {"/srv/a.vtq", wkText, 0, 0},
      {"/srv/page.html", wkText, 0, 0},
      {"vq://0/15", wkText, 0, 0}, // no module: handed on as a file name
      {"vq://12/0", wkText, 0, 0},
  };
  for (const Case& c : cases) {
    opened.clear();
    EXPECT_TRUE(vOpenTarget(kinds, c.text, [](uint16_t) { return true; })) << c.text;
    ASSERT_EQ(1u, opened.size()) << c.text;
    EXPECT_EQ(c.kind, opened[0].kind) << c.text;
    EXPECT_EQ(c.module, opened[0].moduleId) << c.text;
    EXPECT_EQ(c.document, opened[0].documentNumber) << c.text;
    EXPECT_EQ(c.module ? std::string() : std::string(c.text), opened[0].path) << c.text;
  }
  EXPECT_TRUE(messages.empty());
}

TEST_F(Kinds, AModuleNotConnectedAndAKindWithoutAnOpener) {
  // The callback says whether a module is connected. It refuses 99 alone, so this well-formed link
  // fails before an opener runs.
  EXPECT_FALSE(vOpenTarget(kinds, "vq://99/1", [](uint16_t id) { return id != 99; }));
  EXPECT_TRUE(opened.empty());
  ASSERT_EQ(1u, messages.size());
  EXPECT_EQ("Модуль 'Неизвестен' не найден.", messages[0]);

  messages.clear();
  vOpenRequest wizard;
  wizard.kind = wkWizard;
  EXPECT_FALSE(kinds.isRegistered(wkWizard));
  EXPECT_FALSE(kinds.open(wizard));
  ASSERT_EQ(1u, messages.size());
  EXPECT_EQ("Окна вида \"Волшебник поиска\" пока не открываются.", messages[0]);
}

} // namespace
