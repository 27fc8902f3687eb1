// The benchmarks' way into a module base, as the workstation goes: the
// bench's login and its users file, the base opened in this process with a
// local data source over it, and a data source logged in to a document
// server with the server's module list asked.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "connect/vanswerbridge.h"
#include "connect/vdatasource.h"
#include "connect/vinfomodule.h"
#include "connect/vshellhooks.h"
#include "foundation/vfilestream.h"
#include "foundation/vlogger.h"
#include "recorddb/dbdict.h"
#include "recorddb/dbopen.h"
#include "recorddb/dbtables.h"
#include "storage/vslogin.h"
#include "storage/vsmodulebase.h"
#include "storage/vsrequestcode.h"
#include "users/vsecuser.h"
#include "users/vsecuserlist.h"

namespace bench {

constexpr const char* kLogin = "bench";
constexpr const char* kPassword = "bench-password";

// Writes a users file of one user, the bench's login with every right on
// module 1. iterations, when not 0, is the password hash's work first set.
inline bool writeUsers(const std::string& path, uint32_t iterations = 0) {
  if (iterations) vSetPasswordIterations(iterations);
  vSecUserList list;
  auto* user = new vSecUser;
  user->setFields(kLogin, "Bench", "", 5, 1, "VP", 1);
  user->setPassword(kPassword);
  user->setModuleRights(1, true, true, true, true, true);
  list.add(user);
  vFileStream file;
  return file.openWrite(path.c_str()) && list.put(&file) && file.close();
}

// The module base of the folder base opened in this process, as the
// workstation opens a local base; the engine's log goes to logPath. The
// base stays open until close (or until the process ends).
class LocalBase {
 public:
  bool open(const std::string& base, const std::string& logPath) {
    d_closedb();
    d_clearoption(0x7FFFFFFF);
    d_setoption(3 | DBO_NOTAF);
    engineLog = std::make_unique<vLogger>(0, logPath.c_str());
    logins = std::make_unique<vsLoginList>();
    dbsCreateBase();
    dbsGetBase()->setProgramFolder(base.c_str());
    return dbsReadConfig(nullptr) == 1;
  }
  void close() {
    dbsDestroyBase();
    logins.reset();
    engineLog.reset();
    d_closedb();
  }

 private:
  std::unique_ptr<vLogger> engineLog;
  std::unique_ptr<vsLoginList> logins;
};

// The program's port the bench's data sources are given: the run's work
// folder (set by the bench before it makes a source), no dialogs.
inline const std::shared_ptr<vShellPort>& benchShell() {
  static const auto shell = std::make_shared<vShellPort>();
  return shell;
}

// The local data source over an opened base, logged in as the bench.
inline std::unique_ptr<vDataSource> localSource(const std::string& base) {
  auto source =
      std::make_unique<vDataSource>("localbase", (base + "/none.dts").c_str(), benchShell());
  source->setLocalLogin("local", kLogin, kPassword);
  return source;
}

// The law module of the sample base in base, answered through source.
inline std::unique_ptr<vInfoModule> lawModule(const std::string& base, vDataSource* source) {
  return std::make_unique<vInfoModule>((base + "/law/law.mdf").c_str(), (base + "/law/src").c_str(),
                                       (base + "/law/arx").c_str(), (base + "/law/images").c_str(),
                                       source);
}

// A data source logged in as the bench to the document server on the
// loopback port.
inline std::unique_ptr<vDataSource> serverSource(int port) {
  auto source =
      std::make_unique<vDataSource>("127.0.0.1", std::to_string(port).c_str(), benchShell());
  source->setConnection("remote", kLogin, kPassword, false, "", "", "", "", false);
  return source;
}

// Asks the source's module list and gives its module 1 (null when the list
// did not come or has none). wait runs the answers until its condition
// holds (the benchmark's own loop).
inline vInfoModule* firstModule(vDataSource& source,
                                const std::function<bool(const std::function<bool()>&)>& wait) {
  struct Ended : vAnswerTarget {
    bool ended = false;
    void onNotify(uint32_t, const void* v) override { ended = ended || v == nullptr; }
  } list;
  source.sendRequest(RQ_GETMODULELIST, 0, nullptr, &list, 0);
  wait([&] { return list.ended; });
  return source.findModule(1);
}

} // namespace bench
