// The query-words editor and the pages beside it: the quick search's editor
// with known (green), unknown (red) and, in limit mode, struck grey words;
// its completion list dropped down; the issuing authority's value list with
// marked values, a starred value in blue and a typed beginning in red; the
// modules page with two modules checked; the stored-query tab's tree of the
// module's stored queries and document lists in their folders. A script
// plays the word index, the authority's values and the counts.
#include <wx/listbox.h>
#include <wx/notebook.h>
#include <wx/treectrl.h>
#include <wx/uiaction.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "connect/vdatasource.h"
#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "foundation/vcodepage.h"
#include "foundation/vinifile.h"
#include "foundation/vprm.h"
#include "foundation/vstring.h"
#include "gallery.h"
#include "lists/vsmarcer.h"
#include "lists/vsmarcerfiling.h"
#include "lists/vwxbookmarktree.h"
#include "lists/vwxfavourites.h"
#include "samplegen.h"
#include "searchcore/vdocset.h"
#include "searchcore/vsearchcond.h"
#include "searchcore/vsearchscope.h"
#include "searchforms/vsearchcriterion.h"
#include "searchforms/vsearchsheetcore.h"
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

vString cps(const char* utf8) {
  return vString(vToCp1251(utf8).c_str());
}

// The bookmarks of the stored-query tab: two folders of stored queries and
// document lists of the module, and a query in the history folder.
void fillStore(vsMarcer& store, vInfoModule* module) {
  const int32_t id = int32_t(module->getId());
  vsMarcerItem* top = store.root()->items()[0].get();
  auto folder = [&](const char* name, vsMarcerItem* under) {
    auto item = vsMarcerItem::makeNamed(vsMarcerItem::kindFolder, cps(name));
    vsMarcerItem* raw = item.get();
    store.addItem(std::move(item), under);
    return raw;
  };
  auto query = [&](const char* name, std::initializer_list<const char*> words, int32_t field) {
    vSearchSheetCore sheet(module, nullptr);
    sheet.setReady(0);
    for (const char* w : words)
      sheet.criteriaList().addCriterion(std::make_unique<vSearchCriterion>(
          new vTextCondition(vTargetField, field, vToCp1251(w).c_str(), 0), 1));
    return vsMakeQueryBookmark(id, 9, sheet.storedForm(), cps(name));
  };
  auto list = [&](const char* name, std::initializer_list<int32_t> docs) {
    auto item = vsMarcerItem::makeNamed(vsMarcerItem::kindList, cps(name));
    auto d = vsNewListDescriptor(id);
    vDocSet set(100);
    for (int32_t doc : docs) set.add(id, doc);
    vsSetDescriptorDocSet(*d, set);
    item->setDescriptor(std::move(d));
    return item;
  };
  vsMarcerItem* taxes = folder("Налоги", top);
  store.addItem(query("Налог на прибыль", {"Минфин России", "ФНС России"}, 8), taxes);
  store.addItem(query("Сборы и пошлины", {"Правительство РФ"}, 8), taxes);
  store.addItem(list("Письма Минфина", {1001, 1005, 1009}), taxes);
  vsMarcerItem* work = folder("Трудовые отношения", top);
  store.addItem(query("Отпуска", {"Госдума РФ"}, 8), work);
  store.addItem(list("Выбранные постановления", {1002, 1003}), work);
  store.addItem(query("Указы Президента", {"Президент РФ"}, 8), top);
  store.addToHistory(query("налог на прибыль", {"Минфин России*"}, 8));
}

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
      // (descriptions are written in the DOS code page)
      std::string oem = vToCp1251("Арбитражная практика");
      for (char& c : oem) c = char(vCharToOem((unsigned char)c));
      description.replace(name + 6, end - (name + 6), oem);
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

  // The bookmark store of the stored-query tab.
  const std::string marks = gallery.scratch + "/wordmarks";
  std::filesystem::create_directories(marks);
  vSetMarcerModuleCheck([](int32_t) { return true; });
  auto store = std::make_unique<vsMarcer>(vMarcerWxHost(), marks);
  vsMarcer::setInstance(store.get());
  {
    vIniFile ini;
    store->loadPaths(ini);
  }
  fillStore(*store, modules[0].get());
  vInstallStoredQueryPage();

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
  failed += !grab("search-words-editor");

  // The completion list under the word being typed.
  edit->rules().limitMode = 0;
  edit->offerCompletions = true;
  // The words before it were looked up when the blank after them was typed.
  edit->putText(wxString::FromUTF8("закон о "));
  edit->check();
  settleUntil([&] { return !edit->pieces().empty() && edit->pieces()[0].colour == wcKnown; });
  // Then three letters typed after them.
  for (char c : vToCp1251("нал")) edit->getModel()->typeChar((unsigned char)c, 0);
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
  failed += !grab("search-value-list");
  list->model().toggleMark(1);
  list->model().toggleMark(7);

  // The stored queries of the module in their folders.
  size_t storedTab = window->tabs()->GetPageCount();
  for (size_t t = 0; t < window->tabs()->GetPageCount(); ++t)
    if (pageOf<CConditionTreePage>(window, t, spStoredQuery)) storedTab = t;
  if (storedTab == window->tabs()->GetPageCount()) {
    fail("the stored-query tab");
    ++failed;
  } else {
    window->tabs()->SetSelection(storedTab);
    settle();
    CBookmarkTree* tree = pageOf<CConditionTreePage>(window, storedTab, spStoredQuery)->tree();
    tree->ExpandAll();
    tree->SetFocus();
    // A stored query of the folder "Налоги" selected.
    std::function<wxTreeItemId(wxTreeItemId)> find = [&](wxTreeItemId from) {
      wxTreeItemIdValue cookie;
      for (wxTreeItemId c = tree->GetFirstChild(from, cookie); c.IsOk();
           c = tree->GetNextChild(from, cookie)) {
        if (tree->GetItemText(c) == wxString::FromUTF8("Налог на прибыль")) return c;
        const wxTreeItemId below = find(c);
        if (below.IsOk()) return below;
      }
      return wxTreeItemId();
    };
    const wxTreeItemId shown = find(tree->GetRootItem());
    if (shown.IsOk()) tree->SelectItem(shown);
    // The pointer rests on the status bar, so no tool tip covers the tree.
    const wxRect frame = gallery.frame->GetScreenRect();
    wxUIActionSimulator().MouseMove(frame.GetLeft() + 10, frame.GetBottom() - 5);
    settle();
    if (!window->IsShownOnScreen() || tree->GetCount() < 8) {
      std::fprintf(stderr, "gallery: the stored-query tree holds %u items\n", tree->GetCount());
      fail("the stored-query tree");
      ++failed;
    } else {
      failed += !grab("search-stored-queries");
    }
  }

  gallery.frame->children()->DeletePage(gallery.frame->children()->GetPageIndex(window));
  settle(100);
  vStoredQueryPageMaker() = nullptr;
  vsMarcer::setInstance(nullptr);
  store.reset();
  vActiveModules().forgetAll();
  return failed;
}
