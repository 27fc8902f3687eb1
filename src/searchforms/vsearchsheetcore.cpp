/*
 * Drives a search sheet: it turns the lists of wanted and excluded criteria into a query, sends
 * it, and passes the outcome to the host. A change in the lists arrives at notifyPages and starts
 * a count, while search starts the search proper; both go through runQuery, which replaces the
 * query and notes the mode. When the answer ends, onQueryNotify reads that mode and either shows a
 * result line or hands over the documents found. storedForm and fillParameters write the lists to
 * a parameter list and read them back.
 */
#include "searchforms/vsearchsheetcore.h"

#include <cstdlib>
#include <cstring>

#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "foundation/vcodepage.h"
#include "foundation/vprm.h"
#include "searchcore/vsearchcond.h"
#include "searchcore/vsearchscope.h"
#include "shell/vmessagebox.h"
#include "shell/vworkfolder.h"
#include "storage/vsscheme.h"

vSearchSheetCore::vSearchSheetCore(vInfoModule* m, vSearchSheetHost* h) : module(m), host(h) {
  lists[0].attach(m, this);
  lists[1].attach(m, this);
  query = std::make_unique<vSearchQuery>(m ? int32_t(m->getId()) : 0, vRqSearchDocs);
  // With the module set, the query uses this very object and does not look up the id among the
  // active modules.
  query->setModule(m);
}

vSearchSheetCore::~vSearchSheetCore() {
  if (query) {
    // Detach comes before cancel, because a cancelled request can still report its end and would
    // otherwise call into a sheet that is being destroyed.
    query->detach();
    query->cancel();
  }
}

bool vSearchSheetCore::runQuery(int32_t m) {
  if (query) {
    // The old query must fall silent first, or the end of its cancelled request would be read as
    // the answer to the new one.
    query->detach();
    if (query->isWaiting()) query->cancel();
    query.reset();
  }
  query = std::make_unique<vSearchQuery>(module ? int32_t(module->getId()) : 0, vRqSearchDocs);
  query->setModule(module);
  // The kind and the modules are set while the query has no stage, so they land in its first
  // scope, from which search copies the first portion.
  query->setResultKind(3);
  if (module && !module->isComposite()) query->currentScope()->addModule(int32_t(module->getId()));
  for (int32_t i = 0; i < criteriaList().count(); ++i) {
    vSearchCriterion* c = criteriaList().criterionAt(i);
    // A module criterion widens the scope and does not become a condition; among the exclusions
    // below it is left out altogether.
    if (c->isModuleCriterion())
      query->currentScope()->addModule(c->moduleOf());
    else
      query->addCriterion(std::make_unique<vSearchCriterion>(*c), 0);
  }
  for (int32_t i = 0; i < exclusionList().count(); ++i) {
    vSearchCriterion* c = exclusionList().criterionAt(i);
    if (!c->isModuleCriterion()) query->addCriterion(std::make_unique<vSearchCriterion>(*c), 1);
  }
  // The mode must be set before the search, since an answer may end inside that call and
  // onQueryNotify depends on it.
  mode = m;
  if (m == modeCount) ++counts;
  const bool sent = query->search(this);
  // A typed phrase goes first to the module's quick search, which answers
  // the conditions it makes of it; the count or search follows with them.
  quickPending = sent && query->getRequestCode() == vRqLexemSearch;
  return sent;
}

bool vSearchSheetCore::search() {
  // A count still under way refuses the search too, since both use the same query.
  if (query && query->isWaiting()) return false;
  return runQuery(modeSearch);
}

void vSearchSheetCore::notifyPages(vSearchCriterion* c, int32_t change) {
  if (host && c && (change == vCriterionAdded || change == vCriterionRemoved))
    host->onCriterionChanged(*c, change);
  if (host) host->onListsChanged();
  // ready is 0 while fillParameters loads a stored query, so the criteria added then do not each
  // start a count.
  if (c && ready) runQuery(modeCount);
}

int32_t vSearchSheetHost::messageBox(const char* text, uint32_t type) {
  return AfxMessageBoxEx(text, type);
}

int32_t vSearchSheetCore::messageBox(const char* text, uint32_t type) {
  return host ? host->messageBox(text, type) : AfxMessageBoxEx(text, type);
}

void vSearchSheetCore::onQueryNotify(uint32_t code) {
  if (code == vRqLexemSearch && quickPending) {
    // Cleared before the second round: its answer carries the same code and has to pass this test
    // to be shown.
    quickPending = false;
    // The query now holds the conditions made from the phrase, and mode still says whether they
    // are for a count or a search.
    if (query) query->search(this);
    return;
  }
  if (code != vRqSearchDocs && code != vRqLexemSearch) return;
  if (mode == modeCount) {
    showResult();
    return;
  }
  if (mode != modeSearch || !query) return;
  // A copy, since the set is split or given away below while the query keeps its own.
  std::unique_ptr<vDocSet> set = query->copyResultSet();
  if (!set) return;
  if (host) host->onSearchAnswered();
  // One record is shared by all the groups of documents handed over for this answer.
  const std::shared_ptr<vPrmList> request(query->buildRequest().release());
  auto hand = [&](int32_t moduleId, std::shared_ptr<vDocSet> documents, bool restrict) {
    vFoundDocuments found;
    found.moduleId = moduleId;
    found.requestCode = uint8_t(vRqSearchDocs);
    found.documents = std::move(documents);
    found.request = request;
    // Each receiver gets a query of its own, so paging in one document list does not move another.
    found.query = std::make_shared<vSearchQuery>(*query);
    if (restrict) {
      vSearchScope* scope = found.query->currentScope();
      // Cutting the copied scope down to one module makes the later portions of that list come
      // from this module alone.
      scope->moduleList.assign("");
      scope->addModule(moduleId);
    }
    if (host) host->onFoundDocuments(found);
  };
  if (multiWindowResult) {
    vArray parts;
    set->splitByModule(parts);
    for (int32_t i = 0; i < parts.getCount(); ++i) {
      auto* part = static_cast<vDocSet*>(parts.getItem(i));
      const int32_t id = part->firstModule();
      vInfoModule* m = findModule ? findModule(id) : vActiveModules().findById(id);
      // Documents whose module cannot be found are not handed over.
      if (!m) continue;
      hand(id, std::make_shared<vDocSet>(part), true);
    }
  } else {
    hand(module ? int32_t(module->getId()) : query->getModuleId(),
         std::shared_ptr<vDocSet>(set.release()), false);
  }
  if (host) host->onSearchDone();
}

int32_t vSearchSheetCore::onFieldChanged(int32_t item, int32_t field) {
  if (field == 0) return 0;
  vSearchCriterion* c = currentList().criterionAt(item);
  vSearchCondition* old = c ? c->getCondition() : nullptr;
  if (!old || old->field == field) return 0;
  vsTemplate* scheme = module ? module->getScheme() : nullptr;
  vsField* from = scheme ? scheme->findField(old->field) : nullptr;
  vsField* to = scheme ? scheme->findField(field) : nullptr;
  // A field that the scheme does not know gets -1 and so counts as a field without words.
  const int32_t t0 = from ? from->getType() : -1;
  const int32_t t1 = to ? to->getType() : -1;
  // The text, like the weight and the values below, has to be read before setCondition puts a new
  // condition in the old one's place.
  const vString text = old->describe();
  // Word fields need a condition class of their own, so a move into or out of ftWords rebuilds the
  // condition. From ftLine to ftWords the whole old text becomes one entry of the word list; from
  // ftLine to ftNumber only the field id changes.
  if (t0 != ftWords && t1 == ftWords) {
    auto* words = new vWordListCondition(vTargetField, field);
    words->addWord(text.c_str());
    words->weight = old->weight;
    for (int32_t k = 0; k < old->values.getCount(); ++k) words->addValue(old->values.getInt(k));
    c->setCondition(words);
  } else if (t0 == ftWords && t1 != ftWords) {
    auto* plain = new vTextCondition(vTargetField, field, text.c_str(), 0);
    plain->weight = old->weight;
    for (int32_t k = 0; k < old->values.getCount(); ++k) plain->addValue(old->values.getInt(k));
    c->setCondition(plain);
  } else {
    old->field = field;
  }
  if (host) host->onListsChanged();
  runQuery(modeCount);
  return 1;
}

void vSearchSheetCore::rememberQuery(bool keep) {
  if (!module) return;
  vModuleSearchState& state = module->getSearchState();
  // The earlier stored query goes in either case, so a call with keep false leaves none.
  state.lastQuery.reset();
  if (keep) state.lastQuery = storedForm();
}

const vPrmList* vSearchSheetCore::rememberedQuery(vInfoModule* m) {
  return m ? dynamic_cast<const vPrmList*>(m->getSearchState().lastQuery.get()) : nullptr;
}

void vSearchSheetCore::showResult() {
  if (!query) return;
  std::unique_ptr<vDocSet> set = query->copyResultSet();
  if (!set) return;
  const int32_t n = set->count();
  const int32_t p = n > 0 ? vRelevanceAt(*set, 0) : 0;
  // Only an exact or empty result counts as found. With 12 documents and a best relevance of 80
  // the line still names 12, but foundCount becomes 0.
  if (n == 0 || p == 100) {
    foundCount = n;
    result.format(vToCp1251("Запросу соответствует %d").c_str(), int(n));
  } else {
    foundCount = 0;
    result.format(vToCp1251("Запросу примерно(%d%%) соответствует %d").c_str(), int(p), int(n));
  }
  result.append(DocumentCountText(uint32_t(n)));
  if (host) host->onResultLine(result, foundCount);
}

std::unique_ptr<vPrmList> vSearchSheetCore::storedForm() const {
  auto list = std::make_unique<vPrmList>();
  criteriaList().appendParameters(*list);
  // Module conditions must stand before the separator, or fillParameters would read them into the
  // exclusions.
  criteriaList().appendModuleConditions(*list);
  list->add(new vPrm(int32_t(-1)));
  exclusionList().appendParameters(*list);
  return list;
}

void vSearchSheetCore::fillParameters(const vPrmList* list) {
  if (!list) {
    ready = 1;
    return;
  }
  ready = 0;
  int32_t cursor = 0;
  int32_t group = 0;
  // A second separator takes group to 2 and ends the loop before lists is indexed past its end.
  while (cursor < list->getCount() && group < 2) {
    // Fetched before next moves the cursor, so the separator test looks at the item just read. The
    // loop relies on next to move on even when it makes no criterion.
    const vPrm* item = list->getPrm(cursor);
    std::unique_ptr<vSearchCriterion> c = vSearchCriterion::next(*list, cursor);
    if (c) {
      lists[group].addCriterion(std::move(c));
    } else if (item->getType() == vPrm::typeInt && item->getInt() == -1) {
      ++group;
    }
  }
  ready = 1;
}

// Reads numbers separated by spaces and adds a criterion to the current list for each usable one.
// "1200 abc 37 4500" is read as 1200, 0, 37 and 4500, of which 1200 and 4500 are added.
int32_t vSearchSheetCore::enterDocumentIds(const char* line) {
  if (!line) return 0;
  std::vector<uint32_t> numbers;
  const char* p = line;
  while (*p) {
    while (*p == ' ') ++p;
    if (!*p) break;
    const char* start = p;
    while (*p && *p != ' ') ++p;
    const std::string token(start, size_t(p - start));
    char* end = nullptr;
    const unsigned long v = std::strtoul(token.c_str(), &end, 10);
    // A token that is not a number reads as 0 (and is skipped below).
    const bool number = !token.empty() && token[0] >= '0' && token[0] <= '9' && end && *end == 0;
    numbers.push_back(number && v <= 0xFFFFFFFFul ? uint32_t(v) : 0);
  }
  int32_t added = 0;
  for (uint32_t n : numbers) {
    // Drops the zeros of unreadable tokens together with small numbers: 999 is skipped, 1000 is
    // taken.
    if (n < 1000) continue;
    // Each criterion carries its own number as its text, so that two ids of
    // one line do not compare equal.
    vString text;
    text.format("%u", unsigned(n));
    auto* cond = new vTextCondition(vTargetSpecial, sfDocumentId, text.c_str(), int32_t(n));
    // The sum follows what the list reports for each criterion, not the number of tokens read.
    added += currentList().addCriterion(std::make_unique<vSearchCriterion>(cond, 1));
  }
  return added;
}
