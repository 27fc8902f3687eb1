/*
 * Turns a choice from two radio groups into jobs for the selected module. onModuleChanged() asks
 * vMiscEnable() what the module admits, resets choices that no longer apply and ends in
 * updateControls(), which makes the date, file and queue controls follow the checked radios.
 * queueJobs() first queues the plain operations and then hands an append to queueAppend(), which
 * needs a readable document list, an accessible source module and a confirmed card before it adds
 * its job.
 */
#include "admin/vwxmiscpage.h"

#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <sys/stat.h>

#include "admin/vadmintexts.h"
#include "admin/vpagejobs.h"
#include "connect/vconnglobals.h"
#include "connect/vdatasource.h"
#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "docwindows/vwxcardeditdlg.h"
#include "foundation/vcodepage.h"
#include "foundation/vdatetime.h"
#include "foundation/vlongset.h"
#include "shell/vmessagebox.h"
#include "shell/vwxboxowner.h"
#include "shell/vwxconnutil.h"
#include "shell/vwxdatetime.h"
#include "shell/vwximagebutton.h"
#include "storage/vscard.h"
#include "storage/vslinechain.h"

namespace {

// True for a regular file alone: an empty path, a path that cannot be examined and a folder all
// give false. A link counts as what it points to, because stat follows it.
bool isFile(const wxString& path) {
  struct stat st {};
  const vString p = vDiskPath(vWxToCp(path));
  return !p.isEmpty() && ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Takes a UTF-8 literal, while the message box expects code page 1251.
void errorText(wxWindow* from, const char* utf8) {
  vAskWindowBox(from, vToCp1251(utf8).c_str(), vMbIconError);
}

} // namespace

CMiscPage::CMiscPage(CModuleAdminSheet& sheet)
    : CAdminPage(sheet, apMisc, wxString::FromUTF8("Разное"), prAdmin) {
  SetName("miscPage");
  auto* frameBox = new wxStaticBoxSizer(wxVERTICAL, this, wxString::FromUTF8("Операции"));
  wxWindow* box = frameBox->GetStaticBox();
  // The order of creation makes the groups: wxRB_GROUP starts one and the radios made after it
  // join it until the next such flag. A radio moved above or below secondNone therefore changes
  // its group.
  auto radio = [box](int id, const char* text, const char* name, bool group = false) {
    return new wxRadioButton(box, id, wxString::FromUTF8(text), wxDefaultPosition, wxDefaultSize,
                             group ? wxRB_GROUP : 0, wxDefaultValidator, name);
  };
  wait = radio(1191, "Временная метка", "wait", true);
  date = new CDateTimeEdit(box, 1020);
  date->SetName("waitDate");
  time = new CDateTimeEdit(box, 1321);
  time->SetName("waitTime");
  time->setMode(mmTime);
  dateButton = new wxButton(box, 1026, "...", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT,
                            wxDefaultValidator, "dateButton");
  dateButton->SetToolTip(wxString::FromUTF8("Выбор даты"));
  clear = radio(1188, "Очистить модуль", "clear");
  sort = radio(1189, "Сортировать модуль", "sort");
  pages = radio(1190, "Генерация страниц модуля", "pages");
  // GTK keeps one radio of a group checked: a hidden one stands for "none
  // of the second group".
  secondNone = radio(wxID_ANY, "", "secondNone", true);
  secondNone->Hide();
  info = radio(1192, "Сформировать информационное поле", "infoArea");
  calc = radio(1193, "Рассчитать поля модуля", "calcFields");
  append = radio(1194, "Дополнить модуль", "append");
  calc->Hide();
  appendFile = new wxTextCtrl(box, 1475, "", wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, "appendFile");
  appendBrowse = new wxButton(box, 1504, "...", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT,
                              wxDefaultValidator, "appendBrowse");
  appendBrowse->SetToolTip(wxString::FromUTF8("Выбор списка документов"));

  auto* waitRow = new wxBoxSizer(wxHORIZONTAL);
  waitRow->Add(wait, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
  waitRow->Add(date, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
  waitRow->Add(dateButton, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
  waitRow->Add(time, 0, wxALIGN_CENTER_VERTICAL);
  auto* first = new wxBoxSizer(wxVERTICAL);
  first->Add(waitRow, 0, wxBOTTOM, 6);
  for (wxWindow* w :
       {static_cast<wxWindow*>(clear), static_cast<wxWindow*>(sort), static_cast<wxWindow*>(pages)})
    first->Add(w, 0, wxBOTTOM, 6);
  auto* appendRow = new wxBoxSizer(wxHORIZONTAL);
  appendRow->Add(append, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
  appendRow->Add(appendFile, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
  appendRow->Add(appendBrowse, 0, wxALIGN_CENTER_VERTICAL);
  auto* second = new wxBoxSizer(wxVERTICAL);
  second->Add(secondNone, 0);
  second->Add(info, 0, wxBOTTOM, 6);
  second->Add(calc, 0, wxBOTTOM, 6);
  second->Add(appendRow, 0, wxEXPAND);
  frameBox->Add(first, 0, wxEXPAND | wxALL, 6);
  frameBox->Add(new wxStaticText(box, wxID_ANY, wxString::FromUTF8("Модуль :")), 0,
                wxLEFT | wxRIGHT | wxTOP, 6);
  frameBox->Add(second, 0, wxEXPAND | wxALL, 6);
  body()->Add(frameBox, 1, wxEXPAND);

  // secondNone is left out: it is hidden and is checked from code alone. SetValue on a radio
  // raises no event, so code that checks one must call updateControls() itself.
  for (wxRadioButton* r : {wait, clear, sort, pages, info, calc, append})
    r->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { updateControls(); });
  appendFile->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { updateControls(); });
  appendBrowse->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    wxFileDialog dialog(
        this, wxString::FromUTF8("Выбор списка документов"), wxEmptyString, wxEmptyString,
        wxString::FromUTF8("Списки документов (*.VDQ)|*.vdq;*.VDQ|Все файлы (*.*)|*"),
        wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (dialog.ShowModal() == wxID_OK) appendFile->SetValue(dialog.GetPath());
    updateControls();
  });
  dateButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    std::string chosen;
    CDateChooserDlg chooser(&chosen, this, 1901);
    if (chooser.ShowModal() == wxID_OK && !chosen.empty()) date->setText(chosen);
  });

  // One radio of each group starts checked: the wait in the first, "none" in the second.
  wait->SetValue(true);
  secondNone->SetValue(true);
  vDateTime now;
  now.setNow();
  date->setText(now.formatDate().c_str());
  // Keeps the first five characters, so a time written 14:05:37 is shown as 14:05.
  time->setText(std::string(now.formatTime().c_str()).substr(0, 5));
  onModuleChanged();
}

// Finds a visible operation by its control id and gives null for an unknown one; secondNone is not
// searched.
wxRadioButton* CMiscPage::choice(int id) const {
  for (wxRadioButton* r : {wait, clear, sort, pages, info, calc, append})
    if (r->GetId() == id) return r;
  return nullptr;
}

void CMiscPage::onModuleChanged() {
  vInfoModule* m = selectedModule();
  // Without a module the three properties are passed as false, and no member is called through the
  // null pointer.
  const vMiscEnabling e =
      vMiscEnable(m != nullptr, m && m->isMaster(), m && m->isLocal(), m && m->isComposite());
  if (e.waitOnly) {
    wait->SetValue(true);
    secondNone->SetValue(true);
  }
  clear->Enable(e.clear);
  sort->Enable(e.sort);
  // The choice moves to the wait before its radio is disabled, so the group is not left on an
  // operation the module refuses. The second group falls back to secondNone in the same way.
  if (!e.pages && pages->GetValue()) wait->SetValue(true);
  pages->Enable(e.pages);
  calc->Enable(e.calcFields);
  append->Enable(e.append);
  if (!e.append && append->GetValue()) secondNone->SetValue(true);
  info->Enable(e.infoArea);
  if (!e.infoArea && info->GetValue()) secondNone->SetValue(true);
  // Comes last, because it reads the checked and enabled states set above.
  updateControls();
}

void CMiscPage::updateControls() {
  const bool waiting = wait->GetValue();
  date->Enable(waiting);
  time->Enable(waiting);
  dateButton->Enable(waiting);
  // A checked append counts only while its radio is enabled, since disabling a radio does not
  // uncheck it.
  const bool appending = append->GetValue() && append->IsEnabled();
  appendFile->Enable(appending);
  appendBrowse->Enable(appending);
  vInfoModule* m = selectedModule();
  // The file is looked for on disk each time this runs, thus at each change of the file text too;
  // vMiscQueueEnabled() weighs that against the append choice and the kind of module.
  if (queueButton())
    queueButton()->Enable(
        m && vMiscQueueEnabled(appending, m->isComposite(), isFile(appendFile->GetValue())));
}

int32_t CMiscPage::queueJobs() {
  vInfoModule* module = selectedModule();
  if (!module) return 0;
  vMiscChoice c;
  // Nothing on this page disables the wait radio, so it needs no IsEnabled() test. The others do:
  // a disabled radio can still be checked and must not queue work.
  c.wait = wait->GetValue();
  c.clear = clear->GetValue() && clear->IsEnabled();
  c.sort = sort->GetValue() && sort->IsEnabled();
  c.pages = pages->GetValue() && pages->IsEnabled();
  c.infoArea = info->GetValue() && info->IsEnabled();
  c.calcFields = calc->GetValue() && calc->IsEnabled();
  c.date = vString(date->text().c_str());
  c.time = vString(time->text().c_str());
  int32_t message = 0;
  int32_t result = 1;
  // Zero in message means there is nothing to report. Jobs that were made are queued even if a
  // message is shown afterwards.
  for (auto& job : vMakeMiscJobs(module, c, runAfter(), message)) addJob(std::move(job));
  if (message) vAskWindowBox(this, vAdminString(uint32_t(message)).c_str(), vMbIconError);
  // The append comes after the plain operations, and its result takes the place of the 1 set
  // above.
  if (append->GetValue() && append->IsEnabled()) result = queueAppend(module);
  return result;
}

int32_t CMiscPage::queueAppend(vInfoModule* module) {
  // Starts as the target module's own id and goes to loadDocSetFile() with the empty set; its
  // value after that call names the module the documents come from.
  int32_t sourceId = int32_t(module->getId());
  vLongSet numbers;
  const vString path = vDiskPath(vWxToCp(appendFile->GetValue()));
  if (!loadDocSetFile(path.c_str(), sourceId, numbers)) {
    vString error;
    // The set that failed to load also supplies the text of the error.
    numbers.getErrorText(error);
    vAskWindowBox(this, error.c_str(), vMbIconError);
    return 0;
  }
  vInfoModule* source = vActiveModules().findById(sourceId);
  // The source must be known, readable and in the active list; otherwise the append is refused
  // before the card is shown.
  if (!source || !source->canRead() || !source->isInActiveList()) {
    errorText(this, "Нет прав доступа к модулю, указанному в списке документов.");
    return 0;
  }
  vsCard card;
  // The card is built from the target module's scheme, as its values are meant for the appended
  // documents there and not for the source.
  card.loadTemplate(module->getFullScheme(), 0);
  CCardEditDlg editor(this, &card.getValues());
  // The editor works on the card's own values through the pointer, so they are read back from the
  // card below; leaving it without OK queues nothing.
  if (editor.ShowModal() != wxID_OK) return 0;
  // A module without a data source gives an empty login.
  const vString login = module->getDataSource() ? module->getDataSource()->getLogin() : vString();
  return addJob(vMakeAppendJob(module, sourceId, numbers, login, card.getValues(), runAfter()));
}
