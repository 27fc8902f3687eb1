// Dialog 648: the sessions logged into a module's folder. Waiting mode
// (before a job takes a busy module) watches the other workstations leave
// for up to 40 seconds and ends by itself as soon as the module is free;
// viewing mode (the pages' "?" for a module of the local base) lists every
// session. Modal; its result is always "Отмена": the caller looks at the
// sessions again.
#pragma once

#include <wx/timer.h>

#include <memory>

#include "admin/vlockwait.h"
#include "shell/vwxresizabledialog.h"

class vInfoModule;
class wxButton;
class wxImageList;
class wxListCtrl;

class CModuleLockWaitDlg : public CResizableDialog {
 public:
  // waiting: 1 wait for the module, 0 only show its users.
  CModuleLockWaitDlg(vInfoModule& module, bool waiting, wxWindow* parent);
  // A dialog over a lister of its own (the tests').
  CModuleLockWaitDlg(const vString& title, bool waiting, vLockWaitModel::Lister lister,
                     wxWindow* parent);
  ~CModuleLockWaitDlg() override;

  const vLockWaitModel& state() const { return *model; }

 private:
  void build();
  void fill();
  void onTimer(wxTimerEvent& event);

  std::unique_ptr<vLockWaitModel> model;
  std::unique_ptr<wxImageList> images;
  wxListCtrl* list = nullptr;
  wxButton* cancel = nullptr;
  wxTimer timer;
};

// The sessions of a module's database folder (the login list of the
// program): all, or those of other workstations.
std::vector<vString> vModuleSessions(vInfoModule& module, bool all);
