// The range of a date, long-date or number field: its lowest and highest
// values, which the range page of the search card shows in its two edits
// before anything is typed. The page's window asks through this unit and
// shows the texts it hands back; the tests drive it without a display.
//
// Request (the field values request, 88): int field id.
// Answer: one binary item, the serialised record of two integers:
//   offset 0  u32  count (2)
//   offset 4  u8   1, i32 lowest
//   offset 9  u8   1, i32 highest
// A date field's values are seconds (vDateTime), a long date's day numbers
// (vDate), a number field's the numbers themselves; 0 is "no value".
#pragma once

#include <cstdint>
#include <functional>

#include "connect/vclient.h"
#include "foundation/vstring.h"

class vInfoModule;
class vPrm;

// Why an answer gave no range.
enum vRangeFault : int32_t {
  rfNone = 0,
  rfEmpty,      // the answer ended without an item
  rfNotBinary,  // the item is not a binary value
  rfBroken,     // the item's record does not read (cut short, bad type byte)
  rfNotNumbers, // fewer than two items, or not integers
};

// Reads one answer item into the two values; false with the fault otherwise.
bool vDecodeFieldRange(const vPrm* item, int32_t& lowest, int32_t& highest, vRangeFault* fault);

// The text an edit of the page shows for a value of a field of the page
// type (vSearchPageType: spNumber, spDate, spLongDate): the number, or the
// date as "DD.MM.YYYY"; empty for 0 (the edit is left as it is).
vString vFieldRangeText(int32_t pageType, int32_t value);

class vFieldRange : public vAnswerTarget {
 public:
  explicit vFieldRange(int32_t pageType = 0) : pageType(pageType) {}
  vFieldRange(const vFieldRange&) = delete;
  vFieldRange& operator=(const vFieldRange&) = delete;
  // Cancels its request.
  ~vFieldRange() override;
  // Asks the module for the field's range; false when nothing was sent.
  bool ask(vInfoModule* module, int32_t fieldId);
  void stop();
  bool isWaiting();
  // The texts of the two values (vFieldRangeText), once the answer's item
  // has read.
  std::function<void(const vString& lowest, const vString& highest)> onRange;
  // The fault of the last answer (rfNone after a range was handed on).
  vRangeFault fault() const { return lastFault; }

  void onNotify(uint32_t code, const void* value) override;

 private:
  int32_t pageType;
  bool taken = false; // the current answer gave its range
  vRangeFault lastFault = rfNone;
};
