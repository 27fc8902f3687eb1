// The search wizard's pages on the sample modules' wizard, over a source
// that answers every count with 40 documents and the rubric tree with a
// few rubrics: the module page with two further modules checked, the
// question with the count in the bar, the date page with an event chosen,
// the rubric page whose filter came from the words of the text, the result
// page with its diagram, the occurrence page, and the question's help in
// the Assistant's balloon.
#include <wx/aui/auibook.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dataview.h>
#include <wx/listbox.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>

#include <cstdio>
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
#include "searchforms/vsearchcriterion.h"
#include "searchforms/vwxclassifiertree.h"
#include "searchforms/vwxsearchdiagram.h"
#include "searchforms/vwxwizard.h"
#include "shell/vassistantmodel.h"
#include "shell/vmessagebox.h"
#include "shell/vwxassistant.h"
#include "shell/vwxmainframe.h"

using namespace gallery;

namespace {

class WizardSource : public vDataSource {
 public:
  WizardSource() : vDataSource("", "") {}
  bool sendRequest(uint32_t code, int32_t, vPrmList* list, vAnswerTarget* target,
                   int32_t) override {
    std::unique_ptr<vPrmList> request(list);
    if (code == 9) {
      vSearchScope scope;
      scope.flag = 0;
      vPrm first(static_cast<vStatus&>(scope));
      vDocSet set(100);
      for (int32_t i = 0; i < 40; ++i) set.add(1, 1000 + i);
      vPrm second(static_cast<vStatus&>(set));
      target->onNotify(code, &first);
      target->onNotify(code, &second);
    } else if (code == 88 && request && request->getInt(0) == 13) {
      const char* rubrics[][3] = {
          {"1", "1", "Финансы"},
          {"2", "2", "Налоги и сборы"},
          {"3", "3", "Налоги на прибыль"},
          {"4", "2", "Бюджет"},
          {"5", "1", "Государство"},
          {"6", "2", "Налоговые органы"},
          {"7", "1", "Хозяйственная деятельность"},
          {"8", "2", "Торговля"},
      };
      for (auto& r : rubrics) {
        const std::string line =
            std::string(r[0]) + "\x01" + r[1] + "\x01" + "0\x01" + "0\x01" + vToCp1251(r[2]);
        vPrm item(line.c_str());
        target->onNotify(code, &item);
      }
    }
    target->onNotify(code, nullptr);
    return true;
  }
};

// A description of the sample generator under another id and name.
std::string renamed(std::string description, uint32_t id, int32_t newId, const char* name) {
  const std::string from = "Id=" + std::to_string(id);
  const size_t at = description.find(from);
  if (at != std::string::npos) description.replace(at, from.size(), "Id=" + std::to_string(newId));
  const size_t n = description.find("\nName=");
  if (n != std::string::npos) {
    const size_t end = description.find_first_of("\r\n", n + 1);
    std::string oem = vToCp1251(name);
    for (char& c : oem) c = char(vCharToOem((unsigned char)c));
    description.replace(n + 6, end - (n + 6), oem);
  }
  return description;
}

} // namespace

VLAW_GALLERY_STATES(312, "wizard") {
  int failed = 0;
  vsSampleOptions options;
  options.modules = 2;
  options.documents = 4;
  options.seed = 31;
  vsSampleGenerator generator(options);
  if (!generator.layout((gallery.scratch + "/wizardbase").c_str())) {
    fail("the sample modules for the wizard");
    return 1;
  }
  WizardSource source;
  std::unique_ptr<vInfoModule> modules[3];
  vActiveModules().forgetAll();
  for (int m = 0; m < 3; ++m) {
    std::string description;
    if (!generator.makeDescription(m < 2 ? m : 1, description)) {
      fail("a sample module's description");
      return 1;
    }
    if (m == 2) description = renamed(description, modules[1]->getId(), 77, "Арбитражная практика");
    const std::string path = gallery.scratch + "/wizard" + std::to_string(m) + ".mdf";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(description.data(), 1, description.size(), f);
      std::fclose(f);
    }
    modules[m] = std::make_unique<vInfoModule>(path.c_str(), "", "", "", &source);
    modules[m]->setFlags(0x10000);
    modules[m]->setSession(vRemoteSessionMarker());
    vActiveModules().add(modules[m].get());
  }
  vActiveModules().setCurrentById(int32_t(modules[0]->getId()));

  auto* wizard = new CWizardWindow(gallery.frame->children(), modules[0].get());
  wizard->opener = [](const vOpenRequest&) { return true; };
  gallery.frame->addChild(wizard, wxString::FromUTF8("Волшебник поиска"));
  focus(gallery.frame);
  settle();
  // The pointer rests on the status bar, so no tool tip covers the pages.
  if (wxWindow* bar = gallery.frame->GetStatusBar()) {
    const wxRect place = bar->GetScreenRect();
    wxUIActionSimulator().MouseMove(place.GetLeft() + 10, place.GetTop() + place.height / 2);
    settle();
  }

  // The module page: the two other modules checked.
  auto* list = dynamic_cast<wxDataViewListCtrl*>(wxWindow::FindWindowById(1137, wizard));
  auto* all = dynamic_cast<wxCheckBox*>(wxWindow::FindWindowById(1220, wizard));
  if (!list || !all || list->GetItemCount() != 2) {
    fail("the module page's list of further modules");
    return failed + 1;
  }
  all->SetValue(true);
  wxCommandEvent check(wxEVT_CHECKBOX, all->GetId());
  check.SetEventObject(all);
  check.SetInt(1);
  all->GetEventHandler()->ProcessEvent(check);
  list->SelectRow(1);
  failed += !grab("wizard-modules");

  // "Дальше >": the question; a count of 40 documents in the bar.
  all->SetValue(false);
  check.SetInt(0);
  all->GetEventHandler()->ProcessEvent(check);
  wxCommandEvent press(wxEVT_BUTTON, wizard->nextButton()->GetId());
  press.SetEventObject(wizard->nextButton());
  wizard->nextButton()->GetEventHandler()->ProcessEvent(press);
  settleUntil([&] { return wizard->core().currentPage() == 1; });
  vWizardCore& core = wizard->core();
  core.addCriterion(std::make_unique<vSearchCriterion>(
      new vTextCondition(vTargetField, 7, vToCp1251("Закон").c_str(), 1), 1));
  core.addCriterion(std::make_unique<vSearchCriterion>(
      new vTextCondition(vTargetField, 8, vToCp1251("Госдума РФ").c_str(), 0), 1));
  core.removeCriteria(8);
  settleUntil([&] { return !core.isCountOutdated(); });
  failed += !grab("wizard-question");

  // The date page: "диапазон", the second decade chosen.
  core.goNext(5, 5);
  settleUntil([&] { return core.currentPage() == 5; });
  if (auto* kinds = dynamic_cast<wxListBox*>(wxWindow::FindWindowById(1419, wizard->shownView()))) {
    kinds->SetSelection(1);
    wxCommandEvent pick(wxEVT_LISTBOX, kinds->GetId());
    pick.SetEventObject(kinds);
    pick.SetInt(1);
    kinds->GetEventHandler()->ProcessEvent(pick);
    if (auto* when =
            dynamic_cast<wxListBox*>(wxWindow::FindWindowById(1423, wizard->shownView()))) {
      when->SetSelection(1);
      wxCommandEvent occ(wxEVT_LISTBOX, when->GetId());
      occ.SetEventObject(when);
      occ.SetInt(1);
      when->GetEventHandler()->ProcessEvent(occ);
    }
  } else {
    fail("the date page");
    ++failed;
  }
  failed += !grab("wizard-date");

  // The rubric page after words of the text: its filter holds them.
  core.goBack();
  settleUntil([&] { return core.currentPage() == 1; });
  auto* words = new vWordListCondition(vTargetField, 4);
  words->addWord(vToCp1251("налоги").c_str());
  words->addWord(vToCp1251("на").c_str());
  words->addWord(vToCp1251("прибыль").c_str());
  core.addCriterion(std::make_unique<vSearchCriterion>(words, 1));
  core.goNext(4, 6);
  settleUntil([&] { return core.currentPage() == 4; });
  auto* tree = dynamic_cast<CClassifierTree*>(wxWindow::FindWindowById(1005, wizard->shownView()));
  if (!tree || !settleUntil([&] { return tree->isLoaded(); })) {
    fail("the rubric page's tree");
    ++failed;
  } else {
    const wxDataViewItem root;
    for (int i = 0; i < tree->GetChildCount(root); ++i)
      tree->Expand(tree->GetNthChild(root, unsigned(i)));
    failed += !grab("wizard-rubric");
  }

  // The result page: the diagram's three layers (the innermost undivided)
  // by three sectors with the counts, two cells selected; the date and
  // status boxes under it.
  core.goNext(6, 6);
  settleUntil([&] { return core.currentPage() == 6 && !core.query()->isWaiting(); });
  auto* diagram =
      dynamic_cast<CSearchDiagCtrl*>(wxWindow::FindWindowById(1347, wizard->shownView()));
  if (!diagram) {
    fail("the result page's diagram");
    ++failed;
  } else {
    failed += !grab("wizard-result");
    diagram->selectAll(false);
    const vSearchDiagram& d = diagram->diagram();
    // The lower cell of the outer layer and the right cell of the middle one.
    const vRect& outer = d.layers[0].outer;
    diagram->toggleAt(wxPoint((outer.left + outer.right) / 2, outer.bottom - 6));
    const vRect& middle = d.layers[1].outer;
    const vRect& hole = d.layers[1].inner;
    diagram->toggleAt(wxPoint((middle.right + hole.right) / 2, (middle.top + middle.bottom) / 2));
    failed += !grab("wizard-diagram");
  }

  // The occurrence page after the words of the text: the editor offers
  // them.
  core.goNext(8, 6);
  if (!settleUntil([&] { return core.currentPage() == 8; })) {
    fail("the occurrence page");
    ++failed;
  } else {
    failed += !grab("wizard-occurrences");
  }

  // The question's help in the Assistant's balloon.
  {
    std::string folder = VLAW_HELP_BOOK;
    folder.erase(folder.find_last_of('/') + 1);
    auto* assistant =
        new CAssistantWnd(folder, nullptr, gallery.frame, gallery.frame->messageBoxes()->show);
    if (!assistant->Create(gallery.frame)) {
      delete assistant;
      fail("the Assistant was not made");
      ++failed;
    } else {
      vMessageBoxes& seam = *gallery.frame->messageBoxes();
      seam.assistantOn = [assistant] { return assistant->isActive(); };
      seam.fireEvent = [assistant](const char* event, void* window, const char* ini) {
        assistant->fireEvent(window, ini ? ini : "", event ? event : "");
      };
      seam.fireIdleEvent = [assistant](const char* event, void* window, const char* ini) {
        assistant->fireIdleEvent(window, ini ? ini : "", event ? event : "");
      };
      seam.ownScript = [assistant](const char* event, const vAssistantScript& script,
                                   void* window) {
        assistant->fireEvent(window, "", event ? event : "");
        assistant->onEvent(script, window);
      };
      settleUntil([&] { return assistant->IsShownOnScreen(); });
      while (core.currentPage() > 1) core.goBack();
      focus(gallery.frame);
      if (!settleUntil([&] { return assistant->balloon()->IsShownOnScreen(); })) {
        fail("no balloon for the page help");
        ++failed;
      } else {
        settle(800);
        failed += !grab("wizard-help");
      }
      seam.assistantOn = nullptr;
      seam.fireEvent = nullptr;
      seam.fireIdleEvent = nullptr;
      seam.ownScript = nullptr;
      assistant->Destroy();
      settle(100);
    }
  }

  gallery.frame->children()->DeletePage(gallery.frame->children()->GetPageIndex(wizard));
  settle(100);
  vActiveModules().forgetAll();
  return failed;
}
