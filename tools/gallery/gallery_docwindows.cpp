// The document windows' states: the text pane of a generated document with
// its search hits and a back-link bar, and the card table of document 1000,
// side by side in a document window. The module answers from a script made
// of the sample generator's document (its body deflated as the service
// stores it, its card in the stored form), through the registered text
// loader.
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
#include "docwindows/vwxdocpane.h"
#include "foundation/vcodepage.h"
#include "foundation/vfilestream.h"
#include "foundation/vstream.h"
#include "gallery/gallery.h"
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

// A module's data source that answers from a script.
class ScriptSource : public vDataSource {
 public:
  ScriptSource() : vDataSource("", "") {}
  bool sendRequest(uint32_t code, int32_t, vPrmList* list, vAnswerTarget* target,
                   int32_t) override {
    std::unique_ptr<vPrmList> request(list);
    auto found = script.find(code);
    if (found != script.end()) {
      const vPrmList& raw = *found->second;
      const vAnswerRoutine* routine = vFindAnswerRoutine(uint8_t(code));
      if (routine && routine->makeShaper) {
        auto shaper = routine->makeShaper(*request);
        const vAnswerShaper::Post post = [&](vStatus* report) {
          std::unique_ptr<vStatus> owned(report);
          target->onNotify(code, static_cast<vAnswer*>(report)->getItem());
          return 1;
        };
        for (int32_t i = 0; i < raw.getCount(); ++i) shaper->onItem(i, *raw.getPrm(i), post);
        shaper->onEnd(post);
      } else {
        for (int32_t i = 0; i < raw.getCount(); ++i) target->onNotify(code, raw.getPrm(i));
      }
    }
    target->onNotify(code, nullptr);
    return true;
  }
  std::map<uint32_t, std::unique_ptr<vPrmList>> script;
};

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
  auto module = std::make_unique<vInfoModule>(law.descriptionPath.c_str(), "", "", "", &source);
  module->setFlags(0x10000);
  module->setSession(vRemoteSessionMarker());

  // Document 1000: its body, its card; the hits are a word of its title.
  const std::string body = generator.makeBody(0, 0);
  source.script[11].reset(textAnswer(body));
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

  // The search words: the title's last word, as typed (no word forms).
  vWordListCondition words(2, 0);
  words.options = 1;
  {
    const vString name = generator.makeName(0, 0);
    const char* last = std::strrchr(name.c_str(), ' ');
    std::string word = last ? last + 1 : name.c_str();
    while (!word.empty() && (word.back() == '"' || word.back() == '.')) word.pop_back();
    words.addWord(word.c_str());
  }
  auto* window =
      new CDocWindow(gallery.frame->children(), module.get(), int32_t(law.docNo(0)), "", &words);
  gallery.frame->addChild(window, wxString::FromUTF8(vFromCp1251(module->getName().c_str())));
  focus(gallery.frame);
  settleUntil([&] { return window->textPane()->renderer() != nullptr; });
  // Back links of two documents of the other module, as request 98 gives
  // them, and the search words marked as hits.
  std::string records;
  const uint32_t count = 2;
  for (int i = 0; i < 4; ++i) records.push_back(char((count >> (8 * i)) & 0xFF));
  records += backLink(2, 2003, 2, generator.makeName(1, 3).c_str(), 4);
  records += backLink(2, 2007, 0, generator.makeName(1, 7).c_str(), 1);
  std::unique_ptr<vPrm> links(binary(records));
  window->textPane()->renderer()->onLinkListAnswer(links.get());
  window->textPane()->Refresh();
  window->cardPane()->Refresh();
  settle();
  // The text pane with its hits and back-link bar beside the card table of
  // document 1000.
  failed += !grab("document-window");
  gallery.frame->children()->DeletePage(gallery.frame->children()->GetPageIndex(window));
  settle(100);
  return failed;
}
