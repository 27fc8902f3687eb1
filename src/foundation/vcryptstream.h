// DES coding streams: encipher or decipher data under a pass phrase while it
// passes to or from another stream.
//
// Used for the enciphered part of the user records, the password stamps and the
// update journal files. The pass phrase gives two DES keys (libcrypto's
// DES_string_to_2keys); a text is padded and put through three whole-text
// DES-CBC passes with a zero starting chain: encrypt K1, decrypt K2, encrypt K1.
#pragma once

#include <cstdint>

#include <openssl/des.h>

#include "foundation/vstream.h"

// Enciphered form of a text of length L (m = L mod 8):
//   the text, 7 - m filler bytes (no meaning, dropped when deciphering), one
//   byte of value m; so 1..8 bytes of padding and a non-empty multiple of 8.
//   The empty text is enciphered to nothing at all.
//   Then C = CBC-encrypt(K1, CBC-decrypt(K2, CBC-encrypt(K1, padded))), each
//   pass over the whole padded text from a zero chaining value.
//
// The streams do the passes run by run as data comes: V1 carries the chain of
// the first and second pass (the last block the first pass made), V2 that of
// the third; so several runs of whole blocks give the bytes of one long run.
class vCryptStream : public vPipeStream {
 public:
  static constexpr uint32_t bufferSize = 4096;

  // A coding stream over downstream (owned while attached: close closes it,
  // destruction finishes the text, closes and deletes it).
  vCryptStream(vStream* downstream, const char* passPhrase);
  ~vCryptStream() override;

  // The stream base's buffered read (through fillBuffer).
  uint32_t readBlock(void* dst, uint32_t n) override;
  // Buffers the bytes; whole blocks go on by flush.
  bool writeBlock(const void* src, uint32_t n) override;
  // Zero chaining values, empty buffer: ready for a new text.
  void resetBuffer() override;
  bool close() override;

 protected:
  // In place over n bytes (a multiple of 8), carrying V1 and V2.
  void encipherRun(uint8_t* data, uint32_t n);
  void decipherRun(uint8_t* data, uint32_t n);
  // Reads from the downstream into the work block until it holds a non-zero
  // multiple of 8 bytes, at most `limit`, or the downstream reports a status.
  // Returns the count; sets atEnd when the downstream reported end of data
  // (other statuses are taken over).
  uint32_t readRun(uint32_t limit, bool& atEnd);
  // Writes n bytes downstream and flushes it with `flushArg`; takes over its status.
  bool passDown(const uint8_t* data, uint32_t n, int32_t flushArg);

  DES_key_schedule k1;
  DES_key_schedule k2;
  DES_cblock v1;
  DES_cblock v2;
  uint8_t* work = nullptr; // a block of bufferSize bytes
  uint32_t room;           // bytes of the buffer a text may occupy
  bool started = false;    // bytes of the current text went through
  bool ended = false;      // reading: the end of the downstream was handled
};

// Enciphers: plaintext written through it goes downstream enciphered; reading
// from it gives the enciphered form of the downstream's plaintext. The
// finishing flush (flush(-1), reached through close, getPipe and destruction)
// pads the text and ends it.
class vEncStream : public vCryptStream {
 public:
  vEncStream(vStream* downstream, const char* passPhrase);
  ~vEncStream() override;

  int fillBuffer() override;
  bool flush(int32_t n = -1) override;
};

// Deciphers: enciphered data written through it goes downstream as plaintext;
// reading from it gives the plaintext of the downstream's enciphered data. The
// last deciphered block is held back until the end is known, so that no byte
// of the padding is ever handed on.
class vDecStream : public vCryptStream {
 public:
  vDecStream(vStream* downstream, const char* passPhrase);
  ~vDecStream() override;

  int fillBuffer() override;
  bool flush(int32_t n = -1) override;
  void resetBuffer() override;

 private:
  // Hands on (to dst) the plaintext of a run: the block held back, then all
  // of the run but its last block, which is held back in turn. Returns the
  // count written to dst (at most n).
  uint32_t releaseRun(const uint8_t* plain, uint32_t n, uint8_t* dst);
  // At the end: checks the pad byte of the block held back and gives the
  // length of its plaintext (0..7), or -1 with erEncode set.
  int32_t finishTail();

  uint8_t tail[8];
  bool hasTail = false;
};
