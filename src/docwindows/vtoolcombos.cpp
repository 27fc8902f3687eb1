/*
 * Stateless helpers that turn settings and scales into box entries and typed text back into
 * values; the caller passes in the lists, settings and history they work on. vZoomEntries and
 * vZoomOfText are the two directions of the zoom box.
 */
#include "docwindows/vtoolcombos.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "foundation/vcodepage.h"
#include "shell/vstringhistory.h"
#include "view/vviewsettings.h"

std::vector<std::string> vZoomEntries(int32_t scale, int32_t& selected) {
  std::vector<std::string> list = {"200%", "150%", "100%", "75%", "50%"};
  char current[16];
  std::snprintf(current, sizeof current, "%d%%", int(scale));
  selected = -1;
  // The percent sign is part of the comparison, so a scale of 15 gives "15%", which does not match
  // "150%" and is appended at index 5.
  for (size_t i = 0; i < list.size() && selected < 0; ++i)
    if (list[i].rfind(current, 0) == 0) selected = int32_t(i);
  if (selected < 0) {
    list.push_back(current);
    selected = int32_t(list.size() - 1);
  }
  return list;
}

int32_t vZoomOfText(const std::string& text, int32_t current) {
  size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
  int64_t n = 0;
  bool digits = false;
  while (at < text.size() && std::isdigit(uint8_t(text[at]))) {
    // Capping after each digit keeps a very long number from overflowing; "75%" stops at the
    // percent sign with 75.
    n = std::min<int64_t>(n * 10 + (text[at++] - '0'), 1000000);
    digits = true;
  }
  if (!digits || n == 0) return current;
  if (negative) return vZoomMin;
  return int32_t(std::clamp<int64_t>(n, vZoomMin, vZoomMax));
}

std::vector<std::string> vContentsLevelEntries() {
  // The blank entry comes first, so an entry's index equals its level.
  std::vector<std::string> list = {" "};
  for (int i = 1; i <= 7; ++i) {
    char text[64];
    std::snprintf(text, sizeof text, vToCp1251("Оглавление %d").c_str(), i);
    list.push_back(text);
  }
  return list;
}

std::vector<vParagraphStyle*> vParagraphStyleEntries(vViewSettings& settings) {
  std::vector<vParagraphStyle*> list;
  for (int32_t i = 0; i < settings.styleCount(); ++i)
    if (vParagraphStyle* s = settings.styleAt(i); s && s->kind() != 5) list.push_back(s);
  return list;
}

bool vRememberWordBoxText(std::vector<std::string>& entries, vStringHistory& history,
                          const std::string& text) {
  const size_t a = text.find_first_not_of(" \t");
  if (a == std::string::npos) return false;
  // A copy taken before the list changes, so text may itself refer to one of the entries.
  const std::string t = text.substr(a, text.find_last_not_of(" \t") - a + 1);
  entries.erase(std::remove(entries.begin(), entries.end(), t), entries.end());
  entries.insert(entries.begin(), t);
  history.add(t);
  if (entries.size() > vStringHistory::maxEntries) entries.resize(vStringHistory::maxEntries);
  return true;
}
