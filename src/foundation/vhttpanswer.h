// An HTTP/1.0 answer of the library's HTTP message layer.
//
// vHTTPAnswer is built for a request by its factories (OK, not modified, not
// found, unauthorized, any status), given a body from a stream or a text with
// a content kind, optionally gzip-compressed, recoded to KOI8-R with its links
// rewritten, and written with status line, header fields, partial content and
// keep-alive handling. It can also read an answer from a stream.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/varcstream.h"
#include "foundation/vdatetime.h"
#include "foundation/vhttpmessage.h"
#include "foundation/vstream.h"
#include "foundation/vstring.h"

class vHTTPRequest;

// Deflate level of compressed answers; 0 (the default) never compresses.
extern std::atomic<int32_t> vHTTPGzipLevel;
// Text put after the HTML prefix of kinds 1 and 2; empty by default. Set it
// before serving starts.
vString& vHTTPExtraHead();

// Writes one gzip member (RFC 1952) to its downstream:
//   offset 0   10 bytes  1F 8B 08 00 00 00 00 00 00 03
//                        (deflate, no flags, mtime 0, no extra flags, OS 3)
//   offset 10  ...       raw deflate data
//   end - 8    u32       CRC-32 of the uncompressed data
//   end - 4    u32       uncompressed byte count (mod 2^32)
// The member is finished by flush(-1) (getPipe, close and destruction reach
// it); a member without input still holds an empty deflate block.
class vGzipStream : public vDeflateStream {
 public:
  vGzipStream(vStream* downstream, int level, uint32_t capacity = 4096);
  ~vGzipStream() override;

  bool writeBlock(const void* src, uint32_t n) override;
  bool flush(int32_t n = -1) override;

 private:
  bool writeHeader();

  uint32_t count_ = 0;    // uncompressed bytes of the current member
  uint32_t crc_ = 0;      // their CRC-32
  bool open_ = false;     // header written, trailer not yet
  bool finished_ = false; // a member was finished and nothing written since
};

class vHTTPAnswer : public vHTTPMessage {
 public:
  // Bits of the flags word.
  static constexpr uint32_t flPassThrough = 0x1; // content borrowed; written unchanged
  static constexpr uint32_t flNoCache = 0x2;     // no-cache fields
  static constexpr uint32_t flNoPrefix = 0x4;    // no HTML prefix before HTML bodies

  // Content kinds.
  enum Kind : int32_t {
    kindHtml = 1,      // text/html; charset=<charset>
    kindHtmlKoi = 2,   // recoded to KOI8-R, links rewritten under /koi/
    kindHtmlPlain = 3, // text/html
    kindGif = 4,
    kindJpeg = 5,
    kindZip = 6,
    kindMpeg = 7,
    kindAsf = 8,
  };

  vHTTPAnswer();
  ~vHTTPAnswer() override;

  // Factories; the caller owns the answer.
  static vHTTPAnswer* getAnswer(int32_t status, const char* reason, vHTTPRequest* request);
  // lastModified: raw vDateTime seconds (local time).
  static vHTTPAnswer* getOKAnswer(vHTTPRequest* request, uint32_t lastModified);
  // 304 for a GET whose If-Modified-Since is not earlier than lastModified;
  // null otherwise (and without a request).
  static vHTTPAnswer* getNotModifyAnswer(vHTTPRequest* request, const vDateTime& lastModified);
  static vHTTPAnswer* getBadAnswer(const char* text, int32_t kind);
  static vHTTPAnswer* getAuthorizeAnswer(const char* text, int32_t kind, const char* realm);

  // The answer takes the stream (and deletes it unless flPassThrough).
  void setContent(vStream* s, int32_t kind);
  // An empty text leaves the answer without content.
  void setContent(const vString& text, int32_t kind);

  // expiry: raw vDateTime seconds; 0 means 2020-01-01 00:00 local time.
  void addCookie(const char* name, const char* value, const char* path, uint32_t expiry);
  void addRefresh(int32_t seconds, const char* url);
  void setPassThrough() { flags |= flPassThrough; }
  void setNoCache() { flags |= flNoCache; }
  void setFlags(uint32_t bits, bool on) { flags = on ? (flags | bits) : (flags & ~bits); }

  vString getContentTypeStr() const;
  bool useGzip() const;

  bool get(vStream* s) override;
  bool put(vStream* s) override;
  virtual bool writeContent(vStream* s, const vString& prefix);

  int32_t getStatusNumber() const { return getValue(); }
  const char* getReason() const { return getText() ? getText() : ""; }
  void setStatus(int32_t number, const char* reason) { setError(0, reason, number); }
  vStream* getContent() const { return content; }

  vStream* content = nullptr;
  int32_t contentKind = 0;
  vHTTPRequest* request = nullptr; // not owned
  vDateTime lastModified;
  int32_t contentLength = 0;

 private:
  void deleteContent();
  vString htmlPrefix() const;

  // Filters stacked over an owned content (kind 2), deleted with it.
  std::vector<std::unique_ptr<vStream>> chain_;
};
