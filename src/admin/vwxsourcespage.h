// The page "Исходники": the module's document sources written as a load
// list (".slf"), for the whole module or for the documents of a document
// list; the load page can load such a list again.
#pragma once

#include "admin/vwxadminpage.h"

class wxButton;
class wxCheckBox;
class wxTextCtrl;

class CSourcesPage : public CAdminPage {
 public:
  explicit CSourcesPage(CModuleAdminSheet& sheet);

  void onModuleChanged() override;
  int32_t queueJobs() override;

  wxCheckBox* byListBox() const { return byList; }
  wxTextCtrl* listEdit() const { return listText; }
  wxTextCtrl* outputEdit() const { return outputText; }

 private:
  void onByList();
  void onTextChanged();

  wxCheckBox* byList = nullptr;
  wxTextCtrl* listText = nullptr;
  wxButton* listBrowse = nullptr;
  wxTextCtrl* outputText = nullptr;
  wxButton* outputBrowse = nullptr;
};
