// The wire frames byte by byte: each kind written by its writer equals the
// bytes written out here by hand from the frame layouts (vsframe.h, vprm.h),
// and its reader takes those hand-written bytes back field by field. A
// field read in the other byte order, or one field too few, shows here
// rather than between a workstation and a server.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <string>

#include "foundation/vstream.h"
#include "protocol/vsframe.h"

namespace {

using Bytes = std::string;

Bytes contentOf(vMemStream& s) {
  return Bytes(reinterpret_cast<const char*>(s.getBuffer()), s.getContentSize());
}

// A stream to read the given bytes from.
struct Input : vMemStream {
  explicit Input(const Bytes& bytes) : vMemStream(uint32_t(bytes.size() + 1), 1024) {
    writeBlock(bytes.data(), uint32_t(bytes.size()));
    seek(0, 0);
  }
};

Bytes u32(uint32_t v) {
  return Bytes{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
}

// Serialised parameters and records, by hand.
Bytes intPrm(int32_t v) {
  return "\x01" + u32(uint32_t(v));
}
Bytes textPrm(const Bytes& cp1251) {
  return Bytes(1, '\0') + u32(uint32_t(cp1251.size())) + cp1251;
}
Bytes binaryPrm(const Bytes& bytes) {
  return "\x02" + u32(uint32_t(bytes.size())) + bytes;
}
Bytes record(std::initializer_list<Bytes> prms) {
  Bytes out = u32(uint32_t(prms.size()));
  for (const Bytes& p : prms) out += p;
  return out;
}

TEST(Frames, LoginFieldsAndTheirAnswers) {
  vLoginFields fields;
  fields.version = 0x00020005;
  fields.login = "ab";
  fields.credential = "xyz";
  const uint8_t address[4] = {127, 0, 0, 1};
  std::memcpy(&fields.address, address, 4);
  fields.workstation = 0x01020304;
  const Bytes login = Bytes("\x95") + Bytes("\x05\x00\x02\x00", 4) + u32(2) + "ab" + u32(3) +
                      "xyz" + Bytes("\x7f\x00\x00\x01", 4) + "\x04\x03\x02\x01" + u32(0);
  ASSERT_EQ(login.size(), fields.size());
  vMemStream out(0, 256);
  ASSERT_TRUE(vWriteLoginFields(&out, vFrameLogin, fields));
  EXPECT_EQ(contentOf(out), login);

  Input in(login.substr(1));
  vLoginFields back;
  ASSERT_TRUE(vReadLoginFields(&in, back));
  EXPECT_EQ(back.version, 0x00020005u);
  EXPECT_STREQ(back.login.c_str(), "ab");
  EXPECT_STREQ(back.credential.c_str(), "xyz");
  EXPECT_EQ(std::memcmp(&back.address, address, 4), 0);
  EXPECT_EQ(back.workstation, 0x01020304u);

  // A login longer than the wire allows is refused as a protocol fault.
  Input tooLong(Bytes("\x05\x00\x02\x00", 4) + u32(vFrameMaxLogin + 1) +
                Bytes(vFrameMaxLogin + 1, 'a'));
  EXPECT_FALSE(vReadLoginFields(&tooLong, back));
  EXPECT_EQ(tooLong.getCode(), uint32_t(erProtocol));

  // Accepted: session, notice, then the session list in its plain serialised
  // form (no pack flag): the user word and one word per module.
  const Bytes accepted =
      u32(7) + u32(0) + record({intPrm(0x55), intPrm(int32_t(0x00010000u | 0x0102))});
  vPrmList list;
  list.add(new vPrm(0x55));
  list.add(new vPrm(int32_t(0x00010000u | 0x0102)));
  vMemStream answer(0, 256);
  ASSERT_TRUE(vWriteLoginAnswer(&answer, 7, 0, &list));
  EXPECT_EQ(contentOf(answer), accepted);
  Input acceptedIn(accepted);
  uint32_t session = 0, notice = 1;
  vPrmList got;
  ASSERT_TRUE(vReadLoginAnswer(&acceptedIn, session, notice, got));
  EXPECT_EQ(session, 7u);
  EXPECT_EQ(notice, 0u);
  ASSERT_EQ(got.getCount(), 2);
  EXPECT_EQ(got.getInt(1), 0x00010102);

  // Refused: the status in the top byte, a notice, and nothing more.
  const Bytes refused = u32(0x8D000000u) + u32(3);
  vMemStream no(0, 64);
  ASSERT_TRUE(vWriteLoginAnswer(&no, 0x8D000000u, 3, &list));
  EXPECT_EQ(contentOf(no), refused);
  Input refusedIn(refused);
  ASSERT_TRUE(vReadLoginAnswer(&refusedIn, session, notice, got));
  EXPECT_EQ(session, 0x8D000000u);
  EXPECT_EQ(notice, 3u);
  EXPECT_EQ(got.getCount(), 0);
}

TEST(Frames, RequestAndAnswerFrames) {
  // A request: command, checksum, module id, then the packed list (flag 0:
  // plain). Module 0x0102 is read back as 0x0102, not 0x02010000.
  const Bytes request = Bytes("\x0b") + u32(0xAABBCCDDu) + u32(0x0102) + Bytes(1, '\0') +
                        record({intPrm(1000), textPrm("\xc4\xe0")});
  vPrmList args;
  args.add(new vPrm(1000));
  args.add(new vPrm("\xc4\xe0"));
  vMemStream* packed = vPackForWire(args);
  ASSERT_NE(packed, nullptr);
  vMemStream out(0, 256);
  vRequestHead head;
  head.command = 11;
  head.checksum = 0xAABBCCDDu;
  head.moduleId = 0x0102;
  ASSERT_TRUE(vWriteRequest(&out, head, *packed));
  delete packed;
  EXPECT_EQ(contentOf(out), request);
  Input in(request.substr(1));
  vRequestHead back;
  vPrmList list;
  ASSERT_TRUE(vReadRequestAfterCommand(&in, back, list));
  EXPECT_EQ(back.checksum, 0xAABBCCDDu);
  EXPECT_EQ(back.moduleId, 0x0102);
  ASSERT_EQ(list.getCount(), 2);
  EXPECT_EQ(list.getInt(0), 1000);
  EXPECT_STREQ(list.getText(1), "\xc4\xe0");

  // Answers: a new one carries its packed list; a still valid cache and a
  // failure are the result word alone.
  const struct Case {
    const char* name;
    int32_t result;
    Bytes bytes;
  } cases[] = {
      {"new", 1, u32(1) + Bytes(1, '\0') + record({textPrm("\xc4\xe0")})},
      {"cached", 0, u32(0)},
      {"failure", int32_t(0x80000000u | 939u), u32(0x80000000u | 939u)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vPrmList answer;
    answer.add(new vPrm("\xc4\xe0"));
    vMemStream written(0, 256);
    ASSERT_TRUE(vWriteAnswer(&written, c.result, answer));
    EXPECT_EQ(contentOf(written), c.bytes);
    Input read(c.bytes);
    int32_t result = 7;
    vPrmList got;
    ASSERT_TRUE(vReadAnswer(&read, result, got));
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(got.getCount(), c.result > 0 ? 1 : 0);
  }
}

// Every kind of item, in a request and in an answer, with values whose four
// bytes all differ (a negative integer, a module id and a checksum with a
// byte in each place): written as laid out by hand, read back item by item.
TEST(Frames, EveryItemKindInBothDirections) {
  const Bytes block("\x00\xff\x10\x00\x7f", 5);
  const Bytes items = record({intPrm(-2), intPrm(0x11223344), textPrm("\xc4\xe0"), binaryPrm(block),
                              textPrm(""), binaryPrm("")});
  vPrmList list;
  list.add(new vPrm(-2));
  list.add(new vPrm(0x11223344));
  list.add(new vPrm("\xc4\xe0"));
  void* data = vAlloc(uint32_t(block.size()));
  std::memcpy(data, block.data(), block.size());
  list.add(new vPrm(data, uint32_t(block.size())));
  list.add(new vPrm(""));
  list.add(new vPrm(vAlloc(1), 0));
  auto expectItems = [&](const vPrmList& got) {
    ASSERT_EQ(got.getCount(), 6);
    EXPECT_EQ(got.getInt(0), -2);
    EXPECT_EQ(got.getInt(1), 0x11223344);
    EXPECT_STREQ(got.getText(2), "\xc4\xe0");
    ASSERT_EQ(got.getPrm(3)->getType(), vPrm::typeBinary);
    EXPECT_EQ(
        Bytes(static_cast<const char*>(got.getPrm(3)->getData()), size_t(got.getPrm(3)->getSize())),
        block);
    EXPECT_EQ(got.getPrm(4)->getType(), vPrm::typeText);
    EXPECT_STREQ(got.getText(4), "");
    EXPECT_EQ(got.getPrm(5)->getType(), vPrm::typeBinary);
    EXPECT_EQ(got.getPrm(5)->getSize(), 0);
  };

  const Bytes request =
      Bytes("\xfe") + "\x04\x03\x02\x01" + "\x21\x43\x65\x07" + Bytes(1, '\0') + items;
  vRequestHead head;
  head.command = 0xFE;
  head.checksum = 0x01020304u;
  head.moduleId = 0x07654321;
  vMemStream* packed = vPackForWire(list);
  ASSERT_NE(packed, nullptr);
  vMemStream out(0, 256);
  ASSERT_TRUE(vWriteRequest(&out, head, *packed));
  delete packed;
  EXPECT_EQ(contentOf(out), request);
  Input in(request.substr(1));
  vRequestHead back;
  vPrmList got;
  ASSERT_TRUE(vReadRequestAfterCommand(&in, back, got));
  EXPECT_EQ(back.checksum, 0x01020304u);
  EXPECT_EQ(back.moduleId, 0x07654321);
  expectItems(got);

  const Bytes answer = Bytes("\x01\x00\x00\x00", 4) + Bytes(1, '\0') + items;
  vMemStream written(0, 256);
  ASSERT_TRUE(vWriteAnswer(&written, 1, list));
  EXPECT_EQ(contentOf(written), answer);
  Input answerIn(answer);
  int32_t result = 0;
  vPrmList answered;
  ASSERT_TRUE(vReadAnswer(&answerIn, result, answered));
  EXPECT_EQ(result, 1);
  expectItems(answered);
}

// The login fields in front of a request through an HTTP proxy: the same
// layout under their own tag.
TEST(Frames, LoginFieldsOfAProxiedRequest) {
  vLoginFields fields;
  fields.version = 0x00030002;
  fields.login = "\xf2\xe5\xf1\xf2";
  fields.credential = vCredentialText(fields.login, "pw");
  fields.address = 0x0100007F;
  fields.workstation = 0xA1B2C3D4u;
  // The credential: 'p' ^ 0xF2 and 'w' ^ 0xE5.
  const Bytes bytes = Bytes("\xb5") + Bytes("\x02\x00\x03\x00", 4) + u32(4) + "\xf2\xe5\xf1\xf2" +
                      u32(2) + "\x82\x92" + "\x7f" + Bytes(2, '\0') + "\x01" + "\xd4\xc3\xb2\xa1" +
                      u32(0);
  vMemStream out(0, 256);
  ASSERT_TRUE(vWriteLoginFields(&out, vFrameLoginFields, fields));
  EXPECT_EQ(contentOf(out), bytes);
  Input in(bytes.substr(1));
  vLoginFields back;
  ASSERT_TRUE(vReadLoginFields(&in, back));
  EXPECT_EQ(back.version, 0x00030002u);
  EXPECT_STREQ(back.login.c_str(), "\xf2\xe5\xf1\xf2");
  EXPECT_EQ(back.credential.getLength(), 2);
  EXPECT_EQ(back.address, 0x0100007Fu);
  EXPECT_EQ(back.workstation, 0xA1B2C3D4u);
  // The credential turns back into the password.
  EXPECT_STREQ(vCredentialText(back.login, back.credential).c_str(), "pw");
}

// A request list long enough to go deflated reads back whole.
TEST(Frames, ADeflatedRequestReadsBack) {
  const Bytes text(700, 'y');
  vPrmList list;
  list.add(new vPrm(text.c_str()));
  list.add(new vPrm(0x0A0B0C0D));
  vMemStream* packed = vPackForWire(list);
  ASSERT_NE(packed, nullptr);
  vRequestHead head;
  head.command = 9;
  head.moduleId = 0x00010002;
  vMemStream out(0, 1024);
  ASSERT_TRUE(vWriteRequest(&out, head, *packed));
  delete packed;
  const Bytes bytes = contentOf(out);
  ASSERT_GT(bytes.size(), 10u);
  EXPECT_EQ(bytes.substr(0, 9), Bytes("\x09", 1) + u32(0) + u32(0x00010002));
  EXPECT_NE(bytes[9], '\0');
  // zlib itself takes the rest for the serialised record.
  const Bytes plain = record({textPrm(text), intPrm(0x0A0B0C0D)});
  Bytes inflated(plain.size() + 16, '\0');
  uLongf size = uLongf(inflated.size());
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(inflated.data()), &size,
                       reinterpret_cast<const Bytef*>(bytes.data() + 10), uLong(bytes.size() - 10)),
            Z_OK);
  inflated.resize(size);
  EXPECT_EQ(inflated, plain);
  Input in(bytes.substr(1));
  vRequestHead back;
  vPrmList got;
  ASSERT_TRUE(vReadRequestAfterCommand(&in, back, got));
  EXPECT_EQ(back.moduleId, 0x00010002);
  ASSERT_EQ(got.getCount(), 2);
  EXPECT_EQ(Bytes(got.getText(0)), text);
  EXPECT_EQ(got.getInt(1), 0x0A0B0C0D);
}

// A list of 512 bytes or more goes deflated: a non-zero flag, then one zlib
// stream whose content is the serialised record. zlib itself inflates it.
TEST(Frames, ALongListGoesDeflated) {
  const Bytes text(600, 'x');
  const Bytes plain = record({textPrm(text)});
  vPrmList list;
  list.add(new vPrm(text.c_str()));
  vMemStream written(0, 1024);
  ASSERT_TRUE(vWriteAnswer(&written, 1, list));
  const Bytes bytes = contentOf(written);
  ASSERT_GT(bytes.size(), 5u);
  EXPECT_EQ(bytes.substr(0, 4), u32(1));
  EXPECT_NE(bytes[4], '\0');
  Bytes inflated(plain.size() + 16, '\0');
  uLongf size = uLongf(inflated.size());
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(inflated.data()), &size,
                       reinterpret_cast<const Bytef*>(bytes.data() + 5), uLong(bytes.size() - 5)),
            Z_OK);
  inflated.resize(size);
  EXPECT_EQ(inflated, plain);

  Input read(bytes);
  int32_t result = 0;
  vPrmList got;
  ASSERT_TRUE(vReadAnswer(&read, result, got));
  EXPECT_EQ(Bytes(got.getText(0)), text);
}

// A frame cut anywhere is refused, never read as a shorter one.
TEST(Frames, AFrameCutShortIsRefused) {
  const Bytes request =
      u32(0xAABBCCDDu) + u32(0x0102) + Bytes(1, '\0') + record({intPrm(1000), textPrm("\xc4\xe0")});
  for (size_t cut = 0; cut < request.size(); ++cut) {
    SCOPED_TRACE(cut);
    Input in(request.substr(0, cut));
    vRequestHead head;
    vPrmList list;
    EXPECT_FALSE(vReadRequestAfterCommand(&in, head, list));
  }
}

} // namespace
