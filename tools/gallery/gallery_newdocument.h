// The gallery's new document of a one-module sample base, opened for
// editing in a document window of the gallery's frame.
#pragma once

#include <memory>
#include <string>

#include "connect/vinfomodule.h"
#include "docwindows/vdocedit.h"
#include "docwindows/vnewdocument.h"
#include "docwindows/vtextloader.h"
#include "docwindows/vwxdocwindow.h"
#include "gallery/gallery.h"
#include "samplegen.h"
#include "shell/vwxmainframe.h"

namespace gallery {

// Null (after saying why) when the base or the window could not be made;
// the module, which the window reads, goes to `module`.
inline CChildTxtFrame* openNewDocument(Context& gallery, const char* folder, uint32_t seed,
                                       std::unique_ptr<vInfoModule>& module) {
  vRegisterTextLoaders();
  vsSampleOptions options;
  options.modules = 1;
  options.documents = 4;
  options.seed = seed;
  vsSampleGenerator generator(options);
  if (!generator.writeBase((gallery.scratch + "/" + folder).c_str())) {
    fail("the sample module of the new document");
    return nullptr;
  }
  const vsSampleModule& law = generator.getModule(0);
  module = std::make_unique<vInfoModule>(law.descriptionPath.c_str(), "", "", "", nullptr);
  module->setFlags(0x10000 | 0x20000);
  std::unique_ptr<vViewDescriptor> d = vNewDocumentDescriptor(*module, 0);
  CChildTxtFrame* window = d ? vOpenDocumentWindow(*gallery.frame, std::move(d), true) : nullptr;
  if (!window) {
    fail("the new document window");
    return nullptr;
  }
  focus(gallery.frame);
  settleUntil([&] { return window->core().editSession() && window->core().editSession()->card(); });
  return window;
}

} // namespace gallery
