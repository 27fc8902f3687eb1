/*
 * Launches a program by gathering its argument list, redirections and signal settings, then
 * handing them to one posix_spawn call.
 */
#include "foundation/vspawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

pid_t vSpawnQuiet(const char* program, const std::vector<std::string>& arguments,
                  const char* folder, bool ownGroup, int* error) {
  std::vector<char*> argv;
  // The array borrows its pointers from program and arguments, so both must stay unchanged until
  // posix_spawn returns.
  argv.push_back(const_cast<char*>(program));
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Takes effect in the child before the exec, so a relative program path is resolved from folder.
  if (folder != nullptr && *folder) posix_spawn_file_actions_addchdir_np(&actions, folder);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The program starts as from a shell: no signal blocked, SIGPIPE not
  // ignored, whatever the caller's threads block or ignore for themselves.
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  // Ignored signals stay ignored across an exec; without the reset the child could inherit that
  // for SIGTERM and SIGINT.
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  if (ownGroup) {
    flags |= POSIX_SPAWN_SETPGROUP;
    // Group 0 stands for the child's own id: child 4321 leads group 4321.
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  posix_spawnattr_setflags(&attributes, flags);
  pid_t pid = 0;
  const int started = posix_spawn(&pid, program, &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // The error number is the return value, not errno: ENOENT gives *error 2 and result -1, success
  // stores 0.
  if (error) *error = started;
  return started == 0 ? pid : -1;
}
