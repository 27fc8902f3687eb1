// Module object and module base: a module description written by Python in
// code page 866 gives the module's settings; opening a module folder creates
// its databases and archives as its open flags allow and never deletes an
// archive that fails to open; the engine's files pass the integrity checker;
// the entry functions work over a base of two modules; the session opens a
// module's masks, version description and sorted list from the database;
// the configuration written is the configuration read.
#include "storage/vsmodule.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/vcodepage.h"
#include "foundation/vinifile.h"
#include "foundation/vlongset.h"
#include "foundation/vprm.h"
#include "foundation/vset.h"
#include "foundation/vstream.h"
#include "foundation/vsystem.h"
#include "recorddb/dbcheck.h"
#include "recorddb/dbdict.h"
#include "recorddb/dbkey.h"
#include "recorddb/dbnav.h"
#include "recorddb/dbopen.h"
#include "recorddb/dbrecord.h"
#include "recorddb/dbschemas.h"
#include "storage/vsstoragesession.h"
#include "storage/vscard.h"
#include "storage/vsdocarchive.h"
#include "storage/vslinechain.h"
#include "storage/vslogin.h"
#include "storage/vsmodulebase.h"
#include "storage/vsscheme.h"
#include "storage/vsversion.h"
#include "storage_test_util.h"
#include "common/test_text.h"

using storage_test::fileExists;
using storage_test::readFile;
using storage_test::ScratchDir;
using storage_test::writeCp866;
using storage_test::writeFile;

namespace {

// A module description: a date field at sort level 1 and a line field.
std::string description(int id, const std::string& name, const std::string& extra = "") {
  return "[Module]\nId=" + std::to_string(id) + "\nName=" + name +
         "\nFieldCount=2\nTemplateCount=1\n"
         "[Module.1]\nSection=DocDate\n[DocDate]\nName=Дата принятия\nID=10\nFieldType=Date\n"
         "Sort=1\n"
         "[Module.2]\nSection=Kind\n[Kind]\nName=Вид документа\nID=11\nFieldType=Line\n"
         "[Index]\nMinWordLen=4\nExclude=-\n" +
         extra;
}

// The engine as the service runs it: without the transaction activity file
// (which would otherwise be made in the current folder).
void resetEngine() {
  d_closedb();
  d_clearoption(0x7FFFFFFF);
  d_setoption(3 | DBO_NOTAF);
  dbSetEngineErrorHook(nullptr);
}

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetEngine();
    vSetVersionInfo("3, 2, 0, 0", "", "0");
    logins = std::make_unique<vsLoginList>();
    dbsCreateBase();
    base()->setProgramFolder(dir.path().c_str());
  }
  void TearDown() override {
    dbsDestroyBase();
    logins.reset();
    resetEngine();
    vLongSet::setStart(0);
    vSet::setStart(0);
  }

  vsModuleBase* base() { return dbsGetBase(); }

  // Writes a module folder "<name>" with its description "<name>/module.mdf";
  // returns the description's path.
  std::string makeModule(const std::string& folder, int id, const std::string& extra = "") {
    vCreateFolder((dir / folder).c_str());
    const std::string path = dir / (folder + "/module.mdf");
    writeCp866(path, description(id, "Модуль " + std::to_string(id), extra));
    return path;
  }

  ScratchDir dir;
  std::unique_ptr<vsLoginList> logins;
};

using test_text::cp;

// ---------------------------------------------------------------- settings

TEST_F(ModuleTest, DescriptionSettingsAndFolders) {
  const std::string mdf = makeModule("m1", 7,
                                     "[Module]\n" // a second section of the name: ignored
                                     "[Friends]\nModuleFriend1=12\nModuleFriend2=13\n"
                                     "ModuleFriend4=15\n"
                                     "[InfoShare]\nModules=5;7\n");
  // Relative folders are taken from the program folder.
  vsModule m("m1/module.mdf", "src", "arx", "pics", 0);
  EXPECT_EQ(m.getId(), 7);
  EXPECT_EQ(std::string(m.getName().c_str()), cp("Модуль 7"));
  EXPECT_EQ(std::string(m.getQuotedName().c_str()), "\"" + cp("Модуль 7") + "\"");
  EXPECT_EQ(std::string(m.getTitle().c_str()),
            "\"" + cp("Модуль 7") + " (" + dir.path() + "/m1)\"");
  EXPECT_EQ(std::string(m.getDescriptionPath().c_str()), mdf);
  EXPECT_EQ(std::string(m.getFolder().c_str()), dir / "m1/");
  EXPECT_EQ(std::string(m.getSourcePath().c_str()), dir / "src");
  EXPECT_EQ(std::string(m.getArchivePath().c_str()), dir / "arx/");
  EXPECT_EQ(std::string(m.getImagesPath().c_str()), dir / "pics");
  EXPECT_EQ(std::string(m.getCodePage().c_str()), "windows-1251");
  EXPECT_EQ(m.getMinWordLen(), 4);
  EXPECT_EQ(m.getParent(), 7);
  EXPECT_EQ(m.getTextUpload(), 1);
  // Friends are read up to the first missing number.
  ASSERT_EQ(m.getFriends().getCount(), 2);
  EXPECT_EQ(m.getFriends().at(0), 12);
  EXPECT_EQ(m.getFriends().at(1), 13);
  EXPECT_TRUE(m.hasInfoShare());
  EXPECT_TRUE(m.isInfoShare(5));
  EXPECT_TRUE(m.isInfoShare(7));
  EXPECT_FALSE(m.isInfoShare(57));
  EXPECT_FALSE(m.isInfoShare(1));
  // Three databases, by kind.
  ASSERT_EQ(m.getCount(), 3);
  EXPECT_EQ(std::string(m.getDatabase(dbNav)->getPath().c_str()), dir / "m1/nav");
  EXPECT_FALSE(m.isActive());

  m.setPaths("/elsewhere/src", "/elsewhere/arx", "/elsewhere/pics");
  EXPECT_EQ(std::string(m.getArchivePath().c_str()), "/elsewhere/arx/");

  // Without an info-share list only the own id belongs; a first friend 0
  // leaves the list empty.
  makeModule("m2", 8, "[Friends]\nModuleFriend1=0\nModuleFriend2=3\nModuleParent=2\n");
  vsModule plain("m2/module.mdf", "src", "arx", "pics", 0);
  EXPECT_TRUE(plain.isInfoShare(8));
  EXPECT_FALSE(plain.isInfoShare(7));
  EXPECT_EQ(plain.getFriends().getCount(), 0);
  EXPECT_EQ(plain.getParent(), 2);
}

// ---------------------------------------------------------------- archives

TEST_F(ModuleTest, OpenFlagsDecideWhichArchivesAreCreated) {
  struct Case {
    int32_t flags;
    bool text, attach, card, gallery;
  };
  const Case cases[] = {
      {0, false, false, false, false},
      {vsOpenCreate, true, true, true, true},
      {vsOpenWrite, true, false, true, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string folder = "f" + std::to_string(n++);
    makeModule(folder, 20 + n);
    const std::string arx = dir / (folder + "/arx");
    const std::string pics = dir / (folder + "/pics");
    vCreateFolder(arx.c_str());
    // A stale file of the card archive goes when the archive is created.
    writeFile(arx + "/cards.001", "stale");
    vsModule m((folder + "/module.mdf").c_str(), "src", (folder + "/arx").c_str(),
               (folder + "/pics").c_str(), c.flags);
    ASSERT_EQ(m.openFiles(), 1) << "flags " << c.flags;
    EXPECT_TRUE(m.isActive());
    EXPECT_EQ(m.getTextArchive() != nullptr, c.text) << "flags " << c.flags;
    EXPECT_EQ(m.getAttachArchive() != nullptr, c.attach) << "flags " << c.flags;
    EXPECT_EQ(m.getCardArchive() != nullptr, c.card) << "flags " << c.flags;
    EXPECT_EQ(m.getGalleryArchive() != nullptr, c.gallery) << "flags " << c.flags;
    EXPECT_EQ(fileExists(arx + "/arxiv.ad"), c.text);
    EXPECT_EQ(fileExists(arx + "/attach/attach.ad"), c.attach);
    EXPECT_EQ(fileExists(pics + "/galery.ad"), c.gallery);
    EXPECT_EQ(fileExists(arx + "/cards.001"), !c.card) << "flags " << c.flags;
    if (c.card) {
      EXPECT_EQ(m.getCardArchive()->getHeader().reserve, 128u);
      EXPECT_EQ(m.getCardArchive()->getHeader().volumeSize, 0x500000u);
    }
    if (c.attach) {
      EXPECT_EQ(m.getAttachArchive()->getHeader().volumeSize, 0x7FFFFFFFu);
    }
    ASSERT_EQ(m.closeFiles(), 1);
    EXPECT_FALSE(m.isActive());
    EXPECT_EQ(m.getTextArchive(), nullptr);
  }
}

TEST_F(ModuleTest, ArchivesSurviveReopeningWithTheirDocuments) {
  makeModule("m", 30);
  {
    vsModule m("m/module.mdf", "src", "m/arx", "m/pics", vsOpenCreate);
    ASSERT_EQ(m.openFiles(), 1);
    vsDocArchive* text = m.getTextArchive();
    ASSERT_NE(text, nullptr);
    ASSERT_TRUE(text->updateArchive());
    vMemStream doc;
    doc.writeBlock("text of document 1000", 21);
    ASSERT_TRUE(text->put(&doc, 1000, 0, nullptr, 5000));
    ASSERT_EQ(m.closeFiles(), 1);
  }
  vsModule again("m/module.mdf", "src", "m/arx", "m/pics", vsOpenCreate);
  ASSERT_EQ(again.openFiles(), 1);
  ASSERT_NE(again.getTextArchive(), nullptr);
  vMemStream out;
  ASSERT_TRUE(again.getTextArchive()->get(&out, 1000, nullptr, 5000));
  EXPECT_EQ(out.getContentSize(), 21u);
}

TEST_F(ModuleTest, ArchiveThatFailsToOpenIsNeverDeleted) {
  for (int32_t flags : {0, int32_t(vsOpenCreate)}) {
    const std::string folder = "bad" + std::to_string(flags);
    makeModule(folder, 40 + flags);
    const std::string arx = dir / (folder + "/arx");
    vCreateFolder(arx.c_str());
    const std::string damaged(700, 'x');
    writeFile(arx + "/arxiv.ad", damaged);
    writeFile(arx + "/arxiv.001", "volume bytes");
    vsModule m((folder + "/module.mdf").c_str(), "src", (folder + "/arx").c_str(),
               (folder + "/pics").c_str(), flags);
    EXPECT_EQ(m.openFiles(), 0) << "flags " << flags;
    EXPECT_TRUE(m.isError());
    EXPECT_EQ(m.getTextArchive(), nullptr);
    EXPECT_EQ(readFile(arx + "/arxiv.ad"), damaged) << "flags " << flags;
    EXPECT_EQ(readFile(arx + "/arxiv.001"), "volume bytes");
    m.closeFiles();
  }
}

TEST_F(ModuleTest, NoLoginSessionLeavesTheFilesUntouched) {
  makeModule("m", 50);
  logins.reset(); // no login list in the process
  vsModule m("m/module.mdf", "src", "m/arx", "m/pics", vsOpenCreate);
  EXPECT_EQ(m.openFiles(), 0);
  EXPECT_FALSE(m.isActive());
  EXPECT_FALSE(fileExists(dir / "m/arx/arxiv.ad"));
}

// ---------------------------------------------------------------- databases

TEST_F(ModuleTest, DatabaseOpenWritesDictionariesAndCreatesOnlyMissingFiles) {
  makeModule("m", 60);
  vsModule m("m/module.mdf", "src", "m/arx", "m/pics", vsOpenCreate);
  vStatus sink;

  // The built-in dictionaries, byte for byte.
  ASSERT_EQ(m.getDatabase(dbLaw)->open(&sink), 1) << sink.getText();
  const std::string law = readFile(dir / "m/law.dbd");
  EXPECT_EQ(law, std::string(dbLawDictionary().begin(), dbLawDictionary().end()));
  EXPECT_TRUE(fileExists(dir / "m/mail.d00"));
  std::vector<std::string> problems;
  EXPECT_TRUE(dbCheckIntegrity(CURR_DB, problems)) << (problems.empty() ? "" : problems[0]);

  // A parameter record in its own file.
  std::vector<uint8_t> param(4001, 0);
  param[0] = 3;
  ASSERT_EQ(d_createrecord(lawdb::PARAM, param.data()), 0);
  std::string paramFile;
  ASSERT_EQ(dbFileName(9, paramFile), 0);
  d_closedb();
  const std::string before = readFile(paramFile);
  ASSERT_FALSE(before.empty());

  // The first data file is lost: opening makes it again and keeps the rest.
  // An error the caller already holds survives the open.
  std::remove((dir / "m/mail.d00").c_str());
  sink.setError(erServe, "held", 7);
  ASSERT_EQ(m.getDatabase(dbLaw)->open(&sink), 1);
  EXPECT_EQ(sink.getCode(), uint32_t(erServe));
  EXPECT_EQ(sink.getValue(), 7);
  sink.clearError();
  EXPECT_TRUE(fileExists(dir / "m/mail.d00"));
  EXPECT_EQ(readFile(paramFile), before);
  const uint8_t kind = 3;
  std::vector<uint8_t> read(4001, 0);
  EXPECT_EQ(d_findkeyread(lawdb::PARAMKEY, &kind, read.data()), 0);
  d_closedb();

  ASSERT_EQ(m.getDatabase(dbNav)->open(&sink), 1);
  EXPECT_EQ(readFile(dir / "m/nav.dbd"),
            std::string(dbNavDictionary().begin(), dbNavDictionary().end()));
  EXPECT_TRUE(fileExists(dir / "m/nav.d00"));
  EXPECT_TRUE(dbCheckIntegrity(CURR_DB, problems));
  d_closedb();

  // No dictionary for "doctext", and none written without the right to.
  EXPECT_EQ(m.getDatabase(dbDocText)->open(&sink), 0);
  makeModule("ro", 61);
  vsModule readOnly("ro/module.mdf", "src", "ro/arx", "ro/pics", 0);
  EXPECT_EQ(readOnly.getDatabase(dbLaw)->open(&sink), 0);
  EXPECT_FALSE(fileExists(dir / "ro/law.dbd"));
}

// ---------------------------------------------------------------- the base

// Stores a packed set as the parameter record of a kind.
void storeParam(uint8_t kind, vLongSet& numbers) {
  std::vector<uint8_t> record(4001, 0);
  record[0] = kind;
  ASSERT_EQ(d_createrecord(lawdb::PARAM, record.data()), 0);
  ASSERT_EQ(storeSetToChain(numbers, vsParamSet, record.data()), 1);
}

// Stores the version description as the parameter record of kind 0.
void storeVersion(const std::string& ini) {
  uLongf size = compressBound(uLong(ini.size()));
  std::vector<uint8_t> packed(size);
  ASSERT_EQ(compress2(packed.data(), &size, reinterpret_cast<const Bytef*>(ini.data()),
                      uLong(ini.size()), 6),
            Z_OK);
  ASSERT_LE(size, 4000u);
  std::vector<uint8_t> record(4001, 0);
  std::memcpy(record.data() + 1, packed.data(), size);
  ASSERT_EQ(d_createrecord(lawdb::PARAM, record.data()), 0);
}

TEST_F(ModuleTest, BaseOfTwoModulesThroughTheEntryFunctions) {
  const std::string a = makeModule("a", 101);
  const std::string b = makeModule("b", 102);
  ASSERT_EQ(dbsAddModule(b.c_str(), "b/src", "b/arx", "b/pics", vsOpenCreate), 1);
  ASSERT_EQ(dbsAddModule(a.c_str(), "a/src", "a/arx", "a/pics", vsOpenCreate), 1);
  // The same id again is not added.
  ASSERT_EQ(dbsAddModule(a.c_str(), "x", "x", "x", vsOpenCreate), 1);
  ASSERT_EQ(base()->getCount(), 2);
  EXPECT_EQ(base()->module(0)->getId(), 101);

  dbsSetEnginePath("engine");
  EXPECT_EQ(std::string(dbsGetEnginePath().c_str()), dir / "engine");
  ASSERT_EQ(dbsOpenBase(), 1);
  EXPECT_FALSE(base()->isError()) << base()->getText();
  ASSERT_NE(base()->getOwnSession(), nullptr);

  for (int32_t id : {101, 102}) {
    vsModule* m = base()->findModule(id);
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->isActive());
    EXPECT_NE(dbsGetTextArchive(id), nullptr);
    EXPECT_EQ(dbsGetFinder(id, 5), nullptr);
    // Opening filled the base sort order (0, 0).
    EXPECT_NE(m->findSortOrderExact(0, 0), nullptr);
  }
  EXPECT_EQ(dbsGetTextArchive(999), nullptr);

  // Selecting switches the engine between the modules' databases; both
  // pass the integrity checker.
  vsStorageSession* own = base()->getOwnSession();
  std::vector<std::string> problems;
  for (int32_t id : {101, 102}) {
    for (int32_t n : {int32_t(dbLaw), int32_t(dbNav)}) {
      ASSERT_NE(own->selectModuleDatabase(id, n), 0) << id << "/" << n;
      EXPECT_EQ(vsStorageSession::getCurrentDatabase(), base()->findModule(id)->getDatabase(n));
      EXPECT_TRUE(dbCheckIntegrity(CURR_DB, problems)) << id << "/" << n;
    }
  }
  EXPECT_EQ(own->selectModuleDatabase(999, 0), 0);
  EXPECT_EQ(own->selectModuleDatabase(101, 3), 0);

  EXPECT_EQ(dbsCloseModule(101), 1);
  EXPECT_FALSE(base()->findModule(101)->isActive());
  EXPECT_EQ(dbsCloseModule(999), 1);
  EXPECT_EQ(dbsRemoveModule(101), 1);
  EXPECT_EQ(base()->findModule(101), nullptr);
  EXPECT_EQ(dbsRemoveModule(101), 1);

  dbsCloseBase();
  EXPECT_FALSE(base()->isActive());
  EXPECT_EQ(base()->close(), 1);

  // Reopening the base keeps the files made the first time.
  ASSERT_EQ(dbsOpenBase(), 1);
  EXPECT_NE(base()->findModule(102), nullptr);
  EXPECT_TRUE(fileExists(dir / "b/mail.d00"));
}

TEST_F(ModuleTest, OpenWithoutModulesAndDropsModulesThatCannotOpen) {
  ASSERT_EQ(dbsOpenBase(), 1);
  EXPECT_NE(base()->getOwnSession(), nullptr);
  dbsCloseBase();

  // Missing databases that may not be created: the module is dropped.
  const std::string a = makeModule("a", 201);
  const std::string b = makeModule("b", 202);
  dbsAddModule(a.c_str(), "a/src", "a/arx", "a/pics", 0);
  dbsAddModule(b.c_str(), "b/src", "b/arx", "b/pics", vsOpenCreate);
  ASSERT_EQ(dbsOpenBase(), 1);
  EXPECT_EQ(base()->findModule(201), nullptr);
  EXPECT_NE(base()->findModule(202), nullptr);
}

TEST_F(ModuleTest, OpeningAModuleReadsMasksSortedListAndVersion) {
  const std::string a = makeModule("a", 301);
  dbsAddModule(a.c_str(), "a/src", "a/arx", "a/pics", vsOpenCreate);
  ASSERT_EQ(dbsOpenBase(), 1);
  vsStorageSession* own = base()->getOwnSession();
  vsModule* m = base()->findModule(301);
  ASSERT_NE(m, nullptr);

  // Masks of kinds 2 and 5 in the database, a contents set under MAILPARAM
  // key 1, and a sorted document list.
  ASSERT_NE(own->selectModuleDatabase(301, dbLaw), 0);
  vLongSet all;
  for (uint32_t n = 1000; n < 1400; n += 3) all.add(n);
  storeParam(2, all);
  vLongSet five;
  for (uint32_t n : {1000u, 1003u, 1006u, 2000u}) five.add(n);
  storeParam(5, five);
  {
    std::vector<uint8_t> mail(4071, 0);
    mail[0] = 1;
    ASSERT_EQ(d_createrecord(lawdb::MAILPARAM, mail.data()), 0);
    vLongSet contents;
    for (uint32_t n : {1003u, 1006u, 1009u}) contents.add(n);
    ASSERT_EQ(storeSetToChain(contents, vsMailParamSet, mail.data()), 1);
  }
  const std::string list("\0\0\0\0\xE8\x03\0\0\x01\0\0\0\xEB\x03\0\0\x02\0\0\0", 20);
  writeFile(dir / "a/mailkey.rs1", list);

  // A live session is told that the module changed.
  vsStorageSession other(reinterpret_cast<void*>(1), 1);
  other.setSessionKey(77);
  base()->addSession(&other);
  EXPECT_EQ(base()->getSessionCount(), 1);

  ASSERT_EQ(own->reopenModule(301), 1) << own->getText();
  EXPECT_TRUE(other.isChanged(301));
  vsSortedSet* mask = own->findSortOrder(301, 2);
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(mask->key2, 2);
  EXPECT_TRUE(mask->equals(all));
  vsSortedSet* contents = m->findSortOrderExact(1, 1);
  ASSERT_NE(contents, nullptr);
  EXPECT_EQ(contents->getCount(), 2); // {1003, 1006}: the contents within mask 5
  EXPECT_TRUE(contents->contains(1003));
  EXPECT_FALSE(contents->contains(1009));
  vMemStream* sorted = own->getModuleBufferStream(301);
  ASSERT_NE(sorted, nullptr);
  EXPECT_EQ(sorted->getContentSize(), 16u);
  sorted->seek(0);
  EXPECT_EQ(sorted->readLong(), 1000u);

  // An incompatible version description: the module does not open and the
  // session carries the version message.
  ASSERT_NE(own->selectModuleDatabase(301, dbLaw), 0);
  storeVersion("[DB]\r\nVersion=5\r\n[system0]\r\nsys=vq\r\n[system1]\r\nsys=vx\r\ndefver=9.9\r\n");
  EXPECT_EQ(own->reopenModule(301), 0);
  EXPECT_EQ(own->getCode(), erDbError);
  const std::string text = own->getText();
  EXPECT_NE(text.find(cp("Версия базы данных '")), std::string::npos) << text;
  EXPECT_NE(text.find("(9.9)"), std::string::npos) << text;
  EXPECT_NE(text.find(cp("версией программы 3.2")), std::string::npos) << text;
  EXPECT_FALSE(m->isActive());
  base()->removeSession(&other);
}

// The deflated chain of the engine's current PARAM record, as zlib inflates
// it (the zero padding behind the stream's end is not read).
std::string inflateParamChain(std::vector<uint8_t>& record, int32_t* members) {
  std::string packed(reinterpret_cast<const char*>(record.data() + 1), 4000);
  std::vector<uint8_t> chunk(60);
  *members = 0;
  d_setowner(lawdb::PBIT);
  for (int s = d_firstmemberread(lawdb::PBIT, chunk.data()); s == 0;
       s = d_nextmemberread(lawdb::PBIT, chunk.data())) {
    packed.append(reinterpret_cast<const char*>(chunk.data()), 60);
    ++*members;
  }
  d_ownertocurrent(lawdb::PBIT);
  z_stream z{};
  inflateInit(&z);
  std::string out(1 << 20, '\0');
  z.next_in = reinterpret_cast<Bytef*>(packed.data());
  z.avail_in = uInt(packed.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  const int end = inflate(&z, Z_FINISH);
  out.resize(z.total_out);
  inflateEnd(&z);
  return end == Z_STREAM_END ? out : "inflate failed";
}

TEST_F(ModuleTest, VersionDescriptionStoredIntoItsChainReadsBack) {
  const std::string a = makeModule("a", 302);
  dbsAddModule(a.c_str(), "a/src", "a/arx", "a/pics", vsOpenCreate);
  ASSERT_EQ(dbsOpenBase(), 1);
  vsStorageSession* own = base()->getOwnSession();
  ASSERT_NE(own->selectModuleDatabase(302, dbLaw), 0);

  // A text whose deflated form runs past the owner's 4000 bytes.
  std::mt19937 random(302);
  vsVersionInfo info;
  info.setInt("DB", "Version", 3);
  info.setString("system0", "sys", "vx");
  std::vector<std::string> versions;
  char key[16], value[24];
  for (int j = 0; j < 700; ++j) {
    std::snprintf(value, sizeof value, "%08x.%06x", unsigned(random()),
                  unsigned(random() & 0xFFFFFF));
    std::snprintf(key, sizeof key, "ver%d", j);
    info.setString("system0", key, value);
    versions.push_back(std::string(key) + "=" + value);
  }
  std::vector<uint8_t> record(4001, 0);
  std::vector<uint8_t> chunk(60, 0);
  ASSERT_EQ(d_createrecord(lawdb::PARAM, record.data()), 0);
  ASSERT_TRUE(info.storeToChain(record.data() + 1, lawdb::PARAMBIT, lawdb::PBIT, lawdb::LAWBIT,
                                chunk.data(), 0, 4000, 60));
  uint8_t kind = 0;
  ASSERT_EQ(d_findkey(lawdb::PARAMKEY, &kind), 0);
  ASSERT_EQ(d_readrecord(record.data()), 0);
  int32_t members = 0;
  const std::string text = inflateParamChain(record, &members);
  EXPECT_GT(members, 10);
  EXPECT_NE(text.find("[DB]\r\nVersion=3\r\n"), std::string::npos) << text.substr(0, 200);
  for (const std::string& line : versions)
    ASSERT_NE(text.find(line + "\r\n"), std::string::npos) << line;

  // loadFromChain reads what storeToChain wrote.
  vsVersionInfo back;
  ASSERT_TRUE(back.loadFromChain(record.data() + 1, lawdb::PBIT, chunk.data(), 0, 4000, 60));
  EXPECT_EQ(back.getDbVersion(), 3);
  EXPECT_EQ(std::string(back.getString("system0", "ver699").c_str()),
            versions.back().substr(versions.back().find('=') + 1));

  // A short text afterwards: the old members are gone.
  vsVersionInfo small;
  small.setInt("DB", "Version", 4);
  ASSERT_TRUE(small.storeToChain(record.data() + 1, lawdb::PARAMBIT, lawdb::PBIT, lawdb::LAWBIT,
                                 chunk.data(), 0, 4000, 60));
  ASSERT_EQ(d_readrecord(record.data()), 0);
  EXPECT_NE(inflateParamChain(record, &members).find("Version=4"), std::string::npos);
  EXPECT_EQ(members, 0);
}

// A sorted list "mailkey.rs1": the word 0, then (document, rank) pairs.
std::string sortedList(std::initializer_list<std::pair<uint32_t, uint32_t>> entries) {
  std::string bytes(4, '\0');
  auto put = [&bytes](uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes += char((v >> (8 * i)) & 0xFF);
  };
  for (const auto& [doc, rank] : entries) {
    put(doc);
    put(rank);
  }
  return bytes;
}

TEST_F(ModuleTest, DateOrderMergesTheSortedListsOfDateSortedModules) {
  const std::string a = makeModule("a", 501);
  const std::string b = makeModule("b", 502);
  vCreateFolder((dir / "c").c_str());
  const std::string c = dir / "c/module.mdf";
  // Sorted by a line field: takes no part in the date order.
  writeCp866(c,
             "[Module]\nId=503\nFieldCount=1\n[Module.1]\nSection=K\n[K]\nName=Вид\nID=11\n"
             "FieldType=Line\nSort=1\n");
  for (const char* name : {"a", "b", "c"}) {
    const std::string folder = dir / name;
    dbsAddModule((folder + "/module.mdf").c_str(), (folder + "/src").c_str(),
                 (folder + "/arx").c_str(), (folder + "/pics").c_str(), vsOpenCreate);
  }
  writeFile(dir / "a/mailkey.rs1", sortedList({{1000, 50}, {1001, 70}}));
  writeFile(dir / "b/mailkey.rs1", sortedList({{1000, 60}, {1002, 70}}));
  writeFile(dir / "c/mailkey.rs1", sortedList({{1000, 1}}));
  ASSERT_EQ(dbsOpenBase(), 1);

  vMemStream* order = base()->getDateOrder();
  ASSERT_NE(order, nullptr);
  order->seek(0);
  // (document, module) by date; equal dates by module id.
  const std::pair<uint32_t, uint32_t> expected[] = {
      {1000, 501}, {1000, 502}, {1001, 501}, {1002, 502}};
  ASSERT_EQ(order->getContentSize(), sizeof expected);
  for (const auto& [doc, module] : expected) {
    EXPECT_EQ(order->readLong(), doc);
    EXPECT_EQ(order->readLong(), module);
  }

  // Empty sorted lists: no date order.
  writeFile(dir / "a/mailkey.rs1", "");
  writeFile(dir / "b/mailkey.rs1", "");
  EXPECT_EQ(base()->buildDateSort(), 1);
  EXPECT_EQ(base()->getDateOrder(), nullptr);
}

TEST_F(ModuleTest, SortKeySetsAndSortOrdersOfAModule) {
  makeModule("m", 601);
  vsModule m("m/module.mdf", "src", "arx", "pics", 0);
  vsSortSpec spec;
  spec.setField(0, 10);
  spec.setFileName((dir / "m/cache.srt").c_str());
  writeFile(dir / "m/cache.srt", "cached");
  vsSortSpec* kept = m.findSortSpec(spec);
  ASSERT_NE(kept, nullptr);
  // The same fields and direction find the kept one, whatever the rest says.
  vsSortSpec same(spec);
  same.sortOnShow = 1;
  same.setFileName("");
  EXPECT_EQ(m.findSortSpec(same), kept);
  vsSortSpec reversed(spec);
  reversed.reverse = 0;
  EXPECT_NE(m.findSortSpec(reversed), kept);
  EXPECT_EQ(m.getSortSpecCount(), 2);
  m.clearSortSpecs();
  EXPECT_EQ(m.getSortSpecCount(), 0);
  EXPECT_FALSE(fileExists(dir / "m/cache.srt"));

  EXPECT_EQ(m.findSortOrder(1, 2), nullptr);
  vsSortedSet* first = m.addSortOrder(0, 0);
  vsSortedSet* two = m.addSortOrder(1, 2);
  EXPECT_EQ(m.findSortOrder(1, 2), two);
  EXPECT_EQ(m.findSortOrder(1, 9), first);
  EXPECT_EQ(m.findSortOrderExact(1, 9), nullptr);

  const uint32_t before = m.getLastUse();
  EXPECT_NE(before, 0u);
  m.touch();
  EXPECT_GE(m.getLastUse(), before);
}

TEST_F(ModuleTest, SessionRightsAndChangedModules) {
  vsStorageSession session(reinterpret_cast<void*>(1), 1);
  EXPECT_EQ(session.getModuleRights(5, 0x10000), 0u) << "no list, no rights";
  session.grantAllRights();
  EXPECT_EQ(session.getModuleRights(5, 0x50000), 0x50000u);
  vPrmList rights;
  rights.add(new vPrm(int32_t(0)));
  rights.add(new vPrm(int32_t(0x30000 | 5)));
  rights.add(new vPrm(int32_t(0x10000 | 9)));
  session.setRightsList(&rights, 0);
  EXPECT_EQ(session.getModuleRights(5, 0x20000), 0x20000u);
  EXPECT_EQ(session.getModuleRights(9, 0x20000), 0u);
  EXPECT_EQ(session.getModuleRights(6, 0xFFFF0000), 0u);
  EXPECT_TRUE(session.isChanged(5));
  EXPECT_TRUE(session.takeChanged(9));
  EXPECT_FALSE(session.isChanged(9));
  session.markChanged(9);
  EXPECT_TRUE(session.isChanged(9));

  EXPECT_TRUE(isEqualText("abc", "abc"));
  EXPECT_FALSE(isEqualText("abc", "ABC"));
  EXPECT_FALSE(isEqualText("abc", "abcd"));
}

// An archive folder with a file (or anything not a folder) in its place is
// damage, never an empty archive: the module does not open, and the reason
// names the path, whether the module is opened to read or to write.
TEST_F(ModuleTest, AnArchiveFolderReplacedByAFileIsReportedMissing) {
  for (const int32_t flags : {0, int32_t(vsOpenCreate)}) {
    SCOPED_TRACE("open flags " + std::to_string(flags));
    const std::string name = "m" + std::to_string(flags);
    const std::string path = makeModule(name, 700 + flags);
    vCreateFolder((dir / name).c_str());
    const std::string archive = dir / (name + "/arx");
    writeFile(archive, "not a folder");
    ASSERT_EQ(dbsAddModule(path.c_str(), "src", archive.c_str(), "pics", flags), 1);
    EXPECT_EQ(dbsOpenBase(), 1);
    EXPECT_EQ(base()->getCount(), 0);
    EXPECT_EQ(base()->getCode(), uint32_t(erFileOpen));
    EXPECT_STREQ(base()->getText(), archive.c_str());
    dbsCloseBase();
    base()->clearError();
    while (base()->getCount() > 0) dbsRemoveModule(base()->module(0)->getId());
  }
  // A missing archive folder is made, as a missing archive is.
  const std::string path = makeModule("fresh", 710);
  ASSERT_EQ(dbsAddModule(path.c_str(), "src", (dir / "fresh/arx").c_str(), "pics", vsOpenCreate),
            1);
  EXPECT_EQ(dbsOpenBase(), 1);
  EXPECT_EQ(base()->getCount(), 1);
  EXPECT_FALSE(base()->isError()) << base()->getText();
}

// A description that cannot be this module's is refused when the base opens,
// at once and with a reason that names the file: garbage or an empty file
// (no module number), something that is not a file of its own, or counts far
// beyond what the file holds (each was looped over, billions of times).
TEST_F(ModuleTest, DamagedDescriptionsAreRefusedWithTheirName) {
  const std::string good = makeModule("good", 501);
  struct Case {
    const char* folder;
    std::function<void(const std::string&)> make;
    uint32_t code;
  };
  auto text = [](const std::string& bytes) {
    return [bytes](const std::string& p) { writeFile(p, bytes); };
  };
  const std::string huge = "2147483647";
  const Case cases[] = {
      {"garbage", text(std::string("\x00\xff\x13[Mo\x00dule]\n\x81Id=\xfe", 16)), erFileRead},
      {"empty", text(""), erFileRead},
      {"folder", [](const std::string& p) { vCreateFolder(p.c_str()); }, erFileOpen},
      {"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, erFileOpen},
      {"link", [&](const std::string& p) { ASSERT_EQ(::symlink(good.c_str(), p.c_str()), 0); },
       erFileOpen},
      {"fields", text("[Module]\nId=601\nFieldCount=" + huge + "\n"), erFileRead},
      {"templates", text("[Module]\nId=602\nTemplateCount=" + huge + "\n"), erFileRead},
      {"dictionary",
       text("[Module]\nId=603\nFieldCount=1\n[Module.1]\nName=Kind\nID=11\n"
            "DictionaryItems=2000000000\nDictionaryItems1=a\n"),
       erFileRead},
  };
  for (const Case& c : cases) {
    vCreateFolder((dir / c.folder).c_str());
    const std::string path = dir / (std::string(c.folder) + "/module.mdf");
    c.make(path);
    const auto began = std::chrono::steady_clock::now();
    ASSERT_EQ(dbsAddModule(path.c_str(), "src", "arx", "pics", vsOpenCreate), 1) << c.folder;
    EXPECT_EQ(dbsOpenBase(), 1) << c.folder;
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20)) << c.folder;
    EXPECT_EQ(base()->getCount(), 0) << c.folder;
    EXPECT_EQ(base()->getCode(), c.code) << c.folder;
    EXPECT_STREQ(base()->getText(), path.c_str()) << c.folder;
    dbsCloseBase();
    base()->clearError();
  }

  // The base's own list: a module count beyond its sections is refused.
  writeFile(dir / "base.dts",
            "[Server]\r\nModulesCount=" + huge + "\r\n[Module0]\r\nDBPath=good/module.mdf\r\n");
  EXPECT_EQ(dbsReadConfig(nullptr), 0);
  EXPECT_EQ(base()->getCode(), uint32_t(erFileRead));
  EXPECT_STREQ(base()->getText(), (dir / "base.dts").c_str());
}

// ---------------------------------------------------------------- configuration

TEST_F(ModuleTest, ConfigurationReadAndWrittenBack) {
  const std::string a = makeModule("a", 401);
  makeModule("b", 402);
  writeFile(dir / "program.ini",
            "[DBServer]\r\nEnginePath=engine\r\nBoxPath=box\r\nActivityPath=engine-files\r\n"
            "Port=6006\r\n"
            "[Version]\r\nAllowed=3, 3.2;4.10\r\n");
  writeFile(dir / "base.dts",
            "[Server]\r\nModulesCount=3\r\n"
            "[Module0]\r\nDBPath=a/module.mdf\r\nSrcPath=a/src\r\nArxPath=a/arx\r\n"
            "ImagesPath=a/pics\r\nWeb=0\r\nWebAccessFreeStart=08:30\r\n"
            "[Module1]\r\nActive=0\r\nDBPath=b/module.mdf\r\n"
            "[Module2]\r\nDBPath=missing/module.mdf\r\n");
  // The module's databases exist already (modules of the configuration are
  // opened without the right to create them).
  {
    vsModule maker("a/module.mdf", "a/src", "a/arx", "a/pics", vsOpenCreate);
    vStatus sink;
    ASSERT_EQ(maker.getDatabase(dbLaw)->open(&sink), 1);
    d_closedb();
  }
  vRawArray<uint32_t> versions;
  ASSERT_EQ(dbsReadConfig(&versions), 1);
  EXPECT_EQ(dbsGetPort(), 6006);
  EXPECT_EQ(std::string(dbsGetEnginePath().c_str()), dir / "engine");
  EXPECT_EQ(std::string(dbsGetCommonPath().c_str()), dir / "engine");
  EXPECT_EQ(std::string(dbsGetBoxPath().c_str()), dir / "box");
  // The engine's activity file and logs go where the configuration says.
  EXPECT_EQ(std::string(base()->getActivityFolder().c_str()), dir / "engine-files/");
  EXPECT_TRUE(vFileExists((dir / "engine-files").c_str()));
  ASSERT_EQ(versions.getCount(), 3);
  EXPECT_EQ(versions.at(0), 196608u);
  EXPECT_EQ(versions.at(1), 196610u);
  EXPECT_EQ(versions.at(2), 4u * 65536 + 10);
  ASSERT_EQ(base()->getCount(), 1);
  vsModule* m = base()->findModule(401);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->getWeb(), 0);
  EXPECT_EQ(m->getWebAccessFree(), 1);
  EXPECT_EQ(m->getWebAccessStart(), 8u * 3600 + 30 * 60);

  // Written and read again: the same module with the same folders.
  base()->setConfigFile("written/base.dts");
  vCreateFolder((dir / "written").c_str());
  ASSERT_EQ(base()->writeConfig(), 1);
  dbsCloseBase();
  base()->setProgramFolder((dir / "written").c_str());
  ASSERT_EQ(dbsReadConfig(nullptr), 1);
  ASSERT_EQ(base()->getCount(), 1);
  vsModule* again = base()->findModule(401);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(std::string(again->getDescriptionPath().c_str()), a);
  EXPECT_EQ(std::string(again->getArchivePath().c_str()), dir / "a/arx/");
  EXPECT_EQ(again->getWeb(), 0);
  EXPECT_EQ(again->getWebAccessStart(), 8u * 3600 + 30 * 60);
  EXPECT_EQ(std::string(dbsGetBoxPath().c_str()), dir / "box");
  EXPECT_EQ(std::string(base()->getActivityPath().c_str()), dir / "engine-files");
}

TEST(ModuleVersion, ParseModuleVersion) {
  struct Case {
    const char* text;
    uint32_t value;
  };
  const Case cases[] = {{"3", 196608}, {"3.2", 196610}, {"0.1", 1}, {"10.20", 10 * 65536 + 20}};
  for (const Case& c : cases) EXPECT_EQ(parseModuleVersion(c.text), c.value) << c.text;
}

TEST(VersionInfo, CompatibilityTest) {
  vSetVersionInfo("3, 2, 0, 0", "", "0");
  struct Case {
    const char* ini;
    bool passes;
    const char* dbVersion;
  };
  const Case cases[] = {
      // No database version: passes whatever the sections hold.
      {"[system0]\r\nsys=vx\r\ndefver=1.0\r\n", true, "given"},
      // The "vx" section in second place, with 3.2 among its versions.
      {"[DB]\r\nVersion=2\r\n[system0]\r\nsys=vq\r\n[system1]\r\nsys=vx\r\ndefver=3.1\r\nver0=3."
       "2\r\n",
       true, "3.1"},
      {"[DB]\r\nVersion=2\r\n[system0]\r\nsys=vx\r\ndefver=3.2\r\n", true, "3.2"},
      {"[DB]\r\nVersion=2\r\n[system0]\r\nsys=vx\r\ndefver=3.1\r\nver0=3.3\r\n", false, "3.1"},
      // No section 0: the search ends at once.
      {"[DB]\r\nVersion=2\r\n[system1]\r\nsys=vx\r\ndefver=3.2\r\n", false, ""},
  };
  for (const Case& c : cases) {
    vMemStream text;
    text.writeBlock(c.ini, uint32_t(std::strlen(c.ini)));
    text.seek(0);
    vsVersionInfo info;
    ASSERT_TRUE(info.readFrom(&text));
    vString program("given");
    vString db;
    EXPECT_EQ(info.isCompatible(program, db), c.passes) << c.ini;
    EXPECT_EQ(std::string(db.c_str()), c.dbVersion) << c.ini;
  }
  // copyFrom keeps only the DB and system sections.
  vMemStream text;
  const char* ini = "[DB]\r\nVersion=4\r\n[Other]\r\nx=1\r\n[system3]\r\nsys=vx\r\n";
  text.writeBlock(ini, uint32_t(std::strlen(ini)));
  text.seek(0);
  vIniFile source(&text);
  vsVersionInfo info;
  info.copyFrom(source);
  EXPECT_EQ(info.getDbVersion(), 4);
  EXPECT_EQ(info.findSection("Other"), nullptr);
  EXPECT_NE(info.findSection("system3"), nullptr);
}

} // namespace
