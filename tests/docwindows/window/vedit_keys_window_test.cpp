// The text operations of an edited document by their keys, pressed by place
// on the keyboard in the us and the ru layout, in an edit window of the main
// window over the sample base, in process and through the document server:
// Alt+W takes the blanks out of the selection, Ctrl+M re-wraps a long
// monospaced line to 66 columns, Alt+Up and Alt+Down put the selection
// in capital and small letters. "Установить поле карты" of the editing menu,
// walked by keys, gives the selected text to the card field's dialog and
// the field takes its answer; every marker of the field in the text shows
// the new value.
#include <wx/aui/auibook.h>
#include <wx/aui/tabmdi.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/scratch_frame.h"
#include "connect/docserver_fixture.h"
#include "docwindows/docwindows_test_util.h"
#include "docwindows/vcardfromtext.h"
#include "docwindows/vdocedit.h"
#include "docwindows/vdoctextedit.h"
#include "docwindows/vmoduletextdescriptor.h"
#include "docwindows/vtextloader.h"
#include "docwindows/vwxdocpane.h"
#include "docwindows/vwxdoctextedit.h"
#include "docwindows/vwxdocwindow.h"
#include "foundation/vcodepage.h"
#include "foundation/vstream.h"
#include "shell/vwxoptions.h"
#include "shell/window/wxapp_once.h"
#include "shell/window/wxwait.h"
#include "shell/window/wxxkeys.h"
#include "common/wxlayout.h"
#include "storage/vscard.h"
#include "storage/vsfieldvalue.h"
#include "view/vobject.h"
#include "view/vparagraph.h"
#include "view/vviewsettings.h"

using namespace docserver_test;
using namespace docwindows_test;
using wxtest::XKeys;

namespace {

constexpr int32_t kDoc = 1000;
// X key codes of the arrows.
constexpr unsigned kUp = 111, kDown = 116;

std::unique_ptr<vViewDescriptor> textOf(vInfoModule* m) {
  auto* params = new vPrmList;
  params->add(new vPrm(kDoc));
  params->add(new vPrm(""));
  return std::make_unique<vModuleTextDescriptor>(m, uint8_t(vkDocText), params);
}

class EditKeysUi : public ModuleRoadsTest {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(wxtest::start()); }
  void SetUp() override {
    setUpModuleRoads(copyBase);
    if (HasFatalFailure()) return;
    vRegisterTextLoaders();
    vForgetVisitedDocuments();
    shell.answer = [](uint32_t) { return int32_t(vIdNo); };
    ASSERT_NO_FATAL_FAILURE(shell.open(scratch->file(".")));
    frame = shell.frame;
    // The user's view settings, as the program loads them at its start;
    // the other tests go on without them.
    settingsBefore = theViewSettings;
    LoadOptionsViewSettings(*shell.profile);
  }
  void TearDown() override {
    theViewSettings = settingsBefore;
    wxtest::setLayout("us");
    shell.close();
    ModuleRoadsTest::TearDown();
  }
  // The edit window of the document, its text in the editor.
  vDocTextEditView* edit(vInfoModule* m, CChildTxtFrame*& window,
                         const vDocWindowDialogs& dialogs = {}) {
    window = vOpenDocumentWindow(*frame, textOf(m), true, "", {}, dialogs);
    if (!window) return nullptr;
    CDocTextEditor* editor = nullptr;
    wxtest::waitUntil(
        [&] {
          CDocPane* pane = window->pane(vkDocText);
          editor = pane ? pane->textEditor() : nullptr;
          return window->core().editSession() && window->core().editSession()->card() && editor &&
                 editor->editView() && editor->window()->IsShownOnScreen();
        },
        30000);
    if (!editor || !editor->editView()) return nullptr;
    editor->window()->SetFocus();
    wxtest::waitUntil([&] { return wxWindow::FindFocus() == editor->window(); });
    return editor->editView();
  }
  // The text replaced by lines typed into it, the first `monospaced` of
  // them preformatted.
  static void setText(vDocTextEditView& v, std::initializer_list<const char*> lines,
                      int32_t monospaced = 0) {
    v.selectAll();
    v.deleteSelection();
    bool first = true;
    for (const char* line : lines) {
      if (!first) v.typeChar('\r', 0);
      first = false;
      for (unsigned char c : cp(line)) v.typeChar(c, 0);
    }
    if (monospaced > 0) {
      select(v, 0, monospaced - 1);
      v.setParagraphStyle(theViewSettings->styleOf(6));
    }
    v.clearSelection();
  }
  static void select(vDocTextEditView& v, int32_t first, int32_t last) {
    vTextPos a, b;
    a.setParagraph(v.paragraphAt(first));
    v.paragraphAt(first)->positionAtChar(&a, 0);
    b.setParagraph(v.paragraphAt(last));
    vString text;
    v.paragraphAt(last)->getText(text, false);
    v.paragraphAt(last)->positionAtChar(&b, text.getLength());
    v.setSelection(a, b);
    v.setAnchor(a);
  }
  static std::string texts(vDocTextEditView& v) {
    std::string out;
    for (int32_t i = 0; i < v.paragraphCount(); ++i) {
      vString t;
      v.paragraphAt(i)->getText(t, false);
      out += "[" + vFromCp1251(t.c_str()) + "]";
    }
    return out;
  }

  wxtest::ScratchFrame shell;
  CMainFrame* frame = nullptr;
  vViewSettings* settingsBefore = nullptr;
};

} // namespace

TEST_F(EditKeysUi, TextOperationsByTheirKeysInBothLayoutsOnBothRoads) {
  XKeys keys;
  if (!keys.ok()) GTEST_SKIP() << "no X test extension";
  for (vInfoModule* m : {nearModule.get(), farModule}) {
    SCOPED_TRACE(m == farModule ? "document server" : "in process");
    CChildTxtFrame* window = nullptr;
    vDocTextEditView* v = edit(m, window);
    ASSERT_NE(v, nullptr);
    for (const char* layout : {"us", "ru"}) {
      SCOPED_TRACE(layout);
      ASSERT_TRUE(wxtest::setLayout(layout));
      const struct {
        std::initializer_list<const char*> lines;
        int32_t monospaced, first, last;
        std::initializer_list<unsigned> chord;
        const char* after;
      } cases[] = {
          {{"Слово Один", "конец"}, 0, 0, 0, {XKeys::alt, kUp}, "[СЛОВО ОДИН][конец]"},
          {{"Слово Один", "конец"}, 0, 0, 0, {XKeys::alt, kDown}, "[слово один][конец]"},
          {{"а б  в", "конец"}, 0, 0, 0, {XKeys::alt, XKeys::w}, "[абв][конец]"},
      };
      for (const auto& c : cases) {
        setText(*v, c.lines, c.monospaced);
        select(*v, c.first, c.last);
        const std::string before = texts(*v);
        wxtest::InputTaken taken;
        keys.chord(c.chord);
        taken.wait(int(c.chord.size()), 0);
        EXPECT_TRUE(wxtest::waitUntil([&] { return texts(*v) == c.after; }, 5000))
            << before << " -> " << texts(*v);
      }
      // Ctrl+M: a monospaced line of 86 columns re-wrapped to 66, its
      // words kept.
      std::string line;
      for (int i = 0; i < 14; ++i) line += i ? " слово" : "слово";
      setText(*v, {line.c_str(), "конец"}, 1);
      select(*v, 0, 0);
      const int32_t count = v->paragraphCount();
      {
        wxtest::InputTaken taken;
        keys.chord({XKeys::control, XKeys::m});
        taken.wait(2, 0);
      }
      ASSERT_TRUE(wxtest::waitUntil([&] { return v->paragraphCount() == count + 1; }, 5000))
          << texts(*v);
      std::string words;
      for (int32_t i = 0; i < 2; ++i) {
        vString t;
        v->paragraphAt(i)->getText(t, false);
        EXPECT_LE(t.getLength(), 66) << i;
        for (const char* c = t.c_str(); *c; ++c)
          if (*c != ' ' || (!words.empty() && words.back() != ' ')) words += *c;
        words += ' ';
      }
      EXPECT_EQ(vFromCp1251(words.c_str()), line + " ");
    }
    // The window goes ("No" to its save question) and gives the lock back.
    wxtest::setLayout("us");
    shell.clickTabClose(window);
    ASSERT_TRUE(wxtest::waitUntil([&] { return frame->children()->GetPageCount() == 0; }, 30000));
  }
}

// The texts a field marker of the paragraph shows, joined by "|" (the
// markers one after the other, "#" before each).
std::string markerTexts(vParagraph* p, int32_t fieldId) {
  std::string out;
  for (vElement* e = p->nextOfType(nullptr, etFieldAnchor); e;
       e = p->nextOfType(e, etFieldAnchor)) {
    auto* marker = static_cast<vFieldAnchor*>(e);
    if (marker->getFieldNumber() != fieldId) continue;
    std::vector<vString> texts;
    p->getFieldValues(marker, texts);
    out += "#";
    for (size_t i = 0; i < texts.size(); ++i) out += (i ? "|" : "") + vFromCp1251(texts[i].c_str());
  }
  return out;
}

TEST_F(EditKeysUi, TheEditingMenuSetsACardFieldFromTheSelectedText) {
  XKeys keys;
  if (!keys.ok()) GTEST_SKIP() << "no X test extension";
  std::vector<std::string> asked;
  int32_t answer = cfaFill;
  vDocWindowDialogs dialogs;
  dialogs.cardField = [&](wxWindow*, vCardFieldAsk& ask) {
    asked.push_back(vFromCp1251(ask.fieldName.c_str()) + ": " + vFromCp1251(ask.newText.c_str()));
    return answer;
  };
  CChildTxtFrame* window = nullptr;
  vDocTextEditView* v = edit(farModule, window, dialogs);
  ASSERT_NE(v, nullptr);
  wxWindow* editor = window->pane(vkDocText)->textEditor()->window();
  bool opened = false;
  editor->Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& e) {
    opened = true;
    e.Skip();
  });
  // "Заполнить поле" sets the value; "Установить связь" also puts a marker
  // of the field at the caret. Either way every marker of the field in the
  // text shows the new value.
  for (const int32_t chosen : {int32_t(cfaFill), int32_t(cfaLink)}) {
    SCOPED_TRACE(chosen == cfaFill ? "fill" : "link");
    answer = chosen;
    asked.clear();
    opened = false;
    vsFieldValue* value = window->core().editSession()->card()->getValues().findByField(9);
    ASSERT_NE(value, nullptr);
    vSetCardValueText(*value, vString(cp("1").c_str()));
    setText(*v, {"Закон № 15-ФЗ", "конец"});
    // A marker of the number at the end of the second line, showing the
    // number as it was.
    vTextPos m;
    m.setParagraph(v->paragraphAt(1));
    v->paragraphAt(1)->positionAtChar(&m, 5);
    v->setAnchor(m);
    v->insertField(9, cp("1").c_str(), "");
    ASSERT_EQ(markerTexts(v->paragraphAt(1), 9), "#1");
    vTextPos a, b;
    a.setParagraph(v->paragraphAt(0));
    v->paragraphAt(0)->positionAtChar(&a, 6);
    b.setParagraph(v->paragraphAt(0));
    v->paragraphAt(0)->positionAtChar(&b, 13);
    v->setSelection(a, b);
    v->setAnchor(b);
    // The menu by Shift+F10; from its end: "Орфография", then the card's
    // fields, whose fourth is "Номер документа" (after the name, the kind
    // and the authority).
    const std::vector<std::vector<unsigned>> walk = {{kUp},   {kUp},   {114 /* Right */}, {kDown},
                                                     {kDown}, {kDown}, {36 /* Return */}};
    size_t next = 0;
    wxTimer poll;
    poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      if (!opened || next >= walk.size()) return;
      if (walk[next].size() == 1) keys.chord({walk[next][0]});
      ++next;
    });
    poll.Start(250);
    keys.chord({XKeys::shift, 76 /* F10 */});
    EXPECT_TRUE(wxtest::waitUntil([&] { return !asked.empty(); }, 15000));
    poll.Stop();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "Номер документа: № 15-ФЗ");
    ASSERT_EQ(value->getCount(), 1);
    EXPECT_EQ(vFromCp1251(value->getValue(0).c_str()), "№ 15-ФЗ");
    EXPECT_EQ(markerTexts(v->paragraphAt(1), 9), "#№ 15-ФЗ") << "the marker shown before";
    EXPECT_EQ(markerTexts(v->paragraphAt(0), 9), chosen == cfaLink ? "#№ 15-ФЗ" : "");
    EXPECT_TRUE(value->isLinked()) << "shown in the text";
  }
  // The text is marked changed; the window goes without saving.
  EXPECT_TRUE(window->core().isModified());
  shell.clickTabClose(window);
  ASSERT_TRUE(wxtest::waitUntil([&] { return frame->children()->GetPageCount() == 0; }, 30000));
}
