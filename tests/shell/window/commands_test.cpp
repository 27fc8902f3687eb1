// The frame's commands under a virtual display: the module box drops on
// Ctrl+Shift+M in the us and the ru keyboard layout, "Закрыть все" asks
// every window, the customising sheet's reset is undone by Cancel, the
// toolbar layout survives a restart; "Окно" lists the windows, the search
// menu offers only what acts and the bookmark bar's buttons are drawn.
#include <gtest/gtest.h>

#include <wx/aui/auibar.h>
#include <wx/aui/auibook.h>
#include <wx/checklst.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/statusbr.h>
#include <wx/uiaction.h>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "connect/docserver_fixture.h"
#include "connect/vconnglobals.h"
#include "connect/vdatasourcelist.h"
#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "connect/vshellhooks.h"
#include "foundation/vcodepage.h"
#include "foundation/vinifile.h"
#include "foundation/vsystem.h"
#include "shell/vcommandtable.h"
#include "shell/vmessagebox.h"
#include "shell/vtoolbarmodel.h"
#include "shell/vworkfolder.h"
#include "shell/vwxcommands.h"
#include "shell/vwxcustomise.h"
#include "shell/vwxmainframe.h"
#include "shell/vwxmodulecombo.h"
#include "shell/vwxsplash.h"
#include "shell/vwxtoolbars.h"
#include "storage/storage_test_util.h"
#include "wxapp_once.h"
#include "wxscreen.h"
#include "common/wxlayout.h"
#include "wxwait.h"
#include "wxxkeys.h"

namespace {

namespace fs = std::filesystem;
using storage_test::ScratchDir;

using wxtest::XKeys;

class Commands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(wxtest::start()); }
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (scratch / "run").c_str(), 1);
    vCreateFolder((scratch / "run").c_str());
    ResetUserWorkFolder();
    GetUserWorkFolder();
    profilePath = scratch / "vlaw.ini";
    SetSplashFlag(false);
  }
  void TearDown() override {
    // A test that stopped early leaves its frame: it goes before the next.
    if (CMainFrame* left = CMainFrame::instance()) closeFrame(left);
    vActiveModules().forgetAll();
    modules.clear();
    ResetUserWorkFolder();
  }
  CMainFrame* openFrame() {
    profile = std::make_unique<vIniFile>(profilePath.c_str());
    auto* frame = new CMainFrame(*profile, "");
    wxtest::showActive(frame);
    EXPECT_TRUE(wxtest::waitUntil([&] { return frame->IsShownOnScreen(); }));
    return frame;
  }
  void closeFrame(CMainFrame* frame) {
    vActiveModules().forgetAll();
    modules.clear();
    frame->Close(true);
    EXPECT_TRUE(wxtest::waitUntil([] { return CMainFrame::instance() == nullptr; }));
    profile.reset();
  }
  // The sample base's modules as modules of the local base with a session,
  // made the active ones; the frame's module boxes refilled.
  void addSampleModules(CMainFrame* frame) {
    std::string base = docserver_test::sampleBase();
    ASSERT_FALSE(base.empty());
    vDataSource* local = vDataSources() ? vDataSources()->findLocalBase() : nullptr;
    for (const auto& entry : fs::recursive_directory_iterator(base)) {
      if (entry.path().extension() != ".mdf") continue;
      std::string folder = entry.path().parent_path().string() + "/";
      auto m = std::make_unique<vInfoModule>(entry.path().c_str(), (folder + "src").c_str(),
                                             (folder + "arx/").c_str(), (folder + "images").c_str(),
                                             local);
      m->setSession(vRemoteSessionMarker());
      m->setShared(true);
      vActiveModules().add(m.get());
      modules.push_back(std::move(m));
    }
    ASSERT_EQ(2u, modules.size());
    frame->shell().refillModuleBoxes();
  }

  ScratchDir scratch;
  std::string profilePath;
  std::unique_ptr<vIniFile> profile;
  std::vector<std::unique_ptr<vInfoModule>> modules;
};

CToolbarModuleCombo* moduleBox() {
  return dynamic_cast<CToolbarModuleCombo*>(static_cast<wxWindow*>(vToolbarControl(cmModuleBox)));
}

TEST_F(Commands, CtrlShiftMDropsTheModuleListInBothLayouts) {
  XKeys keys;
  if (!keys.ok()) {
    GTEST_SKIP() << "no X test extension";
  }
  CMainFrame* frame = openFrame();
  addSampleModules(frame);
  CToolbarModuleCombo* box = moduleBox();
  ASSERT_NE(nullptr, box) << "the standard bar shows the module box";
  EXPECT_EQ(2u, box->GetCount());
  int drops = 0;
  box->Bind(wxEVT_COMBOBOX_DROPDOWN, [&](wxCommandEvent& e) {
    ++drops;
    e.Skip();
  });
  for (const char* layout : {"us", "ru"}) {
    ASSERT_TRUE(wxtest::setLayout(layout)) << layout;
    frame->Raise();
    frame->children()->SetFocus();
    ASSERT_TRUE(wxtest::waitUntil([&] { return frame->IsActive(); })) << layout;
    const int before = drops;
    keys.chord({XKeys::control, XKeys::shift, XKeys::m});
    EXPECT_TRUE(wxtest::waitUntil([&] { return drops > before; })) << layout;
    box->Dismiss();
    wxtest::waitUntil([] { return false; }, 200);
  }
  wxtest::setLayout("us");
  closeFrame(frame);
}

// Alt with the key of a menu's Russian mnemonic opens that menu in the
// Latin layout as in the Russian one: the keys of Ф ("Файл") and С
// ("Сервис").
TEST_F(Commands, AltOpensTheMenusByTheirKeysInBothLayouts) {
  CMainFrame* frame = openFrame();
  XKeys keys;
  ASSERT_TRUE(keys.ok());
  wxMenuBar* bar = frame->GetMenuBar();
  ASSERT_NE(bar, nullptr);
  wxMenu* opened = nullptr;
  bool shut = false;
  frame->Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& e) {
    if (!opened) opened = e.GetMenu();
    e.Skip();
  });
  frame->Bind(wxEVT_MENU_CLOSE, [&](wxMenuEvent& e) {
    shut = true;
    e.Skip();
  });
  const struct {
    unsigned key;
    const char* title;
  } menus[] = {{XKeys::a, "Файл"}, {XKeys::c, "Сервис"}};
  for (const char* layout : {"us", "ru"})
    for (const auto& m : menus) {
      SCOPED_TRACE(std::string(layout) + " " + m.title);
      ASSERT_TRUE(wxtest::setLayout(layout));
      frame->Raise();
      frame->children()->SetFocus();
      ASSERT_TRUE(wxtest::waitUntil([&] { return frame->IsActive(); }));
      opened = nullptr;
      shut = false;
      keys.chord({XKeys::alt, m.key});
      EXPECT_TRUE(wxtest::waitUntil([&] { return opened != nullptr; }));
      if (opened) {
        const int at = bar->FindMenu(wxString::FromUTF8(m.title));
        ASSERT_NE(at, wxNOT_FOUND);
        EXPECT_EQ(opened, bar->GetMenu(size_t(at)));
      }
      keys.chord({XKeys::escape});
      keys.chord({XKeys::escape});
      EXPECT_TRUE(wxtest::waitUntil([&] { return shut; }));
      wxtest::waitUntil([] { return false; }, 200);
    }
  wxtest::setLayout("us");
  closeFrame(frame);
}

// A document window that may refuse to close.
class Child : public wxPanel {
 public:
  Child(wxWindow* parent, bool refuse) : wxPanel(parent) {
    Bind(wxEVT_CLOSE_WINDOW, [this, refuse](wxCloseEvent& e) {
      ++asked;
      if (refuse && e.CanVeto()) e.Veto();
    });
  }
  int asked = 0;
};

TEST_F(Commands, CloseAllAsksEveryWindowAndClosesThemAll) {
  CMainFrame* frame = openFrame();
  vCommandTable& table = frame->commands().table();
  vCommandState state = frame->commands().state();
  EXPECT_FALSE(table.update(cmCloseAll, state).enable) << "no window open";
  auto* first = new Child(frame->children(), false);
  auto* second = new Child(frame->children(), true);
  frame->addChild(first, "first");
  frame->addChild(second, "second");
  EXPECT_TRUE(table.update(cmCloseAll, frame->commands().state()).enable);
  // One refuses: both stay.
  ASSERT_TRUE(table.run(cmCloseAll));
  EXPECT_EQ(2u, frame->children()->GetPageCount());
  EXPECT_EQ(1, second->asked);
  // Through the menu, with both agreeing.
  frame->children()->DeletePage(1);
  frame->addChild(new Child(frame->children(), false), "third");
  wxCommandEvent menu(wxEVT_MENU, vWindowIdOfCommand(cmCloseAll));
  frame->GetEventHandler()->ProcessEvent(menu);
  EXPECT_EQ(0u, frame->children()->GetPageCount());
  closeFrame(frame);
}

TEST_F(Commands, CustomiseResetThenCancelKeepsTheBar) {
  CMainFrame* frame = openFrame();
  CToolbarManager& bars = frame->commands().toolbars();
  vToolbarLayout layout = bars.current();
  layout.bars[0].buttons = {32771, 0, 255};
  bars.apply(layout);
  std::vector<std::string> asked;
  frame->messageBoxes()->show = [&](const char* text, uint32_t type) {
    asked.push_back(text);
    EXPECT_EQ(uint32_t(vMbOkCancel), type & vMbButtonsMask);
    return vIdOk;
  };
  bool reset = false;
  wxTheApp->CallAfter([&] {
    auto* sheet = dynamic_cast<CToolbarCustomiseSheet*>(wxWindow::FindWindowByName("customise"));
    ASSERT_NE(nullptr, sheet);
    sheet->barList()->SetSelection(0);
    reset = sheet->resetSelected();
    EXPECT_EQ(vDefaultToolbars()[0].buttons, sheet->layout().bars[0].buttons);
    sheet->EndModal(wxID_CANCEL);
  });
  frame->commands().customiseToolbars();
  EXPECT_TRUE(reset);
  ASSERT_EQ(1u, asked.size());
  EXPECT_EQ(vToCp1251("Установить кнопки панели иструментов 'Стандартная' по умолчанию?"),
            asked[0]);
  EXPECT_EQ((std::vector<int32_t>{32771, 0, 255}), bars.current().bars[0].buttons);
  EXPECT_EQ(3u, bars.bar(59392)->GetToolCount());
  closeFrame(frame);
}

TEST_F(Commands, ToolbarLayoutSurvivesARestart) {
  CMainFrame* frame = openFrame();
  {
    CToolbarManager& bars = frame->commands().toolbars();
    vToolbarLayout layout = bars.current();
    layout.bars[3].shown = true; // "Окна"
    layout.bars[0].buttons.push_back(33140);
    bars.apply(layout);
    // The standard bar floats.
    frame->dockManager().GetPane("tb59392").Float().FloatingPosition(300, 300);
    frame->dockManager().Update();
  }
  closeFrame(frame);
  {
    vIniFile saved(profilePath.c_str());
    EXPECT_EQ(1, saved.getInt("Toolbar", "LayoutVersion"));
    EXPECT_EQ(6, saved.getInt("Toolbar", "Bars"));
  }
  frame = openFrame();
  CToolbarManager& bars = frame->commands().toolbars();
  vToolbarLayout now = bars.current();
  EXPECT_TRUE(now.bars[3].shown);
  EXPECT_EQ(33140, now.bars[0].buttons.back());
  EXPECT_TRUE(frame->dockManager().GetPane("tb59392").IsFloating());
  EXPECT_EQ("Окна", frame->dockManager().GetPane("tb59399").caption.utf8_string());
  EXPECT_TRUE(frame->dockManager().GetPane("children").IsShown());
  closeFrame(frame);
  // A layout of another version gives the default bars.
  {
    vIniFile changed(profilePath.c_str());
    changed.setInt("Toolbar", "LayoutVersion", 99);
    changed.save();
  }
  frame = openFrame();
  EXPECT_FALSE(frame->commands().toolbars().current().bars[3].shown);
  EXPECT_FALSE(frame->dockManager().GetPane("tb59392").IsFloating());
  closeFrame(frame);
}

} // namespace

namespace {

// Before the data sources change: nothing is asked without windows; with
// windows, "no" keeps them and "yes" closes them. FindOwningFrame tells the
// active window's controls from the others'.
TEST_F(Commands, SourceChangeAsksOnlyWithWindowsAndOwningFrame) {
  CMainFrame* frame = openFrame();
  std::vector<std::string> asked;
  int32_t answer = vIdNo;
  frame->messageBoxes()->show = [&](const char* text, uint32_t) {
    asked.push_back(text);
    return answer;
  };
  EXPECT_TRUE(frame->commands().closeAllForSourceChange());
  EXPECT_TRUE(asked.empty());
  auto* first = new Child(frame->children(), false);
  auto* inner = new wxPanel(first);
  auto* second = new Child(frame->children(), false);
  frame->addChild(first, "first");
  frame->addChild(second, "second");
  frame->children()->SetSelection(0);
  EXPECT_TRUE(FindOwningFrame(inner));
  EXPECT_TRUE(FindOwningFrame(first));
  EXPECT_FALSE(FindOwningFrame(second)) << "not the active window";
  EXPECT_FALSE(FindOwningFrame(static_cast<wxWindow*>(vToolbarControl(cmWordSearchBox))))
      << "a toolbar box";
  EXPECT_FALSE(frame->commands().closeAllForSourceChange());
  ASSERT_EQ(1u, asked.size());
  EXPECT_EQ(vToCp1251("Все документы и списки документов будут закрыты. Продолжать?"), asked[0]);
  EXPECT_EQ(2u, frame->children()->GetPageCount());
  answer = vIdYes;
  EXPECT_TRUE(frame->commands().closeAllForSourceChange());
  EXPECT_EQ(0u, frame->children()->GetPageCount());
  closeFrame(frame);
}

} // namespace

namespace {

// Workers report busy from their own threads; the count and the animation
// live on the main thread, and the button's picture turns every 300 ms.
TEST_F(Commands, BusyReportsOfWorkersReachTheMainThread) {
  CMainFrame* frame = openFrame();
  vBusyCount& busy = frame->commands().toolbars().busy();
  const vShellPort& port = frame->shell();
  std::thread([&port] {
    port.setBusy(true);
    port.setBusy(true);
    port.setBusy(false);
  }).join();
  ASSERT_TRUE(wxtest::waitUntil([&] { return busy.uses() == 1; }));
  EXPECT_TRUE(busy.running());
  const int32_t first = busy.image();
  EXPECT_TRUE(wxtest::waitUntil([&] { return busy.image() != first; }, 3000)) << "animates";
  std::thread([&port] { port.setBusy(false); }).join();
  EXPECT_TRUE(wxtest::waitUntil([&] { return !busy.running(); }));
  closeFrame(frame);
}

} // namespace

namespace {

// The menu of the frame's bar whose title has the letter; null when none.
wxMenu* menuTitled(CMainFrame* frame, const char* title) {
  wxMenuBar* bar = frame->GetMenuBar();
  const int at = bar ? bar->FindMenu(wxString::FromUTF8(title)) : wxNOT_FOUND;
  return at == wxNOT_FOUND ? nullptr : bar->GetMenu(size_t(at));
}

} // namespace

// Documents' names are long: with six windows open every tab and its close
// button stay inside the window bar (the last tab ran past its end, beyond
// the pointer's reach), and a tab's whole title shows under the pointer.
TEST_F(Commands, EveryWindowsTabAndItsCloseButtonStayInTheBar) {
  CMainFrame* frame = openFrame();
  const std::string name =
      "Федеральный закон от 04.01.2016 N 782-ФЗ \"Об охране окружающей среды\" (ред. от "
      "01.01.2020)";
  std::vector<wxWindow*> pages;
  for (int i = 0; i < 6; ++i) {
    pages.push_back(new Child(frame->children(), false));
    frame->addChild(pages.back(), wxString::FromUTF8(std::to_string(i + 1) + " " + name));
  }
  wxAuiNotebook* book = frame->children();
  for (wxWindow* page : pages) {
    wxAuiTabCtrl* tabs = nullptr;
    int index = -1;
    ASSERT_TRUE(book->FindTab(page, &tabs, &index));
    ASSERT_TRUE(wxtest::waitUntil(
        [&] { return tabs->IsShownOnScreen() && tabs->GetPage(size_t(index)).rect.width > 0; }));
    const wxRect tab = tabs->GetPage(size_t(index)).rect;
    EXPECT_GE(tab.GetLeft(), 0) << index;
    EXPECT_LE(tab.GetRight(), tabs->GetClientSize().x) << index;
    EXPECT_EQ(book->GetPageToolTip(size_t(book->GetPageIndex(page))).utf8_string(),
              std::to_string(index + 1) + " " + name);
  }
  closeFrame(frame);
}

// "Окно" lists the open windows under its commands, the active one checked;
// a listed window chosen comes up.
TEST_F(Commands, TheWindowMenuListsTheOpenWindows) {
  CMainFrame* frame = openFrame();
  frame->addChild(new Child(frame->children(), false), "Первый документ");
  frame->addChild(new Child(frame->children(), false), "Список документов");
  wxMenu* windows = menuTitled(frame, "Окно");
  ASSERT_TRUE(windows);
  auto listed = [&] {
    std::vector<std::string> out;
    for (wxMenuItem* item : windows->GetMenuItems())
      if (item->GetId() >= CMainCommands::windowListFirst &&
          item->GetId() < CMainCommands::windowListFirst + CMainCommands::windowListCount)
        out.push_back(item->GetItemLabel().utf8_string() + (item->IsChecked() ? " *" : ""));
    return out;
  };
  const std::vector<std::string> expected = {"&1 Первый документ", "&2 Список документов *"};
  ASSERT_TRUE(wxtest::waitUntil([&] { return listed() == expected; }, 3000))
      << (listed().empty() ? "" : listed().front());
  // Opened by the pointer, the first window chosen by its number.
  frame->Raise();
  ASSERT_TRUE(wxtest::waitUntil([&] { return frame->IsActive(); }));
  wxMenuBar* bar = frame->GetMenuBar();
  wxMenu* opened = nullptr;
  frame->Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& e) {
    opened = e.GetMenu();
    e.Skip();
  });
  // Alt+О in the Russian layout opens it, 1 chooses the first window.
  ASSERT_TRUE(wxtest::setLayout("ru"));
  ASSERT_EQ(0, std::system("xdotool key alt+Cyrillic_o 2>/dev/null"));
  ASSERT_TRUE(wxtest::waitUntil([&] { return opened == windows; }, 3000));
  ASSERT_EQ(0, std::system("xdotool key 1 2>/dev/null"));
  wxtest::setLayout("us");
  EXPECT_TRUE(wxtest::waitUntil([&] { return frame->children()->GetSelection() == 0; }, 3000));
  EXPECT_TRUE(wxtest::waitUntil(
      [&] {
        return listed() == std::vector<std::string>{"&1 Первый документ *", "&2 Список документов"};
      },
      3000));
  (void)bar;
  closeFrame(frame);
}

// The search menu's commands that open nothing yet are disabled, over a
// readable module.
TEST_F(Commands, TheSearchMenuOffersOnlyWhatActs) {
  CMainFrame* frame = openFrame();
  addSampleModules(frame);
  vActiveModules().setCurrentById(1);
  frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
  wxMenuBar* bar = frame->GetMenuBar();
  // (The wizard's handler comes with the search forms, not installed here.)
  for (int32_t id : {cmWizard, cmQuickSearch, cmKnowledge, cmCatalogues}) {
    wxMenuItem* item = bar->FindItem(vWindowIdOfCommand(id));
    ASSERT_TRUE(item) << id;
    EXPECT_FALSE(item->IsEnabled()) << item->GetItemLabelText().utf8_string();
  }
  EXPECT_TRUE(bar->FindItem(vWindowIdOfCommand(cmSelectModule))->IsEnabled());
  closeFrame(frame);
}

// The "Закладки" bar's buttons are pictures of their own: no two alike on
// the screen (letter tiles marked "#" stood for four of them).
TEST_F(Commands, TheBookmarkBarButtonsAreDrawnEachItsOwn) {
  CMainFrame* frame = openFrame();
  CToolbarManager& bars = frame->commands().toolbars();
  vToolbarLayout layout = bars.current();
  layout.bars[4].shown = true; // "Закладки"
  bars.apply(layout);
  frame->dockManager().Update();
  wxAuiToolBar* bar = bars.bar(59400);
  ASSERT_TRUE(bar);
  ASSERT_TRUE(wxtest::waitUntil([&] { return bar->IsShownOnScreen(); }));
  wxtest::waitUntil([] { return false; }, 500);
  std::vector<wxImage> shots;
  for (int32_t id : {32876, 32867, 32868, 57632, 32871}) {
    const int tool = vWindowIdOfCommand(id);
    ASSERT_TRUE(bar->FindTool(tool)) << id;
    const wxRect r = bar->GetToolRect(tool);
    shots.push_back(
        wxtest::screenPixels(wxRect(bar->ClientToScreen(r.GetPosition()), r.GetSize())));
    // Named in their tool tips (32868 has no name of its own to give).
    if (id != 32868) {
      EXPECT_EQ(vToolbarButtonName(id).rfind("Команда", 0), std::string::npos) << id;
    }
  }
  for (size_t a = 0; a < shots.size(); ++a)
    for (size_t b = a + 1; b < shots.size(); ++b) {
      const wxImage& x = shots[a];
      const wxImage& y = shots[b];
      int differ = 0;
      for (int j = 0; j < std::min(x.GetHeight(), y.GetHeight()); ++j)
        for (int i = 0; i < std::min(x.GetWidth(), y.GetWidth()); ++i)
          differ += std::abs(x.GetRed(i, j) - y.GetRed(i, j)) +
                        std::abs(x.GetBlue(i, j) - y.GetBlue(i, j)) >
                    60;
      EXPECT_GT(differ, 12) << "buttons " << a << " and " << b << " look alike";
    }
  closeFrame(frame);
}

// The pointer over a toolbar button puts what the button does into the
// status bar's message pane; leaving the bar gives the pane its text back.
TEST_F(Commands, AToolbarButtonSaysInTheStatusBarWhatItDoes) {
  CMainFrame* frame = openFrame();
  wxStatusBar* status = frame->GetStatusBar();
  ASSERT_TRUE(status);
  status->SetStatusText("before", 0);
  const struct {
    int32_t command;
    const char* prompt;
  } cases[] = {{cmFindDocuments, "Поиск документов"}, // "Поиск &документов..."
               {cmExport, "Экспорт"},                 // "Экспорт\tCtrl+E"
               {cmPrint, "Печать"}};                  // "&Печать...\tCtrl+P"
  wxUIActionSimulator sim;
  for (const auto& c : cases) {
    const int tool = vWindowIdOfCommand(c.command);
    wxAuiToolBar* bar = nullptr;
    for (wxWindow* child : frame->GetChildren())
      if (auto* b = dynamic_cast<wxAuiToolBar*>(child); b && b->FindTool(tool) && b->IsShown())
        bar = b;
    ASSERT_TRUE(bar) << c.command;
    ASSERT_TRUE(wxtest::waitUntil([&] { return bar->IsShownOnScreen(); }));
    const wxRect r = bar->GetToolRect(tool);
    sim.MouseMove(bar->ClientToScreen(r.GetPosition() + wxPoint(r.width / 2, r.height / 2)));
    EXPECT_TRUE(wxtest::waitUntil(
        [&] { return status->GetStatusText(0) == wxString::FromUTF8(c.prompt); }, 5000))
        << c.command << ": \"" << status->GetStatusText(0).utf8_string() << "\"";
  }
  const wxRect client = frame->GetClientRect();
  sim.MouseMove(frame->ClientToScreen(wxPoint(client.width / 2, client.height / 2)));
  EXPECT_TRUE(wxtest::waitUntil([&] { return status->GetStatusText(0) == "before"; }, 5000))
      << status->GetStatusText(0).utf8_string();
  closeFrame(frame);
}
