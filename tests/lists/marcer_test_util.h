// Helpers of the bookmark tests: a temporary folder, a host that records what
// the store asks of the program, and file helpers.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/vcodepage.h"
#include "foundation/vstream.h"
#include "lists/vsmarcer.h"

namespace marcertest {

class TempFolder {
 public:
  explicit TempFolder(const char* tag = "marcer") {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/" + tag + "XXXXXX";
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Records the store's calls; runLater keeps the callbacks for the test to run.
class FakeHost : public vsMarcerHost {
 public:
  bool isModuleConnected(int32_t moduleId) override { return connected.count(moduleId) != 0; }
  void postChanged() override { ++posted; }
  void runLater(uint32_t ms, std::function<void()> done) override {
    delays.push_back(ms);
    pending.push_back(std::move(done));
  }
  void open(const vsMarcerOpen& what) override { opened.push_back(what); }
  void message(const vString& text) override { messages.push_back(text.c_str()); }
  void report(const char* text) override { reports.push_back(text); }
  // Runs the timers that are due (all of them).
  void runTimers() {
    auto now = std::move(pending);
    pending.clear();
    for (auto& f : now) f();
  }

  std::set<int32_t> connected{1, 2, 7};
  int posted = 0;
  std::vector<uint32_t> delays;
  std::vector<std::function<void()>> pending;
  std::vector<vsMarcerOpen> opened;
  std::vector<std::string> messages;
  std::vector<std::string> reports;
};

inline std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string bytesOf(vMemStream& m) {
  return std::string(reinterpret_cast<const char*>(m.getBuffer()), m.getContentSize());
}

inline void loadStream(vMemStream& m, const std::string& bytes) {
  m.writeBlock(bytes.data(), uint32_t(bytes.size()));
  m.seek(0);
}

// Little-endian pieces for golden bytes written by hand.
inline std::string u32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[size_t(i)] = char((v >> (8 * i)) & 0xFF);
  return s;
}
inline std::string text(const std::string& cp1251) {
  return u32(uint32_t(cp1251.size())) + cp1251;
}
inline std::string cp(const char* utf8) {
  return vToCp1251(utf8);
}

// Names in a folder (not recursive), sorted.
inline std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> out;
  for (auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

} // namespace marcertest
