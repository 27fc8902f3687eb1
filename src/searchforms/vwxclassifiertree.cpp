/*
 * Shows the values of a module's field as a tree control and turns chosen nodes into criteria of a
 * search sheet. A load runs from attach or reload through the loader, whose callback has rebuild
 * make the control's items anew from the model; a filter change ends in the same rebuild. Each
 * item carries its index in the model's node array, so selection, filtering and dragging work with
 * indices, which stay usable when a rebuild replaces the items. A drag lives from beginDrag to the
 * release that followDrag sees by polling the mouse on a timer. Adding criteria needs a sheet from
 * attach.
 */
#include "searchforms/vwxclassifiertree.h"

#include <wx/dcmemory.h>
#include <wx/imaglist.h>

#include "connect/vinfomodule.h"
#include "foundation/vcodepage.h"
#include "searchforms/vsearchsheetcore.h"
#include "view/vwxtext.h"

namespace {

// A node's data: its index in the model's node array.
class NodeData : public wxClientData {
 public:
  explicit NodeData(int32_t n) : node(n) {}
  int32_t node;
};

// The four images of the model's imageOf: a closed and an open folder, in
// the ink of a plain and of a marked node.
wxImageList* makeImages() {
  // The loops add the images as plain closed, plain open, marked closed, marked open, so an
  // image's index is marked * 2 + open: a marked open folder is 3. The indices from imageOf rely
  // on this order.
  auto* images = new wxImageList(16, 16, true, 4);
  for (int marked = 0; marked < 2; ++marked)
    for (int open = 0; open < 2; ++open) {
      wxBitmap b(16, 16);
      {
        // The block ends the DC before the mask is made: a bitmap still selected into a memory DC
        // must not be used elsewhere.
        wxMemoryDC dc(b);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        const wxColour ink = marked ? wxColour(160, 40, 40) : wxColour(150, 120, 30);
        dc.SetPen(wxPen(ink));
        dc.SetBrush(wxBrush(marked ? wxColour(240, 170, 160) : wxColour(245, 215, 120)));
        dc.DrawRectangle(1, 4, 14, 10);
        dc.DrawRectangle(1, 2, 6, 3);
        if (open) {
          dc.SetBrush(*wxWHITE_BRUSH);
          const wxPoint lid[] = {{3, 7}, {15, 7}, {13, 14}, {1, 14}};
          dc.DrawPolygon(4, lid);
        }
      }
      // White turns transparent, so the white lid of an open folder lets the row's background
      // through just like the area around it.
      b.SetMask(new wxMask(b, *wxWHITE));
      images->Add(b);
    }
  return images;
}

} // namespace

// A parameter list's window (or one inside it) as a place to drop nodes.
class CClassifierTree::ListTarget : public CDragDropTarget {
 public:
  ListTarget(wxWindow* window, int which, CClassifierTree* tree)
      : CDragDropTarget(vHandleOf(window)), which(which), tree(tree) {}
  bool onDragOver() override {
    // overList is called when the pointer comes onto a list it was not over before; further moves
    // over the same one stay silent.
    if (tree->overNow != which && tree->overList) tree->overList(which);
    tree->overNow = which;
    return true;
  }
  void onDragLeave() override { tree->overNow = -1; }
  const int which;

 private:
  CClassifierTree* tree;
};

CClassifierTree::CClassifierTree(wxWindow* parent, wxWindowID id, bool multiple)
    : wxDataViewTreeCtrl(parent, id, wxDefaultPosition, wxDefaultSize,
                         wxDV_NO_HEADER | wxBORDER_SUNKEN | (multiple ? wxDV_MULTIPLE : 0)) {
  SetName("classifierTree");
  // The control takes ownership of the image list and deletes it.
  AssignImageList(makeImages());
  Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, [this](wxDataViewEvent&) {
    if (onActivate)
      onActivate();
    else
      addSelectedTo();
  });
  // Captions are not edited.
  Bind(wxEVT_DATAVIEW_ITEM_START_EDITING, [](wxDataViewEvent& e) { e.Veto(); });
  // seam is declared before dragging, so it outlives the manager that was given its address.
  seam.owner = this;
  dragging.setSeam(&seam);
  dragging.setOwner(vHandleOf(this));
  // The toolkit tells when a pressed item is carried past its drag
  // distance; given no data it starts no drag of its own.
  Bind(wxEVT_DATAVIEW_ITEM_BEGIN_DRAG, [this](wxDataViewEvent& e) { beginDrag(e.GetItem()); });
  dragTimer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { followDrag(); });
  // The items are rebuilt before the owner's onLoaded runs, so its handler finds the new tree in
  // place.
  feed.onLoaded = [this] {
    rebuild();
    if (onLoaded) onLoaded();
  };
}

// Timer, drag and feed are stopped while the members still exist: the timer's handler uses
// dragging, and the feed's callback rebuilds the items.
CClassifierTree::~CClassifierTree() {
  dragTimer.Stop();
  if (dragging.isTracking()) dragging.endTracking();
  stop();
}

void CClassifierTree::setDropTargets(wxWindow* criteria, wxWindow* exclusions,
                                     std::function<void(int)> over) {
  dragTimer.Stop();
  if (dragging.isTracking()) dragging.endTracking();
  // The old manager was given raw pointers to the targets, so it is replaced before targets is
  // cleared; the new one needs the seam and the owner again.
  dragging = CDragDropManager();
  dragging.setSeam(&seam);
  dragging.setOwner(vHandleOf(this));
  targets.clear();
  lists[0] = criteria;
  lists[1] = exclusions;
  overList = std::move(over);
  for (int i = 0; i < 2; ++i) {
    if (!lists[i]) continue;
    targets.push_back(std::make_unique<ListTarget>(lists[i], i, this));
    // One level of children is enough for a list control that keeps its rows in a child window;
    // windows nested deeper do not become targets.
    for (wxWindow* child : lists[i]->GetChildren())
      targets.push_back(std::make_unique<ListTarget>(child, i, this));
  }
  for (auto& t : targets) dragging.addTarget(t.get());
  // The control reports the start of a drag once it is a drag source; beginDrag hangs on that
  // event. The format's name is never used for data.
  EnableDragSource(wxDataFormat("application/x-vlaw-classifier-node"));
}

void CClassifierTree::beginDrag(const wxDataViewItem& item) {
  if (targets.empty() || !sheet || dragging.isTracking() || nodeOf(item) < 0) return;
  // The carried item is part of the selection (a press on an unselected
  // item selects it alone).
  if (!IsSelected(item)) {
    UnselectAll();
    Select(item);
    SetCurrentItem(item);
  }
  carried = selectedNodes();
  const wxPoint at = ScreenToClient(wxGetMousePosition());
  dragging.beginTracking({at.x, at.y});
  // The manager may decline to track, so the timer runs just for a drag that really began.
  if (dragging.isTracking()) dragTimer.Start(15);
}

// Runs at each tick of the timer. While the left button is down the position is passed on; the
// first tick that finds it up counts as the drop.
void CClassifierTree::followDrag() {
  if (!dragging.isTracking()) {
    dragTimer.Stop();
    return;
  }
  const wxMouseState state = wxGetMouseState();
  const wxPoint at = ScreenToClient(state.GetPosition());
  if (state.LeftIsDown()) {
    dragging.onMouseMove({at.x, at.y});
    return;
  }
  dragTimer.Stop();
  // The drop is worked out here: the target under the pointer is found first, then tracking ends.
  // A release elsewhere gives null and adds nothing.
  auto* target = dynamic_cast<ListTarget*>(dragging.targetAt({at.x, at.y}));
  dragging.endTracking();
  if (!target || !sheet) return;
  // The carried nodes are shown selected again, and become criteria.
  const std::vector<int32_t> nodes = std::move(carried);
  UnselectAll();
  // A node the filter hides by now has no item to select, yet it still becomes a criterion below.
  for (int32_t n : nodes)
    if (const wxDataViewItem item = itemOf(n); item.IsOk()) Select(item);
  addNodesTo(target->which == 0 ? sheet->criteriaList() : sheet->exclusionList(), nodes);
}

void CClassifierTree::attach(vInfoModule* m, vSearchSheetCore* s, uint32_t c, int32_t field) {
  module = m;
  sheet = s;
  code = c;
  fieldId = field;
  reload();
}

void CClassifierTree::attach(vInfoModule* m, vSearchSheetCore* s, int32_t field) {
  attach(m, s, 0, field);
}

bool CClassifierTree::reload() {
  // The items go before the values are asked for, so none of the former ones can be picked while
  // the answer is awaited.
  DeleteAllItems();
  vInfoModule* asked = IsEnabled() ? module : nullptr;
  if (code)
    feed.load(asked, fieldId, code);
  else
    feed.load(asked, fieldId);
  return true;
}

void CClassifierTree::stop() {
  feed.stop();
}

bool CClassifierTree::isWaiting() {
  return feed.isWaiting();
}

void CClassifierTree::rebuild() {
  Freeze();
  DeleteAllItems();
  std::function<void(const wxDataViewItem&, const std::vector<vClassifierModel::Item>&)> add =
      [&](const wxDataViewItem& parent, const std::vector<vClassifierModel::Item>& items) {
        for (const auto& i : items) {
          const vClassifierNode& n = tree.node(i.node);
          const int closed = vClassifierModel::imageOf(n, false);
          // A node with no shown children becomes a leaf, the others become containers and are
          // filled by recursion.
          if (i.children.empty()) {
            AppendItem(parent, vWxFromCp(n.caption), closed, new NodeData(i.node));
            continue;
          }
          const wxDataViewItem id =
              AppendContainer(parent, vWxFromCp(n.caption), closed,
                              vClassifierModel::imageOf(n, true), new NodeData(i.node));
          add(id, i.children);
        }
      };
  add(wxDataViewItem(nullptr), tree.items());
  Thaw();
  if (GetChildCount(wxDataViewItem(nullptr)) == 0) return;
  const wxDataViewItem first = GetNthChild(wxDataViewItem(nullptr), 0);
  if (IsContainer(first)) Expand(first);
  // The selected node of the model (a pending path), else the first.
  UnselectAll();
  // selectNode fails when the filter hides the model's selected node; the first item is then taken
  // instead.
  if (tree.selected() < 0 || !selectNode(tree.selected())) {
    Select(first);
    SetCurrentItem(first);
  }
}

wxDataViewItem CClassifierTree::itemOf(int32_t node) const {
  std::function<wxDataViewItem(const wxDataViewItem&)> find =
      [&](const wxDataViewItem& from) -> wxDataViewItem {
    const int n = GetChildCount(from);
    for (int k = 0; k < n; ++k) {
      const wxDataViewItem item = GetNthChild(from, unsigned(k));
      if (nodeOf(item) == node) return item;
      if (IsContainer(item)) {
        const wxDataViewItem found = find(item);
        if (found.IsOk()) return found;
      }
    }
    return wxDataViewItem(nullptr);
  };
  // A negative node is turned away at once, since nodeOf gives -1 for an item without data and the
  // search would match that. Otherwise the items are walked depth first.
  return node < 0 ? wxDataViewItem(nullptr) : find(wxDataViewItem(nullptr));
}

int32_t CClassifierTree::nodeOf(const wxDataViewItem& item) const {
  auto* d = item.IsOk() ? dynamic_cast<NodeData*>(GetItemData(item)) : nullptr;
  return d ? d->node : -1;
}

bool CClassifierTree::selectNode(int32_t node) {
  const wxDataViewItem item = itemOf(node);
  if (!item.IsOk()) return false;
  UnselectAll();
  Select(item);
  SetCurrentItem(item);
  EnsureVisible(item);
  return true;
}

std::vector<int32_t> CClassifierTree::selectedNodes() const {
  std::vector<int32_t> out;
  wxDataViewItemArray chosen;
  if (GetSelections(chosen) == 0) return out;
  // In tree order: the model's shown order.
  std::function<void(const std::vector<vClassifierModel::Item>&)> walk =
      [&](const std::vector<vClassifierModel::Item>& level) {
        // Walks the model and not the control's selection, whose order is not relied on. Each
        // shown node is compared with each chosen item: 3 chosen among 1000 nodes make 3000
        // comparisons.
        for (const auto& i : level) {
          for (const wxDataViewItem& c : chosen)
            if (nodeOf(c) == i.node) out.push_back(i.node);
          walk(i.children);
        }
      };
  walk(tree.items());
  return out;
}

int32_t CClassifierTree::selectedNode() const {
  const std::vector<int32_t> nodes = selectedNodes();
  return nodes.empty() ? -1 : nodes.front();
}

int32_t CClassifierTree::setFilter(const char* text) {
  // With no values loaded the model is left alone: a text finds 0 nodes, and clearing the filter
  // reports 1, so a caller that tests for more than zero sees success.
  if (tree.nodes().empty()) return text ? 0 : 1;
  const int32_t n = tree.setFilter(text);
  rebuild();
  return n;
}

int32_t CClassifierTree::addSelectedTo() {
  return sheet ? addSelectedTo(sheet->currentList()) : 0;
}

int32_t CClassifierTree::addSelectedTo(vParamListModel& list) {
  return addNodesTo(list, selectedNodes());
}

int32_t CClassifierTree::addNodesTo(vParamListModel& list, const std::vector<int32_t>& chosen) {
  if (!sheet || chosen.empty()) return 0;
  int32_t added = 0;
  sheet->setReady(0);
  for (size_t k = 0; k < chosen.size(); ++k) {
    // The sheet becomes ready again just before the last node, so that addition alone sets off the
    // count. Of three nodes, two go in while it is not ready and the third while it is.
    if (k + 1 == chosen.size()) sheet->setReady(1);
    added +=
        list.addCriterion(tree.criterionFor(chosen[k], fieldId, module && module->isComposite()));
  }
  sheet->setReady(1);
  return added;
}
