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
#include "samplegen.h"
#include "shell/vwxmainframe.h"
#include "view/vwxviewcanvas.h"

using namespace gallery;

VLAW_GALLERY_STATES(406, "doctextedit") {
  int failed = 0;
  vRegisterTextLoaders();
  vsSampleOptions options;
  options.modules = 1;
  options.documents = 4;
  options.seed = 41;
  vsSampleGenerator generator(options);
  if (!generator.writeBase((gallery.scratch + "/textedit").c_str())) {
    fail("the sample module for editing the text");
    return 1;
  }
  const vsSampleModule& law = generator.getModule(0);
  auto module = std::make_unique<vInfoModule>(law.descriptionPath.c_str(), "", "", "", nullptr);
  module->setFlags(0x10000 | 0x20000);
  std::unique_ptr<vViewDescriptor> d = vNewDocumentDescriptor(*module, 0);
  CChildTxtFrame* window = d ? vOpenDocumentWindow(*gallery.frame, std::move(d), true) : nullptr;
  if (!window) {
    fail("the new document window");
    return 1;
  }
  focus(gallery.frame);
  settleUntil([&] { return window->core().editSession() && window->core().editSession()->card(); });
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
