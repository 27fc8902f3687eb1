/*
 * Prints a view by building a print target, letting the view paginate against it and then drawing
 * page by page. In a printout OnPreparePrinting must come first, because GetPageInfo, HasPage and
 * OnPrintPage rely on the target and the page count it leaves. Printing to a file takes the same
 * path with a target in points and a PDF surface of cairo. The print dialog, the preview and the
 * file all start from the settings object of vWxPrintData.
 */
#include "view/vwxprint.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include <wx/display.h>
#include <wx/dcgraph.h>
#include <wx/dcmemory.h>
#include <wx/graphics.h>
#include <wx/dcscreen.h>
#include <wx/paper.h>
#include <wx/printdlg.h>
#include <wx/window.h>
#ifdef __WXGTK__
#include <wx/gtk/print.h>
#endif

#include "foundation/vcodepage.h"
#include "view/vview.h"
#include "view/vviewsettings.h"
#include "view/vwxdraw.h"

namespace {

constexpr int kVirtualDpi = 600;

std::unique_ptr<vPrintTarget> makeDefaultTarget() {
  auto target = std::make_unique<vWxPrintTarget>();
  target->setPaper(vWxPrintData());
  return target;
}

} // namespace

// Built on the first call and kept until the program ends; callers get a reference, so assigning
// to it changes the settings for later jobs, previews and targets.
wxPrintData& vWxPrintData() {
  static wxPrintData data = [] {
    // A4 unless the user chooses another paper: the toolkit's own default
    // follows the locale, and the page view and the preview are to agree.
    wxPrintData d;
    if (d.GetPaperId() == wxPAPER_NONE) d.SetPaperId(wxPAPER_A4);
    return d;
  }();
  return data;
}

// ---------------------------------------------------------------- target

vWxPrintTarget::vWxPrintTarget() {
  // A memory context needs a bitmap selected before it can measure, and one pixel is enough for
  // that. dc only borrows measure, which is declared after measureDC and so is destroyed while its
  // context still exists.
  measureDC = std::make_unique<wxMemoryDC>();
  measureDC->SelectObjectAsSource(wxBitmap(1, 1));
  measure = std::make_unique<vWxDraw>(*measureDC, true);
  dc = measure.get();
  // The text is laid out in logical pixels: on a scaled screen (GDK_SCALE)
  // the device's resolution counts each of them several times.
  const wxScreenDC screen;
  const double scale = wxDisplay(0u).GetScaleFactor();
  // A screen reporting 192 at scale 2 gives 96; adding 0.5 rounds before the cast cuts the
  // fraction. A scale of zero or less counts as 1.
  const int ppi = int(screen.GetPPI().x / (scale > 0 ? scale : 1.0) + 0.5);
  screenDpiX = ppi > 0 ? ppi : 96;
}

vWxPrintTarget::~vWxPrintTarget() = default;

void vWxPrintTarget::setPaper(const wxPrintData& data) {
  wxSize mm(210, 297);
  if (const wxPrintPaperType* paper = wxThePrintPaperDatabase->FindPaperType(data.GetPaperId()))
    mm = paper->GetSizeMM();
  if (data.GetOrientation() == wxLANDSCAPE) std::swap(mm.x, mm.y);
  dpiX = dpiY = kVirtualDpi;
  // An inch has 254 tenths of a millimetre, so A4 gives 210 * 10 * 600 / 254 = 4960 by 7015 dots,
  // fractions dropped.
  paperSize = {int32_t(mm.x * 10 * kVirtualDpi / 254), int32_t(mm.y * 10 * kVirtualDpi / 254)};
  pageSize = paperSize;
  offset = {};
}

// ---------------------------------------------------------------- printout

vWxPagedPrintout::~vWxPagedPrintout() = default;

void vWxPagedPrintout::GetPageInfo(int* minPage, int* maxPage, int* pageFrom, int* pageTo) {
  *minPage = pages > 0 ? 1 : 0;
  *maxPage = pages;
  *pageFrom = pages > 0 ? 1 : 0;
  *pageTo = pages;
}

bool vWxPagedPrintout::HasPage(int page) {
  return page >= 1 && page <= pages;
}

void vWxPagedPrintout::makeTarget() {
  target = std::make_unique<vWxPrintTarget>();
  int pw = 0, ph = 0, ppx = 0, ppy = 0, sx = 0, sy = 0;
  GetPageSizePixels(&pw, &ph);
  GetPPIPrinter(&ppx, &ppy);
  GetPPIScreen(&sx, &sy);
  const wxRect paper = GetPaperRectPixels();
  target->pageSize = {pw, ph};
  target->paperSize = {paper.width, paper.height};
  // The paper begins left of and above the printable page, so its origin is negative or zero in
  // page pixels. Negated it is the unprintable margin: a paper.x of -100 gives an offset of 100.
  target->offset = {-paper.x, -paper.y};
  target->dpiX = ppx > 0 ? ppx : kVirtualDpi;
  target->dpiY = ppy > 0 ? ppy : kVirtualDpi;
  if (sx > 0) target->screenDpiX = sx;
  target->preview = IsPreview();
}

void vWxPagedPrintout::titleColontitle() {
  if (theViewSettings)
    theViewSettings->colontitle.setWindowTitle(
        vToCp1251(std::string(GetTitle().utf8_str())).c_str());
}

void vWxPagedPrintout::fitToContext(wxDC& dc, vWxDraw& out) {
  int w = 0, h = 0, pw = 0, ph = 0;
  dc.GetSize(&w, &h);
  GetPageSizePixels(&pw, &ph);
  // A preview context 500 units wide for a page of 5000 gives a factor of 0.1. A page size of zero
  // leaves 1.0 and avoids the division.
  out.setDeviceFactor(pw > 0 ? double(w) / pw : 1.0, ph > 0 ? double(h) / ph : 1.0);
}

vWxPrintout::vWxPrintout(vView* view, const wxString& title, const wxPrintDialogData* dialog)
    : vWxPagedPrintout(title), view(view), dialog(dialog) {}

vWxPrintout::~vWxPrintout() = default;

void vWxPrintout::OnPreparePrinting() {
  makeTarget();
  // The dialog data is read here and not in the constructor, since the print dialog is shown after
  // the printout has been built. The range has to be in the target before isSelectionPrint gets
  // it.
  target->selectionRange = dialog && dialog->GetSelection();
  const bool selectionOnly = view->isSelectionPrint(target.get());
  view->prepareLeadingParagraphs(selectionOnly);
  pages = view->paginate(target.get(), selectionOnly);
  target->maxPage = pages;
  vViewEnv().printerMargins = vView::printPageRect(target.get());
  titleColontitle();
}

bool vWxPrintout::OnPrintPage(int page) {
  wxDC* dc = GetDC();
  if (!dc || !target || !HasPage(page)) return false;
  vWxDraw out(*dc, true);
  fitToContext(*dc, out);
  dc->SetDeviceOrigin(0, 0);
  dc->SetLogicalOrigin(0, 0);
  target->currentPage = page;
  view->printPage(&out, page, target.get());
  return true;
}

void vWxPrintout::OnEndPrinting() {
  // A view that shows its pages keeps them; others forget the pagination.
  if (!view->showsPages()) view->clearPages();
}

// ---------------------------------------------------------------- commands

void vWxInstallPrinting() {
  vViewEnv().makePrintTarget = makeDefaultTarget;
  // The default paper of a file printer has no unprintable margins.
  vViewEnv().printerMargins = vRect{};
}

vWxPreviewFrame* vWxOpenPreview(wxWindow* parent, wxPrintout* shown, wxPrintout* printed,
                                const wxString& title, bool centred) {
  wxPrintDialogData data(vWxPrintData());
  // The preview owns both printouts from here on, so deleting it on failure frees them too; the
  // frame in turn owns the preview.
  auto* preview = new wxPrintPreview(shown, printed, &data);
  if (!preview->IsOk()) {
    delete preview;
    return nullptr;
  }
  auto* frame = new vWxPreviewFrame(preview, parent, title, wxDefaultPosition, wxSize(800, 900));
  frame->SetName("printPreview");
  if (centred) frame->Centre(wxBOTH);
  frame->Initialize();
  frame->Show(true);
  return frame;
}

vWxPreviewFrame* vWxShowPrintPreview(wxWindow* parent, vView* view, const wxString& title) {
  if (!view) return nullptr;
  return vWxOpenPreview(parent, new vWxPrintout(view, title), new vWxPrintout(view, title), title,
                        true);
}

bool vWxPrintView(wxWindow* parent, vView* view, const wxString& title) {
  if (!view) return false;
  wxPrintDialogData data(vWxPrintData());
  data.EnableSelection(view->hasSelection());
  data.SetSelection(false);
  wxPrinter printer(&data);
  // The printout points at the printer's own copy of the dialog data, where the user's answers
  // arrive; the local data keeps the values from before the dialog. The printer is declared first
  // and so outlives the printout.
  vWxPrintout printout(view, title, &printer.GetPrintDialogData());
  const bool ok = printer.Print(parent, &printout, true);
  if (ok) vWxPrintData() = printer.GetPrintDialogData().GetPrintData();
  return ok;
}

int vWxChosenFirstPage(const wxPrintData& data) {
#ifdef __WXGTK__
  auto* native = dynamic_cast<wxGtkPrintNativeData*>(data.GetNativeData());
  GtkPrintSettings* settings = native ? native->GetPrintConfig() : nullptr;
  using Get = const char* (*)(GtkPrintSettings*, const char*);
  static const auto get = reinterpret_cast<Get>(dlsym(RTLD_DEFAULT, "gtk_print_settings_get"));
  if (!settings || !get) return 0;
  const char* pages = get(settings, "print-pages");
  const char* ranges = get(settings, "page-ranges");
  // Ranges count only when the dialog was set to them. For "2-4" atoi stops at the dash and yields
  // 2, so the answer is page 3.
  if (!pages || std::string(pages) != "ranges" || !ranges) return 0;
  // "first-last,..." counted from 0.
  return std::atoi(ranges) + 1;
#else
  return data.GetNativeData() ? 0 : 0;
#endif
}

// Printing to a file draws the pages into a PDF surface of cairo (the
// library GTK prints with; loaded by name, so no development headers are
// needed) through a wx graphics context over it: GTK's own print operation
// waits for a printer list when none is configured.
int vWxWritePdf(const wxString& path, wxSize paperPoints, const std::function<int(wxDC&)>& prepare,
                const std::function<void(wxDC&, int)>& drawPage) {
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
  // Nothing is drawn unless every function was found, since a missing one would mean a call
  // through null.
  if (!pdfSurface || !makeContext || !showPage || !destroyContext || !finish || !destroySurface ||
      !status || !renderer) {
    dlclose(cairo);
    return 0;
  }
  void* surface = pdfSurface(path.utf8_str(), paperPoints.x, paperPoints.y);
  int written = 0;
  if (surface && status(surface) == 0) {
    void* cr = makeContext(surface);
    int pages = 0;
    {
      // The inner scope ends the wxGCDC, and the graphics context it owns, before cr is used
      // again.
      wxGCDC dc(renderer->CreateContextFromNativeContext(cr));
      pages = prepare(dc);
    }
    for (int n = 1; n <= pages; ++n) {
      {
        wxGCDC dc(renderer->CreateContextFromNativeContext(cr));
        drawPage(dc, n);
      }
      showPage(cr);
    }
    destroyContext(cr);
    // Finishing writes out the rest of the file, so the status after it also covers write errors;
    // it must be read before the surface is destroyed.
    finish(surface);
    if (status(surface) == 0) written = pages;
  }
  if (surface) destroySurface(surface);
  dlclose(cairo);
  return written;
}

bool vWxPrintToFile(vView* view, const wxString& title, const wxString& path) {
  if (!view) return false;
  // The paper in points, the device units of the surface.
  vWxPrintTarget target;
  target.setPaper(vWxPrintData());
  // Taken before dpiX is overwritten: 72 / 600 = 0.12, so A4's 4960 by 7015 dots become 595 by 842
  // points after rounding.
  const double points = 72.0 / target.dpiX;
  target.dpiX = target.dpiY = 72;
  target.paperSize = {int32_t(target.paperSize.width * points + 0.5),
                      int32_t(target.paperSize.height * points + 0.5)};
  target.pageSize = target.paperSize;
  target.preview = false;
  bool paginated = false;
  const int pages = vWxWritePdf(
      path, wxSize(target.paperSize.width, target.paperSize.height),
      [&](wxDC&) {
        paginated = true;
        view->prepareLeadingParagraphs(false);
        const int32_t n = view->paginate(&target, false);
        if (theViewSettings)
          theViewSettings->colontitle.setWindowTitle(
              vToCp1251(std::string(title.utf8_str())).c_str());
        return int(n);
      },
      [&](wxDC& dc, int n) {
        vWxDraw out(dc, true);
        target.currentPage = n;
        view->printPage(&out, n, &target);
      });
  // paginated stays false when the PDF surface could not be set up, and then the view's pagination
  // is left alone.
  if (paginated && !view->showsPages()) view->clearPages();
  return pages > 0;
}
