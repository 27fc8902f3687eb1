// A sample module base opened for the request service's tests: two
// generated modules ("law" 1, "court" 2), the module base and its login
// list, and helpers that send one request through a session.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "common/sample_base.h"
#include "foundation/vlongset.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "recorddb/dbstatus.h"
#include "samplegen.h"
#include "service/vdatasocket.h"
#include "service/vsrequesttable.h"
#include "storage/storage_test_util.h"
#include "storage/vslockregistry.h"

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

// The two modules stored; the own session has given the base lock back.
class ServiceBase : public sample_base::SampleBaseTest {
 protected:
  static constexpr int32_t kDocuments = 12;

  explicit ServiceBase(int32_t documents = kDocuments) : SampleBaseTest(2, documents, 25) {}

  void SetUp() override {
    SampleBaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    session->unlockBaseRead();
    session = nullptr;
    vsSetConverterFolder(VLAW_BUILD_DIR "/tools");
  }

  void TearDown() override {
    vsSetBaseLockWait(15000);
    vsSetConverterFolder(nullptr);
    SampleBaseTest::TearDown();
  }

  // A session of the workstation, with every right in every module.
  std::unique_ptr<vDataSocket> workstation(int32_t kind = 1) {
    auto s = std::make_unique<vDataSocket>(this, kind);
    s->grantAllRights();
    return s;
  }
};

} // namespace service_test
