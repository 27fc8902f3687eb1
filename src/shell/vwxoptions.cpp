/*
 * Runs the options dialog, a property sheet whose pages edit page models through ordinary controls
 * and a few owner-drawn ones. RunOptionsSheet first makes sure the view settings are loaded, then
 * shows the sheet modally, and a page gets its model and controls only when it is first opened.
 * Most controls reach their model through the page's store function, while colours, fonts and
 * header or footer settings change the model at once so that samples and previews can redraw from
 * it. On "OK", applyPages runs the store functions and hands the opened pages' models to
 * vOptionsSheetModel::apply, and the sheet closes only if that succeeds. Writing the view settings
 * to the profile is a separate step, SaveOptionsViewSettings.
 */
#include "shell/vwxoptions.h"

#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/checklst.h>
#include <wx/choice.h>
#include <wx/colordlg.h>
#include <wx/dcbuffer.h>
#include <wx/fontdlg.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/vlbox.h>

#include <functional>

#include "connect/vdialup.h"
#include "connect/vshellhooks.h"
#include "foundation/vcodepage.h"
#include "foundation/vinifile.h"
#include "shell/vwxboxowner.h"
#include "shell/vwxdatetime.h"
#include "shell/vwxfolder.h"
#include "shell/vworkfolder.h"
#include "view/vprofile.h"
#include "view/vwxdraw.h"
#include "view/vwxtext.h"

namespace {

// For UTF-8 text only, meaning the literals here and the caption tables. Strings in the program's
// code page go through vWxFromCp instead, because FromUTF8 gives an empty string for bytes that
// are not valid UTF-8.
wxString u(const char* utf8) {
  return wxString::FromUTF8(utf8);
}

wxColour toWx(vColour c) {
  return wxColour(uint8_t(vRed(c)), uint8_t(vGreen(c)), uint8_t(vBlue(c)));
}
// Only the three colour channels are carried over; a wxColour's alpha is dropped.
vColour fromWx(const wxColour& c) {
  return vRgb(c.Red(), c.Green(), c.Blue());
}

// The sign of the height is ignored, so -13 and 13 both ask for a 13-pixel font, and a height of 0
// becomes 16. The weight is reduced to two steps: 700 and above is bold, while 600 shows as
// normal. The stored width is not used, and the 0 in wxSize leaves the width to the toolkit.
wxFont toWxFont(const vLogFont& lf) {
  int32_t h = lf.height < 0 ? -lf.height : lf.height;
  if (h == 0) h = 16;
  wxFontInfo info(wxSize(0, h));
  info.FaceName(vWxFromCp(vMapFontFace(lf.faceName)));
  if (lf.weight >= 700) info.Bold();
  if (lf.italic) info.Italic();
  if (lf.underline) info.Underlined();
  if (lf.strikeOut) info.Strikethrough();
  return wxFont(info);
}

// Starts from the earlier font, so a field that is not assigned below keeps its old value.
vLogFont fromWxFont(const wxFont& font, const vLogFont& before) {
  vLogFont lf = before;
  int h = font.GetPixelSize().y;
  // A font without a known pixel size is converted from points at 96 dots per inch: 12 points give
  // 12 * 96 / 72 = 16 pixels.
  if (h <= 0) h = font.GetPointSize() * 96 / 72;
  // Stored negative; toWxFont takes the absolute value, so the size survives the round trip.
  lf.height = -h;
  // A width kept from the earlier font would belong to another face and size.
  lf.width = 0;
  lf.weight = font.GetNumericWeight();
  // Slanted fonts count as italic too, since the test is for anything but the normal style.
  lf.italic = font.GetStyle() != wxFONTSTYLE_NORMAL;
  lf.underline = font.GetUnderlined();
  lf.strikeOut = font.GetStrikethrough();
  lf.setFace(vWxToCp(font.GetFaceName()).c_str());
  return lf;
}

// A one-pixel frame, light along the top and left.
void frame3d(wxDC& dc, wxRect r, const wxColour& light, const wxColour& dark) {
  // DrawLine leaves out its end point. For a rectangle at 0,0 of 10 by 5 the top line covers x
  // from 0 to 8, and the corner pixel at x = 9 is left to the dark right-hand line.
  dc.SetPen(wxPen(light));
  dc.DrawLine(r.x, r.y, r.GetRight(), r.y);
  dc.DrawLine(r.x, r.y, r.x, r.GetBottom());
  dc.SetPen(wxPen(dark));
  // The extra pixel fills the bottom right corner, which neither this line nor the right-hand one
  // would otherwise reach. Drawn after the light lines, it also makes the bottom left corner dark.
  dc.DrawLine(r.x, r.GetBottom(), r.GetRight() + 1, r.GetBottom());
  dc.DrawLine(r.GetRight(), r.y, r.GetRight(), r.GetBottom());
}

// Draws a two-pixel edge as two one-pixel frames, the second one pixel further in. Sunken puts the
// shadow colours at the top and left, raised puts the light ones there. The rectangle is passed by
// value, so a caller has to shrink its own copy before drawing inside the edge.
void twoRings(wxDC& dc, wxRect r, bool sunken) {
  wxColour hi = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT);
  wxColour sh = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
  wxColour dk = wxSystemSettings::GetColour(wxSYS_COLOUR_3DDKSHADOW);
  wxColour lt = wxSystemSettings::GetColour(wxSYS_COLOUR_3DLIGHT);
  if (sunken) {
    frame3d(dc, r, sh, hi);
    r.Deflate(1);
    frame3d(dc, r, dk, lt);
  } else {
    frame3d(dc, r, hi, dk);
    r.Deflate(1);
    frame3d(dc, r, lt, sh);
  }
}

// ---- colour list ----

class CColorList : public wxVListBox {
 public:
  // The rows hold no text or colour of their own: both are read from the model at each paint, so
  // after a change in the model a Refresh is enough.
  CColorList(wxWindow* parent, vColourPageModel& model, const vLogFont& font)
      : wxVListBox(parent, wxID_ANY, wxDefaultPosition, wxSize(260, 120), wxBORDER_SUNKEN),
        model(model) {
    SetName("colours");
    // The dialog font's face, never smaller than the desktop's own text.
    wxFont shown = toWxFont(font);
    const wxFont desktop = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    // The desktop font's height in pixels, or its point size converted at 96 dots per inch when
    // the pixel height is unknown: 9 points give 12 pixels.
    const int least =
        desktop.GetPixelSize().y > 0 ? desktop.GetPixelSize().y : desktop.GetPointSize() * 96 / 72;
    if (shown.GetPixelSize().y < least) shown.SetPixelSize(wxSize(0, least));
    // The font goes in before the item count because OnMeasureItem takes the row height from it.
    SetFont(shown);
    SetItemCount(vColourPageModel::lineCount);
    // A line is selected from the start, so the colour button has something to work on at once.
    SetSelection(0);
  }
  wxString GetItemText(size_t n) const { return u(model.lines[n].text); }

 protected:
  // Each row is a sample of its own colour: the text is drawn in the model's working value,
  // whether or not the row is selected. It is clipped to the row, since a long text in a large
  // font can be wider than the list.
  void OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const override {
    dc.SetFont(GetFont());
    dc.SetTextForeground(toWx(model.lines[n].working));
    dc.SetBackgroundMode(wxBRUSHSTYLE_SOLID);
    dc.SetTextBackground(GetBackgroundColour());
    wxDCClipper clip(dc, rect);
    // The toolkit draws the row's background first. The offset of two pixels across and one down
    // keeps the solid text background off the left and top sides of the dotted selection frame.
    dc.DrawText(u(model.lines[n].text), rect.x + 2, rect.y + 1);
  }
  // The selected line keeps the window's background: its text is its colour.
  void OnDrawBackground(wxDC& dc, const wxRect& rect, size_t n) const override {
    dc.SetBrush(wxBrush(GetBackgroundColour()));
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.DrawRectangle(rect);
    if (IsSelected(n)) {
      dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT), 1, wxPENSTYLE_DOT));
      dc.SetBrush(*wxTRANSPARENT_BRUSH);
      dc.DrawRectangle(rect);
    }
  }
  // Three pixels are added to the character height, with a minimum of 16: a 14-pixel font gives
  // rows of 17, a 12-pixel one gives 16 rather than 15.
  wxCoord OnMeasureItem(size_t) const override { return std::max(16, GetCharHeight() + 3); }

 private:
  vColourPageModel& model;
};

// ---- style button ----

class CStyleButton : public wxControl {
 public:
  // Keeps a reference to the style inside the model, so a new font or colour shows after a
  // Refresh. The model's styles must stay where they are in memory while the button lives.
  CStyleButton(wxWindow* parent, vColourPageModel::Style& style)
      : wxControl(parent, wxID_ANY, wxDefaultPosition, wxSize(190, 44), wxBORDER_NONE),
        style(style) {
    SetName(u(style.caption));
    SetLabel(u(style.caption));
    // wxAutoBufferedPaintDC requires this background style; onPaint therefore has to fill the
    // whole client area itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CStyleButton::onPaint, this);
    // The event is not skipped, so the focus is taken by hand. Update paints the pressed look at
    // once instead of waiting for the next idle moment.
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent&) {
      SetFocus();
      down = true;
      Refresh();
      Update();
    });
    // A release counts only after a press on this button, and moving off before letting go cancels
    // the click. The pressed state is cleared before click runs, because onClick opens a modal
    // dialog and the button would otherwise be drawn pressed behind it.
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) {
      if (!down) return;
      down = false;
      Refresh();
      if (wxRect(GetClientSize()).Contains(e.GetPosition())) click();
    });
    // A plain wxControl has no button behaviour: Enter and Space have to press it here, and Tab
    // has to be turned into navigation, backwards with Shift. Other keys are skipped so that their
    // normal handling goes on.
    Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) {
      if (e.GetKeyCode() == WXK_RETURN || e.GetKeyCode() == WXK_SPACE)
        click();
      else if (e.GetKeyCode() == WXK_TAB)
        Navigate(e.ShiftDown() ? wxNavigationKeyEvent::IsBackward
                               : wxNavigationKeyEvent::IsForward);
      else
        e.Skip();
    });
    // onPaint draws the dotted frame only while the control has the focus, so both gaining and
    // losing it need a repaint. Skip lets the toolkit do its own focus work.
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
      Refresh();
      e.Skip();
    });
    Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
      Refresh();
      e.Skip();
    });
  }
  bool AcceptsFocus() const override { return true; }
  // Set by buildColour after construction; while it is empty a click does nothing.
  std::function<void()> onClick;

 private:
  void click() {
    if (onClick) onClick();
  }
  void onPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    wxRect r(GetClientSize());
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.DrawRectangle(r);
    twoRings(dc, r, down);
    wxRect inner = r;
    inner.Deflate(4, 2);
    // The font is built anew at each paint from the model's style, so the caption is a live sample
    // of what was chosen.
    wxFont font = toWxFont(style.font);
    dc.SetFont(font);
    dc.SetTextForeground(toWx(style.colour));
    dc.SetTextBackground(*wxWHITE);
    wxString name = vWxFromCp(style.name.c_str());
    wxSize ext = dc.GetTextExtent(name);
    // The name is centred only if it fits; otherwise it starts at the left edge, so that its
    // beginning stays readable. At the initial 190 by 44 the inner area is 182 wide from x = 4: a
    // name 100 wide starts at 4 + 41 = 45, one 200 wide at 4.
    int x = ext.x < inner.width ? inner.x + (inner.width - ext.x) / 2 : inner.x;
    if (down) x += 4;
    // The same rule with two pixels to spare: in an inner height of 40 a text 20 high starts at 2
    // + 10 = 12, while one 39 high starts at 3, one pixel below the inner top.
    int y = ext.y + 2 < inner.height ? inner.y + (inner.height - ext.y) / 2 : inner.y + 1;
    {
      // The block ends the clipping before the focus frame is drawn, because that frame reaches
      // two pixels past the inner area on the left and right.
      wxDCClipper clip(dc, inner);
      dc.DrawText(name, x, y);
    }
    if (HasFocus()) {
      wxRect f = inner;
      f.Inflate(2, -1);
      dc.SetPen(wxPen(*wxBLACK, 1, wxPENSTYLE_DOT));
      dc.SetBrush(*wxTRANSPARENT_BRUSH);
      dc.DrawRectangle(f);
    }
  }

  vColourPageModel::Style& style;
  bool down = false;
};

// ---- header/footer preview ----

class CColontitlePreview : public wxControl {
 public:
  // Draws from the same colontitle that the print page's controls change, so a Refresh after a
  // change is enough. The header flag picks which half of it is shown.
  CColontitlePreview(wxWindow* parent, vColontitle& c, bool isHeader, const char* name)
      : wxControl(parent, wxID_ANY, wxDefaultPosition, wxSize(300, 36), wxBORDER_NONE),
        colontitle(c),
        header(isHeader) {
    SetName(name);
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
      wxAutoBufferedPaintDC dc(this);
      wxRect r(GetClientSize());
      dc.SetBrush(*wxWHITE_BRUSH);
      dc.SetPen(*wxTRANSPARENT_PEN);
      dc.DrawRectangle(r);
      r.Deflate(1);
      twoRings(dc, r, true);
      // Two pixels clear the double edge, and two more are left free above and below. At the
      // initial 300 by 36 the rectangle is 298 by 34 after the first Deflate and 294 by 26 here.
      r.Deflate(1 + 1, 1 + 3);
      vWxDraw draw(dc);
      wxDCClipper clip(dc, r);
      // The rectangle is passed by its edges, and wxRect's right and bottom are the last pixels
      // inside it, not the ones after.
      colontitle.draw(&draw, vRect{r.x, r.y, r.GetRight(), r.GetBottom()}, header);
    });
  }
  // Display only, so it stays out of the Tab order.
  bool AcceptsFocus() const override { return false; }

 private:
  vColontitle& colontitle;
  bool header;
};

// ---- header/footer editor ----

class CHeaderFooterDlg : public wxDialog {
 public:
  // Edits the left, centre and right templates of one half of the colontitle, chosen by isHeader.
  // show fills the three boxes, and the "OK" handler reads them back together through setTexts.
  CHeaderFooterDlg(wxWindow* parent, vColontitle& c, bool isHeader)
      : wxDialog(parent, wxID_ANY, isHeader ? u("Верхний колонтитул") : u("Нижний колонтитул"),
                 wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
        colontitle(c),
        header(isHeader) {
    SetName("headerFooter");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* note = new wxStaticText(
        this, wxID_ANY,
        u("Чтобы поместить номер страницы, дату, имя программы и модуля,  заголовок окна, "
          "установите курсор на место вставки и нажмите нужную кнопку."));
    note->Wrap(520);
    sizer->Add(note, 0, wxALL, 8);
    struct Field {
      const char* caption;
      const char* text;
    } fields[] = {{"Страница", "&[Страница]"},
                  {"Страниц", "&[Страниц]"},
                  {"Дата", "&[Дата]"},
                  {"Время", "&[Время]"},
                  {"Программа-Модуль", "&[Программа-Модуль]"},
                  {"Заголовок окна", "&[Заголовок окна]"}};
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    for (const Field& f : fields) {
      auto* b = new wxButton(this, wxID_ANY, u(f.caption), wxDefaultPosition, wxDefaultSize,
                             wxBU_EXACTFIT);
      b->SetName(u(f.caption));
      b->SetToolTip(u(f.text));
      // A copy for the handler to capture: fields and the loop variable are gone by the time a
      // button is pressed.
      wxString insert = u(f.text);
      // Pressing the button takes the focus out of the text box, so the target is the box
      // remembered in current. WriteText puts the marker at that box's insertion point, or over
      // its selection, and the focus then goes back so that typing can continue.
      b->Bind(wxEVT_BUTTON, [this, insert](wxCommandEvent&) {
        current->WriteText(insert);
        current->SetFocus();
      });
      buttons->Add(b, 0, wxRIGHT, 4);
    }
    sizer->Add(buttons, 0, wxLEFT | wxRIGHT, 8);
    auto* edits = new wxBoxSizer(wxHORIZONTAL);
    const char* captions[3] = {"Слева :", "В центре :", "Справа :"};
    const char* names[3] = {"left", "centre", "right"};
    for (int i = 0; i < 3; ++i) {
      auto* col = new wxBoxSizer(wxVERTICAL);
      col->Add(new wxStaticText(this, wxID_ANY, u(captions[i])), 0, wxBOTTOM, 2);
      texts[i] =
          new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxSize(170, 80), wxTE_MULTILINE);
      texts[i]->SetName(names[i]);
      wxTextCtrl* self = texts[i];
      // Remembers the last box that had the focus, for the insert buttons. Without Skip the native
      // text control would miss its own focus handling.
      texts[i]->Bind(wxEVT_SET_FOCUS, [this, self](wxFocusEvent& e) {
        current = self;
        e.Skip();
      });
      col->Add(texts[i], 1, wxEXPAND);
      edits->Add(col, 1, wxEXPAND | wxALL, 4);
    }
    // Gives the insert buttons a target even before a box has received the focus.
    current = texts[0];
    sizer->Add(edits, 1, wxEXPAND | wxLEFT | wxRIGHT, 4);
    auto* bottom = new wxBoxSizer(wxHORIZONTAL);
    auto* defaults = new wxButton(this, wxID_ANY, u("По умолчанию"));
    defaults->SetName("defaults");
    defaults->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
      colontitle.setDefaults(header);
      show();
    });
    bottom->Add(defaults, 0, wxRIGHT, 16);
    bottom->AddStretchSpacer();
    bottom->Add(new wxButton(this, wxID_OK, "OK"), 0, wxRIGHT, 4);
    bottom->Add(new wxButton(this, wxID_CANCEL, u("Отмена")), 0);
    sizer->Add(bottom, 0, wxEXPAND | wxALL, 8);
    SetSizerAndFit(sizer);
    show();
    // Bound to the "OK" id alone, so other buttons are not affected. The event is not skipped and
    // the dialog's default handling does not run, which is why the handler has to end the dialog
    // itself.
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
          colontitle.setTexts(vWxToCp(texts[0]->GetValue()).c_str(),
                              vWxToCp(texts[1]->GetValue()).c_str(),
                              vWxToCp(texts[2]->GetValue()).c_str(), this->header);
          EndModal(wxID_OK);
        },
        wxID_OK);
    CentreOnParent();
  }

 private:
  // Loads the boxes from the templates, so the constructor may call it only after the loop that
  // creates the three controls. ChangeValue sets the text without sending a text event.
  void show() {
    texts[0]->ChangeValue(vWxFromCp(colontitle.leftTemplate(header).c_str()));
    texts[1]->ChangeValue(vWxFromCp(colontitle.centreTemplate(header).c_str()));
    texts[2]->ChangeValue(vWxFromCp(colontitle.rightTemplate(header).c_str()));
  }
  vColontitle& colontitle;
  bool header;
  // Neither the array nor current has a value until the constructor fills them; the boxes are in
  // the order left, centre, right.
  wxTextCtrl* texts[3];
  wxTextCtrl* current;
};

wxSizerFlags labelFlags() {
  return wxSizerFlags().CenterVertical().Border(wxRIGHT, 6);
}

} // namespace

// A page: its controls go into its model through store before "OK".
class COptionsPropertySheet::Page : public wxPanel {
 public:
  Page(wxWindow* parent, const char* name) : wxPanel(parent, wxID_ANY) { SetName(name); }
  // Empty for the colour page, whose controls change the model directly, so applyPages tests it
  // before calling.
  std::function<void()> store;
};

// Makes a tab for each page but fills only the starting one; the rest are filled by createPage
// when they are first selected.
COptionsPropertySheet::COptionsPropertySheet(wxWindow* parent, int startPage, CAppSettings& s,
                                             vViewSettings& v, const vString& work,
                                             vMessageBox given)
    : settings(s), view(v), workFolder(work), box(std::move(given)) {
  Create(parent, wxID_ANY, u(vOptionsSheetCaption));
  SetName("options");
  // "OK" before "Отмена", as in every dialog of the program (the toolkit's
  // standard row puts them the other way round).
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->AddStretchSpacer();
  auto* ok = new wxButton(this, wxID_OK, "OK");
  buttons->Add(ok, 0, wxRIGHT, 6);
  buttons->Add(new wxButton(this, wxID_CANCEL, u("Отмена")), 0);
  GetInnerSizer()->Add(buttons, 0, wxEXPAND | wxALL, 6);
  ok->SetDefault();
  const char* names[opPageCount] = {"colourPage", "exportPage", "internetPage",
                                    "printPage",  "startPage",  "adminPage"};
  for (int i = 0; i < opPageCount; ++i) {
    pages[size_t(i)] = new Page(GetBookCtrl(), names[i]);
    // Pages that are not built yet have no controls to measure. The minimum gives the sheet room
    // for them, as LayoutDialog runs only once here.
    pages[size_t(i)]->SetMinSize(wxSize(620, 400));
    GetBookCtrl()->AddPage(pages[size_t(i)], u(vOptionsPageCaption[i]));
  }
  // A starting page outside the range, -1 for example, falls back to the first one.
  if (startPage < 0 || startPage >= opPageCount) startPage = 0;
  // Built before LayoutDialog, so that the controls of the starting page count towards the size of
  // the sheet.
  createPage(startPage);
  LayoutDialog();
  GetBookCtrl()->SetSelection(size_t(startPage));
  // Bound after the first selection, whose page is already built. The selection in the event may
  // be -1 for no page, hence the range test.
  GetBookCtrl()->Bind(wxEVT_BOOKCTRL_PAGE_CHANGED, [this](wxBookCtrlEvent& e) {
    e.Skip();
    if (e.GetSelection() >= 0 && e.GetSelection() < opPageCount) createPage(e.GetSelection());
  });
  Bind(
      wxEVT_BUTTON,
      [this](wxCommandEvent&) {
        // When a page is refused the sheet stays open with what was typed still in its controls.
        if (applyPages()) EndModal(wxID_OK);
      },
      wxID_OK);
  CentreOnParent();
}

COptionsPropertySheet::~COptionsPropertySheet() = default;

// The index must be a valid page number. The panel returned is empty until createPage has run for
// it.
wxWindow* COptionsPropertySheet::page(int index) const {
  return pages[size_t(index)];
}

int COptionsPropertySheet::currentPage() const {
  return GetBookCtrl()->GetSelection();
}

void COptionsPropertySheet::showPage(int index) {
  GetBookCtrl()->SetSelection(size_t(index));
  // The page-changed event does not come when the page is already selected, so the build is asked
  // for here as well; for a page already built it does nothing.
  createPage(index);
}

// A page's entry in models also marks it as built, so a new build function has to set it as the
// present ones do. Without that mark a second visit would add a second set of controls to the
// page.
void COptionsPropertySheet::createPage(int index) {
  if (index < 0 || index >= opPageCount || models[size_t(index)]) return;
  Page* p = pages[size_t(index)];
  switch (index) {
    case opColour:
      buildColour(p);
      break;
    case opExport:
      buildExport(p);
      break;
    case opInternet:
      buildInternet(p);
      break;
    case opPrint:
      buildPrint(p);
      break;
    case opStart:
      buildStart(p);
      break;
    case opAdmin:
      buildAdmin(p);
      break;
  }
  // A page opened later already has its size, so no size event would come to arrange the new
  // controls.
  p->Layout();
}

// Collects the opened pages and applies them together. A page that was not opened has no model and
// no edits to store, so it is passed over.
bool COptionsPropertySheet::applyPages() {
  vOptionsSheetModel sheet;
  for (int i = 0; i < opPageCount; ++i) {
    if (!models[size_t(i)]) continue;
    // The controls must reach the model before apply reads it.
    if (pages[size_t(i)]->store) pages[size_t(i)]->store();
    // A borrowed pointer: the sheet goes on owning the model, so a refused page can be corrected
    // and applied again.
    sheet.pages[size_t(i)] = models[size_t(i)].get();
  }
  int32_t failed = -1;
  if (!sheet.apply(&failed)) {
    // The refused page is brought forward before the message, so the user sees what the message is
    // about. Only the export page supplies an error text; for another page the switch itself is
    // the sign.
    showPage(failed);
    if (failed == opExport)
      vAskWindowBox(box, this, model<vExportPageModel>(opExport)->error().c_str(), vMbIconError);
    return false;
  }
  // Document lists and texts take the new colours and fonts.
  for (wxWindow* top : wxTopLevelWindows) top->Refresh();
  return true;
}

void COptionsPropertySheet::buildColour(Page* p) {
  auto owned = std::make_unique<vColourPageModel>(view, settings);
  // Moving the unique_ptr does not move the model, so this pointer stays valid for the controls
  // and handlers after models takes ownership. The other build functions rely on the same pattern.
  vColourPageModel* m = owned.get();
  models[opColour] = std::move(owned);
  auto* list = new CColorList(p, *m, settings.dialogFont);
  auto* colour = new wxButton(p, wxID_ANY, u("Цвет ..."));
  colour->SetName("colour");
  auto* defaults = new wxButton(p, wxID_ANY, u("По умолчанию..."));
  defaults->SetName("defaults");
  std::vector<CStyleButton*> buttons;
  // Four rows by two columns, so the grid has room for eight styles.
  auto* grid = new wxGridSizer(4, 2, 6, 6);
  for (vColourPageModel::Style& s : m->styles) {
    auto* b = new CStyleButton(p, s);
    buttons.push_back(b);
    grid->Add(b, 1, wxEXPAND);
  }
  // Captures copies of the pointers, because the local vector is gone when a handler runs.
  auto refreshAll = [list, buttons] {
    list->Refresh();
    for (CStyleButton* b : buttons) b->Refresh();
  };
  // Edits the selected line's working colour; without a selection nothing opens, and cancelling
  // the chooser leaves both the line and the custom colours as they were.
  auto chooseColour = [this, m, list, p] {
    int line = list->GetSelection();
    if (line < 0) return;
    wxColourData data;
    data.SetColour(toWx(m->lines[size_t(line)].working));
    // The 16 custom colours are kept in the view settings, not in the page model, so that the
    // chooser offers them again next time.
    for (int i = 0; i < 16; ++i) data.SetCustomColour(i, toWx(view.customColours[i]));
    wxColourDialog dialog(p, &data);
    if (dialog.ShowModal() != wxID_OK) return;
    const wxColourData& out = dialog.GetColourData();
    // Slots the chooser leaves without a valid colour keep their earlier value.
    for (int i = 0; i < 16; ++i)
      if (out.GetCustomColour(i).IsOk()) view.customColours[i] = fromWx(out.GetCustomColour(i));
    m->lines[size_t(line)].working = fromWx(out.GetColour());
    list->Refresh();
  };
  colour->Bind(wxEVT_BUTTON, [chooseColour](wxCommandEvent&) { chooseColour(); });
  list->Bind(wxEVT_LISTBOX_DCLICK, [chooseColour](wxCommandEvent&) { chooseColour(); });
  defaults->Bind(wxEVT_BUTTON, [m, refreshAll](wxCommandEvent&) {
    m->restoreDefaults();
    refreshAll();
  });
  for (size_t i = 0; i < buttons.size(); ++i) {
    CStyleButton* b = buttons[i];
    // Button i belongs to style i because the buttons were created by walking styles in order.
    vColourPageModel::Style* s = &m->styles[i];
    b->onClick = [this, p, b, s] {
      wxFontData data;
      data.SetInitialFont(toWxFont(s->font));
      data.SetColour(toWx(s->colour));
      data.EnableEffects(true);
      wxFontDialog dialog(p, data);
      if (dialog.ShowModal() != wxID_OK) return;
      wxFont chosen = dialog.GetFontData().GetChosenFont();
      // The toolkit's chooser offers every font: the monospace style
      // refuses the others afterwards.
      if (s->fixedPitchOnly && !chosen.IsFixedWidth()) {
        vAskWindowBox(
            box, this,
            vToCp1251("Для моноширинного текста выберите шрифт с символами одной ширины.").c_str(),
            vMbIconError);
        return;
      }
      // The earlier font is passed in so that the fields the chooser does not cover are kept. This
      // and the next line change only the model; the button then redraws itself from it.
      s->font = fromWxFont(chosen, s->font);
      s->colour = fromWx(dialog.GetFontData().GetColour());
      b->Refresh();
    };
  }
  auto* left = new wxBoxSizer(wxVERTICAL);
  left->Add(list, 1, wxEXPAND | wxBOTTOM, 6);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(colour, 0, wxRIGHT, 6);
  row->Add(defaults, 0);
  left->Add(row, 0);
  auto* sizer = new wxBoxSizer(wxHORIZONTAL);
  sizer->Add(left, 1, wxEXPAND | wxALL, 8);
  sizer->Add(grid, 1, wxEXPAND | wxALL, 8);
  p->SetSizer(sizer);
}

void COptionsPropertySheet::buildExport(Page* p) {
  auto owned = std::make_unique<vExportPageModel>(settings, workFolder);
  vExportPageModel* m = owned.get();
  models[opExport] = std::move(owned);
  auto* folder = new wxTextCtrl(p, wxID_ANY, vWxFromCp(m->folder.c_str()));
  folder->SetName("folder");
  folder->SetMaxLength(vExportPageModel::folderLimit);
  auto* browse = new wxButton(p, wxID_ANY, "...", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
  browse->SetName("browse");
  browse->Bind(wxEVT_BUTTON, [folder](wxCommandEvent&) { BrowseFolderIntoEdit(folder); });
  auto* what = new wxCheckListBox(p, wxID_ANY);
  what->SetName("contents");
  // The order matters: row 0 is the text and row 1 the card, and store reads the ticks back by the
  // same numbers.
  what->Append(u("Текст"));
  what->Append(u("Карта"));
  what->Check(0, m->exportText);
  what->Check(1, m->exportCard);
  auto* editor = new wxCheckBox(p, wxID_ANY, u("Запускать редактор на файл экспорта"));
  editor->SetName("runEditor");
  editor->SetValue(m->runEditor);
  auto* blocks = new wxTextCtrl(p, wxID_ANY, vWxFromCp(m->blockSeparator.c_str()));
  blocks->SetName("blockSeparator");
  auto* docs = new wxTextCtrl(p, wxID_ANY, vWxFromCp(m->documentSeparator.c_str()));
  docs->SetName("documentSeparator");

  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(new wxStaticText(p, wxID_ANY, u("Путь к файлам экспорта:")), 0, wxLEFT | wxTOP, 8);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(folder, 1, wxRIGHT, 4);
  row->Add(browse, 0);
  sizer->Add(row, 0, wxEXPAND | wxALL, 8);
  sizer->Add(what, 0, wxLEFT | wxRIGHT, 8);
  sizer->Add(editor, 0, wxALL, 8);
  auto* grid = new wxFlexGridSizer(2, 6, 6);
  grid->AddGrowableCol(1);
  grid->Add(new wxStaticText(p, wxID_ANY, u("Разделитель блоков:")), labelFlags());
  grid->Add(blocks, 1, wxEXPAND);
  grid->Add(new wxStaticText(p, wxID_ANY, u("Разделитель документов:")), labelFlags());
  grid->Add(docs, 1, wxEXPAND);
  sizer->Add(grid, 0, wxEXPAND | wxALL, 8);
  p->SetSizer(sizer);
  // The control pointers are captured by value, since the locals end with this method. The
  // controls themselves belong to the page and are still there when "OK" calls store.
  p->store = [m, folder, what, editor, blocks, docs] {
    m->folder = vWxToCp(folder->GetValue());
    m->exportText = what->IsChecked(0);
    m->exportCard = what->IsChecked(1);
    m->runEditor = editor->GetValue();
    m->blockSeparator = vWxToCp(blocks->GetValue());
    m->documentSeparator = vWxToCp(docs->GetValue());
  };
}

void COptionsPropertySheet::buildInternet(Page* p) {
  auto owned = std::make_unique<vPhonePageModel>(settings, rasIsAvailable());
  vPhonePageModel* m = owned.get();
  models[opInternet] = std::move(owned);
  auto* dial = new wxCheckBox(p, wxID_ANY, u("Подключаться к Internet при необходимости"));
  dial->SetName("dialOpt");
  dial->SetValue(m->dialOpt);
  auto* entries = new wxCheckListBox(p, wxID_ANY, wxDefaultPosition, wxSize(-1, 110));
  entries->SetName("connections");
  // Rows are added in the model's order, so row i stands for entries[i]; store depends on this,
  // and the list must not be sorted.
  for (size_t i = 0; i < m->entries.size(); ++i) {
    entries->Append(vWxFromCp(m->entries[i].name.c_str()));
    entries->Check(unsigned(i), m->entries[i].use);
  }
  // An empty list has no row 0 to select.
  if (!m->entries.empty()) entries->SetSelection(0);
  auto* name = new wxTextCtrl(p, wxID_ANY, vWxFromCp(m->userName.c_str()));
  name->SetName("userName");
  name->SetMaxLength(vPhonePageModel::textLimit);
  auto* secret = new wxTextCtrl(p, wxID_ANY, vWxFromCp(m->password.c_str()), wxDefaultPosition,
                                wxDefaultSize, wxTE_PASSWORD);
  secret->SetName("password");
  secret->SetMaxLength(vPhonePageModel::textLimit);
  auto enable = [dial, entries, name, secret] {
    const bool on = dial->GetValue();
    entries->Enable(on);
    name->Enable(on);
    secret->Enable(on);
  };
  dial->Bind(wxEVT_CHECKBOX, [enable](wxCommandEvent&) { enable(); });
  // Called once by hand, because setting a check box from code sends no event and the fields would
  // not match its first state.
  enable();
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(dial, 0, wxALL, 8);
  if (!m->available) {
    // Only the check box is locked. It keeps its value, so store writes the same dialOpt back to
    // the model.
    dial->Disable();
    auto* why = new wxStaticText(
        p, wxID_ANY,
        u("Подключение по телефонной линии в этой системе недоступно: соединения с сервером "
          "идут через сеть."));
    why->SetName("dialUpUnavailable");
    why->Wrap(560);
    sizer->Add(why, 0, wxLEFT | wxRIGHT | wxBOTTOM, 8);
  }
  sizer->Add(new wxStaticText(p, wxID_ANY, u("Использовать следующие соединения")), 0,
             wxLEFT | wxRIGHT, 8);
  sizer->Add(entries, 0, wxEXPAND | wxALL, 8);
  auto* grid = new wxFlexGridSizer(2, 6, 6);
  grid->AddGrowableCol(1);
  grid->Add(new wxStaticText(p, wxID_ANY, u("Имя")), labelFlags());
  grid->Add(name, 1, wxEXPAND);
  grid->Add(new wxStaticText(p, wxID_ANY, u("Пароль")), labelFlags());
  grid->Add(secret, 1, wxEXPAND);
  sizer->Add(grid, 0, wxEXPAND | wxALL, 8);
  p->SetSizer(sizer);
  p->store = [m, dial, entries, name, secret] {
    m->dialOpt = dial->GetValue();
    for (size_t i = 0; i < m->entries.size(); ++i)
      m->entries[i].use = entries->IsChecked(unsigned(i));
    m->userName = vWxToCp(name->GetValue());
    m->password = vWxToCp(secret->GetValue());
  };
}

void COptionsPropertySheet::buildPrint(Page* p) {
  auto owned = std::make_unique<vPrintPageModel>(view);
  vPrintPageModel* m = owned.get();
  models[opPrint] = std::move(owned);
  // The working copy may come without a text style; it is then given one from the view settings
  // before the previews are created.
  if (!m->working.style()) m->working.setStyle(view.styleOf(3));
  auto* sel = new wxCheckBox(p, wxID_ANY, u("Просмотр печати для выделенного текста"));
  sel->SetName("selPreview");
  sel->SetValue(m->selPreview);
  auto* markers = new wxCheckBox(p, wxID_ANY, u("Печатать значки закладок"));
  markers->SetName("markersPrintable");
  markers->SetValue(m->markersPrintable);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(sel, 0, wxLEFT | wxTOP | wxRIGHT, 8);
  sizer->Add(markers, 0, wxALL, 8);
  CColontitlePreview* previews[2] = {};
  wxCheckBox* lines[2] = {};
  wxTextCtrl* distances[2] = {};
  // Part 0 is the header and part 1 the footer; store reads distances by the same numbers.
  for (int part = 0; part < 2; ++part) {
    const bool header = part == 0;
    sizer->Add(new wxStaticText(p, wxID_ANY,
                                header ? u("Верхний колонтитул :") : u("Нижний колонтитул :")),
               0, wxLEFT | wxRIGHT, 8);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    previews[part] =
        new CColontitlePreview(p, m->working, header, header ? "headerPreview" : "footerPreview");
    row->Add(previews[part], 1, wxEXPAND | wxRIGHT, 6);
    auto* edit = new wxButton(p, wxID_ANY, u("Изменить..."));
    edit->SetName(header ? "editHeader" : "editFooter");
    row->Add(edit, 0, wxALIGN_CENTER_VERTICAL);
    sizer->Add(row, 0, wxEXPAND | wxALL, 8);
    auto* row2 = new wxBoxSizer(wxHORIZONTAL);
    lines[part] = new wxCheckBox(p, wxID_ANY, u("Отделить чертой"));
    lines[part]->SetName(header ? "headerLine" : "footerLine");
    lines[part]->SetValue(m->working.hasLine(header));
    row2->Add(lines[part], 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 16);
    row2->Add(new wxStaticText(p, wxID_ANY, u("Отступ от края страницы :")), labelFlags());
    distances[part] = new wxTextCtrl(p, wxID_ANY, header ? m->headerDistance : m->footerDistance,
                                     wxDefaultPosition, wxSize(60, -1));
    distances[part]->SetName(header ? "headerDistance" : "footerDistance");
    row2->Add(distances[part], 0, wxRIGHT, 4);
    row2->Add(new wxStaticText(p, wxID_ANY, u("мм.")), 0, wxALIGN_CENTER_VERTICAL);
    sizer->Add(row2, 0, wxLEFT | wxRIGHT | wxBOTTOM, 8);
    CColontitlePreview* preview = previews[part];
    wxCheckBox* line = lines[part];
    // Goes into the working colontitle at once so that the preview can show the line, which is why
    // store does not read these two boxes.
    line->Bind(wxEVT_CHECKBOX, [m, header, preview, line](wxCommandEvent&) {
      m->working.setLine(line->GetValue(), header);
      preview->Refresh();
    });
    edit->Bind(wxEVT_BUTTON, [p, m, header, preview](wxCommandEvent&) {
      CHeaderFooterDlg dialog(p, m->working, header);
      if (dialog.ShowModal() == wxID_OK) preview->Refresh();
    });
  }
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(p, wxID_ANY, u("Размер шрифта колонтитула:")), labelFlags());
  auto* size = new wxSpinCtrl(p, wxID_ANY, wxString::Format("%d", m->fontSize), wxDefaultPosition,
                              wxSize(150, -1), wxSP_ARROW_KEYS, 10, 100, m->fontSize);
  size->SetName("fontSize");
  row->Add(size, 0, wxRIGHT, 4);
  row->Add(new wxStaticText(p, wxID_ANY, u("% от шрифта текста")), 0, wxALIGN_CENTER_VERTICAL);
  sizer->Add(row, 0, wxALL, 8);
  // Captures the previews array by value, so the handlers keep their own copies of both pointers.
  auto follow = [m, size, previews] {
    // The previews follow the typed number, even outside 10-100.
    long typed = 0;
    // Text that is not a number, such as an emptied field, falls back to the control's own value.
    // Typing 120 passes through 1, 12 and 120, and the previews are redrawn at each of them.
    if (!size->GetTextValue().ToLong(&typed)) typed = size->GetValue();
    m->working.setFontScale(int32_t(typed));
    previews[0]->Refresh();
    previews[1]->Refresh();
  };
  // Typing is reported by text events and the arrows by spin events, so both are followed.
  size->Bind(wxEVT_TEXT, [follow](wxCommandEvent&) { follow(); });
  size->Bind(wxEVT_SPINCTRL, [follow](wxSpinEvent&) { follow(); });
  p->SetSizer(sizer);
  p->store = [m, sel, markers, size, distances] {
    m->selPreview = sel->GetValue();
    m->markersPrintable = markers->GetValue();
    // Taken from the control's value, which has the range 10 to 100, and not from the raw text the
    // previews use.
    m->fontSize = size->GetValue();
    // The distances go into the model as the text that was typed, not as numbers.
    m->headerDistance = distances[0]->GetValue().utf8_string();
    m->footerDistance = distances[1]->GetValue().utf8_string();
  };
}

void COptionsPropertySheet::buildStart(Page* p) {
  auto owned = std::make_unique<vStartPageModel>(settings);
  vStartPageModel* m = owned.get();
  models[opStart] = std::move(owned);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  std::vector<wxCheckBox*> boxes;
  // checked and the boxes table run in parallel, so entry i of one describes entry i of the other,
  // and store writes back by the same index.
  for (size_t i = 0; i < m->checked.size(); ++i) {
    auto* b = new wxCheckBox(p, wxID_ANY, u(vStartPageModel::boxes[i].caption));
    // The name is made from the table's word, not from the position, so a word of 3 gives "start3"
    // wherever the row stands.
    b->SetName(wxString::Format("start%d", int(vStartPageModel::boxes[i].word)));
    b->SetValue(m->checked[i]);
    sizer->Add(b, 0, wxLEFT | wxRIGHT | wxTOP, 8);
    boxes.push_back(b);
  }
  p->SetSizer(sizer);
  p->store = [m, boxes] {
    for (size_t i = 0; i < boxes.size(); ++i) m->checked[i] = boxes[i]->GetValue();
  };
}

void COptionsPropertySheet::buildAdmin(Page* p) {
  auto owned = std::make_unique<vAdmPageModel>(settings, vAdmSourcesOfProgram());
  vAdmPageModel* m = owned.get();
  models[opAdmin] = std::move(owned);
  auto* refresh =
      new wxCheckBox(p, wxID_ANY, u("Время обновления информации для удаленного сервера :"));
  refresh->SetName("refreshOn");
  refresh->SetValue(m->refreshOn);
  auto* seconds = new wxSpinCtrl(p, wxID_ANY, wxString::Format("%d", m->refreshSeconds),
                                 wxDefaultPosition, wxSize(150, -1), wxSP_ARROW_KEYS, 0,
                                 vAdmPageModel::refreshMax, m->refreshSeconds);
  seconds->SetName("refreshSeconds");
  // Clearing the tick also sets the seconds to 0, so a switched-off refresh is stored with 0.
  // Ticking it again enables the field but does not bring the old number back.
  auto enable = [refresh, seconds] {
    seconds->Enable(refresh->GetValue());
    if (!refresh->GetValue()) seconds->SetValue(0);
  };
  refresh->Bind(wxEVT_CHECKBOX, [enable](wxCommandEvent&) { enable(); });
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* top = new wxBoxSizer(wxHORIZONTAL);
  top->Add(refresh, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  top->Add(seconds, 0, wxRIGHT, 4);
  top->Add(new wxStaticText(p, wxID_ANY, u("сек.")), 0, wxALIGN_CENTER_VERTICAL);
  sizer->Add(top, 0, wxALL, 8);
  auto* group = new wxStaticBoxSizer(wxVERTICAL, p, u("Автоматическое обновление "));
  // Controls inside a static box sizer should have the box as their parent, so those below are
  // created on it and not on the page. In this method the name hides the sheet's own box member.
  wxWindow* box = group->GetStaticBox();
  auto* grid = new wxFlexGridSizer(2, 6, 6);
  grid->AddGrowableCol(1);
  struct SideControls {
    wxChoice* list;
    wxTextCtrl* login;
    wxTextCtrl* password;
  } sides[2];
  for (int t = 0; t < 2; ++t) {
    const bool isTarget = t == 1;
    vAdmPageModel::Side& side = isTarget ? m->target : m->source;
    SideControls& c = sides[t];
    c.list = new wxChoice(box, wxID_ANY);
    c.list->SetName(isTarget ? "target" : "source");
    // lines maps rows of the list to indexes in sources, and a negative index is a blank row. With
    // lines of -1, 0, 2 the list shows a blank, the host of sources[0] and the host of sources[2],
    // so a row number must not be used as a source index.
    for (int32_t index : side.lines)
      c.list->Append(index < 0 ? wxString() : vWxFromCp(m->sources[size_t(index)].host.c_str()));
    // selected is a row of the list; a negative value leaves the list without a selection.
    if (side.selected >= 0) c.list->SetSelection(side.selected);
    c.login = new wxTextCtrl(box, wxID_ANY, vWxFromCp(side.login.c_str()));
    c.login->SetName(isTarget ? "targetLogin" : "sourceLogin");
    c.password = new wxTextCtrl(box, wxID_ANY, vWxFromCp(side.password.c_str()), wxDefaultPosition,
                                wxDefaultSize, wxTE_PASSWORD);
    c.password->SetName(isTarget ? "targetPassword" : "sourcePassword");
    grid->Add(
        new wxStaticText(box, wxID_ANY, isTarget ? u("Приемник данных:") : u("Источник данных:")),
        labelFlags());
    grid->Add(c.list, 1, wxEXPAND);
    grid->Add(new wxStaticText(box, wxID_ANY, u("Имя :")), labelFlags());
    grid->Add(c.login, 1, wxEXPAND);
    grid->Add(new wxStaticText(box, wxID_ANY, u("Пароль :")), labelFlags());
    grid->Add(c.password, 1, wxEXPAND);
    wxChoice* list = c.list;
    wxTextCtrl* login = c.login;
    wxTextCtrl* password = c.password;
    // choose takes the new row into the model first, then the name and password are read back from
    // that side. Text typed there before the change is replaced by what the model now holds.
    list->Bind(wxEVT_CHOICE, [m, isTarget, list, login, password](wxCommandEvent&) {
      m->choose(isTarget, list->GetSelection());
      vAdmPageModel::Side& s = isTarget ? m->target : m->source;
      login->ChangeValue(vWxFromCp(s.login.c_str()));
      password->ChangeValue(vWxFromCp(s.password.c_str()));
    });
  }
  group->Add(grid, 0, wxEXPAND | wxALL, 6);
  auto* remove =
      new wxCheckBox(box, wxID_ANY, u("Удалить файлы обновления после успешного приема"));
  remove->SetName("deleteFiles");
  remove->SetValue(m->deleteFiles);
  group->Add(remove, 0, wxALL, 6);
  sizer->Add(group, 0, wxEXPAND | wxALL, 8);
  p->SetSizer(sizer);
  // Brings the seconds field into line with the tick, which was set without an event.
  enable();
  // Arrays of pointers for store to copy, as sides ends with this method.
  wxChoice* lists[2] = {sides[0].list, sides[1].list};
  wxTextCtrl* logins[2] = {sides[0].login, sides[1].login};
  wxTextCtrl* passwords[2] = {sides[0].password, sides[1].password};
  p->store = [m, refresh, seconds, remove, lists, logins, passwords] {
    m->refreshOn = refresh->GetValue();
    m->refreshSeconds = seconds->GetValue();
    m->deleteFiles = remove->GetValue();
    for (int t = 0; t < 2; ++t) {
      vAdmPageModel::Side& s = t ? m->target : m->source;
      // A row number again, or -1 when nothing is selected, matching what was given to
      // SetSelection above.
      s.selected = lists[t]->GetSelection();
      s.login = vWxToCp(logins[t]->GetValue());
      s.password = vWxToCp(passwords[t]->GetValue());
    }
  };
}

// ---- the command ----

namespace {
// Filled only when the view settings had to be loaded here; it then owns the object that
// theViewSettings points to and keeps it after the sheet has closed.
std::unique_ptr<vViewSettings> ownViewSettings;
}

// Does nothing if view settings are already in use, so repeated calls keep the same object and the
// changes made in it. The shared pointer is set only after the loading is done.
void LoadOptionsViewSettings(vIniFile& profile) {
  if (theViewSettings) return;
  ownViewSettings = std::make_unique<vViewSettings>();
  vIniProfile p(profile);
  ownViewSettings->load(p, true);
  theViewSettings = ownViewSettings.get();
}

// The loading must come first, because theViewSettings is dereferenced on the next line and may be
// null before it. Returns the sheet's modal result, wxID_OK or wxID_CANCEL.
int RunOptionsSheet(wxWindow* parent, int startPage, CAppSettings& settings, vIniFile& profile) {
  LoadOptionsViewSettings(profile);
  COptionsPropertySheet sheet(parent, startPage, settings, *theViewSettings, GetUserWorkFolder());
  return sheet.ShowModal();
}

// Writes only the object that LoadOptionsViewSettings created, and only while it is still the one
// in use. View settings supplied from elsewhere are left alone, as is the profile when nothing was
// loaded here.
void SaveOptionsViewSettings(vIniFile& profile) {
  if (!ownViewSettings || theViewSettings != ownViewSettings.get()) return;
  vIniProfile p(profile);
  ownViewSettings->save(p);
}
