// The text finder: locates the words of a word-list condition in the text of
// one document and reports every place where they occur together (close
// enough to each other, in the same sentence or paragraph, optionally in
// order or as a phrase). Each place becomes a hit fragment (vsHitFragment).
//
// vsFinder is abstract: its users derive from it and receive the fragments
// through onFragment and, after a complete scan, the words the text lacks
// through onFinish. The plain finder's fragments hold only the positions and
// lengths of the words; the hit marker (vshitmarker.h) also cuts the lines
// around the place out of the document's stored HTML dialect.
//
// The text is the stored HTML dialect (upper-case tags, paragraphs "<P",
// line breaks "<BR>", table rows "<TR", preformatted lines "<LB>", paragraph
// anchors "<A NAME=\"l<n>") or, with option fPlainText, plain text. It is read
// once, in windows of at least 64 KB; offsets reported are absolute from the
// start of the text, and a word that crosses the boundary of two windows is
// found once.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "foundation/varray.h"
#include "foundation/vbmsearch.h"
#include "foundation/vstatus.h"
#include "foundation/vstring.h"

class vMemStream;
class vStream;

// One reported place.
//
// Stored form (put/get; it travels in the answers of the hypertext request),
// little-endian:
//   int32  moduleId
//   int32  document
//   int32  L, then L bytes      label
//   int32  anchor
//   int32  endOffset
//   int32  N, then N bytes      snippet (N = 0: none)
//   int32  K                    number of words
//   K x int32                   positions
//   K x int32                   lengths
class vsHitFragment : public vStatus {
 public:
  vsHitFragment();
  ~vsHitFragment() override;

  bool get(vStream* stream) override;
  bool put(vStream* stream) override;

  // The fragment's HTML (null from the plain finder).
  std::unique_ptr<vMemStream> snippet;
  int32_t endOffset = 0; // absolute offset where the snippet ends
  int32_t anchor = 0;    // the paragraph anchor number
  int32_t moduleId = 0;
  int32_t document = 0;
  vString label;
  // The absolute offset and the byte length of each found word, in
  // ascending offset order.
  std::vector<int32_t> positions;
  std::vector<int32_t> lengths;
};

class vsFinder : public vArray {
 public:
  // Option bits.
  static constexpr int32_t fWordStart = 0x01; // a word starts at a word start
  static constexpr int32_t fWordEnd = 0x02; // a word ends at a word end (forced without fWordForms)
  static constexpr int32_t fOrdered = 0x04; // the words occur in the order added
  static constexpr int32_t fExact = 0x08;   // compare bytes exactly (else 1251 case-blind)
  static constexpr int32_t fPlainText = 0x10;  // plain text, not the stored HTML dialect
  static constexpr int32_t fParagraphs = 0x20; // the distance counts paragraphs
  static constexpr int32_t fWordForms = 0x40;  // words may be stems or prefixes
  static constexpr int32_t fPhrase = 0x80;     // consecutive words must be adjacent

  // distance: the sentences (paragraphs) a place may span beyond the first.
  vsFinder(int32_t flags, int32_t distance);
  ~vsFinder() override;

  vsFinder(const vsFinder&) = delete;
  vsFinder& operator=(const vsFinder&) = delete;

  // The separators become exactly the characters of text (at most 255).
  void setSeparators(const char* text);
  // Each character of text stops being a separator.
  void allowInWords(const char* text);

  // Takes the searcher. Refuses (deletes it, returns 0) a word whose bytes
  // and length equal a word already added; otherwise 1.
  virtual int32_t addWord(vBMSearch* word);
  // The same for a word's text (code page 1251).
  int32_t addWord(const char* text);

  // Scans the next length bytes of the stream (minWords < 0: all words must
  // combine). Calls reset first; delivers each fragment to onFragment. Returns
  // 0 at once, without onFinish, when onFragment answers 0 or the stream
  // fails (its error copied here); after a complete scan calls onFinish with
  // missingWords and returns 1.
  using vArray::find;
  int32_t find(vStream* stream, int32_t length, int32_t moduleId, int32_t document,
               int32_t minWords);

  // The fragment of the current combination, or null to drop it.
  virtual vsHitFragment* makeFragment();
  // A new list (of vString) of the words whose bytes occur nowhere in the
  // text scanned (empty before a scan).
  virtual vArray* missingWords();
  // Takes the list.
  virtual void onFinish(vArray* missing) = 0;
  // Takes the fragment; 0 stops the scan.
  virtual int32_t onFragment(vsHitFragment* fragment) = 0;
  // True when the sentence (paragraph) marks between the two absolute
  // offsets number at most the distance.
  virtual bool countSentenceMarks(int32_t from, int32_t to);
  virtual bool countParagraphMarks(int32_t from, int32_t to);
  // Forgets the state of the last scan.
  virtual void reset();
  // Byte order over the shorter length; on equality the shorter word sorts
  // after the longer; 0 only for identical words.
  virtual int compareWords(const vBMSearch* a, const vBMSearch* b) const;

  vBMSearch* word(int32_t i) { return static_cast<vBMSearch*>(at(i)); }
  const vBMSearch* word(int32_t i) const { return static_cast<const vBMSearch*>(at(i)); }
  int32_t getFlags() const { return flags; }
  int32_t getDistance() const { return distance; }
  int32_t getBestCount() const { return bestCount; }
  int32_t getShortestWord() const { return shortestWord; }
  int32_t getLongestWord() const { return longestWord; }

 protected:
  // One found word of the current combination.
  struct Hit {
    int32_t offset; // absolute
    int32_t word;   // index in adding order
  };
  // Per word: its accepted offsets (ascending) and whether its bytes occur.
  struct HitList {
    std::vector<int32_t> offsets;
    int32_t word = 0;
  };
  struct HitTable {
    std::vector<HitList> lists;
    size_t cursor = 0;
  };

  // The window's bytes from absolute offset `at` (null outside the window).
  const char* windowAt(int32_t at) const;
  int32_t windowStart() const { return windowOffset; }
  int32_t windowEnd() const { return windowOffset + int32_t(window.size()); }
  // Counts occurrences of any of the marks in [from, to), each once, left to
  // right, stopping past limit.
  int32_t countMarks(const std::vector<vBMSearch>& marks, int32_t from, int32_t to,
                     int32_t limit) const;

  int32_t flags;
  int32_t distance;
  int32_t spanLimit;
  int32_t shortestWord = 2147483647;
  int32_t longestWord = 0;
  char separators[256];
  std::vector<vBMSearch> sentenceMarks;
  std::vector<vBMSearch> paragraphMarks;

  // Per call of find.
  int32_t moduleId = 0;
  int32_t document = 0;
  int32_t minWords = 0;
  int32_t bestCount = 0;
  // The current combination, in ascending offset order.
  std::vector<Hit> combination;

 private:
  bool isSeparator(unsigned char c) const;
  // Finds and accepts the occurrences of every word in the region
  // [from, to) of the window; occurrences wholly before skipBefore were
  // accepted in the previous region.
  void acceptOccurrences(int32_t from, int32_t to, int32_t skipBefore);
  // The combination search over the table; 0 when onFragment stopped it.
  int32_t searchCombinations();
  bool match(HitTable& table, std::vector<vsHitFragment*>* collected);
  void subsetSearch(const HitTable& table, std::vector<vsHitFragment*>* collected, int32_t& best);
  bool testCombination(std::vector<Hit>& hits);
  bool insideTag(int32_t offset, int32_t length) const;
  bool adjacent(const Hit& a, const Hit& b) const;
  // Drops every offset at or before limit.
  void dropOffsets(int32_t limit);

  std::vector<char> window;
  int32_t windowOffset = 0;
  HitTable table;
  std::vector<bool> occurs;
  // Fragments of the previous region whose words may still be in the table:
  // a place is delivered once.
  std::set<std::vector<int32_t>> delivered;
  std::set<std::vector<int32_t>> deliveredNow;
};
