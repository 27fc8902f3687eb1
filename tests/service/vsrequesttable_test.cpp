// The rights of the request table: every code tried by a session without
// rights, with read only, with write and with administration; each is
// refused or served as the table of rights below (written from the
// protocol's rules, not read from the code) says.
#include <gtest/gtest.h>

#include <set>

#include "foundation/vhandle.h"
#include "foundation/vprogress.h"
#include "service_fixture.h"

using namespace service_test;

namespace {

class RequestRights : public ServiceBase {};

class QuietSink : public vProgressSink {
 public:
  int32_t notify(vStatus*, uint32_t, vProgressArg, vProgressArg, int32_t) override { return 1; }
};

enum Need { N, R, W, A }; // none, read, write, administration

struct Case {
  int32_t code;
  Need need;
};

const Case kCases[] = {
    {1, N},   {9, R},   {10, R},  {11, R},  {12, R},  {14, R},  {15, R},  {17, R},  {18, W},
    {19, A},  {20, A},  {21, A},  {22, A},  {23, W},  {24, W},  {25, W},  {26, W},  {27, N},
    {28, A},  {29, R},  {33, R},  {34, R},  {35, R},  {36, N},  {37, R},  {38, R},  {39, R},
    {40, W},  {41, W},  {42, A},  {52, R},  {53, R},  {55, W},  {56, R},  {57, N},  {58, R},
    {61, R},  {62, R},  {65, R},  {68, R},  {70, A},  {75, N},  {76, A},  {77, A},  {78, N},
    {79, N},  {83, W},  {84, R},  {86, R},  {87, R},  {88, R},  {89, R},  {90, R},  {91, R},
    {92, R},  {93, R},  {94, R},  {95, R},  {96, R},  {97, R},  {98, R},  {99, A},  {100, A},
    {101, R}, {102, R}, {104, W}, {105, A}, {106, R}, {107, A}, {150, R}, {250, R},
};

TEST_F(RequestRights, TheCasesNameEveryCodeOfTheTable) {
  // The protocol's codes the service answers, and the service's handlers:
  // the same codes as the cases.
  int32_t count = 0;
  const vsProtocolRow* rows = vsProtocolRows(count);
  std::set<int32_t> table, handlers, cases;
  for (int32_t i = 0; i < count; ++i)
    if (rows[i].answerer == vsAnswerer::service) table.insert(rows[i].code);
  const vsHandlerRow* handlerRows = vsHandlerRows(count);
  for (int32_t i = 0; i < count; ++i) {
    EXPECT_NE(handlerRows[i].handler, nullptr) << handlerRows[i].code;
    EXPECT_TRUE(handlers.insert(handlerRows[i].code).second) << handlerRows[i].code;
  }
  for (const Case& c : kCases) cases.insert(c.code);
  EXPECT_EQ(table, cases);
  EXPECT_EQ(handlers, cases);
  // Codes answered by others have no handler of the service.
  for (int32_t code : {RQ_CONNECTONLY, RQ_READUSERS, RQ_SERVERSTOP, RQ_FILEGET}) {
    EXPECT_EQ(vsFindRequest(code), nullptr) << code;
    EXPECT_EQ(vsFindHandler(code), nullptr) << code;
  }
}

TEST_F(RequestRights, EachCodeIsRefusedOrServedAsItsRightSays) {
  struct Session {
    const char* name;
    Need holds; // the highest right held in the law module
    std::unique_ptr<vDataSocket> session;
    vPrmList rights;
  };
  Session sessions[4] = {{"no rights", N, nullptr, {}},
                         {"read", R, nullptr, {}},
                         {"write", W, nullptr, {}},
                         {"administration", A, nullptr, {}}};
  const uint32_t bits[4] = {0, vsRightRead, vsRightRead | vsRightEdit,
                            vsRightRead | vsRightEdit | vsRightAdmin};
  for (int32_t i = 0; i < 4; ++i) {
    sessions[i].session = std::make_unique<vDataSocket>(this, 1);
    if (i > 0) {
      // The court module grants everything: rights are per module.
      makeRights(sessions[i].rights, bits[i], vsRightAll);
      sessions[i].session->setRights(&sessions[i].rights, nullptr, nullptr, nullptr, nullptr, 0);
    }
  }
  for (const Case& c : kCases) {
    for (Session& s : sessions) {
      const bool allowed = c.need == N || (c.need == R && s.holds >= R) ||
                           (c.need == W && s.holds >= W) || (c.need == A && s.holds == A);
      auto a = ask(*s.session, kLaw, c.code);
      EXPECT_EQ(a->status == erNoRight, !allowed) << "code " << c.code << ", session with "
                                                  << s.name << ": status " << std::hex << a->status;
      if (!allowed) {
        EXPECT_EQ(uint32_t(a->result), erNoRight | kFailed) << "code " << c.code;
        EXPECT_EQ(a->items.getCount(), 0) << "code " << c.code << ": nothing may run";
        EXPECT_EQ(a->returned, 0);
      }
    }
  }
}

TEST_F(RequestRights, RemoteSessionsCannotNameObjectsOfTheProcess) {
  vDataSocket remote(this, 1);
  remote.grantAllRights();
  remote.setRemote(true);
  // Streams answered as objects of the process.
  EXPECT_EQ(ask(remote, kLaw, RQ_GETDOCTEXTSTREAM)->status, uint32_t(erInProcessOnly));
  EXPECT_EQ(ask(remote, kLaw, RQ_GETATTACHMENTHTTP)->status, uint32_t(erInProcessOnly));
  // A progress sink named by a live handle of this process.
  QuietSink sink;
  vHandleScope<vProgressSink> handle(&sink);
  vPrmList withSink;
  withSink.add(new vPrm(int32_t(handle.get())));
  auto refused = ask(remote, kLaw, RQ_SORTMODULE, withSink);
  EXPECT_EQ(uint32_t(refused->result), erInProcessOnly | kFailed);
  EXPECT_EQ(refused->items.getCount(), 0);
  // Without a handle the request is served.
  vPrmList noSink;
  noSink.add(new vPrm(int32_t(0)));
  auto served = ask(remote, kLaw, RQ_SORTMODULE, noSink);
  EXPECT_EQ(served->result, 1) << std::hex << served->status;
  // In process the same handle is accepted.
  vDataSocket local(this, 1);
  local.grantAllRights();
  EXPECT_EQ(ask(local, kLaw, RQ_SORTMODULE, withSink)->result, 1);
}

} // namespace
