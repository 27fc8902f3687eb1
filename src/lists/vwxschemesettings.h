// The scheme's settings dialog (794, "Настройки схемы") over its core
// (CSchemeSettings, vschemesettings.h): the modules whose documents the
// scheme shows, the central module's link types with their colours, the
// "Цвет..." button that opens the colour dialog for the selected type, and
// "OK", which keeps the choices in the program's profile. Laid out with
// sizers, Russian throughout, usable from the keyboard.
#pragma once

#include <wx/dialog.h>

#include <memory>
#include <vector>

#include "lists/vschemesettings.h"

class CCheckListBoxEx;
class CColorButton;
class CColorCheckList;
class wxButton;

class CSchemeSettingsDlg : public wxDialog {
 public:
  CSchemeSettingsDlg(vInfoModule* central, std::vector<vModuleFlag>& flags, vsLinkList& links,
                     wxWindow* parent);
  ~CSchemeSettingsDlg() override;

  CCheckListBoxEx* moduleList() const { return modules; }
  CColorCheckList* linkTypeList() const { return types; }
  CColorButton* colourButton() const { return colour; }
  CSchemeSettings& model() { return settings; }

 private:
  void fillModules();
  void fillLinkTypes();
  void onTypeSelected();
  void onTypeChecked(int item);
  void onModuleChecked(int item);
  void onColourChosen(int32_t value);
  void onOk(wxCommandEvent& event);
  int selectedType() const;

  CSchemeSettings settings;
  CCheckListBoxEx* modules = nullptr;
  CColorCheckList* types = nullptr;
  CColorButton* colour = nullptr;
  // The link types' entries for the list's items (key: type index, value:
  // its colour).
  std::vector<std::unique_ptr<class keyValueEntry>> entries;
};
