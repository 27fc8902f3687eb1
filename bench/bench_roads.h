// The two roads of the benchmarks that measure a window on a module base:
// over loopback (the document server on the base) and in process (the base
// opened here, the local data source's worker answering), with the run's
// work folder, the shell's hooks and the connection's global objects around
// them.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "bench_process.h"
#include "bench_session.h"
#include "bench_textbase.h"
#include "bench_wxloop.h"
#include "connect/vcentralusers.h"
#include "connect/vconnglobals.h"
#include "connect/vinfomodulelist.h"
#include "connect/vshellhooks.h"
#include "foundation/vcodepage.h"
#include "foundation/vlongset.h"
#include "foundation/vset.h"
#include "foundation/vsystem.h"

namespace bench {

// The text base of N documents (bench_textbase.h), made when missing: its
// folder, or an empty path, with a word to stderr that names the benchmark,
// when it cannot be made.
inline std::filesystem::path readyTextBase(int documents, const char* name) {
  const std::filesystem::path folder = textBaseFolder(documents);
  std::printf("%d documents in %s\n", documents, folder.c_str());
  std::fflush(stdout);
  std::string why;
  if (!makeTextBase(folder, documents, why)) {
    std::fprintf(stderr, "%s: %s\n", name, why.c_str());
    return {};
  }
  return folder;
}

struct RoadSession {
  std::filesystem::path work; // the shell's hooks read and write there
  uint32_t longSetStart = 0;
  uint16_t setStart = 0;
};

// Makes the run's work folder (named by tag and the process), sets the
// shell's hooks (messages go to stderr and are answered no) and creates the
// global objects.
inline RoadSession startRoads(const std::string& tag) {
  RoadSession session;
  session.work = std::filesystem::temp_directory_path() /
                 ("vlaw-bench-" + tag + "-" + std::to_string(getpid()));
  std::filesystem::create_directories(session.work);
  benchShell()->workFolder.assign((session.work.string() + "/").c_str());
  benchShell()->messageBox = [](const char* text, uint32_t) {
    std::fprintf(stderr, "message: %s\n", vFromCp1251(text).c_str());
    return vIdNo;
  };
  vSetVersionInfo("3, 2, 0, 0", "", "0");
  createGlobalObjects(benchShell());
  session.longSetStart = vLongSet::getStart();
  session.setStart = vSet::getStart();
  return session;
}

inline void endRoads(const RoadSession& session) {
  destroyGlobalObjects();
  std::error_code ec;
  std::filesystem::remove_all(session.work, ec);
}

inline bool waitAnswers(const std::function<bool()>& done) {
  return runUntil(done, 60000);
}

// Over loopback: the document server on the base, its module 1 given to
// measure. Run it before the in-process road: the base opened in this
// process stays held by it until the process ends, and a server would be
// refused it. False with the reason in why when there was no module.
inline bool overLoopback(const RoadSession& session, const std::string& base,
                         const std::function<void(vInfoModule*)>& measure, std::string& why) {
  writeUsers(base + "/users.sam", 2000);
  const std::string out = (session.work / "docserver.out").string();
  DocServerProcess server((buildTree() / "apps/docserver").string(), base, out);
  if (!server.up) {
    // Its words (the work folder goes at the end of the run).
    std::ifstream said(out);
    std::string line, words;
    while (std::getline(said, line) && words.size() < 400) words += " " + line;
    why = "the document server did not start:" + words;
    return false;
  }
  std::unique_ptr<vDataSource> source = serverSource(server.port);
  vInfoModule* module = firstModule(*source, waitAnswers);
  if (module) {
    vActiveModules().add(module);
    std::printf("over loopback:\n");
    measure(module);
    vActiveModules().forgetAll();
  } else {
    why = "the server's module list has no module 1";
  }
  source.reset();
  runUntil([] { return false; }, 100);
  return module != nullptr;
}

// In process: the base opened here, its law module given to measure. False,
// with a word to stderr that names the benchmark, when the base cannot be
// opened.
inline bool inProcess(const RoadSession& session, const std::string& base, const char* name,
                      const std::function<void(vInfoModule*)>& measure) {
  LocalBase local;
  if (!local.open(base, (session.work / "engine").string()) ||
      !writeUsers(centralUsersFilePath().c_str(), 2000)) {
    std::fprintf(stderr, "%s: the base cannot be opened in process\n", name);
    return false;
  }
  std::unique_ptr<vDataSource> source = localSource(base);
  std::unique_ptr<vInfoModule> module = lawModule(base, source.get());
  vActiveModules().add(module.get());
  std::printf("in process:\n");
  measure(module.get());
  vActiveModules().forgetAll();
  module.reset();
  source.reset();
  runUntil([] { return false; }, 100);
  local.close();
  vLongSet::setStart(session.longSetStart);
  vSet::setStart(session.setStart);
  return true;
}

// Both roads measured alike, over loopback first (the order overLoopback
// needs): measure is given each road's module and name. A road without a
// module says why in far.why; false when the base cannot be opened in
// process.
template <class Figures>
bool measureBothRoads(const RoadSession& session, const std::string& base, const char* name,
                      const std::function<Figures(vInfoModule*, const char*)>& measure,
                      Figures& near, Figures& far) {
  overLoopback(
      session, base, [&](vInfoModule* module) { far = measure(module, "loopback"); }, far.why);
  return inProcess(session, base, name,
                   [&](vInfoModule* module) { near = measure(module, "in process"); });
}

} // namespace bench
