/*
 * Builds, stores, orders and copies the conditions of a query. The put methods write the base part
 * first and then the tail of the kind, and the get methods read the same fields in the same order,
 * so the two must change together. readSearchCondition looks at the kind and picks the class,
 * whose stream constructor runs get. A failed read still gives an object, marked by field 0 in
 * kinds 1, 2, 3, 5 and 6. Ordering goes through baseCompare, which uses the virtual describe(), so
 * the descriptions are part of the sort key.
 */
#include "searchcore/vsearchcond.h"

#include <cstring>

#include "foundation/vcodepage.h"
#include "foundation/vstream.h"

namespace {

// Builds the text only while out is empty and keeps it afterwards. Code that changes the bounds of
// a condition already described must clear describeText, or the former range is still shown and
// compared.
template <class D>
void describeRange(vString& out, const D& from, const D& to) {
  if (!out.isEmpty()) return;
  if (from != to) {
    static const std::string fmt = vToCp1251("с %s по %s");
    out.format(fmt.c_str(), from.formatDate().c_str(), to.formatDate().c_str());
  } else {
    out.assign(from.formatDate());
  }
}

} // namespace

// ---- base ----

vSearchCondition::vSearchCondition(int32_t k, int32_t t, int32_t f)
    : kind(k), target(t), field(f) {}

// Reads the kind again over the one set by the constructor. The chain stops at the first failed
// read, so later fields keep their former values, while the value list is already empty.
bool vSearchCondition::getBase(vStream* cli) {
  values.deleteAll();
  return cli->readInt(kind) && cli->readInt(target) && cli->readInt(field) &&
         cli->readInt(weight) && cli->readInt(options) && values.get(cli);
}

bool vSearchCondition::get(vStream* cli) {
  return getBase(cli);
}

bool vSearchCondition::put(vStream* cli) {
  return cli->writeInt(uint32_t(kind)) && cli->writeInt(uint32_t(target)) &&
         cli->writeInt(uint32_t(field)) && cli->writeInt(uint32_t(weight)) &&
         cli->writeInt(uint32_t(options)) && values.put(cli);
}

// Returns the stored text as it is. The document set kind relies on this, because its text comes
// from the caller or the stream and is not computed.
const vString& vSearchCondition::describe() {
  return describeText;
}

// The differences are taken in 64 bits because target or field may be far apart: 2147483647
// against -1 gives 2147483648, which 32 bits cannot hold. The description decides only when target
// and field are equal, and comparing may build it.
int vSearchCondition::baseCompare(vSearchCondition& other) {
  int64_t d = int64_t(target) - other.target;
  if (d == 0) d = int64_t(field) - other.field;
  if (d == 0) d = std::strcmp(describe().c_str(), other.describe().c_str());
  return d < 0 ? -1 : d > 0 ? 1 : 0;
}

int vSearchCondition::compare(vSearchCondition& other) {
  return baseCompare(other);
}

void vSearchCondition::addValue(int32_t v) {
  values.add(new vPrm(v));
}

// ---- kind 1: text ----

vTextCondition::vTextCondition(int32_t t, int32_t f, const char* txt, int32_t id)
    : vSearchCondition(1, t, f), valueId(id), text(txt) {}

// A constructor cannot return a result, so a failed read is shown by field 0. Inside it the
// virtual call reaches this class's own get, which also reads the tail.
vTextCondition::vTextCondition(vStream* cli) : vSearchCondition(1) {
  if (!get(cli)) field = 0;
}

bool vTextCondition::get(vStream* cli) {
  return getBase(cli) && cli->readInt(valueId) && cli->readString(text);
}

bool vTextCondition::put(vStream* cli) {
  return vSearchCondition::put(cli) && cli->writeInt(uint32_t(valueId)) && cli->writeString(text);
}

// baseCompare has compared the texts already, since describe() returns text here; valueId only
// separates entries with the same text. The kind test guards the cast, as equal base parts do not
// prove the same class.
int vTextCondition::compare(vSearchCondition& other) {
  int r = baseCompare(other);
  if (r == 0 && other.kind == 1) return valueId - static_cast<vTextCondition&>(other).valueId;
  return r;
}

// ---- kind 2: date-time range ----

vDateTimeCondition::vDateTimeCondition(int32_t t, int32_t f, const vDateTime& a, const vDateTime& b)
    : vSearchCondition(2, t, f), from(a), to(b) {}

vDateTimeCondition::vDateTimeCondition(vStream* cli) : vSearchCondition(2) {
  if (!get(cli)) field = 0;
}

bool vDateTimeCondition::get(vStream* cli) {
  return getBase(cli) && from.get(cli) && to.get(cli);
}

bool vDateTimeCondition::put(vStream* cli) {
  return vSearchCondition::put(cli) && from.put(cli) && to.put(cli);
}

const vString& vDateTimeCondition::describe() {
  describeRange(describeText, from, to);
  return describeText;
}

// ---- kind 3: word list ----

vWordListCondition::vWordListCondition() : vWordListCondition(1, 4) {}

// Word lists start with 0x141, the base default 0x41 plus bit 0x100.
vWordListCondition::vWordListCondition(int32_t t, int32_t f) : vSearchCondition(3, t, f) {
  options = 0x141;
}

vWordListCondition::vWordListCondition(const vWordListCondition& other)
    : vSearchCondition(3, other.target, other.field) {
  copyOptions(other);
}

vWordListCondition::vWordListCondition(vStream* cli) : vSearchCondition(3, 1, 4) {
  options = 0x141;
  if (!get(cli)) field = 0;
}

// The words go first, so a failure in the base part also leaves the list empty and not filled with
// old words.
bool vWordListCondition::get(vStream* cli) {
  words.deleteAll();
  return getBase(cli) && cli->readInt(view) && cli->readWord(distance) &&
         cli->readWord(contextLines) && cli->readWord(fragmentLimit) &&
         cli->readInt(keywordSearch) && words.get(cli);
}

bool vWordListCondition::put(vStream* cli) {
  return vSearchCondition::put(cli) && cli->writeInt(uint32_t(view)) && cli->writeWord(distance) &&
         cli->writeWord(contextLines) && cli->writeWord(fragmentLimit) &&
         cli->writeInt(uint32_t(keywordSearch)) && words.put(cli);
}

// Rebuilt at each call, unlike the range descriptions, because words can be added or removed at
// any time.
const vString& vWordListCondition::describe() {
  static const std::string orText = vToCp1251(" или ");
  describeText.clear();
  for (int32_t i = 0; i < wordCount(); ++i) {
    if (i) describeText.append(orText.c_str());
    describeText.append(wordText(i));
  }
  return describeText;
}

void vWordListCondition::addWord(const char* word) {
  words.add(new vPrm(word));
}

// Replaces the list with the pieces between spaces. The list is emptied before text is read, so
// text must not point into one of its words.
void vWordListCondition::setWords(const char* text) {
  words.deleteAll();
  vString all(text), piece;
  all.setCursor(0);
  while (all.nextToken(piece, " ")) addWord(piece.c_str());
}

vString vWordListCondition::wordText(int32_t i) const {
  vString w;
  const vPrm* p = words.getPrm(i);
  // The size test must come before the cast to size_t below, where a negative size would become a
  // huge limit for strnlen.
  if (!p || !p->getData() || p->getSize() <= 0) return w;
  if (p->getType() != vPrm::typeText && p->getType() != vPrm::typeBinary) return w;
  const char* data = static_cast<const char*>(p->getData());
  w.assign(data, int32_t(strnlen(data, size_t(p->getSize()))));
  return w;
}

vString vWordListCondition::wordAt(int32_t i) const {
  vString w;
  if (i < 0 || i >= wordCount()) return w;
  w = wordText(i);
  w.toUpper();
  return w;
}

// Gives the upper-cased word without its trailing star: a stored "abc*" returns "ABC" and sets
// *isPrefix to 1. Past the end the word is empty and the flag 0.
vString vWordListCondition::wordAtEx(int32_t i, int32_t* isPrefix) const {
  if (isPrefix) *isPrefix = 0;
  vString w = wordAt(i);
  if (i >= 0 && i < wordCount()) isPrefixWord(w, isPrefix, 0);
  return w;
}

// Changes text in place. One star is removed at most: "ab**" becomes "AB*", and a lone "*" becomes
// an empty text with the result 1.
int32_t vWordListCondition::isPrefixWord(vString& text, int32_t* isPrefix, int32_t keepStar) {
  text.toUpper();
  int32_t n = text.getLength();
  int32_t prefix = n > 0 && text.c_str()[n - 1] == '*';
  if (prefix && !keepStar) text.truncate(n - 1);
  if (isPrefix) *isPrefix = prefix;
  return prefix;
}

const vString& vWordListCondition::wordsTextOf() {
  wordsText.clear();
  for (int32_t i = 0; i < wordCount(); ++i) {
    if (i) wordsText.appendChar(' ');
    wordsText.append(wordText(i));
  }
  return wordsText;
}

void vWordListCondition::copyOptions(const vWordListCondition& o) {
  options = o.options;
  view = o.view;
  distance = o.distance;
  contextLines = o.contextLines;
  fragmentLimit = o.fragmentLimit;
  keywordSearch = o.keywordSearch;
}

// A list that is still empty takes over the options of o; later merges add words only, duplicates
// included. o must be another object, since the loop asks o for its count while this list grows.
void vWordListCondition::mergeWords(const vWordListCondition& o) {
  if (o.target != target || o.field != field) return;
  if (wordCount() == 0) copyOptions(o);
  for (int32_t i = 0; i < o.wordCount(); ++i) addWord(o.wordText(i).c_str());
}

// An integer -1 ends the list early; other items that are not binary are skipped. A word list that
// failed to read has field 0, so mergeWords drops it unless this condition's field is 0 too.
int32_t vWordListCondition::mergeFromList(vPrmList& list) {
  for (int32_t i = 0; i < list.getCount(); ++i) {
    vPrm* p = list.getPrm(i);
    if (!p) continue;
    if (p->getType() == vPrm::typeInt && p->getInt() == -1) break;
    if (p->getType() != vPrm::typeBinary) continue;
    vMemStream* m = p->openStream();
    if (!m) continue;
    vSearchCondition* c = readSearchCondition(m);
    if (c && c->kind == 3) mergeWords(*static_cast<vWordListCondition*>(c));
    delete c;
    m->release(); // hands the block back to the parameter and ends the stream
  }
  return wordCount();
}

// The length is that of the stored word, star included: "ab" is short, "ab*" with length 3 is not.
bool vWordListCondition::hasOneShortWord() const {
  return wordCount() == 1 && wordText(0).getLength() < 3;
}

// ---- kind 4: document set ----

vDocSetCondition::vDocSetCondition(int32_t t, int32_t f, const char* d, const vDocSet* set)
    : vSearchCondition(4, t, f) {
  describeText.assign(d);
  if (set) docSet.assign(*set);
}

vDocSetCondition::vDocSetCondition(vStream* cli) : vSearchCondition(4) {
  get(cli);
}

bool vDocSetCondition::get(vStream* cli) {
  return getBase(cli) && cli->readString(describeText) && docSet.get(cli);
}

bool vDocSetCondition::put(vStream* cli) {
  return vSearchCondition::put(cli) && cli->writeString(describeText) && docSet.put(cli);
}

// ---- kind 5: date range ----

vDateCondition::vDateCondition(int32_t t, int32_t f, const vDate& a, const vDate& b)
    : vSearchCondition(5, t, f), from(a), to(b) {}

vDateCondition::vDateCondition(vStream* cli) : vSearchCondition(5) {
  if (!get(cli)) field = 0;
}

bool vDateCondition::get(vStream* cli) {
  return getBase(cli) && from.get(cli) && to.get(cli);
}

bool vDateCondition::put(vStream* cli) {
  return vSearchCondition::put(cli) && from.put(cli) && to.put(cli);
}

const vString& vDateCondition::describe() {
  describeRange(describeText, from, to);
  return describeText;
}

// ---- kind 6: number range ----

vNumberCondition::vNumberCondition(int32_t t, int32_t f, int32_t a, int32_t b)
    : vSearchCondition(6, t, f), from(a), to(b) {}

vNumberCondition::vNumberCondition(vStream* cli) : vSearchCondition(6) {
  if (!get(cli)) field = 0;
}

bool vNumberCondition::get(vStream* cli) {
  return getBase(cli) && cli->readInt(from) && cli->readInt(to);
}

bool vNumberCondition::put(vStream* cli) {
  return vSearchCondition::put(cli) && cli->writeInt(uint32_t(from)) && cli->writeInt(uint32_t(to));
}

const vString& vNumberCondition::describe() {
  if (describeText.isEmpty()) {
    static const std::string fmt = vToCp1251("от %d до %d");
    if (from == to)
      describeText.format("%d", from);
    else
      describeText.format(fmt.c_str(), from, to);
  }
  return describeText;
}

// The base order compares descriptions as text, so "от 10 до 20" stands before "от 9 до 20". The
// number from is looked at only when those texts are equal.
int vNumberCondition::compare(vSearchCondition& other) {
  int r = baseCompare(other);
  if (r == 0 && other.kind == 6) return from - static_cast<vNumberCondition&>(other).from;
  return r;
}

// ---- reader ----

vSearchCondition* readSearchCondition(vStream* cli) {
  int32_t kind = 0;
  if (!cli->readInt(kind)) return nullptr;
  // The kind is only peeked at: getBase reads it again, so the stream must be able to step back
  // these four bytes.
  cli->seek(-4, 1);
  switch (kind) {
    case 1:
      return new vTextCondition(cli);
    case 2:
      return new vDateTimeCondition(cli);
    case 3:
      return new vWordListCondition(cli);
    case 4:
      return new vDocSetCondition(cli);
    case 5:
      return new vDateCondition(cli);
    case 6:
      return new vNumberCondition(cli);
    default:
      return nullptr;
  }
}

// The rewind is needed because reading starts at the stream's current position, which is the end
// after put. A plain condition of kind 0 gives null, as the reader knows no such kind.
vSearchCondition* cloneCondition(vSearchCondition& c) {
  vMemStream m(1024, 1024);
  if (!c.put(&m)) return nullptr;
  m.seek(0);
  return readSearchCondition(&m);
}
