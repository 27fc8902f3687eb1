// The document server as an attacker and a careful client meet it, through
// the real program: the file exchange reaches only its box folder and only
// for a user with the right; modules written through the server; every
// request code on a direct connection and through the HTTP tunnel; an upload
// cut off mid-way; connections beyond the limit and clients that drip their
// bytes.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "docserver_fixture.h"
#include "foundation/vcodepage.h"
#include "foundation/vhandle.h"
#include "foundation/vlogger.h"
#include "foundation/vprogress.h"
#include "foundation/vstream.h"
#include "protocol/vsframe.h"
#include "recorddb/dbdict.h"
#include "recorddb/dbopen.h"
#include "recorddb/dbtables.h"
#include "searchcore/vdocset.h"
#include "searchcore/vsearchcond.h"
#include "searchcore/vsearchscope.h"
#include "service/vdatasocket.h"
#include "service/vsupdatepackage.h"
#include "storage/vslogin.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"

using namespace docserver_test;

namespace {

constexpr int32_t kRefused = int32_t(erNoRight | 0x80000000u);

// A text item with every byte of the string (a NUL too).
vPrm* textItem(const std::string& s) {
  return new vPrm(vString(s.data(), int32_t(s.size())));
}

int connectTo(int port) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

class ServerFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    if (sampleBase().empty()) {
      GTEST_FAIL() << "the sample base tool failed";
    }
    scratch = std::make_unique<nettest::TempDir>();
    remote = scratch->file("remote");
    ASSERT_TRUE(copyBase(remote));
    ASSERT_TRUE(writeUsers(remote + "/users.sam"));
    ASSERT_TRUE(server.start(remote, extraSettings())) << output();
    vSetVersionInfo("3, 2, 0, 0", "", "0");
    // The client's box folder (no module base is opened here).
    dbsCreateBase();
    dbsSetBoxPath(scratch->file("clientbox").c_str());
    fs::create_directories(scratch->file("clientbox/from/temp"));
  }
  void TearDown() override { dbsDestroyBase(); }
  virtual std::string extraSettings() { return ""; }

  std::string output() { return nettest::readFile(remote + "/docserver.out"); }
  std::string serverLog() { return nettest::readFile(remote + "/docserver.log"); }
  // Waits until the server's log holds the text.
  bool logged(const std::string& text) {
    for (int i = 0; i < 100; ++i) {
      if (serverLog().find(text) != std::string::npos) return true;
      usleep(20000);
    }
    return false;
  }
  std::string box(const std::string& name) { return remote + "/serverbox/" + name; }
  std::string received(const std::string& name) { return scratch->file("clientbox/from/" + name); }
  std::unique_ptr<vsClient> client(const char* login, bool tunnel = false) {
    auto c =
        tunnel ? std::make_unique<vsClient>(nullptr, "127.0.0.1", server.port(), login, kPassword,
                                            true, "127.0.0.1", server.port())
               : std::make_unique<vsClient>(nullptr, "127.0.0.1", server.port(), login, kPassword);
    c->setTimeout(20000);
    EXPECT_TRUE(c->connectNow()) << login << " " << std::hex << c->getCode();
    return c;
  }
  int32_t ask(vsClient& c, uint8_t code, int32_t module, std::vector<vPrm*> items,
              vPrmList* answer = nullptr) {
    vPrmList in, out;
    for (vPrm* p : items) in.add(p);
    int32_t result = 0;
    c.call(code, module, &in, 0, result, answer ? *answer : out);
    return result;
  }
  // Command 74 with its upload block, as the socket client sends it.
  int32_t upload(vsClient& c, const std::string& name, const std::string& bytes,
                 int32_t module = 1) {
    vPrmList in, out;
    in.add(textItem(name));
    in.add(new vPrm(int32_t(bytes.size())));
    in.add(new vPrm(int32_t(0)));
    vMemStream block(0, uint32_t(bytes.size() + 1));
    block.writeBlock(bytes.data(), uint32_t(bytes.size()));
    block.seek(0, 0);
    int32_t result = 0;
    c.exchange(74, module, &in, 0, result, out, &block, uint32_t(bytes.size()));
    EXPECT_EQ(out.getCount(), 0) << "the workstation reads no item of this answer";
    return result;
  }

  std::unique_ptr<nettest::TempDir> scratch;
  std::string remote;
  DocServerProcess server;
};

} // namespace

// The attack as it ran: a user with reading rights on one module asks for
// the users file and the administrator's password and overwrites the base's
// file list. Then the administrator's package goes to "from", where the
// reception finds it.
TEST_F(ServerFaults, FileExchangeNeedsTheRightAndReachesOnlyTheBox) {
  nettest::writeFile(remote + "/admin.password", "the password");
  const std::string dts = nettest::readFile(remote + "/base.dts");
  const std::string sam = nettest::readFile(remote + "/users.sam");
  ASSERT_FALSE(dts.empty());
  nettest::writeFile(box("to/out.pkg"), "an outgoing package");

  auto reader = client(kReader);
  for (const char* name : {"users.sam", "admin.password", "base.dts", "out.pkg"}) {
    EXPECT_EQ(ask(*reader, 71, 1, {new vPrm(name), new vPrm(int32_t(0))}), kRefused) << name;
    EXPECT_EQ(ask(*reader, 72, 1, {new vPrm(name)}), kRefused) << name;
    EXPECT_EQ(ask(*reader, 73, 1, {new vPrm(name), new vPrm(int32_t(0))}), kRefused) << name;
  }
  vPrmList names;
  names.add(new vPrm("users.sam"));
  reader->receiveFiles(names, nullptr);
  EXPECT_FALSE(fs::exists(received("users.sam")));
  // (The file routines leave the connection closed.)
  reader = client(kReader);
  EXPECT_EQ(upload(*reader, "base.dts", "overwritten"), kRefused);
  // The connection stays in step after the refused block.
  EXPECT_EQ(ask(*reader, 36, 0, {}), 1) << serverLog();
  const std::string mine = scratch->file("base.dts");
  nettest::writeFile(mine, "overwritten through the exchange");
  vPrmList paths;
  paths.add(new vPrm(mine.c_str()));
  reader->sendFiles(paths, nullptr);
  EXPECT_EQ(nettest::readFile(remote + "/base.dts"), dts);
  EXPECT_EQ(nettest::readFile(remote + "/users.sam"), sam);
  EXPECT_FALSE(fs::exists(box("from/base.dts")));
  EXPECT_TRUE(logged("refused to \"reader\""));

  // The administrator reaches the box folder and nothing else.
  auto admin = client(kLogin);
  for (const char* name : {"users.sam", "admin.password", "base.dts", "../users.sam", ".."}) {
    vPrmList one;
    one.add(new vPrm(name));
    EXPECT_FALSE(admin->receiveFiles(one, nullptr)) << name;
  }
  EXPECT_FALSE(fs::exists(received("users.sam")));
  EXPECT_FALSE(fs::exists(received("admin.password")));
  names.deleteAll();
  names.add(new vPrm("out.pkg"));
  ASSERT_TRUE(admin->receiveFiles(names, nullptr)) << std::hex << admin->getCode();
  EXPECT_EQ(nettest::readFile(received("out.pkg")), "an outgoing package");
  ASSERT_TRUE(admin->sendFiles(paths, nullptr));
  EXPECT_EQ(nettest::readFile(box("from/base.dts")), "overwritten through the exchange");
  EXPECT_EQ(nettest::readFile(remote + "/base.dts"), dts);
  // A name cut at a NUL is no bare name.
  EXPECT_EQ(upload(*admin, std::string("base.dts\0/../../X", 17), "cut"),
            int32_t(erFileWrite | 0x80000000u));
  EXPECT_EQ(nettest::readFile(box("from/base.dts")), "overwritten through the exchange");
  EXPECT_FALSE(fs::exists(remote + "/X"));

  // A whole-module package of module 2 exported into "to", fetched, sent
  // back into "from": the waiting packages list it and the reception takes
  // it (and, with flag 0x20, deletes its volumes once received).
  ASSERT_EQ(ask(*admin, 107, 2,
                {new vPrm("to"), new vPrm(int32_t(0)), new vPrm(""), new vPrm(int32_t(0))}),
            1);
  std::vector<std::string> volumes;
  std::string first;
  for (const auto& e : fs::directory_iterator(box("to"))) {
    const std::string name = e.path().filename().string();
    if (name == "out.pkg") continue;
    volumes.push_back(name);
    if (name.size() > 4 && name.substr(name.size() - 4) == ".fst") first = name;
  }
  ASSERT_FALSE(first.empty()) << "no package exported";
  vPrmList fetch, send;
  for (const std::string& v : volumes) {
    fetch.add(new vPrm(v.c_str()));
    send.add(new vPrm(received(v).c_str()));
  }
  ASSERT_TRUE(admin->receiveFiles(fetch, nullptr)) << std::hex << admin->getCode();
  fs::remove_all(box("to"));
  ASSERT_TRUE(admin->sendFiles(send, nullptr)) << std::hex << admin->getCode();
  for (const std::string& v : volumes) EXPECT_TRUE(fs::exists(box("from/" + v))) << v;
  vPrmList waiting;
  ASSERT_EQ(ask(*admin, 57, 0, {new vPrm(int32_t(0)), new vPrm(int32_t(2))}, &waiting), 1);
  vsUpdatePackageList list;
  ASSERT_EQ(waiting.getCount(), 1);
  vMemStream* m = waiting.getPrm(0)->openStream();
  ASSERT_TRUE(list.get(m));
  m->release();
  EXPECT_EQ(list.getCount(), 1) << "the package waits in \"from\"";
  admin.reset();
  reader.reset();

  // The reception takes a progress sink of its own process: it runs on the
  // server's base once the server has stopped, and finds the package where
  // the exchange left it.
  server.process().stop();
  dbsDestroyBase();
  d_closedb();
  d_clearoption(0x7FFFFFFF);
  d_setoption(3 | DBO_NOTAF);
  vLogger log(0, scratch->file("").c_str());
  vsLoginList logins;
  dbsCreateBase();
  dbsGetBase()->setProgramFolder(remote.c_str());
  ASSERT_EQ(1, dbsReadConfig(nullptr));
  for (int32_t i = 0; i < dbsGetBase()->getCount(); ++i) {
    vString folder = dbsGetBase()->module(i)->getFolder();
    folder.removeTrailingSeparator();
    ASSERT_NE(logins.getExclusiveSession(folder.c_str(), true, false), nullptr) << folder.c_str();
  }
  dbsCloseBase();
  ASSERT_EQ(1, dbsOpenBase());
  dbsSetBoxPath(box("").c_str());
  struct Sink : vProgressSink {
    std::string texts;
    int32_t notify(vStatus*, uint32_t code, vProgressArg a, vProgressArg b, int32_t) override {
      if (code == PROGRESS_TEXT || code == PROGRESS_MESSAGE) {
        vString text;
        if (code == PROGRESS_MESSAGE && (b & PROGRESS_MESSAGE_STRING))
          text = *reinterpret_cast<const vString*>(a);
        else
          vProgressResolveText(a, text);
        texts += vFromCp1251(text.c_str()) + "\n";
      }
      return 1;
    }
  } sink;
  {
    vHandleScope<vProgressSink> handle(&sink);
    vDataSocket session(nullptr, 1);
    session.prepare();
    session.grantAllRights();
    vPrmList in, out;
    in.add(new vPrm(int32_t(0x20)));
    in.add(new vPrm(first.c_str()));
    in.add(new vPrm(int32_t(handle.get())));
    int32_t result = 0;
    session.serveRequest(2, 22, &in, &out, result);
    EXPECT_EQ(result, 1);
  }
  EXPECT_NE(sink.texts.find("Обновление успешно принято"), std::string::npos) << sink.texts;
  EXPECT_FALSE(fs::exists(box("from/" + first))) << "the volumes of the package received";
  dbsCloseBase();
}

// Writes through the server land in the module: a document deleted there is
// gone for the next request, as in process.
TEST_F(ServerFaults, ModulesAreWrittenThroughTheServer) {
  auto admin = client(kLogin);
  vPrmList card;
  ASSERT_EQ(ask(*admin, 15, 1, {new vPrm(int32_t(1000))}, &card), 1);
  ASSERT_GT(card.getCount(), 0);
  // Date 0 (now), the document, no sink.
  vPrmList warnings;
  const int32_t deleted =
      ask(*admin, 25, 1, {new vPrm(int32_t(0)), new vPrm(int32_t(1000)), new vPrm(int32_t(0))},
          &warnings);
  EXPECT_EQ(deleted, 1) << std::hex << uint32_t(deleted) << "\n" << serverLog();
  ASSERT_EQ(warnings.getCount(), 1);
  EXPECT_EQ(warnings.getInt(0), 0) << "warnings of the deletion";
  vPrmList after;
  const int32_t again = ask(*admin, 15, 1, {new vPrm(int32_t(1000))}, &after);
  EXPECT_TRUE(again <= 0 || after.getCount() == 0) << "document 1000 is still there";
  // The server holds the module folders for itself.
  EXPECT_TRUE(fs::exists(remote + "/law/LOGIN/admin.adm"));
}

// On a module base it cannot write, the server says so at its start, reads
// as before and refuses writes with a status of their own.
TEST_F(ServerFaults, AReadOnlyBaseIsSaidAtStartAndWritesAreRefused) {
  // A loaded machine may take more than a second to stop it cleanly; a
  // SIGKILL would leave what this test is about.
  server.process().stop(20000);
  // What the running server held goes with it; nothing else may be left
  // that a writer would need.
  for (const auto& e : fs::recursive_directory_iterator(remote))
    ASSERT_NE(e.path().filename(), "admin.adm") << e.path() << "\n" << output() << serverLog();
  if (::mount(remote.c_str(), remote.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "no read-only mount here";
  }
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{remote};
  if (::mount(nullptr, remote.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
    GTEST_SKIP() << "no read-only mount here";
  }
  // Output and box outside the read-only folder.
  const std::string out = scratch->file("readonly.out");
  nettest::Process proc;
  const int port = nettest::freeLoopbackPort();
  ASSERT_TRUE(proc.start({VLAW_BUILD_DIR "/apps/docserver", remote, "--port", std::to_string(port),
                          "--box", scratch->file("robox")},
                         out));
  bool up = false;
  for (int i = 0; i < 400 && proc.running() && !up; ++i) up = nettest::waitForPort(port, 50);
  ASSERT_TRUE(up) << nettest::readFile(out);
  // It says it listens once its spare threads are made: slow under a thread checker.
  const auto listens = [&] {
    return nettest::readFile(out).find("listening") != std::string::npos;
  };
  EXPECT_TRUE(nettest::waitUntil(listens, 60000)) << nettest::readFile(out);
  EXPECT_NE(nettest::readFile(out).find("read-only"), std::string::npos) << nettest::readFile(out);
  vsClient admin(nullptr, "127.0.0.1", port, kLogin, kPassword);
  ASSERT_TRUE(admin.connectNow());
  vPrmList card;
  EXPECT_EQ(ask(admin, 15, 1, {new vPrm(int32_t(1000))}, &card), 1);
  EXPECT_EQ(
      ask(admin, 25, 1, {new vPrm(int32_t(0)), new vPrm(int32_t(1000)), new vPrm(int32_t(0))}),
      int32_t(erFileWrite | 0x80000000u));
  proc.stop();
}

// A link planted in the upload folder (or in "from") leads nowhere: the
// bytes are not written through it, and no link is renamed into "from".
TEST_F(ServerFaults, ALinkInTheUploadFoldersIsNeverFollowedNorRenamed) {
  const std::string outside = scratch->file("outside.txt");
  nettest::writeFile(outside, "outside the box");
  ASSERT_EQ(::symlink(outside.c_str(), box("from/temp/evil.fst").c_str()), 0);
  ASSERT_EQ(::symlink(outside.c_str(), box("from/linked.fst").c_str()), 0);
  auto admin = client(kLogin);
  EXPECT_EQ(upload(*admin, "evil.fst", "written through the link"),
            int32_t(erFileWrite | 0x80000000u));
  EXPECT_EQ(nettest::readFile(outside), "outside the box");
  EXPECT_FALSE(fs::exists(fs::symlink_status(box("from/evil.fst")))) << "a link was renamed";
  // Continued (append) onto a link in "from": nothing is copied out of it.
  vPrmList in, out;
  in.add(textItem("linked.fst"));
  in.add(new vPrm(int32_t(4)));
  in.add(new vPrm(int32_t(1)));
  vMemStream block(0, 8);
  block.writeBlock("more", 4);
  block.seek(0, 0);
  int32_t result = 0;
  admin->exchange(74, 1, &in, 0, result, out, &block, 4);
  EXPECT_EQ(result, int32_t(erFileWrite | 0x80000000u));
  EXPECT_EQ(nettest::readFile(outside), "outside the box");
  EXPECT_TRUE(fs::is_symlink(box("from/linked.fst")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(box("from/temp/linked.fst"))));
  // The connection stays in step, and a plain upload still works.
  EXPECT_EQ(upload(*admin, "plain.fst", "a package"), 1);
  EXPECT_EQ(nettest::readFile(box("from/plain.fst")), "a package");
}

// The box folder: one the server makes is its own (0700, and so are its
// exchange folders); a folder that is there already keeps its mode, and is
// taken only when it is empty or already a box. A folder of other files,
// one inside a module's folders, and exchange folders that are links are
// refused at the start, with nothing made or changed.
TEST_F(ServerFaults, TheBoxFolderIsTakenOnlyWhenItIsAFolderOfItsOwn) {
  server.process().stop();
  const std::string system = scratch->file("system");
  fs::create_directories(system);
  nettest::writeFile(system + "/passwd", "root:x:0:0");
  ::chmod(system.c_str(), 0755);
  const std::string empty = scratch->file("empty");
  fs::create_directories(empty);
  ::chmod(empty.c_str(), 0750);
  const std::string used = scratch->file("used");
  fs::create_directories(used + "/to");
  fs::create_directories(used + "/from");
  nettest::writeFile(used + "/law0101l.fst", "a package of an earlier export");
  ::chmod(used.c_str(), 0710);
  const std::string linked = scratch->file("linked");
  fs::create_directories(linked);
  ::chmod(linked.c_str(), 0755);
  ASSERT_EQ(::symlink(system.c_str(), (linked + "/to").c_str()), 0);
  const struct Case {
    const char* name;
    std::string box;
    bool starts;
    mode_t mode; // of the box afterwards (0: it must not exist)
  } cases[] = {
      {"a folder of other files", system, false, 0755},
      {"inside a module folder", remote + "/law/box", false, 0},
      {"inside a module's archive folder", remote + "/law/arx/box", false, 0},
      {"a link for its outgoing folder", linked, false, 0755},
      {"an empty folder", empty, true, 0750},
      {"a box used before", used, true, 0710},
      {"a new folder", scratch->file("new/deeper/box"), true, 0700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = scratch->file("box.out");
    nettest::Process proc;
    const int port = nettest::freeLoopbackPort();
    ASSERT_TRUE(proc.start(
        {VLAW_BUILD_DIR "/apps/docserver", remote, "--port", std::to_string(port), "--box", c.box},
        out));
    bool up = false;
    for (int i = 0; i < 400 && proc.running() && !up; ++i) up = nettest::waitForPort(port, 50);
    EXPECT_EQ(up, c.starts) << nettest::readFile(out);
    proc.stop();
    if (!c.starts) {
      EXPECT_NE(nettest::readFile(out).find("box folder"), std::string::npos)
          << nettest::readFile(out);
    }
    struct stat st {};
    if (c.mode == 0) {
      EXPECT_FALSE(fs::exists(c.box));
      continue;
    }
    ASSERT_EQ(::stat(c.box.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    for (const char* sub : {"/to", "/from", "/from/temp"}) {
      const std::string folder = c.box + sub;
      if (!c.starts) {
        if (c.box != linked) {
          EXPECT_FALSE(fs::exists(folder)) << sub;
        }
        continue;
      }
      ASSERT_EQ(::lstat(folder.c_str(), &st), 0) << sub;
      EXPECT_TRUE(S_ISDIR(st.st_mode)) << sub;
      if (c.box != used || std::string(sub) == "/from/temp") {
        EXPECT_EQ(st.st_mode & 07777, mode_t(0700)) << sub;
      }
    }
  }
  EXPECT_EQ(nettest::readFile(system + "/passwd"), "root:x:0:0");

  // A module the base names that does not open now (its description is
  // missing, or another process holds it) still keeps a box out of its
  // folders: the module may open later, beside the box.
  const std::string dts = remote + "/base.dts";
  const std::string kept = nettest::readFile(dts);
  fs::create_directories(remote + "/later/arx");
  std::string named = kept;
  const size_t count = named.find("ModulesCount=2");
  ASSERT_NE(count, std::string::npos);
  named.replace(count, 14, "ModulesCount=3");
  named += "\n[Module2]\nActive=True\nArxPath=later/arx\nDBPath=later/later.mdf\n";
  nettest::writeFile(dts, named);
  for (const std::string& box : {remote + "/later/box", remote + "/later/arx/box"}) {
    SCOPED_TRACE(box);
    const std::string out = scratch->file("later.out");
    nettest::Process proc;
    const int port = nettest::freeLoopbackPort();
    ASSERT_TRUE(proc.start(
        {VLAW_BUILD_DIR "/apps/docserver", remote, "--port", std::to_string(port), "--box", box},
        out));
    bool up = false;
    for (int i = 0; i < 400 && proc.running() && !up; ++i) up = nettest::waitForPort(port, 50);
    proc.stop();
    EXPECT_FALSE(up);
    EXPECT_NE(nettest::readFile(out).find("box folder"), std::string::npos)
        << nettest::readFile(out);
    EXPECT_FALSE(fs::exists(box));
  }
  nettest::writeFile(dts, kept);
}

// Every request code works on both roads: its answer frame arrives and the
// connection carries the next request. The reader's rights keep the codes
// that change something from running.
TEST_F(ServerFaults, EveryRequestCodeOnBothRoads) {
  auto direct = client(kReader);
  auto tunnel = client(kReader, true);
  for (int code = 0; code < 256; ++code) {
    std::vector<int32_t> results;
    for (vsClient* c : {direct.get(), tunnel.get()}) {
      std::vector<vPrm*> items;
      if (code == 74) {
        items = {new vPrm("x.pkg"), new vPrm(int32_t(0)), new vPrm(int32_t(0))};
      }
      const auto t0 = std::chrono::steady_clock::now();
      const int32_t r = ask(*c, uint8_t(code), 1, items);
      EXPECT_FALSE(c->isError()) << "code " << code << std::hex << " " << c->getCode();
      EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10)) << code;
      results.push_back(r);
      c->clearError();
      ASSERT_EQ(ask(*c, 36, 0, {}), 1) << "after code " << code;
    }
    EXPECT_EQ(results[0], results[1]) << "code " << code;
  }
}

// An upload cut off mid-way leaves the earlier file of that name whole; the
// next attempt continues the part and replaces the file when complete.
TEST_F(ServerFaults, ACutUploadLeavesTheOldFileWhole) {
  nettest::writeFile(box("from/pkg.fst"), "the old package");
  auto admin = client(kLogin);
  const std::string full(200000, 'n');
  // The frame says 200000 bytes; 70000 come, then the connection closes.
  {
    vPrmList in;
    in.add(new vPrm("pkg.fst"));
    in.add(new vPrm(int32_t(full.size())));
    in.add(new vPrm(int32_t(0)));
    vMemStream frame(0, 1024);
    vRequestHead head;
    head.command = 74;
    head.moduleId = 1;
    vMemStream* packed = vPackForWire(in);
    ASSERT_TRUE(vWriteRequest(&frame, head, *packed));
    delete packed;
    int s = connectTo(server.port());
    ASSERT_GE(s, 0);
    vLoginFields login;
    login.version = 0x30000;
    login.login = kLogin;
    login.credential = vCredentialText(kLogin, kPassword);
    vMemStream lf(0, 256);
    ASSERT_TRUE(vWriteLoginFields(&lf, vFrameLogin, login));

    ASSERT_TRUE(nettest::sendAll(
        s, std::string(reinterpret_cast<const char*>(lf.getBuffer()), lf.getContentSize())));
    // The login's answer first, as a client waits for it.
    ASSERT_GE(nettest::readAll(s, 500).size(), 8u);
    ASSERT_TRUE(nettest::sendAll(
        s, std::string(reinterpret_cast<const char*>(frame.getBuffer()), frame.getContentSize()) +
               full.substr(0, 70000)));
    // The bytes sent go out before the end of the connection.
    ::close(s);
  }
  // The server has kept what came once it gave the connection up.
  ASSERT_TRUE(nettest::waitUntil([&] {
    return serverLog().find("closed: request not answered") != std::string::npos;
  })) << serverLog();
  EXPECT_EQ(nettest::readFile(box("from/pkg.fst")), "the old package");
  EXPECT_TRUE(nettest::readFile(box("from/temp/pkg.fst")) == full.substr(0, 70000))
      << nettest::readFile(box("from/temp/pkg.fst")).size() << " bytes in the part\n"
      << serverLog();
  // The socket client continues the part: 72 reports it, 74 appends.
  const std::string local = scratch->file("pkg.fst");
  nettest::writeFile(local, full);
  vPrmList paths;
  paths.add(new vPrm(local.c_str()));
  ASSERT_TRUE(admin->sendFiles(paths, nullptr)) << std::hex << admin->getCode();
  EXPECT_TRUE(nettest::readFile(box("from/pkg.fst")) == full);
  EXPECT_FALSE(fs::exists(box("from/temp/pkg.fst")));
}

class ServerLimits : public ServerFaults {
  std::string extraSettings() override { return "IoTimeout=2\nMaxConnections=6\n"; }
};

// Connections beyond the limit are closed at once, with a log line; the
// others go on. A client that drips its frame a byte at a time is cut at
// the frame's deadline.
TEST_F(ServerLimits, ConnectionsBeyondTheLimitAndDrippingClients) {
  auto admin = client(kLogin);
  const pid_t serverPid = server.process().pid();
  const int before = nettest::socketsOf(serverPid);
  std::vector<int> held;
  for (int i = 0; i < 5; ++i) {
    int s = connectTo(server.port());
    ASSERT_GE(s, 0);
    held.push_back(s);
  }
  // The server holds the five.
  ASSERT_TRUE(nettest::waitUntil([&] { return nettest::socketsOf(serverPid) >= before + 5; }));
  // The seventh connection: accepted by the system, closed by the server.
  int extra = connectTo(server.port());
  ASSERT_GE(extra, 0);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(nettest::readAll(extra, 3000), "");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1500));
  ::close(extra);
  EXPECT_TRUE(logged("refused: 6 connections open"));
  EXPECT_EQ(ask(*admin, 36, 0, {}), 1) << "the connections inside the limit are served";
  for (int s : held) ::close(s);

  // A login frame dripped a byte every 500 ms: each read is in time, the
  // frame is not.
  int drip = connectTo(server.port());
  ASSERT_GE(drip, 0);
  const auto d0 = std::chrono::steady_clock::now();
  const std::string frame = std::string("\x95\0\0\x03\0\x06\0\0\0", 9) + "tester";
  bool closed = false;
  for (size_t i = 0; i < frame.size() * 4 && !closed; ++i) {
    closed = ::send(drip, frame.data() + (i % frame.size()), 1, MSG_NOSIGNAL) < 0;
    usleep(500000);
    char b;
    const ssize_t n = ::recv(drip, &b, 1, MSG_DONTWAIT);
    closed = closed || n == 0;
  }
  EXPECT_TRUE(closed) << "the dripping client was not cut";
  EXPECT_LT(std::chrono::steady_clock::now() - d0, std::chrono::seconds(8));
  ::close(drip);
}

// A client that floods the server from addresses of its own (127.0.0.N on
// loopback), each connection sending half a login frame and holding it;
// closed ones are opened again, until stopped.
class Flood {
 public:
  Flood(int port, std::vector<uint32_t> sources, size_t perSource)
      : port(port), sources(std::move(sources)), perSource(perSource) {
    thread = std::thread([this] { run(); });
  }
  ~Flood() {
    stopping = true;
    thread.join();
    for (auto& held : open)
      for (int fd : held) ::close(fd);
  }
  // Connections the server has taken and closed again.
  long closedByServer() const { return closed.load(); }

 private:
  // A connection from the source address, half a login frame sent; -1 when
  // the connection did not come about within its wait.
  int halfFrame(uint32_t source) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in from{}, to{};
    from.sin_family = to.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(source);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(uint16_t(port));
    pollfd p{fd, POLLOUT, 0};
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 &&
         (errno != EINPROGRESS || ::poll(&p, 1, 200) != 1)) ||
        ::send(fd, "\x95\0\0", 3, MSG_NOSIGNAL) != 3) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  void run() {
    open.resize(sources.size());
    while (!stopping) {
      for (size_t k = 0; k < sources.size() && !stopping; ++k) {
        std::vector<int>& held = open[k];
        // Those the server closed go; new ones take their place.
        for (size_t i = 0; i < held.size();) {
          char b;
          if (::recv(held[i], &b, 1, MSG_DONTWAIT) == 0) {
            ::close(held[i]);
            held.erase(held.begin() + long(i));
            ++closed;
          } else {
            ++i;
          }
        }
        while (held.size() < perSource && !stopping) {
          const int fd = halfFrame(sources[k]);
          if (fd < 0) break;
          held.push_back(fd);
        }
      }
      usleep(5000);
    }
  }

  int port;
  std::vector<uint32_t> sources;
  size_t perSource;
  std::vector<std::vector<int>> open;
  std::atomic<bool> stopping{false};
  std::atomic<long> closed{0};
  std::thread thread;
};

class ServerFloods : public ServerFaults {
  std::string extraSettings() override {
    return "MaxConnections=30\nMaxConnectionsPerAddress=10\n";
  }
};

// A flood from one address, then from many at once (more than the whole
// limit), each connection holding half a login frame: a session logged in
// before it goes on being served, and a new client logs in and searches
// within its time-out, each time. Before connections were limited per address
// and half-sent frames made room, the flood held every place and the new
// client was closed at once.
TEST_F(ServerFloods, ANewClientLogsInAndSearchesWhileOthersFlood) {
  auto before = client(kLogin);
  ASSERT_TRUE(before);
  // The scope (module 1) and a word condition on the words of the texts.
  vSearchScope scope;
  scope.addModule(1);
  vWordListCondition words(1, 4);
  const std::string word = vToCp1251("закон");
  words.addWord(word.c_str());
  words.wordsText = word.c_str();
  auto searchFinds = [&](vsClient& c) {
    vPrmList in, answer;
    in.add(new vPrm(scope));
    in.add(new vPrm(words));
    int32_t result = 0;
    c.call(RQ_SEARCHDOCS, 1, &in, 0, result, answer);
    vDocSet found;
    vMemStream* m = answer.getCount() > 1 ? answer.getPrm(1)->openStream() : nullptr;
    const bool read = m && found.get(m);
    if (m) m->release();
    return result > 0 && read && found.count() > 0;
  };
  ASSERT_TRUE(searchFinds(*before));
  const struct {
    const char* name;
    std::vector<uint32_t> sources;
  } floods[] = {
      {"one address", {0x7F000002}},
      {"six addresses, more than the whole limit",
       {0x7F000003, 0x7F000004, 0x7F000005, 0x7F000006, 0x7F000007, 0x7F000008}},
  };
  for (const auto& f : floods) {
    SCOPED_TRACE(f.name);
    Flood flood(server.port(), f.sources, 40);
    // The flood presses on a limit: the server has begun to close its
    // connections.
    ASSERT_TRUE(nettest::waitUntil([&] { return flood.closedByServer() > 0; }, 30000));
    for (int probe = 0; probe < 3; ++probe) {
      vsClient fresh(nullptr, "127.0.0.1", server.port(), kLogin, kPassword);
      fresh.setTimeout(5000);
      const bool in = fresh.connectNow();
      const bool found = in && searchFinds(fresh);
      EXPECT_TRUE(in) << "probe " << probe << ": " << std::hex << fresh.getCode() << "\n"
                      << serverLog();
      EXPECT_TRUE(found) << "probe " << probe << ": " << std::hex << fresh.getCode() << "\n"
                         << serverLog();
      EXPECT_EQ(ask(*before, RQ_GETSERVERTIME, 0, {}), 1) << "probe " << probe;
      usleep(300000);
    }
    EXPECT_GT(flood.closedByServer(), 0) << "the flood met no limit";
  }
  EXPECT_TRUE(searchFinds(*before));
  EXPECT_TRUE(logged("10 connections open from that address"));
  EXPECT_TRUE(logged("30 connections open in all"));
}

// The request tool's word search: the scope and a word condition on the
// texts, the documents found printed with their names.
TEST_F(ServerFaults, TheRequestToolFindsDocumentsByWords) {
  const std::string out = scratch->file("vlawreq.out");
  const std::string cmd =
      std::string("VLAW_PASSWORD='") + kPassword + "' " VLAW_BUILD_DIR "/tools/vlawreq 127.0.0.1 " +
      std::to_string(server.port()) + " " + kLogin + " search 1 закон > " + out + " 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << nettest::readFile(out);
  const std::string text = nettest::readFile(out);
  const size_t found = text.find("found ");
  ASSERT_NE(found, std::string::npos) << text;
  EXPECT_GT(std::atoi(text.c_str() + found + 6), 0) << text;
  // Each document: module/number and its name.
  EXPECT_NE(text.find("\n1/10"), std::string::npos) << text;
  EXPECT_EQ(text.find("(no name)"), std::string::npos) << text;
  EXPECT_EQ(text.find("не найден"), std::string::npos) << text;
}
