// The word indexes of a module: a module opened through the module base gets
// both with its description's settings, without anything installed first, and
// erasing one deletes its files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "foundation/vlongset.h"
#include "foundation/vset.h"
#include "foundation/vsystem.h"
#include "recorddb/dbopen.h"
#include "searchcore/vswordindex.h"
#include "storage/vslogin.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"

namespace {

// Gives a test its own new folder and removes the whole tree when the object goes out of scope,
// including when an ASSERT leaves the test early.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                          "/vlaw-wordindex-XXXXXX";
    // mkdtemp replaces the XXXXXX inside the buffer it is given, so the pattern must be a writable
    // string and afterwards holds the real path.
    path = mkdtemp(pattern.data()) ? pattern : "";
  }
  ~TempFolder() { vRemoveFolderTree(path.c_str()); }
  std::string path;
};

bool exists(const std::string& path) {
  return ::access(path.c_str(), F_OK) == 0;
}

TEST(ModuleWordIndex, ModuleGetsBothWordIndexesWithItsSettings) {
  TempFolder dir;
  vCreateFolder((dir.path + "/m").c_str());
  // The values 5 and 1 must come back from getMinWordLen and getLatin below; module 72 has no
  // [Index] section.
  std::ofstream(dir.path + "/m/module.mdf", std::ios::binary)
      << "[Module]\r\nId=71\r\nName=Index\r\n[Index]\r\nMinWordLen=5\r\nLatin=1\r\n";
  std::ofstream(dir.path + "/m/plain.mdf", std::ios::binary) << "[Module]\r\nId=72\r\n";

  vsLoginList logins;
  dbsCreateBase();
  // The modules are added with relative paths. The dictionary names checked below show that these
  // resolve against the program folder, so it is set before they are added.
  dbsGetBase()->setProgramFolder(dir.path.c_str());
  dbsAddModule("m/module.mdf", "m/src", "m/arx", "m/pics", vsOpenCreate);
  dbsAddModule("m/plain.mdf", "m/src2", "m/arx2", "m/pics2", vsOpenWrite);
  ASSERT_EQ(dbsOpenBase(), 1);

  vsWordIndex* headers = dbsGetFinder(71, vsIndexHeaders);
  vsWordIndex* texts = dbsGetFinder(71, vsIndexTexts);
  // ASSERT, not EXPECT, because both pointers are dereferenced further down.
  ASSERT_NE(headers, nullptr);
  ASSERT_NE(texts, nullptr);
  EXPECT_EQ(dbsGetFinder(71, 5), nullptr);
  EXPECT_EQ(dbsGetFinder(99, vsIndexHeaders), nullptr);
  // Opened for writing without indexes.
  EXPECT_EQ(dbsGetFinder(72, vsIndexHeaders), nullptr);

  vsWordIndex* index = headers;
  EXPECT_EQ(index->getMinWordLen(), 5);
  EXPECT_EQ(index->getLatin(), 1);
  EXPECT_EQ(std::string(index->getDictionaryName()), dir.path + "/m/indexhdr.dct");
  EXPECT_EQ(std::string(texts->getDictionaryName()), dir.path + "/m/indextxt.dct");

  // Words committed make the files; clearing deletes them.
  char text[] = "statute paragraph amendment";
  index->addText(text, 100, 1000);
  ASSERT_EQ(index->commit(nullptr), 1);
  ASSERT_TRUE(exists(dir.path + "/m/indexhdr.dct"));
  EXPECT_EQ(headers->erase(), 1);
  EXPECT_FALSE(exists(dir.path + "/m/indexhdr.dct"));
  EXPECT_FALSE(exists(dir.path + "/m/indexhdr.msk"));

  dbsDestroyBase();
  d_closedb();
  // Static calls, so they act on state that outlives this test; it is put back to 0 for whatever
  // runs next in the process.
  vLongSet::setStart(0);
  vSet::setStart(0);
}

} // namespace
