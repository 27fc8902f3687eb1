/*
 * Builds HTTP/1.0 answers, writes them and reads them back. setContent prepares the body at once,
 * looking at the request, flags and charset, so these must be set before it. put then settles the
 * prefix, the range and the keep-alive state and writes the status line, fields and body; get
 * fills the same members from a stream. vGzipStream packs a body completely before it is sent,
 * which makes its length known. useGzip is asked both in setContent and in put, and both calls
 * must agree, or the HTML prefix would be sent twice or not at all.
 */
#include "foundation/vhttpanswer.h"

#include <cstdlib>
#include <cstring>

#include <zlib.h>

#include "foundation/vfilestream.h"
#include "foundation/vhttpdate.h"
#include "foundation/vhttprequest.h"
#include "foundation/vkoi8.h"
#include "foundation/vlinkrewrite.h"
#include "foundation/vlogger.h"

std::atomic<int32_t> vHTTPGzipLevel{0};

vString& vHTTPExtraHead() {
  static vString head;
  return head;
}

// ---------------------------------------------------------------------------
// vGzipStream

namespace {
const unsigned char kGzipHeader[10] = {0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03};
// The raw deflate form of no data at all: one final stored-less fixed block.
const unsigned char kEmptyDeflate[2] = {0x03, 0x00};
} // namespace

// The negative window size asks zlib for raw deflate data without its own header and checksum,
// because the gzip header and trailer are written by this class.
vGzipStream::vGzipStream(vStream* downstream, int level, uint32_t capacity)
    : vDeflateStream(downstream, level, capacity, -15) {}

// The member has to be finished here: once the base destructor runs, a virtual call no longer
// reaches this class's flush, and the trailer would be lost.
vGzipStream::~vGzipStream() {
  // Finish a member still open while the downstream is ours to write to.
  if (pipe && open_) flush(-1);
}

// Does nothing while a member is open, so each write may call it. After a finished member it
// starts a new one with count and CRC reset, so later data forms a second member behind the first.
bool vGzipStream::writeHeader() {
  if (open_) return true;
  if (!pipe || isError()) return false;
  open_ = true;
  finished_ = false;
  count_ = 0;
  crc_ = uint32_t(crc32(0L, Z_NULL, 0));
  bool ok = pipe->writeBlock(kGzipHeader, sizeof kGzipHeader);
  copyError(*pipe);
  return ok && !isError();
}

bool vGzipStream::writeBlock(const void* src, uint32_t n) {
  if (!writeHeader()) return false;
  if (n == 0) return true;
  if (!vDeflateStream::writeBlock(src, n)) return false;
  // Count and CRC take in only data that the deflate step accepted. The count wraps at 2^32, as
  // the trailer field requires.
  count_ += n;
  crc_ = uint32_t(crc32(crc_, static_cast<const Bytef*>(src), n));
  return true;
}

// A value of 0 or more is an intermediate flush that leaves the member open; a negative one ends
// it with the trailer. An intermediate flush after a finished member writes no new header, so it
// cannot leave an empty member behind.
bool vGzipStream::flush(int32_t n) {
  if (n >= 0) {
    if (!finished_ && !writeHeader()) return false;
    return vDeflateStream::flush(n);
  }
  // Final flush: nothing to do when the member is already finished.
  if (!open_ && finished_) return vPipeStream::flush(n);
  if (!writeHeader()) return false;
  bool ok;
  // Without input the ready-made empty block takes the place of deflate output, and the whole
  // member is 10 + 2 + 8 = 20 bytes.
  if (count_ == 0) {
    ok = pipe->writeBlock(kEmptyDeflate, sizeof kEmptyDeflate);
    copyError(*pipe);
  } else {
    ok = vDeflateStream::flush(n);
  }
  // The state changes before the result is looked at, so a finish that failed is not tried again
  // by the destructor.
  open_ = false;
  finished_ = true;
  if (!ok || isError() || !pipe) return false;
  ok = pipe->writeInt(crc_) && pipe->writeInt(count_);
  if (ok) ok = pipe->flush(n);
  copyError(*pipe);
  dirty = 0;
  return ok && !isError();
}

// ---------------------------------------------------------------------------
// vHTTPAnswer

namespace {

const char kKoiPrefix[] =
    "<html><meta http-equiv=\"Content-Type\" content=\"text/html; charset=koi8-r\">";

// Texts of the current time, for "Date" and the no-cache fields.
vString nowText(int32_t plusSeconds) {
  vDateTime now;
  now.setNow();
  now.addSeconds(plusSeconds);
  return time2GMTString(now);
}

const char* methodNameOf(const vHTTPRequest* r) {
  return r ? vHTTPRequest::methodName(r->method) : "";
}
const char* uriOf(const vHTTPRequest* r) {
  return r ? r->uri.c_str() : "";
}

// The name must bring its own ": ", since name and value are simply joined. Logging goes through
// vHTTPLogHeaderLine, which hides the values of secret fields.
bool writeHeaderLine(vStream* s, const char* name, const char* value) {
  vString l(name);
  l.append(value);
  vHTTPLogHeaderLine(l.c_str(), 10);
  return s->writeLine(l.c_str());
}

} // namespace

vHTTPAnswer::vHTTPAnswer() {
  // A zero date makes put leave out the Last-Modified line.
  lastModified.setZero();
}

vHTTPAnswer::~vHTTPAnswer() {
  deleteContent();
}

// The flag decides here whether content is deleted, so it must not change while a content is set.
// For kind 2 content is the topmost filter and goes before the streams in chain_ that it reads
// from.
void vHTTPAnswer::deleteContent() {
  if (!(flags & flPassThrough)) delete content;
  content = nullptr;
  chain_.clear();
}

vHTTPAnswer* vHTTPAnswer::getAnswer(int32_t status, const char* reason, vHTTPRequest* req) {
  auto* a = new vHTTPAnswer();
  a->setStatus(status, reason);
  a->request = req;
  return a;
}

vHTTPAnswer* vHTTPAnswer::getOKAnswer(vHTTPRequest* req, uint32_t lastModifiedSeconds) {
  try {
    auto* a = getAnswer(200, "OK", req);
    a->lastModified.setSeconds(lastModifiedSeconds);
    return a;
  } catch (...) {
    vLog("Exception at vHTTPAnswer::getOKAnswer. Throw...", 5);
    throw;
  }
}

vHTTPAnswer* vHTTPAnswer::getNotModifyAnswer(vHTTPRequest* req, const vDateTime& lastMod) {
  try {
    if (!req) return nullptr;
    // A HEAD request gets no 304 either: the caller answers it in full.
    if (req->method != vHTTPRequest::mGet) return nullptr;
    // An empty date has to be turned away first: 0 against a zero lastMod would pass the
    // comparison below and give a 304. Equal times count as not modified: since 1000 with lastMod
    // 1000 gives 304, with lastMod 1001 null.
    const uint32_t since = req->ifModifiedSince.getSeconds();
    if (since == 0 || !req->ifModifiedSince.isSet()) return nullptr;
    if (since < lastMod.getSeconds()) return nullptr;
    return getAnswer(304, "Not modified", req);
  } catch (...) {
    vLog("Exception at vHTTPAnswer::getNotModifyAnswer. Throw...", 5);
    throw;
  }
}

// No request is attached, so useGzip is false and the body stays uncompressed, and put does no
// range handling for it. Kind 2 is still recoded.
vHTTPAnswer* vHTTPAnswer::getBadAnswer(const char* text, int32_t kind) {
  try {
    auto* a = getAnswer(404, "Not found", nullptr);
    a->add(new vHTTPField("Allow: GET,POST"));
    a->setContent(vString(text), kind);
    return a;
  } catch (...) {
    vLog("Exception at vHTTPAnswer::getBadAnswer. Throw...", 5);
    throw;
  }
}

vHTTPAnswer* vHTTPAnswer::getAuthorizeAnswer(const char* text, int32_t kind, const char* realm) {
  try {
    auto* a = getAnswer(401, "Unauthorized", nullptr);
    vString v;
    v.format("Basic realm=\"%s\"", realm ? realm : "");
    a->add(new vHTTPField("WWW-Authenticate", v.c_str()));
    a->setContent(vString(text), kind);
    a->add(new vHTTPField("Proxy-Support", "Session-Based-Authentication"));
    return a;
  } catch (...) {
    vLog("Exception at vHTTPAnswer::getAuthorizeAnswer. Throw...", 5);
    throw;
  }
}

// Each call adds a further Set-Cookie field and replaces none, so one answer can carry several
// cookies. Null parts become empty texts, and the expiry is turned from local time to Greenwich
// time.
void vHTTPAnswer::addCookie(const char* name, const char* value, const char* path,
                            uint32_t expiry) {
  try {
    vDateTime when;
    if (expiry == 0)
      when.set(2020, 1, 1, 0, 0, 0);
    else
      when.setSeconds(expiry);
    vString line;
    line.format("Set-Cookie: %s=%s; path=%s; expires=%s", name ? name : "", value ? value : "",
                path ? path : "", time2GMTString(when).c_str());
    add(new vHTTPField(line.c_str()));
  } catch (...) {
    vLog("Exception at vHTTPAnswer::addCookie. Throw...", 5);
    throw;
  }
}

// With 5 and "/a" the field reads Refresh: 5; URL="/a". A null url leaves only the seconds.
void vHTTPAnswer::addRefresh(int32_t seconds, const char* url) {
  vString line;
  if (url)
    line.format("Refresh: %d; URL=\"%s\"", int(seconds), url);
  else
    line.format("Refresh: %d", int(seconds));
  add(new vHTTPField(line.c_str()));
}

vString vHTTPAnswer::getContentTypeStr() const {
  try {
    switch (contentKind) {
      case kindHtml: {
        vString t("text/html; charset=");
        t.append(charset);
        return t;
      }
      case kindHtmlKoi:
        return vString("text/html; charset=koi8-r");
      case kindHtmlPlain:
        return vString("text/html");
      case kindGif:
        return vString("image/gif");
      case kindJpeg:
        return vString("image/jpeg");
      case kindZip:
        return vString("application/zip");
      case kindMpeg:
        return vString("video/mpeg");
      case kindAsf:
        return vString("video/x-ms-asf");
      default:
        return vString("application/x-octet-stream");
    }
  } catch (...) {
    vLog("Exception at vHTTPAnswer::getContentTypeStr. Throw...", 5);
    throw;
  }
}

// Only the HTML kinds are packed. The result depends on contentKind, so setContent stores the kind
// before it asks.
bool vHTTPAnswer::useGzip() const {
  return vHTTPGzipLevel.load() != 0 && request && request->acceptGzip &&
         (contentKind == kindHtml || contentKind == kindHtmlKoi || contentKind == kindHtmlPlain);
}

// The HTML prefix of kinds 1 and 2 followed by the extra head text; empty
// for other kinds.
vString vHTTPAnswer::htmlPrefix() const {
  vString p;
  if (contentKind == kindHtmlKoi) {
    p.assign(kKoiPrefix);
  } else if (contentKind == kindHtml) {
    p.assign("<html><meta http-equiv=\"Content-Type\" content=\"text/html; charset=");
    p.append(charset);
    p.append("\">");
  } else {
    // Kind 3 gets no extra head text either, as the function returns before that is appended.
    return p;
  }
  p.append(vHTTPExtraHead());
  return p;
}

void vHTTPAnswer::setContent(vStream* s, int32_t kind) {
  try {
    // Setting the stream that is already the content must not delete it, as it is about to be used
    // again.
    if (content != s) deleteContent();
    contentKind = kind;
    if (!s) {
      content = nullptr;
      return;
    }
    if (useGzip()) {
      // A body of up to 65536 bytes is packed in memory; a larger one, or one whose size comes
      // back negative, goes to a temporary file.
      const int32_t size = s->getSize();
      vStream* packed = (size >= 0 && size <= 65536)
                            ? static_cast<vStream*>(new vMemStream(uint32_t(size), 1024))
                            : static_cast<vStream*>(new vTempFileStream(nullptr, 65536));
      // From here the source is deleted on every way out, exceptions included. It is declared
      // before the filters so that they, destroyed in reverse order, go before the stream they
      // read.
      std::unique_ptr<vStream> given(s);
      std::unique_ptr<vStream> koi, rewrite;
      vStream* source = s;
      {
        vGzipStream gz(packed, vHTTPGzipLevel.load(), 4096);
        if (kind == kindHtmlKoi) {
          // The body is recoded whatever the prefix flag says: the content
          // type announces KOI8-R.
          koi.reset(new vWIN2KOIStream(s));
          rewrite.reset(new vLinkRewriteStream(koi.get(), false));
          source = rewrite.get();
        }
        // The prefix becomes part of the compressed data. That is why put leaves its own prefix
        // out when useGzip is true.
        if (!(flags & flNoPrefix) && (kind == kindHtmlKoi || kind == kindHtml)) {
          gz.writeLine(htmlPrefix().c_str());
        }
        source->seek(0, 0);
        gz.copyFrom(source, -1, nullptr);
        gz.flush(-1);
        // packed is used after this block, so gz has to give it up before gz itself is destroyed.
        gz.getPipe();
      }
      packed->seek(0, 0);
      content = packed;
      add(new vHTTPField("Content-Encoding: gzip"));
      if (request) request->rangeStart = -1; // a compressed answer is always sent whole
      return;
    }
    if (kind == kindHtmlKoi) {
      // Nothing is recoded yet: the filters work while put reads through content. chain_ keeps the
      // two lower streams alive until deleteContent.
      auto* koi = new vWIN2KOIStream(s);
      chain_.emplace_back(koi);
      chain_.emplace_back(s);
      content = new vLinkRewriteStream(koi, true);
    } else {
      content = s;
    }
  } catch (...) {
    vLog("Exception at vHTTPAnswer::setContent(vStream). Throw...", 5);
    throw;
  }
}

// The text is copied into a stream of its own, so the caller's string need not outlive the call.
// The old content goes and the kind is stored even when the text is empty.
void vHTTPAnswer::setContent(const vString& text, int32_t kind) {
  try {
    deleteContent();
    contentKind = kind;
    if (text.isEmpty()) return;
    const uint32_t len = uint32_t(text.getLength());
    vStream* s = len <= 65536 ? static_cast<vStream*>(new vMemStream(len, 1024))
                              : static_cast<vStream*>(new vTempFileStream(nullptr, 65536));
    s->writeBlock(text.c_str(), len);
    s->flush(-1);
    s->seek(0, 0);
    setContent(s, kind);
  } catch (...) {
    vLog("Exception at vHTTPAnswer::setContent(vString). Throw...", 5);
    throw;
  }
}

bool vHTTPAnswer::writeContent(vStream* s, const vString& prefix) {
  if (!content) return !s->isError();
  // A length of 0 here means that none was set, and -1 copies to the end. Other content was
  // already positioned by put, perhaps at a range start, so only pass-through content is rewound.
  if (contentLength == 0) {
    if (flags & flPassThrough) content->seek(0, 0);
    contentLength = -1;
  }
  if (!prefix.isEmpty()) s->writeBlock(prefix.c_str(), uint32_t(prefix.getLength()));
  s->copyFrom(content, contentLength, nullptr);
  // Copying to the end stops at the content's end of data, which is no
  // failure; a failed write stays on the stream.
  if (contentLength == -1 && s->isEndOfFile()) s->clearError();
  return !s->isError();
}

bool vHTTPAnswer::put(vStream* s) {
  try {
    if (!s) return false;
    vLog("*** vHTTPAnswer::put start ***", 10);
    const bool pass = (flags & flPassThrough) != 0;
    vHTTPRequest* req = request;

    // The body's prefix and start are settled before anything is written, so
    // that the status line already tells whether a range is sent.
    vString prefix;
    if (!pass && content && !useGzip() && !(flags & flNoPrefix)) prefix = htmlPrefix();

    // A range start counts from the beginning of the prefix, not of the content. With a prefix of
    // 80 and a content of 920 bytes, start 950 gives a 206, while start 1000 sends the whole body
    // as 200.
    if (!pass && req) {
      if (getStatusNumber() == 200 && req->rangeStart >= 0 && content) {
        const int64_t total = int64_t(content->getSize()) + prefix.getLength();
        if (req->rangeStart < total) {
          setStatus(206, "Partial content");
        } else {
          // A start at or beyond the end: the whole body goes out as 200.
          vString l;
          l.format("req->contentLoc: %d extraContent.getLength : %d content->size : %d URI: %s",
                   int(req->rangeStart), int(prefix.getLength()), int(content->getSize()),
                   uriOf(req));
          vLog(l.c_str(), 0);
          req->rangeStart = 0;
        }
      } else {
        req->rangeStart = 0;
      }
    }
    const int32_t status = getStatusNumber();
    if (status >= 400) req = nullptr; // error answers never keep the connection

    // Where the body starts.
    int32_t total = 0;
    if (!pass && content) {
      total = content->getSize() + prefix.getLength();
      if (req && req->rangeStart >= 0) {
        // The start may fall inside the prefix. With an 80-byte prefix, start 30 keeps its last 50
        // bytes and the content from 0; start 100 drops the prefix and seeks to 20.
        if (prefix.getLength() > req->rangeStart) {
          prefix = prefix.right(prefix.getLength() - req->rangeStart);
          content->seek(0, 0);
        } else {
          int32_t at = req->rangeStart - prefix.getLength();
          prefix.clear();
          if (content->seek(at, 0) < 0) {
            content->clearError();
            content->seek(0, 0);
            setStatus(200, "OK");
            req->rangeStart = 0;
          }
        }
      } else {
        content->seek(0, 0);
      }
    }

    vString statusLog;
    statusLog.format("HTTP/1.0 %d %s (%s %s)", int(status), getReason(), methodNameOf(request),
                     uriOf(request));
    vLog(statusLog.c_str(), 9);
    vString statusLine;
    // The number is read afresh because a failed seek above may have turned 206 back into 200.
    statusLine.format("HTTP/1.0 %d %s", int(getStatusNumber()), getReason());
    s->writeLine(statusLine.c_str());

    if (flags & flNoCache) {
      add(new vHTTPField("Pragma: no-cache"));
      add(new vHTTPField(
          "Cache-Control: no-store, no-cache, must-revalidate, post-check=0, pre-check=0"));
    }

    // An error status closes the connection; otherwise a Connection field already in the answer
    // decides, and without one the request's wish. The field is then added or rewritten to match
    // keepAlive, which must happen before the loop below writes the fields.
    vHTTPField* conn = findField("Connection");
    if (status >= 400)
      keepAlive = 0;
    else if (!conn)
      keepAlive = req ? req->keepAlive : 0;
    else
      keepAlive = conn->value().compareNoCase("close") != 0 ? 1 : 0;
    if (!conn) {
      conn = new vHTTPField("Connection: close");
      add(conn);
    }
    conn->setValue(keepAlive ? "Keep-Alive" : "close");

    for (int32_t i = 0; i < getCount() && !s->isError(); ++i) {
      vString l = fieldAt(i)->line();
      vHTTPLogHeaderLine(l.c_str(), 10);
      s->writeLine(l.c_str());
    }

    // A passed-through answer already carries its sender's fields, so nothing is generated for it.
    // Otherwise Date, Content-Type and the stored Last-Modified give way to fields the answer
    // already has.
    if (!pass) {
      const vString now = nowText(0);
      if (!findField("Date")) writeHeaderLine(s, "Date: ", now.c_str());
      if (flags & flNoCache) {
        writeHeaderLine(s, "Expires: ", now.c_str());
        writeHeaderLine(s, "Last-Modified: ", nowText(1).c_str());
      } else if (lastModified.getSeconds() != 0 && lastModified.isSet() &&
                 !findField("Last-Modified")) {
        writeHeaderLine(s, "Last-Modified: ", time2GMTString(lastModified).c_str());
      }
      if (content) {
        if (!findField("Content-Type"))
          writeHeaderLine(s, "Content-Type: ", getContentTypeStr().c_str());
        if (getStatusNumber() == 206 && req) {
          vString range;
          // The last position is inclusive, hence total - 1: start 950 of 1000 gives "bytes
          // 950-999/1000".
          range.format("bytes %d-%d/%d", int(req->rangeStart), int(total - 1), int(total));
          writeHeaderLine(s, "Content-Range: ", range.c_str());
        }
        vString len;
        // Counts what is left from the current position, so the seek above must come first. With
        // 920 bytes of content at position 870 and the prefix dropped, this gives 50.
        len.format("%lu", (unsigned long)(content->getSize() - content->getPosition() +
                                          prefix.getLength()));
        writeHeaderLine(s, "Content-Length: ", len.c_str());
      }
    }
    s->writeNewLine();
    if (content) writeContent(s, prefix);
    s->flush(-1);
    if (!keepAlive) s->close();
    vLog("*** vHTTPAnswer::put finish ***", 10);
    return !s->isError();
  } catch (...) {
    vLog("Exception at vHTTPAnswer::put. Throw...", 5);
    throw;
  }
}

// request has to be set before the call, since its keepAlive takes part in the decision below.
// Fields and content of an earlier answer are dropped first.
bool vHTTPAnswer::get(vStream* s) {
  try {
    if (!s) return false;
    deleteAll();
    deleteContent();
    vLog("*** vHTTPAnswer::get start ***", 10);
    keepAlive = 0;

    vString line;
    // Blank lines ahead of the status line are skipped; a stream error ends the loop.
    do {
      line.clear();
      s->readLine(line, 0);
    } while (line.isEmpty() && !s->isError());
    vString logLine;
    logLine.format("%s (%s %s)", line.c_str(), methodNameOf(request), uriOf(request));
    vLog(logLine.c_str(), 9);

    vString version, number;
    line.setCursor(0);
    line.nextToken(version, " ");
    const char* slash = std::strchr(version.c_str(), '/');
    const double v = slash ? std::strtod(slash + 1, nullptr) : 0.0;
    // From HTTP/1.1 on a connection stays open unless a field says otherwise. A status line
    // without a slash counts as version 0.0.
    if (request && request->keepAlive && v >= 1.1) keepAlive = 1;
    line.nextToken(number, " ");
    const char* reason = "";
    const char* cur = line.getCursor();
    // The reason may be missing, in which case the cursor does not point inside the line and the
    // text stays empty.
    if (cur && cur >= line.c_str() && cur < line.c_str() + line.getLength()) reason = cur;
    setStatus(int32_t(std::strtol(number.c_str(), nullptr, 10)), reason);
    contentLength = 0;

    if (vHTTPMessage::get(s)) {
      // Without Content-Length, a Content-Type still announces a body, which then runs to the end
      // of the stream (-1). With neither field the length stays 0 and no body is read.
      if (const char* cl = getFieldValue("Content-Length"))
        contentLength = int32_t(std::strtoul(cl, nullptr, 10));
      else if (findField("Content-Type"))
        contentLength = -1;
      if (vHTTPField* c = findField("Connection"))
        keepAlive = c->value().compareNoCase("close") != 0 ? 1 : 0;
      else if (!keepAlive)
        add(new vHTTPField("Connection", "close"));
    }
    // A body of unknown length ends when the peer closes, which a kept connection does not do, so
    // waiting for its end could block; it is taken as absent.
    if (keepAlive && contentLength == -1) contentLength = 0;

    if (contentLength != 0 && !s->isError()) {
      if (flags & flPassThrough) {
        // The body stays unread in the borrowed stream, which must live until put has copied it
        // from there.
        content = s;
      } else {
        content = (contentLength > 0 && contentLength <= 65536)
                      ? static_cast<vStream*>(new vMemStream(uint32_t(contentLength), 1024))
                      : static_cast<vStream*>(new vTempFileStream(nullptr, 65536));
        content->copyFrom(s, contentLength, nullptr);
        // The return value looks at s alone, so an error met while storing the body has to be
        // carried over to it.
        s->copyError(*content);
        content->seek(0, 0);
      }
    }
    vLog("*** vHTTPAnswer::get finish ***", 10);
    return !s->isError();
  } catch (...) {
    vLog("Exception at vHTTPAnswer::get. Throw...", 5);
    throw;
  }
}
