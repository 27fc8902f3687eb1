// The document windows' states: a document window opened from a word search
// at its first hit (with its back-link bar), narrowed until its tabs show
// only their icons, its Карта and Оглавление panes, and a text whose loading
// was stopped. The module answers from a script: the document information
// of request 14, a text with a contents block and the search words, and the
// card of the sample generator's document 1000 in its stored form, through
// the registered text loader.
#include <wx/aui/auibook.h>
#include <zlib.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "connect/vanswerroutines.h"
#include "connect/vdatasource.h"
#include "connect/vinfomodule.h"
#include "docwindows/vtextloader.h"
#include "docwindows/vtextrenderer.h"
#include "docwindows/vrutownd.h"
#include "docwindows/vviewdescriptor.h"
#include "docwindows/vwxdocpane.h"
#include "docwindows/vwxdocwindow.h"
#include "protocol/vsprotocol.h"
#include "foundation/vcodepage.h"
#include "foundation/vfilestream.h"
#include "foundation/vstream.h"
#include "gallery/gallery.h"
#include "gallery/gallery_scriptsource.h"
#include "samplegen.h"
#include "searchcore/vsearchcond.h"
#include "shell/vwxmainframe.h"
#include "storage/vscard.h"
#include "storage/vsscheme.h"

using namespace gallery;

namespace {

vPrm* binary(const std::string& bytes) {
  void* data = vAlloc(bytes.size());
  std::memcpy(data, bytes.data(), bytes.size());
  return new vPrm(data, uint32_t(bytes.size()));
}

// The raw answer of request 11: size, version, the deflated text in blocks.
vPrmList* textAnswer(const std::string& html) {
  uLongf size = compressBound(uLong(html.size()));
  std::string packed(size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
            reinterpret_cast<const Bytef*>(html.data()), uLong(html.size()), 6);
  packed.resize(size);
  auto* list = new vPrmList;
  list->add(new vPrm(int32_t(html.size())));
  list->add(new vPrm(int32_t(0)));
  for (size_t at = 0; at < packed.size(); at += 4096)
    list->add(binary(packed.substr(at, 4096)));
  return list;
}

using ScriptSource = vGalleryScriptSource;

// One back-link record in its stored form.
std::string backLink(uint32_t module, uint32_t doc, int32_t line, const std::string& name,
                     int32_t there) {
  std::string out;
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
  };
  u32(module);
  u32(doc);
  u32(uint32_t(line));
  out.push_back(0);
  u32(uint32_t(name.size()));
  out += name;
  u32(0);
  u32(uint32_t(there));
  u32(0);
  return out;
}

// A text with a contents block before its first anchor, and the search
// word "договор" in a few places further down.
std::string showcaseText() {
  std::string html = "<!><HTML><BODY>";
  const char* chapters[] = {"Глава 1. Общие положения", "Глава 2. Заключение договора",
                            "Глава 3. Исполнение обязательств", "Глава 4. Ответственность сторон"};
  for (int i = 0; i < 4; ++i)
    html += "<P><A HREF=\"#l" + std::to_string(10 * (i + 1)) + "\">" + chapters[i] + "</A></P>";
  int anchor = 1;
  for (int i = 0; i < 4; ++i) {
    html += "<P ALIGN=CENTER><A NAME=\"l" + std::to_string(10 * (i + 1)) + "\"></A><B>" +
            chapters[i] + "</B></P>";
    for (int k = 0; k < 6; ++k) {
      html += "<P><A NAME=\"n" + std::to_string(anchor++) + "\"></A>Статья " +
              std::to_string(6 * i + k + 1) +
              ". Стороны определяют условия своих отношений по соглашению между собой";
      if ((i == 1 && k == 2) || (i == 2 && k == 4) || (i == 3 && k == 1))
        html += ", а условия договора обязательны для сторон с момента его заключения";
      html += ", если иное не предусмотрено законом или иными правовыми актами.</P>";
    }
  }
  html += "</BODY></HTML>";
  return vToCp1251(html);
}

} // namespace

VLAW_GALLERY_STATES(400, "docwindows") {
  int failed = 0;
  vRegisterTextLoaders();
  vsSampleOptions options;
  options.modules = 2;
  options.documents = 12;
  options.seed = 31;
  vsSampleGenerator generator(options);
  if (!generator.writeBase((gallery.scratch + "/docbase").c_str())) {
    fail("the sample module for the document window");
    return 1;
  }
  const vsSampleModule& law = generator.getModule(0);
  ScriptSource source;
  for (const vsSamplePicture& p : law.pictures) source.pictures[p.name.c_str()] = p.jpeg;
  auto module = std::make_unique<vInfoModule>(law.descriptionPath.c_str(), "", "", "", &source);
  module->setFlags(0x10000 | 0x200000);
  module->setSession(vRemoteSessionMarker());
  // Its documents' pictures are asked of it as of the program's module.
  vGalleryActiveModule active(module.get());
  const int32_t docNo = int32_t(law.docNo(0));

  // Request 14: the document's information.
  vsDocInfo info;
  info.docNo = uint32_t(docNo);
  info.moduleId = module->getId();
  info.name = generator.makeName(0, 0);
  for (int32_t m : {1, 2, 5, int32_t(vsRightCopy)}) info.setMember(m, true);
  auto* infoAnswer = new vPrmList;
  infoAnswer->add(new vPrm(info));
  source.script[14].reset(infoAnswer);
  source.script[11].reset(textAnswer(showcaseText()));
  source.script[17].reset(textAnswer(showcaseText()));
  vsScheme scheme(law.descriptionPath.c_str());
  vsCard card;
  vMemStream stored(4096, 4096);
  if (!generator.makeCard(0, 0, scheme, card) || !card.putHtml(&stored)) {
    fail("the card of document 1000");
    return 1;
  }
  auto* cardAnswer = new vPrmList;
  cardAnswer->add(new vPrm(vString(reinterpret_cast<const char*>(stored.getBuffer()),
                                   int32_t(stored.getContentSize()))));
  source.script[15].reset(cardAnswer);

  // Opened from a search for "договор" (with its word forms' stem).
  vWordListCondition words(2, 0);
  words.options = 1;
  words.addWord(vToCp1251("договора").c_str());
  CChildTxtFrame* window =
      vOpenDocumentWindow(*gallery.frame, vMakeHitDescriptor(module.get(), docNo, words), false);
  focus(gallery.frame);
  settleUntil([&] { return window->currentPane() && window->currentPane()->renderer(); });
  // Back links of two documents of the other module, as request 98 gives
  // them.
  std::string records;
  const uint32_t count = 2;
  for (int i = 0; i < 4; ++i) records.push_back(char((count >> (8 * i)) & 0xFF));
  records += backLink(2, 2003, 2, generator.makeName(1, 3).c_str(), 4);
  records += backLink(2, 2007, 0, generator.makeName(1, 7).c_str(), 1);
  std::unique_ptr<vPrm> links(binary(records));
  window->currentPane()->renderer()->onLinkListAnswer(links.get());
  window->currentPane()->scrollBarsChanged();
  window->currentPane()->Refresh();
  failed += !grab("document-window-first-hit");

  // Narrowed: the tabs show their icons only.
  const wxRect wide = gallery.frame->GetRect();
  gallery.frame->Maximize(false);
  gallery.frame->SetSize(wxRect(wide.GetLeft(), wide.GetTop(), 400, 520));
  settleUntil([&] { return window->compactTabs(); });
  settle();
  if (!window->compactTabs()) fail("the narrowed document window keeps its captions");
  failed += !grab("document-window-icon-tabs");
  gallery.frame->SetSize(wide);
  gallery.frame->Maximize();
  settle();

  window->runCommand(cmdCardPane);
  settleUntil([&] { return window->core().currentKind() == vkDocCard; });
  failed += !grab("document-window-card");

  window->runCommand(cmdContentsPane);
  settleUntil([&] { return window->core().currentKind() == vkDocContents; });
  failed += !grab("document-window-contents");

  // Back on the text, stopped while it loaded.
  window->runCommand(cmdTextPane);
  settleUntil([&] { return window->core().currentKind() == vkDocText; });
  if (vDescriptorRenderer* r = window->currentPane()->renderer()) {
    r->setScrollY(std::max(0, r->getTotalHeight() - 200));
    window->core().showInterrupted(r);
    r->setScrollY(std::max(0, r->getTotalHeight() - 300));
    window->currentPane()->scrollBarsChanged();
  }
  failed += !grab("document-window-stopped");
  gallery.frame->children()->DeletePage(gallery.frame->children()->GetPageIndex(window));
  settle(100);
  return failed;
}
