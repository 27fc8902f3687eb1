/*
 * Packs scratch files into packages of one or many volumes, reads them back, and checks the bytes
 * on disk as well as the results. Writer output goes through a separate Python reader, so a
 * mistake shared by the C++ writer and reader does not go unseen. Packages the writer would not
 * make, such as damaged streams or hostile names, are assembled by hand from the layout and given
 * to the C++ reader. Progress sinks with scripted answers play the user who stops, skips or points
 * to another folder.
 */
#include "storage/vspack.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <zlib.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/faultio.h"
#include "foundation/vcodepage.h"
#include "foundation/vdirenum.h"
#include "foundation/vprogress.h"
#include "foundation/vsystem.h"
#include "storage_test_util.h"

using namespace storage_test;

namespace {

// Stored with the low byte first, this value is the bytes 'F', 'S', 'T', 0 at the start of a
// volume; the same value opens each piece.
constexpr uint32_t kMagic = 0x00545346;
constexpr uint32_t kTime = 1000000000; // 2001-09-09, a fixed modification time

// The reader written for these tests from the package layout alone: Python's
// struct and zlib. It walks the volumes from "fst" (or the given volume-0
// extension, with the stub marker checked), checks each header (magic, zero
// fields, unused slots, bytes used = file size past the header offset, the
// size limit), takes the entries from the offset table in order and follows a
// zlib stream that has not ended into the next volume's continuation piece.
// Writes each entry to <out>/<name> and prints "name size packed time" lines.
const char* kReader = R"PY(
import struct, sys, zlib
base, out, ext0 = sys.argv[1], sys.argv[2], sys.argv[3]
sfx = ext0.lower() == 'exe'
MAGIC = 0x00545346
n, pending, listed = 0, None, []
def finish(e):
    assert e['d'].eof and e['d'].unused_data == b'', 'stream of %r' % e['name']
    assert len(e['data']) == e['size'], 'size of %r' % e['name']
    open(out.encode() + b'/' + e['name'], 'wb').write(e['data'])
    listed.append(e['name'] + b' %d %d %d' % (e['size'], e['packed'], e['time']))
while True:
    path = base + ('.' + ext0 if n == 0 else '.f%02d' % (n - 1))
    data = open(path, 'rb').read()
    start = 0
    if n == 0 and sfx:
        mark, start = struct.unpack_from('<II', data, 30)
        assert mark == 0x58465346, 'stub marker'
    magic, zero, used, count, vsize, flags = struct.unpack_from('<6I', data, start)
    assert magic == MAGIC and zero == 0 and count <= 256, 'volume header %d' % n
    assert data[start + 24:start + 32] == bytes(8)
    offsets = struct.unpack_from('<256I', data, start + 32)
    assert all(o == 0 for o in offsets[count:]), 'unused slots'
    assert start + used == len(data), 'bytes used of volume %d' % n
    assert n == 0 and sfx or len(data) <= vsize, 'volume %d over its limit' % n
    pos = start + 1056
    if pending:
        magic, size, packed, t = struct.unpack_from('<4I', data, pos)
        assert magic == MAGIC and size == pending['size'], 'continuation'
        assert count == 0 or offsets[0] != pos
        pos += 32
        pending['data'] += pending['d'].decompress(data[pos:pos + packed])
        pending['packed'] += packed
        pos += packed
        if pending['d'].eof:
            finish(pending)
            pending = None
    for i in range(count):
        assert pending is None and offsets[i] == pos, 'entry %d of volume %d' % (i, n)
        magic, size, packed, t = struct.unpack_from('<4I', data, pos)
        assert magic == MAGIC and data[pos + 16:pos + 32] == bytes(16)
        L = data[pos + 32]
        name = data[pos + 33:pos + 32 + L]
        assert data[pos + 32 + L] == 0
        pos += 33 + L
        d = zlib.decompressobj()
        e = {'name': name, 'size': size, 'packed': packed, 'time': t, 'd': d,
             'data': d.decompress(data[pos:pos + packed])}
        pos += packed
        if d.eof:
            finish(e)
        else:
            pending = e
    assert pos == start + used, 'pieces fill volume %d' % n
    if not flags & 1:
        break
    n += 1
assert pending is None, 'unfinished entry'
sys.stdout.buffer.write(b'\n'.join(listed))
)PY";

// What a listing says of one entry. For an entry spread over volumes, packed is the sum of its
// pieces, without their 32-byte headers.
struct Listed {
  uint32_t size = 0;
  uint32_t packed = 0;
  uint32_t time = 0;
};

// Runs the independent reader; the contents it wrote and its listing.
void readWithPython(const ScratchDir& dir, const std::string& base, const char* ext0,
                    std::map<std::string, std::string>& files,
                    std::map<std::string, Listed>& listing) {
  const std::string script = dir / "reader.py";
  const std::string out = dir / "py-out";
  writeFile(script, kReader);
  // The output folder is emptied first, so files left by an earlier run in the same scratch folder
  // cannot pass for results of this one.
  vRemoveFolderTree(out.c_str());
  vCreateFolder(out.c_str());
  std::string output;
  const int rc = runCommand(
      "/usr/bin/python3 " + script + " " + base + " " + out + " " + ext0 + " 2>&1", output);
  // The script's stderr is merged into the output, so a failed Python assert shows its message
  // here. The ASSERT leaves only this helper: the caller goes on with empty maps and then fails
  // its own comparisons.
  ASSERT_EQ(rc, 0) << output;
  std::istringstream lines(output);
  std::string name;
  Listed l;
  // Fields are split at white space, so an entry name with a blank in it would shift the numbers;
  // names used with this reader must have none.
  while (lines >> name >> l.size >> l.packed >> l.time) {
    listing[name] = l;
    files[name] = readFile(out + "/" + name);
  }
}

// Reads four bytes, low byte first, by starting at the highest: 20 04 00 00 gives 0x0420 = 1056.
// Because at() throws past the end, a file that is too short fails the test instead of yielding a
// stray value.
uint32_t u32At(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(bytes.at(at + i));
  return v;
}

// The inverse of u32At: 1056 = 0x0420 becomes the bytes 20 04 00 00, whatever the byte order of
// the machine.
std::string le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = char(v >> (8 * i));
  return s;
}

// Makes a complete zlib stream at level 6. compressBound gives the worst-case size for the buffer,
// compress2 puts the real length into n, and the resize cuts off the unused tail, which would
// otherwise count as bytes after the stream.
std::string zlibOf(const std::string& content) {
  uLongf n = compressBound(uLong(content.size()));
  std::string out(n, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &n,
                      reinterpret_cast<const Bytef*>(content.data()), uLong(content.size()), 6),
            Z_OK);
  out.resize(n);
  return out;
}

// One piece of a volume built by hand: the first piece of an entry carries
// its name and takes a slot of the offset table; a continuation does neither.
struct HandPiece {
  std::string name; // empty: a continuation piece
  uint32_t size;
  std::string bytes;
  // This flag decides, not an empty name: a piece with an empty name and the flag unset still gets
  // a name field and a slot, which is how the empty-name case of UnsafeEntryNamesAreRefused is
  // built.
  bool continuation = false;
};

// A volume from the layout: header, then the pieces one after the other.
std::string handVolume(const std::vector<HandPiece>& pieces, uint32_t volumeSize, bool more) {
  std::string body;
  std::vector<uint32_t> offsets;
  for (const HandPiece& p : pieces) {
    // Offsets count from the start of the volume, whose header takes 32 bytes of fields plus 256
    // slots of 4 bytes: 32 + 1024 = 1056. The first piece therefore always lies at 1056.
    const uint32_t at = 1056 + uint32_t(body.size());
    // The 32-byte piece header: magic, full size of the entry, bytes in this piece, time, then 16
    // zero bytes. The size is taken as the caller gives it, so a test can state a wrong one.
    body += le32(kMagic) + le32(p.size) + le32(uint32_t(p.bytes.size())) + le32(kTime) +
            std::string(16, '\0');
    if (!p.continuation) {
      offsets.push_back(at);
      // The length byte counts the closing zero too: "a.txt" is stored as 6, five letters, 0.
      body += char(p.name.size() + 1) + p.name + '\0';
    }
    body += p.bytes;
  }
  // The body is built first because the header needs its length and the number of slots used.
  // volumeSize is only written down, not enforced; a test that wants a volume at its limit has to
  // work out the sizes itself.
  std::string head = le32(kMagic) + le32(0) + le32(1056 + uint32_t(body.size())) +
                     le32(uint32_t(offsets.size())) + le32(volumeSize) + le32(more ? 1 : 0) +
                     std::string(8, '\0');
  // Unused slots are written as zero, so the table keeps its 1024 bytes however few entries there
  // are.
  for (uint32_t i = 0; i < 256; ++i) head += le32(i < offsets.size() ? offsets[i] : 0);
  return head + body;
}

// Sets access and modification time alike, to whole seconds. Tests can then compare the time
// stored in an entry with kTime exactly.
void setTime(const std::string& path, uint32_t when) {
  const struct timeval times[2] = {{time_t(when), 0}, {time_t(when), 0}};
  ASSERT_EQ(::utimes(path.c_str(), times), 0) << path;
}

// Writes the files into a new folder of the scratch dir with a fixed time.
std::string sourceFolder(const ScratchDir& dir, const std::map<std::string, std::string>& files,
                         const char* sub = "src") {
  const std::string folder = dir / sub;
  vCreateFolder(folder.c_str());
  for (const auto& [name, content] : files) {
    writeFile(folder + "/" + name, content);
    setTime(folder + "/" + name, kTime);
  }
  return folder;
}

// Name to content for the plain files directly in the folder. The map makes comparisons
// independent of the order in which the folder is read; subfolders do not show up here, so tests
// that must exclude them use namesIn.
std::map<std::string, std::string> filesIn(const std::string& folder) {
  std::map<std::string, std::string> out;
  vDirEnum e((folder + "/*").c_str(), vDirEnum::kindFiles);
  while (e.next()) out[e.getName().c_str()] = readFile(e.getPath().c_str());
  return out;
}

// Every name in the folder, dot files and folders too (folders end with '/').
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> out;
  vDirEnum e((folder + "/*").c_str(), vDirEnum::kindFiles | vDirEnum::kindFolders);
  while (e.next()) {
    const std::string name = e.getName().c_str();
    if (name != "./" && name != "../") out.push_back(name);
  }
  return out;
}

// The writer lives only inside this call and is destroyed before a test looks at the volumes. A
// failure to open is reported here; a failure to pack is only returned, so callers must check the
// result. Level -1 leaves the choice to the file's extension.
bool pack(const std::string& package, uint32_t volumeSize, const std::string& mask,
          vProgressSink* sink = nullptr, int32_t level = -1, const char* stub = nullptr) {
  vsPackWriter writer(package.c_str(), volumeSize, stub);
  EXPECT_FALSE(writer.isError()) << std::hex << writer.getCode();
  const bool ok = writer.pack(mask.c_str(), 0, sink, level);
  return ok;
}

// Collects the entries through the callback, which returns 1 to go on to the next one. With names
// null nothing is filtered out. Two entries of the same name would fall together in the map, so a
// comparison of sizes notices a duplicate.
std::map<std::string, Listed> listEntries(vsPackReader& reader, const char* names = nullptr) {
  std::map<std::string, Listed> out;
  EXPECT_TRUE(reader.forEachEntry(names,
                                  [&](vsPackReader*, const char* name, int32_t kind, uint32_t size,
                                      uint32_t packed, uint32_t time) {
                                    EXPECT_EQ(kind, 1024);
                                    out[name] = Listed{size, packed, time};
                                    return 1;
                                  }))
      << std::hex << reader.getCode();
  return out;
}

// A sink whose answers the test scripts; it records every notification.
class ScriptedSink : public vProgressSink {
 public:
  // Left empty, it makes the sink answer 1 to each notification, which lets the work go on.
  std::function<int32_t(uint32_t code, vProgressArg a, vProgressArg b)> answer;
  std::vector<std::pair<uint32_t, int32_t>> seen; // code and b

  int32_t notify(vStatus*, uint32_t code, vProgressArg a, vProgressArg b, int32_t) override {
    // Recorded before the answer is worked out, so the notification that stops the work is in the
    // list as well.
    seen.emplace_back(code, int32_t(b));
    return answer ? answer(code, a, b) : 1;
  }
};

int volumesOf(const std::string& base) {
  int n = fileExists(base + ".fst") ? 1 : 0;
  for (int i = 0; i < 100; ++i) {
    char ext[16];
    std::snprintf(ext, sizeof ext, ".f%02d", i);
    if (!fileExists(base + ext)) break;
    ++n;
  }
  return n;
}

} // namespace

TEST(Pack, VolumeNumbersAndWildcards) {
  struct Case {
    const char* name;
    int32_t volume;
  };
  // A volume's number is one more than the digits of its extension, since the file without digits
  // is volume 0: f00 is 1, F99 is 100. A letter other than f works too (a5 is 6), digits alone do
  // not, and a dot in a folder name is no extension.
  const Case cases[] = {{"x.fst", 0}, {"/a/b/x.FST", 0}, {"x.EXE", 0}, {"x.f00", 1},
                        {"x.f01", 2}, {"x.F99", 100},    {"x.a5", 6},  {"x", 0},
                        {"x.12", 0},  {"dir.f01/x", 0}};
  for (const Case& c : cases) EXPECT_EQ(packVolumeNumber(c.name), c.volume) << c.name;
  EXPECT_TRUE(packHasWildcards("*.txt"));
  EXPECT_TRUE(packHasWildcards("a?c"));
  // '#' is a wildcard beside '*' and '?', while ';' only separates names in a list and leaves them
  // literal.
  EXPECT_TRUE(packHasWildcards("##.doc"));
  EXPECT_FALSE(packHasWildcards("a.txt;b.txt"));
}

TEST(Pack, CompressionLevelByName) {
  ScratchDir dir;
  vsPackWriter writer((dir / "x").c_str(), 0x7FFFFFFF, nullptr);
  struct Case {
    const char* name;
    int32_t level;
  };
  // Level 0 stores files that are compressed already; -1 is zlib's default level. The whole
  // extension has to match, in either case: zipx is not zip, and three digits (001) count as an
  // archive part where two (01) do not.
  const Case cases[] = {{"a.ZIP", 0},  {"a.zip", 0},  {"law.001", 0}, {"x.f07", 0},
                        {"x.FST", 0},  {"a.r01", 0},  {"a.gz", 0},    {"/d/a.rar", 0},
                        {"a.txt", -1}, {"a.doc", -1}, {"a.zipx", -1}, {"law.01", -1},
                        {"noext", -1}};
  for (const Case& c : cases) EXPECT_EQ(writer.compressionLevel(c.name), c.level) << c.name;
}

TEST(Pack, OneSmallFileMakesTheExactSingleVolume) {
  ScratchDir dir;
  const std::string text = "The quick brown fox jumps over the lazy dog. " + documentText(1, 300);
  sourceFolder(dir, {{"note.txt", text}});
  ASSERT_TRUE(pack(dir / "x", 0x7FFFFFFF, dir / "src/*"));
  EXPECT_FALSE(fileExists(dir / "x.f00"));
  const std::string v = readFile(dir / "x.fst");
  // The smallest possible entry here is the 32-byte header, a length byte and "note.txt" with its
  // zero, 9 bytes. The check comes first because the substr calls below would throw on a shorter
  // file.
  ASSERT_GE(v.size(), 1056u + 32 + 1 + 9);
  // Header, field by field.
  EXPECT_EQ(v.substr(0, 4), std::string("FST\0", 4));
  EXPECT_EQ(u32At(v, 4), 0u);
  EXPECT_EQ(u32At(v, 8), v.size());
  EXPECT_EQ(u32At(v, 12), 1u);
  EXPECT_EQ(u32At(v, 16), 0x7FFFFFFFu);
  EXPECT_EQ(u32At(v, 20), 0u);
  EXPECT_EQ(v.substr(24, 8), std::string(8, '\0'));
  EXPECT_EQ(u32At(v, 32), 1056u);
  // The other 255 slots of the offset table, 255 * 4 = 1020 bytes, must be zero.
  EXPECT_EQ(v.substr(36, 1020), std::string(1020, '\0'));
  // The entry: header, name, compressed bytes to the end of the file.
  EXPECT_EQ(u32At(v, 1056), kMagic);
  EXPECT_EQ(u32At(v, 1060), text.size());
  const uint32_t packed = u32At(v, 1064);
  EXPECT_EQ(u32At(v, 1068), kTime);
  EXPECT_EQ(v.substr(1072, 16), std::string(16, '\0'));
  // The explicit length 10 keeps the closing zero, at which a plain C string would end. The length
  // byte is 9: eight letters and the zero.
  EXPECT_EQ(v.substr(1088, 10), std::string("\x09note.txt\0", 10));
  EXPECT_EQ(v.size(), 1056u + 32 + 1 + 9 + packed);
  uLongf n = uLongf(text.size());
  std::string back(text.size(), '\0');
  // The stream begins at 1056 + 32 + 10 = 1098. The target buffer has exactly the size of the
  // text, so a stream with more data would fail with Z_BUF_ERROR instead of Z_OK.
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(back.data()), &n,
                       reinterpret_cast<const Bytef*>(v.data() + 1098), packed),
            Z_OK);
  EXPECT_EQ(back, text);
}

TEST(Pack, OneAndManyVolumesRoundTrip) {
  // Each file is a case of its own: no data at all, text that shrinks, noise that does not, an
  // extension that is stored, a name outside ASCII in code page 1251, and a single byte.
  const std::map<std::string, std::string> files = {
      {"empty.dat", ""},
      {"card.txt", documentText(2, 20000)},
      {"noise.bin", randomBytes(3, 9000)},
      {"stored.ZIP", randomBytes(4, 5000)},
      {vToCp1251("закон.txt"), documentText(5, 70000)},
      {"tiny", "x"},
  };
  struct Case {
    const char* what;
    uint32_t volumeSize;
    int minVolumes;
  };
  // A 2500-byte volume has 2500 - 1056 = 1444 bytes left for pieces. The two random files alone
  // hold 14000 bytes that hardly shrink, and 14000 / 1444 is above 9, hence at least 10 volumes.
  const Case cases[] = {{"one volume", 0x7FFFFFFF, 1}, {"many volumes", 2500, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    sourceFolder(dir, files);
    vCreateFolder((dir / "pkg").c_str());
    ASSERT_TRUE(pack(dir / "pkg/x.fst", c.volumeSize, dir / "src/*"));
    const int volumes = volumesOf(dir / "pkg/x");
    EXPECT_GE(volumes, c.minVolumes);
    if (c.minVolumes == 1) {
      EXPECT_EQ(volumes, 1);
    }

    std::map<std::string, std::string> pyFiles;
    std::map<std::string, Listed> pyListing;
    // The independent reader comes first: it proves the layout itself, while the C++ reader below
    // only proves that it agrees with the writer.
    readWithPython(dir, dir / "pkg/x", "fst", pyFiles, pyListing);
    EXPECT_EQ(pyFiles, files);

    vsPackReader reader((dir / "pkg/x.fst").c_str());
    ASSERT_FALSE(reader.isError()) << std::hex << reader.getCode();
    const auto listing = listEntries(reader);
    ASSERT_EQ(listing.size(), files.size());
    for (const auto& [name, l] : listing) {
      EXPECT_EQ(l.size, pyListing[name].size) << name;
      // With many volumes an entry's packed size is spread over several piece headers, so this
      // holds only if the C++ listing adds up the continuation pieces as the Python reader does.
      EXPECT_EQ(l.packed, pyListing[name].packed) << name;
      EXPECT_EQ(l.time, kTime) << name;
    }
    // Already compressed files are stored: zlib header 78 01 and little overhead.
    EXPECT_LT(listing.at("stored.ZIP").packed, 5000u + 100);

    vCreateFolder((dir / "out").c_str());
    // The same reader has just walked the whole package for the listing, so this also shows that
    // unpacking starts again from the first volume.
    ASSERT_TRUE(reader.unpack((dir / "out").c_str(), nullptr, nullptr, 0))
        << std::hex << reader.getCode();
    EXPECT_EQ(filesIn(dir / "out"), files);
    struct stat st;
    ASSERT_EQ(::stat((dir / "out/card.txt").c_str(), &st), 0);
    // sourceFolder gave the source this time, so the extracted file must have got it back from its
    // entry and not kept the time of unpacking.
    EXPECT_EQ(st.st_mtime, time_t(kTime));
  }
}

TEST(Pack, StoredFileHasALevelZeroStream) {
  ScratchDir dir;
  sourceFolder(dir, {{"a.ZIP", randomBytes(6, 3000)}});
  // No level is passed, so it is the .ZIP extension that selects level 0.
  ASSERT_TRUE(pack(dir / "x", 0x7FFFFFFF, dir / "src/*"));
  const std::string v = readFile(dir / "x.fst");
  // zlib header after the 32-byte entry header and the name "\x06a.ZIP\0".
  EXPECT_EQ(uint8_t(v.at(1056 + 32 + 7)), 0x78);
  EXPECT_EQ(uint8_t(v.at(1056 + 32 + 8)), 0x01);
}

TEST(Pack, VolumeLimitsAndOffsetTable) {
  ScratchDir dir;
  // A volume size below 2112 is raised to 2112.
  sourceFolder(dir, {{"a.txt", documentText(7, 8000)}});
  // Level 0 keeps the 8000 bytes from shrinking, so the data is sure to run over the first volume
  // and fill it to the last byte.
  ASSERT_TRUE(pack(dir / "small", 100, dir / "src/*", nullptr, 0));
  EXPECT_EQ(u32At(readFile(dir / "small.fst"), 16), 2112u);
  EXPECT_EQ(readFile(dir / "small.fst").size(), 2112u); // stored data fills it

  // 257 entries with room to spare: the 257th starts volume 1.
  std::map<std::string, std::string> many;
  // Names run from f1000 to f1256, all of one length. The volume size is practically unlimited
  // here, so the full offset table is the one reason to start another volume.
  for (int i = 0; i < 257; ++i) many["f" + std::to_string(1000 + i)] = std::to_string(i);
  sourceFolder(dir, many, "many");
  ASSERT_TRUE(pack(dir / "many", 0x7FFFFFFF, dir / "many/*"));
  const std::string v0 = readFile(dir / "many.fst"), v1 = readFile(dir / "many.f00");
  EXPECT_EQ(u32At(v0, 12), 256u);
  EXPECT_EQ(u32At(v0, 20), 1u);
  EXPECT_EQ(u32At(v1, 12), 1u);
  // The single entry of volume 1 sits directly behind the header: the 256th entry was complete, so
  // no continuation piece comes before it.
  EXPECT_EQ(u32At(v1, 32), 1056u);
  EXPECT_EQ(u32At(v1, 20), 0u);
  std::map<std::string, std::string> pyFiles;
  std::map<std::string, Listed> pyListing;
  readWithPython(dir, dir / "many", "fst", pyFiles, pyListing);
  EXPECT_EQ(pyFiles, many);
}

// A package whose last accepted volume announces a further one (a writer
// without the limit made it) is refused before any file is written, with the
// error the writer gives for too many volumes.
TEST(Pack, APackageOfTooManyVolumesIsRefusedBeforeExtracting) {
  ScratchDir dir;
  const std::string text = documentText(3, 3000);
  const std::string z = zlibOf(text);
  // The entry is complete, yet the volume says that more follow. The same bytes can serve for each
  // of the first 100 volumes, since none of them leaves an open stream.
  const std::string full = handVolume({{"a.txt", uint32_t(text.size()), z}}, 0x100000, true);
  writeFile(dir / "x.fst", full);
  // x.fst is volume 0 and f00 to f98 are volumes 1 to 99. With f99 below, volume 100, the package
  // has used up the extensions there are.
  for (int i = 0; i < 99; ++i) {
    char ext[16];
    std::snprintf(ext, sizeof ext, ".f%02d", i);
    writeFile(dir / ("x" + std::string(ext)), full);
  }
  // The last volume begins an entry that goes on into a volume 101.
  writeFile(dir / "x.f99", handVolume({{"b.txt", uint32_t(text.size()), z.substr(0, z.size() / 2)}},
                                      0x100000, true));

  vsPackReader reader((dir / "x.fst").c_str());
  ASSERT_FALSE(reader.isError()) << std::hex << reader.getCode();
  vCreateFolder((dir / "out").c_str());
  EXPECT_FALSE(reader.unpack((dir / "out").c_str(), "*", nullptr, 0));
  EXPECT_EQ(reader.getCode(), uint32_t(erPackVolume)) << std::hex << reader.getCode();
  // The value names the volume that would be needed next: x.f99 is 100, so 101.
  EXPECT_EQ(reader.getValue(), 101);
  // The hundred volumes before the last each hold an a.txt that could be extracted, so an empty
  // folder means the whole chain was checked ahead of the first write.
  EXPECT_TRUE(namesIn(dir / "out").empty());
}

TEST(Pack, UnpackStartsAtTheNamedVolumeAndStopsAfterTheListedNames) {
  ScratchDir dir;
  std::map<std::string, std::string> files;
  for (int i = 0; i < 8; ++i) files["doc" + std::to_string(i) + ".txt"] = randomBytes(10 + i, 1500);
  sourceFolder(dir, files);
  // A volume of 2112 bytes leaves 1056 for pieces, less than one 1500-byte file of noise, so each
  // entry runs over into at least one further volume.
  ASSERT_TRUE(pack(dir / "x", 2112, dir / "src/*"));
  ASSERT_GE(volumesOf(dir / "x"), 5);

  // Entries that begin in volume 2 (x.f01) and later.
  std::map<std::string, std::string> expected;
  {
    vsPackReader all((dir / "x.fst").c_str());
    std::map<std::string, int> volumeOf;
    for (int v = 0; v < volumesOf(dir / "x"); ++v) {
      char ext[16];
      std::snprintf(ext, sizeof ext, v == 0 ? ".fst" : ".f%02d", v - 1);
      const std::string bytes = readFile(dir / "x" + std::string(ext));
      for (uint32_t i = 0; i < u32At(bytes, 12); ++i) {
        const uint32_t at = u32At(bytes, 32 + 4 * i);
        // The name starts at offset 33 of the entry, after the 32-byte header and the length byte;
        // 1 is taken off for the closing zero, which the length includes.
        const std::string name = bytes.substr(at + 33, uint8_t(bytes[at + 32]) - 1);
        // An entry belongs to the volume it begins in. One that begins in volume 1 and goes on
        // into volume 2 is not expected, so a reader opened at x.f01 has to pass over the
        // continuation piece at its front.
        if (v >= 2) expected[name] = files[name];
      }
    }
  }
  ASSERT_FALSE(expected.empty());
  vsPackReader later((dir / "x.f01").c_str());
  ASSERT_FALSE(later.isError()) << std::hex << later.getCode();
  vCreateFolder((dir / "later").c_str());
  ASSERT_TRUE(later.unpack((dir / "later").c_str(), "*", nullptr, 0))
      << std::hex << later.getCode();
  EXPECT_EQ(filesIn(dir / "later"), expected);

  // Two names from the first volumes: the later volumes are never needed.
  for (int i = 3; i < 10; ++i) vRemoveFile((dir / ("x.f0" + std::to_string(i))).c_str());
  vsPackReader first((dir / "x.fst").c_str());
  vCreateFolder((dir / "two").c_str());
  // Names in the list match in either case, but the file is written under the name in the entry:
  // DOC1.TXT yields doc1.txt.
  ASSERT_TRUE(first.unpack((dir / "two").c_str(), "doc0.txt;DOC1.TXT", nullptr, 0))
      << std::hex << first.getCode();
  EXPECT_EQ(filesIn(dir / "two"),
            (std::map<std::string, std::string>{{"doc0.txt", files["doc0.txt"]},
                                                {"doc1.txt", files["doc1.txt"]}}));
}

TEST(Pack, UnsafeEntryNamesAreRefused) {
  struct Case {
    std::string name;
  };
  // Not only paths are refused. Names with list or pattern characters (a;b, a[1].txt), control
  // characters or quotes fail as well, and so does x..y, though its dots are no step to a parent
  // folder. The empty name is stored with length byte 1, just the closing zero.
  const Case cases[] = {{"../x"}, {"/etc/x"}, {"a\\..\\b"}, {"a/b"}, {".."},   {"c:x"}, {"x\x01"},
                        {"."},    {""},       {"a[1].txt"}, {"a;b"}, {"a\"b"}, {"x..y"}};
  for (const Case& c : cases) {
    SCOPED_TRACE("name '" + c.name + "'");
    ScratchDir dir;
    vCreateFolder((dir / "target").c_str());
    const std::string evil = "evil content";
    // A good entry comes first, so the test sees that the bad name ends the work at that point and
    // that what was extracted before it stays.
    writeFile(dir / "x.fst", handVolume({{"first.txt", 2, zlibOf("ok")},
                                         {c.name, uint32_t(evil.size()), zlibOf(evil)}},
                                        0x7FFFFFFF, false));
    vsPackReader reader((dir / "x.fst").c_str());
    ASSERT_FALSE(reader.isError());
    EXPECT_FALSE(reader.unpack((dir / "target").c_str(), nullptr, nullptr, 0));
    EXPECT_EQ(reader.getCode(), uint32_t(erPackFile));
    // Without a callback this only walks the package. Listing must refuse the name just as
    // unpacking does, so a caller never gets to see it.
    EXPECT_FALSE(reader.forEachEntry(nullptr, nullptr));
    EXPECT_EQ(reader.getCode(), uint32_t(erPackFile));
    // Nothing beside the package and the target folder, nothing but the
    // good entry inside it.
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"target/", "x.fst"}));
    EXPECT_EQ(filesIn(dir / "target"), (std::map<std::string, std::string>{{"first.txt", "ok"}}));
    EXPECT_FALSE(fileExists("/etc/x"));
  }
}

TEST(Pack, LinkInTheTargetFolderIsReplacedNotFollowed) {
  ScratchDir dir;
  writeFile(dir / "outside.txt", "keep me");
  vCreateFolder((dir / "target").c_str());
  ASSERT_EQ(::symlink((dir / "outside.txt").c_str(), (dir / "target/a.txt").c_str()), 0);
  // The entry has the name of the link, so writing through the link would overwrite outside.txt.
  writeFile(dir / "x.fst", handVolume({{"a.txt", 3, zlibOf("new")}}, 0x7FFFFFFF, false));
  vsPackReader reader((dir / "x.fst").c_str());
  ASSERT_TRUE(reader.unpack((dir / "target").c_str(), nullptr, nullptr, 0))
      << std::hex << reader.getCode();
  EXPECT_EQ(readFile(dir / "outside.txt"), "keep me");
  struct stat st;
  // lstat looks at the name itself; stat would follow a link and report a regular file even if the
  // link were still there.
  ASSERT_EQ(::lstat((dir / "target/a.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(readFile(dir / "target/a.txt"), "new");
}

// Each extracted file is synced before it takes its name and the folder
// after, so that a power cut after unpacking keeps every file it reported;
// a failed folder sync fails the unpacking.
TEST(Pack, EachExtractedFileAndItsNameReachTheDisk) {
  ScratchDir dir;
  writeFile(dir / "x.fst", handVolume({{"a.txt", 3, zlibOf("one")}, {"b.txt", 3, zlibOf("two")}},
                                      0x7FFFFFFF, false));
  vCreateFolder((dir / "out").c_str());
  {
    faultio::FaultIo io;
    vSetIo(&io);
    vsPackReader reader((dir / "x.fst").c_str());
    const bool unpacked = reader.unpack((dir / "out").c_str(), nullptr, nullptr, 0);
    // The I/O hook is global and io is a local object, so it is taken out before the ASSERT, which
    // could otherwise leave the test with a pointer to a dead object still installed.
    vSetIo(nullptr);
    ASSERT_TRUE(unpacked) << std::hex << reader.getCode();
    EXPECT_EQ(io.count(faultio::kRename), 2);
    // Two files give 2 * 2 syncs: a.txt, the folder, b.txt, the folder.
    EXPECT_EQ(io.count(faultio::kSync), 4) << "each file, then the folder after its rename";
  }
  faultio::FaultIo io;
  // The second sync is the one of the folder after a.txt took its name. The file's own data is
  // synced by then, so this singles out the name.
  io.failAt(faultio::kSync, 2);
  vSetIo(&io);
  vsPackReader reader((dir / "x.fst").c_str());
  const bool unpacked = reader.unpack((dir / "out").c_str(), nullptr, nullptr, 0);
  vSetIo(nullptr);
  EXPECT_FALSE(unpacked) << "the folder's failed sync is reported";
  // Shows that the planned fault really happened, so the refusal above does not come from some
  // other error.
  EXPECT_TRUE(io.failed());
}

TEST(Pack, UserStopMidExtractionRemovesThePartialFile) {
  ScratchDir dir;
  const std::string big = documentText(20, 200000);
  sourceFolder(dir, {{"a.txt", "first"}, {"b.txt", big}});
  // b.txt has to span volumes, so that the stop falls inside an entry whose stream is still open.
  ASSERT_TRUE(pack(dir / "x", 6000, dir / "src/*"));
  ASSERT_GE(volumesOf(dir / "x"), 3);
  vCreateFolder((dir / "out").c_str());
  ScriptedSink sink;
  int steps = 0;
  sink.answer = [&](uint32_t code, vProgressArg, vProgressArg) -> int32_t {
    // Steps are counted over both files. a.txt has 5 bytes and cannot use up 20 of them, so the
    // stop falls in b.txt.
    if (code == PROGRESS_STEP && ++steps == 20) return 0; // the user stops inside b.txt
    return 1;
  };
  vsPackReader reader((dir / "x.fst").c_str());
  EXPECT_FALSE(reader.unpack((dir / "out").c_str(), nullptr, &sink, 0));
  EXPECT_EQ(reader.getCode(), uint32_t(erUserBreak));
  // a.txt is whole; nothing of b.txt is left, not even under another name.
  EXPECT_EQ(filesIn(dir / "out"), (std::map<std::string, std::string>{{"a.txt", "first"}}));
  // namesIn also shows dot files, so a temporary file left behind under another name would fail
  // here.
  EXPECT_EQ(namesIn(dir / "out"), std::vector<std::string>{"a.txt"});
  // The notifications of a.txt came in order: announce, begin, steps, end.
  ASSERT_GE(sink.seen.size(), 3u);
  EXPECT_EQ(sink.seen[0], (std::pair<uint32_t, int32_t>{PROGRESS_LIST_TEXT, 1026}));
  EXPECT_EQ(sink.seen[1].first, uint32_t(PROGRESS_BEGIN));
}

TEST(Pack, UserStopWhilePackingTakesTheEntryBack) {
  ScratchDir dir;
  const std::map<std::string, std::string> files = {{"a.txt", documentText(30, 3000)},
                                                    {"b.bin", randomBytes(31, 60000)},
                                                    {"c.txt", "never packed"}};
  sourceFolder(dir, files);
  ScriptedSink sink;
  bool inB = false;
  int steps = 0;
  sink.answer = [&](uint32_t code, vProgressArg a, vProgressArg) -> int32_t {
    if (code == PROGRESS_LIST_TEXT)
      inB = std::string(reinterpret_cast<const char*>(a)).ends_with("b.bin");
    if (code == PROGRESS_STEP && inB && ++steps == 8) return 0; // several volumes into b.bin
    return 1;
  };
  {
    vsPackWriter writer((dir / "x").c_str(), 3000, nullptr);
    // Deleting is asked for on purpose: a run that was stopped must not delete a source, not even
    // a.txt, which was packed completely.
    EXPECT_FALSE(writer.pack((dir / "src/*").c_str(), vsPackWriter::packDeleteFiles, &sink, -1));
    EXPECT_EQ(writer.getCode(), uint32_t(erUserBreak));
  }
  // The package holds a.txt alone and reads cleanly; nothing was deleted.
  std::map<std::string, std::string> pyFiles;
  std::map<std::string, Listed> pyListing;
  // The Python reader follows the "more volumes" flag, so it passes only if the last remaining
  // volume no longer announces one and its table, count and bytes used fit a.txt alone.
  readWithPython(dir, dir / "x", "fst", pyFiles, pyListing);
  EXPECT_EQ(pyFiles, (std::map<std::string, std::string>{{"a.txt", files.at("a.txt")}}));
  EXPECT_EQ(filesIn(dir / "src"), files);
  // Each 3000-byte volume has 1944 bytes for pieces, so a.txt needs two volumes at most even if it
  // did not shrink. More would be leftovers of b.bin.
  EXPECT_LE(volumesOf(dir / "x"), 2);
}

TEST(Pack, StreamEndingAtTheEndOfAVolumeIsComplete) {
  const std::string a = randomBytes(40, 1500), b = documentText(41, 5000);
  // By hand: a fills volume 0 to its limit exactly; volume 1 begins with b.
  {
    ScratchDir dir;
    const std::string za = zlibOf(a), zb = zlibOf(b);
    // Volume header, piece header, name field (length byte, five letters, zero) and stream, with
    // not a byte to spare. The reader must see the end of a.dat from the zlib stream, not from the
    // volume, which announces a successor.
    const uint32_t limit = 1056 + 32 + 7 + uint32_t(za.size());
    ASSERT_GE(limit, 2112u);
    writeFile(dir / "x.fst", handVolume({{"a.dat", uint32_t(a.size()), za}}, limit, true));
    writeFile(dir / "x.f00", handVolume({{"b.txt", uint32_t(b.size()), zb}}, limit, false));
    ASSERT_EQ(readFile(dir / "x.fst").size(), limit);
    vsPackReader reader((dir / "x.fst").c_str());
    const auto listing = listEntries(reader);
    EXPECT_EQ(listing.at("a.dat").packed, za.size());
    EXPECT_EQ(listing.at("b.txt").packed, zb.size());
    vCreateFolder((dir / "out").c_str());
    ASSERT_TRUE(reader.unpack((dir / "out").c_str(), nullptr, nullptr, 0))
        << std::hex << reader.getCode();
    EXPECT_EQ(filesIn(dir / "out"),
              (std::map<std::string, std::string>{{"a.dat", a}, {"b.txt", b}}));
  }
  // The writer in the same position: a's stream ends exactly at the limit.
  {
    ScratchDir dir;
    sourceFolder(dir, {{"a.dat", a}});
    ASSERT_TRUE(pack(dir / "probe", 0x7FFFFFFF, dir / "src/*"));
    // A first package without a limit shows how large a volume with a.dat alone gets. Used as the
    // limit below, that size makes the stream end on the last byte of volume 0.
    const uint32_t limit = uint32_t(readFile(dir / "probe.fst").size());
    // A smaller limit would be raised to 2112 by the writer, and the stream would no longer end at
    // the edge.
    ASSERT_GE(limit, 2112u);
    writeFile(dir / "src/b.txt", b);
    ASSERT_TRUE(pack(dir / "x", limit, dir / "src/*"));
    const std::string v0 = readFile(dir / "x.fst"), v1 = readFile(dir / "x.f00");
    EXPECT_EQ(v0.size(), limit);
    EXPECT_EQ(u32At(v0, 20), 1u);
    EXPECT_EQ(u32At(v1, 12), 1u);
    EXPECT_EQ(u32At(v1, 32), 1056u); // b begins volume 1: no continuation of a
    std::map<std::string, std::string> pyFiles;
    std::map<std::string, Listed> pyListing;
    readWithPython(dir, dir / "x", "fst", pyFiles, pyListing);
    EXPECT_EQ(pyFiles, (std::map<std::string, std::string>{{"a.dat", a}, {"b.txt", b}}));
    vsPackReader reader((dir / "x.fst").c_str());
    EXPECT_EQ(listEntries(reader).at("a.dat").packed, pyListing["a.dat"].packed);
  }
}

TEST(Pack, DamagedStreamsAreRefused) {
  const std::string text = documentText(50, 3000);
  const std::string z = zlibOf(text);
  std::string badSum = z;
  // The last byte belongs to the Adler-32 checksum that closes a zlib stream, so the data still
  // inflates correctly and only the final check can notice.
  badSum.back() ^= 0x55;
  struct Case {
    const char* what;
    uint32_t size;
    std::string bytes;
    uint32_t code;
  };
  // Each case breaks one thing. Cutting 4 bytes removes just the checksum, and the sizes off by
  // one leave the stream intact but contradict the entry header, so the reader has to compare the
  // inflated length with the stated size in both directions.
  const Case cases[] = {
      {"trailer missing", uint32_t(text.size()), z.substr(0, z.size() - 4), erDearchive},
      {"checksum wrong", uint32_t(text.size()), badSum, erDearchive},
      {"bytes after the stream", uint32_t(text.size()), z + "junk", erDearchive},
      {"more data than the size", uint32_t(text.size() - 1), z, erDearchive},
      {"less data than the size", uint32_t(text.size() + 1), z, erDearchive},
      {"not zlib", uint32_t(text.size()), text, erDearchive},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    writeFile(dir / "x.fst", handVolume({{"a.txt", c.size, c.bytes}}, 0x7FFFFFFF, false));
    vCreateFolder((dir / "out").c_str());
    vsPackReader reader((dir / "x.fst").c_str());
    EXPECT_FALSE(reader.unpack((dir / "out").c_str(), nullptr, nullptr, 0));
    EXPECT_EQ(reader.getCode(), c.code) << std::hex << reader.getCode();
    // Part of the data inflates in several of these cases, so an empty folder means the partial
    // output was taken away again.
    EXPECT_TRUE(filesIn(dir / "out").empty());
  }
  // A damaged file can be skipped when the user says so; the rest comes out.
  ScratchDir dir;
  writeFile(dir / "x.fst", handVolume({{"bad.txt", uint32_t(text.size()), badSum},
                                       {"good.txt", uint32_t(text.size()), z}},
                                      0x7FFFFFFF, false));
  vCreateFolder((dir / "out").c_str());
  ScriptedSink sink;
  sink.answer = [](uint32_t code, vProgressArg, vProgressArg b) -> int32_t {
    // For message 0x102 the answer 3 skips the damaged file; other notifications get 1. unpack
    // then returns true although one entry was left out.
    return code == PROGRESS_MESSAGE && b == 0x102 ? 3 : 1;
  };
  vsPackReader reader((dir / "x.fst").c_str());
  EXPECT_TRUE(reader.unpack((dir / "out").c_str(), nullptr, &sink, 0))
      << std::hex << reader.getCode();
  EXPECT_EQ(filesIn(dir / "out"), (std::map<std::string, std::string>{{"good.txt", text}}));
}

TEST(Pack, DamagedVolumeHeadersAreRefused) {
  ScratchDir dir;
  const std::string good = handVolume({{"a.txt", 2, zlibOf("ok")}}, 0x7FFFFFFF, false);
  struct Case {
    const char* what;
    std::string bytes;
    uint32_t code;
  };
  std::string badMagic = good, manyEntries = good, badOffset = good,
              shortHeader = good.substr(0, 500);
  badMagic[0] = 'X';
  // Offset 12 holds the number of entries; 257 is one more than the table has slots for.
  manyEntries.replace(12, 4, le32(257));
  // The first slot should say 1056, where the entry really begins. The volume header is plausible
  // in itself, so the error is one of the entry, erPackFile, not of the volume.
  badOffset.replace(32, 4, le32(1057));
  const Case cases[] = {{"magic", badMagic, erPackVolume},
                        {"more than 256 entries", manyEntries, erPackVolume},
                        {"short header", shortHeader, erPackVolume},
                        {"offset off the entry", badOffset, erPackFile}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(dir / "x.fst", c.bytes);
    vsPackReader reader((dir / "x.fst").c_str());
    // Some damage is already found on opening, some only when the entries are walked. The test
    // accepts either moment and then checks the code.
    if (!reader.isError()) {
      EXPECT_FALSE(reader.forEachEntry(nullptr, nullptr));
    }
    EXPECT_EQ(reader.getCode(), c.code) << std::hex << reader.getCode();
  }
}

TEST(Pack, ReadingNeverCreatesAVolume) {
  ScratchDir dir;
  vsPackReader reader((dir / "missing").c_str());
  // Without a sink there is nobody to ask for the volume, so it is a plain open error, and
  // unpacking below fails too.
  EXPECT_EQ(reader.getCode(), uint32_t(erFileOpen));
  vCreateFolder((dir / "out").c_str());
  EXPECT_FALSE(reader.unpack((dir / "out").c_str(), nullptr, nullptr, 0));
  EXPECT_FALSE(fileExists(dir / "missing.fst"));
  // With a sink the missing volume is asked for; no answer ends unpacking.
  ScriptedSink sink;
  sink.answer = [](uint32_t code, vProgressArg, vProgressArg) -> int32_t {
    return code == PROGRESS_MESSAGE ? 0 : 1;
  };
  // Answering 0 to the request for a volume ends the work without an error: unpack returns true
  // though nothing was extracted. Callers cannot take true to mean that files came out.
  EXPECT_TRUE(reader.unpack((dir / "out").c_str(), nullptr, &sink, 0));
  ASSERT_EQ(sink.seen.size(), 1u);
  EXPECT_EQ(sink.seen[0], (std::pair<uint32_t, int32_t>{PROGRESS_MESSAGE, 0x200}));
  EXPECT_FALSE(fileExists(dir / "missing.fst"));
}

TEST(Pack, MissingVolumeIsAskedForAndFoundElsewhere) {
  ScratchDir dir;
  std::map<std::string, std::string> files;
  // Four files of 3000 random bytes at 4000 - 1056 = 2944 bytes a volume need at least five
  // volumes.
  for (int i = 0; i < 4; ++i) files["part" + std::to_string(i)] = randomBytes(60 + i, 3000);
  sourceFolder(dir, files);
  ASSERT_TRUE(pack(dir / "x", 4000, dir / "src/*"));
  const int volumes = volumesOf(dir / "x");
  ASSERT_GE(volumes, 3);
  // Volumes 1 and later are on "another disk".
  vCreateFolder((dir / "disk2").c_str());
  for (int v = 1; v < volumes; ++v) {
    char ext[16];
    std::snprintf(ext, sizeof ext, ".f%02d", v - 1);
    const std::string name = "x" + std::string(ext);
    ASSERT_TRUE(vMoveFile((dir / name).c_str(), (dir / ("disk2/" + name)).c_str()));
  }
  ScriptedSink sink;
  int asked = 0;
  sink.answer = [&](uint32_t code, vProgressArg a, vProgressArg b) -> int32_t {
    if (code != PROGRESS_MESSAGE) return 1;
    EXPECT_EQ(b, 0x200);
    // Leaves before the cast below: only for message 0x200 does the test take the argument to be a
    // vString.
    if (b != 0x200) return 0;
    // The argument points to the path the reader wants to open. The sink changes it in place and
    // returns 1, and the reader goes on with the new path.
    vString& path = *reinterpret_cast<vString*>(a);
    ++asked;
    path.assign((dir / "disk2/" + std::string(path.getFileName().c_str())).c_str());
    return 1;
  };
  vCreateFolder((dir / "out").c_str());
  vsPackReader reader((dir / "x.fst").c_str());
  ASSERT_TRUE(reader.unpack((dir / "out").c_str(), nullptr, &sink, 0))
      << std::hex << reader.getCode();
  // Several volumes were moved but only one question came, so the reader keeps looking in the
  // folder it was last pointed to.
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(filesIn(dir / "out"), files);
}

TEST(Pack, RewritingCutsAnOlderLongerVolume) {
  ScratchDir dir;
  sourceFolder(dir, {{"big.bin", randomBytes(70, 50000)}});
  ASSERT_TRUE(pack(dir / "x", 0x7FFFFFFF, dir / "src/*"));
  const size_t before = readFile(dir / "x.fst").size();
  sourceFolder(dir, {{"small.txt", "short"}}, "src2");
  ASSERT_TRUE(pack(dir / "x", 0x7FFFFFFF, dir / "src2/*"));
  const std::string v = readFile(dir / "x.fst");
  EXPECT_LT(v.size(), before);
  // The new package is shorter than the file it overwrites. If the old tail stayed, the bytes used
  // in the header would be less than the file size.
  EXPECT_EQ(u32At(v, 8), v.size());
  std::map<std::string, std::string> pyFiles;
  std::map<std::string, Listed> pyListing;
  readWithPython(dir, dir / "x", "fst", pyFiles, pyListing);
  EXPECT_EQ(pyFiles, (std::map<std::string, std::string>{{"small.txt", "short"}}));
}

TEST(Pack, SelfExtractingPackageCarriesItsStub) {
  ScratchDir dir;
  std::string stub = "MZ" + std::string(98, '\x90'); // 100 bytes of "program"
  writeFile(dir / "stub.bin", stub);
  const std::map<std::string, std::string> files = {{"a.txt", documentText(80, 9000)},
                                                    {"b.bin", randomBytes(81, 4000)}};
  sourceFolder(dir, files);
  ASSERT_TRUE(pack(dir / "x.EXE", 5000, dir / "src/*", nullptr, -1, (dir / "stub.bin").c_str()));
  const std::string v0 = readFile(dir / "x.EXE");
  // The writer changes only bytes 30 to 37 of the stub: the marker "FSFX" and the offset where the
  // volume header starts, which is the stub's length, 100. The bytes before and after must stay as
  // they were.
  EXPECT_EQ(v0.substr(0, 30), stub.substr(0, 30));
  EXPECT_EQ(v0.substr(30, 4), "FSFX");
  EXPECT_EQ(u32At(v0, 34), 100u);
  EXPECT_EQ(v0.substr(38, 62), stub.substr(38, 62));
  EXPECT_EQ(u32At(v0, 100), kMagic);
  // The first entry therefore lies at 100 + 1056 = 1156.
  EXPECT_EQ(u32At(v0, 100 + 32), 100u + 1056); // offsets count from the start of the file

  std::map<std::string, std::string> pyFiles;
  std::map<std::string, Listed> pyListing;
  readWithPython(dir, dir / "x", "EXE", pyFiles, pyListing);
  EXPECT_EQ(pyFiles, files);
  vsPackReader reader((dir / "x.EXE").c_str());
  ASSERT_FALSE(reader.isError()) << std::hex << reader.getCode();
  vCreateFolder((dir / "out").c_str());
  // The names are lower case already, so the flag must leave them as they are.
  ASSERT_TRUE(reader.unpack((dir / "out").c_str(), "*", nullptr, vsPackReader::unpackLowerCase));
  EXPECT_EQ(filesIn(dir / "out"), files);
  // A stub too small to carry the marker is refused.
  writeFile(dir / "tiny.bin", "MZ");
  vsPackWriter tiny((dir / "y.EXE").c_str(), 5000, (dir / "tiny.bin").c_str());
  EXPECT_EQ(tiny.getCode(), uint32_t(erPackVolume));
  EXPECT_FALSE(fileExists(dir / "y.EXE"));
}

TEST(Pack, OwnVolumesAreLeftOutNamesLowerCasedPackedFilesDeleted) {
  ScratchDir dir;
  // Cyrillic letters in code page 1251: lower-casing that knew only ASCII would change the
  // extension and leave the rest of the name.
  const std::string upper = vToCp1251("ЗАКОН.TXT"), lower = vToCp1251("закон.txt");
  sourceFolder(dir, {{upper, "text"}, {"skip.me", "kept"}});
  ScriptedSink sink;
  sink.answer = [](uint32_t code, vProgressArg a, vProgressArg) -> int32_t {
    if (code != PROGRESS_LIST_TEXT) return 1;
    // The answer 3 to the announcement of a file leaves that file out while packing goes on.
    return std::string(reinterpret_cast<const char*>(a)).ends_with("skip.me") ? 3 : 1;
  };
  {
    // The package lies among the files it packs: its own volumes are left out.
    vsPackWriter writer((dir / "src/pkg").c_str(), 2112, nullptr);
    ASSERT_TRUE(writer.pack((dir / "src/*").c_str(), vsPackWriter::packDeleteFiles, &sink, 9));
    // Counts bytes of the packed files: the 4 of "text". Neither the 4 bytes of the skipped file
    // nor the package's own volume are included.
    EXPECT_EQ(writer.getProcessed(), 4u);
  }
  // The packed file is gone, the skipped one stays.
  EXPECT_EQ(namesIn(dir / "src"), (std::vector<std::string>{"pkg.fst", "skip.me"}));
  vsPackReader reader((dir / "src/pkg").c_str());
  vCreateFolder((dir / "out").c_str());
  ASSERT_TRUE(
      reader.unpack((dir / "out").c_str(), nullptr, nullptr, vsPackReader::unpackLowerCase));
  // The entry was packed under its upper-case name; unpackLowerCase changes it on the way out.
  EXPECT_EQ(filesIn(dir / "out"), (std::map<std::string, std::string>{{lower, "text"}}));
}
