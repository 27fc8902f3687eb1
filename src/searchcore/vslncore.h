// Link records and sorted link lists: how a link between documents travels
// from the database service to the workstation. The link requests answer
// lists of records; the navigator and link scheme read them back and build
// records of their own. The link index keeps small number lists per record.
#pragma once

#include <cstdint>

#include "foundation/varray.h"
#include "foundation/vdatetime.h"
#include "foundation/vstring.h"

class vStream;

// A growable array of 32-bit numbers with a forward search.
class vsNumberList : public vRawArray<uint32_t> {
 public:
  vsNumberList() : vRawArray(10, 10) {}
  // The first index at or after `from` whose number equals value, or -1.
  int32_t indexOf(uint32_t value, int32_t from = 0) const;
};

// One link end: the document at the other end, its anchor, kind, a display
// text and a date.
//
// Stored forms, little-endian (short: vsLinkRecord, wide: vsLinkRecordEx):
//   #  field     short                          wide
//   1  module    u32                            u32
//   2  document  u32                            u32
//   3  label     u32                            u32
//   4  kind      1 byte (signed)                1 byte
//   5  text      u32 length + characters        the same
//   6  status    u32                            u32
//   7  value     1 byte (low byte; read as      u32
//                0..255)
//   8  date      u32 seconds since 1901-01-01   the same
// `numbers` is not stored.
class vsLinkRecord : public vStatus {
 public:
  // Used before get(): empty text, date 1901-01-01 00:00:00, no numbers.
  vsLinkRecord();
  // kind = kindLetter - 'a'.
  vsLinkRecord(uint32_t module, uint32_t document, int32_t label, char kindLetter, int32_t value);

  bool get(vStream* cli) override;
  bool put(vStream* cli) override;

  void setText(const char* text, int32_t status);
  void setModule(uint32_t id) { module = id; }

  uint32_t getModule() const { return module; }
  uint32_t getDocument() const { return document; }
  int32_t getLabel() const { return label; }
  int32_t getStatus() const { return status; }
  int32_t getKind() const { return kind; }
  int32_t getValue() const { return value; }
  vString getText() const { return text; }
  vDateTime& getDate() { return date; }
  vsNumberList& getNumbers() { return numbers; }

 protected:
  bool putHead(vStream* cli);
  bool getHead(vStream* cli);

  uint32_t module = 0;
  uint32_t document = 0;
  int32_t label = 0;
  int32_t status = 0;
  int8_t kind = 0;
  int32_t value = 0;
  vString text;
  vDateTime date;
  vsNumberList numbers;
};

// The same record in the wide form: `value` as a full u32.
class vsLinkRecordEx : public vsLinkRecord {
 public:
  using vsLinkRecord::vsLinkRecord;
  bool get(vStream* cli) override;
  bool put(vStream* cli) override;
};

// Owned link records sorted by (module, document), unsigned ascending, at most
// one record per document. Stored form: u32 count, then each record's short
// form.
class vsLinkList : public vSortedArray {
 public:
  vsLinkList() : vSortedArray(10, 10) {}

  bool get(vStream* cli) override;
  // Inserts at the sorted position; a record whose document is already
  // present is deleted instead. True in both cases.
  bool add(vStatus* const& item) override;
  int compare(const void* a, const void* b) override;

  vsLinkRecord* record(int32_t i) { return static_cast<vsLinkRecord*>(getItem(i)); }

 protected:
  vStatus* newItem() override { return new vsLinkRecord; }
};

// Reorders the records for display: by kind as an unsigned byte (kind -1 after
// every letter), then by value (signed). Not stable; the list is no longer in
// key order afterwards and is only walked or written.
void sortLinkList(vsLinkList& list);
