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

#include <dlfcn.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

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
#include "shell/window/wxscreen.h"
#include "shell/window/wxwait.h"
#include "shell/window/wxxkeys.h"
#include "common/wxlayout.h"
#include "storage/vscard.h"
#include "storage/vsfieldvalue.h"
#include "view/vobject.h"
#include "view/vparagraph.h"
#include "view/vtextrun.h"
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
  if (!keys.ok()) {
    GTEST_SKIP() << "no X test extension";
  }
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
  if (!keys.ok()) {
    GTEST_SKIP() << "no X test extension";
  }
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

namespace {

// The toolkit's colour chooser runs its own loop, outside wx's windows: the
// test finds it as the window holding the modal grab and works it by the
// pointer and the keys, as a user does. The toolkit's calls are looked up in
// the process (it is loaded with wx), so the test needs no GTK headers.
struct Toolkit {
  using Widget = void* (*)();
  using OfWidget = void* (*)(void*);
  using Name = const char* (*)(void*);
  using Translate = int (*)(void*, void*, int, int, int*, int*);
  using Origin = int (*)(void*, int*, int*);
  using Size = int (*)(void*);
  using Get = void (*)(void*, const char*, ...);
  using Rgba = void (*)(void*, double*);
  Widget grabbed = reinterpret_cast<Widget>(dlsym(RTLD_DEFAULT, "gtk_grab_get_current"));
  OfWidget toplevel = reinterpret_cast<OfWidget>(dlsym(RTLD_DEFAULT, "gtk_widget_get_toplevel"));
  Name typeName = reinterpret_cast<Name>(dlsym(RTLD_DEFAULT, "g_type_name_from_instance"));
  Translate translate =
      reinterpret_cast<Translate>(dlsym(RTLD_DEFAULT, "gtk_widget_translate_coordinates"));
  OfWidget windowOf = reinterpret_cast<OfWidget>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
  Origin origin = reinterpret_cast<Origin>(dlsym(RTLD_DEFAULT, "gdk_window_get_origin"));
  Size width = reinterpret_cast<Size>(dlsym(RTLD_DEFAULT, "gtk_widget_get_allocated_width"));
  Size height = reinterpret_cast<Size>(dlsym(RTLD_DEFAULT, "gtk_widget_get_allocated_height"));
  Get get = reinterpret_cast<Get>(dlsym(RTLD_DEFAULT, "g_object_get"));
  OfWidget selectionOf = reinterpret_cast<OfWidget>(
      dlsym(RTLD_DEFAULT, "gtk_color_selection_dialog_get_color_selection"));
  Rgba current =
      reinterpret_cast<Rgba>(dlsym(RTLD_DEFAULT, "gtk_color_selection_get_current_rgba"));
  using Respond = void (*)(void*, int);
  Respond respond = reinterpret_cast<Respond>(dlsym(RTLD_DEFAULT, "gtk_dialog_response"));
  Widget settings = reinterpret_cast<Widget>(dlsym(RTLD_DEFAULT, "gtk_settings_get_default"));
  bool ok() const {
    return grabbed && toplevel && typeName && translate && windowOf && origin && width && height &&
           get && selectionOf && current && settings && respond;
  }
  // The palette the chooser keeps in the toolkit's settings, as text.
  std::string palette() const {
    char* text = nullptr;
    get(settings(), "gtk-color-palette", &text, nullptr);
    std::string out = text ? text : "";
    std::free(text);
    return out;
  }
  // The toplevel holding the grab when its type starts with prefix.
  void* modal(const char* prefix) const {
    void* w = grabbed();
    if (!w) return nullptr;
    w = toplevel(w);
    return std::string(typeName(w)).starts_with(prefix) ? w : nullptr;
  }
  // A pop-up menu holds the grab (its own window, or the menu itself).
  bool menuShown() const {
    void* w = grabbed();
    if (!w) return false;
    return std::string(typeName(w)).starts_with("GtkMenu") ||
           std::string(typeName(toplevel(w))) == "GtkWindow";
  }
  // The middle of a widget on the screen.
  wxPoint middle(void* widget) const {
    void* top = toplevel(widget);
    int x = 0, y = 0, ox = 0, oy = 0;
    translate(widget, top, 0, 0, &x, &y);
    origin(windowOf(top), &ox, &oy);
    return wxPoint(ox + x + width(widget) / 2, oy + y + height(widget) / 2);
  }
  // A window's place on the screen.
  wxRect placeOf(void* widget) const {
    int ox = 0, oy = 0;
    origin(windowOf(widget), &ox, &oy);
    return wxRect(ox, oy, width(widget), height(widget));
  }
  // The chooser's colour now, as 0x00BBGGRR.
  vColour colourOf(void* dialog) const {
    double rgba[4] = {};
    current(selectionOf(dialog), rgba);
    auto part = [](double v) { return vColour(std::lround(v * 255)); };
    return part(rgba[0]) | part(rgba[1]) << 8 | part(rgba[2]) << 16;
  }
};

// Where each colour is drawn in an area of the screen: the box around its
// pixels (an empty box for a colour not drawn).
std::vector<wxRect> whereDrawn(const std::vector<vColour>& colours, wxRect area) {
  area.Intersect(wxRect(wxPoint(0, 0), wxGetDisplaySize()));
  std::vector<wxRect> out(colours.size());
  if (area.IsEmpty()) return out;
  const wxImage shot = wxtest::screenPixels(area);
  const unsigned char* p = shot.GetData();
  for (int y = 0; y < shot.GetHeight(); ++y)
    for (int x = 0; x < shot.GetWidth(); ++x, p += 3) {
      const vColour c = vColour(p[0]) | vColour(p[1]) << 8 | vColour(p[2]) << 16;
      for (size_t i = 0; i < colours.size(); ++i)
        if (c == colours[i]) out[i].Union(wxRect(area.x + x, area.y + y, 1, 1));
    }
  return out;
}

void pointer(const wxPoint& at, int button) {
  std::system(("xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) +
               " click " + std::to_string(button) + " 2>/dev/null")
                  .c_str());
}

} // namespace

// "Цвет шрифта..." of the editing menu, chosen by keys, opens the toolkit's
// colour dialog with the view settings' sixteen custom colours as its
// palette, in their order. A click on the sixth and one on OK give the
// selected words that colour; the view settings keep the sixteen.
TEST_F(EditKeysUi, TheColourDialogColoursTheSelectionAndKeepsTheCustomColours) {
  XKeys keys;
  Toolkit gtk;
  if (!keys.ok()) {
    GTEST_SKIP() << "no X test extension";
  }
  if (!gtk.ok()) {
    GTEST_SKIP() << "not the GTK toolkit";
  }
  // Sixteen colours a theme does not draw: green over red and blue, none
  // of the chooser's starting hue (grey, so red) nor fully saturated.
  std::vector<vColour> custom;
  for (int i = 0; i < 16; ++i)
    custom.push_back(vColour(0x21 + 3 * i) | vColour(0x74 + 5 * i) << 8 |
                     vColour(0x43 + 2 * i) << 16);
  for (int i = 0; i < 16; ++i) theViewSettings->customColours[i] = custom[size_t(i)];
  const vColour chosen = custom[5];
  CChildTxtFrame* window = nullptr;
  vDocTextEditView* v = edit(nearModule.get(), window);
  ASSERT_NE(v, nullptr);
  setText(*v, {"Слово один", "конец"});
  vTextPos a, b;
  a.setParagraph(v->paragraphAt(0));
  v->paragraphAt(0)->positionAtChar(&a, 6);
  b.setParagraph(v->paragraphAt(0));
  v->paragraphAt(0)->positionAtChar(&b, 10);
  v->setSelection(a, b);
  v->setAnchor(a);
  // Grey to start with (a colour of its own; the chooser's hue is red's).
  ASSERT_EQ(v->setTextColor(0x00303030), 1);
  // The texts of the first line's runs by their colours.
  auto runs = [&] {
    std::string out;
    vParagraph* p = v->paragraphAt(0);
    for (int32_t k = 0; k < p->getChildCount(); ++k)
      if (p->getChild(k)->getType() == etText) {
        vString t;
        p->getChild(k)->getText(t, false);
        char colour[16];
        std::snprintf(colour, sizeof colour, "%06X",
                      static_cast<vTextRun*>(p->getChild(k))->getColor(0) & 0xFFFFFF);
        out += "[" + vFromCp1251(t.c_str()) + ":" + colour + "]";
      }
    return out;
  };
  char want[64];
  std::snprintf(want, sizeof want, "[один:%06X]", chosen);
  std::string after = runs();
  const std::string grey = "[один:303030]";
  ASSERT_NE(after.find(grey), std::string::npos) << after;
  after.replace(after.find(grey), grey.size(), want);
  wxWindow* editor = window->pane(vkDocText)->textEditor()->window();
  std::atomic<int> highlighted{-1};
  std::atomic<int> highlights{0};
  // "Цвет шрифта..." of the menu, found by its text when the menu opens.
  int colourItem = wxID_NONE;
  bool opened = false;
  editor->Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& e) {
    if (e.GetMenu() && colourItem == wxID_NONE)
      colourItem = e.GetMenu()->FindItem(wxString::FromUTF8("Цвет шрифта..."));
    opened = true;
    e.Skip();
  });
  editor->Bind(wxEVT_MENU_HIGHLIGHT, [&](wxMenuEvent& e) {
    highlighted = e.GetMenuId();
    ++highlights;
    e.Skip();
  });
  // The steps, each once the one before has shown its effect.
  enum Step { menu, walking, palette, picked, closing, done };
  Step step = menu;
  std::vector<wxRect> swatches;
  std::string shownPalette;
  wxRect chooser;
  int seenHighlights = 0;
  int ticks = 0;
  wxTimer poll;
  poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    // A step that does not come: the chooser is closed unchanged, so the
    // test reports instead of waiting in the chooser's loop.
    if (++ticks > 150 && step != done) {
      if (gtk.menuShown()) keys.chord({XKeys::escape});
      if (void* dialog = gtk.modal("GtkColorSelection")) gtk.respond(dialog, -6);
      return;
    }
    switch (step) {
      case menu:
        if (!opened) return;
        step = walking;
        [[fallthrough]];
      case walking:
        if (highlighted == colourItem) {
          keys.chord({36 /* Return */});
          step = palette;
        } else if (highlights >= seenHighlights) {
          seenHighlights = highlights + 1;
          keys.chord({kDown});
        }
        return;
      case palette: {
        void* dialog = gtk.modal("GtkColorSelection");
        if (!dialog) return;
        chooser = gtk.placeOf(dialog);
        swatches = whereDrawn(custom, chooser);
        for (const wxRect& r : swatches)
          if (r.IsEmpty()) return;
        shownPalette = gtk.palette();
        pointer(swatches[5].GetPosition() + swatches[5].GetSize() / 2, 1);
        step = picked;
        return;
      }
      case picked: {
        void* dialog = gtk.modal("GtkColorSelection");
        if (!dialog || gtk.colourOf(dialog) != chosen) return;
        void* ok = nullptr;
        gtk.get(dialog, "ok-button", &ok, nullptr);
        if (!ok) return;
        pointer(gtk.middle(ok), 1);
        step = closing;
        return;
      }
      case closing:
        if (gtk.modal("GtkColorSelection")) return;
        step = done;
        return;
      case done:
        return;
    }
  });
  poll.Start(200);
  keys.chord({XKeys::shift, 76 /* F10 */});
  const bool finished = wxtest::waitUntil([&] { return step == done; }, 30000);
  poll.Stop();
  int drawn = 0;
  for (const wxRect& r : swatches) drawn += r.IsEmpty() ? 0 : 1;
  ASSERT_TRUE(finished) << "stopped at step " << int(step) << ", the chooser at " << chooser.x
                        << "," << chooser.y << " " << chooser.width << "x" << chooser.height
                        << " drawing " << drawn << " of the colours";
  // The chooser's palette: the sixteen in their order, each drawn.
  std::string expected;
  for (vColour c : custom) {
    char rgb[16];
    std::snprintf(rgb, sizeof rgb, "#%02X%02X%02X", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    expected += (expected.empty() ? "" : ":") + std::string(rgb);
  }
  EXPECT_EQ(shownPalette, expected);
  for (size_t i = 0; i < swatches.size(); ++i)
    EXPECT_FALSE(swatches[i].IsEmpty()) << "custom colour " << i << " in the palette";
  EXPECT_EQ(runs(), after);
  // Stored back after OK, as the chooser kept them.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(theViewSettings->customColours[i], custom[size_t(i)]) << i;
  EXPECT_TRUE(window->core().isModified());
  shell.clickTabClose(window);
  ASSERT_TRUE(wxtest::waitUntil([&] { return frame->children()->GetPageCount() == 0; }, 30000));
}
