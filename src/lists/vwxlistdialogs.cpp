/*
 * Builds the list's three modal dialogs from sizers and runs the card field one for a caller whose
 * texts are in the one-byte code page. The sort dialog keeps three dependent list boxes: a choice
 * in an upper one refills those below, and OK hands the three ids to vAcceptSortLevels. The
 * overwrite question only returns an answer. The card field dialog works in UTF-8 on a string
 * owned by its caller, loads its controls in ShowModal and joins old and new text in finish.
 * vAskCardField converts at both ends and leaves the caller's record alone on cancel.
 */
#include "lists/vwxlistdialogs.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filedlg.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "docwindows/vcardfromtext.h"
#include "docwindows/vwxspelling.h"
#include "foundation/vcodepage.h"
#include "foundation/vlongsetutil.h"
#include "lists/vcardfieldvalue.h"
#include "shell/vmessagebox.h"
#include "shell/vwxboxowner.h"
#include "storage/vscard.h"
#include "storage/vslinechain.h"
#include "view/vwxtext.h"

namespace {

// FromUTF8 gives an empty string for bytes that are not valid UTF-8, so code page text must go
// through vWxFromCp or vFromCp1251 instead.
wxString u(const char* utf8) {
  return wxString::FromUTF8(utf8);
}
} // namespace

// ------------------------------------------------------------ sort (315)

CSortParamsDlg::CSortParamsDlg(wxWindow* parent, const std::vector<vSortField>& f, vsSortSpec& s)
    : wxDialog(parent, wxID_ANY, u("Параметры сортировки")), fields(f), spec(s) {
  SetName("sortparams");
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  const char* labels[3] = {"Сортировать по ...", "Затем по...", "Затем по..."};
  const int ids[3] = {1069, 1070, 1071};
  for (size_t i = 0; i < 3; ++i) {
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(new wxStaticText(this, wxID_ANY, u(labels[i])), 0, wxBOTTOM, 3);
    lists[i] = new wxListBox(this, ids[i], wxDefaultPosition, wxSize(210, 140));
    lists[i]->SetName(wxString::Format("level%d", int(i + 1)));
    column->Add(lists[i], 1, wxEXPAND);
    row->Add(column, 1, wxEXPAND | wxALL, 5);
  }
  top->Add(row, 1, wxEXPAND);
  reverse = new wxCheckBox(this, 1403, u("В обратном порядке"));
  onShow = new wxCheckBox(this, 1077, u("Сортировать списки при показе"));
  top->Add(reverse, 0, wxLEFT | wxRIGHT, 10);
  top->Add(onShow, 0, wxLEFT | wxRIGHT | wxTOP, 10);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto* ok = new wxButton(this, wxID_OK, "OK");
  ok->SetDefault();
  buttons->Add(ok, 0, wxRIGHT, 8);
  buttons->Add(new wxButton(this, wxID_CANCEL, u("Отмена")));
  top->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 10);
  SetSizerAndFit(top);

  // Top level first: fill leaves out the fields already selected above, so the second list needs
  // the first one's selection and the third needs both.
  const std::array<int32_t, 3> levels = vInitialSortLevels(fields, spec);
  fillFirst(levels[0]);
  fillSecond(levels[1]);
  fillThird(levels[2]);
  reverse->SetValue(spec.reverse != 0);
  onShow->SetValue(spec.sortOnShow != 0);
  // Both lower lists were built to leave out the old first field, so they start again from row 0.
  // Selecting a row from code sends no wxEVT_LISTBOX, hence the explicit call for the third list
  // as well.
  lists[0]->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) {
    fillSecond(0);
    fillThird(0);
  });
  lists[1]->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) {
    lists[2]->Enable(selectedField(2) != 0);
    fillThird(0);
  });
  Bind(wxEVT_BUTTON, &CSortParamsDlg::onOk, this, wxID_OK);
}

// Rebuilds one list from vSortChoices, passing the ids selected on the levels above. With field 5
// on level 1 and field 2 on level 2, a fill of level 3 excludes {5, 2}; a level without a choice
// contributes 0.
void CSortParamsDlg::fill(int32_t level, int32_t id) {
  std::vector<int32_t> excluded;
  for (int32_t above = 1; above < level; ++above) excluded.push_back(selectedField(above));
  wxListBox* box = lists[size_t(level - 1)];
  box->Freeze();
  box->Clear();
  int select = -1;
  for (const vSortField& f : vSortChoices(fields, level, excluded)) {
    // The id itself travels in the client data pointer. Nothing is allocated for it, so Clear has
    // nothing to free.
    const int at = box->Append(vWxFromCp(f.name), reinterpret_cast<void*>(intptr_t(f.id)));
    if (id > 0 && f.id == id) select = at;
  }
  // An id of 0, or one that is no longer offered, falls back to row 0. An empty list keeps no
  // selection, which selectedField reports as 0.
  if (select < 0 && box->GetCount() > 0) select = 0;
  if (select >= 0) box->SetSelection(select);
  box->Thaw();
  // A third level makes sense only under a second one, so its list is enabled by what level 2
  // holds now.
  if (level == 2) lists[2]->Enable(selectedField(2) != 0);
}

void CSortParamsDlg::fillFirst(int32_t id) {
  fill(1, id);
}
void CSortParamsDlg::fillSecond(int32_t id) {
  fill(2, id);
}
void CSortParamsDlg::fillThird(int32_t id) {
  fill(3, id);
}

// Row 0 of levels 2 and 3 counts as no choice, whatever its client data; on level 1 it is an
// ordinary field. So row 0 gives its field's id on level 1 and 0 on level 2.
int32_t CSortParamsDlg::selectedField(int32_t level) const {
  if (level < 1 || level > 3) return 0;
  wxListBox* box = lists[size_t(level - 1)];
  const int at = box->GetSelection();
  if (at == wxNOT_FOUND || (level > 1 && at == 0)) return 0;
  return int32_t(reinterpret_cast<intptr_t>(box->GetClientData(unsigned(at))));
}

// Writes through the spec reference, so the caller's object must outlive the dialog.
void CSortParamsDlg::onOk(wxCommandEvent&) {
  vAcceptSortLevels(fields, {selectedField(1), selectedField(2), selectedField(3)},
                    reverse->GetValue(), onShow->GetValue(), spec);
  EndModal(wxID_OK);
}

// --------------------------------------------------------- confirm (489)

CConfirmDlg::CConfirmDlg(const std::string& fileName, bool canAppend, wxWindow* parent)
    : wxDialog(parent, wxID_ANY, u("Подтвердите")) {
  SetName("confirm");
  auto* top = new wxBoxSizer(wxVERTICAL);
  text =
      new wxStaticText(this, 1055, wxString::Format(u("Файл %s существует."), u(fileName.c_str())));
  top->Add(text, 0, wxALL, 10);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(new wxButton(this, wxID_OK, u("Заменить")), 0, wxRIGHT, 8);
  append = new wxButton(this, idAppend, u("Дописать"));
  append->Enable(canAppend);
  buttons->Add(append, 0, wxRIGHT, 8);
  auto* cancel = new wxButton(this, wxID_CANCEL, u("Отмена"));
  // Enter keeps the file: the default and the focus are on "Отмена".
  cancel->SetDefault();
  cancel->SetFocus();
  buttons->Add(cancel);
  top->Add(buttons, 0, wxALIGN_CENTER | wxALL, 10);
  SetSizerAndFit(top);
  CentreOnParent();
  // wxDialog closes by itself for its stock OK and Cancel ids but not for idAppend, so this button
  // needs a handler that ends the modal loop.
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(idAppend); }, idAppend);
  SetEscapeId(wxID_CANCEL);
}

// ------------------------------------------------------ card field (741)

CSetCardFieldDlg::CSetCardFieldDlg(const std::string& name, int32_t limit, const std::string& old,
                                   std::string* v, wxWindow* parent)
    : wxDialog(parent, wxID_ANY, u("Установить поле карты")),
      fieldName(name),
      maxLength(limit),
      oldValue(old),
      value(v) {
  // Only builds the controls. Their contents and enabled state wait for ShowModal, because the
  // caller sets the public switches and linkedDocuments after construction.
  SetName("cardfield");
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto label = [&](const char* t) {
    top->Add(new wxStaticText(this, wxID_ANY, u(t)), 0, wxLEFT | wxTOP, 7);
  };
  label("Поле");
  top->Add(new wxStaticText(this, 1374, u(("\"" + name + "\"").c_str())), 0, wxLEFT | wxTOP, 7);
  label("Старое значение");
  // A value of several texts comes one a line: in this one-line box each
  // line break shows as a blank (the value itself keeps its lines).
  std::string shown;
  // Turns "a\r\nb" into "a b": the CR of a pair is skipped and the LF becomes the blank, while a
  // lone CR or LF gives one blank too. Going byte by byte does not split UTF-8 letters, whose
  // bytes are never CR or LF.
  for (size_t i = 0; i < old.size(); ++i) {
    if (old[i] == '\r' && i + 1 < old.size() && old[i + 1] == '\n') continue;
    shown += old[i] == '\r' || old[i] == '\n' ? ' ' : old[i];
  }
  auto* oldBox = new wxTextCtrl(this, 1372, u(shown.c_str()), wxDefaultPosition, wxSize(420, -1),
                                wxTE_READONLY);
  oldBox->SetName("oldvalue");
  top->Add(oldBox, 0, wxEXPAND | wxLEFT | wxRIGHT, 7);
  label("Новое значение");
  newValue = new wxTextCtrl(this, 1373, "", wxDefaultPosition, wxSize(420, 60),
                            wxTE_MULTILINE | wxTE_PROCESS_ENTER);
  newValue->SetName("newvalue");
  top->Add(newValue, 0, wxEXPAND | wxLEFT | wxRIGHT, 7);
  label("Связанные документы");
  auto* linkRow = new wxBoxSizer(wxHORIZONTAL);
  linked = new wxTextCtrl(this, 1375, "");
  linked->SetName("linked");
  linkRow->Add(linked, 1, wxRIGHT, 5);
  auto* pick = new wxButton(this, 1505, "...", wxDefaultPosition, wxSize(36, -1));
  linkRow->Add(pick);
  top->Add(linkRow, 0, wxEXPAND | wxLEFT | wxRIGHT, 7);
  auto* radioRow = new wxBoxSizer(wxHORIZONTAL);
  // The order must match the values of vCardPlacement, since radios is indexed with cpPrepend,
  // cpReplace and cpAppend.
  const char* places[3] = {"Добавить в начало", "Заменить", "Добавить в конец"};
  const int radioIds[3] = {1218, 1015, 1219};
  for (size_t i = 0; i < 3; ++i) {
    radios[i] = new wxRadioButton(this, radioIds[i], u(places[i]), wxDefaultPosition, wxDefaultSize,
                                  i == 0 ? wxRB_GROUP : 0);
    radioRow->Add(radios[i], 0, wxRIGHT, 10);
  }
  top->Add(radioRow, 0, wxALL, 7);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  fill = new wxButton(this, idFill, u("Заполнить поле"));
  fill->SetDefault();
  link = new wxButton(this, wxID_OK, u("Установить связь"));
  buttons->Add(fill, 0, wxRIGHT, 8);
  buttons->Add(link, 0, wxRIGHT, 8);
  // Ours, not the toolkit's stock "Cancel" (its label follows the desktop).
  buttons->Add(vDialogCancelButton(this, "Отмена", wxID_CANCEL));
  top->Add(buttons, 0, wxALIGN_CENTER | wxALL, 7);
  SetSizerAndFit(top);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { finish(idFill); }, idFill);
  // Bound here so that finish stores the results first; the event is not skipped, so wxDialog's
  // own OK handling does not run.
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { finish(wxID_OK); }, wxID_OK);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { pickListFile(); }, 1505);
}

// Loads the controls from the members, then runs the dialog. The caller's string already receives
// the initial value here, so it can differ from what was passed in even after a cancel.
int CSetCardFieldDlg::ShowModal() {
  *value = vInitialCardValue(oldValue, *value, maxLength);
  // The toolkit limits only one-line boxes: the limit of this one is kept
  // here, a longer text cut back as it is typed or pasted.
  if (maxLength > 0)
    newValue->Bind(wxEVT_TEXT, [this](wxCommandEvent& event) {
      event.Skip();
      const wxString text = newValue->GetValue();
      if (text.length() <= size_t(maxLength)) return;
      const long at = newValue->GetInsertionPoint();
      // ChangeValue sends no text event, so this handler does not call itself. With a limit of 10,
      // a paste that makes 14 characters and leaves the cursor at 14 is cut to 10 with the cursor
      // at 10; typing at position 6 of a full box drops the last character instead.
      newValue->ChangeValue(text.Left(size_t(maxLength)));
      newValue->SetInsertionPoint(std::min(at, long(maxLength)));
      wxBell();
    });
  newValue->ChangeValue(u(value->c_str()));
  // Replacing is the preset, and it stays the answer when the radio buttons are disabled below.
  radios[cpReplace]->SetValue(true);
  link->Enable(linksAllowed);
  // With the value locked there is nothing to place, so placement goes off too, whatever the
  // caller set.
  if (!fillingAllowed) {
    placementAllowed = false;
    fill->Enable(false);
    newValue->Enable(false);
  }
  for (wxRadioButton* r : radios) r->Enable(placementAllowed);
  linked->ChangeValue(u(linkedDocuments.c_str()));
  // The new value is what the user works on first.
  if (newValue->IsEnabled()) {
    newValue->SetFocus();
    newValue->SetInsertionPointEnd();
  }
  return wxDialog::ShowModal();
}

// Collects the results for both answers; code only tells the caller which button was pressed. The
// value is joined only if filling was allowed, while the numbers of linked documents are
// normalised either way.
void CSetCardFieldDlg::finish(int code) {
  if (fillingAllowed) {
    vCardPlacement placement = cpReplace;
    if (radios[cpPrepend]->GetValue()) placement = cpPrepend;
    if (radios[cpAppend]->GetValue()) placement = cpAppend;
    *value = vJoinCardValue(oldValue, newValue->GetValue().utf8_string(), placement, 0);
    // The limit counts characters of the stored (one byte a character) text.
    if (maxLength > 0) {
      // The join is repeated on code page text because a Cyrillic letter takes two bytes in UTF-8:
      // ten of them are 20 bytes there but 10 here, which just fits a limit of 10.
      const std::string stored = vJoinCardValue(
          vToCp1251(oldValue.c_str()), vToCp1251(newValue->GetValue().utf8_string().c_str()),
          placement, maxLength);
      *value = vFromCp1251(stored.c_str());
    }
  }
  linkedDocuments = vNormalNumberList(linked->GetValue().utf8_string());
  EndModal(code);
}

// The numbers read from the file replace the contents of the linked box. After a cancel or a file
// that fails to load the box stays as it was; in the second case the set itself supplies the error
// text.
void CSetCardFieldDlg::pickListFile() {
  wxFileDialog dialog(this, u("Открыть"), "", "",
                      u("Списки документов (*.VDQ)|*.VDQ;*.vdq|All Files (*.*)|*"),
                      wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK) return;
  int32_t moduleId = 0;
  vLongSet numbers;
  if (!loadDocSetFile(dialog.GetPath().utf8_string().c_str(), moduleId, numbers)) {
    vString error;
    numbers.getErrorText(error);
    vAskWindowBox(this, error.c_str(), vMbOk | vMbIconError);
    return;
  }
  vString text;
  formatNumberList(text, numbers);
  linked->ChangeValue(u(text.c_str()));
}

// The dialog keeps a pointer to the local value, so value is declared first and outlives it. Texts
// go in as UTF-8 and come back in the code page.
int32_t vAskCardField(wxWindow* parent, vCardFieldAsk& ask) {
  std::string value = vFromCp1251(ask.newText.c_str());
  CSetCardFieldDlg dialog(vFromCp1251(ask.fieldName.c_str()), ask.maxLength,
                          vFromCp1251(ask.oldText.c_str()), &value, parent);
  dialog.fillingAllowed = ask.valueEditable;
  dialog.placementAllowed = ask.placementAllowed;
  dialog.linkedDocuments = vFromCp1251(ask.linkedDocuments.c_str());
  const int answer = dialog.ShowModal();
  // Anything but the two answering buttons counts as a cancel and returns before ask is touched.
  if (answer != wxID_OK && answer != CSetCardFieldDlg::idFill) return cfaCancel;
  ask.newText.assign(vToCp1251(value.c_str()).c_str());
  ask.linkedDocuments.assign(vToCp1251(dialog.linkedDocuments.c_str()).c_str());
  return answer == wxID_OK ? cfaLink : cfaFill;
}
