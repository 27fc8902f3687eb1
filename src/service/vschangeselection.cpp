#include "service/vschangeselection.h"

#include <vector>

#include "foundation/vbytes.h"
#include "foundation/vdatetime.h"
#include "foundation/vlongset.h"
#include "foundation/vprogress.h"
#include "foundation/vsync.h"
#include "recorddb/dbkey.h"
#include "recorddb/dbnav.h"
#include "recorddb/dbrecord.h"
#include "recorddb/dbschemas.h"
#include "recorddb/dbstatus.h"
#include "service/vsupdatedescriptor.h"
#include "storage/vslawrecords.h"
#include "storage/vslinechain.h"

using namespace lawrec;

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

// The DOC record of the number read into doc (kDocSize bytes); it is then
// the current record.
bool readDoc(uint32_t docNo, uint8_t* doc) {
  vYield();
  if (d_findkey(lawdb::DOCID, &docNo) != S_OKAY) return false;
  vYield();
  return d_readrecord(doc) == S_OKAY;
}

} // namespace

uint32_t lastChangeSourceDate() {
  std::vector<uint8_t> rec(kChangeSize, 0);
  vYield();
  if (d_lastkeyread(lawdb::DBCDLC, rec.data()) != S_OKAY) return 0;
  return vGetLe32(rec.data() + 4);
}

bool collectChanges(vsUpdateDescriptor& d, vDateTime& start, vDateTime& end, vProgressSink* sink,
                    vStatus* status) {
  std::vector<uint8_t> rec(kChangeSize, 0);
  uint8_t key[4];
  vPutLe32(key, start.getSeconds());
  vYield();
  int found = d_findkeyread(lawdb::DBCDATE, key, rec.data());
  if (found == S_NOTFOUND) {
    vYield();
    found = d_nextkeyread(lawdb::DBCDATE, rec.data());
  }
  if (found != S_OKAY) return false;

  const uint32_t first = vGetLe32(rec.data());
  start.setSeconds(first);
  d.upTime.setSeconds(vGetLe32(rec.data() + 4));
  d.endTime.setSeconds(vGetLe32(rec.data() + 4));
  const int32_t lastDay = end.toYmd();
  if (lastDay < start.toYmd()) return false;
  if (sink) sink->begin(status, int32_t(end.getSeconds() - first));

  while (found == S_OKAY) {
    const uint32_t date = vGetLe32(rec.data());
    if (dayOf(date) > lastDay) break;
    end.setSeconds(date);
    const uint32_t stamp = vGetLe32(rec.data() + 4);
    if (stamp < d.upTime.getSeconds()) d.upTime.setSeconds(stamp);
    if (stamp > d.endTime.getSeconds()) d.endTime.setSeconds(stamp);
    vLongSet received(64, 64), changed(64, 64);
    if (loadSetFromChain(received, vsChangeGetSet, rec.data())) d.setNews.unite(received);
    if (loadSetFromChain(changed, vsChangeChangeSet, rec.data())) d.setChanged.unite(changed);
    if (sink) sink->setPos(status, int32_t(date - first));
    vYield();
    found = d_nextkeyread(lawdb::DBCDATE, rec.data());
  }

  d.setTexts = d.setNews;
  d.setTexts.unite(d.setChanged);
  const std::vector<uint32_t> changed = membersOf(d.setChanged);
  if (sink) sink->begin(status, int32_t(changed.size()));
  uint8_t doc[kDocSize] = {};
  for (uint32_t docNo : changed) {
    if (d.setNews.contains(docNo)) {
      d.setChanged.remove(docNo);
    } else if (!readDoc(docNo, doc)) {
      d.setTexts.remove(docNo);
    } else if (vGetLe32(doc + kDocDlcTextAt) < d.upTime.getSeconds()) {
      d.setTexts.remove(docNo);
    }
    if (sink) sink->step(status, 1);
  }
  return true;
}

uint32_t lastChangeTime(const uint8_t* doc) {
  uint32_t latest = vGetLe32(doc + kDocDlcNameAt);
  const uint32_t text = vGetLe32(doc + kDocDlcTextAt);
  if (text > latest) latest = text;
  vYield();
  if (d_setowner(lawdb::DOCFLD) != S_OKAY) return latest;
  uint8_t field[kFieldSize] = {};
  vYield();
  int status = d_firstmemberread(lawdb::DOCFLD, field);
  while (status == S_OKAY) {
    const uint32_t changed = vGetLe32(field + kFieldChangeAt);
    if (changed > latest) latest = changed;
    vYield();
    status = d_nextmemberread(lawdb::DOCFLD, field);
  }
  return latest;
}

void documentTimeRange(vLongSet& documents, uint32_t& earliest, uint32_t& latest) {
  earliest = vDateTime::maxValue;
  latest = 0;
  uint8_t doc[kDocSize] = {};
  for (uint32_t docNo : membersOf(documents)) {
    if (!readDoc(docNo, doc)) continue;
    const uint32_t time = lastChangeTime(doc);
    if (time < earliest) earliest = time;
    if (time > latest) latest = time;
  }
}
