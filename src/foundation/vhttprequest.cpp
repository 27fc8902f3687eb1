/*
 * Parses a request from a stream and writes one built by the program. get goes from request line
 * to header fields to body, and its result is the error state of the stream, where each stage
 * leaves its failure. The base class fills the raw field list; takeFields then copies known fields
 * into members, decoding Basic credentials and cookies on the way. put sends the uri, the field
 * list, the host and the body, so a member parsed from a field, such as userAgent, has no effect
 * on it. Query parameters need splitQuery first, then repeated nextParam calls.
 */
#include "foundation/vhttprequest.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/vfilestream.h"
#include "foundation/vhttpdate.h"
#include "foundation/vlogger.h"

namespace {

// The order matches enum Method, whose values index this table. A new method needs a name here, an
// enum value before mOther, and the count 8 raised in parseMethod and methodName.
const char* const kMethods[8] = {"GET",    "HEAD", "POST",   "PUT",
                                 "DELETE", "LINK", "UNLINK", "OPTIONS"};
// The position of a character is its six-bit value, so the order must stay.
const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The version number after "HTTP/" as a floating-point number.
double versionNumber(const vString& version) {
  const char* p = version.c_str();
  // "HTTP/1.1" gives 1.1; a text without a slash gives 0.0, which ranks below every real version.
  const char* slash = std::strchr(p, '/');
  return slash ? std::strtod(slash + 1, nullptr) : 0.0;
}

// True when the cursor of s stands on a character of its text.
bool cursorInside(const vString& s) {
  // The terminating zero does not count as inside, so after a true result the character under the
  // cursor can be read and compared.
  const char* c = s.getCursor();
  return c && c >= s.c_str() && c < s.c_str() + s.getLength();
}

} // namespace

// ---------------------------------------------------------------------------
// vBase64DecodeStream

vBase64DecodeStream::vBase64DecodeStream(vStream* downstream) : vPipeStream(downstream, 0) {}

vBase64DecodeStream::~vBase64DecodeStream() {
  // getPipe detaches the downstream and hands it over. When a caller took it earlier, null comes
  // back and the delete does nothing.
  delete getPipe();
}

// Gathers six bits per character in acc_ and gives out a byte once eight are there. For "TWFu", T
// and W make 12 bits: the upper eight are 'M' and four remain; F makes ten, giving 'a' and leaving
// two; u makes eight, giving 'n'. Leftover bits stay in members, so a text can be decoded over
// several calls. A short count means the end of the data, an error or no downstream.
uint32_t vBase64DecodeStream::readBlock(void* buffer, uint32_t count) {
  if (!buffer || count == 0) return 0;
  auto* out = static_cast<unsigned char*>(buffer);
  std::memset(out, 0, count);
  vStream* down = pipe;
  uint32_t produced = 0;
  while (produced < count && !isError() && !ended_ && down) {
    unsigned char byte = 0;
    down->readBlock(&byte, 1);
    if (down->isError()) {
      copyError(*down);
      break;
    }
    const char c = char(byte & 0x7F);
    if (c == '=') continue;
    // strchr also matches the terminating zero, so a zero byte is ruled out first; it would
    // otherwise pass as the value 64.
    const char* pos = c ? std::strchr(kBase64, c) : nullptr;
    if (!pos) {
      ended_ = true;
      break;
    }
    acc_ = (acc_ << 6) | uint32_t(pos - kBase64);
    bits_ += 6;
    while (bits_ > 7 && produced < count) {
      bits_ -= 8;
      out[produced++] = static_cast<unsigned char>(acc_ >> bits_);
    }
    acc_ &= (1u << bits_) - 1;
  }
  return produced;
}

// ---------------------------------------------------------------------------
// vHTTPRequest

vHTTPRequest::vHTTPRequest() {
  uri.setUnixStyle(true);
  ifModifiedSince.setZero();
  date.setZero();
}

vHTTPRequest::vHTTPRequest(int32_t m, const char* url) : vHTTPRequest() {
  method = m;
  vString u(url);
  u.setCursor(0);
  u.nextToken(host, "/");
  if (!host.isEmpty() && host.c_str()[host.getLength() - 1] == ':') {
    host.clear();
    u.nextToken(host, "/"); // after the scheme
  }
  vString path;
  u.nextToken(path, " ");
  // The slash was used up as the delimiter after the host and is put back here; a URL without a
  // path ends up as "/".
  uri.assign("/");
  uri.append(path);
  uri.setUnixStyle(true);
}

vHTTPRequest::~vHTTPRequest() = default;

// The caller owns the returned request. After null, the reason is the error held by the stream.
vHTTPRequest* vHTTPRequest::getRequest(vStream* s) {
  try {
    auto* r = new vHTTPRequest();
    if (!r->get(s)) {
      delete r;
      return nullptr;
    }
    return r;
  } catch (...) {
    vLog("Exception at vHTTPRequest::getRequest. Throw...", 5);
    throw;
  }
}

int32_t vHTTPRequest::parseMethod(const char* name) {
  try {
    vString n(name);
    for (int32_t i = 0; i < 8; ++i)
      if (n.compareNoCase(kMethods[i]) == 0) return i;
    return mOther;
  } catch (...) {
    vLog("Exception at vHTTPRequest::parseMethod. Throw...", 5);
    throw;
  }
}

const char* vHTTPRequest::methodName(int32_t m) {
  return m >= 0 && m < 8 ? kMethods[m] : "";
}

void vHTTPRequest::addCookie(const char* name, const char* value) {
  try {
    cookies.add(new vHTTPCookie(name, value));
  } catch (...) {
    vLog("Exception at vHTTPRequest::addCookie. Throw...", 5);
    throw;
  }
}

// The returned text belongs to the cookie and lives no longer than it does.
const char* vHTTPRequest::getCookie(const char* name) const {
  try {
    for (int32_t i = 0; i < cookies.getCount(); ++i) {
      auto* c = static_cast<vHTTPCookie*>(const_cast<vArray&>(cookies).getItem(i));
      if (c->name.compareNoCase(name) == 0) return c->value.c_str();
    }
    return nullptr;
  } catch (...) {
    vLog("Exception at vHTTPRequest::getCookie. Throw...", 5);
    throw;
  }
}

bool vHTTPRequest::hasContent() const {
  return content && content->getSize() > 0;
}

// Has to run before nextParam, which starts at the cursor set here. "/list?a=1&b=2" leaves "/list"
// in uri and "a=1&b=2" in query_; without a '?' the query is a copy of the whole uri.
void vHTTPRequest::splitQuery() {
  int32_t q = uri.find("?", 0);
  if (q >= 0) {
    query_.assign(uri.c_str() + q + 1);
    uri.truncate(q);
  } else {
    query_.assign(uri);
  }
  // The cursor points into query_, so whoever changes that string must reset the cursor too, as
  // get does with null.
  paramCursor_ = const_cast<char*>(query_.c_str());
}

// Walks the query by writing zero bytes over '=' and '&'. With "a=1&b=2" the first call returns
// "a" with value "1" and leaves the cursor on "b=2"; the second leaves it on the terminating zero,
// where no '=' is found, so the third returns null. Only the first '=' splits, so "a=b=c" has the
// value "b=c".
const char* vHTTPRequest::nextParam(const char** value) {
  if (!paramCursor_) return nullptr;
  char* eq = std::strchr(paramCursor_, '=');
  if (!eq) return nullptr;
  char* name = paramCursor_;
  *eq = '\0';
  char* v = eq + 1;
  if (char* amp = std::strchr(v, '&')) {
    *amp = '\0';
    paramCursor_ = amp + 1;
  } else {
    paramCursor_ = v + std::strlen(v);
  }
  if (value) *value = v;
  return name;
}

// "Cookie: a=1; b=2". A name directly followed by ';' ("a=;") has no value
// and gives no cookie.
void vHTTPRequest::parseCookies(const char* text) {
  vString s(text);
  s.setCursor(0);
  for (;;) {
    vString name, value;
    if (!s.nextToken(name, "=; ")) break;
    // Without this test the next nextToken would skip the ';' and take the following name as the
    // value: "a=; b=2" would give a the value "b".
    if (cursorInside(s) && *s.getCursor() == ';') continue;
    if (s.nextToken(value, "=; ")) addCookie(name.c_str(), value.c_str());
  }
}

// "Authorization: Basic <base64 of user:password>". The word is decoded in
// place through a memory stream lent its characters.
void vHTTPRequest::parseCredentials(const char* text) {
  vString s(text);
  s.setCursor(0);
  vString scheme, word;
  // Another scheme or a missing word leaves user and password as they were.
  if (!s.nextToken(scheme, " \t") || scheme.compareNoCase("Basic") != 0) return;
  if (!s.nextToken(word, " \t")) return;

  auto* mem = new vMemStream(const_cast<char*>(word.c_str()), word.getLength(), 0);
  std::string decoded;
  {
    vBase64DecodeStream dec(mem);
    char buf[256];
    for (;;) {
      uint32_t n = dec.readBlock(buf, sizeof buf);
      if (n == 0) break;
      decoded.append(buf, size_t(n));
    }
    // If the stream were not taken back here, the decoder's destructor would delete it at the end
    // of this block, and detach below would work on a dead object.
    dec.getPipe(); // the memory stream stays ours
  }
  uint32_t size = 0;
  mem->detach(&size); // the characters belong to word
  delete mem;

  // The first line of the decoded text: up to a zero byte or LF, without CR
  // before the LF.
  size_t end = decoded.find_first_of(std::string("\n\0", 2));
  if (end != std::string::npos) decoded.resize(end);
  while (!decoded.empty() && decoded.back() == '\r') decoded.pop_back();
  vString line(decoded.c_str());
  line.setCursor(0);
  user.clear();
  password.clear();
  line.nextToken(user, ":");
  line.nextToken(password, ":");
}

// A field that is absent leaves its member unchanged. For keepAlive that means the choice get made
// from the version stands, unless the Connection field contains "Keep-Alive" or is exactly
// "close", both case-blind.
void vHTTPRequest::takeFields(uint32_t* contentLength) {
  if (const char* v = getFieldValue("Connection")) {
    vString c(v);
    if (c.findNoCase("Keep-Alive", 0) >= 0)
      keepAlive = 1;
    else if (c.compareNoCase("close") == 0)
      keepAlive = 0;
  }
  if (const char* v = getFieldValue("Content-Length"))
    *contentLength = uint32_t(std::strtoul(v, nullptr, 10));
  if (const char* v = getFieldValue("Authorization")) parseCredentials(v);
  if (const char* v = getFieldValue("User-Agent")) {
    userAgent.assign(v);
    agentTag.assign(v);
  }
  if (const char* v = getFieldValue("If-Modified-Since"))
    ifModifiedSince = GMTString2Time(vString(v));
  if (const char* v = getFieldValue("Range")) {
    // "bytes=500-999": only the first position is used.
    vString r(v), unit, spec;
    r.setCursor(0);
    r.nextToken(unit, "=");
    r.nextToken(spec, "= ");
    // For "bytes=500-999" spec is "500-999", the dash stands at 3 and first is "500", so
    // rangeStart becomes 500. For "bytes=-500" first is empty and rangeStart is not touched.
    int32_t dash = spec.find("-", 0);
    vString first = dash >= 0 ? spec.left(dash) : spec;
    if (!first.isEmpty()) {
      // strtol sets errno on overflow but never clears it, so an older ERANGE would reject a good
      // number.
      errno = 0;
      char* end = nullptr;
      long n = std::strtol(first.c_str(), &end, 10);
      // Nothing readable, or a position no 32-bit offset can hold: no range.
      rangeStart =
          (end == first.c_str() || errno == ERANGE || n < 0 || n > INT32_MAX) ? -1 : int32_t(n);
    }
  }
  if (const char* v = getFieldValue("Cookie")) parseCookies(v);
  if (const char* v = getFieldValue("Accept-Encoding")) acceptGzip = std::strstr(v, "gzip") ? 1 : 0;
  if (const char* v = getFieldValue("Host")) host.assign(v);
  if (const char* v = getFieldValue("X-Forwarded-For")) forwardedFor.assign(v);
  if (const char* v = getFieldValue("Via")) via.assign(v);
  if (const char* v = getFieldValue("Date")) date = GMTString2Time(vString(v));
}

bool vHTTPRequest::get(vStream* s) {
  try {
    if (!s) return false;
    vLog("*** vHTTPRequest::get start ***", 10);
    deleteAll();
    content.reset();
    query_.clear();
    paramCursor_ = nullptr;

    vString line;
    // Empty lines ahead of the request line are skipped; the error test ends the loop when the
    // stream has nothing more to give.
    do {
      line.clear();
      s->readLine(line, uint32_t(vHTTPLimitRequestLine.load()));
    } while (line.isEmpty() && !s->isError());
    vLog(line.c_str(), 9);

    vString name, target;
    line.setCursor(0);
    line.nextToken(name, " ");
    line.nextToken(target, " ");
    version.clear();
    line.nextToken(version, " ");
    method = parseMethod(name.c_str());

    if (!s->isError()) {
      // A line without a version, such as "GET /", leaves version empty and fails here, as does a
      // method outside the table. The header fields are then not read.
      if (!version.matchMask("HTTP/#.#", false, false) || method == mOther) {
        s->check(false, erHttpMessage, line.c_str(), 0);
      } else {
        // Sets the default of the protocol version, so it has to come before takeFields, where the
        // Connection field may override it.
        keepAlive = versionNumber(version) >= 1.1 ? 1 : 0;
        // The path is resolved like a file path: "." and ".." steps cannot
        // climb above "/". A target without the leading "/" is taken as
        // relative to "/", never to the process's folder.
        uri.assign(target);
        uri.setUnixStyle(true);
        if (uri.isEmpty() || uri.c_str()[0] != '/') {
          vString base("/");
          base.setUnixStyle(true);
          uri.makeFullPath(base.c_str());
        } else {
          uri.makeFullPath(nullptr);
        }
        uint32_t contentLength = 0;
        // The qualified call reads just the field block; an unqualified get would call this method
        // again. If it fails, contentLength stays 0 and readContent reads nothing.
        if (vHTTPMessage::get(s)) takeFields(&contentLength);
        // Has to follow takeFields, which settles keepAlive and overwrites agentTag.
        if (!keepAlive) agentTag.append(" NoKeep-Alive");
        readContent(s, contentLength);
      }
    }
    vLog("*** vHTTPRequest::get finish ***", 10);
    return !s->isError();
  } catch (...) {
    vLog("Exception at vHTTPRequest::get. Throw...", 5);
    throw;
  }
}

// The result speaks of the request's own status. get ignores it and asks the stream, which is why
// failures are put on s here.
bool vHTTPRequest::readContent(vStream* s, uint32_t length) {
  if (length == 0 || !s) return !isError();
  if (length <= 65536)
    content.reset(new vMemStream(length > 1024 ? length : 1024, 1024));
  else
    content.reset(new vTempFileStream(nullptr, 65536));
  const int32_t limit = vHTTPLimitRequestBody.load();
  if (limit != 0 && length >= uint32_t(limit)) {
    // The refused body stays unread on the stream, which now holds the error.
    s->check(false, erFileRead, nullptr, 0);
  } else {
    content->copyFrom(s, int32_t(length), nullptr);
    // A body that ends early is the stream's failure, not a short success.
    if (content->isError()) s->copyError(*content);
    // The copy leaves the position at the end; readers of the content expect its start.
    content->seek(0, 0);
  }
  return !isError();
}

// Completes the field list before anything is written. Content-Length is set from the real size
// even if the caller gave one, while Host is added only when missing. Added fields stay in the
// list, so a second put finds them and does not double them.
bool vHTTPRequest::put(vStream* s) {
  try {
    if (!s) return false;
    vLog("*** vHTTPRequest::put start ***", 10);
    if (content) {
      vHTTPField* f = findField("Content-Length");
      if (!f) {
        f = new vHTTPField("Content-Length: ");
        add(f);
      }
      vString n;
      n.format("%u", unsigned(content->getSize()));
      f->setValue(n);
    }
    if (!findField("Host")) {
      auto* f = new vHTTPField("Host: ");
      add(f);
      f->setValue(host);
    }
    vString line(methodName(method));
    line.append(" ");
    line.append(uri);
    line.append(" HTTP/1.0");
    vLog(line.c_str(), 10);
    s->writeLine(line.c_str());
    vHTTPMessage::put(s);
    if (content && !s->isError()) {
      // The content may have been read or sent before, and getSize bytes are to follow from its
      // start.
      content->seek(0, 0);
      s->copyFrom(content.get(), content->getSize(), nullptr);
    }
    vLog("*** vHTTPRequest::put finish ***", 10);
    return !s->isError();
  } catch (...) {
    vLog("Exception at vHTTPRequest::put. Throw...", 5);
    throw;
  }
}
