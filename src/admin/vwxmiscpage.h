// The page "Разное": the module operations without options of their own
// (clear, sort, generate pages, build the information field, calculate
// fields), a wait until a moment, and the appending of the documents of a
// document list with field values chosen on a card. The choices form two
// groups: one of each may be checked at once.
#pragma once

#include "admin/vwxadminpage.h"

class CDateTimeEdit;
class wxButton;
class wxRadioButton;
class wxTextCtrl;

class CMiscPage : public CAdminPage {
 public:
  explicit CMiscPage(CModuleAdminSheet& sheet);

  void onModuleChanged() override;
  int32_t queueJobs() override;
  void updateControls();

  wxRadioButton* choice(int id) const;
  CDateTimeEdit* dateEdit() const { return date; }
  CDateTimeEdit* timeEdit() const { return time; }
  wxTextCtrl* appendEdit() const { return appendFile; }

 private:
  int32_t queueAppend(vInfoModule* module);

  wxRadioButton* wait = nullptr;  // 1191
  wxRadioButton* clear = nullptr; // 1188
  wxRadioButton* sort = nullptr;  // 1189
  wxRadioButton* pages = nullptr; // 1190
  wxRadioButton* secondNone = nullptr;
  wxRadioButton* info = nullptr;   // 1192
  wxRadioButton* calc = nullptr;   // 1193, hidden
  wxRadioButton* append = nullptr; // 1194
  CDateTimeEdit* date = nullptr;
  CDateTimeEdit* time = nullptr;
  wxButton* dateButton = nullptr;
  wxTextCtrl* appendFile = nullptr;
  wxButton* appendBrowse = nullptr;
};
