#include "foundation/vhttprequest.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "foundation/vfilestream.h"
#include "foundation/vhttpanswer.h"
#include "foundation/vhttpdate.h"
#include "foundation/vlogger.h"
#include "http_test_util.h"

namespace {

using Check = std::function<void(const vHTTPRequest&, const std::string& what)>;

std::unique_ptr<vHTTPRequest> parse(const std::string& bytes, vMemStream** streamOut = nullptr) {
  static std::unique_ptr<vMemStream> keep;
  keep.reset(httptest::memOf(bytes));
  if (streamOut) *streamOut = keep.get();
  return std::unique_ptr<vHTTPRequest>(vHTTPRequest::getRequest(keep.get()));
}

std::string contentOf(const vHTTPRequest& r) {
  std::string out;
  vStream* c = r.getContent();
  if (!c) return out;
  c->seek(0, 0);
  char buf[4096];
  for (uint32_t n; (n = c->readBlock(buf, sizeof buf)) > 0;) out.append(buf, n);
  c->clearError();
  c->seek(0, 0);
  return out;
}

} // namespace

TEST(HttpRequest, ParsesRequests) {
  struct Case {
    const char* what;
    std::string bytes;
    Check check;
  } cases[] = {
      {"HTTP/1.1 keeps the connection", "GET /a/b HTTP/1.1\r\nUser-Agent: t\r\n\r\n",
       [](const vHTTPRequest& r, const std::string& w) {
         EXPECT_EQ(r.method, vHTTPRequest::mGet) << w;
         EXPECT_STREQ(r.uri.c_str(), "/a/b") << w;
         EXPECT_EQ(r.keepAlive, 1) << w;
         EXPECT_STREQ(r.agentTag.c_str(), "t") << w;
         EXPECT_EQ(r.rangeStart, -1) << w;
         EXPECT_FALSE(r.hasContent()) << w;
       }},
      {"HTTP/1.0 closes", "\r\n\r\nget / HTTP/1.0\r\nUser-Agent: t\r\n\r\n",
       [](const vHTTPRequest& r, const std::string& w) {
         EXPECT_EQ(r.method, vHTTPRequest::mGet) << w;
         EXPECT_EQ(r.keepAlive, 0) << w;
         EXPECT_STREQ(r.agentTag.c_str(), "t NoKeep-Alive") << w;
         EXPECT_STREQ(r.version.c_str(), "HTTP/1.0") << w;
       }},
      {"Connection fields", "HEAD / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n",
       [](const vHTTPRequest& r, const std::string& w) {
         EXPECT_EQ(r.method, vHTTPRequest::mHead) << w;
         EXPECT_EQ(r.keepAlive, 1) << w;
       }},
      {"Connection: close", "OPTIONS / HTTP/1.1\r\nConnection: Close\r\n\r\n",
       [](const vHTTPRequest& r, const std::string& w) {
         EXPECT_EQ(r.method, vHTTPRequest::mOptions) << w;
         EXPECT_EQ(r.keepAlive, 0) << w;
       }},
      {"dot steps cannot climb above the root",
       "GET /a/./b/../../../../etc/passwd HTTP/1.0\r\n\r\n",
       [](const vHTTPRequest& r, const std::string& w) {
         EXPECT_STREQ(r.uri.c_str(), "/etc/passwd") << w;
       }},
      {"a target without slash stays under the root", "GET ../x HTTP/1.0\r\n\r\n",
       [](const vHTTPRequest& r, const std::string& w) { EXPECT_STREQ(r.uri.c_str(), "/x") << w; }},
      {"range with end", "GET / HTTP/1.0\r\nRange: bytes=500-999\r\n\r\n",
       [](const vHTTPRequest& r, const std::string& w) { EXPECT_EQ(r.rangeStart, 500) << w; }},
      {"suffix range is ignored", "GET / HTTP/1.0\r\nRange: bytes=-500\r\n\r\n",
       [](const vHTTPRequest& r, const std::string& w) { EXPECT_EQ(r.rangeStart, -1) << w; }},
      {"unreadable range", "GET / HTTP/1.0\r\nRange: bytes=x-1\r\n\r\n",
       [](const vHTTPRequest& r, const std::string& w) { EXPECT_EQ(r.rangeStart, -1) << w; }},
      {"range beyond 32 bits", "GET / HTTP/1.0\r\nRange: bytes=99999999999-\r\n\r\n",
       [](const vHTTPRequest& r, const std::string& w) { EXPECT_EQ(r.rangeStart, -1) << w; }},
      {"cookies", "GET / HTTP/1.0\r\nCookie: a=1; b=2\r\n\r\n",
       [](const vHTTPRequest& r, const std::string& w) {
         EXPECT_EQ(r.getCookieCount(), 2) << w;
         EXPECT_STREQ(r.getCookie("a"), "1") << w;
         EXPECT_STREQ(r.getCookie("B"), "2") << w;
       }},
      {"cookie without value", "GET / HTTP/1.0\r\nCookie: a=;b=2\r\n\r\n",
       [](const vHTTPRequest& r, const std::string& w) {
         EXPECT_EQ(r.getCookieCount(), 1) << w;
         EXPECT_EQ(r.getCookie("a"), nullptr) << w;
         EXPECT_STREQ(r.getCookie("b"), "2") << w;
       }},
      {"cookie name at the end", "GET / HTTP/1.0\r\nCookie: a\r\n\r\n",
       [](const vHTTPRequest& r, const std::string& w) { EXPECT_EQ(r.getCookieCount(), 0) << w; }},
      {"basic credentials",
       "GET / HTTP/1.0\r\nAuthorization: Basic dXNlcjpwYXNz\r\n\r\n", // user:pass
       [](const vHTTPRequest& r, const std::string& w) {
         EXPECT_STREQ(r.user.c_str(), "user") << w;
         EXPECT_STREQ(r.password.c_str(), "pass") << w;
       }},
      {"password with a colon", "GET / HTTP/1.0\r\nAuthorization: basic dTpwOnE=\r\n\r\n", // u:p:q
       [](const vHTTPRequest& r, const std::string& w) {
         EXPECT_STREQ(r.user.c_str(), "u") << w;
         EXPECT_STREQ(r.password.c_str(), "p") << w;
       }},
      {"other scheme", "GET / HTTP/1.0\r\nAuthorization: Digest dXNlcjpwYXNz\r\n\r\n",
       [](const vHTTPRequest& r, const std::string& w) { EXPECT_TRUE(r.user.isEmpty()) << w; }},
      {"garbage credentials", "GET / HTTP/1.0\r\nAuthorization: Basic !!!!\r\n\r\n",
       [](const vHTTPRequest& r, const std::string& w) { EXPECT_TRUE(r.user.isEmpty()) << w; }},
      {"gzip and names",
       "GET / HTTP/1.0\r\nAccept-Encoding: deflate, gzip\r\nHost: h:1\r\nVia: v\r\n"
       "X-Forwarded-For: f\r\n\r\n",
       [](const vHTTPRequest& r, const std::string& w) {
         EXPECT_EQ(r.acceptGzip, 1) << w;
         EXPECT_STREQ(r.host.c_str(), "h:1") << w;
         EXPECT_STREQ(r.via.c_str(), "v") << w;
         EXPECT_STREQ(r.forwardedFor.c_str(), "f") << w;
       }},
      {"If-Modified-Since",
       "GET / HTTP/1.0\r\nIf-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\n",
       [](const vHTTPRequest& r, const std::string& w) {
         EXPECT_EQ(r.ifModifiedSince.getSeconds(),
                   GMTString2Time(vString("Sun, 06 Nov 1994 08:49:37 GMT")).getSeconds())
             << w;
       }},
      {"body", "POST /f HTTP/1.0\r\nContent-Length: 5\r\n\r\nhelloEXTRA",
       [](const vHTTPRequest& r, const std::string& w) {
         EXPECT_EQ(r.method, vHTTPRequest::mPost) << w;
         EXPECT_TRUE(r.hasContent()) << w;
         EXPECT_EQ(contentOf(r), "hello") << w;
       }},
  };
  for (const auto& c : cases) {
    auto r = parse(c.bytes);
    ASSERT_TRUE(r) << c.what;
    c.check(*r, c.what);
  }
}

TEST(HttpRequest, RefusesBadRequests) {
  struct Case {
    const char* what;
    std::string bytes;
    uint32_t code;
  } cases[] = {
      {"two-digit minor version", "GET / HTTP/1.10\r\n\r\n", erHttpMessage},
      {"unknown method", "BREW /pot HTTP/1.0\r\n\r\n", erHttpMessage},
      {"no version", "GET /\r\n\r\n", erHttpMessage},
      {"not HTTP", "\x16\x03\x01\x02\x05\x01\x07\x01\xfc\x03\x03\r\n\r\n", erHttpMessage},
      {"nothing at all", "", erEndOfFile},
      {"headers cut short", "GET / HTTP/1.0\r\nHost: a\r\n", erEndOfFile},
      {"body cut short", "POST / HTTP/1.0\r\nContent-Length: 10\r\n\r\nabc", erEndOfFile},
      {"absurd request line", "GET /" + std::string(100000, 'a') + " HTTP/1.0\r\n\r\n", erFileRead},
  };
  for (const auto& c : cases) {
    vMemStream* s = nullptr;
    auto r = parse(c.bytes, &s);
    EXPECT_FALSE(r) << c.what;
    EXPECT_EQ(s->getCode(), c.code) << c.what;
  }
}

TEST(HttpRequest, BodyLimitAndStorage) {
  const int32_t saved = vHTTPLimitRequestBody;
  vHTTPLimitRequestBody = 1000;
  vMemStream* s = nullptr;
  auto r = parse("POST / HTTP/1.0\r\nContent-Length: 1000\r\n\r\n" + std::string(1000, 'b'), &s);
  EXPECT_FALSE(r);
  EXPECT_EQ(s->getCode(), uint32_t(erFileRead));
  vHTTPLimitRequestBody = 999 + 2;
  r = parse("POST / HTTP/1.0\r\nContent-Length: 1000\r\n\r\n" + std::string(1000, 'b'));
  EXPECT_TRUE(r);
  vHTTPLimitRequestBody = saved;

  // Up to 64 KB the body stays in memory, above it goes to a temporary file.
  for (size_t size : {size_t(100), size_t(65536), size_t(70000)}) {
    std::string body;
    for (size_t i = 0; i < size; ++i) body += char('a' + i % 26);
    r = parse("POST / HTTP/1.0\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n" + body);
    ASSERT_TRUE(r) << size;
    EXPECT_EQ(dynamic_cast<vTempFileStream*>(r->getContent()) != nullptr, size > 65536) << size;
    EXPECT_EQ(contentOf(*r), body) << size;
  }
}

TEST(HttpRequest, BuildsFromUrls) {
  struct Case {
    const char* url;
    const char* host;
    const char* uri;
  } cases[] = {
      {"http://example.org:8080/a/b?c=1", "example.org:8080", "/a/b?c=1"},
      {"http://example.org", "example.org", "/"},
      {"example.org/x", "example.org", "/x"},
      {"http://h/p q", "h", "/p"},
  };
  for (const auto& c : cases) {
    vHTTPRequest r(vHTTPRequest::mPost, c.url);
    EXPECT_STREQ(r.host.c_str(), c.host) << c.url;
    EXPECT_STREQ(r.uri.c_str(), c.uri) << c.url;
    EXPECT_EQ(r.method, vHTTPRequest::mPost) << c.url;
    EXPECT_EQ(r.rangeStart, -1) << c.url;
  }
}

TEST(HttpRequest, WrittenRequestReadsBack) {
  vHTTPRequest r(vHTTPRequest::mPost, "http://example.org:81/up");
  r.add(new vHTTPField("User-Agent: me"));
  auto* body = new vMemStream(64, 64);
  body->writeBlock("0123456789", 10);
  body->flush(-1);
  r.setContent(body);
  httptest::CaptureStream out;
  ASSERT_TRUE(r.put(&out));
  EXPECT_EQ(out.bytes(),
            "POST /up HTTP/1.0\r\nUser-Agent: me\r\nContent-Length: 10\r\nHost: "
            "example.org:81\r\n\r\n0123456789");

  auto back = parse(out.bytes());
  ASSERT_TRUE(back);
  EXPECT_STREQ(back->host.c_str(), "example.org:81");
  EXPECT_EQ(contentOf(*back), "0123456789");
}

TEST(HttpRequest, QueryParameters) {
  auto r = parse("GET /find?a=1&b=2&c HTTP/1.0\r\n\r\n");
  ASSERT_TRUE(r);
  r->splitQuery();
  EXPECT_STREQ(r->getUri().c_str(), "/find");
  struct Param {
    const char* name;
    const char* value;
  } expected[] = {{"a", "1"}, {"b", "2"}};
  for (const auto& p : expected) {
    const char* value = nullptr;
    const char* name = r->nextParam(&value);
    ASSERT_NE(name, nullptr) << p.name;
    EXPECT_STREQ(name, p.name);
    EXPECT_STREQ(value, p.value);
  }
  const char* value = nullptr;
  EXPECT_EQ(r->nextParam(&value), nullptr); // "c" has no "="

  vHTTPRequest plain;
  plain.uri.assign("x=1");
  plain.splitQuery();
  EXPECT_STREQ(plain.nextParam(&value), "x");
  EXPECT_STREQ(value, "1");
  EXPECT_EQ(plain.nextParam(&value), nullptr);
}

TEST(HttpRequest, Base64DecodeStream) {
  struct Case {
    const char* text;
    std::string decoded;
  } cases[] = {
      {"YWJj", "abc"},
      {"YWI=", "ab"},
      {"YQ==", "a"},
      {"", ""},
      {"AAEC/w==", std::string("\x00\x01\x02\xff", 4)},
      {"YWJj.ZGVm", "abc"},
  };
  for (const auto& c : cases) {
    vBase64DecodeStream d(httptest::memOf(c.text));
    std::string out;
    char buf[2];
    for (uint32_t n; (n = d.readBlock(buf, sizeof buf)) > 0;) out.append(buf, n);
    EXPECT_EQ(out, c.decoded) << c.text;
  }
}

// ---------------------------------------------------------------------------
// Requests as curl sends them, over a loopback connection.

namespace {

class Listener {
 public:
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 4) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    port_ = ntohs(a.sin_port);
  }
  ~Listener() {
    if (fd_ >= 0) ::close(fd_);
  }
  int port() const { return port_; }
  // The next connection, or -1 after 20 seconds.
  int accept() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 20000) != 1) return -1;
    return ::accept(fd_, nullptr, nullptr);
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

struct CurlRun {
  std::unique_ptr<vHTTPRequest> request;
  std::string output; // what curl wrote of the answer's body
  int exitCode = -1;
};

// Runs curl with the arguments against a loopback listener, parses its
// request and answers it with the given body (gzip level 6 when curl asks
// for compression).
CurlRun runCurl(const std::string& args, const std::string& path, const std::string& answerBody) {
  CurlRun run;
  Listener l;
  EXPECT_GT(l.port(), 0);
  const std::string outFile = httptest::tempPath("curl.out");
  const std::string cmd = "curl -s --max-time 20 --path-as-is -o " + outFile + " " + args +
                          " 'http://127.0.0.1:" + std::to_string(l.port()) + path + "'";
  std::thread client([&] { run.exitCode = std::system(cmd.c_str()); });
  int fd = l.accept();
  EXPECT_GE(fd, 0) << cmd;
  if (fd >= 0) {
    httptest::SocketStream in(::dup(fd));
    httptest::SocketStream out(fd);
    run.request.reset(vHTTPRequest::getRequest(&in));
    EXPECT_TRUE(run.request) << cmd << " status " << std::hex << in.getCode();
    if (run.request) {
      const int32_t savedLevel = vHTTPGzipLevel;
      vHTTPGzipLevel = 6;
      std::unique_ptr<vHTTPAnswer> a(vHTTPAnswer::getOKAnswer(run.request.get(), 0));
      a->setContent(vString(answerBody.c_str()), vHTTPAnswer::kindHtmlPlain);
      EXPECT_TRUE(a->put(&out)) << cmd;
      vHTTPGzipLevel = savedLevel;
    }
  }
  client.join();
  run.output = httptest::readFile(outFile);
  ::unlink(outFile.c_str());
  return run;
}

} // namespace

TEST(HttpRequest, ParsesWhatCurlSends) {
  const std::string body = "<p>answer body</p>";
  struct Case {
    const char* what;
    std::string args;
    std::string path;
    Check check;
  } cases[] = {
      {"GET with query", "-A tester/1.0", "/docs/../find/./list?a=1&b=%D0",
       [](const vHTTPRequest& r, const std::string& w) {
         EXPECT_EQ(r.method, vHTTPRequest::mGet) << w;
         EXPECT_STREQ(r.uri.c_str(), "/find/list?a=1&b=%D0") << w;
         EXPECT_EQ(r.keepAlive, 1) << w; // curl speaks HTTP/1.1
         EXPECT_STREQ(r.userAgent.c_str(), "tester/1.0") << w;
         EXPECT_STREQ(r.version.c_str(), "HTTP/1.1") << w;
         EXPECT_EQ(r.host.find("127.0.0.1:", 0), 0) << w;
         EXPECT_EQ(r.acceptGzip, 0) << w;
       }},
      {"POST with a body", "--data-binary 'name=value&x=%20y'", "/form",
       [](const vHTTPRequest& r, const std::string& w) {
         EXPECT_EQ(r.method, vHTTPRequest::mPost) << w;
         EXPECT_EQ(contentOf(r), "name=value&x=%20y") << w;
         EXPECT_STREQ(r.getFieldValue("Content-Type"), "application/x-www-form-urlencoded") << w;
       }},
      {"Range", "-r 5-9", "/doc",
       [](const vHTTPRequest& r, const std::string& w) { EXPECT_EQ(r.rangeStart, 5) << w; }},
      {"Basic authorisation", "-u 'ivan:se cret:x'", "/private",
       [](const vHTTPRequest& r, const std::string& w) {
         EXPECT_STREQ(r.user.c_str(), "ivan") << w;
         EXPECT_STREQ(r.password.c_str(), "se cret") << w;
       }},
      {"cookies", "-b 'session=abc123; lang=ru'", "/",
       [](const vHTTPRequest& r, const std::string& w) {
         EXPECT_EQ(r.getCookieCount(), 2) << w;
         EXPECT_STREQ(r.getCookie("session"), "abc123") << w;
         EXPECT_STREQ(r.getCookie("LANG"), "ru") << w;
       }},
      {"HTTP/1.0 and compression", "--http1.0 --compressed", "/z",
       [](const vHTTPRequest& r, const std::string& w) {
         EXPECT_EQ(r.keepAlive, 0) << w;
         EXPECT_EQ(r.acceptGzip, 1) << w;
       }},
  };
  for (const auto& c : cases) {
    CurlRun run = runCurl(c.args, c.path, body);
    ASSERT_TRUE(run.request) << c.what;
    c.check(*run.request, c.what);
    EXPECT_EQ(run.exitCode, 0) << c.what;
    // curl took the answer: the range from its start, gzip undone by curl.
    const std::string want = c.args == "-r 5-9" ? body.substr(5) : body;
    EXPECT_EQ(run.output, want) << c.what;
  }
}

TEST(HttpRequest, LoggedHeadersHideCredentials) {
  const std::string folder = httptest::tempPath("log");
  std::string logText;
  {
    vLogger log(10, folder.c_str());
    const std::string path = log.getName().c_str();
    auto r = parse(
        "GET / HTTP/1.0\r\n"
        "Authorization: Basic c2VjcmV0dXNlcjpzZWNyZXRwYXNz\r\n" // secretuser:secretpass
        "Proxy-Authorization: Basic cHJveHlzZWNyZXQ=\r\n"
        "cookie: sid=cookiesecret\r\n"
        "X-Note: visible-value\r\n"
        "Authorization: Basic\r\n"
        "  Zm9sZGVkc2VjcmV0\r\n" // a folded continuation of a credentials field
        "\r\n");
    ASSERT_TRUE(r);
    EXPECT_STREQ(r->user.c_str(), "secretuser");
    std::unique_ptr<vHTTPAnswer> a(vHTTPAnswer::getOKAnswer(r.get(), 0));
    a->addCookie("sid", "answersecret", "/", 0);
    httptest::CaptureStream out;
    ASSERT_TRUE(a->put(&out));
    EXPECT_NE(out.bytes().find("sid=answersecret"), std::string::npos); // on the wire, of course
    logText = httptest::readFile(path);
  }
  EXPECT_NE(logText.find("X-Note: visible-value"), std::string::npos) << logText;
  for (const char* name : {"Authorization", "Proxy-Authorization", "cookie", "Set-Cookie"})
    EXPECT_NE(logText.find(name), std::string::npos) << name << "\n" << logText;
  for (const char* secret : {"c2VjcmV0", "secretuser", "secretpass", "cHJveHlzZWNyZXQ",
                             "cookiesecret", "Zm9sZGVkc2VjcmV0", "answersecret"})
    EXPECT_EQ(logText.find(secret), std::string::npos) << secret << "\n" << logText;
  std::filesystem::remove_all(folder);
}
