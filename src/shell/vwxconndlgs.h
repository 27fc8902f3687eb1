// The dialogs of one data source: the local module base
// ("Сервер локальных модулей"), a remote server or FTP update source
// ("Сервер удаленного доступа", "FTP сервер с пополнениями") and its
// further options ("Дополнительно": proxy and answer cache). The local
// dialog proves the login by connecting before it closes and never blocks
// while it waits (OK is off); the remote dialog of a source whose last
// connection failed counts down and applies by itself. Each of the two keeps
// a process-wide mark while it is open. All three can be sized and keep
// their placement in the profile; the hint under the login blinks (two
// seconds shown, half a second hidden) for as long as its dialog is open.
#pragma once

#include <wx/timer.h>

#include <atomic>
#include <thread>

#include "connect/vclient.h"
#include "connect/vconndialogs.h"
#include "shell/vwxresizabledialog.h"

class CStatusLabel;
class vDataSource;
struct vShellPort;
class wxActivityIndicator;
class wxButton;
class wxCheckBox;
class wxComboBox;
class wxStaticText;
class wxTextCtrl;

// Mode flags.
constexpr uint32_t vDlgNew = 1, vDlgExisting = 2, vDlgFtp = 8;

class CLocalBaseDlg : public CResizableDialog, public vAnswerTarget {
 public:
  // source: the caller's variable; a new source is stored there on OK.
  // prove: OK connects before the dialog ends; the request road, which
  // opens the dialog with the base closed and resends the failed request
  // itself, asks without.
  CLocalBaseDlg(uint32_t mode, vDataSource** source, wxWindow* parent, bool prove = true);
  ~CLocalBaseDlg() override;

  // OK: applies the login and connects; the dialog ends when the answer says
  // the source is connected.
  void OnOk();
  // Cancel: a source this dialog made is taken out of the list again.
  void OnCancel();
  void onNotify(uint32_t code, const void* value) override;
  bool waiting() const { return isWaiting; }
  wxString hint() const;
  CStatusLabel* hintControl() const { return hintLabel; }

 private:
  void finish(int code);
  uint32_t mode;
  vDataSource** var;
  bool prove;
  vDataSource* made = nullptr;
  bool isWaiting = false;
  wxTextCtrl* name = nullptr;
  wxTextCtrl* path = nullptr;
  wxButton* browse = nullptr;
  wxComboBox* login = nullptr;
  wxTextCtrl* password = nullptr;
  wxCheckBox* save = nullptr;
  CStatusLabel* hintLabel = nullptr;
  wxButton* ok = nullptr;
};

// The working copies of the options dialog.
struct vConnOptions {
  bool useProxy = false;
  vString proxyHost, proxyPort, proxyLogin, proxyPassword;
  bool useCache = false;
};

class CRemoteServerDlg : public CResizableDialog {
 public:
  CRemoteServerDlg(uint32_t mode, vDataSource** source, wxWindow* parent);
  ~CRemoteServerDlg() override;

  void OnOk();
  void OnOptions();
  const vCountdown& countdown() const { return count; }
  // Stops the countdown's clock where it stands (pictures and tests look at
  // one moment of it).
  void FreezeCountdown() { timer.Stop(); }
  CStatusLabel* hintControl() const { return hintLabel; }

 private:
  void onTimer(wxTimerEvent&);
  uint32_t mode;
  vDataSource** var;
  vConnOptions options;
  vCountdown count;
  wxTimer timer;
  wxTextCtrl* name = nullptr;
  wxTextCtrl* host = nullptr;
  wxTextCtrl* port = nullptr;
  wxTextCtrl* folder = nullptr;
  wxComboBox* login = nullptr;
  wxTextCtrl* password = nullptr;
  wxCheckBox* save = nullptr;
  CStatusLabel* hintLabel = nullptr;
  wxButton* ok = nullptr;
};

class CConnectionOptionsDlg : public CResizableDialog {
 public:
  CConnectionOptionsDlg(vDataSource* source, vConnOptions& options, bool ftp, wxWindow* parent);
  ~CConnectionOptionsDlg() override;

  // "Определить" with the given readers (the system's by default).
  void Detect(const vEnvReader& env = vSystemEnv, const vGSettingsReader& gs = vSystemGSettings);
  void ClearCache();
  bool clearing() const { return cleaner.joinable(); }

 private:
  void enableProxy();
  void onOk();
  vDataSource* source;
  vConnOptions& options;
  std::thread cleaner;
  wxCheckBox* useProxy = nullptr;
  wxTextCtrl* host = nullptr;
  wxTextCtrl* port = nullptr;
  wxTextCtrl* login = nullptr;
  wxTextCtrl* password = nullptr;
  wxCheckBox* useCache = nullptr;
  wxButton* clear = nullptr;
  wxActivityIndicator* busy = nullptr;
};

bool isLocalBaseDlgOpen();
bool isRemoteServerDlgOpen();

// The shell's side of the request road: a failed login of the local base
// opens its dialog, a failed connection of a remote source its dialog.
void InstallConnectionDialogs(vShellPort& shell);
