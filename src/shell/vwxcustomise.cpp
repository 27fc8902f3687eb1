/*
 * Builds a two-page dialog that edits its own copy of a toolbar layout. The constructor makes the
 * controls, fills them from the copy and then binds the handlers, which change the copy and refill
 * the lists that depend on it. List rows stand in the order of the vectors behind them, so a row
 * number serves directly as an index. Edits land in the copy at once, whatever button closes the
 * dialog, so a caller should take layout() only after OK.
 */
#include "shell/vwxcustomise.h"

#include <wx/button.h>
#include <wx/checklst.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "foundation/vcodepage.h"
#include "foundation/vstring.h"
#include "shell/vmessagebox.h"
#include "shell/vwxboxowner.h"

namespace {

// The bar with this id is exempt from removal: resetSelected() asks a question of its own for it
// and gives it back its default buttons.
constexpr int32_t kMenuBarId = 59647;

wxString utf(const std::string& text) {
  return wxString::FromUTF8(text);
}

} // namespace

CToolbarCustomiseSheet::CToolbarCustomiseSheet(wxWindow* parent, const vToolbarLayout& layout)
    : wxDialog(parent, wxID_ANY, "Панели инструментов", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      work(layout) {
  SetName("customise");
  book = new wxNotebook(this, wxID_ANY);
  book->SetName("pages");

  // The bars.
  auto* barsPage = new wxPanel(book);
  auto* barsSizer = new wxBoxSizer(wxHORIZONTAL);
  bars = new wxCheckListBox(barsPage, wxID_ANY, wxDefaultPosition, wxSize(220, 200));
  bars->SetName("bars");
  barsSizer->Add(bars, 1, wxEXPAND | wxALL, 8);
  auto* reset = new wxButton(barsPage, 20585, "&Как было");
  reset->SetName("reset");
  barsSizer->Add(reset, 0, wxTOP | wxRIGHT, 8);
  barsPage->SetSizer(barsSizer);
  book->AddPage(barsPage, "Панели инструментов");

  // The commands.
  auto* commandsPage = new wxPanel(book);
  // Cells fill row by row: two captions and the target choice above, the three lists below. Only
  // the second row may grow, so extra height goes to the lists.
  auto* grid = new wxFlexGridSizer(2, 3, 4, 8);
  grid->Add(new wxStaticText(commandsPage, wxID_ANY, "&Категории:"));
  grid->Add(new wxStaticText(commandsPage, wxID_ANY, "&Кнопки:"));
  target = new wxChoice(commandsPage, wxID_ANY);
  target->SetName("target");
  grid->Add(target, 0, wxEXPAND);
  groups = new wxListBox(commandsPage, wxID_ANY, wxDefaultPosition, wxSize(140, 200));
  groups->SetName("groups");
  commands = new wxListBox(commandsPage, wxID_ANY, wxDefaultPosition, wxSize(200, 200));
  commands->SetName("commands");
  barButtons = new wxListBox(commandsPage, wxID_ANY, wxDefaultPosition, wxSize(200, 200));
  barButtons->SetName("barButtons");
  grid->Add(groups, 1, wxEXPAND);
  grid->Add(commands, 1, wxEXPAND);
  grid->Add(barButtons, 1, wxEXPAND);
  grid->AddGrowableRow(1);
  auto* moves = new wxBoxSizer(wxHORIZONTAL);
  auto* add = new wxButton(commandsPage, wxID_ADD, "&Добавить на панель");
  auto* separator = new wxButton(commandsPage, wxID_ANY, "Р&азделитель");
  auto* remove = new wxButton(commandsPage, wxID_REMOVE, "&Убрать с панели");
  moves->Add(add);
  moves->Add(separator, 0, wxLEFT, 8);
  moves->Add(remove, 0, wxLEFT, 8);
  auto* commandsSizer = new wxBoxSizer(wxVERTICAL);
  commandsSizer->Add(grid, 1, wxEXPAND | wxALL, 8);
  commandsSizer->Add(moves, 0, wxLEFT | wxRIGHT | wxBOTTOM, 8);
  commandsPage->SetSizer(commandsSizer);
  book->AddPage(commandsPage, "Команды");

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->AddStretchSpacer();
  buttons->Add(new wxButton(this, wxID_OK, "OK"));
  buttons->Add(new wxButton(this, wxID_CANCEL, "Отменить"), 0, wxLEFT, 8);
  buttons->Add(new wxButton(this, wxID_HELP, "Помощь"), 0, wxLEFT, 8);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(book, 1, wxEXPAND | wxALL, 8);
  sizer->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
  SetSizerAndFit(sizer);

  // The fills run by hand because setting a selection from code sends no event. Their order
  // matters: fillGroup() needs a selected group, and fillButtons() needs the target that
  // fillBars() selects.
  for (const vToolbarGroup& g : vToolbarGroups()) groups->Append(utf(g.title));
  groups->SetSelection(0);
  fillBars();
  fillGroup();
  fillButtons();

  bars->Bind(wxEVT_CHECKLISTBOX, [this](wxCommandEvent& e) {
    const int i = e.GetInt();
    if (i >= 0 && size_t(i) < work.bars.size())
      work.bars[size_t(i)].shown = bars->IsChecked(unsigned(i));
  });
  reset->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { resetSelected(); });
  groups->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { fillGroup(); });
  target->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { fillButtons(); });
  // Appends to the end of the target bar, wherever the selection in its list stands. The handlers
  // below hold copies of this lambda, since the local one ends with the constructor.
  auto addButton = [this](int32_t command) {
    vToolbarDef* bar = targetBar();
    if (bar == nullptr) return;
    bar->buttons.push_back(command);
    fillButtons();
  };
  add->Bind(wxEVT_BUTTON, [this, addButton](wxCommandEvent&) {
    const int g = groups->GetSelection(), c = commands->GetSelection();
    if (g < 0 || c < 0) return;
    // Both rows are plain indices: group row 1 and command row 2 give
    // vToolbarGroups()[1].buttons[2]. This holds as long as fillGroup() adds one row for each
    // button, in order.
    addButton(vToolbarGroups()[size_t(g)].buttons[size_t(c)]);
  });
  // Command 0 stands for a separator in a bar's button list; fillButtons() draws it as a dash.
  separator->Bind(wxEVT_BUTTON, [addButton](wxCommandEvent&) { addButton(0); });
  remove->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    vToolbarDef* bar = targetBar();
    const int at = barButtons->GetSelection();
    // Separators have rows too, so the row number is the position in bar->buttons. The refill
    // after the erase clears the selection, and the next removal needs a new one.
    if (bar == nullptr || at < 0 || size_t(at) >= bar->buttons.size()) return;
    bar->buttons.erase(bar->buttons.begin() + at);
    fillButtons();
  });
}

// Fills the check list and the target choice together, so that one row number means the same bar
// on both pages. Any earlier selection is lost and both go back to the first bar. With no bars
// nothing is selected, and targetBar() then gives null.
void CToolbarCustomiseSheet::fillBars() {
  bars->Clear();
  target->Clear();
  for (const vToolbarDef& bar : work.bars) {
    const int at = bars->Append(utf(bar.title));
    bars->Check(unsigned(at), bar.shown);
    target->Append(utf(bar.title));
  }
  if (!work.bars.empty()) {
    bars->SetSelection(0);
    target->SetSelection(0);
  }
}

void CToolbarCustomiseSheet::fillGroup() {
  commands->Clear();
  const int g = groups->GetSelection();
  if (g < 0) return;
  for (int32_t id : vToolbarGroups()[size_t(g)].buttons)
    commands->Append(utf(vToolbarButtonName(id)));
  if (commands->GetCount() > 0) commands->SetSelection(0);
}

void CToolbarCustomiseSheet::fillButtons() {
  barButtons->Clear();
  if (vToolbarDef* bar = targetBar())
    for (int32_t id : bar->buttons)
      barButtons->Append(id == 0 ? wxString("——") : utf(vToolbarButtonName(id)));
}

// The pointer goes into work.bars and is dead once a bar is erased, so handlers fetch it anew
// instead of keeping it.
vToolbarDef* CToolbarCustomiseSheet::targetBar() {
  const int at = target->GetSelection();
  if (at < 0 || size_t(at) >= work.bars.size()) return nullptr;
  return &work.bars[size_t(at)];
}

bool CToolbarCustomiseSheet::resetSelected() {
  const int at = bars->GetSelection();
  if (at < 0 || size_t(at) >= work.bars.size()) return false;
  vToolbarDef& bar = work.bars[size_t(at)];
  // The layout keeps titles in UTF-8 while the question is put together in CP1251, so the title
  // and the format string are both converted first.
  const std::string title = vToCp1251(bar.title);
  vString question;
  if (bar.id == kMenuBarId)
    question.format(vToCp1251("Установить %s по умолчанию?").c_str(), title.c_str());
  else if (bar.id > kLastDefaultToolbar)
    question.format(vToCp1251("Удалить панель иструментов '%s'?").c_str(), title.c_str());
  else
    question.format(vToCp1251("Установить кнопки панели иструментов '%s' по умолчанию?").c_str(),
                    title.c_str());
  if (vAskWindowBox(this, question.c_str(), vMbOkCancel | vMbIconQuestion) != vIdOk) return false;
  // The same split as in the questions above: a bar past the default ids is erased, the others are
  // reset. After the erase the reference bar is no longer valid and must not be used.
  if (bar.id > kLastDefaultToolbar && bar.id != kMenuBarId) {
    work.bars.erase(work.bars.begin() + at);
  } else {
    // Only the buttons come back; the title and the shown mark stay as they are in the copy.
    for (const vToolbarDef& def : vDefaultToolbars())
      if (def.id == bar.id) bar.buttons = def.buttons;
  }
  // fillBars() moves the target choice back to the first bar, so its buttons have to be listed
  // again as well.
  fillBars();
  fillButtons();
  return true;
}
