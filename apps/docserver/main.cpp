// docserver: the document server over a module base.
//
//   docserver BASE [--port N] [--users FILE] [--log-level N] [--box FOLDER]
//       serves the module base in the folder BASE until SIGTERM, SIGINT or
//       request 59; the port comes from the option, else from BASE/program.ini
//       ([DocServer] Port, else [Program] DefaultServerPort), else 5005.
//   docserver BASE --service [--port N] [--users FILE] [--log-level N] [--box FOLDER]
//       the server's service on the server's port minus one: answers whether
//       the server runs and starts it (this program with BASE and the same
//       options) for a super user of the users file; stops the server it
//       started when it ends itself (SIGTERM, SIGINT).
//   docserver BASE --set-user LOGIN [--rights ID=LETTERS,...] [--super]
//       adds or changes a user of the users file; the password is read
//       from the first line of standard input. Letters: R read, W write,
//       X administration, C copy, A attachments.
//
// Settings of [DocServer] in BASE/program.ini: Port, Users (the users file,
// default BASE/users.sam), IdleTimeout and IoTimeout (seconds),
// OneMachinePerLogin (0/1), DigestPassPhrase (of older password digests),
// BoxPath (the box folder of the file exchange, default "box" in BASE; never
// BASE itself, a folder holding it or a module's folder), MaxConnections
// (connections open at once, default 300), MaxConnectionsPerAddress
// (connections open at once from one address, loopback too, default 50).
//
// The server holds every module of the base for itself (the exclusive login
// session of each module folder) and writes through them; on a base it
// cannot write it says so and refuses the requests that write.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <atomic>

#include "foundation/vcodepage.h"
#include "foundation/vfilestream.h"
#include "foundation/vinifile.h"
#include "foundation/vlogger.h"
#include "foundation/vserversockstream.h"
#include "foundation/vsystem.h"
#include "foundation/vthread.h"
#include "recorddb/dbopen.h"
#include "storage/vslogin.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"
#include "toolmain.h"
#include "users/vsecuserlist.h"
#include "vdocserver.h"
#include "vdocservice.h"

// The allocator's control call, present when the program allocates through
// jemalloc (not in the sanitizer builds).
extern "C" int mallctl(const char* name, void* oldValue, size_t* oldLength, void* newValue,
                       size_t newLength) __attribute__((weak));

namespace {

// Threads made ahead for connections, and how long one beyond them waits
// for the next connection before it ends.
constexpr int32_t kSpareThreads = 128;
constexpr uint32_t kIdleThreadMs = 60000;

// The allocator gives the memory freed back to the system on a thread of
// its own: a connection's thread that did it while answering held up every
// other one (the pages are unmapped on every core the server runs on).
void purgeInTheBackground() {
  if (mallctl == nullptr) return;
  bool on = true;
  if (mallctl("background_thread", nullptr, nullptr, &on, sizeof on) != 0)
    vLog("The allocator's background thread could not be started.", 1);
}

int usage() {
  std::fprintf(stderr,
               "usage: docserver BASE [--port N] [--users FILE] [--log-level N] [--box FOLDER]\n"
               "       docserver BASE --service [--port N] [--users FILE] [--log-level N] [--box FOLDER]\n"
               "       docserver BASE --set-user LOGIN [--rights ID=LETTERS,...] [--super]\n");
  return 2;
}

// Writes the list through a temporary file (mode 0600) and a rename.
bool saveUsers(vSecUserList& list, const std::string& path) {
  std::string temp = path + ".tmp";
  {
    vFileStream f;
    if (!f.openWrite(temp.c_str())) return false;
    chmod(temp.c_str(), 0600);
    if (!list.put(&f) || !f.close()) return false;
  }
  return rename(temp.c_str(), path.c_str()) == 0;
}

int setUser(const std::string& usersFile, const std::string& login, const std::string& rights,
            bool super) {
  vSecUserList list;
  if (access(usersFile.c_str(), F_OK) == 0) {
    vFileStream f;
    if (!f.openRead(usersFile.c_str()) || !list.get(&f)) {
      std::fprintf(stderr, "docserver: the users file %s cannot be read\n", usersFile.c_str());
      return 1;
    }
  }
  std::string password;
  std::getline(std::cin, password);
  const std::string login1251 = vToCp1251(login);
  vSecUser* u = list.findByLogin(login1251.c_str());
  if (!u) {
    u = new vSecUser;
    u->setFields(login1251.c_str(), login1251.c_str(), "", 5, 0, "", list.maxId() + 1);
    list.noteId(u->getID());
    list.add(u);
  }
  u->setPassword(vToCp1251(password).c_str());
  u->setFields(u->getLogin().c_str(), u->getFullName().c_str(), u->getDescription().c_str(),
               u->getSystem(), super ? 1 : 0, u->getType().c_str(), u->getID());
  u->clearRights();
  size_t at = 0;
  while (at < rights.size()) {
    size_t comma = rights.find(',', at);
    std::string item =
        rights.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    at = comma == std::string::npos ? rights.size() : comma + 1;
    size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    int32_t id = int32_t(std::atoi(item.substr(0, eq).c_str()));
    std::string letters = item.substr(eq + 1);
    auto has = [&](char c) { return letters.find(c) != std::string::npos; };
    u->setModuleRights(id, has('R'), has('W'), has('X'), has('C'), has('A'));
  }
  if (!saveUsers(list, usersFile)) {
    std::fprintf(stderr, "docserver: the users file %s cannot be written\n", usersFile.c_str());
    return 1;
  }
  std::printf("user %s set in %s\n", login.c_str(), usersFile.c_str());
  return 0;
}

// The real path of a folder (made when missing); empty when it does not
// resolve.
std::string realFolder(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
  if (ec) return std::string();
  std::string s = p.string();
  if (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// a is b or lies in it.
bool within(const std::string& a, const std::string& b) {
  return !a.empty() && !b.empty() &&
         (a == b || (a.size() > b.size() && a.compare(0, b.size(), b) == 0 &&
                     (b == "/" || a[b.size()] == '/')));
}

// The box folder must hold none of the base's own files: not the base
// folder, not a folder holding it, not a module's folder or one holding it
// (its own "to" and "from" are all the exchange reaches inside it); nor
// lie inside one of a module's folders (its description's, sources',
// archives' or pictures'), whose files the exchange would mix with its own.
bool boxFolderAllowed(const std::string& base, const std::string& box, std::string& why) {
  const std::string b = realFolder(box);
  if (b.empty()) {
    why = "the box folder " + box + " does not resolve";
    return false;
  }
  if (within(realFolder(base), b)) {
    why = "the box folder " + b + " is the module base's folder or holds it";
    return false;
  }
  // Every module the base names, also one that does not open now.
  for (const vString& folder : dbsModuleFolders()) {
    const std::string mine = realFolder(folder.c_str());
    if (within(mine, b)) {
      why = "the box folder " + b + " is or holds the module folder " + mine;
      return false;
    }
    if (within(b, mine)) {
      why = "the box folder " + b + " lies inside the module folder " + mine;
      return false;
    }
  }
  return true;
}

// Takes the exclusive login session of every module folder, so that the
// modules open for writing; reopens the base with them. False when another
// process holds a module; readOnly when a folder cannot be written.
bool holdModules(vsLoginList& logins, bool& readOnly, std::string& why) {
  vsModuleBase* modules = dbsGetBase();
  readOnly = false;
  for (int32_t i = 0; modules && i < modules->getCount(); ++i) {
    vString folder = modules->module(i)->getFolder();
    folder.removeTrailingSeparator();
    if (logins.getExclusiveSession(folder.c_str(), true, false)) continue;
    const int32_t cause = logins.isError() ? logins.getValue() : 0;
    if (cause == EROFS || cause == EACCES || cause == EPERM) {
      // Read as before, without a session file.
      readOnly = true;
      why = std::string(folder.c_str()) + ": " + std::strerror(cause);
      logins.getSession(folder.c_str(), true, true);
      continue;
    }
    why = std::string("the module folder ") + folder.c_str() +
          " is in use by another process (its LOGIN folder)";
    return false;
  }
  if (readOnly) return true;
  dbsCloseBase();
  return dbsOpenBase() == 1;
}

// Renews the heartbeat of the sessions the server holds.
void renewModules(vsLoginList& logins) {
  vsModuleBase* modules = dbsGetBase();
  for (int32_t i = 0; modules && i < modules->getCount(); ++i) {
    vString folder = modules->module(i)->getFolder();
    folder.removeTrailingSeparator();
    if (logins.findSession(folder.c_str())) logins.getExclusiveSession(folder.c_str(), true, false);
  }
}

int serve(const std::string& base, vDocServerOptions& options, int32_t logLevel) {
  vLogger logger(logLevel, base.c_str());
  purgeInTheBackground();
  vSetVersionInfo("3, 2, 0, 0", "", "0");
  vsLoginList logins;
  dbsCreateBase();
  struct BaseScope {
    ~BaseScope() { dbsDestroyBase(); }
  } scope;
  dbsGetBase()->setProgramFolder(base.c_str());
  if (dbsReadConfig(nullptr) != 1) {
    vString text;
    dbsGetBase()->getErrorText(text);
    std::fprintf(stderr, "docserver: the module base in %s does not open: %s\n", base.c_str(),
                 vFromCp1251(text.c_str()).c_str());
    return 1;
  }
  std::string why;
  if (!boxFolderAllowed(base, options.boxFolder.c_str(), why)) {
    std::fprintf(stderr, "docserver: %s\n", why.c_str());
    return 1;
  }
  bool readOnly = false;
  if (!holdModules(logins, readOnly, why)) {
    vString text;
    dbsGetBase()->getErrorText(text);
    std::fprintf(stderr, "docserver: the module base in %s cannot be held: %s%s%s\n",
                 base.c_str(), why.c_str(), text.isEmpty() ? "" : " - ",
                 vFromCp1251(text.c_str()).c_str());
    return 1;
  }
  if (readOnly) {
    options.readOnly = true;
    std::printf("docserver: the module base is read-only (%s): requests that write are refused\n",
                why.c_str());
    vLogFormat(0, "The module base is read-only (%s): requests that write are refused.",
               why.c_str());
  }
  vDocServer server(options);
  if (!server.boxRefused().empty()) {
    std::fprintf(stderr, "docserver: %s\n", server.boxRefused().c_str());
    return 1;
  }
  if (!server.loadUsers()) {
    std::fprintf(stderr, "docserver: the users file %s is refused\n", options.usersFile.c_str());
    return 1;
  }
  // The signals are taken by sigtimedwait on this thread only.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN);
  // The port is taken first, so that nothing else takes it meanwhile (a
  // service starting the server waits for it to answer there).
  if (!server.start()) {
    vString text;
    server.getErrorText(text);
    std::fprintf(stderr, "docserver: cannot listen on port %d: %s\n", int(options.port),
                 vFromCp1251(text.c_str()).c_str());
    return 1;
  }
  // Each connection is served on a thread of its own. Threads are kept for
  // later connections, and some are made ahead: a crowd of workstations
  // logging in together (the morning's start) then waits for no thread to
  // be made for each in turn. They are made before the server says it
  // listens: making them while a crowd logs in would hold the process's
  // memory up for all of them (a connection meanwhile gets a thread of its
  // own, or a spare one already made).
  const uint32_t spare = uint32_t(std::min(options.maxConnections, kSpareThreads));
  vThread::keepSpareThreads(spare, kIdleThreadMs, &vDocServer::prepareThread);
  for (const uint32_t begin = vTickCount();
       vThread::waitingThreads() < spare && vTickCount() - begin < 5000;)
    vSleep(2);
  std::printf("docserver: listening on port %d\n", int(server.getPort()));
  std::fflush(stdout);
  uint32_t renewed = vTickCount();
  while (!server.stopRequested()) {
    if (vTickCount() - renewed > 20000) {
      renewModules(logins);
      renewed = vTickCount();
    }
    timespec wait{0, 200 * 1000 * 1000};
    int sig = sigtimedwait(&set, nullptr, &wait);
    if (sig == SIGTERM || sig == SIGINT) {
      vLogFormat(0, "Signal %d: stopping.", sig);
      server.requestStop();
    }
  }
  server.stop();
  dbsCloseBase();
  std::printf("docserver: stopped\n");
  return 0;
}

// The service: the server's port minus one, the server started as this
// program with a fixed argument vector.
int runService(const std::string& base, const vDocServerOptions& options, int32_t logLevel,
               bool boxGiven) {
  vLogger logger(logLevel, base.c_str());
  vDocServiceOptions s;
  s.serverPort = options.port;
  s.port = options.port - 1;
  s.usersFile = options.usersFile.c_str();
  std::error_code ec;
  std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  if (ec || self.empty()) {
    std::fprintf(stderr, "docserver: the program's own path is not known\n");
    return 1;
  }
  s.serverArgv = {self, base, "--port", std::to_string(options.port), "--users",
                  s.usersFile, "--log-level", std::to_string(logLevel)};
  if (boxGiven) {
    s.serverArgv.push_back("--box");
    s.serverArgv.push_back(options.boxFolder.c_str());
  }
  vDocService service(s);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN);
  if (s.port <= 0 || !service.start()) {
    std::fprintf(stderr, "docserver: the service cannot listen on port %d\n", int(s.port));
    return 1;
  }
  std::printf("docserver: service listening on port %d\n", int(s.port));
  std::fflush(stdout);
  std::atomic<bool> stop{false};
  std::thread waiter([&] {
    int sig = 0;
    sigwait(&set, &sig);
    stop = true;
  });
  service.run(stop);
  waiter.join();
  std::printf("docserver: service stopped\n");
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  // SIGTERM and SIGINT are taken by one thread that waits for them. They are
  // blocked before any thread starts (the logger's, the engine's), as every
  // thread keeps the mask it was started with: one that let them through
  // would end the program at once, leaving the module folders marked held.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  return vToolMain("docserver", [&]() {
    if (argc < 2 || argv[1][0] == '-') return usage();
    // The base file names its modules' folders relative to the base: work from
    // the base's absolute path, so that a relative BASE finds them too.
    std::string base = std::filesystem::absolute(argv[1]).lexically_normal().string();
    if (base.size() > 1 && base.back() == '/') base.pop_back();
    vIniFile ini((base + "/program.ini").c_str());
    vDocServerOptions options;
    options.port =
        ini.getInt("DocServer", "Port",
                   std::atoi(ini.getString("Program", "DefaultServerPort", "5005").c_str()));
    std::string users = ini.getString("DocServer", "Users", (base + "/users.sam").c_str()).c_str();
    options.idleTimeoutMs = uint32_t(ini.getInt("DocServer", "IdleTimeout", 300)) * 1000;
    options.ioTimeoutMs = uint32_t(ini.getInt("DocServer", "IoTimeout", 30)) * 1000;
    options.oneMachinePerLogin = ini.getInt("DocServer", "OneMachinePerLogin", 0) != 0;
    options.maxConnections = std::max(1, int(ini.getInt("DocServer", "MaxConnections", 300)));
    options.maxPerAddress =
        std::max(1, int(ini.getInt("DocServer", "MaxConnectionsPerAddress", 50)));
    {
      std::string box = ini.getString("DocServer", "BoxPath", "box").c_str();
      if (box.empty()) box = "box";
      if (box[0] != '/') box = base + "/" + box;
      options.boxFolder = box.c_str();
    }
    vString phrase = ini.getString("DocServer", "DigestPassPhrase", "");
    if (!phrase.isEmpty()) vSetDigestPassPhrase(phrase.c_str());
    int32_t logLevel = 1;
    std::string setLogin, rights;
    bool super = false, set = false, asService = false, boxGiven = false;
    for (int i = 2; i < argc; ++i) {
      std::string a = argv[i];
      auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
      if (a == "--port")
        options.port = std::atoi(next().c_str());
      else if (a == "--users")
        users = next();
      else if (a == "--log-level")
        logLevel = std::atoi(next().c_str());
      else if (a == "--box")
        options.boxFolder = next().c_str(), boxGiven = true;
      else if (a == "--service")
        asService = true;
      else if (a == "--set-user")
        set = true, setLogin = next();
      else if (a == "--rights")
        rights = next();
      else if (a == "--super")
        super = true;
      else
        return usage();
    }
    options.usersFile = users.c_str();
    if (set) return setUser(users, setLogin, rights, super);
    if (asService) return runService(base, options, logLevel, boxGiven);
    return serve(base, options, logLevel);
  });
}
