// The classifier tree as a screen reader reads it: another process lists
// this one's accessibility tree through AT-SPI (scripts/atspi-dump.py with
// Debian's python3-pyatspi) while the tree shows a rubric answer. Only where
// a session bus runs (CTest starts this binary under dbus-run-session when
// it is installed); without one, or without an accessibility registry that
// lists any program, the test says so and is skipped.
#include <wx/frame.h>
#include <wx/sizer.h>

#include <gtest/gtest.h>

#include <string>

#include "foundation/vcodepage.h"
#include "foundation/vprm.h"
#include "searchforms/vwxclassifiertree.h"
#include "shell/window/wxapp_once.h"
#include "shell/window/wxatspi.h"
#include "shell/window/wxwait.h"

namespace {

TEST(ClassifierTreeAccessibility, AScreenReaderListsTheShownNodes) {
  ASSERT_TRUE(wxtest::start());
  auto* frame = new wxFrame(nullptr, wxID_ANY, "classifier", wxPoint(20, 20), wxSize(420, 360));
  auto* tree = new CClassifierTree(frame, 1005);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(tree, 1, wxEXPAND);
  frame->SetSizer(sizer);
  // The service's answer: id, depth (its top level is 1), third, mark,
  // caption; the first top node opens when loading ends.
  const char* records[][3] = {{"1", "1", "Финансы"},       {"2", "2", "Налоги и сборы"},
                              {"3", "2", "Бюджет"},        {"4", "1", "Государство"},
                              {"5", "2", "Органы власти"}, {"6", "2", "Налоговые органы"}};
  for (auto& r : records) {
    const std::string line = std::string(r[0]) + "\x01" + r[1] +
                             "\x01"
                             "0\x01"
                             "0\x01" +
                             vToCp1251(r[2]);
    vPrm item(line.c_str());
    tree->loader().onNotify(88, &item);
  }
  tree->loader().onNotify(88, nullptr);
  wxtest::showActive(frame);
  ASSERT_TRUE(wxtest::waitUntil([&] { return tree->IsShownOnScreen(); }));
  wxtest::waitUntil([] { return false; }, 300);

  // The toolkit is started under the window tests' one program name.
  const wxtest::AccessibleTree read = wxtest::readAccessibleTree("workstation_tests");
  frame->Destroy();
  wxtest::waitUntil([] { return false; }, 100);
  if (!read.reached) {
    GTEST_SKIP() << "no accessibility tree: " << read.text;
  }
  const std::string& screen = read.text;
  // A tree, its top nodes and the children of the first, opened, by caption
  // (the levels sorted: "Государство" first).
  EXPECT_NE(std::string::npos, screen.find("tree table")) << screen;
  for (const char* caption : {"Государство", "Налоговые органы", "Органы власти", "Финансы"})
    EXPECT_NE(std::string::npos, screen.find(std::string("table cell: ") + caption + "\n"))
        << caption << "\n"
        << screen;
  EXPECT_LT(screen.find("Государство"), screen.find("Налоговые органы")) << screen;
  EXPECT_LT(screen.find("Налоговые органы"), screen.find("Органы власти")) << screen;
  EXPECT_LT(screen.find("Органы власти"), screen.find("Финансы")) << screen;
  // The nodes of a closed one are not shown.
  EXPECT_EQ(std::string::npos, screen.find("Бюджет")) << screen;
}

} // namespace
