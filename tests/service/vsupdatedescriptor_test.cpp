// The update descriptor's two stored forms and its state-file header against
// bytes written by hand from the format tables; the package object (volumes,
// size, title, note) and the ordered package list with its stored form.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "common/sample_base.h"
#include "foundation/vcodepage.h"
#include "foundation/vfilestream.h"
#include "foundation/vinifile.h"
#include "foundation/vstream.h"
#include "service/vsupdatedescriptor.h"
#include "service/vsupdatepackage.h"
#include "storage/vspack.h"
#include "common/test_text.h"

namespace {

using Bytes = std::string;

using test_text::bytesOf;

// Shifting and masking fixes the order as low byte first whatever the host's own order: 0xF0000100
// becomes 00 01 00 F0.
Bytes le32(uint32_t v) {
  Bytes b(4, '\0');
  for (int i = 0; i < 4; ++i) b[size_t(i)] = char((v >> (8 * i)) & 0xFF);
  return b;
}

// The length goes in front as a u32 and no terminating zero follows, so "ab" takes six bytes: 02
// 00 00 00 61 62.
Bytes text(const std::string& s) {
  return le32(uint32_t(s.size())) + s;
}

// The short stored form of a set of small numbers written as an array:
// flags 0, u16 count, u16 byte count, the members as u16.
Bytes shortSet(std::initializer_list<uint16_t> members) {
  // An empty list leaves five zero bytes: flags, count and byte count. In INI letters these are
  // the ten A's the INI test expects for setDeleted and setTexts.
  Bytes b(1, '\0');
  const auto n = uint16_t(members.size());
  b += char(n & 0xFF);
  b += char(n >> 8);
  b += char((2 * n) & 0xFF);
  b += char((2 * n) >> 8);
  for (uint16_t m : members) {
    b += char(m & 0xFF);
    b += char(m >> 8);
  }
  return b;
}

// The long stored form of a bitmap set (start 0): flags 3, u32 count, u32
// byte count, bit i of byte k standing for 8k + i.
Bytes bitmapSet(std::initializer_list<uint32_t> members) {
  uint32_t largest = 0;
  for (uint32_t m : members) largest = m > largest ? m : largest;
  // The bitmap ends with the byte that holds the largest member. For {5, 9} that is 9 / 8 + 1 = 2
  // bytes, 20 02, because 5 is bit 5 of byte 0 and 9 is bit 1 of byte 1. An empty list would still
  // give one byte, so the tests use shortSet for empty sets.
  Bytes bits(largest / 8 + 1, '\0');
  // The cast to uint8_t keeps a byte whose bit 7 is already set from being sign-extended where
  // char is signed.
  for (uint32_t m : members) bits[m / 8] = char(uint8_t(bits[m / 8]) | (1u << (m % 8)));
  return Bytes(1, '\3') + le32(uint32_t(members.size())) + le32(uint32_t(bits.size())) + bits;
}

// Bytes as INI letters: 'A' + low nibble, then 'A' + high nibble.
std::string letters(const Bytes& b) {
  std::string out;
  for (char c : b) {
    // The low nibble comes first, the reverse of usual hex: 0x20 becomes "AC" and 0x03 becomes
    // "DA".
    out += char('A' + (uint8_t(c) & 0x0F));
    out += char('A' + (uint8_t(c) >> 4));
  }
  return out;
}

// A descriptor with every field set.
void fill(vsUpdateDescriptor& d) {
  // Both times lie above 0x7FFFFFFF on purpose: the INI form must show them as negative decimals
  // and the state header as unsigned ones, so a mix-up of signedness changes the expected text.
  d.upTime.setSeconds(0xF0000000u);
  d.endTime.setSeconds(0xF0000100u);
  d.fromTime.setSeconds(0x10);
  d.toTime.setSeconds(0x20);
  // setDeleted and setTexts are left empty, so the expected bytes cover the array form of an empty
  // set beside the bitmap form of the filled ones.
  d.setNews.add(5);
  d.setNews.add(9);
  d.setChanged.add(7);
  d.setAll.add(5);
  d.setAll.add(7);
  d.setAll.add(9);
  d.note = "ab";
  d.files.add(new vsUpdateFile("/m/law.mdf", "/m/law.mdf"));
}

Bytes put(vsUpdateDescriptor& d) {
  vMemStream m;
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be used in
  // a function that returns one.
  EXPECT_TRUE(d.put(&m));
  return bytesOf(m);
}

TEST(UpdateDescriptor, BinaryFormMatchesTheTableAndReadsBack) {
  vsUpdateDescriptor d(7);
  fill(d);
  // The order matters here: the two empty sets stand between setChanged and setAll, and fromTime
  // and toTime come after the note, while the INI form puts them before it. The file count is
  // followed by both paths of the file.
  const Bytes expected = Bytes("VQ01") + le32(7) + le32(0xF0000000u) + le32(0xF0000100u) +
                         bitmapSet({5, 9}) + bitmapSet({7}) + shortSet({}) + shortSet({}) +
                         bitmapSet({5, 7, 9}) + text("ab") + le32(0x10) + le32(0x20) + le32(1) +
                         text("/m/law.mdf") + text("/m/law.mdf");
  const Bytes written = put(d);
  ASSERT_EQ(written, expected);

  vMemStream in;
  in.writeBlock(expected.data(), uint32_t(expected.size()));
  // Writing leaves the position at the end, so the stream is rewound before it is read.
  in.seek(0);
  vsUpdateDescriptor back(0);
  ASSERT_TRUE(back.get(&in));
  EXPECT_EQ(back.moduleId, 7);
  EXPECT_EQ(back.files.getCount(), 1);
  // Writing the descriptor out again compares what was read in one step, including the sets and
  // times not checked singly.
  EXPECT_EQ(put(back), expected);

  // Cut anywhere, the form does not read.
  for (size_t cut : {size_t(3), size_t(10), expected.size() - 1}) {
    // The cuts fall in different places: 3 is inside the four-byte tag, 10 is inside upTime, which
    // takes bytes 8 to 11, and the last loses one byte of the final path.
    vMemStream part;
    part.writeBlock(expected.data(), uint32_t(cut));
    part.seek(0);
    vsUpdateDescriptor broken(0);
    EXPECT_FALSE(broken.get(&part)) << "cut at " << cut;
  }
  vMemStream unknown;
  // The tag selects the form, and this one is neither VQ01 nor VQ02.
  unknown.writeBlock("VQ03xxxx", 8);
  unknown.seek(0);
  EXPECT_FALSE(back.get(&unknown));
}

TEST(UpdateDescriptor, IniFormMatchesTheTableAndReadsBack) {
  vsUpdateDescriptor d(7);
  fill(d);
  d.note = vToCp1251("Пакет 1").c_str();
  // The earlier test leaves versionInfo empty and gets VQ01 from the same put(); here the expected
  // tag is VQ02. In system0, sys is set before defver but expected after it, so the output does
  // not follow the order of insertion.
  d.versionInfo.setString("DB", "Version", "3");
  d.versionInfo.setString("system0", "sys", "vx");
  d.versionInfo.setString("system0", "defver", "3.2");
  // Signed decimals for the date-times; each set's stored form as letters.
  const Bytes expected =
      Bytes("VQ02") + "[Common]\r\nmoduleId=7\r\nupTime=-268435456\r\n" +
      "endTime=-268435200\r\nfromTime=16\r\ntoTime=32\r\nnote=" + vToCp1251("Пакет 1") +
      "\r\nsetNews=" + letters(bitmapSet({5, 9})) + "\r\nsetChanged=" + letters(bitmapSet({7})) +
      "\r\nsetDeleted=AAAAAAAAAA\r\nsetTexts=AAAAAAAAAA\r\nsetAll=" +
      letters(bitmapSet({5, 7, 9})) + "\r\n\r\n" +
      "[Files]\r\ncount=1\r\nFile0=/m/law.mdf\r\n\r\n" +
      "[DB]\r\nVersion=3\r\n\r\n[system0]\r\ndefver=3.2\r\nsys=vx\r\n\r\n[]\r\n";
  const Bytes written = put(d);
  ASSERT_EQ(written, expected);

  vMemStream in;
  in.writeBlock(expected.data(), uint32_t(expected.size()));
  in.seek(0);
  vsUpdateDescriptor back(0);
  // The stored setDeleted is present but empty, so 11 must be gone after reading; the comparison
  // with expected below would fail if it stayed.
  back.setDeleted.add(11);
  ASSERT_TRUE(back.get(&in));
  EXPECT_EQ(back.versionInfo.getDbVersion(), 3);
  // The INI text carries a single path for the file, yet secondPath must come back filled.
  EXPECT_STREQ(back.file(0)->secondPath.c_str(), "/m/law.mdf");
  EXPECT_EQ(put(back), expected);

  // Without the key, setDeleted keeps what it held.
  Bytes without = expected;
  const size_t at = without.find("setDeleted=");
  // The erased length runs from the key through its own line end, the two bytes of "\r\n"
  // included, so the neighbouring keys stay whole.
  without.erase(at, without.find("\r\n", at) + 2 - at);
  vMemStream in2;
  in2.writeBlock(without.data(), uint32_t(without.size()));
  in2.seek(0);
  vsUpdateDescriptor kept(0);
  kept.setDeleted.add(11);
  ASSERT_TRUE(kept.get(&in2));
  EXPECT_TRUE(kept.setDeleted.contains(11));
  EXPECT_EQ(kept.setDeleted.getCount(), 1);

  // A set value cut short is refused.
  Bytes bad = expected;
  const std::string news = letters(bitmapSet({5, 9}));
  // The full value is 11 bytes, or 22 letters. Twelve letters leave 6 bytes: the flags, the count
  // and only the first byte of the byte count.
  bad.replace(bad.find(news), news.size(), news.substr(0, 12));
  vMemStream in3;
  in3.writeBlock(bad.data(), uint32_t(bad.size()));
  in3.seek(0);
  vsUpdateDescriptor refused(0);
  EXPECT_FALSE(refused.get(&in3));
}

TEST(UpdateDescriptor, StateHeaderIsWrittenAndReadAsTheTableSays) {
  vsUpdateDescriptor d(7);
  fill(d);
  vMemStream m;
  ASSERT_TRUE(d.writeStateHeader(&m));
  // 0xF0000000 appears as 4026531840, where the INI form has -268435456. The sets, the note and
  // the files are not part of this header.
  EXPECT_EQ(bytesOf(m),
            "\r\n[Common]\r\nmoduleId=7\r\nupTime=4026531840\r\nendTime=4026532096\r\n"
            "fromTime=16\r\ntoTime=32\r\nsys=vq\r\nver=2.7.1205\r\nprivateBuild=0\r\n");
  m.seek(0);
  vIniFile ini(&m);
  vsUpdateDescriptor back(0);
  // An entry is put in beforehand to show that readState empties the file list, which the header
  // does not carry.
  back.files.add(new vsUpdateFile("a", "a"));
  ASSERT_TRUE(back.readState(ini));
  EXPECT_EQ(back.upTime.getSeconds(), 0xF0000000u);
  EXPECT_EQ(back.toTime.getSeconds(), 0x20u);
  EXPECT_EQ(back.files.getCount(), 0);

  vMemStream zero;
  zero.writeBlock("[Common]\r\nmoduleId=0\r\n", 22);
  zero.seek(0);
  vIniFile none(&zero);
  // A module number of 0 makes the header unusable, even though the section and the key are there.
  EXPECT_FALSE(back.readState(none));
}

// ---- packages

class UpdatePackage : public ::testing::Test {
 protected:
  // A package "xyz1231l.fst" holding "update.h" and its state file.
  void writePackage(vsUpdateDescriptor& d, uint32_t volumeSize = 0x7FFFFFFF) {
    const std::string work = dir / "work";
    ASSERT_TRUE(vCreateFolder(work.c_str()));
    {
      vFileStream header;
      ASSERT_TRUE(header.openWrite((work + "/update.h").c_str()));
      ASSERT_TRUE(d.put(&header));
    }
    {
      vFileStream state;
      ASSERT_TRUE(state.openWrite((work + "/xyz1231l.sta").c_str()));
      // These lines stand before the [Common] section and are what the package later returns as
      // its note; the spaces around the second show that lines are trimmed.
      state.writeLine("first line");
      state.writeLine("  second  ");
      ASSERT_TRUE(d.writeStateHeader(&state));
    }
    vsPackWriter writer((dir / "xyz1231l.fst").c_str(), volumeSize, nullptr);
    ASSERT_TRUE(writer.pack((work + "/*.*").c_str(), 0, nullptr, -1));
  }

  // The test framework builds a new fixture object for each test, so no test sees another's
  // packages.
  sample_base::ScratchFolder dir;
};

TEST_F(UpdatePackage, OpensFromItsVolumesWithSizeNoteAndDescriptor) {
  vsUpdateDescriptor d(7);
  fill(d);
  writePackage(d);
  // A file of the same name with the letter "m" lies beside it.
  {
    vFileStream beside;
    ASSERT_TRUE(beside.openWrite((dir / "xyz1231m.fst").c_str()));
    // Ten bytes are enough to make the size check below fail if this neighbour were added in.
    beside.writeBlock("0123456789", 10);
  }
  vFileStream volume;
  ASSERT_TRUE(volume.openRead((dir / "xyz1231l.fst").c_str()));
  const uint32_t packageSize = uint32_t(volume.getSize());
  volume.close();

  vsUpdatePackage package((dir / "xyz1231l.fst").c_str(), nullptr, nullptr, nullptr, 1);
  ASSERT_TRUE(package.hasDescriptor()) << std::hex << package.getCode();
  EXPECT_EQ(package.getDescriptor()->moduleId, 7);
  EXPECT_EQ(package.getDescriptor()->setNews.getCount(), 2);
  // Two volumes are expected, while the size checked next equals that of xyz1231l.fst alone.
  EXPECT_EQ(package.getVolumes().getCount(), 2);
  EXPECT_EQ(package.getSize(), packageSize);
  EXPECT_STREQ(package.getNote().c_str(), "first line\nsecond\n");
  EXPECT_STREQ(package.getVersionText().c_str(), "2.7.1205");

  // The same from the state file alone.
  vFileStream state;
  vsPackReader reader((dir / "xyz1231l.fst").c_str());
  ASSERT_TRUE(reader.unpack(dir.path().c_str(), "xyz1231l.sta", nullptr, 0));
  ASSERT_TRUE(state.openRead((dir / "xyz1231l.sta").c_str()));
  // The open stream is handed in as the third argument, so the descriptor and note come from the
  // state file without unpacking update.h.
  vsUpdatePackage fromState((dir / "xyz1231l.sta").c_str(), nullptr, &state, nullptr, 1);
  ASSERT_TRUE(fromState.hasDescriptor());
  EXPECT_EQ(fromState.getDescriptor()->endTime.getSeconds(), 0xF0000100u);
  EXPECT_STREQ(fromState.getNote().c_str(), "first line\nsecond\n");

  // One file taken out, and its folder removed again.
  vString file("update.h");
  // The string goes in as a name within the package and is used afterwards as the path of the
  // extracted file, which removeExtracted needs.
  ASSERT_TRUE(package.extractFile(file));
  EXPECT_TRUE(vFileExists(file.c_str()));
  vsUpdatePackage::removeExtracted(file);
  EXPECT_FALSE(vFileExists(file.c_str()));
  // A path outside the folders it makes is left alone.
  vsUpdatePackage::removeExtracted(vString((dir / "work/update.h").c_str()));
  EXPECT_TRUE(vFileExists((dir / "work/update.h").c_str()));
}

TEST_F(UpdatePackage, TitlesOrderAndStoredFormOfAList) {
  struct Case {
    uint32_t from, to;
    const char* title;
  };
  vDateTime march15(2006, 3, 15);
  vDateTime march1(2006, 3, 1);
  // Zero stands for a missing bound, so the cases are a start only, an end only, and both; each
  // gives its own wording.
  const Case cases[] = {
      {march1.getSeconds(), 0, "по заказу 01.03.2006"},
      {0, march15.getSeconds(), "Замена от 15.03.2006"},
      {march1.getSeconds(), march15.getSeconds(), "с 01.03.2006 по 15.03.2006"},
  };
  for (const Case& c : cases) {
    vsUpdateDescriptor d(3);
    d.fromTime.setSeconds(c.from);
    d.toTime.setSeconds(c.to);
    vMemStream m;
    ASSERT_TRUE(d.writeStateHeader(&m));
    m.seek(0);
    // With a stream supplied, the path is only a placeholder: no file "p" is created by this test.
    vsUpdatePackage package("p", nullptr, &m, nullptr, 1);
    ASSERT_TRUE(package.hasDescriptor());
    EXPECT_EQ(vFromCp1251(package.getTitle().c_str()), c.title);
    // Built once: a later change of the descriptor leaves it.
    package.getDescriptor()->toTime.setSeconds(1);
    // In the first case toTime went from 0 to 1, which would turn the title into a range if it
    // were built again.
    EXPECT_EQ(vFromCp1251(package.getTitle().c_str()), c.title);
  }

  // Module, then endTime ascending, then the later upTime first; a fourth
  // package equal to one in all three is refused.
  struct Key {
    int32_t module;
    uint32_t end, up;
  };
  // The fourth key repeats the second, so five are offered and four kept. The rest are given out
  // of order to make the list sort by module, end and up.
  const Key keys[] = {{2, 50, 10}, {1, 50, 10}, {1, 50, 20}, {1, 50, 10}, {1, 40, 5}};
  vsUpdatePackageList list;
  int32_t kept = 0;
  for (const Key& k : keys) {
    vsUpdateDescriptor d(k.module);
    d.endTime.setSeconds(k.end);
    d.upTime.setSeconds(k.up);
    vMemStream m;
    d.writeStateHeader(&m);
    m.seek(0);
    kept += list.addPackage(new vsUpdatePackage("p", nullptr, &m, nullptr, 1)) ? 1 : 0;
  }
  EXPECT_EQ(kept, 4);
  const Key order[] = {{1, 40, 5}, {1, 50, 20}, {1, 50, 10}, {2, 50, 10}};
  for (int32_t i = 0; i < 4; ++i) {
    vsUpdateDescriptor* d = list.package(i)->getDescriptor();
    EXPECT_EQ(d->moduleId, order[i].module) << i;
    EXPECT_EQ(d->endTime.getSeconds(), order[i].end) << i;
    EXPECT_EQ(d->upTime.getSeconds(), order[i].up) << i;
  }

  vMemStream stored;
  ASSERT_TRUE(list.put(&stored));
  stored.seek(0);
  vsUpdatePackageList back;
  ASSERT_TRUE(back.get(&stored));
  EXPECT_EQ(back.getCount(), 4);
  vMemStream again;
  ASSERT_TRUE(back.put(&again));
  // Equal bytes from a second writing show that the contents and the order of the list survive the
  // round trip.
  EXPECT_EQ(bytesOf(again), bytesOf(stored));
}

TEST_F(UpdatePackage, ScanningAFolderTakesOnlyTheLetterL) {
  vsUpdateDescriptor d(7);
  fill(d);
  writePackage(d);
  // The copy has identical contents, so only the letter in its name can keep it out of the list.
  ASSERT_TRUE(vCopyFile((dir / "xyz1231l.fst").c_str(), (dir / "xyz1231k.fst").c_str()));
  vsUpdatePackageList list;
  list.scanFolder(dir.path().c_str());
  ASSERT_EQ(list.getCount(), 1);
  EXPECT_EQ(list.package(0)->getPath().getFileName().compare("xyz1231l.fst"), 0);
}

} // namespace
