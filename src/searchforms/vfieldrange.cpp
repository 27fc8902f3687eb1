/*
 * Asks a module for a field's lowest and highest values and hands them on as texts for two edits.
 * Each item of the answer is decoded into two integers, formatted for the page type and passed to
 * onRange; a null notification closes the answer. The outcome is carried between notifications in
 * the taken flag and the last fault, which ask resets before it sends.
 */
#include "searchforms/vfieldrange.h"

#include <cstdio>

#include "connect/vconnglobals.h"
#include "connect/vinfomodule.h"
#include "foundation/vdatetime.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "protocol/vsprotocol.h"
#include "searchforms/vsearchpages.h"

// The two outputs are written only on success, so a refused item leaves the caller's values alone.
bool vDecodeFieldRange(const vPrm* item, int32_t& lowest, int32_t& highest, vRangeFault* fault) {
  auto refuse = [fault](vRangeFault f) {
    if (fault) *fault = f;
    return false;
  };
  if (!item) return refuse(rfEmpty);
  if (item->getType() != vPrm::typeBinary) return refuse(rfNotBinary);
  if (!item->getData() || item->getSize() <= 0) return refuse(rfBroken);
  vMemStream in(0, 64);
  in.writeBlock(item->getData(), uint32_t(item->getSize()));
  // Reading starts at the stream's current position, which after the write is the end; without the
  // rewind there would be nothing to read.
  in.seek(0);
  vPrmList pair;
  if (!pair.get(&in)) return refuse(rfBroken);
  if (pair.getCount() < 2) return refuse(rfNotNumbers);
  for (int32_t i = 0; i < 2; ++i)
    if (pair.getPrm(i)->getType() != vPrm::typeInt) return refuse(rfNotNumbers);
  lowest = pair.getInt(0);
  highest = pair.getInt(1);
  if (fault) *fault = rfNone;
  return true;
}

vString vFieldRangeText(int32_t pageType, int32_t value) {
  if (value == 0) return vString();
  char text[24];
  if (pageType == spNumber) {
    std::snprintf(text, sizeof text, "%d", int(value));
    return vString(text);
  }
  int y = 0, m = 0, d = 0;
  if (pageType == spLongDate) {
    vDate date;
    date.setDayNumber(uint32_t(value));
    y = date.getYear(), m = date.getMonth(), d = date.getDay();
  } else {
    // Seconds go over 2^31 after 1969: the value is the unsigned count.
    vDateTime t;
    t.setSeconds(uint32_t(value));
    const int32_t ymd = t.toYmd();
    // The packed date is taken apart by decimal places: 20240315 gives year 2024, month 3, day 15.
    y = ymd / 10000, m = ymd / 100 % 100, d = ymd % 100;
  }
  std::snprintf(text, sizeof text, "%02d.%02d.%04d", d, m, y);
  return vString(text);
}

vFieldRange::~vFieldRange() {
  stop();
}

bool vFieldRange::ask(vInfoModule* module, int32_t fieldId) {
  if (!module) return false;
  taken = false;
  lastFault = rfNone;
  auto* list = new vPrmList;
  list->add(new vPrm(fieldId));
  return module->request(RQ_GETFIELDVALUES, list, this, 0);
}

void vFieldRange::stop() {
  while (cancelWindowRequests(this)) {}
}

bool vFieldRange::isWaiting() {
  return isWindowWaiting(this);
}

void vFieldRange::onNotify(uint32_t, const void* value) {
  // A fault recorded while decoding is kept here; rfEmpty is set only if no range was taken and no
  // fault is known.
  if (!value) {
    // The end: an answer without a readable item leaves the edits as they are.
    if (!taken && lastFault == rfNone) lastFault = rfEmpty;
    taken = false;
    return;
  }
  int32_t lowest = 0, highest = 0;
  // A refused item stores its fault and returns before onRange, so the edits are not touched.
  if (!vDecodeFieldRange(static_cast<const vPrm*>(value), lowest, highest, &lastFault)) return;
  taken = true;
  if (onRange) onRange(vFieldRangeText(pageType, lowest), vFieldRangeText(pageType, highest));
}
