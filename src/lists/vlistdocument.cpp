/*
 * Builds the parameter lists and descriptors for what is opened from a document list: a row's
 * text, contents or card, their editing forms, a group card, and searches within the list. Each
 * function checks its input before allocating the parameter list, so an early return leaves
 * nothing behind. The order of the items matters, since the receiver finds them by position.
 * Nothing is sent or shown here; the caller gets the result and owns it.
 */
#include "lists/vlistdocument.h"

#include "docwindows/vdoclinks.h"
#include "docwindows/vdoctextdescriptor.h"
#include "docwindows/vmoduletextdescriptor.h"
#include "docwindows/vrutownd.h"
#include "foundation/vprm.h"
#include "lists/vdoclistdescriptor.h"
#include "searchcore/vdocset.h"
#include "searchcore/vsearchcond.h"

std::unique_ptr<vViewDescriptor> vListRowDescriptor(vInfoModule* module, uint8_t kind,
                                                    uint32_t docNo,
                                                    const vWordListCondition* words) {
  // The group card kind is refused here too, as it needs a set instead of one number.
  if (!module || (kind != lsText && kind != lsCard && kind != lsContents)) return nullptr;
  const bool withWords = words && words->wordCount() > 0;
  // The text opens at its first hit: the words as the last item and a hit
  // anchor as the content.
  if (kind == lsText && withWords) return vMakeHitDescriptor(module, int32_t(docNo), *words);
  auto* params = new vPrmList;
  params->add(new vPrm(int32_t(docNo)));
  if (withWords) {
    vWordListCondition copy(*words);
    // The bound is the source's word count, not that of the copy being added to.
    for (int32_t i = 0; i < words->wordCount(); ++i) copy.addWord(words->wordText(i).c_str());
    // A text descriptor's item 1 is its anchor; the words come last.
    if (kind == lsContents) params->add(new vPrm(""));
    params->add(new vPrm(static_cast<vStatus&>(copy)));
  }
  // Only the card takes the document descriptor; text without words and contents share the module
  // one.
  if (kind == lsCard) return std::make_unique<vDocTextDescriptor>(module, kind, params);
  return std::make_unique<vModuleTextDescriptor>(module, kind, params);
}

std::unique_ptr<vViewDescriptor> vListEditDescriptor(vInfoModule* module, uint8_t kind,
                                                     uint32_t docNo) {
  // Contents have no editing form, and number 0 is refused because the number is the only item
  // sent.
  if (!module || docNo == 0 || (kind != lsText && kind != lsCard)) return nullptr;
  auto* params = new vPrmList;
  params->add(new vPrm(int32_t(docNo)));
  if (kind == lsCard) return std::make_unique<vDocTextDescriptor>(module, kind, params);
  return std::make_unique<vModuleTextDescriptor>(module, kind, params);
}

std::unique_ptr<vViewDescriptor> vListGroupCardDescriptor(vInfoModule* module, vDocSet& set) {
  // The first part is asked for only when the set has one; a set of several modules yields a card
  // for its first part alone.
  vModuleDocSet* part = set.getCount() > 0 ? set.firstPart() : nullptr;
  if (!module || !part) return nullptr;
  auto* params = new vPrmList;
  params->add(new vPrm(*part));
  return std::make_unique<vDocTextDescriptor>(module, uint8_t(lsGroupCard), params);
}

std::unique_ptr<vPrmList> vListSearchCriteria(const vDocSet& set, const vString& title,
                                              const std::function<vString(int32_t)>& moduleName) {
  auto list = std::make_unique<vPrmList>();
  vDocSetCondition documents(2, 5, title.c_str(), &set);
  list->add(new vPrm(documents));
  auto& parts = const_cast<vDocSet&>(set);
  // Starts at 1 because the first part gets no condition of its own. A set with parts of modules
  // 5, 7 and 9 gives the document-set condition, then further conditions for 7 and 9, then -1:
  // four items.
  for (int32_t i = 1; i < parts.getCount(); ++i) {
    const int32_t id = parts.part(i)->moduleId;
    // Without a moduleName function the condition still carries the id, with an empty name.
    vTextCondition further(2, 7, moduleName ? moduleName(id).c_str() : "", id);
    list->add(new vPrm(further));
  }
  list->add(new vPrm(int32_t(-1)));
  return list;
}

vListWordSearch vListWordSearchTarget(vInfoModule* module, const vDocSet& set,
                                      const vWordListCondition& words, int32_t colour) {
  vListWordSearch target;
  vDocSet documents(&set);
  // Both pointers are still null here, which is how the caller learns there is nothing to search.
  if (!module || documents.count() == 0 || words.wordCount() == 0) return target;
  vWordListCondition copy(words);
  for (int32_t i = 0; i < words.wordCount(); ++i) copy.addWord(words.wordText(i).c_str());
  auto* params = new vPrmList;
  params->add(new vPrm(static_cast<vStatus&>(documents)));
  params->add(new vPrm(static_cast<vStatus&>(copy)));
  params->add(new vPrm(colour));
  // The same three items serve either descriptor, and just one of them receives the list.
  if (copy.view == 1)
    target.lines = std::make_unique<vDocLinksDescriptor>(module, params);
  else
    target.documents = std::make_unique<vDocListDescriptor>(module, uint8_t(12), params);
  return target;
}
