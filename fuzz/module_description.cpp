// The module description (".mdf") as the module object reads it, over
// arbitrary bytes: descriptions come with update packages and from servers.
// Beyond not crashing: every count stays within its bound, and the page
// layout written back reads again to the same pages.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "connect/vdatasource.h"
#include "connect/vinfomodule.h"
#include "foundation/vinifile.h"

namespace {

std::string scratchFile(const char* extension) {
  return "/tmp/vlaw-fuzz-mdf-" + std::to_string(::getpid()) + "." + extension;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = scratchFile("mdf");
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  vDataSource source("", "");
  {
    vInfoModule m(path.c_str(), "", "", "", &source);
    if (m.getFriends().getCount() > vInfoModule::maxFriends) std::abort();
    if (m.getPages().getCount() > vInfoModule::maxPages) std::abort();
    if (m.getLayers().getCount() < 1 || m.getLayers().getCount() > vInfoModule::maxLayers)
      std::abort();
    if (m.getSectors().getCount() > vInfoModule::maxSectors) std::abort();
    m.includes(int32_t(size));
    m.isSingleOrComposite();
    vString text;
    m.getTitle(text);
    m.getFieldName(5, text);
    m.getStatusText(1);
    m.getStatusIcon(1);
    m.checkDatabase();

    const int32_t pages = m.getPages().getCount();
    m.saveDescription();
    m.getDescription()->save();
    vIniFile again(path.c_str());
    if (again.getInt("Module", "PageCount", -1) != pages) std::abort();
    again.setModified(false);
  }
  std::remove(path.c_str());
  return 0;
}
