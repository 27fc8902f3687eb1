// The list's dialogs: 315 "Параметры сортировки" (CSortParamsDlg), 489
// "Подтвердите" (CConfirmDlg) and 741 "Установить поле карты"
// (CSetCardFieldDlg). Their decisions live in vsortparams.h and
// vcardfieldvalue.h; these are the windows, laid out with sizers.
#pragma once

#include <wx/dialog.h>

#include <array>
#include <string>
#include <vector>

#include "lists/vsortparams.h"

struct vCardFieldAsk;

class vsSortSpec;
class wxButton;
class wxCheckBox;
class wxListBox;
class wxRadioButton;
class wxStaticText;
class wxTextCtrl;

class CSortParamsDlg : public wxDialog {
 public:
  // spec: edited in place on OK, untouched on Cancel.
  CSortParamsDlg(wxWindow* parent, const std::vector<vSortField>& fields, vsSortSpec& spec);

  // Refill one list and select the field (0: the none-entry or the first).
  void fillFirst(int32_t id);
  void fillSecond(int32_t id);
  void fillThird(int32_t id);
  // The field id chosen on a level (1-3); 0 for none.
  int32_t selectedField(int32_t level) const;
  wxListBox* list(int32_t level) const { return lists[size_t(level - 1)]; }
  wxCheckBox* reverseBox() const { return reverse; }
  wxCheckBox* onShowBox() const { return onShow; }

 private:
  void fill(int32_t level, int32_t id);
  void onOk(wxCommandEvent& event);

  std::vector<vSortField> fields;
  vsSortSpec& spec;
  std::array<wxListBox*, 3> lists{};
  wxCheckBox* reverse = nullptr;
  wxCheckBox* onShow = nullptr;
};

class CConfirmDlg : public wxDialog {
 public:
  // The answers of ShowModal: "Заменить" wxID_OK, "Дописать" idAppend,
  // "Отмена" wxID_CANCEL (the default button).
  static constexpr int idAppend = wxID_HIGHEST + 489;
  // fileName: UTF-8.
  CConfirmDlg(const std::string& fileName, bool canAppend, wxWindow* parent);
  wxButton* appendButton() const { return append; }
  wxStaticText* message() const { return text; }

 private:
  wxButton* append = nullptr;
  wxStaticText* text = nullptr;
};

class CSetCardFieldDlg : public wxDialog {
 public:
  // "Установить связь" wxID_OK, "Заполнить поле" idFill, "Отмена"
  // wxID_CANCEL.
  static constexpr int idFill = wxID_HIGHEST + 741;
  // Texts UTF-8; value: in the proposed value, out the result.
  CSetCardFieldDlg(const std::string& fieldName, int32_t maxLength, const std::string& oldValue,
                   std::string* value, wxWindow* parent);
  // Switches the caller may turn off before ShowModal.
  bool linksAllowed = true;
  bool fillingAllowed = true;
  bool placementAllowed = true;
  // In and out: "3-5,10".
  std::string linkedDocuments;

  int ShowModal() override;
  wxTextCtrl* newValueBox() const { return newValue; }
  wxTextCtrl* linkedBox() const { return linked; }
  wxButton* fillButton() const { return fill; }
  wxButton* linkButton() const { return link; }
  wxRadioButton* placementButton(int32_t placement) const { return radios[size_t(placement)]; }

 private:
  void finish(int code);
  void pickListFile();

  std::string fieldName;
  int32_t maxLength;
  std::string oldValue;
  std::string* value;
  wxTextCtrl* newValue = nullptr;
  wxTextCtrl* linked = nullptr;
  wxButton* fill = nullptr;
  wxButton* link = nullptr;
  std::array<wxRadioButton*, 3> radios{};
};

// The field dialog of a document window's "Установить поле карты" over
// parent: a vCardFieldAnswer, the texts of ask changed after an answer.
int32_t vAskCardField(wxWindow* parent, vCardFieldAsk& ask);
