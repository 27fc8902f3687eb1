// The document store: storing the generated sample documents gives the
// expected records, names, masks, texts, cards, key lists, sorted order,
// gallery references and source files; the edge cases of storing and removing
// one document; the save requests of document parts.
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <stdexcept>

#include "common/test_seed.h"
#include "foundation/vlogger.h"
#include "storage/vsdocstore_fixture.h"

using namespace docstore_test;
using storage_test::fileExists;
using storage_test::readFile;

namespace {

// Every file of the module folder whose name starts with one of the prefixes,
// with its bytes.
std::map<std::string, std::string> filesOf(const std::string& folder,
                                           std::initializer_list<const char*> prefixes) {
  std::map<std::string, std::string> out;
  vDirEnum list((folder + "*").c_str(), vDirEnum::kindFiles);
  while (list.next()) {
    const std::string name = list.getName().c_str();
    for (const char* p : prefixes)
      if (name.rfind(p, 0) == 0) out[name] = readFile(folder + name);
  }
  return out;
}

// Replaces the card's body by the text, dated.
void setDatedBody(vsCard& card, const std::string& text, const vDateTime& date) {
  card.startBody(0, &date);
  card.getBody()->writeBlock(text.data(), uint32_t(text.size()));
  card.getBody()->seek(0);
}

void setValue(vsCard& card, int32_t fieldId, const char* text, const vDateTime& date) {
  vsFieldValue* v = card.getValue(fieldId);
  ASSERT_NE(v, nullptr) << fieldId;
  v->clearValues();
  if (text) v->getValues().add(new vString(text));
  v->setDate(date);
}

// Every value of the card dated.
void dateAll(vsCard& card, const vDateTime& date) {
  for (int32_t i = 0; i < card.getValues().getCount(); ++i) card.getValues().item(i)->setDate(date);
}

std::vector<std::string> warningTexts(vsCard& card) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < card.getWarnings().getCount(); ++i) {
    vString text;
    card.getWarnings().getItem(i)->getErrorText(text);
    out.push_back(text.c_str());
  }
  return out;
}

const vDateTime kLaterStamp(2030, 5, 6, 7, 8, 9);

// ---------------------------------------------------------------- a stored module

TEST_F(DocStoreTest, GeneratedDocumentsGiveRecordsTextsCardsMasksKeyListsAndOrder) {
  const vsSampleModule& m = sample();
  std::vector<uint32_t> all;
  for (int32_t i = 0; i < m.documents; ++i) all.push_back(m.docNo(i));
  EXPECT_EQ(docNumbers(), all);

  std::map<int32_t, std::set<uint32_t>> pictureDocs;
  for (const auto& [index, number] : m.shows) pictureDocs[number].insert(m.docNo(index));

  for (int32_t i = 0; i < m.documents; ++i) {
    SCOPED_TRACE("document " + std::to_string(i));
    const uint32_t n = m.docNo(i);
    auto card = makeCard(i);
    const uint32_t changed = generator->makeChangeDate(0, i).getSeconds();
    const DocRecord r = doc(n);
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.length, generator->makeBody(0, i).size());
    EXPECT_EQ(r.created, changed);
    EXPECT_EQ(r.nameDate, changed);
    EXPECT_EQ(r.textDate, changed);
    EXPECT_EQ(r.status, std::atoi(card->getValue(sfStatus)->getValue(0).c_str()));
    EXPECT_GT(r.status, 0);
    EXPECT_EQ(docName(n), generator->makeName(0, i).c_str());
    EXPECT_EQ(text(n), generator->makeBody(0, i));
    EXPECT_TRUE(module()->getCardArchive()->exists(n));
    // One field record per stored field, each owned by its own document.
    std::vector<int32_t> ids = fieldIds(n);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
    for (int32_t id :
         {6, int32_t(sfKind), int32_t(sfNumber), int32_t(sfDateAccept), int32_t(sfStatus)})
      EXPECT_EQ(std::count(ids.begin(), ids.end(), id), 1) << id;

    // The source file is the card in its stored form.
    vsCard source(n);
    vFileStream file;
    ASSERT_TRUE(file.openRead(source.getSourcePath(m.sourcePath.c_str()).c_str()));
    ASSERT_TRUE(source.load(module()->getScheme(), &file, true));
    EXPECT_EQ(source.getValue(6)->getValue(0), generator->makeName(0, i));
  }
  const uint32_t allKind = module()->getVersionInfo().getDbVersion() ? 4 : 2;
  EXPECT_EQ(mask(int32_t(allKind)), all);
  EXPECT_EQ(mask(5), all);
  EXPECT_TRUE(mask(1).empty()); // body kind 0: no contents

  // The gallery records which documents show which picture.
  vsGalary gallery(module()->getQuotedName().c_str(), module()->getGalleryArchive());
  ASSERT_TRUE(gallery.load(vsGalleryFile(module()).c_str()));
  for (const vsSamplePicture& p : m.pictures) {
    vsGalaryItem* item = gallery.findByNumber(uint32_t(p.number));
    ASSERT_NE(item, nullptr) << p.number;
    std::set<uint32_t> docs;
    for (uint32_t d = item->getDocuments().first(); d != vLongSet::none;
         d = item->getDocuments().next())
      docs.insert(d);
    EXPECT_EQ(docs, pictureDocs[p.number]) << p.number;
  }

  // Every sort field has its key list; the sorted list holds every document
  // once, by adoption date (the first sort level).
  for (int32_t id : {sfKind, sfAuthority, sfNumber, sfDateAccept, sfDateStart}) {
    std::set<uint32_t> listed;
    for (const auto& e : entries("mailkey." + std::to_string(id))) listed.insert(e.first);
    EXPECT_EQ(listed, std::set<uint32_t>(all.begin(), all.end())) << "mailkey." << id;
  }
  const std::vector<uint32_t> order = sortedOrder();
  ASSERT_EQ(std::set<uint32_t>(order.begin(), order.end()),
            std::set<uint32_t>(all.begin(), all.end()));
  ASSERT_EQ(order.size(), all.size());
  vDateTime previous;
  previous.setZero();
  for (uint32_t n : order) {
    auto card = makeCard(int32_t(n - m.firstDocNo));
    const vDateTime adopted = card->getValue(sfDateAccept)->getDateValue(0);
    EXPECT_LE(previous, adopted) << n;
    previous = adopted;
  }
  expectIntact();
}

// ---------------------------------------------------------------- edge cases

class EmptyModuleTest : public DocStoreTest {
 protected:
  EmptyModuleTest() : DocStoreTest(0) {}
};

TEST_F(EmptyModuleTest, NewNumbersStartAt1000AndFollowTheHighest) {
  const vDateTime date(2024, 1, 2, 3, 4, 5);
  for (uint32_t expected : {1000u, 1001u}) {
    vsCard card(0);
    ASSERT_TRUE(card.loadTemplate(module()->getScheme(), 0));
    setValue(card, 6, "NAME", date);
    setDatedBody(card, "text", date);
    session->clearError();
    ASSERT_EQ(store(card, date), 1);
    EXPECT_EQ(card.getDocNo(), expected);
    EXPECT_TRUE(doc(expected).found);
    EXPECT_EQ(text(expected), "text");
  }
  EXPECT_EQ(mask(module()->getVersionInfo().getDbVersion() ? 4 : 2),
            (std::vector<uint32_t>{1000, 1001}));
  expectIntact();
}

TEST_F(DocStoreTest, PicturesMissingFromTheGalleryFailTheStoreWithOneWarningEach) {
  ScopedLogFolder log(dir.path() + "/log");
  auto card = makeCard(0);
  card->setDocNo(0);
  setValue(*card, 6, "WITH PICTURES", kLaterStamp);
  setDatedBody(
      *card,
      "<P><IMG SRC=\"/galery/98.jpg\"><IMG SRC=\"/galery/99.gif\"><IMG SRC=\"/galery/1.jpg\"></P>",
      kLaterStamp);
  const auto keyLists = filesOf(folder(), {"mailkey."});
  const uint32_t next = sample().docNo(sample().documents);

  session->clearError();
  EXPECT_EQ(store(*card, kLaterStamp), 0);
  // The number the store gave is withdrawn by the caller; the records are
  // rolled back, the key lists restored, and the text and card written
  // before the failing step are taken out of their archives again.
  EXPECT_FALSE(doc(next).found);
  EXPECT_EQ(text(next), "");
  EXPECT_FALSE(module()->getCardArchive()->exists(next));
  EXPECT_EQ(filesOf(folder(), {"mailkey."}), keyLists);
  EXPECT_TRUE(filesOf(folder(), {"oldkey.", vsDocTransactionMarker}).empty());
  const std::vector<std::string> warnings = warningTexts(*card);
  ASSERT_EQ(warnings.size(), 2u);
  for (int32_t i = 0; i < 2; ++i)
    EXPECT_EQ(card->getWarnings().getItem(i)->getCode(), uint32_t(erGalleryPicture));
  EXPECT_NE(warnings[0].find("98.jpg"), std::string::npos);
  EXPECT_NE(warnings[1].find("99.gif"), std::string::npos);
  // The trace line: thread id, the step, the session's status code.
  const std::string lines = log.text();
  EXPECT_TRUE(std::regex_search(
      lines, std::regex("[0-9A-F]{8} : putDocument incorrectImage FAILED \\([0-9]+\\)\r\n")))
      << lines;
  expectIntact();
}

TEST_F(DocStoreTest, StatusFieldTextGoesIntoTheDocRecord) {
  const uint32_t n = sample().docNo(2);
  auto card = makeCard(2);
  setValue(*card, sfStatus, "3", kLaterStamp);
  session->clearError();
  ASSERT_EQ(store(*card, kLaterStamp), 1);
  EXPECT_EQ(doc(n).status, 3);
  setValue(*card, sfStatus, nullptr, vDateTime(2031, 1, 1));
  ASSERT_EQ(store(*card, vDateTime(2031, 1, 1)), 1);
  EXPECT_EQ(doc(n).status, 0);
  expectIntact();
}

TEST_F(DocStoreTest, CardWhoseDatesAreAllOlderRewritesOnlyTheDocRecord) {
  const uint32_t n = sample().docNo(3);
  auto card = makeCard(3);
  dateAll(*card, vDateTime(1950, 1, 1));
  const DocRecord before = doc(n);
  const auto files = filesOf(folder(), {"mailkey.", "law.", "doctext", "cards", "attach"});
  const std::string archives = readFile(sample().archivePath.c_str() + std::string("cards.ad"));
  vsCard probe(n);
  const std::string source = readFile(probe.getSourcePath(sample().sourcePath.c_str()).c_str());

  session->clearError();
  ASSERT_EQ(store(*card, kLaterStamp), 1);
  const DocRecord after = doc(n);
  EXPECT_EQ(after.length, before.length);
  EXPECT_EQ(after.created, before.created);
  EXPECT_EQ(after.nameDate, before.nameDate);
  EXPECT_EQ(after.textDate, before.textDate);
  EXPECT_EQ(after.status, before.status);
  for (const auto& [name, bytes] : files)
    if (name.rfind("mailkey.", 0) == 0) {
      EXPECT_EQ(readFile(folder() + name), bytes) << name;
    }
  vDirEnum arx((std::string(sample().archivePath.c_str()) + "*").c_str(), vDirEnum::kindFiles);
  EXPECT_EQ(readFile(probe.getSourcePath(sample().sourcePath.c_str()).c_str()), source);
  EXPECT_EQ(docName(n), generator->makeName(0, 3).c_str());
  expectIntact();
}

TEST_F(DocStoreTest, AttachmentsStayWithTheNameAndGoWhenTheListDropsThem) {
  const uint32_t n = sample().docNo(1);
  vsDocArchive* attachments = module()->getAttachArchive();
  ASSERT_NE(attachments, nullptr);
  for (uint32_t a : {77u, 78u}) {
    vMemStream bytes(16, 16);
    bytes.writeBlock("attached", 8);
    ASSERT_TRUE(attachments->put(&bytes, a, 0, session, 5000));
  }
  const char* list = "att/77|First|att/78|Second|";
  auto card = makeCard(1);
  card->getValue(6)->setAttachment(list);
  setValue(*card, 6, "NAME ONE", kLaterStamp);
  session->clearError();
  ASSERT_EQ(store(*card, kLaterStamp), 1);
  EXPECT_EQ(docName(n, 1), "NAME ONE");
  EXPECT_EQ(docName(n, 2), list);

  // A new name, the same list: the archive keeps both, the list follows the
  // new name again.
  setValue(*card, 6, "NAME TWO", vDateTime(2031, 1, 1));
  ASSERT_EQ(store(*card, vDateTime(2031, 1, 1)), 1);
  EXPECT_EQ(docName(n, 1), "NAME TWO");
  EXPECT_EQ(docName(n, 2), list);
  EXPECT_TRUE(attachments->exists(77));
  EXPECT_TRUE(attachments->exists(78));

  // A list without the first attachment erases it.
  card->getValue(6)->setAttachment("att/78|Second|");
  setValue(*card, 6, "NAME THREE", vDateTime(2032, 1, 1));
  ASSERT_EQ(store(*card, vDateTime(2032, 1, 1)), 1);
  EXPECT_FALSE(attachments->exists(77));
  EXPECT_TRUE(attachments->exists(78));
  EXPECT_EQ(docName(n, 2), "att/78|Second|");

  // Erasing the document erases its attachments.
  session->clearError();
  ASSERT_EQ(erase(n, vDateTime(2033, 1, 1)), 1);
  EXPECT_FALSE(attachments->exists(78));
  expectIntact();
}

TEST_F(DocStoreTest, EraseRemovesTheDocumentEverywhereAndAMissingOneChangesNothing) {
  const vsSampleModule& m = sample();
  const auto before = filesOf(std::string(m.archivePath.c_str()), {""});
  session->clearError();
  EXPECT_EQ(erase(4711, kLaterStamp), 1);
  EXPECT_EQ(filesOf(std::string(m.archivePath.c_str()), {""}), before);

  // A document that shows a picture.
  ASSERT_FALSE(m.shows.empty());
  const int32_t index = m.shows[0].first;
  const uint32_t n = m.docNo(index);
  ASSERT_EQ(erase(n, kLaterStamp), 1);
  EXPECT_FALSE(doc(n).found);
  EXPECT_EQ(text(n), "");
  EXPECT_FALSE(module()->getCardArchive()->exists(n));
  const uint32_t allKind = module()->getVersionInfo().getDbVersion() ? 4 : 2;
  for (int32_t kind : {int32_t(allKind), 5}) {
    const auto left = mask(kind);
    EXPECT_EQ(std::count(left.begin(), left.end(), n), 0) << kind;
    EXPECT_EQ(left.size(), size_t(m.documents - 1)) << kind;
  }
  const auto order = sortedOrder();
  EXPECT_EQ(std::count(order.begin(), order.end(), n), 0);
  EXPECT_EQ(order.size(), size_t(m.documents - 1));
  for (int32_t id : {sfKind, sfNumber, sfDateAccept}) {
    for (const auto& e : entries("mailkey." + std::to_string(id))) EXPECT_NE(e.first, n) << id;
  }
  vsGalary gallery(module()->getQuotedName().c_str(), module()->getGalleryArchive());
  ASSERT_TRUE(gallery.load(vsGalleryFile(module()).c_str()));
  for (const vsSamplePicture& p : m.pictures) {
    vsGalaryItem* item = gallery.findByNumber(uint32_t(p.number));
    if (item != nullptr) {
      EXPECT_FALSE(item->getDocuments().contains(n)) << p.number;
    }
  }
  expectIntact();
}

// Two generated modules numbered alike (documents 1000 on in each), for the
// operations that must keep to their own module's records.
class TwoModuleStoreTest : public sample_base::SampleBaseTest {
 protected:
  TwoModuleStoreTest() : SampleBaseTest(2, 4, 5) {}

  bool found(int32_t m, uint32_t docNo) {
    EXPECT_TRUE(session->selectModuleDatabase(generator->getModule(m).id, dbLaw));
    return d_findkey(lawdb::DOCID, &docNo) == 0;
  }
};

TEST_F(TwoModuleStoreTest, EachOperationWorksOnItsOwnModuleWhateverDatabaseIsCurrent) {
  const int32_t law = generator->getModule(0).id, court = generator->getModule(1).id;
  const uint32_t n = generator->getModule(0).docNo(1);
  ASSERT_EQ(n, generator->getModule(1).docNo(1));
  vsModule* courtModule = dbsGetBase()->findModule(court);

  // A store into court, which leaves court's database current.
  vsCard card;
  ASSERT_TRUE(generator->makeCard(1, 2, *courtModule->getScheme(), card));
  ASSERT_TRUE(session->selectModuleDatabase(court, dbLaw));
  ASSERT_EQ(vsDocumentTransaction(
                *session, court, card, true, "putDocument",
                [&] { return session->putDocument(court, card, kLaterStamp, kLaterStamp, 0); }),
            1);

  // Then an erase in law, asked for with court's database still current.
  vsCard gone(n);
  ASSERT_EQ(vsDocumentTransaction(
                *session, law, gone, true, "eraseDocument",
                [&] { return session->eraseDocument(law, gone, kLaterStamp, kLaterStamp, 0); }),
            1);
  EXPECT_FALSE(found(0, n)) << "the law document is erased";
  EXPECT_TRUE(found(1, n)) << "court's document of the same number stays";
  EXPECT_FALSE(dbsGetBase()->findModule(law)->getCardArchive()->exists(n));
  EXPECT_TRUE(courtModule->getCardArchive()->exists(n));
  for (int32_t m : {0, 1}) {
    ASSERT_TRUE(session->selectModuleDatabase(generator->getModule(m).id, dbLaw));
    std::vector<std::string> problems;
    EXPECT_TRUE(dbCheckIntegrity(0, problems))
        << m << ": " << (problems.empty() ? "" : problems[0]);
  }
}

// A disk that fills up while the object lives: no file of the process grows
// past `limit` bytes, a write beyond fails (EFBIG) as on a full disk.
class FullDisk {
 public:
  explicit FullDisk(rlim_t limit) {
    oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit fill = old;
    fill.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &fill);
  }
  ~FullDisk() {
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
  }

 private:
  rlimit old{};
  void (*oldHandler)(int) = nullptr;
};

// The size of the largest file under the folder.
// The largest file of the module's own; the engine's transaction log is
// left out: it keeps the space of its commits until its next checkpoint and
// reuses it afterwards.
off_t largestFile(const std::string& folder) {
  off_t largest = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (entry.is_regular_file() && entry.path().extension() != ".log")
      largest = std::max(largest, off_t(entry.file_size()));
  return largest;
}

TEST_F(DocStoreTest, StoreCutOffByAFullDiskLeavesNoCardWithoutItsDocument) {
  // A new document whose text (about 1.2 MB packed) does not fit on the disk
  // any more, while its card (a few KB) and the records still do: the card
  // is written, then the text fails.
  auto card = makeCard(0);
  card->setDocNo(0);
  std::string body(2 << 20, ' ');
  std::mt19937 rng(test_seed::seed(41));
  for (char& c : body) c = char(0xE0 + rng() % 32);
  setDatedBody(*card, body, kLaterStamp);
  const uint32_t next = sample().docNo(sample().documents);
  const std::vector<uint32_t> before = docNumbers();
  {
    FullDisk full(rlim_t(largestFile(dir.path())) + (256 << 10));
    session->clearError();
    EXPECT_EQ(store(*card, kLaterStamp), 0);
  }
  EXPECT_EQ(docNumbers(), before);
  EXPECT_FALSE(module()->getCardArchive()->exists(next));
  EXPECT_FALSE(module()->getTextArchive()->exists(next));
  expectIntact();
  // Nothing comes back when the module is opened again, and the disk with
  // room stores the document whole.
  card.reset(); // a card goes before the scheme it was made from
  reopenBase();
  EXPECT_FALSE(module()->getCardArchive()->exists(next));
  card = makeCard(0);
  card->setDocNo(0);
  setDatedBody(*card, body, kLaterStamp);
  session->clearError();
  ASSERT_EQ(store(*card, kLaterStamp), 1) << session->getCode();
  EXPECT_EQ(card->getDocNo(), next);
  EXPECT_EQ(text(next), body);
  expectIntact();
}

// A folder made read-only while the object lives: a read-only bind mount
// when the process runs as root (which writes through permissions), else
// the write permission of the folder and every folder under it taken away.
// ok() is false when neither can be done.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(const std::string& path) : path(path) {
    if (geteuid() == 0) {
      if (mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0) return;
      if (mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        umount2(path.c_str(), MNT_DETACH);
        return;
      }
      mounted = true;
    } else {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
        if (entry.is_directory()) folders.push_back(entry.path().string());
      folders.push_back(path);
      for (const std::string& f : folders) chmod(f.c_str(), 0555);
    }
  }
  ~ReadOnlyFolder() {
    if (mounted) umount2(path.c_str(), MNT_DETACH);
    for (const std::string& f : folders) chmod(f.c_str(), 0755);
  }
  bool ok() const { return mounted || !folders.empty(); }

 private:
  std::string path;
  bool mounted = false;
  std::vector<std::string> folders;
};

TEST_F(DocStoreTest, ReadOnlyModuleFolderRefusesAWriterWithItsReasonAndServesAReader) {
  const uint32_t n = sample().docNo(2);
  const std::string textBefore = text(n);
  ASSERT_FALSE(textBefore.empty());
  session->unlockBaseRead();
  session = nullptr;
  dbsDestroyBase();
  resetEngine();
  logins->clear();
  ReadOnlyFolder readOnly(folder());
  if (!readOnly.ok()) {
    GTEST_SKIP() << "the folder cannot be made read-only here";
  }

  // A writer: the module does not open, and the base says why.
  dbsCreateBase();
  dbsGetBase()->setProgramFolder(dir.path().c_str());
  ASSERT_EQ(dbsAddModule(sample().descriptionPath.c_str(), sample().sourcePath.c_str(),
                         sample().archivePath.c_str(), sample().imagesPath.c_str(), vsOpenCreate),
            1);
  dbsOpenBase();
  EXPECT_EQ(dbsGetBase()->getCount(), 0);
  vString reason;
  dbsGetBase()->getErrorText(reason);
  const std::string why = reason.c_str();
  EXPECT_NE(why.find("LOGIN"), std::string::npos) << why;
  EXPECT_NE(why.find(std::strerror(geteuid() == 0 ? EROFS : EACCES)), std::string::npos) << why;
  dbsDestroyBase();
  resetEngine();

  // A reader opens the module and reads its documents.
  openFlags = 0;
  openBase();
  ASSERT_NE(module(), nullptr) << dbsGetBase()->getText();
  selectLaw();
  EXPECT_TRUE(doc(n).found);
  EXPECT_EQ(text(n), textBefore);
  EXPECT_EQ(docNumbers().size(), size_t(sample().documents));
}

// A module base made on a disk that is full before the module's first file:
// the open fails and says why.
TEST(ModuleBaseOnAFullDisk, OpeningSaysWhyTheModuleDoesNotOpen) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "mounting a small disk needs root";
  }
  ScratchFolder disk;
  if (mount("tmpfs", disk.path().c_str(), "tmpfs", 0, "size=4m") != 0) {
    GTEST_SKIP() << "no small disk can be mounted here";
  }
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{disk.path()};
  ScratchFolder program;
  vsSampleOptions options;
  options.modules = 1;
  options.documents = 3;
  options.seed = 5;
  vsSampleGenerator generator(options);
  if (!generator.loadProse()) {
    GTEST_SKIP() << "fortunes-ru is not installed";
  }
  ASSERT_TRUE(generator.writeBase((disk.path() + "/base").c_str()));
  {
    std::ofstream filler(disk.path() + "/filler", std::ios::binary);
    const std::string block(1 << 16, 'x');
    while (filler.write(block.data(), std::streamsize(block.size()))) {}
  }
  sample_base::resetEngine();
  vSetVersionInfo("3, 2, 0, 0", "", "0");
  vsLoginList logins;
  const vsSampleModule& m = generator.getModule(0);
  dbsCreateBase();
  dbsGetBase()->setProgramFolder(program.path().c_str());
  ASSERT_EQ(dbsAddModule(m.descriptionPath.c_str(), m.sourcePath.c_str(), m.archivePath.c_str(),
                         m.imagesPath.c_str(), vsOpenCreate),
            1);
  dbsOpenBase();
  EXPECT_EQ(dbsGetBase()->getCount(), 0);
  vString reason;
  dbsGetBase()->getErrorText(reason);
  EXPECT_NE(std::string(reason.c_str()).find(std::strerror(ENOSPC)), std::string::npos)
      << reason.c_str();
  sample_base::closeBase();
}

// The engine's activity file lies with the module base (its folder, by
// default), not beside the program, where every tool run would share it.
TEST_F(DocStoreTest, EngineActivityFileLiesWithTheModuleBase) {
  EXPECT_EQ(std::string(dbsGetBase()->getActivityFolder().c_str()), dir.path() + "/");
  EXPECT_TRUE(fileExists(dir.path() + "/rurur.taf"));
}

// The sample base made and stored under umask 000.
class UmaskZeroTest : public DocStoreTest {
 protected:
  void SetUp() override {
    oldMask = umask(0);
    DocStoreTest::SetUp();
  }
  void TearDown() override {
    DocStoreTest::TearDown();
    umask(oldMask);
  }
  mode_t oldMask = 0;
};

TEST_F(UmaskZeroTest, NothingIsWritableByEveryoneAndPrivateFilesAreTheUsersAlone) {
  ScopedLogFolder log(dir.path() + "/log");
  vLog("a line", 0);
  vCreateFolder((dir.path() + "/written").c_str());
  dbsGetBase()->setConfigFile((dir.path() + "/written/base.dts").c_str());
  ASSERT_EQ(dbsGetBase()->writeConfig(), 1);
  auto mode = [](const std::filesystem::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777;
  };
  int32_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
    if (entry.is_symlink()) continue;
    ++files;
    EXPECT_EQ(mode(entry.path()) & S_IWOTH, 0u) << entry.path();
  }
  EXPECT_GT(files, 20);
  std::vector<std::filesystem::path> private_;
  for (const auto& entry : std::filesystem::directory_iterator(folder() + "LOGIN"))
    private_.push_back(entry.path());
  ASSERT_FALSE(private_.empty()) << "the module's login session";
  for (const auto& entry : std::filesystem::directory_iterator(dir.path() + "/log"))
    private_.push_back(entry.path());
  private_.push_back(dir.path() + "/written/base.dts");
  private_.push_back(dir.path() + "/written/program.ini");
  for (const auto& p : private_) EXPECT_EQ(mode(p), 0600u) << p;
}

// An operation that fails (or throws) after erasing a document's text and
// card gets them back with its records.
TEST_F(DocStoreTest, EraseUndoneByALaterFailureGivesTheTextAndCardBack) {
  const uint32_t n = sample().docNo(3);
  auto cardOf = [&] {
    vMemStream out(1024, 1024);
    vStatus sink;
    if (!module()->getCardArchive()->get(&out, n, &sink, 5000)) return std::string("<none>");
    std::string bytes(out.getContentSize(), '\0');
    out.seek(0);
    out.readExact(bytes.data(), uint32_t(bytes.size()));
    return bytes;
  };
  const std::string textBefore = text(n);
  const std::string cardBefore = cardOf();
  ASSERT_FALSE(textBefore.empty());
  ASSERT_NE(cardBefore, "<none>");
  for (const bool throws : {false, true}) {
    SCOPED_TRACE(throws ? "throws" : "fails");
    vsCard target(n);
    auto operation = [&]() -> int32_t {
      EXPECT_EQ(session->eraseDocument(moduleId(), target, kLaterStamp, kLaterStamp, 0), 1);
      EXPECT_FALSE(module()->getCardArchive()->exists(n));
      if (throws) throw std::runtime_error("cut off");
      return 0;
    };
    if (throws) {
      EXPECT_THROW(
          vsDocumentTransaction(*session, moduleId(), target, false, "eraseDocument", operation),
          std::runtime_error);
    } else {
      EXPECT_EQ(
          vsDocumentTransaction(*session, moduleId(), target, false, "eraseDocument", operation),
          0);
    }
    EXPECT_TRUE(doc(n).found);
    EXPECT_EQ(text(n), textBefore);
    EXPECT_EQ(cardOf(), cardBefore);
  }
  expectIntact();
}

TEST_F(DocStoreTest, OperationThatThrowsLeavesNoTransactionAndRestoresTheKeyLists) {
  const auto keyLists = filesOf(folder(), {"mailkey."});
  const std::vector<uint32_t> before = docNumbers();
  auto card = makeCard(0);
  card->setDocNo(0);
  card->getValue(sfRegNumber)->clearValues();
  session->clearError();
  EXPECT_THROW(vsDocumentTransaction(*session, moduleId(), *card, true, "putDocument",
                                     [&]() -> int32_t {
                                       session->putDocument(moduleId(), *card, kLaterStamp,
                                                            kLaterStamp, 0);
                                       throw std::runtime_error("cut off");
                                     }),
               std::runtime_error);
  EXPECT_FALSE(dbInTransaction());
  EXPECT_EQ(filesOf(folder(), {"mailkey."}), keyLists);
  EXPECT_TRUE(filesOf(folder(), {"oldkey.", vsDocTransactionMarker}).empty());
  EXPECT_EQ(docNumbers(), before);
  expectIntact();
}

TEST_F(DocStoreTest, RepairRemovesAnInconsistentDocumentInItsOwnTransaction) {
  const uint32_t n = sample().docNo(5);
  ASSERT_TRUE(doc(n).found);
  session->clearError();
  EXPECT_EQ(session->repairDocument(n, module()->getTextArchive(), module()->getAttachArchive(),
                                    kLaterStamp, nullptr),
            1);
  EXPECT_FALSE(dbInTransaction());
  EXPECT_FALSE(doc(n).found);
  EXPECT_EQ(text(n), "");
  // A document that is not there: nothing to do.
  EXPECT_EQ(session->repairDocument(n, module()->getTextArchive(), nullptr, kLaterStamp, nullptr),
            1);
  expectIntact();
}

// ---------------------------------------------------------------- saving parts

TEST_F(DocStoreTest, SavingAPackedTextStoresItAndMarksTheMasks) {
  const std::string plain = "<P>saved text</P>";
  std::vector<uint8_t> packed(compressBound(uLong(plain.size())));
  uLongf packedSize = uLongf(packed.size());
  ASSERT_EQ(compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(plain.data()),
                      uLong(plain.size()), 6),
            Z_OK);
  const uint32_t n = 5555;
  vPrmList input;
  input.add(new vPrm(int32_t(n)));
  vPrmList data;
  data.add(new vPrm(int32_t(plain.size())));
  data.add(new vPrm(int32_t(1))); // body kind 1
  // Two binary items, split in the middle of the stream.
  const uint32_t half = uint32_t(packedSize / 2);
  for (auto [from, size] :
       {std::pair<uint32_t, uint32_t>{0, half}, {half, uint32_t(packedSize) - half}}) {
    void* block = vAlloc(size);
    std::memcpy(block, packed.data() + from, size);
    data.add(new vPrm(block, size));
  }
  session->clearError();
  ASSERT_EQ(session->saveDocText(moduleId(), &input, &data), 1);
  EXPECT_EQ(text(n), plain);
  auto in = [&](int32_t kind) {
    const auto v = mask(kind);
    return std::count(v.begin(), v.end(), n) == 1;
  };
  EXPECT_TRUE(in(5));
  EXPECT_TRUE(in(1));
  session->reopenModule(moduleId());
  EXPECT_TRUE(in(5)); // written to the database, not only into memory

  // Unpacked size 0: no text, but the masks follow the body kind (0 leaves
  // the contents set).
  vPrmList none;
  none.add(new vPrm(int32_t(0)));
  none.add(new vPrm(int32_t(0)));
  vPrmList other;
  other.add(new vPrm(int32_t(5556)));
  ASSERT_EQ(session->saveDocText(moduleId(), &other, &none), 1);
  EXPECT_EQ(text(5556), "");
  ASSERT_EQ(session->saveDocText(moduleId(), &input, &none), 1);
  session->reopenModule(moduleId());
  EXPECT_TRUE(mask(5).end() != std::find(mask(5).begin(), mask(5).end(), 5556u));
  selectLaw();
  const uint8_t contentsKey = 1;
  std::vector<uint8_t> record(4071);
  ASSERT_EQ(d_findkeyread(lawdb::MAILPARAMKEY, &contentsKey, record.data()), 0);
  vLongSet contents;
  ASSERT_TRUE(loadSetFromChain(contents, vsMailParamSet, record.data()));
  EXPECT_FALSE(contents.contains(n));
  EXPECT_EQ(text(n), plain); // the stored text stays
  expectIntact();
}

TEST_F(DocStoreTest, SavingANameRecordCreatesTheDocumentOnlyWithMarker2) {
  const uint32_t n = 6001;
  vsDocInfo info;
  info.length = 1234;
  info.status = 2;
  info.name = cp("Указ о чем-то").c_str();
  info.setMember(1, true);
  info.setMember(5, true);
  vPrmList input;
  input.add(new vPrm(int32_t(n)));

  // Without marker 2 nothing happens.
  {
    vPrmList data;
    data.add(new vPrm(info));
    EXPECT_EQ(session->saveDocName(moduleId(), &input, &data), 0);
    EXPECT_FALSE(doc(n).found);
  }
  info.setMember(2, true);
  vPrmList data;
  data.add(new vPrm(info));
  ASSERT_EQ(session->saveDocName(moduleId(), &input, &data), 1);
  const DocRecord r = doc(n);
  ASSERT_TRUE(r.found);
  EXPECT_EQ(r.length, 1234u);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(docName(n), cp("Указ о чем-то"));
  for (int32_t kind : {module()->getVersionInfo().getDbVersion() ? 4 : 2, 5, 1}) {
    const auto v = mask(kind);
    EXPECT_EQ(std::count(v.begin(), v.end(), n), 1) << kind;
  }
  // A field data save stores nothing and answers 0.
  const auto before = filesOf(folder(), {"law."});
  EXPECT_EQ(session->saveDocData(moduleId(), &input, &data), 0);
  EXPECT_EQ(filesOf(folder(), {"law."}), before);
  EXPECT_FALSE(dbInTransaction());
  expectIntact();
}

TEST_F(DocStoreTest, SavingCardDataStoresTheRecordInItsSerialisedForm) {
  vPrmList input;
  input.add(new vPrm(int32_t(7001)));
  vPrmList data;
  data.add(new vPrm("card text"));
  data.add(new vPrm(int32_t(42)));
  ASSERT_EQ(session->saveDocCard(moduleId(), &input, &data), 1);
  vMemStream out(64, 64);
  vStatus sink;
  ASSERT_TRUE(module()->getCardArchive()->get(&out, 7001, &sink, 5000));
  // u32 count 2; text: type 0, u32 9, the characters; integer: type 1, i32 42.
  const std::string expected = std::string("\x02\x00\x00\x00", 4) +
                               std::string("\x00\x09\x00\x00\x00", 5) + "card text" +
                               std::string("\x01\x2A\x00\x00\x00", 5);
  std::string got(out.getContentSize(), '\0');
  out.seek(0);
  out.readExact(got.data(), uint32_t(got.size()));
  EXPECT_EQ(got, expected);
}

} // namespace
