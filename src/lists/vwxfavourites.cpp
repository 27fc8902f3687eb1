/*
 * Shows the bookmark store in a folder tree, an address combo and a list, and wires it to the main
 * frame, toolbar and clipboard. The three controls hold raw pointers to items the store owns, so a
 * reload of the store must be followed at once by refilling them. A change report goes through the
 * host, which queues a call on the main thread; that call reloads the store and then refreshes
 * whatever points into it. User actions set the store's current folder or item first, and the
 * panes are then redrawn from that state. The set-up function must run before the window can open,
 * because it creates the store.
 */
#include "lists/vwxfavourites.h"
#include "lists/vwxbookmarktree.h"

#include <wx/app.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/aui/auibook.h>
#include <wx/dcmemory.h>
#include <wx/dirdlg.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/splitter.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/treectrl.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>

#include "connect/vconnglobals.h"
#include "connect/vdatasourcelist.h"
#include "connect/vinfomodulelist.h"
#include "connect/vshellhooks.h"
#include "docwindows/vdescriptorrenderer.h"
#include "foundation/vcodepage.h"
#include "foundation/vinifile.h"
#include "foundation/vstream.h"
#include "lists/vfolderwatcher.h"
#include "lists/vsmarcer.h"
#include "lists/vwxfavouritesdlg.h"
#include "shell/vcommandtable.h"
#include "shell/vmessagebox.h"
#include "shell/vwindowkinds.h"
#include "shell/vwxboxowner.h"
#include "shell/vwxcommands.h"
#include "shell/vwxmainframe.h"
#include "shell/vwxtoolbars.h"
#include "shell/vworkfolder.h"
#include "view/vwxtext.h"

namespace {

// Menu ids of the context menu (the frame's command numbers).
enum : int {
  idCut = 24291,        // 57635
  idCopy = 24290,       // 57634
  idPaste = 24293,      // 57637
  idAddFolder = 20099,  // 32867
  idAddPath = 20403,    // 33171
  idRename = 20402,     // 33170
  idDelete = 24288,     // 57632
  idProperties = 20103, // 32871
};

// Set in the window's constructor and cleared in its destructor; it does not own the window.
CFavouritesWindow* theWindow = nullptr;

// The program's host of the store.
class CMarcerWxHost : public vsMarcerHost {
 public:
  // A check set through vSetMarcerModuleCheck replaces the active-module list completely; the list
  // is asked only while no check is set.
  bool isModuleConnected(int32_t moduleId) override {
    if (connected) return connected(moduleId);
    return vActiveModules().findById(moduleId) != nullptr;
  }
  // Queued rather than run at once, so that the reload, which replaces the items, cannot happen
  // inside the store call that reported the change. Without an application object the report is
  // dropped.
  void postChanged() override {
    if (wxTheApp) wxTheApp->CallAfter([] { vBookmarksChanged(); });
  }
  void runLater(uint32_t ms, std::function<void()> done) override {
    // A one-shot timer that deletes itself after it ran.
    auto* timer = new wxTimer();
    // The handler keeps its own copy of the callback, since runLater has returned long before the
    // timer fires. Deletion is queued because the running handler belongs to the timer and must
    // not destroy it under itself.
    timer->Bind(wxEVT_TIMER, [timer, done](wxTimerEvent&) {
      done();
      wxTheApp->CallAfter([timer] { delete timer; });
    });
    timer->StartOnce(int(ms));
  }
  // Only the window kind and the path reach the frame's opener; with no main frame the request is
  // dropped.
  void open(const vsMarcerOpen& what) override {
    CMainFrame* frame = CMainFrame::instance();
    if (!frame) return;
    vOpenRequest request;
    request.kind = what.windowKind;
    request.path = what.path;
    frame->kinds().open(request);
  }
  void message(const vString& text) override { AfxMessageBoxEx(text.c_str(), vMbIconAsterisk); }
  // Reports are not merged: three changes in the folder queue three calls of vBookmarksChanged.
  // CallAfter may be used from the watcher's thread, while the store and the controls belong to
  // the main thread.
  std::unique_ptr<vFolderWatcher> makeWatcher(const std::string& path) override {
    // The watcher's thread only queues the message.
    return std::make_unique<vFolderWatcher>(path, [] {
      if (wxTheApp) wxTheApp->CallAfter([] { vBookmarksChanged(); });
    });
  }

  // Empty by default, which selects the active-module list.
  std::function<bool(int32_t)> connected;
};

CMarcerWxHost& theHost() {
  static CMarcerWxHost host;
  return host;
}

// Owns the store. vsMarcer::instance() is a separate plain pointer to the same object, so the two
// must be changed together, as vInstallBookmarks does.
std::unique_ptr<vsMarcer>& theStore() {
  static std::unique_ptr<vsMarcer> store;
  return store;
}

// The work folder the store was made over.
std::string& theStoreFolder() {
  static std::string folder;
  return folder;
}

// Our own 16x16 icons.
wxBitmap drawIcon(int index) {
  wxBitmap bmp(16, 16, 24);
  wxMemoryDC dc(bmp);
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  const wxColour folder(0xE8, 0xB8, 0x40), edge(0x80, 0x60, 0x10);
  dc.SetPen(wxPen(edge));
  // The case numbers are the image numbers of vMarcerImageList. This window uses 0 and 1 directly
  // for the current and the other folders, so the order must not change.
  switch (index) {
    case 0: // open folder
      dc.SetBrush(wxBrush(folder));
      dc.DrawRectangle(1, 4, 12, 10);
      dc.SetBrush(wxBrush(wxColour(0xF8, 0xD8, 0x70)));
      {
        wxPoint p[] = {{3, 8}, {15, 8}, {12, 14}, {1, 14}};
        dc.DrawPolygon(4, p);
      }
      break;
    case 1: // closed folder
      dc.SetBrush(wxBrush(folder));
      dc.DrawRectangle(1, 3, 6, 3);
      dc.DrawRectangle(1, 5, 14, 9);
      break;
    case 2: // text bookmark: a page with lines and a ribbon
    case 3: // list bookmark: a page with bullets
    case 5: // query: a page with a lens
      dc.SetBrush(*wxWHITE_BRUSH);
      dc.SetPen(wxPen(wxColour(0x50, 0x50, 0x50)));
      dc.DrawRectangle(3, 1, 10, 14);
      dc.SetPen(wxPen(wxColour(0x30, 0x60, 0xB0)));
      // The lines lie at y 4, 7 and 10. For image 3 they start at x 7 instead of 5, which leaves
      // room for the 2 by 2 bullets drawn at x 5.
      for (int y = 4; y < 13; y += 3) dc.DrawLine(index == 3 ? 7 : 5, y, 11, y);
      if (index == 3)
        for (int y = 4; y < 13; y += 3) dc.DrawRectangle(5, y - 1, 2, 2);
      if (index == 2) {
        dc.SetBrush(wxBrush(wxColour(0xD0, 0x20, 0x20)));
        dc.SetPen(wxPen(wxColour(0xD0, 0x20, 0x20)));
        dc.DrawRectangle(10, 0, 3, 6);
      }
      if (index == 5) {
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.SetPen(wxPen(wxColour(0x20, 0x20, 0x20), 2));
        dc.DrawCircle(9, 9, 3);
        dc.DrawLine(11, 11, 14, 14);
      }
      break;
    case 4: // separator
      dc.SetPen(wxPen(wxColour(0x80, 0x80, 0x80)));
      dc.DrawLine(1, 8, 15, 8);
      break;
    default: // note
      dc.SetBrush(wxBrush(wxColour(0xF8, 0xF0, 0x90)));
      dc.DrawRectangle(2, 2, 12, 12);
      break;
  }
  // The bitmap must leave the device context before a mask is made from it; a bitmap still
  // selected into one may not be used elsewhere.
  dc.SelectObject(wxNullBitmap);
  // White becomes transparent, and that includes white areas inside a picture: the body of the
  // page icons shows the control's background.
  bmp.SetMask(new wxMask(bmp, *wxWHITE));
  return bmp;
}

// Fills a tree control from the store.
class TreeSink : public vsMarcerTreeSink {
 public:
  TreeSink(wxTreeCtrl* t, wxTreeItemId r) : tree(t), root(r) {}
  void* insert(void* parent, const vString& label, vsMarcerItem* item, int32_t image) override {
    // A node handle is the position in ids plus one, cast to a pointer, so that null stays free to
    // mean the tree's root. The first insert returns 1, and a child that passes 1 as its parent is
    // put under ids[0].
    wxTreeItemId under = parent ? ids[size_t(reinterpret_cast<intptr_t>(parent)) - 1] : root;
    wxTreeItemId id = tree->AppendItem(under, vWxFromCp(label), image, image);
    // The tree control owns the Data object and deletes it with the node; the store item it points
    // to is not touched.
    tree->SetItemData(id, new Data(item));
    ids.push_back(id);
    return reinterpret_cast<void*>(intptr_t(ids.size()));
  }
  void expand(void* node) override {
    // The node must be a handle returned by insert of this same sink; null has no entry here.
    tree->Expand(ids[size_t(reinterpret_cast<intptr_t>(node)) - 1]);
  }

  struct Data : wxTreeItemData {
    explicit Data(vsMarcerItem* i) : item(i) {}
    // Not owned, and stale once the store has reloaded, until the tree is filled again.
    vsMarcerItem* item;
  };

 private:
  wxTreeCtrl* tree;
  wxTreeItemId root;
  std::vector<wxTreeItemId> ids;
};

vsMarcerItem* itemOf(wxTreeCtrl* tree, const wxTreeItemId& id) {
  if (!id.IsOk()) return nullptr;
  // The cast is unchecked, so node data in such a tree must be TreeSink::Data. The hidden root is
  // added without data and gives null.
  auto* data = static_cast<TreeSink::Data*>(tree->GetItemData(id));
  return data ? data->item : nullptr;
}

// Calls f for the nodes below from, each parent before its children, but not for from itself. Each
// level has its own cookie, so the recursion does not disturb the walk over the siblings. f must
// not add or delete nodes.
void forEachNode(wxTreeCtrl* tree, const wxTreeItemId& from,
                 const std::function<void(const wxTreeItemId&)>& f) {
  wxTreeItemIdValue cookie;
  for (wxTreeItemId c = tree->GetFirstChild(from, cookie); c.IsOk();
       c = tree->GetNextChild(from, cookie)) {
    f(c);
    forEachNode(tree, c, f);
  }
}

// Counting starts at -1, so an item directly under root has depth 0 and its child depth 1. Root
// itself and null both give -1, which the caller has to clamp.
int depthOf(const vsMarcerItem* item, const vsMarcerItem* root) {
  int n = -1;
  for (const vsMarcerItem* p = item; p && p != root; p = p->parent()) ++n;
  return n;
}

class ComboSink : public vsMarcerComboSink {
 public:
  explicit ComboSink(CMarcerCombo* c) : combo(c) {}
  void clear() override { combo->Clear(); }
  // The number is ignored, because the combo works out indent and icon from the item when it
  // draws.
  void add(const vString& name, vsMarcerItem* item, int32_t) override {
    combo->Append(vWxFromCp(name), static_cast<void*>(item));
  }

 private:
  CMarcerCombo* combo;
};

} // namespace

// Built at the first call and shared by the controls. They take it with SetImageList, which leaves
// ownership here, so no control deletes it when it closes.
wxImageList* vMarcerImageList() {
  static wxImageList* list = [] {
    auto* l = new wxImageList(16, 16, true, 7);
    for (int i = 0; i < 7; ++i) l->Add(drawIcon(i));
    return l;
  }();
  return list;
}

// ---------------------------------------------------------------- combo

CMarcerCombo::CMarcerCombo(wxWindow* parent, vsMarcer& s)
    : wxOwnerDrawnComboBox(parent, 1485, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                           nullptr, wxCB_READONLY),
      store(s) {
  SetName("address");
}

// The 16 pixel icon plus 2: OnDrawItem centres it, which leaves one pixel above and one below.
wxCoord CMarcerCombo::OnMeasureItem(size_t) const {
  return 18;
}

// Compares pointers, not names, so folders with equal names stay distinct.
int CMarcerCombo::findItem(const vsMarcerItem* item) const {
  for (unsigned i = 0; i < GetCount(); ++i)
    if (GetClientData(i) == item) return int(i);
  return -1;
}

// The -1 that GetSelection returns for no selection gives null, as does an index past the end, so
// callers need not check first.
vsMarcerItem* CMarcerCombo::itemAt(int index) const {
  if (index < 0 || unsigned(index) >= GetCount()) return nullptr;
  return static_cast<vsMarcerItem*>(GetClientData(unsigned(index)));
}

void CMarcerCombo::OnDrawItem(wxDC& dc, const wxRect& rect, int index, int flags) const {
  vsMarcerItem* item = itemAt(index);
  if (!item) return;
  const int w = 16, h = 16;
  // In the text field only the name and its icon show, unindented.
  const int depth =
      (flags & wxODCB_PAINTING_CONTROL) ? 0 : std::max(0, depthOf(item, store.root()));
  const bool current = item == const_cast<vsMarcer&>(store).currentFolder();
  // A rectangle lower than the icon puts it at the top edge rather than above it.
  const int y = rect.y + (rect.height > h ? (rect.height - h) / 2 : 0);
  // At depth 2 the icon starts 33 pixels from the left edge (2 * 16 + 1) and the text 50 pixels
  // (16 + 2 * 16 + 2). The clamp above keeps an entry for the store's root, whose depth is -1,
  // from being drawn left of the edge.
  vMarcerImageList()->Draw(current ? 0 : 1, dc, rect.x + depth * w + 1, y,
                           wxIMAGELIST_DRAW_TRANSPARENT);
  const wxString label = GetString(unsigned(index));
  const int ty = rect.y + (rect.height - dc.GetCharHeight()) / 2;
  dc.DrawText(label, rect.x + w + depth * w + 2, ty);
}

// ---------------------------------------------------------------- window

CFavouritesWindow::CFavouritesWindow(wxWindow* parent, vsMarcer& s, vMessageBox given)
    : wxPanel(parent, wxID_ANY), store(s), box(std::move(given)) {
  SetName("favourites");
  split = new wxSplitterWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_LIVE_UPDATE);
  split->SetName("splitter");
  // The root is hidden because it only carries the store's top-level folders, which appear as the
  // first visible level.
  folders = new wxTreeCtrl(
      split, wxID_ANY, wxDefaultPosition, wxDefaultSize,
      wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_EDIT_LABELS | wxTR_HIDE_ROOT | wxTR_SINGLE);
  folders->SetName("folders");
  folders->SetImageList(vMarcerImageList());
  auto* right = new wxPanel(split);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(right, wxID_ANY, wxString::FromUTF8("Адрес")), 0,
           wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  address = new CMarcerCombo(right, store);
  row->Add(address, 1, wxEXPAND);
  marks = new wxListCtrl(right, 1484, wxDefaultPosition, wxDefaultSize,
                         wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_EDIT_LABELS | wxBORDER_SUNKEN);
  marks->SetName("bookmarks");
  marks->SetImageList(vMarcerImageList(), wxIMAGE_LIST_SMALL);
  marks->InsertColumn(0, wxString::FromUTF8("Наименование"), wxLIST_FORMAT_LEFT, 260);
  marks->InsertColumn(1, wxString::FromUTF8("Тип"), wxLIST_FORMAT_LEFT, 80);
  auto* col = new wxBoxSizer(wxVERTICAL);
  col->Add(row, 0, wxEXPAND | wxALL, 4);
  col->Add(marks, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 4);
  right->SetSizer(col);
  // A minimum above zero keeps the user from dragging the sash to the edge, which would remove a
  // pane.
  split->SetMinimumPaneSize(10);
  split->SplitVertically(folders, right, 220);
  auto* all = new wxBoxSizer(wxVERTICAL);
  all->Add(split, 1, wxEXPAND);
  SetSizer(all);

  // The name column takes what the type column leaves.
  marks->Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
    // Skipped so that the list control still does its own layout for the new size.
    e.Skip();
    const int w = marks->GetClientSize().x;
    if (w <= 0) return;
    // For a client width of 300 the columns get 265 and 30. The 5 pixels left over keep the
    // columns narrower than the view.
    marks->SetColumnWidth(0, w - w / 10 - 5);
    marks->SetColumnWidth(1, w / 10);
  });
  folders->Bind(wxEVT_TREE_SEL_CHANGED, &CFavouritesWindow::onTreeSelection, this);
  folders->Bind(wxEVT_TREE_BEGIN_LABEL_EDIT, &CFavouritesWindow::onTreeBeginEdit, this);
  folders->Bind(wxEVT_TREE_END_LABEL_EDIT, &CFavouritesWindow::onTreeEndEdit, this);
  folders->Bind(wxEVT_TREE_ITEM_MENU, &CFavouritesWindow::onTreeMenu, this);
  marks->Bind(wxEVT_LIST_ITEM_SELECTED, &CFavouritesWindow::onListSelected, this);
  marks->Bind(wxEVT_LIST_ITEM_ACTIVATED, &CFavouritesWindow::onListActivated, this);
  marks->Bind(wxEVT_LIST_BEGIN_LABEL_EDIT, &CFavouritesWindow::onListBeginEdit, this);
  marks->Bind(wxEVT_LIST_END_LABEL_EDIT, &CFavouritesWindow::onListEndEdit, this);
  marks->Bind(wxEVT_LIST_ITEM_RIGHT_CLICK, &CFavouritesWindow::onListMenu, this);
  // The item is read before refreshAll, which refills this combo from inside its own event.
  // Choosing an entry that is no folder changes nothing.
  address->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) {
    vsMarcerItem* item = address->itemAt(address->GetSelection());
    if (item && item->isFolder()) {
      store.setCurrentFolder(item);
      refreshAll();
    }
  });
  Bind(wxEVT_MENU, [this](wxCommandEvent& e) {
    switch (e.GetId()) {
      case idAddFolder:
        addFolder();
        break;
      case idAddPath: {
        wxDirDialog dlg(this);
        if (dlg.ShowModal() == wxID_OK) addRootPath(dlg.GetPath().utf8_string());
        break;
      }
      case idRename:
        startRename();
        break;
      case idCopy:
        copySelected(false);
        break;
      case idCut:
        copySelected(true);
        break;
      case idPaste:
        paste();
        break;
      case idDelete:
        deleteSelected();
        break;
      case idProperties:
        editProperties();
        break;
      default:
        break;
    }
  });
  theWindow = this;
  // reloadTree already ends with syncSelection, so only the combo and the list remain to be
  // filled.
  reloadTree();
  refreshList();
}

CFavouritesWindow::~CFavouritesWindow() {
  // A window created later has taken over the pointer, and closing the older one must not clear
  // it.
  if (theWindow == this) theWindow = nullptr;
}

CFavouritesWindow* CFavouritesWindow::live() {
  return theWindow;
}

// Clearing and filling the tree can raise selection events; the flag makes onTreeSelection ignore
// them, or a half-filled tree would change the store's current folder. The flag is no counter:
// syncSelection resets it on return, so it must not be called inside another guarded section.
void CFavouritesWindow::reloadTree() {
  syncing = true;
  folders->DeleteAllItems();
  wxTreeItemId root = folders->AddRoot("root");
  TreeSink sink(folders, root);
  store.fillFolderTree(sink, true);
  syncing = false;
  syncSelection();
}

// Brings the tree into line with the store's current folder without refilling it. Without a
// current folder the tree stays as it is.
void CFavouritesWindow::syncSelection() {
  vsMarcerItem* current = store.currentFolder();
  if (!current) return;
  syncing = true;
  wxTreeItemId found;
  // One pass closes the lot, both the icon and the item's expanded mark, and finds the current
  // folder's node on the way. Only that folder is marked open afterwards.
  forEachNode(folders, folders->GetRootItem(), [&](const wxTreeItemId& id) {
    vsMarcerItem* item = itemOf(folders, id);
    if (item) item->setExpanded(false);
    folders->SetItemImage(id, 1);
    folders->SetItemImage(id, 1, wxTreeItemIcon_Selected);
    if (item == current) found = id;
  });
  // The store's root has no visible node, so the first top-level folder is selected in its place.
  // In an empty tree nothing is found and nothing selected.
  if (current == store.root()) {
    wxTreeItemIdValue cookie;
    found = folders->GetFirstChild(folders->GetRootItem(), cookie);
  }
  if (found.IsOk()) {
    // Raises a selection event, which the syncing flag swallows; otherwise onTreeSelection would
    // call refreshAll and come back here.
    folders->SelectItem(found);
    folders->EnsureVisible(found);
    folders->SetItemImage(found, 0);
    folders->SetItemImage(found, 0, wxTreeItemIcon_Selected);
  }
  current->setExpanded(true);
  syncing = false;
}

// Refills the combo and the list from the current folder. The list is cleared before the folder is
// tested, so without a current folder it stays empty.
void CFavouritesWindow::refreshList() {
  ComboSink combo(address);
  store.fillCombo(combo, true);
  marks->DeleteAllItems();
  vsMarcerItem* folder = store.currentFolder();
  if (!folder) return;
  std::vector<vsMarcerItem*> rows;
  // Separators and items the store does not show get no row, so row numbers do not match positions
  // in the folder's items.
  for (auto& child : folder->items())
    if (store.isShown(child.get()) && child->kind() != vsMarcerItem::kindSeparator)
      rows.push_back(child.get());
  // Folders first; the others by name without regard to case.
  std::stable_sort(rows.begin(), rows.end(), [](vsMarcerItem* a, vsMarcerItem* b) {
    if (a->isFolder() != b->isFolder()) return a->isFolder();
    // Two folders count as equal, and the stable sort then keeps them in the store's order.
    if (a->isFolder()) return false;
    return a->getBaseName().compareNoCase(b->getBaseName().c_str()) < 0;
  });
  vsMarcerItem* current = store.currentItem();
  for (size_t i = 0; i < rows.size(); ++i) {
    vsMarcerItem* item = rows[i];
    // The list draws folders closed, even the one marked as expanded; the open image belongs to
    // the tree and the combo.
    long at = marks->InsertItem(long(i), vWxFromCp(item->getBaseName()),
                                item->isFolder() ? 1 : item->imageIndex());
    marks->SetItem(at, 1, vWxFromCp(item->kindName()));
    // Must come before the row is selected: the selection event calls onListSelected, which reads
    // this pointer.
    marks->SetItemPtrData(at, wxUIntPtr(item));
    if (item == current) {
      marks->SetItemState(at, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                          wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    }
  }
  // Setting the selection from code sends no combo event, so this needs no guard such as the tree
  // has.
  int entry = address->findItem(folder);
  if (entry >= 0) address->SetSelection(entry);
}

// Does not refill the tree: a folder new to the store gets its node only through reloadTree.
void CFavouritesWindow::refreshAll() {
  syncSelection();
  refreshList();
}

// Null when no node is selected.
vsMarcerItem* CFavouritesWindow::selectedFolder() const {
  return itemOf(folders, folders->GetSelection());
}

vsMarcerItem* CFavouritesWindow::selectedRow() const {
  long at = marks->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
  return at < 0 ? nullptr : reinterpret_cast<vsMarcerItem*>(marks->GetItemData(at));
}

// The store's top-level entries, separators and the history cannot be renamed; null gives false,
// so callers may pass an empty selection.
bool CFavouritesWindow::editable(const vsMarcerItem* item) const {
  return item && item->kind() != vsMarcerItem::kindSeparator && item->parent() != store.root() &&
         !item->isHistory();
}

void CFavouritesWindow::onTreeSelection(wxTreeEvent& event) {
  if (syncing) return;
  vsMarcerItem* item = itemOf(folders, event.GetItem());
  if (!item || !item->isFolder()) return;
  store.setCurrentFolder(item);
  refreshAll();
}

void CFavouritesWindow::onTreeBeginEdit(wxTreeEvent& event) {
  if (!editable(itemOf(folders, event.GetItem()))) event.Veto();
}

void CFavouritesWindow::onTreeEndEdit(wxTreeEvent& event) {
  if (event.IsEditCancelled()) return;
  vsMarcerItem* item = itemOf(folders, event.GetItem());
  vString text = vWxToCp(event.GetLabel());
  text.trim();
  // The tests run in this order so that the store is asked only for a real item and a name that is
  // not blank. When it refuses, the veto puts the old label back.
  if (!item || text.isEmpty() || !store.renameItem(item, text)) {
    event.Veto();
    return;
  }
  store.setCurrentFolder(item);
}

void CFavouritesWindow::onTreeMenu(wxTreeEvent& event) {
  // showMenu and the commands work on the selection, so the node under the mouse is selected
  // first. That also makes it the store's current folder, which is where a paste then goes.
  if (event.GetItem().IsOk()) folders->SelectItem(event.GetItem());
  showMenu(true);
}

void CFavouritesWindow::onListSelected(wxListEvent& event) {
  auto* item = reinterpret_cast<vsMarcerItem*>(event.GetData());
  if (item) store.setCurrentItem(item);
}

void CFavouritesWindow::onListActivated(wxListEvent& event) {
  auto* item = reinterpret_cast<vsMarcerItem*>(event.GetData());
  if (!item) return;
  if (item->isFolder()) {
    store.setCurrentFolder(item);
    refreshAll();
    return;
  }
  // The message needs both: the module is not active and the store no longer shows the item. Rows
  // are made only for shown items, so this happens when the state changed after the list was
  // filled. An item still shown goes to the store even without its module.
  if (!vActiveModules().findById(item->descriptorModuleId()) && !store.isShown(item)) {
    vString text;
    text.format(vToCp1251("Модуль с идентификатором %d не подключен.").c_str(),
                item->descriptorModuleId());
    vAskWindowBox(box, this, text.c_str(), vMbIconHand);
    return;
  }
  store.openItem(item);
}

void CFavouritesWindow::onListBeginEdit(wxListEvent& event) {
  auto* item = reinterpret_cast<vsMarcerItem*>(marks->GetItemData(event.GetIndex()));
  if (!editable(item)) event.Veto();
}

void CFavouritesWindow::onListEndEdit(wxListEvent& event) {
  if (event.IsEditCancelled()) return;
  auto* item = reinterpret_cast<vsMarcerItem*>(marks->GetItemData(event.GetIndex()));
  vString text = vWxToCp(event.GetLabel());
  text.trim();
  // Same rule as in the tree: a blank name or a refusal by the store restores the old label.
  if (!item || text.isEmpty() || !store.renameItem(item, text)) {
    event.Veto();
    return;
  }
  store.setCurrentItem(item);
}

void CFavouritesWindow::onListMenu(wxListEvent&) {
  showMenu(false);
}

void CFavouritesWindow::showMenu(bool fromTree) {
  vsMarcerItem* item = fromTree ? selectedFolder() : selectedRow();
  wxMenu menu;
  auto add = [&](int id, const char* text, bool on) {
    menu.Append(id, wxString::FromUTF8(text));
    menu.Enable(id, on);
  };
  // In the tree the first top-level folder can be neither cut nor copied. front() is reached only
  // with a selected tree item, so the root's list is not empty then.
  add(idCut, "Вырезать", item && (fromTree ? item != store.root()->items().front().get() : true));
  add(idCopy, "Копировать",
      item && (fromTree ? item != store.root()->items().front().get() : true));
  add(idPaste, "Вставить", clipboardHasBookmark());
  menu.AppendSeparator();
  add(idAddFolder, "Добавить папку", true);
  add(idAddPath, "Добавить путь", fromTree);
  add(idRename, "Переименовать", editable(item));
  // A top-level entry can be removed only when its index is above 0, the same limit deleteSelected
  // applies.
  add(idDelete, "Удалить", item && (item->parent() != store.root() || store.rootIndex(item) > 0));
  menu.AppendSeparator();
  add(idProperties, "Свойства...", !fromTree && hasProperties(item));
  PopupMenu(&menu);
}

// Looks at the labels of the whole tree, not just at the siblings of the new folder.
std::string CFavouritesWindow::uniqueFolderName() const {
  std::set<std::string> labels;
  forEachNode(folders, folders->GetRootItem(), [&](const wxTreeItemId& id) {
    labels.insert(folders->GetItemText(id).utf8_string());
  });
  const std::string base = "Новая папка";
  if (!labels.count(base)) return base;
  // Numbering starts at 2 and is added without a space: when the plain name is taken, the next
  // tried is "Новая папка2", then "Новая папка3". The labels are finite, so a free number is
  // found.
  for (int n = 2;; ++n)
    if (!labels.count(base + std::to_string(n))) return base + std::to_string(n);
}

void CFavouritesWindow::addFolder() {
  vsMarcerItem* parent = selectedFolder();
  // With no folder selected the new one goes under the first top-level folder; with no such folder
  // either, nothing is added.
  if (!parent && !store.root()->items().empty()) parent = store.root()->items().front().get();
  if (!parent) return;
  auto folder = vsMarcerItem::makeNamed(vsMarcerItem::kindFolder,
                                        vString(vToCp1251(uniqueFolderName()).c_str()));
  // Taken before the move, which empties the unique_ptr; the folder becomes current through this
  // pointer.
  vsMarcerItem* raw = folder.get();
  store.addItem(std::move(folder), parent);
  store.setCurrentFolder(raw);
}

wxDataFormat vMarcerClipboardFormat() {
  return wxDataFormat("Marcer Format");
}

bool clipboardHasBookmark() {
  // The locker opens the clipboard and closes it on return. If another program holds it open, the
  // answer is false and the paste command is greyed.
  wxClipboardLocker lock;
  return !!lock && wxTheClipboard->IsSupported(vMarcerClipboardFormat());
}

// The clipboard's form: one line (the item's name, or its file path, whose
// extension tells its kind) ended by CR LF, then its tree record.
bool CFavouritesWindow::copySelected(bool cut) {
  // The list counts only when it has the focus and a selected row; in other cases the folder
  // selected in the tree is taken.
  const bool fromList = wxWindow::FindFocus() == marks && selectedRow();
  vsMarcerItem* item = fromList ? selectedRow() : selectedFolder();
  if (!item) return false;
  vMemStream m(1024, 1024);
  const std::string line = fromList ? item->path() : item->baseNameOnDisk();
  m.writeLine(vToCp1251(line).c_str());
  // The record is complete before the clipboard is touched, so an item that fails to write leaves
  // the old contents there.
  if (!item->writeTree(&m)) return false;
  // The clipboard takes ownership of the object in SetData, so it is deleted by hand only when the
  // clipboard cannot be opened.
  auto* data = new wxCustomDataObject(vMarcerClipboardFormat());
  data->SetData(m.getContentSize(), m.getBuffer());
  wxClipboardLocker lock;
  if (!lock) {
    delete data;
    return false;
  }
  wxTheClipboard->Clear();
  wxTheClipboard->SetData(data);
  // Comes last, since the item is read for the copy and a clipboard that cannot be opened must not
  // cost the bookmark. A top-level entry is copied but stays, and the result is still true.
  if (cut && item->parent() != store.root()) store.removeItemFile(item);
  return true;
}

bool CFavouritesWindow::paste() {
  wxCustomDataObject data(vMarcerClipboardFormat());
  {
    // The block closes the clipboard before the store does its work.
    wxClipboardLocker lock;
    if (!lock || !wxTheClipboard->IsSupported(vMarcerClipboardFormat()) ||
        !wxTheClipboard->GetData(data))
      return false;
  }
  // Checked before the size is narrowed to 32 bits for the stream.
  if (data.GetSize() > vsMarcerMaxFile) return false;
  vMemStream m(uint32_t(data.GetSize()) + 16, 1024);
  m.writeBlock(data.GetData(), uint32_t(data.GetSize()));
  // Writing left the position at the end; reading has to start from the first byte.
  m.seek(0);
  vString line;
  if (!m.readLine(line, 4096)) return false;
  line.trimRight();
  const std::string name = vFromCp1251(line.c_str());
  // The directory is cut off first, so that a dot in it is not taken for an extension: "a.b/Old"
  // gives "Old", which has no dot and becomes a folder. With a dot in the last part, the text
  // after it chooses the kind.
  const size_t slash = name.find_last_of("/\\");
  const std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
  const size_t dot = file.rfind('.');
  std::unique_ptr<vsMarcerItem> item = dot == std::string::npos
                                           ? vsMarcerItem::createByKind(vsMarcerItem::kindFolder)
                                           : vsMarcerItem::createByExtension(file.substr(dot + 1));
  if (!item) {
    vMarcerWxHost().report("marcer != NULL");
    return false;
  }
  item->setPath(name);
  if (!item->readTree(&m)) return false;
  // The target is the store's current folder, not the row selected in the list.
  store.addItem(std::move(item), store.currentFolder());
  return true;
}

// The reload is called directly instead of being queued. Item pointers taken before this call must
// not be used after it.
void CFavouritesWindow::addRootPath(const std::string& path) {
  store.addRootPath(path);
  saveRootPaths();
  vBookmarksChanged();
}

bool CFavouritesWindow::hasProperties(const vsMarcerItem* item) const {
  return item && item->parent() != store.root() && !item->isFolder() &&
         item->kind() != vsMarcerItem::kindList && item->kind() != vsMarcerItem::kindSeparator;
}

bool CFavouritesWindow::editProperties() {
  vsMarcerItem* item = selectedRow();
  // Tested again here because the command can be called without the menu, which would have greyed
  // it.
  if (!hasProperties(item)) return false;
  CFavoritesDlg dialog(this, item);
  return dialog.ShowModal() == wxID_OK;
}

// Returns a reference to one shared function object, so assigning to the result sets the printer.
// An empty function turns printing off.
std::function<bool(wxTreeCtrl& tree, bool preview)>& CFavouritesWindow::treePrinter() {
  static std::function<bool(wxTreeCtrl&, bool)> printer;
  return printer;
}

bool CFavouritesWindow::canPrint() const {
  return treePrinter() != nullptr;
}

bool CFavouritesWindow::print(bool preview) {
  if (!treePrinter()) return false;
  return treePrinter()(*folders, preview);
}

void CFavouritesWindow::startRename() {
  if (wxWindow::FindFocus() == marks) {
    long at = marks->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    // Needs no editable test: the control asks onListBeginEdit first, which vetoes it. The tree
    // branch tests beforehand.
    if (at >= 0) marks->EditLabel(at);
    return;
  }
  wxTreeItemId id = folders->GetSelection();
  if (id.IsOk() && editable(itemOf(folders, id))) folders->EditLabel(id);
}

void CFavouritesWindow::deleteSelected() {
  const bool fromList = wxWindow::FindFocus() == marks && selectedRow();
  vsMarcerItem* item = fromList ? selectedRow() : selectedFolder();
  if (!item) return;
  vString text;
  // A top-level entry is disconnected with removeRootPath and not deleted through removeItemFile.
  // The question is worded differently to match.
  if (item->parent() == store.root()) {
    const int32_t index = store.rootIndex(item);
    if (index <= 0) return; // "Закладки" is never disconnected
    text.format(vToCp1251("Отключиться от '%s'").c_str(), item->getBaseName().c_str());
    if (vAskWindowBox(box, this, text.c_str(), vMbYesNo | vMbIconQuestion) != vIdYes) return;
    store.removeRootPath(index);
    saveRootPaths();
    vBookmarksChanged();
    return;
  }
  text.format(vToCp1251("Удалить \"%s\" ?").c_str(), item->getBaseName().c_str());
  if (vAskWindowBox(box, this, text.c_str(), vMbYesNo | vMbIconQuestion) != vIdYes) return;
  store.removeItemFile(item);
}

// ---------------------------------------------------------------- program

vsMarcerHost& vMarcerWxHost() {
  return theHost();
}

void saveRootPaths() {
  // servers.ini is written anew; the store puts its extra roots into it.
  if (vDataSourceList* sources = vDataSources()) sources->save();
}

// Passing an empty function brings back the active-module list.
void vSetMarcerModuleCheck(std::function<bool(int32_t)> connected) {
  theHost().connected = std::move(connected);
}

void vBookmarksChanged() {
  vsMarcer* store = vsMarcer::instance();
  // While the store is changing it must not be reloaded, since that would replace the items it is
  // working on.
  if (!store || store->isChanging()) return;
  // From here until the calls below are done, the old item pointers in the renderer and the
  // controls are stale. The whole refresh therefore stays in one call, with no return to the event
  // loop in between.
  store->load();
  // The texts' bookmark icons pointed into the old tree.
  vDescriptorRenderer::bookmarksReloaded();
  // So did the search cards' bookmark trees.
  vReloadBookmarkTrees();
  if (CFavouritesWindow* w = CFavouritesWindow::live()) {
    // The tree goes first: it also restores the selection, and refreshList then fills the combo
    // and the list from the same current folder.
    w->reloadTree();
    w->refreshList();
  }
}

CFavouritesWindow* vOpenFavourites() {
  vsMarcer* store = vsMarcer::instance();
  CMainFrame* frame = CMainFrame::instance();
  if (!store || !frame) return nullptr;
  // At most one window is opened this way. An existing one is returned even if it is not found
  // among the frame's pages.
  if (CFavouritesWindow* w = CFavouritesWindow::live()) {
    int page = frame->children()->GetPageIndex(w);
    if (page != wxNOT_FOUND) frame->children()->SetSelection(size_t(page));
    return w;
  }
  auto* w = new CFavouritesWindow(frame->children(), *store, frame->messageBox());
  frame->addChild(w, wxString::FromUTF8("Избранное"));
  return w;
}

void vInstallBookmarks(CMainFrame& frame) {
  // One store a work folder: a main window made again over another user's
  // folder files its bookmarks there, not in the first one's.
  const std::string folder = GetUserWorkFolder().c_str();
  // Called again for the same folder, this keeps the store with its items, and only the wiring
  // below is repeated.
  if (!theStore() || theStoreFolder() != folder) {
    // The global pointer is cleared before the assignment below destroys the old store, so that it
    // does not point to a deleted object meanwhile.
    vsMarcer::setInstance(nullptr);
    theStore() = std::make_unique<vsMarcer>(theHost(), folder.c_str());
    theStoreFolder() = folder;
    vsMarcer::setInstance(theStore().get());
    vIniFile ini(vDataSources() ? vDataSources()->getPath().c_str() : nullptr);
    theStore()->loadPaths(ini);
  }
  // Looks the store up at each save instead of capturing it, so the hook still works after the
  // store has been replaced, and does nothing when there is none.
  frame.shell().saveMarcerPaths = [](vIniFile& ini) {
    if (vsMarcer* store = vsMarcer::instance()) store->savePaths(ini);
  };
  vInstallBookmarkDialogs(frame);
  vInstallStoredQueryPage();
  vCommandTable& table = frame.commands().table();
  table.registerHandler(cmOrganiseFavourites, [](int32_t) { vOpenFavourites(); });
  table.registerHandler(cmFavouriteFirst, [](int32_t id) {
    if (vsMarcer* store = vsMarcer::instance()) store->onMenuCommand(id);
  });
  // Flattens the bookmark menu for the toolbar's drop-down. It is rebuilt at each request, so it
  // follows the store without being told of changes.
  CToolbarManager::favouritesSource() = [] {
    std::vector<CFavouriteItem> out;
    vsMarcer* store = vsMarcer::instance();
    if (!store) return out;
    // A lambda cannot name itself, so it is held in a std::function and captured by reference.
    // That is sound because it runs only before this function returns.
    std::function<void(const std::vector<vsMarcerMenuEntry>&)> walk =
        [&](const std::vector<vsMarcerMenuEntry>& entries) {
          for (const vsMarcerMenuEntry& e : entries) {
            // A submenu adds no entry of its own, only the commands found below it, in menu order.
            // Commands numbered menuLast or higher are left out.
            if (e.type == vsMarcerMenuEntry::command && e.id < vsMarcer::menuLast) {
              CFavouriteItem item;
              item.id = e.id;
              item.name = vWxFromCp(e.name);
              out.push_back(item);
            }
            walk(e.children);
          }
        };
    walk(store->buildMenu());
    return out;
  };
}
