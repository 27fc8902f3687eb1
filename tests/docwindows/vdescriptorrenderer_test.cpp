// Following a link from a pane: inside the document, to another module's
// document with and without the read right, and the addresses that leave
// the program (only http and https, after the user agreed; files and
// programs are refused with the error box).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connect/vshellhooks.h"
#include "docwindows/vmoduletextdescriptor.h"
#include "docwindows/vtextrenderer.h"
#include "docwindows_test_util.h"

using namespace docwindows_test;

TEST(FollowLink, Table) {
  struct Case {
    const char* name;
    const char* link;
    bool editing;
    int32_t answer;     // the question box's answer
    const char* opened; // the link text of the descriptor opened, or ""
    int kind;
    std::string box;     // the text of the box shown, or ""
    const char* browser; // what went to the browser, or ""
  } cases[] = {
      {"# in a read-only document", "#l5", false, vIdNo, "/7/1000", vkDocText, "", ""},
      {"# while editing moves inside", "#l2", true, vIdNo, "", 0, "", ""},
      {"another module's document", "/8/55#l3", false, vIdNo, "/8/55", vkDocText, "", ""},
      {"a card field of another document", "/8/55#l-4", false, vIdNo, "/8/55", 154, "", ""},
      {"no read right", "/9/1", false, vIdNo, "", 0, vNoReadRightText("9").c_str(), ""},
      {"a module that is not there", "/10/1", false, vIdNo, "", 0, vNoReadRightText("10").c_str(),
       ""},
      {"http, agreed", "http://example.org/a", false, vIdYes, "", 0,
       cp("Открыть адрес в браузере?\n") + "http://example.org/a", "http://example.org/a"},
      {"https, declined", "HTTPS://example.org/", false, vIdNo, "", 0,
       cp("Открыть адрес в браузере?\n") + "HTTPS://example.org/", ""},
      {"file:", "file:/etc/passwd", false, vIdYes, "", 0,
       vLaunchErrorText(5, "file:/etc/passwd").c_str(), ""},
      {"a program", "/bin/sh", false, vIdYes, "", 0, vLaunchErrorText(5, "/bin/sh").c_str(), ""},
      {"no document number", "/7/0", false, vIdYes, "", 0, vLaunchErrorText(5, "/7/0").c_str(), ""},
  };
  for (const Case& c : cases) {
    auto shell = std::make_shared<vShellPort>();
    ScriptedSource source(shell);
    auto own = scriptedModule(source, 7);
    auto other = scriptedModule(source, 8);
    auto locked = scriptedModule(source, 9, false);
    source.add(other.release());
    source.add(locked.release());
    std::vector<std::string> boxes;
    std::vector<std::string> browsed;
    shell->openUrl = [&](const char* url) { browsed.emplace_back(url); };

    FakePane pane;
    pane.box = [&](const char* text, uint32_t) {
      boxes.emplace_back(text);
      return c.answer;
    };
    pane.editing = c.editing;
    auto* params = new vPrmList;
    params->add(new vPrm(int32_t(1000)));
    vModuleTextDescriptor d(own.get(), vkDocText, params);
    vTextRenderer r(&pane, &d, true);
    auto* line = new vParagraph(nullptr);
    line->addAnchor("l2");
    r.addParagraph(new vParagraph(nullptr));
    r.addParagraph(line);

    r.followLink(vLink(c.link, 0), false);
    if (*c.opened) {
      ASSERT_EQ(pane.opened.size(), 1u) << c.name;
      auto* opened = static_cast<vModuleTextDescriptor*>(pane.opened[0].get());
      vString key;
      key.format("/%d/%d", int(opened->getModuleId()), int(opened->documentNumber()));
      EXPECT_STREQ(key.c_str(), c.opened) << c.name;
      EXPECT_EQ(opened->getKind(), c.kind) << c.name;
    } else {
      EXPECT_TRUE(pane.opened.empty()) << c.name;
    }
    if (c.box.empty()) {
      EXPECT_TRUE(boxes.empty()) << c.name << ": " << (boxes.empty() ? "" : boxes[0]);
    } else {
      EXPECT_EQ(boxes, std::vector<std::string>{c.box}) << c.name;
    }
    EXPECT_EQ(browsed.empty() ? std::string() : browsed[0], std::string(c.browser)) << c.name;
    if (c.editing) {
      EXPECT_EQ(r.getScrollY(), r.paragraph(1)->getTop()) << c.name;
    }
  }
}

// A text outside any module's data source (a new document's) sends a web
// address to the program's port its window hands on; without one, nothing.
TEST(FollowLink, AWebAddressOutsideAModuleGoesThroughTheWindowsPort) {
  vShellPort program;
  std::vector<std::string> browsed;
  program.openUrl = [&](const char* url) { browsed.emplace_back(url); };
  FakePane pane;
  pane.box = [](const char*, uint32_t) { return vIdYes; };
  auto* params = new vPrmList;
  params->add(new vPrm(int32_t(1)));
  vModuleTextDescriptor d(nullptr, vkDocText, params);
  vTextRenderer r(&pane, &d, true);
  r.followLink(vLink("http://example.org/b", 0), false);
  EXPECT_TRUE(browsed.empty());
  pane.program = &program;
  r.followLink(vLink("http://example.org/b", 0), false);
  EXPECT_EQ(browsed, std::vector<std::string>{"http://example.org/b"});
}
