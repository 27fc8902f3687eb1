// Header block of the library's HTTP/1.0 messages.
//
// vHTTPMessage is the part common to a request (vHTTPRequest) and an answer
// (vHTTPAnswer): an ordered list of header fields, read from any library
// stream with folded lines and size limits, and written back. The four
// process-wide limits below bound what a peer can make the reader hold.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/varray.h"
#include "foundation/vstring.h"

class vStream;

// Process-wide limits of the HTTP message layer. A host program sets them at
// start-up (the listening socket reads them from its settings, section
// "Common", keys "limitRequestFieldsize", "limitRequestFields",
// "limitRequestLine" and "limitRequestBody").
extern std::atomic<int32_t> vHTTPLimitRequestFieldsize; // longest header line; 8190
extern std::atomic<int32_t> vHTTPLimitRequestFields;    // number of header fields; 100
extern std::atomic<int32_t> vHTTPLimitRequestLine;      // longest request line; 8190
extern std::atomic<int32_t> vHTTPLimitRequestBody;      // request body size; 0 = no limit

// One header field: the string itself is the name; value() is the value.
class vHTTPField : public vString {
 public:
  vHTTPField();
  // The value is stored trimmed.
  vHTTPField(const char* name, const char* value);
  // Splits "Name: value" (or "Name value"); the value is trimmed. A line with
  // neither ':' nor blank is a name with an empty value.
  explicit vHTTPField(const char* line);

  const vString& value() const { return value_; }
  void setValue(const vString& v) { value_.assign(v); }
  void setValue(const char* v) { value_.assign(v); }
  // "Name: value"
  vString line() const;

 private:
  vString value_;
};

// Writes a header line to the log at the given level; the value of a field
// that carries credentials or a session ("Authorization",
// "Proxy-Authorization", "Cookie", "Set-Cookie") is left out.
void vHTTPLogHeaderLine(const char* line, int level);
// Whether a field of this name carries credentials and is never logged whole.
bool vHTTPIsSecretField(const char* name);

class vHTTPMessage : public vArray {
 public:
  vHTTPMessage();

  // Index of the first field of that name (case-blind), or -1.
  int32_t findFieldIndex(const char* name) const;
  vHTTPField* findField(const char* name) const;
  // The value text of that field, or null.
  const char* getFieldValue(const char* name) const;
  // The line of field index; empty at or beyond the count.
  vString getFieldLine(int32_t index) const;
  vHTTPField* fieldAt(int32_t index) const;
  bool isKeepAlive() const { return keepAlive != 0; }

  // Reads a header block up to its empty line. True when the stream has no
  // error afterwards; too many fields set erHttpMessage on the stream, a line
  // longer than the limit the stream's read error.
  bool get(vStream* s) override;
  // Writes every field's line and the closing empty line.
  bool put(vStream* s) override;

  vString charset;    // "windows-1251"; used in the answer's content type
  uint32_t flags = 0; // bits defined by the answer
  int32_t keepAlive = 0;
};
