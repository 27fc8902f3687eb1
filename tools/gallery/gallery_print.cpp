// Printing's window states: the preview of a sample text's first page with
// its header and footer, the text with its pages shown (the page steps in
// the text and the indicator in the status bar), and the preview of a
// navigator-like tree's printout.
#include <wx/aui/auibook.h>
#include <wx/dcmemory.h>
#include <wx/imaglist.h>
#include <wx/print.h>
#include <wx/treectrl.h>

#include <string>

#include "connect/vdatasource.h"
#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "docwindows/vwxdocservices.h"
#include "foundation/vcodepage.h"
#include "foundation/vstream.h"
#include "gallery/gallery.h"
#include "gallery/gallery_scriptsource.h"
#include "samplegen.h"
#include "shell/vcommandtable.h"
#include "shell/vwxbaseview.h"
#include "shell/vwxcommands.h"
#include "shell/vwxmainframe.h"
#include "shell/vwxprintcommands.h"
#include "view/vparagraph.h"
#include "view/vview.h"
#include "view/vviewsettings.h"
#include "view/vwxtreeprint.h"
#include "view/vwxviewcanvas.h"

using namespace gallery;

namespace {

wxWindow* previewWindow() {
  for (wxWindow* w : wxTopLevelWindows)
    if (w->GetName() == "printPreview") return w;
  return nullptr;
}

void closePreview() {
  // Closing, not destroying: the preview frees its window disabler on close.
  if (wxWindow* w = previewWindow()) w->Close(true);
  settle(200);
}

} // namespace

VLAW_GALLERY_STATES(320, "print") {
  int failed = 0;
  CMainFrame* frame = gallery.frame;
  vEnsureViewSettings();
  vsSampleOptions options;
  options.modules = 1;
  options.documents = 4;
  vsSampleGenerator generator(options);
  const std::string folder = gallery.scratch + "/print-sample";
  vWxViewCanvas* canvas = nullptr;
  std::string body;
  // The text's pictures come from a module of its own that answers the
  // picture requests, as the program's module would.
  std::unique_ptr<vGalleryPictureModule> pictureModule;
  if (generator.loadProse() && generator.layout(folder.c_str())) {
    pictureModule = std::make_unique<vGalleryPictureModule>(generator.getModule(0));
    vInstallDocumentServices(*frame);
    body = generator.makeBody(0, 2);
    canvas = vOpenBaseView(*frame, body, wxString::FromUTF8(vFromCp1251(generator.makeName(0, 2).c_str())));
  }
  if (!canvas) {
    fail("no sample text for printing");
    return 1;
  }
  // The text three times over: pages enough for the page steps.
  for (int k = 0; k < 2; ++k) {
    vMemStream in;
    in.writeBlock(body.data(), uint32_t(body.size()));
    in.seek(0);
    canvas->getView()->readDocument(&in);
  }
  canvas->documentChanged();
  settle();
  vCommandTable& table = frame->commands().table();

  table.run(cmPrintPreview);
  if (settleUntil([] { return previewWindow() && previewWindow()->IsShownOnScreen(); })) {
    focus(previewWindow());
    settle(600);
    failed += !grab("print-preview");
  } else {
    fail("the print preview did not open");
    ++failed;
  }
  closePreview();

  table.run(cmShowPages);
  vView* view = vActiveChildView(*frame);
  if (view && view->isPaginated() && view->pageCount() > 1) {
    // The first page step near the window's middle.
    const vPageStart second = (*view->pageStarts())[1];
    vParagraph* p = view->printItem(second.item, false);
    view->onVScroll(sbThumbTrack, p ? std::max(0, p->getTop() - 150) : 0);
    focus(frame);
    settle(600);
    failed += !grab("print-shown-pages");
  } else {
    fail("the pages are not shown");
    ++failed;
  }
  table.run(cmShowPages);

  // A navigator-like tree: folded and unfolded items, a bold one, icons.
  auto* tree = new wxTreeCtrl(frame->children(), wxID_ANY, wxDefaultPosition, wxDefaultSize,
                              wxTR_DEFAULT_STYLE | wxTR_HIDE_ROOT);
  auto* images = new wxImageList(16, 16);
  wxBitmap page(16, 16);
  {
    wxMemoryDC dc(page);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    dc.SetPen(*wxBLACK_PEN);
    dc.SetBrush(wxBrush(wxColour(255, 255, 192)));
    dc.DrawRectangle(3, 1, 10, 14);
    dc.DrawLine(5, 5, 11, 5);
    dc.DrawLine(5, 8, 11, 8);
  }
  images->Add(page);
  tree->AssignImageList(images);
  auto u = [](const char* s) { return wxString::FromUTF8(s); };
  const wxTreeItemId root = tree->AddRoot("root");
  const wxTreeItemId law = tree->AppendItem(root, u("Закон о справочной базе"), 0);
  tree->SetItemBold(law);
  const wxTreeItemId chapter = tree->AppendItem(law, u("Глава 1. Общие положения"), 0);
  tree->AppendItem(chapter, u("Статья 1. Предмет регулирования"), 0);
  tree->AppendItem(chapter, u("Статья 2. Основные понятия"), 0);
  const wxTreeItemId folded = tree->AppendItem(law, u("Глава 2. Порядок ведения (свёрнута)"), 0);
  tree->AppendItem(folded, u("Статья 3. Разделы"), 0);
  tree->AppendItem(law, u("Приложение"), -1);
  tree->Expand(law);
  tree->Expand(chapter);
  frame->addChild(tree, u("Навигатор"));
  settle();
  if (vWxShowTreePreview(frame, *tree, u("Навигатор")) &&
      settleUntil([] { return previewWindow() && previewWindow()->IsShownOnScreen(); })) {
    focus(previewWindow());
    settle(600);
    failed += !grab("print-tree-preview");
  } else {
    fail("the tree preview did not open");
    ++failed;
  }
  closePreview();
  return failed;
}
