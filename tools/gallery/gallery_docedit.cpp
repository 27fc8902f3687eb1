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
#include "gallery/gallery_newdocument.h"
#include "samplegen.h"
#include "shell/vwxmainframe.h"

using namespace gallery;

VLAW_GALLERY_STATES(405, "docedit") {
  int failed = 0;
  std::unique_ptr<vInfoModule> module;
  CChildTxtFrame* window = openNewDocument(gallery, "editbase", 37, module);
  if (!window) return 1;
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
