// Speed search (request 95): a free text a user typed becomes the search
// conditions of a module. These are the pieces its steps share: the
// separators of the free text and the list of conditions made so far.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "searchcore/vsearchscope.h"

class vSearchCondition;

// The speed-search separators (code page 1251): control characters and the
// blank, quotes, brackets, '+', '<' to '?', '\\', '^', '_', '`', '|', '~',
// DEL and 0x80-0xBF except 0x99, 0xA8 (Ё) and 0xB8 (ё). Points, commas,
// hyphens and slashes stay inside tokens.
bool vsIsSpeedSeparator(uint8_t c);
// The same set as a zero-terminated list, for the date finder.
const char* vsSpeedSeparators();

// The conditions made from one free text, in the order made; a condition is
// found by its describe text in constant time, so that a long text does not
// make the look-ups quadratic.
class vsSpeedConditions {
 public:
  // The condition whose describe text is text or text + '*', or null.
  vSearchCondition* findByText(const char* text);
  // Takes the condition.
  void add(vSearchCondition* condition);
  vConditionList& list() { return conditions; }

 private:
  vConditionList conditions;
  std::unordered_map<std::string, vSearchCondition*> byText;
};
