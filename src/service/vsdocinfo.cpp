// Document information and names: the records a document list shows, one per
// document (vsDocInfo), for a window of a set in the list's order (code 10),
// for the answer cache's forms of a window and of one document (codes 35 and
// 34), and for one document looked up also in the module's friend modules
// (code 14).
#include <memory>
#include <vector>

#include "foundation/vbytes.h"
#include "foundation/vcodepage.h"
#include "foundation/vdatetime.h"
#include "foundation/vfilestream.h"
#include "foundation/vlogger.h"
#include "foundation/vprm.h"
#include "foundation/vstring.h"
#include "foundation/vsync.h"
#include "searchcore/vdocset.h"
#include "service/vdatasocket.h"
#include "service/vsdocorder.h"
#include "service/vsrequesttable.h"
#include "storage/vscard.h"
#include "storage/vscardsections.h"
#include "storage/vsdoclock.h"
#include "storage/vsmask.h"
#include "storage/vsscheme.h"
#include "storage/vsdocarchive.h"
#include "storage/vslawread.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"
#include "storage/vsvaluerec.h"

namespace {

// Kinds of a module's sort orders (1, kind).
constexpr int32_t kOrderKey = 1;
constexpr int32_t kKindReadable = 1; // texts the module offers for reading
constexpr int32_t kKindAll = 2;      // every document of the module
constexpr int32_t kKindText = 5;     // documents with a text
// Modules of these numbers mark every document as having a text.
constexpr int32_t kTextModulesFrom = 5000;
constexpr int32_t kTextModulesTo = 6999;
// Forward direction of a window.
constexpr int32_t kForward = 2;

// The literals are UTF-8 in the source, while the names and texts of the answers are in code page
// 1251.
std::string message(const char* utf8) {
  return vToCp1251(utf8);
}

// The chunks of the current document's name chain: part 1 the name, part 2
// the reference text, 0 both joined.
vString nameChunks(int32_t part) {
  // Works on the current record, so a caller must have read the document's DOC record just before.
  return vsDocNamePart(part);
}

// A module without a sort order of this kind counts as not holding the document.
bool orderHolds(vsModule* module, int32_t kind, uint32_t docNo) {
  vsSortedSet* order = module->findSortOrderExact(kOrderKey, kind);
  return order != nullptr && order->contains(docNo);
}

} // namespace

// On failure the result is 0 and the name carries the reason, while the module, document number
// and caller's value are already set. The checks run from module to right to record, so a document
// that canRead refuses is reported as refused without its record being looked up.
int32_t vDataSocket::getDocInformation(int32_t moduleId, uint32_t docNo, vsDocInfo& info,
                                       int32_t callerValue) {
  info.clear();
  info.requester = callerValue;
  info.moduleId = moduleId;
  info.docNo = docNo;
  vsModule* module = vsModuleBase::moduleById(moduleId);
  if (module == nullptr || !selectModuleDatabase(moduleId, dbLaw)) {
    info.name.assign(message("Модуль не найден.").c_str());
    return 0;
  }
  if (!canRead(moduleId, docNo)) {
    info.name.assign(message("Нет прав доступа к документу.").c_str());
    return 0;
  }
  // Rights and sort order kinds are marked in the same member set of the record, the rights under
  // their own values and the kinds further down.
  if (canEdit(moduleId, docNo)) info.setMember(int32_t(vsRightEdit), true);
  if (canCopy(moduleId, docNo)) info.setMember(int32_t(vsRightCopy), true);
  vsDocRecord doc;
  if (!vsReadDocRecord(docNo, doc)) {
    info.name.assign(message("Документ не найден.").c_str());
    return 0;
  }
  info.length = int32_t(doc.length);
  info.status = doc.status;
  info.name = nameChunks(1);
  // The reference text comes from the current record, and canAttach has run since the first read,
  // so the DOC record is read again before the chunks are taken.
  if (canAttach(moduleId, docNo) && vsReadDocRecord(docNo, doc)) info.attachments = nameChunks(2);
  if (!module->isActive()) {
    // The module is opened only under the base lock, which is given back at once. The lookups
    // below need the module active.
    if (lockBaseRead("getDocInformation")) {
      checkModule(moduleId);
      unlockBaseRead();
    }
    // Still not open, or the lock was not obtained: the document counts as described by its name,
    // length, status and rights, without the marks of the sort orders.
    if (!module->isActive()) return 1;
  }
  const bool hasTexts = module->getTextArchive() != nullptr;
  for (int32_t i = 0; i < module->getSortOrderCount(); ++i) {
    vsSortedSet* order = module->sortOrderAt(i);
    if (order->key1 != kOrderKey) continue;
    const int32_t kind = order->key2;
    // Without a text archive the orders of kinds 1 and 5 are passed over, so the record does not
    // offer a text that the module cannot supply.
    if ((kind == kKindReadable || kind == kKindText) && !hasTexts) continue;
    if (order->contains(docNo)) info.setMember(kind, true);
  }
  // The mark is set even when the order of kind 5 lacks the document: module 5200 with a text
  // archive gets it, module 7000 depends on its order alone.
  if (hasTexts && moduleId >= kTextModulesFrom && moduleId <= kTextModulesTo)
    info.setMember(kKindText, true);
  info.setSourcePathFor(docNo);
  return 1;
}

// The record is added even when getDocInformation fails, so the caller gets one record per
// document, with the reason as its name.
int32_t vDataSocket::appendDocInformation(int32_t moduleId, uint32_t docNo, vPrmList* output,
                                          int32_t callerValue) {
  vsDocInfo info;
  const int32_t described = getDocInformation(moduleId, docNo, info, callerValue);
  output->add(new vPrm(info));
  return described;
}

// ------------------------------------------------------------------ code 10

int32_t vDataSocket::getDocInformationWindow(int32_t moduleId, const vPrmList* input,
                                             vPrmList* output) {
  // The items are the direction, the count, the start position, the document set and, optionally,
  // the sort specification.
  if (input->getCount() < 4 || !selectModuleDatabase(moduleId, dbLaw)) return 0;
  vDocSet set;
  if (!vsReadItem(input, 3, set)) {
    setError(erBadRequest, "RQ_GETDOCINFORMATION");
    return 0;
  }
  vsSortSpec spec;
  // A sort specification that cannot be read is cleared and does not fail the request, unlike an
  // unreadable set.
  if (input->getCount() > 4 && !vsReadItem(input, 4, spec)) spec.clear();
  int32_t count = vsIntItem(input, 1);
  int32_t start = vsIntItem(input, 2);
  // An empty window is a valid request with an empty answer.
  if (count <= 0 || start < 0) return 1;
  if (vsIntItem(input, 0) != kForward) {
    // A backward window ends at the start position.
    if (start < count) {
      // Fewer than count positions lie before the start, or just enough: start 2 and count 5
      // become the positions 0 to 2.
      count = start + 1;
      start = 0;
    } else {
      // Start 10 and count 4 become the positions 7 to 10. The records still go out in ascending
      // position, only the window is moved.
      start = start + 1 - count;
    }
  }
  const vsDocOrder order(*this, vsModuleBase::moduleById(moduleId), set, &spec, spec.reverse != 0);
  // The position travels in each record as the caller's value, which lets the receiver place the
  // record in its list.
  int32_t position = start;
  for (const vsDocOrder::Doc& doc : order.window(start, count))
    appendDocInformation(doc.moduleId, doc.docNo, output, position++);
  return 1;
}

// ------------------------------------------------------------ codes 34, 35

namespace {

// The record the answer cache describes a document with: the whole name
// chain, length and status, and the marks 5 (the text is here), 1 (it may be
// read) and 2 (the card is here).
void fillCachedInfo(vDataSocket& session, vsModule* module, uint32_t docNo, int32_t callerValue,
                    vsDocInfo& info) {
  // Unlike getDocInformation, this asks the archives themselves whether the text and the card
  // exist, and opens no module. A document without a record gets the message as its name and no
  // marks.
  info.clear();
  info.requester = callerValue;
  info.docNo = docNo;
  info.moduleId = module->getId();
  vsDocRecord doc;
  if (!vsReadDocRecord(docNo, doc)) {
    info.name.assign(message("Документ не найден.").c_str());
    return;
  }
  info.name = nameChunks(0);
  info.length = int32_t(doc.length);
  info.status = doc.status;
  // A failure here costs only the marks not yet set; the name, length and status already filled in
  // are still answered.
  try {
    if (vsDocArchive* texts = module->getTextArchive(); texts && texts->exists(docNo))
      info.setMember(kKindText, true);
    if (orderHolds(module, kKindReadable, docNo) && session.canRead(module->getId(), docNo))
      info.setMember(kKindReadable, true);
    if (vsDocArchive* cards = module->getCardArchive(); cards && cards->exists(docNo))
      info.setMember(kKindAll, true);
  } catch (...) {
    vLog("Exception at vDataSocket::getDocTextCardEnableFromCache. Continue...", 5);
  }
  info.setSourcePathFor(docNo);
}

} // namespace

int32_t vDataSocket::getDocInformationRange(int32_t moduleId, const vPrmList* input,
                                            vPrmList* output) {
  if (input->getCount() != 4 || !selectModuleDatabase(moduleId, dbLaw)) return 0;
  vsModule* module = vsModuleBase::moduleById(moduleId);
  vDocSet set;
  if (module == nullptr || !vsReadItem(input, 3, set)) return 0;
  // Only the first module's part of the set is answered; a set without parts gives an empty
  // answer.
  vModuleDocSet* part = set.firstPart();
  if (part == nullptr) return 1;
  // The part's numbers in ascending order.
  std::vector<uint32_t> numbers;
  for (int32_t i = 0; i < part->getCount(); ++i) numbers.push_back(part->at(i));
  // Here a backward request really walks downwards, unlike code 10: with the numbers 10, 20, 30,
  // 40, position 2 and count 5, the records are 30, 20, 10 and the walk ends at position -1.
  const int32_t step = vsIntItem(input, 0) == kForward ? 1 : -1;
  const int32_t count = vsIntItem(input, 1);
  int32_t position = vsIntItem(input, 2);
  vsModule* target = vsModuleBase::moduleById(part->moduleId);
  // The part may belong to another module than the request, so that module's database is selected
  // before its records are read.
  if (target == nullptr || !selectModuleDatabase(part->moduleId, dbLaw)) return 0;
  // A start position outside the part ends the loop at once and leaves the answer empty.
  for (int32_t taken = 0; taken < count && position >= 0 && position < int32_t(numbers.size());
       ++taken, position += step) {
    vsDocInfo info;
    fillCachedInfo(*this, target, numbers[size_t(position)], position, info);
    output->add(new vPrm(info));
  }
  return 1;
}

int32_t vDataSocket::getDocInformationByNumber(int32_t moduleId, const vPrmList* input,
                                               vPrmList* output) {
  vsModule* module = vsModuleBase::moduleById(moduleId);
  if (module == nullptr || !selectModuleDatabase(moduleId, dbLaw)) return 0;
  vsDocInfo info;
  // There is no list position here, so the caller's value is 0. A missing document still gives a
  // record, with the message as its name.
  fillCachedInfo(*this, module, uint32_t(vsIntItem(input, 0)), 0, info);
  output->add(new vPrm(info));
  return 1;
}

// ------------------------------------------------------------------ code 14

int32_t vDataSocket::getDocName(int32_t moduleId, const vPrmList* input, vPrmList* output) {
  const uint32_t docNo = uint32_t(vsIntItem(input, 0));
  vsModule* module = vsModuleBase::moduleById(moduleId);
  // The request's own module stays chosen when it holds the document, when no friend does, or when
  // the module is unknown; in the last case the record carries the message for that.
  int32_t chosen = moduleId;
  if (module != nullptr && !orderHolds(module, kKindAll, docNo)) {
    const vRawArray<int32_t>& friends = module->getFriends();
    for (int32_t i = 0; i < friends.getCount(); ++i) {
      const int32_t friendId = friends[i];
      vsModule* other = vsModuleBase::moduleById(friendId);
      // A friend in which the user may not read the document is passed over before any attempt to
      // open it.
      if (other == nullptr || !canRead(friendId, docNo)) continue;
      if (!other->isActive()) {
        // The lock covers only the opening of the friend and is given back on both outcomes,
        // before the error text is handled.
        const int32_t locked = lockBaseRead("getDocName");
        const bool opened = locked && checkModule(friendId);
        if (locked) unlockBaseRead();
        if (!opened) {
          // The friend's failure is the module base's to show, not this
          // request's.
          vString text;
          getErrorText(text);
          if (vsModuleBase* base = vsModuleBase::instance())
            base->setError(erServe, text.c_str(), 0);
          // An error left standing would make serveRequest report the whole request as failed,
          // though another friend may still hold the document.
          clearError();
          continue;
        }
      }
      if (orderHolds(other, kKindAll, docNo)) {
        chosen = friendId;
        // The first friend in the module's list that holds the document wins.
        break;
      }
    }
  }
  appendDocInformation(chosen, docNo, output, 0);
  return 1;
}

// ------------------------------------------------------------------ code 68

namespace {

constexpr const char kLineEnd[] = "\r\n";

vString dateAndTime(uint32_t seconds) {
  vDateTime date;
  date.setSeconds(seconds);
  vString text(date.formatDate());
  text.appendChar(' ');
  text.append(date.formatTime());
  return text;
}

// A temporary status builds the text, so these messages take the same form as those a failed file
// open gives through getErrorText.
vString statusText(uint32_t code, const char* text) {
  vStatus status;
  status.setError(code, text);
  vString out;
  status.getErrorText(out);
  return out;
}

// Who changed each field: the "Owner" key of the field's section in the
// card's source file, or why the file cannot tell.
vString fieldOwners(vsModule* module, vsTemplate* main, uint32_t docNo) {
  vsModuleBase* base = vsModuleBase::instance();
  vsCard card;
  card.setDocNo(docNo);
  const vString path = card.getSourcePath(module->getSourcePath().c_str());
  vsDocLockList& locks = base->getDocLocks();
  // The base's own edit lock is given back for the check and taken again.
  vsDocLock* own = locks.findLock(path.c_str());
  const bool heldBefore = own != nullptr;
  // The key and the holder are copied before the unlock, because the lock is taken again from
  // these copies and own is not used after it.
  const uint32_t holder = heldBefore ? own->getSessionKey() : 0;
  const vsLockHolder names = heldBefore ? own->getHolder() : vsLockHolder();
  if (heldBefore) locks.unlockDocument(path.c_str(), holder, true);
  vString out;
  vsDocLock probe(path.c_str());
  if (!probe.lock()) {
    // Who holds it, never where the source lies on the server.
    out = vsDocLockRefusal(path.c_str());
  } else {
    // The probe only finds out whether someone else holds the document; the file is read after it
    // is released.
    probe.unlock();
    vFileStream file;
    if (!file.openRead(path.c_str())) {
      file.getErrorText(out);
    } else {
      std::unique_ptr<vsCardSections> sections(vsCardSections::create(&file));
      if (sections->getCount() == 0) {
        out = statusText(erDocLoad, vToCp1251("Нет карты.").c_str());
      } else {
        for (int32_t i = 0; i < main->getCount(); ++i) {
          vsField* field = main->item(i);
          // The same ids are left out as in getCardLog, so both texts list the same fields in the
          // same order.
          if (field->getId() <= 4) continue;
          vString line;
          line.format("%s : %s%s", field->getName().c_str(),
                      sections->getString(field->getSection().c_str(), "Owner", "").c_str(),
                      kLineEnd);
          out.append(line);
        }
      }
    }
  }
  // Each branch above must reach this line: a return added between the unlock and here would leave
  // the base without the lock it held.
  if (heldBefore) locks.lockDocument(path.c_str(), holder, &names);
  return out;
}

} // namespace

// Once the module and its database are found, two texts are added, the change times and the
// owners. Both are empty when the module has no main template, the user may not read the document
// or it has no record.
int32_t vDataSocket::getCardLog(int32_t moduleId, const vPrmList* input, vPrmList* output) {
  vsModule* module = vsModuleBase::moduleById(moduleId);
  if (module == nullptr || !selectModuleDatabase(moduleId, dbLaw)) return 0;
  vsTemplate* main = module->getMainTemplate();
  const uint32_t docNo = uint32_t(vsIntItem(input, 0));
  vsDocRecord doc;
  vString changes, owners;
  if (main != nullptr && canRead(moduleId, docNo) && vsReadDocRecord(docNo, doc)) {
    changes.format("%s : %s%s", vToCp1251("Загрузка").c_str(), dateAndTime(doc.loaded).c_str(),
                   kLineEnd);
    changes.append(vToCp1251("Изменения параметров").c_str());
    changes.append(kLineEnd);
    for (int32_t i = 0; i < main->getCount(); ++i) {
      vsField* field = main->item(i);
      const int32_t id = field->getId();
      if (id <= 4) continue;
      uint32_t changed = 0;
      // Fields 5 and 6 take their times from the DOC record itself; the others have field records
      // of their own.
      if (id == 5) {
        changed = doc.textChanged;
      } else if (id == 6) {
        // The lookup of a field's time starts from the current document, so the DOC record is read
        // again for each field. If that read fails, the time stays 0.
        changed = doc.nameChanged;
      } else if (vsReadDocRecord(docNo, doc)) {
        changed = vsDocFieldChanged(id);
      }
      vString line;
      line.format("%s : %s%s", field->getName().c_str(), dateAndTime(changed).c_str(), kLineEnd);
      changes.append(line);
    }
    owners = fieldOwners(module, main, docNo);
  }
  output->add(new vPrm(changes));
  output->add(new vPrm(owners));
  return 1;
}
