// "Показать страницы" in a document pane: the text is paginated on the
// default paper and its page ends marked; off takes the marks away; the
// settings keep the switch; without paper nothing changes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "docwindows/vdoctextedit.h"
#include "docwindows/vmoduletextdescriptor.h"
#include "docwindows/vtextloader.h"
#include "docwindows/vtextrenderer.h"
#include "common/fake_view_host.h"
#include "docwindows_test_util.h"
#include "foundation/vstream.h"
#include "view/vobject.h"
#include "view/vprint.h"
#include "view/vviewsettings.h"

using namespace docwindows_test;

namespace {

// Paper of 200 x 100 screen pixels without margins.
struct SmallPaper : vPrintTarget {
  SmallPaper() {
    dc = &draw;
    dpiX = dpiY = screenDpiX = 96;
    pageSize = paperSize = {200, 100};
    preview = true;
  }
  vFakeDraw draw{true};
};
std::unique_ptr<vPrintTarget> smallPaper() {
  return std::make_unique<SmallPaper>();
}

std::string document() {
  std::string html = "<!><HTML><BODY>";
  for (int i = 1; i <= 30; ++i)
    html += "<P><A NAME=\"l" + std::to_string(i) + "\"></A>line " + std::to_string(i) +
            " with some words to wrap over the narrow pane</P>";
  return html + "</BODY></HTML>";
}

class RendererPages : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = theViewSettings;
    settings.margins = {};
    settings.colontitle.setOffset(0, true);
    settings.colontitle.setOffset(0, false);
    theViewSettings = &settings;
    vViewEnv().makePrintTarget = smallPaper;
    pane.width = 200;
    const std::string html = document();
    vMemStream text(4096, 4096);
    text.writeBlock(html.data(), uint32_t(html.size()));
    auto* params = new vPrmList;
    params->add(new vPrm(int32_t(1000)));
    d = std::make_unique<vModuleTextDescriptor>(nullptr, vkDocText, params);
    pane.shown = d.get();
    d->showFromStream(&pane, &text);
  }
  void TearDown() override {
    d.reset();
    vViewEnv().makePrintTarget = nullptr;
    theViewSettings = saved;
  }
  vTextRenderer& r() { return *static_cast<vTextRenderer*>(d->renderer()); }
  int softBreaks() {
    int n = 0;
    for (int32_t i = 0; i < r().paragraphCount(); ++i)
      for (int32_t k = 0; k < r().paragraph(i)->getChildCount(); ++k) {
        vElement* e = r().paragraph(i)->getChild(k);
        n += e->getType() == etPageBreak && !static_cast<vPageBreak*>(e)->isHard();
      }
    return n;
  }
  std::string texts() {
    std::string s;
    for (int32_t i = 0; i < r().paragraphCount(); ++i) s += textOf(r().paragraph(i)) + "|";
    return s;
  }
  void checkTops() {
    for (int32_t i = 1; i < r().paragraphCount(); ++i)
      EXPECT_EQ(r().paragraph(i)->getTop(),
                r().paragraph(i - 1)->getTop() + r().paragraph(i - 1)->getHeight())
          << i;
  }

  vViewSettings* saved = nullptr;
  vViewSettings settings;
  FakePane pane;
  std::unique_ptr<vModuleTextDescriptor> d;
};

} // namespace

TEST_F(RendererPages, PageModeMarksThePageEndsAndTakesThemAway) {
  ASSERT_EQ(r().paragraphCount(), 30);
  const std::string before = texts();
  const int32_t heightBefore = r().getTotalHeight();
  ASSERT_TRUE(r().setPageMode(true));
  EXPECT_TRUE(r().isPageMode());
  EXPECT_EQ(settings.showPages, 1);
  const int32_t pages = r().pageCount();
  EXPECT_GT(pages, 3);
  EXPECT_EQ(softBreaks(), pages - 1) << "a mark at every page's end but the last";
  EXPECT_EQ(r().paragraphCount(), 30);
  EXPECT_GT(r().getTotalHeight(), heightBefore) << "the marks take room";
  checkTops();

  // Again (as after the back links came): the same pages, no marks twice.
  ASSERT_TRUE(r().setPageMode(true));
  EXPECT_EQ(r().pageCount(), pages);
  EXPECT_EQ(softBreaks(), pages - 1);

  ASSERT_TRUE(r().setPageMode(false));
  EXPECT_FALSE(r().isPageMode());
  EXPECT_EQ(settings.showPages, 0);
  EXPECT_EQ(softBreaks(), 0);
  EXPECT_EQ(r().pageCount(), 0);
  EXPECT_EQ(texts(), before);
  EXPECT_EQ(r().getTotalHeight(), heightBefore);
  checkTops();

  // On again, then the renderer goes while the pages are shown.
  ASSERT_TRUE(r().setPageMode(true));
  d.reset();
}

TEST_F(RendererPages, WithoutPaperNothingChanges) {
  vViewEnv().makePrintTarget = nullptr;
  EXPECT_FALSE(r().setPageMode(true));
  EXPECT_FALSE(r().isPageMode());
  EXPECT_EQ(softBreaks(), 0);
  EXPECT_EQ(settings.showPages, 0);
}

// A text that arrives while the settings show pages opens with its pages.
TEST_F(RendererPages, ATextOpensPaginatedWhenTheSettingsShowPages) {
  settings.showPages = 1;
  vRegisterTextLoaders();
  ScriptedSource source;
  std::unique_ptr<vInfoModule> module = scriptedModule(source, 7);
  source.script[vkDocText].reset(rawTextAnswer(document(), 200));
  auto* params = new vPrmList;
  params->add(new vPrm(int32_t(1000)));
  FakePane loaded;
  loaded.width = 200;
  vModuleTextDescriptor text(module.get(), vkDocText, params);
  loaded.shown = &text;
  text.show(&loaded, false);
  auto& got = *static_cast<vTextRenderer*>(text.renderer());
  ASSERT_TRUE(got.isComplete());
  EXPECT_TRUE(got.isPageMode());
  EXPECT_GT(got.pageCount(), 3);
}

TEST_F(RendererPages, PageIndicatorNamesThePageAtTheTop) {
  vString text;
  EXPECT_FALSE(r().pageIndicator(text)) << "not in page mode";
  ASSERT_TRUE(r().setPageMode(true));
  const int32_t pages = r().pageCount();
  ASSERT_GT(pages, 1);
  // "% d": a blank before the count, as the status bar has always shown it.
  auto expected = [&](int32_t page) {
    return vToCp1251("Страница ") + std::to_string(page) + vToCp1251(" из ") + " " +
           std::to_string(pages);
  };
  ASSERT_TRUE(r().pageIndicator(text));
  EXPECT_EQ(std::string(text.c_str()), expected(1));
  r().setScrollY(r().paragraph(r().paragraphCount() - 1)->getTop());
  ASSERT_TRUE(r().pageIndicator(text));
  EXPECT_EQ(std::string(text.c_str()), expected(pages));
  ASSERT_TRUE(r().setPageMode(false));
  EXPECT_FALSE(r().pageIndicator(text));
}

// A text taken into editing loses its page-end marks (they would be saved
// with it); the settings keep showing pages for the texts that are read.
TEST_F(RendererPages, EditingTakesThePageMarksOut) {
  FakeViewHost canvas({200, 400});
  const std::string before = texts();
  ASSERT_TRUE(r().setPageMode(true));
  ASSERT_GT(softBreaks(), 0);
  vDocTextEditView view(&canvas, r());
  EXPECT_FALSE(r().isPageMode());
  EXPECT_EQ(softBreaks(), 0);
  EXPECT_EQ(texts(), before);
  EXPECT_EQ(settings.showPages, 1);
}
