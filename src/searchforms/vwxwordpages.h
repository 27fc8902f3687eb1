// The search card's word, free-text, text-presence and modules pages, and
// the maker that the search window asks for them (with the field value
// page of vwxvaluelist.h). The stored-query page is made by a maker that
// the bookmark store's library installs (it stands above this one).
#pragma once

#include <functional>

#include "searchforms/voptionpages.h"
#include "searchforms/vwordcheck.h"
#include "searchforms/vwordrequests.h"
#include "searchforms/vwxsearchwindow.h"

class CImageButton;
class CWordEdit;
class wxButton;
class wxCheckBox;
class wxListCtrl;
class wxListEvent;
class wxRadioButton;

// Words of a field (type 7) or, with field 0, the free text of a quick
// search, whose words the module turns into conditions (95).
class CWordsPage : public CSearchPagePanel {
 public:
  CWordsPage(wxWindow* parent, vInfoModule* module, vSearchSheetCore& sheet, int32_t fieldId);
  ~CWordsPage() override;
  CWordEdit* editor() const { return edit; }
  wxCheckBox* endingsCheck() const { return endings; }
  wxRadioButton* andButton() const { return joinAnd; }
  wxRadioButton* orButton() const { return joinOr; }
  // The words become criteria (the free text: the speed search is sent).
  void addWords();
  bool takeFocused(wxWindow* focus) override;
  void stop() override;
  bool isWaiting() override;
  vWordsPageCore& core() { return page; }

 private:
  vWordsPageCore page;
  CWordEdit* edit;
  wxCheckBox* endings;
  wxRadioButton* joinAnd = nullptr;
  wxRadioButton* joinOr = nullptr;
  wxButton* historyButton;
  CImageButton* addButton;
};

// "Наличие текста" and "Обновление": four boxes, each a criterion.
class CTextPresencePage : public CSearchPagePanel {
 public:
  CTextPresencePage(wxWindow* parent, vSearchSheetCore& sheet);
  wxCheckBox* box(int32_t field) const { return boxes[field - 1]; }
  void onCriterionChanged(const vSearchCriterion& c, int32_t change) override;

 private:
  vSearchSheetCore& sheet;
  wxCheckBox* boxes[4];
};

// The other modules to search as well.
class CModulesPage : public CSearchPagePanel {
 public:
  CModulesPage(wxWindow* parent, vInfoModule* module, vSearchSheetCore& sheet);
  wxListCtrl* list() const { return modules; }
  wxCheckBox* allBox() const { return all; }
  wxCheckBox* multiWindowBox() const { return multi; }
  vModulesPageModel& model() { return page; }
  void toggle(int32_t item);
  void setAll(bool on);
  void onCriterionChanged(const vSearchCriterion& c, int32_t change) override;

 private:
  void sync();
  vSearchSheetCore& sheet;
  vModulesPageModel page;
  wxListCtrl* modules;
  wxCheckBox* all;
  wxCheckBox* multi;
  bool syncing = false;
};

// The page of a quadrant made here; null for the types made elsewhere.
CSearchPagePanel* vMakeMoreSearchPage(wxWindow* parent, const vQuadrantPage& q, vInfoModule* m,
                                      vSearchSheetCore& s);
// The maker of the stored-query page (installed by the bookmark store's
// library); empty: the search window's own.
std::function<CSearchPagePanel*(wxWindow*, vInfoModule*, vSearchSheetCore&)>&
vStoredQueryPageMaker();
