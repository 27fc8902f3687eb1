// The module dialogs: "Модуль" (a module of the local base added from its
// folder, or an existing module's folders and hot keys), "Найдены модули"
// (the modules a search found, each with a tick), and the search's progress
// window "Поиск модулей..." with its "Прервать". The hot-key control keeps
// the key word of the system (virtual key, modifier flags above it).
#pragma once

#include <wx/dialog.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <memory>
#include <vector>

#include "connect/vconndialogs.h"
#include "shell/vwxresizabledialog.h"

class vDataSource;
class vInfoModule;
class vModuleSearch;
class wxButton;
class wxStaticText;
class wxTreeListCtrl;

// A hot-key field: shows the key as text and keeps its word; a key without
// a modifier becomes Ctrl plus the key; Backspace or Delete alone clear it.
class CHotKeyCtrl : public wxTextCtrl {
 public:
  CHotKeyCtrl(wxWindow* parent, wxWindowID id);
  void SetHotKey(uint16_t word);
  uint16_t GetHotKey() const { return key; }

 private:
  void onKey(wxKeyEvent& event);
  uint16_t key = 0;
};
// The virtual-key code of a wx key code (letters, digits, F1-F24, a few
// others); 0 for keys a hot key cannot use.
uint8_t vWxVirtualKey(int wxKeyCode);

class CModuleDlg : public CResizableDialog {
 public:
  // mode: 1 new module, 2 existing; module: the caller's variable; keys:
  // the frame's shortcut check and its answer to a module's new keys.
  CModuleDlg(vDataSource* source, vInfoModule** module, int32_t mode, wxWindow* parent,
             vConnWindowHooks keys = {});
  void OnOk();
  void FillFromModuleFolder(const wxString& folder);
  CHotKeyCtrl* showKey() { return showKeyCtrl; }
  CHotKeyCtrl* findKey() { return findKeyCtrl; }

 private:
  vDataSource* source;
  vInfoModule** var;
  int32_t mode;
  vConnWindowHooks keys;
  uint16_t shownShowKey = 0, shownFindKey = 0;
  wxTextCtrl* folder = nullptr;
  wxTextCtrl* texts = nullptr;
  wxTextCtrl* pictures = nullptr;
  wxTextCtrl* sources = nullptr;
  CHotKeyCtrl* showKeyCtrl = nullptr;
  CHotKeyCtrl* findKeyCtrl = nullptr;
};

class CFoundModulesDlg : public CResizableDialog {
 public:
  // found: the modules the search made (the caller's).
  CFoundModulesDlg(const std::vector<std::unique_ptr<vInfoModule>>& found, wxWindow* parent);
  // The ticked rows after OK (the dialog's result; nothing is written into
  // the modules).
  std::vector<size_t> chosen() const { return ticks.chosen(); }
  void Flip(size_t row);
  wxTreeListCtrl* tree() { return list; }

 private:
  vFoundTicks ticks;
  wxTreeListCtrl* list = nullptr;
  wxButton* ok = nullptr;
};

// The modeless progress window of a search: shows the folder being read,
// and "Прервать" stops the walk (what was found is kept).
class CModuleSearchDlg : public wxDialog {
 public:
  CModuleSearchDlg(vModuleSearch& search, wxWindow* parent);
  ~CModuleSearchDlg() override;
  bool cancelled() const;

 private:
  vModuleSearch& search;
  wxTimer timer;
  wxStaticText* status = nullptr;
};
