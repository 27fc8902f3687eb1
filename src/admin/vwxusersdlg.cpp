/*
 * Runs the users list as a modal dialog: the rows show the user objects of a vUsersDlgCore, the
 * editing commands change that core's list, and fillList then rebuilds the rows. The rows carry
 * raw pointers to those users, so a command that changes the list has to refill it before the
 * pointers are used again. EndModal stores the sort order on the way out. CServerUsersDlg reuses
 * the window without a stream: a vServerUsersCore fetches the list and reports back through
 * callbacks, and after OK the dialog waits for the source's answer.
 */
#include "admin/vwxusersdlg.h"

#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "admin/vwxuserparams.h"
#include "admin/vwxusersart.h"
#include "connect/vdatasource.h"
#include "connect/vinfomodule.h"
#include "foundation/vfilestream.h"
#include "foundation/vinifile.h"
#include "shell/vmessagebox.h"
#include "shell/vstringtable.h"
#include "shell/vwxboxowner.h"
#include "shell/vwxconnutil.h"
#include "shell/vwxdatetime.h"
#include "shell/vwxmainframe.h"
#include "shell/vwxstatusbar.h"

namespace {

constexpr uint32_t kUsersDialogId = 968;
constexpr uint32_t kDeleteQuestion = 820;

wxString utf(const char* text) {
  return wxString::FromUTF8(text);
}

// The profile section of the dialog's own keys ("LastSorted", "Inverse").
const char* kSection = "Interface968";

// The status bar of the main frame, when there is one.
vStatusBarProgressSink::Bar statusBar() {
  // begin and position share one total, kept alive by the lambdas after this function returns. The
  // frame and its bar are looked up again at each call, so progress is simply dropped while either
  // is absent.
  auto total = std::make_shared<int32_t>(0);
  vStatusBarProgressSink::Bar bar;
  bar.begin = [total](int32_t t) {
    *total = t;
    if (CMainFrame* f = CMainFrame::instance())
      if (f->statusBar()) f->statusBar()->showProgress(0, t);
  };
  bar.position = [total](int32_t p) {
    if (CMainFrame* f = CMainFrame::instance())
      if (f->statusBar()) f->statusBar()->showProgress(p, *total);
  };
  bar.end = [] {
    if (CMainFrame* f = CMainFrame::instance())
      if (f->statusBar()) f->statusBar()->endProgress();
  };
  return bar;
}

bool toolkitChoosePath(wxWindow* parent, bool save, const wxString& filter, const wxString& name,
                       const wxString& ext, wxString& path, int& filterIndex) {
  long style = save ? wxFD_SAVE | wxFD_OVERWRITE_PROMPT : wxFD_OPEN | wxFD_FILE_MUST_EXIST;
  wxFileDialog dialog(parent, save ? utf("Сохранить как") : utf("Открыть"), "", name, filter,
                      style);
  if (dialog.ShowModal() != wxID_OK) return false;
  path = dialog.GetPath();
  filterIndex = dialog.GetFilterIndex();
  // A save without an extension takes the default one.
  if (save && !ext.empty() && path.AfterLast('/').Find('.') == wxNOT_FOUND) path += "." + ext;
  return true;
}

// Whether a path names a users list file: by its extension when it is one
// of the two, else by the filter chosen.
bool isUlf(const wxString& path, int filterIndex) {
  // AfterLast returns the whole string when there is no dot, so a relative path of just "txt"
  // would look like an extension; the search for a dot in the file name rules that out. Example:
  // "list.TXT" is text even under filter 0, while "list.dat" counts as ulf under filter 0 and as
  // text under filter 2.
  const wxString ext = path.AfterLast('.').Lower();
  if (path.AfterLast('/').Find('.') != wxNOT_FOUND && (ext == "ulf" || ext == "txt"))
    return ext == "ulf";
  return filterIndex == 0;
}

std::string fileName(const wxString& path) {
  return std::string(path.utf8_string());
}

} // namespace

// ------------------------------------------------------------ CQuestionDlg

CQuestionDlg::CQuestionDlg(wxWindow* parent, const wxString& text, bool single)
    : wxDialog(parent, 765, utf("Вопрос")) {
  SetName("question");
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* label = new wxStaticText(this, 1412, text, wxDefaultPosition, wxDefaultSize,
                                 wxALIGN_CENTRE_HORIZONTAL);
  // Wrapped before the sizer measures it, so a long text makes the dialog taller instead of wider.
  label->Wrap(360);
  sizer->Add(label, 0, wxALIGN_CENTER | wxALL, 14);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  struct Button {
    int id;
    const char* text;
    const char* name;
  };
  const Button buttons[] = {{wxID_OK, "&Да", "yes"},
                            {qaNo, "&Нет", "no"},
                            {qaAll, "&Всех", "all"},
                            {wxID_CANCEL, "&Отменить", "cancel"}};
  for (const Button& b : buttons) {
    if (single && (b.id == qaAll || b.id == wxID_CANCEL)) continue;
    auto* button = new wxButton(this, b.id, utf(b.text));
    button->SetName(b.name);
    row->Add(button, 0, wxLEFT | wxRIGHT, 4);
    // Every button ends the dialog with its own id (1, 7, 6 or 2).
    button->Bind(wxEVT_BUTTON, [this, b](wxCommandEvent&) {
      // The toolkit's values of wxID_OK and wxID_CANCEL are not the answer codes, so these two are
      // translated; qaNo and qaAll serve as button ids and answers alike.
      if (IsModal()) EndModal(b.id == wxID_OK ? qaYes : b.id == wxID_CANCEL ? qaCancel : b.id);
    });
    // Deleting is the answer that destroys: "Нет" is the default.
    if (b.id == qaNo) {
      button->SetDefault();
      button->SetFocus();
    }
  }
  sizer->Add(row, 0, wxALIGN_CENTER | wxLEFT | wxRIGHT | wxBOTTOM, 12);
  SetSizerAndFit(sizer);
  // Closing the question is "Отменить".
  SetEscapeId(wxID_CANCEL);
  // With single there is no cancel button, yet closing the window still answers qaCancel, so the
  // caller has to expect that code in both forms.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) {
    if (IsModal()) EndModal(qaCancel);
  });
  CentreOnParent();
}

// ------------------------------------------------------------ CUsersDlg

CUsersDlg::CUsersDlg(wxWindow* parent, vStream* stream, std::vector<vInfoModule*> list,
                     const wxString& title)
    : CResizableDialog(parent, kUsersDialogId, title, vWxDialogProfile()),
      modules(std::move(list)) {
  SetId(int(kUsersDialogId));
  SetName("users");
  SetIcon(wxIcon([] {
    wxIcon icon;
    icon.CopyFromBitmap(vUsersTitleBitmap());
    return icon;
  }()));
  // The sort state is put into the core before the list is read and first shown. Without a profile
  // the core keeps its own initial values; saveSort writes the same two keys back.
  if (vIniFile* profile = vWxDialogProfile()) {
    users.lastSorted = profile->getInt(kSection, "LastSorted", -1);
    users.inverse = profile->getInt(kSection, "Inverse", 0);
  }
  // Report, import and export ask for their file through this member. A replacement must fill path
  // before returning true, and filterIndex too where the format may depend on it.
  choosePath = [this](bool save, const wxString& filter, const wxString& name, const wxString& ext,
                      wxString& path, int& filterIndex) {
    return toolkitChoosePath(this, save, filter, name, ext, path, filterIndex);
  };

  listCtrl = new wxListCtrl(this, idList, wxDefaultPosition, wxSize(560, 300),
                            wxLC_REPORT | wxBORDER_SUNKEN);
  listCtrl->SetName(utf("Пользователи"));
  auto* images = new wxImageList(16, 16, true, 3);
  // The position in the image list is the picture's number: fillList passes the value of
  // vUserIconOf as the image index, so this order must match the values of vUserIcon.
  // AssignImageList then gives the list control ownership of the images.
  for (vUserIcon kind : {uiOrdinary, uiSuper, uiExpired}) images->Add(vUserBitmap(kind));
  listCtrl->AssignImageList(images, wxIMAGE_LIST_SMALL);
  const int width = listCtrl->GetTextExtent("WWWWWWWWWWW").x;
  // The order fixes the column indices: fillList writes the cells as 0 to 3, and a header click
  // passes the same index to the core.
  for (const char* title : {"Имя", "Полное имя", "Комментарий", "Номер"})
    listCtrl->AppendColumn(utf(title), wxLIST_FORMAT_LEFT, width);

  ok = new wxButton(this, wxID_OK, "OK");
  auto* cancel = new wxButton(this, wxID_CANCEL, utf("Отмена"));
  addButton = new wxButton(this, idAdd, utf("Добавить"));
  removeButton = new wxButton(this, idRemove, utf("Удалить"));
  propertiesButton = new wxButton(this, idProperties, utf("Свойства"));
  copyButton = new wxButton(this, idCopy, utf("Копировать"));
  ok->SetName("ok");
  cancel->SetName("cancel");
  addButton->SetName("add");
  removeButton->SetName("remove");
  propertiesButton->SetName("properties");
  copyButton->SetName("copy");
  auto* group = new wxStaticBoxSizer(wxVERTICAL, this, utf("Список"));
  group->GetStaticBox()->SetId(1409);
  importButton = new wxButton(group->GetStaticBox(), idImport, utf("Добавить"));
  exportButton = new wxButton(group->GetStaticBox(), idExport, utf("Выгрузить"));
  importButton->SetName("import");
  exportButton->SetName("export");
  group->Add(importButton, 0, wxEXPAND | wxALL, 4);
  group->Add(exportButton, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 4);

  auto* side = new wxBoxSizer(wxVERTICAL);
  side->Add(ok, 0, wxEXPAND | wxBOTTOM, 4);
  side->Add(cancel, 0, wxEXPAND | wxBOTTOM, 16);
  side->AddStretchSpacer();
  for (wxButton* b : {addButton, removeButton, propertiesButton, copyButton})
    side->Add(b, 0, wxEXPAND | wxTOP, 4);
  side->Add(group, 0, wxEXPAND | wxTOP, 12);
  auto* all = new wxBoxSizer(wxHORIZONTAL);
  all->Add(listCtrl, 1, wxEXPAND | wxALL, 8);
  all->Add(side, 0, wxEXPAND | wxTOP | wxRIGHT | wxBOTTOM, 8);
  SetSizerAndFit(all);
  SetDefaultItem(ok);

  // onOk is virtual, so in the server users dialog this same button sends the list instead of
  // writing it to a stream.
  ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { onOk(); });
  addButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { addUser(); });
  removeButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { removeUsers(); });
  propertiesButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { editUser(); });
  copyButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { copyUser(); });
  importButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { importList(); });
  exportButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { exportList(); });
  listCtrl->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent&) { updateButtons(); });
  listCtrl->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent&) { updateButtons(); });
  listCtrl->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) { editUser(); });
  listCtrl->Bind(wxEVT_LIST_COL_CLICK, &CUsersDlg::onColumnClick, this);
  listCtrl->Bind(wxEVT_LIST_ITEM_RIGHT_CLICK, [this](wxListEvent& e) {
    // The item under the cursor becomes the selected and focused one.
    const long item = e.GetIndex();
    if (item < 0) return;
    // Selection and focus move together because makeMenu enables its items by the selection, while
    // editUser works on the focused row.
    for (long i = 0; i < listCtrl->GetItemCount(); ++i)
      listCtrl->SetItemState(i, i == item ? wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED : 0,
                             wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    showMenu(listCtrl->ScreenToClient(wxGetMousePosition()));
  });
  Bind(wxEVT_CHAR_HOOK, &CUsersDlg::onKey, this);
  // The list shows the popup menu and its command events travel up to the dialog, where these
  // handlers catch them. Add, remove and properties share their ids with the buttons, but the
  // event types differ.
  Bind(
      wxEVT_MENU, [this](wxCommandEvent&) { addUser(); }, idAdd);
  Bind(
      wxEVT_MENU, [this](wxCommandEvent&) { removeUsers(); }, idRemove);
  Bind(
      wxEVT_MENU, [this](wxCommandEvent&) { editUser(); }, idProperties);
  Bind(
      wxEVT_MENU, [this](wxCommandEvent&) { changePrefix(); }, idPrefix);
  Bind(
      wxEVT_MENU, [this](wxCommandEvent&) { writeReport(); }, idReport);

  users.setStream(stream);
  if (stream) {
    if (users.read()) fillList();
  }
  updateButtons();
  CentreOnParent();
}

CUsersDlg::~CUsersDlg() = default;

void CUsersDlg::fillList() {
  // Taken before the rows go, and afterwards only compared with the new rows, never dereferenced:
  // after a deletion it may point to a user that no longer exists.
  vSecUser* focused = focusedUser();
  listCtrl->Freeze();
  listCtrl->DeleteAllItems();
  long row = 0;
  for (vSecUser* u : users.rows()) {
    const long i = listCtrl->InsertItem(row++, vWxFromCp(u->getLogin()), vUserIconOf(*u));
    listCtrl->SetItem(i, 1, vWxFromCp(u->getFullName()));
    listCtrl->SetItem(i, 2, vWxFromCp(u->getDescription()));
    listCtrl->SetItem(i, 3, vWxFromCp(vUserUin(*u)));
    // The row refers to the core's user without owning it. selectedUsers and focusedUser read this
    // pointer back, so it is valid only as long as the core keeps that user.
    listCtrl->SetItemPtrData(i, wxUIntPtr(u));
    if (u == focused) {
      listCtrl->SetItemState(i, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                             wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
      listCtrl->EnsureVisible(i);
    }
  }
  listCtrl->Thaw();
  updateButtons();
}

// The state of every control here follows from two facts, whether there is a stream and how many
// rows are selected, so this has to run again whenever either may have changed.
void CUsersDlg::updateButtons() {
  const vUsersButtons b =
      vUsersButtonsFor(users.stream() != nullptr, listCtrl->GetSelectedItemCount());
  ok->Enable(b.ok);
  importButton->Enable(b.importList);
  exportButton->Enable(b.exportList);
  addButton->Enable(b.add);
  listCtrl->Enable(b.list);
  propertiesButton->Enable(b.properties);
  copyButton->Enable(b.copy);
  removeButton->Enable(b.remove);
}

std::vector<vSecUser*> CUsersDlg::selectedUsers() const {
  std::vector<vSecUser*> out;
  // Starting at -1 includes row 0; each later search begins after the row just found, which gives
  // the users in row order.
  for (long i = listCtrl->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i != -1;
       i = listCtrl->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
    out.push_back(reinterpret_cast<vSecUser*>(listCtrl->GetItemData(i)));
  return out;
}

vSecUser* CUsersDlg::focusedUser() const {
  const long i = listCtrl->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
  return i < 0 ? nullptr : reinterpret_cast<vSecUser*>(listCtrl->GetItemData(i));
}

// Edits on the core's own list, so a cancelled dialog returns without a refill. After OK the rows
// are rebuilt, then selection and focus go to the user the dialog reports.
bool CUsersDlg::runParams(vSecUser* user, bool copy) {
  std::vector<int32_t> ids;
  for (vInfoModule* m : modules) ids.push_back(int32_t(m->getId()));
  CUserParamsDlg dialog(this, users.list(), modules, user, copy);
  if (dialog.ShowModal() != wxID_OK) return false;
  // The user just edited or added is the one focused afterwards.
  vSecUser* shown = dialog.core().edited();
  fillList();
  // fillList has put the selection back on the previously focused user. When user A was copied to
  // B, this loop clears A and selects B; if no user is reported it does nothing and the earlier
  // focus stays.
  for (long i = 0; shown && i < listCtrl->GetItemCount(); ++i) {
    const bool it = reinterpret_cast<vSecUser*>(listCtrl->GetItemData(i)) == shown;
    listCtrl->SetItemState(i, it ? wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED : 0,
                           wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    if (it) listCtrl->EnsureVisible(i);
  }
  updateButtons();
  return true;
}

void CUsersDlg::addUser() {
  // The Insert key calls this directly through onKey, even while the button is disabled, so the
  // stream is checked here as well.
  if (!users.stream()) return;
  runParams(nullptr, false);
}

void CUsersDlg::editUser() {
  // Works on the one focused row however many are selected, and does nothing when no row has the
  // focus.
  if (vSecUser* u = focusedUser()) runParams(u, false);
}

void CUsersDlg::copyUser() {
  if (vSecUser* u = focusedUser()) runParams(u, true);
}

void CUsersDlg::removeUsers() {
  const std::vector<vSecUser*> selected = selectedUsers();
  if (selected.empty()) return;
  // The core asks through this callback, which returns the button's answer code; the question
  // names the user by login.
  users.removeUsers(selected, [this](const vSecUser& u) {
    vString text;
    text.format(vLoadString(kDeleteQuestion).c_str(), u.getLogin().c_str());
    CQuestionDlg question(this, vWxFromCp(text), false);
    return int32_t(question.ShowModal());
  });
  // Refilled whatever the answers were, so that no row keeps the pointer of a removed user.
  fillList();
}

void CUsersDlg::changePrefix() {
  if (!users.stream()) return;
  vString value;
  CInputDataDlg dialog(this, utf("Установить новый префикс"),
                       utf("Введите новый префикс в формате РРНННССINT"), &value, 0, false);
  if (dialog.ShowModal() != wxID_OK) return;
  users.changePrefix(value.c_str());
  fillList();
}

void CUsersDlg::writeReport() {
  wxString path;
  int filter = 0;
  if (!choosePath(true, utf("Текстовые файлы (*.TXT)|*.TXT"),
                  vWxFromCp(vUsersReportName(users.list())), "TXT", path, filter))
    return;
  const std::string target = fileName(path);
  // The temporary file goes into the target's own directory: "/tmp/users.TXT" gives "/tmp/", a
  // bare name gives ".". Keeping the slash lets a target in the root directory give "/" instead of
  // an empty path.
  const size_t slash = target.rfind('/');
  // Written beside the target and moved over it whole; private to the user.
  vTempFileStream out(slash == std::string::npos ? "." : target.substr(0, slash + 1).c_str());
  std::vector<vReportModule> names;
  for (vInfoModule* m : modules) names.push_back({int32_t(m->getId()), m->getQuotedName()});
  // The steps run in order and stop at the first failure, so an incomplete report is never
  // committed over the target.
  if (!out.isOpen() || !vWriteUsersReport(users.list(), names, out) ||
      !out.commitAndClose(target.c_str(), false)) {
    vString why;
    if (out.isError()) out.getErrorText(why);
    // The stream's own error text comes first; the general message with the file name is used when
    // the stream has none to give.
    if (why.isEmpty())
      why.format(vToCp1251("Ошибка записи файла %s.").c_str(), vToCp1251(target).c_str());
    vAskWindowBox(this, why.c_str(), vMbOk | vMbIconHand);
  }
}

void CUsersDlg::importList() {
  wxString path;
  int filter = 0;
  if (!choosePath(false,
                  "Users List Files (*.ulf)|*.ulf|Text Files(*.txt)|*.txt|All Files (*.*)|*.*", "",
                  "", path, filter))
    return;
  vStatusBarProgressSink sink(statusBar());
  // The ulf filter has to stay first in the filter strings here and in exportList, because isUlf
  // reads index 0 as that format.
  users.importFile(fileName(path).c_str(), isUlf(path, filter), &sink);
  fillList();
}

void CUsersDlg::exportList() {
  wxString path;
  int filter = 0;
  if (!choosePath(true, "Users List Files (*.ulf)|*.ulf|Text Files(*.txt)|*.txt", "", "ULF", path,
                  filter))
    return;
  vStatusBarProgressSink sink(statusBar());
  users.exportFile(fileName(path).c_str(), isUlf(path, filter), &sink);
  fillList();
}

wxMenu* CUsersDlg::makeMenu() {
  auto* menu = new wxMenu;
  const bool any = listCtrl->GetSelectedItemCount() > 0;
  menu->Append(idToggle, utf("Выделить/Снять выделение\tSpace"))->Enable(false);
  menu->Append(idSelectAll, utf("Выделить все\tGray+"))->Enable(false);
  menu->Append(idUnselectAll, utf("Снять все выделения\tGray-"))->Enable(false);
  menu->Append(idAdd, utf("&Добавить...\tIns"))->Enable(users.stream() != nullptr);
  menu->Append(idRemove, utf("&Удалить\tDel"))->Enable(any);
  menu->Append(idProperties, utf("&Свойства\tAlt+Enter"))->Enable(any);
  menu->Append(idPrefix, utf("Изменить префикс"))->Enable(users.stream() != nullptr);
  menu->Append(idReport, utf("Экспорт списка"));
  return menu;
}

void CUsersDlg::showMenu(const wxPoint& at) {
  // makeMenu hands over ownership. PopupMenu returns only after the menu has closed, so the menu
  // need live no longer than this call.
  std::unique_ptr<wxMenu> menu(makeMenu());
  listCtrl->PopupMenu(menu.get(), at);
}

// As a char hook this sees keys before the focused control does. A key handled here is not skipped
// and so goes no further; the others must reach Skip, or typing and navigation in the dialog would
// stop working.
void CUsersDlg::onKey(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  const int mods = event.GetModifiers();
  // Keys of the dialog's accelerators; not while a menu or another window
  // has the keyboard.
  if (key == WXK_INSERT && mods == wxMOD_NONE) {
    addUser();
    return;
  }
  if ((key == WXK_DELETE || key == WXK_NUMPAD_DELETE) && mods == wxMOD_NONE) {
    removeUsers();
    return;
  }
  if ((key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && mods == wxMOD_ALT) {
    editUser();
    return;
  }
  if (key == WXK_MENU || (key == WXK_F10 && mods == wxMOD_SHIFT)) {
    const long i = listCtrl->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
    if (i >= 0) {
      wxRect r;
      listCtrl->GetItemRect(i, r, wxLIST_RECT_LABEL);
      // Places the menu one pixel inside the lower left corner of the focused row's label: with
      // its left edge at 4 and its bottom at 37, the menu opens at (5, 36).
      showMenu(wxPoint(r.GetLeft() + 1, r.GetBottom() - 1));
    }
    return;
  }
  event.Skip();
}

void CUsersDlg::onColumnClick(wxListEvent& event) {
  // The core takes the click and decides the order; the rows are then rebuilt from users.rows(),
  // which keeps only the focused user selected.
  users.clickColumn(event.GetColumn());
  fillList();
}

void CUsersDlg::onOk() {
  vString error;
  // Only a successful write closes the dialog. On failure the message is shown and the edited list
  // stays in the core for another try.
  if (users.write(error)) {
    EndModal(wxID_OK);
    return;
  }
  vAskWindowBox(this, error.c_str(), vMbOk | vMbIconHand);
  updateButtons();
}

void CUsersDlg::saveSort() {
  // Written once per dialog, even if EndModal is called again.
  if (sortSaved) return;
  sortSaved = true;
  if (vIniFile* profile = vWxDialogProfile()) {
    profile->setInt(kSection, "LastSorted", users.lastSorted);
    profile->setInt(kSection, "Inverse", users.inverse);
  }
}

void CUsersDlg::EndModal(int code) {
  // Comes before both ways of ending and ignores the code, so a cancelled dialog keeps its sort
  // order too.
  saveSort();
  // Shown without a modal loop (a test, the gallery), the dialog only hides.
  if (!IsModal()) {
    SetReturnCode(code);
    Hide();
    return;
  }
  CResizableDialog::EndModal(code);
}

// ------------------------------------------------------------ CServerUsersDlg

CServerUsersDlg::CServerUsersDlg(vDataSource& source, wxWindow* parent)
    : CUsersDlg(parent, nullptr, {}, wxString::FromUTF8(vServerUsersCaption(source))) {
  SetName("serverUsers");
  // The base was built with an empty module list, so it is filled here, in the source's order,
  // before a user can be edited.
  for (int32_t i = 0; i < source.getCount(); ++i) modules.push_back(source.module(i));
  vServerUsersCore::Host host;
  // Called with the outcome of the read request. A failed read leaves the dialog open with the
  // controls set for the state the core is in.
  host.listRead = [this](bool read, const vString& error) {
    if (read) {
      fillList();
      return;
    }
    vAskWindowBox(this, error.c_str(), vMbOk | vMbIconHand);
    updateButtons();
  };
  // Closes the dialog only after the source has stored the list; otherwise OK, which onOk
  // disabled, becomes available for another attempt.
  host.written = [this](bool stored) {
    if (stored)
      EndModal(wxID_OK);
    else
      ok->Enable(true);
  };
  remote = std::make_unique<vServerUsersCore>(source, users, host);
  // Nothing can be done before the list is in.
  updateButtons();
}

CServerUsersDlg::~CServerUsersDlg() {
  // The core goes first, while the widgets and the user list that its callbacks use still exist.
  remote.reset();
}

bool CServerUsersDlg::start() {
  return remote->open();
}

void CServerUsersDlg::onOk() {
  vString error;
  // A list already on its way is not sent twice; a further OK is ignored until the answer comes.
  if (remote->sending()) return;
  if (!remote->ok(error)) {
    // The core may refuse without giving a text; then no box is shown, only the buttons are
    // brought up to date.
    if (!error.isEmpty()) vAskWindowBox(this, error.c_str(), vMbOk | vMbIconHand);
    updateButtons();
    return;
  }
  // The dialog stays open until the source answers.
  ok->Enable(false);
}

bool vRunServerUsers(vDataSource& source, wxWindow* owner) {
  CServerUsersDlg dialog(source, owner);
  // The request goes out before the dialog is shown, so a request that cannot be sent never opens
  // an empty window.
  if (!dialog.start()) return false;
  return dialog.ShowModal() == wxID_OK;
}
