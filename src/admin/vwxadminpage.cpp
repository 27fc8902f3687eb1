/*
 * Builds the common frame of an administration page and links it to the sheet: a module box on
 * top, an empty sizer for the derived page's controls, and optionally the run-after check with the
 * queue button. Clicks and module choices end in virtual methods, so a derived page supplies the
 * behaviour. Finished jobs go through addJob() into the sheet's queue. A page made without the
 * queue row has null after and queue, so the methods that use them test first.
 */
#include "admin/vwxadminpage.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/notebook.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "admin/vwxadminart.h"
#include "admin/vwxadminsheet.h"
#include "admin/vwxjoblist.h"
#include "admin/vwxlockwait.h"
#include "connect/vdatasource.h"
#include "connect/vinfomodule.h"
#include "shell/vmessagebox.h"
#include "shell/vwxboxowner.h"
#include "shell/vwximagebutton.h"
#include "shell/vwxmodulecombo.h"

namespace {

constexpr int idModule = 1293;
constexpr int idInfo = 1357;
constexpr int idQueue = 1332;
constexpr int idRunAfter = 1333;

} // namespace

// The notebook from s.pages() becomes the parent window, so the sheet must have made it before it
// makes a page.
CAdminPage::CAdminPage(CModuleAdminSheet& s, vAdminPageKind k, const wxString& t, uint32_t rights,
                       bool withQueue)
    : wxPanel(s.pages(), wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "adminPage"),
      sheet(s),
      kind(k),
      title(t) {
  auto* label = new wxStaticText(this, wxID_ANY, wxString::FromUTF8("Модуль :"));
  comboLabel = label;
  combo = new CModuleCombo(this, idModule);
  combo->SetName("module");
  combo->fill(rights);
  auto* info = new wxButton(this, idInfo, "?", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT,
                            wxDefaultValidator, "moduleInfo");
  info->SetToolTip(wxString::FromUTF8("Сведения о модуле"));
  auto* top = new wxBoxSizer(wxHORIZONTAL);
  top->Add(label, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  top->Add(combo, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  top->Add(info, 0, wxALIGN_CENTER_VERTICAL);
  bodySizer = new wxBoxSizer(wxVERTICAL);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(top, 0, wxEXPAND | wxALL, 8);
  column->Add(bodySizer, 1, wxEXPAND | wxLEFT | wxRIGHT, 8);
  if (withQueue) {
    after = new wxCheckBox(
        this, idRunAfter,
        wxString::FromUTF8("Выполнять в случае успешного окончания предыдущей операции"),
        wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "runAfter");
    // Stays grey until the sheet reports a job in the queue through enableRunAfter().
    after->Disable();
    queue = vAdminArtButton(this, idQueue, vAdminButton::queue, "queueJob",
                            wxString::FromUTF8("Добавить в очередь"));
    auto* bottom = new wxBoxSizer(wxHORIZONTAL);
    bottom->Add(after, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    bottom->Add(queue, 0, wxALIGN_CENTER_VERTICAL);
    column->Add(bottom, 0, wxEXPAND | wxALL, 8);
    queue->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { queueJobs(); });
  }
  SetSizer(column);
  combo->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) { onModuleChanged(); });
  info->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { showModuleInfo(); });
}

CAdminPage::~CAdminPage() = default;

void CAdminPage::keepQueueLast() {
  if (!queue) return;
  wxWindow* last = nullptr;
  // Finds the last direct child outside the queue row; the Tab order then runs from that child to
  // the check and on to the button.
  for (wxWindow* child : GetChildren())
    if (child != after && child != queue) last = child;
  if (!last) return;
  if (after) {
    after->MoveAfterInTabOrder(last);
    last = after;
  }
  queue->MoveAfterInTabOrder(last);
}

void CAdminPage::hideModuleBox() {
  comboLabel->Hide();
  combo->Hide();
  // A stretching spacer takes the room of the hidden box, so the "?" button stays at the right
  // edge.
  if (wxSizer* row = combo->GetContainingSizer()) row->Insert(0, 0, 0, 1);
}

void CAdminPage::setModule(vInfoModule* module) {
  // Does not call onModuleChanged(); a caller that wants the controls to follow calls it
  // afterwards.
  combo->refill(module);
}

void CAdminPage::onModuleChanged() {}

void CAdminPage::enableRunAfter(bool on) {
  // Only greys the check: the tick is kept, and runAfter() reads it in either state.
  if (after) after->Enable(on);
}

void CAdminPage::updateRunAfter() {
  enableRunAfter(vRunAfterEnabled(selectedModule() != nullptr, sheet.queue().count()));
}

vInfoModule* CAdminPage::selectedModule() const {
  return combo->getSelected();
}

bool CAdminPage::runAfter() const {
  return after && after->IsChecked();
}

void CAdminPage::setRunAfter(bool on) {
  if (after) after->SetValue(on);
}

int32_t CAdminPage::addJob(std::unique_ptr<CAdminJob> job) {
  // The job is moved away, so the caller must not use its pointer afterwards, even when the result
  // is 0.
  return sheet.queue().add(std::move(job)) ? 1 : 0;
}

void CAdminPage::showModuleInfo() {
  if (vInfoModule* m = selectedModule()) {
    // A module that is not local and has no data source shows nothing.
    if (m->isLocal()) {
      CModuleLockWaitDlg users(*m, false, this);
      users.ShowModal();
    } else if (m->getDataSource()) {
      sheet.monitorRemoteProcess(m->getDataSource(), m);
    }
    return;
  }
  // selectedModule() gives null also for a chosen row that fails the rights filter. Reading the
  // row directly lets the user see which rights he has on that module.
  const int row = combo->GetSelection();
  vInfoModule* m = row >= 0 ? combo->moduleAt(row) : nullptr;
  if (!m) return;
  vModuleRightsView view;
  if (m->getDataSource()) view.login = m->getDataSource()->getLogin();
  view.read = m->canRead();
  view.write = m->canWrite();
  view.admin = m->canAdmin();
  view.attach = m->canAttach();
  vAskWindowBox(this, vModuleRightsText(view).c_str(), vMbIconInformation);
}
