#include "searchforms/vwxclassifiertree.h"

#include <wx/imaglist.h>

#include "connect/vconnglobals.h"
#include "connect/vinfomodule.h"
#include "foundation/vcodepage.h"
#include "foundation/vprm.h"
#include "searchforms/vsearchsheetcore.h"

namespace {

// A node's data: its index in the model's node array.
class NodeData : public wxTreeItemData {
 public:
  explicit NodeData(int32_t n) : node(n) {}
  int32_t node;
};

wxString fromCp(const vString& s) {
  return wxString::FromUTF8(vFromCp1251(s.c_str()));
}

} // namespace

CClassifierTree::CClassifierTree(wxWindow* parent, wxWindowID id)
    : wxTreeCtrl(
          parent, id, wxDefaultPosition, wxDefaultSize,
          wxTR_HAS_BUTTONS | wxTR_MULTIPLE | wxTR_HIDE_ROOT | wxTR_LINES_AT_ROOT | wxBORDER_SUNKEN,
          wxDefaultValidator, "classifierTree") {
  Bind(wxEVT_TREE_ITEM_ACTIVATED, &CClassifierTree::onActivated, this);
  Bind(wxEVT_TREE_ITEM_EXPANDED, &CClassifierTree::onExpand, this);
  Bind(wxEVT_TREE_ITEM_COLLAPSED, &CClassifierTree::onExpand, this);
  Bind(wxEVT_TREE_BEGIN_LABEL_EDIT, [](wxTreeEvent& e) { e.Veto(); });
}

CClassifierTree::~CClassifierTree() {
  stop();
}

void CClassifierTree::attach(vInfoModule* m, vSearchSheetCore* s, uint32_t c, int32_t field) {
  module = m;
  sheet = s;
  code = c;
  fieldId = field;
  reload();
}

bool CClassifierTree::reload() {
  stop();
  tree.clear();
  loaded = false;
  DeleteAllItems();
  if (!module || !IsEnabled()) return true;
  auto* list = new vPrmList;
  list->add(new vPrm(fieldId));
  module->request(code, list, this, 1);
  return true;
}

void CClassifierTree::stop() {
  while (cancelWindowRequests(this)) {}
}

bool CClassifierTree::isWaiting() {
  return isWindowWaiting(this);
}

void CClassifierTree::onNotify(uint32_t, const void* value) {
  if (value) {
    auto* p = static_cast<const vPrm*>(value);
    if (p->getType() == vPrm::typeText && p->getData())
      tree.addRecord(static_cast<const char*>(p->getData()), size_t(p->getSize()));
    return;
  }
  tree.finishLoading();
  loaded = true;
  rebuild();
  if (onLoaded) onLoaded();
}

void CClassifierTree::rebuild() {
  Freeze();
  DeleteAllItems();
  const wxTreeItemId root = AddRoot("root");
  std::function<void(const wxTreeItemId&, const std::vector<vClassifierModel::Item>&)> add =
      [&](const wxTreeItemId& parent, const std::vector<vClassifierModel::Item>& items) {
        for (const auto& i : items) {
          const vClassifierNode& n = tree.node(i.node);
          const wxTreeItemId id =
              AppendItem(parent, fromCp(n.caption), -1, -1, new NodeData(i.node));
          if (n.mark != 0) SetItemBold(id, true);
          add(id, i.children);
        }
      };
  add(root, tree.items());
  wxTreeItemIdValue cookie;
  const wxTreeItemId first = GetFirstChild(root, cookie);
  if (first.IsOk()) {
    if (ItemHasChildren(first)) Expand(first);
    UnselectAll();
    // The selected node of the model (a pending path), else the first.
    wxTreeItemId chosen = first;
    std::function<void(const wxTreeItemId&)> find = [&](const wxTreeItemId& from) {
      wxTreeItemIdValue c;
      for (wxTreeItemId k = GetFirstChild(from, c); k.IsOk(); k = GetNextChild(from, c)) {
        auto* d = static_cast<NodeData*>(GetItemData(k));
        if (d && d->node == tree.selected()) chosen = k;
        find(k);
      }
    };
    find(root);
    SelectItem(chosen);
    EnsureVisible(chosen);
  }
  Thaw();
}

int32_t CClassifierTree::setFilter(const char* text) {
  if (tree.nodes().empty()) return text ? 0 : 1;
  const int32_t n = tree.setFilter(text);
  rebuild();
  return n;
}

int32_t CClassifierTree::addSelectedTo() {
  if (!sheet) return 0;
  wxArrayTreeItemIds chosen;
  const size_t n = GetSelections(chosen);
  if (n == 0) return 0;
  vParamListModel& list = sheet->currentList();
  int32_t added = 0;
  sheet->setReady(0);
  for (size_t k = 0; k < n; ++k) {
    auto* d = static_cast<NodeData*>(GetItemData(chosen[k]));
    if (!d) continue;
    if (k + 1 == n) sheet->setReady(1);
    added +=
        list.addCriterion(tree.criterionFor(d->node, fieldId, module && module->isComposite()));
  }
  sheet->setReady(1);
  return added;
}

void CClassifierTree::onActivated(wxTreeEvent&) {
  addSelectedTo();
}

void CClassifierTree::onExpand(wxTreeEvent& event) {
  event.Skip();
}
