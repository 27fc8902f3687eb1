/*
 * Keeps a tree control and the navigator's model in step, in both directions. The model reports
 * its changes through the listener methods, which look the node up in a map of nodes to tree items
 * and alter the item; the user's clicks and keys travel the other way, from the tree's event
 * handlers into the model. Both sides share the flag syncing: while it is set, the expand,
 * collapse and selection handlers return at once, so a change does not echo back to where it came
 * from. Opening and saving work on the model's selection, not the tree's, so a handler selects in
 * the model first.
 */
#include "docwindows/vwxnavview.h"

#include <wx/dcmemory.h>
#include <wx/filedlg.h>
#include <wx/imaglist.h>
#include <wx/menu.h>
#include <wx/sizer.h>

#include "connect/vprogramsettings.h"
#include "connect/vshellhooks.h"
#include "docwindows/vhistory.h"
#include "docwindows/vmoduletextdescriptor.h"
#include "docwindows/vrutownd.h"
#include "docwindows/vwxdocpane.h"
#include "foundation/vcodepage.h"
#include "searchcore/vdocset.h"
#include "searchcore/vslncore.h"
#include "shell/vcommandtable.h"
#include "view/vwxtreeprint.h"
#include "view/vwxtext.h"

namespace {

// Node data of a tree item: the model's node.
class NodeData : public wxTreeItemData {
 public:
  // The tree owns this object and deletes it with its item; the node is only pointed at and stays
  // the model's.
  explicit NodeData(vNavNode* n) : node(n) {}
  vNavNode* node;
};

enum {
  idOpen = 32931,
  idOpenNew = 32932,
  idSaveBranch = 33180,
  idPrint = 57607,
  idPreview = 57609
};

// The navigator's small pictures: a folder closed and open, a page.
wxImageList* makeImages() {
  auto* list = new wxImageList(16, 16, true);
  auto draw = [&](int kind) {
    wxBitmap bmp(16, 16);
    wxMemoryDC dc(bmp);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    dc.SetPen(wxPen(wxColour(60, 60, 60)));
    switch (kind) {
      case 0: // loading: an hourglass
        dc.DrawLine(4, 2, 12, 2);
        dc.DrawLine(4, 13, 12, 13);
        dc.DrawLine(4, 2, 12, 13);
        dc.DrawLine(12, 2, 4, 13);
        break;
      case 2: // group open
      case 3: // group closed
        dc.SetBrush(wxBrush(kind == 2 ? wxColour(250, 220, 120) : wxColour(230, 190, 80)));
        dc.DrawRectangle(1, 4, 14, 10);
        dc.DrawRectangle(1, 2, 6, 3);
        break;
      default: // a document
        dc.SetBrush(*wxWHITE_BRUSH);
        dc.DrawRectangle(3, 1, 10, 14);
        for (int i = 0; i < 4; ++i) dc.DrawLine(5, 4 + 2 * i, 11, 4 + 2 * i);
        break;
    }
    // The bitmap must be released from the device context before the mask is made from it and the
    // list takes it.
    dc.SelectObject(wxNullBitmap);
    // White becomes transparent, so the inside of a page shows the tree's background too.
    wxMask* mask = new wxMask(bmp, *wxWHITE);
    bmp.SetMask(mask);
    list->Add(bmp);
  };
  // The order of adding fixes the indexes that imageOf returns: 0 loading, 2 open group, 3 closed
  // group, 4 document. Index 1 is filled with a page so that the later ones keep their places.
  for (int k = 0; k < 5; ++k) draw(k);
  return list;
}

int imageOf(const vNavNode* n) {
  switch (n->kind) {
    case navLoading:
      return 0;
    case navDocument:
      return 4;
    default:
      return n->expanded ? 2 : 3;
  }
}

} // namespace

CNavView::CNavView(wxWindow* parent, CrutoWnd* o) : wxPanel(parent, wxID_ANY), owner(o) {
  SetName("navigator");
  treeCtrl = new wxTreeCtrl(
      this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
      wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_HIDE_ROOT | wxTR_SINGLE | wxBORDER_SUNKEN);
  treeCtrl->SetName("navtree");
  // AssignImageList, unlike SetImageList, hands the list to the tree, which deletes it.
  treeCtrl->AssignImageList(makeImages());
  // The hidden root carries no node data, so nodeOf gives null for it; it is the parent of the
  // model's top nodes.
  treeCtrl->AddRoot("");
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(treeCtrl, 1, wxEXPAND);
  SetSizer(sizer);
  // Only now may the model call back: inserted needs the tree and its root.
  nav.setListener(this);
  treeCtrl->Bind(wxEVT_TREE_ITEM_EXPANDING, &CNavView::onExpanding, this);
  treeCtrl->Bind(wxEVT_TREE_ITEM_COLLAPSING, &CNavView::onCollapsing, this);
  treeCtrl->Bind(wxEVT_TREE_ITEM_EXPANDED, &CNavView::onExpanded, this);
  treeCtrl->Bind(wxEVT_TREE_ITEM_COLLAPSED, &CNavView::onExpanded, this);
  treeCtrl->Bind(wxEVT_TREE_SEL_CHANGED, &CNavView::onSelChanged, this);
  treeCtrl->Bind(wxEVT_TREE_ITEM_ACTIVATED, &CNavView::onActivated, this);
  treeCtrl->Bind(wxEVT_TREE_ITEM_MENU, &CNavView::onMenu, this);
  treeCtrl->Bind(wxEVT_TREE_KEY_DOWN, &CNavView::onKey, this);
  // The tree fills the pane it stands on.
  parent->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    vFillPane(this, GetParent()->GetClientSize());
    event.Skip();
  });
  Bind(wxEVT_IDLE, [this](wxIdleEvent& event) {
    if (GetParent()) vFillPane(this, GetParent()->GetClientSize());
    event.Skip();
  });
}

CNavView::~CNavView() {
  // The map of items is declared after the model and so is destroyed before it; without this line
  // a callback from the dying model could reach a map that is gone.
  nav.setListener(nullptr);
}

void CNavView::refreshFrom(CrutoWnd& window) {
  vViewDescriptor* d = window.currentDescriptor();
  nav.refresh(d ? d->getModule() : nullptr, window.currentEntry(), window.history());
}

wxTreeItemId CNavView::itemOf(vNavNode* node) const {
  auto it = items.find(node);
  return it == items.end() ? wxTreeItemId() : it->second;
}

vNavNode* CNavView::nodeOf(const wxTreeItemId& id) const {
  if (!id.IsOk()) return nullptr;
  auto* data = static_cast<NodeData*>(treeCtrl->GetItemData(id));
  return data ? data->node : nullptr;
}

void CNavView::inserted(vNavNode* node) {
  // A parent has to be announced before its children, since a node whose parent has no item is
  // left out. Items are appended, so siblings stand in the order in which they are reported.
  const wxTreeItemId parent = node->parent ? itemOf(node->parent) : treeCtrl->GetRootItem();
  if (!parent.IsOk()) return;
  syncing = true;
  const int image = imageOf(node);
  wxTreeItemId id =
      treeCtrl->AppendItem(parent, vWxFromCp(node->text()), image, image, new NodeData(node));
  if (node->isBold()) treeCtrl->SetItemBold(id, true);
  // Shows the expand button even while the node has no child items yet, so that the user can ask
  // for them.
  treeCtrl->SetItemHasChildren(id, node->reportsChildren());
  items[node] = id;
  syncing = false;
}

// Must be called while the node and its children still exist, as the walk below reads them.
// Deleting one tree item takes its whole subtree along, so the map has to lose the descendants as
// well, or it would keep ids of dead items.
void CNavView::removing(vNavNode* node) {
  const wxTreeItemId id = itemOf(node);
  // A lambda cannot name itself, so it receives itself as its first argument in order to recurse.
  auto forget = [this](auto&& self, vNavNode* n) -> void {
    items.erase(n);
    for (auto& c : n->children) self(self, c.get());
  };
  forget(forget, node);
  if (!id.IsOk()) return;
  syncing = true;
  treeCtrl->Delete(id);
  syncing = false;
}

void CNavView::expandChanged(vNavNode* node) {
  const wxTreeItemId id = itemOf(node);
  if (!id.IsOk()) return;
  syncing = true;
  // The tree is touched only when it differs from the model; after a click by the user it already
  // agrees and just the image is renewed.
  if (node->expanded && !treeCtrl->IsExpanded(id))
    treeCtrl->Expand(id);
  else if (!node->expanded && treeCtrl->IsExpanded(id))
    treeCtrl->Collapse(id);
  const int image = imageOf(node);
  treeCtrl->SetItemImage(id, image);
  // The selected state has an image of its own; without this a selected folder would keep the old
  // picture.
  treeCtrl->SetItemImage(id, image, wxTreeItemIcon_Selected);
  syncing = false;
}

void CNavView::selected(vNavNode* node) {
  const wxTreeItemId id = itemOf(node);
  if (!id.IsOk()) return;
  syncing = true;
  treeCtrl->SelectItem(id);
  treeCtrl->EnsureVisible(id);
  syncing = false;
}

void CNavView::changed(vNavNode* node) {
  const wxTreeItemId id = itemOf(node);
  if (!id.IsOk()) return;
  treeCtrl->SetItemText(id, vWxFromCp(node->text()));
  treeCtrl->SetItemHasChildren(id, node->reportsChildren());
}

void CNavView::onExpanding(wxTreeEvent& event) {
  if (syncing) return;
  vNavNode* node = nodeOf(event.GetItem());
  if (!node) return;
  // The model decides before the tree opens the item: when it answers false the veto leaves the
  // item as it was.
  if (!nav.itemExpanding(node, true)) event.Veto();
}

void CNavView::onCollapsing(wxTreeEvent& event) {
  if (syncing) return;
  vNavNode* node = nodeOf(event.GetItem());
  if (node && !nav.itemExpanding(node, false)) event.Veto();
}

void CNavView::onExpanded(wxTreeEvent& event) {
  vNavNode* node = nodeOf(event.GetItem());
  if (!node || syncing) return;
  // Bound to both the expanded and the collapsed event, so the direction is read from the tree.
  const bool open = treeCtrl->IsExpanded(event.GetItem());
  syncing = true;
  nav.setExpanded(node, open);
  syncing = false;
  const int image = imageOf(node);
  treeCtrl->SetItemImage(event.GetItem(), image);
  treeCtrl->SetItemImage(event.GetItem(), image, wxTreeItemIcon_Selected);
}

void CNavView::onSelChanged(wxTreeEvent& event) {
  if (syncing) return;
  if (vNavNode* node = nodeOf(event.GetItem())) {
    // The model may answer with selected, which selects the item again; the flag stops that from
    // coming back here.
    syncing = true;
    nav.select(node);
    syncing = false;
  }
}

void CNavView::onActivated(wxTreeEvent& event) {
  vNavNode* node = nodeOf(event.GetItem());
  if (node && node->kind == navDocument) {
    nav.select(node);
    // Opening is put off until the tree has finished with this event, because it may change the
    // window the tree stands in.
    CallAfter([this] { openSelected(false); });
    return;
  }
  event.Skip();
}

void CNavView::onKey(wxTreeEvent& event) {
  const int key = event.GetKeyCode();
  if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) {
    // No check of the kind is needed: openSelected does nothing for a node that is not a document.
    CallAfter([this] { openSelected(false); });
    return;
  }
  event.Skip();
}

void CNavView::onMenu(wxTreeEvent& event) {
  vNavNode* node = nodeOf(event.GetItem());
  if (!node) return;
  // A right click need not move the selection, and the commands below act on the model's
  // selection.
  nav.select(node);
  wxMenu menu;
  if (node->kind == navDocument) {
    menu.Append(idOpen, wxString::FromUTF8("&Открыть"));
    menu.Append(idOpenNew, wxString::FromUTF8("Открыть в &новом окне"));
    menu.AppendSeparator();
    menu.Append(idSaveBranch, wxString::FromUTF8("&Сохранить поддерево..."));
  } else {
    menu.Append(idSaveBranch, wxString::FromUTF8("С&охранить поддерево..."));
  }
  menu.AppendSeparator();
  menu.Append(idPrint, wxString::FromUTF8("&Печать..."));
  menu.Append(idPreview, wxString::FromUTF8("Пред&варительный просмотр"));
  const int chosen = treeCtrl->GetPopupMenuSelectionFromUser(menu, event.GetPoint());
  switch (chosen) {
    case idOpen:
      openSelected(false);
      break;
    case idOpenNew:
      openSelected(true);
      break;
    case idSaveBranch:
      saveBranch();
      break;
    case idPrint:
      print(false);
      break;
    case idPreview:
      print(true);
      break;
    default:
      break;
  }
}

bool CNavView::openSelected(bool newWindow) {
  vNavNode* node = nav.selection();
  if (!node || node->kind != navDocument || !owner) return false;
  const vString link = vNavigatorModel::linkOf(node);
  auto d = std::make_unique<vModuleTextDescriptor>(link.c_str(), nullptr);
  // The module is checked before any window is touched; if it is absent the user gets a message
  // and the descriptor is dropped on return.
  if (!d->getModule()) {
    vString text;
    if (vProgramSettings* s = vProgramSettings::global())
      s->moduleAbsentText(text, d->getModuleId());
    owner->messageBox(text.c_str(), 0x30);
    return false;
  }
  if (newWindow) return owner->windowPort().openWindow(std::move(d));
  return owner->openDescriptor(std::move(d));
}

bool CNavView::saveBranch(const wxString& given) {
  vNavNode* node = nav.selection();
  if (!node) return false;
  wxString path = given;
  // A given path skips the dialog and is used as it stands; the extension is added only to a path
  // from the dialog. There "list" becomes "list.VDQ", while "list.vdq" and "LIST.VDQ" stay
  // unchanged.
  if (path.empty()) {
    wxFileDialog dialog(this, wxString::FromUTF8("Сохранить поддерево"), "", "",
                        wxString::FromUTF8("Список документов(*.VDQ)|*.VDQ"),
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() != wxID_OK) return false;
    path = dialog.GetPath();
    if (!path.Lower().EndsWith(".vdq")) path += ".VDQ";
  }
  vDocSet set(-1);
  nav.collectBranch(node, set);
  const bool ok = set.save(path.utf8_string().c_str());
  Refresh();
  return ok;
}

void CNavView::print(bool preview) {
  const wxString title = GetParent() ? GetParent()->GetName() : wxString("navigator");
  if (preview) {
    vWxShowTreePreview(wxGetTopLevelParent(this), *treeCtrl, title);
    return;
  }
  vWxTreePrintout printout(*treeCtrl, title);
  wxPrinter printer;
  // The last argument makes the printer show its print dialog first.
  printer.Print(this, &printout, true);
}
