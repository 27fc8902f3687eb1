// The marked rows of a list printed to a PDF file without a dialog: the
// printout draws its pages into a PDF surface of cairo (the library GTK
// prints with; loaded by name) through a wx graphics context over it, on
// the default paper of the print settings.
#include "lists/vwxlawlistview.h"

#include "view/vwxprint.h"

int vPrintListToFile(CLawListRenderer& list, const wxString& title, const wxString& path) {
  // The paper in points (1/72 inch), the device units of the surface.
  const wxSize mm = vWxPrintData().GetPaperSize();
  const wxSize paper = mm.x > 0 && mm.y > 0
                           ? wxSize(int(mm.x * 72 / 25.4 + 0.5), int(mm.y * 72 / 25.4 + 0.5))
                           : wxSize(595, 842);
  CLawListPrintout printout(list, title);
  printout.SetPPIScreen(96, 96);
  printout.SetPPIPrinter(72, 72);
  printout.SetPageSizePixels(paper.x, paper.y);
  printout.SetPaperRectPixels(wxRect(0, 0, paper.x, paper.y));
  return vWxWritePdf(
      path, paper,
      [&](wxDC& dc) {
        printout.SetDC(&dc);
        printout.OnPreparePrinting();
        printout.SetDC(nullptr);
        return printout.pageCount();
      },
      [&](wxDC& dc, int n) {
        printout.SetDC(&dc);
        printout.OnPrintPage(n);
        printout.SetDC(nullptr);
      });
}
