// The update journal: its file decoded by a reader that shares nothing with
// ours (Python's zlib, then the three DES-CBC passes written out here over
// libcrypto's DES primitives, keyed as the journal's format says), the 90-day
// pruning, the rewrite through a new file, the extension rule and the
// process-wide current journal.
#define OPENSSL_SUPPRESS_DEPRECATED 1

#include <gtest/gtest.h>
#include <openssl/des.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "foundation/vcodepage.h"
#include "foundation/vdatetime.h"
#include "foundation/vprogramdir.h"
#include "foundation/vsystem.h"
#include "service/vsupdatejournal.h"
#include "storage/storage_test_util.h"
#include "common/test_text.h"

namespace {

using storage_test::ScratchDir;

using test_text::cp;

uint32_t now() {
  vDateTime t;
  t.setNow();
  return t.getSeconds();
}

// zlib decompression by Python's standard library.
bool pythonInflate(const std::string& path, std::string& out) {
  const std::string cmd =
      "/usr/bin/python3 -c \"import sys,zlib; "
      "sys.stdout.buffer.write(zlib.decompress(open(sys.argv[1],'rb').read()))\""
      " '" +
      path + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return false;
  out.clear();
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  return pclose(p) == 0;
}

// The coding of the journal undone by hand: the key pair from the pass
// phrase "UpdateJournal:<bare file name>", three whole-text CBC passes from a
// zero chain (decrypt K1, encrypt K2, decrypt K1), then the last byte m says
// how many bytes of the last block are text.
bool decipher(const std::string& bareName, std::string data, std::string& out) {
  if (data.empty() || data.size() % 8 != 0) return false;
  DES_cblock key1;
  DES_cblock key2;
  const std::string phrase = "UpdateJournal:" + bareName;
  DES_string_to_2keys(phrase.c_str(), &key1, &key2);
  DES_key_schedule k1;
  DES_key_schedule k2;
  DES_set_key_unchecked(&key1, &k1);
  DES_set_key_unchecked(&key2, &k2);
  auto pass = [&](DES_key_schedule& k, int enc) {
    DES_cblock iv = {0};
    std::string result(data.size(), '\0');
    DES_ncbc_encrypt(reinterpret_cast<const unsigned char*>(data.data()),
                     reinterpret_cast<unsigned char*>(result.data()), long(data.size()), &k, &iv,
                     enc);
    data = result;
  };
  pass(k1, DES_DECRYPT);
  pass(k2, DES_ENCRYPT);
  pass(k1, DES_DECRYPT);
  const uint8_t m = uint8_t(data.back());
  if (m > 7) return false;
  out = data.substr(0, data.size() - 8 + m);
  return true;
}

// The journal's plain INI text, decoded independently.
std::string decodeJournal(const std::string& path) {
  std::string packed;
  EXPECT_TRUE(pythonInflate(path, packed)) << path;
  std::string text;
  EXPECT_TRUE(decipher(path.substr(path.rfind('/') + 1), packed, text)) << path;
  return text;
}

// The value of "key=" on a line of the text; empty when absent.
std::string valueOf(const std::string& text, const std::string& key) {
  const std::string needle = "\r\n" + key + "=";
  const size_t at = text.find(needle);
  if (at == std::string::npos) return "";
  const size_t start = at + needle.size();
  return text.substr(start, text.find("\r\n", start) - start);
}

class UpdateJournal : public ::testing::Test {
 protected:
  void SetUp() override {
    vSetVersionInfo("3, 2, 0, 0", "", "0");
    ASSERT_FALSE(dir.path().empty());
  }
  std::string journalPath(uint32_t number) const {
    return dir /
           (std::to_string(number) + "." + vsUpdateJournal::extensionFor(vProgramName().c_str()));
  }

  ScratchDir dir;
};

TEST_F(UpdateJournal, FirstRunWritesOneSectionThatAnIndependentDecoderReads) {
  const uint32_t before = now();
  std::string section;
  {
    vsUpdateJournal journal;
    journal.open(dir.path().c_str(), 4711);
    EXPECT_EQ(vsUpdateJournal::current(), &journal);
    journal.beginSection(5, 123456);
    journal.setStage(vsJournalKey::preparation, true);
    journal.setStage(vsJournalKey::gallery, false);
    journal.setNumber(vsJournalKey::documentCount, 4000000000u);
    EXPECT_FALSE(journal.isUnset(vsJournalKey::preparation));
    EXPECT_TRUE(journal.isUnset(vsJournalKey::documents));
    section = journal.getCurrentSection().c_str();
    EXPECT_TRUE(journal.close());
    EXPECT_EQ(vsUpdateJournal::current(), nullptr);
  }
  const uint32_t after = now();
  // The section's name begins with the time it was begun.
  const uint32_t begun = uint32_t(std::stoul(section));
  EXPECT_GE(begun, before);
  EXPECT_LE(begun, after);
  EXPECT_EQ(section, std::to_string(begun) + "/123456/5");

  const std::string path = journalPath(4711);
  const std::string raw = storage_test::readFile(path);
  ASSERT_GE(raw.size(), 2u);
  EXPECT_EQ(uint8_t(raw[0]), 0x78); // zlib header, default compression level
  EXPECT_EQ(uint8_t(raw[1]), 0x9C);
  EXPECT_EQ(raw.find(cp("Подготовка")), std::string::npos) << "stored as plain text";

  const std::string text = decodeJournal(path);
  const std::string finished = valueOf(text, cp("Закончено"));
  ASSERT_FALSE(finished.empty()) << text;
  EXPECT_GE(std::stoul(finished), begun);
  EXPECT_LE(std::stoul(finished), after);
  // Lines in key order (1251 upper case): В, Г, З, К, П, С.
  const std::string expected = "[" + section + "]\r\n" + cp("Версия") + "=3.2\r\n" + cp("Галерея") +
                               "=Missed\r\n" + cp("Закончено") + "=" + finished + "\r\n" +
                               cp("К-во документов") + "=4000000000\r\n" + cp("Подготовка") +
                               "=OK\r\n" + cp("Система") + "=" + vProgramName() + "\r\n\r\n";
  EXPECT_EQ(text, expected);

  // Our own reader takes the file back.
  vsUpdateJournal again;
  again.openPath(path.c_str());
  ASSERT_EQ(again.getCount(), 1);
  EXPECT_EQ(std::string(again.getString(section.c_str(), cp("Подготовка").c_str()).c_str()), "OK");
  again.close();
}

TEST_F(UpdateJournal, SaveDropsSectionsOlderThanNinetyDaysAndRewritesThroughANewFile) {
  const uint32_t t = now();
  const std::string day91 = std::to_string(t - 91 * 86400) + "/1/7";
  const std::string day89 = std::to_string(t - 89 * 86400) + "/1/7";
  const std::string noDigit = "x" + std::to_string(t) + "/1/7";
  const std::string status = cp("Статус");
  {
    vsUpdateJournal journal;
    journal.open(dir.path().c_str(), 9);
    for (const std::string& name : {day91, day89, noDigit})
      journal.setString(name.c_str(), status.c_str(), "OK");
    journal.close();
  }
  const std::string path = journalPath(9);
  std::string text = decodeJournal(path);
  EXPECT_EQ(text.find(day91), std::string::npos);
  EXPECT_NE(text.find("[" + day89 + "]"), std::string::npos);
  EXPECT_EQ(text.find(noDigit), std::string::npos);

  struct stat first;
  ASSERT_EQ(::stat(path.c_str(), &first), 0);
  // A second run adds its own section; the file is replaced, not rewritten in
  // place, and no temporary file stays behind.
  std::string second;
  {
    vsUpdateJournal journal;
    journal.open(dir.path().c_str(), 9);
    EXPECT_EQ(journal.getCount(), 1);
    journal.beginSection(7, 55);
    journal.setStage(vsJournalKey::status, true);
    second = journal.getCurrentSection().c_str();
    journal.close();
  }
  struct stat replaced;
  ASSERT_EQ(::stat(path.c_str(), &replaced), 0);
  EXPECT_NE(first.st_ino, replaced.st_ino);
  text = decodeJournal(path);
  EXPECT_NE(text.find("[" + day89 + "]"), std::string::npos);
  EXPECT_NE(text.find("[" + second + "]"), std::string::npos);
  int32_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
    ++count;
  EXPECT_EQ(count, 1);
}

TEST_F(UpdateJournal, UnreadableOrDamagedFilesStartEmptyAndAreWrittenAfresh) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  // A whole journal, then damaged copies of it.
  {
    vsUpdateJournal journal;
    journal.open(dir.path().c_str(), 1);
    journal.beginSection(3, 3);
    journal.setStage(vsJournalKey::update, true);
    journal.close();
  }
  const std::string good = storage_test::readFile(journalPath(1));
  std::string flipped = good;
  flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x5A);
  const Case cases[] = {
      {"empty file", ""},
      {"not zlib", "plain text, not a journal\r\n"},
      {"truncated", good.substr(0, good.size() / 2)},
      {"flipped byte", flipped},
  };
  for (const Case& c : cases) {
    storage_test::writeFile(journalPath(2), c.bytes);
    vsUpdateJournal journal;
    journal.open(dir.path().c_str(), 2);
    journal.beginSection(4, 4);
    journal.setStage(vsJournalKey::status, false);
    const std::string section = journal.getCurrentSection().c_str();
    journal.close();
    const std::string text = decodeJournal(journalPath(2));
    EXPECT_NE(text.find("[" + section + "]\r\n"), std::string::npos) << c.name;
    EXPECT_EQ(valueOf(text, cp("Статус")), "Missed") << c.name;
  }
}

TEST(UpdateJournalNames, ExtensionIsUlqOnlyForTheProgramVq) {
  struct Case {
    const char* program;
    const char* extension;
  };
  const Case cases[] = {
      {"vq", "ulq"},   {"VQ", "ulq"},  {"Vq", "ulq"}, {"vQ", "ulq"},
      {"vlaw", "ulg"}, {"vqq", "ulg"}, {"v", "ulg"},  {"", "ulg"},
  };
  for (const Case& c : cases)
    EXPECT_STREQ(vsUpdateJournal::extensionFor(c.program), c.extension) << c.program;
}

TEST_F(UpdateJournal, CurrentJournalFollowsTheRunsStillOpen) {
  // Without a journal the marks do nothing.
  vsUpdateJournal::markStage(vsJournalKey::documents, true);
  EXPECT_FALSE(vsUpdateJournal::isMarked(vsJournalKey::documents));

  vsUpdateJournal outer;
  outer.open(dir.path().c_str(), 20);
  outer.beginSection(1, 1);
  vsUpdateJournal inner;
  inner.open(dir.path().c_str(), 21);
  inner.beginSection(2, 2);
  EXPECT_EQ(vsUpdateJournal::current(), &inner);
  // The run opened first ends first: the later run's marks still land in its
  // own journal.
  outer.close();
  EXPECT_EQ(vsUpdateJournal::current(), &inner);
  vsUpdateJournal::markStage(vsJournalKey::navigator, true);
  EXPECT_FALSE(inner.isUnset(vsJournalKey::navigator));

  inner.open(dir.path().c_str(), 22); // opening again closes the first file
  EXPECT_TRUE(storage_test::fileExists(journalPath(21)));
  EXPECT_EQ(vsUpdateJournal::current(), &inner);
  inner.close();
  EXPECT_EQ(vsUpdateJournal::current(), nullptr);

  // Without a module base there is no folder: nothing is written anywhere.
  vsUpdateJournal nowhere;
  nowhere.open("", 23);
  nowhere.beginSection(1, 1);
  EXPECT_EQ(vsUpdateJournal::current(), &nowhere);
  EXPECT_FALSE(nowhere.close());
  EXPECT_FALSE(storage_test::fileExists(std::string("23.") +
                                        vsUpdateJournal::extensionFor(vProgramName().c_str())));
  EXPECT_FALSE(storage_test::fileExists("/23.ulg"));
}

TEST_F(UpdateJournal, MarksFromOtherThreadsWhileTheOwnerWrites) {
  vsUpdateJournal journal;
  journal.open(dir.path().c_str(), 30);
  journal.beginSection(1, 1);
  std::vector<std::thread> threads;
  for (int k = 0; k < 4; ++k) {
    threads.emplace_back([k] {
      for (uint32_t i = 0; i < 300; ++i) {
        vsUpdateJournal::markNumber(k % 2 ? vsJournalKey::textCount : vsJournalKey::documentCount,
                                    i);
        vsUpdateJournal::markStage(vsJournalKey::documents, i % 2 == 0);
      }
    });
  }
  for (uint32_t i = 0; i < 300; ++i) journal.setNumber(vsJournalKey::textControl, i);
  for (std::thread& t : threads) t.join();
  journal.close();
  const std::string text = decodeJournal(journalPath(30));
  EXPECT_EQ(valueOf(text, cp("К-во документов")), "299");
  EXPECT_EQ(valueOf(text, cp("К-во текстов")), "299");
  EXPECT_EQ(valueOf(text, cp("Контроль текстов")), "299");
  EXPECT_EQ(valueOf(text, cp("Документы")), "Missed");
}

} // namespace
