/*
 * Turns what the active page offers into bookmarks in the store, through dialogs that ask for a
 * name, a folder or a target list. A command looks up the page's source, the source yields an item
 * or sets of documents, and a modal dialog files the result when OK is pressed. Tree nodes carry
 * plain pointers to items the store owns, so a new item is given to the store first and shown in
 * the tree after. Text is converted between the controls' strings and the store's code page on the
 * way in and out.
 */
#include "lists/vwxfavouritesdlg.h"

#include <wx/aui/auibook.h>
#include <wx/colordlg.h>
#include <wx/dcmemory.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <functional>

#include "foundation/vcodepage.h"
#include "lists/vsmarcer.h"
#include "lists/vsmarcerfiling.h"
#include "lists/vwxfavourites.h"
#include "searchcore/vdocset.h"
#include "shell/vbookmarkoffer.h"
#include "shell/vcommandtable.h"
#include "shell/vmessagebox.h"
#include "shell/vwxboxowner.h"
#include "shell/vwxcommands.h"
#include "shell/vwxmainframe.h"
#include "view/vviewsettings.h"
#include "view/vwxtext.h"

namespace {

// The choice of documents keeps its places in dialog units, but a radio
// button narrower or lower than its indicator and label leaves the toolkit
// a negative share to hand out: each is made at least its best size.
void fitRadios(wxRadioButton* all, wxRadioButton* selected, wxRadioButton* current) {
  for (wxRadioButton* radio : {all, selected, current}) {
    wxSize size = radio->GetSize();
    // IncTo raises width and height separately: a 40x12 button whose best size is 46x10 becomes
    // 46x12.
    size.IncTo(radio->GetBestSize());
    radio->SetSize(size);
  }
}

// The tree control deletes this object together with its node, but the item it points to is not
// touched: clearing or refilling a tree leaves the store's items alone.
struct NodeData : wxTreeItemData {
  explicit NodeData(vsMarcerItem* i) : item(i) {}
  vsMarcerItem* item;
};

// Fills the tree control from the store.
class Sink : public vsMarcerTreeSink {
 public:
  Sink(wxTreeCtrl* t, wxTreeItemId r) : tree(t), root(r) {}
  // The handle given back is the node's place in ids counted from 1, so that null can stand for
  // the root. The first node returns 1; a child inserted with parent 1 goes under ids[0].
  void* insert(void* parent, const vString& label, vsMarcerItem* item, int32_t image) override {
    wxTreeItemId under = parent ? ids[size_t(reinterpret_cast<intptr_t>(parent)) - 1] : root;
    wxTreeItemId id = tree->AppendItem(under, vWxFromCp(label), image, image, new NodeData(item));
    ids.push_back(id);
    return reinterpret_cast<void*>(intptr_t(ids.size()));
  }
  void expand(void* node) override {
    tree->Expand(ids[size_t(reinterpret_cast<intptr_t>(node)) - 1]);
  }

 private:
  wxTreeCtrl* tree;
  wxTreeItemId root;
  std::vector<wxTreeItemId> ids;
};

// The next item in depth-first order: first child, else next sibling, else
// the next sibling of the nearest ancestor that has one.
wxTreeItemId nextTreeItem(const wxTreeCtrl* tree, const wxTreeItemId& item) {
  wxTreeItemIdValue cookie;
  wxTreeItemId child = tree->GetFirstChild(item, cookie);
  if (child.IsOk()) return child;
  // Climbs until an ancestor has a next sibling. With A holding B and C, and D beside A, the step
  // after C finds nothing beside C, goes up to A and returns D. The root is never asked for a
  // sibling; reaching it gives an invalid id, which ends the caller's loop.
  for (wxTreeItemId at = item; at.IsOk() && at != tree->GetRootItem();
       at = tree->GetItemParent(at)) {
    wxTreeItemId next = tree->GetNextSibling(at);
    if (next.IsOk()) return next;
  }
  return wxTreeItemId();
}

wxPoint du(wxWindow* w, int x, int y) {
  return w->ConvertDialogToPixels(wxPoint(x, y));
}
wxSize dus(wxWindow* w, int cx, int cy) {
  return w->ConvertDialogToPixels(wxSize(cx, cy));
}

// A null set counts as an empty one, so the dialogs can enable their radio buttons without testing
// the pointers first.
int32_t docCount(vDocSet* set) {
  return set ? set->count() : 0;
}

// Ends a dialog, run modally or (the tests, the gallery) only shown.
void finish(wxDialog* dialog, int code) {
  // EndModal may only be called on a dialog run by ShowModal. Otherwise the return code is stored
  // and the window only hidden, so its state can still be read.
  if (dialog->IsModal()) {
    dialog->EndModal(code);
  } else {
    dialog->SetReturnCode(code);
    dialog->Hide();
  }
}

} // namespace

// ---------------------------------------------------------------- tree

CMarcerTreeCtrl::CMarcerTreeCtrl(wxWindow* parent, wxWindowID id, const wxPoint& at,
                                 const wxSize& size, long extraStyle)
    : wxTreeCtrl(parent, id, at, size,
                 wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_EDIT_LABELS | wxTR_HIDE_ROOT |
                     wxTR_SINGLE | wxBORDER_SUNKEN | extraStyle) {
  SetName("marcerTree");
  // SetImageList, unlike AssignImageList, leaves the list's ownership where it was: the tree does
  // not delete it.
  SetImageList(vMarcerImageList());
  Bind(wxEVT_TREE_BEGIN_LABEL_EDIT, &CMarcerTreeCtrl::onBeginEdit, this);
  Bind(wxEVT_TREE_END_LABEL_EDIT, &CMarcerTreeCtrl::onEndEdit, this);
  // One handler serves opening and closing; it asks the tree which state the node is in now.
  Bind(wxEVT_TREE_ITEM_EXPANDED, &CMarcerTreeCtrl::onExpanded, this);
  Bind(wxEVT_TREE_ITEM_COLLAPSED, &CMarcerTreeCtrl::onExpanded, this);
}

// Rebuilds the whole tree, which invalidates any wxTreeItemId kept from before. The first
// top-level item ends up selected, so the dialogs have a target without a click.
void CMarcerTreeCtrl::fill(bool lists, int32_t moduleId) {
  DeleteAllItems();
  // The root is hidden by wxTR_HIDE_ROOT and gets no NodeData, so itemOf answers null for it. It
  // is added even without a store, which lets firstTopLevel start from a real root.
  wxTreeItemId root = AddRoot("root");
  if (!store) return;
  Sink sink(this, root);
  if (lists)
    store->fillTree(sink, moduleId, true);
  else
    store->fillFolderTree(sink, true);
  wxTreeItemId first = firstTopLevel();
  if (first.IsOk()) SelectItem(first);
}

void CMarcerTreeCtrl::attachFolders(vsMarcer& s) {
  store = &s;
  fill(false, 0);
}

void CMarcerTreeCtrl::attachLists(vsMarcer& s, int32_t moduleId) {
  store = &s;
  fill(true, moduleId);
}

// The cast holds because the nodes made by Sink::insert and insertFiled get a NodeData. Null means
// an invalid id or the hidden root, and callers use it as the end of a climb.
vsMarcerItem* CMarcerTreeCtrl::itemOf(const wxTreeItemId& id) const {
  if (!id.IsOk()) return nullptr;
  auto* data = static_cast<NodeData*>(GetItemData(id));
  return data ? data->item : nullptr;
}

wxTreeItemId CMarcerTreeCtrl::firstTopLevel() const {
  wxTreeItemIdValue cookie;
  return GetFirstChild(GetRootItem(), cookie);
}

// Searches the whole tree, collapsed branches included, and not just one folder: a name used in
// one folder is also taken for the others.
bool CMarcerTreeCtrl::nameIsFree(const wxString& text) const {
  for (wxTreeItemId at = firstTopLevel(); at.IsOk(); at = nextTreeItem(this, at))
    if (GetItemText(at) == text) return false;
  return true;
}

wxString CMarcerTreeCtrl::uniqueName(const char* utf8) const {
  vString base(vToCp1251(utf8).c_str());
  // The callback answers whether a candidate is taken, the opposite of nameIsFree. Candidates are
  // made in the store's code page and converted back to be compared with the labels.
  return vWxFromCp(vsUniqueName(base, [&](const vString& c) { return !nameIsFree(vWxFromCp(c)); }));
}

// The item must already belong to the store, because the node keeps only a plain pointer to it. An
// invalid after appends the node as the last child.
wxTreeItemId CMarcerTreeCtrl::insertFiled(const wxTreeItemId& parent, const wxTreeItemId& after,
                                          vsMarcerItem* item) {
  const int image = item->imageIndex();
  wxTreeItemId id = after.IsOk() ? InsertItem(parent, after, vWxFromCp(item->getBaseName()), image,
                                              image, new NodeData(item))
                                 : AppendItem(parent, vWxFromCp(item->getBaseName()), image, image,
                                              new NodeData(item));
  // Done after the insertion, since a folder without children has nothing to expand. The resulting
  // event reaches onExpanded, which records the folder as open.
  Expand(parent);
  SelectItem(id);
  EnsureVisible(id);
  return id;
}

// Takes ownership at the call: when there is no store or no folder to file into, the item passed
// in is destroyed and null returned.
vsMarcerItem* CMarcerTreeCtrl::addItem(std::unique_ptr<vsMarcerItem> item) {
  if (!store) return nullptr;
  wxTreeItemId target = GetSelection();
  if (!target.IsOk()) target = firstTopLevel();
  vsMarcerItem* folder = itemOf(target);
  // A bookmark selected: the new item goes into its folder.
  while (folder && !folder->isFolder() && target.IsOk()) {
    target = GetItemParent(target);
    folder = itemOf(target);
  }
  if (!folder) return nullptr;
  if (!item)
    item = vsMarcerItem::makeNamed(vsMarcerItem::kindFolder, vWxToCp(uniqueName("Новая папка")));
  // The plain pointer is taken before the move, which leaves the unique_ptr empty.
  vsMarcerItem* raw = item.get();
  store->addItem(std::move(item), folder);
  wxTreeItemId id = insertFiled(target, wxTreeItemId(), raw);
  // The item is already filed under its present name, so cancelling the edit keeps it; a confirmed
  // label arrives in onEndEdit as a rename.
  EditLabel(id);
  return raw;
}

void CMarcerTreeCtrl::onBeginEdit(wxTreeEvent& event) {
  // Any item may be edited; the store refuses what it cannot rename.
  CallAfter([this] {
    // Deferred with CallAfter because the edit control may not exist yet while the begin event is
    // handled. It may also be gone by the time this runs, hence the null test.
    if (wxTextCtrl* edit = GetEditControl()) edit->SetMaxLength(254);
  });
  event.Skip();
}

void CMarcerTreeCtrl::onEndEdit(wxTreeEvent& event) {
  // A cancelled edit changes no label, so the store must not be asked to rename anything.
  if (event.IsEditCancelled()) return;
  vsMarcerItem* item = itemOf(event.GetItem());
  // A name the store refuses (a root, "..", a name taken on disk) leaves the
  // label as it was: the tree never shows a name the disk does not have.
  if (!store || !item || !vsRenameFromTree(*store, item, vWxToCp(event.GetLabel()))) event.Veto();
}

void CMarcerTreeCtrl::onExpanded(wxTreeEvent& event) {
  vsMarcerItem* item = itemOf(event.GetItem());
  if (!item || !item->isFolder()) return;
  // The state is saved before imageIndex is read, so the image is chosen for the new state. The
  // tree keeps the normal and the selected image apart, and both have to be replaced.
  item->setExpanded(IsExpanded(event.GetItem()));
  SetItemImage(event.GetItem(), item->imageIndex());
  SetItemImage(event.GetItem(), item->imageIndex(), wxTreeItemIcon_Selected);
}

// ---------------------------------------------------------------- colour

CColorButton::CColorButton(wxWindow* parent, wxWindowID id, const wxPoint& at, const wxSize& size)
    : wxButton(parent, id, wxEmptyString, at, size, wxBU_EXACTFIT) {
  SetName("color");
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { choose(); });
  paintFace();
}

// The value changes at once, so colour() is right even when painting is put off. With repaint
// false the face is drawn from the event queue, after the current handler or construction. The
// chosen callback is not called from here, only from choose.
void CColorButton::setColour(int32_t c, bool repaint) {
  value = c;
  if (repaint)
    paintFace();
  else
    CallAfter([this] { paintFace(); });
}

void CColorButton::setSampleSize(const wxSize& size) {
  sample = size;
  paintFace();
}

void CColorButton::paintFace() {
  wxSize size = GetClientSize();
  // The face leaves a margin inside the button but is never under 4 pixels a side: a client area
  // of 40x18 gives 32x12, one of 6x5 gives 4x4. A sample size replaces this only when both its
  // dimensions are positive.
  int w = std::max(4, size.x - 8), h = std::max(4, size.y - 6);
  if (sample.x > 0 && sample.y > 0) {
    w = sample.x;
    h = sample.y;
  }
  wxBitmap face(w, h, 24);
  {
    // The inner block ends the DC's life before SetBitmap is called: a bitmap still selected into
    // a memory DC must not be used elsewhere.
    wxMemoryDC dc(face);
    const uint32_t c = uint32_t(value);
    // Red sits in the lowest byte: 0x00FF8000 gives red 0x00, green 0x80 and blue 0xFF.
    dc.SetBackground(wxBrush(wxColour(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF)));
    dc.Clear();
    dc.SetPen(*wxBLACK_PEN);
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(0, 0, w, h);
  }
  SetBitmap(face);
  Refresh();
}

// The custom colours go into the dialog and come back only on OK; cancelling leaves both them and
// the value as they were. Without view settings the dialog still works, just with no custom
// colours carried over.
void CColorButton::choose() {
  wxColourData data;
  const uint32_t c = uint32_t(value);
  data.SetColour(wxColour(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
  data.SetChooseFull(true);
  if (theViewSettings)
    for (int i = 0; i < 16; ++i) {
      const uint32_t k = theViewSettings->customColours[i];
      data.SetCustomColour(i, wxColour(k & 0xFF, (k >> 8) & 0xFF, (k >> 16) & 0xFF));
    }
  wxColourDialog dialog(this, &data);
  if (dialog.ShowModal() != wxID_OK) return;
  const wxColourData& got = dialog.GetColourData();
  if (theViewSettings)
    for (int i = 0; i < 16; ++i) {
      const wxColour k = got.GetCustomColour(i);
      // A slot the dialog returns without a valid colour keeps its stored value.
      if (k.IsOk())
        theViewSettings->customColours[i] = k.Red() | (k.Green() << 8) | (k.Blue() << 16);
    }
  const wxColour picked = got.GetColour();
  // Packs the bytes in the order paintFace unpacks them: red 0x12, green 0x34 and blue 0x56 become
  // 0x00563412. The value is set before the callback, so a listener that asks colour() gets the
  // new one.
  setColour(int32_t(picked.Red() | (picked.Green() << 8) | (picked.Blue() << 16)));
  if (chosen) chosen(value);
}

// ---------------------------------------------------------------- 357

CFavoritesDlg::CFavoritesDlg(wxWindow* parent, std::unique_ptr<vsMarcerItem> it, vMessageBox given)
    : wxDialog(parent, 357, wxString::FromUTF8("Избранное")),
      mode(modeNew),
      owned(std::move(it)),
      box(std::move(given)) {
  // The item has to be in owned by now, because build reads it through item() to choose the
  // controls and fill them.
  build();
}

CFavoritesDlg::CFavoritesDlg(wxWindow* parent, vsMarcerItem* existing, vMessageBox given)
    : wxDialog(parent, 357, wxString::FromUTF8("Избранное")),
      mode(modeEdit),
      edited(existing),
      box(std::move(given)) {
  // Here owned stays empty, so item() falls through to edited, which remains the store's property.
  build();
}

CFavoritesDlg::~CFavoritesDlg() {
  // Balances the holdItems of build, on the same store pointer and only if there was one.
  if (store) store->releaseItems();
}

// Creates every control for every kind of bookmark, then hides those the kind does not need.
// Members set up here are therefore never null afterwards, and accept can read a hidden control.
// The order of creation is also the tab order.
void CFavoritesDlg::build() {
  SetName("favoritesDialog");
  store = vsMarcer::instance();
  if (store) store->holdItems();
  vsMarcerItem* it = item();
  const int32_t kind = it ? it->kind() : 0;
  new wxStaticBox(this, wxID_ANY, wxEmptyString, du(this, 6, 2), dus(this, 293, 35));
  description = new wxStaticText(this, 165, wxEmptyString, du(this, 10, 10), dus(this, 281, 24),
                                 wxST_NO_AUTORESIZE);
  includeLabel = new wxStaticText(this, 1369, wxString::FromUTF8("Включить документы :"),
                                  du(this, 13, 24), dus(this, 77, 8));
  allRadio = new wxRadioButton(this, 1370, wxString::FromUTF8("Все"), du(this, 94, 22),
                               dus(this, 29, 10), wxRB_GROUP);
  selectedRadio = new wxRadioButton(this, 1015, wxString::FromUTF8("Выделенные"), du(this, 129, 22),
                                    dus(this, 59, 10));
  currentRadio = new wxRadioButton(this, 1371, wxString::FromUTF8("Текущий"), du(this, 194, 22),
                                   dus(this, 46, 10));
  fitRadios(allRadio, selectedRadio, currentRadio);
  new wxStaticText(this, wxID_ANY, wxString::FromUTF8("Имя закладки :"), du(this, 8, 44),
                   dus(this, 54, 8));
  name = new wxTextCtrl(this, 166, wxEmptyString, du(this, 6, 56), dus(this, 224, 13));
  name->SetName("name");
  new wxStaticText(this, wxID_ANY, wxString::FromUTF8("Комментарии :"), du(this, 8, 72),
                   dus(this, 56, 9));
  colourLabel = new wxStaticText(this, 1180, wxString::FromUTF8("Цвет маркера :"),
                                 du(this, 148, 72), dus(this, 53, 9));
  colourButtonCtrl = new CColorButton(this, 1088, du(this, 204, 71), dus(this, 25, 11));
  comment = new wxTextCtrl(this, 1086, wxEmptyString, du(this, 6, 83), dus(this, 224, 43),
                           wxTE_MULTILINE);
  comment->SetName("comment");
  auto* okButton = new wxButton(this, wxID_OK, "OK", du(this, 248, 55), dus(this, 51, 14));
  okButton->SetDefault();
  new wxButton(this, wxID_CANCEL, wxString::FromUTF8("Отмена"), du(this, 248, 84),
               dus(this, 51, 14));
  createIn = new wxButton(this, 1177, wxString::FromUTF8("Создать в >>"), du(this, 248, 112),
                          dus(this, 51, 14));
  foldersLabel = new wxStaticText(this, 1179, wxString::FromUTF8("Папки ..."), du(this, 6, 134),
                                  dus(this, 100, 8));
  folders = new CMarcerTreeCtrl(this, 1175, du(this, 6, 145), dus(this, 224, 134));
  auto* newFolder = new wxButton(this, 1176, wxString::FromUTF8("Новая ..."), du(this, 248, 146),
                                 dus(this, 51, 14));
  SetClientSize(dus(this, 307, 285));

  // Steps of the dialog's start.
  const bool text = kind == vsMarcerItem::kindText;
  const bool list = kind == vsMarcerItem::kindList;
  // The marker colour belongs to text bookmarks. The document choice belongs to lists and takes
  // the place of the description and the comment, which are hidden for them.
  colourLabel->Show(text);
  colourButtonCtrl->Show(text);
  if (text) colourButtonCtrl->setColour(it->getColour(), false);
  includeLabel->Show(list);
  allRadio->Show(list);
  selectedRadio->Show(list);
  currentRadio->Show(list);
  comment->Show(!list);
  description->Show(!list);
  // Only a new item gets a choice of folder. Editing leaves the tree unfilled and the button that
  // reveals it hidden, and accept does not look at the folder in that mode.
  if (mode == modeNew && store)
    folders->attachFolders(*store);
  else
    createIn->Hide();
  // The full size must be saved before the next resize. It is the outer window size because expand
  // hands it to SetSize.
  fullSize = GetSize();
  compact = true;
  // Cuts the window off at the top of the folders label. The label, the tree and the new-folder
  // button still exist below the edge until expand brings them into view.
  SetClientSize(GetClientSize().x, foldersLabel->GetPosition().y);
  if (it) {
    description->SetLabel(vWxFromCp(it->description));
    name->SetMaxLength(vsMarcerItem::maxPathLength - 5);
    name->SetValue(vWxFromCp(it->getBaseName()));
    comment->SetValue(vWxFromCp(it->comment));
  }
  createIn->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { expand(); });
  newFolder->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { folders->addItem(nullptr); });
  // The event is not skipped for OK, so the toolkit's own handling does not close the dialog;
  // accept alone decides that, and a refused name leaves it open.
  Bind(
      wxEVT_BUTTON,
      [this](wxCommandEvent& e) {
        if (e.GetId() == wxID_OK)
          accept();
        else
          e.Skip();
      },
      wxID_OK);
  Centre();
}

// Goes one way only: nothing returns the dialog to its compact form.
void CFavoritesDlg::expand() {
  SetSize(fullSize);
  compact = false;
}

// May run several times before the dialog ends. Each false return leaves owned in place, so the
// user can correct the input and press OK again.
bool CFavoritesDlg::accept() {
  vsMarcerItem* it = item();
  // With nothing to file the dialog ends as cancelled; the result is still true, because it tells
  // that the dialog ended and not that something was saved.
  if (!store || !it) {
    finish(this, wxID_CANCEL);
    return true;
  }
  const vString typed = vWxToCp(name->GetValue());
  // For a list the box is hidden, but build has loaded it, so the item's own comment is read back
  // and not an empty one.
  const vString said = vWxToCp(comment->GetValue());
  const int32_t colour = colourButtonCtrl->colour();
  if (mode == modeEdit) {
    if (!vsEditBookmark(*store, edited, typed, said, colour)) {
      wxBell();
      name->SetFocus();
      return false;
    }
    filed = edited;
    finish(this, wxID_OK);
    return true;
  }
  // The name is set on the item before the search for a namesake, which compares the item's base
  // name and not the raw text typed.
  if (!vsNameBookmark(*owned, typed)) {
    wxBell();
    name->SetFocus();
    return false;
  }
  owned->comment = said;
  owned->setColor(colour);
  wxTreeItemId target = folders->GetSelection();
  if (!target.IsOk()) target = folders->firstTopLevel();
  vsMarcerItem* folder = folders->itemOf(target);
  if (!folder) return false;
  // The search is given the target folder and the item's kind, so the question is about a bookmark
  // of that kind in that folder.
  vsMarcerItem* existing = vsSameNamedBookmark(folder, owned->kind(), owned->getBaseName());
  if (existing) {
    vString question;
    question.format(vToCp1251("Закладка с именем \"%s\" уже существует. Заменить?").c_str(),
                    owned->getBaseName().c_str());
    // Any answer but yes keeps the dialog open with nothing filed, and another name or folder can
    // be chosen.
    if (vAskWindowBox(box, this, question.c_str(), vMbYesNo | vMbIconQuestion) != vIdYes)
      return false;
  }
  // Must precede the move below: the list variant changes the descriptor through owned, which is
  // empty afterwards.
  beforeFiling();
  // From here the item belongs to the store, and filed is the way for callers to reach it.
  filed = vsFileBookmark(*store, std::move(owned), folder, existing);
  if (CFavouritesWindow* w = CFavouritesWindow::live()) w->reloadTree();
  finish(this, wxID_OK);
  return true;
}

// ---------------------------------------------------------------- list variant

CListFavoritesDlg::CListFavoritesDlg(wxWindow* parent, std::unique_ptr<vsMarcerItem> it,
                                     vDocSet* currentSet, vDocSet* selectedSet)
    : CFavoritesDlg(parent, std::move(it)), current(currentSet), selected(selectedSet) {
  // The base constructor has already built the radio buttons. Selected documents, when there are
  // some, are the starting choice; with none the choice falls to all. That button stays enabled
  // because it needs no set: it stands for the documents already in the item.
  if (docCount(selected) > 0) {
    selectedRadio->SetValue(true);
  } else {
    allRadio->SetValue(true);
    selectedRadio->Disable();
  }
  if (docCount(current) == 0) currentRadio->Disable();
}

// Called by accept just before filing. It replaces the descriptor's documents with the selected or
// the current ones; the choice of all leaves the descriptor as it was made.
void CListFavoritesDlg::beforeFiling() {
  vsMarcerDescriptor* d = owned ? owned->getDescriptor() : nullptr;
  // Only shows whether the descriptor holds a document set at all; what is read into it is not
  // used. A descriptor without one is left alone.
  vDocSet probe;
  if (!d || !vsDescriptorDocSet(*d, probe)) return;
  if (selectedRadio->GetValue() && selected)
    vsSetDescriptorDocSet(*d, *selected);
  else if (currentRadio->GetValue() && current)
    vsSetDescriptorDocSet(*d, *current);
}

// ---------------------------------------------------------------- 508

CAddToListDlg::CAddToListDlg(wxWindow* parent, const vString& newName, vDocSet* allSet,
                             vDocSet* currentSet, vDocSet* selectedSet)
    : wxDialog(parent, 508, wxString::FromUTF8("Добавить в список")),
      all(allSet),
      current(currentSet),
      selected(selectedSet),
      listName(newName) {
  SetName("addToListDialog");
  store = vsMarcer::instance();
  if (store) store->holdItems();
  new wxStaticBox(this, wxID_ANY, wxString::FromUTF8("Включить документы"), du(this, 6, 3),
                  dus(this, 224, 28));
  allRadio = new wxRadioButton(this, 1370, wxString::FromUTF8("Все"), du(this, 15, 15),
                               dus(this, 30, 10), wxRB_GROUP);
  selectedRadio = new wxRadioButton(this, 1015, wxString::FromUTF8("Выделенные"), du(this, 50, 15),
                                    dus(this, 60, 10));
  currentRadio = new wxRadioButton(this, 1371, wxString::FromUTF8("Текущий"), du(this, 115, 15),
                                   dus(this, 50, 10));
  fitRadios(allRadio, selectedRadio, currentRadio);
  new wxStaticText(this, 1179, wxString::FromUTF8("Папки/Списки ..."), du(this, 6, 36),
                   dus(this, 100, 8));
  lists = new CMarcerTreeCtrl(this, 1175, du(this, 6, 48), dus(this, 224, 98));
  ok = new wxButton(this, wxID_OK, "OK", du(this, 241, 12), dus(this, 51, 14));
  ok->SetDefault();
  new wxButton(this, wxID_CANCEL, wxString::FromUTF8("Отмена"), du(this, 241, 34),
               dus(this, 51, 14));
  auto* newButton = new wxButton(this, 1176, wxString::FromUTF8("Новый ..."), du(this, 241, 54),
                                 dus(this, 51, 14));
  SetClientSize(dus(this, 300, 156));

  allRadio->Enable(docCount(all) > 0);
  selectedRadio->Enable(docCount(selected) > 0);
  currentRadio->Enable(docCount(current) > 0);
  // The starting choice is the selected documents, then all, then the current one. It has to be
  // settled before chosenSet is called, which reads the buttons to find the module for the tree.
  if (docCount(selected) > 0)
    selectedRadio->SetValue(true);
  else if (docCount(all) > 0)
    allRadio->SetValue(true);
  else
    currentRadio->SetValue(true);
  vDocSet* chosen = chosenSet();
  if (store) lists->attachLists(*store, chosen ? chosen->firstModule() : 0);
  ok->Enable(false);
  // Filling the tree has already selected its first item, before the handler below is bound, so
  // the button's first state is worked out by hand. OK is enabled for a list bookmark and not for
  // a folder.
  if (vsMarcerItem* first = lists->selectedItem())
    ok->Enable(first->kind() == vsMarcerItem::kindList);
  lists->Bind(wxEVT_TREE_SEL_CHANGED, [this](wxTreeEvent& e) {
    vsMarcerItem* item = lists->itemOf(e.GetItem());
    ok->Enable(item && item->kind() == vsMarcerItem::kindList);
  });
  newButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { newList(); });
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { accept(); }, wxID_OK);
  Centre();
}

CAddToListDlg::~CAddToListDlg() {
  if (store) store->releaseItems();
}

// May return null, since the sets are optional; callers test it.
vDocSet* CAddToListDlg::chosenSet() const {
  if (selectedRadio->GetValue()) return selected;
  if (currentRadio->GetValue()) return current;
  return all;
}

// Files the list at once, before OK. Cancelling the dialog afterwards does not take it out again.
vsMarcerItem* CAddToListDlg::newList() {
  if (!store) return nullptr;
  wxTreeItemId at = lists->GetSelection();
  if (!at.IsOk()) at = lists->firstTopLevel();
  vsMarcerItem* picked = lists->itemOf(at);
  if (!picked) return nullptr;
  // With a folder selected, after stays invalid and the list becomes the folder's last child. With
  // a list selected, the new one goes right behind it, in the same parent.
  wxTreeItemId parent = at, after;
  vsMarcerItem* folder = picked;
  if (!picked->isFolder()) {
    parent = lists->GetItemParent(at);
    after = at;
    // The parent is found twice, as a tree node and as a store item; both must mean the same
    // folder, or the tree would show the list in the wrong place.
    folder = picked->parent();
  }
  if (!folder) return nullptr;
  const int32_t moduleId = all ? all->firstModule() : 0;
  wxString label = vWxFromCp(listName);
  // The name supplied is used only if nothing in the tree bears it. Otherwise the default is
  // taken, numbered when needed: with "Новый список" present the label is "Новый список2".
  if (listName.isEmpty() || !lists->nameIsFree(label)) label = lists->uniqueName("Новый список");
  auto item = vsMarcerItem::makeNamed(vsMarcerItem::kindList, vWxToCp(label));
  item->setDescriptor(vsNewListDescriptor(moduleId));
  vsMarcerItem* raw = item.get();
  // On disk a folder has no order: the place is the tree's.
  store->addItem(std::move(item), folder);
  wxTreeItemId id = lists->insertFiled(parent, after, raw);
  ok->Enable(true);
  lists->EditLabel(id);
  return raw;
}

// The tests repeat what the OK button's state enforces, because the method can also be called
// directly. The dialog ends with wxID_OK even when they fail and nothing is added.
void CAddToListDlg::accept() {
  vsMarcerItem* item = lists->selectedItem();
  vDocSet* chosen = chosenSet();
  if (store && item && chosen && item->kind() == vsMarcerItem::kindList)
    vsAddToListBookmark(*store, item, *chosen);
  finish(this, wxID_OK);
}

// ---------------------------------------------------------------- commands

namespace {

// A document window's offer as a bookmark source.
class OfferSource : public vBookmarkSource {
 public:
  // Not owned, and set again at every lookup by vActiveBookmarkSource.
  vDocumentOffer* offer = nullptr;
  std::unique_ptr<vsMarcerItem> makeBookmark() override {
    if (!offer) return nullptr;
    int32_t moduleId = 0;
    uint8_t kind = 0;
    std::unique_ptr<vPrmList> criteria;
    vString name;
    // A query is asked for first and a text position only when there is none, so a window able to
    // give both yields a query bookmark.
    if (offer->queryBookmark(moduleId, kind, criteria, name))
      return vsMakeQueryBookmark(moduleId, kind, std::move(criteria), name);
    vTextBookmarkOffer o;
    if (!offer->textBookmark(o)) return nullptr;
    vsTextMark mark;
    // The mark keeps two pairs: first with value1 is the start anchor and its distance, second
    // with value2 the end.
    mark.first = o.startAnchor;
    mark.value1 = o.startDistance;
    mark.second = o.endAnchor;
    mark.value2 = o.endDistance;
    return vsMakeTextBookmark(o.descriptor, mark, o.text, o.description);
  }
  bool listDocuments(vString& name, vDocSet& all, vDocSet& current, vDocSet& selected) override {
    return offer && offer->documents(name, all, current, selected);
  }
};

} // namespace

vBookmarkSource* vActiveBookmarkSource() {
  CMainFrame* frame = CMainFrame::instance();
  if (!frame || !frame->children()) return nullptr;
  wxWindow* page = frame->children()->GetCurrentPage();
  // Climbs from the page through its parents and stops once the frame itself has been tried. A
  // window that is itself a bookmark source is preferred to its document offer.
  for (wxWindow* w = page; w; w = w->GetParent()) {
    if (auto* source = dynamic_cast<vBookmarkSource*>(w)) return source;
    // A document window offers its text and documents.
    if (auto* offer = dynamic_cast<vDocumentOffer*>(w)) {
      // Static so that the pointer outlives this call. The one adapter is shared, and the next
      // lookup, also one made by an enabler, may point it at another window: use the result at
      // once and do not keep it.
      static OfferSource adapter;
      adapter.offer = offer;
      return &adapter;
    }
    if (w == frame) break;
  }
  return nullptr;
}

// False covers no store, nothing to bookmark and a cancelled dialog alike. The source is used only
// before ShowModal, so later lookups cannot disturb the dialog.
bool vMakeBookmark(wxWindow* parent, vBookmarkSource& source) {
  if (!vsMarcer::instance()) return false;
  std::unique_ptr<vsMarcerItem> item = source.makeBookmark();
  if (!item) return false;
  if (item->kind() == vsMarcerItem::kindList) {
    vString name;
    vDocSet all, current, selected;
    // The result may be ignored: sets left empty just disable their radio buttons. The set of all
    // documents is not passed on, as the item already carries its own. The sets are declared
    // before the dialog and so outlive the pointers it keeps to them.
    source.listDocuments(name, all, current, selected);
    CListFavoritesDlg dialog(parent, std::move(item), &current, &selected);
    return dialog.ShowModal() == wxID_OK;
  }
  CFavoritesDlg dialog(parent, std::move(item));
  return dialog.ShowModal() == wxID_OK;
}

bool vAddToList(wxWindow* parent, vBookmarkSource& source) {
  if (!vsMarcer::instance()) return false;
  vString name;
  vDocSet all, current, selected;
  // Here a refusal ends the command, since without documents there is nothing to add.
  if (!source.listDocuments(name, all, current, selected)) return false;
  CAddToListDlg dialog(parent, name, &all, &current, &selected);
  return dialog.ShowModal() == wxID_OK;
}

void vInstallBookmarkDialogs(CMainFrame& frame) {
  vCommandTable& table = frame.commands().table();
  // The source is looked up when the command runs, not at installation, so it follows the active
  // page. An enabled command may still find nothing to bookmark; then no dialog opens.
  table.registerHandler(cmMakeBookmark, [](int32_t) {
    if (vBookmarkSource* source = vActiveBookmarkSource())
      vMakeBookmark(CMainFrame::instance(), *source);
  });
  table.registerHandler(cmAddToList, [](int32_t) {
    if (vBookmarkSource* source = vActiveBookmarkSource())
      vAddToList(CMainFrame::instance(), *source);
  });
  // Enabled while the active page offers something; asking costs a copy of
  // its sets, so the answer is only whether it is such a page.
  table.registerEnabler(cmMakeBookmark, [] { return vActiveBookmarkSource() != nullptr; });
  table.registerEnabler(cmAddToList, [] { return vActiveBookmarkSource() != nullptr; });
}
