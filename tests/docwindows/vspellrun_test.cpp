// A spelling run over a text with scripted answers of the dialog: what is
// shown, in which case a variant is written, what skip-all and add hide, and
// that an added word is known to the next run.
#include "docwindows/vspellrun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/netservers.h"
#include "docwindows/vdocstyles.h"
#include "docwindows/vspellwalker.h"
#include "docwindows_test_util.h"
#include "foundation/vcodepage.h"
#include "foundation/vstream.h"
#include "view/vhtmlreader.h"
#include "view/vparagraph.h"

using docwindows_test::cp;
using docwindows_test::textOf;

namespace {

struct Text {
  vElementList list{10, 10};
  explicit Text(const std::vector<std::string>& lines) {
    std::string html = "<!><HTML><BODY>";
    for (const std::string& l : lines) html += "<P>" + l + "</P>";
    docwindows_test::readParagraphs(html + "</BODY></HTML>", list);
  }
  ~Text() { list.deleteAll(); }
  std::string line(int32_t i) { return vFromCp1251(textOf(list.at(i)).c_str()); }
};

struct Shown {
  std::string word;
  std::vector<std::string> variants;
  std::string paragraph;
  int32_t offset;
};

class SpellRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir.file("general"));
    std::filesystem::create_directories(dir.file("work"));
    nettest::writeFile(dir.file("general/a.voc"),
                       cp("Основной\r\nДОМ\r\nДОМАМИ\r\nДОМИК\r\nКНИГА\r\nКНИГИ\r\nСЛОВО\r\n"));
  }
  // Runs over the text answering each showing from the script (an answer
  // and the text that goes with it).
  std::vector<Shown> run(Text& text, std::vector<std::pair<int32_t, const char*>> script) {
    vSpellDictionaries set(dir.file("work/vlaw.ini").c_str(), dir.file("general").c_str());
    vSpellWordWalker walker(text.list, 0, 0);
    std::vector<Shown> shown;
    size_t next = 0;
    vSpellRun(set, walker).run([&](const vSpellContext& c, const vSpellVariants& v, vString& t) {
      Shown s{vFromCp1251(c.word.c_str()), {}, vFromCp1251(c.paragraph.c_str()), c.wordOffset};
      for (const std::string& x : v) s.variants.push_back(vFromCp1251(x));
      shown.push_back(s);
      if (next >= script.size()) return int32_t(spellCancel);
      auto [answer, with] = script[next++];
      if (with) t.assign(cp(with).c_str());
      return answer;
    });
    return shown;
  }
  nettest::TempDir dir;
};

TEST_F(SpellRunTest, SkipReplaceInTheWordsCaseAndAddThenTheNextRunPasses) {
  Text text({"Слово да ДОМАХ книгга", "Суддья и Домах"});
  const auto shown = run(text, {{spellSkip, nullptr},
                                {spellReplace, "книги"},
                                {spellAdd, "суддья"},
                                {spellReplace, "домами"}});
  std::vector<std::string> words;
  for (const Shown& s : shown) words.push_back(s.word);
  // "Слово" is known, "да" and "и" too short; the rest shown in order.
  EXPECT_EQ(words, (std::vector<std::string>{"ДОМАХ", "книгга", "Суддья", "Домах"}));
  EXPECT_EQ(shown[0].variants, (std::vector<std::string>{"дом", "домами", "домик"}));
  EXPECT_EQ(shown[0].paragraph, "Слово да ДОМАХ книгга");
  EXPECT_EQ(shown[0].offset, 9);
  EXPECT_EQ(text.line(0), "Слово да ДОМАХ книги");
  EXPECT_EQ(text.line(1), "Суддья и Домами");

  // The added word went to the personal dictionary: the next run passes it.
  Text again({"Суддья ДОМАХ"});
  const auto second = run(again, {{spellSkip, nullptr}});
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].word, "ДОМАХ");
}

TEST_F(SpellRunTest, SkipAllRevertAndTheEditedParagraph) {
  Text text({"Абвгд и абвгд", "АБВГД ещё ошибкка"});
  const auto shown = run(text, {{spellSkipAll, nullptr},
                                {spellRevert, nullptr},
                                {spellReplaceParagraph, "АБВГД ещё ошибка"},
                                {spellCancel, nullptr}});
  std::vector<std::string> words;
  for (const Shown& s : shown) words.push_back(s.word);
  // Skip-all hides later occurrences in any case; "Вернуть" shows the word
  // again; after the edited paragraph the run goes on ("ещё" unknown too).
  EXPECT_EQ(words, (std::vector<std::string>{"Абвгд", "ещё", "ещё", "ещё"}));
  EXPECT_EQ(text.line(1), "АБВГД ещё ошибка");
}

} // namespace
