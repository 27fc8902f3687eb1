// The drag manager over a scripted window system: the threshold around the
// press point, the cursors over the owner, a target and elsewhere, drops
// outside every target, and no capture without targets.
#include "shell/vdragdrop.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Just the addresses matter, as three distinct window handles; the values are not read.
int ownerWin, targetWin, otherWin;

// The owner's client area starts at (100, 100) on the screen; x >= 300 is
// over the target, y >= 300 over another window.
struct Seam : vDragSeam {
  vPoint32 toScreen(vWindowHandle, vPoint32 c) override { return {c.x + 100, c.y + 100}; }
  // The target is tested first, so a point with both x and y at 300 or more counts as over the
  // target. In client coordinates the target starts at x = 200.
  vWindowHandle windowAt(vPoint32 s) override {
    if (s.x >= 300) return &targetWin;
    if (s.y >= 300) return &otherWin;
    return &ownerWin;
  }
  // With the press at (10, 10), moves from 7 to 13 on either axis stay inside the threshold, and
  // 14 is already outside.
  vPoint32 dragDistance() override { return {4, 4}; }
  void setCursor(int32_t n) override { cursors.push_back(n); }
  void capture(vWindowHandle) override { ++captures; }
  void release(vWindowHandle) override { ++releases; }
  std::vector<int32_t> cursors;
  int captures = 0, releases = 0;
};

struct Target : CDragDropTarget {
  Target() : CDragDropTarget(&targetWin) {}
  // The highlight is set even when the drop is refused, so a refusing target also depends on
  // onDragLeave to clear it.
  bool onDragOver() override {
    highlighted = true;
    return allow;
  }
  void onDragLeave() override { highlighted = false; }
  bool allow = true, highlighted = false;
};

TEST(DragDrop, Threshold) {
  Seam seam;
  Target target;
  CDragDropManager m;
  m.setSeam(&seam);
  m.setOwner(&ownerWin);
  m.addTarget(&target);
  EXPECT_FALSE(m.onMouseMove({10, 10})) << "no press tracked";
  m.beginTracking({10, 10});
  EXPECT_EQ(1, seam.captures);
  EXPECT_TRUE(m.onMouseMove({11, 10}));
  EXPECT_TRUE(m.onMouseMove({13, 7}));
  EXPECT_TRUE(seam.cursors.empty()) << "inside the threshold nothing shows";
  EXPECT_TRUE(m.onMouseMove({14, 10})) << "the right edge is outside";
  EXPECT_EQ(std::vector<int32_t>{curDragging}, seam.cursors);
  seam.cursors.clear();
  m.onMouseMove({10, 10});
  EXPECT_EQ(std::vector<int32_t>{curDragging}, seam.cursors) << "coming back still drags";
  seam.cursors.clear();
  // Client (250, 10) is screen (350, 110), over the target.
  m.onMouseMove({250, 10});
  EXPECT_TRUE(target.highlighted);
  EXPECT_EQ(std::vector<int32_t>{curDropAllowed}, seam.cursors);
  EXPECT_EQ(&target, m.targetAt({250, 10}));
  seam.cursors.clear();
  // Client (10, 250) is screen (110, 350), over the other window, so the target must be told that
  // the drag has left it.
  m.onMouseMove({10, 250});
  EXPECT_FALSE(target.highlighted);
  EXPECT_EQ(std::vector<int32_t>{curDropRefused}, seam.cursors);
  EXPECT_EQ(nullptr, m.targetAt({10, 250})) << "released outside every target";
  target.allow = false;
  seam.cursors.clear();
  m.onMouseMove({250, 10});
  EXPECT_TRUE(seam.cursors.empty()) << "a refusing target leaves the cursor";
  m.endTracking();
  // The refused move had switched the highlight on again, so ending the drag must send the leave
  // call too.
  EXPECT_FALSE(target.highlighted);
  EXPECT_EQ(1, seam.releases);
  EXPECT_EQ(curArrow, seam.cursors.back());
  EXPECT_FALSE(m.isTracking());
  // The point is still over the target, but with tracking ended there is no drop to deliver.
  EXPECT_EQ(nullptr, m.targetAt({250, 10}));
}

TEST(DragDrop, NoTargetNoCapture) {
  Seam seam;
  CDragDropManager m;
  m.setSeam(&seam);
  m.setOwner(&ownerWin);
  // With no target added there is nothing to drop on, so the press must neither capture the mouse
  // nor start tracking, and later moves are left unhandled.
  m.beginTracking({10, 10});
  EXPECT_EQ(0, seam.captures);
  EXPECT_FALSE(m.isTracking());
  EXPECT_FALSE(m.onMouseMove({200, 200}));
}

} // namespace
