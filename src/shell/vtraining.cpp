/*
 * Finds the training courses, checks where a course's file really lies and starts it. A title and
 * file name come from vReadCourses(), vResolveCourse() turns the name into a real path, and
 * vStartCourse() runs or opens that path. vStartCourse() does not repeat the folder check, so it
 * should be given a path that came back with ccOk. A nonzero result from it is the code
 * vCourseErrorText() expects.
 */
#include "shell/vtraining.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "foundation/vcodepage.h"
#include "foundation/vinifile.h"
#include "foundation/vstring.h"

extern char** environ;

std::string vCoursesFolder(const std::string& programFolder) {
  std::string folder = programFolder;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + "EDU/";
}

bool vCoursesAvailable(const std::string& programFolder) {
  struct stat st {};
  return ::stat((vCoursesFolder(programFolder) + "edu.ini").c_str(), &st) == 0 &&
         S_ISREG(st.st_mode);
}

std::vector<vCourse> vReadCourses(const std::string& eduFolder) {
  std::vector<vCourse> out;
  std::string path = eduFolder + "edu.ini";
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return out;
  vIniFile ini(path.c_str());
  for (int32_t i = 0; i < ini.getCount(); ++i) {
    vIniSection* section = ini.item(i);
    // A section without a name would give a course without a title to list.
    if (section->name().isEmpty()) continue;
    vCourse c;
    c.title = section->name().c_str();
    c.exe = section->getValue("Exe", "");
    out.push_back(std::move(c));
  }
  return out;
}

vCourseCheck vResolveCourse(const std::string& eduFolder, const std::string& exe,
                            std::string& full) {
  std::string relative = exe;
  for (char& ch : relative)
    if (ch == '\\') ch = '/';
  full = eduFolder + relative;
  if (exe.empty()) return ccNoExe;
  // An absolute name, or one that climbs out, is refused before the file
  // system is asked.
  if (relative[0] == '/') return ccOutside;
  char folderReal[PATH_MAX], fileReal[PATH_MAX];
  if (::realpath(eduFolder.c_str(), folderReal) == nullptr) return ccMissing;
  if (::realpath(full.c_str(), fileReal) == nullptr) return ccMissing;
  // The closing slash makes the prefix end at a folder boundary: without it "/app/EDU2/x" would
  // pass as lying under "/app/EDU". Both paths are real ones, so links and ".." are already
  // resolved.
  std::string root = std::string(folderReal) + "/";
  if (std::strncmp(fileReal, root.c_str(), root.size()) != 0) return ccOutside;
  struct stat st {};
  if (::stat(fileReal, &st) != 0) return ccMissing;
  if (!S_ISREG(st.st_mode)) return ccNotFile;
  full = fileReal;
  return ccOk;
}

int32_t vStartCourse(const std::string& path,
                     const std::function<bool(const std::string& path)>& openDocument) {
  if (::access(path.c_str(), X_OK) != 0) {
    if (!openDocument || !openDocument(path)) return ENOEXEC;
    return 0;
  }
  // The slash stays in the folder. Without any slash rfind gives npos, npos + 1 wraps to 0, and
  // the empty folder means no change of directory.
  std::string folder = path.substr(0, path.rfind('/') + 1);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The course gets an empty standard input, so it cannot take input meant for this program.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  int started = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return started;
  // The course runs on its own: a thread of ours reaps it when it ends.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  }).detach();
  return 0;
}

std::string vCourseErrorText(int32_t code, const std::string& path) {
  vString text;
  text.format(vToCp1251("Ошибка (код=%d) запуска программы \"%s\"").c_str(), int(code),
              path.c_str());
  std::string out = text.c_str();
  const char* reason = std::strerror(code);
  if (reason && *reason) out += std::string("\n") + vToCp1251(reason);
  return out;
}
