// Field values of a document's card: for one field of the card's template the
// list of value texts, when and by whom the field was last modified, whether
// it has an anchor in the document text, and its attachments.
//
// Cards (vscard.h) hold one value per field of their template; the document
// store, the request service and the card editor read and change them, and
// the field anchors of a body gather changed values per document
// (vsDocValuesList).
#pragma once

#include <cstdint>

#include "foundation/varray.h"
#include "foundation/vdatetime.h"
#include "foundation/vstatus.h"
#include "foundation/vstring.h"

class vLongSet;
class vPrmList;
class vStream;
class vsField;

// One field's value.
//
// Stream form (get/put; little-endian):
//   offset 0  u16  n, the number of value texts
//   offset 2  ...  n strings, each u32 length L and L characters (1251),
//                  no terminator
// Only the texts travel here; date, owner, linked flag and attachments travel
// in the card's sections (vscard.h).
class vsFieldValue : public vStatus {
 public:
  // No values, empty texts, date 1901-01-01 00:00:00, flags false. The
  // field is not owned and must outlive the value.
  explicit vsFieldValue(vsField* field = nullptr);
  // Copies field, date, linked and changed flags, owner and the value texts;
  // not the attachment list.
  vsFieldValue(const vsFieldValue& other);
  vsFieldValue& operator=(const vsFieldValue&) = delete;
  ~vsFieldValue() override;

  bool get(vStream* stream) override;
  bool put(vStream* stream) override;

  void assign(const vsFieldValue& other);

  // A Rubric text has each '\'-separated part trimmed; any other text is
  // trimmed. A multi-valued field (or one holding no value yet) appends it,
  // a single-valued one replaces value 0.
  void addValue(const char* text);
  // A typed text: folded to the field's compare case; a text equal to
  // dictionary item n (from 1) is stored as the decimal n. Then addValue.
  void addText(const char* text);
  // Value i, or dictionary item n when value i is a decimal n within the
  // dictionary.
  vString getDisplay(int32_t i) const;
  // False for a required field whose value 0 is empty, and for a Date or
  // LongDate value that does not read as a date.
  bool check() const;
  bool isEmpty() const;
  // Counts or any text differ (case-sensitive).
  bool differs(const vsFieldValue& other) const;
  // Reads "DD.MM.YYYY HH:MM:SS" (date at the start, time in the last eight
  // characters); the date is changed only when both read.
  bool setModified(const char* text);

  vsField* getField() const { return field; }
  // The field's position in its template (0 without a field): the key of
  // the card's value list.
  int32_t getNumber() const;
  const vString& getValue(int32_t i) const;
  int32_t getCount() const { return values.getCount(); }
  vArrayOf<vString>& getValues() { return values; }
  void clearValues() { values.deleteAll(); }
  const vDateTime& getDate() const { return date; }
  void setDate(const vDateTime& d) { date.assign(d); }
  const vString& getOwner() const { return owner; }
  void setOwner(const char* text) { owner.assign(text); }
  const vString& getAttachment() const { return attachment; }
  void setAttachment(const char* text) { attachment.assign(text); }
  void clearAttachment() { attachment.clear(); }
  // Appends name '|' file '|' to the attachment list.
  void appendPair(const char* name, const char* file);
  bool isLinked() const { return linked != 0; }
  void setLinked(bool on) { linked = on ? 1 : 0; }
  bool isChanged() const { return changed != 0; }
  void setChanged(bool on) { changed = on ? 1 : 0; }

  // Value i read as a date DD.MM.YYYY; 1901-01-01 when it does not read.
  vDateTime getDateValue(int32_t i) const;
  // Value i read as a long date; the empty date when it does not read.
  vDate getLongDateValue(int32_t i) const;

 private:
  friend class vsFieldValueList;

  vsField* field;
  int32_t sortKey; // the field's number when the value was made
  vDateTime date;
  vArrayOf<vString> values;
  vString attachment;
  vString owner;
  int32_t linked = 0;
  int32_t changed = 0;
};

// A card's values, one per field, in the order of the fields' numbers in the
// template (compared as signed 32-bit numbers). The list owns its values.
class vsFieldValueList : public vSortedArray {
 public:
  vsFieldValueList();
  // A deep copy of the items.
  vsFieldValueList(const vsFieldValueList& other);
  vsFieldValueList& operator=(const vsFieldValueList&) = delete;
  ~vsFieldValueList() override;

  int compare(const void* a, const void* b) override;
  const void* getKey(vStatus* item) override;

  vsFieldValue* item(int32_t i) { return static_cast<vsFieldValue*>(getItem(i)); }
  // Linear search by field id; null when absent.
  vsFieldValue* findByField(int32_t id);
  // The value of a field number (binary search); null when absent.
  vsFieldValue* findByNumber(int32_t number);
  // Item i whose date is zero, whose owner is empty, or which differs from
  // item i of the old list gets the date and the owner; true when any did.
  bool stampChanges(vsFieldValueList* old, const vDateTime& date, const char* owner);
  bool anyLinked();

 protected:
  vStatus* newItem() override { return new vsFieldValue; }
};

// The values of one document, gathered from field anchors.
class vsDocValues : public vsFieldValueList {
 public:
  explicit vsDocValues(uint32_t docNo = 0) : docNo(docNo) {}
  uint32_t getDocNo() const { return docNo; }

 private:
  friend class vsDocValuesList;

  uint32_t docNo;
};

// Values of several documents, sorted by document number.
class vsDocValuesList : public vSortedArray {
 public:
  int compare(const void* a, const void* b) override;
  const void* getKey(vStatus* item) override;

  vsDocValues* item(int32_t i) { return static_cast<vsDocValues*>(getItem(i)); }
  vsDocValues* findDoc(uint32_t docNo);
  // For every number of the set, ascending: the document's entry (made when
  // missing) receives a copy of the value unless it already has a value of
  // that field number. Nothing happens without a set or a value.
  void addValue(vLongSet* numbers, const vsFieldValue* value);

 protected:
  vStatus* newItem() override { return new vsDocValues; }
};

// True when no text item (type 0) of the list equals the text exactly.
bool isTextAbsent(vPrmList* list, const char* text);
