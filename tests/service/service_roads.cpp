// The service library's own test binary reaches the service in this process
// only: its road suites run there. The connection library's tests run the
// same suites through the document server (tests/connect/serviceroads).
#include "service_fixture.h"

namespace service_test {

std::vector<Road> serviceRoads() {
  return {Road::InProcess};
}

std::unique_ptr<ServerRoad> startServerRoad(const std::string&) {
  return nullptr;
}

} // namespace service_test
