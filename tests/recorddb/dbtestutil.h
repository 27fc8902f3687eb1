// Shared helpers of the record database engine tests: a scratch folder per
// test, a reset of the engine's process-wide state, and a small builder of
// dictionaries for test schemas.
#pragma once

#include "recorddb/dbdict.h"
#include "recorddb/dbopen.h"
#include "recorddb/dbstatus.h"
#include "recorddb/dbtrans.h"

#include "dictbuilder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace dbtest {

inline std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline void writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Returns the engine to the state of a fresh process as far as tests can see.
inline void resetEngine() {
  d_closedb();
  d_clearoption(0x7FFFFFFF);
  d_clearoption(-0x7FFFFFFF);
  d_setoption(3);
  d_seterrorcallback(nullptr);
  dbSetCommitHook(nullptr);
  d_freerenames();
  d_setfiles(8);
  d_setpages(16, 4);
  dbSetEngineErrorHook(nullptr);
  dbClearLastEngineError();
  unsetenv("DBDPATH");
  unsetenv("DBFPATH");
  unsetenv("CTBPATH");
}

// A test with its own scratch folder and a clean engine.
class DbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetEngine();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() / ("recorddb_" + std::to_string(getpid()) + "_" +
                                                     info->test_suite_name() + "_" + info->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    // The activity file and the log live in the test's folder, so that
    // tests running side by side never share them.
    d_settafpath((dir_.string() + "/").c_str());
    d_setlogpath((dir_.string() + "/").c_str());
  }
  void TearDown() override {
    resetEngine();
    std::filesystem::remove_all(dir_);
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::filesystem::path dir_;
};

} // namespace dbtest
