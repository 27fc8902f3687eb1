// File opening: the filter list, the converter run by argument vector with
// its time limit and stop, the private target, and the page margins.
#include "shell/vfileopen.h"

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <thread>

#include "shell_test_util.h"
#include "shell_wait.h"

namespace {

using shell_test::readFile;
using shell_test::writeFile;

// The two flags act independently: the first adds the Word filter, the second the module
// description, and the three basic filters stay in front either way. Comparing whole vectors pins
// the order as well as the content, and order matters because the remembered filter index is a
// position in this list.
TEST(FileOpen, FiltersFollowDocumentOpeningAndTheLocalBase) {
  struct Case {
    bool documents, localBase;
    std::vector<vOpenKind> kinds;
  };
  const Case cases[] = {
      {false, false, {okDocList, okStoredDocument, okHtml}},
      {true, false, {okDocList, okStoredDocument, okHtml, okWord}},
      {false, true, {okDocList, okStoredDocument, okHtml, okModuleDescription}},
      {true, true, {okDocList, okStoredDocument, okHtml, okWord, okModuleDescription}},
  };
  for (const Case& c : cases) {
    std::vector<vOpenFilter> filters = vOpenFilters(c.documents, c.localBase);
    std::vector<vOpenKind> kinds;
    for (const vOpenFilter& f : filters) kinds.push_back(f.kind);
    EXPECT_EQ(c.kinds, kinds) << c.documents << c.localBase;
  }
  // Each filter contributes a label and its patterns, joined by bars, with no bar after the last
  // one. Patterns are spelled in both cases, so files match whichever way their extension is
  // written.
  EXPECT_EQ(
      "Списки документов(*.VDQ)|*.VDQ;*.vdq;*.VDL;*.vdl|Тексты документов (*.SDF)|*.SDF;*.sdf|"
      "Html файлы (*.HTML;*.HTM)|*.HTML;*.HTM;*.html;*.htm|"
      "Документы DOC/RTF (*.DOC;*.RTF)|*.DOC;*.RTF;*.doc;*.rtf|"
      "Файлы описания модуля(*.MDF)|*.MDF;*.mdf",
      vOpenFilterText(vOpenFilters(true, true)));
  // The index starts at the stored documents and is kept for the run.
  EXPECT_EQ(2, vOpenFilterIndex());
  // The function hands out a reference to state that outlives this test, so the assignment sticks.
  // The last line puts 2 back; otherwise a repeated run in the same process would fail the check
  // of the starting value.
  vOpenFilterIndex() = 4;
  EXPECT_EQ(4, vOpenFilterIndex());
  vOpenFilterIndex() = 2;
}

// Each test gets its own scratch folder, but the program folder inside it is not created here. A
// test has to make it before it calls converter(), which writes into it.
class Converter : public ::testing::Test {
 protected:
  // A stand-in converter: a script of the test's own beside "the program".
  void converter(const std::string& body) {
    // Taking the path from vConverterPath puts the script exactly where the import looks for its
    // converter. The mode matters too: without the execute bit the import reports rsMissing
    // instead of running it.
    std::string path = vConverterPath(folder());
    writeFile(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
  }
  // The trailing slash is part of the value, since callers append bare file names, as in folder()
  // + "args".
  std::string folder() { return scratch / "program/"; }
  shell_test::ScratchDir scratch;
};

TEST_F(Converter, RunsWithItsArgumentVectorAndReportsHowItEnded) {
  ::mkdir(folder().c_str(), 0755);
  // A shell would split this name at the spaces, end a command at the semicolon and run the part
  // in $(...). The args file below must show it as one bracketed argument.
  std::string source = scratch / "a doc; $(rm -rf x) 'q'.doc";
  writeFile(source, "text");
  // The script never writes a log, so an empty read after the run means this text is gone.
  writeFile(vConverterLogPath(folder()), "old log");
  // The arguments arrive one by one, untouched by any shell; the current
  // folder is the program's.
  converter(
      "for a in \"$@\"; do echo \"[$a]\"; done > \"$(dirname \"$0\")/args\"\n"
      "pwd > \"$(dirname \"$0\")/cwd\"\necho converted > \"$3\"");
  // An empty target asks the import to choose one. It comes back through this variable and reaches
  // the script as $3, after -VX and the source.
  std::string target;
  vRunResult result;
  ASSERT_TRUE(ImportWordDocument(source, target, folder(), 5000, nullptr, &result));
  EXPECT_EQ(rsExited, result.state);
  EXPECT_EQ("[-VX]\n[" + source + "]\n[" + target + "]\n", readFile(folder() + "args"));
  EXPECT_EQ(scratch / "program\n", readFile(folder() + "cwd"));
  EXPECT_EQ("converted\n", readFile(target));
  EXPECT_EQ("", readFile(vConverterLogPath(folder()))) << "the old log is removed first";
  // The target lies alone in a private folder.
  std::string privateFolder = target.substr(0, target.rfind('/'));
  struct stat st {};
  ASSERT_EQ(0, ::stat(privateFolder.c_str(), &st));
  // The mask drops the file type bits, leaving just the permissions to compare.
  EXPECT_EQ(0700u, st.st_mode & 0777);
  ASSERT_EQ(0, ::stat(target.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  EXPECT_EQ(".sdf", target.substr(target.size() - 4));

  struct Case {
    const char* name;
    const char* body;
    vRunState state;
    int32_t exitCode;
  };
  // The limit in the loop is 300 ms against a 30 s sleep, so the second script can end only by
  // being killed, and the exit code is then -1. Its exec keeps the shell's process id for sleep,
  // so the pid file names the very process that has to die.
  const Case cases[] = {
      {"fails", "exit 1", rsExited, 1},
      {"hangs past the limit", "echo $$ > \"$(dirname \"$0\")/pid\"\nexec sleep 30", rsTimedOut,
       -1},
  };
  for (const Case& c : cases) {
    converter(c.body);
    std::string t = scratch / "given.sdf";
    ASSERT_FALSE(ImportWordDocument(source, t, folder(), 300, nullptr, &result)) << c.name;
    EXPECT_EQ(c.state, result.state) << c.name;
    EXPECT_EQ(c.exitCode, result.exitCode) << c.name;
    EXPECT_EQ(scratch / "given.sdf", t) << "a given target is kept";
  }
  // The hanging one was killed and reaped.
  int pid = std::atoi(readFile(folder() + "pid").c_str());
  // atoi gives 0 for an empty file, and kill with 0 would address the test's own process group, so
  // this must hold before the next call.
  ASSERT_GT(pid, 0);
  // Signal 0 sends nothing and just asks whether the process exists. A killed child that nobody
  // waited for would still count as existing, so ESRCH proves the reaping too.
  EXPECT_EQ(-1, ::kill(pid, 0));
  EXPECT_EQ(ESRCH, errno);
}

TEST_F(Converter, StopKillsItAndAMissingOneIsReported) {
  ::mkdir(folder().c_str(), 0755);
  std::string target = scratch / "t.sdf";
  vRunResult result;
  // The program folder exists but holds no converter yet.
  EXPECT_FALSE(ImportWordDocument("a.doc", target, folder(), 1000, nullptr, &result));
  EXPECT_EQ(rsMissing, result.state);
  // The user stops it once it runs (it leaves a mark as it starts).
  const std::string started = scratch / "started";
  converter("touch '" + started + "'; exec sleep 30");
  // The flag is atomic because one thread sets it while the import reads it in another.
  std::atomic<bool> stop{false};
  std::thread user([&] {
    // Waiting for the mark makes the stop hit a running converter rather than one not yet started.
    shell_test_wait::until([&] { return ::access(started.c_str(), F_OK) == 0; });
    stop = true;
  });
  // The limit is 0 here and the result is still rsStopped, so zero does not mean an immediate
  // time-out.
  EXPECT_FALSE(ImportWordDocument("a.doc", target, folder(), 0, &stop, &result));
  user.join();
  EXPECT_EQ(rsStopped, result.state);
  // Not executable: refused before any start.
  ::chmod(vConverterPath(folder()).c_str(), 0644);
  EXPECT_FALSE(ImportWordDocument("a.doc", target, folder(), 1000, nullptr, &result));
  EXPECT_EQ(rsMissing, result.state);
}

TEST(PageSetup, MarginsInMillimetresAndTheMinimum) {
  // Halves round up: 1950 hundredths give 20 mm, while 1949 give 19.
  EXPECT_EQ(20, vHundredthsToMm(2000));
  EXPECT_EQ(20, vHundredthsToMm(1950));
  EXPECT_EQ(19, vHundredthsToMm(1949));
  EXPECT_EQ(2500, vMmToHundredths(25));
  // All four minimums are not equal, so a comparison with the wrong side's value can show up.
  const vMargins minimum{500, 400, 500, 600};
  struct Case {
    const char* name;
    vMargins chosen;
    bool widen;
    vMargins stored;
  };
  const Case cases[] = {
      {"inside", {2000, 2000, 1000, 1000}, true, {2000, 2000, 1000, 1000}},
      {"one outside, widened", {100, 2000, 1000, 1000}, true, {500, 2000, 1000, 1000}},
      {"two outside, widened", {100, 2000, 0, 1000}, true, {500, 2000, 500, 1000}},
      {"outside, kept", {100, 2000, 0, 1000}, false, {100, 2000, 0, 1000}},
  };
  // Widening raises just the margins that lie below their minimum: 100 and 0 both become 500,
  // while 2000 and 1000 stay. Without it the chosen values are stored as they are, even 0.
  for (const Case& c : cases) {
    EXPECT_EQ(c.stored, vMarginsAfterSetup(c.chosen, minimum, c.widen)) << c.name;
  }
  // A margin equal to its minimum is allowed; one hundredth less on a single side, 599 against
  // 600, is enough to count as below.
  EXPECT_FALSE(vMarginsBelowMinimum({500, 400, 500, 600}, minimum));
  EXPECT_TRUE(vMarginsBelowMinimum({500, 400, 500, 599}, minimum));
}

} // namespace
