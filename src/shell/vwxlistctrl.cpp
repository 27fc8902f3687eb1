/*
 * Stores rows of code page 1251 texts in a virtual model and shows them through a data view,
 * cutting a text to its column only when the control fetches the cell. The stored texts stay
 * whole, so reading one back gives the full text whatever the column's width. The list's methods
 * change the stored rows first and then notify the model, and the renderer chooses the alignment
 * from the text that reaches it. The derived list adds a context menu and passes the chosen
 * command on to the top-level window.
 */
#include "shell/vwxlistctrl.h"

#include <wx/dc.h>
#include <wx/dcclient.h>
#include <wx/menu.h>
#include <wx/settings.h>

#include <memory>

#include "foundation/vcodepage.h"
#include "view/vwxtext.h"

// The rows: one vector of code page 1251 texts per row. A cell's value is
// its text cut to the column's present width, so what a screen reader reads
// is what the row shows.
class CListModel : public wxDataViewVirtualListModel {
 public:
  explicit CListModel(const CListCtrlEx* list) : list(list) {}
  unsigned GetColumnCount() const override { return columns; }
  wxString GetColumnType(unsigned) const override { return "string"; }
  // The row index is used unchecked, so every change in the number of rows has to be reported to
  // the model. A row may hold fewer texts than there are columns; cells past its end read as
  // empty.
  void GetValueByRow(wxVariant& value, unsigned row, unsigned col) const override {
    const std::vector<std::string>& r = rows[row];
    std::string text = col < r.size() ? r[col] : std::string();
    const wxDataViewColumn* column = list->GetColumnCount() > col ? list->GetColumn(col) : nullptr;
    // A column not laid out yet (width 0) shows its texts whole.
    if (column && column->GetWidth() > 0 && !text.empty())
      text = list->makeShortString(text, column->GetWidth(), col == 0 ? vLabelOffset : vCellOffset);
    value = vWxFromCp(text);
  }
  // Refuses edits coming from the control; texts change through SetItemText, which also signals
  // the row.
  bool SetValueByRow(const wxVariant&, unsigned, unsigned) override { return false; }
  unsigned GetCount() const override { return unsigned(rows.size()); }

  // Not owned: the control holds the model, and the model asks the control back for column widths
  // and text measuring.
  const CListCtrlEx* list;
  std::vector<std::vector<std::string>> rows;
  unsigned columns = 0;
};

namespace {

// The toolkit's text cell (which a screen reader reads), aligned as its
// column except that a cut text always starts at the left.
class CShortTextRenderer : public wxDataViewTextRenderer {
 public:
  explicit CShortTextRenderer(vCellAlign align) : align(align) {}
  bool SetValue(const wxVariant& value) override {
    const wxString text = value.GetString();
    // The ending is the only sign of a cut that reaches the renderer, so it must match what the
    // shortening appends.
    const bool cut = text.EndsWith("...");
    // One renderer serves all cells of its column, so each branch sets the alignment, the default
    // one too; otherwise a cell would keep that of the cell drawn before it.
    switch (vDrawnAlign(align, cut)) {
      case caRight:
        SetAlignment(wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL);
        break;
      case caCentre:
        SetAlignment(wxALIGN_CENTER);
        break;
      default:
        SetAlignment(wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL);
        break;
    }
    return wxDataViewTextRenderer::SetValue(value);
  }

 private:
  vCellAlign align;
};

} // namespace

CListCtrlEx::CListCtrlEx(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxDataViewCtrl(parent, id, pos, size, wxDV_SINGLE | wxDV_ROW_LINES) {
  model = new CListModel(this);
  // The new model starts with one reference and the control adds its own. Dropping the first
  // leaves the control as sole holder, and the raw pointer stays usable while the control keeps
  // the model.
  AssociateModel(model);
  model->DecRef(); // the control holds it
}

CListCtrlEx::~CListCtrlEx() = default;

void CListCtrlEx::addColumn(const wxString& title, vCellAlign align, int width) {
  // Taken before the alignment is appended, so it is the new column's index: with two columns
  // present it is 2, and the model then reports 3.
  const unsigned col = unsigned(aligns.size());
  aligns.push_back(align);
  model->columns = unsigned(aligns.size());
  auto* renderer = new CShortTextRenderer(align);
  wxAlignment a = align == caRight    ? wxALIGN_RIGHT
                  : align == caCentre ? wxALIGN_CENTER
                                      : wxALIGN_LEFT;
  AppendColumn(new wxDataViewColumn(title, renderer, col, width, a, wxDATAVIEW_COL_RESIZABLE));
}

int CListCtrlEx::InsertItem(const std::string& label) {
  model->rows.push_back({label});
  // Sent after the row is stored, because the control may ask for the new row's cells as soon as
  // it is told.
  model->RowAppended();
  return int(model->rows.size()) - 1;
}

void CListCtrlEx::SetItemText(int row, int column, const std::string& text) {
  if (row < 0 || row >= int(model->rows.size()) || column < 0) return;
  std::vector<std::string>& r = model->rows[size_t(row)];
  // A row starts with its label alone and grows on demand: setting column 3 first makes four
  // texts, with 1 and 2 empty.
  if (r.size() <= size_t(column)) r.resize(size_t(column) + 1);
  r[size_t(column)] = text;
  model->RowChanged(unsigned(row));
}

std::string CListCtrlEx::GetItemText(int row, int column) const {
  if (row < 0 || row >= int(model->rows.size())) return {};
  const std::vector<std::string>& r = model->rows[size_t(row)];
  // A negative column becomes a huge unsigned number, fails this test and gives an empty text.
  return size_t(column) < r.size() ? r[size_t(column)] : std::string();
}

int CListCtrlEx::GetItemCount() const {
  return int(model->rows.size());
}

void CListCtrlEx::DeleteAllItems() {
  model->rows.clear();
  model->Reset(0);
}

void CListCtrlEx::SelectRow(int row) {
  // An index out of range leaves the present selection as it is.
  if (row < 0 || row >= GetItemCount()) return;
  wxDataViewItem item = model->GetItem(unsigned(row));
  Select(item);
  SetCurrentItem(item);
  EnsureVisible(item);
}

int CListCtrlEx::GetSelectedRow() const {
  wxDataViewItem item = GetSelection();
  return item.IsOk() ? int(model->GetRow(item)) : -1;
}

std::string CListCtrlEx::makeShortString(const std::string& text, int width, int offset,
                                         bool* shortened) const {
  wxClientDC dc(const_cast<CListCtrlEx*>(this));
  dc.SetFont(GetFont());
  // Holds the device context by reference, so it may be used only during this call. Code page 1251
  // has one byte per character, so a prefix of any length ends on a whole character.
  vTextMeasure measure = [&dc](const char* s, int32_t n) {
    // The terminator of the measured points counts as nothing here.
    while (n > 0 && s[n - 1] == '\0') --n;
    if (n <= 0) return int32_t(0);
    return int32_t(dc.GetTextExtent(vWxFromCp(std::string(s, size_t(n)))).x);
  };
  return ::makeShortString(measure, text, width, offset, shortened);
}

// ---- the bookmark view's list ----

const CContextListCtrl::Item CContextListCtrl::menuItems[10] = {{57635, "Вырезать"},
                                                                {57634, "Копировать"},
                                                                {57637, "Вставить"},
                                                                {0, nullptr},
                                                                {32867, "Добавить папку"},
                                                                {33171, "Добавить путь"},
                                                                {33170, "Переименовать"},
                                                                {57632, "Удалить"},
                                                                {0, nullptr},
                                                                {32871, "Свойства..."}};

CContextListCtrl::CContextListCtrl(wxWindow* parent, wxWindowID id) : CListCtrlEx(parent, id) {
  SetName("contextList");
  // The right button, and the keyboard's menu requests (Shift+F10, the menu
  // key), which the toolkit reports as a context-menu request at no point.
  Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent& e) {
    wxPoint at =
        e.GetPosition() == wxDefaultPosition ? wxPoint(5, 5) : ScreenToClient(e.GetPosition());
    showMenu(at);
  });
  // Shift+F10 is not skipped, so it ends here even when showMenu declines; other keys go on to the
  // list.
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
    if (e.GetKeyCode() == WXK_F10 && e.ShiftDown() && !e.ControlDown() && !e.AltDown()) {
      showMenu(wxPoint(5, 5));
      return;
    }
    e.Skip();
  });
}

wxMenu* CContextListCtrl::makeMenu() {
  auto* menu = new wxMenu;
  for (const Item& item : menuItems) {
    if (item.command == 0)
      menu->AppendSeparator();
    else
      menu->Append(menuId(item.command), wxString::FromUTF8(item.text));
  }
  return menu;
}

bool CContextListCtrl::showMenu(const wxPoint& at) {
  // The label edit keeps its keys.
  for (unsigned i = 0; i < GetColumnCount(); ++i)
    if (GetColumn(i)->GetRenderer() && GetColumn(i)->GetRenderer()->GetEditorCtrl()) return false;
  // PopupMenu returns once the menu has closed, so the menu can be freed at the end of this
  // method.
  std::unique_ptr<wxMenu> menu(makeMenu());
  wxWindow* top = wxGetTopLevelParent(this);
  // The commands go to the top-level window (the main frame).
  menu->Bind(wxEVT_MENU, [top](wxCommandEvent& e) {
    // A fresh event carries just the id. The original is not skipped, so it does not also climb
    // from the list to the top-level window and run the command twice.
    wxCommandEvent command(wxEVT_MENU, e.GetId());
    if (top) top->ProcessWindowEvent(command);
  });
  PopupMenu(menu.get(), at);
  return true;
}
