// A child process storing documents is killed with SIGKILL in the middle of a
// document transaction: in a key-list rewrite, in the engine's commit before
// and after the commit became final, and after the commit returned but before
// the transaction's marker was deleted. After the module base is opened again
// the records pass the integrity checker and hold exactly the documents whose
// commits became final; a store cut off before its commit has its key lists
// restored to what they were after the last commit, and one cut off in its
// commit has key lists equal to a full rebuild from the records, whichever way
// the commit went (no marker, backup or temporary list left in either case).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "recorddb/dbtrans.h"
#include "storage/vsdocstore_fixture.h"

using namespace docstore_test;
using storage_test::readFile;

namespace {

// Where the child kills itself, inside the store of its `victim`-th document
// (from 0): at the `killStep`-th step of a key-list rewrite (counted from 1),
// before the engine's commit step numbered `killStep`, or once the commit has
// returned.
enum class KillAt { keyListStep, commitStep, afterCommit };

int32_t storedByChild = 0;
int32_t victim = 0;
int32_t killStep = 0;
int32_t stepsInVictim = 0;

void killInVictim(bool atPoint) {
  if (storedByChild == victim && atPoint) ::kill(::getpid(), SIGKILL);
}
bool keyListHook(int32_t) {
  killInVictim(storedByChild == victim && ++stepsInVictim == killStep);
  return false;
}
int commitHook(int step) {
  killInVictim(step == killStep);
  return 0;
}
void committedHook() {
  killInVictim(true);
}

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

  // In a child process: opens the base and holds the base lock on the
  // module's "law" database; exits with 2 when that fails.
  void openBaseInChild() {
    dbsCreateBase();
    dbsGetBase()->setProgramFolder(dir.path().c_str());
    const vsSampleModule& m = sample();
    if (dbsAddModule(m.descriptionPath.c_str(), m.sourcePath.c_str(), m.archivePath.c_str(),
                     m.imagesPath.c_str(), vsOpenCreate) != 1 ||
        dbsOpenBase() != 1)
      _exit(2);
    session = dbsGetBase()->getOwnSession();
    if (!session->lockBaseRead("child") || !session->selectModuleDatabase(moduleId(), dbLaw))
      _exit(2);
  }

  // The child: opens the base, stores new documents made from the generated
  // cards, and after each commit records the key lists in the snapshot
  // folder and tells the parent the new number. Never returns.
  [[noreturn]] void child(int out, KillAt where, const std::string& snapshot) {
    openBaseInChild();
    const vsSampleModule& m = sample();
    switch (where) {
      case KillAt::keyListStep:
        vsSetKeyListFaultHook(keyListHook);
        break;
      case KillAt::commitStep:
        dbSetCommitHook(commitHook);
        break;
      case KillAt::afterCommit:
        vsSetDocCommittedHook(committedHook);
        break;
    }
    for (storedByChild = 0; storedByChild < 40; ++storedByChild) {
      vsCard card;
      if (!generator->makeCard(0, storedByChild % m.documents, *module()->getScheme(), card))
        _exit(2);
      card.setDocNo(0);
      card.getValue(sfRegNumber)->clearValues(); // the counter gives the number
      const vDateTime date(2025, 1, 1 + storedByChild % 28, 12, 0, 0);
      session->clearError();
      if (store(card, date, vsPutWriteSource) != 1) _exit(3);
      vRemoveFolderTree(snapshot.c_str());
      vCreateFolder(snapshot.c_str());
      for (const auto& [name, bytes] : keyLists(folder()))
        storage_test::writeFile(snapshot + "/" + name, bytes);
      const uint32_t n = card.getDocNo();
      if (::write(out, &n, sizeof n) != sizeof n) _exit(2);
    }
    _exit(4); // the kill never came
  }

  // The key lists and the sorted list as the module sort request builds them
  // from the records.
  std::map<std::string, std::string> fullRebuild() {
    vPrmList input;
    session->clearError();
    EXPECT_EQ(session->sortModule(moduleId(), &input), 1);
    EXPECT_FALSE(session->isError());
    selectLaw();
    return keyLists(folder());
  }
};

TEST_F(CrashTest, KilledStoreLeavesConsistentRecordsAndKeyLists) {
  struct Case {
    const char* name;
    KillAt where;
    int32_t victim;
    int32_t step;
    bool inCommit;  // the marker says the commit was under way
    bool committed; // the cut-off document is in the database afterwards
  };
  const Case cases[] = {
      {"in the middle of a key-list rewrite", KillAt::keyListStep, 3, 25, false, false},
      {"at the start of the engine's commit", KillAt::commitStep, 2, 3, true, false},
      {"at commit step 6: log entered, pages being copied", KillAt::commitStep, 2, 6, true, true},
      {"after the commit returned, before the marker is deleted", KillAt::afterCommit, 1, 0, true,
       true},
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
      child(pipeEnds[1], c.where, snapshot);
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

    // The cut-off store left its marker, in the phase it had reached.
    const std::string marker = readFile(folder() + vsDocTransactionMarker);
    ASSERT_FALSE(marker.empty());
    EXPECT_EQ(marker.find("\r\nending\r\n") != std::string::npos, c.inCommit) << marker;

    openBase();
    selectLaw();
    std::vector<uint32_t> expected = before;
    expected.insert(expected.end(), committed.begin(), committed.end());
    if (c.committed) expected.push_back(expected.back() + 1);
    EXPECT_EQ(docNumbers(), expected);
    expectIntact();
    EXPECT_FALSE(storage_test::fileExists(folder() + vsDocTransactionMarker));
    vDirEnum leftovers((folder() + "oldkey.*;mailkey.tmp").c_str(), vDirEnum::kindFiles);
    EXPECT_FALSE(leftovers.next()) << leftovers.getName().c_str();
    // The module opened on the recovered lists and masks.
    const auto all = mask(module()->getVersionInfo().getDbVersion() ? 4 : 2);
    EXPECT_EQ(all, expected);
    const std::vector<uint32_t> order = sortedOrder();
    EXPECT_EQ(std::set<uint32_t>(order.begin(), order.end()),
              std::set<uint32_t>(expected.begin(), expected.end()));
    EXPECT_EQ(order.size(), expected.size());

    const std::map<std::string, std::string> recovered = keyLists(folder());
    if (c.inCommit) {
      EXPECT_EQ(recovered, fullRebuild());
    } else {
      std::map<std::string, std::string> restored;
      for (const auto& [name, bytes] : keyLists(snapshot + "/")) restored[name] = bytes;
      EXPECT_EQ(recovered, restored);
    }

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

// A request leaves the counter files' waits for the disk to its end, after
// the commits of the records that carry their numbers. A power failure in
// between leaves the counter as it was before the request while the records
// hold the numbers it gave: the child commits documents in a request and is
// killed, the counter file is put back as the disk may have kept it, and the
// next open must raise it above every stored number, so that the next
// document is never given a number already used.
TEST_F(CrashTest, CounterLostWithThePowerIsRaisedAboveTheStoredNumbers) {
  vsField* regField = module()->getMainTemplate()->findField(sfRegNumber);
  ASSERT_NE(regField, nullptr);
  ASSERT_TRUE(regField->isAutoNumber());
  const std::string counter = regField->getCounterFile().c_str();
  const std::string counterBefore = readFile(counter);
  closeBase();

  struct Case {
    const char* name;
    bool counterKept; // false: the counter file itself was never durable
  };
  const Case cases[] = {{"counter back at its old number", true}, {"counter file gone", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    victim = 3;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(pipeEnds[0]);
      openBaseInChild();
      vsSetDocCommittedHook(committedHook);
      vsDocumentRequest request(*session, moduleId(), "putDocument");
      for (storedByChild = 0; storedByChild < 10; ++storedByChild) {
        vsCard card;
        if (!generator->makeCard(0, storedByChild, *module()->getScheme(), card)) _exit(2);
        card.setDocNo(0);
        card.getValue(sfRegNumber)->clearValues();
        const vDateTime date(2025, 2, 1 + storedByChild, 12, 0, 0);
        if (request.run(card, true, [&] {
              return session->putDocument(moduleId(), card, date, date, vsPutWriteSource);
            }) != 1)
          _exit(3);
        const std::string number = card.getValue(sfRegNumber)->getValue(0).c_str();
        if (::write(pipeEnds[1], number.c_str(), number.size() + 1) != ssize_t(number.size() + 1))
          _exit(2);
      }
      _exit(4);
    }
    ::close(pipeEnds[1]);
    std::string received;
    char buffer[256];
    ssize_t got = 0;
    while ((got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0)
      received.append(buffer, size_t(got));
    ::close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child exit code " << WEXITSTATUS(status);
    std::set<std::string> given;
    for (size_t at = 0; at < received.size(); at = received.find('\0', at) + 1)
      given.insert(received.c_str() + at);
    ASSERT_EQ(given.size(), size_t(victim));

    // What a power failure before the request's end leaves of the counter.
    if (c.counterKept)
      storage_test::writeFile(counter, counterBefore);
    else
      ::unlink(counter.c_str());

    openBase();
    selectLaw();
    expectIntact();
    auto card = makeCard(0);
    card->setDocNo(0);
    card->getValue(sfRegNumber)->clearValues();
    session->clearError();
    ASSERT_EQ(store(*card, vDateTime(2026, 6, 1)), 1);
    const std::string fresh = card->getValue(sfRegNumber)->getValue(0).c_str();
    EXPECT_EQ(given.count(fresh), 0u) << fresh << " was given before the crash";
    regField = module()->getMainTemplate()->findField(sfRegNumber);
    int32_t highestGiven = 0;
    for (const std::string& number : given)
      highestGiven = std::max(highestGiven, regField->parseNumber(number.c_str()));
    // The victim, killed after its commit, holds the number after the last
    // one reported: the counter goes on after it.
    EXPECT_EQ(regField->parseNumber(fresh.c_str()), highestGiven + 2) << fresh;
    card.reset(); // holds a template of the module
    closeBase();
  }
  openBase();
  selectLaw();
}

} // namespace
