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
