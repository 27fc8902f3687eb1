// dbcheck: checks the integrity of a record database, or the word indexes of
// a module folder.
//
//   dbcheck <database>        the database's path without ".dbd"
//   dbcheck --words <folder>  the word indexes of the module folder
//
// A database is opened read-only and exclusively and the engine's integrity
// check run. The word indexes of names ("indexhdr"), texts ("indextxt") and
// keywords ("keywords") found in the folder are opened as the module opens
// them (refusing what it refuses) and every posting set read once, as
// searches read them. Prints "ok" or one line per problem.
// Exit status: 0 ok, 1 problems found, 2 the database could not be opened.
#include "toolmain.h"
#include "recorddb/dbcheck.h"
#include "recorddb/dbdict.h"
#include "recorddb/dbopen.h"
#include "recorddb/dbstatus.h"
#include "storage/vsmodule.h"

#include "foundation/vcodepage.h"
#include "foundation/vstatus.h"
#include "foundation/vstring.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The problems of the folder's word indexes, found by the module's own check
// (what a module opening and searching them refuses); an index whose files
// are both absent is none.
std::vector<std::string> checkWordIndexes(const std::string& folder) {
  std::vector<std::string> problems;
  for (vsWordIndexProblem& p : vsCheckWordIndexes(folder.c_str())) {
    vString why;
    p.damage.getErrorText(why);
    problems.push_back(std::string(p.index.c_str()) + ": " + vFromCp1251(why.c_str()));
  }
  return problems;
}

} // namespace

static int run(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--words") == 0) {
    const std::vector<std::string> problems = checkWordIndexes(argv[2]);
    for (const std::string& p : problems) std::printf("%s\n", p.c_str());
    if (problems.empty()) std::printf("ok\n");
    return problems.empty() ? 0 : 1;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <database path without .dbd> | --words <module folder>\n",
                 argv[0]);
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
