/*
 * Keeps recent texts newest first. add moves a repeated text to the front; join and load carry the
 * list to and from one '@'-separated string.
 */
#include "shell/vstringhistory.h"

#include <algorithm>

void vStringHistory::add(const std::string& text) {
  if (text.empty()) return;
  items.erase(std::remove(items.begin(), items.end(), text), items.end());
  items.insert(items.begin(), text);
  if (items.size() > maxEntries) items.resize(maxEntries);
}

void vStringHistory::load(const std::string& joined) {
  items.clear();
  size_t start = 0;
  while (start <= joined.size()) {
    size_t at = joined.find('@', start);
    if (at == std::string::npos) at = joined.size();
    if (at > start) items.push_back(joined.substr(start, at - start));
    start = at + 1;
  }
}

std::string vStringHistory::join(size_t limit) const {
  size_t keep = items.size();
  size_t total = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    // The 1 counts the '@'. With limit 6, "ab", "cd" and "e" reach 3, 6 and then 8, so keep is 2
    // and the result "ab@cd@".
    if (total + items[i].size() + 1 > limit) {
      keep = i;
      break;
    }
    total += items[i].size() + 1;
  }
  std::string out;
  for (size_t i = 0; i < keep; ++i) out += items[i] + '@';
  return out;
}

int32_t vStringHistory::find(const std::string& text) const {
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i] == text) return int32_t(i);
  return -1;
}
