#include "shell/vhelp.h"

uint32_t vHelpTopic(uint32_t data) {
  for (uint32_t id : kHelpResourceIds)
    if (data == kHelpResourceBase + id) return data;
  if (data > 0x10000 && data < 0x1FFFF) return kHelpCommandTopic;
  return 0;
}
