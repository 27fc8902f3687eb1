/*
 * Checks how the engine reports its errors: the status a call returns and keeps, and the line of
 * text that goes with it. The fixture installs a hook that collects the lines, and one test swaps
 * in a callback that collects code and text instead. Messages arrive in code page 1251 and are
 * converted to UTF-8 before they are compared.
 */
#include "recorddb/dbstatus.h"

#include "recorddb/dbcheck.h"
#include "recorddb/dbdict.h"
#include "recorddb/dbfile.h"
#include "recorddb/dbopen.h"
#include "recorddb/dbschemas.h"
#include "recorddb/dbtask.h"

#include "foundation/vcodepage.h"

#include "dbtestutil.h"

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

using dbtest::DbTest;

namespace {

// Global because captureLine is handed nothing but the line. Lines outlast a test, so SetUp clears
// them.
std::vector<std::string> g_lines;
int captureLine(const char* line) {
  g_lines.push_back(line);
  return 1;
}

std::vector<std::pair<int, std::string>> g_callbacks;
void captureCallback(int code, const char* text) {
  g_callbacks.emplace_back(code, text);
}

class EngineErrors : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    g_lines.clear();
    g_callbacks.clear();
    dbSetEngineErrorHook(captureLine);
    dbtest::writeFile(path("law.dbd"), dbLawDictionary());
    dbtest::writeFile(path("nav.dbd"), dbNavDictionary());
  }
};

TEST_F(EngineErrors, SituationsGiveTheirNumbersAndTexts) {
  struct Case {
    const char* what;
    std::function<int()> call;
    int status;       // returned and kept in d_status
    const char* line; // the reported line, UTF-8; null: nothing reported
  };
  const std::string law = path("law"), both = path("law") + ";" + path("nav");
  // The calls that open a database first ignore that open's status; the last call of each case is
  // the one judged. The d_setpages text stops in mid-word because it is cut at 54 characters, the
  // limit EveryTableCodeHasAPrefix checks. A code outside the tables has neither prefix nor text,
  // which leaves ": -5000 ". Codes -916 and -918 are reported although the call returns 0.
  const Case cases[] = {
      {"database call with none open", [] { return d_initdb(0); }, -1,
       "Ошибка доступа: -1 БД не открыта"},
      {"database 5 of two open",
       [&] {
         d_opendb(both.c_str(), "o");
         return d_initdbfile(0, 5);
       },
       -4, "Ошибка доступа: -4 Некорректная БД"},
      {"unknown open mode", [&] { return d_opendb(law.c_str(), "q"); }, -11,
       "Ошибка доступа: -11 Некорретный тип lock"},
      {"shared mode without a lock manager", [&] { return d_opendb(law.c_str(), "s"); }, -53,
       "Ошибка доступа: -53 Lock Manager Communication не проинициализирована"},
      {"database name of 9 characters", [&] { return d_opendb(path("law123456").c_str(), "o"); },
       -35, "Ошибка доступа: -35 Имя БД, путь или имя файла слишком длинные"},
      {"missing dictionary", [&] { return d_opendb(path("none").c_str(), "o"); }, -4,
       "Ошибка доступа: -4 Некорректная БД"},
      {"set pages after the first open",
       [&] {
         d_opendb(law.c_str(), "o");
         return d_setpages(20, 4);
       },
       -20, "Ошибка доступа: -20 Ошибка в d_setpages (БД уже открыта или некорректный п"},
      {"file number outside the database",
       [&] {
         d_opendb(law.c_str(), "o");
         return d_initdbfile(20, 0);
       },
       -905, "Системная ошибка: -905 ошибка открытия файла"},
      {"initialise under read-only",
       [&] {
         d_opendb(law.c_str(), "o");
         d_setoption(0x800);
         return d_initdbfile(0, 0);
       },
       -939, "Системная ошибка: -939 невозможно обновить файл, открытый как READONLY"},
      {"debug break point is reported and cleared", [] { return d_reporterror(-916); }, 0,
       "Системная ошибка: -916 точка останова в отладке"},
      {"lock manager error without a text of its own", [] { return d_reporterror(-925); }, -925,
       "Ошибка LMC: -925 ошибка в сети"},
      {"system error with an empty text", [] { return d_reporterror(-927); }, -927,
       "Системная ошибка: -927 "},
      {"code outside every table", [] { return d_reporterror(-5000); }, -5000, ": -5000 "},
      {"positive codes are not reported", [] { return d_reporterror(2); }, 2, nullptr},
      {"recovery notice", [] { return dbReportRecovery(); }, 0,
       "Системная ошибка: -918 произойдет автовосстановление"},
  };
  for (const auto& c : cases) {
    // Statuses, options and open databases of one case must not reach the next. The hook is set
    // again after the reset, and the lines are cleared last so that just the call's own lines
    // count.
    dbtest::resetEngine();
    dbSetEngineErrorHook(captureLine);
    g_lines.clear();
    int got = c.call();
    EXPECT_EQ(got, c.status) << c.what;
    EXPECT_EQ(d_status, c.status) << c.what;
    EXPECT_EQ(d_getstatus(), c.status) << c.what;
    if (c.line) {
      ASSERT_FALSE(g_lines.empty()) << c.what;
      // The last line is compared, since a case may make more than one engine call; the assertion
      // before it matters because back() on an empty vector is undefined.
      EXPECT_EQ(vFromCp1251(g_lines.back()), c.line) << c.what;
    } else {
      EXPECT_TRUE(g_lines.empty()) << c.what;
    }
  }
}

// Something else than a file where the engine expects one: a folder as the
// dictionary threw out of the open (and out of dbcheck), a FIFO as the
// dictionary or as a data file blocked the open for ever. Each is refused.
TEST_F(EngineErrors, FoldersAndFifosInPlaceOfFilesAreRefused) {
  std::filesystem::create_directories(path("folder.dbd"));
  ASSERT_EQ(::mkfifo(path("fifo.dbd").c_str(), 0600), 0);
  EXPECT_EQ(d_opendb(path("folder").c_str(), "o"), S_INVDB);
  EXPECT_EQ(d_opendb(path("fifo").c_str(), "o"), S_INVDB);

  const std::string law = path("law");
  ASSERT_EQ(d_opendb(law.c_str(), "o"), 0);
  const DbTask& task = dbTask();
  ASSERT_FALSE(task.files.empty());
  const std::string data = task.files[0].name;
  // Initialising makes sure the data file exists, so the unlink below succeeds; the unlink is
  // needed because mkfifo fails on an existing path.
  ASSERT_EQ(d_initdbfile(0), 0);
  d_closedb();
  ASSERT_EQ(::unlink(data.c_str()), 0);
  ASSERT_EQ(::mkfifo(data.c_str(), 0600), 0);
  d_setoption(0x800); // read-only, as dbcheck opens
  // The open succeeds even with a FIFO as data file; it is the integrity check, which reads the
  // file, that has to report it and return.
  ASSERT_EQ(d_opendb(law.c_str(), "o"), 0);
  std::vector<std::string> problems;
  EXPECT_FALSE(dbCheckIntegrity(0, problems, 10));
  EXPECT_FALSE(problems.empty());
  d_closedb();
  d_clearoption(0x800);

  // A FIFO as the activity file: its reads would wait for ever.
  ::unlink(path("rurur.taf").c_str());
  ASSERT_EQ(::mkfifo(path("rurur.taf").c_str(), 0600), 0);
  // With DBO_NOTAF cleared the open has to use the activity file, and so meets the FIFO.
  d_clearoption(DBO_NOTAF);
  EXPECT_NE(d_opendb(law.c_str(), "o"), 0);
  d_closedb();
}

// While a callback is set it receives the code and the bare text, and the hook gets nothing.
// Setting null brings back the full line with prefix and number.
TEST_F(EngineErrors, CallbackReplacesTheReporterAndNoneRestoresIt) {
  ASSERT_EQ(d_seterrorcallback(captureCallback), 0);
  EXPECT_EQ(d_reporterror(-904), -904);
  EXPECT_TRUE(g_lines.empty());
  ASSERT_EQ(g_callbacks.size(), 1u);
  EXPECT_EQ(g_callbacks[0].first, -904);
  EXPECT_EQ(vFromCp1251(g_callbacks[0].second), "не хватает памяти");

  ASSERT_EQ(d_seterrorcallback(nullptr), 0);
  d_reporterror(-904);
  ASSERT_EQ(g_lines.size(), 1u);
  EXPECT_EQ(vFromCp1251(g_lines[0]), "Системная ошибка: -904 не хватает памяти");
}

TEST_F(EngineErrors, WithoutAHookTheLastLineIsKept) {
  dbSetEngineErrorHook(nullptr);
  d_reporterror(-6);
  EXPECT_EQ(vFromCp1251(dbLastEngineError()), "Ошибка доступа: -6 Некорректный DB_ADDR");
}

// Walks both code ranges without gaps. The sizes are bytes, which equal characters in code page
// 1251. In the system range -925 alone has another prefix, and just -927 and -935 have an empty
// text.
TEST_F(EngineErrors, EveryTableCodeHasAPrefix) {
  for (int code = -54; code <= -1; ++code) {
    std::string prefix, text;
    dbErrorText(code, prefix, text);
    EXPECT_EQ(vFromCp1251(prefix), "Ошибка доступа") << code;
    EXPECT_FALSE(text.empty()) << code;
    EXPECT_LE(text.size(), 54u) << code;
  }
  for (int code = -946; code <= -900; ++code) {
    std::string prefix, text;
    dbErrorText(code, prefix, text);
    EXPECT_EQ(vFromCp1251(prefix), code == -925 ? "Ошибка LMC" : "Системная ошибка") << code;
    EXPECT_EQ(text.empty(), code == -927 || code == -935) << code;
  }
}

} // namespace
