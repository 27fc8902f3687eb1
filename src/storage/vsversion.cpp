#include "storage/vsversion.h"

#include <memory>
#include <vector>

#include "foundation/varcstream.h"
#include "foundation/vstream.h"
#include "foundation/vsystem.h"
#include "recorddb/dbnav.h"
#include "recorddb/dbrecord.h"

namespace {

// Sections "system0" ... "system254".
constexpr int32_t kMaxSystems = 255;
constexpr int32_t kMaxVersions = 255;

void copySection(vIniFile& to, vIniSection& from) {
  const char* name = from.name().c_str();
  for (int32_t i = 0; i < from.getCount(); ++i) {
    vIniLine* line = from.line(i);
    to.setString(name, line->key(), line->value().c_str());
  }
  // A present but empty section is kept as a section.
  if (from.getCount() == 0 && !to.findSection(name)) {
    auto* section = new vIniSection(name);
    to.add(section);
  }
}

} // namespace

vsVersionInfo::vsVersionInfo() : vIniFile(static_cast<vStream*>(nullptr)) {}

int32_t vsVersionInfo::getDbVersion() {
  return getInt("DB", "Version", 0);
}

void vsVersionInfo::clear() {
  deleteAll();
  setModified(false);
}

int32_t vsVersionInfo::copyFrom(vIniFile& other) {
  clear();
  if (vIniSection* db = other.findSection("DB")) copySection(*this, *db);
  vString name;
  for (int32_t i = 0; i < kMaxSystems; ++i) {
    name.format("system%d", i);
    if (vIniSection* section = other.findSection(name.c_str())) copySection(*this, *section);
  }
  return 1;
}

bool vsVersionInfo::readFrom(vStream* stream) {
  if (stream == nullptr) return false;
  vIniFile text(stream);
  copyFrom(text);
  return !stream->isError() || stream->isEndOfFile();
}

bool vsVersionInfo::loadFromChain(const void* firstPart, int set, void* chunkBuffer,
                                  int32_t chunkOffset, int32_t firstSize, int32_t chunkSize) {
  // Gather the compressed bytes: the owner's field, then each member's
  // chunk in set order. The zlib stream ends somewhere inside them; the zero
  // padding behind its end is never read by the inflater.
  auto packed = std::make_unique<vMemStream>(4096, 1024);
  if (firstSize > 0 && !packed->writeBlock(firstPart, uint32_t(firstSize))) return false;
  vSleep(0);
  if (d_setowner(set) != 0) return false;
  vSleep(0);
  int status = d_firstmemberread(set, chunkBuffer);
  while (status == 0) {
    const auto* chunk = static_cast<const uint8_t*>(chunkBuffer) + chunkOffset;
    if (!packed->writeBlock(chunk, uint32_t(chunkSize))) return false;
    vSleep(0);
    status = d_nextmemberread(set, chunkBuffer);
  }
  vSleep(0);
  d_ownertocurrent(set);
  if (status < 0) return false;

  packed->seek(0);
  vInflateStream inflater(packed.release(), 4096, 15);
  vMemStream text(4096, 1024);
  std::vector<uint8_t> block(4096);
  for (;;) {
    const uint32_t got = inflater.readBlock(block.data(), uint32_t(block.size()));
    if (got > 0 && !text.writeBlock(block.data(), got)) return false;
    if (got == 0 || inflater.isError()) break;
  }
  if (inflater.isError() && !inflater.isEndOfFile()) {
    copyError(inflater);
    return false;
  }
  text.seek(0);
  return readFrom(&text);
}

bool vsVersionInfo::isCompatible(vString& programVersion, vString& dbVersion) {
  if (getDbVersion() == 0) {
    dbVersion.assign(programVersion);
    return true;
  }
  vString special;
  uint32_t privateBuild = 0;
  vGetVersionInfo(programVersion, special, privateBuild);
  vString section;
  vString key;
  for (int32_t i = 0; i < kMaxSystems; ++i) {
    section.format("system%d", i);
    const vString sys = getString(section.c_str(), "sys");
    if (sys.isEmpty()) return false;
    if (sys.compare("vx") != 0) continue;
    dbVersion = getString(section.c_str(), "defver");
    if (dbVersion.compare(programVersion.c_str()) == 0) return true;
    for (int32_t j = 0; j < kMaxVersions; ++j) {
      key.format("ver%d", j);
      const vString version = getString(section.c_str(), key.c_str());
      if (version.isEmpty()) break;
      if (version.compare(programVersion.c_str()) == 0) return true;
    }
    return false;
  }
  return false;
}
