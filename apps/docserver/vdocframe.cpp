/*
 * Reads one login or request frame from a connection, putting a fresh byte limit on the stream
 * before each stage. vDocReadFrame takes the first byte and lets it settle a road still unknown.
 * On the HTTP road readHttpHeader must then use up the header before the body's length becomes the
 * limit. Both roads end in the same reading of the request, and a failure leaves its reason in the
 * stream's status.
 */
#include "vdocframe.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "foundation/vstring.h"

uint32_t vDocLimitStream::readBlock(void* dst, uint32_t n) {
  if (n && left == 0) {
    check(false, erProtocol, "frame longer than allowed", int32_t(n));
    return 0;
  }
  // Reading ahead (an inflating reader does) stops at the limit.
  n = n < left ? n : left;
  // Counts the bytes delivered, which may be fewer than asked for.
  uint32_t r = vPipeStream::readBlock(dst, n);
  left -= r;
  used += r;
  return r;
}

int32_t vDocLimitStream::seek(int32_t offset, int whence) {
  int32_t r = vPipeStream::seek(offset, whence);
  // Only a successful step back from the current position is given back: with a limit of 100,
  // reading 40 and seeking by -15 leaves used at 25 and left at 75.
  if (whence == 1 && offset < 0 && r >= 0 && uint32_t(-offset) <= used) {
    used -= uint32_t(-offset);
    left += uint32_t(-offset);
  }
  return r;
}

namespace {

bool refuse(vStream& in, const char* why) {
  // An error already set, such as the limit's own, is nearer the cause and stays.
  if (!in.isError()) in.setError(erProtocol, why);
  return false;
}

bool startsNoCase(const vString& line, const char* prefix) {
  return strncasecmp(line.c_str(), prefix, strlen(prefix)) == 0;
}

// The request line and header lines up to the empty line.
bool readHttpHeader(vDocLimitStream& in, vDocFrame& f, uint32_t maxBody) {
  vString line;
  // The 'P' was read already.
  if (!in.readLine(line, vDocMaxHeaderLine)) return refuse(in, "HTTP request line");
  if (strncmp(line.c_str(), "OST ", 4) != 0 || !strstr(line.c_str(), " HTTP/1."))
    return refuse(in, "not a POST request");
  bool haveLength = false;
  for (uint32_t n = 0;; ++n) {
    // The closing empty line counts too, so 99 header lines fit at most.
    if (n >= vDocMaxHeaderLines) return refuse(in, "too many header lines");
    if (!in.readLine(line, vDocMaxHeaderLine)) return refuse(in, "HTTP header");
    if (line.isEmpty()) break;
    if (startsNoCase(line, "Content-Length:")) {
      const char* v = line.c_str() + 15;
      while (*v == ' ' || *v == '\t') ++v;
      char* end = nullptr;
      unsigned long long len = strtoull(v, &end, 10);
      // Compared before narrowing to 32 bits, so a huge length cannot wrap into a small one; end
      // == v means no number was found.
      if (end == v || len > maxBody) return refuse(in, "Content-Length");
      f.bodyLength = uint32_t(len);
      haveLength = true;
    } else if ((startsNoCase(line, "Connection:") || startsNoCase(line, "Proxy-Connection:")) &&
               strcasestr(line.c_str(), "keep-alive")) {
      f.keepAlive = true;
    }
  }
  if (!haveLength) return refuse(in, "no Content-Length");
  return true;
}

} // namespace

bool vDocReadFrame(vDocLimitStream& in, vDocFrame& f, uint32_t maxBody, vDocRoad& road,
                   bool loggedIn) {
  uint8_t first = 0;
  in.setLimit(vDocMaxList);
  if (!in.readByte(first)) return false;
  // Later frames keep the road, so a raw command byte equal to 'P' stays a command.
  if (road == vDocRoad::unknown) road = first == 'P' ? vDocRoad::http : vDocRoad::raw;
  if (road == vDocRoad::http) {
    if (first != 'P') return refuse(in, "not a POST request");
    f.http = true;
    in.setLimit(vDocMaxHeaderLine * (vDocMaxHeaderLines + 1));
    if (!readHttpHeader(in, f, maxBody)) return false;
    // From here the body: no byte beyond it belongs to this request.
    in.setLimit(f.bodyLength);
    if (!in.readByte(first)) return false;
    if (first == vFrameLogin || first == vFrameLoginFields) {
      f.hasLogin = true;
      if (!vReadLoginFields(&in, f.login)) return refuse(in, "login fields");
      if (first == vFrameLogin) {
        f.isLogin = true;
        return true;
      }
      // The other login tag is followed by a request in the same body.
      if (!in.readByte(first)) return false;
    }
  } else if (first == vFrameLogin && !loggedIn) {
    f.hasLogin = true;
    if (!vReadLoginFields(&in, f.login)) return refuse(in, "login fields");
    f.isLogin = true;
    return true;
  }
  f.head.command = first;
  if (!vReadRequestAfterCommand(&in, f.head, f.list)) return refuse(in, "request frame");
  if (f.head.command == RQ_FILEPUT) {
    // A negative length is refused here, as the unsigned conversion would turn -1 into 4294967295.
    if (f.list.getCount() < 3 || f.list.getPrm(1)->getType() != vPrm::typeInt ||
        f.list.getInt(1) < 0)
      return refuse(in, "file upload request");
    f.uploadLength = uint32_t(f.list.getInt(1));
    if (f.http && f.uploadLength > in.remaining()) return refuse(in, "upload beyond the body");
    // On the raw road the block follows the list and gets its own limit; in HTTP the body's limit
    // already covers it.
    if (!f.http) in.setLimit(f.uploadLength);
  }
  return true;
}
