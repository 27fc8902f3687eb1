// The service's road suites through the document server: the program serves
// the test's base on a loopback port, and each session is a socket client
// logged in as a user of the server's fixture: the tester with every right
// in both modules, or the reader, who may read module 1 only.
#include <memory>
#include <string>

#include "connect/docserver_fixture.h"
#include "connect/vsclient.h"
#include "service/service_fixture.h"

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
  bool start() {
    return docserver_test::writeUsers(folder + "/users.sam") && process.start(folder);
  }
  std::unique_ptr<RoadSession> login(bool reader) override {
    auto s = std::make_unique<RemoteSession>(
        process.port(), reader ? docserver_test::kReader : docserver_test::kLogin);
    if (!s->connect()) return nullptr;
    return s;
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
