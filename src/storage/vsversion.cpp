/*
 * Keeps the version text of a module database in memory as an INI file and moves it to and from a
 * deflated chain of records. Storing deflates the whole text, then spreads the bytes over the
 * owner's field and newly made members. Loading joins the same pieces in set order, inflates them
 * and passes the text through readFrom to copyFrom, which takes over just the DB and system
 * sections. Both directions start from the engine's current record as owner of the set, so the
 * caller must make that record current first. The compatibility test works purely on the text
 * already in memory.
 */
#include "storage/vsversion.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/varcstream.h"
#include "foundation/vstream.h"
#include "foundation/vsystem.h"
#include "recorddb/dbnav.h"
#include "recorddb/dbrecord.h"
#include "storage/vslinechain.h"

namespace {

// Sections "system0" ... "system254".
constexpr int32_t kMaxSystems = 255;
// Bounds the version keys of one section: "ver0" to "ver254".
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

// The cast selects the base constructor that takes a stream; a bare nullptr names no particular
// pointer type.
vsVersionInfo::vsVersionInfo() : vIniFile(static_cast<vStream*>(nullptr)) {}

int32_t vsVersionInfo::getDbVersion() {
  return getInt("DB", "Version", 0);
}

void vsVersionInfo::clear() {
  deleteAll();
  // Reset after the deletion, so that an emptied text does not count as changed.
  setModified(false);
}

int32_t vsVersionInfo::copyFrom(vIniFile& other) {
  clear();
  if (vIniSection* db = other.findSection("DB")) copySection(*this, *db);
  vString name;
  // A gap in the numbering does not end this loop: with system0 and system2 present, both are
  // copied. isCompatible is stricter and gives up at the first number without a "sys".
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
  // An error reported together with the end of the stream still counts as read; an error before
  // the end does not.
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
  // The loop leaves on the first non-zero status. Whole chunks are gathered, padding included: a
  // first part of 300 bytes and two members of 256 give 812 bytes, however long the deflated text
  // is.
  int status = d_firstmemberread(set, chunkBuffer);
  while (status == 0) {
    const auto* chunk = static_cast<const uint8_t*>(chunkBuffer) + chunkOffset;
    if (!packed->writeBlock(chunk, uint32_t(chunkSize))) return false;
    vSleep(0);
    status = d_nextmemberread(set, chunkBuffer);
  }
  vSleep(0);
  d_ownertocurrent(set);
  // A positive status is the ordinary end of the set, a negative one an engine failure. The test
  // follows d_ownertocurrent so that the owner is made current again in both cases.
  if (status < 0) return false;

  packed->seek(0);
  // release() gives up ownership here, so packed must not be used after this line.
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

bool vsVersionInfo::storeToChain(uint8_t* firstPart, int field, int set, int memberRecord,
                                 uint8_t* memberBuffer, int32_t chunkOffset, int32_t firstSize,
                                 int32_t chunkSize) {
  // A chunk size of zero would also keep the member loop below from advancing.
  if (firstPart == nullptr || memberBuffer == nullptr || firstSize <= 0 || chunkSize <= 0)
    return false;
  // The packer owns the memory stream and deletes it with itself.
  vDeflateStream packer(new vMemStream(4096, 1024), 6, 4096, 15);
  auto* packed = static_cast<vMemStream*>(packer.peekPipe());
  setModified(true);
  // Everything is deflated and checked before the first engine call, so a packing failure leaves
  // the record and its old members untouched.
  if (!write(&packer) || !packer.flush(-1) || packer.isError() || packed->isError()) return false;
  // These bytes lie inside the stream that the packer owns, so the packer has to live until the
  // last chunk is copied.
  const uint8_t* bytes = packed->getBuffer();
  const int32_t size = int32_t(packed->getContentSize());

  std::memset(firstPart, 0, size_t(firstSize));
  std::memcpy(firstPart, bytes, size_t(std::min(firstSize, size)));
  vSleep(0);
  if (d_writefield(field, firstPart) != 0) return false;
  vSleep(0);
  // clearSet reports failure with 0, the reverse of the d_ calls around it.
  if (clearSet(set) == 0) return false;
  vSleep(0);
  if (d_setowner(set) != 0) return false;
  // With 700 deflated bytes, a first part of 300 and chunks of 256, the loop runs at 300 and 556
  // and makes two members, the second holding 144 bytes and 112 zeros. A text that fits the first
  // part makes no member.
  for (int32_t at = firstSize; at < size; at += chunkSize) {
    uint8_t* chunk = memberBuffer + chunkOffset;
    std::memset(chunk, 0, size_t(chunkSize));
    std::memcpy(chunk, bytes + at, size_t(std::min(chunkSize, size - at)));
    vSleep(0);
    // Creating the record makes it current, which is what d_connectset then links to the owner.
    // Bytes of memberBuffer outside the chunk go into each new record as the caller left them.
    if (d_createrecord(memberRecord, memberBuffer) != 0) return false;
    vSleep(0);
    if (d_connectset(set) != 0) return false;
  }
  vSleep(0);
  return d_ownertocurrent(set) == 0;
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
    // Sections of other families are skipped, and the first "vx" section decides alone: later ones
    // are not consulted.
    if (sys.compare("vx") != 0) continue;
    dbVersion = getString(section.c_str(), "defver");
    if (dbVersion.compare(programVersion.c_str()) == 0) return true;
    for (int32_t j = 0; j < kMaxVersions; ++j) {
      key.format("ver%d", j);
      const vString version = getString(section.c_str(), key.c_str());
      // The list ends at its first gap: with ver0 and ver2 but no ver1, ver2 is not looked at.
      if (version.isEmpty()) break;
      if (version.compare(programVersion.c_str()) == 0) return true;
    }
    // dbVersion keeps the "defver" of the section here, so the caller can name the version that
    // was expected.
    return false;
  }
  return false;
}
