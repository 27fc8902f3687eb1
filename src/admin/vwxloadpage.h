// The page "Загрузка": the documents to load into a module, as files in the
// stored document format or as load lists; it queues a load job.
#pragma once

#include "admin/vwxadminpage.h"

class wxButton;
class wxCheckBox;
class wxStaticText;
class wxTextCtrl;

class CLoadPage : public CAdminPage {
 public:
  // text: the files the sheet was opened with (1251; may be empty).
  CLoadPage(CModuleAdminSheet& sheet, const char* text);

  void onModuleChanged() override;
  int32_t queueJobs() override;

  wxTextCtrl* filesEdit() const { return files; }
  // The files chosen as the file dialog returns them (the browse button's
  // work without the dialog).
  void takeChosen(const std::vector<vString>& chosen, bool loadLists);
  bool listMode() const { return loadLists; }

 private:
  void onBrowse();
  void onFilesChanged();

  bool loadLists = false;
  wxTextCtrl* files = nullptr;
  wxButton* browse = nullptr;
  wxStaticText* count = nullptr;
  wxCheckBox* copySources = nullptr;
  wxCheckBox* fast = nullptr;
};
