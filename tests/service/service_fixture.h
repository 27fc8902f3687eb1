// A sample module base opened for the request service's tests: two
// generated modules ("law" 1, "court" 2), the module base and its login
// list, and helpers that send one request through a session.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/vlongset.h"
#include "foundation/vlogger.h"
#include "foundation/vprm.h"
#include "foundation/vprogramdir.h"
#include "foundation/vset.h"
#include "foundation/vsystem.h"
#include "foundation/vstream.h"
#include "recorddb/dbdict.h"
#include "recorddb/dbopen.h"
#include "recorddb/dbstatus.h"
#include "recorddb/dbtask.h"
#include "samplegen.h"
#include "service/vdatasocket.h"
#include "service/vsrequesttable.h"
#include "storage/storage_test_util.h"
#include "storage/vslockregistry.h"
#include "storage/vslogin.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"

namespace service_test {

constexpr int32_t kLaw = 1;
constexpr int32_t kCourt = 2;
constexpr uint32_t kFailed = 0x80000000u;

// The answer of one request.
struct Answer {
  int32_t returned = 0;
  int32_t result = 0;
  uint32_t status = 0; // the session's status code afterwards
  vPrmList items;

  bool refused() const { return status == erNoRight || status == erInProcessOnly; }
};

inline std::unique_ptr<Answer> ask(vDataSocket& session, int32_t moduleId, int32_t code,
                                   const vPrmList& input, int32_t cached = 0) {
  auto a = std::make_unique<Answer>();
  a->result = cached;
  a->returned = session.serveRequest(moduleId, code, &input, &a->items, a->result);
  a->status = session.getCode();
  return a;
}

inline std::unique_ptr<Answer> ask(vDataSocket& session, int32_t moduleId, int32_t code) {
  vPrmList none;
  return ask(session, moduleId, code, none);
}

// A rights list: item 0 unused, then module | rights per module.
inline void makeRights(vPrmList& list, uint32_t lawRights, uint32_t courtRights) {
  list.deleteAll();
  list.add(new vPrm(int32_t(0)));
  list.add(new vPrm(int32_t(uint32_t(kLaw) | lawRights)));
  list.add(new vPrm(int32_t(uint32_t(kCourt) | courtRights)));
}

class ServiceBase : public ::testing::Test {
 protected:
  static constexpr int32_t kDocuments = 12;

  void SetUp() override {
    resetEngine();
    vSetVersionInfo("3, 2, 0, 0", "", "0");
    logins = std::make_unique<vsLoginList>();
    vsSampleOptions options;
    options.modules = 2;
    options.documents = kDocuments;
    options.seed = 25;
    generator = std::make_unique<vsSampleGenerator>(options);
    if (!generator->loadProse())
      GTEST_SKIP() << "fortunes-ru is not installed (scripts/install-deps.sh)";
    // The engine's transaction log and activity file go beside the program's
    // log: a log of the test's own keeps them apart from those of tests
    // running at the same time in other processes.
    engineLog = std::make_unique<vLogger>(0, (dir.path() + "/engine").c_str());
    ASSERT_TRUE(generator->writeBase(dir.path().c_str()));
    dbsCreateBase();
    dbsGetBase()->setProgramFolder(dir.path().c_str());
    for (int32_t m = 0; m < 2; ++m) {
      const vsSampleModule& s = generator->getModule(m);
      ASSERT_EQ(dbsAddModule(s.descriptionPath.c_str(), s.sourcePath.c_str(), s.archivePath.c_str(),
                             s.imagesPath.c_str(), vsOpenCreate),
                1);
    }
    ASSERT_EQ(dbsOpenBase(), 1);
    vsStorageSession* own = dbsGetBase()->getOwnSession();
    ASSERT_NE(own, nullptr);
    ASSERT_TRUE(own->lockBaseRead("test"));
    for (int32_t m = 0; m < 2; ++m)
      ASSERT_TRUE(storeGeneratedModule(*generator, m)) << generator->getCode();
    own->unlockBaseRead();
    vsSetConverterFolder(VLAW_BUILD_DIR "/tools");
  }

  void TearDown() override {
    vsSetBaseLockWait(15000);
    vsSetConverterFolder(nullptr);
    dbsDestroyBase();
    logins.reset();
    resetEngine();
    engineLog.reset();
    const std::string programFolder = vProgramFolder(vProgramFolderKind::State);
    d_setlogpath(programFolder.c_str());
    d_settafpath(programFolder.c_str());
    vLongSet::setStart(0);
    vSet::setStart(0);
  }

  static void resetEngine() {
    d_closedb();
    d_clearoption(0x7FFFFFFF);
    d_setoption(3 | DBO_NOTAF);
  }

  // A session of the workstation, with every right in every module.
  std::unique_ptr<vDataSocket> workstation(int32_t kind = 1) {
    auto s = std::make_unique<vDataSocket>(this, kind);
    s->grantAllRights();
    return s;
  }

  storage_test::ScratchDir dir;
  std::unique_ptr<vLogger> engineLog;
  std::unique_ptr<vsLoginList> logins;
  std::unique_ptr<vsSampleGenerator> generator;
};

} // namespace service_test
