// Printing a tree control's contents: the navigator of the document windows
// prints its tree through these.
//
// vTreeSource is what the printer reads of a tree: each item's text, image,
// bold and expanded states and child count, its first child and its next
// sibling (vwxtreeprint.h adapts a wxTreeCtrl). vTreePrinter turns the
// visible items (an item and, when expanded, its children, recursively) into
// one paragraph each, indented by its depth and starting with a tree-item
// mark, the item's icon and its text, in a private vTreePrintView that
// paginates and prints them with the base view's printing and the running
// header and footer.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/vstring.h"
#include "view/vicons.h"
#include "view/vview.h"

class vTreeSource {
 public:
  using Item = uintptr_t; // 0: no item

  struct ItemData {
    vString text; // code page 1251, at most 1024 characters
    int32_t image = -1;
    bool bold = false;
    bool expanded = false;
    int32_t childCount = 0; // -1: not known
  };

  virtual ~vTreeSource() = default;
  // The first top-level item; 0 for an empty tree.
  virtual Item root() = 0;
  virtual Item firstChild(Item item) = 0;
  virtual Item nextSibling(Item item) = 0;
  virtual void read(Item item, ItemData& out) = 0;
  // The icon of an image of the tree's image list; iconNone when it has none.
  virtual vIcon iconOf(int32_t image) { return iconNone; }
};

// The print view: a base view over a host of its own whose client is
// always 10 x 10 and whose measuring context is the one given.
class vTreePrintView : public vView {
 public:
  // Makes the program's view settings from their defaults when there are
  // none yet.
  explicit vTreePrintView(vDrawContext* measure);
  ~vTreePrintView() override;
  vSize clientSize() override { return {10, 10}; }
  // Forgets the pagination and deletes every paragraph.
  void deleteParagraphs();

 private:
  struct Host;
  std::unique_ptr<Host> ownHost;
};

class vTreePrinter {
 public:
  // The depth indent of printed items in screen pixels.
  static constexpr int32_t indentStep = 20;

  explicit vTreePrinter(vDrawContext* measure);
  ~vTreePrinter();

  // Fills the print view from the tree and paginates it; the page count,
  // also put into info's maximum page.
  int32_t preparePrinting(vTreeSource& tree, vPrintTarget* info);
  // Prints info's current page onto out.
  void printPage(vDrawContext* out, vPrintTarget* info);
  // Clears the pagination and deletes the paragraphs.
  void endPrinting();
  // The paragraphs of item and its following siblings (and the children of
  // the expanded ones), depth taken from the calls around; the outermost
  // call returns the view.
  vTreePrintView* fillFromTree(vTreeSource& tree, vTreeSource::Item item);
  vTreePrintView& view() { return *printView; }

 private:
  std::unique_ptr<vTreePrintView> printView;
  int32_t depth = 0;
};
