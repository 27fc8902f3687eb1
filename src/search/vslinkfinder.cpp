// The link finder: its currency record and the collections the link requests
// answer from (see vslinkfinder.h). The link index's scanning and saving are
// in vslinkindex.cpp.
#include "search/vslinkfinder.h"

#include <algorithm>
#include <cstring>

#include "foundation/varray.h"
#include "foundation/vbytes.h"
#include "foundation/vsync.h"
#include "recorddb/dbkey.h"
#include "recorddb/dbnav.h"
#include "recorddb/dbrecord.h"
#include "recorddb/dbschemas.h"
#include "recorddb/dbstatus.h"
#include "recorddb/dbtrans.h"

namespace {

constexpr size_t kTypeAt = 16;
constexpr size_t kLabelAt = 17;
constexpr size_t kToLabelAt = 21;

// Walks the DOCLABEL members of the current DOCNAV: visit(label, toLabel,
// status) answers false to stop.
template <class Visit>
void walkLabels(Visit visit) {
  vYield();
  if (d_setowner(navdb::DOCNAVLABEL) != S_OKAY) return;
  uint8_t member[vsNavLink::kLabelSize] = {};
  vYield();
  int status = d_firstmemberread(navdb::DOCNAVLABEL, member);
  while (status == S_OKAY) {
    if (!visit(int32_t(vGetLe32(member)), int32_t(vGetLe32(member + 4)), member[8])) return;
    vYield();
    status = d_nextmemberread(navdb::DOCNAVLABEL, member);
  }
}

bool holds(const vsNumberList& sorted, int32_t value) {
  const uint32_t* first = sorted.getItems();
  const uint32_t* last = first + sorted.getCount();
  return first && std::binary_search(first, last, uint32_t(value), [](uint32_t a, uint32_t b) {
           return int32_t(a) < int32_t(b);
         });
}

} // namespace

bool vsWalkNavLinks(int keyField, const vsNavKey& key,
                    const std::function<bool(const uint8_t* record, uint32_t address)>& visit) {
  const size_t own = keyField == navdb::NAVID ? 0 : 8;
  const size_t other = 8 - own;
  uint8_t rec[vsNavLink::kRecordSize] = {};
  vYield();
  int status = d_findkey(keyField, key.data());
  while (status == S_OKAY) {
    vYield();
    if (d_readrecord(rec) != S_OKAY) return false;
    if (std::memcmp(rec + own, key.data(), 8) != 0) return true;
    if (std::memcmp(rec + other, key.data(), 8) != 0) {
      DbAddr at = 0;
      if (d_getcurrent(&at) != S_OKAY || !visit(rec, at)) return false;
      // The visit may have moved the currency: the link is current again.
      vYield();
      if (d_setcurrent(&at) != S_OKAY) return false;
    }
    vYield();
    status = d_nextkey(keyField);
  }
  return status >= 0;
}

vsNavKey vsMakeNavKey(uint32_t document, uint32_t module) {
  vsNavKey key{};
  vPutLe32(key.data(), document);
  vPutLe32(key.data() + 4, module);
  return key;
}

// ---------------------------------------------------------------- finder

vsLinkFinder::vsLinkFinder(int32_t moduleId) : vFindStream(nullptr, 0), moduleId(moduleId) {
  const vsNavKey own{};
  uint8_t rec[vsNavLink::kRecordSize] = {};
  vYield();
  if (d_findkey(navdb::NAVID, own.data()) == S_OKAY && d_readrecord(rec) == S_OKAY)
    storedNumber = number = vGetLe32(rec + kLabelAt);
}

vsLinkFinder::~vsLinkFinder() = default;

bool vsLinkFinder::storeNumber() {
  if (number == storedNumber) return true;
  uint8_t rec[vsNavLink::kRecordSize] = {};
  vPutLe32(rec + kLabelAt, number);
  const vsNavKey own{};
  vYield();
  if (d_transbegin("Start") != S_OKAY) return false;
  vYield();
  const int found = d_findkey(navdb::NAVID, own.data());
  int status = found == S_OKAY       ? d_writerecord(rec)
               : found == S_NOTFOUND ? d_createrecord(navdb::DOCNAV, rec)
                                     : found;
  if (status == S_OKAY) status = d_transend();
  if (status != S_OKAY) {
    d_transabort();
    return false;
  }
  storedNumber = number;
  return true;
}

// ---------------------------------------------------------------- collections

void vsLinkFinder::collectLinks(vArray& receiver, uint32_t document, uint32_t module,
                                vsNumberList* labels) {
  const vsNavKey k = vsMakeNavKey(document, module ? module : uint32_t(moduleId));
  const bool anyLabel = labels == nullptr || labels->getCount() == 0;
  if (!anyLabel) {
    uint32_t* items = labels->getItems();
    std::sort(items, items + labels->getCount(),
              [](uint32_t a, uint32_t b) { return int32_t(a) < int32_t(b); });
  }
  // Outgoing links name their target; incoming ones their source.
  for (const bool outgoing : {true, false}) {
    vsWalkNavLinks(outgoing ? navdb::NAVID : navdb::NAVTOID, k, [&](const uint8_t* rec, uint32_t) {
      const uint32_t otherDoc = vGetLe32(rec + (outgoing ? 8 : 0));
      const uint32_t otherModule = vGetLe32(rec + (outgoing ? 12 : 4));
      const char kind = char(rec[kTypeAt]);
      const int32_t value = outgoing ? 1 : 0;
      if (anyLabel) {
        const int32_t label = int32_t(vGetLe32(rec + (outgoing ? kLabelAt : kToLabelAt)));
        receiver.add(new vsLinkRecord(otherModule, otherDoc, label, kind, value));
        return true;
      }
      walkLabels([&](int32_t label, int32_t toLabel, uint8_t) {
        const int32_t here = outgoing ? toLabel : label;
        if (!holds(*labels, here)) return true;
        receiver.add(
            new vsLinkRecord(otherModule, otherDoc, outgoing ? label : toLabel, kind, value));
        return false;
      });
      return true;
    });
  }
}

void vsLinkFinder::collectBackLinks(vArray& receiver, uint32_t document, uint32_t module) {
  const vsNavKey k = vsMakeNavKey(document, module ? module : uint32_t(moduleId));
  for (const bool outgoing : {true, false}) {
    vsWalkNavLinks(outgoing ? navdb::NAVID : navdb::NAVTOID, k, [&](const uint8_t* rec, uint32_t) {
      const uint32_t otherDoc = vGetLe32(rec + (outgoing ? 8 : 0));
      const uint32_t otherModule = vGetLe32(rec + (outgoing ? 12 : 4));
      const char kind = char(rec[kTypeAt]);
      // Confirmed by the other document's text.
      const uint8_t seen = outgoing ? vsNavLink::kSeenInTarget : vsNavLink::kSeenInSource;
      walkLabels([&](int32_t label, int32_t toLabel, uint8_t status) {
        if (status & seen) {
          const int32_t here = outgoing ? toLabel : label;
          const int32_t there = outgoing ? label : toLabel;
          receiver.add(new vsLinkRecordEx(otherModule, otherDoc, here, kind, there));
        }
        return true;
      });
      return true;
    });
  }
}
