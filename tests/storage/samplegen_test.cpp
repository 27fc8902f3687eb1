// The sample module base generator: its module descriptions load into the
// field scheme with every field type (and read as code page 866 to Python);
// the same seed gives the same base byte for byte; the stored documents read
// back as cards whose values, pictures and links are what the generator meant
// and what the card code finds; pictures are JPEGs as file(1) sees them.
#include "samplegen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/vcodepage.h"
#include "foundation/vfilestream.h"
#include "foundation/vinifile.h"
#include "storage/vscard.h"
#include "storage/vsfieldvalue.h"
#include "storage/vsscheme.h"
#include "storage_test_util.h"
#include "common/test_text.h"

using storage_test::readFile;
using storage_test::runCommand;
using storage_test::ScratchDir;

namespace {

using test_text::cp;

vsSampleOptions twoModules(uint32_t seed, int32_t documents = 40) {
  vsSampleOptions options;
  options.modules = 2;
  options.documents = documents;
  options.seed = seed;
  return options;
}

// Writes a whole base (descriptions, pictures, sources) into folder.
bool writeSample(vsSampleGenerator& generator, const std::string& folder) {
  if (!generator.writeBase(folder.c_str())) return false;
  for (int32_t m = 0; m < generator.getModuleCount(); ++m)
    if (!storeGeneratedModule(generator, m)) return false;
  return true;
}

// Every file under root by its relative path, with its bytes.
std::map<std::string, std::string> tree(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    if (entry.is_regular_file())
      files[std::filesystem::relative(entry.path(), root).string()] =
          readFile(entry.path().string());
  return files;
}

// The links of a body: <A HREF="/module/document" TYPE=letter>, a citation
// with the target's line anchor: <A HREF="/module/document#lN" TYPE=a>.
struct Link {
  int32_t module;
  uint32_t doc;
  std::string type;
  int32_t label = 0;
};
std::vector<Link> linksOf(const std::string& body) {
  std::vector<Link> links;
  const std::string open = "<A HREF=\"/";
  for (size_t at = body.find(open); at != std::string::npos; at = body.find(open, at + 1)) {
    char* end = nullptr;
    Link link;
    link.module = int32_t(std::strtol(body.c_str() + at + open.size(), &end, 10));
    EXPECT_EQ(*end, '/');
    link.doc = uint32_t(std::strtoul(end + 1, &end, 10));
    if (std::string(end, 2) == "#l") link.label = int32_t(std::strtol(end + 2, &end, 10));
    EXPECT_EQ(std::string(end, 7), "\" TYPE=");
    link.type = std::string(end + 7, 1);
    EXPECT_EQ(end[8], '>');
    links.push_back(link);
  }
  return links;
}

struct SampleBase : ::testing::Test {
  ScratchDir dir;
  vsSampleGenerator generator{twoModules(7)};

  void SetUp() override {
    if (!generator.loadProse()) {
      GTEST_SKIP() << "fortunes-ru is not installed (scripts/install-deps.sh)";
    }
  }
};

} // namespace

TEST_F(SampleBase, DescriptionLoadsIntoTheSchemeWithEveryFieldType) {
  ASSERT_TRUE(generator.writeBase(dir.path().c_str()));
  const vsSampleModule& law = generator.getModule(0);

  // Python's cp866 codec reads the file as the module description it is.
  std::string text;
  ASSERT_EQ(
      runCommand("/usr/bin/python3 -c \"import sys; sys.stdout.buffer.write(open(sys.argv[1],'rb')"
                 ".read().decode('cp866').encode('utf-8'))\" '" +
                     std::string(law.descriptionPath.c_str()) + "'",
                 text),
      0);
  EXPECT_NE(text.find("[Module]\r\nId=1\r\nName=Законодательство\r\n"), std::string::npos);
  EXPECT_NE(text.find("DictionaryItems1=Федеральный закон\r\n"), std::string::npos);

  vsScheme scheme(law.descriptionPath.c_str());
  vsTemplate* card = scheme.getTemplate(0);
  ASSERT_EQ(card->getCount(), 19);
  struct Case {
    int32_t id;
    vsFieldType type;
    const char* name;
    bool multi;
    bool autoNumber;
    int32_t sortLevel;
  };
  const Case cases[] = {
      {5, ftArchive, "Текст документа", false, false, 0},
      {6, ftMemo, "Наименование документа", false, false, 0},
      {sfKind, ftLine, "Вид документа", false, false, 0},
      {sfAuthority, ftLine, "Принявший орган", true, false, 0},
      {sfNumber, ftShortLine, "Номер документа", false, false, 2},
      {sfDateAccept, ftDate, "Дата принятия", false, false, 1},
      {sfDateStart, ftLongDate, "Дата вступления в силу", false, false, 0},
      {sfStatus, ftLine, "Статус", false, false, 0},
      {sfRubric, ftRubric, "Рубрикатор", true, false, 0},
      {sfKeywords, ftLine, "Ключевые слова", true, false, 0},
      {sfRegNumber, ftShortLine, "Регистрационный номер", false, true, 0},
      {sfDateReg, ftDate, "Дата регистрации", false, true, 0},
      {sfPages, ftNumber, "Количество страниц", false, false, 0},
      {sfNote, ftMemo, "Примечание", false, false, 0},
      {sfPublication, ftMemo, "Источник публикации", false, false, 0},
  };
  for (const Case& c : cases) {
    vsField* f = card->findField(c.id);
    ASSERT_NE(f, nullptr) << "field " << c.id;
    EXPECT_EQ(f->getType(), c.type) << "field " << c.id;
    EXPECT_EQ(f->getName().c_str(), cp(c.name)) << "field " << c.id;
    EXPECT_EQ(f->isMultiValue(), c.multi) << "field " << c.id;
    EXPECT_EQ(f->isAutoNumber(), c.autoNumber) << "field " << c.id;
    EXPECT_EQ(f->getSortLevel(), c.sortLevel) << "field " << c.id;
  }
  // The dictionaries hold the kinds and the states; the counter's pattern
  // and the auto date's source field.
  ASSERT_NE(card->findField(sfKind)->getDictionary(), nullptr);
  EXPECT_EQ(card->findField(sfKind)->getDictionary()->getCount(), 6);
  EXPECT_EQ(card->findField(sfStatus)->getDictionary()->getCount(), 4);
  EXPECT_EQ(card->findField(sfRegNumber)->makeNumberPattern().c_str(), cp("Р-%05d"));
  EXPECT_EQ(card->findField(sfDateReg)->getFormat(), "10");

  vIniFile ini(law.descriptionPath.c_str());
  EXPECT_TRUE(ini.wasOem());
  EXPECT_EQ(ini.getInt("Module", "StatusField"), sfStatus);
  EXPECT_EQ(ini.getInt("Scheme", "SortField"), sfDateAccept);
  EXPECT_EQ(ini.getInt("Index", "MinWordLen"), 3);
  EXPECT_EQ(ini.getInt("Friends", "ModuleFriend1"), 2);
  vsLinkTypeList links(ini);
  ASSERT_EQ(links.getCount(), 3);
  EXPECT_EQ(std::string(links.getName(1, true)), cp("изменяет"));
  EXPECT_EQ(std::string(links.getName(2, false)), cp("отменяется документом"));

  // The base's configuration names both modules by paths relative to it.
  vIniFile config((dir / "base.dts").c_str());
  EXPECT_EQ(config.getInt("Server", "ModulesCount"), 2);
  EXPECT_EQ(config.getString("Module1", "DBPath"), "court/court.mdf");
  EXPECT_EQ(config.getString("Module0", "ArxPath"), "law/arx");
}

TEST_F(SampleBase, SameSeedGivesTheSameBaseAndAnotherSeedAnother) {
  vsSampleGenerator first(twoModules(7, 12));
  ASSERT_TRUE(writeSample(first, dir / "a"));
  vsSampleGenerator again(twoModules(7, 12));
  ASSERT_TRUE(writeSample(again, dir / "b"));
  vsSampleGenerator other(twoModules(8, 12));
  ASSERT_TRUE(writeSample(other, dir / "c"));

  const auto a = tree(dir / "a"), b = tree(dir / "b"), c = tree(dir / "c");
  ASSERT_EQ(a.size(), 31u); // base.dts, two descriptions, 24 sources, 4 pictures
  EXPECT_TRUE(a == b);
  ASSERT_EQ(a.count("law/src/1/1000.sdf"), 1u);
  EXPECT_NE(a.at("law/src/1/1000.sdf"), c.at("law/src/1/1000.sdf"));
  EXPECT_EQ(a.at("law/law.mdf"), c.at("law/law.mdf")); // the scheme does not depend on the seed
}

TEST_F(SampleBase, AnExistingBaseIsNotOverwritten) {
  ASSERT_TRUE(generator.writeBase(dir.path().c_str()));
  const std::string before = readFile(dir / "law/law.mdf");
  vsSampleGenerator second(twoModules(9));
  EXPECT_FALSE(second.writeBase(dir.path().c_str()));
  EXPECT_EQ(second.getCode(), uint32_t(erFileWrite));
  EXPECT_EQ(readFile(dir / "law/law.mdf"), before);

  vsSampleOptions bad;
  bad.modules = 3;
  vsSampleGenerator third(bad);
  EXPECT_FALSE(third.writeBase((dir / "other").c_str()));
  EXPECT_FALSE(std::filesystem::exists(dir / "other"));
}

TEST_F(SampleBase, StoredDocumentsReadBackAsCardsWithTheirPicturesAndLinks) {
  ASSERT_TRUE(writeSample(generator, dir.path()));
  int32_t links = 0, crossModule = 0;
  std::set<std::string> picturesShown[2];

  for (int32_t m = 0; m < generator.getModuleCount(); ++m) {
    const vsSampleModule& module = generator.getModule(m);
    vsScheme scheme(module.descriptionPath.c_str());
    for (int32_t i = 0; i < module.documents; ++i) {
      SCOPED_TRACE("module " + std::to_string(module.id) + " document " + std::to_string(i));
      vsCard card(module.docNo(i));
      vString path = card.getSourcePath(module.sourcePath.c_str());
      vFileStream file;
      ASSERT_TRUE(file.openRead(path.c_str())) << path.c_str();
      ASSERT_TRUE(card.load(&scheme, &file, true));
      EXPECT_EQ(card.getWarnings().getCount(), 0);

      // Values as the generator made them: the name, the kind as its
      // dictionary number, the counter's number in index order, the
      // dates read as dates, every value stamped with the change date.
      EXPECT_EQ(card.getValue(6)->getValue(0), generator.makeName(m, i));
      vsFieldValue* kind = card.getValue(sfKind);
      ASSERT_EQ(kind->getCount(), 1);
      EXPECT_GE(std::atoi(kind->getValue(0).c_str()), 1);
      // The name begins with the kind, which the dictionary keeps upper-cased.
      const vString display = kind->getDisplay(0);
      vString start = card.getValue(6)->getValue(0).left(display.getLength());
      EXPECT_EQ(start.toUpper(), display);
      vsField* reg = card.getValue(sfRegNumber)->getField();
      EXPECT_EQ(reg->parseNumber(card.getValue(sfRegNumber)->getValue(0).c_str()), i + 1);
      EXPECT_TRUE(card.getValue(sfDateAccept)->check());
      EXPECT_TRUE(card.getValue(sfDateStart)->check());
      EXPECT_EQ(card.getValue(sfDateReg)->getValue(0), card.getValue(sfDateAccept)->getValue(0));
      EXPECT_LT(card.getValue(sfDateAccept)->getDateValue(0), generator.makeChangeDate(m, i));
      EXPECT_EQ(card.getValue(sfStatus)->getCount(), 1);
      EXPECT_GE(card.getValue(sfKeywords)->getCount(), 2);
      EXPECT_GT(card.getValue(sfRubric)->getValue(0).findCharFrom('\\'), 0);
      EXPECT_EQ(card.getValue(sfKeywords)->getDate(), generator.makeChangeDate(m, i));
      EXPECT_EQ(card.getBodyDate(), generator.makeChangeDate(m, i));

      // The body reads back byte for byte, with body kind 0.
      ASSERT_NE(card.getBody(), nullptr);
      const std::string body = generator.makeBody(m, i);
      std::string read(size_t(card.getBody()->getSize()), '\0');
      ASSERT_TRUE(card.getBody()->readExact(read.data(), uint32_t(read.size())));
      EXPECT_EQ(read, body);
      EXPECT_EQ(card.getBodyKind(), 0);

      // The card code collects exactly the pictures the layout gave
      // this document.
      std::set<std::string> expected;
      for (const auto& [index, number] : module.shows)
        if (index == i) expected.insert(std::to_string(number) + ".jpg");
      std::set<std::string> collected;
      auto names = card.collectPictureNames();
      ASSERT_NE(names, nullptr);
      for (int32_t k = 0; k < names->getCount(); ++k)
        collected.insert(static_cast<vString*>(names->getItem(k))->c_str());
      EXPECT_EQ(collected, expected);
      picturesShown[m].insert(collected.begin(), collected.end());

      // Links name documents that exist: earlier ones of the same
      // module, or of the first module for court practice; their types
      // are the description's link types 1 to 3 ("a", "b", "c"), in
      // lower case: each goes from this document to the one it names.
      for (const Link& link : linksOf(body)) {
        const int32_t toModule = link.module;
        const uint32_t toDoc = link.doc;
        const std::string type = link.type;
        ++links;
        EXPECT_TRUE(type == "a" || type == "b" || type == "c") << type;
        // Citations lead to one of the first four paragraphs, the others
        // to the whole document.
        if (type == "a") {
          EXPECT_GE(link.label, 1);
          EXPECT_LE(link.label, 4);
        } else {
          EXPECT_EQ(link.label, 0);
        }
        if (toModule == module.id) {
          EXPECT_GE(toDoc, module.firstDocNo);
          EXPECT_LT(toDoc, module.docNo(i));
        } else {
          ++crossModule;
          EXPECT_EQ(toModule, generator.getModule(0).id);
          EXPECT_LT(toDoc, generator.getModule(0).docNo(generator.getModule(0).documents));
        }
      }
    }
  }
  EXPECT_GT(links, 40);
  EXPECT_GT(crossModule, 5);

  // Every picture is shown by some document and is a JPEG of its size.
  for (int32_t m = 0; m < generator.getModuleCount(); ++m) {
    const vsSampleModule& module = generator.getModule(m);
    ASSERT_EQ(module.pictures.size(), 2u);
    for (const vsSamplePicture& picture : module.pictures) {
      EXPECT_EQ(picturesShown[m].count(picture.name.c_str()), 1u) << picture.name.c_str();
      const std::string path = std::string(module.imagesPath.c_str()) + "/" + picture.name.c_str();
      EXPECT_EQ(readFile(path), picture.jpeg);
      std::string description;
      ASSERT_EQ(runCommand("/usr/bin/file -b '" + path + "'", description), 0);
      EXPECT_NE(description.find("JPEG image data"), std::string::npos) << description;
      const std::string size = std::to_string(picture.width) + "x" + std::to_string(picture.height);
      EXPECT_NE(description.find(size), std::string::npos) << description;
    }
  }
}
