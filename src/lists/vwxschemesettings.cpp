/*
 * Builds the dialog and carries edits between its controls and the settings object. The
 * constructor lays out the controls, binds their events and then fills both lists from settings.
 * From there each tick or colour change goes straight into settings, and only onOk saves them.
 * Each link type's list item holds a raw pointer to an entry owned by the dialog, which is how the
 * handlers get from a selected row back to its type.
 */
#include "lists/vwxschemesettings.h"

#include <wx/button.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "connect/vinfomodule.h"
#include "docwindows/vdocservices.h"
#include "docwindows/vwxdocservices.h"
#include "lists/vwxfavouritesdlg.h"
#include "shell/vwxconnutil.h"

CSchemeSettingsDlg::CSchemeSettingsDlg(vInfoModule* central, std::vector<vModuleFlag>& flags,
                                       vsLinkList&, wxWindow* parent)
    : wxDialog(parent, 794, wxString::FromUTF8("Настройки схемы"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE),
      settings(central, flags) {
  SetName("schemesettings");
  // The size is in dialog units, so both lists' minimum size grows with the dialog's font.
  const wxSize box = ConvertDialogToPixels(wxSize(242, 100));
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* modulesTitle =
      new wxStaticText(this, wxID_ANY, wxString::FromUTF8("Отображать связи с документами:"));
  sizer->Add(modulesTitle, 0, wxLEFT | wxRIGHT | wxTOP, 8);
  modules = new CCheckListBoxEx(this);
  modules->SetId(1445);
  modules->SetMinSize(box);
  sizer->Add(modules, 1, wxEXPAND | wxALL, 8);
  auto* typesTitle = new wxStaticText(this, 1444, wxString::FromUTF8("Отображаемые типы связей:"));
  sizer->Add(typesTitle, 0, wxLEFT | wxRIGHT, 8);
  types = new CColorCheckList(this);
  types->SetId(1240);
  types->SetMinSize(box);
  sizer->Add(types, 1, wxEXPAND | wxALL, 8);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  colour = new CColorButton(this, 1088, wxDefaultPosition, wxDefaultSize);
  colour->SetLabel(wxString::FromUTF8("Цвет..."));
  colour->setSampleSize(wxSize(16, 12));
  colour->SetBitmapPosition(wxLEFT);
  // Nothing is selected at first, so there is no type to colour; onTypeSelected enables the
  // button.
  colour->Disable();
  colour->SetDefault();
  colour->chosen = [this](int32_t value) { onColourChosen(value); };
  buttons->Add(colour, 0);
  buttons->AddStretchSpacer();
  auto* ok = new wxButton(this, wxID_OK, "OK");
  ok->SetName("ok");
  buttons->Add(ok, 0);
  sizer->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
  SetSizerAndFit(sizer);
  // Closing otherwise than with OK keeps nothing in the profile.
  SetEscapeId(wxID_CANCEL);

  types->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { onTypeSelected(); });
  types->Bind(wxEVT_CHECKLISTBOX, [this](wxCommandEvent& e) { onTypeChecked(e.GetInt()); });
  types->Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent& e) {
    // The strip at the left belongs to the tick box, so a double click there is passed on to the
    // list. With a 16-pixel small icon, x = 17 is skipped and x = 18 opens the colour choice.
    const int check = wxSystemSettings::GetMetric(wxSYS_SMALLICON_X, this);
    if (selectedType() != -1 && e.GetX() >= check + 2 && colour->IsEnabled())
      colour->choose();
    else
      e.Skip();
  });
  modules->Bind(wxEVT_CHECKLISTBOX, [this](wxCommandEvent& e) { onModuleChecked(e.GetInt()); });
  Bind(wxEVT_BUTTON, &CSchemeSettingsDlg::onOk, this, wxID_OK);

  // Filling can widen the types list and resize the dialog, so centring comes after it.
  fillModules();
  fillLinkTypes();
  CentreOnParent();
}

// Defined here because the header only forward-declares keyValueEntry, and destroying the
// unique_ptrs in entries needs the complete type.
CSchemeSettingsDlg::~CSchemeSettingsDlg() = default;

void CSchemeSettingsDlg::fillModules() {
  vInfoModule* central = settings.centralModule();
  modules->setCurrentModule(central ? int32_t(central->getId()) : -1);
  for (const CSchemeSettings::ModuleRow& row : settings.modules()) {
    // The tick goes to the index addModule returned, not to a loop counter. The module id stored
    // with the item is what onModuleChecked reads back.
    const int at = modules->addModule(vWxFromCp(row.name), row.moduleId);
    modules->check(at, row.checked);
  }
}

void CSchemeSettingsDlg::fillLinkTypes() {
  int widest = 0;
  for (const CSchemeSettings::TypeRow& row : settings.linkTypes()) {
    // Each entry has its own heap allocation, so the pointers given to the list stay valid when
    // the vector grows.
    entries.push_back(std::make_unique<keyValueEntry>(row.index, row.colour));
    const int at = types->addItem(vWxFromCp(row.text), intptr_t(entries.back().get()));
    types->check(at, row.checked);
    widest = std::max(widest, types->measureItemWidth(at));
  }
  if (types->count() == 0) {
    types->Disable();
    return;
  }
  // No item is selected yet; the list is as wide as its widest item.
  types->SetMinSize(wxSize(std::max(types->GetMinSize().x, widest), types->GetMinSize().y));
  // The new minimum width takes effect only once the sizer recomputes the dialog's size.
  GetSizer()->SetSizeHints(this);
}

int CSchemeSettingsDlg::selectedType() const {
  const int n = types->GetSelection();
  return n == wxNOT_FOUND || n >= types->count() ? -1 : n;
}

void CSchemeSettingsDlg::onTypeSelected() {
  const int n = selectedType();
  colour->Enable(n != -1);
  if (n == -1) return;
  const int32_t value = types->itemColor(n);
  if (value != colour->colour()) colour->setColour(value);
}

void CSchemeSettingsDlg::onTypeChecked(int) {
  // The dialog always acts on the selected item.
  const int n = selectedType();
  if (n == -1) return;
  // The entry's key, not the row number, tells settings which type is meant.
  const auto* entry = reinterpret_cast<const keyValueEntry*>(types->itemData(n));
  settings.checkLinkType(entry->key, types->isChecked(n));
}

void CSchemeSettingsDlg::onModuleChecked(int) {
  const int n = modules->GetSelection();
  if (n == wxNOT_FOUND || n >= modules->count()) return;
  settings.checkModule(int32_t(modules->itemData(n)), modules->isChecked(n));
}

void CSchemeSettingsDlg::onColourChosen(int32_t value) {
  const int n = selectedType();
  if (n == -1) return;
  auto* entry = reinterpret_cast<keyValueEntry*>(types->itemData(n));
  settings.setColour(entry->key, value);
  // The list's item points to this same entry, so it is changed in place; the list is not told,
  // hence the Refresh.
  entry->value = value;
  types->Refresh();
}

void CSchemeSettingsDlg::onOk(wxCommandEvent&) {
  settings.save();
  EndModal(wxID_OK);
}
