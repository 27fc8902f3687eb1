// servers.ini: every key of every kind of source read and written back, the
// order of the sources, passwords saved encrypted (an older XOR-form file is
// read and rewritten), and a missing or foreign key that leaves passwords
// empty without a crash.
#include "connect/vdatasourcelist.h"

#include <sys/stat.h>

#include "connect/vinfomodule.h"
#include "connect/vupdateclient.h"
#include "connect/vprogramsettings.h"
#include "connect_test_util.h"
#include "foundation/vlogger.h"
#include "foundation/vprogramdir.h"
#include "samplegen.h"
#include "storage/vslogin.h"
#include "storage/vsmodulebase.h"

namespace {

using namespace connect_test;

class ServersIni : public ShellFixture {
 protected:
  // The base fixture is set up first and torn down last, so the settings object lives wholly
  // inside its lifetime.
  void SetUp() override {
    ShellFixture::SetUp();
    // A program.ini that does not exist: every default.
    settings = std::make_unique<vProgramSettings>((scratch / "program.ini").c_str());
  }
  void TearDown() override {
    settings.reset();
    ShellFixture::TearDown();
  }
  std::unique_ptr<vProgramSettings> settings;
};

// An older file with two passwords in the XOR form.
std::string olderFile() {
  // Each password is put into the XOR form together with the login stored beside it in the file:
  // LN for LP, PxL for PxP. Keep these pairs in step when changing the text below.
  const std::string lp = vXorPasswordForm("secret-pw", "ivanov");
  const std::string pxp = vXorPasswordForm("proxy-pw-that-is-long", "px");
  const std::string ftpLp = vXorPasswordForm("ftp-pass", "anon");
  // The three sections cover a server with a proxy, an FTP source with a path and no proxy, and a
  // folder with an empty port and no login. OL=0 is written out because a missing OL means on
  // line, so only an explicit 0 shows that the key is read. MarcersPaths belongs to no source and
  // checks that foreign sections survive a save.
  return "[Server0]\r\nType=2\r\nHost=docs.example\r\nPort=5005\r\nName=Main\r\nLN=ivanov\r\n"
         "SavePass=1\r\nLP=" +
         binaryValue(lp) +
         "\r\nCA=1\r\nOL=0\r\nPA=1\r\nPHost=proxy.example\r\n"
         "PPort=3128\r\nPxL=px\r\nPxP=" +
         binaryValue(pxp) +
         "\r\n\r\n"
         "[Server1]\r\nType=3\r\nHost=ftp.example\r\nPort=21\r\npath=/to/updates\r\n"
         "Name=Updates\r\nLN=anon\r\nSavePass=1\r\nLP=" +
         binaryValue(ftpLp) +
         "\r\nPA=0\r\n\r\n"
         "[Server2]\r\nType=4\r\nHost=/srv/box\r\nPort=\r\nName=Box folder\r\n\r\n"
         "[MarcersPaths]\r\nPath0=/home/u/marks\r\n";
}

// One set of expectations serves the older file, the encrypted one and the one with changed
// bookmark roots, and the trace text tells which load failed. A failing ASSERT in here leaves this
// helper only; the calling test goes on.
void expectSources(vDataSourceList& list, const std::string& what) {
  SCOPED_TRACE(what);
  ASSERT_EQ(list.getCount(), 3);
  vDataSource* server = list.source(0);
  EXPECT_EQ(server->getType(), dsRemoteServer);
  EXPECT_STREQ(server->getHost().c_str(), "docs.example");
  EXPECT_STREQ(server->getPort().c_str(), "5005");
  EXPECT_STREQ(server->getName().c_str(), "Main");
  EXPECT_STREQ(server->getLogin().c_str(), "ivanov");
  EXPECT_STREQ(server->getPassword().c_str(), "secret-pw");
  EXPECT_TRUE(server->savesPassword());
  EXPECT_TRUE(server->cachesAnswers());
  EXPECT_FALSE(server->isOnLine());
  EXPECT_TRUE(server->usesProxy());
  EXPECT_STREQ(server->getProxyHost().c_str(), "proxy.example");
  EXPECT_STREQ(server->getProxyPort().c_str(), "3128");
  EXPECT_STREQ(server->getProxyLogin().c_str(), "px");
  EXPECT_STREQ(server->getProxyPassword().c_str(), "proxy-pw-that-is-long");

  // The cast checks that the Type number chose the right class, and the null check after it guards
  // the calls that exist only on that class.
  auto* ftp = dynamic_cast<vFTPSource*>(list.source(1));
  ASSERT_NE(ftp, nullptr);
  EXPECT_EQ(ftp->getType(), dsFtpSource);
  EXPECT_STREQ(ftp->getFolder().c_str(), "/to/updates");
  EXPECT_STREQ(ftp->getName().c_str(), "Updates");
  EXPECT_STREQ(ftp->getLogin().c_str(), "anon");
  EXPECT_STREQ(ftp->getPassword().c_str(), "ftp-pass");
  EXPECT_FALSE(ftp->usesProxy());

  auto* folder = dynamic_cast<vFolderSource*>(list.source(2));
  ASSERT_NE(folder, nullptr);
  EXPECT_STREQ(folder->getHost().c_str(), "/srv/box");
  EXPECT_STREQ(folder->getName().c_str(), "Box folder");
  // Every kind asks the program through the list's port (its dialogs).
  for (int32_t i = 0; i < list.getCount(); ++i)
    EXPECT_EQ(&list.source(i)->shell(), list.shellShared().get()) << i;
}

TEST_F(ServersIni, OlderFileLoadsAndIsRewrittenEncrypted) {
  writeFile(work("servers.ini"), olderFile());
  {
    // This list lives in its own block, so it is gone before the second list is built and that one
    // has to take everything from the disk.
    vDataSourceList list("servers.ini", shell);
    EXPECT_EQ(list.shellShared(), shell);
    expectSources(list, "older file");
    ASSERT_TRUE(list.save());
  }
  const std::string saved = readFile(work("servers.ini"));
  // Each secret is looked for both as plain text and in the file's binary notation, because a
  // password stored unencrypted as a binary value would slip past the plain search.
  for (const std::string& secret :
       {std::string("secret-pw"), std::string("proxy-pw-that-is-long"), std::string("ftp-pass")}) {
    EXPECT_EQ(saved.find(secret), std::string::npos) << secret;
    EXPECT_EQ(saved.find(binaryValue(secret)), std::string::npos) << secret;
  }
  EXPECT_EQ(saved.find(binaryValue(vXorPasswordForm("secret-pw", "ivanov"))), std::string::npos);
  // Only the beginning of the stored value is matched: an encrypted password starts with the mark
  // VPW1, and what follows it is not fixed here.
  EXPECT_NE(saved.find("LP=" + binaryValue("VPW1")), std::string::npos) << saved;
  // No saveMarcerPaths hook is set in this test, so the root has to be carried over from the file
  // as it was read.
  EXPECT_NE(saved.find("Path0=/home/u/marks"), std::string::npos);
  struct stat st;
  ASSERT_EQ(::stat(work("servers.ini").c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds. Both the list and the key file must
  // be readable and writable by their owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((scratch / "keys/password.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The encrypted file reads back to the same sources, and saving again
  // keeps it so.
  vDataSourceList again("servers.ini", shell);
  expectSources(again, "encrypted file");

  // The update sources make their own transports.
  std::unique_ptr<vClient> ftp(again.source(1)->createClient(nullptr));
  auto* ftpClient = dynamic_cast<vFTPCli*>(ftp.get());
  ASSERT_NE(ftpClient, nullptr);
  EXPECT_STREQ(ftpClient->getHost().c_str(), "ftp.example");
  std::unique_ptr<vClient> folder(again.source(2)->createClient(nullptr));
  auto* folderClient = dynamic_cast<vLocalCli*>(folder.get());
  ASSERT_NE(folderClient, nullptr);
  // The folder client ends its path with a slash, so the source's "/srv/box" becomes "/srv/box/".
  EXPECT_STREQ(folderClient->getFolder().c_str(), "/srv/box/");
}

TEST_F(ServersIni, MissingOrForeignKeyGivesEmptyPasswords) {
  writeFile(work("servers.ini"), olderFile());
  { vDataSourceList("servers.ini", shell).save(); }
  // The first save leaves an encrypted list and its matching key behind. The text is kept so that
  // each case below starts from the same file and differs in the key alone.
  const std::string saved = readFile(work("servers.ini"));

  struct Case {
    const char* name;
    std::string key; // empty: no key file
  };
  const std::string logFolder = scratch / "log";
  // The logger starts after the preparing save, so the log is about the cases. It is destroyed
  // before the log is read, so that nothing is still waiting to be written.
  auto logger = std::make_unique<vLogger>(0, logFolder.c_str());
  // No file, a 32-byte key that is not the one used, and a key of five bytes. The log is read once
  // after the loop, so the checks show that both messages occur, not which case wrote which.
  const Case cases[] = {{"missing key file", ""},
                        {"another key", std::string(32, 'k')},
                        {"damaged key file", "short"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The result is ignored because the file may already be gone: the first case removes it and
    // writes none, so the second finds nothing to remove.
    std::remove((scratch / "keys/password.key").c_str());
    if (!c.key.empty()) writeFile(scratch / "keys/password.key", c.key);
    writeFile(work("servers.ini"), saved);
    vDataSourceList list("servers.ini", shell);
    ASSERT_EQ(list.getCount(), 3);
    // The login is stored as plain text and must survive a bad key; the passwords alone become
    // empty, and the three sources still load.
    EXPECT_STREQ(list.source(0)->getLogin().c_str(), "ivanov");
    EXPECT_STREQ(list.source(0)->getPassword().c_str(), "");
    EXPECT_STREQ(list.source(0)->getProxyPassword().c_str(), "");
    EXPECT_STREQ(list.source(1)->getPassword().c_str(), "");
  }
  logger.reset();
  const std::string log = readFile(logFolder + "/" + vProgramName() + ".log");
  EXPECT_NE(log.find("is missing or damaged; a saved password is taken as empty."),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("does not decrypt with the key in"), std::string::npos) << log;
}

TEST_F(ServersIni, AKeyFileOthersCouldReadIsNarrowedBeforeUse) {
  writeFile(work("servers.ini"), olderFile());
  { ASSERT_TRUE(vDataSourceList("servers.ini", shell).save()); }
  const std::string key = scratch / "keys/password.key";
  const std::string folder = scratch / "keys";
  const std::string logFolder = scratch / "log";
  auto logger = std::make_unique<vLogger>(0, logFolder.c_str());
  // The three modes open the key to group and others, to the group for writing too, and to others
  // alone. The trace prints the mode in decimal, so 0644 shows as 420, 0660 as 432 and 0604 as
  // 388.
  for (mode_t wide : {0644, 0660, 0604}) {
    SCOPED_TRACE(wide);
    ASSERT_EQ(::chmod(key.c_str(), wide), 0);
    // The folder is widened again in each round because the load in the round before has narrowed
    // it. Building the list is the step that puts the rights back, so both must be wide before it.
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    vDataSourceList list("servers.ini", shell);
    // The key is still the user's key: the passwords decrypt with it.
    EXPECT_STREQ(list.source(0)->getPassword().c_str(), "secret-pw");
    struct stat st;
    ASSERT_EQ(::stat(key.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The folder ends at 0700 and not 0600, since a directory needs the execute right for its
    // owner to reach the files in it.
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  logger.reset();
  const std::string log = readFile(logFolder + "/" + vProgramName() + ".log");
  EXPECT_NE(log.find("could be read by others; its rights are now 0600."), std::string::npos)
      << log;
}

TEST_F(ServersIni, KeysThatDependOnOthers) {
  // SavePass 0 keeps LP out in both directions; an empty PxL keeps PxP out;
  // OL missing is on line; Server1 missing ends the list.
  writeFile(work("servers.ini"),
            "[Server0]\r\nType=2\r\nHost=a.example\r\nPort=1\r\nLN=u\r\nSavePass=0\r\nLP=" +
                binaryValue(vXorPasswordForm("pw", "u")) + "\r\nPxL=\r\nPxP=" + binaryValue("xx") +
                "\r\n\r\n[Server2]\r\nType=2\r\nHost=c.example\r\nPort=3\r\n");
  vDataSourceList list("servers.ini", shell);
  // Numbering stops at the first gap, so Server2 is not loaded. The save then writes the list as
  // loaded, which is why c.example is gone from the file afterwards.
  ASSERT_EQ(list.getCount(), 1);
  EXPECT_STREQ(list.source(0)->getPassword().c_str(), "");
  EXPECT_STREQ(list.source(0)->getProxyPassword().c_str(), "");
  EXPECT_TRUE(list.source(0)->isOnLine());
  ASSERT_TRUE(list.save());
  const std::string saved = readFile(work("servers.ini"));
  EXPECT_EQ(saved.find("LP="), std::string::npos);
  EXPECT_EQ(saved.find("PxP="), std::string::npos);
  EXPECT_EQ(saved.find("c.example"), std::string::npos);
}

// The automatic update's logins of the settings, their passwords kept
// encrypted as the options page keeps them.
TEST_F(ServersIni, AutomaticUpdateLogins) {
  // The protected form is binary and may hold zero bytes, so its length is passed along instead of
  // relying on a terminator. A failing ASSERT leaves just this lambda.
  auto keep = [&](const char* key, const char* password) {
    std::string stored;
    ASSERT_TRUE(vProtectPassword(vString(password), stored));
    profile->setBinary("AutoUpdate", key, stored.data(), uint32_t(stored.size()));
  };
  // "updates" and "MAIN" differ in case from the names Updates and Main in the file, so the test
  // also holds the rule that a source is matched without regard to case. AUSL and AUSP go with the
  // source, AUTL and AUTP with the target.
  profile->setString("AutoUpdate", "AutoUpdateSource", "updates");
  profile->setString("AutoUpdate", "AUSL", "robot");
  keep("AUSP", "robot-pw");
  profile->setString("AutoUpdate", "AutoUpdateTarget", "MAIN");
  profile->setString("AutoUpdate", "AUTL", "admin");
  keep("AUTP", "admin-pw");
  writeFile(work("servers.ini"), olderFile());
  // The same file and settings are read in both modes, so the replaced logins can come from
  // nothing but updateMode.
  for (bool updateMode : {false, true}) {
    SCOPED_TRACE(updateMode ? "update mode" : "normal start");
    shell->updateMode = updateMode;
    vDataSourceList list("servers.ini", shell);
    EXPECT_STREQ(list.source(0)->getLogin().c_str(), updateMode ? "admin" : "ivanov");
    EXPECT_STREQ(list.source(0)->getPassword().c_str(), updateMode ? "admin-pw" : "secret-pw");
    EXPECT_STREQ(list.source(1)->getLogin().c_str(), updateMode ? "robot" : "anon");
    EXPECT_STREQ(list.source(1)->getPassword().c_str(), updateMode ? "robot-pw" : "ftp-pass");
  }
  // Settings that name the source without a login leave it its own.
  profile->setString("AutoUpdate", "AUTL", "");
  // AUTP still holds admin-pw here. Getting secret-pw back shows that a stored password is not
  // applied without a login of its own.
  shell->updateMode = true;
  vDataSourceList list("servers.ini", shell);
  EXPECT_STREQ(list.source(0)->getLogin().c_str(), "ivanov");
  EXPECT_STREQ(list.source(0)->getPassword().c_str(), "secret-pw");
  shell->updateMode = false;
}

TEST_F(ServersIni, OrderOfSourcesAndTheAddedLocalBase) {
  // Two servers: the later one read comes first; no local base is added.
  writeFile(work("servers.ini"),
            "[Server0]\r\nType=2\r\nHost=a.example\r\nPort=1\r\n\r\n"
            "[Server1]\r\nType=2\r\nHost=b.example\r\nPort=2\r\n");
  {
    vDataSourceList list("servers.ini", shell);
    ASSERT_EQ(list.getCount(), 2);
    // A server that is read goes in front of those read before it, so b.example overtakes
    // a.example, and the save numbers the sections by this new order.
    EXPECT_STREQ(list.source(0)->getHost().c_str(), "b.example");
    EXPECT_EQ(list.findLocalBase(), nullptr);
    ASSERT_TRUE(list.save());
    vIniFile ini(work("servers.ini").c_str());
    EXPECT_STREQ(ini.getString("Server0", "Host").c_str(), "b.example");
  }
  // Only an FTP source: the local base is added and the file written at once.
  writeFile(work("servers.ini"), "[Server0]\r\nType=3\r\nHost=ftp.example\r\nPort=21\r\n");
  {
    // There is no save() in this block: the constructor itself adds the local base and writes the
    // file. The base takes Server0, and the FTP source moves from Server0 to Server1.
    vDataSourceList list("servers.ini", shell);
    ASSERT_EQ(list.getCount(), 2);
    ASSERT_NE(list.findLocalBase(), nullptr);
    vIniFile ini(work("servers.ini").c_str());
    EXPECT_STREQ(ini.getString("Server0", "Host").c_str(), "localbase");
    EXPECT_EQ(ini.getInt("Server1", "Type"), 3);
    EXPECT_STREQ(ini.getString("Server1", "Host").c_str(), "ftp.example");
  }
  // No file at all: the local base alone, written into the work folder.
  std::remove(work("servers.ini").c_str());
  {
    // The name is given without its extension, yet the file that appears is servers.ini. Hot-key
    // id 0 must find no module in the empty base.
    vDataSourceList list("servers", shell);
    ASSERT_EQ(list.getCount(), 1);
    EXPECT_TRUE(list.source(0)->isLocalBase());
    EXPECT_TRUE(fileExists(work("servers.ini")));
    EXPECT_EQ(list.findModuleByHotKey(0), nullptr);
  }
}

TEST_F(ServersIni, ModuleSectionsOfTheLocalBase) {
  vsSampleOptions options;
  options.modules = 2;
  options.documents = 0;
  vsSampleGenerator generator(options);
  ASSERT_TRUE(generator.writeBase((scratch / "base").c_str()));
  for (int32_t m = 0; m < 2; ++m)
    writeFile(std::string(generator.getModule(m).folder.c_str()) + "law.dbd", "");
  dbsGetBase()->setProgramFolder(scratch.path().c_str());
  std::vector<std::string> hotKeys;
  // Each call is noted as + or - for setting or releasing, then modifiers and key. The stored bits
  // are translated on the way: Alt 4 becomes 1, Control 2 stays 2 and Shift 1 becomes 4, so a
  // stored 3 arrives as 6. Returning true stands for a successful registration.
  shell->hotKey = [&](bool on, int32_t id, uint32_t modifiers, uint32_t key) {
    hotKeys.push_back((on ? "+" : "-") + std::to_string(modifiers) + ":" + std::to_string(key));
    return true;
  };
  const std::string base = scratch / "base/base.dts";
  writeFile(work("servers.ini"),
            "[Server0]\r\nType=1\r\nHost=localbase\r\nPort=" + base +
                "\r\nName=Local\r\nLN=admin\r\n\r\n"
                "[Server0Module1]\r\nHotKey=1089\r\nHotKeyFind=0\r\nActive=False\r\n\r\n"
                "[Server0Module2]\r\nHotKey=0\r\nHotKeyFind=834\r\n");
  {
    vDataSourceList list("servers.ini", shell);
    ASSERT_EQ(list.getCount(), 1);
    vDataSource* local = list.findLocalBase();
    ASSERT_NE(local, nullptr);
    EXPECT_STREQ(local->getName().c_str(), "Local");
    ASSERT_EQ(local->getCount(), 2);
    vInfoModule* law = local->findModule(1);
    vInfoModule* court = local->findModule(2);
    EXPECT_EQ(law->getHotKey(), 1089);
    EXPECT_EQ(court->getFindHotKey(), 834);
    EXPECT_FALSE(law->isInActiveList());
    EXPECT_TRUE(court->isInActiveList()); // Active missing: true
    EXPECT_STREQ(vsLoginList::global()->getOwner().c_str(), "admin");
    // 1089 = 0x441: Alt and the key 'A'; 834 = 0x342: Control, Shift and 'B'.
    EXPECT_EQ(hotKeys, (std::vector<std::string>{"+1:65", "+6:66"}));
    // A module has one id for its own key and another for its find key, and an id leads to the
    // module only when that key is set. A stored key of 0 also registers nothing, hence two
    // recorded calls for four keys.
    EXPECT_EQ(list.findModuleByHotKey(law->getHotKeyId()), law);
    EXPECT_EQ(list.findModuleByHotKey(law->getFindHotKeyId()), nullptr); // no key there
    EXPECT_EQ(list.findModuleByHotKey(court->getFindHotKeyId()), court);
    ASSERT_TRUE(list.save());
    list.stopAll();
  }
  vIniFile saved(work("servers.ini").c_str());
  EXPECT_EQ(saved.getInt("Server0", "Type"), 1);
  EXPECT_STREQ(saved.getString("Server0", "Port").c_str(), base.c_str());
  EXPECT_EQ(saved.getInt("Server0Module1", "HotKey"), 1089);
  EXPECT_STREQ(saved.getString("Server0Module1", "Active").c_str(), "False");
  // Values that were missing from the file are written out at the save with their defaults: Active
  // as True, OL as 1, SavePass as 0.
  EXPECT_EQ(saved.getInt("Server0Module2", "HotKeyFind"), 834);
  EXPECT_STREQ(saved.getString("Server0Module2", "Active").c_str(), "True");
  EXPECT_EQ(saved.getInt("Server0", "OL"), 1);
  EXPECT_EQ(saved.getInt("Server0", "SavePass"), 0);
  // The active modules are held outside the list and outlast it, so they are emptied here to keep
  // this base's modules from reaching a later test.
  vActiveModules().setCount(0);
}

} // namespace

// The bookmark store's roots: written by the store when it has put its hook
// in (roots added or removed since the start), else kept as they were read.
TEST_F(ServersIni, BookmarkRootsComeFromTheStoreWhenItWritesThem) {
  writeFile(work("servers.ini"), olderFile());
  {
    vDataSourceList list("servers.ini", shell);
    ASSERT_TRUE(list.save());
  }
  EXPECT_NE(readFile(work("servers.ini")).find("Path0=/home/u/marks"), std::string::npos);
  // The hook is handed the ini file while it is being saved and writes the roots itself. They
  // replace the ones read earlier, which is why the old Path0 must be absent below.
  shell->saveMarcerPaths = [](vIniFile& ini) {
    ini.setString("MarcersPaths", "Path0", "/mnt/share/Закладки отдела");
    ini.setString("MarcersPaths", "Path1", "/srv/marks");
  };
  {
    vDataSourceList list("servers.ini", shell);
    ASSERT_TRUE(list.save());
  }
  shell->saveMarcerPaths = nullptr;
  const std::string saved = readFile(work("servers.ini"));
  EXPECT_EQ(saved.find("/home/u/marks"), std::string::npos) << saved;
  // The Cyrillic path is searched as the UTF-8 bytes the hook passed in, so it must reach the file
  // without conversion to another code page.
  EXPECT_NE(saved.find("Path0=/mnt/share/Закладки отдела\r\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("Path1=/srv/marks\r\n"), std::string::npos) << saved;
  // Read again, the sources are still all there.
  vDataSourceList again("servers.ini", shell);
  expectSources(again, "after the roots changed");
}
