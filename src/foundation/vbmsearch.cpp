/*
 * Finds a byte pattern in a buffer, forward or backward, exactly or without case. Setting a
 * pattern runs prepare, which stores it plain and case-folded and builds one shift table for each
 * of the four kinds of search. The find methods only choose the matching pattern, table and fold
 * and hand them to searchLoop, so they change nothing in the object. An object without a pattern
 * has length 0 and finds nothing.
 */
#include "foundation/vbmsearch.h"

#include "foundation/vstring.h"

#include <array>
#include <cstring>

namespace {

using FoldTable = std::array<unsigned char, 256>;

constexpr unsigned char asciiUpper(unsigned b) {
  return (b >= 'a' && b <= 'z') ? static_cast<unsigned char>(b - 0x20)
                                : static_cast<unsigned char>(b);
}

// Maps 0xE0..0xFF down by 0x20, so 0xE0 becomes 0xC0; the pair 0xB8 and 0xA8 lies outside that run
// and needs its own case.
constexpr FoldTable makeFold1251() {
  FoldTable t{};
  for (unsigned b = 0; b < 256; ++b) {
    if (b >= 0xE0)
      t[b] = static_cast<unsigned char>(b - 0x20);
    else if (b == 0xB8)
      t[b] = 0xA8;
    else
      t[b] = asciiUpper(b);
  }
  return t;
}

// The lower-case letters lie in two separate runs with different distances to their capitals: 0xA0
// becomes 0x80, but 0xE0 becomes 0x90. The bytes 0xB0..0xDF between them stay as they are.
constexpr FoldTable makeFold866() {
  FoldTable t{};
  for (unsigned b = 0; b < 256; ++b) {
    if (b >= 0xA0 && b <= 0xAF)
      t[b] = static_cast<unsigned char>(b - 0x20);
    else if (b >= 0xE0 && b <= 0xEF)
      t[b] = static_cast<unsigned char>(b - 0x50);
    else
      t[b] = asciiUpper(b);
  }
  return t;
}

constexpr FoldTable kFold1251 = makeFold1251();
constexpr FoldTable kFold866 = makeFold866();

const FoldTable& foldTable(int32_t mode) {
  return (mode & vBMSearch::modeOem) ? kFold866 : kFold1251;
}

// Reads a buffer forward, or backward from its end (so that the backward
// search is the forward one over the reversed text and pattern).
template <bool Reverse>
struct View {
  const unsigned char* p;
  size_t n;
  unsigned char operator[](size_t i) const { return Reverse ? p[n - 1 - i] : p[i]; }
};

// The search loop: i counts the pattern bytes still to match (compared from
// the pattern's end), c - 1 is the text byte compared. On a mismatch the text
// position moves by the larger of the bad-character shift and the bytes
// already matched plus one, and matching starts again at the pattern's end.
// Returns the start of the match within the (possibly reversed) text, or -1.
template <bool Reverse>
ptrdiff_t searchLoop(const unsigned char* text, size_t n, const unsigned char* pat, size_t m,
                     const int32_t* shift, const unsigned char* fold) {
  // The test n < m also keeps the first read, at m - 1, inside the text.
  if (m == 0 || pat == nullptr || text == nullptr || n < m) return -1;
  const View<Reverse> t{text, n};
  const View<Reverse> p{pat, m};
  size_t i = m;
  size_t c = m;
  while (i > 0 && c <= n) {
    unsigned char b = t[c - 1];
    if (fold) b = fold[b];
    if (b == p[i - 1]) {
      --i;
      --c;
    } else {
      const size_t bad = size_t(shift[b]);
      // The m - i bytes already matched have moved c back, so this shift puts c one place past the
      // previous window end. The bad-character shift alone could leave the window standing: with
      // pattern baa on text aaaa, two matches bring c to 1, where bad is 0 and good is 3, and c
      // goes on to 4.
      const size_t good = m - i + 1;
      c += bad > good ? bad : good;
      i = m;
    }
  }
  // Running off the text always follows a mismatch, which has set i back to m, so only a full
  // match leaves i at 0.
  if (i != 0) return -1;
  // A reversed match is turned back into an offset from the buffer's start. Searching ab backward
  // in abcab matches at once with c at 0, which gives 5 - 0 - 2 = 3, the last occurrence.
  return Reverse ? ptrdiff_t(n - c - m) : ptrdiff_t(c);
}

} // namespace

unsigned char vBMSearch::fold(unsigned char b, int32_t mode) {
  return foldTable(mode)[b];
}

vBMSearch::vBMSearch(const void* buffer, size_t n, int32_t newMode) {
  prepare(buffer, n, newMode);
}

vBMSearch::vBMSearch(const char* text, int32_t newMode) {
  prepare(text, text ? std::strlen(text) : 0, newMode);
}

vBMSearch::vBMSearch(const vString& text, int32_t newMode) {
  prepare(text.c_str(), size_t(text.getLength()), newMode);
}

vBMSearch::vBMSearch(const vBMSearch& other) : vStatus(other) {
  copyFrom(other);
}

vBMSearch& vBMSearch::operator=(const vBMSearch& other) {
  if (this != &other) {
    vStatus::operator=(other);
    copyFrom(other);
  }
  return *this;
}

vBMSearch::~vBMSearch() {
  vFree(pattern);
  vFree(foldedPattern);
}

void vBMSearch::setPattern(const vString& text) {
  prepare(text.c_str(), size_t(text.getLength()), mode);
}

void vBMSearch::setPattern(const char* text) {
  prepare(text, text ? std::strlen(text) : 0, mode);
}

void vBMSearch::setPattern(const void* buffer, size_t n) {
  prepare(buffer, n, mode);
}

// Takes over the other object's mode as well as its pattern, but not its status. The test for the
// same object is needed because copyFrom frees the own buffers before it reads the other's.
void vBMSearch::setPattern(const vBMSearch& other) {
  if (this != &other) copyFrom(other);
}

void vBMSearch::copyFrom(const vBMSearch& other) {
  vFree(pattern);
  vFree(foldedPattern);
  pattern = foldedPattern = nullptr;
  length = 0;
  if (other.length) {
    pattern = static_cast<unsigned char*>(vAlloc(other.length));
    foldedPattern = static_cast<unsigned char*>(vAlloc(other.length));
    if (pattern && foldedPattern) {
      std::memcpy(pattern, other.pattern, other.length);
      std::memcpy(foldedPattern, other.foldedPattern, other.length);
      // length is set only once both copies exist; after a failed allocation it stays 0, and the
      // tables copied below are never consulted.
      length = other.length;
    } else {
      vFree(pattern);
      vFree(foldedPattern);
      pattern = foldedPattern = nullptr;
      vCHECK(false, erInsufMemory, NULL, int32_t(other.length));
    }
  }
  std::memcpy(fwdExact, other.fwdExact, sizeof fwdExact);
  std::memcpy(bwdExact, other.bwdExact, sizeof bwdExact);
  std::memcpy(fwdFold, other.fwdFold, sizeof fwdFold);
  std::memcpy(bwdFold, other.bwdFold, sizeof bwdFold);
  mode = other.mode;
}

// The old buffers are freed before bytes is read, so bytes must not point into this object's own
// pattern.
void vBMSearch::prepare(const void* bytes, size_t m, int32_t newMode) {
  vFree(pattern);
  vFree(foldedPattern);
  pattern = foldedPattern = nullptr;
  length = 0;
  mode = newMode;
  // The tables stay valid (all m, or 0 for no pattern) even when the pattern
  // cannot be kept, so a failed prepare never leaves garbage shifts behind.
  for (int k = 0; k < 256; ++k) fwdExact[k] = bwdExact[k] = fwdFold[k] = bwdFold[k] = 0;
  // The upper bound keeps every shift within int32_t.
  if (!vASSERT(bytes != NULL && m > 0 && m <= 0x7FFFFFFF)) return;

  pattern = static_cast<unsigned char*>(vAlloc(m));
  foldedPattern = static_cast<unsigned char*>(vAlloc(m));
  if (!pattern || !foldedPattern) {
    vFree(pattern);
    vFree(foldedPattern);
    pattern = foldedPattern = nullptr;
    vCHECK(false, erInsufMemory, NULL, int32_t(m));
    return;
  }
  const FoldTable& f = foldTable(mode);
  const auto* src = static_cast<const unsigned char*>(bytes);
  for (size_t j = 0; j < m; ++j) {
    pattern[j] = src[j];
    foldedPattern[j] = f[src[j]];
  }
  length = uint32_t(m);

  const int32_t im = int32_t(m);
  // A byte that does not occur in the pattern lets the window jump past it by the full length.
  for (int k = 0; k < 256; ++k) fwdExact[k] = bwdExact[k] = fwdFold[k] = bwdFold[k] = im;
  // A shift is the distance from the byte's last occurrence to the pattern's end. For abcab that
  // is a 1, b 0, c 2. The folded table is indexed by folded bytes, which is why searchLoop folds a
  // text byte before the lookup.
  for (int32_t j = 0; j < im; ++j) { // the last occurrence wins
    fwdExact[pattern[j]] = im - 1 - j;
    fwdFold[foldedPattern[j]] = im - 1 - j;
  }
  // Seen from the reversed pattern, the distance to its end is simply the index j. For abcab that
  // is a 0, b 1, c 2.
  for (int32_t j = im - 1; j >= 0; --j) { // the first occurrence wins
    bwdExact[pattern[j]] = j;
    bwdFold[foldedPattern[j]] = j;
  }
}

ptrdiff_t vBMSearch::find(const void* buffer, size_t n) const {
  return searchLoop<false>(static_cast<const unsigned char*>(buffer), n, pattern, length, fwdExact,
                           nullptr);
}

// The pattern was folded by prepare with the same mode, so only the text is folded during the
// search; the caller's buffer is not altered.
ptrdiff_t vBMSearch::findNoCase(const void* buffer, size_t n) const {
  return searchLoop<false>(static_cast<const unsigned char*>(buffer), n, foldedPattern, length,
                           fwdFold, foldTable(mode).data());
}

ptrdiff_t vBMSearch::findBackward(const void* buffer, size_t n) const {
  return searchLoop<true>(static_cast<const unsigned char*>(buffer), n, pattern, length, bwdExact,
                          nullptr);
}

ptrdiff_t vBMSearch::findBackwardNoCase(const void* buffer, size_t n) const {
  return searchLoop<true>(static_cast<const unsigned char*>(buffer), n, foldedPattern, length,
                          bwdFold, foldTable(mode).data());
}
