// Drawing a picture (placement, transparency) and playing an animated GIF
// on a fake clock and fake metrics.
#include "view/vpicturetimer.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "picture_test_util.h"
#include "view/vpicture.h"

using pictest::sh;

namespace {

// Timers that go off only when the test moves the time on.
class FakeClock : public vFrameClock {
 public:
  FakeClock() { previous = vSetFrameClock(this); }
  ~FakeClock() override { vSetFrameClock(previous); }
  void setTimer(vPictureTimerWindow* w, uint32_t id, uint32_t elapse) override {
    pending[w] = {id, now + elapse};
  }
  void killTimer(vPictureTimerWindow* w, uint32_t) override { pending.erase(w); }
  // Moves the time on by ms, firing the timers that fall due on the way.
  void advance(uint64_t ms) {
    const uint64_t end = now + ms;
    for (;;) {
      auto next = pending.end();
      for (auto it = pending.begin(); it != pending.end(); ++it)
        if (it->second.second <= end &&
            (next == pending.end() || it->second.second < next->second.second))
          next = it;
      if (next == pending.end()) break;
      now = next->second.second;
      vPictureTimerWindow* w = next->first;
      w->onTimer(next->second.first);
    }
    now = end;
  }
  std::map<vPictureTimerWindow*, std::pair<uint32_t, uint64_t>> pending;
  uint64_t now = 0;

 private:
  vFrameClock* previous;
};

class FakeWindow : public vPictureNotifyWindow {
 public:
  vDrawContext* getDrawContext() override {
    ++taken;
    return &dc;
  }
  void releaseDrawContext(vDrawContext*) override { ++released; }
  // The rectangles of the bitmaps drawn since the last call.
  std::vector<vRect> drawn() {
    std::vector<vRect> out;
    for (const auto& op : dc.ops)
      if (op.kind == vFakeDraw::Op::opBitmap) out.push_back(op.rect);
    dc.ops.clear();
    return out;
  }
  vFakeDraw dc;
  int taken = 0, released = 0;
};

TEST(PictureDrawing, ShrinksToFitKeepingProportionsAndNeverEnlarges) {
  vPicture pic;
  ASSERT_TRUE(pictest::makePicture(pic, 100, 50, std::string(100 * 50 * 3, '\x40')));
  struct Case {
    vRect rect;
    vRect placed;
  };
  const Case cases[] = {
      {{0, 0, 200, 100}, {50, 25, 150, 75}}, // smaller: centred, not enlarged
      {{10, 10, 60, 110}, {10, 47, 60, 72}}, // narrower: 50 %, centred vertically
      {{0, 0, 300, 20}, {130, 0, 170, 20}},  // lower: 40 %, centred horizontally
      {{0, 0, 100, 50}, {0, 0, 100, 50}},    // exact
  };
  for (const Case& c : cases) {
    vFakeDraw dc;
    pic.draw(&dc, c.rect);
    ASSERT_EQ(dc.ops.size(), 1u);
    EXPECT_EQ(dc.ops[0].rect, c.placed) << c.rect.right << "x" << c.rect.bottom;
    EXPECT_FALSE(dc.ops[0].transparent);
  }
}

TEST(PictureDrawing, TransparentPixelsOnScreenAndOnPaper) {
  pictest::Scratch scratch;
  const std::string path = scratch.path("t.gif");
  // Two indexes of one colour; only one of them is the transparent index.
  sh("convert -size 4x1 xc:'#102030' -fill '#405060' -draw 'point 3,0' -transparent '#102030' " +
     path);
  vPicture pic;
  ASSERT_TRUE(pictest::loadBytes(pic, oracle::readFile(path)));
  ASSERT_TRUE(pic.isTransparent());
  const uint32_t t = pic.getTransparentColour();
  vFakeDraw screen;
  pic.draw(&screen, {0, 0, 4, 1});
  ASSERT_EQ(screen.ops.size(), 1u);
  EXPECT_TRUE(screen.ops[0].transparent);
  EXPECT_EQ(screen.ops[0].colour, t);

  // On paper the area is filled white and transparent pixels become white.
  vFakeDraw paper(true);
  pic.draw(&paper, {0, 0, 4, 1});
  ASSERT_EQ(paper.ops.size(), 2u);
  EXPECT_EQ(paper.ops[0].kind, vFakeDraw::Op::opFill);
  EXPECT_EQ(paper.ops[0].colour, 0x00FFFFFFu);
  EXPECT_FALSE(paper.ops[1].transparent);
  const std::vector<uint8_t>& px = paper.ops[1].pixels;
  for (int x = 0; x < 3; ++x) EXPECT_EQ(px[size_t(x) * 3], 0xFF) << x;
  EXPECT_EQ(px[9], 0x60);
}

class Animation : public ::testing::Test {
 protected:
  static std::string gif(const std::string& frames) {
    pictest::Scratch scratch;
    sh("cd " + scratch.dir +
       " && convert -size 20x10 xc:red r.gif && convert -size 8x6 xc:blue b.gif" +
       " && convert -size 5x5 xc:lime g.gif && convert " + frames + " anim.gif");
    return oracle::readFile(scratch.path("anim.gif"));
  }
  FakeClock clock;
  FakeWindow window;
};

TEST_F(Animation, FramesFollowTheirDelaysOnTheClock) {
  vPicture pic;
  ASSERT_TRUE(pictest::loadBytes(
      pic, gif("-delay 10 r.gif -delay 0 -page +3+2 b.gif -delay 25 -page +7+1 g.gif")));
  ASSERT_EQ(pic.getFrameCount(), 2);
  pic.setNotifyWindow(&window);
  pic.draw(&window.dc, {100, 100, 120, 110}, true);
  ASSERT_NE(pic.getTimerWindow(), nullptr);
  EXPECT_EQ(vPictureWindowList::instance().getCount(), 1);
  EXPECT_EQ(window.drawn(), (std::vector<vRect>{{100, 100, 120, 110}}));
  ASSERT_EQ(clock.pending.size(), 1u);
  EXPECT_EQ(clock.pending.begin()->second.second, 100u); // 10 hundredths

  clock.advance(99);
  EXPECT_TRUE(window.drawn().empty());
  clock.advance(1);
  EXPECT_EQ(window.drawn(), (std::vector<vRect>{{103, 102, 111, 108}}));
  // Delay 0 is no busy loop: the next frame comes after 10 ms.
  EXPECT_EQ(clock.pending.begin()->second.second, 110u);
  clock.advance(10);
  EXPECT_EQ(window.drawn(), (std::vector<vRect>{{107, 101, 112, 106}}));
  clock.advance(250);
  EXPECT_EQ(window.drawn(), (std::vector<vRect>{{100, 100, 120, 110}})) << "back to the first";
  EXPECT_EQ(window.taken, window.released);

  // A repaint draws the frames shown so far again.
  clock.advance(100);
  window.drawn();
  pic.draw(&window.dc, {100, 100, 120, 110}, true);
  EXPECT_EQ(window.drawn(), (std::vector<vRect>{{100, 100, 120, 110}, {103, 102, 111, 108}}));

  // Not painted (scrolled away): the timer runs on, nothing is drawn.
  vPictureWindowList::instance().markNotDrawn(&window);
  clock.advance(1000);
  EXPECT_TRUE(window.drawn().empty());
  EXPECT_FALSE(clock.pending.empty());
  pic.draw(&window.dc, {0, 0, 20, 10}, true);
  EXPECT_FALSE(window.drawn().empty());

  // Deleting the picture kills its timer and leaves the window list.
  pic.reset();
  EXPECT_TRUE(clock.pending.empty());
  EXPECT_EQ(vPictureWindowList::instance().getCount(), 0);
}

TEST_F(Animation, StillAndUntimedPictures) {
  // One image: never a timer window.
  vPicture one;
  ASSERT_TRUE(pictest::loadBytes(one, gif("-delay 10 r.gif")));
  one.setNotifyWindow(&window);
  one.draw(&window.dc, {0, 0, 20, 10}, true);
  EXPECT_EQ(one.getTimerWindow(), nullptr);

  // Frames without graphic control (delay -1) stay on their frame.
  {
    vPicture still;
    ASSERT_TRUE(pictest::loadBytes(still, gif("r.gif b.gif GIF87:-")));
  }
  auto untimed = std::make_unique<vPicture>();
  std::string bytes = gif("-delay 10 r.gif b.gif");
  // Turn the delay of both images' graphic control into "none" by dropping
  // the extension bytes "21 F9 04 ..".
  for (size_t at; (at = bytes.find("\x21\xF9\x04")) != std::string::npos;) bytes.erase(at, 8);
  ASSERT_TRUE(pictest::loadBytes(*untimed, bytes));
  ASSERT_EQ(untimed->getFrameCount(), 1);
  EXPECT_EQ(untimed->getDelay(), -1);
  untimed->setNotifyWindow(&window);
  untimed->draw(&window.dc, {0, 0, 20, 10}, true);
  EXPECT_NE(untimed->getTimerWindow(), nullptr);
  EXPECT_TRUE(clock.pending.empty());
  untimed.reset();
  EXPECT_EQ(vPictureWindowList::instance().getCount(), 0);
}

} // namespace
