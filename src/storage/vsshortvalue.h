// The short-text value cursor: walks the values of a ShortLine field
// (PSHVALUE records of a module's "law" database, keyed by the field id and
// the first 14 characters) in groups, a group being the neighbouring keys
// whose full texts agree in their first 14 characters, sorted by strcmp and
// without duplicates. Used by the field-value request for ShortLine fields.
// Works on the engine's current database and moves its currency.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/vstatus.h"
#include "foundation/vstring.h"

class vsShortValueCursor : public vStatus {
 public:
  // Finds the value of the field whose first 14 characters are those of
  // start (with no start: a key before the field's first value, backwards
  // one after its last); collects the group around it (backwards or
  // forwards). With a target text
  // in the group it becomes current and the answer is 1; otherwise the
  // group's size (0 when the key is not found: the engine then stands where
  // the key would be, for next or prev).
  int32_t open(int32_t fieldId, const char* start, bool backward, const char* target);
  // The next value: 1 inside the group; past its end the following group
  // is collected and its size answered (0 at the end of the key).
  int32_t next();
  // The same backwards; a new group is entered at its last value.
  int32_t prev();
  // The current text, or null past the group.
  const vString* current() const;
  // The field id of the record read last.
  int32_t fieldId() const;
  const std::vector<vString>& group() const { return values; }

 private:
  bool readFull(vString& text);
  bool sameGroup(const vString& a, const vString& b) const;
  void addToGroup(const vString& text);
  void extendGroup(const vString& first, bool forward);
  int32_t collect(bool forward);

  int32_t position = 0;
  uint8_t* key = nullptr;
  uint8_t keyBuffer[17] = {};
  std::vector<vString> values;
};
