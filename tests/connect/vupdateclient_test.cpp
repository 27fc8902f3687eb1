// Update-source transports over a folder and over FTP (vsftpd and pyftpdlib
// on loopback): the package list read once from the status files, the
// newest state per module, receiving with resume after a cut transfer, a
// server that refuses REST, sending, and listings and request names that try
// to leave the box folder.
#include "connect/vupdateclient.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "connect/vdatasourcelist.h"
#include "connect/vprogramsettings.h"
#include "connect_test_util.h"
#include "common/netservers.h"
#include "foundation/vcodepage.h"
#include "foundation/vhandle.h"
#include "foundation/vinifile.h"
#include "foundation/vlogger.h"
#include "foundation/vprogress.h"
#include "foundation/vstream.h"
#include "foundation/vsystem.h"

namespace {

using namespace connect_test;
namespace fs = std::filesystem;

// Collects a transport's answers; the test waits for the end of each request.
class Answers : public vAnswerTarget {
 public:
  int32_t onAnswer(vClient*, vStatus* answer) override {
    std::lock_guard<std::mutex> guard(lock);
    auto* a = static_cast<vAnswer*>(answer);
    codes.push_back(a->getCode());
    values.push_back(a->getValue());
    if (a->getItem()) items.emplace_back(a->takeItem());
    delete a;
    if (codes.back() == ANSWER_DONE || codes.back() == ANSWER_FAILED) ended.notify_all();
    return 1;
  }
  // Waits for ANSWER_DONE or ANSWER_FAILED; true for DONE.
  bool waitEnd(int ms = 30000) {
    std::unique_lock<std::mutex> guard(lock);
    ended.wait_for(guard, std::chrono::milliseconds(ms), [&] {
      return !codes.empty() && (codes.back() == ANSWER_DONE || codes.back() == ANSWER_FAILED);
    });
    return !codes.empty() && codes.back() == ANSWER_DONE;
  }
  void clear() {
    std::lock_guard<std::mutex> guard(lock);
    codes.clear();
    values.clear();
    items.clear();
  }
  std::mutex lock;
  std::condition_variable ended;
  std::vector<uint32_t> codes;
  std::vector<int32_t> values;
  std::vector<std::unique_ptr<vPrm>> items;
};

// The package list of a 57 answer.
bool packageList(Answers& answers, vsUpdatePackageList& out) {
  if (answers.items.size() != 1) return false;
  vMemStream* in = answers.items[0]->openStream();
  const bool ok = out.get(in);
  in->release();
  return ok;
}

std::string statusText(int32_t module, uint32_t upTime, uint32_t endTime) {
  return vToCp1251("  Пакет обновления  \r\nвторая строка\r\n\r\n[Common]\r\nmoduleId=") +
         std::to_string(module) + "\r\nupTime=" + std::to_string(upTime) +
         "\r\nendTime=" + std::to_string(endTime) +
         "\r\nfromTime=1\r\ntoTime=2\r\n[Files]\r\ncount=1\r\n";
}

constexpr uint32_t D1 = 3900000000u, D2 = 3910000000u, D3 = 3920000000u;

// A source folder: packages of module 1 (two states) and 2, a status file of
// no module, and one in a subfolder.
void fillSource(const std::string& root, const std::string& volume) {
  fs::create_directories(root + "/sub");
  writeFile(root + "/law1214l.sta", statusText(1, 100, D2));
  writeFile(root + "/law1214l.fst", volume);
  writeFile(root + "/law1201l.sta", statusText(1, 50, D1));
  writeFile(root + "/cou1214l.sta", statusText(2, 70, D3));
  writeFile(root + "/bad1214l.sta", "no note\r\n\r\n[Common]\r\nmoduleId=0\r\n");
  writeFile(root + "/sub/law1215l.sta", statusText(1, 100, D1 + 5));
}

class UpdateClients : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    writeFile(scratch / "program.ini", "[DBServer]\nBoxPath=" + (scratch / "box") + "\n");
    settings = std::make_unique<vProgramSettings>((scratch / "program.ini").c_str());
    volume = storage_test::randomBytes(7, 300000);
  }
  void TearDown() override {
    settings.reset();
    ShellFixture::TearDown();
  }
  std::string box(const std::string& name) const { return scratch / ("box/from/" + name); }

  // 57 twice (read once), then 75: the lists every source must give.
  void checkLists(vUpdateClient& client, Answers& answers, const std::string& source) {
    SCOPED_TRACE(source);
    vPrmList none;
    ASSERT_TRUE(client.request(RQ_GETUPDATELIST, 0, &none, 0));
    ASSERT_TRUE(answers.waitEnd());
    EXPECT_EQ(answers.codes, (std::vector<uint32_t>{ANSWER_ITEM, ANSWER_DONE}));
    vsUpdatePackageList list;
    ASSERT_TRUE(packageList(answers, list));
    ASSERT_EQ(list.getCount(), 4);
    const uint32_t ends[] = {D1, D1 + 5, D2, D3};
    for (int32_t i = 0; i < 4; ++i)
      EXPECT_EQ(list.package(i)->getDescriptor()->endTime.getSeconds(), ends[i]) << i;
    vsUpdatePackage& law = *list.package(2);
    EXPECT_STREQ(
        law.getNote().c_str(),
        (vToCp1251("Пакет обновления") + "\n" + vToCp1251("вторая строка") + "\n").c_str());
    const std::string path = law.getPath().c_str();
    EXPECT_EQ(path.substr(path.size() - 13), "/law1214l.sta");
    // The package's files are found beside its status file, as the source
    // names them.
    std::set<std::string> files;
    for (int32_t i = 0; i < law.getVolumes().getCount(); ++i)
      files.insert(fs::path(law.getVolumes().getText(i)).filename().string());
    EXPECT_EQ(files, (std::set<std::string>{"law1214l.fst", "law1214l.sta"}));
    EXPECT_EQ(law.getSize(), volume.size() + statusText(1, 100, D2).size());
    vPrmList lawFiles;
    law.getFiles(lawFiles);

    // The second list comes from what the first scan found.
    answers.clear();
    std::remove((source + "/cou1214l.sta").c_str());
    ASSERT_TRUE(client.request(RQ_GETUPDATELIST, 0, &none, 0));
    ASSERT_TRUE(answers.waitEnd());
    vsUpdatePackageList again;
    ASSERT_TRUE(packageList(answers, again));
    EXPECT_EQ(again.getCount(), 4);
    writeFile(source + "/cou1214l.sta", statusText(2, 70, D3));

    answers.clear();
    ASSERT_TRUE(client.request(RQ_GETMODULESTATES, 0, &none, 0));
    ASSERT_TRUE(answers.waitEnd());
    ASSERT_EQ(answers.items.size(), 1u);
    vPrmList states;
    vMemStream* in = answers.items[0]->openStream();
    ASSERT_TRUE(states.get(in));
    in->release();
    ASSERT_EQ(states.getCount(), 4);
    EXPECT_EQ(states.getInt(0), 1);
    EXPECT_EQ(uint32_t(states.getInt(1)), D2);
    EXPECT_EQ(states.getInt(2), 2);
    EXPECT_EQ(uint32_t(states.getInt(3)), D3);

    // Any other command starts nothing.
    answers.clear();
    for (int i = 0; i < 100 && client.isBusy(); ++i) vSleep(10); // the last routine's end
    EXPECT_FALSE(client.isBusy());
    EXPECT_TRUE(client.request(60, 0, &none, 0));
    EXPECT_FALSE(client.isBusy());
    EXPECT_TRUE(answers.codes.empty());

    // The files the list names for a package come into the box folder as
    // they are in the source.
    ASSERT_TRUE(client.request(RQ_RECEIVEFILES, 0, &lawFiles, 0));
    ASSERT_TRUE(answers.waitEnd());
    EXPECT_TRUE(readFile(box("law1214l.fst")) == volume);
    EXPECT_EQ(readFile(box("law1214l.sta")), statusText(1, 100, D2));
    std::remove(box("law1214l.fst").c_str());
    std::remove(box("law1214l.sta").c_str());
    answers.clear();
  }

  std::unique_ptr<vProgramSettings> settings;
  std::string volume;
};

TEST_F(UpdateClients, FolderSource) {
  const std::string source = scratch / "source";
  fillSource(source, volume);
  Answers answers;
  vLocalCli client(&answers, source.c_str(), 1);
  checkLists(client, answers, source);

  // Receiving copies into the box folder's "from", with progress.
  vProgressReceiver sink;
  const uint32_t handle = vHandleRegistry::add<vProgressSink>(&sink);
  vPrmList files;
  files.add(new vPrm((source + "/law1214l.fst").c_str()));
  files.add(new vPrm((source + "/law1214l.sta").c_str()));
  answers.clear();
  ASSERT_TRUE(client.request(RQ_RECEIVEFILES, int32_t(handle), &files, 0));
  ASSERT_TRUE(answers.waitEnd());
  EXPECT_TRUE(readFile(box("law1214l.fst")) == volume);
  EXPECT_EQ(readFile(box("law1214l.sta")), statusText(1, 100, D2));

  // Sending copies into the source folder; the next list is read anew.
  writeFile(scratch / "Report.PKG", "report");
  writeFile(scratch / "new1216l.sta", statusText(3, 1, D3));
  vPrmList sent;
  sent.add(new vPrm((scratch / "Report.PKG").c_str()));
  sent.add(new vPrm((scratch / "new1216l.sta").c_str()));
  answers.clear();
  ASSERT_TRUE(client.request(RQ_SENDFILES, int32_t(handle), &sent, 0));
  ASSERT_TRUE(answers.waitEnd());
  EXPECT_EQ(readFile(source + "/Report.PKG"), "report");
  answers.clear();
  vPrmList none;
  ASSERT_TRUE(client.request(RQ_GETUPDATELIST, 0, &none, 0));
  ASSERT_TRUE(answers.waitEnd());
  vsUpdatePackageList list;
  ASSERT_TRUE(packageList(answers, list));
  EXPECT_EQ(list.getCount(), 5);
  vHandleRegistry::remove(handle);

  // Without subfolders the package in "sub" is not seen.
  Answers flat;
  vLocalCli top(&flat, source.c_str(), 0);
  ASSERT_TRUE(top.request(RQ_GETUPDATELIST, 0, &none, 0));
  ASSERT_TRUE(flat.waitEnd());
  vsUpdatePackageList topList;
  ASSERT_TRUE(packageList(flat, topList));
  EXPECT_EQ(topList.getCount(), 4);
}

// The FTP client with its dialogue kept.
class RecordingFtp : public vFTPCli {
 public:
  using vFTPCli::vFTPCli;
  void logLine(const char* text, int32_t kind) override {
    vFTPCli::logLine(text, kind);
    std::lock_guard<std::mutex> guard(lock);
    lines.emplace_back(text);
  }
  bool sent(const std::string& prefix) { return count(prefix) > 0; }
  int count(const std::string& prefix) {
    std::lock_guard<std::mutex> guard(lock);
    int n = 0;
    for (const auto& l : lines) n += l.rfind(prefix, 0) == 0;
    return n;
  }
  void forget() {
    std::lock_guard<std::mutex> guard(lock);
    lines.clear();
  }
  std::mutex lock;
  std::vector<std::string> lines;
};

std::unique_ptr<nettest::FtpServer> startServer(int which, nettest::FtpRefusals refuse = {}) {
  std::unique_ptr<nettest::FtpServer> s;
  if (which == 0) {
    if (!nettest::programExists(nettest::VsftpdServer::kProgram)) return nullptr;
    s = std::make_unique<nettest::VsftpdServer>();
  } else {
    s = std::make_unique<nettest::PyftpdServer>();
  }
  if (!s->start(refuse)) {
    ADD_FAILURE() << s->name() << " did not start:\n" << s->log();
    return nullptr;
  }
  return s;
}

std::string serverFolder(nettest::FtpServer& s) {
  std::string f = s.initialFolder();
  if (f.back() != '/') f += '/';
  return f + "to";
}

std::unique_ptr<RecordingFtp> client(nettest::FtpServer& s, Answers& answers) {
  auto c = std::make_unique<RecordingFtp>(&answers, "127.0.0.1", s.port(), s.user().c_str(),
                                          s.password().c_str(), serverFolder(s).c_str());
  c->setTimeout(15000);
  return c;
}

TEST_F(UpdateClients, FtpSourceOnBothServers) {
  for (int which = 0; which < 2; ++which) {
    auto server = startServer(which);
    if (!server) continue;
    SCOPED_TRACE(server->name());
    const std::string source = server->root() + "/to";
    fillSource(source, volume);
    Answers answers;
    auto ftp = client(*server, answers);
    checkLists(*ftp, answers, source);

    // A transfer cut after 100000 bytes resumes from there; a local part
    // that differs from the server's is fetched again from the start.
    const std::string remote = serverFolder(*server) + "/law1214l.fst";
    struct Case {
      const char* name;
      std::string part;
      bool resumes;
    };
    std::string wrongTail = volume.substr(0, 100000);
    wrongTail[99990] ^= 0x55;
    const Case cases[] = {{"cut transfer", volume.substr(0, 100000), true},
                          {"part that differs", wrongTail, false},
                          {"nothing yet", "", false}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      std::remove(box("law1214l.fst").c_str());
      if (!c.part.empty()) {
        fs::create_directories(scratch / "box/from");
        writeFile(box("law1214l.fst"), c.part);
      }
      vPrmList names;
      names.add(new vPrm(remote.c_str()));
      answers.clear();
      ftp->forget();
      ASSERT_TRUE(ftp->request(RQ_RECEIVEFILES, 0, &names, 0));
      ASSERT_TRUE(answers.waitEnd()) << ftp->getCode();
      EXPECT_TRUE(readFile(box("law1214l.fst")) == volume);
      EXPECT_EQ(ftp->sent("REST 100000"), c.resumes);
      EXPECT_EQ(ftp->count("SIZE " + remote), 1); // no sink: only the download's own
    }

    // Sending stores the file under its lower-case name, resuming a part
    // already on the server; a package sent with its status file is in the
    // next list, which is read anew.
    std::string report = storage_test::randomBytes(9, 200000);
    writeFile(scratch / "Report.PKG", report);
    writeFile(source + "/report.pkg", report.substr(0, 50000));
    writeFile(scratch / "New1216L.STA", statusText(3, 1, D3));
    vPrmList sent;
    sent.add(new vPrm((scratch / "Report.PKG").c_str()));
    sent.add(new vPrm((scratch / "New1216L.STA").c_str()));
    answers.clear();
    ftp->forget();
    ASSERT_TRUE(ftp->request(RQ_SENDFILES, 0, &sent, 0));
    ASSERT_TRUE(answers.waitEnd()) << ftp->getCode();
    EXPECT_TRUE(readFile(source + "/report.pkg") == report);
    EXPECT_EQ(readFile(source + "/new1216l.sta"), statusText(3, 1, D3));
    EXPECT_TRUE(ftp->sent("APPE "));
    answers.clear();
    vPrmList none;
    ASSERT_TRUE(ftp->request(RQ_GETUPDATELIST, 0, &none, 0));
    ASSERT_TRUE(answers.waitEnd());
    vsUpdatePackageList list;
    ASSERT_TRUE(packageList(answers, list));
    EXPECT_EQ(list.getCount(), 5);
    EXPECT_TRUE(ftp->cancel(1));
  }
}

TEST_F(UpdateClients, FtpServerThatRefusesRest) {
  for (int which = 0; which < 2; ++which) {
    auto server = startServer(which, nettest::FtpRefusals{true, false});
    if (!server) continue;
    SCOPED_TRACE(server->name());
    const std::string source = server->root() + "/to";
    fillSource(source, volume);
    fs::create_directories(scratch / "box/from");
    writeFile(box("law1214l.fst"), volume.substr(0, 100000));
    Answers answers;
    auto ftp = client(*server, answers);
    vProgressReceiver sink;
    const uint32_t handle = vHandleRegistry::add<vProgressSink>(&sink);
    vPrmList names;
    names.add(new vPrm((serverFolder(*server) + "/law1214l.fst").c_str()));
    ASSERT_TRUE(ftp->request(RQ_RECEIVEFILES, int32_t(handle), &names, 0));
    ASSERT_TRUE(answers.waitEnd()) << ftp->getCode();
    vHandleRegistry::remove(handle);
    EXPECT_TRUE(readFile(box("law1214l.fst")) == volume);
    EXPECT_EQ(ftp->count("SIZE "), 2); // with a sink the sizes are counted first

    // Sending: the part on the server cannot be compared, so the whole file
    // goes again in its place.
    const std::string report = storage_test::randomBytes(12, 150000);
    writeFile(scratch / "Report.PKG", report);
    writeFile(source + "/report.pkg", report.substr(0, 40000));
    vPrmList sent;
    sent.add(new vPrm((scratch / "Report.PKG").c_str()));
    answers.clear();
    ASSERT_TRUE(ftp->request(RQ_SENDFILES, 0, &sent, 0));
    ASSERT_TRUE(answers.waitEnd()) << ftp->getCode();
    EXPECT_TRUE(readFile(source + "/report.pkg") == report);
  }
}

// A progress receiver that keeps the texts shown and, once the transfer under
// way has passed cutAt bytes, runs cut (once): a stop, or a server that dies.
class CuttingSink : public vProgressReceiver {
 public:
  int32_t notify(vStatus* status, uint32_t code, vProgressArg a, vProgressArg b,
                 int32_t flag) override {
    if (code == PROGRESS_BEGIN) {
      done = 0;
    } else if (code == PROGRESS_STEP) {
      done += a;
      if (cut && done >= cutAt) {
        auto action = std::move(cut);
        cut = nullptr;
        action();
      }
    } else if (code == PROGRESS_TEXT) {
      vString text;
      vProgressResolveText(a, text);
      texts.emplace_back(text.c_str());
    }
    return vProgressReceiver::notify(status, code, a, b, flag);
  }
  bool shown(const std::string& text) const {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
  std::function<void()> cut;
  int64_t cutAt = 0;
  int64_t done = 0;
  std::vector<std::string> texts;
};

// The part a cut transfer left is a true beginning of the whole.
void expectPart(const std::string& part, const std::string& whole) {
  EXPECT_GT(part.size(), 128u);
  EXPECT_LT(part.size(), whole.size());
  EXPECT_TRUE(part == whole.substr(0, part.size()));
}

TEST_F(UpdateClients, TransfersCutMidwayResumeInBothDirections) {
  for (int which = 0; which < 2; ++which) {
    auto server = startServer(which);
    if (!server) continue;
    SCOPED_TRACE(server->name());
    const std::string source = server->root() + "/to";
    fillSource(source, volume);
    Answers answers;
    auto ftp = client(*server, answers);
    CuttingSink sink;
    const uint32_t handle = vHandleRegistry::add<vProgressSink>(&sink);
    const std::string port = std::to_string(server->port());

    // Receiving stopped after 100000 bytes leaves its part in the box
    // folder; the next receiving asks only for the rest.
    vPrmList names;
    names.add(new vPrm((serverFolder(*server) + "/law1214l.fst").c_str()));
    std::remove(box("law1214l.fst").c_str());
    sink.cutAt = 100000;
    sink.cut = [&] { sink.requestStop(); };
    ASSERT_TRUE(ftp->request(RQ_RECEIVEFILES, int32_t(handle), &names, 0));
    EXPECT_FALSE(answers.waitEnd());
    EXPECT_EQ(uint32_t(answers.values.back()), uint32_t(erUserBreak));
    EXPECT_EQ(sink.texts.back(), vToCp1251("Прием файлов завершен с ошибками"));
    const std::string part = readFile(box("law1214l.fst"));
    expectPart(part, volume);
    sink.clearStop();
    sink.texts.clear();
    answers.clear();
    ftp->forget();
    ASSERT_TRUE(ftp->request(RQ_RECEIVEFILES, int32_t(handle), &names, 0));
    ASSERT_TRUE(answers.waitEnd()) << ftp->getCode();
    EXPECT_TRUE(ftp->sent("REST " + std::to_string(part.size())));
    EXPECT_TRUE(readFile(box("law1214l.fst")) == volume);
    EXPECT_TRUE(sink.shown(vToCp1251("Прием файлов с \"127.0.0.1\":") + port));
    EXPECT_EQ(sink.texts.back(), vToCp1251("Прием файлов успешно завершен"));

    // Sending stopped likewise leaves a part on the server, which the next
    // sending completes.
    const std::string report = storage_test::randomBytes(11, 400000);
    writeFile(scratch / "Report.PKG", report);
    vPrmList sent;
    sent.add(new vPrm((scratch / "Report.PKG").c_str()));
    sink.cutAt = 100000;
    sink.cut = [&] { sink.requestStop(); };
    sink.texts.clear();
    answers.clear();
    ASSERT_TRUE(ftp->request(RQ_SENDFILES, int32_t(handle), &sent, 0));
    EXPECT_FALSE(answers.waitEnd());
    EXPECT_EQ(sink.texts.back(), vToCp1251("Передача файлов завершена с ошибками"));
    const std::string onServer = readFile(source + "/report.pkg");
    EXPECT_LT(onServer.size(), report.size());
    EXPECT_TRUE(onServer == report.substr(0, onServer.size()));
    sink.clearStop();
    sink.texts.clear();
    answers.clear();
    ftp->forget();
    ASSERT_TRUE(ftp->request(RQ_SENDFILES, int32_t(handle), &sent, 0));
    ASSERT_TRUE(answers.waitEnd()) << ftp->getCode();
    EXPECT_TRUE(readFile(source + "/report.pkg") == report);
    if (onServer.size() > 128) {
      EXPECT_FALSE(ftp->sent("DELE ")); // appended, not sent anew
    }
    EXPECT_TRUE(sink.shown(vToCp1251("Передача файлов на \"127.0.0.1:") + port + "\""));
    EXPECT_TRUE(sink.shown("report.pkg"));
    EXPECT_EQ(sink.texts.back(), vToCp1251("Передача файлов успешно завершена"));
    vHandleRegistry::remove(handle);
  }
}

TEST_F(UpdateClients, ReceivingResumesAfterTheServerWentAway) {
  nettest::PyftpdServer server;
  server.sendLimit = 100000; // the cut comes while the file is on its way
  ASSERT_TRUE(server.start({})) << server.log();
  fillSource(server.root() + "/to", volume);
  vPrmList names;
  names.add(new vPrm((serverFolder(server) + "/law1214l.fst").c_str()));
  CuttingSink sink;
  sink.cutAt = 100000;
  sink.cut = [&] { server.kill(); };
  const uint32_t handle = vHandleRegistry::add<vProgressSink>(&sink);
  {
    Answers answers;
    auto ftp = client(server, answers);
    ASSERT_TRUE(ftp->request(RQ_RECEIVEFILES, int32_t(handle), &names, 0));
    EXPECT_FALSE(answers.waitEnd());
  }
  vHandleRegistry::remove(handle);
  const std::string part = readFile(box("law1214l.fst"));
  expectPart(part, volume);

  server.sendLimit = 0;
  ASSERT_TRUE(server.start({})) << server.log();
  Answers answers;
  auto ftp = client(server, answers);
  ASSERT_TRUE(ftp->request(RQ_RECEIVEFILES, 0, &names, 0));
  ASSERT_TRUE(answers.waitEnd()) << ftp->getCode();
  EXPECT_TRUE(ftp->sent("REST " + std::to_string(part.size())));
  EXPECT_TRUE(readFile(box("law1214l.fst")) == volume);
}

// pyftpdlib whose listings name hostile entries beside one good status file.
class HostileListingServer : public nettest::FtpServer {
 public:
  const char* name() const override { return "pyftpdlib (hostile listing)"; }
  std::string initialFolder() const override { return "/"; }
  std::string user() const override { return "tester"; }
  std::string password() const override { return "s3cret-pw"; }
  bool start(nettest::FtpRefusals) override {
    const char* script =
        "import sys\n"
        "from pyftpdlib.authorizers import DummyAuthorizer\n"
        "from pyftpdlib.handlers import FTPHandler\n"
        "from pyftpdlib.servers import FTPServer\n"
        "root, user, pw, portfile = sys.argv[1:5]\n"
        "auth = DummyAuthorizer()\n"
        "auth.add_user(user, pw, root, perm='elradfmwMT')\n"
        "names = [b'../evil.sta', b'/abs.sta', b'nul\\x00x.sta', b'L' * 300 + b'.sta', b'..',\n"
        "         b'..\\\\back.sta', b'ok.sta']\n"
        "class H(FTPHandler):\n"
        "    def ftp_LIST(self, path):\n"
        "        data = b''.join(b'-rw-r--r-- 1 u g 90 Jan 01  2020 ' + n + b'\\r\\n' for n in "
        "names)\n"
        "        self.push_dtp_data(data, isproducer=False, cmd='LIST')\n"
        "        return path\n"
        "H.authorizer = auth\n"
        "srv = FTPServer(('127.0.0.1', 0), H)\n"
        "open(portfile, 'w').write(str(srv.address[1]))\n"
        "srv.serve_forever(timeout=0.2)\n";
    nettest::writeFile(dir_.file("server.py"), script);
    const std::string portFile = dir_.file("port");
    if (!proc_.start(
            {"/usr/bin/python3", dir_.file("server.py"), root(), user(), password(), portFile},
            dir_.file("server.log")))
      return false;
    for (int i = 0; i < 300 && port_ == 0; ++i) {
      const std::string p = nettest::readFile(portFile);
      if (!p.empty())
        port_ = std::atoi(p.c_str());
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (!proc_.running()) return false;
    }
    return port_ > 0 && nettest::waitForPort(port_, 3000);
  }
};

std::set<std::string> treeOf(const std::string& root) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) out.insert(e.path().string());
  return out;
}

TEST_F(UpdateClients, HostileNamesWriteNothingOutsideTheBox) {
  HostileListingServer server;
  ASSERT_TRUE(server.start({})) << server.log();
  nettest::writeFile(server.root() + "/ok.sta", statusText(4, 1, D1));
  fs::create_directories(scratch / "box/from");
  const auto before = treeOf(scratch.path());

  Answers answers;
  RecordingFtp ftp(&answers, "127.0.0.1", server.port(), server.user().c_str(),
                   server.password().c_str(), "/");
  ftp.setTimeout(15000);
  vPrmList none;
  ASSERT_TRUE(ftp.request(RQ_GETUPDATELIST, 0, &none, 0));
  ASSERT_TRUE(answers.waitEnd()) << ftp.getCode();
  vsUpdatePackageList list;
  ASSERT_TRUE(packageList(answers, list));
  ASSERT_EQ(list.getCount(), 1);
  EXPECT_EQ(list.package(0)->getDescriptor()->moduleId, 4);
  for (const std::string& line : ftp.lines) {
    if (line.rfind("RETR ", 0) == 0) {
      EXPECT_EQ(line, "RETR /ok.sta");
    }
    EXPECT_EQ(line.find(server.password()), std::string::npos) << line; // PASS is masked
  }

  // Names in a receive request that do not end in a bare name are skipped.
  vPrmList names;
  for (const char* name : {"..", "/to/..", "a/../..", "../", "x/."}) names.add(new vPrm(name));
  names.add(new vPrm((std::string("/") + std::string(300, 'L') + ".fst").c_str()));
  answers.clear();
  ftp.forget();
  ASSERT_TRUE(ftp.request(RQ_RECEIVEFILES, 0, &names, 0));
  answers.waitEnd();
  EXPECT_EQ(treeOf(scratch.path()), before);
  EXPECT_FALSE(ftp.sent("RETR"));
}

// An FTP server written for the test, on loopback, whose folder tree is
// whatever `listing` answers for a LIST path: the hostile trees no real
// server would keep. It answers the login and the commands a status-file
// scan sends, serves `files` by path, and keeps every command it received.
class HandWrittenFtp {
 public:
  using Listing = std::function<std::string(const std::string& path)>;
  HandWrittenFtp(Listing folders, std::map<std::string, std::string> served)
      : listing(std::move(folders)), files(std::move(served)) {
    thread = std::thread([this] { serve(); });
  }
  ~HandWrittenFtp() {
    stopping = true;
    thread.join();
  }
  int port() const { return control.port(); }
  // The arguments of the commands received with that verb, in order.
  std::vector<std::string> received(const std::string& verb) {
    std::lock_guard<std::mutex> guard(lock);
    std::vector<std::string> out;
    for (const auto& c : commands)
      if (c.rfind(verb + " ", 0) == 0) out.push_back(c.substr(verb.size() + 1));
    return out;
  }

  // A line of a Unix listing.
  static std::string folder(const std::string& name) {
    return "drwxr-xr-x 2 u g 0 Jan 01  2020 " + name + "\r\n";
  }
  static std::string file(const std::string& name, size_t size) {
    return "-rw-r--r-- 1 u g " + std::to_string(size) + " Jan 01  2020 " + name + "\r\n";
  }

 private:
  void serve() {
    while (!stopping) {
      const int fd = control.accept(100);
      if (fd < 0) continue;
      session(fd);
      ::close(fd);
    }
  }
  // Sends bytes over the data connection of the last PASV, then closes it.
  void sendData(int fd, const std::string& bytes) {
    const int data = passive ? passive->accept(5000) : -1;
    if (data < 0) {
      nettest::sendAll(fd, "425 no data connection\r\n");
      return;
    }
    nettest::sendAll(fd, "150 here it comes\r\n");
    nettest::sendAll(data, bytes);
    ::close(data);
    passive.reset();
    nettest::sendAll(fd, "226 done\r\n");
  }
  void session(int fd) {
    nettest::sendAll(fd, "220 hand-written\r\n");
    std::string pending;
    while (!stopping) {
      const size_t eol = pending.find("\r\n");
      if (eol == std::string::npos) {
        const std::string more = nettest::readUntil(fd, "\r\n", 200);
        if (more.empty()) {
          // Nothing within the wait: go on unless the client has gone.
          pollfd p{fd, POLLIN, 0};
          char c;
          if (::poll(&p, 1, 0) == 1 && ::recv(fd, &c, 1, MSG_PEEK) <= 0) return;
          continue;
        }
        pending += more;
        continue;
      }
      const std::string line = pending.substr(0, eol);
      pending.erase(0, eol + 2);
      {
        std::lock_guard<std::mutex> guard(lock);
        commands.push_back(line);
      }
      const size_t blank = line.find(' ');
      const std::string verb = line.substr(0, blank);
      const std::string arg = blank == std::string::npos ? "" : line.substr(blank + 1);
      if (verb == "USER") {
        nettest::sendAll(fd, "331 password\r\n");
      } else if (verb == "PASS") {
        nettest::sendAll(fd, "230 in\r\n");
      } else if (verb == "TYPE" || verb == "NOOP") {
        nettest::sendAll(fd, "200 ok\r\n");
      } else if (verb == "REST") {
        nettest::sendAll(fd, "350 ok\r\n");
      } else if (verb == "CWD") {
        nettest::sendAll(fd, "250 ok\r\n");
      } else if (verb == "PWD") {
        nettest::sendAll(fd, "257 \"/to\"\r\n");
      } else if (verb == "PASV") {
        passive = std::make_unique<nettest::LoopbackListener>();
        const int p = passive->port();
        nettest::sendAll(fd, "227 Entering Passive Mode (127,0,0,1," + std::to_string(p / 256) +
                                 "," + std::to_string(p % 256) + ")\r\n");
      } else if (verb == "LIST") {
        sendData(fd, listing(arg));
      } else if (verb == "RETR" && files.count(arg)) {
        sendData(fd, files[arg]);
      } else if (verb == "QUIT") {
        nettest::sendAll(fd, "221 bye\r\n");
        return;
      } else {
        nettest::sendAll(fd, "550 no\r\n");
      }
    }
  }

  Listing listing;
  std::map<std::string, std::string> files;
  nettest::LoopbackListener control;
  std::unique_ptr<nettest::LoopbackListener> passive;
  std::atomic<bool> stopping{false};
  std::mutex lock;
  std::vector<std::string> commands;
  std::thread thread;
};

TEST_F(UpdateClients, ScanEntersOnlyBareFolderNamesBelowTheSourceFolder) {
  // Every folder the server is asked about, wherever it lies, lists the
  // same entries: folders that climb or name other places beside a status
  // file and one true subfolder. Before the walk took bare names only,
  // "../up" led back into the same listing without end.
  const std::string ok = statusText(5, 1, D1), deeper = statusText(6, 1, D2);
  HandWrittenFtp server(
      [&](const std::string& path) {
        if (path == "/to/sub") return HandWrittenFtp::file("sub.sta", deeper.size());
        return HandWrittenFtp::folder("../up") + HandWrittenFtp::folder("..") +
               HandWrittenFtp::folder(".") + HandWrittenFtp::folder("a\\b") +
               HandWrittenFtp::folder("/etc") + HandWrittenFtp::folder("x/../..") +
               HandWrittenFtp::file("ok.sta", ok.size()) + HandWrittenFtp::folder("sub");
      },
      {{"/to/ok.sta", ok}, {"/to/sub/sub.sta", deeper}});
  Answers answers;
  RecordingFtp ftp(&answers, "127.0.0.1", server.port(), "u", "pw", "/to");
  ftp.setTimeout(15000);
  vPrmList none;
  ASSERT_TRUE(ftp.request(RQ_GETUPDATELIST, 0, &none, 0));
  ASSERT_TRUE(answers.waitEnd(20000)) << ftp.getCode();
  vsUpdatePackageList list;
  ASSERT_TRUE(packageList(answers, list));
  ASSERT_EQ(list.getCount(), 2);
  // Each package also lists its own folder for the files beside it.
  const auto lists = server.received("LIST");
  EXPECT_EQ(std::set<std::string>(lists.begin(), lists.end()),
            (std::set<std::string>{"/to", "/to/sub"}));
  EXPECT_EQ(server.received("RETR"), (std::vector<std::string>{"/to/ok.sta", "/to/sub/sub.sta"}));
  EXPECT_TRUE(ftp.cancel(1));
}

// The volumes of a package are the files listed beside its status file by
// bare names, each once: a listed name that climbs out of the folder
// ("okl.sta/../../../x.fst" matches the package's mask and would be fetched
// as /x.fst) or names another folder is no volume, and a line cut at a NUL
// byte does not list a volume a second time.
TEST_F(UpdateClients, VolumesAreTheBareNamesListedBesideTheStatusFile) {
  const std::string ok = statusText(5, 1, D1);
  HandWrittenFtp server(
      [&](const std::string& path) {
        if (path != "/to") return std::string();
        return HandWrittenFtp::file("okl.sta", ok.size()) + HandWrittenFtp::file("okl.fst", 10) +
               HandWrittenFtp::file("okl.f00", 10) +
               HandWrittenFtp::file(std::string("okl.f00\0.f01", 12), 10) +
               HandWrittenFtp::file("okl.sta/../../../x.fst", 10) +
               HandWrittenFtp::file("okl.f01/../../y.fst", 10) +
               HandWrittenFtp::file("okl\\..\\..\\z.fst", 10) + HandWrittenFtp::file("okl.f0:", 10);
      },
      {{"/to/okl.sta", ok}});
  Answers answers;
  RecordingFtp ftp(&answers, "127.0.0.1", server.port(), "u", "pw", "/to");
  ftp.setTimeout(15000);
  vPrmList none;
  ASSERT_TRUE(ftp.request(RQ_GETUPDATELIST, 0, &none, 0));
  ASSERT_TRUE(answers.waitEnd(20000)) << ftp.getCode();
  vsUpdatePackageList list;
  ASSERT_TRUE(packageList(answers, list));
  ASSERT_EQ(list.getCount(), 1);
  std::vector<std::string> volumes;
  const vPrmList& listed = list.package(0)->getVolumes();
  for (int32_t i = 0; i < listed.getCount(); ++i) volumes.emplace_back(listed.getText(i));
  std::sort(volumes.begin(), volumes.end());
  EXPECT_EQ(volumes, (std::vector<std::string>{"/to/okl.f00", "/to/okl.fst", "/to/okl.sta"}));
  EXPECT_TRUE(ftp.cancel(1));
}

TEST_F(UpdateClients, ScanOfAnEndlessTreeEndsAtItsBounds) {
  // Depth: every folder lists one subfolder more. Entries: every folder
  // lists 40 subfolders, under a bound of 300 entries set by program.ini.
  struct Case {
    const char* name;
    int width;          // subfolders per folder
    const char* ini;    // [UpdateSources] of program.ini, or none
    size_t lists;       // LIST commands the bound allows
    const char* reason; // what the status text names
  };
  const Case cases[] = {
      {"endless depth, default bounds", 1, nullptr, vFTPCli::defaultScanDepth + 1,
       "глубже 16 уровней"},
      {"wide tree, entry bound from program.ini", 40, "FtpScanDepth=50\nFtpScanEntries=300\n",
       300 / 40 + 1, "больше 300 записей"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The server goes first at the end, so that a walk without end would
    // still be ended by its going.
    Answers answers;
    std::unique_ptr<vClient> transport;
    HandWrittenFtp server(
        [&](const std::string&) {
          std::string text;
          for (int i = 0; i < c.width; ++i) text += HandWrittenFtp::folder("d" + std::to_string(i));
          return text;
        },
        {});
    if (c.ini) {
      settings.reset();
      writeFile(scratch / "program.ini",
                "[DBServer]\nBoxPath=" + (scratch / "box") + "\n[UpdateSources]\n" + c.ini);
      settings = std::make_unique<vProgramSettings>((scratch / "program.ini").c_str());
    }
    // The source as the data-source list makes it, with program.ini's bounds.
    vIniFile ini(static_cast<vStream*>(nullptr));
    ini.setString("Server0", "path", "/to");
    ini.setString("Server0", "LN", "u");
    vFTPSource source("127.0.0.1", std::to_string(server.port()).c_str());
    source.load(ini, "Server0");
    transport.reset(source.createClient(&answers));
    auto* ftp = dynamic_cast<vFTPCli*>(transport.get());
    ASSERT_NE(ftp, nullptr);
    ftp->setTimeout(15000);
    vPrmList none;
    ASSERT_TRUE(ftp->request(RQ_GETUPDATELIST, 0, &none, 0));
    EXPECT_FALSE(answers.waitEnd(20000));
    ASSERT_EQ(answers.codes, std::vector<uint32_t>{ANSWER_FAILED});
    EXPECT_EQ(uint32_t(answers.values.back()), uint32_t(erFtpReply) | 0x80000000u);
    for (int i = 0; i < 100 && ftp->isBusy(); ++i) vSleep(10);
    ASSERT_FALSE(ftp->isBusy());
    ASSERT_NE(ftp->getText(), nullptr);
    EXPECT_NE(std::string(ftp->getText()).find(vToCp1251(c.reason)), std::string::npos)
        << ftp->getText();
    const auto lists = server.received("LIST");
    EXPECT_EQ(lists.size(), c.lists);
    for (const std::string& path : lists) EXPECT_EQ(path.rfind("/to", 0), 0u) << path;
    // A failed scan keeps no part of a list: nothing is passed off later as
    // the whole.
    EXPECT_EQ(ftp->getPackages().getCount(), 0);
  }
}

TEST_F(UpdateClients, NamesWithLineBreaksNeverReachARealServer) {
  // A received name that carries a second command: with or without the
  // sizes asked first, the name is refused before anything is sent, the
  // file it names for deletion stays, and the status says which name it was.
  for (int which = 0; which < 2; ++which) {
    auto server = startServer(which);
    if (!server) continue;
    SCOPED_TRACE(server->name());
    const std::string source = server->root() + "/to";
    fs::create_directories(source);
    writeFile(source + "/ok.sta", statusText(1, 1, D1));
    writeFile(source + "/victim.sta", "keep me");
    const std::string folder = serverFolder(*server);
    const std::string hostile = folder + "/ok.sta\r\nDELE " + folder + "/victim.sta";
    for (bool withSink : {false, true}) {
      SCOPED_TRACE(withSink ? "with a progress sink" : "without a sink");
      Answers answers;
      auto ftp = client(*server, answers);
      vProgressReceiver sink;
      const uint32_t handle = withSink ? vHandleRegistry::add<vProgressSink>(&sink) : 0;
      vPrmList names;
      names.add(new vPrm(hostile.c_str()));
      ASSERT_TRUE(ftp->request(RQ_RECEIVEFILES, int32_t(handle), &names, 0));
      EXPECT_FALSE(answers.waitEnd());
      if (handle) vHandleRegistry::remove(handle);
      EXPECT_EQ(uint32_t(answers.values.back()), uint32_t(erFtpReply));
      EXPECT_FALSE(ftp->sent("DELE"));
      EXPECT_FALSE(ftp->sent("SIZE"));
      EXPECT_FALSE(ftp->sent("RETR"));
      EXPECT_EQ(readFile(source + "/victim.sta"), "keep me");
      ASSERT_NE(ftp->getText(), nullptr);
      EXPECT_NE(std::string(ftp->getText()).find("/ok.sta\\r\\nDELE " + folder + "/victim.sta"),
                std::string::npos)
          << ftp->getText();
      // The connection stays in step: a proper name comes through after it.
      vPrmList good;
      good.add(new vPrm((folder + "/ok.sta").c_str()));
      answers.clear();
      ASSERT_TRUE(ftp->request(RQ_RECEIVEFILES, 0, &good, 0));
      ASSERT_TRUE(answers.waitEnd()) << ftp->getCode();
      EXPECT_EQ(readFile(box("ok.sta")), statusText(1, 1, D1));
      std::remove(box("ok.sta").c_str());
    }
    EXPECT_EQ(readFile(source + "/victim.sta"), "keep me");
  }
}

// A logger that keeps the lines instead of writing a file.
class CapturedLog : public vLogger {
 public:
  void write(const char* text, int32_t level) override {
    std::lock_guard<std::mutex> guard(lock);
    lines.emplace_back(text);
  }
  std::mutex lock;
  std::vector<std::string> lines;
};

TEST_F(UpdateClients, TheLoggedDialogueShowsNoPassword) {
  // pyftpdlib stands in for an FTP proxy: it is sent the proxy's login forms
  // "proxyUser:user@host:port" and "proxyPassword:password" (and refuses them).
  nettest::PyftpdServer proxy;
  ASSERT_TRUE(proxy.start({})) << proxy.log();
  CapturedLog log;
  ASSERT_EQ(vLogger::global(), &log);
  Answers answers;
  RecordingFtp ftp(&answers, "ftp.example.invalid", 21, "reader", "reader-secret", "/", "127.0.0.1",
                   proxy.port(), "gate", "gate-secret");
  ftp.setTimeout(15000);
  vPrmList none;
  ASSERT_TRUE(ftp.request(RQ_GETUPDATELIST, 0, &none, 0));
  EXPECT_FALSE(answers.waitEnd());
  EXPECT_TRUE(ftp.sent("USER gate:reader@ftp.example.invalid:21"));
  EXPECT_TRUE(ftp.sent("PASS "));
  std::lock_guard<std::mutex> guard(log.lock);
  int dialogue = 0;
  for (const std::string& line : log.lines) {
    EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    dialogue += line.rfind("USER ", 0) == 0 || line.rfind("PASS ", 0) == 0;
  }
  EXPECT_EQ(dialogue, 2);
}

TEST_F(UpdateClients, UnreachableServerFailsTheList) {
  Answers answers;
  RecordingFtp ftp(&answers, "127.0.0.1", 1, "user", "pw-secret", "/");
  // No connection state: connect and isConnected say yes at once.
  vClient& transport = ftp;
  EXPECT_TRUE(transport.connect());
  EXPECT_TRUE(transport.isConnected());
  EXPECT_TRUE(ftp.cancel(0));
  EXPECT_FALSE(ftp.isBusy());
  // Nothing listens on port 1: the list fails with the top bit set.
  vPrmList none;
  ASSERT_TRUE(ftp.request(RQ_GETUPDATELIST, 0, &none, 0));
  EXPECT_FALSE(answers.waitEnd());
  ASSERT_FALSE(answers.values.empty());
  EXPECT_NE(uint32_t(answers.values.back()) & 0x80000000u, 0u);
}

} // namespace
