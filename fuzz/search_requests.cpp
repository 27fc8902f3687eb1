// The attribute search requests over arbitrary request records: a small
// generated module is stored once; each input is a request code selector
// byte and a parameter record in its stored form, handed to the request
// entry of that code (9, 91, 101 or 61). No crash, no hang; a failed request
// leaves a status.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <unistd.h>

#include "foundation/vlongset.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "recorddb/dbdict.h"
#include "recorddb/dbopen.h"
#include "recorddb/dbtables.h"
#include "samplegen.h"
#include "search/vssearchsession.h"
#include "searchcore/vswordindex.h"
#include "storage/vslogin.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"

namespace {

struct Module {
  std::unique_ptr<vsLoginList> logins;
  std::unique_ptr<vsSampleGenerator> generator;
  std::unique_ptr<vsSearchSession> session;
  int32_t id = 0;
};

// A base of one module of 30 documents with their names in the names index
// and their bodies in the texts index.
Module* makeModule() {
  char tmpl[] = "/tmp/fuzz_search_requests_XXXXXX";
  if (!mkdtemp(tmpl)) return nullptr;
  auto* m = new Module;
  d_closedb();
  d_clearoption(0x7FFFFFFF);
  d_setoption(3 | DBO_NOTAF);
  m->logins = std::make_unique<vsLoginList>();
  vsSampleOptions options;
  options.documents = 30;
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
  if (!m->session->reopenModule(s.id)) std::abort();
  for (int32_t kind : {vsIndexHeaders, vsIndexTexts}) {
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

Module* module = nullptr;

} // namespace

// The module is made once, before the first input, so that its set-up is not
// counted against the time limit of an input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  module = makeModule();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!module || size == 0) return 0;
  static const int32_t codes[] = {9, 91, 101, 61};
  const int32_t code = codes[data[0] % 4];
  void* block = vAlloc(size);
  if (!block) return 0;
  std::memcpy(block, data + 1, size - 1);
  vMemStream stream(block, uint32_t(size - 1), 0);
  vPrmList in, out;
  in.get(&stream); // what reads, is the request; a record cut short stays short
  vsSearchSession& session = *module->session;
  session.clearError();
  int32_t result = 0;
  switch (code) {
    case 9:
      result = session.searchDocs(module->id, &in, &out);
      break;
    case 91:
      result = session.searchFieldModules(module->id, &in, &out);
      break;
    case 101:
      result = session.searchDocsEx(module->id, &in, &out);
      break;
    default:
      result = session.trimParams(module->id, &in);
      break;
  }
  if (code != 61 && result == 0 && !session.isError()) std::abort();
  return 0;
}
