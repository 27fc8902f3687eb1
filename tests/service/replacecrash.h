// Crash trials of the module replacement: base A is a generated sample
// module, changed (a document deleted, one modified) and exported whole
// (request 107); base B starts as a copy of A's files from before the
// change. A child process opens B and receives the package (request 22) and
// is killed with SIGKILL either at a random moment of the reception or just
// before the n-th file is moved into place, or its n-th call of a kind on
// B's files fails or has the power fail there (a fault walk, faultwalk.h).
// B is then opened again (the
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
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/faultio.h"
#include "common/faultwalk.h"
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
// reception, just before the n-th move of a file into place, or by a fault
// at its n-th call of a kind on B's files (runFaultChild: the call fails, or
// the power fails there and every write B's files had not synced is lost;
// 0: no fault, the calls only counted).
enum class Kill : int32_t { none, delay, move, fault };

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

  // Runs one child on B with its n-th call of a kind on B's files, the
  // package's folder and temporary files failing with error, or the power
  // failing there (powerCut); n 0: no fault, the calls counted into counts
  // and traced into traceFile. Empty when the child ended, whatever its
  // reception answered; met says whether the fault was met.
  std::string runFaultChild(faultio::Kind kind, int32_t n, int error, bool powerCut,
                            const std::string& traceFile, faultwalk::Counts& counts, bool& met) {
    fault = {kind, error, powerCut, traceFile, {}, false};
    const std::string why = runChild(Kill::fault, n);
    counts = fault.counts;
    met = fault.met;
    return why;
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
    faultwalk::ChildReport got;
    const bool counted =
        kill == Kill::fault && began && ::read(ends[0], &got, sizeof got) == sizeof got;
    ::close(ends[0]);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return "the child was lost";
    // The power may fail (or a call fail) while the child still opens B.
    if (kill == Kill::fault && WIFEXITED(status) && WEXITSTATUS(status) == kPowerCut) return "";
    if (kill == Kill::fault && counted) {
      fault.counts = got.counts;
      fault.met = got.met != 0;
    }
    if (kill == Kill::fault && at > 0 && counted && WIFEXITED(status)) return "";
    if (!began) return "the child did not start, status " + std::to_string(status);
    if (kill == Kill::fault) {
      if (!WIFEXITED(status) || !counted || WEXITSTATUS(status) != 0)
        return "the reception failed, child status " + std::to_string(status);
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
  int32_t getMoveCount() const { return int32_t(after.size()); }
  // The prefix of B's files, as the calls of a fault walk name them.
  std::string prefixOfB() const { return folder + "/b/"; }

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
    if (kill == Kill::fault) {
      // B's files and folders, the package's folder (the reception unpacks
      // there) and temporary files (made by mkstemp, not named to the layer).
      const std::string b = folder + "/b", box = folder + "/box";
      io.watchOnly([b, box](const std::string& path) {
        return path.empty() || path == b || path.rfind(b + "/", 0) == 0 ||
               path.rfind(box + "/", 0) == 0;
      });
      if (at > 0 && fault.powerCut)
        io.crashAt(fault.kind, int(at), kPowerCut);
      else if (at > 0)
        io.failAt(fault.kind, int(at), false, fault.error);
      io.traceCalls(at == 0);
      vSetIo(&io);
    }
    if (!open().empty()) {
      // A fault met while B opens: the child ends there, telling so.
      const char started = 1;
      if (kill == Kill::fault && ::write(out, &started, 1) == 1) reportFault(out, io, at);
      _exit(2);
    }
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
    if (kill == Kill::fault) {
      close();
      if (!reportFault(out, io, at)) _exit(2);
    }
    _exit(moved && result == 1 ? 0 : 3);
  }

  // A fault child's report to the parent (and the trace of its calls, at 0).
  bool reportFault(int out, faultio::FaultIo& io, int64_t at) {
    vSetIo(nullptr);
    return faultwalk::reportToParent(out, io, int32_t(at), fault.traceFile);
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
  // The fault of a fault child, and what the child counted.
  struct Fault {
    faultio::Kind kind = faultio::kSync;
    int error = 0;
    bool powerCut = false;
    std::string traceFile;
    faultwalk::Counts counts;
    bool met = false;
  } fault;
};

// A replacement of the harness as the subject of a fault walk: B is as
// before or wholly replaced, passes the integrity checker and takes the
// next reception to its end.
class ReplaceWalk : public faultwalk::Subject {
 public:
  explicit ReplaceWalk(Harness& harness) : harness(harness) {}
  std::string name() const override { return "whole-module replacement"; }
  std::string restore() override { return harness.resetB(); }
  std::string run(faultio::Kind kind, int32_t n, int error, bool powerCut,
                  const std::string& traceFile, faultwalk::Counts& counts, bool& met) override {
    return harness.runFaultChild(kind, n, error, powerCut, traceFile, counts, met);
  }
  std::string check(std::string& found) override {
    std::string state;
    const std::string why = harness.check(&state);
    found = "B " + state;
    states.insert(state);
    return why;
  }
  std::string basePrefix() const override { return harness.prefixOfB(); }
  std::string brokenMeans() const override { return "the module neither as before nor replaced"; }
  // The states the checks found ("before", "after").
  std::set<std::string> states;

 private:
  Harness& harness;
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
