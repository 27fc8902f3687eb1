// A module to search, for the search fuzz targets and benchmarks: a module
// base over one generated module whose documents are stored once, with
// their names in the names index and their bodies in the texts index, and a
// search session over it. The base lives in a scratch folder under /tmp
// until the process ends.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <unistd.h>

#include "recorddb/dbdict.h"
#include "recorddb/dbopen.h"
#include "recorddb/dbtables.h"
#include "samplegen.h"
#include "search/vssearchsession.h"
#include "searchcore/vswordindex.h"
#include "storage/vslogin.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"

namespace sample_search {

struct Module {
  std::unique_ptr<vsLoginList> logins;
  std::unique_ptr<vsSampleGenerator> generator;
  std::unique_ptr<vsSearchSession> session;
  int32_t id = 0;
};

// Aborts when the module cannot be made: a caller without it tests nothing.
// With fillIndexes false the word indexes stay empty.
inline Module* makeModule(int32_t documents = 30, bool fillIndexes = true) {
  char tmpl[] = "/tmp/vlaw_search_module_XXXXXX";
  if (!mkdtemp(tmpl)) return nullptr;
  auto* m = new Module;
  d_closedb();
  d_clearoption(0x7FFFFFFF);
  d_setoption(3 | DBO_NOTAF);
  m->logins = std::make_unique<vsLoginList>();
  vsSampleOptions options;
  options.documents = documents;
  options.seed = 3;
  m->generator = std::make_unique<vsSampleGenerator>(options);
  vsSampleGenerator& g = *m->generator;
  if (!g.loadProse() || !g.writeBase(tmpl)) std::abort();
  dbsCreateBase();
  dbsGetBase()->setProgramFolder(tmpl);
  const vsSampleModule& s = g.getModule(0);
  m->id = s.id;
  if (dbsAddModule(s.descriptionPath.c_str(), s.sourcePath.c_str(), s.archivePath.c_str(),
                   s.imagesPath.c_str(), vsOpenCreate) != 1 ||
      dbsOpenBase() != 1)
    std::abort();
  vsStorageSession* own = dbsGetBase()->getOwnSession();
  if (!own || !own->lockBaseRead("fuzz") || !storeGeneratedModule(g, 0)) std::abort();
  m->session = std::make_unique<vsSearchSession>();
  m->session->grantAllRights();
  if (!m->session->reopenModule(s.id)) std::abort();
  for (int32_t kind : {vsIndexHeaders, vsIndexTexts}) {
    if (!fillIndexes) break;
    vsWordIndex* index = dbsGetFinder(s.id, kind);
    if (!index) std::abort();
    for (int32_t i = 0; i < options.documents; ++i) {
      std::string text =
          kind == vsIndexHeaders ? std::string(g.makeName(0, i).c_str()) : g.makeBody(0, i);
      index->addText(text.data(), 100, s.docNo(i));
    }
    if (index->commit(nullptr) != 1) std::abort();
  }
  return m;
}

} // namespace sample_search
