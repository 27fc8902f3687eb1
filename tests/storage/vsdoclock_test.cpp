/*
 * Locks one document through two separate lock lists and checks return codes, list counts and the
 * companion file on disk after each step. The steps build on one another: the lock taken by
 * session 5 stays in place through the refused attempts until the administrator unlock, which
 * frees the path for the second list.
 */
#include "storage/vsdoclock.h"

#include <gtest/gtest.h>

#include "storage/vslogin.h"
#include "storage_test_util.h"

using namespace storage_test;

TEST(DocLock, LockWritesTheCompanionAndUnlockRemovesIt) {
  ScratchDir dir;
  vCreateFolder((dir / "7").c_str());
  const std::string source = dir / "7/7021.sdf";
  writeFile(source, "source");
  EXPECT_EQ(std::string(vsDocLock::companionPath(source.c_str()).c_str()), dir / "7/7021.lct");

  // This list is never handed to the lock list, yet the companion must carry the owner set here.
  vsLoginList names;
  names.setOwner("Owner");
  vsDocLockList locks;
  // Starts non-empty to prove that reading without a companion clears the text while still
  // returning 1.
  vString text("stale");
  EXPECT_EQ(locks.readTextFile(source.c_str(), text), 1);
  EXPECT_EQ(text, "") << "no companion";

  ASSERT_EQ(locks.lockDocument(source.c_str(), 5), 1);
  const std::string expected = "Computer : " + std::string(names.getComputer().c_str()) +
                               "\r\nComputer User : " + names.getUser().c_str() +
                               "\r\nCentral User : Owner\r\n";
  EXPECT_EQ(readFile(dir / "7/7021.lct"), expected);
  locks.readTextFile(source.c_str(), text);
  // The text read back has bare line feeds and no final line end, unlike the bytes on disk.
  EXPECT_EQ(std::string(text.c_str()), "Computer : " + std::string(names.getComputer().c_str()) +
                                           "\nComputer User : " + names.getUser().c_str() +
                                           "\nCentral User : Owner");

  struct Case {
    const char* what;
    std::string path;
    uint32_t session;
    bool admin;
    int32_t lockResult;
    int32_t unlockResult;
  };
  const Case cases[] = {
      {"same path again", source, 5, false, 0, 0},
      {"missing file", dir / "7/9999.sdf", 5, false, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(locks.lockDocument(c.path.c_str(), c.session), c.lockResult) << c.what;
  }
  // Neither refused lock may add an entry, not even the repeat by the same session.
  EXPECT_EQ(locks.getCount(), 1);
  EXPECT_EQ(locks.unlockDocument((dir / "7/1.sdf").c_str(), 5), 0) << "never locked";

  // Only the holding session (or an administrator) gives it back.
  EXPECT_EQ(locks.unlockDocument(source.c_str(), 6), 0);
  EXPECT_EQ(locks.getCode(), uint32_t(erDocumentLocked));
  EXPECT_TRUE(fileExists(dir / "7/7021.lct"));
  vsDocLockList other;
  EXPECT_EQ(other.lockDocument(source.c_str(), 6), 0) << "held by the first list's open file";
  // Session 6 still does not match holder 5; only the third argument changes the result from 0 to
  // 1.
  EXPECT_EQ(locks.unlockDocument(source.c_str(), 6, true), 1) << "administrator";
  EXPECT_FALSE(fileExists(dir / "7/7021.lct"));
  EXPECT_EQ(locks.getCount(), 0);

  // Unlocking a path nobody here holds leaves another holder's companion.
  ASSERT_EQ(other.lockDocument(source.c_str(), 6), 1);
  EXPECT_EQ(locks.unlockDocument(source.c_str(), 6), 0);
  EXPECT_TRUE(fileExists(dir / "7/7021.lct"));
  EXPECT_EQ(other.unlockDocument(source.c_str(), 6), 1);
}
