// Multi-volume packages: volume naming, the volume stream with its codec, the
// reader (listing, unpacking) and the writer (packing).
#include "storage/vspack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/vdirenum.h"
#include "foundation/vfileio.h"
#include "foundation/vprogress.h"
#include "foundation/vsystem.h"
#include "foundation/vhostpath.h"

// Volume files. A package has a base path; volume n is that path with its
// extension replaced: volume 0 "fst" ("EXE", as given, for a self-extracting
// package), volume n >= 1 "f%02d" of n - 1 (f00 ... f99). All numbers are
// little-endian.
//
// Volume header, 1056 bytes at the start of each volume (in a self-extracting
// volume 0: at the stub offset S):
//   offset  width      content
//   0       u32        magic 0x00545346, the bytes "FST" and 0
//   4       u32        0
//   8       u32        bytes used: 1056 plus every piece written after the header
//   12      u32        number of entries that begin in this volume, at most 256
//   16      u32        the package's volume size limit
//   20      u32        flags: bit 0 set when a further volume follows
//   24      8 bytes    0
//   32      256 x u32  file offsets of the entry headers of the entries that
//                      begin in this volume, in order; unused slots 0
//
// Piece: each file (an entry) is one piece in the volume where it begins and,
// when it does not fit, continuation pieces right after the headers of the
// following volumes. A piece is:
//   1. the entry header, 32 bytes:
//      0    u32       magic 0x00545346
//      4    u32       size of the whole file, uncompressed
//      8    u32       compressed bytes in this piece
//      12   u32       modification time, seconds since 1970-01-01 UTC
//      16   16 bytes  0
//   2. first piece only: u8 L = name length + 1, then L bytes: the name
//      (1251, no folders, at most 254 characters) and a terminating zero
//   3. the compressed bytes of this piece.
// Each entry's content is one zlib stream (window 15, memory level 8) split
// across its pieces. A continuation piece is never listed in its volume's
// offset table, so the first slot of a volume holds 1056 exactly when the
// volume begins with an entry of its own, not with a continuation.
//
// Self-extracting stub: volume 0 is a copy of a stub program; at offset 30 of
// the stub stands u32 0x58465346 ("FSFX"), at offset 34 the u32 stub size S;
// the volume header follows at offset S. Entry offsets are offsets in the
// whole file.

namespace {

constexpr uint32_t kBlock = 4096;
constexpr int32_t kAnnounce = 1026; // the number of listText announcing a file
constexpr int32_t kListKind = 1024; // the kind argument of forEachEntry's callback
// Prompts (message flags) and the answers used.
constexpr int32_t kPromptCreateVolume = 0x101; // 0 stop, 2 retry
constexpr int32_t kPromptWriteFile = 0x102;    // 3 skip the file, else stop
constexpr int32_t kPromptFailed = 0x103;       // 0 stop, 2 retry, 3 skip / go on
constexpr int32_t kAnswerRetry = 2;
constexpr int32_t kAnswerSkip = 3;

// Already compressed files are stored without compression.
const char kStoredMasks[] =
    "*.FST;*.F##;*.ARJ;*.A##;*.RAR;*.R##;*.###;*.ZIP;*.LHA;*.ICE;*.GZ;*.PAK;*.ARC;*.AIN";

bool isFile(const char* path) {
  struct stat st;
  return ::stat(vHostPath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The name made into a full path against the current directory, '/' style.
vString fullPath(const char* name) {
  vString full(name ? name : "");
  full.setUnixStyle(true);
  if (full.isEmpty() || full.c_str()[0] != '/') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd)) full.makeFullPath(cwd);
  } else {
    full.makeFullPath(nullptr);
  }
  return full;
}

// Entry names come from outside (servers, media). A name is taken only when
// it names a file right inside the target folder: no separator of either
// kind, no "..", no drive colon, no control character, and none of the
// characters the system never allows in stored names.
bool isBareEntryName(const char* name) {
  if (!name[0] || std::strcmp(name, ".") == 0 || std::strstr(name, "..")) return false;
  for (const char* p = name; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7F) return false;
    if (std::strchr("/\\:;,=+<>|\"[]", c)) return false;
  }
  return true;
}

// Non-empty names of a ';' list (a last name after the last ';' counts when
// not empty).
int32_t countNames(const char* list) {
  int32_t n = 0;
  bool inName = false;
  for (const char* p = list; *p; ++p) {
    if (*p == ';') {
      inName = false;
    } else if (!inName) {
      inName = true;
      ++n;
    }
  }
  return n;
}

// A descriptor closed when the holder goes.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::atomic<uint32_t> tempCounter{0};

} // namespace

int32_t packVolumeNumber(const char* fileName) {
  vString s(fileName ? fileName : "");
  s.setUnixStyle(true);
  const vString ext = s.getExtension();
  const char* e = ext.c_str();
  const auto isAsciiLetter = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  };
  if (!isAsciiLetter(e[0]) || e[1] < '0' || e[1] > '9') return 0;
  int32_t n = 0;
  for (const char* p = e + 1; *p >= '0' && *p <= '9' && n < 1000000; ++p) n = n * 10 + (*p - '0');
  return n + 1;
}

bool packHasWildcards(const char* text) {
  return text && std::strpbrk(text, "*#?") != nullptr;
}

// ---------------------------------------------------------------- vsPackStream

vsPackStream::vsPackStream(vsPackReader* o)
    : vFileStream(-1, 0x10000), owner(o), zs(new z_stream_s) {
  std::memset(zs.get(), 0, sizeof(z_stream_s));
  basePath.setUnixStyle(true);
  volume0Path.setUnixStyle(true);
}

vsPackStream::~vsPackStream() {
  endCodec();
}

void vsPackStream::endCodec() {
  if (flags & modeInflating) inflateEnd(zs.get());
  if (flags & modeDeflating) deflateEnd(zs.get());
  flags &= ~(modeInflating | modeDeflating);
}

bool vsPackStream::fail(uint32_t code, const char* text, int32_t value) {
  clearError();
  return owner->fail(code, text, value);
}

bool vsPackStream::takeOver() {
  if (isError()) owner->copyError(*this);
  return false;
}

void vsPackStream::setSelfExtracting(bool on) {
  flags = on ? (flags | modeSelfExtracting) : (flags & ~modeSelfExtracting);
}

void vsPackStream::setBase(const vString& base, const char* extension, const char* path0) {
  basePath.assign(base);
  basePath.setUnixStyle(true);
  volume0Extension.assign(extension);
  volume0Path.assign(path0 ? path0 : "");
  volume0Path.setUnixStyle(true);
}

void vsPackStream::setBaseFromVolumePath(const vString& given) {
  const vString full = fullPath(given.c_str());
  basePath = full.getPathWithoutExtension();
  basePath.setUnixStyle(true);
  volume0Path.clear();
}

vString vsPackStream::getVolumePath(int32_t n) const {
  if (n == 0 && !volume0Path.isEmpty()) return volume0Path;
  vString p(basePath);
  p.setUnixStyle(true);
  vString ext;
  if (n == 0)
    ext.assign(volume0Extension);
  else
    ext.format("f%02d", int(n - 1));
  p.appendChar('.');
  p.append(ext);
  return p;
}

vString vsPackStream::findVolume(int32_t n) const {
  const vString p = getVolumePath(n);
  if (isFile(p.c_str())) return p;
  // Media written elsewhere may carry "X.FST" where "x.fst" is asked for.
  vString found;
  if (vFindPathNoCase(p.c_str(), found) && isFile(found.c_str())) return found;
  return p;
}

bool vsPackStream::openVolume(int32_t n) {
  if (n == volume && isOpen()) return true;
  // The codec is left running: an entry's stream goes on into the next volume.
  flush(-1);
  close();
  volume = -1;
  if (n < 0 || n > vsPackLastVolume) return fail(erPackVolume, basePath.c_str(), n);
  const vString p = findVolume(n);
  if (!open(p.c_str(), modeRead)) return takeOver();
  if (!readVolumeHeader(n)) {
    close();
    return false;
  }
  volume = n;
  return true;
}

bool vsPackStream::readVolumeHeader(int32_t n) {
  uint32_t start = 0;
  if (isSelfExtracting() && n == 0) {
    uint32_t mark = 0, size = 0;
    if (seek(int32_t(vsPackStubMarkOffset), 0) != int32_t(vsPackStubMarkOffset) ||
        !readLong(mark) || !readLong(size) || mark != vsPackStubMagic ||
        size < vsPackStubMarkOffset + 8 || size > vsPackMaxVolumeSize - vsPackHeaderSize)
      return fail(erPackVolume, basePath.c_str(), n);
    start = size;
  }
  vsPackVolumeHeader h;
  uint32_t magic = 0, zero = 0, reserved = 0;
  bool ok = seek(int32_t(start), 0) == int32_t(start) && readLong(magic) && readLong(zero) &&
            readLong(h.used) && readLong(h.entries) && readLong(h.volumeSize) &&
            readLong(h.flags) && readLong(reserved) && readLong(reserved);
  for (uint32_t i = 0; ok && i < vsPackMaxEntries; ++i) ok = readLong(h.offsets[i]);
  if (!ok || magic != vsPackMagic || h.entries > vsPackMaxEntries || h.used < vsPackHeaderSize)
    return fail(erPackVolume, basePath.c_str(), n);
  header = h;
  if (n == 0) stubSize = start;
  volumeSize = h.volumeSize;
  return true;
}

bool vsPackStream::readEntryHeader(vsPackEntryHeader& e) {
  entryOffset = uint32_t(getPosition());
  uint32_t magic = 0;
  uint8_t reserved[16];
  if (!readLong(magic) || !readLong(e.size) || !readLong(e.packed) || !readLong(e.time) ||
      !readExact(reserved, sizeof reserved) || magic != vsPackMagic)
    return fail(erPackFile, basePath.c_str(), volume);
  return true;
}

bool vsPackStream::readEntryName(vString& name) {
  uint8_t length = 0;
  char text[256];
  if (!readByte(length) || length == 0 || !readExact(text, length))
    return fail(erPackFile, basePath.c_str(), volume);
  // The name must end with its zero and hold no other.
  if (text[length - 1] != 0 || std::strlen(text) != size_t(length - 1) || !isBareEntryName(text))
    return fail(erPackFile, basePath.c_str(), volume);
  name.assign(text);
  endCodec();
  if (inflateInit2(zs.get(), 15) != Z_OK) return fail(erInsufMemory, nullptr, 65535);
  flags |= modeInflating;
  inflated = 0;
  streamEnd = false;
  return true;
}

bool vsPackStream::extractPiece(uint32_t packed, uint32_t size, vStream* target,
                                vProgressSink* sink) {
  if (!(flags & modeInflating)) return fail(erDearchive, basePath.c_str(), volume);
  uint32_t remaining = packed;
  while (remaining > 0) {
    const uint32_t n = std::min(kBlock, remaining);
    if (!readExact(in, n)) return fail(erPackFile, basePath.c_str(), volume);
    remaining -= n;
    // Bytes after the end of the entry's stream: the piece is not what its
    // header says.
    if (streamEnd) return fail(erDearchive, basePath.c_str(), volume);
    zs->next_in = in;
    zs->avail_in = n;
    for (;;) {
      zs->next_out = out;
      zs->avail_out = kBlock;
      const int r = inflate(zs.get(), Z_NO_FLUSH);
      lastResult = r;
      if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR)
        return fail(erDearchive, basePath.c_str(), volume);
      const uint32_t got = kBlock - zs->avail_out;
      if (got > size - inflated) return fail(erDearchive, basePath.c_str(), volume);
      inflated += got;
      if (got && target && !target->writeBlock(out, got)) {
        owner->copyError(*target);
        return false;
      }
      if (got && vProgressStep(sink, owner, int32_t(got)) == 0)
        return fail(erUserBreak, nullptr, 0);
      if (r == Z_STREAM_END) {
        streamEnd = true;
        if (zs->avail_in != 0) return fail(erDearchive, basePath.c_str(), volume);
        break;
      }
      if (zs->avail_in == 0 && zs->avail_out != 0) break; // wants the next block
      if (r == Z_BUF_ERROR && got == 0) break;
    }
  }
  return true;
}

bool vsPackStream::writeVolumeHeader() {
  const uint32_t at = getHeaderOffset();
  header.volumeSize = volumeSize;
  bool ok = seek(int32_t(at), 0) == int32_t(at);
  ok = ok && writeInt(vsPackMagic) && writeInt(0) && writeInt(header.used) &&
       writeInt(header.entries) && writeInt(header.volumeSize) && writeInt(header.flags) &&
       writeInt(0) && writeInt(0);
  for (uint32_t i = 0; ok && i < vsPackMaxEntries; ++i) ok = writeInt(header.offsets[i]);
  ok = ok && seek(0, 2) >= 0;
  if (!ok || isError()) return takeOver();
  return true;
}

bool vsPackStream::createVolume(int32_t n, const char* stubPath) {
  if (n < 0 || n > vsPackLastVolume) return fail(erPackVolume, basePath.c_str(), n);
  const int32_t previous = volume;
  const vsPackVolumeHeader saved = header;
  const uint32_t savedEnd = uint32_t(getPosition());
  if (previous >= 0) {
    header.flags |= vsPackMoreVolumes;
    if (!writeVolumeHeader() || !flush(-1) || isError()) {
      takeOver();
      header = saved;
      return false;
    }
    close();
    volume = -1;
  }

  header = vsPackVolumeHeader{};
  header.volumeSize = volumeSize;
  const vString p = getVolumePath(n);
  const bool withStub = n == 0 && stubPath && *stubPath;
  bool ok = true;
  // A fresh volume replaces an older file of that name whole: a longer one
  // is cut, so nothing of it can be read as part of this package.
  uint32_t mode = modeWrite;
  if (withStub) {
    setSelfExtracting(true);
    const vString folder = p.getDirectory(), name = p.getFileName();
    ok = owner->copyFiles(folder.c_str(), stubPath, nullptr, name.c_str());
    mode = modeUpdate;
  }
  if (ok && !open(p.c_str(), mode)) ok = takeOver();
  if (ok) {
    volume = n;
    if (withStub) {
      // The marker and the size lie inside the stub: a stub too small for
      // them would have its volume header overwritten.
      const int32_t size = seek(0, 2);
      if (size < int32_t(vsPackStubMarkOffset + 8)) {
        closeAndRemove();
        volume = -1;
        ok = fail(erPackVolume, basePath.c_str(), 0);
      } else {
        stubSize = uint32_t(size);
        ok = seek(int32_t(vsPackStubMarkOffset), 0) == int32_t(vsPackStubMarkOffset) &&
             writeInt(vsPackStubMagic) && writeInt(stubSize);
        if (!ok) takeOver();
      }
    }
    if (ok) ok = writeVolumeHeader();
  }
  if (!ok && previous >= 0) resumeVolume(previous, saved, savedEnd);
  return ok;
}

bool vsPackStream::resumeVolume(int32_t n, const vsPackVolumeHeader& saved, uint32_t end) {
  if (isOpen()) {
    flush(-1);
    close();
  }
  volume = -1;
  const vString p = getVolumePath(n);
  if (::truncate(p.c_str(), off_t(end)) != 0) return fail(erFileWrite, p.c_str(), errno);
  if (!open(p.c_str(), modeUpdate)) return takeOver();
  volume = n;
  header = saved;
  return writeVolumeHeader();
}

bool vsPackStream::writeAt(uint32_t offset, const vsPackEntryHeader& e) {
  static const uint8_t zeros[16] = {0};
  const bool ok = seek(int32_t(offset), 0) == int32_t(offset) && writeInt(vsPackMagic) &&
                  writeInt(e.size) && writeInt(e.packed) && writeInt(e.time) &&
                  writeBlock(zeros, sizeof zeros) && seek(0, 2) >= 0;
  if (!ok || isError()) return takeOver();
  return true;
}

bool vsPackStream::beginPiece(const vsPackEntryHeader& e, const char* name) {
  const uint32_t at = uint32_t(seek(0, 2));
  piece = e;
  piece.packed = 0;
  piecePacked = 0;
  entryOffset = at;
  if (!writeAt(at, piece)) return false;
  if (name) {
    const uint32_t length = uint32_t(std::strlen(name)) + 1;
    if (!writeByte(uint8_t(length)) || !writeBlock(name, length)) return takeOver();
    header.offsets[header.entries++] = at;
    header.used += length + 1;
  }
  return true;
}

bool vsPackStream::compressPiece(vStream* source, uint32_t size, int32_t level, bool first,
                                 vProgressSink* sink) {
  if (first) {
    endCodec();
    std::memset(zs.get(), 0, sizeof(z_stream_s));
    zs->zalloc = vZAlloc;
    zs->zfree = vZFree;
    if (deflateInit2(zs.get(), level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      return fail(erInsufMemory, nullptr, 65535);
    flags |= modeDeflating;
    consumed = 0;
    streamEnd = false;
  } else if (!(flags & modeDeflating)) {
    return fail(erArchive, basePath.c_str(), volume);
  }
  piecePacked = 0;
  const int64_t end = getPosition();
  int64_t room = std::max<int64_t>(0, int64_t(volumeSize) - end);
  for (;;) {
    if (zs->avail_in == 0 && consumed < size) {
      const uint32_t n = std::min(kBlock, size - consumed);
      if (!source->readExact(in, n)) {
        source->clearError();
        return fail(erFileRead, source->getName().c_str(), 0);
      }
      consumed += n;
      zs->next_in = in;
      zs->avail_in = n;
      if (vProgressStep(sink, owner, int32_t(n)) == 0) return fail(erUserBreak, nullptr, 0);
    }
    const uint32_t cap = uint32_t(std::min<int64_t>(room, kBlock));
    if (cap == 0) return true; // the volume is full: the piece ends here
    zs->next_out = out;
    zs->avail_out = cap;
    // Every input block is flushed; the last one ends the stream.
    const int r = deflate(zs.get(), consumed == size ? Z_FINISH : Z_PARTIAL_FLUSH);
    lastResult = r;
    if (r == Z_STREAM_ERROR) return fail(erArchive, basePath.c_str(), volume);
    const uint32_t got = cap - zs->avail_out;
    if (got && !writeBlock(out, got)) return takeOver();
    piecePacked += got;
    room -= got;
    if (r == Z_STREAM_END) {
      streamEnd = true;
      return true;
    }
    if (got == 0 && zs->avail_in == 0 && consumed == size)
      return fail(erArchive, basePath.c_str(), volume);
  }
}

bool vsPackStream::closePiece() {
  piece.packed = piecePacked;
  if (!writeAt(entryOffset, piece)) return false;
  header.used += piecePacked + vsPackEntryHeaderSize;
  return true;
}

// ---------------------------------------------------------------- vsPackReader

vsPackReader::vsPackReader(const char* given) : stream(this) {
  setPath(given, false);
  stream.openVolume(stream.getFirstVolume());
}

vsPackReader::vsPackReader(const char* given, WriterTag) : stream(this) {
  setPath(given, true);
}

vsPackReader::~vsPackReader() = default;

void vsPackReader::onExtract(const vString&) {}

bool vsPackReader::fail(uint32_t code, const char* text, int32_t value) {
  if (!isError()) setError(code, text, value);
  return false;
}

void vsPackReader::setPath(const char* given, bool forWriting) {
  path.setUnixStyle(true);
  if (!given) {
    // The program file reading itself: volume 0 is the program as it is.
    path = vGetProgramPath();
    path.setUnixStyle(true);
    vString ext = path.getExtension();
    stream.setBase(path.getPathWithoutExtension(), ext.isEmpty() ? "EXE" : ext.c_str(),
                   path.c_str());
    stream.setSelfExtracting(true);
    stream.setFirstVolume(0);
    return;
  }
  path = fullPath(given);
  vString ext = path.getExtension();
  if (ext.isEmpty()) {
    path.addExtension("fst");
    ext.assign("fst");
  }
  const bool selfExtracting = ext.compareNoCase("EXE") == 0;
  stream.setBase(path.getPathWithoutExtension(), selfExtracting ? ext.c_str() : "fst");
  if (!forWriting) {
    stream.setSelfExtracting(selfExtracting);
    stream.setFirstVolume(packVolumeNumber(path.c_str()));
  }
}

int32_t vsPackReader::compressionLevel(const char* fileName) const {
  if (level >= 0) return level;
  vString name(fileName ? fileName : "");
  name.setUnixStyle(true);
  return vStrMatchMaskList(kStoredMasks, name.getFileName().c_str()) ? 0 : Z_DEFAULT_COMPRESSION;
}

vsPackReader::Opened vsPackReader::openVolumeAsking(int32_t n, vProgressSink* sink) {
  for (;;) {
    if (sink) {
      // A missing volume is asked for (another disk); the user may name
      // another place, which becomes the package's base path.
      for (vString p = stream.findVolume(n); !isFile(p.c_str()); p = stream.findVolume(n)) {
        vString asked(p);
        asked.setUnixStyle(true);
        if (sink->messageString(this, asked, 0) == 0) return Opened::stopped;
        if (asked != p) stream.setBaseFromVolumePath(asked);
      }
    }
    if (stream.openVolume(n)) return Opened::yes;
    if (!sink) return Opened::failed;
    const vString p = stream.getVolumePath(n);
    const int32_t answer = sink->message(this, p.c_str(), kPromptFailed);
    if (answer == kAnswerRetry) {
      clearError();
      continue;
    }
    if (answer == kAnswerSkip) {
      clearError();
      return Opened::skipped;
    }
    return Opened::failed;
  }
}

// True when the current volume's data is followed by a continuation piece in
// the next volume, which must then hold something and must not begin with an
// entry of its own.
bool vsPackReader::continuationFollows() {
  const vsPackVolumeHeader& h = stream.getHeader();
  return h.used > vsPackHeaderSize && !(h.entries > 0 && h.offsets[0] == vsPackHeaderSize);
}

// Moves from a piece whose stream has not ended to its continuation in the
// next volume and reads its header into `entry`.
bool vsPackReader::followPiece(vProgressSink* sink, bool& stopped) {
  const int32_t v = stream.getVolume();
  if (!(stream.getHeader().flags & vsPackMoreVolumes) || v >= vsPackLastVolume)
    return fail(erDearchive, stream.getBasePath().c_str(), v);
  const uint32_t size = entry.size;
  switch (openVolumeAsking(v + 1, sink)) {
    case Opened::yes:
      break;
    case Opened::stopped:
      stopped = true;
      return fail(erUserBreak);
    case Opened::skipped:
      return fail(erPackVolume, stream.getBasePath().c_str(), v + 1);
    case Opened::failed:
      return false;
  }
  if (!continuationFollows()) return fail(erDearchive, stream.getBasePath().c_str(), v + 1);
  const int32_t at = int32_t(stream.getHeaderOffset() + vsPackHeaderSize);
  if (stream.seek(at, 0) != at || !stream.readEntryHeader(entry))
    return fail(erPackFile, stream.getBasePath().c_str(), v + 1);
  if (entry.size != size) return fail(erPackFile, stream.getBasePath().c_str(), v + 1);
  return true;
}

bool vsPackReader::extractEntry(int dirFd, const vString& fileName, const vString& target,
                                vProgressSink* sink, bool& skipped) {
  skipped = false;
  // The file is written under a temporary name inside the folder (never
  // through a link) and renamed when whole, so that a stopped or failed
  // extraction never leaves a file that looks complete.
  vString temp;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temp.format(".vspack-%08X%08X.tmp", unsigned(vGetProcessId()), unsigned(tempCounter++));
    fd = ::openat(dirFd, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0664);
    if (fd < 0 && errno != EEXIST) break;
  }
  bool ok = fd >= 0 || fail(erFileOpen, target.c_str(), errno);
  bool stopped = false;
  if (ok) {
    vFileStream file(fd, 0x10000);
    ok = stream.extractPiece(entry.packed, entry.size, &file, sink);
    while (ok && !stream.isStreamComplete()) {
      ok = followPiece(sink, stopped) && stream.extractPiece(entry.packed, entry.size, &file, sink);
    }
    if (ok && stream.getInflated() != entry.size)
      ok = fail(erDearchive, stream.getBasePath().c_str(), stream.getVolume());
    // The file reaches the disk before it takes its name, and the name
    // reaches it before the entry counts as extracted.
    if (ok && (!file.flushToDisk() || file.isError())) {
      copyError(file);
      ok = fail(erFileWrite, target.c_str(), 0);
    }
    if (ok) {
      const struct timespec times[2] = {{time_t(entry.time), 0}, {time_t(entry.time), 0}};
      ::futimens(fd, times);
      if (vIo().renameAt(dirFd, temp.c_str(), dirFd, fileName.c_str(), 0) != 0)
        ok = fail(erFileWrite, target.c_str(), errno);
      else if (vIo().sync(dirFd, false) != 0)
        ok = fail(erFileWrite, target.c_str(), errno);
    }
    file.close();
    if (!ok) ::unlinkat(dirFd, temp.c_str(), 0);
  }
  if (ok) return true;
  if (stopped || getCode() == erUserBreak || !sink) return false;
  if (sink->message(this, target.c_str(), kPromptWriteFile) == kAnswerSkip) {
    clearError();
    skipped = true;
    return true;
  }
  return false;
}

// Follows the volumes present from the first one: when the last volume the
// reader accepts announces a further one, the package was made by a writer
// without the limit and is refused with the writer's own error for it. A
// volume that cannot be opened now ends the look (unpacking asks for it).
bool vsPackReader::volumeCountAccepted() {
  for (int32_t v = stream.getFirstVolume(); stream.openVolume(v); ++v) {
    if (!(stream.getHeader().flags & vsPackMoreVolumes)) return true;
    if (v >= vsPackLastVolume) return fail(erPackVolume, stream.getBasePath().c_str(), v + 1);
  }
  stream.clearError();
  clearError();
  return true;
}

bool vsPackReader::unpack(const char* folder, const char* names, vProgressSink* sink,
                          uint32_t flags) {
  clearError();
  const char* list = names && *names ? names : "*";
  const int32_t wanted = packHasWildcards(list) ? 0 : countNames(list);
  int32_t written = 0;
  vString dir(folder ? folder : "");
  dir = fullPath(dir.c_str());
  Fd dirFd(::open(vHostPath(dir.c_str()).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirFd.get() < 0) return fail(erFileOpen, dir.c_str(), errno);
  dir.addTrailingSeparator();
  if (!volumeCountAccepted()) return false;

  for (int32_t v = stream.getFirstVolume();; ++v) {
    const Opened opened = openVolumeAsking(v, sink);
    if (opened == Opened::stopped) return true;
    if (opened == Opened::failed) return false;
    bool more = false;
    if (opened == Opened::skipped) {
      // The volume's entries are given up; its header cannot say whether a
      // further volume follows, its file can.
      more = v < vsPackLastVolume && isFile(stream.findVolume(v + 1).c_str());
    } else {
      const vsPackVolumeHeader table = stream.getHeader();
      more = (table.flags & vsPackMoreVolumes) != 0;
      for (uint32_t i = 0; i < table.entries; ++i) {
        // An entry that continued into the next volume has moved the stream on.
        if (!stream.openVolume(v)) return false;
        const int32_t at = int32_t(table.offsets[i]);
        vString name;
        if (at < 0 || stream.seek(at, 0) != at)
          return fail(erPackFile, stream.getBasePath().c_str(), v);
        if (!stream.readEntryHeader(entry) || !stream.readEntryName(name)) return false;
        if (!vStrMatchMaskList(list, name.c_str())) continue;
        if (flags & unpackLowerCase) name.toLower();
        const vString target = dir + name;
        onExtract(target);
        if (sink) {
          const int32_t answer = sink->listText(this, target.c_str(), kAnnounce);
          if (answer == 0) return fail(erUserBreak);
          if (answer == kAnswerSkip) continue;
          sink->begin(this, int32_t(entry.size), target.c_str());
        }
        const uint32_t size = entry.size;
        bool skipped = false;
        if (!extractEntry(dirFd.get(), name, target, sink, skipped)) return false;
        if (sink) sink->end(this);
        if (!skipped) {
          processed += size;
          if (wanted > 0 && ++written >= wanted) return true;
        }
      }
    }
    if (!more) return true;
    if (v >= vsPackLastVolume) return fail(erPackVolume, stream.getBasePath().c_str(), v + 1);
  }
}

bool vsPackReader::forEachEntry(const char* names, const EntryCallback& callback) {
  clearError();
  const char* list = names && *names ? names : "*";
  for (int32_t v = stream.getFirstVolume();; ++v) {
    if (!stream.openVolume(v)) return false;
    const vsPackVolumeHeader table = stream.getHeader();
    for (uint32_t i = 0; i < table.entries; ++i) {
      if (!stream.openVolume(v)) return false;
      const int32_t at = int32_t(table.offsets[i]);
      vString name;
      vsPackEntryHeader e;
      if (at < 0 || stream.seek(at, 0) != at)
        return fail(erPackFile, stream.getBasePath().c_str(), v);
      if (!stream.readEntryHeader(e) || !stream.readEntryName(name)) return false;
      if (!vStrMatchMaskList(list, name.c_str())) continue;
      // The compressed size counts the continuation pieces: a piece that
      // reaches the end of the bytes used in a volume with a further volume
      // goes on at the start of the next one, unless that volume begins with
      // an entry of its own.
      uint64_t packed = e.packed;
      uint64_t end = uint64_t(stream.getPosition()) + e.packed;
      for (int32_t cv = v;;) {
        const vsPackVolumeHeader& h = stream.getHeader();
        const uint64_t usedEnd = uint64_t(stream.getHeaderOffset()) + h.used;
        if (end != usedEnd || !(h.flags & vsPackMoreVolumes) || cv >= vsPackLastVolume) break;
        if (!stream.openVolume(++cv)) return false;
        if (!continuationFollows()) break;
        vsPackEntryHeader c;
        const int32_t cat = int32_t(stream.getHeaderOffset() + vsPackHeaderSize);
        if (stream.seek(cat, 0) != cat || !stream.readEntryHeader(c)) return false;
        if (c.size != e.size) return fail(erPackFile, stream.getBasePath().c_str(), cv);
        packed += c.packed;
        end = uint64_t(cat) + vsPackEntryHeaderSize + c.packed;
      }
      const uint32_t packed32 = uint32_t(std::min<uint64_t>(packed, UINT32_MAX));
      if (callback && callback(this, name.c_str(), kListKind, e.size, packed32, e.time) == 0)
        return fail(erUserBreak);
    }
    if (!(table.flags & vsPackMoreVolumes)) return true;
    if (v >= vsPackLastVolume) return fail(erPackVolume, stream.getBasePath().c_str(), v + 1);
  }
}

bool vsPackReader::copyFiles(const char* folder, const char* mask, vProgressSink* sink,
                             const char* targetName) {
  if (targetName && (!*targetName || std::strpbrk(targetName, "/\\") ||
                     std::strcmp(targetName, ".") == 0 || std::strcmp(targetName, "..") == 0))
    return fail(erFileOpen, targetName, 0);
  vString dir = fullPath(folder ? folder : "");
  dir.addTrailingSeparator();
  vDirEnum files(mask, vDirEnum::kindFiles);
  uint8_t block[kBlock];
  while (files.next()) {
    const vString source = files.getPath();
    const vString target = dir + (targetName ? vString(targetName) : files.getName());
    vFileStream in(-1, 0x10000);
    if (!in.openRead(source.c_str())) {
      copyError(in);
      return false;
    }
    struct stat st;
    if (::fstat(in.getHandle(), &st) != 0 || st.st_size > off_t(vsPackMaxVolumeSize))
      return fail(erFileRead, source.c_str(), errno);
    vTempFileStream out(dir.c_str(), 0x10000);
    if (!out.isOpen()) return fail(erFileOpen, dir.c_str(), errno);
    const uint32_t size = uint32_t(st.st_size);
    if (sink) sink->begin(this, int32_t(size), source.c_str());
    for (uint32_t done = 0; done < size;) {
      const uint32_t n = std::min(kBlock, size - done);
      if (!in.readExact(block, n)) {
        in.clearError();
        return fail(erFileRead, source.c_str(), 0);
      }
      if (!out.writeBlock(block, n)) {
        copyError(out);
        return false;
      }
      done += n;
      if (vProgressStep(sink, this, int32_t(n)) == 0) return fail(erUserBreak);
    }
    if (!out.commit(target.c_str())) {
      if (!copyError(out)) return false;
      return fail(erFileWrite, target.c_str(), 0);
    }
    ::chmod(target.c_str(), st.st_mode & 0775);
    if (sink) sink->end(this);
  }
  return true;
}

// ---------------------------------------------------------------- vsPackWriter

vsPackWriter::vsPackWriter(const char* given, uint32_t volumeSize, const char* stubPath)
    : vsPackReader(given, WriterTag{}) {
  stream.setVolumeSize(std::clamp(volumeSize, vsPackMinVolumeSize, vsPackMaxVolumeSize));
  if (stubPath && *stubPath) {
    // A self-extracting volume 0 keeps an "exe" extension as given.
    const vString ext = path.getExtension();
    const vString base(stream.getBasePath());
    stream.setBase(base, ext.compareNoCase("EXE") == 0 ? ext.c_str() : "EXE");
  }
  stream.createVolume(0, stubPath);
}

bool vsPackWriter::isOwnVolume(const vString& filePath) const {
  vString p(filePath);
  p.setUnixStyle(true);
  if (p.getPathWithoutExtension().compareNoCase(stream.getBasePath().c_str()) != 0) return false;
  const vString ext = p.getExtension();
  return vStrMatchMaskList(stream.isSelfExtracting() ? "F##;FST;EXE" : "F##;FST", ext.c_str());
}

bool vsPackWriter::createVolumeAsking(vProgressSink* sink) {
  const int32_t next = stream.getVolume() + 1;
  for (;;) {
    if (stream.createVolume(next, nullptr)) return true;
    if (!sink) return false;
    const vString p = stream.getVolumePath(next);
    if (sink->message(this, p.c_str(), kPromptCreateVolume) != kAnswerRetry) return false;
    clearError();
  }
}

vsPackWriter::Result vsPackWriter::packFile(const vString& filePath, const vString& name,
                                            vProgressSink* sink) {
  if (sink) {
    const int32_t answer = sink->listText(this, filePath.c_str(), kAnnounce);
    if (answer == 0) {
      fail(erUserBreak);
      return Result::failed;
    }
    if (answer == kAnswerSkip) return Result::skipped;
  }
  struct stat st;
  const uint32_t total = ::stat(vHostPath(filePath.c_str()).c_str(), &st) == 0
                             ? uint32_t(std::min<off_t>(st.st_size, INT32_MAX))
                             : 0;
  if (sink) sink->begin(this, int32_t(total), filePath.c_str());

  for (;;) {
    // Fatal: the operation ends (a stop, a volume that cannot be made).
    bool fatal = false;
    bool ok = true;
    uint32_t size = 0;
    vFileStream source(-1, 0x10000);
    if (name.getLength() == 0 || uint32_t(name.getLength()) > vsPackMaxNameLength)
      ok = fail(erPackFile, filePath.c_str(), stream.getVolume());
    if (ok && !source.openRead(filePath.c_str())) {
      copyError(source);
      ok = false;
    }
    vsPackEntryHeader e;
    if (ok) {
      if (::fstat(source.getHandle(), &st) != 0 || st.st_size > off_t(UINT32_MAX)) {
        ok = fail(erFileRead, filePath.c_str(), 0);
      } else {
        size = uint32_t(st.st_size);
        e.size = size;
        e.time = st.st_mtime < 0 ? 0 : uint32_t(std::min<int64_t>(st.st_mtime, UINT32_MAX));
      }
    }
    // The entry start must fit into the volume, whose offset table has room
    // for 256 entries.
    const uint32_t length = uint32_t(name.getLength()) + 1;
    if (ok && (uint64_t(stream.getHeader().used) + length + 33 > stream.getVolumeSize() ||
               stream.getHeader().entries >= vsPackMaxEntries)) {
      if (!createVolumeAsking(sink)) ok = false, fatal = true;
    }
    if (ok) {
      // What the package looked like before this entry: a failure or a stop
      // takes the entry back out, so that the package stays readable.
      const int32_t markVolume = stream.getVolume();
      const vsPackVolumeHeader markHeader = stream.getHeader();
      const uint32_t markEnd = uint32_t(stream.seek(0, 2));
      ok = stream.beginPiece(e, name.c_str());
      for (bool first = true; ok;) {
        ok = stream.compressPiece(&source, size, compressionLevel(name.c_str()), first, sink) &&
             stream.closePiece();
        first = false;
        if (!ok || stream.isStreamComplete()) break;
        if (!createVolumeAsking(sink)) ok = false, fatal = true;
        ok = ok && stream.beginPiece(e, nullptr);
      }
      ok = ok && stream.writeVolumeHeader();
      stream.endCodec();
      if (!ok) {
        // Volumes made for this entry hold nothing else.
        const int32_t last = stream.getVolume();
        stream.close();
        for (int32_t n = std::max(last, markVolume); n > markVolume; --n)
          vRemoveFile(stream.getVolumePath(n).c_str());
        stream.resumeVolume(markVolume, markHeader, markEnd);
      }
    }
    if (ok) break;
    if (fatal || getCode() == erUserBreak || !sink) return Result::failed;
    const int32_t answer = sink->message(this, filePath.c_str(), kPromptFailed);
    if (answer == kAnswerRetry) {
      clearError();
      continue;
    }
    if (answer == kAnswerSkip) {
      clearError();
      if (sink) sink->end(this);
      return Result::skipped;
    }
    return Result::failed;
  }
  if (sink) sink->end(this);
  processed += uint32_t(st.st_size);
  return Result::packed;
}

bool vsPackWriter::pack(const char* mask, uint32_t flags, vProgressSink* sink, int32_t lvl) {
  // Without an open volume (the constructor failed) nothing can be packed.
  if (stream.getVolume() < 0) return fail(erPackVolume, stream.getBasePath().c_str(), 0);
  clearError();
  level = lvl;
  std::vector<vString> packed;
  bool ok = true;
  vDirEnum files(mask, vDirEnum::kindFiles);
  while (ok && files.next()) {
    const vString filePath = files.getPath();
    if (isOwnVolume(filePath)) continue;
    switch (packFile(filePath, files.getName(), sink)) {
      case Result::packed:
        packed.push_back(filePath);
        break;
      case Result::skipped:
        break;
      case Result::failed:
        ok = false;
        break;
    }
  }
  if (!stream.flush(-1) || stream.isError()) {
    copyError(stream);
    ok = false;
  }
  if (ok && (flags & packDeleteFiles))
    for (const vString& p : packed) vRemoveFile(p.c_str());
  return ok;
}
