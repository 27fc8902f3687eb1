// The search sheet's core: the two parameter lists, the query made from them
// for every count and search, the result line, the stored form of the
// criteria (query files, the module's remembered query) and the entry of
// document identifiers. The search window (vwxsearchwindow.h) owns one and
// paints what it reports; the tests drive it without a display.
//
// Stored form of the sheet's criteria (a vPrmList):
//   the criteria list's items (one binary stored condition each; none for a
//     further-module criterion)
//   one binary item per further-module criterion of the criteria list
//   int32 -1
//   the exclusion list's items (further-module exclusions are not stored)
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/vstring.h"
#include "searchforms/vfoundset.h"
#include "searchforms/vparamlistmodel.h"
#include "searchforms/vsearchquery.h"

class vInfoModule;
class vPrmList;

// What the sheet reports to its window.
class vSearchSheetHost {
 public:
  virtual ~vSearchSheetHost() = default;
  // A criterion was added (1) or removed (4): the pages follow it.
  virtual void onCriterionChanged(const vSearchCriterion& c, int32_t change) {}
  // The lists changed (repaint them).
  virtual void onListsChanged() {}
  // A new result line.
  virtual void onResultLine(const vString& text, int32_t found) {}
  // A search was answered: called before its lists open (the window's
  // placement, the query history) ...
  virtual void onSearchAnswered() {}
  // The answer of a search: the found documents, one module each.
  virtual void onFoundDocuments(const vFoundDocuments& found) {}
  // ... and after they have (closing the window, the remembered query).
  virtual void onSearchDone() {}
  // The window's message box (text in code page 1251): the button pressed.
  virtual int32_t messageBox(const char* text, uint32_t type);
};

class vSearchSheetCore : public vSearchQueryOwner {
 public:
  static constexpr int32_t modeSearch = 1;
  static constexpr int32_t modeCount = 2;

  vSearchSheetCore(vInfoModule* module, vSearchSheetHost* host);
  ~vSearchSheetCore() override;

  vParamListModel& criteriaList() { return lists[0]; }
  vParamListModel& exclusionList() { return lists[1]; }
  vParamListModel& currentList() { return lists[current]; }
  bool isExclusionCurrent() const { return current == 1; }
  void setCurrentList(bool exclusions) { current = exclusions ? 1 : 0; }

  // 1 when a change of the criteria sends a count; held at 0 for bulk
  // changes so that only the last change counts.
  int32_t isReady() const { return ready; }
  void setReady(int32_t r) { ready = r; }

  // A new query from the lists: mode 1 search, 2 count. The previous query
  // is cancelled first.
  bool runQuery(int32_t mode);
  // The lists announce a change: the pages follow; a given criterion while
  // ready sends a count.
  void notifyPages(vSearchCriterion* c, int32_t change);
  void onQueryNotify(uint32_t code) override;
  // The window's box.
  int32_t messageBox(const char* text, uint32_t type) override;
  // The result line from the query's result (the two forms of the sheet).
  void showResult();
  const vString& resultText() const { return result; }
  int32_t found() const { return foundCount; }

  // The stored form of the lists (above).
  std::unique_ptr<vPrmList> storedForm() const;
  // Appends the stored criteria and (after the -1) exclusions; the sheet is
  // not ready meanwhile. A null list only sets ready.
  void fillParameters(const vPrmList* list);
  bool hasCriteria() const { return criteriaList().count() + exclusionList().count() > 0; }
  // The in-place field choice of the current list picked `field` for its
  // item `item`: the condition moves to that field (into a word field it
  // takes its old text as its one word, out of one its words as a text;
  // the fields it may apply to stay), then a count. Field 0, an item that
  // is not there or the condition's own field: nothing. 1 when it moved.
  int32_t onFieldChanged(int32_t item, int32_t field);
  // Ctrl+A: the tokens of the line read as unsigned decimal numbers; each
  // from 1000 up becomes a document-id criterion of the current list. The
  // number of criteria added.
  int32_t enterDocumentIds(const char* line);
  // The sheet's query (replaced by every runQuery).
  vSearchQuery* getQuery() const { return query.get(); }
  int32_t getMode() const { return mode; }
  vInfoModule* getModule() const { return module; }
  // Searches are not queued: "Выполнить поиск" does nothing while waiting.
  bool search();
  // Counts sent so far (each runQuery in count mode).
  int32_t countsSent() const { return counts; }

  // After a search that closes the window: the module forgets its
  // remembered query and, with keep, remembers the stored form of the lists.
  void rememberQuery(bool keep);
  // The module's remembered query (the stored form of the lists), or null.
  static const vPrmList* rememberedQuery(vInfoModule* module);

  // "Результат в разные окна": a search's documents go to one list per
  // module part, each with a query restricted to that module; a part whose
  // module is no longer active gets none.
  bool multiWindowResult = false;
  // The active module of an id (null when there is none); by default the
  // program's active-module list.
  std::function<vInfoModule*(int32_t)> findModule;

 private:
  const vParamListModel& criteriaList() const { return lists[0]; }
  const vParamListModel& exclusionList() const { return lists[1]; }

  vInfoModule* module;
  vSearchSheetHost* host;
  vParamListModel lists[2];
  int32_t current = 0;
  int32_t ready = 1;
  int32_t mode = 0;
  int32_t counts = 0;
  int32_t foundCount = 0;
  bool quickPending = false;
  vString result;
  std::unique_ptr<vSearchQuery> query;
};
