// A fresh "law" record database in a scratch folder, for the tests of the
// units that keep field values, masks, chains and packed sets in it; with
// small readers that look at records without going through the code under
// test, and the integrity checker.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "foundation/vlongset.h"
#include "recorddb/dbcheck.h"
#include "recorddb/dbdict.h"
#include "recorddb/dbfile.h"
#include "recorddb/dbkey.h"
#include "recorddb/dbnav.h"
#include "recorddb/dbopen.h"
#include "recorddb/dbrecord.h"
#include "recorddb/dbschemas.h"
#include "recorddb/dbtestutil.h"
#include "storage/storage_test_util.h"
#include "storage/vslinechain.h"

namespace lawtest {

// Record buffer sizes of the "law" schema (data parts).
constexpr int kDocSize = 22, kBitSize = 60, kMailParamSize = 4071, kParamSize = 4001,
              kChangeSize = 2012, kTopValSize = 529, kStrValSize = 554, kValueSize = 4,
              kShValueSize = 17, kDtValueSize = 6, kFieldSize = 8, kLineSize = 94;

inline void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline uint32_t get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline uint16_t get16(const uint8_t* p) {
  return uint16_t(p[0] | p[1] << 8);
}

// Opens a new "law" database (and optionally a second one) in its own folder;
// the long-set start is 1000, as under the module base.
class LawDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dbtest::resetEngine();
    vLongSet::setStart(1000);
    ASSERT_FALSE(dir_.path().empty());
    // The engine's activity file and log in the test's own folder: an earlier
    // module base may have left the engine pointing into a folder now gone.
    d_settafpath((dir_.path() + "/").c_str());
    d_setlogpath((dir_.path() + "/").c_str());
    ASSERT_TRUE(openLaw(dir_.path()));
  }
  void TearDown() override {
    if (!HasFailure()) expectIntact();
    dbtest::resetEngine();
    vLongSet::setStart(0);
  }

  // Creates the dictionary and the files of a "law" database in folder and
  // opens it as the only database; true on success.
  static bool openLaw(const std::string& folder) {
    dbtest::writeFile(folder + "/law.dbd", dbLawDictionary());
    if (d_opendb((folder + "/law").c_str(), "o") != 0) return false;
    return d_initdb(0) == 0;
  }
  // Opens two "law" databases (numbers 0 and 1), each initialised.
  static bool openTwo(const std::string& a, const std::string& b) {
    d_closedb();
    dbtest::writeFile(a + "/law.dbd", dbLawDictionary());
    dbtest::writeFile(b + "/law.dbd", dbLawDictionary());
    if (d_opendb((a + "/law;" + b + "/law").c_str(), "o") != 0) return false;
    return d_initdb(0) == 0 && d_initdb(1) == 0;
  }

  void expectIntact(int dbn = 0) {
    std::vector<std::string> problems;
    EXPECT_TRUE(dbCheckIntegrity(dbn, problems)) << (problems.empty() ? "" : problems[0]);
  }

  // A DOC record with the number, current afterwards.
  static bool makeDoc(uint32_t number) {
    uint8_t doc[kDocSize] = {};
    put32(doc, number);
    return d_createrecord(lawdb::DOC, doc) == 0;
  }
  // The number of members of set whose owner is the current record; the
  // current record is unchanged.
  static int memberCount(int set) {
    DbAddr here = 0;
    d_getcurrent(&here);
    int n = 0;
    if (d_setowner(set) != 0) return -1;
    for (int s = d_findfirstmember(set); s == 0; s = d_findnextmember(set)) ++n;
    d_setcurrent(&here);
    return n;
  }
  // Live records of a type in the current database.
  static int recordCount(int recordType) {
    int n = 0;
    return dbCountRecords(recordType, n) == 0 ? n : -1;
  }

  storage_test::ScratchDir dir_;
};

// Members of a set in ascending order.
inline std::vector<uint32_t> members(vLongSet& set) {
  std::vector<uint32_t> out;
  for (uint32_t m = set.first(); m != vLongSet::none; m = set.next()) out.push_back(m);
  std::sort(out.begin(), out.end());
  return out;
}

// The owner's whole record (as read, the owner current) followed by the
// chunks of its members, read through the engine alone.
inline std::string storedBytes(const vsPackedSetPlace& place, const std::vector<uint8_t>& record) {
  std::string bytes(record.begin(), record.end());
  uint8_t chunk[kBitSize];
  EXPECT_EQ(d_setowner(place.set), 0);
  for (int s = d_firstmemberread(place.set, chunk); s == 0; s = d_nextmemberread(place.set, chunk))
    bytes.append(reinterpret_cast<const char*>(chunk), sizeof chunk);
  return bytes;
}

// Every owner of a packed set in the current database, by kind and key, with
// its stored bytes; and the count of each record type that holds chunks,
// value names or values: what two ways of storing the same documents must
// leave alike.
inline std::map<std::string, std::string> storedSets() {
  struct OwnerKind {
    const char* name;
    int keyField;
    size_t size;
    const vsPackedSetPlace& place;
  };
  const OwnerKind kinds[] = {
      {"PSTRVAL", lawdb::PSTRVALID, kStrValSize, vsStrValSet},
      {"PTOPVAL", lawdb::PTOPVALID, kTopValSize, vsTopValSet},
      {"PARAM", lawdb::PARAMKEY, kParamSize, vsParamSet},
      {"MAILPARAM", lawdb::MAILPARAMKEY, kMailParamSize, vsMailParamSet},
      {"DBCHANGE get", lawdb::DBC, kChangeSize, vsChangeGetSet},
      {"DBCHANGE change", lawdb::DBC, kChangeSize, vsChangeChangeSet},
  };
  std::map<std::string, std::string> out;
  for (const OwnerKind& kind : kinds) {
    std::vector<uint8_t> record(kind.size, 0);
    for (int s = d_firstkeyread(kind.keyField, record.data()); s == 0;
         s = d_nextkeyread(kind.keyField, record.data())) {
      const uint8_t* r = record.data();
      const bool kindByte =
          kind.keyField == lawdb::PARAMKEY || kind.keyField == lawdb::MAILPARAMKEY;
      const std::string key = std::string(kind.name) + " " +
                              std::to_string(kindByte ? r[0] : get32(r)) + "/" +
                              std::to_string(kind.keyField == lawdb::DBC ? get32(r + 4) : 0);
      out[key] = storedBytes(kind.place, record);
    }
  }
  const std::pair<const char*, int> types[] = {
      {"BIT", lawdb::BIT},       {"LAWBIT", lawdb::LAWBIT}, {"MAILLINE", lawdb::MAILLINE},
      {"PFIELD", lawdb::PFIELD}, {"PVALUE", lawdb::PVALUE}, {"DOC", lawdb::DOC}};
  for (const auto& [name, type] : types) {
    int n = 0;
    out[std::string("count ") + name] = std::to_string(dbCountRecords(type, n) == 0 ? n : -1);
  }
  return out;
}

} // namespace lawtest
