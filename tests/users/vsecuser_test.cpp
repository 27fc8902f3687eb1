// User records and user lists in their stream form: round trips, the record's
// bytes checked field by field (the enciphered block deciphered and its
// checksum computed with zlib), damaged and hostile lists refused, the older
// layouts and list magic, the password digests, rights words and the INI form.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "foundation/vcodepage.h"
#include "foundation/vcryptstream.h"
#include "foundation/vdatetime.h"
#include "foundation/vinifile.h"
#include "foundation/vstream.h"
#include "users/vsecuser.h"
#include "users/vsecuserlist.h"
#include "common/test_text.h"

namespace {

using test_text::bytesOf;

// A cursor over bytes it does not own: it keeps a reference, so the string must outlive it. Both
// reads move at forward, which lets a test use r.at as the offset of the next field. Reading a
// number past the end throws from s.at() instead of returning stray memory.
struct Reader {
  const std::string& s;
  size_t at = 0;
  uint32_t u32() {
    uint32_t v = 0;
    // Low byte first. The cast to uint8_t keeps a byte such as 0xFF from being sign-extended over
    // the higher bytes.
    for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(s.at(at + i))) << (8 * i);
    at += 4;
    return v;
  }
  std::string str() {
    uint32_t n = u32();
    // substr cuts a length that runs past the end, but at still moves by the full n, so the next
    // read throws instead of returning a plausible value.
    std::string t = s.substr(at, n);
    at += n;
    return t;
  }
};

// The length of a record's clear part (fields 1-10 of the current layout).
size_t clearLength(const std::string& record) {
  // Walks the ten fields: login, full name, description and digest as strings, then expiry,
  // layout, rights count and ID as numbers, then the type string and the system number. The result
  // is the offset of the block's length word, which is not counted in.
  Reader r{record};
  for (int i = 0; i < 4; ++i) r.str();
  for (int i = 0; i < 4; ++i) r.u32();
  r.str();
  r.u32();
  return r.at;
}

std::string decipher(const std::string& block, const std::string& phrase) {
  // The size is raised to 1 for an empty block, so vAlloc is not asked for zero bytes.
  auto* copy = static_cast<char*>(vAlloc(block.size() ? block.size() : 1));
  memcpy(copy, block.data(), block.size());
  vDecStream d(new vMemStream(copy, uint32_t(block.size()), 1024), phrase.c_str());
  std::string out;
  char buf[256];
  // Collects up to 256 bytes at a time until a read returns 0, so the caller needs no knowledge of
  // the plain length.
  for (uint32_t n; (n = d.readBlock(buf, sizeof buf)) > 0;) out.append(buf, n);
  return out;
}

std::string encipher(const std::string& plain, const std::string& phrase) {
  auto* sink = new vMemStream(1024, 1024);
  {
    vEncStream enc(sink, phrase.c_str());
    enc.writeBlock(plain.data(), uint32_t(plain.size()));
    enc.getPipe();
  }
  // The bytes are taken after enc has gone out of scope, so the whole output is in the sink, and
  // before the sink is deleted.
  std::string out = bytesOf(*sink);
  delete sink;
  return out;
}

// The inverse of Reader::u32: 7 | 0x10000 is appended as the bytes 07 00 01 00.
void put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += char(v >> (8 * i));
}
void putStr(std::string& s, const std::string& t) {
  put32(s, uint32_t(t.size()));
  s += t;
}

// A user with every field set, a digest holding a zero byte, rights given out
// of order and one restriction per list.
void fillUser(vSecUser& u) {
  u.setFields("Ivanov", "Ivan Ivanov", "clerk", 4, 1, "VP", 77);
  // The length 7 has to be given, because as a C string the literal would end after "ab".
  u.setDigest(vString("ab\0cdef", 7));
  u.setExpires(vUserNoExpiry - 1000);
  // The five flags are read, write, admin, copy and attach. Module 12 is set before module 3 so
  // that the record shows whether the words are put in order of module.
  u.setModuleRights(12, true, false, true, false, false);
  u.setModuleRights(3, true, true, false, true, true);
  // Item 0 is a number and item 1 a text; the round trip looks the text up by that index. The copy
  // list gets an entry with no items at all.
  vPrmList q;
  q.add(new vPrm(int32_t(5)));
  q.add(new vPrm(vToCp1251("ЗАКОН").c_str()));
  u.readStamp.addEntry(3, q);
  u.writeStamp.addEntry(12, q);
  u.copyStamp.addEntry(3, vPrmList());
  u.attachStamp.addEntry(12, q);
}

// Does not compare the restriction lists; the caller checks those itself. A failed ASSERT leaves
// only this helper, not the test that called it.
void expectSameUser(vSecUser& a, vSecUser& b) {
  EXPECT_STREQ(a.getLogin().c_str(), b.getLogin().c_str());
  EXPECT_STREQ(a.getFullName().c_str(), b.getFullName().c_str());
  EXPECT_STREQ(a.getDescription().c_str(), b.getDescription().c_str());
  // The lengths must agree before memcmp, or it could read past the shorter digest. A string
  // comparison would stop at the digest's zero byte.
  ASSERT_EQ(a.getDigest().getLength(), b.getDigest().getLength());
  EXPECT_EQ(0, memcmp(a.getDigest().c_str(), b.getDigest().c_str(), a.getDigest().getLength()));
  EXPECT_EQ(a.getExpires(), b.getExpires());
  EXPECT_EQ(a.getIsSuper(), b.getIsSuper());
  EXPECT_EQ(a.getID(), b.getID());
  EXPECT_STREQ(a.getType().c_str(), b.getType().c_str());
  EXPECT_EQ(a.getSystem(), b.getSystem());
  ASSERT_EQ(a.moduleCount(), b.moduleCount());
  for (int32_t i = 0; i < a.moduleCount(); ++i) EXPECT_EQ(a.moduleAt(i), b.moduleAt(i));
}

} // namespace

TEST(SecUser, RecordBytesFieldByField) {
  vSecUser u;
  fillUser(u);
  vMemStream m;
  ASSERT_TRUE(u.put(&m));
  std::string s = bytesOf(m);
  Reader r{s};
  EXPECT_EQ("Ivanov", r.str());
  EXPECT_EQ("Ivan Ivanov", r.str());
  EXPECT_EQ("clerk", r.str());
  EXPECT_EQ(std::string("ab\0cdef", 7), r.str());
  EXPECT_EQ(vUserNoExpiry - 1000, r.u32());
  // The layout word is compared as four characters without moving the reader; the u32 after it
  // then steps over it.
  EXPECT_EQ("WSAM", s.substr(r.at, 4));
  r.u32();
  EXPECT_EQ(2u, r.u32()); // rights words
  EXPECT_EQ(77u, r.u32());
  EXPECT_EQ("VP", r.str());
  EXPECT_EQ(4u, r.u32());
  size_t clearEnd = r.at;
  uint32_t length = r.u32();
  // With the length word read, r.at is the start of the block, so this proves that the block runs
  // to the last byte of the record.
  ASSERT_EQ(s.size(), r.at + length);
  ASSERT_EQ(0u, length % 8);
  // The pass phrase ends at the digest's zero byte.
  std::string plain = decipher(s.substr(r.at), "Ivanovab");
  // Four words are needed below: isSuper, two rights words and the checksum, 16 bytes in all.
  ASSERT_GE(plain.size(), 16u);
  Reader p{plain};
  EXPECT_EQ(1u, p.u32());                                           // isSuper
  EXPECT_EQ(3u | 0x10000 | 0x20000 | 0x200000 | 0x400000, p.u32()); // module 3 first
  EXPECT_EQ(12u | 0x10000 | 0x40000, p.u32());
  // The checksum covers the clear fields without the block length, then runs on over the first 12
  // plain bytes: isSuper and the two rights words. The restriction lists come after it and are not
  // part of it.
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(s.data()), uInt(clearEnd));
  crc = crc32(crc, reinterpret_cast<const Bytef*>(plain.data()), 12);
  EXPECT_EQ(uint32_t(crc), p.u32());
  // Four restriction lists: count, then i32 module id and the record.
  EXPECT_EQ(1u, p.u32());
  EXPECT_EQ(3u, p.u32());
  EXPECT_EQ(2u, p.u32()); // the record's two items
}

TEST(SecUser, RoundTripAndDamage) {
  vSecUserList list;
  list.setPrefix("VP");
  auto* a = new vSecUser;
  fillUser(*a);
  auto* b = new vSecUser;
  // The second user differs in type, has no digest and no rights, and holds the lower ID, so maxId
  // has to come from the first one.
  b->setFields("petrov", "P", "", 5, 0, "VQ", 9);
  b->setExpires(100); // long expired
  ASSERT_TRUE(list.add(a));
  ASSERT_TRUE(list.add(b));
  vMemStream m;
  ASSERT_TRUE(list.put(&m));
  const std::string bytes = bytesOf(m);
  EXPECT_EQ("VSAM", bytes.substr(0, 4));

  vSecUserList back;
  vMemStream in;
  in.writeBlock(bytes.data(), uint32_t(bytes.size()));
  in.seek(0);
  ASSERT_TRUE(back.get(&in));
  ASSERT_EQ(2, back.getCount());
  EXPECT_STREQ("VP", back.prefix().c_str());
  EXPECT_EQ(77u, back.maxId());
  // The login was stored as "Ivanov": the lookup ignores letter case.
  vSecUser* a2 = back.findByLogin("IVANOV");
  ASSERT_NE(nullptr, a2);
  expectSameUser(*a, *a2);
  EXPECT_EQ(1, a2->readStamp.getCount());
  EXPECT_EQ(3, a2->readStamp.entry(0)->getModuleId());
  EXPECT_STREQ(vToCp1251("ЗАКОН").c_str(), a2->readStamp.entry(0)->getText(1));
  EXPECT_EQ(12, a2->writeStamp.entry(0)->getModuleId());
  EXPECT_EQ(1, a2->copyStamp.getCount());
  EXPECT_EQ(1, a2->attachStamp.getCount());
  EXPECT_EQ(1u, back.findByLogin("Petrov")->getIsExpired());
  EXPECT_EQ(0u, a2->getIsExpired());

  // Every single changed byte of the first record's clear part fails the
  // whole read and leaves the list empty; so does a cut anywhere.
  vMemStream one;
  ASSERT_TRUE(a->put(&one));
  // The first record starts after the magic (4), the prefix length (4), the prefix "VP" (2) and
  // the record count (4), which makes 14.
  const size_t first = 14, clearEnd = first + clearLength(bytesOf(one));
  for (size_t at = first; at < clearEnd; ++at) {
    std::string bad = bytes;
    // Flipping 0x20 turns a letter into its other case, so even "ivanov" for "Ivanov" has to be
    // noticed.
    bad[at] = char(bad[at] ^ 0x20);
    vMemStream bm;
    bm.writeBlock(bad.data(), uint32_t(bad.size()));
    bm.seek(0);
    vSecUserList l;
    EXPECT_FALSE(l.get(&bm)) << "byte " << at;
    EXPECT_EQ(0, l.getCount()) << "byte " << at;
  }
  // Tries every fifth length, from the empty stream up to just short of the whole list.
  for (size_t cut = 0; cut < bytes.size(); cut += 5) {
    vMemStream bm;
    bm.writeBlock(bytes.data(), uint32_t(cut));
    bm.seek(0);
    vSecUserList l;
    EXPECT_FALSE(l.get(&bm)) << "cut at " << cut;
    EXPECT_EQ(0, l.getCount());
  }
}

namespace {

// A record of an older layout, made by hand: the clear fields, then the block
// of isSuper, one rights word and the checksum, enciphered under the login
// (no digest).
std::string oldRecord(const std::string& login, uint32_t layout, bool withSystem) {
  // The fields must stay in the order in which clearLength walks them. The word 1 after the layout
  // is the rights count and 5 is the ID.
  std::string clear;
  putStr(clear, login);
  putStr(clear, "full");
  putStr(clear, "");
  putStr(clear, "");
  put32(clear, vUserNoExpiry);
  put32(clear, layout);
  put32(clear, 1);
  put32(clear, 5);
  putStr(clear, "VX");
  // The oldest layout has no system field; the test expects such a user to come back with system
  // 5.
  if (withSystem) put32(clear, 3);
  std::string plain;
  put32(plain, 0);
  // Module 7 with the read right only.
  put32(plain, 7 | 0x10000);
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(clear.data()), uInt(clear.size()));
  crc = crc32(crc, reinterpret_cast<const Bytef*>(plain.data()), uInt(plain.size()));
  put32(plain, uint32_t(crc));
  std::string block = encipher(plain, login);
  // Added after the checksum was computed, because the checksum does not cover the length. The 12
  // plain bytes become a block of 16.
  put32(clear, uint32_t(block.size()));
  return clear + block;
}

// Writing leaves the stream at its end, so it is wound back before the list reads it.
bool readList(vSecUserList& l, const std::string& bytes) {
  vMemStream m;
  m.writeBlock(bytes.data(), uint32_t(bytes.size()));
  m.seek(0);
  return l.get(&m);
}

} // namespace

TEST(SecUser, OlderLayoutsAndListMagic) {
  // The first fields build the input, while system and word are what must be read back. The USAM
  // case expects the attach bit 0x400000 although the record does not hold it: the list magic
  // grants it.
  struct Case {
    const char* name;
    const char* magic;
    uint32_t layout;
    bool withSystem;
    int32_t system;
    uint32_t word;
  } cases[] = {
      {"oldest layout", "VSAM", 0x4D415354, false, 5, 7 | 0x10000},
      {"VSAM layout", "VSAM", vUserLayoutV, true, 3, 7 | 0x10000},
      {"USAM list", "USAM", vUserLayoutV, true, 3, 7 | 0x10000 | 0x400000},
  };
  for (const Case& c : cases) {
    std::string bytes = c.magic;
    putStr(bytes, "P");
    put32(bytes, 1);
    bytes += oldRecord("sidorov", c.layout, c.withSystem);
    vSecUserList l;
    ASSERT_TRUE(readList(l, bytes)) << c.name;
    ASSERT_EQ(1, l.getCount()) << c.name;
    vSecUser* u = l.user(0);
    EXPECT_EQ(c.system, u->getSystem()) << c.name;
    EXPECT_EQ(c.word, u->rightsWord(7)) << c.name;
    // These blocks end with the checksum, so no restriction may appear.
    EXPECT_EQ(0, u->readStamp.getCount() + u->attachStamp.getCount()) << c.name;
    vMemStream out;
    ASSERT_TRUE(l.put(&out));
    // A list read as USAM is also written back under VSAM.
    EXPECT_EQ("VSAM", bytesOf(out).substr(0, 4)) << c.name;
  }
  // Apart from its magic this is a complete empty list, with an empty prefix and a count of 0, so
  // the magic alone must cause the refusal.
  std::string bad = "XSAM";
  putStr(bad, "");
  put32(bad, 0);
  vSecUserList l;
  EXPECT_FALSE(readList(l, bad));
}

TEST(SecUser, HostileListsAreRefused) {
  // The first case announces a prefix of 0x7FFFFFFF bytes and then ends. The second has an empty
  // prefix and a count of 0xFFFFFFFF with no record behind it.
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"huge prefix", std::string("VSAM") + std::string("\xff\xff\xff\x7f", 4)},
      {"count beyond the data", std::string("VSAM\0\0\0\0\xff\xff\xff\xff", 12)},
  };
  for (const Case& c : cases) {
    vSecUserList l;
    EXPECT_FALSE(readList(l, c.bytes)) << c.name;
    EXPECT_EQ(0, l.getCount()) << c.name;
  }
  // A record whose rights count is larger than its block holds, and one whose
  // block length is not a multiple of 8.
  for (int variant = 0; variant < 2; ++variant) {
    std::string rec = oldRecord("x", vUserLayoutV, true);
    // Offset of the block length: the record ends with that 4-byte word and a 16-byte block.
    size_t clear = rec.size() - 4 - 16;
    // Login (4 + 1), full name (4 + 4), two empty strings, expiry and layout take 29 bytes, so
    // this is the low byte of the rights count. It goes from 1 to 127, which would need 508 bytes
    // of words.
    if (variant == 0) rec[4 + 1 + 4 + 4 + 4 + 4 + 4 + 4] = char(0x7f); // n
    // The length goes from 16 to 17.
    if (variant == 1) rec[clear] = char(rec[clear] + 1);
    std::string bytes = "VSAM";
    putStr(bytes, "");
    put32(bytes, 1);
    vSecUserList l;
    EXPECT_FALSE(readList(l, bytes + rec)) << variant;
  }
}

TEST(SecUser, PasswordDigests) {
  vSetPasswordIterations(1000);
  // The older digest: 7 bytes; the empty password pads to 8 blanks, an
  // 8-character one to 16 characters.
  EXPECT_EQ(7, makePasswordDigest("").getLength());
  vString eight = makePasswordDigest("abcdefgh");
  // This password brings blanks of its own but is still shorter than 16 characters, so padding
  // fills it to the same 16 as the first one.
  vString padded = makePasswordDigest("abcdefgh       ");
  EXPECT_EQ(0, memcmp(eight.c_str(), padded.c_str(), 7)) << "8 characters gain 8 blanks";
  EXPECT_EQ(0, memcmp(makePasswordDigest("").c_str(), makePasswordDigest(" ").c_str(), 7))
      << "the empty password is 8 blanks";

  vSecUser u;
  u.setFields("u", "", "", 5, 0, "", 1);
  EXPECT_FALSE(u.checkPassword("")) << "no digest matches no password";
  u.setDigest(makePasswordDigest("secret"));
  // From here on the kind of digest matters: the 7-byte one still verifies, and setPassword
  // replaces it with the 56-byte salted one.
  EXPECT_TRUE(u.hasOldDigest());
  EXPECT_TRUE(u.checkPassword("secret"));
  EXPECT_FALSE(u.checkPassword("secreT"));
  u.setPassword("secret");
  EXPECT_FALSE(u.hasOldDigest());
  EXPECT_EQ(56, u.getDigest().getLength());
  EXPECT_EQ(0, memcmp(u.getDigest().c_str(), "PBK2", 4));
  EXPECT_TRUE(u.checkPassword("secret"));
  EXPECT_FALSE(u.checkPassword("secret "));
  vSecUser v;
  v.setPassword("secret");
  // Two users with the same password must not share a digest.
  EXPECT_NE(0, memcmp(u.getDigest().c_str(), v.getDigest().c_str(), 56)) << "salted";
  // A stored record keeps the salted digest.
  vMemStream m;
  ASSERT_TRUE(u.put(&m));
  m.seek(0);
  vSecUser back;
  ASSERT_TRUE(back.get(&m));
  EXPECT_TRUE(back.checkPassword("secret"));
  // A digest claiming an absurd iteration count never verifies.
  vString d = u.getDigest();
  // Bytes 0 to 3 are the "PBK2" mark, and byte 7 is the last of the four that follow. The check
  // has to refuse the count rather than work through it.
  d.getBuffer()[7] = char(0x7f);
  EXPECT_FALSE(checkPasswordDigest(d, "secret"));
  EXPECT_STREQ("00FF10", hexEncode(vString("\0\xff\x10", 3)).c_str());
  EXPECT_EQ(3, hexDecode("00ff10").getLength());
  // An odd digit at the end still yields a byte of its own.
  EXPECT_EQ(2, hexDecode("0A1").getLength());
}

TEST(SecUser, RightsWordsAndRestrictions) {
  vSecUser u;
  u.setModuleRights(9, true, true, true, true, true);
  u.setModuleRights(2, false, false, false, false, false);
  // The second call for module 9 does not add to the first: of the five rights only write is left.
  u.setModuleRights(9, false, true, false, false, false);
  ASSERT_EQ(2, u.moduleCount());
  EXPECT_EQ(2u, u.moduleAt(0)) << "a word without rights is kept";
  EXPECT_EQ(9u | vRightWrite, u.moduleAt(1)) << "every bit replaced";
  // Module 5 had no word yet, so one is made and takes its place by number between 2 and 9.
  u.setRight(vRightCopy, 5, true);
  EXPECT_EQ(5u | vRightCopy, u.moduleAt(1));
  // Taking a right from a module without a word adds none: the words are still those of 2, 5 and
  // 9.
  u.setRight(vRightCopy, 6, false);
  EXPECT_EQ(3, u.moduleCount());
  u.grantAttachToAll();
  EXPECT_TRUE(u.canAttach(2) && u.canAttach(9) && !u.canRead(9) && u.canWrite(9));
  // With several bits set one list is chosen: read comes before attach, and attach before copy.
  // Admin has no restriction list, hence the null.
  EXPECT_EQ(&u.readStamp, u.rightsOf(vRightRead | vRightAttach));
  EXPECT_EQ(&u.attachStamp, u.rightsOf(vRightAttach | vRightCopy));
  EXPECT_EQ(nullptr, u.rightsOf(vRightAdmin));
  // A restriction needs no rights word: module 4 has none.
  u.writeStamp.addEntry(4, vPrmList());
  EXPECT_TRUE(u.hasRestriction(vRightWrite, 4));
  EXPECT_TRUE(u.removeRestriction(vRightWrite, 4));
  EXPECT_FALSE(u.hasRestriction(vRightWrite, 4));
}

TEST(SecUser, IniSection) {
  vMemStream m;
  std::string text =
      "[alpha]\r\nisSuper=true\r\nsystem=-1\r\nExpires=15.03.2030\r\n17=rwx\r\nfullName=A\r\n"
      "[beta]\r\nisSuper=2\r\nsystem=4\r\nExpires=01-01-2100\r\n0=A\r\n"
      "[gamma]\r\nisSuper=False\r\nID=40\r\nExpires=bad\r\npassword=pw\r\n"
      "[delta]\r\n";
  m.writeBlock(text.data(), uint32_t(text.size()));
  m.seek(0);
  vIniFile ini(&m);
  // Sections without an ID draw from this counter in the order they are constructed: alpha 100,
  // beta 101, delta 102. Gamma brings ID 40 and uses up no number.
  nextUserId = 100;
  vSecUser a(*ini.findSection("alpha"));
  vSecUser b(*ini.findSection("beta"));
  vSecUser g(*ini.findSection("gamma"));
  vSecUser d(*ini.findSection("delta"));
  EXPECT_EQ(1u, a.getIsSuper());
  // The -1 in the file is replaced by 5, while beta's 4 is kept.
  EXPECT_EQ(5, a.getSystem());
  EXPECT_EQ(vDateTime(2030, 3, 15).getSeconds(), a.getExpires());
  EXPECT_EQ(17u | vRightRead | vRightWrite | vRightAdmin, a.rightsWord(17));
  EXPECT_EQ(1, a.moduleCount()) << "fullName is no module";
  EXPECT_EQ(1u, b.getIsSuper());
  EXPECT_EQ(4, b.getSystem());
  // The date 01-01-2100 leaves the user without an expiry, as does gamma's unreadable one.
  EXPECT_FALSE(b.hasExpiry());
  // Module 0 is a valid module, so its word consists of the right's bit alone.
  EXPECT_EQ(0u | vRightAttach, b.rightsWord(0));
  EXPECT_EQ(0u, g.getIsSuper());
  EXPECT_EQ(40u, g.getID());
  EXPECT_FALSE(g.hasExpiry());
  EXPECT_TRUE(g.checkPassword("pw"));
  // Without a fullName key the section's name is used.
  EXPECT_STREQ("delta", d.getFullName().c_str());
  EXPECT_EQ(100u, a.getID());
  EXPECT_EQ(101u, b.getID()) << "consecutive numbers";
  EXPECT_EQ(102u, d.getID());
}
