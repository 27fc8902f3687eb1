/*
 * Draws a six-field status bar whose second field is covered by a child window showing work in
 * progress. The progress state has one owner, the model: showProgress passes it position, total
 * and field width and gets back the strip to repaint, and the pane's paint handler asks the same
 * model how much is filled. The heading in the first field follows the model's heading id, and the
 * lock-key fields are polled at idle time.
 */
#include "shell/vwxstatusbar.h"

#include <wx/dcclient.h>
#include <wx/settings.h>
#include <wx/utils.h>

// The owner-drawn progress pane: a child window over the bar's second field.
class CMainStatusBar::ProgressPane : public wxWindow {
 public:
  ProgressPane(CMainStatusBar* bar)
      : wxWindow(bar, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE), bar(bar) {
    SetName("progress");
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) { paint(); });
  }

 private:
  void paint() {
    wxPaintDC dc(this);
    wxSize size = GetClientSize();
    // Asked of the model at each paint, so a repaint after uncovering or resizing matches the
    // current state. With 50 of 200 pixels filled, the highlight covers 0 to 49 and the face
    // colour 50 to 199.
    int filled = bar->progress.filledWidth(size.x);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT)));
    if (filled > 0) dc.DrawRectangle(0, 0, filled, size.y);
    dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
    if (filled < size.x) dc.DrawRectangle(filled, 0, size.x - filled, size.y);
  }
  CMainStatusBar* bar;
};

CMainStatusBar::CMainStatusBar(wxWindow* parent)
    : wxStatusBar(parent, wxID_ANY, wxSTB_DEFAULT_STYLE, "status") {
  // Widths from the texts the panes are sized by.
  wxClientDC dc(this);
  dc.SetFont(GetFont());
  auto width = [&](const wxString& text) { return dc.GetTextExtent(text).x + 8; };
  // -1 lets the heading take the remaining width; the other fields are fixed at their sample text
  // plus 8 pixels.
  int widths[6] = {-1,
                   width(wxString(' ', 70)),
                   width("Выбрано %lu Объем %lu Кб   "),
                   width("CAP"),
                   width("NUM"),
                   width("SCRL")};
  SetFieldsCount(6, widths);
  pane = new ProgressPane(this);
  pane->Hide();
  setHeading();
  SetStatusText(" ", 2);
  Bind(wxEVT_SIZE, &CMainStatusBar::onSize, this);
  Bind(wxEVT_IDLE, &CMainStatusBar::onIdle, this);
}

wxRect CMainStatusBar::progressRect() const {
  wxRect rect;
  GetFieldRect(1, rect);
  return rect;
}

void CMainStatusBar::placePane() {
  // A bar laid out smaller than its borders gives the field a negative
  // size, which GTK refuses loudly.
  const wxRect rect = progressRect();
  if (rect.width > 0 && rect.height > 0) pane->SetSize(rect);
}

void CMainStatusBar::onSize(wxSizeEvent& event) {
  placePane();
  event.Skip();
}

void CMainStatusBar::onIdle(wxIdleEvent& event) {
  struct Lock {
    int field;
    wxKeyCode key;
    const char* text;
  };
  for (const Lock& l :
       {Lock{3, WXK_CAPITAL, "CAP"}, Lock{4, WXK_NUMLOCK, "NUM"}, Lock{5, WXK_SCROLL, "SCRL"}}) {
    wxString text = wxGetKeyState(l.key) ? l.text : "";
    // Compared first, so that frequent idle events do not rewrite an unchanged field.
    if (GetStatusText(l.field) != text) SetStatusText(text, l.field);
  }
  event.Skip();
}

void CMainStatusBar::setHeading() {
  if (shownHeading == progress.headingId()) return;
  shownHeading = progress.headingId();
  SetStatusText(wxString::FromUTF8(vProgressModel::headingText(shownHeading)), 0);
}

void CMainStatusBar::showProgress(int32_t position, int32_t total) {
  wxRect rect = progressRect();
  // Measured on the field, not on the pane, which may still be hidden and not yet placed.
  vProgressModel::Strip strip = progress.showProgress(position, total, rect.width);
  setHeading();
  if (!pane->IsShown()) {
    placePane();
    pane->Show();
  }
  if (strip.empty()) return;
  // A partial strip from 40 to 55 invalidates 15 pixels at full height.
  if (strip.whole)
    pane->Refresh(false);
  else
    pane->RefreshRect(wxRect(strip.left, 0, strip.right - strip.left, rect.height), false);
  // At once: the main thread may be inside a long pump of its own.
  pane->Update();
}

void CMainStatusBar::endProgress() {
  // Must precede setHeading, which reads the heading id from the model.
  progress.endProgress();
  pane->Hide();
  setHeading();
}
