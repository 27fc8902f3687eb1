// The tips file: skipped lines, the remembered position, a changed file and
// files without tips.
#include "shell/vtipreader.h"

#include <sys/time.h>

#include "foundation/vinifile.h"
#include "shell_test_util.h"

namespace {

class Tips : public shell_test::HooksFixture {
 protected:
  std::string tips() { return scratch / "vlaw.tip"; }
  // Fixes the file's time stamp. The reader compares it with the one it remembered, so a test must
  // decide itself whether the file counts as changed.
  void setTime(long seconds) {
    struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
    ::utimes(tips().c_str(), times);
  }
};

TEST_F(Tips, SkippedLinesAndTheRememberedPosition) {
  // A line that is empty or starts with ';', a space or a tab is no tip, which leaves One, Two and
  // Three. The CR after "One" must not show up in the text.
  shell_test::writeFile(tips(), "; comment\n first\n\tsecond\n\nOne\r\nTwo\n;x\nThree\n");
  setTime(1000000000);
  vIniFile ini((scratch / "p.ini").c_str());
  std::vector<std::string> seen;
  {
    // Each reader lives in its own block, so the second can learn the position only from the
    // profile.
    vTipReader reader(tips(), ini, box());
    ASSERT_TRUE(reader.hasFile());
    EXPECT_TRUE(reader.showAtStart());
    seen.push_back(reader.text());
    reader.next();
    seen.push_back(reader.text());
  }
  EXPECT_EQ((std::vector<std::string>{"One", "Two"}), seen);
  EXPECT_TRUE(messages.empty());
  {
    vTipReader reader(tips(), ini, box());
    EXPECT_EQ("Three", reader.text()) << "goes on after the last tip shown";
    reader.next();
    EXPECT_EQ("One", reader.text()) << "wraps around";
    reader.storeShowAtStart(false);
  }
  // Stored in reverse: not showing the tips is written as 1.
  EXPECT_EQ(1, ini.getInt("Tip", "StartUp", 0));
}

TEST_F(Tips, AStalePositionOrAChangedFileStartsAgain) {
  shell_test::writeFile(tips(), "First\nSecond\n");
  setTime(1000000000);
  vIniFile ini((scratch / "p.ini").c_str());
  { vTipReader reader(tips(), ini, box()); }
  ini.setInt("Tip", "FilePos", 100000);
  {
    vTipReader reader(tips(), ini, box());
    EXPECT_EQ("First", reader.text()) << "a position beyond the end rewinds";
    reader.next();
  }
  // The position is a byte offset just after the last tip shown: 6 bytes of "First\n" and 7 of
  // "Second\n" make 13, the end of the file.
  EXPECT_EQ(13, ini.getInt("Tip", "FilePos", 0));
  // Only the last line is a tip: every "Дальше" shows it.
  shell_test::writeFile(tips(), ";a\n;b\nLast\n");
  setTime(1000000500);
  {
    vTipReader reader(tips(), ini, box());
    EXPECT_EQ("Last", reader.text()) << "a new time stamp starts at the beginning";
    // Reading on hits the end, wraps and skips the two comment lines, so the search must be able
    // to come back to the tip it started from.
    reader.next();
    EXPECT_EQ("Last", reader.text());
    reader.next();
    EXPECT_EQ("Last", reader.text());
  }
  EXPECT_TRUE(messages.empty());
}

TEST_F(Tips, EmptyMissingAndTiplessFiles) {
  vIniFile ini((scratch / "p.ini").c_str());
  for (const char* content : {"", ";only\n comments\n"}) {
    shell_test::writeFile(tips(), content);
    messages.clear();
    vTipReader reader(tips(), ini, box());
    EXPECT_EQ(std::vector<std::string>{"Ошибка чтения файла vq.tip"}, messages) << content;
    // With no tip in the whole file the search has to give up after wrapping instead of going
    // round forever.
    EXPECT_FALSE(reader.next());
  }
  std::string missing = scratch / "none.tip";
  vTipReader reader(missing, ini, box());
  EXPECT_FALSE(reader.hasFile());
  // For a missing file the message takes the place of the tip's text.
  EXPECT_EQ("Файл " + missing + " не найден", shell_test::utf(reader.text()));
}

} // namespace
