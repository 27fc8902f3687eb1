// Starting another program: from an argument vector, never through a shell.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Starts program (its path) with the arguments, its standard input, output
// and error on /dev/null, in folder when one is given (null or empty: this
// process's folder), and in a process group of its own when ownGroup is set,
// so that killing the group ends whatever the program started too. The
// process id, or -1 with posix_spawn's error number in *error.
pid_t vSpawnQuiet(const char* program, const std::vector<std::string>& arguments,
                  const char* folder, bool ownGroup, int* error = nullptr);
