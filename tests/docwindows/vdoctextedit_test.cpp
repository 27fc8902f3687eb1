// The text of a document window edited in place: the base view's edits land
// in the text pane renderer's paragraphs, the pane's link edits are steps of
// the same undo, the pane's modified mark follows (also after a save), the
// paragraphs go back to the renderer (or stay with the view when the
// renderer goes first), and over the sample base an edited text is saved
// (26) and read back by the next editor.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "connect/docserver_fixture.h"
#include "connect/vanswerbridge.h"
#include "docwindows/vdocedit.h"
#include "docwindows/vdoctextedit.h"
#include "docwindows/vmoduletextdescriptor.h"
#include "docwindows/vrutownd.h"
#include "docwindows/vtextloader.h"
#include "docwindows/vtextrenderer.h"
#include "common/fake_view_host.h"
#include "docwindows_test_util.h"
#include "foundation/vstream.h"
#include "view/vtextrun.h"
#include "window_port.h"

using namespace docwindows_test;

namespace {

// The editor canvas of the tests.
struct EditCanvas : FakeViewHost {
  EditCanvas() : FakeViewHost({600, 400}) {}
};

class MarkPane : public FakePane {
 public:
  void paneModified(bool on) override { marks.push_back(on); }
  std::vector<bool> marks;
};

// A text of module 7 shown from a stream in an editing pane.
struct Shown {
  ScriptedSource source;
  std::unique_ptr<vInfoModule> own = scriptedModule(source, 7);
  MarkPane pane;
  std::unique_ptr<vModuleTextDescriptor> d;
  explicit Shown(const std::string& html) {
    vMemStream text(4096, 4096);
    text.writeBlock(html.data(), uint32_t(html.size()));
    auto* params = new vPrmList;
    params->add(new vPrm(int32_t(1000)));
    d = std::make_unique<vModuleTextDescriptor>(own.get(), vkDocText, params);
    pane.shown = d.get();
    pane.editing = true;
    d->showFromStream(&pane, &text);
  }
  vTextRenderer& r() { return *static_cast<vTextRenderer*>(d->renderer()); }
  std::string texts() {
    std::string out;
    for (int32_t i = 0; i < r().paragraphCount(); ++i)
      out += (i ? "|" : "") + textOf(r().paragraph(i));
    return out;
  }
};

const char* kText =
    "<!><HTML><BODY><P><A NAME=\"l1\"></A>Body text</P>"
    "<P><A NAME=\"l2\"></A>See <A HREF=\"/8/55\" TYPE=2>the law</A></P></BODY></HTML>";

void type(vView& v, const char* text) {
  for (const char* c = text; *c; ++c) ASSERT_TRUE(v.typeChar(uint8_t(*c), 0)) << *c;
}

int linksIn(vParagraph* p) {
  int n = 0;
  for (int32_t k = 0; k < p->getChildCount(); ++k) n += p->getChild(k)->getLink() ? 1 : 0;
  return n;
}

vTextPos linkOf(vParagraph* p) {
  vTextPos pos;
  pos.setParagraph(p);
  for (int32_t k = 0; k < p->getChildCount(); ++k)
    if (p->getChild(k)->getLink()) pos.set(p->getChild(k), 0);
  return pos;
}

} // namespace

TEST(DocTextEdit, KeysEditTheRenderersTextAndUndoTakesTheMarkOff) {
  Shown s(kText);
  ASSERT_EQ(s.texts(), "Body text|See the law");
  EditCanvas canvas;
  vDocTextEditView view(&canvas, s.r());
  EXPECT_EQ(view.paragraphCount(), 2);
  EXPECT_EQ(s.r().editor(), &view);
  EXPECT_FALSE(s.r().hasPendingLayout());

  // The caret starts at the beginning of the text.
  type(view, "New ");
  EXPECT_EQ(s.texts(), "New Body text|See the law") << "the renderer sees each key";
  EXPECT_EQ(s.pane.marks.front(), true);
  ASSERT_TRUE(view.typeChar('\r', 0));
  EXPECT_EQ(s.texts(), "New |Body text|See the law") << "Enter splits the paragraph";
  ASSERT_TRUE(view.typeChar(8, 0));
  EXPECT_EQ(s.texts(), "New Body text|See the law") << "Backspace joins them again";
  // The tops follow one another in the shared list.
  for (int32_t k = 1; k < s.r().paragraphCount(); ++k)
    EXPECT_EQ(s.r().paragraph(k)->getTop(),
              s.r().paragraph(k - 1)->getTop() + s.r().paragraph(k - 1)->getHeight());

  // Each key is one step; undone to the text as shown, the mark goes.
  s.pane.marks.clear();
  while (view.undoCount() > 0) view.undo();
  EXPECT_EQ(s.texts(), "Body text|See the law");
  ASSERT_FALSE(s.pane.marks.empty());
  EXPECT_EQ(s.pane.marks.back(), false);
}

TEST(DocTextEdit, LinkEditsAreStepsOfTheTextsUndo) {
  Shown s(kText);
  EditCanvas canvas;
  vDocTextEditView view(&canvas, s.r());
  type(view, "A");
  vParagraph* second = s.r().paragraph(1);
  ASSERT_EQ(linksIn(second), 1);
  s.r().setActiveLink(linkOf(second));
  ASSERT_TRUE(s.r().deleteLink());
  EXPECT_EQ(linksIn(s.r().paragraph(1)), 0);
  EXPECT_TRUE(s.r().canUndo());

  // Ctrl+Z (the view's undo) takes the link's removal back first, then the
  // key; the renderer's own undo is the same list.
  view.undo();
  EXPECT_EQ(linksIn(s.r().paragraph(1)), 1) << "the link is back";
  EXPECT_EQ(s.texts(), "ABody text|See the law") << "the key stays";
  s.pane.marks.clear();
  ASSERT_TRUE(s.r().undo());
  EXPECT_EQ(s.texts(), "Body text|See the law");
  EXPECT_EQ(s.pane.marks, std::vector<bool>{false});
  EXPECT_FALSE(s.r().undo()) << "nothing left";
}

TEST(DocTextEdit, AfterASaveUndoUnmarksOnlyAtTheSavedText) {
  Shown s(kText);
  EditCanvas canvas;
  vDocTextEditView view(&canvas, s.r());
  type(view, "ab");
  view.markSaved();
  type(view, "c");
  s.pane.marks.clear();
  view.undo();
  EXPECT_EQ(s.texts(), "abBody text|See the law");
  EXPECT_EQ(s.pane.marks, std::vector<bool>{false}) << "back at the saved text";
  view.undo();
  EXPECT_EQ(s.pane.marks, (std::vector<bool>{false, true})) << "older than the saved text";
  // A new edit after the save marks the pane again.
  type(view, "x");
  EXPECT_EQ(s.pane.marks.back(), true);
}

TEST(DocTextEdit, TheParagraphsGoBackOrStayWithTheView) {
  {
    // The view goes first: the renderer keeps the edited text and lays it
    // out again itself.
    Shown s(kText);
    {
      EditCanvas canvas;
      vDocTextEditView view(&canvas, s.r());
      type(view, "Z");
    }
    EXPECT_EQ(s.r().editor(), nullptr);
    EXPECT_EQ(s.texts(), "ZBody text|See the law");
    EXPECT_TRUE(s.r().hasPendingLayout());
    s.r().layoutAll();
    EXPECT_GT(s.r().getTotalHeight(), 0);
  }
  {
    // The renderer goes first (its descriptor released it): the view keeps
    // and later deletes the paragraphs (checked by the address sanitizer).
    Shown s(kText);
    EditCanvas canvas;
    vDocTextEditView view(&canvas, s.r());
    type(view, "Y");
    s.d->releaseRenderer();
    EXPECT_EQ(view.renderer(), nullptr);
    EXPECT_EQ(view.paragraphCount(), 2);
    type(view, "W");
  }
  {
    // An empty text gets a paragraph to type into.
    Shown s("<!><HTML><BODY></BODY></HTML>");
    EditCanvas canvas;
    vDocTextEditView view(&canvas, s.r());
    type(view, "first");
    EXPECT_EQ(s.texts(), "first");
  }
}

// ------------------------------------------------------------ sample base

namespace {

using namespace docserver_test;

using Port = WindowPort;

std::unique_ptr<vViewDescriptor> textOf(vInfoModule* m, int32_t n) {
  auto* params = new vPrmList;
  params->add(new vPrm(n));
  params->add(new vPrm(""));
  return std::make_unique<vModuleTextDescriptor>(m, uint8_t(vkDocText), params);
}

struct Window {
  Port port;
  CrutoWnd core{port};
  Window() { port.window = &core; }
  vTextRenderer* text() {
    vHistoryEntry* e = core.currentEntry();
    vViewDescriptor* d = e ? e->find(vkDocText) : nullptr;
    auto* r = d ? dynamic_cast<vTextRenderer*>(d->renderer()) : nullptr;
    return r && r->isComplete() && r->paragraphCount() > 0 ? r : nullptr;
  }
  bool open(vInfoModule* m, int32_t n, bool edit) {
    if (!core.initialize(textOf(m, n), edit)) return false;
    return vPumpAnswersUntil([&] { return text() != nullptr || !port.boxes.empty(); }, 30000);
  }
};

class DocTextEditRoads : public ModuleRoadsTest {
 protected:
  void SetUp() override {
    if (showcaseBase().empty()) {
      GTEST_FAIL() << "the sample base tool failed";
    }
    vRegisterTextLoaders();
    vForgetVisitedDocuments();
    setUpModuleRoads(copyShowcase);
  }
};

} // namespace

TEST_F(DocTextEditRoads, TypedTextIsSavedAndReadBackByTheNextEditor) {
  for (vInfoModule* m : {nearModule.get(), farModule}) {
    SCOPED_TRACE(m == nearModule.get() ? "in process" : "document server");
    constexpr int32_t kDoc = 1000;
    Window a;
    ASSERT_TRUE(a.open(m, kDoc, true));
    ASSERT_TRUE(a.port.boxes.empty()) << a.port.boxes[0];
    EXPECT_TRUE(a.core.isEditingDocument(int32_t(m->getId()), kDoc));
    EXPECT_FALSE(a.core.isEditingDocument(int32_t(m->getId()), kDoc + 1));
    vTextRenderer* r = a.text();
    const std::string first = textOf(r->paragraph(0));

    // Typing in the pane marks the window; F2 saves the typed text.
    EditCanvas canvas;
    auto view = std::make_unique<vDocTextEditView>(&canvas, *r);
    const std::string typed = vToCp1251("Правка ");
    type(*view, typed.c_str());
    EXPECT_EQ(textOf(r->paragraph(0)), typed + first);
    EXPECT_EQ(vFromCp1251(a.core.statusText(59142).c_str()).rfind("Стр.1 : Кол.", 0), 0u);
    EXPECT_TRUE(a.core.isModified());
    EXPECT_EQ(a.core.title().right(2).compare(" *"), 0) << a.core.title().c_str();
    ASSERT_TRUE(a.core.onCommand(cmdSave));
    ASSERT_TRUE(vPumpAnswersUntil([&] { return a.core.editSession()->inFlight() == 0; }, 30000));
    // The one box says where the edit went.
    ASSERT_EQ(a.port.boxes.size(), 1u);
    EXPECT_EQ(a.port.boxes[0].rfind("Изменения сохранены", 0), 0u) << a.port.boxes[0];
    EXPECT_FALSE(a.core.isModified());
    // Undo past the saved text marks the window again.
    view->undo();
    EXPECT_TRUE(a.core.isModified());
    type(*view, " ");
    EXPECT_EQ(textOf(r->paragraph(0)), typed + first);

    // Closing A without saving again unlocks; the next editor reads the
    // saved text.
    view.reset();
    a.port.answer = vIdNo;
    EXPECT_EQ(a.core.queryClose(a.core.isModified()), 0);
    ASSERT_TRUE(vPumpAnswersUntil([&] { return a.port.closes == 1; }, 30000));
    Window c;
    ASSERT_TRUE(c.open(m, kDoc, true));
    ASSERT_TRUE(c.port.boxes.empty()) << c.port.boxes[0];
    EXPECT_EQ(textOf(c.text()->paragraph(0)), typed + first);
    EXPECT_EQ(c.core.queryClose(false), 0);
    ASSERT_TRUE(vPumpAnswersUntil([&] { return c.port.closes == 1; }, 30000));
  }
}
