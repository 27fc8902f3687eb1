/*
 * Checks the built-in law and nav dictionaries from three sides: their bytes against files written
 * by a Python script, their loading together with the sizes of freshly initialised files, and the
 * layout reached through the public field and set numbers. The engine keeps open databases in one
 * process-wide task, so the tests inspect its tables through dbTask() once d_opendb has succeeded.
 */
#include "recorddb/dbschemas.h"

#include "recorddb/dbdict.h"
#include "recorddb/dbfile.h"
#include "recorddb/dbopen.h"
#include "recorddb/dbtask.h"

#include "dbtestutil.h"

#include <cstdlib>

using dbtest::DbTest;

namespace {

// Adds only a suite name to DbTest, which becomes part of each test's scratch folder name.
class BuiltInSchemas : public DbTest {};

TEST_F(BuiltInSchemas, EqualAnIndependentGeneratorByteForByte) {
  const std::string script = std::string(VLAW_TEST_DATA) + "/recorddb/gen_dbd.py";
  // The script gets the scratch folder as its argument; the loop below expects law.dbd and nav.dbd
  // there.
  const std::string cmd = "/usr/bin/python3 '" + script + "' '" + dir_.string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  struct Case {
    const char* name;
    const std::vector<uint8_t>& ours;
    size_t size;
  } cases[] = {
      {"law", dbLawDictionary(), 3112},
      {"nav", dbNavDictionary(), 612},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.ours.size(), c.size) << c.name;
    // readFile gives an empty vector for a file that can't be opened, so a missing dictionary
    // fails here too.
    EXPECT_EQ(dbtest::readFile(path(std::string(c.name) + ".dbd")), c.ours) << c.name;
  }
}

TEST_F(BuiltInSchemas, BothLoadAndTheirFilesInitialise) {
  dbtest::writeFile(path("law.dbd"), dbLawDictionary());
  dbtest::writeFile(path("nav.dbd"), dbNavDictionary());
  // The order in this list sets the database numbers used below: law is 0, nav is 1.
  ASSERT_EQ(d_opendb((path("law") + ";" + path("nav")).c_str(), "o"), 0) << dbLastEngineError();
  const DbTask& t = dbTask();
  ASSERT_EQ(t.dbs.size(), 2u);
  EXPECT_EQ(t.dbs[0].count[TB_FILE], 20);
  EXPECT_EQ(t.dbs[1].count[TB_FIELD], 12);
  // nav's tables come after law's and are relocated: its key field refers
  // to the combined index of "nav.k00" and its key numbers follow law's 12.
  const DbFieldEntry& navid = t.fields[t.dbs[1].first[TB_FIELD] + 0];
  // Law's files take indexes 0 to 19, so index 2 within nav becomes 22.
  EXPECT_EQ(navid.keyFile, 20 + 2);
  EXPECT_EQ(navid.keyNo, 12);
  EXPECT_EQ(t.files[navid.keyFile].name, path("nav.k00"));

  ASSERT_EQ(d_initdb(0), 0);
  ASSERT_EQ(d_initdb(1), 0);
  // Neither dictionary has a system record: data files hold page zero
  // alone, key files page zero and the empty root.
  struct Case {
    const char* file;
    uintmax_t size;
  } cases[] = {
      {"mail.d00", 4096}, {"mail.d03", 4096}, {"law.d08", 4096}, {"mail.k01", 8192},
      {"law.k04", 8192},  {"nav.d01", 4096},  {"nav.k00", 8192},
  };
  for (const auto& c : cases) EXPECT_EQ(std::filesystem::file_size(path(c.file)), c.size) << c.file;
}

TEST_F(BuiltInSchemas, FieldNumbersAddressTheNamedFields) {
  dbtest::writeFile(path("law.dbd"), dbLawDictionary());
  ASSERT_EQ(d_opendb(path("law").c_str(), "o"), 0);
  const DbTask& t = dbTask();
  struct Case {
    int number;
    int length;
    int offset;
    char keyKind;
    const char* name;
  } cases[] = {
      {lawdb::DOCID, 4, 30, 'u', "DOCID"},
      {lawdb::PTOPVALKEY, 67, 58, 'd', "PTOPVALKEY"},
      {lawdb::PSTRVALKEY, 67, 34, 'u', "PSTRVALKEY"},
      {lawdb::DBCBITCHANGE, 1002, 1040, 'n', "DBCBITCHANGE"},
      {lawdb::PDTVALUEDT, 4, 20, 'n', "PDTVALUEDT"},
      {lawdb::MAILLINSTR, 94, 30, 'n', "MAILLINSTR"},
  };
  for (const auto& c : cases) {
    int index = -1;
    // Stops the test on failure, since index would still be -1 and must not subscript t.fields.
    ASSERT_EQ(dbCheckField(c.number, index), 0) << c.name;
    EXPECT_EQ(t.fields[index].length, c.length) << c.name;
    EXPECT_EQ(t.fields[index].offset, c.offset) << c.name;
    EXPECT_EQ(t.fields[index].keyKind, c.keyKind) << c.name;
  }
  // PTOPVALKEY, a group key of 67 bytes, fits the 78-byte slots of "mail.k01".
  int index = -1;
  ASSERT_EQ(dbCheckField(lawdb::PTOPVALKEY, index), 0);
  EXPECT_EQ(t.files[t.fields[index].keyFile].slotSize, 78);
  int set = -1;
  ASSERT_EQ(dbCheckSet(lawdb::DBCHANGEBIT, set), 0);
  EXPECT_EQ(t.sets[set].ownerOffset, 18);
  // The set entry stores an index into the task's members table, where the member's own offset is
  // kept.
  EXPECT_EQ(t.members[t.sets[set].firstMember].offset, 30);
}

} // namespace
