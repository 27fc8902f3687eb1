// The sizeable dialogs' memory and layout arithmetic: placements read from
// and written to the profile (checked by an outside INI reader), the
// minimum size, the size deltas across a minimise and the move flags.
#include "shell/vresizelayout.h"

#include "foundation/vinifile.h"
#include "shell_test_util.h"

namespace {

using shell_test::sh;

TEST(ResizableLayout, PlacementTable) {
  const vRect32 window{100, 50, 500, 350}; // 400 x 300 on the screen
  struct Case {
    const char* name;
    const char* profile; // lines of [Interface648]
    // False only when a stored rectangle was read and refused. With no section it stays true, and
    // the rectangle is then the window's own.
    bool maximised, useStored;
    vRect32 normal;
  } cases[] = {
      {"no section", "", false, true, window},
      {"stored rectangle",
       "Style=0\nWindowLeft=10\nWindowRight=610\nWindowTop=20\nWindowBottom=520\n",
       false,
       true,
       {10, 20, 610, 520}},
      {"10x10 ignored",
       "WindowLeft=0\nWindowRight=10\nWindowTop=0\nWindowBottom=10\n",
       false,
       false,
       {}},
      {"maximised: rectangle not read",
       "Style=16777216\nWindowLeft=0\nWindowRight=10\nWindowTop=0\nWindowBottom=10\n", true, true,
       window},
      {"minimised: rectangle not read", "Style=536870912\nWindowLeft=-5\nWindowRight=9000\n", false,
       true, window},
      {"negative coordinates",
       "WindowLeft=-1600\nWindowRight=-1000\nWindowTop=-20\nWindowBottom=480\n",
       false,
       true,
       {-1600, -20, -1000, 480}},
      {"not numbers keep the window's",
       "WindowLeft=x\nWindowRight=\nWindowTop=e1\nWindowBottom=400\n",
       false,
       true,
       {100, 50, 500, 400}},
  };
  shell_test::ScratchDir scratch;
  for (const Case& c : cases) {
    // The same file is written anew for each case, so no key of an earlier case is left in it.
    std::string path = scratch / "case.ini";
    shell_test::writeFile(path, std::string("[Interface648]\n") + c.profile);
    vIniFile profile(path.c_str());
    vResizableLayout layout(648);
    // 380 x 260 is the smallest size handed in by the caller. It comes back unchanged in every
    // case, whatever the profile holds.
    vResizableLayout::Placement p = layout.restore(profile, window, 380, 260);
    EXPECT_EQ(c.maximised, p.maximised) << c.name;
    EXPECT_EQ(c.useStored, p.useStored) << c.name;
    // For a refused rectangle the contents of normal are not part of the contract, so they are not
    // compared.
    if (c.useStored) {
      EXPECT_EQ(c.normal, p.normal) << c.name;
    }
    EXPECT_EQ(380, layout.minWidth()) << c.name;
    EXPECT_EQ(260, layout.minHeight()) << c.name;
  }
}

TEST(ResizableLayout, SavedAsSignedDecimalText) {
  shell_test::ScratchDir scratch;
  std::string path = scratch / "vlaw.ini";
  {
    // The profile is saved and closed in this block, so the checks below read the file from the
    // disk and not values held in memory.
    vIniFile profile(path.c_str());
    vResizableLayout layout(648);
    EXPECT_STREQ("Interface648", layout.section().c_str());
    // The whole style word is stored, not just the maximise bit: 0x01000000 | 0x00CF0000 is
    // 30343168 in decimal, the text expected below.
    layout.save(profile, vWsMaximize | 0x00CF0000, vRect32{-1600, -20, -1000, 480});
    ASSERT_TRUE(profile.save());
  }
  auto get = [&](const char* key) {
    std::string out = sh("crudini --get '" + path + "' Interface648 " + key);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  };
  EXPECT_EQ("30343168", get("Style"));
  EXPECT_EQ("-1600", get("WindowLeft"));
  EXPECT_EQ("-1000", get("WindowRight"));
  EXPECT_EQ("-20", get("WindowTop"));
  EXPECT_EQ("480", get("WindowBottom"));
  vIniFile again(path.c_str());
  vResizableLayout layout(648);
  vResizableLayout::Placement p = layout.restore(again, vRect32{0, 0, 400, 300}, 380, 260);
  EXPECT_TRUE(p.maximised);
}

TEST(ResizableLayout, DeltasSkipMinimisedSizes) {
  vResizableLayout layout(1);
  EXPECT_FALSE(layout.onSize(skRestored, 500, 400)) << "before the first show nothing moves";
  vIniFile profile;
  // The minimum size given here, not the window's size, is the base of the first delta: 450 - 400
  // = 50 and 320 - 300 = 20. From the window's 420 x 330 it would be 30 and -10.
  layout.restore(profile, vRect32{0, 0, 420, 330}, 400, 300);
  ASSERT_TRUE(layout.onSize(skRestored, 450, 320));
  EXPECT_EQ(50, layout.dx());
  EXPECT_EQ(20, layout.dy());
  // A minimised size is neither reported nor remembered. If 0 x 0 were kept, the next restore
  // would give a delta of 450 x 320 and push the controls out of place.
  EXPECT_FALSE(layout.onSize(skMinimised, 0, 0));
  ASSERT_TRUE(layout.onSize(skRestored, 450, 320));
  EXPECT_EQ(0, layout.dx()) << "restored to the size before the minimise: nothing moves";
  EXPECT_EQ(0, layout.dy());
  ASSERT_TRUE(layout.onSize(skMaximised, 1280, 1000));
  // Counted from the last size that was not minimised: 1280 - 450 = 830.
  EXPECT_EQ(830, layout.dx());
}

TEST(ResizableLayout, MoveFlags) {
  // With a delta of 5 across and 7 down, flag 1 moves the right edge alone and 2 both vertical
  // edges; 4 moves the bottom edge alone and 8 both horizontal ones. Moving wins over stretching,
  // so 3 gives the same as 2 and 12 the same as 8. The two directions combine freely: 9 slides
  // down by 7 and widens by 5.
  const vRect32 r{10, 20, 110, 70};
  struct Case {
    uint32_t flags;
    vRect32 expected;
  } cases[] = {
      {0, {10, 20, 110, 70}},  {1, {10, 20, 115, 70}}, {2, {15, 20, 115, 70}},
      {3, {15, 20, 115, 70}},  {4, {10, 20, 110, 77}}, {8, {10, 27, 110, 77}},
      {12, {10, 27, 110, 77}}, {5, {10, 20, 115, 77}}, {9, {10, 27, 115, 77}},
      {10, {15, 27, 115, 77}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, vMoveRect(r, c.flags, 5, 7)) << "flags " << c.flags;
}

} // namespace
