// Compression streams: zlib's deflate and inflate behind the pipe stream.
//
// What is written through a compression stream is processed and passed on to
// its downstream; what is read from it is taken from the downstream and
// processed. Parameter records, archive texts and cards, packages, index files
// and HTTP answers are compressed through them, in the zlib format (window bits
// 15: header, deflate data, Adler-32 trailer) or raw deflate (window bits -15).
#pragma once

#include <cstdint>

#include <zlib.h>

#include "foundation/vstream.h"

// The common part: the zlib stream state and the own buffer, which holds the
// codec's output while writing and the downstream's input while reading.
//
// A compression stream owns its downstream while attached: closing it closes
// the downstream, destroying it finishes pending output, closes and deletes the
// downstream and ends the codec. getPipe (which finishes pending output, or
// moves the downstream back over input read ahead) detaches it.
class vArcStream : public vPipeStream {
 public:
  // capacity must not be 0 (the system uses 4096).
  vArcStream(vStream* downstream, uint32_t capacity);
  ~vArcStream() override;

  uint32_t readBlock(void* dst, uint32_t n) override;
  bool writeBlock(const void* src, uint32_t n) override;
  // n < 0 finishes the zlib stream (nothing at all when no input was given
  // since the last reset) and resets the codec; n >= 0 only forwards.
  bool flush(int32_t n = -1) override;
  bool close() override;

  // One codec call with a zlib flush mode; returns the zlib result and sets
  // the stream's failure status on a negative one.
  virtual int process(int flushMode) = 0;

 protected:
  // Writes the bytes the codec left in the own buffer to the downstream and
  // takes over the downstream's status; true when no status is set.
  bool passDown(uint32_t produced);
  // See vInflateStream; 0 for deflate.
  virtual uint32_t missingTrailerBytes() const { return 0; }

  z_stream z{};
  bool codecReady = false;  // init succeeded; end() is owed
  bool fed = false;         // input was given since the last reset
  bool streamEnded = false; // reading: the codec reported the end of its stream
};

// Compresses (zlib deflate).
class vDeflateStream : public vArcStream {
 public:
  // Deflate with the level, method 8, the window bits (15 zlib format, -15
  // raw deflate), memory level 9 and the default strategy.
  vDeflateStream(vStream* downstream, int level = 6, uint32_t capacity = 4096, int windowBits = 15);
  ~vDeflateStream() override;

  int process(int flushMode) override;
  // deflateReset, then empties the buffer.
  void resetBuffer() override;
  // Starts a new, independent zlib stream into downstream (which must have
  // no status): the codec reset and its memory kept, the status cleared, no
  // downstream held before. The same output as a new stream of the same
  // settings, without setting up the codec's state again.
  void restart(vStream* downstream);
};

// Decompresses (zlib inflate).
class vInflateStream : public vArcStream {
 public:
  vInflateStream(vStream* downstream, uint32_t capacity = 4096, int windowBits = 15);
  ~vInflateStream() override;

  int process(int flushMode) override;
  // inflateReset, then empties the buffer.
  void resetBuffer() override;

 protected:
  // When the codec has decoded the last block and waits for the check bytes
  // of the trailer: how many of them are not yet in the own buffer.
  uint32_t missingTrailerBytes() const override;

 private:
  int windowBits;
};
