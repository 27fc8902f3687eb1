// The query history of the bookmark store: every search of a search window
// adds its query there, through the sink the window's maker gave it (the
// library that keeps bookmarks has the store's); without one nothing is kept.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/vstring.h"

class vPrmList;

// moduleId, the request code, the stored form of the criteria, the name.
using vQueryHistorySink =
    std::function<void(int32_t, uint8_t, std::unique_ptr<vPrmList>, const vString&)>;
