/*
 * Keeps a sorted list and moves its selection to follow typed text. Typing and setText both put
 * the prefix in upper case, halve the list for its place and select the entry there only if it
 * begins with the prefix; otherwise the old selection stays. A prefix set before the window exists
 * waits until fillEnded searches again.
 */
#include "docwindows/vdictlistcore.h"

#include <algorithm>
#include <cstring>

namespace {

int byteCompare(const vString& a, const vString& b) {
  return std::strcmp(a.c_str(), b.c_str());
}

} // namespace

int32_t vDictListCore::addItem(const char* text) {
  vString t(text ? text : "");
  auto at = std::upper_bound(items.begin(), items.end(), t, [](const vString& a, const vString& b) {
    return byteCompare(a, b) < 0;
  });
  const int32_t index = int32_t(at - items.begin());
  items.insert(at, t);
  // An entry put at or before the selected one pushes it down, so the index moves with it; without
  // a selection (-1) nothing shifts.
  if (selected >= index) ++selected;
  return index;
}

void vDictListCore::fillEnded() {
  // The copy is needed because setText assigns to typedText, the very string it would otherwise be
  // reading from.
  setText(vString(typedText).c_str(), true);
}

void vDictListCore::clear() {
  items.clear();
  selected = -1;
}

vString vDictListCore::selectedText() const {
  return selected >= 0 ? items[size_t(selected)] : vString();
}

int32_t vDictListCore::searchPosition() const {
  int32_t lo = 0, hi = count() - 1;
  while (lo <= hi) {
    const int32_t mid = (lo + hi) / 2;
    // For ALPHA, BETA, GAMMA and the prefix B: BETA is above, ALPHA is below, so lo ends at 1.
    const int c = items[size_t(mid)].compareNoCase(typedText.c_str());
    if (c == 0) return mid;
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return lo;
}

bool vDictListCore::matchesPrefix(int32_t i) const {
  if (i < 0 || i >= count()) return false;
  const vString& s = items[size_t(i)];
  const int32_t n = typedText.getLength();
  return s.getLength() >= n && std::memcmp(s.c_str(), typedText.c_str(), size_t(n)) == 0;
}

void vDictListCore::typeChar(char c) {
  typedText.appendChar(c);
  typedText.toUpper();
  const int32_t at = searchPosition();
  if (at >= count()) {
    // Past the last entry the character just typed is taken back.
    typedText.truncate(typedText.getLength() - 1);
    return;
  }
  if (matchesPrefix(at)) selected = at;
}

void vDictListCore::setText(const char* text, bool windowExists) {
  typedText.assign(text ? text : "");
  if (!windowExists) return;
  typedText.toUpper();
  const int32_t at = searchPosition();
  if (at >= count()) {
    typedText.clear();
    return;
  }
  if (matchesPrefix(at)) selected = at;
}

bool vDictListCore::keyDown(Key key, bool ctrl) {
  switch (key) {
    case kPageUp:
    case kHome:
      typedText.clear();
      if (ctrl && count() > 0) {
        selected = 0;
        return true;
      }
      return false;
    case kPageDown:
    case kEnd:
      typedText.clear();
      if (ctrl && count() > 0) {
        selected = count() - 1;
        return true;
      }
      return false;
    case kUp:
    case kDown:
      typedText.clear();
      return false;
    default:
      return false;
  }
}
