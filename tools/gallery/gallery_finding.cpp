// Finding words: the linked lines of a two-word search over the sample
// module's documents (a title per document, its hit lines with the words
// coloured, "Найдено N вхождений" in the status bar), the word search dialog
// (325) with two words, the find and replace dialog (651), and the main
// toolbar's four boxes (zoom, paragraph style, contents level, words) over
// an open text. The hit blocks are the service's own collector's, run over
// the sample generator's texts; the module answers them from a script.
#include <wx/aui/auibook.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/timer.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "connect/vinfomodule.h"
#include "docwindows/vdoclinks.h"
#include "docwindows/vrutownd.h"
#include "docwindows/vtextloader.h"
#include "docwindows/vwxdocpane.h"
#include "docwindows/vwxdocwindow.h"
#include "docwindows/vwxfinddialogs.h"
#include "docwindows/vwxtoolcombos.h"
#include "foundation/vcodepage.h"
#include "foundation/vlongset.h"
#include "foundation/vstream.h"
#include "gallery/gallery.h"
#include "gallery/gallery_scriptsource.h"
#include "samplegen.h"
#include "searchcore/vdocset.h"
#include "searchcore/vsearchcond.h"
#include "service/vshitcollector.h"
#include "shell/vcommandtable.h"
#include "shell/vtoolbarmodel.h"
#include "shell/vwxmainframe.h"
#include "storage/vscard.h"

using namespace gallery;

namespace {

bool letter(unsigned char c) {
  return c >= 0xC0 || c == 0xA8 || c == 0xB8;
}

// Two words side by side in the first numbered paragraph of a body.
std::vector<std::string> phraseOf(const std::string& body) {
  const std::string mark = "&nbsp;&nbsp;&nbsp;&nbsp;1. ";
  size_t at = body.find(mark);
  if (at == std::string::npos) return {};
  at += mark.size();
  const std::string text = body.substr(at, body.find('<', at) - at);
  std::string word;
  for (size_t i = 0; i < text.size(); ++i) {
    if (letter((unsigned char)text[i])) {
      word += text[i];
      continue;
    }
    if (word.size() >= 4 && text[i] == ' ') {
      std::string next;
      for (size_t k = i + 1; k < text.size() && letter((unsigned char)text[k]); ++k) next += text[k];
      if (next.size() >= 4) return {word, next};
    }
    word.clear();
  }
  return {};
}

// Shows a modal dialog (run), grabs it once it is on the screen and closes
// it; false when it did not come or the grab failed.
bool grabModal(const char* dialogName, const char* picture, const std::function<void()>& run,
               const std::function<void(wxWindow*)>& prepare = nullptr) {
  bool grabbed = false, ok = false;
  wxTimer poll;
  poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    auto* dialog = dynamic_cast<wxDialog*>(wxWindow::FindWindowByName(dialogName));
    if (grabbed || !dialog || !dialog->IsShownOnScreen()) return;
    grabbed = true;
    poll.Stop();
    focus(dialog);
    if (prepare) prepare(dialog);
    ok = grab(picture);
    dialog->EndModal(wxID_CANCEL);
  });
  poll.Start(100);
  run();
  poll.Stop();
  return ok;
}

} // namespace

VLAW_GALLERY_STATES(402, "finding words") {
  int failed = 0;
  vRegisterTextLoaders();
  vsSampleOptions options;
  options.modules = 2;
  options.documents = 12;
  options.seed = 31;
  vsSampleGenerator generator(options);
  if (!generator.writeBase((gallery.scratch + "/findbase").c_str())) {
    fail("the sample module for finding words");
    return 1;
  }
  const vsSampleModule& law = generator.getModule(0);
  vGalleryScriptSource source;
  for (const vsSamplePicture& p : law.pictures) source.pictures[p.name.c_str()] = p.jpeg;
  auto module = std::make_unique<vInfoModule>(law.descriptionPath.c_str(), "", "", "", &source);
  module->setFlags(0x10000 | 0x200000);
  module->setSession(vRemoteSessionMarker());
  // Its documents' pictures are asked of it as of the program's module.
  vGalleryActiveModule active(module.get());

  std::vector<std::string> words;
  for (int32_t i = 0; i < law.documents && words.empty(); ++i) words = phraseOf(generator.makeBody(0, i));
  if (words.size() != 2) {
    fail("a phrase of the sample texts");
    return 1;
  }
  vWordListCondition condition(1, 4);
  condition.options = 0x01;
  for (const std::string& w : words) condition.addWord(w.c_str());

  // Request 12 as the transports' worker forwards it: each document's hit
  // blocks, collected from its text by the service's own collector.
  const uint32_t colour = 0x0000FF;
  auto* blocks = new vPrmList;
  vLongSet numbers;
  for (int32_t i = 0; i < law.documents; ++i) {
    numbers.add(law.docNo(i));
    const std::string body = generator.makeBody(0, i);
    vMemStream text(uint32_t(body.size()) + 16, 4096);
    text.writeBlock(body.data(), uint32_t(body.size()));
    text.seek(0);
    vsHitCollector collector(generator.makeName(0, i).c_str(), condition.options, 0, 1, colour,
                             blocks, 0, true);
    for (const std::string& w : words) collector.addWord(w.c_str());
    collector.find(&text, int32_t(body.size()), int32_t(module->getId()), int32_t(law.docNo(i)),
                   -1);
  }
  source.script[12].reset(blocks);
  auto* params = new vPrmList;
  vDocSet set(int32_t(module->getId()), &numbers, -1);
  params->add(new vPrm(static_cast<vStatus&>(set)));
  params->add(new vPrm(static_cast<vStatus&>(condition)));
  params->add(new vPrm(int32_t(colour)));
  CChildTxtFrame* lines = vOpenDocumentWindow(
      *gallery.frame, std::make_unique<vDocLinksDescriptor>(module.get(), params), false);
  focus(gallery.frame);
  settleUntil([&] {
    return lines->currentPane() && lines->currentPane()->renderer() &&
           lines->currentPane()->renderer()->paragraphCount() > 0;
  });
  failed += !grab("linked-lines-two-words");

  // A text of the first document with the words, for the dialogs and the
  // boxes.
  vsDocInfo info;
  info.docNo = law.docNo(0);
  info.moduleId = module->getId();
  info.name = generator.makeName(0, 0);
  for (int32_t m : {1, 2, 5}) info.setMember(m, true);
  auto* infoAnswer = new vPrmList;
  infoAnswer->add(new vPrm(info));
  source.script[14].reset(infoAnswer);
  {
    // The text answer: size, version, the body deflated by zlib.
    const std::string body = generator.makeBody(0, 0);
    uLongf size = compressBound(uLong(body.size()));
    std::string deflated(size, '\0');
    compress2(reinterpret_cast<Bytef*>(deflated.data()), &size,
              reinterpret_cast<const Bytef*>(body.data()), uLong(body.size()), 6);
    deflated.resize(size);
    auto* raw = new vPrmList;
    raw->add(new vPrm(int32_t(body.size())));
    raw->add(new vPrm(int32_t(0)));
    void* data = vAlloc(uint32_t(deflated.size()));
    std::memcpy(data, deflated.data(), deflated.size());
    raw->add(new vPrm(data, uint32_t(deflated.size())));
    source.script[11].reset(raw);
  }
  CChildTxtFrame* text = vOpenDocumentWindow(
      *gallery.frame, vMakeHitDescriptor(module.get(), int32_t(law.docNo(0)), condition), false);
  focus(gallery.frame);
  settleUntil([&] {
    return text->currentPane() && text->currentPane()->renderer() &&
           text->currentPane()->renderer()->paragraphCount() > 3;
  });
  settle();

  vWordListCondition two(1, 4);
  two.options = condition.options;
  for (const std::string& w : words) two.addWord(w.c_str());
  failed += !grabModal("dialog325", "word-search-dialog-325",
                       [&] {
                         vRunWordSearchDialog(text, two, 325, text->core().textFind(),
                                              &gallery.frame->settings());
                       });
  failed += !grabModal("dialog651", "find-replace-dialog-651",
                       [&] { vRunFindReplaceDialog(text, *text, &gallery.frame->settings()); }, [&](wxWindow* dialog) {
                         auto* find = dynamic_cast<wxComboBox*>(wxWindow::FindWindowByName("findText", dialog));
                         auto* replace =
                             dynamic_cast<wxComboBox*>(wxWindow::FindWindowByName("replaceText", dialog));
                         if (find) find->SetValue(wxString::FromUTF8(vFromCp1251(words[0].c_str())));
                         if (replace) replace->SetValue(wxString::FromUTF8(vFromCp1251(words[1].c_str())));
                       });

  // The toolbar's boxes over the text: a scale, the current style and
  // level, the words (filled on the frame's idle time first).
  focus(gallery.frame);
  settle();
  auto box = [](int32_t command) {
    return dynamic_cast<wxComboBox*>(static_cast<wxWindow*>(vToolbarControl(command)));
  };
  if (wxComboBox* w = box(cmWordSearchBox))
    w->ChangeValue(wxString::FromUTF8(vFromCp1251((words[0] + " " + words[1]).c_str())));
  else
    fail("the word box of the toolbar");
  if (wxComboBox* z = box(cmZoom)) z->SetSelection(1);
  if (wxComboBox* p = box(cmParagraphBox); p && p->GetCount() > 0) p->SetSelection(0);
  if (wxComboBox* c = box(cmContentsBox); c && c->GetCount() > 1) c->SetSelection(1);
  failed += !grab("toolbar-combos");
  // The text at 150 %, chosen in the zoom box: the box shows its value
  // whole, the text is laid out again in the larger fonts.
  vApplyZoomText("150%");
  failed += !grab("text-zoom-150");
  vApplyZoomText("100%");
  settle();

  for (CChildTxtFrame* w : {text, lines})
    gallery.frame->children()->DeletePage(gallery.frame->children()->GetPageIndex(w));
  settle(100);
  return failed;
}
