// A request port for the searchforms cores: one recording data source
// registered among the program's data sources (so the window helpers see its
// channels: announced counts, waiting, cancelling) and one module of it.
// A test sets the source's script, drives a core and reads the recorded
// requests; answer items are made from bytes written by hand.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "connect/connect_test_util.h"
#include "connect/vconnglobals.h"
#include "connect/vdatasourcelist.h"
#include "connect/vinfomodulelist.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "searchforms_test_util.h"

namespace searchforms_test {

// The bytes of a hex text ("01 0a00" : blanks ignored).
inline std::string bytesOf(const char* hex) {
  std::string out;
  int high = -1;
  for (const char* p = hex; *p; ++p) {
    int v;
    if (*p >= '0' && *p <= '9')
      v = *p - '0';
    else if (*p >= 'a' && *p <= 'f')
      v = *p - 'a' + 10;
    else
      continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(char(high << 4 | v));
      high = -1;
    }
  }
  return out;
}

// One answer item read from its serialised form (type byte first); null when
// the bytes do not read.
inline std::shared_ptr<vPrm> itemOf(const std::string& bytes) {
  vMemStream m(1024, 1024);
  if (!bytes.empty()) m.writeBlock(bytes.data(), uint32_t(bytes.size()));
  m.seek(0);
  auto item = std::make_shared<vPrm>();
  if (!item->get(&m)) return nullptr;
  return item;
}

class FakePortTest : public connect_test::ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    createGlobalObjects(shell);
    vDataSources()->add(sourceOwned);
    module = fakeModule(source, 1);
    vActiveModules().add(module.get());
  }
  void TearDown() override {
    vPumpAnswersUntil([] { return false; }, 20);
    module.reset();
    vActiveModules().forgetAll();
    destroyGlobalObjects();
    ShellFixture::TearDown();
  }
  // The wire bytes of recorded request i, as hex.
  std::string sentHex(size_t i) {
    return i < source.requests.size() && source.requests[i].list
               ? hexOf(wireOf(*source.requests[i].list))
               : std::string("none");
  }

  RecordingSource* sourceOwned = new RecordingSource(shell);
  RecordingSource& source = *sourceOwned;
  std::unique_ptr<vInfoModule> module;
};

} // namespace searchforms_test
