// The information components without a window: the buttons and menu
// entries of each kind of item, the groups of the source types, and the
// module search over a tree of sample-base modules (a known module skipped,
// a module without "Src", a cancelled walk keeping what it found).
#include <gtest/gtest.h>

#include <filesystem>

#include "connect/vdatasource.h"
#include "connect/vinfocomp.h"
#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "docserver_fixture.h"
#include "foundation/vcodepage.h"
#include "foundation/vinifile.h"

namespace fs = std::filesystem;

namespace {

// Each row fills a vInfoFacts, and the flags that come back from vInfoButtonsFor and vInfoMenuFor
// are flattened into letter strings, so one comparison covers a whole set of buttons or entries.
TEST(InfoComponents, ButtonsAndMenuByItem) {
  using K = vInfoKind;
  // Columns: kind, super, local, type; then the buttons add, delete,
  // properties, off-line, users; then the menu add, delete, search,
  // activate, users, control, properties, off-line.
  struct Case {
    K kind;
    bool super, local;
    int32_t type;
    const char* buttons;
    const char* menu;
  };
  // A dash stands for a false flag. The row for a super, local source of type 1 reads "ADP-U":
  // add, delete, properties and users are on, off-line is off. Among the source rows, users needs
  // super, off-line appears for type 2 alone, and type 4 loses properties.
  const Case cases[] = {
      {K::none, false, false, 0, "-----", "--------"},
      {K::group, false, false, 0, "A----", "A-------"},
      {K::source, true, true, 1, "ADP-U", "ADS-U-P-"},
      {K::source, false, true, 1, "-DP--", "-D----P-"},
      {K::source, true, false, 2, "-DPoU", "-D--UCPo"},
      {K::source, false, false, 2, "-DPo-", "-D----Po"},
      {K::source, true, false, 3, "-DP-U", "-D--U-P-"},
      {K::source, true, false, 4, "-D--U", "-D--U---"},
      {K::module, true, true, 1, "-DP--", "-D-a--P-"},
      {K::module, false, true, 1, "-----", "---a----"},
      {K::module, true, false, 2, "-----", "---a----"},
  };
  for (const Case& c : cases) {
    vInfoFacts f;
    f.kind = c.kind;
    f.super = c.super;
    f.local = c.local;
    f.type = c.type;
    // The letters must be appended in the column order of the table, or correct flags would fail
    // the comparison.
    const vInfoButtons b = vInfoButtonsFor(f);
    std::string got;
    got += b.add ? 'A' : '-';
    got += b.remove ? 'D' : '-';
    got += b.properties ? 'P' : '-';
    got += b.offline ? 'o' : '-';
    got += b.users ? 'U' : '-';
    const vInfoMenu m = vInfoMenuFor(f);
    std::string menu;
    menu += m.add ? 'A' : '-';
    menu += m.remove ? 'D' : '-';
    menu += m.search ? 'S' : '-';
    menu += m.activate ? 'a' : '-';
    menu += m.users ? 'U' : '-';
    menu += m.control ? 'C' : '-';
    menu += m.properties ? 'P' : '-';
    menu += m.offline ? 'o' : '-';
    const std::string row = std::to_string(int(c.kind)) + (c.super ? " super" : "") +
                            (c.local ? " local" : "") + " type " + std::to_string(c.type);
    EXPECT_EQ(c.buttons, got) << row;
    EXPECT_EQ(c.menu, menu) << row;
  }
  // The answers agree with the properties column of the table: a group does not open even with
  // both rights, a source opens without them, and a module opens when it is super and local.
  vInfoFacts group{K::group, true, true, 0};
  EXPECT_FALSE(vInfoOpensOnDoubleClick(group));
  EXPECT_TRUE(vInfoOpensOnDoubleClick({K::source, false, false, 2}));
  EXPECT_FALSE(vInfoOpensOnDoubleClick({K::module, true, false, 2}));
  EXPECT_TRUE(vInfoOpensOnDoubleClick({K::module, true, true, 1}));
}

TEST(InfoComponents, GroupsOfTheSourceTypes) {
  EXPECT_EQ(igLocalSources, vInfoGroupOf(dsLocalBase));
  EXPECT_EQ(igRemoteSources, vInfoGroupOf(dsRemoteServer));
  EXPECT_EQ(igRemoteUpdates, vInfoGroupOf(dsFtpSource));
  EXPECT_EQ(igLocalUpdates, vInfoGroupOf(dsFolderSource));
  EXPECT_EQ(igRemoteSources, vInfoGroupOf(0));
  EXPECT_EQ("Удаленные источники пополнений", vFromCp1251(vInfoGroupText(3).c_str()));
}

class ModuleSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP leaves SetUp and the test body does not run, but TearDown still does, so TearDown
    // must not rely on source being set.
    if (docserver_test::sampleBase().empty()) {
      GTEST_SKIP() << "no sample base";
    }
    tree = scratch.path() + "/tree";
    fs::create_directories(tree);
    ASSERT_TRUE(docserver_test::copyBase(tree + "/a"));
    // The source knows one of the two modules.
    vIniFile ini((tree + "/a/base.dts").c_str());
    // The lowered count has to be saved before vDataSource opens base.dts below; the other module
    // stays on disk as one the source does not know.
    ini.setInt("Server", "ModulesCount", 1);
    ASSERT_TRUE(ini.save());
    std::error_code ec;
    fs::create_directories(tree + "/b/deeper", ec);
    // This call overwrites the result of create_directories in ec. A failure there still shows,
    // because the copy has no parent folder to go into.
    fs::copy(tree + "/a/court", tree + "/b/deeper/court", fs::copy_options::recursive, ec);
    ASSERT_FALSE(ec);
    // Only the copy loses its sources; the court folder under /a keeps them.
    fs::remove_all(tree + "/b/deeper/court/src");
    source = std::make_unique<vDataSource>("localbase", (tree + "/a/base.dts").c_str());
    ASSERT_EQ(1, source->getCount());
  }
  // The active list outlives the fixture while source dies with it, and TearDown runs before the
  // members are destroyed.
  void TearDown() override { vActiveModules().forgetAll(); }

  // The hook has to be set before start, and join must come before the results are read. The hook
  // refers to the local search object, which join keeps in scope until the walk has ended.
  std::vector<vFoundDescription> walk(bool cancelAfterFirst) {
    vModuleSearch search((tree + "/").c_str());
    if (cancelAfterFirst)
      search.setFoundHook([&search](size_t n) {
        if (n >= 1) search.cancel();
      });
    search.start();
    search.join();
    EXPECT_TRUE(search.done());
    return search.results();
  }

  nettest::TempDir scratch;
  std::string tree;
  std::unique_ptr<vDataSource> source;
};

TEST_F(ModuleSearch, KnownSkippedNoSrcAndCancel) {
  auto all = walk(false);
  ASSERT_EQ(3u, all.size()) << "law, court and the copy of court";
  auto found = vInfoMakeFound(*source, all);
  ASSERT_EQ(2u, found.size()) << "the known module is skipped";
  int withoutSrc = 0;
  // Of the two modules left from three, only the copy under /b/deeper has an empty source folder.
  for (auto& m : found) {
    if (m->getSourceFolder().isEmpty()) {
      ++withoutSrc;
      EXPECT_NE(std::string::npos, std::string(m->getDescriptionPath().c_str()).find("/b/deeper/"));
    }
  }
  EXPECT_EQ(1, withoutSrc);

  auto some = walk(true);
  EXPECT_EQ(1u, some.size()) << "\"Прервать\" keeps what was found";
  // Each walk makes its own vModuleSearch, so an earlier cancellation must not shorten this one.
  EXPECT_TRUE(walk(false).size() == 3u);
}

} // namespace
