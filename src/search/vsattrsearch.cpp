// The attribute search requests: conditions on document fields evaluated in
// the request module and the modules it shares information with, weighed
// across the modules, the best documents answered. The request record and
// the module walk are described in search/vsattrrequest.h.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/varray.h"
#include "foundation/vinifile.h"
#include "foundation/vlongset.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "foundation/vstring.h"
#include "protocol/vsprotocol.h"
#include "search/vsattrrequest.h"
#include "search/vssearchsession.h"
#include "search/vweighteddocsetlist.h"
#include "searchcore/vdocset.h"
#include "searchcore/vsearchcond.h"
#include "searchcore/vsearchscope.h"
#include "searchcore/vweighteddocset.h"
#include "searchcore/vswordindex.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"
#include "storage/vsscheme.h"

namespace {

// The code decides how group B acts: under 91 it takes documents out of the base set, under 101 it
// must be satisfied. Under 91 special targets of group A narrow the base as well, under 101 they
// are weighed like field conditions.
enum : int32_t { code91 = vsCodeSearchFields, code101 = vsCodeSearchEx };

constexpr uint32_t kReadRight = vsRightRead;
// The option bit that addWordConditions carries over from a condition to the word conditions made
// from it.
constexpr int32_t kWordForms = 0x40;
// Tokens shorter than this make no word condition.
constexpr int32_t kMinTokenLength = 3;

// Sort orders of a module: its document mask and its exclusion set.
constexpr int32_t kMaskKey = 1;
// The value 2 has two roles here: kMaskAll is the second argument of findSortOrderExact under key
// 1, kExcludeKey is the first argument of a different lookup.
constexpr int32_t kMaskAll = 2;
constexpr int32_t kExcludeKey = 2;
constexpr int32_t kExcludeKind = 0;

// ---- reading the request

// Reads a binary item with `read`, which must take every byte of it.
template <class Read>
bool readBinaryItem(vPrm* item, Read read) {
  if (!item || item->getType() != vPrm::typeBinary) return false;
  vMemStream* stream = item->openStream();
  // The read must come first, since the position then shows where it stopped: bytes left over fail
  // the item just as a short record does. The stream is released on either outcome.
  const bool ok = read(stream) && stream->getPosition() == item->getSize();
  stream->release();
  return ok;
}

// One stored condition of a kind this system knows, read completely.
std::unique_ptr<vSearchCondition> readCondition(vStream* stream) {
  int32_t kind = 0;
  // The kind is only peeked at. Going back its four bytes lets get() read the record from the
  // start, kind included.
  if (!stream->readInt(kind) || stream->seek(-4, 1) < 0) return nullptr;
  std::unique_ptr<vSearchCondition> c;
  switch (kind) {
    case 1:
      // The constructor arguments are placeholders that get() replaces with the stored values; the
      // kind merely selects the class to build.
      c = std::make_unique<vTextCondition>(0, 0, "", 0);
      break;
    case 2:
      c = std::make_unique<vDateTimeCondition>(0, 0, vDateTime(), vDateTime());
      break;
    case 3:
      c = std::make_unique<vWordListCondition>();
      break;
    case 4:
      c = std::make_unique<vDocSetCondition>(0, 0, "", nullptr);
      break;
    case 5:
      c = std::make_unique<vDateCondition>(0, 0, vDate(), vDate());
      break;
    case 6:
      c = std::make_unique<vNumberCondition>(0, 0, 0, 0);
      break;
    default:
      return nullptr;
  }
  if (!c->get(stream)) return nullptr;
  return c;
}

using Request = vsSearchRequest;

// The result is false in every case, so a reader can set the status and leave in one return
// statement. The item number is the position in the record, with the scope at 0.
bool failRequest(vsSearchSession& session, const char* what, int32_t item) {
  vString text;
  text.format("search request: item %d: %s", int(item), what);
  session.setError(erServe, text.c_str());
  return false;
}

// ---- word conditions made from field values

vWordListCondition* makeWordCondition(int32_t field, const vString& token, bool forms,
                                      int32_t keywordSearch) {
  auto* words = new vWordListCondition(1, field);
  words->setWords(token.c_str());
  words->weight = 1;
  // The bit is cleared first so that it depends on forms alone, whatever options the constructor
  // set.
  words->options &= ~kWordForms;
  if (forms) words->options |= kWordForms;
  words->keywordSearch = keywordSearch;
  return words;
}

bool isWordField(vsField& field) {
  return field.getType() == ftWords;
}

// Whether a group A condition on this field is split into word conditions.
bool splitsIntoWords(int32_t code, const vSearchScope& scope, vSearchCondition& condition,
                     vsField& field) {
  const vsFieldType type = field.getType();
  if (code == code91) {
    // Under code 91 a condition is split only with scope value 3 and at least two values; code 101
    // looks at the field type alone.
    if (scope.value != 3 || condition.values.getCount() <= 1) return false;
    return (type == ftLine && field.getDictionary() == nullptr) || type == ftShortLine ||
           type == ftDate || isWordField(field);
  }
  return type == ftLine || type == ftShortLine || type == ftDate || isWordField(field);
}

// Appends to group A the word conditions of one condition's text.
void addWordConditions(int32_t code, vSearchCondition& condition, vsField& field,
                       const char* separators, vConditionList& group) {
  // The kind comes from the record, not from the field, so it has to be checked before the cast: a
  // client may send a text condition for a word field, and that one is described as text instead.
  vString text = isWordField(field) && condition.kind == 3
                     ? vString(static_cast<vWordListCondition&>(condition).wordsTextOf())
                     : vString(condition.describe());
  const bool forms = (condition.options & kWordForms) != 0;
  vString token;
  text.setCursor(0);
  while (text.nextToken(token, separators)) {
    // With a blank as separator, "tax on land" gives conditions for "tax" and "land"; "on" has two
    // characters and is dropped.
    if (token.getLength() < kMinTokenLength) continue;
    // On a Line field under code 101 one token makes three conditions: headers, texts, and texts
    // with keywordSearch 1. Under code 91 it makes the first two. A word field gets no headers
    // condition, and the texts field itself gets no plain texts condition.
    if (!isWordField(field)) group.add(makeWordCondition(vsIndexHeaders, token, forms, 0));
    if (field.getId() != vsIndexTexts) group.add(makeWordCondition(vsIndexTexts, token, forms, 0));
    if (code == code101) group.add(makeWordCondition(vsIndexTexts, token, forms, 1));
  }
}

} // namespace

void vsGetWordSeparators(vsModule& module, char out[256]) {
  out[0] = 0;
  vsWordIndex* texts = dbsGetFinder(module.getId(), vsIndexTexts);
  if (!texts) return;
  // strncpy does not terminate a string that fills its limit, hence the 255 characters and the
  // zero set by hand in the last byte.
  std::strncpy(out, texts->getSeparators(), 255);
  out[255] = 0;
  // The star is overwritten, not cut out, so the rest of the list stays in place; character 1
  // becomes a separator instead, and "tax*" remains one token.
  if (char* star = std::strchr(out, '*')) *star = 1;
  // Pairs with the dbsGetFinder above and comes after the copy, because the separators are read
  // through the finder. When no finder was returned there is nothing to release.
  dbsReleaseFinder(module.getId(), vsIndexTexts);
}

bool vsReadSearchRequest(vsSearchSession& session, const vPrmList& in, vsModule& module,
                         vsSearchRequest& request, const vsGroupAHook& hook) {
  // The scope has to be read before any condition, since the hook may consult it: splitsIntoWords
  // tests scope.value. After a failure the request may be partly filled.
  if (!readBinaryItem(in.getPrm(0), [&](vStream* s) { return request.scope.get(s); }))
    return failRequest(session, "not a search scope", 0);
  vsTemplate* main = module.getMainTemplate();
  bool groupB = false;
  for (int32_t i = 1; i < in.getCount(); ++i) {
    vPrm* item = in.getPrm(i);
    if (item && item->getType() == vPrm::typeInt) {
      if (item->getInt() != -1) return failRequest(session, "an integer other than -1", i);
      // There is no way back to group A; a second -1 changes nothing.
      groupB = true;
      continue;
    }
    std::unique_ptr<vSearchCondition> condition;
    // The condition is kept outside the lambda, so it joins a group only after readBinaryItem has
    // also checked that the item was read to its end.
    if (!readBinaryItem(item, [&](vStream* s) {
          condition = readCondition(s);
          return condition != nullptr;
        }))
      return failRequest(session, "not a search condition", i);
    vSearchCondition* c = condition.release();
    if (groupB) {
      request.groupB.add(c);
      continue;
    }
    request.groupA.add(c);
    // With any other target the number stands for a special target, and looking it up in the
    // template could hit an unrelated field.
    vsField* field = c->target == 1 && main ? main->findField(c->field) : nullptr;
    if (hook) hook(*c, field);
  }
  return true;
}

vsModule* vsSearchRequestModule(vsSearchSession& session, int32_t moduleId, const vPrmList* in,
                                const vPrmList* out) {
  if (!in || !out || in->getCount() == 0) {
    session.setError(erServe, "search request: empty request");
    return nullptr;
  }
  vsModuleBase* base = vsModuleBase::instance();
  vsModule* requestModule = base ? base->findModule(moduleId) : nullptr;
  if (!requestModule || !session.selectModuleDatabase(moduleId, 0)) {
    // A status already set by selectModuleDatabase is kept, as it tells more than the general
    // message.
    if (!session.isError()) session.setError(erServe, "search request: module not available");
    return nullptr;
  }
  return requestModule;
}

namespace {

// Reads the scope and the conditions; the word conditions of group A are
// added behind the condition they come from.
bool readRequest(vsSearchSession& session, int32_t code, const vPrmList& in, vsModule& module,
                 Request& request) {
  char separators[256];
  vsGetWordSeparators(module, separators);
  return vsReadSearchRequest(session, in, module, request,
                             [&](vSearchCondition& c, vsField* field) {
                               // Word conditions go straight into the group and do not pass
                               // through the reader, so they are not split again. Group B
                               // conditions never get here.
                               if (field && splitsIntoWords(code, request.scope, c, *field))
                                 addWordConditions(code, c, *field, separators, request.groupA);
                             });
}

} // namespace

// ---- per module

vsSearchModules::vsSearchModules(vsSearchSession& session, int32_t code, vsModule& requestModule,
                                 const vSearchScope& scope)
    : session(session),
      code(code),
      requestModule(requestModule),
      main(requestModule.getMainTemplate()),
      scope(scope) {}

bool vsSearchModules::isSearched(vsModule& module) {
  const int32_t id = module.getId();
  // Under code 91 a request module without shared information lets every module pass this test,
  // leaving the choice to the scope's list and the rights. Under code 101 the module must be in
  // the shared information in either case.
  if (code == code91 ? requestModule.hasInfoShare() && !requestModule.isInfoShare(id)
                     : !requestModule.isInfoShare(id))
    return false;
  if (!scope.hasModule(id)) return false;
  if (!session.getModuleRights(id, kReadRight)) return false;
  return session.checkModule(id) != 0;
}

bool vsSearchModules::mapsFields(vsModule& module) const {
  // With shared information the request module's own fields are mapped too, through the key that
  // carries its own id.
  if (code == code91) return requestModule.hasInfoShare() || &module != &requestModule;
  return requestModule.hasInfoShare();
}

// Unmapped, the field number is evaluated as it stands: a field the module
// does not have finds nothing. Mapped, a field above 6 that the request
// module's template does not describe is lacking in every module (0). Either
// way the condition still counts, with an empty set.
int32_t vsSearchModules::numberIn(vsModule& module, vSearchCondition& condition) {
  // For example, field 12 and module 7 lead to the key "FieldModule7" in the section of field 12:
  // a value of 30 is the number to evaluate there, and a missing key gives 0.
  if (condition.field <= 6 || !mapsFields(module)) return condition.field;
  vsField* field = main ? main->findField(condition.field) : nullptr;
  if (!field) return 0;
  vString key;
  key.format("FieldModule%d", int(module.getId()));
  if (!description)
    description = std::make_unique<vIniFile>(requestModule.getDescriptionPath().c_str());
  return description->getInt(field->getSection().c_str(), key.c_str(), 0);
}

bool vsSearchModules::baseSet(vsModule& module, vLongSet& set) {
  set.clear();
  // Without a mask the set stays empty, so whatever is intersected with it finds nothing.
  if (vsSortedSet* mask = module.findSortOrderExact(kMaskKey, kMaskAll)) set.assign(*mask);
  session.intersectDocumentFilter(&module, set);
  vsSortedSet* exclude = module.findSortOrderExact(kExcludeKey, kExcludeKind);
  // False lets searchModule101 skip an intersection, because evalCondition already cuts its result
  // to the same document mask.
  if (!exclude || exclude->getCount() == 0) return false;
  set.subtract(*exclude);
  return true;
}

std::unique_ptr<vSearchCondition> vsSearchModules::evaluate(vsModule& module,
                                                            vSearchCondition& condition,
                                                            int32_t number, vLongSet& set) {
  // The field number is changed in a copy because the original is mapped afresh for the next
  // module.
  std::unique_ptr<vSearchCondition> copy(cloneCondition(condition));
  set.clear();
  if (!copy) return nullptr;
  copy->field = number;
  if (number > 0) session.evalCondition(&module, set, *copy);
  return copy;
}

namespace {

// Searches module by module and gathers one weighted set for each in the list, which the caller
// then ranks. The request must be complete before construction, since the list takes its limit
// there, and must outlive the search, since the module walk keeps a reference to its scope.
class AttributeSearch {
 public:
  AttributeSearch(vsSearchSession& session, int32_t code, vsModule& requestModule, Request& request)
      : session(session),
        code(code),
        modules(session, code, requestModule, request.scope),
        request(request),
        list(request.scope.limit) {}

  void run() {
    vsModuleBase* base = vsModuleBase::instance();
    for (int32_t i = 0; base && i < base->getCount(); ++i) {
      vsModule* module = base->module(i);
      if (!module || !modules.isSearched(*module)) continue;
      vWeightedDocSet* set = code == code91 ? searchModule91(*module) : searchModule101(*module);
      set->mergeRelated();
      // A searched module adds its set even when nothing was found in it.
      list.addSet(set);
    }
  }

  vWeightedDocSetList& getList() { return list; }

 private:
  int32_t numberIn(vsModule& module, vSearchCondition& condition) {
    return modules.numberIn(module, condition);
  }
  bool baseSet(vsModule& module, vLongSet& set) { return modules.baseSet(module, set); }
  std::unique_ptr<vSearchCondition> evaluateMapped(vsSearchSession&, vsModule& module,
                                                   vSearchCondition& c, int32_t number,
                                                   vLongSet& set) {
    return modules.evaluate(module, c, number, set);
  }

  vWeightedDocSet* searchModule91(vsModule& module) {
    vLongSet base;
    baseSet(module, base);
    vLongSet set;
    // Group B removes documents.
    for (int32_t i = 0; i < request.groupB.getCount(); ++i) {
      vSearchCondition& c = *request.groupB.condition(i);
      // Special target numbers mean the same in all modules and are not mapped. A field number of
      // -1 passes the next test but evaluates to an empty set, so it removes nothing.
      const int32_t number = c.target == 1 ? numberIn(module, c) : c.field;
      if (number == 0) continue;
      evaluateMapped(session, module, c, number, set);
      base.subtract(set);
    }
    // Special targets of group A restrict the base, the members of a merge
    // group united first.
    const int32_t n = request.groupA.getCount();
    std::vector<bool> done(size_t(n), false);
    for (int32_t i = 0; i < n; ++i) {
      vSearchCondition& c = *request.groupA.condition(i);
      if (c.target != 2 || done[size_t(i)]) continue;
      session.evalCondition(&module, set, c);
      // Fields 3 and 4 share group 3. For the targets 3, 6, 4 the sets of 3 and 4 are united and
      // intersected with the base, then 6 is intersected, and 4 is skipped as done. Intersecting 3
      // and 4 one by one would leave nothing, since the changed documents exclude the received
      // ones.
      const int32_t group = conditionMergeGroup(c.target, c.field);
      for (int32_t j = i + 1; group > 0 && j < n; ++j) {
        vSearchCondition& later = *request.groupA.condition(j);
        if (later.target != 2 || conditionMergeGroup(later.target, later.field) != group) continue;
        // A separate set is needed because evalCondition clears its result before filling it.
        vLongSet more;
        session.evalCondition(&module, more, later);
        set.unite(more);
        done[size_t(j)] = true;
      }
      base.intersect(set);
    }
    auto* weighted = new vWeightedDocSet(module.getId());
    bool added = false;
    for (int32_t i = 0; i < n; ++i) {
      vSearchCondition& c = *request.groupA.condition(i);
      if (c.target != 1) continue;
      const int32_t number = numberIn(module, c);
      // Only -1 leaves the condition out; 0 goes on and is counted with an empty set.
      if (number < 0) continue;
      auto found = std::make_unique<vLongSet>();
      std::unique_ptr<vSearchCondition> copy = evaluateMapped(session, module, c, number, *found);
      if (!copy) continue;
      found->intersect(base);
      weighted->addCondition(copy.release(), found.release());
      added = true;
    }
    // When no field condition applied, the base itself becomes the one condition, so a request
    // made only of special targets still answers its documents. The set is copied because base is
    // local to this method.
    if (!added) {
      vDocSet whole(module.getId(), &base, -1);
      weighted->addCondition(new vDocSetCondition(2, 5, "", &whole), new vLongSet(base));
    }
    return weighted;
  }

  vWeightedDocSet* searchModule101(vsModule& module) {
    vLongSet base;
    bool restricted = baseSet(module, base);
    vLongSet set;
    // Group B is required.
    for (int32_t i = 0; i < request.groupB.getCount(); ++i) {
      vSearchCondition& c = *request.groupB.condition(i);
      const int32_t number = c.target == 1 ? numberIn(module, c) : c.field;
      // A required condition that the module lacks or that does not apply is passed over;
      // intersecting with its empty set would drop all the module's documents.
      if (number <= 0) continue;
      evaluateMapped(session, module, c, number, set);
      base.intersect(set);
      restricted = true;
    }
    auto* weighted = new vWeightedDocSet(module.getId());
    for (int32_t i = 0; i < request.groupA.getCount(); ++i) {
      vSearchCondition& c = *request.groupA.condition(i);
      const int32_t number = c.target == 1 ? numberIn(module, c) : c.field;
      if (number < 0) continue;
      auto found = std::make_unique<vLongSet>();
      std::unique_ptr<vSearchCondition> copy = evaluateMapped(session, module, c, number, *found);
      if (!copy) continue;
      // The base matters only if the exclusion set or a group B condition narrowed it.
      if (restricted) found->intersect(base);
      weighted->addCondition(copy.release(), found.release());
    }
    return weighted;
  }

  vsSearchSession& session;
  int32_t code;
  vsSearchModules modules;
  Request& request;
  vWeightedDocSetList list;
};

// The answer: the scope, its flag telling whether the last pass found
// something, in front of the result set of each pass.
class Answer {
 public:
  void addResult(vWeightedDocSetList& list) {
    found = list.isFound();
    // The result is copied because the same list is ranked again for the next pass.
    results.push_back(std::make_unique<vPrm>(*list.getResult()));
  }
  void put(vSearchScope& scope, vPrmList& out) {
    // The flag must be set before the scope is written into its item.
    scope.flag = found;
    out.add(new vPrm(scope));
    // The items pass to the output list and leave null pointers behind, so put can be called once
    // only.
    for (auto& result : results) out.add(result.release());
  }

 private:
  int32_t found = 0;
  std::vector<std::unique_ptr<vPrm>> results;
};

// Both searches share the reading of the request and the module walk.
int32_t runAttributeSearch(vsSearchSession& session, int32_t code, int32_t moduleId,
                           const vPrmList* in, vPrmList* out) {
  vsModule* requestModule = vsSearchRequestModule(session, moduleId, in, out);
  if (!requestModule) return 0;
  Request request;
  if (!readRequest(session, code, *in, *requestModule, request)) return 0;
  AttributeSearch search(session, code, *requestModule, request);
  search.run();
  vWeightedDocSetList& list = search.getList();
  vSearchScope& scope = request.scope;
  Answer answer;
  if (code == code91) {
    list.rankAll(5);
    answer.addResult(list);
  } else if (scope.value != 0) {
    list.rankAll(scope.value);
    answer.addResult(list);
  } else {
    // Scope value 0 asks for three rankings of the same sets: the answer then holds four items,
    // the scope and the results of passes 1, 2 and 4, with the flag taken from pass 4.
    for (int32_t pass : {1, 2, 4}) {
      list.rankAll(pass);
      answer.addResult(list);
    }
  }
  answer.put(scope, *out);
  return 1;
}

} // namespace

int32_t vsSearchSession::searchFieldModules(int32_t moduleId, const vPrmList* inList,
                                            vPrmList* outList) {
  return runAttributeSearch(*this, code91, moduleId, inList, outList);
}

int32_t vsSearchSession::searchDocsEx(int32_t moduleId, const vPrmList* inList, vPrmList* outList) {
  return runAttributeSearch(*this, code101, moduleId, inList, outList);
}

int32_t vsSearchSession::trimParams(int32_t moduleId, vPrmList* inList) {
  if (!selectModuleDatabase(moduleId, 0)) return 0;
  if (!inList || inList->getCount() <= 1) return 1;
  // Items are dropped from the end up to and including the last -1: scope, A, -1, B, C becomes
  // scope, A. A list of two or more items without a -1 ends up empty.
  while (inList->getCount() > 0) {
    const int32_t last = inList->getCount() - 1;
    vPrm* item = inList->getPrm(last);
    // Tested before the removal, which deletes the item.
    const bool separator = item && item->getType() == vPrm::typeInt && item->getInt() == -1;
    inList->removeAndDeleteAt(last);
    if (separator) break;
  }
  return 1;
}
