/*
 * Looks up the document view in the selected notebook page and runs the print, preview and
 * show-pages commands on it. Each command searches again when it fires, so no view pointer
 * outlives the call that found it. Page state is asked first of a page that is a vDocumentOffer,
 * and the canvas view answers only when that gives nothing. An idle handler copies the page
 * indicator into the status bar by the same order.
 */
#include "shell/vwxprintcommands.h"

#include <wx/aui/auibook.h>

#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "foundation/vcodepage.h"
#include "shell/vbookmarkoffer.h"
#include "shell/vcommandtable.h"
#include "shell/vwxcommands.h"
#include "shell/vwxmainframe.h"
#include "shell/vwxstatusbar.h"
#include "view/vview.h"
#include "view/vviewsettings.h"
#include "view/vwxprint.h"
#include "view/vwxviewcanvas.h"
#include "view/vwxtext.h"

namespace {

// The view canvas of a window: the window itself, else the focused one
// inside it, else the first one inside it.
vWxViewCanvas* canvasIn(wxWindow* w) {
  if (!w) return nullptr;
  if (auto* canvas = dynamic_cast<vWxViewCanvas*>(w)) return canvas;
  vWxViewCanvas* first = nullptr;
  // Depth first. A focused canvas found deeper passes the HasFocus test again at each level on the
  // way up, so it wins over an unfocused one in an earlier sibling.
  for (wxWindow* child : w->GetChildren()) {
    vWxViewCanvas* c = canvasIn(child);
    if (!c) continue;
    if (c->HasFocus()) return c;
    if (!first) first = c;
  }
  return first;
}

// The footer's program-module text names the current module.
void setModuleTitle() {
  vInfoModule* module = vActiveModules().getCurrent();
  // Without view settings or a current module the title set earlier stays.
  if (theViewSettings && module)
    theViewSettings->colontitle.setModuleTitle(module->getName().c_str());
}

// The active child when it tells its own page view.
vDocumentOffer* activeOffer(CMainFrame& frame) {
  wxAuiNotebook* book = frame.children();
  if (!book || book->GetSelection() == wxNOT_FOUND) return nullptr;
  return dynamic_cast<vDocumentOffer*>(book->GetPage(size_t(book->GetSelection())));
}

} // namespace

bool vActiveChildShowsPages(CMainFrame& frame) {
  vString indicator;
  bool shows = false;
  // Once pageState returns true its answer is final, even when shows is false; the canvas view is
  // then not asked.
  if (vDocumentOffer* own = activeOffer(frame); own && own->pageState(indicator, shows))
    return shows;
  vView* view = vActiveChildView(frame);
  return view && view->showsPages();
}

// title is written only when a view is found; on a null return the caller's string is unchanged.
vView* vActiveChildView(CMainFrame& frame, wxString* title) {
  wxAuiNotebook* book = frame.children();
  if (!book || book->GetSelection() == wxNOT_FOUND) return nullptr;
  wxWindow* page = book->GetPage(size_t(book->GetSelection()));
  vWxViewCanvas* canvas = canvasIn(page);
  if (!canvas || !canvas->getView()) return nullptr;
  if (title) *title = book->GetPageText(size_t(book->GetSelection()));
  return canvas->getView();
}

void vRegisterPrintCommands(CMainFrame& frame) {
  vWxInstallPrinting();
  // The handlers below hold the frame by reference, so it must outlive them.
  vCommandTable& table = frame.commands().table();
  table.registerHandler(cmPrint, [&frame](int32_t) {
    wxString title;
    if (vView* view = vActiveChildView(frame, &title)) {
      // Set at each print, because the current module may have changed since the last one.
      setModuleTitle();
      vWxPrintView(&frame, view, title);
    }
  });
  table.registerHandler(cmPrintPreview, [&frame](int32_t) {
    wxString title;
    if (vView* view = vActiveChildView(frame, &title)) {
      setModuleTitle();
      vWxShowPrintPreview(&frame, view, title);
    }
  });
  table.registerHandler(cmShowPages, [&frame](int32_t) {
    vView* view = vActiveChildView(frame);
    if (!view) return;
    // An editable document does not show its pages.
    if (!view->showsPages() && view->isEditable()) return;
    // An editable view that already shows its pages gets here too, so the mode can still be turned
    // off.
    view->setShowPages(!view->showsPages());
  });
  // The selection pane of the status bar shows the page indicator of a
  // view that shows its pages.
  frame.Bind(wxEVT_IDLE, [&frame](wxIdleEvent& event) {
    event.Skip();
    CMainStatusBar* bar = frame.statusBar();
    if (!bar) return;
    vString indicator;
    // The blank replaces an old indicator when the active page has none.
    wxString text = " ";
    bool shows = false;
    if (vDocumentOffer* own = activeOffer(frame); own && own->pageState(indicator, shows)) {
      if (shows && !indicator.isEmpty()) text = vWxFromCp(indicator.c_str());
    } else if (vView* view = vActiveChildView(frame);
               view && view->showsPages() && view->pageIndicator(indicator)) {
      text = vWxFromCp(indicator.c_str());
    }
    // Idle events come often; writing only a changed text spares the bar needless repaints.
    if (bar->GetStatusText(2) != text) bar->SetStatusText(text, 2);
  });
}
