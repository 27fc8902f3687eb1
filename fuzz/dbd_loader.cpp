// Dictionary loader: any bytes given as a ".dbd" either load or give an
// engine status; they never crash the engine or make it read out of bounds.
#include "recorddb/dbdict.h"
#include "recorddb/dbopen.h"
#include "recorddb/dbstatus.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

int quiet(const char*) {
  return 1;
}

const std::string& scratchFolder() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/fuzz_dbd_XXXXXX";
    const char* d = mkdtemp(tmpl);
    return std::string(d ? d : "/tmp");
  }();
  return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dbSetEngineErrorHook(quiet);
  DbDictionary dict;
  int parsed = dbParseDictionary(data, size, dict);
  // The open call loads the same bytes into the combined tables; it does
  // not touch the database files named inside.
  const std::string base = scratchFolder() + "/f";
  if (FILE* f = std::fopen((base + ".dbd").c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    int opened = d_opendb(base.c_str(), "o");
    if ((parsed == 0) != (opened == 0) && opened != -35) std::abort();
    d_closedb();
  }
  return 0;
}
