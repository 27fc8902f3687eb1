/*
 * Shows the values of one document field in a virtual list box and puts the marked ones into the
 * search sheet's criteria or exclusions. The box holds no values itself: it turns keys, clicks,
 * typing and scrolling into calls on its value model, which answers through the box's on...
 * callbacks so that it repaints, scrolls and moves the scroll bar's thumb. The page around it adds
 * buttons, the scroll bar and, for filterable fields, a prefix filter with a history. The box must
 * be attached to a module before use, and the height it is shown at decides how many rows the
 * model works with.
 */
#include "searchforms/vwxvaluelist.h"

#include <cstdlib>

#include <wx/checkbox.h>
#include <wx/clipbrd.h>
#include <wx/combobox.h>
#include <wx/dataobj.h>
#include <wx/dcmemory.h>
#include <wx/listctrl.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "connect/vinfomodule.h"
#include "foundation/vcodepage.h"
#include "searchforms/vsearchsheetcore.h"
#include "shell/vappsettings.h"
#include "shell/vwximagebutton.h"
#include "shell/vwxmainframe.h"
#include "storage/vsscheme.h"
#include "view/vwxtext.h"

namespace {

// Draws a 20 by 20 button picture: a cross for art 1, else an arrow. Pressed shifts the strokes
// one pixel right and down, so the cross runs from 6,6 to 16,16 instead of 5,5 to 15,15.
wxBitmap drawSmallArt(int32_t art, bool pressed, bool disabled) {
  wxBitmap b(20, 20);
  wxMemoryDC dc(b);
  dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
  dc.Clear();
  const wxColour ink = disabled ? wxColour(160, 160, 160) : wxColour(20, 40, 120);
  const int s = pressed ? 1 : 0;
  if (art == 1) {
    dc.SetPen(wxPen(disabled ? ink : wxColour(170, 30, 30), 2));
    dc.DrawLine(5 + s, 5 + s, 15 + s, 15 + s);
    dc.DrawLine(15 + s, 5 + s, 5 + s, 15 + s);
  } else {
    dc.SetPen(wxPen(ink, 2));
    dc.DrawLine(4 + s, 10 + s, 16 + s, 10 + s);
    dc.DrawLine(11 + s, 5 + s, 16 + s, 10 + s);
    dc.DrawLine(11 + s, 15 + s, 16 + s, 10 + s);
  }
  // The bitmap must leave the DC before it is handed out; one still selected cannot be used
  // reliably elsewhere.
  dc.SelectObject(wxNullBitmap);
  return b;
}

// Filter texts live in the main frame's settings; without a frame a static list shared by the
// whole process stands in. The result is a reference, so what a caller adds stays.
vStringHistory& catalogHistory() {
  static vStringHistory own;
  CMainFrame* frame = CMainFrame::instance();
  return frame ? frame->settings().catalogHistory : own;
}

// True when w is target or lies anywhere below it. A hit test can return the child window that
// holds a list's rows, so comparing with the list alone would miss it.
bool inside(wxWindow* w, wxWindow* target) {
  for (; w; w = w->GetParent())
    if (w == target) return true;
  return false;
}

} // namespace

CImageButton* vSmallArtButton(wxWindow* parent, wxWindowID id, int32_t art, const wxString& name,
                              const wxString& tip) {
  auto* b = new CImageButton(parent, id, name);
  // The normal picture is given twice, so only the pressed and disabled states look different.
  b->LoadBitmaps(drawSmallArt(art, false, false), drawSmallArt(art, true, false),
                 drawSmallArt(art, false, false), drawSmallArt(art, false, true));
  b->SetToolTip(tip);
  b->SetLabel(tip);
  return b;
}

// ------------------------------------------------------------------ list box

CValueListBox::CValueListBox(wxWindow* parent, wxWindowID id)
    : wxVListBox(parent, id, wxDefaultPosition, wxSize(200, 90), wxBORDER_SUNKEN | wxWANTS_CHARS,
                 "valueList") {
  // fitRows divides the client height by this row height.
  row = GetCharHeight() + 5;
  SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
  values.setView(this);
  // These handlers run before wxVListBox's own; where one does not Skip, the base class does not
  // change the selection and the model alone decides the current row.
  Bind(wxEVT_KEY_DOWN, &CValueListBox::onKeyDown, this);
  Bind(wxEVT_CHAR, &CValueListBox::onChar, this);
  Bind(wxEVT_LEFT_DOWN, &CValueListBox::onLeftDown, this);
  Bind(wxEVT_LEFT_UP, &CValueListBox::onLeftUp, this);
  Bind(wxEVT_RIGHT_DOWN, &CValueListBox::onRightDown, this);
  Bind(wxEVT_LEFT_DCLICK, &CValueListBox::onDoubleClick, this);
  Bind(wxEVT_MOTION, &CValueListBox::onMotion, this);
  Bind(wxEVT_MOUSEWHEEL, &CValueListBox::onWheel, this);
  Bind(wxEVT_SIZE, &CValueListBox::onSize, this);
  // The first values are asked when the list is first shown whole rows high.
  Bind(wxEVT_IDLE, [this](wxIdleEvent& e) {
    // A page size of 0 means no rows have been fitted yet, so this tries again at each idle moment
    // until the box is on screen and at least one row high.
    e.Skip();
    if (values.pageSize() == 0 && IsShownOnScreen()) fitRows();
  });
}

// The view is taken away first, so that nothing stop() sets off can call back into a box being
// destroyed.
CValueListBox::~CValueListBox() {
  values.setView(nullptr);
  values.stop();
}

void CValueListBox::attach(vInfoModule* module, wxScrollBar* b, vSearchSheetCore* sheet,
                           uint32_t code, int32_t target, int32_t fieldId) {
  bar = b;
  values.attach(module, sheet, code, target, fieldId);
  // Range 101 with a thumb of 1 gives positions 0 to 100, the same scale onScroll uses for its
  // jumps to top (0) and bottom (100). It starts in the middle.
  if (bar) bar->SetScrollbar(50, 1, 101, 10);
}

// Counts whole rows only: a client height of 100 with rows of 18 gives 5. With no room for one row
// it leaves the model as it was, so a later idle or size event can do the work.
void CValueListBox::fitRows() {
  const int rows = GetClientSize().y / std::max(row, 1);
  if (rows <= 0) return;
  values.setEnabled(IsEnabled());
  values.fitRows(rows, int32_t(GetVisibleRowsBegin()));
}

void CValueListBox::updateScrollPos() {
  if (bar) bar->SetThumbPosition(values.scrollPos());
}

// The selection is set only when it lies within the new count, as wxVListBox does not accept an
// index outside it. Refresh is needed even at an equal count, since the texts may differ.
void CValueListBox::onValuesChanged() {
  if (GetItemCount() != size_t(values.count())) SetItemCount(size_t(values.count()));
  if (values.current() >= 0 && values.current() < values.count()) SetSelection(values.current());
  Refresh();
}

// The item count is brought up to date first, because the new current row may lie beyond the old
// one.
void CValueListBox::onCurrentChanged(int32_t index) {
  if (GetItemCount() != size_t(values.count())) SetItemCount(size_t(values.count()));
  SetSelection(index);
  // Scrolls no further than needed: a row above the view becomes the top one, a row below it the
  // last. With index 12 and a page of 5, row 8 goes to the top and 8 to 12 show.
  if (!IsRowVisible(size_t(index))) {
    if (size_t(index) < GetVisibleRowsBegin())
      ScrollToRow(size_t(index));
    else
      ScrollToRow(size_t(std::max(0, index - values.pageSize() + 1)));
  }
  updateScrollPos();
  Refresh();
  if (onCurrent) onCurrent();
}

void CValueListBox::onBeep() {
  wxBell();
}

// Rows are fitted before onAnswer runs, so its handler finds the model matched to the present
// height.
void CValueListBox::onAnswerEnded() {
  fitRows();
  if (onAnswer) onAnswer();
}

// The highlight shows marked rows, not the current one; OnDrawItem sets that apart with a dotted
// frame.
void CValueListBox::OnDrawBackground(wxDC& dc, const wxRect& rect, size_t n) const {
  const bool marked = values.isMarked(int32_t(n));
  dc.SetBrush(
      wxBrush(wxSystemSettings::GetColour(marked ? wxSYS_COLOUR_HIGHLIGHT : wxSYS_COLOUR_WINDOW)));
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.DrawRectangle(rect);
}

void CValueListBox::OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const {
  // The box's item count can lag behind the model's until the next callback, so a row past the end
  // is left blank.
  if (n >= size_t(values.count())) return;
  const vValueItem& item = values.item(int32_t(n));
  const bool marked = values.isMarked(int32_t(n));
  const int len = item.text.getLength();
  // A value ending in '*' is drawn blue unless it is marked, when the highlight's text colour
  // wins.
  const bool star = len > 0 && item.text.c_str()[len - 1] == '*';
  const wxColour normal = marked ? wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT)
                          : star ? wxColour(0, 0, 200)
                                 : wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT);
  dc.SetFont(GetFont());
  const wxString text = vWxFromCp(item.text.c_str());
  const int y = rect.y + (rect.height - dc.GetCharHeight()) / 2;
  int x = rect.x + 2;
  const int typed = values.typedText().getLength();
  dc.SetClippingRegion(rect);
  // On the current row the part already typed is red. It is cut by length alone: with 2 characters
  // typed, "abcd" shows "ab" in red and "cd" after it at the measured width. The lengths count
  // code page bytes, which is why onChar lets only one-byte characters through.
  if (values.getTarget() != vValueListModel::fixedTarget && typed > 0 &&
      int32_t(n) == values.current() && typed <= len) {
    const wxString head = vWxFromCp(std::string(item.text.c_str(), size_t(typed)).c_str());
    dc.SetTextForeground(wxColour(200, 0, 0));
    dc.DrawText(head, x, y);
    x += dc.GetTextExtent(head).x;
    dc.SetTextForeground(normal);
    dc.DrawText(vWxFromCp(item.text.c_str() + typed), x, y);
  } else {
    dc.SetTextForeground(normal);
    dc.DrawText(text, x, y);
  }
  dc.DestroyClippingRegion();
  if (int32_t(n) == values.current() && HasFocus()) {
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT), 1, wxPENSTYLE_DOT));
    dc.DrawRectangle(wxRect(rect).Deflate(1));
  }
}

void CValueListBox::onKeyDown(wxKeyEvent& event) {
  const bool ctrl = event.ControlDown();
  const bool shift = event.ShiftDown();
  switch (event.GetKeyCode()) {
    case WXK_PAGEUP:
      values.key(vValueListModel::keyPageUp);
      break;
    case WXK_PAGEDOWN:
      values.key(vValueListModel::keyPageDown);
      break;
    case WXK_HOME:
      // Plain Home and End go to the first and last of the values the model holds now; with Ctrl
      // the model gets its own key and decides.
      if (ctrl)
        values.key(vValueListModel::keyHome);
      else
        values.selectItem(0);
      break;
    case WXK_END:
      if (ctrl)
        values.key(vValueListModel::keyEnd);
      else
        values.selectItem(values.count() - 1);
      break;
    case WXK_UP:
    case WXK_LEFT:
      values.key(vValueListModel::keyUp);
      break;
    case WXK_DOWN:
    case WXK_RIGHT:
      // Ctrl+Down is treated as adding to the query, so the owner is told through onAdded as after
      // a drop.
      values.key(vValueListModel::keyDown, ctrl);
      if (ctrl && onAdded) onAdded();
      break;
    case WXK_INSERT: {
      std::string clip;
      // The clipboard is read only for Shift+Insert. If it cannot be opened or holds no text, the
      // model gets an empty string.
      if (shift && wxTheClipboard->Open()) {
        wxTextDataObject data;
        if (wxTheClipboard->GetData(data)) clip = vWxToCpString(data.GetText());
        wxTheClipboard->Close();
      }
      values.key(vValueListModel::keyInsert, ctrl, shift, clip.c_str());
      break;
    }
    default:
      // Without Skip wxWidgets would send no character event, and onChar would never see the
      // typing.
      event.Skip();
      return;
  }
  Refresh();
}

void CValueListBox::onChar(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  if (key == WXK_BACK) {
    values.typeChar(8);
    Refresh();
    return;
  }
  const wxChar u = event.GetUnicodeKey();
  if (u == WXK_NONE || u < 32 || event.ControlDown()) {
    event.Skip();
    return;
  }
  const std::string c = vWxToCpString(wxString(u));
  // A character that does not become exactly one code page byte is dropped. The cast below keeps
  // bytes above 127 positive: 192 would turn into -64 where char is signed.
  if (c.size() != 1) return;
  values.typeChar((unsigned char)c[0]);
  Refresh();
}

// Also checks the model's count, as the box may still show rows the model no longer has.
int CValueListBox::rowAt(const wxPoint& p) const {
  const int n = VirtualHitTest(p.y);
  return n >= 0 && n < values.count() ? n : wxNOT_FOUND;
}

void CValueListBox::onLeftDown(wxMouseEvent& event) {
  SetFocus();
  const int n = rowAt(event.GetPosition());
  // Clears the typed text before the clicked row is selected, so the new row does not get a red
  // head from it.
  values.key(-1); // the typed text goes
  if (n != wxNOT_FOUND) {
    values.selectItem(n);
    if (event.ControlDown()) values.toggleMark(n);
  }
  dragStart = event.GetPosition();
  dragging = false;
  Refresh();
}

void CValueListBox::onMotion(wxMouseEvent& event) {
  if (!event.LeftIsDown() || values.count() == 0) {
    event.Skip();
    return;
  }
  const wxPoint d = event.GetPosition() - dragStart;
  // A drag starts once the horizontal and vertical distances together pass 6 pixels: 4 and 2 is
  // still a click, 4 and 3 a drag. This keeps a shaky click from dropping values.
  if (!dragging && std::abs(d.x) + std::abs(d.y) > 6) {
    dragging = true;
    SetCursor(wxCursor(wxCURSOR_HAND));
  }
}

void CValueListBox::onLeftUp(wxMouseEvent& event) {
  if (!dragging) {
    event.Skip();
    return;
  }
  // The drag state and cursor are reset before any early return, so a release over nothing useful
  // ends the drag too.
  dragging = false;
  SetCursor(wxNullCursor);
  vSearchSheetCore* sheet = values.getSheet();
  wxWindow* under = wxFindWindowAtPoint(ClientToScreen(event.GetPosition()));
  if (!sheet || !under) return;
  // The first drop target feeds the criteria, the second the exclusions, whichever list is
  // current. Released elsewhere, nothing is added and onAdded stays silent.
  if (drops[0] && inside(under, drops[0]))
    values.addMarkedTo(&sheet->criteriaList());
  else if (drops[1] && inside(under, drops[1]))
    values.addMarkedTo(&sheet->exclusionList());
  else
    return;
  if (onAdded) onAdded();
}

void CValueListBox::onRightDown(wxMouseEvent& event) {
  const int n = rowAt(event.GetPosition());
  if (n == wxNOT_FOUND) return;
  values.selectItem(n);
  values.toggleMark(n);
}

void CValueListBox::onDoubleClick(wxMouseEvent& event) {
  const int n = rowAt(event.GetPosition());
  if (n != wxNOT_FOUND) values.selectItem(n);
  // With a sheet, a double click adds to its current list, even when it lands below the last row.
  // Without one the box serves as a plain chooser, and only a hit on a row activates.
  if (vSearchSheetCore* sheet = values.getSheet()) {
    values.addMarkedTo(&sheet->currentList());
    if (onAdded) onAdded();
  } else if (n != wxNOT_FOUND && onActivated) {
    onActivated();
  }
}

void CValueListBox::onWheel(wxMouseEvent& event) {
  values.move(event.GetWheelRotation() <= 0 ? vValueListModel::moveDown : vValueListModel::moveUp);
}

void CValueListBox::onSize(wxSizeEvent& event) {
  event.Skip();
  // Put off until the base class has handled the new size, so fitRows reads settled measures. A
  // hidden box is left to the idle handler.
  if (IsShownOnScreen()) CallAfter([this] { fitRows(); });
}

// ------------------------------------------------------------------ page

CFieldValuesPage::CFieldValuesPage(wxWindow* parent, vInfoModule* m, vSearchSheetCore& s,
                                   int32_t field)
    : CSearchPagePanel(parent, spFieldValues), sheet(s) {
  // Without a module, scheme or matching field, the page takes the document kind caption below and
  // gets no filter row.
  vsTemplate* scheme = m ? m->getScheme() : nullptr;
  vsField* f = scheme ? scheme->findField(field) : nullptr;
  const wxString name = f ? vWxFromCp(f->getName()) : wxString::FromUTF8("Вид документа");
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* top = new wxBoxSizer(wxHORIZONTAL);
  top->Add(new wxStaticText(this, wxID_ANY, name), 1, wxALIGN_CENTRE_VERTICAL);
  clearButton =
      vSmallArtButton(this, 171, 1, "clearMarks", wxString::FromUTF8("Отменить выделение"));
  addButton = vSmallArtButton(this, 170, 0, "addValues", wxString::FromUTF8("Включить в запрос"));
  top->Add(clearButton, 0, wxLEFT, 2);
  top->Add(addButton, 0, wxLEFT, 2);
  sizer->Add(top, 0, wxEXPAND | wxALL, 3);
  auto* middle = new wxBoxSizer(wxHORIZONTAL);
  values = new CValueListBox(this, 1000);
  values->SetName(name);
  values->SetToolTip(name);
  bar = new wxScrollBar(this, 1160, wxDefaultPosition, wxDefaultSize, wxSB_VERTICAL);
  middle->Add(values, 1, wxEXPAND);
  middle->Add(bar, 0, wxEXPAND);
  sizer->Add(middle, 1, wxEXPAND | wxLEFT | wxRIGHT, 3);
  if (f && f->isFilterable()) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    filter = new wxComboBox(this, 1044, "", wxDefaultPosition, wxDefaultSize, 0, nullptr,
                            wxTE_PROCESS_ENTER, wxDefaultValidator, "valueFilter");
    for (const std::string& e : catalogHistory().entries()) filter->Append(vWxFromCp(e.c_str()));
    filterOn = new wxCheckBox(this, 1045, wxString::FromUTF8("Фильтр"));
    row->Add(filter, 1, wxALIGN_CENTRE_VERTICAL);
    row->Add(filterOn, 0, wxALIGN_CENTRE_VERTICAL | wxLEFT, 4);
    sizer->Add(row, 0, wxEXPAND | wxALL, 3);
    filterOn->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { applyFilter(); });
    // SetValue raises no checkbox event, so the filter has to be applied by hand here.
    filter->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) {
      filterOn->SetValue(true);
      applyFilter();
    });
  }
  SetSizer(sizer);
  addButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { addMarked(); });
  clearButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { values->model().clearMarks(); });
  // Thumb tracking is left out on purpose of the list: values move only when the thumb is
  // released, not at each pixel of the drag.
  for (auto type :
       {wxEVT_SCROLL_LINEUP, wxEVT_SCROLL_LINEDOWN, wxEVT_SCROLL_PAGEUP, wxEVT_SCROLL_PAGEDOWN,
        wxEVT_SCROLL_THUMBRELEASE, wxEVT_SCROLL_TOP, wxEVT_SCROLL_BOTTOM})
    bar->Bind(type, &CFieldValuesPage::onScroll, this);
  // The scroll bar must exist by now, since attach sets its range. The sheet given here is the one
  // the box's drops and double clicks add to.
  values->attach(m, bar, &s, 88, 1, field);
  // The lists of the window take drops.
  CallAfter([this] {
    // This runs after the current event, when a search window still being built has its lists.
    // Under another parent, such as a preview, no targets are set and a drag adds nothing.
    for (wxWindow* w = GetParent(); w; w = w->GetParent())
      if (auto* window = dynamic_cast<CSearchWindow*>(w)) {
        values->setDropTargets(window->criteriaList(), window->exclusionList());
        break;
      }
  });
}

void CFieldValuesPage::onScroll(wxScrollEvent& event) {
  vValueListModel& model = values->model();
  const wxEventType t = event.GetEventType();
  if (t == wxEVT_SCROLL_LINEUP)
    model.move(vValueListModel::moveUp);
  else if (t == wxEVT_SCROLL_LINEDOWN)
    model.move(vValueListModel::moveDown);
  else if (t == wxEVT_SCROLL_PAGEUP)
    model.move(vValueListModel::movePageUp);
  else if (t == wxEVT_SCROLL_PAGEDOWN)
    model.move(vValueListModel::movePageDown);
  else if (t == wxEVT_SCROLL_TOP)
    model.move(vValueListModel::moveTo, 0);
  else if (t == wxEVT_SCROLL_BOTTOM)
    model.move(vValueListModel::moveTo, 100);
  else
    model.move(vValueListModel::moveTo, event.GetPosition());
  // Line and page steps hand the focus to the list so the keys go on from there; jumps and thumb
  // releases leave it where it was.
  if (t != wxEVT_SCROLL_TOP && t != wxEVT_SCROLL_BOTTOM && t != wxEVT_SCROLL_THUMBRELEASE)
    values->SetFocus();
  // The bar has already moved its thumb by its own step; this puts it back to the place the model
  // reports.
  values->updateScrollPos();
}

void CFieldValuesPage::addMarked() {
  values->model().addMarkedTo(&sheet.currentList());
}

// Only the value list counts: with the focus in the filter or on a button the answer is false and
// nothing is added.
bool CFieldValuesPage::takeFocused(wxWindow* focus) {
  if (focus != values) return false;
  addMarked();
  return true;
}

// Unticked, it frees the text for editing and drops the prefix; ticked, it applies the text and
// locks it until the box is unticked. Fields without a filter row leave at once.
void CFieldValuesPage::applyFilter() {
  if (!filter || !filterOn) return;
  if (!filterOn->GetValue()) {
    filter->Enable();
    filter->SetFocus();
    values->model().setPrefix("");
    return;
  }
  filterOn->SetFocus();
  const wxString text = filter->GetValue();
  if (text.IsEmpty()) {
    wxBell();
    // An empty text cannot filter, so the tick is taken back; this raises no event and does not
    // run the method again.
    filterOn->SetValue(false);
    return;
  }
  const std::string cpText = vWxToCpString(text);
  vStringHistory& history = catalogHistory();
  history.add(cpText);
  // The drop-down is rebuilt from the history. Clear also wipes the edit text, hence the copy
  // taken above and put back below.
  filter->Clear();
  for (const std::string& e : history.entries()) filter->Append(vWxFromCp(e.c_str()));
  filter->SetValue(text);
  values->model().setPrefix(cpText.c_str());
  // The focus moves to the list before the filter is disabled, so it never rests on a disabled
  // control.
  values->SetFocus();
  filter->Disable();
}
