// The texts index with its keywords.
//
// Keyword section of a card (INI text in the card archive, code page 1251):
//   [Keywords]
//   $Count$=<words the document offered>
//   <word>=<weight>        one line per keyword; weight = count x 1000 / $Count$
// The card's sections keep their lines in key order, so readers rank the
// keywords by weight themselves.
#include "search/vstzindex.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include "foundation/vlogger.h"
#include "foundation/vlongset.h"
#include "foundation/vstream.h"
#include "foundation/vstring.h"
#include "searchcore/vmorph.h"
#include "searchcore/vsword.h"
#include "searchcore/vswordtokenizer.h"
#include "searchcore/vweighteddocset.h"
#include "storage/vscardsections.h"
#include "storage/vsdocarchive.h"
#include "storage/vsmodule.h"

namespace {

const char kKeywordSection[] = "Keywords";
const char kCountKey[] = "$Count$";
// Weight of one occurrence of a word of the document's name, and of a word
// of a text given to the keyword step.
constexpr int32_t kNameWeight = 50;
constexpr int32_t kTextWeight = 25;
// Keywords below this many thousandths of the document's words are dropped.
constexpr int32_t kMinWeight = 4;
// Keywords read back from a card.
constexpr size_t kKeywordsRead = 25;
// Normal forms kept before the memo starts again.
constexpr size_t kNormalFormMemo = 200000;
// Cards of a pass kept waiting before they are written as one batch.
constexpr size_t kPendingCards = 1024;
constexpr size_t kPendingBytes = 4 << 20;
// Cards read ahead in one batch.
constexpr size_t kReadAhead = 1024;

std::string folderOf(const char* path) {
  std::string s(path ? path : "");
  const size_t slash = s.find_last_of("/\\");
  return slash == std::string::npos ? std::string(".") : s.substr(0, slash);
}

std::string trimmed(const std::string& line) {
  const char* blanks = " \t\r\n";
  const size_t a = line.find_first_not_of(blanks);
  if (a == std::string::npos) return std::string();
  const size_t b = line.find_last_not_of(blanks);
  return line.substr(a, b - a + 1);
}

// The card of the document from the archive, or null when it has none or
// it cannot be read.
std::unique_ptr<vsCardSections> readCard(vsDocArchive& cards, uint32_t document) {
  if (!cards.exists(document)) return nullptr;
  vStatus sink;
  vMemStream stored(1024, 1024);
  if (!cards.get(&stored, document, &sink, vInfinite) || stored.seek(0) != 0) return nullptr;
  return std::unique_ptr<vsCardSections>(vsCardSections::create(&stored));
}

bool isBlankByte(char c) {
  return uint8_t(c) >= 1 && uint8_t(c) <= 32;
}

bool isQuoteByte(char c) {
  return c == '"' || c == '\'';
}

// The system's upper case of each byte, looked up.
struct UpperTable {
  unsigned char of[256];
  UpperTable() {
    for (int c = 0; c < 256; ++c) of[c] = vCharUpper(uint8_t(c));
  }
};
const UpperTable kUpper;

// Key order of a card's section (as compareKeys) for texts without zeros.
int compareKeyViews(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char p = kUpper.of[uint8_t(a[i])], q = kUpper.of[uint8_t(b[i])];
    if (p != q) return p < q ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// A card in the form its writer gives it, and what the keyword step needs
// of it.
struct CardForm {
  std::string_view name;         // [DocName] Value1 of the first [DocName]
  std::string_view keywordLines; // the lines of the first [Keywords]
  bool hasKeywords = false;
  std::vector<std::pair<size_t, size_t>> keywordSections; // [begin, end) of each
};

// Whether the card's bytes are exactly what reading and writing them again
// through the card's sections gives: sections only, each "[name]" CR LF,
// then key=value CR LF lines in strictly rising key order without blanks at
// either end of key or value, no enclosing quotes, then one empty line.
// Such a card can be edited as text: the writer would give back the same
// bytes. Anything else (text before the first section, comments, blank or
// lone line ends, keys out of order or twice, the end mark "[]", zeros,
// overlong lines) is left to the full reading.
bool scanCardForm(std::string_view card, CardForm& form) {
  size_t at = 0;
  // The next line, without its CR LF; false when there is none of the form.
  auto nextLine = [&](std::string_view& line) -> bool {
    const size_t end = card.find('\n', at);
    if (end == std::string_view::npos || end == at || card[end - 1] != '\r') return false;
    line = card.substr(at, end - 1 - at);
    if (line.size() >= vIniFile::maxLineLength - 2 || line.find('\r') != std::string_view::npos ||
        line.find('\0') != std::string_view::npos)
      return false;
    at = end + 1;
    return true;
  };
  bool seenName = false;
  while (at < card.size()) {
    const size_t begin = at;
    std::string_view header;
    if (!nextLine(header) || header.size() < 3 || header.front() != '[' || header.back() != ']')
      return false;
    const std::string_view name = header.substr(1, header.size() - 2);
    const bool isKeywords = compareKeyViews(name, kKeywordSection) == 0;
    const bool isName = !seenName && compareKeyViews(name, "DocName") == 0;
    seenName = seenName || isName;
    const size_t linesBegin = at;
    std::string_view previous;
    for (bool first = true;; first = false) {
      std::string_view line;
      if (!nextLine(line)) return false;
      if (line.empty()) break; // the empty line that ends the section
      if (isBlankByte(line.front()) || isBlankByte(line.back()) || line.front() == ';' ||
          (line.front() == '[' && line.back() == ']'))
        return false;
      const size_t eq = line.find('=');
      if (eq == std::string_view::npos || eq == 0 || isBlankByte(line[eq - 1])) return false;
      const std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
      if (!value.empty() && isBlankByte(value.front())) return false;
      if (value.size() >= 2 && isQuoteByte(value.front()) && value.back() == value.front())
        return false;
      if (!first && compareKeyViews(previous, key) >= 0) return false;
      previous = key;
      if (isName && compareKeyViews(key, "Value1") == 0) form.name = value;
    }
    if (isKeywords) {
      if (!form.hasKeywords) form.keywordLines = card.substr(linesBegin, at - 2 - linesBegin);
      form.hasKeywords = true;
      form.keywordSections.emplace_back(begin, at);
    }
  }
  return true;
}

void sortByWeight(vsKeywordList& list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const vsKeyword& a, const vsKeyword& b) { return a.weight > b.weight; });
}

} // namespace

// The keyword dictionary: a word index whose commit, once its new files are
// written, waits for whatever the texts index asked of it (the cards its
// keyword steps left waiting, written meanwhile) before the files go in.
class vsTzIndex::KeywordDictionary : public vsWordIndex {
 public:
  using vsWordIndex::vsWordIndex;
  // Called by the next commit before its files go in (or once it ended
  // without); null: nothing.
  std::function<void()> beforeFilesGoIn;

  // addWord for each of the keys' texts in turn.
  void addKeys(const std::vector<vsWordKey>& keys, uint32_t document, uint32_t time) {
    prepared.clear();
    for (const vsWordKey& key : keys) {
      vsWordStr word = {};
      std::memcpy(word, key.text(), vsWordMaxLength);
      char* text = word;
      if (const size_t length = prepareWord(text)) prepared.emplace_back(text, length);
    }
    collectWords(prepared.data(), prepared.size(), document, time);
  }

  int32_t commit(vLongSet* reindexed) override {
    beforeSwap = beforeFilesGoIn;
    const int32_t done = vsWordIndex::commit(reindexed);
    beforeSwap = nullptr;
    if (beforeFilesGoIn) beforeFilesGoIn();
    beforeFilesGoIn = nullptr;
    return done;
  }

 private:
  std::vector<vsWordKey> prepared; // addKeys' own, kept for its room
};

vsTzIndex::vsTzIndex(const char* baseName) : vsWordIndex(baseName) {
  if (baseName && *baseName) {
    const std::string folder = folderOf(baseName);
    loadStopWords(folder.c_str());
    keywords = std::make_unique<KeywordDictionary>((folder + "/keywords").c_str());
    // The keywords are never a combined word list: in every module a mask
    // file of the header alone is one cut short (vsCheckWordIndexes refuses
    // it likewise).
    keywords->refuseForeignPostings();
  } else {
    keywords = std::make_unique<KeywordDictionary>("");
  }
}

vsTzIndex::KeywordDictionary& vsTzIndex::keywordDictionary() {
  return static_cast<KeywordDictionary&>(*keywords); // made as one by the constructor
}

vsTzIndex::~vsTzIndex() {
  joinRetiring();
}

void vsTzIndex::loadStopWords(const char* folder) {
  std::ifstream in(std::string(folder) + "/ignore.txt", std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    const std::string word = trimmed(line);
    if (!word.empty()) stopWords.add(new vString(word.c_str()));
  }
}

bool vsTzIndex::isStopWord(const char* word) {
  return word && stopWords.getCount() > 0 && stopWords.findString(word) != nullptr;
}

// ---------------------------------------------------------------- collection

int32_t vsTzIndex::addWord(char* word, uint32_t documentNumber, uint32_t time) {
  const size_t length = prepareWord(word);
  if (length == 0) return 1;
  ++own.wordTotal;
  const vsWordKey key(word, length);
  if (!collectWord(key, documentNumber, time)) return 0;
  ++*own.documentWords.insert(key).first;
  return 1;
}

void vsTzIndex::countWords(Tables& t, char* text, std::vector<vsWordKey>& distinct) {
  distinct.clear();
  if (!text) return;
  vsWordTokenizer tokenizer(text, latin, minWordLen, separatorTable);
  while (char* word = tokenizer.nextWord()) {
    const size_t length = prepareWord(word, tokenizer.wordLength());
    if (length == 0) continue;
    ++t.wordTotal;
    const vsWordKey key(word, length);
    const auto [count, made] = t.documentWords.insert(key);
    if (made) distinct.push_back(key);
    ++*count;
  }
}

void vsTzIndex::exclude(const char* text) {
  vsWordIndex::exclude(text);
  if (keywords) keywords->exclude(text);
}

void vsTzIndex::setSeparators(const char* text) {
  vsWordIndex::setSeparators(text);
  if (keywords) keywords->setSeparators(text);
}

void vsTzIndex::dropCollected() {
  vsWordIndex::dropCollected();
  keywords->dropCollected();
  resetDocument(own);
  // Their documents are indexed again, cards and all.
  dropPendingCards();
}

void vsTzIndex::dropPendingCards() {
  pendingCards.clear();
  pendingDocuments.clear();
  pendingBytes = 0;
  pendingArchive = nullptr;
}

void vsTzIndex::resetDocument(Tables& t) {
  t.documentWords.clear();
  t.wordTotal = 0;
}

vsTzIndex::Form vsTzIndex::addForm(Tables& t, const char* text, size_t length) {
  const uint32_t at = uint32_t(t.formTexts.size());
  t.formTexts.append(text, length);
  t.formTexts.push_back('\0');
  t.texts[0] = t.formTexts.data();
  Form form;
  form.text = at;
  form.length = uint32_t(length);
  form.stop = isStopWord(t.formTexts.data() + at) ? 1 : 0;
  return form;
}

vsTzIndex::SharedForms::SharedForms(size_t words)
    : mask(std::bit_ceil(2 * std::max<size_t>(words, 4096)) - 1),
      room((mask + 1) / 4 * 3),
      textRoom(room * 16),
      slots(std::make_unique<std::atomic<uint64_t>[]>(mask + 1)),
      entries(std::make_unique_for_overwrite<Entry[]>(room)),
      texts(std::make_unique_for_overwrite<char[]>(textRoom)) {}

const vsTzIndex::Form* vsTzIndex::SharedForms::find(const vsWordKey& key, uint64_t hash) const {
  const uint32_t tag = tagOf(hash);
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const uint64_t slot = slots[i].load(std::memory_order_acquire);
    if (slot == 0) return nullptr;
    if (uint32_t(slot >> 32) == tag) {
      const Entry& entry = entries[uint32_t(slot)];
      if (entry.key == key) return &entry.form;
    }
  }
}

const vsTzIndex::Form* vsTzIndex::SharedForms::enter(const vsWordKey& key, uint64_t hash,
                                                     const char* text, size_t length, bool stop,
                                                     Taken& taken) {
  constexpr size_t entryBlock = 64, textBlock = 1024;
  if (length + 1 > textBlock) return nullptr;
  const uint32_t tag = tagOf(hash);
  size_t mine = room; // the entry made for the key, once made
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    uint64_t slot = slots[i].load(std::memory_order_acquire);
    if (slot == 0) {
      if (mine == room) {
        if (taken.entry == taken.entryEnd) {
          if (entriesUsed.load(std::memory_order_relaxed) >= room) return nullptr;
          taken.entry =
              std::min(room, entriesUsed.fetch_add(entryBlock, std::memory_order_relaxed));
          taken.entryEnd = std::min(room, taken.entry + entryBlock);
          if (taken.entry == taken.entryEnd) return nullptr;
        }
        if (taken.textEnd - taken.text < length + 1) {
          if (textsUsed.load(std::memory_order_relaxed) >= textRoom) return nullptr;
          taken.text =
              std::min(textRoom, textsUsed.fetch_add(textBlock, std::memory_order_relaxed));
          taken.textEnd = std::min(textRoom, taken.text + textBlock);
          if (taken.textEnd - taken.text < length + 1) return nullptr;
        }
        mine = taken.entry;
        std::memcpy(texts.get() + taken.text, text, length);
        texts[taken.text + length] = '\0';
        Entry& entry = entries[mine];
        entry.key = key;
        entry.form.text = uint32_t(taken.text);
        entry.form.length = uint32_t(length);
        entry.form.stop = stop ? 1 : 0;
        entry.form.shared = 1;
      }
      const uint64_t made = uint64_t(tag) << 32 | uint64_t(mine);
      if (slots[i].compare_exchange_strong(slot, made, std::memory_order_acq_rel,
                                           std::memory_order_acquire)) {
        ++taken.entry;
        taken.text += length + 1;
        return &entries[mine].form;
      }
      // Another thread took the slot meanwhile: it is looked at as any
      // other (the entry made stays the thread's, unpublished, until used).
    }
    if (uint32_t(slot >> 32) == tag) {
      const Entry& entry = entries[uint32_t(slot)];
      if (entry.key == key) return &entry.form;
    }
  }
}

void vsTzIndex::SharedForms::prefetchSlot(uint64_t hash) const {
  vsPrefetch(&slots[hash & mask]);
}

void vsTzIndex::SharedForms::prefetchEntry(uint64_t hash) const {
  const uint32_t tag = tagOf(hash);
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const uint64_t slot = slots[i].load(std::memory_order_acquire);
    if (slot == 0) return;
    if (uint32_t(slot >> 32) == tag) {
      vsPrefetch(&entries[uint32_t(slot)]);
      return;
    }
  }
}

vsTzIndex::Form vsTzIndex::normalForm(Tables& t, const char* word, size_t length) {
  const vsWordKey key(word, length);
  return normalForm(t, key, key.hash(), word, length);
}

vsTzIndex::Form vsTzIndex::normalForm(Tables& t, const vsWordKey& key, uint64_t hash) {
  return normalForm(t, key, hash, key.text(), 0);
}

vsTzIndex::Form vsTzIndex::normalForm(Tables& t, const vsWordKey& key, uint64_t hash,
                                      const char* word, size_t length) {
  Form* own = nullptr;
  if (t.shared) {
    if (const Form* form = t.shared->find(key, hash)) return *form;
    if (const Form* form = t.normalForms.find(key, hash)) return *form;
  } else {
    const auto [form, made] = t.normalForms.insert(key, hash);
    if (!made) return *form;
    own = form;
  }
  // Met for the first time: the morphology's first normal form, or the word.
  if (length == 0) length = std::strlen(word);
  const bool normal = morphNormalForm(word, t.normal, 1) && !t.normal.isEmpty();
  const char* text = normal ? t.normal.c_str() : word;
  const size_t n = normal ? size_t(t.normal.getLength()) : length;
  if (t.shared)
    if (const Form* form = t.shared->enter(key, hash, text, n, isStopWord(text), t.sharedRoom))
      return *form;
  if (!own) own = t.normalForms.insert(key, hash).first;
  return *own = addForm(t, text, n);
}

size_t vsTzIndex::expectedWords() const {
  // New words come ever more rarely as documents go by: about 256 times
  // the square root of the documents (25,600 for 10,000 documents), which
  // errs on the large side for prose. Sized right at the start, the tables
  // are not doubled and filled again on the way.
  const double documents = double(expected.size());
  return std::min(kNormalFormMemo, size_t(256.0 * std::sqrt(documents)));
}

void vsTzIndex::trimForms(Tables& t) {
  if (t.normalForms.size() < kNormalFormMemo) return;
  t.normalForms.clear();
  t.formTexts.clear();
  t.texts[0] = t.formTexts.data();
}

void vsTzIndex::countDocumentWords(Tables& t) {
  t.counted.clear();
  // The memo's entries of the words are fetched a few words ahead, and the
  // forms' texts once all are found: most of these reads miss the cache.
  vsWordTable<int32_t>& words = t.documentWords;
  const auto keyOf = [&words](size_t i) -> const vsWordKey& { return words.keyAt(uint32_t(i)); };
  const auto count = [&](size_t i, uint64_t hash) {
    const Form form = normalForm(t, words.keyAt(uint32_t(i)), hash);
    if (form.stop) return;
    vsPrefetch(t.textOf(form));
    t.counted.push_back(Counted{form, words.valueAt(uint32_t(i)), 0});
  };
  if (t.shared)
    t.shared->visitAhead(words.size(), keyOf, count);
  else
    t.normalForms.visitAhead(words.size(), keyOf, count);
  t.documentWords.clear();
  for (Counted& c : t.counted) c = t.countedOf(c.form, c.count);
  // Text order, one entry per text.
  std::sort(t.counted.begin(), t.counted.end(),
            [&t](const Counted& a, const Counted& b) { return t.textBefore(a, b); });
  size_t kept = 0;
  for (size_t i = 0; i < t.counted.size(); ++i) {
    if (kept > 0 && t.sameText(t.counted[kept - 1], t.counted[i]))
      t.counted[kept - 1].count += t.counted[i].count;
    else
      t.counted[kept++] = t.counted[i];
  }
  t.counted.resize(kept);
}

// The table is kept in text order.
void vsTzIndex::addCounted(Tables& t, Form form, int32_t count, bool countNew) {
  const Counted added = t.countedOf(form, count);
  auto at =
      std::lower_bound(t.counted.begin(), t.counted.end(), added,
                       [&t](const Counted& c, const Counted& a) { return t.textBefore(c, a); });
  if (at != t.counted.end() && t.sameText(*at, added)) {
    at->count += count;
    return;
  }
  t.counted.insert(at, added);
  if (countNew) ++t.wordTotal;
}

void vsTzIndex::addWeightedWords(Tables& t, const char* text, int32_t weight) {
  if (!text || !*text) return;
  // Angle brackets of a name are no markup.
  std::string& buffer = t.words;
  buffer.assign(text);
  for (char& c : buffer)
    if (c == '<' || c == '>') c = ' ';
  vsWordTokenizer tokenizer(buffer.data(), latin, minWordLen, separatorTable);
  while (char* word = tokenizer.nextWord()) {
    Form form = normalForm(t, word, tokenizer.wordLength());
    if (t.formText(form).size() > size_t(vsWordMaxLength)) {
      const std::string cut(t.formText(form).substr(0, size_t(vsWordMaxLength)));
      form = addForm(t, cut.c_str(), cut.size());
    }
    if (int32_t(t.formText(form).size()) < minWordLen || form.stop) continue;
    addCounted(t, form, weight, true);
  }
}

namespace {

// Entry i takes the counts of the entries right after it whose texts contain
// its own (each of them having first taken its own followers); the position
// after the last entry taken.
template <class Table, class Text>
size_t absorbLonger(Table& table, size_t i, const Text& textOf) {
  size_t j = i + 1;
  while (j < table.size() && textOf(table[j]).find(textOf(table[i])) != std::string::npos) {
    const size_t next = absorbLonger(table, j, textOf);
    table[i].count += table[j].count;
    j = next;
  }
  return j;
}

// The order of the keys of a card's section: bytes compared after the
// system's upper-casing (vSortedStringArrayNoCase).
int compareKeys(const char* a, const char* b) {
  const auto* x = reinterpret_cast<const unsigned char*>(a);
  const auto* y = reinterpret_cast<const unsigned char*>(b);
  for (;; ++x, ++y) {
    const unsigned char p = kUpper.of[*x], q = kUpper.of[*y];
    if (p != q) return p < q ? -1 : 1;
    if (!p) return 0;
  }
}

// A keyword's weight: its count in thousandths of the document's words.
int32_t weightOf(int32_t count, int32_t wordTotal) {
  return wordTotal > 0 ? int32_t(int64_t(count) * 1000 / int64_t(wordTotal)) : 0;
}

// The decimal text of a value, as the card's setInt writes it.
struct DecimalText {
  char text[16];
  explicit DecimalText(int32_t value) {
    *std::to_chars(text, text + sizeof text - 1, value).ptr = 0;
  }
};

} // namespace

int32_t vsTzIndex::buildKeywords(uint32_t document, vsDocArchive* cardArchive, const char* text) {
  return keywordStep(document, cardArchive, text, false);
}

// A line goes where the card's section would keep it; a key already there
// (without regard to case) keeps its place and text and takes the value.
void vsTzIndex::addKeywordLine(Tables& t, const char* key, int32_t value) {
  if (std::strpbrk(key, "\r\n")) {
    // No line can hold CR or LF: they become blanks, as the card does it.
    auto line = std::make_unique<std::string>(key);
    std::replace(line->begin(), line->end(), '\r', ' ');
    std::replace(line->begin(), line->end(), '\n', ' ');
    key = line->c_str();
    t.changedKeys.push_back(std::move(line));
  }
  auto at = std::lower_bound(
      t.keywordLines.begin(), t.keywordLines.end(), key,
      [](const KeywordLine& line, const char* k) { return compareKeys(line.key, k) < 0; });
  if (at != t.keywordLines.end() && compareKeys(at->key, key) == 0) {
    at->value = value;
    return;
  }
  t.keywordLines.insert(at, KeywordLine{key, value});
}

void vsTzIndex::makeKeywordLines(Tables& t, std::vector<vsWordKey>& keys) {
  t.keywordLines.clear();
  t.changedKeys.clear();
  keys.clear();
  addKeywordLine(t, kCountKey, t.wordTotal);
  for (const Counted& entry : t.counted) {
    if (entry.count <= 1) continue;
    const int32_t weight = weightOf(entry.count, t.wordTotal);
    if (weight < kMinWeight) break;
    const std::string_view text = t.formText(entry.form);
    addKeywordLine(t, text.data(), weight);
    // As the keyword dictionary's addWord takes it: up to its first zero.
    keys.emplace_back(text.data(), std::min(std::strlen(text.data()), text.size()));
  }
}

void vsTzIndex::addKeywords(const StepResult& result, uint32_t document, uint32_t time) {
  keywordDictionary().addKeys(result.keywords, document, time);
}

namespace {

// Whether the section holds exactly the lines, keys and values as texts.
template <class Lines>
bool sameLines(vIniSection* section, const Lines& lines) {
  if (!section || section->getCount() != int32_t(lines.size())) return false;
  for (int32_t i = 0; i < section->getCount(); ++i) {
    vIniLine* line = section->line(i);
    if (std::strcmp(line->key(), lines[size_t(i)].key) != 0 ||
        std::strcmp(line->value().c_str(), DecimalText(lines[size_t(i)].value).text) != 0)
      return false;
  }
  return true;
}

// The same for the lines of a section in the writer's form (key=value CR LF).
template <class Lines>
bool sameLines(std::string_view section, const Lines& lines) {
  size_t at = 0;
  for (const auto& expected : lines) {
    const size_t end = section.find("\r\n", at);
    if (end == std::string_view::npos) return false;
    const std::string_view line = section.substr(at, end - at);
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos || line.substr(0, eq) != expected.key ||
        line.substr(eq + 1) != DecimalText(expected.value).text)
      return false;
    at = end + 2;
  }
  return at == section.size();
}

} // namespace

void vsTzIndex::editCard(Tables& t, const std::string& stored, const char* text,
                         StepResult& result) {
  result.keywords.clear();
  result.card.reset();
  result.ok = true;
  // A card in its writer's form is edited as text; any other is read into
  // its sections and written again whole.
  CardForm form;
  std::unique_ptr<vsCardSections> card;
  std::string name;
  if (scanCardForm(stored, form)) {
    name.assign(form.name);
  } else {
    vMemStream in(uint32_t(stored.size() + 1), 1024);
    in.writeBlock(stored.data(), uint32_t(stored.size()));
    if (in.seek(0) != 0) {
      resetDocument(t);
      return;
    }
    card.reset(vsCardSections::create(&in));
    name = card->getString("DocName", "Value1", "").c_str();
  }

  // The document's words in their normal forms, without the stop words,
  // then the words of its name and of the text.
  trimForms(t);
  countDocumentWords(t);
  addWeightedWords(t, name.c_str(), kNameWeight);
  addWeightedWords(t, text, kTextWeight);

  const auto textOf = [&t](const Counted& c) { return t.formText(c.form); };
  for (size_t i = 0; i < t.counted.size();) i = absorbLonger(t.counted, i, textOf);
  // The keywords, largest count first and in text order within a count:
  // only the words met more than once and weighing enough are kept and
  // put in that order (the table is in text order, one entry per text).
  const int32_t total = t.wordTotal;
  t.counted.erase(std::remove_if(t.counted.begin(), t.counted.end(),
                                 [total](const Counted& c) {
                                   return c.count <= 1 || weightOf(c.count, total) < kMinWeight;
                                 }),
                  t.counted.end());
  std::sort(t.counted.begin(), t.counted.end(), [&t](const Counted& a, const Counted& b) {
    return a.count != b.count ? a.count > b.count : t.textBefore(a, b);
  });
  makeKeywordLines(t, result.keywords);
  resetDocument(t);

  // The card goes back only when its keywords changed.
  if (card ? sameLines(card->findSection(kKeywordSection), t.keywordLines)
           : form.hasKeywords && sameLines(form.keywordLines, t.keywordLines))
    return;
  // The [Keywords] section is made here rather than line by line through
  // the card: the other sections stay as they are written and the new
  // section follows them, where the card would add it.
  auto out = std::make_unique<vMemStream>(uint32_t(stored.size() + 512), 1024);
  if (card) {
    while (card->deleteSection(kKeywordSection)) {}
    card->setModified(true);
    result.ok = card->write(out.get());
  } else {
    size_t from = 0;
    for (const auto& [begin, end] : form.keywordSections) {
      result.ok = result.ok && out->writeBlock(stored.data() + from, uint32_t(begin - from));
      from = end;
    }
    result.ok = result.ok && out->writeBlock(stored.data() + from, uint32_t(stored.size() - from));
  }
  std::string& section = t.section;
  section = "[";
  section += kKeywordSection;
  section += "]\r\n";
  for (const KeywordLine& line : t.keywordLines) {
    section += line.key;
    section += '=';
    section += DecimalText(line.value).text;
    section += "\r\n";
  }
  section += "\r\n";
  result.ok =
      result.ok && out->writeBlock(section.data(), uint32_t(section.size())) && out->seek(0) == 0;
  if (result.ok) result.card = std::move(out);
}

int32_t vsTzIndex::keywordStep(uint32_t document, vsDocArchive* cardArchive, const char* text,
                               bool defer) {
  if (!cardArchive) {
    vAssertReport("arc", __FILE__, __LINE__);
    resetDocument(own);
    return 0;
  }
  // A card still waiting is read back from the archive only once written.
  if (pendingDocuments.count(document) != 0) flushCards();
  std::string stored;
  if (!takeCard(document, cardArchive, stored)) {
    resetDocument(own);
    return 1;
  }
  StepResult result;
  editCard(own, stored, text, result);
  addKeywords(result, document, lastTextTime);
  if (!result.ok) return 0;
  if (!result.card) return 1;
  if (defer) return queueCard(document, cardArchive, std::move(result.card));
  vStatus sink;
  return cardArchive->put(result.card.get(), document, 0, &sink, vInfinite, cardLevel) ? 1 : 0;
}

int32_t vsTzIndex::indexDocumentExtras(uint32_t document, vsDocArchive* cardArchive, char* buffer) {
  return keywordStep(document, cardArchive, buffer && *buffer ? buffer : nullptr, true);
}

void vsTzIndex::expectDocuments(const std::vector<uint32_t>& numbers, vsDocArchive* cardArchive) {
  expected = numbers;
  expectedNext = 0;
  readAhead.clear();
  readAheadArchive = cardArchive;
}

bool vsTzIndex::takeCard(uint32_t document, vsDocArchive* cardArchive, std::string& bytes,
                         std::mutex* archiveLock) {
  if (cardArchive == readAheadArchive) {
    auto found = readAhead.find(document);
    if (found == readAhead.end()) {
      // The pass goes through the expected documents in order: the next
      // batch starts at this one.
      auto at = std::find(expected.begin() + ptrdiff_t(expectedNext), expected.end(), document);
      if (at != expected.end()) {
        readAhead.clear();
        std::unique_lock<std::mutex> hold;
        if (archiveLock) hold = std::unique_lock<std::mutex>(*archiveLock);
        readAheadFrom(size_t(at - expected.begin()), cardArchive);
        found = readAhead.find(document);
      }
    }
    if (found != readAhead.end()) {
      bytes = std::move(found->second);
      readAhead.erase(found);
      return true;
    }
  }
  // Not read ahead, without a card, or not readable in the batch: alone.
  std::unique_lock<std::mutex> hold;
  if (archiveLock) hold = std::unique_lock<std::mutex>(*archiveLock);
  return readStoredCard(*cardArchive, document, bytes);
}

bool vsTzIndex::readStoredCard(vsDocArchive& cards, uint32_t document, std::string& bytes) {
  if (!cards.exists(document)) return false;
  vStatus sink;
  vMemStream stored(1024, 1024);
  if (!cards.get(&stored, document, &sink, vInfinite)) return false;
  bytes.assign(reinterpret_cast<const char*>(stored.getBuffer()), stored.getContentSize());
  return true;
}

void vsTzIndex::readExpectedCards(vsDocArchive& cards, size_t first, size_t end,
                                  std::unordered_map<uint32_t, std::string>& into) const {
  vStatus sink;
  cards.getMany(
      std::vector<uint32_t>(expected.begin() + ptrdiff_t(first), expected.begin() + ptrdiff_t(end)),
      [&](uint32_t number, vMemStream& card) {
        into[number].assign(reinterpret_cast<const char*>(card.getBuffer()), card.getContentSize());
      },
      &sink, vInfinite);
}

void vsTzIndex::readAheadFrom(size_t first, vsDocArchive* cardArchive) {
  const size_t end = std::min(expected.size(), first + kReadAhead);
  readExpectedCards(*cardArchive, first, end, readAhead);
  expectedNext = end;
}

void vsTzIndex::readAheadWhileFree(vsDocArchive* cardArchive, std::mutex& archiveLock) {
  if (cardArchive != readAheadArchive || expectedNext >= expected.size() ||
      readAhead.size() > kReadAhead / 2)
    return;
  std::unique_lock<std::mutex> hold(archiveLock, std::try_to_lock);
  if (hold.owns_lock()) readAheadFrom(expectedNext, cardArchive);
}

int32_t vsTzIndex::queueCard(uint32_t document, vsDocArchive* cardArchive,
                             std::unique_ptr<vMemStream> card) {
  int32_t done = 1;
  if (pendingArchive && pendingArchive != cardArchive) done = flushCards();
  if (keepCard(document, cardArchive, std::move(card))) done = flushCards() && done;
  return done;
}

bool vsTzIndex::keepCard(uint32_t document, vsDocArchive* cardArchive,
                         std::unique_ptr<vMemStream> card,
                         std::unique_ptr<vsDocArchive::PackedDocument> packed) {
  pendingArchive = cardArchive;
  pendingBytes += card->getContentSize();
  pendingCards.push_back(PendingCard{document, std::move(card), std::move(packed)});
  pendingDocuments.insert(document);
  return pendingCards.size() >= kPendingCards || pendingBytes >= kPendingBytes;
}

int32_t vsTzIndex::flushCards() {
  if (pendingCards.empty() || !pendingArchive) {
    dropPendingCards();
    return 1;
  }
  std::vector<vsDocArchive::Item> items;
  items.reserve(pendingCards.size());
  for (const PendingCard& card : pendingCards)
    items.push_back(vsDocArchive::Item{card.document, card.bytes.get(), card.packed.get()});
  // A card read ahead before its document's new card was made is stale now
  // (a threaded pass reads its repeated documents again itself).
  if (pendingArchive == readAheadArchive && !threaded)
    for (const PendingCard& card : pendingCards) readAhead.erase(card.document);
  vStatus sink;
  const bool ok = pendingArchive->putMany(items, &sink, vInfinite, cardLevel);
  if (!ok)
    vLogFormat(5, "Keywords: cards not written to %s (error %u, %d)",
               pendingArchive->getFileName().c_str(), unsigned(sink.getCode()),
               int(sink.getValue()));
  dropPendingCards();
  return ok ? 1 : 0;
}

vsKeywordList vsTzIndex::buildKeywordIndex(uint32_t document, vsDocArchive* cardArchive) {
  vsKeywordList list;
  if (!cardArchive) return list;
  std::unique_ptr<vsCardSections> card = readCard(*cardArchive, document);
  vIniSection* section = card ? card->findSection(kKeywordSection) : nullptr;
  if (!section) return list;
  for (int32_t i = 0; i < section->getCount(); ++i) {
    vIniLine* line = section->line(i);
    if (vString(line->key()).compareNoCase(kCountKey) == 0) continue;
    list.push_back(vsKeyword{line->key(), int32_t(std::atol(line->value().c_str()))});
  }
  sortByWeight(list);
  if (list.size() > kKeywordsRead) list.resize(kKeywordsRead);
  return list;
}

bool vsTzIndex::reportDamage(vStatus& sink) const {
  const bool own = vsWordIndex::reportDamage(sink);
  return (!keywords || keywords->reportDamage(sink)) && own;
}

bool vsTzIndex::checkPostings() {
  const bool own = vsWordIndex::checkPostings();
  return (!keywords || keywords->checkPostings()) && own;
}

vLongSet* vsTzIndex::keywordDocuments(const char* word, uint32_t exclude) {
  auto* result = new vLongSet(64, 64);
  if (!word || !*word || !keywords) return result;
  vsWordStr text = {};
  std::strncpy(text, word, vsWordMaxLength);
  std::unique_ptr<vsWord> entry(keywords->findPattern(text));
  if (!entry || std::strcmp(entry->getText(), text) != 0) return result;
  if (!keywords->readPostings(entry.get(), result, nullptr)) {
    result->clear();
    return result;
  }
  if (exclude != 0) result->remove(exclude);
  return result;
}

vDocSetEx* vsTzIndex::keywordDocSet(int32_t moduleId, uint32_t exclude, const vsKeywordList& list,
                                    const vLongSet* excluded, int32_t count, int32_t minRelevance) {
  auto* result = new vDocSetEx(moduleId);
  for (const vsKeyword& keyword : list) {
    vLongSet* set = keywordDocuments(keyword.text.c_str(), exclude);
    if (excluded) set->subtract(*excluded);
    result->addSet(set, keyword.weight);
  }
  result->rank(minRelevance, count);
  result->releaseSets();
  return result;
}

// ---------------------------------------------------------------- passes

int32_t vsTzIndex::commit(vLongSet* reindexed) {
  // The keyword dictionary goes first: a pass stopped between the two
  // commits leaves the texts index behind, so the same documents are
  // indexed again and their keywords replaced, never lost.
  // The cards are written before either's files go in: a card is written
  // again when its document is indexed again, but keywords listed in the
  // dictionary must be in it. In a threaded pass, every document entered
  // has its keywords and card first.
  if (threaded) finishEntered();
  // A combined word list refuses before the keywords move.
  if (holdsForeignPostings()) {
    flushCards();
    return vsWordIndex::commit(reindexed);
  }
  keywords->setSink(sink);
  keywords->noteTime(newest);
  // The cards are written on a thread of their own while both indexes
  // merge; the dictionary's files wait for them, and still go in first.
  std::thread writer;
  try {
    if (!pendingCards.empty()) writer = std::thread([this] { flushCards(); });
  } catch (const std::system_error&) {}
  if (!writer.joinable()) flushCards();
  keywordDictionary().beforeFilesGoIn = [&writer] {
    if (writer.joinable()) writer.join();
  };
  const int32_t done = commitAfter(*keywords, reindexed);
  // The dictionary's commit waited for the writer unless it did not run.
  keywordDictionary().beforeFilesGoIn = nullptr;
  if (writer.joinable()) writer.join();
  return done;
}

int32_t vsTzIndex::applyUpdate(vStream* stream) {
  keywords->setSink(sink);
  if (!vsWordIndex::applyUpdate(stream)) return 0;
  keywords->applyUpdate(stream);
  return 1;
}

int32_t vsTzIndex::exportUpdate(vStream* stream, uint32_t since, vLongSet* documents) {
  keywords->setSink(sink);
  if (!vsWordIndex::exportUpdate(stream, since, documents)) return 0;
  keywords->exportUpdate(stream, since, documents);
  return 1;
}

int32_t vsTzIndex::erase() {
  resetDocument(own);
  dropPendingCards();
  keywords->erase();
  return vsWordIndex::erase();
}

int32_t vsTzIndex::dumpSecondary(vStream* stream) {
  keywords->setSink(sink);
  return keywords->dumpWords(stream);
}

// ---------------------------------------------------------------- installing

namespace {

vsWordIndex* makeTextIndex(const char* baseName) {
  return new vsTzIndex(baseName);
}

} // namespace

void vsInstallTextIndex() {
  vsSetTextIndexMaker(makeTextIndex);
}
