/*
 * Exercises directory enumeration against real folders on disk, since masks, entry order, rights
 * and links depend on the file system. Fixture tests start from an empty temporary folder, fill it
 * as needed, then run a flat or a recursive enumerator over it and compare what it delivers. Two
 * helpers collect the names, one as the enumerator gives them, the other as paths cut down to the
 * part below the temporary folder. The expected lists are order-sensitive, and folders appear in
 * them with a trailing separator.
 */
#include "foundation/vdirenum.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A fresh folder per test, removed afterwards (by the shell's rm, not by the
// code under test).
class vDirEnumTree : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = std::string(::testing::TempDir()) + "vdirenumXXXXXX";
    // mkdtemp replaces the X's inside the buffer itself, so tmpl holds the real folder name only
    // after this call and root is copied from it afterwards.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + root + "'").c_str()); }
  // The parent folder must already exist, since the stream creates only the file.
  void file(const std::string& rel, const std::string& content = "x") {
    std::ofstream(root + "/" + rel) << content;
  }
  void folder(const std::string& rel) {
    ASSERT_EQ(::mkdir((root + "/" + rel).c_str(), 0755), 0) << rel;
  }

  // Names are kept in the order of delivery, unsorted, so the expected lists also pin down the
  // enumerator's case-blind order, as in abc, ac, B.TXT, c.doc.
  std::vector<std::string> list(const std::string& mask, uint32_t kinds) {
    std::vector<std::string> out;
    vDirEnum e((root + "/" + mask).c_str(), kinds);
    while (e.next()) out.push_back(e.getName().c_str());
    return out;
  }
  std::vector<std::string> walk(const std::string& mask, uint32_t kinds) {
    std::vector<std::string> out;
    vDirTreeEnum e((root + "/" + mask).c_str(), kinds);
    while (e.next()) {
      std::string p = e.getPath().c_str();
      // The extra 1 drops the separator after root: with root "/tmp/x", "/tmp/x/alpha/a1.txt"
      // becomes "alpha/a1.txt".
      out.push_back(p.substr(root.size() + 1));
    }
    return out;
  }
  std::string root;
};

using Names = std::vector<std::string>;
constexpr uint32_t kAll = vDirEnum::kindFiles | vDirEnum::kindFolders;

TEST_F(vDirEnumTree, MasksAndKinds) {
  // Some names come in near pairs to show a mask that takes too much: "##" needs two digits, so
  // 1a.dat must fail beside 12.dat, and "?" needs one character, so ac must fail beside abc.
  file("a.txt");
  file("B.TXT");
  file("c.doc");
  file("README");
  file("12.dat");
  file("1a.dat");
  file("abc");
  file("ac");
  folder("sub.d");
  folder("zz");

  // kindInvert turns the mask match round but stays within the kinds asked for: sub.d and zz match
  // neither mask, yet they are absent because kindFolders is not set.
  struct Case {
    const char* mask;
    uint32_t kinds;
    Names expect;
  } const cases[] = {
      // "*.*" takes names without extension too, and ".." but never "."
      {"*.*",
       kAll,
       {"../", "12.dat", "1a.dat", "a.txt", "abc", "ac", "B.TXT", "c.doc", "README", "sub.d/",
        "zz/"}},
      {"*",
       vDirEnum::kindFiles,
       {"12.dat", "1a.dat", "a.txt", "abc", "ac", "B.TXT", "c.doc", "README"}},
      {"*", vDirEnum::kindFolders, {"../", "sub.d/", "zz/"}},
      {"*.*", vDirEnum::kindFolders, {"../", "sub.d/", "zz/"}},
      {"*.txt", vDirEnum::kindFiles, {"a.txt", "B.TXT"}}, // case-blind
      {"a?c", vDirEnum::kindFiles, {"abc"}},
      {"##.dat", vDirEnum::kindFiles, {"12.dat"}},
      {"*.txt;*.doc", vDirEnum::kindFiles, {"a.txt", "B.TXT", "c.doc"}},
      {"*.txt;*.doc",
       vDirEnum::kindFiles | vDirEnum::kindInvert,
       {"12.dat", "1a.dat", "abc", "ac", "README"}},
      {"*.", vDirEnum::kindFiles, {"abc", "ac", "README"}},
      {"README", vDirEnum::kindFiles, {"README"}},
      {"nothing*", kAll, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(list(c.mask, c.kinds), c.expect) << "mask " << c.mask << " kinds " << c.kinds;
}

TEST_F(vDirEnumTree, EntryFieldsAndPaths) {
  file("data.bin", std::string(1234, 'z'));
  file("run.exe");
  folder("dir");
  ASSERT_EQ(::chmod((root + "/data.bin").c_str(), 0444), 0);
  struct stat st;
  ASSERT_EQ(::stat((root + "/data.bin").c_str(), &st), 0);

  vDirEnum e((root + "/*.*").c_str(), kAll);
  std::vector<vDirEntry> seen;
  std::vector<std::string> paths;
  while (e.next()) {
    seen.push_back(e.getEntry());
    paths.push_back(e.getPath().c_str());
  }
  // Asserted rather than expected, because the fixed indexes below would read past the end of a
  // shorter list.
  ASSERT_EQ(seen.size(), 4u); // "..", data.bin, dir, run.exe
  EXPECT_EQ(e.getFolder(), root.c_str());

  const vDirEntry& data = seen[1];
  EXPECT_EQ(data.name, "data.bin");
  EXPECT_EQ(data.kind, vDirEntry::kindFile);
  EXPECT_EQ(data.size, 1234u);
  vDateTime mtime;
  ASSERT_TRUE(mtime.fromTime(st.st_mtime));
  EXPECT_EQ(data.time.getSeconds(), mtime.getSeconds());
  EXPECT_TRUE(data.rights & vDirEntry::rightRead);
  // Root may write whatever the mode bits say, so for it a missing write right cannot be demanded.
  if (::geteuid() != 0) {
    EXPECT_FALSE(data.rights & vDirEntry::rightWrite) << "read-only file";
  }

  EXPECT_EQ(seen[2].kind, vDirEntry::kindFolder);
  EXPECT_EQ(paths[2], root + "/dir/") << "a folder's path ends with the separator";
  EXPECT_TRUE(seen[3].rights & vDirEntry::rightExecute) << "EXE extension";
  EXPECT_EQ(paths[3], root + "/run.exe");
}

TEST_F(vDirEnumTree, MissingFolderYieldsNothing) {
  vDirEnum e((root + "/nope/*.*").c_str(), kAll);
  // A folder that does not exist counts as an empty listing, not as an error.
  EXPECT_FALSE(e.next());
  EXPECT_FALSE(e.isError());
  vDirTreeEnum t((root + "/nope/*.*").c_str(), kAll);
  EXPECT_FALSE(t.next());
}

TEST_F(vDirEnumTree, TreeWalkVisitsOwnEntriesFirstThenEachSubtreeInTurn) {
  file("top1.txt");
  file("top2.txt");
  folder("alpha");
  file("alpha/a1.txt");
  folder("alpha/deep");
  file("alpha/deep/d1.txt");
  file("alpha/a2.log");
  folder("beta");
  file("beta/b1.txt");
  folder("zeta.skip"); // its name does not match "*.txt": still descended into
  file("zeta.skip/z1.txt");

  EXPECT_EQ(walk("*.txt", vDirEnum::kindFiles),
            (Names{"top1.txt", "top2.txt", "alpha/a1.txt", "alpha/deep/d1.txt", "beta/b1.txt",
                   "zeta.skip/z1.txt"}));
  // A folder's own entries come out completely before its first subtree opens: beta/ and
  // zeta.skip/ precede alpha/../, and alpha/deep/../ still comes before beta/../.
  EXPECT_EQ(walk("*", vDirEnum::kindFolders),
            (Names{"../", "alpha/", "beta/", "zeta.skip/", "alpha/../", "alpha/deep/",
                   "alpha/deep/../", "beta/../", "zeta.skip/../"}))
      << "\"..\" of every folder is listed but never descended into";
}

TEST_F(vDirEnumTree, TreeWalkDoesNotFollowLinkedFolders) {
  folder("real");
  file("real/r.txt");
  ASSERT_EQ(::symlink((root + "/real").c_str(), (root + "/loop").c_str()), 0);
  // Following "loop" would deliver r.txt a second time under another path, and "up" leads back to
  // root, so a walk that followed it would go round again.
  ASSERT_EQ(::symlink(root.c_str(), (root + "/real/up").c_str()), 0); // a cycle
  EXPECT_EQ(walk("*.txt", vDirEnum::kindFiles), (Names{"real/r.txt"}));
  // The link is listed as what it points to.
  EXPECT_EQ(list("*", kAll), (Names{"../", "loop/", "real/"}));
}

TEST_F(vDirEnumTree, BoundedWalkEndsAtItsDepthOrEntryBound) {
  // d1/d2/d3/d4, each level with one file; the root also holds five files.
  std::string path;
  for (int level = 1; level <= 4; ++level) {
    // Level 2 turns "d1" into "d1/d2". The parent was made one pass earlier, which is needed
    // because mkdir creates only the last part of a path.
    path += (path.empty() ? "" : "/") + std::string("d") + std::to_string(level);
    folder(path);
    file(path + "/f.txt");
  }
  for (int i = 0; i < 5; ++i) file("r" + std::to_string(i) + ".txt");
  struct Case {
    const char* what;
    uint32_t depth, entries;
    // Depth 2: the five r files and d1/f.txt make 6, then meeting d3 ends the walk while d2 is
    // still being listed, so d2's own file is not delivered. Entries 10: the root uses eight (".",
    // "..", d1, r0 to r4) and the "." and ".." of d1 the last two, so only the root's 5 files come
    // out.
    size_t files; // files delivered before the end
    vDirTreeEnum::Limit limit;
    std::string where; // the folder the bound names, below root
  };
  // Every folder also lists "." and ".." (two entries each).
  const Case cases[] = {
      {"no bounds", 0, 0, 9, vDirTreeEnum::limitNone, ""},
      {"depth 4 holds the whole tree", 4, 0, 9, vDirTreeEnum::limitNone, ""},
      {"depth 2: d2 lists d3 before its file", 2, 0, 6, vDirTreeEnum::limitDepth, "/d1/d2/d3"},
      {"depth 0 is no bound", 0, 1000, 9, vDirTreeEnum::limitNone, ""},
      {"entries: the root's eight, then two of d1", 3, 10, 5, vDirTreeEnum::limitEntries, "/d1"},
  };
  for (const Case& c : cases) {
    vDirTreeEnum e((root + "/*.txt").c_str(), vDirEnum::kindFiles);
    e.setLimits(c.depth, c.entries);
    size_t files = 0;
    while (e.next()) ++files;
    EXPECT_EQ(files, c.files) << c.what;
    EXPECT_EQ(e.getLimit(), c.limit) << c.what;
    if (c.limit != vDirTreeEnum::limitNone) {
      EXPECT_EQ(std::string(e.getLimitFolder().c_str()), root + c.where) << c.what;
    }
    EXPECT_FALSE(e.next()) << c.what << ": an ended walk stays ended";
  }
}

TEST_F(vDirEnumTree, CloseFindRestartsAndSetSearchAdoptsAListing) {
  file("one");
  file("two");
  vDirEnum e((root + "/*").c_str(), vDirEnum::kindFiles);
  ASSERT_TRUE(e.next());
  EXPECT_EQ(e.getName(), "one");
  // Without the close the next call would go on to "two".
  e.closeFind();
  ASSERT_TRUE(e.next());
  EXPECT_EQ(e.getName(), "one") << "a closed search starts again";

  // A search prepared elsewhere replaces the running one.
  vWinFileSystem fs;
  // Created before openFind, so the adopted listing contains it. That "one" is delivered again
  // shows that the position of the earlier search is gone.
  file("three");
  vFindHandle h = fs.openFind(root.c_str());
  ASSERT_NE(h, nullptr);
  e.setSearch(h);
  Names got;
  while (e.next()) got.push_back(e.getName().c_str());
  EXPECT_EQ(got, (Names{"one", "three", "two"}));
}

TEST(vHasWildcards, Table) {
  struct Case {
    const char* text;
    bool expect;
  } const cases[] = {{"a*", true}, {"a?", true}, {"##", true}, {"plain.txt", false}, {"", false}};
  for (const Case& c : cases) EXPECT_EQ(vHasWildcards(c.text), c.expect) << c.text;
  // Null is treated like an empty text.
  EXPECT_FALSE(vHasWildcards(nullptr));
}

} // namespace
