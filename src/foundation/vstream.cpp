// The stream base, the pipe stream and the memory stream.
#include "foundation/vstream.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

#include "foundation/vprogress.h"

namespace {

// Moves bytes between callers and a device through a buffer, and builds numbers, texts, lines and
// whole-stream copies on top. Typed calls end in the virtual readBlock or writeBlock, which turn
// to fillBuffer or flush when the buffer runs empty or full. In the base, index and fill bound the
// unread bytes, position is the logical place of index, and dirty marks pending output. The pipe
// stream hands calls to a downstream stream and copies its status back, while the memory stream
// treats the buffer itself as the content.
constexpr uint32_t kCopyBlock = 4096;
// First piece of a length-prefixed read; later pieces double up to the length.
constexpr uint32_t kFirstPiece = 0x10000;

// Bytes 78 56 34 12 give 0x12345678 on a host of either byte order. Each byte is widened before
// the shift, since a plain uint8_t becomes a signed int and a top byte of 0x80 or more would run
// into its sign bit.
inline uint32_t loadU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

// ---------------------------------------------------------------- vStream

vStream::vStream(uint32_t cap) {
  if (cap) setBufferSize(cap);
}

// Pending output is not written here: a virtual flush called from this destructor would reach
// vStream's own version and not the derived one. Owners close or flush first.
vStream::~vStream() {
  if (mode & modeOwnBuffer) vFree(buffer);
}

int32_t vStream::rawSeek(int32_t, int) {
  return 0;
}

// Returning without bytes or a status makes readBlock record the end of the data, so a stream that
// does not override this reads as empty.
int vStream::fillBuffer() {
  return 1;
}

// The object must have come from new, and the caller must not touch it afterwards.
void vStream::release() {
  delete this;
}

bool vStream::setBufferSize(uint32_t n) {
  // Size 0 returns the stream to unbuffered use, and any bytes still held are dropped.
  if (n == 0) {
    if (mode & modeOwnBuffer) vFree(buffer);
    buffer = nullptr;
    capacity = 0;
    index = fill = 0;
    mode &= ~modeOwnBuffer;
    return true;
  }
  // An owned buffer is resized so that its bytes survive. The result stays in a local until it is
  // known to be good, so a failure leaves buffer and capacity as they were.
  void* p = (mode & modeOwnBuffer) ? vRealloc(buffer, n) : vAlloc(n);
  if (!p) {
    check(false, erInsufMemory, nullptr, int32_t(n));
    return false;
  }
  buffer = static_cast<uint8_t*>(p);
  capacity = n;
  mode |= modeOwnBuffer;
  // After shrinking, both marks must stay inside the new size: with index 10 and fill 100, a size
  // of 64 leaves fill at 64.
  index = std::min(index, n);
  fill = std::min(fill, n);
  return true;
}

void vStream::setMode20000(bool on) {
  if (on)
    mode |= modeLineLF;
  else
    mode &= ~modeLineLF;
}

// Hands out at most what one refill leaves in the buffer, so a short count is normal: with index
// 90 and fill 100, a request for 64 bytes returns 10. Callers that need the full count use
// readExact.
uint32_t vStream::readBlock(void* dst, uint32_t n) {
  if (dirty) flush(-1);
  if (n) std::memset(dst, 0, n);
  if (n == 0) return 0;

  // Without an own buffer the caller's memory serves as the buffer for this
  // one call: the device fills it directly.
  const bool borrowed = !isBuffered();
  // The ownership bit stays clear while the caller's memory is borrowed, so nothing here will free
  // it. The fields must be reset before returning, or the stream would keep a pointer into memory
  // it does not own.
  if (borrowed) {
    buffer = static_cast<uint8_t*>(dst);
    capacity = n;
    index = fill = 0;
  }

  while (index >= fill && !isError()) {
    fillBuffer();
    // A device that neither delivers nor reports would make this loop
    // forever; nothing more can come from it.
    if (index >= fill && !isError()) check(false, erEndOfFile, nullptr, 0);
  }

  uint32_t got = 0;
  // With a status set nothing is handed out, even if unread bytes are in the buffer; the caller
  // gets 0 and zeroed memory.
  if (!isError()) {
    got = std::min(n, fill - index);
    if (!borrowed) std::memcpy(dst, buffer + index, got);
    index += got;
    advance(got);
  }
  if (borrowed) {
    buffer = nullptr;
    capacity = 0;
    index = fill = 0;
  }
  return got;
}

// Repeats readBlock until n bytes are in. On failure the bytes already read stay consumed, and dst
// holds them up to that point. For n = 0 the result only tells whether a status is set.
bool vStream::readExact(void* dst, uint32_t n) {
  uint8_t* p = static_cast<uint8_t*>(dst);
  uint32_t got = 0;
  while (got < n) {
    uint32_t r = readBlock(p + got, n - got);
    if (isError() || r == 0) return false;
    got += r;
  }
  return !isError();
}

// Collects the bytes in the buffer and leaves it to flush to make room, either by emptying the
// buffer or by growing it. With a capacity of 1024 a block of 2500 goes through as 1024, 1024 and
// 452.
bool vStream::writeBlock(const void* src, uint32_t n) {
  if (isError()) return false;
  const uint8_t* p = static_cast<const uint8_t*>(src);

  // A block larger than the buffer goes through in buffer-sized pieces.
  while (capacity > 0 && n > capacity) {
    uint32_t piece = capacity;
    if (!writeBlock(p, piece)) return false;
    p += piece;
    n -= piece;
  }

  while (capacity - index < n && !isError()) {
    uint32_t room = capacity - index;
    // Asks only for the missing bytes. With 24 free and 100 to write it passes 76, and the loop
    // then measures the room again because flush may do its work in either way.
    flush(int32_t(n - room));
    if (capacity - index == room && !isError()) {
      // Nothing was made room for: a stream without a buffer gets one (no
      // byte is lost and nothing loops); a device that cannot take its
      // buffered bytes fails the write.
      if (capacity == 0 && index == 0) {
        // At least one copy block is allocated, so a first write of 4 bytes does not leave a
        // 4-byte buffer that must be flushed for each later number.
        if (!setBufferSize(std::max(n, kCopyBlock))) return false;
      } else {
        check(false, erFileWrite, nullptr, 0);
      }
    }
  }

  dirty = 1;
  if (isError()) return false;
  if (n) {
    std::memcpy(buffer + index, p, n);
    index += n;
    advance(n);
  }
  return true;
}

// After a move inside the buffer the device still stands at the end of the buffered data. Position
// minus index is the device place of the buffer's first byte: position 110 with index 30 sends it
// to 80.
bool vStream::baseFlush() {
  if (mode & modeSeekPending) {
    rawSeek(position - int32_t(index), 0);
    mode &= ~modeSeekPending;
  }
  dirty = 0;
  return true;
}

bool vStream::flush(int32_t) {
  return baseFlush();
}

// Stays inside the buffer when the target lies there and otherwise moves the device. With position
// 100, index 20 and fill 50, the buffer covers 80 to 130, and a target of 90 just sets index to
// 10.
int32_t vStream::seek(int32_t offset, int whence) {
  if (dirty) {
    flush(-1);
  } else if (isBuffered()) {
    // A relative move that leaves the buffer must allow for the bytes read ahead. With 30 unread
    // and the device at 130, a move of 40 from position 100 becomes 10 for the device, which ends
    // at 140.
    if (whence == 1) {
      const uint32_t unread = fill - index;
      if ((offset >= 0 && uint32_t(offset) <= unread) ||
          (offset < 0 && int64_t(index) + offset >= 0)) {
        index = uint32_t(int64_t(index) + offset);
        position += offset;
        mode |= modeSeekPending;
        return position;
      }
      // The device stands at the end of the buffered data.
      offset -= int32_t(unread);
    } else if (whence == 0) {
      const int64_t start = int64_t(position) - index;
      const int64_t end = int64_t(position) + (fill - index);
      if (offset >= start && offset <= end) {
        index = uint32_t(int64_t(index) + (offset - position));
        position = offset;
        mode |= modeSeekPending;
        return offset;
      }
    }
  }
  // The buffered bytes no longer match the new device place, and a pending move is overtaken by
  // the real one, so both are cleared before rawSeek.
  index = fill = 0;
  mode &= ~modeSeekPending;
  int32_t r = rawSeek(offset, whence);
  if (r >= 0) {
    position = r;
    return r;
  }
  return -1;
}

void vStream::unget(uint8_t byte) {
  if (index > 0 && isBuffered()) {
    --index;
    --position;
    buffer[index] = byte;
  } else {
    // At the start of the buffer, or without one, the stream only steps back; the byte is not
    // stored, and the next read takes whatever the device holds there.
    seek(-1, 1);
  }
}

vString vStream::getName() {
  return vString();
}

bool vStream::available() {
  return fill > index;
}

int32_t vStream::getPosition() {
  return position;
}

// The place is noted first and restored afterwards. For a device-backed stream the trip to the end
// can discard the read-ahead, so this is not a free query.
int32_t vStream::getSize() {
  int32_t here = getPosition();
  int32_t size = seek(0, 2);
  seek(here, 0);
  return size;
}

bool vStream::close() {
  bool ok = true;
  if (dirty) ok = flush(-1);
  index = fill = 0;
  position = 0;
  mode &= ~modeSeekPending;
  // The status is cleared last, after the flush has had its chance to fail, so the return value is
  // the only trace of a failed final write.
  clearError();
  return ok;
}

int vStream::getHandle() {
  return 0;
}

// ---- typed reading and writing (little-endian)

bool vStream::readLong(uint32_t& v) {
  uint8_t b[4];
  // Zeroed before the read, so a failure yields 0 and not a leftover value. The overloads that
  // return the number rely on this and leave their own variable unset.
  v = 0;
  if (!readExact(b, 4)) return false;
  v = loadU32(b);
  return true;
}

bool vStream::readInt(int32_t& v) {
  uint32_t u = 0;
  bool ok = readLong(u);
  v = int32_t(u);
  return ok;
}

bool vStream::readWord(uint16_t& v) {
  uint8_t b[2];
  v = 0;
  if (!readExact(b, 2)) return false;
  v = uint16_t(b[0] | b[1] << 8);
  return true;
}

bool vStream::readByte(uint8_t& v) {
  v = 0;
  return readExact(&v, 1);
}

int32_t vStream::readInt() {
  int32_t v;
  readInt(v);
  return v;
}

uint32_t vStream::readLong() {
  uint32_t v;
  readLong(v);
  return v;
}

uint16_t vStream::readWord() {
  uint16_t v;
  readWord(v);
  return v;
}

uint8_t vStream::readByte() {
  uint8_t v;
  readByte(v);
  return v;
}

bool vStream::writeInt(uint32_t v) {
  const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  return writeBlock(b, 4);
}

bool vStream::writeWord(uint16_t v) {
  const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
  return writeBlock(b, 2);
}

bool vStream::writeByte(uint8_t v) {
  return writeBlock(&v, 1);
}

bool vStream::writeChar(char c) {
  return writeBlock(&c, 1);
}

bool vStream::writeInt64(uint64_t v) {
  uint8_t b[8];
  // The lowest byte goes first: i = 0 writes bits 0 to 7 and i = 7 writes bits 56 to 63.
  for (int i = 0; i < 8; ++i) b[i] = uint8_t(v >> (8 * i));
  return writeBlock(b, 8);
}

bool vStream::writeText(const char* text) {
  uint32_t len = text ? uint32_t(std::strlen(text)) : 0;
  if (!writeInt(len)) return false;
  return len == 0 || writeBlock(text, len);
}

bool vStream::writeString(const vString& s) {
  uint32_t len = uint32_t(s.getLength());
  if (!writeInt(len)) return false;
  return len == 0 || writeBlock(s.c_str(), len);
}

// Reads in pieces that double what is held: for n = 200000 the block is 65536, then 131072, then
// 200000 bytes long. On every failure the partial block is freed here, so the caller owns
// something only when the result is not null.
void* vStream::readAlloc(uint32_t n, uint32_t extra) {
  if (n > vMaxReadLength) {
    check(false, erFileRead, nullptr, int32_t(n));
    return nullptr;
  }
  // The block grows with the bytes that really arrive: a length that promises
  // more than the data holds ends in end-of-data after at most twice the
  // data's size has been allocated.
  uint32_t have = std::min(n, kFirstPiece);
  // The size is at least 1, so that n = 0 with no extra still gives a block and null keeps meaning
  // failure.
  uint8_t* block = static_cast<uint8_t*>(vAlloc(std::max<size_t>(size_t(have) + extra, 1)));
  if (!block) {
    check(false, erInsufMemory, nullptr, int32_t(have + extra));
    return nullptr;
  }
  uint32_t got = 0;
  while (got < n) {
    if (got == have) {
      uint32_t next = uint32_t(std::min<uint64_t>(n, uint64_t(have) * 2));
      void* p = vRealloc(block, size_t(next) + extra);
      if (!p) {
        vFree(block);
        check(false, erInsufMemory, nullptr, int32_t(next + extra));
        return nullptr;
      }
      block = static_cast<uint8_t*>(p);
      have = next;
    }
    if (!readExact(block + got, have - got)) {
      vFree(block);
      return nullptr;
    }
    got = have;
  }
  if (extra) std::memset(block + n, 0, extra);
  return block;
}

char* vStream::readText(uint32_t maxLength) {
  uint32_t len;
  if (!readLong(len)) return nullptr;
  // The limit counts the terminator: a maximum of 16 accepts up to 15 characters. A length of 0
  // gives a one-byte block holding the terminator, not null.
  if (maxLength && len >= maxLength) {
    check(false, erFileRead, nullptr, int32_t(len));
    return nullptr;
  }
  return static_cast<char*>(readAlloc(len, 1));
}

bool vStream::readString(vString& s, uint32_t maxLength) {
  s.clear();
  uint32_t len;
  if (!readLong(len)) return false;
  if ((maxLength && len >= maxLength) || len >= vMaxReadLength) {
    check(false, erFileRead, nullptr, int32_t(len));
    return false;
  }
  // Grow the string with the data, as readAlloc does.
  uint32_t got = 0;
  while (got < len) {
    uint32_t have = got == 0 ? std::min(len, kFirstPiece)
                             : uint32_t(std::min<uint64_t>(len, uint64_t(got) * 2));
    if (uint32_t(s.getLimit()) < have + 1 && !s.setLimit(int32_t(have + 1))) {
      // The string holds the reason (erInsufMemory); the read fails here.
      check(false, erInsufMemory, nullptr, int32_t(have + 1));
      s.clear();
      return false;
    }
    // Fetched again on each pass, after setLimit, so that the pointer belongs to the storage now
    // in use.
    char* items = s.getBuffer();
    if (!readExact(items + got, have - got)) {
      // The failed piece may have overwritten the old terminator, so one is put back after the
      // last complete piece before the string works out its length and is emptied.
      items[got] = 0;
      s.updateLength();
      s.clear();
      return false;
    }
    got = have;
    items[got] = 0;
    // The count includes the terminator, so 5 characters are set as 6.
    s.setCount(int32_t(got + 1));
  }
  return !isError();
}

int vStream::readLineByte(vString& s, uint32_t maxLength) {
  uint8_t c;
  if (readBlock(&c, 1) == 0) return -1;
  if (c == 0) return 0;
  if (c == '\n') {
    if (!(mode & modeLineLF)) {
      // Carriage returns are dropped only directly before the line feed, and all of them:
      // "ab\r\r\n" gives "ab", while one in the middle of a line stays. A line ended by a zero
      // byte keeps its carriage returns.
      int32_t len = s.getLength();
      while (len > 0 && s.c_str()[len - 1] == '\r') --len;
      s.truncate(len);
    }
    return 0;
  }
  s.appendChar(char(c));
  if (maxLength && uint32_t(s.getLength()) > maxLength) {
    check(false, erFileRead, nullptr, 0);
    return -1;
  }
  return 1;
}

// If the data ends without a line feed the result is false, but s still holds the characters read,
// so a caller that accepts an unfinished last line must look at s too.
bool vStream::readLine(vString& s, uint32_t maxLength) {
  s.clear();
  for (;;) {
    const int step = readLineByte(s, maxLength);
    if (step <= 0) return step == 0;
  }
}

bool vStream::writeLine(const char* text) {
  if (text && *text && !writeBlock(text, uint32_t(std::strlen(text)))) return false;
  return writeNewLine();
}

bool vStream::writeNewLine() {
  if (mode & modeLineLF) return writeBlock("\n", 1);
  return writeBlock("\r\n", 2);
}

// ---- copies

bool vStream::copyTo(vStream* target, int32_t n, vProgressSink* sink) {
  uint8_t* block = static_cast<uint8_t*>(vAlloc(kCopyBlock));
  if (!block) {
    check(false, erInsufMemory, nullptr, int32_t(kCopyBlock));
    return false;
  }
  int64_t remaining = n;
  while (!isError() && (n < 0 || remaining > 0)) {
    uint32_t want = n < 0 ? kCopyBlock : uint32_t(std::min<int64_t>(kCopyBlock, remaining));
    uint32_t got = readBlock(block, want);
    if (got == 0) {
      // The loop test sees the status; a stream that gives nothing and
      // reports nothing has ended.
      if (!isError()) break;
      continue;
    }
    target->writeBlock(block, got);
    if (sink && sink->step(this, int32_t(got)) == 0) {
      check(false, erUserBreak, nullptr, 0);
      break;
    }
    // A failed write is known only to the target. Taking over its status ends the loop and makes
    // the result false.
    copyError(*target);
    remaining -= got;
  }
  vFree(block);
  if (isEndOfFile()) clearError();
  return !isError();
}

bool vStream::copyFrom(vStream* source, int32_t n, vProgressSink* sink) {
  uint8_t* block = static_cast<uint8_t*>(vAlloc(kCopyBlock));
  if (!block) {
    check(false, erInsufMemory, nullptr, int32_t(kCopyBlock));
    return false;
  }
  int64_t remaining = n;
  while (!isError() && (n < 0 || remaining > 0)) {
    uint32_t want = n < 0 ? kCopyBlock : uint32_t(std::min<int64_t>(kCopyBlock, remaining));
    uint32_t got = source->readBlock(block, want);
    // The sink is asked before the block is written, so a refusal leaves that block out; in copyTo
    // it has already gone to the target. What was written earlier is flushed before the break is
    // recorded.
    if (sink && sink->step(this, int32_t(got)) == 0) {
      flush(-1);
      check(false, erUserBreak, nullptr, 0);
      break;
    }
    copyError(*source);
    if (got == 0) {
      // A source that gives nothing and reports nothing has ended.
      if (!isError()) break;
      continue;
    }
    writeBlock(block, got);
    remaining -= got;
  }
  vFree(block);
  // End of data is forgiven only for an open-ended copy. With n = 100 and a source that reports
  // its end after 60 bytes, the status stays and the result is false.
  if (n < 0 && isEndOfFile()) clearError();
  return !isError();
}

// ---------------------------------------------------------------- vPipeStream

vPipeStream::vPipeStream(vStream* downstream, uint32_t cap) : vStream(cap), pipe(downstream) {
  if (pipe && pipe->isError()) copyError(*pipe);
}

vPipeStream::~vPipeStream() = default;

// With index 20 and fill 50 the downstream is moved back 30 bytes. Afterwards this stream has no
// downstream, so reads give 0 and writes return false.
vStream* vPipeStream::getPipe() {
  if (!pipe) return nullptr;
  if (dirty) {
    flush(-1);
  } else if (fill > index) {
    pipe->seek(-int32_t(fill - index), 1);
  }
  index = fill = 0;
  return __atomic_exchange_n(&pipe, nullptr, __ATOMIC_ACQ_REL);
}

// Goes straight to the downstream without using the own buffer; that buffer is there for derived
// filters. The downstream's status is taken over after each call, so an error or end of data shows
// on this stream as well.
uint32_t vPipeStream::readBlock(void* dst, uint32_t n) {
  if (n) std::memset(dst, 0, n);
  if (isError() || !pipe) return 0;
  uint32_t r = pipe->readBlock(dst, n);
  copyError(*pipe);
  return r;
}

bool vPipeStream::writeBlock(const void* src, uint32_t n) {
  if (isError() || !pipe) return false;
  bool ok = pipe->writeBlock(src, n);
  copyError(*pipe);
  return ok && !isError();
}

bool vPipeStream::flush(int32_t n) {
  baseFlush();
  if (pipe) {
    pipe->flush(n);
    copyError(*pipe);
  }
  return !isError();
}

bool vPipeStream::close() {
  // The own flush runs before the downstream closes, because it still has to write into it. In the
  // return below, the downstream's close is called first so that a failed flush cannot skip it.
  bool ok = vStream::close();
  if (!pipe) return ok && !isError();
  return pipe->close() && ok;
}

int32_t vPipeStream::getSize() {
  return pipe ? pipe->getSize() : 0;
}

// Derived from the downstream, which stands past the bytes read ahead: at 150 with 30 unread here,
// the answer is 120.
int32_t vPipeStream::getPosition() {
  if (!pipe) return position;
  int32_t p = pipe->getPosition();
  if (p < 0) return -1;
  if (dirty) return p;
  return p - int32_t(fill - index);
}

int32_t vPipeStream::seek(int32_t offset, int whence) {
  // Pending output is finished first. Otherwise a relative move is corrected for the bytes read
  // ahead, and this must happen before resetBuffer sets fill and index to 0.
  if (dirty)
    flush(-1);
  else if (whence == 1)
    offset -= int32_t(fill - index);
  resetBuffer();
  if (!pipe) {
    check(false, erSeek, nullptr, offset);
    return -1;
  }
  int32_t r = pipe->seek(offset, whence);
  copyError(*pipe);
  // A stream read to its end can be moved back and read again.
  if (r >= 0 && isEndOfFile()) clearError();
  return isError() ? -1 : r;
}

void vPipeStream::unget(uint8_t byte) {
  if (index > 0 && isBuffered()) {
    // Position is not touched here, since getPosition works from the downstream's place and the
    // unread count.
    --index;
    buffer[index] = byte;
  } else if (pipe) {
    pipe->unget(byte);
  }
}

void vPipeStream::release() {
  // Finishes pending output and lets go of the downstream, which stays alive for its owner.
  getPipe();
  delete this;
}

// In vStream this method is not virtual, so a call through a vStream pointer does not reach a
// filter's override.
void vPipeStream::resetBuffer() {
  index = fill = 0;
}

// ---------------------------------------------------------------- vMemStream

vMemStream::vMemStream(uint32_t cap, uint32_t grow) : vStream(cap), growth(grow) {}

vMemStream::vMemStream(void* data, uint32_t size, uint32_t grow) : vStream(0), growth(grow) {
  attach(data, size);
}

// The block must come from vAlloc, since the stream will resize and free it, and must not be the
// current buffer, which is freed first. The whole block counts as content and is read from the
// start.
void vMemStream::attach(void* data, uint32_t size) {
  if (mode & modeOwnBuffer) vFree(buffer);
  buffer = static_cast<uint8_t*>(data);
  capacity = fill = data ? size : 0;
  index = 0;
  position = 0;
  dirty = 0;
  mode &= ~modeSeekPending;
  if (data)
    mode |= modeOwnBuffer;
  else
    mode &= ~modeOwnBuffer;
}

void* vMemStream::detach(uint32_t* size) {
  // The size reported is the content's; the block itself may be larger.
  if (size) *size = fill;
  void* p = buffer;
  buffer = nullptr;
  capacity = fill = index = 0;
  position = 0;
  dirty = 0;
  mode &= ~(modeOwnBuffer | modeSeekPending);
  return p;
}

// Shrinking only lowers fill and keeps the allocation. An index beyond the new end goes back to 0,
// not to the end: with index 80, reserve(50) restarts at 0, while index 30 stays.
bool vMemStream::reserve(uint32_t n) {
  if (n > capacity) {
    void* p = buffer ? vRealloc(buffer, n) : vAlloc(n);
    if (!p) {
      check(false, erInsufMemory, nullptr, int32_t(n));
      return false;
    }
    buffer = static_cast<uint8_t*>(p);
    capacity = n;
    mode |= modeOwnBuffer;
  }
  // New content bytes are zero rather than whatever the heap held.
  if (n > fill) std::memset(buffer + fill, 0, n - fill);
  fill = n;
  if (index > n) index = 0;
  position = int32_t(index);
  return true;
}

bool vMemStream::readLine(vString& s, uint32_t maxLength) {
  // A class made from this one may read through readBlock otherwise.
  if (typeid(*this) != typeid(vMemStream)) return vStream::readLine(s, maxLength);
  s.clear();
  for (;;) {
    // What readBlock would hand out byte by byte: the buffered bytes up to
    // the line's end or a zero, at most one past the length allowed.
    if (isBuffered() && !dirty && index < fill && !isError()) {
      const uint8_t* from = buffer + index;
      uint32_t run = 0;
      while (run < fill - index && from[run] != '\n' && from[run] != 0) ++run;
      // Allows one byte more than the limit so that an overlong line is noticed. The difference is
      // at least 1, because a line already past maxLength has returned.
      if (maxLength) run = std::min(run, maxLength + 1 - uint32_t(s.getLength()));
      if (run > 0) {
        s.append(reinterpret_cast<const char*>(from), int32_t(run));
        index += run;
        advance(run);
        if (maxLength && uint32_t(s.getLength()) > maxLength) {
          check(false, erFileRead, nullptr, 0);
          return false;
        }
        continue;
      }
    }
    // Reached at a line feed, at a zero, at the end of the content, or when the buffer cannot be
    // used directly. readLineByte then ends the line or sets the status just as in the base.
    const int step = readLineByte(s, maxLength);
    if (step <= 0) return step == 0;
  }
}

// The whole content is already in the buffer, so running out of bytes is the end of the data.
int vMemStream::fillBuffer() {
  check(false, erEndOfFile, nullptr, 0);
  return 0;
}

int32_t vMemStream::seek(int32_t offset, int whence) {
  if (dirty) baseFlush();
  int64_t target;
  switch (whence) {
    case 0:
      target = offset;
      break;
    case 1:
      target = int64_t(index) + offset;
      break;
    case 2:
      target = int64_t(fill) + offset;
      break;
    default:
      target = -1;
      break;
  }
  // Through the check rule: a valid seek clears an end-of-data status, and
  // while a severe input/output error is held every seek is refused.
  if (!check(target >= 0 && target <= int64_t(fill), erSeek, nullptr, int32_t(target))) return -1;
  index = uint32_t(target);
  position = int32_t(target);
  return position;
}

// For n above 0 this grows the buffer instead of emptying it. With growth 1024 and n = 100, a
// capacity of 1024 becomes 2048 and one of 10000 becomes 15000. A growth of 0 makes the size
// fixed, and the upper bound keeps offsets within the signed 32-bit position.
bool vMemStream::flush(int32_t n) {
  baseFlush();
  if (n <= 0) return true;
  // Room for n more bytes: at least one growth step, and geometric for
  // large contents so that long runs of small writes stay linear.
  uint64_t want = std::max<uint64_t>(uint64_t(capacity) + uint64_t(n), uint64_t(capacity) + growth);
  want = std::max<uint64_t>(want, uint64_t(capacity) + capacity / 2);
  if (growth == 0 || want > 0x7FFFFFFF) {
    check(false, erInsufMemory, nullptr, int32_t(std::min<uint64_t>(want, 0x7FFFFFFF)));
    return false;
  }
  void* p = buffer ? vRealloc(buffer, size_t(want)) : vAlloc(size_t(want));
  if (!p) {
    check(false, erInsufMemory, nullptr, int32_t(want));
    return false;
  }
  buffer = static_cast<uint8_t*>(p);
  capacity = uint32_t(want);
  mode |= modeOwnBuffer;
  return true;
}

bool vMemStream::writeBlock(const void* src, uint32_t n) {
  // Grow once for the whole block rather than in buffer-sized pieces.
  if (!isError() && n > capacity - index && !flush(int32_t(n - (capacity - index)))) return false;
  if (!vStream::writeBlock(src, n)) return false;
  // The content ends where the last write ended: 4 bytes written at index 10 of a 100-byte content
  // leave a size of 14.
  fill = index;
  return true;
}

void vMemStream::release() {
  detach(nullptr);
  delete this;
}
