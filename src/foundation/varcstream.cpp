#include "foundation/varcstream.h"

#include <cstdlib>
#include <cstring>
#include <vector>

// ------------------------------------------------------------------ vArcStream

vArcStream::vArcStream(vStream* downstream, uint32_t capacity) : vPipeStream(downstream, capacity) {
  z.zalloc = vZAlloc;
  z.zfree = vZFree;
  z.opaque = nullptr;
  if (!vASSERT(buffer != nullptr)) setError(erInsufMemory, nullptr, int32_t(capacity));
}

vArcStream::~vArcStream() {
  // The derived destructors have finished the output and ended the codec.
  if (pipe != nullptr) {
    pipe->close();
    delete pipe;
    pipe = nullptr;
  }
}

bool vArcStream::close() {
  bool ok = vPipeStream::close();
  fed = false;
  streamEnded = false;
  return ok;
}

bool vArcStream::passDown(uint32_t produced) {
  if (produced == 0) return !isError();
  if (pipe == nullptr) {
    setError(erFileWrite);
    return false;
  }
  if (!pipe->writeBlock(buffer, produced) || pipe->isError()) copyError(*pipe);
  return !isError();
}

bool vArcStream::writeBlock(const void* src, uint32_t n) {
  if (isError()) return false;
  dirty = 1;
  if (n == 0) return true;
  fed = true;
  z.next_in = static_cast<Bytef*>(const_cast<void*>(src));
  z.avail_in = n;
  int ret = Z_OK;
  while (z.avail_in > 0 && !isError() && ret == Z_OK) {
    z.next_out = buffer;
    z.avail_out = capacity;
    ret = process(Z_NO_FLUSH);
    if (ret >= 0) passDown(capacity - z.avail_out);
  }
  z.next_in = nullptr;
  z.avail_in = 0;
  if (ret == Z_STREAM_END && !isError()) {
    // Only inflate ends its stream while being written to.
    if (pipe != nullptr) {
      pipe->setError(erEndOfFile);
      copyError(*pipe);
    } else {
      setError(erEndOfFile);
    }
  }
  if (!isError()) position += int32_t(n);
  return !isError();
}

bool vArcStream::flush(int32_t n) {
  // An empty input gives no output at all, not even a zlib header; and a
  // flush of such a stream is not forwarded either.
  if (!fed) {
    dirty = 0;
    return !isError();
  }
  if (n >= 0) {
    if (pipe != nullptr && (!pipe->flush(n) || pipe->isError())) copyError(*pipe);
    return !isError();
  }
  int ret = Z_OK;
  uint32_t produced = 0;
  while (!isError()) {
    z.next_in = nullptr;
    z.avail_in = 0;
    z.next_out = buffer;
    z.avail_out = capacity;
    ret = process(Z_FINISH);
    produced = capacity - z.avail_out;
    if (ret != Z_OK) break;
    if (!passDown(produced)) break;
    produced = 0;
  }
  if (ret == Z_STREAM_END && !isError() && produced > 0 && pipe != nullptr) {
    if (pipe->writeBlock(buffer, produced)) pipe->flush(n);
    copyError(*pipe);
  }
  // Ready for a new, independent zlib stream.
  resetBuffer();
  dirty = 0;
  return !isError();
}

uint32_t vArcStream::readBlock(void* dst, uint32_t n) {
  if (isEndOfFile()) return 0;
  if (dirty) flush(-1);
  if (n == 0 || isError()) return 0;
  if (streamEnded) {
    setError(erEndOfFile);
    return 0;
  }
  for (;;) {
    bool atEnd = false;
    // Refill when no input is left. One byte stays behind the read
    // position, so that a step back by one byte stays inside the buffer.
    while (index >= fill && !isError()) {
      if (fill > 0) {
        buffer[0] = buffer[fill - 1];
        index = fill = 1;
      }
      if (pipe == nullptr) {
        atEnd = true;
        break;
      }
      uint32_t got = pipe->readBlock(buffer + index, capacity - index);
      fill += got;
      if (pipe->isError()) {
        if (pipe->isEndOfFile()) {
          pipe->clearError();
          atEnd = true;
          break;
        }
        copyError(*pipe);
      } else if (got == 0) {
        atEnd = true; // neither bytes nor a status: nothing more comes
        break;
      }
    }
    if (isError()) return 0;
    fed = true;
    z.next_in = buffer + index;
    z.avail_in = fill - index;
    z.next_out = static_cast<Bytef*>(dst);
    z.avail_out = n;
    const uint32_t before = index;
    int ret = process(atEnd ? Z_FINISH : Z_NO_FLUSH);
    index = fill - z.avail_in;
    z.next_in = nullptr;
    z.avail_in = 0;
    uint32_t produced = n - z.avail_out;
    // A call that neither took input nor gave output would be repeated
    // forever: whatever the codec says, the stream cannot go on.
    if (!isError() && ret != Z_STREAM_END && produced == 0 && index == before)
      setError(erDearchive, nullptr, 0);
    if (isError()) return 0;
    if (ret == Z_STREAM_END) {
      streamEnded = true;
      if (produced == 0) {
        setError(erEndOfFile);
        return 0;
      }
    } else if (uint32_t missing = missingTrailerBytes(); missing > 0 && pipe != nullptr) {
      // The data is complete: read exactly the check bytes still
      // missing, never a buffer's worth, so that nothing after the
      // compressed stream is taken from the downstream.
      if (capacity - fill < missing) {
        // Make room: keep the unread input and the byte behind it.
        const uint32_t unread = fill - index;
        const uint32_t keep = index > 0 ? unread + 1 : unread;
        std::memmove(buffer, buffer + fill - keep, keep);
        fill = keep;
        index = keep - unread;
      }
      uint32_t got = 0;
      while (got < missing) {
        uint32_t r = pipe->readBlock(buffer + fill + got, missing - got);
        got += r;
        if (r == 0 || pipe->isError()) break;
      }
      fill += got;
      if (pipe->isError()) {
        // A trailer cut short shows as a damaged stream on the next call.
        if (pipe->isEndOfFile()) {
          pipe->clearError();
        } else {
          copyError(*pipe);
          return 0;
        }
      }
    }
    if (produced > 0) {
      position += int32_t(produced);
      return produced;
    }
  }
}

// -------------------------------------------------------------- vDeflateStream

namespace {

// The storage packs many small sets, each through a deflate state of its own:
// a state takes about 400 KB in five blocks, and taking them fresh from the
// system (pages faulted in and zero-filled, then handed back with a trim of
// the heap) cost far more than packing a few hundred bytes. The blocks of a
// finished state are kept for the thread's next one. zlib clears what it
// reads before it reads it (the hash heads at every reset, the window past
// its data), so a kept block is handed out as it is; a new block comes
// zero-filled as every other block of the codec.
class DeflateBlocks {
 public:
  DeflateBlocks() { alive = true; }
  ~DeflateBlocks() {
    alive = false;
    for (Header* block : kept) std::free(block);
  }
  void* take(size_t bytes) {
    for (size_t i = 0; i < kept.size(); ++i) {
      if (kept[i]->bytes != bytes) continue;
      Header* block = kept[i];
      kept[i] = kept.back();
      kept.pop_back();
      return block + 1;
    }
    if (bytes > kMaxBytes) return nullptr;
    auto* block = static_cast<Header*>(std::calloc(1, sizeof(Header) + bytes));
    if (block == nullptr) return nullptr;
    block->bytes = bytes;
    return block + 1;
  }
  void give(void* address) {
    if (address == nullptr) return;
    Header* block = static_cast<Header*>(address) - 1;
    if (!alive || kept.size() >= kKept) {
      std::free(block);
      return;
    }
    kept.push_back(block);
  }

 private:
  struct alignas(16) Header {
    size_t bytes;
  };
  static constexpr size_t kKept = 16;
  // False once the thread's cache is gone (a stream destroyed later, at the
  // thread's or the program's end, frees its blocks itself).
  static thread_local bool alive;
  static constexpr size_t kMaxBytes = size_t(1) << 30;
  std::vector<Header*> kept;
};

thread_local bool DeflateBlocks::alive = false;
thread_local DeflateBlocks deflateBlocks;

void* takeDeflateBlock(void*, unsigned count, unsigned size) {
  return deflateBlocks.take(size_t(count ? count : 1) * size_t(size ? size : 1));
}

void giveDeflateBlock(void*, void* block) {
  deflateBlocks.give(block);
}

} // namespace

vDeflateStream::vDeflateStream(vStream* downstream, int level, uint32_t capacity, int windowBits)
    : vArcStream(downstream, capacity) {
  z.zalloc = takeDeflateBlock;
  z.zfree = giveDeflateBlock;
  if (deflateInit2(&z, level, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY) == Z_OK) {
    codecReady = true;
  } else {
    setError(erInsufMemory, nullptr, 65535);
  }
}

vDeflateStream::~vDeflateStream() {
  if (pipe != nullptr && dirty && !isError()) flush(-1);
  if (codecReady) deflateEnd(&z);
  codecReady = false;
}

int vDeflateStream::process(int flushMode) {
  if (!codecReady) {
    setError(erArchive);
    return Z_STREAM_ERROR;
  }
  int ret = deflate(&z, flushMode);
  // Z_BUF_ERROR only says that a full output area stopped progress.
  if (ret == Z_BUF_ERROR && z.avail_out == 0) ret = Z_OK;
  if (ret < 0) setError(erArchive, nullptr, 0);
  return ret;
}

void vDeflateStream::restart(vStream* downstream) {
  clearError();
  resetBuffer();
  dirty = 0;
  position = 0;
  pipe = downstream;
  if (!codecReady) setError(erInsufMemory, nullptr, 65535);
}

void vDeflateStream::resetBuffer() {
  if (codecReady && deflateReset(&z) != Z_OK) setError(erArchive, nullptr, 0);
  vPipeStream::resetBuffer();
  index = fill = 0;
  fed = false;
  streamEnded = false;
}

// -------------------------------------------------------------- vInflateStream

vInflateStream::vInflateStream(vStream* downstream, uint32_t capacity, int windowBits)
    : vArcStream(downstream, capacity), windowBits(windowBits) {
  if (inflateInit2(&z, windowBits) == Z_OK) {
    codecReady = true;
  } else {
    setError(erInsufMemory, nullptr, 65535);
  }
}

vInflateStream::~vInflateStream() {
  if (pipe != nullptr && dirty && !isError()) flush(-1);
  if (codecReady) inflateEnd(&z);
  codecReady = false;
}

int vInflateStream::process(int flushMode) {
  if (!codecReady) {
    setError(erDearchive);
    return Z_STREAM_ERROR;
  }
  // Z_BLOCK in place of Z_NO_FLUSH: inflate then stops right after the last
  // block, where missingTrailerBytes can see that only the trailer is left.
  int ret = inflate(&z, flushMode == Z_NO_FLUSH ? Z_BLOCK : flushMode);
  // With Z_FINISH, Z_BUF_ERROR also means "output area full"; only with room
  // left is it a stream that ends too early.
  if (ret == Z_BUF_ERROR && z.avail_out == 0) ret = Z_OK;
  // A stream made with a preset dictionary cannot be read on: no dictionary
  // is ever given, and inflate would answer the same on every call.
  if (ret == Z_NEED_DICT) ret = Z_DATA_ERROR;
  if (ret < 0) setError(erDearchive, nullptr, 0);
  return ret;
}

void vInflateStream::resetBuffer() {
  if (codecReady && inflateReset(&z) != Z_OK) setError(erDearchive, nullptr, 0);
  vPipeStream::resetBuffer();
  index = fill = 0;
  fed = false;
  streamEnded = false;
}

uint32_t vInflateStream::missingTrailerBytes() const {
  // zlib reports in data_type: +64 when the last block has been seen, +128
  // when it stopped at a block boundary, low bits the bits held back. Both
  // flags together: the last block is complete and the trailer comes next.
  if (windowBits <= 0 || windowBits > 15) return 0; // raw deflate; gzip is not read here
  if ((z.data_type & 0xC0) != 0xC0) return 0;
  const uint32_t held = uint32_t(z.data_type & 0x3F) / 8; // whole bytes already taken
  const uint32_t have = uint32_t(fill - index) + held;
  return have >= 4 ? 0 : 4 - have;
}
