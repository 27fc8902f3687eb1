/*
 * Lets the user manage the data sources and their modules in a modal tree dialog. Each row carries
 * a RowData that says which group, source or module it stands for; a command reads the selected
 * row's item, asks the vInfo functions what is allowed, changes the source or the list, and then
 * brings the rows up to date, mostly through RefreshImages. A remote server's modules come later:
 * Add and Properties send RQ_GETMODULELIST with this window as receiver, and onNotify fills the
 * source's row when the answer arrives. Rows hold plain pointers, so a deleted source or module
 * has to lose its row as well.
 */
#include "shell/vwxinfocomp.h"

#include <functional>

#include <wx/button.h>
#include <wx/dataview.h>
#include <wx/dcmemory.h>
#include <wx/dirdlg.h>
#include <wx/imaglist.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/sizer.h>

#include "connect/vconnglobals.h"
#include "connect/vconntexts.h"
#include "connect/vdatasource.h"
#include "connect/vdatasourcelist.h"
#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "connect/vrequestchannel.h"
#include "connect/vshellhooks.h"
#include "shell/vmessagebox.h"
#include "shell/vwxboxowner.h"
#include "shell/vwxconndlgs.h"
#include "shell/vwxconnutil.h"
#include "shell/vwxmodulecombo.h"
#include "shell/vwxmoduledlgs.h"
#include "shell/vwxservercontrol.h"
#include "storage/vsrequestcode.h"

namespace {

// Buttons and menu items share these ids. The subtraction brings the larger numbers under 0x7FFF,
// the limit for the toolkit's ids: 33037 - 0x7FFF is 270.
enum {
  idAdd = 179,
  idDelete = 180,
  idProperties = 1087,
  idOffline = 1228,
  idUsers = 803,
  idTree = 1137,
  idActivate = 33037 - 0x7FFF,
  idSearch = 33039 - 0x7FFF,
  idControl = 33094 - 0x7FFF,
};

// What a row stands for.
class RowData : public wxClientData {
 public:
  // The row keeps its own copy of the item. The tree owns the RowData and frees it with the row,
  // so two rows must not share one.
  explicit RowData(const vInfoItem& i) : item(i) {}
  vInfoItem item;
};

// Images 0-3 groups, 4 and 5 sources, then one per module row.
wxBitmap drawnImage(int kind) {
  wxBitmap bmp(16, 16);
  wxMemoryDC dc(bmp);
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  dc.SetPen(*wxBLACK_PEN);
  if (kind == 0) { // a folder of sources
    dc.SetBrush(wxBrush(wxColour(230, 190, 90)));
    dc.DrawRectangle(1, 4, 14, 10);
    dc.DrawRectangle(1, 2, 6, 3);
  } else { // a server
    // Only the shade differs: kind 1 becomes image 4 and kind 2 becomes image 5, the one
    // RefreshImages gives to source rows.
    dc.SetBrush(wxBrush(kind == 1 ? wxColour(150, 170, 200) : wxColour(120, 150, 190)));
    dc.DrawRectangle(3, 1, 10, 14);
    dc.DrawLine(5, 5, 11, 5);
    dc.DrawLine(5, 8, 11, 8);
  }
  // The bitmap is released from the DC before it is handed out, because a bitmap still selected
  // into a DC cannot be used freely elsewhere.
  dc.SelectObject(wxNullBitmap);
  return bmp;
}

// A row's box: 2 ticked, 1 empty, 0 none (the tree's third state stands
// for "no box": the user never sets it).
wxCheckBoxState checkOf(int32_t state) {
  return state == 2 ? wxCHK_CHECKED : state == 1 ? wxCHK_UNCHECKED : wxCHK_UNDETERMINED;
}

// The first column: a row with a box draws it before its picture and
// text; a row without one (a group, a source without modules, an update
// source) draws its picture and text alone, a group's text bold, and a
// click there ticks nothing.
class StateRenderer : public wxDataViewCheckIconTextRenderer {
 public:
  // Render sees the cell's value but not its row, so the caller supplies a test that recognises a
  // group by its text.
  explicit StateRenderer(std::function<bool(const wxString&)> group) : isGroup(std::move(group)) {}
  bool Render(wxRect cell, wxDC* dc, int state) override {
    wxDataViewCheckIconText value;
    // The toolkit draws a row with a real box, and also a cell whose value cannot be read. Only
    // the undetermined state is drawn by hand below.
    if (!current(value) || value.GetCheckedState() != wxCHK_UNDETERMINED)
      return wxDataViewCheckIconTextRenderer::Render(cell, dc, state);
    int x = cell.x;
    const wxBitmap picture = value.GetBitmapBundle().GetBitmapFor(GetView());
    // Picture and text are centred in the cell's height: a 16 pixel picture in a 24 pixel cell
    // starts 4 pixels down. The text then begins 20 pixels from the left, the picture's width plus
    // a gap of 4.
    if (picture.IsOk()) {
      dc->DrawBitmap(picture, x, cell.y + (cell.height - picture.GetHeight()) / 2, true);
      x += picture.GetWidth() + 4;
    }
    wxFont font = GetView()->GetFont();
    if (isGroup(value.GetText())) font.MakeBold();
    dc->SetFont(font);
    // The highlight colour is used only while the tree has the focus; a selected row in an
    // unfocused tree keeps the normal text colour.
    dc->SetTextForeground((state & wxDATAVIEW_CELL_SELECTED) && GetView()->HasFocus()
                              ? wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT)
                              : GetView()->GetForegroundColour());
    dc->DrawText(value.GetText(), x, cell.y + (cell.height - dc->GetCharHeight()) / 2);
    return true;
  }
  bool ActivateCell(const wxRect& cell, wxDataViewModel* model, const wxDataViewItem& item,
                    unsigned int col, const wxMouseEvent* mouse) override {
    // The row's own value (the renderer holds the one drawn last).
    wxVariant v;
    model->GetValue(v, item, col);
    wxDataViewCheckIconText value;
    value << v;
    // Refusing the activation here is what keeps a click or key from turning the undetermined
    // state into a tick on a row that shows no box.
    if (value.GetCheckedState() == wxCHK_UNDETERMINED) return false;
    return wxDataViewCheckIconTextRenderer::ActivateCell(cell, model, item, col, mouse);
  }

 private:
  // Reads the value the renderer currently holds. A missing or null value gives false before the
  // conversion, which needs a variant of the right type.
  bool current(wxDataViewCheckIconText& value) const {
    wxVariant v;
    if (!GetValue(v) || v.IsNull()) return false;
    value << v;
    return true;
  }
  std::function<bool(const wxString&)> isGroup;
};

} // namespace

// Returns only once the dialog is closed. The dialog lives on the stack, so its destructor, which
// cancels open requests and saves the source list, has run by then.
void OpenInfoComponents(wxWindow* parent, vUsersOpener usersOpener, vConnWindowHooks moduleKeys) {
  CInfoCompDlg dlg(parent, std::move(usersOpener), std::move(moduleKeys));
  dlg.ShowModal();
}

// The order of the steps matters: the tree, its image list and the buttons are made first, the
// handlers that use them are bound next, and Fill comes last because it draws images, selects a
// row and sets the buttons.
CInfoCompDlg::CInfoCompDlg(wxWindow* parent, vUsersOpener usersOpener, vConnWindowHooks keys)
    : CResizableDialog(parent, 423, "Информационные компоненты", vWxDialogProfile()),
      openUsers(std::move(usersOpener)),
      moduleKeys(std::move(keys)) {
  SetId(423);
  SetSize(wxSize(720, 460));
  SetName("infoComponents");
  // wxTL_3STATE permits the undetermined state that checkOf gives to rows without a box; without
  // it those rows could not be told from unticked ones.
  treeCtrl = new wxTreeListCtrl(this, idTree, wxDefaultPosition, wxSize(520, 360),
                                wxTL_SINGLE | wxTL_CHECKBOX | wxTL_3STATE);
  treeCtrl->SetName("components");
  treeCtrl->AppendColumn("Наименование", 320);
  treeCtrl->AppendColumn("Комментарий", 180);
  {
    // The first column draws the rows without a box (see StateRenderer).
    wxDataViewCtrl* view = treeCtrl->GetDataView();
    wxDataViewColumn* first = view->GetColumn(0);
    const wxString title = first->GetTitle();
    // Its width as appended (GTK answers 0 before the column is realised).
    const int width = 320;
    // Deleting the column frees it, so its title was copied above. The new column reads the same
    // model column 0, which the tree list goes on filling, and has to be made the expander column
    // again.
    view->DeleteColumn(first);
    auto* column = new wxDataViewColumn(title, new StateRenderer([](const wxString& text) {
                                          for (int g = 0; g < 4; ++g)
                                            if (text == vWxFromCp(vInfoGroupText(g))) return true;
                                          return false;
                                        }),
                                        0, width, wxALIGN_LEFT, wxDATAVIEW_COL_RESIZABLE);
    view->InsertColumn(0, column);
    view->SetExpanderColumn(column);
  }
  images = new wxImageList(16, 16, true, 50);
  treeCtrl->AssignImageList(images); // the tree owns and frees it

  addButton = new wxButton(this, idAdd, "Добавить");
  deleteButton = new wxButton(this, idDelete, "Удалить");
  propertiesButton = new wxButton(this, idProperties, "Свойства");
  offlineButton = new wxButton(this, idOffline, "Off-line");
  usersButton = new wxButton(this, idUsers, "Пользователи");
  auto* close = new wxButton(this, wxID_OK, "Закрыть");
  addButton->SetName("add");
  deleteButton->SetName("delete");
  propertiesButton->SetName("properties");
  offlineButton->SetName("offline");
  usersButton->SetName("users");
  close->SetName("close");
  // The administration's dialog: there only when the program has it.
  usersButton->Show(openUsers != nullptr);
  SetDefaultItem(close);
  // Escape acts as the close button, so it goes through the same question in confirmClose as a
  // click on it.
  SetEscapeId(wxID_OK);
  auto* buttons = new wxBoxSizer(wxVERTICAL);
  for (wxButton* b : {addButton, deleteButton, propertiesButton, offlineButton, usersButton})
    buttons->Add(b, 0, wxEXPAND | wxBOTTOM, 6);
  buttons->AddStretchSpacer();
  buttons->Add(close, 0, wxEXPAND);
  auto* all = new wxBoxSizer(wxHORIZONTAL);
  all->Add(treeCtrl, 1, wxEXPAND | wxALL, 8);
  all->Add(buttons, 0, wxEXPAND | wxTOP | wxRIGHT | wxBOTTOM, 8);
  SetSizer(all);
  SetMinSize(wxSize(560, 320));

  addButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Add(); });
  deleteButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Delete(); });
  propertiesButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Properties(); });
  offlineButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ToggleOffLine(); });
  usersButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Users(); });
  close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    if (confirmClose(false)) EndModal(wxID_OK);
  });
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
    // A close that cannot be vetoed goes ahead without asking, since the answer could not stop it.
    if (e.CanVeto() && !confirmClose(true)) {
      e.Veto();
      return;
    }
    if (IsModal())
      EndModal(wxID_CANCEL);
    else
      Hide();
  });
  treeCtrl->Bind(wxEVT_TREELIST_SELECTION_CHANGED, [this](wxTreeListEvent&) { setButtons(); });
  // Toggle works on the selected row, and the box clicked may belong to another one, so that row
  // is selected first.
  treeCtrl->Bind(wxEVT_TREELIST_ITEM_CHECKED, [this](wxTreeListEvent& e) {
    treeCtrl->Select(e.GetItem());
    Toggle();
  });
  treeCtrl->Bind(wxEVT_TREELIST_ITEM_ACTIVATED, [this](wxTreeListEvent& e) {
    treeCtrl->Select(e.GetItem());
    if (vInfoOpensOnDoubleClick(vInfoFactsOf(selected()))) Properties();
  });
  // The off-line button's label must match the clicked row before the menu opens, because showMenu
  // copies that label for its own item.
  treeCtrl->Bind(wxEVT_TREELIST_ITEM_CONTEXT_MENU, [this](wxTreeListEvent& e) {
    if (!e.GetItem().IsOk()) return;
    treeCtrl->Select(e.GetItem());
    setButtons();
    showMenu();
  });
  // The tree stays expanded.
  treeCtrl->GetDataView()->Bind(wxEVT_DATAVIEW_ITEM_COLLAPSING,
                                [](wxDataViewEvent& e) { e.Veto(); });
  Bind(wxEVT_CHAR_HOOK, &CInfoCompDlg::onChar, this);
  Bind(wxEVT_ACTIVATE, [this](wxActivateEvent& e) {
    if (e.GetActive() && treeCtrl) treeCtrl->SetFocus();
    e.Skip();
  });
  // The popup menu's choices arrive as wxEVT_MENU and not wxEVT_BUTTON, so the commands are bound
  // a second time under the same ids.
  Bind(
      wxEVT_MENU, [this](wxCommandEvent&) { Add(); }, idAdd);
  Bind(
      wxEVT_MENU, [this](wxCommandEvent&) { Delete(); }, idDelete);
  Bind(
      wxEVT_MENU, [this](wxCommandEvent&) { Properties(); }, idProperties);
  Bind(
      wxEVT_MENU, [this](wxCommandEvent&) { ToggleOffLine(); }, idOffline);
  Bind(
      wxEVT_MENU, [this](wxCommandEvent&) { Toggle(); }, idActivate);
  Bind(
      wxEVT_MENU, [this](wxCommandEvent&) { SearchModules(); }, idSearch);
  Bind(
      wxEVT_MENU, [this](wxCommandEvent&) { ManageServer(); }, idControl);
  Bind(
      wxEVT_MENU, [this](wxCommandEvent&) { Users(); }, idUsers);

  Fill();
  treeCtrl->SetFocus();
}

CInfoCompDlg::~CInfoCompDlg() {
  // Requests name this window as their receiver, so they are cancelled before it goes away.
  cancelWindowRequests(this);
  if (vDataSources()) vDataSources()->save();
}

// Asks before closing only while this window's channel has a busy client. The close button does
// not ask for an FTP source, but the close box does. They also read the answer differently: the
// close box needs a plain yes, while the button closes on anything but no.
bool CInfoCompDlg::confirmClose(bool closeBox) {
  vRequestChannel* channel = findChannel(this);
  if (!channel || !channel->getClient() || !channel->getClient()->isBusy()) return true;
  if (!closeBox && channel->getSource() && channel->getSource()->getType() == dsFtpSource)
    return true;
  const int32_t answer = vAskWindowBox(this, vConnText(ctSyncRunning).c_str(), vMbYesNo);
  return closeBox ? answer == vIdYes : answer != vIdNo;
}

// An invalid row, or one without data, gives an empty item, so callers can test the kind without
// checking the row first.
vInfoItem CInfoCompDlg::itemAt(wxTreeListItem item) const {
  if (!item.IsOk()) return vInfoItem();
  auto* data = static_cast<RowData*>(treeCtrl->GetItemData(item));
  return data ? data->item : vInfoItem();
}

vInfoItem CInfoCompDlg::selected() const {
  return itemAt(treeCtrl->GetSelection());
}

// Walks the rows and compares pointers only. The source itself is not touched, so onNotify can ask
// about one that may have been deleted meanwhile; an invalid item is the answer then.
wxTreeListItem CInfoCompDlg::itemOf(vDataSource* source) const {
  for (wxTreeListItem i = treeCtrl->GetFirstItem(); i.IsOk(); i = treeCtrl->GetNextItem(i)) {
    vInfoItem it = itemAt(i);
    if (it.kind == vInfoKind::source && it.source == source) return i;
  }
  return wxTreeListItem();
}

bool CInfoCompDlg::selectSource(vDataSource* source) {
  wxTreeListItem i = itemOf(source);
  if (!i.IsOk()) return false;
  treeCtrl->Select(i);
  setButtons();
  return true;
}

bool CInfoCompDlg::selectModule(vInfoModule* module) {
  for (wxTreeListItem i = treeCtrl->GetFirstItem(); i.IsOk(); i = treeCtrl->GetNextItem(i)) {
    vInfoItem it = itemAt(i);
    if (it.kind == vInfoKind::module && it.module == module) {
      treeCtrl->Select(i);
      setButtons();
      return true;
    }
  }
  return false;
}

void CInfoCompDlg::Fill() {
  treeCtrl->DeleteAllItems();
  // The number g serves three ways: as the index into groups, as the group that vInfoGroupOf
  // answers for a source's type, and as the index of the folder picture.
  for (int g = 0; g < 4; ++g) {
    vInfoItem item;
    item.kind = vInfoKind::group;
    item.group = g;
    groups[g] = treeCtrl->AppendItem(treeCtrl->GetRootItem(), vWxFromCp(vInfoGroupText(g)), g, g,
                                     new RowData(item));
  }
  vDataSourceList* list = vDataSources();
  if (list) list->idleAll();
  // With no source list the loop does not run, and the tree shows the four groups alone.
  for (int32_t i = 0; list && i < list->getCount(); ++i) {
    vDataSource* s = list->source(i);
    s->emptyPool();
    vInfoItem item;
    item.kind = vInfoKind::source;
    item.source = s;
    wxTreeListItem row = treeCtrl->AppendItem(groups[vInfoGroupOf(s->getType())],
                                              vWxFromCp(s->getName()), 5, 5, new RowData(item));
    fillModules(row, s);
  }
  for (auto& g : groups) treeCtrl->Expand(g);
  RefreshImages();
  if (groups[0].IsOk()) treeCtrl->Select(groups[0]);
  setButtons();
}

void CInfoCompDlg::fillModules(wxTreeListItem row, vDataSource* s) {
  // Takes the first child again after each deletion, since a deleted row cannot lead to its next
  // sibling.
  for (wxTreeListItem c = treeCtrl->GetFirstChild(row); c.IsOk(); c = treeCtrl->GetFirstChild(row))
    treeCtrl->DeleteItem(c);
  for (int32_t m = 0; m < s->getCount(); ++m) {
    vInfoItem item;
    item.kind = vInfoKind::module;
    item.source = s;
    item.module = s->module(m);
    // Index 6 holds only until RefreshImages gives the row its own picture, tick and comment, so a
    // call of fillModules has to be followed by RefreshImages.
    treeCtrl->AppendItem(row, vWxFromCp(s->module(m)->getName()), 6, 6, new RowData(item));
  }
  treeCtrl->Expand(row);
}

// Rebuilds the image list and then sets picture, box and comment from the present state of the
// sources and modules. Emptying the list makes the old module indexes worthless, so the walk must
// reach each module row. With three modules they get images 6, 7 and 8 in tree order, after the
// four folders and the two servers.
void CInfoCompDlg::RefreshImages() {
  images->RemoveAll();
  for (int i = 0; i < 4; ++i) images->Add(drawnImage(0));
  images->Add(drawnImage(1));
  images->Add(drawnImage(2));
  for (wxTreeListItem i = treeCtrl->GetFirstItem(); i.IsOk(); i = treeCtrl->GetNextItem(i)) {
    vInfoItem it = itemAt(i);
    if (it.kind == vInfoKind::module) {
      int image = images->Add(vWxModuleBitmap(it.module->getIcon()));
      treeCtrl->SetItemImage(i, image, image);
      treeCtrl->CheckItem(i, checkOf(vInfoModuleState(*it.module)));
      treeCtrl->SetItemText(i, 1, vWxFromCp(it.module->getDescriptionText()));
    } else if (it.kind == vInfoKind::source) {
      treeCtrl->SetItemImage(i, 5, 5);
      treeCtrl->CheckItem(i, checkOf(vInfoSourceState(*it.source)));
    } else {
      // A group gets state 0, which checkOf turns into the undetermined value, so StateRenderer
      // draws it without a box.
      treeCtrl->CheckItem(i, checkOf(0));
    }
  }
  treeCtrl->Refresh();
}

void CInfoCompDlg::setButtons() {
  const vInfoItem item = selected();
  const vInfoButtons b = vInfoButtonsFor(vInfoFactsOf(item));
  addButton->Enable(b.add);
  deleteButton->Enable(b.remove);
  propertiesButton->Enable(b.properties);
  offlineButton->Enable(b.offline);
  // The rules may allow the users command, but without an opener there is no dialog to show, so
  // both are needed. showMenu applies the same test.
  usersButton->Enable(b.users && openUsers != nullptr);
  // The label names the state a press would lead to: a source that is on line shows the off-line
  // text, and one that is off line the on-line text. A local base shows the off-line text. On
  // other rows the last label stays.
  if (item.kind == vInfoKind::source)
    offlineButton->SetLabel(vWxFromCp(
        vConnText(item.source->isLocalBase() || item.source->isOnLine() ? ctOffLine : ctOnLine)));
}

void CInfoCompDlg::showMenu() {
  const vInfoMenu m = vInfoMenuFor(vInfoFactsOf(selected()));
  wxMenu menu;
  // The key names after the tabs are only displayed here; onChar is what acts on the keys.
  menu.Append(idAdd, "&Добавить...\tIns")->Enable(m.add);
  menu.Append(idDelete, "&Удалить\tDel")->Enable(m.remove);
  menu.Append(idSearch, "&Поиск модулей...")->Enable(m.search);
  menu.Append(idActivate, "&Активизировать\tSpace")->Enable(m.activate);
  menu.Append(idUsers, "Пользователи...")->Enable(m.users && openUsers != nullptr);
  menu.Append(idControl, "Управление сервером...")->Enable(m.control);
  menu.AppendSeparator();
  menu.Append(idProperties, "&Свойства\tAlt+Enter")->Enable(m.properties);
  menu.Append(idOffline, offlineButton->GetLabel())->Enable(m.offline);
  PopupMenu(&menu);
}

// Sees the keys before the focused control does. A key handled here is not skipped, so the tree
// does not act on it too: Space would otherwise reach the tree's own box as well. Enter without
// Alt is passed on. Keys work even while a button is disabled, which is why the commands check for
// themselves what is allowed.
void CInfoCompDlg::onChar(wxKeyEvent& e) {
  const int key = e.GetKeyCode();
  if (key == WXK_SPACE && !e.HasAnyModifiers()) {
    Toggle();
  } else if (key == WXK_INSERT && !e.HasAnyModifiers()) {
    Add();
  } else if (key == WXK_DELETE && !e.HasAnyModifiers()) {
    Delete();
  } else if ((key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && e.GetModifiers() == wxMOD_ALT) {
    Properties();
  } else if (key == WXK_MENU || (key == WXK_F10 && e.GetModifiers() == wxMOD_SHIFT)) {
    if (selected().kind != vInfoKind::none) showMenu();
  } else {
    e.Skip();
  }
}

void CInfoCompDlg::Toggle() {
  const vInfoItem item = selected();
  if (vInfoToggle(item)) RefreshImages();
}

void CInfoCompDlg::ToggleOffLine() {
  const vInfoItem item = selected();
  if (item.kind != vInfoKind::source || !vDataSources()) return;
  vInfoToggleOnLine(*item.source, *vDataSources());
  // Renews the button's label, which depends on the state just changed.
  setButtons();
}

void CInfoCompDlg::Delete() {
  const vInfoItem item = selected();
  const vInfoButtons b = vInfoButtonsFor(vInfoFactsOf(item));
  if (!b.remove || !vDataSources()) return;
  vString question(vToCp1251("Вы действительно хотите удалить элемент ?").c_str());
  if (vAskWindowBox(this, question.c_str(), vMbYesNo) != vIdYes) return;
  // A source's module list may still be on its way, so the window's requests are stopped before
  // the source is deleted.
  if (item.kind == vInfoKind::source) cancelWindowRequests(this);
  wxTreeListItem row = treeCtrl->GetSelection();
  // The parent is read while the row still exists and takes the selection afterwards: a module's
  // source, or a source's group. The row goes right after its object, before RefreshImages follows
  // the pointers of the remaining rows.
  wxTreeListItem parent = treeCtrl->GetItemParent(row);
  vInfoDelete(item, *vDataSources());
  treeCtrl->DeleteItem(row);
  treeCtrl->Select(parent);
  RefreshImages();
  setButtons();
}

// What is added depends on the selection: a group gets a new source of its kind, and a local base,
// or a module within it, gets a new module. Other rows add nothing.
void CInfoCompDlg::Add() {
  const vInfoItem item = selected();
  vDataSourceList* list = vDataSources();
  if (!list) return;
  if (item.kind == vInfoKind::group) {
    if (item.group == igLocalUpdates) {
      wxDirDialog choose(this, "Выберите папку");
      if (choose.ShowModal() != wxID_OK) return;
      vDataSource* s =
          vInfoAddFolderSource(vToCp1251(choose.GetPath().utf8_string()).c_str(), *list);
      vInfoItem it;
      it.kind = vInfoKind::source;
      it.source = s;
      treeCtrl->AppendItem(groups[item.group], vWxFromCp(s->getName()), 5, 5, new RowData(it));
      treeCtrl->Expand(groups[item.group]);
      RefreshImages();
      return;
    }
    vDataSource* s = nullptr;
    int answer;
    if (item.group == igLocalSources) {
      CLocalBaseDlg dlg(vDlgNew, &s, this);
      answer = dlg.ShowModal();
    } else {
      CRemoteServerDlg dlg(item.group == igRemoteUpdates ? vDlgNew | vDlgFtp : vDlgNew, &s, this);
      answer = dlg.ShowModal();
    }
    // The dialog hands the new source back through s, so both the answer and the pointer are
    // tested before anything is saved or shown.
    if (answer != wxID_OK || !s) return;
    list->save();
    vInfoItem it;
    it.kind = vInfoKind::source;
    it.source = s;
    wxTreeListItem row =
        treeCtrl->AppendItem(groups[item.group], vWxFromCp(s->getName()), 5, 5, new RowData(it));
    treeCtrl->Expand(groups[item.group]);
    // A local base has its modules at hand and is filled at once. A remote source has to be asked
    // first; its row stays without children until onNotify gets the answer.
    if (item.group == igLocalSources) {
      fillModules(row, s);
      s->activateAll();
      RefreshImages();
      s->shell().refillModuleBoxes();
    } else {
      s->sendRequest(RQ_GETMODULELIST, 0, nullptr, this, 1);
    }
    return;
  }
  // A module of the local base.
  if ((item.kind != vInfoKind::source && item.kind != vInfoKind::module) || !item.source ||
      !item.source->isLocalBase() || !vInfoButtonsFor(vInfoFactsOf(item)).add)
    return;
  vInfoModule* m = nullptr;
  CModuleDlg dlg(item.source, &m, 1, this, moduleKeys);
  if (dlg.ShowModal() != wxID_OK || !m) return;
  // The source's own module list is written only when its state word is not zero; the list of
  // sources is saved in either case.
  if (item.source->getStateWord() != 0) item.source->writeModuleList();
  list->save();
  // Refilling deletes the source's old module rows, perhaps the selected one among them, so the
  // new module is then found by its pointer and selected.
  fillModules(itemOf(item.source), item.source);
  selectModule(m);
  RefreshImages();
}

void CInfoCompDlg::Properties() {
  const vInfoItem item = selected();
  if (!vInfoButtonsFor(vInfoFactsOf(item)).properties) return;
  vDataSourceList* list = vDataSources();
  wxTreeListItem row = treeCtrl->GetSelection();
  if (item.kind == vInfoKind::source) {
    vDataSource* s = item.source;
    if (s->isLocalBase()) {
      CLocalBaseDlg dlg(vDlgExisting, &s, this);
      if (dlg.ShowModal() != wxID_OK) return;
      treeCtrl->SetItemText(row, vWxFromCp(s->getName()));
    } else if (s->getType() != dsFolderSource) {
      CRemoteServerDlg dlg(vDlgExisting, &s, this);
      if (dlg.ShowModal() != wxID_OK) return;
      treeCtrl->SetItemText(row, vWxFromCp(s->getName()));
      RefreshImages();
      s->sendRequest(RQ_GETMODULELIST, 0, nullptr, this, 1);
    }
    setButtons();
  } else if (item.kind == vInfoKind::module) {
    vInfoModule* m = item.module;
    CModuleDlg dlg(item.source, &m, 2, this, moduleKeys);
    if (dlg.ShowModal() != wxID_OK) return;
    item.source->writeModuleList();
    if (list) list->save();
    RefreshImages();
    item.source->shell().refillModuleBoxes();
  }
}

// Takes only the answer to a module list request, whose value is the source it belongs to; other
// codes and a null value are ignored.
void CInfoCompDlg::onNotify(uint32_t code, const void* value) {
  if (code != RQ_GETMODULELIST || value == nullptr) return;
  auto* source = static_cast<vDataSource*>(const_cast<void*>(value));
  // Worked on after the channel is done with this window.
  CallAfter([this, source] {
    // The source may have been deleted between the answer and this deferred call. Its row is then
    // gone too, and the pointer is dropped without being followed.
    wxTreeListItem row = itemOf(source);
    if (!row.IsOk()) return;
    fillModules(row, source);
    if (treeCtrl->GetSelection() == row) setButtons();
    source->activateAll();
    RefreshImages();
    source->shell().refillModuleBoxes();
  });
}

void CInfoCompDlg::ManageServer() {
  const vInfoItem item = selected();
  if (item.kind != vInfoKind::source || item.source->isLocalBase()) return;
  vDataSource& s = *item.source;
  // The ports are kept as text: "8080" becomes 8080, and text without a leading number becomes 0.
  CServerControlDlg dlg(s.getHost().c_str(), std::atoi(s.getPort().c_str()), s.getLogin().c_str(),
                        s.getPassword().c_str(), s.usesProxy(), s.getProxyHost().c_str(),
                        std::atoi(s.getProxyPort().c_str()), s.getProxyLogin().c_str(),
                        s.getProxyPassword().c_str(), this);
  dlg.ShowModal();
}

void CInfoCompDlg::Users() {
  const vInfoItem item = selected();
  // A super user's source only (its user word).
  if (!openUsers || item.kind != vInfoKind::source || !vInfoButtonsFor(vInfoFactsOf(item)).users)
    return;
  openUsers(*item.source, this);
}

void CInfoCompDlg::SearchModules() {
  const vInfoItem item = selected();
  if (item.kind != vInfoKind::source || !vInfoMenuFor(vInfoFactsOf(item)).search) return;
  vDataSource* source = item.source;
  wxDirDialog choose(this, "Выберите папку");
  if (choose.ShowModal() != wxID_OK) {
    // Cancelling the folder choice adds nothing, but the rows are still redrawn.
    RefreshImages();
    return;
  }
  vModuleSearch search(vToCp1251(choose.GetPath().utf8_string()).c_str());
  search.start();
  {
    // The inner block destroys the progress dialog, which was given the search, before the results
    // are used.
    CModuleSearchDlg progress(search, this);
    progress.ShowModal();
  }
  // The results are read only after the search has been joined, so it can no longer be adding to
  // them.
  search.join();
  auto found = vInfoMakeFound(*source, search.results());
  if (!found.empty()) {
    CFoundModulesDlg dlg(found, this);
    if (dlg.ShowModal() == wxID_OK && vDataSources()) {
      // The choice is read while the dialog still exists. Refilling the row shows the added
      // modules, and the call below gives them their pictures.
      vInfoAddFound(*source, *vDataSources(), found, dlg.chosen());
      fillModules(itemOf(source), source);
    }
  }
  RefreshImages();
}
