#include "foundation/vprm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/vcodepage.h"
#include "foundation/vstream.h"
#include "foundation/vstring.h"
#include "common/test_text.h"

namespace {

using test_text::bytesOf;

using test_text::hex;

std::string serialise(vStatus& p) {
  vMemStream m;
  EXPECT_TRUE(p.put(&m));
  return bytesOf(m);
}

// A stream over a private copy of the bytes; deleting it frees the copy.
vMemStream* over(const std::string& bytes) {
  void* block = vAlloc(bytes.size() ? bytes.size() : 1);
  std::memcpy(block, bytes.data(), bytes.size());
  return new vMemStream(block, uint32_t(bytes.size()), 0);
}

void* blockOf(const std::string& bytes) {
  void* b = vAlloc(bytes.size() ? bytes.size() : 1);
  std::memcpy(b, bytes.data(), bytes.size());
  return b;
}

// The record used by the golden tests: integer 5, text "abc", block 01 02 03.
// Its serialised form, written by hand from the layout table:
//   03 00 00 00 | 01 05 00 00 00 | 00 03 00 00 00 61 62 63 | 02 03 00 00 00 01 02 03
const std::string kRecordBytes(
    "\x03\0\0\0"
    "\x01\x05\0\0\0"
    "\x00\x03\0\0\0abc"
    "\x02\x03\0\0\0\x01\x02\x03",
    25);

void fillRecord(vPrmList& r) {
  r.add(new vPrm(5));
  r.add(new vPrm("abc"));
  r.add(new vPrm(blockOf("\x01\x02\x03"), 3));
}

// An object whose serialised form is fixed, to be carried as a binary value.
class Marker : public vStatus {
 public:
  bool put(vStream* s) override { return s->writeInt(0xCAFE) && s->writeText("mk"); }
  bool get(vStream* s) override {
    vString t;
    return s->readInt() == 0xCAFE && s->readString(t) && t == "mk";
  }
};

} // namespace

TEST(Prm, SerialisedFormOfEachType) {
  struct Case {
    const char* name;
    vPrm* prm;
    std::string bytes;
  } cases[] = {
      {"integer 5", new vPrm(5), std::string("\x01\x05\0\0\0", 5)},
      {"integer -1", new vPrm(-1), std::string("\x01\xFF\xFF\xFF\xFF", 5)},
      {"text abc", new vPrm("abc"), std::string("\x00\x03\0\0\0abc", 8)},
      {"empty text", new vPrm(""), std::string("\0\0\0\0\0", 5)},
      {"null text", new vPrm(static_cast<const char*>(nullptr)), std::string("\0\0\0\0\0", 5)},
      {"vString 1251", new vPrm(vString(vToCp1251("Да").c_str())),
       std::string("\x00\x02\0\0\0\xC4\xE0", 7)},
      {"block", new vPrm(blockOf(std::string("\x01\x00\x02", 3)), 3),
       std::string("\x02\x03\0\0\0\x01\x00\x02", 8)},
      {"empty block", new vPrm(blockOf(""), 0), std::string("\x02\0\0\0\0", 5)},
      {"object", nullptr, std::string("\x02\x0A\0\0\0\xFE\xCA\0\0\x02\0\0\0mk", 15)},
  };
  Marker marker;
  cases[8].prm = new vPrm(marker);
  for (auto& c : cases) {
    EXPECT_EQ(hex(serialise(*c.prm)), hex(c.bytes)) << c.name;
    EXPECT_EQ(c.prm->size(), c.bytes.size()) << c.name;
    // A copy serialises the same.
    vPrm copy(*c.prm);
    EXPECT_EQ(hex(serialise(copy)), hex(c.bytes)) << c.name << " (copy)";
    // And it reads back to the same value.
    vMemStream* in = over(c.bytes);
    vPrm back(7);
    EXPECT_TRUE(back.get(in)) << c.name;
    EXPECT_EQ(back.getType(), c.prm->getType()) << c.name;
    EXPECT_EQ(back.getInt(), c.prm->getInt()) << c.name;
    EXPECT_EQ(hex(serialise(back)), hex(c.bytes)) << c.name << " (read back)";
    delete in;
    delete c.prm;
  }
}

TEST(Prm, ValuesAndAccessors) {
  vPrm text("abc");
  EXPECT_EQ(text.getType(), vPrm::typeText);
  EXPECT_EQ(text.getInt(), 4); // the terminator is counted
  EXPECT_STREQ(static_cast<char*>(text.getData()), "abc");

  vPrm empty;
  EXPECT_EQ(empty.getType(), vPrm::typeEmpty);
  EXPECT_EQ(empty.size(), 0u);
  vMemStream m;
  EXPECT_FALSE(empty.put(&m));
  EXPECT_EQ(m.getContentSize(), 0u);
  vPrm emptyCopy(empty);
  EXPECT_EQ(emptyCopy.getType(), vPrm::typeEmpty);

  // A text with an embedded zero is cut there on reading.
  vMemStream* in = over(std::string("\x00\x04\0\0\0ab\0d", 9));
  vPrm cut;
  EXPECT_TRUE(cut.get(in));
  EXPECT_EQ(cut.getInt(), 3);
  EXPECT_STREQ(static_cast<char*>(cut.getData()), "ab");
  EXPECT_TRUE(cut.isCutText()) << "the cut is told";
  EXPECT_TRUE(vPrm(cut).isCutText()) << "and copied";
  delete in;
  // A whole text, and the next value read into the same parameter, are not.
  for (const std::string& bytes :
       {std::string("\x00\x02\0\0\0ab", 7), std::string("\x01\x05\0\0\0", 5)}) {
    vMemStream* next = over(bytes);
    EXPECT_TRUE(cut.get(next));
    EXPECT_FALSE(cut.isCutText());
    delete next;
  }

  // forget hands the block over.
  vPrm block(blockOf("xyz"), 3);
  void* data = block.getData();
  block.forget();
  EXPECT_EQ(block.getData(), nullptr);
  EXPECT_EQ(block.getSize(), 0);
  vFree(data);
}

TEST(Prm, OpenStreamReadsAnObjectBackInPlace) {
  Marker marker;
  vPrm p(marker);
  void* data = p.getData();
  vMemStream* s = p.openStream();
  EXPECT_EQ(s->getBuffer(), data); // no copy
  Marker back;
  EXPECT_TRUE(back.get(s));
  s->release(); // the block stays with the parameter
  EXPECT_EQ(p.getData(), data);
  EXPECT_EQ(hex(serialise(p)), hex(std::string("\x02\x0A\0\0\0\xFE\xCA\0\0\x02\0\0\0mk", 15)));
}

TEST(PrmList, GoldenSerialisedForm) {
  vPrmList empty;
  EXPECT_EQ(hex(serialise(empty)), "00 00 00 00");
  EXPECT_EQ(empty.size(), 4u);

  vPrmList r;
  fillRecord(r);
  EXPECT_EQ(hex(serialise(r)), hex(kRecordBytes));
  EXPECT_EQ(r.size(), 25u);

  // get appends after the parameters already present.
  vMemStream* in = over(kRecordBytes);
  vPrmList back;
  back.add(new vPrm(99));
  EXPECT_TRUE(back.get(in));
  delete in;
  ASSERT_EQ(back.getCount(), 4);
  EXPECT_EQ(back.getInt(0), 99);
  EXPECT_EQ(back.getInt(1), 5);
  EXPECT_STREQ(back.getText(2), "abc");
  EXPECT_EQ(back.sizeAt(3), 3);
  EXPECT_EQ(std::memcmp(back.getText(3), "\x01\x02\x03", 3), 0);
  // Past the end.
  EXPECT_EQ(back.getInt(4), 0);
  EXPECT_EQ(back.getText(4), nullptr);
  EXPECT_EQ(back.sizeAt(-1), 0);

  // A record with an empty parameter fails to write at that parameter.
  vPrmList withEmpty;
  withEmpty.add(new vPrm(1));
  withEmpty.add(new vPrm());
  vMemStream out;
  EXPECT_FALSE(withEmpty.put(&out));
  EXPECT_EQ(hex(bytesOf(out)), "02 00 00 00 01 01 00 00 00");
}

// Every proper prefix of a valid record fails cleanly and keeps the
// parameters read before the one that broke off.
TEST(PrmList, TruncatedInputFailsAndKeepsWhatWasRead) {
  for (size_t n = 0; n < kRecordBytes.size(); ++n) {
    vMemStream* in = over(kRecordBytes.substr(0, n));
    vPrmList r;
    EXPECT_FALSE(r.get(in)) << "prefix " << n;
    EXPECT_TRUE(in->isEndOfFile()) << "prefix " << n;
    int expectCount = n >= 17 ? 2 : n >= 9 ? 1 : 0;
    EXPECT_EQ(r.getCount(), expectCount) << "prefix " << n;
    delete in;
  }
}

TEST(PrmList, DamagedInputFailsCleanly) {
  struct Case {
    const char* name;
    std::string bytes;
    uint32_t streamCode;
    int keep;
  } cases[] = {
      {"type byte 3", std::string("\x02\0\0\0\x01\x01\0\0\0\x03", 10), erFileRead, 1},
      {"type byte 255", std::string("\x01\0\0\0\xFF", 5), erFileRead, 0},
      {"text length all ones", std::string("\x01\0\0\0\x00\xFF\xFF\xFF\xFF", 9), erFileRead, 0},
      {"block length 2 GiB", std::string("\x01\0\0\0\x02\0\0\0\x80xyz", 12), erFileRead, 0},
      {"block length 48 MiB, 3 bytes", std::string("\x01\0\0\0\x02\0\0\0\x03xyz", 12), erEndOfFile,
       0},
      {"text length 1 MiB, 3 bytes", std::string("\x01\0\0\0\x00\0\0\x10\0xyz", 12), erEndOfFile,
       0},
      {"count all ones", std::string("\xFF\xFF\xFF\xFF\x01\x01\0\0\0", 9), erFileRead, 0},
      {"count 1000, one parameter", std::string("\xE8\x03\0\0\x01\x01\0\0\0", 9), erEndOfFile, 1},
  };
  for (const auto& c : cases) {
    vMemStream* in = over(c.bytes);
    vPrmList r;
    EXPECT_FALSE(r.get(in)) << c.name;
    EXPECT_EQ(in->getCode(), c.streamCode) << c.name;
    EXPECT_EQ(r.getCount(), c.keep) << c.name;
    delete in;
  }
}

TEST(PrmList, CursorSeek) {
  vPrmList r;
  fillRecord(r);
  struct Case {
    int32_t offset;
    int whence;
    int32_t result;
  } valid[] = {{0, 2, 2}, {1, 2, 3}, {0, 0, 0}, {3, 0, 3}, {-1, 1, 2}, {1, 1, 3}, {-3, 1, 0}};
  for (const auto& c : valid)
    EXPECT_EQ(r.seek(c.offset, c.whence), c.result) << c.offset << "," << c.whence;

  EXPECT_EQ(r.seek(2, 2), -1);
  EXPECT_EQ(r.getCode(), uint32_t(erSeek));
  EXPECT_EQ(r.getValue(), 4);
  EXPECT_EQ(r.getCursor(), 0u);
  EXPECT_EQ(r.seek(0, 0), -1); // refused until the status is cleared
  r.clearError();
  EXPECT_EQ(r.seek(1, 0), 1);
  EXPECT_EQ(r.seek(-2, 1), -1);
  r.clearError();
  EXPECT_EQ(r.seek(0, 7), -1); // no such whence
  r.clearError();
  // A lighter input/output error (end of data) is cleared by a valid seek.
  r.setError(erEndOfFile);
  EXPECT_EQ(r.seek(1, 0), 1);
  EXPECT_FALSE(r.isError());
}

TEST(PrmList, CopyIsDeepWithFlagsZero) {
  vPrmList r;
  fillRecord(r);
  r.setFlags(vPrmList::flagPlain);
  r.seek(2, 0);
  vPrmList copy(r);
  EXPECT_EQ(copy.getFlags(), 0u);
  EXPECT_EQ(copy.getCursor(), 0u);
  EXPECT_EQ(hex(serialise(copy)), hex(kRecordBytes));
  EXPECT_NE(copy.getText(1), r.getText(1));
  r.deleteAll();
  EXPECT_STREQ(copy.getText(1), "abc");
}

TEST(PrmList, StreamCarriage) {
  struct Case {
    const char* name;
    size_t length;
    std::vector<int32_t> blocks; // sizes of the binary parameters
  } cases[] = {
      {"empty", 0, {}},
      {"one byte", 1, {1}},
      {"4096", 4096, {4096}},
      {"4097", 4097, {4096, 1}},
      {"10000", 10000, {4096, 4096, 1808}},
  };
  for (const auto& c : cases) {
    std::string data;
    for (size_t i = 0; i < c.length; ++i) data += char(i * 7 + 3);
    vMemStream* src = over(data);
    vPrmList r;
    r.add(new vPrm("before"));
    EXPECT_TRUE(r.appendStream(src)) << c.name;
    EXPECT_FALSE(src->isError()) << c.name;
    delete src;
    ASSERT_EQ(r.getCount(), 2 + int(c.blocks.size())) << c.name;
    EXPECT_EQ(r.getPrm(1)->getType(), vPrm::typeInt) << c.name;
    EXPECT_EQ(r.getInt(1), int32_t(c.blocks.size())) << c.name;
    for (size_t i = 0; i < c.blocks.size(); ++i) {
      EXPECT_EQ(r.getPrm(2 + int(i))->getType(), vPrm::typeBinary) << c.name;
      EXPECT_EQ(r.sizeAt(2 + int(i)), c.blocks[i]) << c.name;
    }
    // Back out again, through a serialised copy.
    vMemStream wire;
    ASSERT_TRUE(r.put(&wire));
    wire.seek(0, 0);
    vPrmList received;
    ASSERT_TRUE(received.get(&wire));
    EXPECT_EQ(received.seek(1, 0), 1);
    vMemStream out;
    EXPECT_TRUE(received.extractStream(&out)) << c.name;
    EXPECT_EQ(bytesOf(out), data) << c.name;
    EXPECT_EQ(received.getCursor(), uint32_t(received.getCount())) << c.name;
    // At the end there is nothing to extract.
    vMemStream none;
    EXPECT_FALSE(received.extractStream(&none)) << c.name;
    EXPECT_EQ(none.getContentSize(), 0u) << c.name;
  }

  // Golden bytes of the carriage of "xyz" in an empty record, by hand:
  // count 2 | integer 1 | block of 3.
  vMemStream* src = over("xyz");
  vPrmList r;
  ASSERT_TRUE(r.appendStream(src));
  delete src;
  EXPECT_EQ(hex(serialise(r)), hex(std::string("\x02\0\0\0\x01\x01\0\0\0\x02\x03\0\0\0xyz", 17)));
}

TEST(PrmList, ExtractRefusesAGroupThatIsNotOneOfBlocks) {
  struct Case {
    const char* name;
    std::vector<vPrm*> prms;
  };
  Case cases[] = {
      {"count beyond the record", {new vPrm(3), new vPrm(blockOf("ab"), 2)}},
      {"integer in place of a block", {new vPrm(1), new vPrm(1 << 20)}},
      {"empty in place of a block", {new vPrm(1), new vPrm()}},
  };
  for (auto& c : cases) {
    vPrmList r;
    for (vPrm* p : c.prms) r.add(p);
    vMemStream out;
    EXPECT_FALSE(r.extractStream(&out)) << c.name;
    EXPECT_LE(out.getContentSize(), 2u) << c.name;
  }
}
