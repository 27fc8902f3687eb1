// The toolbars without windows: the button protocol, the busy count, the
// default bars and the layout kept under "Toolbar".
#include "shell/vtoolbarmodel.h"

#include "foundation/vinifile.h"
#include "shell_test_util.h"

namespace {

using shell_test::readFile;

// A box that counts its messages; it answers 165 only while shown, as the
// module box does.
class FakeBox : public vToolbarButton {
 public:
  FakeBox(int32_t command, bool shown) : cmd(command), visible(shown) {
    // The registry holds a plain pointer to the box, so the destructor has to take it out again
    // before the box is gone.
    vToolbarButtonRegistry().add(this);
  }
  ~FakeBox() override { vToolbarButtonRegistry().remove(this); }
  int32_t command() const override { return cmd; }
  // The result says whether the box knows the message, and SendToolbarButtonMessage counts the
  // boxes that answer true.
  bool onMessage(uint32_t message, void* data) override {
    if (message == tbmRefill) {
      ++refills;
      return true;
    }
    if (message == tbmControl) {
      void** word = static_cast<void**>(data);
      // The data points to a slot for the control. Only a shown box fills it, and only while it is
      // empty, so the first one asked wins and later ones leave it alone.
      if (visible && *word == nullptr) *word = this;
      return true;
    }
    return false;
  }
  int32_t cmd;
  bool visible;
  int refills = 0;
};

TEST(ToolbarProtocol, EveryButtonOfTheCommandHearsIt) {
  FakeBox standard(255, true), own(255, true), zoom(32900, false);
  EXPECT_EQ(2, SendToolbarButtonMessage(255, tbmRefill, nullptr));
  EXPECT_EQ(1, standard.refills);
  EXPECT_EQ(1, own.refills);
  EXPECT_EQ(0, zoom.refills);
  // The zoom box is not shown: nobody answers with a control.
  EXPECT_EQ(nullptr, vToolbarControl(32900));
  // Two shown boxes share command 255; the one registered first gives the control.
  EXPECT_EQ(&standard, vToolbarControl(255));
  // An unknown message reaches the buttons but none knows it.
  EXPECT_EQ(0, SendToolbarButtonMessage(255, tbmDropMenu, nullptr));
  {
    // The box lives only in this block, so the checks after it show that a destroyed box is
    // neither counted nor asked.
    FakeBox gone(402, true);
    EXPECT_EQ(1, vToolbarButtonRegistry().count(402));
  }
  EXPECT_EQ(0, vToolbarButtonRegistry().count(402));
  EXPECT_EQ(nullptr, vToolbarControl(402));
}

TEST(ToolbarProtocol, BusyCountRunsTheTimerWhileAboveZero) {
  std::vector<bool> timer;
  // The callback records each switch of the timer, so the list shows repeated calls as well as the
  // final state.
  vBusyCount busy([&](bool run) { timer.push_back(run); });
  busy.start();
  busy.start();
  busy.start();
  busy.stop();
  // Three starts and two stops leave one use, so the timer keeps running and has been switched
  // just once.
  busy.stop();
  EXPECT_TRUE(busy.running());
  EXPECT_EQ((std::vector<bool>{true}), timer);
  busy.stop();
  EXPECT_FALSE(busy.running());
  EXPECT_EQ((std::vector<bool>{true, false}), timer);
  // The count must not fall below 0, or the next start would only bring it back to 0 and the timer
  // would stay off.
  busy.stop(); // one stop too many changes nothing
  EXPECT_EQ(0, busy.uses());
  busy.start();
  busy.start();
  // Drops both uses at once with a single switch of the timer; when nothing runs, a further call
  // does not touch the timer at all.
  busy.stopAll();
  EXPECT_FALSE(busy.running());
  EXPECT_EQ((std::vector<bool>{true, false, true, false}), timer);
  busy.stopAll();
  EXPECT_EQ(4u, timer.size());
  // The images go round.
  std::vector<int32_t> images;
  // Three images in a ring: after the third tick 33035 is followed by 33033 again.
  for (int i = 0; i < 4; ++i) {
    images.push_back(busy.image());
    busy.tick();
  }
  EXPECT_EQ((std::vector<int32_t>{33033, 33034, 33035, 33033}), images);
}

TEST(ToolbarLayout, DefaultBarsAndGroups) {
  const auto& bars = vDefaultToolbars();
  ASSERT_EQ(6u, bars.size());
  EXPECT_EQ(59392, bars[0].id);
  EXPECT_EQ("Стандартная", bars[0].title);
  EXPECT_TRUE(bars[0].shown);
  for (size_t i = 1; i < bars.size(); ++i) EXPECT_FALSE(bars[i].shown) << bars[i].title;
  EXPECT_EQ(22u, bars[0].buttons.size());
  EXPECT_EQ(255, bars[0].buttons[3]) << "the module box";
  EXPECT_EQ(27u, bars[2].buttons.size());
  const auto& groups = vToolbarGroups();
  ASSERT_EQ(7u, groups.size());
  const size_t counts[] = {27, 21, 27 - 6, 3, 7 - 2, 11 - 2, 6};
  for (size_t i = 0; i < groups.size(); ++i) EXPECT_EQ(counts[i], groups[i].buttons.size()) << i;
}

TEST(ToolbarLayout, KeptInTheProfileAndDefaultsOnMismatch) {
  shell_test::ScratchDir scratch;
  std::string path = scratch / "vlaw.ini";
  vToolbarLayout layout = vToolbarLayout::defaults();
  layout.bars[1].shown = true;
  layout.bars[0].buttons = {32771, 0, 255};
  // The title holds a ';' on purpose, the same character that separates the fields of a stored
  // bar.
  layout.bars.push_back({59424, "Моя; панель", {32812, 57650}, true, dsBottom, true});
  // The second caption contains an escaped ';'. Taking the captions out must treat it as part of
  // the caption; stopping there would leave "b" behind in the string expected after loading.
  layout.perspective =
      "layout2|name=tb59392;caption=Стандартная;state=1;dir=1|name=x;caption=a\\;b;dir=2|";
  layout.largeButtons = true;
  {
    vIniFile profile(path.c_str());
    layout.save(profile);
    ASSERT_TRUE(profile.save());
  }
  vIniFile profile(path.c_str());
  vToolbarLayout read;
  ASSERT_TRUE(read.load(profile));
  ASSERT_EQ(layout.bars.size(), read.bars.size());
  // The last bar is left out here because its title changes on the way; it is compared separately
  // below.
  for (size_t i = 0; i + 1 < read.bars.size(); ++i) EXPECT_EQ(layout.bars[i], read.bars[i]) << i;
  // A ';' in a title cannot travel in a ';'-separated value: it becomes ','.
  layout.bars.back().title = "Моя, панель";
  EXPECT_EQ(layout.bars.back(), read.bars.back());
  EXPECT_EQ("layout2|name=tb59392;state=1;dir=1|name=x;dir=2|", read.perspective);
  EXPECT_TRUE(read.largeButtons);
  // The text of the file as an INI reader sees it (code page 1251 titles).
  std::string text = readFile(path);
  EXPECT_NE(std::string::npos, text.find("LayoutVersion=1"));
  // Six fields separated by ';', with the button ids joined by commas. The fifth is the dock side
  // and the last tells whether the bar is shown.
  EXPECT_NE(std::string::npos,
            text.find("Bar0=59392;" + shell_test::cp("Стандартная") + ";32771,0,255;0;0;1"));

  // An outside INI reader (Python's configparser, code page 1251) sees the
  // same keys and values.
  bool ok = false;
  std::string outside = shell_test::sh(
      "python3 -c \"import configparser,sys; c=configparser.RawConfigParser(); "
      "c.read(sys.argv[1], encoding='cp1251'); t=c['Toolbar']; "
      "sys.stdout.buffer.write((t['LayoutVersion']+'|'+t['Bars']+'|'+t['Bar6']+'|'+"
      "c['Toolbar-ToolBarManager']['LargeButtons']).encode())\" '" +
          path + "'",
      &ok);
  ASSERT_TRUE(ok) << outside;
  // Seven bars are the six defaults and the one added, which is therefore Bar6. The large buttons
  // are kept in a section of their own, as the word True.
  EXPECT_EQ("1|7|59424;Моя, панель;32812,57650;1;1;1|True", outside);

  struct Case {
    const char* name;
    const char* key;
    const char* value;
  };
  // Each case spoils one key of a good file. Seven bars are stored, so a count of 9 asks for bars
  // that do not exist, and 59392 is already the id of Bar0.
  const Case bad[] = {
      {"another version", "LayoutVersion", "2"},
      {"no bars", "Bars", "0"},
      {"too many bars", "Bars", "1000"},
      {"a bar missing", "Bars", "9"},
      {"a field short", "Bar1", "59397;x;1,2;0;0"},
      {"a button not a number", "Bar1", "59397;x;1,zz;0;0;1"},
      {"a dock side out of range", "Bar1", "59397;x;1;0;7;1"},
      {"two bars of one id", "Bar1", "59392;x;1;0;0;1"},
  };
  for (const Case& c : bad) {
    vIniFile changed(path.c_str());
    changed.setString("Toolbar", c.key, c.value);
    vToolbarLayout fallback;
    EXPECT_FALSE(fallback.load(changed)) << c.name;
    // One bad bar rejects the whole layout: the bars read before it are dropped too, so the result
    // is never half stored and half default.
    EXPECT_EQ(vDefaultToolbars(), fallback.bars) << c.name;
    EXPECT_TRUE(fallback.perspective.empty()) << c.name;
  }
}

} // namespace

namespace {

TEST(FavouritesMenu, LongNamesAreCutToTheItem) {
  // Seven pixels a character, whatever its bytes.
  auto measure = [](const std::string& text) {
    int32_t chars = 0;
    // Counts characters in UTF-8 by leaving out the continuation bytes, those of the form
    // 10xxxxxx. "я" takes two bytes but counts as one character of 7 pixels.
    for (unsigned char ch : text) chars += (ch & 0xC0) != 0x80;
    return chars * 7;
  };
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    while (n-- > 0) out += s;
    return out;
  };
  struct Case {
    std::string name;
    int32_t image;
    std::string label;
  };
  // The 300 pixels decide whether to cut at all; the image and the 12 pixels count only for the
  // cut itself. 38 characters take 266 of 272 pixels and 39 would take 273. Without an image the
  // room is 288, so 41 characters at 287 fit. The dots come on top of that.
  const Case cases[] = {
      // 42 characters: 294 pixels, drawn whole.
      {repeat("я", 42), 16, repeat("я", 42)},
      // 43: 301 pixels; room 300 - 16 - 12 = 272: 38 characters.
      {repeat("я", 43), 16, repeat("я", 38) + "..."},
      {repeat("a", 50), 0, repeat("a", 41) + "..."},
      {"short", 16, "short"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.label, vFavouriteLabel(c.name, c.image, measure)) << c.name;
}

} // namespace
