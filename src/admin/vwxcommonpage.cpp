/*
 * Builds an administration page that works on the chosen module directly, with one button each for
 * statistics, the picture gallery and the lock. onModuleChanged decides which buttons can be used,
 * and runs at the end of the constructor and again after the lock button is handled. The
 * statistics button opens a modal dialog that sends a request to the module and fills its text
 * from the answer in onNotify. Statistics go by the combo's row and the right to read, while the
 * other two actions need selectedModule to accept the module.
 */
#include "admin/vwxcommonpage.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "admin/vadminports.h"
#include "admin/vwxadminsheet.h"
#include "connect/vconnglobals.h"
#include "connect/vinfomodule.h"
#include "docwindows/vwxgallery.h"
#include "foundation/vcodepage.h"
#include "foundation/vprm.h"
#include "protocol/vsprotocol.h"
#include "shell/vwxconnutil.h"
#include "shell/vwxmodulecombo.h"

// ---------------------------------------------------------------- dialog 764

CModuleStatisticsDlg::CModuleStatisticsDlg(vInfoModule& module, wxWindow* parent)
    : wxDialog(parent, 764, wxEmptyString, wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER, "statisticsDlg") {
  // The title is put together in code page 1251, so the UTF-8 pattern is converted before the
  // quoted name goes in, and the whole is converted once for wxWidgets.
  vString caption;
  caption.format(vToCp1251("Статистика модуля %s").c_str(), module.getQuotedName().c_str());
  SetTitle(vWxFromCp(caption));
  statistics = new wxStaticText(this, 1055, "", wxDefaultPosition, wxSize(360, 200),
                                wxST_NO_AUTORESIZE, "statistics");
  auto* ok = new wxButton(this, wxID_OK, wxString::FromUTF8("ОК"));
  ok->SetDefault();
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(statistics, 1, wxEXPAND | wxALL, 10);
  column->Add(ok, 0, wxALIGN_CENTER | wxBOTTOM, 10);
  SetSizerAndFit(column);
  SetEscapeId(wxID_OK);
  CentreOnParent();
  // Sent last, because onNotify writes into the statistics control, which must exist by then.
  module.request(RQ_GETMODULESTATISTICS, new vPrmList, this, 0);
}

CModuleStatisticsDlg::~CModuleStatisticsDlg() {
  // The dialog can be closed before the answer arrives; cancelling keeps a late one from reaching
  // a destroyed window.
  cancelWindowRequests(this);
}

void CModuleStatisticsDlg::onNotify(uint32_t, const void* value) {
  const vPrm* item = static_cast<const vPrm*>(value);
  // Null values and items that are not text leave the label as it is. Each text item replaces the
  // one before, so the last one stays.
  if (!item || item->getType() != vPrm::typeText || !item->getData()) return;
  statistics->SetLabel(vWxFromCp(static_cast<const char*>(item->getData())));
  Layout();
}

// ---------------------------------------------------------------- the page

CCommonPage::CCommonPage(CModuleAdminSheet& sheet)
    : CAdminPage(sheet, apCommon, wxString::FromUTF8("Общие"), prAdmin, false) {
  SetName("commonPage");
  auto* frameBox = new wxStaticBoxSizer(wxVERTICAL, this, wxString::FromUTF8("Модуль"));
  wxWindow* box = frameBox->GetStaticBox();
  statisticsBtn =
      new wxButton(box, 1341, wxString::FromUTF8("Статистика модуля"), wxDefaultPosition,
                   wxDefaultSize, 0, wxDefaultValidator, "statistics");
  galleryBtn = new wxButton(box, 1342, wxString::FromUTF8("Галерея модуля"), wxDefaultPosition,
                            wxDefaultSize, 0, wxDefaultValidator, "gallery");
  lockBtn = new wxButton(box, 1337, wxString::FromUTF8("Заблокировать модуль"), wxDefaultPosition,
                         wxDefaultSize, 0, wxDefaultValidator, "lock");
  frameBox->Add(statisticsBtn, 0, wxEXPAND | wxALL, 6);
  frameBox->Add(galleryBtn, 0, wxEXPAND | wxALL, 6);
  frameBox->Add(lockBtn, 0, wxEXPAND | wxALL, 6);
  body()->Add(frameBox, 1, wxEXPAND);
  statisticsBtn->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { showStatistics(); });
  galleryBtn->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { showGallery(); });
  lockBtn->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { onLock(); });
  // Needs all three buttons, since it enables or disables each of them.
  onModuleChanged();
}

vInfoModule* CCommonPage::comboModule() const {
  const int row = moduleBox()->GetSelection();
  // With no selection the row is negative (wxNOT_FOUND is -1), so it must not be used as an index.
  return row >= 0 ? moduleBox()->moduleAt(row) : nullptr;
}

void CCommonPage::onModuleChanged() {
  vInfoModule* m = selectedModule();
  if (m) {
    statisticsBtn->Enable();
    galleryBtn->Enable();
    // Only a local module can be locked here; the caption names the action a click would take, so
    // it is the reverse of the current state.
    lockBtn->Enable(m->isLocal());
    lockBtn->SetLabel(
        wxString::FromUTF8(m->isExclusive() ? "Разблокировать модуль" : "Заблокировать модуль"));
  } else {
    // The statistics need only the right to read.
    vInfoModule* any = comboModule();
    statisticsBtn->Enable(any && any->canRead());
    galleryBtn->Disable();
    lockBtn->Disable();
  }
  Layout();
}

void CCommonPage::showStatistics() {
  // Asks the combo, not selectedModule, so that a module that can only be read still gets its
  // statistics. The tests repeat those of the button because the method is public.
  vInfoModule* m = comboModule();
  if (!m || !m->canRead()) return;
  CModuleStatisticsDlg dialog(*m, this);
  dialog.ShowModal();
}

void CCommonPage::showGallery() {
  vInfoModule* m = selectedModule();
  if (!m) return;
  vString unused;
  vShowModuleGallery(this, m, galleryAdminister, unused);
}

// Switches the lock by the state the module reports. Unlocking clears the flag before the ports
// release the module; locking sets the flag only once lockForAdmin has succeeded, so a refused
// lock leaves it unset.
void CCommonPage::onLock() {
  vInfoModule* m = selectedModule();
  if (!m) return;
  if (m->isExclusive()) {
    m->setLockedForAdmin(false);
    sheet.ports().releaseAfterAdmin(*m);
  } else {
    // The page takes no input during the call, so a second click cannot start another lock.
    Disable();
    if (sheet.ports().lockForAdmin(*m)) m->setLockedForAdmin(true);
    Enable();
  }
  moduleBox()->Refresh();
  // Comes after the change, since the button's caption is read anew from the module.
  onModuleChanged();
}
