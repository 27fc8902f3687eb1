// The shortcut file: round trip, refused files, one key per favourites
// item, and the menu texts of keys.
#include "shell/vshortcuts.h"

#include "connect/vshellhooks.h"
#include "shell/vcommandtable.h"
#include "shell_test_util.h"

namespace {

using shell_test::readFile;
using shell_test::writeFile;

TEST(Shortcuts, FileRoundTripAndRefusedFiles) {
  shell_test::ScratchDir scratch;
  std::string path = vShortcutFilePath(scratch.path(), "vlaw");
  EXPECT_EQ(scratch / "vlaw.mac", path);
  vShortcutTable table = vShortcutTable::defaults();
  table.assign(5001, vModAlt, '1');
  ASSERT_TRUE(table.save(path));
  // Written by hand from the file's description.
  EXPECT_EQ(
      "vlaw-shortcuts 1\n6 77 33147\n0 346 33072\n0 340 57670\n2 79 57601\n2 87 33142\n1 49 5001\n",
      readFile(path));
  vShortcutTable read;
  ASSERT_TRUE(read.load(path));
  EXPECT_EQ(table.entries(), read.entries());

  const char* bad[] = {
      "",                                  // no header
      "vlaw-shortcuts 2\n2 79 57601\n",    // another version
      "vlaw-shortcuts 1\n2 79\n",          // a field short
      "vlaw-shortcuts 1\n2 79 57601 9\n",  // a field too many
      "vlaw-shortcuts 1\n8 79 57601\n",    // unknown flags
      "vlaw-shortcuts 1\n2 x 57601\n",     // not a number
      "vlaw-shortcuts 1\n2 79 99999999\n", // no such command
  };
  for (const char* text : bad) {
    writeFile(path, text);
    vShortcutTable t;
    EXPECT_FALSE(t.load(path)) << text;
    EXPECT_TRUE(t.entries().empty()) << text;
  }
  writeFile(path, "vlaw-shortcuts 1\n# a comment\n\n2 79 57601\n");
  EXPECT_TRUE(read.load(path));
  EXPECT_EQ(1u, read.entries().size());
  // Too big: refused whole.
  writeFile(path, "vlaw-shortcuts 1\n" + std::string(70000, '#') + "\n");
  EXPECT_FALSE(read.load(path));
  EXPECT_FALSE(read.load(scratch / "missing.mac"));
}

TEST(Shortcuts, AFavouritesItemHoldsOneKeyOthersMany) {
  vShortcutTable table;
  table.assign(5002, vModAlt, '1');
  table.assign(5002, vModAlt, '2');
  EXPECT_EQ((std::vector<vShortcut>{{vModAlt, '2', 5002}}), table.keysOf(5002));
  table.assign(cmOpen, vModControl, 'O');
  table.assign(cmOpen, 0, vKeyF1 + 2);
  EXPECT_EQ(2u, table.keysOf(cmOpen).size());
  // A key taken by another command moves to the new one.
  table.assign(cmSelectModule, vModControl, 'O');
  EXPECT_EQ(1u, table.keysOf(cmOpen).size());
  EXPECT_EQ(cmSelectModule, table.entries()[size_t(table.find(vModControl, 'O'))].command);
  EXPECT_EQ(-1, table.find(vModShift, 'O'));
}

TEST(Shortcuts, MenuTexts) {
  struct Case {
    vShortcut key;
    const char* text;
  };
  const Case cases[] = {
      {{vModControl | vModShift, 'M', 0}, "Ctrl+Shift+M"},
      {{0, vKeyF1 + 6, 0}, "F7"},
      {{vModAlt, '1', 0}, "Alt+1"},
      {{vModControl, vKeyDelete, 0}, "Ctrl+Del"},
      {{0, 1, 0}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, vShortcutText(c.key)) << c.text;
}

} // namespace

namespace {

// The key positions against the kernel's own key numbers.
TEST(Shortcuts, KeyPositionsFollowTheInputLayer) {
  std::string table = readFile("/usr/include/linux/input-event-codes.h");
  if (table.empty()) {
    GTEST_SKIP() << "no kernel headers";
  }
  int checked = 0;
  for (char key : std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")) {
    std::string name = std::string("#define KEY_") + key;
    size_t at = table.find(name + "\t");
    if (at == std::string::npos) at = table.find(name + " ");
    ASSERT_NE(std::string::npos, at) << key;
    int number = std::atoi(table.c_str() + table.find_first_of("0123456789", at + name.size()));
    EXPECT_EQ(key, vKeyOfScanCode(uint32_t(number + 8))) << key;
    ++checked;
  }
  EXPECT_EQ(36, checked);
  EXPECT_EQ(0, vKeyOfScanCode(9));  // Escape
  EXPECT_EQ(0, vKeyOfScanCode(65)); // space
}

} // namespace
