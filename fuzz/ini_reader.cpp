// The INI reader over arbitrary bytes: settings files and module descriptions
// come from outside (update packages, other tools, hand edits). Beyond not
// crashing: the written form of what was read, read again, writes the same.
#include "foundation/vinifile.h"
#include "foundation/vstream.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string written(vIniFile& ini) {
  vMemStream out(0, 1024);
  ini.setModified(true);
  ini.write(&out);
  return std::string(reinterpret_cast<const char*>(out.getBuffer()), out.getContentSize());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  void* block = vAlloc(size ? size : 1);
  if (!block) return 0;
  std::memcpy(block, data, size);
  vMemStream in(block, uint32_t(size), 0);
  vIniFile ini(&in);

  // Typed getters over whatever was read.
  for (int32_t i = 0; i < int32_t(ini.getCount()); ++i) {
    vIniSection* s = ini.item(i);
    for (int32_t j = 0; j < int32_t(s->getCount()); ++j) {
      vIniLine* l = s->line(j);
      ini.getInt(s->name().c_str(), l->key(), 0);
      ini.getBool(s->name().c_str(), l->key(), false);
      void* bin = nullptr;
      uint32_t n = 0;
      if (ini.getBinary(s->name().c_str(), l->key(), &bin, &n)) vFree(bin);
    }
  }

  std::string first = written(ini);
  vMemStream again(0, 1024);
  again.writeBlock(first.data(), uint32_t(first.size()));
  again.seek(0, 0);
  vIniFile reread(&again);
  // A text written in 1251 can look like 866 to the letter count; then it is
  // converted once more and the comparison means nothing.
  if (!reread.wasOem() && written(reread) != first) std::abort();
  ini.setModified(false);
  reread.setModified(false);
  return 0;
}
