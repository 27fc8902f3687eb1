// One suite over three backends: the scripted module (the sample generator's
// body deflated by zlib), the in-process client over a sample base made by
// the sample base tool, and the document server on loopback. A document's
// text, its card and its back links reach the panes the same way on each;
// the text equals the generator's body read directly (a road that shares
// neither transport nor loader), and a text answered from the channel's
// cache arrives batch by batch and stops when the channel is cancelled.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "connect/docserver_fixture.h"
#include "connect/vanswerbridge.h"
#include "connect/vcentralusers.h"
#include "connect/vdatasource.h"
#include "connect/vinfomodulelist.h"
#include "connect/vrequestchannel.h"
#include "connect/vshellhooks.h"
#include "docwindows/vdoctextdescriptor.h"
#include "docwindows/vdocstyles.h"
#include "docwindows/vloaders.h"
#include "docwindows/vmoduletextdescriptor.h"
#include "docwindows/vtextloader.h"
#include "docwindows/vtextrenderer.h"
#include "docwindows/vloaders.h"
#include "protocol/vsprotocol.h"
#include "docwindows_test_util.h"
#include "foundation/vhandle.h"
#include "foundation/vlogger.h"
#include "foundation/vstream.h"
#include "foundation/vsystem.h"
#include "recorddb/dbdict.h"
#include "recorddb/dbopen.h"
#include "recorddb/dbtables.h"
#include "storage/vslogin.h"
#include "storage/vsmodulebase.h"
#include "storage/vsrequestcode.h"
#include "connect/samplephrase.h"
#include "view/vhtmlreader.h"
#include "view/vobject.h"

using namespace docserver_test;
using namespace docwindows_test;

namespace {

// What a pane showed: the text's paragraphs (the withheld block first, marked
// "withheld: "), then the card's rows.
std::vector<std::string> textLines(vTextRenderer& r) {
  std::vector<std::string> out;
  if (vElementList* w = r.withheldList())
    for (int32_t i = 0; i < w->getCount(); ++i) out.push_back("withheld: " + textOf(w->at(i)));
  for (int32_t i = 0; i < r.paragraphCount(); ++i) out.push_back(textOf(r.paragraph(i)));
  return out;
}

// The generator's body of a document read directly, split as the renderer
// splits it.
std::vector<std::string> bodyLines(const std::string& body) {
  vMemStream in(4096, 4096);
  in.writeBlock(body.data(), uint32_t(body.size()));
  in.seek(0);
  vParagraphStyle* styles[7];
  vDocReaderStyles(styles);
  vHtmlReader reader(&in, styles, false);
  std::vector<std::string> out;
  bool collecting = true;
  int32_t status = 0;
  while (vParagraph* raw = reader.next(status)) {
    std::unique_ptr<vParagraph> p(raw);
    if (collecting && vHasNamedAnchor(p.get())) collecting = false;
    out.push_back((collecting ? "withheld: " : "") + textOf(p.get()));
  }
  return out;
}

class Backends : public ModuleRoadsTest {
 protected:
  void SetUp() override {
    if (showcaseBase().empty()) {
      GTEST_FAIL() << "the sample base tool failed";
    }
    vRegisterTextLoaders();
    setUpModuleRoads(copyShowcase);
  }
  // The renderers go first; picture loads they leave open end with the
  // answers to their cancelled requests, before the roads go.
  void TearDown() override {
    descriptors.clear();
    vPumpAnswersUntil([] { return CPictureLoadDlg::objectCount() == 0; }, 10000);
    ModuleRoadsTest::TearDown();
  }

  // Shows a descriptor of the module in a new pane and waits for its end.
  std::unique_ptr<FakePane> show(vViewDescriptor& d) {
    auto pane = std::make_unique<FakePane>();
    pane->shown = &d;
    d.show(pane.get(), false);
    EXPECT_TRUE(vPumpAnswersUntil([&] { return pane->ended; }, 30000));
    return pane;
  }

  vModuleTextDescriptor* text(vInfoModule* m, int32_t doc) {
    auto* params = new vPrmList;
    params->add(new vPrm(doc));
    params->add(new vPrm(""));
    descriptors.push_back(std::make_unique<vModuleTextDescriptor>(m, vkDocText, params));
    return static_cast<vModuleTextDescriptor*>(descriptors.back().get());
  }

  std::vector<std::unique_ptr<vViewDescriptor>> descriptors;
};

} // namespace

TEST_F(Backends, TextCardAndBackLinksAlikeOnEveryBackend) {
  const auto made = sampleBaseGenerator(scratch->file("layout"));
  ASSERT_TRUE(made);
  vsSampleGenerator& generator = *made;

  // A document that other documents link to (asked of the service alone).
  struct Count : vAnswerTarget {
    int32_t records = -1;
    bool ended = false;
    void onNotify(uint32_t, const void* value) override {
      auto* p = static_cast<const vPrm*>(value);
      if (!p)
        ended = true;
      else if (p->getType() == vPrm::typeBinary && p->getSize() >= 4)
        records = *static_cast<const int32_t*>(p->getData());
    }
  };
  int32_t doc = 0;
  for (int32_t i = 0; i < 12 && doc == 0; ++i) {
    Count count;
    auto* in = new vPrmList;
    in->add(new vPrm(int32_t(generator.getModule(0).docNo(i))));
    ASSERT_TRUE(nearModule->request(RQ_GETDOCBACKLINKS, in, &count, 0));
    ASSERT_TRUE(vPumpAnswersUntil([&] { return count.ended; }, 30000));
    if (count.records > 0) doc = int32_t(generator.getModule(0).docNo(i));
  }
  std::vector<std::string> backLinks;
  ASSERT_NE(doc, 0) << "no sample document has back links";
  const int32_t index = doc - int32_t(generator.getModule(0).firstDocNo);
  const std::string body = generator.makeBody(0, index);
  const std::vector<std::string> expected = bodyLines(body);
  ASSERT_GT(expected.size(), 3u);

  ScriptedSource scripted;
  auto scriptedModule1 = scriptedModule(scripted, 1);
  scripted.script[RQ_GETDOCTEXT].reset(rawTextAnswer(body, 4096));

  struct Backend {
    const char* name;
    vInfoModule* module;
  } backends[] = {
      {"scripted", scriptedModule1.get()},
      {"in process", nearModule.get()},
      {"document server", farModule},
  };
  std::vector<std::string> cards;
  for (const Backend& b : backends) {
    vModuleTextDescriptor* d = text(b.module, doc);
    auto pane = show(*d);
    EXPECT_EQ(pane->failure, 0u) << b.name;
    auto* r = static_cast<vTextRenderer*>(d->renderer());
    EXPECT_EQ(textLines(*r), expected) << b.name;
    EXPECT_TRUE(r->isComplete()) << b.name;
    if (b.module == scriptedModule1.get()) continue;

    // Back links placed the same way.
    pane->ended = false;
    auto* in = new vPrmList;
    in->add(new vPrm(doc));
    ASSERT_TRUE(b.module->request(RQ_GETDOCBACKLINKS, in, pane.get(), 0)) << b.name;
    ASSERT_TRUE(vPumpAnswersUntil([&] { return pane->ended; }, 30000)) << b.name;
    EXPECT_GT(textLines(*r).size(), expected.size()) << b.name << ": back-link paragraphs";
    if (backLinks.empty())
      backLinks = textLines(*r);
    else {
      EXPECT_EQ(textLines(*r), backLinks) << b.name;
    }

    // The card.
    auto* params = new vPrmList;
    params->add(new vPrm(doc));
    descriptors.push_back(std::make_unique<vDocTextDescriptor>(b.module, vkDocCard, params));
    auto cardPane = show(*descriptors.back());
    vDescriptorRenderer* card = descriptors.back()->renderer();
    ASSERT_EQ(card->paragraphCount(), 3) << b.name;
    cards.push_back(textOf(card->paragraph(1)));
  }
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(cards[0], cards[1]);
  EXPECT_FALSE(cards[0].empty());
  EXPECT_TRUE(messages.empty()) << messages.front();
}

TEST_F(Backends, ACachedTextArrivesBatchByBatchAndStopsOnCancel) {
  // A remote source that keeps answers: the second request of a text is
  // answered from the cache (the server only confirms its checksum).
  far->setConnection("remote", kLogin, kPassword, false, "", "", "", "", true);
  FakePane list;
  far->sendRequest(RQ_GETMODULELIST, 0, nullptr, &list, 0);
  ASSERT_TRUE(vPumpAnswersUntil([&] { return list.ended; }, 30000));
  vInfoModule* m = far->findModule(1);
  ASSERT_NE(m, nullptr);
  const int32_t doc = kLargeDoc;
  vModuleTextDescriptor* first = text(m, doc);
  auto firstPane = show(*first);
  const auto whole = textLines(*static_cast<vTextRenderer*>(first->renderer()));
  ASSERT_GT(whole.size(), 3u);

  // Again, counting the turns of the answer queue the batches need; the
  // status bar's progress goes through the cached items one by one.
  vModuleTextDescriptor* second = text(m, doc);
  auto pane = std::make_unique<FakePane>();
  pane->shown = second;
  std::vector<std::pair<int32_t, int32_t>> steps;
  int32_t progressEnds = 0;
  shell->progressStep = [&](vAnswerTarget* w, int32_t at, int32_t total) {
    if (w == pane.get()) steps.push_back({at, total});
  };
  shell->progressEnd = [&](vAnswerTarget* w) {
    if (w == pane.get()) ++progressEnds;
  };
  second->show(pane.get(), false);
  int32_t turns = 0;
  while (!pane->ended && turns < 100000) {
    vAnswerQueue::current()->pump(20);
    ++turns;
  }
  shell->progressStep = nullptr;
  shell->progressEnd = nullptr;
  EXPECT_TRUE(pane->ended);
  ASSERT_FALSE(steps.empty());
  const int32_t items = steps.back().second;
  EXPECT_GT(items, 2);
  EXPECT_EQ(steps.back().first, items);
  int32_t last = 0;
  for (const auto& [at, total] : steps) {
    if (at == 0) continue; // the request's own start
    EXPECT_EQ(total, items);
    EXPECT_EQ(at, last + 1);
    last = at;
  }
  EXPECT_GE(progressEnds, 1);
  // One batch per turn: the event loop runs between them.
  EXPECT_GT(turns, 20);
  EXPECT_EQ(textLines(*static_cast<vTextRenderer*>(second->renderer())), whole);

  // A third time, cancelled after the first batch: nothing more arrives.
  vModuleTextDescriptor* third = text(m, doc);
  auto cancelled = std::make_unique<FakePane>();
  cancelled->shown = third;
  third->show(cancelled.get(), false);
  auto* r = static_cast<vTextRenderer*>(third->renderer());
  ASSERT_TRUE(vPumpAnswersUntil(
      [&] {
        return r->paragraphCount() + (r->withheldList() ? r->withheldList()->getCount() : 0) > 0 ||
               cancelled->ended;
      },
      30000));
  int32_t channels = 0;
  for (int32_t c = 0; c < far->channelCount(); ++c)
    if (far->channel(c)->getWindow() == cancelled.get()) {
      far->channel(c)->cancel();
      ++channels;
    }
  const int32_t shown = r->paragraphCount();
  vPumpAnswersUntil([] { return false; }, 200);
  EXPECT_EQ(channels, 1);
  EXPECT_EQ(r->paragraphCount(), shown) << "no batch after the cancel";
  EXPECT_LT(shown, int32_t(whole.size()));
  EXPECT_EQ(vHandleRegistry::size(), 0u);
}

TEST_F(Backends, ContentsBlockACardWithoutTextAndAFailure) {
  for (vInfoModule* m : {nearModule.get(), farModule}) {
    vModuleTextDescriptor* d = text(m, kContentsDoc);
    auto pane = show(*d);
    auto* r = static_cast<vTextRenderer*>(d->renderer());
    ASSERT_NE(r->withheldList(), nullptr);
    EXPECT_EQ(r->withheldList()->getCount(), 6);
    EXPECT_EQ(r->findAnchor("h1"), 0) << "the text starts at the first heading";

    auto* params = new vPrmList;
    params->add(new vPrm(kContentsDoc));
    descriptors.push_back(std::make_unique<vModuleTextDescriptor>(m, vkDocContents, params));
    auto contentsPane = show(*descriptors.back());
    auto* contents = static_cast<vTextRenderer*>(descriptors.back()->renderer());
    ASSERT_EQ(contents->paragraphCount(), 6);
    EXPECT_EQ(contents->paragraph(0)->treeItem()->getLevel(), 1);
    EXPECT_EQ(contents->paragraph(1)->treeItem()->getLevel(), 2);
    EXPECT_TRUE(contents->paragraph(0)->treeItem()->getHasChildren());
    EXPECT_EQ(textOf(contents->paragraph(0)), cp("Раздел I. Общие положения"));

    vModuleTextDescriptor* empty = text(m, kCardOnlyDoc);
    auto emptyPane = show(*empty);
    EXPECT_EQ(empty->renderer()->paragraphCount(), 0);
    auto* cardParams = new vPrmList;
    cardParams->add(new vPrm(kCardOnlyDoc));
    descriptors.push_back(std::make_unique<vDocTextDescriptor>(m, vkDocCard, cardParams));
    auto cardPane = show(*descriptors.back());
    EXPECT_EQ(descriptors.back()->renderer()->paragraphCount(), 3);
  }

  // A module the service does not have: the in-process worker posts only
  // its failure, the server refuses; the pane keeps what it has (nothing).
  vInfoModule* remoteMissing = new vInfoModule(77, far.get());
  far->add(remoteMissing);
  vModuleTextDescriptor* d = text(remoteMissing, 1000);
  auto failed = show(*d);
  EXPECT_NE(failed->failure, 0u);
  EXPECT_EQ(d->renderer()->paragraphCount(), 0);
  FakePane pane;
  auto* in = new vPrmList;
  in->add(new vPrm(int32_t(1000)));
  near->sendRequest(RQ_GETDOCTEXT, 77, in, &pane, 0);
  ASSERT_TRUE(vPumpAnswersUntil([&] { return pane.ended; }, 30000));
  EXPECT_NE(pane.failure, 0u);
  EXPECT_EQ(vHandleRegistry::size(), 0u);
  messages.clear();
}

TEST_F(Backends, AnAttachmentDownloadsTheRequestToolsBytesOnBothRoads) {
  vsSampleOptions options;
  options.modules = 2;
  options.documents = 12;
  options.seed = 31;
  vsSampleGenerator generator(options);
  ASSERT_TRUE(generator.layout(scratch->file("layout").c_str()));
  const vsSampleModule& m = generator.getModule(0);
  ASSERT_FALSE(m.attachments.empty());
  const vsSampleAttachment& a = m.attachments[0];
  const int32_t doc = int32_t(m.docNo(a.index));
  const std::string link = a.link.c_str();
  const std::string name = link.substr(link.find_last_of('/') + 1);

  // The request tool over the document server's wire.
  const std::string saved = scratch->file("attachment.bin");
  const std::string out = scratch->file("vlawreq.out");
  const std::string cmd =
      std::string("VLAW_PASSWORD='") + kPassword + "' " VLAW_BUILD_DIR "/tools/vlawreq 127.0.0.1 " +
      std::to_string(server.port()) + " " + kLogin + " raw 84 " + std::to_string(m.id) +
      " t:" + name + " i:" + std::to_string(doc) + " --save " + saved + " > " + out + " 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << nettest::readFile(out);
  const std::string tool = nettest::readFile(saved);
  EXPECT_EQ(tool, a.bytes) << "the generator's file";

  struct Backend {
    const char* name;
    vInfoModule* module;
  } backends[] = {{"in process", nearModule.get()}, {"document server", farModule}};
  for (const Backend& b : backends) {
    SCOPED_TRACE(b.name);
    vActiveModules().remove(nearModule.get());
    vActiveModules().remove(farModule);
    vActiveModules().add(b.module);
    // The fixture's modules are not activated through a login: they get the
    // rights an activation would give (each service checks its own).
    if (!b.module->canAttach()) {
      b.module->setFlags(b.module->getFlags() | uint32_t(vsRightRead | vsRightAttach));
      if (!b.module->getSession()) b.module->setSession(vRemoteSessionMarker());
    }
    vAttachElement element(link.c_str(), nullptr, 0);
    element.setSourceId(doc);
    vFileLoadPort port; // declines to open the file
    vFileLoad load(nullptr, &element, &port);
    bool finished = false;
    load.onFinished = [&] { finished = true; };
    ASSERT_TRUE(load.start());
    ASSERT_TRUE(vPumpAnswersUntil([&] { return finished; }, 30000));
    const std::string path = load.downloadedPath().c_str();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(nettest::readFile(path), tool);
    std::remove(path.c_str());
    vActiveModules().remove(b.module);
  }
}
