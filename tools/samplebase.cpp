// samplebase: writes a sample module base for tests, benchmarks and trying the
// system out.
//
//   samplebase <target folder> [--modules 1|2] [--docs N] [--seed S] [--showcase]
//              [--export-text FOLDER] [--no-index]
//
// The target folder receives "base.dts" (the module base's configuration,
// paths relative to it) and one folder per module ("law", and "court" with
// --modules 2), each with its description, source, archive and picture
// folders; then a module base of those modules is opened and every module's
// pictures and documents are stored through the document store, and its
// word indexes of names and texts and its link index are made. Documents
// are drawn from the Russian prose of Debian's fortunes-ru; the same options
// give the same base. An existing base in the target is never overwritten.
//
// --export-text also writes every document as a UTF-8 text file (its name,
// a blank line, then its body a paragraph per line, without the markup)
// under FOLDER/<module folder>/<n / 1000>/<n>.txt, n the document number,
// so that other search programs can be tried on the same documents.
//
// --no-index leaves the word and link indexes unmade (the documents stored
// only), for an index job to make later.
#include "toolmain.h"
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "foundation/vcodepage.h"
#include "foundation/vlongset.h"
#include "foundation/vset.h"
#include "foundation/vstring.h"
#include "recorddb/dbdict.h"
#include "recorddb/dbio.h"
#include "recorddb/dbkey.h"
#include "recorddb/dbopen.h"
#include "recorddb/dbschemas.h"
#include "foundation/vprm.h"
#include "samplegen.h"
#include "search/vslinkfinder.h"
#include "search/vssearchsession.h"
#include "search/vstzindex.h"
#include "searchcore/vswordindex.h"
#include "storage/vslogin.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: samplebase <target folder> [--modules 1|2] [--docs N] [--seed S] "
               "[--showcase] [--export-text FOLDER] [--no-index]\n");
  return 2;
}

// A whole decimal number within [low, high].
bool readNumber(const char* text, unsigned long long low, unsigned long long high,
                unsigned long long& out) {
  if (!text || !*text || *text == '-' || *text == '+') return false;
  errno = 0;
  char* end = nullptr;
  out = std::strtoull(text, &end, 10);
  return errno == 0 && end && *end == 0 && out >= low && out <= high;
}

// A failed open, write or sync of a database file names the file the
// system refused, which the engine's own message does not.
void reportRefusedFile() {
  if (!dbFailedFile().empty())
    std::fprintf(stderr, "samplebase: the system refused %s\n", dbFailedFile().c_str());
}

void report(vsSampleGenerator& generator, const char* what) {
  vString text;
  generator.getErrorText(text);
  std::fprintf(stderr, "samplebase: %s: %s\n", what, vFromCp1251(text.c_str()).c_str());
  reportRefusedFile();
}

// The links of the module's link index (its DOCNAV records but the
// finder's own, whose NAVID is zero); -1 when the index is missing or was
// never made current.
int32_t linkCount(vsSearchSession& session, int32_t moduleId) {
  if (!session.selectModuleDatabase(moduleId, dbNav)) return -1;
  if (vsLinkFinder(moduleId).getStoredNumber() == 0) return -1;
  int32_t count = 0;
  for (int status = d_firstkey(navdb::NAVID); status == S_OKAY; status = d_nextkey(navdb::NAVID))
    ++count;
  return count - 1;
}

// The text a reader sees of a stored body (code page 1251 in, UTF-8 out):
// the markup dropped, a paragraph or heading per line, entities read.
std::string plainText(const std::string& body) {
  std::string out;
  for (size_t i = 0; i < body.size();) {
    const char c = body[i];
    if (c == '<') {
      size_t end = body.find('>', i);
      if (end == std::string::npos) break;
      const std::string tag = body.substr(i + 1, end - i - 1);
      if ((tag == "/P" || tag == "/H2" || tag == "/H3") && !out.empty() && out.back() != '\n')
        out += '\n';
      i = end + 1;
    } else if (c == '&') {
      static const struct {
        const char* name;
        char text;
      } entities[] = {
          {"&nbsp;", ' '}, {"&quot;", '"'}, {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}};
      bool known = false;
      for (const auto& e : entities) {
        if (body.compare(i, std::strlen(e.name), e.name) == 0) {
          out += e.text;
          i += std::strlen(e.name);
          known = true;
          break;
        }
      }
      if (!known) out += body[i++];
    } else {
      out += c;
      ++i;
    }
  }
  if (!out.empty() && out.back() != '\n') out += '\n';
  return vFromCp1251(out.c_str());
}

// Writes every generated document as a text file under folder; false with
// a message on stderr when a file cannot be written.
bool exportText(vsSampleGenerator& generator, const std::string& folder) {
  namespace fs = std::filesystem;
  for (int32_t m = 0; m < generator.getModuleCount(); ++m) {
    const vsSampleModule& module = generator.getModule(m);
    for (int32_t index = 0; index < module.documents; ++index) {
      const uint32_t number = module.docNo(index);
      const fs::path dir =
          fs::path(folder) / module.folderName.c_str() / std::to_string(number / 1000);
      std::error_code error;
      fs::create_directories(dir, error);
      const fs::path file = dir / (std::to_string(number) + ".txt");
      const std::string text = vFromCp1251(generator.makeName(m, index).c_str()) + "\n\n" +
                               plainText(generator.makeBody(m, index));
      FILE* out = std::fopen(file.c_str(), "wb");
      const bool written = out && std::fwrite(text.data(), 1, text.size(), out) == text.size();
      if (!out || std::fclose(out) != 0 || !written) {
        std::fprintf(stderr, "samplebase: cannot write %s\n", file.c_str());
        return false;
      }
    }
  }
  return true;
}

} // namespace

static int run(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') return usage();
  vsSampleOptions options;
  std::string textFolder;
  bool index = true;
  for (int i = 2; i < argc; i += 2) {
    unsigned long long value = 0;
    const char* option = argv[i];
    const char* argument = i + 1 < argc ? argv[i + 1] : nullptr;
    if (std::strcmp(option, "--showcase") == 0) {
      options.showcase = true;
      --i;
    } else if (std::strcmp(option, "--no-index") == 0) {
      index = false;
      --i;
    } else if (std::strcmp(option, "--modules") == 0 && readNumber(argument, 1, 2, value)) {
      options.modules = int32_t(value);
    } else if (std::strcmp(option, "--docs") == 0 && readNumber(argument, 0, 1000000, value)) {
      options.documents = int32_t(value);
    } else if (std::strcmp(option, "--seed") == 0 &&
               readNumber(argument, 0, 0xFFFFFFFFull, value)) {
      options.seed = uint32_t(value);
    } else if (std::strcmp(option, "--export-text") == 0 && argument && *argument) {
      textFolder = argument;
    } else {
      return usage();
    }
  }

  vsSampleGenerator generator(options);
  if (!generator.loadProse()) {
    std::fprintf(stderr, "samplebase: no Russian prose in %s (install fortunes-ru)\n",
                 vsSampleProseFolder);
    return 1;
  }
  if (!generator.writeBase(argv[1])) {
    report(generator, "the module base was not written (a base already there is left as it is)");
    return 1;
  }
  if (!textFolder.empty()) {
    if (!exportText(generator, textFolder)) return 1;
    std::printf("%s: the documents as text files\n", textFolder.c_str());
  }
  // The modules are served by a module base of their own while they are
  // stored, so that the documents go through the system's document store.
  d_setoption(DBO_NOTAF);
  dbClearFailedFile();
  vsLoginList logins;
  dbsCreateBase();
  struct BaseScope {
    ~BaseScope() { dbsDestroyBase(); }
  } baseScope;
  dbsGetBase()->setProgramFolder(generator.getTarget().c_str());
  for (int32_t m = 0; m < generator.getModuleCount(); ++m) {
    const vsSampleModule& module = generator.getModule(m);
    dbsAddModule(module.descriptionPath.c_str(), module.sourcePath.c_str(),
                 module.archivePath.c_str(), module.imagesPath.c_str(), vsOpenCreate);
  }
  vsInstallTextIndex();
  if (dbsOpenBase() != 1 || dbsGetBase()->getCount() != generator.getModuleCount()) {
    vString text;
    dbsGetBase()->getErrorText(text);
    std::fprintf(stderr, "samplebase: the module base does not open: %s\n",
                 vFromCp1251(text.c_str()).c_str());
    reportRefusedFile();
    return 1;
  }
  for (int32_t m = 0; m < generator.getModuleCount(); ++m) {
    const vsSampleModule& module = generator.getModule(m);
    if (!storeGeneratedModule(generator, m)) {
      report(generator, module.folderName.c_str());
      return 1;
    }
    std::printf("%s: module %d, %d documents, %d pictures\n", module.descriptionPath.c_str(),
                module.id, module.total(), int(module.pictures.size()));
  }
  if (index) {
    // The word indexes of names and texts (with the texts' keywords), as a
    // request 20 would make them, so that the base can be searched by words.
    vsSearchSession indexer;
    indexer.grantAllRights();
    if (!indexer.lockBaseRead("samplebase")) {
      std::fprintf(stderr, "samplebase: the base lock cannot be had for indexing\n");
      return 1;
    }
    for (int32_t m = 0; m < generator.getModuleCount(); ++m) {
      const vsSampleModule& module = generator.getModule(m);
      vPrmList request;
      request.add(new vPrm(int32_t(0)));
      if (!indexer.checkModule(module.id) || !indexer.indexModule(module.id, &request) ||
          indexer.isError()) {
        vString text;
        indexer.getErrorText(text);
        std::fprintf(stderr, "samplebase: %s is not indexed: %s\n", module.folderName.c_str(),
                     vFromCp1251(text.c_str()).c_str());
        reportRefusedFile();
        indexer.unlockBaseRead();
        return 1;
      }
      vsWordIndex* names = dbsGetFinder(module.id, vsIndexHeaders);
      vsWordIndex* texts = dbsGetFinder(module.id, vsIndexTexts);
      const int32_t links = linkCount(indexer, module.id);
      if (links < 0) {
        std::fprintf(stderr, "samplebase: %s has no link index\n", module.folderName.c_str());
        indexer.unlockBaseRead();
        return 1;
      }
      std::printf("%s: indexed, %u words of names, %u words of texts, %d links\n",
                  module.descriptionPath.c_str(), names ? names->getWordCount() : 0u,
                  texts ? texts->getWordCount() : 0u, int(links));
    }
    indexer.unlockBaseRead();
  }
  // The base closes here, not at the end of the scope: a close that cannot
  // bring its files to the disk fails the tool.
  if (!dbsGetBase()->close()) {
    vString text;
    dbsGetBase()->getErrorText(text);
    std::fprintf(stderr, "samplebase: the module base did not close cleanly: %s\n",
                 vFromCp1251(text.c_str()).c_str());
    reportRefusedFile();
    return 1;
  }
  return 0;
}

int main(int argc, char** argv) {
  return vToolMain("samplebase", [&] { return run(argc, argv); });
}
