// A list window that goes while its requests still answer, over the real
// roads. The window is built as the workstation's is: it waits while a
// channel answers it, cancels its requests before it goes, and a paint asked
// for "now" paints at once, asking for the rows it misses. Whatever the
// list asks for while its requests are being cancelled (the next portion of
// a selection, the rows above the last one, the sort of its own search's
// result) must not reach the freed window; the sanitizer of the test build
// catches a window touched after it went.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "connect/docserver_fixture.h"
#include "connect/samplephrase.h"
#include "connect/vanswerbridge.h"
#include "connect/vclient.h"
#include "connect/vconnglobals.h"
#include "connect/vdatasource.h"
#include "connect/vinfomodule.h"
#include "connect/vrequestchannel.h"
#include "connect/vshellhooks.h"
#include "foundation/vlongset.h"
#include "foundation/vsystem.h"
#include "lists/vdoclistdescriptor.h"
#include "lists/vlawlistrenderer.h"
#include "lists/vsortparams.h"
#include "samplegen.h"
#include "searchcore/vdocset.h"
#include "searchcore/vsearchcond.h"
#include "storage/vsrequestcode.h"

using namespace docserver_test;

namespace {

class ClosingWindow : public vListHost, public vAnswerTarget {
 public:
  ClosingWindow() : list(*this) {}
  // What the list window does when it goes.
  ~ClosingWindow() override {
    list.stopSort();
    cancelWindowRequests(this);
    list.setDescriptor(nullptr);
  }
  vDrawContext* measureContext() override { return &dc; }
  int32_t clientWidth() override { return 500; }
  int32_t clientHeight() override { return 300; }
  void setScrollBar(int32_t, int32_t) override {}
  void invalidate(bool now) override {
    if (now) list.draw(&dc);
  }
  bool sendRequest(vDocListDescriptor* d, uint8_t code, vPrmList* request, int32_t flags) override {
    return d->request(code, request, this, flags);
  }
  bool isWaiting() override { return isWindowWaiting(this); }
  void cancelRequests() override { cancelWindowRequests(this); }
  bool askYesNo(const vString&) override { return true; }
  bool inProcess(vInfoModule* m) override { return m && m->isLocal(); }
  void onNotify(uint32_t code, const void* value) override {
    list.onAnswer(code, static_cast<const vPrm*>(value));
  }

  vFakeDraw dc;
  CLawListRenderer list;
};

// Another window of the same source, holding a channel of its own.
struct Bystander : vAnswerTarget {
  bool ended = false;
  void onNotify(uint32_t, const void* v) override { ended = ended || v == nullptr; }
};

class ListClose : public ModuleRoadsTest {
 protected:
  void SetUp() override {
    if (sampleBase().empty()) {
      GTEST_FAIL() << "the sample base tool failed";
    }
    setUpModuleRoads(copyBase);
  }

  // A list of many numbers of module 1 (the sample base holds the first
  // twelve; the service answers the others as it does missing documents).
  std::unique_ptr<vDocListDescriptor> manyDocuments(vInfoModule* m, uint8_t kind = 12) {
    auto d = std::make_unique<vDocListDescriptor>(m, kind, nullptr);
    vLongSet numbers;
    for (uint32_t n = 1000; n < 1300; ++n) numbers.add(n);
    d->setContent(new vDocSet(1, &numbers, -1));
    return d;
  }

  // A request of a bystander's: the first 20 rows of the list.
  bool askRows(vDocListDescriptor& d, Bystander& b) {
    auto* list = new vPrmList;
    list->add(new vPrm(int32_t(2)));
    list->add(new vPrm(vListPortion));
    list->add(new vPrm(int32_t(0)));
    list->add(new vPrm(*d.docSet()));
    b.ended = false;
    return d.request(lrRows, list, &b, 0);
  }

  // Waits, without handling a report, until no transport of the source
  // works: what they answered waits in the queue.
  bool transportsIdle(vDataSource& s) {
    for (int i = 0; i < 6000; ++i) {
      bool busy = false;
      for (int32_t c = 0; c < s.channelCount(); ++c)
        if (s.channel(c)->getClient() && s.channel(c)->getClient()->isBusy()) busy = true;
      if (!busy) return true;
      vSleep(5);
    }
    return false;
  }
};

} // namespace

// The list goes at the moment its request's answer waits in the queue, with
// a free channel before its own in the pool (another window's, ended): the
// end it is told of while its requests are cancelled asks for more, and
// that request must be refused, not left to answer a freed window.
TEST_F(ListClose, AListThatGoesWhileItsRequestAnswersIsNeverAnsweredAgain) {
  vInfoModule* m = nearModule.get();
  auto bystanderList = manyDocuments(m);
  int32_t field = 0;
  for (const vSortField& f : vSortFieldsOf(m))
    if (f.sortable && field == 0) field = f.id;
  ASSERT_NE(field, 0);
  // The list's own search: the twelve documents' words.
  auto searchList = [m] {
    auto* params = new vPrmList;
    vNumberCondition texts(2, 1, 0, 0);
    params->add(new vPrm(texts));
    return std::make_unique<vDocListDescriptor>(m, 9, params);
  };
  struct Case {
    const char* name;
    bool ownSearch;
    // Starts the list's request that is still answering when it goes.
    std::function<void(CLawListRenderer&, vDrawContext&)> start;
  } cases[] = {
      {"select all, in portions", false,
       [](CLawListRenderer& list, vDrawContext&) { list.selectAll(true); }},
      {"Ctrl+End, the rows above the last", false,
       [](CLawListRenderer& list, vDrawContext& dc) {
         list.onKey(lkEnd, true);
         list.draw(&dc);
       }},
      {"rows of a paint further down", false,
       [](CLawListRenderer& list, vDrawContext& dc) {
         list.setTopRow(150);
         list.draw(&dc);
       }},
      {"the sort order", false,
       [m, field](CLawListRenderer& list, vDrawContext&) {
         m->getSortSpec().clear();
         m->getSortSpec().setField(0, field);
         list.requestSortOrder();
       }},
      {"its own search", true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m->getSortSpec().clear();
    auto list = c.ownSearch ? searchList() : manyDocuments(m);
    auto* window = new ClosingWindow;
    Bystander bystander;
    if (!c.ownSearch) {
      window->list.setDescriptor(list.get());
      ASSERT_TRUE(vPumpAnswersUntil([&] { return !window->isWaiting(); }, 30000));
      // The bystander takes the pool's first channel, the list a second.
      ASSERT_TRUE(askRows(*bystanderList, bystander));
      c.start(window->list, window->dc);
    } else {
      ASSERT_TRUE(askRows(*bystanderList, bystander));
      window->list.setDescriptor(list.get());
    }
    ASSERT_TRUE(window->isWaiting());
    ASSERT_TRUE(transportsIdle(*near));
    // The bystander's channel is freed first, its answer dropped unread.
    cancelWindowRequests(&bystander);
    ASSERT_FALSE(isWindowWaiting(&bystander));
    delete window;
    EXPECT_FALSE(isWindowWaiting(window)) << "no channel answers the window that went";
    vPumpAnswersUntil([] { return false; }, 300);
  }
  m->getSortSpec().clear();
  EXPECT_TRUE(messages.empty()) << messages.front();
}
