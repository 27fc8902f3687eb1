#include "docwindows/vwxdocprint.h"

#include <wx/aui/auibook.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/print.h>
#include <wx/printdlg.h>

#include <memory>
#include <vector>

#include "docwindows/vdescriptorrenderer.h"
#include "docwindows/vdocedit.h"
#include "docwindows/vdocprint.h"
#include "docwindows/vhistory.h"
#include "docwindows/vviewdescriptor.h"
#include "docwindows/vwxdocpane.h"
#include "docwindows/vwxdocwindow.h"
#include "docwindows/vwxnavview.h"
#include "connect/vinfomodule.h"
#include "connect/vshellhooks.h"
#include "foundation/vcodepage.h"
#include "shell/vappsettings.h"
#include "shell/vmessagebox.h"
#include "shell/vwxmainframe.h"
#include "storage/vscard.h"
#include "view/vparagraph.h"
#include "view/vviewsettings.h"
#include "view/vwxdraw.h"
#include "view/vwxprint.h"
#include "view/vwxtext.h"

struct vDocPrintJob {
  // Layout measures with the screen's metrics, like the panes.
  wxBitmap bitmap{8, 8};
  wxMemoryDC dc{bitmap};
  vWxDraw measure{dc};
  std::unique_ptr<vDocPrintView> view;
  wxString title;
};

namespace {

wxString utf8(const vString& s) {
  return vWxFromCp(s.c_str());
}

// The document windows of the program: the pages of the main frame's
// notebook, else the one given.
std::vector<CChildTxtFrame*> documentWindows(wxWindow* any) {
  std::vector<CChildTxtFrame*> out;
  if (CMainFrame* main = CMainFrame::instance())
    if (wxAuiNotebook* book = main->children())
      for (size_t i = 0; i < book->GetPageCount(); ++i)
        if (auto* w = dynamic_cast<CChildTxtFrame*>(book->GetPage(i))) out.push_back(w);
  if (out.empty())
    if (auto* w = dynamic_cast<CChildTxtFrame*>(any)) out.push_back(w);
  return out;
}

// The renderer of a window's text pane when it is the current pane.
vDescriptorRenderer* currentTextRenderer(CChildTxtFrame& w) {
  if (w.core().currentKind() != vkDocText) return nullptr;
  CDocPane* p = w.currentPane();
  return p ? p->renderer() : nullptr;
}

vString fragmentSeparator() {
  if (CMainFrame* main = CMainFrame::instance())
    return main->settings().exportLayout.blockSeparator;
  return vString("***");
}

// The header names the module; the page footer the window.
void setColontitles(CChildTxtFrame& w, const wxString& title) {
  if (!theViewSettings) return;
  vViewDescriptor* d = w.core().currentDescriptor();
  if (vInfoModule* m = d ? d->getModule() : nullptr)
    theViewSettings->colontitle.setModuleTitle(m->getName().c_str());
  theViewSettings->colontitle.setWindowTitle(vToCp1251(std::string(title.utf8_str())).c_str());
}

// The window's printout: a range chosen in the dialog that begins after
// the last page is refused with message 849, and nothing is printed.
class CDocPrintout : public vWxPrintout {
 public:
  CDocPrintout(vDocPrintView& view, const wxString& title, wxPrintDialogData* dialog,
               vMessageBox box)
      : vWxPrintout(&view, title, dialog),
        printView(view),
        dialogData(dialog),
        box(std::move(box)) {}
  void OnPreparePrinting() override {
    vWxPrintout::OnPreparePrinting();
    const int first = dialogData ? vWxChosenFirstPage(dialogData->GetPrintData()) : 0;
    refused = !vPrintRangeAccepted(printView, first, false, box);
  }
  bool HasPage(int page) override { return !refused && vWxPrintout::HasPage(page); }
  bool refused = false;

 private:
  vDocPrintView& printView;
  wxPrintDialogData* dialogData;
  vMessageBox box;
};

} // namespace

bool vAnyDocumentSelection(wxWindow* any) {
  for (CChildTxtFrame* w : documentWindows(any))
    if (vDescriptorRenderer* r = currentTextRenderer(*w))
      if (vHasSelectedParagraph(r->paragraphs())) return true;
  return false;
}

std::shared_ptr<vDocPrintJob> vMakeDocPrintJob(CChildTxtFrame& window, bool selection) {
  auto job = std::make_shared<vDocPrintJob>();
  CrutoWnd& core = window.core();
  CDocPane* pane = window.currentPane();
  if (!pane) return nullptr;
  job->title = utf8(core.title());
  const int width = std::max(200, pane->GetClientSize().GetWidth());
  job->view = std::make_unique<vDocPrintView>(&job->measure, width);
  if (selection) {
    std::vector<const vElementList*> lists;
    for (CChildTxtFrame* w : documentWindows(&window))
      if (vDescriptorRenderer* r = currentTextRenderer(*w))
        if (vHasSelectedParagraph(r->paragraphs())) lists.push_back(&r->paragraphs());
    if (lists.empty()) return nullptr;
    vElementList collected(100, 100);
    vCollectSelectionPrint(lists, fragmentSeparator(), collected);
    while (collected.getCount() > 0)
      job->view->append(static_cast<vParagraph*>(collected.detach(0)));
  } else if (core.isEditMode() && core.currentKind() == vkDocCard) {
    vHistoryEntry* entry = core.currentEntry();
    if (!entry || !entry->card) return nullptr;
    vViewDescriptor* d = core.currentDescriptor();
    vInfoModule* m = d ? d->getModule() : nullptr;
    vsScheme* scheme = m ? m->getFullScheme() : nullptr;
    // What the card editor shows, typed values too, without touching the
    // card being edited.
    std::unique_ptr<vsCard> shown = vCopyCard(*entry->card, scheme);
    if (!shown) return nullptr;
    window.storeCardEdits(*shown);
    vElementList collected(20, 20);
    vCollectCardPrint(*shown, scheme, core.title(), collected);
    while (collected.getCount() > 0)
      job->view->append(static_cast<vParagraph*>(collected.detach(0)));
  } else {
    vDescriptorRenderer* r = pane->renderer();
    if (!r) return nullptr;
    r->layoutThrough(r->paragraphCount() - 1);
    r->preparePrint(false);
    job->view->copyLeading(r->printedPreamble());
    job->view->copyFrom(r->paragraphs(), false);
  }
  if (job->view->paragraphCount() == 0) return nullptr;
  // The printout holds copies: the marks leave them, the pane keeps its own.
  vDropBookmarkMarks(*job->view);
  job->view->layoutAll();
  return job;
}

bool vPrintRangeAccepted(vDocPrintView& view, int firstPage, bool selection,
                         const vMessageBox& box) {
  if (selection || firstPage <= 1) return true;
  vWxPrintTarget target;
  target.setPaper(vWxPrintData());
  const int32_t pages = view.paginate(&target, false);
  const vString refusal = vPrintRangeMessage(firstPage, pages);
  if (refusal.isEmpty()) return true;
  vAskBox(box, refusal.c_str(), vMbIconError);
  return false;
}

vDocPrintView* vPrintViewOf(const std::shared_ptr<vDocPrintJob>& job) {
  return job ? job->view.get() : nullptr;
}

vWxPreviewFrame* vPreviewDocumentWindow(CChildTxtFrame& window) {
  const bool selection =
      theViewSettings && theViewSettings->selPreview && vAnyDocumentSelection(&window);
  std::shared_ptr<vDocPrintJob> job = vMakeDocPrintJob(window, selection);
  if (!job && selection) job = vMakeDocPrintJob(window, false);
  if (!job) return nullptr;
  setColontitles(window, job->title);
  vWxPreviewFrame* frame =
      vWxShowPrintPreview(wxGetTopLevelParent(&window), job->view.get(), job->title);
  // The print view lives until the preview frame goes (its printouts are
  // deleted before the frame's handlers).
  if (frame) frame->Bind(wxEVT_DESTROY, [job](wxWindowDestroyEvent& e) { e.Skip(); });
  return frame;
}

void vPrintDocumentWindow(CChildTxtFrame& window, int32_t command) {
  if (window.core().currentKind() == vkDocLinks) {
    if (CNavView* nav = window.navigator()) nav->print(command == 57609);
    return;
  }
  if (command == 57609) {
    vPreviewDocumentWindow(window);
    return;
  }
  // The toolkit's print operation runs the dialog and the pages in one go
  // (on GTK a dialog shown on its own prints nothing: the printer it names,
  // the file printer too, is reached only from inside the operation).
  std::shared_ptr<vDocPrintJob> job = vMakeDocPrintJob(window, false);
  if (!job) return;
  setColontitles(window, job->title);
  wxPrintDialogData data(vWxPrintData());
  data.SetAllPages(true);
  wxPrinter printer(&data);
  CDocPrintout printout(
      *job->view, job->title, &printer.GetPrintDialogData(),
      [&window](const char* text, uint32_t type) { return window.messageBox(text, type); });
  if (printer.Print(wxGetTopLevelParent(&window), &printout, command == 57607))
    vWxPrintData() = printer.GetPrintDialogData().GetPrintData();
  else if (wxPrinter::GetLastError() == wxPRINTER_ERROR && !printout.refused)
    window.messageBox(vToCp1251("Не удалось напечатать документ.").c_str(), vMbIconError);
}

bool vPrintDocumentWindowToFile(CChildTxtFrame& window, const wxString& path, bool selection) {
  std::shared_ptr<vDocPrintJob> job = vMakeDocPrintJob(window, selection);
  if (!job) return false;
  setColontitles(window, job->title);
  return vWxPrintToFile(job->view.get(), job->title, path);
}
