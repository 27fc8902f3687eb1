// Multi-volume packages: a set of files compressed into one or more volume
// files of limited size ("x.fst", "x.f00", "x.f01" ...), so that module
// updates and module states can be shipped on removable media or sent in
// pieces. The request service packs the files of an update with vsPackWriter
// and unpacks received packages with vsPackReader. A package may also be
// self-extracting: its first volume is then a program file with the package
// data appended. The byte layout is described in vspack.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/vfilestream.h"
#include "foundation/vstatus.h"
#include "foundation/vstring.h"

class vProgressSink;
class vsPackReader;
struct z_stream_s;

// Sizes and marks of the format.
constexpr uint32_t vsPackMagic = 0x00545346;     // "FST" and 0
constexpr uint32_t vsPackStubMagic = 0x58465346; // "FSFX", at offset 30 of a stub
constexpr uint32_t vsPackStubMarkOffset = 30;
constexpr uint32_t vsPackHeaderSize = 1056;    // volume header
constexpr uint32_t vsPackEntryHeaderSize = 32; // entry (piece) header
constexpr uint32_t vsPackMaxEntries = 256;     // entries that begin in one volume
constexpr uint32_t vsPackMaxNameLength = 254;  // characters of an entry name
constexpr uint32_t vsPackMinVolumeSize = 2112;
// Stream positions are 32-bit signed: no volume grows beyond this.
constexpr uint32_t vsPackMaxVolumeSize = 0x7FFFFFFF;
// The last volume number: volume n >= 1 has the extension "f%02d" of n - 1,
// f00 to f99.
constexpr int32_t vsPackLastVolume = 100;
// Flag bit of the volume header: a further volume follows.
constexpr uint32_t vsPackMoreVolumes = 0x1;

// A volume header as held in memory (the on-disk table is in vspack.cpp).
struct vsPackVolumeHeader {
  uint32_t used = vsPackHeaderSize;        // bytes used: the header and every piece after it
  uint32_t entries = 0;                    // entries that begin in this volume
  uint32_t volumeSize = 0;                 // the package's volume size limit
  uint32_t flags = 0;                      // vsPackMoreVolumes
  uint32_t offsets[vsPackMaxEntries] = {}; // file offsets of their entry headers
};

// An entry header (one per piece) as held in memory.
struct vsPackEntryHeader {
  uint32_t size = 0;   // the whole file, uncompressed
  uint32_t packed = 0; // compressed bytes in this piece
  uint32_t time = 0;   // modification time, seconds since 1970-01-01 UTC
};

// The volume number of a volume file: its extension read as a letter followed
// by a decimal number gives that number + 1 ("x.f01" -> 2); an extension
// without digits ("fst", "EXE") gives 0.
int32_t packVolumeNumber(const char* fileName);
// True when the text contains '*', '#' or '?'.
bool packHasWildcards(const char* text);

// The file stream of the volume that is open at the moment, with the codec of
// the entry being read or written. It belongs to one package object, which
// takes over its failures and is named as the status of progress reports.
class vsPackStream : public vFileStream {
 public:
  // Bits of the mode flags.
  static constexpr uint32_t modeInflating = 0x1;
  static constexpr uint32_t modeDeflating = 0x2;
  static constexpr uint32_t modeSelfExtracting = 0x4;

  explicit vsPackStream(vsPackReader* owner);
  ~vsPackStream() override;

  // The package's base path (full, without extension); volume 0 is the base
  // with the extension volume0Extension, or volume0Path when that is given
  // (a self-extracting program reading itself).
  void setBase(const vString& base, const char* volume0Extension,
               const char* volume0Path = nullptr);
  // Takes a volume path that the user supplied as the new base.
  void setBaseFromVolumePath(const vString& volumePath);
  const vString& getBasePath() const { return basePath; }
  // The path of volume n as named (the file may differ in letter case).
  vString getVolumePath(int32_t n) const;
  // The path of volume n as it exists, or as named when there is none.
  vString findVolume(int32_t n) const;

  int32_t getVolume() const { return volume; }
  const vsPackVolumeHeader& getHeader() const { return header; }
  // The file offset of the current volume's header: the stub size in volume
  // 0 of a self-extracting package, else 0.
  uint32_t getHeaderOffset() const { return volume == 0 ? stubSize : 0; }
  uint32_t getFlags() const { return flags; }
  void setSelfExtracting(bool on);
  bool isSelfExtracting() const { return (flags & modeSelfExtracting) != 0; }
  int32_t getFirstVolume() const { return firstVolume; }
  void setFirstVolume(int32_t n) { firstVolume = n; }
  uint32_t getVolumeSize() const { return volumeSize; }
  void setVolumeSize(uint32_t n) { volumeSize = n; }

  // Reading. Opens volume n read-only (never creating it) and reads its
  // header; nothing when n is the current volume. Failure: the file stream's
  // open status, or erPackVolume (base path, n) for a bad header or stub.
  bool openVolume(int32_t n);
  // Reads an entry header at the current offset (remembered as the entry's
  // offset). Failure: erPackFile (base path, current volume).
  bool readEntryHeader(vsPackEntryHeader& entry);
  // Reads the name that follows the first piece's header and starts inflating
  // the entry. A name that could leave the target folder or that holds one of
  // ; , = + < > | " [ ] is refused with erPackFile.
  bool readEntryName(vString& name);
  // Inflates the piece's `packed` bytes at the current offset into target
  // (may be null: the data is checked and dropped), reporting each output
  // block to the sink as a step. Failure: erDearchive for bad data or output
  // beyond `size`, erUserBreak when the sink refused a step, the target's
  // write status.
  bool extractPiece(uint32_t packed, uint32_t size, vStream* target, vProgressSink* sink);
  // Bytes inflated for the current entry so far.
  uint32_t getInflated() const { return inflated; }
  // True once the entry's zlib stream has ended, trailer checked.
  bool isStreamComplete() const { return streamEnd; }

  // Writing. Creates volume n: marks and rewrites the current header (a
  // further volume follows), starts a fresh header, copies the stub program
  // as volume 0 when one is given, opens the file (truncated unless it is a
  // fresh stub copy) and writes the header.
  bool createVolume(int32_t n, const char* stubPath);
  // Opens an existing volume of this writer again for writing with the given
  // header, cutting the file at `end` (used to take back a failed entry).
  bool resumeVolume(int32_t n, const vsPackVolumeHeader& saved, uint32_t end);
  // Writes the current header at its offset and moves to the end of the file.
  bool writeVolumeHeader();
  // Writes an entry header (and the name, for the first piece) at the end of
  // the volume; the first piece also takes a slot of the offset table.
  bool beginPiece(const vsPackEntryHeader& entry, const char* name);
  // Compresses from source into the current volume until the volume is full
  // or the entry's zlib stream has ended; `first` starts deflate at `level`.
  // Input is read in 4096-byte blocks, each reported to the sink as a step.
  bool compressPiece(vStream* source, uint32_t size, int32_t level, bool first,
                     vProgressSink* sink);
  // Writes the piece's compressed byte count into its header and counts the
  // piece in the bytes used.
  bool closePiece();
  uint32_t getPiecePacked() const { return piecePacked; }
  uint32_t getEntryOffset() const { return entryOffset; }

  // Ends a running codec.
  void endCodec();

 private:
  bool readVolumeHeader(int32_t n);
  bool fail(uint32_t code, const char* text, int32_t value);
  bool takeOver();
  bool writeAt(uint32_t offset, const vsPackEntryHeader& entry);

  vsPackReader* owner;
  vsPackVolumeHeader header;
  int32_t volume = -1;
  vString basePath;
  vString volume0Extension;
  vString volume0Path;
  uint8_t in[4096];
  uint8_t out[4096];
  uint32_t volumeSize = vsPackMaxVolumeSize;
  std::unique_ptr<z_stream_s> zs;
  uint32_t entryOffset = 0;
  int lastResult = 0;
  int32_t firstVolume = 0;
  uint32_t flags = 0;
  uint32_t stubSize = 0;

  // The entry being read or written.
  vsPackEntryHeader piece;
  uint32_t inflated = 0;
  bool streamEnd = false;
  uint32_t piecePacked = 0;
  uint32_t consumed = 0;
};

// Reads a package: lists its entries, unpacks them into a folder. Reading
// opens volumes read-only and never creates a file outside what it unpacks.
class vsPackReader : public vStatus {
 public:
  // Bits of unpack's flags.
  static constexpr uint32_t unpackLowerCase = 0x2; // names lower-cased (1251) for the target

  // The answer of forEachEntry's callback is that of a progress sink: 0
  // stops the listing with erUserBreak. Arguments: the package, the entry's
  // name, 1024, its size, its compressed size over all pieces, its
  // modification time (seconds since 1970 UTC).
  using EntryCallback = std::function<int32_t(vsPackReader* package, const char* name, int32_t kind,
                                              uint32_t size, uint32_t packed, uint32_t time)>;

  // A null path means the program file itself (a self-extracting package
  // reading itself). The path is made full and gets the extension "fst"
  // when it has none; "EXE" (any case) selects the self-extracting mode; the
  // extension also gives the first volume (so that unpacking may start at
  // any volume), which is opened at once. A failure is kept as the status.
  explicit vsPackReader(const char* path);
  ~vsPackReader() override;

  // The path of a file about to be written by unpack. Empty here.
  virtual void onExtract(const vString& path);

  // Writes the entries whose names match into the folder. names: a list
  // separated by ';' or a pattern with '*', '?' and '#' (null or empty: all
  // entries); without wildcards unpacking ends once that many entries were
  // written. Each file is written under a temporary name in the folder and
  // renamed when complete; a stop or a failure removes it. Prompts go to the
  // sink (see vspack.cpp); without a sink they fail the operation.
  bool unpack(const char* folder, const char* names, vProgressSink* sink, uint32_t flags);
  // Lists the matching entries from the first volume on.
  bool forEachEntry(const char* names, const EntryCallback& callback);
  // Copies every file matching the mask into the folder, under targetName
  // when one is given, in 4096-byte chunks; each target is replaced whole.
  bool copyFiles(const char* folder, const char* mask, vProgressSink* sink, const char* targetName);
  // The level set for packing when it is 0 or more; else 0 for names of
  // files that are already compressed, and -1 (zlib's default) for others.
  int32_t compressionLevel(const char* fileName) const;

  const vString& getPath() const { return path; }
  uint32_t getProcessed() const { return processed; }

 protected:
  friend class vsPackStream;
  // The writer's base: the path is taken but no volume is opened.
  struct WriterTag {};
  vsPackReader(const char* path, WriterTag);

  bool fail(uint32_t code, const char* text = nullptr, int32_t value = 0);

  vsPackStream stream;
  vString path;
  int32_t level = -1;
  uint32_t processed = 0;
  vsPackEntryHeader entry;

 private:
  enum class Opened { yes, failed, stopped, skipped };
  void setPath(const char* given, bool forWriting);
  Opened openVolumeAsking(int32_t n, vProgressSink* sink);
  bool extractEntry(int dirFd, const vString& name, const vString& target, vProgressSink* sink,
                    bool& skipped);
  bool followPiece(vProgressSink* sink, bool& stopped);
  bool continuationFollows();
  bool volumeCountAccepted();
};

// Writes a package: volume 0 is created at once, pack adds files.
class vsPackWriter : public vsPackReader {
 public:
  // Bits of pack's flags.
  static constexpr uint32_t packDeleteFiles = 0x1; // delete the packed files when all are packed

  // volumeSize is raised to at least 2112 bytes (and kept within 32-bit
  // stream positions). With a stub program the package is self-extracting.
  vsPackWriter(const char* path, uint32_t volumeSize, const char* stubPath);

  // Packs every file matching the mask except the package's own volumes.
  // level -1 chooses per file (compressionLevel), 0 to 9 is used for every
  // file. A file that fails or is stopped is taken back out of the package,
  // which stays readable.
  bool pack(const char* mask, uint32_t flags, vProgressSink* sink, int32_t level);

 private:
  enum class Result { packed, skipped, failed };
  Result packFile(const vString& filePath, const vString& name, vProgressSink* sink);
  bool createVolumeAsking(vProgressSink* sink);
  bool isOwnVolume(const vString& filePath) const;
};
