/*
 * Tests an HTTP answer class from both sides. Answers built by its factories are written into a
 * capture stream, collected as wire strings, and read back in one Python run whose results are
 * matched to the cases by index. Raw answer bytes are also parsed by get() and checked directly,
 * and gzip members written by the stream class are unpacked by Python. The compression level is a
 * process-wide variable, so it is set through a guard that puts the old value back. Tests that
 * compare dates fix the time zone first.
 */
#include "foundation/vhttpanswer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/vcodepage.h"
#include "foundation/vhttpdate.h"
#include "foundation/vhttprequest.h"
#include "foundation/vkoi8.h"
#include "http_test_util.h"

namespace {

// An answer as Python's http.client read it; gzip bodies also as Python's
// gzip module unpacked them.
struct PyAnswer {
  int status = 0;
  std::string reason;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string unpacked;
  std::string error;
  // Takes the first field of that name, without regard to case. A missing field and an empty one
  // both give "", so a check for absence has to use has().
  std::string header(const std::string& name) const {
    for (const auto& h : headers)
      if (strcasecmp(h.first.c_str(), name.c_str()) == 0) return h.second;
    return "";
  }
  bool has(const std::string& name) const {
    for (const auto& h : headers)
      if (strcasecmp(h.first.c_str(), name.c_str()) == 0) return true;
    return false;
  }
};

// Turns each pair of hex digits into one byte, so "3c70" gives "<p". The condition i + 1 < size
// drops an odd last digit, and std::stoi throws if a pair does not start with a hex digit.
std::string unhex(const std::string& h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) out += char(std::stoi(h.substr(i, 2), nullptr, 16));
  return out;
}

// FileSock stands in for a socket, since HTTPResponse needs only makefile() from it. Bodies are
// printed in hex so that line breaks or bytes above 127 in them cannot upset the line format. An
// exception becomes an ERROR line and END still follows, so one unreadable answer does not shift
// the records of those after it.
const char* kReader = R"(
import sys, gzip, http.client
class FileSock:
    def __init__(self, path): self.path = path
    def makefile(self, mode, *a, **k): return open(self.path, 'rb')
for path in sys.argv[1:]:
    try:
        r = http.client.HTTPResponse(FileSock(path))
        r.begin()
        body = r.read()
        print('STATUS', r.status, r.reason)
        for k, v in r.getheaders():
            print('H', k + ':', v)
        print('BODY', body.hex())
        if r.getheader('Content-Encoding') == 'gzip':
            print('PLAIN', gzip.decompress(body).hex())
    except Exception as e:
        print('ERROR', type(e).__name__, e)
    print('END')
)";

// Gives one record for each wire string, in the same order. If Python stops before an END line,
// the unfinished record is dropped and the result is shorter than the input, which callers detect
// by comparing sizes.
std::vector<PyAnswer> readWithPython(const std::vector<std::string>& wire) {
  std::vector<std::string> files;
  std::string args;
  for (size_t i = 0; i < wire.size(); ++i) {
    files.push_back(httptest::tempPath("answer" + std::to_string(i)));
    httptest::writeFile(files.back(), wire[i]);
    args += files.back() + " ";
  }
  std::string out = httptest::runPython(kReader, args);
  for (const auto& f : files) ::unlink(f.c_str());
  std::vector<PyAnswer> result;
  PyAnswer cur;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t nl = out.find('\n', pos);
    // A last line without a line break is still taken. pos then becomes out.size() + 1 and the
    // loop ends.
    if (nl == std::string::npos) nl = out.size();
    std::string line = out.substr(pos, nl - pos);
    pos = nl + 1;
    if (line.rfind("STATUS ", 0) == 0) {
      // In "STATUS 200 OK" the search from 7 finds the blank at 10, so the number is the 3
      // characters from 7 and the reason starts at 11. Without a blank, the count wraps to a huge
      // value and substr takes the rest of the line.
      size_t sp = line.find(' ', 7);
      cur.status = std::stoi(line.substr(7, sp - 7));
      cur.reason = sp == std::string::npos ? "" : line.substr(sp + 1);
    } else if (line.rfind("H ", 0) == 0) {
      // The search starts after "H " and stops at the first ": ", so a value that contains ": "
      // itself stays whole.
      size_t colon = line.find(": ", 2);
      cur.headers.emplace_back(line.substr(2, colon - 2), line.substr(colon + 2));
    } else if (line.rfind("BODY ", 0) == 0) {
      cur.body = unhex(line.substr(5));
    } else if (line.rfind("PLAIN ", 0) == 0) {
      cur.unpacked = unhex(line.substr(6));
    } else if (line.rfind("ERROR", 0) == 0) {
      cur.error = line;
    } else if (line == "END") {
      result.push_back(cur);
      // Without this reset the headers, unpacked body or error of one answer would show up in the
      // next.
      cur = PyAnswer();
    }
  }
  return result;
}

// The memory stream is freed on return, so the request is used after its source is gone. Callers
// check the result for null before using it.
std::unique_ptr<vHTTPRequest> request(const std::string& bytes) {
  std::unique_ptr<vMemStream> s(httptest::memOf(bytes));
  return std::unique_ptr<vHTTPRequest>(vHTTPRequest::getRequest(s.get()));
}

// The byte at offset i is the digit i % 10, so a body cut a few bytes off its place begins with
// the wrong digit. From offset 7, for example, it must start with '7'.
std::string digits(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += char('0' + i % 10);
  return s;
}

// The text expected before the content for kind 1, and kKoiPrefix the same for kind 2. Its length
// counts in range offsets and totals, so a change here moves the ranges computed in the case table
// too.
const std::string kWinPrefix =
    "<html><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">";
const std::string kKoiPrefix =
    "<html><meta http-equiv=\"Content-Type\" content=\"text/html; charset=koi8-r\">";

// The initializer list saves the old level before the body sets the new one. The destructor also
// runs when an ASSERT leaves the test early, so a failed case cannot pass its level on.
struct GzipLevel {
  explicit GzipLevel(int32_t level) : saved(vHTTPGzipLevel) { vHTTPGzipLevel = level; }
  ~GzipLevel() { vHTTPGzipLevel = saved; }
  int32_t saved;
};

} // namespace

// Answers written by the answer class, read back by Python's http.client.
TEST(HttpAnswer, PythonReadsWrittenAnswers) {
  const std::string page = vToCp1251("<p>Документ <a href=\"/doc?id=1\">первый</a></p>");
  // Builds the expected KOI8-R page separately: the text is converted, then "koi/" goes in after
  // the slash of the link, so "/doc?id=1" becomes "/koi/doc?id=1".
  std::string koiPage = page;
  {
    vString k(page.c_str());
    str2KOI(k);
    koiPage = k.c_str();
    koiPage.insert(koiPage.find("/doc") + 1, "koi/");
  }
  const std::string thousand = digits(1000);

  // A start of 100 in 1000 bytes gives "bytes 100-999/1000" and length 900, the last position
  // being the total less one. A start equal to the total, or past it, gives status 200 and the
  // whole body. For kinds 1 and 2 the total includes the prefix. When gzip is used the range is
  // ignored, and a line break stands between prefix and content.
  struct Case {
    const char* what;
    std::string requestBytes; // empty: no request
    // Kinds 1 and 2 put the windows-1251 or KOI8-R prefix before the content, 3 sends HTML without
    // one, and 4 goes out as image/gif.
    int kind;
    std::string content;
    int gzip;
    int status;                                // what Python must see
    std::string body;                          // the body after unpacking
    std::map<std::string, std::string> fields; // fields Python must see ("" : must be absent)
    // Whether put() must have closed the stream. In this table that is so for HTTP/1.0 requests
    // and for no request, but not for HTTP/1.1.
    bool closed;
  } cases[] = {
      {"whole body, no request",
       "",
       3,
       thousand,
       0,
       200,
       thousand,
       {{"Content-Length", "1000"},
        {"Content-Type", "text/html"},
        {"Connection", "close"},
        {"Content-Range", ""}},
       true},
      {"partial from 100",
       "GET / HTTP/1.0\r\nRange: bytes=100-\r\n\r\n",
       3,
       thousand,
       0,
       206,
       thousand.substr(100),
       {{"Content-Range", "bytes 100-999/1000"}, {"Content-Length", "900"}},
       true},
      {"range inside the HTML prefix",
       "GET / HTTP/1.0\r\nRange: bytes=10-\r\n\r\n",
       1,
       thousand,
       0,
       206,
       kWinPrefix.substr(10) + thousand,
       {{"Content-Range", "bytes 10-" + std::to_string(kWinPrefix.size() + 999) + "/" +
                              std::to_string(kWinPrefix.size() + 1000)},
        {"Content-Type", "text/html; charset=windows-1251"}},
       true},
      {"range after the HTML prefix",
       "GET / HTTP/1.0\r\nRange: bytes=" + std::to_string(kWinPrefix.size() + 7) + "-\r\n\r\n",
       1,
       thousand,
       0,
       206,
       thousand.substr(7),
       {},
       true},
      {"start beyond the end sends all",
       "GET / HTTP/1.0\r\nRange: bytes=5000-\r\n\r\n",
       3,
       thousand,
       0,
       200,
       thousand,
       {{"Content-Range", ""}, {"Content-Length", "1000"}},
       true},
      {"start at the end sends all",
       "GET / HTTP/1.0\r\nRange: bytes=1000-\r\n\r\n",
       3,
       thousand,
       0,
       200,
       thousand,
       {{"Content-Range", ""}},
       true},
      {"keep-alive",
       "GET / HTTP/1.1\r\n\r\n",
       3,
       "abc",
       0,
       200,
       "abc",
       {{"Connection", "Keep-Alive"}},
       false},
      {"HTML prefix without range",
       "GET / HTTP/1.0\r\n\r\n",
       1,
       "<p>x</p>",
       0,
       200,
       kWinPrefix + "<p>x</p>",
       {},
       true},
      {"KOI8-R page with rewritten links",
       "GET / HTTP/1.0\r\n\r\n",
       2,
       page,
       0,
       200,
       kKoiPrefix + koiPage,
       {{"Content-Type", "text/html; charset=koi8-r"}},
       true},
      {"KOI8-R page from a range",
       "GET / HTTP/1.0\r\nRange: bytes=" + std::to_string(kKoiPrefix.size() + 12) + "-\r\n\r\n",
       2,
       page,
       0,
       206,
       koiPage.substr(12),
       {{"Content-Range", "bytes " + std::to_string(kKoiPrefix.size() + 12) + "-" +
                              std::to_string(kKoiPrefix.size() + koiPage.size() - 1) + "/" +
                              std::to_string(kKoiPrefix.size() + koiPage.size())}},
       true},
      {"gzip member",
       "GET / HTTP/1.0\r\nAccept-Encoding: gzip\r\n\r\n",
       1,
       thousand,
       6,
       200,
       kWinPrefix + "\r\n" + thousand,
       {{"Content-Encoding", "gzip"}},
       true},
      {"gzip ignores the range",
       "GET / HTTP/1.1\r\nAccept-Encoding: gzip\r\nRange: bytes=100-\r\n\r\n",
       3,
       thousand,
       9,
       200,
       thousand,
       {{"Content-Encoding", "gzip"}, {"Content-Range", ""}},
       false},
      {"gzip KOI8-R page",
       "GET / HTTP/1.0\r\nAccept-Encoding: gzip\r\n\r\n",
       2,
       page,
       1,
       200,
       kKoiPrefix + "\r\n" + koiPage,
       {{"Content-Encoding", "gzip"}},
       true},
      {"gzip of a large body",
       "GET / HTTP/1.0\r\nAccept-Encoding: gzip\r\n\r\n",
       3,
       digits(200000),
       6,
       200,
       digits(200000),
       {{"Content-Encoding", "gzip"}},
       true},
      {"no gzip at level 0",
       "GET / HTTP/1.0\r\nAccept-Encoding: gzip\r\n\r\n",
       3,
       thousand,
       0,
       200,
       thousand,
       {{"Content-Encoding", ""}},
       true},
      {"no gzip for pictures",
       "GET / HTTP/1.0\r\nAccept-Encoding: gzip\r\n\r\n",
       4,
       thousand,
       6,
       200,
       thousand,
       {{"Content-Encoding", ""}, {"Content-Type", "image/gif"}},
       true},
  };
  std::vector<std::string> wire;
  for (const auto& c : cases) {
    GzipLevel level(c.gzip);
    // Declared before the answer, so it is destroyed after it. The answer is given only a raw
    // pointer to the request.
    auto req = c.requestBytes.empty() ? nullptr : request(c.requestBytes);
    if (!c.requestBytes.empty()) {
      ASSERT_TRUE(req) << c.what;
    }
    std::unique_ptr<vHTTPAnswer> a(vHTTPAnswer::getOKAnswer(req.get(), 0));
    a->setContent(vString(c.content.c_str()), c.kind);
    httptest::CaptureStream out;
    EXPECT_TRUE(a->put(&out)) << c.what;
    EXPECT_EQ(out.closed, c.closed) << c.what;
    wire.push_back(out.bytes());
  }
  std::vector<PyAnswer> got = readWithPython(wire);
  // Must stop the test on a mismatch, because the loop below uses one index for both got and
  // cases.
  ASSERT_EQ(got.size(), std::size(cases)) << "python3 did not answer";
  for (size_t i = 0; i < got.size(); ++i) {
    const auto& c = cases[i];
    const auto& g = got[i];
    EXPECT_EQ(g.error, "") << c.what;
    EXPECT_EQ(g.status, c.status) << c.what;
    // The answer's own header decides which body is compared. A case that was wrongly packed or
    // left unpacked is caught by its Content-Encoding entry in the fields.
    EXPECT_EQ(g.header("Content-Encoding") == "gzip" ? g.unpacked : g.body, c.body) << c.what;
    for (const auto& [name, value] : c.fields) {
      // header() returns "" for a missing field as well as an empty one, so absence is checked
      // with has().
      if (value.empty()) {
        EXPECT_FALSE(g.has(name)) << c.what << ": " << name;
      } else {
        EXPECT_EQ(g.header(name), value) << c.what << ": " << name;
      }
    }
    EXPECT_TRUE(g.has("Date")) << c.what;
    // The length must count the bytes sent, which for gzip is the packed size, so it is compared
    // with body and not with unpacked. std::stoul throws if the field is missing.
    EXPECT_EQ(std::stoul(g.header("Content-Length")), g.body.size()) << c.what;
  }
}

// The request is HTTP/1.1, for which the ordinary answer above keeps the connection open. The
// closing seen here therefore comes from the error answers themselves.
TEST(HttpAnswer, ErrorAnswersCloseTheConnection) {
  auto req = request("GET /x HTTP/1.1\r\nRange: bytes=3-\r\n\r\n");
  ASSERT_TRUE(req);
  std::unique_ptr<vHTTPAnswer> bad(vHTTPAnswer::getBadAnswer("<p>no</p>", 3));
  // These factories take no request, so it is attached by hand. It is declared before both answers
  // and outlives them.
  bad->request = req.get();
  std::unique_ptr<vHTTPAnswer> auth(vHTTPAnswer::getAuthorizeAnswer("<p>who?</p>", 3, "Documents"));
  auth->request = req.get();
  std::vector<std::string> wire;
  for (vHTTPAnswer* a : {bad.get(), auth.get()}) {
    httptest::CaptureStream out;
    EXPECT_TRUE(a->put(&out));
    EXPECT_TRUE(out.closed);
    wire.push_back(out.bytes());
  }
  auto got = readWithPython(wire);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].status, 404);
  EXPECT_EQ(got[0].reason, "Not found");
  EXPECT_EQ(got[0].header("Allow"), "GET,POST");
  EXPECT_EQ(got[0].header("Connection"), "close");
  EXPECT_EQ(got[0].body, "<p>no</p>"); // whole, whatever range was asked
  EXPECT_EQ(got[1].status, 401);
  EXPECT_EQ(got[1].header("WWW-Authenticate"), "Basic realm=\"Documents\"");
  EXPECT_EQ(got[1].header("Proxy-Support"), "Session-Based-Authentication");
  EXPECT_EQ(got[1].header("Connection"), "close");
  EXPECT_EQ(got[1].body, "<p>who?</p>");
}

TEST(HttpAnswer, FieldsOfTheFactoriesAndSetters) {
  httptest::TzGuard tz("MSK-3");
  std::unique_ptr<vHTTPAnswer> a(vHTTPAnswer::getAnswer(302, "Found", nullptr));
  // With 0 as the last argument the cookie expires at 21:00 GMT on 31 December 2019, which is
  // midnight at the start of 2020 in this zone.
  a->addCookie("sid", "42", "/", 0);
  a->addRefresh(5, "/next");
  // A null address leaves out the URL part, giving just "Refresh: 0".
  a->addRefresh(0, nullptr);
  a->setNoCache();
  vDateTime modified(2001, 2, 3, 4, 5, 6);
  a->lastModified = modified;
  httptest::CaptureStream out;
  ASSERT_TRUE(a->put(&out));
  const std::string w = out.bytes();
  EXPECT_EQ(w.rfind("HTTP/1.0 302 Found\r\n", 0), 0u) << w;
  for (const char* line :
       {"Set-Cookie: sid=42; path=/; expires=Tue, 31 Dec 2019 21:00:00 GMT\r\n",
        "Refresh: 5; URL=\"/next\"\r\n", "Refresh: 0\r\n", "Pragma: no-cache\r\n",
        "Cache-Control: no-store, no-cache, must-revalidate, post-check=0, pre-check=0\r\n",
        "Connection: close\r\n", "Expires: ", "Last-Modified: "})
    EXPECT_NE(w.find(line), std::string::npos) << line << "\n" << w;
  // No content was set, so there is no length field, and the output ends with the empty line that
  // closes the header block.
  EXPECT_EQ(w.find("Content-Length"), std::string::npos) << w;
  EXPECT_EQ(w.substr(w.size() - 4), "\r\n\r\n");

  // Without no-cache the stored modification time is sent.
  std::unique_ptr<vHTTPAnswer> ok(vHTTPAnswer::getOKAnswer(nullptr, modified.getSeconds()));
  httptest::CaptureStream out2;
  ASSERT_TRUE(ok->put(&out2));
  // 04:05:06 local time less the zone's 3 hours is 01:05:06 GMT.
  EXPECT_NE(out2.bytes().find("Last-Modified: Sat, 03 Feb 2001 01:05:06 GMT\r\n"),
            std::string::npos)
      << out2.bytes();
}

// A null result means that no 304 applies. That is expected when the page is newer than the date
// given, when the request has no condition, for HEAD, and without a request. The zone is UTC0 so
// that local and Greenwich times agree.
TEST(HttpAnswer, NotModified) {
  httptest::TzGuard tz("UTC0");
  vDateTime stamp = GMTString2Time(vString("Sun, 06 Nov 1994 08:49:37 GMT"));
  vDateTime later(stamp);
  // One second is the smallest difference the date format can express, so this checks the exact
  // edge of "changed".
  later.addSeconds(1);
  struct Case {
    const char* what;
    const char* request;
    const vDateTime* modified;
    bool answered;
  } cases[] = {
      {"same date", "GET / HTTP/1.0\r\nIf-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\n",
       &stamp, true},
      {"changed since",
       "GET / HTTP/1.0\r\nIf-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\n", &later, false},
      {"no condition", "GET / HTTP/1.0\r\n\r\n", &stamp, false},
      {"HEAD", "HEAD / HTTP/1.0\r\nIf-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\n",
       &stamp, false},
  };
  for (const auto& c : cases) {
    auto req = request(c.request);
    ASSERT_TRUE(req) << c.what;
    std::unique_ptr<vHTTPAnswer> a(vHTTPAnswer::getNotModifyAnswer(req.get(), *c.modified));
    EXPECT_EQ(a != nullptr, c.answered) << c.what;
    if (a) {
      EXPECT_EQ(a->getStatusNumber(), 304) << c.what;
    }
  }
  EXPECT_EQ(vHTTPAnswer::getNotModifyAnswer(nullptr, stamp), nullptr);
}

// Without a length, a body on a closing connection runs to the end of the data, while on a kept
// one nothing is read. With a length of 3, "abcdef" gives "abc" and the rest is left out.
TEST(HttpAnswer, ReadsAnswers) {
  struct Case {
    const char* what;
    std::string bytes;
    bool keepAliveRequest;
    int status;
    std::string reason;
    std::string body;
    int keepAlive;
  } cases[] = {
      {"length given", "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabcdef", false, 200, "OK",
       "abc", 0},
      {"to the end on a closing connection",
       "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\nabcdef", false, 200, "OK", "abcdef", 0},
      {"nothing on a kept connection", "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\nabcdef",
       true, 200, "OK", "", 1},
      {"kept by the answer's field",
       "HTTP/1.0 206 Partial content\r\nConnection: Keep-Alive\r\n"
       "Content-Length: 2\r\n\r\nxyz",
       false, 206, "Partial content", "xy", 1},
      {"no body at all", "HTTP/1.0 304 Not modified\r\n\r\n", false, 304, "Not modified", "", 0},
  };
  for (const auto& c : cases) {
    auto req = request(c.keepAliveRequest ? "GET / HTTP/1.1\r\n\r\n" : "GET / HTTP/1.0\r\n\r\n");
    std::unique_ptr<vMemStream> s(httptest::memOf(c.bytes));
    vHTTPAnswer a;
    // Attached before get(), so that the request is there while the answer is being read.
    a.request = req.get();
    EXPECT_TRUE(a.get(s.get())) << c.what;
    EXPECT_EQ(a.getStatusNumber(), c.status) << c.what;
    EXPECT_STREQ(a.getReason(), c.reason.c_str()) << c.what;
    EXPECT_EQ(a.keepAlive, c.keepAlive) << c.what;
    std::string body;
    // A null content stream counts as an empty body here, so the case without a body passes either
    // way.
    if (vStream* b = a.getContent()) {
      char buf[64];
      for (uint32_t n; (n = b->readBlock(buf, sizeof buf)) > 0;) body.append(buf, n);
    }
    EXPECT_EQ(body, c.body) << c.what;
    // None of the closing cases has a Connection field in its bytes, so the "close" found here was
    // not read from them.
    if (!c.keepAlive) {
      EXPECT_STREQ(a.getFieldValue("Connection"), "close") << c.what;
    }
  }
}

// Members written by vGzipStream, unpacked by Python's gzip module.
TEST(HttpAnswer, GzipMembersReadByPython) {
  // A fixed seed with wrapping 32-bit arithmetic gives the same 300000 letters from 'a' to 'g' on
  // each run, without the short repeats of digits().
  std::string big;
  uint32_t x = 12345;
  for (int i = 0; i < 300000; ++i) {
    x = x * 1103515245u + 12345u;
    big += char('a' + (x >> 16) % 7);
  }
  struct Case {
    const char* what;
    std::vector<std::string> members; // each finished with flush(-1)
    uint32_t piece;                   // written in pieces of this size
  } cases[] = {
      {"empty member", {""}, 1},
      {"one byte", {"a"}, 1},
      {"large, odd pieces", {big}, 4093},
      {"two members", {"first member ", "second member"}, 3},
  };
  std::vector<std::string> files;
  std::string args;
  for (const auto& c : cases) {
    // The inner block ends the gzip stream's life before the sink is read. The sink is deleted
    // here by hand, so the gzip stream must not delete its pipe.
    vMemStream* sink = new vMemStream(1024, 4096);
    {
      vGzipStream gz(sink, 6);
      for (const auto& m : c.members) {
        // "first member " has 13 bytes and goes out as 3, 3, 3, 3 and 1. For an empty member the
        // loop does not run, and flush(-1) alone has to produce a complete member.
        for (size_t at = 0; at < m.size(); at += c.piece)
          ASSERT_TRUE(
              gz.writeBlock(m.data() + at, uint32_t(std::min<size_t>(c.piece, m.size() - at))))
              << c.what;
        ASSERT_TRUE(gz.flush(-1)) << c.what;
      }
      ASSERT_TRUE(gz.flush(-1)) << c.what; // a second finish adds nothing
      ASSERT_EQ(gz.getPipe(), sink);
    }
    std::string packed(reinterpret_cast<const char*>(sink->getBuffer()), sink->getContentSize());
    delete sink;
    // The smallest gzip member is a 10-byte header, 2 bytes of empty deflate data and an 8-byte
    // trailer.
    ASSERT_GE(packed.size(), 20u) << c.what;
    // The length 10 is needed because the literal contains zero bytes; without it the string would
    // end after three.
    EXPECT_EQ(packed.substr(0, 10), std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10))
        << c.what;
    files.push_back(httptest::tempPath(std::string("member") + std::to_string(files.size())));
    httptest::writeFile(files.back(), packed);
    args += files.back() + " ";
  }
  std::string out = httptest::runPython(
      "import sys, gzip\n"
      "for p in sys.argv[1:]:\n"
      "    d = gzip.decompress(open(p, 'rb').read())\n"
      "    print(d.hex())\n",
      args);
  for (const auto& f : files) ::unlink(f.c_str());
  std::istringstream lines(out);
  for (const auto& c : cases) {
    std::string line;
    // An empty member prints an empty line, which getline still reads successfully, so only a
    // missing line fails here.
    ASSERT_TRUE(std::getline(lines, line)) << c.what << ": python3 did not answer";
    std::string expected;
    // gzip.decompress joins the members of one file, so the expected text is all of them in order.
    for (const auto& m : c.members) expected += m;
    EXPECT_EQ(unhex(line), expected) << c.what;
  }
}
