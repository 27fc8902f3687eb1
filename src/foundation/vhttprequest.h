// An HTTP/1.0 request of the library's HTTP message layer.
//
// vHTTPRequest parses a request read from a stream (request line, header
// fields, Basic credentials, cookies, range start, body) and writes a request
// built from a method and a URL. The answer (vHTTPAnswer) refers to the
// request it answers for keep-alive, range and compression.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/varray.h"
#include "foundation/vdatetime.h"
#include "foundation/vhttpmessage.h"
#include "foundation/vstatus.h"
#include "foundation/vstream.h"
#include "foundation/vstring.h"

// One cookie of a request: name and value.
class vHTTPCookie : public vStatus {
 public:
  vHTTPCookie(const char* name, const char* value) : name(name), value(value) {}
  vString name;
  vString value;
};

// Decodes base64 (RFC 4648 alphabet) read from its downstream; '=' is
// skipped and any byte outside the alphabet ends the data. Deletes a
// downstream that is still attached when it is destroyed.
class vBase64DecodeStream : public vPipeStream {
 public:
  explicit vBase64DecodeStream(vStream* downstream);
  ~vBase64DecodeStream() override;
  uint32_t readBlock(void* buffer, uint32_t count) override;

 private:
  uint32_t bits_ = 0; // bits held in the accumulator
  uint32_t acc_ = 0;
  bool ended_ = false; // a byte outside the alphabet was met
};

class vHTTPRequest : public vHTTPMessage {
 public:
  enum Method : int32_t { mGet = 0, mHead, mPost, mPut, mDelete, mLink, mUnlink, mOptions, mOther };

  vHTTPRequest();
  // A request to be written: "http://host:port/path" or "host/path".
  vHTTPRequest(int32_t method, const char* url);
  ~vHTTPRequest() override;

  // A new request read from the stream, or null when it could not be read.
  static vHTTPRequest* getRequest(vStream* s);
  // The method code of a name, case-blind; mOther when unknown.
  static int32_t parseMethod(const char* name);
  // "GET" ... "OPTIONS"; empty for mOther.
  static const char* methodName(int32_t method);

  bool get(vStream* s) override;
  bool put(vStream* s) override;
  // Reads a body of length bytes into the content (memory up to 64 KB, a
  // temporary file above). True unless the request holds an error.
  virtual bool readContent(vStream* s, uint32_t length);

  void addCookie(const char* name, const char* value);
  // The value of the first cookie of that name (case-blind), or null.
  const char* getCookie(const char* name) const;
  int32_t getCookieCount() const { return cookies.getCount(); }

  // Cuts the uri at its first '?'; nextParam then walks the query.
  void splitQuery();
  // The next "name=value" of the query: returns the name and sets value, or
  // null when there is none left. The texts are neither decoded nor copied;
  // they live in the request until the next splitQuery or get.
  const char* nextParam(const char** value);

  const vString& getUri() const { return uri; }
  int32_t getMethod() const { return method; }
  bool hasContent() const;
  vStream* getContent() const { return content.get(); }
  // Gives the request a body to send (the request owns it).
  void setContent(vStream* body) { content.reset(body); }

  vString uri;
  vString user, password;
  int32_t method = mOther;
  vString userAgent;
  vDateTime ifModifiedSince;
  int32_t rangeStart = -1;
  vString agentTag;
  vString version;
  vString via, forwardedFor;
  int32_t acceptGzip = 0;
  vString host;
  vDateTime date;

 private:
  void takeFields(uint32_t* contentLength);
  void parseCookies(const char* text);
  void parseCredentials(const char* text);

  std::unique_ptr<vStream> content;
  vArray cookies; // owns vHTTPCookie
  vString query_; // the text after '?', cut in place by nextParam
  char* paramCursor_ = nullptr;
};
