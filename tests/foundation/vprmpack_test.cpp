#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "common/test_text.h"

// Packed transfer form and checksum of parameter records. Oracles: forms
// written by hand from the layout tables, and Python's zlib.

namespace {

using test_text::bytesOf;

std::string lowHex(const std::string& s) {
  static const char d[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

std::string fromHex(const char* h) {
  std::string out;
  for (size_t i = 0; h[i] && h[i + 1]; i += 2)
    out += char(std::stoi(std::string(h + i, 2), nullptr, 16));
  return out;
}

vMemStream* streamOver(const std::string& bytes) {
  void* block = vAlloc(bytes.size() ? bytes.size() : 1);
  std::memcpy(block, bytes.data(), bytes.size());
  return new vMemStream(block, uint32_t(bytes.size()), 0);
}

void* blockCopy(const std::string& bytes) {
  void* b = vAlloc(bytes.size() ? bytes.size() : 1);
  std::memcpy(b, bytes.data(), bytes.size());
  return b;
}

std::string packed(vPrmList& r) {
  vMemStream* m = r.pack();
  EXPECT_NE(m, nullptr);
  if (!m) return {};
  std::string s = bytesOf(*m);
  delete m;
  return s;
}

// zlib.decompress of the bytes by Python, as hex; empty when Python refuses.
std::string pythonInflate(const std::string& z) {
  char path[] = "/tmp/vprmpack_zXXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return "mkstemp failed";
  FILE* f = fdopen(fd, "wb");
  fwrite(z.data(), 1, z.size(), f);
  fclose(f);
  std::string cmd = std::string(
                        "/usr/bin/python3 -c \"import sys,zlib;"
                        "print(zlib.decompress(open(sys.argv[1],'rb').read()).hex())\" ") +
                    path + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  unlink(path);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Integer 5, text "abc", block 01 02 03; serialised by hand:
//   03 00 00 00 | 01 05 00 00 00 | 00 03 00 00 00 61 62 63 | 02 03 00 00 00 01 02 03
const std::string kRecordSerial = fromHex(
    "03000000"
    "0105000000"
    "0003000000616263"
    "0203000000010203");

void fillGoldenRecord(vPrmList& r) {
  r.add(new vPrm(5));
  r.add(new vPrm("abc"));
  r.add(new vPrm(blockCopy("\x01\x02\x03"), 3));
}

// Text of 300 'a', integer 7: compresses well.
std::string compressibleSerial() {
  return fromHex(
             "02000000"
             "002c010000") +
         std::string(300, 'a') + fromHex("0107000000");
}

void fillCompressible(vPrmList& r) {
  r.add(new vPrm(std::string(300, 'a').c_str()));
  r.add(new vPrm(7));
}

} // namespace

TEST(PrmPack, ShortRecordsArePackedPlain) {
  vPrmList empty;
  EXPECT_EQ(lowHex(packed(empty)), "0000000000");
  vPrmList r;
  fillGoldenRecord(r);
  // 25 bytes do not deflate to fewer: flag 0, the plain form, nothing after it.
  EXPECT_EQ(lowHex(packed(r)), "00" + lowHex(kRecordSerial));
}

TEST(PrmPack, CompressibleRecordIsDeflatedAndPythonInflatesIt) {
  vPrmList r;
  fillCompressible(r);
  std::string p = packed(r);
  ASSERT_FALSE(p.empty());
  EXPECT_EQ(p[0], 1);
  EXPECT_LT(p.size(), compressibleSerial().size());
  // RFC 1950 header of window 15 at level 6: 78 9C.
  EXPECT_EQ(lowHex(p.substr(1, 2)), "789c");
  EXPECT_EQ(pythonInflate(p.substr(1)), lowHex(compressibleSerial()));

  // Flag bit 0 forces the plain form.
  r.setFlags(vPrmList::flagPlain);
  EXPECT_EQ(lowHex(packed(r)), "00" + lowHex(compressibleSerial()));
}

// Records packed one after another on a thread (the codec is the thread's,
// reset for each) come out as Python deflates each one alone, at the same
// level, window and memory level.
TEST(PrmPack, EachRecordIsDeflatedAloneWhateverWasPackedBeforeOnTheThread) {
  const std::string pythonDeflate =
      "/usr/bin/python3 -c \"import sys,zlib;"
      "c=zlib.compressobj(6,zlib.DEFLATED,15,9);"
      "print((c.compress(bytes.fromhex(sys.argv[1]))+c.flush()).hex())\" ";
  const auto python = [&](const std::string& serial) {
    FILE* p = popen((pythonDeflate + lowHex(serial)).c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  };
  vPrmList big;
  std::string text;
  for (int i = 0; i < 20000; ++i) text += char('a' + (i * 7919) % 26);
  big.add(new vPrm(text.c_str()));
  vPrmList small;
  fillCompressible(small);
  const std::string expected = python(compressibleSerial());
  ASSERT_FALSE(expected.empty());
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(packed(big)[0], 1);
    const std::string p = packed(small);
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(p[0], 1) << round;
    EXPECT_EQ(lowHex(p.substr(1)), expected) << round;
  }
}

TEST(PrmPack, UnpackReadsPythonsDeflateAndLeavesTheSourceAfterIt) {
  // zlib.compress(compressibleSerial(), 9) by Python, followed by two bytes
  // that belong to whatever comes next.
  const std::string wire = fromHex(
      "01"
      "78da636200021d460686c4514034606407061a004a2471e4"
      "abcd");
  vMemStream* src = streamOver(wire);
  vPrmList r;
  ASSERT_TRUE(r.unpack(src));
  ASSERT_EQ(r.getCount(), 2);
  EXPECT_EQ(std::string(r.getText(0)), std::string(300, 'a'));
  EXPECT_EQ(r.getInt(1), 7);
  EXPECT_EQ(src->getPosition(), int32_t(wire.size() - 2));
  EXPECT_EQ(src->readByte(), 0xAB);
  delete src;

  // Our own packed forms read back, plain and deflated.
  for (bool plain : {false, true}) {
    vPrmList out;
    fillCompressible(out);
    out.add(new vPrm(blockCopy(std::string(5000, '\x11')), 5000));
    if (plain) out.setFlags(vPrmList::flagPlain);
    vMemStream* m = out.pack();
    ASSERT_NE(m, nullptr);
    m->seek(0, 0);
    vPrmList back;
    EXPECT_TRUE(back.unpack(m)) << plain;
    EXPECT_EQ(back.checksum(), out.checksum()) << plain;
    delete m;
  }
}

// Damaged packed input fails cleanly with the reason on the record.
TEST(PrmPack, DamagedPackedInputFails) {
  vPrmList r;
  fillCompressible(r);
  const std::string good = packed(r);
  ASSERT_EQ(good[0], 1);
  for (size_t n = 0; n < good.size(); ++n) {
    vMemStream* src = streamOver(good.substr(0, n));
    vPrmList back;
    EXPECT_FALSE(back.unpack(src)) << "prefix " << n;
    EXPECT_TRUE(back.isError()) << "prefix " << n;
    delete src;
  }
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"Adler-32 changed",
       [&] {
         std::string s = good;
         s.back() ^= 0x40;
         return s;
       }()},
      {"deflate data changed",
       [&] {
         std::string s = good;
         s[5] ^= 0x55;
         return s;
       }()},
      {"not zlib at all", fromHex("01"
                                  "0000000000")},
      // The header's preset-dictionary flag with a valid check: no dictionary
      // is ever given, so the record is refused at once.
      {"preset dictionary asked", fromHex("01783f0000fce4")},
      // zlib.compress(record [5, 7] + b"\x99") by Python: a byte after the record
      // inside the zlib stream.
      {"trailing byte inside", fromHex("01"
                                       "789c6362606060640511ec40622600012c00aa")},
  };
  for (const auto& c : cases) {
    vMemStream* src = streamOver(c.bytes);
    vPrmList back;
    EXPECT_FALSE(back.unpack(src)) << c.name;
    EXPECT_TRUE(back.isError()) << c.name;
    delete src;
  }
}

TEST(PrmPack, ChecksumIsZlibsCrc32OfTheSerialisedForm) {
  // Expected values from Python: zlib.crc32(bytes) of the hand-written forms.
  vPrmList empty;
  EXPECT_EQ(empty.checksum(), 0x2144DF1Cu);
  vPrmList r;
  fillGoldenRecord(r);
  EXPECT_EQ(r.checksum(), 0x8199E51Fu);
  vPrmList same;
  fillGoldenRecord(same);
  EXPECT_EQ(same.checksum(), r.checksum());
  // The last byte of the block changed: 01 02 02.
  vPrmList changed;
  changed.add(new vPrm(5));
  changed.add(new vPrm("abc"));
  changed.add(new vPrm(blockCopy("\x01\x02\x02"), 3));
  EXPECT_EQ(changed.checksum(), 0xF69ED589u);
}
