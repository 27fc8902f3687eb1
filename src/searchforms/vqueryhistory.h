// The query history of the bookmark store: every search of a search window
// adds its query there. The library that keeps bookmarks installs the sink;
// without one nothing is kept.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/vstring.h"

class vPrmList;

// moduleId, the request code, the stored form of the criteria, the name.
using vQueryHistorySink =
    std::function<void(int32_t, uint8_t, std::unique_ptr<vPrmList>, const vString&)>;
void vSetQueryHistorySink(vQueryHistorySink sink);
// Adds the query to the history when a sink is installed.
void vAddToQueryHistory(int32_t moduleId, uint8_t kind, std::unique_ptr<vPrmList> criteria,
                        const vString& name);
