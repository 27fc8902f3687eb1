// Printing a base view with wxWidgets: the printout, the print target it
// hands the view, the preview frame and printing to a file.
//
// vWxPrintout is the wxPrintout of a vView: OnPreparePrinting paginates
// (vView::paginate), GetPageInfo answers 1..N and OnPrintPage prints one
// page (vView::printPage) onto the printer's or the preview's context.
// Layout always measures on a context with the screen's metrics (the view's
// logical unit is a screen pixel), so the preview and the printed pages
// break alike. vWxInstallPrinting installs the default paper as the view
// engine's print target maker (vViewEnv().makePrintTarget) and puts the
// printer's unprintable margins into vViewEnv().printerMargins.
#pragma once

#include <functional>
#include <memory>

#include <wx/cmndata.h>
#include <wx/print.h>

#include "view/vprint.h"

class vView;
class vWxDraw;
class wxMemoryDC;
class wxWindow;

// A print target measuring with the screen's metrics.
class vWxPrintTarget : public vPrintTarget {
 public:
  vWxPrintTarget();
  ~vWxPrintTarget() override;
  // The default paper of data at 600 dots per inch, no unprintable margins.
  void setPaper(const wxPrintData& data);

 private:
  std::unique_ptr<wxMemoryDC> measureDC;
  std::unique_ptr<vWxDraw> measure;
};

// A printout of the pages 1..pageCount() over a print target with the
// printer's metrics; the view's and the tree's printouts build on it.
class vWxPagedPrintout : public wxPrintout {
 public:
  using wxPrintout::wxPrintout;
  ~vWxPagedPrintout() override;

  void GetPageInfo(int* minPage, int* maxPage, int* pageFrom, int* pageTo) override;
  bool HasPage(int page) override;

  int pageCount() const { return pages; }

 protected:
  // A new target with the printer's page, paper, margins and resolutions.
  void makeTarget();
  // Hands the printout's title to the page headers and footers.
  void titleColontitle();
  // Scales out from the printer's device units to those of dc: a preview
  // draws the page smaller.
  void fitToContext(wxDC& dc, vWxDraw& out);

  std::unique_ptr<vWxPrintTarget> target;
  int pages = 0;
};

class vWxPrintout : public vWxPagedPrintout {
 public:
  // view must outlive the printout; title is the window's (UTF-8 in wx).
  // dialog: the print dialog's data (its "Selection" range), or null.
  vWxPrintout(vView* view, const wxString& title, const wxPrintDialogData* dialog = nullptr);
  ~vWxPrintout() override;

  void OnPreparePrinting() override;
  bool OnPrintPage(int page) override;
  void OnEndPrinting() override;

 private:
  vView* view;
  const wxPrintDialogData* dialog;
};

// The preview frame of a printout, its preview reachable.
class vWxPreviewFrame : public wxPreviewFrame {
 public:
  using wxPreviewFrame::wxPreviewFrame;
  wxPrintPreviewBase* preview() const { return m_printPreview; }
};

// The program's print settings (paper, orientation, printer), shared by the
// page setup, the preview and printing.
wxPrintData& vWxPrintData();
// Installs the print target maker and the printer margins.
void vWxInstallPrinting();
// Opens the preview frame of a printout (shown) and its twin (printed from
// the frame) on page 1, centred on the screen when asked; null when the
// preview fails. Takes over both printouts.
vWxPreviewFrame* vWxOpenPreview(wxWindow* parent, wxPrintout* shown, wxPrintout* printed,
                                const wxString& title, bool centred);
// Opens the preview frame of the view on page 1; null when nothing can be
// previewed.
vWxPreviewFrame* vWxShowPrintPreview(wxWindow* parent, vView* view, const wxString& title);
// The print dialog (with its "Selection" range when the view has a
// selection), then the pages. False when cancelled or failed.
bool vWxPrintView(wxWindow* parent, vView* view, const wxString& title);
// The first page of the range the print dialog asked for (from 1); 0 for
// every page. GTK keeps the dialog's answer in the print settings, which
// the printer hands the printout's data only once printing begins.
int vWxChosenFirstPage(const wxPrintData& data);
// Prints every page to a PDF file without a dialog.
bool vWxPrintToFile(vView* view, const wxString& title, const wxString& path);
// Writes pages to a PDF file of the paper size in points (1/72 inch) without
// a dialog: prepare gets a context over the first page and says how many
// pages there are, drawPage draws page n. The pages written; 0 on failure.
int vWxWritePdf(const wxString& path, wxSize paperPoints, const std::function<int(wxDC&)>& prepare,
                const std::function<void(wxDC&, int)>& drawPage);
