/*
 * Keeps the paths of two document lists, shows how many documents each holds and queues
 * modification and removal jobs from them. A new path from a module change, setPaths() or the
 * small dialog is followed by recount(), which refreshes the counts, check boxes, warning line and
 * queue button together. The dialog edits texts of its own, and the page takes them over on OK
 * alone. queueJobs() passes on the paths with the counts of the last recount(), so the two must
 * not drift apart.
 */
#include "admin/vwxmodifypage.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filedlg.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "connect/vconnglobals.h"
#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "shell/vmessagebox.h"
#include "shell/vwxboxowner.h"
#include "shell/vwxconnutil.h"
#include "shell/vwximagebutton.h"

namespace {

// Each pattern stands in both cases because file names on GTK platforms are matched by case.
const char* const kListFilter = "Списки документов (*.VDQ)|*.vdq;*.VDQ|Все файлы (*.*)|*";

} // namespace

// ---------------------------------------------------------------- dialog 756

CModifyFilesDlg::CModifyFilesDlg(wxWindow* parent, const wxString& modifyPath,
                                 const wxString& removePath)
    : wxDialog(parent, 756, wxString::FromUTF8("Файлы для модификации/удаления"), wxDefaultPosition,
               wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER, "modifyFilesDlg") {
  auto* grid = new wxFlexGridSizer(3, 6, 6);
  grid->AddGrowableCol(1, 1);
  // Makes one grid row of label, edit and browse button, and returns the edit. This lambda runs
  // inside the constructor alone and may capture by reference; the button's handler lives on and
  // so copies the edit pointer.
  auto row = [&](int editId, int buttonId, const char* label, const wxString& text,
                 const char* name) {
    grid->Add(new wxStaticText(this, wxID_ANY, wxString::FromUTF8(label)), 0,
              wxALIGN_CENTER_VERTICAL);
    auto* edit = new wxTextCtrl(this, editId, text, wxDefaultPosition, wxSize(360, -1), 0,
                                wxDefaultValidator, name);
    grid->Add(edit, 1, wxEXPAND | wxALIGN_CENTER_VERTICAL);
    auto* button = new wxButton(this, buttonId, "...", wxDefaultPosition, wxDefaultSize,
                                wxBU_EXACTFIT, wxDefaultValidator, std::string(name) + "Browse");
    grid->Add(button, 0, wxALIGN_CENTER_VERTICAL);
    button->Bind(wxEVT_BUTTON, [this, edit](wxCommandEvent&) { browse(edit); });
    return edit;
  };
  modifyText = row(166, 1170, "Файл для модификации", modifyPath, "modifyFile");
  removeText = row(167, 1171, "Файл для удаления", removePath, "removeFile");
  auto* buttons = new wxStdDialogButtonSizer();
  auto* ok = new wxButton(this, wxID_OK, wxString::FromUTF8("ОК"));
  ok->SetDefault();
  buttons->AddButton(ok);
  buttons->AddButton(new wxButton(this, wxID_CANCEL, wxString::FromUTF8("Отмена")));
  // Realize puts the buttons in the platform's order and must follow the last AddButton.
  buttons->Realize();
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(grid, 1, wxEXPAND | wxALL, 10);
  column->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
  SetSizerAndFit(column);
  CentreOnParent();
}

wxString CModifyFilesDlg::modifyPath() const {
  return modifyText->GetValue();
}

wxString CModifyFilesDlg::removePath() const {
  return removeText->GetValue();
}

// Serves both rows: the edit's present text is offered as the file name, and a cancelled dialog
// leaves the edit as it was.
void CModifyFilesDlg::browse(wxTextCtrl* edit) {
  wxFileDialog dialog(this, wxString::FromUTF8("Выбор списка документов"), wxEmptyString,
                      edit->GetValue(), wxString::FromUTF8(kListFilter),
                      wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (dialog.ShowModal() == wxID_OK) edit->SetValue(dialog.GetPath());
}

// ---------------------------------------------------------------- the page

CModifyPage::CModifyPage(CModuleAdminSheet& sheet, const char* text)
    : CAdminPage(sheet, apModify, wxString::FromUTF8("Модификация"), prMaster) {
  SetName("modifyPage");
  auto* frameBox =
      new wxStaticBoxSizer(wxVERTICAL, this, wxString::FromUTF8("Документы, отмеченные в списках"));
  wxWindow* box = frameBox->GetStaticBox();
  auto* grid = new wxFlexGridSizer(3, 6, 10);
  // Makes one grid row and returns its check box; the count's label goes out through countText,
  // which refers to a member of the page.
  auto line = [&](int checkId, int countId, const char* label, const char* name,
                  wxStaticText*& countText) {
    auto* check = new wxCheckBox(box, checkId, wxString::FromUTF8(label), wxDefaultPosition,
                                 wxDefaultSize, 0, wxDefaultValidator, name);
    // A fixed width without automatic resizing keeps the right-aligned number in place as its
    // digits change.
    countText = new wxStaticText(box, countId, "0", wxDefaultPosition, wxSize(60, -1),
                                 wxALIGN_RIGHT | wxST_NO_AUTORESIZE, std::string(name) + "Count");
    grid->Add(check, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(countText, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(new wxStaticText(box, wxID_ANY, wxString::FromUTF8("документов.")), 0,
              wxALIGN_CENTER_VERTICAL);
    // A tick changes nothing but the queue button; the counts stay as recount() left them.
    check->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { updateQueueButton(); });
    return check;
  };
  modifyCheck = line(1392, 1331, "Модифицировать :", "modify", modifyCountText);
  removeCheck = line(1393, 1335, "Удалить :", "remove", removeCountText);
  status = new wxStaticText(box, 1131, "", wxDefaultPosition, wxSize(-1, 40), wxST_NO_AUTORESIZE,
                            "listWarning");
  status->SetForegroundColour(wxColour(192, 0, 0));
  files = new wxButton(box, 1170, ">>>", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                       "listFiles");
  files->SetToolTip(wxString::FromUTF8("Файлы для модификации/удаления"));
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(grid, 1, wxALIGN_TOP);
  row->Add(files, 0, wxALIGN_TOP);
  frameBox->Add(row, 0, wxEXPAND | wxALL, 6);
  frameBox->Add(status, 1, wxEXPAND | wxALL, 6);
  body()->Add(frameBox, 1, wxEXPAND);
  files->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { onEditFiles(); });
  // Must precede the opening text: it sets the module's default paths, which would otherwise
  // overwrite the list the page was opened with.
  onModuleChanged();
  if (text && *text) {
    modifyFile = vDiskPath(vString(text));
    // Opened on one list, the page drops the default removal list, so that nothing but the named
    // list is offered.
    removeFile.clear();
  }
  recount();
}

void CModifyPage::setDefaultPaths() {
  // Without a module the paths stay as they are, but the lists are still counted.
  if (vInfoModule* m = selectedModule()) vDefaultListPaths(m->getDbPath(), modifyFile, removeFile);
  recount();
}

void CModifyPage::setPaths(const vString& modifyPath, const vString& removePath) {
  modifyFile = modifyPath;
  removeFile = removePath;
  recount();
}

void CModifyPage::onModuleChanged() {
  const bool module = selectedModule() != nullptr;
  files->Enable(module);
  if (queueButton()) queueButton()->Enable(module);
  updateRunAfter();
  // A module change replaces paths picked by hand, as the default lists belong to the new module's
  // folder.
  setDefaultPaths();
}

void CModifyPage::recount() {
  vInfoModule* m = selectedModule();
  // Zero stands for "no module selected" when the lists are counted.
  const int32_t id = m ? int32_t(m->getId()) : 0;
  // Turns a module id into its quoted name for the counting function; an id not found among the
  // active modules gives an empty string.
  auto nameOf = [](int32_t moduleId) {
    vInfoModule* other = vActiveModules().findById(moduleId);
    return other ? other->getQuotedName() : vString();
  };
  modifyList = vCountListFile(modifyFile, id, nameOf);
  removeList = vCountListFile(removeFile, id, nameOf);
  // Sets the box from the count and drops an earlier choice: a list of 12 shows "12" with the box
  // ticked and enabled, an empty one shows "0" with it cleared and disabled.
  auto show = [](const vListFileCount& list, wxStaticText* count, wxCheckBox* check) {
    count->SetLabel(wxString::Format("%d", int(list.count)));
    check->SetValue(list.count != 0);
    check->Enable(list.count != 0);
  };
  show(modifyList, modifyCountText, modifyCheck);
  show(removeList, removeCountText, removeCheck);
  vString warnings(modifyList.warning);
  // The space goes in only between two texts: "A" and "B" give "A B", while "B" alone stays "B".
  if (!warnings.isEmpty() && !removeList.warning.isEmpty()) warnings.append(" ");
  warnings.append(removeList.warning);
  status->SetLabel(vWxFromCp(warnings));
  updateQueueButton();
}

void CModifyPage::updateQueueButton() {
  // One ticked box is enough, but a module must be selected as well.
  if (queueButton())
    queueButton()->Enable(selectedModule() &&
                          (modifyCheck->IsChecked() || removeCheck->IsChecked()));
}

void CModifyPage::onEditFiles() {
  CModifyFilesDlg dialog(this, vWxFromCp(modifyFile), vWxFromCp(removeFile));
  if (dialog.ShowModal() == wxID_OK) {
    modifyFile = vDiskPath(vWxToCp(dialog.modifyPath()));
    removeFile = vDiskPath(vWxToCp(dialog.removePath()));
  }
  // Runs after Cancel too, so the lists are read again and the boxes are set anew from their
  // counts.
  recount();
}

int32_t CModifyPage::queueJobs() {
  vInfoModule* module = selectedModule();
  if (!module) return 0;
  vModifyChoice choice;
  choice.modify = modifyCheck->IsChecked();
  choice.remove = removeCheck->IsChecked();
  choice.modifyPath = modifyFile;
  choice.removePath = removeFile;
  choice.modifyList = modifyList;
  choice.removeList = removeList;
  // The questions and refusals are shown from here, so the job-making function needs no window.
  // The second button is the default, which makes "No" the answer to a plain Enter.
  auto ask = [this](const vString& question) {
    return vAskWindowBox(this, question.c_str(), vMbYesNo | vMbIconQuestion | vMbDefButton2) ==
           vIdYes;
  };
  auto refuse = [this](const vString& why) { vAskWindowBox(this, why.c_str(), vMbIconError); };
  int32_t queued = 0;
  // Results are joined by OR, so one accepted job is enough: 1 followed by 0 still returns 1.
  for (auto& job : vMakeModifyJobs(module, choice, runAfter(), ask, refuse))
    queued |= addJob(std::move(job));
  return queued;
}
