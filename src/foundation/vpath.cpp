// Path operations of vString, wildcard masks, and the case-blind lookup of an
// existing file.
//
// A string carries its separator: '\\' (Windows style, the form stored in
// files) or '/' (Unix style: FTP paths and URLs). In Windows style '/' is
// accepted as a separator as well, so host paths and stored paths both work;
// separators the operations add are always the string's own.
#include "foundation/vstring.h"
#include "foundation/vhostpath.h"
#include "foundation/vbarename.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool isSep(char c, char separator) {
  return c == separator || (separator == '\\' && c == '/');
}

// Index of the last separator in s[0..n), or -1.
int32_t lastSep(const char* s, int32_t n, char separator) {
  for (int32_t i = n - 1; i >= 0; --i)
    if (isSep(s[i], separator)) return i;
  return -1;
}

int32_t lastDot(const char* s, int32_t n) {
  for (int32_t i = n - 1; i >= 0; --i)
    if (s[i] == '.') return i;
  return -1;
}

// Start of the file name: after the last separator; in Windows style a drive
// prefix "X:" there is skipped when at least one more character follows.
int32_t fileNameStart(const char* s, int32_t n, char separator) {
  int32_t start = lastSep(s, n, separator) + 1;
  if (separator == '\\' && start + 2 < n && s[start + 1] == ':') start += 2;
  return start;
}

// Resolves "." and ".." components of a full path held in p.
void resolveDots(std::string& p, char separator) {
  auto sepAt = [&](size_t i) { return i < p.size() && isSep(p[i], separator); };
  auto componentStart = [&](size_t i) { return i == 0 || sepAt(i - 1); };

  // A final ".." climbs like one followed by a separator.
  if (p.size() >= 2 && p.compare(p.size() - 2, 2, "..") == 0 && componentStart(p.size() - 2))
    p += separator;

  // ".." followed by a separator, from the left, one after the other.
  for (;;) {
    size_t at = std::string::npos;
    for (size_t i = 0; i + 2 < p.size(); ++i) {
      if (componentStart(i) && p[i] == '.' && p[i + 1] == '.' && sepAt(i + 2)) {
        at = i;
        break;
      }
    }
    if (at == std::string::npos) break;
    // The component before it: [prev, at - 1).
    if (at == 0) {
      p.erase(0, 3);
      continue;
    }
    size_t end = at - 1; // its separator
    size_t prev = end;
    while (prev > 0 && !sepAt(prev - 1)) --prev;
    if (prev == end || prev == 0) {
      // No component before it (a leading separator), or the first
      // component (a drive, or the first name of a relative-rooted path):
      // nothing to climb; the ".." goes alone.
      p.erase(at, 3);
    } else {
      p.erase(prev, at + 3 - prev);
    }
  }
  // "." followed by a separator.
  for (size_t i = 0; i + 1 < p.size();) {
    if (componentStart(i) && p[i] == '.' && sepAt(i + 1))
      p.erase(i, 2);
    else
      ++i;
  }
  if (!p.empty() && p.back() == '.') p.pop_back();
}

bool currentDirectory(std::string& out) {
  char buf[1024 + 1];
  if (!getcwd(buf, sizeof buf)) return false;
  out = buf;
  return true;
}

} // namespace

vString& vString::addTrailingSeparator() {
  int32_t n = getLength();
  if (n > 0 && !isSep(items[n - 1], separator)) appendChar(separator);
  return *this;
}

vString& vString::removeTrailingSeparator() {
  int32_t n = getLength();
  if (n <= 1 || !isSep(items[n - 1], separator)) return *this;
  if (!isUnixStyle() && n <= 3 && items[1] == ':') return *this;
  truncate(n - 1);
  return *this;
}

vString vString::getExtension() const {
  const char* s = c_str();
  int32_t n = getLength();
  int32_t dot = lastDot(s, n);
  if (dot > lastSep(s, n, separator) && dot != 0) return mid(dot + 1);
  return mid(n); // empty, with our separator
}

vString& vString::setExtension(const char* extension) {
  int32_t n = getLength();
  int32_t dot = lastDot(c_str(), n);
  if (dot > lastSep(c_str(), n, separator)) {
    truncate(dot + 1);
  } else {
    appendChar('.');
  }
  return append(extension);
}

vString& vString::addExtension(const char* extension) {
  int32_t n = getLength();
  if (lastDot(c_str(), n) <= lastSep(c_str(), n, separator)) {
    appendChar('.');
    append(extension);
  }
  return *this;
}

vString vString::getFileName() const {
  return mid(fileNameStart(c_str(), getLength(), separator));
}

vString vString::getDirectory() const {
  return left(fileNameStart(c_str(), getLength(), separator));
}

vString vString::getPathWithoutExtension() const {
  int32_t n = getLength();
  int32_t dot = lastDot(c_str(), n);
  if (dot > lastSep(c_str(), n, separator)) return left(dot);
  return vString(*this);
}

vString vString::getBaseName() const {
  vString name = getFileName();
  int32_t dot = lastDot(name.c_str(), name.getLength());
  if (dot > 0) name.truncate(dot);
  return name;
}

vString& vString::makeFullPath(const char* base) {
  if (!vASSERT((count > 0) && (items != NULL))) return *this;
  const char* s = c_str();
  int32_t n = getLength();
  bool relative = isUnixStyle() ? (n == 0 || s[0] != separator)
                                : (n < 2 || (!isSep(s[0], separator) && s[1] != ':'));
  std::string p;
  if (relative) {
    std::string prefix;
    if (base) {
      prefix = base;
    } else if (!vASSERT(!isUnixStyle()) || !currentDirectory(prefix)) {
      return *this;
    }
    if (!prefix.empty() && !isSep(prefix.back(), separator)) prefix += separator;
    p = prefix;
  }
  p.append(s, size_t(n));
  resolveDots(p, separator);
  assign(p.data(), int32_t(p.size()));
  return *this;
}

int32_t vString::commonPrefixLength(const char* a, const char* b) {
  if (!a || !b) return 0;
  int32_t n = 0;
  while (a[n] && b[n] && vCharUpper((unsigned char)a[n]) == vCharUpper((unsigned char)b[n])) ++n;
  return n;
}

vString& vString::makeRelativePath(const char* base, bool always) {
  if (!vASSERT((count > 0) && (items != NULL))) return *this;
  std::string b;
  if (base) {
    b = base;
  } else if (!vASSERT(!isUnixStyle()) || !currentDirectory(b)) {
    return *this;
  }
  if (!b.empty() && !isSep(b.back(), separator)) b += separator;
  makeFullPath(b.c_str());

  const std::string full(c_str(), size_t(getLength()));
  // Case-blind, and in Windows style '\\' and '/' count as the same character.
  int32_t n = 0;
  while (full[size_t(n)] && b[size_t(n)] &&
         (vCharUpper((unsigned char)full[size_t(n)]) == vCharUpper((unsigned char)b[size_t(n)]) ||
          (isSep(full[size_t(n)], separator) && isSep(b[size_t(n)], separator))))
    ++n;
  std::string result;
  if (size_t(n) == b.size()) {
    result = full.substr(size_t(n));
  } else {
    while (n > 0 && !isSep(b[size_t(n)], separator)) --n;
    if (n == 0) return *this; // no common folder: the path stays full
    for (size_t i = size_t(n) + 1; i < b.size(); ++i)
      if (isSep(b[i], separator)) {
        result += "..";
        result += separator;
      }
    if (size_t(n) + 1 < full.size()) result += full.substr(size_t(n) + 1);
    if (!always && result.size() >= full.size()) result = full;
  }
  if (result.empty()) {
    result = ".";
    result += separator;
  }
  assign(result.data(), int32_t(result.size()));
  return *this;
}

// ---------------------------------------------------------------- masks

namespace {

bool sameChar(char a, char b, bool exact) {
  if (exact) return a == b;
  return vCharUpper((unsigned char)a) == vCharUpper((unsigned char)b);
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Whether the mask character m accepts the text character t at the start of a
// trial after '*'.
bool startsHere(char m, char t, bool exact) {
  if (m == '?') return true;
  if (m == '#') return isDigit(t);
  return t && sameChar(m, t, exact);
}

} // namespace

namespace {

// The walk of vStrMatchMask from (m, t). Trials after '*' that already failed
// are remembered in `failed` (one flag per mask and text position, when the
// table is small enough), so that masks with many stars stay polynomial.
struct MaskWalk {
  const char* mask;
  const char* text;
  bool exact;
  size_t textSize;
  std::vector<bool> failed;

  bool run(const char* m, const char* t) {
    while (*m && *t) {
      if (*m == '#') {
        if (!isDigit(*t)) return false;
        ++m, ++t;
      } else if (*m == '?') {
        ++m, ++t;
      } else if (*m == '*') {
        while (*m == '*') ++m;
        if (!*m) return true;
        for (const char* p = t;; ++p) {
          if (startsHere(*m, *p, exact) && trial(m, p)) return true;
          if (!*p) break;
        }
        return false;
      } else {
        if (!sameChar(*m, *t, exact)) return false;
        ++m, ++t;
      }
    }
    return !*t && (!*m || std::strcmp(m, "*") == 0);
  }

  bool trial(const char* m, const char* t) {
    if (failed.empty()) return run(m, t);
    size_t at = size_t(m - mask) * (textSize + 1) + size_t(t - text);
    if (failed[at]) return false;
    bool ok = run(m, t);
    if (!ok) failed[at] = true;
    return ok;
  }
};

} // namespace

bool vStrMatchMask(const char* mask, const char* text, bool exact) {
  if (!mask || !text) return false;
  MaskWalk walk{mask, text, exact, std::strlen(text), {}};
  size_t cells = (std::strlen(mask) + 1) * (walk.textSize + 1);
  if (std::strchr(mask, '*') && cells <= (size_t(1) << 24)) walk.failed.assign(cells, false);
  return walk.run(mask, text);
}

bool vStrMatchMaskList(const char* list, const char* text, bool invert, bool exact) {
  bool matched = false;
  if (list && text) {
    std::string mask;
    for (const char* p = list;; ++p) {
      if (*p == ';' || !*p) {
        if (vStrMatchMask(mask.c_str(), text, exact)) {
          matched = true;
          break;
        }
        mask.clear();
        if (!*p) break;
      } else {
        mask += *p;
      }
    }
  }
  return invert ? !matched : matched;
}

bool vString::matchMask(const char* list, bool exact, bool invert) const {
  return vStrMatchMaskList(list, c_str(), invert, exact);
}

const char* vStrFindChar(const char* text, char ch, bool exact) {
  if (!text) return nullptr;
  if (ch == '?') return text;
  for (const char* p = text; *p; ++p)
    if (sameChar(*p, ch, exact)) return p;
  return nullptr;
}

// ---------------------------------------------------------------- case-blind lookup

namespace {

bool asciiEqualNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char x = (unsigned char)*a, y = (unsigned char)*b;
    if (x >= 'A' && x <= 'Z') x += 0x20;
    if (y >= 'A' && y <= 'Z') y += 0x20;
    if (x != y) return false;
    if (!x) return true;
  }
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(vHostPath(path.c_str()).c_str(), &st) == 0;
}

} // namespace

bool vFindPathNoCase(const char* path, vString& out) {
  out.setUnixStyle(true);
  std::string given = path ? path : "";
  std::replace(given.begin(), given.end(), '\\', '/');
  out.assign(given.data(), int32_t(given.size()));
  if (given.empty()) return false;
  if (exists(given)) return true;

  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= given.size()) {
    size_t j = given.find('/', i);
    if (j == std::string::npos) j = given.size();
    if (j > i) parts.emplace_back(given, i, j - i);
    i = j + 1;
  }
  std::string cur = given[0] == '/' ? "/" : "";
  for (const std::string& part : parts) {
    std::string candidate = cur + part;
    if (part == "." || part == ".." || exists(candidate)) {
      cur = candidate + "/";
      continue;
    }
    DIR* dir = ::opendir(cur.empty() ? "." : vHostPath(cur.c_str()).c_str());
    if (!dir) return false;
    std::string best;
    bool found = false;
    while (dirent* e = ::readdir(dir)) {
      const std::string name = vNameFromHost(e->d_name);
      if (asciiEqualNoCase(name.c_str(), part.c_str()) && (!found || best > name)) {
        best = name;
        found = true;
      }
    }
    ::closedir(dir);
    if (!found) return false;
    cur += best + "/";
  }
  if (!cur.empty() && cur.size() > 1) cur.pop_back(); // the separator after the last part
  if (!exists(cur)) return false;
  out.assign(cur.data(), int32_t(cur.size()));
  return true;
}

bool vIsBareName(const char* name) {
  if (!name || !name[0] || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
    return false;
  size_t n = 0;
  for (const char* p = name; *p; ++p, ++n) {
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
  }
  return n <= 255;
}
