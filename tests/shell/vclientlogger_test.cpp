// The workstation's log: size limit, channels, unlogged network errors and
// the call-stack question.
#include "shell/vclientlogger.h"

#include <thread>

#include "foundation/vprogramdir.h"
#include "foundation/vstatus.h"
#include "shell_test_util.h"

namespace {

using shell_test::readFile;

class Logger : public shell_test::HooksFixture {
 protected:
  std::string folder() { return scratch / "logs/"; }
  std::string mainLog() { return folder() + vProgramName() + ".log"; }
  // Steps past both characters of each "\r\n" it finds, so none is counted twice. A last line
  // without its line end is not counted: "a\r\nb" gives 1.
  static size_t lines(const std::string& text) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++n;
    return n;
  }
};

TEST_F(Logger, ChannelsGoToTheirFilesAndLinesAreDated) {
  vClientLogger logger(5, folder().c_str(), 0);
  struct Case {
    int32_t code;
    const char* file;
    const char* text;
  };
  // Code -7 lands in update.log just as -1 does, so a negative code without a file of its own
  // falls back there. Code -4, tested further down, goes to the main log instead.
  const Case cases[] = {
      {-1, "update.log", "reception started"},
      {-7, "update.log", "any other negative code"},
      {-2, "words.log", "word list"},
      {-3, "ftp.log", "ftp says hello"},
  };
  for (const Case& c : cases) {
    vLog(c.text, c.code);
    std::string text = readFile(folder() + c.file);
    EXPECT_NE(std::string::npos, text.find(std::string(c.text) + "\r\n")) << c.code;
    EXPECT_EQ(std::string::npos, readFile(mainLog()).find(c.text)) << c.code;
  }
  // "%d.%m.%y %H:%M:%S " before the text.
  std::string update = readFile(folder() + "update.log");
  // The prefix takes 18 characters: 8 of date, a space, 8 of time and a space, as in "05.03.24
  // 14:07:09 ". That puts the points at 2 and 5, the colons at 11 and 14 and the last space at 17.
  // Stopping here keeps a shorter text from being indexed.
  ASSERT_GE(update.size(), 18u);
  for (size_t i : {2u, 5u}) EXPECT_EQ('.', update[i]);
  for (size_t i : {11u, 14u}) EXPECT_EQ(':', update[i]);
  EXPECT_EQ(' ', update[17]);

  vLog("login record", -4);
  std::string main = readFile(mainLog());
  EXPECT_NE(std::string::npos, main.find("login record SysUser:")) << "never a hidden file";
}

TEST_F(Logger, NetworkErrorsAreNeverLogged) {
  vClientLogger logger(5, folder().c_str(), 0);
  for (uint32_t code : {uint32_t(erNetReceive), uint32_t(erNetSend)}) {
    vStatus status;
    status.setError(code);
    vLogStatus(status, 1);
  }
  // An error that does get logged shows that the log works at this level. Without it the two
  // searches for network messages would also pass on an empty file.
  vStatus other;
  other.setError(erFileOpen, "/some/file");
  vLogStatus(other, 1);
  std::string main = readFile(mainLog());
  EXPECT_EQ(std::string::npos, main.find(shell_test::cp("Ошибка приема данных по сети.")));
  EXPECT_EQ(std::string::npos, main.find(shell_test::cp("Ошибка передачи данных по сети.")));
  EXPECT_NE(std::string::npos, main.find("/some/file")) << "other errors are";
}

TEST_F(Logger, ASizeLimitEmptiesAFullFileBeforeTheNextLine) {
  // The limit of 1 is checked below as 1024 bytes. A dated line takes 18 + 100 + 2 = 120 bytes, so
  // eight lines make 960 and the ninth brings the file to 1080, past the limit but under 1144.
  // Thirty lines therefore empty a file several times.
  vClientLogger logger(5, folder().c_str(), 1);
  const std::string line(100, 'x');
  for (int i = 0; i < 30; ++i) {
    vLog(line.c_str(), 1);
    vLog(line.c_str(), -1);
  }
  for (const std::string& file : {mainLog(), folder() + "update.log"}) {
    std::string text = readFile(file);
    // A file may pass the limit by one line, never by more.
    EXPECT_LT(text.size(), 1024u + 120u) << file;
    // Emptying comes before the write, so the newest line must still be there.
    EXPECT_GE(lines(text), 1u) << file;
  }
  // No limit: every line stays.
  logger.setMaxLogSize(0);
  // This test has not yet written to words.log, so the count is that of this loop alone.
  for (int i = 0; i < 30; ++i) vLog(line.c_str(), -2);
  EXPECT_EQ(30u, lines(readFile(folder() + "words.log")));
}

TEST_F(Logger, TheStackQuestionOnlyForErrorsOnTheMainThread) {
  vClientLogger logger(5, folder().c_str(), 0, box());
  vLog("an error", 1);
  EXPECT_TRUE(messages.empty()) << "PrintLog off";
  logger.setAskForStack(true);
  vLog("level zero", 0);
  EXPECT_TRUE(messages.empty()) << "level 0 never asks";
  vLog("a channel", -1);
  EXPECT_TRUE(messages.empty());
  vLog("an error", 1);
  ASSERT_EQ(1u, messages.size());
  EXPECT_EQ("an error\nПолучить стек вызова?", messages[0]);
  // The join comes before the checks, so the worker's line is written and messages is not read
  // while another thread could still add to it.
  std::thread worker([] { vLog("a worker's error", 1); });
  worker.join();
  EXPECT_EQ(1u, messages.size()) << "a worker never opens a box";
  EXPECT_NE(std::string::npos, readFile(mainLog()).find("a worker's error"));
}

TEST_F(Logger, AppendToLogFileTakesTheLogExtension) {
  vStatus status;
  std::string list = scratch / "changes.vdq";
  EXPECT_FALSE(AppendToLogFile(list.c_str(), "changed", status));
  EXPECT_NE(std::string::npos, readFile(scratch / "changes.log").find("changed\r\n"));
  EXPECT_FALSE(vFileExists(list.c_str()));
  std::string bad = scratch / "no/such/folder/x.vdq";
  // True means failure: with no folder to hold the file, the call reports it both in its result
  // and in the status.
  EXPECT_TRUE(AppendToLogFile(bad.c_str(), "lost", status));
  EXPECT_TRUE(status.isError());
}

} // namespace
