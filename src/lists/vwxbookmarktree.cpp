/*
 * Shows the bookmark store as a tree and adds the chosen bookmark to a search sheet's criteria or
 * exclusion list. Dragging, activating a node and the page's button all end in addSelectedTo; a
 * drag picks the list by the window under the pointer, the other two use the sheet's current list.
 * Nodes hold bare pointers to the store's items, so the trees alive are registered and must be
 * refilled when the store is read again. The page finds its search window by climbing its parents
 * and hands that window's two lists to the tree as drop targets.
 */
#include "lists/vwxbookmarktree.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <wx/listctrl.h>
#include <wx/sizer.h>

#include "connect/vinfomodule.h"
#include "foundation/vcodepage.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "lists/vsmarceritem.h"
#include "lists/vwxfavourites.h"
#include "searchcore/vdocset.h"
#include "searchcore/vsearchcond.h"
#include "searchforms/vparamlistmodel.h"
#include "searchforms/vsearchcriterion.h"
#include "searchforms/vsearchsheetcore.h"
#include "searchforms/vwxvaluelist.h"
#include "searchforms/vwxwordpages.h"
#include "shell/vwximagebutton.h"
#include "view/vwxtext.h"

namespace {

// The tree control deletes this data with its node, but the item is only pointed to and is not
// deleted here. A node must therefore not be used once its item is gone.
struct ItemData : wxTreeItemData {
  explicit ItemData(vsMarcerItem* i) : item(i) {}
  vsMarcerItem* item;
};

// The trees alive, refilled when the store is read again.
std::vector<CBookmarkTree*>& liveTrees() {
  static std::vector<CBookmarkTree*> trees;
  return trees;
}

// The target itself counts as inside. A null w, as when no window lies under the pointer, gives
// false.
bool inside(wxWindow* w, wxWindow* target) {
  for (; w; w = w->GetParent())
    if (w == target) return true;
  return false;
}

} // namespace

// ------------------------------------------------------------------ tree

CBookmarkTree::CBookmarkTree(wxWindow* parent, wxWindowID id)
    : wxTreeCtrl(parent, id, wxDefaultPosition, wxSize(200, 80),
                 wxTR_HAS_BUTTONS | wxTR_HIDE_ROOT | wxTR_LINES_AT_ROOT | wxTR_SINGLE,
                 wxDefaultValidator, "bookmarkTree") {
  // The mouse handlers call Skip(), so the control's own selecting and expanding still run beside
  // the drag tracking.
  Bind(wxEVT_LEFT_DOWN, &CBookmarkTree::onLeftDown, this);
  Bind(wxEVT_MOTION, &CBookmarkTree::onMotion, this);
  Bind(wxEVT_LEFT_UP, &CBookmarkTree::onLeftUp, this);
  Bind(wxEVT_TREE_ITEM_ACTIVATED, &CBookmarkTree::onActivated, this);
  Bind(wxEVT_TREE_ITEM_EXPANDED, &CBookmarkTree::onExpanded, this);
  Bind(wxEVT_TREE_ITEM_COLLAPSED, &CBookmarkTree::onExpanded, this);
  Bind(wxEVT_TREE_BEGIN_LABEL_EDIT, [](wxTreeEvent& e) { e.Veto(); });
  // The store's pictures (lent: the list is the program's one).
  SetImageList(vMarcerImageList());
  liveTrees().push_back(this);
}

CBookmarkTree::~CBookmarkTree() {
  auto& trees = liveTrees();
  // Without this, vReloadBookmarkTrees would call reload on a destroyed tree.
  trees.erase(std::remove(trees.begin(), trees.end(), this), trees.end());
}

void CBookmarkTree::reload() {
  // A drag under way is dropped, since its node is about to be deleted. The module, sheet and drop
  // windows stay as they were; only the store is fetched anew.
  tracking = dragging = false;
  attach(vsMarcer::instance(), module, sheet, drops[0], drops[1]);
}

void vReloadBookmarkTrees() {
  for (CBookmarkTree* tree : liveTrees()) tree->reload();
}

// Can be called repeatedly: each call deletes the old nodes before filling again. Without a store
// or a module only the hidden root remains and nothing is selected.
void CBookmarkTree::attach(vsMarcer* s, vInfoModule* m, vSearchSheetCore* sh, wxWindow* criteria,
                           wxWindow* exclusions) {
  DeleteAllItems();
  store = s;
  module = m;
  sheet = sh;
  drops[0] = criteria;
  drops[1] = exclusions;
  AddRoot("root");
  if (store && module) store->fillTree(*this, int32_t(module->getId()), false);
  wxTreeItemIdValue cookie;
  const wxTreeItemId first = GetFirstChild(GetRootItem(), cookie);
  if (first.IsOk()) SelectItem(first);
}

void* CBookmarkTree::insert(void* parent, const vString& label, vsMarcerItem* item, int32_t image) {
  // A null parent puts the node at the top level, under the hidden root. The returned id is the
  // opaque handle that a later insert or expand takes as its node.
  const wxTreeItemId under = parent ? wxTreeItemId(parent) : GetRootItem();
  const wxTreeItemId id =
      AppendItem(under, vWxFromCp(label.c_str()), image, image, new ItemData(item));
  return id.GetID();
}

void CBookmarkTree::expand(void* node) {
  if (!node) return;
  const wxTreeItemId id(node);
  Expand(id);
  // A folder opened by the fill shows the open folder.
  showImageOf(id);
}

void CBookmarkTree::showImageOf(const wxTreeItemId& id) {
  auto* d = static_cast<ItemData*>(GetItemData(id));
  if (!d || !d->item) return;
  // Images 0 and 1 are the open and the closed folder; other kinds have one picture whatever their
  // state.
  const int image = d->item->isFolder() ? (IsExpanded(id) ? 0 : 1) : d->item->imageIndex();
  SetItemImage(id, image, wxTreeItemIcon_Normal);
  SetItemImage(id, image, wxTreeItemIcon_Selected);
}

vsMarcerItem* CBookmarkTree::selectedItem() const {
  // The focused node wins over the selected one; with neither, the result is null and nothing gets
  // added.
  const wxTreeItemId id = GetFocusedItem().IsOk() ? GetFocusedItem() : GetSelection();
  if (!id.IsOk()) return nullptr;
  auto* d = static_cast<ItemData*>(GetItemData(id));
  return d ? d->item : nullptr;
}

int32_t CBookmarkTree::addSelectedTo(vParamListModel* list) {
  vsMarcerItem* item = selectedItem();
  if (!list || !item || !sheet) return 0;
  const int32_t taken = vAddBookmarkTo(*item, *sheet, *list);
  // Tested after the add, so exclusions that were in the sheet already also bring their list into
  // view, though only when a query bookmark is added.
  if (item->kind() == vsMarcerItem::kindQuery && sheet->exclusionList().count() > 0 &&
      showExclusions)
    showExclusions();
  return taken;
}

void CBookmarkTree::onLeftDown(wxMouseEvent& event) {
  event.Skip();
  int flags = 0;
  const wxTreeItemId id = HitTest(event.GetPosition(), flags);
  // Cleared before the tests below, so a press on empty space or on an expand button cannot
  // continue an earlier drag.
  tracking = false;
  dragging = false;
  if (!id.IsOk() || !(flags & (wxTREE_HITTEST_ONITEMICON | wxTREE_HITTEST_ONITEMLABEL |
                               wxTREE_HITTEST_ONITEMSTATEICON)))
    return;
  auto* d = static_cast<ItemData*>(GetItemData(id));
  // Folders do not drag.
  if (!d || !d->item || d->item->isFolder()) return;
  SelectItem(id);
  tracking = true;
  dragStart = event.GetPosition();
}

void CBookmarkTree::onMotion(wxMouseEvent& event) {
  event.Skip();
  if (!tracking || !event.LeftIsDown()) return;
  const wxPoint d = event.GetPosition() - dragStart;
  // The distance is the sum of both axes, so a slightly shaky click is no drag: 3 across and 3
  // down (6) does not start one, 4 and 3 (7) does.
  if (!dragging && std::abs(d.x) + std::abs(d.y) > 6) {
    dragging = true;
    SetCursor(wxCursor(wxCURSOR_HAND));
  }
}

void CBookmarkTree::onLeftUp(wxMouseEvent& event) {
  event.Skip();
  // Remembered first, because the state is reset on every path, including a plain click, which
  // ends here.
  const bool dropped = dragging;
  tracking = dragging = false;
  if (!dropped) return;
  SetCursor(wxNullCursor);
  if (!sheet) return;
  // The position is relative to the tree, while the window search needs screen coordinates. A
  // release outside both drop windows adds nothing.
  wxWindow* under = wxFindWindowAtPoint(ClientToScreen(event.GetPosition()));
  if (drops[0] && inside(under, drops[0]))
    addSelectedTo(&sheet->criteriaList());
  else if (drops[1] && inside(under, drops[1]))
    addSelectedTo(&sheet->exclusionList());
}

void CBookmarkTree::onActivated(wxTreeEvent&) {
  if (sheet) addSelectedTo(&sheet->currentList());
}

void CBookmarkTree::onExpanded(wxTreeEvent& event) {
  event.Skip();
  auto* d = static_cast<ItemData*>(GetItemData(event.GetItem()));
  if (!d || !d->item) return;
  // Bound to both expanding and collapsing, so the state is read from the node. It is kept in the
  // item, which outlives the node when the tree is refilled.
  d->item->setExpanded(IsExpanded(event.GetItem()));
  showImageOf(event.GetItem());
}

// ------------------------------------------------------------------ page

CConditionTreePage::CConditionTreePage(wxWindow* parent, vInfoModule* m, vSearchSheetCore& s)
    : CSearchPagePanel(parent, spStoredQuery), module(m), sheet(s) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* top = new wxBoxSizer(wxHORIZONTAL);
  // The tree holds every folder of the store, not the history alone: no
  // caption over it, the button at the right.
  top->AddStretchSpacer(1);
  addButton =
      vSmallArtButton(this, 178, 0, "addCondition", wxString::FromUTF8("Включить в запрос"));
  top->Add(addButton, 0, wxLEFT, 2);
  sizer->Add(top, 0, wxEXPAND | wxALL, 3);
  bookmarks = new CBookmarkTree(this, 1084);
  bookmarks->SetName(wxString::FromUTF8("Список запросов"));
  bookmarks->SetToolTip(wxString::FromUTF8("Список запросов"));
  sizer->Add(bookmarks, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 3);
  SetSizer(sizer);
  addButton->Bind(wxEVT_BUTTON,
                  [this](wxCommandEvent&) { bookmarks->addSelectedTo(&sheet.currentList()); });
  reattach();
  // Runs again from the event loop, once the code building this page has returned, so that lists
  // the window creates after the page are still found as drop targets.
  CallAfter([this] { reattach(); });
}

// Without a CSearchWindow among the parents both drop windows are null: dragging then adds
// nothing, while the button and activation still work through the sheet.
void CConditionTreePage::reattach() {
  CSearchWindow* window = nullptr;
  for (wxWindow* w = GetParent(); w && !window; w = w->GetParent())
    window = dynamic_cast<CSearchWindow*>(w);
  bookmarks->attach(vsMarcer::instance(), module, &sheet, window ? window->criteriaList() : nullptr,
                    window ? window->exclusionList() : nullptr);
  bookmarks->showExclusions = [window] {
    // The exclusions a query brought are shown (the toggle would refuse:
    // the list is no longer empty).
    if (window) window->showExclusionList();
  };
}

// True means the focus was on the tree, even if no bookmark was selected and nothing was added.
bool CConditionTreePage::takeFocused(wxWindow* focus) {
  if (focus != bookmarks) return false;
  bookmarks->addSelectedTo(&sheet.currentList());
  return true;
}

// Must run before a stored-query page is asked for, as it sets the maker that creates one. The new
// page belongs to its parent window, which deletes it.
void vInstallStoredQueryPage() {
  vStoredQueryPageMaker() = [](wxWindow* parent, vInfoModule* m, vSearchSheetCore& s) {
    return static_cast<CSearchPagePanel*>(new CConditionTreePage(parent, m, s));
  };
}
