// Gallery states of editing in a document window: a new document made from
// the module's own card, marked modified ("Новый документ : *").
#include <wx/aui/auibook.h>

#include <memory>
#include <string>

#include "connect/vinfomodule.h"
#include "docwindows/vdocedit.h"
#include "docwindows/vnewdocument.h"
#include "docwindows/vtextloader.h"
#include "docwindows/vviewdescriptor.h"
#include "docwindows/vwxdocwindow.h"
#include "gallery/gallery.h"
#include "samplegen.h"
#include "shell/vwxmainframe.h"

using namespace gallery;

VLAW_GALLERY_STATES(405, "docedit") {
  int failed = 0;
  vRegisterTextLoaders();
  vsSampleOptions options;
  options.modules = 1;
  options.documents = 4;
  options.seed = 37;
  vsSampleGenerator generator(options);
  if (!generator.writeBase((gallery.scratch + "/editbase").c_str())) {
    fail("the sample module for editing");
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
  window->core().markPaneModified(15, true);
  settle();
  const std::string title = window->core().title().c_str();
  if (title.empty() || title.substr(title.size() - 2) != " *") fail("the new document is not marked");
  failed += !grab("new-document-modified");
  // The window goes without its question (nothing was saved here).
  window->core().editSession()->clearMarks();
  gallery.frame->children()->DeletePage(gallery.frame->children()->GetPageIndex(window));
  settle(100);
  return failed;
}
