/*
 * Checks how a database dictionary is parsed, located, cached and refused. The tests build the
 * "law" and "nav" dictionaries in memory, write them into the fixture's folder, open them through
 * d_opendb and compare the returned status and the state behind dbTask() with what is expected.
 * That state outlives a single call, and several settings are refused while a database is open, so
 * the order of configuring, opening and closing matters.
 */
#include "recorddb/dbdict.h"

#include "recorddb/dbopen.h"
#include "recorddb/dbschemas.h"
#include "recorddb/dbtask.h"

#include "dbtestutil.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

using dbtest::DbTest;

namespace {

// Offsets of the tables within the "law" dictionary.
constexpr size_t kFiles = 22, kRecords = kFiles + 20 * 60, kFields = kRecords + 14 * 12,
                 kSets = kFields + 39 * 20, kMembers = kSets + 15 * 12;

class Dictionary : public DbTest {};

// Each case damages a fresh copy and gives it to the parser in memory and then to d_opendb as a
// file; both must agree on the status.
TEST_F(Dictionary, DamagedDictionariesAreRefused) {
  struct Case {
    const char* what;
    size_t at; // byte to change, or the length to cut to when cut is set
    int value; // new i16 value at `at`
    bool cut;
    int status;
  };
  // With the table sizes above, kRecords is 1222, kFields 1390, kSets 2170 and kMembers 2350. The
  // cut to 2000 bytes therefore ends inside the field table, while a cut to 2470 lies past the
  // start of the member table and still parses.
  const Case cases[] = {
      {"line feed instead of 0x1A", 5, 0x0A0A, false, -21},
      {"cut inside the header", 10, 0, true, -21},
      {"cut inside the field table", 2000, 0, true, -21},
      {"names tail missing (never read)", 2470, 0, true, 0},
      {"record in a key file", kRecords + 0, 5, false, -21},
      {"record longer than its slot", kRecords + 2, 600, false, -21},
      {"field beyond its record", kFields + 14, 60, false, -21},
      {"key kept in a data file", kFields + 10, 7, false, -21},
      {"key number out of range", kFields + 12, 40, false, -21},
      {"field of an unknown record", kFields + 16, 77, false, -21},
      {"set owner out of range", kSets + 2, 99, false, -21},
      {"set member entries out of range", kSets + 8, 16, false, -21},
      {"member of an unknown record", kMembers + 0, -1, false, -21},
      {"slots that do not fit the page", kFiles + 52, 8, false, -21},
      {"page size too small for the slots", kFiles + 56, 1024, false, -21},
      {"unknown file type", kFiles + 51, 'x', false, -21},
      {"unknown field type", kFields + 0, 'n' | ('z' << 8), false, -21},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes = dbLawDictionary();
    if (c.cut) {
      bytes.resize(c.at);
    } else {
      // Stores the value low byte first: 600 (0x0258) becomes 0x58, 0x02. Offset 5 is the
      // exception, where one signature byte is changed and the byte after it is kept.
      bytes[c.at] = uint8_t(c.value);
      if (c.at + 1 < bytes.size() && c.at != 5) bytes[c.at + 1] = uint8_t(c.value >> 8);
    }
    DbDictionary d;
    EXPECT_EQ(dbParseDictionary(bytes.data(), bytes.size(), d), c.status) << c.what;
    dbtest::writeFile(path("law.dbd"), bytes);
    EXPECT_EQ(d_opendb(path("law").c_str(), "o"), c.status) << c.what;
    EXPECT_EQ(dbTask().dbs.size(), c.status == 0 ? 1u : 0u) << c.what;
    d_closedb();
  }
}

// Folders in DBDPATH pair with the opened names by position; they are not searched in turn.
TEST_F(Dictionary, DictionaryAndFilePathsFollowTheEnvironment) {
  std::filesystem::create_directories(dir_ / "a");
  std::filesystem::create_directories(dir_ / "b");
  std::filesystem::create_directories(dir_ / "files");
  dbtest::writeFile(path("a/law.dbd"), dbLawDictionary());
  dbtest::writeFile(path("b/nav.dbd"), dbNavDictionary());
  dbtest::writeFile(path("a/nav.dbd"), dbNavDictionary());
  dbtest::writeFile(path("law.dbd"), dbLawDictionary());
  struct Case {
    const char* what;
    std::string dbdpath, dbfpath, names;
    int status;
    std::string firstFile; // full name of the first file of the first database
  };
  // A name with a path puts the data files in the dictionary's own folder; a bare name uses
  // DBFPATH, or leaves them bare. A single folder serves both names of "law;nav", but a trailing
  // ';' makes an empty second entry, so nav fails although a/nav.dbd exists. With "b;a", law is
  // looked for in b, which holds nav alone.
  const Case cases[] = {
      {"absolute name ignores DBDPATH", path("b"), "", path("law"), 0, path("mail.d00")},
      {"bare name read from the one DBDPATH folder", path("a"), "", "law", 0, "mail.d00"},
      {"bare name with DBFPATH", path("a"), path("files"), "law", 0, path("files/mail.d00")},
      {"DBFPATH ending in a separator", path("a"), path("files") + "/", "law", 0,
       path("files/mail.d00")},
      {"two databases from two folders", path("a") + ";" + path("b"), "", "law;nav", 0, "mail.d00"},
      {"second folder missing repeats the first", path("a"), "", "law;nav", 0, "mail.d00"},
      {"list ending in ';' has no second folder", path("a") + ";", "", "law;nav", -4, ""},
      {"nav is only in the second folder", path("b") + ";" + path("a"), "", "law;nav", -4, ""},
  };
  for (const auto& c : cases) {
    // The loop neither closes the database nor unsets the variables, so every case depends on this
    // reset; otherwise one case's DBFPATH would reach the next.
    dbtest::resetEngine();
    if (!c.dbdpath.empty()) setenv("DBDPATH", c.dbdpath.c_str(), 1);
    if (!c.dbfpath.empty()) setenv("DBFPATH", c.dbfpath.c_str(), 1);
    EXPECT_EQ(d_opendb(c.names.c_str(), "o"), c.status) << c.what;
    if (c.status == 0) {
      EXPECT_EQ(dbTask().files[0].name, c.firstFile) << c.what;
    }
  }
}

// A dictionary read once stands for its file until the file changes: each
// kind of change below is seen at the next open, though the copy read
// before was old enough to be kept.
TEST_F(Dictionary, ChangedDictionaryIsReadAgainAtTheNextOpen) {
  const std::vector<uint8_t> law = dbLawDictionary(), nav = dbNavDictionary();
  DbDictionary navParsed;
  ASSERT_EQ(dbParseDictionary(nav.data(), nav.size(), navParsed), 0);
  std::vector<uint8_t> damaged = law;
  damaged[5] = 0x0A; // the signature's 0x1A, at the same size
  // Opening for both reading and writing does not truncate, so the file keeps its identity and
  // size; comparing sizes alone would miss the change.
  const auto rewriteInPlace = [](const std::string& file, const std::vector<uint8_t>& bytes) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  };
  struct Case {
    const char* what;
    std::function<void(const std::string&)> change; // given the dictionary's path
    int status;
    std::string firstFile; // of the database opened after the change
  };
  const Case cases[] = {
      {"replaced by a rename",
       [&](const std::string& file) {
         dbtest::writeFile(file + ".new", nav);
         std::filesystem::rename(file + ".new", file);
       },
       0, navParsed.files[0].name},
      {"rewritten in place", [&](const std::string& file) { dbtest::writeFile(file, nav); }, 0,
       navParsed.files[0].name},
      {"damaged in place at the same size",
       [&](const std::string& file) { rewriteInPlace(file, damaged); }, -21, ""},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::filesystem::create_directories(dir_ / std::to_string(i));
    dbtest::writeFile(path(std::to_string(i) + "/law.dbd"), law);
  }
  // The files must be over two seconds old when first read, so that the copies taken below are old
  // enough to be kept. Without the wait the test could pass merely because no copy was ever
  // reused.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  for (size_t i = 0; i < std::size(cases); ++i) {
    ASSERT_EQ(d_opendb(path(std::to_string(i) + "/law").c_str(), "o"), 0) << cases[i].what;
    EXPECT_EQ(dbTask().files[0].name, path(std::to_string(i) + "/mail.d00")) << cases[i].what;
    d_closedb();
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    // No wait follows the change, and the path is the same, so a stale copy would show as the old
    // file name, or as status 0 in the damaged case.
    c.change(path(std::to_string(i) + "/law.dbd"));
    EXPECT_EQ(d_opendb(path(std::to_string(i) + "/law").c_str(), "o"), c.status) << c.what;
    if (c.status == 0) {
      ASSERT_FALSE(dbTask().files.empty()) << c.what;
      EXPECT_EQ(dbTask().files[0].name, path(std::to_string(i) + "/" + c.firstFile)) << c.what;
    }
    d_closedb();
  }
}

TEST_F(Dictionary, RenamedFilesAndTheirErrors) {
  dbtest::writeFile(path("law.dbd"), dbLawDictionary());
  ASSERT_EQ(d_renfile("law", 7, "/elsewhere/docs.dat"), 0);
  ASSERT_EQ(d_renfile("law", 7, path("docs.dat").c_str()), 0); // replaces the first
  ASSERT_EQ(d_opendb(path("law").c_str(), "o"), 0);
  EXPECT_EQ(dbTask().files[7].name, path("docs.dat"));
  EXPECT_EQ(dbTask().files[8].name, path("law.d01"));
  // While "law" is open a new name is not taken.
  EXPECT_EQ(d_renfile("law", 8, "x"), -1);
  // The refusal is given by the return value alone; d_status still shows the successful open.
  EXPECT_EQ(d_status, 0);
  d_closedb();
  d_freerenames();
  // Law has 20 files, numbered 0 to 19, so 20 is one past the end. The call accepts it, and the
  // number is refused when the dictionary is opened.
  ASSERT_EQ(d_renfile("law", 20, "x"), 0);
  EXPECT_EQ(d_opendb(path("law").c_str(), "o"), -36);
  EXPECT_TRUE(dbTask().dbs.empty());
}

TEST_F(Dictionary, ConfigurationCalls) {
  const DbTask& t = dbTask();
  // Values that are too small are raised, not refused: 4 and 1 become 8 and 2.
  EXPECT_EQ(d_setpages(4, 1), 0);
  EXPECT_EQ(t.dataPages, 8);
  EXPECT_EQ(t.indexPages, 2);
  EXPECT_EQ(d_setpages(40, 6), 0);
  EXPECT_EQ(t.dataPages, 40);

  EXPECT_EQ(d_settafpath("/var/db/"), 0);
  EXPECT_EQ(t.tafpath, "/var/db/rurur.taf");
  EXPECT_EQ(d_settafpath("shared.taf"), 0);
  EXPECT_EQ(t.tafpath, "shared.taf");
  EXPECT_EQ(d_settafpath(std::string(255, 'x').c_str()), -35);
  // An overlong folder is shortened, not refused: its 250 characters are cut to 244, which with
  // the 10 of "/rurur.taf" makes 254.
  std::string longFolder(250, 'f');
  longFolder += '/';
  EXPECT_EQ(d_settafpath(longFolder.c_str()), 0);
  EXPECT_EQ(t.tafpath, std::string(244, 'f') + "/rurur.taf");
  EXPECT_EQ(d_setlogpath(std::string(244, 'x').c_str()), -35);
  EXPECT_EQ(d_setctbpath("/etc/ctb"), 0);
  EXPECT_EQ(t.ctbpath, "/etc/ctb/");

  // Zero selects 8 while 3 is kept as given, so 8 is a default and not a minimum.
  EXPECT_EQ(d_setfiles(0), 0);
  EXPECT_EQ(t.maxOpen, 8);
  EXPECT_EQ(d_setfiles(3), 0);
  EXPECT_EQ(t.maxOpen, 3);

  dbtest::writeFile(path("law.dbd"), dbLawDictionary());
  ASSERT_EQ(d_settafpath(path("rurur.taf").c_str()), 0);
  ASSERT_EQ(d_opendb(path("law").c_str(), "o"), 0);
  EXPECT_EQ(d_setlogpath("x.log"), -1);
  EXPECT_EQ(d_settafpath("x.taf"), -1);
  d_closedb();
  setenv("DBUSERID", "bad id", 1);
  EXPECT_EQ(d_opendb(path("law").c_str(), "o"), -42);
  unsetenv("DBUSERID");
  d_settafpath("rurur.taf");
  d_setlogpath("");
  d_setctbpath("");
}

// A field number is the record type times 1000 plus the position in that record, and dbCheckField
// turns it into an index over the whole field table. 1002 is record 1, position 2; index 11 puts
// that record's first field at 9. Position 3 of record 1 and record 2 do not exist, hence -5.
TEST_F(Dictionary, FieldNumbersCountWithinTheirRecordType) {
  dbtest::writeFile(path("nav.dbd"), dbNavDictionary());
  ASSERT_EQ(d_opendb(path("nav").c_str(), "o"), 0);
  int index = -1;
  ASSERT_EQ(dbCheckField(1002, index), 0);
  EXPECT_EQ(index, 11); // NAVSTATUS, the third field of DOCLABEL
  EXPECT_EQ(dbCheckField(-1, index), -5);
  EXPECT_EQ(dbCheckField(2000, index), -5);
  EXPECT_EQ(dbCheckField(1003, index), -5);
  EXPECT_EQ(dbCheckRecord(10002, index), -3);
  EXPECT_EQ(dbCheckSet(20001, index), -2);
}

TEST_F(Dictionary, SortTableFromTheCtbFile) {
  dbtest::writeFile(path("law.dbd"), dbLawDictionary());
  // "ignorecase", a secondary weight for 'x' (sorted as 'a') and the
  // expansion of 0xDF into "SS"; reading stops at the empty line.
  dbtest::writeText(path("rurur.ctb"), "ignorecase\r\nx,x,1,a\n\xDF,\xDF,0,SS\n\nq,q,0,z\n");
  ASSERT_EQ(d_setctbpath(dir_.string().c_str()), 0);
  ASSERT_EQ(d_opendb(path("law").c_str(), "o"), 0);
  ASSERT_TRUE(dbTask().sortTable);
  EXPECT_TRUE(dbTask().options & 0x8);
  auto cmp = [](const char* a, const char* b, int n) {
    int r =
        dbSortCompare(reinterpret_cast<const uint8_t*>(a), reinterpret_cast<const uint8_t*>(b), n);
    return r < 0 ? -1 : r > 0 ? 1 : 0;
  };
  // In "xb" against "ab" the primary weights tie, and the secondary weight 1 against 0 decides.
  // 0xDF followed by 'a' compares as SSA against SSB; its literal is split because the 'a' would
  // otherwise be read as another hex digit. "ab" sorts before "abc" at n = 3 because it ends
  // first, but ties with it at n = 2.
  struct Case {
    const char* a;
    const char* b;
    int n;
    int expect;
  } cases[] = {
      {"abcyz", "ABCYZ", 5, 0},
      {"abd", "ABC", 3, 1},
      {"xb", "ab", 2, 1}, // primary equal, secondary weight of x larger
      {"a", "x", 1, -1},
      {"\xDF", "ss", 2, 0}, // expansion
      {"\xDF"
       "a",
       "ssb", 3, -1},
      {"ab", "abc", 3, -1},
      {"ab", "abc", 2, 0},
      {"q", "z", 1, -1}, // the line after the empty one is not read
      {"", "", 0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(cmp(c.a, c.b, c.n), c.expect) << c.a << " vs " << c.b;
  d_closedb();
  EXPECT_FALSE(dbTask().sortTable);
  d_setctbpath("");
}

} // namespace
