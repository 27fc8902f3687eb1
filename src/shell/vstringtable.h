// The program's string table: the texts of the message boxes that name
// their text by id (vMessageBoxes::askId). Texts are kept in UTF-8 here and given
// out in code page 1251, the code page of every box text.
#pragma once

#include <cstdint>

#include "foundation/vstring.h"

// The text of a string id in code page 1251; empty for an id the table does
// not hold.
vString vLoadString(uint32_t id);
// Whether the table holds the id.
bool vHasString(uint32_t id);
