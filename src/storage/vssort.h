// Sorting a module: the default order in which a module offers its documents,
// the sorted document list "mailkey.rs1" in the module folder, computed from
// the key-list files (vskeylist.h) of the fields that the module description
// marks with a "Sort" level; and the run merge by which the module base and
// the request service merge the sorted lists of several modules into one.
//
// The session operations that keep "mailkey.rs1" (the module sort request,
// the resort when one document is stored or removed) are methods of the
// session (vsstoragesession.h) and live in vssort.cpp.
//
// "mailkey.rs1", little-endian, packed:
//   offset 0      u32  0
//   offset 4+8k   u32  document number of the k-th document in sorted order
//   offset 8+8k   u32  its rank at the first sort level
// When a module is opened everything after the first word is held in memory
// as the module's sorted-list stream (vsStorageSession::getModuleBufferStream).
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/varray.h"
#include "foundation/vstatus.h"

class vLongSet;
class vProgressSink;
class vStream;
class vsModule;
class vsSortSpec;

// One entry of a sorted list or a key list.
//
// Stream form (get/put):
//   offset 0  u32  document number
//   offset 4  u32  value
class vsSortKey : public vStatus {
 public:
  explicit vsSortKey(uint32_t docNo = 0, uint32_t value = 0) : docNo(docNo), value(value) {}

  // Reads the document number, then the value; true when both were read.
  bool get(vStream* stream) override;
  // Writes them in the same order; true when both were written.
  bool put(vStream* stream) override;

  uint32_t docNo;
  uint32_t value;
};

// One input of the run merge: a stream of sort keys (already in sort order)
// and the number of the run (the module base passes a module id). The run
// owns its stream.
class vsSortRun : public vsSortKey {
 public:
  // Takes over the stream (deleted with the run); the stream stands at the
  // first entry. No entry is read yet: call readNext.
  vsSortRun(uint32_t runNumber, vStream* stream);
  ~vsSortRun() override;

  vsSortRun(const vsSortRun&) = delete;
  vsSortRun& operator=(const vsSortRun&) = delete;

  // Writes the document number, then the run number: an entry of the merged
  // list (document number, module id).
  bool put(vStream* stream) override;

  // Reads the next entry from the run's own stream into docNo and value; on
  // success the position becomes the stream position divided by 8. False at
  // the end of the stream (or on a short or failed read).
  bool readNext();

  vStream* getStream() { return stream.get(); }
  uint32_t getRunNumber() const { return runNumber; }
  uint32_t getPosition() const { return position; }

 private:
  std::unique_ptr<vStream> stream;
  uint32_t runNumber;
  uint32_t position = 0;
};

// An ordered list of runs that it owns (limit and growth 2048), kept by the
// runs' current value, then run number, then position, all compared unsigned.
// Add only runs whose first entry has been read (readNext answered true).
class vsSortMerge : public vSortedArray {
 public:
  vsSortMerge();

  int compare(const void* a, const void* b) override;
  vsSortRun* run(int32_t index) { return static_cast<vsSortRun*>(getItem(index)); }

  // Empties the list into the output: the run at the head writes its entry
  // (document number, run number), reads its next one and goes back into the
  // list in order; an exhausted run is deleted with its stream. Returns 1;
  // write failures are in the output stream's status (the merge stops at the
  // first one and deletes the remaining runs).
  int32_t merge(vStream* output);
};

// Writes the sorted entries (document number, rank at the first level) of the
// set's documents to the output, by up to three fields of the key set
// (field ids of the module's main template; a field without a key list leaves
// its documents at the field's "defsort" default). Equal keys at every level
// fall back to the module's current sorted list "mailkey.rs1" when the
// key set leaves a level free, and last to ascending document numbers.
// Returns 1; write failures (and a table that does not fit in memory) are in
// the output stream's status. The sort reports no progress: the sink is
// accepted for the callers that pass one.
int32_t sortModuleByField(vsModule* module, vLongSet& set, const vsSortSpec& spec, vStream* output,
                          vProgressSink* progress);

// As sortModuleByField without the current sorted list: documents equal at
// every level stay in ascending document-number order. The order the module
// sort request writes, and so the one a rebuild of the list must give.
int32_t vsSortModuleAfresh(vsModule* module, vLongSet& set, const vsSortSpec& spec,
                           vStream* output);

// The list vsSortModuleAfresh writes for the set, made from an earlier list
// of the module (previous: its entries after the leading word, as the module
// holds it in memory) of which only the documents of changed have moved,
// come or gone since: the other documents keep their earlier order as long
// as their keys still give it, and the changed ones are merged in. Where the
// earlier order does not hold, the whole set is sorted; the bytes written are
// those of vsSortModuleAfresh in every case.
int32_t vsResortModule(vsModule* module, vLongSet& set, const vLongSet& changed,
                       const uint8_t* previous, uint32_t previousBytes, const vsSortSpec& spec,
                       vStream* output);

// Fills the key set from the "Sort" levels (1 to 3) of the fields of
// the module's main template; the number of levels set.
int32_t vsFillSortSpec(vsModule* module, vsSortSpec& spec);
