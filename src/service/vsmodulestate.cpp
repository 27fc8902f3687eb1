// Module state file. All integers u32 little-endian; sets in the vLongSet
// stored form.
//
//   # | content                                             | present
//   --+-----------------------------------------------------+----------------
//   1 | description: u32 length, the characters (cp1251)    | always
//   2 | flags (vsState*)                                    | always
//   3 | core section: the highest document number (0: the  | flags & 1
//     | module has no document record); when not 0, pairs   |
//     | (document number, last change time) of the document |
//     | set's documents in number order, then (0, 0)        |
//   4 | the document set                                    | always
//   5 | archive section: the text archive's highest number  | flags & 2
//     | (0: no archive, or nothing analysed); when not 0,   |
//     | pairs (document number, original size of the stored |
//     | text) of the text set's entries, then (0, 0)        |
//   6 | the text set                                        | always
//   7 | index section: for the names index, then the texts  | flags & 4
//     | index, either dictionary bytes, mask bytes,         |
//     | currency, words, or a single 0 (no such index)      |
//
// A section whose flag is set is always written, empty (a single 0) when
// its analysis did not run, so that a reader can follow the flags alone.
// Document numbers are never 0, so a pair section ends at the first pair
// numbered 0; a time or size of 0 is an ordinary value.
#include "service/vsmodulestate.h"

#include <sys/stat.h>

#include "foundation/vlongset.h"
#include "foundation/vstream.h"
#include "foundation/vstring.h"
#include "searchcore/vswordindex.h"

namespace {

uint32_t fileSize(const char* path) {
  struct stat st;
  if (path == nullptr || ::stat(path, &st) != 0 || st.st_size < 0) return 0;
  return st.st_size > off_t(UINT32_MAX) ? UINT32_MAX : uint32_t(st.st_size);
}

} // namespace

bool getIndexStatistics(vsWordIndex* index, vsIndexFigures& figures) {
  figures = vsIndexFigures();
  if (index == nullptr) return false;
  // A present index always states a dictionary size other than 0, which
  // tells it from the single 0 of a missing one, also before its files
  // were first written.
  figures.dictionary = fileSize(index->getDictionaryName());
  if (figures.dictionary == 0) figures.dictionary = 1;
  figures.masks = fileSize(index->getMaskName());
  figures.currency = index->getCurrency();
  figures.words = index->getWordCount();
  return true;
}

// ------------------------------------------------------------ writer

bool vsModuleStateWriter::header(const char* description, int32_t flags) {
  return out->writeString(vString(description ? description : "")) &&
         out->writeInt(uint32_t(flags));
}

bool vsModuleStateWriter::highest(uint32_t number) {
  return out->writeInt(number);
}

bool vsModuleStateWriter::pair(uint32_t number, uint32_t value) {
  return out->writeInt(number) && out->writeInt(value);
}

bool vsModuleStateWriter::endPairs() {
  return pair(0, 0);
}

bool vsModuleStateWriter::set(vLongSet& set) {
  return set.put(out);
}

bool vsModuleStateWriter::index(const vsIndexFigures* figures) {
  if (figures == nullptr) return out->writeInt(0);
  return out->writeInt(figures->dictionary) && out->writeInt(figures->masks) &&
         out->writeInt(figures->currency) && out->writeInt(figures->words);
}

// ------------------------------------------------------------ reader

bool vsModuleStateReader::header(vString& description, int32_t& flags) {
  uint32_t value = 0;
  if (!in->readString(description, 0x10000) || !in->readLong(value)) return false;
  flags = int32_t(value);
  return true;
}

bool vsModuleStateReader::pairs(uint32_t& highest, const PairCallback& each) {
  highest = 0;
  if (!in->readLong(highest)) return false;
  if (highest == 0) return true;
  bool calling = true;
  for (;;) {
    uint32_t number = 0, value = 0;
    if (!in->readLong(number) || !in->readLong(value)) return false;
    if (number == 0) return true;
    // A stop of the callback still reads the section to its end, so that
    // what follows is read from its place.
    if (calling && !each(number, value)) calling = false;
  }
}

bool vsModuleStateReader::set(vLongSet& set) {
  return set.get(in);
}

bool vsModuleStateReader::index(bool& present, vsIndexFigures& figures) {
  figures = vsIndexFigures();
  present = false;
  if (!in->readLong(figures.dictionary)) return false;
  if (figures.dictionary == 0) return true;
  present = true;
  return in->readLong(figures.masks) && in->readLong(figures.currency) &&
         in->readLong(figures.words);
}
