// The active-module list (order, current module, composite and friend
// look-up) and the module request dispatcher, whose lock check refuses a
// module of the local base that another process holds.
#include "connect/vinfomodulelist.h"

#include <sys/wait.h>
#include <unistd.h>

#include "connect/vdatasource.h"
#include "connect/vinfomodule.h"
#include "connect_test_util.h"
#include "foundation/vcodepage.h"
#include "samplegen.h"
#include "storage/vslogin.h"

namespace {

using namespace connect_test;

// A module known by id alone, with a sort number.
std::unique_ptr<vInfoModule> numbered(int32_t id, int32_t sort, vDataSource* source = nullptr) {
  auto m = std::make_unique<vInfoModule>(id, source);
  m->setSortNumber(sort);
  return m;
}

TEST(ModuleList, OrderAndCurrentModule) {
  vInfoModuleList list;
  EXPECT_EQ(list.getCurrent(), nullptr);
  auto a = numbered(7, 0x7FFFFFFF), b = numbered(3, 5), c = numbered(2, 5), d = numbered(9, -1);
  for (vInfoModule* m : {a.get(), b.get(), c.get(), d.get()}) ASSERT_TRUE(list.add(m));
  const uint32_t order[] = {9, 2, 3, 7};
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(list.module(i)->getId(), order[i]) << i;
  EXPECT_EQ(list.getCurrent(), d.get());
  EXPECT_EQ(list.setCurrentById(3), b.get());
  EXPECT_EQ(list.setCurrentById(99), b.get());
  list.remove(b.get());
  EXPECT_EQ(list.getCount(), 3);
  EXPECT_EQ(list.getCurrent(), d.get()); // the removed one was current
  EXPECT_EQ(list.findById(3), nullptr);
}

// The list emptied when the data sources go: no current module is left
// behind for the next sources' list.
TEST(ModuleList, ForgettingAllForgetsTheCurrentModule) {
  vInfoModuleList list;
  auto a = numbered(4, 1), b = numbered(5, 2);
  ASSERT_TRUE(list.add(a.get()));
  ASSERT_TRUE(list.add(b.get()));
  EXPECT_EQ(list.setCurrentById(5), b.get());
  list.forgetAll();
  EXPECT_EQ(list.getCount(), 0);
  EXPECT_EQ(list.getCurrent(), nullptr);
  ASSERT_TRUE(list.add(a.get()));
  EXPECT_EQ(list.getCurrent(), a.get());
  list.forgetAll();
}

TEST(ModuleList, OwnedListDeletesItsModules) {
  auto owned = std::make_unique<vOwnedModuleList>();
  owned->add(new vInfoModule(4, nullptr));
  owned->add(new vInfoModule(5, nullptr));
  owned->removeAndDeleteAt(0);
  EXPECT_EQ(owned->getCount(), 1);
  owned.reset(); // ASan reports a leak or a double delete
}

class ModuleLookUp : public ShellFixture {
 protected:
  std::unique_ptr<vInfoModule> described(const std::string& name, const std::string& text,
                                         vDataSource* source) {
    const std::string path = scratch / name;
    writeFile(path, text);
    return std::make_unique<vInfoModule>(path.c_str(), "", "", "", source);
  }
  vDataSource first{"", "", shell};
  vDataSource second{"", "", shell};
};

TEST_F(ModuleLookUp, CompositeAndFriends) {
  auto simple = described("s.mdf", "[Module]\nId=12\n", &first);
  auto composite = described("c.mdf", "[Module]\nId=20\n[InfoShare]\nModules=12;15\n", &first);
  auto near = described(
      "n.mdf", "[Module]\nId=30\n[Friends]\nModuleFriend1=1\nModuleFriend2=2\nModuleFriend3=44\n",
      &first);
  auto far = described("f.mdf", "[Module]\nId=31\n[Friends]\nModuleFriend1=44\n", &second);
  vInfoModuleList list;
  for (vInfoModule* m : {simple.get(), composite.get(), near.get(), far.get()}) list.add(m);

  EXPECT_EQ(list.findComposite(20), composite.get());
  EXPECT_EQ(list.findComposite(15), composite.get());
  EXPECT_EQ(list.findComposite(12), composite.get());
  EXPECT_EQ(list.findComposite(30), nullptr); // simple, included by none

  // A module of the given source at position 3 wins over another source's
  // at position 1; without a source the lowest position wins.
  EXPECT_EQ(list.findFriend(&first, 44), near.get());
  EXPECT_EQ(list.findFriend(nullptr, 44), far.get());
  EXPECT_EQ(list.findFriend(&second, 1), near.get());
  EXPECT_EQ(list.findFriend(&first, 99), nullptr);
}

// A data source of the local base whose request road records what reaches it.
class RecordingSource : public vDataSource {
 public:
  using vDataSource::vDataSource;
  bool sendRequest(uint32_t code, int32_t moduleId, vPrmList* list, vAnswerTarget*,
                   int32_t) override {
    codes.push_back(int32_t(code));
    delete list;
    return true;
  }
  std::vector<int32_t> codes;
};

class Dispatcher : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    vsSampleOptions options;
    options.documents = 0;
    vsSampleGenerator generator(options);
    ASSERT_TRUE(generator.writeBase((scratch / "base").c_str()));
    writeFile(std::string(generator.getModule(0).folder.c_str()) + "law.dbd", "");
    moduleName = generator.getModule(0).name.c_str();
  }
  std::string moduleName;
  vsLoginList logins;
};

TEST_F(Dispatcher, ModuleHeldByAnotherProcessIsRefused) {
  RecordingSource source("localbase", (scratch / "base/base.dts").c_str(), shell);
  vInfoModule* law = source.findModule(1);
  ASSERT_NE(law, nullptr);
  const std::string folder = law->getDbPath().c_str();

  // Free: the request reaches the data source.
  EXPECT_TRUE(law->request(10, new vPrmList, nullptr, 0));
  ASSERT_EQ(source.codes.size(), 1u);
  logins.removeSession(folder.c_str());

  // A second process takes the folder for itself and holds it.
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto* own = new vsLoginList;
    own->setOwner("holder");
    vsLoginSession* s = own->getExclusiveSession(folder.c_str(), true, false);
    char c = s ? '1' : '0';
    (void)!write(ready[1], &c, 1);
    (void)!read(release[0], &c, 1);
    delete own;
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, '1');

  EXPECT_FALSE(law->request(10, new vPrmList, nullptr, 0));
  EXPECT_FALSE(law->request(15, nullptr, nullptr, 0));
  EXPECT_EQ(source.codes.size(), 1u);
  ASSERT_EQ(messages.size(), 2u);
  const std::string expected = vToCp1251("Модуль \"") + moduleName +
                               vToCp1251("\" занят.\nКомпьютер:") + vsComputerName().c_str() +
                               vToCp1251("\nПользователь:");
  EXPECT_EQ(messages[0].substr(0, expected.size()), expected) << messages[0];
  EXPECT_NE(messages[0].find("holder"), std::string::npos) << messages[0];
  EXPECT_TRUE(law->isBusyNotified());
  // The release of an edit lock goes through all the same.
  EXPECT_TRUE(law->request(55, new vPrmList, nullptr, 0));
  EXPECT_EQ(source.codes.back(), 55);

  (void)!write(release[1], &c, 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(law->request(10, new vPrmList, nullptr, 0));
  EXPECT_EQ(source.codes.back(), 10);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

TEST_F(Dispatcher, RemoteModulesSkipTheCheck) {
  RecordingSource remote("docs.example", "5005", shell);
  auto m = std::make_unique<vInfoModule>(8, &remote);
  EXPECT_TRUE(m->canRead());
  EXPECT_TRUE(m->request(10, new vPrmList, nullptr, 0));
  EXPECT_EQ(remote.codes.size(), 1u);
  EXPECT_TRUE(messages.empty());
}

} // namespace
