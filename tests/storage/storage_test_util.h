// Helpers shared by the storage tests: a private scratch folder, whole-file
// reads and writes, deterministic document texts, and oracles that do not
// share our code (Python's codecs, zlib's CRC-32).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>

#include "foundation/vsystem.h"

namespace storage_test {

// A new empty folder under the system's temporary folder, removed with its
// content when the object goes.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                          "/vlaw-storage-XXXXXX";
    char* made = mkdtemp(pattern.data());
    path_ = made ? made : "";
  }
  ~ScratchDir() {
    if (!path_.empty()) vRemoveFolderTree(path_.c_str());
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline bool fileExists(const std::string& path) {
  return ::access(path.c_str(), F_OK) == 0;
}

// Writes UTF-8 text to path in code page 866 with CR LF line ends, through
// Python's codecs (not our code page tables).
inline void writeCp866(const std::string& path, const std::string& utf8) {
  const std::string src = path + ".utf8";
  writeFile(src, utf8);
  const std::string cmd =
      "/usr/bin/python3 -c \"import sys; t=open(sys.argv[1],encoding='utf-8').read();"
      " open(sys.argv[2],'wb').write(t.replace('\\n','\\r\\n').encode('cp866'))\" '" +
      src + "' '" + path + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::remove(src.c_str());
}

// The key of a string value in a key list: zlib's CRC-32 of the text
// followed by CR LF.
inline uint32_t textKey(const std::string& text) {
  const std::string bytes = text + "\r\n";
  return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
}

// A text of about `size` bytes made of words in code page 1251 (Cyrillic
// letters 0xE0-0xFF and blanks, with line breaks), like a legal document;
// the same seed gives the same text.
inline std::string documentText(uint32_t seed, size_t size) {
  std::mt19937 rng(seed);
  std::string out;
  out.reserve(size + 16);
  size_t line = 0;
  while (out.size() < size) {
    const int letters = 2 + int(rng() % 10);
    for (int i = 0; i < letters; ++i) out += char(0xE0 + rng() % 32);
    line += letters + 1;
    if (line > 70) {
      out += "\r\n";
      line = 0;
    } else {
      out += ' ';
    }
  }
  out.resize(size);
  return out;
}

// Bytes that zlib cannot shrink.
inline std::string randomBytes(uint32_t seed, size_t size) {
  std::mt19937 rng(seed);
  std::string out(size, '\0');
  for (char& c : out) c = char(rng());
  return out;
}

// Runs a shell command; its exit status and standard output.
inline int runCommand(const std::string& command, std::string& output) {
  output.clear();
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace storage_test
