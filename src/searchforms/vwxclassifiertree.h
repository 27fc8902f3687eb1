// The classifier tree window: a tree that asks the module for a rubric
// field's values, shows them through the classifier model (vclassifier.h),
// filters them by words and turns the selected nodes into criteria of a
// search sheet (double-click or Enter, the rubric page's add button, or
// dragged onto one of the sheet's parameter lists).
// The rubric page of the search card and the card editor's rubric picker
// hold one. It is the toolkit's data-view tree, which the platform's
// accessibility layer reads (a screen reader lists its nodes).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <wx/dataview.h>
#include <wx/timer.h>

#include "searchforms/vclassifier.h"
#include "shell/vwxdragdrop.h"

class vInfoModule;
class vParamListModel;
class vSearchSheetCore;

class CClassifierTree : public wxDataViewTreeCtrl {
 public:
  // multiple: several nodes may be selected at once (the search pages).
  CClassifierTree(wxWindow* parent, wxWindowID id, bool multiple = true);
  ~CClassifierTree() override;

  // Binds the tree to the module's field and the sheet that takes its
  // criteria, and asks for the values (code: the request; without one the
  // field values request).
  void attach(vInfoModule* module, vSearchSheetCore* sheet, uint32_t code, int32_t fieldId);
  void attach(vInfoModule* module, vSearchSheetCore* sheet, int32_t fieldId);
  bool reload();
  // Null clears the filter; otherwise the number of nodes shown.
  int32_t setFilter(const char* text);
  // One criterion per selected node into the sheet's current list (the
  // sheet counts once, after the last).
  int32_t addSelectedTo();
  // The same into the given list of the sheet.
  int32_t addSelectedTo(vParamListModel& list);
  // The given nodes into the list, one count after the last.
  int32_t addNodesTo(vParamListModel& list, const std::vector<int32_t>& nodes);
  // Where a drag of the selected nodes may end: the sheet's criteria list
  // and exclusion list (their windows, and the windows inside them; either
  // may be null). over(which) is called while the drag is over one of them
  // (0 the criteria, 1 the exclusions): that list becomes the current one.
  // Released there, the selected nodes become criteria of that list.
  void setDropTargets(wxWindow* criteria, wxWindow* exclusions, std::function<void(int)> over);
  bool isDragging() const { return dragging.isTracking(); }
  void stop();
  bool isWaiting();
  bool isLoaded() const { return feed.isLoaded(); }
  vClassifierModel& model() { return tree; }
  // What asks the module and fills the model (a test plays answers to it).
  vClassifierLoader& loader() { return feed; }
  // Called when the values have arrived.
  std::function<void()> onLoaded;
  // A double-click or Enter on a node; by default the selected nodes
  // become criteria.
  std::function<void()> onActivate;

  // The nodes (indices of the model's node array) of the selected items,
  // in tree order; the first of them, or -1.
  std::vector<int32_t> selectedNodes() const;
  int32_t selectedNode() const;
  // Selects the node's item alone and shows it; false when it is not shown.
  bool selectNode(int32_t node);
  // The shown item of a node (an invalid item when it is not shown).
  wxDataViewItem itemOf(int32_t node) const;
  int32_t nodeOf(const wxDataViewItem& item) const;

 private:
  void rebuild();
  void beginDrag(const wxDataViewItem& item);
  void followDrag();

  class ListTarget;

  vClassifierModel tree;
  vClassifierLoader feed{tree};
  vInfoModule* module = nullptr;
  vSearchSheetCore* sheet = nullptr;
  uint32_t code = 0; // 0: the loader's own
  int32_t fieldId = 0;
  // Dragging: the toolkit's tree keeps the pressed button's moves and
  // release to itself, so a drag once begun follows the pointer's state,
  // and the mouse is not captured (the tree must see its own release, or
  // it takes the next click for the end of the press).
  struct PointerSeam : vWxDragSeam {
    void capture(vWindowHandle) override {}
    void release(vWindowHandle) override {}
  };
  PointerSeam seam;
  // The nodes selected when the drag began (the tree's own release may
  // narrow the selection to the pressed item).
  std::vector<int32_t> carried;
  CDragDropManager dragging;
  std::vector<std::unique_ptr<ListTarget>> targets;
  wxWindow* lists[2] = {nullptr, nullptr};
  std::function<void(int)> overList;
  int overNow = -1; // the list the drag is over
  wxTimer dragTimer;
};
