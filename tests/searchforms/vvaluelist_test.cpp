// The field value list over a scripted service: the dictionary below plays
// the field's values in key order, answering portions (before or after an
// anchor, from either end), typed searches and the end marks as the service
// does. The requests are checked against bytes written with Python's struct.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "searchcore/vsearchcond.h"
#include "searchforms/vvaluelist.h"
#include "searchforms_test_util.h"

using namespace searchforms_test;

namespace {

// A source whose clients stay reachable, so a held request can be answered
// later.
class HoldingSource : public RecordingSource {
 public:
  vClient* createClient(vAnswerTarget* target) override {
    auto* c = new RecordingClient(target, &requests, &script);
    clients.push_back(c);
    return c;
  }
  // Plays the answer of a held request.
  void release(const Played& p) {
    for (RecordingClient* c : clients) {
      if (!c->busy) continue;
      c->busy = false;
      c->target->onAnswer(c, new vAnswer(ANSWER_BEGIN, int32_t(p.items.size())));
      for (auto& item : p.items)
        c->target->onAnswer(c, new vAnswer(ANSWER_ITEM, 0, new vPrm(*item)));
      c->target->onAnswer(c, new vAnswer(ANSWER_DONE, 1));
      return;
    }
  }
  std::vector<RecordingClient*> clients;
};

std::string upperCp(const std::string& s) {
  std::string out(s);
  for (char& c : out) c = char(vCharUpper((unsigned char)c));
  return out;
}

// The scripted field: its values in key order (written in order by hand).
struct FakeField {
  std::vector<std::string> values;
  bool holdTyped = false;
  int32_t typedAsked = 0;

  Played answer(const vPrmList* list) {
    Played p;
    auto text = [&](const std::string& s) { p.items.push_back(std::make_shared<vPrm>(s.c_str())); };
    auto number = [&](int32_t n) { p.items.push_back(std::make_shared<vPrm>(n)); };
    const int32_t mode = list->getInt(1);
    const int32_t count = list->getInt(2);
    std::string anchor;
    if (list->getCount() > 4) anchor = static_cast<const char*>(list->getPrm(4)->getData());
    const std::string key = upperCp(anchor);
    if (mode == 3) {
      ++typedAsked;
      if (holdTyped) {
        p.hold = true;
        return p;
      }
      auto at = std::find_if(values.begin(), values.end(),
                             [&](const std::string& v) { return upperCp(v) >= key; });
      if (at == values.end() || upperCp(*at).compare(0, key.size(), key) != 0) {
        number(0);
        return p;
      }
      number(1);
      for (int32_t n = 0; at != values.end() && n <= count; ++at, ++n) text(*at);
      return p;
    }
    std::vector<std::string> out;
    if (mode == 2) {
      for (const std::string& v : values)
        if ((anchor.empty() || upperCp(v) > key) && int32_t(out.size()) < count) out.push_back(v);
    } else {
      for (auto v = values.rbegin(); v != values.rend(); ++v)
        if ((anchor.empty() || upperCp(*v) < key) && int32_t(out.size()) < count)
          out.insert(out.begin(), *v);
    }
    if (out.empty()) number(2);
    for (const std::string& v : out) text(v);
    return p;
  }
};

struct Events : vValueListView {
  int32_t beeps = 0;
  int32_t ends = 0;
  void onBeep() override { ++beeps; }
  void onAnswerEnded() override { ++ends; }
};

class ValueListFake : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 1; i <= 30; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "%s %02d", cp("Ведомство").c_str(), i);
      field.values.push_back(name);
    }
    source.script = [this](uint32_t code, const vPrmList* list) {
      // The sheet's counts go the same way.
      if (code != 88) return searchAnswer(1, {{1001, 100}});
      return field.answer(list);
    };
    module = fakeModule(source, 1);
    sheet = std::make_unique<vSearchSheetCore>(module.get(), &host);
    list.attach(module.get(), sheet.get(), 88, 1, 8);
    list.setView(&events);
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (int32_t i = 0; i < list.count(); ++i) out.emplace_back(list.item(i).text.c_str());
    return out;
  }
  std::string currentText() const {
    return list.current() >= 0 ? list.item(list.current()).text.c_str() : "";
  }
  int32_t count88() const {
    return int32_t(std::count_if(source.requests.begin(), source.requests.end(),
                                 [](const Recorded& r) { return r.code == 88; }));
  }
  const Recorded& last88() const {
    for (auto r = source.requests.rbegin(); r != source.requests.rend(); ++r)
      if (r->code == 88) return *r;
    return source.requests.back();
  }

  HoldingSource source;
  FakeField field;
  RecordingHost host;
  std::unique_ptr<vInfoModule> module;
  std::unique_ptr<vSearchSheetCore> sheet;
  vValueListModel list;
  Events events;
};

TEST_F(ValueListFake, FirstFittingAsksPagePlusTenFromTheStartWithTheBytesOfTheRequest) {
  EXPECT_TRUE(list.fitRows(5, 0));
  ASSERT_EQ(1, count88());
  const std::string expected = python(R"PY(
import struct
print((struct.pack("<IBiBiBiBI", 4, 1, 8, 1, 2, 1, 15, 0, 0)).hex())
)PY");
  EXPECT_EQ(expected, hexOf(wireOf(*last88().list)));
  ASSERT_EQ(15, list.count());
  EXPECT_EQ(vValueItem::first, list.item(0).marker);
  EXPECT_EQ(0, list.current());
  EXPECT_EQ(0, list.scrollPos());
  // Fitting again to the same rows asks nothing.
  EXPECT_FALSE(list.fitRows(5, 0));
  EXPECT_EQ(1, count88());

  // Down at the last loaded value fetches one more after it, the anchor
  // and the filter prefix in the request.
  list.setPrefix(cp("Вед").c_str());
  EXPECT_EQ(vValueItem::first, list.item(0).marker);
  list.selectItem(list.count() - 1);
  list.move(vValueListModel::moveDown);
  const Recorded& down = last88();
  const std::string anchorHex = hexOf(field.values[4]);
  const std::string wanted =
      python("import struct,binascii\na=binascii.unhexlify(\"" + anchorHex +
             "\")\np=\"Вед\".encode(\"cp1251\")\nprint((struct.pack(\"<IBiBiBi\",5,1,8,1,2,1,1)+"
             "struct.pack(\"<BI\",0,len(p))+p+struct.pack(\"<BI\",0,len(a))+a).hex())");
  EXPECT_EQ(wanted, hexOf(wireOf(*down.list)));
  EXPECT_EQ(field.values[5], currentText());
}

TEST_F(ValueListFake, TheLastValueIsMarkedWhenTheServiceAnswersTheEndAndDownStopsThere) {
  list.fitRows(5, 0);
  ASSERT_EQ(15, list.count());
  // Page Down to the end: each portion is one page, never more.
  for (int guard = 0; guard < 20 && list.scrollPos() != 100; ++guard)
    list.key(vValueListModel::keyPageDown);
  EXPECT_EQ(100, list.scrollPos());
  EXPECT_EQ(field.values, texts());
  EXPECT_EQ(vValueItem::last, list.item(list.count() - 1).marker);
  for (const Recorded& r : source.requests)
    if (r.code == 88) {
      EXPECT_LE(r.list->getInt(2), 15);
    }
  const int32_t asked = count88();
  list.move(vValueListModel::moveDown);
  list.key(vValueListModel::keyDown);
  EXPECT_EQ(asked, count88()); // the end is known: nothing more is asked
  EXPECT_EQ(field.values.back(), currentText());

  // Ctrl+End: the last page, its last value marked; Ctrl+Home: the first.
  list.key(vValueListModel::keyEnd);
  EXPECT_EQ(5, list.count());
  EXPECT_EQ(vValueItem::last, list.item(4).marker);
  EXPECT_EQ(field.values.back(), currentText());
  // Up at the first loaded value fetches the one before it.
  list.selectItem(0);
  list.key(vValueListModel::keyUp);
  EXPECT_EQ(6, list.count());
  EXPECT_EQ(field.values[24], currentText());
  list.key(vValueListModel::keyHome);
  EXPECT_EQ(0, list.scrollPos());
  EXPECT_EQ(vValueItem::first, list.item(0).marker);
  // Up at the field's first value asks nothing.
  const int32_t before = count88();
  list.key(vValueListModel::keyUp);
  EXPECT_EQ(before, count88());
  // A wheel move to position 100 is Ctrl+End, 0 Ctrl+Home.
  list.move(vValueListModel::moveTo, 100);
  EXPECT_EQ(100, list.scrollPos());
  list.move(vValueListModel::moveTo, 0);
  EXPECT_EQ(0, list.scrollPos());
}

TEST_F(ValueListFake, TypedTextIsFoundLocallyOrAskedAndAGrownTextIsAskedAgain) {
  list.fitRows(5, 0); // values 01 .. 15
  auto type = [&](const std::string& text) {
    for (char c : text) list.typeChar((unsigned char)c);
  };
  // Shift+Insert searches the clipboard's text at the service: the list is
  // emptied and filled from the first value that begins with it.
  int32_t asked = count88();
  list.key(vValueListModel::keyInsert, false, true, cp("ведомство 0").c_str());
  EXPECT_EQ(++asked, count88());
  EXPECT_EQ(3, last88().list->getInt(1));
  EXPECT_EQ(field.values[0], list.item(0).text.c_str());
  EXPECT_EQ(field.values[0], currentText());
  // Within the loaded values the text is found locally, without case.
  type("4");
  EXPECT_EQ(asked, count88());
  EXPECT_EQ(field.values[3], currentText());
  // Inside the loaded range but in no value: dropped with a beep.
  type("x");
  EXPECT_EQ(1, events.beeps);
  EXPECT_EQ(cp("ведомство 04"), list.typedText().c_str());
  // Backspace drops one character; with one left it empties the text.
  list.typeChar(8);
  EXPECT_EQ(cp("ведомство 0"), list.typedText().c_str());

  // Beyond the last loaded value the service is asked.
  list.key(vValueListModel::keyHome);
  list.key(vValueListModel::keyInsert, false, true, cp("ведомство 2").c_str());
  EXPECT_EQ(field.values[19], currentText());
  asked = count88();
  type("9");
  EXPECT_EQ(asked + 1, count88());
  EXPECT_EQ(field.values[28], currentText());
  EXPECT_EQ(field.values[28], list.item(0).text.c_str());
  // The service knows nothing of the text: its int 0 drops the character.
  list.key(vValueListModel::keyInsert, false, true, cp("щ").c_str());
  EXPECT_EQ(2, events.beeps);
  EXPECT_TRUE(list.typedText().isEmpty());

  // A text that grows while the service works is asked again when its
  // answer ends.
  list.key(vValueListModel::keyHome);
  field.holdTyped = true;
  list.key(vValueListModel::keyInsert, false, true, cp("ведомство 2").c_str());
  const int32_t held = field.typedAsked;
  type("5");
  EXPECT_EQ(held, field.typedAsked); // one request at a time
  field.holdTyped = false;
  vPrmList first;
  first.add(new vPrm(int32_t(8)));
  first.add(new vPrm(int32_t(3)));
  first.add(new vPrm(int32_t(5)));
  first.add(new vPrm(""));
  first.add(new vPrm(cp("ведомство 2").c_str()));
  FakeField copy = field;
  source.release(copy.answer(&first));
  EXPECT_TRUE(waitFor([&] { return field.typedAsked == held + 1; }));
  EXPECT_STREQ(cp("ведомство 25").c_str(),
               static_cast<const char*>(last88().list->getPrm(4)->getData()));
  EXPECT_EQ(field.values[24], currentText());
}

TEST_F(ValueListFake, DuplicatesAreDroppedAStarredValueSortsFirstAndKeysDecideTheOrder) {
  // One answer with the same value twice, a starred twin and mixed case.
  source.script = [](uint32_t code, const vPrmList*) {
    if (code != 88) return searchAnswer(1, {{1001, 100}});
    Played p;
    for (const char* v : {"ab", "Совет", "AC", "Совет*", "ab", "СОВЕТ МИНИСТРОВ"})
      p.items.push_back(std::make_shared<vPrm>(cp(v).c_str()));
    return p;
  };
  list.fitRows(3, 0);
  const std::vector<std::string> expected = {"ab", "AC", cp("Совет*"), cp("Совет"),
                                             cp("СОВЕТ МИНИСТРОВ")};
  EXPECT_EQ(expected, texts());
  for (int i = 0; i + 1 < list.count(); ++i)
    EXPECT_LT(vCompareValues(list.item(i).text, list.item(i + 1).text), 0);
}

TEST_F(ValueListFake, MarkedValuesBecomeOneCriterionEachWithOneCount) {
  list.fitRows(5, 0);
  const int32_t before = sheet->countsSent();
  // Insert marks and moves on; a second mark of the same value unmarks it.
  list.selectItem(2);
  list.key(vValueListModel::keyInsert);
  EXPECT_EQ(3, list.current());
  list.toggleMark(5);
  list.toggleMark(7);
  list.toggleMark(7);
  EXPECT_TRUE(list.isMarked(2));
  EXPECT_FALSE(list.isMarked(7));
  ASSERT_EQ(2u, list.markedValues().size());
  EXPECT_EQ(2, list.addMarkedTo(&sheet->criteriaList()));
  EXPECT_TRUE(list.markedValues().empty());
  ASSERT_EQ(2, sheet->criteriaList().count());
  auto* c = static_cast<vTextCondition*>(sheet->criteriaList().criterionAt(1)->getCondition());
  EXPECT_EQ(1, c->target);
  EXPECT_EQ(8, c->field);
  EXPECT_EQ(field.values[5], c->text.c_str());
  EXPECT_EQ(before + 1, sheet->countsSent());
  // Without marks the current value is taken; Ctrl+Down does it too, and a
  // value already in the lists is refused.
  list.selectItem(5);
  EXPECT_EQ(0, list.addMarkedTo(&sheet->exclusionList()));
  list.selectItem(9);
  list.key(vValueListModel::keyDown, true);
  EXPECT_EQ(3, sheet->criteriaList().count());
}

} // namespace
