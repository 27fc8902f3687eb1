// The link scheme's pane without a window, over a module of our own whose
// scripted data source answers request 93: the cards made from the link
// records (weights, backward links, the module and link-type filters), the
// loading that ends with a text when the request is refused, fails or
// brings nothing, the legend, the quadrants, lines and clip outlines, the
// zoom steps and the commands' enabling, the mouse and the keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "connect/vinfomodulelist.h"
#include "connect/vshellhooks.h"
#include "docwindows/docwindows_test_util.h"
#include "foundation/vinifile.h"
#include "foundation/vsystem.h"
#include "lists/scheme_test_util.h"
#include "lists/vschemesettings.h"
#include "protocol/vsprotocol.h"
#include "storage/storage_test_util.h"

using namespace scheme_test;
using docwindows_test::ScriptedSource;

namespace {

// A source that refuses every request.
class RefusingSource : public vDataSource {
 public:
  RefusingSource() : vDataSource("", "") {}
  bool sendRequest(uint32_t, int32_t, vPrmList* list, vAnswerTarget*, int32_t) override {
    delete list;
    ++refused;
    return false;
  }
  int refused = 0;
};

// A source whose requests fail with a status of its own.
class FailingSource : public vDataSource {
 public:
  FailingSource() : vDataSource("", "") {}
  bool sendRequest(uint32_t code, int32_t, vPrmList* list, vAnswerTarget* target,
                   int32_t) override {
    delete list;
    setError(erFileRead, "law.d00");
    target->onRequestFailed(code, getCode());
    target->onNotify(code, nullptr);
    return true;
  }
};

class SchemeView : public ::testing::Test {
 protected:
  void SetUp() override {
    module = load(7, &source);
    other = load(8, &source);
  }
  void TearDown() override {
    view.reset();
    vActiveModules().forgetAll();
  }
  std::unique_ptr<vInfoModule> load(int32_t id, vDataSource* from) {
    auto m = std::make_unique<vInfoModule>(writeDescription(scratch.path(), id).c_str(), "", "", "",
                                           from);
    m->setFlags(0x10000u);
    m->setSession(vRemoteSessionMarker());
    vActiveModules().add(m.get());
    return m;
  }
  CSchemeView& make() {
    view = std::make_unique<CSchemeView>(port);
    view->initialUpdate();
    return *view;
  }
  // Document 1000 of module 7 with links of every sort.
  std::vector<Link> links() {
    return {
        {7, 1000, -1, 1, "Центральный документ", vDateTime(2020, 6, 1)},
        {7, 1001, 0, 0, "Ссылка вперед", vDateTime(2020, 5, 1)},
        {7, 1002, 0, 1, "Ссылка назад, вес по умолчанию", vDateTime(2020, 7, 1)},
        {7, 1003, 1, 1, "Изменяется документом", vDateTime(2021, 1, 1)},
        {7, 1004, 2, 0, "Отменяет", vDateTime(2019, 1, 1)},
        {8, 2001, 1, 0, "Из другого модуля", vDateTime(2020, 6, 2)},
        {9, 3001, 0, 0, "Модуль не показан", vDateTime(2020, 6, 3)},
        {7, 1005, -1, 0, "Без типа связи", vDateTime(2020, 6, 4)},
        {7, 1006, 5, 0, "Тип за концом списка", vDateTime(2020, 6, 5)},
    };
  }
  int32_t weightOf(int32_t doc) {
    for (const CSchemeItem& c : view->model().getItems())
      if (c.key.docNo == doc) return c.weight;
    return 12345;
  }
  std::set<int32_t> docs() {
    std::set<int32_t> out;
    for (const CSchemeItem& c : view->model().getItems()) out.insert(c.key.docNo);
    return out;
  }
  std::vector<vFakeDraw::Op> opsOf(vFakeDraw& dc, vFakeDraw::Op::Kind kind) {
    std::vector<vFakeDraw::Op> out;
    for (const auto& op : dc.ops)
      if (op.kind == kind) out.push_back(op);
    return out;
  }

  storage_test::ScratchDir scratch;
  std::shared_ptr<vShellPort> shell = std::make_shared<vShellPort>();
  ScriptedSource source{shell};
  std::unique_ptr<vInfoModule> module, other;
  FakePort port;
  std::unique_ptr<CSchemeView> view;
};

} // namespace

// Request 93 with the document's number; the answer's records become cards:
// the document itself yellow, weights from the central module's link types
// (a backward link negated only when its weight is not the default one),
// and no card for a module that is not shown, a record without a link type
// or a link type that is hidden.
TEST_F(SchemeView, CardsFromTheLinkRecords) {
  source.script[RQ_GETDOCLINKSWITHSELF].reset(linksAnswer(links()));
  CSchemeView& v = make();
  EXPECT_TRUE(v.isLoading());
  EXPECT_EQ(port.timers[CSchemeView::timerProgress], 20) << "the animation runs";
  v.buildFromDocument(module.get(), 1000);
  ASSERT_EQ(source.requests.size(), 1u);
  EXPECT_EQ(source.requests[0].code, uint32_t(RQ_GETDOCLINKSWITHSELF));
  EXPECT_EQ(source.requests[0].list->getInt(0), 1000);
  EXPECT_FALSE(v.isLoading());
  EXPECT_EQ(port.timers.count(CSchemeView::timerProgress), 0u);
  EXPECT_EQ(docs(), (std::set<int32_t>{1000, 1001, 1002, 1003, 1004, 2001}));
  struct Want {
    int32_t doc, weight;
    const char* type;
  } wants[] = {{1000, 1, ""},
               {1001, 1, "ссылается на"},
               {1002, 1, "упоминается в"},
               {1003, -3, "изменяется документом"},
               {1004, 5, "отменяет"},
               {2001, 3, "изменяет"}};
  for (const Want& w : wants) {
    CSchemeItem* c = v.model().findItem({w.doc < 2000 ? 7 : 8, w.doc});
    ASSERT_NE(c, nullptr) << w.doc;
    EXPECT_EQ(c->weight, w.weight) << w.doc;
    EXPECT_EQ(vFromCp1251(c->linkType.c_str()), w.type) << w.doc;
    EXPECT_EQ(c->background, w.doc == 1000 ? vRgb(255, 255, 0) : vRgb(246, 246, 255)) << w.doc;
  }
  EXPECT_EQ(v.model().findItem({7, 1004})->lineColour, 255u);
  EXPECT_EQ(v.model().findItem({8, 2001})->lineColour, 32768u);
  // The same document again: nothing is asked.
  v.buildFromDocument(module.get(), 1000);
  EXPECT_EQ(source.requests.size(), 1u);

  // The filters: module 8 off, link type "изменяет" hidden.
  v.setModuleShown(8, 0);
  module->setLinkVisible(1, 0);
  v.rebuild();
  EXPECT_EQ(docs(), (std::set<int32_t>{1000, 1001, 1002, 1004}));
  // A new scheme shows every link type again.
  CSchemeView fresh(port);
  EXPECT_EQ(module->getLinkVisible(1), 1);
  EXPECT_EQ(fresh.moduleShown(8), 1);
  EXPECT_EQ(fresh.moduleShown(9), 0) << "not a module of the program";
}

// Refused, failed, or ended without an item: the animation stops and the
// pane says why instead of loading for ever.
TEST_F(SchemeView, LoadingEndsWithATextWhenNothingComes) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<vInfoModule>()> module;
    std::string text;
  } cases[] = {
      {"no answer item", [&] { return load(17, &source); }, "Нет связанных документов"},
      {"the request is refused",
       [&] {
         static RefusingSource refusing;
         return load(18, &refusing);
       },
       "Нет связанных документов"},
      {"the request fails",
       [&] {
         static FailingSource failing;
         return load(19, &failing);
       },
       "Ошибка чтения файла law.d00."},
  };
  for (const Case& c : cases) {
    std::unique_ptr<vInfoModule> m = c.module();
    CSchemeView& v = make();
    v.buildFromDocument(m.get(), 1000);
    EXPECT_FALSE(v.isLoading()) << c.name;
    EXPECT_EQ(port.timers.count(CSchemeView::timerProgress), 0u) << c.name;
    EXPECT_EQ(vFromCp1251(v.emptyText().c_str()), c.text) << c.name;
    vFakeDraw dc;
    v.drawEmpty(dc);
    ASSERT_EQ(dc.ops.size(), 1u) << c.name;
    EXPECT_EQ(vFromCp1251(dc.ops[0].text.c_str()), c.text) << c.name;
    EXPECT_EQ(dc.ops[0].align, vTextAlign::centre);
    EXPECT_EQ(dc.ops[0].rect.left, 400) << c.name;
    vActiveModules().remove(m.get());
  }
}

// An answer holding only the document's own record shows no cards, never
// those of the document shown before.
TEST_F(SchemeView, ADocumentWithoutLinksReplacesTheEarlierScheme) {
  source.script[RQ_GETDOCLINKSWITHSELF].reset(linksAnswer(links()));
  CSchemeView& v = make();
  v.buildFromDocument(module.get(), 1000);
  ASSERT_GT(v.model().getItems().size(), 1u);
  source.script[RQ_GETDOCLINKSWITHSELF].reset(
      linksAnswer({{7, 1009, -1, 1, "Одинокий документ", vDateTime(2020, 1, 1)}}));
  v.buildFromDocument(module.get(), 1009);
  EXPECT_TRUE(v.model().getItems().empty());
  EXPECT_EQ(vFromCp1251(v.emptyText().c_str()), "Нет связанных документов");
}

// The zoom steps and the enabling of the zoom commands: never while
// loading, zoom in only with a step above and more than one card, zoom out
// only with a step below; the "Масштаб" items checked at the current step.
TEST_F(SchemeView, ZoomStepEnabling) {
  struct Steps {
    int32_t index, count;
    bool in, out;
    int32_t current;
  } steps[] = {{7, 8, false, true, 100},  {0, 8, true, false, 30},   {3, 8, true, true, 60},
               {-1, 8, true, false, 100}, {8, 8, false, false, 100}, {0, 0, false, false, 100}};
  for (const Steps& s : steps) {
    ZoomSteps z;
    z.steps.resize(size_t(s.count));
    z.index = s.index;
    if (s.count == 8) z.steps = {30, 40, 50, 60, 70, 80, 90, 100};
    EXPECT_EQ(z.canZoomIn(), s.in) << s.index << "/" << s.count;
    EXPECT_EQ(z.canZoomOut(), s.out) << s.index << "/" << s.count;
    EXPECT_EQ(z.current(), s.current) << s.index << "/" << s.count;
  }
  ZoomSteps z;
  z.select(50);
  EXPECT_EQ(z.index, 2);
  z.select(55);
  EXPECT_EQ(z.index, 0) << "not a step: the first";

  source.script[RQ_GETDOCLINKSWITHSELF].reset(linksAnswer(links()));
  CSchemeView& v = make();
  struct Case {
    const char* name;
    int32_t index;
    bool in, out, step;
  } cases[] = {{"loading", 7, false, false, false},
               {"at 100", 7, false, true, true},
               {"at 30", 0, true, false, true},
               {"at 50", 2, true, true, true}};
  for (const Case& c : cases) {
    if (std::string(c.name) != "loading") v.buildFromDocument(module.get(), 1000);
    v.zoomSteps().index = c.index;
    EXPECT_EQ(v.isCommandEnabled(cmdSchemeZoomIn), c.in) << c.name;
    EXPECT_EQ(v.isCommandEnabled(cmdSchemeZoomInMenu), c.in) << c.name;
    EXPECT_EQ(v.isCommandEnabled(cmdSchemeZoomOut), c.out) << c.name;
    EXPECT_EQ(v.isCommandEnabled(cmdSchemeZoomOutMenu), c.out) << c.name;
    for (int32_t i = 0; i < 8; ++i) {
      EXPECT_EQ(v.isCommandEnabled(cmdSchemeZoomStep + i), c.step) << c.name << " step " << i;
      EXPECT_EQ(v.isCommandChecked(cmdSchemeZoomStep + i), c.step && i == c.index)
          << c.name << " step " << i;
    }
    EXPECT_FALSE(v.isCommandEnabled(cmdSchemeZoomStep + 8)) << "past the steps";
  }
  // Zoom in at 100 does nothing; a step applies its percentage.
  v.zoomSteps().index = 7;
  v.onCommand(cmdSchemeZoomIn);
  EXPECT_EQ(v.model().getZoom(), 100);
  v.onCommand(cmdSchemeZoomStep + 2);
  EXPECT_EQ(v.model().getZoom(), 50);
  v.onCommand(cmdSchemeZoomOut);
  EXPECT_EQ(v.model().getZoom(), 40);

  const std::vector<vSchemeMenuItem> menu = v.contextMenu();
  ASSERT_EQ(menu.size(), 8u);
  EXPECT_EQ(vFromCp1251(menu[0].text.c_str()), "Перейти к документу");
  EXPECT_EQ(vFromCp1251(menu[2].text.c_str()), "Масштаб");
  std::vector<std::string> percents;
  for (const vSchemeMenuItem& i : menu[2].sub) percents.push_back(i.text.c_str());
  EXPECT_EQ(percents,
            (std::vector<std::string>{"30%", "40%", "50%", "60%", "70%", "80%", "90%", "100%"}));
  EXPECT_TRUE(menu[2].sub[1].checked);
  EXPECT_EQ(vFromCp1251(menu[3].text.c_str()), "Увеличить \tCtrl и Сер.+");
  EXPECT_EQ(vFromCp1251(menu[4].text.c_str()), "Уменьшить\tCtrl и Сер.-");
  EXPECT_EQ(menu[6].id, 32841);
  EXPECT_EQ(vFromCp1251(menu[7].text.c_str()), "Свойства схемы...");
}

// The legend: the strip in light grey, the title, one row per link type in
// alternating white and grey, the totals in semibold, the table framed.
TEST_F(SchemeView, TheLegend) {
  source.script[RQ_GETDOCLINKSWITHSELF].reset(linksAnswer(links()));
  CSchemeView& v = make();
  v.buildFromDocument(module.get(), 1000);
  port.scroll = {0, 40};
  vFakeDraw dc;
  v.drawLegend(dc);
  const auto fills = opsOf(dc, vFakeDraw::Op::opFill);
  ASSERT_GE(fills.size(), 1u);
  EXPECT_EQ(fills[0].rect, (vRect{0, 40, 169, 640}));
  EXPECT_EQ(fills[0].colour, vRgb(245, 245, 245));
  const auto texts = opsOf(dc, vFakeDraw::Op::opText);
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(vFromCp1251(texts[0].text.c_str()), "Ссылки: всего/показано");
  EXPECT_EQ(texts[0].align, vTextAlign::centre);
  EXPECT_EQ(texts[0].rect.left, 85);
  std::vector<std::string> rows;
  for (const auto& t : texts) rows.push_back(vFromCp1251(t.text.c_str()));
  // Types by index, highest first: "отменяет", "изменяет"/"изменяется
  // документом", "ссылается на"/"упоминается в".
  ASSERT_EQ(rows.size(), 1u + 3 * 3 + 3);
  EXPECT_EQ(rows[1], "отменяет");
  EXPECT_EQ(rows[2], "1");
  EXPECT_EQ(rows[10], "Всего");
  EXPECT_EQ(rows[11], "5");
  EXPECT_EQ(rows[12], "5");
  // Row backgrounds: white, grey, white, then the totals' grey.
  std::vector<vColour> backgrounds;
  for (size_t i = 1; i < fills.size(); ++i) backgrounds.push_back(fills[i].colour);
  EXPECT_EQ(backgrounds, (std::vector<vColour>{vRgb(255, 255, 255), vRgb(235, 235, 235),
                                               vRgb(255, 255, 255), vRgb(235, 235, 235)}));
  EXPECT_EQ(texts.back().font.weight, 600);
  const auto frames = opsOf(dc, vFakeDraw::Op::opFrame);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].rect.left, 5);
  EXPECT_EQ(frames[0].rect.right, 165);
  EXPECT_EQ(v.legendHeight(), 5 + 15 + 5 + 20 * 4);
  // Scrolled past the strip: no legend.
  port.scroll = {170, 0};
  vFakeDraw none;
  v.drawLegend(none);
  EXPECT_TRUE(none.ops.empty());
}

// Quadrants split at the central card, a line in each card's colour, the
// outlines the clip cuts out (their corner pulled in at small zooms), and a
// card larger than the visible part drawn though no corner of it shows.
TEST_F(SchemeView, BackgroundLinesAndClip) {
  source.script[RQ_GETDOCLINKSWITHSELF].reset(linksAnswer(links()));
  CSchemeView& v = make();
  v.buildFromDocument(module.get(), 1000);
  port.scroll = {0, 0};
  vFakeDraw dc;
  v.drawBackground(dc);
  const auto fills = opsOf(dc, vFakeDraw::Op::opFill);
  ASSERT_GE(fills.size(), 4u);
  const CSchemeItem* central = v.model().findItem({7, 1000});
  const vPoint o = v.originPoint();
  EXPECT_EQ(o.x, 230);
  const vPoint split{central->x + 75 + o.x, central->y + 46 + o.y};
  EXPECT_EQ(fills[0].rect.right, split.x);
  EXPECT_EQ(fills[0].rect.bottom, split.y);
  EXPECT_EQ(fills[0].colour, vRgb(255, 255, 255));
  EXPECT_EQ(fills[1].colour, vRgb(235, 235, 235));
  EXPECT_EQ(fills[2].colour, vRgb(235, 235, 235));
  EXPECT_EQ(fills[3].colour, vRgb(255, 255, 255));
  std::multiset<vColour> lineColours;
  for (const auto& l : opsOf(dc, vFakeDraw::Op::opLine))
    if (l.rect.left == split.x && l.rect.top == split.y) lineColours.insert(l.colour);
  EXPECT_EQ(lineColours, (std::multiset<vColour>{0, 0, 0, 32768, 255, 32768}));

  EXPECT_EQ(v.clipOutlines().size(), v.model().getItems().size());
  v.zoomSteps().index = 0;
  v.applyZoom();
  ASSERT_EQ(v.model().getZoom(), 30);
  const auto outlines = v.clipOutlines();
  ASSERT_FALSE(outlines.empty());
  const vRect r = v.clientRect(v.model().getItems()[0]);
  EXPECT_EQ(outlines[0][1].x, r.right - 1 - r.width() / 8 + 11) << "k = trunc((100/30 - 1) * 5)";
  EXPECT_EQ(outlines[0][2].y, r.top + r.height() / 8 - 11);

  // A window smaller than a card, inside it.
  v.zoomSteps().index = 7;
  v.applyZoom();
  port.client = {40, 30};
  port.scroll = {central->x + 230 + 40, central->y + 20};
  const std::vector<CSchemeItem*> shown = v.visibleCards();
  EXPECT_NE(std::find(shown.begin(), shown.end(), central), shown.end());
}

// A right or left press selects the card under it (and deselects the
// others); a double click on empty space deselects and builds nothing, on
// the central card it only selects; "инфо" shows the card's texts.
TEST_F(SchemeView, MouseOnTheCards) {
  source.script[RQ_GETDOCLINKSWITHSELF].reset(linksAnswer(links()));
  CSchemeView& v = make();
  v.buildFromDocument(module.get(), 1000);
  port.scroll = {0, 0};
  port.client = {3000, 3000};
  auto pointOf = [&](int32_t doc, int32_t dx, int32_t dy) {
    const vRect r = v.clientRect(*v.model().findItem({7, doc}));
    return vPoint{r.left + dx, r.top + dy};
  };
  EXPECT_FALSE(v.isCommandEnabled(cmdSchemeGoTo));
  v.buttonDown(pointOf(1001, 30, 50));
  EXPECT_EQ(v.model().findItem({7, 1001})->selected, 1);
  EXPECT_TRUE(v.isCommandEnabled(cmdSchemeGoTo));
  v.buttonDown(pointOf(1004, 30, 50));
  EXPECT_EQ(v.model().findItem({7, 1001})->selected, 0);
  EXPECT_EQ(v.model().findItem({7, 1004})->selected, 1);
  EXPECT_EQ(v.toolAt(pointOf(1004, 5, 5)),
            int32_t(v.model().findItem({7, 1004}) - v.model().getItems().data()));
  EXPECT_EQ(vFromCp1251(v.toolText(v.toolAt(pointOf(1004, 5, 5))).c_str()), "Отменяет");
  EXPECT_EQ(v.toolAt({2990, 2990}), -1);

  // Empty space: every card deselected, nothing asked.
  const size_t asked = source.requests.size();
  v.doubleClick({2990, 2990});
  EXPECT_FALSE(v.isCommandEnabled(cmdSchemeGoTo));
  v.doubleClick(pointOf(1000, 30, 50));
  EXPECT_EQ(v.model().findItem({7, 1000})->selected, 1);
  EXPECT_EQ(source.requests.size(), asked);
  EXPECT_FALSE(v.isLoading());

  // The help cursor over "инфо" and its box.
  EXPECT_TRUE(v.setCursorAt(pointOf(1004, 95, 10)));
  EXPECT_EQ(port.helpCursors, 1);
  EXPECT_FALSE(v.setCursorAt(pointOf(1004, 30, 60)));
  v.buttonDown(pointOf(1004, 95, 10));
  v.buttonUp(pointOf(1004, 96, 12));
  ASSERT_EQ(port.boxes.size(), 1u);
  EXPECT_EQ(port.boxes[0], "Название документа: \"Отменяет\".\nТип ссылки: \"отменяет\".");
}

// The keys scroll; vertical scrolling lets the legend follow, at most 2
// pixels a step after a first jump to 10 short of the position.
TEST_F(SchemeView, KeysScrollAndTheLegendFollows) {
  std::vector<Link> many = links();
  for (int32_t i = 0; i < 40; ++i)
    many.push_back({7, uint32_t(1100 + i), 2, 0, "Отменяет", vDateTime(2000 + i % 30, 1, 1)});
  source.script[RQ_GETDOCLINKSWITHSELF].reset(linksAnswer(many));
  CSchemeView& v = make();
  v.buildFromDocument(module.get(), 1000);
  port.client = {400, 300};
  v.updateScrollSizes();
  port.scroll = {0, 0};
  EXPECT_EQ(port.page, (vPoint{640, 500}));
  EXPECT_EQ(port.line, (vPoint{64, 50}));
  v.onKey(CSchemeView::keyDown, false);
  EXPECT_EQ(port.scroll, (vPoint{0, 50}));
  EXPECT_EQ(port.timers[CSchemeView::timerFollow], 1000);
  v.onKey(CSchemeView::keyPageDown, false);
  EXPECT_EQ(port.scroll.y, 550);
  v.onKey(CSchemeView::keyRight, false);
  EXPECT_EQ(port.scroll.x, 64);
  v.onKey(CSchemeView::keyHome, false);
  EXPECT_EQ(port.scroll, (vPoint{64, 0}));
  v.onKey(CSchemeView::keyEnd, true);
  EXPECT_EQ(port.scroll, (vPoint{port.total.x - 400, port.total.y - 300}));
  v.onKey(CSchemeView::keyHome, true);
  EXPECT_EQ(port.scroll, (vPoint{0, 0}));
  port.scroll = {0, 100};
  v.onTimer(CSchemeView::timerFollow);
  vFakeDraw dc;
  v.drawLegend(dc);
  EXPECT_EQ(opsOf(dc, vFakeDraw::Op::opText)[0].rect.top, 5 + 92) << "jumped to 90, then 2";
  EXPECT_EQ(port.timers[CSchemeView::timerFollow], 20);
  // Esc closes the window only when the option says so.
  EXPECT_FALSE(v.onKey(CSchemeView::keyEscape, false));
  port.escCloses = true;
  EXPECT_FALSE(v.onKey(CSchemeView::keyEscape, false)) << "no host window";
}

// The settings: after OK the module choices apply; the dialog's model
// writes the link types' choices into the profile.
TEST_F(SchemeView, SettingsApplyAfterOk) {
  source.script[RQ_GETDOCLINKSWITHSELF].reset(linksAnswer(links()));
  vIniFile profile((scratch.path() + "/vlaw.ini").c_str());
  shell->profile = &profile;
  CSchemeView& v = make();
  v.buildFromDocument(module.get(), 1000);
  ASSERT_TRUE(v.model().findItem({8, 2001}));
  port.settings = [&](vInfoModule* central, std::vector<vModuleFlag>& flags) {
    EXPECT_EQ(central, module.get());
    CSchemeSettings dialog(central, flags);
    const auto rows = dialog.modules();
    EXPECT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0].central);
    dialog.checkModule(8, false);
    const auto types = dialog.linkTypes();
    EXPECT_EQ(types.size(), 3u);
    EXPECT_EQ(vFromCp1251(types[0].text.c_str()), "ссылается на (упоминается в)");
    dialog.checkLinkType(2, false);
    dialog.setColour(1, 0x123456);
    dialog.save();
    return true;
  };
  v.onCommand(cmdSchemeSettingsMenu);
  EXPECT_EQ(port.settingsRuns, 1);
  EXPECT_EQ(v.model().findItem({8, 2001}), nullptr) << "module 8 off";
  EXPECT_EQ(v.model().findItem({7, 1004}), nullptr) << "\"отменяет\" off";
  EXPECT_EQ(profile.getString("LinkType", "LinkType7.2"), vString("0"));
  EXPECT_EQ(profile.getString("LinkColor", "LinkColor7.1"), vString("1193046"));
  EXPECT_EQ(profile.getString("LinkType", "LinkType7.0"), vString("1"));
}
