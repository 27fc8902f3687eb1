// dbcheck: checks the integrity of a record database.
//
//   dbcheck <database>      the database's path without ".dbd"
//
// Opens the database read-only and exclusively, runs the engine's integrity
// check and prints "ok" or one line per problem. Exit status: 0 ok, 1
// problems found, 2 the database could not be opened.
#include "toolmain.h"
#include "recorddb/dbcheck.h"
#include "recorddb/dbdict.h"
#include "recorddb/dbopen.h"
#include "recorddb/dbstatus.h"

#include "foundation/vcodepage.h"

#include <cstdio>
#include <string>
#include <vector>

static int run(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <database path without .dbd>\n", argv[0]);
    return 2;
  }
  d_setoption(0x800); // read-only: nothing is written
  if (d_opendb(argv[1], "o") != 0) {
    std::fprintf(stderr, "%s: cannot open: %s\n", argv[1],
                 vFromCp1251(dbLastEngineError()).c_str());
    return 2;
  }
  std::vector<std::string> problems;
  const bool ok = dbCheckIntegrity(0, problems, 1000);
  for (const std::string& p : problems) std::printf("%s\n", p.c_str());
  if (ok) std::printf("ok\n");
  d_closedb();
  return ok ? 0 : 1;
}

int main(int argc, char** argv) {
  return vToolMain("dbcheck", [&] { return run(argc, argv); });
}
