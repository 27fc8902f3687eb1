// The search wizard under a virtual display, driven by real input: Ctrl+W
// opens it in the main frame in the us and the ru layout, Enter presses
// "Дальше >" (not while the module box is dropped), Esc closes it with the
// start option on; and on the sample base, in process and through the
// document server, the user's answers count what the request tool counts,
// "< Назад" and coming back withdraw the page's criteria, and the list
// gets the found documents; the arrows choose the question's answers, Enter
// steps from an empty words editor, the occurrence page opens its list from
// typed Cyrillic words, the page help reaches the Assistant in the program's
// code page, and the result page's menu and "Список вхождений" work.
#include <wx/aui/auibook.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/choice.h>
#include <wx/dataview.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <memory>
#include <string>

#include "common/wxlayout.h"
#include "connect/docserver_fixture.h"
#include "connect/vconnglobals.h"
#include "connect/vdatasourcelist.h"
#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "connect/vshellhooks.h"
#include "foundation/vinifile.h"
#include "samplegen.h"
#include "searchforms/searchforms_test_util.h"
#include "searchforms/vsearchcriterion.h"
#include "searchforms/vsearchpages.h"
#include "searchforms/vwxclassifiertree.h"
#include "searchforms/vwxsearchwindow.h"
#include "searchforms/vwxsearchdiagram.h"
#include "searchforms/vwxvaluelist.h"
#include "searchforms/vwxwizard.h"
#include "searchforms/vwxwordedit.h"
#include "searchcore/vsearchcond.h"
#include "foundation/vstream.h"
#include "shell/vassistantmodel.h"
#include "shell/vappsettings.h"
#include "shell/vcommandtable.h"
#include "shell/vmessagebox.h"
#include "shell/vwindowkinds.h"
#include "shell/vworkfolder.h"
#include "shell/vwxcommands.h"
#include "shell/vwxmainframe.h"
#include "shell/vwxsplash.h"
#include "shell/window/wxapp_once.h"
#include "shell/window/wxwait.h"
#include "shell/window/wxxkeys.h"
#include "storage/vsscheme.h"

namespace fs = std::filesystem;
using namespace docserver_test;
using namespace searchforms_test;

namespace {

using wxtest::XKeys;

void pump(int ms) {
  wxtest::waitUntil([] { return false; }, ms);
}

void clickAt(wxWindow* w, wxPoint at) {
  wxUIActionSimulator sim;
  sim.MouseMove(w->ClientToScreen(at));
  pump(50);
  sim.MouseClick();
}

void click(wxWindow* w) {
  const wxSize s = w->GetSize();
  clickAt(w, wxPoint(s.x / 2, s.y / 2));
}

void key(int code, int modifiers = wxMOD_NONE) {
  wxUIActionSimulator sim;
  sim.Char(code, modifiers);
}

// ----------------------------------------------------------- in the frame

class WizardInFrame : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(wxtest::start());
    static bool installed = [] {
      CMainFrame::addInstaller([](CMainFrame& frame) { vInstallSearchForms(frame); });
      return true;
    }();
    (void)installed;
  }
  void SetUp() override {
    scratch = (fs::temp_directory_path() / ("vlaw-wizard-" + std::to_string(getpid()))).string();
    fs::create_directories(scratch + "/run");
    setenv("XDG_CONFIG_HOME", (scratch + "/config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (scratch + "/run").c_str(), 1);
    ResetUserWorkFolder();
    GetUserWorkFolder();
    SetSplashFlag(false);
  }
  void TearDown() override {
    wxtest::setLayout("us");
    if (CMainFrame* left = CMainFrame::instance()) {
      vActiveModules().forgetAll();
      left->Close(true);
      wxtest::waitUntil([] { return CMainFrame::instance() == nullptr; });
    }
    module.reset();
    ResetUserWorkFolder();
    std::error_code ec;
    fs::remove_all(scratch, ec);
  }

  // The main frame with the sample module current.
  CMainFrame* openFrame() {
    profile = std::make_unique<vIniFile>((scratch + "/vlaw.ini").c_str());
    // The test answers the frame's boxes.
    auto* frame = new CMainFrame(*profile, "", [this](const char* text, uint32_t) {
      messages.emplace_back(text);
      return 1;
    });
    wxtest::showActive(frame);
    EXPECT_TRUE(wxtest::waitUntil([&] { return frame->IsShownOnScreen(); }));
    frame->shell().connectionDialog = [](vDataSource&) { return false; };
    vsSampleOptions options;
    options.modules = 1;
    options.documents = 4;
    vsSampleGenerator generator(options);
    EXPECT_TRUE(generator.layout((scratch + "/base").c_str()));
    std::string description;
    EXPECT_TRUE(generator.makeDescription(0, description));
    const std::string mdf = scratch + "/law.mdf";
    if (FILE* f = std::fopen(mdf.c_str(), "wb")) {
      std::fwrite(description.data(), 1, description.size(), f);
      std::fclose(f);
    }
    vDataSource* local = vDataSources() ? vDataSources()->findLocalBase() : nullptr;
    module = std::make_unique<vInfoModule>(mdf.c_str(), "", "", "", local);
    module->setFlags(0x10000);
    module->setSession(vRemoteSessionMarker());
    vActiveModules().add(module.get());
    vActiveModules().setCurrentById(int32_t(module->getId()));
    return frame;
  }

  CWizardWindow* wizardOf(CMainFrame* frame) {
    wxAuiNotebook* book = frame->children();
    for (size_t i = 0; i < book->GetPageCount(); ++i)
      if (auto* w = dynamic_cast<CWizardWindow*>(book->GetPage(i))) return w;
    return nullptr;
  }

  std::string scratch;
  std::unique_ptr<vIniFile> profile;
  std::unique_ptr<vInfoModule> module;
  std::vector<std::string> messages;
};

TEST_F(WizardInFrame, CtrlWOpensItInBothLayoutsEnterStepsAndEscCloses) {
  CMainFrame* frame = openFrame();
  ASSERT_FALSE(HasFatalFailure());
  XKeys keys;
  ASSERT_TRUE(keys.ok());
  // The menu item is offered while the current module may be read.
  vCommandState state;
  state.readableModule = true;
  EXPECT_TRUE(frame->commands().table().update(cmWizard, state).enable);

  for (const char* layout : {"us", "ru"}) {
    ASSERT_TRUE(wxtest::setLayout(layout)) << layout;
    frame->Raise();
    frame->children()->SetFocus();
    ASSERT_TRUE(wxtest::waitUntil([&] { return frame->IsActive(); })) << layout;
    frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    wxMenuItem* item = frame->GetMenuBar()->FindItem(vWindowIdOfCommand(cmWizard));
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->IsEnabled());
    keys.chord({XKeys::control, XKeys::w});
    ASSERT_TRUE(wxtest::waitUntil([&] { return wizardOf(frame) != nullptr; })) << layout;
    CWizardWindow* wizard = wizardOf(frame);
    const int index = frame->children()->GetPageIndex(wizard);
    EXPECT_EQ(frame->children()->GetPageText(size_t(index)).utf8_string(), "Волшебник поиска");
    EXPECT_EQ(wizard->core().currentPage(), 0);
    EXPECT_TRUE(wizard->nextButton()->IsEnabled());
    EXPECT_FALSE(wizard->backButton()->IsEnabled());
    EXPECT_GE(wizard->GetSize().x, wizard->GetMinSize().x);

    // The module box dropped takes Enter for itself.
    auto* box = dynamic_cast<wxChoice*>(wxWindow::FindWindowById(1293, wizard));
    ASSERT_TRUE(box);
    ASSERT_TRUE(wxtest::waitUntil([&] { return wizard->IsShownOnScreen(); }));
    click(box);
    pump(400);
    key(WXK_RETURN);
    pump(400);
    EXPECT_EQ(wizard->core().currentPage(), 0) << layout;

    // Enter presses "Дальше >": the question of the module's wizard.
    wizard->nextButton()->SetFocus();
    key(WXK_RETURN);
    ASSERT_TRUE(wxtest::waitUntil([&] { return wizard->core().currentPage() == 1; })) << layout;
    EXPECT_TRUE(wizard->backButton()->IsEnabled());
    // A second Enter answers the question (its first answer).
    key(WXK_RETURN);
    ASSERT_TRUE(wxtest::waitUntil([&] { return wizard->core().currentPage() == 2; })) << layout;
    click(wizard->backButton());
    ASSERT_TRUE(wxtest::waitUntil([&] { return wizard->core().currentPage() == 1; })) << layout;

    // Esc closes it with the start option on; off, Esc leaves it.
    frame->settings().startOptions[soCloseWithEsc] = 0;
    wizard->closeWithEsc = false;
    key(WXK_ESCAPE);
    pump(300);
    ASSERT_EQ(wizardOf(frame), wizard);
    wizard->closeWithEsc = true;
    key(WXK_ESCAPE);
    ASSERT_TRUE(wxtest::waitUntil([&] { return wizardOf(frame) == nullptr; })) << layout;
  }
}

// ------------------------------------------------------- on the sample base

class WizardOnTheBase : public ModuleRoadsTest {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(wxtest::start()); }
  void SetUp() override {
    setUpModuleRoads(copyBase);
    if (HasFatalFailure()) return;
    vActiveModules().add(nearModule.get());
    boxes->show = [this](const char* text, uint32_t) {
      messages.emplace_back(utf(vString(text)));
      return 1;
    };
    frame = new wxFrame(nullptr, wxID_ANY, "wizard", wxPoint(20, 20), wxSize(760, 560));
  }
  void TearDown() override {
    if (frame) frame->Destroy();
    pump(100);
    vPumpAnswersUntil([] { return false; }, 50);
    ModuleRoadsTest::TearDown();
  }

  // The count of the request tool for the kind's first entry.
  int32_t toolCountOfKind(const std::string& kindName) { return toolCountOf({{7, kindName, 1}}); }

  // The request tool's count for text conditions of the first group (field,
  // text in code page 1251, value number), each written here as stored.
  struct Text {
    int32_t field;
    std::string text;
    int32_t value;
  };
  int32_t toolCountOf(const std::vector<Text>& conditions) {
    std::string items;
    for (const Text& c : conditions)
      items +=
          " x:" + python("import struct,binascii\nt=binascii.unhexlify(\"" + hexOf(c.text) +
                         "\")\nprint((struct.pack(\"<iiiiiIiI\",1,1," + std::to_string(c.field) +
                         ",1,0x41,0," + std::to_string(c.value) + ",len(t))+t).hex())");
    const std::string scope = python(
        "import "
        "struct\nm=\";1;\".encode()\nprint((struct.pack(\"<iiiI\",4,100,1,len(m))+m).hex())");
    const std::string out = scratch->file("tool.out");
    const std::string cmd = std::string("VLAW_PASSWORD='") + kPassword +
                            "' " VLAW_BUILD_DIR "/tools/vlawreq 127.0.0.1 " +
                            std::to_string(server.port()) + " " + kLogin + " raw 9 1 x:" + scope +
                            items + " i:-1 > " + out + " 2>&1";
    std::system(cmd.c_str());
    const std::string text = nettest::readFile(out);
    const size_t found = text.find("found ");
    return found == std::string::npos ? -1 : std::atoi(text.c_str() + found + 6);
  }

  // The module readable as in a logged-in program, alone in the list.
  void makeCurrent(vInfoModule* m) {
    if (!m->canRead()) {
      m->setFlags(m->getFlags() | 0x10000);
      if (!m->getSession()) m->setSession(vRemoteSessionMarker());
    }
    vActiveModules().forgetAll();
    vActiveModules().add(m);
    vActiveModules().setCurrentById(1);
  }

  // A wizard on the module filling the frame; what it opens goes to
  // `opened`.
  CWizardWindow* openWizard(vInfoModule* m, std::vector<vOpenRequest>& opened) {
    makeCurrent(m);
    auto* wizard = new CWizardWindow(frame, m, nullptr, boxes);
    wizard->opener = [&opened](const vOpenRequest& r) {
      opened.push_back(r);
      return true;
    };
    frame->SetSizer(nullptr);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(wizard, 1, wxEXPAND);
    frame->SetSizer(sizer);
    wxtest::showActive(frame);
    frame->Layout();
    frame->Raise();
    EXPECT_TRUE(wxtest::waitUntil([&] { return wizard->IsShownOnScreen(); }));
    return wizard;
  }

  void closeWizard(CWizardWindow* wizard) {
    frame->SetSizer(nullptr);
    wizard->Destroy();
    pump(100);
  }

  // The shown page's control of that id.
  template <class T>
  static T* control(CWizardWindow* wizard, int id) {
    return dynamic_cast<T*>(wxWindow::FindWindowById(id, wizard->shownView()));
  }

  wxFrame* frame = nullptr;
  std::vector<std::string> messages;
  // The wizards' message boxes and the Assistant's events.
  std::shared_ptr<vMessageBoxes> boxes = std::make_shared<vMessageBoxes>();
};

TEST_F(WizardOnTheBase, AnswersCountAsTheRequestToolAndBackWithdrawsThePagesCriteria) {
  vsField* kindField = nearModule->getScheme()->findField(7);
  ASSERT_TRUE(kindField && kindField->getDictionary());
  const std::string kindName = kindField->getDictionary()->item(0)->c_str();
  const int32_t expected = toolCountOfKind(kindName);
  ASSERT_GT(expected, 0);

  vInfoModule* roads[2] = {nearModule.get(), farModule};
  for (int road = 0; road < 2; ++road) {
    std::vector<vOpenRequest> opened;
    CWizardWindow* wizard = openWizard(roads[road], opened);
    ASSERT_FALSE(HasFailure());

    // Page 0: "Дальше >" builds the module's pages; the question.
    click(wizard->nextButton());
    ASSERT_TRUE(wxtest::waitUntil([&] { return wizard->core().currentPage() == 1; })) << road;
    // The second answer, "Его вид": the kinds' dictionary page.
    auto* second = dynamic_cast<wxRadioButton*>(wxWindow::FindWindowById(1015, wizard));
    ASSERT_TRUE(second);
    click(second);
    ASSERT_TRUE(wxtest::waitUntil([&] { return second->GetValue(); }));
    click(wizard->nextButton());
    ASSERT_TRUE(wxtest::waitUntil([&] { return wizard->core().currentPage() == 3; })) << road;

    // Space on the first entry checks it; "Дальше >" counts.
    auto* entries =
        dynamic_cast<wxDataViewListCtrl*>(wxWindow::FindWindowById(1137, wizard->shownView()));
    ASSERT_TRUE(entries);
    ASSERT_GT(entries->GetItemCount(), 0);
    entries->SetFocus();
    entries->SelectRow(0);
    pump(100);
    key(WXK_SPACE);
    ASSERT_TRUE(wxtest::waitUntil([&] { return entries->GetToggleValue(0, 0); })) << road;
    click(wizard->nextButton());
    ASSERT_TRUE(wxtest::waitUntil([&] {
      return !wizard->core().isCountOutdated() && wizard->core().currentPage() != 3;
    })) << road;
    const std::string line = wizard->answerLine()->GetLabel().utf8_string();
    EXPECT_NE(line.find(std::to_string(expected)), std::string::npos) << line;
    // The kind's criterion (on the result page its status restriction
    // follows).
    const vCriterionArray& criteria = wizard->core().query()->getCriteria(0);
    ASSERT_GE(criteria.size(), 1u);
    EXPECT_EQ(criteria[0]->getCondition()->field, 7);
    // The sample base is small: the result page.
    EXPECT_EQ(wizard->core().currentPage(), expected <= 16 ? 6 : 5) << road;
    EXPECT_EQ(criteria.size(), expected <= 16 ? 2u : 1u);

    // "< Назад": the kinds' page again, its criterion withdrawn.
    ASSERT_TRUE(wxtest::waitUntil([&] { return wizard->backButton()->IsEnabled(); }));
    click(wizard->backButton());
    ASSERT_TRUE(wxtest::waitUntil([&] { return wizard->core().currentPage() == 3; })) << road;
    EXPECT_TRUE(wizard->core().query()->getCriteria(0).empty()) << road;

    // Checked again and on to the list: the found documents.
    ASSERT_TRUE(wxtest::waitUntil([&] { return wizard->nextButton()->IsEnabled(); }));
    click(wizard->nextButton());
    ASSERT_TRUE(wxtest::waitUntil([&] { return wizard->core().currentPage() != 3; })) << road;
    if (wizard->core().currentPage() == 6) {
      // The result page counts again with its status box ("Действует")
      // checked; unchecked, the kind's documents are left, every cell of
      // the diagram selected.
      ASSERT_TRUE(wxtest::waitUntil([&] { return wizard->nextButton()->IsEnabled(); }));
      auto* status = dynamic_cast<wxCheckBox*>(wxWindow::FindWindowById(1490, wizard->shownView()));
      ASSERT_TRUE(status);
      EXPECT_TRUE(status->GetValue());
      click(status);
      ASSERT_TRUE(wxtest::waitUntil([&] {
        return !status->GetValue() && !wizard->core().query()->isWaiting() &&
               wizard->nextButton()->IsEnabled();
      }));
      // The sample's layers and sectors hold module 1 in four cells: the
      // outer and the middle layer, each in the sectors "Законы" and
      // "Постановления".
      wxWindow* page = wizard->shownView()->page(1);
      const bool four =
          wxtest::waitUntil([&] { return vWizardSelectedCount(page) == 4 * expected; });
      ASSERT_TRUE(four) << vWizardSelectedCount(page) << " of " << expected;
      // A click on the outer layer's name clears its cells: two are left.
      auto* diagram =
          dynamic_cast<CSearchDiagCtrl*>(wxWindow::FindWindowById(1347, wizard->shownView()));
      ASSERT_TRUE(diagram);
      const vRect band = diagram->diagram().layers[0].nameRect;
      clickAt(diagram, wxPoint((band.left + band.right) / 2, (band.top + band.bottom) / 2));
      ASSERT_TRUE(wxtest::waitUntil([&] { return vWizardSelectedCount(page) == 2 * expected; }))
          << vWizardSelectedCount(page);
      clickAt(diagram, wxPoint((band.left + band.right) / 2, (band.top + band.bottom) / 2));
      ASSERT_TRUE(wxtest::waitUntil([&] { return vWizardSelectedCount(page) == 4 * expected; }));
      click(wizard->nextButton());
      ASSERT_TRUE(wxtest::waitUntil([&] { return !opened.empty(); })) << road;
      auto* list = std::any_cast<vFoundDocuments>(&opened[0].payload);
      ASSERT_TRUE(list) << road;
      EXPECT_EQ(list->documents->count(), expected) << road;
      EXPECT_EQ(wizard->core().currentPage(), 6) << road;
    }
    // Two buildings of the pages leave only the module page and the new
    // ones: the windows of the earlier run are gone.
    wizard->core().goBack();
    while (wizard->core().currentPage() > 0) wizard->core().goBack();
    const int32_t before = wizard->viewCount();
    EXPECT_GE(before, 3);
    click(wizard->nextButton());
    ASSERT_TRUE(wxtest::waitUntil([&] { return wizard->core().currentPage() == 1; })) << road;
    EXPECT_EQ(wizard->viewCount(), 2) << road;
    EXPECT_TRUE(messages.empty()) << messages.front();
    closeWizard(wizard);
  }
}

std::string wordsOf(vWordListCondition& c) {
  std::string out;
  for (int32_t i = 0; i < c.wordCount(); ++i)
    out += (out.empty() ? "" : " ") + vFromCp1251(c.wordText(i).c_str());
  return out;
}

// The keys alone: the arrows choose the question's fourth answer, Enter
// steps to the occurrence page, where an empty editor only beeps; typed
// Cyrillic words and "Все слова рядом" open a list of occurrences over the
// documents that hold the words. The page help reaches the Assistant as
// the description's text in the program's code page.
TEST_F(WizardOnTheBase, KeysReachTheOccurrencePageAndItsListOnBothRoads) {
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no xdotool";
  }
  struct Script {
    std::string event;
    vAssistantScript script;
    void* window;
  };
  std::vector<Script> scripts;
  std::vector<std::string> idle;
  // The Assistant's side goes with the test's lists, whatever it finds.
  struct Restore {
    vMessageBoxes& boxes;
    ~Restore() {
      boxes.assistantOn = nullptr;
      boxes.ownScript = nullptr;
      boxes.fireIdleEvent = nullptr;
      wxtest::setLayout("us");
    }
  } restore{*boxes};
  boxes->assistantOn = [] { return true; };
  boxes->ownScript = [&](const char* event, const vAssistantScript& script, void* window) {
    scripts.push_back({event, script, window});
  };
  boxes->fireIdleEvent = [&](const char* event, void*, const char* path) {
    if (path && !*path) idle.emplace_back(event);
  };
  // The question's help as iconv reads the description in code page 866.
  const std::string description = nearModule->getDescription()->getFileName().c_str();
  const std::string help = python(
      "import subprocess\nt=subprocess.run([\"iconv\",\"-f\",\"CP866\",\"-t\",\"UTF-8\",\"" +
      description +
      "\"],capture_output=True).stdout.decode()\nprint([l.split(\"=\",1)[1].strip() for l in "
      "t.splitlines() if l.startswith(\"HelpQuestion=\")][0])");
  ASSERT_FALSE(help.empty());

  // The Russian layout, for xdotool's Cyrillic (the toolkit reads the new
  // key map meanwhile).
  ASSERT_TRUE(wxtest::setLayout("ru"));
  vInfoModule* roads[2] = {nearModule.get(), farModule};
  for (int road = 0; road < 2; ++road) {
    std::vector<vOpenRequest> opened;
    scripts.clear();
    CWizardWindow* wizard = openWizard(roads[road], opened);
    ASSERT_TRUE(wxtest::waitUntil([&] { return wizard->nextButton()->IsEnabled(); }));
    ASSERT_TRUE(wxtest::waitUntil(
        [&] { return wizard->shownView()->IsDescendant(wxWindow::FindFocus()); }));
    wxtest::pressKey(WXK_RETURN);
    ASSERT_TRUE(wxtest::waitUntil([&] { return wizard->core().currentPage() == 1; })) << road;

    // The help of the question in the balloon: its text, then "Закрыть".
    ASSERT_TRUE(wxtest::waitUntil([&] { return !scripts.empty(); })) << road;
    EXPECT_EQ(scripts[0].event, "WizardAnnotation");
    EXPECT_EQ(scripts[0].window, static_cast<wxWindow*>(wizard));
    ASSERT_EQ(scripts[0].script.items.size(), 2u);
    const vInfoText& text = scripts[0].script.items[0];
    EXPECT_EQ(text.type, vItemText);
    EXPECT_EQ(text.fontHeight, 14);
    EXPECT_EQ(vFromCp1251(text.text.c_str()), help);
    const vInfoText& close = scripts[0].script.items[1];
    EXPECT_EQ(close.type, vItemButton);
    EXPECT_EQ(close.command, 0);
    EXPECT_EQ(vFromCp1251(close.text.c_str()), "Закрыть");

    // Down, Down, Up, Down, Down: the fourth answer.
    auto* first = control<wxRadioButton>(wizard, 1417);
    ASSERT_TRUE(first);
    ASSERT_TRUE(wxtest::waitUntil([&] { return first->HasFocus(); })) << road;
    const int keys[] = {WXK_DOWN, WXK_DOWN, WXK_UP, WXK_DOWN, WXK_DOWN};
    for (int k : keys) wxtest::pressKey(k);
    auto* fourth = control<wxRadioButton>(wizard, 1420);
    ASSERT_TRUE(fourth);
    ASSERT_TRUE(wxtest::waitUntil([&] { return fourth->GetValue() && fourth->HasFocus(); }))
        << road;
    EXPECT_EQ(fourth->GetLabel().utf8_string(), "Слова, стоящие рядом");
    wxtest::pressKey(WXK_RETURN);
    ASSERT_TRUE(wxtest::waitUntil([&] { return wizard->core().currentPage() == 8; })) << road;

    // The editor has the keyboard; Enter with no word opens nothing.
    auto* edit = control<CWordEdit>(wizard, 1425);
    ASSERT_TRUE(edit);
    edit->offerCompletions = false;
    ASSERT_TRUE(wxtest::waitUntil([&] { return edit->HasFocus(); })) << road;
    ASSERT_TRUE(wxtest::waitUntil([&] { return wizard->nextButton()->IsEnabled(); }));
    edit->setText("");
    wxtest::pressKey(WXK_RETURN);
    pump(200);
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(wizard->core().currentPage(), 8);

    // "Все слова рядом" takes the distance and its unit away.
    auto* adjacent =
        dynamic_cast<wxRadioButton*>(wxWindow::FindWindowByName("adjacent", wizard->shownView()));
    auto* distance = control<wxWindow>(wizard, 1073);
    auto* unit = control<wxWindow>(wizard, 1429);
    ASSERT_TRUE(adjacent && distance && unit);
    click(adjacent);
    ASSERT_TRUE(wxtest::waitUntil([&] { return adjacent->GetValue() && !distance->IsEnabled(); }));
    EXPECT_FALSE(unit->IsEnabled());

    // The click's focus has come; a click into the editor takes it back.
    ASSERT_TRUE(wxtest::waitUntil([&] { return adjacent->HasFocus(); }));
    click(edit);
    ASSERT_TRUE(wxtest::waitUntil([&] { return edit->HasFocus(); }));
    ASSERT_EQ(0, std::system("xdotool type --delay 30 'закон статья' 2>/dev/null"));
    ASSERT_TRUE(wxtest::waitUntil([&] {
      return edit->GetValue().utf8_string().find("закон статья") != std::string::npos;
    })) << edit->GetValue().utf8_string();
    wxtest::pressKey(WXK_RETURN);
    // Nothing was counted: the page finds the documents with the words,
    // then opens the list.
    ASSERT_TRUE(wxtest::waitUntil([&] { return !opened.empty(); }, 20000)) << road;
    EXPECT_EQ(opened[0].kind, wkText);
    auto* list = std::any_cast<vOccurrenceList>(&opened[0].payload);
    ASSERT_TRUE(list && list->parameters) << road;
    EXPECT_EQ(list->moduleId, 1);
    vDocSet documents(-1);
    ASSERT_TRUE(readItem(*list->parameters, 0, documents));
    EXPECT_GT(documents.count(), 0) << road;
    vWordListCondition typed;
    ASSERT_TRUE(readItem(*list->parameters, 1, typed));
    EXPECT_EQ(wordsOf(typed), "закон статья");
    EXPECT_EQ(typed.options & 0x80, 0x80);
    EXPECT_EQ(typed.view, 1);
    EXPECT_EQ(wizard->core().currentPage(), 8);

    // Back to the question, its help shown again.
    click(wizard->backButton());
    ASSERT_TRUE(wxtest::waitUntil([&] { return wizard->core().currentPage() == 1; })) << road;
    EXPECT_GE(scripts.size(), 2u);

    // Up to the first answer, the words of the text: Enter in their empty
    // editor steps on, to the page "Choice2" names (the kinds).
    auto* firstAgain = control<wxRadioButton>(wizard, 1417);
    ASSERT_TRUE(wxtest::waitUntil([&] { return fourth->HasFocus(); })) << road;
    for (int i = 0; i < 3; ++i) wxtest::pressKey(WXK_UP);
    ASSERT_TRUE(wxtest::waitUntil([&] { return firstAgain->GetValue(); })) << road;
    wxtest::pressKey(WXK_RETURN);
    ASSERT_TRUE(wxtest::waitUntil([&] { return wizard->core().currentPage() == 2; })) << road;
    auto* words = control<CWordEdit>(wizard, 1425);
    ASSERT_TRUE(words);
    ASSERT_TRUE(wxtest::waitUntil([&] { return words->HasFocus(); })) << road;
    ASSERT_TRUE(wxtest::waitUntil([&] { return wizard->nextButton()->IsEnabled(); }));
    wxtest::pressKey(WXK_RETURN);
    ASSERT_TRUE(wxtest::waitUntil([&] { return wizard->core().currentPage() == 3; })) << road;
    EXPECT_TRUE(wizard->core().query()->getCriteria(0).empty());
    EXPECT_TRUE(messages.empty()) << messages.front();
    idle.clear();
    closeWizard(wizard);
    EXPECT_NE(std::find(idle.begin(), idle.end(), "WizardAnnotation"), idle.end());
  }
}

// The result page by the mouse and its menu: its status box keeps the
// documents in force, "Снять все выделения" (Gray-)
// empties "Выбрано", the context menu's "Выделить все" fills it again, and
// "Список вхождений" opens a list of occurrences of the chosen kind's
// name over the selected cells' documents.
TEST_F(WizardOnTheBase, TheResultPagesMenuSelectsAllAndItsOccurrencesOpenAList) {
  vsField* kindField = nearModule->getScheme()->findField(7);
  ASSERT_TRUE(kindField && kindField->getDictionary());
  const std::string kindName = kindField->getDictionary()->item(0)->c_str();
  const int32_t expected = toolCountOfKind(kindName);
  ASSERT_GT(expected, 0);
  if (expected > 16) {
    GTEST_SKIP() << "the sample is larger than the result page's step";
  }

  std::vector<vOpenRequest> opened;
  CWizardWindow* wizard = openWizard(nearModule.get(), opened);
  click(wizard->nextButton());
  ASSERT_TRUE(wxtest::waitUntil([&] { return wizard->core().currentPage() == 1; }));
  auto* second = control<wxRadioButton>(wizard, 1015);
  ASSERT_TRUE(second);
  click(second);
  click(wizard->nextButton());
  ASSERT_TRUE(wxtest::waitUntil([&] { return wizard->core().currentPage() == 3; }));
  auto* entries = control<wxDataViewListCtrl>(wizard, 1137);
  ASSERT_TRUE(entries && entries->GetItemCount() > 0);
  entries->SetFocus();
  entries->SelectRow(0);
  wxtest::pressKey(WXK_SPACE);
  ASSERT_TRUE(wxtest::waitUntil([&] { return entries->GetToggleValue(0, 0); }));
  click(wizard->nextButton());
  ASSERT_TRUE(wxtest::waitUntil([&] {
    return wizard->core().currentPage() == 6 && !wizard->core().query()->isWaiting() &&
           wizard->nextButton()->IsEnabled();
  }));
  wxWindow* page = wizard->shownView()->page(1);
  auto* diagram = control<CSearchDiagCtrl>(wizard, 1347);
  ASSERT_TRUE(diagram);
  // The status box narrows the kind's documents to those in force, as the
  // request tool counts both conditions (four cells of the sample's
  // diagram hold module 1).
  vsField* statusField = nearModule->getScheme()->findField(12);
  ASSERT_TRUE(statusField && statusField->getDictionary());
  const std::string inForce = statusField->getDictionary()->item(0)->c_str();
  const int32_t both = toolCountOf({{7, kindName, 1}, {12, inForce, 1}});
  ASSERT_GE(both, 0);
  ASSERT_LT(both, expected);
  EXPECT_TRUE(wxtest::waitUntil([&] { return vWizardSelectedCount(page) == 4 * both; }))
      << vWizardSelectedCount(page) << " in force of " << expected;
  // Without the status restriction the kind's documents are left.
  auto* status = control<wxCheckBox>(wizard, 1490);
  ASSERT_TRUE(status);
  click(status);
  ASSERT_TRUE(wxtest::waitUntil([&] {
    return !status->GetValue() && !wizard->core().query()->isWaiting() &&
           wizard->nextButton()->IsEnabled();
  }));
  const int32_t all = 4 * expected;
  ASSERT_TRUE(wxtest::waitUntil([&] { return vWizardSelectedCount(page) == all; }))
      << vWizardSelectedCount(page);

  diagram->SetFocus();
  ASSERT_TRUE(wxtest::waitUntil([&] { return diagram->HasFocus(); }));
  wxtest::pressKey(WXK_NUMPAD_SUBTRACT);
  ASSERT_TRUE(wxtest::waitUntil([&] { return vWizardSelectedCount(page) == 0; }));
  bool menuOpened = false;
  diagram->Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& e) {
    e.Skip();
    if (menuOpened) return;
    menuOpened = true;
    // "Выделить все" is the second item; the first Down enters the menu.
    diagram->CallAfter([] {
      wxUIActionSimulator keys;
      keys.Char(WXK_DOWN);
      keys.Char(WXK_DOWN);
      keys.Char(WXK_RETURN);
    });
  });
  {
    const vRect& outer = diagram->diagram().layers[0].outer;
    wxUIActionSimulator sim;
    sim.MouseMove(diagram->ClientToScreen(wxPoint(outer.left + 6, outer.bottom - 6)));
    pump(50);
    sim.MouseClick(wxMOUSE_BTN_RIGHT);
  }
  ASSERT_TRUE(wxtest::waitUntil([&] { return menuOpened; }));
  ASSERT_TRUE(wxtest::waitUntil([&] { return vWizardSelectedCount(page) == all; }))
      << vWizardSelectedCount(page) << " of " << all;

  // "Список вхождений": the kind's name is the list's word.
  auto* occurrences = control<wxRadioButton>(wizard, 1418);
  ASSERT_TRUE(occurrences && occurrences->IsEnabled());
  click(occurrences);
  ASSERT_TRUE(wxtest::waitUntil([&] { return occurrences->GetValue(); }));
  click(wizard->nextButton());
  ASSERT_TRUE(wxtest::waitUntil([&] { return !opened.empty(); }));
  EXPECT_EQ(opened[0].kind, wkText);
  auto* list = std::any_cast<vOccurrenceList>(&opened[0].payload);
  ASSERT_TRUE(list && list->parameters);
  vDocSet documents(-1);
  ASSERT_TRUE(readItem(*list->parameters, 0, documents));
  EXPECT_EQ(documents.count(), expected);
  vWordListCondition words;
  ASSERT_TRUE(readItem(*list->parameters, 1, words));
  EXPECT_EQ(wordsOf(words), vFromCp1251(kindName.c_str()));
  EXPECT_EQ(words.options & (0x20 | 0x100), 0x20 | 0x100);
  EXPECT_EQ(wizard->core().currentPage(), 6);
  closeWizard(wizard);
}

// A line field's values, the page of a section that the question leads
// to: a value chosen by the keys answers "Вот он!" and counts as the
// request tool counts it.
TEST_F(WizardOnTheBase, TheValuesPageTakesAValueChosenByTheKeysOnBothRoads) {
  vInfoModule* roads[2] = {nearModule.get(), farModule};
  for (int road = 0; road < 2; ++road) {
    vIniFile* d = roads[road]->getDescription();
    ASSERT_TRUE(d);
    auto set = [&](const char* section, const char* key, const char* utf8) {
      d->setString(section, key, vToCp1251(utf8).c_str());
    };
    set("Wizard", "PageCount", "9");
    set("WizardPage1", "Choice1", "9");
    set("WizardPage9", "PageName", "Орган");
    set("WizardPage9", "Field", "8");
    set("WizardPage9", "Weight", "1");
    set("WizardPage9", "Desc", "Кто принял документ?");
    for (const char* key : {"Choice1", "Choice2", "Choice3", "Result"})
      set("WizardPage9", key, "6");

    std::vector<vOpenRequest> opened;
    CWizardWindow* wizard = openWizard(roads[road], opened);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(wxtest::waitUntil([&] { return wizard->nextButton()->IsEnabled(); }));
    ASSERT_TRUE(wxtest::waitUntil(
        [&] { return wizard->shownView()->IsDescendant(wxWindow::FindFocus()); }));
    wxtest::pressKey(WXK_RETURN);
    ASSERT_TRUE(wxtest::waitUntil([&] { return wizard->core().currentPage() == 1; })) << road;
    auto* first = control<wxRadioButton>(wizard, 1417);
    ASSERT_TRUE(first && wxtest::waitUntil([&] { return first->HasFocus(); }));
    wxtest::pressKey(WXK_RETURN);
    ASSERT_TRUE(wxtest::waitUntil([&] { return wizard->core().currentPage() == 9; })) << road;

    // The values come; Down makes the second current: "Вот он!".
    auto* values = control<CValueListBox>(wizard, 1000);
    auto* found = control<wxRadioButton>(wizard, 1416);
    auto* unknown = control<wxRadioButton>(wizard, 1016);
    ASSERT_TRUE(values && found && unknown);
    ASSERT_TRUE(wxtest::waitUntil([&] { return values->model().count() > 1; })) << road;
    EXPECT_TRUE(unknown->GetValue());
    ASSERT_TRUE(wxtest::waitUntil([&] { return values->HasFocus(); })) << road;
    ASSERT_TRUE(wxtest::waitUntil([&] { return wizard->nextButton()->IsEnabled(); }));
    wxtest::pressKey(WXK_DOWN);
    ASSERT_TRUE(wxtest::waitUntil([&] { return found->GetValue(); })) << road;
    const vValueListModel& model = values->model();
    ASSERT_GE(model.current(), 0);
    const std::string chosen = model.item(model.current()).text.c_str();
    const int32_t expected = toolCountOf({{8, chosen, 0}});
    ASSERT_GT(expected, 0) << vFromCp1251(chosen.c_str());
    wxtest::pressKey(WXK_RETURN);
    ASSERT_TRUE(wxtest::waitUntil([&] {
      return wizard->core().currentPage() == 6 && !wizard->core().isCountOutdated();
    })) << road;
    const vCriterionArray& criteria = wizard->core().query()->getCriteria(0);
    ASSERT_GE(criteria.size(), 1u);
    auto* value = dynamic_cast<vTextCondition*>(criteria[0]->getCondition());
    ASSERT_TRUE(value);
    EXPECT_EQ(value->field, 8);
    EXPECT_EQ(std::string(value->text.c_str()), chosen);
    const std::string line = wizard->answerLine()->GetLabel().utf8_string();
    EXPECT_NE(line.find(std::to_string(expected)), std::string::npos) << line;

    EXPECT_TRUE(messages.empty()) << messages.front();
    closeWizard(wizard);
  }
}

// The rubric page's filter typed and taken by Enter: the box reads
// "Отключить", in room enough for that label (the toolkit complains of a
// box squeezed below its label).
TEST_F(WizardOnTheBase, TheRubricPagesFilterBoxHasRoomForItsLabel) {
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no xdotool";
  }
  wxtest::UsLayoutAfter restore;
  ASSERT_TRUE(wxtest::setLayout("ru"));
  std::vector<vOpenRequest> opened;
  CWizardWindow* wizard = openWizard(nearModule.get(), opened);
  ASSERT_FALSE(HasFailure());
  click(wizard->nextButton());
  ASSERT_TRUE(wxtest::waitUntil([&] { return wizard->core().currentPage() == 1; }));
  // "Его тему", by the keys: the rubric page.
  auto* first = control<wxRadioButton>(wizard, 1417);
  ASSERT_TRUE(first && wxtest::waitUntil([&] { return first->HasFocus(); }));
  wxtest::pressKey(WXK_DOWN);
  wxtest::pressKey(WXK_DOWN);
  auto* theme = control<wxRadioButton>(wizard, 1419);
  ASSERT_TRUE(theme && wxtest::waitUntil([&] { return theme->GetValue(); }));
  wxtest::pressKey(WXK_RETURN);
  ASSERT_TRUE(wxtest::waitUntil([&] { return wizard->core().currentPage() == 4; }));
  auto* tree = control<CClassifierTree>(wizard, 1005);
  auto* filter = control<wxComboBox>(wizard, 1044);
  auto* box = control<wxCheckBox>(wizard, 1045);
  ASSERT_TRUE(tree && filter && box);
  ASSERT_TRUE(wxtest::waitUntil([&] { return tree->isLoaded() && box->IsEnabled(); }));
  EXPECT_EQ(box->GetLabel().utf8_string(), "Включить");
  ASSERT_GT(tree->GetChildCount(wxDataViewItem()), 0);
  // The first word of the first rubric.
  const std::string name = tree->GetItemText(tree->GetNthChild(wxDataViewItem(), 0)).utf8_string();
  const std::string word = name.substr(0, name.find(' '));
  ASSERT_FALSE(word.empty());
  click(filter);
  ASSERT_TRUE(wxtest::waitUntil([&] { return filter->HasFocus(); }));
  ASSERT_EQ(0, std::system(("xdotool type --delay 30 '" + word + "' 2>/dev/null").c_str()));
  ASSERT_TRUE(wxtest::waitUntil([&] { return filter->GetValue().utf8_string() == word; }))
      << filter->GetValue().utf8_string();
  wxtest::pressKey(WXK_RETURN);
  ASSERT_TRUE(wxtest::waitUntil([&] { return box->GetValue(); }));
  EXPECT_EQ(box->GetLabel().utf8_string(), "Отключить");
  EXPECT_EQ(wizard->core().currentPage(), 4);
  pump(100);
  box->InvalidateBestSize();
  EXPECT_GE(box->GetSize().x, box->GetBestSize().x);
  EXPECT_TRUE(messages.empty()) << messages.front();
  closeWizard(wizard);
}

// The result page's date box beside a date page's range of the same
// field: typed dates and a click narrow the found documents to the days
// of both ranges, as the request tool counts that one range.
TEST_F(WizardOnTheBase, TheResultPagesDateBoxNarrowsADatePagesRange) {
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no xdotool";
  }
  const int32_t dateField = nearModule->getDescription()->getInt("WizardPage6", "DateField", 0);
  ASSERT_GT(dateField, 0);
  // The request tool's count of the documents dated within the days from
  // and to (seconds from 01.01.1901 at 00:00:00, the days as Python counts
  // them, to the last second of the last day).
  auto toolCountOfDays = [&](const char* from, const char* to) {
    const std::string condition = python(
        "import struct,datetime\nd=lambda s: "
        "(datetime.date(*map(int,reversed(s.split(\".\"))))-datetime.date(1901,1,1)).days*86400\n"
        "print(struct.pack(\"<iiiiiIII\",2,1," +
        std::to_string(dateField) + ",1,0x41,0,d(\"" + from + "\"),d(\"" + to +
        "\")+86399).hex())");
    const std::string scope = python(
        "import "
        "struct\nm=\";1;\".encode()\nprint((struct.pack(\"<iiiI\",4,100,1,len(m))+m).hex())");
    const std::string out = scratch->file("dates.out");
    const std::string cmd = std::string("VLAW_PASSWORD='") + kPassword +
                            "' " VLAW_BUILD_DIR "/tools/vlawreq 127.0.0.1 " +
                            std::to_string(server.port()) + " " + kLogin + " raw 9 1 x:" + scope +
                            " x:" + condition + " i:-1 > " + out + " 2>&1";
    std::system(cmd.c_str());
    const std::string text = nettest::readFile(out);
    const size_t found = text.find("found ");
    return found == std::string::npos ? -1 : std::atoi(text.c_str() + found + 6);
  };
  const int32_t decade = toolCountOfDays("01.01.2000", "31.12.2009");
  const int32_t both = toolCountOfDays("01.01.2005", "31.12.2009");
  ASSERT_GT(both, 0);
  ASSERT_LT(both, decade);

  vInfoModule* roads[2] = {nearModule.get(), farModule};
  for (int road = 0; road < 2; ++road) {
    std::vector<vOpenRequest> opened;
    CWizardWindow* wizard = openWizard(roads[road], opened);
    ASSERT_FALSE(HasFailure());
    click(wizard->nextButton());
    ASSERT_TRUE(wxtest::waitUntil([&] { return wizard->core().currentPage() == 1; })) << road;
    // What a date page adds for "Двухтысячные", then the result page.
    wizard->core().addCriterion(
        vDateCriterion(dateField, false, "01.01.2000", "31.12.2009", nullptr));
    wizard->core().goNext(6, 6);
    auto idle = [&] {
      return wizard->core().currentPage() == 6 && !wizard->core().isCountOutdated() &&
             !wizard->core().query()->isWaiting() && wizard->nextButton()->IsEnabled();
    };
    ASSERT_TRUE(wxtest::waitUntil(idle)) << road;
    wxWindow* page = wizard->shownView()->page(1);
    // Without the status box: the decade's documents, in four cells.
    auto* status = control<wxCheckBox>(wizard, 1490);
    ASSERT_TRUE(status && status->GetValue());
    click(status);
    ASSERT_TRUE(wxtest::waitUntil([&] { return !status->GetValue() && idle(); })) << road;
    ASSERT_TRUE(wxtest::waitUntil([&] { return vWizardSelectedCount(page) == 4 * decade; }))
        << road << ": " << vWizardSelectedCount(page) << " of " << decade;

    // From 2005 on: the box narrows the decade.
    auto* from = control<wxTextCtrl>(wizard, 1020);
    auto* box = control<wxCheckBox>(wizard, 1305);
    ASSERT_TRUE(from && box);
    click(from);
    ASSERT_TRUE(wxtest::waitUntil([&] { return from->HasFocus(); })) << road;
    from->SelectAll();
    ASSERT_EQ(0, std::system("xdotool type --delay 30 '01.01.2005' 2>/dev/null"));
    ASSERT_TRUE(wxtest::waitUntil([&] { return from->GetValue() == "01.01.2005"; }))
        << from->GetValue().utf8_string();
    click(box);
    ASSERT_TRUE(wxtest::waitUntil([&] { return box->GetValue() && idle(); })) << road;
    EXPECT_TRUE(wxtest::waitUntil([&] { return vWizardSelectedCount(page) == 4 * both; }))
        << road << ": " << vWizardSelectedCount(page) << ", " << both << " of " << decade;

    // Unchecked, the decade again.
    click(box);
    ASSERT_TRUE(wxtest::waitUntil([&] { return !box->GetValue() && idle(); })) << road;
    EXPECT_TRUE(wxtest::waitUntil([&] { return vWizardSelectedCount(page) == 4 * decade; }))
        << road << ": " << vWizardSelectedCount(page);
    EXPECT_TRUE(messages.empty()) << messages.front();
    closeWizard(wizard);
  }
}

// A free-text page that the question leads to: a word typed in Cyrillic
// and Enter go to the module as a speed search, and the wizard, on at the
// result page, counts the conditions the module answered as the request
// tool counts them (the same conditions, asked of the server by the tool,
// with the result kind the page chose).
TEST_F(WizardOnTheBase, TheSpeedSearchPageCountsTheTypedWordsAsTheRequestTool) {
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no xdotool";
  }
  wxtest::UsLayoutAfter restore;
  ASSERT_TRUE(wxtest::setLayout("ru"));

  // The tool's conditions for the text, then its count of them.
  const std::string typed = "кодекс";
  vWordListCondition phrase(vTargetSpecial, sfTypedPhrase);
  phrase.options |= 0x40;
  phrase.addWord(vToCp1251(typed.c_str()).c_str());
  vMemStream stored(256, 256);
  ASSERT_TRUE(phrase.put(&stored));
  const std::string phraseHex = hexOf(std::string(reinterpret_cast<const char*>(stored.getBuffer()),
                                                  size_t(stored.getContentSize())));
  const std::string out = scratch->file("speed.out");
  auto tool = [&](const std::string& args) {
    const std::string cmd = std::string("VLAW_PASSWORD='") + kPassword +
                            "' " VLAW_BUILD_DIR "/tools/vlawreq 127.0.0.1 " +
                            std::to_string(server.port()) + " " + kLogin + " " + args + " > " +
                            out + " 2>&1";
    std::system(cmd.c_str());
    return nettest::readFile(out);
  };
  // "0: binary, 52 bytes 0300...": each condition's bytes.
  std::string conditions;
  {
    const std::string answer = tool("raw 95 1 x:" + phraseHex + " --hex");
    size_t at = 0;
    while ((at = answer.find(" bytes ", at)) != std::string::npos) {
      at += 7;
      const size_t end = answer.find_first_of("\r\n", at);
      conditions += " x:" + answer.substr(at, end - at);
    }
    ASSERT_FALSE(conditions.empty()) << answer;
  }
  // The scope: result kind 3, at most 100, flag 1, module 1.
  const std::string scope = python(
      "import struct\nm=\";1;\".encode()\nprint((struct.pack(\"<iiiI\",3,100,1,len(m))+m).hex())");
  const std::string counted = tool("raw 9 1 x:" + scope + conditions + " i:-1");
  const size_t found = counted.find("found ");
  ASSERT_NE(found, std::string::npos) << counted;
  const int32_t expected = std::atoi(counted.c_str() + found + 6);
  ASSERT_GT(expected, 0) << counted;

  vInfoModule* roads[2] = {nearModule.get(), farModule};
  for (int road = 0; road < 2; ++road) {
    vIniFile* d = roads[road]->getDescription();
    ASSERT_TRUE(d);
    auto set = [&](const char* section, const char* key, const char* utf8) {
      d->setString(section, key, vToCp1251(utf8).c_str());
    };
    set("Wizard", "PageCount", "9");
    set("WizardPage1", "Choice1", "9");
    set("WizardPage9", "PageName", "Сведения о документе");
    set("WizardPage9", "Type", "SpeedSearch");
    set("WizardPage9", "Desc", "Введите известные Вам сведения о документе.");
    set("WizardPage9", "Result", "6");

    std::vector<vOpenRequest> opened;
    CWizardWindow* wizard = openWizard(roads[road], opened);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(wxtest::waitUntil([&] { return wizard->nextButton()->IsEnabled(); }));
    ASSERT_TRUE(wxtest::waitUntil(
        [&] { return wizard->shownView()->IsDescendant(wxWindow::FindFocus()); }));
    wxtest::pressKey(WXK_RETURN);
    ASSERT_TRUE(wxtest::waitUntil([&] { return wizard->core().currentPage() == 1; })) << road;
    auto* first = control<wxRadioButton>(wizard, 1417);
    ASSERT_TRUE(first && wxtest::waitUntil([&] { return first->HasFocus(); })) << road;
    wxtest::pressKey(WXK_RETURN);
    ASSERT_TRUE(wxtest::waitUntil([&] { return wizard->core().currentPage() == 9; })) << road;

    // The editor has the keyboard; "Дальше >" waits for a word the index
    // knows.
    auto* edit = control<CWordEdit>(wizard, 1425);
    ASSERT_TRUE(edit);
    edit->offerCompletions = false;
    ASSERT_TRUE(wxtest::waitUntil([&] { return edit->HasFocus(); })) << road;
    EXPECT_FALSE(wizard->nextButton()->IsEnabled());
    // (The word is looked up once the caret has left it.)
    ASSERT_EQ(0, std::system(("xdotool type --delay 30 '" + typed + " ' 2>/dev/null").c_str()));
    ASSERT_TRUE(wxtest::waitUntil([&] { return edit->GetValue().utf8_string() == typed + " "; }))
        << edit->GetValue().utf8_string();
    ASSERT_TRUE(wxtest::waitUntil([&] { return wizard->nextButton()->IsEnabled(); }, 10000))
        << road;
    wxtest::pressKey(WXK_RETURN);
    ASSERT_TRUE(wxtest::waitUntil(
        [&] { return wizard->core().currentPage() == 6 && !wizard->core().isCountOutdated(); },
        20000))
        << road << " at " << wizard->core().currentPage();
    const std::string line = wizard->answerLine()->GetLabel().utf8_string();
    // ("Запросу соответствует 7 документов", or "примерно(…)" for a
    // weighted answer.)
    EXPECT_NE(line.find("соответствует " + std::to_string(expected) + " документ"),
              std::string::npos)
        << line;
    EXPECT_EQ(wizard->core().query()->currentScope()->value, 3) << road;
    EXPECT_EQ(wizard->core().getPath(), (std::vector<int32_t>{0, 1, 9, 6})) << road;
    EXPECT_TRUE(messages.empty()) << messages.front();
    closeWizard(wizard);
  }
}

} // namespace

namespace {

// The colour of a pixel of a PNG as ImageMagick reads it.
std::vector<int> pixelOf(const std::string& png, int x, int y) {
  const std::string cmd = "convert '" + png + "' -crop 1x1+" + std::to_string(x) + "+" +
                          std::to_string(y) + " -depth 8 txt:- 2>/dev/null | tail -1";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buffer[512];
    while (fgets(buffer, sizeof buffer, p)) out += buffer;
    pclose(p);
  }
  // "0,0: (250,240,160,255)  #FAF0A0FF  srgba(...)"
  std::vector<int> c;
  const size_t open = out.find('(');
  if (open == std::string::npos) return c;
  int r = 0, g = 0, b = 0;
  if (std::sscanf(out.c_str() + open, "(%d,%d,%d", &r, &g, &b) == 3) c = {r, g, b};
  return c;
}

TEST(WizardDiagramPicture, LayerColoursTheNameBandAndTheRedHatchAsImageMagickReadsThem) {
  ASSERT_TRUE(wxtest::start());
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  auto* frame = new wxFrame(nullptr, wxID_ANY, "diagram", wxPoint(20, 20), wxSize(500, 400));
  // The frame goes whatever the test finds.
  std::unique_ptr<wxFrame, void (*)(wxFrame*)> owner(frame, [](wxFrame* f) {
    f->Destroy();
    pump(50);
  });
  auto* ctrl = new CSearchDiagCtrl(frame);
  vDiagLayer outer;
  outer.name.assign("Outer");
  outer.modules.assign("1");
  outer.colour = 160 | (210 << 8) | (250 << 16); // RGB (160, 210, 250)
  outer.opacity = 255;
  vDiagLayer core = outer;
  core.name.assign("Core");
  core.divided = false;
  core.colour = 250 | (240 << 8) | (160 << 16); // RGB (250, 240, 160)
  std::vector<vDiagSector> sectors(3);
  for (vDiagSector& s : sectors) {
    s.modules.assign("1");
    s.colour = 0xFFFFFF;
  }
  ctrl->diagram().setShapes({outer, core}, sectors, false);
  const wxBitmap picture = ctrl->render(wxSize(400, 300));
  const std::string png =
      (fs::temp_directory_path() / ("wizard-diagram-" + std::to_string(getpid()) + ".png"))
          .string();
  ASSERT_TRUE(picture.ConvertToImage().SaveFile(png, wxBITMAP_TYPE_PNG));
  const vSearchDiagram& d = ctrl->diagram();
  const vRect& o = d.layers[0].outer;
  const vRect& c = d.layers[1].outer;
  // The outer layer's fill, below its name band, left of the core.
  EXPECT_EQ(pixelOf(png, o.left + 12, (o.top + o.bottom) / 2), (std::vector<int>{160, 210, 250}));
  // The core's fill, opaque.
  EXPECT_EQ(pixelOf(png, (c.left + c.right) / 2, c.bottom - 8), (std::vector<int>{250, 240, 160}));
  // The name band: white at opacity 120 over the outer layer's colour, at a
  // corner of the band where no letter is.
  const std::vector<int> band = pixelOf(png, o.left + 30, d.layers[0].nameRect.top + 1);
  ASSERT_EQ(band.size(), 3u);
  const int expected[3] = {160 + (255 - 160) * 120 / 255, 210 + (255 - 210) * 120 / 255,
                           250 + (255 - 250) * 120 / 255};
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(band[size_t(i)], expected[i], 3) << i;

  // Two cells selected: red lines over them, none elsewhere.
  ctrl->diagram().selectAll(false);
  ctrl->diagram().layers[0].cells[0].selected = true;
  ctrl->diagram().layers[1].cells[0].selected = true;
  ASSERT_TRUE(ctrl->render(wxSize(400, 300)).ConvertToImage().SaveFile(png, wxBITMAP_TYPE_PNG));
  auto reddish = [&](int y, int from, int to) {
    int n = 0;
    for (int x = from; x < to; ++x) {
      const std::vector<int> p = pixelOf(png, x, y);
      // Red at opacity 100 over the layer's (160, 210, 250): more red,
      // less green.
      if (p.size() == 3 && p[0] > 160 + 20 && p[1] < 210 - 40) ++n;
    }
    return n;
  };
  const int mid = (o.left + o.right) / 2;
  EXPECT_GT(reddish(o.bottom - 4, mid - 20, mid + 20), 0);                // the lower cell, hatched
  EXPECT_EQ(reddish((o.top + o.bottom) / 2, o.left + 4, o.left + 20), 0); // the left one, not
  std::remove(png.c_str());
}

} // namespace
