// A sample module base opened for the request service's tests: two
// generated modules ("law" 1, "court" 2), the module base and its login
// list, and helpers that send one request through a session.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <functional>
#include <string>
#include <vector>
#include <algorithm>

#include "common/sample_base.h"
#include "foundation/vcodepage.h"
#include "foundation/vhandle.h"
#include "foundation/vlongset.h"
#include "foundation/vprogress.h"
#include "foundation/vprm.h"
#include "foundation/vsystem.h"
#include "foundation/vstream.h"
#include "recorddb/dbcheck.h"
#include "recorddb/dbstatus.h"
#include "samplegen.h"
#include "service/vdatasocket.h"
#include "service/vsrequesttable.h"
#include "storage/storage_test_util.h"
#include "storage/vslockregistry.h"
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

// Request 20: indexes the module's names, texts and links, reporting to the
// sink when one is given.
inline std::unique_ptr<Answer> indexModule(vDataSocket& session, int32_t moduleId,
                                           vProgressSink* sink = nullptr) {
  std::optional<vHandleScope<vProgressSink>> handle;
  if (sink) handle.emplace(sink);
  vPrmList input;
  input.add(new vPrm(int32_t(0)));
  input.add(new vPrm(int32_t(handle ? handle->get() : 0)));
  return ask(session, moduleId, RQ_INDEXMODULE, input);
}

// A rights list: item 0 unused, then module | rights per module.
inline void makeRights(vPrmList& list, uint32_t lawRights, uint32_t courtRights) {
  list.deleteAll();
  list.add(new vPrm(int32_t(0)));
  list.add(new vPrm(int32_t(uint32_t(kLaw) | lawRights)));
  list.add(new vPrm(int32_t(uint32_t(kCourt) | courtRights)));
}

// Records texts (UTF-8) and messages, counts steps and stops when told to.
// Messages are answered with `answer`; a file announcement (a package
// writer's list text) holding `stopAt` is answered "stop".
class RecordingSink : public vProgressSink {
 public:
  int32_t notify(vStatus*, uint32_t code, vProgressArg a, vProgressArg b, int32_t) override {
    switch (code) {
      case PROGRESS_TEXT: {
        vString text;
        vProgressResolveText(a, text);
        texts.push_back(vFromCp1251(text.c_str()));
        flags.push_back(int32_t(b));
        return 1;
      }
      case PROGRESS_MESSAGE: {
        vString text;
        if (b & PROGRESS_MESSAGE_STRING)
          text = *reinterpret_cast<const vString*>(a);
        else
          vProgressResolveText(a, text);
        messages.push_back(vFromCp1251(text.c_str()));
        return answer;
      }
      case PROGRESS_LIST_TEXT: {
        if (stopAt.empty()) return 1;
        vString text;
        vProgressResolveText(a, text);
        return std::string(text.c_str()).find(stopAt) == std::string::npos;
      }
      case PROGRESS_BEGIN:
        totals.push_back(int32_t(a));
        return 1;
      case PROGRESS_STEP:
        ++steps;
        return stopAtStep == 0 || steps < stopAtStep;
      case PROGRESS_SET_POS:
        positions.push_back(int32_t(a));
        return stopAtPosition == 0 || int32_t(positions.size()) < stopAtPosition;
      default:
        return 1;
    }
  }
  bool has(const std::string& utf8) const {
    return std::find(texts.begin(), texts.end(), utf8) != texts.end();
  }
  bool hasMessageStarting(const std::string& utf8) const {
    for (const std::string& m : messages)
      if (m.rfind(utf8, 0) == 0) return true;
    return false;
  }

  int32_t stopAtStep = 0;     // the step that answers 0 (0: none)
  int32_t stopAtPosition = 0; // the position that answers 0 (0: none)
  int32_t answer = 1;         // the answer to every message
  std::string stopAt;         // the announced file that stops packing
  std::vector<std::string> texts;
  std::vector<int32_t> flags;
  std::vector<std::string> messages;
  std::vector<int32_t> totals;
  std::vector<int32_t> positions;
  int32_t steps = 0;
};

// Runs a module operation through the dispatcher, the sink's handle as the
// request's only item.
inline std::unique_ptr<Answer> run(vDataSocket& s, int32_t moduleId, int32_t code,
                                   vProgressSink& sink) {
  vHandleScope<vProgressSink> handle(&sink);
  vPrmList input;
  input.add(new vPrm(int32_t(handle.get())));
  return ask(s, moduleId, code, input);
}

// Runs f with the module's "law" database selected under the base lock, on
// the module base's own session.
inline void onDatabase(int32_t moduleId, const std::function<void()>& f) {
  vsStorageSession* own = dbsGetBase()->getOwnSession();
  ASSERT_TRUE(own->lockBaseRead("test"));
  if (own->checkModule(moduleId) && own->selectModuleDatabase(moduleId, dbLaw))
    f();
  else
    ADD_FAILURE() << "module " << moduleId << " does not open";
  own->unlockBaseRead();
}

// The module's "law" database passes the engine's integrity check.
inline void expectIntact(int32_t moduleId) {
  onDatabase(moduleId, [] {
    std::vector<std::string> problems;
    EXPECT_TRUE(dbCheckIntegrity(CURR_DB, problems)) << (problems.empty() ? "" : problems[0]);
  });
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

// The service base with a box folder ("box" in the base's folder, with its
// "from" folder) and a workstation session with every right.
class BoxServiceBase : public ServiceBase {
 protected:
  void SetUp() override {
    ServiceBase::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    box = dir / "box";
    ASSERT_TRUE(vCreateFolder((box + "/from").c_str()));
    dbsSetBoxPath(box.c_str());
    ws = workstation();
  }
  void TearDown() override {
    ws.reset();
    ServiceBase::TearDown();
  }

  std::string box;
  std::unique_ptr<vDataSocket> ws;
};

} // namespace service_test
