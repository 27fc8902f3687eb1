// The service's road suites through the document server: the program serves
// the test's base on a loopback port, and each session is a socket client
// logged in as one of the server's users: the tester with every right in the
// modules the suites name, or the reader, who may read module 1 only.
#include <memory>
#include <string>

#include "connect/docserver_fixture.h"
#include "connect/vsclient.h"
#include "foundation/vfilestream.h"
#include "service/service_fixture.h"
#include "users/vsecuserlist.h"

namespace service_test {

namespace {

class RemoteSession : public RoadSession {
 public:
  RemoteSession(int port, const char* login)
      : client(nullptr, "127.0.0.1", port, login, docserver_test::kPassword) {}
  bool connect() { return client.connectNow(); }

  std::unique_ptr<Answer> ask(int32_t moduleId, int32_t code, const vPrmList& input,
                              int32_t cached) override {
    auto a = std::make_unique<Answer>();
    client.clearError();
    client.call(uint8_t(code), moduleId, &input, uint32_t(cached), a->result, a->items);
    // A failure travels as its result word alone: the status is in it.
    a->returned = a->result >= 0 ? 1 : 0;
    a->status = a->result < 0 ? uint32_t(a->result) & ~kFailed : 0;
    return a;
  }

 private:
  vsClient client;
};

class DocumentServer : public ServerRoad {
 public:
  explicit DocumentServer(std::string base) : folder(std::move(base)) {}
  // The server ends as it ends in use, closing its modules and giving up
  // its sessions in their folders, before the test takes the base back; a
  // loaded machine may take more than the usual second for it.
  ~DocumentServer() override { process.process().stop(30000); }
  bool start() {
    // The box is the base's "box", where the suites put what the server is
    // to find there.
    return writeUsers() && process.start(folder, "", folder + "/box/");
  }
  std::unique_ptr<RoadSession> login(bool reader) override {
    auto s = std::make_unique<RemoteSession>(
        process.port(), reader ? docserver_test::kReader : docserver_test::kLogin);
    if (!s->connect()) return nullptr;
    return s;
  }
  // The server's users: the tester (a super user) with every right in the
  // modules 1 to 9, which the suites name, and the reader with reading in
  // module 1.
  bool writeUsers() {
    vSetPasswordIterations(2000);
    vSecUserList list;
    auto* t = new vSecUser;
    t->setFields(docserver_test::kLogin, "Test user", "", 5, 1, "VP", 1);
    t->setPassword(docserver_test::kPassword);
    for (int32_t module = 1; module <= 9; ++module)
      t->setModuleRights(module, true, true, true, true, true);
    auto* r = new vSecUser;
    r->setFields(docserver_test::kReader, "Reader", "", 5, 0, "VP", 2);
    r->setPassword(docserver_test::kPassword);
    r->setModuleRights(1, true, false, false, false, false);
    list.add(t);
    list.add(r);
    vFileStream f;
    return f.openWrite((folder + "/users.sam").c_str()) && list.put(&f) && f.close();
  }

  std::string output() override {
    return nettest::readFile(folder + "/docserver.out") +
           nettest::readFile(folder + "/docserver.log");
  }

 private:
  std::string folder;
  docserver_test::DocServerProcess process;
};

} // namespace

std::vector<Road> serviceRoads() {
  return {Road::DocumentServer};
}

std::unique_ptr<ServerRoad> startServerRoad(const std::string& baseFolder) {
  auto server = std::make_unique<DocumentServer>(baseFolder);
  if (!server->start()) {
    ADD_FAILURE() << server->output();
    return nullptr;
  }
  return server;
}

} // namespace service_test
