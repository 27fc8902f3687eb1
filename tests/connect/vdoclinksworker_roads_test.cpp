// The phrase search's worker on the two real roads: the in-process client
// over a sample base and the document server on loopback with a copy of it.
// Both forward the same hit blocks in the same order; a window that goes
// while blocks still come stops the worker at its next post, and the
// transport is idle again before its channel goes (the ThreadSanitizer build
// runs this suite).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "connect/docserver_fixture.h"
#include "connect/samplephrase.h"
#include "connect/vanswerbridge.h"
#include "connect/vanswerroutines.h"
#include "connect/vdatasource.h"
#include "connect/vdoclinksworker.h"
#include "connect/vinfomodulelist.h"
#include "connect/vrequestchannel.h"
#include "connect/vshellhooks.h"
#include "foundation/vlongset.h"
#include "protocol/vsprotocol.h"
#include "recorddb/dbopen.h"
#include "searchcore/vdocset.h"
#include "searchcore/vsearchcond.h"
#include "storage/vslogin.h"
#include "storage/vsmodulebase.h"

using namespace docserver_test;

namespace {

struct LinesWindow : vAnswerTarget {
  std::vector<std::string> blocks; // the binary items' bytes
  std::vector<int32_t> ints;
  bool ended = false;
  uint32_t failure = 0;
  int32_t afterClose = 0;
  bool closed = false;
  std::function<void()> onFirstBlock;
  void onNotify(uint32_t, const void* value) override {
    auto* p = static_cast<const vPrm*>(value);
    if (!p) {
      ended = true;
      return;
    }
    if (closed) ++afterClose;
    if (p->getType() == vPrm::typeInt) {
      ints.push_back(p->getInt());
    } else if (p->getType() == vPrm::typeBinary) {
      blocks.emplace_back(static_cast<const char*>(p->getData()), size_t(p->getSize()));
      if (blocks.size() == 1 && onFirstBlock) onFirstBlock();
    }
  }
  void onRequestFailed(uint32_t, uint32_t status) override { failure = status; }
};

class DocLinksRoads : public TwoRoadsTest {
 protected:
  void SetUp() override {
    if (sampleBase().empty()) {
      GTEST_FAIL() << "the sample base tool failed";
    }
    vRegisterDocLinksWorker();
    setUpRoads(copyBase);
  }
  void TearDown() override {
    sources.clear();
    closeRoads();
    vRegisterAnswerRoutine(RQ_GETDOCHIPERDOC, vAnswerRoutine());
  }

  vDataSource& localSource() {
    sources.push_back(
        std::make_unique<vDataSource>("localbase", (local + "/none.dts").c_str(), shell));
    sources.back()->setLocalLogin("local", kLogin, kPassword);
    return *sources.back();
  }
  vDataSource& remoteSource() {
    sources.push_back(
        std::make_unique<vDataSource>("127.0.0.1", std::to_string(server.port()).c_str(), shell));
    sources.back()->setConnection("remote", kLogin, kPassword, false, "", "", "", "", false);
    return *sources.back();
  }

  // Request 12 of the first twelve documents of module 1 with the phrase.
  vPrmList* phraseRequest() {
    const auto generator = sampleBaseGenerator(scratch->file("layout"));
    EXPECT_TRUE(generator);
    if (!generator) return nullptr;
    const std::vector<std::string> words = samplePhrase(*generator, 12);
    EXPECT_EQ(words.size(), 2u);
    vLongSet numbers;
    for (int32_t i = 0; i < 12; ++i) numbers.add(generator->getModule(0).docNo(i));
    vDocSet set(1, &numbers, -1);
    vWordListCondition condition(1, 4);
    condition.options &= ~0x40;
    for (const std::string& w : words) condition.addWord(w.c_str());
    auto* in = new vPrmList;
    in->add(new vPrm(static_cast<vStatus&>(set)));
    in->add(new vPrm(static_cast<vStatus&>(condition)));
    in->add(new vPrm(int32_t(255)));
    return in;
  }

  static bool anyBusy(vDataSource& source) {
    for (int32_t c = 0; c < source.channelCount(); ++c)
      if (vClient* client = source.channel(c)->getClient(); client && client->isBusy()) return true;
    return false;
  }

  std::vector<std::unique_ptr<vDataSource>> sources;
};

} // namespace

TEST_F(DocLinksRoads, BothRoadsForwardTheSameBlocksAndAGoneWindowStopsTheWorker) {
  vDataSource* roads[] = {&localSource(), &remoteSource()};
  const char* names[] = {"in process", "document server"};
  std::vector<std::string> first;
  for (int r = 0; r < 2; ++r) {
    vDataSource& source = *roads[r];
    LinesWindow w;
    ASSERT_TRUE(source.sendRequest(RQ_GETDOCHIPERDOC, 1, phraseRequest(), &w, 0)) << names[r];
    ASSERT_TRUE(vPumpAnswersUntil([&] { return w.ended; }, 60000)) << names[r];
    EXPECT_EQ(w.failure, 0u) << names[r];
    ASSERT_FALSE(w.blocks.empty()) << names[r] << ": the phrase is in a sample text";
    // Each document closes with its percentage, which grows.
    ASSERT_FALSE(w.ints.empty()) << names[r];
    for (size_t i = 1; i < w.ints.size(); ++i)
      if (w.ints[i] >= 0 && w.ints[i - 1] >= 0) {
        EXPECT_LE(w.ints[i - 1], w.ints[i]) << names[r];
      }
    if (first.empty())
      first = w.blocks;
    else {
      EXPECT_EQ(w.blocks, first) << names[r] << ": the same blocks in the same order";
    }
  }

  // The window goes at its first block: nothing more reaches it, the worker
  // stops at its next post and the transport is idle again.
  for (int r = 0; r < 2; ++r) {
    vDataSource& source = *roads[r];
    auto w = std::make_unique<LinesWindow>();
    LinesWindow* window = w.get();
    w->onFirstBlock = [&source, window] {
      window->closed = true;
      for (int32_t c = 0; c < source.channelCount(); ++c)
        if (source.channel(c)->getWindow() == window && !source.channel(c)->isCancelled())
          source.channel(c)->cancel();
    };
    ASSERT_TRUE(source.sendRequest(RQ_GETDOCHIPERDOC, 1, phraseRequest(), w.get(), 0)) << names[r];
    ASSERT_TRUE(vPumpAnswersUntil([&] { return window->closed; }, 60000)) << names[r];
    vPumpAnswersUntil([] { return false; }, 100);
    EXPECT_EQ(window->afterClose, 0) << names[r];
    w.reset();
    ASSERT_TRUE(vPumpAnswersUntil([&] { return !anyBusy(source); }, 30000))
        << names[r] << ": the worker still runs";
  }
  sources.clear();
}
