// Shared pieces of the document-window tests: a pane host on the fake
// metrics that hands the answers of its requests to the renderer of its
// descriptor, a scripted data source that records the requests of its
// modules and plays raw answers through the registered answer routines, and
// the raw answer of a text (zlib-deflated by zlib itself, in blocks).
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "connect/vanswerroutines.h"
#include "connect/vdatasource.h"
#include "connect/vinfomodule.h"
#include "docwindows/vdescriptorrenderer.h"
#include "docwindows/vdocstyles.h"
#include "docwindows/vviewdescriptor.h"
#include "foundation/vcodepage.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "view/vhtmlreader.h"
#include "view/vparagraph.h"

namespace docwindows_test {

inline std::string cp(const char* utf8) {
  return vToCp1251(utf8);
}

// The paragraphs of a stored-format text (UTF-8, read as code page 1251)
// with the document styles, appended to out.
inline void readParagraphs(const std::string& utf8Html, vElementList& out) {
  const std::string html = cp(utf8Html.c_str());
  vMemStream bytes(uint32_t(html.size()) + 1, 1024);
  bytes.writeBlock(html.data(), uint32_t(html.size()));
  bytes.seek(0);
  vParagraphStyle* styles[7];
  vDocReaderStyles(styles);
  vHtmlReader reader(&bytes, styles, false);
  int32_t status = 0;
  while (vParagraph* p = reader.next(status)) out.add(p);
}

// The plain text of a paragraph (or table).
inline std::string textOf(vElement* e) {
  vString t;
  e->getText(t, false);
  return t.c_str();
}

// A pane: the renderer of `shown` gets every answer item of the pane's
// requests; openDescriptor and the question boxes are recorded.
class FakePane : public vRendererHost, public vAnswerTarget {
 public:
  vDrawContext* drawContext() override { return &dc; }
  int32_t clientWidth() override { return width; }
  int32_t clientHeight() override { return height; }
  vAnswerTarget* answerTarget() override { return this; }
  void redraw(bool) override { ++redraws; }
  vViewDescriptor* findEarlierDescriptor(int32_t moduleId, int32_t docNo, uint8_t kind) override {
    return earlier;
  }
  void openDescriptor(std::unique_ptr<vViewDescriptor> d, bool newWindow) override {
    opened.push_back(std::move(d));
    openedInNewWindow = newWindow;
  }
  bool isEditing() override { return editing; }
  vString documentKey() override { return vString(key.c_str()); }
  const vTextBookmarks* textBookmarks() override { return &bookmarks; }
  const vShellPort* shellPort() override { return program; }
  int32_t messageBox(const char* text, uint32_t flags) override {
    return box ? box(text, flags) : 0;
  }

  void onNotify(uint32_t code, const void* value) override {
    ++notified;
    if (!value) ended = true;
    vViewDescriptor* d = shown;
    vDescriptorRenderer* r = d ? d->renderer() : nullptr;
    if (!r) return;
    if (code == 98)
      r->onLinkListAnswer(static_cast<const vPrm*>(value));
    else
      r->onAnswerItem(static_cast<const vPrm*>(value));
  }
  void onRequestFailed(uint32_t, uint32_t status) override { failure = status; }

  vFakeDraw dc;
  int32_t width = 600;
  int32_t height = 400;
  int32_t redraws = 0;
  int32_t notified = 0;
  bool ended = false;
  uint32_t failure = 0;
  bool editing = false;
  // The program's port, as a document window hands it on.
  const vShellPort* program = nullptr;
  std::string key = "/7/1000";
  vViewDescriptor* shown = nullptr;
  vViewDescriptor* earlier = nullptr;
  std::vector<std::unique_ptr<vViewDescriptor>> opened;
  bool openedInNewWindow = false;
  // The bookmark store the texts of the pane see.
  vTextBookmarks bookmarks;
  // The window's message box the pane asks (none: answered 0).
  std::function<int32_t(const char* text, uint32_t flags)> box;
};

// The raw answer of requests 11 and 17: size, version, then the deflated
// text in blocks of `block` bytes.
inline vPrmList* rawTextAnswer(const std::string& html, size_t block = 64,
                               const std::string& tail = "") {
  const std::string all = html + tail;
  uLongf packedSize = compressBound(uLong(all.size()));
  std::string packed(packedSize, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
            reinterpret_cast<const Bytef*>(all.data()), uLong(all.size()), 6);
  packed.resize(packedSize);
  auto* list = new vPrmList;
  list->add(new vPrm(int32_t(all.size())));
  list->add(new vPrm(int32_t(0)));
  for (size_t at = 0; at < packed.size(); at += block) {
    const size_t n = std::min(block, packed.size() - at);
    void* data = vAlloc(uint32_t(n));
    std::memcpy(data, packed.data() + at, n);
    list->add(new vPrm(data, uint32_t(n)));
  }
  return list;
}

// A data source whose modules answer from a script: requests are recorded;
// an answer for the code is played to the window through the code's answer
// routine (when one is registered) or item by item, then the end.
class ScriptedSource : public vDataSource {
 public:
  // shell: what the source's requests and windows ask of the program.
  explicit ScriptedSource(std::shared_ptr<vShellPort> shell = nullptr)
      : vDataSource("", "", std::move(shell)) {}
  struct Request {
    uint32_t code;
    int32_t moduleId;
    std::unique_ptr<vPrmList> list;
  };
  bool sendRequest(uint32_t code, int32_t moduleId, vPrmList* list, vAnswerTarget* target,
                   int32_t) override {
    requests.push_back({code, moduleId, std::unique_ptr<vPrmList>(list)});
    auto found = script.find(code);
    if (found == script.end()) {
      target->onNotify(code, nullptr);
      return true;
    }
    const vPrmList& raw = *found->second;
    const vAnswerRoutine* routine = vFindAnswerRoutine(uint8_t(code));
    if (routine && routine->makeShaper) {
      auto shaper = routine->makeShaper(*requests.back().list);
      const vAnswerShaper::Post post = [&](vStatus* report) {
        std::unique_ptr<vStatus> owned(report);
        auto* a = dynamic_cast<vAnswer*>(report);
        if (a && a->getItem()) target->onNotify(code, a->getItem());
        return refuseAfter-- > 0 ? 1 : 0;
      };
      bool going = true;
      for (int32_t i = 0; going && i < raw.getCount(); ++i)
        going = shaper->onItem(i, *raw.getPrm(i), post);
      if (going) shaper->onEnd(post);
    } else {
      for (int32_t i = 0; i < raw.getCount(); ++i) target->onNotify(code, raw.getPrm(i));
    }
    target->onNotify(code, nullptr);
    return true;
  }
  // The answers editing a document meets: its source (the stored card in
  // `stored`, read from where it stands), a save taken (an empty set of
  // changed numbers) and the unlock.
  void scriptEditing(vMemStream& stored) {
    auto* source23 = new vPrmList;
    source23->appendStream(&stored);
    script[23].reset(source23);
    auto* ok26 = new vPrmList;
    vMemStream none;
    none.writeInt(uint32_t(0));
    uint32_t size = 0;
    void* data = none.detach(&size);
    ok26->add(new vPrm(data, size));
    script[26].reset(ok26);
    auto* ok55 = new vPrmList;
    ok55->add(new vPrm(int32_t(1)));
    script[55].reset(ok55);
  }
  std::map<uint32_t, std::unique_ptr<vPrmList>> script;
  std::vector<Request> requests;
  // Posts the routine's reports accept before it refuses.
  int32_t refuseAfter = 1 << 30;
};

// A readable module of the scripted source.
inline std::unique_ptr<vInfoModule> scriptedModule(ScriptedSource& source, int32_t id,
                                                   bool readable = true) {
  auto m = std::make_unique<vInfoModule>(id, &source);
  m->setFlags(readable ? 0x10000u : 0u);
  m->setSession(vRemoteSessionMarker());
  return m;
}

} // namespace docwindows_test
