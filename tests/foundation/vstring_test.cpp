/*
 * Checks the library's string class on 1251 text: construction and storage, editing, comparison,
 * search, case mapping, code page conversion, formatting and tokens. Many tests build a table of
 * cases and loop over it, streaming the case name or operands so that a failure shows its row.
 * Cyrillic literals enter through vs or cp and results come back through u8, so the source stays
 * UTF-8 while the class sees single bytes. The two code page tests take their expected values from
 * Python's codecs and need /usr/bin/python3.
 */
#include "foundation/vstring.h"

#include "foundation/vcodepage.h"
#include "common/test_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

// Shows strings as text in failure messages.
static void PrintTo(const vString& s, std::ostream* os) {
  *os << '"' << s.c_str() << '"';
}

namespace {

// Cyrillic literals are written in UTF-8 and compared in 1251.
using test_text::cp;
vString vs(const char* utf8) {
  return vString(cp(utf8).c_str());
}
// The reverse of vs, so that an expected value can stay a UTF-8 literal.
std::string u8(const vString& s) {
  return vFromCp1251(s.c_str());
}

// Runs a Python program and returns its standard output as 256 numbers.
std::vector<int> python256(const std::string& program) {
  // The program stands inside shell double quotes, so it must hold no double quote, dollar sign or
  // backtick; the callers quote with apostrophes only. Its line breaks pass through unchanged.
  std::string cmd = "/usr/bin/python3 -c \"" + program + "\"";
  std::vector<int> out;
  FILE* p = popen(cmd.c_str(), "r");
  // A failed start gives an empty vector, as does a program that prints nothing; the callers' size
  // check catches both.
  if (!p) return out;
  int v;
  while (fscanf(p, "%d", &v) == 1) out.push_back(v);
  pclose(p);
  return out;
}

} // namespace

TEST(String, ConstructionAndStorage) {
  vString d;
  EXPECT_EQ(d.getLength(), 0);
  // The count includes the terminator, so an empty string counts 1.
  EXPECT_EQ(d.getCount(), 1);
  EXPECT_EQ(d.getLimit(), 128);
  EXPECT_EQ(d.getSeparator(), '\\');

  std::string t200(200, 'x');
  vString big(t200.c_str());
  // 200 characters and the terminator do not fit the default 128, so the limit becomes exactly
  // what is needed.
  EXPECT_EQ(big.getLimit(), 201);
  EXPECT_EQ(big.getLength(), 200);

  struct Case {
    const char* name;
    vString s;
    const char* text;
  };
  const Case cases[] = {
      {"zero character", vString(char(0)), ""},
      {"character", vString('q'), "q"},
      {"null text", vString(static_cast<const char*>(nullptr)), ""},
      {"buffer and length", vString("abcdef", 3), "abc"},
      {"null buffer", vString(nullptr, 5), ""},
      {"capacity 0", vString(0, 10), ""},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(c.s.c_str(), c.text) << c.name;
    EXPECT_EQ(c.s.getCount(), int32_t(strlen(c.text)) + 1) << c.name;
  }
  // Even capacity 0 leaves room for the terminator.
  EXPECT_EQ(vString(0, 10).getLimit(), 1);

  vString a;
  a = static_cast<const char*>(nullptr);
  EXPECT_TRUE(a.isEmpty());
  a = 'z';
  EXPECT_EQ(a, "z");
  a = char(0);
  EXPECT_TRUE(a.isEmpty());
}

TEST(String, DirectBufferWritesAndTruncate) {
  vString s("hello world");
  std::strcpy(s.getBuffer(), "hi");
  // Text written straight into the buffer does not change the stored length; this call measures it
  // again up to the terminator, here from 11 to 2.
  s.updateLength();
  EXPECT_EQ(s.getLength(), 2);
  s = "abcdef";
  s.truncate(3);
  EXPECT_EQ(s, "abc");
  // Truncating beyond the end changes nothing and does not pad.
  s.truncate(10);
  EXPECT_EQ(s, "abc");
  s.clear();
  EXPECT_EQ(s.getCount(), 1);
}

TEST(String, AssignAppendAndConcatenation) {
  vString a("ab");
  a.setUnixStyle(true);
  // The result takes its style from the left string. Where the left operand is a plain text or
  // character, the style comes from the string on the right, as with l below.
  vString r = a + "cd";
  EXPECT_EQ(r, "abcd");
  EXPECT_TRUE(r.isUnixStyle());
  vString unix("y");
  unix.setUnixStyle(true);
  vString l = "x" + unix;
  EXPECT_EQ(l, "xy");
  EXPECT_TRUE(l.isUnixStyle());
  EXPECT_TRUE(('c' + unix).isUnixStyle());
  vString win("w");
  EXPECT_FALSE((win + unix).isUnixStyle());
  EXPECT_EQ(win + unix + '!', "wy!");

  vString s;
  s.assign(unix);
  EXPECT_TRUE(s.isUnixStyle());
  s.assign(s); // self: unchanged
  EXPECT_EQ(s, "y");
  s.append(static_cast<const char*>(nullptr));
  s.appendChar(0);
  EXPECT_EQ(s, "y");

  // Appending a string to itself and growth past the 1024 step.
  vString g("0123456789");
  // Each pass doubles the text: 10 * 2^9 = 5120. The source lies in the very buffer that has to
  // grow, so append must not read it through a pointer that the growth has made stale.
  for (int i = 0; i < 9; ++i) g.append(g);
  EXPECT_EQ(g.getLength(), 5120);
  // This match spans the seam between the first two copies: the 9 at index 9, then 0123.
  EXPECT_EQ(g.find("90123"), 9);
  // The pointer leads to the last ten of 5120 characters, again inside the buffer being extended.
  g.append(g.c_str() + 5110); // a tail of its own text
  EXPECT_EQ(g.getLength(), 5130);
  EXPECT_EQ(g.right(10), "0123456789");

  vString growing;
  // The 128th character needs 129 places with its terminator, one more than the default limit, so
  // the buffer grows by one step of 1024.
  for (int i = 0; i < 128; ++i) growing.appendChar('a');
  EXPECT_EQ(growing.getLimit(), 128 + 1024);
}

TEST(String, AddInsertsAtTheFront) {
  vString s("bc");
  EXPECT_TRUE(s.add('a'));
  EXPECT_EQ(s, "abc");
  s.add(0);
  EXPECT_EQ(s, "abc");
}

TEST(String, InsertFill) {
  vString s("abc");
  EXPECT_TRUE(s.insertFill('-', 1, 2));
  EXPECT_EQ(s, "a--bc");
  // A position equal to the length is allowed and appends.
  EXPECT_TRUE(s.insertFill('+', 5, 1));
  EXPECT_EQ(s, "a--bc+");
  // Filling with the zero character puts a terminator at index 2, which cuts off the rest.
  EXPECT_TRUE(s.insertFill(0, 2, 5));
  EXPECT_EQ(s, "a-");
  // The length is now 2, so position 3 is refused: the error value holds the position and the text
  // stays as it was.
  EXPECT_FALSE(s.insertFill('x', 3, 1));
  EXPECT_EQ(s.getCode(), uint32_t(erArrayIndex));
  EXPECT_EQ(s.getValue(), 3);
  EXPECT_EQ(s, "a-");
}

TEST(String, Comparison) {
  struct Case {
    const char* a;
    const char* b;
    int exact, noCase;
  };
  const Case cases[] = {
      {"a", "b", -1, -1},     {"b", "a", 1, 1},      {"abc", "abc", 0, 0},
      {"abc", "ABC", 1, 0},   {"ab", "abc", -1, -1}, {"abc", "ab", 1, 1},
      {"ёлка", "ЁЛКА", 1, 0}, {"я", "z", 1, 1}, // unsigned bytes: 0xFF > 'z'
      {"Ё", "А", -1, -1},                       // 0xA8 < 0xC0
      {"", "", 0, 0},
  };
  for (const Case& c : cases) {
    vString a = vs(c.a);
    std::string b = cp(c.b);
    EXPECT_EQ(a.compare(b.c_str()), c.exact) << c.a << " vs " << c.b;
    EXPECT_EQ(a.compareNoCase(b.c_str()), c.noCase) << c.a << " vs " << c.b;
  }
  EXPECT_TRUE(vString("x") == "x");
  EXPECT_TRUE("x" == vString("x"));
  EXPECT_TRUE(vString("x") != vString("y"));
}

TEST(String, Search) {
  vString s("abcabc");
  struct Case {
    const char* name;
    int32_t got, expect;
  };
  // The optional last index of findLast bounds the whole match, not just its start: in "abab" the
  // second "ab" covers 2..3, so a bound of 2 yields 0 and a bound of 3 yields 2. Searching for the
  // zero character finds the terminator, at 6 here. The findFirstOf row compares with 0 first, so
  // it checks only that something was found.
  const Case cases[] = {
      {"find c from 3", s.find("c", 3), 5},
      {"find c from 7", s.find("c", 7), -1},
      {"find from length", s.find("c", 6), -1},
      {"find missing", s.find("x"), -1},
      {"findLast ab in abab", vString("abab").findLast("ab"), 2},
      {"findLast overlapping", vString("aaaa").findLast("aa"), 2},
      {"findLast within 0..2", vString("abab").findLast("ab", 2), 0},
      {"findLast within 0..3", vString("abab").findLast("ab", 3), 2},
      {"findLast missing", s.findLast("x"), -1},
      {"findCharFrom", s.findCharFrom('b', 2), 4},
      {"findCharFrom length+1", vString("x").findCharFrom('x', 2), -1},
      {"findCharFrom zero", s.findCharFrom(0), 6},
      {"findLastChar", s.findLastChar('a'), 3},
      {"findLastChar at or before", s.findLastChar('a', 2), 0},
      {"findLastChar none", s.findLastChar('z'), -1},
      {"findFirstOf yes", s.findFirstOf("xc") >= 0, 1},
      {"findFirstOf no", s.findFirstOf("xyz"), -1},
      {"findNoCase latin", vString("Hello World").findNoCase("WORLD"), 6},
      {"findNoCase cyrillic", vs("Съешь ЁЛКУ").findNoCase(cp("ёлку").c_str()), 6},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expect) << c.name;
}

TEST(String, Parts) {
  vString h("hello");
  h.setUnixStyle(true);
  struct Case {
    const char* name;
    vString got;
    const char* expect;
  };
  // A count of -1 means up to the end, and a count that is too large is cut to what is there. A
  // start at the length or below zero gives an empty string. Each part must also carry the style
  // of h.
  const Case cases[] = {
      {"mid 1,3", h.mid(1, 3), "ell"},     {"mid 3,-1", h.mid(3, -1), "lo"},
      {"mid 5,2", h.mid(5, 2), ""},        {"mid -1,2", h.mid(-1, 2), ""},
      {"mid 2,100", h.mid(2, 100), "llo"}, {"left 2", h.left(2), "he"},
      {"left 9", h.left(9), "hello"},      {"right 3", h.right(3), "llo"},
      {"right 5", h.right(5), "hello"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.got, c.expect) << c.name;
    EXPECT_TRUE(c.got.isUnixStyle()) << c.name;
  }
}

TEST(String, CaseOfAll256BytesAgreesWithPython) {
  // Python's own case mapping of each 1251 character, written back to 1251
  // (a character without a 1251 counterpart, or the unassigned 0x98, stays).
  const char* program =
      "import sys\n"
      "for f in ('upper', 'lower'):\n"
      "    for b in range(256):\n"
      "        try:\n"
      "            c = bytes([b]).decode('cp1251'); m = getattr(c, f)()\n"
      "            r = m.encode('cp1251')[0] if len(m) == 1 else b\n"
      "        except (UnicodeDecodeError, UnicodeEncodeError):\n"
      "            r = b\n"
      "        print(r)\n";
  std::vector<int> py = python256(program);
  // Stops the test before the loops index py. The upper-case results fill 0..255 and the
  // lower-case ones 256..511.
  ASSERT_EQ(py.size(), 512u) << "python3 did not run";

  // The system's case rule covers Russian letters and Latin a-z only; the
  // other Cyrillic letters of 1251 (Serbian, Macedonian, Ukrainian,
  // Belarusian) and Latin-1 signs are left as they are. Their pairs:
  const std::string unchangedUpper =
      "\x80\x81\x83\x8A\x8C\x8D\x8E\x8F\x90\x9A\x9C\x9D\x9E\x9F"
      "\xA1\xA2\xA3\xA5\xAA\xAF\xB2\xB3\xB4\xBA\xBC\xBD\xBE\xBF";
  for (int b = 0; b < 256; ++b) {
    unsigned char up = vCharUpper(b), low = vCharLower(b);
    bool outside = unchangedUpper.find(char(b)) != std::string::npos;
    if (outside) {
      EXPECT_EQ(up, b) << "upper of " << b;
      EXPECT_EQ(low, b) << "lower of " << b;
      // Keeps the exception list honest: a byte belongs there only if Python changes it in at
      // least one direction.
      EXPECT_TRUE(py[b] != b || py[256 + b] != b) << b << " is a cased letter for Python";
    } else {
      EXPECT_EQ(up, py[b]) << "upper of " << b;
      EXPECT_EQ(low, py[256 + b]) << "lower of " << b;
    }
  }

  // The string operations use the same rule.
  std::string all;
  // Starts at 1 because a zero byte would end the text, hence the index b - 1 below.
  for (int b = 1; b < 256; ++b) all += char(b);
  vString u(all.c_str()), l(all.c_str());
  u.toUpper();
  l.toLower();
  for (int b = 1; b < 256; ++b) {
    EXPECT_EQ((unsigned char)u.c_str()[b - 1], vCharUpper(b)) << b;
    EXPECT_EQ((unsigned char)l.c_str()[b - 1], vCharLower(b)) << b;
  }
}

TEST(String, OemTablesAgreeWithPython) {
  // 1251 -> 866 and 866 -> 1251 through Python's codecs; '?' where the other
  // page has no such character.
  const char* program =
      "for src, dst in (('cp1251', 'cp866'), ('cp866', 'cp1251')):\n"
      "    for b in range(256):\n"
      "        try:\n"
      "            print(bytes([b]).decode(src).encode(dst, errors='replace')[0])\n"
      "        except UnicodeDecodeError:\n"
      "            print(63)\n";
  std::vector<int> py = python256(program);
  ASSERT_EQ(py.size(), 512u) << "python3 did not run";
  for (int b = 0; b < 256; ++b) {
    // The first 256 numbers are for 1251 to 866, the next 256 for the way back.
    EXPECT_EQ(vCharToOem(b), py[b]) << "1251->866 of " << b;
    EXPECT_EQ(vCharToAnsi(b), py[256 + b]) << "866->1251 of " << b;
  }
  // Each of these characters exists in both pages, so the round trip restores the text.
  vString s = vs("Привет, Ёлка!");
  s.toOem();
  EXPECT_EQ(std::string(s.c_str()), "\x8F\xE0\xA8\xA2\xA5\xE2, \xF0\xAB\xAA\xA0!");
  s.toAnsi();
  EXPECT_EQ(u8(s), "Привет, Ёлка!");
}

TEST(String, CapitalizeTrimPad) {
  struct Case {
    const char* name;
    vString got;
    const char* expect; // UTF-8
  };
  // In padCenter five fill characters are split 2 and 3, the odd one going to the right. Trimming
  // removes control characters such as 0x01 but keeps 0xA0, which a signed comparison with the
  // blank would wrongly take as smaller. A text of a single character comes out of
  // capitalizeSentences in lower case.
  const Case cases[] = {
      {"capitalize", vs("ПРИВЕТ. как дела.  ещё").capitalizeSentences(), "Привет. Как дела.  Ещё"},
      {"capitalize one char", vs("Я").capitalizeSentences(), "я"},
      {"capitalize trailing point", vs("A. ").capitalizeSentences(), "A. "},
      {"trim", vString(" \t a b \r\n").trim(), "a b"},
      {"trimLeft", vString("  a ").trimLeft(), "a "},
      {"trimRight", vString("  a ").trimRight(), "  a"},
      {"trim blanks only", vString(" \x01 ").trim(), ""},
      {"trim keeps 0xA0", vString("\xA0x").trim(), "\xC2\xA0x"},
      {"padCenter", vString("ab").padCenter(7, '*'), "**ab***"},
      {"padLeft shorter width", vString("abc").padLeft(2, ' '), "abc"},
      {"padLeft", vString("7").padLeft(3, '0'), "007"},
      {"padRight", vString("ab").padRight(4, '.'), "ab.."},
  };
  for (const Case& c : cases) EXPECT_EQ(u8(c.got), c.expect) << c.name;

  vString wide("x");
  // Padding to 500 goes past the default limit of 128, so the buffer has to grow.
  wide.padRight(500, '-');
  EXPECT_EQ(wide.getLength(), 500);
}

TEST(String, FormatAndMessages) {
  vString s("old");
  s.format(10004, "x");
  EXPECT_EQ(u8(s), "Ошибка чтения файла x.");
  s.format(10021, long(-3));
  EXPECT_EQ(u8(s), "Ошибка доступа к элементу массива. Элемент -3 не найден. ");
  // An unknown number empties the string instead of leaving the earlier message in it.
  s.format(10024, "ignored"); // no message: empty
  EXPECT_TRUE(s.isEmpty());
  s.format("%s-%05d", "a", 42);
  EXPECT_EQ(s, "a-00042");

  std::string longText(10000, 'k');
  longText += "end";
  s.format("[%s]", longText.c_str());
  // 10003 characters and two brackets: long results are not cut.
  EXPECT_EQ(s.getLength(), 10005);
  EXPECT_EQ(s.right(4), "end]");

  EXPECT_TRUE(s.loadResource(10023));
  EXPECT_EQ(u8(s), "Операция прервана пользователем.");
  EXPECT_FALSE(s.loadResource(11000));
  EXPECT_TRUE(s.isEmpty());
  // Loading does not format, so the placeholder is still in the text.
  EXPECT_EQ(u8(vLoadResourceString(50006)), "Не найдены файлы модуля %s.");
  EXPECT_TRUE(vLoadResourceString(1).isEmpty());
}

TEST(String, Tokens) {
  vString s("a,,b");
  vString t;
  EXPECT_TRUE(s.nextToken(t, ","));
  EXPECT_EQ(t, "a");
  // A run of separators counts as one, so no empty token comes between the commas.
  EXPECT_TRUE(s.nextToken(t, ","));
  EXPECT_EQ(t, "b");
  EXPECT_FALSE(s.nextToken(t, ","));
  EXPECT_EQ(t, "b"); // out unchanged when the cursor is outside
  EXPECT_EQ(s.getCursor(), nullptr);

  vString line(" key = value ;");
  std::vector<std::string> got;
  while (line.nextToken(t, " =;")) got.push_back(t.c_str());
  EXPECT_EQ(got, (std::vector<std::string>{"key", "value"}));

  // Taking tokens leaves the text itself intact, so the cursor can be set back and the separators
  // are still there.
  line.setCursor(1);
  EXPECT_STREQ(line.getCursor(), "key = value ;");
  line.setCursor(100);
  EXPECT_EQ(line.getCursor(), nullptr);
  EXPECT_FALSE(line.nextToken(t, " "));

  vString trailing("a,");
  EXPECT_TRUE(trailing.nextToken(t, ","));
  // Unlike the exhausted string above, the cursor still stands inside, just after the comma. The
  // call therefore searches, finds nothing and empties the output.
  EXPECT_FALSE(trailing.nextToken(t, ","));
  EXPECT_TRUE(t.isEmpty());

  int32_t n = -1;
  const char* text = ";;ab;c";
  // Returns a pointer into the text itself and the token's length through n: two separators are
  // skipped, then "ab" gives 2.
  const char* start = vStrTokenSpan(text, ";", &n);
  EXPECT_EQ(start, text + 2);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(vStrTokenSpan(nullptr, ";", &n), nullptr);
  EXPECT_EQ(n, 0);
}
