// A child process storing documents is killed with SIGKILL in the middle of a
// document transaction: in a key-list rewrite, and in the engine's commit.
// After the module base is opened again the records pass the integrity
// checker, hold exactly the documents whose transactions committed, and every
// key list is restored to what it was after the last commit (the backups are
// put back, lists the cut-off store made are gone, no marker or backup left).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "recorddb/dbtrans.h"
#include "storage/vsdocstore_fixture.h"

using namespace docstore_test;
using storage_test::readFile;

namespace {

// Where the child kills itself: the step of the hook, counted from 1 inside
// the store of the child's `victim`-th document (from 0).
int32_t storedByChild = 0;
int32_t victim = 0;
int32_t killStep = 0;
int32_t stepsInVictim = 0;

bool killAtStep() {
  if (storedByChild == victim && ++stepsInVictim == killStep) ::kill(::getpid(), SIGKILL);
  return false;
}
bool keyListHook(int32_t) { return killAtStep(); }
int commitHook(int) { return killAtStep() ? -1 : 0; }

// Every key list and the sorted list of the folder, with their bytes.
std::map<std::string, std::string> keyLists(const std::string& folder) {
  std::map<std::string, std::string> out;
  vDirEnum list((folder + "mailkey.*").c_str(), vDirEnum::kindFiles);
  while (list.next()) out[list.getName().c_str()] = readFile(folder + list.getName().c_str());
  return out;
}

class CrashTest : public DocStoreTest {
 protected:
  CrashTest() : DocStoreTest(10) {}

  void closeBase() {
    session->unlockBaseRead();
    session = nullptr;
    dbsDestroyBase();
    resetEngine();
  }

  // The child: opens the base, stores new documents made from the generated
  // cards, and after each commit records the key lists in the snapshot
  // folder and tells the parent the new number. Never returns.
  [[noreturn]] void child(int out, bool inCommit, const std::string& snapshot) {
    dbsCreateBase();
    dbsGetBase()->setProgramFolder(dir.path().c_str());
    const vsSampleModule& m = sample();
    if (dbsAddModule(m.descriptionPath.c_str(), m.sourcePath.c_str(), m.archivePath.c_str(), m.imagesPath.c_str(),
                     vsOpenCreate) != 1 ||
        dbsOpenBase() != 1)
      _exit(2);
    session = dbsGetBase()->getOwnSession();
    if (!session->lockBaseRead("child") || !session->selectModuleDatabase(moduleId(), dbLaw)) _exit(2);
    if (inCommit)
      dbSetCommitHook(commitHook);
    else
      vsSetKeyListFaultHook(keyListHook);
    for (storedByChild = 0; storedByChild < 40; ++storedByChild) {
      vsCard card;
      if (!generator->makeCard(0, storedByChild % m.documents, *module()->getScheme(), card)) _exit(2);
      card.setDocNo(0);
      card.getValue(sfRegNumber)->clearValues();  // the counter gives the number
      const vDateTime date(2025, 1, 1 + storedByChild % 28, 12, 0, 0);
      session->clearError();
      if (store(card, date, vsPutWriteSource) != 1) _exit(3);
      vRemoveFolderTree(snapshot.c_str());
      vCreateFolder(snapshot.c_str());
      for (const auto& [name, bytes] : keyLists(folder())) storage_test::writeFile(snapshot + "/" + name, bytes);
      const uint32_t n = card.getDocNo();
      if (::write(out, &n, sizeof n) != sizeof n) _exit(2);
    }
    _exit(4);  // the kill never came
  }
};

TEST_F(CrashTest, KilledStoreLeavesConsistentRecordsAndRestoredKeyLists) {
  struct Case {
    const char* name;
    bool inCommit;
    int32_t victim;
    int32_t step;
  };
  const Case cases[] = {
      {"in the middle of a key-list rewrite", false, 3, 25},
      {"at the start of the engine's commit", true, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint32_t> before = docNumbers();
    const std::string snapshot = dir.path() + "/snapshot";
    closeBase();

    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    victim = c.victim;
    killStep = c.step;
    stepsInVictim = 0;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(pipeEnds[0]);
      child(pipeEnds[1], c.inCommit, snapshot);
    }
    ::close(pipeEnds[1]);
    std::vector<uint32_t> committed;
    uint32_t n = 0;
    while (::read(pipeEnds[0], &n, sizeof n) == sizeof n) committed.push_back(n);
    ::close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child exit code " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    ASSERT_EQ(committed.size(), size_t(c.victim));

    // The cut-off store left its marker and its backups.
    EXPECT_TRUE(storage_test::fileExists(folder() + vsDocTransactionMarker));

    openBase();
    selectLaw();
    std::vector<uint32_t> expected = before;
    expected.insert(expected.end(), committed.begin(), committed.end());
    EXPECT_EQ(docNumbers(), expected);
    expectIntact();
    EXPECT_FALSE(storage_test::fileExists(folder() + vsDocTransactionMarker));
    vDirEnum leftovers((folder() + "oldkey.*;mailkey.tmp").c_str(), vDirEnum::kindFiles);
    EXPECT_FALSE(leftovers.next()) << leftovers.getName().c_str();
    std::map<std::string, std::string> restored;
    for (const auto& [name, bytes] : keyLists(snapshot + "/")) restored[name] = bytes;
    EXPECT_EQ(keyLists(folder()), restored);
    // The module opened on the restored lists and masks.
    const auto all = mask(module()->getVersionInfo().getDbVersion() ? 4 : 2);
    EXPECT_EQ(all, expected);
    EXPECT_EQ(sortedOrder().size(), expected.size());

    // The module goes on taking documents.
    auto card = makeCard(0);
    card->setDocNo(0);
    card->getValue(sfRegNumber)->clearValues();
    session->clearError();
    ASSERT_EQ(store(*card, vDateTime(2026, 6, 1)), 1);
    EXPECT_EQ(card->getDocNo(), expected.back() + 1);
    expectIntact();
  }
}

}  // namespace
