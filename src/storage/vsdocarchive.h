// The document archive: many numbered documents, each zlib-compressed, kept
// in a header file (".ad"), a hash file (".hsh") and numbered data volumes
// ("<name>.001", ".002" ...).
//
// A module keeps its texts, attachments, cards and pictures in four archives;
// the document store, the card and gallery stores, the index builder and the
// request service store, read, erase, copy and count documents through this
// class. Every operation takes the archive's own lock with the caller's wait
// and reports failures on the caller's status sink. The byte layouts of all
// three files are described in vsdocarchive.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "foundation/varray.h"
#include "foundation/vfilestream.h"
#include "foundation/vstatus.h"
#include "foundation/vstring.h"
#include "foundation/vsync.h"

class vDeflateStream;
class vInflateStream;
class vMemStream;
class vProgressSink;
class vStream;

// One document's entry in the header file: the volume (0: no document) and
// where its record begins in that volume.
struct vsArcEntry {
  uint16_t volume = 0;
  uint32_t offset = 0;
};

// One entry of the free-space table: a volume and the bytes still free in it.
struct vsFreeEntry {
  uint16_t volume = 0;
  uint32_t freeBytes = 0;
};

// The header of a document record in a volume (37 bytes on disk).
struct vsDocRecordHeader {
  uint32_t number = 0;
  char text[13] = {0};
  uint32_t packedSize = 0;
  uint32_t originalSize = 0;
  uint32_t reserve = 0;
  uint32_t checksum = 0;
  uint16_t ten = 10;
  uint16_t version = 0;
};

// The header file's fields from offset 2 (kept in memory while open).
struct vsArcHeader {
  uint16_t volumeCount = 0;
  uint32_t documents = 0;
  uint32_t documentsWritten = 0;
  uint32_t liveBytes = 0;
  uint32_t bytesWritten = 0;
  uint32_t packedBytes = 0;
  uint32_t originalBytes = 0;
  uint32_t volumeSize = 0;
  uint32_t reserve = 0;
  uint32_t entryEnd = 0;
  uint32_t checksum = 0;
  uint32_t freeEntries = 0;
  uint8_t version = 0;
  uint32_t zero = 0;
};

// The header of a volume (154 bytes on disk, then 4 bytes 0).
struct vsVolumeHeader {
  uint32_t documents = 0;
  uint32_t recordsWritten = 0;
  uint32_t liveBytes = 0;
  uint32_t end = 0;
  uint32_t packedBytes = 0;
  uint32_t originalBytes = 0;
};

// The highest document number an archive accepts. Its entry lies at
// 653 + 6 * number in the header file, so the number must keep that position
// (and the header's entry end, 657 + 6 * number) inside 32-bit file offsets;
// the limit also keeps one stray number from growing the header file beyond
// about 100 MB of empty entries.
constexpr uint32_t vsMaxDocNumber = 0x00FFFFFF;

class vsDocArchive : public vStatus {
 public:
  vsDocArchive();
  ~vsDocArchive() override;

  vsDocArchive(const vsDocArchive&) = delete;
  vsDocArchive& operator=(const vsDocArchive&) = delete;
  // The status's own get and put (of its error, to a stream) stay beside the
  // archive's document get and put below.
  using vStatus::get;
  using vStatus::put;

  // ---- files ----

  // Creates an empty archive (header and hash file; no volume yet). The
  // name gets the extension "ad" when it has none. The archive is open for
  // reading and writing afterwards.
  bool create(const char* name, uint32_t reserve, uint32_t volumeSize);
  // Opens an existing archive for reading (reset) or for reading and writing
  // (update). A missing header file is an error here: only create makes one.
  // The lock is waited for at most 5000 ms; a time-out gives erArcTimeout.
  bool reset(const char* name);
  bool update(const char* name);
  bool resetArchive() { return reset(fileName.c_str()); }
  bool updateArchive() { return update(fileName.c_str()); }
  // Opens the archive for writing, creating it only when its header file does
  // not exist. An archive that exists but fails to open is left untouched
  // (never deleted or made anew); the error says why.
  bool openOrCreate(const char* name, uint32_t reserve, uint32_t volumeSize);
  // Drops the free-space table and closes the header file.
  void close();
  // Closes and deletes the volumes and then the header file (stopping at the
  // first volume that cannot be deleted). The hash file is left. 1 when all
  // were deleted and the sink has no error.
  bool remove(vStatus* sink = nullptr);

  bool isOpen() const { return table != nullptr; }
  bool isWritable() const { return writable; }
  // The header file's full name, the hash file's and volume n's.
  const vString& getFileName() const { return fileName; }
  vString getHashName() const;
  vString getVolumeName(uint32_t volume) const;
  const vsArcHeader& getHeader() const { return image; }
  const vRawArray<vsFreeEntry>* getFreeTable() const { return table.get(); }
  // The highest number that has an entry ((file size - 653) / 6 - 1).
  uint32_t getLastEntryNumber() const { return entryCount ? entryCount - 1 : 0; }

  // ---- documents (waits in ms; vInfinite, also written -1, waits without limit) ----

  // Stores the source stream's whole content (from its start) as document
  // `number`, compressed at `level`; number 0 takes a new number (the highest
  // entry + 1, at least 1000), returned through storedNumber. A new version
  // larger than the old record's room is appended first and the entry moved
  // to it afterwards, so a failure keeps the old version readable.
  bool put(vStream* source, uint32_t number, uint16_t version, vStatus* sink, uint32_t wait,
           int level = 6, uint32_t* storedNumber = nullptr);
  // Stores each (number, content) pair as put does, in order, under one
  // hold of the lock: each volume is opened once for the whole batch, and
  // the header's counts and free-space table are written once at its end.
  // Every record is complete in its volume before its entry points at it,
  // so a process stopped in the middle leaves each document at its old or
  // its new version (the counts then lag behind the entries, as after a put
  // stopped before its last step). Stops at the first failure (on the sink);
  // the documents before it stay stored. The contents are compressed on a
  // few threads while the records are stored; an item packed beforehand
  // (packDocument, at the same level) is stored as it stands.
  struct PackedDocument;
  struct Item {
    uint32_t number;
    vStream* content;
    const PackedDocument* packed = nullptr; // when set, content is not read
  };
  bool putMany(const std::vector<Item>& items, vStatus* sink, uint32_t wait, int level = 6);
  // A document compressed as put compresses it: the zlib stream (window 15,
  // memory level 9) its record holds, and its original size. At level 0 the
  // stream stores the bytes as they are, in blocks of up to 65,535 bytes.
  struct PackedDocument {
    std::vector<uint8_t> bytes;
    uint32_t originalSize = 0;
  };
  // Compresses the stream's whole content (from its start) at `level` into
  // out, in memory whatever its size (meant for small documents such as
  // cards). Any thread may call it, at any time and for any archive: each
  // thread keeps a codec of its own. False with the failure on the sink.
  static bool packDocument(vStream* source, int level, PackedDocument& out, vStatus* sink);
  // Reads the documents of `numbers` in the order they lie in the volumes,
  // under one hold of the lock and each volume opened once; `take` gets each
  // one's number and its decompressed bytes (the stream is reused after the
  // call). Numbers without a document are passed over. False, with the first
  // failure on the sink, when a volume or record could not be read; the
  // others are still delivered.
  bool getMany(const std::vector<uint32_t>& numbers,
               const std::function<void(uint32_t, vMemStream&)>& take, vStatus* sink,
               uint32_t wait);
  // Appends the decompressed document to the target.
  bool get(vStream* target, uint32_t number, vStatus* sink, uint32_t wait);
  bool erase(uint32_t number, vStatus* sink, uint32_t wait);
  // Stores this archive's document under targetNumber in target, copying the
  // compressed bytes as they are. Never holds both archives' locks at once.
  bool copyDocument(vsDocArchive* target, uint32_t sourceNumber, uint32_t targetNumber,
                    vStatus* sink, uint32_t wait);
  // Rewrites the archive without erased and replaced records: the packed copy
  // is written beside the archive and swapped in only once complete; when
  // the swap fails, the original files are put back.
  bool pack(vProgressSink* progress, vStatus* sink, uint32_t wait);
  // 1 when the number's entry holds a document (lock 5000 ms); clears the
  // archive's error.
  bool exists(uint32_t number);
  bool existsUnlocked(uint32_t number);
  // Sizes, and the version when the archive's version is above 2 (else -1).
  bool getDocInfo(uint32_t number, uint32_t* originalSize, uint32_t* packedSize, int32_t* version,
                  vStatus* sink, uint32_t wait);
  uint32_t getDocCount(vStatus* sink, uint32_t wait);
  uint32_t getRealLastDocNo(vStatus* sink, uint32_t wait);
  // Advances number to the first number at or after it that holds a
  // document; false at the end of the entries.
  bool findNextDoc(uint32_t& number, vStatus* sink, uint32_t wait);
  // A new stream on the document's volume, standing at its compressed bytes,
  // or null (errors on the sink). No lock: callers hold it.
  std::unique_ptr<vFileStream> openDocument(uint32_t number, vsDocRecordHeader& header,
                                            vStatus* sink);
  // The number's entry read under the lock (5000 ms); false when unreadable.
  bool lockedEntry(uint32_t number, vsArcEntry& out);
  bool lock(uint32_t wait) { return rwLock.lockExclusive(wait); }
  void unlock() { rwLock.unlockExclusive(); }
  // Stores an already compressed record (a zlib stream of originalSize bytes)
  // as document `number`, from the stream's current position. The caller
  // holds the archive's lock (lock above).
  bool storePacked(vStream* packed, uint32_t number, uint16_t version, uint32_t originalSize,
                   uint32_t packedSize, vStatus* sink) {
    return store(packed, number, version, originalSize, packedSize, sinkFor(sink), nullptr);
  }

  // Durable: every put and erase waits until the volume record and then the
  // header have reached the disk (fsync), so that a power failure cannot
  // leave an entry pointing at data that never got there. Off by default:
  // every change is handed to the system at once, which keeps it through a
  // crash of the process; pack always syncs its copy before swapping it in.
  void setDurable(bool on) { durable = on; }
  bool isDurable() const { return durable; }
  // Waits until every change made since the last call (the volumes it
  // wrote, then the header file) has reached the disk, for a caller that
  // makes a run of changes durable at once (the document store, before the
  // records that point at them are committed). False, with the failure on
  // the sink, when a sync failed; the changes then count as unsynced still.
  bool syncChanges(vStatus* sink, uint32_t wait);
  // Starts writing those changes to the disk without waiting, so that the
  // waits of syncChanges on several archives share the disk's work.
  void startSyncChanges();

  // Test hook: called at each step of pack that can fail, with the step's
  // number from 1; answering true makes that step fail. Null: none.
  using PackFaultHook = bool (*)(int32_t step);
  static void setPackFaultHook(PackFaultHook hook);
  // Test hook: called after each step of writing the changes of a put,
  // putMany or erase, with the step's number (1 the new records, 2 the
  // volume headers, 3 the entries, 4 the header and hash file). Null: none.
  using CommitStepHook = void (*)(int32_t step);
  static void setCommitStepHook(CommitStepHook hook);

 private:
  friend class vsArchiveAccess;

  bool openFiles(const char* name, bool forWriting, const char* where);
  bool initIndex();
  bool readHeader();
  // Whether a header file of `size` bytes holds every entry its image
  // promises (the entry end and the documents counted).
  bool headerFitsFile(int32_t size) const;
  bool writeHdr();
  void loadHash();
  bool writeAll(vStatus* sink);
  // A block of the header file a scan read its entries from (readEntry);
  // kept by the scan for one call only.
  struct EntryBlock {
    int64_t at = 0;
    std::vector<uint8_t> bytes;
  };
  bool readEntry(uint32_t number, vsArcEntry& out, EntryBlock* block = nullptr);
  void writeEntry(uint32_t number, const vsArcEntry& entry);
  bool ensureWritable(vStatus* sink);
  vStatus* sinkFor(vStatus* sink);
  bool lockFor(vStatus* sink, uint32_t wait, bool shared = false);
  bool putLocked(vStream* source, uint32_t number, uint16_t version, vStatus* sink, int level,
                 uint32_t* storedNumber);
  bool inflateRecord(vFileStream& volume, const vsDocRecordHeader& rec, uint32_t number,
                     vStream* target, vStatus* sink);
  // The same for a record below 4 MB in a volume kept open for the changes;
  // its packed bytes are read there, or taken from `held` when already read.
  struct ChangedVolume;
  bool inflateKept(ChangedVolume& volume, uint32_t offset, const vsDocRecordHeader& rec,
                   uint32_t number, vStream* target, vStatus* sink, const uint8_t* held = nullptr);
  // Inflates the record's packed bytes, read into the inflater.
  bool inflatePacked(const vsDocRecordHeader& rec, vStream* target, vStatus* sink);
  // ---- changes (see the notes on Changes in vsdocarchive.cpp) ----
  struct Changes;
  struct PackedSource;
  // Starts gathering changes; commitChanges writes them in the order that
  // keeps every document readable, and ends the gathering.
  void beginChanges();
  bool commitChanges(vStatus* sink);
  // Drops changes left uncommitted (a failure or an exception on the way).
  struct ChangesDrop {
    vsDocArchive* archive;
    ~ChangesDrop();
  };
  // The volume as changed so far (opened, its header read, or made anew
  // with create), or null with the failure on the sink.
  ChangedVolume* changedVolume(uint16_t volume, bool create, vStatus* sink);
  // The header of the record at offset (its number and sizes; not its text).
  bool recordAt(ChangedVolume& volume, uint32_t offset, vsDocRecordHeader& rec);
  // The record headers read or written last (see recordAt).
  struct KnownRecords;
  void rememberRecord(uint16_t volume, uint32_t offset, const vsDocRecordHeader& rec);
  void forgetRecord(uint16_t volume, uint32_t offset);
  bool writeTail(ChangedVolume& volume);
  bool writeInPlace(ChangedVolume& volume);
  bool putBytes(ChangedVolume& volume, uint32_t at, const uint8_t* bytes, uint32_t n);
  bool writeRecord(ChangedVolume& volume, uint32_t at, vsDocRecordHeader& rec, PackedSource& data,
                   uint32_t room, bool appended, vStatus* sink);
  bool writeEntries();
  bool store(vStream* buffer, uint32_t number, uint16_t version, uint32_t originalSize,
             uint32_t packedSize, vStatus* sink, uint32_t* storedNumber);
  bool store(PackedSource& data, uint32_t number, uint16_t version, uint32_t originalSize,
             uint32_t packedSize, vStatus* sink, uint32_t* storedNumber);
  // With block, the document's entry is read through it (a batch of puts
  // reads the header file's entries a block at a time).
  bool storeChange(PackedSource& data, uint32_t number, uint16_t version, uint32_t originalSize,
                   uint32_t packedSize, vStatus* sink, uint32_t* storedNumber,
                   EntryBlock* block = nullptr);
  bool append(PackedSource& data, uint32_t number, uint16_t version, uint32_t originalSize,
              uint32_t packedSize, vStatus* sink);
  bool eraseLocked(uint32_t number, vStatus* sink);
  // Takes a record out of the counts of its volume and of the archive.
  bool retireRecord(const vsArcEntry& entry, vStatus* sink);
  void setFreeSpace(uint16_t volume, uint32_t end);
  bool fail(vStatus* sink, uint32_t code, int32_t value = 0);
  bool swapInPacked(vsDocArchive& packed, vStatus* sink);
  bool packStepFails();
  // False when the header file's changes failed to reach the system (or, for
  // a durable archive, the disk).
  bool syncHeader();

  vRWLock rwLock;
  vFileStream header;
  vString fileName;
  std::unique_ptr<vRawArray<vsFreeEntry>> table;
  vsArcHeader image;
  uint32_t entryCount = 0; // entries in the header file, number 0 included
  bool writable = false;
  int32_t packStep = 0; // steps of the running pack (test hook)
  bool durable = false;
  // Changed since the last syncChanges: the volumes written and the header.
  std::vector<uint16_t> unsyncedVolumes;
  bool headerUnsynced = false;
  // The codec reused by put for documents below 4 MB.
  struct Codec;
  std::unique_ptr<Codec> codec;
  class BatchPacker;                                // putMany's compression on several threads
  std::vector<std::unique_ptr<Codec>> packerCodecs; // its helpers' codecs
  // getMany's window over a kept volume, kept from call to call: a fresh
  // one is memory to fault in on every batch.
  std::unique_ptr<uint8_t[]> manyWindow;
  struct Inflater;
  std::unique_ptr<Inflater> inflater; // the same for get
  // The changes being gathered (null outside a put, putMany or erase).
  std::unique_ptr<Changes> changes;
  // Kept open while the archive is: the volumes written last, each with
  // its header as last written, and the hash file with its length.
  std::map<uint16_t, std::unique_ptr<ChangedVolume>> keptVolumes;
  uint64_t useCount = 0;
  std::unique_ptr<vFileStream> hashFile;
  int64_t hashLength = 0;
  // Headers of records read by getMany or written by a change, by volume
  // (high 32 bits) and offset, so that replacing a document just read does
  // not read its record's header back from the volume.
  std::unique_ptr<KnownRecords> knownRecords;
};
