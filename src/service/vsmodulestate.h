// The module state file: a compact description of one copy of a module
// (which documents it has and when each last changed, which texts its
// archive holds, how current its word indexes are), written by the module
// analysis (code 76) and read by the comparison with a local copy (code 77
// and the update export by state file). Its bytes are written and read only
// here; the layout is at the head of vsmodulestate.cpp.
#pragma once

#include <cstdint>
#include <functional>

class vLongSet;
class vStream;
class vString;
class vsWordIndex;

// Bits of the flags stored in the file (also the analysis request's flags).
constexpr int32_t vsStateCore = 0x1;       // a core section follows
constexpr int32_t vsStateArchive = 0x2;    // an archive section follows
constexpr int32_t vsStateIndexes = 0x4;    // an index section follows
constexpr int32_t vsStateRepair = 0x10;    // the analysis repaired (request only)
constexpr int32_t vsStateReadTexts = 0x20; // every text was read (request only)

// The four figures of a word index in the index section.
struct vsIndexFigures {
  uint32_t dictionary = 0; // bytes of the dictionary file
  uint32_t masks = 0;      // bytes of the mask file
  uint32_t currency = 0;   // the index's currency, seconds since 1901-01-01
  uint32_t words = 0;      // words in the dictionary
};

// The index's figures; false (all 0) for a null index. The sizes are those
// of the index's two files as they are on disk; the dictionary's is at
// least 1 for an index that has no file yet.
bool getIndexStatistics(vsWordIndex* index, vsIndexFigures& figures);

class vsModuleStateWriter {
 public:
  explicit vsModuleStateWriter(vStream* out) : out(out) {}
  bool header(const char* description, int32_t flags);
  // A pair section: the highest number, then (when it is not 0) the pairs
  // given one by one and the closing pair (0, 0).
  bool highest(uint32_t number);
  bool pair(uint32_t number, uint32_t value);
  bool endPairs();
  bool set(vLongSet& set);
  // One index of the index section: its four figures, or a single 0 when
  // the module has no such index.
  bool index(const vsIndexFigures* figures);

 private:
  vStream* out;
};

class vsModuleStateReader {
 public:
  explicit vsModuleStateReader(vStream* in) : in(in) {}
  bool header(vString& description, int32_t& flags);
  // A pair section: the highest number (0: no pairs follow), then each pair
  // up to (0, 0) or a pair with a 0 in either place, handed to the callback
  // (false from the callback stops reading). False when the file ended
  // before the section did.
  using PairCallback = std::function<bool(uint32_t number, uint32_t value)>;
  bool pairs(uint32_t& highest, const PairCallback& each);
  bool set(vLongSet& set);
  // One index of the index section: present false for the single 0.
  bool index(bool& present, vsIndexFigures& figures);

 private:
  vStream* in;
};
