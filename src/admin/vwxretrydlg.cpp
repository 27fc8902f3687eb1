/*
 * Asks the user what to do when an operation cannot go on: retry, skip or abort, or where to find
 * the file of the next disk. ShowRetryDialog and AskNextDisk are the entries; each builds its
 * dialog on the stack, runs it modally and turns the ending into an answer code. In update mode
 * both answer through vUnattendedAnswer without opening a window.
 */
#include "admin/vwxretrydlg.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "admin/vretryprompt.h"
#include "foundation/vstatus.h"
#include "shell/vworkfolder.h"
#include "shell/vwxconnutil.h"

namespace {

// Serves both as the button's id and as the dialog's ending, which ShowRetryDialog passes on to
// vRetryAnswerOf unchanged.
constexpr int idSkip = 7;
constexpr int idBrowse = 1170;

} // namespace

// The flags decide the caption, the icon and which buttons can be used. The layout is asked for
// twice because the base class needs the caption before the body can hold a local copy.
CRetryDlg::CRetryDlg(wxWindow* parent, int32_t flags, const vString& text)
    : wxDialog(parent, 984, wxString::FromUTF8(vRetryLayoutOf(flags).caption), wxDefaultPosition,
               wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "retryDialog") {
  const vRetryLayout layout = vRetryLayoutOf(flags);
  auto* icon = new wxStaticBitmap(
      this, 985,
      wxArtProvider::GetBitmap((flags & pfError) ? wxART_ERROR : wxART_INFORMATION,
                               wxART_MESSAGE_BOX));
  auto* message = new wxStaticText(this, 1174, vWxFromCp(text), wxDefaultPosition, wxDefaultSize,
                                   wxALIGN_CENTRE_HORIZONTAL, "message");
  // Wrapped before SetSizerAndFit(), so the dialog's height is measured from the broken lines; a
  // long message would otherwise make one very wide line.
  message->Wrap(420);
  auto* retry = new wxButton(this, wxID_OK, wxString::FromUTF8("&Повторить"), wxDefaultPosition,
                             wxDefaultSize, 0, wxDefaultValidator, "retry");
  auto* skip = new wxButton(this, idSkip, wxString::FromUTF8("&Дальше"), wxDefaultPosition,
                            wxDefaultSize, 0, wxDefaultValidator, "skip");
  auto* abort = new wxButton(this, wxID_CANCEL, wxString::FromUTF8("Прервать"), wxDefaultPosition,
                             wxDefaultSize, 0, wxDefaultValidator, "abort");
  // A choice the flags rule out stays visible but greyed. Abort is not subject to this, so there
  // is always a way to end the dialog.
  retry->Enable(layout.retry);
  skip->Enable(layout.skip);
  // Abort has both the default and the focus, so a hasty Enter does not repeat or skip the
  // operation.
  abort->SetDefault();
  abort->SetFocus();
  // wxDialog ends by itself on OK and Cancel only; this id needs its own EndModal().
  skip->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(idSkip); });
  auto* top = new wxBoxSizer(wxHORIZONTAL);
  top->Add(icon, 0, wxALL, 10);
  top->Add(message, 1, wxALIGN_CENTER_VERTICAL | wxALL, 10);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(retry, 0, wxRIGHT, 6);
  buttons->Add(skip, 0, wxRIGHT, 6);
  buttons->Add(abort, 0);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(top, 1, wxEXPAND);
  column->Add(buttons, 0, wxALIGN_CENTER | wxALL, 10);
  SetSizerAndFit(column);
  if (parent)
    CentreOnParent();
  else
    CentreOnScreen();
}

CNextDiskDlg::CNextDiskDlg(wxWindow* parent, const vString& path)
    : wxDialog(parent, 983, wxString::FromUTF8("Необходим следующий диск"), wxDefaultPosition,
               wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "nextDiskDialog") {
  wxString text;
  // The path goes in as an argument and not as part of the format, so a percent sign in a file
  // name does no harm.
  text.Printf(wxString::FromUTF8(
                  "Укажите путь к файлу %s. Если файлы этого диска могут быть найдены в другом "
                  "месте, например, на другом диске, введите их полный путь или нажмите кнопку "
                  "\"Просмотр\" для их поиска."),
              vWxFromCp(path));
  auto* message =
      new wxStaticText(this, 1174, text, wxDefaultPosition, wxDefaultSize, 0, "message");
  message->Wrap(440);
  auto* label = new wxStaticText(this, wxID_ANY, wxString::FromUTF8("Путь:"));
  // Starts with the path that was asked for, so the user can correct it instead of typing it anew.
  edit = new wxTextCtrl(this, 1090, vWxFromCp(path), wxDefaultPosition, wxSize(320, -1), 0,
                        wxDefaultValidator, "path");
  auto* browse = new wxButton(this, idBrowse, wxString::FromUTF8("&Просмотр"), wxDefaultPosition,
                              wxDefaultSize, 0, wxDefaultValidator, "browse");
  browse->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { onBrowse(); });
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(label, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  row->Add(edit, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  row->Add(browse, 0, wxALIGN_CENTER_VERTICAL);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(message, 0, wxEXPAND | wxALL, 10);
  column->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
  column->Add(vWxOkCancelRow(this), 0, wxEXPAND | wxALL, 10);
  SetSizerAndFit(column);
  edit->SetFocus();
  if (parent)
    CentreOnParent();
  else
    CentreOnScreen();
}

// Can still be read after ShowModal() returns, as the edit control lives until the dialog object
// is destroyed.
vString CNextDiskDlg::getPath() const {
  return vWxToCp(edit->GetValue());
}

void CNextDiskDlg::onBrowse() {
  wxFileDialog chooser(this, wxString::FromUTF8("Просмотр"), wxEmptyString, edit->GetValue(),
                       wxString::FromUTF8("Все файлы (*.*)|*"), wxFD_OPEN);
  // Cancelling the chooser leaves what was typed in the field.
  if (chooser.ShowModal() == wxID_OK) edit->SetValue(chooser.GetPath());
}

int32_t ShowRetryDialog(vStatus* status, int32_t flags, const char* text) {
  // The second argument tells the two questions apart: false here, true in AskNextDisk.
  if (IsUpdateMode()) return vUnattendedAnswer(flags, false);
  vString message(text ? text : "");
  // The caller's text takes precedence; the status is asked for its error text only when that is
  // null or empty. With neither, the message stays empty.
  if (message.isEmpty() && status) status->getErrorText(message);
  CRetryDlg dialog(nullptr, flags, message);
  const int ending = dialog.ShowModal();
  // Only wxID_OK is translated, to 1. Skip arrives as 7 and abort as wxID_CANCEL, just as the
  // dialog ended.
  return vRetryAnswerOf(ending == wxID_OK ? 1 : ending);
}

// path is both the question and the answer: it is overwritten only when paRetry is returned after
// OK. After a cancel or an unattended answer it keeps the caller's value.
int32_t AskNextDisk(wxWindow* parent, vString& path) {
  if (IsUpdateMode()) return vUnattendedAnswer(0, true);
  CNextDiskDlg dialog(parent, path);
  if (dialog.ShowModal() != wxID_OK) return paGiveUp;
  path = dialog.getPath();
  return paRetry;
}
