// The document requests of the session: load a card, modify a document from
// its source file (each part), delete a document (its source kept in
// "Removed"), clear a module (key lists, records and archives go, the gallery
// stays), and the update of the documents a stored card links to. Each leaves
// the session holding its read hold on the base lock again.
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "lawdb_fixture.h"
#include "storage/vsdocstore_fixture.h"
#include "storage/vslockregistry.h"
#include "searchcore/vswordindex.h"

using namespace docstore_test;
using storage_test::fileExists;
using storage_test::readFile;

namespace {

const vDateTime kLater(2030, 5, 6, 7, 8, 9);

// A request's input: the items, then the handle of the sink.
std::unique_ptr<vPrmList> requestInput(std::initializer_list<int32_t> items, uint32_t sink) {
  auto input = std::make_unique<vPrmList>();
  for (int32_t item : items) input->add(new vPrm(item));
  input->add(new vPrm(int32_t(sink)));
  return input;
}

class RequestTest : public DocStoreTest {
 protected:
  // The source file of a document, read as a card.
  std::unique_ptr<vsCard> readSource(uint32_t docNo) {
    auto card = std::make_unique<vsCard>(docNo);
    vFileStream file;
    if (!file.openRead(sourcePath(docNo).c_str()) ||
        !card->load(module()->getScheme(), &file, true))
      return nullptr;
    return card;
  }
  bool writeSource(vsCard& card) {
    vFileStream file;
    return file.openWrite(sourcePath(card.getDocNo()).c_str()) && card.putHtml(&file) &&
           file.flush(-1);
  }
  std::string sourcePath(uint32_t docNo) {
    vsCard probe(docNo);
    vString path = probe.getSourcePath(sample().sourcePath.c_str());
    return path.c_str();
  }

  // Runs a request as the dispatcher does: with the read hold taken, and
  // expects it held again afterwards.
  int32_t modify(uint32_t docNo, vPrmList& output) {
    vHandleScope<vProgressSink> handle(&sink);
    auto input = requestInput({int32_t(kLater.getSeconds()), int32_t(docNo)}, handle.get());
    session->clearError();
    const int32_t result = session->modifyDocument(moduleId(), input.get(), &output);
    EXPECT_EQ(vsGetBaseLockHolder(), session);
    return result;
  }
  int32_t remove(uint32_t docNo, vPrmList& output) {
    vHandleScope<vProgressSink> handle(&sink);
    auto input = requestInput({int32_t(kLater.getSeconds()), int32_t(docNo)}, handle.get());
    session->clearError();
    const int32_t result = session->deleteDocument(moduleId(), input.get(), &output);
    EXPECT_EQ(vsGetBaseLockHolder(), session);
    return result;
  }

  TextSink sink;
};

// ---------------------------------------------------------------- load

TEST_F(RequestTest, LoadStoresTheCardAndAFailedLoadGivesBackItsNumber) {
  const uint32_t next = sample().docNo(sample().documents);
  vHandleScope<vProgressSink> sinkHandle(&sink);

  // A new card (number 0) with flag 1: stored under the next number, its
  // source file written.
  auto card = makeCard(0);
  card->setDocNo(0);
  vsFieldValue* name = card->getValue(6);
  name->clearValues();
  name->getValues().add(new vString("LOADED"));
  {
    vHandleScope<vsCard> cardHandle(card.get());
    auto input =
        requestInput({int32_t(kLater.getSeconds()), vsPutWriteSource, int32_t(cardHandle.get())},
                     sinkHandle.get());
    vPrmList output;
    session->clearError();
    ASSERT_EQ(session->loadDocument(moduleId(), input.get(), &output), 1);
    EXPECT_EQ(vsGetBaseLockHolder(), session);
    ASSERT_EQ(output.getCount(), 1);
    EXPECT_EQ(output.getInt(0), 0);
  }
  EXPECT_EQ(card->getDocNo(), next);
  EXPECT_EQ(docName(next), "LOADED");
  EXPECT_TRUE(fileExists(sourcePath(next)));
  // The module was reopened: its masks know the document.
  const auto all = mask(module()->getVersionInfo().getDbVersion() ? 4 : 2);
  EXPECT_EQ(std::count(all.begin(), all.end(), next), 1);

  // A card that shows a picture the gallery lacks fails; its number 0 comes
  // back and its warning is reported with the card's file name.
  const std::string file = dir.path() + "/loaded.sdf";
  storage_test::writeFile(file, "x");
  auto bad = makeCard(1);
  bad->setDocNo(0);
  bad->setTempFile(file.c_str());
  bad->startBody(0, &kLater);
  bad->getBody()->writeBlock("<IMG SRC=\"/galery/404.jpg\">", 27);
  vHandleScope<vsCard> badHandle(bad.get());
  auto input =
      requestInput({int32_t(kLater.getSeconds()), 0, int32_t(badHandle.get())}, sinkHandle.get());
  vPrmList output;
  session->clearError();
  ASSERT_EQ(session->loadDocument(moduleId(), input.get(), &output), 1);
  EXPECT_EQ(output.getInt(0), 1);
  EXPECT_EQ(bad->getDocNo(), 0u);
  EXPECT_FALSE(doc(next + 1).found);
  ASSERT_FALSE(sink.texts.empty());
  EXPECT_EQ(sink.texts.back().rfind(file + " ", 0), 0u) << sink.texts.back();
  EXPECT_NE(sink.texts.back().find("404.jpg"), std::string::npos);
  EXPECT_EQ(sink.flags.back(), 12);
  expectIntact();
}

TEST_F(RequestTest, ARequestPausedBetweenBatchesKeepsItsMarkerUntilAnotherOperationSettlesIt) {
  const std::string marker = folder() + vsDocTransactionMarker;
  const int32_t allKind = module()->getVersionInfo().getDbVersion() ? 4 : 2;
  std::vector<uint32_t> documents = docNumbers();
  // What other sessions read between batches follows the records: the mask,
  // the sorted list and a key list name exactly the documents.
  auto expectListsFollow = [&](const char* when) {
    std::vector<uint32_t> sorted = sortedOrder();
    std::sort(sorted.begin(), sorted.end());
    std::set<uint32_t> keyed;
    for (const auto& e : entries("mailkey." + std::to_string(sfKind))) keyed.insert(e.first);
    EXPECT_EQ(mask(allKind), documents) << when;
    EXPECT_EQ(sorted, documents) << when;
    EXPECT_EQ(keyed, std::set<uint32_t>(documents.begin(), documents.end())) << when;
  };

  vsDocumentRequest request(*session, moduleId(), "putDocument");
  auto storeNew = [&](int32_t i) {
    auto card = makeCard(i);
    card->setDocNo(0);
    card->getValue(sfRegNumber)->clearValues();
    ASSERT_EQ(request.run(*card, true,
                          [&] {
                            return session->putDocument(moduleId(), *card, kLater, kLater,
                                                        vsPutWriteSource);
                          }),
              1);
    documents.push_back(card->getDocNo());
  };
  storeNew(0);
  storeNew(1);
  ASSERT_TRUE(request.pause());
  EXPECT_TRUE(fileExists(marker)) << "the marker stays while the request is paused";
  expectListsFollow("paused");

  // Another operation on the module meanwhile: the paused request is made
  // durable and its marker goes before the erase writes its own.
  ASSERT_EQ(erase(documents.front(), kLater), 1);
  documents.erase(documents.begin());
  EXPECT_FALSE(fileExists(marker));
  expectListsFollow("after the erase");

  // Taken up again: the marker is written again before the next commit.
  storeNew(2);
  EXPECT_TRUE(fileExists(marker));
  ASSERT_TRUE(request.finish());
  EXPECT_FALSE(fileExists(marker));
  expectListsFollow("finished");
  expectIntact();
}

// ---------------------------------------------------------------- groups

// The cards of a load that stores documents in groups: new cards (their
// registration numbers left to the counter), cards that fail on a picture
// the gallery lacks (a new one and a replacement whose card is rewritten
// before it fails), replacements, and a card passing a value on to a
// document that the same load replaces after it.
class GroupedLoadTest : public RequestTest {
 protected:
  enum Kind { fresh, badPicture, replace, replaceBadPicture, passesOn };
  struct Entry {
    Kind kind;
    int32_t index; // the generated document it starts from
  };

  std::vector<std::unique_ptr<vsCard>> makeLoad() {
    const Entry load[] = {
        {fresh, 0},    {fresh, 1},   {badPicture, 2}, {fresh, 3}, {replace, 1},
        {passesOn, 3}, {fresh, 4},   {replace, 5},    {fresh, 6}, {replaceBadPicture, 7},
        {fresh, 7},    {replace, 7}, {badPicture, 8}, {fresh, 9}};
    std::vector<std::unique_ptr<vsCard>> cards;
    int32_t n = 0;
    for (const Entry& e : load) {
      const vDateTime date(2029, 3, 1, 10, 0, n++);
      std::unique_ptr<vsCard> card;
      if (e.kind == fresh || e.kind == badPicture) {
        card = makeCard(e.index);
        card->setDocNo(0);
        card->getValue(sfRegNumber)->clearValues();
      } else {
        card = readSource(sample().docNo(e.index));
        if (card == nullptr) return {};
      }
      vsFieldValue* name = card->getValue(6);
      name->clearValues();
      name->getValues().add(new vString(("LOADED " + std::to_string(n)).c_str()));
      name->setDate(date);
      if (e.kind == badPicture || e.kind == replaceBadPicture) {
        card->startBody(0, &date);
        card->getBody()->writeBlock("<IMG SRC=\"/galery/404.jpg\">", 27);
        card->setTempFile(("card" + std::to_string(n) + ".sdf").c_str());
      }
      if (e.kind == passesOn) {
        vsFieldValue* status = card->getValue(sfStatus);
        status->clearValues();
        status->getValues().add(new vString("2"));
        status->setDate(date);
        const std::string body = "<P>Status: <A VFIELD=" + std::to_string(sfStatus) + "=" +
                                 std::to_string(sample().docNo(5)) + ">1</A></P>";
        card->startBody(0, &date);
        card->getBody()->writeBlock(body.data(), uint32_t(body.size()));
      }
      cards.push_back(std::move(card));
    }
    return cards;
  }

  // Loads the cards in one load request; what it leaves, by name: the
  // reports, each card's number and warnings, each document's records,
  // name, attachments, text, card and source file, every key list, the
  // sorted list, the gallery file and the counter of registration numbers.
  std::map<std::string, std::string> loadAndLook(std::vector<std::unique_ptr<vsCard>>& cards) {
    std::map<std::string, std::string> seen;
    std::vector<std::unique_ptr<vHandleScope<vsCard>>> handles;
    vHandleScope<vProgressSink> sinkHandle(&sink);
    sink.texts.clear();
    auto input = std::make_unique<vPrmList>();
    input->add(new vPrm(int32_t(kLater.getSeconds())));
    input->add(new vPrm(int32_t(vsPutWriteSource)));
    for (auto& card : cards) {
      handles.push_back(std::make_unique<vHandleScope<vsCard>>(card.get()));
      input->add(new vPrm(int32_t(handles.back()->get())));
    }
    input->add(new vPrm(int32_t(sinkHandle.get())));
    vPrmList output;
    session->clearError();
    EXPECT_EQ(session->loadDocument(moduleId(), input.get(), &output), 1);
    seen["count"] = std::to_string(output.getInt(0));
    for (size_t i = 0; i < sink.texts.size(); ++i)
      seen["report " + std::to_string(i)] = sink.texts[i] + " " + std::to_string(sink.flags[i]);
    for (size_t i = 0; i < cards.size(); ++i) {
      std::string warnings;
      vArray& list = cards[i]->getWarnings();
      for (int32_t w = 0; w < list.getCount(); ++w) {
        vString text;
        list.getItem(w)->getErrorText(text);
        warnings += std::string(text.c_str()) + "|";
      }
      seen["card " + std::to_string(i)] = std::to_string(cards[i]->getDocNo()) + " " + warnings;
    }
    for (uint32_t n : docNumbers()) {
      const std::string at = "document " + std::to_string(n) + " ";
      const DocRecord r = doc(n);
      seen[at + "record"] = std::to_string(r.length) + " " + std::to_string(r.created) + " " +
                            std::to_string(r.nameDate) + " " + std::to_string(r.textDate) + " " +
                            std::to_string(r.status);
      seen[at + "name"] = docName(n);
      seen[at + "attachments"] = docName(n, 2);
      std::string fields;
      for (int32_t id : fieldIds(n)) fields += std::to_string(id) + ",";
      seen[at + "fields"] = fields;
      seen[at + "text"] = text(n);
      vMemStream stored(1024, 1024);
      vStatus status;
      if (module()->getCardArchive()->get(&stored, n, &status, 5000))
        seen[at + "card"] =
            std::string(reinterpret_cast<const char*>(stored.getBuffer()), stored.getContentSize());
      seen[at + "source"] = readFile(sourcePath(n));
    }
    for (vDirEnum e((folder() + "mailkey.*").c_str(), vDirEnum::kindFiles); e.next();)
      seen[e.getName().c_str()] = readFile(folder() + e.getName().c_str());
    // The document sets of the value dictionaries, masks and change days.
    for (auto& [owner, bytes] : lawtest::storedSets()) seen["sets of " + owner] = bytes;
    seen["gallery"] = readFile(vsGalleryFile(module()).c_str());
    seen["counter"] = readFile(counterFile());
    return seen;
  }

  std::string counterFile() {
    return module()->getMainTemplate()->findField(sfRegNumber)->getCounterFile().c_str();
  }

  // The scratch folder's files as they are now, to go back to (the base is
  // closed meanwhile).
  void keepFiles(const std::string& copy) {
    closeBase();
    std::filesystem::copy(dir.path(), copy, std::filesystem::copy_options::recursive);
    openBase();
    selectLaw();
  }
  void takeBackFiles(const std::string& copy) {
    closeBase();
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      std::filesystem::remove_all(entry.path());
    std::filesystem::copy(copy, dir.path(), std::filesystem::copy_options::recursive);
    openBase();
    selectLaw();
  }
  void closeBase() {
    session->unlockBaseRead();
    session = nullptr;
    dbsDestroyBase();
    resetEngine();
  }
};

// A load whose documents go in groups, one engine transaction each, leaves
// every file, record, report and card as a load with a transaction per
// document does, when documents fail in the middle or at the start of a
// group, replace one another or pass values on.
TEST_F(GroupedLoadTest, GroupsLeaveWhatATransactionPerDocumentLeaves) {
  ScratchFolder copy;
  keepFiles(copy / "base");
  vsSetLoadGroupDocuments(1);
  auto single = makeLoad();
  ASSERT_FALSE(single.empty());
  const auto expected = loadAndLook(single);
  expectIntact();
  // The load did fail some documents and pass a value on.
  ASSERT_GE(std::stoi(expected.at("count")), 3);
  ASSERT_EQ(doc(sample().docNo(5)).status, 2);
  single.clear(); // the cards hold the module's templates

  for (int32_t size : {3, 32}) {
    SCOPED_TRACE("groups of " + std::to_string(size));
    takeBackFiles(copy / "base");
    vsSetLoadGroupDocuments(size);
    auto cards = makeLoad();
    const auto seen = loadAndLook(cards);
    std::set<std::string> names;
    for (const auto& [name, bytes] : expected) names.insert(name);
    for (const auto& [name, bytes] : seen) names.insert(name);
    for (const std::string& name : names) {
      auto a = expected.find(name), b = seen.find(name);
      const bool same = a != expected.end() && b != seen.end() && a->second == b->second;
      EXPECT_TRUE(same) << name << ": "
                        << (a == expected.end() ? "<none>" : a->second.substr(0, 200)) << " | "
                        << (b == seen.end() ? "<none>" : b->second.substr(0, 200));
    }
    expectIntact();
  }
  vsSetLoadGroupDocuments(0);
}

// An operation that throws in a group: the documents before it are stored,
// committed and told before the exception reaches the caller; nothing of
// the thrower stays (records, card, text, its registration number's place in
// the order of the others).
TEST_F(GroupedLoadTest, AnExceptionInAGroupStoresTheDocumentsBeforeItAndPassesOn) {
  const uint32_t next = sample().docNo(sample().documents);
  const int32_t counter = std::atoi(readFile(counterFile()).c_str());
  std::vector<std::unique_ptr<vsCard>> cards;
  for (int32_t i = 0; i < 3; ++i) {
    cards.push_back(makeCard(i));
    cards.back()->setDocNo(0);
    cards.back()->getValue(sfRegNumber)->clearValues();
  }
  std::vector<int32_t> told;
  auto settled = [&](int32_t result) { told.push_back(result); };
  auto put = [&](vsCard& card) {
    return session->putDocument(moduleId(), card, kLater, kLater, vsPutWriteSource);
  };
  vsDocumentRequest request(*session, moduleId(), "putDocument");
  ASSERT_TRUE(request.add(
      *cards[0], true, [&] { return put(*cards[0]); }, settled));
  ASSERT_TRUE(request.add(
      *cards[1], true, [&] { return put(*cards[1]); }, settled));
  EXPECT_TRUE(told.empty()) << "nothing is told before the commit";
  EXPECT_THROW(request.add(
                   *cards[2], true,
                   [&]() -> int32_t {
                     put(*cards[2]);
                     throw std::runtime_error("thrown");
                   },
                   settled),
               std::runtime_error);
  EXPECT_EQ(told, (std::vector<int32_t>{1, 1}));
  ASSERT_TRUE(request.finish());

  for (int32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(cards[i]->getDocNo(), next + uint32_t(i));
    EXPECT_TRUE(doc(next + uint32_t(i)).found);
    EXPECT_EQ(text(next + uint32_t(i)), generator->makeBody(0, i));
    vString number;
    number.format(cp("Р-%0*d").c_str(), vsSampleRegNumberLength, counter + i);
    EXPECT_EQ(cards[i]->getValue(sfRegNumber)->getValue(0), number);
  }
  EXPECT_FALSE(doc(next + 2).found);
  EXPECT_FALSE(module()->getCardArchive()->exists(next + 2));
  EXPECT_FALSE(module()->getTextArchive()->exists(next + 2));
  // The thrower took its number as a store of its own would have.
  EXPECT_EQ(std::atoi(readFile(counterFile()).c_str()), counter + 3);
  std::vector<uint32_t> sorted = sortedOrder();
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, docNumbers());
  expectIntact();
}

// ---------------------------------------------------------------- modify

TEST_F(RequestTest, ModifyStoresEachChangedPartOfTheSourceFile) {
  const uint32_t n = sample().docNo(2);
  auto card = readSource(n);
  ASSERT_NE(card, nullptr);
  // Name, a Line field, a sort field, the status, the body.
  const vDateTime edited(2029, 1, 1, 12, 0, 0);
  auto set = [&](int32_t id, const std::string& text) {
    vsFieldValue* v = card->getValue(id);
    v->clearValues();
    v->getValues().add(new vString(text.c_str()));
    v->setDate(edited);
  };
  set(6, "MODIFIED NAME");
  set(sfNumber, "999-Z");
  set(sfStatus, "4");
  card->startBody(0, &edited);
  card->getBody()->writeBlock("<P>modified</P>", 15);
  ASSERT_TRUE(writeSource(*card));

  vPrmList output;
  ASSERT_EQ(modify(n, output), 1);
  ASSERT_EQ(output.getCount(), 1);
  EXPECT_EQ(output.getInt(0), 0) << (sink.texts.empty() ? "" : sink.texts[0]);
  EXPECT_EQ(docName(n), "MODIFIED NAME");
  EXPECT_EQ(text(n), "<P>modified</P>");
  const DocRecord r = doc(n);
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.length, 15u);
  EXPECT_EQ(r.textDate, kLater.getSeconds());
  // The key list of the number field holds the document once.
  int32_t entriesOfDoc = 0;
  for (const auto& e : entries("mailkey." + std::to_string(sfNumber))) entriesOfDoc += e.first == n;
  EXPECT_EQ(entriesOfDoc, 1);
  // The stored card has the new values.
  vMemStream stored(1024, 1024);
  vStatus status;
  ASSERT_TRUE(module()->getCardArchive()->get(&stored, n, &status, 5000));
  std::string sections(stored.getContentSize(), '\0');
  stored.seek(0);
  stored.readExact(sections.data(), uint32_t(sections.size()));
  EXPECT_NE(sections.find("Value1=999-Z"), std::string::npos);
  EXPECT_EQ(sortedOrder().size(), size_t(sample().documents));
  expectIntact();
}

TEST_F(RequestTest, ModifyReportsAMissingSourceAndAMissingDocument) {
  struct Case {
    const char* name;
    uint32_t docNo;
    bool source; // a source file is there
    const char* text;
  };
  const std::string notFound = cp("Документ не найден.");
  const Case cases[] = {
      {"no source file", 4711, false, "4711"},
      {"no DOC record", 4712, true, notFound.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.source) {
      auto card = readSource(sample().docNo(0));
      ASSERT_NE(card, nullptr);
      card->setDocNo(c.docNo);
      const std::string path = sourcePath(c.docNo);
      vCreateFolder(path.substr(0, path.rfind('/')).c_str());
      ASSERT_TRUE(writeSource(*card));
    }
    const auto before = docNumbers();
    sink.texts.clear();
    vPrmList output;
    ASSERT_EQ(modify(c.docNo, output), 1);
    EXPECT_EQ(output.getInt(0), 1);
    ASSERT_EQ(sink.texts.size(), 1u);
    EXPECT_EQ(sink.texts[0].rfind(std::to_string(c.docNo) + " ", 0), 0u) << sink.texts[0];
    EXPECT_NE(sink.texts[0].find(c.text), std::string::npos) << sink.texts[0];
    EXPECT_EQ(docNumbers(), before);
  }
  expectIntact();
}

// ---------------------------------------------------------------- delete

TEST_F(RequestTest, DeleteMovesTheSourceIntoRemovedAndASecondDeleteChangesNothing) {
  const uint32_t n = sample().docNo(1);
  const std::string source = sourcePath(n);
  const std::string bytes = readFile(source);
  const std::string removed =
      std::string(sample().sourcePath.c_str()) + "/Removed/" + std::to_string(n) + ".sdf";
  // A file of the same name already there is replaced.
  vCreateFolder((std::string(sample().sourcePath.c_str()) + "/Removed").c_str());
  storage_test::writeFile(removed, "older");

  vPrmList output;
  ASSERT_EQ(remove(n, output), 1);
  EXPECT_EQ(output.getInt(0), 0);
  EXPECT_FALSE(doc(n).found);
  EXPECT_FALSE(fileExists(source));
  EXPECT_EQ(readFile(removed), bytes);

  const auto numbers = docNumbers();
  const auto keyLists = entries("mailkey.rs1");
  vPrmList again;
  ASSERT_EQ(remove(n, again), 1);
  EXPECT_EQ(again.getInt(0), 0);
  EXPECT_EQ(docNumbers(), numbers);
  EXPECT_EQ(entries("mailkey.rs1"), keyLists);
  EXPECT_EQ(readFile(removed), bytes);
  expectIntact();
}

// ---------------------------------------------------------------- clear

TEST_F(RequestTest, ClearEmptiesRecordsKeyListsArchivesAndIndexesButKeepsTheGallery) {
  // Both word indexes hold a word on disk.
  const std::string indexFiles[] = {folder() + "indexhdr.dct", folder() + "indexhdr.msk",
                                    folder() + "indextxt.dct", folder() + "indextxt.msk"};
  for (int32_t kind : {vsIndexHeaders, vsIndexTexts}) {
    vsWordIndex* index = module()->getWordIndex(kind);
    ASSERT_NE(index, nullptr);
    char text[] = "statute";
    index->addText(text, 100, sample().docNo(0));
    ASSERT_EQ(index->commit(nullptr), 1);
  }
  for (const std::string& file : indexFiles) ASSERT_TRUE(storage_test::fileExists(file)) << file;

  storage_test::writeFile(folder() + "oldkey.10", "backup");
  const std::string galleryFile = vsGalleryFile(module()).c_str();
  const std::string gallery = readFile(galleryFile);
  ASSERT_FALSE(gallery.empty());
  const uint32_t picture = uint32_t(sample().pictures[0].number);
  ASSERT_TRUE(module()->getGalleryArchive()->exists(picture));

  vHandleScope<vProgressSink> handle(&sink);
  vPrmList input;
  input.add(new vPrm(int32_t(handle.get())));
  session->clearError();
  ASSERT_EQ(session->clearModule(moduleId(), &input), 1);
  EXPECT_EQ(vsGetBaseLockHolder(), session);

  EXPECT_TRUE(docNumbers().empty());
  EXPECT_TRUE(mask(5).empty());
  vDirEnum keyLists((folder() + "mailkey.*").c_str(), vDirEnum::kindFiles);
  EXPECT_FALSE(keyLists.next()) << keyLists.getName().c_str();
  EXPECT_EQ(readFile(folder() + "oldkey.10"), "backup");
  EXPECT_EQ(text(sample().docNo(0)), "");
  EXPECT_EQ(module()->getCardArchive()->getDocCount(nullptr, 5000), 0u);
  EXPECT_EQ(readFile(galleryFile), gallery);
  EXPECT_TRUE(module()->getGalleryArchive()->exists(picture));
  for (const std::string& file : indexFiles) EXPECT_FALSE(storage_test::fileExists(file)) << file;

  vString title = module()->getTitle();
  vString heading;
  heading.format(cp("Очистка модуля %s").c_str(), title.c_str());
  EXPECT_TRUE(sink.has(heading.c_str()));
  EXPECT_TRUE(sink.has(cp("Модуль успешно очищен")));
  EXPECT_EQ(sink.begins, 1);
  EXPECT_EQ(sink.steps, 1);
  expectIntact();

  // A cleared module takes new documents from 1000 again.
  auto card = makeCard(0);
  card->setDocNo(0);
  session->clearError();
  ASSERT_EQ(store(*card, kLater), 1);
  EXPECT_EQ(card->getDocNo(), 1000u);
}

// A clear whose first step fails (a base opened read-only, or the records'
// files refusing to be emptied) destroys nothing and reports the failure.
TEST_F(RequestTest, AClearThatFailsLeavesTheModuleWholeAndSaysSo) {
  struct Case {
    const char* name;
    int32_t openFlags;
    int32_t failingStep;
  };
  const Case cases[] = {
      {"read-only base", 0, 0},
      {"records refused", vsOpenCreate, vsClearRecords},
  };
  static int32_t failingStep = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    openFlags = c.openFlags;
    reopenBase();
    failingStep = c.failingStep;
    vsSetClearFaultHook([](int32_t step) { return step == failingStep; });

    std::map<std::string, std::string> keyLists;
    for (vDirEnum e((folder() + "mailkey.*").c_str(), vDirEnum::kindFiles); e.next();)
      keyLists[e.getName().c_str()] = readFile(e.getPath().c_str());
    ASSERT_FALSE(keyLists.empty());
    const std::vector<uint32_t> numbers = docNumbers();
    const std::string firstText = text(sample().docNo(0));
    ASSERT_FALSE(firstText.empty());
    const uint32_t cards = module()->getCardArchive()->getDocCount(nullptr, 5000);

    sink.texts.clear();
    vHandleScope<vProgressSink> handle(&sink);
    vPrmList input;
    input.add(new vPrm(int32_t(handle.get())));
    session->clearError();
    ASSERT_EQ(session->clearModule(moduleId(), &input), 1);
    vsSetClearFaultHook(nullptr);
    EXPECT_TRUE(session->isError());
    EXPECT_TRUE(sink.has(cp("Модуль не очищен")));
    EXPECT_FALSE(sink.has(cp("Модуль успешно очищен")));

    EXPECT_EQ(docNumbers(), numbers);
    for (const auto& [name, bytes] : keyLists) EXPECT_EQ(readFile(folder() + name), bytes) << name;
    EXPECT_EQ(text(sample().docNo(0)), firstText);
    EXPECT_EQ(module()->getCardArchive()->getDocCount(nullptr, 5000), cards);
    session->clearError();
  }
  openFlags = vsOpenCreate;
  reopenBase();
  expectIntact();
}

// ---------------------------------------------------------------- linked documents

TEST_F(RequestTest, ModifiedValueIsPassedOnToTheLinkedDocument) {
  const uint32_t from = sample().docNo(3), to = sample().docNo(5);
  // The body of the first document shows its status in an anchor that also
  // names the second document.
  auto card = readSource(from);
  ASSERT_NE(card, nullptr);
  const vDateTime edited(2029, 2, 2, 9, 0, 0);
  vsFieldValue* status = card->getValue(sfStatus);
  status->clearValues();
  status->getValues().add(new vString("2"));
  status->setDate(edited);
  const std::string body =
      "<P>Status: <A VFIELD=" + std::to_string(sfStatus) + "=" + std::to_string(to) + ">1</A></P>";
  card->startBody(0, &edited);
  card->getBody()->writeBlock(body.data(), uint32_t(body.size()));
  ASSERT_TRUE(writeSource(*card));
  auto target = readSource(to);
  ASSERT_NE(target, nullptr);
  ASSERT_NE(target->getValue(sfStatus)->getValue(0), "2");

  vPrmList output;
  ASSERT_EQ(modify(from, output), 1);
  EXPECT_EQ(output.getInt(0), 0) << (sink.texts.empty() ? "" : sink.texts[0]);
  EXPECT_EQ(doc(from).status, 2);
  // The second document's source file and records follow.
  auto linked = readSource(to);
  ASSERT_NE(linked, nullptr);
  EXPECT_EQ(linked->getValue(sfStatus)->getValue(0), "2");
  EXPECT_EQ(linked->getValue(sfStatus)->getDate(), kLater);
  EXPECT_EQ(doc(to).status, 2);
  expectIntact();
}

} // namespace
