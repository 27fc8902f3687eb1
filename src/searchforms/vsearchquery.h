// The search query: what a search form asks for and what it got back. It
// holds the module, the request code, two groups of criteria, the scopes of
// the portions asked so far and the document sets of the last answer; it
// sends itself through the module's request dispatcher with a request target
// of its own and tells its owner when an answer has ended. The search sheet
// keeps one per sheet (code 9); document lists receive copies.
//
// Request record of a search (built by buildRequest; the send puts the scope
// in front, except on the quick-search road):
//   0        binary  the current vSearchScope (stored form)
//   1 .. k   binary  one stored condition per criterion of group 0 (a
//                    further-module criterion sends nothing: it widens the
//                    scope instead)
//   k + 1    int32   -1, the group separator
//   k + 2 .. binary  one stored condition per criterion of group 1
//
// Answers: item 0 the scope (the service's more-results flag), then one
// document set per item. An answer is taken only when the items received
// equal the count the transport announced.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "protocol/vsprotocol.h"
#include "searchcore/vdocset.h"
#include "searchcore/vsearchscope.h"
#include "searchforms/vsearchcriterion.h"

class vInfoModule;
class vPrmList;
class vString;
class vQueryRequest;

// The request codes of the searches.
constexpr uint16_t vRqSearchDocs = RQ_SEARCHDOCS;
constexpr uint16_t vRqSpeedSearch = RQ_SPEEDSEARCH;
constexpr uint16_t vRqLexemSearch = RQ_LEXEMSEARCH;

// Told of the query's answers (the window side's WM_USER+100): code is the
// request code when a search answer (or a quick search's criteria) has
// ended, 0 when a quick search ended without criteria or another code ended.
class vSearchQueryOwner {
 public:
  virtual ~vSearchQueryOwner() = default;
  virtual void onQueryNotify(uint32_t code) = 0;
  // The owner's message box (text in code page 1251): the program's unless
  // the owner has its own.
  virtual int32_t messageBox(const char* text, uint32_t type);
};

class vSearchQuery {
 public:
  vSearchQuery(int32_t moduleId, uint16_t requestCode);
  // A copy for a document list: both groups, one stage (a copy of the
  // current scope), the selected result; no request, no owner.
  vSearchQuery(const vSearchQuery& src);
  vSearchQuery& operator=(const vSearchQuery&) = delete;
  // Cancels an open request first.
  virtual ~vSearchQuery();

  vCriterionArray& getCriteria(int32_t group) { return group == 0 ? criteria : extraCriteria; }
  const vCriterionArray& getCriteria(int32_t group) const {
    return group == 0 ? criteria : extraCriteria;
  }
  // Takes c over; 0 (c deleted) when an equal criterion is in the group.
  int32_t addCriterion(std::unique_ptr<vSearchCriterion> c, int32_t group);
  // field != 0: removes the group's criteria of that field (1 when any);
  // field 0: empties both groups (1 when either had one).
  int32_t removeCriteria(int32_t field, int32_t group);
  // The record without the scope item.
  std::unique_ptr<vPrmList> buildRequest() const;

  // A new search: the portions and results are dropped, then next().
  bool search(vSearchQueryOwner* owner);
  virtual bool next(vSearchQueryOwner* owner);
  virtual bool back(vSearchQueryOwner* owner);
  virtual int32_t hasNext() const;
  virtual int32_t hasBack() const;
  // Cancels the open request: the transport's end reaches the owner when it
  // was still at work; the request target goes on the answer queue's next
  // pass (never inside its own handler).
  void cancel();
  // The criteria that found the results are gone: the open request, the
  // portions and the results go too.
  void forgetResults();
  bool isWaiting() const;

  vSearchScope* currentScope();
  void setResultKind(int32_t kind) { currentScope()->value = kind; }
  void selectResult(int32_t index);
  // The selected result (copy: a new copy, null when none).
  vDocSet* getResultSet() const { return resultSet.get(); }
  std::unique_ptr<vDocSet> copyResultSet() const;
  std::unique_ptr<vDocSet> unitedResults() const;
  int32_t resultCount() const { return int32_t(results.size()); }
  int32_t isSmallResult() const;
  // "Запросу соответствует %d документов" and its approximate forms; empty
  // without a result.
  void answerText(vString& out) const;

  int32_t getModuleId() const { return moduleId; }
  uint16_t getRequestCode() const { return requestCode; }
  vSearchQueryOwner* getOwner() const { return owner; }
  // The owner is told nothing more (before a query is dropped).
  void detach() { owner = nullptr; }
  size_t stageCount() const { return stages.size(); }
  bool isCancelled() const { return cancelled != 0; }
  // The module searched; null: the active module of the id.
  void setModule(vInfoModule* m) { module = m; }

  // Result set i and stage i as the answers left them (null past the end).
  const vDocSet* resultAt(int32_t i) const {
    return i >= 0 && i < int32_t(results.size()) ? results[size_t(i)].get() : nullptr;
  }
  const vSearchScope* stageAt(size_t i) const {
    return i < stages.size() ? stages[i].get() : nullptr;
  }
  int32_t currentResult() const { return current; }

  // ---- the request target's steps (vsearchquery.cpp)
  void onAnswerRecord(const vPrmList& record);
  void onQuickRecord(const vPrmList& record);
  void onAnswerEnd(uint32_t code);

 protected:
  bool send();
  vInfoModule* findModule() const;
  void dropRequest();
  void clearResults();

  vQueryRequest* request = nullptr; // owned; handed to the queue when dropped
  vSearchQueryOwner* owner = nullptr;
  int32_t current = 0;
  int32_t moduleId;
  uint16_t requestCode;
  int32_t cancelled = 0;
  std::vector<std::unique_ptr<vSearchScope>> stages;
  vSearchScope firstScope;
  std::unique_ptr<vDocSet> resultSet;
  vCriterionArray criteria;
  vCriterionArray extraCriteria;
  std::vector<std::unique_ptr<vDocSet>> results;
  vInfoModule* module = nullptr;
};

// The relevance of a set's document i (a percent).
int32_t vRelevanceAt(vDocSet& set, int32_t i);
