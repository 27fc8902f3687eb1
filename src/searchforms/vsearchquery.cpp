/*
 * Sends a search through the module and keeps its criteria, the scopes of the portions asked so
 * far and the document sets of the last answer. search, next and back arrange the scopes and end
 * in send, which gives the module a vQueryRequest; this target gathers the items, hands a whole
 * answer to onAnswerRecord or onQuickRecord, and reports the end to onAnswerEnd. Each send cancels
 * the request before it, so a query holds one target at a time. A typed phrase needs two rounds:
 * the first brings back conditions made from it, and the owner must search again to use them.
 */
#include "searchforms/vsearchquery.h"

#include <algorithm>
#include <memory>

#include "connect/vanswerbridge.h"
#include "connect/vclient.h"
#include "connect/vconnglobals.h"
#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "connect/vshellhooks.h"
#include "foundation/vcodepage.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "searchcore/vsearchcond.h"
#include "shell/vmessagebox.h"
#include "shell/vworkfolder.h"

// The request target of one send: collects the answer items and hands the
// answer to its query once the items received equal the count announced.
// A query forgets its target when the request ends or is cancelled; the
// target is then deleted on the answer queue's next pass, so nothing deletes
// it inside its own handler.
class vQueryRequest : public vAnswerTarget {
 public:
  explicit vQueryRequest(vSearchQuery* q) : query(q) {}
  void onNotify(uint32_t code, const void* value) override;
  // The mark keeps onNotify from taking the items gathered so far when the end arrives.
  void onRequestFailed(uint32_t, uint32_t) override { failed = true; }
  void take(uint32_t code);
  // Null once the query has let go of this target; onNotify then ignores whatever still arrives.
  vSearchQuery* query;
  vPrmList items;
  int32_t announced = 0; // the channel's count, 0 while none was seen
  // Keeps an answer from being handed over twice, once by its count and again at the end.
  bool taken = false;
  bool failed = false;
  bool sent = false;
  bool ended = false;
};

void vQueryRequest::take(uint32_t code) {
  taken = true;
  // The code that arrived decides, not the query's own: a phrase query carries vRqLexemSearch
  // while its answer comes as vRqSpeedSearch.
  if (code == vRqSpeedSearch)
    query->onQuickRecord(items);
  else
    query->onAnswerRecord(items);
}

// Called with a value for an item and with null for the end. With 3 items announced, the first two
// are only gathered, the third triggers take, and the null call reports the end.
void vQueryRequest::onNotify(uint32_t code, const void* value) {
  if (!query) return;
  const uint16_t own = query->getRequestCode();
  const bool ours = code == own || code == vRqSpeedSearch;
  if (value) {
    if (!ours) return;
    items.add(new vPrm(*static_cast<const vPrm*>(value)));
    // Only a whole answer counts: the count the transport announced.
    const int32_t count = getWindowAnswerCount(this);
    // A later count of 0 does not wipe out one seen before.
    if (count > 0) announced = count;
    if (!taken && announced > 0 && items.getCount() == announced) take(code);
    return;
  }
  // Set before the query is told, so isWaiting no longer holds this request to be at work when the
  // owner's handler runs.
  ended = true;
  // A channel the window helpers do not list (a source of its own) has
  // checked the count itself: a short answer fails before its end.
  if (ours && !taken && !failed && announced == 0 && items.getCount() > 0) take(code);
  // This has to stay the last step: onAnswerEnd can drop this request, which sets query to null.
  query->onAnswerEnd(code);
}

namespace {

void deleteLater(vQueryRequest* r) {
  if (!r) return;
  // From here on onNotify returns at once, so a late answer cannot reach a query that may be gone.
  r->query = nullptr;
  // The task owns the request: it goes when the task has run, or with the
  // queue when the task never runs.
  std::shared_ptr<vQueryRequest> owned(r);
  vAnswerQueue::current()->postTask([owned] {});
}

// Reads an object's stored form from a binary item.
bool readFrom(const vPrm& item, vStatus& object) {
  if (item.getType() != vPrm::typeBinary || item.getSize() <= 0) return false;
  vMemStream in(0, 1024);
  in.writeBlock(item.getData(), uint32_t(item.getSize()));
  // Writing left the position at the end; get has to read from the start.
  in.seek(0);
  return object.get(&in);
}

} // namespace

int32_t vRelevanceAt(vDocSet& set, int32_t i) {
  return set.relevanceAt(i);
}

int32_t vSearchQueryOwner::messageBox(const char* text, uint32_t type) {
  return AfxMessageBoxEx(text, type);
}

vSearchQuery::vSearchQuery(int32_t id, uint16_t code) : moduleId(id), requestCode(code) {
  firstScope.value = 0;
  // The upper relevance bound, in percent, of the first portion; next lowers it for the portions
  // that follow.
  firstScope.limit = 100;
  // hasNext reports this flag from the top stage until an answer overwrites that stage's scope.
  firstScope.flag = 1;
}

// The copy's first portion is the source's: a new search of the copy asks
// the same modules for the same kind of result.
vSearchQuery::vSearchQuery(const vSearchQuery& src)
    : moduleId(src.moduleId),
      requestCode(src.requestCode),
      firstScope(src.firstScope),
      module(src.module) {
  for (const auto& c : src.criteria) criteria.push_back(std::make_unique<vSearchCriterion>(*c));
  for (const auto& c : src.extraCriteria)
    extraCriteria.push_back(std::make_unique<vSearchCriterion>(*c));
  vSearchScope* scope = const_cast<vSearchQuery&>(src).currentScope();
  // With this single stage hasBack gives 0 on a copy, however far the source had paged.
  stages.push_back(std::make_unique<vSearchScope>(*scope));
  if (src.resultSet) {
    // The selected set becomes the copy's only result, which is why current can stay 0.
    resultSet = std::make_unique<vDocSet>(src.resultSet.get());
    results.push_back(std::make_unique<vDocSet>(src.resultSet.get()));
  }
}

vSearchQuery::~vSearchQuery() {
  // The open request still points to this query, and cancel cuts that tie before the members go.
  cancel();
}

int32_t vSearchQuery::addCriterion(std::unique_ptr<vSearchCriterion> c, int32_t group) {
  if (!c) return 0;
  vCriterionArray& list = getCriteria(group);
  for (const auto& have : list)
    if (have->sameAs(*c)) return 0;
  list.push_back(std::move(c));
  return 1;
}

int32_t vSearchQuery::removeCriteria(int32_t field, int32_t group) {
  if (field == 0) {
    const int32_t any = criteria.empty() && extraCriteria.empty() ? 0 : 1;
    criteria.clear();
    extraCriteria.clear();
    return any;
  }
  vCriterionArray& list = getCriteria(group);
  const size_t before = list.size();
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const std::unique_ptr<vSearchCriterion>& c) {
                              // A criterion without a condition belongs to no field and stays in
                              // the list.
                              return c->getCondition() && c->getCondition()->field == field;
                            }),
             list.end());
  return list.size() != before ? 1 : 0;
}

std::unique_ptr<vPrmList> vSearchQuery::buildRequest() const {
  auto list = std::make_unique<vPrmList>();
  for (const auto& c : criteria) c->toPrm(*list);
  // The separator goes in even when both groups are empty, so a record that asks nothing has a
  // count of 1; send relies on this.
  list->add(new vPrm(int32_t(-1)));
  for (const auto& c : extraCriteria) c->toPrm(*list);
  return list;
}

// Before the first search this is firstScope, so a result kind or module set then is copied into
// the first portion. The pointer is good only until the stages change.
vSearchScope* vSearchQuery::currentScope() {
  return stages.empty() ? &firstScope : stages.back().get();
}

void vSearchQuery::clearResults() {
  results.clear();
  resultSet.reset();
}

bool vSearchQuery::search(vSearchQueryOwner* o) {
  // Both have to be emptied before next: without stages it starts from firstScope, and without a
  // result it does not lower the limit.
  stages.clear();
  clearResults();
  return next(o);
}

bool vSearchQuery::next(vSearchQueryOwner* o) {
  owner = o;
  auto scope = std::make_unique<vSearchScope>(*currentScope());
  // The next portion starts just below the last document held: if that one has relevance 73, the
  // new limit is 72.
  if (resultSet && resultSet->count() > 0)
    scope->limit = vRelevanceAt(*resultSet, resultSet->count() - 1) - 1;
  stages.push_back(std::move(scope));
  return send();
}

bool vSearchQuery::back(vSearchQueryOwner* o) {
  owner = o;
  // The top stage belongs to the result now shown, so the one under it is the portion before. From
  // three stages the pop leaves the second, which is sent again.
  if (!stages.empty()) stages.pop_back();
  // Back from the first portion asks for the first portion again (the bound
  // of 100), not for the one after the result still shown.
  if (stages.empty()) stages.push_back(std::make_unique<vSearchScope>(firstScope));
  return send();
}

int32_t vSearchQuery::hasNext() const {
  return stages.empty() ? 0 : stages.back()->flag;
}

int32_t vSearchQuery::hasBack() const {
  return stages.size() > 1 ? 1 : 0;
}

vInfoModule* vSearchQuery::findModule() const {
  return module ? module : vActiveModules().findById(moduleId);
}

void vSearchQuery::dropRequest() {
  vQueryRequest* r = request;
  request = nullptr;
  deleteLater(r);
}

void vSearchQuery::cancel() {
  cancelled = 1;
  // Repeats while something was cancelled. request is tested anew on each pass because the end
  // that a cancel delivers can reach onAnswerEnd, which drops it.
  while (request && cancelWindowRequests(request)) {}
  dropRequest();
}

void vSearchQuery::forgetResults() {
  cancel();
  stages.clear();
  clearResults();
}

bool vSearchQuery::isWaiting() const {
  return request != nullptr && request->sent && !request->ended;
}

bool vSearchQuery::send() {
  cancel();
  // cancel has just set this mark, so it must be cleared after that call and not before.
  cancelled = 0;
  request = new vQueryRequest(this);
  const bool quick = !criteria.empty() && criteria.front()->getCondition() &&
                     criteria.front()->getCondition()->target == vTargetSpecial &&
                     criteria.front()->getCondition()->field == sfTypedPhrase;
  // The change lasts: the conditions later made from the phrase are searched under this code too.
  if (quick) requestCode = vRqLexemSearch;
  vInfoModule* m = findModule();
  if (!m) return false;
  std::unique_ptr<vPrmList> record = buildRequest();
  // A count of 1 is the separator alone; only vRqSearchDocs may go out without a condition.
  if (record->getCount() <= 1 && requestCode != vRqSearchDocs) return false;
  if (quick) {
    // The record already holds the phrase. Emptying the list makes room for the conditions of the
    // answer, and a list still empty at the end shows that none came.
    criteria.clear();
  } else {
    // The scope goes in front only now, since the count tested above must not include it.
    record->insert(new vPrm(static_cast<vStatus&>(*currentScope())), 0);
  }
  const uint32_t code = quick ? vRqSpeedSearch : uint32_t(requestCode & 0xFF);
  vQueryRequest* r = request;
  // Set before the call because the whole answer may arrive inside it.
  r->sent = true;
  const bool sent = m->request(code, record.release(), r, 0);
  // The answer may have come (and ended) inside the call.
  if (!sent && request == r) r->sent = false;
  return sent;
}

void vSearchQuery::onAnswerRecord(const vPrmList& record) {
  clearResults();
  current = 0;
  // Item 0 overwrites the top stage in place, which is where hasNext then finds the service's
  // flag.
  if (record.getCount() > 0) readFrom(*record.getPrm(0), *currentScope());
  for (int32_t i = 1; i < record.getCount(); ++i) {
    auto set = std::make_unique<vDocSet>(-1);
    // An item that cannot be read as a set is skipped, so there may be fewer results than items.
    if (readFrom(*record.getPrm(i), *set)) results.push_back(std::move(set));
  }
  // Even without any set this leaves a resultSet behind, so copyResultSet does not give null after
  // an answer.
  selectResult(0);
}

void vSearchQuery::onQuickRecord(const vPrmList& record) {
  clearResults();
  for (int32_t i = 0; i < record.getCount(); ++i)
    if (vSearchCondition* c = vConditionFromPrm(*record.getPrm(i))) {
      // The weight of the condition also serves as the flags of its criterion.
      const int32_t flags = c->weight;
      addCriterion(std::make_unique<vSearchCriterion>(c, flags), 0);
    }
  // The owner hears the query's own code here, ahead of the transport's end; a search started in
  // its handler replaces the request that is delivering this record.
  if (owner) owner->onQueryNotify(requestCode);
}

void vSearchQuery::onAnswerEnd(uint32_t code) {
  vSearchQueryOwner* o = owner;
  if (code == requestCode) {
    // Dropped before the owner is told, so its handler can start the next portion at once.
    dropRequest();
    if (o) o->onQueryNotify(requestCode);
    return;
  }
  // Conditions that did arrive were reported by onQuickRecord, so only the empty case is left to
  // report.
  if (code == vRqSpeedSearch) {
    if (criteria.empty()) {
      if (o)
        o->messageBox(vToCp1251("Параметры поиска не заданы.").c_str(), 0);
      else
        AfxMessageBoxEx(vToCp1251("Параметры поиска не заданы.").c_str(), 0);
      if (o) o->onQueryNotify(0);
    }
    return;
  }
  if (o) o->onQueryNotify(0);
}

void vSearchQuery::selectResult(int32_t index) {
  // The index is kept even when it lies outside the results.
  current = index;
  if (index >= 0 && index < int32_t(results.size()))
    resultSet = std::make_unique<vDocSet>(results[size_t(index)].get());
  else
    resultSet = std::make_unique<vDocSet>(-1);
}

std::unique_ptr<vDocSet> vSearchQuery::copyResultSet() const {
  if (!resultSet) return nullptr;
  return std::make_unique<vDocSet>(resultSet.get());
}

std::unique_ptr<vDocSet> vSearchQuery::unitedResults() const {
  auto out = resultSet ? std::make_unique<vDocSet>(resultSet.get()) : std::make_unique<vDocSet>(-1);
  for (const auto& r : results) out->unite(*r);
  return out;
}

int32_t vSearchQuery::isSmallResult() const {
  // 16 documents still count as small and so does an empty set, but no set at all gives 0.
  return resultSet && resultSet->count() <= 16 ? 1 : 0;
}

void vSearchQuery::answerText(vString& out) const {
  out.assign("");
  if (!resultSet) return;
  const int32_t n = resultSet->count();
  if (n <= 0) return;
  const int32_t a = vRelevanceAt(*resultSet, 0);
  const int32_t b = vRelevanceAt(*resultSet, n - 1);
  // Tested first, so a best document at 100 gives the plain count even when the last one is lower.
  // Otherwise 80 and 80 give one percentage, and 80 and 60 give a range.
  if (a == 100)
    out.format(vToCp1251("Запросу соответствует %d").c_str(), int(n));
  else if (a == b)
    out.format(vToCp1251("Запросу примерно(%d%%) соответствует %d").c_str(), int(a), int(n));
  else
    out.format(vToCp1251("Запросу примерно(%d%%-%d%%) соответствует %d").c_str(), int(a), int(b),
               int(n));
  out.append(DocumentCountText(uint32_t(n)));
}
