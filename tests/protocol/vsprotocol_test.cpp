// The protocol table: one row per code in code order, the card-field range,
// and the properties the other ends read from it (which requests change a
// module, which write the base, which the answer cache keeps, which are file
// transfers), written out here from the protocol's rules.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <set>

#include "protocol/vsprotocol.h"

namespace {

std::set<int32_t> codesWith(vsEffect effect) {
  std::set<int32_t> out;
  int32_t count = 0;
  const vsProtocolRow* rows = vsProtocolRows(count);
  for (int32_t i = 0; i < count; ++i)
    if (rows[i].effects & effect) out.insert(rows[i].code);
  return out;
}

TEST(ProtocolTable, RowsAreInCodeOrderWithTheirOwnNames) {
  int32_t count = 0;
  const vsProtocolRow* rows = vsProtocolRows(count);
  ASSERT_GT(count, 0);
  for (int32_t i = 0; i < count; ++i) {
    SCOPED_TRACE(rows[i].name);
    if (i > 0) {
      EXPECT_LT(rows[i - 1].code, rows[i].code);
    }
    EXPECT_EQ(std::strncmp(rows[i].name, "RQ_", 3), 0);
    EXPECT_EQ(vsFindProtocol(rows[i].code), &rows[i]);
    // Only the service's codes have a lock mode, items and handles to check.
    if (rows[i].answerer != vsAnswerer::service) {
      EXPECT_EQ(rows[i].right, uint32_t(vsRightNone));
      EXPECT_EQ(rows[i].input, nullptr);
      EXPECT_EQ(rows[i].handles, 0);
    }
  }
}

TEST(ProtocolTable, CodesAreFoundByTheirLowByte) {
  struct Case {
    int32_t word;
    int32_t row; // the code of the row found
    bool found;
  };
  const Case cases[] = {
      {RQ_GETDOCTEXT, RQ_GETDOCTEXT, true},
      {0x100 | RQ_GETDOCTEXT, RQ_GETDOCTEXT, true}, // high bits are not the code
      {150, RQ_GETCARDFIELD, true},
      {249, RQ_GETCARDFIELD, true},
      {250, RQ_FINDBYKEYWORDS, true},
      {251, RQ_GETCARDFIELD, true},
      {255, RQ_GETCARDFIELD, true},
      {0, RQ_CONNECTONLY, true},
      {2, 0, false},
      {43, 0, false},
      {149, 0, false},
  };
  for (const Case& c : cases) {
    const vsProtocolRow* row = vsFindProtocol(c.word);
    EXPECT_EQ(row != nullptr, c.found) << c.word;
    if (row && c.found) {
      EXPECT_EQ(row->code, c.row) << c.word;
    }
  }
}

TEST(ProtocolTable, WhoAnswersACode) {
  const std::set<int32_t> server = {54, 59, 60, 71, 72, 73, 74};
  const std::set<int32_t> client = {0, 44, 45};
  int32_t count = 0;
  const vsProtocolRow* rows = vsProtocolRows(count);
  for (int32_t i = 0; i < count; ++i) {
    const vsAnswerer want = server.count(rows[i].code)   ? vsAnswerer::server
                            : client.count(rows[i].code) ? vsAnswerer::client
                                                         : vsAnswerer::service;
    EXPECT_EQ(rows[i].answerer, want) << rows[i].name;
  }
}

TEST(ProtocolTable, EffectsOfTheCodes) {
  // An in-process request that changes a module tells the process's other
  // sessions of the module.
  EXPECT_EQ(codesWith(vsChangesModule), (std::set<int32_t>{18, 19, 22, 24, 25, 83, 104, 105}));
  // What a read-only document server refuses: every code that needs the
  // edit or administration right except the exports, the backup and the
  // comparison, which only read the modules.
  EXPECT_EQ(codesWith(vsWritesBase),
            (std::set<int32_t>{18, 19, 20, 22, 23, 24, 25, 26,  28,  40,
                               41, 42, 54, 55, 76, 83, 99, 100, 104, 105}));
  // The answer cache keeps texts, names, cards, card fields and the
  // keyword search's answer.
  EXPECT_EQ(codesWith(vsCacheKept), (std::set<int32_t>{11, 14, 15, 17, 150, 250}));
  EXPECT_EQ(codesWith(vsFileTransfer), (std::set<int32_t>{73, 74}));
  // Only codes whose handlers read no module database leave the current
  // one: the module list, server time and the no-operation codes.
  EXPECT_EQ(codesWith(vsNoDatabase), (std::set<int32_t>{1, 27, 36, 78, 79}));
  EXPECT_TRUE(vsCodeHas(200, vsCacheKept));
  EXPECT_FALSE(vsCodeHas(2, vsCacheKept));
}

TEST(ProtocolTable, RightsAreSingleBitsAboveTheModuleId) {
  const uint32_t bits[] = {vsRightRead,   vsRightEdit, vsRightAdmin, vsRightShip,
                           vsRightMaster, vsRightCopy, vsRightAttach};
  uint32_t seen = 0;
  for (uint32_t bit : bits) {
    EXPECT_EQ(std::popcount(bit), 1) << std::hex << bit;
    EXPECT_EQ(bit & 0xFFFFu, 0u) << std::hex << bit;
    EXPECT_EQ(seen & bit, 0u) << std::hex << bit;
    seen |= bit;
  }
  // The words of the user records and of the wire, as they stand in files.
  EXPECT_EQ(uint32_t(vsRightRead), 0x10000u);
  EXPECT_EQ(uint32_t(vsRightAttach), 0x400000u);
  EXPECT_EQ(uint32_t(vsRightAll), 0x670000u);
}

} // namespace
