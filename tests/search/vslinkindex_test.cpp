// The link finder and the link index on the two-module sample base: the
// scanning rules on texts written for each case, the finder's currency record
// and collections, a failed save, and the whole index after module indexing
// held against the links a regular expression of the test finds in every
// stored text, after documents that link and documents linked to are stored,
// changed and deleted.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/link_oracle.h"
#include "common/sample_base.h"
#include "foundation/vbytes.h"
#include "foundation/vhandle.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "recorddb/dbkey.h"
#include "recorddb/dbnav.h"
#include "recorddb/dbrecord.h"
#include "recorddb/dbschemas.h"
#include "recorddb/dbtrans.h"
#include "search/vslinkfinder.h"
#include "search/vssearchsession.h"
#include "storage/vscard.h"
#include "storage/vsdocarchive.h"
#include "storage/vsdocstore.h"
#include "storage/vsdocstore_fixture.h"
#include "storage/vsmodulebase.h"

namespace {

using link_oracle::Edge;
using link_oracle::End;
using link_oracle::Links;
constexpr uint32_t kLaw = 1;
constexpr uint32_t kCourt = 2;

class LinkIndexTest : public sample_base::SampleBaseTest {
 protected:
  LinkIndexTest() : SampleBaseTest(2, 20, 41) {}

  void SetUp() override {
    SampleBaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    search = std::make_unique<vsSearchSession>();
    search->grantAllRights();
  }
  void TearDown() override {
    dbSetCommitHook(nullptr);
    search.reset();
    SampleBaseTest::TearDown();
  }

  // Every link of the module's link database, as stored.
  Links readIndex(uint32_t moduleId) {
    Links out;
    EXPECT_TRUE(session->selectModuleDatabase(int32_t(moduleId), dbNav));
    uint8_t rec[vsNavLink::kRecordSize];
    for (int s = d_firstkey(navdb::NAVID); s == S_OKAY; s = d_nextkey(navdb::NAVID)) {
      EXPECT_EQ(d_readrecord(rec), S_OKAY);
      if (vGetLe32(rec) == 0 && vGetLe32(rec + 4) == 0) continue; // the finder's own
      link_oracle::Link& link =
          out[{{vGetLe32(rec + 4), vGetLe32(rec)}, {vGetLe32(rec + 12), vGetLe32(rec + 8)}}];
      link.kind = char(rec[16]);
      EXPECT_EQ(d_setowner(navdb::DOCNAVLABEL), S_OKAY);
      uint8_t member[vsNavLink::kLabelSize];
      for (int m = d_firstmemberread(navdb::DOCNAVLABEL, member); m == S_OKAY;
           m = d_nextmemberread(navdb::DOCNAVLABEL, member))
        link.pairs.insert({int32_t(vGetLe32(member)), int32_t(vGetLe32(member + 4)), member[8]});
      EXPECT_FALSE(link.pairs.empty()) << "a stored link without pairs";
    }
    return out;
  }
  Links readIndexes() {
    Links all = readIndex(kLaw);
    all.merge(readIndex(kCourt));
    return all;
  }

  // One document's texts (field, text) through the finder, as the link pass
  // does it; the save's outcome.
  bool indexTexts(uint32_t moduleId, uint32_t doc,
                  const std::vector<std::pair<int32_t, std::string>>& texts, uint32_t time = 100) {
    EXPECT_TRUE(session->selectModuleDatabase(int32_t(moduleId), dbNav));
    vsLinkFinder finder{int32_t(moduleId)};
    EXPECT_TRUE(finder.loadLinks(doc));
    for (const auto& [field, text] : texts) {
      vMemStream stream(1024, 1024);
      stream.writeBlock(text.data(), uint32_t(text.size()));
      stream.seek(0);
      EXPECT_TRUE(finder.scanText(&stream, time, field));
    }
    return finder.saveLinks();
  }
  bool indexText(uint32_t doc, const std::string& text) {
    return indexTexts(kLaw, doc, {{0, text}});
  }

  // The links of the law module's index that touch documents from `from` on.
  Links lawLinksFrom(uint32_t from) {
    Links out;
    for (auto& [edge, link] : readIndex(kLaw))
      if (edge.first.second >= from || edge.second.second >= from) out[edge] = link;
    return out;
  }

  // The current stored text of every document of both modules.
  std::map<End, std::string> storedTexts() {
    std::map<End, std::string> out;
    for (uint32_t moduleId : {kLaw, kCourt}) {
      EXPECT_TRUE(search->checkModule(int32_t(moduleId)));
      vsSortedSet* all = search->findSortOrder(int32_t(moduleId), 2);
      vsDocArchive* archive = search->getTextArchive(int32_t(moduleId));
      EXPECT_NE(all, nullptr);
      EXPECT_NE(archive, nullptr);
      if (!all || !archive) continue;
      vLongSet numbers(*all);
      for (uint32_t n = numbers.first(); n != vLongSet::none; n = numbers.next()) {
        vMemStream body(4096, 4096);
        vStatus status;
        if (!archive->exists(n)) continue; // a deleted document the mask still lists
        EXPECT_TRUE(archive->get(&body, n, &status, vInfinite)) << n;
        out[{moduleId, n}].assign(reinterpret_cast<const char*>(body.getBuffer()),
                                  body.getContentSize());
      }
    }
    return out;
  }

  // Request 20 for both modules, with a sink.
  void indexModules() {
    for (uint32_t moduleId : {kLaw, kCourt}) {
      docstore_test::TextSink sink;
      vHandleScope<vProgressSink> handle(&sink);
      vPrmList input;
      input.add(new vPrm(int32_t(0)));
      input.add(new vPrm(int32_t(handle.get())));
      ASSERT_TRUE(search->checkModule(int32_t(moduleId)));
      ASSERT_EQ(search->indexModule(int32_t(moduleId), &input), 1);
      EXPECT_TRUE(sink.has(vToCp1251("Индексация ссылок успешно завершена.")))
          << "module " << moduleId;
    }
  }

  // The index against the oracle, and every document's forward and backward
  // lists as the finder collects them against the oracle's.
  void expectIndexMatchesTexts(const char* when, const std::map<End, std::string>& texts) {
    const Links expected = link_oracle::expectedLinks(texts);
    ASSERT_GT(expected.size(), 10u) << when;
    const Links got = readIndexes();
    EXPECT_EQ(got.size(), expected.size()) << when;
    for (const auto& [edge, link] : expected) {
      const auto it = got.find(edge);
      const std::string name =
          std::to_string(edge.first.first) + "/" + std::to_string(edge.first.second) + " -> " +
          std::to_string(edge.second.first) + "/" + std::to_string(edge.second.second);
      if (it == got.end()) {
        ADD_FAILURE() << when << ": missing " << name;
        continue;
      }
      EXPECT_EQ(it->second.kind, link.kind) << when << ": " << name;
      EXPECT_EQ(it->second.pairs, link.pairs) << when << ": " << name;
    }
    for (const auto& [edge, link] : got)
      EXPECT_TRUE(expected.count(edge))
          << when << ": extra link from " << edge.first.second << " to " << edge.second.second;

    // Forward (value 1) and backward (value 0) lists of each document.
    std::set<End> documents;
    for (const auto& [edge, link] : expected) {
      documents.insert(edge.first);
      documents.insert(edge.second);
    }
    for (const End& doc : documents) {
      std::set<End> fwd, bwd;
      for (uint32_t moduleId : {kLaw, kCourt}) {
        ASSERT_TRUE(session->selectModuleDatabase(int32_t(moduleId), dbNav));
        vsLinkFinder finder{int32_t(moduleId)};
        vArrayOf<vsLinkRecord> records;
        finder.collectLinks(records, doc.second, doc.first, nullptr);
        for (int32_t i = 0; i < records.getCount(); ++i) {
          vsLinkRecord* r = records.item(i);
          (r->getValue() ? fwd : bwd).insert({r->getModule(), r->getDocument()});
        }
      }
      EXPECT_EQ(fwd, link_oracle::forward(expected, doc)) << when << " " << doc.second;
      EXPECT_EQ(bwd, link_oracle::backward(expected, doc)) << when << " " << doc.second;
    }
  }

  // The module's "law" database opened afresh as the engine's current one:
  // the store's own steps may leave another module's database current.
  void selectLaw(int32_t id) {
    ASSERT_TRUE(session->selectModuleDatabase(id, dbNav));
    ASSERT_TRUE(session->selectModuleDatabase(id, dbLaw));
  }

  // Generated document `index` of module m stored under `docNo`.
  void storeAs(int32_t m, int32_t index, uint32_t docNo, const vDateTime& date) {
    vsModule* module = dbsGetBase()->findModule(generator->getModule(m).id);
    vsCard card;
    ASSERT_TRUE(generator->makeCard(m, index, *module->getScheme(), card));
    for (int32_t id : {vsFieldBody, 6})
      if (vsFieldValue* value = card.getValue(id)) value->setDate(date);
    card.setDocNo(docNo);
    selectLaw(module->getId());
    ASSERT_EQ(vsDocumentTransaction(
                  *session, module->getId(), card, true, "putDocument",
                  [&] { return session->putDocument(module->getId(), card, date, date, 0); }),
              1);
  }
  void erase(int32_t m, uint32_t docNo, const vDateTime& date) {
    const int32_t id = generator->getModule(m).id;
    vsCard card(docNo);
    ASSERT_EQ(
        vsDocumentTransaction(*session, id, card, true, "eraseDocument",
                              [&] { return session->eraseDocument(id, card, date, date, 0); }),
        1);
  }

  std::unique_ptr<vsSearchSession> search;
};

std::string link(uint32_t module, uint32_t doc, int32_t label, char kind) {
  std::string href = "/" + std::to_string(module) + "/" + std::to_string(doc);
  if (label) href += "#l" + std::to_string(label);
  return "<A HREF=\"" + href + "\" TYPE=" + kind + ">x</A>";
}
std::string anchor(int32_t n) {
  return "<A NAME=\"l" + std::to_string(n) + "\"></A>";
}

using Pairs = std::set<link_oracle::Pair>;
End law(uint32_t doc) {
  return {kLaw, doc};
}

TEST_F(LinkIndexTest, ScanningRulesOfLinkTexts) {
  struct Case {
    const char* name;
    uint32_t doc;
    std::string text;
    Links expected; // the law index's links from doc on
  };
  const Case cases[] = {
      {"the same link twice gives one pair",
       9001,
       anchor(3) + link(1, 9002, 5, 'b') + link(1, 9002, 5, 'b'),
       {{{law(9001), law(9002)}, {'b', Pairs{{5, 3, 0x01}}}}}},
      {"two target labels give two pairs of one link",
       9011,
       anchor(3) + link(1, 9012, 5, 'b') + anchor(4) + link(1, 9012, 6, 'c'),
       {{{law(9011), law(9012)}, {'c', Pairs{{5, 3, 0x01}, {6, 4, 0x01}}}}}},
      {"a link before any anchor has source label 0",
       9021,
       link(1, 9022, 2, 'b'),
       {{{law(9021), law(9022)}, {'b', Pairs{{2, 0, 0x01}}}}}},
      {"an upper-case kind is stored the other way",
       9031,
       anchor(7) + link(1, 9032, 2, 'B'),
       {{{law(9032), law(9031)}, {'b', Pairs{{7, 2, 0x10}}}}}},
      {"links to itself, to module 0 and to document 0 are not stored",
       9041,
       link(1, 9041, 0, 'b') + link(0, 5, 0, 'b') + link(1, 0, 0, 'b'),
       {}},
      {"b, B, b to one document end in the last direction",
       9051,
       link(1, 9052, 1, 'b') + link(1, 9052, 2, 'B') + link(1, 9052, 3, 'b'),
       {{{law(9051), law(9052)}, {'b', Pairs{{1, 0, 0x01}, {2, 0, 0x01}, {3, 0, 0x01}}}}}},
      {"a text that ends inside a link tag",
       9061,
       link(1, 9062, 1, 'b') + "<A HREF=\"/1/9063#l1\" TYPE=b",
       {{{law(9061), law(9062)}, {'b', Pairs{{1, 0, 0x01}}}}}},
      {"a number too large for 32 bits names no module",
       9071,
       "<A HREF=\"/99999999999/5\" TYPE=b>x</A>",
       {}},
      {"letters of any case, no kind: kind a",
       9081,
       "<a href=\"/1/9082#l4\">x</a>",
       {{{law(9081), law(9082)}, {'a', Pairs{{4, 0, 0x01}}}}}},
  };
  uint32_t from = 9001;
  for (const Case& c : cases) {
    ASSERT_TRUE(indexText(c.doc, c.text)) << c.name;
    Links got;
    for (auto& [edge, l] : lawLinksFrom(from))
      if (edge.first.second < c.doc + 10 && edge.second.second < c.doc + 10) got[edge] = l;
    EXPECT_EQ(got, c.expected) << c.name;
    from = c.doc + 10;
  }
}

TEST_F(LinkIndexTest, BothEndsAndReindexingKeepOnlyWhatTheTextsShow) {
  const Edge ab{law(9101), law(9102)};
  // A links to B at (7 in B, 2 in A); B writes the same link back.
  ASSERT_TRUE(indexText(9101, anchor(2) + link(1, 9102, 7, 'b')));
  ASSERT_TRUE(indexText(9102, anchor(7) + link(1, 9101, 2, 'B')));
  EXPECT_EQ(lawLinksFrom(9101), (Links{{ab, {'b', Pairs{{7, 2, 0x11}}}}}));

  // A's link goes: B's text still shows it.
  ASSERT_TRUE(indexText(9101, "no links"));
  EXPECT_EQ(lawLinksFrom(9101), (Links{{ab, {'b', Pairs{{7, 2, 0x10}}}}}));
  // B's goes too: the link is gone.
  ASSERT_TRUE(indexText(9102, "no links"));
  EXPECT_TRUE(lawLinksFrom(9101).empty());

  // A link in another field gets minus the field id as its source label.
  ASSERT_TRUE(indexTexts(kLaw, 9111, {{0, link(1, 9112, 1, 'b')}, {18, link(1, 9112, 1, 'b')}}));
  EXPECT_EQ(lawLinksFrom(9111),
            (Links{{{law(9111), law(9112)}, {'b', Pairs{{1, 0, 0x01}, {1, -18, 0x01}}}}}));
}

TEST_F(LinkIndexTest, FinderCurrencyAndCollections) {
  ASSERT_TRUE(session->selectModuleDatabase(kLaw, dbNav));
  {
    vsLinkFinder finder(kLaw);
    EXPECT_EQ(finder.getStoredNumber(), 0u) << "no currency record yet";
    ASSERT_TRUE(finder.loadLinks(9201));
    vMemStream text(64, 64);
    const std::string written =
        anchor(3) + link(1, 9202, 5, 'b') + anchor(4) + link(1, 9203, 6, 'b');
    text.writeBlock(written.data(), uint32_t(written.size()));
    text.seek(0);
    ASSERT_TRUE(finder.scanText(&text, 123456, 0));
    ASSERT_TRUE(finder.saveLinks());
    ASSERT_TRUE(finder.storeNumber());
  }
  EXPECT_EQ(vsLinkFinder(kLaw).getStoredNumber(), 123456u);
  EXPECT_EQ(readIndex(kLaw).size(), 2u) << "the currency record is no link";
  ASSERT_TRUE(session->selectModuleDatabase(kLaw, dbNav));

  auto collect = [&](uint32_t doc, std::vector<uint32_t> labels, bool back) {
    vsLinkFinder finder(kLaw);
    vArrayOf<vsLinkRecord> records;
    vsNumberList list;
    for (uint32_t l : labels) list.add(l);
    if (back)
      finder.collectBackLinks(records, doc, 0);
    else
      finder.collectLinks(records, doc, 0, &list);
    std::set<std::tuple<uint32_t, int32_t, int32_t>> out; // document, label, value
    for (int32_t i = 0; i < records.getCount(); ++i)
      out.insert({records.item(i)->getDocument(), records.item(i)->getLabel(),
                  records.item(i)->getValue()});
    return out;
  };
  using Set = std::set<std::tuple<uint32_t, int32_t, int32_t>>;
  EXPECT_EQ(collect(9201, {}, false), (Set{{9202, 5, 1}, {9203, 6, 1}})) << "no labels: every link";
  EXPECT_EQ(collect(9201, {4}, false), (Set{{9203, 6, 1}})) << "at anchor 4 only";
  EXPECT_EQ(collect(9201, {9}, false), Set{}) << "no link at anchor 9";
  EXPECT_EQ(collect(9202, {}, false), (Set{{9201, 3, 0}})) << "read at the target";
  EXPECT_EQ(collect(9202, {3}, false), Set{}) << "3 is no anchor of the target";
  EXPECT_EQ(collect(9202, {5}, false), (Set{{9201, 3, 0}}));
  // Written only in the source: a back-link of the target alone.
  EXPECT_EQ(collect(9201, {}, true), Set{});
  EXPECT_EQ(collect(9202, {}, true), (Set{{9201, 5, 3}}));
}

int failingStep = 0;

// A commit cut off before it is final, at each such step: the document's
// links stay as they were.
TEST_F(LinkIndexTest, AFailedSaveLeavesThePreviousLinks) {
  ASSERT_TRUE(indexText(9301, anchor(1) + link(1, 9302, 1, 'b')));
  const Links before = lawLinksFrom(9301);
  ASSERT_EQ(before.size(), 1u);
  for (int step : {1, 2, 3, 4}) {
    failingStep = step;
    dbSetCommitHook(+[](int s) { return s == failingStep ? -900 : 0; });
    EXPECT_FALSE(indexText(9301, anchor(1) + link(1, 9303, 1, 'b'))) << step;
    dbSetCommitHook(nullptr);
    session->clearError();
    EXPECT_EQ(lawLinksFrom(9301), before) << step;
  }
  ASSERT_TRUE(indexText(9301, anchor(1) + link(1, 9303, 1, 'b')));
  EXPECT_EQ(lawLinksFrom(9301), (Links{{{law(9301), law(9303)}, {'b', Pairs{{1, 1, 0x01}}}}}));
}

TEST_F(LinkIndexTest, IndexEqualsTheLinksOfTheStoredTextsAfterChanges) {
  indexModules();
  expectIndexMatchesTexts("first pass", storedTexts());
  const auto& lawModule = generator->getModule(0);

  // A linking document changed (to one that links elsewhere or nowhere), a
  // linked document changed, a new document, a linking document and a
  // linked document deleted (which court documents cite as well).
  const Links first = readIndexes();
  const uint32_t linked = lawModule.docNo(0); // the oldest: cited by many
  uint32_t linking = 0;
  for (const auto& [edge, l] : first)
    if (edge.first.first == kLaw && edge.first.second != linked && edge.second.second != linked &&
        edge.first.second > lawModule.docNo(5))
      linking = edge.first.second;
  ASSERT_NE(linking, 0u);
  vDateTime date(2025, 3, 1, 10, 0, 0);
  storeAs(0, 1, linking, date);
  date.nextSecond();
  storeAs(0, 2, lawModule.docNo(1), date);
  date.nextSecond();
  storeAs(0, 7, 0, date);
  date.nextSecond();
  erase(0, lawModule.docNo(19), date);
  date.nextSecond();
  erase(0, linked, date);

  for (uint32_t m : {kLaw, kCourt}) ASSERT_TRUE(search->reopenModule(int32_t(m)));
  // The texts as stored now (read before the pass).
  const std::map<End, std::string> texts = storedTexts();
  indexModules();
  expectIndexMatchesTexts("after store, change and delete", texts);
  // The deleted document that others cite is still their link's target.
  bool dangling = false;
  for (const auto& [edge, l] : readIndexes())
    dangling |= edge.second == law(linked) || edge.first == law(linked);
  EXPECT_TRUE(dangling) << "links to a deleted document are kept";

  // Nothing changed since: the next pass finds nothing and changes nothing.
  const Links now = readIndexes();
  indexModules();
  EXPECT_EQ(readIndexes(), now);
}

} // namespace
