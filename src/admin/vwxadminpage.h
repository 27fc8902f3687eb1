// The base of the administration pages: each page chooses a module (a box
// with the page's rights filter), prepares one kind of operation from its
// controls and queues it as a job in the sheet's job list. The base holds
// what every page has: the row "Модуль :" with the module box and the "?"
// button, the box "Выполнять в случае успешного окончания предыдущей
// операции" and the queue button. A page puts its own controls into body().
#pragma once

#include <wx/panel.h>

#include <cstdint>
#include <memory>

#include "admin/vadminjob.h"
#include "admin/vadminpage.h"

class CImageButton;
class CModuleAdminSheet;
class CModuleCombo;
class vInfoModule;
class wxBoxSizer;
class wxCheckBox;

class CAdminPage : public wxPanel {
 public:
  // rights: the filter of the module box (vPageRights). queueButton: the
  // page has the queue button and check 1333 ("Общие" has neither).
  CAdminPage(CModuleAdminSheet& sheet, vAdminPageKind kind, const wxString& title, uint32_t rights,
             bool queueButton = true);
  ~CAdminPage() override;

  vAdminPageKind getKind() const { return kind; }
  const wxString& getTitle() const { return title; }

  // Refills the module box and selects the module (none: the one selected
  // now stays).
  virtual void setModule(vInfoModule* module);
  // The module changed: the page's controls follow it.
  virtual void onModuleChanged();
  // Queues the page's jobs (the queue button): 1 when queued.
  virtual int32_t queueJobs() { return 0; }
  // Check 1333 enabled or disabled (the sheet, after each change of the
  // queue).
  void enableRunAfter(bool on);
  // Enables check 1333 when a module passes the filter and the list holds
  // a job.
  void updateRunAfter();
  // The "?" button.
  virtual void showModuleInfo();
  // The selected module when it passes the filter, else null.
  vInfoModule* selectedModule() const;
  bool runAfter() const;
  void setRunAfter(bool on);
  // The queue row (run-after check, queue button) is made before the page's
  // own controls: once they are made, it goes after them in the Tab order.
  void keepQueueLast();
  // Hands the job to the sheet's job list: 1 when it was added (the list
  // shows its refusal otherwise).
  int32_t addJob(std::unique_ptr<CAdminJob> job);

  CModuleCombo* moduleBox() const { return combo; }
  wxCheckBox* runAfterBox() const { return after; }
  CImageButton* queueButton() const { return queue; }

 protected:
  // The sizer between the module row and the bottom row: the page's own
  // controls.
  wxBoxSizer* body() const { return bodySizer; }
  // A page without a module box of its own hides it (the "?" stays).
  void hideModuleBox();
  CModuleAdminSheet& sheet;

 private:
  vAdminPageKind kind;
  wxString title;
  CModuleCombo* combo = nullptr;
  wxWindow* comboLabel = nullptr;
  wxCheckBox* after = nullptr;
  CImageButton* queue = nullptr;
  wxBoxSizer* bodySizer = nullptr;
};
