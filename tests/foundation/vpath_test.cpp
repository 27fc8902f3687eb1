/*
 * Checks how vString splits, joins, resolves and relativises paths, and how the mask matchers and
 * the case-blind file lookup decide. Most tests walk a table, building fresh strings for each case
 * so that one call cannot change the input of the next. A style flag on the string decides which
 * characters separate: Windows style takes both slashes and knows drives, Unix style takes only
 * '/'. The flag must therefore be set before a path call. Real directories matter only to the test
 * without a base and to the lookup test.
 */
#include "foundation/vstring.h"

#include "foundation/vcodepage.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

// Shows strings as text in failure messages.
static void PrintTo(const vString& s, std::ostream* os) {
  *os << '"' << s.c_str() << '"';
}

namespace {

// A string built from text starts in Windows style, which the drive-letter tables rely on, so Unix
// cases switch it first.
vString unixStyle(const char* s) {
  vString v(s);
  v.setUnixStyle(true);
  return v;
}

} // namespace

// A separator that is itself the root survives removal: without it, "C:\" would name the current
// directory of the drive. An empty string gets no separator, which would turn it into the root.
TEST(Path, TrailingSeparator) {
  struct Case {
    const char* in;
    bool unix;
    const char* removed;
    const char* added;
  };
  const Case cases[] = {
      {"C:\\", false, "C:\\", "C:\\"},
      {"\\", false, "\\", "\\"},
      {"C:\\dir\\", false, "C:\\dir", "C:\\dir\\"},
      {"C:\\dir", false, "C:\\dir", "C:\\dir\\"},
      {"C:/dir/", false, "C:/dir", "C:/dir/"}, // '/' accepted in Windows style
      {"", false, "", ""},
      {"/", true, "/", "/"},
      {"/a/", true, "/a", "/a/"},
      {"a\\", true, "a\\", "a\\/"}, // a backslash is a name character in Unix style
      {"C:/", true, "C:", "C:/"},   // no drives in Unix style
  };
  for (const Case& c : cases) {
    vString r(c.in), a(c.in);
    r.setUnixStyle(c.unix);
    a.setUnixStyle(c.unix);
    EXPECT_EQ(r.removeTrailingSeparator(), c.removed) << c.in;
    EXPECT_EQ(a.addTrailingSeparator(), c.added) << c.in;
  }
}

// Only a dot inside the file name starts an extension, so "dir.d" contributes none. For ".profile"
// the functions differ: getPathWithoutExtension cuts at the leading dot and gives an empty string,
// while getBaseName keeps the whole name. "C:file" splits after the colon, but "C:" alone counts
// as a file name.
TEST(Path, PartsOfAPath) {
  struct Case {
    const char* path;
    const char* extension;
    const char* fileName;
    const char* directory;
    const char* withoutExtension;
    const char* baseName;
  };
  const Case cases[] = {
      {"C:\\dir.d\\file", "", "file", "C:\\dir.d\\", "C:\\dir.d\\file", "file"},
      {"name.tar.gz", "gz", "name.tar.gz", "", "name.tar", "name.tar"},
      {".profile", "", ".profile", "", "", ".profile"},
      {"C:file", "", "file", "C:", "C:file", "file"},
      {"C:\\a\\b.c", "c", "b.c", "C:\\a\\", "C:\\a\\b", "b"},
      {"C:\\a\\b.c.d", "d", "b.c.d", "C:\\a\\", "C:\\a\\b.c", "b.c"},
      {"C:", "", "C:", "", "C:", "C:"},
      {"dir/sub/f.txt", "txt", "f.txt", "dir/sub/", "dir/sub/f", "f"},
      {"", "", "", "", "", ""},
  };
  for (const Case& c : cases) {
    vString p(c.path);
    EXPECT_EQ(p.getExtension(), c.extension) << c.path;
    EXPECT_EQ(p.getFileName(), c.fileName) << c.path;
    EXPECT_EQ(p.getDirectory(), c.directory) << c.path;
    EXPECT_EQ(p.getPathWithoutExtension(), c.withoutExtension) << c.path;
    EXPECT_EQ(p.getBaseName(), c.baseName) << c.path;
  }
  // In Unix style the colon is an ordinary name character. The directory part inherits the style,
  // so later path calls on it split by the same rules.
  vString u = unixStyle("/srv/C:x");
  EXPECT_EQ(u.getFileName(), "C:x");
  EXPECT_TRUE(u.getDirectory().isUnixStyle());
}

// setExtension replaces from the last dot of the file name; addExtension acts only when that name
// has no dot at all. ".profile" and "a." thus stay as they are under addExtension, although
// getExtension finds nothing in ".profile".
TEST(Path, SetAndAddExtension) {
  struct Case {
    const char* path;
    const char* set;
    const char* add;
  };
  const Case cases[] = {
      {"file", "file.txt", "file.txt"},
      {"a.doc", "a.txt", "a.doc"},
      {"dir.d\\file", "dir.d\\file.txt", "dir.d\\file.txt"},
      {".profile", ".txt", ".profile"},
      {"a.", "a.txt", "a."},
  };
  for (const Case& c : cases) {
    vString s(c.path), a(c.path);
    EXPECT_EQ(s.setExtension("txt"), c.set) << c.path;
    EXPECT_EQ(a.addExtension("txt"), c.add) << c.path;
  }
}

// A path with a leading separator or a drive ignores the base, yet its dot parts are still
// resolved. Climbing stops at the root: "..\..\..\x" on "C:\a" uses one step to drop "a", and the
// other two have no effect. A path ending in "." or ".." names a directory, so the result ends in
// a separator.
TEST(Path, MakeFullPath) {
  struct Case {
    const char* path;
    const char* base;
    bool unix;
    const char* expect;
  };
  const Case cases[] = {
      {"..\\x", "C:\\a\\b", false, "C:\\a\\x"},
      {"x\\.\\y", "C:\\a", false, "C:\\a\\x\\y"},
      {"..\\..\\..\\x", "C:\\a", false, "C:\\x"},
      {"a\\b\\..\\c", "C:\\", false, "C:\\a\\c"},
      {"\\dir\\..\\x", "C:\\base", false, "\\x"},     // '\dir' is full
      {"C:dir\\.\\f", "D:\\base", false, "C:dir\\f"}, // 'C:dir' is full
      {"f.", "C:\\a", false, "C:\\a\\f"},
      {".", "C:\\a", false, "C:\\a\\"},
      {"b\\..", "C:\\a", false, "C:\\a\\"}, // a final ".." climbs too
      {"x", "C:\\a\\", false, "C:\\a\\x"},
      {"../x", "C:/a/b", false, "C:/a/x"}, // '/' accepted in Windows style
      {"../x", "/srv/ftp", true, "/srv/x"},
      {"/../x", nullptr, true, "/x"},
      {"./a/./b", "/r", true, "/r/a/b"},
  };
  for (const Case& c : cases) {
    vString p(c.path);
    p.setUnixStyle(c.unix);
    // The base may be null when the path is already full; streaming a null char pointer is
    // undefined, hence the substitute text in the message.
    EXPECT_EQ(p.makeFullPath(c.base), c.expect) << c.path << " on " << (c.base ? c.base : "(none)");
    EXPECT_EQ(p.isUnixStyle(), c.unix) << c.path;
  }
}

TEST(Path, MakeFullPathWithoutBase) {
  char cwd[2048];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  vString p("x");
  p.makeFullPath();
  // Without a base the current directory is used, and the Windows-style string joins with a
  // backslash even after a directory written with '/'.
  EXPECT_EQ(p, (std::string(cwd) + "\\x").c_str());

  // Unix style needs a base: reported, and the path stays.
  static int reports;
  // A static counter can be reached by a lambda without captures, and it is reset here because it
  // keeps its value if the test is repeated in one process.
  reports = 0;
  vAssertSink prev = vSetAssertSink([](const char*) { ++reports; });
  vString u = unixStyle("rel");
  u.makeFullPath();
  // The former sink returns before the checks, so later reports no longer reach this counter.
  vSetAssertSink(prev);
  EXPECT_EQ(u, "rel");
  EXPECT_EQ(reports, 1);
}

// With always false, the relative form is taken only if it is shorter. "C:\x\f" seen from "C:\a"
// would be "..\x\f", six characters against six, so the full path stays; "C:\aaaa\x\f" shrinks
// from eleven to six. Paths on different drives have no relative form and stay full.
TEST(Path, MakeRelativePath) {
  struct Case {
    const char* path;
    const char* base;
    bool always;
    const char* expect;
  };
  const Case cases[] = {
      {"C:\\a\\b\\f.txt", "C:\\a\\c", true, "..\\b\\f.txt"},
      {"C:\\a\\b\\f.txt", "C:\\a", true, "b\\f.txt"},
      {"C:\\a\\b\\f.txt", "D:\\x", true, "C:\\a\\b\\f.txt"},
      {"C:\\a\\c", "C:\\a\\c", true, ".\\"},
      {"C:\\a\\c", "C:\\a\\c", false, ".\\"},
      {"c:\\A\\B\\f.txt", "C:\\a", true, "B\\f.txt"}, // case-blind
      {"C:\\x\\f", "C:\\a\\b\\c\\d", true, "..\\..\\..\\..\\x\\f"},
      {"C:\\x\\f", "C:\\a\\b\\c\\d", false, "C:\\x\\f"}, // not shorter: full kept
      {"C:\\x\\f", "C:\\a", false, "C:\\x\\f"},
      {"C:\\aaaa\\x\\f", "C:\\aaaa\\b", false, "..\\x\\f"},
      {"b\\f", "C:\\a", true, "b\\f"},
      {"C:\\a\\b\\f", "C:/a/c", true, "..\\b\\f"}, // '/' accepted in Windows style
  };
  for (const Case& c : cases) {
    vString p(c.path);
    EXPECT_EQ(p.makeRelativePath(c.base, c.always), c.expect) << c.path << " on " << c.base;
  }
  vString u = unixStyle("/srv/a/b");
  EXPECT_EQ(u.makeRelativePath("/srv/c", true), "../a/b");

  EXPECT_EQ(vString::commonPrefixLength("abcd", "ABxd"), 2);
  // Code page 1251 has one byte per letter, so three equal letters give 3. The letter ё lies
  // outside the run of the other Cyrillic letters, so its case pair needs separate handling.
  EXPECT_EQ(vString::commonPrefixLength(vToCp1251("ёлка").c_str(), vToCp1251("ЁЛКИ").c_str()), 3);
  EXPECT_EQ(vString::commonPrefixLength("ab", "ab"), 2);
}

// '?' takes exactly one character, '#' one digit and '*' any run, even an empty one. Once the text
// is used up, one remaining star still matches but two do not, as "abc*" and "abc**" show. "*.*"
// demands a real dot.
TEST(Path, Masks) {
  struct Case {
    const char* mask;
    const char* text;
    bool blind, exact;
  };
  const Case cases[] = {
      {"*.txt", "A.TXT", true, false},
      {"*.txt", "a.txt", true, true},
      {"a?c", "abc", true, true},
      {"a?c", "ac", false, false},
      {"##.doc", "12.doc", true, true},
      {"##.doc", "1a.doc", false, false},
      {"abc*", "abc", true, true},
      {"abc**", "abc", false, false},
      {"*", "", true, true},
      {"", "", true, true},
      {"", "a", false, false},
      {"a*b*c", "aXbYbZc", true, true},
      {"*b", "abab", true, true},
      {"*?", "", false, false},
      {"*#", "file7", true, true},
      {"*#", "file", false, false},
      {"law*.mdf", "LAW01.MDF", true, false},
      {"*.*", "noext", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vStrMatchMask(c.mask, c.text, false), c.blind) << c.mask << " / " << c.text;
    EXPECT_EQ(vStrMatchMask(c.mask, c.text, true), c.exact)
        << c.mask << " / " << c.text << " exact";
  }
  std::string cyr = vToCp1251("*.ДОК"), file = vToCp1251("акт.док");
  EXPECT_TRUE(vStrMatchMask(cyr.c_str(), file.c_str()));

  // Here the third argument inverts the answer instead of asking for exact case as in
  // vStrMatchMask; matchMask below follows the list form.
  EXPECT_TRUE(vStrMatchMaskList("*.doc;*.rtf", "x.rtf"));
  EXPECT_FALSE(vStrMatchMaskList("*.doc;*.rtf", "x.rtf", true));
  EXPECT_FALSE(vStrMatchMaskList("*.doc;*.rtf", "x.txt"));
  EXPECT_TRUE(vStrMatchMaskList("*.doc;*.rtf", "x.txt", true));
  EXPECT_TRUE(vString("X.RTF").matchMask("*.doc;*.rtf"));
  EXPECT_FALSE(vString("X.RTF").matchMask("*.doc;*.rtf", true));

  const char* t = "abcABC";
  EXPECT_EQ(vStrFindChar(t, 'B', false), t + 1);
  EXPECT_EQ(vStrFindChar(t, 'B', true), t + 4);
  // '?' as the sought character matches whatever comes first.
  EXPECT_EQ(vStrFindChar(t, '?', true), t);
  EXPECT_EQ(vStrFindChar(t, 'z', false), nullptr);
}

// Needs a file system that tells case apart, since "law.Dbd" and "law.dbd" must be two files.
// Asked for "LAW.DBD", the lookup finds no exact name and takes "law.Dbd", because 'D' sorts
// before 'd'. A failed lookup hands back the path as asked.
TEST(Path, FindPathNoCase) {
  char tmpl[] = "/tmp/vpathXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string root = tmpl;
  ASSERT_EQ(mkdir((root + "/Data").c_str(), 0700), 0);
  std::ofstream(root + "/Data/LAW.MDF") << "x";
  std::ofstream(root + "/Data/law.Dbd") << "x";
  std::ofstream(root + "/Data/law.dbd") << "x";

  struct Case {
    std::string asked;
    bool found;
    std::string expect;
  };
  const Case cases[] = {
      {root + "/data/law.mdf", true, root + "/Data/LAW.MDF"},
      {root + "\\DATA\\Law.Mdf", true, root + "/Data/LAW.MDF"},
      {root + "/Data/LAW.MDF", true, root + "/Data/LAW.MDF"},
      {root + "/data/law.dbd", true, root + "/Data/law.dbd"}, // the exact name wins
      {root + "/data/LAW.DBD", true, root + "/Data/law.Dbd"}, // first in byte order
      {root + "/data", true, root + "/Data"},
      {root + "/data/missing.mdf", false, root + "/data/missing.mdf"},
  };
  for (const Case& c : cases) {
    vString out;
    EXPECT_EQ(vFindPathNoCase(c.asked.c_str(), out), c.found) << c.asked;
    EXPECT_EQ(std::string(out.c_str()), c.expect) << c.asked;
    EXPECT_TRUE(out.isUnixStyle()) << c.asked;
  }
  vString out;
  EXPECT_FALSE(vFindPathNoCase(nullptr, out));

  std::string cmd = "rm -rf '" + root + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

TEST(Path, MaskWithManyStarsStaysFast) {
  // Every star has many candidate positions and the match fails at the very
  // end: a plain backtracking walk would try exponentially many splits.
  std::string mask;
  // Forty "*a" pairs followed by "*b" need a final 'b', which 300 letters 'a' lack. No time limit
  // is checked, so a slow matcher would show up as a hang.
  for (int i = 0; i < 40; ++i) mask += "*a";
  mask += "*b";
  std::string text(300, 'a');
  EXPECT_FALSE(vStrMatchMask(mask.c_str(), text.c_str()));
  text += 'b';
  EXPECT_TRUE(vStrMatchMask(mask.c_str(), text.c_str()));
}
