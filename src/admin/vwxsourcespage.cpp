/*
 * Queues a job that writes a module's source list to an .slf file, for the whole module or for the
 * documents named in a list file. A module change proposes an output path and resets the controls,
 * then onByList and onTextChanged narrow them to what the current input allows. queueJobs reads
 * the list file, if one is asked for, and passes the document numbers with the output path to
 * vMakeSourceListJob.
 */
#include "admin/vwxsourcespage.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filedlg.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "admin/vpagejobs.h"
#include "connect/vinfomodule.h"
#include "foundation/vlongset.h"
#include "foundation/vstatus.h"
#include "shell/vmessagebox.h"
#include "shell/vwxboxowner.h"
#include "shell/vwxconnutil.h"
#include "shell/vwximagebutton.h"
#include "storage/vslinechain.h"

CSourcesPage::CSourcesPage(CModuleAdminSheet& sheet)
    : CAdminPage(sheet, apSources, wxString::FromUTF8("Исходники"), prMaster) {
  SetName("sourcesPage");
  auto* frameBox =
      new wxStaticBoxSizer(wxVERTICAL, this, wxString::FromUTF8("Список исходных текстов"));
  wxWindow* box = frameBox->GetStaticBox();
  byList = new wxCheckBox(box, 1074, wxString::FromUTF8("По списку документов"), wxDefaultPosition,
                          wxDefaultSize, 0, wxDefaultValidator, "byList");
  listText = new wxTextCtrl(box, 1183, "", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                            "listFile");
  listBrowse = new wxButton(box, 1170, wxString::FromUTF8("Просмотр ..."), wxDefaultPosition,
                            wxDefaultSize, 0, wxDefaultValidator, "listBrowse");
  outputText = new wxTextCtrl(box, 1184, "", wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, "outputFile");
  outputBrowse = new wxButton(box, 1171, wxString::FromUTF8("Просмотр ..."), wxDefaultPosition,
                              wxDefaultSize, 0, wxDefaultValidator, "outputBrowse");
  auto pair = [](wxWindow* edit, wxWindow* button) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(edit, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    row->Add(button, 0, wxALIGN_CENTER_VERTICAL);
    return row;
  };
  frameBox->Add(byList, 0, wxALL, 6);
  frameBox->Add(pair(listText, listBrowse), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 6);
  frameBox->Add(new wxStaticText(box, wxID_ANY,
                                 wxString::FromUTF8("Поместить в файл списка исходников (slf)")),
                0, wxLEFT | wxRIGHT | wxTOP, 6);
  frameBox->Add(pair(outputText, outputBrowse), 0, wxEXPAND | wxALL, 6);
  body()->Add(frameBox, 1, wxEXPAND);
  listText->Disable();
  listBrowse->Disable();
  byList->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { onByList(); });
  // Both fields decide whether the job can be queued, so typing in either one rechecks the button.
  listText->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { onTextChanged(); });
  outputText->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { onTextChanged(); });
  listBrowse->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    wxFileDialog dialog(
        this, wxString::FromUTF8("Выбор списка документов"), wxEmptyString, wxEmptyString,
        wxString::FromUTF8("Списки документов (*.VDQ)|*.vdq;*.VDQ|Все файлы (*.*)|*"),
        wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    // SetValue sends wxEVT_TEXT, so a chosen file rechecks the queue button just as typing does.
    if (dialog.ShowModal() == wxID_OK) listText->SetValue(dialog.GetPath());
  });
  outputBrowse->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    wxFileDialog dialog(
        this, wxString::FromUTF8("Файл списка исходников"), wxEmptyString, outputText->GetValue(),
        wxString::FromUTF8("Файлы Списков загрузки (*.SLF)|*.slf;*.SLF|Все файлы (*.*)|*"),
        wxFD_SAVE);
    // The chosen name passes through vWithSlfExtension before it is shown, so the field holds the
    // very path that the job will use.
    if (dialog.ShowModal() == wxID_OK)
      outputText->SetValue(vWxFromCp(vWithSlfExtension(vWxToCp(dialog.GetPath()))));
  });
  onModuleChanged();
}

// The order matters: the loop first enables the whole set for a module, and onByList then disables
// the list fields again if the box is cleared. Without a module everything stays disabled and the
// old output path remains.
void CSourcesPage::onModuleChanged() {
  vInfoModule* module = selectedModule();
  // ChangeValue sends no text event, so the button is not judged halfway through; onByList does
  // that at the end.
  if (module)
    outputText->ChangeValue(vWxFromCp(vSourcesProposal(module->getDbPath(), module->isLocal())));
  for (wxWindow* w :
       std::initializer_list<wxWindow*>{listBrowse, outputBrowse, byList, outputText, listText})
    w->Enable(module != nullptr);
  if (queueButton()) queueButton()->Enable(module != nullptr);
  updateRunAfter();
  if (module) onByList();
}

// The list fields need both the ticked box and a module. Ends in onTextChanged because the box
// itself changes what input is required.
void CSourcesPage::onByList() {
  const bool on = byList->IsChecked() && selectedModule();
  listText->Enable(on);
  listBrowse->Enable(on);
  onTextChanged();
}

// The button may not exist yet when a text event arrives. Otherwise vSourcesQueueEnabled decides
// from the box and the two paths, and a missing module rules the job out.
void CSourcesPage::onTextChanged() {
  if (!queueButton()) return;
  queueButton()->Enable(selectedModule() &&
                        vSourcesQueueEnabled(byList->IsChecked(), vWxToCp(listText->GetValue()),
                                             vWxToCp(outputText->GetValue())));
}

int32_t CSourcesPage::queueJobs() {
  vInfoModule* module = selectedModule();
  if (!module) return 0;
  // Stays empty when the list box is cleared, which is how the job is given the whole module. A
  // list that fails to load ends the method with a message, so the failure cannot turn into a job
  // for everything.
  vLongSet numbers;
  if (byList->IsChecked()) {
    int32_t moduleId = int32_t(module->getId());
    const vString path = vDiskPath(vWxToCp(listText->GetValue()));
    if (!loadDocSetFile(path.c_str(), moduleId, numbers)) {
      vString error;
      numbers.getErrorText(error);
      vAskWindowBox(this, error.c_str(), vMbIconError);
      return 0;
    }
  }
  return addJob(
      vMakeSourceListJob(module, numbers, vDiskPath(vWxToCp(outputText->GetValue())), runAfter()));
}
