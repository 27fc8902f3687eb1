/*
 * Runs real files in a scratch folder through the three steps of a course: reading the list,
 * checking the program's name, starting it. The list gives names just as they are written; the
 * check turns a name into a full path, following links, and accepts only a file that stays inside
 * the course folder. The start takes such a full path and either runs it as a program or hands it
 * to the caller's opener. Both tests use the folder tree built by the fixture, so the names in
 * their cases depend on it.
 */
#include <climits>
// The training courses: the list of edu.ini, what a course's file may be,
// and how it starts.
#include "shell/vtraining.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "shell_test_util.h"
#include "shell_wait.h"

namespace {

using shell_test::cp;
using shell_test::readFile;
using shell_test::writeFile;

class Courses : public ::testing::Test {
 protected:
  void SetUp() override {
    program = scratch.path() + "/program/";
    // The folder's path ends in a slash, and file names are appended to it directly throughout the
    // tests.
    edu = vCoursesFolder(program);
    ::mkdir(program.c_str(), 0755);
    ::mkdir(edu.c_str(), 0755);
    ::mkdir((edu + "docs").c_str(), 0755);
    ::mkdir((edu + "sub").c_str(), 0755);
    writeFile(edu + "docs/guide.html", "<p>guide</p>");
    // The script writes its working folder to a file named without a path, so both the place of
    // that file and its contents show where it was started.
    writeFile(edu + "start.sh", "#!/bin/sh\npwd > ran\n");
    ::chmod((edu + "start.sh").c_str(), 0755);
    // Beside EDU, where "..\\" leads.
    writeFile(program + "outside.sh", "#!/bin/sh\n");
    ::chmod((program + "outside.sh").c_str(), 0755);
    EXPECT_EQ(0, ::symlink((program + "outside.sh").c_str(), (edu + "link").c_str()));
    // One link leads out of the course folder and the other stays within it, so the check has to
    // judge where a link ends, not that it is a link.
    EXPECT_EQ(0, ::symlink("docs/guide.html", (edu + "inner").c_str()));
  }
  shell_test::ScratchDir scratch;
  std::string program, edu;
};

TEST_F(Courses, ListedInFileOrderAndCheckedAgainstTheFolder) {
  EXPECT_FALSE(vCoursesAvailable(program));
  EXPECT_TRUE(vReadCourses(edu).empty());
  writeFile(edu + "edu.ini", cp("[Первый курс]\nExe=start.sh\n[Без программы]\n"
                                "[Справочник]\nExe=docs\\guide.html\n"));
  EXPECT_TRUE(vCoursesAvailable(program));
  std::vector<vCourse> courses = vReadCourses(edu);
  ASSERT_EQ(3u, courses.size());
  EXPECT_EQ(cp("Первый курс"), courses[0].title);
  EXPECT_EQ("start.sh", courses[0].exe);
  // A section without a program is still listed, with an empty name; it is the check that later
  // answers ccNoExe.
  EXPECT_EQ(cp("Без программы"), courses[1].title);
  EXPECT_EQ("", courses[1].exe);
  EXPECT_EQ("docs\\guide.html", courses[2].exe);

  char real[PATH_MAX];
  // An accepted path comes back with its links resolved, so the expected root must be resolved as
  // well in case the scratch folder is itself reached through a link.
  ASSERT_NE(nullptr, ::realpath(edu.c_str(), real));
  const std::string root = std::string(real) + "/";
  struct Case {
    const char* exe;
    vCourseCheck check;
    std::string full;
  };
  // Accepted names come back as the real file, so "inner" gives docs/guide.html. Refused ones come
  // back as the folder plus the name, with backslashes turned into slashes but ".." and links left
  // in place.
  const Case cases[] = {
      {"start.sh", ccOk, root + "start.sh"},
      {"docs\\guide.html", ccOk, root + "docs/guide.html"},
      {"inner", ccOk, root + "docs/guide.html"},
      {"", ccNoExe, edu},
      {"..\\outside.sh", ccOutside, edu + "../outside.sh"},
      {"docs/../../outside.sh", ccOutside, edu + "docs/../../outside.sh"},
      {"link", ccOutside, edu + "link"},
      {"/bin/true", ccOutside, edu + "/bin/true"},
      {"missing.exe", ccMissing, edu + "missing.exe"},
      {"sub", ccNotFile, edu + "sub"},
  };
  for (const Case& c : cases) {
    std::string full;
    EXPECT_EQ(c.check, vResolveCourse(edu, c.exe, full)) << c.exe;
    EXPECT_EQ(c.full, full) << c.exe;
  }
}

TEST_F(Courses, ProgramsStartInTheirFolderDocumentsGoToTheOpener) {
  std::vector<std::string> opened;
  auto opener = [&](const std::string& path) {
    opened.push_back(path);
    return true;
  };
  EXPECT_EQ(0, vStartCourse(edu + "start.sh", opener));
  // The start does not wait for the program, so its output is polled for. Waiting for contents
  // matters, as the shell creates the file before pwd has written to it.
  EXPECT_TRUE(shell_test_wait::until([&] { return !readFile(edu + "ran").empty(); }));
  char real[PATH_MAX];
  ASSERT_NE(nullptr, ::realpath(edu.c_str(), real));
  EXPECT_EQ(std::string(real) + "\n", readFile(edu + "ran"));
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(0, vStartCourse(edu + "docs/guide.html", opener));
  EXPECT_EQ((std::vector<std::string>{edu + "docs/guide.html"}), opened);
  // An opener that refuses the document is reported as ENOEXEC, so the caller gets an error code
  // in either way of starting.
  EXPECT_EQ(ENOEXEC,
            vStartCourse(edu + "docs/guide.html", [](const std::string&) { return false; }));
  // The message names the code, the path and the system's reason.
  std::string text = vCourseErrorText(ENOENT, "/x/EDU/a.exe");
  EXPECT_EQ(0u, text.find(cp("Ошибка (код=2) запуска программы \"/x/EDU/a.exe\"\n")));
  // The system's own wording may differ, so only the presence of some text after the first line is
  // checked.
  EXPECT_GT(text.size(), cp("Ошибка (код=2) запуска программы \"/x/EDU/a.exe\"\n").size());
}

} // namespace
