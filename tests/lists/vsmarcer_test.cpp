/*
 * Runs the bookmark store against real temporary folders and a fake host, checking both the item
 * tree in memory and the files on disk. A store is loaded from paths in an ini, changed through
 * its own calls, and the host's timers are then run by hand, which ends the pending change and
 * lets the posted notices be counted. Many tests load the store again to prove that the disk holds
 * the same state. Item pointers are looked up afresh after such a load, because the tree is built
 * again. One test forks a process that saves in a loop and kills it, to see what a broken-off save
 * leaves.
 */
#include "lists/vsmarcer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "foundation/vinifile.h"
#include "lists/marcer_test_util.h"
#include "shell/shell_wait.h"

using namespace marcertest;

namespace {

// A store over a fresh work folder, loaded.
struct Store {
  // Running the timers here ends whatever change the load itself began, so a test starts with a
  // quiet store and the timers it sees later come from its own calls.
  explicit Store(const std::string& work) : store(host, work) {
    EXPECT_TRUE(store.loadPaths(ini));
    host.runTimers();
  }
  // The host must stay declared before the store: members are built in declaration order and the
  // store's constructor is given the host. Destruction runs the other way, so the host also
  // outlives the store.
  FakeHost host;
  vIniFile ini;
  vsMarcer store;
};

// The name is given in UTF-8 and the item is not yet in any folder; the caller hands it to
// addChild or addItem. Module 1 counts as connected in these tests, while 99 is used for one that
// is not.
std::unique_ptr<vsMarcerItem> textBookmark(const char* utf8Name, int32_t module = 1) {
  auto item = std::make_unique<vsTextMarcer>(
      utf8Name, vsMarcerDescriptor::make(vsMarcerDescriptor::classPlain, module, 11));
  return item;
}

std::unique_ptr<vsMarcerItem> listBookmark(const char* utf8Name, int32_t module = 1) {
  return std::make_unique<vsListMarcer>(
      utf8Name, vsMarcerDescriptor::make(vsMarcerDescriptor::classDocList, module, 9));
}

// Base names are kept in code page 1251, so the UTF-8 argument is converted before comparing. The
// first match wins and null means no such child. The folder still owns the result, so it must not
// be used once a load has rebuilt the tree.
vsMarcerItem* childNamed(vsMarcerItem* folder, const char* utf8) {
  for (auto& c : folder->items())
    if (c->getBaseName().compare(cp(utf8).c_str()) == 0) return c.get();
  return nullptr;
}

} // namespace

TEST(MarcerStore, FirstStartMakesBookmarksAndHistory) {
  TempFolder work;
  Store s(work.path());
  const std::string b = work.path() + "/Закладки";
  EXPECT_EQ(s.store.rootPaths(), std::vector<std::string>{b});
  EXPECT_TRUE(std::filesystem::is_directory(b + "/История запросов"));
  ASSERT_NE(s.store.history(), nullptr);
  // The history folder is not a root of its own but a child of the first root folder, which is why
  // later counts of that folder's children include it.
  EXPECT_EQ(s.store.history()->parent(), s.store.root()->items()[0].get());
  // The load's own write posts nothing.
  EXPECT_EQ(s.host.posted, 0);
}

TEST(MarcerStore, OlderStoreIsConvertedOnce) {
  TempFolder work;
  // The old store is one file holding the whole tree. It is built in memory and written before the
  // Store exists, since the conversion happens while the paths are loaded.
  vsMarcerItem old("Закладки");
  auto sub = std::make_unique<vsMarcerItem>("Sub");
  sub->addChild(textBookmark("Статья"));
  old.addChild(std::move(sub));
  old.addChild(listBookmark("Список"));
  vMemStream m;
  ASSERT_TRUE(old.writeTree(&m));
  writeAll(work.path() + "/marcers.vmf", bytesOf(m));

  Store s(work.path());
  const std::string b = work.path() + "/Закладки";
  EXPECT_TRUE(std::filesystem::exists(b + "/Sub/Статья.vtq"));
  EXPECT_TRUE(std::filesystem::exists(b + "/Список.vdq"));
  EXPECT_EQ(s.store.root()->items()[0]->items().size(), 3u); // Sub, Список, history
  // `find` sees the tree the store shows.
  std::set<std::string> onDisk;
  for (auto& e : std::filesystem::recursive_directory_iterator(b))
    onDisk.insert(std::filesystem::relative(e.path(), b).string());
  // Comparing the complete set, not just the expected names, also catches leftovers such as a
  // temporary file or a second copy under another name.
  EXPECT_EQ(onDisk,
            (std::set<std::string>{"Sub", "Sub/Статья.vtq", "Список.vdq", "История запросов"}));
}

TEST(MarcerStore, ExtraRootsFromServersIni) {
  TempFolder work, extra;
  FakeHost host;
  vIniFile ini;
  // Path0 names a folder that does not exist and is passed over, so Path1 becomes the second root
  // after the work folder's own. Its trailing slash is dropped on the way in, as the check against
  // extra.path() shows.
  ini.setString("MarcersPaths", "Path0", (work.path() + "/missing").c_str());
  ini.setString("MarcersPaths", "Path1", (extra.path() + "/").c_str());
  vsMarcer store(host, work.path());
  ASSERT_TRUE(store.loadPaths(ini));
  ASSERT_EQ(store.rootPaths().size(), 2u);
  EXPECT_EQ(store.rootPaths()[1], extra.path());
  vIniFile out;
  // A save numbers the extra roots from zero and leaves out the work folder's own root. The one
  // extra root moves from Path1 to Path0, and the stale Path1 has to be erased, or the next load
  // would read it as another root.
  out.setString("MarcersPaths", "Path1", "stale");
  store.savePaths(out);
  EXPECT_STREQ(out.getString("MarcersPaths", "Path0", "").c_str(), extra.path().c_str());
  EXPECT_STREQ(out.getString("MarcersPaths", "Path1", "none").c_str(), "none");
  // An extra root that went away is not made anew by a save.
  std::filesystem::remove_all(extra.path());
  // Adding to the first root triggers the save, which has to write the new folder there while
  // leaving the vanished extra root alone.
  store.addItem(std::make_unique<vsMarcerItem>("x"), store.root()->items()[0].get());
  EXPECT_FALSE(std::filesystem::exists(extra.path()));
  EXPECT_TRUE(std::filesystem::is_directory(work.path() + "/Закладки/x"));
}

TEST(MarcerStore, AddPostsOnceAfterThePause) {
  TempFolder work;
  Store s(work.path());
  vsMarcerItem* b = s.store.root()->items()[0].get();
  s.store.addItem(textBookmark("one"), b);
  EXPECT_TRUE(s.store.isChanging());
  EXPECT_EQ(s.host.posted, 0);
  // Between the add and its timer the store is changing, so a report about its own writes returns
  // false and causes no reload.
  EXPECT_FALSE(s.store.folderChanged()); // a watcher's report is absorbed
  // One add leaves a single timer of 100 on the host, and running it clears the changing state and
  // posts one notice.
  ASSERT_EQ(s.host.pending.size(), 1u);
  EXPECT_EQ(s.host.delays.back(), 100u);
  s.host.runTimers();
  EXPECT_FALSE(s.store.isChanging());
  EXPECT_EQ(s.host.posted, 1);
  EXPECT_TRUE(std::filesystem::exists(work.path() + "/Закладки/one.vtq"));
}

// A dialog showing the items holds them: the end of a change made just
// before it opened neither reloads nor lets a watcher's report through
// while it is open; its release ends the change once.
TEST(MarcerStore, HeldItemsOutliveAnEarlierChangesEnd) {
  TempFolder work;
  Store s(work.path());
  vsMarcerItem* b = s.store.root()->items()[0].get();
  s.store.addItem(textBookmark("one"), b);
  s.store.holdItems();
  // The timer from the add fires while the items are held, so the change stays open: nothing is
  // posted and a watcher's report is still absorbed.
  s.host.runTimers();
  EXPECT_EQ(s.host.posted, 0);
  EXPECT_FALSE(s.store.folderChanged());
  // Holds are counted. The second hold and its release bring the count from 2 back to 1, so the
  // timers still end nothing; the release that reaches zero lets the change finish with one post.
  s.store.holdItems();
  s.store.releaseItems();
  s.host.runTimers();
  EXPECT_EQ(s.host.posted, 0) << "one holder is left";
  s.store.releaseItems();
  s.host.runTimers();
  EXPECT_EQ(s.host.posted, 1);
  EXPECT_TRUE(s.store.folderChanged());
  s.store.releaseItems(); // a release too many changes nothing
  EXPECT_TRUE(s.host.pending.empty());
}

TEST(MarcerStore, HistoryKeepsElevenAndDropsTheOldestFile) {
  TempFolder work;
  Store s(work.path());
  const std::string h = work.path() + "/Закладки/История запросов/";
  for (int i = 1; i <= 12; ++i) {
    s.store.addToHistory(std::make_unique<vsQueryMarcer>(
        "q" + std::to_string(i), vsMarcerDescriptor::make(vsMarcerDescriptor::classDocList, 1, 9)));
    s.host.runTimers();
    // The reload comes just before the limit is reached. The eleventh entry still fits, and the
    // twelfth must push out q1, which the store can now pick only by the dates read back from the
    // files.
    if (i == 10) {
      // A reload in between: dates now come from the files.
      ASSERT_TRUE(s.store.load());
      s.host.runTimers();
    }
    // With i = 10 the folder holds 10, with 11 it holds 11, and with 12 it stays at 11 because the
    // oldest entry goes.
    EXPECT_EQ(s.store.history()->items().size(), size_t(std::min(i, 11))) << i;
  }
  EXPECT_FALSE(std::filesystem::exists(h + "q1.vfq"));
  EXPECT_TRUE(std::filesystem::exists(h + "q2.vfq"));
  EXPECT_TRUE(std::filesystem::exists(h + "q12.vfq"));
  EXPECT_EQ(namesIn(h).size(), 11u);
}

TEST(MarcerStore, MenuNumbersHiddenItemsToo) {
  TempFolder work;
  Store s(work.path());
  vsMarcerItem* b = s.store.root()->items()[0].get();
  s.store.addItem(textBookmark("a", 1), b);
  s.store.addItem(textBookmark("b", 99), b); // module 99 is not connected
  s.store.addItem(textBookmark("c", 2), b);
  s.host.runTimers();
  ASSERT_TRUE(s.store.load());
  // Root folder 5001; its children in scan order: a 5002, b 5003, c 5004,
  // then the history folder 5005.
  auto menu = s.store.buildMenu();
  ASSERT_EQ(menu.size(), 1u);
  std::vector<std::pair<std::string, int32_t>> entries;
  for (auto& e : menu[0].children) entries.emplace_back(vFromCp1251(e.name.c_str()), e.id);
  // Leaving b out of the menu does not close the gap: b keeps 5003, so c is 5004. The folder entry
  // carries id 0 instead of its number from the scan.
  EXPECT_EQ(entries, (std::vector<std::pair<std::string, int32_t>>{
                         {"a", 5002}, {"c", 5004}, {"История запросов", 0}}));
  // The command must count the hidden item just as the menu did; otherwise 5004 would lead to the
  // wrong bookmark.
  s.store.onMenuCommand(5004);
  ASSERT_EQ(s.host.opened.size(), 1u);
  EXPECT_EQ(s.host.opened[0].path, work.path() + "/Закладки/c.vtq");
  EXPECT_EQ(s.host.opened[0].windowKind, 102);
  EXPECT_EQ(s.host.opened[0].descriptor,
            s.store.root()->items()[0]->items()[2]->getDescriptor()->bytes);
  // The hidden one, opened by hand, says its module is missing.
  s.store.openItem(childNamed(s.store.root()->items()[0].get(), "b"));
  EXPECT_EQ(s.host.opened.size(), 1u);
  ASSERT_EQ(s.host.messages.size(), 1u);
  EXPECT_EQ(vFromCp1251(s.host.messages[0]),
            "Модуль с идентификатором \"99\", на который установлена закладка \"b\" не "
            "подключен или не активен.");
}

TEST(MarcerStore, CurrentFolderFallsBackToTheNearestFolder) {
  TempFolder work;
  Store s(work.path());
  vsMarcerItem* b = s.store.root()->items()[0].get();
  s.store.addItem(std::make_unique<vsMarcerItem>("A"), b);
  s.host.runTimers();
  ASSERT_TRUE(s.store.load());
  // The load rebuilt the tree, so b and the folders below it are looked up again before they are
  // used.
  b = s.store.root()->items()[0].get();
  vsMarcerItem* a = childNamed(b, "A");
  ASSERT_NE(a, nullptr);
  s.store.addItem(std::make_unique<vsMarcerItem>("Deep"), a);
  s.store.addItem(std::make_unique<vsMarcerItem>("Z"), a);
  s.host.runTimers();
  ASSERT_TRUE(s.store.load());
  b = s.store.root()->items()[0].get();
  vsMarcerItem* deep = childNamed(childNamed(b, "A"), "Deep");
  ASSERT_NE(deep, nullptr);
  s.store.setCurrentFolder(deep);
  EXPECT_EQ(s.store.currentFolder(), deep);
  EXPECT_FALSE(s.store.currentFolderFellBack());

  // Deleted on disk: the first child of the nearest folder still there.
  std::filesystem::remove_all(work.path() + "/Закладки/A/Deep");
  // The current folder Deep is gone after this load. The nearest folder left is A, but the choice
  // falls on its first child Z rather than on A itself, and the fallback flag is set.
  ASSERT_TRUE(s.store.load());
  EXPECT_EQ(s.store.currentFolder(),
            childNamed(childNamed(s.store.root()->items()[0].get(), "A"), "Z"));
  EXPECT_TRUE(s.store.currentFolderFellBack());

  // Nothing current yet: the first root folder.
  Store other(work.path());
  EXPECT_EQ(other.store.currentFolder(), other.store.root()->items()[0].get());
}

TEST(MarcerStore, RenameRefusesNamesThatLeaveTheFolder) {
  TempFolder work;
  Store s(work.path());
  vsMarcerItem* b = s.store.root()->items()[0].get();
  s.store.addItem(textBookmark("x"), b);
  s.store.addItem(textBookmark("taken"), b);
  s.host.runTimers();
  ASSERT_TRUE(s.store.load());
  b = s.store.root()->items()[0].get();
  vsMarcerItem* x = childNamed(b, "x");
  ASSERT_NE(x, nullptr);
  // The rows run in order on the same item, so each starts from the name the last one left. The
  // refused names come first and therefore all expect x.vtq. A slash turns into an underscore, and
  // "../y" also loses its leading dots, giving _y.
  struct Case {
    const char* name;
    bool ok;
    const char* file; // what x is called afterwards
  } cases[] = {
      {".", false, "x.vtq"},
      {"..", false, "x.vtq"},
      {"   ", false, "x.vtq"},
      {"taken", false, "x.vtq"},
      {"a/b", true, "a_b.vtq"},
      {"../y", true, "_y.vtq"},
      {"Приказ №5", true, "Приказ №5.vtq"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(s.store.renameItem(x, vString(cp(c.name).c_str())), c.ok) << c.name;
    EXPECT_EQ(x->path(), work.path() + "/Закладки/" + c.file) << c.name;
    EXPECT_TRUE(std::filesystem::exists(x->path())) << c.name;
  }
  // The work folder must still hold its single entry, the root folder; a name that climbed out
  // with ".." would show up here as a second one.
  EXPECT_EQ(namesIn(work.path()).size(), 1u); // nothing moved out of the root
  // Root folders are never renamed or deleted by the store.
  EXPECT_FALSE(s.store.renameItem(b, "y"));
  EXPECT_FALSE(s.store.removeItemFile(b));
}

TEST(MarcerStore, RootUnderACyrillicFolder) {
  TempFolder base;
  const std::string work = base.path() + "/Рабочая папка";
  std::filesystem::create_directory(work);
  {
    // The inner scope destroys the first store before the second one opens the same folder, so
    // what the second sees can only have come from disk.
    Store s(work);
    vsMarcerItem* b = s.store.root()->items()[0].get();
    s.store.addItem(textBookmark("Закон о связи"), b);
    s.store.addToHistory(std::make_unique<vsQueryMarcer>(
        "Поиск", vsMarcerDescriptor::make(vsMarcerDescriptor::classDocList, 1, 9)));
    s.host.runTimers();
  }
  // A restart keeps the bookmark and the history.
  Store again(work);
  vsMarcerItem* b = again.store.root()->items()[0].get();
  vsMarcerItem* law = childNamed(b, "Закон о связи");
  ASSERT_NE(law, nullptr);
  EXPECT_EQ(law->path(), work + "/Закладки/Закон о связи.vtq");
  ASSERT_NE(again.store.history(), nullptr);
  ASSERT_EQ(again.store.history()->items().size(), 1u);
  EXPECT_EQ(vFromCp1251(again.store.history()->items()[0]->getBaseName().c_str()), "Поиск");
  again.store.setCurrentItem(law);
  EXPECT_EQ(again.store.currentItem(), law);
}

TEST(MarcerStore, MoveLeavesNoCopyBehind) {
  TempFolder work;
  Store s(work.path());
  vsMarcerItem* b = s.store.root()->items()[0].get();
  s.store.addItem(std::make_unique<vsMarcerItem>("F"), b);
  s.store.addItem(textBookmark("m"), b);
  s.host.runTimers();
  ASSERT_TRUE(s.store.load());
  b = s.store.root()->items()[0].get();
  // A move has to take the file along: the old path must be gone as well as the new one present,
  // or the next load would show the bookmark twice.
  ASSERT_TRUE(s.store.moveItem(childNamed(b, "m"), childNamed(b, "F")));
  EXPECT_FALSE(std::filesystem::exists(work.path() + "/Закладки/m.vtq"));
  EXPECT_TRUE(std::filesystem::exists(work.path() + "/Закладки/F/m.vtq"));
  // A folder never goes below itself.
  EXPECT_FALSE(s.store.moveItem(childNamed(b, "F"), childNamed(childNamed(b, "F"), "m")));
}

TEST(MarcerStore, FillTreeAndComboShowConnectedItemsOnly) {
  TempFolder work;
  Store s(work.path());
  vsMarcerItem* b = s.store.root()->items()[0].get();
  s.store.addItem(listBookmark("list", 1), b);
  s.store.addItem(listBookmark("gone", 99), b);
  s.store.addItem(textBookmark("text", 1), b);
  s.host.runTimers();
  ASSERT_TRUE(s.store.load());
  // One sink serves both the tree and the combo, so all three fills can be compared as plain lines
  // of text.
  struct Sink : vsMarcerTreeSink, vsMarcerComboSink {
    void* insert(void* parent, const vString& label, vsMarcerItem*, int32_t image) override {
      lines.push_back(std::string(parent ? "  " : "") + vFromCp1251(label.c_str()) + " " +
                      std::to_string(image));
      // The handle is the number of lines so far, at least 1, so it is never null. An item
      // inserted under it thus gets the indent, while a root with a null parent does not. The
      // indent does not grow with depth.
      return reinterpret_cast<void*>(lines.size());
    }
    void expand(void*) override {}
    void clear() override { lines.clear(); }
    void add(const vString& name, vsMarcerItem*, int32_t index) override {
      lines.push_back(std::to_string(index) + " " + vFromCp1251(name.c_str()));
    }
    std::vector<std::string> lines;
  } sink;
  s.store.fillFolderTree(sink, false);
  EXPECT_EQ(sink.lines, (std::vector<std::string>{"Закладки 1", "  list 3", "  text 2",
                                                  "  История запросов 1"}));
  sink.lines.clear();
  // The filter now keeps folders and list bookmarks: the text bookmark is left out, and so is the
  // history folder, which has nothing in it.
  s.store.fillTree(sink, 0, true);
  EXPECT_EQ(sink.lines, (std::vector<std::string>{"Закладки 1", "  list 3"}));
  // No clear by hand is needed before this call; the expected lines hold only if the fill empties
  // the sink first.
  s.store.fillCombo(sink, true);
  EXPECT_EQ(sink.lines, (std::vector<std::string>{"0 Закладки", "1 История запросов"}));
}

// A child saves bookmarks in a loop and is killed mid-way; every file left
// must still read, and the store must load.
TEST(MarcerStore, KilledWhileSavingLeavesReadableFiles) {
  TempFolder work;
  { Store first(work.path()); }
  // The store made just before has already created the root folder, so the parent can count files
  // in it from the start.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FakeHost host;
    vIniFile ini;
    vsMarcer store(host, work.path());
    store.loadPaths(ini);
    for (int i = 0; i < 200; ++i) {
      auto item = textBookmark(("b" + std::to_string(i)).c_str());
      item->comment = std::string(1000 + i, 'c').c_str();
      store.addItem(std::move(item), store.root()->items()[0].get());
      host.runTimers();
    }
    // Leaving through _exit skips the destructors and exit handlers copied from the parent, so the
    // child neither cleans up the shared work folder nor goes on to run the remaining tests.
    _exit(0);
  }
  // Killed once it is well into its saves (a score of files written), not
  // after a fixed time a busy machine may spend before the first one.
  const std::string saved = work.path() + "/Закладки";
  const auto writtenFiles = [&] {
    int n = 0;
    // The error code overload keeps a folder that cannot be opened from throwing; the count is
    // then 0 and the wait goes on.
    std::error_code error;
    for (auto& e : std::filesystem::directory_iterator(saved, error))
      n += e.is_regular_file() ? 1 : 0;
    return n;
  };
  const auto ended = [&] {
    siginfo_t info{};
    // WNOWAIT leaves the ended child unreaped, so its pid stays reserved and the later kill and
    // waitpid still refer to it. With WNOHANG the call also succeeds when nothing has ended, and
    // si_pid, zeroed beforehand, tells the two cases apart.
    return waitid(P_PID, id_t(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
  };
  shell_test_wait::until([&] { return writtenFiles() >= 20 || ended(); });
  kill(child, SIGKILL);
  int status = 0;
  // Reaping the child here makes sure that it has stopped writing before the folder is examined.
  waitpid(child, &status, 0);

  const std::string b = work.path() + "/Закладки";
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(b)) {
    if (!e.is_regular_file()) continue;
    const std::string name = e.path().filename();
    if (name[0] == '.') continue; // a temporary file the kill left
    vsTextMarcer item(e.path().string());
    EXPECT_TRUE(item.loadFromDisk()) << name;
    ++files;
  }
  Store after(work.path());
  // The extra one is the history folder. The match also shows that a temporary file with a leading
  // dot, not counted above, does not become a bookmark.
  EXPECT_EQ(int(after.store.root()->items()[0]->items().size()), files + 1);
  EXPECT_NE(after.store.history(), nullptr);
}
