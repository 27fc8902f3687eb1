// The package reader of a module replacement: a package reader with a
// destination table that says, by the entry's file name, which of the
// module's folders the entry belongs in (databases and key lists in the
// module folder, the gallery in the images folder, the archives in the
// archive folder and its "attach" folder).
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/vstring.h"
#include "storage/vspack.h"

class vsReplacePackReader : public vsPackReader {
 public:
  explicit vsReplacePackReader(const char* path) : vsPackReader(path) {}

  // Appends a pair: a ';'-separated list of masks ('*', '?', '#' a digit;
  // letter case ignored) and the folder for the names it matches.
  void addTarget(const char* masks, const char* folder);
  // The table of a module: the gallery (images folder), the databases, key
  // lists and description (module folder), the attachments ("attach" in the
  // archive folder) and the archives (archive folder).
  void addModuleTargets(const char* moduleFolder, const char* imagesFolder,
                        const char* archiveFolder);
  // The index of the first pair whose masks match the file name, or -1.
  int32_t findTarget(const char* fileName) const;
  // The path with its folder replaced by that of the first pair matching
  // its file name; unchanged when none matches.
  vString targetPath(const vString& path) const;

 private:
  struct Target {
    vString masks;
    vString folder;
  };
  std::vector<Target> targets;
};

// Test hook of the module replacement: called before each file is moved into
// place, with its number from 1 (a crash trial kills the process there).
// Null: none.
using vsReplaceMoveHook = void (*)(int32_t move);
void vsSetReplaceMoveHook(vsReplaceMoveHook hook);
