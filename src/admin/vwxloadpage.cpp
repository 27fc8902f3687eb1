/*
 * Gathers the document files to load and turns them into one load job for the selected module. The
 * text of the files edit is the shared state: typing, the file dialog and takeChosen() all end in
 * onFilesChanged(), which recounts the files and sets the queue button. onModuleChanged() switches
 * the controls with the selected module and then runs the same recount. The flag loadLists travels
 * beside the text and tells queueJobs() how that text is to be read, so both are set together.
 */
#include "admin/vwxloadpage.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filedlg.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "admin/vpagejobs.h"
#include "shell/vwxconnutil.h"
#include "shell/vwximagebutton.h"

CLoadPage::CLoadPage(CModuleAdminSheet& sheet, const char* text)
    : CAdminPage(sheet, apLoad, wxString::FromUTF8("Загрузка"), prMaster) {
  SetName("loadPage");
  auto* frameBox =
      new wxStaticBoxSizer(wxVERTICAL, this, wxString::FromUTF8("Загрузка документов"));
  wxWindow* box = frameBox->GetStaticBox();
  auto* label = new wxStaticText(box, 1335, wxString::FromUTF8("Файл(ы)"));
  files = new wxTextCtrl(box, 1183, "", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                         "files");
  browse = new wxButton(box, 1170, wxString::FromUTF8("Просмотр ..."), wxDefaultPosition,
                        wxDefaultSize, 0, wxDefaultValidator, "browse");
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(files, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  row->Add(browse, 0, wxALIGN_CENTER_VERTICAL);
  count = new wxStaticText(box, 1331, wxString::FromUTF8("Выбрано для загрузки: 0 документов."),
                           wxDefaultPosition, wxDefaultSize, 0, "count");
  copySources =
      new wxCheckBox(box, 1336, wxString::FromUTF8("Копировать исходные тексты"), wxDefaultPosition,
                     wxDefaultSize, 0, wxDefaultValidator, "copySources");
  fast = new wxCheckBox(box, 1337, wxString::FromUTF8("Быстрая загрузка"), wxDefaultPosition,
                        wxDefaultSize, 0, wxDefaultValidator, "fastLoad");
  copySources->SetValue(true);
  frameBox->Add(label, 0, wxLEFT | wxRIGHT | wxTOP, 6);
  frameBox->Add(row, 0, wxEXPAND | wxALL, 6);
  frameBox->Add(count, 0, wxLEFT | wxRIGHT | wxBOTTOM, 6);
  frameBox->Add(copySources, 0, wxLEFT | wxRIGHT | wxBOTTOM, 6);
  frameBox->Add(fast, 0, wxLEFT | wxRIGHT | wxBOTTOM, 6);
  body()->Add(frameBox, 1, wxEXPAND);
  browse->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { onBrowse(); });
  files->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { onFilesChanged(); });
  // ChangeValue raises no text event, so nothing is counted here; onModuleChanged() below does the
  // first count when a module is selected.
  if (text && *text) files->ChangeValue(vWxFromCp(text));
  onModuleChanged();
}

void CLoadPage::onFilesChanged() {
  const vString text = vWxToCp(files->GetValue());
  // The queue button may be null, hence the test; it needs both a module and a text that is not
  // empty.
  if (queueButton()) queueButton()->Enable(selectedModule() && !text.isEmpty());
  wxString line;
  line.Printf(wxString::FromUTF8("Выбрано для загрузки: %d документов."),
              int(vCountLoadFiles(text)));
  count->SetLabel(line);
}

void CLoadPage::onModuleChanged() {
  const bool module = selectedModule() != nullptr;
  for (wxWindow* w : std::initializer_list<wxWindow*>{browse, copySources, fast, files})
    w->Enable(module);
  // Enabled by the module alone at first; onFilesChanged() then switches it off again if the edit
  // is empty.
  if (queueButton()) queueButton()->Enable(module);
  updateRunAfter();
  if (module) onFilesChanged();
}

void CLoadPage::takeChosen(const std::vector<vString>& chosen, bool lists) {
  loadLists = lists;
  // SetValue raises wxEVT_TEXT, so the count and the queue button follow without a call from here.
  files->SetValue(vWxFromCp(vLoadFilesText(chosen)));
}

void CLoadPage::onBrowse() {
  wxFileDialog dialog(this, wxString::FromUTF8("Выбор файлов для загрузки"), wxEmptyString,
                      wxEmptyString,
                      wxString::FromUTF8("Файлы Текстов документов (*.SDF)|*.sdf;*.SDF|Файлы "
                                         "Списков загрузки (*.SLF)|*.slf;*.SLF|Все файлы (*.*)|*"),
                      wxFD_OPEN | wxFD_MULTIPLE | wxFD_FILE_MUST_EXIST);
  // The filter index is the list flag: 0 is documents, 1 is load lists. The dialog reopens on the
  // kind chosen last; "all files" (index 2) counts as documents, since only 1 sets the flag below.
  dialog.SetFilterIndex(loadLists ? 1 : 0);
  if (dialog.ShowModal() != wxID_OK) return;
  wxArrayString paths;
  dialog.GetPaths(paths);
  std::vector<vString> chosen;
  for (const wxString& p : paths) chosen.push_back(vWxToCp(p));
  takeChosen(chosen, dialog.GetFilterIndex() == 1);
}

int32_t CLoadPage::queueJobs() {
  vInfoModule* module = selectedModule();
  if (!module) return 0;
  // Independent bits joined by OR: both boxes ticked give loCopySources | loFast, none gives 0.
  const int32_t options =
      (copySources->IsChecked() ? loCopySources : 0) | (fast->IsChecked() ? loFast : 0);
  return addJob(
      vMakeLoadJob(module, vWxToCp(files->GetValue()), loadLists ? 1 : 0, options, runAfter()));
}
