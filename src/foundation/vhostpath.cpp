/*
 * Translates names between UTF-8 and code page 1251 for a disk that may hold both. On the way to
 * the disk, vHostPath looks for the spelling that exists there; on the way back, vNameFromHost
 * converts only what survives the round trip. Both take valid UTF-8 as the sign that a name needs
 * no decoding from 1251.
 */
#include "foundation/vhostpath.h"

#include <sys/stat.h>

#include <cstring>

#include "foundation/vcodepage.h"

bool vIsUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t length;
    unsigned code;
    // 0xC0 and 0xC1 could only start overlong forms, so two-byte sequences need no range check
    // later.
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
      code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      code = c & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: D0 96 gives 0x10, then 0x416.
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF.
    if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += length;
  }
  return true;
}

// Judges each part between slashes alone, so one path may mix both encodings; doubled and trailing
// slashes stay.
std::string vHostPathText(std::string_view path) {
  std::string out;
  out.reserve(path.size() * 2);
  size_t i = 0;
  while (i <= path.size()) {
    size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(i, end - i);
    if (vIsUtf8(part))
      out.append(part);
    else
      out += vFromCp1251(part);
    if (end < path.size()) out += '/';
    i = end + 1;
  }
  return out;
}

namespace {

bool exists(const std::string& path) {
  // lstat does not follow links, so a dangling link still counts as existing.
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

std::string vHostPath(const char* path) {
  if (path == nullptr) return std::string();
  const std::string_view given(path);
  std::string converted = vHostPathText(given);
  if (converted == given || exists(converted)) return converted;
  if (exists(std::string(given))) return std::string(given);
  // A new entry: its folder as the disk has it, its own name converted.
  const size_t slash = given.find_last_of('/');
  if (slash == std::string_view::npos || slash == 0) return converted;
  // Each call drops the last part, so the recursion ends at a folder that exists, a path needing
  // no conversion, or the first part.
  const std::string folder = vHostPath(std::string(given.substr(0, slash)).c_str());
  return folder + '/' + vHostPathText(given.substr(slash + 1));
}

std::string vNameFromHost(const char* name) {
  if (name == nullptr) return std::string();
  const std::string_view given(name);
  if (vIsUtf8(given)) {
    std::string cp = vToCp1251(given);
    // Characters that 1251 cannot hold would be lost; such a name stays UTF-8.
    if (vFromCp1251(cp) == given) return cp;
  }
  return std::string(given);
}
