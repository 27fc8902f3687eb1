// The page "Отгрузка" and its dialog "Отгрузка обновления" (503): an
// update of a module (the documents changed in a date range, or of a list)
// or the whole module is packed into a folder, and, when asked, carried to
// the same module on another data source and received there. The dialog
// queues the jobs; the executor runs them.
#pragma once

#include <wx/dialog.h>

#include <vector>

#include "admin/vwxadminpage.h"

class CDateTimeEdit;
class wxButton;
class wxCheckBox;
class wxChoice;
class wxRadioButton;
class wxTextCtrl;

class CShipUpdateDlg : public wxDialog {
 public:
  CShipUpdateDlg(vInfoModule& module, CModuleAdminSheet& sheet, bool runAfter, wxWindow* parent);

  // OK: the jobs queued; false (the dialog stays) after a message.
  bool queue();
  void applyEnabling();
  void validateTarget();

  wxTextCtrl* folderEdit() const { return folder; }
  wxRadioButton* ordinaryRadio() const { return ordinary; }
  wxRadioButton* wholeRadio() const { return whole; }
  wxCheckBox* rangeBox() const { return range; }
  CDateTimeEdit* fromEdit() const { return from; }
  CDateTimeEdit* toEdit() const { return to; }
  wxCheckBox* listBox() const { return listCheck; }
  wxTextCtrl* listEdit() const { return listFile; }
  wxCheckBox* indexesBox() const { return indexes; }
  wxRadioButton* floppyRadio() const { return floppy; }
  wxRadioButton* cdRadio() const { return cd; }
  wxRadioButton* unlimitedRadio() const { return unlimited; }
  wxTextCtrl* commentEdit() const { return comment; }
  wxCheckBox* receiveBox() const { return receive; }
  wxChoice* targetChoice() const { return targets; }
  wxButton* okButton() const { return ok; }

 private:
  void browseList();
  vInfoModule* target() const;

  vInfoModule& module;
  CModuleAdminSheet& sheet;
  bool runAfter;
  std::vector<vInfoModule*> targetModules;
  wxTextCtrl* folder = nullptr;
  wxRadioButton* ordinary = nullptr;
  wxRadioButton* whole = nullptr;
  wxCheckBox* range = nullptr;
  CDateTimeEdit* from = nullptr;
  CDateTimeEdit* to = nullptr;
  wxButton* fromButton = nullptr;
  wxButton* toButton = nullptr;
  wxCheckBox* listCheck = nullptr;
  wxTextCtrl* listFile = nullptr;
  wxButton* listBrowse = nullptr;
  wxCheckBox* indexes = nullptr;
  wxRadioButton* floppy = nullptr;
  wxRadioButton* cd = nullptr;
  wxRadioButton* unlimited = nullptr;
  wxTextCtrl* comment = nullptr;
  wxCheckBox* receive = nullptr;
  wxChoice* targets = nullptr;
  wxButton* ok = nullptr;
};

class CShipPage : public CAdminPage {
 public:
  explicit CShipPage(CModuleAdminSheet& sheet);
  void onModuleChanged() override;
  // Opens the shipping dialog for the module; it queues the jobs.
  int32_t queueJobs() override;
};
