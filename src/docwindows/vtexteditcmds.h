// Editing commands of the text view that need no window: reading a date
// typed in the text for a card field, and removing the leading blanks of
// preformatted paragraphs.
#pragma once

#include <cstdint>

#include "foundation/vstring.h"

class vView;

// A date in the text: the day, the month (a number, or a month name in the
// genitive such as "января" anywhere in the word, any case) and the year,
// words separated by blanks, commas, full stops and slashes (a backslash
// ends the day and the year, not the month). False for a month word that
// names no month, or a day, month or year out of range.
bool vParseDateText(const char* text, int32_t& day, int32_t& month, int32_t& year);

// The text made a value of a date field of the type (3 or 8): "dd.mm.yyyy",
// or false (the invalid-date message shown by the caller) when it does not
// read, or when a field of type 3 gets a year after 2035.
bool vCardDateValue(int32_t fieldType, const char* text, vString& value);
// "Поле "<name>" имеет тип дата. Значение "<text>" не корректно." (1251).
vString vInvalidDateMessage(const char* fieldName, const char* text);

// Removes n leading blanks from every selected preformatted paragraph whose
// text starts with n of them (one undo step); the number changed.
int32_t vRemoveLeadingSpaces(vView& view, int32_t n);
