// Reading a module's "law" database by what its records hold: the documents,
// their field records and date values, the change records of the updates, the
// parameter records and the value dictionaries. The record layouts stay inside
// module storage; the request service and the search engine read through
// these calls.
//
// Every call works on the engine's current database (the caller selects the
// module's law database first) and, as the engine's own reads do, leaves the
// record it read the current one, so that the sets it owns (a document's name
// chain and field records, a dictionary entry's line chain) can be read next.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/vstring.h"

class vLongSet;
class vsVersionInfo;

// ---- documents

struct vsDocRecord {
  uint32_t number = 0;
  uint32_t length = 0;      // of the text
  uint32_t loaded = 0;      // when the document first came in
  uint32_t nameChanged = 0; // when its name, attachments or status last changed
  uint32_t textChanged = 0; // when its text last changed
  uint16_t status = 0;
};

// The record of document docNo; false when there is none or the engine fails.
bool vsReadDocRecord(uint32_t docNo, vsDocRecord& doc);
// Whether document docNo has a record (the record is not read, but current).
bool vsDocRecordExists(uint32_t docNo);
// The documents in the order of their numbers: the first, the last, and the
// one after the document record read last. False at the end, and when the
// engine fails (failed, when given, then set).
bool vsFirstDocRecord(vsDocRecord& doc, bool* failed = nullptr);
bool vsLastDocRecord(vsDocRecord& doc, bool* failed = nullptr);
bool vsNextDocRecord(vsDocRecord& doc, bool* failed = nullptr);

// The field records of the current document: each field's id, type and the
// time its values last changed, in stored order, while visit answers true.
// False when the document's field set cannot be read.
struct vsDocFieldRecord {
  int32_t fieldId = 0;
  uint16_t type = 0;
  uint32_t changed = 0;
};
bool vsEachDocField(const std::function<bool(const vsDocFieldRecord&)>& visit);
// The current document's name chain: part 1 its name, part 2 the reference
// text of its attachments, part 0 both joined; empty when it cannot be read.
vString vsDocNamePart(int32_t part);
// When the current document's field fieldId last changed; 0 without it.
uint32_t vsDocFieldChanged(int32_t fieldId);
// The newest date among the current document's values of the date field
// fieldId; 0 when the field is not a date field or the document has none.
uint32_t vsNewestDocDate(int32_t fieldId);

// The lowest and the highest date any document holds in field fieldId (date,
// long date or number fields); both 0 when none does.
void vsDateValueRange(int32_t fieldId, uint32_t& low, uint32_t& high);
// The documents whose value of field fieldId lies in [low, high], in the
// order of the values, while visit answers true.
void vsEachDateValueDocument(int32_t fieldId, uint32_t low, uint32_t high,
                             const std::function<bool(uint32_t docNo)>& visit);

// ---- the change records of the updates

// A cursor over the change records, one per update received: the date the
// update was made at (its key), the time it was received here, and the sets
// of the documents it brought and changed.
class vsChangeRecords {
 public:
  // The order of the walk: by the update's date, or by the time received.
  enum Order { byDate, byReceived };
  explicit vsChangeRecords(Order order);
  ~vsChangeRecords();
  vsChangeRecords(const vsChangeRecords&) = delete;
  vsChangeRecords& operator=(const vsChangeRecords&) = delete;

  bool first();
  bool last();
  bool next();
  bool prev();
  // The record whose key is at, else the first after it.
  bool from(uint32_t at);
  // Whether the last step ended on an engine error rather than at the end.
  bool failed() const;

  uint32_t date() const;
  uint32_t received() const;
  // The documents the update brought, and those it changed; false when the
  // set is damaged (the set then holds what could be read).
  bool broughtSet(vLongSet& set) const;
  bool changedSet(vLongSet& set) const;

 private:
  bool step(int status);
  int key;
  int status = 0;
  std::vector<uint8_t> rec;
};

// ---- parameter records

// The set of the parameter record of the kind (2: the module's documents);
// false when there is no such record or its set is damaged.
bool vsReadParamSet(uint8_t kind, vLongSet& set);
// Stores the version description into the parameter record of kind 0 (made
// when missing); firstVersion also marks the module's set record (kind 2 to 4)
// as a received module's. Runs inside the caller's transaction; false when
// the engine fails.
bool vsStoreVersionRecord(vsVersionInfo& info, bool firstVersion);

// ---- value dictionaries

// A cursor over the values of the card fields, by their key: a field id and
// the first characters of the text (64 for the line dictionary and rubric
// nodes, 14 for short values), the rest of the text in a line chain.
class vsValueRecord {
 public:
  // The line dictionary (one entry per text, with its documents), the short
  // values (one record per document and value) and the rubric tree's nodes
  // (with the documents of the node and of those below it).
  enum Kind { line, shortLine, rubric };
  explicit vsValueRecord(Kind kind);
  ~vsValueRecord();
  vsValueRecord(const vsValueRecord&) = delete;
  vsValueRecord& operator=(const vsValueRecord&) = delete;

  // The record of the key (field id, text cut to the kind's name width);
  // false when missing, the engine then standing where the key would be.
  // A null text, with toEnd false, is a key before the field's first value,
  // with toEnd true one after its last.
  bool find(int32_t fieldId, const char* text, bool toEnd = false);
  // The same with the text cut to its first chars characters.
  bool findPrefix(int32_t fieldId, const char* text, int32_t chars);
  // By the entry's id (line dictionary and rubric nodes).
  bool findId(uint32_t id);
  bool next();
  bool prev();
  // Whether the last read found nothing, rather than failing.
  bool missing() const;

  // Rubric nodes: the first child of the current node, the next child, the
  // parent; each becomes the current record. isTopNode: the node has no
  // parent.
  bool firstChild();
  bool nextChild();
  bool parent();
  bool isTopNode();
  // The field's root node (rubric) as the current record.
  bool findRoot(int32_t fieldId);
  // Reads the current record again (after a walk moved elsewhere).
  bool reread();

  uint32_t id() const;
  int32_t fieldId() const;
  // The first characters of the text kept in the record itself.
  vString name() const;
  // The whole text: the name and the rest from the record's line chain.
  bool text(vString& text) const;
  // The documents of a dictionary entry or rubric node; false when damaged.
  bool documents(vLongSet& set) const;
  // The document owning a short value record (the current record moves to
  // the document on the way).
  bool ownerDocument(uint32_t& docNo) const;

 private:
  bool read(int status);
  Kind kind;
  int status = 0;
  std::vector<uint8_t> rec;
};
