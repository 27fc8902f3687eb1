// The server management window "Управление сервером": the users connected
// to a document server, a status line, and a button that starts the server
// when it is stopped and stops it when it runs. The work runs on the
// management client's worker; its reports come back through an answer bridge
// and drive the headless model (connect/vservercontrol.h).
#pragma once

#include <wx/dialog.h>

#include <memory>

#include "connect/vservercontrol.h"

class vAnswerBridge;
class wxButton;
class wxListCtrl;
class wxStaticBox;
class wxStaticText;

class CServerControlDlg : public wxDialog {
 public:
  CServerControlDlg(const char* host, int32_t port, const char* login, const char* password,
                    bool useProxy, const char* proxyHost, int32_t proxyPort, const char* proxyLogin,
                    const char* proxyPassword, wxWindow* parent);
  ~CServerControlDlg() override;

  // "Обновить" and "Старт"/"Стоп".
  void RefreshStatus();
  void StartOrStop();
  const vServerControlModel& model() const { return state; }

 private:
  int32_t onReport(vStatus* report);
  void showModel();

  std::unique_ptr<vServerControlClient> client;
  vServerControlModel state;
  std::unique_ptr<vAnswerBridge> bridge;
  wxStaticText* status = nullptr;
  wxButton* refresh = nullptr;
  wxButton* start = nullptr;
  wxStaticBox* group = nullptr;
  wxListCtrl* users = nullptr;
};
