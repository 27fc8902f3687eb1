// Shared pieces of the connection tests: a scratch folder that plays the
// user's work folder, the password key folder and the application profile,
// with the shell's message boxes captured.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "connect/vinfomodulelist.h"
#include "connect/vsavedpassword.h"
#include "connect/vshellhooks.h"
#include "foundation/vinifile.h"
#include "foundation/vsystem.h"
#include "storage/storage_test_util.h"

namespace connect_test {

using storage_test::fileExists;
using storage_test::readFile;
using storage_test::ScratchDir;
using storage_test::writeCp866;
using storage_test::writeFile;

class ShellFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    vCreateFolder((scratch / "work").c_str());
    profile = std::make_unique<vIniFile>((scratch / "profile.ini").c_str());
    shell->workFolder.assign((scratch / "work/").c_str());
    shell->profile = profile.get();
    shell->messageBox = [this](const char* text, uint32_t) {
      messages.emplace_back(text);
      return answer;
    };
    vSetPasswordKeyPath(scratch / "keys/password.key");
  }
  void TearDown() override {
    vSetPasswordKeyPath("");
    vActiveModules().setCount(0);
  }
  std::string work(const std::string& name) const { return scratch / ("work/" + name); }

  ScratchDir scratch;
  std::unique_ptr<vIniFile> profile;
  // What the test's data sources ask of the program, given to each.
  std::shared_ptr<vShellPort> shell = std::make_shared<vShellPort>();
  std::vector<std::string> messages;
  int32_t answer = vIdNo;
};

// The two letters per byte of a binary INI value.
inline std::string binaryValue(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    out += char('A' + (c & 0x0F));
    out += char('A' + (c >> 4));
  }
  return out;
}

} // namespace connect_test
