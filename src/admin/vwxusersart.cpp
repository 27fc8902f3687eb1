/*
 * Draws 16 by 16 bitmaps at run time with wxGraphicsContext instead of loading image files. Each
 * drawn picture is a lambda of strokes handed to paint, which supplies a transparent canvas and
 * turns the result into a bitmap. The pictures are built in layers, so the order of drawing
 * decides what covers what.
 */
#include "admin/vwxusersart.h"

#include <wx/brush.h>
#include <wx/graphics.h>
#include <wx/image.h>
#include <wx/pen.h>

#include <algorithm>
#include <memory>

namespace {

const wxColour kInk(40, 60, 90);
const wxColour kFace(245, 205, 160);
const wxColour kBlue(45, 110, 190);
const wxColour kGold(230, 170, 30);
const wxColour kGrey(150, 150, 150);
const wxColour kGreen(40, 150, 60);
const wxColour kRed(200, 50, 40);

template <class Draw>
wxBitmap paint(Draw draw) {
  wxImage image(16, 16);
  image.InitAlpha();
  // InitAlpha makes the image opaque; clearing the alpha to 0 keeps transparent whatever the
  // strokes leave untouched.
  std::fill_n(image.GetAlpha(), 16 * 16, 0);
  std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(image));
  gc->SetAntialiasMode(wxANTIALIAS_DEFAULT);
  draw(*gc);
  // The context hands its pixels back to the image when it is destroyed, so it must go before the
  // bitmap is made from the image.
  gc.reset();
  return wxBitmap(image);
}

// A head and shoulders in the body colour.
void person(wxGraphicsContext& gc, const wxColour& body, const wxColour& face) {
  gc.SetPen(wxPen(kInk, 1));
  gc.SetBrush(wxBrush(body));
  wxGraphicsPath p = gc.CreatePath();
  // Coordinates ending in .5 put a one pixel pen on whole pixels: a vertical line centred on 2.5
  // covers 2 to 3.
  p.MoveToPoint(2.5, 15.5);
  p.AddCurveToPoint(2.5, 10, 5, 9, 8, 9);
  p.AddCurveToPoint(11, 9, 13.5, 10, 13.5, 15.5);
  p.CloseSubpath();
  gc.DrawPath(p);
  gc.SetBrush(wxBrush(face));
  gc.DrawEllipse(5, 2.5, 6, 6);
}

} // namespace

wxBitmap vUserBitmap(vUserIcon kind) {
  return paint([kind](wxGraphicsContext& gc) {
    switch (kind) {
      case uiSuper:
        person(gc, kBlue, kFace);
        // A crown.
        gc.SetPen(wxPen(wxColour(150, 100, 0), 1));
        gc.SetBrush(wxBrush(kGold));
        {
          wxGraphicsPath c = gc.CreatePath();
          c.MoveToPoint(4.5, 3.5);
          c.AddLineToPoint(4.5, 0.5);
          c.AddLineToPoint(6.5, 2);
          c.AddLineToPoint(8, 0.2);
          c.AddLineToPoint(9.5, 2);
          c.AddLineToPoint(11.5, 0.5);
          c.AddLineToPoint(11.5, 3.5);
          c.CloseSubpath();
          gc.DrawPath(c);
        }
        break;
      case uiExpired:
        person(gc, kGrey, wxColour(215, 215, 215));
        // A red bar: access over.
        gc.SetPen(wxPen(kRed, 2));
        gc.StrokeLine(2, 14, 14, 2);
        break;
      default:
        person(gc, kGreen, kFace);
        break;
    }
  });
}

wxBitmap vRightCellBitmap(vRightCell cell) {
  return paint([cell](wxGraphicsContext& gc) {
    gc.SetPen(wxPen(kInk, 1));
    gc.SetBrush(wxBrush(*wxWHITE));
    gc.DrawRectangle(2.5, 2.5, 11, 11);
    // The states build on each other: an empty cell stops at the box, a granted one after the
    // tick, and only rcRestricted goes on to the funnel.
    if (cell == rcEmpty) return;
    // A tick.
    gc.SetPen(wxPen(kGreen, 2));
    wxGraphicsPath t = gc.CreatePath();
    t.MoveToPoint(4.5, 8);
    t.AddLineToPoint(7, 10.5);
    t.AddLineToPoint(11.5, 4.5);
    gc.StrokePath(t);
    if (cell != rcRestricted) return;
    // A funnel in the corner: limited by a search.
    gc.SetPen(wxPen(kInk, 1));
    gc.SetBrush(wxBrush(kGold));
    wxGraphicsPath f = gc.CreatePath();
    f.MoveToPoint(8.5, 9);
    f.AddLineToPoint(15.5, 9);
    f.AddLineToPoint(12.8, 12);
    f.AddLineToPoint(12.8, 15.5);
    f.AddLineToPoint(11.2, 14.5);
    f.AddLineToPoint(11.2, 12);
    f.CloseSubpath();
    gc.DrawPath(f);
  });
}

wxBitmap vUsersTitleBitmap() {
  return vUserBitmap(uiSuper);
}
