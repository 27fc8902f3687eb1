// The word-index checker (dbcheck --words) against the module's own word
// indexes: each file of the names', texts' and keywords' indexes of an
// indexed sample module is cut short or has bytes flipped, one variant at a
// time. The module is opened again and its index checked as searches meet it
// (at opening and at each look-up of every word's set); the checker must
// refuse exactly the variants the index refuses, naming the file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "searchcore/vswordindex.h"
#include "service/service_fixture.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"

namespace {

namespace fs = std::filesystem;
using service_test::kLaw;

std::vector<char> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const std::string& path, const std::vector<char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

class WordIndexCheck : public service_test::ServiceBase {
 protected:
  // The checker's verdict on the module folder: its exit status, its
  // output in out.
  int runChecker(const std::string& folder, std::string& out) {
    const std::string log = dir / "check.txt";
    const std::string cmd =
        std::string("ASAN_OPTIONS=detect_leaks=0 '" VLAW_BUILD_DIR "/tools/dbcheck' --words '") +
        folder + "' > '" + log + "' 2>&1";
    const int status = std::system(cmd.c_str());
    std::ifstream in(log);
    std::stringstream all;
    all << in.rdbuf();
    out = all.str();
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  }
};

TEST_F(WordIndexCheck, TheCheckerRefusesEachDamagedIndexTheModuleRefuses) {
  {
    vDataSocket indexer(this, 1);
    indexer.grantAllRights();
    ASSERT_EQ(service_test::indexModule(indexer, kLaw)->result, 1);
  }
  reopenBase();
  const std::string folder = generator->getModule(0).folder.c_str();
  std::string out;
  ASSERT_EQ(runChecker(folder, out), 0) << out;

  struct File {
    const char* name;
    int32_t kind; // the module's index that reads it
  };
  const File files[] = {{"indexhdr.dct", vsIndexHeaders}, {"indexhdr.msk", vsIndexHeaders},
                        {"indextxt.dct", vsIndexTexts},   {"indextxt.msk", vsIndexTexts},
                        {"keywords.dct", vsIndexTexts},   {"keywords.msk", vsIndexTexts}};
  int variants = 0, refused = 0;
  for (const File& f : files) {
    const std::string path = vFolderWithSeparator(folder.c_str()).c_str() + std::string(f.name);
    const std::vector<char> good = readBytes(path);
    ASSERT_GT(good.size(), 24u) << f.name;
    struct Variant {
      std::string name;
      std::vector<char> bytes;
    };
    std::vector<Variant> damaged;
    for (size_t size : {size_t(0), size_t(8), size_t(12), good.size() / 2, good.size() - 1})
      damaged.push_back({"cut to " + std::to_string(size),
                         std::vector<char>(good.begin(), good.begin() + std::ptrdiff_t(size))});
    for (size_t at : {size_t(0), size_t(12), good.size() / 2, good.size() - 3}) {
      std::vector<char> bytes = good;
      bytes[at] = char(bytes[at] ^ 0x5A);
      damaged.push_back({"byte " + std::to_string(at) + " flipped", bytes});
    }
    for (const Variant& v : damaged) {
      SCOPED_TRACE(std::string(f.name) + " " + v.name);
      writeBytes(path, v.bytes);
      reopenBase();
      vsWordIndex* index = dbsGetFinder(kLaw, f.kind);
      ASSERT_NE(index, nullptr);
      index->checkPostings();
      vStatus damage;
      const bool moduleRefuses = !index->reportDamage(damage);
      dbsReleaseFinder(kLaw, f.kind);
      const int status = runChecker(folder, out);
      ++variants;
      if (moduleRefuses) ++refused;
      EXPECT_EQ(status, moduleRefuses ? 1 : 0) << out;
      if (moduleRefuses) {
        EXPECT_NE(out.find(damage.getText()), std::string::npos)
            << out << " does not name " << damage.getText();
      }
    }
    writeBytes(path, good);
  }
  std::printf("%d of %d damaged word-index variants refused by the module and the checker\n",
              refused, variants);
  reopenBase();
}

} // namespace
