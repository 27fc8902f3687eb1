/*
 * Paints the job list images, the button pictures and the sheet icon at run time with a memory DC,
 * so no image resources are loaded here. List images go through masked(), which supplies a 16 by
 * 16 canvas and cuts the background out, while drawImage() picks the strokes by index. Button
 * pictures and the icon have no mask and are painted on the system button colour instead. The
 * drawing helpers leave their pen and brush set in the DC, so code that draws after them sets what
 * it needs itself.
 */
#include "admin/vwxadminart.h"

#include <wx/dcmemory.h>
#include <wx/imaglist.h>
#include <wx/settings.h>

#include "admin/vadminjob.h"
#include "shell/vwximagebutton.h"

namespace {

// Stands for transparency in the list images: masked() cuts out each pixel of exactly this colour,
// so no picture may use it as ink.
const wxColour kMask(255, 0, 255);
const wxColour kInk(30, 50, 120);
const wxColour kRed(190, 30, 30);
const wxColour kGreen(20, 140, 40);
const wxColour kBlue(30, 90, 200);
const wxColour kGrey(120, 120, 120);
const wxColour kPaper(250, 250, 240);

// A 16-pixel picture on the mask colour; draw paints it.
template <class Draw>
wxBitmap masked(Draw draw) {
  // 24 bits per pixel keep kMask exact, which the colour match of wxMask depends on.
  wxBitmap b(16, 16, 24);
  {
    // The inner block ends the DC before the mask is made, because a bitmap should not be changed
    // while it is still selected into a DC.
    wxMemoryDC dc(b);
    dc.SetBackground(wxBrush(kMask));
    dc.Clear();
    draw(dc);
  }
  // The bitmap takes ownership of the mask.
  b.SetMask(new wxMask(b, kMask));
  return b;
}

void page(wxDC& dc, int x, int y, int w, int h) {
  dc.SetPen(wxPen(kInk));
  dc.SetBrush(wxBrush(kPaper));
  dc.DrawRectangle(x, y, w, h);
}

// With x 4, y 4, w 8, n 4 and the default step the lines lie at y 4, 7, 10 and 13 and run from x 4
// to x 12.
void lines(wxDC& dc, int x, int y, int w, int n, int step = 3) {
  dc.SetPen(wxPen(kGrey));
  for (int i = 0; i < n; ++i) dc.DrawLine(x, y + i * step, x + w, y + i * step);
}

// Meant for horizontal and vertical arrows; a slanted one would get a horizontal head. The head is
// two strokes going 3 pixels back from the tip: from (8, 1) to (8, 10) d is -3, so they end at (5,
// 7) and (11, 7).
void arrow(wxDC& dc, const wxColour& c, int x1, int y1, int x2, int y2) {
  dc.SetPen(wxPen(c, 2));
  dc.DrawLine(x1, y1, x2, y2);
  if (x1 == x2) {
    const int d = y2 > y1 ? -3 : 3;
    dc.DrawLine(x2, y2, x2 - 3, y2 + d);
    dc.DrawLine(x2, y2, x2 + 3, y2 + d);
  } else {
    const int d = x2 > x1 ? -3 : 3;
    dc.DrawLine(x2, y2, x2 + d, y2 - 3);
    dc.DrawLine(x2, y2, x2 + d, y2 + 3);
  }
}

// An index without a case draws nothing, which leaves the list image wholly transparent.
void drawImage(wxDC& dc, int32_t index) {
  switch (index) {
    case jiFailed: // a red cross in the lower right corner
      dc.SetPen(wxPen(kRed, 2));
      dc.DrawLine(8, 8, 14, 14);
      dc.DrawLine(14, 8, 8, 14);
      break;
    case jiDone: // a green tick
      dc.SetPen(wxPen(kGreen, 2));
      dc.DrawLine(7, 11, 10, 14);
      dc.DrawLine(10, 14, 15, 7);
      break;
    case jiRunning: // a blue triangle
      dc.SetPen(wxPen(kBlue));
      dc.SetBrush(wxBrush(kBlue));
      {
        const wxPoint p[] = {{8, 7}, {15, 11}, {8, 15}};
        dc.DrawPolygon(3, p);
      }
      break;
    case jiIndependent: // a thin grey bar: no tie to the job before
      dc.SetPen(wxPen(kGrey));
      dc.DrawLine(7, 2, 7, 14);
      break;
    case jiAfterSuccess: // a green hook from the job before
      dc.SetPen(wxPen(kGreen, 2));
      dc.DrawLine(7, 1, 7, 9);
      dc.DrawLine(7, 9, 12, 9);
      dc.DrawLine(12, 9, 9, 6);
      dc.DrawLine(12, 9, 9, 12);
      break;
    case 5: // load: an arrow into a page
      page(dc, 5, 5, 9, 10);
      arrow(dc, kGreen, 2, 8, 9, 8);
      break;
    case 6: // modify: a page and a pencil
      page(dc, 2, 2, 9, 12);
      dc.SetPen(wxPen(kRed, 2));
      dc.DrawLine(6, 14, 14, 6);
      break;
    case 7: // remove: a page struck out
      page(dc, 3, 2, 10, 12);
      dc.SetPen(wxPen(kRed, 2));
      dc.DrawLine(2, 8, 14, 8);
      break;
    case 8: // index: lines and a lens
      page(dc, 1, 1, 10, 12);
      lines(dc, 3, 4, 6, 3);
      dc.SetPen(wxPen(kBlue, 2));
      // page() left a paper-coloured brush that would fill the circle; the transparent one keeps
      // the lines visible inside the lens.
      dc.SetBrush(*wxTRANSPARENT_BRUSH);
      dc.DrawCircle(10, 10, 3);
      dc.DrawLine(12, 12, 15, 15);
      break;
    case 9: // receive: an arrow down into a tray
      arrow(dc, kGreen, 8, 1, 8, 10);
      dc.SetPen(wxPen(kInk, 2));
      dc.DrawLine(2, 11, 2, 14);
      dc.DrawLine(2, 14, 14, 14);
      dc.DrawLine(14, 14, 14, 11);
      break;
    case 10: // clear: an empty page and a broom stroke
      page(dc, 2, 2, 11, 12);
      dc.SetPen(wxPen(kRed, 2));
      dc.DrawLine(4, 12, 12, 4);
      dc.DrawLine(4, 4, 12, 12);
      break;
    case 11: // ship: an arrow up out of a tray
      arrow(dc, kBlue, 8, 11, 8, 1);
      dc.SetPen(wxPen(kInk, 2));
      dc.DrawLine(2, 11, 2, 14);
      dc.DrawLine(2, 14, 14, 14);
      dc.DrawLine(14, 14, 14, 11);
      break;
    case 12: // a list of documents
      page(dc, 2, 1, 12, 14);
      lines(dc, 4, 4, 8, 4);
      break;
    case 13: // sort: bars of growing length
      dc.SetPen(wxPen(kInk, 2));
      // The four bars lie at y 3, 6, 9 and 12 and end at x 5, 8, 11 and 14.
      for (int i = 0; i < 4; ++i) dc.DrawLine(2, 3 + i * 3, 5 + i * 3, 3 + i * 3);
      arrow(dc, kBlue, 14, 2, 14, 14);
      break;
    case 14: // pages: two pages
      page(dc, 1, 1, 9, 11);
      page(dc, 5, 4, 9, 11);
      break;
    case 15: // backup: a disk
      dc.SetPen(wxPen(kInk));
      dc.SetBrush(wxBrush(kBlue));
      dc.DrawRectangle(2, 2, 12, 12);
      // Painted over the blue body, so it has to come second.
      dc.SetBrush(wxBrush(kPaper));
      dc.DrawRectangle(4, 2, 8, 5);
      break;
    case 16: // wait: a clock
      dc.SetPen(wxPen(kInk));
      dc.SetBrush(wxBrush(kPaper));
      dc.DrawCircle(8, 8, 6);
      dc.DrawLine(8, 8, 8, 4);
      dc.DrawLine(8, 8, 11, 8);
      break;
    case 17: // transfer: arrows both ways
      arrow(dc, kGreen, 2, 5, 14, 5);
      arrow(dc, kBlue, 14, 11, 2, 11);
      break;
    case 18: // state: a page with a bar chart
      page(dc, 1, 1, 14, 14);
      dc.SetPen(wxPen(kBlue, 2));
      dc.DrawLine(5, 12, 5, 8);
      dc.DrawLine(8, 12, 8, 5);
      dc.DrawLine(11, 12, 11, 9);
      break;
    case 19: // analysis: a chart and a lens
      page(dc, 1, 1, 11, 11);
      dc.SetPen(wxPen(kBlue, 2));
      dc.DrawLine(4, 9, 4, 6);
      dc.DrawLine(7, 9, 7, 4);
      dc.SetBrush(*wxTRANSPARENT_BRUSH);
      dc.SetPen(wxPen(kRed, 2));
      dc.DrawCircle(11, 11, 3);
      break;
    default:
      break;
  }
}

// Read at each call: a picture matches the system colours of the moment it is made and keeps them
// if the theme changes later.
wxColour face() {
  return wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
}

} // namespace

wxBitmap vAdminListImage(int32_t index) {
  return masked([index](wxDC& dc) { drawImage(dc, index); });
}

wxImageList* vAdminListImages() {
  // The caller gets a bare pointer and has to delete the list or hand it to an owner.
  auto* list = new wxImageList(16, 16, true, jiImageCount);
  // Add() appends, so position equals image index only as long as no index is skipped.
  for (int32_t i = 0; i < jiImageCount; ++i) list->Add(vAdminListImage(i));
  return list;
}

wxBitmap vAdminButtonArt(vAdminButton button, vButtonState state) {
  const bool big = button == vAdminButton::run || button == vAdminButton::close;
  const int w = big ? 64 : 26;
  const int h = big ? 40 : 26;
  wxBitmap b(w, h, 24);
  wxMemoryDC dc(b);
  dc.SetBackground(wxBrush(face()));
  dc.Clear();
  const bool disabled = state == vButtonState::disabled;
  // The pressed picture is the same drawing moved one pixel right and down: the tip of the run
  // triangle goes from (44, 20) to (45, 21).
  const int s = state == vButtonState::pressed ? 1 : 0;
  // The close and queue pictures use ink in each state; run and clear have their own colour and
  // fall back to ink only when disabled.
  const wxColour ink = disabled ? wxColour(160, 160, 160) : kInk;
  if (state == vButtonState::focused) {
    dc.SetPen(wxPen(kBlue, 1, wxPENSTYLE_DOT));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(1, 1, w - 2, h - 2);
  }
  switch (button) {
    case vAdminButton::run: {
      dc.SetPen(wxPen(disabled ? ink : kGreen));
      dc.SetBrush(wxBrush(disabled ? ink : kGreen));
      const wxPoint p[] = {{24 + s, 8 + s}, {44 + s, 20 + s}, {24 + s, 32 + s}};
      dc.DrawPolygon(3, p);
      break;
    }
    case vAdminButton::close:
      dc.SetPen(wxPen(ink, 2));
      dc.SetBrush(*wxTRANSPARENT_BRUSH);
      dc.DrawRectangle(18 + s, 7 + s, 16, 26);
      dc.DrawLine(28 + s, 20 + s, 46 + s, 20 + s);
      dc.DrawLine(40 + s, 14 + s, 46 + s, 20 + s);
      dc.DrawLine(40 + s, 26 + s, 46 + s, 20 + s);
      break;
    case vAdminButton::clear:
      dc.SetPen(wxPen(disabled ? ink : kRed, 2));
      dc.DrawLine(7 + s, 7 + s, 19 + s, 19 + s);
      dc.DrawLine(19 + s, 7 + s, 7 + s, 19 + s);
      break;
    case vAdminButton::queue:
      dc.SetPen(wxPen(ink, 2));
      dc.DrawLine(5 + s, 13 + s, 19 + s, 13 + s);
      dc.DrawLine(14 + s, 8 + s, 19 + s, 13 + s);
      dc.DrawLine(14 + s, 18 + s, 19 + s, 13 + s);
      dc.DrawLine(21 + s, 6 + s, 21 + s, 20 + s);
      break;
  }
  // Releases the bitmap from the DC before it is handed out.
  dc.SelectObject(wxNullBitmap);
  return b;
}

CImageButton* vAdminArtButton(wxWindow* parent, int id, vAdminButton button, const char* name,
                              const wxString& tip) {
  // The parent window deletes the button as its child.
  auto* b = new CImageButton(parent, id, name);
  b->LoadBitmaps(vAdminButtonArt(button, vButtonState::normal),
                 vAdminButtonArt(button, vButtonState::pressed),
                 vAdminButtonArt(button, vButtonState::focused),
                 vAdminButtonArt(button, vButtonState::disabled));
  // The tip names the button for the screen reader too; a label would be
  // drawn beside the picture.
  b->SetToolTip(tip);
  return b;
}

wxBitmap vAdminSheetIcon() {
  wxBitmap b(42, 42, 24);
  wxMemoryDC dc(b);
  dc.SetBackground(wxBrush(face()));
  dc.Clear();
  // The loop goes upwards through y 24, 16 and 8; each ellipse is 10 high, so it covers the top 2
  // pixels of the one below.
  dc.SetPen(wxPen(kInk, 2));
  dc.SetBrush(wxBrush(kPaper));
  // A stack of module disks and a gear-like wheel.
  for (int i = 0; i < 3; ++i) dc.DrawEllipse(4, 24 - i * 8, 24, 10);
  dc.SetBrush(wxBrush(kBlue));
  dc.DrawCircle(31, 12, 7);
  // A disc of radius 3 in the background colour over the blue one of radius 7 leaves a ring.
  dc.SetBrush(wxBrush(face()));
  dc.DrawCircle(31, 12, 3);
  dc.SelectObject(wxNullBitmap);
  return b;
}
