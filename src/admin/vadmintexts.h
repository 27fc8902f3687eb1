// The administration's texts by their string ids: the captions, prompts and
// closing lines of the jobs, the sheet and the process window, in code page
// 1251. Ids the program's string table already holds (its message boxes)
// come from there.
#pragma once

#include <cstdint>

#include "foundation/vstring.h"

// The text of the id in code page 1251; empty for an unknown id.
vString vAdminString(uint32_t id);
