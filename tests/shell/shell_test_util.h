// Shared pieces of the shell's tests: a scratch folder, a message box that
// records its texts, UTF-8 and code page 1251 at hand.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "connect/vsavedpassword.h"
#include "connect/vshellhooks.h"
#include "foundation/vcodepage.h"
#include "storage/storage_test_util.h"

namespace shell_test {

using storage_test::readFile;
using storage_test::ScratchDir;
using storage_test::writeFile;

inline std::string cp(const std::string& utf8) {
  return vToCp1251(utf8);
}
inline std::string utf(const std::string& cp1251) {
  return vFromCp1251(cp1251);
}

// Runs a shell command; its standard output, ok set from its exit status.
inline std::string sh(const std::string& command, bool* ok = nullptr) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) {
    if (ok) *ok = false;
    return out;
  }
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  int status = ::pclose(pipe);
  if (ok) *ok = status == 0;
  return out;
}

class HooksFixture : public ::testing::Test {
 protected:
  void SetUp() override { vSetPasswordKeyPath(scratch / "keys/password.key"); }
  void TearDown() override { vSetPasswordKeyPath(""); }
  // A message box that keeps its texts in messages (UTF-8) and answers
  // answer.
  std::function<int32_t(const char*, uint32_t)> box() {
    return [this](const char* text, uint32_t) {
      messages.push_back(utf(text));
      return answer;
    };
  }
  ScratchDir scratch;
  std::vector<std::string> messages;
  int32_t answer = vIdNo;
};

} // namespace shell_test
