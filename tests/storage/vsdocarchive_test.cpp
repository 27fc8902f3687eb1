#include "storage/vsdocarchive.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

#include "common/faultio.h"
#include "foundation/vdirenum.h"
#include "foundation/vfileio.h"
#include "foundation/vstream.h"
#include "foundation/vsync.h"
#include "storage_test_util.h"

using namespace storage_test;

namespace {

constexpr uint32_t kWait = vInfinite;

bool putText(vsDocArchive& arc, uint32_t number, const std::string& text, vStatus& sink,
             uint16_t version = 1, uint32_t* stored = nullptr) {
  vMemStream source(uint32_t(text.size() + 1), 1024);
  if (!text.empty()) source.writeBlock(text.data(), uint32_t(text.size()));
  return arc.put(&source, number, version, &sink, kWait, 6, stored);
}

bool getText(vsDocArchive& arc, uint32_t number, std::string& text, vStatus& sink) {
  vMemStream target(1024, 1024);
  const bool ok = arc.get(&target, number, &sink, kWait);
  text.assign(reinterpret_cast<const char*>(target.getBuffer()), target.getContentSize());
  return ok;
}

// The reader of the archive written for these tests from the file layout
// alone: Python's struct and zlib. It checks every checksum, the record
// framing, the counters of the header and of each volume against the records
// that the entries point at, and the hash file's table against the volumes;
// then writes each stored document to <out>/<number>. Prints the count.
// With a third argument "records" it checks the records the entries point at
// and stops there: the counters may lag the entries after a stop.
const char* kReader = R"PY(
import os, struct, sys, zlib
ad, out = sys.argv[1], sys.argv[2]
base = ad[:ad.rindex('.')]
h = open(ad, 'rb').read()
assert struct.unpack_from('<H', h, 0)[0] == 0x4441, 'magic'
(vols, docs, docsw, live, written, packed, orig, volsize, reserve, entryend, crc, nfree,
 ver, zero) = struct.unpack_from('<HIIIIIIIIIIIBI', h, 2)
assert crc == 0 or crc == zlib.crc32(h[2:40] + h[44:53]) & 0xffffffff, 'header crc'
assert ver == 3
volumes = {}
for v in range(1, vols + 1):
    name = '%s.%03d' % (base, v)
    if os.path.exists(name):
        volumes[v] = open(name, 'rb').read()
stats = {v: [0, 158, 0, 0] for v in volumes}   # docs, live, packed, original
count = 0
for n in range(1, (len(h) - 653) // 6):
    vol, off = struct.unpack_from('<HI', h, 653 + 6 * n)
    if vol == 0:
        continue
    v = volumes[vol]
    num, text, psize, osize, res, rcrc, ten, version = struct.unpack_from('<I13sIIIIHH', v, off)
    assert rcrc == zlib.crc32(v[off:off + 29] + v[off + 33:off + 37]) & 0xffffffff, 'record crc %d' % n
    assert num == n and ten == 10 and text.rstrip(b'\0') == str(n).encode(), 'record %d' % n
    data = v[off + 37:off + 37 + psize]
    doc = zlib.decompress(data) if psize else b''
    assert len(doc) == osize, 'size %d' % n
    assert v[off + 37 + psize:off + 37 + psize + res] == b' ' * res, 'reserve %d' % n
    assert struct.unpack_from('<I', v, off + 37 + psize + res)[0] == off, 'tail %d' % n
    s = stats[vol]
    s[0] += 1; s[1] += psize + res + 41; s[2] += psize; s[3] += osize
    open(os.path.join(out, str(n)), 'wb').write(doc)
    count += 1
if len(sys.argv) > 3 and sys.argv[3] == 'records':
    print(count)
    sys.exit(0)
ends = {}
records_written = 0
bytes_written = 0
for vol, v in volumes.items():
    vcrc = struct.unpack_from('<I', v, 23)[0]
    assert vcrc == zlib.crc32(v[0:23] + v[29:154]) & 0xffffffff, 'volume crc %d' % vol
    dl, rl, vlive, end, vpacked, vorig, dh = struct.unpack_from('<HHIIIIH', v, 0)
    rh = struct.unpack_from('<H', v, 27)[0]
    assert dl | (dh << 16) == stats[vol][0], 'volume %d documents' % vol
    assert [vlive, vpacked, vorig] == stats[vol][1:], 'volume %d bytes' % vol
    # Every record ever appended, live or not, lies between the volume start
    # and the end, each followed by its own offset.
    off, records = 158, 0
    while off < end:
        psize, osize, res = struct.unpack_from('<III', v, off + 17)
        size = psize + res + 41
        assert struct.unpack_from('<I', v, off + size - 4)[0] == off, 'volume %d chain' % vol
        off += size
        records += 1
    assert off == end, 'volume %d end' % vol
    assert rl | (rh << 16) == records, 'volume %d records written %d %d' % (vol, rl | (rh << 16), records)
    records_written += records
    bytes_written += end
    ends[vol] = end
assert docs == count, 'documents %d %d' % (docs, count)
assert docsw == records_written, 'documents written %d %d' % (docsw, records_written)
assert written == bytes_written, 'bytes written %d %d' % (written, bytes_written)
assert packed == sum(s[2] for s in stats.values()) and orig == sum(s[3] for s in stats.values())
assert live == sum(s[1] for s in stats.values()), 'live bytes'
hs = open(base + '.hsh', 'rb').read()
magic, hn = struct.unpack_from('<II', hs, 0)
assert magic == 0x48534841 and len(hs) == 8 + 6 * hn
for i in range(hn):
    vol, free = struct.unpack_from('<HI', hs, 8 + 6 * i)
    assert vol in ends and free == max(volsize - ends[vol], 0), 'free space of volume %d' % vol
print(count)
)PY";

// Runs the reader over the archive and compares every document with the
// expected ones (and no others).
void expectReaderSees(const ScratchDir& dir, const std::string& adName,
                      const std::map<uint32_t, std::string>& expected, const char* when,
                      bool recordsOnly = false) {
  SCOPED_TRACE(when);
  const std::string script = dir / "reader.py";
  const std::string out = dir / ("out-" + std::string(when));
  writeFile(script, kReader);
  vCreateFolder(out.c_str());
  std::string output;
  const int rc = runCommand("/usr/bin/python3 " + script + " " + adName + " " + out +
                                (recordsOnly ? " records" : "") + " 2>&1",
                            output);
  ASSERT_EQ(rc, 0) << output;
  EXPECT_EQ(std::stoul(output), expected.size());
  for (const auto& [number, text] : expected) {
    const std::string path = out + "/" + std::to_string(number);
    ASSERT_TRUE(fileExists(path)) << "document " << number;
    EXPECT_EQ(readFile(path), text) << "document " << number;
  }
}

void expectArchiveReads(vsDocArchive& arc, const std::map<uint32_t, std::string>& expected) {
  for (const auto& [number, text] : expected) {
    vStatus sink;
    std::string got;
    EXPECT_TRUE(getText(arc, number, got, sink))
        << "document " << number << " " << std::hex << sink.getCode();
    EXPECT_EQ(got, text) << "document " << number;
  }
}

// Reads numbers by one getMany, each document read checked against expected
// (a number not there is expected empty); read: how many came.
void getManyExpecting(vsDocArchive& arc, const std::vector<uint32_t>& numbers,
                      const std::map<uint32_t, std::string>& expected, size_t* read) {
  *read = 0;
  vStatus sink;
  ASSERT_TRUE(arc.getMany(
      numbers,
      [&](uint32_t number, vMemStream& doc) {
        ++*read;
        const auto it = expected.find(number);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(doc.getBuffer()), doc.getContentSize()),
                  it == expected.end() ? std::string() : it->second)
            << number;
      },
      &sink, kWait));
}

// Stores a round of documents one by one into single and as one putMany into
// batch, and expects the two archives' header, hash and volume files to be
// byte-identical afterwards. With packEvery, every packEvery-th document of
// the batch is packed beforehand, on two threads of their own.
void putBothWays(vsDocArchive& single, vsDocArchive& batch, const std::string& one,
                 const std::string& many, const std::vector<std::pair<uint32_t, std::string>>& docs,
                 std::map<uint32_t, std::string>& expected, size_t packEvery = 0) {
  vStatus sink;
  std::vector<std::unique_ptr<vMemStream>> streams;
  std::vector<vsDocArchive::Item> items;
  for (const auto& [number, text] : docs) {
    ASSERT_TRUE(putText(single, number, text, sink, 0)) << number;
    streams.push_back(std::make_unique<vMemStream>(uint32_t(text.size() + 1), 1024));
    streams.back()->writeBlock(text.data(), uint32_t(text.size()));
    items.push_back({number, streams.back().get()});
    expected[number] = text;
  }
  std::vector<vsDocArchive::PackedDocument> packed(items.size());
  if (packEvery > 0) {
    auto pack = [&](size_t from) {
      for (size_t i = from; i < items.size(); i += 2 * packEvery) {
        vStatus packSink;
        EXPECT_TRUE(vsDocArchive::packDocument(items[i].content, 6, packed[i], &packSink)) << i;
        items[i].packed = &packed[i];
      }
    };
    std::thread other(pack, packEvery - 1);
    pack(2 * packEvery - 1);
    other.join();
  }
  ASSERT_TRUE(batch.putMany(items, &sink, kWait)) << std::hex << sink.getCode();
  EXPECT_EQ(readFile(one), readFile(many));
  EXPECT_EQ(readFile(single.getHashName().c_str()), readFile(batch.getHashName().c_str()));
  ASSERT_EQ(single.getHeader().volumeCount, batch.getHeader().volumeCount);
  for (uint32_t v = 1; v <= batch.getHeader().volumeCount; ++v)
    EXPECT_TRUE(readFile(single.getVolumeName(v).c_str()) ==
                readFile(batch.getVolumeName(v).c_str()))
        << "volume " << v;
}

} // namespace

TEST(DocArchive, NewArchiveHasTheExactHeaderAndHashFiles) {
  ScratchDir dir;
  vsDocArchive arc;
  ASSERT_TRUE(arc.create((dir / "arxiv").c_str(), 128, 0x500000));
  arc.close();

  // Written by hand from the layout: "AD", zeros, volume size at 28, reserve
  // at 32, entry end 657 at 36, checksum at 40, version 3 at 48; 600 bytes of
  // free-space table and the 6-byte entry of number 0, all zero.
  std::string expected(659, '\0');
  expected[0] = 'A';
  expected[1] = 'D';
  expected[28 + 2] = 0x50; // 0x00500000
  expected[32] = char(128);
  expected[36] = char(657 & 0xFF);
  expected[37] = char(657 >> 8);
  expected[48] = 3;
  const uint32_t crc =
      uint32_t(crc32(crc32(0, reinterpret_cast<const Bytef*>(expected.data() + 2), 38),
                     reinterpret_cast<const Bytef*>(expected.data() + 44), 9));
  for (int i = 0; i < 4; ++i) expected[40 + i] = char(crc >> (8 * i));
  EXPECT_EQ(readFile(dir / "arxiv.ad"), expected);
  EXPECT_EQ(readFile(dir / "arxiv.hsh"), std::string("AHSH\0\0\0\0", 8));

  // A header whose checksum field is 0 opens whatever the other bytes hold.
  std::string unchecked = expected;
  for (int i = 0; i < 4; ++i) unchecked[40 + i] = 0;
  unchecked[8] = 0x55;
  writeFile(dir / "arxiv.ad", unchecked);
  EXPECT_TRUE(arc.reset((dir / "arxiv.ad").c_str()));
  // A wrong checksum does not.
  unchecked[40] = 1;
  writeFile(dir / "arxiv.ad", unchecked);
  EXPECT_FALSE(arc.reset((dir / "arxiv.ad").c_str()));
  EXPECT_EQ(arc.getCode(), uint32_t(erArcHeader));
}

// The files a run of changes leaves (new documents, a new number, one
// rewritten in place, one moved by a larger version, an erase, a batch),
// byte for byte: each file's size and CRC-32 as the archive wrote them when
// it still wrote its header file through seeks and buffered writes.
TEST(DocArchive, FilesOfARunOfChangesKeepTheirBytes) {
  ScratchDir dir;
  vsDocArchive arc;
  ASSERT_TRUE(arc.create((dir / "arxiv").c_str(), 16, 0x500000));
  // Texts of words in 1251 made from a seed, a few kilobytes each.
  auto text = [](uint32_t seed, size_t size) {
    std::string out;
    while (out.size() < size) {
      seed = seed * 1103515245u + 12345u;
      const int letters = 2 + int((seed >> 16) % 9);
      for (int k = 0; k < letters; ++k) out += char(0xE0 + (seed >> (k % 3 * 5 + 3)) % 32);
      out += (seed >> 28) == 0 ? "\r\n" : " ";
    }
    return out;
  };
  vStatus sink;
  ASSERT_TRUE(putText(arc, 1000, text(1, 3000), sink));
  ASSERT_TRUE(putText(arc, 1001, text(2, 5000), sink));
  uint32_t stored = 0;
  ASSERT_TRUE(putText(arc, 0, text(3, 2000), sink, 2, &stored));
  EXPECT_EQ(stored, 1002u);
  ASSERT_TRUE(putText(arc, 1000, text(4, 1500), sink, 3));  // in place
  ASSERT_TRUE(putText(arc, 1001, text(5, 20000), sink, 4)); // moved
  ASSERT_TRUE(arc.erase(1002, &sink, kWait));
  std::vector<std::unique_ptr<vMemStream>> streams;
  std::vector<vsDocArchive::Item> items;
  for (uint32_t n : {1005u, 1003u, 1004u, 1000u}) {
    const std::string t = text(n, 1000 + n % 7 * 900);
    streams.push_back(std::make_unique<vMemStream>(uint32_t(t.size()), 1024));
    streams.back()->writeBlock(t.data(), uint32_t(t.size()));
    items.push_back({n, streams.back().get()});
  }
  ASSERT_TRUE(arc.putMany(items, &sink, kWait)) << std::hex << sink.getCode();
  arc.close();
  struct Case {
    const char* file;
    size_t size;
    uint32_t crc;
  } cases[] = {
      {"arxiv.ad", 6689, 0x14f174c6u},
      {"arxiv.hsh", 14, 0x51777202u},
      {"arxiv.001", 22495, 0xb68898b6u},
  };
  for (const Case& c : cases) {
    const std::string bytes = readFile(dir / c.file);
    const uint32_t crc =
        uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
    EXPECT_EQ(bytes.size(), c.size) << c.file;
    EXPECT_EQ(crc, c.crc) << c.file << std::hex << " 0x" << crc;
  }
}

// Scans read the entries in blocks: every document is found whatever the
// order asked for, across the blocks' edges, forwards and backwards.
TEST(DocArchive, ScansFindEveryEntryAcrossTheirBlocks) {
  ScratchDir dir;
  vsDocArchive arc;
  ASSERT_TRUE(arc.create((dir / "card").c_str(), 0, 0x500000));
  // Numbers 1 to 6,000, every seventh left out.
  std::vector<std::unique_ptr<vMemStream>> streams;
  std::vector<vsDocArchive::Item> items;
  std::vector<uint32_t> numbers;
  for (uint32_t n = 1; n <= 6000; ++n) {
    if (n % 7 == 0) continue;
    const std::string t = "card " + std::to_string(n);
    streams.push_back(std::make_unique<vMemStream>(uint32_t(t.size()), 64));
    streams.back()->writeBlock(t.data(), uint32_t(t.size()));
    items.push_back({n, streams.back().get()});
    numbers.push_back(n);
  }
  vStatus sink;
  ASSERT_TRUE(arc.putMany(items, &sink, kWait)) << std::hex << sink.getCode();
  const auto readAll = [&](std::vector<uint32_t> asked) {
    std::map<uint32_t, std::string> got;
    EXPECT_TRUE(arc.getMany(
        asked,
        [&](uint32_t n, vMemStream& s) {
          got[n].assign(reinterpret_cast<const char*>(s.getBuffer()), s.getContentSize());
        },
        &sink, kWait))
        << std::hex << sink.getCode();
    return got;
  };
  std::vector<uint32_t> backwards(numbers.rbegin(), numbers.rend());
  std::vector<uint32_t> shuffled = numbers;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(5));
  std::vector<uint32_t> withMissing = {6, 7, 2300, 2303, 6000, 6001, 99999};
  for (const auto* asked : {&numbers, &backwards, &shuffled}) {
    const auto got = readAll(*asked);
    ASSERT_EQ(got.size(), numbers.size());
    for (uint32_t n : numbers) ASSERT_EQ(got.at(n), "card " + std::to_string(n));
  }
  const auto some = readAll(withMissing);
  // 7 and 2,303 hold nothing, 6,001 and 99,999 have no entry.
  EXPECT_EQ(some.size(), 3u);
  EXPECT_FALSE(sink.isError()) << std::hex << sink.getCode();
  // Forwards one by one, and the last number from the end.
  std::vector<uint32_t> found;
  for (uint32_t n = 0; arc.findNextDoc(n, &sink, kWait); ++n) found.push_back(n);
  EXPECT_EQ(found, numbers);
  EXPECT_EQ(arc.getRealLastDocNo(&sink, kWait), 6000u);
  ASSERT_TRUE(arc.erase(6000, &sink, kWait));
  ASSERT_TRUE(arc.erase(5998, &sink, kWait));
  EXPECT_EQ(arc.getRealLastDocNo(&sink, kWait), 5997u); // 5,999 never held one
}

// New archives are made under one spelling; existing ones are found whatever
// the case of their names on disk (archives of the original use capitals).
TEST(DocArchive, ExistingArchivesAreFoundWithoutRegardToCase) {
  struct Case {
    const char* made;   // the name the archive is created under
    const char* onDisk; // its files renamed to this stem and upper case (null: left as made)
    const char* opened; // the name given to reset, update and openOrCreate
  };
  const Case cases[] = {
      {"plain", nullptr, "plain"},
      {"plain2", nullptr, "plain2.AD"},
      {"legacy", "LEGACY", "legacy"},
      {"mixed.ad", "Mixed", "mixed.ad"},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.made);
    {
      vsDocArchive arc;
      ASSERT_TRUE(arc.create((dir / c.made).c_str(), 0, 0x100000));
      vStatus sink;
      ASSERT_TRUE(putText(arc, 1, "text", sink));
    }
    std::string made = c.made;
    if (made.find('.') == std::string::npos) made += ".ad";
    ASSERT_TRUE(fileExists(dir / made)) << "created in lower case";
    if (c.onDisk) {
      const std::string stem = made.substr(0, made.size() - 3);
      for (const char* ext : {".ad", ".hsh", ".001"}) {
        std::string upper = ext;
        for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
        ASSERT_EQ(std::rename((dir / (stem + ext)).c_str(), (dir / (c.onDisk + upper)).c_str()), 0)
            << ext;
      }
    }

    std::string text;
    vStatus sink;
    vsDocArchive reader;
    ASSERT_TRUE(reader.reset((dir / c.opened).c_str())) << std::hex << reader.getCode();
    EXPECT_TRUE(getText(reader, 1, text, sink));
    EXPECT_EQ(text, "text");
    vsDocArchive writer;
    ASSERT_TRUE(writer.update((dir / c.opened).c_str())) << std::hex << writer.getCode();
    vsDocArchive either;
    ASSERT_TRUE(either.openOrCreate((dir / c.opened).c_str(), 0, 0x100000));
    EXPECT_TRUE(getText(either, 1, text, sink)) << "the existing archive, not a new one";
  }
}

TEST(DocArchive, IndependentReaderReadsEveryDocumentThroughEraseReplaceAndPack) {
  ScratchDir dir;
  const std::string name = dir / "arxiv.ad";
  vsDocArchive arc;
  // Small volumes, so that documents spread over several of them.
  ASSERT_TRUE(arc.create(name.c_str(), 128, 48 * 1024));
  std::map<uint32_t, std::string> docs;
  vStatus sink;
  for (uint32_t i = 0; i < 60; ++i) {
    const size_t size = i == 7 ? 0 : (i * 977) % 20000 + 1;
    const std::string text = i % 9 == 4 ? randomBytes(i, size % 5000) : documentText(i, size);
    uint32_t stored = 0;
    ASSERT_TRUE(putText(arc, 0, text, sink, uint16_t(i), &stored))
        << i << " " << std::hex << sink.getCode();
    EXPECT_EQ(stored, 1000 + i);
    docs[stored] = text;
  }
  ASSERT_TRUE(putText(arc, 5000, documentText(5000, 3000), sink));
  docs[5000] = documentText(5000, 3000);
  EXPECT_GE(arc.getHeader().volumeCount, 3);
  expectReaderSees(dir, name, docs, "stored");

  // Erase some, replace some by smaller (in place) and larger (moved) ones,
  // and one empty document by a non-empty one.
  for (uint32_t n : {1001u, 1010u, 1033u, 1059u}) {
    ASSERT_TRUE(arc.erase(n, &sink, kWait)) << n;
    docs.erase(n);
  }
  for (uint32_t n : {1002u, 1020u, 1040u}) {
    docs[n] = docs[n].substr(0, docs[n].size() / 2);
    ASSERT_TRUE(putText(arc, n, docs[n], sink, 77)) << n;
  }
  for (uint32_t n : {1003u, 1021u, 1007u, 1041u}) {
    docs[n] = randomBytes(n, 9000);
    ASSERT_TRUE(putText(arc, n, docs[n], sink, 78)) << n;
  }
  docs[1050] = "";
  ASSERT_TRUE(putText(arc, 1050, "", sink));
  expectArchiveReads(arc, docs);
  expectReaderSees(dir, name, docs, "changed");

  ASSERT_TRUE(arc.pack(nullptr, &sink, kWait)) << std::hex << sink.getCode();
  expectArchiveReads(arc, docs);
  expectReaderSees(dir, name, docs, "packed");
  // Every volume of the packed archive holds only live records.
  for (uint32_t v = 1; v <= arc.getHeader().volumeCount; ++v) {
    const std::string bytes = readFile(arc.getVolumeName(v).c_str());
    uint32_t live, end;
    std::memcpy(&live, bytes.data() + 4, 4);
    std::memcpy(&end, bytes.data() + 8, 4);
    EXPECT_EQ(live, end) << "volume " << v;
    EXPECT_EQ(end, bytes.size()) << "volume " << v;
  }
  EXPECT_EQ(arc.getDocCount(&sink, kWait), docs.size());
  // Versions survive the pack.
  int32_t version = 0;
  uint32_t original = 0, packed = 0;
  ASSERT_TRUE(arc.getDocInfo(1003, &original, &packed, &version, &sink, kWait));
  EXPECT_EQ(version, 78);
  EXPECT_EQ(original, 9000u);

  // After the pack, new documents go to volumes that exist.
  ASSERT_TRUE(putText(arc, 0, documentText(1, 30000), sink));
  docs[5001] = documentText(1, 30000);
  expectReaderSees(dir, name, docs, "after-pack-put");
}

TEST(DocArchive, PutManyWritesTheSameFilesAsPutsOneByOne) {
  // Rounds of stores into small volumes: new documents (a new volume is
  // started mid-batch), replacements that grow out of their room (moved),
  // replacements that fit (in place), numbers stored twice in a batch, and
  // a batch large enough to be compressed on several threads, a third of it
  // packed beforehand, that moves and rewrites in place records rewritten
  // in place before. Each round first reads the batch's documents back in
  // one call, as an indexing pass reads what it replaces.
  struct Round {
    const char* name;
    std::vector<std::pair<uint32_t, std::string>> docs;
    size_t packEvery = 0;
  };
  std::vector<Round> rounds(4);
  rounds[0].name = "new";
  for (uint32_t i = 0; i < 40; ++i)
    rounds[0].docs.push_back({1000 + i, documentText(i, (i * 977) % 6000 + 1)});
  rounds[1].name = "grown";
  for (uint32_t n : {1003u, 1017u, 1030u, 1003u})
    rounds[1].docs.push_back({n, randomBytes(n, 7000)});
  rounds[2].name = "in place and new";
  for (uint32_t n : {1004u, 1005u, 1039u, 1100u})
    rounds[2].docs.push_back({n, documentText(n, 40)});
  rounds[2].docs.push_back({1005, documentText(1005, 3000)}); // then moved
  rounds[3].name = "many, a third packed beforehand";
  rounds[3].packEvery = 3;
  for (uint32_t i = 0; i < 300; ++i) {
    const uint32_t n = i < 60 ? 1000 + i : 1100 + i;
    rounds[3].docs.push_back({n, documentText(n * 7 + 3, i == 5 ? 20 : 30 + (i * 131) % 900)});
  }

  ScratchDir dir;
  const std::string one = dir / "one.ad", many = dir / "many.ad";
  vsDocArchive single, batch;
  ASSERT_TRUE(single.create(one.c_str(), 128, 48 * 1024));
  ASSERT_TRUE(batch.create(many.c_str(), 128, 48 * 1024));
  std::map<uint32_t, std::string> expected;
  for (const Round& round : rounds) {
    SCOPED_TRACE(round.name);
    std::vector<uint32_t> numbers;
    for (const auto& [number, text] : round.docs) numbers.push_back(number);
    size_t read = 0;
    getManyExpecting(batch, numbers, expected, &read);
    if (HasFatalFailure()) return;
    EXPECT_EQ(read, size_t(std::count_if(numbers.begin(), numbers.end(),
                                         [&](uint32_t n) { return expected.count(n) != 0; })));
    putBothWays(single, batch, one, many, round.docs, expected, round.packEvery);
    if (HasFatalFailure()) return;
    expectArchiveReads(batch, expected);
  }
  EXPECT_GE(batch.getHeader().volumeCount, 3);

  // Read back in one call, asked in any order; numbers without a document
  // are passed over.
  std::map<uint32_t, std::string> got;
  vStatus sink;
  const std::vector<uint32_t> asked = {1100, 1039, 999, 1003, 1000, 1020, 5000, 1001};
  ASSERT_TRUE(batch.getMany(
      asked,
      [&](uint32_t number, vMemStream& doc) {
        EXPECT_EQ(got.count(number), 0u) << number;
        got[number].assign(reinterpret_cast<const char*>(doc.getBuffer()), doc.getContentSize());
      },
      &sink, kWait));
  EXPECT_EQ(got.size(), 6u);
  for (const auto& [number, text] : got) EXPECT_EQ(text, expected[number]) << number;

  batch.close();
  expectReaderSees(dir, many, expected, "batch");
}

TEST(DocArchive, PutManyOfLargeDocumentsWritesTheSameFilesAsPutsOneByOne) {
  // Documents whose new bytes pass what a batch holds of a volume in memory
  // (written early, beyond the volume's end), one compressed through a
  // temporary file, and replacements of large records: moved, and in place
  // with a record larger than that limit.
  struct Round {
    const char* name;
    std::vector<std::pair<uint32_t, std::string>> docs;
  };
  const Round rounds[] = {
      {"new",
       {{1000, randomBytes(1, 400000)},
        {1001, randomBytes(2, 500000)},
        {1002, documentText(3, 4300000)},
        {1003, randomBytes(4, 1500000)},
        {1004, randomBytes(5, 300000)}}},
      {"moved, in place and new",
       {{1000, randomBytes(6, 600000)},
        {1003, randomBytes(7, 1300000)},
        {1001, randomBytes(8, 20000)},
        {1005, randomBytes(9, 700000)},
        {1000, randomBytes(10, 900000)}}},
  };
  ScratchDir dir;
  const std::string one = dir / "one.ad", many = dir / "many.ad";
  vsDocArchive single, batch;
  ASSERT_TRUE(single.create(one.c_str(), 128, 0x1000000));
  ASSERT_TRUE(batch.create(many.c_str(), 128, 0x1000000));
  std::map<uint32_t, std::string> expected;
  for (const Round& round : rounds) {
    SCOPED_TRACE(round.name);
    putBothWays(single, batch, one, many, round.docs, expected);
    if (HasFatalFailure()) return;
  }
  expectArchiveReads(batch, expected);
  batch.close();
  expectReaderSees(dir, many, expected, "batch");
}

TEST(DocArchive, BatchesOverManyMoreRecordsThanTheyHoldEachReplaceByTheRightHeaders) {
  // An indexing pass's cards: batches read back and replaced, well over
  // ten thousand records in all, so that the headers the archive keeps in
  // memory of what it read and wrote turn over several times. Each batch is
  // read in one call and replaced by new versions, every third smaller (in
  // place), every third larger (moved out of its room), every third the
  // same size; a header remembered wrongly would put a record over its
  // neighbour or miscount the volume's bytes. Batches go in a stride
  // order, so a batch also replaces records read long before.
  constexpr uint32_t kDocs = 12000, kBatch = 1024;
  ScratchDir dir;
  const std::string name = dir / "cards.ad";
  vsDocArchive arc;
  ASSERT_TRUE(arc.create(name.c_str(), 16, 0x400000));
  std::map<uint32_t, std::string> expected;
  auto putBatch = [&](const std::vector<uint32_t>& numbers, uint32_t round) {
    std::vector<std::unique_ptr<vMemStream>> streams;
    std::vector<vsDocArchive::Item> items;
    for (uint32_t n : numbers) {
      const size_t before = expected.count(n) ? expected[n].size() : 60;
      const size_t size = round == 0   ? 40 + n % 90
                          : n % 3 == 0 ? before / 2
                          : n % 3 == 1 ? before + 200
                                       : before;
      const std::string text = documentText(n * 31 + round, size);
      streams.push_back(std::make_unique<vMemStream>(uint32_t(text.size() + 1), 1024));
      streams.back()->writeBlock(text.data(), uint32_t(text.size()));
      items.push_back({n, streams.back().get()});
      expected[n] = text;
    }
    vStatus sink;
    ASSERT_TRUE(arc.putMany(items, &sink, kWait, 0)) << std::hex << sink.getCode();
  };
  auto batchOf = [&](uint32_t first, uint32_t stride) {
    std::vector<uint32_t> numbers;
    for (uint32_t n = first; n < 1000 + kDocs && numbers.size() < kBatch; n += stride)
      numbers.push_back(n);
    return numbers;
  };
  for (uint32_t first = 1000; first < 1000 + kDocs; first += kBatch) {
    putBatch(batchOf(first, 1), 0);
    if (HasFatalFailure()) return;
  }
  for (uint32_t round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    for (uint32_t b = 0; b < kDocs / kBatch + 1; ++b) {
      const std::vector<uint32_t> numbers =
          round == 1 ? batchOf(1000 + b * kBatch, 1) : batchOf(1000 + b, kDocs / kBatch + 1);
      size_t read = 0;
      getManyExpecting(arc, numbers, expected, &read);
      if (HasFatalFailure()) return;
      EXPECT_EQ(read, numbers.size());
      putBatch(numbers, round);
      if (HasFatalFailure()) return;
    }
  }
  arc.close();
  expectReaderSees(dir, name, expected, "after");
}

// The commit step at which the child of the kill test kills itself, and the
// batches to let through first.
int32_t killAtStep = 0;
int32_t batchesLeft = 0;
void killingStep(int32_t step) {
  if (step == killAtStep && batchesLeft-- == 0) ::kill(::getpid(), SIGKILL);
}

TEST(DocArchive, PutManyKilledAtEachStepLeavesEveryDocumentAtItsOldOrNewVersion) {
  // A child stores rounds of new versions (so that records move, are
  // rewritten in place and start new volumes) and is
  // killed after a step of writing its third batch. Up to the volume
  // headers a moved document reads as before the batch (one rewritten in
  // place may read as after it); once the entries are written, every one
  // reads as after it. Either way the archive takes the next batch.
  constexpr uint32_t kDocs = 300;
  auto version = [](uint32_t number, uint32_t round) {
    // A third keep their size (rewritten in place), the others grow (moved).
    const size_t growth = number % 3 == 0 ? 0 : round * 300;
    return documentText(number * 1000 + round, 200 + (number * 37) % 700 + growth);
  };
  auto batchOf = [&](uint32_t round, uint32_t every,
                     std::vector<std::unique_ptr<vMemStream>>& streams) {
    std::vector<vsDocArchive::Item> items;
    for (uint32_t n = 0; n < kDocs; n += every) {
      const std::string text = version(n, round);
      streams.push_back(std::make_unique<vMemStream>(uint32_t(text.size() + 1), 1024));
      streams.back()->writeBlock(text.data(), uint32_t(text.size()));
      items.push_back({1000 + n, streams.back().get()});
    }
    return items;
  };
  struct Case {
    int32_t step;
    bool allNew; // every document at its new version afterwards
  };
  const Case cases[] = {{1, false}, {2, false}, {3, true}, {4, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "killed after step " << c.step);
    ScratchDir dir;
    const std::string name = dir / "arxiv.ad";
    {
      vsDocArchive arc;
      ASSERT_TRUE(arc.create(name.c_str(), 16, 256 * 1024));
      vStatus sink;
      for (uint32_t n = 0; n < kDocs; ++n)
        ASSERT_TRUE(putText(arc, 1000 + n, version(n, 0), sink, 0));
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
      killAtStep = c.step;
      batchesLeft = 2;
      vsDocArchive::setCommitStepHook(killingStep);
      vsDocArchive arc;
      if (!arc.update(name.c_str())) _exit(2);
      for (uint32_t round = 1; round <= 3; ++round) {
        std::vector<std::unique_ptr<vMemStream>> streams;
        vStatus sink;
        if (!arc.putMany(batchOf(round, 1, streams), &sink, kWait)) _exit(3);
      }
      _exit(0);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    vsDocArchive arc;
    ASSERT_TRUE(arc.update(name.c_str()));
    std::map<uint32_t, std::string> expected;
    uint32_t old = 0;
    for (uint32_t n = 0; n < kDocs; ++n) {
      vStatus sink;
      std::string got;
      ASSERT_TRUE(getText(arc, 1000 + n, got, sink)) << n << " " << std::hex << sink.getCode();
      if (!c.allNew && got == version(n, 2))
        ++old;
      else {
        EXPECT_TRUE(got == version(n, 3)) << "document " << n << " is neither version";
      }
      expected[1000 + n] = got;
    }
    if (!c.allNew) {
      EXPECT_GT(old, kDocs / 4) << "moved documents at their old version";
    }
    std::vector<std::unique_ptr<vMemStream>> streams;
    vStatus sink;
    ASSERT_TRUE(arc.putMany(batchOf(4, 7, streams), &sink, kWait)) << std::hex << sink.getCode();
    for (uint32_t n = 0; n < kDocs; n += 7) expected[1000 + n] = version(n, 4);
    expectArchiveReads(arc, expected);
  }
}

TEST(DocArchive, NumbersAndEdgeCases) {
  ScratchDir dir;
  vsDocArchive arc;
  ASSERT_TRUE(arc.create((dir / "a").c_str(), 128, 0x500000));
  vStatus sink;

  struct NewNumberCase {
    uint32_t highest;
    uint32_t expected;
  };
  const NewNumberCase newNumbers[] = {{12, 1000}, {1500, 1501}};
  for (const auto& c : newNumbers) {
    vsDocArchive a;
    ASSERT_TRUE(a.create((dir / ("n" + std::to_string(c.highest))).c_str(), 128, 0x500000));
    ASSERT_TRUE(putText(a, c.highest, "x", sink));
    uint32_t stored = 0;
    ASSERT_TRUE(putText(a, 0, "y", sink, 1, &stored));
    EXPECT_EQ(stored, c.expected) << "highest entry " << c.highest;
  }

  // Missing documents.
  ASSERT_TRUE(putText(arc, 1000, "text", sink));
  const std::string headerBefore = readFile(dir / "a.ad");
  struct MissingCase {
    const char* what;
    bool (*op)(vsDocArchive&, vStatus&);
  };
  const MissingCase missing[] = {
      {"erase", [](vsDocArchive& a, vStatus& s) { return a.erase(1001, &s, kWait); }},
      {"get",
       [](vsDocArchive& a, vStatus& s) {
         std::string t;
         return getText(a, 1001, t, s);
       }},
      {"get far",
       [](vsDocArchive& a, vStatus& s) {
         std::string t;
         return getText(a, 0xFFFFFFF0u, t, s);
       }},
      {"info", [](vsDocArchive& a,
                  vStatus& s) { return a.getDocInfo(999, nullptr, nullptr, nullptr, &s, kWait); }},
  };
  for (const auto& c : missing) {
    vStatus s;
    EXPECT_FALSE(c.op(arc, s)) << c.what;
    EXPECT_EQ(s.getCode(), uint32_t(erArcDocNotFound)) << c.what;
  }
  EXPECT_EQ(readFile(dir / "a.ad"), headerBefore);
  ASSERT_TRUE(arc.erase(1000, &sink, kWait));
  std::string text;
  vStatus s;
  EXPECT_FALSE(getText(arc, 1000, text, s));
  EXPECT_EQ(s.getCode(), uint32_t(erArcDocNotFound));

  // findNextDoc and the last real number.
  ASSERT_TRUE(putText(arc, 1003, "a", sink));
  ASSERT_TRUE(putText(arc, 1007, "b", sink));
  ASSERT_TRUE(arc.erase(1007, &sink, kWait));
  uint32_t n = 1;
  EXPECT_TRUE(arc.findNextDoc(n, &sink, kWait));
  EXPECT_EQ(n, 1003u);
  n = 1004;
  EXPECT_FALSE(arc.findNextDoc(n, &sink, kWait));
  n = 5000;
  EXPECT_FALSE(arc.findNextDoc(n, &sink, kWait));
  EXPECT_EQ(arc.getRealLastDocNo(&sink, kWait), 1003u);
  EXPECT_EQ(arc.getLastEntryNumber(), 1007u);

  // Numbers whose entry would not fit are refused; nothing is written.
  const std::string header = readFile(dir / "a.ad");
  for (uint32_t bad : {vsMaxDocNumber + 1, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    vStatus r;
    EXPECT_FALSE(putText(arc, bad, "x", r)) << bad;
    EXPECT_EQ(r.getCode(), uint32_t(erArcDocHeaderWrite)) << bad;
  }
  EXPECT_EQ(readFile(dir / "a.ad"), header);
}

TEST(DocArchive, ReplacementInPlaceOrMovedAndTooBig) {
  ScratchDir dir;
  vsDocArchive arc;
  ASSERT_TRUE(arc.create((dir / "a").c_str(), 128, 0x500000));
  vStatus sink;
  uint32_t packed0 = 0, packed = 0;
  ASSERT_TRUE(putText(arc, 1000, randomBytes(1, 2000), sink));
  ASSERT_TRUE(putText(arc, 1001, "neighbour", sink));
  ASSERT_TRUE(arc.getDocInfo(1000, nullptr, &packed0, nullptr, &sink, kWait));
  vsArcEntry first;
  ASSERT_TRUE(arc.lockedEntry(1000, first));

  // Incompressible data: the packed size follows the original size.
  struct Case {
    size_t grow;
    bool inPlace;
  };
  const Case cases[] = {{100, true}, {200, false}};
  for (const auto& c : cases) {
    const std::string text = randomBytes(uint32_t(c.grow), 2000 + c.grow);
    ASSERT_TRUE(putText(arc, 1000, text, sink));
    ASSERT_TRUE(arc.getDocInfo(1000, nullptr, &packed, nullptr, &sink, kWait));
    EXPECT_EQ(packed, packed0 + c.grow) << "grow " << c.grow;
    vsArcEntry now;
    ASSERT_TRUE(arc.lockedEntry(1000, now));
    EXPECT_EQ(now.offset == first.offset, c.inPlace) << "grow " << c.grow;
    std::string got;
    ASSERT_TRUE(getText(arc, 1000, got, sink));
    EXPECT_EQ(got, text);
    ASSERT_TRUE(getText(arc, 1001, got, sink));
    EXPECT_EQ(got, "neighbour");
  }

  // Too big for any volume: refused before anything is written, the old
  // version stays.
  vsDocArchive small;
  ASSERT_TRUE(small.create((dir / "small").c_str(), 128, 2000));
  ASSERT_TRUE(putText(small, 1000, "old", sink));
  const std::string header = readFile(dir / "small.ad");
  const std::string volume = readFile(dir / "small.001");
  vStatus r;
  EXPECT_FALSE(putText(small, 1000, randomBytes(3, 1700), r));
  EXPECT_EQ(r.getCode(), uint32_t(erArcDocTooBig));
  EXPECT_EQ(readFile(dir / "small.ad"), header);
  EXPECT_EQ(readFile(dir / "small.001"), volume);
  std::string got;
  ASSERT_TRUE(getText(small, 1000, got, sink));
  EXPECT_EQ(got, "old");
}

TEST(DocArchive, FailedLargerReplacementKeepsTheOldVersion) {
  ScratchDir dir;
  vsDocArchive arc;
  ASSERT_TRUE(arc.create((dir / "a").c_str(), 16, 6000));
  vStatus sink;
  const std::string old = randomBytes(5, 3000);
  ASSERT_TRUE(putText(arc, 1000, old, sink));
  // The larger version needs a second volume, whose name is taken by a
  // folder: creating it fails.
  ASSERT_EQ(mkdir((dir / "a.002").c_str(), 0700), 0);
  vStatus r;
  EXPECT_FALSE(putText(arc, 1000, randomBytes(6, 4000), r));
  EXPECT_EQ(r.getCode(), uint32_t(erArcVolumeOpen));
  std::string got;
  ASSERT_TRUE(getText(arc, 1000, got, sink));
  EXPECT_EQ(got, old);
  vsDocArchive again;
  ASSERT_TRUE(again.reset((dir / "a.ad").c_str()));
  ASSERT_TRUE(getText(again, 1000, got, sink));
  EXPECT_EQ(got, old);
}

namespace {
int32_t failAtStep = 0;
int32_t lastStepSeen = 0;
bool failStep(int32_t step) {
  lastStepSeen = step;
  return step == failAtStep;
}
} // namespace

TEST(DocArchive, FailureAtEachStepOfPackKeepsEveryDocumentReadable) {
  ScratchDir dir;
  const std::string name = dir / "arxiv.ad";
  std::map<uint32_t, std::string> docs;
  {
    vsDocArchive arc;
    ASSERT_TRUE(arc.create(name.c_str(), 128, 20000));
    vStatus sink;
    for (uint32_t i = 0; i < 12; ++i) {
      docs[1000 + i] = documentText(i, 4000 + i * 1500);
      ASSERT_TRUE(putText(arc, 1000 + i, docs[1000 + i], sink));
    }
    for (uint32_t n : {1002u, 1005u, 1009u}) {
      ASSERT_TRUE(arc.erase(n, &sink, kWait));
      docs.erase(n);
    }
  }
  vsDocArchive::setPackFaultHook(failStep);
  bool packed = false;
  for (failAtStep = 1; !packed && failAtStep < 200; ++failAtStep) {
    SCOPED_TRACE("failure at step " + std::to_string(failAtStep));
    vsDocArchive arc;
    ASSERT_TRUE(arc.update(name.c_str()));
    vStatus sink;
    lastStepSeen = 0;
    packed = arc.pack(nullptr, &sink, kWait);
    if (packed) {
      EXPECT_LT(lastStepSeen, failAtStep); // the hook was never answered true
    } else {
      EXPECT_TRUE(sink.isError());
    }
    // The same object, and a fresh one, read everything.
    expectArchiveReads(arc, docs);
    vsDocArchive fresh;
    ASSERT_TRUE(fresh.reset(name.c_str()));
    expectArchiveReads(fresh, docs);
    // No packed copy or backup is left in the folder.
    vDirEnum files((dir.path() + "/*.*").c_str(), vDirEnum::kindFiles);
    while (files.next()) {
      const std::string file = files.getName().c_str();
      EXPECT_EQ(file.find(".pk"), std::string::npos) << file;
      EXPECT_EQ(file.find(".bk"), std::string::npos) << file;
    }
  }
  vsDocArchive::setPackFaultHook(nullptr);
  EXPECT_TRUE(packed);
  EXPECT_GT(failAtStep, 10);
  expectReaderSees(dir, name, docs, "packed");
}

TEST(DocArchive, OpeningNeverRecreatesAnExistingArchive) {
  ScratchDir dir;
  const std::string name = dir / "cards.ad";
  vsDocArchive arc;
  // Missing: update refuses and makes nothing; openOrCreate creates.
  EXPECT_FALSE(arc.update(name.c_str()));
  EXPECT_FALSE(fileExists(name));
  ASSERT_TRUE(arc.openOrCreate(name.c_str(), 128, 0x500000));
  vStatus sink;
  ASSERT_TRUE(putText(arc, 1000, "card", sink));
  arc.close();

  // Damaged: the open fails and every file stays as it was.
  std::string bytes = readFile(name);
  bytes[0] = 'X';
  writeFile(name, bytes);
  const std::string volume = readFile(dir / "cards.001");
  EXPECT_FALSE(arc.openOrCreate(name.c_str(), 128, 0x500000));
  EXPECT_EQ(arc.getCode(), uint32_t(erArcHeader));
  EXPECT_EQ(readFile(name), bytes);
  EXPECT_EQ(readFile(dir / "cards.001"), volume);

  // A lock time-out is reported as a time-out.
  bytes[0] = 'A';
  writeFile(name, bytes);
  ASSERT_TRUE(arc.update(name.c_str()));
  // The holder keeps the lock until the reader has timed out.
  std::atomic<bool> held{false}, timedOut{false};
  std::thread holder([&] {
    arc.lock(vInfinite);
    held = true;
    while (!timedOut) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    arc.unlock();
  });
  while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  vStatus r;
  std::string text;
  vMemStream target;
  EXPECT_FALSE(arc.get(&target, 1000, &r, 20));
  EXPECT_EQ(r.getCode(), uint32_t(erArcTimeout));
  timedOut = true;
  holder.join();
  ASSERT_TRUE(getText(arc, 1000, text, sink));
  EXPECT_EQ(text, "card");
}

// A header file cut short opened as an archive without documents although
// it counts 50; a changed byte in a document's zlib header (asking for a
// preset dictionary) made the read spin for ever. Both are refused, naming
// what is damaged.
TEST(DocArchive, DamagedHeaderOrDocumentIsRefused) {
  ScratchDir dir;
  const std::string name = dir / "cards.ad";
  vsDocArchive arc;
  ASSERT_TRUE(arc.create(name.c_str(), 16, 0x500000));
  vStatus sink;
  for (uint32_t n = 1000; n < 1050; ++n)
    ASSERT_TRUE(putText(arc, n, "card " + std::to_string(n), sink));
  arc.close();
  const std::string whole = readFile(name);
  for (size_t cut : {size_t(100), size_t(653), size_t(659), whole.size() - 6, whole.size() - 1}) {
    writeFile(name, whole.substr(0, cut));
    vsDocArchive damaged;
    EXPECT_FALSE(damaged.reset(name.c_str())) << "cut at " << cut;
    EXPECT_EQ(damaged.getCode(), uint32_t(erArcHeader)) << "cut at " << cut;
    EXPECT_STREQ(damaged.getText(), name.c_str()) << "cut at " << cut;
  }
  writeFile(name, whole);

  std::string volume = readFile(dir / "cards.001");
  const size_t z = volume.find("\x78\x9c");
  ASSERT_NE(z, std::string::npos);
  volume[z + 1] = '\xbb'; // 0x78BB: a valid header check with the dictionary flag
  writeFile(dir / "cards.001", volume);
  ASSERT_TRUE(arc.reset(name.c_str()));
  std::string text;
  vStatus r;
  EXPECT_FALSE(getText(arc, 1000, text, r));
  EXPECT_EQ(r.getCode(), uint32_t(erDearchive));
  vStatus next;
  ASSERT_TRUE(getText(arc, 1001, text, next));
  EXPECT_EQ(text, "card 1001");
}

namespace {

// zlib itself, as the archive's stored form asks: level 6, window 15,
// memory level 9, default strategy, the content fed in 4096-byte pieces
// through a 4096-byte output buffer; nothing at all for an empty content.
std::string deflatedByZlib(const std::string& content) {
  if (content.empty()) return {};
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out;
  unsigned char buffer[4096];
  auto drain = [&](int flush) {
    int ret = Z_OK;
    do {
      z.next_out = buffer;
      z.avail_out = sizeof buffer;
      ret = deflate(&z, flush);
      out.append(reinterpret_cast<char*>(buffer), sizeof buffer - z.avail_out);
    } while (flush == Z_FINISH ? ret == Z_OK : z.avail_in > 0);
  };
  for (size_t at = 0; at < content.size(); at += 4096) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data() + at));
    z.avail_in = uInt(std::min<size_t>(4096, content.size() - at));
    drain(Z_NO_FLUSH);
  }
  drain(Z_FINISH);
  deflateEnd(&z);
  return out;
}

// The compressed bytes of the document's record, read from its volume.
std::string storedBytes(vsDocArchive& arc, uint32_t number) {
  vStatus sink;
  vsDocRecordHeader rec;
  std::unique_ptr<vFileStream> volume = arc.openDocument(number, rec, &sink);
  if (!volume) return "(no record)";
  std::string bytes(rec.packedSize, '\0');
  if (rec.packedSize > 0) {
    EXPECT_TRUE(volume->readExact(bytes.data(), rec.packedSize));
  }
  return bytes;
}

} // namespace

// Each content is stored as zlib's own stream of it, whatever stream it
// comes from, and reads back the same through whatever stream takes it,
// from the writer's open volume and from a reader's.
TEST(DocArchive, StoredBytesAreZlibsStreamOfTheContent) {
  ScratchDir dir;
  const std::string name = dir / "arxiv.ad";
  const std::vector<std::string> contents = {
      "",
      "x",
      documentText(1, 12000),
      randomBytes(2, 70000),                          // stored blocks, larger than packed
      documentText(3, 300000),                        // many pieces and blocks
      std::string(1500000, 'a') + randomBytes(4, 99), // compresses ~1000:1
  };
  vsDocArchive arc;
  ASSERT_TRUE(arc.create(name.c_str(), 16, 0x1000000));
  vStatus sink;
  for (size_t i = 0; i < contents.size(); ++i) {
    SCOPED_TRACE(i);
    const uint32_t number = 1000 + uint32_t(i);
    if (i % 2 == 0) {
      ASSERT_TRUE(putText(arc, number, contents[i], sink)) << std::hex << sink.getCode();
    } else {
      // Not a memory stream: read through its own buffer.
      const std::string file = dir / ("source" + std::to_string(i));
      writeFile(file, contents[i]);
      vFileStream source(-1, 4096);
      ASSERT_TRUE(source.openRead(file.c_str()));
      ASSERT_TRUE(arc.put(&source, number, 1, &sink, kWait)) << std::hex << sink.getCode();
    }
    EXPECT_TRUE(storedBytes(arc, number) == deflatedByZlib(contents[i]));
    std::string text;
    ASSERT_TRUE(getText(arc, number, text, sink));
    EXPECT_TRUE(text == contents[i]);
  }
  // A reader's archive, into a file stream that has bytes already.
  vsDocArchive reader;
  ASSERT_TRUE(reader.reset(name.c_str()));
  for (size_t i = 0; i < contents.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string file = dir / ("target" + std::to_string(i));
    {
      vFileStream target(-1, 4096);
      ASSERT_TRUE(target.openWrite(file.c_str()));
      ASSERT_TRUE(target.writeBlock("head", 4));
      ASSERT_TRUE(reader.get(&target, 1000 + uint32_t(i), &sink, kWait));
    }
    EXPECT_TRUE(readFile(file) == "head" + contents[i]);
  }
}

// A record's original size is what its header says; reading goes by the
// compressed data: more data than said is read whole, a size far above
// what the data can give takes no memory for it, and data cut short fails.
TEST(DocArchive, ReadingGoesByTheDataNotTheSaidSize) {
  ScratchDir dir;
  vsDocArchive arc;
  ASSERT_TRUE(arc.create((dir / "arxiv").c_str(), 0, 0x500000));
  const std::string content = documentText(5, 100000);
  const std::string packed = deflatedByZlib(content);
  struct Case {
    uint32_t saidSize;
    size_t packedBytes;
    bool readable;
  } cases[] = {
      {uint32_t(content.size()), packed.size(), true},
      {10, packed.size(), true},
      {0, packed.size(), true},
      {0xFFFFFF00u, packed.size(), true},
      {uint32_t(content.size()), packed.size() - 3, false}, // no full trailer
      {uint32_t(content.size()), packed.size() / 2, false},
  };
  uint32_t number = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.saidSize << " " << c.packedBytes);
    vMemStream source(uint32_t(c.packedBytes), 1024);
    source.writeBlock(packed.data(), uint32_t(c.packedBytes));
    source.seek(0, 0);
    vStatus sink;
    ASSERT_TRUE(arc.lock(kWait));
    const bool stored =
        arc.storePacked(&source, number, 0, c.saidSize, uint32_t(c.packedBytes), &sink);
    arc.unlock();
    ASSERT_TRUE(stored) << std::hex << sink.getCode();
    std::string text;
    vStatus r;
    EXPECT_EQ(getText(arc, number, text, r), c.readable);
    if (c.readable) {
      EXPECT_TRUE(text == content);
    } else {
      EXPECT_EQ(r.getCode(), uint32_t(erDearchive));
    }
    ++number;
  }
}

TEST(DocArchive, HashFileRebuiltFromVolumesAndLeftByRemove) {
  ScratchDir dir;
  const std::string name = dir / "g.ad";
  vsDocArchive arc;
  ASSERT_TRUE(arc.create(name.c_str(), 0, 5000));
  vStatus sink;
  for (uint32_t i = 0; i < 3; ++i) ASSERT_TRUE(putText(arc, 1000 + i, randomBytes(i, 3000), sink));
  ASSERT_EQ(arc.getHeader().volumeCount, 3);
  arc.close();

  // Volume 2's end beyond the volume size gives it 0 free bytes.
  std::string v2 = readFile(dir / "g.002");
  const uint32_t bigEnd = 9000;
  std::memcpy(v2.data() + 8, &bigEnd, 4);
  writeFile(dir / "g.002", v2);
  ASSERT_EQ(::unlink((dir / "g.hsh").c_str()), 0);
  ASSERT_TRUE(arc.reset(name.c_str()));
  const auto* table = arc.getFreeTable();
  ASSERT_EQ(table->getCount(), 3);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(table->at(i).volume, i + 1);
  EXPECT_EQ(table->at(1).freeBytes, 0u);
  EXPECT_GT(table->at(0).freeBytes, 0u);

  // A hash file naming a volume the archive lacks is rebuilt too.
  arc.close();
  writeFile(dir / "g.hsh", std::string("AHSH\1\0\0\0\x09\0\0\0\0\0", 14));
  ASSERT_TRUE(arc.reset(name.c_str()));
  EXPECT_EQ(arc.getFreeTable()->getCount(), 3);

  ASSERT_TRUE(arc.remove(&sink));
  EXPECT_FALSE(fileExists(name));
  EXPECT_FALSE(fileExists(dir / "g.001"));
  EXPECT_TRUE(fileExists(dir / "g.hsh"));
}

TEST(DocArchive, CopyDocumentKeepsTheCompressedBytes) {
  ScratchDir dir;
  vsDocArchive from, to;
  ASSERT_TRUE(from.create((dir / "from").c_str(), 128, 0x500000));
  ASSERT_TRUE(to.create((dir / "to").c_str(), 128, 0x500000));
  to.setDurable(true);
  vStatus sink;
  const std::string text = documentText(9, 12000);
  ASSERT_TRUE(putText(from, 1000, text, sink, 42));
  ASSERT_TRUE(from.copyDocument(&to, 1000, 2000, &sink, kWait)) << std::hex << sink.getCode();
  std::string got;
  ASSERT_TRUE(getText(to, 2000, got, sink));
  EXPECT_EQ(got, text);
  uint32_t a = 0, b = 0;
  int32_t version = 0;
  ASSERT_TRUE(from.getDocInfo(1000, nullptr, &a, nullptr, &sink, kWait));
  ASSERT_TRUE(to.getDocInfo(2000, nullptr, &b, &version, &sink, kWait));
  EXPECT_EQ(a, b);
  EXPECT_EQ(version, 42);
  vStatus r;
  EXPECT_FALSE(from.copyDocument(&to, 1001, 2001, &r, kWait));
  EXPECT_EQ(r.getCode(), uint32_t(erArcDocNotFound));
}

namespace {

// What a child storing into the archive under a power cut saw done, and how
// many writes and syncs of the archive's files it made.
struct PowerRun {
  int exitCode = -1;
  std::vector<int> done; // the steps that returned success
  int writes = 0, syncs = 0;
};

constexpr int kPowerCut = 9;

// In a child process, with faultio's layer over the files below folder (the
// power failing at the n-th call of the kind, none for n 0; with failSync,
// the n-th sync failing instead and the power failing after the steps):
// opens the archive, makes it durable, and runs the steps in turn, telling
// the parent after each one that returned success.
PowerRun runUnderPowerCut(const std::string& folder, const std::string& name, faultio::Kind kind,
                          int n, bool failSync,
                          const std::vector<std::function<bool(vsDocArchive&)>>& steps) {
  int fds[2];
  PowerRun run;
  if (::pipe(fds) != 0) return run;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    static faultio::FaultIo io;
    io.watchOnly([&](const std::string& path) { return path.rfind(folder, 0) == 0; });
    if (failSync)
      io.failAt(faultio::kSync, n);
    else if (n > 0)
      io.crashAt(kind, n, kPowerCut);
    vSetIo(&io);
    vsDocArchive arc;
    if (!arc.update(name.c_str())) _exit(2);
    arc.setDurable(true);
    for (size_t i = 0; i < steps.size(); ++i) {
      if (!steps[i](arc)) {
        if (!failSync) _exit(3);
        break;
      }
      const std::string line = "step " + std::to_string(i + 1) + "\n";
      if (::write(fds[1], line.data(), line.size()) < 0) _exit(4);
    }
    if (failSync) {
      io.losePower();
      _exit(kPowerCut);
    }
    arc.close();
    const std::string counts = "counts " + std::to_string(io.count(faultio::kWrite)) + " " +
                               std::to_string(io.count(faultio::kSync)) + "\n";
    if (::write(fds[1], counts.data(), counts.size()) < 0) _exit(4);
    _exit(0);
  }
  ::close(fds[1]);
  std::string said;
  char buffer[256];
  for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;)
    said.append(buffer, size_t(got));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::istringstream lines(said);
  for (std::string word; lines >> word;) {
    if (word == "step") {
      int step = 0;
      lines >> step;
      run.done.push_back(step);
    } else if (word == "counts") {
      lines >> run.writes >> run.syncs;
    }
  }
  return run;
}

} // namespace

// Power cuts while a durable archive changes: a child stores a batch over
// every document (some rewritten in place, some moved), a single new
// document and an erasure, and the power fails at its n-th write or n-th
// sync of the archive's files (every write not yet synced is lost), for each
// n up to the counts of a whole run; or its n-th sync fails, the child goes
// on while the archive answers success, and the power fails at the end. Opened again, every document reads
// whole at its old or its new version, each change the child saw returning
// stands, the reader written from the file layout alone agrees, and the
// archive takes the next batch.
TEST(DocArchive, PowerCutAtEachWriteOrSyncLosesNoChangeThatReturned) {
  constexpr uint32_t kDocs = 10;
  constexpr uint32_t kAdded = 1000 + kDocs, kErased = 1001;
  auto version = [](uint32_t number, uint32_t round) {
    const size_t growth = number % 3 == 0 ? 0 : round * 400;
    return documentText(number * 1000 + round, 150 + (number * 37) % 400 + growth);
  };
  std::vector<std::unique_ptr<vMemStream>> streams;
  std::vector<vsDocArchive::Item> batch;
  for (uint32_t n = 0; n < kDocs; ++n) {
    const std::string text = version(n, 1);
    streams.push_back(std::make_unique<vMemStream>(uint32_t(text.size() + 1), 1024));
    streams.back()->writeBlock(text.data(), uint32_t(text.size()));
    batch.push_back({1000 + n, streams.back().get()});
  }
  const std::vector<std::function<bool(vsDocArchive&)>> steps = {
      [&](vsDocArchive& arc) {
        vStatus sink;
        for (auto& stream : streams) stream->seek(0);
        return arc.putMany(batch, &sink, kWait);
      },
      [&](vsDocArchive& arc) {
        vStatus sink;
        return putText(arc, kAdded, version(kDocs, 1), sink, 0);
      },
      [&](vsDocArchive& arc) {
        vStatus sink;
        return arc.erase(kErased, &sink, kWait);
      },
  };

  // One run of the steps in a fresh folder; the checks after it.
  auto trial = [&](faultio::Kind kind, int n, bool failSync) {
    ScratchDir dir;
    const std::string name = dir / "arxiv.ad";
    {
      vsDocArchive arc;
      EXPECT_TRUE(arc.create(name.c_str(), 16, 8 * 1024));
      vStatus sink;
      for (uint32_t d = 0; d < kDocs; ++d)
        EXPECT_TRUE(putText(arc, 1000 + d, version(d, 0), sink, 0));
    }
    const PowerRun run = runUnderPowerCut(dir.path(), name, kind, n, failSync, steps);
    EXPECT_TRUE(run.exitCode == 0 || run.exitCode == kPowerCut) << "exit " << run.exitCode;
    auto done = [&](int step) {
      return std::find(run.done.begin(), run.done.end(), step) != run.done.end();
    };
    vsDocArchive arc;
    EXPECT_TRUE(arc.update(name.c_str()));
    std::map<uint32_t, std::string> seen;
    for (uint32_t d = 0; d <= kDocs; ++d) {
      const uint32_t number = 1000 + d;
      vStatus sink;
      std::string got;
      const bool present = arc.exists(number);
      if (present) {
        EXPECT_TRUE(getText(arc, number, got, sink)) << number << " " << std::hex << sink.getCode();
        seen[number] = got;
      }
      const bool isOld = present && got == version(d, 0), isNew = present && got == version(d, 1);
      if (number == kAdded) {
        EXPECT_TRUE(!present || isNew) << "the added document is damaged";
        if (done(2)) {
          EXPECT_TRUE(isNew) << "the added document was lost";
        }
      } else if (number == kErased && done(3)) {
        EXPECT_FALSE(present) << "the erased document came back";
      } else {
        EXPECT_TRUE(isOld || isNew) << "document " << number << " is neither version";
        if (done(1)) {
          EXPECT_TRUE(isNew) << "document " << number << " lost its new version";
        }
      }
    }
    // The counters of the header and the volumes may lag the entries after
    // a stop, by design; every record an entry points at is whole.
    expectReaderSees(dir, name, seen, "after-the-cut", true);
    // The archive takes the next batch over what the cut left.
    std::vector<std::unique_ptr<vMemStream>> next;
    std::vector<vsDocArchive::Item> items;
    for (uint32_t d = 0; d < kDocs; d += 3) {
      const std::string text = version(d, 2);
      next.push_back(std::make_unique<vMemStream>(uint32_t(text.size() + 1), 1024));
      next.back()->writeBlock(text.data(), uint32_t(text.size()));
      items.push_back({1000 + d, next.back().get()});
      seen[1000 + d] = text;
    }
    vStatus sink;
    EXPECT_TRUE(arc.putMany(items, &sink, kWait)) << std::hex << sink.getCode();
    expectArchiveReads(arc, seen);
    return run;
  };

  const PowerRun whole = trial(faultio::kWrite, 0, false);
  ASSERT_EQ(whole.exitCode, 0);
  ASSERT_EQ(whole.done.size(), steps.size());
  ASSERT_GT(whole.writes, 0);
  ASSERT_GT(whole.syncs, 0);
  std::printf("the steps: %d writes and %d syncs of the archive's files\n", whole.writes,
              whole.syncs);
  struct Walk {
    const char* name;
    faultio::Kind kind;
    int calls;
    bool failSync;
  };
  for (const Walk& w :
       {Walk{"power cut at write", faultio::kWrite, whole.writes, false},
        Walk{"power cut at sync", faultio::kSync, whole.syncs, false},
        Walk{"failed sync, then a power cut, at sync", faultio::kSync, whole.syncs, true}}) {
    for (int n = 1; n <= w.calls; ++n) {
      SCOPED_TRACE(std::string(w.name) + " " + std::to_string(n) + " of " +
                   std::to_string(w.calls));
      const PowerRun run = trial(w.kind, n, w.failSync);
      EXPECT_EQ(run.exitCode, kPowerCut);
      if (HasFailure()) return;
    }
  }
}

TEST(DocArchive, CardsStoredAsTheyAreReadBackAsCompressedOnesDo) {
  // Level 0 is zlib's stored form: the bytes are zlib's own (compress2 at
  // level 0 writes blocks of at most 65,535 bytes, as packDocument does).
  for (const size_t size :
       {size_t(0), size_t(1), size_t(229), size_t(65535), size_t(65536), size_t(140000)}) {
    SCOPED_TRACE(size);
    const std::string text = documentText(uint32_t(size), size);
    vMemStream source(uint32_t(size + 1), 1024);
    if (size) source.writeBlock(text.data(), uint32_t(size));
    vsDocArchive::PackedDocument packed;
    vStatus sink;
    ASSERT_TRUE(vsDocArchive::packDocument(&source, 0, packed, &sink));
    if (size == 0) { // an empty document has no stream at all, at any level
      EXPECT_TRUE(packed.bytes.empty());
      continue;
    }
    std::vector<uint8_t> expected(compressBound(uLong(size)) + 64);
    uLongf expectedSize = uLongf(expected.size());
    ASSERT_EQ(compress2(expected.data(), &expectedSize, reinterpret_cast<const Bytef*>(text.data()),
                        uLong(size), 0),
              Z_OK);
    expected.resize(expectedSize);
    EXPECT_TRUE(packed.bytes == expected);
    EXPECT_EQ(packed.originalSize, size);
  }

  // An archive whose cards were stored compressed (level 6), in two
  // volumes, one card larger than a read window; an indexing pass reads them
  // in one call and stores each one back, as they are (level 0), in place
  // or moved; then a pass reads them again, through this archive and through
  // one opened afresh, and the independent reader reads every one.
  ScratchDir dir;
  const std::string name = dir / "card.ad";
  vsDocArchive arc;
  ASSERT_TRUE(arc.create(name.c_str(), 128, 512 * 1024));
  std::map<uint32_t, std::string> cards;
  std::vector<uint32_t> numbers;
  vStatus sink;
  for (uint32_t i = 0; i < 400; ++i) {
    const uint32_t number = 1000 + i;
    const std::string card =
        i == 200 ? randomBytes(i, 300 * 1024)
                 : "[DocName]\r\nCount=1\r\nValue1=" + documentText(i, 20 + (i * 37) % 1200) +
                       "\r\n\r\n";
    ASSERT_TRUE(putText(arc, number, card, sink, 0)) << number;
    cards[number] = card;
    numbers.push_back(number);
  }
  ASSERT_GE(arc.getHeader().volumeCount, 2);
  auto readAll = [&](vsDocArchive& from, const char* when) {
    SCOPED_TRACE(when);
    std::map<uint32_t, std::string> got;
    vStatus readSink;
    EXPECT_TRUE(from.getMany(
        numbers,
        [&](uint32_t number, vMemStream& doc) {
          got[number].assign(reinterpret_cast<const char*>(doc.getBuffer()), doc.getContentSize());
        },
        &readSink, kWait))
        << std::hex << readSink.getCode();
    EXPECT_TRUE(got == cards);
  };
  readAll(arc, "compressed");

  std::vector<std::unique_ptr<vMemStream>> streams;
  std::vector<vsDocArchive::PackedDocument> packed(numbers.size());
  std::vector<vsDocArchive::Item> items;
  for (size_t i = 0; i < numbers.size(); ++i) {
    std::string& card = cards[numbers[i]];
    // Most grow by a short section and stay in their room; every tenth by
    // more than the reserve, so it moves.
    card += "[Keywords]\r\n$Count$=12\r\nLAW=" + std::to_string(i) + "\r\n" +
            (i % 10 == 3 ? documentText(uint32_t(i) + 7, 400) : std::string()) + "\r\n";
    streams.push_back(std::make_unique<vMemStream>(uint32_t(card.size() + 1), 1024));
    streams.back()->writeBlock(card.data(), uint32_t(card.size()));
    vStatus packSink;
    ASSERT_TRUE(vsDocArchive::packDocument(streams.back().get(), 0, packed[i], &packSink));
    items.push_back({numbers[i], streams.back().get(), &packed[i]});
  }
  ASSERT_TRUE(arc.putMany(items, &sink, kWait, 0)) << std::hex << sink.getCode();
  readAll(arc, "stored, same archive");
  expectArchiveReads(arc, cards);
  arc.close();
  vsDocArchive again;
  ASSERT_TRUE(again.reset(name.c_str()));
  readAll(again, "stored, opened afresh");
  again.close();
  expectReaderSees(dir, name, cards, "stored");
}
