// What an update source knows of one waiting package: its status file (".sta"),
// read without receiving the package, and the sorted list of such packages
// that answers an update source's package-list request (57).
#pragma once

#include <cstdint>

#include "foundation/varray.h"
#include "foundation/vstatus.h"
#include "foundation/vstring.h"

class vStream;

// Status file (code page 1251): the package's note, the lines up to the first
// empty line; then, from the line after it to the end, an INI text:
//   [Common] moduleId  the module the package updates; 0 or missing: no package
//            upTime    a date of the package (seconds since 1901-01-01)
//            endTime   the module's state date after the package
//            fromTime, toTime  the dates the package covers
//   [Files]  count     the number of files of the package
// Missing values read as 0.
class vUpdateStatus : public vStatus {
 public:
  vUpdateStatus() = default;
  // Reads a status file's text (at most maxSize bytes) from the stream; the
  // path names the file in its source (a local path, or a server path with
  // '/'). False with the stream's error taken over when it cannot be read.
  bool read(vStream* stream, const char* path);
  bool isValid() const { return moduleId != 0; }

  // Stored form (in the package-list answer), little-endian:
  //   u32 L, L bytes  path
  //   u32 L, L bytes  note (each line followed by LF)
  //   i32 moduleId, u32 upTime, u32 endTime, u32 fromTime, u32 toTime, i32 fileCount
  bool get(vStream* stream) override;
  bool put(vStream* stream) override;

  vString path;
  vString note;
  int32_t moduleId = 0;
  uint32_t upTime = 0;
  uint32_t endTime = 0;
  uint32_t fromTime = 0;
  uint32_t toTime = 0;
  int32_t fileCount = 0;

  static constexpr uint32_t maxSize = 1u << 20;
};

// Packages by module id, then state date ascending, then the later upTime
// first; a package equal in all three is refused. Owns its packages.
// Stored form: u32 count, then the packages.
class vUpdateStatusList : public vSortedArray {
 public:
  vUpdateStatusList() : vSortedArray(10, 10) {}
  int compare(const void* a, const void* b) override;
  vUpdateStatus* package(int32_t i) { return static_cast<vUpdateStatus*>(getItem(i)); }

 protected:
  vStatus* newItem() override { return new vUpdateStatus; }
};
