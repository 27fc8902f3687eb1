// A long list in a tall window over the document server on loopback: every
// row in sight is read and painted without a click (the rows came twenty at
// a time, and after the first twenty the window waited for a click).
#include <wx/frame.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "connect/docserver_fixture.h"
#include "connect/vanswerbridge.h"
#include "connect/vdatasource.h"
#include "connect/vinfomodule.h"
#include "lists/vdoclistdescriptor.h"
#include "lists/vlawlistrenderer.h"
#include "lists/vlistdocument.h"
#include "lists/vwxlawlistview.h"
#include "searchcore/vdocset.h"
#include "shell/window/wxapp_once.h"
#include "shell/window/wxwait.h"
#include "storage/vsrequestcode.h"

using namespace docserver_test;

namespace {

const std::string& bigBase() {
  static const std::string folder = makeSampleBase("vlaw-listrows", " --docs 60");
  return folder;
}

} // namespace

TEST(ListRows, EveryRowInSightComesWithoutAClick) {
  ASSERT_TRUE(wxtest::start());
  ASSERT_FALSE(bigBase().empty()) << "the sample base tool failed";
  nettest::TempDir scratch;
  const std::string remote = scratch.file("remote");
  ASSERT_TRUE(copyBaseFrom(bigBase(), remote));
  ASSERT_TRUE(writeUsers(remote + "/users.sam"));
  DocServerProcess server;
  ASSERT_TRUE(server.start(remote)) << nettest::readFile(remote + "/docserver.out");
  auto far = std::make_unique<vDataSource>("127.0.0.1", std::to_string(server.port()).c_str());
  far->setConnection("remote", kLogin, kPassword, false, "", "", "", "", false);
  struct Ended : vAnswerTarget {
    bool ended = false;
    void onNotify(uint32_t, const void* v) override { ended = ended || v == nullptr; }
  } modules;
  far->sendRequest(RQ_GETMODULELIST, 0, nullptr, &modules, 0);
  ASSERT_TRUE(wxtest::waitUntil([&] { return modules.ended; }, 30000));
  vInfoModule* module = far->findModule(1);
  ASSERT_TRUE(module);

  // The module's sixty documents in a window a thousand pixels high.
  auto d = std::make_unique<vDocListDescriptor>(module, 9, nullptr);
  vLongSet numbers;
  for (uint32_t i = 0; i < 60; ++i) numbers.add(1000 + i);
  d->setContent(new vDocSet(1, &numbers, -1));
  auto doc = std::make_unique<CLawListDoc>();
  doc->takeDescriptor(std::move(d));
  // The list comes into a frame already up (as into the main frame after a
  // search): nothing else repaints it.
  auto* frame = new wxFrame(nullptr, wxID_ANY, "rows", wxPoint(10, 10), wxSize(600, 1000));
  wxtest::showActive(frame);
  ASSERT_TRUE(wxtest::waitUntil([&] { return frame->IsShownOnScreen(); }));
  wxtest::waitUntil([] { return false; }, 1000);
  auto* view = new CLawListView(frame, std::move(doc));
  view->opener = [](const vOpenRequest&) { return true; };
  view->SetSize(frame->GetClientSize());
  ASSERT_TRUE(wxtest::waitUntil([&] { return view->IsShownOnScreen(); }));
  CLawListRenderer& list = view->renderer();
  ASSERT_TRUE(wxtest::waitUntil([&] { return list.loadedCount() >= 20; }, 30000));
  ASSERT_GT(list.rowCount(), 40);
  // The window holds well over thirty rows: they are read while nobody
  // touches it.
  ASSERT_GT(view->GetClientSize().y, 900);
  EXPECT_TRUE(wxtest::waitUntil([&] { return list.loadedCount() >= 30; }, 30000))
      << list.loadedCount() << " rows read";
  frame->Destroy();
  wxtest::waitUntil([] { return false; }, 200);
  far.reset();
}
