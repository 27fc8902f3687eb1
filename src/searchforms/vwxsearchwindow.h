// The search window ("Поиск документов", window kind 105): the module
// chooser, the search card's tabs (one page host per page of the module's
// description, each holding up to four field pages in its quadrants), and
// the strip below them: the criteria list and, on demand, the exclusion
// list, the clear, run and exit buttons and the result line. Every change of
// the criteria shows "Запросу соответствует N документов"; "Выполнить
// поиск" hands the found documents to the document lists (kind 103). The
// work is the sheet's core (vsearchsheetcore.h); this file paints it and
// forwards the user's keys and clicks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/panel.h>

#include "searchforms/vqueryhistory.h"
#include "searchforms/vsearchpages.h"
#include "searchforms/vsearchsheetcore.h"
#include "shell/vbookmarkoffer.h"
#include "shell/vmessagebox.h"
#include "shell/vwxboxowner.h"

class CDragDropTarget;
class CDragSource;
class CImageButton;
class CMainFrame;
class CSearchPageHost;
class vInfoModule;
class vPrmList;
class wxChoice;
class wxDC;
class wxListCtrl;
class wxListEvent;
class wxMouseEvent;
class wxNotebook;
struct vOpenRequest;

// The frame's commands the search window carries while it is active.
enum vSearchWindowCommand : int32_t {
  swStop = 32839,    // "Стоп"
  swRefresh = 32841, // "Обновить"
};

// The line under the lists: the caption centred, red while the count shown
// is not an exact count above 0.
class CResultLine : public wxPanel {
 public:
  explicit CResultLine(wxWindow* parent);
  void setResult(const wxString& text, int32_t found);
  int32_t found() const { return foundCount; }
  const wxString& text() const { return caption; }
  // Draws the line into a DC of the window's size.
  void paintTo(wxDC& dc);

 private:
  void onPaint(wxPaintEvent& event);
  wxString caption = "0 : 0";
  int32_t foundCount = 0;
};

// A search page of a quadrant (the window side of the page classes).
class CSearchPagePanel : public wxPanel {
 public:
  CSearchPagePanel(wxWindow* parent, vSearchPageType type);
  vSearchPageType type() const { return pageType; }
  bool stretch() const { return vQuadrantPage{pageType, 0}.stretch(); }
  // A criterion was added to or removed from the sheet's lists.
  virtual void onCriterionChanged(const vSearchCriterion& c, int32_t change) {}
  // Enter with the option on: takes the focused control's value as a
  // criterion; true when the focus was one of the page's controls.
  virtual bool takeFocused(wxWindow* focus) { return false; }
  virtual void stop() {}
  virtual bool isWaiting() { return false; }
  // "Обновить": the page asks the module for what it shows again.
  virtual void refresh() {}

 private:
  vSearchPageType pageType;
};

// The pages of one tab as the search window shows them, laid out in their
// quadrants, for a window that shows a tab alone (the module design's
// preview of a search page). The sheet core stays the caller's and must
// outlive the panel.
wxPanel* vMakeSearchTabPanel(wxWindow* parent, const vSearchTab& tab, vInfoModule* module,
                             vSearchSheetCore& sheet);

class CSearchWindow : public wxPanel,
                      public vSearchSheetHost,
                      public vDocumentOffer,
                      public vBoxOwner {
 public:
  // A window for the module; stored: a stored query's criteria (a query
  // file's parameters) to fill in, or null; box: the window's message box,
  // which its pages ask too (none: the box of the window it stands in).
  CSearchWindow(wxWindow* parent, vInfoModule* module, const vPrmList* stored = nullptr,
                vMessageBox box = {});
  ~CSearchWindow() override;

  vSearchSheetCore& sheet() { return *core; }
  // "Сделать закладку ...": the sheet's stored criteria for this module,
  // named as a saved query is.
  bool queryBookmark(int32_t& moduleId, uint8_t& kind, std::unique_ptr<vPrmList>& criteria,
                     vString& name) override;
  // "Запрос : " and the criteria's captions (1251).
  vString queryTitle() const;
  vInfoModule* module() const { return shownModule; }
  wxNotebook* tabs() const { return book; }
  wxListCtrl* criteriaList() const { return lists[0]; }
  wxListCtrl* exclusionList() const { return lists[1]; }
  CResultLine* resultLine() const { return result; }
  wxChoice* moduleChoice() const { return chooser; }
  CImageButton* searchButton() const { return runButton; }
  CImageButton* clearButtonWindow() const { return clearButton; }
  // The in-place field choice while it is open, else null.
  wxWindow* fieldChoice() const { return choice; }
  bool exclusionsShown() const { return showExclusions; }
  // The pages of the tab, in quadrant order (null where empty).
  std::vector<CSearchPagePanel*> pagesOf(size_t tab) const;
  // The focus, when it stands on nothing or on a control out of sight in
  // this window, goes to the first control of the page shown.
  void keepFocusShown();
  // Enter in the list boxes inside w (which turn it into their double
  // click) goes to the window's Enter.
  void bindListEnter(wxWindow* w);

  // Where the found documents go: by default the main frame's window kinds
  // (kind 103).
  std::function<bool(const vOpenRequest&)> opener;
  // Where each answered search's query goes (the bookmark store's history
  // when the window's maker gives it); none: nothing is kept.
  vQueryHistorySink history;
  // The start options the window follows (the settings object's words when
  // the main frame exists).
  bool enterPicksParameters = false;
  bool closeAfterSearch = false;
  // "Сохранять реквизиты окна поиска": a search that closes the window
  // leaves its criteria with the module for the next window.
  bool keepParameters = false;

  // ---- commands (menu, keys, buttons)
  // "Выполнить поиск" (a window over the sheet may take it for its own).
  virtual void runSearch();
  void toggleExclusions();
  // Shows the exclusion list when hidden (criteria loaded into it).
  void showExclusionList();
  void deleteSelected();
  void clearCurrent();
  void toggleResizeMode();
  // The list that pages add to (0 the criteria, 1 the exclusions when
  // shown); a drag over a list makes it the current one.
  void setCurrentList(int which);
  bool resizeModeOn() const;
  void enterDocumentIds(const wxString& line);
  void changeModule(vInfoModule* module);
  // Closes the window (after the current event); the page index stays in
  // the module.
  virtual void closeWindow();
  // The module stays the one shown: no module chooser.
  void fixModule();
  // Replaces the criteria and exclusions by a stored form (null: none), as
  // a new window would show them; then a count.
  void loadCriteria(const vPrmList* stored);
  // The in-place field choice over column 0 of item `item` of list `which`
  // (0 criteria, 1 exclusions): a drop-down list of the fields the
  // criterion may apply to. False when it has fewer than two.
  bool showFieldChoice(int which, long item);
  // "Обновить" (enabled while the shown tab waits for nothing): the tab's
  // pages ask the module again, then the count of the criteria follows.
  // "Стоп" (enabled while a page of the shown tab waits): the tab's pages
  // stop their requests.
  bool canRefreshTab();
  bool canStopTab();
  void refreshTab();
  void stopTab();
  // Enter in the window (ctrl: Ctrl+Enter).
  void onEnter(bool ctrl);
  // The stored form of the criteria as a query file.
  bool saveQuery(const std::string& path);

  // ---- vSearchSheetHost
  void onCriterionChanged(const vSearchCriterion& c, int32_t change) override;
  void onListsChanged() override;
  void onResultLine(const vString& text, int32_t found) override;
  void onSearchAnswered() override;
  void onFoundDocuments(const vFoundDocuments& found) override;
  void onSearchDone() override;
  int32_t messageBox(const char* text, uint32_t type) override { return askBox(text, type); }
  // ---- vBoxOwner
  int32_t askBox(const char* text, uint32_t type) override;

 private:
  void build(const vPrmList* stored);
  // A new sheet core for the shown module, with the frame's options.
  void makeCore();
  void buildTabs();
  void fillModuleChoice();
  void fillList(int which);
  void layoutStrip();
  void savePlacement();
  void showListMenu(wxWindow* list, const wxPoint& at);
  void onCharHook(wxKeyEvent& event);
  // A press in a list's rows: released on the first column of the same
  // item, it opens the in-place choice of the item's fields.
  void onListPress(int which, wxMouseEvent& event);
  void onListRelease(int which, wxMouseEvent& event);
  // The item under a point of a list's rows and its column (-1 when none).
  long hitCell(int which, wxPoint at, int& column) const;
  void deleteSelectedOf(int which);
  std::vector<int32_t> selectedRows(int which) const;
  void deleteRows(int which, const std::vector<int32_t>& rows);

  vMessageBox box;
  vInfoModule* shownModule;
  std::unique_ptr<vSearchSheetCore> core;
  wxChoice* chooser = nullptr;
  std::vector<vInfoModule*> choices;
  wxNotebook* book = nullptr;
  std::vector<CSearchPageHost*> hosts;
  wxListCtrl* lists[2] = {nullptr, nullptr};
  // The windows that hold the lists' rows (the lists' own children).
  wxWindow* rows[2] = {nullptr, nullptr};
  // Selected rows dragged onto the clear button are deleted.
  std::unique_ptr<CDragSource> drags[2];
  std::unique_ptr<CDragDropTarget> clearTarget;
  wxWindow* choice = nullptr;
  long pressedItem = -1;
  CImageButton* clearButton = nullptr;
  CImageButton* runButton = nullptr;
  CImageButton* exitButton = nullptr;
  CResultLine* result = nullptr;
  wxSizer* stripSizer = nullptr;
  wxSizer* mainSizer = nullptr;
  bool showExclusions = false;
  bool closing = false;
  bool moduleFixed = false;
};

// Registers the search windows (kind 105, ".vfq") with the main frame. A
// request may hand the criteria to start from as std::shared_ptr<vPrmList>
// (their stored form) in its payload. The windows file their queries in
// history.
void vInstallSearchForms(CMainFrame& frame, vQueryHistorySink history = nullptr);
