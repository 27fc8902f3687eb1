// The request dispatcher: cached answers, failures that keep their items, the
// base lock's time-out, codes without a handler or a row, the module list,
// and the lock discipline of the requests that hold it differently. Cached
// answers and ill-typed input on both roads (in process, and through the
// document server); the rest holds the base lock, reads the status text or
// the document locks of this process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "common/in_child.h"
#include "foundation/vhandle.h"
#include "foundation/vstring.h"
#include "foundation/vsync.h"
#include "foundation/vthread.h"
#include "users/vuserrights.h"
#include "service_fixture.h"
#include "storage/vscard.h"

using namespace service_test;

namespace {

using Dispatcher = OnRoads<RoadTest>;
using DispatcherInProcess = ServiceBase;

// Holds the base lock on a thread of its own until released.
class LockHolder {
 public:
  LockHolder() {
    worker = std::thread([this] {
      vDataSocket other(this, 1);
      taken = other.lockBaseRead("held by a test") != 0;
      ready = true;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (taken) other.unlockBaseRead();
    });
    while (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~LockHolder() {
    release = true;
    worker.join();
  }
  bool holds() const { return taken; }

 private:
  std::atomic<bool> ready{false}, release{false};
  bool taken = false;
  std::thread worker;
};

TEST_P(Dispatcher, CachedAnswerComesBackAsAMarkAndAnEmptyRecord) {
  auto s = workstation();
  ASSERT_NE(s, nullptr);
  auto first = ask(*s, kLaw, RQ_GETMODULELIST);
  ASSERT_EQ(first->result, 1);
  ASSERT_GT(first->items.getCount(), 0);
  const int32_t sum = int32_t(first->items.checksum());

  auto same = ask(*s, kLaw, RQ_GETMODULELIST, vPrmList(), sum);
  EXPECT_EQ(same->returned, 1);
  EXPECT_EQ(same->result, 0);
  EXPECT_EQ(same->items.getCount(), 0);

  // Another checksum, or none, gives the whole answer again.
  auto other = ask(*s, kLaw, RQ_GETMODULELIST, vPrmList(), sum ^ 1);
  EXPECT_EQ(other->result, 1);
  EXPECT_EQ(other->items.checksum(), uint32_t(sum));
  // An empty answer's checksum, when none is held, still yields 1.
  auto nop = ask(*s, kLaw, RQ_NOP);
  EXPECT_EQ(nop->result, 1);
  EXPECT_EQ(nop->items.getCount(), 0);
}

TEST_F(DispatcherInProcess, FailingHandlerKeepsItsItemsWithTheTopBitSet) {
  auto s = workstation();
  // The backup operation is answered (item 1) but refuses a folder outside
  // the module's: the status travels in the result word and the item stays.
  vPrmList input;
  input.add(new vPrm("/etc"));
  input.add(new vPrm(int32_t(1)));
  input.add(new vPrm(int32_t(0)));
  auto a = ask(*s, kLaw, RQ_BACKUPMODULE, input);
  EXPECT_EQ(a->returned, 0);
  EXPECT_EQ(uint32_t(a->result), erFileOpen | kFailed);
  ASSERT_EQ(a->items.getCount(), 1);
  EXPECT_EQ(a->items.getInt(0), 1);
  // The module base carries the failure for the workstation's error box.
  EXPECT_EQ(dbsGetBase()->getCode(), uint32_t(erServe));
}

TEST_F(DispatcherInProcess, BaseLockTimeOutAnswersZeroAndFails) {
  auto s = workstation();
  vsSetBaseLockWait(150);
  LockHolder holder;
  ASSERT_TRUE(holder.holds());
  auto a = ask(*s, kLaw, RQ_GETMODULELIST);
  EXPECT_EQ(a->returned, 0);
  EXPECT_EQ(uint32_t(a->result), erBaseLockTimeout | kFailed);
  ASSERT_EQ(a->items.getCount(), 1);
  EXPECT_EQ(a->items.getPrm(0)->getType(), vPrm::typeInt);
  EXPECT_EQ(a->items.getInt(0), 0);
  // The document unlock takes the lock under its own name and fails alike,
  // without releasing the lock another thread holds.
  vPrmList doc;
  doc.add(new vPrm(int32_t(1000)));
  auto unlock = ask(*s, kLaw, RQ_UNLOCKDOCUMENT, doc);
  EXPECT_EQ(uint32_t(unlock->result), erBaseLockTimeout | kFailed);
  EXPECT_NE(vsBaseLock().exclusiveOwner(), 0u);
}

TEST_F(DispatcherInProcess, CodesWithoutHandlerOrRow) {
  auto s = workstation();
  struct Case {
    int32_t code;
    uint32_t status;  // expected status
    const char* name; // the request named in the status text, when failing
  };
  const Case cases[] = {
      // The card-field reader answers 150-249 and 251-255; without the
      // document number it refuses the request.
      {150, erBadRequest, "RQ_GETCARDFIELD"},
      {151, erBadRequest, "RQ_GETCARDFIELD"},
      {249, erBadRequest, "RQ_GETCARDFIELD"},
      {251, erBadRequest, "RQ_GETCARDFIELD"},
      {255, erBadRequest, "RQ_GETCARDFIELD"},
      // 250 has a row of its own, which also wants the document number.
      {250, erBadRequest, "RQ_FINDBYKEYWORDS"},
      {0x1FF, erBadRequest, "RQ_GETCARDFIELD"},
      {44, 0, nullptr},
      {71, 0, nullptr},
      {74, 0, nullptr},
      {2, 0, nullptr},
      {149, 0, nullptr},
  };
  for (const Case& c : cases) {
    auto a = ask(*s, kLaw, c.code);
    EXPECT_EQ(a->status, c.status) << "code " << c.code;
    if (c.status == 0) {
      EXPECT_EQ(a->result, 1) << "code " << c.code;
      EXPECT_EQ(a->items.getCount(), 0) << "code " << c.code;
    } else {
      EXPECT_EQ(uint32_t(a->result), c.status | kFailed) << "code " << c.code;
      EXPECT_STREQ(s->getText(), c.name) << "code " << c.code;
    }
  }
}

TEST_P(Dispatcher, ShortOrIllTypedInputFailsWithAClearStatus) {
  auto s = workstation();
  ASSERT_NE(s, nullptr);
  vPrmList text;
  text.add(new vPrm("1000"));
  // Items of the wrong kind where a text or a binary block is wanted.
  vPrmList number;
  number.add(new vPrm(int32_t(1000)));
  vPrmList twoNumbers;
  twoNumbers.add(new vPrm(int32_t(1)));
  twoNumbers.add(new vPrm(int32_t(2)));
  auto block = [] {
    void* bytes = vAlloc(4);
    std::memcpy(bytes, "1000", 4);
    return new vPrm(bytes, 4);
  };
  vPrmList binary;
  binary.add(block());
  binary.add(new vPrm(int32_t(2)));
  vPrmList textThenBinary;
  textThenBinary.add(new vPrm("all"));
  textThenBinary.add(block());
  textThenBinary.add(new vPrm(int32_t(0)));
  textThenBinary.add(new vPrm(int32_t(0)));
  struct Case {
    int32_t code;
    const vPrmList* input;
  };
  vPrmList none;
  const Case cases[] = {{RQ_UNLOCKDOCUMENT, &none},
                        {RQ_UNLOCKDOCUMENT, &text},
                        {RQ_DELETEDOCUMENT, &none},
                        {RQ_MODIFYDOCUMENT, &text},
                        {RQ_LOADDOCUMENT, &none},
                        // 't' given an integer or a binary block
                        {RQ_GETIMAGE, &number},
                        {RQ_GETUPDATE, &twoNumbers},
                        {RQ_GETATTACHMENT, &binary},
                        // 'b' given an integer or a text
                        {RQ_PUTGALLERY, &number},
                        {RQ_MODIFYCARDS, &text},
                        {RQ_GETDOCHIPERDOC, &textThenBinary},
                        {RQ_FINDBYKEYS, &text}};
  for (const Case& c : cases) {
    auto a = ask(*s, kLaw, c.code, *c.input);
    // A client of the server that puts a number where the progress sink's
    // handle goes names an object of the server's process: refused as that.
    const uint32_t refusal =
        !onThisProcess() && c.code == RQ_GETUPDATE ? erInProcessOnly : erBadRequest;
    EXPECT_EQ(uint32_t(a->result), refusal | kFailed) << "code " << c.code;
    EXPECT_EQ(a->items.getCount(), 0) << "code " << c.code;
  }
}

TEST_F(DispatcherInProcess, ModuleListShowsWhatTheSessionMaySee) {
  // A composite module (made of both) and a module whose description is gone.
  const std::string composite = dir / "composite";
  const std::string lost = dir / "lost";
  vCreateFolder(composite.c_str());
  vCreateFolder(lost.c_str());
  storage_test::writeFile(composite + "/all.mdf",
                          "[Module]\r\nId=7\r\nName=All\r\n[InfoShare]\r\nModules=1;2\r\n");
  storage_test::writeFile(lost + "/lost.mdf", "[Module]\r\nId=8\r\nName=Lost\r\n");
  storage_test::writeFile(lost + "/lost.ico", "icon");
  ASSERT_EQ(dbsAddModule((composite + "/all.mdf").c_str(), "", "", "", 0), 1);
  ASSERT_EQ(dbsAddModule((lost + "/lost.mdf").c_str(), "", "", "", 0), 1);
  std::remove((lost + "/lost.mdf").c_str());
  // Files the list sends with the law module, and one it leaves out.
  const std::string lawFolder = generator->getModule(0).folder.c_str();
  storage_test::writeFile(lawFolder + "b.ico", "bb");
  storage_test::writeFile(lawFolder + "a.ico", "a");
  storage_test::writeFile(lawFolder + "demo.sdf", "demo");
  storage_test::writeFile(lawFolder + "other.sdf", "other");

  auto idsOf = [](const vPrmList& items) {
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < items.getCount(); ++i) {
      // Each module: id, name, N and N blocks, then pairs of name and stream.
      ids.push_back(items.getInt(i));
      i += 1;
      i += 1 + items.getInt(i + 1);
      while (i + 1 < items.getCount() && items.getPrm(i + 1)->getType() == vPrm::typeText) {
        i += 2;
        i += items.getInt(i);
      }
    }
    return ids;
  };

  auto all = workstation(1);
  EXPECT_EQ(idsOf(ask(*all, 0, RQ_GETMODULELIST)->items), (std::vector<int32_t>{1, 2}));
  auto kind3 = workstation(3);
  EXPECT_EQ(idsOf(ask(*kind3, 0, RQ_GETMODULELIST)->items), (std::vector<int32_t>{1, 2, 7}));

  vDataSocket reader(this, 1);
  vPrmList rights;
  makeRights(rights, vsRightRead, vsRightEdit);
  reader.setRights(&rights, nullptr, nullptr, nullptr, nullptr, 0);
  auto readable = ask(reader, 0, RQ_GETMODULELIST);
  EXPECT_EQ(idsOf(readable->items), (std::vector<int32_t>{1}));
  reader.setRights(&rights, nullptr, nullptr, nullptr, nullptr, 1);
  EXPECT_EQ(idsOf(ask(reader, 0, RQ_GETMODULELIST)->items), (std::vector<int32_t>{1, 2}));
  vDataSocket nobody(this, 1);
  EXPECT_EQ(ask(nobody, 0, RQ_GETMODULELIST)->items.getCount(), 0);

  // The law module's entry: id, lower-case name, description, then the files
  // in byte order of their paths.
  const vPrmList& items = readable->items;
  ASSERT_GE(items.getCount(), 3);
  EXPECT_EQ(items.getInt(0), kLaw);
  EXPECT_STREQ(items.getText(1), "law");
  const std::string description =
      storage_test::readFile(generator->getModule(0).descriptionPath.c_str());
  vPrmList copy(&items);
  copy.seek(2);
  vMemStream got(0, 4096);
  ASSERT_TRUE(copy.extractStream(&got));
  EXPECT_EQ(got.getSize(), int32_t(description.size()));
  const auto namesAfter = [](const vPrmList& items, int32_t from) {
    std::vector<std::string> names;
    for (int32_t i = from; i < items.getCount(); i += 2 + items.getInt(i + 1))
      names.push_back(items.getText(i));
    return names;
  };
  const int32_t filesFrom = int32_t(copy.getCursor());
  EXPECT_EQ(namesAfter(items, filesFrom), (std::vector<std::string>{"a.ico", "b.ico", "demo.sdf"}));

  // Files made and removed in the folder since are seen at the next request.
  std::remove((lawFolder + "a.ico").c_str());
  storage_test::writeFile(lawFolder + "c.ico", "c");
  storage_test::writeFile(lawFolder + "group.sdf", "g");
  reader.setRights(&rights, nullptr, nullptr, nullptr, nullptr, 0);
  auto later = ask(reader, 0, RQ_GETMODULELIST);
  EXPECT_EQ(namesAfter(later->items, filesFrom),
            (std::vector<std::string>{"b.ico", "c.ico", "demo.sdf", "group.sdf"}));
}

// The module list sends its files as they are at the request, whoever
// changed them: here a child process rewrites them as another program
// sharing the module base would (in place at the same size, replaced by a
// rename, removed). The files are old enough when first sent for the list
// to keep their bytes; each change must still show at the next request.
TEST_F(DispatcherInProcess, ModuleListSendsFilesAsAnotherProcessLeftThem) {
  const std::string lawFolder = generator->getModule(0).folder.c_str();
  const std::string descriptionPath = generator->getModule(0).descriptionPath.c_str();
  const std::string description = storage_test::readFile(descriptionPath.c_str());
  storage_test::writeFile(lawFolder + "a.ico", "icon-1");
  storage_test::writeFile(lawFolder + "b.ico", "other-1");
  // Files changed within the last seconds are read again anyway: these are
  // to be read once and kept.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));

  auto ws = workstation();
  // The law module's items: its description's bytes and each file's.
  const auto sent = [&] {
    auto a = ask(*ws, kLaw, RQ_GETMODULELIST);
    std::map<std::string, std::string> files;
    vPrmList items(&a->items);
    EXPECT_EQ(items.getInt(0), kLaw);
    items.seek(2);
    vMemStream text(0, 4096);
    EXPECT_TRUE(items.extractStream(&text));
    files["(description)"] =
        std::string(reinterpret_cast<const char*>(text.getBuffer()), text.getContentSize());
    // Then pairs of name and stream, up to the next module's id.
    while (int32_t(items.getCursor()) < items.getCount() &&
           items.getPrm(int32_t(items.getCursor()))->getType() == vPrm::typeText) {
      const std::string name = items.getText(int32_t(items.getCursor()));
      items.seek(int32_t(items.getCursor()) + 1);
      vMemStream bytes(0, 4096);
      EXPECT_TRUE(items.extractStream(&bytes));
      files[name] =
          std::string(reinterpret_cast<const char*>(bytes.getBuffer()), bytes.getContentSize());
    }
    return files;
  };
  using testsupport::inChild;
  const auto rewriteInPlace = [](const std::string& path, const std::string& bytes) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(0);
    f.write(bytes.data(), std::streamsize(bytes.size()));
  };

  auto before = sent();
  EXPECT_EQ(before["(description)"], description);
  EXPECT_EQ(before["a.ico"], "icon-1");
  EXPECT_EQ(before["b.ico"], "other-1");
  // Asked again, nothing changed: the same bytes.
  EXPECT_EQ(sent(), before);

  std::string changedDescription = description;
  changedDescription[changedDescription.size() - 1] ^= 0x01;
  struct Case {
    const char* what;
    std::function<void()> change;
    const char* file;
    const char* expected; // null: the file is no longer sent
  };
  const Case cases[] = {
      {"description rewritten in place, same size",
       [&] { rewriteInPlace(descriptionPath, changedDescription); }, "(description)",
       changedDescription.c_str()},
      {"icon rewritten in place, same size", [&] { rewriteInPlace(lawFolder + "a.ico", "icon-2"); },
       "a.ico", "icon-2"},
      {"icon replaced by a rename",
       [&] {
         storage_test::writeFile(lawFolder + "b.new", "other-22");
         std::rename((lawFolder + "b.new").c_str(), (lawFolder + "b.ico").c_str());
       },
       "b.ico", "other-22"},
      {"icon removed", [&] { std::remove((lawFolder + "a.ico").c_str()); }, "a.ico", nullptr},
  };
  for (const Case& c : cases) {
    inChild(c.change);
    auto now = sent();
    if (c.expected)
      EXPECT_EQ(now[c.file], c.expected) << c.what;
    else
      EXPECT_EQ(now.count(c.file), 0u) << c.what;
  }
}

// Requests that read nothing of a module's database leave the engine's
// current database as it is: a switch closes one database and opens
// another, for nothing. A request that reads the module selects its
// database as before, and a module not yet open is opened either way.
TEST_F(DispatcherInProcess, RequestsThatReadNoDatabaseLeaveTheCurrentOne) {
  auto ws = workstation();
  vsModule* law = vsModuleBase::moduleById(kLaw);
  vsModule* court = vsModuleBase::moduleById(kCourt);
  ASSERT_TRUE(law && court);
  const auto current = [] { return vsStorageSession::getCurrentDatabase(); };
  ASSERT_EQ(ask(*ws, kLaw, RQ_SOURCELISTMODULE)->returned, 1);
  ASSERT_EQ(current(), law->getDatabase(dbLaw));
  for (int32_t code : {RQ_NOP, RQ_NOP2, RQ_NOP3, RQ_GETSERVERTIME, RQ_GETMODULELIST}) {
    auto a = ask(*ws, kCourt, code);
    EXPECT_EQ(a->returned, 1) << code;
    EXPECT_EQ(current(), law->getDatabase(dbLaw)) << code;
  }
  ASSERT_EQ(ask(*ws, kCourt, RQ_SOURCELISTMODULE)->returned, 1);
  EXPECT_EQ(current(), court->getDatabase(dbLaw));

  // A module closed meanwhile is opened by a request that reads nothing of
  // it, as by any other.
  ASSERT_TRUE(ws->lockBaseRead("test"));
  law->closeFiles();
  ws->unlockBaseRead();
  ASSERT_EQ(law->getSortOrderCount(), 0);
  EXPECT_EQ(ask(*ws, kLaw, RQ_NOP)->returned, 1);
  EXPECT_GT(law->getSortOrderCount(), 0);
}

TEST_F(DispatcherInProcess, UnlockGivesBackOnlyTheSessionsOwnLockOrAnAdministratorsAny) {
  vsModule* law = dbsGetBase()->findModule(kLaw);
  const vString path = vsCard(1000).getSourcePath(law->getSourcePath().c_str());
  ASSERT_TRUE(storage_test::fileExists(path.c_str()));
  vPrmList rights, adminRights;
  makeRights(rights, vsRightRead | vsRightEdit, 0);
  makeRights(adminRights, vsRightAll, 0);
  vDataSocket owner(this, 1), editor(this, 1), admin(this, 1);
  owner.setSessionKey(11);
  editor.setSessionKey(12);
  admin.setSessionKey(13);
  owner.setRights(&rights, nullptr, nullptr, nullptr, nullptr, 0);
  editor.setRights(&rights, nullptr, nullptr, nullptr, nullptr, 0);
  admin.setRights(&adminRights, nullptr, nullptr, nullptr, nullptr, 0);
  vPrmList doc;
  doc.add(new vPrm(int32_t(1000)));
  auto lockIt = [&](vDataSocket& s) {
    ASSERT_TRUE(s.lockBaseRead("test"));
    EXPECT_EQ(dbsGetBase()->lockDocument(path.c_str(), s.getSessionKey()), 1);
    s.unlockBaseRead();
  };
  auto locked = [&] { return dbsGetBase()->getDocLocks().findLock(path.c_str()) != nullptr; };

  lockIt(owner);
  // Another session's request is answered int 1, as every unlock is, and
  // the holder keeps its lock.
  auto refused = ask(editor, kLaw, RQ_UNLOCKDOCUMENT, doc);
  EXPECT_EQ(refused->result, 1);
  ASSERT_EQ(refused->items.getCount(), 1);
  EXPECT_EQ(refused->items.getInt(0), 1);
  EXPECT_TRUE(locked());
  EXPECT_EQ(dbsGetBase()->getDocLocks().findLock(path.c_str())->getSessionKey(), 11u);
  auto own = ask(owner, kLaw, RQ_UNLOCKDOCUMENT, doc);
  EXPECT_EQ(own->result, 1);
  EXPECT_EQ(own->items.getInt(0), 1);
  EXPECT_FALSE(locked());
  // A document that is not locked answers 1.
  EXPECT_EQ(ask(editor, kLaw, RQ_UNLOCKDOCUMENT, doc)->result, 1);
  lockIt(owner);
  EXPECT_EQ(ask(admin, kLaw, RQ_UNLOCKDOCUMENT, doc)->result, 1);
  EXPECT_FALSE(locked());
  EXPECT_EQ(vsBaseLock().exclusiveOwner(), 0u);
}

TEST_F(DispatcherInProcess, ReleasedLockThatCannotBeRetakenIsNotGivenBack) {
  // A converter that runs until the lock has been taken by another thread.
  const std::string tools = dir / "slowtools";
  vCreateFolder(tools.c_str());
  const std::string marker = dir / "started";
  storage_test::writeFile(tools + "/zunConv", "#!/bin/sh\ntouch '" + marker + "'\nsleep 1\n");
  ASSERT_EQ(::chmod((tools + "/zunConv").c_str(), 0755), 0);
  vsSetConverterFolder(tools.c_str());
  vsSetBaseLockWait(200);

  auto s = workstation();
  std::atomic<bool> release{false}, taken{false};
  std::thread other([&] {
    while (!storage_test::fileExists(marker))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    vDataSocket holder(this, 1);
    taken = holder.lockBaseRead("held while converting") != 0;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (taken) holder.unlockBaseRead();
  });
  auto a = ask(*s, kLaw, RQ_CONVERTDOCUMENT);
  EXPECT_TRUE(taken.load()) << "the lock was free while the converter ran";
  EXPECT_EQ(a->result, 1);
  EXPECT_NE(vsBaseLock().exclusiveOwner(), 0u) << "the other thread still holds the lock";
  release = true;
  other.join();
  EXPECT_EQ(vsBaseLock().exclusiveOwner(), 0u);
}

VLAW_ON_ROADS(Dispatcher);

} // namespace
