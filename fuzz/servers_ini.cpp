// servers.ini as the data-source list loads it, over arbitrary bytes, and
// saved again: a hand-edited or damaged file must load to some list and
// write back without a crash, and never leave the work folder.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "connect/vdatasourcelist.h"
#include "connect/vsavedpassword.h"
#include "connect/vshellhooks.h"
#include "foundation/vsystem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The program's port of the list: its work folder is the run's own.
  static const auto shell = std::make_shared<vShellPort>();
  static const std::string folder = [] {
    std::string f = "/tmp/vlaw-fuzz-servers-" + std::to_string(::getpid()) + "/";
    vCreateFolder(f.c_str());
    shell->workFolder.assign(f.c_str());
    vSetPasswordKeyPath(f + "password.key");
    return f;
  }();
  const std::string path = folder + "servers.ini";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  {
    vDataSourceList list("servers.ini", shell);
    if (list.getCount() < 1 || list.getCount() > vDataSourceList::maxSources + 1) std::abort();
    for (int32_t i = 0; i < list.getCount(); ++i) {
      list.source(i)->getBaseFile();
      list.source(i)->getModuleCacheFolder(1);
    }
    list.save();
  }
  std::remove(path.c_str());
  return 0;
}
