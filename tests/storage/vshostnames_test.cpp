// A module whose folder is named in Cyrillic, its paths given in code page
// 1251 as module descriptions and base configurations hold them, opens with
// its documents whether the folder's name on the disk is UTF-8 (as names are
// made now) or the code page 1251 bytes an earlier version wrote.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "vsdocstore_fixture.h"

namespace {

using docstore_test::DocStoreTest;

class HostNamesTest : public DocStoreTest {
 protected:
  HostNamesTest() : DocStoreTest(4) {}
  void closeBase() {
    if (session) session->unlockBaseRead();
    session = nullptr;
    dbsDestroyBase();
    resetEngine();
  }
  // Opens the base over the module's folders with "law" replaced by name.
  void openAs(const std::string& name) {
    const vsSampleModule& s = sample();
    auto renamed = [&](const vString& path) {
      std::string p = path.c_str();
      const std::string from = "/" + std::string(s.folderName.c_str()) + "/";
      const size_t at = p.rfind(from);
      if (at != std::string::npos)
        p.replace(at, from.size(), "/" + name + "/");
      else if (p.size() > 4 && p.compare(p.size() - 4, 4, "/law") == 0)
        p.replace(p.size() - 3, 3, name);
      return p;
    };
    dbsCreateBase();
    dbsGetBase()->setProgramFolder(dir.path().c_str());
    ASSERT_EQ(1, dbsAddModule(renamed(s.descriptionPath).c_str(), renamed(s.sourcePath).c_str(),
                              renamed(s.archivePath).c_str(), renamed(s.imagesPath).c_str(),
                              vsOpenWrite));
    ASSERT_EQ(1, dbsOpenBase());
    session = dbsGetBase()->getOwnSession();
    ASSERT_TRUE(session->lockBaseRead("test"));
    selectLaw();
  }
};

TEST_F(HostNamesTest, CyrillicModuleFolderOpensUnderEitherFormOfItsName) {
  const std::vector<uint32_t> numbers = docNumbers();
  ASSERT_EQ(4u, numbers.size());
  const std::string firstText = text(numbers[0]);
  ASSERT_FALSE(firstText.empty());
  closeBase();

  const std::string lawsCp = "\xc7\xe0\xea\xee\xed\xfb"; // "Законы", code page 1251
  const std::string lawsUtf8 = "\xd0\x97\xd0\xb0\xd0\xba\xd0\xbe\xd0\xbd\xd1\x8b";
  struct Case {
    const char* what;
    std::string onDisk;
  } cases[] = {{"old code page 1251 bytes", lawsCp}, {"UTF-8", lawsUtf8}};
  const std::string law = dir / "law";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string renamed = dir / c.onDisk;
    ASSERT_EQ(0, std::rename(law.c_str(), renamed.c_str()));
    openAs(lawsCp);
    if (!HasFatalFailure()) {
      EXPECT_EQ(numbers, docNumbers());
      EXPECT_EQ(firstText, text(numbers[0]));
    }
    closeBase();
    // Nothing was made beside the folder.
    EXPECT_FALSE(std::filesystem::exists(dir / (c.onDisk == lawsCp ? lawsUtf8 : lawsCp)));
    ASSERT_EQ(0, std::rename(renamed.c_str(), law.c_str()));
  }
  openBase();
  selectLaw();
}

} // namespace
