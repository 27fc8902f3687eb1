#include "shell/vlistcells.h"

std::string makeShortString(const vTextMeasure& measure, const std::string& text,
                            int32_t columnWidth, int32_t offset, bool* shortened) {
  if (shortened) *shortened = false;
  const int32_t length = int32_t(text.size());
  if (length == 0 || measure(text.data(), length) + offset <= columnWidth) return text;
  if (shortened) *shortened = true;
  static const char dots[] = "...";
  // The points are measured with their terminator, as the lists always did.
  const int32_t dotsWidth = measure(dots, 4);
  int32_t n = length - 1;
  for (; n > 1; --n)
    if (measure(text.data(), n) + offset + dotsWidth <= columnWidth) break;
  return text.substr(0, size_t(n)) + dots;
}
