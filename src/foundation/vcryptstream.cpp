// The DES calls are deprecated in OpenSSL 3 but stay in libcrypto; the coding
// streams' format is built on them and needs no provider.
#define OPENSSL_SUPPRESS_DEPRECATED 1

#include "foundation/vcryptstream.h"

#include <cstdlib>
#include <cstring>

#include <openssl/crypto.h>

namespace {

// Filler bytes of the padding: their values carry no meaning (they are dropped
// when deciphering), so the C runtime's generator does.
uint8_t fillerByte() {
  return uint8_t(std::rand() & 0xFF);
}

} // namespace

// ---------------------------------------------------------------- vCryptStream

vCryptStream::vCryptStream(vStream* downstream, const char* passPhrase)
    : vPipeStream(downstream, bufferSize), room(bufferSize) {
  DES_cblock key1;
  DES_cblock key2;
  DES_string_to_2keys(passPhrase != nullptr ? passPhrase : "", &key1, &key2);
  // No parity or weak-key checks: the keys are what the derivation gives.
  DES_set_key_unchecked(&key1, &k1);
  DES_set_key_unchecked(&key2, &k2);
  OPENSSL_cleanse(key1, sizeof key1);
  OPENSSL_cleanse(key2, sizeof key2);
  std::memset(v1, 0, sizeof v1);
  std::memset(v2, 0, sizeof v2);
  // 8 bytes more than the buffer: a run handed on at the end may carry the
  // plaintext of the block held back after a full buffer.
  work = static_cast<uint8_t*>(vAlloc(bufferSize + 8));
  if (work == nullptr) setError(erInsufMemory, nullptr, int32_t(bufferSize));
}

vCryptStream::~vCryptStream() {
  // The derived destructors finish the text; an unfinished one (after a
  // failure) is not pushed on raw.
  if (pipe != nullptr) {
    pipe->close();
    delete pipe;
    pipe = nullptr;
  }
  if (work != nullptr) {
    OPENSSL_cleanse(work, bufferSize + 8);
    vFree(work);
  }
  if (buffer != nullptr && capacity > 0) OPENSSL_cleanse(buffer, capacity);
  OPENSSL_cleanse(&k1, sizeof k1);
  OPENSSL_cleanse(&k2, sizeof k2);
}

uint32_t vCryptStream::readBlock(void* dst, uint32_t n) {
  return vStream::readBlock(dst, n);
}

bool vCryptStream::writeBlock(const void* src, uint32_t n) {
  if (isError()) return false;
  if (!dirty) index = fill = 0;
  const uint8_t* p = static_cast<const uint8_t*>(src);
  const uint32_t step = room - 8;
  while (n > step) {
    if (!writeBlock(p, step)) return false;
    p += step;
    n -= step;
  }
  // A flush leaves fewer than 8 bytes behind, so room - 8 bytes always fit.
  while (room - index < n && !isError()) {
    if (!flush(int32_t(n + index))) break;
  }
  if (isError()) return false;
  dirty = 1;
  if (n > 0) std::memcpy(buffer + index, p, n);
  index += n;
  fill = index;
  position += int32_t(n);
  return true;
}

void vCryptStream::resetBuffer() {
  std::memset(v1, 0, sizeof v1);
  std::memset(v2, 0, sizeof v2);
  started = false;
  ended = false;
  vPipeStream::resetBuffer();
  index = fill = 0;
}

bool vCryptStream::close() {
  bool ok = vPipeStream::close();
  resetBuffer();
  return ok;
}

void vCryptStream::encipherRun(uint8_t* data, uint32_t n) {
  if (n == 0) return;
  DES_cblock chain1;
  DES_cblock chain2;
  std::memcpy(chain1, v1, 8);
  std::memcpy(chain2, v1, 8);
  // Pass 1 leaves in chain1 the last block it made; pass 2 (a CBC decrypt)
  // chains on its input, which is that same block.
  DES_ncbc_encrypt(data, data, long(n), &k1, &chain1, DES_ENCRYPT);
  DES_ncbc_encrypt(data, data, long(n), &k2, &chain2, DES_DECRYPT);
  std::memcpy(v1, chain1, 8);
  DES_ncbc_encrypt(data, data, long(n), &k1, &v2, DES_ENCRYPT);
}

void vCryptStream::decipherRun(uint8_t* data, uint32_t n) {
  if (n == 0) return;
  // The inverse passes: decrypt K1 (chain V2), encrypt K2 and decrypt K1
  // (both chaining on the blocks of the first enciphering pass, V1).
  DES_ncbc_encrypt(data, data, long(n), &k1, &v2, DES_DECRYPT);
  DES_cblock chain2;
  DES_cblock chain3;
  std::memcpy(chain2, v1, 8);
  std::memcpy(chain3, v1, 8);
  DES_ncbc_encrypt(data, data, long(n), &k2, &chain2, DES_ENCRYPT);
  DES_ncbc_encrypt(data, data, long(n), &k1, &chain3, DES_DECRYPT);
  std::memcpy(v1, chain2, 8);
}

uint32_t vCryptStream::readRun(uint32_t limit, bool& atEnd) {
  atEnd = false;
  if (pipe == nullptr) {
    atEnd = true;
    return 0;
  }
  uint32_t have = 0;
  while (have < limit) {
    uint32_t got = pipe->readBlock(work + have, limit - have);
    have += got;
    if (pipe->isError()) {
      if (pipe->isEndOfFile()) {
        pipe->clearError();
        atEnd = true;
      } else {
        copyError(*pipe);
      }
      break;
    }
    if (got == 0) { // a downstream that neither delivers nor reports
      atEnd = true;
      break;
    }
    if (have % 8 == 0) break;
  }
  return have;
}

bool vCryptStream::passDown(const uint8_t* data, uint32_t n, int32_t flushArg) {
  if (pipe == nullptr) return true;
  if (n > 0 && !pipe->writeBlock(data, n)) {
    copyError(*pipe);
    return false;
  }
  if (!pipe->flush(flushArg) || pipe->isError()) {
    copyError(*pipe);
    return false;
  }
  return !isError();
}

// ------------------------------------------------------------------ vEncStream

vEncStream::vEncStream(vStream* downstream, const char* passPhrase)
    : vCryptStream(downstream, passPhrase) {
  // 8 bytes stay free behind the data, for the padding.
  room = bufferSize - 8;
}

vEncStream::~vEncStream() {
  // Finish here, while the enciphering flush is still this class's.
  if (pipe != nullptr && dirty && !isError()) flush(-1);
}

bool vEncStream::flush(int32_t n) {
  baseFlush();
  if (isError()) return false;
  const bool finishing = n < 0;
  if (index == 0 && !(finishing && started)) {
    if (started) dirty = 1; // the text is still open: close must end it
    if (pipe == nullptr) return true;
    bool ok = pipe->flush(n);
    if (!ok || pipe->isError()) copyError(*pipe);
    return !isError();
  }
  uint32_t run;
  if (finishing) {
    // Pad: 7 - m filler bytes and the byte m; room keeps 8 bytes free.
    const uint32_t m = index % 8;
    for (uint32_t i = m; i < 7; ++i) buffer[index++] = fillerByte();
    buffer[index++] = uint8_t(m);
    run = index;
  } else {
    run = index & ~7u;
  }
  std::memcpy(work, buffer, run);
  encipherRun(work, run);
  const uint32_t rest = index - run;
  std::memmove(buffer, buffer + run, rest);
  index = fill = rest;
  if (run > 0) started = true;
  bool ok = passDown(work, run, n);
  if (finishing) {
    resetBuffer();
    dirty = 0;
  } else {
    dirty = 1;
  }
  return ok;
}

int vEncStream::fillBuffer() {
  index = fill = 0;
  if (ended || work == nullptr) {
    setError(erEndOfFile);
    return 0;
  }
  bool atEnd = false;
  uint32_t r = readRun(room, atEnd);
  if (isError()) return 0;
  if (!atEnd) {
    std::memcpy(buffer, work, r);
    encipherRun(buffer, r);
    started = true;
    fill = r;
    return 1;
  }
  if (r == 0 && !started) {
    ended = true;
    setError(erEndOfFile);
    return 0;
  }
  std::memcpy(buffer, work, r);
  const uint32_t m = r % 8;
  for (uint32_t i = m; i < 7; ++i) buffer[r++] = fillerByte();
  buffer[r++] = uint8_t(m);
  encipherRun(buffer, r);
  fill = r;
  std::memset(v1, 0, sizeof v1);
  std::memset(v2, 0, sizeof v2);
  started = false;
  ended = true;
  return 1;
}

// ------------------------------------------------------------------ vDecStream

vDecStream::vDecStream(vStream* downstream, const char* passPhrase)
    : vCryptStream(downstream, passPhrase) {
  std::memset(tail, 0, sizeof tail);
}

vDecStream::~vDecStream() {
  if (pipe != nullptr && dirty && !isError()) flush(-1);
  OPENSSL_cleanse(tail, sizeof tail);
}

void vDecStream::resetBuffer() {
  vCryptStream::resetBuffer();
  hasTail = false;
}

uint32_t vDecStream::releaseRun(const uint8_t* plain, uint32_t n, uint8_t* dst) {
  if (n == 0) return 0;
  uint32_t out = 0;
  if (hasTail) {
    std::memcpy(dst, tail, 8);
    out = 8;
  }
  std::memcpy(dst + out, plain, n - 8);
  out += n - 8;
  std::memcpy(tail, plain + n - 8, 8);
  hasTail = true;
  return out;
}

int32_t vDecStream::finishTail() {
  if (!hasTail) return 0;
  const uint8_t b = tail[7];
  hasTail = false;
  if (b > 7) {
    setError(erEncode, nullptr, b);
    return -1;
  }
  return b;
}

bool vDecStream::flush(int32_t n) {
  baseFlush();
  if (isError()) return false;
  const bool finishing = n < 0;
  if (index == 0 && !(finishing && hasTail)) {
    if (hasTail) dirty = 1;
    if (pipe == nullptr) return true;
    bool ok = pipe->flush(n);
    if (!ok || pipe->isError()) copyError(*pipe);
    return !isError();
  }
  if (finishing && index % 8 != 0) {
    setError(erEncode, nullptr, int32_t(index % 8));
    index = fill = 0;
    dirty = 0;
    return false;
  }
  const uint32_t run = index & ~7u;
  decipherRun(buffer, run);
  uint32_t out = releaseRun(buffer, run, work);
  const uint32_t rest = index - run;
  std::memmove(buffer, buffer + run, rest);
  index = fill = rest;
  if (finishing) {
    const int32_t b = finishTail();
    if (b < 0) {
      resetBuffer();
      dirty = 0;
      return false;
    }
    std::memcpy(work + out, tail, size_t(b));
    out += uint32_t(b);
  }
  bool ok = passDown(work, out, n);
  if (finishing) {
    resetBuffer();
    dirty = 0;
  } else {
    dirty = 1;
  }
  return ok;
}

int vDecStream::fillBuffer() {
  index = fill = 0;
  if (ended || work == nullptr) {
    setError(erEndOfFile);
    return 0;
  }
  for (;;) {
    bool atEnd = false;
    uint32_t r = readRun(room - 8, atEnd);
    if (isError()) return 0;
    if (atEnd && r % 8 != 0) {
      setError(erEncode, nullptr, int32_t(r % 8));
      return 0;
    }
    decipherRun(work, r);
    uint32_t out = releaseRun(work, r, buffer);
    if (atEnd) {
      ended = true;
      const int32_t b = finishTail();
      if (b < 0) return 0;
      std::memcpy(buffer + out, tail, size_t(b));
      out += uint32_t(b);
      std::memset(v1, 0, sizeof v1);
      std::memset(v2, 0, sizeof v2);
      if (out == 0) {
        setError(erEndOfFile);
        return 0;
      }
    }
    if (out > 0) {
      fill = out;
      return 1;
    }
  }
}
