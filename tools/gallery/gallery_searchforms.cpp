// The search window's states: the card of the sample module (its
// description's four tabs) with two criteria and the result line, the
// exclusions shown, the rubric tree filtered, the option tab's date pages,
// and the window of a module whose server is not connected ("История
// запросов"). The module answers from a script: a set of twelve documents
// for every count, the sample's rubric records, a date range.
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>

#include <map>
#include <memory>
#include <string>

#include "connect/vdatasource.h"
#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "foundation/vcodepage.h"
#include "foundation/vprm.h"
#include "gallery.h"
#include "samplegen.h"
#include "searchcore/vdocset.h"
#include "searchcore/vsearchcond.h"
#include "searchcore/vsearchscope.h"
#include "searchforms/vwxclassifiertree.h"
#include "searchforms/vwxsearchwindow.h"
#include "shell/vwxmainframe.h"
#include "storage/vsscheme.h"

using namespace gallery;

namespace {

class ScriptSource : public vDataSource {
 public:
  ScriptSource() : vDataSource("", "") {}
  bool sendRequest(uint32_t code, int32_t, vPrmList* list, vAnswerTarget* target,
                   int32_t) override {
    std::unique_ptr<vPrmList> request(list);
    if (!isOnLine()) {
      // A source that is not connected answers nothing.
    } else if (code == 9) {
      vSearchScope scope;
      scope.flag = 0;
      vPrm first(static_cast<vStatus&>(scope));
      vDocSet set(100);
      for (int32_t i = 0; i < 12; ++i) set.add(1, 1000 + i);
      vPrm second(static_cast<vStatus&>(set));
      target->onNotify(code, &first);
      target->onNotify(code, &second);
    } else if (code == 88 && request && request->getInt(0) == 13) {
      const char* rubrics[][3] = {
          {"1", "1", "Финансы"},         {"2", "2", "Налоги и сборы"}, {"3", "2", "Бюджет"},
          {"4", "1", "Государство"},     {"5", "2", "Органы власти"},  {"6", "2", "Налоговые органы"},
          {"7", "1", "Хозяйственная деятельность"}, {"8", "2", "Торговля"},
      };
      for (auto& r : rubrics) {
        const std::string line = std::string(r[0]) + "\x01" + r[1] + "\x01" + "0\x01" + "0\x01" +
                                 vToCp1251(r[2]);
        vPrm item(line.c_str());
        target->onNotify(code, &item);
      }
    } else if (code == 88) {
      vPrmList pair;
      pair.add(new vPrm(int32_t(vDateTime(1995, 1, 1).getSeconds())));
      pair.add(new vPrm(int32_t(vDateTime(2024, 6, 30).getSeconds())));
      vPrm item(static_cast<vStatus&>(pair));
      target->onNotify(code, &item);
    }
    target->onNotify(code, nullptr);
    return true;
  }
};

CSearchWindow* open(Context& gallery, vInfoModule* module) {
  auto* window = new CSearchWindow(gallery.frame->children(), module);
  window->opener = [](const vOpenRequest&) { return true; };
  gallery.frame->addChild(window, wxString::FromUTF8("Поиск документов"));
  focus(gallery.frame);
  settle();
  return window;
}

void close(Context& gallery, CSearchWindow* window) {
  gallery.frame->children()->DeletePage(gallery.frame->children()->GetPageIndex(window));
  settle(100);
}

} // namespace

VLAW_GALLERY_STATES(300, "searchforms") {
  int failed = 0;
  vsSampleOptions options;
  options.modules = 1;
  options.documents = 12;
  options.seed = 31;
  vsSampleGenerator generator(options);
  if (!generator.layout((gallery.scratch + "/searchbase").c_str())) {
    fail("the sample module for the search window");
    return 1;
  }
  std::string description;
  if (!generator.makeDescription(0, description)) {
    fail("the sample module's description");
    return 1;
  }
  const std::string path = gallery.scratch + "/search.mdf";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(description.data(), 1, description.size(), f);
    std::fclose(f);
  }
  ScriptSource source;
  auto module = std::make_unique<vInfoModule>(path.c_str(), "", "", "", &source);
  module->setFlags(0x10000);
  module->setSession(vRemoteSessionMarker());
  vActiveModules().forgetAll();
  vActiveModules().add(module.get());

  // The card with two criteria: a kind and a date range.
  CSearchWindow* window = open(gallery, module.get());
  auto pages = window->pagesOf(0);
  // The first kind of the dictionary, as its page adds it.
  vsField* kinds = module->getScheme() ? module->getScheme()->findField(7) : nullptr;
  if (!kinds || !kinds->getDictionary() || kinds->getDictionary()->getCount() == 0) {
    fail("the kinds of the sample module");
    return 1;
  }
  window->sheet().criteriaList().addCriterion(
      vDictionaryCriterion(7, kinds->getDictionary()->item(0)->c_str(), 1));
  int32_t message = 0;
  window->sheet().criteriaList().addCriterion(
      vDateCriterion(10, false, "01.01.2001", "31.12.2010", &message));
  settleUntil([&] { return window->resultLine()->found() == 12; });
  failed += !grab("search-sheet");

  // The exclusions beside the criteria.
  window->toggleExclusions();
  window->sheet().exclusionList().addCriterion(std::make_unique<vSearchCriterion>(
      new vTextCondition(1, 12, vToCp1251("Утратил силу").c_str(), 2), 1));
  failed += !grab("search-exclusions");

  // The rubric tree filtered by a word.
  for (CSearchPagePanel* p : pages)
    if (p && p->type() == spRubric)
      if (auto* tree = dynamic_cast<CClassifierTree*>(p->FindWindow(1005))) {
        settleUntil([&] { return tree->isLoaded(); });
        tree->model().setNormaliser([](const vString& w) { return w; });
        tree->setFilter(vToCp1251("Налог").c_str());
      }
  failed += !grab("search-rubric-filter");

  // The option tab: its two date pages with the field's range.
  window->tabs()->SetSelection(2);
  failed += !grab("search-date-page");
  close(gallery, window);

  // A module whose server is not connected: the stored queries alone.
  source.setOnLine(false);
  window = open(gallery, module.get());
  failed += !grab("search-history-disconnected");
  close(gallery, window);
  source.setOnLine(true);

  vActiveModules().forgetAll();
  return failed;
}
