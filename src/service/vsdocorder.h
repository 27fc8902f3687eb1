// What the reading handlers share: reading objects out of request items,
// reading archived documents and answering streams in blocks, and the order in which a document list shows a set (the window of code 10 and
// the chosen document of the hypertext request).
//
// The order is a list of 8-byte sort keys (u32 document number, u32 module
// id or rank): the sorted-list file that the module keeps for a sort
// sort order (built by the sorted-list request), else the date order in
// memory (the module's sorted list for a set of one module, the module base's
// merged order for several). Documents of the set that the order lacks follow
// it in the set's own order.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class vDocSet;
class vPrm;
class vPrmList;
class vStatus;
class vStream;
class vString;
class vsDocArchive;
class vsModule;
class vsSortSpec;
class vsStorageSession;

// Reads item index of the input, which must be binary, into the object; true
// when the object's get succeeded.
bool vsReadItem(const vPrmList* input, int32_t index, vStatus& object);
// Integer item index when it is there and an integer, else fallback.
int32_t vsIntItem(const vPrmList* input, int32_t index, int32_t fallback = 0);
// Text item index (code page 1251) when it is there and a text; false (out
// empty) otherwise.
bool vsTextItem(const vPrmList* input, int32_t index, vString& out);
// True when the item is a text whose bytes hold no NUL before their end, nor
// held one on the wire (vPrm::isCutText, read from a client's frame): the
// whole text the request sent, never the part before a NUL.
bool vsWholeText(const vPrm* item);
// Text item index when it is a bare file name (vIsBareName) and a whole text
// (vsWholeText): a name from a request that may be joined to one of the
// module's folders. False (out empty) otherwise.
bool vsNameItem(const vPrmList* input, int32_t index, vString& out);

// Milliseconds a handler waits for an archive's lock.
constexpr uint32_t vsArchiveWait = 5000;

// Holds an archive's lock for a scope.
class vsArchiveLock {
 public:
  vsArchiveLock(vsDocArchive* archive, uint32_t wait);
  ~vsArchiveLock();
  vsArchiveLock(const vsArchiveLock&) = delete;
  vsArchiveLock& operator=(const vsArchiveLock&) = delete;
  bool isHeld() const { return held; }

 private:
  vsDocArchive* archive;
  bool held;
};

// Sets the archive's busy status (erArcTimeout) on the session.
void vsArchiveBusy(vStatus& session, vsDocArchive* archive);

// Document `number` of the archive unpacked into a new stream standing at its
// start: memory up to inMemory bytes, a temporary file above. Null when the
// archive does not hold it, is busy (status set) or fails (status set). The
// caller holds no lock on the archive.
std::unique_ptr<vStream> vsUnpackDocument(vStatus& session, vsDocArchive* archive, uint32_t number,
                                          uint32_t inMemory);

// Appends total bytes of the stream as binary items of blockSize bytes (the
// last one shorter; blockSize 0: one item). False when the stream ends early.
bool vsAppendBlocks(vPrmList* output, vStream* stream, uint32_t total, uint32_t blockSize);

class vsDocOrder {
 public:
  struct Doc {
    int32_t moduleId;
    uint32_t docNo;
  };

  // Chooses the order of the set for a request of the module. A
  // sort order's file is used only when the module keeps the same
  // sort order with that file (a file name from a request is never opened
  // as it stands). reverse: read the order from its end.
  vsDocOrder(vsStorageSession& session, vsModule* module, const vDocSet& set,
             const vsSortSpec* spec, bool reverse);

  // The documents at positions start .. start + count - 1 in this order
  // (fewer at the end of the set).
  std::vector<Doc> window(int32_t start, int32_t count) const;

  bool hasOrder() const { return !keys.empty(); }

 private:
  const vDocSet& set;
  std::vector<uint32_t> keys; // pairs
  bool reverse;
  bool several; // the set spans several modules: the key names the module
};
