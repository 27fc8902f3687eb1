/*
 * Builds the search wizard's window and its pages as thin wxWidgets shells over toolkit-free
 * cores: a page fills its controls from its core, copies the user's input back on "Дальше >" and
 * lets the core decide the step. CWizardWindow owns the wizard core, which calls back into the
 * window to show page n, switch the buttons and set the result text. Pages are made on first
 * showing, kept in `views` by page number, and wrapped in a CWizFindView that lays them out and
 * passes next, back and stop on to them. Pages reach the window through callbacks set after their
 * construction (pressNext, onRequestEnd, box), so a page tests the first two before use. The views
 * have to go before the wizard, because the pages keep references to it.
 */
#include "searchforms/vwxwizard.h"

#include <wx/aui/auibook.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dataview.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/scrolbar.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "connect/vdatasource.h"
#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "connect/vshellhooks.h"
#include "foundation/vinifile.h"
#include "searchforms/vsearchcriterion.h"
#include "searchforms/vsearchpages.h"
#include "searchforms/vwxclassifiertree.h"
#include "searchforms/vwxsearchdiagram.h"
#include "searchforms/vwxvaluelist.h"
#include "searchforms/vwxwordedit.h"
#include "shell/vappsettings.h"
#include "shell/vcommandtable.h"
#include "shell/vassistantmodel.h"
#include "shell/vmessagebox.h"
#include "shell/vwindowkinds.h"
#include "shell/vwxcommands.h"
#include "shell/vwxconnutil.h"
#include "shell/vwxdatetime.h"
#include "shell/vstringhistory.h"
#include "shell/vwximagebutton.h"
#include "shell/vwxmainframe.h"
#include "storage/vsscheme.h"
#include "view/vviewsettings.h"

namespace {

// For this file's own literals, which are UTF-8. Text that comes from modules, settings and the
// cores is in the program's code page and goes through vWxFromCp instead; swapping the two garbles
// Cyrillic.
wxString u8(const char* s) {
  return wxString::FromUTF8(s);
}

// A null module gives a null description, which the page constructors hand on to their cores
// without a test of their own.
vIniFile* descriptionOf(vInfoModule* m) {
  return m ? m->getDescription() : nullptr;
}

// A caption that wraps over the page's width.
wxStaticText* caption(wxWindow* parent, const wxString& text) {
  auto* label = new wxStaticText(parent, wxID_ANY, text);
  label->SetFont(label->GetFont().Bold());
  return label;
}

// Whether the index knows one of the editor's words.
bool anyKnownWord(const CWordEdit* edit) {
  // One piece coloured wcKnown is enough, so the loop stops at the first; an empty editor gives
  // false. The answer is as fresh as the editor's last colouring, which is why the pages ask again
  // on each change of the text.
  for (const vTypedWord& w : edit->pieces())
    if (w.colour == wcKnown) return true;
  return false;
}

// The answers "Вот так!" and "Не знаю" of the field pages.
struct Outcome {
  wxRadioButton* yes;
  wxRadioButton* unknown;
  // wxRB_GROUP on the first button opens a new group and the second joins it, so setting one
  // clears the other without further code.
  Outcome(wxWindow* parent, wxSizer* sizer) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    yes = new wxRadioButton(parent, 1416, u8("Вот так!"), wxDefaultPosition, wxDefaultSize,
                            wxRB_GROUP);
    unknown = new wxRadioButton(parent, 1016, u8("Не знаю"));
    // "Не знаю" is the starting answer, so a page the user leaves untouched reports 2.
    unknown->SetValue(true);
    row->Add(yes, 0, wxRIGHT, 12);
    row->Add(unknown, 0);
    sizer->Add(row, 0, wxALL, 4);
  }
  // 1 is "Вот так!", 2 is "Не знаю", 0 means that neither button is set. The cores get this number
  // as the page's answer.
  int32_t value() const { return yes->GetValue() ? 1 : unknown->GetValue() ? 2 : 0; }
  // Values other than 1 and 2 leave the buttons as they are, so set(0) doesn't clear the group.
  // Setting a radio button from code sends no event, so the pages' handlers don't run.
  void set(int32_t v) {
    if (v == 1) yes->SetValue(true);
    if (v == 2) unknown->SetValue(true);
  }
};

// ------------------------------------------------------------ module choice

class CWizModulesPage : public CWizardPage {
 public:
  using Choose = std::function<void(vInfoModule*, const std::vector<int32_t>&)>;
  CWizModulesPage(wxWindow* parent, vInfoModule* current, Choose choose)
      : CWizardPage(parent, "wizardModules"), choose(std::move(choose)) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(caption(this, u8("Выберите модуль для поиска информации...")), 0, wxALL, 4);
    combo = new wxChoice(this, 1293);
    combo->SetName(u8("Модуль"));
    sizer->Add(combo, 0, wxEXPAND | wxLEFT | wxRIGHT, 4);
    sizer->Add(new wxStaticText(this, wxID_ANY, u8("Дополнительно искать в модулях :")), 0, wxALL,
               4);
    list = new wxDataViewListCtrl(this, 1137, wxDefaultPosition, wxSize(-1, 100),
                                  wxDV_SINGLE | wxDV_ROW_LINES);
    list->SetName(u8("Модули"));
    list->SetToolTip(u8("Модули"));
    list->AppendToggleColumn("", wxDATAVIEW_CELL_ACTIVATABLE, 28);
    list->AppendTextColumn(u8("Наименование"), wxDATAVIEW_CELL_INERT, 220);
    list->AppendTextColumn(u8("Комментарий"), wxDATAVIEW_CELL_INERT, 120);
    sizer->Add(list, 1, wxEXPAND | wxLEFT | wxRIGHT, 4);
    all = new wxCheckBox(this, 1220, u8("во всех модулях"));
    sizer->Add(all, 0, wxALL, 4);
    SetSizer(sizer);

    // Readable modules enter `modules` and the box in step, so a row of the box is an index into
    // `modules`. With three active modules of which the first can't be read, the third gets row 1,
    // not 2.
    for (int32_t i = 0; i < vActiveModules().getCount(); ++i) {
      vInfoModule* m = vActiveModules().module(i);
      if (!m || !m->canRead()) continue;
      modules.push_back(m);
      combo->Append(vWxFromCp(m->getName()));
      if (m == current) combo->SetSelection(int(modules.size() - 1));
    }
    // The current module may be null or unreadable and so have no row; the first readable one is
    // taken then. With no readable module the box stays empty and next() does nothing.
    if (combo->GetSelection() == wxNOT_FOUND && !modules.empty()) combo->SetSelection(0);
    fill();

    combo->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { fill(); });
    list->Bind(wxEVT_DATAVIEW_ITEM_VALUE_CHANGED, [this](wxDataViewEvent& e) {
      // show() and fill() write the ticks themselves; events raised by that are dropped here,
      // otherwise a redraw would toggle the model again.
      if (syncing) return;
      const int row = list->ItemToRow(e.GetItem());
      if (row == wxNOT_FOUND) return;
      // The control has already flipped its own tick. The model is flipped too and then written
      // back over the whole list, so the model has the last word and the "во всех модулях" box
      // follows.
      model.toggle(row);
      show();
    });
    // Space toggles the selected row from the keyboard. It isn't skipped, so the list doesn't
    // toggle the row a second time; other keys are skipped on and Enter reaches
    // CWizardWindow::onCharHook.
    list->Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
      if (e.GetKeyCode() != WXK_SPACE) {
        e.Skip();
        return;
      }
      const int row = list->GetSelectedRow();
      if (row == wxNOT_FOUND) return;
      model.toggle(row);
      show();
    });
    all->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
      // The box sets the whole list at once; show() then writes the box back from allChecked(), so
      // it reflects what the model accepted.
      model.setAll(all->GetValue());
      show();
    });
  }

  vWizModulesCore& core() { return model; }
  // The list, not the module box: a focused box of the toolkit drops its
  // list on Enter, which is "Дальше >" here.
  void focusFirst() override { list->SetFocus(); }
  wxDataViewListCtrl* moduleList() const { return list; }
  wxCheckBox* allBox() const { return all; }
  wxChoice* moduleChoice() const { return combo; }

  void next() override {
    const int at = combo->GetSelection();
    if (at == wxNOT_FOUND || size_t(at) >= modules.size()) return;
    vInfoModule* m = modules[size_t(at)];
    // Access was tested when the box was filled, but this page outlives discardPages() and may be
    // used much later, so it is tested again before the step.
    if (!m->canRead()) return;
    // The choice becomes the program's current module, not just the wizard's: the module boxes of
    // the shell are refilled after it, and then the callback hands the module and the further ones
    // to the wizard core.
    vActiveModules().setCurrentById(int32_t(m->getId()));
    if (vDataSource* source = m->getDataSource()) source->shell().refillModuleBoxes();
    choose(m, model.further());
  }
  // makePage builds this page for page 0, so there is nothing to go back to.
  void back() override {}

 private:
  void fill() {
    const int at = combo->GetSelection();
    // No selection means that no active module can be read; the model is then filled with a null
    // choice.
    vInfoModule* chosen = at == wxNOT_FOUND ? nullptr : modules[size_t(at)];
    // Takes the active modules unfiltered, including null entries and the unreadable ones the box
    // left out. What becomes an item of the list is up to the model.
    std::vector<vInfoModule*> every;
    for (int32_t i = 0; i < vActiveModules().getCount(); ++i)
      every.push_back(vActiveModules().module(i));
    model.fill(chosen, every);
    syncing = true;
    list->DeleteAllItems();
    for (const vWizModulesCore::Item& item : model.items) {
      wxVector<wxVariant> row;
      // Rows start unticked; the real ticks come from show() below, once the rows exist.
      row.push_back(wxVariant(false));
      row.push_back(wxVariant(vWxFromCp(item.module->getName())));
      row.push_back(wxVariant(vWxFromCp(item.module->getDescriptionText())));
      list->AppendItem(row);
    }
    // The flag is a plain bool, not a counter: show() sets and clears it for itself, so it can't
    // be wrapped around a call to show() and still hold afterwards.
    syncing = false;
    show();
  }
  // Row i of the list stands for model.items[i], which holds because fill() appends the rows in
  // the items' order. Sorting the control on its own would break this.
  void show() {
    syncing = true;
    for (size_t i = 0; i < model.items.size(); ++i)
      list->SetToggleValue(model.items[i].checked, unsigned(i), 0);
    all->SetValue(model.allChecked());
    syncing = false;
  }

  Choose choose;
  vWizModulesCore model;
  // Parallel to the rows of `combo`: entry i is the module behind row i. Both have to be filled
  // together.
  std::vector<vInfoModule*> modules;
  wxChoice* combo;
  wxDataViewListCtrl* list;
  wxCheckBox* all;
  // True while the code writes to the list, so that the value handler can tell its own changes
  // from the user's.
  bool syncing = false;
};

// ------------------------------------------------------------------ question

class CWizChoicePage : public CWizardPage {
 public:
  // The core reads the question and its answers from the section of the module's description,
  // before the body runs; the body makes one radio button per answer.
  CWizChoicePage(wxWindow* parent, vSearchWizard& wizard, vInfoModule* m, const char* section)
      : CWizardPage(parent, "wizardChoice"), model(wizard, descriptionOf(m), section) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(caption(this, vWxFromCp(model.desc)), 0, wxALL, 6);
    static const int ids[] = {1417, 1015, 1419, 1420, 1421};
    for (size_t i = 0; i < model.answers.size(); ++i) {
      auto* b = new wxRadioButton(this, ids[i], vWxFromCp(model.answers[i]), wxDefaultPosition,
                                  wxDefaultSize, i == 0 ? wxRB_GROUP : 0);
      // The core counts answers from 1: button 0 stores checked = 1. focusFirst() subtracts the 1
      // again.
      b->Bind(wxEVT_RADIOBUTTON, [this, i](wxCommandEvent&) { model.checked = int32_t(i + 1); });
      // A double click sets the answer itself rather than count on the radio event having come
      // first, then steps on.
      b->Bind(wxEVT_LEFT_DCLICK, [this, i](wxMouseEvent&) {
        model.checked = int32_t(i + 1);
        next();
      });
      // The arrows move the answer, as in a group of answers anywhere.
      b->Bind(wxEVT_CHAR_HOOK, [this, i](wxKeyEvent& e) {
        const int k = e.GetKeyCode();
        // +1 for Down and Right, -1 for Up and Left, 0 for other keys, which are passed on so that
        // Enter and Tab keep working.
        const int step =
            k == WXK_DOWN || k == WXK_RIGHT || k == WXK_NUMPAD_DOWN || k == WXK_NUMPAD_RIGHT ? 1
            : k == WXK_UP || k == WXK_LEFT || k == WXK_NUMPAD_UP || k == WXK_NUMPAD_LEFT     ? -1
                                                                                             : 0;
        if (step == 0) {
          e.Skip();
          return;
        }
        const int n = int(buttons.size());
        // Wraps round at both ends; adding n keeps the left side of % from going negative. With 3
        // answers, Up on the first gives (0 - 1 + 3) % 3 = 2, Down on the last (2 + 1 + 3) % 3 =
        // 0.
        choose((int(i) + step + n) % n);
      });
      buttons.push_back(b);
      sizer->Add(b, 0, wxLEFT | wxRIGHT | wxTOP, 6);
    }
    if (!buttons.empty()) buttons[0]->SetValue(true);
    SetSizer(sizer);
  }
  void next() override { model.next(); }
  void back() override { model.back(); }
  // The focus goes to the checked answer, so the arrow keys start from there. A value outside 1..n
  // leaves the focus where it is.
  void focusFirst() override {
    if (model.checked >= 1 && model.checked <= int32_t(buttons.size()))
      buttons[size_t(model.checked - 1)]->SetFocus();
  }
  const std::vector<wxRadioButton*>& answers() const { return buttons; }

 private:
  // Takes a button index from 0. SetValue sends no radio event, so model.checked is set by hand;
  // without that the arrows would move the mark while next() still used the old answer.
  void choose(int i) {
    buttons[size_t(i)]->SetValue(true);
    buttons[size_t(i)]->SetFocus();
    model.checked = int32_t(i + 1);
  }
  vWizChoiceCore model;
  std::vector<wxRadioButton*> buttons;
};

// ---------------------------------------------------------------------- date

class CWizDatePage : public CWizardPage {
 public:
  // The lists, the two date fields and the answer are a picture of the core. A handler copies the
  // edits in with pullEdits(), calls one method of the core and repaints with show().
  CWizDatePage(wxWindow* parent, vSearchWizard& wizard, vInfoModule* m, const char* section,
               int32_t field, bool longDate)
      : CWizardPage(parent, "wizardDate"),
        model(wizard, descriptionOf(m), section, field, longDate),
        longDate(longDate) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(caption(this, model.desc.isEmpty() ? u8("Выберите дату") : vWxFromCp(model.desc)), 0,
               wxALL, 4);
    auto* lists = new wxBoxSizer(wxHORIZONTAL);
    kinds = new wxListBox(this, 1419, wxDefaultPosition, wxSize(90, 90));
    events = new wxListBox(this, 1420, wxDefaultPosition, wxSize(150, 90));
    occurrences = new wxListBox(this, 1423, wxDefaultPosition, wxSize(150, 90));
    kinds->SetName(u8("Вид события"));
    events->SetName(u8("Событие"));
    occurrences->SetName(u8("Когда"));
    lists->Add(kinds, 0, wxEXPAND | wxRIGHT, 4);
    lists->Add(events, 1, wxEXPAND | wxRIGHT, 4);
    lists->Add(occurrences, 1, wxEXPAND);
    sizer->Add(lists, 1, wxEXPAND | wxLEFT | wxRIGHT, 4);
    auto* dates = new wxBoxSizer(wxHORIZONTAL);
    // Makes a label, a text field and its "..." button, and returns the two controls through the
    // references, so one piece of code serves both ends of the range.
    auto dateEdit = [&](int id, int buttonId, const char* label, const char* tip, wxTextCtrl*& edit,
                        wxButton*& button) {
      dates->Add(new wxStaticText(this, wxID_ANY, u8(label)), 0, wxALIGN_CENTRE_VERTICAL | wxRIGHT,
                 4);
      edit = new wxTextCtrl(this, id, "", wxDefaultPosition, wxSize(100, -1));
      edit->SetName(u8(label));
      edit->SetToolTip(u8(tip));
      button =
          new wxButton(this, buttonId, "...", wxDefaultPosition, wxSize(28, -1), wxBU_EXACTFIT);
      button->SetToolTip(u8("Выбрать из календаря"));
      dates->Add(edit, 0, wxRIGHT, 2);
      dates->Add(button, 0, wxRIGHT, 12);
    };
    dateEdit(1020, 1026, "с:", "Начальная дата поиска", fromEdit, fromButton);
    dateEdit(1019, 1027, "по:", "Конечная дата поиска", toEdit, toButton);
    sizer->Add(dates, 0, wxALL, 4);
    outcome = std::make_unique<Outcome>(this, sizer);
    SetSizer(sizer);

    // Rows follow model.kinds, so the list's selection can be given to chooseKind() as an index
    // without a lookup.
    for (int32_t k : model.kinds) kinds->Append(u8(vWizDateCore::kindText(k)));
    // Runs before the handlers are bound: the first filling of the controls can't be taken for the
    // user's input.
    model.init();
    show();

    kinds->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) {
      // The typed dates are saved first, because show() rewrites both fields from the core and
      // would otherwise throw away what the user has just typed. The other two lists do the same.
      pullEdits();
      model.chooseKind(kinds->GetSelection());
      show();
    });
    events->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) {
      pullEdits();
      model.chooseEvent(events->GetSelection());
      show();
    });
    occurrences->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) {
      pullEdits();
      model.chooseOccurrence(occurrences->GetSelection());
      show();
    });
    // By the time of the double click its first click has already chosen the row through the
    // handlers above, so stepping on is enough.
    for (wxListBox* l : {kinds, events, occurrences})
      l->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { next(); });
    // As on the other lists, a double click on an answer both chooses it and goes on.
    for (wxRadioButton* r : {outcome->yes, outcome->unknown}) {
      r->Bind(wxEVT_LEFT_DCLICK, [this, r](wxMouseEvent&) {
        r->SetValue(true);
        next();
      });
    }
    for (wxTextCtrl* e : {fromEdit, toEdit})
      e->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
        // Typing a date means the user knows it, so the answer turns to "Вот так!". The flag keeps
        // the page's own writes in show() from doing the same.
        if (!syncing) outcome->set(1);
      });
    fromButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { pick(true); });
    toButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { pick(false); });
  }

  void fitContents() override { model.fitContents(); }
  // The core checks the input and steps. A result other than 0 is a message number, shown in a
  // box; show() runs in both cases, so the controls match the core afterwards.
  void next() override {
    pullEdits();
    model.answer = outcome->value();
    if (const int32_t message = model.next())
      vAskBox(box, vSearchPageMessage(message).c_str(), vMbIconHand);
    show();
  }
  void back() override { model.back(); }
  // With no kinds of event to choose from, the page is just a date entry, and the first date field
  // gets the focus.
  void focusFirst() override {
    if (kinds->GetCount() > 0)
      kinds->SetFocus();
    else
      fromEdit->SetFocus();
  }
  vWizDateCore& core() { return model; }
  wxListBox* kindList() const { return kinds; }
  wxListBox* eventList() const { return events; }
  wxListBox* occurrenceList() const { return occurrences; }
  wxTextCtrl* fromText() const { return fromEdit; }
  wxTextCtrl* toText() const { return toEdit; }
  wxRadioButton* yesButton() const { return outcome->yes; }

 private:
  // Brings the core up to date with the three things the user can change without a handler passing
  // them on: both texts and the answer.
  void pullEdits() {
    model.from = vWxToCp(fromEdit->GetValue());
    model.to = vWxToCp(toEdit->GetValue());
    model.answer = outcome->value();
  }
  // The single way from the core to the controls. It doesn't save edits, so pullEdits() has to
  // come first wherever the user may have typed something.
  void show() {
    syncing = true;
    auto fillList = [](wxListBox* list, const std::vector<vString>& texts, int32_t at) {
      wxArrayString items;
      for (const vString& t : texts) items.Add(vWxFromCp(t));
      // Set() replaces the rows and loses the scroll position, so it is called just when the texts
      // differ; a plain click in a list doesn't make it jump.
      if (list->GetStrings() != items) list->Set(items);
      // An index outside the rows, such as -1, clears the selection instead of reaching the
      // control.
      if (at >= 0 && at < int32_t(items.size()))
        list->SetSelection(at);
      else
        list->SetSelection(wxNOT_FOUND);
    };
    // Unlike the other two lists, a negative index leaves the selection as it stands.
    if (model.kindIndex >= 0) kinds->SetSelection(model.kindIndex);
    fillList(events, model.eventNames, model.eventIndex);
    fillList(occurrences, model.occurrenceTexts, model.occurrenceIndex);
    // ChangeValue, unlike SetValue, sends no text event, so repainting doesn't switch the answer
    // to "Вот так!".
    fromEdit->ChangeValue(vWxFromCp(model.from));
    toEdit->ChangeValue(vWxFromCp(model.to));
    fromEdit->Enable(model.fromEnabled);
    fromButton->Enable(model.fromEnabled);
    toEdit->Enable(model.toEnabled);
    toButton->Enable(model.toEnabled);
    outcome->set(model.answer);
    syncing = false;
  }
  // `first` tells which field the calendar was opened for. Cancelling leaves both the core and the
  // fields untouched.
  void pick(bool first) {
    std::string date;
    CDateChooserDlg dialog(&date, this, longDate ? 1701 : 1901);
    dialog.CentreOnParent();
    if (dialog.ShowModal() != wxID_OK) return;
    // Has to come after the dialog and before the new date is stored: it keeps a date typed in the
    // other field, and done later it would overwrite the picked one.
    pullEdits();
    if (first) {
      model.from.assign(date.c_str());
      // With the second field disabled the range is a single day, so the picked date goes into
      // both ends: picking 05.03 gives from 05.03 to 05.03.
      if (!model.toEnabled) model.to.assign(date.c_str());
    } else {
      model.to.assign(date.c_str());
    }
    // Tells the core that the dates changed by hand before they are painted; show() takes the
    // answer from the core, not from the button.
    model.edited();
    show();
  }

  vWizDateCore model;
  bool longDate;
  wxListBox* kinds;
  wxListBox* events;
  wxListBox* occurrences;
  wxTextCtrl* fromEdit = nullptr;
  wxTextCtrl* toEdit = nullptr;
  wxButton* fromButton = nullptr;
  wxButton* toButton = nullptr;
  std::unique_ptr<Outcome> outcome;
  bool syncing = false;
};

// -------------------------------------------------------------------- rubric

class CWizRubricPage : public CWizardPage {
 public:
  // The tree loads by request, so the page is usable in two stages: the filter's check box stays
  // disabled until onLoaded, and fitContents() leaves the prefilling to onLoaded if the tree isn't
  // there yet.
  CWizRubricPage(wxWindow* parent, vSearchWizard& wizard, vInfoModule* m, const char* section,
                 int32_t field)
      : CWizardPage(parent, "wizardRubric"),
        wizard(wizard),
        module(m),
        keys(vWizardPageKeys::read(descriptionOf(m), section)),
        fieldId(field) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(caption(this, vWxFromCp(keys.desc)), 0, wxALL, 4);
    tree = new CClassifierTree(this, 1005, true);
    tree->SetName(u8("Рубрикатор"));
    tree->SetMinSize(wxSize(-1, 120));
    sizer->Add(tree, 1, wxEXPAND | wxLEFT | wxRIGHT, 4);
    auto* box = new wxStaticBoxSizer(wxHORIZONTAL, this, u8("Фильтр"));
    filter = new wxComboBox(box->GetStaticBox(), 1044, "", wxDefaultPosition, wxDefaultSize, 0,
                            nullptr, wxTE_PROCESS_ENTER);
    filter->SetName(u8("Фильтр"));
    filter->SetToolTip(u8("Фильтр для рубрик"));
    // The box's label turns into "Отключить" while the filter is on: its
    // room is the longer label's, so the toolkit never gets less.
    on = new wxCheckBox(box->GetStaticBox(), 1045, u8("Отключить"));
    // Order matters: the best size is taken while the label still says "Отключить", then the label
    // is changed to the shorter word.
    on->SetMinSize(on->GetBestSize());
    on->SetLabel(u8("Включить"));
    on->SetToolTip(u8("Включить/Отключить фильтр"));
    on->Disable();
    box->Add(filter, 1, wxRIGHT, 6);
    box->Add(on, 0, wxALIGN_CENTRE_VERTICAL);
    sizer->Add(box, 0, wxEXPAND | wxALL, 4);
    outcome = std::make_unique<Outcome>(this, sizer);
    SetSizer(sizer);
    // The history of filters lives in the main frame's settings; without a main frame the box
    // starts empty and remember() does nothing.
    if (CMainFrame* frame = CMainFrame::instance())
      for (const std::string& e : frame->settings().catalogHistory.entries())
        filter->Append(vWxFromCp(e.c_str()));

    // Enabling the check box is also what lets takeFilter() work, since it tests that state.
    // onRequestEnd is tested because the window sets it after the constructor.
    tree->onLoaded = [this] {
      on->Enable();
      prefill();
      if (onRequestEnd) onRequestEnd();
    };
    tree->onActivate = [this] { next(); };
    // Picking a rubric answers "Вот так!", clearing the last one answers "Не знаю". The event is
    // passed on so that other handlers of the selection still get it.
    tree->Bind(wxEVT_DATAVIEW_SELECTION_CHANGED, [this](wxDataViewEvent& e) {
      outcome->set(tree->selectedNodes().empty() ? 2 : 1);
      e.Skip();
    });
    // The answer is set before next(), which would otherwise collect the rubrics still selected in
    // the tree.
    outcome->unknown->Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent&) {
      outcome->set(2);
      next();
    });
    filter->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) { takeFilter(); });
    filter->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { takeFilter(); });
    on->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
      if (on->GetValue())
        applyFilter();
      else
        clearFilter();
    });
    // Comes last so that the callbacks are in place even if the tree finishes loading during the
    // call. Null stands for the sheet: there is none in the wizard.
    tree->attach(m, nullptr, field);
  }
  // The tree is a child window, destroyed by the base class after this page's own members. Its
  // request is stopped here, before an answer could call onLoaded on members that are gone.
  ~CWizRubricPage() override { tree->stop(); }

  void fitContents() override {
    // Coming back to the page withdraws the criteria it gave for this field, so that the next step
    // doesn't add them twice.
    wizard.removeCriteria(fieldId);
    if (tree->isLoaded()) prefill();
  }
  // For "Вот так!" one criterion is made per selected node; for the other answers the list goes
  // out empty. The criteria are moved, so vWizRubricNext owns them from there on.
  void next() override {
    std::vector<std::unique_ptr<vSearchCriterion>> rubrics;
    const int32_t result = outcome->value();
    if (result == 1)
      for (int32_t node : tree->selectedNodes())
        rubrics.push_back(
            tree->model().criterionFor(node, fieldId, module && module->isComposite()));
    vWizRubricNext(wizard, keys, result, std::move(rubrics));
  }
  void back() override { wizard.goBack(); }
  void focusFirst() override { tree->SetFocus(); }
  bool isWaiting() override { return tree->isWaiting(); }
  void stop() override { tree->stop(); }
  void refresh() override { tree->reload(); }
  CClassifierTree* rubricTree() const { return tree; }
  wxComboBox* filterBox() const { return filter; }
  wxCheckBox* filterCheck() const { return on; }
  // Enter in the filter takes it (the wizard's Enter stays out).
  void takeFilter() {
    // Before the tree is loaded there is nothing to filter, and the check box is still disabled.
    if (!on->IsEnabled()) return;
    // Setting the box from code sends no event, so applyFilter() has to be called by hand.
    on->SetValue(true);
    applyFilter();
  }

 private:
  // Tries words taken from the wizard's query as the filter. They stay if at least one rubric
  // matches; with no words or no match the tree is shown whole and the filter is left free for
  // typing.
  void prefill() {
    const vString words = vWizardRubricFilter(wizard.query());
    if (!words.isEmpty() && tree->setFilter(words.c_str()) > 0) {
      filter->ChangeValue(vWxFromCp(words));
      // While a filter is on, its text can't be edited: the box has to be unticked first, so the
      // text shown is the one in force.
      filter->Disable();
      remember(words.c_str());
      on->SetValue(true);
      on->SetLabel(u8("Отключить"));
    } else {
      filter->Enable();
      on->SetValue(false);
      on->SetLabel(u8("Включить"));
      tree->setFilter(nullptr);
    }
    // Filtering may have changed the selection, so the answer is worked out afresh from the tree.
    outcome->set(tree->selectedNodes().empty() ? 2 : 1);
  }
  // Adds the text to the stored filters and holds them to ten.
  void remember(const char* text) {
    if (CMainFrame* frame = CMainFrame::instance()) {
      auto& history = frame->settings().catalogHistory;
      history.add(text);
      while (history.entries().size() > 10) {
        // The first ten entries are saved, the history is cleared and they are put back last
        // first, which restores their order if add() puts a new text in front. With 11 entries, 0
        // to 9 are kept and re-added as 9, 8 ... 0; entry 10 drops out.
        std::vector<std::string> keep(history.entries().begin(), history.entries().begin() + 10);
        history.clear();
        for (auto it = keep.rbegin(); it != keep.rend(); ++it) history.add(*it);
      }
    }
  }
  void applyFilter() {
    const vString text = vWxToCp(filter->GetValue());
    // An empty filter is refused with a bell and the box is unticked again, so it can't show "on"
    // with nothing filtered.
    if (text.isEmpty()) {
      wxBell();
      clearFilter();
      return;
    }
    remember(text.c_str());
    // The result is taken as the number of hits: above 0 the filter holds and its field is locked.
    if (tree->setFilter(text.c_str()) > 0) {
      filter->Disable();
      on->SetLabel(u8("Отключить"));
      return;
    }
    // No hits: the user is told, then the filter is taken off so that the tree doesn't stay empty.
    // The text itself was already remembered above.
    vAskBox(box, vToCp1251("Рубрик по запросу не найдено.").c_str(), vMbIconAsterisk);
    clearFilter();
  }
  // Brings box, label, field and tree back to "off" together. SetValue sends no event, so this
  // doesn't call itself through the check box handler. A null text removes the tree's filter.
  void clearFilter() {
    on->SetValue(false);
    on->SetLabel(u8("Включить"));
    filter->Enable();
    tree->setFilter(nullptr);
  }

  vSearchWizard& wizard;
  vInfoModule* module;
  vWizardPageKeys keys;
  int32_t fieldId;
  CClassifierTree* tree;
  wxComboBox* filter;
  wxCheckBox* on;
  std::unique_ptr<Outcome> outcome;
};

// ---------------------------------------------------------------- dictionary

std::vector<vString> dictionaryOf(vInfoModule* m, int32_t field) {
  // A missing module, scheme, field or dictionary gives an empty list, so the page then comes up
  // without rows. The strings are copied, so the page doesn't depend on the scheme afterwards.
  std::vector<vString> out;
  vsTemplate* scheme = m ? m->getScheme() : nullptr;
  vsField* f = scheme ? scheme->findField(field) : nullptr;
  vArrayOf<vString>* d = f ? f->getDictionary() : nullptr;
  if (d)
    for (int32_t i = 0; i < d->getCount(); ++i) out.push_back(*d->item(i));
  return out;
}

// A list of ticks over a field's dictionary. Row i, model.entries[i] and model.marks[i] belong
// together; the rows are appended once in the constructor and not changed later.
class CWizDictionaryPage : public CWizardPage {
 public:
  CWizDictionaryPage(wxWindow* parent, vSearchWizard& wizard, vInfoModule* m, const char* section,
                     int32_t field)
      : CWizardPage(parent, "wizardDictionary"),
        model(wizard, vWizardPageKeys::read(descriptionOf(m), section), field,
              dictionaryOf(m, field)) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(caption(this, vWxFromCp(model.getKeys().desc)), 0, wxALL, 4);
    list = new wxDataViewListCtrl(this, 1137, wxDefaultPosition, wxSize(-1, 120),
                                  wxDV_SINGLE | wxDV_NO_HEADER);
    list->SetName(u8("Значения"));
    list->AppendToggleColumn("", wxDATAVIEW_CELL_ACTIVATABLE, 28);
    list->AppendTextColumn("", wxDATAVIEW_CELL_INERT, 300);
    for (const vString& e : model.entries) {
      wxVector<wxVariant> row;
      row.push_back(wxVariant(false));
      row.push_back(wxVariant(vWxFromCp(e)));
      list->AppendItem(row);
    }
    sizer->Add(list, 1, wxEXPAND | wxALL, 4);
    SetSizer(sizer);
    list->Bind(wxEVT_DATAVIEW_ITEM_VALUE_CHANGED, [this](wxDataViewEvent& e) {
      // show() sets this flag while it writes the ticks, so this handler toggles the core just for
      // ticks the user made.
      if (syncing) return;
      const int row = list->ItemToRow(e.GetItem());
      if (row != wxNOT_FOUND) model.toggle(row);
    });
    // Same scheme as on the module page: Space is used up here, and the tick is repainted from the
    // core because the control hasn't changed it itself.
    list->Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
      if (e.GetKeyCode() != WXK_SPACE) {
        e.Skip();
        return;
      }
      const int row = list->GetSelectedRow();
      if (row == wxNOT_FOUND) return;
      model.toggle(row);
      show();
    });
    list->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, [this](wxDataViewEvent& e) {
      const int row = list->ItemToRow(e.GetItem());
      if (row == wxNOT_FOUND) return;
      // A double click means "this one, go on". An already marked row is left alone, since a
      // second toggle would take the mark off just before the step.
      if (!model.marks[size_t(row)]) model.toggle(row);
      show();
      next();
    });
  }
  void fitContents() override {
    Enable();
    model.fitContents();
  }
  void next() override { model.next(); }
  void back() override { model.back(); }
  // A row is selected along with the focus, because the Space handler needs one. An empty list
  // gets the focus alone.
  void focusFirst() override {
    list->SetFocus();
    if (list->GetSelectedRow() == wxNOT_FOUND && list->GetItemCount() > 0) list->SelectRow(0);
  }
  vWizDictionaryCore& core() { return model; }
  wxDataViewListCtrl* entryList() const { return list; }

 private:
  // Column 0 holds the ticks. The flag keeps the value handler from toggling the core while they
  // are written.
  void show() {
    syncing = true;
    for (size_t i = 0; i < model.marks.size(); ++i)
      list->SetToggleValue(model.marks[i], unsigned(i), 0);
    syncing = false;
  }
  vWizDictionaryCore model;
  wxDataViewListCtrl* list;
  bool syncing = false;
};

// --------------------------------------------------------------------- words

class CWizWordsPage : public CWizardPage {
 public:
  CWizWordsPage(wxWindow* parent, vSearchWizard& wizard, vInfoModule* m, const char* section,
                int32_t field)
      : CWizardPage(parent, "wizardWords"),
        model(wizard, vWizardPageKeys::read(descriptionOf(m), section), field) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(caption(this, vWxFromCp(model.getKeys().desc)), 0, wxALL, 4);
    // The themed border belongs to this panel, and the editor sits inside it and fills it.
    auto* frame = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_THEME);
    edit = new CWordEdit(frame, 1425);
    edit->SetName(u8("Слова"));
    // Room for three lines and 10 pixels of margin: with a character height of 16 that is 3 * 16 +
    // 10 = 58.
    edit->SetMinSize(wxSize(120, 3 * edit->GetCharHeight() + 10));
    auto* framed = new wxBoxSizer(wxVERTICAL);
    framed->Add(edit, 1, wxEXPAND);
    frame->SetSizer(framed);
    sizer->Add(frame, 0, wxEXPAND | wxLEFT | wxRIGHT, 4);
    endings = new wxCheckBox(this, 1428, u8("Не учитывать окончания"));
    endings->SetValue(true);
    // When the core fixes the option, the box stays ticked and can't be changed, and next() passes
    // true.
    if (model.endingsFixed()) endings->Disable();
    sizer->Add(endings, 0, wxALL, 4);
    SetSizer(sizer);
    // The editor gets the check box itself and not its value, so it can read the setting whenever
    // it looks a word up. The box therefore has to exist before this call.
    edit->attach(m, field, endings);
    // The core is told whether at least one typed word is known; it doesn't see the editor itself.
    edit->onChange = [this] { model.onEditChanged(anyKnownWord(edit)); };
    // The editor takes Enter itself: it is the wizard's "Дальше >".
    edit->onEnter = [this] {
      if (pressNext) pressNext();
    };
    // The colours that anyKnownWord() reads were found under the old setting, so the words already
    // typed are looked up again.
    endings->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { edit->recheckWords(); });
  }
  void fitContents() override { model.fitContents(anyKnownWord(edit)); }
  void next() override { model.next(edit->getWords(), endings->GetValue()); }
  void back() override { model.back(); }
  void focusFirst() override { edit->SetFocus(); }
  CWordEdit* editor() const { return edit; }

 private:
  vWizWordsCore model;
  CWordEdit* edit;
  wxCheckBox* endings;
};

// ------------------------------------------------------- the settings' parts

// The settings' find condition and word history (the page's own without a
// main frame).
std::vector<uint8_t>& findCondition() {
  // Gives a reference, so writing to it changes the settings themselves. `own` is one object for
  // the whole process, shared by the pages that run without a main frame.
  static std::vector<uint8_t> own;
  CMainFrame* frame = CMainFrame::instance();
  return frame ? frame->settings().findCondition : own;
}

vStringHistory& wordFindHistory() {
  // Shared by the speed search and the occurrences page, so words typed on one are offered on the
  // other.
  static vStringHistory own;
  CMainFrame* frame = CMainFrame::instance();
  return frame ? frame->settings().wordFindHistory : own;
}

// The colour of the found words in the texts.
int32_t findWordColour() {
  // Without view settings a fixed default colour is used, so the occurrence lists can be opened
  // without the program's settings being loaded.
  return int32_t(theViewSettings ? theViewSettings->colours[vViewSettings::findWord] : 0x0000FF);
}

// GTK's spin box lays its text and both buttons side by side: wide enough
// for the longest value it takes and both buttons (the toolkit's own size
// leaves room for one; GTK then squeezes them below their size).
void fitSpin(wxSpinCtrl* spin, const char* longest) {
  wxSize size = spin->GetSizeFromTextSize(spin->GetTextExtent(longest).x);
  // Adds the control's height as the width of the second button, taking the button as square: a
  // size of 60 x 34 becomes 94 x 34.
  size.x += size.y;
  spin->SetMinSize(size);
}

// A framed words editor, `lines` lines high, and its "..." history button.
CWordEdit* wordEditor(wxWindow* parent, wxSizer* sizer, const wxString& name, int lines,
                      wxButton** history) {
  // The caller still has to attach the editor to a module and bind the history button. The button
  // is optional: a null `history` leaves it out; otherwise it is returned through the pointer.
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  auto* frame = new wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_THEME);
  auto* edit = new CWordEdit(frame, 1425);
  edit->SetName(name);
  edit->SetMinSize(wxSize(120, lines * edit->GetCharHeight() + 10));
  auto* framed = new wxBoxSizer(wxVERTICAL);
  framed->Add(edit, 1, wxEXPAND);
  frame->SetSizer(framed);
  row->Add(frame, 1, wxEXPAND);
  if (history) {
    *history = new wxButton(parent, 1445, "...", wxDefaultPosition, wxSize(28, -1), wxBU_EXACTFIT,
                            wxDefaultValidator, "wordHistory");
    (*history)->SetToolTip(u8("Предыдущие запросы"));
    row->Add(*history, 0, wxLEFT | wxALIGN_TOP, 2);
  }
  sizer->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT, 4);
  return edit;
}

// ------------------------------------------------------------ field values

// A line field without a dictionary: its values, and the answers "Вот он!",
// "Нет в списке", "Не знаю".
class CWizValuesPage : public CWizardPage {
 public:
  // Joins two cores: the list's own model loads and moves through the values, and
  // vWizFieldValuesCore works on that model to turn the marks and the answer into the step.
  CWizValuesPage(wxWindow* parent, vSearchWizard& wizard, vInfoModule* m, const char* section,
                 int32_t field)
      : CWizardPage(parent, "wizardValues") {
    const vWizardPageKeys keys = vWizardPageKeys::read(descriptionOf(m), section);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    top->Add(caption(this, vWxFromCp(keys.desc)), 1, wxALIGN_CENTRE_VERTICAL);
    clearButton = vSmallArtButton(this, 171, 1, "clearMarks", u8("Отменить выделение"));
    top->Add(clearButton, 0, wxLEFT, 2);
    sizer->Add(top, 0, wxEXPAND | wxALL, 4);
    auto* middle = new wxBoxSizer(wxHORIZONTAL);
    values = new CValueListBox(this, 1000);
    values->SetName(u8("Значения"));
    values->SetMinSize(wxSize(-1, 120));
    bar = new wxScrollBar(this, 1160, wxDefaultPosition, wxDefaultSize, wxSB_VERTICAL);
    middle->Add(values, 1, wxEXPAND);
    middle->Add(bar, 0, wxEXPAND);
    sizer->Add(middle, 1, wxEXPAND | wxLEFT | wxRIGHT, 4);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    static const char* texts[] = {"Вот он!", "Нет в списке", "Не знаю"};
    static const int ids[] = {1416, 1415, 1016};
    for (int i = 0; i < 3; ++i) {
      answers[i] = new wxRadioButton(this, ids[i], u8(texts[i]), wxDefaultPosition, wxDefaultSize,
                                     i == 0 ? wxRB_GROUP : 0);
      row->Add(answers[i], 0, wxRIGHT, 12);
      // The three answers are numbered from 1 in the buttons' order, and show() goes back with
      // answer - 1. `model` doesn't exist yet at this point; the handler reads it when the click
      // comes.
      answers[i]->Bind(wxEVT_RADIOBUTTON, [this, i](wxCommandEvent&) { model->answer = i + 1; });
    }
    sizer->Add(row, 0, wxALL, 4);
    SetSizer(sizer);
    // The null sheet marks the list as the wizard's: a double click then goes to onActivated
    // instead of adding criteria. 88 is the request code and 1 the target.
    values->attach(m, bar, nullptr, 88, 1, field);
    // Made after attach(), because it works on the list's model. The handlers below it use it.
    model = std::make_unique<vWizFieldValuesCore>(wizard, values->model(), keys, field);
    values->onAnswer = [this] {
      if (onRequestEnd) onRequestEnd();
    };
    // Moving to another value may change the answer in the core, so the buttons are repainted
    // after it.
    values->onCurrent = [this] {
      model->onCurrentChanged();
      show();
    };
    // A double click answers "Вот он!" and steps, after the click's event.
    values->onActivated = [this] {
      model->answer = waFound;
      show();
      if (pressNext) pressNext();
    };
    clearButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
      model->clear();
      show();
    });
    // Thumb tracking is left out on purpose of the list: dragging the thumb moves nothing until it
    // is released, so a long drag makes one move and not one per pixel.
    for (auto type :
         {wxEVT_SCROLL_LINEUP, wxEVT_SCROLL_LINEDOWN, wxEVT_SCROLL_PAGEUP, wxEVT_SCROLL_PAGEDOWN,
          wxEVT_SCROLL_THUMBRELEASE, wxEVT_SCROLL_TOP, wxEVT_SCROLL_BOTTOM})
      bar->Bind(type, [this](wxScrollEvent& e) { scroll(e); });
    // Shows the core's starting answer; the buttons were made without one.
    show();
  }
  void fitContents() override {
    model->fitContents();
    show();
  }
  void next() override { model->next(); }
  void back() override { model->back(); }
  void focusFirst() override { values->SetFocus(); }
  bool isWaiting() override { return values->model().isWaiting(); }
  void stop() override { values->model().stop(); }
  void refresh() override { values->model().reloadFromStart(); }
  vWizFieldValuesCore& core() { return *model; }

 private:
  void show() {
    // An answer outside the three leaves the buttons alone and keeps the index within `answers`.
    if (model->answer >= waFound && model->answer <= waUnknown)
      answers[model->answer - 1]->SetValue(true);
  }
  // Turns the bar's events into moves of the list's model. moveTo takes a place on a scale with 0
  // for the start and 100 for the end, so a released thumb passes the bar's position unchanged.
  void scroll(wxScrollEvent& event) {
    vValueListModel& list = values->model();
    const wxEventType t = event.GetEventType();
    if (t == wxEVT_SCROLL_LINEUP)
      list.move(vValueListModel::moveUp);
    else if (t == wxEVT_SCROLL_LINEDOWN)
      list.move(vValueListModel::moveDown);
    else if (t == wxEVT_SCROLL_PAGEUP)
      list.move(vValueListModel::movePageUp);
    else if (t == wxEVT_SCROLL_PAGEDOWN)
      list.move(vValueListModel::movePageDown);
    else if (t == wxEVT_SCROLL_TOP)
      list.move(vValueListModel::moveTo, 0);
    else if (t == wxEVT_SCROLL_BOTTOM)
      list.move(vValueListModel::moveTo, 100);
    else
      list.move(vValueListModel::moveTo, event.GetPosition());
    // The bar is set from where the list really stands, which may differ from where the user
    // pulled it.
    values->updateScrollPos();
  }
  std::unique_ptr<vWizFieldValuesCore> model;
  CValueListBox* values;
  wxScrollBar* bar;
  CImageButton* clearButton;
  wxRadioButton* answers[3];
};

// ------------------------------------------------------------ speed search

// Free text that the module turns into conditions; then the result page.
class CWizSpeedPage : public CWizardPage {
 public:
  // The words go to the module as text, and its answer brings the conditions. Until then
  // isWaiting() is true and the window's wait check can see it.
  CWizSpeedPage(wxWindow* parent, vSearchWizard& wizard, vInfoModule* m, const char* section)
      : CWizardPage(parent, "wizardSpeedSearch"),
        model(wizard, m, vWizardPageKeys::read(descriptionOf(m), section)) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(caption(this, vWxFromCp(model.getKeys().desc)), 0, wxALL, 4);
    wxButton* history = nullptr;
    edit = wordEditor(this, sizer, u8("Слова"), 3, &history);
    endings = new wxCheckBox(this, 1428, u8("Не учитывать окончания"));
    endings->SetValue(true);
    sizer->Add(endings, 0, wxALL, 4);
    SetSizer(sizer);
    edit->attach(m, 4, endings);
    // The editor offers and keeps its earlier queries in the shared history; the button is given
    // along with it and drops the same list down.
    edit->setCallback(&wordFindHistory(), history);
    edit->onChange = [this] { model.onEditChanged(anyKnownWord(edit)); };
    edit->onEnter = [this] {
      if (pressNext) pressNext();
    };
    history->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { edit->dropHistory(); });
    endings->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { edit->recheckWords(); });
  }
  void fitContents() override { model.fitContents(anyKnownWord(edit)); }
  // The answer of the module takes the wizard on (a second press while
  // it is awaited does nothing).
  void next() override {
    if (model.isWaiting()) return;
    // A false result means that no step was started, which the user hears as a bell; the page
    // stays as it is.
    if (!model.next(edit->getText(), endings->GetValue(), &findCondition())) wxBell();
  }
  void back() override { model.back(); }
  void focusFirst() override { edit->SetFocus(); }
  bool isWaiting() override { return model.isWaiting(); }
  void stop() override { model.stop(); }
  CWordEdit* editor() const { return edit; }

 private:
  vWizSpeedSearchCore model;
  CWordEdit* edit;
  wxCheckBox* endings;
};

// ------------------------------------------------------------ occurrences

// "BlockList": the words, how close together they stand, and the list of
// the places where they occur in the found documents.
class CWizOccurrencePage : public CWizardPage, public vSearchQueryOwner {
 public:
  // The page is its own query owner: next() may have to count documents first, and the list is
  // then opened from onQueryNotify() when the answer comes.
  CWizOccurrencePage(wxWindow* parent, vSearchWizard& wizard, vInfoModule* m, const char* section,
                     std::function<bool(const vOpenRequest&)> open)
      : CWizardPage(parent, "wizardOccurrences"),
        model(wizard, m, section),
        opener(std::move(open)) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(caption(this, vWxFromCp(model.desc)), 0, wxALL, 4);
    sizer->Add(new wxStaticText(this, wxID_ANY, u8("Слова для поиска")), 0, wxLEFT | wxRIGHT, 4);
    wxButton* history = nullptr;
    edit = wordEditor(this, sizer, u8("Слова для поиска"), 3, &history);

    auto* options = new wxStaticBoxSizer(wxVERTICAL, this, u8("Параметры"));
    wxWindow* box = options->GetStaticBox();
    auto* within = new wxBoxSizer(wxHORIZONTAL);
    // (Not the dialog's ids 1437 and 1438: the frame's Assistant commands
    // have them, and their update handlers would reach these buttons.)
    withinButton = new wxRadioButton(box, wxID_ANY, u8("Все слова в пределах :"), wxDefaultPosition,
                                     wxDefaultSize, wxRB_GROUP, wxDefaultValidator, "within");
    distance =
        new wxSpinCtrl(box, 1073, "1", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 1, 5, 1);
    // The spin box takes 1 to 5, so one digit is its longest value; the block size below goes up
    // to 10 and is measured with two.
    fitSpin(distance, "9");
    distance->SetName(u8("Расстояние"));
    unit = new wxChoice(box, 1429);
    unit->Append(u8("предложения(й)"));
    unit->Append(u8("параграфа(ов)"));
    unit->SetSelection(0);
    unit->SetName(u8("Единица расстояния"));
    within->Add(withinButton, 0, wxALIGN_CENTRE_VERTICAL | wxRIGHT, 4);
    within->Add(distance, 0, wxRIGHT, 4);
    within->Add(unit, 0);
    options->Add(within, 0, wxALL, 2);
    adjacentButton = new wxRadioButton(box, wxID_ANY, u8("Все слова рядом"), wxDefaultPosition,
                                       wxDefaultSize, 0, wxDefaultValidator, "adjacent");
    options->Add(adjacentButton, 0, wxALL, 2);
    endings = new wxCheckBox(box, 1428, u8("Не учитывать окончания"));
    order = new wxCheckBox(box, 1075, u8("Учитывать порядок"));
    options->Add(endings, 0, wxALL, 2);
    options->Add(order, 0, wxALL, 2);
    sizer->Add(options, 0, wxEXPAND | wxALL, 4);

    auto* result = new wxStaticBoxSizer(wxVERTICAL, this, u8("Результат"));
    box = result->GetStaticBox();
    documentsButton = new wxRadioButton(box, 1089, u8("Построить список найденных документов"),
                                        wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    occurrencesButton = new wxRadioButton(box, 1074, u8("Построить список вхождений"));
    occurrencesButton->SetValue(true);
    // The wizard's block list page gives just the occurrences, so the other choice is shown but
    // can't be taken.
    documentsButton->Disable();
    result->Add(documentsButton, 0, wxALL, 2);
    result->Add(occurrencesButton, 0, wxALL, 2);
    auto* grid = new wxFlexGridSizer(3, 4, 4);
    grid->Add(new wxStaticText(box, 1080, u8("Размер блока :")), 0, wxALIGN_CENTRE_VERTICAL);
    block =
        new wxSpinCtrl(box, 1079, "1", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 1, 10, 1);
    block->SetName(u8("Размер блока"));
    fitSpin(block, "99");
    grid->Add(block, 0);
    grid->Add(new wxStaticText(box, 1441, u8("абзацев")), 0, wxALIGN_CENTRE_VERTICAL);
    grid->Add(new wxStaticText(box, 1081, u8("Максимальное количество вхождений :")), 0,
              wxALIGN_CENTRE_VERTICAL);
    most = new wxSpinCtrl(box, 1082, "0", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0, 999,
                          0);
    most->SetName(u8("Максимальное количество вхождений"));
    fitSpin(most, "999");
    grid->Add(most, 0);
    grid->AddSpacer(1);
    result->Add(grid, 0, wxALL, 2);
    reverse = new wxCheckBox(box, 1443, u8("Обратная сортировка вхождений"));
    result->Add(reverse, 0, wxALL, 2);
    sizer->Add(result, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 4);
    SetSizer(sizer);

    edit->attach(m, 4, endings);
    edit->setCallback(&wordFindHistory(), history);
    edit->rules().limitMode = 1;
    edit->onEnter = [this] {
      if (pressNext) pressNext();
    };
    history->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { edit->dropHistory(); });
    endings->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { edit->recheckWords(); });
    // The handler sits on both buttons, because the event goes to the one that was pressed and the
    // fields have to follow in either direction.
    for (wxRadioButton* r : {withinButton, adjacentButton})
      r->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { enableDistance(); });
  }

  // Fills the controls from the stored find condition, so the page opens with the words and
  // options last kept there.
  void fitContents() override {
    model.load(findCondition());
    syncing = true;
    distance->SetValue(model.distance);
    block->SetValue(model.blockSize);
    most->SetValue(model.maxCount);
    unit->SetSelection(model.paragraphs ? 1 : 0);
    reverse->SetValue(model.reverse);
    (model.adjacent ? adjacentButton : withinButton)->SetValue(true);
    if (model.order) order->SetValue(true);
    if (model.ignoreEndings) endings->SetValue(true);
    syncing = false;
    edit->setText(vWxFromCp(model.words));
    // Setting a radio button from code sends no event, so the distance fields are brought in line
    // by hand.
    enableDistance();
  }
  // The core's request holds this page as its owner. It is stopped here, while the page is still
  // whole, so no answer can come to a destroyed one.
  ~CWizOccurrencePage() override { model.stop(); }
  // A second press while documents are being counted is dropped. Otherwise the options and words
  // are read, an empty entry is refused with a bell, and the list opens at once if the documents
  // are known.
  void next() override {
    if (model.isWaiting()) return;
    pull();
    words = edit->getWords();
    if (words.empty()) {
      wxBell();
      return;
    }
    // Nothing counted yet: the documents with the words are found first.
    if (!model.hasDocuments()) {
      // A started search ends this call; onQueryNotify() goes on from there. If no search was
      // started, the code falls through to openList().
      if (model.searchWords(words, this)) {
        // The page is locked until the answer, so the options already read by pull() and the list
        // opened later belong to the same input.
        Disable();
        return;
      }
    }
    openList();
  }
  void onQueryNotify(uint32_t code) override {
    // Enabled first, since a disabled page can't take the focus back.
    Enable();
    focusFirst();
    // Code 0 or an answer without documents opens nothing; the page is simply free again.
    if (code != 0 && model.hasDocuments()) openList();
    if (onRequestEnd) onRequestEnd();
  }
  bool isWaiting() override { return model.isWaiting(); }
  void stop() override { model.stop(); }
  void back() override { model.back(); }
  void focusFirst() override { edit->SetFocus(); }
  vWizOccurrenceCore& core() { return model; }
  CWordEdit* editor() const { return edit; }

 private:
  // The opposite way of fitContents(): the controls go into the core just before it is used. Unit
  // row 1 is paragraphs, row 0 sentences.
  void pull() {
    model.adjacent = adjacentButton->GetValue();
    model.paragraphs = unit->GetSelection() == 1;
    model.order = order->GetValue();
    model.ignoreEndings = endings->GetValue();
    model.reverse = reverse->GetValue();
    model.distance = distance->GetValue();
    model.blockSize = block->GetValue();
    model.maxCount = most->GetValue();
  }
  void openList() {
    const vOccurrenceList list = model.open(words, findCondition(), findWordColour());
    // No parameters means that the core had nothing to open, so no window is asked for.
    if (!list.parameters) return;
    vOpenRequest request;
    request.kind = wkText;
    request.moduleId = uint16_t(list.moduleId);
    request.payload = list;
    if (opener) opener(request);
  }
  // Distance and unit have a meaning just for "Все слова в пределах"; for "Все слова рядом" they
  // are greyed out.
  void enableDistance() {
    const bool on = withinButton->GetValue();
    distance->Enable(on);
    unit->Enable(on);
  }

  vWizOccurrenceCore model;
  std::function<bool(const vOpenRequest&)> opener;
  CWordEdit* edit;
  wxRadioButton* withinButton;
  wxRadioButton* adjacentButton;
  wxSpinCtrl* distance;
  wxChoice* unit;
  wxCheckBox* endings;
  wxCheckBox* order;
  wxRadioButton* documentsButton;
  wxRadioButton* occurrencesButton;
  wxSpinCtrl* block;
  wxSpinCtrl* most;
  wxCheckBox* reverse;
  // The words of the last press. They are a member because openList() may run later, from the
  // answer to the document search.
  std::vector<vString> words;
  bool syncing = false;
};

// --------------------------------------------------------------- the result

class CWizResultPage : public CWizardPage, public vSearchQueryOwner {
 public:
  // Shows the result of the finished query. The query runs each time the page is shown or a filter
  // changes; the counts arrive through onQueryNotify() and go into the diagram.
  CWizResultPage(wxWindow* parent, vSearchWizard& wizard, vInfoModule* m, const char* section,
                 std::function<bool(const vOpenRequest&)> open)
      : CWizardPage(parent, "wizardResult"),
        model(wizard, m, section),
        wizard(wizard),
        module(m),
        keys(vWizardPageKeys::read(descriptionOf(m), section)),
        opener(std::move(open)) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    diagram = new CSearchDiagCtrl(this, 1347);
    diagram->SetMinSize(wxSize(360, 200));
    sizer->Add(diagram, 1, wxEXPAND | wxALL, 4);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    auto* more = new wxStaticBoxSizer(wxVERTICAL, this, u8("Дополнительно"));
    wxWindow* box = more->GetStaticBox();
    auto* dates = new wxBoxSizer(wxHORIZONTAL);
    // The module may name its own date field; without a name the usual "Дата принятия" stands
    // there.
    dateBox = new wxCheckBox(
        box, 1305, model.dateName.isEmpty() ? u8("Дата принятия") : vWxFromCp(model.dateName));
    dates->Add(dateBox, 0, wxALIGN_CENTRE_VERTICAL | wxRIGHT, 6);
    dates->Add(new wxStaticText(box, 1071, u8("с:")), 0, wxALIGN_CENTRE_VERTICAL | wxRIGHT, 2);
    fromEdit = new wxTextCtrl(box, 1020, vWxFromCp(model.from), wxDefaultPosition, wxSize(90, -1));
    dates->Add(fromEdit, 0, wxRIGHT, 6);
    dates->Add(new wxStaticText(box, 1072, u8("по:")), 0, wxALIGN_CENTRE_VERTICAL | wxRIGHT, 2);
    toEdit = new wxTextCtrl(box, 1019, vWxFromCp(model.to), wxDefaultPosition, wxSize(90, -1));
    dates->Add(toEdit, 0);
    more->Add(dates, 0, wxALL, 2);
    statusBox = new wxCheckBox(box, 1490, vWxFromCp(model.statusText));
    statusBox->SetValue(true);
    more->Add(statusBox, 0, wxALL, 2);
    row->Add(more, 1, wxRIGHT, 6);
    auto* result = new wxStaticBoxSizer(wxVERTICAL, this, u8("Результат"));
    documents = new wxRadioButton(result->GetStaticBox(), 1494, u8("Список документов"),
                                  wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    occurrences = new wxRadioButton(result->GetStaticBox(), 1418, u8("Список вхождений"));
    documents->SetValue(true);
    result->Add(documents, 0, wxALL, 2);
    result->Add(occurrences, 0, wxALL, 2);
    row->Add(result, 0);
    sizer->Add(row, 0, wxEXPAND | wxALL, 4);
    SetSizer(sizer);
    // A module without a date or status field gets no controls for it. They are made and hidden,
    // not left out, so the rest of the page can read them without null tests.
    if (!model.dateField) {
      for (wxWindow* w : std::initializer_list<wxWindow*>{dateBox, fromEdit, toEdit}) w->Hide();
    }
    if (!model.statusField) statusBox->Hide();

    diagram->setModule(m, true);
    diagram->onSelection = [this] { recount(); };
    dateBox->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
      model.from = vWxToCp(fromEdit->GetValue());
      model.to = vWxToCp(toEdit->GetValue());
      // The dates are put into the core first, as setDate() checks them. A message number means
      // they were refused: the box is unticked without an event and the old result stays.
      if (const int32_t message = model.setDate(dateBox->GetValue())) {
        dateBox->SetValue(false);
        // this->box is the message callback of the page base; a plain `box` would name the
        // constructor's local window.
        vAskBox(this->box, vSearchPageMessage(message).c_str(), vMbIconHand);
        return;
      }
      // The condition has changed, so the query is run again from the start, just as when the page
      // is shown.
      fitContents();
    });
    statusBox->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
      model.setStatus(statusBox->GetValue());
      fitContents();
    });
    // The list of occurrences counts the documents of every set.
    for (wxRadioButton* r : {documents, occurrences})
      r->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { recount(); });
  }
  ~CWizResultPage() override {
    // Detaches just when this page is still the owner: by now another page may have taken the
    // query over. Reading the query here is why the wizard has to outlive its views.
    if (wizard.query() && wizard.query()->getOwner() == this) wizard.query()->detach();
  }

  // The old counts are wiped before the run, so the diagram doesn't show the previous result while
  // the new one is awaited.
  void fitContents() override {
    model.statusOn = statusBox->GetValue();
    diagram->showCounts({});
    selected = 0;
    model.run(this);
  }
  void onQueryNotify(uint32_t code) override {
    // With code 0 or no results the diagram stays empty, as fitContents() left it. onRequestEnd is
    // called in both cases, so that the wizard's buttons come back.
    if (code != 0 && wizard.query() && wizard.query()->resultCount() > 0) recount();
    if (onRequestEnd) onRequestEnd();
  }
  bool isWaiting() override { return wizard.query() && wizard.query()->isWaiting(); }
  // The modules selected in the diagram limit what is opened. The kind and the payload have to
  // match: wkText goes with an occurrence list, wkDocList with the found documents.
  void next() override {
    std::vector<int32_t> ids;
    diagram->diagram().selectedModules(ids);
    vOpenRequest request;
    request.moduleId = uint16_t(module ? module->getId() : 0);
    if (occurrences->GetValue()) {
      request.kind = wkText;
      request.payload = model.occurrences(ids, &findCondition(), findWordColour());
    } else {
      request.kind = wkDocList;
      request.payload = model.found(ids);
    }
    if (opener) opener(request);
  }
  void back() override {
    // The filters go back to their defaults before the step, so the next visit starts with no date
    // and the status on.
    dateBox->SetValue(false);
    statusBox->SetValue(true);
    model.back();
  }
  void focusFirst() override { diagram->SetFocus(); }
  CSearchDiagCtrl* diagramCtrl() const { return diagram; }
  int32_t selectedCount() const { return selected; }

 private:
  // The counts depend on which list is asked for, so the radio buttons call this as well.
  // `selected` is what vWizardSelectedCount() reports for the page.
  void recount() { selected = diagram->showCounts(model.counts(occurrences->GetValue())); }

  vWizResultCore model;
  vSearchWizard& wizard;
  vInfoModule* module;
  vWizardPageKeys keys;
  std::function<bool(const vOpenRequest&)> opener;
  CSearchDiagCtrl* diagram;
  wxCheckBox* dateBox;
  wxTextCtrl* fromEdit;
  wxTextCtrl* toEdit;
  wxCheckBox* statusBox;
  wxRadioButton* documents;
  wxRadioButton* occurrences;
  int32_t selected = 0;
};

// The Assistant of the boxes a wizard window was given (the main frame's
// when none) for that window.
class CBoxAssistant : public vWizardAssistant {
 public:
  // `boxes` is a function and not a reference, so the set of boxes is looked up at each use and
  // the window may change what it returns.
  CBoxAssistant(void* window, std::function<const vMessageBoxes&()> boxes)
      : window(window), boxes(std::move(boxes)) {}
  bool isActive() override {
    const vMessageBoxes& s = boxes();
    // Both are needed: a set with the hook, and the hook saying yes. A set without one counts as
    // an Assistant that is off.
    return s.assistantOn && s.assistantOn();
  }
  void fireEvent(const char* path, const char* event) override {
    const vMessageBoxes& s = boxes();
    // Mind the order: the wizard names the path first, the boxes want the event first, then the
    // window and the path.
    if (s.fireEvent) s.fireEvent(event, window, path);
  }
  void fireIdleEvent(const char* path, const char* event) override {
    const vMessageBoxes& s = boxes();
    if (s.fireIdleEvent) s.fireIdleEvent(event, window, path);
  }
  // The window's own script: the help text and "Закрыть", both in the
  // balloon's font of 14.
  void showBalloon(const vString& text) override {
    vAssistantScript script;
    vInfoText help;
    help.type = vItemText;
    help.fontHeight = 14;
    help.text = text.c_str();
    vInfoText close;
    close.type = vItemButton;
    close.fontHeight = 14;
    close.command = 0;
    close.text = vToCp1251("Закрыть");
    script.items = {help, close};
    // The script goes out under the name "WizardAnnotation" and for this window; the items are the
    // text and then the button.
    boxes().script("WizardAnnotation", script, window);
  }

 private:
  void* window;
  std::function<const vMessageBoxes&()> boxes;
};

} // namespace

int32_t vWizardSelectedCount(wxWindow* page) {
  // A null page or one of another kind gives -1, which differs from 0 for a result page with
  // nothing selected.
  auto* result = dynamic_cast<CWizResultPage*>(page);
  return result ? result->selectedCount() : -1;
}

// ---------------------------------------------------------------- page base

CWizardPage::CWizardPage(wxWindow* parent, const char* name)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, name) {}

// ---------------------------------------------------------------- page view

CWizFindView::CWizFindView(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_THEME,
              "wizardView") {
  // The view has no sizer: the places are worked out in layoutPages() on each change of size. The
  // event is passed on for the base class.
  Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
    layoutPages();
    e.Skip();
  });
  // A focus set on the view itself would leave the keyboard with no control, so the first slot
  // takes it.
  Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent&) {
    if (slots[0]) slots[0]->SetFocus();
  });
}

// Runs before the base class destroys the child pages, so the pointers are still good and pending
// requests are dropped while their pages exist.
CWizFindView::~CWizFindView() {
  for (CWizardPage* p : slots)
    if (p) p->stop();
}

void CWizFindView::setPage(CWizardPage* p, int quadrant) {
  // Quadrants count from 1 to 4 and slots from 0 to 3; a number outside is ignored here and gives
  // null in page().
  if (quadrant < 1 || quadrant > 4) return;
  slots[quadrant - 1] = p;
}

CWizardPage* CWizFindView::page(int quadrant) const {
  return quadrant >= 1 && quadrant <= 4 ? slots[quadrant - 1] : nullptr;
}

// Every page present is filled before the focus is set, because filling may change which control
// should have it.
void CWizFindView::onShow() {
  for (CWizardPage* p : slots)
    if (p) p->fitContents();
  // The focus goes to the first page's first control, once the event that
  // made the step (a key, a click on a page that is now hidden) is over.
  for (CWizardPage* p : slots)
    if (p) {
      p->focusFirst();
      // The focus is set at once and again after the current event. The second call looks the page
      // up afresh and checks that the view is still shown and enabled, as the step may have moved
      // on by then.
      CallAfter([this] {
        for (CWizardPage* q : slots)
          if (q) {
            if (IsShown() && IsEnabled()) q->focusFirst();
            break;
          }
      });
      break;
    }
}

void CWizFindView::nextPages() {
  for (CWizardPage* p : slots)
    if (p) p->next();
}

void CWizFindView::backPages() {
  for (CWizardPage* p : slots)
    if (p) p->back();
}

// One waiting page is enough to make the view busy.
bool CWizFindView::isBusy() {
  for (CWizardPage* p : slots)
    if (p && p->isWaiting()) return true;
  return false;
}

void CWizFindView::layoutPages() {
  const wxSize client = GetClientSize();
  // Before the first real layout the client area is empty, and placing the pages then would
  // squeeze them to nothing.
  if (client.x <= 0 || client.y <= 0) return;
  // Empty quadrants go in with `present` unset, so vWizardQuadrants can give their room to the
  // others. Its rectangles are used just for the slots that have a page.
  vWizardSlot q[4];
  for (int i = 0; i < 4; ++i) {
    if (!slots[i]) continue;
    q[i].present = true;
    q[i].stretch = slots[i]->stretch();
    const wxSize own = slots[i]->GetBestSize();
    q[i].width = own.x;
    q[i].height = own.y;
  }
  vRect out[4];
  vWizardQuadrants(vRect{0, 0, client.x, client.y}, q, out);
  for (int i = 0; i < 4; ++i)
    if (slots[i]) slots[i]->SetSize(out[i].left, out[i].top, out[i].width(), out[i].height());
}

// ------------------------------------------------------------------ window

CWizardWindow::CWizardWindow(wxWindow* parent, vInfoModule* module, vWizardAssistant* assistant,
                             std::shared_ptr<vMessageBoxes> given)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "wizardWindow"),
      boxes(std::move(given)) {
  SetName(u8(vWizardCore::titleOf(0)));
  // Without a main frame `opener` stays empty, and openList() and the pages' requests then open
  // nothing.
  if (CMainFrame* frame = CMainFrame::instance()) {
    closeWithEsc = frame->settings().startOptions[soCloseWithEsc] != 0;
    opener = [frame](const vOpenRequest& r) { return frame->kinds().open(r); };
  }
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  pageArea = new wxPanel(this, wxID_ANY);
  pageArea->SetSizer(new wxBoxSizer(wxVERTICAL));
  sizer->Add(pageArea, 1, wxEXPAND);
  // The navigation bar: a line, the count, the two buttons.
  sizer->Add(new wxStaticLine(this, 1434), 0, wxEXPAND);
  auto* bar = new wxBoxSizer(wxHORIZONTAL);
  // (The frame's command ids would reach its update handlers.)
  backBtn = new wxButton(this, wxID_ANY, u8("< Назад"), wxDefaultPosition, wxDefaultSize, 0,
                         wxDefaultValidator, "wizardBack");
  nextBtn = new wxButton(this, wxID_ANY, u8("Дальше >"), wxDefaultPosition, wxDefaultSize, 0,
                         wxDefaultValidator, "wizardNext");
  answer = new wxStaticText(this, 1113, "", wxDefaultPosition, wxDefaultSize,
                            wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
  answer->SetName(u8("Результат"));
  bar->Add(backBtn, 0, wxALL, 4);
  bar->Add(nextBtn, 0, wxTOP | wxBOTTOM | wxRIGHT, 4);
  bar->Add(answer, 1, wxALIGN_CENTRE_VERTICAL | wxLEFT, 8);
  sizer->Add(bar, 0, wxEXPAND);
  SetSizer(sizer);
  // The smallest size: the wizard's page of 281 x 213 dialog units.
  SetMinSize(ConvertDialogToPixels(wxSize(281, 213)));

  backBtn->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    if (CWizFindView* v = shownView()) v->backPages();
  });
  nextBtn->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    if (CWizFindView* v = shownView()) v->nextPages();
  });
  // The hook sees a key before the focused control acts on it, which lets Enter mean "Дальше >"
  // from nearly anywhere on the page.
  Bind(wxEVT_CHAR_HOOK, &CWizardWindow::onCharHook, this);

  // With no Assistant given the window makes its own over its message boxes. It is a member,
  // because the wizard keeps using it after the constructor.
  if (!assistant) {
    ownAssistant = std::make_unique<CBoxAssistant>(
        static_cast<wxWindow*>(this), [this]() -> const vMessageBoxes& { return messageBoxes(); });
    assistant = ownAssistant.get();
  }
  // Comes after the controls, because the core calls back into this window. start() is a separate
  // call: showPage() and makePage() use the `wizard` member, which is set once this assignment is
  // done.
  wizard = std::make_unique<vWizardCore>(*this, module, 0, assistant);
  wizard->start();
}

CWizardWindow::~CWizardWindow() {
  // The pages stop their requests before the wizard and its query go.
  for (CWizFindView* v : views)
    if (v) v->Destroy();
  views.clear();
  // Reset by hand after the views: left to the order of the members, the wizard might go while
  // pages still hold references to it.
  wizard.reset();
}

CWizFindView* CWizardWindow::viewOf(int32_t n) const {
  // Null both for a number out of range, such as `shown` = -1 after discardPages(), and for a page
  // not made yet. Callers test for it.
  return n >= 0 && n < int32_t(views.size()) ? views[size_t(n)] : nullptr;
}

CWizFindView* CWizardWindow::shownView() const {
  return viewOf(shown);
}

int32_t CWizardWindow::viewCount() const {
  // Counts the views made, not the length of the vector: after pages 0 and 3 alone have been
  // shown, the length is 4 and the count 2.
  return int32_t(std::count_if(views.begin(), views.end(), [](CWizFindView* v) { return v; }));
}

// Makes the page for step n. showPage() has already checked n against the wizard's pages, so the
// index isn't checked here again.
CWizardPage* CWizardWindow::makePage(int32_t n, wxWindow* parent) {
  vWizardCore& w = *wizard;
  if (n == 0)
    return new CWizModulesPage(parent,
                               w.getModule() ? w.getModule() : vActiveModules().getCurrent(),
                               [this](vInfoModule* m, const std::vector<int32_t>& further) {
                                 wizard->chooseModule(m, further);
                               });
  const vWizardPage& p = w.getPages()[size_t(n)];
  vInfoModule* m = w.getModule();
  const char* section = p.section.c_str();
  switch (p.kind) {
    case wpDate:
      return new CWizDatePage(parent, w, m, section, p.field, p.longDate);
    case wpRubric:
      return new CWizRubricPage(parent, w, m, section, p.field);
    case wpDictionary:
      return new CWizDictionaryPage(parent, w, m, section, p.field);
    case wpWords:
      return new CWizWordsPage(parent, w, m, section, p.field);
    case wpResult:
      // The lambda reads the window's `opener` when the list is opened, and gives false when there
      // is none.
      return new CWizResultPage(parent, w, m, section,
                                [this](const vOpenRequest& r) { return opener && opener(r); });
    case wpBlockList:
      return new CWizOccurrencePage(parent, w, m, section,
                                    [this](const vOpenRequest& r) { return opener && opener(r); });
    case wpValues:
      return new CWizValuesPage(parent, w, m, section, p.field);
    case wpSpeedSearch:
      return new CWizSpeedPage(parent, w, m, section);
    // Kinds not named above are plain questions with a set of answers.
    default:
      return new CWizChoicePage(parent, w, m, section);
  }
}

// Called by the wizard core for each step. A page is made on its first showing and kept, so going
// back finds its controls as they were; onShow() then lets it adjust to the query.
void CWizardWindow::showPage(int32_t n) {
  if (n < 0 || n >= int32_t(wizard->getPages().size())) return;
  // The gap is filled with nulls: going from page 0 straight to 3 makes the vector 4 long, with 1
  // and 2 null until they are shown.
  if (views.size() <= size_t(n)) views.resize(size_t(n) + 1, nullptr);
  Freeze();
  if (!views[size_t(n)]) {
    auto* view = new CWizFindView(pageArea);
    // The page is made at its view's full size, never squeezed below its
    // controls' own sizes.
    view->SetSize(pageArea->GetClientSize());
    CWizardPage* page = makePage(n, view);
    // Put off until the current event is over, since the answer's handler is still running in the
    // page and checkWait() may make the wizard step.
    page->onRequestEnd = [this] { CallAfter([this] { wizard->checkWait(); }); };
    // After the key's own event: the step hides the page that took it.
    page->pressNext = [this] { CallAfter([this] { pressNext(); }); };
    page->box = [this](const char* text, uint32_t type) { return messageBoxes().ask(text, type); };
    // The window uses one page per view, in the first quadrant, and page(1) is where
    // setPageEnabled() looks for it.
    view->setPage(page, 1);
    pageArea->GetSizer()->Add(view, 1, wxEXPAND);
    views[size_t(n)] = view;
  }
  for (size_t i = 0; i < views.size(); ++i)
    if (views[i]) views[i]->Show(int32_t(i) == n);
  // Set before onShow(), because what the pages do there may come back to methods that use
  // shownView().
  shown = n;
  pageArea->Layout();
  // Called directly as well as on size events: when the view's size hasn't changed, no event comes
  // and a new page would stay unplaced.
  views[size_t(n)]->layoutPages();
  Thaw();
  // After Thaw(), so that the page is visible when it is given the focus.
  views[size_t(n)]->onShow();
}

void CWizardWindow::discardPages() {
  // Starts at 1: the module page doesn't depend on the chosen module and is kept; the others were
  // built from the module and its page list.
  for (size_t i = 1; i < views.size(); ++i)
    if (views[i]) {
      pageArea->GetSizer()->Detach(views[i]);
      views[i]->Destroy();
    }
  views.resize(std::min<size_t>(views.size(), 1));
  // If the shown page was among those destroyed, no page counts as shown until the next
  // showPage(). Page 0 stays shown.
  if (shown > 0) shown = -1;
}

void CWizardWindow::setButtons(int32_t bits) {
  // `bits` is a mask, so either button can be set on its own; a bit left out disables its button.
  nextBtn->Enable((bits & vSearchWizard::nextButton) != 0);
  backBtn->Enable((bits & vSearchWizard::backButton) != 0);
  if (nextBtn->IsEnabled()) nextBtn->SetDefault();
}

void CWizardWindow::setPageEnabled(bool on) {
  if (CWizFindView* v = shownView()) {
    // Without a change nothing is done, so repeated calls don't pull the focus back to the first
    // control while the user works elsewhere on the page.
    if (v->IsEnabled() == on) return;
    v->Enable(on);
    // The focus left the page while it was disabled: it goes back there.
    if (on && v->page(1)) v->page(1)->focusFirst();
  }
}

void CWizardWindow::setAnswerText(const vString& text) {
  answer->SetLabel(vWxFromCp(text));
}

void CWizardWindow::showMessage(const vString& text) {
  messageBoxes().ask(text.c_str(), vMbOk);
}

const vMessageBoxes& CWizardWindow::messageBoxes() const {
  // The boxes given to the constructor win over the program's; asked at each use, also by the
  // window's own Assistant.
  return boxes ? *boxes : vProgramMessageBoxes();
}

// The wizard core's way to open the found documents in a window of their own; the wizard stays
// open.
void CWizardWindow::openList(const vFoundDocuments& found) {
  vOpenRequest request;
  request.kind = wkDocList;
  request.moduleId = uint16_t(found.moduleId);
  request.payload = found;
  if (opener) opener(request);
}

bool CWizardWindow::pageBusy() {
  CWizFindView* v = shownView();
  return v && v->isBusy();
}

void CWizardWindow::pressNext() {
  // Enter and double clicks come here through CallAfter, so the button may have been disabled
  // since; its state decides, just as for a click.
  if (nextBtn->IsEnabled())
    if (CWizFindView* v = shownView()) v->nextPages();
}

// Decides who gets Enter and Esc. Enter is offered in turn to a combo, an open word list and a
// focused button, and what is left presses "Дальше >"; other keys pass through.
void CWizardWindow::onCharHook(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) {
    // While an answer is awaited Enter is swallowed, so it can't start a second step or press a
    // button.
    if (wizard->isWaiting()) return;
    wxWindow* focus = FindFocus();
    // A combo takes its own Enter (the rubric filter).
    for (wxWindow* w = focus; w && w != this; w = w->GetParent())
      if (dynamic_cast<wxComboBox*>(w)) {
        event.Skip();
        return;
      }
    // An open word list of the editor takes it first.
    if (auto* words = dynamic_cast<CWordEdit*>(focus); words && words->completionShown()) {
      event.Skip();
      return;
    }
    // A focused button presses itself.
    if (dynamic_cast<wxButton*>(focus) && focus != nextBtn) {
      event.Skip();
      return;
    }
    pressNext();
    return;
  }
  if (key == WXK_ESCAPE) {
    // The first Esc closes the editor's open list of words or history; the window closes at the
    // next one.
    if (auto* words = dynamic_cast<CWordEdit*>(FindFocus());
        words && (words->completionShown() || words->historyShown())) {
      event.Skip();
      return;
    }
    // Closing by Esc is a setting of the main frame; when it is off the key is passed on like the
    // others.
    if (closeWithEsc) {
      closeWindow();
      return;
    }
  }
  event.Skip();
}

void CWizardWindow::closeWindow() {
  // Esc may come again before the window is really gone, and the close must be asked for once.
  if (closing) return;
  closing = true;
  if (wizard->query()) wizard->query()->cancel();
  // The window is destroyed later and not here, since its own key handler is still on the stack.
  vCloseChildWindowLater(this);
}

// ------------------------------------------------------------------ opener

void vInstallSearchWizard(CMainFrame& frame) {
  // Registers how a wizard window is made, and below it the command that asks for one. False tells
  // the caller that no window was opened, which happens when there is no current module or it
  // can't be read.
  frame.kinds().registerKind(wkWizard, "Волшебник поиска", [&frame](const vOpenRequest&) {
    vInfoModule* module = vActiveModules().getCurrent();
    if (!module || !module->canRead()) return false;
    // The null Assistant makes the window build its own over the frame's message boxes.
    auto* window = new CWizardWindow(frame.children(), module, nullptr, frame.messageBoxes());
    frame.addChild(window, u8(vWizardCore::titleOf(0)));
    // After addChild(), when the window is in its place: the wait check may act on the page
    // already shown by start().
    window->core().checkWait();
    return true;
  });
  // The command makes no window itself but goes through kinds().open(), so menu and other requests
  // share the one opener above.
  frame.commands().table().registerHandler(cmWizard, [&frame](int32_t) {
    vOpenRequest request;
    request.kind = wkWizard;
    frame.kinds().open(request);
  });
}
