// The document server's reader of incoming frames: one login frame or one
// request frame (vsframe.h), raw or as the body of an HTTP/1.0 POST, read
// from a connection with every length bounded. The upload block of command
// 74 is left on the stream for the handler.
#pragma once

#include <cstdint>

#include "foundation/vstream.h"
#include "protocol/vsframe.h"

// Limits on an HTTP request header.
constexpr uint32_t vDocMaxHeaderLine = 8190;
constexpr uint32_t vDocMaxHeaderLines = 100;
// Most bytes a request list may take on the wire (packed).
constexpr uint32_t vDocMaxList = 64u << 20;

// A pipe stream over the connection that counts the bytes read through it
// and fails reads past its limit (erProtocol); seeking back over bytes read
// ahead gives them back to the count.
class vDocLimitStream : public vPipeStream {
 public:
  vDocLimitStream(vStream* downstream, uint32_t limit) : vPipeStream(downstream, 0), left(limit) {}
  ~vDocLimitStream() override { getPipe(); }
  uint32_t readBlock(void* dst, uint32_t n) override;
  int32_t seek(int32_t offset, int whence = 0) override;
  uint32_t consumed() const { return used; }
  void setLimit(uint32_t limit) { left = limit; }
  uint32_t remaining() const { return left; }

 private:
  uint32_t left;
  uint32_t used = 0;
};

// How a connection carries its frames, fixed by its first bytes: "POST " opens
// an HTTP tunnel (every frame an HTTP request), anything else the raw
// protocol (the login frame, then request frames whose first byte is the
// command, whatever its value).
enum class vDocRoad : uint8_t { unknown, raw, http };

struct vDocFrame {
  bool isLogin = false;   // a 0x95 login frame
  bool http = false;      // came as an HTTP POST body
  bool keepAlive = false; // the HTTP request asked to keep the connection
  uint32_t bodyLength = 0;
  bool hasLogin = false; // login fields came with it (0x95 or 0xB5)
  vLoginFields login;
  vRequestHead head;
  vPrmList list;
  // Command 74: the upload block's length (the list's item 1), still on the
  // stream.
  uint32_t uploadLength = 0;
};

// Reads the next frame from in (the connection, or a limit stream over it).
// road is the connection's: unknown before its first frame, then set here.
// On the raw road a frame is a login frame (tag 0x95) only while the
// connection is not logged in; after that its first byte is a command. In an
// HTTP body the tags 0x95 and 0xB5 lead as the tunnel writes them.
// False on a bad or cut frame, with the reason in in's status (erProtocol
// with a text for a frame that breaks the rules).
bool vDocReadFrame(vDocLimitStream& in, vDocFrame& frame, uint32_t maxBody, vDocRoad& road,
                   bool loggedIn);
