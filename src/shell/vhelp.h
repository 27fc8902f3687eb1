// Which help topic a help request shows. A request names a window or dialog
// by its resource id plus the resource help base (0x20000), or a command by
// its id plus the command help base (0x10000). Eighteen windows and dialogs
// have topics of their own; every command shares one topic; anything else
// shows nothing.
#pragma once

#include <cstdint>

constexpr uint32_t kHelpResourceBase = 0x20000;
constexpr uint32_t kHelpCommandTopic = 0x10065;

// The resource ids with a topic of their own, in the help book's order.
constexpr uint32_t kHelpResourceIds[18] = {101, 102, 103, 104, 105, 107, 773, 769, 772,
                                           774, 776, 777, 326, 328, 423, 968, 969, 442};

// The topic id to show for a request (the book's pages carry these ids),
// or 0 when the request shows nothing.
uint32_t vHelpTopic(uint32_t data);
