// Kvendolix: the workstation's Word import converter.
//
//   Kvendolix -VX SOURCE TARGET
//
// Turns a Word or RTF document into the stored document format in TARGET and
// exits with 0; any failure exits with 1 (2 for wrong arguments) and leaves
// TARGET as it was. The office suite does the reading: it runs from an
// argument vector, in a private folder with a user profile of its own, and
// is killed after 90 seconds. TARGET is written through a temporary file
// beside it and renamed into place. A log of the run goes to Kvendolix.log
// beside the program.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "connect/vshellhooks.h"
#include "foundation/vsystem.h"
#include "shell/vfileopen.h"
#include "shell/vwordimport.h"

namespace {

constexpr uint32_t kOfficeLimitMs = 90000;
constexpr size_t kMaxHtml = 64u << 20;

std::string office() {
  const char* given = std::getenv("VLAW_OFFICE");
  return given && *given ? given : "/usr/bin/soffice";
}

void log(const std::string& line) {
  std::string path = vConverterLogPath(vShellProgramFolder().c_str());
  if (FILE* f = std::fopen(path.c_str(), "ab")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

int convert(const std::string& source, const std::string& target) {
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    log("no such document: " + source);
    return 1;
  }
  std::string work = std::string(vGetTempFolder().c_str());
  if (work.empty()) work = "/tmp/";
  if (work.back() != '/') work += '/';
  work += "kvendolix-XXXXXX";
  if (::mkdtemp(work.data()) == nullptr) {
    log("no private folder");
    return 1;
  }
  // The office suite names its output after the source; a copy of a fixed
  // name keeps odd source names out of its command line and of the output's.
  std::string extension = ".doc";
  const size_t dot = source.rfind('.'), slash = source.rfind('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
      source.size() - dot <= 6) {
    std::string given = source.substr(dot);
    bool plain = true;
    for (size_t k = 1; k < given.size(); ++k) plain = plain && std::isalnum(uint8_t(given[k]));
    if (plain && given.size() > 1) extension = given;
  }
  std::string copy = work + "/document" + extension;
  int result = 1;
  if (vCopyFile(source.c_str(), copy.c_str())) {
    vRunResult run = vRunProgram(office(), vOfficeArguments(copy, work), work, kOfficeLimitMs);
    std::ifstream in(work + "/document.html", std::ios::binary);
    std::ostringstream html;
    html << in.rdbuf();
    if (!run.ok()) {
      log("the office suite failed: state " + std::to_string(int(run.state)) + ", exit " +
          std::to_string(run.exitCode));
    } else if (html.str().empty() || html.str().size() > kMaxHtml) {
      log("no usable output of the office suite");
    } else {
      std::string stored = vStoredFromOfficeHtml(html.str());
      std::string temp = target + ".XXXXXX";
      int fd = ::mkstemp(temp.data());
      bool ok = fd >= 0 && ::write(fd, stored.data(), stored.size()) == ssize_t(stored.size());
      if (fd >= 0) ok = ::close(fd) == 0 && ok;
      if (ok) ok = ::rename(temp.c_str(), target.c_str()) == 0;
      if (!ok) {
        if (fd >= 0) ::unlink(temp.c_str());
        log("cannot write " + target);
      } else {
        result = 0;
      }
    }
  }
  vRemoveFolderTree(work.c_str());
  return result;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 4 || std::string(argv[1]) != "-VX") {
    std::fprintf(stderr, "usage: Kvendolix -VX SOURCE TARGET\n");
    return 2;
  }
  return convert(argv[2], argv[3]);
}
