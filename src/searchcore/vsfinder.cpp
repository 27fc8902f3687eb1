/*
 * Finds places in a text where several words stand close together. find reads the stream through a
 * sliding window, and acceptOccurrences adds the offsets of each word to its list in table.
 * searchCombinations then lets match pair these lists, with testCombination judging each
 * candidate, and hands the resulting fragments to onFragment. Offsets count from the start of the
 * text, and windowAt turns them into pointers into the present window. The lists must stay sorted,
 * because binary searches and the pairing depend on it.
 */
#include "searchcore/vsfinder.h"

#include <algorithm>
#include <cstring>

#include "foundation/vstream.h"

// ---------------------------------------------------------------- fragments

vsHitFragment::vsHitFragment() = default;
vsHitFragment::~vsHitFragment() = default;

// One count is written for both arrays, so lengths must have as many entries as positions; get
// reads both by that count. The single writes are not checked, only the stream's error state at
// the end.
bool vsHitFragment::put(vStream* stream) {
  stream->writeInt(uint32_t(moduleId));
  stream->writeInt(uint32_t(document));
  stream->writeInt(uint32_t(label.getLength()));
  stream->writeBlock(label.c_str(), uint32_t(label.getLength()));
  stream->writeInt(uint32_t(anchor));
  stream->writeInt(uint32_t(endOffset));
  const uint32_t size = snippet ? snippet->getContentSize() : 0;
  stream->writeInt(size);
  if (size) {
    // The snippet's position is saved and put back, so storing a fragment does not disturb whoever
    // is reading the snippet.
    const int32_t at = snippet->getPosition();
    snippet->seek(0);
    snippet->copyTo(stream, int32_t(size));
    snippet->seek(at);
  }
  stream->writeInt(uint32_t(positions.size()));
  for (int32_t p : positions) stream->writeInt(uint32_t(p));
  for (int32_t n : lengths) stream->writeInt(uint32_t(n));
  if (stream->isError()) return copyError(*stream), false;
  return true;
}

bool vsHitFragment::get(vStream* stream) {
  moduleId = stream->readInt();
  document = stream->readInt();
  if (!stream->readString(label)) return copyError(*stream), false;
  anchor = stream->readInt();
  endOffset = stream->readInt();
  const uint32_t size = stream->readLong();
  // Dropped before the size is looked at, so a record without a snippet does not keep the one from
  // an earlier read.
  snippet.reset();
  if (stream->isError()) return copyError(*stream), false;
  if (size) {
    void* bytes = stream->readAlloc(size);
    if (!bytes) return copyError(*stream), false;
    snippet = std::make_unique<vMemStream>(bytes, size, 1024);
  }
  const int32_t count = stream->readInt();
  // Each word takes eight bytes; a count the stream cannot hold is damage.
  if (stream->isError() || count < 0 || count > 0x1000000)
    return setError(erFileRead, "vsHitFragment", count), false;
  // The count must be checked before this: a negative one would turn into a huge size_t, and the
  // limit 0x1000000 holds each array to 64 MB.
  positions.assign(size_t(count), 0);
  lengths.assign(size_t(count), 0);
  for (int32_t& p : positions) p = stream->readInt();
  for (int32_t& n : lengths) n = stream->readInt();
  if (stream->isError()) return copyError(*stream), false;
  return true;
}

// ---------------------------------------------------------------- the finder

namespace {

// The window: S = max(64 KB, 8 KB + 4 x longest word) bytes; O bytes of
// look-behind and look-ahead around each region.
constexpr int32_t kMinWindow = 65536;
constexpr int32_t kOverlap = 4096;
// The subset search looks at no more words than this (2^16 subsets at most).
constexpr int32_t kMaxSubsetWords = 16;

// The tag marks are beginnings of tags, so "<P" also counts a <PRE>.
const char* const kHtmlSentenceMarks[] = {"<TD", "<P", "<BR", ".", "?", "!"};
const char* const kPlainSentenceMarks[] = {"\n", "\t", ".", "?", "!"};
const char* const kHtmlParagraphMarks[] = {"<TD", "<P", "<BR"};
const char* const kPlainParagraphMarks[] = {"\n"};

} // namespace

// Without fWordForms a word must end at a separator, so fWordEnd is forced on. The span limit is
// 1024 bytes for distance 0 and 3072 for distance 2. It reads this->distance, so that member must
// be declared before spanLimit.
vsFinder::vsFinder(int32_t flags, int32_t distance)
    : flags((flags & fWordForms) ? flags : (flags | fWordEnd)),
      distance(distance < 0 ? 0 : distance),
      spanLimit((this->distance + 1) * 1024) {
  if (this->flags & fPlainText) {
    for (const char* mark : kPlainSentenceMarks) sentenceMarks.emplace_back(mark);
    for (const char* mark : kPlainParagraphMarks) paragraphMarks.emplace_back(mark);
  } else {
    for (const char* mark : kHtmlSentenceMarks) sentenceMarks.emplace_back(mark);
    for (const char* mark : kHtmlParagraphMarks) paragraphMarks.emplace_back(mark);
  }
  // Every byte 0x01-0xBF except digits, Latin letters, 0x99, Ё and ё.
  int32_t n = 0;
  // The loop ends at 0xBF because the bytes from 0xC0 up are the Cyrillic letters of code page
  // 1251. That leaves 126 separators of the 191 bytes tried.
  for (int32_t c = 1; c <= 0xBF; ++c) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == 0x99 ||
        c == 0xA8 || c == 0xB8)
      continue;
    separators[n++] = char(c);
  }
  separators[n] = 0;
}

vsFinder::~vsFinder() = default;

// Text beyond 255 bytes is cut off, and with the closing zero the buffer needs 256 bytes. A null
// or empty text leaves the zero byte as the only separator.
void vsFinder::setSeparators(const char* text) {
  const size_t n = text ? std::min<size_t>(std::strlen(text), 255) : 0;
  std::memcpy(separators, text ? text : "", n);
  separators[n] = 0;
}

// A byte is taken out by writing 0x01 over it. A zero there would end the string and lose the
// separators behind it.
void vsFinder::allowInWords(const char* text) {
  if (!text) return;
  for (; *text; ++text)
    for (char* s = separators; *s; ++s)
      if (*s == *text) *s = 0x01;
}

bool vsFinder::isSeparator(unsigned char c) const {
  return c == 0 || std::memchr(separators, c, std::strlen(separators)) != nullptr;
}

// Of two words with the same beginning the longer comes first: "ABC" against "AB" gives -1. Only
// identical bytes give 0, which is what addWord uses to refuse duplicates.
int vsFinder::compareWords(const vBMSearch* a, const vBMSearch* b) const {
  const uint32_t la = a->getLength(), lb = b->getLength();
  const int c = la && lb ? std::memcmp(a->getPattern(), b->getPattern(), std::min(la, lb)) : 0;
  if (c) return c < 0 ? -1 : 1;
  if (la == lb) return 0;
  return la < lb ? 1 : -1;
}

// Takes the word over in every case: an empty, duplicate or unaddable one is deleted here, so the
// caller must not use the pointer after a result of 0.
int32_t vsFinder::addWord(vBMSearch* word) {
  if (!word) return 0;
  bool refuse = word->getLength() == 0;
  for (int32_t i = 0; i < getCount() && !refuse; ++i)
    refuse = compareWords(this->word(i), word) == 0;
  if (refuse || !add(word)) {
    delete word;
    return 0;
  }
  shortestWord = std::min(shortestWord, int32_t(word->getLength()));
  longestWord = std::max(longestWord, int32_t(word->getLength()));
  return 1;
}

int32_t vsFinder::addWord(const char* text) {
  return text ? addWord(new vBMSearch(text)) : 0;
}

// Clears the state of the last search but leaves words, flags and separators, so one finder can go
// through many texts.
void vsFinder::reset() {
  table = HitTable();
  occurs.clear();
  combination.clear();
  window.clear();
  windowOffset = 0;
  delivered.clear();
  deliveredNow.clear();
  bestCount = 0;
}

// The result holds only until the window is moved or resized. The position just behind the last
// byte already gives null.
const char* vsFinder::windowAt(int32_t at) const {
  if (at < windowOffset || at >= windowEnd()) return nullptr;
  return window.data() + (at - windowOffset);
}

// Returns 0 when reading fails or onFragment asks to stop, and then onFinish is not called. A
// search that finds nothing still returns 1. A negative minWords asks for all words.
int32_t vsFinder::find(vStream* stream, int32_t length, int32_t moduleId, int32_t document,
                       int32_t minWords) {
  reset();
  this->moduleId = moduleId;
  this->document = document;
  this->minWords = minWords < 0 ? getCount() : minWords;
  if (length < 0) length = 0;

  if (getCount() > 0 && length >= longestWord) {
    occurs.assign(size_t(getCount()), false);
    table.lists.resize(size_t(getCount()));
    for (int32_t i = 0; i < getCount(); ++i) table.lists[size_t(i)].word = i;

    const int32_t size = std::max(kMinWindow, 8192 + 4 * longestWord);
    auto readInto = [&](size_t at, int32_t n) {
      if (stream->readExact(window.data() + at, uint32_t(n))) return true;
      copyError(*stream);
      // Makes sure a failed read leaves an error here even when the stream reported none.
      if (!isError()) setError(erFileRead, stream->getName().c_str(), n);
      return false;
    };

    if (length <= size) {
      // The whole text is one region.
      window.resize(size_t(length));
      if (!readInto(0, length)) return 0;
      acceptOccurrences(0, length, 0);
      if (!searchCombinations()) return 0;
    } else {
      // With a longest word of 10 the window is 65536 bytes and keep is 8202. The first region
      // ends at 61440, the next window starts at 57334 and its region at 61430. The regions thus
      // share the length of the longest word, so a word across the border is found whole.
      const int32_t keep = longestWord + 2 * kOverlap;
      window.resize(size_t(size));
      if (!readInto(0, size)) return 0;
      int32_t regionStart = 0, regionEnd = size - kOverlap, skipBefore = 0;
      for (;;) {
        acceptOccurrences(regionStart, regionEnd, skipBefore);
        if (!searchCombinations()) return 0;
        if (regionEnd >= length) break;
        // Later offsets stay, to be combined with words of the next region. In the example above
        // the limit is 57344, behind the next window's start at 57334, so each offset kept can
        // still be read.
        dropOffsets(regionEnd - kOverlap);
        // The next window keeps the last bytes of this one at its front.
        std::memmove(window.data(), window.data() + window.size() - size_t(keep), size_t(keep));
        // Needs the old window size, so it must come before the resize.
        windowOffset += int32_t(window.size()) - keep;
        const int32_t more = std::min(size - keep, length - (windowOffset + keep));
        window.resize(size_t(keep + more));
        if (!readInto(size_t(keep), more)) return 0;
        skipBefore = regionEnd;
        regionStart = windowOffset + kOverlap;
        // The last region runs to the end of the text, as nothing follows that could serve as
        // look-ahead.
        regionEnd = windowEnd() >= length ? length : windowEnd() - kOverlap;
      }
    }
  }
  onFinish(missingWords());
  return 1;
}

void vsFinder::acceptOccurrences(int32_t from, int32_t to, int32_t skipBefore) {
  const char* region = windowAt(from);
  if (!region || to <= from) return;
  const int32_t textEnd = windowEnd();
  for (int32_t w = 0; w < getCount(); ++w) {
    const vBMSearch* searcher = word(w);
    const int32_t length = int32_t(searcher->getLength());
    HitList& list = table.lists[size_t(w)];
    // The search goes on behind each match, so hits of one word do not overlap: "aa" in "aaaa" is
    // found at 0 and 2.
    for (int32_t p = 0; p + length <= to - from;) {
      const ptrdiff_t found = (flags & fExact)
                                  ? searcher->find(region + p, size_t(to - from - p))
                                  : searcher->findNoCase(region + p, size_t(to - from - p));
      if (found < 0) break;
      const int32_t at = from + p + int32_t(found);
      p += int32_t(found) + length;
      // Set before the boundary tests, so a word that stands only inside longer words is not
      // reported as missing.
      occurs[size_t(w)] = true;
      // Found and judged already in the previous region.
      if (at + length <= skipBefore) continue;
      const unsigned char before = at == 0 ? ' ' : (unsigned char)*windowAt(at - 1);
      if ((flags & fWordStart) && !isSeparator(before)) continue;
      // Behind the end of the text a zero is used, which isSeparator accepts. The look-ahead
      // ensures that the window's end is met here only at the end of the text.
      const unsigned char after =
          at + length >= textEnd ? 0 : (unsigned char)*windowAt(at + length);
      // A letter may follow only when fWordEnd is off, and with fWordStart only after words of
      // three or more bytes: "abc" then accepts "abcd", but "ab" does not accept "abc".
      if (!isSeparator(after) && !(!(flags & fWordEnd) && (length >= 3 || !(flags & fWordStart))))
        continue;
      bool taken = false;
      // One place counts for one word only, the one with the lower index. Its list is already
      // complete for this region, because the words are handled in index order.
      for (int32_t e = 0; e < w && !taken; ++e) {
        const std::vector<int32_t>& earlier = table.lists[size_t(e)].offsets;
        taken = std::binary_search(earlier.begin(), earlier.end(), at);
      }
      if (!taken) list.offsets.push_back(at);
    }
  }
}

void vsFinder::dropOffsets(int32_t limit) {
  for (HitList& list : table.lists) {
    auto keep = std::upper_bound(list.offsets.begin(), list.offsets.end(), limit);
    list.offsets.erase(list.offsets.begin(), keep);
  }
}

namespace {

// Empties the whole vector even when from is above 0; the fragments before from are left to
// whoever received them.
void deleteFragments(std::vector<vsHitFragment*>& fragments, size_t from = 0) {
  for (size_t i = from; i < fragments.size(); ++i) delete fragments[i];
  fragments.clear();
}

} // namespace

// Works on copies, because match removes offsets from its table while the lists in table are still
// needed for the next region. Each copied list carries its word index, so leaving out empty lists
// does not mix up the words.
int32_t vsFinder::searchCombinations() {
  HitTable present;
  for (const HitList& list : table.lists)
    if (!list.offsets.empty()) present.lists.push_back(list);

  std::vector<vsHitFragment*> collected;
  if (!present.lists.empty() && int32_t(present.lists.size()) >= minWords) {
    HitTable copy = present;
    if (match(copy, &collected)) {
      // Every word with an occurrence was found together.
      bestCount = std::max(bestCount, int32_t(present.lists.size()));
    } else {
      int32_t best = 0;
      subsetSearch(present, &collected, best);
      bestCount = std::max(bestCount, best);
    }
  }

  int32_t result = 1;
  for (size_t i = 0; i < collected.size(); ++i) {
    vsHitFragment* fragment = collected[i];
    // A place already delivered from the overlap of the previous region.
    if (delivered.count(fragment->positions)) {
      delete fragment;
      continue;
    }
    deliveredNow.insert(fragment->positions);
    if (!onFragment(fragment)) {
      // Starts behind the fragment just passed on, which is no longer this function's to delete
      // even when the answer was to stop.
      deleteFragments(collected, i + 1);
      result = 0;
      break;
    }
  }
  if (result && collected.empty() && !present.lists.empty()) {
    // Nothing delivered (too few words, or no place kept): the best count
    // still tells how many of the words occur together.
    HitTable copy = present;
    if (match(copy, nullptr)) {
      bestCount = std::max(bestCount, int32_t(present.lists.size()));
    } else {
      int32_t best = 0;
      subsetSearch(present, nullptr, best);
      bestCount = std::max(bestCount, best);
    }
  }
  collected.clear();
  // Remembering one region is enough: dropOffsets removes all offsets of a region before the
  // region after the next is searched.
  delivered.swap(deliveredNow);
  deliveredNow.clear();
  return result;
}

// Tests the entries at the cursor across all lists. A success moves the cursor on; a failure
// erases the smallest of these offsets, and its list moves up. With a span limit of 1024, lists
// {10, 5000} and {5100} first fail, 10 is erased, and 5000 with 5100 is tried next. It ends as
// soon as one list has no entry at the cursor.
bool vsFinder::match(HitTable& t, std::vector<vsHitFragment*>* collected) {
  if (t.lists.empty()) return false;
  bool success = false;
  std::vector<Hit> hits(t.lists.size());
  for (;;) {
    const size_t c = t.cursor;
    size_t pick = 0;
    for (size_t i = 0; i < t.lists.size(); ++i) {
      if (c >= t.lists[i].offsets.size()) return success;
      if (t.lists[i].offsets[c] < t.lists[pick].offsets[c]) pick = i;
    }
    for (size_t i = 0; i < t.lists.size(); ++i) hits[i] = {t.lists[i].offsets[c], t.lists[i].word};
    if (testCombination(hits)) {
      success = true;
      if (collected) {
        // testCombination has sorted hits by offset, so the fragment's positions ascend.
        combination = hits;
        if (vsHitFragment* fragment = makeFragment()) collected->push_back(fragment);
      }
      ++t.cursor;
    } else {
      std::vector<int32_t>& offsets = t.lists[pick].offsets;
      offsets.erase(offsets.begin() + ptrdiff_t(c));
    }
  }
}

void vsFinder::subsetSearch(const HitTable& t, std::vector<vsHitFragment*>* collected,
                            int32_t& best) {
  // The largest subsets of the words that still combine, tried size by size
  // from one word fewer down; each subset once, so a place is collected once.
  // The number of subsets grows as 2^n: only the first kMaxSubsetWords words
  // take part, the others are left out of the subset search (the match over
  // all words above still sees them).
  const int32_t words = int32_t(t.lists.size());
  const int32_t count = std::min(words, kMaxSubsetWords);
  if (words < 2) return;
  std::vector<int32_t> chosen;
  // All words together have failed already, so the search starts one lower. With more than 16
  // words the first 16 were not yet tried on their own, so it starts at 16.
  for (int32_t size = words > count ? count : count - 1; size >= 1; --size) {
    if (best >= size + 1) return;
    // Fragments with fewer than minWords words are not wanted; without collected the search goes
    // down to single words to find the best count.
    if (collected && minWords >= size + 1) return;
    // Every choice of `size` of the words, in lexicographic order.
    chosen.resize(size_t(size));
    for (int32_t i = 0; i < size; ++i) chosen[size_t(i)] = i;
    bool any = false;
    for (;;) {
      HitTable copy;
      copy.cursor = t.cursor;
      for (int32_t i : chosen) copy.lists.push_back(t.lists[size_t(i)]);
      if (match(copy, collected)) {
        best = std::max(best, size);
        any = true;
      }
      // Finds the last index that can still grow and resets those behind it: for 2 of 4 words, {0,
      // 3} is followed by {1, 2}.
      int32_t k = size - 1;
      while (k >= 0 && chosen[size_t(k)] == count - size + k) --k;
      if (k < 0) break;
      ++chosen[size_t(k)];
      for (int32_t i = k + 1; i < size; ++i) chosen[size_t(i)] = chosen[size_t(i - 1)] + 1;
    }
    // Checked after the whole size is done, so all subsets of the largest successful size are
    // collected.
    if (any) return;
  }
}

// The order test needs the hits in list order and must come before the sort; the tests after it
// need them by offset.
bool vsFinder::testCombination(std::vector<Hit>& hits) {
  // Adding order: the lists stand in the order the words were added.
  if (flags & fOrdered)
    for (size_t i = 1; i < hits.size(); ++i)
      if (hits[i].offset < hits[i - 1].offset) return false;
  std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
    return a.offset < b.offset || (a.offset == b.offset && a.word < b.word);
  });
  // The limit applies to each gap between neighbours, not to the whole: starts at 0, 1000 and 2000
  // pass a limit of 1024.
  for (size_t i = 1; i < hits.size(); ++i)
    if (hits[i].offset - hits[i - 1].offset > spanLimit) return false;
  if (!(flags & fPlainText))
    for (const Hit& hit : hits)
      if (insideTag(hit.offset, int32_t(word(hit.word)->getLength()))) return false;
  const int32_t first = hits.front().offset, last = hits.back().offset;
  // Paragraph mode wins over the phrase flag when both are set.
  if (flags & fParagraphs) return countParagraphMarks(first, last);
  if (flags & fPhrase) {
    for (size_t i = 1; i < hits.size(); ++i)
      if (!adjacent(hits[i - 1], hits[i])) return false;
    return true;
  }
  return countSentenceMarks(first, last);
}

// Looks from the end of the word for the next angle bracket. A '>' means inside a tag only if a
// '<' follows later in the window; otherwise it is taken as plain text.
bool vsFinder::insideTag(int32_t offset, int32_t length) const {
  const char* p = windowAt(offset + length);
  if (!p) return false;
  const char* end = window.data() + window.size();
  for (; p < end; ++p) {
    if (*p == '<') return false;
    if (*p == '>') return std::memchr(p, '<', size_t(end - p)) != nullptr;
  }
  return false;
}

bool vsFinder::adjacent(const Hit& a, const Hit& b) const {
  const int32_t from = a.offset + int32_t(word(a.word)->getLength());
  // Words that touch or overlap count as adjacent.
  if (b.offset <= from) return true;
  const char* p = windowAt(from);
  if (!p || !windowAt(b.offset - 1)) return false;
  const int32_t n = b.offset - from;
  for (int32_t i = 0; i < n; ++i)
    if (!isSeparator((unsigned char)p[i])) return false;
  if (flags & fPlainText) return true;
  // In HTML the brackets between the words must also be even in number and not begin with '>': "<
  // >" passes with 2, a lone "<" fails with 1.
  int32_t angles = 0;
  bool sawOpen = false;
  for (int32_t i = 0; i < n; ++i) {
    if (p[i] == '<') {
      sawOpen = true;
      ++angles;
    } else if (p[i] == '>') {
      if (!sawOpen) return false;
      ++angles;
    }
  }
  return angles % 2 == 0;
}

// Stops once the count exceeds limit, as callers only compare with it; the result is then no full
// count. A matched mark is skipped whole, so its bytes are not counted again.
int32_t vsFinder::countMarks(const std::vector<vBMSearch>& marks, int32_t from, int32_t to,
                             int32_t limit) const {
  const char* text = windowAt(from);
  if (!text || to <= from) return 0;
  to = std::min(to, windowEnd());
  const int32_t n = to - from;
  int32_t count = 0;
  for (int32_t i = 0; i < n && count <= limit;) {
    int32_t step = 1;
    for (const vBMSearch& mark : marks) {
      const int32_t m = int32_t(mark.getLength());
      if (m <= n - i && std::memcmp(text + i, mark.getPattern(), size_t(m)) == 0) {
        ++count;
        step = m;
        break;
      }
    }
    i += step;
  }
  return count;
}

// Distance is the number of marks allowed between the first and last word: 0 keeps them within one
// sentence, 1 lets one mark stand between.
bool vsFinder::countSentenceMarks(int32_t from, int32_t to) {
  return countMarks(sentenceMarks, from, to, distance) <= distance;
}

bool vsFinder::countParagraphMarks(int32_t from, int32_t to) {
  return countMarks(paragraphMarks, from, to, distance) <= distance;
}

// Fills only the ids and the two parallel arrays from combination, which match must have set just
// before; label and snippet stay empty.
vsHitFragment* vsFinder::makeFragment() {
  auto* fragment = new vsHitFragment;
  fragment->moduleId = moduleId;
  fragment->document = document;
  for (const Hit& hit : combination) {
    fragment->positions.push_back(hit.offset);
    fragment->lengths.push_back(int32_t(word(hit.word)->getLength()));
  }
  return fragment;
}

vArray* vsFinder::missingWords() {
  auto* missing = new vArray;
  for (size_t i = 0; i < occurs.size(); ++i) {
    if (occurs[i]) continue;
    const vBMSearch* w = word(int32_t(i));
    // The length is passed along, so the copy does not depend on a closing zero in the pattern.
    missing->add(
        new vString(reinterpret_cast<const char*>(w->getPattern()), int32_t(w->getLength())));
  }
  return missing;
}
