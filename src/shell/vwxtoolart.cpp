/*
 * Draws toolbar pictures as vector shapes chosen by command number. vToolArt runs the same drawing
 * on a 16 and a 32 pixel square and bundles the results; paint prepares the transparent square and
 * scales it, so the shape functions work in a 16 by 16 grid whatever the size. Those functions
 * leave their own pen and brush behind in the context, so whatever draw adds after one of them
 * sets its pen again. A command without a picture of its own gets a letter tile.
 */
#include "shell/vwxtoolart.h"

#include <wx/dcmemory.h>
#include <wx/graphics.h>

#include <cmath>
#include <memory>

#include "shell/vtoolbarmodel.h"

namespace {

const wxColour kInk(40, 60, 90);
const wxColour kBlue(45, 110, 190);
const wxColour kGold(230, 170, 30);
const wxColour kRed(200, 50, 40);
const wxColour kPaper(250, 250, 245);

// Draws on a transparent square of side s; the drawing takes units of
// s / 16.
template <class Draw>
wxBitmap paint(int s, Draw draw) {
  wxImage image(s, s);
  image.InitAlpha();
  // InitAlpha leaves the image opaque, so the alpha is cleared to make the background transparent.
  std::fill_n(image.GetAlpha(), s * s, 0);
  std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(image));
  gc->SetAntialiasMode(wxANTIALIAS_DEFAULT);
  // At 32 pixels the factor is 2, which also doubles the pen widths.
  gc->Scale(s / 16.0, s / 16.0);
  draw(*gc);
  // A context made on a wxImage writes its result back when it is destroyed, so this must come
  // before the image is converted.
  gc.reset();
  return wxBitmap(image);
}

void arrow(wxGraphicsContext& gc, bool left) {
  wxGraphicsPath p = gc.CreatePath();
  // d mirrors one outline for both directions: the tip lies at 2 or 14, the head meets the shaft
  // at 8 either way, and the tail ends at 14 or 2.
  double d = left ? 1 : -1, x0 = left ? 2 : 14;
  p.MoveToPoint(x0, 8);
  p.AddLineToPoint(x0 + d * 6, 2.5);
  p.AddLineToPoint(x0 + d * 6, 5.5);
  p.AddLineToPoint(x0 + d * 12, 5.5);
  p.AddLineToPoint(x0 + d * 12, 10.5);
  p.AddLineToPoint(x0 + d * 6, 10.5);
  p.AddLineToPoint(x0 + d * 6, 13.5);
  p.CloseSubpath();
  gc.SetBrush(wxBrush(kBlue));
  gc.SetPen(wxPen(kInk, 1));
  gc.DrawPath(p);
}

void magnifier(wxGraphicsContext& gc) {
  gc.SetPen(wxPen(kInk, 2));
  gc.SetBrush(wxBrush(wxColour(200, 225, 250)));
  gc.DrawEllipse(2, 2, 8, 8);
  gc.StrokeLine(9, 9, 14, 14);
}

void star(wxGraphicsContext& gc) {
  wxGraphicsPath p = gc.CreatePath();
  for (int i = 0; i < 10; ++i) {
    // Ten points, 36 degrees apart, alternate between radius 7 and 3. The start at -90 degrees is
    // the top, as y grows downwards: the first point is 8, 1.5.
    double r = i % 2 ? 3 : 7, a = -M_PI / 2 + i * M_PI / 5;
    double x = 8 + r * std::cos(a), y = 8.5 + r * std::sin(a);
    if (i == 0)
      p.MoveToPoint(x, y);
    else
      p.AddLineToPoint(x, y);
  }
  p.CloseSubpath();
  gc.SetBrush(wxBrush(kGold));
  gc.SetPen(wxPen(wxColour(150, 100, 0), 1));
  gc.DrawPath(p);
}

void window(wxGraphicsContext& gc, double x, double y, double w, double h) {
  gc.SetPen(wxPen(kInk, 1));
  gc.SetBrush(wxBrush(kPaper));
  gc.DrawRectangle(x, y, w, h);
  // The blue strip is drawn over the body and stays 2.5 high whatever the window's height.
  gc.SetBrush(wxBrush(kBlue));
  gc.DrawRectangle(x, y, w, 2.5);
}

void globe(wxGraphicsContext& gc, int phase) {
  gc.SetPen(wxPen(kInk, 1));
  gc.SetBrush(wxBrush(wxColour(120, 180, 230)));
  gc.DrawEllipse(1.5, 1.5, 13, 13);
  // Without a fill, the meridian ellipse leaves the disc and the equator visible.
  gc.SetBrush(*wxTRANSPARENT_BRUSH);
  gc.StrokeLine(1.5, 8, 14.5, 8);
  // The meridian turns with the busy animation.
  double w = phase == 0 ? 6 : phase == 1 ? 10 : 2;
  // Centred on x 8: phase 0 spans 5 to 11, phase 1 spans 3 to 13, and other values 7 to 9.
  gc.DrawEllipse(8 - w / 2, 1.5, w, 13);
}

void folder(wxGraphicsContext& gc) {
  wxGraphicsPath p = gc.CreatePath();
  p.MoveToPoint(1.5, 4.5);
  p.AddLineToPoint(6, 4.5);
  p.AddLineToPoint(7.5, 6);
  p.AddLineToPoint(14.5, 6);
  p.AddLineToPoint(14.5, 13.5);
  p.AddLineToPoint(1.5, 13.5);
  p.CloseSubpath();
  gc.SetPen(wxPen(wxColour(150, 100, 0), 1));
  gc.SetBrush(wxBrush(wxColour(245, 200, 90)));
  gc.DrawPath(p);
}

// A bookmark's ribbon: a red band with a notch at its foot.
void ribbon(wxGraphicsContext& gc, double x) {
  wxGraphicsPath p = gc.CreatePath();
  p.MoveToPoint(x, 1.5);
  p.AddLineToPoint(x + 6, 1.5);
  p.AddLineToPoint(x + 6, 14);
  // The middle of the foot is 3 units higher than its corners, which makes the notch.
  p.AddLineToPoint(x + 3, 11);
  p.AddLineToPoint(x, 14);
  p.CloseSubpath();
  gc.SetPen(wxPen(wxColour(130, 30, 25), 1));
  gc.SetBrush(wxBrush(kRed));
  gc.DrawPath(p);
}

void plus(wxGraphicsContext& gc, double x, double y) {
  gc.SetPen(wxPen(wxColour(30, 140, 60), 2));
  gc.StrokeLine(x - 3, y, x + 3, y);
  gc.StrokeLine(x, y - 3, x, y + 3);
}

void letter(wxGraphicsContext& gc, int32_t command) {
  std::string name = vToolbarButtonName(command);
  // Decoded before cutting, so that Left takes a whole character and not one byte of a Cyrillic
  // letter.
  wxString text = wxString::FromUTF8(name).Left(1);
  // Names with this prefix would otherwise share the same first letter.
  if (name.rfind("Команда", 0) == 0) text = "#";
  gc.SetPen(wxPen(kInk, 1));
  gc.SetBrush(wxBrush(wxColour(225, 232, 240)));
  gc.DrawRoundedRectangle(1.5, 1.5, 13, 13, 2.5);
  wxFont font(wxFontInfo(9).Family(wxFONTFAMILY_SWISS).Bold());
  gc.SetFont(font, kInk);
  double w = 0, h = 0;
  gc.GetTextExtent(text, &w, &h);
  // Centred on 8, 8 by the measured size: a text 6 units wide starts at x 5.
  gc.DrawText(text, 8 - w / 2, 8 - h / 2);
}

void draw(wxGraphicsContext& gc, int32_t c) {
  switch (c) {
    case 32855:
      arrow(gc, true);
      return;
    case 32856:
      arrow(gc, false);
      return;
    case 32771:
    case 33111:
    case 32797:
      magnifier(gc);
      return;
    case 32798:
      magnifier(gc);
      gc.SetPen(wxPen(kRed, 2));
      gc.StrokeLine(11, 3, 15, 3);
      gc.StrokeLine(13, 1, 15, 3);
      gc.StrokeLine(13, 5, 15, 3);
      return;
    case 32820:
      star(gc);
      return;
    case 32839:
      gc.SetPen(wxPen(kRed, 3));
      gc.StrokeLine(3, 3, 13, 13);
      gc.StrokeLine(13, 3, 3, 13);
      return;
    case 32841: {
      gc.SetPen(wxPen(wxColour(30, 140, 60), 2));
      wxGraphicsPath p = gc.CreatePath();
      // The arc runs clockwise from 0.3 to about 5.68 radians, leaving a gap of 0.9 at the right
      // for the arrowhead.
      p.AddArc(8, 8, 5, 0.3, 2 * M_PI - 0.6, true);
      gc.StrokePath(p);
      gc.SetBrush(wxBrush(wxColour(30, 140, 60)));
      wxGraphicsPath head = gc.CreatePath();
      head.MoveToPoint(10, 1);
      head.AddLineToPoint(15, 4);
      head.AddLineToPoint(10, 7);
      head.CloseSubpath();
      // Filled without an outline, so the wide pen set for the arc does not thicken the head.
      gc.FillPath(head);
      return;
    }
    case 32853:
      window(gc, 1.5, 4.5, 9, 10);
      // Drawn second, so the arrow lies over the window.
      arrow(gc, false);
      return;
    case 57607:
      gc.SetPen(wxPen(kInk, 1));
      gc.SetBrush(wxBrush(kPaper));
      gc.DrawRectangle(4.5, 1.5, 7, 5);
      gc.SetBrush(wxBrush(wxColour(160, 170, 180)));
      gc.DrawRectangle(1.5, 6.5, 13, 6);
      // The lower sheet goes last, to cover part of the grey body.
      gc.SetBrush(wxBrush(kPaper));
      gc.DrawRectangle(4.5, 10.5, 7, 4);
      return;
    case 33169:
      arrow(gc, true);
      gc.SetPen(wxPen(kRed, 2));
      gc.StrokeLine(2, 14, 14, 14);
      return;
    case 33033:
      globe(gc, 0);
      return;
    case 33034:
      globe(gc, 1);
      return;
    case 33035:
      globe(gc, 2);
      return;
    case 57650:
      window(gc, 1.5, 1.5, 9, 8);
      // Overlaps the first window's lower right corner and, drawn later, appears in front.
      window(gc, 5.5, 6.5, 9, 8);
      return;
    case 57651:
      window(gc, 1.5, 2.5, 6, 11);
      window(gc, 8.5, 2.5, 6, 11);
      return;
    case 32812:
      window(gc, 1.5, 2.5, 12, 11);
      gc.SetPen(wxPen(kRed, 2));
      gc.StrokeLine(5, 7, 10, 12);
      gc.StrokeLine(10, 7, 5, 12);
      return;
    case 32876: // "Перейти по закладке"
      ribbon(gc, 2);
      gc.SetPen(wxPen(kBlue, 2));
      gc.StrokeLine(9, 8, 14, 8);
      gc.StrokeLine(11.5, 5.5, 14, 8);
      gc.StrokeLine(11.5, 10.5, 14, 8);
      return;
    case 32867: // "Добавить папку"
      folder(gc);
      plus(gc, 11.5, 10);
      return;
    case 32868: // the bookmark folder
      folder(gc);
      return;
    case 57632: // "Удалить"
      gc.SetPen(wxPen(kRed, 3));
      gc.StrokeLine(4, 4, 12, 12);
      gc.StrokeLine(12, 4, 4, 12);
      return;
    case 32871: // "Свойства..."
      gc.SetPen(wxPen(kInk, 1));
      gc.SetBrush(wxBrush(kPaper));
      gc.DrawRectangle(2.5, 1.5, 11, 13);
      gc.SetPen(wxPen(kBlue, 1));
      for (double y : {5.0, 8.0, 11.0}) {
        gc.StrokeLine(4.5, y, 6.5, y);
        gc.StrokeLine(8, y, 11.5, y);
      }
      return;
    default:
      letter(gc, c);
      return;
  }
}

} // namespace

wxBitmapBundle vToolArt(int32_t command) {
  wxVector<wxBitmap> sizes;
  // Two sizes let the bundle serve normal and double scale with pictures drawn for them; for other
  // scales the toolkit has to choose or resize one.
  for (int s : {16, 32})
    sizes.push_back(paint(s, [&](wxGraphicsContext& gc) { draw(gc, command); }));
  return wxBitmapBundle::FromBitmaps(sizes);
}
