// The "Процесс" window: a modeless dialog over the administration sheet
// that shows a running job from its model (vprocessmodel.h): the caption
// and status lines, the percentage and bar, the log, and the buttons
// "Прервать", "Выход" and "Обновить просмотр". While it is open the sheet
// under it is disabled.
#pragma once

#include <wx/dialog.h>
#include <wx/timer.h>

#include <memory>

#include "admin/vprocessmodel.h"

class wxButton;
class wxGauge;
class wxStaticText;
class wxTextCtrl;

class CProcessDlg : public wxDialog, public vProcessDisplay {
 public:
  // The window shows the model and goes with it (or when closed).
  CProcessDlg(wxWindow* parent, vProcessModel& model);
  ~CProcessDlg() override;

  // The process window open now (the last made), or null.
  static CProcessDlg* current();

  // The window of a run over owner: kept, while it is open, shows the run's
  // model (the model before is left without a window, the log starts empty,
  // the owner is disabled again); else a new window is made and shown. A
  // window made once serves every run of its sheet until it is closed.
  static CProcessDlg* showFor(wxWindow* owner, CProcessDlg* kept, vProcessModel& model);
  void showModel(vProcessModel& model);

  // vProcessDisplay
  void refresh() override;
  void beep() override;
  bool confirmStop() override;
  int32_t askRetry(int32_t flags, const vString& text) override;
  int32_t askNextDisk(vString& path) override;
  void startTimer() override;
  void stopTimer() override;
  void close(bool ok) override;
  void modelGone() override;

  vProcessModel* model() const { return shown; }

 private:
  void onTimer(wxTimerEvent& event);
  void onCloseWindow(wxCloseEvent& event);
  void onIconize(wxIconizeEvent& event);
  void go();

  vProcessModel* shown;
  wxWindow* owner;
  wxTimer timer;
  wxStaticText* captionLine = nullptr;
  wxStaticText* statusLine = nullptr;
  wxStaticText* percent = nullptr;
  wxGauge* bar = nullptr;
  wxTextCtrl* log = nullptr;
  wxButton* refreshButton = nullptr;
  wxButton* exitButton = nullptr;
  wxButton* abortButton = nullptr;
  size_t logShown = 0;
  bool going = false;
};
