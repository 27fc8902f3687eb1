/*
 * Edits a module description through a chain of wizard pages that share one vModuleWizard. The
 * field and search pages change its data at once, while the identity and link pages hand theirs
 * over in leaving(). CModuleWizardSheet calls leaving() before a step forward, where false keeps
 * the page, and activated() once a page is shown; the last page's leaving() also calls finish().
 * vRunModuleWizard() checks the right to design, stops the data sources while the wizard runs and
 * starts them afterwards.
 */
#include "admin/vwxmodulewizard.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>
#include <wx/toplevel.h>

#include <cstdlib>
#include <vector>

#include "connect/vclient.h"
#include "connect/vconnglobals.h"
#include "connect/vdatasourcelist.h"
#include "connect/vshellhooks.h"
#include "foundation/vsystem.h"
#include "protocol/vsprotocol.h"
#include "searchforms/vwxsearchwindow.h"
#include "shell/vcommandtable.h"
#include "shell/vfileopen.h"
#include "shell/vmessagebox.h"
#include "shell/vwindowkinds.h"
#include "shell/vworkfolder.h"
#include "shell/vwxboxowner.h"
#include "shell/vwxcommands.h"
#include "shell/vwxconnutil.h"
#include "shell/vwxfolder.h"
#include "shell/vwxmainframe.h"

namespace {

wxString u(const char* utf8) {
  return wxString::FromUTF8(utf8);
}

// A box of the window `from` stands in (the main frame's for the program).
int32_t say(wxWindow* from, const std::string& utf8, uint32_t type) {
  return vAskWindowBox(from, vToCp1251(utf8).c_str(), type);
}

wxButton* button(wxWindow* parent, int id, const char* label, const char* name) {
  return new wxButton(parent, id, u(label), wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                      name);
}

// A label and its control in a row of a two-column grid.
void labelled(wxWindow* parent, wxFlexGridSizer* grid, const char* label, wxWindow* control) {
  grid->Add(new wxStaticText(parent, wxID_ANY, u(label)), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(control, 1, wxEXPAND);
}

// Gives -1 when no row is selected; the callers take that as "nothing to do".
int32_t selectedRow(wxListCtrl* list) {
  return int32_t(list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED));
}

void selectRow(wxListCtrl* list, long row) {
  // A row outside the list is ignored, so callers may pass the result of a search unchecked.
  if (row < 0 || row >= list->GetItemCount()) return;
  // Selection and focus are set together because the pages use both: removing and moving look for
  // the selected row, changing looks for the focused one.
  list->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                     wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  list->EnsureVisible(row);
}

wxListCtrl* reportList(wxWindow* parent, int id, const char* name,
                       const std::vector<const char*>& columns, long style = 0) {
  auto* list = new wxListCtrl(parent, id, wxDefaultPosition, wxSize(420, 220),
                              wxLC_REPORT | wxLC_SINGLE_SEL | style, wxDefaultValidator, name);
  // The columns share 400 of the list's 420 pixels: one gets 400, two get 200 each.
  for (size_t i = 0; i < columns.size(); ++i)
    list->AppendColumn(u(columns[i]), wxLIST_FORMAT_LEFT, int(400 / columns.size()));
  return list;
}

// A column of buttons beside a list.
wxBoxSizer* buttonColumn(const std::vector<wxButton*>& buttons) {
  auto* column = new wxBoxSizer(wxVERTICAL);
  for (wxButton* b : buttons) column->Add(b, 0, wxEXPAND | wxBOTTOM, 4);
  return column;
}

// A page's list with its buttons in a column at its right.
wxBoxSizer* listBesideButtons(wxWindow* list, const std::vector<wxButton*>& buttons) {
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(list, 1, wxEXPAND | wxRIGHT, 6);
  row->Add(buttonColumn(buttons), 0);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(row, 1, wxEXPAND | wxALL, 10);
  return column;
}

// Centres a dialog on its owner once the window manager has shown it at its
// size. A dialog larger than the window it belongs to (the page editor over
// the wizard) is put by some window managers in the screen's corner, over
// the position asked before it showed; a move asked after is honoured.
void centreWhenShown(wxDialog* dialog) {
  // The size at the moment of the call is the measure for the handlers below, so call this after
  // the dialog's own fitting.
  const wxSize fitted = dialog->GetSize();
  // Shared by the two handlers, which outlive this function. Showing the dialog arms one centring
  // and hiding it disarms it.
  auto pending = std::make_shared<bool>(false);
  dialog->Bind(wxEVT_SHOW, [pending](wxShowEvent& e) {
    *pending = e.IsShown();
    e.Skip();
  });
  // With a fitted size of 600 by 400, a size event below 300 by 200 is passed over and the first
  // larger one centres the dialog. The flag is then cleared, so resizing by the user does not move
  // the window again.
  dialog->Bind(wxEVT_SIZE, [dialog, pending, fitted](wxSizeEvent& e) {
    e.Skip();
    // Until it is mapped the toolkit reports a size of a few pixels.
    if (!*pending || e.GetSize().x < fitted.x / 2 || e.GetSize().y < fitted.y / 2) return;
    *pending = false;
    // Put off until the size event has been handled, so the move does not happen in the middle of
    // the resize.
    dialog->CallAfter([dialog] { dialog->CentreOnParent(); });
  });
}

void enableNext(wxWindow* page, bool on) {
  // The button belongs to the wizard, which is the page's parent, and is found by its id; if there
  // is none, nothing happens.
  if (wxWindow* next = page->GetParent()->FindWindow(wxID_FORWARD)) next->Enable(on);
}

// ---------------------------------------------------------------- pages

class CWizardPage : public wxWizardPageSimple {
 public:
  CWizardPage(wxWizard* parent, const char* name) : wxWizardPageSimple(parent) { SetName(u(name)); }
  // The page became the shown one.
  virtual void activated() {}
  // "Дальше" (or "Готово" on the last page): false keeps the page.
  virtual bool leaving() { return true; }
};

class CIntroPage : public CWizardPage {
 public:
  explicit CIntroPage(wxWizard* parent) : CWizardPage(parent, "Начало...") {
    auto* text = new wxStaticText(
        this, wxID_ANY,
        u("Вы приступаете к созданию своего модуля. Заранее подумайте над составом его полей и "
          "интерфейсом. Примером Вам будет служить модуль \"Орбелия\", созданный компанией "
          "\"Весторин\"."));
    text->Wrap(420);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(text, 0, wxALL, 10);
    SetSizer(column);
  }
};

// Asks for the module's id, name, comment, file and folder. The edits hold the input until
// leaving() has checked it and takeIdentity() has accepted it, so a step back writes nothing to
// the core.
class CIdentityPage : public CWizardPage {
 public:
  CIdentityPage(wxWizard* parent, vModuleWizard& w) : CWizardPage(parent, "Описание модуля"), w(w) {
    auto* grid = new wxFlexGridSizer(2, 6, 6);
    grid->AddGrowableCol(1);
    id = new wxTextCtrl(this, 1249, "", wxDefaultPosition, wxSize(120, -1), 0,
                        wxTextValidator(wxFILTER_DIGITS), "id");
    name = new wxTextCtrl(this, 1123, "", wxDefaultPosition, wxSize(300, -1), 0, wxDefaultValidator,
                          "name");
    comment = new wxTextCtrl(this, 1124, "", wxDefaultPosition, wxSize(300, -1), 0,
                             wxDefaultValidator, "comment");
    file = new wxTextCtrl(this, 1250, "", wxDefaultPosition, wxSize(300, -1), 0, wxDefaultValidator,
                          "file");
    path = new wxTextCtrl(this, 1090, "", wxDefaultPosition, wxSize(300, -1), 0, wxDefaultValidator,
                          "path");
    for (wxTextCtrl* e : {name, comment, file, path}) e->SetMaxLength(260);
    auto* browse = new wxButton(this, 1247, "...", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT,
                                wxDefaultValidator, "browse");
    labelled(this, grid, "Идентификатор модуля :", id);
    labelled(this, grid, "Наименование модуля :", name);
    labelled(this, grid, "Комментарий к модулю :", comment);
    labelled(this, grid, "Файл описания модуля :", file);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(path, 1, wxEXPAND | wxRIGHT, 4);
    row->Add(browse, 0);
    grid->Add(new wxStaticText(this, wxID_ANY, u("Путь к модулю :")), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(row, 1, wxEXPAND);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(grid, 0, wxEXPAND | wxALL, 10);
    SetSizer(column);

    // Filled with ChangeValue and before the handlers are bound, so the proposed file and folder
    // appear as given and are not derived again from the id.
    id->ChangeValue(wxString::Format("%d", int(w.proposedId())));
    name->ChangeValue(vWxFromCp(w.working().getName()));
    comment->ChangeValue(vWxFromCp(w.working().getDescriptionText()));
    file->ChangeValue(vWxFromCp(w.proposedFile()));
    path->ChangeValue(vWxFromCp(w.proposedFolder()));
    // The file and folder of an existing module are fixed here; its id, name and comment stay open
    // to change.
    if (!w.creating()) {
      file->Disable();
      path->Disable();
      browse->Disable();
    }
    // For a new module the id leads: typing 205 sets the file to "module205", and since SetValue
    // raises a text event, the file's handler then renames the folder as well.
    id->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
      if (this->w.creating()) file->SetValue("module" + id->GetValue());
      check();
    });
    file->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
      if (this->w.creating()) {
        // Replaces the last part of the path by the file's name: with module205, "/work/module7"
        // becomes "/work/module205". ChangeValue keeps this from raising another text event.
        wxString folder = path->GetValue();
        // A closing slash must go first, or BeforeLast would cut off just the empty part behind it
        // and leave the old folder name in the path.
        if (folder.EndsWith("/")) folder.RemoveLast();
        folder = folder.BeforeLast('/');
        path->ChangeValue(folder + "/" + file->GetValue());
      }
      check();
    });
    name->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { check(); });
    browse->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { BrowseFolderIntoEdit(path); });
  }
  void activated() override {
    check();
    id->SetFocus();
  }
  bool leaving() override {
    const int32_t value = int32_t(std::atol(id->GetValue().utf8_string().c_str()));
    const vString folder = vWxToCp(path->GetValue());
    // The lookup lets the check ask the core who already owns an id, without the rule knowing the
    // wizard.
    const vIdentityVerdict v =
        vCheckIdentity(value, folder, w.creating(), [this](int32_t i) { return w.owner(i); });
    // One verdict may be overruled by the user, with "No" as the default button; a verdict other
    // than that or ivOk shows its message and keeps the page.
    if (v == ivIdConfirm) {
      if (say(this, vIdentityMessage(v, value, folder),
              vMbYesNo | vMbIconQuestion | vMbDefButton2) != vIdYes)
        return false;
    } else if (v != ivOk) {
      say(this, vIdentityMessage(v, value, folder), vMbOk | vMbIconHand);
      return false;
    }
    // Runs after the checks because it hands the input to the core; if it fails, the folder is
    // reported and the page stays.
    if (!w.takeIdentity(value, vWxToCp(name->GetValue()), vWxToCp(comment->GetValue()), folder,
                        vWxToCp(file->GetValue()))) {
      say(this, vFolderFailedMessage(folder), vMbOk | vMbIconHand);
      return false;
    }
    return true;
  }

 private:
  void check() {
    // File, id and name must be filled in to go on; the comment may stay empty, and the path is
    // looked at in leaving().
    enableNext(this,
               !file->GetValue().empty() && !id->GetValue().empty() && !name->GetValue().empty());
  }
  // A reference to the caller's core, which must outlive the page; vRunModuleWizard() declares it
  // before the sheet.
  vModuleWizard& w;
  wxTextCtrl *id, *name, *comment, *file, *path;
};

// Edits the fields of the core's card in place. List row i stands for card item i, so each change
// to the card has to be matched in the list. The changes count at once, and neither a step back
// nor a later refusal undoes them.
class CFieldsPage : public CWizardPage {
 public:
  CFieldsPage(wxWizard* parent, vModuleWizard& w) : CWizardPage(parent, "Поля модуля"), w(w) {
    list = reportList(this, 1185, "fields", {"Имя поля", "Тип поля"});
    add = button(this, 1446, "&Добавить", "add");
    change = button(this, 1447, "&Изменить", "change");
    remove = button(this, 1448, "&Удалить", "remove");
    up = button(this, 1470, "&Вверх", "up");
    down = button(this, 1471, "В&низ", "down");
    SetSizer(listBesideButtons(list, {add, change, remove, up, down}));
    vsTemplate& card = w.card();
    for (int32_t i = 0; i < card.getCount(); ++i) {
      // The row must exist before setRow() can write its two cells.
      list->InsertItem(i, "");
      setRow(i);
    }
    list->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent&) { enable(); });
    list->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent&) { enable(); });
    list->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) { onChange(); });
    add->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { onAdd(); });
    change->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { onChange(); });
    remove->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { onRemove(); });
    up->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { move(-1); });
    down->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { move(1); });
    enable();
  }
  void activated() override {
    enableNext(this, true);
    list->SetFocus();
  }
  bool leaving() override {
    // Adding, removing and moving leave the numbering to this point, so the card is renumbered
    // once on the way forward.
    w.card().renumber();
    return true;
  }

 private:
  void setRow(int32_t i) {
    vsField* f = w.card().item(i);
    list->SetItem(i, 0, vWxFromCp(f->getName()));
    list->SetItem(i, 1, vWxFromCp(f->getTypeName()));
  }
  void enable() {
    // The card takes part in the decision, not the row alone; with no selection the row is -1.
    const vFieldListButtons b = vFieldButtons(w.card(), selectedRow(list));
    change->Enable(b.change);
    remove->Enable(b.remove);
    up->Enable(b.up);
    down->Enable(b.down);
  }
  void onAdd() {
    // The new field stays owned here while its dialog is open: leaving without OK destroys it, and
    // after OK release() passes it to the card.
    std::unique_ptr<vsField> f = vNewDesignField(w.card());
    CFieldDlg dialog(this, *f);
    if (dialog.ShowModal() != wxID_OK) return;
    // The count before the addition is the index of the new field: with 8 fields present it
    // becomes row 8.
    const int32_t row = w.card().getCount();
    w.card().add(f.release());
    list->InsertItem(row, "");
    setRow(row);
    selectRow(list, row);
    enable();
  }
  void onChange() {
    // Goes by the focused row, which double click and Enter act on; the range test covers an empty
    // list, where there is no such row.
    const int32_t row = int32_t(list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED));
    if (row < 0 || row >= w.card().getCount()) return;
    // The dialog works on the card's own field, which it changes on OK alone, so a cancelled edit
    // needs nothing restored.
    CFieldDlg dialog(this, *w.card().item(row));
    if (dialog.ShowModal() != wxID_OK) return;
    setRow(row);
    selectRow(list, row);
  }
  void onRemove() {
    const int32_t row = selectedRow(list);
    // Asks the rule that also governs the button, so a field it protects stays even if the call
    // comes another way.
    if (!vFieldButtons(w.card(), row).remove) return;
    w.card().removeAndDeleteAt(row);
    list->DeleteItem(row);
    enable();
  }
  void move(int32_t delta) {
    const int32_t row = selectedRow(list);
    // The card decides whether the move is allowed; if it refuses, the list is left untouched.
    if (!vMoveDesignField(w.card(), row, delta)) return;
    setRow(row);
    // Two neighbours have changed places, so both rows are written again: moving row 3 up rewrites
    // rows 3 and 2, and the selection follows to row 2.
    setRow(row + delta);
    selectRow(list, row + delta);
    enable();
  }
  vModuleWizard& w;
  wxListCtrl* list;
  wxButton *add, *change, *remove, *up, *down;
};

// Edits the search pages of the working module in place, with list row i standing for page i. At
// least one page is needed to go on, so the forward button follows the length of the list.
class CSearchPagesPage : public CWizardPage {
 public:
  CSearchPagesPage(wxWizard* parent, vModuleWizard& w)
      : CWizardPage(parent, "Страницы поиска"), w(w) {
    list = reportList(this, 1464, "pages", {"Страницы поиска"});
    add = button(this, 1465, "&Добавить", "add");
    change = button(this, 1466, "&Изменить", "change");
    remove = button(this, 1467, "&Удалить", "remove");
    up = button(this, 1471, "&Вверх", "up");
    down = button(this, 1472, "В&низ", "down");
    SetSizer(listBesideButtons(list, {add, change, remove, up, down}));
    for (int32_t i = 0; i < pages().getCount(); ++i)
      list->InsertItem(i, vWxFromCp(pages().item(i)->name));
    list->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent&) { enable(); });
    list->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent&) { enable(); });
    list->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) { onChange(); });
    add->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { onAdd(); });
    change->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { onChange(); });
    remove->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { onRemove(); });
    up->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { move(-1); });
    down->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { move(1); });
  }
  void activated() override {
    enable();
    list->SetFocus();
  }

 private:
  vArrayOf<vModuleTemplate>& pages() { return w.working().getPages(); }
  void enable() {
    const int32_t row = selectedRow(list);
    change->Enable(row >= 0);
    remove->Enable(row >= 0);
    up->Enable(row > 0);
    // With three rows, row 1 can go down because 1 + 1 < 3, while row 2 is the last and cannot.
    down->Enable(row >= 0 && row + 1 < list->GetItemCount());
    enableNext(this, list->GetItemCount() > 0);
  }
  void onAdd() {
    // Owned here until the editor ends with OK; otherwise the unfinished page is destroyed and the
    // module keeps its pages.
    auto page = std::make_unique<vModuleTemplate>();
    CPageSheet sheet(this, w.working(), *page);
    if (sheet.ShowModal() != wxID_OK) return;
    const int32_t row = pages().getCount();
    // The name is read before release() below, which leaves the pointer empty.
    list->InsertItem(row, vWxFromCp(page->name));
    pages().add(page.release());
    selectRow(list, row);
    enable();
  }
  void onChange() {
    const int32_t row = int32_t(list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED));
    if (row < 0 || row >= pages().getCount()) return;
    // The sheet writes to the page in its OK handler alone, so after a cancelled edit the list
    // still matches.
    CPageSheet sheet(this, w.working(), *pages().item(row));
    if (sheet.ShowModal() != wxID_OK) return;
    list->SetItemText(row, vWxFromCp(pages().item(row)->name));
    selectRow(list, row);
  }
  void onRemove() {
    const int32_t row = selectedRow(list);
    if (row < 0 || row >= pages().getCount()) return;
    // Deletes the page object as well, unlike the plain remove() in move(), which leaves it alive.
    pages().removeAndDeleteAt(row);
    list->DeleteItem(row);
    enable();
  }
  void move(int32_t delta) {
    const int32_t row = selectedRow(list);
    const int32_t to = row + delta;
    if (row < 0 || to < 0 || to >= pages().getCount()) return;
    vModuleTemplate* p = pages().item(row);
    // Takes the page out without deleting it and puts it back by its final index: from A B C,
    // moving row 0 down leaves B C, and inserting at 1 gives B A C.
    pages().remove(p);
    pages().insert(p, to);
    list->SetItemText(row, vWxFromCp(pages().item(row)->name));
    list->SetItemText(to, vWxFromCp(pages().item(to)->name));
    selectRow(list, to);
    enable();
  }
  vModuleWizard& w;
  wxListCtrl* list;
  wxButton *add, *change, *remove, *up, *down;
};

// Edits pairs of link names, forward and back. The list control holds the pairs while the page is
// in use, and leaving() rebuilds w.links from it. The first pair can be changed but not removed.
// As the last page of the chain, it also completes the wizard's work.
class CLinkTypesPage : public CWizardPage {
 public:
  CLinkTypesPage(wxWizard* parent, vModuleWizard& w) : CWizardPage(parent, "Гипертекст"), w(w) {
    forward = new wxTextCtrl(this, 1283, "", wxDefaultPosition, wxSize(260, -1), 0,
                             wxDefaultValidator, "forward");
    back = new wxTextCtrl(this, 1284, "", wxDefaultPosition, wxSize(260, -1), 0, wxDefaultValidator,
                          "back");
    list = reportList(this, 1240, "links", {"Прямая", "Обратная"});
    add = button(this, 179, "&Добавить", "add");
    apply = button(this, 1087, "&Применить", "apply");
    remove = button(this, 180, "&Удалить", "remove");
    auto* grid = new wxFlexGridSizer(2, 6, 6);
    grid->AddGrowableCol(1);
    labelled(this, grid, "Прямая :", forward);
    labelled(this, grid, "Обратная :", back);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(list, 1, wxEXPAND | wxRIGHT, 6);
    row->Add(buttonColumn({add, apply, remove}), 0);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(new wxStaticText(this, wxID_ANY, u("Типы гипертекстовых ссылок")), 0,
                wxLEFT | wxTOP, 10);
    column->Add(grid, 0, wxEXPAND | wxALL, 10);
    column->Add(row, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
    SetSizer(column);
    for (size_t i = 0; i < w.links.size(); ++i) {
      list->InsertItem(long(i), vWxFromCp(w.links[i].forward));
      list->SetItem(long(i), 1, vWxFromCp(w.links[i].back));
    }
    remove->Disable();
    forward->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { check(); });
    back->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { check(); });
    list->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent& e) {
      // ChangeValue raises no text event, so the buttons are set once, by the check() below, after
      // both edits are filled.
      forward->ChangeValue(list->GetItemText(e.GetIndex(), 0));
      back->ChangeValue(list->GetItemText(e.GetIndex(), 1));
      // Row 0 stays: the button is off for it, and the handler below tests the row again.
      remove->Enable(e.GetIndex() > 0);
      check();
    });
    add->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
      const long row = list->GetItemCount();
      list->InsertItem(row, forward->GetValue());
      list->SetItem(row, 1, back->GetValue());
      selectRow(list, row);
    });
    apply->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
      // The pair goes to the focused row; without one there is nothing to replace.
      const long row = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
      if (row < 0) return;
      list->SetItem(row, 0, forward->GetValue());
      list->SetItem(row, 1, back->GetValue());
    });
    remove->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
      const int32_t row = selectedRow(list);
      if (row <= 0) return;
      list->DeleteItem(row);
      forward->ChangeValue("");
      back->ChangeValue("");
      remove->Disable();
      check();
    });
    check();
  }
  void activated() override {
    enableNext(this, true);
    forward->SetFocus();
  }
  bool leaving() override {
    // Emptied first because this may run more than once: after a refusal the user can press the
    // button again, and the pairs would otherwise be doubled.
    w.links.clear();
    for (long i = 0; i < list->GetItemCount(); ++i)
      w.links.push_back({vWxToCp(list->GetItemText(i, 0)), vWxToCp(list->GetItemText(i, 1))});
    // Both outcomes can carry a text: a failure reports message and may keep the page, while a
    // warning is shown after success and lets the wizard end.
    std::string message;
    if (!w.finish(message)) {
      say(this, message, vMbOk | vMbIconHand);
      // A registration that failed leaves the written description: the
      // wizard ends all the same.
      return !w.targetPath().isEmpty() && vFileExists(w.targetPath().c_str());
    }
    if (!w.warning.empty()) say(this, w.warning, vMbOk | vMbIconHand);
    return true;
  }

 private:
  void check() {
    // A pair needs both directions before it can be added or applied; an empty edit does not hold
    // up the wizard itself.
    const bool both = !forward->GetValue().empty() && !back->GetValue().empty();
    add->Enable(both);
    apply->Enable(both);
  }
  vModuleWizard& w;
  wxTextCtrl *forward, *back;
  wxListCtrl* list;
  wxButton *add, *apply, *remove;
};

} // namespace

// ---------------------------------------------------------- field dialog

CFieldDlg::CFieldDlg(wxWindow* parent, vsField& f)
    : wxDialog(parent, 30725, u("Поле шаблона"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE, "fieldDialog"),
      field(f),
      builtIn(f.getId() <= 6) {
  name = new wxTextCtrl(this, 1449, vWxFromCp(f.getName()), wxDefaultPosition, wxSize(260, -1), 0,
                        wxDefaultValidator, "name");
  type = new wxChoice(this, 1450, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0,
                      wxDefaultValidator, "type");
  const auto& entries = vFieldTypeEntries();
  // The entries go in by their order in the table, so the selection index is also the entry number
  // used by applyRule() and onOk().
  for (size_t i = 0; i < entries.size(); ++i)
    type->Append(u(entries[i].label), reinterpret_cast<void*>(i));
  required = new wxCheckBox(this, 1453, u("Обязательно к заполнению"), wxDefaultPosition,
                            wxDefaultSize, 0, wxDefaultValidator, "required");
  multi = new wxCheckBox(this, 1454, u("Может иметь несколько значений"), wxDefaultPosition,
                         wxDefaultSize, 0, wxDefaultValidator, "multi");
  shortKey = new wxCheckBox(this, 1455, u("Короткий ключ"), wxDefaultPosition, wxDefaultSize, 0,
                            wxDefaultValidator, "shortKey");
  fast = new wxCheckBox(this, 1457, u("Быстрый поиск"), wxDefaultPosition, wxDefaultSize, 0,
                        wxDefaultValidator, "fast");
  autoFill = new wxCheckBox(this, 1458, u("Автозаполнение"), wxDefaultPosition, wxDefaultSize, 0,
                            wxDefaultValidator, "autoFill");
  sortable = new wxCheckBox(this, 1459, u("Сортируемое"), wxDefaultPosition, wxDefaultSize, 0,
                            wxDefaultValidator, "sortable");
  values = new wxListCtrl(this, 1456, wxDefaultPosition, wxSize(260, 120),
                          wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_EDIT_LABELS, wxDefaultValidator,
                          "values");
  values->AppendColumn(u("Значения"), wxLIST_FORMAT_LEFT, 240);
  addButton = button(this, 3, "Д&обавить", "addValue");
  deleteButton = button(this, 1044, "У&далить", "deleteValue");
  ok = new wxButton(this, wxID_OK, "OK", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                    "ok");
  auto* cancel = new wxButton(this, wxID_CANCEL, u("Отмена"), wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, "cancel");

  auto* grid = new wxFlexGridSizer(2, 6, 6);
  grid->AddGrowableCol(1);
  labelled(this, grid, "Наименование поля :", name);
  labelled(this, grid, "Тип поля :", type);
  // The type shows and hides the boxes and the value list: their room is
  // kept, so the dialog is sized once for all of them (a control shown in a
  // dialog fitted without it would be squeezed below what GTK can draw).
  const int keep = wxRESERVE_SPACE_EVEN_IF_HIDDEN;
  auto* checks = new wxBoxSizer(wxVERTICAL);
  for (wxCheckBox* c : {required, multi, shortKey, fast, autoFill, sortable})
    checks->Add(c, 0, wxBOTTOM | keep, 3);
  auto* valueButtons = new wxBoxSizer(wxVERTICAL);
  valueButtons->Add(addButton, 0, wxEXPAND | wxBOTTOM | keep, 4);
  valueButtons->Add(deleteButton, 0, wxEXPAND | keep);
  auto* valueRow = new wxBoxSizer(wxHORIZONTAL);
  valueRow->Add(values, 1, wxEXPAND | wxRIGHT | keep, 6);
  valueRow->Add(valueButtons, 0);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->AddStretchSpacer();
  buttons->Add(ok, 0, wxRIGHT, 6);
  buttons->Add(cancel, 0);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(grid, 0, wxEXPAND | wxALL, 10);
  column->Add(checks, 0, wxLEFT | wxRIGHT, 10);
  column->Add(valueRow, 1, wxEXPAND | wxALL, 10);
  column->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
  SetSizer(column);

  // The entry by the field's type number, never by a name's beginning.
  const vFieldDialogState state = vFieldDialogStateOf(f);
  // A negative entry means that the field's type is not in the table; the choice then stays
  // without a selection.
  if (state.entry >= 0) type->SetSelection(state.entry);
  required->SetValue(state.required);
  multi->SetValue(state.multi);
  sortable->SetValue(state.sortable);
  shortKey->SetValue(state.shortKey);
  fast->SetValue(state.fast);
  autoFill->SetValue(state.autoFill);
  for (size_t i = 0; i < state.values.size(); ++i)
    values->InsertItem(long(i), vWxFromCp(state.values[i]));
  // Stays off until a value is selected or a new one is being typed.
  deleteButton->Disable();
  // Fields with an id up to 6 keep their type, boxes and values: at id 6 just the name can be
  // edited, while from id 7 on these controls are open.
  if (builtIn)
    for (wxWindow* c : std::vector<wxWindow*>{type, required, multi, shortKey, fast, autoFill,
                                              sortable, values, addButton, deleteButton})
      c->Disable();

  name->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { applyRule(); });
  type->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { applyRule(); });
  addButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { addValue(); });
  deleteButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { deleteValue(); });
  values->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent&) { deleteButton->Enable(!builtIn); });
  values->Bind(wxEVT_LIST_ITEM_ACTIVATED,
               [this](wxListEvent& e) { values->EditLabel(e.GetIndex()); });
  // Ends the editing of a value's label. A cancelled or empty edit drops the row, so a row made by
  // addValue() does not stay behind blank.
  values->Bind(wxEVT_LIST_END_LABEL_EDIT, [this](wxListEvent& e) {
    const long row = e.GetIndex();
    if (e.IsEditCancelled() || e.GetLabel().empty()) {
      e.Veto();
      // The row is deleted later because the list is still busy with the edit that raised this
      // event; it is checked again then, as the list may have changed meanwhile.
      CallAfter([this, row] {
        if (row >= 0 && row < values->GetItemCount()) values->DeleteItem(row);
        deleteButton->Disable();
      });
    }
  });
  // Takes over the standard OK handling, so the dialog closes only after onOk() has had the input
  // accepted.
  ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { onOk(); });
  // The first run, once the type and name are in place, sets which controls show before the dialog
  // is fitted.
  applyRule();
  Fit();
  CentreOnParent();
  name->SetFocus();
}

// Derives what is shown, and whether OK is enabled, from the type, an empty name and the built-in
// flag. It runs again when the name or type changes. Hiding a control keeps its value.
void CFieldDlg::applyRule() {
  const vFieldDialogView v =
      vFieldDialogRule(type->GetSelection(), name->GetValue().empty(), builtIn);
  required->Show(v.required);
  multi->Show(v.multi);
  sortable->Show(v.sortable);
  shortKey->Show(v.shortKey);
  fast->Show(v.fast);
  autoFill->Show(v.autoFill);
  values->Show(v.values);
  addButton->Show(v.values);
  deleteButton->Show(v.values);
  ok->Enable(v.ok);
  // Arranges the controls again within the present size; the dialog itself does not grow or
  // shrink.
  Layout();
}

void CFieldDlg::addValue() {
  // A blank row goes to the end and its label is opened for typing at once; the handler for the
  // end of the edit decides whether it stays.
  const long row = values->InsertItem(values->GetItemCount(), "");
  values->SetFocus();
  deleteButton->Enable();
  values->EditLabel(row);
}

void CFieldDlg::deleteValue() {
  const int32_t row = selectedRow(values);
  if (row >= 0) values->DeleteItem(row);
  deleteButton->Disable();
}

// Collects the controls into a state, hidden ones included, and leaves it to vApplyFieldDialog()
// to judge and store it. When that returns false the dialog stays open with the input in place.
void CFieldDlg::onOk() {
  vFieldDialogState s;
  s.name = vWxToCp(name->GetValue());
  s.entry = type->GetSelection();
  s.required = required->GetValue();
  s.multi = multi->GetValue();
  s.shortKey = shortKey->GetValue();
  s.fast = fast->GetValue();
  s.autoFill = autoFill->GetValue();
  s.sortable = sortable->GetValue();
  for (long i = 0; i < values->GetItemCount(); ++i)
    s.values.push_back(vWxToCp(values->GetItemText(i)));
  if (vApplyFieldDialog(field, s)) EndModal(wxID_OK);
}

// ------------------------------------------------------ search page editor

CPageSheet::CPageSheet(wxWindow* parent, vInfoModule& m, vModuleTemplate& p)
    : wxDialog(parent, wxID_ANY, u("Описание страницы"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE, "pageSheet"),
      module(m),
      page(p),
      sheet(&m, this) {
  // The edits stand on a panel of their own above the notebook, so the preview can be torn down
  // and built again without touching them.
  auto* panel =
      new wxPanel(this, 30727, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "pageEdit");
  name = new wxTextCtrl(panel, 1468, vWxFromCp(p.name), wxDefaultPosition, wxSize(220, -1), 0,
                        wxDefaultValidator, "name");
  type = new wxChoice(panel, 1473, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0,
                      wxDefaultValidator, "type");
  for (const char* t : vPageTypeNames()) type->Append(u(t));
  // The four corners keep this order throughout the class: 0 top left, 1 top right, 2 bottom left,
  // 3 bottom right. The labels, names, boxes and id arrays are matched by that index.
  const char* labels[4] = {"ЛевоВерх :", "ПравоВерх :", "ЛевоНиз :", "ПравоНиз :"};
  const char* names[4] = {"topLeft", "topRight", "bottomLeft", "bottomRight"};
  auto* grid = new wxFlexGridSizer(4, 6, 6);
  grid->AddGrowableCol(1);
  grid->AddGrowableCol(3);
  grid->Add(new wxStaticText(panel, wxID_ANY, u("Наименование :")), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(name, 1, wxEXPAND);
  grid->Add(new wxStaticText(panel, wxID_ANY, u("Тип страницы :")), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(type, 1, wxEXPAND);
  for (int q = 0; q < 4; ++q) {
    // The ids run from 1469 to 1472, just below the type box's 1473.
    quadrants[q] = new wxChoice(panel, 1469 + q, wxDefaultPosition, wxSize(200, -1), 0, nullptr, 0,
                                wxDefaultValidator, names[q]);
    grid->Add(new wxStaticText(panel, wxID_ANY, u(labels[q])), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(quadrants[q], 1, wxEXPAND);
  }
  ok = new wxButton(panel, wxID_OK, "OK", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                    "ok");
  auto* cancel = new wxButton(panel, wxID_CANCEL, u("Отмена"), wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, "cancel");
  auto* buttons = new wxBoxSizer(wxVERTICAL);
  buttons->Add(ok, 0, wxEXPAND | wxBOTTOM, 4);
  buttons->Add(cancel, 0, wxEXPAND);
  auto* panelRow = new wxBoxSizer(wxHORIZONTAL);
  panelRow->Add(grid, 1, wxEXPAND | wxALL, 5);
  panelRow->Add(buttons, 0, wxALL, 5);
  panel->SetSizer(panelRow);

  book = new wxNotebook(this, wxID_ANY, wxDefaultPosition, wxSize(640, 360), 0, "preview");
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(panel, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);
  column->Add(book, 1, wxEXPAND | wxALL, 5);
  SetSizer(column);

  // The quadrants' boxes start at the record's fields, found by id.
  const int32_t ids[4] = {p.topLeft, p.topRight, p.bottomLeft, p.bottomRight};
  // Each entry carries its field id in the client data pointer, as its position changes from one
  // refill to the next. An id that is not offered leaves the box without a selection.
  for (int q = 0; q < 4; ++q) {
    for (const vQuadrantChoice& c : vQuadrantChoices(*m.getScheme(), q, ids))
      quadrants[q]->Append(vWxFromCp(c.name), reinterpret_cast<void*>(intptr_t(c.id)));
    for (unsigned i = 0; i < quadrants[q]->GetCount(); ++i)
      if (intptr_t(quadrants[q]->GetClientData(i)) == ids[q]) quadrants[q]->SetSelection(int(i));
  }
  // A stored type outside 0 to 3 is shown as the first one: 7 selects entry 0, and so does -1.
  type->SetSelection(p.pageType >= 0 && p.pageType < 4 ? p.pageType : 0);
  // The name changes the preview's caption alone: its pages stay, and the
  // edit keeps the keyboard.
  name->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
    int32_t chosen[4];
    chosenIds(chosen);
    ok->Enable(vPageEditorAccepts(vWxToCp(name->GetValue()), type->GetSelection(), chosen));
    if (book->GetPageCount() > 0)
      book->SetPageText(0, name->GetValue().empty() ? wxString(" ") : name->GetValue());
  });
  // The box chosen in keeps the keyboard while the preview is made anew.
  type->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
    refill();
    keepKeyboard(type);
  });
  for (wxChoice* c : quadrants)
    c->Bind(wxEVT_CHOICE, [this, c](wxCommandEvent&) {
      refill();
      keepKeyboard(c);
    });
  ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { onOk(); });
  cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_CANCEL); });
  // Builds the first preview and sets the OK button, so it must come after the boxes and the type
  // are filled.
  refill();
  Fit();
  CentreOnParent();
  // Called after Fit(), because it takes the present size as its measure.
  centreWhenShown(this);
  name->SetFocus();
}

CPageSheet::~CPageSheet() {
  // The preview was made with the member sheet. Child windows left to the base destructor would go
  // after the members are gone, so the pages are deleted while sheet still exists.
  book->DeleteAllPages();
}

void CPageSheet::keepKeyboard(wxWindow* box) {
  // Now and once the new preview's pages have taken their own focus.
  box->SetFocus();
  CallAfter([box] { box->SetFocus(); });
}

void CPageSheet::chosenIds(int32_t out[4]) const {
  // A box without a selection gives -1; otherwise the id comes back out of the entry's client
  // data.
  for (int q = 0; q < 4; ++q) {
    const int at = quadrants[q]->GetSelection();
    out[q] = at == wxNOT_FOUND ? -1 : int32_t(intptr_t(quadrants[q]->GetClientData(unsigned(at))));
  }
}

void CPageSheet::refill() {
  // The corners can be chosen for the mpNone type alone; for the others the boxes are disabled but
  // keep what they held.
  const bool ordinary = type->GetSelection() == mpNone;
  for (wxChoice* c : quadrants) c->Enable(ordinary);
  int32_t chosen[4];
  chosenIds(chosen);
  // The boxes are filled again by id: a field chosen in one quadrant leaves
  // the others.
  for (int q = 0; q < 4; ++q) {
    wxChoice* c = quadrants[q];
    // Clearing also loses the selection, which is why the chosen ids were read before the loop.
    c->Clear();
    // The offer depends on all four chosen ids, so one new choice means that the four boxes are
    // filled again.
    for (const vQuadrantChoice& e : vQuadrantChoices(*module.getScheme(), q, chosen))
      c->Append(vWxFromCp(e.name), reinterpret_cast<void*>(intptr_t(e.id)));
    for (unsigned i = 0; i < c->GetCount(); ++i)
      if (intptr_t(c->GetClientData(i)) == chosen[q]) c->SetSelection(int(i));
  }
  // Read a second time, since a field no longer offered has left its box empty and now counts as
  // -1. The OK button is judged by what the boxes really show.
  chosenIds(chosen);
  ok->Enable(vPageEditorAccepts(vWxToCp(name->GetValue()), type->GetSelection(), chosen));
  rebuildPreview();
}

void CPageSheet::rebuildPreview() {
  int32_t chosen[4];
  chosenIds(chosen);
  // A page made for the preview alone: the edited page stays unchanged until onOk(), so Cancel has
  // nothing to undo.
  vModuleTemplate shownPage;
  shownPage.topLeft = -1;
  vApplyPageEditor(shownPage, vWxToCp(name->GetValue()), type->GetSelection(), chosen);
  // Holds back the drawing while the old panel is replaced, to avoid flicker; Thaw() below must
  // match it.
  book->Freeze();
  // Destroys the old panel, so shown points at nothing valid until the next statement sets it.
  book->DeleteAllPages();
  shown = vMakeSearchTabPanel(book, vPreviewTab(&module, shownPage), &module, sheet);
  shown->SetName("previewPage");
  // A blank stands in for an empty name, as the name's own handler does for the caption.
  book->AddPage(shown, name->GetValue().empty() ? wxString(" ") : name->GetValue(), true);
  book->Thaw();
  // Counts the previews built. Typing a name changes the tab's caption alone and leaves this
  // number as it is.
  ++builds;
}

void CPageSheet::onOk() {
  int32_t chosen[4];
  chosenIds(chosen);
  const vString text = vWxToCp(name->GetValue());
  // Guards the record against an empty name and keeps the dialog open; nothing has been written at
  // this point.
  if (text.isEmpty()) return;
  vApplyPageEditor(page, text, type->GetSelection(), chosen);
  EndModal(wxID_OK);
}

// ---------------------------------------------------------------- wizard

CModuleWizardSheet::CModuleWizardSheet(wxWindow* parent, vModuleWizard& core)
    : wxWizard(parent, 433, u(core.creating() ? "Новый модуль" : "Описание модуля"), wxNullBitmap,
               wxDefaultPosition, wxDEFAULT_DIALOG_STYLE),
      wizard(core) {
  SetName("moduleWizard");
  std::vector<CWizardPage*> pages;
  // The introduction belongs to a new module; for an existing one the wizard opens on the identity
  // page.
  if (core.creating()) pages.push_back(new CIntroPage(this));
  pages.push_back(new CIdentityPage(this, core));
  pages.push_back(new CFieldsPage(this, core));
  pages.push_back(new CSearchPagesPage(this, core));
  pages.push_back(new CLinkTypesPage(this, core));
  // Links neighbours in both directions, so the vector's order is the order of "Дальше" and
  // "Назад".
  for (size_t i = 1; i < pages.size(); ++i) wxWizardPageSimple::Chain(pages[i - 1], pages[i]);
  first = pages.front();
  // With each page in the sizer the page area fits the largest of them, not just the first.
  for (CWizardPage* p : pages) GetPageAreaSizer()->Add(p);
  // A true direction means forward, which includes finishing on the last page; going back skips
  // leaving() and so cannot be refused. The cast holds because the chain is made of CWizardPage
  // objects alone.
  Bind(wxEVT_WIZARD_PAGE_CHANGING, [](wxWizardEvent& e) {
    auto* page = static_cast<CWizardPage*>(e.GetPage());
    if (e.GetDirection() && page && !page->leaving()) e.Veto();
  });
  // wxWizard sets its own label on the forward button as pages change, so the texts are put back
  // for each page shown. After that the page sets its buttons and focus.
  Bind(wxEVT_WIZARD_PAGE_SHOWN, [this](wxWizardEvent& e) {
    relabel();
    if (auto* page = static_cast<CWizardPage*>(e.GetPage())) page->activated();
  });
  relabel();
  // The run lays the wizard out and centres it on the screen: on its owner
  // once it shows.
  centreWhenShown(this);
}

void CModuleWizardSheet::relabel() {
  if (auto* b = FindWindow(wxID_BACKWARD)) b->SetLabel(u("< Назад"));
  if (auto* b = FindWindow(wxID_CANCEL)) b->SetLabel(u("Отмена"));
  // Before the wizard runs there is no current page and the button reads "Дальше >"; on a page
  // without a successor it reads "Готово".
  if (auto* b = FindWindow(wxID_FORWARD))
    b->SetLabel(GetCurrentPage() && !HasNextPage(GetCurrentPage()) ? u("Готово") : u("Дальше >"));
  if (auto* b = FindWindow(wxID_HELP)) b->Hide();
}

// ------------------------------------------------------------ the roads

bool vRunModuleWizard(wxWindow* owner, const std::string& path) {
  vDataSourceList* sources = vDataSources();
  vDataSource* local = sources ? sources->findLocalBase() : nullptr;
  if (!vMayDesignModules(local)) {
    say(owner, "Создавать и изменять модули может только администратор модулей локальной базы.",
        vMbOk | vMbIconHand);
    return false;
  }
  vModuleWizard core(path, local, GetUserWorkFolder());
  // Checked before anything is stopped, so this way out has nothing to restore.
  if (!core.ok()) {
    say(owner, core.error(), vMbOk | vMbIconHand);
    return false;
  }
  // From here on there is no early return, so the startAll() below is reached after the wizard has
  // ended either way.
  if (sources) sources->stopAll();
  bool done = false;
  {
    // The block destroys the sheet and its pages before the data sources start again.
    CModuleWizardSheet sheet(owner, core);
    // True only if the wizard was finished; Cancel gives false even though pages may have changed
    // the core in memory.
    done = sheet.RunWizard(sheet.firstPage());
  }
  if (sources) sources->startAll();
  if (done && core.creating()) {
    // The module's rights (by which the commands on it are enabled) come
    // with the user's session list, which a connection made now carries.
    // Its answer has nothing more for anyone: a target for the program's life.
    static vAnswerTarget* const connected = new vAnswerTarget;
    if (local) {
      local->sendRequest(RQ_GETMODULELIST, 0, nullptr, connected, 0);
      local->shell().refillModuleBoxes();
    }
  }
  return done;
}

// Ties the wizard to the new-module command and to the opening of module descriptions. Both
// handlers keep a reference to the frame, which must outlive them. The command passes an empty
// path, the opening passes the path it was asked for.
void vInstallModuleWizard(CMainFrame& frame) {
  frame.commands().table().registerHandler(cmNewModule, [&frame](int32_t) {
    // After the menu has closed: a modal run from inside its activation may
    // stay unmapped under GTK.
    frame.CallAfter([&frame] { vRunModuleWizard(&frame, ""); });
  });
  // Runs the wizard directly, not through CallAfter, because its result is returned to the opener.
  frame.kinds().registerKind(
      wkModuleDescription, "Описание модуля",
      [&frame](const vOpenRequest& request) { return vRunModuleWizard(&frame, request.path); });
}
