// Test helpers: run an outside program (Python's standard library, openssl,
// iconv) over bytes, as an oracle that shares no code with the library.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>

namespace oracle {

inline std::string tempPath(const char* tag) {
  std::string templ = std::string("/tmp/vlaw-") + tag + "-XXXXXX";
  int fd = ::mkstemp(templ.data());
  if (fd >= 0) ::close(fd);
  return templ;
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs `command` with `input` on its standard input; its standard output, and
// in *ok whether it exited with 0.
inline std::string run(const std::string& command, const std::string& input, bool* ok = nullptr) {
  std::string in = tempPath("in");
  std::string out = tempPath("out");
  writeFile(in, input);
  int rc = std::system((command + " < " + in + " > " + out + " 2>/dev/null").c_str());
  std::string result = readFile(out);
  ::unlink(in.c_str());
  ::unlink(out.c_str());
  if (ok != nullptr) *ok = rc == 0;
  return result;
}

// Python's standard library: `code` reads sys.stdin.buffer, writes sys.stdout.buffer.
inline std::string python(const std::string& code, const std::string& input, bool* ok = nullptr) {
  std::string script = tempPath("py");
  writeFile(script, "import sys, zlib, base64, binascii\n" + code + "\n");
  std::string result = run("/usr/bin/python3 " + script, input, ok);
  ::unlink(script.c_str());
  return result;
}

inline std::string randomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = char(gen() & 0xFF);
  return s;
}

// Text-like bytes that compress well.
inline std::string textBytes(size_t n, uint32_t seed) {
  static const char* words[] = {"закон ", "статья ", "decree ",  "of ",
                                "the ",   "1998 ",   "N 15-ФЗ ", "\r\n"};
  std::mt19937 gen(seed);
  std::string s;
  while (s.size() < n) s += words[gen() % 8];
  s.resize(n);
  return s;
}

} // namespace oracle
