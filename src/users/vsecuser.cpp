/*
 * Implements the user record: password digests in two forms, a sorted list of rights words per
 * module, restriction lists, and the record's INI and stream forms. Writing puts the descriptive
 * fields in clear and the rights in a block enciphered under a phrase built from login and digest,
 * with one checksum running across both. Reading goes the same way, clear fields first, because
 * they supply the phrase and the start of the checksum. Records share the digest phrase, the
 * iteration count, the reference time and the counter of user numbers, so the settings have to be
 * in place before records are read or checked.
 */
#include "users/vsecuser.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <zlib.h>

#include "foundation/vcrcstream.h"
#include "foundation/vcryptstream.h"
#include "foundation/vdatetime.h"
#include "foundation/vinifile.h"
#include "foundation/vstream.h"

// Starts at 1, which leaves 0 free to mean "no number given" in the INI form. Reading a record
// from a stream lifts the counter above that record's number.
uint32_t nextUserId = 1;

namespace {

// A static inside a function is built on first use, so the phrase exists even when other static
// objects ask for it during program start.
vString& digestPhrase() {
  static vString phrase("QuillBarometr");
  return phrase;
}

std::atomic<uint32_t> saltedIterations{100000};
// Zero means that no reference was set; get then compares with the current time.
std::atomic<uint32_t> referenceTime{0};

constexpr char kSaltedTag[4] = {'P', 'B', 'K', '2'};
constexpr uint32_t kSaltBytes = 16;
constexpr uint32_t kHashBytes = 32;
// 8 + 16 + 32 = 56 bytes. This length together with the tag is how checkPasswordDigest recognises
// the salted form, so a change here makes stored digests unrecognisable.
constexpr uint32_t kSaltedBytes = 8 + kSaltBytes + kHashBytes;
// Bounds on what a stored record may claim (a hostile users file).
constexpr uint32_t kMaxIterations = 10000000;
// 64 MiB for the enciphered block; the next line allows 1 MiB for each string.
constexpr uint32_t kMaxBlock = 64u << 20;
constexpr uint32_t kMaxText = 1u << 20;

// Puts the number together byte by byte, so the result does not depend on the machine's byte order
// or on alignment: A0 86 01 00 gives 100000.
uint32_t getU32(const char* p) {
  const auto* b = reinterpret_cast<const uint8_t*>(p);
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// The text counts up to its terminating zero, the salt for exactly kSaltBytes, and out must have
// room for kHashBytes.
bool pbkdf2(const char* text, const char* salt, uint32_t iterations, unsigned char* out) {
  return PKCS5_PBKDF2_HMAC(text, int(strlen(text)), reinterpret_cast<const unsigned char*>(salt),
                           int(kSaltBytes), int(iterations), EVP_sha256(), int(kHashBytes),
                           out) == 1;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

} // namespace

void vSetDigestPassPhrase(const char* phrase) {
  digestPhrase().assign(phrase ? phrase : "");
}

const vString& vDigestPassPhrase() {
  return digestPhrase();
}

void vSetPasswordIterations(uint32_t iterations) {
  // Raised to at least 1, since checkPasswordDigest refuses a record with a count of 0.
  saltedIterations = std::max<uint32_t>(1, iterations);
}

vString makePasswordDigest(const char* text) {
  vString padded(text ? text : "");
  // Integer division rounds down before 8 is added: 5 characters give 8, 8 give 16, and an empty
  // text becomes 8 blanks.
  int32_t target = padded.getLength() / 8 * 8 + 8;
  while (padded.getLength() < target) padded.appendChar(' ');
  auto* sink = new vMemStream(1024, 1024);
  {
    vEncStream enc(sink, digestPhrase().c_str());
    enc.writeBlock(padded.c_str(), uint32_t(padded.getLength()));
    // Takes the sink back from the cipher stream, so that it outlives this block and can be read
    // and deleted below.
    enc.getPipe();
  }
  uint32_t n = std::min<uint32_t>(7, sink->getContentSize());
  vString out(reinterpret_cast<const char*>(sink->getBuffer()), int32_t(n));
  delete sink;
  return out;
}

vString makeSaltedDigest(const char* text) {
  char bytes[kSaltedBytes];
  memcpy(bytes, kSaltedTag, 4);
  // Read once into a local, so the count stored in the digest is the one used for the hash even if
  // the setting changes meanwhile.
  uint32_t it = saltedIterations;
  for (int i = 0; i < 4; ++i) bytes[4 + i] = char(it >> (8 * i));
  unsigned char hash[kHashBytes];
  // When no random salt or no hash can be made the result is an empty string, which
  // checkPasswordDigest matches with no text.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes + 8), int(kSaltBytes)) != 1 ||
      !pbkdf2(text ? text : "", bytes + 8, it, hash))
    return vString();
  memcpy(bytes + 8 + kSaltBytes, hash, kHashBytes);
  return vString(bytes, int32_t(kSaltedBytes));
}

bool checkPasswordDigest(const vString& digest, const char* text) {
  const char* d = digest.c_str();
  if (digest.getLength() == int32_t(kSaltedBytes) && memcmp(d, kSaltedTag, 4) == 0) {
    // The count comes from the digest itself, so digests made under another setting still check.
    // The limits are tested before the hash is computed, because the count determines how long
    // that takes.
    uint32_t it = getU32(d + 4);
    if (it == 0 || it > kMaxIterations) return false;
    unsigned char hash[kHashBytes];
    if (!pbkdf2(text ? text : "", d + 8, it, hash)) return false;
    // CRYPTO_memcmp takes the same time wherever the bytes differ, unlike memcmp.
    return CRYPTO_memcmp(hash, d + 8 + kSaltBytes, kHashBytes) == 0;
  }
  // Anything that is neither salted nor 7 bytes long fails here, the empty digest included.
  if (digest.getLength() != 7) return false;
  vString old = makePasswordDigest(text);
  return old.getLength() == 7 && CRYPTO_memcmp(old.c_str(), d, 7) == 0;
}

vString hexEncode(const vString& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  vString out;
  for (int32_t i = 0; i < bytes.getLength(); ++i) {
    // The unsigned cast keeps bytes above 127 from becoming a negative index into digits.
    auto b = uint8_t(bytes.c_str()[i]);
    out.appendChar(digits[b >> 4]);
    out.appendChar(digits[b & 15]);
  }
  return out;
}

vString hexDecode(const char* text) {
  std::string bytes;
  // "4A5" gives the bytes 4A and 50. "4G" gives nothing, because a bad second digit drops the
  // whole pair.
  for (const char* p = text ? text : ""; *p; p += 2) {
    int hi = hexValue(p[0]);
    if (hi < 0) break;
    int lo = p[1] ? hexValue(p[1]) : 0;
    if (lo < 0) break;
    bytes += char(hi << 4 | lo);
    // Leaving here keeps the step of two from jumping over the terminating zero.
    if (!p[1]) break;
  }
  return vString(bytes.data(), int32_t(bytes.size()));
}

uint32_t vUserNow() {
  vDateTime now;
  now.setNow();
  return now.getSeconds();
}

// The fields are found by position, so the separators may be any characters: "01-02-99" is 1
// February 1999. When the result is false, seconds is left unchanged, which callers can use to
// keep a default.
bool vUserParseDate(const char* text, uint32_t& seconds) {
  size_t n = strlen(text ? text : "");
  // Seven characters are the least that reach the first digit of the year; this also turns away a
  // null text before it is indexed.
  if (n < 7) return false;
  auto number = [&](size_t at, int32_t& v) {
    if (at >= n || !isdigit(uint8_t(text[at]))) return false;
    v = int32_t(strtol(text + at, nullptr, 10));
    return true;
  };
  int32_t day, month, year;
  if (!number(0, day) || !number(3, month) || !number(6, year)) return false;
  if (year < 100) year += 1900;
  if (year < 1900) return false;
  // Decided before a date is built, because 32 bits of seconds counted from 1901 run out early in
  // 2037. Day and month have no influence on the result in this case.
  if (year > 2036) {
    seconds = vUserNoExpiry;
    return true;
  }
  vDateTime date(year, month, day);
  if (!date.isSet()) return false;
  seconds = date.getSeconds();
  return true;
}

void vSecUser::setReferenceTime(uint32_t seconds) {
  referenceTime = seconds;
}

// Takes the counter's present value without advancing it.
vSecUser::vSecUser() : ID(nextUserId) {}

// The status base starts fresh, so an error held by the other record is not carried over. The
// expired flag is copied as it stands, whereas assign works it out again.
vSecUser::vSecUser(const vSecUser& other)
    : vStatus(),
      readStamp(other.readStamp),
      writeStamp(other.writeStamp),
      copyStamp(other.copyStamp),
      attachStamp(other.attachStamp),
      login(other.login),
      fullName(other.fullName),
      description(other.description),
      digest(other.digest),
      rights(other.rights),
      isSuper(other.isSuper),
      expires(other.expires),
      expired(other.expired),
      ID(other.ID),
      type(other.type),
      system(other.system) {}

vSecUser::~vSecUser() = default;

vSecUser::vSecUser(vIniSection& section) : ID(0) {
  login = section.name();
  fullName = section.getValue("fullName", login.c_str());
  description = section.getValue("description", "");
  digest = hexDecode(section.getValue("decPassword", ""));
  const char* clear = section.getValue("password", "");
  // A non-empty "password" replaces the digest just decoded from "decPassword" with a newly salted
  // one.
  if (clear && *clear) setPassword(clear);
  const char* super = section.getValue("isSuper", "0");
  // Accepts "True" in any case or a number other than 0; "yes" reads as 0 and gives no super user.
  isSuper = (vString(super).compareNoCase("True") == 0 || strtol(super, nullptr, 10) != 0) ? 1 : 0;
  system = int32_t(strtol(section.getValue("system", "-1"), nullptr, 10));
  if (system == -1) system = 5;
  uint32_t when = vUserNoExpiry;
  // A date that does not parse gives unlimited access time, the same as the default of a missing
  // key, whose year 2100 lies beyond 2036.
  if (!vUserParseDate(section.getValue("Expires", "01-01-2100"), when)) when = vUserNoExpiry;
  expires = when;
  type = section.getValue("type", "");
  ID = uint32_t(strtoul(section.getValue("ID", "0"), nullptr, 10));
  // A missing, zero or non-numeric ID takes the next free number and, unlike the default
  // constructor, advances the counter.
  if (ID == 0) ID = nextUserId++;
  for (int32_t i = 0; i < section.getCount(); ++i) {
    vIniLine* line = section.line(i);
    const char* key = line->key();
    // Keys that begin with a non-zero number, or are exactly "0", are module ids; names such as
    // "fullName" convert to 0 and are passed over.
    if (!(strtol(key, nullptr, 10) != 0 || strcmp(key, "0") == 0)) continue;
    vString letters(line->value());
    // Each right is one letter in upper or lower case, in any order: "rw" gives read and write. X
    // stands for the administration right.
    auto has = [&](char c) {
      return strchr(letters.c_str(), c) || strchr(letters.c_str(), tolower(c));
    };
    setModuleRights(int32_t(strtol(key, nullptr, 10)), has('R'), has('W'), has('X'), has('C'),
                    has('A'));
  }
  // The restriction keys hold no usable text: each part becomes an empty
  // entry of module 0, of which the list keeps one.
  struct Key {
    const char* name;
    vUserRights* list;
  } keys[] = {{"readStamp", &readStamp},
              {"writeStamp", &writeStamp},
              {"copyStamp", &copyStamp},
              {"attachStamp", &attachStamp}};
  for (const Key& k : keys) {
    const char* text = section.getValue(k.name, "");
    if (text && *text) k.list->addEntry(0, vPrmList());
  }
  updateExpired();
}

// The other record must be a different object: each restriction list here is emptied before its
// source is copied.
void vSecUser::assign(const vSecUser& other, bool withDigest) {
  login = other.login;
  fullName = other.fullName;
  description = other.description;
  if (withDigest) digest = other.digest;
  isSuper = other.isSuper;
  system = other.system;
  rights = other.rights;
  expires = other.expires;
  ID = other.ID;
  type = other.type;
  struct Pair {
    vUserRights* to;
    const vUserRights* from;
  } pairs[] = {{&readStamp, &other.readStamp},
               {&writeStamp, &other.writeStamp},
               {&copyStamp, &other.copyStamp},
               {&attachStamp, &other.attachStamp}};
  for (const Pair& p : pairs) {
    p.to->deleteAll();
    vUserRights copy(*p.from);
    for (int32_t i = 0; i < copy.getCount(); ++i)
      p.to->addEntry(copy.entry(i)->getModuleId(), *copy.entry(i));
  }
  // The flag depends on the copied end of access and on the clock, so it is worked out anew and
  // not taken from the other record.
  updateExpired();
  ++nextUserId;
}

// Leaves the digest, the rights and the end of access as they are.
void vSecUser::setFields(const char* l, const char* f, const char* d, int32_t s, uint32_t super,
                         const char* t, uint32_t id) {
  login = l;
  fullName = f;
  description = d;
  system = s;
  isSuper = super;
  type = t;
  ID = id;
}

void vSecUser::setExpires(uint32_t seconds) {
  expires = seconds;
  updateExpired();
}

// The digest is also part of the phrase that enciphers the record, so a block written earlier can
// be read only with the digest stored beside it.
void vSecUser::setPassword(const char* text) {
  digest = makeSaltedDigest(text);
}

bool vSecUser::checkPassword(const char* text) const {
  return checkPasswordDigest(digest, text);
}

// A binary search, so rights must be sorted by module id. With words for modules 3 and 7, a search
// for 5 gives false and index 1, the place where inserting keeps the order. Just the low 16 bits
// of the id count: 65537 finds the word of module 1.
bool vSecUser::findWord(int32_t moduleId, size_t& index) const {
  const uint32_t key = uint32_t(moduleId) & 0xFFFF;
  auto it = std::lower_bound(rights.begin(), rights.end(), key,
                             [](uint32_t w, uint32_t k) { return (w & 0xFFFF) < k; });
  index = size_t(it - rights.begin());
  return it != rights.end() && (*it & 0xFFFF) == key;
}

// Has to run after rights is filled from outside, as findWord relies on the order. Being stable,
// it leaves words of the same module in their stream order, and findWord finds the first of them.
void vSecUser::sortRights() {
  std::stable_sort(rights.begin(), rights.end(),
                   [](uint32_t a, uint32_t b) { return (a & 0xFFFF) < (b & 0xFFFF); });
}

uint32_t vSecUser::rightsWord(int32_t moduleId) const {
  size_t i;
  return findWord(moduleId, i) ? rights[i] : 0;
}

// Builds the whole word anew, so rights not passed as true are lost. With all of them false the
// module still keeps a word, holding its id alone; removeModuleRights takes it out.
void vSecUser::setModuleRights(int32_t moduleId, bool read, bool write, bool admin, bool copy,
                               bool attach) {
  uint32_t word = (uint32_t(moduleId) & 0xFFFF) | (read ? vRightRead : 0) |
                  (write ? vRightWrite : 0) | (admin ? vRightAdmin : 0) | (copy ? vRightCopy : 0) |
                  (attach ? vRightAttach : 0);
  size_t i;
  if (findWord(moduleId, i))
    rights[i] = word;
  else
    rights.insert(rights.begin() + ptrdiff_t(i), word);
}

void vSecUser::setRight(uint32_t bit, int32_t moduleId, bool on) {
  size_t i;
  if (findWord(moduleId, i)) {
    // Switching off the last right leaves the word in the list with no bits set, so the module
    // still counts in moduleCount.
    rights[i] = on ? (rights[i] | bit) : (rights[i] & ~bit);
  } else if (on) {
    rights.insert(rights.begin() + ptrdiff_t(i), (uint32_t(moduleId) & 0xFFFF) | bit);
  }
}

void vSecUser::removeModuleRights(int32_t moduleId) {
  size_t i;
  if (findWord(moduleId, i)) rights.erase(rights.begin() + ptrdiff_t(i));
}

void vSecUser::grantCopyToAll() {
  // Reaches just the modules that already have a word; modules without one gain nothing.
  for (uint32_t& w : rights) w |= vRightCopy;
}

void vSecUser::grantAttachToAll() {
  for (uint32_t& w : rights) w |= vRightAttach;
}

vUserRights* vSecUser::rightsOf(uint32_t bits) {
  if (bits & vRightRead) return &readStamp;
  if (bits & vRightWrite) return &writeStamp;
  if (bits & vRightAttach) return &attachStamp;
  if (bits & vRightCopy) return &copyStamp;
  return nullptr;
}

bool vSecUser::removeRestriction(uint32_t bit, int32_t moduleId) {
  vUserRights* list = rightsOf(bit);
  vRightsEntry* e = list ? list->findEntry(moduleId) : nullptr;
  // False when the bits select no list, when the list has no entry for the module, or when the
  // removal fails.
  return e && list->removeAndDelete(e);
}

bool vSecUser::hasRestriction(uint32_t bit, int32_t moduleId) {
  vUserRights* list = rightsOf(bit);
  return list && list->findEntry(moduleId);
}

// The flag is a snapshot that does not follow the clock, so it needs this call after each change
// of expires. The very second of expires already counts as expired.
void vSecUser::updateExpired() {
  expired = (hasExpiry() && vUserNow() >= expires) ? 1 : 0;
}

// put and readSecret must arrive at the same phrase, so login and digest have to hold their final
// values before either uses it. A zero byte in the digest ends the phrase.
void vSecUser::passPhrase(vString& out) const {
  out = login;
  for (int32_t i = 0; i < digest.getLength() && digest.c_str()[i]; ++i)
    out.appendChar(digest.c_str()[i]);
}

bool vSecUser::put(vStream* out) {
  // Fields 1-10 go through a memory stream first so that their bytes, exactly
  // as written, start the checksum.
  vMemStream clear(1024, 1024);
  bool ok = login.put(&clear) && fullName.put(&clear) && description.put(&clear) &&
            digest.put(&clear) && clear.writeInt(expires) && clear.writeInt(vUserLayoutW) &&
            clear.writeInt(uint32_t(rights.size())) && clear.writeInt(ID) && type.put(&clear) &&
            clear.writeInt(uint32_t(system));
  if (!ok) return copyError(clear), false;
  uLong crc = crc32(0, clear.getBuffer(), clear.getContentSize());
  std::vector<uint8_t> plain;
  auto add32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) plain.push_back(uint8_t(v >> (8 * i)));
  };
  // The order of isSuper and then the words is what readSecret unpacks by offset: isSuper at 0,
  // word i at 4 + 4 * i.
  add32(isSuper);
  for (uint32_t w : rights) add32(w);
  // Continues from the sum of the clear fields, so a change to either part shows up as a mismatch
  // on reading.
  crc = crc32(crc, plain.data(), uInt(plain.size()));

  vString phrase;
  passPhrase(phrase);
  auto* sink = new vMemStream(1024, 1024);
  std::unique_ptr<vMemStream> owned;
  {
    vEncStream enc(sink, phrase.c_str());
    ok = enc.writeBlock(plain.data(), uint32_t(plain.size())) && enc.writeInt(uint32_t(crc)) &&
         readStamp.put(&enc) && writeStamp.put(&enc) && copyStamp.put(&enc) &&
         attachStamp.put(&enc);
    // Takes the sink out of the cipher stream before that is destroyed; owned then frees it on
    // each way out, while sink stays valid for the writes below.
    owned.reset(static_cast<vMemStream*>(enc.getPipe()));
    if (!ok || enc.isError()) {
      copyError(enc);
      // Makes sure that a failure carries an error even when the cipher stream reported none.
      if (!isError()) setError(erFileWrite, login.c_str());
      return false;
    }
  }
  // The output is first touched here, after the block is complete, so a failure while enciphering
  // leaves no partial record in it.
  ok = out->writeBlock(clear.getBuffer(), clear.getContentSize()) &&
       out->writeInt(sink->getContentSize()) &&
       out->writeBlock(sink->getBuffer(), sink->getContentSize());
  if (!ok) return copyError(*out), false;
  return true;
}

// Common exit of the read steps: an error copied earlier is kept, otherwise a read error naming
// the login is set. The rights and restriction lists are emptied so that no half-read ones remain.
bool vSecUser::fail() {
  if (!isError()) setError(erFileRead, login.c_str());
  rights.clear();
  readStamp.deleteAll();
  writeStamp.deleteAll();
  copyStamp.deleteAll();
  attachStamp.deleteAll();
  return false;
}

// The order is that of put. The layout has to be read before system, since layouts below
// vUserLayoutV have no such field; the record then keeps the 5 that get has set.
bool vSecUser::readClear(vStream* in, uint32_t& layout, uint32_t& n) {
  // Strings are bounded: a record is small, a users file is outside input.
  return in->readString(login, kMaxText) && in->readString(fullName, kMaxText) &&
         in->readString(description, kMaxText) && in->readString(digest, kMaxText) &&
         in->readLong(expires) && in->readLong(layout) && in->readLong(n) && in->readLong(ID) &&
         in->readString(type, kMaxText) && (layout < vUserLayoutV || in->readInt(system));
}

bool vSecUser::get(vStream* in) {
  clearError();
  rights.clear();
  readStamp.deleteAll();
  writeStamp.deleteAll();
  copyStamp.deleteAll();
  attachStamp.deleteAll();
  system = 5;
  uint32_t layout = 0, n = 0;
  // Sums the bytes as they are read, which reproduces the checksum that put started over the same
  // fields.
  vCrcStream crc(in);
  if (!readClear(&crc, layout, n)) {
    copyError(crc);
    copyError(*in);
    return fail();
  }
  // One reference time set before a list is read judges all its records by the same moment.
  uint32_t ref = referenceTime ? referenceTime.load() : vUserNow();
  expired = (hasExpiry() && ref >= expires) ? 1 : 0;
  // Keeps numbers handed out later from meeting this one: after reading ID 41, the counter is at
  // least 42.
  if (ID >= nextUserId) nextUserId = ID + 1;
  // Continues on the plain stream, because the length and the enciphered bytes are not part of the
  // checksum.
  return readSecret(in, layout, n, crc.checksum());
}

bool vSecUser::readSecret(vStream* in, uint32_t layout, uint32_t n, uint32_t crcClear) {
  uint32_t length = 0;
  // The block must hold isSuper, n words and the checksum: n = 3 needs 20 bytes, so 24 is the
  // smallest length that passes. The 64-bit product matters, as n = 0x40000000 times 4 would wrap
  // to 0 in 32 bits. Passing this test also bounds the buffer allocated below.
  if (!in->readLong(length) || length > kMaxBlock || length % 8 != 0 ||
      uint64_t(n) * 4 + 8 > length)
    return copyError(*in), fail();
  void* block = length ? in->readAlloc(length) : nullptr;
  if (length && !block) return copyError(*in), fail();
  vString phrase;
  passPhrase(phrase);
  vDecStream dec(new vMemStream(block, length, 1024), phrase.c_str());
  std::vector<uint8_t> plain(size_t(n) * 4 + 4);
  uint32_t stored = 0;
  if (!dec.readExact(plain.data(), uint32_t(plain.size())) || !dec.readLong(stored))
    return copyError(dec), fail();
  uint32_t sum = uint32_t(crc32(crcClear, plain.data(), uInt(plain.size())));
  // A wrong phrase or altered bytes end here, before isSuper and rights take anything from the
  // block.
  if (sum != stored) return fail();
  isSuper = getU32(reinterpret_cast<const char*>(plain.data()));
  rights.resize(n);
  for (uint32_t i = 0; i < n; ++i)
    rights[i] = getU32(reinterpret_cast<const char*>(plain.data()) + 4 + 4 * i);
  sortRights();
  // Records of other layouts end after the checksum, and their restriction lists stay empty as get
  // left them.
  if (layout == vUserLayoutW && !(readStamp.get(&dec) && writeStamp.get(&dec) &&
                                  copyStamp.get(&dec) && attachStamp.get(&dec)))
    return fail();
  return true;
}
