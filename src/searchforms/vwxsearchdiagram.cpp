/*
 * Draws the search diagram into a bitmap and turns clicks, menu choices and keys into changes of
 * the model's selection. The shapes depend on the size, so setModule, toggleAt and render each lay
 * the model out for their own size before using it. Selection changes end in changed, which
 * repaints and then tells onSelection. render paints the sectors first and then the layers from
 * the outermost inwards, so an inner layer covers what lies beneath it; a paint event just copies
 * its bitmap to the window.
 */
#include "searchforms/vwxsearchdiagram.h"

#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/graphics.h>
#include <wx/menu.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "shell/vwxconnutil.h"

namespace {

// The lowest byte is red, then green, then blue: 0x0000FF gives pure red, 0xFF0000 pure blue.
wxColour colourOf(uint32_t rgb, int alpha = 255) {
  return wxColour(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF, alpha & 0xFF);
}

// "Arial" of the descriptions is drawn as the metric twin the system has.
wxFont fontOf(int points, bool bold) {
  // A size of zero or less is raised to 1, since a font needs a positive point size.
  return wxFont(wxFontInfo(points > 0 ? points : 1)
                    .FaceName("Liberation Sans")
                    .Family(wxFONTFAMILY_SWISS)
                    .Bold(bold));
}

wxGraphicsPath polygonPath(wxGraphicsContext& gc, const std::vector<vDiagPoint>& p) {
  wxGraphicsPath path = gc.CreatePath();
  if (p.empty()) return path;
  path.MoveToPoint(p[0].x, p[0].y);
  for (size_t i = 1; i < p.size(); ++i) path.AddLineToPoint(p[i].x, p[i].y);
  path.CloseSubpath();
  return path;
}

void addRoundRect(wxGraphicsPath& path, const vRect& r) {
  // The corner radius is 25, but at most half of the shorter side, so opposite corners cannot
  // overlap: a rectangle of 100 by 30 gets 15.
  const double radius = std::min({25.0, r.width() / 2.0, r.height() / 2.0});
  path.AddRoundedRectangle(r.left, r.top, r.width(), r.height(), radius);
}

vRect boundsOf(const std::vector<vDiagPoint>& p) {
  // Starts inside out, so that the first point sets all four sides. The conversions to int32_t cut
  // off fractions.
  vRect r{1 << 30, 1 << 30, -(1 << 30), -(1 << 30)};
  for (const vDiagPoint& q : p) {
    r.left = std::min(r.left, int32_t(q.x));
    r.top = std::min(r.top, int32_t(q.y));
    r.right = std::max(r.right, int32_t(q.x));
    r.bottom = std::max(r.bottom, int32_t(q.y));
  }
  return r;
}

void drawText(wxGraphicsContext& gc, const vString& text, const wxFont& font, const wxColour& c,
              const vRect& r, int align) {
  if (text.isEmpty()) return;
  gc.SetFont(font, c);
  const wxString s = vWxFromCp(text);
  double w = 0, h = 0;
  gc.GetTextExtent(s, &w, &h);
  // The text is centred across the rectangle; align picks top (0), middle (1) or bottom (2). With
  // top 10, bottom 50 and a text 20 high, y becomes 10, 20 or 30. A text wider than the rectangle
  // sticks out equally on both sides, as nothing clips it here.
  const double x = r.left + (r.width() - w) / 2;
  double y = r.top;
  if (align == 1) y = r.top + (r.height() - h) / 2;
  if (align == 2) y = r.bottom - h;
  gc.DrawText(s, x, y);
}

} // namespace

CSearchDiagCtrl::CSearchDiagCtrl(wxWindow* parent, wxWindowID id)
    : wxPanel(parent, id, wxDefaultPosition, wxSize(400, 240), wxBORDER_SUNKEN, "searchDiagram") {
  // The toolkit then leaves the background alone; the paint handler covers the whole client area,
  // so erasing first would just flicker.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CSearchDiagCtrl::onPaint, this);
  Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
    Refresh(false);
    e.Skip();
  });
  // A second click soon after the first is a click too.
  auto press = [this](wxMouseEvent& e) {
    SetFocus();
    toggleAt(e.GetPosition());
  };
  Bind(wxEVT_LEFT_DOWN, press);
  Bind(wxEVT_LEFT_DCLICK, press);
  Bind(wxEVT_RIGHT_DOWN, [this](wxMouseEvent& e) {
    lastClick = e.GetPosition();
    wxMenu menu;
    menu.Append(1, wxString::FromUTF8("Выделить/Снять выделение\tSpace"));
    menu.Append(2, wxString::FromUTF8("Выделить все\tKP_Add"));
    menu.Append(3, wxString::FromUTF8("Снять все выделения\tKP_Subtract"));
    // Gives the chosen item's number; a menu closed without a choice gives none of 1 to 3, so
    // nothing changes.
    const int chosen = GetPopupMenuSelectionFromUser(menu, lastClick);
    if (chosen == 1) toggleAt(lastClick);
    if (chosen == 2) selectAll(true);
    if (chosen == 3) selectAll(false);
  });
  // Space acts on the cell last clicked, with either button; until the first click that is the
  // point (0, 0).
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
    const int k = e.GetKeyCode();
    if (k == WXK_SPACE)
      toggleAt(lastClick);
    else if (k == WXK_NUMPAD_ADD || k == '+')
      selectAll(true);
    else if (k == WXK_NUMPAD_SUBTRACT || k == '-')
      selectAll(false);
    else
      e.Skip();
  });
}

void CSearchDiagCtrl::setModule(vInfoModule* module, bool selectAllCells) {
  model.setModule(module, selectAllCells);
  const wxSize s = GetClientSize();
  model.layout(vRect{0, 0, s.x, s.y});
  Refresh(false);
}

int32_t CSearchDiagCtrl::showCounts(const std::vector<std::pair<int32_t, int32_t>>& counts) {
  // New counts do not change the selection, so the control is repainted without a call of
  // onSelection.
  const int32_t total = model.showCounts(counts);
  Refresh(false);
  return total;
}

void CSearchDiagCtrl::toggleAt(const wxPoint& p) {
  lastClick = p;
  const wxSize s = GetClientSize();
  // Laid out again because render may have been called for another size, which would leave the
  // shapes out of step with the click.
  model.layout(vRect{0, 0, s.x, s.y});
  model.toggleAt(p.x, p.y);
  changed();
}

void CSearchDiagCtrl::selectAll(bool on) {
  model.selectAll(on);
  changed();
}

void CSearchDiagCtrl::changed() {
  Refresh(false);
  // Paints at once, so the new selection is on screen before onSelection runs, however long its
  // handler takes.
  Update();
  if (onSelection) onSelection();
}

wxBitmap CSearchDiagCtrl::render(const wxSize& size) {
  // A bitmap needs at least one pixel each way, so a window without a size yet gets 1 by 1.
  wxBitmap bitmap(size.x > 0 ? size.x : 1, size.y > 0 ? size.y : 1, 32);
  wxMemoryDC dc(bitmap);
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
  // Without a graphics context the plain white bitmap is returned.
  if (!gc) return bitmap;
  gc->SetAntialiasMode(wxANTIALIAS_DEFAULT);
  // Gives the layout the height of a bold text at a point size, as this context will draw it; a
  // height of 17.6 is cut to 17.
  auto measure = [&](const vString& text, int32_t points) {
    gc->SetFont(fontOf(points, true), *wxBLACK);
    double w = 0, h = 0;
    gc->GetTextExtent(vWxFromCp(text), &w, &h);
    return int32_t(h);
  };
  model.layout(vRect{0, 0, size.x, size.y}, measure);

  // The sectors, opaque, with their names.
  for (const vDiagSector& s : model.sectors) {
    if (s.polygon.empty()) continue;
    gc->SetPen(*wxTRANSPARENT_PEN);
    gc->SetBrush(wxBrush(colourOf(s.colour)));
    gc->FillPath(polygonPath(*gc, s.polygon));
    drawText(*gc, s.name, fontOf(s.fontSize, true), colourOf(s.nameColour), boundsOf(s.polygon),
             s.align);
  }
  // The layers, outermost first: cells, counts, the name band and name.
  for (const vDiagLayer& l : model.layers) {
    wxGraphicsPath area = gc->CreatePath();
    addRoundRect(area, l.outer);
    const bool ring = l.inner.width() > 0 && l.inner.height() > 0;
    // Two nested outlines in one path make a ring under the even-odd rule: a point inside both is
    // left out. A layer with an empty inner rectangle stays a full shape.
    if (ring) addRoundRect(area, l.inner);
    for (const vDiagCell& c : l.cells) {
      // The cell is its polygon within the area: drawn clipped to the
      // polygon, filling the area with the even-odd rule.
      std::vector<wxPoint> pts;
      for (const vDiagPoint& q : c.polygon) pts.push_back(wxPoint(int(q.x), int(q.y)));
      gc->PushState();
      gc->Clip(wxRegion(int(pts.size()), pts.data()));
      gc->SetPen(*wxTRANSPARENT_PEN);
      gc->SetBrush(wxBrush(colourOf(l.colour, l.opacity)));
      gc->FillPath(area, wxODDEVEN_RULE);
      gc->PopState();
      // A label rectangle without a width means the cell has none of its own; the bounds of its
      // polygon serve then.
      const vRect labelRect = c.labelRect.width() > 0 ? c.labelRect : boundsOf(c.polygon);
      drawText(*gc, c.label, fontOf(c.fontSize, false), colourOf(l.countColour), labelRect, 1);
    }
    // The layer's selected cells: hatched with red lines and framed in red,
    // under the layers inside it (which are drawn over them).
    for (const vDiagCell& c : l.cells) {
      if (!c.selected) continue;
      std::vector<wxPoint> pts;
      for (const vDiagPoint& q : c.polygon) pts.push_back(wxPoint(int(q.x), int(q.y)));
      gc->PushState();
      gc->Clip(wxRegion(int(pts.size()), pts.data()));
      // Diagonal lines: the graphics context's own hatch brushes are not
      // honoured under GTK, so the lines are drawn through the clip.
      gc->SetPen(wxPen(wxColour(255, 0, 0, 100), 1));
      const vRect b = boundsOf(c.polygon);
      // Each line rises at 45 degrees from the bottom edge to the top, 8 pixels after the last.
      // Starting a full height left of the box lets the hatching reach the top left corner; for a
      // box 40 wide and 20 high, d runs from -20 to 52. The clip cuts off the rest.
      for (int d = -b.height(); d < b.width() + b.height(); d += 8) {
        wxGraphicsPath line = gc->CreatePath();
        line.MoveToPoint(b.left + d, b.bottom);
        line.AddLineToPoint(b.left + d + b.height(), b.top);
        gc->StrokePath(line);
      }
      gc->SetPen(wxPen(wxColour(255, 0, 0), 1));
      gc->SetBrush(*wxTRANSPARENT_BRUSH);
      // Strokes the outline of the whole area through the cell's clip, so just the edges that lie
      // in this cell turn red.
      gc->DrawPath(area, wxODDEVEN_RULE);
      gc->PopState();
    }
    gc->PushState();
    // The clip limits the pale band to the name's strip, while filling the layer's own outline
    // keeps the rounded corners. The name is drawn after the clip is lifted.
    gc->Clip(l.nameRect.left, l.nameRect.top, l.nameRect.width(), l.nameRect.height());
    wxGraphicsPath outer = gc->CreatePath();
    addRoundRect(outer, l.outer);
    gc->SetBrush(wxBrush(wxColour(255, 255, 255, 120)));
    gc->FillPath(outer);
    gc->PopState();
    drawText(*gc, l.name, fontOf(l.nameFont, true), colourOf(l.nameColour), l.outer, 0);
  }
  // The context may still hold drawing back until it is destroyed, so it goes before the bitmap is
  // taken out of the DC.
  gc.reset();
  dc.SelectObject(wxNullBitmap);
  return bitmap;
}

void CSearchDiagCtrl::onPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  const wxSize s = GetClientSize();
  dc.DrawBitmap(render(s), 0, 0);
}
