// The information area of a composite module (code 99) and the calculated
// fields of a module (code 100), on the sample base. The sample generator
// makes no composite module: the fixture makes one from the law module's own
// description, with both sample modules as members.
//
// What the information module holds is checked against the member modules'
// stored cards and word indexes, read by the test and combined here.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/vcodepage.h"
#include "foundation/vdatetime.h"
#include "foundation/vfilestream.h"
#include "foundation/vhandle.h"
#include "foundation/vinifile.h"
#include "foundation/vprogress.h"
#include "foundation/vstream.h"
#include "foundation/vsystem.h"
#include "recorddb/dbkey.h"
#include "recorddb/dbrecord.h"
#include "recorddb/dbschemas.h"
#include "recorddb/dbstatus.h"
#include "searchcore/vswordindex.h"
#include "service/vsupdatejournal.h"
#include "service_fixture.h"
#include "storage/vscard.h"
#include "storage/vsdictio.h"
#include "storage/vsdocarchive.h"
#include "storage/vsfieldvalue.h"
#include "storage/vsmask.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"
#include "storage/vsscheme.h"

using namespace service_test;

namespace {

constexpr int32_t kInfo = 3;

std::vector<std::string> lines(vMemStream& stream) {
  std::string all(stream.getContentSize(), '\0');
  stream.seek(0, 0);
  stream.readBlock(all.data(), uint32_t(all.size()));
  std::vector<std::string> out;
  size_t at = 0;
  while (at < all.size()) {
    size_t end = all.find("\r\n", at);
    if (end == std::string::npos) end = all.size();
    out.push_back(all.substr(at, end - at));
    at = end + 2;
  }
  return out;
}

// Seconds from 1901-01-01 to the day (proleptic Gregorian), counted here.
uint32_t secondsOfDay(int year, int month, int day) {
  auto daysFromCivil = [](int y, int m, int d) {
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return int64_t(era) * 146097 + doe;
  };
  return uint32_t((daysFromCivil(year, month, day) - daysFromCivil(1901, 1, 1)) * 86400);
}

class InfoAreaBase : public ServiceBase {
 protected:
  void SetUp() override {
    ServiceBase::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The members' word indexes, for the word fields.
    auto ws = workstation();
    for (int32_t id : {kLaw, kCourt}) {
      auto indexed = service_test::indexModule(*ws, id);
      ASSERT_EQ(indexed->result, 1) << std::hex << indexed->status;
    }
    ASSERT_NO_FATAL_FAILURE(makeInfoModule());
    ASSERT_NO_FATAL_FAILURE(reopenWithInfo());
  }

  // The composite module: the law module's description with another id and
  // name, both sample modules as members, every field mapped to the same
  // field of each member, except the keywords, which only the law module
  // gives.
  void makeInfoModule() {
    const std::string folder = dir / "info";
    for (const char* sub : {"", "/src", "/arx", "/images"})
      ASSERT_EQ(::mkdir((folder + sub).c_str(), 0755), 0);
    infoPath = folder + "/info.mdf";
    ASSERT_TRUE(vCopyFile(generator->getModule(0).descriptionPath.c_str(), infoPath.c_str()));
    vIniFile ini(infoPath.c_str());
    ini.deleteSection("Friends");
    ini.setInt("Module", "Id", kInfo);
    ini.setString("Module", "Name", vToCp1251("Все документы").c_str());
    ini.setString("InfoShare", "Modules", "1;2");
    vsScheme* scheme = dbsGetBase()->findModule(kLaw)->getScheme();
    vsTemplate* fields = scheme->getTemplate(0);
    for (int32_t i = 0; i < fields->getCount(); ++i) {
      vsField* f = fields->item(i);
      ini.setInt(f->getSection().c_str(), "FieldModule1", f->getId());
      if (f->getId() != sfKeywords) ini.setInt(f->getSection().c_str(), "FieldModule2", f->getId());
    }
    ASSERT_TRUE(ini.save());
  }

  void reopenWithInfo() {
    dbsDestroyBase();
    resetEngine();
    dbsCreateBase();
    dbsGetBase()->setProgramFolder(dir.path().c_str());
    for (int32_t m = 0; m < 2; ++m) {
      const vsSampleModule& s = generator->getModule(m);
      ASSERT_EQ(dbsAddModule(s.descriptionPath.c_str(), s.sourcePath.c_str(), s.archivePath.c_str(),
                             s.imagesPath.c_str(), vsOpenCreate),
                1);
    }
    const std::string folder = dir / "info";
    ASSERT_EQ(dbsAddModule(infoPath.c_str(), (folder + "/src").c_str(), (folder + "/arx").c_str(),
                           (folder + "/images").c_str(), vsOpenCreate),
              1);
    ASSERT_EQ(dbsOpenBase(), 1);
  }

  // The stored cards of the module's documents, read from its card archive.
  std::vector<std::unique_ptr<vsCard>> storedCards(int32_t moduleId) {
    std::vector<std::unique_ptr<vsCard>> cards;
    vsModule* m = dbsGetBase()->findModule(moduleId);
    onDatabase(moduleId, [&] {
      vsDocArchive* archive = m->getCardArchive();
      for (int32_t i = 0; i < documents; ++i) {
        const uint32_t docNo = generator->getModule(moduleId - 1).docNo(i);
        vMemStream stream(1024, 1024);
        ASSERT_TRUE(archive->get(&stream, docNo, m, 5000)) << docNo;
        stream.seek(0, 0);
        auto card = std::make_unique<vsCard>(docNo);
        ASSERT_TRUE(card->load(m->getScheme(), &stream, false)) << docNo;
        cards.push_back(std::move(card));
      }
    });
    return cards;
  }

  // What a scan of the information module's field writes, as lines.
  std::vector<std::string> scanned(int32_t fieldId, int32_t (*scan)(int32_t, vStream*)) {
    vMemStream stream(1024, 1024);
    onDatabase(kInfo, [&] { EXPECT_EQ(scan(fieldId, &stream), 1) << fieldId; });
    return lines(stream);
  }

  // The live words of a word index, in dictionary order.
  static std::vector<std::string> wordsOf(vsWordIndex* index) {
    std::vector<std::string> out;
    vsWord w;
    for (int32_t more = index && index->isLoaded() ? index->firstWord(&w) : 0; more;
         more = index->readNext(&w))
      if (!w.isEmpty()) out.push_back(w.getText());
    return out;
  }

  // The sections of the update journal that information-area rebuilds
  // wrote (module 0): name and the section's keys, UTF-8.
  struct Section {
    std::string name;
    std::map<std::string, std::string> keys;
  };
  static std::vector<Section> rebuildSections() {
    std::vector<Section> out;
    vsUpdateJournal journal;
    journal.openBase();
    for (int32_t i = 0; i < journal.getCount(); ++i) {
      vIniSection* section = journal.item(i);
      const std::string name = section->name().c_str();
      if (name.size() < 2 || name.compare(name.size() - 2, 2, "/0") != 0) continue;
      Section copy{name, {}};
      for (int32_t k = 0; k < section->getCount(); ++k)
        copy.keys[vFromCp1251(section->line(k)->key())] =
            vFromCp1251(section->line(k)->value().c_str());
      out.push_back(copy);
    }
    journal.close();
    return out;
  }

  std::string infoPath;
};

// Expected dictionaries, combined from the members' stored cards.
struct Expected {
  std::map<int32_t, std::set<std::string>> lineValues; // Line and ShortLine fields
  std::set<std::string> rubricPaths;                   // every node's path, '\'-joined
  std::map<int32_t, std::pair<uint32_t, uint32_t>> ranges;
};

TEST_F(InfoAreaBase, BuildsTheMembersUnionOfValuesAndWords) {
  Expected want;
  for (int32_t id : {kLaw, kCourt}) {
    for (const auto& card : storedCards(id)) {
      for (int32_t f : {int32_t(sfKind), int32_t(sfAuthority), int32_t(sfStatus),
                        int32_t(sfKeywords), int32_t(sfNumber), int32_t(sfRegNumber)}) {
        if (f == sfKeywords && id != kLaw) continue; // not mapped for court
        // The dictionaries hold texts in the field's compare case.
        vsFieldValue* v = card->getValues().findByField(f);
        for (int32_t k = 0; v && k < v->getCount(); ++k) {
          vString text(v->getValue(k));
          v->getField()->foldForCompare(text);
          if (!text.isEmpty()) want.lineValues[f].insert(text.c_str());
        }
      }
      vsFieldValue* rubrics = card->getValues().findByField(sfRubric);
      for (int32_t k = 0; rubrics && k < rubrics->getCount(); ++k) {
        std::string path, part;
        const std::string text = std::string(rubrics->getValue(k).c_str()) + "\\";
        for (char c : text) {
          if (c != '\\') {
            part += c;
            continue;
          }
          if (!part.empty()) {
            path += (path.empty() ? "" : "\\") + part;
            want.rubricPaths.insert(path);
          }
          part.clear();
        }
      }
      vsFieldValue* accepted = card->getValues().findByField(sfDateAccept);
      if (accepted && accepted->getCount() > 0) {
        int d = 0, m = 0, y = 0;
        ASSERT_EQ(std::sscanf(accepted->getValue(0).c_str(), "%d.%d.%d", &d, &m, &y), 3);
        const uint32_t s = secondsOfDay(y, m, d);
        auto& r = want.ranges.try_emplace(sfDateAccept, s, s).first->second;
        r = {std::min(r.first, s), std::max(r.second, s)};
      }
      vsFieldValue* pages = card->getValues().findByField(sfPages);
      if (pages && pages->getCount() > 0) {
        const uint32_t n = uint32_t(std::atol(pages->getValue(0).c_str()));
        auto& r = want.ranges.try_emplace(sfPages, n, n).first->second;
        r = {std::min(r.first, n), std::max(r.second, n)};
      }
    }
  }
  ASSERT_FALSE(want.lineValues[sfKeywords].empty());
  ASSERT_FALSE(want.rubricPaths.empty());
  std::set<std::string> wantNames, wantTexts;
  for (int32_t id : {kLaw, kCourt}) {
    for (const std::string& w : wordsOf(dbsGetFinder(id, vsIndexHeaders))) wantNames.insert(w);
    for (const std::string& w : wordsOf(dbsGetFinder(id, vsIndexTexts))) wantTexts.insert(w);
  }
  ASSERT_FALSE(wantNames.empty());

  // Twice: the second run empties what the first made and makes it again.
  auto ws = workstation();
  for (int run_ = 0; run_ < 2; ++run_) {
    RecordingSink sink;
    auto a = run(*ws, kInfo, RQ_MAKEINFOAREA, sink);
    ASSERT_EQ(a->result, 1) << std::hex << a->status;
    ASSERT_EQ(a->items.getCount(), 1);
    EXPECT_EQ(a->items.getInt(0), 1);
    EXPECT_TRUE(sink.has("Формирование информационного поля"));
    EXPECT_TRUE(sink.has("Информационное поле успешно сформировано."));
    EXPECT_TRUE(sink.has("\"Судебная практика\""));
    // Every series counts the base's modules but one, members and others.
    EXPECT_FALSE(sink.totals.empty());
    EXPECT_EQ(sink.totals[0], 2);

    for (int32_t f :
         {int32_t(sfKind), int32_t(sfAuthority), int32_t(sfStatus), int32_t(sfKeywords)}) {
      const auto got = scanned(f, scanStrValues);
      EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), want.lineValues[f])
          << "field " << f << ", run " << run_;
      EXPECT_EQ(got.size(), want.lineValues[f].size()) << "field " << f << ": each value once";
    }
    for (int32_t f : {int32_t(sfNumber), int32_t(sfRegNumber)}) {
      const auto got = scanned(f, scanShortValues);
      EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), want.lineValues[f])
          << "field " << f << ", run " << run_;
    }
    // The rubric tree: "#<depth>" and text lines, depth first.
    std::set<std::string> paths;
    std::vector<std::string> stack;
    const auto tree = scanned(sfRubric, scanTreeValues);
    for (size_t i = 0; i + 1 < tree.size(); i += 2) {
      ASSERT_EQ(tree[i][0], '#');
      const size_t depth = size_t(std::atoi(tree[i].c_str() + 1));
      ASSERT_GE(depth, 1u);
      stack.resize(depth - 1);
      stack.push_back(tree[i + 1]);
      std::string path;
      for (const std::string& p : stack) path += (path.empty() ? "" : "\\") + p;
      paths.insert(path);
    }
    EXPECT_EQ(paths, want.rubricPaths) << "run " << run_;
    for (int32_t f : {int32_t(sfDateAccept), int32_t(sfPages)}) {
      vMemStream range(64, 64);
      onDatabase(kInfo, [&] { EXPECT_EQ(scanDateValues(f, &range), 1); });
      ASSERT_EQ(range.getContentSize(), 8u) << f;
      uint32_t low = 0, high = 0;
      range.seek(0, 0);
      ASSERT_TRUE(range.readLong(low) && range.readLong(high));
      EXPECT_EQ(low, want.ranges.at(f).first) << "field " << f;
      EXPECT_EQ(high, want.ranges.at(f).second) << "field " << f;
    }
    const auto names = wordsOf(dbsGetFinder(kInfo, vsIndexHeaders));
    const auto texts = wordsOf(dbsGetFinder(kInfo, vsIndexTexts));
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), wantNames);
    EXPECT_EQ(names.size(), wantNames.size());
    EXPECT_EQ(std::set<std::string>(texts.begin(), texts.end()), wantTexts);
  }

  // Each run wrote its section (two runs begun in the same second share
  // one): module 0, dated when it began, no reception stage run, the whole
  // "OK".
  const auto sections = rebuildSections();
  ASSERT_GE(sections.size(), 1u);
  ASSERT_LE(sections.size(), 2u);
  for (const Section& section : sections) {
    unsigned begun = 0, dated = 0, module = 9;
    ASSERT_EQ(std::sscanf(section.name.c_str(), "%u/%u/%u", &begun, &dated, &module), 3);
    EXPECT_LE(dated - begun + 1, 2u) << section.name;
    std::map<std::string, std::string> keys = section.keys;
    EXPECT_EQ(keys["Имя модуля"], "Все документы");
    for (const char* stage : {"Подготовка", "Распаковка", "Галерея", "Документы", "Вставки",
                              "Индекс названий", "Индекс текстов", "Навигатор"})
      EXPECT_EQ(keys[stage], "Missed") << stage;
    for (const char* stage : {"Полнота базы", "Пополнение", "Статус"})
      EXPECT_EQ(keys[stage], "OK") << stage;
  }

  // After the base is opened again the word lists still answer look-ups by
  // text (code 90), and refuse to be committed into.
  reopenWithInfo();
  const std::string courtOnly = [&] {
    const auto law = wordsOf(dbsGetFinder(kLaw, vsIndexHeaders));
    for (const std::string& w : wordsOf(dbsGetFinder(kCourt, vsIndexHeaders)))
      if (!std::binary_search(law.begin(), law.end(), w)) return w;
    return std::string();
  }();
  ASSERT_FALSE(courtOnly.empty());
  auto again = workstation();
  vPrmList words;
  words.add(new vPrm(int32_t(vsIndexHeaders)));
  words.add(new vPrm(int32_t(0)));
  words.add(new vPrm(courtOnly.c_str()));
  auto found = ask(*again, kInfo, RQ_FINDWORDS, words);
  ASSERT_EQ(found->result, 1) << std::hex << found->status;
  ASSERT_EQ(found->items.getCount(), 2);
  EXPECT_EQ(found->items.getInt(1), 1) << vFromCp1251(courtOnly.c_str());
  vsWordIndex* names = dbsGetFinder(kInfo, vsIndexHeaders);
  ASSERT_TRUE(names->holdsForeignPostings());
  EXPECT_EQ(names->commit(nullptr), 0);
  EXPECT_EQ(names->getCode(), uint32_t(erIndexFile2));
}

TEST_F(InfoAreaBase, StopLeavesAConsistentModuleAndAMemberWithoutReadRightGivesNothing) {
  // Stopped at the third step: the first field's series is done, the second
  // is not.
  auto ws = workstation();
  ASSERT_TRUE(rebuildSections().empty());
  RecordingSink stopping;
  stopping.stopAtStep = 3;
  auto stopped = run(*ws, kInfo, RQ_MAKEINFOAREA, stopping);
  EXPECT_EQ(uint32_t(stopped->result), erUserBreak | kFailed);
  EXPECT_TRUE(rebuildSections().empty()) << "a stopped build is not recorded";
  EXPECT_FALSE(stopping.has("Информационное поле успешно сформировано."));
  EXPECT_FALSE(stopping.has("Информационное поле не сформировано."));
  // The database passes the integrity check and serves requests.
  vsModule* info = dbsGetBase()->findModule(kInfo);
  expectIntact(kInfo);
  auto nop = ask(*ws, kInfo, RQ_NOP);
  EXPECT_EQ(nop->result, 1) << std::hex << nop->status;
  EXPECT_NE(info, nullptr);

  // A module without a member list holds documents: it is refused and
  // keeps them.
  RecordingSink refused;
  auto law = run(*ws, kLaw, RQ_MAKEINFOAREA, refused);
  EXPECT_EQ(uint32_t(law->result), erServe | kFailed);
  EXPECT_TRUE(refused.has("Информационное поле не сформировано."));
  EXPECT_TRUE(rebuildSections().empty()) << "a refused build is not recorded";
  onDatabase(kLaw, [&] {
    for (int32_t i = 0; i < documents; ++i) {
      uint32_t docNo = generator->getModule(0).docNo(i);
      EXPECT_EQ(d_findkey(lawdb::DOCID, &docNo), S_OKAY) << docNo;
    }
  });

  // A session that may administer the information module but not read the
  // court module pours in the law module's values only.
  vPrmList rights;
  rights.add(new vPrm(int32_t(0)));
  rights.add(new vPrm(int32_t(uint32_t(kLaw) | vsRightRead)));
  rights.add(new vPrm(int32_t(uint32_t(kInfo) | vsRightAll)));
  vDataSocket limited(this, 1);
  limited.setRightsList(&rights, 0);
  RecordingSink sink;
  auto a = run(limited, kInfo, RQ_MAKEINFOAREA, sink);
  ASSERT_EQ(a->result, 1) << std::hex << a->status;
  EXPECT_FALSE(sink.has("\"Судебная практика\""));
  EXPECT_EQ(rebuildSections().size(), 1u);
  const auto names = wordsOf(dbsGetFinder(kInfo, vsIndexHeaders));
  EXPECT_EQ(names, wordsOf(dbsGetFinder(kLaw, vsIndexHeaders)));
}

// A rubric whose tree is kept by hand takes the tree of its "Load" file in
// the module's folder; a name that leaves the folder is refused.
TEST_F(InfoAreaBase, HandKeptRubricComesFromItsLoadFileInTheModuleFolder) {
  const std::string tree = vToCp1251("#1\r\nПраво\r\n#2\r\nДоговоры\r\n#1\r\nНалоги\r\n");
  for (const char* at : {"/info/tree.txt", "/tree.txt"}) {
    vFileStream file(-1, 4096);
    ASSERT_TRUE(file.openWrite((dir.path() + at).c_str()));
    ASSERT_TRUE(file.write(tree.data(), uint32_t(tree.size())));
    file.close();
  }
  const std::string section =
      dbsGetBase()->findModule(kInfo)->getMainTemplate()->findField(sfRubric)->getSection().c_str();
  struct Case {
    const char* load;
    uint32_t status;
    std::set<std::string> paths;
  } const cases[] = {
      {"tree.txt", 0, {"Право", "Право\\Договоры", "Налоги"}},
      {"../tree.txt", erFileOpen, {}},
  };
  for (const Case& c : cases) {
    {
      vIniFile ini(infoPath.c_str());
      ini.setBool(section.c_str(), "AutoDel", false);
      ini.setString(section.c_str(), "Load", c.load);
      ASSERT_TRUE(ini.save());
    }
    ASSERT_NO_FATAL_FAILURE(reopenWithInfo());
    auto ws = workstation();
    RecordingSink sink;
    auto a = run(*ws, kInfo, RQ_MAKEINFOAREA, sink);
    EXPECT_EQ(uint32_t(a->result), c.status ? c.status | kFailed : 1u) << c.load;
    EXPECT_TRUE(sink.has(c.status ? "Информационное поле не сформировано."
                                  : "Информационное поле успешно сформировано."))
        << c.load;
    std::set<std::string> paths;
    std::vector<std::string> stack;
    const auto lines = scanned(sfRubric, scanTreeValues);
    for (size_t i = 0; i + 1 < lines.size(); i += 2) {
      stack.resize(size_t(std::atoi(lines[i].c_str() + 1)) - 1);
      stack.push_back(vFromCp1251(lines[i + 1].c_str()));
      std::string path;
      for (const std::string& p : stack) path += (path.empty() ? "" : "\\") + p;
      paths.insert(path);
    }
    EXPECT_EQ(paths, c.paths) << c.load;
  }
}

} // namespace
