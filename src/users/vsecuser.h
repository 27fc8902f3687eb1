// The user record: a login, a password kept only as a digest, rights per
// module, document restrictions per right, an end of access, the user's number
// and prefix (together the UIN) and the edition the user works with.
//
// The users of a module base and of a document server are lists of these
// records (vsecuserlist.h); the service session of a logged-in user is given
// the record's rights and restrictions.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/varray.h"
#include "foundation/vstring.h"
#include "protocol/vsprotocol.h"
#include "users/vuserrights.h"

class vIniSection;
class vStream;

// Rights bits of a rights word (the module id is in bits 0-15): the
// protocol's rights (protocol/vsprotocol.h) under the names of the user lists.
constexpr uint32_t vRightRead = vsRightRead;
constexpr uint32_t vRightWrite = vsRightEdit;
constexpr uint32_t vRightAdmin = vsRightAdmin;
constexpr uint32_t vRightCopy = vsRightCopy;
constexpr uint32_t vRightAttach = vsRightAttach;

// Record layout versions (the four bytes as they stand in the stream).
constexpr uint32_t vUserLayoutV = 0x4D415356; // "VSAM": with the edition
constexpr uint32_t vUserLayoutW = 0x4D415357; // "WSAM": with the restriction lists
// Ends of access at or above this value mean none (2036-12-31 00:00:00).
constexpr uint32_t vUserNoExpiry = 0xFFCEDD80;
constexpr uint32_t vUserDefaultExpires = 0xFFD02EFF;

// The program-wide counter that numbers records built without a number.
extern uint32_t nextUserId;

// The pass phrase of the older 7-byte password digests: a setting of the
// installation (default "QuillBarometr"); digests made under one value check
// only under the same value. Set it before any record is read or checked.
void vSetDigestPassPhrase(const char* phrase);
const vString& vDigestPassPhrase();

// The older digest: the text padded with blanks to the next multiple of 8
// (a multiple of 8 gains 8), enciphered (vEncStream) under the digest pass
// phrase; its first 7 bytes.
vString makePasswordDigest(const char* text);

// The salted slow digest every new password gets (the digest field is a
// counted string, so it holds either form):
//   offset 0   4   "PBK2"
//   offset 4   u32 iteration count
//   offset 8   16  salt (random per digest)
//   offset 24  32  PBKDF2-HMAC-SHA256(password, salt, iterations)
// The iteration count of new digests; tests may lower it.
void vSetPasswordIterations(uint32_t iterations);
vString makeSaltedDigest(const char* text);
// True when the digest (either form) was made from the text.
bool checkPasswordDigest(const vString& digest, const char* text);

// "%02X" per byte; and back (pairs of hexadecimal digits; a last single digit
// is read as the high half of a byte; reading stops at the first non-digit).
vString hexEncode(const vString& bytes);
vString hexDecode(const char* text);

class vSecUser : public vStatus {
 public:
  vSecUser();
  // From an INI section (the users list file, vsecuserlist.h): the section
  // name is the login.
  explicit vSecUser(vIniSection& section);
  vSecUser(const vSecUser& other);
  vSecUser& operator=(const vSecUser&) = delete;
  ~vSecUser() override;

  // Stream form (put/get, little-endian; a string is u32 length + bytes):
  //   1  string  login
  //   2  string  full name
  //   3  string  description
  //   4  string  password digest (0, 7 or 56 bytes)
  //   5  u32     expires (seconds since 1901)
  //   6  u32     layout version ("WSAM" written)
  //   7  u32     n, the number of rights words
  //   8  u32     ID
  //   9  string  prefix (type)
  //  10  i32     system; only when the layout is "VSAM" or above
  //  11  u32     L, the length of the enciphered block
  //  12  L bytes the block, enciphered (vEncStream) under the login followed
  //              by the digest bytes up to the digest's first zero byte:
  //        a  u32     isSuper
  //        b  n u32   rights words, in module-id order
  //        c  u32     CRC-32 of the bytes of 1-10 as they stand, then a and b
  //        d          layout "WSAM" only: the read, write, copy and attach
  //                   restriction lists (vUserRights form)
  bool get(vStream* stream) override;
  bool put(vStream* stream) override;

  // Copies everything but, unless withDigest, the digest; advances nextUserId.
  void assign(const vSecUser& other, bool withDigest);

  void setFields(const char* login, const char* fullName, const char* description, int32_t system,
                 uint32_t isSuper, const char* type, uint32_t id);
  void setExpires(uint32_t seconds);
  void setExpired(uint32_t flag) { expired = flag; }
  void setType(const char* text) { type = text; }
  void setID(uint32_t id) { ID = id; }
  void setDigest(const vString& bytes) { digest = bytes; }
  void setLogin(const char* text) { login = text; }

  const vString& getLogin() const { return login; }
  const vString& getFullName() const { return fullName; }
  const vString& getDescription() const { return description; }
  const vString& getDigest() const { return digest; }
  uint32_t getExpires() const { return expires; }
  uint32_t getIsSuper() const { return isSuper; }
  uint32_t getIsExpired() const { return expired; }
  uint32_t getID() const { return ID; }
  const vString& getType() const { return type; }
  int32_t getSystem() const { return system; }

  // The digest becomes the salted digest of the text.
  void setPassword(const char* text);
  // The text matches the stored digest (an empty stored digest matches none).
  bool checkPassword(const char* text) const;
  // The stored digest is of the older 7-byte form.
  bool hasOldDigest() const { return digest.getLength() == 7; }

  int32_t moduleCount() const { return int32_t(rights.size()); }
  uint32_t moduleAt(int32_t i) const { return rights.at(size_t(i)); }
  uint32_t rightsWord(int32_t moduleId) const;
  bool canRead(int32_t moduleId) const { return (rightsWord(moduleId) & vRightRead) != 0; }
  bool canWrite(int32_t moduleId) const { return (rightsWord(moduleId) & vRightWrite) != 0; }
  bool canAdminister(int32_t moduleId) const { return (rightsWord(moduleId) & vRightAdmin) != 0; }
  bool canCopy(int32_t moduleId) const { return (rightsWord(moduleId) & vRightCopy) != 0; }
  bool canAttach(int32_t moduleId) const { return (rightsWord(moduleId) & vRightAttach) != 0; }
  // Replaces (or inserts in id order) the module's word.
  void setModuleRights(int32_t moduleId, bool read, bool write, bool admin, bool copy, bool attach);
  void setRight(uint32_t bit, int32_t moduleId, bool on);
  // Removes the module's word (nothing when it has none).
  void removeModuleRights(int32_t moduleId);
  void grantCopyToAll();
  void grantAttachToAll();
  void clearRights() { rights.clear(); }

  // The restriction list of a right: read, then write, attach, copy (first
  // match of the bits wins); null for any other value.
  vUserRights* rightsOf(uint32_t bits);
  bool removeRestriction(uint32_t bit, int32_t moduleId);
  bool hasRestriction(uint32_t bit, int32_t moduleId);

  bool hasExpiry() const { return expires < vUserNoExpiry; }
  void updateExpired();

  vUserRights readStamp;
  vUserRights writeStamp;
  vUserRights copyStamp;
  vUserRights attachStamp;

  // The reference time (seconds since 1901, local) that records read from a
  // stream compute isExpired against; set when a list read begins.
  static void setReferenceTime(uint32_t seconds);

 private:
  // Index of the module's word; false with the insertion place when none.
  bool findWord(int32_t moduleId, size_t& index) const;
  void sortRights();
  void passPhrase(vString& out) const;
  bool readClear(vStream* in, uint32_t& layout, uint32_t& n);
  bool readSecret(vStream* in, uint32_t layout, uint32_t n, uint32_t crcClear);
  bool fail();

  vString login;
  vString fullName;
  vString description;
  vString digest;
  std::vector<uint32_t> rights; // sorted by the low 16 bits
  uint32_t isSuper = 0;
  uint32_t expires = vUserDefaultExpires;
  uint32_t expired = 0;
  uint32_t ID = 0;
  vString type;
  int32_t system = 5;
};

// Seconds since 1901 of the current local time.
uint32_t vUserNow();
// A date of the users' files: day from the first character, month from the
// fourth, year from the seventh (two digits: 19yy). False when it does not
// parse or the year is 100..1899; seconds of 00:00:00 of that day, or
// vUserNoExpiry for a date after 2036.
bool vUserParseDate(const char* text, uint32_t& seconds);
