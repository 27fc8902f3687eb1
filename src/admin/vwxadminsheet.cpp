#include "admin/vwxadminsheet.h"

#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>

#include "admin/vadmintexts.h"
#include "admin/vwxadminart.h"
#include "admin/vwxjoblist.h"
#include "shell/vmessagebox.h"
#include "shell/vmodulejobs.h"
#include "shell/vwxconnutil.h"
#include "shell/vwximagebutton.h"
#include "shell/vwxmainframe.h"

namespace {

CModuleAdminSheet* theSheet = nullptr;

constexpr int idJobList = 4096;
constexpr int idRun = 4097;
constexpr int idClear = 4098;

} // namespace

CModuleAdminSheet::CModuleAdminSheet(wxWindow* parent, int32_t page, const char* text)
    : wxFrame(parent, wxID_ANY, vWxFromCp(vAdminString(817)), wxDefaultPosition, wxSize(760, 560),
              wxCAPTION | wxSYSTEM_MENU | wxRESIZE_BORDER | wxMAXIMIZE_BOX | wxCLOSE_BOX |
                  wxFRAME_FLOAT_ON_PARENT,
              "adminSheet"),
      owner(parent) {
  theSheet = this;
  auto* body =
      new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "adminBody");
  book = new wxNotebook(body, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "adminPages");
  auto* strip =
      new wxPanel(body, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "adminStrip");
  buildStrip(strip);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(book, 1, wxEXPAND | wxALL, 4);
  column->Add(strip, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 4);
  body->SetSizer(column);
  jobs.changed = [this] { onQueueChanged(); };
  jobs.refused = [](const vString& message) { AfxMessageBoxEx(message.c_str(), vMbIconError); };
  onQueueChanged();
  (void)page;
  (void)text;
  Bind(wxEVT_CLOSE_WINDOW, &CModuleAdminSheet::onClose, this);
  if (owner) owner->Disable();
  CentreOnParent();
}

CModuleAdminSheet::~CModuleAdminSheet() {
  if (theSheet == this) theSheet = nullptr;
}

CModuleAdminSheet* CModuleAdminSheet::current() {
  return theSheet;
}

void CModuleAdminSheet::buildStrip(wxWindow* strip) {
  clearButton = vAdminArtButton(strip, idClear, vAdminButton::clear, "clearQueue",
                                wxString::FromUTF8("Очистить"));
  list = new CJobQueueList(strip, idJobList, jobs);
  list->SetToolTip(vWxFromCp(vAdminString(821)));
  list->SetMinSize(wxSize(-1, 80));
  runButton =
      vAdminArtButton(strip, idRun, vAdminButton::run, "runQueue", wxString::FromUTF8("Выполнить"));
  closeButton = vAdminArtButton(strip, wxID_CANCEL, vAdminButton::close, "closeSheet",
                                wxString::FromUTF8("Закрыть"));
  icon = new wxStaticBitmap(strip, wxID_ANY, vAdminSheetIcon(), wxDefaultPosition, wxSize(42, 42),
                            0, "sheetIcon");
  auto* buttons = new wxBoxSizer(wxVERTICAL);
  buttons->Add(runButton, 0, wxBOTTOM, 4);
  buttons->Add(closeButton, 0);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(clearButton, 0, wxALIGN_TOP | wxRIGHT, 4);
  row->Add(list, 1, wxEXPAND | wxRIGHT, 4);
  row->Add(buttons, 0, wxALIGN_TOP | wxRIGHT, 4);
  row->Add(icon, 0, wxALIGN_BOTTOM);
  strip->SetSizer(row);
  closeButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(); });
}

void CModuleAdminSheet::onQueueChanged() {
  if (list) list->refresh();
  if (runButton) runButton->Enable(!jobs.isEmpty());
  if (clearButton) clearButton->Enable(!jobs.isEmpty());
}

void CModuleAdminSheet::onClose(wxCloseEvent&) {
  if (owner) {
    owner->Enable();
    owner->Raise();
  }
  Destroy();
}

void vInstallAdmin(CMainFrame& frame) {
  vAdminHooks().sheet = [](void* owner, int32_t page, const char* data, bool) -> int32_t {
    if (CModuleAdminSheet* open = CModuleAdminSheet::current()) {
      open->Raise();
      return 1;
    }
    auto* sheet = new CModuleAdminSheet(static_cast<CMainFrame*>(owner), page, data);
    sheet->Show();
    return 1;
  };
  (void)frame;
}
