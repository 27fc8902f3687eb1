// The query-words editor and the pages beside it: the quick search's editor
// with known (green), unknown (red) and, in limit mode, struck grey words;
// its completion list dropped down; the issuing authority's value list with
// marked values, a starred value in blue and a typed beginning in red; the
// modules page with two modules checked. A script plays the word index, the
// authority's values and the counts.
#include <wx/listbox.h>
#include <wx/notebook.h>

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
#include "searchcore/vsearchscope.h"
#include "searchforms/vwxsearchwindow.h"
#include "searchforms/vwxvaluelist.h"
#include "searchforms/vwxwordedit.h"
#include "searchforms/vwxwordpages.h"
#include "shell/vwxmainframe.h"

using namespace gallery;

namespace {

const char* const kKnown[] = {"НАЛОГ", "НАЛОГИ", "НАЛОГОВЫЙ", "НАЛОГООБЛОЖЕНИЕ", "СБОР",
                              "ЗАКОН", "КОДЕКС", "ПРИБЫЛЬ", "ДОХОД", "ИМУЩЕСТВО"};
const char* const kValues[] = {"Верховный Совет РФ", "Госдума РФ",   "Минфин России",
                               "Минфин России*",     "Минюст России", "Правительство РФ",
                               "Президент РФ",       "Совет Федерации", "ФНС России"};

std::string upperCp(std::string s) {
  for (char& c : s) c = char(vCharUpper((unsigned char)c));
  return s;
}

class WordSource : public vDataSource {
 public:
  WordSource() : vDataSource("", "") {}
  bool sendRequest(uint32_t code, int32_t, vPrmList* list, vAnswerTarget* target,
                   int32_t) override {
    std::unique_ptr<vPrmList> request(list);
    auto text = [&](const std::string& s) {
      vPrm item(s.c_str());
      target->onNotify(code, &item);
    };
    auto number = [&](int32_t n) {
      vPrm item(n);
      target->onNotify(code, &item);
    };
    if (code == 9) {
      vSearchScope scope;
      vPrm first(static_cast<vStatus&>(scope));
      vDocSet set(100);
      for (int32_t i = 0; i < 42; ++i) set.add(1, 1000 + i);
      vPrm second(static_cast<vStatus&>(set));
      target->onNotify(code, &first);
      target->onNotify(code, &second);
    } else if (code == 90 && request) {
      for (int32_t i = 2; i < request->getCount(); ++i) {
        const std::string w = upperCp(static_cast<const char*>(request->getPrm(i)->getData()));
        bool known = false;
        for (const char* k : kKnown) known = known || vToCp1251(k) == w;
        text(w);
        number(known ? 1 : 0);
      }
    } else if (code == 88 && request && request->getInt(0) == 8) {
      if (request->getCount() <= 4)
        for (const char* v : kValues) text(vToCp1251(v));
      else
        number(2);
    } else if (code == 88 && request && request->getCount() > 3) {
      const std::string w = upperCp(static_cast<const char*>(request->getPrm(3)->getData()));
      number(1);
      for (const char* k : kKnown)
        if (vToCp1251(k).compare(0, w.size(), w) == 0) text(vToCp1251(k));
    }
    target->onNotify(code, nullptr);
    return true;
  }
};

template <class T>
T* pageOf(CSearchWindow* window, size_t tab, vSearchPageType type) {
  for (CSearchPagePanel* p : window->pagesOf(tab))
    if (p && p->type() == type) return dynamic_cast<T*>(p);
  return nullptr;
}

} // namespace

VLAW_GALLERY_STATES(310, "wordpages") {
  int failed = 0;
  vsSampleOptions options;
  options.modules = 2;
  options.documents = 4;
  options.seed = 31;
  vsSampleGenerator generator(options);
  if (!generator.layout((gallery.scratch + "/wordbase").c_str())) {
    fail("the sample modules for the word pages");
    return 1;
  }
  WordSource source;
  std::unique_ptr<vInfoModule> modules[3];
  vActiveModules().forgetAll();
  for (int m = 0; m < 2; ++m) {
    std::string description;
    if (!generator.makeDescription(m, description)) {
      fail("a sample module's description");
      return 1;
    }
    const std::string path = gallery.scratch + "/words" + std::to_string(m) + ".mdf";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(description.data(), 1, description.size(), f);
      std::fclose(f);
    }
    modules[m] = std::make_unique<vInfoModule>(path.c_str(), "", "", "", &source);
    modules[m]->setFlags(0x10000);
    modules[m]->setSession(vRemoteSessionMarker());
    vActiveModules().add(modules[m].get());
  }
  // A third module: the second's description under another id
  {
    std::string description;
    generator.makeDescription(1, description);
    const std::string from = "Id=" + std::to_string(modules[1]->getId());
    const size_t at = description.find(from);
    if (at != std::string::npos) description.replace(at, from.size(), "Id=77");
    // and a name of its own, so the modules page tells the two apart
    const size_t name = description.find("\nName=");
    if (name != std::string::npos) {
      const size_t end = description.find_first_of("\r\n", name + 1);
      description.replace(name + 6, end - (name + 6), vToCp1251("Арбитражная практика"));
    }
    const std::string path = gallery.scratch + "/words2.mdf";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(description.data(), 1, description.size(), f);
      std::fclose(f);
    }
    modules[2] = std::make_unique<vInfoModule>(path.c_str(), "", "", "", &source);
    modules[2]->setFlags(0x10000);
    modules[2]->setSession(vRemoteSessionMarker());
    vActiveModules().add(modules[2].get());
  }

  auto* window = new CSearchWindow(gallery.frame->children(), modules[0].get());
  window->opener = [](const vOpenRequest&) { return true; };
  gallery.frame->addChild(window, wxString::FromUTF8("Поиск документов"));
  focus(gallery.frame);
  settle();

  // The quick search: known, unknown and, past the tenth word, struck words.
  window->tabs()->SetSelection(1);
  settle();
  auto* words = pageOf<CWordsPage>(window, 1, spFreeText);
  if (!words) {
    fail("the free-text page");
    return failed + 1;
  }
  CWordEdit* edit = words->editor();
  edit->offerCompletions = false;
  edit->rules().limitMode = 1;
  edit->setText(wxString::FromUTF8(
      "налог на прибыль абвгд кодекс доход имущество закон сбор вжик налоги кодекс"));
  edit->SetInsertionPointEnd();
  edit->SetFocus();
  settle();
  failed += !grab("search-words-editor");

  // The completion list under the word being typed.
  edit->rules().limitMode = 0;
  edit->offerCompletions = true;
  edit->putText(wxString::FromUTF8("закон о нал"));
  edit->check();
  settleUntil([&] { return edit->completionShown(); });
  settle();
  if (wxWindow* list = edit->completionList())
    std::fprintf(stderr, "gallery: completion shown %d at %d,%d %dx%d\n", int(edit->completionShown()),
                 list->GetScreenRect().x, list->GetScreenRect().y, list->GetScreenRect().width,
                 list->GetScreenRect().height);
  failed += !grab("search-words-completion");
  edit->putText("");
  edit->check();

  // The modules page with the two other modules checked.
  if (auto* page = pageOf<CModulesPage>(window, 1, spModules)) {
    page->setAll(true);
    settle();
    failed += !grab("search-modules-page");
    page->setAll(false);
  } else {
    fail("the modules page");
    ++failed;
  }

  // The authority's values: two marked, a starred one, a typed beginning.
  window->tabs()->SetSelection(0);
  settle();
  auto* values = pageOf<CFieldValuesPage>(window, 0, spFieldValues);
  if (!values) {
    fail("the field value page");
    return failed + 1;
  }
  CValueListBox* list = values->list();
  settleUntil([&] { return list->model().count() > 5; });
  list->model().toggleMark(1);
  list->model().toggleMark(7);
  list->SetFocus();
  for (char c : vToCp1251("Прав")) list->model().typeChar((unsigned char)c);
  list->Refresh();
  settle();
  failed += !grab("search-value-list");

  gallery.frame->children()->DeletePage(gallery.frame->children()->GetPageIndex(window));
  settle(100);
  vActiveModules().forgetAll();
  return failed;
}
