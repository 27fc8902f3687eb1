// The module analysis and repair (76) through the dispatcher on the sample
// base. The state file is read back here byte by byte (not with the
// service's reader) and checked against the module as the test sees it:
// its document and text sets, the archive's texts, the index files. A
// module damaged on purpose (a key list deleted, a document set naming a
// document without record, a record outside the set, a text missing from
// the archive) is reported without being changed; the repair makes the
// engine's integrity check and a reader's walk over every document pass.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/vbytes.h"
#include "foundation/vhandle.h"
#include "foundation/vsystem.h"
#include "recorddb/dbcheck.h"
#include "recorddb/dbtrans.h"
#include "searchcore/vswordindex.h"
#include "service/service_fixture.h"
#include "service/vsmodulestate.h"
#include "storage/vsdocarchive.h"
#include "storage/vskeylist.h"
#include "storage/vsmask.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"
#include "storage/vsscheme.h"

namespace {

namespace fs = std::filesystem;
using service_test::ask;
using service_test::kCourt;
using service_test::RecordingSink;

std::vector<uint32_t> membersOf(vLongSet set) {
  std::vector<uint32_t> out;
  for (uint32_t n = set.first(); n != vLongSet::none; n = set.next()) out.push_back(n);
  return out;
}

// Reads the state file's bytes in order.
struct Cursor {
  std::string bytes;
  size_t at = 0;
  uint32_t u32() {
    EXPECT_LE(at + 4, bytes.size());
    if (at + 4 > bytes.size()) return 0;
    const uint32_t v = vGetLe32(reinterpret_cast<const uint8_t*>(bytes.data() + at));
    at += 4;
    return v;
  }
  std::vector<std::pair<uint32_t, uint32_t>> pairs(uint32_t& highest) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    highest = u32();
    if (highest == 0) return out;
    for (;;) {
      const uint32_t n = u32(), v = u32();
      if (n == 0 || at >= bytes.size()) break;
      out.emplace_back(n, v);
    }
    return out;
  }
  vLongSet set() {
    vLongSet s;
    vMemStream in;
    in.write(bytes.data() + at, uint32_t(bytes.size() - at));
    in.seek(0);
    EXPECT_TRUE(s.get(&in));
    at += size_t(in.getPosition());
    return s;
  }
};

class ModuleSummary : public service_test::BoxServiceBase {
 protected:
  void SetUp() override {
    BoxServiceBase::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    module = vsModuleBase::moduleById(kCourt);
  }

  std::unique_ptr<service_test::Answer> analyse(RecordingSink& sink, const std::string& path,
                                                int32_t flags) {
    vHandleScope<vProgressSink> handle(&sink);
    vPrmList input;
    input.add(new vPrm(path.c_str()));
    input.add(new vPrm(flags));
    input.add(new vPrm("copy A"));
    input.add(new vPrm(int32_t(handle.get())));
    return ask(*ws, kCourt, RQ_GETMODULESUMMARY, input);
  }

  vLongSet storedSet(int32_t kind) {
    vsSortedSet* set = module->findSortOrderExact(1, kind);
    return set ? vLongSet(*set) : vLongSet();
  }

  // Runs the engine's integrity check of the module's record database.
  std::vector<std::string> integrityProblems() {
    std::vector<std::string> problems;
    EXPECT_TRUE(ws->lockBaseRead("test"));
    EXPECT_TRUE(ws->selectModuleDatabase(kCourt, dbLaw));
    dbCheckIntegrity(CURR_DB, problems);
    ws->unlockBaseRead();
    return problems;
  }

  // The documents of the set whose card, text or information the reader
  // cannot answer.
  std::vector<uint32_t> unreadable() {
    std::vector<uint32_t> bad;
    for (uint32_t n : membersOf(storedSet(vsMaskAllDocuments))) {
      vPrmList input;
      input.add(new vPrm(int32_t(n)));
      auto info = ask(*ws, kCourt, RQ_GETDOCINFORMATIONBYNUMBER, input);
      auto card = ask(*ws, kCourt, RQ_GETDOCCARD, input);
      bool ok = info->result == 1 && card->result == 1 && card->items.getCount() > 0;
      if (ok && storedSet(vsMaskTexts).contains(n)) {
        auto text = ask(*ws, kCourt, RQ_GETDOCTEXT, input);
        ok = text->result == 1 && text->items.getCount() > 2;
      }
      if (!ok) bad.push_back(n);
    }
    return bad;
  }

  vsModule* module = nullptr;
};

TEST_F(ModuleSummary, TheStateFileDescribesTheModuleAsTheTestReadsIt) {
  {
    RecordingSink indexing;
    ASSERT_EQ(service_test::indexModule(*ws, kCourt, &indexing)->result, 1);
  }
  RecordingSink sink;
  const std::string path = box + "/states/court1.sta";
  auto a = analyse(sink, path, 7);
  ASSERT_EQ(a->result, 1) << std::hex << a->status;
  EXPECT_EQ(sink.texts.back(), "Анализ состояния модуля завершен.");
  EXPECT_FALSE(sink.has("Обнаружена разница между маской и документами модуля."));

  Cursor file{storage_test::readFile(path)};
  const uint32_t length = file.u32();
  EXPECT_EQ(file.bytes.substr(file.at, length), "copy A");
  file.at += length;
  EXPECT_EQ(file.u32(), 7u);

  const std::vector<uint32_t> documents = membersOf(storedSet(vsMaskAllDocuments));
  ASSERT_EQ(documents.size(), size_t(kDocuments));
  uint32_t highest = 0;
  const auto core = file.pairs(highest);
  EXPECT_EQ(highest, documents.back());
  ASSERT_EQ(core.size(), documents.size());
  vDateTime now;
  now.setNow();
  for (size_t i = 0; i < core.size(); ++i) {
    EXPECT_EQ(core[i].first, documents[i]);
    EXPECT_GT(core[i].second, 0u);
    EXPECT_LE(core[i].second, now.getSeconds());
  }
  EXPECT_EQ(membersOf(file.set()), documents);

  // Each text's pair holds the size of the text as the archive gives it.
  const std::vector<uint32_t> texts = membersOf(storedSet(vsMaskTexts));
  const auto archive = file.pairs(highest);
  ASSERT_EQ(archive.size(), texts.size());
  for (size_t i = 0; i < archive.size(); ++i) {
    vMemStream text;
    ASSERT_TRUE(module->getTextArchive()->get(&text, texts[i], nullptr, vInfinite));
    EXPECT_EQ(archive[i], std::make_pair(texts[i], text.getContentSize()));
  }
  EXPECT_EQ(membersOf(file.set()), texts);

  // The names index and the texts index: their files' sizes, their
  // currency and word count.
  const std::string folder = generator->getModule(kCourt - 1).folder.c_str();
  for (const char* base : {"indexhdr", "indextxt"}) {
    const uint32_t dictionary = file.u32();
    EXPECT_EQ(dictionary, fs::file_size(folder + "/" + base + ".dct")) << base;
    EXPECT_EQ(file.u32(), fs::file_size(folder + "/" + base + ".msk")) << base;
    EXPECT_GT(file.u32(), 0u) << base;
    EXPECT_GT(file.u32(), 0u) << base;
  }
  EXPECT_EQ(file.at, file.bytes.size());

  // The report beside it, in code page 1251.
  const std::string report =
      vFromCp1251(storage_test::readFile(box + "/states/courtt.sta").c_str());
  EXPECT_NE(report.find("Документов (маска) " + std::to_string(kDocuments)), std::string::npos);
  EXPECT_NE(report.find("Индекс текстов"), std::string::npos);
}

// A word index whose files do not check is reported with its file named;
// the repair builds it again from the documents, after which every posting
// set reads back.
TEST_F(ModuleSummary, ADamagedWordIndexIsReportedThenRebuilt) {
  {
    RecordingSink indexing;
    ASSERT_EQ(service_test::indexModule(*ws, kCourt, &indexing)->result, 1);
  }
  const std::string folder = generator->getModule(kCourt - 1).folder.c_str();
  const std::string mask = folder + "/indexhdr.msk";
  std::string bytes = storage_test::readFile(mask);
  ASSERT_GT(bytes.size(), 24u);
  // Eight bytes of the first posting set's form and counts, flipped.
  for (size_t at = 13; at < 21; ++at) bytes[at] = char(~bytes[at]);
  storage_test::writeFile(mask, bytes);

  const std::string path = box + "/states/court1.sta";
  {
    RecordingSink sink;
    auto a = analyse(sink, path, 4);
    ASSERT_EQ(a->result, 1) << std::hex << a->status;
    EXPECT_TRUE(sink.has("Анализ индексов завершен с ошибками.")) << sink.texts.back();
    const std::string report =
        vFromCp1251(storage_test::readFile(box + "/states/courtt.sta").c_str());
    EXPECT_NE(report.find("Некорректный файл индекса"), std::string::npos) << report;
    EXPECT_NE(report.find("indexhdr.msk"), std::string::npos) << report;
    EXPECT_EQ(storage_test::readFile(mask), bytes) << "the analysis alone changes nothing";
  }
  {
    RecordingSink sink;
    auto a = analyse(sink, path, 4 | vsStateRepair);
    ASSERT_EQ(a->result, 1) << std::hex << a->status;
    EXPECT_TRUE(sink.has("Индексация названий документов успешно завершена."));
    EXPECT_EQ(sink.texts.back(), "Анализ состояния модуля завершен.");
  }
  vsWordIndex again((folder + "/indexhdr.dct").c_str());
  EXPECT_TRUE(again.isLoaded());
  EXPECT_TRUE(again.checkPostings());
}

TEST_F(ModuleSummary, ADamagedModuleIsReportedThenRepaired) {
  const vLongSet documents = storedSet(vsMaskAllDocuments);
  const std::vector<uint32_t> members = membersOf(documents);
  const std::vector<uint32_t> withText = membersOf(storedSet(vsMaskTexts));
  ASSERT_GE(withText.size(), 3u);
  const uint32_t stray = members[1];     // leaves the set: its record is deleted
  const uint32_t textless = withText[2]; // loses its text
  const uint32_t ghost = members.back() + 500;

  // The key list of one sort field.
  vsTemplate* main = module->getMainTemplate();
  std::string keyList;
  for (int32_t f = 0; keyList.empty() && f < main->getCount(); ++f)
    if (vsHasKeyList(main->item(f)))
      keyList = vsKeyListPath(module->getFolder().c_str(), main->item(f)->getId()).c_str();
  ASSERT_FALSE(keyList.empty());
  const std::string keys = storage_test::readFile(keyList);
  ASSERT_TRUE(fs::remove(keyList));

  ASSERT_TRUE(ws->lockBaseRead("test"));
  ASSERT_TRUE(ws->selectModuleDatabase(kCourt, dbLaw));
  const int32_t version = module->getVersionInfo().getDbVersion();
  ASSERT_EQ(d_transbegin("test"), 0);
  ASSERT_EQ(createParam(ghost, vsMaskAllDocuments, version), 1);
  ASSERT_EQ(createParam(ghost, vsMaskTexts, version), 1);
  ASSERT_EQ(deleteParam(stray, vsMaskAllDocuments, version), 1);
  ASSERT_EQ(d_transend(), 0);
  ASSERT_TRUE(module->getTextArchive()->erase(textless, nullptr, vInfinite));
  ASSERT_TRUE(ws->reopenModule(kCourt));
  ws->unlockBaseRead();
  const std::vector<uint32_t> damaged = unreadable();
  EXPECT_EQ(damaged, (std::vector<uint32_t>{textless, ghost}));

  // Analysis alone: reported, nothing changed; the state file holds the
  // sets as they really are.
  RecordingSink look;
  const std::string path = box + "/damaged.sta";
  analyse(look, path, 7);
  EXPECT_EQ(look.texts.back(), "Анализ состояния модуля завершен.");
  const std::string report = vFromCp1251(storage_test::readFile(box + "/damaget.sta").c_str());
  for (const std::string& line :
       {std::string("Обнаружена разница между маской и документами модуля."),
        "Документов в модуле " + std::to_string(members.size()),
        "Документов реально " + std::to_string(members.size() - 1),
        "Не обнаружен файл ключей " + fs::path(keyList).filename().string(),
        std::string("Обнаружена разница между архивом текстов и маской текстов")})
    EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
  EXPECT_FALSE(fs::exists(keyList));
  EXPECT_TRUE(storedSet(vsMaskAllDocuments).contains(ghost));
  Cursor file{storage_test::readFile(path)};
  file.at += file.u32();
  file.u32();
  uint32_t highest = 0;
  file.pairs(highest);
  vLongSet stated = file.set();
  EXPECT_FALSE(stated.contains(ghost));
  EXPECT_FALSE(stated.contains(stray));

  // Repair: the stray document goes with its text, the sets lose what is
  // not there, the key list is written again as it was.
  RecordingSink fix;
  analyse(fix, path, 0x17);
  EXPECT_EQ(fix.texts.back(), "Анализ состояния модуля завершен.");
  EXPECT_TRUE(fix.has("Исправление ядра успешно завершено."));
  EXPECT_TRUE(fix.has("Исправление архивов успешно завершено."));
  // The key list's pairs as they were, without the deleted document's
  // (documents of equal keys may come in another order).
  auto pairsOf = [](const std::string& bytes, uint32_t without) {
    std::multiset<std::pair<uint32_t, uint32_t>> out;
    for (size_t at = 0; at + 8 <= bytes.size(); at += 8) {
      const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + at);
      if (vGetLe32(p) != without) out.emplace(vGetLe32(p), vGetLe32(p + 4));
    }
    return out;
  };
  const auto expected = pairsOf(keys, stray);
  EXPECT_LT(expected.size(), keys.size() / 8);
  EXPECT_EQ(pairsOf(storage_test::readFile(keyList), 0), expected);
  EXPECT_FALSE(module->getTextArchive()->exists(stray));
  vLongSet after = storedSet(vsMaskAllDocuments);
  EXPECT_FALSE(after.contains(ghost));
  EXPECT_FALSE(after.contains(stray));
  EXPECT_FALSE(storedSet(vsMaskTexts).contains(textless));
  EXPECT_EQ(after.getCount(), documents.getCount() - 1);
  EXPECT_TRUE(unreadable().empty());
  EXPECT_TRUE(integrityProblems().empty());

  // A new analysis finds nothing to report.
  RecordingSink again;
  analyse(again, path, 7);
  const std::string clean = vFromCp1251(storage_test::readFile(box + "/damaget.sta").c_str());
  EXPECT_EQ(clean.find("Обнаружена разница"), std::string::npos) << clean;
  EXPECT_EQ(clean.find("Не обнаружен"), std::string::npos) << clean;
}

TEST_F(ModuleSummary, AStopInTheCoreWalkRepairsNothing) {
  const std::vector<uint32_t> members = membersOf(storedSet(vsMaskAllDocuments));
  const uint32_t ghost = members.back() + 500;
  ASSERT_TRUE(ws->lockBaseRead("test"));
  ASSERT_TRUE(ws->selectModuleDatabase(kCourt, dbLaw));
  ASSERT_EQ(d_transbegin("test"), 0);
  ASSERT_EQ(createParam(ghost, vsMaskAllDocuments, module->getVersionInfo().getDbVersion()), 1);
  ASSERT_EQ(d_transend(), 0);
  ASSERT_TRUE(ws->reopenModule(kCourt));
  ws->unlockBaseRead();

  // Stopped half way: the unvisited documents must not count as missing.
  RecordingSink sink;
  sink.stopAtPosition = int32_t(members.size() / 2);
  const std::string path = box + "/stopped.sta";
  analyse(sink, path, 0x13);
  EXPECT_TRUE(sink.has("Анализ ядра завершен с ошибками."));
  EXPECT_FALSE(sink.has("Исправление ядра"));
  EXPECT_EQ(sink.texts.back(), "Анализ состояния модуля завершен с ошибками.");
  vLongSet after = storedSet(vsMaskAllDocuments);
  EXPECT_EQ(after.getCount(), int32_t(members.size() + 1));
  EXPECT_TRUE(integrityProblems().empty());

  // The state file keeps its layout: a closed core section, both sets and
  // an empty archive section.
  Cursor file{storage_test::readFile(path)};
  file.at += file.u32();
  EXPECT_EQ(file.u32(), 0x13u);
  uint32_t highest = 0;
  EXPECT_LT(file.pairs(highest).size(), members.size());
  file.set();
  EXPECT_EQ(file.u32(), 0u);
  file.set();
  EXPECT_EQ(file.at, file.bytes.size());
}

TEST_F(ModuleSummary, FilesOutsideTheAllowedFoldersAreRefused) {
  for (const std::string& path : {std::string("/tmp/court.sta"), box + "/../court.sta",
                                  std::string("relative/../../x.sta"), box + "/"}) {
    RecordingSink sink;
    auto a = analyse(sink, path, 1);
    EXPECT_EQ(a->status, erFileOpen) << path;
    EXPECT_EQ(sink.texts.back(), "Анализ состояния модуля завершен с ошибками.") << path;
  }
  EXPECT_FALSE(fs::exists("/tmp/court.sta"));
  EXPECT_FALSE(fs::exists(dir / "court.sta"));
}

} // namespace
