// The byte stream of the system, its filtering base and the memory stream.
//
// vStream is a buffered stream with a small set of virtual device operations
// (rawSeek, fillBuffer, flush ...) that each kind of stream supplies; typed
// reading and writing (integers, texts, lines) is built on readBlock and
// writeBlock. Every failure is recorded as the stream's own status, and most
// operations do nothing while a status is set. vPipeStream forwards to a
// downstream stream and is the base of every filter (compression, coding,
// checksum); vMemStream keeps its content in a growable heap buffer.
// All multi-byte values are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/vstatus.h"
#include "foundation/vstring.h"

class vProgressSink;

// Largest length a reader accepts from data (a text, a block, a record item).
// A length above it fails the read with erFileRead and the length as value;
// nothing is allocated for it. Lengths below it are read in growing pieces, so
// that a length larger than the data that really follows costs no more memory
// than that data.
constexpr uint32_t vMaxReadLength = 0x4000000; // 64 MiB

class vStream : public vStatus {
 public:
  // Bits of the mode field.
  static constexpr uint32_t modeOwnBuffer = 0x1;       // the stream owns `buffer`
  static constexpr uint32_t modeSeekPending = 0x10000; // moved inside the buffer; device not yet
  static constexpr uint32_t modeLineLF = 0x20000;      // line ends are a single LF

  // A buffer of `capacity` bytes (0: none; reads then go straight into the
  // caller's memory). Position 0, buffer empty, not dirty.
  explicit vStream(uint32_t capacity = 0);
  ~vStream() override;

  vStream(const vStream&) = delete;
  vStream& operator=(const vStream&) = delete;

  // ---- virtual operations, in slot order after those of vStatus ----

  // Moves the device; the new device position or a negative value. Base: 0.
  virtual int32_t rawSeek(int32_t offset, int whence);
  // Refills the buffer from the device at index 0. Must either deliver bytes
  // or set a status (end of data or an error). Base: returns 1, does nothing.
  virtual int fillBuffer();
  // Gives the stream up. Base: deletes it.
  virtual void release();
  // Reads exactly n bytes; false as soon as a status is set or a read gives 0.
  virtual bool readExact(void* dst, uint32_t n);
  // Reads up to n bytes (dst is zero-filled first); the count read.
  virtual uint32_t readBlock(void* dst, uint32_t n);
  // Steps one byte back, storing `byte` there when it is still in the buffer.
  virtual void unget(uint8_t byte);
  // whence 0 from the start, 1 from the current position, 2 from the end;
  // the new position or -1.
  virtual int32_t seek(int32_t offset, int whence = 0);
  // A name for the stream (the file name for files). Base: empty.
  virtual vString getName();
  // True when unread bytes are in the buffer.
  virtual bool available();
  virtual int32_t getPosition();
  // Base: seeks to the end and back.
  virtual int32_t getSize();
  // Makes room for n more bytes; n = -1 gives everything pending to the
  // device and ends any pending transformation.
  virtual bool flush(int32_t n = -1);
  // u32 length without the terminator, then the characters.
  virtual bool writeString(const vString& s);
  // Writes n bytes; true or false (not a count).
  virtual bool writeBlock(const void* src, uint32_t n);
  // Flushes when dirty, empties the buffer, position 0, clears the status.
  virtual bool close();
  // Reads one line up to LF or a zero byte (neither stored); see vstream.cpp.
  // maxLength 0: no limit.
  virtual bool readLine(vString& s, uint32_t maxLength = 0);
  // The device handle (file descriptor, socket); base: 0.
  virtual int getHandle();

  // ---- typed reading: each returns 0 (or false) on failure, status set ----
  int32_t readInt();
  uint32_t readLong();
  uint16_t readWord();
  uint8_t readByte();
  bool readInt(int32_t& v);
  bool readLong(uint32_t& v);
  bool readWord(uint16_t& v);
  bool readByte(uint8_t& v);

  // ---- typed writing ----
  bool writeInt(uint32_t v);
  bool writeWord(uint16_t v);
  bool writeByte(uint8_t v);
  bool writeChar(char c);
  bool writeInt64(uint64_t v);
  bool write(const void* src, uint32_t n) { return writeBlock(src, n); }

  // A zero-terminated text as u32 length and the characters, no terminator;
  // a null text writes length 0.
  bool writeText(const char* text);
  // u32 length and the characters into a new vAlloc block of length + 1 with a
  // terminator; null on failure. The caller frees it with vFree. A length at
  // or above maxLength (0: vMaxReadLength) fails with erFileRead.
  char* readText(uint32_t maxLength = 0);
  // Empties s, reads a u32 length L and L characters. A maximum (0: none
  // given, vMaxReadLength applies) at or below L fails with erFileRead (value
  // L) and reads nothing more. True when no status is set.
  bool readString(vString& s, uint32_t maxLength = 0);
  // Reads exactly n bytes into a new vAlloc block of n + extra bytes (the
  // extra bytes zeroed); null and a status on failure, including n above
  // vMaxReadLength. The block grows with the data actually read.
  void* readAlloc(uint32_t n, uint32_t extra = 0);

  // The characters of a text (null writes nothing), then a line end.
  bool writeLine(const char* text);
  // CR LF, or LF alone in line mode LF.
  bool writeNewLine();

  // Copies from this stream into target (n < 0: to the end of the data).
  bool copyTo(vStream* target, int32_t n = -1, vProgressSink* sink = nullptr);
  // Copies from source into this stream (n < 0: to the end of the data).
  bool copyFrom(vStream* source, int32_t n = -1, vProgressSink* sink = nullptr);

  // ---- buffer ----
  bool setBufferSize(uint32_t n);
  bool isBuffered() const { return (mode & modeOwnBuffer) != 0; }
  uint32_t getBufferSize() const { return capacity; }
  uint8_t* getBuffer() const { return buffer; }
  void resetBuffer() { index = fill = 0; }
  // Sets or clears line mode LF.
  void setMode20000(bool on);
  bool isDirty() const { return dirty != 0; }

 protected:
  // The base flush: brings the device to the start of the buffered data when
  // the position was moved inside the buffer, clears dirty.
  bool baseFlush();
  // Moves the logical position on by n bytes. The position is 32 bits wide:
  // past 2 GiB it wraps rather than overflow.
  void advance(uint32_t n) { position = int32_t(uint32_t(position) + n); }
  // One byte of a line read through readBlock into s: 1 while the line goes
  // on, 0 at its end (a line feed, its carriage returns dropped unless in
  // line mode LF, or a zero), -1 at the stream's end or past maxLength.
  int readLineByte(vString& s, uint32_t maxLength);

  uint8_t* buffer = nullptr;
  uint32_t capacity = 0;
  int32_t position = 0;
  uint32_t index = 0;
  uint32_t fill = 0;
  uint32_t dirty = 0;
  uint32_t mode = 0;
};

// Base of every filtering stream: forwards to a downstream stream. The base
// does not own the downstream; filters that do say so.
class vPipeStream : public vStream {
 public:
  // A stream of `capacity` bytes over `downstream` (may be null); takes over
  // the downstream's status when it has one.
  vPipeStream(vStream* downstream, uint32_t capacity = 0);
  ~vPipeStream() override;

  // Detaches and returns the downstream (null when there is none). Pending
  // output is finished first (flush(-1)); otherwise the downstream is moved
  // back over the bytes read ahead into the own buffer, so that it stands
  // right after the last byte this stream handed out.
  vStream* getPipe();
  vStream* peekPipe() const { return pipe; }

  uint32_t readBlock(void* dst, uint32_t n) override;
  bool writeBlock(const void* src, uint32_t n) override;
  bool flush(int32_t n = -1) override;
  bool close() override;
  int32_t getSize() override;
  int32_t getPosition() override;
  int32_t seek(int32_t offset, int whence = 0) override;
  void unget(uint8_t byte) override;
  void release() override;

  // Empties the own buffer; the compression streams reset their codec too.
  virtual void resetBuffer();

 protected:
  vStream* pipe = nullptr;
};

// A stream over a growable heap buffer. `fill` is the size of the content.
class vMemStream : public vStream {
 public:
  // Owns a buffer of `capacity` bytes (0: none until a block is attached or
  // the first write grows it); grows by at least `growth` bytes.
  explicit vMemStream(uint32_t capacity = 1024, uint32_t growth = 1024);
  // Takes over a vAlloc block as content, without copying.
  vMemStream(void* data, uint32_t size, uint32_t growth);

  // Frees the current buffer and takes over `data` as buffer and content.
  void attach(void* data, uint32_t size);
  // Returns the buffer (the caller frees it with vFree) and its content size;
  // the stream has no buffer afterwards.
  void* detach(uint32_t* size = nullptr);
  // Makes the content n bytes long.
  bool reserve(uint32_t n);
  // The content size, without moving the stream.
  uint32_t getContentSize() const { return fill; }

  int fillBuffer() override;
  int32_t seek(int32_t offset, int whence = 0) override;
  bool flush(int32_t n = -1) override;
  bool writeBlock(const void* src, uint32_t n) override;
  void release() override;
  // As vStream's, the bytes in the buffer taken a run at a time rather
  // than one readBlock each.
  bool readLine(vString& s, uint32_t maxLength = 0) override;

 protected:
  uint32_t growth;
};
