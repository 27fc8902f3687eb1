// The page "Модификация": the documents a list window marked for
// modification or removal ("modify.vdq" and "remove.vdq" in the module's
// folder), counted, with a warning when a list was made for another module;
// it queues the modification, then the removal. And the dialog
// "Файлы для модификации/удаления" (756) its ">>>" button opens to name
// the two lists.
#pragma once

#include <wx/dialog.h>

#include "admin/vpagejobs.h"
#include "admin/vwxadminpage.h"

class wxButton;
class wxCheckBox;
class wxStaticText;
class wxTextCtrl;

class CModifyFilesDlg : public wxDialog {
 public:
  CModifyFilesDlg(wxWindow* parent, const wxString& modifyPath, const wxString& removePath);
  wxString modifyPath() const;
  wxString removePath() const;
  wxTextCtrl* modifyEdit() const { return modifyText; }
  wxTextCtrl* removeEdit() const { return removeText; }

 private:
  void browse(wxTextCtrl* edit);

  wxTextCtrl* modifyText = nullptr;
  wxTextCtrl* removeText = nullptr;
};

class CModifyPage : public CAdminPage {
 public:
  // text: a modify list the sheet was opened with (1251; may be empty).
  CModifyPage(CModuleAdminSheet& sheet, const char* text);

  void onModuleChanged() override;
  int32_t queueJobs() override;
  // Counts the two lists again.
  void recount();
  void setPaths(const vString& modifyPath, const vString& removePath);

  const vString& modifyPath() const { return modifyFile; }
  const vString& removePath() const { return removeFile; }
  wxCheckBox* modifyBox() const { return modifyCheck; }
  wxCheckBox* removeBox() const { return removeCheck; }
  wxStaticText* modifyCount() const { return modifyCountText; }
  wxStaticText* removeCount() const { return removeCountText; }
  wxStaticText* warning() const { return status; }

 private:
  void setDefaultPaths();
  void onEditFiles();
  void updateQueueButton();

  vString modifyFile;
  vString removeFile;
  vListFileCount modifyList;
  vListFileCount removeList;
  wxCheckBox* modifyCheck = nullptr;
  wxCheckBox* removeCheck = nullptr;
  wxStaticText* modifyCountText = nullptr;
  wxStaticText* removeCountText = nullptr;
  wxStaticText* status = nullptr;
  wxButton* files = nullptr;
};
