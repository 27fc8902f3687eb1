// The module design wizard's core: the built-in description read back
// against its table, the finish writer's file checked by iconv and Python's
// configparser (not by our own reader), the id proposal, the identity page's
// checks, the field dialog's rule and the search page editor's boxes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "admin/admin_test_util.h"
#include "admin/vmodulewizard.h"
#include "foundation/vinifile.h"
#include "foundation/vstream.h"

namespace {

using admintest::cp;
using admintest::Scratch;
using admintest::utf8;

// Runs the module wizard's core without its windows and compares the results with fixed tables.
// Descriptions are written to a scratch folder and read back either through the module class or
// through shell commands, so the finished file is also judged by programs that share none of the
// wizard's code. The wizard tests edit the working card, pages and links in place, then set the
// identity, and call finish last. The remaining tests call the rule functions directly with small
// tables of cases.
std::string run(const std::string& cmd) {
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "(no shell)";
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = pclose(p);
  // A failing command comes back as marked text instead of an empty string, so a comparison fails
  // with the command's output in view. For a pipe the status is that of its last command.
  return rc == 0 ? out : "(failed: " + out + ")";
}

void writeFile(const std::string& path, const std::string& bytes) {
  // The temporary stream is closed at the end of the statement, so the bytes are on disk before a
  // command or a reader opens the file. Binary mode keeps CR LF as given.
  std::ofstream(path, std::ios::binary) << bytes;
}

// The field names of the card in order (UTF-8).
std::vector<std::string> fieldNames(vsTemplate& card) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < card.getCount(); ++i) out.push_back(utf8(card.item(i)->getName()));
  return out;
}

TEST(ModuleTemplate, ReadsBackAsItsTable) {
  const std::string_view text = vModuleTemplateText();
  // Code page 866 and CR LF: iconv reads it, and every line ends in CR LF.
  Scratch dir;
  writeFile(dir / "t.mdf", std::string(text));
  // The / operator binds tighter than +, so the path is joined before it is appended to the
  // command.
  const std::string decoded = run("iconv -f cp866 -t utf-8 " + dir / "t.mdf");
  EXPECT_NE(decoded.find("Name=\"Личный модуль\""), std::string::npos) << decoded.substr(0, 200);
  EXPECT_NE(decoded.find("; Сервер возращает типы и размеры полей"), std::string::npos);
  for (size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1))
    ASSERT_EQ(text[at - 1], '\r') << "at byte " << at;

  vInfoModule m((dir / "t.mdf").c_str(), dir.path().c_str(), dir.path().c_str(), dir.path().c_str(),
                nullptr);
  EXPECT_EQ(m.getId(), 10001u);
  EXPECT_EQ(utf8(m.getName()), "Личный модуль");
  ASSERT_NE(m.getScheme(), nullptr);
  EXPECT_EQ(fieldNames(*m.getScheme()),
            (std::vector<std::string>{"Дата попадания", "Дата изменения", "Слова в названии",
                                      "Слова в тексте", "Текст документа", "Наименование документа",
                                      "Примечания", "Вид документа", "Номер документа",
                                      "Дата принятия", "Тематика"}));
  vsTemplate& card = *m.getScheme();
  // item() takes a position, not a field id. Position 8 is \"Номер документа\" with id 10, and
  // position 9 is \"Дата принятия\" with id 9.
  EXPECT_EQ(card.item(6)->getType(), ftArchive);
  EXPECT_EQ(card.item(8)->getType(), ftShortLine);
  EXPECT_EQ(card.item(9)->getType(), ftDate);
  EXPECT_EQ(card.item(10)->getType(), ftRubric);
  EXPECT_TRUE(card.item(9)->isFast());
  EXPECT_EQ(card.item(9)->getSortLevel(), 1);

  vArrayOf<vModuleTemplate>& pages = m.getPages();
  ASSERT_EQ(pages.getCount(), 7);
  struct Page {
    const char* name;
    int32_t type, tl, tr;
  };
  // The two numbers are field ids and -1 means no field. On \"Номер/Дата\" the left box holds id
  // 10, the document number, and the right one id 9, the date, although the card lists them in
  // that order by position as well.
  const Page want[] = {{"Модули", mpModule, -1, -1},    {"Виды", mpNone, 8, -1},
                       {"Номер/Дата", mpNone, 10, 9},   {"Рубрики", mpNone, -1, 11},
                       {"Слова", mpNone, 3, 4},         {"Признаки", mpOption, -1, -1},
                       {"Избранное", mpRequest, -1, -1}};
  for (int32_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(utf8(pages.item(i)->name), want[i].name);
    EXPECT_EQ(pages.item(i)->pageType, want[i].type);
    EXPECT_EQ(pages.item(i)->topLeft, want[i].tl);
    EXPECT_EQ(pages.item(i)->topRight, want[i].tr);
  }
  const std::vector<vLinkRow> links = vReadLinkRows(*m.getDescription());
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(utf8(links[0].forward), "ссылается на");
  EXPECT_EQ(utf8(links[0].back), "упоминается в");
  EXPECT_EQ(utf8(m.getDescription()->getString("Wizard", "h3")),
            "Можно будет вернуться в это окно и задать иные параметры  ");
  // rfind with start 0 can match only at the beginning, so this checks the prefix and leaves the
  // rest of the long text open.
  EXPECT_EQ(utf8(m.getDescription()->getString("Module", "DocAbsent")).rfind("В конфигурации", 0),
            0u);
}

// A new design without a local base, so nothing is registered: two fields
// added, two removed, the pages cut to three, the link types to one.
TEST(ModuleWizard, FinishWritesTheDescription) {
  Scratch dir;
  const vString work((dir.path() + "/").c_str());
  {
    // The inner block ends the wizard's life before the checks below, and the last one needs that,
    // because it looks for leftovers in the process's temporary folder.
    vModuleWizard w("", nullptr, work);
    ASSERT_TRUE(w.ok()) << w.error();
    EXPECT_EQ(w.proposedId(), 10001);
    // This is a reference to the wizard's own card, so each edit here ends up in the file that
    // finish writes.
    vsTemplate& card = w.card();
    // Removed: "Вид документа" (id 8) and "Тематика" (id 11).
    card.removeAndDelete(card.findField(8));
    card.removeAndDelete(card.findField(11));
    for (const char* name : {"Автор", "Страна"}) {
      // The new field takes its id from the card's present content but does not belong to it yet.
      // It has to be added before the next one is made, otherwise both would get the same id.
      std::unique_ptr<vsField> f = vNewDesignField(card);
      vFieldDialogState s;
      s.name = cp(name);
      s.entry = 6; // "Словарь"
      s.values = {cp("один"), cp("два")};
      ASSERT_TRUE(vApplyFieldDialog(*f, s));
      // release() hands the raw pointer over to the card, so the unique_ptr no longer deletes the
      // field.
      card.add(f.release());
    }
    card.renumber();
    // One above the largest id left: 10, once 11 went.
    EXPECT_EQ(card.item(9)->getId(), 11);
    EXPECT_EQ(card.item(10)->getId(), 12);
    // Pages are cut from the end, which leaves the first three at their places. The report below
    // expects PageCount 3 and no section for Page4 to Page7.
    vArrayOf<vModuleTemplate>& pages = w.working().getPages();
    while (pages.getCount() > 3) pages.removeAndDeleteAt(pages.getCount() - 1);
    // Shrinking keeps the first link type with its back text. Only the forward text is replaced,
    // so the report must show the new \"ссылается\" next to the old \"упоминается в\".
    w.links.resize(1);
    w.links[0].forward = cp("ссылается");
    // The folder and the file name are given separately, and the file name without an extension.
    // The result is expected at mine/mine.mdf under the scratch folder.
    ASSERT_TRUE(w.takeIdentity(10007, cp("Мой модуль"), cp("Заметки"),
                               vString((dir / "mine").c_str()), cp("mine")));
    std::string message;
    ASSERT_TRUE(w.finish(message)) << message;
    EXPECT_EQ(w.result(), nullptr);
  }
  const std::string path = dir / "mine/mine.mdf";
  const std::string decoded = run("iconv -f cp866 -t utf-8 " + path);
  // run() marks a failed iconv with \"(failed\", so this separates a missing or undecodable file
  // from wrong content.
  ASSERT_EQ(decoded.find("(failed"), std::string::npos) << decoded;
  EXPECT_NE(decoded.find("Name=\"Мой модуль\""), std::string::npos);
  // configparser over the decoded text: a report of what it read.
  const std::string script = R"PY(
import configparser, sys
c = configparser.ConfigParser(interpolation=None, strict=False)
c.optionxform = str
c.read_string(sys.stdin.read())
m = c['Module']
print('Id', m['Id']); print('FieldCount', m['FieldCount']); print('PageCount', m['PageCount'])
print('sections', ' '.join(s for s in ('DocType', 'DocTopic', 'Page4', 'Page5', 'Page6', 'Page7') if c.has_section(s)))
for n in range(1, int(m['FieldCount']) + 1):
    sec = c['Module.%d' % n].get('Section', 'Module.%d' % n)
    print('field', n, c[sec]['ID'], c[sec]['Name'], c[sec].get('FieldType', '-'), c[sec].get('DictionaryItems', '-'))
lt = c['LinkType']
print('links', lt['LinkType'], lt['LinkType1'], lt['LinkType1Back'], lt.get('LinkType1Color'), lt.get('LinkType0Weight'))
print('simple', m['Simple'], c['Wizard']['PageCount'], c['WizardPage6']['DateField'])
)PY";
  // In the script, optionxform = str keeps the case of the keys, which configparser would
  // otherwise turn to lower case. interpolation=None leaves percent signs alone, and strict=False
  // accepts repeated sections and keys.
  writeFile(dir / "check.py", script);
  const std::string report =
      run("iconv -f cp866 -t utf-8 " + path + " | python3 " + dir / "check.py");
  // After \"field\" come the position and the ID, which differ from the eighth line on: position 8
  // holds ID 10. A dash stands for a key that is absent. configparser does not strip quotes, so
  // values written with quotes show them here. The two added fields appear as Line with 2
  // dictionary items, from the two values given above.
  const std::string want =
      "Id 10007\nFieldCount 11\nPageCount 3\nsections \n"
      "field 1 1 \"Дата попадания\" - -\n"
      "field 2 2 \"Дата изменения\" - -\n"
      "field 3 3 \"Слова в названии\" - -\n"
      "field 4 4 \"Слова в тексте\" - -\n"
      "field 5 5 \"Текст документа\" - -\n"
      "field 6 6 \"Наименование документа\" - -\n"
      "field 7 7 Примечания Archive -\n"
      "field 8 10 Номер документа ShortLine -\n"
      "field 9 9 Дата принятия Date -\n"
      "field 10 11 Автор Line 2\n"
      "field 11 12 Страна Line 2\n"
      "links 1 \"ссылается\" \"упоминается в\" 8421504 0\n"
      "simple True 6 10\n";
  EXPECT_EQ(report, want);
  // The template's private copy is gone with the wizard.
  EXPECT_EQ(
      run("ls " + std::string(vGetProcessTempFolder().c_str()) + " | grep -c template || true"),
      "0\n");
}

// An id is passed over when the callback claims it or when its module folder holds a description.
// From 10001 the callback takes 10001 and 10002, the file in module10003 takes 10003, and 10004 is
// the answer.
TEST(ModuleWizard, ProposesTheFirstFreeId) {
  Scratch dir;
  const vString work((dir.path() + "/").c_str());
  vCreateFolder((dir / "module10003").c_str());
  writeFile(dir / "module10003/x.mdf", "[Module]\r\n");
  // An empty folder does not count.
  vCreateFolder((dir / "module10004").c_str());
  auto taken = [](int32_t id) { return id == 10001 || id == 10002; };
  EXPECT_EQ(vProposeModuleId(10001, taken, work), 10004);
  // Without a callback only the folders count, and there is none for 10001.
  EXPECT_EQ(vProposeModuleId(10001, nullptr, work), 10001);
}

TEST(ModuleWizard, IdentityChecks) {
  Scratch dir;
  vCreateFolder((dir / "held").c_str());
  // The extension is in capitals on purpose: the folder must still count as holding a module.
  writeFile(dir / "held/a.MDF", "[Module]\r\n");
  const vString fresh((dir / "fresh").c_str()), held((dir / "held").c_str());
  // 10005 belongs to another user, 10006 to this one.
  auto owner = [](int32_t id) { return id == 10005 ? 2 : id == 10006 ? 1 : 0; };
  struct Case {
    int32_t id;
    // The member is a reference, so fresh and held have to outlive the table of cases.
    const vString& folder;
    bool creating;
    vIdentityVerdict want;
  };
  // Both limits are exclusive: 10000 and 20000 are refused, 10001 and 19999 pass. The occupied
  // folder and the id's owner matter only while creating, so 10005 in the held folder passes for
  // an opened module. The range is checked in both modes, as 9999 shows.
  const Case cases[] = {
      {10000, fresh, true, ivRange},      {20000, fresh, true, ivRange},
      {10001, fresh, true, ivOk},         {19999, fresh, true, ivOk},
      {10001, held, true, ivModuleThere}, {10005, fresh, true, ivIdRefused},
      {10006, fresh, true, ivIdConfirm},  {10005, held, false, ivOk},
      {9999, held, false, ivRange},
  };
  for (const Case& c : cases)
    EXPECT_EQ(vCheckIdentity(c.id, c.folder, c.creating, owner), c.want)
        << c.id << " " << c.folder.c_str() << " creating " << c.creating;
  EXPECT_EQ(vIdentityMessage(ivRange, 0, fresh),
            "Номер модуля должен быть больше 10000 и меньше 20000.");
  EXPECT_EQ(vIdentityMessage(ivIdConfirm, 10006, fresh),
            "Модуль с идентификатором 10006 уже существует. Продолжить создание модуля?");
  // The given extension is replaced, not extended. The next line shows that a name without one
  // gets .mdf and that a closing slash on the folder is not doubled.
  EXPECT_EQ(utf8(vDescriptionPathOf(cp("/a/b"), cp("module1.txt"))), "/a/b/module1.mdf");
  EXPECT_EQ(utf8(vDescriptionPathOf(cp("/a/b/"), cp("m"))), "/a/b/m.mdf");
}

TEST(ModuleWizard, FieldListButtonsAndMoves) {
  vModuleWizard w("", nullptr, vString("/nonexistent/"));
  ASSERT_TRUE(w.ok());
  vsTemplate& card = w.card();
  for (int32_t row = 0; row < card.getCount(); ++row) {
    const vFieldListButtons b = vFieldButtons(card, row);
    // The card has 11 rows, and the first six are fixed. Row 6 can be removed but not moved up,
    // because it would land among the fixed ones. Row 10 is the last and cannot go down.
    EXPECT_EQ(b.remove, row >= 6) << row;
    EXPECT_EQ(b.up, row >= 7) << row;
    EXPECT_EQ(b.down, row >= 6 && row < 10) << row;
  }
  // Row -1 stands for no selection.
  EXPECT_FALSE(vFieldButtons(card, -1).change);
  // The field with id 8 moved to the end: a new field still gets id 12.
  EXPECT_FALSE(vMoveDesignField(card, 6, -1));
  while (card.item(card.getCount() - 1)->getId() != 8)
    ASSERT_TRUE(vMoveDesignField(card, card.find(card.findField(8)), 1));
  // The number follows the position, 10 + 1, while the id stays 8 through all the moves.
  EXPECT_EQ(card.item(10)->getNumber(), 11);
  // The id is one above the largest on the card, 11, and not one above the last field's 8. Neither
  // of these two new fields is added, so the second call starts from the same card.
  EXPECT_EQ(vNewDesignField(card)->getId(), 12);
  EXPECT_EQ(vNewDesignField(card)->getNumber(), 12);
}

TEST(FieldDialog, VisibilityByTypeEntry) {
  // entry: required+multi, sortable, short key, fast+auto, values.
  struct Row {
    int32_t entry;
    // One column serves two controls in two cases: both covers required and multi, and fast covers
    // fast and autoFill. A change that separates such a pair needs a new column.
    bool both, sortable, shortKey, fast, values;
  };
  const Row rows[] = {
      {0, true, true, true, false, false},     {1, true, false, false, false, false},
      {2, true, true, false, true, false},     {3, false, false, false, false, false},
      {4, false, false, false, false, false},  {5, false, false, false, false, false},
      {6, true, false, false, false, true},    {7, true, true, false, true, false},
      {-1, false, false, false, false, false},
  };
  for (const Row& r : rows) {
    const vFieldDialogView v = vFieldDialogRule(r.entry, false);
    EXPECT_EQ(v.required, r.both) << r.entry;
    EXPECT_EQ(v.multi, r.both) << r.entry;
    EXPECT_EQ(v.sortable, r.sortable) << r.entry;
    EXPECT_EQ(v.shortKey, r.shortKey) << r.entry;
    EXPECT_EQ(v.fast, r.fast) << r.entry;
    EXPECT_EQ(v.autoFill, r.fast) << r.entry;
    EXPECT_EQ(v.values, r.values) << r.entry;
    EXPECT_EQ(v.ok, r.entry >= 0) << r.entry;
  }
  // The second argument set to true must block OK even for a valid type entry.
  EXPECT_FALSE(vFieldDialogRule(0, true).ok);
  EXPECT_TRUE(vFieldDialogRule(-1, false, true).ok) << "a built-in field renamed";
}

TEST(FieldDialog, OkStoresTypeAndValues) {
  // One field goes through all the cases, so each OK must also undo what the previous one left
  // behind, above all the dictionary.
  vsField f(12);
  f.setId(12);
  struct Case {
    int32_t entry;
    bool shortKey;
    vsFieldType type;
    bool dictionary;
    int32_t entryAgain;
  };
  // Entries 0 and 6 both store ftLine, and only the dictionary tells them apart afterwards. Entry
  // 6 ignores the short key flag, while for entry 0 that flag turns ftLine into ftShortLine.
  const Case cases[] = {{7, false, ftNumber, false, 7},
                        {0, true, ftShortLine, false, 0},
                        {6, true, ftLine, true, 6},
                        {0, false, ftLine, false, 0},
                        {3, false, ftArchive, false, 3}};
  for (const Case& c : cases) {
    vFieldDialogState s;
    s.name = cp("Поле");
    s.entry = c.entry;
    s.shortKey = c.shortKey;
    s.values = {cp("а"), vString(), cp("б")};
    ASSERT_TRUE(vApplyFieldDialog(f, s));
    EXPECT_EQ(f.getType(), c.type) << c.entry;
    EXPECT_EQ(f.getDictionary() != nullptr, c.dictionary) << c.entry;
    if (c.dictionary) {
      // Three values were given and the empty one is dropped, so 2 remain.
      EXPECT_EQ(f.getDictionary()->getCount(), 2);
    }
    // The entry is found again by the type, not by a name's beginning.
    EXPECT_EQ(vFieldTypeEntryOf(f), c.entryAgain);
  }
  vFieldDialogState unnamed;
  unnamed.entry = 0;
  EXPECT_FALSE(vApplyFieldDialog(f, unnamed));
  // This state has a name but no chosen type, the reverse of the one before. Either lack alone
  // must be enough for a refusal.
  vFieldDialogState untyped;
  untyped.name = cp("x");
  EXPECT_FALSE(vApplyFieldDialog(f, untyped));
  // A built-in field changes its name alone.
  vsField builtIn(4);
  builtIn.setId(4);
  builtIn.setType(ftWords);
  vFieldDialogState rename = vFieldDialogStateOf(builtIn);
  rename.name = cp("Слова");
  // The changed entry must be ignored here: for an ordinary field, entry 7 would store ftNumber.
  rename.entry = 7;
  EXPECT_TRUE(vApplyFieldDialog(builtIn, rename));
  EXPECT_EQ(builtIn.getType(), ftWords);
  EXPECT_EQ(utf8(builtIn.getName()), "Слова");
}

TEST(PageEditor, QuadrantChoicesAndOk) {
  vModuleWizard w("", nullptr, vString("/nonexistent/"));
  ASSERT_TRUE(w.ok());
  vsTemplate& card = w.card();
  auto ids = [](const std::vector<vQuadrantChoice>& c) {
    std::vector<int32_t> out;
    for (const auto& e : c) out.push_back(e.id);
    return out;
  };
  const int32_t none[4] = {-1, -1, -1, -1};
  // Never ids 1 and 2, never the text kinds (5 memo-like, 7 archive).
  EXPECT_EQ(ids(vQuadrantChoices(card, 0, none)), (std::vector<int32_t>{3, 4, 8, 10, 9, 11}));
  // Boxes other than the top left also offer the empty entry, id 0, in first place.
  EXPECT_EQ(ids(vQuadrantChoices(card, 1, none)), (std::vector<int32_t>{0, 3, 4, 8, 10, 9, 11}));
  // "Дата" in the top left leaves the others; the top right keeps its own.
  const int32_t chosen[4] = {9, 10, -1, 0};
  EXPECT_EQ(ids(vQuadrantChoices(card, 1, chosen)), (std::vector<int32_t>{0, 3, 4, 8, 10, 11}));
  // The third box loses both 9 and 10, which the upper boxes hold. The empty entry stays on offer
  // although the fourth box has chosen it, because 0 is not a field that can be used up.
  EXPECT_EQ(ids(vQuadrantChoices(card, 2, chosen)), (std::vector<int32_t>{0, 3, 4, 8, 11}));

  // A name is required for every page type tried here. A request page needs nothing more, while an
  // ordinary page also needs at least one real field, and neither -1 nor 0 counts as one.
  EXPECT_FALSE(vPageEditorAccepts(vString(), mpRequest, none));
  EXPECT_TRUE(vPageEditorAccepts(cp("Избранное"), mpRequest, none));
  EXPECT_FALSE(vPageEditorAccepts(cp("Поля"), mpNone, none));
  const int32_t emptyOnly[4] = {-1, 0, 0, -1};
  EXPECT_FALSE(vPageEditorAccepts(cp("Поля"), mpNone, emptyOnly));
  EXPECT_TRUE(vPageEditorAccepts(cp("Поля"), mpNone, chosen));

  // The empty entry stores 0, nothing chosen -1; the top left stays.
  vModuleTemplate page;
  page.topLeft = 8;
  // The top left box has no empty entry, so -1 there means that the user chose nothing and the old
  // 8 is kept. In the bottom right box -1 is stored as it is.
  vApplyPageEditor(page, cp("Поля"), mpNone, emptyOnly);
  EXPECT_EQ(page.topLeft, 8);
  EXPECT_EQ(page.topRight, 0);
  EXPECT_EQ(page.bottomLeft, 0);
  EXPECT_EQ(page.bottomRight, -1);
  vApplyPageEditor(page, cp("Поля"), mpNone, chosen);
  EXPECT_EQ(page.topLeft, 9);

  // The preview's tab by type.
  const vSearchTab option = vPreviewTab(&w.working(), [] {
    vModuleTemplate p;
    p.pageType = mpOption;
    return p;
  }());
  EXPECT_EQ(option.quadrants[0].type, spTextPresence);
  // The options page shows the fields with ids 1 and 2 by itself, the very two that the editor
  // does not offer.
  EXPECT_EQ(option.quadrants[2].fieldId, 1);
  EXPECT_EQ(option.quadrants[3].fieldId, 2);
  const vSearchTab ordinary = vPreviewTab(&w.working(), page);
  // The page now holds 9, 10, -1 and 0 from the last apply. The field's type decides the box: the
  // date field gives spDate, the short line with id 10 gives spFieldValues, and the empty entry
  // gives spNone.
  EXPECT_EQ(ordinary.quadrants[0].type, spDate);
  EXPECT_EQ(ordinary.quadrants[0].fieldId, 9);
  EXPECT_EQ(ordinary.quadrants[1].type, spFieldValues);
  EXPECT_EQ(ordinary.quadrants[3].type, spNone);
}

TEST(ModuleWizard, OpenedDescriptionIsCapped) {
  Scratch dir;
  // The filler alone is as long as the limit, so the two lines before it push the file over.
  // Semicolons begin a comment in this format, so size is what this case tests.
  writeFile(dir / "big.mdf", "[Module]\r\nId=10002\r\n" + std::string(vMaxDescriptionSize, ';'));
  vModuleWizard big(dir / "big.mdf", nullptr, vString("/nonexistent/"));
  EXPECT_FALSE(big.ok());
  EXPECT_FALSE(big.error().empty());
  writeFile(dir / "small.mdf", std::string(vModuleTemplateText()));
  vModuleWizard small(dir / "small.mdf", nullptr, vString("/nonexistent/"));
  ASSERT_TRUE(small.ok());
  // Opening an existing description turns creation mode off, and the proposed folder and file then
  // come from the opened path.
  EXPECT_FALSE(small.creating());
  EXPECT_EQ(utf8(small.proposedFolder()), dir.path() + "/");
  EXPECT_EQ(utf8(small.proposedFile()), "small.mdf");
}

} // namespace
