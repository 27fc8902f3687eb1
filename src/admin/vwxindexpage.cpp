/*
 * Shows a module's index summary and queues jobs that build its indexes or unload its
 * dictionaries. Choosing a module clears the text and sends a request; the answer comes to
 * onNotify in pieces, and a null value ends it. The module box stays disabled from the request to
 * that end, so the user cannot switch modules while pieces of the old answer are still arriving.
 */
#include "admin/vwxindexpage.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "admin/vpagejobs.h"
#include "connect/vconnglobals.h"
#include "connect/vinfomodule.h"
#include "foundation/vprm.h"
#include "protocol/vsprotocol.h"
#include "shell/vwxconnutil.h"
#include "shell/vwximagebutton.h"
#include "shell/vwxmodulecombo.h"

CIndexPage::CIndexPage(CModuleAdminSheet& sheet)
    : CAdminPage(sheet, apIndexing, wxString::FromUTF8("Индексация"), prAdmin) {
  SetName("indexPage");
  auto* frameBox = new wxStaticBoxSizer(wxVERTICAL, this, wxString::FromUTF8("Индексы модуля"));
  wxWindow* box = frameBox->GetStaticBox();
  summary = new wxStaticText(box, 1331, wxString::FromUTF8("Ждите..."), wxDefaultPosition,
                             wxSize(320, 150), wxST_NO_AUTORESIZE, "summary");
  unload = new wxButton(box, 1154, wxString::FromUTF8("Выгрузить словари"), wxDefaultPosition,
                        wxDefaultSize, 0, wxDefaultValidator, "unload");
  frameBox->Add(summary, 1, wxEXPAND | wxALL, 6);
  frameBox->Add(unload, 0, wxALIGN_RIGHT | wxALL, 6);
  body()->Add(frameBox, 1, wxEXPAND);
  unload->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { queueUnload(); });
  onModuleChanged();
}

CIndexPage::~CIndexPage() {
  cancelWindowRequests(this);
}

void CIndexPage::onModuleChanged() {
  vInfoModule* module = selectedModule();
  if (module) {
    text.clear();
    summary->SetLabel("");
    // The box waits for the whole answer, which may come at once.
    if (!isWindowWaiting(this)) {
      // Disabled before the request: if the answer came at once, disabling afterwards would undo
      // the enabling done at its end and leave the box locked.
      moduleBox()->Disable();
      // A request that was not accepted brings no closing null, so the box is enabled again here.
      if (!module->request(RQ_INDEXSUMMARY, new vPrmList, this, 0)) moduleBox()->Enable();
    }
  }
  // A page may have no queue button, hence the test.
  if (queueButton()) queueButton()->Enable(module != nullptr);
  unload->Enable(module != nullptr);
  updateRunAfter();
}

void CIndexPage::onNotify(uint32_t, const void* value) {
  if (!value) {
    moduleBox()->Enable();
    return;
  }
  const vPrm* item = static_cast<const vPrm*>(value);
  if (item->getType() != vPrm::typeText || !item->getData()) return;
  // The text gathered so far is kept in the member, and the label is set to the whole of it after
  // each piece.
  text = vAppendSummary(text, static_cast<const char*>(item->getData()));
  summary->SetLabel(vWxFromCp(text));
}

int32_t CIndexPage::queueJobs() {
  vInfoModule* module = selectedModule();
  // The false asks for a build, where queueUnload passes true; without a module nothing is queued
  // and the result is 0.
  return module ? addJob(vMakeIndexJob(module, false, runAfter())) : 0;
}

int32_t CIndexPage::queueUnload() {
  vInfoModule* module = selectedModule();
  return module ? addJob(vMakeIndexJob(module, true, runAfter())) : 0;
}
