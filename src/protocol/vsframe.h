// The wire frames between a workstation and a document server: the login
// frame and its answer, the request frame and its answer. The socket client
// (connect/vsclient.h) writes requests and reads answers; the document server
// (apps/docserver) reads requests and writes answers; both call only these.
//
// All integers are 32-bit little-endian.
//
// Login fields (the login frame, tag 0x95; and, tag 0xB5, in front of every
// request sent through an HTTP proxy):
//   offset 0          u8   tag
//   offset 1          u32  client version word (major * 0x10000 + minor)
//   offset 5          u32  L, then L bytes: the login (1251, no terminator)
//   offset 9+L        u32  C, then C bytes: the credential text
//   offset 13+L+C     4    the client host's IPv4 address, network order
//   offset 17+L+C     u32  workstation id
//   offset 21+L+C     u32  0
// 25 + L + C bytes in all. Through HTTP the body length tells the host
// address's length too; this system always sends 4 bytes.
//
// Login answer:
//   offset 0  u32  session value: top byte 0 accepted; otherwise the status
//                  code of the refusal, and nothing follows
//   offset 4  u32  update notice (not 0: the server has a newer client)
//   offset 8       accepted only: the session list (vPrmList form, vprm.h):
//                  item 0 the user word, then one integer per module the
//                  user may use: id in bits 0-15, rights bits above
//
// Request frame (after the 0xB5 login fields when through HTTP):
//   offset 0  u8   command
//   offset 1  u32  checksum of the answer the client holds (0: none)
//   offset 5  u32  module id
//   offset 9       the request list, packed (vPrmList::pack: flag byte,
//                  then the plain or deflated record)
//                  then, for command 74 only, the upload block of as many
//                  bytes as the list's item 1 says
//
// Answer frame:
//   offset 0  u32  result word: 1 a new answer; 0 the client's cached answer
//                  is still valid; a status code | 0x80000000 a failure.
//                  Nothing follows unless the value is above 0.
//   offset 4       the answer list, packed (flag byte, then the record);
//                  command 73's answer is plain, and its first item N is
//                  followed by N raw bytes of the file
#pragma once

#include <cstdint>

#include "foundation/vprm.h"
#include "foundation/vstring.h"
#include "protocol/vsprotocol.h"

class vMemStream;
class vStream;

constexpr uint8_t vFrameLogin = 0x95;
constexpr uint8_t vFrameLoginFields = 0xB5;
// The file exchange's check of a file's part: the CRC-32 (zlib's) of at most
// 128 bytes of the file from offset (fewer when the file ends first; 0 when
// it cannot be read). Both ends compare it before resuming a transfer.
uint32_t vFileRangeCrc(const char* path, uint32_t offset, uint32_t n);

// Lists whose plain form is shorter than this go plain: deflating them wins
// a few bytes at the price of setting up a deflate state per frame.
constexpr uint32_t vFramePlainBelow = 512;

// The packed form of a list (vPrmList::pack), plain when it is short.
vMemStream* vPackForWire(const vPrmList& list);

// Most bytes a login or a credential text may have on the wire.
constexpr uint32_t vFrameMaxLogin = 1024;

struct vLoginFields {
  uint32_t version = 0;
  vString login;
  vString credential;
  uint32_t address = 0; // network order
  uint32_t workstation = 0;

  // Bytes of the fields with their tag.
  uint32_t size() const { return 25 + uint32_t(login.getLength() + credential.getLength()); }
};

// The credential text of a password: each byte below the login's length
// XORed with the login's byte, each byte from there with its position mod
// 256. The same call with the credential text gives the password back.
vString vCredentialText(const vString& login, const vString& password);

bool vWriteLoginFields(vStream* out, uint8_t tag, const vLoginFields& fields);
// Reads the fields after the tag; lengths above vFrameMaxLogin are refused
// (erProtocol).
bool vReadLoginFields(vStream* in, vLoginFields& fields);

// The login answer; list only when the session value is accepted.
bool vWriteLoginAnswer(vStream* out, uint32_t session, uint32_t notice, vPrmList* list);
bool vReadLoginAnswer(vStream* in, uint32_t& session, uint32_t& notice, vPrmList& list);

struct vRequestHead {
  uint8_t command = 0;
  uint32_t checksum = 0;
  int32_t moduleId = 0;
};

// Command byte, checksum, module id and the packed list (vPrmList::pack;
// the upload block is the caller's). The frame is 9 + the packed size bytes.
bool vWriteRequest(vStream* out, const vRequestHead& head, vMemStream& packed);
// Reads the checksum, the module id and the list after the command byte.
bool vReadRequestAfterCommand(vStream* in, vRequestHead& head, vPrmList& list);

// The result word and, above 0, the packed answer list.
bool vWriteAnswer(vStream* out, int32_t result, vPrmList& list);
bool vReadAnswer(vStream* in, int32_t& result, vPrmList& list);
