#include "storage/vslinechain.h"

#include <algorithm>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include <zlib.h>

#include "common/test_seed.h"
#include "foundation/vlongset.h"
#include "foundation/vstring.h"
#include "lawdb_fixture.h"

using lawtest::LawDbTest;

namespace {

// Deterministic text of n characters that shows where every character came
// from (no zero bytes).
std::string textOf(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += char('A' + (i * 7 + i / 26) % 26);
  return s;
}

// A PSTRVAL entry whose name holds the first 64 characters of text; current.
bool makeStrVal(uint32_t id, const std::string& text) {
  uint8_t rec[lawtest::kStrValSize] = {};
  lawtest::put32(rec, id);
  lawtest::put16(rec + 4, uint16_t(id));
  std::memcpy(rec + 6, text.data(), std::min<size_t>(64, text.size()));
  return d_createrecord(lawdb::PSTRVAL, rec) == 0;
}

class LineChain : public LawDbTest {};

TEST_F(LineChain, TextsRoundTripWithTheFinalShortLine) {
  struct Case {
    size_t length;
    int32_t start;
    int record;
    int set;
  };
  const Case cases[] = {
      {0, 0, lawdb::LINE, lawdb::DOCNAME},
      {1, 0, lawdb::LINE, lawdb::DOCNAME},
      {92, 0, lawdb::LINE, lawdb::DOCNAME},
      {93, 0, lawdb::LINE, lawdb::DOCNAME},
      {94, 0, lawdb::LINE, lawdb::DOCNAME},
      {186, 0, lawdb::LINE, lawdb::DOCNAME},
      {5000, 0, lawdb::LINE, lawdb::DOCNAME},
      {64, 64, lawdb::MAILLINE, lawdb::PSTRLINE},
      {64 + 92, 64, lawdb::MAILLINE, lawdb::PSTRLINE},
      {64 + 93, 64, lawdb::MAILLINE, lawdb::PSTRLINE},
      {64 + 94, 64, lawdb::MAILLINE, lawdb::PSTRLINE},
      {3000, 64, lawdb::MAILLINE, lawdb::PSTRLINE},
  };
  uint32_t n = 1000;
  for (const Case& c : cases) {
    const std::string text = textOf(c.length);
    SCOPED_TRACE("length " + std::to_string(c.length) + " from " + std::to_string(c.start));
    ++n;
    if (c.set == lawdb::DOCNAME) {
      ASSERT_TRUE(makeDoc(n));
    } else {
      ASSERT_TRUE(makeStrVal(n, text));
    }
    DbAddr owner = 0;
    d_getcurrent(&owner);

    ASSERT_EQ(putLineToSet(text.c_str(), c.set, c.record, c.start), 1);
    DbAddr after = 0;
    d_getcurrent(&after);
    EXPECT_EQ(after, owner) << "the owner is current again";

    // Lines: none for an empty rest, else one per 93 characters plus the
    // short (possibly empty) last one.
    const size_t rest = c.length > size_t(c.start) ? c.length - size_t(c.start) : 0;
    EXPECT_EQ(memberCount(c.set), rest == 0 ? 0 : int(rest / 93 + 1));

    vString back;
    const std::string startText = text.substr(0, size_t(c.start));
    ASSERT_EQ(readLineChain(back, c.set, startText.c_str()), 1);
    EXPECT_EQ(std::string(back.c_str()), text);

    // The last line is shorter than 93 characters.
    if (rest > 0) {
      ASSERT_EQ(d_setowner(c.set), 0);
      char line[lawtest::kLineSize + 1] = {};
      ASSERT_EQ(d_lastmemberread(c.set, line), 0);
      EXPECT_EQ(std::strlen(line), rest % 93);
      d_setcurrent(&owner);
    }
  }
}

TEST_F(LineChain, NameAndAttachmentListReadAsTwoParts) {
  struct Case {
    size_t nameLength;
    const char* list;
  };
  const Case cases[] = {{5, "1/17|Приложение"}, {92, "a|b"}, {93, "1/2|x"}, {94, ""}, {200, "x|y"}};
  uint32_t n = 2000;
  for (const Case& c : cases) {
    SCOPED_TRACE("name of " + std::to_string(c.nameLength));
    const std::string name = textOf(c.nameLength);
    const std::string list = c.list;
    ASSERT_TRUE(makeDoc(++n));
    ASSERT_EQ(putLineToSet(name.c_str(), lawdb::DOCNAME, lawdb::LINE, 0), 1);
    ASSERT_EQ(putLineToSet(list.c_str(), lawdb::DOCNAME, lawdb::LINE, 0), 1);
    vString part;
    ASSERT_EQ(readLineChainPart(part, lawdb::DOCNAME, 1), 1);
    EXPECT_EQ(std::string(part.c_str()), name);
    ASSERT_EQ(readLineChainPart(part, lawdb::DOCNAME, 2), 1);
    EXPECT_EQ(std::string(part.c_str()), list);
    ASSERT_EQ(readLineChainPart(part, lawdb::DOCNAME, 0), 1);
    EXPECT_EQ(std::string(part.c_str()), name + list);
    // The part number counts as 16 bits: 0x10001 is part 1.
    ASSERT_EQ(readLineChainPart(part, lawdb::DOCNAME, 0x10001), 1);
    EXPECT_EQ(std::string(part.c_str()), name);
  }
}

TEST_F(LineChain, ClearSetDeletesEveryLine) {
  ASSERT_TRUE(makeDoc(1000));
  const std::string text = textOf(1000);
  ASSERT_EQ(putLineToSet(text.c_str(), lawdb::DOCNAME, lawdb::LINE, 0), 1);
  ASSERT_EQ(recordCount(lawdb::LINE), 11);
  ASSERT_EQ(clearSet(lawdb::DOCNAME), 1);
  EXPECT_EQ(memberCount(lawdb::DOCNAME), 0);
  EXPECT_EQ(recordCount(lawdb::LINE), 0);
  // An empty set clears as well, and the owner is still current.
  EXPECT_EQ(clearSet(lawdb::DOCNAME), 1);
  int type = 0;
  ASSERT_EQ(d_currenttype(&type), 0);
  EXPECT_EQ(type, lawdb::DOC);
  // Start at or past the end writes nothing and succeeds.
  EXPECT_EQ(putLineToSet("abc", lawdb::DOCNAME, lawdb::LINE, 3), 1);
  EXPECT_EQ(putLineToSet("", lawdb::DOCNAME, lawdb::LINE, 0), 1);
  EXPECT_EQ(memberCount(lawdb::DOCNAME), 0);
}

// ------------------------------------------------------------------ packed sets

// Decodes the owner's field followed by the member fields with Python's zlib
// and the stored forms of a long set as written down for the format; prints
// the members in ascending order, or "ERR ...". The stream must be exactly
// what zlib makes of the stored form at level 6 with memory level 9 or, for
// a stored form over 1024 bytes, the stream in pieces: the zlib header, the
// form's first 9 bytes in a stored block, every whole 1024 bytes of the rest
// raw deflated on its own (level 6, memory level 5) and sync-flushed, what is
// left in a stored block, an empty final fixed block and the
// Adler-32 of the form.
const char* kDecodeSet = R"PY(
import sys, zlib, struct
def packed(raw):
    if len(raw) <= 1024:
        c = zlib.compressobj(6, zlib.DEFLATED, 15, 9)
        return c.compress(raw) + c.flush()
    out = b'\x78\x9c' + b'\x00' + struct.pack('<HH', 9, 0xFFFF ^ 9) + raw[:9]
    for at in range(9, len(raw), 1024):
        piece = raw[at:at + 1024]
        if len(piece) < 1024:
            out += b'\x00' + struct.pack('<HH', len(piece), 0xFFFF ^ len(piece)) + piece
            continue
        c = zlib.compressobj(6, zlib.DEFLATED, -15, 5)
        out += c.compress(piece) + c.flush(zlib.Z_SYNC_FLUSH)
    return out + b'\x03\x00' + struct.pack('>I', zlib.adler32(raw))
def decode(data, start):
    d = zlib.decompressobj()
    raw = d.decompress(data)
    if not d.eof:
        return 'ERR stream does not end'
    if d.unused_data.strip(b'\0'):
        return 'ERR bytes after the stream are not padding'
    if packed(raw) != data[:len(data) - len(d.unused_data)]:
        return 'ERR packed bytes are not zlib level 6, memory level 9'
    return members(raw, start)
def members(raw, start):
    f = raw[0]
    out = []
    if not (f & 2):
        n, b = struct.unpack_from('<HH', raw, 1)
        body = raw[5:5 + b]
        if f & 1:
            for k in range(8 * len(body)):
                if body[k // 8] & (0x80 >> (k % 8)): out.append(start + k)
        else:
            out = list(struct.unpack_from('<%dH' % n, body))
    else:
        n, = struct.unpack_from('<I', raw, 1)
        if f & 1:
            b, = struct.unpack_from('<I', raw, 5)
            body = raw[9:9 + b]
            for k in range(8 * len(body)):
                if body[k // 8] & (1 << (k % 8)): out.append(start + k)
        else:
            out = list(struct.unpack_from('<%dI' % n, raw, 5))
    if len(out) != n:
        return 'ERR count %d, members %d' % (n, len(out))
    return ','.join(str(x) for x in sorted(out))
start = int(sys.argv[1])
for name in sys.argv[2:]:
    print(decode(open(name, 'rb').read(), start))
)PY";

class PackedSet : public LawDbTest {
 protected:
  // The owner's packed field and its members' fields as stored.
  std::string storedBytes(const vsPackedSetPlace& place, const uint8_t* ownerRecord) {
    std::string bytes(reinterpret_cast<const char*>(ownerRecord) + place.ownerOffset,
                      size_t(place.fieldSize));
    DbAddr here = 0;
    d_getcurrent(&here);
    uint8_t member[lawtest::kBitSize] = {};
    d_setowner(place.set);
    for (int s = d_firstmemberread(place.set, member); s == 0;
         s = d_nextmemberread(place.set, member))
      bytes.append(reinterpret_cast<const char*>(member), sizeof member);
    d_setcurrent(&here);
    return bytes;
  }

  // Decodes each blob with the script above in one run of Python; one
  // line per blob.
  std::vector<std::string> pythonDecode(const std::vector<std::string>& blobs) {
    const std::string script = dir_ / "decode.py";
    storage_test::writeFile(script, kDecodeSet);
    std::string command = "/usr/bin/python3 '" + script + "' 1000";
    for (size_t i = 0; i < blobs.size(); ++i) {
      const std::string data = dir_ / ("packed" + std::to_string(i) + ".bin");
      storage_test::writeFile(data, blobs[i]);
      command += " '" + data + "'";
    }
    std::string out;
    EXPECT_EQ(storage_test::runCommand(command, out), 0);
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

std::string joined(const std::vector<uint32_t>& v) {
  std::ostringstream s;
  for (size_t i = 0; i < v.size(); ++i) s << (i ? "," : "") << v[i];
  return s.str();
}

// Creates an owner of the place's kind with a zeroed field; current.
bool makeOwner(const vsPackedSetPlace& place, std::vector<uint8_t>& record, uint32_t key) {
  if (&place == &vsParamSet) {
    record.assign(lawtest::kParamSize, 0);
    record[0] = uint8_t(key);
    return d_createrecord(lawdb::PARAM, record.data()) == 0;
  }
  if (&place == &vsMailParamSet) {
    record.assign(lawtest::kMailParamSize, 0);
    record[0] = uint8_t(key);
    return d_createrecord(lawdb::MAILPARAM, record.data()) == 0;
  }
  if (&place == &vsChangeGetSet || &place == &vsChangeChangeSet) {
    record.assign(lawtest::kChangeSize, 0);
    lawtest::put32(record.data(), key);
    return d_createrecord(lawdb::DBCHANGE, record.data()) == 0;
  }
  if (&place == &vsTopValSet) {
    record.assign(lawtest::kTopValSize, 0);
    lawtest::put32(record.data(), key);
    return d_createrecord(lawdb::PTOPVAL, record.data()) == 0;
  }
  record.assign(lawtest::kStrValSize, 0);
  lawtest::put32(record.data(), key);
  lawtest::put16(record.data() + 4, 9);
  std::snprintf(reinterpret_cast<char*>(record.data() + 6), 65, "v%u", unsigned(key));
  return d_createrecord(lawdb::PSTRVAL, record.data()) == 0;
}

TEST_F(PackedSet, StoredSetsInflateWithPythonAndLoadBack) {
  std::mt19937 rng(test_seed::seed(140, "PackedSet.StoredSetsInflateWithPythonAndLoadBack"));
  auto randomSet = [&](int n, uint32_t span) {
    std::vector<uint32_t> v;
    for (int i = 0; i < n; ++i) v.push_back(1000 + rng() % span);
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
  };
  std::vector<uint32_t> dense;
  for (uint32_t i = 1000; i < 9000; ++i) dense.push_back(i);
  struct Case {
    const char* name;
    std::vector<uint32_t> numbers;
  };
  const Case cases[] = {
      {"empty", {}},
      {"one", {1000}},
      {"short array", {1000, 1005, 40000}},
      {"long array", {1000, 70000, 5000000}},
      {"dense bitmap", dense},
      {"sparse, many members", randomSet(3000, 4000000)},
      {"half-full bitmap", randomSet(20000, 40000)},
  };
  const vsPackedSetPlace* places[] = {&vsMailParamSet,    &vsParamSet,  &vsChangeGetSet,
                                      &vsChangeChangeSet, &vsStrValSet, &vsTopValSet};
  uint32_t key = 1;
  std::vector<std::string> blobs, expected, names;
  for (const vsPackedSetPlace* place : places) {
    for (const Case& c : cases) {
      const std::string name =
          std::string(c.name) + " in field " + std::to_string(place->ownerField);
      SCOPED_TRACE(name);
      std::vector<uint8_t> record;
      ASSERT_TRUE(makeOwner(*place, record, key++));
      vLongSet set;
      for (uint32_t m : c.numbers) set.add(m);
      ASSERT_EQ(storeSetToChain(set, *place, record.data()), 1);
      int type = 0;
      d_currenttype(&type);
      EXPECT_NE(type, lawdb::BIT) << "the owner is current again";

      // The record as stored, read independently of the code under test.
      std::vector<uint8_t> stored(record.size());
      ASSERT_EQ(d_readrecord(stored.data()), 0);
      EXPECT_NE(stored[size_t(place->ownerOffset)], 0) << "a zlib stream never starts with 0";
      blobs.push_back(storedBytes(*place, stored.data()));
      expected.push_back(joined(c.numbers));
      names.push_back(name);

      vLongSet back;
      ASSERT_EQ(loadSetFromChain(back, *place, stored.data()), 1);
      EXPECT_EQ(lawtest::members(back), c.numbers);
    }
  }
  const std::vector<std::string> decoded = pythonDecode(blobs);
  ASSERT_EQ(decoded.size(), expected.size());
  for (size_t i = 0; i < decoded.size(); ++i) EXPECT_EQ(decoded[i], expected[i]) << names[i];
}

// The length of the zlib stream at the start of bytes; 0 when it does not
// end there.
size_t zlibStreamLength(const std::string& bytes) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return 0;
  std::vector<uint8_t> out(1 << 20);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = uInt(bytes.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  const int result = inflate(&z, Z_FINISH);
  const size_t used = size_t(z.total_in);
  inflateEnd(&z);
  return result == Z_STREAM_END ? used : 0;
}

// Each store leaves exactly the members its packed stream needs, whether the
// set grew or shrank, and reads back as stored.
TEST_F(PackedSet, StoringAgainKeepsOnlyTheMembersTheStreamNeeds) {
  std::vector<uint8_t> record;
  ASSERT_TRUE(makeOwner(vsStrValSet, record, 1));
  std::mt19937 rng(test_seed::seed(7, "PackedSet.StoringAgainKeepsOnlyTheMembersTheStreamNeeds"));
  auto randomSet = [&](int n) {
    std::vector<uint32_t> v;
    for (int i = 0; i < n; ++i) v.push_back(1000 + rng() % 10000000);
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
  };
  struct Case {
    const char* name;
    std::vector<uint32_t> numbers;
    bool overflows;
  };
  const Case cases[] = {
      {"many members", randomSet(2000), true},
      {"fewer members", randomSet(700), true},
      {"more members again", randomSet(3000), true},
      {"fits the owner's field: no member left", {1234}, false},
      {"members anew", randomSet(1500), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vLongSet set;
    for (uint32_t n : c.numbers) set.add(n);
    ASSERT_EQ(storeSetToChain(set, vsStrValSet, record.data()), 1);
    ASSERT_EQ(d_readrecord(record.data()), 0);
    const std::string packed = storedBytes(vsStrValSet, record.data());
    const int members = memberCount(lawdb::PSTRBIT);
    EXPECT_EQ(members > 0, c.overflows);
    EXPECT_EQ(recordCount(lawdb::BIT), members) << "no member left behind";
    // zlib says where the stream ends: the last member holds its end.
    const size_t stream = zlibStreamLength(packed);
    ASSERT_GT(stream, 0u);
    const size_t L = size_t(vsStrValSet.fieldSize);
    EXPECT_EQ(size_t(members), stream > L ? (stream - L + 59) / 60 : 0);
    vLongSet back;
    ASSERT_EQ(loadSetFromChain(back, vsStrValSet, record.data()), 1);
    EXPECT_EQ(lawtest::members(back), c.numbers);
  }
}

// Sets read back right after this thread packed them come from what it kept
// for their owner only while every packed byte matches: with a 2-byte owner
// field every stream begins alike, and a set whose store was rolled back
// (what was kept for it no longer in the records) reads as it was.
TEST_F(PackedSet, ReadingBackMatchesEveryPackedByte) {
  std::mt19937 rng(test_seed::seed(11, "PackedSet.ReadingBackMatchesEveryPackedByte"));
  auto randomSet = [&](uint32_t span) {
    vLongSet set;
    for (int i = 0; i < 1500; ++i) set.add(1000 + rng() % span);
    return set;
  };
  constexpr int32_t L = 2;
  uint8_t member[vsPackedChunkSize] = {};
  auto store = [&](vLongSet& set, std::vector<uint8_t>& record) {
    return storeSetToChain(set, record.data() + vsStrValSet.ownerOffset, lawdb::PSTRVALBIT,
                           lawdb::PSTRBIT, lawdb::BIT, member, 0, L, vsPackedChunkSize);
  };
  auto load = [&](DbAddr owner, std::vector<uint32_t>& numbers) {
    std::vector<uint8_t> record(lawtest::kStrValSize);
    if (d_setcurrent(&owner) != 0 || d_readrecord(record.data()) != 0) return 0;
    vLongSet set;
    const int32_t loaded = loadSetFromChain(set, record.data() + vsStrValSet.ownerOffset,
                                            lawdb::PSTRBIT, member, 0, L, vsPackedChunkSize);
    numbers = lawtest::members(set);
    return loaded;
  };

  vLongSet first = randomSet(100000000), second = randomSet(40000);
  std::vector<uint8_t> one, two;
  DbAddr oneAt = 0, twoAt = 0;
  ASSERT_TRUE(makeOwner(vsStrValSet, one, 1));
  ASSERT_EQ(store(first, one), 1);
  d_getcurrent(&oneAt);
  ASSERT_TRUE(makeOwner(vsStrValSet, two, 2));
  ASSERT_EQ(store(second, two), 1);
  d_getcurrent(&twoAt);

  std::vector<uint32_t> back;
  ASSERT_EQ(load(twoAt, back), 1);
  EXPECT_EQ(back, lawtest::members(second));
  ASSERT_EQ(load(oneAt, back), 1);
  EXPECT_EQ(back, lawtest::members(first));

  ASSERT_EQ(d_transbegin("test"), 0);
  vLongSet third = randomSet(70000);
  ASSERT_EQ(d_setcurrent(&oneAt), 0);
  ASSERT_EQ(store(third, one), 1);
  ASSERT_EQ(load(oneAt, back), 1);
  EXPECT_EQ(back, lawtest::members(third));
  d_transabort();
  ASSERT_EQ(load(oneAt, back), 1);
  EXPECT_EQ(back, lawtest::members(first));
}

// A large set changed one number at a time is written over what its
// records held: added at the end, taken from the middle, after a change
// rolled back (what this thread kept for it no longer in the records), and
// with a stray member behind the stream. Each time the records hold exactly
// the stream Python makes of the new set, and only the members it needs.
TEST_F(PackedSet, ChangingALargeSetOneNumberAtATime) {
  std::mt19937 rng(test_seed::seed(23, "PackedSet.ChangingALargeSetOneNumberAtATime"));
  struct Start {
    const char* name;
    uint32_t count, span;
  };
  // A bitmap of 5 KB and an array of 12 KB: both packed in pieces.
  const Start starts[] = {{"bitmap", 20000, 40000}, {"array", 3000, 4000000}};
  std::vector<std::string> blobs, expected, names;
  uint32_t key = 1;
  for (const Start& start : starts) {
    std::vector<uint8_t> record;
    ASSERT_TRUE(makeOwner(vsStrValSet, record, key++));
    DbAddr owner = 0;
    d_getcurrent(&owner);
    std::set<uint32_t> numbers;
    while (numbers.size() < start.count) numbers.insert(1000 + rng() % start.span);
    vLongSet set;
    for (uint32_t n : numbers) set.add(n);
    ASSERT_EQ(storeSetToChain(set, vsStrValSet, record.data()), 1);

    auto check = [&](const std::string& step) {
      SCOPED_TRACE(std::string(start.name) + ": " + step);
      ASSERT_EQ(d_setcurrent(&owner), 0);
      ASSERT_EQ(d_readrecord(record.data()), 0);
      const std::string packed = storedBytes(vsStrValSet, record.data());
      const size_t stream = zlibStreamLength(packed);
      ASSERT_GT(stream, 0u);
      const size_t L = size_t(vsStrValSet.fieldSize);
      EXPECT_EQ(size_t(memberCount(lawdb::PSTRBIT)), stream > L ? (stream - L + 59) / 60 : 0);
      blobs.push_back(packed);
      expected.push_back(joined(std::vector<uint32_t>(numbers.begin(), numbers.end())));
      names.push_back(std::string(start.name) + ": " + step);
    };
    auto change = [&](uint32_t number, bool add) {
      ASSERT_EQ(d_setcurrent(&owner), 0);
      ASSERT_EQ(d_readrecord(record.data()), 0);
      ASSERT_EQ(changeSetInChain(number, add, vsStrValSet, record.data()), 1);
    };

    const uint32_t last = *numbers.rbegin();
    change(last + 5, true);
    numbers.insert(last + 5);
    check("added at the end");
    auto middle = std::next(numbers.begin(), std::ptrdiff_t(numbers.size() / 2));
    const uint32_t taken = *middle;
    change(taken, false);
    numbers.erase(taken);
    check("taken from the middle");

    ASSERT_EQ(d_transbegin("test"), 0);
    change(last + 9, true);
    d_transabort();
    change(last + 7, true);
    numbers.insert(last + 7);
    check("after a change rolled back");

    // A member that does not belong to the stream, behind its last one.
    ASSERT_EQ(d_setcurrent(&owner), 0);
    ASSERT_EQ(d_setowner(vsStrValSet.set), 0);
    uint8_t stray[vsPackedChunkSize];
    std::memset(stray, 0x5A, sizeof stray);
    ASSERT_EQ(d_createrecord(lawdb::BIT, stray), 0);
    ASSERT_EQ(d_connectset(vsStrValSet.set), 0);
    change(last + 11, true);
    numbers.insert(last + 11);
    check("with a stray member behind the stream");
  }
  const std::vector<std::string> decoded = pythonDecode(blobs);
  ASSERT_EQ(decoded.size(), expected.size());
  for (size_t i = 0; i < decoded.size(); ++i) EXPECT_EQ(decoded[i], expected[i]) << names[i];
}

// A large set changed by another thread so that its owner's field stays as
// it was (as many numbers, the change at the end): what this thread kept of
// it no longer stands for the records, which a load reads.
TEST_F(PackedSet, ASetChangedByAnotherThreadIsReadFromItsRecords) {
  std::vector<uint8_t> record;
  ASSERT_TRUE(makeOwner(vsStrValSet, record, 1));
  DbAddr owner = 0;
  d_getcurrent(&owner);
  std::vector<uint32_t> numbers;
  for (uint32_t i = 0; i < 3000; ++i) numbers.push_back(1000 + 997 * i);
  vLongSet set;
  for (uint32_t n : numbers) set.add(n);
  ASSERT_EQ(storeSetToChain(set, vsStrValSet, record.data()), 1);
  const std::vector<uint8_t> fieldBefore(
      record.begin() + vsStrValSet.ownerOffset,
      record.begin() + vsStrValSet.ownerOffset + vsStrValSet.fieldSize);

  const uint32_t last = numbers.back();
  bool changed = false;
  std::thread([&] {
    std::vector<uint8_t> theirs(record.size());
    changed = d_setcurrent(&owner) == 0 && d_readrecord(theirs.data()) == 0 &&
              changeSetInChain(last, false, vsStrValSet, theirs.data()) == 1 &&
              d_readrecord(theirs.data()) == 0 &&
              changeSetInChain(last + 1, true, vsStrValSet, theirs.data()) == 1;
  }).join();
  ASSERT_TRUE(changed);
  numbers.back() = last + 1;

  ASSERT_EQ(d_setcurrent(&owner), 0);
  ASSERT_EQ(d_readrecord(record.data()), 0);
  ASSERT_TRUE(
      std::equal(fieldBefore.begin(), fieldBefore.end(), record.begin() + vsStrValSet.ownerOffset))
      << "the change was meant to leave the owner's field alone";
  vLongSet back;
  ASSERT_EQ(loadSetFromChain(back, vsStrValSet, record.data()), 1);
  EXPECT_EQ(lawtest::members(back), numbers);
}

TEST_F(PackedSet, ZeroFieldIsEmptyAndDamagedStreamsFail) {
  std::vector<uint8_t> record;
  ASSERT_TRUE(makeOwner(vsParamSet, record, 2));
  vLongSet set;
  set.add(5000);
  // A zeroed field is the empty set, whatever members the set has.
  ASSERT_EQ(loadSetFromChain(set, vsParamSet, record.data()), 1);
  EXPECT_EQ(set.getCount(), 0);

  // Stored, then damaged: a stream cut short (its overflow members lost),
  // and bytes that are no zlib stream, fail and say so.
  vLongSet many;
  std::mt19937 rng(test_seed::seed(3, "PackedSet.ZeroFieldIsEmptyAndDamagedStreamsFail"));
  for (int i = 0; i < 3000; ++i) many.add(1000 + rng() % 100000000);
  ASSERT_EQ(storeSetToChain(many, vsParamSet, record.data()), 1);
  ASSERT_GT(memberCount(lawdb::PBIT), 0);
  ASSERT_EQ(d_readrecord(record.data()), 0);
  std::vector<uint8_t> whole = record;

  ASSERT_EQ(d_setowner(lawdb::PBIT), 0);
  ASSERT_EQ(d_findlastmember(lawdb::PBIT), 0);
  ASSERT_EQ(d_deleterecord(), 0);
  // Back to the owner by its key.
  const char kind = 2;
  ASSERT_EQ(d_findkey(lawdb::PARAMKEY, &kind), 0);
  vLongSet back;
  EXPECT_EQ(loadSetFromChain(back, vsParamSet, whole.data()), 0);
  EXPECT_EQ(back.getCode(), uint32_t(erDearchive));

  std::vector<uint8_t> garbage = whole;
  std::memcpy(garbage.data() + 1, "\x78\x9c\xff\xff\xff\xff\xff", 7);
  vLongSet junk;
  EXPECT_EQ(loadSetFromChain(junk, vsParamSet, garbage.data()), 0);
}

} // namespace
