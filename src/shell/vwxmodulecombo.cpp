/*
 * Turns the active modules into rows of text and icon, draws them, and makes the user's choice in
 * the toolbar box the current module. setItems() replaces the rows, the icons and the control's
 * own strings together, so that one row index fits the rows and the strings, and moduleAt() can go
 * straight from a row to its module. Filling drops the selection, which is why Refill(), fill()
 * and refill() each select again afterwards. Toolbar boxes enter themselves in a shared set,
 * through which RefillModuleCombos() reaches them. The helpers for fonts, text position and icons
 * need no box and also serve other windows.
 */
#include "shell/vwxmodulecombo.h"
#include "shell/vwxaccessible.h"

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/renderer.h>
#include <wx/mstream.h>
#include <wx/settings.h>
#include <wx/utils.h>

#include <algorithm>
#include <set>

#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "shell/vappsettings.h"
#include "shell/vmessagebox.h"
#include "shell/vwxcommands.h"
#include "shell/vwxconnutil.h"
#include "shell/vwxsvgicons.h"
#include "shell/vwxmainframe.h"
#include "view/vwxdraw.h"

namespace {

// Made at the first call, so it exists before the first box enters itself. The constructor inserts
// and the destructor erases, so the set holds living boxes only.
std::set<CToolbarModuleCombo*>& toolbarCombos() {
  static std::set<CToolbarModuleCombo*> all;
  return all;
}

// The dropped list: a row per module and one to spare, at most twenty rows
// (less where the screen has no more room).
class ModuleListPopup : public wxVListBoxComboPopup {
 public:
  // Only the width of the inherited size is kept. A maxHeight of 0 or less counts as no limit.
  wxSize GetAdjustedSize(int minWidth, int prefHeight, int maxHeight) override {
    wxSize size = wxVListBoxComboPopup::GetAdjustedSize(minWidth, prefHeight, maxHeight);
    int wanted = vDropDownHeight(vModuleBoxItemHeight, int32_t(GetCount())) + 2;
    if (maxHeight > 0) wanted = std::min(wanted, maxHeight);
    size.y = wanted;
    return size;
  }
};

} // namespace

// With a text height of 13, a leading of 3 and a rect at y 10 that is 20 high, the result is 10 +
// (20 - 16) / 2 = 12.
int CenterTextTop(wxDC& dc, const wxRect& rect) {
  int height = 0, leading = 0;
  dc.GetTextExtent("M", nullptr, &height, nullptr, &leading);
  if (height <= 0) return rect.y;
  const int h = height + leading;
  return h < rect.height ? rect.y + (rect.height - h) / 2 : rect.y;
}

wxFont vWxListFont(const wxWindow* fallback) {
  CMainFrame* frame = CMainFrame::instance();
  if (!frame) return fallback ? fallback->GetFont() : wxNullFont;
  // Made again only when the options changed the font.
  static vLogFont made;
  static wxFont font;
  const vLogFont& wanted = frame->settings().docListFont;
  // IsOk() covers the first call, when the wanted font could equal the empty vLogFont although no
  // font has been made yet.
  if (!font.IsOk() || !(made == wanted)) {
    made = wanted;
    font = vWxFontOf(wanted);
  }
  return font;
}

// The first source that applies is taken: PNG bytes, then raw pixels, then the drawn book. PNG
// bytes that fail to load lead straight to the book.
wxBitmap vWxModuleBitmap(const vModuleIcon& icon) {
  wxImage image;
  if (!icon.png.empty()) {
    wxMemoryInputStream in(icon.png.data(), icon.png.size());
    image.LoadFile(in, wxBITMAP_TYPE_PNG);
  } else if (icon.isOwn() && icon.width > 0 && icon.height > 0 &&
             icon.rgba.size() == size_t(icon.width) * size_t(icon.height) * 4) {
    // The size test above keeps the loops inside the buffer: 16 by 16 pixels need exactly 1024
    // bytes.
    image.Create(icon.width, icon.height);
    image.InitAlpha();
    for (int y = 0; y < icon.height; ++y)
      for (int x = 0; x < icon.width; ++x) {
        // Rows follow each other without padding, four bytes a pixel. In an icon 16 wide, the
        // pixel x 3, y 2 starts at (2 * 16 + 3) * 4 = 140.
        const uint8_t* p = &icon.rgba[(size_t(y) * size_t(icon.width) + size_t(x)) * 4];
        image.SetRGB(x, y, p[0], p[1], p[2]);
        image.SetAlpha(x, y, p[3]);
      }
  }
  if (image.IsOk()) {
    // Scaled to the square without keeping the proportions; the image list of the found modules
    // dialog has 16x16 cells.
    if (image.GetWidth() != 16 || image.GetHeight() != 16)
      image.Rescale(16, 16, wxIMAGE_QUALITY_HIGH);
    return wxBitmap(image);
  }
  // The program's icons: a closed book, its colour by the icon.
  return vWxModuleBookBitmap(icon.programIcon);
}

// ------------------------------------------------------------ base

CModuleComboBase::CModuleComboBase(wxWindow* parent, wxWindowID id, const wxSize& size)
    : wxOwnerDrawnComboBox(parent, id, "", wxDefaultPosition, size, 0, nullptr, wxCB_READONLY) {
  // The combo control takes ownership of the popup.
  SetPopupControl(new ModuleListPopup);
}

CModuleComboBase::~CModuleComboBase() = default;

// Selecting from code sends no wxEVT_COMBOBOX, so the accessible name has to follow here. An n
// outside the rows, such as wxNOT_FOUND, gives an empty name.
void CModuleComboBase::SetSelection(int n) {
  wxOwnerDrawnComboBox::SetSelection(n);
  vSetAccessibleName(this,
                     n >= 0 && unsigned(n) < GetCount() ? GetString(unsigned(n)) : wxString());
}

// Null for no selection (-1), for a row past the end and for a row that stands for no module.
vInfoModule* CModuleComboBase::moduleAt(int row) const {
  return row >= 0 && size_t(row) < rows.size() ? rows[size_t(row)].module : nullptr;
}

// The first matching row wins. When none matches, the selection stays as it was.
bool CModuleComboBase::select(const vInfoModule* module) {
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].module == module) {
      SetSelection(int(i));
      return true;
    }
  return false;
}

void CModuleComboBase::setItems(std::vector<vModuleBoxItem> items) {
  Freeze();
  Clear();
  rows = std::move(items);
  icons.clear();
  // The icon vector is sized by the highest index, not by the number of rows: icons 0, 1 and 4
  // make five slots. Slots that no module fills stay invalid bitmaps, and OnDrawItem() leaves
  // their place blank.
  int most = 0;
  for (const auto& r : rows) most = std::max(most, int(r.icon) + 1);
  icons.resize(size_t(most));
  for (const auto& r : rows)
    if (r.module) icons[size_t(r.icon)] = vWxModuleBitmap(r.module->getIcon());
  for (const auto& r : rows) Append(vWxFromCp(r.text));
  Thaw();
}

wxCoord CModuleComboBase::OnMeasureItem(size_t) const {
  return vModuleBoxItemHeight;
}

wxCoord CModuleComboBase::OnMeasureItemWidth(size_t item) const {
  // -1 tells the control to work out the width itself.
  if (item >= rows.size()) return -1;
  const wxFont font = vWxListFont(this);
  int width = 0;
  GetTextExtent(vWxFromCp(rows[item].text), &width, nullptr, nullptr, nullptr, &font);
  // OnDrawItem() starts the text 19 pixels in (1 + 16 + 2), so 24 leaves 5 to spare. Change both
  // together.
  return width + 24;
}

void CModuleComboBase::OnDrawItem(wxDC& dc, const wxRect& rect, int item, int flags) const {
  if (item < 0 || size_t(item) >= rows.size()) return;
  const vModuleBoxItem& row = rows[size_t(item)];
  const bool grey = drawnGrey(row);
  const bool selected = (flags & wxODCB_PAINTING_SELECTED) != 0;
  wxColour text, back;
  // Grey is tested before selected, so an unusable row never gets the highlight colours.
  if (grey) {
    text = wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT);
    // Where the theme gives no grey, or gives black, a greyed row would look like a usable one.
    if (!text.IsOk() || text == *wxBLACK)
      text = wxSystemSettings::GetColour(wxSYS_COLOUR_INACTIVECAPTIONTEXT);
    back = wxSystemSettings::GetColour(selected ? wxSYS_COLOUR_MENU : wxSYS_COLOUR_WINDOW);
  } else if (selected) {
    text = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT);
    back = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
  } else {
    text = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT);
    back = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
  }
  dc.SetBrush(wxBrush(back));
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.DrawRectangle(rect);
  int x = rect.x + 1;
  if (size_t(row.icon) < icons.size() && icons[size_t(row.icon)].IsOk()) {
    const wxBitmap& b = icons[size_t(row.icon)];
    dc.DrawBitmap(b, x, rect.y + std::max(0, (rect.height - b.GetHeight()) / 2), true);
    x += b.GetWidth() + 2;
  } else {
    // The width of an icon and its gap (16 + 2), so texts line up with or without an icon.
    x += 18;
  }
  dc.SetFont(vWxListFont(this));
  dc.SetTextForeground(text);
  dc.SetTextBackground(back);
  dc.SetBackgroundMode(wxBRUSHSTYLE_SOLID);
  {
    // The block ends the clipping before the focus rectangle is drawn.
    wxDCClipper clip(dc, rect);
    dc.DrawText(vWxFromCp(row.text), x, CenterTextTop(dc, rect));
  }
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  // The item with the focus: the current row of the dropped list, or the
  // box's own field while the box has the focus.
  if (flags & wxODCB_PAINTING_SELECTED)
    wxRendererNative::Get().DrawFocusRect(const_cast<CModuleComboBase*>(this), dc, rect);
}

// ------------------------------------------------------------ toolbar

CToolbarModuleCombo::CToolbarModuleCombo(wxWindow* parent, wxWindowID id, const wxSize& size)
    : CModuleComboBase(parent, id, size) {
  SetName("moduleCombo");
  toolbarCombos().insert(this);
  Bind(wxEVT_COMBOBOX, &CToolbarModuleCombo::onSelect, this);
  // Refill() selects without an event, so making a box never changes the current module.
  Refill();
}

CToolbarModuleCombo::~CToolbarModuleCombo() {
  toolbarCombos().erase(this);
}

void CToolbarModuleCombo::Refill() {
  vInfoModuleList& list = vActiveModules();
  setItems(vToolbarItems(list, vWxSingleModulesOnly()));
  vInfoModule* current = list.getCurrent();
  if (!current || !select(current)) {
    // The first row is only shown; the list's current module is not changed by it.
    if (!rows.empty()) SetSelection(0);
  }
}

void CToolbarModuleCombo::SelectModuleCommand() {
  SetFocus();
  WarpPointer(GetSize().x / 2, GetSize().y / 2);
  Popup();
}

void CToolbarModuleCombo::onSelect(wxCommandEvent&) {
  // The user's choice need not pass through SetSelection(), so the name is set here too.
  vSetAccessibleName(this, GetSelection() >= 0 ? GetString(unsigned(GetSelection())) : wxString());
  vInfoModule* m = moduleAt(GetSelection());
  if (!m) return;
  // Comes before the rest, so that the search window, the Assistant and onChosen find the new
  // module current.
  vActiveModules().setCurrentById(int32_t(m->getId()));
  CMainFrame* frame = CMainFrame::instance();
  if (frame && frame->settings().startOptions[soSearchOnModuleChoice] != 0) {
    frame->commands().openSearchWindow();
  } else {
    wxWindow* main = wxGetTopLevelParent(this);
    if (main) main->SetFocus();
    // The Assistant of the frame's boxes.
    if (frame) {
      frame->messageBoxes()->event("ModuleChanged", main);
      frame->messageBoxes()->idleEvent("StartProgram", main);
    }
  }
  if (onChosen) onChosen(m);
}

void RefillModuleCombos() {
  for (CToolbarModuleCombo* c : toolbarCombos()) c->Refill();
}

// ------------------------------------------------------------ dialog box

CModuleCombo::CModuleCombo(wxWindow* parent, wxWindowID id)
    : CModuleComboBase(parent, id, wxSize(280, -1)) {
  SetName("moduleCombo");
}

void CModuleCombo::fill(uint32_t requiredRights) {
  // Kept for refill(), which builds its rows with the same rights, and for getSelected(), which
  // tests against them.
  required = requiredRights;
  vInfoModuleList& list = vActiveModules();
  setItems(vComboItems(list, required, nameOnly, false));
  if (vInfoModule* current = list.getCurrent()) select(current);
}

void CModuleCombo::refill(vInfoModule* module) {
  // The chosen module must be read before setItems() replaces the rows. select() only compares the
  // pointer, so a module that has left the list simply leaves nothing selected.
  if (!module) module = moduleAt(GetSelection());
  setItems(vComboItems(vActiveModules(), required, nameOnly, vWxSingleModulesOnly()));
  if (module) select(module);
}

vInfoModule* CModuleCombo::getSelected() const {
  vInfoModule* m = moduleAt(GetSelection());
  // Every required bit must be set: with required 6, flags 7 pass (7 & 6 = 6) and flags 5 fail (5
  // & 6 = 4). With required 0 any module passes.
  return m && (m->getFlags() & required) == required ? m : nullptr;
}

bool CModuleCombo::drawnGrey(const vModuleBoxItem& item) const {
  // A disabled box greys all its rows, whatever their own state.
  return item.grey || !IsEnabled();
}
