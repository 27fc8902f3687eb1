// The tree printer over a tree source of its own: which items print, their
// indent, the bold variant, icons, the tree-item marks, and the pages.
#include "view/vtreeprinter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/vinifile.h"
#include "paragraph_test_util.h"
#include "view/vprofile.h"
#include "view/vobject.h"
#include "view/vparagraph.h"
#include "view/vtextrun.h"
#include "view/vviewsettings.h"

namespace {

// A tree as a table: item k's parent, text, image, bold and expanded.
struct Node {
  // Index of the parent in the same vector, or -1 for a top-level node. It is not an item number,
  // which is one higher.
  int parent;
  const char* text;
  int image;
  bool bold;
  bool expanded;
};

// Items are the node's index plus 1, which leaves 0 free to mean no item. Every method taking an
// item subtracts 1 before it looks into the vector.
class TableTree : public vTreeSource {
 public:
  explicit TableTree(std::vector<Node> nodes) : nodes(std::move(nodes)) {}
  Item root() override { return next(-1, 0); }
  Item firstChild(Item item) override { return next(int(item) - 1, 0); }
  // The item number is also the index just after the item's own node, so the search starts behind
  // it. Item 2 at index 1 with parent 0 goes on from index 2 and finds the next node whose parent
  // is 0.
  Item nextSibling(Item item) override { return next(nodes[item - 1].parent, int(item)); }
  void read(Item item, ItemData& out) override {
    const Node& n = nodes[item - 1];
    out.text.assign(n.text);
    out.image = n.image;
    out.bold = n.bold;
    out.expanded = n.expanded;
    // Reset before the loop, which only adds. Direct children alone are counted, whether or not
    // the item is expanded.
    out.childCount = 0;
    for (const Node& c : nodes)
      if (c.parent == int(item) - 1) ++out.childCount;
  }
  vIcon iconOf(int32_t image) override { return image == 0 ? iconFieldMarker : iconNone; }

 private:
  // The first node with this parent at index from or later (items are
  // index + 1).
  Item next(int parent, int from) {
    for (size_t k = size_t(from); k < nodes.size(); ++k)
      if (nodes[k].parent == parent) return Item(k + 1);
    return 0;
  }
  std::vector<Node> nodes;
};

class TreePrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The settings are reached through a global pointer, so the old one is kept and put back in
    // TearDown for the tests that follow.
    saved = theViewSettings;
    theViewSettings = &settings;
    vIniProfile profile(ini);
    settings.load(profile, true);
    // Cleared after the load, so that margins set by it cannot shift the layout.
    settings.margins = {};
  }
  void TearDown() override { theViewSettings = saved; }
  std::string texts(vTreePrintView& v) {
    std::string s;
    for (int32_t i = 0; i < v.paragraphCount(); ++i) {
      if (i) s += "|";
      s += textOf(v.paragraphAt(i));
    }
    return s;
  }
  vViewSettings* saved = nullptr;
  vIniFile ini;
  vViewSettings settings;
  vFakeDraw screen;
};

TEST_F(TreePrinterTest, VisibleItemsIndentedWithMarksIconsAndBold) {
  TableTree tree({
      {-1, "A", -1, false, true}, // 0: expanded
      {0, "B", 0, true, false},   // 1: collapsed, bold, with an image
      {1, "C", -1, false, false}, // 2: hidden under B
      {0, "E", -1, false, true},  // 3: expanded
      {3, "F", -1, false, false}, // 4: depth 3
      {-1, "D", -1, false, false},
  });
  vTreePrinter printer(&screen);
  vTreePrintView* view = printer.fillFromTree(tree, tree.root());
  ASSERT_EQ(view, &printer.view());
  EXPECT_EQ(texts(*view), "A|B|E|F|D") << "a collapsed item prints no descendants";
  struct Row {
    const char* text;
    int32_t indent, level;
    bool hasChildren, expanded, icon, bold;
  };
  // Expected indents are 20 pixels a level, so depth 3 gives 60. B still reports children although
  // C is not printed.
  const Row rows[] = {
      {"A", 20, 1, true, true, false, false},   {"B", 40, 2, true, false, true, true},
      {"E", 40, 2, true, true, false, false},   {"F", 60, 3, false, false, false, false},
      {"D", 20, 1, false, false, false, false},
  };
  for (int32_t i = 0; i < view->paragraphCount(); ++i) {
    const Row& r = rows[i];
    vParagraph* p = view->paragraphAt(i);
    EXPECT_EQ(p->getIndent(), r.indent) << r.text;
    vTreeItemElement* mark = p->treeItem();
    ASSERT_NE(mark, nullptr) << r.text;
    EXPECT_EQ(mark->getLevel(), r.level) << r.text;
    EXPECT_EQ(mark->getHasChildren(), r.hasChildren) << r.text;
    EXPECT_EQ(mark->isExpanded(), r.expanded) << r.text;
    EXPECT_EQ(p->getChild(1)->getType() == etIcon, r.icon)
        << r.text << ": an icon only with an image";
    // The text is taken from the last child, which works both with and without an icon before it.
    auto* run = static_cast<vTextRun*>(p->getChild(p->getChildCount() - 1));
    ASSERT_EQ(run->getType(), etText) << r.text;
    EXPECT_EQ(run->getFont()->getLogFont().weight, r.bold ? 700 : 400) << r.text;
    EXPECT_EQ(run->getFont(), p->getStyle()->font(r.bold ? attrBold : 0))
        << r.text << ": the base style's variant";
  }
}

TEST_F(TreePrinterTest, PrintsItsPagesAndForgetsThemAtTheEnd) {
  std::vector<Node> nodes;
  // The nodes hold bare pointers into these strings, so the strings must outlive the tree. All
  // names are added before the first c_str is taken, because growth of the vector could move them.
  static std::vector<std::string> names;
  names.clear();
  for (int k = 0; k < 30; ++k) names.push_back("item" + std::to_string(k));
  for (int k = 0; k < 30; ++k) nodes.push_back({-1, names[size_t(k)].c_str(), -1, k == 3, false});
  TableTree tree(nodes);
  vTreePrinter printer(&screen);
  vFakePrinter a4;
  const int32_t pages = printer.preparePrinting(tree, &a4);
  ASSERT_EQ(pages, 1);
  EXPECT_EQ(a4.maxPage, 1);
  vFakeDraw page(true);
  a4.currentPage = 1;
  printer.printPage(&page, &a4);
  std::string printed;
  bool boldSeen = false;
  // Drawn text that does not begin with "item" is skipped, so other text on the page does not
  // disturb the comparison.
  for (const auto& op : page.ops)
    if (op.kind == vFakeDraw::Op::opText && op.text.rfind("item", 0) == 0) {
      printed += op.text + " ";
      if (op.text == "item3") boldSeen = op.font.weight == 700;
    }
  // Four names of five characters, each followed by a blank, make 24 characters: the items print
  // in tree order.
  EXPECT_EQ(printed.substr(0, 24), "item0 item1 item2 item3 ");
  EXPECT_TRUE(boldSeen);
  printer.endPrinting();
  // Ending the print empties the view and drops its pages, so nothing refers to the tree's items
  // afterwards.
  EXPECT_EQ(printer.view().paragraphCount(), 0);
  EXPECT_FALSE(printer.view().isPaginated());
}

} // namespace
