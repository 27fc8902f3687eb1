/*
 * Shows the windows of the spelling check and joins them to the text being checked. vRunSpelling
 * walks the edit view, and for each question the run asks, a modal CSpellCheckDlg turns the user's
 * choice into an answer code plus a text, which go back to the run. CSpellDictionariesDlg edits
 * copies of the general dictionaries and hands them to the shared set only on OK, while clearing
 * the personal dictionary acts on the set at once. Text from documents and dictionary titles
 * passes through vWxFromCp and vWxToCp on its way to and from the controls, while literals here
 * are UTF-8.
 */
#include "docwindows/vwxspelling.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/progdlg.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <memory>
#include <vector>

#include "docwindows/vdoctextedit.h"
#include "docwindows/vspellwalker.h"
#include "foundation/vcodepage.h"
#include "foundation/vprogress.h"
#include "shell/vmessagebox.h"
#include "shell/vwxboxowner.h"
#include "shell/vwxconnutil.h"
#include "view/vparagraph.h"
#include "view/vview.h"

namespace {

wxString u8(const char* text) {
  return wxString::FromUTF8(text);
}

// The default answer suits an OK/Cancel dialog. The check dialog passes spellCancel instead, so
// that its caller gets a spelling answer and not a toolkit id.
wxButton* cancelButton(wxDialog* dialog, int answer = wxID_CANCEL) {
  return vDialogCancelButton(dialog, "Отмена", answer);
}
// Message boxes take code page text, so a literal is converted here before it is shown or used as
// a format for a title in the same code page.
std::string cp(const char* utf8) {
  return vToCp1251(utf8);
}

// ------------------------------------------------------------ the check

class CSpellCheckDlg : public wxDialog {
 public:
  CSpellCheckDlg(wxWindow* parent, const vSpellContext& context, const vSpellVariants& variants)
      : wxDialog(parent, wxID_ANY, u8("Проверка орфографии"), wxDefaultPosition, wxDefaultSize,
                 wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
    SetName("spellcheck");
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    auto* left = new wxBoxSizer(wxVERTICAL);
    left->Add(new wxStaticText(this, wxID_ANY, u8("Нет в словаре:")), 0, wxBOTTOM, 3);
    // The word's paragraph, editable: an edit switches the dialog to
    // writing the edited paragraph back.
    original = vWxFromCp(context.paragraph);
    // wxTE_NOHIDESEL matters on Windows, where a text control without the focus hides its
    // selection: the focus sits on a button, yet the word must stay marked.
    contextText = new wxTextCtrl(this, 1474, original, wxDefaultPosition, wxSize(380, 90),
                                 wxTE_MULTILINE | wxTE_RICH2 | wxTE_NOHIDESEL);
    contextText->SetName("spellcontext");
    contextText->SetFont(wxFont(wxFontInfo(9).FaceName("Liberation Sans")));
    left->Add(contextText, 1, wxEXPAND | wxBOTTOM, 8);
    left->Add(new wxStaticText(this, 1481, u8("Варианты:")), 0, wxBOTTOM, 3);
    list = new wxListBox(this, 1476, wxDefaultPosition, wxSize(380, 110));
    list->SetName("spellvariants");
    for (const std::string& v : variants) list->Append(vWxFromCp(v.c_str()));
    // The first variant is preselected so that Replace has a text to give. An empty list must not
    // be asked to select row 0.
    if (!list->IsEmpty()) list->SetSelection(0);
    left->Add(list, 0, wxEXPAND);
    top->Add(left, 1, wxEXPAND | wxALL, 10);

    auto* buttons = new wxBoxSizer(wxVERTICAL);
    skip = new wxButton(this, spellSkip, u8("&Пропустить"));
    skipAll = new wxButton(this, spellSkipAll, u8("Пропустить &все"));
    add = new wxButton(this, spellAdd, u8("&Добавить"));
    replace = new wxButton(this, spellReplace, u8("&Заменить"));
    auto* cancel = cancelButton(this, spellCancel);
    for (wxButton* b : {skip, skipAll, add, replace}) buttons->Add(b, 0, wxEXPAND | wxBOTTOM, 5);
    buttons->AddStretchSpacer();
    buttons->Add(cancel, 0, wxEXPAND);
    top->Add(buttons, 0, wxEXPAND | wxTOP | wxRIGHT | wxBOTTOM, 10);
    SetSizerAndFit(top);
    skip->SetDefault();
    // Without variants there is nothing to replace the word with, until edited() enables the
    // button for the paragraph.
    replace->Enable(!list->IsEmpty());

    // The word selected in its paragraph.
    const long from =
        long(vWxFromCp(vString(context.paragraph.c_str(), context.wordOffset)).length());
    // Both ends count converted characters, since the control knows nothing of the code page
    // offset. With wordOffset 6 and a word of five letters, from is 6 and to is 11, the character
    // at 11 staying outside the selection.
    const long to = from + long(vWxFromCp(context.word).length());
    contextText->SetSelection(from, to);
    contextText->ShowPosition(from);
    // Bound after the control has its text, so that only later changes reach edited().
    contextText->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { edited(); });

    // The button has two roles: once the paragraph is edited it reads "Вернуть" and answers
    // spellRevert.
    skip->Bind(wxEVT_BUTTON,
               [this](wxCommandEvent&) { EndModal(editedMode ? spellRevert : spellSkip); });
    skipAll->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(spellSkipAll); });
    add->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(spellAdd); });
    // After an edit the answer covers the whole paragraph, and answerText then returns the
    // control's text and not the variant.
    replace->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
      EndModal(editedMode ? spellReplaceParagraph : spellReplace);
    });
    // The check repeats what the disabled list already implies: a variant must not be taken while
    // an edited paragraph waits for its answer.
    list->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) {
      if (!editedMode) EndModal(spellReplace);
    });
    // Closing the window by its frame gives the same answer as the cancel button, so ShowModal
    // still returns a value the run understands.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { EndModal(spellCancel); });
    CentreOnParent();
    // Enter skips: the focus starts on "&Пропустить" once the dialog shows
    // (the toolkit gives it to the paragraph first).
    skip->SetFocus();
    Bind(wxEVT_SHOW, [this](wxShowEvent& e) {
      e.Skip();
      if (e.IsShown()) CallAfter([this] { skip->SetFocus(); });
    });
  }

  // The text that goes with the answer.
  vString answerText(int32_t answer) const {
    // Any other answer gets the selected variant, even a skip, or an empty string when nothing is
    // selected. The answer code tells the caller whether the text counts.
    if (answer == spellReplaceParagraph) return vWxToCp(contextText->GetValue());
    const int at = list->GetSelection();
    return at == wxNOT_FOUND ? vString() : vWxToCp(list->GetString(unsigned(at)));
  }

 private:
  // The first real difference from the original switches the dialog over, and it does not switch
  // back, even if the user types the old text again. The answers about the single word are
  // disabled, leaving revert, replace and cancel.
  void edited() {
    if (editedMode || contextText->GetValue() == original) return;
    editedMode = true;
    skip->SetLabel(u8("Вернуть"));
    skipAll->Disable();
    add->Disable();
    list->Disable();
    replace->Enable();
  }

  wxString original;
  wxTextCtrl* contextText;
  wxListBox* list;
  wxButton *skip, *skipAll, *add, *replace;
  // Set by edited() alone; it decides what the skip and replace buttons answer.
  bool editedMode = false;
};

// ------------------------------------------------------------ dictionaries

class CSpellDictionariesDlg : public wxDialog {
 public:
  // The set is kept by reference and must outlive the dialog.
  CSpellDictionariesDlg(wxWindow* parent, vSpellDictionaries& set)
      : wxDialog(parent, wxID_ANY, u8("Настройка словарей"), wxDefaultPosition, wxDefaultSize,
                 wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
        set(set) {
    SetName("spelldictionaries");
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* where = new wxStaticBoxSizer(wxHORIZONTAL, this, u8("Расположение"));
    folder = new wxTextCtrl(where->GetStaticBox(), 1474, vWxFromCp(set.getFolder()),
                            wxDefaultPosition, wxSize(320, -1), wxTE_READONLY);
    auto* browse =
        new wxButton(where->GetStaticBox(), 1475, "...", wxDefaultPosition, wxSize(36, -1));
    where->Add(folder, 1, wxALIGN_CENTER_VERTICAL | wxALL, 4);
    where->Add(browse, 0, wxALL, 4);
    top->Add(where, 0, wxEXPAND | wxALL, 8);

    auto* use = new wxStaticBoxSizer(wxVERTICAL, this, u8("Использовать"));
    list = new wxListView(use->GetStaticBox(), 1476, wxDefaultPosition, wxSize(360, 160),
                          wxLC_REPORT | wxLC_SINGLE_SEL);
    list->SetName("dictionaries");
    list->AppendColumn(u8("Словарь"), wxLIST_FORMAT_LEFT, 340);
    use->Add(list, 1, wxEXPAND | wxALL, 4);
    auto* rowButtons = new wxBoxSizer(wxHORIZONTAL);
    clear = new wxButton(use->GetStaticBox(), 1482, u8("Очистить"));
    merge = new wxButton(use->GetStaticBox(), 978, u8("Дополнить"));
    rowButtons->Add(clear, 0, wxRIGHT, 6);
    rowButtons->Add(merge, 0);
    use->Add(rowButtons, 0, wxALL, 4);
    top->Add(use, 1, wxEXPAND | wxLEFT | wxRIGHT, 8);

    auto* bottom = new wxBoxSizer(wxHORIZONTAL);
    bottom->AddStretchSpacer();
    bottom->Add(new wxButton(this, wxID_OK, u8("OK")), 0, wxRIGHT, 6);
    bottom->Add(cancelButton(this), 0);
    top->Add(bottom, 0, wxEXPAND | wxALL, 8);
    SetSizerAndFit(top);

    // The dialog works on copies of the general dictionaries.
    for (int32_t i = 2; i < set.count(); ++i)
      copies.push_back(std::make_unique<vSpellDictionary>(*set.item(i)));
    fill();

    browse->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { chooseFolder(); });
    clear->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { clearPersonal(); });
    merge->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { mergeInto(); });
    // Both events are bound because the buttons depend on the focused row, which can move by
    // mouse, by keyboard or when the list is filled again.
    list->Bind(wxEVT_LIST_ITEM_FOCUSED, [this](wxListEvent&) { updateButtons(); });
    list->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent&) { updateButtons(); });
    list->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& e) { toggle(e.GetIndex()); });
    // HitTest gives a negative row outside the items, so the test for row 1 or more drops both
    // that case and the personal dictionary. Skip lets the list select the row as usual.
    list->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
      int flags = 0;
      const long row = list->HitTest(e.GetPosition(), flags);
      // A click on the mark in front of the title switches the dictionary.
      if (row >= 1 && e.GetX() < 22) toggle(row);
      e.Skip();
    });
    // Space is consumed after a toggle, so the list does not treat it as a key of its own; other
    // keys go on to it.
    list->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) {
      if (e.GetKeyCode() == WXK_SPACE && list->GetFocusedItem() >= 1) {
        toggle(list->GetFocusedItem());
        return;
      }
      e.Skip();
    });
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent& e) {
          vString chosen = vWxToCp(folder->GetValue());
          // this-> is needed: inside the constructor a plain set would name the parameter, which
          // the lambda does not capture. The copies are handed over before Skip lets wxDialog end
          // the dialog.
          this->set.setGeneralDictionaries(copies, chosen.c_str());
          e.Skip();
        },
        wxID_OK);
    updateButtons();
    CentreOnParent();
  }
  // The list tells its focus as its items go with it: by then this dialog
  // is no longer one to call.
  ~CSpellDictionariesDlg() override { list->SetEvtHandlerEnabled(false); }

 private:
  wxString rowText(const vSpellDictionary& d, bool personal) const {
    // The mark in front: the personal dictionary, used or not used.
    const char* mark = personal        ? "\xE2\x98\x85 "
                       : d.isEnabled() ? "\xE2\x98\x91 "
                                       : "\xE2\x98\x90 ";
    return u8(mark) + vWxFromCp(d.getTitle());
  }
  // Row 0 is the personal dictionary and row n shows copies[n - 1]. The methods that take a row
  // rely on this order.
  void fill() {
    list->DeleteAllItems();
    vSpellDictionary* personal = set.personal();
    if (personal->getTitle().isEmpty()) personal->canOpen();
    list->InsertItem(0, rowText(*personal, true));
    for (size_t i = 0; i < copies.size(); ++i)
      list->InsertItem(long(i + 1), rowText(*copies[i], false));
  }
  // Changes the copy only; the set learns of it on OK. With three copies, rows 1 to 3 are accepted
  // and row 3 is copies[2], while row 0 and row 4 are ignored.
  void toggle(long row) {
    if (row < 1 || size_t(row) > copies.size()) return;
    vSpellDictionary& d = *copies[size_t(row - 1)];
    d.setEnabled(!d.isEnabled());
    list->SetItemText(row, rowText(d, false));
  }
  // With no focused row GetFocusedItem gives -1, and both buttons go off.
  void updateButtons() {
    const long row = list->GetFocusedItem();
    clear->Enable(row == 0);
    merge->Enable(row >= 1);
  }
  void chooseFolder() {
    wxDirDialog dialog(this, u8("Папка словарей"), folder->GetValue(),
                       wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    if (dialog.ShowModal() != wxID_OK) return;
    folder->SetValue(dialog.GetPath());
    vString chosen = vWxToCp(dialog.GetPath());
    // The new folder's dictionaries replace the copies as a whole, so switches made in the old
    // list are dropped. The rows are rebuilt right after, because they index into copies.
    copies = vSpellDictionaries::scanFolder(chosen.c_str());
    fill();
    updateButtons();
  }
  // Works on the set's own dictionary, so the dialog's Cancel does not bring the words back. The
  // question therefore has No as its default button.
  void clearPersonal() {
    vSpellDictionary* personal = set.personal();
    vString question;
    question.format(cp("Удалить все слова из словаря \"%s\"?").c_str(),
                    personal->getTitle().c_str());
    if (vAskWindowBox(this, question.c_str(), vMbYesNo | vMbIconQuestion | vMbDefButton2) != vIdYes)
      return;
    // The dictionary is closed before it is created anew under its present title.
    personal->close();
    if (!personal->create(personal->getTitle().c_str())) {
      vString text;
      personal->getErrorText(text);
      vAskWindowBox(this, text.c_str(), vMbOk | vMbIconHand);
    }
  }
  void mergeInto() {
    const long row = list->GetFocusedItem();
    if (row < 1 || size_t(row) > copies.size()) return;
    vSpellDictionary& target = *copies[size_t(row - 1)];
    wxFileDialog dialog(this, u8("Открыть"), wxEmptyString, wxEmptyString,
                        u8("Файлы словарей (*.voc)|*.voc"), wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (dialog.ShowModal() != wxID_OK) return;
    // Kept in UTF-8, the form in which target.fileName() is read below, so that the two paths can
    // be compared.
    const vString chosen(dialog.GetPath().utf8_str().data());
    if (chosen.compareNoCase(target.fileName().c_str()) == 0) {
      vAskWindowBox(this, cp("Нельзя слить словарь сам с собой.").c_str(), vMbOk | vMbIconHand);
      return;
    }
    vSpellDictionary source(chosen.c_str(), false);
    // Maps the merge's own positions onto the progress window's range of 0 to 1000. With a total
    // of 4000, position 1000 becomes 250.
    struct Sink : vProgressSink {
      wxProgressDialog* dialog = nullptr;
      int32_t total = 1;
      int32_t notify(vStatus*, uint32_t code, vProgressArg a, vProgressArg, int32_t) override {
        // A total of zero or less becomes 1, which keeps the division below defined.
        if (code == PROGRESS_BEGIN) total = int32_t(a) > 0 ? int32_t(a) : 1;
        // The product is taken in 64 bits, since a position above about two million times 1000
        // would overflow 32, and the result is capped at 1000. Update returns false once the user
        // cancels, which is passed on as 0.
        if (code == PROGRESS_SET_POS && dialog)
          return dialog->Update(
                     int(int64_t(a) * 1000 / total > 1000 ? 1000 : int64_t(a) * 1000 / total))
                     ? 1
                     : 0;
        return 1;
      }
    } sink;
    wxString from = dialog.GetFilename();
    wxString to = wxString::FromUTF8(target.fileName().c_str()).AfterLast('/');
    wxProgressDialog progress(u8("Слияние словарей"), u8("Из ") + from + u8(" в ") + to, 1000, this,
                              wxPD_APP_MODAL | wxPD_CAN_ABORT | wxPD_AUTO_HIDE);
    sink.dialog = &progress;
    // The merge is not started if the source does not open.
    const bool ok = source.open() && target.merge(source, &sink);
    source.close();
    target.close();
    if (ok) {
      progress.Update(1000, u8("Слияния словарей завершено успешно"));
    } else if (target.getCode() == erUserBreak) {
      vAskWindowBox(this, cp("Процесс прерван").c_str(), vMbOk | vMbIconExclamation);
    } else {
      vAskWindowBox(this, cp("Некорректный формат словаря.").c_str(), vMbOk | vMbIconHand);
    }
    Raise();
  }

  vSpellDictionaries& set;
  // Owned by the dialog; it lives apart from the set until OK.
  std::vector<std::unique_ptr<vSpellDictionary>> copies;
  wxTextCtrl* folder;
  wxListView* list;
  wxButton *clear, *merge;
};

} // namespace

int32_t vShowSpellDialog(wxWindow* parent, const vSpellContext& context,
                         const vSpellVariants& variants, vString& text) {
  CSpellCheckDlg dialog(parent, context, variants);
  const int32_t answer = dialog.ShowModal();
  // Read while the dialog object still exists: ShowModal only hides it, so the controls keep their
  // contents.
  text = dialog.answerText(answer);
  return answer;
}

// The caller owns the result and ends it with Destroy, unless a parent window takes it along
// first.
wxDialog* vNewSpellDialog(wxWindow* parent, const vSpellContext& context,
                          const vSpellVariants& variants) {
  return new CSpellCheckDlg(parent, context, variants);
}

wxDialog* vNewSpellDictionariesDialog(wxWindow* parent, vSpellDictionaries& set) {
  return new CSpellDictionariesDlg(parent, set);
}

void vShowSpellDictionaries(wxWindow* parent, vSpellDictionaries& set) {
  CSpellDictionariesDlg dialog(parent, set);
  // The result is not needed: the OK handler has updated the set before the call returns.
  dialog.ShowModal();
}

void vRunSpelling(wxWindow* parent, vSpellDictionaries& set, vDocTextEditView& view,
                  const std::function<void()>& changed) {
  vElementList& text = view.editedText();
  // A caret paragraph that is not found gives a negative index, and the check then starts at the
  // first paragraph.
  const int32_t start = std::max(0, view.indexOf(view.getAnchor().getParagraph()));
  vSpellWordWalker walker(text, start, 0);
  // Set before the run starts, because the undo record needs the paragraph as it was before the
  // change.
  walker.willChange = [&view, &text](int32_t index) {
    view.recordUndo(undoChanged, static_cast<vParagraph*>(text.at(index)), nullptr);
  };
  vSpellRun run(set, walker);
  run.run([&](const vSpellContext& context, const vSpellVariants& variants, vString& answer) {
    // The word selected in the document while its dialog shows.
    if (changed) changed();
    return vShowSpellDialog(parent, context, variants, answer);
  });
  // Takes the word's mark off every element before the last repaint, so that none stays selected
  // once the check is over.
  for (int32_t i = 0; i < text.getCount(); ++i) text.at(i)->clearSelection();
  if (changed) changed();
}

// The button belongs to the dialog as its child; the caller only places it in a sizer.
wxButton* vDialogCancelButton(wxDialog* dialog, const char* label, int answer) {
  auto* b = new wxButton(dialog, kDialogCancelId, wxString::FromUTF8(label));
  dialog->SetEscapeId(kDialogCancelId);
  // EndModal needs a dialog shown with ShowModal. The event is not skipped, so the toolkit's own
  // button handling does not follow with another result.
  b->Bind(wxEVT_BUTTON, [dialog, answer](wxCommandEvent&) { dialog->EndModal(answer); });
  return b;
}
