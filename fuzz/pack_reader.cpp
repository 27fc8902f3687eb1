// The package reader over arbitrary volumes: packages come from servers and
// removable media. Listing and unpacking must refuse what is damaged without
// crashing, looping or writing outside the target folder.
// Input: one flag byte (bit 0: two volumes, split at the position given by
// the next two bytes, little-endian; bit 1: a self-extracting volume 0), then
// the bytes of the volumes.
#include "storage/vspack.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/vdirenum.h"
#include "foundation/vprogress.h"
#include "foundation/vsystem.h"

namespace {

// Stops an extraction after 1 MiB of output (a header may declare gigabytes)
// and gives no answer to any prompt.
class Budget : public vProgressSink {
 public:
  int32_t notify(vStatus*, uint32_t code, vProgressArg a, vProgressArg, int32_t) override {
    if (code == PROGRESS_MESSAGE) return 0;
    if (code == PROGRESS_STEP) {
      left -= int64_t(a);
      return left > 0;
    }
    return 1;
  }
  int64_t left = 1 << 20;
};

const std::string& scratch() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/fuzz-pack-XXXXXX";
    const char* made = mkdtemp(pattern);
    return std::string(made ? made : "/tmp");
  }();
  return folder;
}

void writeBytes(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > (1u << 20)) return 0;
  const uint8_t flags = data[0];
  const size_t split = std::min<size_t>(size - 3, size_t(data[1]) | size_t(data[2]) << 8);
  data += 3;
  size -= 3;
  const std::string& dir = scratch();
  const std::string out = dir + "/out";
  vRemoveFolderTree(out.c_str());
  vCreateFolder(out.c_str());
  const std::string volume0 = dir + ((flags & 2) ? "/x.EXE" : "/x.fst");
  ::unlink((dir + "/x.fst").c_str());
  ::unlink((dir + "/x.EXE").c_str());
  ::unlink((dir + "/x.f00").c_str());
  if (flags & 1) {
    writeBytes(volume0, data, split);
    writeBytes(dir + "/x.f00", data + split, size - split);
  } else {
    writeBytes(volume0, data, size);
  }

  vsPackReader reader(volume0.c_str());
  reader.forEachEntry(
      nullptr, [](vsPackReader*, const char*, int32_t, uint32_t, uint32_t, uint32_t) { return 1; });
  Budget budget;
  reader.unpack(out.c_str(), nullptr, &budget, 0);
  Budget again;
  reader.unpack(out.c_str(), "a.txt;B.TXT", &again, vsPackReader::unpackLowerCase);

  // Nothing may appear beside the volumes and the target folder.
  vDirEnum e((dir + "/*").c_str(), vDirEnum::kindFiles | vDirEnum::kindFolders);
  while (e.next()) {
    const std::string name = e.getName().c_str();
    if (name != "./" && name != "../" && name != "out/" && name != "x.fst" && name != "x.EXE" &&
        name != "x.f00")
      __builtin_trap();
  }
  return 0;
}
