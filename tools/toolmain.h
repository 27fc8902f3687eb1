// The common main of the project's tools: the tool's body runs inside it, and
// an exception that escapes the body (memory running out, a library fault)
// ends the tool with a message and exit status 2 instead of an abort.
#pragma once

#include <cstdio>
#include <exception>

template <class Body>
int vToolMain(const char* tool, Body body) {
  try {
    return body();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", tool, e.what());
  } catch (...) {
    std::fprintf(stderr, "%s: unexpected failure\n", tool);
  }
  return 2;
}
