// Search conditions: what a query asks for, one condition per searched field
// or special target. Conditions travel inside the search requests as binary
// parameter values, are kept in stored queries, are evaluated into document
// sets and drive the hit marking of found words.
#pragma once

#include <cstdint>

#include "foundation/vdatetime.h"
#include "foundation/vprm.h"
#include "foundation/vstring.h"
#include "searchcore/vdocset.h"

class vStream;

// Stored form of every condition: the base part, then the kind's tail.
//   i32 kind | i32 target | i32 field | i32 weight | i32 options |
//   values: u32 count, then each value as type byte and data
// Tails:
//   1 text       i32 valueId; u32 length + text
//   2 date-time  u32 from seconds; u32 to seconds
//   3 word list  i32 view; u16 distance; u16 contextLines; u16 fragmentLimit;
//                i32 keywordSearch; words as a parameter list of texts
//   4 doc set    u32 length + describeText; the document set's stored form
//   5 date       u32 from day number; u32 to day number
//   6 number     i32 from; i32 to
class vSearchCondition : public vStatus {
 public:
  vSearchCondition(int32_t kind = 0, int32_t target = 0, int32_t field = 0);

  bool get(vStream* cli) override;
  bool put(vStream* cli) override;
  virtual const vString& describe();
  virtual int compare(vSearchCondition& other);
  virtual void addValue(int32_t value);

  vString describeText;
  int32_t kind;
  int32_t target;
  int32_t field;
  int32_t weight = 1;
  int32_t options = 0x41;
  vPrmList values;

 protected:
  int baseCompare(vSearchCondition& other);
  bool getBase(vStream* cli);
};

class vTextCondition : public vSearchCondition {
 public:
  vTextCondition(int32_t target, int32_t field, const char* text, int32_t valueId);
  explicit vTextCondition(vStream* cli);
  bool get(vStream* cli) override;
  bool put(vStream* cli) override;
  const vString& describe() override { return text; }
  int compare(vSearchCondition& other) override;

  int32_t valueId = 0;
  vString text;
};

class vDateTimeCondition : public vSearchCondition {
 public:
  vDateTimeCondition(int32_t target, int32_t field, const vDateTime& from, const vDateTime& to);
  explicit vDateTimeCondition(vStream* cli);
  bool get(vStream* cli) override;
  bool put(vStream* cli) override;
  const vString& describe() override;

  vDateTime from, to;
};

class vWordListCondition : public vSearchCondition {
 public:
  vWordListCondition();
  vWordListCondition(int32_t target, int32_t field);
  // Takes target, field, options and the display options; not the words,
  // the weight or the values.
  explicit vWordListCondition(const vWordListCondition& other);
  explicit vWordListCondition(vStream* cli);
  bool get(vStream* cli) override;
  bool put(vStream* cli) override;
  const vString& describe() override;

  void addWord(const char* word);
  void setWords(const char* text);
  void clearWords() { words.deleteAll(); }
  int32_t wordCount() const { return words.getCount(); }
  // Word i as stored (a text item, or a block's bytes up to its first zero);
  // empty for an item of another type or past the end. Items come from
  // outside, so they are read by their type and length, never as C strings.
  vString wordText(int32_t i) const;
  vString wordAt(int32_t i) const;
  vString wordAtEx(int32_t i, int32_t* isPrefix = nullptr) const;
  static int32_t isPrefixWord(vString& text, int32_t* isPrefix = nullptr, int32_t keepStar = 0);
  const vString& wordsTextOf();
  void copyOptions(const vWordListCondition& other);
  void mergeWords(const vWordListCondition& other);
  int32_t mergeFromList(vPrmList& list);
  bool hasOneShortWord() const;

  vString wordsText;
  vPrmList words;
  int32_t view = 1;
  int32_t keywordSearch = 0;
  uint16_t distance = 0;
  uint16_t contextLines = 1;
  uint16_t fragmentLimit = 0;
};

class vDocSetCondition : public vSearchCondition {
 public:
  vDocSetCondition(int32_t target, int32_t field, const char* describeText, const vDocSet* docSet);
  explicit vDocSetCondition(vStream* cli);
  bool get(vStream* cli) override;
  bool put(vStream* cli) override;

  vDocSet docSet{-1};
};

class vDateCondition : public vSearchCondition {
 public:
  vDateCondition(int32_t target, int32_t field, const vDate& from, const vDate& to);
  explicit vDateCondition(vStream* cli);
  bool get(vStream* cli) override;
  bool put(vStream* cli) override;
  const vString& describe() override;

  vDate from, to;
};

class vNumberCondition : public vSearchCondition {
 public:
  vNumberCondition(int32_t target, int32_t field, int32_t from, int32_t to);
  explicit vNumberCondition(vStream* cli);
  bool get(vStream* cli) override;
  bool put(vStream* cli) override;
  const vString& describe() override;
  int compare(vSearchCondition& other) override;

  int32_t from = 0, to = 0;
};

// Reads one condition of any kind; null when the kind cannot be read or is
// unknown (the stream then stays at the kind). The caller owns the result.
vSearchCondition* readSearchCondition(vStream* cli);
// A deep copy through the stored form.
vSearchCondition* cloneCondition(vSearchCondition& condition);
