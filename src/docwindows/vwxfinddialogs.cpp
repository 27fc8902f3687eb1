/*
 * Shows the modal word search and the find and replace dialogs in wxWidgets and carries values
 * between their controls and the core models. The word search copies its condition into controls
 * when it opens and stores them back on OK. The find and replace dialog stays open while its
 * buttons work: the controls are copied into the model first, and the model then acts on the
 * document through a small adapter. Both entry functions load the session's conditions before
 * building a dialog and write them to the settings afterwards, the word search only when it ended
 * with OK.
 */
#include "docwindows/vwxfinddialogs.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/clipbrd.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/menu.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include "docwindows/vdescriptorrenderer.h"
#include "docwindows/vfinddialogs.h"
#include "docwindows/vtextfind.h"
#include "docwindows/vwxdocwindow.h"
#include "foundation/vcodepage.h"
#include "foundation/vstream.h"
#include "searchcore/vsearchcond.h"
#include "shell/vtoolbarmodel.h"
#include "shell/vappsettings.h"
#include "shell/vwxstringhistory.h"
#include "view/vparagraph.h"
#include "view/vwxtext.h"

namespace {

// GTK's spin box lays its text and both buttons side by side; a fixed narrow
// width leaves the text no room. Wide enough for the longest value it takes.
void fitSpin(wxSpinCtrl* spin, const char* longest) {
  // The text is measured in the control's own font, and GetSizeFromTextSize adds the room the
  // buttons and borders take. Only the minimum is set, so call this before SetSizerAndFit, which
  // reads it.
  spin->SetMinSize(spin->GetSizeFromTextSize(spin->GetTextExtent(longest).x));
}

// A history of the settings, or of the session when there are none.
vStringHistory& history(CAppSettings* s, vStringHistory CAppSettings::*member) {
  // Static, so the returned reference stays valid after the call and the dialogs opened later in
  // the session see the same entries. Each history has its own slot: with no settings,
  // wordFindHistory fails both comparisons below and gets spare[2].
  static vStringHistory spare[3];
  if (s) return s->*member;
  return member == &CAppSettings::searchHistory
             ? spare[0]
             : (member == &CAppSettings::replaceHistory ? spare[1] : spare[2]);
}

// Replaces a condition with a stored one. The bytes are parsed into a temporary first, so empty or
// unreadable data returns false and leaves the target as it was.
bool readCondition(const std::vector<uint8_t>& bytes, vWordListCondition& into) {
  if (bytes.empty()) return false;
  vMemStream in(uint32_t(bytes.size()), 1024);
  in.writeBlock(bytes.data(), uint32_t(bytes.size()));
  // Writing leaves the position behind the last byte; get() has to read from the start.
  in.seek(0);
  vWordListCondition read;
  if (!read.get(&in)) return false;
  // The target's own words go first, otherwise the stored ones would be added to them.
  into.clearWords();
  into.copyOptions(read);
  for (int32_t i = 0; i < read.wordCount(); ++i) into.addWord(read.wordText(i).c_str());
  return true;
}

// The counterpart of readCondition: what put() writes here is what get() reads there.
std::vector<uint8_t> writeCondition(vWordListCondition& c) {
  vMemStream out(256, 256);
  c.put(&out);
  const auto* data = static_cast<const uint8_t*>(out.getBuffer());
  // The bytes are copied into the vector because the stream and its buffer end with this function.
  return std::vector<uint8_t>(data, data + out.getSize());
}

// ------------------------------------------------------------ 325 / 326

class CParagraphDlg : public wxDialog {
 public:
  // Condition and session are kept by reference and the settings by pointer, so they have to
  // outlive the dialog. The settings may be null; the words then go into the session's spare
  // history.
  CParagraphDlg(wxWindow* parent, vWordListCondition& c, int32_t id, vTextFindState& s,
                CAppSettings* kept)
      : wxDialog(parent, wxID_ANY, wxString::FromUTF8("Поиск слов и словосочетаний в тексте")),
        condition(c),
        dialogId(id),
        session(s),
        settings(kept) {
    SetName(wxString::Format("dialog%d", int(id)));
    // Has to come before the controls are made, since their starting values are read from here.
    controls = vLoadWordSearch(condition, dialogId, session.find);
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* wordsRow = new wxBoxSizer(wxHORIZONTAL);
    words = new wxComboBox(this, 1425, vWxFromCp(controls.words), wxDefaultPosition,
                           wxSize(260, -1), 0, nullptr, wxTE_PROCESS_ENTER);
    words->SetName("words");
    // Enter in the words is OK.
    words->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent& e) { onOk(e); });
    FillHistoryCombo(words, history(settings, &CAppSettings::wordFindHistory));
    // Set again after the list is filled, so the field shows the condition's words whatever the
    // filling left in it.
    words->SetValue(vWxFromCp(controls.words));
    auto* drop = new wxButton(this, 1445, "...", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    drop->SetName("dropWords");
    drop->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { words->Popup(); });
    wordsRow->Add(words, 1, wxEXPAND | wxRIGHT, 4);
    wordsRow->Add(drop, 0);
    top->Add(wordsRow, 0, wxEXPAND | wxALL, 8);

    // wxRB_GROUP opens a group and the next radio button without the flag joins it, so "within"
    // and "adjacent" exclude each other.
    within = new wxRadioButton(this, 1437, wxString::FromUTF8("Все слова в пределах :"),
                               wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    within->SetName("within");
    distance = new wxSpinCtrl(this, 1073, "", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 1,
                              5, controls.distance);
    distance->SetName("distance");
    fitSpin(distance, "99");
    unit = new wxChoice(this, 1429);
    unit->Append(wxString::FromUTF8("предложения(й)"));
    unit->Append(wxString::FromUTF8("параграфа(ов)"));
    // The index is the stored value: 0 for sentences, 1 for paragraphs. Changing the order of the
    // two Append calls would change what a stored condition means.
    unit->SetSelection(controls.unit);
    unit->SetName("unit");
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(within, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    row->Add(distance, 0, wxRIGHT, 4);
    row->Add(unit, 0);
    top->Add(row, 0, wxLEFT | wxRIGHT, 8);
    adjacent = new wxRadioButton(this, 1438, wxString::FromUTF8("Все слова рядом"));
    adjacent->SetName("adjacent");
    top->Add(adjacent, 0, wxALL, 8);
    (controls.adjacent ? adjacent : within)->SetValue(true);
    endings = new wxCheckBox(this, 1428, wxString::FromUTF8("Не учитывать окончания"));
    endings->SetValue(controls.ignoreEndings);
    endings->SetName("endings");
    order = new wxCheckBox(this, 1075, wxString::FromUTF8("Учитывать порядок"));
    order->SetValue(controls.keepOrder);
    order->SetName("order");
    top->Add(endings, 0, wxLEFT | wxRIGHT | wxBOTTOM, 8);
    top->Add(order, 0, wxLEFT | wxRIGHT | wxBOTTOM, 8);
    const wxString occurrencesText = wxString::FromUTF8("Построить список вхождений");
    // Dialog 326 offers a choice of two result lists, dialog 325 a single box for the occurrences.
    // So either occurrencesRadio or occurrencesBox exists and the other stays null, which
    // occurrencesChecked relies on. Both carry the id 1074.
    if (dialogId == 326) {
      // A second wxRB_GROUP keeps this pair apart from within and adjacent; without it, choosing a
      // result list would clear the choice made above.
      documents =
          new wxRadioButton(this, 1089, wxString::FromUTF8("Построить список найденных документов"),
                            wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
      documents->SetName("documents");
      occurrencesRadio = new wxRadioButton(this, 1074, occurrencesText);
      occurrencesRadio->SetName("occurrences");
      (controls.occurrences ? occurrencesRadio : documents)->SetValue(true);
      top->Add(documents, 0, wxLEFT | wxRIGHT | wxBOTTOM, 8);
      top->Add(occurrencesRadio, 0, wxLEFT | wxRIGHT | wxBOTTOM, 8);
    } else {
      occurrencesBox = new wxCheckBox(this, 1074, occurrencesText);
      occurrencesBox->SetValue(controls.occurrences);
      occurrencesBox->SetName("occurrences");
      top->Add(occurrencesBox, 0, wxLEFT | wxRIGHT | wxBOTTOM, 8);
    }
    // Three columns: label, number, unit. The second row has no unit, so a spacer fills its last
    // cell.
    auto* grid = new wxFlexGridSizer(3, 4, 4);
    blockLabel = new wxStaticText(this, 1080, wxString::FromUTF8("Размер блока :"));
    block = new wxSpinCtrl(this, 1079, "", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 1, 10,
                           controls.blockSize);
    block->SetName("blockSize");
    fitSpin(block, "99");
    blockUnit = new wxStaticText(this, wxID_ANY, wxString::FromUTF8("абзацев"));
    maxLabel =
        new wxStaticText(this, 1081, wxString::FromUTF8("Максимальное количество вхождений :"));
    maximum = new wxSpinCtrl(this, 1082, "", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0,
                             999, controls.maxOccurrences);
    maximum->SetName("maxOccurrences");
    fitSpin(maximum, "999");
    grid->Add(blockLabel, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(block);
    grid->Add(blockUnit, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(maxLabel, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(maximum);
    grid->AddSpacer(1);
    top->Add(grid, 0, wxLEFT | wxRIGHT | wxBOTTOM, 8);
    // Only dialog 326 has this box. In 325 the pointer stays null, and the other methods test it
    // before use.
    if (dialogId == 326) {
      reverse = new wxCheckBox(this, 1443, wxString::FromUTF8("Обратная сортировка вхождений"));
      reverse->SetName("reverse");
      reverse->SetValue(controls.reverseSort);
      top->Add(reverse, 0, wxLEFT | wxRIGHT | wxBOTTOM, 8);
    }
    top->Add(CreateSeparatedButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
    SetSizerAndFit(top);
    CentreOnParent();
    // Both event kinds are bound for each id because 1074 is a radio button in 326 and a check box
    // in 325. A binding whose control or event kind doesn't occur in the dialog is simply never
    // called.
    for (int radio : {1437, 1438, 1074, 1089}) {
      Bind(
          wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { applyRules(); }, radio);
      Bind(
          wxEVT_CHECKBOX, [this](wxCommandEvent&) { applyRules(); }, radio);
    }
    // The handler doesn't skip the event, so wxDialog's own OK handling doesn't run and the window
    // closes only when onOk calls EndModal.
    Bind(wxEVT_BUTTON, &CParagraphDlg::onOk, this, wxID_OK);
    // Setting a radio button or check box from code sends no event, so the first greying has to be
    // done by hand.
    applyRules();
    words->SetFocus();
  }

 private:
  // Hides which of the two controls this dialog has. One of them has to exist before the first
  // call, which the constructor ensures by calling applyRules last.
  bool occurrencesChecked() const {
    return occurrencesBox ? occurrencesBox->GetValue() : occurrencesRadio->GetValue();
  }
  // Greys what the present choices make meaningless: distance and unit count only with "within",
  // block size and maximum only with a list of occurrences.
  void applyRules() {
    const bool w = within->GetValue();
    distance->Enable(w);
    unit->Enable(w);
    const bool o = occurrencesChecked();
    for (wxWindow* c :
         std::initializer_list<wxWindow*>{block, blockLabel, blockUnit, maximum, maxLabel})
      c->Enable(o);
    if (reverse) {
      reverse->Enable(o);
      // Without occurrences the box is cleared as well as greyed, so onOk then stores no reverse
      // sort.
      reverse->SetValue(o && (condition.options & 0x100));
    }
  }
  // Runs for the OK button and for Enter in the words. The controls are gathered into one struct
  // and handed to the core, which decides whether they make a usable condition.
  void onOk(wxCommandEvent&) {
    controls.words = vWxToCpString(words->GetValue());
    controls.adjacent = adjacent->GetValue();
    controls.distance = distance->GetValue();
    // Anything but the second entry counts as 0, including wxNOT_FOUND (-1) when no entry is
    // selected.
    controls.unit = unit->GetSelection() == 1 ? 1 : 0;
    controls.ignoreEndings = endings->GetValue();
    controls.keepOrder = order->GetValue();
    controls.occurrences = occurrencesChecked();
    controls.blockSize = block->GetValue();
    controls.maxOccurrences = maximum->GetValue();
    controls.reverseSort = reverse && reverse->GetValue();
    // On refusal the dialog beeps and stays open with the input intact, so the user can correct
    // it.
    if (!vStoreWordSearch(controls, condition, session.find)) {
      wxBell();
      return;
    }
    // Reached only after the condition was accepted, so refused words don't get into the history.
    AddToHistory(history(settings, &CAppSettings::wordFindHistory), controls.words, words);
    EndModal(wxID_OK);
  }

  vWordListCondition& condition;
  int32_t dialogId;
  vTextFindState& session;
  CAppSettings* settings;
  // Filled from the condition by the constructor and overwritten from the controls in onOk. In
  // between, the controls hold the current values, not this struct.
  vWordSearchControls controls;
  // The controls are child windows, which wxWidgets destroys together with the dialog; these
  // pointers don't own them.
  wxComboBox* words = nullptr;
  wxRadioButton* within = nullptr;
  wxRadioButton* adjacent = nullptr;
  wxSpinCtrl* distance = nullptr;
  wxChoice* unit = nullptr;
  wxCheckBox* endings = nullptr;
  wxCheckBox* order = nullptr;
  wxCheckBox* occurrencesBox = nullptr;
  wxRadioButton* occurrencesRadio = nullptr;
  wxRadioButton* documents = nullptr;
  wxStaticText* blockLabel = nullptr;
  wxStaticText* blockUnit = nullptr;
  wxStaticText* maxLabel = nullptr;
  wxSpinCtrl* block = nullptr;
  wxSpinCtrl* maximum = nullptr;
  wxCheckBox* reverse = nullptr;
};

// ------------------------------------------------------------ 651

// The text of the document window, as the dialog works on it.
class WindowTarget : public vFindReplaceTarget {
 public:
  explicit WindowTarget(CChildTxtFrame& w) : window(w) {}
  // Looked up on each call instead of being kept, so it follows the descriptor that is current at
  // that moment. Null when there is none, which the methods using it have to test.
  vDescriptorRenderer* renderer() {
    vViewDescriptor* d = window.core().currentDescriptor();
    return d ? d->renderer() : nullptr;
  }
  bool findWords(int32_t continueSearch) override {
    return window.core().findWords(continueSearch);
  }
  bool hasSelection() override {
    // Without a renderer nothing counts as selected. Otherwise one selected paragraph is enough
    // and the search stops there.
    vDescriptorRenderer* r = renderer();
    if (!r) return false;
    for (int32_t i = 0; i < r->paragraphCount(); ++i)
      if (r->paragraph(i)->isSelected()) return true;
    return false;
  }
  // The text is copied out and the clipboard closed before pasting, so it is held open no longer
  // than the reading takes.
  void pasteClipboard() override {
    wxString text;
    if (wxTheClipboard->Open()) {
      wxTextDataObject data;
      if (wxTheClipboard->GetData(data)) text = data.GetText();
      wxTheClipboard->Close();
    }
    pasteText(vString(vWxToCpString(text).c_str()));
  }
  void pasteText(const vString& text) override {
    if (vDescriptorRenderer* r = renderer()) vReplaceSelection(*r, text);
  }
  int32_t replaceAll(const vWordListCondition& find, const vWordListCondition& replace) override {
    vDescriptorRenderer* r = renderer();
    // With no renderer there is nothing to replace in, which is reported as 0.
    return r ? r->replaceInText(find, replace) : 0;
  }
  void beep() override { wxBell(); }

 private:
  CChildTxtFrame& window;
};

// Dialog 651. Which buttons are enabled and what they do is decided by the model; this class only
// feeds it from the controls and shows its answers.
class CFindReplaceDlg : public wxDialog {
 public:
  // The model is given the session's find and replace conditions and both histories, so the window
  // and the settings have to outlive the dialog.
  CFindReplaceDlg(wxWindow* parent, CChildTxtFrame& w, CAppSettings* settings)
      : wxDialog(parent, wxID_ANY, wxString::FromUTF8("Поиск и замена слов")),
        target(w),
        model(w.core().textFind().find, w.core().textFind().replace,
              history(settings, &CAppSettings::searchHistory),
              history(settings, &CAppSettings::replaceHistory)) {
    SetName("dialog651");
    // The selection is looked at once, on opening. What load leaves in the model is what the
    // controls below start with, so it has to come first.
    model.load(target.hasSelection());
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    auto* left = new wxBoxSizer(wxVERTICAL);
    auto* grid = new wxFlexGridSizer(3, 4, 4);
    // wxTE_PROCESS_ENTER makes Enter arrive as wxEVT_TEXT_ENTER here instead of pressing the
    // default button. The replace box goes without it.
    findBox = new wxComboBox(this, 166, vWxFromCp(model.findText), wxDefaultPosition,
                             wxSize(260, -1), 0, nullptr, wxTE_PROCESS_ENTER);
    findBox->SetName("findText");
    FillHistoryCombo(findBox, history(settings, &CAppSettings::searchHistory));
    findBox->SetValue(vWxFromCp(model.findText));
    replaceBox =
        new wxComboBox(this, 167, vWxFromCp(model.replaceText), wxDefaultPosition, wxSize(260, -1));
    replaceBox->SetName("replaceText");
    FillHistoryCombo(replaceBox, history(settings, &CAppSettings::replaceHistory));
    replaceBox->SetValue(vWxFromCp(model.replaceText));
    auto* more = new wxButton(this, 1414, ">", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    more->SetName("more");
    moreButton = more;
    grid->Add(new wxStaticText(this, wxID_ANY, wxString::FromUTF8("Найти :")), 0,
              wxALIGN_CENTER_VERTICAL);
    grid->Add(findBox, 1, wxEXPAND);
    grid->AddSpacer(1);
    grid->Add(new wxStaticText(this, wxID_ANY, wxString::FromUTF8("Заменить на :")), 0,
              wxALIGN_CENTER_VERTICAL);
    grid->Add(replaceBox, 1, wxEXPAND);
    grid->Add(more);
    left->Add(grid, 0, wxEXPAND | wxALL, 8);
    matchCase = new wxCheckBox(this, 1303, wxString::FromUTF8("Учитывать регистр"));
    matchCase->SetValue(model.matchCase);
    matchCase->SetName("matchCase");
    whole = new wxCheckBox(this, 1077, wxString::FromUTF8("Целые слова"));
    whole->SetValue(model.wholeWords);
    whole->SetName("wholeWords");
    left->Add(matchCase, 0, wxLEFT | wxBOTTOM, 8);
    left->Add(whole, 0, wxLEFT | wxBOTTOM, 8);
    selected = new wxRadioButton(this, 1088, wxString::FromUTF8("Выделеный фрагмент"),
                                 wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    selected->SetName("selectedRange");
    all = new wxRadioButton(this, 1089, wxString::FromUTF8("Весь документ"));
    all->SetName("wholeDocument");
    left->Add(selected, 0, wxLEFT | wxBOTTOM, 8);
    left->Add(all, 0, wxLEFT | wxBOTTOM, 8);
    // The range can be picked only if the model allows it; otherwise the choice stays visible but
    // greyed.
    selected->Enable(model.rangeEnabled);
    (model.selectedRange ? selected : all)->SetValue(true);
    auto* buttons = new wxBoxSizer(wxVERTICAL);
    // Although it carries wxID_OK, this button doesn't close the dialog: its handler below doesn't
    // skip the event, so wxDialog's own handling is not reached. The dialog is left through
    // Cancel.
    findButton = new wxButton(this, wxID_OK, wxString::FromUTF8("Найти далее"));
    replaceButton = new wxButton(this, 804, wxString::FromUTF8("Заменить"));
    replaceAllButton = new wxButton(this, 805, wxString::FromUTF8("Заменить все"));
    auto* cancel = new wxButton(this, wxID_CANCEL, wxString::FromUTF8("Отмена"));
    findButton->SetName("findNext");
    replaceButton->SetName("replace");
    replaceAllButton->SetName("replaceAll");
    for (wxButton* b : {findButton, replaceButton, replaceAllButton, cancel})
      buttons->Add(b, 0, wxEXPAND | wxBOTTOM, 4);
    findButton->SetDefault();
    top->Add(left, 1, wxEXPAND);
    top->Add(buttons, 0, wxALL, 8);
    SetSizerAndFit(top);
    CentreOnParent();
    // Bound without an id, so either of the two range buttons brings the rules up to date.
    Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { applyRules(); });
    replaceBox->Bind(wxEVT_TEXT, [this](wxCommandEvent& e) {
      applyRules();
      // Passed on so that other handlers of the text change still get it.
      e.Skip();
    });
    findButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
      take();
      model.findNext(target);
    });
    // Enter in the find text is "Найти далее" (the default button).
    findBox->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) {
      take();
      // Enter gets here even while the button is greyed, so the button's rule has to be asked
      // again.
      if (model.findEnabled()) model.findNext(target);
    });
    replaceButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
      take();
      model.replace(target);
    });
    replaceAllButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
      take();
      model.replaceAll(target);
    });
    // The menu can live on the stack because PopupMenu returns only after it has been closed.
    more->Bind(wxEVT_BUTTON, [this, more](wxCommandEvent&) {
      wxMenu menu;
      menu.Append(33139, wxString::FromUTF8("Содержимое буфера обмена"));
      menu.Bind(
          wxEVT_MENU,
          [this](wxCommandEvent&) {
            model.chooseClipboard();
            // ChangeValue sends no wxEVT_TEXT, unlike SetValue, so applyRules is called by hand.
            // It reads the new text back from the box, which is why the box is set first.
            replaceBox->ChangeValue(vWxFromCp(model.replaceText));
            applyRules();
          },
          33139);
      // GetRect is in the coordinates of the button's parent, this dialog, and PopupMenu on the
      // dialog expects the same. The menu opens at the button's upper right corner.
      const wxRect r = more->GetRect();
      PopupMenu(&menu, r.GetRight(), r.GetTop());
    });
    applyRules();
  }

 private:
  // Copies all inputs into the model. The model isn't told of each keystroke or tick, so any
  // action has to call this first or it would work with old values.
  void take() {
    model.findText = vWxToCpString(findBox->GetValue());
    model.replaceText = vWxToCpString(replaceBox->GetValue());
    model.matchCase = matchCase->GetValue();
    model.wholeWords = whole->GetValue();
    model.selectedRange = selected->GetValue();
  }
  // Takes the inputs before asking, so the four buttons reflect what is on screen now.
  void applyRules() {
    take();
    findButton->Enable(model.findEnabled());
    replaceButton->Enable(model.replaceEnabled());
    replaceAllButton->Enable(model.replaceAllEnabled());
    moreButton->Enable(model.moreEnabled());
  }

  // Held by value and handed to the model by reference on each action.
  WindowTarget target;
  vFindReplaceModel model;
  wxComboBox* findBox = nullptr;
  wxComboBox* replaceBox = nullptr;
  wxCheckBox* matchCase = nullptr;
  wxCheckBox* whole = nullptr;
  wxRadioButton* selected = nullptr;
  wxRadioButton* all = nullptr;
  wxButton* findButton = nullptr;
  wxButton* replaceButton = nullptr;
  wxButton* replaceAllButton = nullptr;
  wxButton* moreButton = nullptr;
};

} // namespace

void vLoadFindConditions(vTextFindState& state, const CAppSettings* s) {
  // Without settings the flag stays unset, so a later call that has settings can still load.
  if (state.loaded || !s) return;
  // Set before reading, so missing or unreadable data isn't tried again and later calls don't
  // overwrite what the user has searched for since.
  state.loaded = true;
  readCondition(s->findCondition, state.find);
  readCondition(s->replaceCondition, state.replace);
}

// Belongs after vLoadFindConditions for the same state; otherwise conditions never read from the
// settings would be overwritten there. Does nothing without settings.
void vSaveFindConditions(vTextFindState& state, CAppSettings* s) {
  if (s) {
    s->findCondition = writeCondition(state.find);
    s->replaceCondition = writeCondition(state.replace);
  }
}

bool vRunWordSearchDialog(wxWindow* parent, vWordListCondition& condition, int32_t dialogId,
                          vTextFindState& session, CAppSettings* settings) {
  // Before the dialog, because its constructor already reads the session's find condition.
  vLoadFindConditions(session, settings);
  CParagraphDlg dialog(parent, condition, dialogId, session, settings);
  const bool ok = dialog.ShowModal() == wxID_OK;
  // After Cancel the settings keep what they had.
  if (ok) vSaveFindConditions(session, settings);
  return ok;
}

void vRunFindReplaceDialog(wxWindow* parent, CChildTxtFrame& window, CAppSettings* settings) {
  vTextFindState& session = window.core().textFind();
  vLoadFindConditions(session, settings);
  CFindReplaceDlg dialog(parent, window, settings);
  dialog.ShowModal();
  // Saved however the dialog was closed: its buttons work on the session's conditions while it is
  // open, and no OK marks the end.
  vSaveFindConditions(session, settings);
}

void vFocusWordBox(const vString& words) {
  auto* box = static_cast<wxWindow*>(vToolbarControl(402));
  // Gives null both for a missing control and for one that isn't a combo box, so the test below
  // covers either case.
  auto* combo = dynamic_cast<wxComboBox*>(box);
  // Compared in the code page form, the one the words are given in. A box the user has changed
  // since doesn't match and is left without the focus.
  if (combo && combo->IsEnabled() && vWxToCpString(combo->GetValue()) == words.c_str())
    combo->SetFocus();
}
