/*
 * Shows the sessions in a module's folder and, in waiting mode, looks again once a second until
 * the model says to stop. The dialog keeps no session logic: vLockWaitModel gets its rows through
 * a lister, and the list and caption are redrawn from the model after open() and after a tick()
 * that does not end the wait. Both constructors must make the model before build(), which reads it
 * for the button's text and the mode.
 */
#include "admin/vwxlockwait.h"

#include <wx/button.h>
#include <wx/dcmemory.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>

#include "connect/vinfomodule.h"
#include "shell/vwxconnutil.h"
#include "storage/vslogin.h"

namespace {

// Ties the timer to its handler: the timer is constructed with this id and the Bind in build()
// filters on it.
constexpr int idTimer = 200;

// The two session pictures: the administrator's (a key) and a user's (a
// figure).
wxBitmap sessionPicture(bool admin) {
  wxBitmap b(16, 16, 24);
  const wxColour mask(255, 0, 255);
  {
    // The inner block ends the DC before the mask is made: a bitmap must not stay selected into a
    // memory DC while wxMask reads it.
    wxMemoryDC dc(b);
    dc.SetBackground(wxBrush(mask));
    dc.Clear();
    if (admin) {
      dc.SetPen(wxPen(wxColour(150, 110, 0), 2));
      dc.SetBrush(*wxTRANSPARENT_BRUSH);
      dc.DrawCircle(5, 8, 3);
      dc.DrawLine(8, 8, 15, 8);
      dc.DrawLine(12, 8, 12, 11);
      dc.DrawLine(15, 8, 15, 11);
    } else {
      dc.SetPen(wxPen(wxColour(30, 70, 160)));
      dc.SetBrush(wxBrush(wxColour(30, 70, 160)));
      dc.DrawCircle(8, 4, 3);
      dc.DrawRoundedRectangle(3, 8, 10, 7, 2);
    }
  }
  b.SetMask(new wxMask(b, mask));
  return b;
}

} // namespace

std::vector<vString> vModuleSessions(vInfoModule& module, bool all) {
  std::vector<vString> out;
  vsLoginList* logins = vsLoginList::global();
  if (!logins) return out;
  // The returned array is owned here and its strings are copied out; a null array gives an empty
  // result.
  std::unique_ptr<vArrayOf<vString>> sessions(
      logins->listSessions(module.getDbPath().c_str(), all));
  for (int32_t i = 0; sessions && i < sessions->getCount(); ++i) out.push_back(*sessions->item(i));
  return out;
}

CModuleLockWaitDlg::CModuleLockWaitDlg(vInfoModule& module, bool waiting, wxWindow* parent)
    : CResizableDialog(parent, 648, "", vWxDialogProfile()), timer(this, idTimer) {
  vString title;
  module.getTitle(title);
  // The lister keeps this pointer, so the module must outlive the dialog.
  vInfoModule* m = &module;
  model = std::make_unique<vLockWaitModel>(waiting, title,
                                           [m](bool all) { return vModuleSessions(*m, all); });
  build();
}

CModuleLockWaitDlg::CModuleLockWaitDlg(const vString& title, bool waiting,
                                       vLockWaitModel::Lister lister, wxWindow* parent)
    : CResizableDialog(parent, 648, "", vWxDialogProfile()), timer(this, idTimer) {
  model = std::make_unique<vLockWaitModel>(waiting, title, std::move(lister));
  build();
}

CModuleLockWaitDlg::~CModuleLockWaitDlg() {
  timer.Stop();
}

void CModuleLockWaitDlg::build() {
  SetName("lockWaitDialog");
  // SetImageList leaves ownership with the caller, so the dialog holds the images itself. The
  // order matters: fill() uses 0 for an administrator and 1 for a user.
  images = std::make_unique<wxImageList>(16, 16, true, 2);
  images->Add(sessionPicture(true));
  images->Add(sessionPicture(false));
  list = new wxListCtrl(this, 1294, wxDefaultPosition, wxSize(480, 200),
                        wxLC_REPORT | wxLC_SINGLE_SEL | wxBORDER_SUNKEN, wxDefaultValidator,
                        "sessions");
  list->SetImageList(images.get(), wxIMAGE_LIST_SMALL);
  // 480 / 3 - 1 = 159, so three columns take 477 of the 480 pixels and leave a little room for the
  // border.
  const int column = 480 / 3 - 1;
  list->AppendColumn(wxString::FromUTF8("Компьютер"), wxLIST_FORMAT_LEFT, column);
  list->AppendColumn(wxString::FromUTF8("Пользователь"), wxLIST_FORMAT_LEFT, column);
  list->AppendColumn(wxString::FromUTF8("Имя входа"), wxLIST_FORMAT_LEFT, column);
  cancel = new wxButton(this, wxID_CANCEL, wxString::FromUTF8(model->buttonText()),
                        wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "cancel");
  cancel->SetDefault();
  auto* column1 = new wxBoxSizer(wxVERTICAL);
  column1->Add(list, 1, wxEXPAND | wxALL, 8);
  column1->Add(cancel, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, 8);
  SetSizerAndFit(column1);
  Bind(wxEVT_TIMER, &CModuleLockWaitDlg::onTimer, this, idTimer);
  Bind(
      wxEVT_BUTTON,
      [this](wxCommandEvent&) {
        timer.Stop();
        EndModal(wxID_CANCEL);
      },
      wxID_CANCEL);
  // The first look fills the list before the dialog shows; the timer runs in waiting mode alone.
  model->open();
  fill();
  SetTitle(wxString::FromUTF8(model->caption()));
  if (model->isWaiting()) timer.Start(1000);
  CentreOnParent();
}

void CModuleLockWaitDlg::fill() {
  list->DeleteAllItems();
  long row = 0;
  for (const vLockWaitRow& r : model->rows()) {
    const long at = list->InsertItem(row++, vWxFromCp(r.computer), r.admin ? 0 : 1);
    list->SetItem(at, 1, vWxFromCp(r.user));
    list->SetItem(at, 2, vWxFromCp(r.login));
  }
}

void CModuleLockWaitDlg::onTimer(wxTimerEvent&) {
  if (model->tick()) {
    // Stopped before EndModal so that no further tick reaches a dialog that is closing.
    timer.Stop();
    EndModal(wxID_CANCEL);
    return;
  }
  fill();
  SetTitle(wxString::FromUTF8(model->caption()));
}
