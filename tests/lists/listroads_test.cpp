// A document list over the two real roads: the in-process client over a
// sample base and the document server on loopback with a copy of it. The
// rows come 20 at a time with the names the service gives, alike on both
// roads, and a sort order asked for with request 86 comes back and is used
// by the row requests that follow.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "connect/docserver_fixture.h"
#include "connect/vanswerbridge.h"
#include "connect/vdatasource.h"
#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "connect/vshellhooks.h"
#include "foundation/vlogger.h"
#include "lists/vdoclistdescriptor.h"
#include "lists/vlawlistrenderer.h"
#include "lists/vsortparams.h"
#include "recorddb/dbopen.h"
#include "searchcore/vdocset.h"
#include "storage/vscard.h"
#include "storage/vslogin.h"
#include "storage/vsmodulebase.h"
#include "storage/vsrequestcode.h"

using namespace docserver_test;

namespace {

// A list window without a display: requests go through the descriptor's
// module; one is open from its sending to its end.
class RoadWindow : public vListHost, public vAnswerTarget {
 public:
  RoadWindow() : list(*this) {}
  ~RoadWindow() override { list.setDescriptor(nullptr); }
  vDrawContext* measureContext() override { return &dc; }
  int32_t clientWidth() override { return 500; }
  int32_t clientHeight() override { return 300; }
  void setScrollBar(int32_t, int32_t) override {}
  void invalidate(bool) override {}
  bool sendRequest(vDocListDescriptor* d, uint8_t code, vPrmList* request, int32_t flags) override {
    open = true;
    ++sent;
    if (code == lrRows) ++rowRequests;
    if (!d->request(code, request, this, flags)) open = false;
    return open;
  }
  bool isWaiting() override { return open; }
  void cancelRequests() override {}
  bool askYesNo(const vString&) override { return true; }
  bool inProcess(vInfoModule* m) override { return m && m->isLocal(); }
  void onNotify(uint32_t code, const void* value) override {
    if (!value) open = false;
    list.onAnswer(code, static_cast<const vPrm*>(value));
  }
  // Paints until every row that fits is there (or nothing more comes).
  bool paintUntilQuiet() {
    for (int i = 0; i < 50; ++i) {
      list.draw(&dc);
      if (!open) return true;
      if (!vPumpAnswersUntil([&] { return !open; }, 30000)) return false;
    }
    return !open;
  }

  vFakeDraw dc;
  CLawListRenderer list;
  bool open = false;
  int sent = 0, rowRequests = 0;
};

class ListRoads : public ModuleRoadsTest {
 protected:
  void SetUp() override {
    if (sampleBase().empty()) GTEST_FAIL() << "the sample base tool failed";
    setUpModuleRoads(copyBase);
  }

  // The list of every document of module 1 (1000 and up, as many as the
  // sample base holds).
  std::unique_ptr<vDocListDescriptor> allDocuments(vInfoModule* m) {
    auto d = std::make_unique<vDocListDescriptor>(m, 9, nullptr);
    vLongSet numbers;
    for (uint32_t n = 1000; n < 1012; ++n) numbers.add(n);
    d->setContent(new vDocSet(1, &numbers, -1));
    return d;
  }
  std::vector<std::string> rowNames(CLawListRenderer& r) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < r.rowCount(); ++i)
      out.push_back(r.findRow(i) ? std::string(r.findRow(i)->name.c_str()) : "(missing)");
    return out;
  }
};

} // namespace

TEST_F(ListRoads, RowsAndSortOrderAlikeOnBothRoads) {
  struct Road {
    const char* name;
    vInfoModule* module;
  } roads[] = {{"in process", nearModule.get()}, {"document server", farModule}};
  std::vector<std::string> names, sortedNames;
  // A sortable card field of the module.
  int32_t field = 0;
  for (const vSortField& f : vSortFieldsOf(nearModule.get()))
    if (f.sortable && field == 0) field = f.id;
  for (const Road& road : roads) {
    RoadWindow window;
    auto d = allDocuments(road.module);
    window.list.setDescriptor(d.get());
    ASSERT_EQ(window.list.rowCount(), 12) << road.name;
    ASSERT_TRUE(window.paintUntilQuiet()) << road.name;
    EXPECT_EQ(window.list.loadedCount(), 12) << road.name;
    EXPECT_EQ(window.rowRequests, 1) << road.name << ": one portion of 20 covers 12 rows";
    const std::vector<std::string> got = rowNames(window.list);
    for (const std::string& n : got) EXPECT_FALSE(n.empty() || n == "(missing)") << road.name;
    if (names.empty())
      names = got;
    else
      EXPECT_EQ(got, names) << road.name;

    if (field == 0) continue;
    // The sort order of that field, with the sink in process only.
    road.module->getSortSpec().clear();
    road.module->getSortSpec().setField(0, field);
    window.list.requestSortOrder();
    ASSERT_TRUE(vPumpAnswersUntil([&] { return !window.open; }, 30000)) << road.name;
    ASSERT_NE(window.list.sortOrder(), nullptr) << road.name;
    EXPECT_EQ(window.list.loadedCount(), 0) << road.name << ": rows asked for again";
    ASSERT_TRUE(window.paintUntilQuiet()) << road.name;
    const std::vector<std::string> sorted = rowNames(window.list);
    if (sortedNames.empty())
      sortedNames = sorted;
    else
      EXPECT_EQ(sorted, sortedNames) << road.name;
    road.module->getSortSpec().clear();
  }
  EXPECT_TRUE(messages.empty()) << messages.front();
}
