// Crash trials of the module replacement: base A is a generated sample
// module, changed (a document deleted, one modified) and exported whole
// (request 107); base B starts as a copy of A's files from before the
// change. A child process opens B and receives the package (request 22) and
// is killed with SIGKILL either at a random moment of the reception or just
// before the n-th file is moved into place, or its power fails at its n-th
// sync of B's files (or of a temporary file). B is then opened again (the
// reception's recovery completes or drops what the child left) and must be
// either as before or wholly replaced, pass the integrity checker, and take
// the next reception to its end.
//
// Shared by the service tests (a few trials) and tools/replacecrashtrial
// (many). Runs without GoogleTest: each check answers a text naming what is
// wrong, empty when all is well.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/faultio.h"
#include "common/trial_base.h"
#include "foundation/vhandle.h"
#include "foundation/vlogger.h"
#include "foundation/vlongset.h"
#include "foundation/vprm.h"
#include "foundation/vprogress.h"
#include "foundation/vset.h"
#include "foundation/vsystem.h"
#include "protocol/vsprotocol.h"
#include "recorddb/dbcheck.h"
#include "recorddb/dbdict.h"
#include "recorddb/dbopen.h"
#include "samplegen.h"
#include "service/vdatasocket.h"
#include "service/vsexportfiles.h"
#include "service/vsreplacepack.h"
#include "storage/vscard.h"
#include "storage/vsdocstore.h"
#include "storage/vslogin.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"
#include "storage/vsscheme.h"

namespace replacecrash {

// How a child is killed: after a delay in microseconds from the start of its
// reception, just before the n-th move of a file into place, or by a power
// cut at its n-th sync of B's files (every write B's files had not synced is
// lost; 0: no cut, the syncs only counted).
enum class Kill : int32_t { none, delay, move, power };

// The exit code of a child whose power was cut.
constexpr int kPowerCut = 9;

namespace detail {

inline int32_t killAtMove = 0;
inline void moveHook(int32_t move) {
  if (move == killAtMove) ::kill(::getpid(), SIGKILL);
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Answers every question with "go on" and counts nothing.
class QuietSink : public vProgressSink {
 public:
  int32_t notify(vStatus*, uint32_t code, vProgressArg, vProgressArg b, int32_t) override {
    if (code == PROGRESS_MESSAGE) return (b & 0x200) ? 0 : 1;
    return 1;
  }
};

} // namespace detail

class Harness {
 public:
  explicit Harness(std::string folder) : folder(std::move(folder)) {}
  ~Harness() { close(); }

  // Writes base A, keeps B's original, changes A, exports the package and
  // measures a whole reception: the files of B before and after it. Empty
  // on success, else what failed.
  std::string prepare() {
    namespace fs = std::filesystem;
    close();
    vRemoveFolderTree(folder.c_str());
    vCreateFolder((folder + "/a").c_str());
    vsSampleOptions options;
    options.modules = 1;
    options.documents = 12;
    options.seed = 7;
    generator = std::make_unique<vsSampleGenerator>(options);
    if (!generator->loadProse()) return "fortunes-ru is not installed";
    engineLog = std::make_unique<vLogger>(0, (folder + "/engine").c_str());
    if (!generator->writeBase((folder + "/a").c_str())) return "the sample base was not written";
    base = folder + "/a";
    std::string why = open();
    if (!why.empty()) return why;
    if (!storeGeneratedModule(*generator, 0)) return "the sample module was not stored";
    close();
    std::error_code error;
    fs::copy(folder + "/a", folder + "/b0", fs::copy_options::recursive, error);
    if (error) return "B's original was not copied";

    why = open();
    if (!why.empty()) return why;
    why = changeA();
    if (why.empty()) why = exportA();
    close();
    if (!why.empty()) return why;

    why = resetB();
    if (why.empty()) why = recoverB(nullptr);
    if (!why.empty()) return "B before: " + why;
    before = moduleFiles();
    why = resetB();
    if (!why.empty()) return why;
    why = runChild(Kill::none, 0);
    if (!why.empty()) return "the whole reception: " + why;
    why = recoverB(nullptr);
    if (!why.empty()) return "B after: " + why;
    after = moduleFiles();
    if (after == before) return "the package changes nothing";
    return "";
  }

  // B afresh from its original.
  std::string resetB() {
    namespace fs = std::filesystem;
    close();
    vRemoveFolderTree((folder + "/b").c_str());
    std::error_code error;
    fs::copy(folder + "/b0", folder + "/b", fs::copy_options::recursive, error);
    base = folder + "/b";
    return error ? "B was not copied" : "";
  }

  // Runs one child on B, killed as asked. Empty when it ended as planned.
  std::string runChild(Kill kill, int64_t at) {
    close();
    int ends[2];
    if (::pipe(ends) != 0) return "no pipe";
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return "no fork";
    if (pid == 0) {
      ::close(ends[0]);
      child(ends[1], kill, at);
    }
    ::close(ends[1]);
    char started = 0;
    const bool began = ::read(ends[0], &started, 1) == 1;
    const auto start = std::chrono::steady_clock::now();
    if (began && kill == Kill::delay) {
      ::usleep(useconds_t(at));
      ::kill(pid, SIGKILL);
    }
    int32_t syncs = 0;
    const bool counted =
        kill == Kill::power && began && ::read(ends[0], &syncs, sizeof syncs) == sizeof syncs;
    ::close(ends[0]);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return "the child was lost";
    // The power may fail while the child still opens B.
    if (kill == Kill::power && WIFEXITED(status) && WEXITSTATUS(status) == kPowerCut) return "";
    if (!began) return "the child did not start, status " + std::to_string(status);
    if (kill == Kill::power) {
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !counted)
        return "the reception failed, child status " + std::to_string(status);
      if (at == 0) syncCount = syncs;
      return "";
    }
    if (kill == Kill::none) {
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the reception failed, child status " + std::to_string(status);
      // The reception's length, from the child's start mark to its end.
      receptionMicros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
      return "";
    }
    // A delay past the reception's end lets the child finish.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
    if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL)
      return "the child ended otherwise, status " + std::to_string(status);
    return "";
  }

  // Opens B after a child, lets the reception's recovery run, checks the
  // records and compares the module's files with before and after. state
  // gets "before" or "after". Then the next reception must complete.
  std::string check(std::string* state) {
    std::string why = recoverB(nullptr);
    if (!why.empty()) return why;
    const auto files = moduleFiles();
    if (files == before) {
      if (state) *state = "before";
    } else if (files == after) {
      if (state) *state = "after";
    } else {
      for (const auto& [name, bytes] : files) {
        auto b = before.find(name);
        auto a = after.find(name);
        if ((b == before.end() || b->second != bytes) && (a == after.end() || a->second != bytes))
          return "B is neither as before nor replaced: " + name;
      }
      return "B is half replaced";
    }
    const int64_t whole = receptionMicros;
    why = runChild(Kill::none, 0);
    receptionMicros = whole;
    if (!why.empty()) return "the next reception: " + why;
    why = recoverB(nullptr);
    if (!why.empty()) return why;
    if (moduleFiles() != after) return "the next reception did not replace the module";
    return "";
  }

  int64_t getReceptionMicros() const { return receptionMicros; }
  // The syncs of B's files a whole reception makes (after a power run at 0).
  int32_t getSyncCount() const { return syncCount; }
  int32_t getMoveCount() const { return int32_t(after.size()); }

 private:
  std::string moduleFolder() const {
    std::string p = generator->getModule(0).folder.c_str();
    const std::string a = folder + "/a";
    return base + p.substr(a.size());
  }
  std::string inBase(const vString& path) const {
    std::string p = path.c_str();
    return base + p.substr((folder + "/a").size());
  }
  int32_t moduleId() const { return generator->getModule(0).id; }
  vsModule* module() { return dbsGetBase()->findModule(moduleId()); }

  // A: one document deleted, one modified.
  std::string changeA() {
    const vsSampleModule& m = generator->getModule(0);
    vsScheme scheme(m.descriptionPath.c_str());
    vDateTime now;
    now.setNow();
    vsCard modified;
    if (!generator->makeCard(0, 9, scheme, modified)) return "no card";
    modified.setDocNo(m.firstDocNo + 3);
    vsCard erased(m.firstDocNo + 7);
    for (vsCard* card : {&modified, &erased}) {
      if (!session->selectModuleDatabase(moduleId(), dbLaw)) return "no database";
      const bool erase = card == &erased;
      if (vsDocumentTransaction(*session, moduleId(), *card, false, "trial", [&] {
            return erase ? session->eraseDocument(moduleId(), *card, now, now, 0)
                         : session->putDocument(moduleId(), *card, now, now, 0);
          }) != 1)
        return "A was not changed";
    }
    return "";
  }

  std::string exportA() {
    dbsSetBoxPath((folder + "/box").c_str());
    vCreateFolder((folder + "/box").c_str());
    session->unlockBaseRead();
    vDataSocket ws(this, 1);
    ws.grantAllRights();
    detail::QuietSink sink;
    vHandleScope<vProgressSink> handle(&sink);
    vPrmList input, output;
    input.add(new vPrm("whole"));
    input.add(new vPrm(int32_t(0)));
    input.add(new vPrm(""));
    input.add(new vPrm(int32_t(handle.get())));
    int32_t result = 0;
    ws.serveRequest(moduleId(), RQ_EXPORTMODULE, &input, &output, result);
    session->lockBaseRead("trial");
    if (result != 1) return "the export failed";
    for (const auto& e : std::filesystem::directory_iterator(folder + "/box/whole"))
      if (e.path().extension() == ".fst") package = e.path().string();
    return package.empty() ? "no package" : "";
  }

  [[noreturn]] void child(int out, Kill kill, int64_t at) {
    detail::killAtMove = kill == Kill::move ? int32_t(at) : 0;
    vsSetReplaceMoveHook(detail::moveHook);
    static faultio::FaultIo io;
    if (kill == Kill::power) {
      const std::string watched = folder + "/b/";
      // Temporary files (made by mkstemp, unnamed here) count too: the
      // staged files and the list of moves are written through them, and
      // their syncs come before the point where the replacement is decided.
      io.watchOnly([watched](const std::string& path) {
        return path.empty() || path.rfind(watched, 0) == 0;
      });
      if (at > 0) io.crashAt(faultio::kSync, int(at), kPowerCut);
      vSetIo(&io);
    }
    if (!open().empty()) _exit(2);
    session->unlockBaseRead();
    vDataSocket ws(this, 1);
    ws.grantAllRights();
    detail::QuietSink sink;
    vHandleScope<vProgressSink> handle(&sink);
    vPrmList input, output;
    input.add(new vPrm(int32_t(0)));
    input.add(new vPrm(int32_t(1)));
    input.add(new vPrm(package.c_str()));
    input.add(new vPrm(int32_t(handle.get())));
    const char started = 1;
    if (::write(out, &started, 1) != 1) _exit(2);
    int32_t result = 0;
    ws.serveRequest(moduleId(), RQ_GETMODULEPORTION, &input, &output, result);
    // The reception's outcome: its module is replaced without a move left.
    const bool moved = !vFileExists((moduleFolder() + "replace.new").c_str());
    if (kill == Kill::power) {
      const int32_t syncs = io.count(faultio::kSync);
      if (::write(out, &syncs, sizeof syncs) != sizeof syncs) _exit(2);
    }
    _exit(moved && result == 1 ? 0 : 3);
  }

  // Opens B, completes or drops what a cut-off replacement left, checks the
  // records with the integrity checker and closes B again.
  std::string recoverB(std::string*) {
    std::string why = open();
    if (!why.empty()) return why;
    session->unlockBaseRead();
    {
      vDataSocket ws(this, 1);
      ws.grantAllRights();
      if (!ws.finishReplacement(module())) return "the recovery failed";
    }
    if (!session->lockBaseRead("trial")) return "no lock";
    if (!session->selectModuleDatabase(moduleId(), dbLaw)) return "the module database is closed";
    std::vector<std::string> problems;
    if (!dbCheckIntegrity(0, problems)) return "integrity: " + problems[0];
    close();
    return "";
  }

  // The files the package brings, by their place in B (absent ones empty).
  std::map<std::string, std::string> moduleFiles() {
    std::map<std::string, std::string> out;
    vsReplacePackReader reader(package.c_str());
    const vsSampleModule& m = generator->getModule(0);
    reader.addModuleTargets(inBase(m.folder).c_str(), inBase(m.imagesPath).c_str(),
                            inBase(m.archivePath).c_str());
    std::vector<std::string> names;
    reader.forEachEntry(
        nullptr, [&](vsPackReader*, const char* name, int32_t, uint32_t, uint32_t, uint32_t) {
          names.push_back(name);
          return 1;
        });
    for (std::string name : names) {
      for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
      vString path = vFolderWithSeparator(moduleFolder().c_str()) + name.c_str();
      path.setUnixStyle(true);
      const std::string target = reader.targetPath(path).c_str();
      out[target] = vFileExists(target.c_str()) ? detail::readFile(target) : std::string();
    }
    return out;
  }

  std::string open() {
    trial_base::resetEngine();
    logins = std::make_unique<vsLoginList>();
    dbsCreateBase();
    dbsGetBase()->setProgramFolder(base.c_str());
    dbsSetBoxPath((folder + "/box").c_str());
    const vsSampleModule& m = generator->getModule(0);
    if (dbsAddModule(inBase(m.descriptionPath).c_str(), inBase(m.sourcePath).c_str(),
                     inBase(m.archivePath).c_str(), inBase(m.imagesPath).c_str(),
                     vsOpenCreate) != 1 ||
        dbsOpenBase() != 1)
      return "the module base did not open";
    session = dbsGetBase()->getOwnSession();
    if (session == nullptr || module() == nullptr || !session->lockBaseRead("trial"))
      return "the module did not open";
    return "";
  }

  void close() { trial_base::closeBase(session, logins); }

  std::string folder;
  std::string base; // the base opened: folder/a or folder/b
  std::string package;
  std::unique_ptr<vsSampleGenerator> generator;
  std::unique_ptr<vLogger> engineLog;
  std::unique_ptr<vsLoginList> logins;
  vsStorageSession* session = nullptr;
  std::map<std::string, std::string> before;
  std::map<std::string, std::string> after;
  int64_t receptionMicros = 0;
  int32_t syncCount = 0;
};

// A trial's kill drawn from the generator: half of them just before a move
// into place, the others at a moment of the reception's whole length.
inline std::pair<Kill, int64_t> drawKill(std::mt19937& random, const Harness& harness) {
  if (random() % 2 == 0)
    return {Kill::move, 1 + int64_t(random() % uint32_t(std::max(harness.getMoveCount(), 1)))};
  const int64_t span = std::max<int64_t>(harness.getReceptionMicros(), 1000);
  return {Kill::delay, int64_t(random() % uint64_t(span + span / 10))};
}

} // namespace replacecrash
