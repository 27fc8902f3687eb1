/*
 * Turns a stored bookmark into search criteria. The descriptor's bytes are unpacked into an
 * optional parameter list and an optional document set; a list item becomes one criterion built on
 * its set, while a query item has its parameters filled into the sheet. An item of another kind,
 * or one whose descriptor cannot be read, adds nothing.
 */
#include "lists/vbookmarkcriteria.h"

#include <string>

#include "foundation/vstream.h"
#include "lists/vsmarceritem.h"
#include "searchcore/vsearchcond.h"
#include "searchforms/vparamlistmodel.h"
#include "searchforms/vsearchcriterion.h"
#include "searchforms/vsearchsheetcore.h"

bool vReadBookmarkParts(const vsMarcerItem& item, vBookmarkParts& out) {
  const vsMarcerDescriptor* d = item.getDescriptor();
  // The fixed header takes six bytes: the 4-byte module id, the kind and the flags.
  if (!d || d->bytes.size() < 6) return false;
  vMemStream stream(uint32_t(d->bytes.size()) + 16, 1024);
  stream.writeBlock(d->bytes.data(), uint32_t(d->bytes.size()));
  stream.seek(0);
  int32_t moduleId = 0;
  uint8_t kind = 0, flags = 0;
  if (!stream.readInt(moduleId) || !stream.readByte(kind) || !stream.readByte(flags)) return false;
  // The parts follow one another without offsets, so the parameter list must be read first even
  // when only the set is wanted.
  if (flags & 1) {
    out.parameters = std::make_unique<vPrmList>();
    if (!out.parameters->get(&stream)) return false;
  }
  if ((flags & 2) && item.kind() == vsMarcerItem::kindList) {
    out.documents = std::make_unique<vDocSet>();
    if (!out.documents->get(&stream)) return false;
  }
  return true;
}

std::unique_ptr<vSearchCriterion> vDocListCriterion(const vsMarcerItem& item) {
  if (item.kind() != vsMarcerItem::kindList) return nullptr;
  vBookmarkParts parts;
  if (!vReadBookmarkParts(item, parts) || !parts.documents) return nullptr;
  return std::make_unique<vSearchCriterion>(
      new vDocSetCondition(vTargetSpecial, sfDocumentSet, item.getBaseName().c_str(),
                           parts.documents.get()),
      1);
}

int32_t vAddBookmarkTo(const vsMarcerItem& item, vSearchSheetCore& sheet, vParamListModel& list) {
  if (item.kind() == vsMarcerItem::kindList) {
    std::unique_ptr<vSearchCriterion> c = vDocListCriterion(item);
    return c ? list.addCriterion(std::move(c)) : 0;
  }
  if (item.kind() != vsMarcerItem::kindQuery) return 0;
  vBookmarkParts parts;
  if (!vReadBookmarkParts(item, parts) || !parts.parameters) return 0;
  // Counting around the fill leaves out criteria already there: 2 before and 5 after give 3.
  const int32_t before = sheet.criteriaList().count() + sheet.exclusionList().count();
  sheet.fillParameters(parts.parameters.get());
  const int32_t taken = sheet.criteriaList().count() + sheet.exclusionList().count() - before;
  sheet.runQuery(vSearchSheetCore::modeCount);
  return taken;
}
