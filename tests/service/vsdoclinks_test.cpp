// The link lists of a document (codes 37, 93 and 98) through the dispatcher
// on the two-module sample base, after request 20 made both link indexes:
// every document's list against the links a regular expression of the test
// finds in the stored texts (links between the modules included), with the
// names filled in; the document's own record of code 93; dangling links.
// The lists on both roads: in process, and through the document server.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>

#include "common/link_oracle.h"
#include "foundation/vcodepage.h"
#include "foundation/vhandle.h"
#include "search/vslinkfinder.h"
#include "searchcore/vslncore.h"
#include "service/service_fixture.h"
#include "storage/vsdocarchive.h"
#include "storage/vsdocstore_fixture.h"
#include "storage/vsmodulebase.h"

namespace {

using link_oracle::End;
using service_test::ask;
using service_test::kCourt;
using service_test::kLaw;

class DocLinksBase : public service_test::RoadTest {
 protected:
  void SetUp() override {
    RoadTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ws = workstation();
    ASSERT_NE(ws, nullptr);
    for (int32_t module : {kLaw, kCourt}) {
      docstore_test::TextSink sink;
      auto indexed = service_test::indexModule(*ws, module, onThisProcess() ? &sink : nullptr);
      ASSERT_EQ(indexed->result, 1) << std::hex << indexed->status;
      if (onThisProcess()) {
        ASSERT_TRUE(sink.has(vToCp1251("Индексация ссылок успешно завершена."))) << module;
      }
    }
  }
  void TearDown() override {
    ws.reset();
    RoadTest::TearDown();
  }
  void stored() override { storedTexts = readTexts(); }

  // The stored texts of both modules, as the base holds them once stored.
  const std::map<End, std::string>& texts() const { return storedTexts; }
  std::map<End, std::string> readTexts() {
    std::map<End, std::string> out;
    for (int32_t m = 0; m < 2; ++m) {
      const vsSampleModule& module = generator->getModule(m);
      vsDocArchive* archive = dbsGetBase()->findModule(module.id)->getTextArchive();
      for (int32_t i = 0; i < module.documents; ++i) {
        vMemStream body(4096, 4096);
        vStatus status;
        if (!archive->get(&body, module.docNo(i), &status, vInfinite)) continue;
        out[{uint32_t(module.id), module.docNo(i)}].assign(
            reinterpret_cast<const char*>(body.getBuffer()), body.getContentSize());
      }
    }
    return out;
  }

  // The list a link request answers, read back in the short or wide form.
  template <class Record>
  std::vector<std::unique_ptr<Record>> request(int32_t module, int32_t code, uint32_t doc,
                                               std::vector<int32_t> labels = {}) {
    vPrmList input;
    input.add(new vPrm(int32_t(doc)));
    for (int32_t l : labels) input.add(new vPrm(l));
    auto a = ask(*ws, module, code, input);
    EXPECT_EQ(a->result, 1) << code << std::hex << " " << a->status;
    std::vector<std::unique_ptr<Record>> out;
    if (a->items.getCount() != 1) {
      ADD_FAILURE() << "code " << code << ": " << a->items.getCount() << " items";
      return out;
    }
    vMemStream* m = a->items.getPrm(0)->openStream();
    uint32_t count = 0;
    EXPECT_TRUE(m->readLong(count));
    for (uint32_t i = 0; i < count; ++i) {
      auto r = std::make_unique<Record>();
      EXPECT_TRUE(r->get(m));
      out.push_back(std::move(r));
    }
    EXPECT_EQ(m->getPosition(), m->getSize()) << "nothing after the list";
    m->release();
    return out;
  }

  std::string nameOf(End doc) {
    const int32_t m = doc.first == uint32_t(kLaw) ? 0 : 1;
    const vsSampleModule& module = generator->getModule(m);
    return generator->makeName(m, int32_t(doc.second - module.firstDocNo)).c_str();
  }

  std::unique_ptr<service_test::RoadSession> ws;
  std::map<End, std::string> storedTexts;
};
using DocLinks = service_test::OnRoads<DocLinksBase>;
// A link index changed beside the service: in this process.
using DocLinksInProcess = DocLinksBase;

TEST_P(DocLinks, ListsOfEveryDocumentEqualTheLinksOfTheTexts) {
  const std::map<End, std::string>& stored = texts();
  const link_oracle::Links expected = link_oracle::expectedLinks(stored);
  int32_t crossModule = 0;
  for (const auto& [edge, l] : expected) crossModule += edge.first.first != edge.second.first;
  ASSERT_GT(crossModule, 0) << "the sample links the two modules";

  for (const auto& [doc, text] : stored) {
    // Code 37: every document linked either way, once, named; the modules
    // are each other's friends, so the same number in the other module
    // counts as the same document.
    const End twin{doc.first == uint32_t(kLaw) ? kCourt : kLaw, doc.second};
    // A document linked one way only keeps the direction (value 1: this
    // document's link, 0: the other's) and the link's kind.
    std::set<End> ends;
    std::map<End, std::set<std::pair<int32_t, int32_t>>> ways;
    for (const End& d : {doc, twin}) {
      for (const End& e : link_oracle::forward(expected, d)) {
        ends.insert(e);
        ways[e].insert({1, expected.at({d, e}).kind - 'a'});
      }
      for (const End& e : link_oracle::backward(expected, d)) {
        ends.insert(e);
        ways[e].insert({0, expected.at({e, d}).kind - 'a'});
      }
    }
    std::set<End> got;
    for (auto& r : request<vsLinkRecord>(int32_t(doc.first), RQ_GETDOCLINKS, doc.second)) {
      const End end{r->getModule(), r->getDocument()};
      got.insert(end);
      EXPECT_EQ(r->getText(), vString(nameOf(end).c_str()));
      EXPECT_GT(r->getDate().getSeconds(), 0u) << "the target's date of adoption";
      if (ways[end].size() == 1) {
        EXPECT_EQ(*ways[end].begin(), std::pair(r->getValue(), r->getKind()))
            << "value and kind of " << end.first << "/" << end.second << " in the list of "
            << doc.first << "/" << doc.second;
      }
    }
    EXPECT_EQ(got, ends) << "code 37 of " << doc.first << "/" << doc.second;

    // Code 98: a record per pair another text confirms: the texts that
    // write a link to this document.
    std::multiset<std::tuple<uint32_t, uint32_t, int32_t, int32_t>> back, backExpected;
    for (auto& r : request<vsLinkRecordEx>(int32_t(doc.first), RQ_GETDOCBACKLINKS, doc.second))
      back.insert({r->getModule(), r->getDocument(), r->getLabel(), r->getValue()});
    for (const auto& [other, otherText] : stored)
      for (const link_oracle::Written& w : link_oracle::linksIn(otherText))
        if ((w.other == doc || w.other == twin) && other != w.other)
          backExpected.insert({other.first, other.second, w.label, w.sourceLabel});
    // One record per distinct pair of labels.
    std::set<std::tuple<uint32_t, uint32_t, int32_t, int32_t>> distinct(backExpected.begin(),
                                                                        backExpected.end());
    EXPECT_EQ(std::set(back.begin(), back.end()), distinct)
        << "code 98 of " << doc.first << "/" << doc.second;
  }
}

TEST_P(DocLinks, TheDocumentsOwnRecordAndLabels) {
  const std::map<End, std::string>& stored = texts();
  const link_oracle::Links expected = link_oracle::expectedLinks(stored);
  // A document without links: code 93 answers its own record alone.
  const vsSampleModule& law = generator->getModule(0);
  uint32_t lonely = 0, linked = 0;
  for (int32_t i = 0; i < law.documents && (!lonely || !linked); ++i) {
    bool any = false;
    for (const End& doc : {End{uint32_t(kLaw), law.docNo(i)}, End{uint32_t(kCourt), law.docNo(i)}})
      any = any || !link_oracle::forward(expected, doc).empty() ||
            !link_oracle::backward(expected, doc).empty();
    (any ? linked : lonely) = law.docNo(i);
  }
  ASSERT_NE(linked, 0u);
  if (lonely != 0) {
    auto self = request<vsLinkRecord>(kLaw, RQ_GETDOCLINKSWITHSELF, lonely);
    ASSERT_EQ(self.size(), 1u);
    EXPECT_EQ(self[0]->getDocument(), lonely);
    EXPECT_EQ(self[0]->getKind(), -1);
    EXPECT_EQ(self[0]->getText(), vString(nameOf({uint32_t(kLaw), lonely}).c_str()));
    EXPECT_GT(self[0]->getDate().getSeconds(), 0u);
  }
  auto list = request<vsLinkRecord>(kLaw, RQ_GETDOCLINKSWITHSELF, linked);
  ASSERT_GE(list.size(), 2u);
  EXPECT_EQ(list.back()->getDocument(), linked) << "the document's own record comes last";
  EXPECT_EQ(list.back()->getKind(), -1);
  EXPECT_EQ(list.size(), request<vsLinkRecord>(kLaw, RQ_GETDOCLINKS, linked).size() + 1);

  // Anchor labels of the document that no link stands at: nothing.
  EXPECT_TRUE(request<vsLinkRecord>(kLaw, RQ_GETDOCLINKS, linked, {99999}).empty());
  // An unknown module: the empty list to a session with every right in
  // every module; the server's user holds rights in the modules it was
  // given only, and is refused.
  if (onThisProcess()) {
    EXPECT_TRUE(request<vsLinkRecord>(77, RQ_GETDOCLINKS, linked).empty());
  } else {
    vPrmList input;
    input.add(new vPrm(int32_t(linked)));
    EXPECT_EQ(uint32_t(ask(*ws, 77, RQ_GETDOCLINKS, input)->result),
              erNoRight | service_test::kFailed);
  }

  // Request 62 after the pass: the link index is current.
  auto summary = ask(*ws, kLaw, RQ_INDEXSUMMARY);
  ASSERT_EQ(summary->items.getCount(), 3);
  const std::string links = vFromCp1251(summary->items.getText(2));
  EXPECT_EQ(links.find("Индекс ссылок\nАктуальность : 01.01.1901"), std::string::npos) << links;
  EXPECT_NE(links.find("Документов для индексации : 0"), std::string::npos) << links;
}

TEST_F(DocLinksInProcess, DanglingLinksAreKeptButNotAnswered) {
  // A court document's text names a module no base holds and a law
  // document that does not exist, beside a real law document.
  const uint32_t court = 9999; // no document of either module has links there
  const uint32_t real = generator->getModule(0).docNo(2);
  auto own = ServiceBase::workstation();
  ASSERT_TRUE(own->lockBaseRead("test"));
  ASSERT_TRUE(own->selectModuleDatabase(kCourt, dbNav));
  {
    vsLinkFinder finder(kCourt);
    ASSERT_TRUE(finder.loadLinks(court));
    const std::string text =
        "<A HREF=\"/77/5\" TYPE=b>x</A><A HREF=\"/1/999999#l2\" TYPE=b>y</A>"
        "<A HREF=\"/1/" +
        std::to_string(real) + "\" TYPE=b>z</A>";
    vMemStream stream(256, 256);
    stream.writeBlock(text.data(), uint32_t(text.size()));
    stream.seek(0);
    ASSERT_TRUE(finder.scanText(&stream, 1, 0));
    ASSERT_TRUE(finder.saveLinks());
    vArrayOf<vsLinkRecord> kept;
    finder.collectLinks(kept, court, 0, nullptr);
    EXPECT_EQ(kept.getCount(), 3) << "dangling links stay in the index";
  }
  own->unlockBaseRead();
  std::set<End> got;
  for (auto& r : request<vsLinkRecord>(kCourt, RQ_GETDOCLINKS, court))
    got.insert({r->getModule(), r->getDocument()});
  EXPECT_EQ(got, (std::set<End>{{uint32_t(kLaw), real}}));
}

VLAW_ON_ROADS(DocLinks);

} // namespace
