// A sample module base opened for the request service's tests: two
// generated modules ("law" 1, "court" 2), the module base and its login
// list, and helpers that send one request through a session. RoadTest runs
// a suite's requests on either road: through a session of this process, or
// through the document server program serving the same base on loopback.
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
// sink when one is given (a sink only in process: the server's sessions take
// no object of this process). Over a session or a road's session.
template <class Session>
std::unique_ptr<Answer> indexModule(Session& session, int32_t moduleId,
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
  else {
    ADD_FAILURE() << "module " << moduleId << " does not open";
  }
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

// ---- the two roads of a request ----

// How a request reaches the service: a session of this process, or the
// document server program over the same base, through the socket client.
enum class Road { InProcess, DocumentServer };

inline std::string roadName(const ::testing::TestParamInfo<Road>& info) {
  return info.param == Road::InProcess ? "InProcess" : "DocumentServer";
}

// One logged-in session on a road: the requests of one user with every
// right in both modules.
class RoadSession {
 public:
  virtual ~RoadSession() = default;
  // As ask above: the answer's items, its result word and, for a failure,
  // the status the result word carries.
  virtual std::unique_ptr<Answer> ask(int32_t moduleId, int32_t code, const vPrmList& input,
                                      int32_t cached) = 0;
  // After a change made to the base beside the session: the session's
  // module opened again (a server's session comes with a new server).
  virtual void reopenModule(int32_t) {}
};

inline std::unique_ptr<Answer> ask(RoadSession& session, int32_t moduleId, int32_t code,
                                   const vPrmList& input, int32_t cached = 0) {
  return session.ask(moduleId, code, input, cached);
}
inline std::unique_ptr<Answer> ask(RoadSession& session, int32_t moduleId, int32_t code) {
  vPrmList none;
  return session.ask(moduleId, code, none, 0);
}

class InProcessSession : public RoadSession {
 public:
  // A session with every right in every module.
  explicit InProcessSession(void* engine) : socket(engine, 1) { socket.grantAllRights(); }
  // A session with the rights list (item 0 unused, then module | rights).
  InProcessSession(void* engine, const vPrmList& rightsList) : socket(engine, 1) {
    for (int32_t i = 0; i < rightsList.getCount(); ++i) rights.add(new vPrm(*rightsList.getPrm(i)));
    socket.setRights(&rights, nullptr, nullptr, nullptr, nullptr, 0);
  }
  std::unique_ptr<Answer> ask(int32_t moduleId, int32_t code, const vPrmList& input,
                              int32_t cached) override {
    return service_test::ask(socket, moduleId, code, input, cached);
  }
  void reopenModule(int32_t moduleId) override { socket.reopenModule(moduleId); }

 private:
  vPrmList rights;
  vDataSocket socket;
};

// The document server serving a base folder, as far as a suite sees it.
class ServerRoad {
 public:
  virtual ~ServerRoad() = default;
  // A session of the user with every right in both modules, or of the
  // reader (reading module 1 only); null when the login failed.
  virtual std::unique_ptr<RoadSession> login(bool reader = false) = 0;
  // What the server wrote to its output and log, for a failure's message.
  virtual std::string output() = 0;
};

// Defined once in each test binary: the roads its suites run on, and the
// start of the document server over the base folder (null where the binary
// does not reach the server). The service library's own binary runs the
// in-process road; the binary of the connection library runs the other.
std::vector<Road> serviceRoads();
std::unique_ptr<ServerRoad> startServerRoad(const std::string& baseFolder);

// The service base on a road. On the server's road the test process closes
// the base once it is stored and the server program takes it; takeBaseBack
// stops the server and opens the base here again, for checks of what the
// requests left in it, and handOver gives it to a new server. A suite runs
// on every road of its binary as OnRoads<its fixture> (the road is the
// test's parameter); a test that needs the base of this process by nature
// uses the fixture itself, on the in-process road.
class RoadTest : public ServiceBase {
 protected:
  explicit RoadTest(int32_t documents = kDocuments) : ServiceBase(documents) {}

  void SetUp() override {
    ServiceBase::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    stored();
    if (HasFatalFailure()) return;
    if (!onThisProcess()) {
      // The links' databases made here: the server opens the base as it is
      // configured, which makes no database that is missing.
      vsStorageSession* own = dbsGetBase()->getOwnSession();
      ASSERT_TRUE(own->lockBaseRead("test"));
      for (int32_t module : {kLaw, kCourt}) EXPECT_TRUE(own->selectModuleDatabase(module, dbNav));
      own->unlockBaseRead();
    }
    handOver();
  }
  // Called once the base is stored, while it is still open here.
  virtual void stored() {}
  void TearDown() override {
    server.reset();
    ServiceBase::TearDown();
  }

  bool onThisProcess() const { return road == Road::InProcess; }

  // A session of the workstation on the test's road, with every right.
  std::unique_ptr<RoadSession> workstation() {
    if (onThisProcess()) return std::make_unique<InProcessSession>(this);
    std::unique_ptr<RoadSession> s = server ? server->login() : nullptr;
    if (!s) {
      ADD_FAILURE() << "no login at the server\n" << (server ? server->output() : "");
    }
    return s;
  }
  // A session that may read module 1 and nothing more there (no copy,
  // attachment or edit right).
  std::unique_ptr<RoadSession> reader() {
    if (onThisProcess()) {
      vPrmList rights;
      rights.add(new vPrm(int32_t(0)));
      rights.add(new vPrm(int32_t(uint32_t(kLaw) | vsRightRead)));
      return std::make_unique<InProcessSession>(this, rights);
    }
    std::unique_ptr<RoadSession> s = server ? server->login(true) : nullptr;
    if (!s) {
      ADD_FAILURE() << "no login at the server\n" << (server ? server->output() : "");
    }
    return s;
  }

  // The base closed here and served by the document server (a no-op on the
  // in-process road).
  void handOver() {
    if (onThisProcess() || server) return;
    // The login list gives up this process's sessions in the module folders,
    // which the server takes for itself.
    dbsDestroyBase();
    logins.reset();
    resetEngine();
    server = startServerRoad(dir.path());
    ASSERT_NE(server, nullptr) << "the document server does not start";
  }

  // The base open in this process again (a no-op on the in-process road);
  // the server's sessions end with the server.
  void takeBaseBack() {
    if (!server) return;
    server.reset();
    logins = std::make_unique<vsLoginList>();
    openBase();
    if (HasFatalFailure()) return;
    session->unlockBaseRead();
    session = nullptr;
  }

  // Runs f on the base in this process; on the server's road the server
  // stops for it and a new one serves the base afterwards (sessions of the
  // old one are gone: the caller makes new ones).
  template <class F>
  void withBaseHere(F f) {
    ASSERT_NO_FATAL_FAILURE(takeBaseBack());
    f();
    ASSERT_NO_FATAL_FAILURE(handOver());
  }

  Road road = Road::InProcess;
  std::unique_ptr<ServerRoad> server;
};

template <class Fixture>
class OnRoads : public Fixture, public ::testing::WithParamInterface<Road> {
 protected:
  void SetUp() override {
    this->road = this->GetParam();
    Fixture::SetUp();
  }
};

// Runs the suite (an OnRoads fixture) on every road of the binary, as
// "Roads/<suite>.<test>/<road>".
#define VLAW_ON_ROADS(suite)                                                                \
  INSTANTIATE_TEST_SUITE_P(Roads, suite, ::testing::ValuesIn(service_test::serviceRoads()), \
                           service_test::roadName)

} // namespace service_test
