// The window's one table from wx keys to the view's virtual keys, and the
// characters it hands to the view (code page 1251), without a display.
#include "view/vwxviewcanvas.h"

#include <gtest/gtest.h>

#include <wx/defs.h>

#include "view/vview.h"

namespace {

TEST(ViewCanvasKeys, WxKeysBecomeVirtualKeys) {
  struct Case {
    int wx;
    uint32_t vk;
  };
  const Case cases[] = {
      {WXK_TAB, vkTab},
      {WXK_RETURN, vkReturn},
      {WXK_NUMPAD_ENTER, vkReturn},
      {WXK_SPACE, vkSpace},
      {WXK_PAGEUP, vkPrior},
      {WXK_PAGEDOWN, vkNext},
      {WXK_NUMPAD_PAGEDOWN, vkNext},
      {WXK_END, vkEnd},
      {WXK_HOME, vkHome},
      {WXK_LEFT, vkLeft},
      {WXK_UP, vkUp},
      {WXK_RIGHT, vkRight},
      {WXK_DOWN, vkDown},
      {WXK_NUMPAD_DOWN, vkDown},
      {WXK_DELETE, vkDelete},
      {'A', 0},
      {WXK_F1, 0},
      {WXK_ESCAPE, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(vWxViewCanvas::virtualKeyOf(c.wx), c.vk) << c.wx;
}

TEST(ViewCanvasKeys, CharactersInCodePage1251) {
  struct Case {
    int key;
    int unicode;
    int32_t expected;
  };
  const Case cases[] = {
      {'a', 'a', 'a'},         {0, 0x0436, 0xE6}, // ж
      {0, 0x0401, 0xA8},                          // Ё
      {0, 0x20AC, 0x88},                          // the euro sign
      {0, 0x00AB, 0xAB},                          // «
      {0, 0x4E00, -1},                            // none in 1251
      {WXK_BACK, WXK_BACK, 8}, {WXK_RETURN, WXK_RETURN, 13},
      {WXK_TAB, WXK_TAB, 9},   {WXK_ESCAPE, WXK_ESCAPE, 27},
      {WXK_F2, WXK_NONE, -1},  {1, 1, -1}, // a control character
  };
  for (const Case& c : cases)
    EXPECT_EQ(vWxViewCanvas::characterOf(c.key, c.unicode), c.expected) << std::hex << c.unicode;
}

} // namespace
