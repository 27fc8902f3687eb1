#include "foundation/vcodepage.h"
#include "foundation/vcodepagestream.h"
#include "foundation/vinifile.h"
#include "foundation/vstream.h"
#include "stream_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "codec_oracle.h"

namespace fs = std::filesystem;

namespace {

struct TempDir {
  fs::path path;
  TempDir() {
    std::string templ = (fs::temp_directory_path() / "vini-XXXXXX").string();
    path = ::mkdtemp(templ.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string file(const char* name) const { return (path / name).string(); }
};

std::string writtenForm(vIniFile& ini) {
  vMemStream out(0, 1024);
  ini.setModified(true);
  EXPECT_TRUE(ini.write(&out));
  return std::string(reinterpret_cast<const char*>(out.getBuffer()), out.getContentSize());
}

std::string get(vIniFile& ini, const char* s, const char* k) {
  return ini.getString(s, k, "<none>").c_str();
}

} // namespace

TEST(IniFile, ReadsTheTextFormat) {
  const std::string text =
      "x=1\r\n"
      "; comment before any section\n"
      "[A]\r\n"
      "  k = v  \r\n"
      "K2=first\n"
      "k2=second\n"
      "noequals\n"
      "; a comment\n"
      "\n"
      "q1=\"quoted value\"\n"
      "q2='a b'\n"
      "q3=\"mixed'\n"
      "eq=a=b\n"
      "[]\n"
      "lost=1\n"
      "[A]\n"
      "k=second section\n"
      "[b]\n"
      "last=no newline at end";
  vMemStream* src = memOf(text);
  vIniFile ini(src);
  delete src;
  struct Case {
    const char* section;
    const char* key;
    const char* expect;
  };
  const Case cases[] = {
      {"A", "x", "<none>"},        // lines before the first section are ignored
      {"A", "k", "v"},             // trimmed around key and value
      {"a", "K", "v"},             // section and key without regard to case
      {"A", "k2", "first"},        // the first line of a key wins
      {"A", "noequals", ""},       // no '=': an empty value
      {"A", "q1", "quoted value"}, // enclosing quotes go
      {"A", "q2", "a b"},
      {"A", "q3", "\"mixed'"}, // unlike quotes stay
      {"A", "eq", "a=b"},      // split at the first '='
      {"", "lost", "<none>"},  // a section without a name is dropped
      {"B", "last", "no newline at end"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(get(ini, c.section, c.key), c.expect) << c.section << "/" << c.key;
  }
  EXPECT_EQ(ini.getCount(), 3u);
  EXPECT_EQ(ini.findSection("A"), ini.item(0)); // of two sections of one name, the first

  // Written back: sorted keys, quoted lines in double quotes, CR LF, no comments.
  vMemStream* small = memOf("[A]\nq2='a b'\nK=1\n");
  vIniFile copy(small);
  delete small;
  EXPECT_EQ(writtenForm(copy), "[A]\r\nK=1\r\nq2=\"a b\"\r\n\r\n");
}

TEST(IniFile, KeysWithoutRegardToCaseIncludingCyrillic) {
  vIniFile ini(static_cast<vStream*>(nullptr));
  ini.setString(vToCp1251("Раздел").c_str(), vToCp1251("Ключ").c_str(), "1");
  ini.setString("Common", "MaxLogSize", "100");
  EXPECT_EQ(get(ini, vToCp1251("РАЗДЕЛ").c_str(), vToCp1251("ключ").c_str()), "1");
  EXPECT_EQ(get(ini, "COMMON", "maxlogsize"), "100");
  EXPECT_TRUE(ini.setString("common", "MAXLOGSIZE", "200")); // the section existed: no new one
  EXPECT_EQ(ini.getCount(), 2u);
  EXPECT_EQ(ini.findSection("Common")->getCount(), 1u);
  EXPECT_EQ(get(ini, "Common", "MaxLogSize"), "200");
  EXPECT_EQ(ini.findSection("Commo"), nullptr);
}

TEST(IniFile, QuotingAndBinaryValuesRoundTrip) {
  TempDir dir;
  const std::string path = dir.file("round.ini");
  struct Case {
    const char* name;
    std::string value;
    std::string expect; // what reading it back gives
  };
  const Case cases[] = {
      {"plain", "plain value", "plain value"},
      {"own double quotes", "\"x\"", "\"x\""},
      {"own apostrophes", "'y'", "'y'"},
      {"quote at one end", "\"open", "\"open"},
      {"unlike quotes", "\"a'", "\"a'"},
      {"two quotes only", "\"\"", "\"\""},
      {"blanks around", "  padded  ", "padded"},
      {"inner equals and semicolon", "a=b;c", "a=b;c"},
      {"line break inside", "one\r\ntwo", "one  two"},
      {"1251 text", vToCp1251("Значение «в кавычках»"), vToCp1251("Значение «в кавычках»")},
  };
  const std::string bin1 = oracle::randomBytes(300, 11);
  const std::string bin2("\x12\xAB", 2);
  {
    vIniFile ini(path.c_str());
    for (const Case& c : cases) ini.setString("Values", c.name, c.value.c_str());
    ini.setBinary("Bin", "random", bin1.data(), uint32_t(bin1.size()));
    ini.setBinary("Bin", "two", bin2.data(), 2);
    ini.setInt("Num", "neg", -123456);
    ini.setBool("Num", "flag", true);
    EXPECT_EQ(get(ini, "Bin", "two"), "CBLK");
    ASSERT_TRUE(ini.save());
    EXPECT_FALSE(ini.isModified());
  }
  // The own-quotes value is written with two pairs around it.
  EXPECT_NE(oracle::readFile(path).find("own double quotes=\"\"x\"\"\r\n"), std::string::npos);
  vIniFile back(path.c_str());
  for (const Case& c : cases) EXPECT_EQ(get(back, "Values", c.name), c.expect) << c.name;
  for (const auto& [key, bytes] : {std::pair{"random", bin1}, std::pair{"two", bin2}}) {
    void* block = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(back.getBinary("Bin", key, &block, &size)) << key;
    EXPECT_EQ(std::string(static_cast<char*>(block), size), bytes) << key;
    vFree(block);
  }
  EXPECT_EQ(back.getInt("Num", "neg", 0), -123456);
  EXPECT_TRUE(back.getBool("Num", "flag", false));
}

TEST(IniFile, TypedGettersAndBinaryErrors) {
  vMemStream* src = memOf(
      "[S]\nyes=yes\nTRUE=TRUE\none=1\nno=No\nzero=0\ntwo=2\nnum= 42 \nbad=x42\n"
      "odd=CBL\nempty=\nlow=AA\n");
  vIniFile ini(src);
  delete src;
  struct BoolCase {
    const char* key;
    bool def;
    bool expect;
  };
  const BoolCase bools[] = {
      {"yes", false, true},  {"TRUE", false, true}, {"one", false, true},  {"no", true, false},
      {"zero", true, false}, {"two", true, true},   {"two", false, false}, {"missing", true, true},
  };
  for (const BoolCase& c : bools)
    EXPECT_EQ(ini.getBool("S", c.key, c.def), c.expect) << c.key << " " << c.def;
  EXPECT_EQ(ini.getInt("S", "num", -1), 42);
  EXPECT_EQ(ini.getInt("S", "bad", -1), -1);
  EXPECT_EQ(ini.getInt("S", "missing", 7), 7);
  for (const char* key : {"odd", "empty", "missing"}) {
    void* block = reinterpret_cast<void*>(1);
    uint32_t size = 1;
    EXPECT_FALSE(ini.getBinary("S", key, &block, &size)) << key;
    EXPECT_EQ(block, nullptr) << key;
  }
  void* block = nullptr;
  uint32_t size = 0;
  ASSERT_TRUE(ini.getBinary("S", "low", &block, &size));
  EXPECT_EQ(size, 1u);
  EXPECT_EQ(*static_cast<uint8_t*>(block), 0);
  vFree(block);
}

TEST(IniFile, Cp866FileIsDetectedAndReadRight) {
  TempDir dir;
  const std::string utf8 =
      "; настройки модуля\n"
      "[Модуль]\n"
      "Название=Законодательство Российской Федерации\n"
      "Описание=Федеральные законы, указы Президента, постановления Правительства\n"
      "Путь=C:\\ДАННЫЕ\\ЗАКОНЫ\n"
      "[Поиск]\n"
      "Поле=Вид документа\n";
  struct Case {
    const char* codePage;
    bool oem;
  };
  const Case cases[] = {{"CP866", true}, {"CP1251", false}};
  for (const Case& c : cases) {
    const std::string path = dir.file((std::string(c.codePage) + ".ini").c_str());
    bool ok = false;
    oracle::writeFile(path, oracle::run(std::string("iconv -f UTF-8 -t ") + c.codePage, utf8, &ok));
    ASSERT_TRUE(ok) << "iconv";
    const std::string before = oracle::readFile(path);
    {
      vIniFile ini(path.c_str());
      EXPECT_EQ(ini.wasOem(), c.oem) << c.codePage;
      EXPECT_EQ(get(ini, vToCp1251("модуль").c_str(), vToCp1251("НАЗВАНИЕ").c_str()),
                vToCp1251("Законодательство Российской Федерации"))
          << c.codePage;
      EXPECT_EQ(get(ini, vToCp1251("Модуль").c_str(), vToCp1251("Путь").c_str()),
                vToCp1251("C:\\ДАННЫЕ\\ЗАКОНЫ"))
          << c.codePage;
      EXPECT_EQ(get(ini, vToCp1251("Поиск").c_str(), vToCp1251("Поле").c_str()),
                vToCp1251("Вид документа"))
          << c.codePage;
    }
    // Unchanged: not rewritten (the comment and the code page stay).
    EXPECT_EQ(oracle::readFile(path), before) << c.codePage;
    {
      vIniFile ini(path.c_str());
      ini.setString("Extra", "k", "v");
    }
    // Changed: written back in 1251.
    vIniFile again(path.c_str());
    EXPECT_FALSE(again.wasOem()) << c.codePage;
    EXPECT_EQ(get(again, vToCp1251("Поиск").c_str(), vToCp1251("Поле").c_str()),
              vToCp1251("Вид документа"))
        << c.codePage;
    EXPECT_EQ(oracle::readFile(path).find("; "), std::string::npos) << c.codePage;
  }
}

TEST(IniFile, CodePageDecision) {
  struct Case {
    const char* name;
    std::string bytes;
    bool oem;
  };
  std::string few1251;
  for (int i = 0; i < 25; ++i) few1251 += vToCp1251("Ты"); // 0xD2 0xFB: no 866 letter
  few1251 += std::string(10, char(0x85));                  // 10 letter bytes in the 866 reading
  const Case cases[] = {
      {"50 letters of 1251, 10 of 866", few1251, false},
      {"only 866 capitals", std::string(20, char(0x8F)), true},
      {"nothing Cyrillic", "plain ascii text", false},
  };
  for (const Case& c : cases) {
    vCodePageStream cp(nullptr);
    cp.count(c.bytes.data(), uint32_t(c.bytes.size()));
    EXPECT_EQ(cp.isOem(), c.oem) << c.name;
    cp.reset();
    EXPECT_EQ(cp.total866() + cp.total1251(), 0u) << c.name;
  }
}

TEST(IniFile, SavingGoesThroughATemporaryFile) {
  TempDir dir;
  const std::string path = dir.file("settings.ini");
  oracle::writeFile(path, "[S]\r\nk=old\r\n\r\n");
  ::chmod(path.c_str(), 0640);
  {
    vIniFile ini(path.c_str());
    ini.deleteSection("S");
    EXPECT_TRUE(ini.save()); // deleting alone does not mark the file changed
  }
  EXPECT_EQ(oracle::readFile(path), "[S]\r\nk=old\r\n\r\n");
  {
    vIniFile ini(dir.file("settings").c_str()); // ".ini" is added
    EXPECT_EQ(get(ini, "S", "k"), "old");
    ini.setString("S", "k", "new");
  }
  EXPECT_EQ(oracle::readFile(path), "[S]\r\nk=new\r\n\r\n");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u); // the permissions of the replaced file
  size_t files = 0;
  for (auto& e : fs::directory_iterator(dir.path)) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1u); // no temporary file left behind

  // A folder that cannot be written: false, still modified, nothing created.
  vIniFile ini(dir.file("no/such/folder/x.ini").c_str());
  ini.setString("S", "k", "v");
  EXPECT_FALSE(ini.save());
  EXPECT_TRUE(ini.isModified());
  ini.setModified(false);
}

TEST(IniFile, OverlongLineEndsTheReading) {
  std::string text = "[S]\na=1\nb=" + std::string(vIniFile::maxLineLength + 10, 'x') + "\nc=3\n";
  vMemStream* src = memOf(text);
  vIniFile ini(src);
  delete src;
  EXPECT_EQ(get(ini, "S", "a"), "1");
  EXPECT_EQ(get(ini, "S", "b"), "<none>");
  EXPECT_EQ(get(ini, "S", "c"), "<none>");
}

TEST(IniFile, FileNames) {
  TempDir dir;
  vIniFile ini(static_cast<vStream*>(nullptr));
  ini.setString("S", "k", "v");
  const std::string cwd = fs::current_path().string();
  struct Case {
    const char* given;
    std::string expect;
  };
  const Case cases[] = {
      {"rel/name", cwd + "/rel/name.ini"},
      {"/abs/x/../y.cfg", "/abs/y.cfg"},
  };
  for (const Case& c : cases) {
    ini.assignFileName(c.given);
    EXPECT_EQ(std::string(ini.getFileName().c_str()), c.expect) << c.given;
    EXPECT_TRUE(ini.isModified()) << c.given; // assigning does not save
  }
  // setFileName takes the name as given and saves at once.
  const std::string path = dir.file("given.cfg");
  EXPECT_TRUE(ini.setFileName(path.c_str()));
  EXPECT_FALSE(ini.isModified());
  EXPECT_EQ(oracle::readFile(path), "[S]\r\nk=v\r\n\r\n");
}
