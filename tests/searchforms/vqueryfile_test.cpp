// Query files: written and read back, against bytes written by hand; every
// truncation, an oversized file, lengths beyond their caps and unknown flag
// bits are refused.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/vprm.h"
#include "searchcore/vsearchcond.h"
#include "searchforms/vqueryfile.h"
#include "searchforms_test_util.h"

using namespace searchforms_test;

namespace {

namespace fs = std::filesystem;

// The process id keeps runs side by side out of each other's files. The folder is made again on
// each call, so it can be used after a test has removed it.
std::string folder() {
  const fs::path p = fs::temp_directory_path() / ("vlaw-vfq-" + std::to_string(getpid()));
  fs::create_directories(p);
  return p.string();
}

// Holds one binary parameter, a condition, and one integer, so both item forms get written. The
// kind is not set here; the tests expect its default to be 9.
vQueryFile sample() {
  vQueryFile f;
  f.name.assign(cp("Запрос : Указ").c_str());
  f.moduleId = 1;
  f.parameters = std::make_unique<vPrmList>();
  vTextCondition kind(1, 7, cp("Указ").c_str(), 2);
  f.parameters->add(new vPrm(static_cast<vStatus&>(kind)));
  f.parameters->add(new vPrm(int32_t(-1)));
  return f;
}

TEST(QueryFile, ItsBytesAreTheHandWrittenOnesAndComeBack) {
  const vQueryFile f = sample();
  // The name takes 13 bytes in cp1251 after its length. Then come the module, the kind, a flag
  // byte of 1 for the parameters, their count and the items; the condition item is 28 + 4 + 4 = 36
  // bytes long.
  const std::string expected = python(R"PY(
import struct
def text(s): b = s.encode("cp1251"); return struct.pack("<I", len(b)) + b
cond = struct.pack("<iiiiiIi", 1, 1, 7, 1, 0x41, 0, 2) + text("Указ")
rec = text("Запрос : Указ") + struct.pack("<iBB", 1, 9, 1) + struct.pack("<I", 2)
rec += struct.pack("<BI", 2, len(cond)) + cond + struct.pack("<Bi", 1, -1)
print(rec.hex())
)PY");
  EXPECT_EQ(hexOf(f.bytes()), expected);

  const std::string path = folder() + "/query.vfq";
  ASSERT_TRUE(f.write(path));
  vQueryFile back;
  ASSERT_TRUE(back.read(path));
  EXPECT_EQ(utf(back.name), "Запрос : Указ");
  EXPECT_EQ(1, back.moduleId);
  EXPECT_EQ(9, back.kind);
  ASSERT_TRUE(back.parameters);
  // Compared by serialised bytes, which covers the type and value of each parameter.
  EXPECT_EQ(hexOf(wireOf(*back.parameters)), hexOf(wireOf(*f.parameters)));
  fs::remove_all(folder());
}

TEST(QueryFile, EveryTruncationIsRefused) {
  const std::string bytes = sample().bytes();
  // Starts with no bytes at all and stops one short of the whole, which must then parse, so the
  // refusals are due to the cut alone.
  for (size_t n = 0; n < bytes.size(); ++n) {
    vQueryFile f;
    EXPECT_FALSE(f.parse(bytes.substr(0, n))) << n << " of " << bytes.size();
  }
  vQueryFile whole;
  EXPECT_TRUE(whole.parse(bytes));
}

TEST(QueryFile, CapsAndUnknownFlagsAreRefused) {
  // Lowest byte first: 1025, or 0x401, becomes 01 04 00 00.
  auto le = [](uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
    return s;
  };
  // An empty name, module 1 and kind 9; the next byte each case adds is the flags.
  const std::string head = le(0) + le(1) + std::string("\x09", 1);
  struct Case {
    const char* name;
    // The oversized cases carry all the bytes they announce, so only the cap can refuse them: 1025
    // * 5 bytes of 01 read as 1025 whole integer items.
    std::string bytes;
  } cases[] = {
      {"a name of 4097 bytes",
       le(4097) + std::string(4097, 'a') + le(1) + "\x09" + std::string(1, 0)},
      {"a flag bit 4", head + "\x04"},
      {"1025 parameters", head + "\x01" + le(1025) + std::string(1025 * 5, '\x01')},
      {"a value of 65537 bytes",
       head + "\x01" + le(1) + "\x02" + le(65537) + std::string(65537, 0)},
      {"a length beyond the file", head + "\x01" + le(1) + "\x02" + le(100) + "abc"},
      {"an unknown item type", head + "\x01" + le(1) + "\x07" + le(0)},
      {"a broken document set", head + "\x02" + "xyz"},
  };
  for (const Case& c : cases) {
    vQueryFile f;
    EXPECT_FALSE(f.parse(c.bytes)) << c.name;
  }
  // The same file with a parameter count of 1024 of ints passes.
  vQueryFile ok;
  std::string many = head + "\x01" + le(1024);
  for (int i = 0; i < 1024; ++i) many += std::string("\x01", 1) + le(uint32_t(i));
  EXPECT_TRUE(ok.parse(many));
  EXPECT_EQ(1024, ok.parameters->getCount());
}

TEST(QueryFile, AFileOverOneMebibyteIsNotRead) {
  const std::string path = folder() + "/big.vfq";
  std::string bytes = sample().bytes();
  {
    // The block closes the stream, so the bytes are on disk before read() opens the file. The
    // padding alone is maxFile long, which puts the whole over the limit.
    std::ofstream out(path, std::ios::binary);
    out << bytes << std::string(vQueryFile::maxFile, '\0');
  }
  vQueryFile f;
  EXPECT_FALSE(f.read(path));
  {
    // Rewritten at the same path without the padding, so that is all that separates the refused
    // file from the accepted one.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  EXPECT_TRUE(f.read(path));
  EXPECT_FALSE(f.read(folder() + "/missing.vfq"));
  fs::remove_all(folder());
}

} // namespace
