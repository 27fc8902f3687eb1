// A history of typed texts (search words, rubrics, dictionary words): newest
// first, at most ten once it grows by adding (a longer list loaded from the
// profile is trimmed at its next addition). The settings object keeps five
// of them in the profile as one '@'-joined text each.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class vStringHistory {
 public:
  static constexpr size_t maxEntries = 10;

  // Puts text first (moving it there when present); the oldest entries past
  // the tenth go.
  void add(const std::string& text);
  // Replaces the entries with the non-empty pieces between '@' signs, in
  // order (a run of '@' is one separator). Nothing is cut when loading.
  void load(const std::string& joined);
  // Each entry followed by '@', newest first, with whole entries dropped from
  // the oldest end until the text is at most limit bytes long.
  std::string join(size_t limit = SIZE_MAX) const;

  // Index of the first entry equal to text (case counts), or -1.
  int32_t find(const std::string& text) const;

  const std::vector<std::string>& entries() const { return items; }
  void clear() { items.clear(); }

 private:
  std::vector<std::string> items;
};
