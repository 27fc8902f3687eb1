// The marked rows of a list printed to a PDF file without a dialog: the
// printout draws its pages into a PDF surface of cairo (the library GTK
// prints with; loaded by name) through a wx graphics context over it, on
// the default paper of the print settings.
#include "lists/vwxlawlistview.h"

#include <dlfcn.h>

#include <wx/dcgraph.h>
#include <wx/graphics.h>

#include "view/vwxprint.h"

int vPrintListToFile(CLawListRenderer& list, const wxString& title, const wxString& path) {
  void* cairo = dlopen("libcairo.so.2", RTLD_NOW);
  if (!cairo) return 0;
  using Create = void* (*)(const char*, double, double);
  auto pdfSurface = reinterpret_cast<Create>(dlsym(cairo, "cairo_pdf_surface_create"));
  auto makeContext = reinterpret_cast<void* (*)(void*)>(dlsym(cairo, "cairo_create"));
  auto showPage = reinterpret_cast<void (*)(void*)>(dlsym(cairo, "cairo_show_page"));
  auto destroyContext = reinterpret_cast<void (*)(void*)>(dlsym(cairo, "cairo_destroy"));
  auto finish = reinterpret_cast<void (*)(void*)>(dlsym(cairo, "cairo_surface_finish"));
  auto destroySurface = reinterpret_cast<void (*)(void*)>(dlsym(cairo, "cairo_surface_destroy"));
  auto status = reinterpret_cast<int (*)(void*)>(dlsym(cairo, "cairo_surface_status"));
  wxGraphicsRenderer* renderer = wxGraphicsRenderer::GetCairoRenderer();
  if (!pdfSurface || !makeContext || !showPage || !destroyContext || !finish || !destroySurface ||
      !status || !renderer) {
    dlclose(cairo);
    return 0;
  }
  // The paper in points (1/72 inch), the device units of the surface.
  const wxSize mm = vWxPrintData().GetPaperSize();
  const wxSize paper = mm.x > 0 && mm.y > 0
                           ? wxSize(int(mm.x * 72 / 25.4 + 0.5), int(mm.y * 72 / 25.4 + 0.5))
                           : wxSize(595, 842);
  void* surface = pdfSurface(path.utf8_str(), paper.x, paper.y);
  int pages = 0;
  if (surface && status(surface) == 0) {
    void* cr = makeContext(surface);
    CLawListPrintout printout(list, title);
    printout.SetPPIScreen(96, 96);
    printout.SetPPIPrinter(72, 72);
    printout.SetPageSizePixels(paper.x, paper.y);
    printout.SetPaperRectPixels(wxRect(0, 0, paper.x, paper.y));
    {
      wxGCDC dc(renderer->CreateContextFromNativeContext(cr));
      printout.SetDC(&dc);
      printout.OnPreparePrinting();
      printout.SetDC(nullptr);
    }
    for (int n = 1; n <= printout.pageCount(); ++n) {
      {
        wxGCDC dc(renderer->CreateContextFromNativeContext(cr));
        printout.SetDC(&dc);
        printout.OnPrintPage(n);
        printout.SetDC(nullptr);
      }
      showPage(cr);
    }
    destroyContext(cr);
    finish(surface);
    if (status(surface) == 0) pages = printout.pageCount();
  }
  if (surface) destroySurface(surface);
  dlclose(cairo);
  return pages;
}
