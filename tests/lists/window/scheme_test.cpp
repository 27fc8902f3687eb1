// The link scheme in a document window of the main frame under a virtual
// display, driven by the toolkit's input simulator: the text's menu opens
// the scheme ("Схема связей"); the central card is yellow, the legend strip
// light grey and 170 pixels wide at every zoom, a clicked card framed blue;
// a right click selects its card before the menu opens, whose "Масштаб"
// lists 30% to 100% with the current step checked; Ctrl with the keypad's
// plus and minus zooms in the us and the ru layout (plus at 100% does
// nothing); Esc closes the window when the option says so; the settings
// dialog hides a link type's cards and keeps the choice in the profile,
// where crudini reads it. The module answers from a script.
#include <gtest/gtest.h>

#include <wx/aui/auibook.h>
#include <wx/button.h>
#include <wx/menu.h>
#include <wx/uiaction.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/wxlayout.h"
#include "connect/vinfomodulelist.h"
#include "connect/vshellhooks.h"
#include "docwindows/docwindows_test_util.h"
#include "docwindows/vmoduletextdescriptor.h"
#include "docwindows/vtextloader.h"
#include "docwindows/vtextrenderer.h"
#include "docwindows/vwxdocpane.h"
#include "docwindows/vwxdocservices.h"
#include "docwindows/vwxdocwindow.h"
#include "foundation/vinifile.h"
#include "foundation/vsystem.h"
#include "lists/scheme_test_util.h"
#include "lists/window/scheme_window_util.h"
#include "lists/vwxschemepane.h"
#include "lists/vwxschemesettings.h"
#include "protocol/vsprotocol.h"
#include "shell/vmessagebox.h"
#include "shell/vworkfolder.h"
#include "shell/vwxmainframe.h"
#include "shell/vwxsplash.h"
#include "shell/window/wxapp_once.h"
#include "shell/window/wxscreen.h"
#include "shell/window/wxwait.h"
#include "storage/vscard.h"

using namespace scheme_test;

namespace {

// The module's documents: request 14 names the one asked for, request 93
// answers its links, the text comes from the script.
class SchemeSource : public docwindows_test::ScriptedSource {
 public:
  bool sendRequest(uint32_t code, int32_t moduleId, vPrmList* list, vAnswerTarget* target,
                   int32_t flags) override {
    if (code != 14 && code != RQ_GETDOCLINKSWITHSELF)
      return ScriptedSource::sendRequest(code, moduleId, list, target, flags);
    std::unique_ptr<vPrmList> owned(list);
    const int32_t doc = list->getInt(0);
    if (code == 14) {
      vsDocInfo info;
      info.docNo = uint32_t(doc);
      info.moduleId = moduleId;
      info.name.assign(cp(("Документ " + std::to_string(doc)).c_str()).c_str());
      for (int32_t m : {1, 2, 5}) info.setMember(m, true);
      vPrm item(info);
      target->onNotify(code, &item);
    } else {
      asked.push_back(doc);
      std::unique_ptr<vPrmList> answer(linksAnswer(links[doc]));
      target->onNotify(code, answer->getPrm(0));
    }
    target->onNotify(code, nullptr);
    return true;
  }
  std::map<int32_t, std::vector<Link>> links;
  std::vector<int32_t> asked;
};

class SchemeWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(wxtest::start()); }
  void SetUp() override {
    ASSERT_FALSE(user.path.empty());
    scratch = user.path;
    vRegisterTextLoaders();
    profile = std::make_unique<vIniFile>((scratch + "/vlaw.ini").c_str());
    frame = new CMainFrame(*profile, "", [this](const char* text, uint32_t) {
      boxes.push_back(vFromCp1251(text));
      return int32_t(vIdOk);
    });
    wxtest::showActive(frame);
    ASSERT_TRUE(wxtest::waitUntil([&] { return frame->IsShownOnScreen(); }));
    // The module keeps its link types in the profile of its source's port,
    // as the program's sources carry the frame's.
    source.shell().profile = profile.get();
    module =
        std::make_unique<vInfoModule>(writeDescription(scratch, 7).c_str(), "", "", "", &source);
    module->setFlags(0x10000u | 0x200000u);
    module->setSession(vRemoteSessionMarker());
    vActiveModules().add(module.get());
    source.script[11].reset(docwindows_test::rawTextAnswer(
        cp("<!><HTML><BODY><P><A NAME=\"l1\"></A>Текст документа о недрах.</P>"
           "<P><A NAME=\"l2\"></A>Вторая строка текста.</P></BODY></HTML>"),
        512));
    source.links[1000] = {
        {7, 1000, -1, 1, "О недрах. Федеральный закон", vDateTime(2020, 6, 1)},
        {7, 1001, 0, 0, "О лицензировании пользования недрами", vDateTime(2020, 5, 1)},
        {7, 1002, 0, 1, "Об аренде лесных участков", vDateTime(2020, 7, 1)},
        {7, 1003, 1, 1, "О внесении изменений в Закон о недрах", vDateTime(2021, 1, 1)},
        {7, 1004, 2, 0, "Об отмене положения о маркшейдерских работах", vDateTime(2019, 1, 1)},
        {7, 1005, 2, 0, "Об отмене порядка согласования проектов", vDateTime(2019, 2, 1)},
    };
    source.links[1001] = {
        {7, 1001, -1, 1, "О лицензировании пользования недрами", vDateTime(2020, 5, 1)},
        {7, 1000, 0, 1, "О недрах. Федеральный закон", vDateTime(2020, 6, 1)},
    };
  }
  void TearDown() override {
    if (CMainFrame* f = CMainFrame::instance()) {
      f->Close(true);
      wxtest::waitUntil([] { return CMainFrame::instance() == nullptr; });
    }
    profile.reset();
    vActiveModules().forgetAll();
    module.reset();
  }

  // A document window on the text of document 1000, with the scheme's pane.
  CChildTxtFrame* openText() {
    auto* params = new vPrmList;
    params->add(new vPrm(int32_t(1000)));
    window = vOpenDocumentWindow(
        *frame, std::make_unique<vModuleTextDescriptor>(module.get(), uint8_t(vkDocText), params),
        false, "", vLinkSchemePanes());
    EXPECT_TRUE(
        wxtest::waitUntil([&] { return window->currentPane() && window->IsShownOnScreen(); }));
    return window;
  }
  CSchemePane* schemePane() {
    return window ? dynamic_cast<CSchemePane*>(window->paneContentWindow(vkDocLinksWithSelf))
                  : nullptr;
  }
  // Opens the scheme from the text's menu and waits for its cards.
  CSchemePane* openScheme() {
    openText();
    CDocPane* text = window->currentPane();
    // The text is there before the user points at it.
    EXPECT_TRUE(wxtest::waitUntil([&] {
      auto* r = dynamic_cast<vTextRenderer*>(text->renderer());
      return r && r->isComplete() && r->paragraphCount() > 0;
    }));
    wxtest::waitUntil([] { return false; }, 300);
    menu.next(text, "Схема связей");
    EXPECT_TRUE(clickAt(text, wxPoint(60, 40), wxMOUSE_BTN_RIGHT));
    EXPECT_TRUE(wxtest::waitUntil([&] {
      return schemePane() && schemePane()->IsShownOnScreen() &&
             schemePane()->core().model().getItems().size() == 6;
    }));
    CSchemePane* pane = schemePane();
    if (pane) wxtest::waitUntil([] { return false; }, 300);
    return pane;
  }
  wxPoint cardPoint(CSchemePane* pane, int32_t doc, int dx, int dy) {
    const vRect r = pane->core().clientRect(*pane->core().model().findItem({7, doc}));
    return wxPoint(r.left + dx, r.top + dy);
  }

  ScratchUser user{"schemewin"};
  std::string scratch;
  std::unique_ptr<vIniFile> profile;
  CMainFrame* frame = nullptr;
  CChildTxtFrame* window = nullptr;
  SchemeSource source;
  std::unique_ptr<vInfoModule> module;
  std::vector<std::string> boxes;
  MenuChooser menu;
};

} // namespace

// "Схема связей" of the text's menu opens the scheme: request 93 for the
// document; its pixels as the model says; the "Похожие" tab says why it is
// off.
TEST_F(SchemeWindow, TheTextsMenuOpensTheSchemeAndItsPixels) {
  CSchemePane* pane = openScheme();
  ASSERT_NE(pane, nullptr);
  EXPECT_EQ(source.asked, (std::vector<int32_t>{1000}));
  EXPECT_EQ(window->core().currentKind(), vkDocLinksWithSelf);
  const wxSize client = pane->GetClientSize();
  // The legend strip, the central card's fill.
  EXPECT_EQ(pixelAt(pane, wxPoint(20, client.y - 8)), wxColour(245, 245, 245));
  EXPECT_EQ(pixelAt(pane, wxPoint(168, client.y - 8)), wxColour(0, 0, 0));
  ASSERT_TRUE(pane->core().model().findItem({7, 1000}));
  EXPECT_EQ(pixelAt(pane, cardPoint(pane, 1000, 60, 16)), wxColour(255, 255, 0));
  EXPECT_EQ(pixelAt(pane, cardPoint(pane, 1001, 60, 16)), wxColour(246, 246, 255));
  // A clicked card is framed blue.
  EXPECT_EQ(pixelAt(pane, cardPoint(pane, 1001, 0, 50)), wxColour(0, 0, 0));
  ASSERT_TRUE(clickAt(pane, cardPoint(pane, 1001, 40, 50)));
  ASSERT_TRUE(wxtest::waitUntil([&] {
    return pane->core().model().findItem({7, 1001})->selected;
  }));
  wxtest::waitUntil([] { return false; }, 200);
  EXPECT_EQ(pixelAt(pane, cardPoint(pane, 1001, 0, 50)), wxColour(0, 0, 255));

  // The pointer over a card gives its name as the tip; over its "инфо" the
  // question-arrow cursor.
  wxUIActionSimulator mouse;
  const wxPoint info = pane->ClientToScreen(cardPoint(pane, 1004, 100, 14));
  mouse.MouseMove(info);
  EXPECT_TRUE(wxtest::waitUntil([&] {
    return pane->GetToolTipText().utf8_string() == "Об отмене положения о маркшейдерских работах";
  })) << wxtest::describeScreen();
  EXPECT_TRUE(wxtest::waitUntil([&] { return pane->GetCursor().IsOk(); }));
  mouse.MouseMove(pane->ClientToScreen(cardPoint(pane, 1004, 40, 60)));
  EXPECT_TRUE(wxtest::waitUntil([&] { return !pane->GetCursor().IsOk(); }));

  for (CPaneButton* tab : window->tabs())
    if (tab->command() == cmdSimilarPane) {
      EXPECT_FALSE(tab->model().enabled);
      EXPECT_EQ(tab->GetToolTipText().utf8_string(),
                "Похожие: список похожих документов в этой версии программы не строится");
    }
}

// A right click selects the card before its menu opens, whose zoom items
// show their shortcut in words; "Масштаб" lists the steps with 100%
// checked; 50% chosen by the keys scales the scheme while the legend keeps
// its 170 pixels; at 30% too.
TEST_F(SchemeWindow, ARightClickSelectsAndTheScaleMenu) {
  CSchemePane* pane = openScheme();
  ASSERT_NE(pane, nullptr);
  bool selectedAtOpen = false, goEnabled = false;
  std::vector<std::string> steps;
  std::string checked;
  std::vector<std::string> labels;
  menu.next(pane, "Масштаб",
            [&](wxMenu* menu) {
              selectedAtOpen = pane->core().model().findItem({7, 1004})->selected != 0;
              goEnabled = menu->GetMenuItems()[0]->IsEnabled();
              for (wxMenuItem* item : menu->GetMenuItems()) {
                labels.push_back(item->GetItemLabelText().utf8_string());
                if (!item->GetSubMenu()) continue;
                for (wxMenuItem* step : item->GetSubMenu()->GetMenuItems()) {
                  steps.push_back(step->GetItemLabelText().utf8_string());
                  if (step->IsChecked()) checked = steps.back();
                }
              }
            },
            {WXK_RIGHT, WXK_DOWN, WXK_DOWN});
  ASSERT_TRUE(clickAt(pane, cardPoint(pane, 1004, 40, 50), wxMOUSE_BTN_RIGHT));
  ASSERT_TRUE(wxtest::waitUntil([&] { return menu.opened(); })) << wxtest::describeScreen();
  EXPECT_TRUE(selectedAtOpen);
  EXPECT_TRUE(goEnabled) << "Перейти к документу";
  EXPECT_EQ(steps,
            (std::vector<std::string>{"30%", "40%", "50%", "60%", "70%", "80%", "90%", "100%"}));
  EXPECT_EQ(checked, "100%");
  // The zoom items keep their shortcut's words in sight.
  EXPECT_EQ(labels, (std::vector<std::string>{
                        "Перейти к документу", "", "Масштаб", "Увеличить (Ctrl и Сер.+)",
                        "Уменьшить (Ctrl и Сер.-)", "", "Обновить", "Свойства схемы..."}));
  ASSERT_TRUE(wxtest::waitUntil([&] { return pane->core().model().getZoom() == 50; }))
      << pane->core().model().getZoom();
  wxtest::waitUntil([] { return false; }, 300);
  const int bottom = pane->GetClientSize().y - 8;
  EXPECT_EQ(pixelAt(pane, wxPoint(168, bottom)), wxColour(0, 0, 0));
  EXPECT_EQ(pixelAt(pane, cardPoint(pane, 1000, 30, 8)), wxColour(255, 255, 0));
  pane->core().zoomSteps().index = 0;
  pane->core().applyZoom();
  wxtest::waitUntil([] { return false; }, 300);
  EXPECT_EQ(pane->core().model().getZoom(), 30);
  EXPECT_EQ(pixelAt(pane, wxPoint(20, bottom)), wxColour(245, 245, 245));
  EXPECT_EQ(pixelAt(pane, wxPoint(168, bottom)), wxColour(0, 0, 0)) << "still 170 pixels wide";
}

// Ctrl with the keypad's plus at 100% does nothing; minus and plus step the
// zoom, in the us and the ru layout alike.
TEST_F(SchemeWindow, CtrlWithTheKeypadZoomsInBothLayouts) {
  CSchemePane* pane = openScheme();
  ASSERT_NE(pane, nullptr);
  pane->SetFocus();
  ASSERT_TRUE(wxtest::waitUntil([&] { return pane->HasFocus(); }));
  for (const char* layout : {"us", "ru"}) {
    SCOPED_TRACE(layout);
    ASSERT_TRUE(wxtest::setLayout(layout));
    ASSERT_EQ(pane->core().model().getZoom(), 100);
    wxUIActionSimulator keys;
    keys.Char(WXK_NUMPAD_ADD, wxMOD_CONTROL);
    wxtest::waitUntil([] { return false; }, 200);
    EXPECT_EQ(pane->core().model().getZoom(), 100);
    keys.Char(WXK_NUMPAD_SUBTRACT, wxMOD_CONTROL);
    EXPECT_TRUE(wxtest::waitUntil([&] { return pane->core().model().getZoom() == 90; }));
    keys.Char(WXK_NUMPAD_SUBTRACT, wxMOD_CONTROL);
    EXPECT_TRUE(wxtest::waitUntil([&] { return pane->core().model().getZoom() == 80; }));
    keys.Char(WXK_NUMPAD_ADD, wxMOD_CONTROL);
    keys.Char(WXK_NUMPAD_ADD, wxMOD_CONTROL);
    EXPECT_TRUE(wxtest::waitUntil([&] { return pane->core().model().getZoom() == 100; }));
  }
  wxtest::setLayout("us");
}

// Esc closes the document window only when the option says so.
TEST_F(SchemeWindow, EscClosesTheWindowWhenTheOptionIsOn) {
  CSchemePane* pane = openScheme();
  ASSERT_NE(pane, nullptr);
  pane->SetFocus();
  ASSERT_TRUE(wxtest::waitUntil([&] { return pane->HasFocus(); }));
  wxAuiNotebook* book = frame->children();
  const size_t pages = book->GetPageCount();
  frame->settings().startOptions[soCloseWithEsc] = false;
  wxUIActionSimulator keys;
  keys.Char(WXK_ESCAPE);
  wxtest::waitUntil([] { return false; }, 300);
  EXPECT_EQ(book->GetPageCount(), pages);
  frame->settings().startOptions[soCloseWithEsc] = true;
  keys.Char(WXK_ESCAPE);
  EXPECT_TRUE(wxtest::waitUntil([&] { return book->GetPageCount() == pages - 1; }));
  window = nullptr;
}

// "Свойства схемы..." opens dialog 794 centred on the scheme; unchecking
// "отменяет" and OK hide its cards; the profile keeps "LinkType7.2" and the
// colours, which crudini reads from the file.
TEST_F(SchemeWindow, UncheckingALinkTypeHidesItsCardsAndTheProfileKeepsIt) {
  CSchemePane* pane = openScheme();
  ASSERT_NE(pane, nullptr);
  ASSERT_TRUE(pane->core().model().findItem({7, 1004}));
  bool centred = false, measured = false, clicked = false;
  std::vector<std::string> typeTexts;
  // The dialog is modal: the test acts from a timer while it shows.
  wxTimer poll;
  poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    CSchemeSettingsDlg* dialog = nullptr;
    for (wxWindow* w : wxTopLevelWindows)
      if (auto* d = dynamic_cast<CSchemeSettingsDlg*>(w); d && d->IsShownOnScreen()) dialog = d;
    if (!dialog || clicked) return;
    // Clicked once the window manager has given it the keyboard (before
    // that a click may miss what it aims at, and the manager may still be
    // placing it).
    if (!dialog->IsActive()) return;
    // Centred on the scheme or on the window it stands in, never at 0,0:
    // where the program put it. Up and down within half a title bar: the
    // toolkit learns the manager's frame size from the first window it
    // decorates, and a dialog shown before that is centred without it.
    if (!measured) {
      measured = true;
      const wxRect shown = dialog->GetScreenRect();
      for (wxWindow* owner : {static_cast<wxWindow*>(pane), wxGetTopLevelParent(pane)}) {
        const wxRect r = owner->GetScreenRect();
        centred = centred || (std::abs(shown.x + shown.width / 2 - (r.x + r.width / 2)) < 4 &&
                              std::abs(shown.y + shown.height / 2 - (r.y + r.height / 2)) < 16);
      }
    }
    clicked = true;
    poll.Stop();
    CColorCheckList* types = dialog->linkTypeList();
    for (int i = 0; i < types->count(); ++i) typeTexts.push_back(types->itemText(i).utf8_string());
    const wxRect row = types->GetItemRect(2);
    clickAt(types, wxPoint(row.x + 10, row.y + row.height / 2));
    wxtest::waitUntil([&] { return !types->isChecked(2); });
    auto* ok = dynamic_cast<wxButton*>(dialog->FindWindow(wxID_OK));
    clickAt(ok, wxPoint(ok->GetClientSize().x / 2, ok->GetClientSize().y / 2));
  });
  poll.Start(50);
  menu.next(pane, "Свойства схемы");
  ASSERT_TRUE(clickAt(pane, wxPoint(pane->GetClientSize().x - 20, pane->GetClientSize().y - 20),
                      wxMOUSE_BTN_RIGHT));
  ASSERT_TRUE(wxtest::waitUntil([&] { return clicked; }, 15000));
  EXPECT_TRUE(wxtest::waitUntil([&] { return !pane->core().model().findItem({7, 1004}); }));
  poll.Stop();
  EXPECT_TRUE(centred) << "centred on its owner";
  EXPECT_EQ(typeTexts, (std::vector<std::string>{"ссылается на (упоминается в)",
                                                 "изменяет (изменяется документом)",
                                                 "отменяет (отменяется документом)"}));
  EXPECT_FALSE(pane->core().model().findItem({7, 1005}));
  EXPECT_TRUE(pane->core().model().findItem({7, 1003}));
  EXPECT_EQ(profile->getInt("LinkType", "LinkType7.2", 1), 0);
  EXPECT_EQ(profile->getInt("LinkType", "LinkType7.1", 0), 1);
  // Another program reads the file the profile is kept in.
  ASSERT_TRUE(profile->save());
  const std::string file = scratch + "/vlaw.ini";
  EXPECT_EQ(run("crudini --get '" + file + "' LinkColor LinkColor7.1"), "32768");
  EXPECT_EQ(run("crudini --get '" + file + "' LinkColor LinkColor7.2"), "255");
  EXPECT_EQ(run("crudini --get '" + file + "' LinkType LinkType7.2"), "0");
}

// A double click on a card re-centres the scheme on its document through
// the window's history; Backspace comes back to the first scheme.
TEST_F(SchemeWindow, ADoubleClickRecentresAndBackspaceComesBack) {
  CSchemePane* pane = openScheme();
  ASSERT_NE(pane, nullptr);
  ASSERT_TRUE(doubleClickAt(pane, cardPoint(pane, 1001, 40, 50), [&] {
    return pane->core().centralKey() == (vSchemeKey{7, 1001});
  }));
  ASSERT_TRUE(wxtest::waitUntil([&] { return pane->core().model().getItems().size() == 2; }));
  EXPECT_EQ(source.asked, (std::vector<int32_t>{1000, 1001}));
  EXPECT_EQ(window->core().history().count(), 2);
  pane->SetFocus();
  wxUIActionSimulator keys;
  keys.Char(WXK_BACK);
  ASSERT_TRUE(wxtest::waitUntil([&] {
    return pane->core().centralKey() == (vSchemeKey{7, 1000});
  }));
  EXPECT_TRUE(wxtest::waitUntil([&] { return pane->core().model().getItems().size() == 6; }));
  EXPECT_TRUE(boxes.empty()) << boxes.front();
}
