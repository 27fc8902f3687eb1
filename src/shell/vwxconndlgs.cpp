/*
 * Shows the dialogs in which a data source gets its name, address, login and proxy or cache
 * options, and hooks two of them into the program as its login and connection dialogs. Each dialog
 * fills its fields from the source behind a pointer its caller supplies, or creates that source on
 * OK and hands it back through the pointer. The local dialog can test the connection before it
 * closes; the remote one just stores the settings. The options dialog edits a set of values owned
 * by the remote dialog, which reach the source when that dialog is accepted.
 */
#include "shell/vwxconndlgs.h"

#include <wx/activityindicator.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dcmemory.h>
#include <wx/filedlg.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "connect/vconnglobals.h"
#include "connect/vconntexts.h"
#include "connect/vdatasource.h"
#include "connect/vdatasourcelist.h"
#include "connect/vprogramsettings.h"
#include "connect/vshellhooks.h"
#include "foundation/vinifile.h"
#include "protocol/vsprotocol.h"
#include "shell/vwxbuttons.h"
#include "shell/vwxconnutil.h"
#include "shell/vwxmainframe.h"

namespace {

// The constructors store themselves here and the destructors clear the entry only if it is still
// their own. If a second dialog were created over a first, destroying the first would leave the
// second one's entry in place.
CLocalBaseDlg* localOpen = nullptr;
CRemoteServerDlg* remoteOpen = nullptr;

// A source the dialogs make asks the program as the list's sources do.
std::shared_ptr<vShellPort> listShell() {
  // Null when there is no source list, so a source made then gets no shell port.
  return vDataSources() ? vDataSources()->shellShared() : nullptr;
}

// The dialogs share some of these ids: idHost, idPort and idLogin name the server's fields in the
// remote dialog and the proxy's fields in the options dialog. Look such a control up through its
// own dialog. idCountdown is the id of a timer, not of a control.
enum {
  idName = 974,
  idHost = 1119,
  idPort = 1120,
  idFolder = 1090,
  idFolderLabel = 1470,
  idPath = 1145,
  idBrowse = 1143,
  idLogin = 1123,
  idPassword = 1122,
  idSave = 1295,
  idHint = 1131,
  idOptions = 1149,
  idUseProxy = 1137,
  idProxyPassword = 1095,
  idDetect = 1483,
  idUseCache = 1153,
  idClearCache = 1097,
  idAnimation = 1094,
  idCacheGroup = 1471,
  idCacheIcon = 1472,
  idCountdown = 100,
};

// A labelled row of a two-column grid.
template <class T>
T* row(wxWindow* parent, wxFlexGridSizer* grid, const char* label, T* control, const char* name) {
  // The label is decoded as UTF-8 explicitly, so the Cyrillic text does not depend on the locale.
  // The control must already be a child of the same parent, since the grid only places it.
  auto* l = new wxStaticText(parent, wxID_ANY, wxString::FromUTF8(label));
  grid->Add(l, 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(control, 1, wxEXPAND);
  control->SetName(name);
  return control;
}

// The callers preselect entry 0, so the list must hold at least one entry.
wxComboBox* loginCombo(wxWindow* parent, std::initializer_list<const char*> entries) {
  auto* c = new wxComboBox(parent, idLogin);
  for (const char* e : entries) c->Append(e);
  return c;
}

// An error that brings no text of its own gets the general unknown-error text, so the hint is not
// left blank.
wxString errorText(vStatus& st) {
  vString text;
  st.getErrorText(text);
  if (text.isEmpty()) text = vConnText(ctUnknownError);
  return vWxFromCp(text);
}

// EndModal may be called only on a dialog running modally. One shown with Show() is just hidden
// with its return code set, so the object lives on and whoever created it still has to destroy it.
void endDialog(wxDialog* d, int code) {
  if (d->IsModal())
    d->EndModal(code);
  else {
    d->SetReturnCode(code);
    d->Hide();
  }
}

// The hint label: the blinking status label, two lines high so that an
// error text has room.
CStatusLabel* hintLabel(wxWindow* parent) {
  auto* h = new CStatusLabel(parent, idHint, "Для демо-входа используйте имя DEMO.");
  h->SetName("hint");
  // With a character height of 16 the label gets 2 * 16 + 6 = 38 pixels; the width of -1 leaves
  // that side to the sizer.
  h->SetMinSize(wxSize(-1, 2 * h->GetCharHeight() + 6));
  return h;
}

// The login rows of a source dialog: name (in the box given), password,
// "Запомнить пароль" and the hint under them.
struct CredentialRows {
  wxComboBox* login;
  wxTextCtrl* password;
  wxCheckBox* save;
  CStatusLabel* hint;
};
// Only the name and the password go into the grid. The check box and the hint come back unplaced,
// and the caller must add them to its own sizer.
CredentialRows credentialRows(wxWindow* parent, wxFlexGridSizer* grid, wxComboBox* loginBox) {
  CredentialRows rows;
  rows.login = row(parent, grid, "Имя", loginBox, "login");
  rows.password =
      row(parent, grid, "Пароль",
          new wxTextCtrl(parent, idPassword, "", wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD),
          "password");
  rows.save = new wxCheckBox(parent, idSave, "Запомнить пароль");
  rows.save->SetName("savePassword");
  rows.hint = hintLabel(parent);
  return rows;
}

} // namespace

// True means the list has deleted the source and the pointer is dead. False, also when there is no
// list or the source is not in it, leaves the source to the caller, and CLocalBaseDlg::OnCancel
// then deletes it itself.
bool vRemoveSource(vDataSource* source) {
  vDataSourceList* list = vDataSources();
  for (int32_t i = 0; list && i < list->getCount(); ++i)
    if (list->source(i) == source) return list->removeAndDeleteAt(i);
  return false;
}

// Start value of the remote dialog's countdown; 0 without a main frame.
int32_t vWxRemoteUpdateSeconds() {
  CMainFrame* f = CMainFrame::instance();
  return f ? f->settings().startOptions[soRefreshSeconds] : 0;
}

// Points at the frame's own profile, so the caller must not delete it. Null without a main frame.
vIniFile* vWxDialogProfile() {
  CMainFrame* frame = CMainFrame::instance();
  return frame ? &frame->profileFile() : nullptr;
}

bool vWxSingleModulesOnly() {
  CMainFrame* f = CMainFrame::instance();
  return f && f->settings().startOptions[soUsableModulesOnly] != 0;
}

// The optional left window must be a child of the dialog too; the stretch after it pushes OK and
// Cancel to the right edge. Cancel carries wxID_CANCEL, which wxDialog handles by itself, so the
// remote and options dialogs need no handler for it, while the local one binds its own to clean
// up.
wxBoxSizer* vWxOkCancelRow(wxWindow* dialog, wxButton** okButton, wxWindow* left) {
  auto* ok = new wxButton(dialog, wxID_OK, "OK");
  ok->SetName("ok");
  auto* cancel = new wxButton(dialog, wxID_CANCEL, "Отмена");
  cancel->SetName("cancel");
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  if (left) buttons->Add(left, 0, wxRIGHT, 16);
  buttons->AddStretchSpacer();
  buttons->Add(ok, 0, wxRIGHT, 6);
  buttons->Add(cancel);
  if (okButton) *okButton = ok;
  return buttons;
}

bool isLocalBaseDlgOpen() {
  return localOpen != nullptr;
}

bool isRemoteServerDlgOpen() {
  return remoteOpen != nullptr;
}

// ------------------------------------------------------------ local base

CLocalBaseDlg::CLocalBaseDlg(uint32_t m, vDataSource** source, wxWindow* parent, bool proveIt)
    : CResizableDialog(parent, 444, "Сервер локальных модулей", vWxDialogProfile()),
      mode(m),
      var(source),
      prove(proveIt) {
  SetId(444);
  SetName("localBase");
  // From here on isLocalBaseDlgOpen() answers true, until the destructor runs. Hiding the dialog
  // does not change that.
  localOpen = this;
  auto* grid = new wxFlexGridSizer(2, 6, 8);
  grid->AddGrowableCol(1);
  name = row(this, grid, "Название", new wxTextCtrl(this, idName), "name");
  auto* pathRow = new wxBoxSizer(wxHORIZONTAL);
  path = new wxTextCtrl(this, idPath, "", wxDefaultPosition, wxSize(300, -1));
  path->SetName("path");
  browse = new wxButton(this, idBrowse, "...", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
  browse->SetName("browse");
  pathRow->Add(path, 1, wxEXPAND);
  pathRow->Add(browse, 0, wxLEFT, 4);
  grid->Add(new wxStaticText(this, wxID_ANY, "Путь к источнику данных"), 0,
            wxALIGN_CENTER_VERTICAL);
  grid->Add(pathRow, 1, wxEXPAND);
  const CredentialRows rows = credentialRows(this, grid, loginCombo(this, {"DEMO"}));
  login = rows.login;
  password = rows.password;
  save = rows.save;
  hintLabel = rows.hint;
  auto* buttons = vWxOkCancelRow(this, &ok);
  auto* all = new wxBoxSizer(wxVERTICAL);
  all->Add(grid, 0, wxEXPAND | wxALL, 10);
  all->Add(save, 0, wxLEFT | wxRIGHT, 10);
  all->Add(hintLabel, 0, wxEXPAND | wxALL, 10);
  all->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
  SetSizerAndFit(all);
  SetDefaultItem(ok);

  // A new source starts with the first login entry. An existing one has its file fixed: the path
  // is shown read-only and browsing is off, while name, login and password stay editable.
  if (!(mode & vDlgExisting)) {
    login->SetSelection(0);
  } else if (*var) {
    vDataSource& s = **var;
    browse->Disable();
    path->SetEditable(false);
    s.emptyPool();
    path->SetValue(vWxFromCp(s.getBaseFile()));
    // A source without a login shows the first entry, and its password field stays empty.
    if (s.getLogin().isEmpty()) {
      login->SetSelection(0);
    } else {
      login->SetValue(vWxFromCp(s.getLogin()));
      password->SetValue(vWxFromCp(s.getPassword()));
    }
    save->SetValue(s.savesPassword());
    name->SetValue(vWxFromCp(s.getName()));
    // The source's last error takes the place of the demo hint, so the user sees why the dialog
    // came up.
    if (s.isError()) hintLabel->SetLabel(errorText(s));
  }
  hintLabel->startBlink();
  browse->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    wxFileDialog open(
        CMainFrame::instance() ? static_cast<wxWindow*>(CMainFrame::instance()) : this, "Открыть",
        "", "", "Файлы источников данных(*.DTS)|*.DTS;*.dts", wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (open.ShowModal() != wxID_OK) return;
    path->SetValue(open.GetPath());
    // A .DTS file is read as an ini file, and its [Server] Name is offered as the title. A name
    // already typed is kept, and a file without that key leaves the field empty.
    if (name->GetValue().empty()) {
      vIniFile ini(vToCp1251(open.GetPath().utf8_string()).c_str());
      name->SetValue(vWxFromCp(ini.getString("Server", "Name", "")));
    }
  });
  ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOk(); });
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancel(); }, wxID_CANCEL);
  // The close box takes the same way as Cancel, so a pending request is withdrawn and a source
  // made here is removed in both cases.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnCancel(); });
}

CLocalBaseDlg::~CLocalBaseDlg() {
  // The connect request names this window as its receiver, so it must be withdrawn before the
  // window is gone.
  cancelWindowRequests(this);
  if (localOpen == this) localOpen = nullptr;
}

wxString CLocalBaseDlg::hint() const {
  return hintLabel->GetLabel();
}

// Stores the fields in the source, then either closes at once or sends a connect request and stays
// open until onNotify brings the end of it. The waiting flag keeps a second OK from sending
// another request meanwhile.
void CLocalBaseDlg::OnOk() {
  if (isWaiting) return;
  // The source is made on the first OK only. After a failed connection *var is still set, so the
  // next OK tries the same source again and does not add another one to the list.
  if (!*var && (mode & vDlgNew)) {
    made = new vDataSource("localbase", vToCp1251(path->GetValue().utf8_string()).c_str(),
                           listShell());
    *var = made;
    if (vDataSources()) vDataSources()->add(made);
  }
  // With no source to work on the dialog simply stays open.
  if (!*var) return;
  vDataSource& s = **var;
  s.setLocalLogin(vWxToCp(name->GetValue()).c_str(), vWxToCp(login->GetValue()).c_str(),
                  vWxToCp(password->GetValue()).c_str());
  s.setSavePassword(save->GetValue());
  // Without proving, the data is saved and the dialog closes with no connection attempt. The
  // loginDialog hook below uses it this way.
  if (!prove) {
    if (vDataSources()) vDataSources()->save();
    finish(wxID_OK);
    return;
  }
  ok->Disable();
  isWaiting = true;
  // The old error is cleared before sending, so that the error check after the answer speaks of
  // this attempt alone.
  s.clearError();
  s.sendRequest(RQ_CONNECTONLY, 0, nullptr, this, 0);
}

// A null value marks the end of the request; calls with a value are ignored. Resetting the flag at
// once means the outcome is looked at once for each request, and that a call after Cancel does
// nothing.
void CLocalBaseDlg::onNotify(uint32_t, const void* value) {
  if (value != nullptr || !isWaiting) return;
  isWaiting = false;
  // Looked at after the channel has finished with this window.
  CallAfter([this] {
    vDataSource& s = **var;
    if (!s.isError()) {
      if (vDataSources()) vDataSources()->save();
      // The connected source is now kept, so this dialog gives up its claim to remove it.
      made = nullptr;
      finish(wxID_OK);
      return;
    }
    // On failure the dialog stays open with the error as its hint, and OK is enabled again for
    // another try. The source made here stays in made, so Cancel can still take it back.
    hintLabel->SetLabel(errorText(s));
    Layout();
    ok->Enable();
  });
}

void CLocalBaseDlg::OnCancel() {
  // Requests are withdrawn first, because the source they run on may be deleted just below.
  cancelWindowRequests(this);
  isWaiting = false;
  // A source this dialog made and that never connected goes again.
  if (made) {
    // The list deletes the source if it holds it; otherwise it is deleted here. The caller's
    // pointer is then cleared so that it does not point at a deleted object. An existing source is
    // never in made and is left alone.
    if (!vRemoveSource(made)) delete made;
    if (*var == made) *var = nullptr;
    made = nullptr;
  }
  finish(wxID_CANCEL);
}

void CLocalBaseDlg::finish(int code) {
  endDialog(this, code);
}

// ------------------------------------------------------------ remote server

CRemoteServerDlg::CRemoteServerDlg(uint32_t m, vDataSource** source, wxWindow* parent)
    : CResizableDialog(parent, 442, "Сервер удаленного доступа", vWxDialogProfile()),
      mode(m),
      var(source),
      timer(this, idCountdown) {
  SetId(442);
  SetName("remoteServer");
  remoteOpen = this;
  // An existing source decides by its type whether this is the FTP form, even if the caller did
  // not set the flag. The casts to vFTPSource in this class rely on the flag.
  if ((mode & vDlgExisting) && *var && (*var)->getType() == dsFtpSource) mode |= vDlgFtp;
  const bool ftp = (mode & vDlgFtp) != 0;
  auto* grid = new wxFlexGridSizer(2, 6, 8);
  grid->AddGrowableCol(1);
  name = row(this, grid, "Название",
             new wxTextCtrl(this, idName, "", wxDefaultPosition, wxSize(280, -1)), "name");
  host = row(this, grid, "Хост :", new wxTextCtrl(this, idHost), "host");
  port = row(this, grid, "Порт :", new wxTextCtrl(this, idPort), "port");
  auto* folderLabel = new wxStaticText(this, idFolderLabel, "Путь к пополнению :");
  folder = new wxTextCtrl(this, idFolder);
  folder->SetName("folder");
  grid->Add(folderLabel, 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(folder, 1, wxEXPAND);
  // The first entry is the one preselected: "anonymous" for FTP, "DEMO" otherwise.
  const CredentialRows rows = credentialRows(
      this, grid, ftp ? loginCombo(this, {"anonymous", "ftp"}) : loginCombo(this, {"DEMO"}));
  login = rows.login;
  password = rows.password;
  save = rows.save;
  hintLabel = rows.hint;
  auto* more = new wxButton(this, idOptions, "Дополнительно ...");
  more->SetName("options");
  auto* buttons = vWxOkCancelRow(this, &ok, more);
  auto* all = new wxBoxSizer(wxVERTICAL);
  all->Add(grid, 0, wxEXPAND | wxALL, 10);
  all->Add(save, 0, wxLEFT | wxRIGHT, 10);
  all->Add(hintLabel, 0, wxEXPAND | wxALL, 10);
  all->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);

  if (ftp) {
    SetTitle("FTP сервер с пополнениями");
  } else {
    // The folder controls are hidden, not left out, so OnOk can read the field in both forms.
    folderLabel->Hide();
    folder->Hide();
  }
  vProgramSettings* settings = vProgramSettings::global();
  if (mode & vDlgNew) {
    if (ftp) {
      vString h = settings ? settings->getDefaultFtpServerName() : vString();
      vString p = settings ? settings->getDefaultFtpServerPort() : vString("21");
      vString f = settings ? settings->getDefaultFtpServerPath() : vString("/to");
      host->SetValue(vWxFromCp(h));
      port->SetValue(vWxFromCp(p));
      folder->SetValue(vWxFromCp(f));
      name->SetValue(vWxFromCp(h) + ":" + vWxFromCp(p) + "/" + vWxFromCp(f));
      hintLabel->Hide();
    } else {
      // Without program settings the host stays empty and the port is 5005. The title is made of
      // both: host "srv" and port "5005" give "srv:5005".
      vString h = settings ? settings->getDefaultServerName() : vString();
      vString p = settings ? settings->getDefaultServerPort() : vString("5005");
      host->SetValue(vWxFromCp(h));
      port->SetValue(vWxFromCp(p));
      name->SetValue(vWxFromCp(h) + ":" + vWxFromCp(p));
    }
    login->SetSelection(0);
  } else if (*var) {
    // The address of an existing source is only shown. What can be changed here is its name,
    // login, password and the options.
    vDataSource& s = **var;
    host->SetEditable(false);
    port->SetEditable(false);
    folder->SetEditable(false);
    s.emptyPool();
    if (s.isError()) {
      // For the errors vCountdown counts for, OK is pressed automatically when the time runs out,
      // so the connection can be retried with nobody at the screen. The timer ticks once a second,
      // and the length comes from the program's settings.
      if (vCountdown::countsFor(s.getCode())) {
        count.start(vWxRemoteUpdateSeconds());
        timer.Start(1000);
        ok->SetFocus();
      }
      hintLabel->SetLabel(errorText(s));
    } else if (ftp) {
      hintLabel->Hide();
    }
    name->SetValue(vWxFromCp(s.getName()));
    host->SetValue(vWxFromCp(s.getHost()));
    port->SetValue(vWxFromCp(s.getPort()));
    if (ftp) folder->SetValue(vWxFromCp(static_cast<vFTPSource&>(s).getFolder()));
    if (s.getLogin().isEmpty()) {
      login->SetSelection(0);
    } else {
      login->SetValue(vWxFromCp(s.getLogin()));
      password->SetValue(vWxFromCp(s.getPassword()));
    }
    save->SetValue(s.savesPassword());
    // The options dialog works on this copy. The source itself is not touched before OnOk, so
    // cancelling this dialog drops changes made there as well.
    options.useProxy = s.usesProxy();
    options.proxyHost = s.getProxyHost();
    options.proxyPort = s.getProxyPort();
    options.proxyLogin = s.getProxyLogin();
    options.proxyPassword = s.getProxyPassword();
    options.useCache = s.cachesAnswers();
  }
  // Set before the sizer is fitted, so the button is measured with the label it starts with.
  ok->SetLabel(vWxFromCp(count.okText()));
  SetSizerAndFit(all);
  SetDefaultItem(ok);
  hintLabel->startBlink();
  Bind(wxEVT_TIMER, &CRemoteServerDlg::onTimer, this, idCountdown);
  ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOk(); });
  more->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOptions(); });
}

CRemoteServerDlg::~CRemoteServerDlg() {
  timer.Stop();
  if (remoteOpen == this) remoteOpen = nullptr;
}

// Each tick renews the label of OK. When the count runs out the timer is stopped first, then the
// dialog is accepted just as if the button had been pressed.
void CRemoteServerDlg::onTimer(wxTimerEvent&) {
  if (count.tick()) {
    timer.Stop();
    ok->SetLabel("OK");
    OnOk();
    return;
  }
  ok->SetLabel(vWxFromCp(count.okText()));
}

void CRemoteServerDlg::OnOptions() {
  // Opening the options ends the countdown for good, otherwise the dialog could accept itself
  // while the user is still working in the window above it.
  timer.Stop();
  count.stop();
  ok->SetLabel("OK");
  // For a new source *var may still be null; the options dialog then only disables clearing the
  // cache.
  CConnectionOptionsDlg dlg(*var, options, (mode & vDlgFtp) != 0, this);
  dlg.ShowModal();
}

// Stores the fields and closes without connecting. A new source is created here and not earlier,
// so Cancel has nothing to undo in this dialog.
void CRemoteServerDlg::OnOk() {
  timer.Stop();
  const vString n = vWxToCp(name->GetValue()), h = vWxToCp(host->GetValue()),
                p = vWxToCp(port->GetValue()), l = vWxToCp(login->GetValue()),
                pw = vWxToCp(password->GetValue()), f = vWxToCp(folder->GetValue());
  if (mode & vDlgNew) {
    // A new source without a proxy gets an empty proxy host, even if one was typed before the box
    // was unticked.
    if (!options.useProxy) options.proxyHost.clear();
    vDataSource* s = (mode & vDlgFtp) ? new vFTPSource(h.c_str(), p.c_str(), listShell())
                                      : new vDataSource(h.c_str(), p.c_str(), listShell());
    *var = s;
    // A new source is only added to the list here; the module list and the source list are written
    // below for an existing one.
    if (vDataSources()) vDataSources()->add(s);
  }
  if (!*var) return;
  vDataSource& s = **var;
  s.setConnection(n.c_str(), l.c_str(), pw.c_str(), options.useProxy, options.proxyHost.c_str(),
                  options.proxyPort.c_str(), options.proxyLogin.c_str(),
                  options.proxyPassword.c_str(), options.useCache);
  s.setSavePassword(save->GetValue());
  if (mode & vDlgFtp) static_cast<vFTPSource&>(s).setFolder(f.c_str());
  if (mode & vDlgExisting) {
    s.writeModuleList();
    if (vDataSources()) vDataSources()->save();
  }
  endDialog(this, wxID_OK);
}

// ------------------------------------------------------------ options

namespace {

// A stack of three disks, 32 by 32, on the window's own background.
wxBitmap cacheBitmap() {
  wxBitmap b(32, 32);
  wxMemoryDC dc(b);
  dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
  dc.Clear();
  dc.SetPen(wxPen(wxColour(40, 60, 110)));
  // Drawn from the bottom up, at y = 22, 14 and 6, so that each disk overlaps the lid of the one
  // below it. The lowest edge is 22 + 8 = 30 and the highest lid starts at 6 - 4 = 2, both inside
  // the 32 pixels.
  for (int k = 2; k >= 0; --k) {
    const int y = 6 + 8 * k;
    dc.SetBrush(wxBrush(wxColour(120, 150, 210)));
    dc.DrawRectangle(4, y, 24, 8);
    dc.SetBrush(wxBrush(wxColour(180, 200, 240)));
    dc.DrawEllipse(4, y - 4, 24, 8);
  }
  // The bitmap must be released from the DC before it is used elsewhere.
  dc.SelectObject(wxNullBitmap);
  return b;
}

} // namespace

CConnectionOptionsDlg::CConnectionOptionsDlg(vDataSource* s, vConnOptions& o, bool ftp,
                                             wxWindow* parent)
    : CResizableDialog(parent, 434, "Дополнительно", vWxDialogProfile()), source(s), options(o) {
  SetId(434);
  SetName("connectionOptions");
  useProxy = new wxCheckBox(this, idUseProxy, "Подключение через прокси-сервер");
  useProxy->SetName("useProxy");
  auto* grid = new wxFlexGridSizer(2, 6, 8);
  grid->AddGrowableCol(1);
  host = row(this, grid,
             "Хост :", new wxTextCtrl(this, idHost, "", wxDefaultPosition, wxSize(220, -1)),
             "proxyHost");
  port = row(this, grid, "Порт :", new wxTextCtrl(this, idPort), "proxyPort");
  login = row(this, grid, "Имя", new wxTextCtrl(this, idLogin), "proxyLogin");
  password = row(
      this, grid, "Пароль",
      new wxTextCtrl(this, idProxyPassword, "", wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD),
      "proxyPassword");
  auto* detect = new wxButton(this, idDetect, "Определить");
  detect->SetName("detect");
  auto* cacheBox = new wxStaticBoxSizer(wxVERTICAL, this, "Параметры кеширования");
  cacheBox->GetStaticBox()->SetId(idCacheGroup);
  useCache = new wxCheckBox(cacheBox->GetStaticBox(), idUseCache, "Использовать кеширование");
  useCache->SetName("useCache");
  clear = new wxButton(cacheBox->GetStaticBox(), idClearCache, "Очистить кеш");
  clear->SetName("clearCache");
  busy = new wxActivityIndicator(cacheBox->GetStaticBox(), idAnimation);
  busy->SetName("clearing");
  busy->Hide();
  auto* cacheRow = new wxBoxSizer(wxHORIZONTAL);
  cacheRow->Add(clear);
  cacheRow->Add(busy, 0, wxLEFT | wxALIGN_CENTER_VERTICAL, 8);
  // The group's picture (1472): a store of kept answers, a stack of disks.
  auto* cacheIcon = new wxStaticBitmap(cacheBox->GetStaticBox(), idCacheIcon, cacheBitmap());
  cacheIcon->SetName("cacheIcon");
  auto* cacheColumn = new wxBoxSizer(wxVERTICAL);
  cacheColumn->Add(useCache, 0, wxALL, 4);
  cacheColumn->Add(cacheRow, 0, wxALL, 4);
  auto* cacheLine = new wxBoxSizer(wxHORIZONTAL);
  cacheLine->Add(cacheIcon, 0, wxALL | wxALIGN_CENTER_VERTICAL, 6);
  cacheLine->Add(cacheColumn, 1);
  cacheBox->Add(cacheLine, 0, wxEXPAND);
  wxButton* ok = nullptr;
  auto* buttons = vWxOkCancelRow(this, &ok);
  auto* all = new wxBoxSizer(wxVERTICAL);
  all->Add(useProxy, 0, wxALL, 10);
  all->Add(grid, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
  all->Add(detect, 0, wxALL, 10);
  all->Add(cacheBox, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
  all->Add(buttons, 0, wxEXPAND | wxALL, 10);

  useProxy->SetValue(options.useProxy);
  host->SetValue(vWxFromCp(options.proxyHost));
  port->SetValue(vWxFromCp(options.proxyPort));
  login->SetValue(vWxFromCp(options.proxyLogin));
  password->SetValue(vWxFromCp(options.proxyPassword));
  useCache->SetValue(options.useCache);
  // Without a source there is no cache to clear.
  clear->Enable(source != nullptr);
  // For FTP the whole cache group disappears, but the check box keeps the value loaded above, so
  // onOk writes it back unchanged.
  if (ftp) cacheBox->GetStaticBox()->Hide();
  enableProxy();
  SetSizerAndFit(all);
  useProxy->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { enableProxy(); });
  detect->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Detect(); });
  clear->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ClearCache(); });
  ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { onOk(); });
}

CConnectionOptionsDlg::~CConnectionOptionsDlg() {
  // Destroying a std::thread that is still joinable ends the program, and the worker uses this
  // dialog and the source. Closing during a clearing therefore waits until it is done.
  if (cleaner.joinable()) cleaner.join();
}

void CConnectionOptionsDlg::enableProxy() {
  const bool on = useProxy->GetValue();
  // Disabled fields keep their text, so ticking the box again brings the old entries back.
  for (wxTextCtrl* t : {host, port, login, password}) t->Enable(on);
}

// Fills the fields from the proxy settings found through the two readers. Nothing reaches the
// options before OK.
void CConnectionOptionsDlg::Detect(const vEnvReader& env, const vGSettingsReader& gs) {
  vDetectedProxy found;
  vString h, p;
  // Finding a proxy is not enough, its list must also yield a host and a port. If either step
  // fails the proxy is switched off and the text in the fields stays.
  if (!vDetectProxy(env, gs, found) || !vParseProxyList(found.list.c_str(), h, p)) {
    useProxy->SetValue(false);
    enableProxy();
    return;
  }
  useProxy->SetValue(true);
  host->SetValue(vWxFromCp(h));
  port->SetValue(vWxFromCp(p));
  // A login or password is replaced only if one was found, so typed ones survive a detection that
  // brings just host and port.
  if (!found.login.isEmpty()) login->SetValue(vWxFromCp(found.login));
  if (!found.password.isEmpty()) password->SetValue(vWxFromCp(found.password));
  enableProxy();
}

void CConnectionOptionsDlg::ClearCache() {
  // The thread stays joinable until the handler posted at its end has joined it, so a second call
  // during that time does nothing.
  if (!source || cleaner.joinable()) return;
  clear->Disable();
  busy->Show();
  busy->Start();
  Layout();
  vDataSource* s = source;
  // The files go on a worker; the dialog waits for it before it goes.
  cleaner = std::thread([this, s] {
    s->clearCache(nullptr, true);
    // Controls may be touched only on the GUI thread, so the worker posts the rest there. Posting
    // is its last step, so the join hardly waits.
    CallAfter([this] {
      if (cleaner.joinable()) cleaner.join();
      busy->Stop();
      busy->Hide();
      clear->Enable();
      Layout();
    });
  });
}

// Writes through the reference into the caller's options; Cancel leaves them as they were. The
// proxy fields are stored even when the proxy is off.
void CConnectionOptionsDlg::onOk() {
  options.useProxy = useProxy->GetValue();
  options.proxyHost = vWxToCp(host->GetValue());
  options.proxyPort = vWxToCp(port->GetValue());
  options.proxyLogin = vWxToCp(login->GetValue());
  options.proxyPassword = vWxToCp(password->GetValue());
  options.useCache = useCache->GetValue();
  endDialog(this, wxID_OK);
}

// ------------------------------------------------------------ hooks

void InstallConnectionDialogs(vShellPort& h) {
  // Returns true only when the user accepted. A call while such a dialog is already open returns
  // false at once instead of stacking a second one.
  h.loginDialog = [](vDataSource& source) {
    if (isLocalBaseDlgOpen()) return false;
    // Existing mode never replaces the source, so the address of a local pointer is enough for the
    // dialog.
    vDataSource* s = &source;
    CLocalBaseDlg dlg(vDlgExisting, &s, CMainFrame::instance(), false);
    return dlg.ShowModal() == wxID_OK;
  };
  // A countdown that runs out accepts the dialog too, so true does not prove that a user pressed
  // OK.
  h.connectionDialog = [](vDataSource& source) {
    if (isRemoteServerDlgOpen()) return false;
    vDataSource* s = &source;
    CRemoteServerDlg dlg(vDlgExisting, &s, CMainFrame::instance());
    return dlg.ShowModal() == wxID_OK;
  };
}
