/*
 * Moves a dictionary word between memory and two byte forms. In the update stream, get and put
 * carry the posting set inside the entry; in the dictionary, readRecord and writeRecord carry only
 * the set's offset. Both readers delete a held set first, so one object can serve entry after
 * entry.
 */
#include "searchcore/vsword.h"

#include <cstring>

#include "foundation/vbytes.h"
#include "foundation/vlongset.h"
#include "foundation/vstream.h"

vsWord::vsWord() : postings(nullptr), timeStamp(0), offset(-1) {
  std::memset(text, 0, sizeof text);
}

vsWord::vsWord(const char* source) : vsWord() {
  setText(source);
}

vsWord::~vsWord() {
  delete postings;
}

int32_t vsWord::getLength() const {
  return int32_t(std::strlen(text));
}

void vsWord::setText(const char* source) {
  // The zeros supply the terminator, since strncpy adds none when it copies all 23 bytes. The
  // source must not point into this word's own text, which is wiped here.
  std::memset(text, 0, sizeof text);
  if (source) std::strncpy(text, source, vsWordMaxLength);
}

void vsWord::dropPostings() {
  delete postings;
  postings = nullptr;
}

bool vsWord::holdsPostings() const {
  return postings && postings->getCount() > 0;
}

bool vsWord::get(vStream* stream) {
  clearError();
  dropPostings();
  std::memset(text, 0, sizeof text);
  timeStamp = 0;
  // Stays 0 when no set follows, which isEmpty takes as a removed word.
  offset = 0;
  uint8_t n = 0, hasSet = 0;
  if (!stream->readByte(n)) return false;
  if (n == 0 || n > vsWordMaxLength) return check(false, erFileRead, nullptr, n);
  if (!stream->readExact(text, n)) return false;
  if (!stream->readByte(hasSet)) return false;
  if (hasSet) {
    postings = new vLongSet(1, 4);
    if (!postings->get(stream)) {
      dropPostings();
      return check(false, erFileRead, nullptr, 0);
    }
    offset = -1;
  }
  return stream->readLong(timeStamp);
}

bool vsWord::put(vStream* stream) {
  const uint8_t n = uint8_t(getLength());
  if (!stream->writeByte(n) || !stream->write(text, n)) return false;
  if (postings) {
    if (!stream->writeByte(1) || !postings->put(stream)) return false;
  } else if (!stream->writeByte(0)) {
    return false;
  }
  return stream->writeInt(timeStamp);
}

uint32_t vsWord::recordSize() const {
  // Marker 4, reserved 1, offset 4 and time 4 make 13, so a five-letter word takes 18 bytes.
  return uint32_t(getLength()) + 13;
}

bool vsWord::readRecord(vStream* stream) {
  dropPostings();
  uint32_t marker = 0;
  if (!stream->readLong(marker)) return false;
  // On this failure text, offset and time still hold the previous entry's values.
  if ((marker & 0xFFFFFF00u) != 0xFFFFFF00u) return false;
  const uint32_t length = marker & 0x7F;
  if (length == 0 || !vASSERT((length & 0x7F) < sizeof(vsWordStr))) return false;
  std::memset(text, 0, sizeof text);
  if (!stream->readExact(text, length)) return false;
  const bool full = (marker & 0x80) != 0;
  uint8_t reserved = 0;
  uint32_t stored = 0;
  if (full && !stream->readByte(reserved)) return false;
  if (!stream->readLong(stored)) return false;
  offset = int32_t(stored);
  timeStamp = 0;
  if (full && !stream->readLong(timeStamp)) return false;
  return true;
}

bool vsWord::writeRecord(vStream* stream) const {
  // The record in one write: a commit writes one for every word.
  const uint32_t length = uint32_t(strnlen(text, sizeof text));
  uint8_t record[4 + sizeof text + 1 + 8];
  // The length is at most 23 and cannot touch bit 7: length 5 gives 0xFFFFFF85, which readRecord
  // splits into 5 and the full flag.
  vPutLe32(record, 0xFFFFFF80u | length);
  std::memcpy(record + 4, text, length);
  record[4 + length] = 0;
  vPutLe32(record + 5 + length, uint32_t(offset));
  vPutLe32(record + 9 + length, timeStamp);
  return stream->writeBlock(record, 13 + length);
}
