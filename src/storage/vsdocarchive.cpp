#include "storage/vsdocarchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <atomic>
#include <functional>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "foundation/varcstream.h"
#include "foundation/vbytes.h"
#include "foundation/vfileio.h"
#include "foundation/vlogger.h"
#include "foundation/vprogress.h"
#include "foundation/vsystem.h"

// All integers little-endian, fields without gaps.
//
// Header file (".ad"): 653 bytes of header, then the entry area.
//   offset size field
//   0      2    magic 0x4441 ("AD")
//   2      2    volume count (volumes are numbered from 1)
//   4      4    documents stored
//   8      4    documents written (records ever appended)
//   12     4    live bytes (volume starts and records of stored documents)
//   16     4    bytes written (volume starts and every record ever appended)
//   20     4    packed bytes of the stored documents
//   24     4    original bytes of the stored documents
//   28     4    volume size (most bytes a volume may hold)
//   32     4    reserve (free room written after each document)
//   36     4    entry end: 657 at creation, 657 + 6 * n once number n is stored
//   40     4    CRC-32 of bytes 2-39 followed by bytes 44-52; 0: not checked
//   44     4    free-space entries
//   48     1    version: 3
//   49     4    0
//   53     600  the first 100 free-space entries (6 bytes each), 0 beyond
//   653    6*(n+1) entries: number i at 653 + 6 * i; u16 volume (0: none),
//                  u32 offset of the record in that volume. Entry 0 is 0.
//
// Hash file (".hsh"):
//   0      4    magic 0x48534841 ("AHSH")
//   4      4    entry count
//   8      6*count  free-space table: u16 volume, u32 free bytes
//
// Volume ("<name>.%03u"):
//   0      2    documents, low 16 bits
//   2      2    records written, low 16 bits
//   4      4    live bytes (158 plus the records of stored documents)
//   8      4    end: where the next record goes
//   12     4    packed bytes of its stored documents
//   16     4    original bytes of its stored documents
//   20     2    documents, high 16 bits
//   22     1    0
//   23     4    CRC-32 of bytes 0-22 followed by bytes 29-153
//   27     2    records written, high 16 bits
//   29     125  0
//   154    4    0
//   158    ...  records
//
// Record (packed size + reserve + 41 bytes):
//   0      4    document number
//   4      13   the number in decimal, zero-terminated, rest 0
//   17     4    packed size (bytes of zlib data after the header)
//   21     4    original size
//   25     4    reserve
//   29     4    CRC-32 of bytes 0-28 followed by bytes 33-36
//   33     2    10
//   35     2    document version
//   37     packed size  zlib data (window 15)
//   ...    reserve      spaces
//   ...    4    offset of the record's start in the volume

namespace {

constexpr uint16_t kArcMagic = 0x4441;
constexpr uint32_t kHashMagic = 0x48534841;
constexpr uint32_t kHeaderSize = 653;
constexpr uint32_t kEntrySize = 6;
constexpr uint32_t kImageSize = 51; // bytes 2..52
constexpr uint32_t kVolumeHeaderSize = 154;
constexpr uint32_t kVolumeStart = 158;
constexpr uint32_t kRecordHeaderSize = 37;
constexpr uint32_t kRecordOverhead = 41;
constexpr uint32_t kOpenWait = 5000;
constexpr uint32_t kInMemoryLimit = 0x400000; // 4 MB
constexpr uint32_t kTailLimit = 0x100000;     // 1 MB: a volume's new bytes held at most
constexpr size_t kKeptVolumes = 2;            // volumes kept open between changes
constexpr uint32_t kReadWindow = 0x40000;     // 256 KB: getMany's reads of a kept volume
constexpr uint32_t kWindowSlack = 0x2000;     // read beyond the last record's start
constexpr uint32_t kEntryBlock = 2048;        // the entries a scan reads at once
constexpr uint32_t kEntriesBefore = 256;      // of them before the one asked for

std::atomic<vsDocArchive::PackFaultHook> packFaultHook{nullptr};
std::atomic<vsDocArchive::CommitStepHook> commitStepHook{nullptr};

void commitStepDone(int32_t step) {
  if (vsDocArchive::CommitStepHook hook = commitStepHook.load()) hook(step);
}

uint32_t crcOf(const uint8_t* a, uint32_t na, const uint8_t* b, uint32_t nb) {
  uLong c = crc32(0L, Z_NULL, 0);
  c = crc32(c, a, na);
  c = crc32(c, b, nb);
  return uint32_t(c);
}

// Bytes 2..52 of the header file; the checksum as it stands in the image.
void encodeImage(const vsArcHeader& h, uint8_t* p) {
  std::memset(p, 0, kImageSize);
  vPutLe16(p + 0, h.volumeCount);
  vPutLe32(p + 2, h.documents);
  vPutLe32(p + 6, h.documentsWritten);
  vPutLe32(p + 10, h.liveBytes);
  vPutLe32(p + 14, h.bytesWritten);
  vPutLe32(p + 18, h.packedBytes);
  vPutLe32(p + 22, h.originalBytes);
  vPutLe32(p + 26, h.volumeSize);
  vPutLe32(p + 30, h.reserve);
  vPutLe32(p + 34, h.entryEnd);
  vPutLe32(p + 38, h.checksum);
  vPutLe32(p + 42, h.freeEntries);
  p[46] = h.version;
  vPutLe32(p + 47, h.zero);
}

void decodeImage(const uint8_t* p, vsArcHeader& h) {
  h.volumeCount = vGetLe16(p + 0);
  h.documents = vGetLe32(p + 2);
  h.documentsWritten = vGetLe32(p + 6);
  h.liveBytes = vGetLe32(p + 10);
  h.bytesWritten = vGetLe32(p + 14);
  h.packedBytes = vGetLe32(p + 18);
  h.originalBytes = vGetLe32(p + 22);
  h.volumeSize = vGetLe32(p + 26);
  h.reserve = vGetLe32(p + 30);
  h.entryEnd = vGetLe32(p + 34);
  h.checksum = vGetLe32(p + 38);
  h.freeEntries = vGetLe32(p + 42);
  h.version = p[46];
  h.zero = vGetLe32(p + 47);
}

// The CRC of the header: the 38 bytes from offset 2 and the 9 from offset 44.
uint32_t imageChecksum(const uint8_t* image) {
  return crcOf(image, 38, image + 42, 9);
}

void decodeVolumeHeader(const uint8_t* p, vsVolumeHeader& h) {
  h.documents = vGetLe16(p + 0) | (uint32_t(vGetLe16(p + 20)) << 16);
  h.recordsWritten = vGetLe16(p + 2) | (uint32_t(vGetLe16(p + 27)) << 16);
  h.liveBytes = vGetLe32(p + 4);
  h.end = vGetLe32(p + 8);
  h.packedBytes = vGetLe32(p + 12);
  h.originalBytes = vGetLe32(p + 16);
}

bool readVolumeHeader(vStream& s, vsVolumeHeader& h) {
  uint8_t p[kVolumeHeaderSize];
  if (!s.readExact(p, kVolumeHeaderSize)) return false;
  decodeVolumeHeader(p, h);
  return true;
}

// The header and the 4 bytes 0 after it: the volume start.
void encodeVolumeHeader(const vsVolumeHeader& h, uint8_t* p) {
  std::memset(p, 0, kVolumeStart);
  vPutLe16(p + 0, uint16_t(h.documents));
  vPutLe16(p + 2, uint16_t(h.recordsWritten));
  vPutLe32(p + 4, h.liveBytes);
  vPutLe32(p + 8, h.end);
  vPutLe32(p + 12, h.packedBytes);
  vPutLe32(p + 16, h.originalBytes);
  vPutLe16(p + 20, uint16_t(h.documents >> 16));
  vPutLe16(p + 27, uint16_t(h.recordsWritten >> 16));
  vPutLe32(p + 23, crcOf(p, 23, p + 29, kVolumeHeaderSize - 29));
}

void decodeRecordHeader(const uint8_t* p, vsDocRecordHeader& h) {
  h.number = vGetLe32(p);
  std::memcpy(h.text, p + 4, 13);
  h.text[12] = 0;
  h.packedSize = vGetLe32(p + 17);
  h.originalSize = vGetLe32(p + 21);
  h.reserve = vGetLe32(p + 25);
  h.checksum = vGetLe32(p + 29);
  h.ten = vGetLe16(p + 33);
  h.version = vGetLe16(p + 35);
}

bool readRecordHeader(vStream& s, vsDocRecordHeader& h) {
  uint8_t p[kRecordHeaderSize];
  if (!s.readExact(p, kRecordHeaderSize)) return false;
  decodeRecordHeader(p, h);
  return true;
}

// Sets the header's checksum.
void encodeRecordHeader(vsDocRecordHeader& h, uint8_t* p) {
  std::memset(p, 0, kRecordHeaderSize);
  vPutLe32(p, h.number);
  std::memcpy(p + 4, h.text, 13);
  p[16] = 0;
  vPutLe32(p + 17, h.packedSize);
  vPutLe32(p + 21, h.originalSize);
  vPutLe32(p + 25, h.reserve);
  vPutLe16(p + 33, h.ten);
  vPutLe16(p + 35, h.version);
  h.checksum = crcOf(p, 29, p + 33, 4);
  vPutLe32(p + 29, h.checksum);
}

void fillRecordHeader(vsDocRecordHeader& h, uint32_t number, uint32_t packed, uint32_t original,
                      uint32_t reserve, uint16_t version) {
  h = vsDocRecordHeader();
  h.number = number;
  std::to_chars(h.text, h.text + sizeof h.text - 1, number); // the rest stays zero
  h.packedSize = packed;
  h.originalSize = original;
  h.reserve = reserve;
  h.ten = 10;
  h.version = version;
}

// The header file's full name: made absolute, "ad" added when there is no
// extension. New archives are always made under this name.
vString headerFileName(const char* name) {
  std::string n = name ? name : "";
  if (!n.empty() && n[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) n = std::string(cwd) + "/" + n;
  }
  const size_t slash = n.find_last_of('/');
  const size_t dot = n.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) n += ".ad";
  return vString(n.c_str());
}

// A file of an archive as spelled on disk, which may differ in case from the
// name asked for ("ARXIV.AD", "ARXIV.001" written by the original); the name
// asked for when there is no such file, so that new files take it.
vString existingName(const char* path) {
  vString found;
  return vFindPathNoCase(path, found) ? found : vString(path);
}

// The header file of an archive that exists, found without regard to case.
vString existingHeaderFileName(const char* name) {
  return existingName(headerFileName(name).c_str());
}

std::string withoutExtension(const vString& name) {
  std::string n = name.c_str();
  const size_t slash = n.find_last_of('/');
  const size_t dot = n.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) n.erase(dot);
  return n;
}

struct ExclusiveGuard {
  vRWLock* lock;
  bool shared;
  ~ExclusiveGuard() {
    if (!lock) return;
    if (shared)
      lock->leaveShared();
    else
      lock->unlockExclusive();
  }
};

// Reads the source to its end through the deflate stream into the buffer;
// a failure of any of the three goes to the sink before anything is written.
bool compressInto(vStream* source, vDeflateStream* deflate, vStream* buffer, vStatus* sink) {
  source->copyTo(deflate);
  if (source->isError() && !source->isEndOfFile()) {
    sink->setError(source->getCode(), source->getText(), source->getValue());
    return false;
  }
  deflate->flush(-1);
  vStatus* bad =
      deflate->isError() ? static_cast<vStatus*>(deflate) : (buffer->isError() ? buffer : nullptr);
  if (bad) {
    sink->setError(bad->getCode(), bad->getText(), bad->getValue());
    return false;
  }
  return true;
}

} // namespace

// Where a record's compressed bytes come from: memory, or a stream read
// from where it stands.
struct vsDocArchive::PackedSource {
  const uint8_t* bytes = nullptr;
  vStream* stream = nullptr;
};

struct vsDocArchive::ChangedVolume {
  vFileStream file{-1, 0}; // read and written by offset only
  uint16_t number = 0;
  vsVolumeHeader head;
  bool headChanged = false;
  uint64_t lastUse = 0;   // of the archive's changes, to close the least used
  uint32_t end = 0;       // where the next record goes: the file's end with the tail
  uint32_t tailStart = 0; // the file offset of tail[0]
  std::vector<uint8_t> tail;
  // Records rewritten in place, each without its trailing offset, by where
  // they start (all before tailStart), and their bytes.
  std::map<uint32_t, std::vector<uint8_t>> inPlace;
  size_t inPlaceBytes = 0;
};

// Record headers by place (volume and offset), in two open-addressing
// tables: the one places are remembered in and the one before it. Once half
// the slots of the first are taken it becomes the older one and a fresh
// table takes its place, so a header is found for at least as long as half
// a table of places is remembered after it: enough for the cards of an
// indexing pass's batch and those read ahead of it, without an allocation
// per record.
struct vsDocArchive::KnownRecords {
  struct Slot {
    uint64_t place = 0; // volume << 32 | offset; 0 empty (there is no volume 0)
    uint32_t number = 0;
    uint32_t packedSize = 0;
    uint32_t originalSize = 0;
    uint32_t reserve = 0;
    uint16_t version = 0;
  };
  static constexpr size_t kSlots = 0x4000;
  static constexpr uint64_t kGone = ~uint64_t(0); // a forgotten record's slot
  std::vector<Slot> slots = std::vector<Slot>(kSlots);
  std::vector<Slot> older; // empty until the first table is half full
  size_t taken = 0;        // of slots, not empty, forgotten ones included

  static uint64_t placeOf(uint16_t volume, uint32_t offset) {
    return uint64_t(volume) << 32 | offset;
  }
  static size_t next(size_t i) { return (i + 1) & (kSlots - 1); }
  static size_t home(uint64_t place) {
    return size_t((place * 0x9E3779B97F4A7C15ull) >> 50); // 14 bits: kSlots
  }
  static Slot* slotIn(std::vector<Slot>& table, uint64_t place) {
    if (table.empty()) return nullptr;
    for (size_t i = home(place);; i = next(i)) {
      if (table[i].place == place) return &table[i];
      if (table[i].place == 0) return nullptr;
    }
  }
  bool find(uint16_t volume, uint32_t offset, vsDocRecordHeader& rec) {
    const uint64_t place = placeOf(volume, offset);
    const Slot* s = slotIn(slots, place);
    if (!s) s = slotIn(older, place);
    if (!s) return false;
    rec = vsDocRecordHeader();
    rec.number = s->number;
    rec.packedSize = s->packedSize;
    rec.originalSize = s->originalSize;
    rec.reserve = s->reserve;
    rec.version = s->version;
    return true;
  }
  void remember(uint16_t volume, uint32_t offset, const vsDocRecordHeader& rec) {
    const uint64_t place = placeOf(volume, offset);
    Slot* s = slotIn(slots, place);
    if (!s) {
      if (taken >= kSlots / 2) {
        older.swap(slots);
        slots.assign(kSlots, Slot());
        taken = 0;
      }
      // What the older table knows of the place is out of date now.
      if (Slot* old = slotIn(older, place)) old->place = kGone;
      size_t i = home(place);
      while (slots[i].place != 0 && slots[i].place != kGone) i = next(i);
      if (slots[i].place == 0) ++taken;
      s = &slots[i];
      s->place = place;
    }
    s->number = rec.number;
    s->packedSize = rec.packedSize;
    s->originalSize = rec.originalSize;
    s->reserve = rec.reserve;
    s->version = rec.version;
  }
  void forget(uint16_t volume, uint32_t offset) {
    const uint64_t place = placeOf(volume, offset);
    if (Slot* s = slotIn(slots, place)) s->place = kGone;
    if (Slot* s = slotIn(older, place)) s->place = kGone;
  }
};

struct vsDocArchive::Changes {
  std::map<uint16_t, ChangedVolume*> volumes; // kept in keptVolumes
  std::map<uint32_t, vsArcEntry> entries;
  uint32_t fileEntries = 0; // entries in the header file when the changes began
  bool headerChanged = false;
};

namespace {

// A buffer that grows without clearing what it gains (the codecs write it
// before anything reads it) and is given back when it grew large.
struct Scratch {
  std::unique_ptr<uint8_t[]> bytes;
  size_t size = 0;
  // At least n bytes, the first `keep` of them as they were.
  uint8_t* get(size_t n, size_t keep = 0) {
    if (n > size) {
      auto grown = std::make_unique_for_overwrite<uint8_t[]>(n);
      if (keep > 0) std::memcpy(grown.get(), bytes.get(), keep);
      bytes = std::move(grown);
      size = n;
    }
    return bytes.get();
  }
  void trim() {
    if (size > 0x100000) {
      bytes.reset();
      size = 0;
    }
  }
};

// The source's whole content (from its start) in one piece: a memory
// stream's own buffer, or read into `copy`. A failure of the source goes to
// the sink.
bool contentOf(vStream* source, Scratch& copy, const uint8_t*& bytes, uint32_t& n, vStatus* sink) {
  if (auto* memory = dynamic_cast<vMemStream*>(source); memory && !memory->isError()) {
    bytes = memory->getBuffer();
    n = memory->getContentSize();
    return true;
  }
  n = 0;
  for (;;) {
    uint8_t* into = copy.get(std::max<size_t>(size_t(n) + 0x10000, copy.size), n);
    const uint32_t got =
        source->readBlock(into + n, uint32_t(std::min<size_t>(copy.size - n, 0x10000)));
    n += got;
    if (got == 0 || source->isError()) break;
  }
  if (source->isEndOfFile()) source->clearError();
  if (source->isError()) {
    sink->setError(source->getCode(), source->getText(), source->getValue());
    return false;
  }
  bytes = copy.bytes.get();
  return true;
}

// The zlib stream of n bytes stored as they are (level 0) into out (its size returned): the
// two header bytes, stored blocks of at most 65,535 bytes (the last one
// marked final), the Adler-32 of the bytes; what zlib writes at level 0 for
// a block that fits its buffer, without the 128 KB of hash table it clears
// for every stream.
uint32_t storeBlock(const uint8_t* bytes, uint32_t n, Scratch& out) {
  constexpr uint32_t kStoredBlock = 0xFFFF;
  uint8_t* const start = out.get(
      2 + size_t(n) + 5 * std::max<size_t>(1, (size_t(n) + kStoredBlock - 1) / kStoredBlock) + 4);
  uint8_t* p = start;
  *p++ = 0x78; // deflate, window 15
  *p++ = 0x01; // fastest level; 0x7801 is a multiple of 31
  uint32_t left = n;
  const uint8_t* from = bytes;
  do {
    const uint32_t take = std::min(left, kStoredBlock);
    left -= take;
    *p++ = left == 0 ? 1 : 0; // final block or not, stored
    vPutLe16(p, uint16_t(take));
    vPutLe16(p + 2, uint16_t(~take));
    p += 4;
    if (take) std::memcpy(p, from, take);
    p += take;
    from += take;
  } while (left > 0);
  const uLong sum = adler32(adler32(0, nullptr, 0), bytes, n);
  *p++ = uint8_t(sum >> 24);
  *p++ = uint8_t(sum >> 16);
  *p++ = uint8_t(sum >> 8);
  *p++ = uint8_t(sum);
  return uint32_t(p - start);
}

} // namespace

// zlib's deflate with the settings of the deflate stream (method 8, window
// 15, memory level 9, default strategy), kept from document to document:
// resetting zlib costs less than setting up a new codec for every small
// document. A document goes through in one call, from its bytes straight
// into the output buffer; zlib gives the same bytes as through the stream's
// 4096-byte pieces, since its blocks do not depend on how the input comes.
struct vsDocArchive::Codec {
  z_stream z{};
  bool ready = false;
  int level = -1;
  Scratch input;  // a source that is not a memory stream, read whole
  Scratch output; // the compressed bytes
  uint32_t packedSize = 0;

  Codec() = default;
  Codec(const Codec&) = delete;
  Codec& operator=(const Codec&) = delete;
  ~Codec() { end(); }

  const uint8_t* packed() const { return output.bytes.get(); }
  void end() {
    if (ready) deflateEnd(&z);
    ready = false;
  }
  // Compresses the source's whole content (from its start) into output, the
  // first packedSize bytes; false with the failure on the sink. An empty
  // content gives no bytes at all (not even a zlib header), as the stream.
  bool compress(vStream* source, int newLevel, vStatus* sink) {
    packedSize = 0;
    const uint8_t* bytes = nullptr;
    uint32_t n = 0;
    if (!contentOf(source, input, bytes, n, sink)) return false;
    if (n == 0) return true;
    if (newLevel == 0) {
      packedSize = storeBlock(bytes, n, output);
      return true;
    }
    if (!ready || level != newLevel) {
      end();
      z = z_stream{};
      z.zalloc = vZAlloc;
      z.zfree = vZFree;
      if (deflateInit2(&z, newLevel, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        sink->setError(erInsufMemory, nullptr, 65535);
        return false;
      }
      ready = true;
      level = newLevel;
    } else if (deflateReset(&z) != Z_OK) {
      sink->setError(erArchive, nullptr, 0);
      return false;
    }
    const uLong bound = deflateBound(&z, n);
    z.next_in = const_cast<Bytef*>(bytes);
    z.avail_in = n;
    z.next_out = output.get(bound);
    z.avail_out = uInt(bound);
    const int ret = deflate(&z, Z_FINISH);
    z.next_in = nullptr;
    z.avail_in = 0;
    if (ret != Z_STREAM_END) {
      sink->setError(erArchive, nullptr, 0);
      return false;
    }
    packedSize = uint32_t(z.total_out);
    return true;
  }
  // A codec that failed is set up anew next time; large buffers go.
  void settle(bool ok) {
    if (!ok) end();
    input.trim();
    output.trim();
  }
  // Compresses the source's whole content into bytes, then settles.
  bool pack(vStream* source, int newLevel, std::vector<uint8_t>& bytes, vStatus* sink) {
    const bool ok = compress(source, newLevel, sink);
    if (ok) bytes.assign(packed(), packed() + packedSize);
    settle(ok);
    return ok;
  }
};

// zlib's inflate (window 15), kept as the codec above, with the record's
// packed bytes and the document's bytes in buffers of its own: a record
// goes through in one call, its original size giving the room at once.
struct vsDocArchive::Inflater {
  z_stream z{};
  bool ready = false;
  Scratch packed;
  Scratch plain;

  Inflater() = default;
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  ~Inflater() {
    if (ready) inflateEnd(&z);
  }

  // Inflates the n packed bytes (in `packed`) of a document said to be
  // `original` bytes long and appends what they give to the target; the
  // data may end before the n bytes (the rest is left), never after them.
  // False with the failure on the sink; the inflater is then not kept.
  bool run(uint32_t n, uint32_t original, vStream* target, vStatus* sink) {
    if (!ready) {
      z = z_stream{};
      z.zalloc = vZAlloc;
      z.zfree = vZFree;
      if (inflateInit2(&z, 15) != Z_OK) {
        sink->setError(erInsufMemory, nullptr, 65535);
        return false;
      }
      ready = true;
    } else if (inflateReset(&z) != Z_OK) {
      sink->setError(erDearchive, nullptr, 0);
      return false;
    }
    // Room for the size the header gives, though never more than zlib can
    // make of n bytes (a damaged header asks no huge block); one byte over,
    // so that data that ends where promised ends within the room.
    size_t room = size_t(std::min<uint64_t>(original, uint64_t(n) * 1032 + 64)) + 1;
    size_t made = 0;
    z.next_in = packed.bytes.get();
    z.avail_in = n;
    int ret = Z_OK;
    for (;;) {
      uint8_t* out = plain.get(room, made);
      z.next_out = out + made;
      z.avail_out = uInt(room - made);
      ret = inflate(&z, Z_FINISH);
      made = room - z.avail_out;
      if (ret != Z_BUF_ERROR || z.avail_out != 0) break;
      room *= 2; // more than promised: the output area was full
    }
    z.next_in = nullptr;
    z.avail_in = 0;
    if (ret != Z_STREAM_END) {
      sink->setError(erDearchive, nullptr, 0);
      return false;
    }
    if (made > 0 && !target->writeBlock(plain.bytes.get(), uint32_t(made))) {
      sink->setError(target->getCode(), target->getText(), target->getValue());
      return false;
    }
    if (target->isError()) {
      sink->setError(target->getCode(), target->getText(), target->getValue());
      return false;
    }
    return true;
  }
  void trim() {
    packed.trim();
    plain.trim();
  }
};

namespace {

// The size of the stream's whole content; the stream is left at its start.
uint32_t contentSize(vStream* source) {
  source->seek(0, 0);
  const int32_t size = source->getSize();
  source->seek(0, 0);
  return size > 0 ? uint32_t(size) : 0;
}

} // namespace

void vsDocArchive::setPackFaultHook(PackFaultHook hook) {
  packFaultHook.store(hook);
}

void vsDocArchive::setCommitStepHook(CommitStepHook hook) {
  commitStepHook.store(hook);
}

// ---------------------------------------------------------------- files

vsDocArchive::vsDocArchive() : header(-1, 0x10000) {}

vsDocArchive::~vsDocArchive() {
  close();
}

vString vsDocArchive::getHashName() const {
  return existingName((withoutExtension(fileName) + ".hsh").c_str());
}

vString vsDocArchive::getVolumeName(uint32_t volume) const {
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%03lu", static_cast<unsigned long>(volume));
  return existingName((withoutExtension(fileName) + suffix).c_str());
}

bool vsDocArchive::fail(vStatus* sink, uint32_t code, int32_t value) {
  if (!sink->isError()) sink->setError(code, fileName.c_str(), value);
  return false;
}

vStatus* vsDocArchive::sinkFor(vStatus* sink) {
  if (!sink) {
    clearError();
    return this;
  }
  if (!sink->isError()) sink->copyError(*this);
  return sink;
}

bool vsDocArchive::lockFor(vStatus* sink, uint32_t wait, bool shared) {
  const bool taken = shared ? rwLock.enterShared(wait) : rwLock.lockExclusive(wait);
  if (!taken) fail(sink, erArcTimeout, int32_t(wait));
  return taken;
}

void vsDocArchive::close() {
  unsyncedVolumes.clear();
  headerUnsynced = false;
  keptVolumes.clear();
  knownRecords.reset();
  hashFile.reset();
  table.reset();
  header.close();
  writable = false;
  entryCount = 0;
}

bool vsDocArchive::syncHeader() {
  // Every change has reached the system by now (a process that dies keeps
  // it); a durable archive also waits for the disk. A change whose entries
  // may not have got there is not reported done.
  const bool synced = header.flush(-1) && (!durable || header.flushToDisk());
  if (!synced) header.clearError();
  return synced;
}

namespace {

// Waits for the file's data (and its size) to reach the disk.
bool syncData(vFileStream& file) {
  if (!file.flush(-1) || file.isError()) return false;
  int rc;
  do rc = vIo().sync(file.getHandle(), true);
  while (rc != 0 && errno == EINTR);
  return rc == 0;
}

void startWriting(vFileStream& file) {
  if (file.flush(-1) && file.getHandle() >= 0)
    ::sync_file_range(file.getHandle(), 0, 0, SYNC_FILE_RANGE_WRITE);
}

} // namespace

void vsDocArchive::startSyncChanges() {
  if (!rwLock.lockExclusive(0)) return; // only a hint
  for (const uint16_t number : unsyncedVolumes) {
    auto kept = keptVolumes.find(number);
    if (kept != keptVolumes.end()) startWriting(kept->second->file);
  }
  if (headerUnsynced) startWriting(header);
  rwLock.unlockExclusive();
}

bool vsDocArchive::syncChanges(vStatus* sinkIn, uint32_t wait) {
  if (unsyncedVolumes.empty() && !headerUnsynced) return true;
  vStatus* sink = sinkFor(sinkIn);
  if (!lockFor(sink, wait)) return false;
  ExclusiveGuard guard{&rwLock, false};
  // The volumes first: the header's entries point into them.
  while (!unsyncedVolumes.empty()) {
    const uint16_t number = unsyncedVolumes.back();
    auto kept = keptVolumes.find(number);
    bool synced;
    if (kept != keptVolumes.end()) {
      synced = syncData(kept->second->file);
      if (!synced) kept->second->file.clearError();
    } else {
      // Closed since its change: a descriptor of its own reaches the same
      // unsynced pages.
      vFileStream volume(-1, 0);
      synced = volume.openRead(getVolumeName(number).c_str()) && syncData(volume);
    }
    if (!synced) return fail(sink, erArcVolumeHeaderWrite, number);
    unsyncedVolumes.pop_back();
  }
  if (headerUnsynced) {
    if (!syncData(header)) {
      header.clearError();
      return fail(sink, erArcHeaderWrite);
    }
    headerUnsynced = false;
  }
  return true;
}

bool vsDocArchive::create(const char* name, uint32_t reserve, uint32_t volumeSize) {
  close();
  clearError();
  fileName = headerFileName(name);
  if (!header.open(fileName.c_str(), vFileStream::modeWrite)) {
    copyError(header);
    return false;
  }
  writable = true;
  table = std::make_unique<vRawArray<vsFreeEntry>>(100, 100);
  image = vsArcHeader();
  image.volumeSize = volumeSize;
  image.reserve = reserve & 0xFFFF;
  image.version = 3;
  image.entryEnd = 657;
  entryCount = 1;
  if (!writeAll(this) || !header.flushToDisk()) {
    if (!isError()) setError(erArcHeaderWrite, fileName.c_str());
    close();
    return false;
  }
  return true;
}

bool vsDocArchive::openFiles(const char* name, bool forWriting, const char* where) {
  close();
  clearError();
  fileName = existingHeaderFileName(name);
  // Only create makes a header file: opening one that is missing is an error,
  // so that a failed open never leaves an empty header behind.
  if (!header.open(fileName.c_str(),
                   forWriting ? uint32_t(vFileStream::flagReadWrite) : vFileStream::modeRead)) {
    copyError(header);
    return false;
  }
  writable = forWriting;
  if (!initIndex()) {
    header.close();
    table.reset();
    writable = false;
    return false;
  }
  return true;
}

bool vsDocArchive::reset(const char* name) {
  if (!rwLock.lockExclusive(kOpenWait)) {
    setError(erArcTimeout, headerFileName(name).c_str(), int32_t(kOpenWait));
    return false;
  }
  ExclusiveGuard guard{&rwLock, false};
  return openFiles(name, false, "reset");
}

bool vsDocArchive::update(const char* name) {
  if (!rwLock.lockExclusive(kOpenWait)) {
    setError(erArcTimeout, headerFileName(name).c_str(), int32_t(kOpenWait));
    return false;
  }
  ExclusiveGuard guard{&rwLock, false};
  return openFiles(name, true, "update");
}

bool vsDocArchive::openOrCreate(const char* name, uint32_t reserve, uint32_t volumeSize) {
  vString full;
  if (!vFindPathNoCase(headerFileName(name).c_str(), full))
    return create(full.c_str(), reserve, volumeSize);
  return update(full.c_str());
}

bool vsDocArchive::initIndex() {
  image = vsArcHeader();
  table = std::make_unique<vRawArray<vsFreeEntry>>(100, 100);
  if (!readHeader()) {
    setError(erArcHeader, fileName.c_str());
    return false;
  }
  const int32_t size = header.getSize();
  header.clearError();
  entryCount = size >= int32_t(kHeaderSize) ? uint32_t(size - kHeaderSize) / kEntrySize : 0;
  if (!headerFitsFile(size)) {
    setError(erArcHeader, fileName.c_str(), size);
    return false;
  }
  loadHash();
  return !isError();
}

bool vsDocArchive::headerFitsFile(int32_t size) const {
  // The entry end names the highest entry written (657 + 6 * n: entry n
  // ends 2 bytes later); a file cut short of it, or holding fewer entries
  // than the documents counted, has lost entries and would read as empty.
  if (size < 0 || image.entryEnd < 657 || (image.entryEnd - 657) % kEntrySize != 0) return false;
  if (uint64_t(size) < uint64_t(image.entryEnd) + 2) return false;
  return entryCount > 0 && image.documents <= entryCount - 1;
}

// The header file is read and written only at positions (pread, pwrite): its
// stream's buffer stays empty, and no change costs a seek.
bool vsDocArchive::readHeader() {
  uint8_t p[2 + kImageSize];
  if (!header.readAt(p, sizeof p, 0)) return false;
  if (vGetLe16(p) != kArcMagic) return false;
  decodeImage(p + 2, image);
  return image.checksum == 0 || image.checksum == imageChecksum(p + 2);
}

// The header, the free-space table's first 100 entries and the entry of
// number 0 (always 0), in one write.
bool vsDocArchive::writeHdr() {
  uint8_t p[kHeaderSize + kEntrySize];
  std::memset(p, 0, sizeof p);
  vPutLe16(p, kArcMagic);
  encodeImage(image, p + 2);
  image.checksum = imageChecksum(p + 2);
  vPutLe32(p + 2 + 38, image.checksum);
  uint8_t* area = p + 2 + kImageSize;
  for (int32_t i = 0; i < table->getCount() && i < 100; ++i) {
    vPutLe16(area + i * kEntrySize, table->at(i).volume);
    vPutLe32(area + i * kEntrySize + 2, table->at(i).freeBytes);
  }
  return header.writeAt(p, sizeof p, 0);
}

void vsDocArchive::loadHash() {
  table->setCount(0);
  vFileStream hash(-1, 0x1000);
  bool loaded = false;
  uint32_t magic = 0, count = 0;
  if (hash.openRead(getHashName().c_str()) && hash.readLong(magic) && magic == kHashMagic &&
      hash.readLong(count) && count > 0 && count <= 0xFFFF) {
    std::vector<uint8_t> bytes(size_t(count) * kEntrySize);
    if (hash.readExact(bytes.data(), uint32_t(bytes.size()))) {
      loaded = true;
      if (table->getLimit() < int32_t(count)) table->setLimit(int32_t(count));
      for (uint32_t i = 0; i < count && loaded; ++i) {
        vsFreeEntry e;
        e.volume = vGetLe16(&bytes[i * kEntrySize]);
        e.freeBytes = vGetLe32(&bytes[i * kEntrySize + 2]);
        // A table naming a volume the archive does not have is damaged.
        if (e.volume == 0 || e.volume > image.volumeCount) loaded = false;
        table->add(e);
      }
    }
  }
  if (loaded) return;
  // Rebuild from the volumes; volumes that do not open are left out.
  table->setCount(0);
  for (uint32_t v = 1; v <= image.volumeCount; ++v) {
    vFileStream volume(-1, 0x1000);
    vsVolumeHeader vh;
    if (!volume.openRead(getVolumeName(v).c_str()) || !readVolumeHeader(volume, vh)) continue;
    vsFreeEntry e;
    e.volume = uint16_t(v);
    e.freeBytes = image.volumeSize > vh.end ? image.volumeSize - vh.end : 0;
    table->add(e);
  }
}

bool vsDocArchive::writeAll(vStatus* sink) {
  bool ok = table != nullptr;
  if (ok) {
    image.freeEntries = uint32_t(table->getCount());
    ok = writeHdr();
  }
  if (ok) {
    // Rewritten in place and cut to its length afterwards: truncating the
    // file first would make the file system commit it at every change. The
    // file stays open while the archive is.
    if (!hashFile) {
      hashFile = std::make_unique<vFileStream>(-1, 0);
      struct stat st;
      ok = hashFile->openUpdate(getHashName().c_str()) && ::fstat(hashFile->getHandle(), &st) == 0;
      hashLength = ok ? int64_t(st.st_size) : 0;
    }
    std::vector<uint8_t> bytes(8 + kEntrySize * size_t(table->getCount()));
    vPutLe32(&bytes[0], kHashMagic);
    vPutLe32(&bytes[4], uint32_t(table->getCount()));
    for (int32_t i = 0; i < table->getCount(); ++i) {
      vPutLe16(&bytes[8 + i * kEntrySize], table->at(i).volume);
      vPutLe32(&bytes[8 + i * kEntrySize + 2], table->at(i).freeBytes);
    }
    ok = ok && hashFile->writeAt(bytes.data(), uint32_t(bytes.size()), 0);
    if (ok && hashLength > int64_t(bytes.size()))
      ok = vIo().truncate(hashFile->getHandle(), int64_t(bytes.size())) == 0;
    if (ok)
      hashLength = int64_t(bytes.size());
    else
      hashFile.reset();
  }
  if (!ok) {
    header.clearError();
    return fail(sink, erArcHeaderWrite);
  }
  return true;
}

bool vsDocArchive::readEntry(uint32_t number, vsArcEntry& out, EntryBlock* block) {
  out = vsArcEntry();
  if (number >= entryCount) return false;
  if (changes) {
    auto changed = changes->entries.find(number);
    if (changed != changes->entries.end()) {
      out = changed->second;
      return true;
    }
    if (number >= changes->fileEntries) return true; // skipped by a new number: none
  }
  // Read from the file each time, as another archive on the same files may
  // have changed it since; a scan reads a block of entries at once, kept
  // for that call only.
  const int64_t at = int64_t(kHeaderSize) + int64_t(kEntrySize) * number;
  uint8_t one[kEntrySize];
  const uint8_t* p = one;
  const auto held = [&] {
    return block && at >= block->at && at + kEntrySize <= block->at + int64_t(block->bytes.size());
  };
  if (block && !held()) {
    // Whole entries from a few before this one (a scan may go backwards)
    // up to the last entry the file holds.
    const uint32_t fileEntries = changes ? changes->fileEntries : entryCount;
    const uint32_t first = number > kEntriesBefore ? number - kEntriesBefore : 0;
    const uint32_t count = std::min(fileEntries - first, kEntryBlock);
    block->at = int64_t(kHeaderSize) + int64_t(kEntrySize) * first;
    block->bytes.resize(size_t(count) * kEntrySize);
    // A file cut short of its entries: each one is read on its own.
    if (!header.readAt(block->bytes.data(), uint32_t(block->bytes.size()), block->at)) {
      header.clearError();
      block->bytes.clear();
    }
  }
  if (held()) {
    p = &block->bytes[size_t(at - block->at)];
  } else if (!header.readAt(one, kEntrySize, at)) {
    header.clearError();
    return false;
  }
  out.volume = vGetLe16(p);
  out.offset = vGetLe32(p + 2);
  return true;
}

// Among the changes: written by commitChanges.
void vsDocArchive::writeEntry(uint32_t number, const vsArcEntry& entry) {
  changes->entries[number] = entry;
  if (number >= entryCount) entryCount = number + 1;
}

bool vsDocArchive::ensureWritable(vStatus* sink) {
  if (!table) return fail(sink, erArcHeader);
  if (writable) return true;
  // Opened for reading: reopen the same header file for reading and writing.
  header.close();
  if (!header.open(fileName.c_str(), vFileStream::flagReadWrite)) {
    vStatus reason(header);
    header.clearError();
    header.open(fileName.c_str(), vFileStream::modeRead);
    if (!sink->isError()) sink->setError(reason.getCode(), reason.getText(), reason.getValue());
    return false;
  }
  writable = true;
  return true;
}

bool vsDocArchive::remove(vStatus* sinkIn) {
  vStatus* sink = sinkFor(sinkIn);
  close();
  if (fileName.isEmpty()) return false;
  vsArcHeader known = image;
  bool all = true;
  for (uint32_t v = 1; v <= known.volumeCount; ++v) {
    const vString name = getVolumeName(v);
    if (vFileExists(name.c_str()) && !vRemoveFile(name.c_str())) {
      all = false;
      break;
    }
  }
  if (all && vFileExists(fileName.c_str()) && !vRemoveFile(fileName.c_str())) all = false;
  return all && !sink->isError();
}

// ---------------------------------------------------------------- changes
//
// A put, a putMany or an erase gathers its changes in memory first: the new
// records after each volume's end (the volume's tail), each volume's header
// with its new counts, the entries, and the header's counts and free-space
// table (which stay in memory while the archive is open). commitChanges then
// writes them in this order:
//   1. each volume's records rewritten in place, in one write for each run
//      of records that lie one after another (no entry changes for them),
//      and its tail, in one write (a new volume's starts with room for its
//      header);
//   2. each changed volume's header; a durable archive syncs the volumes;
//   3. the entries, one write for each run of consecutive numbers: each
//      points at a record complete in its volume by now;
//   4. the header's counts and free-space table and the hash file; a
//      durable archive syncs the header file.
// A process stopped anywhere leaves each document at its old or its new
// version: up to 3 every entry points at the record it pointed at before,
// and no step writes over a record an entry points at (a record grown out
// of its room is appended). Stopped after 2 or 3, the counts of the volumes
// or of the header disagree with the entries, as after a put stopped before
// its last step; no reader relies on them.
//
// A tail is written early once it passes kTailLimit bytes, so that large
// documents are never held whole; those bytes lie beyond the volume's end
// and nothing points at them before step 3. Records rewritten in place are
// written early too once they pass kTailLimit bytes, as a record of 1 MB or
// more always is: a document rewritten in place may read as its new version
// from then on, or, stopped in the middle, as neither.

vsDocArchive::ChangesDrop::~ChangesDrop() {
  if (!archive->changes) return;
  // Left uncommitted: the volumes it touched may hold its gathered bytes.
  archive->changes.reset();
  archive->keptVolumes.clear();
  archive->knownRecords.reset();
}

void vsDocArchive::beginChanges() {
  changes = std::make_unique<Changes>();
  changes->fileEntries = entryCount;
}

vsDocArchive::ChangedVolume* vsDocArchive::changedVolume(uint16_t number, bool create,
                                                         vStatus* sink) {
  auto found = changes->volumes.find(number);
  if (found != changes->volumes.end()) return found->second;
  // A volume kept open since an earlier change stands as that left it.
  auto kept = keptVolumes.find(number);
  if (kept != keptVolumes.end()) {
    kept->second->lastUse = ++useCount;
    return changes->volumes[number] = kept->second.get();
  }
  auto volume = std::make_unique<ChangedVolume>();
  volume->number = number;
  if (!volume->file.openUpdate(getVolumeName(number).c_str())) {
    fail(sink, erArcVolumeOpen, number);
    return nullptr;
  }
  const int32_t size = volume->file.seek(0, 2);
  if (size < 0) {
    fail(sink, erArcVolumeHeader, number);
    return nullptr;
  }
  if (create && uint32_t(size) < kVolumeStart) {
    volume->head.liveBytes = kVolumeStart;
    volume->head.end = kVolumeStart;
    volume->headChanged = true;
    volume->tail.assign(kVolumeStart, 0); // the header goes there at the commit
    volume->end = kVolumeStart;
  } else {
    // A volume to be made that exists already was filled by a process
    // stopped before the header counted it, and entries may point into it:
    // it is kept, and records go after its own.
    uint8_t p[kVolumeHeaderSize];
    if (!volume->file.readAt(p, kVolumeHeaderSize, 0)) {
      fail(sink, erArcVolumeHeader, number);
      return nullptr;
    }
    decodeVolumeHeader(p, volume->head);
    // Records go where the file ends, after the volume start: never over
    // bytes a stopped write may have left beyond the header's end.
    volume->end = std::max<uint32_t>(uint32_t(size), kVolumeStart);
    volume->tailStart = volume->end;
  }
  volume->lastUse = ++useCount;
  ChangedVolume* opened = volume.get();
  keptVolumes[number] = std::move(volume);
  return changes->volumes[number] = opened;
}

// A record's header as remembered, as gathered in the tail, or read from the
// volume. What is remembered is what this archive last read or wrote at that
// place: a record keeps its place and its room (packed size plus reserve)
// until pack, and only this archive writes its volumes while it is open.
bool vsDocArchive::recordAt(ChangedVolume& volume, uint32_t offset, vsDocRecordHeader& rec) {
  if (knownRecords && knownRecords->find(volume.number, offset, rec)) return true;
  uint8_t p[kRecordHeaderSize];
  const uint64_t last = uint64_t(offset) + kRecordHeaderSize;
  auto rewritten = volume.inPlace.find(offset);
  if (rewritten != volume.inPlace.end()) {
    std::memcpy(p, rewritten->second.data(), kRecordHeaderSize);
  } else if (offset >= volume.tailStart && last <= volume.tailStart + volume.tail.size()) {
    std::memcpy(p, &volume.tail[offset - volume.tailStart], kRecordHeaderSize);
  } else {
    if (offset < volume.tailStart && last > volume.tailStart && !writeTail(volume)) return false;
    if (!volume.file.readAt(p, kRecordHeaderSize, offset)) {
      volume.file.clearError();
      return false;
    }
  }
  decodeRecordHeader(p, rec);
  rememberRecord(volume.number, offset, rec);
  return true;
}

void vsDocArchive::rememberRecord(uint16_t volume, uint32_t offset, const vsDocRecordHeader& rec) {
  if (!knownRecords) knownRecords = std::make_unique<KnownRecords>();
  knownRecords->remember(volume, offset, rec);
}

void vsDocArchive::forgetRecord(uint16_t volume, uint32_t offset) {
  if (knownRecords) knownRecords->forget(volume, offset);
}

// Runs of records rewritten in place go in one write each: a record that
// starts right after the previous one's trailing offset continues the run,
// the offset (the previous record's start) written along.
bool vsDocArchive::writeInPlace(ChangedVolume& volume) {
  std::vector<uint8_t> run;
  run.reserve(std::min<size_t>(volume.inPlaceBytes + 4 * volume.inPlace.size(), kTailLimit) +
              0x10000);
  uint32_t runStart = 0;
  auto writeRun = [&] {
    const bool ok = run.empty() || volume.file.writeAt(run.data(), uint32_t(run.size()), runStart);
    run.clear();
    return ok;
  };
  bool ok = true;
  uint32_t lastStart = 0;
  for (const auto& [at, bytes] : volume.inPlace) {
    const uint64_t runEnd = uint64_t(runStart) + run.size();
    if (!run.empty() && at == runEnd + 4 && run.size() < kTailLimit) {
      uint8_t offset[4];
      vPutLe32(offset, lastStart);
      run.insert(run.end(), offset, offset + 4);
    } else {
      ok = writeRun() && ok;
      runStart = at;
    }
    run.insert(run.end(), bytes.begin(), bytes.end());
    lastStart = at;
  }
  ok = writeRun() && ok;
  volume.inPlace.clear();
  volume.inPlaceBytes = 0;
  return ok;
}

bool vsDocArchive::writeTail(ChangedVolume& volume) {
  if (volume.tail.empty()) return true;
  if (!volume.file.writeAt(volume.tail.data(), uint32_t(volume.tail.size()), volume.tailStart))
    return false;
  volume.tailStart += uint32_t(volume.tail.size());
  volume.tail.clear();
  return true;
}

// Bytes at `at` go into the tail when they lie in it or extend it, into the
// file when before it.
bool vsDocArchive::putBytes(ChangedVolume& volume, uint32_t at, const uint8_t* bytes, uint32_t n) {
  if (at < volume.tailStart) {
    const uint32_t before = std::min(n, volume.tailStart - at);
    if (!volume.file.writeAt(bytes, before, at)) return false;
    at += before;
    bytes += before;
    n -= before;
  }
  if (n == 0) return true;
  const size_t from = at - volume.tailStart;
  // Room for what a tail holds before it is written, once.
  if (volume.tail.capacity() < kTailLimit) volume.tail.reserve(kTailLimit + 0x10000);
  if (from == volume.tail.size()) {
    volume.tail.insert(volume.tail.end(), bytes, bytes + n);
    return true;
  }
  if (from + n > volume.tail.size()) volume.tail.resize(from + n);
  std::memcpy(&volume.tail[from], bytes, n);
  return true;
}

// Writes the record's header, its packed bytes from the source, spaces up
// to its room and, for an appended record, its offset at its end. A record
// rewritten in place is gathered first and written in one piece when it is
// small.
bool vsDocArchive::writeRecord(ChangedVolume& volume, uint32_t at, vsDocRecordHeader& rec,
                               PackedSource& data, uint32_t room, bool appended, vStatus* sink) {
  const uint64_t size = uint64_t(room) + kRecordHeaderSize + (appended ? 4 : 0);
  std::vector<uint8_t> gathered;
  const bool gather = !appended && at < volume.tailStart && size <= kTailLimit;
  if (gather) gathered.reserve(size_t(size));
  uint32_t position = at;
  bool written = true;
  auto emit = [&](const uint8_t* p, uint32_t n) {
    if (gather) {
      gathered.insert(gathered.end(), p, p + n);
    } else {
      written = written && putBytes(volume, position, p, n);
      if (written && appended && volume.tail.size() >= kTailLimit) written = writeTail(volume);
    }
    position += n;
  };
  uint8_t head[kRecordHeaderSize];
  encodeRecordHeader(rec, head);
  emit(head, kRecordHeaderSize);
  std::vector<uint8_t> chunk;
  for (uint32_t left = rec.packedSize; left > 0 && written;) {
    const uint32_t n = std::min<uint32_t>(left, 0x10000);
    if (data.bytes) {
      emit(data.bytes, n);
      data.bytes += n;
    } else {
      chunk.resize(n);
      if (!data.stream->readExact(chunk.data(), n)) {
        vStream& source = *data.stream;
        if (!source.isError()) source.setError(erFileRead, fileName.c_str(), int32_t(rec.number));
        sink->setError(source.getCode(), source.getText(), source.getValue());
        return false;
      }
      emit(chunk.data(), n);
    }
    left -= n;
  }
  static const std::vector<uint8_t> spaces(0x1000, ' ');
  for (uint32_t left = room - rec.packedSize; left > 0 && written;) {
    const uint32_t n = std::min<uint32_t>(left, uint32_t(spaces.size()));
    emit(spaces.data(), n);
    left -= n;
  }
  if (appended) {
    uint8_t tail[4];
    vPutLe32(tail, at);
    emit(tail, 4);
  }
  if (gather && at + gathered.size() <= volume.tailStart) {
    // Written with the other records rewritten in place at the commit.
    std::vector<uint8_t>& pending = volume.inPlace[at];
    volume.inPlaceBytes += gathered.size() - pending.size();
    pending = std::move(gathered);
    if (volume.inPlaceBytes >= kTailLimit) written = writeInPlace(volume);
  } else if (gather) {
    written = putBytes(volume, at, gathered.data(), uint32_t(gathered.size()));
  }
  if (!written) {
    volume.file.clearError();
    forgetRecord(volume.number, at);
    return fail(sink, erArcDocHeaderWrite, int32_t(rec.number));
  }
  // A record rewritten in place is remembered as it now is; a new one only
  // when it is replaced (read again) in turn.
  if (appended)
    forgetRecord(volume.number, at);
  else
    rememberRecord(volume.number, at, rec);
  return true;
}

// Runs of consecutive numbers go in one write each; an entry past the file's
// end extends it (the entries skipped read as 0, none).
bool vsDocArchive::writeEntries() {
  std::vector<uint8_t> run;
  uint32_t first = 0;
  auto writeRun = [&] {
    if (run.empty()) return true;
    const int64_t at = int64_t(kHeaderSize) + int64_t(kEntrySize) * first;
    const bool ok = header.writeAt(run.data(), uint32_t(run.size()), at);
    run.clear();
    return ok;
  };
  bool ok = true;
  for (const auto& [number, entry] : changes->entries) {
    if (!run.empty() && number != first + run.size() / kEntrySize) ok = writeRun() && ok;
    if (run.empty()) first = number;
    uint8_t p[kEntrySize];
    vPutLe16(p, entry.volume);
    vPutLe32(p + 2, entry.offset);
    run.insert(run.end(), p, p + kEntrySize);
  }
  ok = writeRun() && ok;
  return ok && !header.isError();
}

bool vsDocArchive::commitChanges(vStatus* sink) {
  bool ok = true;
  // Whatever happens next, these files may hold bytes not yet on the disk.
  headerUnsynced = true;
  for (const auto& [number, volume] : changes->volumes)
    if (std::find(unsyncedVolumes.begin(), unsyncedVolumes.end(), number) == unsyncedVolumes.end())
      unsyncedVolumes.push_back(number);
  for (auto& [number, volume] : changes->volumes)
    if ((!writeInPlace(*volume) || !writeTail(*volume)) && ok)
      ok = fail(sink, erArcDocHeaderWrite, number);
  if (ok) commitStepDone(1);
  for (auto& [number, volume] : changes->volumes) {
    bool done = !ok || !volume->headChanged;
    if (!done) {
      uint8_t p[kVolumeStart];
      encodeVolumeHeader(volume->head, p);
      done = volume->file.writeAt(p, kVolumeStart, 0);
    }
    if (done && ok && durable) done = volume->file.flushToDisk();
    if (!done && ok) ok = fail(sink, erArcVolumeHeaderWrite, number);
    volume->headChanged = false;
  }
  // Volumes stay open for the next change, the most recently used few.
  while (keptVolumes.size() > kKeptVolumes) {
    auto oldest = keptVolumes.begin();
    for (auto it = keptVolumes.begin(); it != keptVolumes.end(); ++it)
      if (it->second->lastUse < oldest->second->lastUse) oldest = it;
    keptVolumes.erase(oldest);
  }
  if (ok) commitStepDone(2);
  if (ok && !writeEntries()) {
    header.clearError();
    ok = fail(sink, erArcHeaderWrite);
  }
  const bool headerChanged = changes->headerChanged;
  changes.reset();
  if (!ok) {
    // Nothing points at what was written: the counts in memory go back to
    // those of the files, and the volumes are read again.
    keptVolumes.clear();
    knownRecords.reset();
    initIndex();
    return false;
  }
  commitStepDone(3);
  if (headerChanged && !writeAll(sink)) ok = false;
  if (!syncHeader() && ok) ok = fail(sink, erArcHeaderWrite);
  if (ok) commitStepDone(4);
  return ok;
}

// ---------------------------------------------------------------- documents

bool vsDocArchive::put(vStream* source, uint32_t number, uint16_t version, vStatus* sinkIn,
                       uint32_t wait, int level, uint32_t* storedNumber) {
  vStatus* sink = sinkFor(sinkIn);
  if (!lockFor(sink, wait)) return false;
  ExclusiveGuard guard{&rwLock, false};
  return putLocked(source, number, version, sink, level, storedNumber);
}

bool vsDocArchive::packDocument(vStream* source, int level, PackedDocument& out, vStatus* sink) {
  out.bytes.clear();
  out.originalSize = 0;
  if (!source) {
    sink->setError(erArcDocHeaderWrite);
    return false;
  }
  thread_local std::unique_ptr<Codec> mine;
  if (!mine) mine = std::make_unique<Codec>();
  out.originalSize = contentSize(source);
  return mine->pack(source, level, out.bytes, sink);
}

// The contents of a putMany compressed on helper threads and the calling
// one, a step of items at a time in their order, while the calling thread
// stores them: before storing an item it waits until the item is packed,
// packing a step itself meanwhile when one is left. Whatever ends the
// batch, the helpers take no further step and are joined.
class vsDocArchive::BatchPacker {
 public:
  struct Packed {
    std::vector<uint8_t> bytes;
    uint32_t original = 0;
    bool large = false; // not packed: stored through put's own way
    vStatus status;
  };

  // The helpers' codecs are the archive's, kept from batch to batch (a new
  // codec's tables are fresh memory to fault in).
  BatchPacker(const std::vector<Item>& items, int level, Codec& own,
              std::vector<std::unique_ptr<Codec>>& codecs)
      : items(items), level(level), own(own), packed(items.size()), ready(items.size()) {
    size_t toPack = 0;
    for (const Item& item : items) toPack += item.content && !item.packed ? 1 : 0;
    const size_t cores = vGetUsableCores();
    const size_t helpers = toPack < kPackStep * 4 ? 0 : std::min(kMostHelpers, cores - 1);
    while (codecs.size() < helpers) codecs.push_back(std::make_unique<Codec>());
    for (size_t t = 0; t < helpers; ++t) {
      try {
        threads.emplace_back([this, codec = codecs[t].get()] {
          while (packStep(*codec)) {}
        });
      } catch (const std::system_error&) {
        break; // fewer threads then
      }
    }
  }

  ~BatchPacker() {
    next.store(items.size());
    for (std::thread& thread : threads) thread.join();
  }

  // Item i as packed, once it is.
  const Packed& take(size_t i) {
    while (!ready[i].load(std::memory_order_acquire))
      if (!packStep(own)) ready[i].wait(false, std::memory_order_acquire);
    return packed[i];
  }

 private:
  static constexpr size_t kPackStep = 16;
  static constexpr size_t kMostHelpers = 5;

  // Packs the next step of items not yet taken; false when none is left.
  bool packStep(Codec& codec) {
    const size_t first = next.fetch_add(kPackStep);
    if (first >= items.size()) return false;
    for (size_t i = first; i < std::min(items.size(), first + kPackStep); ++i) {
      vStream* source = items[i].content;
      Packed& out = packed[i];
      if (source && !items[i].packed) {
        out.original = contentSize(source);
        out.large = out.original >= kInMemoryLimit;
        if (!out.large) codec.pack(source, level, out.bytes, &out.status);
      }
      ready[i].store(true, std::memory_order_release);
      ready[i].notify_one();
    }
    return true;
  }

  const std::vector<Item>& items;
  const int level;
  Codec& own;
  std::vector<Packed> packed;
  std::vector<std::atomic<bool>> ready;
  std::atomic<size_t> next{0};
  std::vector<std::thread> threads;
};

bool vsDocArchive::putMany(const std::vector<Item>& items, vStatus* sinkIn, uint32_t wait,
                           int level) {
  vStatus* sink = sinkFor(sinkIn);
  if (!lockFor(sink, wait)) return false;
  ExclusiveGuard guard{&rwLock, false};
  ChangesDrop drop{this};
  try {
    if (!ensureWritable(sink)) return false;
    if (!codec) codec = std::make_unique<Codec>();
    // Each item gets the bytes a put of its own would write.
    BatchPacker packer(items, level, *codec, packerCodecs);
    beginChanges();
    // The entries of the batch's numbers are read from the header file a
    // block at a time: nothing writes them there before the commit, and the
    // batch's own changes are found among the changes first.
    EntryBlock block;
    bool ok = true;
    for (size_t i = 0; i < items.size() && ok; ++i) {
      const Item& item = items[i];
      const BatchPacker::Packed& p = packer.take(i);
      if (item.packed) {
        PackedSource data{item.packed->bytes.data(), nullptr};
        ok = storeChange(data, item.number, 0, item.packed->originalSize,
                         uint32_t(item.packed->bytes.size()), sink, nullptr, &block);
      } else if (!item.content || p.large) {
        ok = putLocked(item.content, item.number, 0, sink, level, nullptr);
      } else if (p.status.isError()) {
        sink->setError(p.status.getCode(), p.status.getText(), p.status.getValue());
        ok = false;
      } else {
        PackedSource data{p.bytes.data(), nullptr};
        ok = storeChange(data, item.number, 0, p.original, uint32_t(p.bytes.size()), sink, nullptr,
                         &block);
      }
    }
    return commitChanges(sink) && ok;
  } catch (...) {
    vLog("Exception at vsDocArchive::putMany. Continue...", 5);
    return false;
  }
}

bool vsDocArchive::putLocked(vStream* source, uint32_t number, uint16_t version, vStatus* sink,
                             int level, uint32_t* storedNumber) {
  try {
    if (!source) return fail(sink, erArcDocHeaderWrite, int32_t(number));
    const uint32_t original = contentSize(source);
    // Below 4 MB the compressed bytes are kept in memory, from there on in a
    // temporary file, so that memory use stays bounded.
    if (original < kInMemoryLimit) {
      if (!codec) codec = std::make_unique<Codec>();
      const bool ok = codec->compress(source, level, sink);
      if (ok) {
        PackedSource data{codec->packed(), nullptr};
        store(data, number, version, original, codec->packedSize, sink, storedNumber);
      }
      codec->settle(ok);
      return !sink->isError();
    }
    auto buffer = std::make_unique<vTempFileStream>(vGetProcessTempFolder().c_str());
    vDeflateStream deflate(buffer.get(), level, 4096, 15);
    const bool ok = compressInto(source, &deflate, buffer.get(), sink);
    deflate.getPipe();
    if (!ok) return false;
    const uint32_t packed = uint32_t(buffer->getPosition());
    buffer->seek(0, 0);
    return store(buffer.get(), number, version, original, packed, sink, storedNumber);
  } catch (...) {
    vLog("Exception at vsDocArchive::put. Continue...", 5);
    return false;
  }
}

bool vsDocArchive::store(vStream* buffer, uint32_t number, uint16_t version, uint32_t original,
                         uint32_t packed, vStatus* sink, uint32_t* storedNumber) {
  PackedSource data{nullptr, buffer};
  return store(data, number, version, original, packed, sink, storedNumber);
}

bool vsDocArchive::store(PackedSource& data, uint32_t number, uint16_t version, uint32_t original,
                         uint32_t packed, vStatus* sink, uint32_t* storedNumber) {
  if (!ensureWritable(sink)) return false;
  if (changes) return storeChange(data, number, version, original, packed, sink, storedNumber);
  ChangesDrop drop{this};
  beginChanges();
  uint32_t stored = 0;
  storeChange(data, number, version, original, packed, sink, &stored);
  const bool committed = commitChanges(sink);
  if (storedNumber && committed && !sink->isError()) *storedNumber = stored;
  return committed && !sink->isError();
}

bool vsDocArchive::storeChange(PackedSource& data, uint32_t number, uint16_t version,
                               uint32_t original, uint32_t packed, vStatus* sink,
                               uint32_t* storedNumber, EntryBlock* block) {
  if (number > vsMaxDocNumber) return fail(sink, erArcDocHeaderWrite, int32_t(number));
  vsArcEntry entry;
  if (number != 0 && readEntry(number, entry, block) && entry.volume != 0) {
    ChangedVolume* volume = changedVolume(entry.volume, false, sink);
    if (!volume) return false;
    vsDocRecordHeader rec;
    if (!recordAt(*volume, entry.offset, rec)) return fail(sink, erArcDocHeader, int32_t(number));
    const uint64_t room = uint64_t(rec.packedSize) + rec.reserve;
    if (room < packed) {
      if (uint64_t(image.volumeSize) < uint64_t(packed) + image.reserve + 195)
        return fail(sink, erArcDocTooBig, int32_t(number));
      // The new version is appended and the entry moved to it; the old
      // record only leaves the counts. A failed append keeps the old
      // version readable.
      if (append(data, number, version, original, packed, sink)) retireRecord(entry, sink);
    } else {
      // In place: the record keeps its length, so its trailing offset stays.
      vsDocRecordHeader fresh;
      fillRecordHeader(fresh, number, packed, original, uint32_t(room - packed), version);
      if (!writeRecord(*volume, entry.offset, fresh, data, uint32_t(room), false, sink))
        return false;
      vsVolumeHeader& vh = volume->head;
      vh.packedBytes = vh.packedBytes - rec.packedSize + packed;
      vh.originalBytes = vh.originalBytes - rec.originalSize + original;
      volume->headChanged = true;
      image.packedBytes = image.packedBytes - rec.packedSize + packed;
      image.originalBytes = image.originalBytes - rec.originalSize + original;
      changes->headerChanged = true;
    }
  } else {
    const uint32_t last = getLastEntryNumber();
    if (number == 0) number = std::max<uint32_t>(last + 1, 1000);
    if (number > vsMaxDocNumber) return fail(sink, erArcDocHeaderWrite, int32_t(number));
    if (number > last) image.entryEnd = 657 + kEntrySize * number;
    append(data, number, version, original, packed, sink);
  }
  if (storedNumber && !sink->isError()) *storedNumber = number;
  return !sink->isError();
}

bool vsDocArchive::append(PackedSource& data, uint32_t number, uint16_t version, uint32_t original,
                          uint32_t packed, vStatus* sink) {
  const uint64_t record = uint64_t(packed) + image.reserve + kRecordOverhead;
  if (uint64_t(image.volumeSize) < uint64_t(packed) + image.reserve + 195)
    return fail(sink, erArcDocTooBig, int32_t(number));

  ChangedVolume* volume = nullptr;
  uint16_t chosen = 0;
  if (image.volumeCount > 0 && table->getCount() == 0) {
    chosen = image.volumeCount;
    volume = changedVolume(chosen, false, sink);
    if (!volume) return false;
    if (uint64_t(volume->head.end) + record > image.volumeSize) volume = nullptr;
  }
  if (!volume) {
    // Best fit: the volume with the fewest free bytes that still holds the
    // whole record (never less than the record plus a volume start).
    const uint64_t need = std::max<uint64_t>(uint64_t(packed) + kVolumeStart, record);
    int32_t best = -1;
    for (int32_t i = 0; i < table->getCount(); ++i) {
      const vsFreeEntry& e = table->at(i);
      if (e.freeBytes >= need && (best < 0 || e.freeBytes < table->at(best).freeBytes)) best = i;
    }
    if (best < 0) {
      if (image.volumeCount >= 0xFFFF) return fail(sink, erArcVolumeOpen, image.volumeCount);
      chosen = uint16_t(image.volumeCount + 1);
      volume = changedVolume(chosen, true, sink);
      if (!volume) return false;
      image.volumeCount = chosen;
      image.liveBytes += kVolumeStart;
      image.bytesWritten += kVolumeStart;
      changes->headerChanged = true;
    } else {
      chosen = table->at(best).volume;
      volume = changedVolume(chosen, false, sink);
      if (!volume) return false;
    }
  }
  if (sink->isError() || isError()) return false;

  const uint32_t offset = volume->end;
  const size_t tailBefore = volume->tail.size();
  vsDocRecordHeader rec;
  fillRecordHeader(rec, number, packed, original, image.reserve, version);
  if (!writeRecord(*volume, offset, rec, data, packed + image.reserve, true, sink)) {
    // Whatever of it was gathered goes; bytes already written lie past the end.
    if (volume->tailStart <= offset) volume->tail.resize(tailBefore);
    return false;
  }
  volume->end += uint32_t(record);

  image.documents += 1;
  image.documentsWritten += 1;
  image.liveBytes += uint32_t(record);
  image.bytesWritten += uint32_t(record);
  image.packedBytes += packed;
  image.originalBytes += original;
  vsVolumeHeader& vh = volume->head;
  vh.documents += 1;
  vh.recordsWritten += 1;
  vh.liveBytes += uint32_t(record);
  vh.end += uint32_t(record);
  vh.packedBytes += packed;
  vh.originalBytes += original;
  volume->headChanged = true;

  vsArcEntry entry;
  entry.volume = chosen;
  entry.offset = offset;
  writeEntry(number, entry);
  setFreeSpace(chosen, vh.end);
  changes->headerChanged = true;
  return true;
}

void vsDocArchive::setFreeSpace(uint16_t volume, uint32_t end) {
  if (volume == 0) return;
  const uint32_t freeBytes = image.volumeSize > end ? image.volumeSize - end : 0;
  for (int32_t i = 0; i < table->getCount(); ++i) {
    if (table->at(i).volume == volume) {
      table->at(i).freeBytes = freeBytes;
      return;
    }
  }
  vsFreeEntry e;
  e.volume = volume;
  e.freeBytes = freeBytes;
  table->add(e);
}

bool vsDocArchive::retireRecord(const vsArcEntry& entry, vStatus* sink) {
  ChangedVolume* volume = changedVolume(entry.volume, false, sink);
  if (!volume) return false;
  vsDocRecordHeader rec;
  if (!recordAt(*volume, entry.offset, rec)) return fail(sink, erArcDocHeader, int32_t(rec.number));
  forgetRecord(entry.volume, entry.offset); // no entry points at it any more
  const uint32_t record = rec.packedSize + rec.reserve + kRecordOverhead;
  vsVolumeHeader& vh = volume->head;
  vh.documents -= 1;
  vh.liveBytes -= record;
  vh.packedBytes -= rec.packedSize;
  vh.originalBytes -= rec.originalSize;
  volume->headChanged = true;
  image.documents -= 1;
  image.liveBytes -= record;
  image.packedBytes -= rec.packedSize;
  image.originalBytes -= rec.originalSize;
  setFreeSpace(entry.volume, vh.end);
  changes->headerChanged = true;
  return true;
}

std::unique_ptr<vFileStream> vsDocArchive::openDocument(uint32_t number, vsDocRecordHeader& rec,
                                                        vStatus* sink) {
  if (sink->isError() || !table) {
    if (!table) fail(sink, erArcDocNotFound, int32_t(number));
    return nullptr;
  }
  vsArcEntry entry;
  if (!readEntry(number, entry) || entry.volume == 0) {
    fail(sink, erArcDocNotFound, int32_t(number));
    return nullptr;
  }
  auto volume = std::make_unique<vFileStream>(-1, 0x10000);
  if (!volume->openRead(getVolumeName(entry.volume).c_str())) {
    fail(sink, erArcVolumeOpen, entry.volume);
    return nullptr;
  }
  if (volume->seek(int32_t(entry.offset), 0) != int32_t(entry.offset) ||
      !readRecordHeader(*volume, rec)) {
    fail(sink, erArcDocHeader, int32_t(number));
    return nullptr;
  }
  return volume;
}

bool vsDocArchive::get(vStream* target, uint32_t number, vStatus* sinkIn, uint32_t wait) {
  vStatus* sink = sinkFor(sinkIn);
  if (!lockFor(sink, wait)) return false;
  ExclusiveGuard guard{&rwLock, false};
  try {
    vsDocRecordHeader rec;
    // A volume this archive keeps open for its changes is read through that
    // handle: no open, no buffer of its own, the record's packed bytes in
    // one read.
    if (!keptVolumes.empty() && table && !sink->isError()) {
      vsArcEntry entry;
      if (readEntry(number, entry) && entry.volume != 0) {
        auto kept = keptVolumes.find(entry.volume);
        if (kept != keptVolumes.end() && kept->second->tail.empty() &&
            kept->second->inPlace.empty() && recordAt(*kept->second, entry.offset, rec) &&
            rec.packedSize < kInMemoryLimit)
          return inflateKept(*kept->second, entry.offset, rec, number, target, sink);
      }
    }
    std::unique_ptr<vFileStream> volume = openDocument(number, rec, sink);
    if (!volume) return false;
    return inflateRecord(*volume, rec, number, target, sink);
  } catch (...) {
    vLog("Exception at vsDocArchive::get. Continue...", 5);
    return false;
  }
}

bool vsDocArchive::getMany(const std::vector<uint32_t>& numbers,
                           const std::function<void(uint32_t, vMemStream&)>& take, vStatus* sinkIn,
                           uint32_t wait) {
  vStatus* sink = sinkFor(sinkIn);
  if (!lockFor(sink, wait)) return false;
  ExclusiveGuard guard{&rwLock, false};
  if (!table) return fail(sink, erArcHeader);
  struct Place {
    uint16_t volume;
    uint32_t offset;
    uint32_t number;
  };
  std::vector<Place> places;
  places.reserve(numbers.size());
  EntryBlock block;
  for (uint32_t number : numbers) {
    vsArcEntry entry;
    if (readEntry(number, entry, &block) && entry.volume != 0)
      places.push_back({entry.volume, entry.offset, number});
  }
  std::sort(places.begin(), places.end(), [](const Place& a, const Place& b) {
    return a.volume != b.volume ? a.volume < b.volume : a.offset < b.offset;
  });
  bool ok = true;
  vFileStream volume(-1, 0x10000);
  uint16_t opened = 0;
  vMemStream document(0x1000, 0x1000);
  // Records of a kept volume come a window at a time: the records asked
  // for lie close together (a pass's cards, written in their order), so one
  // read brings the headers and packed bytes of many.
  std::unique_ptr<uint8_t[]>& window = manyWindow; // kReadWindow bytes once needed
  uint32_t windowSize = 0;
  uint16_t windowVolume = 0;
  uint32_t windowStart = 0;
  auto inWindow = [&](uint16_t v, uint64_t from, uint64_t n) {
    return v == windowVolume && from >= windowStart &&
           from + n <= uint64_t(windowStart) + windowSize;
  };
  size_t current = 0; // the place being read
  // A window reaches over the places after the current one that it can
  // hold, and a little beyond the last of them for its record.
  auto readWindow = [&](ChangedVolume& kept, uint32_t from, uint64_t need) {
    uint64_t last = from;
    for (size_t j = current + 1; j < places.size() && places[j].volume == kept.number &&
                                 places[j].offset < uint64_t(from) + kReadWindow - kWindowSlack;
         ++j)
      last = places[j].offset;
    uint32_t n =
        uint32_t(std::min<uint64_t>(kReadWindow, std::max(need, last - from + kWindowSlack)));
    n = kept.end > from ? std::min(n, kept.end - from) : 0;
    if (!window) window = std::make_unique_for_overwrite<uint8_t[]>(kReadWindow);
    windowVolume = kept.number;
    windowStart = from;
    windowSize = n;
    if (n == 0 || !kept.file.readAt(window.get(), n, from)) {
      kept.file.clearError();
      windowSize = 0;
    }
  };
  // The record at offset in the window (read there when it is not), or null
  // when it does not fit one.
  auto windowRecord = [&](ChangedVolume& kept, uint32_t offset,
                          vsDocRecordHeader& rec) -> const uint8_t* {
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (attempt == 1) {
        // Read again from the record on, large enough for it.
        const uint64_t need = uint64_t(kRecordHeaderSize) + rec.packedSize;
        if (need > kReadWindow) return nullptr;
        readWindow(kept, offset, need);
      } else if (!inWindow(kept.number, offset, kRecordHeaderSize)) {
        readWindow(kept, offset, 0);
      }
      if (!inWindow(kept.number, offset, kRecordHeaderSize)) return nullptr;
      const uint8_t* at = window.get() + (offset - windowStart);
      decodeRecordHeader(at, rec);
      if (inWindow(kept.number, offset, uint64_t(kRecordHeaderSize) + rec.packedSize)) {
        rememberRecord(kept.number, offset, rec);
        return at + kRecordHeaderSize;
      }
    }
    return nullptr;
  };
  try {
    for (; current < places.size(); ++current) {
      const Place& place = places[current];
      auto kept = keptVolumes.find(place.volume);
      if (kept != keptVolumes.end() && kept->second->tail.empty() &&
          kept->second->inPlace.empty()) {
        // Read through the handle kept for the changes, as get does.
        vsDocRecordHeader rec;
        const uint8_t* held = windowRecord(*kept->second, place.offset, rec);
        if ((!held && !recordAt(*kept->second, place.offset, rec)) || rec.number != place.number) {
          ok = fail(sink, erArcDocHeader, int32_t(place.number));
          continue;
        }
        if (rec.packedSize < kInMemoryLimit) {
          document.close();
          vStatus readSink;
          if (!inflateKept(*kept->second, place.offset, rec, place.number, &document, &readSink,
                           held)) {
            ok = fail(sink, readSink.getCode(), int32_t(place.number));
            continue;
          }
          document.seek(0, 0);
          take(place.number, document);
          continue;
        }
      }
      if (place.volume != opened) {
        volume.close();
        opened = 0;
        if (!volume.openRead(getVolumeName(place.volume).c_str())) {
          volume.clearError();
          ok = fail(sink, erArcVolumeOpen, place.volume);
          continue;
        }
        opened = place.volume;
      }
      vsDocRecordHeader rec;
      if (volume.seek(int32_t(place.offset), 0) != int32_t(place.offset) ||
          !readRecordHeader(volume, rec) || rec.number != place.number) {
        volume.clearError();
        ok = fail(sink, erArcDocHeader, int32_t(place.number));
        continue;
      }
      rememberRecord(place.volume, place.offset, rec);
      document.close();
      vStatus readSink;
      if (!inflateRecord(volume, rec, place.number, &document, &readSink)) {
        volume.clearError();
        ok = fail(sink, readSink.getCode(), int32_t(place.number));
        continue;
      }
      document.seek(0, 0);
      take(place.number, document);
    }
  } catch (...) {
    vLog("Exception at vsDocArchive::getMany. Continue...", 5);
    return false;
  }
  return ok;
}

bool vsDocArchive::inflateKept(ChangedVolume& volume, uint32_t offset, const vsDocRecordHeader& rec,
                               uint32_t number, vStream* target, vStatus* sink,
                               const uint8_t* held) {
  if (rec.packedSize == 0) return !sink->isError();
  if (!inflater) inflater = std::make_unique<Inflater>();
  uint8_t* packed = inflater->packed.get(rec.packedSize);
  bool read = true;
  if (held)
    std::memcpy(packed, held, rec.packedSize);
  else
    read = volume.file.readAt(packed, rec.packedSize, int64_t(offset) + kRecordHeaderSize);
  if (!read) {
    volume.file.clearError();
    inflater.reset();
    return fail(sink, erArcDocHeader, int32_t(number));
  }
  return inflatePacked(rec, target, sink);
}

bool vsDocArchive::inflatePacked(const vsDocRecordHeader& rec, vStream* target, vStatus* sink) {
  const bool ok = inflater->run(rec.packedSize, rec.originalSize, target, sink);
  if (ok)
    inflater->trim();
  else
    inflater.reset();
  return ok && !sink->isError();
}

// The caller holds the lock; the volume stands at the record's packed bytes.
bool vsDocArchive::inflateRecord(vFileStream& volume, const vsDocRecordHeader& rec, uint32_t number,
                                 vStream* target, vStatus* sink) {
  try {
    // Exactly the record's packed bytes are inflated: an empty document (0
    // packed bytes) reads as empty, and the reserve and the next record are
    // never taken for compressed data.
    if (rec.packedSize == 0) return !sink->isError();
    if (rec.packedSize < kInMemoryLimit) {
      // One codec per archive, reset between documents (see put).
      if (!inflater) inflater = std::make_unique<Inflater>();
      if (!volume.readExact(inflater->packed.get(rec.packedSize), rec.packedSize)) {
        inflater.reset();
        return fail(sink, erArcDocHeader, int32_t(number));
      }
      return inflatePacked(rec, target, sink);
    }
    vStream* packed = new vTempFileStream(vGetProcessTempFolder().c_str());
    vInflateStream inflate(packed, 4096, 15); // owns `packed`
    const int32_t before = volume.getPosition();
    volume.copyTo(packed, int32_t(rec.packedSize));
    const bool read =
        !volume.isError() && uint32_t(volume.getPosition() - before) == rec.packedSize;
    if (read) {
      packed->seek(0, 0);
      inflate.copyTo(target);
      if (inflate.isError()) {
        sink->setError(inflate.getCode(), inflate.getText(), inflate.getValue());
      } else if (target->isError()) {
        sink->setError(target->getCode(), target->getText(), target->getValue());
      }
    } else {
      fail(sink, erArcDocHeader, int32_t(number));
    }
    return !sink->isError();
  } catch (...) {
    vLog("Exception at vsDocArchive::inflateRecord. Continue...", 5);
    return false;
  }
}

bool vsDocArchive::eraseLocked(uint32_t number, vStatus* sink) {
  if (!ensureWritable(sink)) return false;
  vsArcEntry entry;
  if (!readEntry(number, entry) || entry.volume == 0)
    return fail(sink, erArcDocNotFound, int32_t(number));
  ChangesDrop drop{this};
  beginChanges();
  writeEntry(number, vsArcEntry());
  retireRecord(entry, sink);
  return commitChanges(sink) && !sink->isError();
}

bool vsDocArchive::erase(uint32_t number, vStatus* sinkIn, uint32_t wait) {
  vStatus* sink = sinkFor(sinkIn);
  if (!lockFor(sink, wait)) return false;
  ExclusiveGuard guard{&rwLock, false};
  try {
    eraseLocked(number, sink);
  } catch (...) {
    vLog("Exception at vsDocArchive::erase. Continue...", 5);
  }
  return !sink->isError();
}

bool vsDocArchive::copyDocument(vsDocArchive* target, uint32_t sourceNumber, uint32_t targetNumber,
                                vStatus* sinkIn, uint32_t wait) {
  vStatus* sink = sinkFor(sinkIn);
  try {
    vsDocRecordHeader rec;
    std::unique_ptr<vFileStream> volume;
    {
      if (!lockFor(sink, wait)) return false;
      ExclusiveGuard guard{&rwLock, false};
      volume = openDocument(sourceNumber, rec, sink);
    }
    if (!volume || !target) return false;
    if (!target->lockFor(sink, wait)) return false;
    ExclusiveGuard guard{&target->rwLock, false};
    if (!sink->isError()) sink->copyError(*target);
    return target->store(volume.get(), targetNumber, rec.version, rec.originalSize, rec.packedSize,
                         sink, nullptr);
  } catch (...) {
    vLog("Exception at vsDocArchive::copyDocument. Continue...", 5);
    return false;
  }
}

bool vsDocArchive::exists(uint32_t number) {
  if (!rwLock.lockExclusive(kOpenWait)) return false;
  ExclusiveGuard guard{&rwLock, false};
  clearError();
  return existsUnlocked(number);
}

bool vsDocArchive::existsUnlocked(uint32_t number) {
  vsArcEntry entry;
  return table && readEntry(number, entry) && entry.volume != 0;
}

bool vsDocArchive::lockedEntry(uint32_t number, vsArcEntry& out) {
  if (!rwLock.lockExclusive(kOpenWait)) return false;
  ExclusiveGuard guard{&rwLock, false};
  return table && readEntry(number, out);
}

bool vsDocArchive::getDocInfo(uint32_t number, uint32_t* originalSize, uint32_t* packedSize,
                              int32_t* version, vStatus* sinkIn, uint32_t wait) {
  vStatus* sink = sinkFor(sinkIn);
  if (originalSize) *originalSize = 0;
  if (packedSize) *packedSize = 0;
  try {
    vsArcEntry entry;
    if (!lockedEntry(number, entry) || entry.volume == 0)
      return fail(sink, erArcDocNotFound, int32_t(number));
    if (!lockFor(sink, wait, true)) return false;
    ExclusiveGuard guard{&rwLock, true};
    vFileStream volume(-1, 0x1000);
    vsDocRecordHeader rec;
    if (!volume.openRead(getVolumeName(entry.volume).c_str()))
      return fail(sink, erArcVolumeOpen, entry.volume);
    if (volume.seek(int32_t(entry.offset), 0) != int32_t(entry.offset) ||
        !readRecordHeader(volume, rec))
      return fail(sink, erArcDocHeader, int32_t(number));
    if (originalSize) *originalSize = rec.originalSize;
    if (packedSize) *packedSize = rec.packedSize;
    if (version) *version = image.version > 2 ? int32_t(rec.version) : -1;
    return !sink->isError();
  } catch (...) {
    vLog("Exception at . Continue...", 5);
    return false;
  }
}

uint32_t vsDocArchive::getDocCount(vStatus* sinkIn, uint32_t wait) {
  vStatus* sink = sinkFor(sinkIn);
  if (!lockFor(sink, wait, true)) return 0;
  ExclusiveGuard guard{&rwLock, true};
  return image.documents;
}

uint32_t vsDocArchive::getRealLastDocNo(vStatus* sinkIn, uint32_t wait) {
  vStatus* sink = sinkFor(sinkIn);
  if (!lockFor(sink, wait)) return 0;
  ExclusiveGuard guard{&rwLock, false};
  const uint32_t last = getLastEntryNumber();
  EntryBlock block;
  for (uint32_t n = last; n > 0; --n) {
    vsArcEntry entry;
    if (!readEntry(n, entry, &block)) return last;
    if (entry.volume != 0) return n;
  }
  return last;
}

bool vsDocArchive::findNextDoc(uint32_t& number, vStatus* sinkIn, uint32_t wait) {
  vStatus* sink = sinkFor(sinkIn);
  if (!lockFor(sink, wait)) return false;
  ExclusiveGuard guard{&rwLock, false};
  EntryBlock block;
  for (uint32_t n = number; n < entryCount; ++n) {
    vsArcEntry entry;
    if (!readEntry(n, entry, &block)) return false;
    if (entry.volume != 0) {
      number = n;
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------- pack

bool vsDocArchive::pack(vProgressSink* progress, vStatus* sinkIn, uint32_t wait) {
  vStatus* sink = sinkFor(sinkIn);
  if (!lockFor(sink, wait)) return false;
  ExclusiveGuard guard{&rwLock, false};
  packStep = 0;
  try {
    if (!table) return fail(sink, erArcHeader);
    // The packed copy is written beside the archive (same folder, so the
    // swap is a rename on one file system) under a name of its own.
    const std::string folder = fileName.getDirectory().c_str();
    char tag[64];
    std::snprintf(tag, sizeof tag, ".pk%08X%08X.ad", vGetProcessId(), vGetTickCount());
    const std::string base = withoutExtension(fileName);
    const vString tempName((base + tag).c_str());

    vsDocArchive packed;
    bool ok = !packStepFails() && packed.create(tempName.c_str(), image.reserve, image.volumeSize);
    if (!ok) {
      if (packed.isError())
        sink->setError(packed.getCode(), packed.getText(), packed.getValue());
      else
        fail(sink, erArcHeaderWrite);
    }
    if (progress) progress->begin(this, int32_t(image.documents));
    EntryBlock block;
    for (uint32_t n = 1; ok && n < entryCount; ++n) {
      vsArcEntry entry;
      if (!readEntry(n, entry, &block)) break;
      if (entry.volume == 0) continue;
      if (progress && progress->step(this, 1) == 0) {
        sink->setError(erUserBreak);
        ok = false;
        break;
      }
      vsDocRecordHeader rec;
      std::unique_ptr<vFileStream> volume = openDocument(n, rec, sink);
      if (!volume) {
        ok = false;
        break;
      }
      if (packStepFails() || !packed.store(volume.get(), n, rec.version, rec.originalSize,
                                           rec.packedSize, sink, nullptr)) {
        fail(sink, erArcHeaderWrite);
        ok = false;
      }
    }
    if (ok && (packStepFails() || !packed.header.flushToDisk())) ok = fail(sink, erArcHeaderWrite);
    for (uint32_t v = 1; ok && v <= packed.image.volumeCount; ++v) {
      vFileStream volume;
      if (packStepFails() || !volume.openUpdate(packed.getVolumeName(v).c_str()) ||
          !volume.flushToDisk())
        ok = fail(sink, erArcVolumeHeaderWrite, int32_t(v));
    }
    if (ok) ok = swapInPacked(packed, sink);

    // What is left of the packed copy (all of it when the swap did not
    // happen): its volumes, header and hash file.
    const uint32_t packedVolumes = packed.image.volumeCount;
    packed.close();
    for (uint32_t v = 1; v <= packedVolumes; ++v) vRemoveFile(packed.getVolumeName(v).c_str());
    vRemoveFile(packed.getFileName().c_str());
    vRemoveFile(packed.getHashName().c_str());
    if (progress) progress->end(this);
    return ok && !sink->isError();
  } catch (...) {
    vLog("Exception at vsDocArchive::pack. Continue...", 5);
    return false;
  }
}

// Moves the packed copy's files into this archive's names. Every present file
// of this archive is first renamed to a backup name; only when all packed
// files are in place are the backups deleted. On any failure the packed files
// already moved are taken out again and the backups renamed back, so the
// archive stays as it was.
bool vsDocArchive::packStepFails() {
  ++packStep;
  PackFaultHook hook = packFaultHook.load();
  return hook && hook(packStep);
}

bool vsDocArchive::swapInPacked(vsDocArchive& packed, vStatus* sink) {
  const bool wasWritable = writable;
  const uint32_t oldVolumes = image.volumeCount;
  const uint32_t newVolumes = packed.image.volumeCount;
  packed.close();
  close();

  char tag[64];
  std::snprintf(tag, sizeof tag, ".bk%08X%08X", vGetProcessId(), vGetTickCount());
  struct Move {
    std::string from, to;
  };
  std::vector<std::string> own;
  for (uint32_t v = 1; v <= std::max(oldVolumes, newVolumes); ++v)
    own.push_back(getVolumeName(v).c_str());
  own.push_back(getHashName().c_str());
  own.push_back(fileName.c_str());

  bool ok = true;
  std::vector<Move> backups;
  for (const std::string& name : own) {
    if (!vFileExists(name.c_str())) continue;
    Move m{name, name + tag};
    if (packStepFails() || !vMoveFile(m.from.c_str(), m.to.c_str())) {
      ok = false;
      break;
    }
    backups.push_back(m);
  }
  std::vector<Move> moved;
  if (ok) {
    std::vector<Move> plan;
    for (uint32_t v = 1; v <= newVolumes; ++v)
      plan.push_back({packed.getVolumeName(v).c_str(), getVolumeName(v).c_str()});
    plan.push_back({packed.getHashName().c_str(), getHashName().c_str()});
    plan.push_back({packed.getFileName().c_str(), fileName.c_str()}); // the header last
    for (const Move& m : plan) {
      if (packStepFails() || !vMoveFile(m.from.c_str(), m.to.c_str())) {
        ok = false;
        break;
      }
      moved.push_back(m);
    }
  }
  if (!ok) {
    for (auto it = moved.rbegin(); it != moved.rend(); ++it)
      vMoveFile(it->to.c_str(), it->from.c_str());
    for (auto it = backups.rbegin(); it != backups.rend(); ++it)
      vMoveFile(it->to.c_str(), it->from.c_str());
    fail(sink, erArcHeaderWrite);
  } else {
    for (const Move& m : backups) vRemoveFile(m.to.c_str());
  }

  // Open again as before (the packed archive after a swap, else the original).
  const vStatus saved(*sink);
  const bool failedReopen =
      (ok && packStepFails()) || !openFiles(fileName.c_str(), wasWritable, "pack");
  if (saved.isError() && !sink->isError())
    sink->setError(saved.getCode(), saved.getText(), saved.getValue());
  if (failedReopen) {
    if (ok) openFiles(fileName.c_str(), wasWritable, "pack");
    if (!sink->isError()) fail(sink, erArcHeader);
    return false;
  }
  return ok;
}
