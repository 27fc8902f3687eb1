// The module design wizard's windows: the wizard of five pages (the
// introduction only for a new module), the field dialog and the search page
// editor with its preview. The work is the core's (vmodulewizard.h).
#pragma once

#include <wx/dialog.h>
#include <wx/wizard.h>

#include <memory>
#include <string>

#include "admin/vmodulewizard.h"
#include "searchforms/vsearchsheetcore.h"

class CMainFrame;
class wxButton;
class wxCheckBox;
class wxChoice;
class wxListCtrl;
class wxListEvent;
class wxNotebook;
class wxPanel;
class wxTextCtrl;

// "Поле шаблона": one field of the card; OK writes it.
class CFieldDlg : public wxDialog {
 public:
  CFieldDlg(wxWindow* parent, vsField& field);
  wxTextCtrl* nameEdit() const { return name; }
  wxChoice* typeChoice() const { return type; }
  wxListCtrl* valuesList() const { return values; }
  // Shows and enables the controls by the type entry and the name.
  void applyRule();

 private:
  void onOk();
  void addValue();
  void deleteValue();
  vsField& field;
  bool builtIn;
  wxTextCtrl* name;
  wxChoice* type;
  wxCheckBox* required;
  wxCheckBox* multi;
  wxCheckBox* shortKey;
  wxCheckBox* fast;
  wxCheckBox* autoFill;
  wxCheckBox* sortable;
  wxListCtrl* values;
  wxButton* addButton;
  wxButton* deleteButton;
  wxButton* ok;
};

// "Описание страницы": one search page of the module, with the page as the
// search window will show it below.
class CPageSheet : public wxDialog, private vSearchSheetHost {
 public:
  CPageSheet(wxWindow* parent, vInfoModule& module, vModuleTemplate& page);
  ~CPageSheet() override;
  wxChoice* typeChoice() const { return type; }
  wxChoice* quadrant(int q) const { return quadrants[q]; }
  wxTextCtrl* nameEdit() const { return name; }
  // The preview's tab of pages (rebuilt at each change).
  wxPanel* preview() const { return shown; }
  int32_t previewBuilds() const { return builds; }

 private:
  void refill();
  void rebuildPreview();
  void chosenIds(int32_t out[4]) const;
  void keepKeyboard(wxWindow* box);
  void onOk();
  vInfoModule& module;
  vModuleTemplate& page;
  vSearchSheetCore sheet;
  wxTextCtrl* name;
  wxChoice* type;
  wxChoice* quadrants[4];
  wxButton* ok;
  wxNotebook* book;
  wxPanel* shown = nullptr;
  int32_t builds = 0;
};

// The wizard over its core; RunWizard(firstPage()) runs it.
class CModuleWizardSheet : public wxWizard {
 public:
  CModuleWizardSheet(wxWindow* parent, vModuleWizard& core);
  wxWizardPage* firstPage() const { return first; }
  vModuleWizard& core() { return wizard; }
  // The Russian captions of the buttons, again after each page change.
  void relabel();

 private:
  vModuleWizard& wizard;
  wxWizardPage* first = nullptr;
};

// Runs the wizard for a new module (path empty) or on a description; the
// data sources stop around it. True when it finished.
bool vRunModuleWizard(wxWindow* owner, const std::string& path);
// "Новый модуль" and the opener of module descriptions.
void vInstallModuleWizard(CMainFrame& frame);
