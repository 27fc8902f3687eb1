/*
 * Shows tips in a dialog whose current text is held by a vTipReader. The white area keeps no copy:
 * at each paint it fetches the text through tipText and wraps it to its present width. "Дальше"
 * advances the reader and then refreshes both the accessible name and the drawing. The reader has
 * to exist before the controls are filled, because the check box, the button's state and the first
 * tip come from it.
 */
#include "shell/vwxtipdlg.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/graphics.h>
#include <wx/sizer.h>

#include "foundation/vcodepage.h"
#include "foundation/vprogramdir.h"
#include "shell/vwxboxowner.h"
#include "shell/vtipreader.h"
#include "shell/vwxaccessible.h"
#include "view/vwxtext.h"

wxBitmap vDrawTipPicture(double scale) {
  wxBitmap bitmap(int(48 * scale), int(48 * scale), 24);
  wxMemoryDC dc(bitmap);
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  std::unique_ptr<wxGraphicsContext> g(wxGraphicsContext::Create(dc));
  // The drawing below uses a 48 by 48 unit square; at scale 1.5 the bitmap has 72 pixels a side.
  g->Scale(scale, scale);
  // A light bulb: glass, glow lines and the screw base.
  g->SetPen(wxPen(wxColour(200, 150, 0), 2));
  g->SetBrush(wxBrush(wxColour(255, 222, 90)));
  g->DrawEllipse(12, 6, 24, 24);
  g->SetBrush(wxBrush(wxColour(150, 150, 160)));
  g->SetPen(wxPen(wxColour(100, 100, 110), 1));
  g->DrawRectangle(18, 30, 12, 9);
  g->StrokeLine(18, 33, 30, 33);
  g->StrokeLine(18, 36, 30, 36);
  g->SetPen(wxPen(wxColour(255, 190, 0), 2));
  g->StrokeLine(4, 18, 9, 18);
  g->StrokeLine(39, 18, 44, 18);
  g->StrokeLine(9, 5, 12, 8);
  g->StrokeLine(39, 5, 36, 8);
  // The graphics context draws into the DC, so it is released before the bitmap is taken out of
  // it.
  g.reset();
  dc.SelectObject(wxNullBitmap);
  return bitmap;
}

// The white area with the picture and the tip, word-wrapped and centred.
class CTipDlg::TipArea : public wxWindow {
 public:
  TipArea(CTipDlg* owner)
      : wxWindow(owner, idTipArea, wxDefaultPosition, owner->FromDIP(wxSize(420, 200)),
                 wxBORDER_SUNKEN),
        owner(owner) {
    SetName("tip");
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) { paint(); });
  }

 private:
  void paint() {
    wxAutoBufferedPaintDC dc(this);
    wxSize size = GetClientSize();
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    double scale = GetDPIScaleFactor();
    wxBitmap picture = vDrawTipPicture(scale);
    // Tells the toolkit that the pixels are already scaled: 72 pixels at 1.5 count as 48.
    picture.SetScaleFactor(scale);
    dc.DrawBitmap(picture, FromDIP(6), FromDIP(6));
    // Leaves room for the picture and a margin of 10 at the right and bottom. An unscaled client
    // area of 420 by 200 gives a text box at 65, 50 of 345 by 140.
    wxRect text(FromDIP(55) + FromDIP(10), FromDIP(40) + FromDIP(10),
                size.x - FromDIP(55) - FromDIP(20), size.y - FromDIP(40) - FromDIP(20));
    // Set before wrapping, since wrap measures words with the font selected in the DC.
    dc.SetFont(wxFontInfo(10).Family(wxFONTFAMILY_SWISS).FaceName("Liberation Sans"));
    dc.SetTextForeground(*wxBLACK);
    wxString wrapped = wrap(dc, owner->tipText(), text.width);
    dc.DrawLabel(wrapped, text, wxALIGN_CENTER_HORIZONTAL | wxALIGN_TOP);
  }
  // Fills lines greedily: a word that would pass the width starts a new line. A single word wider
  // than the area is not broken but gets a line of its own. The 0 given to wxSplit turns off its
  // escape character, so backslashes in a tip stay.
  static wxString wrap(wxDC& dc, const wxString& text, int width) {
    wxString out, line;
    for (const wxString& word : wxSplit(text, ' ', 0)) {
      wxString trial = line.empty() ? word : line + " " + word;
      if (!line.empty() && dc.GetTextExtent(trial).x > width) {
        out += line + "\n";
        line = word;
      } else {
        line = trial;
      }
    }
    return out + line;
  }
  CTipDlg* owner;
};

std::string CTipDlg::defaultTipsFile() {
  std::string program = vProgramFile();
  size_t slash = program.rfind('/');
  size_t dot = program.rfind('.');
  // A dot counts only after the last slash: "/opt/prog.exe" becomes "/opt/prog.tip", while
  // "/opt/app.d/prog" keeps its folder's dot and becomes "/opt/app.d/prog.tip".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) program.resize(dot);
  return program + ".tip";
}

CTipDlg::CTipDlg(wxWindow* parent, vIniFile& profile, const std::string& tipsFile)
    : wxDialog(parent, 123, "Знакомство с системой") {
  SetName("tips");
  // The callback holds this dialog's pointer; the reader is the dialog's own member and goes with
  // it.
  reader = std::make_unique<vTipReader>(tipsFile, profile, [this](const char* text, uint32_t type) {
    return vAskWindowBox(this, text, type);
  });
  area = new TipArea(this);
  startUp = new wxCheckBox(this, idShowAtStart, " Показывать при старте ");
  startUp->SetValue(reader->showAtStart());
  auto* next = new wxButton(this, idNext, "Дальше");
  auto* close = new wxButton(this, wxID_OK, "Закрыть");
  close->SetDefault();
  next->Enable(reader->hasFile());
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(startUp, 1, wxALIGN_CENTER_VERTICAL);
  buttons->Add(next, 0, wxLEFT, FromDIP(8));
  buttons->Add(close, 0, wxLEFT, FromDIP(8));
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(area, 1, wxEXPAND | wxALL, FromDIP(10));
  top->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(10));
  SetSizerAndFit(top);
  // The tip is drawn: a screen reader reads it from the area's name.
  vSetAccessibleName(area, tipText());
  CentreOnParent();
  Bind(wxEVT_BUTTON, &CTipDlg::onNext, this, idNext);
  Bind(wxEVT_BUTTON, &CTipDlg::onClose, this, wxID_OK);
}

// Defined here, where vTipReader is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
CTipDlg::~CTipDlg() = default;

wxString CTipDlg::tipText() const {
  return vWxFromCp(reader->text());
}

// Gives the check box's present state, which may differ from what the profile holds.
bool CTipDlg::showAtStart() const {
  return startUp->GetValue();
}

void CTipDlg::onNext(wxCommandEvent&) {
  reader->next();
  vSetAccessibleName(area, tipText());
  area->Refresh(false);
  area->Update();
}

void CTipDlg::onClose(wxCommandEvent&) {
  // Only "Закрыть" stores the switch; the close box stores nothing.
  reader->storeShowAtStart(startUp->GetValue());
  EndModal(wxID_OK);
}
