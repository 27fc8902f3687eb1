// Link lists of a document (codes 37, 93 and 98): the link records collected
// from the link database of every module the session may read, each target
// resolved to a module that holds it and filled in with its name, status and
// date from that module's records.
//
// Links come from document texts: a target that names no module, a module
// the session may not read, or a document that does not exist (any more) is
// left out of the answer, never an error of the request.
#include <memory>

#include "foundation/vbytes.h"
#include "foundation/vdatetime.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "foundation/vsync.h"
#include "search/vslinkfinder.h"
#include "searchcore/vslncore.h"
#include "service/vdatasocket.h"
#include "service/vsdocorder.h"
#include "service/vsrequesttable.h"
#include "storage/vslawread.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"
#include "storage/vsscheme.h"

namespace {

// The module's number set (key1, key2), else its first one (the empty set
// every open module starts its list with).
vsSortedSet* orderOf(vsModule* module, int32_t key1, int32_t key2) {
  vsSortedSet* order = module->findSortOrderExact(key1, key2);
  if (order == nullptr && module->getSortOrderCount() > 0) order = module->sortOrderAt(0);
  return order;
}

bool orderHolds(vsModule* module, int32_t key1, int32_t key2, uint32_t docNo) {
  vsSortedSet* order = orderOf(module, key1, key2);
  return order != nullptr && order->contains(docNo);
}

bool isFriendOf(vsModule* module, uint32_t id) {
  const vRawArray<int32_t>& friends = module->getFriends();
  for (int32_t i = 0; i < friends.getCount(); ++i)
    if (uint32_t(friends[i]) == id) return true;
  return false;
}

} // namespace

int32_t vDataSocket::getDocLinks(int32_t moduleId, const vPrmList* input, vPrmList* output,
                                 int32_t code) {
  const uint32_t docNo = uint32_t(vsIntItem(input, 0));
  vsNumberList labels;
  for (int32_t i = 1; input && i < input->getCount(); ++i)
    if (input->getPrm(i)->getType() == vPrm::typeInt) labels.add(uint32_t(input->getInt(i)));
  // The labels of code 98 are read but not used: its pairs are all answered.
  const bool back = code == RQ_GETDOCBACKLINKS;
  vsLinkList sorted;
  vArrayOf<vsLinkRecordEx> pairs;
  vArray& list = back ? static_cast<vArray&>(pairs) : sorted;

  if (vsModule* request = vsModuleBase::moduleById(moduleId)) {
    collectDocLinks(request, docNo, back ? nullptr : &labels, list);
    if (code == RQ_GETDOCLINKSWITHSELF)
      list.insert(new vsLinkRecord(uint32_t(moduleId), docNo, 0, '`', 1), 0);
    resolveDocLinks(request, list, code == RQ_GETDOCLINKSWITHSELF);
    if (!back) sortLinkList(sorted);
  }
  output->add(new vPrm(list));
  return 1;
}

void vDataSocket::collectDocLinks(vsModule* request, uint32_t docNo, vsNumberList* labels,
                                  vArray& list) {
  vsModuleBase* base = vsModuleBase::instance();
  const bool hadError = isError();
  for (int32_t i = 0; base && i < base->getCount(); ++i) {
    vsModule* m = base->module(i);
    if (getModuleRights(m->getId(), vsRightRead) == 0) continue;
    if (!selectModuleDatabase(m->getId(), dbNav)) {
      // A module without a link database of its own has nothing to add.
      if (!hadError) clearError();
      continue;
    }
    vsLinkFinder finder(m->getId());
    auto collect = [&](uint32_t module) {
      if (labels == nullptr)
        finder.collectBackLinks(list, docNo, module);
      else
        finder.collectLinks(list, docNo, module, labels);
    };
    collect(uint32_t(request->getId()));
    const vRawArray<int32_t>& friends = request->getFriends();
    for (int32_t f = 0; f < friends.getCount(); ++f) collect(uint32_t(friends[f]));
  }
}

vsModule* vDataSocket::linkTargetModule(uint32_t moduleId, uint32_t docNo) {
  if (vsModule* m = vsModuleBase::moduleById(int32_t(moduleId))) return m;
  // An id no module has: a module that counts it as a friend and holds the
  // document itself.
  vsModuleBase* base = vsModuleBase::instance();
  for (int32_t i = 0; base && i < base->getCount(); ++i) {
    vsModule* m = base->module(i);
    if (isFriendOf(m, moduleId) && !orderHolds(m, 2, 0, docNo) && orderHolds(m, 1, 2, docNo) &&
        canRead(m->getId(), docNo))
      return m;
  }
  return nullptr;
}

bool vDataSocket::isDuplicateLink(vsModule* current, vArray& list, int32_t k) {
  auto* record = static_cast<vsLinkRecord*>(list.getItem(k));
  if (!orderHolds(current, 2, 0, record->getDocument())) return false;
  for (int32_t j = 0; j < list.getCount(); ++j) {
    auto* other = static_cast<vsLinkRecord*>(list.getItem(j));
    if (j != k && other->getDocument() == record->getDocument() &&
        other->getKind() == record->getKind() && other->getValue() == record->getValue() &&
        isFriendOf(current, other->getModule()))
      return true;
  }
  return false;
}

void vDataSocket::resolveDocLinks(vsModule* request, vArray& list, bool withSelf) {
  const bool hadError = isError();
  vsModule* current = nullptr;
  for (int32_t k = 0; k < list.getCount();) {
    auto* record = static_cast<vsLinkRecord*>(list.getItem(k));
    const uint32_t docNo = record->getDocument();
    if (current == nullptr || uint32_t(current->getId()) != record->getModule()) {
      current = linkTargetModule(record->getModule(), docNo);
      if (current != nullptr) {
        record->setModule(uint32_t(current->getId()));
        if (getModuleRights(current->getId(), vsRightRead) == 0 || !checkModule(current->getId()))
          current = nullptr;
      }
    }
    const bool keep = current != nullptr && canRead(current->getId(), docNo) &&
                      !(isDuplicateLink(current, list, k) && !(withSelf && k == 0)) &&
                      selectModuleDatabase(current->getId(), dbLaw) &&
                      describeLinkTarget(request, current, *record);
    if (!hadError) clearError();
    if (!keep) {
      list.removeAndDeleteAt(k);
      continue;
    }
    ++k;
  }
}

bool vDataSocket::describeLinkTarget(vsModule* request, vsModule* current, vsLinkRecord& record) {
  vsDocRecord doc;
  if (!vsReadDocRecord(record.getDocument(), doc)) return false;
  const vString name = vsDocNamePart(1);
  record.setText(name.c_str(), int32_t(doc.status));
  // The date: the sort field of the request's module for its own documents,
  // else of the module that holds the target.
  const int32_t dateField = record.getModule() == uint32_t(request->getId())
                                ? request->getSortField()
                                : current->getSortField();
  // The newest value of the date field among the document's; 0 when it is
  // not a date field or the document has none.
  uint32_t date = 0;
  if (vsDocRecordExists(record.getDocument())) date = vsNewestDocDate(dateField);
  record.getDate().setSeconds(date);
  return true;
}
