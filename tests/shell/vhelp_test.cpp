// The help topic of a request: the eighteen windows and dialogs with
// topics of their own, the one topic of every command, nothing otherwise.
#include "shell/vhelp.h"

#include <gtest/gtest.h>

namespace {

TEST(HelpTopic, WindowsDialogsAndCommands) {
  struct Case {
    uint32_t data, topic;
  } cases[] = {
      {0x20000 + 101, 0x20065},
      {0x20000 + 107, 0x2006B},
      {0x20000 + 773, 0x20305},
      {0x20000 + 442, 0x201BA},
      {0x20000 + 969, 0x203C9},
      // Resource ids without a topic of their own, and no base at all.
      {0x20000 + 106, 0},
      {0x20000 + 128, 0},
      {101, 0},
      {0, 0},
      // Commands: strictly between 0x10000 and 0x1FFFF.
      {0x10001, 0x10065},
      {0x10000 + 32771, 0x10065},
      {0x1FFFE, 0x10065},
      {0x10000, 0},
      {0x1FFFF, 0},
      {0x30000 + 101, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.topic, vHelpTopic(c.data)) << std::hex << c.data;
  for (uint32_t id : kHelpResourceIds) EXPECT_EQ(0x20000 + id, vHelpTopic(0x20000 + id)) << id;
}

} // namespace
