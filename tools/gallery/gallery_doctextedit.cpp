// Gallery state of a document window's text edited in place: a new
// document's text pane with typed lines, the caret at their end and the
// window marked modified.
#include <wx/aui/auibook.h>

#include <memory>
#include <string>

#include "connect/vinfomodule.h"
#include "docwindows/vdocedit.h"
#include "docwindows/vdoctextedit.h"
#include "docwindows/vnewdocument.h"
#include "docwindows/vtextloader.h"
#include "docwindows/vviewdescriptor.h"
#include "docwindows/vwxdocpane.h"
#include "docwindows/vwxdoctextedit.h"
#include "docwindows/vwxdocwindow.h"
#include "foundation/vcodepage.h"
#include "gallery/gallery.h"
#include "gallery/gallery_newdocument.h"
#include "samplegen.h"
#include "shell/vwxmainframe.h"
#include "view/vwxviewcanvas.h"

using namespace gallery;

VLAW_GALLERY_STATES(406, "doctextedit") {
  int failed = 0;
  std::unique_ptr<vInfoModule> module;
  CChildTxtFrame* window = openNewDocument(gallery, "textedit", 41, module);
  if (!window) return 1;
  window->runCommand(cmdTextPane);
  CDocPane* pane = nullptr;
  settleUntil([&] {
    pane = window->pane(vkDocText);
    return pane && pane->editorShows();
  });
  if (!pane || !pane->editorShows()) {
    fail("the text pane's editor");
    return failed + 1;
  }
  vDocTextEditView* view = pane->textEditor()->editView();
  const std::string lines[] = {vToCp1251("Статья 1. Предмет регулирования"),
                               vToCp1251("Настоящий документ правится прямо в окне документа.")};
  for (const std::string& line : lines) {
    for (unsigned char c : line) view->typeChar(c, 0);
    view->typeChar('\r', 0);
  }
  // A steady caret for the picture.
  if (auto* canvas = dynamic_cast<vWxViewCanvas*>(pane->textEditor()->window()))
    canvas->setBlinking(false);
  pane->textEditor()->window()->SetFocus();
  settle();
  const std::string title = window->core().title().c_str();
  if (title.size() < 2 || title.substr(title.size() - 2) != " *") fail("the edited text is not marked");
  failed += !grab("document-text-editing");
  // The window goes without its question (nothing was saved here).
  window->core().editSession()->clearMarks();
  gallery.frame->children()->DeletePage(gallery.frame->children()->GetPageIndex(window));
  settle(100);
  return failed;
}
