// Operations on sets of document numbers that the document store, the word
// index and the request service share: the packed transfer form of a set,
// intersection in another set's order, the filtered merge of an update, and
// the text form of number lists ("12,15-18").
//
// They need no database; the parts of the document store that keep sets in
// records are in storage/vslinechain.h.
#pragma once

#include <cstdint>
#include <memory>

class vDeflateStream;
class vLongSet;
class vMemStream;
class vStream;
class vString;

// Transfer form of a set, written to out:
//
//   offset  width  field
//   0       u8     flag: 0 the stored form follows plain, 1 zlib-packed
//   1       S      the set's stored form (vLongSet::put), packed when flag 1
//
// The set first changes to its smaller mode. Packing is tried only when the
// plain form is 2048 bytes or more, and kept only when it is not larger.
// packer is a deflate stream whose downstream is scratch; scratch is
// overwritten from its start. True when both writes succeeded.
bool putSetPacked(vLongSet& set, vStream* out, vStream* packer, vMemStream* scratch);

// Writes transfer forms as putSetPacked does, through a deflate stream of
// its own that it makes only when a set first needs packing: most sets are
// short of the 2048 bytes where packing is tried, and a deflate state (about
// 400 KB to take and clear) costs more than writing hundreds of them.
class vSetPacker {
 public:
  // The deflate stream's level, buffer capacity and window bits.
  vSetPacker(int level, uint32_t capacity, int windowBits);
  ~vSetPacker();
  vSetPacker(const vSetPacker&) = delete;
  vSetPacker& operator=(const vSetPacker&) = delete;

  // putSetPacked of set to out.
  bool put(vLongSet& set, vStream* out);

 private:
  const int level;
  const uint32_t capacity;
  const int windowBits;
  std::unique_ptr<vMemStream> plain;
  std::unique_ptr<vDeflateStream> packer; // its downstream is its scratch
};

// When other has fewer members than set: set keeps only those members of
// other that it contains, in other's iteration order, as a plain array marked
// with the custom-order flag (0x10; no longer ascending). Otherwise nothing
// changes. False only when memory ran out.
bool intersectSetOrdered(vLongSet& set, vLongSet& other);

// Every member of source is added to set when filter is given and contains
// it, else removed from set; then the custom-order flag of set is cleared.
// Either set may be in an order of its own (custom-order flag). Returns set.
vLongSet& mergeSetFiltered(vLongSet& set, vLongSet* filter, vLongSet& source);

// A new set (limit 64, growth 64) from a text such as "12,15-18": tokens
// between commas (empty ones skipped), each token's leading unsigned decimal
// number and, when the token holds '-', every number after it up to the
// number after the '-'. Lists name document numbers, which never exceed
// vNumberListMax (the archives refuse larger ones): numbers above it are
// dropped and a range stops there, so a list read from a document cannot make
// the reader add billions of members.
constexpr uint32_t vNumberListMax = 0x00FFFFFF;
std::unique_ptr<vLongSet> parseNumberList(const char* text);

// The set in the same text form: runs of consecutive members as "%u" or
// "%u-%u", joined by ','; an empty set gives an empty text.
void formatNumberList(vString& result, vLongSet& set);
