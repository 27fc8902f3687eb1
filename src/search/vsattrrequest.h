// What the attribute searches (codes 91, 101) and the lexem search (code
// 106) share: reading the request record (a search scope, then stored
// conditions in two groups) and the walk over the modules a request searches
// with the base set and the field numbers of each.
//
// Request record (items by position):
//   0      binary  the search scope (searchcore/vsearchscope.h)
//   1..n   binary  a stored search condition (searchcore/vsearchcond.h), or
//          int     -1: the conditions after it form group B
// The record comes from clients; every item is checked for its type and read
// to its exact end, and a record that fails the check fails the request.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/vinifile.h"
#include "protocol/vsprotocol.h"
#include "searchcore/vsearchcond.h"
#include "searchcore/vsearchscope.h"

class vLongSet;
class vPrmList;
class vsField;
class vsModule;
class vsSearchSession;
class vsTemplate;

// Attribute search codes whose rules differ.
enum : int32_t { vsCodeSearchFields = RQ_SEARCHFIELDMODULES, vsCodeSearchEx = RQ_SEARCHDOCSEX };

// The request as read: the scope and the two groups of conditions.
struct vsSearchRequest {
  vSearchScope scope;
  vConditionList groupA;
  vConditionList groupB;
};

// Called for each group A condition right after it joined the group, with
// its field in the request module's main template (null when it has none or
// its target is not a field); it may append more conditions to the group.
using vsGroupAHook = std::function<void(vSearchCondition& condition, vsField* field)>;

// The request module after the common checks: an empty record, a module
// that is not served or whose database cannot be selected fail (null, the
// session's status set).
vsModule* vsSearchRequestModule(vsSearchSession& session, int32_t moduleId, const vPrmList* in,
                                const vPrmList* out);
// Reads the scope and the conditions; false (status erServe naming the item)
// for a record that does not read.
bool vsReadSearchRequest(vsSearchSession& session, const vPrmList& in, vsModule& module,
                         vsSearchRequest& request, const vsGroupAHook& hook);
// The separators of the module's texts index, with '*' kept in words (it
// marks a prefix word); empty when the module has no texts index.
void vsGetWordSeparators(vsModule& module, char out[256]);

// The modules one search request walks, with what it needs of each.
class vsSearchModules {
 public:
  vsSearchModules(vsSearchSession& session, int32_t code, vsModule& requestModule,
                  const vSearchScope& scope);

  // Whether the request searches the module: shared information, the
  // scope's list, the session's read right, the module open.
  bool isSearched(vsModule& module);
  // The document mask cut to the session's filter, less the exclusion set;
  // true when the exclusion set took documents away.
  bool baseSet(vsModule& module, vLongSet& set);
  // The number the condition's field has in the module: itself, or mapped
  // through the request module's "FieldModule<id>" key (0: the module lacks
  // the field, -1: the condition does not apply there).
  int32_t numberIn(vsModule& module, vSearchCondition& condition);
  // A fresh copy of the condition with the module's field number, evaluated
  // into set; null with an empty set when it cannot be copied.
  std::unique_ptr<vSearchCondition> evaluate(vsModule& module, vSearchCondition& condition,
                                             int32_t number, vLongSet& set);
  vsTemplate* getMainTemplate() const { return main; }

 private:
  bool mapsFields(vsModule& module) const;

  vsSearchSession& session;
  int32_t code;
  vsModule& requestModule;
  vsTemplate* main;
  // The request module's description, read when a field is first mapped
  // (most searches map none, and reading it costs more than they do).
  std::unique_ptr<vIniFile> description;
  const vSearchScope& scope;
};
