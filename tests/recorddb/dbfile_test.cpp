#include "recorddb/dbfile.h"

#include "recorddb/dbopen.h"
#include "recorddb/dbschemas.h"
#include "recorddb/dbtask.h"
#include "recorddb/dbtrans.h"

#include "common/test_seed.h"
#include "dbtestutil.h"

#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <unistd.h>

using dbtest::DbTest;

namespace {

int32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return int32_t(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
                 uint32_t(b[at + 3]) << 24);
}

// A test database: file 0 a data file of 512-byte pages with 7 slots of 72
// bytes, file 1 a key file; record 0 has one 60-byte field. With `system`
// a system record type (field count -1) lives in file 0 as well.
std::vector<uint8_t> testDictionary(bool system) {
  dbtest::DictBuilder b;
  b.pageSize = 512;
  b.dataFile("t.dat", 72);
  b.keyFile("t.key", 4);
  b.records.push_back({0, 66, 6, 0, 1, 0});
  b.fields.push_back({'n', 'c', 60, {60, 1, 0}, 0, 0, 6, 0, 0});
  if (system) b.records.push_back({0, 14, 14, 0, -1, 1});
  return b.bytes();
}

class DbFiles : public DbTest {
 protected:
  void open(bool system = false) {
    dbtest::writeFile(path("t.dbd"), testDictionary(system));
    ASSERT_EQ(d_opendb(path("t").c_str(), "o"), 0) << dbLastEngineError();
    ASSERT_EQ(d_initdb(0), 0);
  }
  // Fills a slot with a pattern of its own number and writes it.
  void stamp(uint32_t slot) {
    uint8_t* p = nullptr;
    ASSERT_EQ(dbFetchSlot(0, slot, &p, true), 0) << slot;
    std::memset(p + 6, int(slot & 0x7F) + 1, 60);
    dbPut16(p, 0);
    dbPut32(p + 2, slot);
    ASSERT_EQ(dbWriteSlot(0, slot, nullptr, true), 0) << slot;
  }
  bool holds(uint32_t slot) {
    uint8_t* p = nullptr;
    if (dbFetchSlot(0, slot, &p, false) != 0) return false;
    return dbGet32(p + 2) == int32_t(slot) && p[6] == uint8_t((slot & 0x7F) + 1) && p[65] == p[6];
  }
};

TEST_F(DbFiles, InitialisedFilesHaveTheirPageZero) {
  const int32_t before = int32_t(std::time(nullptr));
  open();
  auto data = dbtest::readFile(path("t.dat"));
  auto key = dbtest::readFile(path("t.key"));
  ASSERT_EQ(data.size(), 512u);
  ASSERT_EQ(key.size(), 1024u);
  struct Case {
    const char* what;
    const std::vector<uint8_t>& file;
    size_t at;
    int32_t value;
  } cases[] = {
      {"data delete head", data, 0, 0},
      {"data next slot", data, 4, 1},
      {"data stamp counter", data, 8, 1},
      {"data word 16", data, 16, 0},
      {"key delete head", key, 0, -1},
      {"key next page", key, 4, 2},
      {"key stamp counter", key, 8, 0},
      {"key word 16", key, 16, 0},
      {"root key count and child", key, 512 + 4, int32_t(0xFFFF0000u)},
      {"root child high half", key, 512 + 8, 0x0000FFFF},
  };
  for (const auto& c : cases) EXPECT_EQ(le32(c.file, c.at), c.value) << c.what;
  for (const auto* f : {&data, &key}) {
    EXPECT_GE(le32(*f, 12), before);
    EXPECT_LE(le32(*f, 12), int32_t(std::time(nullptr)));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f->data() + 20)),
              "Corvel Page Keeper Version 3.21A");
    for (size_t i = 53; i < 512; ++i) ASSERT_EQ((*f)[i], 0) << i;
  }
  EXPECT_GE(le32(key, 512), before); // the root's write time
}

TEST_F(DbFiles, SystemRecordIsWrittenIntoItsFile) {
  open(true);
  auto data = dbtest::readFile(path("t.dat"));
  ASSERT_EQ(data.size(), 1024u);
  EXPECT_EQ(le32(data, 4), 2);                      // next slot
  EXPECT_EQ(data[512 + 4] | data[512 + 5] << 8, 1); // record id: index 1
  EXPECT_EQ(le32(data, 512 + 6), 1);                // its address: file 0, slot 1
  EXPECT_EQ(le32(data, 512 + 10), 1);               // creation stamp
  EXPECT_EQ(le32(data, 512 + 14), 1);               // update stamp
  EXPECT_EQ(dbTask().dbs[0].sysAddr, 1u);
  EXPECT_EQ(dbTask().currRec, 1u);
}

// 300 slots over 43 pages written and read back in a shuffled order, again
// after closing and opening, through caches that evict all the time, now
// and then, or never (sized from the files).
TEST_F(DbFiles, EveryCacheSizeReturnsTheRightPages) {
  struct Case {
    const char* what;
    int pages;
    bool fromFiles;
  } cases[] = {
      {"a cache of 8 pages", 8, false},
      {"a cache of 16 pages", 16, false},
      {"a cache sized from the files", 8, true},
  };
  const uint32_t seed = test_seed::seed(20261214);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.fromFiles ? d_setfilepages(c.pages, 2) : d_setpages(c.pages, 2), 0);
    open();
    const uint32_t n = 300;
    for (uint32_t s = 1; s <= n; ++s) stamp(s);
    std::vector<uint32_t> order(n);
    for (uint32_t i = 0; i < n; ++i) order[i] = i + 1;
    std::shuffle(order.begin(), order.end(), std::mt19937(seed));
    for (uint32_t s : order) ASSERT_TRUE(holds(s)) << "slot " << s << " seed " << seed;
    ASSERT_EQ(d_closedb(), 0);
    ASSERT_EQ(d_opendb(path("t").c_str(), "o"), 0);
    for (uint32_t s : order) ASSERT_TRUE(holds(s)) << "after reopen, slot " << s;
    // Changed again through the reopened cache, closed, and read back.
    for (uint32_t s = 1; s <= n; s += 3) {
      uint8_t* p = nullptr;
      ASSERT_EQ(dbFetchSlot(0, s, &p, true), 0) << s;
      p[6] = p[65] = 0xEE;
      ASSERT_EQ(dbWriteSlot(0, s, nullptr, true), 0) << s;
    }
    ASSERT_EQ(d_closedb(), 0);
    // The file itself, read without the engine: slot s at page (s-1)/7+1.
    auto file = dbtest::readFile(path("t.dat"));
    ASSERT_EQ(file.size(), 512u * (1 + (n + 6) / 7));
    for (uint32_t s = 1; s <= n; ++s) {
      size_t at = 512 * ((s - 1) / 7 + 1) + 4 + 72 * ((s - 1) % 7);
      ASSERT_EQ(le32(file, at + 2), int32_t(s)) << s;
      const uint8_t fill = (s - 1) % 3 == 0 ? 0xEE : uint8_t((s & 0x7F) + 1);
      ASSERT_EQ(file[at + 6], fill) << s;
      ASSERT_EQ(file[at + 65], fill) << s;
      ASSERT_EQ(file[at + 30], uint8_t((s & 0x7F) + 1)) << s;
    }
  }
}

// A cache sized from the files: at least the pages asked for, else a page
// for each page of the files and a quarter more in whole thousands of 1,024,
// and never more than 256 MB of pages; asked for again at each open, and
// given up for a fixed size by d_setpages.
TEST_F(DbFiles, CacheSizedFromTheFiles) {
  const auto poolAfterOpen = [&] {
    EXPECT_EQ(d_opendb(path("t").c_str(), "o"), 0) << dbLastEngineError();
    const size_t pages = dbTask().dataPool.pages.size();
    EXPECT_EQ(d_setfilepages(8, 2), -20); // not while open
    d_closedb();
    return pages;
  };
  ASSERT_EQ(d_setfilepages(4, 1), 0);
  EXPECT_EQ(dbTask().leastDataPages, 8);
  open(); // no files yet when the cache was made
  EXPECT_EQ(dbTask().dataPool.pages.size(), 8u);
  ASSERT_EQ(d_closedb(), 0);
  namespace fs = std::filesystem;
  const auto grow = [&](uint64_t bytes) { fs::resize_file(path("t.dat"), bytes); };
  struct Case {
    const char* what;
    int least;
    uint64_t dataBytes; // the key file stays at 2 pages of 512
    size_t pages;
  } cases[] = {
      {"a few pages: one step of 1,024", 8, 512 * 40, 1024},
      {"the least asked for above the files' share", 3000, 512 * 40, 3000},
      {"4,000 pages and a quarter more", 8, 512 * 3998, 5120},
      {"just past a step", 8, 512 * 4096, 6144},
  };
  for (const Case& c : cases) {
    grow(c.dataBytes);
    ASSERT_EQ(d_setfilepages(c.least, 2), 0);
    EXPECT_EQ(poolAfterOpen(), c.pages) << c.what;
  }
  // Files of 4 GB: 256 MB of pages at most, less when memory is short.
  grow(uint64_t(4) << 30);
  ASSERT_EQ(d_setfilepages(8, 2), 0);
  const size_t most = poolAfterOpen();
  EXPECT_LE(most, size_t(256) << 20 >> 9);
  EXPECT_GE(most, 1024u);
  // A fixed size again.
  ASSERT_EQ(d_setpages(40, 2), 0);
  EXPECT_EQ(dbTask().leastDataPages, 0);
  EXPECT_EQ(poolAfterOpen(), 40u);
}

// A miss in a cache sized from the files brings in the other pages of its
// run of 16 (pages 16 to 31 around page 20) as the file holds them, but
// never over a page the cache holds changed; a fixed cache, and any cache
// inside a transaction, read only the page asked for.
TEST_F(DbFiles, PagesReadAroundAMissAreTheFilesOwn) {
  ASSERT_EQ(d_setpages(16, 2), 0);
  open();
  for (uint32_t s = 1; s <= 300; ++s) stamp(s);
  ASSERT_EQ(d_closedb(), 0);
  const auto slotOfPage = [](int page) { return uint32_t(7 * (page - 1) + 1); };
  const auto cached = [](int page) { return dbCachedPage(0, page) != nullptr; };
  const auto reopen = [&](bool fromFiles) {
    ASSERT_EQ(d_closedb(), 0);
    ASSERT_EQ(fromFiles ? d_setfilepages(8, 2) : d_setpages(64, 2), 0);
    ASSERT_EQ(d_opendb(path("t").c_str(), "o"), 0) << dbLastEngineError();
  };
  {
    SCOPED_TRACE("a cache sized from the files");
    reopen(true);
    ASSERT_TRUE(holds(slotOfPage(20)));
    const auto file = dbtest::readFile(path("t.dat"));
    for (int page = 16; page < 32; ++page) {
      const DbPage* d = dbCachedPage(0, page);
      ASSERT_NE(d, nullptr) << page;
      EXPECT_TRUE(std::equal(d->buf.begin(), d->buf.begin() + 512, file.begin() + 512 * page))
          << page;
    }
    EXPECT_FALSE(cached(15));
    EXPECT_FALSE(cached(32));
    for (uint32_t s = 1; s <= 300; ++s) ASSERT_TRUE(holds(s)) << s;
  }
  {
    SCOPED_TRACE("a fixed cache");
    reopen(false);
    ASSERT_TRUE(holds(slotOfPage(20)));
    EXPECT_FALSE(cached(19));
    EXPECT_FALSE(cached(21));
  }
  {
    SCOPED_TRACE("a transaction, then a change the file does not hold yet");
    reopen(true);
    const uint32_t slot = slotOfPage(21);
    const auto fill = [&](uint8_t byte) {
      uint8_t* p = nullptr;
      ASSERT_EQ(dbFetchSlot(0, slot, &p, true), 0);
      std::memset(p + 6, byte, 60);
      ASSERT_EQ(dbWriteSlot(0, slot, nullptr, true), 0);
    };
    ASSERT_EQ(d_transbegin("around"), 0) << dbLastEngineError();
    fill(0xA1);
    EXPECT_FALSE(cached(20));
    EXPECT_FALSE(cached(22));
    ASSERT_EQ(d_transend(), 0) << dbLastEngineError();
    // Changed in the cache only; the miss on page 22 reads page 21's old
    // image with the run and must leave the cached one.
    fill(0xB2);
    ASSERT_TRUE(holds(slotOfPage(22)));
    EXPECT_TRUE(cached(20));
    uint8_t* p = nullptr;
    ASSERT_EQ(dbFetchSlot(0, slot, &p, false), 0);
    EXPECT_EQ(p[6], 0xB2);
    ASSERT_EQ(d_closedb(), 0);
    const auto file = dbtest::readFile(path("t.dat"));
    EXPECT_EQ(file[512 * 21 + 4 + 6], 0xB2);
  }
}

// The page cache outlives a close: a database opened after another (its
// files under the same numbers), or the same one after its files changed on
// the disk, reads its own pages, never those cached before.
TEST_F(DbFiles, PagesCachedBeforeACloseAreNeverServedAfterIt) {
  namespace fs = std::filesystem;
  const auto write = [&](const std::string& folder, uint8_t tag) {
    fs::create_directories(path(folder));
    dbtest::writeFile(path(folder + "/t.dbd"), testDictionary(false));
    ASSERT_EQ(d_opendb(path(folder + "/t").c_str(), "o"), 0) << dbLastEngineError();
    ASSERT_EQ(d_initdb(0), 0);
    for (uint32_t slot = 1; slot <= 40; ++slot) {
      uint8_t* p = nullptr;
      ASSERT_EQ(dbFetchSlot(0, slot, &p, true), 0) << slot;
      std::memset(p + 6, tag, 60);
      dbPut16(p, 0);
      ASSERT_EQ(dbWriteSlot(0, slot, nullptr, true), 0) << slot;
    }
    ASSERT_EQ(d_closedb(), 0);
  };
  // Every slot read through the engine holds the tag.
  const auto reads = [&](const std::string& folder, uint8_t tag) {
    if (d_opendb(path(folder + "/t").c_str(), "o") != 0) return std::string("no open");
    std::string wrong;
    for (uint32_t slot = 1; slot <= 40 && wrong.empty(); ++slot) {
      uint8_t* p = nullptr;
      if (dbFetchSlot(0, slot, &p, false) != 0 || p[6] != tag || p[65] != tag)
        wrong = "slot " + std::to_string(slot);
    }
    d_closedb();
    return wrong;
  };
  write("a", 0xA1);
  write("b", 0xB2);
  // a's pages cached, then b opened under the same file numbers.
  EXPECT_EQ(reads("a", 0xA1), "");
  EXPECT_EQ(reads("b", 0xB2), "");
  // a's files replaced behind the engine's back by b's.
  EXPECT_EQ(reads("a", 0xA1), "");
  fs::copy_file(path("b/t.dat"), path("a/t.dat"), fs::copy_options::overwrite_existing);
  EXPECT_EQ(reads("a", 0xB2), "");
  // A cache of another size is made anew.
  ASSERT_EQ(d_setpages(8, 2), 0);
  EXPECT_EQ(reads("b", 0xB2), "");
}

TEST_F(DbFiles, ClockWritesTheFirstOfEightChangedPagesForANinth) {
  ASSERT_EQ(d_setpages(8, 2), 0);
  open();
  for (uint32_t page = 0; page < 8; ++page) stamp(page * 7 + 1);
  auto file = dbtest::readFile(path("t.dat"));
  ASSERT_EQ(file.size(), 9u * 512);      // eight new zero pages
  EXPECT_EQ(le32(file, 512 + 4 + 2), 0); // nothing written back yet
  uint8_t* p = nullptr;
  ASSERT_EQ(dbFetchSlot(0, 8 * 7 + 1, &p, false), 0);
  file = dbtest::readFile(path("t.dat"));
  EXPECT_EQ(le32(file, 512 + 4 + 2), 1);     // page 1 went to its file
  EXPECT_EQ(le32(file, 2 * 512 + 4 + 2), 0); // page 2 did not
  EXPECT_EQ(file.size(), 10u * 512);
}

TEST_F(DbFiles, DeleteChainReuseFollowsOption1) {
  open();
  uint32_t a = 0, b = 0, c = 0;
  ASSERT_EQ(dbAllocate(0, a), 0);
  ASSERT_EQ(dbAllocate(0, b), 0);
  EXPECT_EQ(a, 1u);
  EXPECT_EQ(b, 2u);
  stamp(a);
  ASSERT_EQ(dbFree(0, a), 0);
  uint8_t* p = nullptr;
  ASSERT_EQ(dbFetchSlot(0, a, &p, false), 0);
  EXPECT_EQ(dbGetU16(p), 0xFFFF); // complement of id 0
  EXPECT_EQ(dbGet32(p + 2), 0);   // end of the chain
  ASSERT_EQ(dbAllocate(0, c), 0);
  EXPECT_EQ(c, a);
  ASSERT_EQ(dbFree(0, c), 0);
  ASSERT_EQ(d_clearoption(1), 0);
  ASSERT_EQ(dbAllocate(0, c), 0);
  EXPECT_EQ(c, 3u);
  // Page zero goes to the file at close.
  ASSERT_EQ(d_closedb(), 0);
  auto file = dbtest::readFile(path("t.dat"));
  EXPECT_EQ(le32(file, 0), 1);
  EXPECT_EQ(le32(file, 4), 4);
}

TEST_F(DbFiles, FullDataFileRefusesANewSlot) {
  open();
  ASSERT_EQ(d_closedb(), 0);
  int fd = ::open(path("t.dat").c_str(), O_RDWR);
  uint8_t next[4];
  dbPut32(next, 0xFFFFFF);
  ASSERT_EQ(pwrite(fd, next, 4, 4), 4);
  ::close(fd);
  ASSERT_EQ(d_opendb(path("t").c_str(), "o"), 0);
  uint32_t slot = 0;
  EXPECT_EQ(dbAllocate(0, slot), -909);
}

TEST_F(DbFiles, ReadOnlyRefusesEveryWriteToAFile) {
  open();
  stamp(1);
  ASSERT_EQ(d_closedb(), 0);
  ASSERT_EQ(d_setoption(0x800), 0);
  ASSERT_EQ(d_opendb(path("t").c_str(), "o"), 0);
  EXPECT_TRUE(holds(1));
  EXPECT_EQ(d_initdbfile(0, 0), -939);
  EXPECT_EQ(dbChangeLockBit(0, 1, true), -939);
  uint8_t* p = nullptr;
  EXPECT_EQ(dbFetchSlot(0, 50, &p, false), -939); // a new page would extend the file
  // A change in the cache is taken; writing its page back is not.
  ASSERT_EQ(dbFetchSlot(0, 1, &p, true), 0);
  p[6] = 0x55;
  EXPECT_EQ(dbWriteSlot(0, 1, nullptr, true), 0);
  EXPECT_EQ(dbFlushData(), -939);
}

TEST_F(DbFiles, DamagedFilesGiveTheEngineStatus) {
  open();
  stamp(1);
  ASSERT_EQ(d_closedb(), 0);
  // A page cut short by the end of the file.
  ASSERT_EQ(truncate(path("t.dat").c_str(), 700), 0);
  ASSERT_EQ(d_opendb(path("t").c_str(), "o"), 0);
  uint8_t* p = nullptr;
  EXPECT_EQ(dbFetchSlot(0, 1, &p, false), -914);
  // A page zero shorter than its 12 bytes.
  ASSERT_EQ(d_closedb(), 0);
  ASSERT_EQ(truncate(path("t.dat").c_str(), 8), 0);
  ASSERT_EQ(d_opendb(path("t").c_str(), "o"), 0);
  EXPECT_EQ(dbFetchSlot(0, 1, &p, false), -914);
  // A missing file.
  ASSERT_EQ(d_closedb(), 0);
  std::filesystem::remove(path("t.dat"));
  ASSERT_EQ(d_opendb(path("t").c_str(), "o"), 0);
  EXPECT_EQ(dbFetchSlot(0, 1, &p, false), -905);
}

TEST_F(DbFiles, SecondOpenOfAFileInOneProcessIsRefused) {
  open();
  stamp(1);
  // The same database added a second time names the same files.
  ASSERT_EQ(d_adddb(path("t").c_str()), 0);
  ASSERT_EQ(dbTask().dbs.size(), 2u);
  uint8_t* p = nullptr;
  const int second = dbTask().dbs[1].first[TB_FILE];
  EXPECT_EQ(dbFetchSlot(second, 1, &p, false), -940);
  // Read-only opens share the file with each other but not with a writer.
  int fd = ::open(path("t.dat").c_str(), O_RDONLY);
  struct flock fl = {};
  fl.l_type = F_RDLCK;
  EXPECT_NE(fcntl(fd, F_OFD_SETLK, &fl), 0);
  ::close(fd);
}

TEST_F(DbFiles, OpenFilesStayWithinTheLimit) {
  ASSERT_EQ(d_setfiles(1), 0);
  dbtest::writeFile(path("law.dbd"), dbLawDictionary());
  ASSERT_EQ(d_opendb(path("law").c_str(), "o"), 0);
  ASSERT_EQ(d_initdb(0), 0);
  // Slot 1 of every data file of "law", round and round.
  const DbTask& t = dbTask();
  for (int round = 0; round < 3; ++round) {
    for (int f = 0; f < 20; ++f) {
      if (t.files[f].type != 'd') continue;
      uint8_t* p = nullptr;
      ASSERT_EQ(dbFetchSlot(f, 1, &p, true), 0) << f;
      if (round == 0) dbPut32(p + 2, f + 100);
      EXPECT_EQ(dbGet32(p + 2), f + 100) << f;
      ASSERT_EQ(dbWriteSlot(f, 1, nullptr, true), 0);
      EXPECT_LE(t.openCount, 1);
    }
  }
  ASSERT_EQ(d_closedb(), 0);
  auto file = dbtest::readFile(path("law.d04"));
  EXPECT_EQ(le32(file, 4096 + 4 + 2), 111);
}

} // namespace
