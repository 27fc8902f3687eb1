// What the administration pages make of their controls, without windows:
// the load page's file text and count and its job, the indexing page's two
// jobs and its summary text. The page windows read their controls into
// these functions.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "admin/vadminjob.h"
#include "foundation/vstring.h"

// The load page's options word: 1 copy the source texts, 4 fast loading.
enum vLoadOption : int32_t {
  loCopySources = 1,
  loFast = 4,
};

// The text the file dialog's choice gives the load page: each path
// followed by ";" and put in front of the text built so far, so the last
// path comes first and the text ends with ";".
vString vLoadFilesText(const std::vector<vString>& chosen);
// The number of non-empty pieces of the text between ";".
int32_t vCountLoadFiles(const vString& text);
// The load job: [0] the text, [1] the load-list mode (1: the text names a
// load list), [2] the options.
std::unique_ptr<CAdminJob> vMakeLoadJob(vInfoModule* module, const vString& files, int32_t listMode,
                                        int32_t options, bool runAfter);
// The indexing page's jobs: build the indexes, or (unload) unload the
// dictionaries.
std::unique_ptr<CAdminJob> vMakeIndexJob(vInfoModule* module, bool unload, bool runAfter);
// The summary text after one more answer line: the text so far, a line
// feed and the line.
vString vAppendSummary(const vString& text, const char* line);
