// Small helpers of the administration tests: a scratch folder, a module
// object made from a description written by the test, texts in UTF-8.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>
#include <memory>
#include <string>

#include "connect/vinfomodule.h"
#include "foundation/vcodepage.h"
#include "foundation/vstring.h"
#include "foundation/vsystem.h"

namespace admintest {

inline std::string utf8(const vString& s) {
  return vFromCp1251(s.c_str());
}
inline std::string utf8(const char* s) {
  return vFromCp1251(s ? s : "");
}
inline vString cp(const char* utf8Text) {
  return vString(vToCp1251(utf8Text).c_str());
}

class Scratch {
 public:
  Scratch() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp ? tmp : "/tmp") + "/vlaw-admin-XXXXXX";
    const char* made = mkdtemp(pattern.data());
    path_ = made ? made : "";
  }
  ~Scratch() {
    if (!path_.empty()) vRemoveFolderTree(path_.c_str());
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A module object over a description holding only its id and name (the
// description is code page 866, as module descriptions are).
inline std::unique_ptr<vInfoModule> describedModule(const std::string& folder, int32_t id,
                                                    const char* nameUtf8) {
  vCreateFolder(folder.c_str());
  const std::string path = folder + "/module.mdf";
  std::string name = vToCp1251(nameUtf8);
  vString oem(name.c_str());
  oem.toOem();
  std::ofstream(path) << "[Module]\r\nId=" << id << "\r\nName=" << oem.c_str() << "\r\n";
  return std::make_unique<vInfoModule>(path.c_str(), "", "", "", nullptr);
}

} // namespace admintest
