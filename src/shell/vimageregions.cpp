#include "shell/vimageregions.h"

#include <algorithm>

#include "foundation/vlogger.h"
#include "foundation/vstring.h"

namespace {

bool readExact(std::FILE* f, void* out, size_t n) {
  return n == 0 || std::fread(out, 1, n, f) == n;
}

bool readU16(std::FILE* f, uint16_t& v) {
  uint8_t b[2];
  if (!readExact(f, b, 2)) return false;
  v = uint16_t(b[0] | (b[1] << 8));
  return true;
}

bool readU32(std::FILE* f, uint32_t& v) {
  uint8_t b[4];
  if (!readExact(f, b, 4)) return false;
  v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  return true;
}

bool readCounted(std::FILE* f, std::string& out) {
  uint8_t n = 0;
  if (!readExact(f, &n, 1) || n == 0) return false;
  out.assign(n, '\0');
  return readExact(f, out.data(), n);
}

uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void put32(vRegionBlock& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

} // namespace

void CImageRegionFile::close() {
  file.reset();
  index.clear();
  dataBase = 0;
}

bool CImageRegionFile::open(const std::string& path) {
  close();
  file.reset(std::fopen(path.c_str(), "rb"));
  if (!file) return false;
  std::FILE* f = file.get();
  uint16_t count = 0;
  if (!readU16(f, dataBase) || !readU16(f, count) || count == 0) return false;
  for (uint16_t i = 0; i < count; ++i) {
    vImageRegionEntry entry;
    if (!readCounted(f, entry.name) || !readCounted(f, entry.fileName) ||
        !readU32(f, entry.dataOffset))
      return false;
    if (!vIsBareFileName(entry.fileName)) {
      vLogFormat(0, "Assistant: picture \"%s\" names a file outside Images; left out",
                 entry.name.c_str());
      continue;
    }
    index.push_back(std::move(entry));
  }
  return true;
}

const vImageRegionEntry* CImageRegionFile::find(const char* name) const {
  for (const vImageRegionEntry& e : index)
    if (vString(e.name.c_str()).compareNoCase(name) == 0) return &e;
  return nullptr;
}

bool CImageRegionFile::get(const char* name, std::string& fileName,
                           std::vector<vRegionBlock>& blocks) {
  blocks.clear();
  const vImageRegionEntry* entry = find(name);
  if (!entry || !file) return false;
  std::FILE* f = file.get();
  const long at = long(dataBase) + long(entry->dataOffset);
  uint16_t frames = 0;
  if (std::fseek(f, at, SEEK_SET) != 0 || !readU16(f, frames) || frames == 0) return false;
  std::vector<vRegionBlock> read;
  for (uint16_t i = 0; i < frames; ++i) {
    uint16_t size = 0;
    vRegionBlock block;
    std::vector<vRegionRect> rects;
    if (!readU16(f, size)) return false;
    block.resize(size);
    if (!readExact(f, block.data(), size) || !vRegionRects(block, rects)) return false;
    read.push_back(std::move(block));
  }
  fileName = entry->fileName;
  blocks = std::move(read);
  return true;
}

bool vRegionRects(const vRegionBlock& block, std::vector<vRegionRect>& rects) {
  rects.clear();
  if (block.size() < 32) return false;
  const uint8_t* p = block.data();
  const uint32_t dwSize = le32(p), iType = le32(p + 4), nCount = le32(p + 8);
  if (dwSize != 32 || iType != 1 || uint64_t(nCount) * 16 + 32 > block.size()) return false;
  rects.reserve(nCount);
  for (uint32_t i = 0; i < nCount; ++i) {
    const uint8_t* r = p + 32 + i * 16;
    rects.push_back(
        {int32_t(le32(r)), int32_t(le32(r + 4)), int32_t(le32(r + 8)), int32_t(le32(r + 12))});
  }
  return true;
}

vRegionBlock vMakeRegionBlock(const std::vector<vRegionRect>& rects) {
  vRegionBlock b;
  vRegionRect box;
  if (!rects.empty()) box = rects.front();
  for (const vRegionRect& r : rects) {
    box.left = std::min(box.left, r.left);
    box.top = std::min(box.top, r.top);
    box.right = std::max(box.right, r.right);
    box.bottom = std::max(box.bottom, r.bottom);
  }
  put32(b, 32);
  put32(b, 1);
  put32(b, uint32_t(rects.size()));
  put32(b, uint32_t(rects.size() * 16));
  for (int32_t v : {box.left, box.top, box.right, box.bottom}) put32(b, uint32_t(v));
  for (const vRegionRect& r : rects)
    for (int32_t v : {r.left, r.top, r.right, r.bottom}) put32(b, uint32_t(v));
  return b;
}

std::string vPictureFileName(const std::string& fileName) {
  const size_t dot = fileName.find_last_of('.');
  return (dot == std::string::npos ? fileName : fileName.substr(0, dot)) + ".gif";
}

bool vIsBareFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\:") == std::string::npos;
}
