// The list renderer over a fake window: which rows it asks for and when,
// one request at a time, the range selection in portions, late answers,
// removal and paste, the sort request with its stop flag, and painting.
#include "lists/vlawlistrenderer.h"

#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "connect/vdatasource.h"
#include "connect/vinfomodule.h"
#include "foundation/vcodepage.h"
#include "foundation/vhandle.h"
#include "foundation/vprm.h"
#include "connect/vinfomodulelist.h"
#include "docwindows/vloaders.h"
#include "lists/vdoclistdescriptor.h"
#include "lists/vlistexport.h"
#include "searchcore/vdocset.h"
#include "searchcore/vsearchcond.h"
#include "searchcore/vsearchscope.h"
#include "view/vobject.h"
#include "storage/vscard.h"

namespace {

std::string utf(const vString& s) {
  return vFromCp1251(s.c_str());
}

struct Sent {
  uint8_t code;
  int32_t direction = 0, count = 0, start = 0;
  uint32_t sortHandle = 0;
  std::unique_ptr<vPrmList> list;
};

// A window: records requests, waits while one is open, answers when the
// test says so, as the service would (a backward window ends at its start).
class FakeWindow : public vListHost {
 public:
  vDrawContext* measureContext() override { return &dc; }
  int32_t clientWidth() override { return 400; }
  int32_t clientHeight() override { return height; }
  void setScrollBar(int32_t last, int32_t position) override {
    scrollLast = last;
    scrollPos = position;
  }
  void invalidate(bool) override { ++repaints; }
  bool sendRequest(vDocListDescriptor*, uint8_t code, vPrmList* list, int32_t) override {
    Sent s;
    s.code = code;
    s.list.reset(list);
    if (code == lrRows) {
      s.direction = list->getInt(0);
      s.count = list->getInt(1);
      s.start = list->getInt(2);
    }
    if (code == lrSort) s.sortHandle = uint32_t(list->getInt(2));
    sent.push_back(std::move(s));
    open = true;
    return true;
  }
  bool isWaiting() override { return open; }
  void cancelRequests() override {
    ++cancels;
    open = false;
  }
  bool askYesNo(const vString& text) override {
    questions.push_back(utf(text));
    return answerYes;
  }
  bool inProcess(vInfoModule*) override { return true; }
  bool isRemote(vInfoModule*) override { return remote; }
  void setModified() override { modified = true; }
  void openCurrentText() override { ++opened; }
  void listFilled(const char* event) override { events.push_back(event); }
  void closeList() override { ++closed; }

  // The rows of the last row request, as the service answers them.
  std::vector<vsDocInfo> rowsOf(const Sent& s) {
    int32_t start = s.start, n = s.count;
    if (s.direction != 2) {
      if (start < n) {
        n = start + 1;
        start = 0;
      } else {
        start = start + 1 - n;
      }
    }
    std::vector<vsDocInfo> out;
    for (int32_t i = start; i < start + n && i < total; ++i) {
      vsDocInfo info;
      info.requester = i;
      info.docNo = uint32_t(1000 + i);
      info.moduleId = 7;
      info.length = 3000;
      info.name.format("Document %d", int(i));
      for (int32_t m : members) info.setMember(m, true);
      out.push_back(info);
    }
    return out;
  }
  // Plays the answer of the oldest open request into the renderer.
  // The window waits until the end arrives, as with a real channel.
  void answer(CLawListRenderer& r, size_t which) {
    const uint8_t code = sent[which].code;
    std::vector<vsDocInfo> items;
    if (code == lrRows) items = rowsOf(sent[which]);
    for (vsDocInfo& info : items) {
      vPrm item(info);
      r.onAnswer(lrRows, &item);
    }
    open = false;
    r.onAnswer(code, nullptr);
  }
  void answerLast(CLawListRenderer& r) { answer(r, sent.size() - 1); }

  vFakeDraw dc;
  int32_t height = 400;
  int32_t total = 120;
  int32_t scrollLast = -1, scrollPos = -1;
  int32_t repaints = 0, cancels = 0, opened = 0, closed = 0;
  bool open = false, answerYes = true, modified = false, remote = false;
  std::vector<Sent> sent;
  std::vector<std::string> questions;
  std::vector<std::string> events;
  // The members every answered row's information carries.
  std::vector<int32_t> members{5};
};

std::unique_ptr<vDocListDescriptor> listOf(int32_t n, vInfoModule* module = nullptr) {
  auto d = std::make_unique<vDocListDescriptor>(module, 9, nullptr);
  d->setModuleId(7);
  vLongSet numbers;
  for (int32_t i = 0; i < n; ++i) numbers.add(uint32_t(1000 + i));
  d->setContent(new vDocSet(7, &numbers, -1));
  return d;
}

struct Rows : ::testing::Test {
  void show(int32_t n) {
    window.total = n;
    list = listOf(n);
    renderer.setDescriptor(list.get());
  }
  std::vector<int32_t> selected() {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < renderer.rowCount(); ++i)
      if (CLawListRow* r = renderer.findRow(i); r && r->isSelected()) out.push_back(i);
    return out;
  }
  FakeWindow window;
  CLawListRenderer renderer{window};
  std::unique_ptr<vDocListDescriptor> list;
};

} // namespace

TEST_F(Rows, AnEmptyListAsksNothingAndShowsTheRangeZero) {
  show(0);
  renderer.draw(&window.dc);
  EXPECT_TRUE(window.sent.empty());
  EXPECT_EQ(window.scrollLast, 0);
  bool found = false;
  for (const auto& op : window.dc.ops)
    if (op.kind == vFakeDraw::Op::opText &&
        vFromCp1251(op.text.c_str()) == "Документов по вашему запросу не найдено !")
      found = true;
  EXPECT_TRUE(found);
}

// A word search in a list that found nothing names the words it looked for
// (the word condition the search was sent with), in the order typed.
TEST_F(Rows, AnEmptyWordSearchListNamesItsWords) {
  vWordListCondition words(1, 4);
  for (const char* w : {"налог", "на", "прибыль"}) words.addWord(vToCp1251(w).c_str());
  auto* params = new vPrmList;
  vLongSet none;
  vDocSet searched(7, &none, -1);
  params->add(new vPrm(static_cast<vStatus&>(searched)));
  params->add(new vPrm(static_cast<vStatus&>(words)));
  params->add(new vPrm(int32_t(255)));
  list = std::make_unique<vDocListDescriptor>(nullptr, uint8_t(lrWordSearch), params);
  list->setModuleId(7);
  list->createContent();
  renderer.setDescriptor(list.get());
  window.open = false;
  renderer.onAnswer(lrWordSearch, nullptr);
  window.dc.ops.clear();
  renderer.draw(&window.dc);
  std::vector<std::string> texts;
  for (const auto& op : window.dc.ops)
    if (op.kind == vFakeDraw::Op::opText) texts.push_back(vFromCp1251(op.text.c_str()));
  EXPECT_EQ(texts,
            std::vector<std::string>{"Слово(словосочетание) \"налог на прибыль\" не найдено."});
}

// The rows keep the properties their information carries, with the number
// sets counting from 0 (a test process) or from 1000 (the workstation, whose
// local service made its module base): the small ones (text 5, card 2,
// contents 1) lie below the latter start.
TEST_F(Rows, KeepTheDocumentsPropertiesWhateverTheNumberSetStart) {
  const uint32_t before = vLongSet::getStart();
  for (uint32_t start : {0u, 1000u}) {
    SCOPED_TRACE(start);
    vLongSet::setStart(start);
    for (const std::vector<int32_t>& members :
         {std::vector<int32_t>{5}, std::vector<int32_t>{1, 2, 5, 0x20000, 0x200000},
          std::vector<int32_t>{2}}) {
      window.sent.clear();
      window.members = members;
      show(3);
      renderer.draw(&window.dc);
      ASSERT_EQ(window.sent.size(), 1u);
      window.answerLast(renderer);
      CLawListRow* row = renderer.findRow(1);
      ASSERT_NE(row, nullptr);
      for (uint32_t p : {1u, 2u, 5u, 0x20000u, 0x200000u})
        EXPECT_EQ(row->hasProperty(p),
                  std::find(members.begin(), members.end(), int32_t(p)) != members.end())
            << p;
    }
  }
  vLongSet::setStart(before);
}

// The Assistant's event of a filled list: a search for words, else the
// list's size against 20 documents; none without a list.
TEST_F(Rows, TheAssistantEventOfAFilledList) {
  EXPECT_EQ(renderer.listEventName(), nullptr);
  for (auto [n, name] : {std::pair{20, "DocListSmall"}, {21, "DocListBig"}, {0, "DocListSmall"}}) {
    show(n);
    ASSERT_NE(renderer.listEventName(), nullptr) << n;
    EXPECT_STREQ(renderer.listEventName(), name) << n;
  }
  // A search list whose search asked for a word.
  auto* params = new vPrmList;
  vWordListCondition words(1, 4);
  words.addWord("alpha");
  params->add(new vPrm(words));
  params->add(new vPrm(int32_t(-1)));
  auto searched = std::make_unique<vDocListDescriptor>(nullptr, 9, params);
  searched->setModuleId(7);
  vLongSet numbers;
  for (uint32_t i = 0; i < 50; ++i) numbers.add(1000 + i);
  searched->setContent(new vDocSet(7, &numbers, -1));
  renderer.setDescriptor(searched.get());
  ASSERT_NE(renderer.listEventName(), nullptr);
  EXPECT_STREQ(renderer.listEventName(), "DocListWithWord");
  renderer.setDescriptor(nullptr);
}

TEST_F(Rows, PortionsOfTwentyOneAtATimeBackwardGoingUp) {
  show(120);
  EXPECT_EQ(window.scrollLast, 119);
  renderer.draw(&window.dc);
  ASSERT_EQ(window.sent.size(), 1u);
  EXPECT_EQ(window.sent[0].code, lrRows);
  EXPECT_EQ(window.sent[0].start, 0);
  EXPECT_EQ(window.sent[0].count, 20);
  EXPECT_EQ(window.sent[0].direction, 2);
  // The list holds the whole set, but never asks for it whole.
  EXPECT_EQ(window.sent[0].list->getCount(), 4);
  // While waiting, painting asks nothing more.
  renderer.draw(&window.dc);
  renderer.onKey(lkDown, false);
  EXPECT_EQ(window.sent.size(), 1u);
  window.answerLast(renderer);
  EXPECT_EQ(renderer.loadedCount(), 20);

  // Ctrl+End: the last row lies below the current one, asked for forward;
  // then the rows above it, backward ending at the top row, so that it
  // stands at the bottom of a full window.
  renderer.onKey(lkEnd, true);
  ASSERT_EQ(window.sent.size(), 2u);
  EXPECT_EQ(window.sent[1].direction, 2);
  EXPECT_EQ(window.sent[1].start, 119);
  EXPECT_EQ(window.sent[1].count, 20);
  window.answerLast(renderer);
  ASSERT_EQ(window.sent.size(), 3u);
  EXPECT_EQ(window.sent[2].direction, 1);
  EXPECT_EQ(window.sent[2].start, 118);
  window.answerLast(renderer);
  EXPECT_EQ(renderer.loadedCount(), 41);
  EXPECT_EQ(renderer.currentRow(), 119);
  ASSERT_TRUE(renderer.findRow(119));
  EXPECT_TRUE(renderer.findRow(119)->isCurrent());
  vRect r;
  EXPECT_TRUE(renderer.rowRect(119, r, true));
  EXPECT_GT(r.bottom, window.height - 30) << "the last row at the bottom";

  // Going up past the loaded rows: 20 rows ending at the missing one.
  for (int i = 0; i < 21; ++i) renderer.onKey(lkUp, false);
  EXPECT_EQ(renderer.currentRow(), 98);
  ASSERT_EQ(window.sent.size(), 4u);
  EXPECT_EQ(window.sent[3].direction, 1);
  EXPECT_EQ(window.sent[3].start, 98);
  window.answerLast(renderer);
  EXPECT_TRUE(renderer.findRow(79));
  EXPECT_FALSE(renderer.findRow(78));
  // No request ever asked for more than 20 rows.
  for (const Sent& s : window.sent) EXPECT_LE(s.count, 20);
}

TEST_F(Rows, SelectAllGoesInPortionsWithTheQuestion) {
  show(120);
  renderer.draw(&window.dc);
  window.answerLast(renderer);
  renderer.selectAll(true);
  // Rows 0-19 at once; 20-69 asked for.
  EXPECT_EQ(selected().size(), 20u);
  ASSERT_EQ(window.sent.size(), 2u);
  EXPECT_EQ(window.sent[1].start, 20);
  EXPECT_EQ(window.sent[1].count, 50);
  window.answerLast(renderer);
  EXPECT_EQ(selected().size(), 70u);
  ASSERT_EQ(window.questions.size(), 1u);
  EXPECT_EQ(window.questions[0],
            "Выделено всего 70 документов.\nВыделение выполняется порциями по 50 документов.\n"
            "Выделить следующую порцию?");
  ASSERT_EQ(window.sent.size(), 3u);
  EXPECT_EQ(window.sent[2].start, 70);
  EXPECT_EQ(window.sent[2].count, 50);
  window.answerLast(renderer);
  EXPECT_EQ(selected().size(), 120u);
  EXPECT_EQ(window.questions.size(), 1u);
  EXPECT_FALSE(renderer.hasPendingPortion());

  // Answering No stops after the first portion.
  FakeWindow other;
  other.answerYes = false;
  CLawListRenderer second(other);
  auto d = listOf(120);
  second.setDescriptor(d.get());
  second.draw(&other.dc);
  other.answerLast(second);
  second.selectAll(true);
  other.answerLast(second);
  EXPECT_EQ(second.selectedCount(), 70);
  EXPECT_EQ(other.sent.size(), 2u);
}

TEST_F(Rows, ShiftClickSelectsTheRangeOnly) {
  show(30);
  renderer.draw(&window.dc);
  window.answerLast(renderer);
  renderer.setCurrentRow(5);
  vRect r;
  ASSERT_TRUE(renderer.rowRect(2, r, false));
  renderer.onMouse(10, r.top + 2, lmLeft | lmShift);
  EXPECT_EQ(selected(), (std::vector<int32_t>{2, 3, 4, 5}));
  EXPECT_EQ(renderer.currentRow(), 2);
  // Ctrl+Down with no selected row after the current one... (row 5 is)
  renderer.onKey(lkDown, true);
  EXPECT_EQ(renderer.currentRow(), 3);
  renderer.setCurrentRow(10);
  renderer.onKey(lkDown, true);
  EXPECT_EQ(renderer.currentRow(), 10);
  renderer.onKey(lkUp, true);
  EXPECT_EQ(renderer.currentRow(), 5);
}

TEST_F(Rows, ALateAnswerAddsNoRow) {
  show(120);
  renderer.draw(&window.dc);
  ASSERT_EQ(window.sent.size(), 1u);
  // The rows are dropped (a paste) while the request is open: it is
  // cancelled, and what still comes of it makes no row.
  vDocSet more(-1);
  more.add(7, 5000);
  renderer.pasteSet(more);
  EXPECT_EQ(window.cancels, 1);
  window.answer(renderer, 0);
  EXPECT_EQ(renderer.loadedCount(), 0);
  EXPECT_EQ(renderer.rowCount(), 121);
}

TEST_F(Rows, RemovingRowsKeepsTheCurrentDocument) {
  show(12);
  renderer.draw(&window.dc);
  window.answerLast(renderer);
  renderer.toggleSelection(3);
  renderer.toggleSelection(7);
  renderer.setCurrentRow(5);
  ASSERT_TRUE(renderer.removeSelectedRows());
  EXPECT_EQ(renderer.rowCount(), 10);
  EXPECT_EQ(renderer.currentRow(), 4);
  EXPECT_TRUE(window.modified);
  EXPECT_FALSE(list->docSet()->contains(7, 1003));
  EXPECT_FALSE(list->docSet()->contains(7, 1007));
  // Row 4 arrives as the current row.
  window.answerLast(renderer);
  ASSERT_TRUE(renderer.findRow(4));
  EXPECT_TRUE(renderer.findRow(4)->isCurrent());
}

TEST_F(Rows, PasteMakesAUnion) {
  show(3);
  vDocSet other(-1);
  other.add(7, 1001);
  other.add(7, 1002);
  other.add(7, 4000);
  other.add(9, 1010);
  renderer.pasteSet(other);
  EXPECT_EQ(renderer.rowCount(), 5);
  EXPECT_TRUE(list->docSet()->contains(9, 1010));
  EXPECT_TRUE(window.modified);
}

// A stopped list says so under the rows it has, for a module in process and
// for one of a remote server alike (whose missing rows would otherwise fill
// the window with gaps and hide the words).
TEST_F(Rows, StopEndsTheRowsAndSaysSo) {
  window.height = 2000; // taller than the twenty rows loaded
  for (bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote" : "in process");
    window.remote = remote;
    window.sent.clear();
    show(120);
    renderer.draw(&window.dc);
    ASSERT_EQ(window.sent.size(), 1u);
    window.answerLast(renderer);
    window.sent.clear();
    renderer.stop();
    window.dc.ops.clear();
    renderer.draw(&window.dc);
    EXPECT_TRUE(window.sent.empty());
    bool found = false;
    for (const auto& op : window.dc.ops)
      if (op.kind == vFakeDraw::Op::opText &&
          vFromCp1251(op.text.c_str()) == "Чтение документа(ов) прервано.")
        found = true;
    EXPECT_TRUE(found);
  }
}

TEST_F(Rows, MarkedTextSetAndStatus) {
  show(30);
  EXPECT_EQ(utf(renderer.statusText()), "");
  renderer.draw(&window.dc);
  window.answerLast(renderer);
  renderer.setCurrentRow(2);
  EXPECT_EQ(utf(renderer.statusText()), "3 из 30 * Объем 3 Кб");
  EXPECT_EQ(utf(renderer.markedText()), "Document 2\r\n\n\r\n");
  renderer.toggleSelection(4);
  renderer.toggleSelection(6);
  auto set = renderer.markedSet();
  EXPECT_EQ(set->count(), 2);
  EXPECT_TRUE(set->contains(7, 1004));
  EXPECT_TRUE(set->contains(7, 1006));
}

TEST_F(Rows, RemoteGapsArePaintedAndLocalListsStop) {
  for (bool remote : {false, true}) {
    FakeWindow w;
    w.remote = remote;
    w.height = 2000;
    CLawListRenderer r(w);
    auto d = listOf(60);
    r.setDescriptor(d.get());
    r.draw(&w.dc);
    w.answerLast(r);
    // Rows 40-59 loaded as well.
    ASSERT_EQ(r.requestRows(40, 2, 20), 1);
    w.answerLast(r);
    w.dc.ops.clear();
    r.draw(&w.dc);
    int texts = 0;
    for (const auto& op : w.dc.ops)
      if (op.kind == vFakeDraw::Op::opText) ++texts;
    EXPECT_EQ(texts, remote ? 40 : 20) << (remote ? "remote" : "local");
  }
}

TEST_F(Rows, TheSortSinkTravelsAsAHandleAndStops) {
  // A module whose sort order is asked for when lists are shown.
  struct Source : vDataSource {
    Source() : vDataSource("", "") {}
  } source;
  vInfoModule module(7, &source);
  module.getSortSpec().setField(0, 3);
  module.getSortSpec().sortOnShow = 1;
  list = listOf(120, &module);
  list->setModuleId(7);
  renderer.setDescriptor(list.get());
  ASSERT_EQ(window.sent.size(), 1u);
  const Sent& sort = window.sent[0];
  EXPECT_EQ(sort.code, lrSort);
  ASSERT_NE(sort.sortHandle, 0u);
  // The service's worker finds the sink through the handle; its steps go
  // on until "Стоп".
  vProgressSink* sink = vHandleRegistry::find<vProgressSink>(sort.sortHandle);
  ASSERT_NE(sink, nullptr);
  EXPECT_EQ(sink->begin(nullptr, 10), 1);
  EXPECT_EQ(sink->step(nullptr, 1), 1);
  EXPECT_EQ(renderer.sortProgress()->done.load(), 1);
  renderer.stopSort();
  EXPECT_EQ(sink->step(nullptr, 1), 0);
  // The end without an answer item keeps the old order and drops the rows.
  window.answerLast(renderer);
  EXPECT_EQ(renderer.sortOrder(), nullptr);
  EXPECT_EQ(vHandleRegistry::find<vProgressSink>(sort.sortHandle), nullptr);

  // A sort answered: its order goes with every row request.
  module.getSortSpec().setField(1, 4);
  renderer.requestSortOrder();
  ASSERT_EQ(window.sent.size(), 2u);
  vsSortSpec answered(module.getSortSpec());
  answered.setFileName("/tmp/sorted");
  vPrm item(answered);
  window.open = false;
  renderer.onAnswer(lrSort, &item);
  renderer.onAnswer(lrSort, nullptr);
  ASSERT_NE(renderer.sortOrder(), nullptr);
  renderer.draw(&window.dc);
  ASSERT_EQ(window.sent.size(), 3u);
  EXPECT_EQ(window.sent[2].list->getCount(), 5);

  // A sort order without fields sends no request 86: with the reverse
  // flag cleared it goes with the row requests itself.
  module.getSortSpec().clear();
  module.getSortSpec().reverse = 0;
  window.open = false;
  renderer.requestSortOrder();
  EXPECT_EQ(window.sent.size(), 3u);
  ASSERT_NE(renderer.sortOrder(), nullptr);
  EXPECT_EQ(renderer.sortOrder()->reverse, 0);
  renderer.setDescriptor(nullptr);
}

TEST_F(Rows, KeysEscapeEnterAndPages) {
  show(120);
  EXPECT_EQ(renderer.onKey(lkDown, false), 0); // nothing loaded yet
  EXPECT_EQ(renderer.onKey(lkEscape, false), 1);
  EXPECT_EQ(window.closed, 1);
  renderer.draw(&window.dc);
  window.answerLast(renderer);
  renderer.onKey(lkEnter, false);
  EXPECT_EQ(window.opened, 1);
  renderer.onKey(lkPageDown, false);
  const int32_t last = renderer.currentRow();
  EXPECT_GT(last, 5);
  vRect r;
  EXPECT_TRUE(renderer.rowRect(last, r, true));
  renderer.onKey(lkPageUp, true);
  EXPECT_EQ(renderer.currentRow(), 0);
}

TEST_F(Rows, PrintPagesHoldTheMarkedRows) {
  show(20);
  renderer.draw(&window.dc);
  window.answerLast(renderer);
  renderer.selectAll(true);
  EXPECT_EQ(renderer.selectedCount(), 20);
  // One-line rows 3 pixels apart: four on a page of four rows and a bit.
  const int32_t h = renderer.findRow(0)->height();
  const int32_t page = 4 * h + 3 * 3 + h / 2;
  vFakeDraw printer(true);
  EXPECT_EQ(renderer.countPrintPages(&printer, 400, page), 5);
  renderer.printPage(&printer, 2, 400, page);
  int texts = 0;
  for (const auto& op : printer.ops)
    if (op.kind == vFakeDraw::Op::opText) ++texts;
  EXPECT_EQ(texts, 4);
}

TEST_F(Rows, PagingThroughFiftyThousandAsksAboutOncePerTwentyRowsSeen) {
  show(50000);
  renderer.draw(&window.dc);
  window.answerLast(renderer);
  std::set<int32_t> seen;
  auto paint = [&] {
    // Paint, answer what the paint asked for, until nothing more is asked.
    for (int k = 0; k < 5; ++k) {
      renderer.draw(&window.dc);
      if (!window.open) break;
      window.answerLast(renderer);
    }
    const int32_t last = renderer.lastVisibleRow();
    for (int32_t i = renderer.topRow(); i <= last; ++i) seen.insert(i);
  };
  for (int i = 0; i < 100; ++i) {
    renderer.onKey(lkPageDown, false);
    if (window.open) window.answerLast(renderer);
    paint();
  }
  renderer.onKey(lkEnd, true);
  while (window.open) window.answerLast(renderer);
  paint();
  EXPECT_EQ(renderer.currentRow(), 49999);
  const size_t requests = window.sent.size();
  const size_t portions = (seen.size() + 19) / 20;
  EXPECT_GE(requests, portions - 1);
  EXPECT_LE(requests, portions + 4) << seen.size() << " rows seen";
  for (const Sent& s : window.sent) EXPECT_LE(s.count, 20);
}

namespace {

vPrm setItem(int32_t n, int32_t first) {
  vLongSet numbers;
  for (int32_t i = 0; i < n; ++i) numbers.add(uint32_t(first + i));
  vDocSet set(7, &numbers, -1);
  return vPrm(static_cast<vStatus&>(set));
}

} // namespace

// A search list without documents asks its search itself, the scope before
// its criteria; the answer's first result (after the scope, before the
// further steps' results) becomes the list, and the Assistant is told what
// it holds. An answer with no result leaves the list empty and says
// nothing; a word search's list is not given a scope.
TEST_F(Rows, AListsOwnSearchShowsItsFirstResultAndTellsTheAssistant) {
  struct Case {
    bool words;
    std::vector<int32_t> results; // the sizes of the answer's result sets
    int32_t rows;
    const char* event;
  } cases[] = {
      {true, {30, 5}, 30, "DocListWithWord"},
      {false, {3}, 3, "DocListSmall"},
      {false, {21}, 21, "DocListBig"},
      {false, {}, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    window.sent.clear();
    window.events.clear();
    auto* params = new vPrmList;
    if (c.words) {
      vWordListCondition words(1, 4);
      words.addWord("alpha");
      params->add(new vPrm(words));
    }
    params->add(new vPrm(int32_t(-1)));
    vDocListDescriptor searched(nullptr, 9, params);
    searched.setModuleId(7);
    renderer.setDescriptor(&searched);
    ASSERT_EQ(window.sent.size(), 1u);
    ASSERT_EQ(window.sent[0].code, lrSearch);
    vPrmList& request = *window.sent[0].list;
    ASSERT_EQ(request.getCount(), params->getCount() + 1);
    vSearchScope scope;
    vMemStream* in = request.getPrm(0)->openStream();
    ASSERT_NE(in, nullptr);
    EXPECT_TRUE(scope.get(in));
    in->release();
    EXPECT_EQ(scope.limit, 100);
    EXPECT_EQ(request.getPrm(request.getCount() - 1)->getInt(), -1);

    vPrm scopeItem(static_cast<vStatus&>(scope));
    renderer.onAnswer(lrSearch, &scopeItem);
    for (size_t i = 0; i < c.results.size(); ++i) {
      vPrm item = setItem(c.results[i], 2000 + int32_t(i) * 100);
      renderer.onAnswer(lrSearch, &item);
    }
    window.open = false;
    renderer.onAnswer(lrSearch, nullptr);
    EXPECT_EQ(renderer.rowCount(), c.rows);
    ASSERT_NE(searched.docSet(), nullptr);
    EXPECT_EQ(searched.docSet()->count(), c.rows);
    if (c.rows > 0) {
      EXPECT_TRUE(searched.docSet()->contains(7, 2000));
    }
    if (c.event) {
      EXPECT_EQ(window.events, std::vector<std::string>{c.event});
    } else {
      EXPECT_TRUE(window.events.empty());
    }
    renderer.setDescriptor(nullptr);
  }
  // A word search's own request is the list's parameters as they are.
  window.sent.clear();
  auto* params = new vPrmList;
  params->add(new vPrm(setItem(3, 1000)));
  vDocListDescriptor words(nullptr, lrWordSearch, params);
  renderer.setDescriptor(&words);
  ASSERT_EQ(window.sent.size(), 1u);
  EXPECT_EQ(window.sent[0].list->getCount(), 1);
  renderer.setDescriptor(nullptr);
}

// The name the export file dialog suggests, the documents handed over in row
// order, and when export and grouping may run.
TEST_F(Rows, ExportNameDocumentsAndWhenExportMayRun) {
  show(60);
  renderer.draw(&window.dc);
  window.answerLast(renderer);
  CLawListRow* a = renderer.findRow(2);
  CLawListRow* b = renderer.findRow(5);
  ASSERT_TRUE(a && b);
  const vString title(vToCp1251("Закон о налогах: список по запросу").c_str());
  struct Name {
    const char* row;
    int marked;
    const char* expected;
  } names[] = {
      {"Указ Президента от 1.2.2003", 1, "Указ"},
      {"Постановление", 1, "Постановление"},
      {"О порядке;исполнения", 1, "О"},
      {"Acts/2003", 1, "Acts"},
      {"#1", 1, ""},
      {"x", 2, "Закон"},
  };
  for (const Name& n : names) {
    a->name.assign(vToCp1251(n.row).c_str());
    std::vector<CLawListRow*> marked{a};
    if (n.marked == 2) marked.push_back(b);
    EXPECT_EQ(utf(vListExportName(title, marked)), n.expected) << n.row;
  }
  for (const char* stops : {".", ":", "\"", "'", "<", ">", " ", "#", "%", ";", "/", "\\"}) {
    a->name.assign((std::string("ab") + stops + "cd").c_str());
    EXPECT_EQ(utf(vListExportName(title, {a})), "ab") << stops;
  }

  // Rows 5 and 2 selected: handed over in row order.
  renderer.toggleSelection(5);
  renderer.toggleSelection(2);
  const auto documents = vListExportDocuments(renderer.markedRows());
  ASSERT_EQ(documents.size(), 2u);
  EXPECT_EQ(documents[0], (std::pair<int32_t, int32_t>{7, 1002}));
  EXPECT_EQ(documents[1], (std::pair<int32_t, int32_t>{7, 1005}));

  // Every marked row must carry the copy property, and the module the copy
  // right; grouping also wants a single module part.
  const std::vector<CLawListRow*> marked = renderer.markedRows();
  EXPECT_FALSE(vListMayExport(true, true, marked));
  a->addProperty(0x200000);
  EXPECT_FALSE(vListMayExport(true, true, marked));
  b->addProperty(0x200000);
  EXPECT_TRUE(vListMayExport(true, true, marked));
  EXPECT_FALSE(vListMayExport(false, true, marked));
  EXPECT_FALSE(vListMayExport(true, false, marked));
  EXPECT_FALSE(vListMayExport(true, true, {}));
  vDocSet one(-1), two(-1);
  one.add(7, 1002);
  two.add(7, 1002);
  two.add(8, 1);
  EXPECT_TRUE(vListMayGroup(true, true, marked, &one));
  EXPECT_FALSE(vListMayGroup(true, true, marked, &two));
  EXPECT_FALSE(vListMayGroup(true, true, marked, nullptr));
}

// A row's attachments: the pairs of its text, the icon at its right, and
// the fetch of one through the module's loader, refused while another of a
// list is still coming and without the attachment right.
TEST_F(Rows, AttachmentsOfARowAreFetchedOneAtATime) {
  struct Parse {
    const char* text;
    std::vector<std::pair<std::string, std::string>> pairs;
  } parses[] = {
      {"", {}},
      {"Оригинал|00001234.doc.BODY|", {{"Оригинал", "00001234.doc.BODY"}}},
      {"a|a.pdf|b|b.xls|", {{"a", "a.pdf"}, {"b", "b.xls"}}},
      {"a|a.pdf", {{"a", "a.pdf"}}},
      {"a|a.pdf|b|", {{"a", "a.pdf"}}},
      {"no bar", {}},
  };
  for (const Parse& p : parses) {
    std::vector<std::pair<std::string, std::string>> got;
    for (const vListAttachment& a : vListAttachments(vString(vToCp1251(p.text).c_str())))
      got.emplace_back(utf(a.name), utf(a.file));
    EXPECT_EQ(got, p.pairs) << p.text;
  }

  vDataSource source("", "");
  vInfoModule module(7, &source);
  module.setFlags(0x10000u);
  module.setSession(vRemoteSessionMarker());
  vActiveModules().add(&module);
  std::vector<std::pair<std::string, int32_t>> started;
  std::vector<vAttachElement*> elements;
  vSetFileLoadStarter([&](vDescriptorRenderer* r, vAttachElement* e) {
    EXPECT_EQ(r, nullptr);
    started.emplace_back(e->getReference().c_str(), e->getSourceId());
    elements.push_back(e);
  });
  show(30);
  renderer.draw(&window.dc);
  window.answerLast(renderer);
  CLawListRow* row = renderer.findRow(3);
  ASSERT_NE(row, nullptr);
  renderer.setCurrentRow(3);
  vRect r, icon;
  ASSERT_TRUE(renderer.rowRect(3, r, false));
  EXPECT_FALSE(row->attachmentIcon(r, icon));
  row->attachments.assign("Original|1003.doc.BODY|Scan|scan.pdf|");
  row->layout(&window.dc, window.listFont(), window.clientWidth());
  ASSERT_TRUE(row->attachmentIcon(r, icon));
  EXPECT_EQ(renderer.attachmentIconAt((icon.left + icon.right) / 2, (icon.top + icon.bottom) / 2),
            row);
  EXPECT_EQ(renderer.attachmentIconAt(icon.left - 40, (icon.top + icon.bottom) / 2), nullptr);

  const int32_t first = CLawListRenderer::attachmentCommandFirst;
  EXPECT_FALSE(renderer.openAttachment(first)) << "no attachment right";
  module.setFlags(0x10000u | 0x400000u);
  EXPECT_FALSE(renderer.openAttachment(first + 2)) << "no third pair";
  ASSERT_TRUE(renderer.openAttachment(first + 1));
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0], (std::pair<std::string, int32_t>{"/7/scan.pdf", 1003}));
  EXPECT_TRUE(CLawListRenderer::attachmentLoading());
  EXPECT_FALSE(renderer.openAttachment(first)) << "one at a time";
  // The load ends (the loader lets its element go).
  elements.back()->setLoaderWindow(false);
  ASSERT_TRUE(renderer.openAttachment(first));
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[1], (std::pair<std::string, int32_t>{"/7/1003.doc.BODY", 1003}));
  EXPECT_TRUE(elements.back()->isBody());
  elements.back()->setLoaderWindow(false);

  vSetFileLoadStarter(nullptr);
  vActiveModules().remove(&module);
}
