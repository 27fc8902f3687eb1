#include "shell/vwxlistctrl.h"

#include <wx/dc.h>
#include <wx/dcclient.h>
#include <wx/settings.h>

#include "foundation/vcodepage.h"

namespace {

wxString fromCp(const std::string& text) {
  return wxString::FromUTF8(vFromCp1251(text));
}

} // namespace

// The rows: one vector of code page 1251 texts per row.
class CListModel : public wxDataViewVirtualListModel {
 public:
  unsigned GetColumnCount() const override { return columns; }
  wxString GetColumnType(unsigned) const override { return "string"; }
  void GetValueByRow(wxVariant& value, unsigned row, unsigned col) const override {
    const std::vector<std::string>& r = rows[row];
    value = col < r.size() ? fromCp(r[col]) : wxString();
  }
  bool SetValueByRow(const wxVariant&, unsigned, unsigned) override { return false; }
  unsigned GetCount() const override { return unsigned(rows.size()); }

  std::vector<std::vector<std::string>> rows;
  unsigned columns = 0;
};

namespace {

// Draws a cell's text, cut to its width with "..." (the label column with
// offset 4, the others 12); a cut text goes left whatever the alignment.
class CShortTextRenderer : public wxDataViewCustomRenderer {
 public:
  CShortTextRenderer(const CListCtrlEx* list, vCellAlign align, int offset)
      : wxDataViewCustomRenderer("string", wxDATAVIEW_CELL_INERT, wxDVR_DEFAULT_ALIGNMENT),
        list(list), align(align), offset(offset) {}

  bool SetValue(const wxVariant& value) override {
    text = value.GetString();
    return true;
  }
  bool GetValue(wxVariant& value) const override {
    value = text;
    return true;
  }
  // The text's natural size: the toolkit narrows the drawing rectangle to
  // it, and widens it no further than the column, so Render sees the
  // column's width whenever the text does not fit.
  wxSize GetSize() const override {
    const wxWindow* owner = GetOwner() ? GetOwner()->GetOwner() : nullptr;
    if (!owner) return wxSize(40, 20);
    wxClientDC dc(const_cast<wxWindow*>(owner));
    dc.SetFont(owner->GetFont());
    wxSize text = dc.GetTextExtent(this->text);
    return wxSize(text.x + offset, std::max(text.y, owner->GetCharHeight()) + 4);
  }
  bool Render(wxRect cell, wxDC* dc, int state) override {
    bool cut = false;
    std::string bytes = vToCp1251(text.utf8_string());
    const int width = cell.width;
    std::string shown = list->makeShortString(bytes, width, offset, &cut);
    wxString out = fromCp(shown);
    wxRect inner = cell;
    inner.Deflate(offset == vLabelOffset ? 2 : 6, 0);
    int flags = wxALIGN_CENTER_VERTICAL;
    switch (vDrawnAlign(align, cut)) {
      case caRight: flags |= wxALIGN_RIGHT; break;
      case caCentre: flags |= wxALIGN_CENTER_HORIZONTAL; break;
      default: flags |= wxALIGN_LEFT; break;
    }
    wxDCClipper clip(*dc, cell);
    if (state & wxDATAVIEW_CELL_SELECTED)
      dc->SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT));
    dc->DrawLabel(out, inner, flags);
    return true;
  }

 private:
  const CListCtrlEx* list;
  vCellAlign align;
  int offset;
  wxString text;
};

} // namespace

CListCtrlEx::CListCtrlEx(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxDataViewCtrl(parent, id, pos, size, wxDV_SINGLE | wxDV_ROW_LINES) {
  model = new CListModel;
  AssociateModel(model);
  model->DecRef(); // the control holds it
}

CListCtrlEx::~CListCtrlEx() = default;

void CListCtrlEx::addColumn(const wxString& title, vCellAlign align, int width) {
  const unsigned col = unsigned(aligns.size());
  aligns.push_back(align);
  model->columns = unsigned(aligns.size());
  auto* renderer = new CShortTextRenderer(this, align, col == 0 ? vLabelOffset : vCellOffset);
  wxAlignment a = align == caRight ? wxALIGN_RIGHT : align == caCentre ? wxALIGN_CENTER : wxALIGN_LEFT;
  AppendColumn(new wxDataViewColumn(title, renderer, col, width, a, wxDATAVIEW_COL_RESIZABLE));
}

int CListCtrlEx::InsertItem(const std::string& label) {
  model->rows.push_back({label});
  model->RowAppended();
  return int(model->rows.size()) - 1;
}

void CListCtrlEx::SetItemText(int row, int column, const std::string& text) {
  if (row < 0 || row >= int(model->rows.size()) || column < 0) return;
  std::vector<std::string>& r = model->rows[size_t(row)];
  if (r.size() <= size_t(column)) r.resize(size_t(column) + 1);
  r[size_t(column)] = text;
  model->RowChanged(unsigned(row));
}

std::string CListCtrlEx::GetItemText(int row, int column) const {
  if (row < 0 || row >= int(model->rows.size())) return {};
  const std::vector<std::string>& r = model->rows[size_t(row)];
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
  vTextMeasure measure = [&dc](const char* s, int32_t n) {
    // The terminator of the measured points counts as nothing here.
    while (n > 0 && s[n - 1] == '\0') --n;
    if (n <= 0) return int32_t(0);
    return int32_t(dc.GetTextExtent(fromCp(std::string(s, size_t(n)))).x);
  };
  return ::makeShortString(measure, text, width, offset, shortened);
}
