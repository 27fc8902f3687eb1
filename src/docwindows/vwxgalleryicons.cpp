#include "docwindows/vwxgalleryicons.h"

#include <wx/bitmap.h>
#include <wx/brush.h>
#include <wx/colour.h>
#include <wx/pen.h>
#include <wx/graphics.h>
#include <wx/image.h>
#include <wx/imaglist.h>
#include <wx/window.h>

#include <initializer_list>
#include <memory>

namespace {

// Everything is drawn on a grid of 16 by 16 units, scaled to the icon.
struct Icon {
  explicit Icon(int size) : image(size, size), scale(size / 16.0) {
    image.InitAlpha();
    unsigned char* alpha = image.GetAlpha();
    for (int i = 0; i < size * size; ++i) alpha[i] = 0;
    gc.reset(wxGraphicsContext::Create(image));
    if (gc) {
      gc->SetAntialiasMode(wxANTIALIAS_DEFAULT);
      gc->Scale(scale, scale);
    }
  }
  // The picture, once every shape is drawn.
  wxBitmap done() {
    gc.reset();
    return wxBitmap(image);
  }
  void shape(const std::initializer_list<wxPoint2DDouble>& points, const wxColour& fill,
             const wxColour& line) {
    if (!gc) return;
    wxGraphicsPath path = gc->CreatePath();
    bool first = true;
    for (const wxPoint2DDouble& p : points) {
      if (first)
        path.MoveToPoint(p);
      else
        path.AddLineToPoint(p);
      first = false;
    }
    path.CloseSubpath();
    gc->SetBrush(gc->CreateBrush(wxBrush(fill)));
    gc->SetPen(gc->CreatePen(wxGraphicsPenInfo(line).Width(1.0)));
    gc->DrawPath(path);
  }
  void rect(double x, double y, double w, double h, const wxColour& fill) {
    if (!gc) return;
    gc->SetBrush(gc->CreateBrush(wxBrush(fill)));
    gc->SetPen(*wxTRANSPARENT_PEN);
    gc->DrawRectangle(x, y, w, h);
  }

  wxImage image;
  double scale;
  std::unique_ptr<wxGraphicsContext> gc;
};

const wxColour kFolderLine(150, 110, 30), kFolderBack(230, 180, 70), kFolderFront(250, 210, 110);
const wxColour kPageLine(110, 120, 135), kPage(255, 255, 255), kFold(215, 222, 232);

wxBitmap folder(int size, bool open) {
  Icon icon(size);
  // The back with its tab.
  icon.shape({{1.5, 3.5}, {6.0, 3.5}, {7.5, 5.0}, {14.5, 5.0}, {14.5, 13.5}, {1.5, 13.5}},
             kFolderBack, kFolderLine);
  if (open)
    // The front flap lies forward, its top edge down and to the right.
    icon.shape({{3.5, 7.5}, {15.5, 7.5}, {13.0, 13.5}, {1.0, 13.5}}, kFolderFront, kFolderLine);
  else
    icon.shape({{1.5, 6.5}, {14.5, 6.5}, {14.5, 13.5}, {1.5, 13.5}}, kFolderFront, kFolderLine);
  return icon.done();
}

// A page with its corner folded and a small picture of the kind on it:
// BMP a blue sky over green land, JPEG a mountain under a sun, GIF an
// orange and red pattern of squares.
wxBitmap pictureFile(int size, int kind) {
  Icon icon(size);
  icon.shape({{2.5, 0.5}, {10.0, 0.5}, {13.5, 4.0}, {13.5, 15.5}, {2.5, 15.5}}, kPage, kPageLine);
  icon.shape({{10.0, 0.5}, {10.0, 4.0}, {13.5, 4.0}}, kFold, kPageLine);
  switch (kind) {
    case 1: // BMP
      icon.rect(4, 6, 8, 4, wxColour(80, 150, 230));
      icon.rect(4, 10, 8, 4, wxColour(70, 170, 70));
      break;
    case 2: // JPEG
      icon.rect(4, 6, 8, 8, wxColour(170, 210, 245));
      icon.shape({{4, 14}, {7.5, 8.5}, {9.5, 11.5}, {10.5, 10}, {12, 14}}, wxColour(90, 140, 90),
                 wxColour(60, 110, 60));
      icon.rect(9.5, 6.5, 2, 2, wxColour(250, 200, 40));
      break;
    default: // GIF
      for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
          icon.rect(4 + column * 2, 6 + row * 2, 2, 2,
                    (row + column) % 2 ? wxColour(240, 140, 30) : wxColour(220, 60, 50));
      break;
  }
  return icon.done();
}

} // namespace

std::unique_ptr<wxImageList> vMakeGalleryImages(const wxWindow* window) {
  const int size = window ? window->FromDIP(16) : 16;
  auto images = std::make_unique<wxImageList>(size, size, false, 5);
  images->Add(folder(size, true));
  images->Add(folder(size, false));
  for (int kind = 1; kind <= 3; ++kind) images->Add(pictureFile(size, kind));
  return images;
}
