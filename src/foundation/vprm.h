// Parameter records: the unit of every request and every answer.
//
// A request code travels with one vPrmList of arguments and the answer comes
// back as another. In process the objects are handed over; over the network
// they are serialised and packed (optionally deflated). A whole stream can be
// carried inside a record as a run of binary blocks, and the CRC-32 of a
// record's serialised form identifies a cached answer. Little-endian throughout.
//
// Serialised form of one parameter (vPrm::put / vPrm::get):
//   offset 0  u8   type: 0 text, 1 integer, 2 binary (255 empty: no form)
//   offset 1       type 0: u32 L (characters without terminator), L bytes (1251)
//                  type 1: i32 value
//                  type 2: u32 N, N bytes
// Serialised form of a record (vPrmList::put / vPrmList::get):
//   offset 0  u32  count, then count parameters in the form above
// Packed transfer form (vPrmList::pack / vPrmList::unpack):
//   offset 0  u8   0 plain, non-zero deflated
//   offset 1       flag 0: the serialised record; otherwise the serialised
//                  record as one zlib stream (RFC 1950: header, deflate data,
//                  Adler-32), level 6, window bits 15, memory level 9
// A stream carried in a record (vPrmList::appendStream / extractStream):
//   an integer parameter N, then N binary parameters of 4096 bytes each but
//   the last, which holds the remaining 1 to 4096 bytes.
#pragma once

#include <cstdint>

#include "foundation/varray.h"
#include "foundation/vstatus.h"

class vMemStream;
class vStream;
class vString;

// The interface of a serialisable value: read, write, serialised size.
class vPrmBase : public vStatus {
 public:
  using vStatus::vStatus;
  bool get(vStream* cli) override = 0;
  bool put(vStream* cli) override = 0;
  virtual uint32_t size() = 0;
};

// One typed value.
class vPrm : public vPrmBase {
 public:
  static constexpr uint8_t typeText = 0;
  static constexpr uint8_t typeInt = 1;
  static constexpr uint8_t typeBinary = 2;
  static constexpr uint8_t typeEmpty = 255;

  // Empty (type 255).
  vPrm();
  // An integer.
  vPrm(int32_t value);
  // A copy of a zero-terminated text; null gives the empty text.
  vPrm(const char* text);
  // A copy of the string's characters.
  vPrm(const vString& text);
  // A binary value that takes over `data` (a vAlloc block of at least size
  // bytes) without copying.
  vPrm(void* data, uint32_t size);
  // The object's serialised form (its put) as a binary value.
  explicit vPrm(vStatus& object);
  // A deep copy.
  vPrm(const vPrm& other);
  vPrm& operator=(const vPrm&) = delete;
  ~vPrm() override;

  bool get(vStream* cli) override;
  bool put(vStream* cli) override;
  // 5 + L for a text, 5 for an integer, 5 + N for a block, 0 for empty.
  uint32_t size() override;

  uint8_t getType() const { return type; }
  // The value word: the integer, the text's length with its terminator, or
  // the block's byte count.
  int32_t getInt() const { return value; }
  int32_t getSize() const { return value; }
  void* getData() const { return data; }
  // A text read from a stream held a zero byte before its end and was cut
  // there: a name that came so is not the name that was sent.
  bool isCutText() const { return cutText; }

  // A new memory stream whose content is the data block in place (no copy),
  // for reading an object back with its get. End it with release(), which
  // hands the block back; deleting it would free the parameter's block.
  vMemStream* openStream();
  // For text and binary values: forgets the block without freeing it (the
  // caller has taken it over); value 0.
  void forget();

 private:
  void freeData();

  uint8_t type = typeEmpty;
  bool cutText = false;
  int32_t value = 0;
  void* data = nullptr;
};

// The parameter record: an owning array of vPrm.
class vPrmList : public vArray {
 public:
  static constexpr uint32_t flagPlain = 0x1; // pack always writes the plain form

  vPrmList();
  // A deep copy of prm (flags 0, cursor 0). prm is required.
  explicit vPrmList(const vPrmList* prm);
  vPrmList(const vPrmList& other) : vPrmList(&other) {}
  vPrmList& operator=(const vPrmList&) = delete;

  // u32 count, then each parameter; false at the first one that fails.
  bool put(vStream* cli) override;
  // Reads u32 count and that many parameters, appended after those present;
  // stops with false at the first one that fails to read (not added).
  bool get(vStream* cli) override;
  // Moves the cursor: whence 0 to offset, 1 by offset, 2 to count - 1 +
  // offset. A result outside 0..count sets erSeek (value: the refused
  // position) and gives -1; while a severe input/output error is held every
  // seek gives -1. Returns the new cursor.
  virtual int32_t seek(int32_t offset, int whence = 0);

  vPrm* getPrm(int32_t i) const;
  // Value word of parameter i; 0 past the end.
  int32_t getInt(int32_t i) const;
  // Data of parameter i; null past the end.
  char* getText(int32_t i) const;
  // Value word of parameter i (a block's byte count); 0 past the end.
  int32_t sizeAt(int32_t i) const;

  // 4 + the sum of the parameters' sizes.
  uint32_t size();
  uint32_t getCursor() const { return cursor; }
  uint32_t getFlags() const { return flags; }
  void setFlags(uint32_t f) { flags = f; }

  // The packed transfer form in a new memory stream the caller owns; null
  // when it cannot be made (the record holds the reason).
  vMemStream* pack();
  // Reads a packed record (flag byte, then the plain or deflated form) from
  // source into this record. False when the data is damaged or ends early.
  bool unpack(vStream* source);

  // Appends the rest of source as an integer N and N binary blocks.
  bool appendStream(vStream* source);
  // Writes the group of blocks at the cursor to target; the cursor ends after
  // the last block handled.
  bool extractStream(vStream* target);

  // CRC-32 (IEEE 802.3, as zlib computes it) of the serialised form.
  uint32_t checksum();

 protected:
  uint32_t cursor = 0;
  uint32_t flags = 0;
};
