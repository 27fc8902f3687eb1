// A module of 1,000 generated documents stored one by one through the
// document store, then sorted, loaded into, modified, deleted from and
// cleared: after each step the cards, texts, key lists and the sorted order
// are what the step should give, and the record database passes the
// integrity checker.
#include "storage/vscardsections.h"
#include "storage/vsdocstore_fixture.h"

using namespace docstore_test;
using storage_test::fileExists;
using storage_test::readFile;

namespace {

using Entries = std::vector<std::pair<uint32_t, uint32_t>>;

Entries sortedEntries(Entries e) {
  std::sort(e.begin(), e.end());
  return e;
}

class ModuleOf1000 : public DocStoreTest {
 protected:
  ModuleOf1000() : DocStoreTest(1000, memoryFolder()) {}

  // The key lists of the sort fields, each as a sorted list of entries. A
  // field whose case rule is "NO" keys an inserted entry by its text as
  // typed and a rebuilt one by the upper-cased text, so only its documents
  // are kept (key 0).
  std::map<int32_t, Entries> keyLists() {
    std::map<int32_t, Entries> out;
    for (int32_t id : {sfKind, sfAuthority, sfNumber, sfDateAccept, sfDateStart}) {
      Entries list = entries("mailkey." + std::to_string(id));
      if (module()->getMainTemplate()->findField(id)->getCaseMode() == caseNo)
        for (auto& e : list) e.second = 0;
      out[id] = sortedEntries(list);
    }
    return out;
  }
  // The adoption date of a document as its card in the card archive says
  // (read once per document and kept).
  vDateTime adopted(uint32_t docNo) {
    auto known = adoptedDates.find(docNo);
    if (known != adoptedDates.end()) return known->second;
    auto sections = storedCard(docNo);
    vDateTime date;
    if (sections)
      date.parseDate(sections->getString(fieldSection(sfDateAccept).c_str(), "Value1").c_str());
    adoptedDates.emplace(docNo, date);
    return date;
  }
  std::map<uint32_t, vDateTime> adoptedDates;
  std::unique_ptr<vsCardSections> storedCard(uint32_t docNo) {
    vMemStream stored(1024, 1024);
    vStatus status;
    if (!module()->getCardArchive()->get(&stored, docNo, &status, 5000)) return nullptr;
    stored.seek(0);
    return std::unique_ptr<vsCardSections>(vsCardSections::create(&stored));
  }
  std::string fieldSection(int32_t id) {
    return module()->getMainTemplate()->findField(id)->getSection().c_str();
  }

  // The sorted list holds each of the documents once, by adoption date.
  void expectOrder(const std::vector<uint32_t>& documents) {
    const std::vector<uint32_t> order = sortedOrder();
    EXPECT_EQ(order.size(), documents.size());
    EXPECT_EQ(std::set<uint32_t>(order.begin(), order.end()),
              std::set<uint32_t>(documents.begin(), documents.end()));
    vDateTime previous;
    previous.setZero();
    int32_t outOfOrder = 0;
    for (uint32_t n : order) {
      const vDateTime date = adopted(n);
      outOfOrder += date < previous;
      previous = date;
    }
    EXPECT_EQ(outOfOrder, 0);
  }
  // Every key list names exactly the documents.
  void expectKeyLists(const std::vector<uint32_t>& documents) {
    const std::set<uint32_t> all(documents.begin(), documents.end());
    for (const auto& [id, list] : keyLists()) {
      std::set<uint32_t> listed;
      for (const auto& e : list) listed.insert(e.first);
      EXPECT_EQ(listed, all) << "mailkey." << id;
    }
  }

  std::string sourcePath(uint32_t docNo) {
    vsCard probe(docNo);
    return probe.getSourcePath(sample().sourcePath.c_str()).c_str();
  }
};

TEST_F(ModuleOf1000, StoreSortLoadModifyDeleteAndClear) {
  const vsSampleModule& m = sample();
  TextSink sink;
  vHandleScope<vProgressSink> sinkHandle(&sink);
  const vDateTime date(2030, 1, 2, 3, 4, 5);

  // ---- store: every document with its card, text, key entries and rank
  std::vector<uint32_t> documents = docNumbers();
  ASSERT_EQ(documents.size(), 1000u);
  EXPECT_EQ(documents.front(), 1000u);
  EXPECT_EQ(documents.back(), 1999u);
  for (int32_t i = 0; i < m.documents; i += 37) {
    SCOPED_TRACE("document " + std::to_string(i));
    const uint32_t n = m.docNo(i);
    EXPECT_EQ(text(n), generator->makeBody(0, i));
    EXPECT_EQ(docName(n), generator->makeName(0, i).c_str());
    auto sections = storedCard(n);
    ASSERT_NE(sections, nullptr);
    EXPECT_EQ(sections->getString(fieldSection(6).c_str(), "Value1"), generator->makeName(0, i));
  }
  expectKeyLists(documents);
  expectOrder(documents);
  expectIntact();

  // ---- sort: the module sort rebuilds the same key lists and order
  const auto incremental = keyLists();
  const std::vector<uint32_t> incrementalOrder = sortedOrder();
  {
    vPrmList input;
    input.add(new vPrm(int32_t(sinkHandle.get())));
    session->clearError();
    ASSERT_EQ(session->sortModule(moduleId(), &input), 1);
    EXPECT_FALSE(session->isError());
  }
  EXPECT_EQ(keyLists(), incremental);
  expectOrder(documents);
  EXPECT_EQ(sortedOrder(), incrementalOrder);
  selectLaw();
  expectIntact();

  // ---- load: a new card through the load request takes number 2000
  {
    auto card = makeCard(10);
    card->setDocNo(0);
    card->getValue(sfRegNumber)->clearValues();
    vsFieldValue* name = card->getValue(6);
    name->clearValues();
    name->getValues().add(new vString("LOADED"));
    vHandleScope<vsCard> cardHandle(card.get());
    vPrmList input;
    for (int32_t item : {int32_t(date.getSeconds()), int32_t(vsPutWriteSource),
                         int32_t(cardHandle.get()), int32_t(sinkHandle.get())})
      input.add(new vPrm(item));
    vPrmList output;
    session->clearError();
    ASSERT_EQ(session->loadDocument(moduleId(), &input, &output), 1);
    EXPECT_EQ(output.getInt(0), 0);
    EXPECT_EQ(card->getDocNo(), 2000u);
  }
  documents.push_back(2000);
  EXPECT_EQ(docName(2000), "LOADED");
  EXPECT_EQ(text(2000), generator->makeBody(0, 10));
  EXPECT_TRUE(fileExists(sourcePath(2000)));
  expectKeyLists(documents);
  expectOrder(documents);
  expectIntact();

  // ---- modify: name, adoption date (the first sort level), a line field
  // and the text of one document, from its source file
  const uint32_t modified = 1500;
  {
    vsCard card(modified);
    {
      vFileStream in;
      ASSERT_TRUE(in.openRead(sourcePath(modified).c_str()));
      ASSERT_TRUE(card.load(module()->getScheme(), &in, true));
    }
    const vDateTime edited(2029, 6, 1, 12, 0, 0);
    auto set = [&](int32_t id, const char* value) {
      vsFieldValue* v = card.getValue(id);
      v->clearValues();
      v->getValues().add(new vString(value));
      v->setDate(edited);
    };
    set(6, "MODIFIED");
    set(sfDateAccept, "01.01.2035");
    set(sfNumber, "0-0");
    card.startBody(0, &edited);
    card.getBody()->writeBlock("<P>new text</P>", 15);
    vFileStream out;
    ASSERT_TRUE(out.openWrite(sourcePath(modified).c_str()));
    ASSERT_TRUE(card.putHtml(&out));
    out.close();

    vPrmList input;
    for (int32_t item : {int32_t(date.getSeconds()), int32_t(modified), int32_t(sinkHandle.get())})
      input.add(new vPrm(item));
    vPrmList output;
    session->clearError();
    ASSERT_EQ(session->modifyDocument(moduleId(), &input, &output), 1);
    EXPECT_EQ(output.getInt(0), 0);
  }
  adoptedDates.erase(modified);
  EXPECT_EQ(docName(modified), "MODIFIED");
  EXPECT_EQ(text(modified), "<P>new text</P>");
  const vDateTime in2035(2035, 1, 1);
  int32_t dateEntries = 0;
  for (const auto& e : entries("mailkey." + std::to_string(sfDateAccept))) {
    if (e.first != modified) continue;
    ++dateEntries;
    EXPECT_EQ(e.second, in2035.getSeconds());
  }
  EXPECT_EQ(dateEntries, 1);
  expectKeyLists(documents);
  expectOrder(documents);
  EXPECT_EQ(sortedOrder().back(), modified); // the latest adoption date
  expectIntact();

  // ---- delete: the document leaves every list; its source goes to "Removed"
  const uint32_t deleted = 1200;
  {
    vPrmList input;
    for (int32_t item : {int32_t(date.getSeconds()), int32_t(deleted), int32_t(sinkHandle.get())})
      input.add(new vPrm(item));
    vPrmList output;
    session->clearError();
    ASSERT_EQ(session->deleteDocument(moduleId(), &input, &output), 1);
    EXPECT_EQ(output.getInt(0), 0);
  }
  documents.erase(std::find(documents.begin(), documents.end(), deleted));
  EXPECT_EQ(docNumbers(), documents);
  EXPECT_EQ(text(deleted), "");
  EXPECT_FALSE(fileExists(sourcePath(deleted)));
  EXPECT_TRUE(fileExists(std::string(m.sourcePath.c_str()) + "/Removed/1200.sdf"));
  expectKeyLists(documents);
  expectOrder(documents);
  expectIntact();

  // ---- clear: nothing left but the gallery
  const std::string gallery = readFile(vsGalleryFile(module()).c_str());
  {
    vPrmList input;
    input.add(new vPrm(int32_t(sinkHandle.get())));
    session->clearError();
    ASSERT_EQ(session->clearModule(moduleId(), &input), 1);
  }
  EXPECT_TRUE(docNumbers().empty());
  EXPECT_TRUE(mask(5).empty());
  vDirEnum keyLists((folder() + "mailkey.*").c_str(), vDirEnum::kindFiles);
  EXPECT_FALSE(keyLists.next());
  EXPECT_EQ(text(1000), "");
  EXPECT_EQ(readFile(vsGalleryFile(module()).c_str()), gallery);
  expectIntact();
}

} // namespace
