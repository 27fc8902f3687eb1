// The "Процесс" window: a modeless dialog over the administration sheet
// that shows a running job from its model (vprocessmodel.h): the caption
// and status lines, the percentage and bar, the log, and the buttons
// "Прервать", "Выход" and "Обновить просмотр". While it shows a run it
// holds the sheet under it: keys and clicks on the sheet go nowhere, and the
// sheet cannot be closed. ("Выход" hides the window and gives the sheet
// back; the window serves the sheet's next run.)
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
  // The window shows the model and holds its parent until the model goes
  // (or the window is left by "Выход").
  CProcessDlg(wxWindow* parent, vProcessModel& model);
  ~CProcessDlg() override;

  // The process window showing a run now (the last shown), or null.
  static CProcessDlg* current();

  // Makes owner's process window ahead, hidden and showing nothing, so that
  // a run only fills and shows it (the sheet does it on its first idle
  // turn: making the window took the run's start some 50 ms). Returns the
  // one owner already has.
  static CProcessDlg* prepare(wxWindow* owner);
  // The window of a run over owner: the one kept (else the one owner's
  // window made ahead, else a new one) shows the run's model (the model
  // before is left without a window, the log starts empty) and holds the
  // owner again. A window serves every run of its owner.
  static CProcessDlg* showFor(wxWindow* owner, CProcessDlg* kept, vProcessModel& model);
  void showModel(vProcessModel& model);

  // A process window holds owner's input now.
  static bool holds(const wxWindow* owner);
  bool holdsOwner() const { return hold != nullptr; }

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
  explicit CProcessDlg(wxWindow* parent);
  // Leaves the run: the window hides and gives the owner back.
  void go();
  void holdOwner(bool on);

  class OwnerHold;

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
  bool placed = false;
  std::unique_ptr<OwnerHold> hold;
};
