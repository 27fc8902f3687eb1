/*
 * Builds the search card: tabs of field pages, two parameter lists with their buttons, and a
 * result line. A page turns what is typed or picked into a criterion and adds it to the sheet
 * core's current list; the core reports back through the window's on... methods, which refresh the
 * rows, check marks and result line. Pages hold a reference to the core, so the tabs must go
 * before it is replaced. Work that could destroy or upset a control inside its own event is put
 * off with CallAfter. The installer at the end ties the window to the frame's commands and open
 * requests.
 */
#include "searchforms/vwxsearchwindow.h"
#include "searchforms/vwxwizard.h"

#include <dlfcn.h>

#include <algorithm>

#include <wx/aui/auibook.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/checklst.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dcbuffer.h>
#include <wx/filedlg.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/textdlg.h>
#include <wx/utils.h>

#include "connect/vconnglobals.h"
#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "connect/vshellhooks.h"
#include "foundation/vcodepage.h"
#include "foundation/vdatetime.h"
#include "foundation/vinifile.h"
#include "foundation/vprm.h"
#include "searchcore/vsearchcond.h"
#include "searchforms/vfieldrange.h"
#include "searchforms/vqueryfile.h"
#include "searchforms/vqueryhistory.h"
#include "searchforms/vwxclassifiertree.h"
#include "searchforms/vwxwordedit.h"
#include "searchforms/vwxwordpages.h"
#include "shell/vcommandtable.h"
#include "shell/vmessagebox.h"
#include "shell/vwxaccessible.h"
#include "shell/vwindowkinds.h"
#include "shell/vwxdatetime.h"
#include "shell/vwxdragdrop.h"
#include "shell/vwximagebutton.h"
#include "shell/vwxmainframe.h"
#include "shell/vwxresizabledialog.h"
#include "storage/vsscheme.h"
#include "view/vwxtext.h"

namespace {

// Whether the toolkit's event being handled now is a key (not the mouse).
bool keyboardEvent() {
#ifdef __WXGTK__
  // GTK is loaded with the toolkit; its calls are looked up in the process.
  using Current = void* (*)();
  using Type = int (*)(const void*);
  using Free = void (*)(void*);
  // The three functions are looked up once and kept. If one is not found, the event counts as
  // coming from the mouse.
  static const auto current =
      reinterpret_cast<Current>(dlsym(RTLD_DEFAULT, "gtk_get_current_event"));
  static const auto type = reinterpret_cast<Type>(dlsym(RTLD_DEFAULT, "gdk_event_get_event_type"));
  static const auto release = reinterpret_cast<Free>(dlsym(RTLD_DEFAULT, "gdk_event_free"));
  if (!current || !type || !release) return false;
  void* event = current();
  if (!event) return false;
  const int kind = type(event);
  // GTK hands out a copy of the current event, which the caller must free; the type is read before
  // that.
  release(event);
  return kind == 8 || kind == 9; // GDK_KEY_PRESS, GDK_KEY_RELEASE
#else
  // Elsewhere a pressed Enter key stands for a keyboard event.
  return wxGetKeyState(WXK_RETURN);
#endif
}

// Closes the word lists of every query-words editor inside w; true when one
// was open.
bool closeWordDrops(wxWindow* w) {
  bool open = false;
  if (auto* edit = dynamic_cast<CWordEdit*>(w)) {
    // Whether a list was open is read before closing, as it could not be told afterwards.
    open = edit->completionShown() || edit->historyShown();
    edit->closeDrops();
  }
  // The recursive call stands left of the ||, so it runs for each child. The other way round the
  // first open list would end the walk and the lists of later editors would stay open.
  for (wxWindow* child : w->GetChildren()) open = closeWordDrops(child) || open;
  return open;
}

vsField* fieldOf(vInfoModule* module, int32_t id) {
  // Null without a module, without a scheme or when the scheme does not know the field; callers
  // test the result.
  vsTemplate* t = module ? module->getScheme() : nullptr;
  return t ? t->findField(id) : nullptr;
}

wxString fieldName(vInfoModule* module, int32_t id, const char* fallback) {
  vsField* f = fieldOf(module, id);
  // The field's name is in the program's code page, while the fallback is a literal in UTF-8,
  // hence the two conversions.
  return f ? vWxFromCp(f->getName()) : wxString::FromUTF8(fallback);
}

// ---- the pictures of the buttons, drawn here

enum class Art { search, exit, clear, add, addRange };

wxBitmap drawArt(Art art, bool pressed, bool disabled) {
  const int w = art == Art::search || art == Art::exit ? 48 : 20;
  const int h = art == Art::search || art == Art::exit ? 36 : 20;
  wxBitmap b(w, h);
  wxMemoryDC dc(b);
  // The background takes the button's face colour, so the picture blends into the button without a
  // mask.
  dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
  dc.Clear();
  const wxColour ink = disabled ? wxColour(160, 160, 160) : wxColour(20, 40, 120);
  // A pressed picture is the same drawing moved one pixel right and down.
  const int shift = pressed ? 1 : 0;
  dc.SetPen(wxPen(ink, 2));
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  switch (art) {
    case Art::search:
      dc.DrawCircle(20 + shift, 15 + shift, 9);
      dc.DrawLine(27 + shift, 22 + shift, 36 + shift, 31 + shift);
      break;
    case Art::exit:
      dc.DrawRectangle(12 + shift, 6 + shift, 16, 24);
      dc.DrawLine(24 + shift, 18 + shift, 40 + shift, 18 + shift);
      dc.DrawLine(34 + shift, 12 + shift, 40 + shift, 18 + shift);
      dc.DrawLine(34 + shift, 24 + shift, 40 + shift, 18 + shift);
      break;
    case Art::clear:
      // The cross has a red pen of its own; when disabled it keeps the grey of the other pictures.
      dc.SetPen(wxPen(disabled ? ink : wxColour(170, 30, 30), 2));
      dc.DrawLine(5 + shift, 5 + shift, 15 + shift, 15 + shift);
      dc.DrawLine(15 + shift, 5 + shift, 5 + shift, 15 + shift);
      break;
    case Art::add:
      dc.DrawLine(4 + shift, 10 + shift, 16 + shift, 10 + shift);
      dc.DrawLine(11 + shift, 5 + shift, 16 + shift, 10 + shift);
      dc.DrawLine(11 + shift, 15 + shift, 16 + shift, 10 + shift);
      break;
    case Art::addRange:
      dc.DrawLine(4 + shift, 6 + shift, 16 + shift, 6 + shift);
      dc.DrawLine(4 + shift, 14 + shift, 16 + shift, 14 + shift);
      dc.DrawLine(12 + shift, 2 + shift, 16 + shift, 6 + shift);
      dc.DrawLine(12 + shift, 18 + shift, 16 + shift, 14 + shift);
      break;
  }
  // The bitmap is taken out of the DC before it is handed on, as it must not be used while
  // selected.
  dc.SelectObject(wxNullBitmap);
  return b;
}

CImageButton* artButton(wxWindow* parent, wxWindowID id, Art art, const wxString& name,
                        const wxString& tip) {
  auto* b = new CImageButton(parent, id, name);
  // The third picture is the plain one again; the pressed and the disabled state have drawings of
  // their own.
  b->LoadBitmaps(drawArt(art, false, false), drawArt(art, true, false), drawArt(art, false, false),
                 drawArt(art, false, true));
  b->SetToolTip(tip);
  b->SetLabel(tip);
  return b;
}

} // namespace

// ------------------------------------------------------------------ result line

CResultLine::CResultLine(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxSize(-1, 22), wxBORDER_NONE, "resultLine") {
  // The buffered paint DC used in onPaint requires this background style.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CResultLine::onPaint, this);
}

void CResultLine::setResult(const wxString& text, int32_t found) {
  caption = text;
  foundCount = found;
  SetLabel(text);
  // The line is drawn: a screen reader reads the count from its name.
  vSetAccessibleName(this, text);
  Refresh();
}

void CResultLine::onPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  paintTo(dc);
}

// Draws into whatever DC it is given, so the line can also be painted outside a paint event.
void CResultLine::paintTo(wxDC& dc) {
  const wxRect r = GetClientRect();
  dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.DrawRectangle(r);
  dc.SetFont(GetFont());
  // Just a count of exactly zero is shown in red.
  dc.SetTextForeground(foundCount == 0 ? wxColour(255, 0, 0)
                                       : wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT));
  dc.DrawLabel(caption, r, wxALIGN_CENTRE);
}

// ------------------------------------------------------------------ pages

CSearchPagePanel::CSearchPagePanel(wxWindow* parent, vSearchPageType type)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "searchPage"),
      pageType(type) {}

namespace {

// Base of the field pages: the module, the sheet and the field.
class FieldPage : public CSearchPagePanel {
 public:
  FieldPage(wxWindow* parent, vSearchPageType type, vInfoModule* m, vSearchSheetCore& s,
            int32_t field)
      : CSearchPagePanel(parent, type), module(m), sheet(s), fieldId(field) {}

 protected:
  // The makers of criteria give null for input they do not accept; nothing is added then, and
  // refuse tells the user why. Otherwise the list becomes the owner.
  void add(std::unique_ptr<vSearchCriterion> c) {
    if (c) sheet.currentList().addCriterion(std::move(c));
  }
  void refuse(int32_t message) {
    // Zero means the maker had no complaint, so no box comes up.
    if (message) vAskWindowBox(this, vSearchPageMessage(message).c_str(), vMbIconError);
  }
  vInfoModule* module;
  // A reference to the window's core: the page must be gone, or at least stopped, before that core
  // is replaced.
  vSearchSheetCore& sheet;
  int32_t fieldId;
};

// The dictionary page: the field's value dictionary as a list with check
// marks that follow the criteria lists.
class DictionaryPage : public FieldPage {
 public:
  DictionaryPage(wxWindow* parent, vInfoModule* m, vSearchSheetCore& s, int32_t field)
      : FieldPage(parent, spDictionary, m, s, field) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* caption = new wxStaticText(this, wxID_ANY, fieldName(m, field, "Вид документа"));
    list = new wxCheckListBox(this, 1137, wxDefaultPosition, wxSize(200, 80), 0, nullptr, 0,
                              wxDefaultValidator, "dictionary");
    list->SetName(caption->GetLabel());
    // Without a module, field or dictionary the page stays an empty list.
    if (vsField* f = fieldOf(m, field))
      if (vArrayOf<vString>* d = f->getDictionary())
        for (int32_t i = 0; i < d->getCount(); ++i) {
          // entries runs parallel to the rows and keeps the bytes as the dictionary has them, so a
          // criterion gets the exact value and not a text converted to the toolkit's form and
          // back.
          entries.push_back(d->item(i)->c_str());
          list->Append(vWxFromCp(*d->item(i)));
        }
    sizer->Add(caption, 0, wxALL, 3);
    sizer->Add(list, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 3);
    SetSizer(sizer);
    // The event comes from the user's own clicks; Check in code does not send it. That is why
    // onCriterionChanged can set marks without adding criteria again, and why takeFocused has to
    // call toggled itself.
    list->Bind(wxEVT_CHECKLISTBOX, [this](wxCommandEvent& e) { toggled(e.GetInt()); });
  }
  void onCriterionChanged(const vSearchCriterion& c, int32_t change) override {
    auto* t = dynamic_cast<vTextCondition*>(c.getCondition());
    if (!t || t->target != vTargetField || t->field != fieldId) return;
    // Value ids count from 1 and rows from 0: id 3 is row 2. A typed value has id 0, which gives
    // -1 and touches no row.
    const int32_t i = t->valueId - 1;
    // The mark follows the criterion whichever list holds it: an addition sets it, any other
    // change clears it.
    if (i >= 0 && i < int32_t(list->GetCount()))
      list->Check(unsigned(i), change == vCriterionAdded);
  }
  // Enter takes the entry at the cursor when it is not taken yet; on an
  // entry taken already it gives nothing, so Enter searches.
  bool takeFocused(wxWindow* focus) override {
    if (focus != list || list->GetSelection() == wxNOT_FOUND) return false;
    const int i = list->GetSelection();
    if (list->IsChecked(unsigned(i))) return false;
    list->Check(unsigned(i), true);
    toggled(i);
    return true;
  }
  wxCheckListBox* list;

 private:
  // Called after the mark has changed, so the mark tells what to do: set means add, cleared means
  // remove.
  void toggled(int i) {
    if (i < 0 || size_t(i) >= entries.size()) return;
    auto c = vDictionaryCriterion(fieldId, entries[size_t(i)].c_str(), i + 1);
    if (list->IsChecked(unsigned(i))) {
      // If the list does not take the criterion, the mark is taken back, so a marked row keeps
      // standing for a criterion in the lists.
      if (!sheet.currentList().addCriterion(std::move(c))) list->Check(unsigned(i), false);
    } else {
      // The criterion made above serves here as a pattern to find its equal, first among the
      // criteria and then among the exclusions, since the value may have gone into either.
      if (!sheet.criteriaList().removeCriterion(*c)) sheet.exclusionList().removeCriterion(*c);
    }
  }
  std::vector<std::string> entries;
};

// The date page (a date or a long date) and the number page: two edits and
// two add buttons; the edits show the field's lowest and highest values.
class RangePage : public FieldPage {
 public:
  RangePage(wxWindow* parent, vSearchPageType type, vInfoModule* m, vSearchSheetCore& s,
            int32_t field)
      : FieldPage(parent, type, m, s, field), values(type) {
    const bool number = type == spNumber;
    auto* grid = new wxFlexGridSizer(3, 3, 3);
    auto* caption =
        new wxStaticText(this, 1070, fieldName(m, field, number ? "Важность" : "Дата принятия"));
    if (number) {
      first = new wxTextCtrl(this, 1020, "", wxDefaultPosition, wxSize(96, -1), 0,
                             wxDefaultValidator, "from");
      last = new wxTextCtrl(this, 1019, "", wxDefaultPosition, wxSize(96, -1), 0,
                            wxDefaultValidator, "to");
    } else {
      // Dates go in through the fixed "00.00.0000" mask.
      first = new CDateTimeEdit(this, 1020);
      first->SetName("dateFrom");
      last = new CDateTimeEdit(this, 1019);
      last->SetName("dateTo");
      for (wxTextCtrl* edit : {first, last})
        edit->SetMinSize(edit->GetSizeFromTextSize(edit->GetTextExtent("00.00.00000")));
    }
    one = artButton(this, 1048, Art::add, "addOne",
                    wxString::FromUTF8(number ? "Включить в запрос" : "Включить в запрос дату"));
    range = artButton(this, 1049, Art::addRange, "addRange",
                      wxString::FromUTF8(number ? "Включить в запрос интервал"
                                                : "Включить в запрос интервал дат"));
    first->SetToolTip(wxString::FromUTF8(number ? "от" : "Начальная дата поиска"));
    last->SetToolTip(wxString::FromUTF8(number ? "до" : "Конечная дата поиска"));
    grid->Add(new wxStaticText(this, 1071, wxString::FromUTF8(number ? "от:" : "с:")), 0,
              wxALIGN_CENTRE_VERTICAL);
    grid->Add(first, 0);
    grid->Add(one, 0);
    grid->Add(new wxStaticText(this, 1072, wxString::FromUTF8(number ? "до:" : "по:")), 0,
              wxALIGN_CENTRE_VERTICAL);
    grid->Add(last, 0);
    grid->Add(range, 0);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(caption, 0, wxALL, 3);
    sizer->Add(grid, 0, wxALL, 3);
    SetSizerAndFit(sizer);
    one->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { addOne(); });
    range->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { addRange(); });
    // Set before refresh asks for the values below, so that even an immediate answer finds its
    // receiver.
    values.onRange = [this](const vString& lowest, const vString& highest) {
      show(first, lowest);
      show(last, highest);
    };
    refresh();
  }
  // The callback writes into the two edits, so the request is ended before they are destroyed.
  ~RangePage() override { stop(); }
  // The field's lowest and highest values.
  void refresh() override { values.ask(module, fieldId); }
  void stop() override { values.stop(); }
  bool isWaiting() override { return values.isWaiting(); }
  bool takeFocused(wxWindow* focus) override {
    // Enter in the first edit adds that value alone, in the second the whole interval. True means
    // that the focus was on this page, not that a criterion was accepted.
    if (focus == first) return addOne(), true;
    if (focus == last) return addRange(), true;
    return false;
  }
  wxTextCtrl* first;
  wxTextCtrl* last;
  CImageButton* one;
  CImageButton* range;

 private:
  vFieldRange values;
  void show(wxTextCtrl* edit, const vString& text) {
    // An empty bound leaves the edit as it is. A date edit takes the text through its own setText,
    // which knows the mask; a plain one is changed without a text event.
    if (text.isEmpty()) return;
    if (auto* masked = dynamic_cast<CDateTimeEdit*>(edit))
      masked->setText(vFromCp1251(text.c_str()));
    else
      edit->ChangeValue(vWxFromCp(text.c_str()));
  }
  void addOne() {
    int32_t message = 0;
    const std::string a = vWxToCpString(first->GetValue());
    if (type() == spNumber)
      add(vNumberCriterion(fieldId, a.c_str(), nullptr, &message));
    else
      add(vDateCriterion(fieldId, type() == spLongDate, a.c_str(), nullptr, &message));
    refuse(message);
  }
  void addRange() {
    int32_t message = 0;
    const std::string a = vWxToCpString(first->GetValue()), b = vWxToCpString(last->GetValue());
    if (type() == spNumber)
      add(vNumberCriterion(fieldId, a.c_str(), b.c_str(), &message));
    else
      add(vDateCriterion(fieldId, type() == spLongDate, a.c_str(), b.c_str(), &message));
    // message stays 0 when the maker is content. Otherwise add has received null and this box is
    // what the user gets to see.
    refuse(message);
  }
};

// The rubric page: the classifier tree with its word filter.
class RubricPage : public FieldPage {
 public:
  RubricPage(wxWindow* parent, vInfoModule* m, vSearchSheetCore& s, int32_t field)
      : FieldPage(parent, spRubric, m, s, field) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* caption = new wxStaticText(this, 1280, fieldName(m, field, "Тематика"));
    tree = new CClassifierTree(this, 1005);
    tree->SetName(caption->GetLabel());
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    filter = new wxComboBox(this, 1044, "", wxDefaultPosition, wxDefaultSize, 0, nullptr, 0,
                            wxDefaultValidator, "rubricFilter");
    filter->SetToolTip(wxString::FromUTF8("Фильтр для рубрик"));
    filterOn = new wxCheckBox(this, 1045, wxString::FromUTF8("Фильтр"));
    filterOn->SetToolTip(wxString::FromUTF8("Включить/Отключить фильтр"));
    // The filter cannot be switched on until the values have arrived, because there is nothing to
    // search before that.
    filterOn->Disable();
    addButton =
        artButton(this, 174, Art::add, "addRubric", wxString::FromUTF8("Включить в запрос"));
    row->Add(filter, 1, wxALIGN_CENTRE_VERTICAL);
    row->Add(filterOn, 0, wxALIGN_CENTRE_VERTICAL | wxLEFT, 4);
    row->Add(addButton, 0, wxLEFT, 4);
    sizer->Add(caption, 0, wxALL, 3);
    sizer->Add(tree, 1, wxEXPAND | wxLEFT | wxRIGHT, 3);
    sizer->Add(row, 0, wxEXPAND | wxALL, 3);
    SetSizer(sizer);
    tree->onLoaded = [this] { filterOn->Enable(); };
    filterOn->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { applyFilter(); });
    filter->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) {
      if (!filterOn->IsEnabled()) return;
      filterOn->SetValue(true);
      applyFilter();
    });
    addButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { tree->addSelectedTo(); });
    tree->attach(m, &s, 88, field);
    // The window's parameter lists (made after its tabs) take dragged nodes.
    CallAfter([this] {
      // The page does not know its window and climbs up to it. In a host other than CSearchWindow
      // the climb ends at the top and the tree gets no drop targets, so nothing can be dragged.
      for (wxWindow* w = GetParent(); w; w = w->GetParent())
        if (auto* window = dynamic_cast<CSearchWindow*>(w)) {
          tree->setDropTargets(window->criteriaList(), window->exclusionList(),
                               [window](int which) { window->setCurrentList(which); });
          break;
        }
    });
  }
  void stop() override { tree->stop(); }
  bool isWaiting() override { return tree->isWaiting(); }
  void refresh() override {
    // The values are asked for anew, so the filter goes off and stays out of reach until onLoaded
    // enables it again.
    filterOn->SetValue(false);
    filterOn->Disable();
    tree->reload();
  }
  bool takeFocused(wxWindow* focus) override {
    // The focus may stand on a window inside the tree or the combo box, so the parent is compared
    // as well.
    if (focus && (focus == tree || focus->GetParent() == tree)) return tree->addSelectedTo(), true;
    if (focus == filter || (focus && focus->GetParent() == filter)) {
      filterOn->SetValue(true);
      applyFilter();
      return true;
    }
    return false;
  }
  // The check box decides: cleared, it brings all the nodes back; set, it filters by the text in
  // the box. Callers set the box first and call this themselves, as SetValue sends no event.
  void applyFilter() {
    if (!filterOn->GetValue()) {
      filter->Enable();
      tree->setFilter(nullptr);
      return;
    }
    const wxString text = filter->GetValue();
    // There is nothing to filter by: a beep, and the check mark is taken back so that it does not
    // claim a filter.
    if (text.IsEmpty()) {
      wxBell();
      filterOn->SetValue(false);
      return;
    }
    // Remembers the text at the top of the drop-down, once for each different text.
    if (filter->FindString(text) == wxNOT_FOUND) filter->Insert(text, 0);
    if (tree->setFilter(vWxToCpString(text).c_str()) > 0) {
      // The text is locked while its filter is in force, so what the box shows is what the tree
      // was filtered by.
      filter->Disable();
      return;
    }
    vAskWindowBox(this, vToCp1251("Рубрик по запросу не найдено.").c_str(), vMbIconInformation);
    // The failed filter has left the tree empty, so it is cleared again to bring the nodes back,
    // and the text is open for another try.
    filterOn->SetValue(false);
    filter->Enable();
    tree->setFilter(nullptr);
  }
  CClassifierTree* tree;
  wxComboBox* filter;
  wxCheckBox* filterOn;
  CImageButton* addButton;
};

// A line field without a dictionary, and the free text of a quick search: a
// typed value becomes a criterion.
class TextPage : public FieldPage {
 public:
  TextPage(wxWindow* parent, vSearchPageType type, vInfoModule* m, vSearchSheetCore& s,
           int32_t field)
      : FieldPage(parent, type, m, s, field) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    const wxString label =
        type == spFreeText ? wxString::FromUTF8("Текст запроса") : fieldName(m, field, "Значение");
    sizer->Add(new wxStaticText(this, wxID_ANY, label), 0, wxALL, 3);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    edit = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, 0,
                          wxDefaultValidator, type == spFreeText ? "freeText" : "fieldValue");
    edit->SetName(label);
    auto* button =
        artButton(this, 170, Art::add, "addValue", wxString::FromUTF8("Включить в запрос"));
    row->Add(edit, 1, wxALIGN_CENTRE_VERTICAL);
    row->Add(button, 0, wxLEFT, 4);
    sizer->Add(row, 0, wxEXPAND | wxALL, 3);
    SetSizer(sizer);
    button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { take(); });
  }
  bool takeFocused(wxWindow* focus) override {
    if (focus != edit) return false;
    take();
    return true;
  }
  wxTextCtrl* edit;

 private:
  void take() {
    const std::string text = vWxToCpString(edit->GetValue());
    // An empty edit adds nothing, so Enter there changes no list.
    if (text.empty()) return;
    // A free text becomes a list of words that is not bound to a field; the other kinds become a
    // condition on the page's field. The value id 0 marks a value that is not taken from a
    // dictionary.
    if (type() == spFreeText) {
      auto* c = new vWordListCondition(vTargetSpecial, sfTypedPhrase);
      c->setWords(text.c_str());
      add(std::make_unique<vSearchCriterion>(c, 1));
    } else {
      add(std::make_unique<vSearchCriterion>(
          new vTextCondition(vTargetField, fieldId, text.c_str(), 0), 1));
    }
    // The edit is emptied whether or not the list took the criterion.
    edit->Clear();
  }
};

// The pages this window does not fill in yet: their caption alone (the
// stored-query page lists nothing while the module is not connected).
class PlainPage : public CSearchPagePanel {
 public:
  PlainPage(wxWindow* parent, vSearchPageType type, const wxString& caption)
      : CSearchPagePanel(parent, type) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(this, wxID_ANY, caption), 0, wxALL, 3);
    // This page alone gets a list box below its caption.
    if (type == spStoredQuery) {
      auto* list = new wxListBox(this, 776, wxDefaultPosition, wxSize(200, 80), 0, nullptr, 0,
                                 wxDefaultValidator, "storedQueries");
      list->SetName(caption);
      sizer->Add(list, 1, wxEXPAND | wxALL, 3);
    }
    SetSizer(sizer);
  }
};

CSearchPagePanel* makePage(wxWindow* parent, const vQuadrantPage& q, vInfoModule* m,
                           vSearchSheetCore& s) {
  // The other maker is asked first; the switch deals with what it leaves. A type handled there
  // never reaches the cases below.
  if (CSearchPagePanel* more = vMakeMoreSearchPage(parent, q, m, s)) return more;
  switch (q.type) {
    case spDictionary:
      return new DictionaryPage(parent, m, s, q.fieldId);
    case spDate:
    case spLongDate:
    case spNumber:
      return new RangePage(parent, q.type, m, s, q.fieldId);
    case spRubric:
      return new RubricPage(parent, m, s, q.fieldId);
    case spFieldValues:
    case spWords:
    case spFreeText:
      return new TextPage(parent, q.type, m, s, q.fieldId);
    case spStoredQuery:
      return new PlainPage(parent, q.type, wxString::FromUTF8("История запросов"));
    case spModules:
      return new PlainPage(parent, q.type, wxString::FromUTF8("Модули"));
    case spTextPresence:
      return new PlainPage(parent, q.type, wxString::FromUTF8("Параметры"));
    default:
      // A null page leaves its quadrant empty; CSearchPageHost tests for that.
      return nullptr;
  }
}

} // namespace

// The tab of one description page: up to four pages in its quadrants.
class CSearchPageHost : public wxPanel {
 public:
  CSearchPageHost(wxWindow* parent, const vSearchTab& tab, vInfoModule* m, vSearchSheetCore& s)
      : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "pageHost") {
    for (int q = 0; q < 4; ++q) {
      pages[q] = makePage(this, tab.quadrants[q], m, s);
      if (!pages[q]) continue;
      // The best size is recorded once, before the page is resized, because relayout needs the
      // page's own wishes and not the size it was last given.
      own[q] = pages[q]->GetBestSize();
      // Laid out at its own size until the tab places it: at the panel's
      // default size its controls would get negative sizes.
      pages[q]->SetSize(own[q]);
    }
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
      relayout();
      e.Skip();
    });
    SetMinSize(wxSize(400, 200));
  }
  void relayout() {
    const wxSize c = GetClientSize();
    // Until the notebook gives the tab its size the host is a few pixels
    // wide: laid out then, the pages would squeeze their controls below
    // the sizes the toolkit can draw them at (GTK warns of every one).
    const wxSize least = GetMinSize();
    // The limit is half the minimum size set in the constructor: with 400 by 200, nothing is laid
    // out under 200 wide or 100 high. The next size event tries again.
    if (c.x < least.x / 2 || c.y < least.y / 2) return;
    bool present[4], stretch[4];
    vQuadSize sizes[4];
    for (int q = 0; q < 4; ++q) {
      present[q] = pages[q] != nullptr;
      // The page is asked just when there is one; an empty quadrant counts as absent, with no
      // stretch and a size of zero.
      stretch[q] = present[q] && pages[q]->stretch();
      sizes[q] = vQuadSize{own[q].x, own[q].y};
    }
    vQuadRect out[4];
    // All four quadrants go in together, as the room for one depends on its neighbours; the
    // rectangles come back in the order of the pages.
    vLayoutQuadrants(vQuadRect{0, 0, c.x, c.y}, present, stretch, sizes, out);
    for (int q = 0; q < 4; ++q)
      if (pages[q]) pages[q]->SetSize(out[q].left, out[q].top, out[q].width(), out[q].height());
  }
  CSearchPagePanel* pages[4] = {nullptr, nullptr, nullptr, nullptr};
  wxSize own[4];
};

wxPanel* vMakeSearchTabPanel(wxWindow* parent, const vSearchTab& tab, vInfoModule* module,
                             vSearchSheetCore& sheet) {
  return new CSearchPageHost(parent, tab, module, sheet);
}

namespace {

// The in-place field choice: a drop-down list over column 0 of a parameter
// list's item. Enter, Esc and a closed drop-down give the focus back to the
// list; losing the focus ends the choice (after Esc nothing is taken) and
// the box goes after the current event.
class CHistoryCombo : public wxComboBox {
 public:
  CHistoryCombo(wxWindow* parent, wxWindow* list, const wxRect& r, const wxArrayString& choices,
                int current, std::function<void(int chosen)> done)
      : wxComboBox(parent, 111, "", r.GetPosition(), wxSize(r.width, -1), choices,
                   wxCB_DROPDOWN | wxCB_READONLY, wxDefaultValidator, "fieldChoice"),
        list(list),
        done(std::move(done)) {
    if (current >= 0) SetSelection(current);
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
      const int key = e.GetKeyCode();
      if (key == WXK_ESCAPE) cancelled = true;
      // The key is used up here. Passed on, it would reach the window's own key handler, where
      // Enter searches and Esc closes the window.
      if (key == WXK_ESCAPE || key == WXK_RETURN || key == WXK_NUMPAD_ENTER) {
        giveBack();
        return;
      }
      e.Skip();
    });
    Bind(wxEVT_COMBOBOX_DROPDOWN, [this](wxCommandEvent&) { dropped = true; });
    Bind(wxEVT_COMBOBOX_CLOSEUP, [this](wxCommandEvent&) {
      dropped = false;
      giveBack();
    });
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
      e.Skip();
      focused = true;
    });
    Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
      e.Skip();
      // The drop-down of the box takes the focus while it is open; a loss
      // before the box had the focus is another window's late news.
      if (!dropped && focused) finish();
    });
    // Comes after the handlers are bound, so that the focus event which sets focused is not lost.
    SetFocus();
  }

  // The focus goes back to the list (which ends the choice).
  void giveBack() {
    // Moving the focus can already call finish through the focus handler; the call below then
    // finds finished set and does nothing.
    if (list) list->SetFocus();
    finish();
  }

 private:
  void finish() {
    // Enter, a closed drop-down and a lost focus can all follow one another for a single choice;
    // the first one counts, so done runs once and the box is destroyed once.
    if (finished) return;
    finished = true;
    const int chosen = cancelled ? -1 : GetSelection();
    // The box cannot be destroyed inside its own event. The choice is read now and carried along,
    // since the selection might change by then; done runs before the box goes.
    CallAfter([this, chosen] {
      if (done) done(chosen);
      Destroy();
    });
  }

  wxWindow* list;
  std::function<void(int)> done;
  bool cancelled = false;
  bool dropped = false;
  bool focused = false;
  bool finished = false;
};

// The clear button takes dragged rows of the parameter lists.
class ClearButtonTarget : public CDragDropTarget {
 public:
  explicit ClearButtonTarget(wxWindow* button) : CDragDropTarget(vHandleOf(button)) {}
};

// The window that holds a list control's rows (the generic list keeps them
// in a child of its own).
wxWindow* rowsOf(wxListCtrl* list) {
  // The rows' window is an internal class of the toolkit, so it is recognised by its class name. A
  // list without such a child handles its rows itself and is returned as it is.
  for (wxWindow* child : list->GetChildren())
    if (wxString(child->GetClassInfo()->GetClassName()) == "wxListMainWindow") return child;
  return list;
}

} // namespace

// ------------------------------------------------------------------ the window

CSearchWindow::CSearchWindow(wxWindow* parent, vInfoModule* m, const vPrmList* stored,
                             vMessageBox given)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "searchWindow"),
      box(std::move(given)),
      shownModule(m) {
  // These options are read once, when the window is made; runSearch reads multiWindowResult again
  // at each search. Without a main frame opener stays unset and found documents are not opened.
  if (CMainFrame* frame = CMainFrame::instance()) {
    const auto& options = frame->settings().startOptions;
    enterPicksParameters = options[soEnterPicksParameters] != 0;
    closeAfterSearch = options[soCloseSearchAfterSearch] != 0;
    keepParameters = options[soKeepSearchParameters] != 0;
    opener = [frame](const vOpenRequest& r) { return frame->kinds().open(r); };
  }
  SetName(wxString::FromUTF8("Поиск документов"));
  build(stored);
  Bind(wxEVT_CHAR_HOOK, &CSearchWindow::onCharHook, this);
}

CSearchWindow::~CSearchWindow() {
  // The pages end their requests first, while the core they refer to still exists; the page
  // windows themselves are destroyed later, with the panel.
  for (CSearchPageHost* h : hosts)
    for (CSearchPagePanel* p : h->pages)
      if (p) p->stop();
  core.reset();
}

namespace {

// The pages of the tab shown, or none.
std::vector<CSearchPagePanel*> shownPages(wxNotebook* book,
                                          const std::vector<CSearchPageHost*>& hosts) {
  std::vector<CSearchPagePanel*> out;
  const int tab = book ? book->GetSelection() : wxNOT_FOUND;
  // hosts has the same order as the notebook's tabs, because buildTabs adds to both together, so
  // the tab's index serves for both.
  if (tab == wxNOT_FOUND || size_t(tab) >= hosts.size()) return out;
  for (CSearchPagePanel* p : hosts[size_t(tab)]->pages)
    if (p) out.push_back(p);
  return out;
}

} // namespace

bool CSearchWindow::canStopTab() {
  for (CSearchPagePanel* p : shownPages(book, hosts))
    if (p->isWaiting()) return true;
  return false;
}

bool CSearchWindow::canRefreshTab() {
  const int tab = book ? book->GetSelection() : wxNOT_FOUND;
  // Nothing can be refreshed while a page of the tab is waiting, so the stop and refresh commands
  // are not enabled at the same time.
  return tab != wxNOT_FOUND && size_t(tab) < hosts.size() && !canStopTab();
}

void CSearchWindow::stopTab() {
  for (CSearchPagePanel* p : shownPages(book, hosts)) p->stop();
}

void CSearchWindow::refreshTab() {
  if (!canRefreshTab()) return;
  for (CSearchPagePanel* p : shownPages(book, hosts)) p->refresh();
  // The count is asked for again too, since the module's data may have changed along with the
  // values of the pages.
  core->runQuery(vSearchSheetCore::modeCount);
}

void CSearchWindow::makeCore() {
  // Assigning destroys the former core. Tabs whose pages refer to it must be gone by then;
  // changeModule deletes them first.
  core = std::make_unique<vSearchSheetCore>(shownModule, this);
}

void CSearchWindow::build(const vPrmList* stored) {
  // The core comes first: the pages made by buildTabs take a reference to it.
  makeCore();
  mainSizer = new wxBoxSizer(wxVERTICAL);
  chooser = new wxChoice(this, 4099, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0,
                         wxDefaultValidator, "moduleChoice");
  chooser->SetToolTip(wxString::FromUTF8("Модуль"));
  mainSizer->Add(chooser, 0, wxEXPAND | wxALL, 5);
  fillModuleChoice();
  chooser->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
    const int i = chooser->GetSelection();
    // Picking the module already shown changes nothing, so the tabs and criteria stay.
    if (i >= 0 && size_t(i) < choices.size() && choices[size_t(i)] != shownModule)
      changeModule(choices[size_t(i)]);
  });

  book = new wxNotebook(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "searchTabs");
  mainSizer->Add(book, 1, wxEXPAND | wxLEFT | wxRIGHT, 5);
  buildTabs();
  // The keys go to a control the user sees: a page that comes up takes the
  // focus that stood on a control of a page now hidden (or nowhere).
  book->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, [this](wxBookCtrlEvent& e) {
    e.Skip();
    CallAfter([this] { keepFocusShown(); });
  });
  CallAfter([this] { keepFocusShown(); });
  // A list box keeps Enter for itself (GTK's list box turns it into its
  // double click): Enter there follows the window's one rule too.
  bindListEnter(book);

  // The strip.
  stripSizer = new wxBoxSizer(wxHORIZONTAL);
  clearButton = artButton(this, 4098, Art::clear, "clearButton",
                          wxString::FromUTF8("Очистить параметры запроса"));
  // There is nothing to clear yet; setCurrentList and onListsChanged enable the button once the
  // current list has criteria.
  clearButton->Disable();
  stripSizer->Add(clearButton, 0, wxALL, 5);
  auto* listsSizer = new wxBoxSizer(wxHORIZONTAL);
  const char* names[2] = {"Параметры запроса",
                          "Исключить из поиска документы с данными параметрами"};
  for (int i = 0; i < 2; ++i) {
    lists[i] = new wxListCtrl(this, i == 0 ? 4096 : 8192, wxDefaultPosition, wxSize(-1, 80),
                              wxLC_REPORT | wxLC_NO_SORT_HEADER | wxBORDER_SUNKEN);
    lists[i]->SetName(wxString::FromUTF8(names[i]));
    lists[i]->SetToolTip(wxString::FromUTF8(names[i]));
    lists[i]->AppendColumn(wxString::FromUTF8("Тип"));
    lists[i]->AppendColumn(wxString::FromUTF8("Параметр"), wxLIST_FORMAT_LEFT, 300);
    listsSizer->Add(lists[i], 1, wxEXPAND | wxRIGHT, 5);
    lists[i]->Bind(wxEVT_SET_FOCUS, [this, i](wxFocusEvent& e) {
      setCurrentList(i);
      e.Skip();
    });
    lists[i]->Bind(wxEVT_CONTEXT_MENU, [this, i](wxContextMenuEvent& e) {
      setCurrentList(i);
      wxPoint at = e.GetPosition();
      // A menu called from the keyboard has no position and opens near the list's corner instead.
      at = at == wxDefaultPosition ? wxPoint(5, 5) : lists[i]->ScreenToClient(at);
      showListMenu(lists[i], at);
    });
    lists[i]->Bind(wxEVT_KEY_DOWN, [this, i](wxKeyEvent& e) {
      setCurrentList(i);
      if (e.GetKeyCode() == WXK_DELETE) {
        // With Ctrl the key empties the whole list, without it just the selected rows go. Both are
        // used up here.
        if (e.ControlDown())
          clearCurrent();
        else
          deleteSelected();
        return;
      }
      if (e.GetKeyCode() == WXK_BACK) {
        // Backspace switches the strip to list mode, in which the lists take the changes of
        // height; the menu's item switches it both ways.
        core->criteriaList().resizeMode = 1;
        layoutStrip();
        return;
      }
      e.Skip();
    });
  }
  lists[1]->Hide();
  // Presses in the rows (the in-place choice), and selected rows dragged
  // onto the clear button.
  clearTarget = std::make_unique<ClearButtonTarget>(clearButton);
  for (int i = 0; i < 2; ++i) {
    rows[i] = rowsOf(lists[i]);
    // Bound to the rows' window and not to the list: with the generic list the mouse events go to
    // that child. Its positions are what hitCell gets.
    rows[i]->Bind(wxEVT_LEFT_DOWN, [this, i](wxMouseEvent& e) { onListPress(i, e); });
    rows[i]->Bind(wxEVT_LEFT_UP, [this, i](wxMouseEvent& e) { onListRelease(i, e); });
    // Of the two callbacks the first says whether a press at a point may start a drag, the second
    // gets the target the drag was dropped on.
    drags[i] = std::make_unique<CDragSource>(
        rows[i],
        [this, i](wxPoint at) {
          int column = -1;
          const long item = hitCell(i, at, column);
          if (item < 0) return false;
          // A press that opens the in-place choice drags nothing.
          std::vector<int32_t> fields;
          int32_t current = -1;
          vParamListModel& model = i == 0 ? core->criteriaList() : core->exclusionList();
          // Two or more fields mean that a click on the first column opens a choice; a row with
          // fewer can be dragged by that column as well.
          return !(column == 0 && model.fieldChoices(int32_t(item), fields, current).size() >= 2);
        },
        [this, i](CDragDropTarget* target) {
          if (target != clearTarget.get()) return;
          // The rows selected now: the list's own handling of the release
          // may narrow the selection to the pressed row.
          std::vector<int32_t> selected = selectedRows(i);
          // The rows are collected now and deleted after the event, so the list is not changed
          // while it still handles the release.
          CallAfter([this, i, selected] { deleteRows(i, selected); });
        });
    drags[i]->manager().addTarget(clearTarget.get());
  }
  stripSizer->Add(listsSizer, 1, wxEXPAND | wxTOP | wxBOTTOM, 5);
  auto* buttons = new wxBoxSizer(wxVERTICAL);
  runButton =
      artButton(this, wxID_OK, Art::search, "searchButton", wxString::FromUTF8("Выполнить поиск"));
  exitButton = artButton(this, wxID_CANCEL, Art::exit, "exitButton", wxString::FromUTF8("Выход"));
  buttons->Add(runButton, 0, wxBOTTOM, 4);
  buttons->Add(exitButton, 0);
  stripSizer->Add(buttons, 0, wxALL, 5);
  mainSizer->Add(stripSizer, 0, wxEXPAND);
  result = new CResultLine(this);
  mainSizer->Add(result, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);
  SetSizer(mainSizer);

  runButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { runSearch(); });
  exitButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { closeWindow(); });
  clearButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { deleteSelected(); });
  // Clears both lists, whichever is current, while a single click deletes the selected rows of the
  // current one.
  clearButton->Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent&) {
    core->criteriaList().clearAll();
    core->exclusionList().clearAll();
  });

  // A stored query, else the module's remembered one; then the first count.
  if (!stored && keepParameters) stored = vSearchSheetCore::rememberedQuery(shownModule);
  core->fillParameters(stored);
  if (core->exclusionList().count() > 0) {
    // Must be set before setCurrentList(1), which turns down the second list while it is hidden.
    showExclusions = true;
    lists[1]->Show();
    setCurrentList(1);
  }
  core->runQuery(vSearchSheetCore::modeCount);
  // The pages are told about the criteria already in the lists, so that their marks agree. The
  // sheet is not ready meanwhile, so these reports do not start counts on top of the one just
  // asked for.
  core->setReady(0);
  core->criteriaList().notifyChanged(nullptr, vCriterionAdded);
  core->exclusionList().notifyChanged(nullptr, vCriterionAdded);
  core->setReady(1);
  fillList(0);
  fillList(1);
  Layout();
  vWxAddSizeGrip(this);
}

void CSearchWindow::buildTabs() {
  // hosts holds plain pointers; the windows belong to the notebook, so the entries are valid as
  // long as its tabs.
  hosts.clear();
  const bool available = shownModule && shownModule->isAvailable();
  for (const vSearchTab& tab : vSearchTabs(shownModule, available)) {
    auto* host = new CSearchPageHost(book, tab, shownModule, *core);
    host->SetName(vWxFromCp(tab.caption));
    hosts.push_back(host);
    book->AddPage(host, vWxFromCp(tab.caption));
  }
  const int32_t remembered = shownModule ? shownModule->getSearchState().pageIndex : 0;
  // The remembered index may come from a time with more tabs; one out of range is dropped and the
  // first tab stays.
  if (remembered > 0 && size_t(remembered) < hosts.size()) book->SetSelection(size_t(remembered));
}

void CSearchWindow::fillModuleChoice() {
  chooser->Clear();
  // choices runs parallel to the entries of the chooser, so an index in one is valid in the other.
  // Both are cleared and filled together.
  choices.clear();
  vInfoModuleList& active = vActiveModules();
  for (int32_t i = 0; i < active.getCount(); ++i) {
    vInfoModule* m = active.module(i);
    if (!m || !m->canRead()) continue;
    choices.push_back(m);
    chooser->Append(vWxFromCp(m->getName()));
    if (m == shownModule) chooser->SetSelection(int(choices.size()) - 1);
  }
  // The shown module may not be among the active ones that can be read. It is put at the front of
  // both lists, so that the chooser still names what the window shows.
  if (shownModule && std::find(choices.begin(), choices.end(), shownModule) == choices.end()) {
    choices.insert(choices.begin(), shownModule);
    chooser->Insert(vWxFromCp(shownModule->getName()), 0);
    chooser->SetSelection(0);
  }
  // One module that is there: no chooser.
  const bool one = choices.size() == 1 && shownModule && shownModule->isAvailable();
  // After fixModule the chooser stays hidden, also when the entries are filled again.
  chooser->Show(!one && !moduleFixed);
}

void CSearchWindow::fixModule() {
  moduleFixed = true;
  chooser->Hide();
  Layout();
}

void CSearchWindow::loadCriteria(const vPrmList* stored) {
  // Clearing and filling happen while the sheet is not ready, so the many changes lead to a single
  // count, asked for at the end.
  core->setReady(0);
  core->criteriaList().clearAll();
  core->exclusionList().clearAll();
  core->fillParameters(stored);
  showExclusions = core->exclusionList().count() > 0;
  lists[1]->Show(showExclusions);
  // showExclusions has its new value by now, which setCurrentList needs in order to accept the
  // second list.
  setCurrentList(showExclusions ? 1 : 0);
  core->criteriaList().notifyChanged(nullptr, vCriterionAdded);
  core->exclusionList().notifyChanged(nullptr, vCriterionAdded);
  core->setReady(1);
  fillList(0);
  fillList(1);
  core->runQuery(vSearchSheetCore::modeCount);
  Layout();
}

std::vector<CSearchPagePanel*> CSearchWindow::pagesOf(size_t tab) const {
  std::vector<CSearchPagePanel*> out;
  if (tab < hosts.size())
    for (CSearchPagePanel* p : hosts[tab]->pages) out.push_back(p);
  return out;
}

void CSearchWindow::fillList(int which) {
  wxListCtrl* list = lists[which];
  vParamListModel& model = which == 0 ? core->criteriaList() : core->exclusionList();
  // The rows are made again from the model in its own order. Row i is criterion i, which
  // deleteRows and showFieldChoice rely on; the selection is lost.
  list->DeleteAllItems();
  for (int32_t i = 0; i < model.count(); ++i) {
    vSearchCriterion* c = model.criterionAt(i);
    const long row = list->InsertItem(i, vWxFromCp(model.columnText(*c)));
    list->SetItem(row, 1, vWxFromCp(c->getCaption()));
  }
  // An empty list has no content to measure, so its columns take the width of their headers.
  list->SetColumnWidth(0, model.count() ? wxLIST_AUTOSIZE : wxLIST_AUTOSIZE_USEHEADER);
  list->SetColumnWidth(1, model.count() ? wxLIST_AUTOSIZE : wxLIST_AUTOSIZE_USEHEADER);
}

void CSearchWindow::setCurrentList(int which) {
  // A hidden list never becomes the current one, or new criteria would go where the user cannot
  // see them.
  if (which == 1 && !showExclusions) return;
  core->setCurrentList(which == 1);
  // The current list gets the window colour and the other one the colour of a button's face, which
  // shows where the next criterion goes.
  for (int i = 0; i < 2; ++i)
    lists[i]->SetBackgroundColour(
        wxSystemSettings::GetColour(i == which ? wxSYS_COLOUR_WINDOW : wxSYS_COLOUR_BTNFACE));
  clearButton->Enable(core->currentList().count() > 0);
  lists[0]->Refresh();
  lists[1]->Refresh();
}

void CSearchWindow::onCriterionChanged(const vSearchCriterion& c, int32_t change) {
  // Goes to the pages of all tabs and not just the one in front, so marks are right when another
  // tab comes up.
  for (CSearchPageHost* h : hosts)
    for (CSearchPagePanel* p : h->pages)
      if (p) p->onCriterionChanged(c, change);
}

void CSearchWindow::onListsChanged() {
  // Reports that come before build has made the lists are dropped; build fills both lists at its
  // end.
  if (!lists[0]) return;
  fillList(0);
  fillList(1);
  clearButton->Enable(core->currentList().count() > 0);
}

void CSearchWindow::onResultLine(const vString& text, int32_t found) {
  if (result) result->setResult(vWxFromCp(text), found);
}

void CSearchWindow::onSearchAnswered() {
  savePlacement();
  if (!shownModule) return;
  // The sink gets the query in its stored form with the same title and kind number that
  // queryBookmark and saveQuery use.
  if (history) history(int32_t(shownModule->getId()), 9, core->storedForm(), queryTitle());
}

void CSearchWindow::onFoundDocuments(const vFoundDocuments& found) {
  vOpenRequest request;
  request.kind = wkDocList;
  request.moduleId = uint16_t(found.moduleId);
  // The result travels by value inside the request, so the document list does not depend on this
  // window, which may close right after.
  request.payload = found;
  if (opener) opener(request);
}

void CSearchWindow::onSearchDone() {
  if (!closeAfterSearch) return;
  // The query is handed over before closing, while the core still holds its lists.
  core->rememberQuery(keepParameters);
  closeWindow();
}

namespace {

// The first control inside w that a user can see and type into.
wxWindow* firstShownControl(wxWindow* w) {
  for (wxWindow* c : w->GetChildren()) {
    if (!c->IsShownOnScreen() || !c->IsEnabled()) continue;
    // A panel is not taken itself but searched for a control inside it. The walk goes depth first
    // in the order of the children and skips hidden and disabled branches whole.
    if (c->AcceptsFocus() && !dynamic_cast<wxPanel*>(c)) return c;
    if (wxWindow* inner = firstShownControl(c)) return inner;
  }
  return nullptr;
}

} // namespace

void CSearchWindow::bindListEnter(wxWindow* w) {
  for (wxWindow* child : w->GetChildren()) {
    // A check list box is a list box too, so the dictionary pages are covered. Lists made later
    // are not, which is why changeModule calls this again for its new tabs.
    if (auto* list = dynamic_cast<wxListBox*>(child))
      list->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent& e) {
        // A real double click of the mouse goes on to the other handlers; one that came from the
        // Enter key is treated like Enter elsewhere in the window.
        if (!keyboardEvent()) {
          e.Skip();
          return;
        }
        onEnter(wxGetKeyState(WXK_CONTROL));
      });
    bindListEnter(child);
  }
}

void CSearchWindow::keepFocusShown() {
  wxWindow* focus = FindFocus();
  bool inside = false;
  // Climbs from the focused control to the top; inside becomes true if this window is the control
  // itself or one of its parents.
  for (wxWindow* w = focus; w && !inside; w = w->GetParent()) inside = w == this;
  // Elsewhere (another window, the frame's bars): not ours to move.
  if (focus && !inside) return;
  // A visible control keeps the focus. The window itself does not count as one, since the user
  // would see no cursor.
  if (focus && focus->IsShownOnScreen() && focus != this) return;
  const int page = book ? book->GetSelection() : wxNOT_FOUND;
  wxWindow* target = page != wxNOT_FOUND ? firstShownControl(book->GetPage(size_t(page))) : nullptr;
  // A page without a usable control leaves the focus to the criteria list.
  if (!target) target = lists[0];
  if (target) target->SetFocus();
}

int32_t CSearchWindow::askBox(const char* text, uint32_t type) {
  // The box given to the constructor answers instead of a window on screen, when there is one.
  return box ? box(text, type) : vAskWindowBox(GetParent(), text, type);
}

void CSearchWindow::runSearch() {
  // A second Enter or click while the query is under way is ignored, so two do not run at once.
  if (core->getQuery() && core->getQuery()->isWaiting()) return;
  // The word lists of the pages close: the list window comes next.
  closeWordDrops(this);
  // A search without criteria finds every document of the module: asked
  // first, so that it is never a surprise.
  if (!core->hasCriteria() &&
      askBox(vToCp1251("Параметры поиска не заданы. Показать все документы модуля?").c_str(),
             vMbYesNo | 0x20) != vIdYes)
    return;
  // "Результат в разные окна" as the settings hold it now (the modules
  // page changes it).
  if (CMainFrame* frame = CMainFrame::instance())
    core->multiWindowResult = frame->settings().multiWindowResult != 0;
  core->search();
}

void CSearchWindow::toggleExclusions() {
  // A list that holds exclusions cannot be hidden, as they would go on acting unseen; the menu
  // greys its item in the same case.
  if (core->exclusionList().count() > 0) return;
  showExclusions = !showExclusions;
  lists[1]->Show(showExclusions);
  setCurrentList(showExclusions ? 1 : 0);
  Layout();
}

void CSearchWindow::showExclusionList() {
  // Unlike toggleExclusions this shows the list without making it the current one.
  if (showExclusions) return;
  showExclusions = true;
  lists[1]->Show();
  Layout();
}

void CSearchWindow::deleteSelected() {
  deleteSelectedOf(core->isExclusionCurrent() ? 1 : 0);
}

std::vector<int32_t> CSearchWindow::selectedRows(int which) const {
  wxListCtrl* list = lists[which];
  std::vector<int32_t> selected;
  // Starting at -1 and going on from each hit gives the selected rows in ascending order.
  for (long i = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i >= 0;
       i = list->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
    selected.push_back(int32_t(i));
  return selected;
}

void CSearchWindow::deleteSelectedOf(int which) {
  deleteRows(which, selectedRows(which));
}

void CSearchWindow::deleteRows(int which, const std::vector<int32_t>& rowsToGo) {
  vParamListModel& model = which == 0 ? core->criteriaList() : core->exclusionList();
  // Row numbers are used as positions in the model, so they have to be taken from the list as it
  // is filled now.
  model.deleteSelected(rowsToGo);
  clearButton->Enable(core->currentList().count() > 0);
}

long CSearchWindow::hitCell(int which, wxPoint at, int& column) const {
  column = -1;
  wxListCtrl* list = lists[which];
  int flags = 0;
  const long item = list->HitTest(at, flags);
  if (item < 0 || !(flags & wxLIST_HITTEST_ONITEM)) return -1;
  wxRect r;
  if (!list->GetItemRect(item, r)) return -1;
  // Adds up the column widths from the row's left edge until the point lies before the sum. With a
  // row at 0 and widths of 60 and 300, x = 75 is past 60 but before 360: column 1. Right of the
  // last column the item is still returned, with column -1.
  int x = r.x;
  for (int c = 0; c < list->GetColumnCount(); ++c) {
    x += list->GetColumnWidth(c);
    if (at.x < x) {
      column = c;
      break;
    }
  }
  return item;
}

void CSearchWindow::onListPress(int which, wxMouseEvent& event) {
  // The list must handle the press itself as well, for its selection.
  event.Skip();
  lists[which]->SetFocus();
  int column = -1;
  const long item = hitCell(which, event.GetPosition(), column);
  // The press is remembered just for the first column. With Ctrl held it changes the selection and
  // must not open the choice.
  pressedItem = column == 0 && !event.ControlDown() ? item : -1;
}

void CSearchWindow::onListRelease(int which, wxMouseEvent& event) {
  event.Skip();
  const long pressed = pressedItem;
  // Cleared before the tests, so one press serves for one release at most.
  pressedItem = -1;
  int column = -1;
  // The release must hit the same row and again the first column, so a press that was moved away
  // opens nothing.
  if (pressed < 0 || hitCell(which, event.GetPosition(), column) != pressed || column != 0) return;
  // After the list's own handling of the press and the release: the item
  // is made the focused one, and a press on its first column opens the
  // choice of its fields.
  CallAfter([this, which, pressed] {
    wxListCtrl* list = lists[which];
    // Rows may have gone between the release and this call.
    if (pressed >= list->GetItemCount()) return;
    if (list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED) != pressed ||
        !list->GetItemState(pressed, wxLIST_STATE_SELECTED))
      list->SetItemState(pressed, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                         wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    showFieldChoice(which, pressed);
  });
}

bool CSearchWindow::showFieldChoice(int which, long item) {
  // One choice at a time: choice stays set until the callback of the open box clears it.
  if (choice || which < 0 || which > 1) return false;
  wxListCtrl* list = lists[which];
  vParamListModel& model = which == 0 ? core->criteriaList() : core->exclusionList();
  std::vector<int32_t> fields;
  int32_t current = -1;
  const std::vector<vString> names = model.fieldChoices(int32_t(item), fields, current);
  // With a single field, or none, there is nothing to choose between.
  if (names.size() < 2) return false;
  list->EnsureVisible(item);
  wxRect r;
  // In a column of 9 pixels or less the box would have no usable room.
  if (!list->GetItemRect(item, r) || list->GetColumnWidth(0) <= 9) return false;
  const wxSize client = rows[which]->GetClientSize();
  // The box covers the first column with a small inset: a column 80 wide gives a box of 77,
  // beginning 4 pixels into the row. A part beyond the visible rows is cut off by the next line.
  wxRect at(r.x + 4, r.y, list->GetColumnWidth(0) - 3, r.height);
  if (at.GetRight() > client.x) at.SetRight(client.x);
  wxArrayString texts;
  for (const vString& n : names) texts.Add(vWxFromCp(n));
  setCurrentList(which);
  // The box calls back later, after its own events, so row, list and fields are copied into the
  // callback. A cancelled choice comes as -1 and changes nothing.
  auto* box = new CHistoryCombo(rows[which], list, at, texts, current,
                                [this, which, item, fields](int chosen) {
                                  choice = nullptr;
                                  if (chosen < 0 || size_t(chosen) >= fields.size()) return;
                                  // Another list may have become current while the box was open;
                                  // onFieldChanged gets just a row number, so the right list is
                                  // made current again first.
                                  setCurrentList(which);
                                  core->onFieldChanged(int32_t(item), fields[size_t(chosen)]);
                                });
  choice = box;
  return true;
}

void CSearchWindow::clearCurrent() {
  core->currentList().clearAll();
}

bool CSearchWindow::resizeModeOn() const {
  return core->criteriaList().resizeMode != 0;
}

void CSearchWindow::toggleResizeMode() {
  core->criteriaList().resizeMode = resizeModeOn() ? 0 : 1;
  layoutStrip();
}

void CSearchWindow::layoutStrip() {
  // List mode: height changes go to the lists; page mode: to the tabs.
  const bool listMode = resizeModeOn();
  // The proportions decide who takes spare height: the tabs in page mode, the strip in list mode.
  // A share of 0 keeps a part at its minimum.
  mainSizer->GetItem(book)->SetProportion(listMode ? 0 : 1);
  if (listMode)
    book->SetMinSize(wxSize(-1, book->GetSize().y));
  else
    book->SetMinSize(wxSize(-1, -1));
  mainSizer->GetItem(stripSizer)->SetProportion(listMode ? 1 : 0);
  Layout();
}

void CSearchWindow::enterDocumentIds(const wxString& line) {
  core->enterDocumentIds(vWxToCpString(line).c_str());
}

void CSearchWindow::changeModule(vInfoModule* m) {
  // A module that cannot be read leaves the window as it was, before anything is stopped or
  // deleted.
  if (!m || !m->canRead()) return;
  for (CSearchPageHost* h : hosts)
    for (CSearchPagePanel* p : h->pages)
      if (p) p->stop();
  vActiveModules().setCurrentById(int32_t(m->getId()));
  shownModule = m;
  // A new sheet: the old tabs and lists go with it.
  Freeze();
  // The pages refer to the old core, so they are destroyed before makeCore puts a new one in its
  // place.
  book->DeleteAllPages();
  hosts.clear();
  makeCore();
  buildTabs();
  bindListEnter(book);
  showExclusions = false;
  lists[1]->Hide();
  // Needs the new core: it sets the current list there and takes the button's state from its
  // count.
  setCurrentList(0);
  fillList(0);
  fillList(1);
  // The old module's result is wiped at once, as the answer to the new count comes later.
  result->setResult("0 : 0", 0);
  core->runQuery(vSearchSheetCore::modeCount);
  // Sets the entry for the new module and decides again whether the chooser is needed.
  fillModuleChoice();
  Layout();
  Thaw();
}

void CSearchWindow::savePlacement() {
  CMainFrame* frame = CMainFrame::instance();
  if (!frame) return;
  vIniFile& profile = frame->profileFile();
  // The place is taken in screen coordinates, as the panel's own position counts from its parent.
  const wxRect r = GetScreenRect();
  const char* section = "InterfaceFindDialog";
  // The window is a page of the main frame: maximised in it.
  profile.setInt(section, "Style", 0x1000000);
  profile.setInt(section, "WindowLeft", r.GetLeft());
  // GetRight names the last pixel inside, while the profile holds the edge just past it: a window
  // at 100 with a width of 800 has 899 there and 900 is written. The bottom is treated alike.
  profile.setInt(section, "WindowRight", r.GetRight() + 1);
  profile.setInt(section, "WindowTop", r.GetTop());
  profile.setInt(section, "WindowBottom", r.GetBottom() + 1);
  profile.save();
}

void CSearchWindow::closeWindow() {
  // Esc, the exit button and a finished search can each lead here; the second call does nothing.
  if (closing) return;
  closing = true;
  // The tab is kept in the module's state, where buildTabs finds it when the module is shown next.
  if (shownModule && book->GetSelection() != wxNOT_FOUND)
    shownModule->getSearchState().pageIndex = book->GetSelection();
  savePlacement();
  // A query still under way is cancelled so that no answer comes for a window about to go.
  if (core->getQuery()) core->getQuery()->cancel();
  // The window may be inside the handler of one of its own buttons or keys now, so it is removed
  // later and not here.
  vCloseChildWindowLater(this);
}

void CSearchWindow::onEnter(bool ctrl) {
  // Without a ready sheet Enter does not search at all.
  bool search = core->isReady() != 0;
  wxWindow* focus = FindFocus();
  if (focus && !ctrl && enterPicksParameters) {
    // Whether Enter picked something is told by the number of criteria before and after. Enter on
    // a new date makes 2 criteria into 3, so there is no search; the next one on an entry already
    // marked changes nothing and searches. Ctrl+Enter skips the picking.
    const int32_t before = core->criteriaList().count() + core->exclusionList().count();
    bool taken = false;
    for (CSearchPageHost* h : hosts)
      for (CSearchPagePanel* p : h->pages)
        if (p && !taken) taken = p->takeFocused(focus);
    const int32_t after = core->criteriaList().count() + core->exclusionList().count();
    // Enter in a combo box acts on that box, such as the rubric filter, and so does not search
    // even though no criterion was added.
    if (!core->isReady() || after != before || dynamic_cast<wxComboBox*>(focus)) search = false;
  }
  if (search) runSearch();
}

void CSearchWindow::showListMenu(wxWindow* list, const wxPoint& at) {
  wxMenu menu;
  // The numbers start at 1, so the result of a menu closed without a choice matches no case.
  enum { idExcept = 1, idDelete, idClear, idResize, idSave };
  auto u8 = [](const char* text) { return wxString::FromUTF8(text); };
  // The exclusion list cannot be hidden while it has entries, so the item is greyed then, in step
  // with toggleExclusions.
  menu.Append(idExcept, u8("Кроме..."), u8("Показать/Скрыть параметры исключения из поиска"))
      ->Enable(core->exclusionList().count() == 0);
  menu.AppendSeparator();
  menu.Append(idDelete, u8("Удалить\tDel"), u8("Удалить выбранные параметры поиска"));
  menu.Append(idClear, u8("Очистить\tCtrl+Del"), u8("Очистить карточку поиска"));
  menu.AppendSeparator();
  menu.AppendCheckItem(idResize, u8("Изменение размера"),
                       u8("Режим изменение размера списка параметров"))
      ->Check(resizeModeOn());
  menu.AppendSeparator();
  menu.Append(idSave, u8("Сохранить запрос..."), u8("Сделать закладку"))
      ->Enable(core->hasCriteria());
  // The highlighted item's prompt stands in the main status bar's message
  // pane while the menu is open.
  CMainFrame* frame = CMainFrame::instance();
  wxStatusBar* bar = frame ? frame->GetStatusBar() : nullptr;
  const wxString before = bar ? bar->GetStatusText(0) : wxString();
  // Refers to the local menu, so the handler is bound just around the popup and unbound before the
  // function returns.
  auto highlight = [&menu, bar](wxMenuEvent& e) {
    if (wxMenuItem* item = menu.FindItem(e.GetMenuId()); item && bar)
      bar->SetStatusText(item->GetHelp(), 0);
  };
  list->Bind(wxEVT_MENU_HIGHLIGHT, highlight);
  const int chosen = list->GetPopupMenuSelectionFromUser(menu, at);
  list->Unbind(wxEVT_MENU_HIGHLIGHT, highlight);
  // Puts back the text that stood in the pane before the prompts replaced it.
  if (bar) bar->SetStatusText(before, 0);
  switch (chosen) {
    case idExcept:
      toggleExclusions();
      break;
    case idDelete:
      deleteSelected();
      break;
    case idClear:
      clearCurrent();
      break;
    case idResize:
      toggleResizeMode();
      break;
    case idSave: {
      wxFileDialog dialog(this, wxString::FromUTF8("Сохранить запрос"), "", "",
                          wxString::FromUTF8("Файлы закладок на поиск(*.vfq)|*.vfq"),
                          wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
      if (dialog.ShowModal() == wxID_OK) saveQuery(dialog.GetPath().utf8_string());
      break;
    }
    default:
      break;
  }
}

vString CSearchWindow::queryTitle() const {
  std::string title;
  // The length is tested before a caption is added, so the title stops growing once it has reached
  // 200 bytes, but the last caption is kept whole: at 195 bytes one more still goes in.
  for (int32_t i = 0; i < core->criteriaList().count() && title.size() < 200; ++i) {
    if (!title.empty()) title += "; ";
    title += core->criteriaList().criterionAt(i)->getCaption().c_str();
  }
  const std::string prefix = vToCp1251("Запрос : ");
  // A first caption that already begins with the prefix does not get it twice. Both are in code
  // page 1251, so the bytes can be compared.
  return vString((title.rfind(prefix, 0) == 0 ? title : prefix + title).c_str());
}

bool CSearchWindow::queryBookmark(int32_t& moduleId, uint8_t& kind,
                                  std::unique_ptr<vPrmList>& criteria, vString& name) {
  if (!shownModule) return false;
  // The stored form is made first and the outputs are set after it; when false comes back the
  // caller's values are untouched.
  std::unique_ptr<vPrmList> stored = core->storedForm();
  if (!stored) return false;
  moduleId = int32_t(shownModule->getId());
  kind = 9;
  criteria = std::move(stored);
  name = queryTitle();
  return true;
}

bool CSearchWindow::saveQuery(const std::string& path) {
  vQueryFile file;
  file.name = queryTitle();
  // Without a module the file is still written, with 0 as its module.
  file.moduleId = shownModule ? int32_t(shownModule->getId()) : 0;
  file.kind = 9;
  file.parameters = core->storedForm();
  std::string target = path;
  // The ending is compared without regard to case, so a.VFQ stays as it is and abc becomes
  // abc.vfq. The length is tested first, as the comparison starts four characters before the end.
  if (target.size() < 4 || strcasecmp(target.c_str() + target.size() - 4, ".vfq") != 0)
    target += ".vfq";
  return file.write(target);
}

// Sees the keys before the focused control does; a key that is not passed on by the last line
// never reaches that control.
void CSearchWindow::onCharHook(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) {
    onEnter(event.ControlDown());
    return;
  }
  if (key == WXK_ESCAPE) {
    // Esc closes an open word list first, the window only after.
    if (closeWordDrops(this)) return;
    closeWindow();
    return;
  }
  if (event.ControlDown() && (key == 'A' || key == 'a')) {
    // In a field that takes text, Ctrl+A selects its text; elsewhere it
    // asks for document identifiers.
    wxWindow* focus = FindFocus();
    // A disabled text field does not count, so Ctrl+A there asks for identifiers like anywhere
    // else.
    if (auto* entry = dynamic_cast<wxTextEntry*>(focus); entry && focus->IsEnabled()) {
      entry->SelectAll();
      return;
    }
    if (auto* words = dynamic_cast<CWordEdit*>(focus)) {
      words->runCommand(CWordEdit::cmdSelectAll);
      return;
    }
    wxTextEntryDialog dialog(this, "", wxString::FromUTF8("Идентификатор документа"));
    if (dialog.ShowModal() == wxID_OK) enterDocumentIds(dialog.GetValue());
    return;
  }
  // Empties the current list from any place in the window, also when the focus is not on a list.
  if (event.ControlDown() && key == WXK_DELETE) {
    clearCurrent();
    return;
  }
  event.Skip();
}

// ------------------------------------------------------------------ opener

void vInstallSearchForms(CMainFrame& frame, vQueryHistorySink history) {
  // "Стоп" and "Обновить" of the frame's toolbar act on the search window
  // when it is the active one.
  auto active = [&frame]() -> CSearchWindow* {
    // Null without a notebook, with no page open or with a page of another kind in front; the
    // handlers below then pass the event on.
    wxAuiNotebook* book = frame.children();
    return book ? dynamic_cast<CSearchWindow*>(book->GetCurrentPage()) : nullptr;
  };
  frame.Bind(wxEVT_MENU, [active](wxCommandEvent& event) {
    const int32_t id = vCommandOfWindowId(event.GetId());
    CSearchWindow* window = active();
    if (!window || (id != swStop && id != swRefresh)) {
      // The command is left to the frame's other handlers when it is not one of these two or no
      // search window is in front.
      event.Skip();
      return;
    }
    if (id == swStop)
      window->stopTab();
    else
      window->refreshTab();
  });
  frame.Bind(wxEVT_UPDATE_UI, [active](wxUpdateUIEvent& event) {
    const int32_t id = vCommandOfWindowId(event.GetId());
    CSearchWindow* window = active();
    if (!window || (id != swStop && id != swRefresh)) {
      event.Skip();
      return;
    }
    // Uses the same tests as the commands themselves, so a button is enabled just when pressing it
    // would do something.
    event.Enable(id == swStop ? window->canStopTab() : window->canRefreshTab());
  });
  auto open = [&frame, history](const vOpenRequest& request) {
    // The module comes from the first source that gives one: the query file, then the request's
    // module id, then the current module. Without any the request is refused with false.
    vInfoModule* module = nullptr;
    std::unique_ptr<vPrmList> stored;
    if (!request.path.empty()) {
      vQueryFile file;
      if (file.read(request.path)) {
        module = vActiveModules().findById(file.moduleId);
        if (module && module->canRead()) {
          stored = std::move(file.parameters);
        } else {
          // The module is unknown or cannot be read: the user is told, and the window opens with
          // one of the later sources but without the file's criteria.
          module = nullptr;
          vString text;
          text.format(vToCp1251("Модуль с идентификатором \"%d\", на который установлена закладка "
                                "не подключен или не активен.")
                          .c_str(),
                      int(file.moduleId));
          frame.messageBoxes()->ask(text.c_str(), vMbIconInformation);
        }
      }
    }
    if (!module && request.moduleId) module = vActiveModules().findById(request.moduleId);
    // Criteria handed over with the request (a list's "Поиск в списке...").
    if (auto* handed = std::any_cast<std::shared_ptr<vPrmList>>(&request.payload);
        handed && *handed && module && !stored)
      stored = std::make_unique<vPrmList>(handed->get());
    if (!module) module = vActiveModules().getCurrent();
    if (!module) return false;
    // stored lives until this function returns, so the window has to take over its criteria while
    // it is being constructed.
    auto* window = new CSearchWindow(frame.children(), module, stored.get(), frame.messageBox());
    // Each window gets its own copy of the sink; onSearchAnswered skips the history when none was
    // given.
    window->history = history;
    frame.addChild(window, wxString::FromUTF8("Поиск документов"));
    return true;
  };
  frame.kinds().registerKind(wkSearch, "Поиск документов", open);
  vInstallSearchWizard(frame);
}
