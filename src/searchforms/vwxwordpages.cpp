/*
 * Builds the search window's pages for words, free text, text presence and further modules, and
 * picks the one a quadrant asks for. Each page lays out its wx controls and hands the user's
 * actions to a page model or to the shared search sheet. The presence and modules pages also take
 * changes the other way, through onCriterionChanged, and set their boxes from them. The main
 * frame's settings are optional here, so the pages can be built without a frame.
 */
#include "searchforms/vwxwordpages.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "foundation/vcodepage.h"
#include "searchforms/vsearchcriterion.h"
#include "searchforms/vwxvaluelist.h"
#include "searchforms/vwxwordedit.h"
#include "shell/vappsettings.h"
#include "shell/vwximagebutton.h"
#include "shell/vwxmainframe.h"
#include "storage/vsscheme.h"
#include "view/vwxtext.h"

namespace {

wxString u8(const char* s) {
  return wxString::FromUTF8(s);
}

// Returns a reference because the editor is given the address of the list. Without a main frame
// the pages share one static list, which lasts until the program ends.
vStringHistory& wordHistory() {
  static vStringHistory own;
  CMainFrame* frame = CMainFrame::instance();
  return frame ? frame->settings().wordFindHistory : own;
}

// Without a main frame the answer is true. A words page asks once, in its constructor, so a later
// change of the option reaches only pages made afterwards.
bool showWordList() {
  CMainFrame* frame = CMainFrame::instance();
  return frame ? frame->settings().startOptions[soShowWordList] != 0 : true;
}

} // namespace

// ------------------------------------------------------------------ words

CWordsPage::CWordsPage(wxWindow* parent, vInfoModule* m, vSearchSheetCore& s, int32_t field)
    : CSearchPagePanel(parent, field == 0 ? spFreeText : spWords), page(m, s, field) {
  // A null module or scheme leaves f null, and the caption falls back to the general one. Field 0
  // is the free text and is never looked up.
  vsTemplate* scheme = m ? m->getScheme() : nullptr;
  vsField* f = scheme && field > 0 ? scheme->findField(field) : nullptr;
  const wxString caption = field == 0 ? u8("Параметры поиска")
                           : f        ? vWxFromCp(f->getName())
                                      : u8("Слова");
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* top = new wxBoxSizer(wxHORIZONTAL);
  top->Add(new wxStaticText(this, wxID_ANY, caption), 1, wxALIGN_CENTRE_VERTICAL);
  historyButton = new wxButton(this, 1445, "...", wxDefaultPosition, wxSize(28, -1), wxBU_EXACTFIT,
                               wxDefaultValidator, "wordHistory");
  historyButton->SetToolTip(u8("Предыдущие запросы"));
  top->Add(historyButton, 0, wxLEFT, 2);
  sizer->Add(top, 0, wxEXPAND | wxALL, 3);
  auto* middle = new wxBoxSizer(wxHORIZONTAL);
  // The editor draws no frame of its own: a framed panel holds it, four
  // lines high.
  auto* frame = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_THEME);
  edit = new CWordEdit(frame, 1425);
  edit->SetName(caption);
  edit->SetToolTip(caption);
  edit->SetMinSize(wxSize(120, 4 * edit->GetCharHeight() + 10));
  auto* framed = new wxBoxSizer(wxVERTICAL);
  framed->Add(edit, 1, wxEXPAND);
  frame->SetSizer(framed);
  addButton = vSmallArtButton(this, 170, 0, "addWords", u8("Включить в запрос"));
  middle->Add(frame, 1, wxEXPAND);
  middle->Add(addButton, 0, wxLEFT | wxALIGN_BOTTOM, 2);
  sizer->Add(middle, 0, wxEXPAND | wxLEFT | wxRIGHT, 3);
  auto* bottom = new wxBoxSizer(wxHORIZONTAL);
  endings = new wxCheckBox(this, 1428, u8("Не учитывать окончания"));
  endings->SetValue(true);
  bottom->Add(endings, 0, wxALIGN_CENTRE_VERTICAL);
  // The free-text page has no join buttons: joinAnd and joinOr stay null there, so code that reads
  // them must know the page has a field.
  if (field != 0) {
    auto* box = new wxStaticBoxSizer(wxHORIZONTAL, this, u8("Связь"));
    // wxRB_GROUP starts a new group, and the button made next joins it, so choosing one clears the
    // other.
    joinAnd = new wxRadioButton(box->GetStaticBox(), 410, u8(" и "), wxDefaultPosition,
                                wxDefaultSize, wxRB_GROUP);
    joinOr = new wxRadioButton(box->GetStaticBox(), 409, u8("или"));
    joinAnd->SetValue(true);
    box->Add(joinAnd, 0, wxRIGHT, 6);
    box->Add(joinOr, 0);
    bottom->AddStretchSpacer();
    bottom->Add(box, 0);
  }
  sizer->Add(bottom, 0, wxEXPAND | wxALL, 3);
  SetSizer(sizer);

  // Must follow the creation of the endings box, which the editor receives here. Field 0 goes to
  // the editor as 4, while the page core was built with 0.
  edit->attach(m, field == 0 ? 4 : field, endings);
  edit->offerCompletions = showWordList();
  edit->setCallback(&wordHistory(), historyButton);
  edit->onEnter = [this] { addWords(); };
  endings->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { edit->recheckWords(); });
  historyButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { edit->dropHistory(); });
  addButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { addWords(); });
}

CWordsPage::~CWordsPage() {
  stop();
}

void CWordsPage::stop() {
  page.stop();
}

bool CWordsPage::isWaiting() {
  return page.isWaiting();
}

// Reached from Enter in the editor, the add button and takeFocused. freeText is tested first
// because joinAnd is null on a free-text page; there the request is sent only if canSearch allows
// it, otherwise the call does nothing.
void CWordsPage::addWords() {
  const bool ignoreEndings = endings->GetValue();
  if (!page.freeText())
    page.addWords(edit->getWords(), joinAnd->GetValue(), ignoreEndings);
  else if (page.canSearch())
    page.speedSearch(edit->rules(), edit->getText(), ignoreEndings);
}

// True means that the focus was in this page's editor, even when addWords found nothing to do.
bool CWordsPage::takeFocused(wxWindow* focus) {
  if (focus != edit) return false;
  addWords();
  return true;
}

// ------------------------------------------------------------------ presence

CTextPresencePage::CTextPresencePage(wxWindow* parent, vSearchSheetCore& s)
    : CSearchPagePanel(parent, spTextPresence), sheet(s) {
  auto* sizer = new wxBoxSizer(wxHORIZONTAL);
  auto* text = new wxStaticBoxSizer(wxVERTICAL, this, u8("Наличие текста"));
  auto* update = new wxStaticBoxSizer(wxVERTICAL, this, u8("Обновление"));
  // The order of the rows matters: row i stands for presence field i + 1, and the first two rows
  // go into the text group, the other two into the update group.
  const struct {
    int id;
    const char* label;
    const char* tip;
  } spec[4] = {{312, "С текстом", "Документы с текстом"},
               {313, "Без текста", "Документы без текста"},
               {163, "Новые", "Новые документы из обновления"},
               {164, "Изменены", "Измененные последним обновлением документы"}};
  for (int32_t i = 0; i < 4; ++i) {
    wxStaticBoxSizer* group = i < 2 ? text : update;
    boxes[i] = new wxCheckBox(group->GetStaticBox(), spec[i].id, u8(spec[i].label));
    boxes[i]->SetToolTip(u8(spec[i].tip));
    group->Add(boxes[i], 0, wxALL, 3);
    const int32_t field = i + 1;
    boxes[i]->Bind(wxEVT_CHECKBOX, [this, field](wxCommandEvent& e) {
      vTogglePresence(sheet, field, e.IsChecked());
    });
  }
  sizer->Add(text, 1, wxEXPAND | wxALL, 3);
  sizer->Add(update, 1, wxEXPAND | wxALL, 3);
  SetSizer(sizer);
}

// Field 3, for example, sets boxes[2]. Any change other than vCriterionAdded clears the box.
// SetValue sends no checkbox event, so this does not call vTogglePresence again.
void CTextPresencePage::onCriterionChanged(const vSearchCriterion& c, int32_t change) {
  const int32_t field = vPresenceFieldOf(c);
  if (field > 0) boxes[field - 1]->SetValue(change == vCriterionAdded);
}

// ------------------------------------------------------------------ modules

CModulesPage::CModulesPage(wxWindow* parent, vInfoModule* m, vSearchSheetCore& s)
    : CSearchPagePanel(parent, spModules), sheet(s) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  wxString own = m ? vWxFromCp(m->getName().c_str()) : wxString();
  sizer->Add(
      new wxStaticText(this, 1174,
                       wxString::Format(u8("Кроме модуля %s осуществлять поиск в модулях:"), own)),
      0, wxALL, 3);
  modules = new wxListCtrl(this, 1137, wxDefaultPosition, wxSize(240, 70),
                           wxLC_REPORT | wxLC_SINGLE_SEL, wxDefaultValidator, "moduleList");
  modules->EnableCheckBoxes(true);
  modules->AppendColumn(u8("Наименование"), wxLIST_FORMAT_LEFT, 160);
  modules->AppendColumn(u8("Комментарий"), wxLIST_FORMAT_LEFT, 74);
  sizer->Add(modules, 1, wxEXPAND | wxLEFT | wxRIGHT, 3);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  all = new wxCheckBox(this, 1220, u8("Все модули"));
  multi = new wxCheckBox(this, 1221, u8("Результат в разные окна"));
  row->Add(all, 0, wxRIGHT, 8);
  row->Add(multi, 0);
  sizer->Add(row, 0, wxALL, 3);
  SetSizer(sizer);

  std::vector<vInfoModule*> listed;
  vInfoModuleList& active = vActiveModules();
  for (int32_t i = 0; i < active.getCount(); ++i) listed.push_back(active.module(i));
  page.fill(m, listed);
  // Row i of the list is item i of the model. toggle and sync rely on this, so the list must not
  // be sorted or filtered on its own.
  for (int32_t i = 0; i < page.count(); ++i) {
    vInfoModule* mod = page.items[size_t(i)].module;
    const long at = modules->InsertItem(i, vWxFromCp(mod->getName().c_str()));
    modules->SetItem(at, 1, vWxFromCp(mod->getDescriptionText().c_str()));
  }
  CMainFrame* frame = CMainFrame::instance();
  multi->SetValue(frame && frame->settings().multiWindowResult != 0);
  modules->Bind(wxEVT_LIST_ITEM_CHECKED, [this](wxListEvent& e) {
    if (!syncing) toggle(int32_t(e.GetIndex()));
  });
  modules->Bind(wxEVT_LIST_ITEM_UNCHECKED, [this](wxListEvent& e) {
    if (!syncing) toggle(int32_t(e.GetIndex()));
  });
  all->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) { setAll(e.IsChecked()); });
  // "Наименование" two thirds of the list, "Комментарий" the rest.
  modules->Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
    // Lets the list control handle the resize as well.
    e.Skip();
    const int w = modules->GetClientSize().x;
    if (w <= 0) return;
    // A width of 240 gives columns of 160 and 74; a width of 60 gives 40 and 20, where the lower
    // limit takes over from 14.
    modules->SetColumnWidth(0, w * 2 / 3);
    modules->SetColumnWidth(1, std::max(20, w / 3 - 6));
  });
  // Goes straight to the settings and leaves the sheet alone; without a main frame the choice is
  // not kept.
  multi->Bind(wxEVT_CHECKBOX, [](wxCommandEvent& e) {
    if (CMainFrame* f = CMainFrame::instance())
      f->settings().multiWindowResult = e.IsChecked() ? 1 : 0;
  });
}

// The model is changed first and the list is then set from it, so the clicked box ends up showing
// what the model holds.
void CModulesPage::toggle(int32_t item) {
  page.toggle(item, sheet);
  sync();
}

void CModulesPage::setAll(bool on) {
  page.setAll(on, sheet);
  sync();
}

// CheckItem raises the same checked and unchecked events as a click. The syncing flag makes the
// handlers ignore them; without it each correction would toggle the model again. Only rows that
// differ from the model are touched.
void CModulesPage::sync() {
  syncing = true;
  for (int32_t i = 0; i < page.count(); ++i)
    if (modules->IsItemChecked(i) != page.items[size_t(i)].checked)
      modules->CheckItem(i, page.items[size_t(i)].checked);
  all->SetValue(page.allChecked());
  syncing = false;
}

// A negative id means the criterion is not about a module, and the page ignores it.
void CModulesPage::onCriterionChanged(const vSearchCriterion& c, int32_t change) {
  if (vModuleIdOf(c) < 0) return;
  page.follow(c, change);
  sync();
}

// ------------------------------------------------------------------ maker

std::function<CSearchPagePanel*(wxWindow*, vInfoModule*, vSearchSheetCore&)>&
vStoredQueryPageMaker() {
  // Created on the first call, so a library may install its maker during static initialisation,
  // whatever the order of the source files. Callers assign through the returned reference.
  static std::function<CSearchPagePanel*(wxWindow*, vInfoModule*, vSearchSheetCore&)> maker;
  return maker;
}

// The new page is a child of parent, which destroys it with its other children. A null result
// means that no page is made here for the type.
CSearchPagePanel* vMakeMoreSearchPage(wxWindow* parent, const vQuadrantPage& q, vInfoModule* m,
                                      vSearchSheetCore& s) {
  switch (q.type) {
    case spFieldValues:
      return new CFieldValuesPage(parent, m, s, q.fieldId);
    case spWords:
      return new CWordsPage(parent, m, s, q.fieldId);
    case spFreeText:
      // Passes 0 whatever q.fieldId holds, since field 0 is what turns a words page into the
      // free-text page.
      return new CWordsPage(parent, m, s, 0);
    case spTextPresence:
      return new CTextPresencePage(parent, s);
    case spModules:
      return new CModulesPage(parent, m, s);
    case spStoredQuery:
      // Calling an empty std::function would throw, so an uninstalled maker gives null instead.
      return vStoredQueryPageMaker() ? vStoredQueryPageMaker()(parent, m, s) : nullptr;
    default:
      return nullptr;
  }
}
