/*
 * Checks vStatus, the holder of an error code, text and value, together with its message table,
 * its two reporting hooks and the heap functions. Much of it is table driven: a status is built in
 * a given state, a call is made, and both the return value and the state left behind are compared.
 * Messages are held in code page 1251 and converted to UTF-8 before comparison. Tests that install
 * a hook put the previous one back.
 */
#include "foundation/vstatus.h"

#include "foundation/vcodepage.h"
#include "foundation/vstring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string utf8(const vString& s) {
  return vFromCp1251(s.c_str());
}

// Captures internal reports for the duration of a test.
struct ReportCapture {
  // The sink lambda captures nothing, so the reports live in a static vector shared by all
  // instances; the constructor empties it before installing the sink.
  static std::vector<std::string>& reports() {
    static std::vector<std::string> r;
    return r;
  }
  vAssertSink previous;
  ReportCapture() {
    reports().clear();
    previous = vSetAssertSink([](const char* text) { reports().push_back(text); });
  }
  ~ReportCapture() { vSetAssertSink(previous); }
};

} // namespace

TEST(Status, CheckRuleFourCases) {
  // F0/S0: facility and severity of the code already held; code: the checked one.
  struct Case {
    const char* name;
    uint32_t held;
    bool condition;
    uint32_t code;
    bool result;
    uint32_t after;
  };
  // The top byte of a code is the facility and the next one the severity: 0x021E0001 is facility
  // 2, severity 30 (0x1E).
  const uint32_t f2s30 = 0x021E0001, f2s10 = 0x020A0002, f1s40 = 0x01280003;
  const uint32_t f2s20 = 0x02140004;
  // A true condition can still fail: with severity 30 held, a check for severity 20 in facility 2
  // returns false and keeps the error, whereas a held severity 10 is cleared and the check passes.
  // Across facilities severity does not count, so a held 40 in facility 1 gives way to a new error
  // in facility 2.
  const Case cases[] = {
      // 1. condition false: recorded unless the same facility holds a strictly higher severity
      {"false, no error: recorded", 0, false, erArrayIndex, false, erArrayIndex},
      {"false, same facility higher severity kept", f2s30, false, erArrayIndex, false, f2s30},
      {"false, same facility equal severity replaced", erArrayIndex, false, 0x020A0009, false,
       0x020A0009},
      {"false, same facility lower severity replaced", f2s10, false, f2s20, false, f2s20},
      {"false, other facility replaced", f1s40, false, erArrayIndex, false, erArrayIndex},
      // 2. condition true, other facility: passes, nothing changes
      {"true, no error", 0, true, erArrayIndex, true, 0},
      {"true, other facility", f1s40, true, erArrayIndex, true, f1s40},
      // 3. condition true, same facility, held less severe: cleared
      {"true, same facility, held less severe", f2s10, true, f2s20, true, 0},
      // 4. condition true, same facility, held at least as severe: stops
      {"true, same facility, equal severity", erArrayIndex, true, erArrayIndex, false,
       erArrayIndex},
      {"true, same facility, held more severe", f2s30, true, f2s20, false, f2s30},
  };
  for (const Case& c : cases) {
    vStatus s(c.held, "held", 1);
    EXPECT_EQ(s.check(c.condition, c.code, nullptr, 5), c.result) << c.name;
    EXPECT_EQ(s.getCode(), c.after) << c.name;
    // A newly recorded error brings its own value. The row with equal held and checked codes is
    // left out, since nothing is recorded there.
    if (c.after == c.code && c.held != c.code) {
      EXPECT_EQ(s.getValue(), 5) << c.name;
    }
    // A held error that survives keeps its own text and does not take the null passed to check.
    if (c.after == c.held && c.held) {
      EXPECT_STREQ(s.getText(), "held") << c.name;
    }
  }
}

TEST(Status, CheckChainStopsUntilCleared) {
  // The second call fails although its condition is true, because the held error has the same
  // facility and severity.
  vStatus s;
  EXPECT_FALSE(s.check(false, erFileRead, "a", 1));
  EXPECT_FALSE(s.check(true, erFileRead)); // still stands
  s.clearError();
  EXPECT_TRUE(s.check(true, erFileRead));
}

TEST(Status, ErrorTexts) {
  struct Case {
    uint32_t code;
    const char* text;
    int32_t value;
    const char* expect; // UTF-8
  };
  const Case cases[] = {
      {erArrayIndex, nullptr, 7, "Ошибка доступа к элементу массива. Элемент 7 не найден. "},
      {erArrayIndex, nullptr, -1, "Ошибка доступа к элементу массива. Элемент -1 не найден. "},
      {erFileRead, "a.dat", 0, "Ошибка чтения файла a.dat."},
      {erFileRead, nullptr, 0, "Ошибка чтения файла ."},
      {erArcVolumeOpen, "base", 3, "base : Ошибка открытия тома 3 архива."},
      {erInsufMemory, nullptr, 4096, "Ошибка выделения памяти. Необходимо 4096 байт."},
      {erThreadStart, "Start", 5, "Ошибка запуска потока. Start 5"},
      {erArcDocHeaderWrite, "arc", 12, "arc : Ошибка записи заголовка документа 12."},
      {erPackVolume, "pkg", 2, "Некорректный том упакованного архива pkg2"},
      {erDbError, "engine says", 0, "engine says"},
      {erUserBreak, nullptr, 0, "Операция прервана пользователем."},
      {erLoginInUse, nullptr, 0,
       "Доступ запрещен. Пользователь с таким же логином уже работает с другой машины."},
      // No message for the id.
      {erHttpMessage, nullptr, 0, "Unspecified error = 10024"},
      {erClientStatus, nullptr, 0, "Unspecified error = 11000"},
      {erPicture, nullptr, 0, "Unspecified error = 19005"},
      // Facility 0 and no error: empty.
      {0x10002, "x", 1, ""},
      {0, nullptr, 0, ""},
  };
  for (const Case& c : cases) {
    vStatus s(c.code, c.text, c.value);
    // The old content matters for the rows that expect an empty text: the call must overwrite it.
    vString out("stale");
    EXPECT_EQ(vFromCp1251(s.getErrorText(out)), c.expect) << std::hex << c.code;
    EXPECT_EQ(utf8(out), c.expect) << std::hex << c.code;
    EXPECT_EQ(s.getCode(), c.code) << "getErrorText without clear keeps the error";
  }
  vStatus s(erFileRead, "x", 0);
  vString out;
  s.getErrorText(out, true);
  EXPECT_FALSE(s.isError());
}

TEST(Status, MessageTableHoldsUnusedIds) {
  const struct {
    uint32_t id;
    const char* text;
  } cases[] = {
      {10003, "Ошибка дешифрования."},
      {10302, "Не найдена секция \"Modify\" для поля \"%s\"."},
      {19002, "Данная версия файла картинки не поддерживается."},
      {50002, "Не найдена ни один модуль.%s"},
  };
  for (const auto& c : cases) {
    // Stops before a null pointer reaches the conversion. The table gives the raw message, so %s
    // stays unfilled.
    ASSERT_NE(vMessageText(c.id), nullptr) << c.id;
    EXPECT_EQ(vFromCp1251(vMessageText(c.id)), c.text) << c.id;
  }
  // An id without a message gives null; for 10024 getErrorText then writes "Unspecified error =
  // 10024".
  EXPECT_EQ(vMessageText(10024), nullptr);
  EXPECT_EQ(vMessageText(0), nullptr);
}

TEST(Status, OwnershipAndCopies) {
  auto* source = new vStatus(erFileOpen, "file.txt", 3);
  vStatus copy(*source);
  vStatus assigned;
  assigned = *source;
  EXPECT_NE(copy.getText(), source->getText());
  // Deleting the source first shows that both copies own their text instead of sharing its buffer.
  delete source;
  EXPECT_STREQ(copy.getText(), "file.txt");
  EXPECT_STREQ(assigned.getText(), "file.txt");
  EXPECT_EQ(copy.getValue(), 3);

  // Setting the status's own text keeps it; setError returns the previous code.
  EXPECT_EQ(copy.setError(erFileRead, copy.getText(), 9), uint32_t(erFileOpen));
  EXPECT_STREQ(copy.getText(), "file.txt");
  // A null text drops the held one: getText then gives null, not an empty string.
  copy.setError(erFileRead, nullptr, 0);
  EXPECT_EQ(copy.getText(), nullptr);
}

TEST(Status, CopyErrorPassesFailureUp) {
  vStatus owner, part(erFileWrite, "f", 2);
  // The error moves: the owner gets code and text, the part is cleared, and false tells the caller
  // that there was a failure.
  EXPECT_FALSE(owner.copyError(part));
  EXPECT_EQ(owner.getCode(), uint32_t(erFileWrite));
  EXPECT_STREQ(owner.getText(), "f");
  EXPECT_FALSE(part.isError());

  // An owner that already failed keeps its own error; the part keeps its one.
  vStatus other(erSeek);
  EXPECT_FALSE(owner.copyError(other));
  EXPECT_EQ(owner.getCode(), uint32_t(erFileWrite));
  EXPECT_EQ(other.getCode(), uint32_t(erSeek));

  vStatus clean, cleanPart;
  EXPECT_TRUE(clean.copyError(cleanPart));
}

TEST(Status, SetErrorGoesToTheLogHookAtLevel5) {
  static std::vector<std::pair<uint32_t, int>> seen;
  seen.clear();
  vStatusLogHook previous =
      vSetStatusLogHook([](const vStatus& s, int level) { seen.emplace_back(s.getCode(), level); });
  vStatus s;
  s.setError(erSeek);
  s.clearError(); // code 0 is not logged
  s.check(false, erFileRead);
  // Restored before the ASSERT below, which could leave the test early.
  vSetStatusLogHook(previous);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], std::make_pair(uint32_t(erSeek), 5));
  EXPECT_EQ(seen[1], std::make_pair(uint32_t(erFileRead), 5));
}

TEST(Status, InternalCheckReport) {
  ReportCapture capture;
  vStatus s;
  int index = 4, count = 3;
  // The macro reports the call as written, so the expected text below repeats these arguments,
  // without spaces after the commas. Here 4 <= 3 is false, and the error is recorded as with
  // check.
  EXPECT_FALSE(s.vCHECK(index <= count, erArrayIndex, NULL, index));
  EXPECT_EQ(s.getCode(), uint32_t(erArrayIndex));
  EXPECT_EQ(s.getValue(), 4);
  EXPECT_TRUE(vASSERT(index > count));
  // Must stay directly above the vASSERT, whose line number the second report contains.
  const unsigned line = __LINE__ + 1;
  EXPECT_FALSE(vASSERT(index < count));
  ASSERT_EQ(ReportCapture::reports().size(), 2u);
  // Only the beginning is compared, since the line number of the vCHECK follows it.
  EXPECT_EQ(
      ReportCapture::reports()[0].rfind(
          "Assertion `check(index <= count,erArrayIndex,NULL,index)` failed at vstatus_test.cpp:",
          0),
      0u)
      << ReportCapture::reports()[0];
  EXPECT_EQ(ReportCapture::reports()[1],
            "Assertion `index < count` failed at vstatus_test.cpp:" + std::to_string(line) + ".");
}

TEST(Status, HeapEntryPoints) {
  EXPECT_EQ(vAlloc(0), nullptr);
  vFree(nullptr);
  void* p = vAlloc(16);
  ASSERT_NE(p, nullptr);
  std::memset(p, 'a', 16);
  p = vRealloc(p, 4096);
  ASSERT_NE(p, nullptr);
  // Index 15 is the last byte of the old block, so the contents were kept to their end.
  EXPECT_EQ(static_cast<char*>(p)[15], 'a');
  EXPECT_EQ(vRealloc(p, 0), nullptr); // freed: the sanitizer would report a leak otherwise

  // Null gives an allocated empty string, which must be freed like any other copy.
  char* empty = vStrDup(nullptr);
  ASSERT_NE(empty, nullptr);
  EXPECT_STREQ(empty, "");
  vFree(empty);
  char* copy = vStrDup("abc");
  EXPECT_STREQ(copy, "abc");
  vFree(copy);

  unsigned char* z = static_cast<unsigned char*>(vZAlloc(nullptr, 10, 7));
  ASSERT_NE(z, nullptr);
  // 10 items of 7 bytes make 70 zeroed bytes.
  for (int i = 0; i < 70; ++i) EXPECT_EQ(z[i], 0) << i;
  vZFree(nullptr, z);

  // A failed resize keeps the old block.
  void* q = vAlloc(8);
  // The result is not assigned to q, since null would lose the block that still has to be freed.
  EXPECT_EQ(vRealloc(q, size_t(0x80000000)), nullptr);
  EXPECT_EQ(vAlloc(size_t(0x80000000)), nullptr);
  vFree(q);
}
