// The users dialog's core: the text report against a golden text written by
// hand and read back through iconv, the delete walk's answers, the sort of
// the rows, the prefix change, the list read from and written to its stream,
// and the exports' files (their code page through iconv, their permissions).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "admin/vusersdlgcore.h"
#include "foundation/vcodepage.h"
#include "foundation/vdatetime.h"
#include "foundation/vfilestream.h"
#include "foundation/vstream.h"

namespace {

namespace fs = std::filesystem;

vSecUser* addUser(vSecUserList& list, const char* login, const char* fullName, const char* prefix,
                  uint32_t id) {
  auto* u = new vSecUser;
  u->setFields(login, vToCp1251(fullName).c_str(), "", 5, 0, prefix, id);
  EXPECT_TRUE(list.add(u)) << login;
  list.noteId(id);
  return u;
}

std::string utf8(const std::string& cp1251) {
  return vFromCp1251(cp1251);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The file converted by iconv from code page 1251 (the Debian tool, not ours).
std::string iconvOf(const std::string& path) {
  const std::string cmd = "iconv -f cp1251 -t utf-8 '" + path + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "(no iconv)";
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  return pclose(p) == 0 ? out : "(iconv failed)";
}

struct TempDir {
  fs::path path = fs::temp_directory_path() / ("vlaw-usersdlg-" + std::to_string(getpid()));
  TempDir() { fs::create_directories(path); }
  ~TempDir() { fs::remove_all(path); }
  std::string file(const char* name) const { return (path / name).string(); }
};

uint32_t secondsOf(int y, int m, int d, int hh, int mm, int ss) {
  return vDateTime(y, m, d, hh, mm, ss).getSeconds();
}

} // namespace

// The report of three users over two modules: an expired one ("Пауза", its
// last day shown), one without an end of access ("N/A") and read rights on
// one module each ("Да" per module); the editions' labels.
TEST(UsersReport, GoldenTextThroughIconv) {
  vSecUserList list;
  list.setPrefix("RU01");
  vSecUser* a = addUser(list, "anna", "Анна Петрова", "RU01", 7);
  a->setFields("anna", vToCp1251("Анна Петрова").c_str(), vToCp1251("юрист").c_str(), 3, 0, "RU01",
               7);
  a->setModuleRights(1, true, false, false, false, false);
  a->setExpires(secondsOf(2001, 3, 15, 23, 59, 59));
  vSecUser* b = addUser(list, "boris", "Борис", "RU01", 12);
  b->setModuleRights(2, true, true, false, false, false);
  b->setModuleRights(1, false, true, false, false, false);
  vSecUser* c = addUser(list, "vera", "Вера", "MSK", 3);
  c->setFields("vera", vToCp1251("Вера").c_str(), "", 9, 1, "MSK", 3);
  c->setExpires(secondsOf(2030, 3, 15, 23, 59, 59));
  ASSERT_EQ(1u, a->getIsExpired());

  const std::vector<vReportModule> modules = {
      {1, vString(vToCp1251("\"Законодательство\"").c_str())},
      {2, vString(vToCp1251("\"Кодексы\"").c_str())}};
  TempDir dir;
  const std::string path = dir.file("RU01.TXT");
  {
    vFileStream out;
    ASSERT_TRUE(out.openWrite(path.c_str()));
    ASSERT_TRUE(vWriteUsersReport(list, modules, out));
    ASSERT_TRUE(out.close());
  }
  const std::string golden =
      "UIN\tИмя\tКомментарии\tСистема\tСтатус\tАктивен до\t\"Законодательство\"\t\"Кодексы\"\r\n"
      "RU01-7\tАнна Петрова\tюрист\tVX\tПауза\t15.03.2001\tДа\t\r\n"
      "RU01-12\tБорис\t\tVP\tДа\tN/A\t\tДа\r\n"
      "MSK-3\tВера\t\tUnknown\tДа\t15.03.2030\t\t\r\n";
  EXPECT_EQ(golden, iconvOf(path));
  EXPECT_EQ(vToCp1251(golden), readFile(path)) << "code page 1251, CR LF";
  EXPECT_STREQ("RU01.TXT", vUsersReportName(list).c_str());
}

// "Удалить" over three selected users: the answers of each question in
// turn, and who is left.
TEST(UsersDelete, AnswersTable) {
  struct Case {
    const char* name;
    std::vector<int32_t> answers; // one per question asked
    int asked;
    std::vector<std::string> left;
  } cases[] = {
      {"Всех at the first question", {qaAll}, 1, {"dora"}},
      {"Нет, then Отменить", {qaNo, qaCancel}, 2, {"anna", "boris", "carl", "dora"}},
      {"Да, Нет, Да", {qaYes, qaNo, qaYes}, 3, {"boris", "dora"}},
      {"Да, then the question closed", {qaYes, 0}, 2, {"boris", "carl", "dora"}},
  };
  for (const Case& c : cases) {
    vUsersDlgCore core;
    vSecUserList& list = core.list();
    vSecUser* a = addUser(list, "anna", "A", "P", 1);
    vSecUser* b = addUser(list, "boris", "B", "P", 2);
    vSecUser* cc = addUser(list, "carl", "C", "P", 3);
    addUser(list, "dora", "D", "P", 4);
    int asked = 0;
    std::vector<std::string> questions;
    core.removeUsers({a, b, cc}, [&](const vSecUser& u) {
      questions.push_back(u.getLogin().c_str());
      return asked < int(c.answers.size()) ? c.answers[size_t(asked++)] : qaCancel;
    });
    EXPECT_EQ(c.asked, int(questions.size())) << c.name;
    std::vector<std::string> left;
    for (int32_t i = 0; i < list.getCount(); ++i) left.push_back(list.user(i)->getLogin().c_str());
    EXPECT_EQ(c.left, left) << c.name;
  }
}

// Sorting: by "Номер" (prefix without regard to case, then number), the
// same column twice reverses; another column starts ascending again.
TEST(UsersSort, NumberColumnTwiceReverses) {
  vUsersDlgCore core;
  addUser(core.list(), "a", "Ёжик", "ru", 10);
  addUser(core.list(), "b", "еж", "RU", 9);
  addUser(core.list(), "c", "Яков", "ab", 200);
  addUser(core.list(), "d", "Ёлка", "Ru", 100);
  auto logins = [&] {
    std::string s;
    for (vSecUser* u : core.rows()) s += u->getLogin().c_str();
    return s;
  };
  core.clickColumn(ucNumber);
  EXPECT_EQ("cbad", logins()) << "ab-200, RU-9, ru-10, Ru-100";
  core.clickColumn(ucNumber);
  EXPECT_EQ(1, core.inverse);
  EXPECT_EQ("dabc", logins());
  // Full names in code page 1251 without regard to case: ё sorts as Ё
  // (0xA8), before every other capital. The direction stays for a new
  // column.
  core.clickColumn(ucFullName);
  EXPECT_EQ(ucFullName, core.lastSorted);
  EXPECT_EQ(1, core.inverse);
  EXPECT_EQ("cbda", logins()) << "Яков, еж, Ёлка, Ёжик";
  EXPECT_EQ(0, vCompareUsers(*core.list().user(0), *core.list().user(1), 7)) << "no such column";
}

// "Изменить префикс": the text as typed, also empty, for the list and every
// user; the UIN follows.
TEST(UsersPrefix, EmptyPrefixForEveryone) {
  vUsersDlgCore core;
  addUser(core.list(), "a", "A", "P1", 1);
  addUser(core.list(), "b", "B", "P2", 2);
  core.changePrefix("NEW");
  EXPECT_STREQ("NEW-2", vUserUin(*core.list().user(1)).c_str());
  core.changePrefix("");
  EXPECT_STREQ("", core.list().prefix().c_str());
  EXPECT_STREQ("-1", vUserUin(*core.list().user(0)).c_str());
}

// The stream: read, written back shorter (nothing of the longer list stays
// behind), and a stream that is not a list leaves the dialog empty with
// erClientStatus on the stream.
TEST(UsersStream, ReadWriteAndRefusal) {
  vUsersDlgCore core;
  vString error;
  EXPECT_FALSE(core.read()) << "no stream";
  vMemStream stream(4096, 4096);
  {
    vSecUserList list;
    addUser(list, "anna", "A", "P", 1);
    addUser(list, "boris", "B", "P", 2);
    ASSERT_TRUE(list.put(&stream));
  }
  const uint32_t longer = stream.getContentSize();
  core.setStream(&stream);
  ASSERT_TRUE(core.read());
  EXPECT_EQ(2, core.list().getCount());
  ASSERT_TRUE(vRemoveUser(core.list(), core.list().findByLogin("BORIS")));
  ASSERT_TRUE(core.write(error)) << error.c_str();
  EXPECT_LT(stream.getContentSize(), longer);
  vUsersDlgCore again;
  again.setStream(&stream);
  ASSERT_TRUE(again.read());
  EXPECT_EQ(1, again.list().getCount());

  vMemStream junk(64, 64);
  junk.writeBlock("VSAMjunk", 8);
  vUsersDlgCore bad;
  bad.setStream(&junk);
  EXPECT_FALSE(bad.read());
  EXPECT_EQ(uint32_t(erClientStatus), junk.getCode());
  EXPECT_EQ(0, bad.list().getCount());
}

// The buttons: without a stream nothing but Cancel; the selection enables
// the user commands.
TEST(UsersButtons, StreamAndSelection) {
  const vUsersButtons none = vUsersButtonsFor(false, 0);
  EXPECT_FALSE(none.ok || none.add || none.importList || none.exportList || none.list);
  const vUsersButtons one = vUsersButtonsFor(true, 1);
  EXPECT_TRUE(one.ok && one.add && one.importList && one.exportList && one.properties && one.copy &&
              one.remove);
  EXPECT_FALSE(vUsersButtonsFor(true, 0).remove);
}

// The exports: the users list file and the text, both replacing an older
// file, private to the user, in code page 1251; imported back they add to
// the list. The status bar sink sees begin, positions and end.
TEST(UsersExport, FilesArePrivateAndReadBack) {
  TempDir dir;
  vUsersDlgCore core;
  vSecUser* a = addUser(core.list(), "anna", "Анна", "P", 5);
  a->setModuleRights(3, true, false, false, true, false);
  std::vector<std::string> seen;
  vStatusBarProgressSink sink({[&](int32_t t) { seen.push_back("begin " + std::to_string(t)); },
                               [&](int32_t p) { seen.push_back("at " + std::to_string(p)); },
                               [&] { seen.push_back("end"); }});
  for (const char* name : {"users.ulf", "users.txt"}) {
    const std::string path = dir.file(name);
    {
      std::ofstream old(path);
      old << "old content that is longer than anything the export writes, surely, surely";
    }
    ::chmod(path.c_str(), 0644);
    const bool ulf = std::string(name).find(".ulf") != std::string::npos;
    seen.clear();
    ASSERT_TRUE(core.exportFile(path.c_str(), ulf, &sink)) << name;
    struct stat st {};
    ASSERT_EQ(0, ::stat(path.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777) << name;
    EXPECT_EQ("begin 1", seen.front()) << name;
    EXPECT_EQ("end", seen.back()) << name;
    const std::string text = iconvOf(path);
    EXPECT_NE(std::string::npos, text.find("Анна")) << name << ": " << text;
    EXPECT_EQ(std::string::npos, text.find("old content")) << name;
    vUsersDlgCore other;
    other.importFile(path.c_str(), ulf, nullptr);
    vSecUser* back = other.list().findByLogin("anna");
    ASSERT_NE(nullptr, back) << name;
    EXPECT_EQ("Анна", utf8(back->getFullName().c_str())) << name;
    EXPECT_TRUE(back->canRead(3) && back->canCopy(3) && !back->canWrite(3)) << name;
  }
}
