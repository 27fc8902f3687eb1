// The training courses: separate programs (or documents) in the folder
// "EDU" beside the program, listed in "EDU/edu.ini", one section a course
// whose name is the course's title and whose key "Exe" names its file
// relative to "EDU". The courses dialog lists them and starts the one
// picked.
//
// A course's file must stay inside "EDU": its real path (symbolic links
// followed) has to lie under the folder's real path and be a regular file.
// A program (executable file) is started with an argument vector, from its
// own folder; a document goes to the desktop's opener.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct vCourse {
  std::string title; // code page 1251
  std::string exe;   // code page 1251, as written
};

// "<program folder>EDU/"
std::string vCoursesFolder(const std::string& programFolder);
// The sections of edu.ini in file order; none when it is missing.
std::vector<vCourse> vReadCourses(const std::string& eduFolder);
bool vCoursesAvailable(const std::string& programFolder);

enum vCourseCheck : uint8_t {
  ccOk,
  ccNoExe,   // "Exe" empty: nothing happens
  ccOutside, // the file lies outside EDU
  ccMissing, // no such file
  ccNotFile, // not a regular file
};
// Resolves exe (backslashes taken as '/') under the folder; full gets the
// real path when ccOk, else the path as written under the folder.
vCourseCheck vResolveCourse(const std::string& eduFolder, const std::string& exe,
                            std::string& full);

// Starts a course's file: a program by posix_spawn (no shell, its folder
// the current one, not waited for), a document through openDocument. 0 on
// success, else the system's error number (for a document, ENOEXEC when the
// opener failed).
int32_t vStartCourse(const std::string& path,
                     const std::function<bool(const std::string& path)>& openDocument);

// "Ошибка (код=%d) запуска программы \"%s\"" and the system's reason, in
// code page 1251.
std::string vCourseErrorText(int32_t code, const std::string& path);
