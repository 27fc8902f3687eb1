// Printing a wxTreeCtrl through the tree printer (vtreeprinter.h): the
// tree-source adapter over the control and its printout.
//
// vWxTreeSource reads a wxTreeCtrl's items (text in code page 1251, image,
// bold, expanded, children) and registers the pictures of its image list as
// icons. vWxTreePrintout fills the tree printer in OnPreparePrinting and
// prints its pages; the navigator of the document windows uses it for its
// print and print preview commands.
#pragma once

#include <map>
#include <memory>

#include <wx/print.h>

#include "view/vtreeprinter.h"
#include "view/vwxprint.h"

class wxTreeCtrl;

class vWxTreeSource : public vTreeSource {
 public:
  explicit vWxTreeSource(wxTreeCtrl& tree) : tree(tree) {}
  Item root() override;
  Item firstChild(Item item) override;
  Item nextSibling(Item item) override;
  void read(Item item, ItemData& out) override;
  vIcon iconOf(int32_t image) override;

 private:
  wxTreeCtrl& tree;
  std::map<int32_t, vIcon> icons;
};

class vWxTreePrintout : public vWxPagedPrintout {
 public:
  // tree must outlive the printout.
  vWxTreePrintout(wxTreeCtrl& tree, const wxString& title);
  ~vWxTreePrintout() override;

  void OnPreparePrinting() override;
  bool OnPrintPage(int page) override;
  void OnEndPrinting() override;

  vTreePrinter& printer() { return *treePrinter; }

 private:
  vWxTreeSource source;
  std::unique_ptr<vTreePrinter> treePrinter;
};

// The preview frame of a tree's printout on page 1; null when it fails.
vWxPreviewFrame* vWxShowTreePreview(wxWindow* parent, wxTreeCtrl& tree, const wxString& title);
