// vString: storage, assignment, comparison, search, case, padding, formatting
// and tokens. Path operations are in vpath.cpp.
#include "foundation/vstring.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int32_t kMinCapacity = 128;
constexpr int32_t kGrowth = 1024;

// Code page 1251 <-> 866, made with Python's codecs: for every byte b,
// bytes([b]).decode(from).encode(to, errors='replace'); the byte 0x98, which
// 1251 leaves unassigned, and every character the other page lacks give '?'.
const unsigned char kAnsiToOem[256] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F,
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
    0xFF, 0xF6, 0xF7, 0x3F, 0xFD, 0x3F, 0x3F, 0x3F, 0xF0, 0x3F, 0xF2, 0x3F, 0x3F, 0x3F, 0x3F, 0xF4,
    0xF8, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0xFA, 0xF1, 0xFC, 0xF3, 0x3F, 0x3F, 0x3F, 0x3F, 0xF5,
    0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F,
    0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F,
    0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF,
    0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF,
};

const unsigned char kOemToAnsi[256] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F,
    0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF,
    0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF,
    0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF,
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,
    0xA8, 0xB8, 0xAA, 0xBA, 0xAF, 0xBF, 0xA1, 0xA2, 0xB0, 0x3F, 0xB7, 0x3F, 0xB9, 0xA4, 0x3F, 0xA0,
};

bool isBlank(char c) {
  return (unsigned char)c >= 1 && (unsigned char)c <= 32;
}

int sign(int v) {
  return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

} // namespace

// ---------------------------------------------------------------- case rules

unsigned char vCharUpper(unsigned char c) {
  if (c >= 0xE0) return c - 0x20;
  if (c == 0xB8) return 0xA8;
  if (c >= 'a' && c <= 'z') return c - 0x20;
  return c;
}

unsigned char vCharLower(unsigned char c) {
  if (c >= 0xC0 && c <= 0xDF) return c + 0x20;
  if (c == 0xA8) return 0xB8;
  if (c >= 'A' && c <= 'Z') return c + 0x20;
  return c;
}

unsigned char vCharToOem(unsigned char c) {
  return kAnsiToOem[c];
}
unsigned char vCharToAnsi(unsigned char c) {
  return kOemToAnsi[c];
}

// ---------------------------------------------------------------- storage

vString::vString() : vRawArray<char>(kMinCapacity, kGrowth), cursor(0), separator('\\') {
  count = items ? 1 : 0;
}

vString::vString(int32_t capacity, int32_t growth)
    : vRawArray<char>(capacity > 0 ? capacity : 1, growth), cursor(0), separator('\\') {
  count = items ? 1 : 0;
}

vString::vString(const char* buffer, int32_t length)
    : vRawArray<char>(buffer && length > 0 && length + 1 > kMinCapacity ? length + 1 : kMinCapacity,
                      kGrowth),
      cursor(0),
      separator('\\') {
  count = items ? 1 : 0;
  if (buffer && length > 0 && items) {
    std::memcpy(items, buffer, size_t(length));
    items[length] = 0;
    count = uint32_t(length) + 1;
  }
}

vString::vString(const char* text) : vString(text, text ? int32_t(std::strlen(text)) : 0) {}

vString::vString(const vString& other)
    : vRawArray<char>(other), cursor(0), separator(other.separator) {
  if (!items) count = 0;
}

vString::vString(char ch) : vString() {
  if (ch && items) {
    items[0] = ch;
    items[1] = 0;
    count = 2;
  }
}

vString::~vString() = default;

bool vString::growTo(uint32_t bytes) {
  if (bytes <= limit) return true;
  uint32_t next = limit + delta;
  return setLimit(int32_t(bytes > next ? bytes : next));
}

bool vString::reserve(int32_t n) {
  if (n <= 0) return true;
  if (!growTo(uint32_t(n))) return false;
  if (count == 0) { // a string whose first allocation failed
    items[0] = 0;
    count = 1;
  }
  return true;
}

void vString::updateLength() {
  if (!vASSERT((limit > 0) && (items != NULL))) return;
  size_t n = strnlen(items, limit);
  if (n == limit) { // no terminator inside the buffer: cut the last byte
    n = limit - 1;
    items[n] = 0;
  }
  count = uint32_t(n) + 1;
}

void vString::truncate(int32_t position) {
  if (position >= 0 && position < getLength()) {
    items[position] = 0;
    count = uint32_t(position) + 1;
  }
}

void vString::clear() {
  if (!vASSERT(items != NULL)) return;
  items[0] = 0;
  count = 1;
}

// ---------------------------------------------------------------- assignment

vString& vString::assign(const vString& other) {
  if (this == &other) return *this;
  assign(other.c_str(), other.getLength());
  separator = other.separator;
  return *this;
}

vString& vString::assign(const char* text) {
  return assign(text, text ? int32_t(std::strlen(text)) : 0);
}

vString& vString::assign(const char* buffer, int32_t length) {
  if (!buffer || length <= 0) {
    if (items) clear();
    return *this;
  }
  if (items && buffer >= items && buffer < items + limit) {
    // A part of our own text: it already fits.
    std::memmove(items, buffer, size_t(length));
  } else {
    if (!growTo(uint32_t(length) + 1)) return *this;
    std::memcpy(items, buffer, size_t(length));
  }
  items[length] = 0;
  count = uint32_t(length) + 1;
  return *this;
}

vString& vString::assign(char ch) {
  if (!ch) {
    if (items) clear();
    return *this;
  }
  return assign(&ch, 1);
}

vString& vString::append(const vString& other) {
  return append(other.c_str(), other.getLength());
}

vString& vString::append(const char* text) {
  if (text) append(text, int32_t(std::strlen(text)));
  return *this;
}

vString& vString::append(const char* buffer, int32_t length) {
  if (!buffer || length <= 0) return *this;
  ptrdiff_t own = -1;
  if (items && buffer >= items && buffer < items + limit) own = buffer - items;
  if (!reserve(int32_t(count ? count : 1) + length)) return *this;
  const char* src = own >= 0 ? items + own : buffer;
  std::memmove(items + count - 1, src, size_t(length));
  count += uint32_t(length);
  items[count - 1] = 0;
  return *this;
}

vString& vString::appendChar(char ch) {
  if (ch) append(&ch, 1);
  return *this;
}

bool vString::insertFill(char fill, int32_t position, int32_t n) {
  if (!vCHECK(uint32_t(position) <= uint32_t(getLength()), erArrayIndex, NULL, position))
    return false;
  if (!fill) {
    truncate(position);
    return true;
  }
  if (n <= 0) return true;
  if (!reserve(int32_t(count ? count : 1) + n)) return false;
  std::memmove(items + position + n, items + position, count - uint32_t(position));
  std::memset(items + position, fill, size_t(n));
  count += uint32_t(n);
  return true;
}

bool vString::add(const char& ch) {
  if (!ch) return true;
  return insertFill(ch, 0, 1);
}

vString operator+(const vString& a, const vString& b) {
  vString r(a);
  r.append(b);
  return r;
}

vString operator+(const vString& a, const char* b) {
  vString r(a);
  r.append(b);
  return r;
}

vString operator+(const vString& a, char b) {
  vString r(a);
  r.appendChar(b);
  return r;
}

vString operator+(const char* a, const vString& b) {
  vString r(a);
  r.setUnixStyle(b.isUnixStyle());
  r.append(b);
  return r;
}

vString operator+(char a, const vString& b) {
  vString r(a);
  r.setUnixStyle(b.isUnixStyle());
  r.append(b);
  return r;
}

// ---------------------------------------------------------------- comparison

int vString::compare(const char* text) const {
  return sign(std::strcmp(c_str(), text ? text : "")); // strcmp compares unsigned bytes
}

int vString::compareNoCase(const char* text) const {
  const unsigned char* a = reinterpret_cast<const unsigned char*>(c_str());
  const unsigned char* b = reinterpret_cast<const unsigned char*>(text ? text : "");
  for (;; ++a, ++b) {
    unsigned char x = vCharUpper(*a), y = vCharUpper(*b);
    if (x != y) return x < y ? -1 : 1;
    if (!y) return 0;
  }
}

// ---------------------------------------------------------------- search

int32_t vString::find(const char* pattern, int32_t from) const {
  if (!pattern) return -1;
  if (from < 0) from = 0;
  if (from > getLength()) return -1;
  const char* p = std::strstr(c_str() + from, pattern);
  return p ? int32_t(p - c_str()) : -1;
}

int32_t vString::findNoCase(const char* pattern, int32_t from) const {
  if (!pattern) return -1;
  vString a(*this), b(pattern);
  a.toLower();
  b.toLower();
  return a.find(b.c_str(), from);
}

int32_t vString::findLast(const char* pattern, int32_t n) const {
  if (!pattern) return -1;
  // The allowed range: characters 0..n, an occurrence lying wholly inside.
  vString range = (n < 0 || n >= int32_t(count)) ? vString(*this) : left(n + 1);
  int32_t last = -1;
  for (int32_t at = range.find(pattern, 0); at >= 0; at = range.find(pattern, at + 1)) {
    last = at;
    if (!*pattern) break;
  }
  return last;
}

int32_t vString::findCharFrom(char ch, int32_t from) const {
  if (from < 0) from = 0;
  if (from > getLength()) return -1;
  if (!ch) return getLength();
  const char* p = std::strchr(c_str() + from, ch);
  return p ? int32_t(p - c_str()) : -1;
}

int32_t vString::findLastChar(char ch, int32_t position) const {
  int32_t len = getLength();
  if (position < 0 || position > len) position = len;
  const char* s = c_str();
  for (int32_t i = position; i >= 0; --i)
    if (s[i] == ch) return i;
  return -1;
}

int32_t vString::findFirstOf(const char* set) const {
  if (!set) return -1;
  const char* p = std::strpbrk(c_str(), set);
  return p ? int32_t(p - c_str()) : -1;
}

vString vString::mid(int32_t position, int32_t n) const {
  vString r;
  r.separator = separator;
  int32_t len = getLength();
  if (position < 0 || position >= len) return r;
  if (n < 0 || n > len - position) n = len - position;
  r.assign(c_str() + position, n);
  return r;
}

vString vString::right(int32_t n) const {
  return mid(getLength() - n, n);
}

// ---------------------------------------------------------------- case, blanks

vString& vString::toUpper() {
  for (int32_t i = 0, n = getLength(); i < n; ++i)
    items[i] = char(vCharUpper((unsigned char)items[i]));
  return *this;
}

vString& vString::toLower() {
  for (int32_t i = 0, n = getLength(); i < n; ++i)
    items[i] = char(vCharLower((unsigned char)items[i]));
  return *this;
}

vString& vString::capitalizeSentences() {
  toLower();
  int32_t n = getLength();
  if (n <= 1) return *this;
  items[0] = char(vCharUpper((unsigned char)items[0]));
  bool afterPoint = false;
  for (int32_t i = 1; i < n; ++i) {
    if (afterPoint && !isBlank(items[i])) {
      items[i] = char(vCharUpper((unsigned char)items[i]));
      afterPoint = false;
    }
    if (items[i] == '.') afterPoint = true;
  }
  return *this;
}

vString& vString::toOem() {
  for (int32_t i = 0, n = getLength(); i < n; ++i)
    items[i] = char(kAnsiToOem[(unsigned char)items[i]]);
  return *this;
}

vString& vString::toAnsi() {
  for (int32_t i = 0, n = getLength(); i < n; ++i)
    items[i] = char(kOemToAnsi[(unsigned char)items[i]]);
  return *this;
}

vString& vString::trimLeft() {
  int32_t n = getLength(), i = 0;
  while (i < n && isBlank(items[i])) ++i;
  if (i) {
    std::memmove(items, items + i, size_t(n - i) + 1);
    count -= uint32_t(i);
  }
  return *this;
}

vString& vString::trimRight() {
  int32_t n = getLength();
  while (n > 0 && isBlank(items[n - 1])) --n;
  truncate(n);
  return *this;
}

vString& vString::padLeft(int32_t width, char fill) {
  int32_t n = getLength();
  if (n < width) insertFill(fill, 0, width - n);
  return *this;
}

vString& vString::padRight(int32_t width, char fill) {
  int32_t n = getLength();
  if (n < width) insertFill(fill, n, width - n);
  return *this;
}

vString& vString::padCenter(int32_t width, char fill) {
  int32_t n = getLength();
  if (n < width) {
    padLeft(n + (width - n) / 2, fill);
    padRight(width, fill);
  }
  return *this;
}

// ---------------------------------------------------------------- formatting

vString& vString::vformat(const char* fmt, va_list args) {
  if (items) clear();
  if (!fmt || !*fmt) return *this;
  va_list probe;
  va_copy(probe, args);
  int n = std::vsnprintf(nullptr, 0, fmt, probe);
  va_end(probe);
  if (n <= 0) return *this;
  if (!reserve(n + 1)) return *this;
  std::vsnprintf(items, size_t(n) + 1, fmt, args);
  count = uint32_t(n) + 1;
  return *this;
}

vString& vString::format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  vformat(fmt, args);
  va_end(args);
  return *this;
}

vString& vString::format(uint32_t id, ...) {
  const char* fmt = id <= 0xFFFF ? vMessageText(id) : nullptr;
  va_list args;
  va_start(args, id);
  vformat(fmt, args);
  va_end(args);
  return *this;
}

bool vString::loadResource(uint32_t id) {
  const char* text = vMessageText(id);
  assign(text);
  return text != nullptr;
}

vString vLoadResourceString(uint32_t id) {
  vString s;
  s.loadResource(id);
  return s;
}

// ---------------------------------------------------------------- tokens

void vString::setCursor(int32_t position) {
  cursor = position;
}

const char* vString::getCursor() const {
  if (cursor < 0 || cursor > getLength() || !items) return nullptr;
  return items + cursor;
}

const char* vStrTokenSpan(const char* text, const char* delimiters, int32_t* length) {
  if (length) *length = 0;
  if (!text) return nullptr;
  const char* d = delimiters ? delimiters : "";
  const char* start = text + std::strspn(text, d);
  if (length) *length = int32_t(std::strcspn(start, d));
  return start;
}

bool vString::nextToken(vString& out, const char* delimiters) {
  const char* at = getCursor();
  if (!at) return false;
  int32_t n = 0;
  const char* start = vStrTokenSpan(at, delimiters, &n);
  out.assign(start, n);
  // One past the character that ended the token (past the terminator at the
  // end of the text, which leaves the cursor outside).
  cursor = int32_t(start - items) + n + 1;
  return n > 0;
}
