/*
 * Reads a date typed freely into numbers, then builds the card's value or the message that refuses
 * it. Separately, it strips leading blanks from the selected paragraphs of a view. The date
 * functions work on plain strings alone, while the blank removal edits the view, recording undo
 * for each paragraph before its change and laying out once at the end.
 */
#include "docwindows/vtexteditcmds.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/vcodepage.h"
#include "view/velement.h"
#include "view/vparagraph.h"
#include "view/vview.h"
#include "view/vviewsettings.h"

namespace {

// The next word of the text from at, ended by one of the separators; runs
// of separators between words are skipped.
std::string nextWord(const std::string& text, size_t& at, const char* separators) {
  while (at < text.size() && std::strchr(" ,./\\", text[at])) ++at;
  const size_t start = at;
  while (at < text.size() && !std::strchr(separators, text[at])) ++at;
  return text.substr(start, at - start);
}

bool decimal(const std::string& word, int32_t& out) {
  // Nine digits at most keep atoi within int32_t: 999999999 fits, while ten digits might not.
  if (word.empty() || word.size() > 9) return false;
  for (char c : word)
    if (c < '0' || c > '9') return false;
  out = std::atoi(word.c_str());
  return true;
}

// The month must be 1 to 12, as it indexes the table. 1900 gives 28 days for February, 2000 and
// 2024 give 29.
int32_t daysIn(int32_t month, int32_t year) {
  static const int32_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

} // namespace

bool vParseDateText(const char* text, int32_t& day, int32_t& month, int32_t& year) {
  const std::string t = text ? text : "";
  size_t at = 0;
  const std::string d = nextWord(t, at, " ,./\\");
  const std::string m = nextWord(t, at, " ,./");
  const std::string y = nextWord(t, at, " ,./\\");
  if (!decimal(d, day) || !decimal(y, year)) return false;
  // A month of "0" also goes to the name search, matches nothing there and is refused.
  if (!decimal(m, month) || month == 0) {
    static const char* names[] = {"января", "февраля", "марта",    "апреля",  "мая",    "июня",
                                  "июля",   "августа", "сентября", "октября", "ноября", "декабря"};
    vString word(m.c_str());
    month = 0;
    for (int32_t i = 0; i < 12 && month == 0; ++i)
      if (word.findNoCase(vToCp1251(names[i]).c_str()) >= 0) month = i + 1;
    // A word that names no month is no date (never taken for December).
    if (month == 0) return false;
  }
  // The order matters: daysIn is reached only after the month has proved to be 1 to 12. 31.4.2024
  // fails here, as April has 30 days.
  return month >= 1 && month <= 12 && year >= 1 && year <= 9999 && day >= 1 &&
         day <= daysIn(month, year);
}

bool vCardDateValue(int32_t fieldType, const char* text, vString& value) {
  int32_t day = 0, month = 0, year = 0;
  // On false the value is left as it was.
  if (!vParseDateText(text, day, month, year)) return false;
  if (fieldType == 3 && year > 2035) return false;
  char buffer[16];
  // The checked ranges give ten characters, so the buffer suffices: "5 мая 2024" becomes
  // "05.05.2024".
  std::snprintf(buffer, sizeof buffer, "%02d.%02d.%04d", day, month, year);
  value.assign(buffer);
  return true;
}

vString vInvalidDateMessage(const char* fieldName, const char* text) {
  vString out;
  out.format(vToCp1251("Поле \"%s\" имеет тип дата. Значение \"%s\" не корректно.").c_str(),
             fieldName ? fieldName : "", text ? text : "");
  return out;
}

int32_t vRemoveLeadingSpaces(vView& view, int32_t n) {
  if (n <= 0 || !view.isEditable()) return 0;
  const std::string blanks(size_t(n), ' ');
  int32_t changed = 0;
  for (int32_t i = 0; i < view.paragraphCount(); ++i) {
    vParagraph* p = view.paragraphAt(i);
    if (!p->isSelected() || p->getType() == etTable || !p->getStyle() ||
        p->getStyle()->kind() != 6 || p->getChildCount() == 0 ||
        p->getChild(0)->getType() != etText)
      continue;
    vString text;
    p->getText(text, false);
    // A text shorter than n differs at its terminator, so with n = 4 a paragraph starting with two
    // blanks is left whole, not partly stripped.
    if (std::strncmp(text.c_str(), blanks.c_str(), blanks.size()) != 0) continue;
    // Must come before markRange, which changes the paragraph.
    view.recordUndo(undoChanged, p, nullptr);
    p->markRange(0, n, false, "");
    ++changed;
  }
  if (changed) view.relayout();
  return changed;
}
