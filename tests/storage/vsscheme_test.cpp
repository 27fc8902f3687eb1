// Field scheme: a module description written in code page 866 by Python loads
// into templates, fields, counters and link types; writing keeps the keys the
// reader needs; counters follow the rules of auto-numbered fields.
#include "storage/vsscheme.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "foundation/vcodepage.h"
#include "foundation/vinifile.h"
#include "foundation/vstream.h"
#include "storage_test_util.h"
#include "common/test_text.h"

using storage_test::ScratchDir;
using storage_test::writeCp866;
using storage_test::writeFile;

namespace {

// Fields are listed by numbered sections such as [Module.1]. Such a section either points to
// another with Section= or, like [Module.3], holds the field keys itself. The number is the
// field's position, while ID is the key the tests look it up by. Many entries are deliberate
// traps: keys on DateLoad that must be ignored, an unknown FieldType, blank names and paths with
// "..". The expected values in the tests depend on these details.
const char* kDescription = R"([Module]
Name=Законодательство
FieldCount=10
TemplateCount=3
[Module.1]
Section=DateLoad
[DateLoad]
Name=Дата попадания
ID=1
FieldType=Memo
Case=LOW
DictionaryItems=2
[Module.2]
Section=DocText
[DocText]
Name=Текст документа
ID=5
[Module.3]
Name=Вид документа
ID=7
FieldType=Rubric
Case=low
Sort=1
Sortable=True
Filterable=Yes
Fast=1
AutoDel=False
DictionaryItems=2
DictionaryItems1=закон
DictionaryItems2=указ
Icon=kind.ico
DictionaryIcon1=../secret.ico
Request=True
MultiCount=True
Need=True
[Module.4]
Section=Num
[Num]
Name=Номер
ID=8
FieldType=ShortLine
Case=Upper
Auto=True
Format=N-#
Len=3
[Module.5]
Section=Dt
[Dt]
Name=Дата принятия
ID=9
FieldType=Date
[Module.6]
Section=Ldt
[Ldt]
Name=Дата вступления
ID=10
FieldType=LongDate
Auto=True
Format=9
Case=CAPS
[Module.7]
Section=Memo
[Memo]
Name=Примечание
ID=11
FieldType=Memo
Case=NO
Calc=A+B
Visible=False
[Module.8]
Section=Grp
[Grp]
Name=Группа
ID=12
FieldType=Group
[Module.9]
Section=Arc
[Arc]
Name=Приложение
ID=13
FieldType=Archive
[Module.10]
Section=Nb
[Nb]
Name=Сумма
ID=14
FieldType=Number
[Template1]
Name=Постановление
FieldCount=2
Src=post.htm
[Template1.1]
Section=DocName
[DocName]
Name=Наименование документа
ID=6
[Template1.2]
Section=Line
[Line]
Name=Строка
ID=15
FieldType=Whatever
[Template2]
Name=
[Template3]
Name=Письмо
FieldCount=1
Src=../../etc/passwd
[Template3.1]
Name=
ID=20
[LinkType]
LinkType=2
LinkType0Weight=5
LinkType1=ссылается на
LinkType1Back=упоминается в
LinkType1Color=255
LinkType2=изменяет
LinkType2Back=изменяется
)";

using test_text::cp;

// GoogleTest builds a new fixture object for each test, so every test gets its own folder and a
// fresh description that it may rewrite or delete.
struct SchemeFile : ::testing::Test {
  ScratchDir dir;
  std::string mdf;
  void SetUp() override {
    mdf = dir / "law.mdf";
    writeCp866(mdf, kDescription);
    // The file named by Src=post.htm is not created, so the later file name checks compare paths
    // and do not need the template itself to exist.
    writeFile(dir / "kind.ico", "icon");
  }
};

} // namespace

TEST_F(SchemeFile, DescriptionIn866LoadsEveryFieldType) {
  vsScheme scheme(mdf.c_str());
  ASSERT_EQ(scheme.getCount(), 3); // 0, 1 and 3; template 2 has no name
  vsTemplate* zero = scheme.item(0);
  EXPECT_EQ(zero->getName().c_str(), cp("Законодательство"));
  ASSERT_EQ(zero->getCount(), 10);

  struct Case {
    int32_t id;
    vsFieldType type;
    vsCaseMode mode;
    int32_t maxLength;
    bool visible;
    const char* typeName;
  };
  // Rows 9, 12, 13 and 14 have no Case key and show the default, caseUp. Fields 5 and 13 are both
  // ftArchive, but 5 gets there without a FieldType key and with caseNo. The length limit is 10
  // for dates and numbers and 4096 for the rest. Keywords are read in any letter case, as "low"
  // and "CAPS" show.
  const Case cases[] = {
      {1, ftDate, caseNo, 10, false, "Дата"}, // built-in: FieldType/Case ignored
      {5, ftArchive, caseNo, 4096, true, "Текст с форматированием"},
      {7, ftRubric, caseLow, 4096, true, "Рубрикатор"},
      {8, ftShortLine, caseUp, 4096, true, "Строка"}, // Case=Upper keeps caseUp
      {9, ftDate, caseUp, 10, true, "Дата"},
      {10, ftLongDate, caseCaps, 10, true, "Дата"},
      {11, ftMemo, caseNo, 4096, false, "Текст без форматирования"},
      {12, ftGroup, caseUp, 4096, true, "Группа полей"},
      {13, ftArchive, caseUp, 4096, true, "Текст с форматированием"},
      {14, ftNumber, caseUp, 10, true, "Число"},
  };
  for (const Case& c : cases) {
    vsField* f = zero->findField(c.id);
    // An assertion rather than an expectation, because the checks below dereference the pointer.
    ASSERT_NE(f, nullptr) << "field " << c.id;
    EXPECT_EQ(f->getType(), c.type) << "field " << c.id;
    EXPECT_EQ(f->getCaseMode(), c.mode) << "field " << c.id;
    EXPECT_EQ(f->getMaxLength(), c.maxLength) << "field " << c.id;
    EXPECT_EQ(f->isVisible(), c.visible) << "field " << c.id;
    EXPECT_EQ(f->getTypeName().c_str(), cp(c.typeName)) << "field " << c.id;
  }

  vsField* dateLoad = zero->findField(1);
  // [DateLoad] asks for DictionaryItems=2, but this field gets no dictionary, just as its
  // FieldType and Case have no effect.
  EXPECT_EQ(dateLoad->getDictionary(), nullptr);
  EXPECT_EQ(dateLoad->getSection().c_str(), std::string("DateLoad"));

  vsField* kind = zero->findField(7);
  // Position and ID are separate: the field with ID 7 is number 3 because it comes from
  // [Module.3]. With no Section key there, that section's own name is also the field's section.
  EXPECT_EQ(kind->getNumber(), 3);
  EXPECT_EQ(kind->getSection().c_str(), std::string("Module.3"));
  EXPECT_EQ(kind->getName().c_str(), cp("Вид документа"));
  EXPECT_EQ(kind->getSortLevel(), 1);
  EXPECT_TRUE(kind->isSortable());
  EXPECT_TRUE(kind->isFilterable());
  EXPECT_TRUE(kind->isFast());
  EXPECT_FALSE(kind->isAutoDel());
  // The key names differ from the getters here: MultiCount=True gives isMultiValue and Need=True
  // gives isRequired.
  EXPECT_TRUE(kind->isMultiValue());
  EXPECT_TRUE(kind->isRequired());
  EXPECT_EQ(kind->getRequestCode(), 88);
  EXPECT_EQ(kind->getRequestCode2(), 89);
  ASSERT_NE(kind->getDictionary(), nullptr);
  ASSERT_EQ(kind->getDictionary()->getCount(), 2);
  // Items are upper-cased unless the mode is NO (the low mode still does).
  EXPECT_EQ(kind->getDictionary()->item(0)->c_str(), cp("ЗАКОН"));
  EXPECT_EQ(kind->getDictionary()->item(1)->c_str(), cp("УКАЗ"));
  EXPECT_TRUE(kind->hasIcons());
  // Index 0 comes from the Icon key and index 1 from DictionaryIcon1, so dictionary icons are
  // counted from 1 here although dictionary items are counted from 0.
  EXPECT_EQ(kind->getIcon(0).c_str(), dir / "kind.ico");
  // "../secret.ico" is refused: empty entry, a clear status on the field.
  EXPECT_TRUE(kind->getIcon(1).isEmpty());
  // An index far beyond the entries gives an empty name instead of failing.
  EXPECT_TRUE(kind->getIcon(9).isEmpty());
  EXPECT_EQ(kind->getCode(), uint32_t(erFileOpen));
  EXPECT_NE(std::string(kind->getText()).find("../secret.ico"), std::string::npos);

  vsField* num = zero->findField(8);
  EXPECT_TRUE(num->isAutoNumber());
  // The counter file is named after the section, Num, and lies beside the description. Format=N-#
  // with Len=3 turns "#" into a three-digit, zero-padded number, hence N-%03d.
  EXPECT_EQ(num->getCounterFile().c_str(), dir / "Num.anf");
  EXPECT_EQ(num->makeNumberPattern().c_str(), std::string("N-%03d"));
  vsField* memo = zero->findField(11);
  EXPECT_TRUE(memo->isCalculated());
  EXPECT_FALSE(memo->isAutoNumber());

  // Other templates load on acquire and unload on the last release.
  vsTemplate* t1 = scheme.getTemplate(1);
  ASSERT_EQ(t1->getNumber(), 1);
  EXPECT_EQ(t1->getName().c_str(), cp("Постановление"));
  ASSERT_EQ(t1->getCount(), 2);
  // [DocName] has no FieldType key, yet the field with ID 6 still comes out as ftMemo.
  EXPECT_EQ(t1->findField(6)->getType(), ftMemo);
  EXPECT_EQ(t1->findField(15)->getType(), ftLine); // unknown keyword
  // Lookup by section ignores letter case: "line" finds the field from [Line].
  EXPECT_EQ(t1->findFieldBySection("line"), t1->findField(15));
  // Src is taken relative to a Template folder beside the description, not to the description's
  // own folder.
  EXPECT_EQ(t1->getFileName().c_str(), dir / "Template/post.htm");
  // A second acquire raises the user count without changing the pointer. The first release then
  // leaves the fields in place, and the second drops them. The template object itself must outlive
  // both, since it is still asked for its count afterwards.
  scheme.getTemplate(1);
  EXPECT_EQ(t1->getUsers(), 2);
  t1->release();
  EXPECT_EQ(t1->getCount(), 2);
  t1->release();
  EXPECT_EQ(t1->getCount(), 0);

  // Template 3: its only field has no name; its Src leaves the folder.
  vsTemplate* t3 = scheme.getTemplate(3);
  EXPECT_EQ(t3->getCount(), 0);
  EXPECT_TRUE(t3->getFileName().isEmpty());
  EXPECT_EQ(t3->getCode(), uint32_t(erFileOpen));

  // Unknown numbers answer template 0.
  EXPECT_EQ(scheme.getTemplate(2), zero);
  EXPECT_EQ(scheme.getTemplate(77), zero);

  vIniFile ini(mdf.c_str());
  // Confirms that the reader recognised the code page 866 bytes; the Russian names compared below
  // rely on that conversion.
  EXPECT_TRUE(ini.wasOem());
  vsLinkTypeList links(ini);
  // LinkType0Weight supplies the list's default weight of 5. It is not applied to a link type that
  // lacks its own weight: LinkType1 has none and still reports 1.
  EXPECT_EQ(links.getDefaultWeight(), 5);
  ASSERT_EQ(links.getCount(), 2);
  // The description numbers link types from 1 and the list from 0, so LinkType1 is item 0. The
  // flag picks the forward name when true and the Back name when false.
  EXPECT_EQ(links.getName(0, true), cp("ссылается на"));
  EXPECT_EQ(links.getName(0, false), cp("упоминается в"));
  EXPECT_EQ(links.item(0)->colour, 255);
  EXPECT_EQ(links.item(0)->weight, 1);
  EXPECT_EQ(links.getName(1, false), cp("изменяется"));
  EXPECT_EQ(links.getName(2, true), nullptr);
}

// A template's file follows its description as it changes: rewritten in
// place with a name of the same length (within the same second), replaced
// by another file, removed.
TEST_F(SchemeFile, TemplateFileFollowsTheDescriptionAsItChanges) {
  // The template is acquired once and kept through all the steps, so each new answer must come
  // from the same object without a fresh getTemplate call.
  vsScheme scheme(mdf.c_str());
  vsTemplate* t1 = scheme.getTemplate(1);
  ASSERT_EQ(t1->getFileName().c_str(), dir / "Template/post.htm");
  auto withSrc = [](const char* src) {
    std::string text = kDescription;
    // Only the first match is replaced, which is the Src of [Template1]. The text must stay in the
    // description: if find fails, replace throws std::out_of_range.
    const size_t at = text.find("Src=post.htm");
    return text.replace(at, std::strlen("Src=post.htm"), std::string("Src=") + src);
  };
  // The steps build on each other and must run in this order. "next.htm" has as many characters as
  // "post.htm", so the first step leaves the file size unchanged and size alone cannot reveal the
  // edit.
  struct Step {
    const char* what;
    std::function<void()> change;
    std::string expected;
  } steps[] = {
      {"rewritten in place, same size", [&] { writeCp866(mdf, withSrc("next.htm").c_str()); },
       dir / "Template/next.htm"},
      {"replaced by a renamed file",
       [&] {
         writeCp866(dir / "new.mdf", withSrc("third.htm").c_str());
         // The rename puts a different file under the old path, unlike the first step, which
         // rewrites the existing one.
         std::filesystem::rename(dir / "new.mdf", mdf);
       },
       dir / "Template/third.htm"},
      {"removed", [&] { std::filesystem::remove(mdf); }, ""},
  };
  for (const Step& step : steps) {
    step.change();
    // The query follows the change with no pause, so a timestamp with one-second resolution may
    // not have moved. Once the description is removed the answer must be empty, not the last known
    // path.
    EXPECT_EQ(t1->getFileName().c_str(), step.expected) << step.what;
  }
  t1->release();
}

TEST(Scheme, MissingDescriptionGivesTemplateZeroOnly) {
  ScratchDir dir;
  vsScheme scheme((dir / "none.mdf").c_str());
  ASSERT_EQ(scheme.getCount(), 1);
  EXPECT_EQ(scheme.item(0)->getCount(), 0);
  // Template 0 exists even without a description and also answers for numbers that were not found,
  // so callers get a usable pointer.
  EXPECT_EQ(scheme.getTemplate(1), scheme.item(0));
}

TEST(Scheme, EmptyCardOfTemplateWithoutSource) {
  vsTemplate t(4, nullptr);
  // The caller owns the returned stream and must delete it, as is done after the read loop.
  vStream* s = t.getCardText();
  std::string bytes;
  char c;
  while (s->readBlock(&c, 1) == 1) bytes += c;
  delete s;
  EXPECT_EQ(bytes, "[Template]\r\nID=4\r\n");
}

TEST_F(SchemeFile, WritingKeepsMappingsAndDeletesGoneFields) {
  {
    // The inner scope destroys the scheme and the ini object before the file is opened again, so
    // the checks below see only what reached the disk.
    vsScheme scheme(mdf.c_str());
    // IDs 8 to 14 go, leaving 1, 5 and 7. The loop runs from the end so that a removal does not
    // shift the indexes still to be visited.
    vsTemplate* zero = scheme.item(0);
    // Drop the user fields but 7, add one made in memory.
    for (int32_t i = zero->getCount() - 1; i >= 0; --i)
      if (zero->item(i)->getId() > 7) zero->removeAndDeleteAt(i);
    vsField* made = new vsField;
    made->setId(30);
    made->setName("Made");
    made->setType(ftGroup);
    zero->add(made);
    // Gives the new field its position, 4, after the three that remain. Its section name,
    // Module.4, is built from that number.
    zero->renumber();
    // The ini starts from the existing file, so write updates its contents and keys it does not
    // touch survive. The disk changes only with save.
    vIniFile ini(mdf.c_str());
    scheme.getTemplate(1);
    ASSERT_TRUE(scheme.write(ini));
    EXPECT_TRUE(ini.save());
  }
  vIniFile ini(mdf.c_str());
  // Three remaining fields plus the new one make 4.
  EXPECT_EQ(ini.getInt("Module", "FieldCount"), 4);
  EXPECT_EQ(ini.getInt("Module", "TemplateCount"), 3);
  // [Module.3] without "Section" is now mapped to itself.
  EXPECT_EQ(ini.getString("Module.3", "Section").c_str(), std::string("Module.3"));
  // The field made in memory has {T}.{number} as section and no mapping key.
  EXPECT_EQ(ini.getString("Module.4", "Name").c_str(), std::string("Made"));
  // The old [Module.4] pointed to Num. If that key stayed, the reader would follow it to a section
  // that has been deleted.
  EXPECT_EQ(ini.getString("Module.4", "Section").c_str(), std::string(""));
  EXPECT_EQ(ini.getString("Module.4", "Case").c_str(), std::string("NO")); // Group -> caseNo
  EXPECT_EQ(ini.getString("Module.4", "FieldType").c_str(), std::string("Group"));
  // Sections of user fields that are gone are deleted with their mappings.
  EXPECT_EQ(ini.findSection("Num"), nullptr);
  EXPECT_EQ(ini.findSection("Module.10"), nullptr);
  // A built-in keeps the keys the reader ignores; none are added.
  EXPECT_EQ(ini.getString("DateLoad", "FieldType").c_str(), std::string("Memo"));
  // The third argument is returned when the key is missing, so "absent" tells a missing key from
  // an empty one.
  EXPECT_EQ(ini.getString("DateLoad", "Visible", "absent").c_str(), std::string("absent"));
  // The user field keeps what it read.
  EXPECT_EQ(ini.getString("Module.3", "Case").c_str(), std::string("LOW"));
  EXPECT_EQ(ini.getString("Module.3", "AutoDel").c_str(), std::string("False"));
  EXPECT_EQ(ini.getInt("Module.3", "DictionaryItems"), 2);

  // Loading the written file again checks that the reader understands the result, beyond the
  // individual keys compared above.
  vsScheme again(mdf.c_str());
  vsField* kind = again.item(0)->findField(7);
  ASSERT_NE(kind, nullptr);
  EXPECT_EQ(kind->getCaseMode(), caseLow);
  EXPECT_EQ(kind->getSortLevel(), 1);
  EXPECT_FALSE(kind->isAutoDel());
  EXPECT_EQ(again.item(0)->findField(30)->getType(), ftGroup);
}

TEST_F(SchemeFile, CounterRulesOfAutoNumberedFields) {
  vsScheme scheme(mdf.c_str());
  vsField* num = scheme.item(0)->findField(8);
  std::string counter = dir / "Num.anf";

  struct Case {
    const char* name;
    const char* start; // counter file content, null: no file
    const char* text;
    bool assign;
    bool answer;
    const char* textAfter;
    const char* fileAfter;
  };
  // The file holds the next number to issue. Assigning from 7 gives N-007 and stores 8. A typed
  // N-012 moves the counter from 7 to 13 but leaves a counter of 20 alone. N-12 lacks the padding
  // to three digits, so it is treated as foreign text. The answer is true only when the text was
  // filled in, not whenever the counter moved.
  const Case cases[] = {
      {"empty with assign", "7\r\n", "", true, true, "N-007", "8\r\n"},
      {"own number, no assign", "7\r\n", "N-012", false, false, "N-012", "13\r\n"},
      {"lower number, no assign", "20\r\n", "n-012", false, false, "n-012", "20\r\n"},
      {"foreign text", "7\r\n", "X-5", true, false, "X-5", "7\r\n"},
      {"unpadded text", "7\r\n", "N-12", true, false, "N-12", "7\r\n"},
      {"no file counts 1", nullptr, "", true, true, "N-001", "2\r\n"},
  };
  for (const Case& c : cases) {
    // Clears the counter left by the previous row; otherwise the row without a file would continue
    // from an old number.
    std::remove(counter.c_str());
    if (c.start) writeFile(counter, c.start);
    vString defaultText;
    // Called before takeNumber on purpose: the default only previews the next number. Had it used
    // up 7, the first row would get N-008.
    num->makeDefaultValue(defaultText);
    if (c.start && std::string(c.start) == "7\r\n") {
      EXPECT_EQ(defaultText.c_str(), std::string("N-007")) << c.name;
    }
    vString text(c.text);
    EXPECT_EQ(num->takeNumber(text, c.assign, nullptr), c.answer) << c.name;
    EXPECT_EQ(text.c_str(), std::string(c.textAfter)) << c.name;
    // The file is read only if the row created it or a number was issued; in other cases there is
    // no file to expect.
    std::string after = c.start || c.answer ? storage_test::readFile(counter) : "";
    EXPECT_EQ(after, c.fileAfter ? c.fileAfter : "") << c.name;
  }

  struct Parse {
    const char* format;
    int32_t len;
    const char* text;
    int32_t number;
    const char* pattern;
  };
  // A result of 0 means the text does not fit the format. Letters match in any case, but the
  // digits must be padded to the length: 0012 fits length 4 and 12 does not. Length 1 gives a
  // plain %d, a literal percent sign is doubled for printf, and a format without "#" yields an
  // empty pattern.
  const Parse parses[] = {
      {"N-#/A", 4, "N-0012/A", 12, "N-%04d/A"},
      {"N-#/A", 4, "n-0012/a", 12, "N-%04d/A"},
      {"N-#/A", 4, "N-12/A", 0, "N-%04d/A"},
      {"#", 1, "42", 42, "%d"},
      {"5%#", 1, "5%3", 3, "5%%%d"},
      {"none", 1, "none", 0, ""},
      {"", 1, "1", 0, ""},
  };
  for (const Parse& p : parses) {
    vsField f;
    f.setAuto("x.anf", p.format, p.len);
    EXPECT_EQ(f.parseNumber(p.text), p.number) << p.format << " " << p.text;
    EXPECT_EQ(f.makeNumberPattern().c_str(), std::string(p.pattern)) << p.format;
  }

  // An auto date field copies field 9 when empty; with Format empty its
  // default is today's date.
  vsField* ldt = scheme.item(0)->findField(10);
  // Stands in for the card's other fields: it returns true and fills the value only for ID 9.
  auto lookup = [](int32_t id, vString& first) {
    if (id != 9) return false;
    first.assign("01.02.2003");
    return true;
  };
  vString text;
  EXPECT_TRUE(ldt->takeNumber(text, true, lookup));
  EXPECT_EQ(text.c_str(), std::string("01.02.2003"));
  vString filled("05.05.2005");
  // A date that is already filled in is kept, and false reports that nothing was assigned.
  EXPECT_FALSE(ldt->takeNumber(filled, true, lookup));
  // Starts non-empty so that the check proves makeDefaultValue clears the text when the date is to
  // be copied from another field.
  vString def("x");
  ldt->makeDefaultValue(def);
  EXPECT_TRUE(def.isEmpty());
  vsField today;
  today.setType(ftDate);
  vString now;
  today.makeDefaultValue(now);
  // Only the length is checked because the date changes daily; a form like 01.02.2003 has 10
  // characters.
  EXPECT_EQ(now.getLength(), 10);
}

TEST(Scheme, DefaultTemplateHoldsTheBuiltIns) {
  vsScheme scheme(nullptr);
  // The new template takes number 1, since 0 is already in use, and arrives with one user counted,
  // without a getTemplate call.
  vsTemplate* t = scheme.addTemplate();
  EXPECT_EQ(t->getNumber(), 1);
  EXPECT_EQ(t->getUsers(), 1);
  ASSERT_EQ(t->getCount(), 6);
  // The order matters: the loop expects the section at index i to belong to ID i + 1, so DocName
  // at index 5 is ID 6.
  const char* sections[] = {"DateLoad", "DateChange", "WrdName", "WrdText", "DocText", "DocName"};
  for (int32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(t->item(i)->getId(), i + 1);
    EXPECT_EQ(t->item(i)->getSection().c_str(), std::string(sections[i]));
    EXPECT_EQ(t->item(i)->getCaseMode(), caseNo);
  }
  EXPECT_TRUE(t->findField(6)->isRequired());
  EXPECT_EQ(t->findField(3)->getType(), ftWords);
  EXPECT_TRUE(t->findField(3)->getTypeName().isEmpty());
}
