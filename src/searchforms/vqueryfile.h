// Query files (".vfq"): a stored search of one module that opens a search
// window with its criteria. The file is the query bookmark's form; the
// bookmark store (lists library) keeps the same bytes as its query items.
//
// Layout, little-endian:
//   offset 0   u32    N, the length of the name
//   offset 4   N      the name (code page 1251, at most 4096 bytes)
//   then       i32    module id
//              u8     kind: the request code of the descriptor (9)
//              u8     flags: 1 a parameter list follows, 2 a document set
//                     follows; other bits 0
//   flags & 1  u32    C, the number of parameters (at most 1024), then C
//                     times: u8 type, and for type 0 (text) and 2 (binary)
//                     u32 length + bytes (at most 64 KiB), for type 1 (int)
//                     i32 value
//   flags & 2         the document set's stored form (vDocSet)
// A file is read whole and at most 1 MiB; a length or count beyond its cap
// or beyond the end of the file fails the read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/vstring.h"

class vPrmList;

struct vQueryFile {
  static constexpr uint32_t maxFile = 1024 * 1024;
  static constexpr uint32_t maxName = 4096;
  static constexpr uint32_t maxParameters = 1024;
  static constexpr uint32_t maxValue = 64 * 1024;

  vString name;
  int32_t moduleId = 0;
  uint8_t kind = 9;
  // The stored form of the sheet's criteria (vsearchsheetcore.h); null
  // without one.
  std::unique_ptr<vPrmList> parameters;

  vQueryFile();
  ~vQueryFile();
  vQueryFile(vQueryFile&&) noexcept;
  vQueryFile& operator=(vQueryFile&&) noexcept;

  // From the bytes of a file; false when they are not a query file.
  bool parse(const std::string& bytes);
  std::string bytes() const;
  // path: UTF-8. read refuses a file over maxFile before reading it; write
  // goes through a temporary file in the same folder and a rename.
  bool read(const std::string& path);
  bool write(const std::string& path) const;
};
