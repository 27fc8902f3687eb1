// One word of a word index: its text, its documents and where they are stored.
//
// vsWord is the entry of the word dictionary file and of the index update
// stream, and the form in which a commit merges each collected word. The word
// index (vswordindex.h) reads and writes the two byte forms of an entry
// through the functions here; nobody else packs these bytes.
#pragma once

#include <cstdint>

#include "foundation/vstatus.h"

class vLongSet;
class vStream;

// The longest word text an index keeps; longer words are cut to it.
inline constexpr int32_t vsWordMaxLength = 23;
// A word text: up to 23 bytes of upper-case code page 1251 and a terminator.
typedef char vsWordStr[vsWordMaxLength + 1];

// The text of the end entry of an index update stream.
inline constexpr unsigned char vsWordEndMark = 0xFE;

class vsWord : public vStatus {
 public:
  // Empty text, no postings, offset -1 (new, not stored), time 0.
  vsWord();
  explicit vsWord(const char* text);
  vsWord(const vsWord&) = delete;
  vsWord& operator=(const vsWord&) = delete;
  // Deletes the posting set.
  ~vsWord() override;

  // Stream form of the index update stream (little-endian):
  //   offset 0  u8    n, text length (1..23; the end entry: n = 1, text 0xFE)
  //   offset 1  n     the text, no terminator
  //   1+n       u8    1: a posting set follows, 0: none (a removed word)
  //   2+n       ...   the posting set, vLongSet stored form (when flagged 1)
  //   then      u32   time stamp
  // get leaves offset -1 when a set came with the entry, else no set and 0.
  // A length of 0 or above 23 is not an entry: false, erFileRead.
  bool get(vStream* stream) override;
  bool put(vStream* stream) override;

  // Dictionary record (little-endian):
  //   offset 0  u32   marker: bits 0-6 text length L (1..23), bit 7 set = full
  //                   record, bits 8-31 all ones (on disk: L|0x80, FF FF FF)
  //   offset 4  L     the text, no terminator
  //   4+L       u8    reserved, written 0            (full record only)
  //   5+L       u32   offset of the posting set in the mask file; 0 = removed
  //   9+L       u32   time stamp, seconds since 1901 (full record only)
  // Records are always written full: L + 13 bytes. A short record (bit 7
  // clear) has no reserved byte and time stamp 0.
  // readRecord deletes a held posting set first. A marker whose top 24 bits
  // are not all ones, or a length of 0 or above 23 ("(ln & 0x7F)<sizeof(vsWordStr)"
  // is reported for the latter), is not a record: false, nothing read past
  // the marker. A short read leaves the stream's status.
  bool readRecord(vStream* stream);
  bool writeRecord(vStream* stream) const;
  uint32_t recordSize() const;

  const char* getText() const { return text; }
  int32_t getLength() const;
  // Copies at most 23 bytes.
  void setText(const char* source);

  vLongSet* getPostings() const { return postings; }
  // Replaces the pointer; the old set is NOT deleted (the caller keeps it).
  void setPostings(vLongSet* set) { postings = set; }
  // Deletes the held set and forgets it.
  void dropPostings();
  // A set is held and is not empty.
  bool holdsPostings() const;

  uint32_t getTimeStamp() const { return timeStamp; }
  void setTimeStamp(uint32_t time) { timeStamp = time; }
  int32_t getOffset() const { return offset; }
  void setOffset(int32_t value) { offset = value; }
  // A word kept in the dictionary without documents.
  bool isEmpty() const { return offset == 0; }
  // Keyword tables use the offset as an occurrence counter.
  void addCount(int32_t n = 1) { offset += n; }

 private:
  vsWordStr text;
  vLongSet* postings;
  uint32_t timeStamp;
  int32_t offset;
};
