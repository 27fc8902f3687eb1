// The link scheme's states: the scheme of a law with its legend "Ссылки:
// всего/показано", dated layer bands, the shaded quadrants, the coloured
// lines and the yellow central card with its cut corner, at zoom 100 and at
// 50; the loading animation; a document without linked documents; and the
// settings dialog 794. The module is one of the sample generator's, its
// documents named as the generator names them; the links answer from a
// script as the service gives them.
#include <wx/aui/auibook.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "connect/vdatasource.h"
#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "docwindows/vdoctextdescriptor.h"
#include "docwindows/vwxdocwindow.h"
#include "foundation/vcodepage.h"
#include "foundation/vdatetime.h"
#include "foundation/vstream.h"
#include "gallery/gallery.h"
#include "lists/vwxschemepane.h"
#include "lists/vwxschemesettings.h"
#include "protocol/vsprotocol.h"
#include "samplegen.h"
#include "searchcore/vslncore.h"
#include "shell/vwxmainframe.h"
#include "storage/vscard.h"

using namespace gallery;

namespace {

// A linked document: its module, number, link type (-1 the document
// itself), direction, and date.
struct Linked {
  uint32_t module;
  uint32_t doc;
  int32_t kind;
  int32_t backward;
  vDateTime date;
};

// Answers request 14 for any document and request 93 from its lists;
// documents without a list are held (their scheme keeps loading).
class SchemeSource : public vDataSource {
 public:
  SchemeSource() : vDataSource("", "") {}
  bool sendRequest(uint32_t code, int32_t moduleId, vPrmList* list, vAnswerTarget* target,
                   int32_t) override {
    std::unique_ptr<vPrmList> request(list);
    const int32_t doc = request && request->getCount() > 0 ? request->getInt(0) : 0;
    if (code == 14) {
      vsDocInfo info;
      info.docNo = uint32_t(doc);
      info.moduleId = moduleId;
      info.name = names[{uint32_t(moduleId), uint32_t(doc)}];
      for (int32_t m : {1, 2, 5}) info.setMember(m, true);
      vPrm item(info);
      target->onNotify(code, &item);
      target->onNotify(code, nullptr);
      return true;
    }
    if (code != RQ_GETDOCLINKSWITHSELF) {
      target->onNotify(code, nullptr);
      return true;
    }
    auto found = links.find(doc);
    if (found == links.end()) return true; // held
    vsLinkList answer;
    for (const Linked& l : found->second) {
      auto* r = new vsLinkRecord(l.module, l.doc, 0, char('a' + l.kind), l.backward);
      r->setText(names[{l.module, l.doc}].c_str(), 1);
      r->getDate().assign(l.date);
      answer.add(r);
    }
    vMemStream out(4096, 4096);
    answer.put(&out);
    uint32_t size = 0;
    void* data = out.detach(&size);
    vPrm item(data, size);
    target->onNotify(code, &item);
    target->onNotify(code, nullptr);
    return true;
  }
  std::map<std::pair<uint32_t, uint32_t>, vString> names;
  std::map<int32_t, std::vector<Linked>> links;
};

std::unique_ptr<vViewDescriptor> schemeOf(vInfoModule* m, int32_t doc) {
  auto* params = new vPrmList;
  params->add(new vPrm(doc));
  return std::make_unique<vDocTextDescriptor>(m, uint8_t(vkDocLinksWithSelf), params);
}

} // namespace

VLAW_GALLERY_STATES(420, "scheme") {
  int failed = 0;
  vsSampleOptions options;
  options.modules = 2;
  options.documents = 40;
  options.seed = 31;
  vsSampleGenerator generator(options);
  if (!generator.writeBase((gallery.scratch + "/schemebase").c_str())) {
    fail("the sample modules for the link scheme");
    return 1;
  }
  SchemeSource source;
  std::vector<std::unique_ptr<vInfoModule>> modules;
  for (int32_t m = 0; m < 2; ++m) {
    const vsSampleModule& sample = generator.getModule(m);
    auto module = std::make_unique<vInfoModule>(sample.descriptionPath.c_str(), "", "", "", &source);
    module->setFlags(0x10000 | 0x200000);
    module->setSession(vRemoteSessionMarker());
    vActiveModules().add(module.get());
    for (int32_t i = 0; i < 40; ++i)
      source.names[{module->getId(), sample.docNo(i)}] = generator.makeName(m, i);
    modules.push_back(std::move(module));
  }
  vInfoModule* law = modules[0].get();
  const uint32_t lawId = law->getId(), courtId = modules[1]->getId();
  const uint32_t central = generator.getModule(0).docNo(12);
  auto lawDoc = [&](int32_t i) { return generator.getModule(0).docNo(i); };
  auto courtDoc = [&](int32_t i) { return generator.getModule(1).docNo(i); };
  // The law: cited by court decisions, amended twice, it cites older acts,
  // and it repealed one.
  std::vector<Linked> links = {
      {lawId, central, -1, 1, vDateTime(2003, 4, 12)},
      {lawId, lawDoc(2), 0, 0, vDateTime(1994, 6, 3)},
      {lawId, lawDoc(5), 0, 0, vDateTime(1996, 11, 20)},
      {lawId, lawDoc(7), 0, 0, vDateTime(1997, 2, 14)},
      {lawId, lawDoc(9), 2, 0, vDateTime(1999, 8, 30)},
      {lawId, lawDoc(20), 1, 1, vDateTime(2006, 3, 1)},
      {lawId, lawDoc(23), 1, 1, vDateTime(2006, 3, 15)},
      {lawId, lawDoc(31), 1, 1, vDateTime(2011, 7, 4)},
      {lawId, lawDoc(34), 0, 1, vDateTime(2012, 1, 19)},
      {courtId, courtDoc(4), 0, 1, vDateTime(2004, 5, 25)},
      {courtId, courtDoc(6), 0, 1, vDateTime(2004, 6, 2)},
      {courtId, courtDoc(11), 0, 1, vDateTime(2007, 10, 9)},
      {courtId, courtDoc(15), 0, 1, vDateTime(2008, 2, 28)},
      {courtId, courtDoc(27), 0, 1, vDateTime(2013, 9, 12)},
  };
  source.links[int32_t(central)] = links;
  // A document without linked documents.
  const uint32_t lonely = lawDoc(38);
  source.links[int32_t(lonely)] = {{lawId, lonely, -1, 1, vDateTime(2014, 12, 1)}};

  CChildTxtFrame* window =
      vOpenDocumentWindow(*gallery.frame, schemeOf(law, int32_t(central)), false, "",
                          vLinkSchemePanes());
  focus(gallery.frame);
  auto pane = [&]() {
    return dynamic_cast<CSchemePane*>(window->paneContentWindow(vkDocLinksWithSelf));
  };
  settleUntil([&] { return pane() && !pane()->core().isLoading(); });
  if (!pane() || pane()->core().model().getItems().size() != links.size()) {
    fail("the scheme of the law");
    return failed + 1;
  }
  // A court decision selected, the mouse away.
  CSchemeItem* decision = pane()->core().model().findItem({int32_t(courtId), int32_t(courtDoc(11))});
  if (decision) decision->setSelected(true);
  pane()->Refresh();
  failed += !grab("scheme-zoom-100");

  // The legend follows the scroll position a second after the zoom.
  pane()->core().zoomSteps().select(50);
  pane()->core().applyZoom();
  settle(1600);
  failed += !grab("scheme-zoom-50");
  pane()->core().zoomSteps().select(100);
  pane()->core().applyZoom();
  pane()->core().centreOnDocument();
  settle(1600);

  CSchemeSettingsDlg* dialog = nullptr;
  {
    std::vector<vModuleFlag> flags;
    for (int32_t i = 0; i < vActiveModules().getCount(); ++i)
      flags.push_back({int32_t(vActiveModules().module(i)->getId()), 1});
    dialog = new CSchemeSettingsDlg(law, flags, pane()->core().links(), pane());
    present(dialog);
    failed += !grab("scheme-settings-dialog-794");
    dialog->Destroy();
    settle(100);
  }

  // A document without links, and one whose links are still coming.
  CChildTxtFrame* empty = vOpenDocumentWindow(*gallery.frame, schemeOf(law, int32_t(lonely)),
                                              false, "", vLinkSchemePanes());
  focus(gallery.frame);
  settleUntil([&] {
    auto* p = dynamic_cast<CSchemePane*>(empty->paneContentWindow(vkDocLinksWithSelf));
    return p && !p->core().isLoading();
  });
  failed += !grab("scheme-no-linked-documents");

  CChildTxtFrame* loading = vOpenDocumentWindow(*gallery.frame, schemeOf(law, int32_t(lawDoc(3))),
                                                false, "", vLinkSchemePanes());
  focus(gallery.frame);
  settle(700);
  failed += !grab("scheme-loading");

  for (CChildTxtFrame* w : {loading, empty, window})
    gallery.frame->children()->DeletePage(gallery.frame->children()->GetPageIndex(w));
  settle(100);
  for (auto& m : modules) vActiveModules().remove(m.get());
  return failed;
}
