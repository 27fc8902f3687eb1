// The document-set files of module storage (storage/vslinechain.h): the file
// is a real document set that the search engine's vDocSet reads by itself.
#include "storage/vslinechain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/vlongset.h"
#include "searchcore/vdocset.h"
#include "storage/storage_test_util.h"

namespace {

std::vector<uint32_t> members(vLongSet& set) {
  std::vector<uint32_t> v;
  for (uint32_t m = set.first(); m != vLongSet::none; m = set.next()) v.push_back(m);
  return v;
}

TEST(DocSetFile, SavedSetsReadBackAndAsDocumentSets) {
  storage_test::ScratchDir dir;
  const std::string file = dir / "contents.dst";

  vLongSet numbers;
  for (uint32_t n : {1000u, 1001u, 1500u, 70000u}) numbers.add(n);
  ASSERT_EQ(saveDocSetFile(file.c_str(), 17, numbers), 1);

  // The search engine reads the file as a document set of module 17.
  vDocSet independent(-1);
  ASSERT_TRUE(independent.load(file.c_str()));
  ASSERT_NE(independent.firstPart(), nullptr);
  EXPECT_EQ(independent.firstPart()->moduleId, 17);
  EXPECT_EQ(members(*independent.firstPart()), members(numbers));

  int32_t moduleId = 0;
  vLongSet back;
  back.add(5);
  ASSERT_EQ(loadDocSetFile(file.c_str(), moduleId, back), 1);
  EXPECT_EQ(moduleId, 17);
  EXPECT_EQ(members(back), members(numbers));

  // A missing file is an empty set, and success.
  moduleId = 3;
  ASSERT_EQ(loadDocSetFile((dir / "none.dst").c_str(), moduleId, back), 1);
  EXPECT_EQ(back.getCount(), 0);
  EXPECT_EQ(moduleId, 3);

  // A damaged file fails and says so.
  storage_test::writeFile(dir / "bad.dst", std::string("\xff\xff\xff\x7f garbage", 12));
  EXPECT_EQ(loadDocSetFile((dir / "bad.dst").c_str(), moduleId, back), 0);
  EXPECT_TRUE(back.isError());
  // A file that cannot be written fails.
  vLongSet some;
  some.add(1);
  EXPECT_EQ(saveDocSetFile((dir / "no/such/folder.dst").c_str(), 1, some), 0);
  EXPECT_TRUE(some.isError());
}

} // namespace
