/*
 * Keeps, per module, the set of documents that a stored search finds, and answers membership and
 * intersection from it. install supplies the searches, refreshModule runs one through the session
 * and stores the result as a part, and the remaining methods just read the parts. A missing part
 * lets everything pass, while an empty part blocks the whole module.
 */
#include "service/vssessionfilter.h"

#include "foundation/vlogger.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "searchcore/vdocset.h"
#include "searchcore/vsearchscope.h"
#include "service/vdatasocket.h"
#include "service/vsrequesttable.h"
#include "users/vuserrights.h"
#include "storage/vsmodulebase.h"

namespace {

// Relevance of an exact search answer.
constexpr int32_t kExactRelevance = 100;

// Reads the document set answered in item 1 of a search answer; false when
// there is none.
bool readAnswerSet(const vPrmList& answer, vDocSet& set) {
  if (answer.getCount() < 2) return false;
  vPrm* item = answer.getPrm(1);
  if (item == nullptr || item->getType() != vPrm::typeBinary) return false;
  vMemStream* stream = item->openStream();
  if (stream == nullptr) return false;
  const bool ok = set.get(stream);
  item->forget();
  delete stream;
  return ok;
}

} // namespace

vSessionFilter::vSessionFilter() = default;
vSessionFilter::~vSessionFilter() = default;

void vSessionFilter::install(vDataSocket* owner, const vUserRights* list) {
  session = owner;
  // Copied, so the caller's list need not outlive the call. After install the description is never
  // null, even for a null list.
  description = list ? std::make_unique<vUserRights>(*list) : std::make_unique<vUserRights>();
}

void vSessionFilter::refreshModule(int32_t moduleId) {
  if (description == nullptr) return;
  vRightsEntry* entry = description->findEntry(moduleId);
  if (entry == nullptr || session == nullptr || entry->getCount() == 0) return;
  vsModuleBase* base = vsModuleBase::instance();
  if (base == nullptr || base->findModule(moduleId) == nullptr) return;
  compute(moduleId, *entry);
}

void vSessionFilter::compute(int32_t moduleId, const vPrmList& conditions) {
  if (docSet == nullptr) docSet = std::make_unique<vDocSet>(-1);
  // The old part goes first, so a module never has two.
  if (vModuleDocSet* old = docSet->findModule(moduleId)) docSet->removeAndDelete(old);

  vPrmList request;
  vSearchScope scope;
  scope.reset();
  scope.addModule(moduleId);
  request.add(new vPrm(scope));
  for (int32_t i = 0; i < conditions.getCount(); ++i) request.add(new vPrm(*conditions.getPrm(i)));
  // Two conditions give four items: scope, condition, condition, -1.
  request.add(new vPrm(int32_t(-1)));

  // The filter holds no set while its own search runs: that search must not
  // be cut by the part it is computing.
  std::unique_ptr<vDocSet> held = std::move(docSet);
  vPrmList answer;
  int32_t result = 0;
  // result is not examined; a failed search shows as an answer without a usable set.
  session->serveRequest(moduleId, RQ_SEARCHDOCS, &request, &answer, result);
  docSet = std::move(held);

  vDocSet found;
  // Twelve documents whose first relevance is 80 still count as no match, because an inexact
  // answer must not grant access.
  if (readAnswerSet(answer, found) && found.getCount() > 0 &&
      found.relevanceAt(0) == kExactRelevance) {
    vModuleDocSet part(*found.firstPart());
    part.moduleId = moduleId;
    docSet->addPart(part);
  } else {
    // Needed even though it is empty: without it contains would return 1 for every document.
    docSet->addPart(vModuleDocSet(moduleId));
  }
}

int32_t vSessionFilter::contains(int32_t moduleId, uint32_t docNo) const {
  if (docSet == nullptr) return 1;
  vModuleDocSet* part = docSet->findModule(moduleId);
  return part == nullptr || part->contains(docNo) ? 1 : 0;
}

void vSessionFilter::intersectModule(int32_t moduleId, vLongSet& numbers) const {
  if (docSet == nullptr || docSet->getCount() == 0) return;
  if (vModuleDocSet* part = docSet->findModule(moduleId)) numbers.intersect(*part);
}

void vSessionFilter::intersectAll(vDocSet& set) const {
  if (docSet == nullptr) return;
  for (int32_t i = 0; i < docSet->getCount(); ++i) {
    vModuleDocSet* mine = docSet->part(i);
    if (vModuleDocSet* theirs = set.findModule(mine->moduleId)) theirs->intersect(*mine);
  }
}
