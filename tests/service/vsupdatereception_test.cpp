// The update reception (22) through the dispatcher. Base A is the sample
// base; base B starts as a copy of A's files. A then stores, modifies and
// deletes documents and exports an update (21); B receives it and answers
// the same searches, texts, cards, links and pictures as A. A whole-module
// package (107) replaces B's module; damaged and hostile packages are
// refused with B unchanged; a reception killed at random moments leaves B
// as it was or wholly replaced.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/faultio.h"
#include "common/faultwalk.h"
#include "common/test_seed.h"
#include "service/replacecrash.h"
#include "foundation/vcodepage.h"
#include "foundation/vdirenum.h"
#include "foundation/vfilestream.h"
#include "foundation/vhandle.h"
#include "foundation/vprogress.h"
#include "foundation/vsystem.h"
#include "recorddb/dbkey.h"
#include "recorddb/dbnav.h"
#include "recorddb/dbrecord.h"
#include "recorddb/dbschemas.h"
#include "recorddb/dbtrans.h"
#include "search/vstzindex.h"
#include "searchcore/vdocset.h"
#include "searchcore/vsearchcond.h"
#include "searchcore/vsearchscope.h"
#include "service/service_fixture.h"
#include "service/vsexportfiles.h"
#include "service/vsreplacepack.h"
#include "service/vsupdatejournal.h"
#include "service/vsupdatepackage.h"
#include "storage/vscard.h"
#include "storage/vsdocstore.h"
#include "storage/vslawread.h"
#include "storage/vslinechain.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"
#include "storage/vspack.h"
#include "storage/vsscheme.h"
#include "storage/vsupmessenger.h"
#include "storage/vsversion.h"

namespace {

using service_test::ask;
using service_test::kLaw;
namespace fs = std::filesystem;

// What the reception tells the caller; messages answered with `answer`.
class ReceptionSink : public vProgressSink {
 public:
  int32_t notify(vStatus*, uint32_t code, vProgressArg a, vProgressArg b, int32_t) override {
    if (code == PROGRESS_TEXT || code == PROGRESS_MESSAGE) {
      vString text;
      if (code == PROGRESS_MESSAGE && (b & PROGRESS_MESSAGE_STRING))
        text = *reinterpret_cast<const vString*>(a);
      else
        vProgressResolveText(a, text);
      (code == PROGRESS_TEXT ? texts : messages).push_back(vFromCp1251(text.c_str()));
      if (code == PROGRESS_MESSAGE) return (b & 0x200) ? 0 : answer;
    }
    return 1;
  }
  bool has(const std::string& t) const {
    return std::find(texts.begin(), texts.end(), t) != texts.end();
  }
  std::string all() const {
    std::string out;
    for (const std::string& t : texts) out += t + "\n";
    for (const std::string& t : messages) out += "? " + t + "\n";
    return out;
  }
  std::vector<std::string> texts;
  std::vector<std::string> messages;
  int32_t answer = 1;
};

using storage_test::readFile;

// Every file below the folder with its bytes, by relative path.
std::map<std::string, std::string> filesBelow(const std::string& folder) {
  std::map<std::string, std::string> out;
  if (!fs::exists(folder)) return out;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file())
      out[fs::relative(e.path(), folder).string()] = readFile(e.path().string());
  return out;
}

// The last section of the module base's update journal, key by key.
std::map<std::string, std::string> lastJournalSection() {
  std::map<std::string, std::string> out;
  vsUpdateJournal journal;
  journal.openBase();
  if (journal.getCount() > 0) {
    vIniSection* section = journal.item(journal.getCount() - 1);
    for (int32_t i = 0; i < section->getCount(); ++i)
      out[vFromCp1251(section->line(i)->key())] = vFromCp1251(section->line(i)->value().c_str());
  }
  journal.close();
  return out;
}

class Reception : public service_test::BoxServiceBase {
 protected:
  // Closes base A, copies its files as base B's, and opens A again.
  void copyAsBaseB() {
    ws.reset();
    dbsDestroyBase();
    resetEngine();
    fs::copy(dir.path(), bdir.path(), fs::copy_options::recursive);
    openBase();
    dbsSetBoxPath(box.c_str());
    session->unlockBaseRead();
    session = nullptr;
    ws = workstation();
  }

  // Closes the open base and opens B's copy of the law module as the base.
  void openBaseB() {
    ws.reset();
    dbsDestroyBase();
    resetEngine();
    dbsCreateBase();
    dbsGetBase()->setProgramFolder(bdir.path().c_str());
    dbsSetBoxPath((bdir / "box").c_str());
    const vsSampleModule& m = generator->getModule(kLaw - 1);
    auto inB = [&](const vString& path) {
      std::string p = path.c_str();
      return bdir.path() + p.substr(dir.path().size());
    };
    ASSERT_EQ(dbsAddModule(inB(m.descriptionPath).c_str(), inB(m.sourcePath).c_str(),
                           inB(m.archivePath).c_str(), inB(m.imagesPath).c_str(), openFlags),
              1);
    ASSERT_EQ(dbsOpenBase(), 1);
    ws = workstation();
  }

  std::string moduleFolderB() {
    std::string p = generator->getModule(kLaw - 1).folder.c_str();
    return bdir.path() + p.substr(dir.path().size());
  }

  // Stores a card as a document operation of the workstation would.
  void store(vsCard& card, bool erase) {
    vsStorageSession* own = dbsGetBase()->getOwnSession();
    ASSERT_TRUE(own->lockBaseRead("test"));
    ASSERT_TRUE(own->selectModuleDatabase(kLaw, dbLaw));
    vDateTime now;
    now.setNow();
    const int32_t done = vsDocumentTransaction(*own, kLaw, card, false, "test", [&] {
      return erase ? own->eraseDocument(kLaw, card, now, now, 0)
                   : own->putDocument(kLaw, card, now, now, 0);
    });
    own->unlockBaseRead();
    ASSERT_EQ(done, 1) << std::hex << own->getCode();
  }

  void indexModule() {
    ReceptionSink sink;
    ASSERT_EQ(service_test::indexModule(*ws, kLaw, &sink)->result, 1);
  }

  // Base A indexed, copied as base B and then changed: the state every
  // reception test starts from (a fatal failure on the way is left to the
  // caller's HasFatalFailure).
  void indexCopyAndChange() {
    indexModule();
    if (HasFatalFailure()) return;
    copyAsBaseB();
    changeBaseA();
  }

  // Exports with request 21 (by dates around today, with the indexes) or
  // 107 into box/<folder>; the first volume's path.
  std::string exportPackage(const char* folder, bool whole) {
    ReceptionSink sink;
    vHandleScope<vProgressSink> handle(&sink);
    vPrmList input;
    input.add(new vPrm(folder));
    vDateTime now;
    now.setNow();
    if (whole) {
      input.add(new vPrm(int32_t(0)));
      input.add(new vPrm(""));
    } else {
      input.add(new vPrm(int32_t(0x8 | 0x40)));
      input.add(new vPrm(int32_t(now.getSeconds() - 86400)));
      input.add(new vPrm(int32_t(now.getSeconds() + 86400)));
      input.add(new vPrm(""));
      input.add(new vPrm(""));
      input.add(new vPrm(""));
    }
    input.add(new vPrm(int32_t(handle.get())));
    auto a = ask(*ws, kLaw, whole ? RQ_EXPORTMODULE : RQ_GETUPDATE, input);
    EXPECT_EQ(a->result, 1) << std::hex << a->status << "\n" << sink.all();
    EXPECT_TRUE(sink.has("Отгрузка обновления успешно завершена.")) << sink.all();
    for (vDirEnum e((box + "/" + folder + "/*.fst").c_str(), vDirEnum::kindFiles); e.next();)
      return std::string(e.getPath().c_str());
    ADD_FAILURE() << "no package in " << folder;
    return "";
  }

  // Request 22 on one package given by its full path.
  std::unique_ptr<service_test::Answer> receive(vProgressSink& sink, const std::string& path) {
    vHandleScope<vProgressSink> handle(&sink);
    vPrmList input;
    input.add(new vPrm(int32_t(0)));
    input.add(new vPrm(int32_t(1)));
    input.add(new vPrm(path.c_str()));
    input.add(new vPrm(int32_t(handle.get())));
    return ask(*ws, kLaw, RQ_GETMODULEPORTION, input);
  }

  // The answers a reader gets from the module: searches by words of the
  // texts index, each document's card, text, name, links and card log, the
  // gallery and its pictures; one text per request, in a fixed order.
  std::map<std::string, std::string> answers(const std::vector<std::string>& words) {
    std::map<std::string, std::string> out;
    auto keep = [&](const std::string& key, service_test::Answer& a) {
      vMemStream bytes;
      a.items.put(&bytes);
      out[key] =
          std::to_string(a.result) + ":" +
          std::string(reinterpret_cast<const char*>(bytes.getBuffer()), bytes.getContentSize());
    };
    for (const std::string& word : words) {
      vPrmList input;
      vSearchScope scope;
      input.add(new vPrm(scope));
      vWordListCondition c(1, 4);
      c.options = 0;
      c.addWord(word.c_str());
      input.add(new vPrm(c));
      auto a = ask(*ws, kLaw, RQ_SEARCHDOCS, input);
      keep("search " + word, *a);
    }
    vLongSet docs(*vsModuleBase::moduleById(kLaw)->findSortOrderExact(1, 2));
    out["documents"] = std::to_string(docs.getCount());
    for (uint32_t n = docs.first(); n != vLongSet::none; n = docs.next()) {
      for (int32_t code : {int32_t(RQ_GETDOCCARD), int32_t(RQ_GETDOCTEXT), int32_t(RQ_GETDOCNAME),
                           int32_t(RQ_GETDOCLINKS), int32_t(RQ_GETDOCLINKSWITHSELF), 150 + 6}) {
        vPrmList input;
        input.add(new vPrm(int32_t(n)));
        auto a = ask(*ws, kLaw, code, input);
        keep(std::to_string(n) + " code " + std::to_string(code), *a);
      }
    }
    auto gallery = ask(*ws, kLaw, RQ_GETGALLERY);
    keep("gallery", *gallery);
    for (vDirEnum e(
             (std::string(vsModuleBase::moduleById(kLaw)->getImagesPath().c_str()) + "/*").c_str(),
             vDirEnum::kindFiles);
         e.next();) {
      vPrmList input;
      input.add(new vPrm(e.getName().c_str()));
      auto a = ask(*ws, kLaw, RQ_GETIMAGE, input);
      keep(std::string("picture ") + e.getName().c_str(), *a);
    }
    return out;
  }

  // Words of the texts index, every fifth.
  std::vector<std::string> someWords() {
    std::vector<std::string> words;
    vsWordIndex* texts = dbsGetFinder(kLaw, vsIndexTexts);
    if (texts == nullptr) return words;
    vMemStream dump;
    texts->dumpWords(&dump);
    dbsReleaseFinder(kLaw, vsIndexTexts);
    std::string all(reinterpret_cast<const char*>(dump.getBuffer()), dump.getContentSize());
    std::istringstream lines(all);
    std::string line;
    for (int32_t i = 0; std::getline(lines, line); ++i)
      if (i % 5 == 0) words.push_back(line.substr(0, line.find('\t')));
    return words;
  }

  // A with two new documents, one modified and one deleted, link index
  // brought up to date.
  void changeBaseA() {
    const vsSampleModule& m = generator->getModule(kLaw - 1);
    vsScheme scheme(m.descriptionPath.c_str());
    const uint32_t D = m.firstDocNo;
    for (int32_t index : {5, 6}) {
      vsCard card;
      ASSERT_TRUE(generator->makeCard(0, index, scheme, card));
      card.setDocNo(D + 20 + uint32_t(index));
      store(card, false);
    }
    {
      vsCard card;
      ASSERT_TRUE(generator->makeCard(0, 9, scheme, card));
      card.setDocNo(D + 3);
      store(card, false);
    }
    {
      vsCard card(D + 7);
      store(card, true);
    }
    // A's own link pass, as B's reception runs one.
    ASSERT_EQ(ws->indexLinks(kLaw, nullptr), 1);
  }

  // Writes a version description into the open base's law module (its
  // parameter record of kind 0), then opens the base again so that the
  // module reads it.
  void writeVersionAndReopen(vsVersionInfo& info) {
    vsStorageSession* own = dbsGetBase()->getOwnSession();
    ASSERT_TRUE(own->lockBaseRead("test"));
    ASSERT_TRUE(own->selectModuleDatabase(kLaw, dbLaw));
    ASSERT_EQ(d_transbegin("test"), 0);
    ASSERT_TRUE(vsStoreVersionRecord(info, false));
    ASSERT_EQ(d_transend(), 0);
    own->unlockBaseRead();
    ws.reset();
    reopenBase();
    dbsSetBoxPath(box.c_str());
    session->unlockBaseRead();
    session = nullptr;
    ws = workstation();
  }

  // Every answer of B equal to A's.
  void expectSameAnswers(const std::map<std::string, std::string>& fromA,
                         const std::map<std::string, std::string>& fromB) {
    EXPECT_EQ(fromB.size(), fromA.size());
    int32_t differing = 0;
    for (const auto& [key, value] : fromA) {
      auto it = fromB.find(key);
      if (it == fromB.end() || it->second != value) {
        if (++differing <= 10) {
          ADD_FAILURE() << "B answers differently: " << key << " "
                        << (it == fromB.end() ? 0 : it->second.size()) << " / " << value.size();
        }
      }
    }
    EXPECT_EQ(differing, 0);
  }

  sample_base::ScratchFolder bdir;
};

TEST_F(Reception, BaseBAnswersAsBaseAAfterReceivingItsUpdate) {
  indexCopyAndChange();
  if (HasFatalFailure()) return;
  const std::string package = exportPackage("out", false);
  ASSERT_FALSE(package.empty());
  const std::vector<std::string> words = someWords();
  ASSERT_GT(words.size(), 10u);
  const auto fromA = answers(words);

  openBaseB();
  if (HasFatalFailure()) return;
  EXPECT_NE(answers(words), fromA);
  ReceptionSink sink;
  auto a = receive(sink, package);
  EXPECT_EQ(a->items.getCount(), 1);
  EXPECT_TRUE(sink.has("Обновление успешно принято")) << sink.all();
  EXPECT_TRUE(sink.has("Прием документов успешно завершен.")) << sink.all();
  for (const char* line : {"Новых и заказанных 2", "Измененных 1", "Удалено 1"})
    EXPECT_TRUE(sink.has(line)) << line << "\n" << sink.all();
  expectSameAnswers(fromA, answers(words));

  // The journal's section of the reception.
  auto journal = lastJournalSection();
  // Counts equal to the package's reference make the base complete, and a
  // complete base after a run without failure gives the status.
  for (const char* stage :
       {"Подготовка", "Распаковка", "Документы", "Пополнение", "Индекс названий", "Индекс текстов",
        "Навигатор", "Полнота базы", "Статус"})
    EXPECT_EQ(journal[stage], "OK") << stage;
  EXPECT_EQ(journal["Имя модуля"], vFromCp1251(generator->getModule(0).name.c_str()));
  EXPECT_EQ(journal["К-во документов"], journal["Контроль документов"]);
  EXPECT_EQ(journal["К-во текстов"], journal["Контроль текстов"]);
  EXPECT_FALSE(journal["К-во текстов"].empty());
  EXPECT_EQ(journal["К-во документов"], fromA.at("documents"));
}

TEST_F(Reception, AWholeModulePackageReplacesTheModule) {
  indexCopyAndChange();
  if (HasFatalFailure()) return;
  const std::string package = exportPackage("whole", true);
  ASSERT_FALSE(package.empty());
  const std::vector<std::string> words = someWords();
  const auto fromA = answers(words);

  openBaseB();
  if (HasFatalFailure()) return;
  // A cut copy of the package is refused before anything moves.
  {
    const std::string whole = readFile(package);
    const std::string cutFolder = bdir / "cut";
    ASSERT_TRUE(vCreateFolder(cutFolder.c_str()));
    const std::string cut = cutFolder + package.substr(package.rfind('/'));
    std::ofstream(cut, std::ios::binary) << whole.substr(0, whole.size() * 7 / 10);
    const auto before = filesBelow(moduleFolderB());
    ReceptionSink sink;
    auto a = receive(sink, cut);
    EXPECT_TRUE(sink.has("Обновление не принято")) << sink.all();
    EXPECT_TRUE(a->status == erPackFile || a->status == erDearchive) << std::hex << a->status;
    EXPECT_TRUE(filesBelow(moduleFolderB()) == before);
  }
  ReceptionSink sink;
  receive(sink, package);
  EXPECT_TRUE(sink.has("Обновление успешно принято")) << sink.all();
  expectSameAnswers(fromA, answers(words));
  EXPECT_FALSE(fs::exists(moduleFolderB() + "replace.new"));
  auto journal = lastJournalSection();
  for (const char* stage :
       {"Полнота базы", "Пополнение", "Статус", "Галерея", "Подготовка", "Распаковка", "Документы",
        "Индекс названий", "Индекс текстов", "Навигатор", "Вставки"})
    EXPECT_EQ(journal[stage], "OK") << stage;
  EXPECT_EQ(journal["К-во документов"], fromA.at("documents"));

  // The module's files are those of the package; B's copy opens from them
  // anew and passes the integrity checker.
  ws.reset();
  dbsDestroyBase();
  resetEngine();
  const std::string check = std::string(VLAW_BUILD_DIR "/tools/dbcheck ") + moduleFolderB() +
                            "law > " + (dir / "check.txt");
  EXPECT_EQ(std::system(check.c_str()), 0) << readFile(dir / "check.txt");
  openBaseB();
  expectSameAnswers(fromA, answers(words));
}

// The module base's messenger as the reception's sink: a second session
// polls it with code 58 from its own thread while the package goes in.
TEST_F(Reception, ASecondThreadWatchesTheReceptionThroughTheMessenger) {
  copyAsBaseB();
  changeBaseA();
  if (HasFatalFailure()) return;
  const std::string package = exportPackage("out", false);
  ASSERT_FALSE(package.empty());
  openBaseB();
  if (HasFatalFailure()) return;

  vsUpMessenger* messenger = dbsGetBase()->getUpMessenger();
  ASSERT_NE(messenger, nullptr);
  ASSERT_TRUE(messenger->start());
  std::atomic<bool> done{false};
  int32_t runningPolls = 0, highest = 0;
  std::set<std::string> captions;
  std::thread watcher([&] {
    auto client = workstation();
    while (!done) {
      vPrmList input;
      input.add(new vPrm(int32_t(0)));
      auto a = ask(*client, kLaw, RQ_GETUPDATEMESSENGER, input);
      if (a->items.getCount() == 1) {
        vMemStream in;
        in.writeBlock(a->items.getPrm(0)->getData(), uint32_t(a->items.getPrm(0)->getSize()));
        in.seek(0);
        vsUpMessenger copy(0);
        if (copy.get(&in) && !copy.isFinished()) {
          ++runningPolls;
          highest = std::max(highest, copy.getPosition());
          captions.insert(vFromCp1251(copy.getCaption().c_str()));
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  receive(*messenger, package);
  messenger->finish();
  done = true;
  watcher.join();

  EXPECT_GT(runningPolls, 3);
  EXPECT_GT(highest, 0);
  EXPECT_GT(captions.size(), 1u);
  vsUpMessenger last(0);
  {
    auto client = workstation();
    vPrmList input;
    input.add(new vPrm(int32_t(0)));
    auto a = ask(*client, kLaw, RQ_GETUPDATEMESSENGER, input);
    ASSERT_EQ(a->items.getCount(), 1);
    vMemStream in;
    in.writeBlock(a->items.getPrm(0)->getData(), uint32_t(a->items.getPrm(0)->getSize()));
    in.seek(0);
    ASSERT_TRUE(last.get(&in));
  }
  EXPECT_TRUE(last.isFinished());
  EXPECT_TRUE(last.goesOn());
  bool accepted = false;
  for (int32_t i = 0; i < last.getMessageCount(); ++i)
    accepted = accepted || vFromCp1251(last.getMessage(i).c_str()) == "Обновление успешно принято";
  EXPECT_TRUE(accepted ||
              vFromCp1251(last.getStatusText().c_str()) == "Обновление успешно принято");
}

TEST_F(Reception, DamagedOrHostilePackagesAreRefusedAndLeaveBUnchanged) {
  copyAsBaseB();
  changeBaseA();
  if (HasFatalFailure()) return;
  const std::string package = exportPackage("out", false);
  ASSERT_FALSE(package.empty());
  const std::string good = readFile(package);
  const size_t name = good.find(std::string("update.ad") + '\0');
  ASSERT_NE(name, std::string::npos);

  openBaseB();
  if (HasFatalFailure()) return;
  const auto before = filesBelow(moduleFolderB());
  const std::string badFolder = bdir / "bad";
  ASSERT_TRUE(vCreateFolder(badFolder.c_str()));
  const std::string bad = badFolder + package.substr(package.rfind('/'));
  // Names of nine characters, in place of "update.ad".
  auto renamed = [&](const char* hostile) {
    std::string bytes = good;
    bytes.replace(name, 9, hostile);
    return bytes;
  };
  std::string flipped = good;
  flipped[name + 200] = char(flipped[name + 200] ^ 0x5A);
  flipped[name + 201] = char(flipped[name + 201] ^ 0xA5);
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"flipped bytes", flipped},
      {"truncated volume", good.substr(0, good.size() * 6 / 10)},
      {"name climbing out", renamed("../evil.a")},
      {"absolute name", renamed("/tmp/evil")},
      {"name with a folder", renamed("sub/evil.")},
  };
  for (const Case& c : cases) {
    {
      std::ofstream out(bad, std::ios::binary | std::ios::trunc);
      out << c.bytes;
    }
    ReceptionSink sink;
    auto a = receive(sink, bad);
    EXPECT_TRUE(sink.has("Обновление не принято")) << c.what << "\n" << sink.all();
    EXPECT_FALSE(sink.messages.empty()) << c.what;
    EXPECT_TRUE(a->status == erPackFile || a->status == erDearchive || a->status == erPackVolume)
        << c.what << std::hex << " status " << a->status;
    EXPECT_TRUE(filesBelow(moduleFolderB()) == before) << c.what;
    for (const auto& e : fs::directory_iterator(badFolder))
      EXPECT_EQ(e.path().filename().string(), package.substr(package.rfind('/') + 1))
          << c.what << ": left over";
  }
  // The package itself still goes through.
  ReceptionSink sink;
  receive(sink, package);
  EXPECT_TRUE(sink.has("Обновление успешно принято")) << sink.all();
}

TEST_F(Reception, AMissingFirstPackageIsAskedForAndEndsTheRequest) {
  const std::string missing = box + "/nowhere/law0101l.f00";
  ReceptionSink sink;
  vHandleScope<vProgressSink> handle(&sink);
  vPrmList input;
  input.add(new vPrm(int32_t(0)));
  for (const std::string& path : {missing, box + "/second/law0102l.fst"}) {
    input.add(new vPrm(int32_t(1)));
    input.add(new vPrm(path.c_str()));
  }
  input.add(new vPrm(int32_t(handle.get())));
  auto a = ask(*ws, kLaw, RQ_GETMODULEPORTION, input);
  ASSERT_EQ(a->items.getCount(), 1);
  EXPECT_EQ(a->items.getInt(0), 1);
  // The sink is asked for the first volume (the path with "fst"), then told
  // why the package cannot be opened; the second package is never tried.
  ASSERT_FALSE(sink.messages.empty());
  EXPECT_EQ(sink.messages[0], box + "/nowhere/law0101l.fst");
  EXPECT_TRUE(sink.has("Обновление не принято")) << sink.all();
  EXPECT_TRUE(sink.has("Прием обновлений завершен.")) << sink.all();
  EXPECT_EQ(std::count(sink.texts.begin(), sink.texts.end(), "Обновление не принято"), 1);
  for (const std::string& m : sink.messages) EXPECT_EQ(m.find("law0102l"), std::string::npos) << m;

  // A request without its sink is refused.
  vPrmList bare;
  bare.add(new vPrm(int32_t(0)));
  bare.add(new vPrm(int32_t(0)));
  auto refused = ask(*ws, kLaw, RQ_GETMODULEPORTION, bare);
  EXPECT_EQ(refused->status, uint32_t(erBadRequest));
}

TEST(ReplacePackReader, EntriesGoToTheFolderOfTheirKind) {
  vsReplacePackReader reader(nullptr);
  reader.addModuleTargets("/m", "/m/images", "/m/arx");
  struct Case {
    const char* name;
    int32_t target;
    const char* path;
  };
  const Case cases[] = {
      {"arxiv.001", 3, "/m/arx/arxiv.001"},    {"attach.hsh", 2, "/m/arx/attach/attach.hsh"},
      {"galery.ad", 0, "/m/images/galery.ad"}, {"law.d00", 1, "/m/law.d00"},
      {"court.mdf", 1, "/m/court.mdf"},        {"ARXIV.AD", 3, "/m/arx/ARXIV.AD"},
      {"law.glr", 0, "/m/images/law.glr"},     {"galery.012", 0, "/m/images/galery.012"},
      {"galery.0a1", -1, "/x/galery.0a1"},     {"readme.txt", -1, "/x/readme.txt"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reader.findTarget(c.name), c.target) << c.name;
    vString path("/x/");
    path.append(c.name);
    path.setUnixStyle(true);
    EXPECT_STREQ(reader.targetPath(path).c_str(), c.path) << c.name;
  }
}

// A dozen trials for the test run; tools/replacecrashtrial runs the same
// trials in larger numbers.
TEST(ReplaceCrash, AKilledReplacementLeavesTheModuleAsBeforeOrWhollyReplaced) {
  sample_base::ScratchFolder scratch;
  replacecrash::Harness harness(scratch.path() + "/trial");
  const std::string prepared = harness.prepare();
  if (prepared == "fortunes-ru is not installed") {
    GTEST_SKIP() << prepared;
  }
  ASSERT_EQ(prepared, "");
  std::mt19937 random(test_seed::seed(20261215, "replace crash seed"));
  int32_t states[2] = {0, 0};
  for (int trial = 0; trial < 12; ++trial) {
    const auto [kill, at] = replacecrash::drawKill(random, harness);
    SCOPED_TRACE("trial " + std::to_string(trial) + ": killed " +
                 (kill == replacecrash::Kill::move ? "before move " : "after us ") +
                 std::to_string(at));
    std::string state;
    ASSERT_EQ(harness.resetB(), "");
    ASSERT_EQ(harness.runChild(kill, at), "");
    EXPECT_EQ(harness.check(&state), "");
    ++states[state == "after" ? 1 : 0];
  }
  // Kills before a move land after the list of moves was written.
  EXPECT_GT(states[1], 0);
}

// A replacement with one call on B's files (or the package's folder, or a
// temporary file) failing at a time, with EIO, ENOSPC or EROFS in turn, and
// with the power failing at a write or a sync (every write of B's files not
// yet synced is lost), at points spread over the reception's calls
// (faultwalk.h; VLAW_FAULT_WALK_POINTS walks more). B opens as before or
// wholly replaced, passes the integrity checker and takes the next reception.
TEST(ReplaceCrash, AFailedCallOrPowerCutLeavesTheModuleAsBeforeOrWhollyReplaced) {
  sample_base::ScratchFolder scratch;
  replacecrash::Harness harness(scratch.path() + "/trial");
  const std::string prepared = harness.prepare();
  if (prepared == "fortunes-ru is not installed") {
    GTEST_SKIP() << prepared;
  }
  ASSERT_EQ(prepared, "");
  replacecrash::ReplaceWalk subject(harness);
  for (const bool powerCut : {false, true}) {
    SCOPED_TRACE(powerCut ? "power cuts" : "failed calls");
    const faultwalk::Result r = faultwalk::walk(
        subject, powerCut, powerCut ? faultwalk::kCutKinds : faultwalk::kFailedKinds,
        faultwalk::pointsToWalk(3), stdout, scratch.path());
    EXPECT_GT(r.points, 0);
    EXPECT_EQ(r.broken, 0) << r.firstProblem;
  }
  // The walk reaches past the point where the replacement is decided.
  EXPECT_EQ(subject.states, (std::set<std::string>{"after", "before"}));
}

} // namespace

// A module with a version description exports it in the package's
// descriptor (the "VQ02" form); B's module takes it into its version record
// on reception and still has it after the base is opened again.
TEST_F(Reception, TheVersionDescriptionTravelsWithTheUpdate) {
  indexModule();
  if (HasFatalFailure()) return;
  copyAsBaseB();
  vString program, special;
  uint32_t build = 0;
  vGetVersionInfo(program, special, build);
  vsVersionInfo info;
  info.setInt("DB", "Version", 7);
  info.setString("system0", "sys", "vx");
  info.setString("system0", "defver", program.c_str());
  info.setString("system0", "ver0", "1, 0, 0, 0");
  writeVersionAndReopen(info);
  if (HasFatalFailure()) return;
  ASSERT_EQ(vsModuleBase::moduleById(kLaw)->getVersionInfo().getDbVersion(), 7);
  changeBaseA();
  if (HasFatalFailure()) return;
  const std::string package = exportPackage("out", false);
  ASSERT_FALSE(package.empty());
  {
    const std::string unpacked = dir.path() + "/unpacked";
    ASSERT_TRUE(vCreateFolder(unpacked.c_str()));
    vsPackReader reader(package.c_str());
    ASSERT_TRUE(reader.unpack(unpacked.c_str(), nullptr, nullptr, 0));
    std::ifstream header(unpacked + "/update.h", std::ios::binary);
    char magic[4] = {};
    header.read(magic, 4);
    EXPECT_EQ(std::string(magic, 4), "VQ02");
  }

  openBaseB();
  if (HasFatalFailure()) return;
  EXPECT_EQ(vsModuleBase::moduleById(kLaw)->getVersionInfo().getDbVersion(), 0);
  ReceptionSink sink;
  auto a = receive(sink, package);
  EXPECT_TRUE(sink.has("Обновление успешно принято")) << sink.all();
  auto versionOfB = [] {
    vsVersionInfo& v = vsModuleBase::moduleById(kLaw)->getVersionInfo();
    return std::to_string(v.getDbVersion()) + " " + v.getString("system0", "ver0").c_str();
  };
  EXPECT_EQ(versionOfB(), "7 1, 0, 0, 0");
  openBaseB();
  if (HasFatalFailure()) return;
  EXPECT_EQ(versionOfB(), "7 1, 0, 0, 0") << "read back from B's version record";
}

namespace {

// The auto-numbered field of the open base's law module.
vsField* regNumberField() {
  vsTemplate* main = vsModuleBase::moduleById(kLaw)->getMainTemplate();
  for (int32_t f = 0; main != nullptr && f < main->getCount(); ++f)
    if (main->item(f) != nullptr && main->item(f)->isAutoNumber() &&
        std::string(main->item(f)->getCounterFile().c_str()).find("RegNumber.anf") !=
            std::string::npos)
      return main->item(f);
  return nullptr;
}

// Repacks a package with one of its entries damaged: its bytes after the
// first ten flipped, so that what reads it fails. The new package has the
// same name in `folder`.
std::string damagedCopy(const std::string& package, const std::string& folder, const char* entry) {
  const std::string unpacked = folder + "/entries";
  EXPECT_TRUE(vCreateFolder(unpacked.c_str()));
  {
    vsPackReader reader(package.c_str());
    EXPECT_TRUE(reader.unpack(unpacked.c_str(), nullptr, nullptr, 0));
  }
  const std::string victim = unpacked + "/" + entry;
  std::string bytes = readFile(victim);
  EXPECT_GT(bytes.size(), 20u) << entry;
  for (size_t i = 10; i < bytes.size(); ++i) bytes[i] = char(bytes[i] ^ 0x5A);
  std::ofstream(victim, std::ios::binary | std::ios::trunc) << bytes;
  const std::string name = package.substr(package.rfind('/') + 1);
  const std::string copy = folder + "/" + name;
  vsPackWriter writer(copy.c_str(), 0, nullptr);
  const std::string state = name.substr(0, name.size() - 4) + ".sta";
  EXPECT_TRUE(writer.pack((unpacked + "/" + state).c_str(), 0, nullptr, -1));
  EXPECT_TRUE(writer.pack((unpacked + "/update*.*").c_str(), 0, nullptr, -1));
  EXPECT_FALSE(writer.isError());
  return copy;
}

} // namespace

// A word-index stage that fails does not stop the package: it is received,
// the stage is reported and left unmarked in the journal, the update is not
// marked done, and the next package of the request is tried.
TEST_F(Reception, AFailedIndexStageLeavesThePackageReceived) {
  indexCopyAndChange();
  if (HasFatalFailure()) return;
  const std::string package = exportPackage("out", false);
  ASSERT_FALSE(package.empty());
  struct Case {
    const char* entry;
    const char* stage; // its journal key
    const char* doneText;
  };
  const Case cases[] = {
      {"update.t", "Индекс текстов", "Прием индекса текстов успешно завершен."},
      {"update.n", "Индекс названий", "Прием индекса названий успешно завершен."},
  };
  // B as it was, for each row.
  const std::string saved = bdir.path() + "-saved";
  fs::copy(bdir.path(), saved, fs::copy_options::recursive);
  int32_t row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    const std::string folder = bdir / ("damaged" + std::to_string(++row));
    ASSERT_TRUE(vCreateFolder(folder.c_str()));
    const std::string damaged = damagedCopy(package, folder, c.entry);
    openBaseB();
    if (HasFatalFailure()) return;
    // The damaged package alone: received, without its stage.
    {
      ReceptionSink sink;
      receive(sink, damaged);
      EXPECT_TRUE(sink.has("Обновление успешно принято")) << sink.all();
      EXPECT_FALSE(sink.has(c.doneText)) << sink.all();
      EXPECT_TRUE(sink.has("Прием документов успешно завершен.")) << sink.all();
      auto journal = lastJournalSection();
      EXPECT_NE(journal[c.stage], "OK");
      EXPECT_NE(journal["Пополнение"], "OK");
      EXPECT_NE(journal["Статус"], "OK");
      EXPECT_EQ(journal["Документы"], "OK");
    }
    // Then with a good package after it in one request: both are tried.
    ReceptionSink sink;
    {
      vHandleScope<vProgressSink> handle(&sink);
      vPrmList input;
      input.add(new vPrm(int32_t(0)));
      for (const std::string& path : {damaged, package}) {
        input.add(new vPrm(int32_t(1)));
        input.add(new vPrm(path.c_str()));
      }
      input.add(new vPrm(int32_t(handle.get())));
      ask(*ws, kLaw, RQ_GETMODULEPORTION, input);
    }
    EXPECT_EQ(std::count(sink.texts.begin(), sink.texts.end(), "Обновление успешно принято"), 2)
        << sink.all();
    EXPECT_EQ(std::count(sink.texts.begin(), sink.texts.end(), "Обновление не принято"), 0);
    EXPECT_EQ(std::count(sink.texts.begin(), sink.texts.end(), c.doneText), 1) << sink.all();
    EXPECT_EQ(lastJournalSection()["Пополнение"], "OK");
    // Back to B as it was for the next row.
    ws.reset();
    dbsDestroyBase();
    resetEngine();
    fs::remove_all(bdir.path());
    fs::copy(saved, bdir.path(), fs::copy_options::recursive);
  }
  fs::remove_all(saved);
}

// A core file of a package (the description, the gallery file) that cannot
// be put in place, whichever of its renames or the syncs of their folders
// fails, stops the reception there: no later stage runs, the module's files
// are as they were, it answers as before, and the journal does not say the
// files were unpacked.
TEST_F(Reception, AFailedCoreFileStopsThePackageWithTheModuleAsItWas) {
  indexCopyAndChange();
  if (HasFatalFailure()) return;
  const std::string package = exportPackage("out", false);
  ASSERT_FALSE(package.empty());
  const std::string saved = bdir.path() + "-saved";
  fs::copy(bdir.path(), saved, fs::copy_options::recursive);
  const std::string images = moduleFolderB() + "images";
  // The calls of the core files' placing: each file's rename beside its
  // target and its rename into place, the syncs of the two folders.
  struct Case {
    const char* name;
    faultio::Kind kind;
    int32_t n;
    std::function<bool(const std::string&)> watched;
  };
  const auto gallery = [](const std::string& p) {
    return p.find("/images/law.glr") != std::string::npos;
  };
  const auto description = [](const std::string& p) {
    return p.find("/law.mdf") != std::string::npos;
  };
  const Case cases[] = {
      {"the gallery file brought beside its target", faultio::kRename, 1, gallery},
      {"the gallery file renamed into place", faultio::kRename, 2, gallery},
      {"the description brought beside its target", faultio::kRename, 1, description},
      {"the description renamed into place", faultio::kRename, 2, description},
      {"the module folder's sync", faultio::kSync, 1,
       [&](const std::string& p) { return p + "/" == moduleFolderB(); }},
      {"the images folder's sync", faultio::kSync, 1,
       [&](const std::string& p) { return p == images; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ws.reset();
    dbsDestroyBase();
    resetEngine();
    fs::remove_all(bdir.path());
    fs::copy(saved, bdir.path(), fs::copy_options::recursive);
    openBaseB();
    if (HasFatalFailure()) return;
    const auto before = filesBelow(moduleFolderB());
    const auto answered = answers({});
    faultio::FaultIo io;
    io.watchOnly(c.watched);
    io.failAt(c.kind, c.n, false, EROFS);
    vSetIo(&io);
    ReceptionSink sink;
    receive(sink, package);
    vSetIo(nullptr);
    EXPECT_TRUE(io.failed());
    EXPECT_TRUE(sink.has("Обновление не принято")) << sink.all();
    EXPECT_FALSE(sink.has("Прием документов")) << sink.all();
    EXPECT_FALSE(sink.has("Индексация ссылок")) << sink.all();
    EXPECT_FALSE(sink.messages.empty());
    EXPECT_NE(lastJournalSection()["Распаковка"], "OK");
    const auto after = filesBelow(moduleFolderB());
    for (const auto& [name, bytes] : before) {
      auto now = after.find(name);
      EXPECT_TRUE(now != after.end() && now->second == bytes) << name << " changed";
    }
    for (const auto& [name, bytes] : after)
      EXPECT_TRUE(before.count(name)) << name << " left behind";
    expectSameAnswers(answered, answers({}));
  }
  ws.reset();
  fs::remove_all(saved);
}

// An update's reception as the subject of a fault walk (faultwalk.h): a
// child process opens B and receives the package with one call on B's
// files, the package's folder or a temporary file failing, or the power
// failing there. B opened again (its stores put right as opening does)
// answers each document's card, text and name all as before the reception
// or all as after it, and the gallery as before or after, and its records
// pass the integrity checker.
class ReceptionWalk : public Reception, public faultwalk::Subject {
 protected:
  static constexpr int kPowerCut = 9;

  // Keeps B as it was and what it answers before the reception.
  void keep(const std::string& package) {
    this->package = package;
    saved = bdir.path() + "-saved";
    fs::remove_all(saved);
    fs::copy(bdir.path(), saved, fs::copy_options::recursive);
    openBaseB();
    if (HasFatalFailure()) return;
    before = documentAnswers();
    closeBase();
  }
  void TearDown() override {
    fs::remove_all(saved);
    Reception::TearDown();
  }

  std::string name() const override { return "update reception"; }
  std::string restore() override {
    closeBase();
    std::error_code error;
    fs::remove_all(bdir.path(), error);
    fs::copy(saved, bdir.path(), fs::copy_options::recursive, error);
    // What a cut-off reception left beside the package (its working folder).
    for (const auto& e : fs::directory_iterator(fs::path(package).parent_path(), error))
      if (e.is_directory()) fs::remove_all(e.path(), error);
    return error ? "B was not put back: " + error.message() : "";
  }
  std::string run(faultio::Kind kind, int32_t n, int error, bool powerCut,
                  const std::string& traceFile, faultwalk::Counts& counts, bool& met) override {
    closeBase();
    int ends[2];
    if (::pipe(ends) != 0) return "no pipe";
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return "no fork";
    if (pid == 0) {
      ::close(ends[0]);
      child(ends[1], kind, n, error, powerCut, traceFile);
    }
    ::close(ends[1]);
    faultwalk::ChildReport got;
    const bool counted = ::read(ends[0], &got, sizeof got) == sizeof got;
    ::close(ends[0]);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return "the child was lost";
    if (!WIFEXITED(status)) return "the child ended otherwise, status " + std::to_string(status);
    if (WEXITSTATUS(status) == kPowerCut) return "";
    if (!counted) return "the child did not run, status " + std::to_string(status);
    counts = got.counts;
    met = got.met != 0;
    counting = n == 0;
    return "";
  }
  std::string check(std::string& found) override {
    openBaseB();
    if (HasFatalFailure()) return "B does not open";
    std::map<std::string, std::string> now = documentAnswers();
    std::vector<std::string> problems;
    vsStorageSession* own = dbsGetBase()->getOwnSession();
    bool intact = false;
    if (own->lockBaseRead("test")) {
      intact = own->selectModuleDatabase(kLaw, dbLaw) && dbCheckIntegrity(CURR_DB, problems);
      own->unlockBaseRead();
    }
    closeBase();
    if (!intact) return "integrity: " + (problems.empty() ? "no database" : problems[0]);
    if (counting) {
      // The reception without a fault: what every document is after it.
      counting = false;
      after = now;
      if (after == before) return "the package changes nothing";
    }
    // A file a cut-off reception left in the images folder (a temporary
    // file, a core file not yet renamed into place) is no picture of
    // either.
    for (auto it = now.begin(); it != now.end();)
      it = it->first.rfind("gallery picture ", 0) == 0 && !before.count(it->first) &&
                   !after.count(it->first)
               ? now.erase(it)
               : std::next(it);
    // Group the answers by document (the gallery and its pictures as one).
    auto group = [](const std::string& key) { return key.substr(0, key.find(' ')); };
    std::set<std::string> groups;
    for (const auto* answers : {&before, &after, &now})
      for (const auto& [key, text] : *answers) groups.insert(group(key));
    int32_t received = 0;
    for (const std::string& g : groups) {
      auto part = [&](const std::map<std::string, std::string>& answers) {
        std::map<std::string, std::string> out;
        for (const auto& [key, text] : answers)
          if (group(key) == g) out[key] = text;
        return out;
      };
      const auto was = part(before), will = part(after), is = part(now);
      if (was == will) {
        if (is != was) return g + ": changed where the package changes nothing";
        continue;
      }
      if (is == will)
        ++received;
      else if (is != was)
        return g + ": neither as before nor as received (" + differing(is, was, will) + ")";
    }
    found = std::to_string(received) + " received, the others as before";
    return "";
  }
  std::string basePrefix() const override { return bdir.path() + "/"; }

 private:
  void closeBase() {
    ws.reset();
    dbsDestroyBase();
    resetEngine();
  }

  // The answers of one document (or the gallery) that differ from what it
  // answered before, and those that differ from what it answers received.
  static std::string differing(const std::map<std::string, std::string>& is,
                               const std::map<std::string, std::string>& was,
                               const std::map<std::string, std::string>& will) {
    std::string out;
    for (const auto* other : {&was, &will}) {
      out += other == &was ? "not as before:" : "; not as received:";
      std::set<std::string> keys;
      for (const auto* answers : {&is, other})
        for (const auto& [key, text] : *answers) keys.insert(key);
      for (const std::string& key : keys) {
        auto a = is.find(key), b = other->find(key);
        if (a == is.end() || b == other->end() || a->second != b->second) out += " " + key;
      }
    }
    return out;
  }

  // Each document's card, text and name (keyed "<number> <request>"), and
  // the gallery with its pictures ("gallery ...").
  std::map<std::string, std::string> documentAnswers() {
    std::map<std::string, std::string> out;
    for (const auto& [key, text] : answers({})) {
      const size_t at = key.find(" code ");
      const int32_t code = at == std::string::npos ? 0 : std::atoi(key.c_str() + at + 6);
      if (code == RQ_GETDOCCARD || code == RQ_GETDOCTEXT || code == RQ_GETDOCNAME) out[key] = text;
      if (key == "gallery" || key.rfind("picture ", 0) == 0) out["gallery " + key] = text;
    }
    return out;
  }

  [[noreturn]] void child(int out, faultio::Kind kind, int32_t n, int error, bool powerCut,
                          const std::string& traceFile) {
    static faultio::FaultIo io;
    const std::string b = bdir.path(), packages = fs::path(package).parent_path().string();
    io.watchOnly([b, packages](const std::string& path) {
      return path.empty() || path == b || path.rfind(b + "/", 0) == 0 || path == packages ||
             path.rfind(packages + "/", 0) == 0;
    });
    if (n > 0 && powerCut)
      io.crashAt(kind, n, kPowerCut);
    else if (n > 0)
      io.failAt(kind, n, false, error);
    io.traceCalls(n == 0);
    vSetIo(&io);
    openBaseB();
    if (!HasFatalFailure()) {
      ReceptionSink sink;
      receive(sink, package);
    }
    closeBase();
    vSetIo(nullptr);
    _exit(faultwalk::reportToParent(out, io, n, traceFile) ? 0 : 2);
  }

  std::string package, saved;
  std::map<std::string, std::string> before, after;
  bool counting = false;
};

// One call at a time failing, or the power failing there, at points spread
// over a reception's writes, syncs, truncations and renames
// (VLAW_FAULT_WALK_POINTS walks more): every document is as before or as
// received, never part of each.
TEST_F(ReceptionWalk, AFailedCallOrPowerCutLeavesEachDocumentAsBeforeOrReceived) {
  indexCopyAndChange();
  if (HasFatalFailure()) return;
  const std::string package = exportPackage("out", false);
  ASSERT_FALSE(package.empty());
  keep(package);
  if (HasFatalFailure()) return;
  const std::string scratch = bdir.path() + "-walk";
  ASSERT_TRUE(vCreateFolder(scratch.c_str()));
  for (const bool powerCut : {false, true}) {
    SCOPED_TRACE(powerCut ? "power cuts" : "failed calls");
    const faultwalk::Result r =
        faultwalk::walk(*this, powerCut, powerCut ? faultwalk::kCutKinds : faultwalk::kFailedKinds,
                        faultwalk::pointsToWalk(3), stdout, scratch);
    EXPECT_GT(r.points, 0);
    EXPECT_EQ(r.broken, 0) << r.firstProblem;
  }
  fs::remove_all(scratch);
}

// A reception into a module opened read-only finds out before it touches
// the module, whatever the package: nothing below the module changes and
// the package is not received.
TEST_F(Reception, AModuleThatCannotBeWrittenIsLeftAsItWas) {
  indexCopyAndChange();
  if (HasFatalFailure()) return;
  const std::string update = exportPackage("out", false);
  const std::string whole = exportPackage("whole", true);
  ASSERT_FALSE(update.empty());
  ASSERT_FALSE(whole.empty());
  openFlags = 0;
  openBaseB();
  if (HasFatalFailure()) return;
  const auto before = filesBelow(moduleFolderB());
  for (const std::string& package : {update, whole}) {
    SCOPED_TRACE(package);
    ReceptionSink sink;
    auto a = receive(sink, package);
    EXPECT_TRUE(sink.has("Обновление не принято")) << sink.all();
    EXPECT_FALSE(sink.messages.empty());
    EXPECT_EQ(a->status, uint32_t(erFileWrite)) << std::hex << a->status;
    EXPECT_TRUE(filesBelow(moduleFolderB()) == before);
  }
}

// A whole-module package carries no counters of automatic numbers; after
// it is received every counter gives a number above those the module holds,
// and no file of another letter case is left beside the module's own.
TEST_F(Reception, AfterAWholeModuleTheCountersLieAboveEveryNumber) {
  copyAsBaseB();
  changeBaseA();
  if (HasFatalFailure()) return;
  const std::string package = exportPackage("whole", true);
  ASSERT_FALSE(package.empty());
  // The package as an older export made it: with a counter, its name
  // lower-cased as every entry's is.
  const std::string name = package.substr(package.rfind('/') + 1);
  const std::string entries = dir / "whole-entries", state = dir / "whole-state";
  const std::string older = dir / "older";
  for (const std::string& f : {entries, state, older}) ASSERT_TRUE(vCreateFolder(f.c_str()));
  {
    vsPackReader reader(package.c_str());
    ASSERT_TRUE(reader.unpack(entries.c_str(), nullptr, nullptr, 0));
  }
  for (const auto& e : fs::directory_iterator(entries))
    EXPECT_NE(e.path().extension(), ".anf") << e.path();
  const std::string sta = name.substr(0, name.size() - 4) + ".sta";
  fs::rename(entries + "/" + sta, state + "/" + sta);
  std::ofstream(entries + "/regnumber.anf", std::ios::binary) << "1\r\n";
  {
    vsPackWriter writer((older + "/" + name).c_str(), 0, nullptr);
    ASSERT_TRUE(writer.pack((state + "/" + sta).c_str(), 0, nullptr, -1));
    ASSERT_TRUE(writer.pack((entries + "/*").c_str(), 0, nullptr, -1));
  }
  const int32_t documents = generator->getModule(kLaw - 1).documents;

  openBaseB();
  if (HasFatalFailure()) return;
  // B's counter stands behind the numbers A gave (a copy made long ago).
  vsField* field = regNumberField();
  ASSERT_NE(field, nullptr);
  const std::string counter = field->getCounterFile().c_str();
  std::ofstream(counter, std::ios::binary | std::ios::trunc) << "1\r\n";
  const std::string stray = moduleFolderB() + "/regnumber.anf";
  ReceptionSink sink;
  receive(sink, older + "/" + name);
  EXPECT_TRUE(sink.has("Обновление успешно принято")) << sink.all();
  field = regNumberField();
  ASSERT_NE(field, nullptr);
  vString next;
  field->makeDefaultValue(next);
  EXPECT_GT(field->parseNumber(next.c_str()), documents) << vFromCp1251(next.c_str());
  EXPECT_FALSE(fs::exists(stray));
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(moduleFolderB())) {
    std::string lower = e.path().filename().string();
    for (char& ch : lower) ch = char(std::tolower((unsigned char)ch));
    EXPECT_TRUE(names.insert(lower).second) << "two files named " << lower;
  }
}
