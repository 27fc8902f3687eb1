/*
 * Walks the change records in date order to gather the documents brought and changed in a period,
 * then drops from the sets what their records show to be repeated or older. The per-document part
 * takes the latest time among a document's record and its field records, and widens it to a range
 * over a set. Both loops over a set run on a copy of its members, so the set may be altered
 * meanwhile.
 */
#include "service/vschangeselection.h"

#include <algorithm>
#include <vector>

#include "foundation/vdatetime.h"
#include "foundation/vlongset.h"
#include "foundation/vprogress.h"
#include "foundation/vsync.h"
#include "service/vsupdatedescriptor.h"
#include "storage/vslawread.h"

namespace {

int32_t dayOf(uint32_t seconds) {
  vDateTime date;
  date.setSeconds(seconds);
  return date.toYmd();
}

std::vector<uint32_t> membersOf(vLongSet& set) {
  std::vector<uint32_t> out;
  out.reserve(size_t(set.getCount()));
  for (uint32_t n = set.first(); n != vLongSet::none; n = set.next()) out.push_back(n);
  return out;
}

} // namespace

uint32_t lastChangeSourceDate() {
  vsChangeRecords changes(vsChangeRecords::byReceived);
  return changes.last() ? changes.received() : 0;
}

bool collectChanges(vsUpdateDescriptor& d, vDateTime& start, vDateTime& end, vProgressSink* sink,
                    vStatus* status) {
  vsChangeRecords changes(vsChangeRecords::byDate);
  bool found = changes.from(start.getSeconds());
  if (!found) return false;

  const uint32_t first = changes.date();
  start.setSeconds(first);
  d.upTime.setSeconds(changes.received());
  d.endTime.setSeconds(changes.received());
  const int32_t lastDay = end.toYmd();
  if (lastDay < start.toYmd()) return false;
  if (sink) sink->begin(status, int32_t(end.getSeconds() - first));

  while (found) {
    const uint32_t date = changes.date();
    // Calendar days are compared, not times: with end at 10:00, a record of 18:00 that day is
    // still taken, and end moves to 18:00.
    if (dayOf(date) > lastDay) break;
    end.setSeconds(date);
    const uint32_t stamp = changes.received();
    // Source dates need not rise with the change dates, so both bounds are tested at each record.
    if (stamp < d.upTime.getSeconds()) d.upTime.setSeconds(stamp);
    if (stamp > d.endTime.getSeconds()) d.endTime.setSeconds(stamp);
    vLongSet received(64, 64), changed(64, 64);
    if (changes.broughtSet(received)) d.setNews.unite(received);
    if (changes.changedSet(changed)) d.setChanged.unite(changed);
    if (sink) sink->setPos(status, int32_t(date - first));
    found = changes.next();
  }

  d.setTexts = d.setNews;
  d.setTexts.unite(d.setChanged);
  const std::vector<uint32_t> changed = membersOf(d.setChanged);
  if (sink) sink->begin(status, int32_t(changed.size()));
  vsDocRecord doc;
  for (uint32_t docNo : changed) {
    // A document both brought and changed counts as new: it leaves setChanged but stays in
    // setTexts.
    if (d.setNews.contains(docNo)) {
      d.setChanged.remove(docNo);
    } else if (!vsReadDocRecord(docNo, doc)) {
      d.setTexts.remove(docNo);
    } else if (doc.textChanged < d.upTime.getSeconds()) {
      // The text is older than the earliest source date taken: with upTime 1000, a text time of
      // 900 drops out and 1000 stays.
      d.setTexts.remove(docNo);
    }
    if (sink) sink->step(status, 1);
  }
  return true;
}

uint32_t lastChangeTime(const vsDocRecord& doc) {
  uint32_t latest = std::max(doc.nameChanged, doc.textChanged);
  vsEachDocField([&](const vsDocFieldRecord& field) {
    latest = std::max(latest, field.changed);
    return true;
  });
  return latest;
}

void documentTimeRange(vLongSet& documents, uint32_t& earliest, uint32_t& latest) {
  earliest = vDateTime::maxValue;
  latest = 0;
  vsDocRecord doc;
  for (uint32_t docNo : membersOf(documents)) {
    // When no member has a record, earliest stays above latest.
    if (!vsReadDocRecord(docNo, doc)) continue;
    const uint32_t time = lastChangeTime(doc);
    if (time < earliest) earliest = time;
    if (time > latest) latest = time;
  }
}
