// Starting a helper program and waiting for it: the service's document
// converter and the workstation's converter of Word documents run this way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Runs program with the arguments (an argument vector: no shell sees them)
// in the working folder, its standard streams on /dev/null, and waits for
// its end at most timeLimitMs (0: no limit); a program still running then is
// killed. The exit code, or -1 when it could not be started, was killed or
// did not end normally.
int32_t runProcessAndWait(const char* program, const char* workingFolder,
                          const std::vector<std::string>& arguments, uint32_t timeLimitMs);
