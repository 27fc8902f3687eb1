// The main toolbar's boxes over a document window opened through the main
// frame, driven by the toolkit's input simulator: a word typed into the word
// box and Enter selects its next place in the text and goes to the box's
// history; a zoom typed into the zoom box and Enter scales the text, a new
// scale joins the list as "250%", and 900 is kept at 500.
#include <gtest/gtest.h>

#include <wx/aui/auibook.h>
#include <wx/combobox.h>
#include <wx/uiaction.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "connect/vshellhooks.h"
#include "docwindows/docwindows_test_util.h"
#include "docwindows/vmoduletextdescriptor.h"
#include "docwindows/vrutownd.h"
#include "docwindows/vtextloader.h"
#include "docwindows/vtextrenderer.h"
#include "docwindows/vwxdocpane.h"
#include "docwindows/vwxdocwindow.h"
#include "foundation/vcodepage.h"
#include "foundation/vinifile.h"
#include "foundation/vsystem.h"
#include "searchcore/vsearchcond.h"
#include "shell/vcommandtable.h"
#include "shell/vmessagebox.h"
#include "shell/vtoolbarmodel.h"
#include "shell/vworkfolder.h"
#include "shell/vwxmainframe.h"
#include "shell/vwxsplash.h"
#include "shell/window/wxapp_once.h"
#include "shell/window/wxwait.h"
#include "storage/vscard.h"
#include "view/vparagraph.h"
#include "view/vviewsettings.h"

using namespace docwindows_test;
namespace fs = std::filesystem;

namespace {

std::string text() {
  std::string html = "<!><HTML><BODY><P>Contents</P>";
  for (int i = 1; i <= 60; ++i) {
    html += "<P><A NAME=\"l" + std::to_string(i) + "\"></A>Line " + std::to_string(i);
    if (i == 10 || i == 45) html += " with gamma";
    html += ".</P>";
  }
  return html + "</BODY></HTML>";
}

vPrmList* infoAnswer() {
  vsDocInfo info;
  info.docNo = 1000;
  info.moduleId = 7;
  info.name.assign(cp("Документ").c_str());
  info.setMember(5, true);
  info.setMember(int32_t(vsRightCopy), true);
  auto* list = new vPrmList;
  list->add(new vPrm(info));
  return list;
}

struct FindTools : ::testing::Test {
  static void SetUpTestSuite() {
    ASSERT_TRUE(wxtest::start());
    static bool installed = [] {
      CMainFrame::addInstaller(vInstallDocumentWindows);
      return true;
    }();
    (void)installed;
  }
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "findtoolsXXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    scratch = pattern;
    setenv("XDG_CONFIG_HOME", (scratch + "/config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (scratch + "/run").c_str(), 1);
    vCreateFolder((scratch + "/run").c_str());
    ResetUserWorkFolder();
    GetUserWorkFolder();
    SetSplashFlag(false);
    vRegisterTextLoaders();
    // The program's view settings (the options make them at start-up).
    savedSettings = theViewSettings;
    settings = std::make_unique<vViewSettings>();
    theViewSettings = settings.get();
    module = scriptedModule(source, 7);
    module->setFlags(0x10000u | uint32_t(mrCopy));
    source.script[11].reset(rawTextAnswer(text(), 512));
    source.script[14].reset(infoAnswer());
    profile = std::make_unique<vIniFile>((scratch + "/vlaw.ini").c_str());
    frame = new CMainFrame(*profile, "");
    frame->Show();
    ASSERT_TRUE(wxtest::waitUntil([&] { return frame->IsShownOnScreen(); }));
    vMessageBoxSeams().show = [this](const char* t, uint32_t) {
      boxes.push_back(vFromCp1251(t));
      return int32_t(vIdNo);
    };
    vShellHooks().messageBox = [this](const char* t, uint32_t) {
      boxes.push_back(vFromCp1251(t));
      return int32_t(vIdNo);
    };
    auto* params = new vPrmList;
    params->add(new vPrm(int32_t(1000)));
    vOpenRequest request;
    request.kind = wkText;
    request.moduleId = 7;
    request.documentNumber = 1000;
    request.payload = vBoxDescriptor(
        std::make_unique<vModuleTextDescriptor>(module.get(), uint8_t(vkDocText), params));
    ASSERT_TRUE(frame->kinds().open(request));
    ASSERT_TRUE(wxtest::waitUntil([&] {
      window = dynamic_cast<CChildTxtFrame*>(frame->children()->GetCurrentPage());
      auto* r = window && window->currentPane()
                    ? dynamic_cast<vTextRenderer*>(window->currentPane()->renderer())
                    : nullptr;
      return r && r->isComplete();
    }));
    // The boxes are filled and bound on the frame's idle time.
    ASSERT_TRUE(wxtest::waitUntil([&] { return box(cmZoom) && box(cmZoom)->GetCount() > 0; }));
  }
  void TearDown() override {
    if (CMainFrame* f = CMainFrame::instance()) {
      f->Close(true);
      wxtest::waitUntil([] { return CMainFrame::instance() == nullptr; });
    }
    profile.reset();
    vMessageBoxSeams().show = nullptr;
    vShellHooks().messageBox = nullptr;
    ResetUserWorkFolder();
    std::error_code ec;
    fs::remove_all(scratch, ec);
    theViewSettings = savedSettings;
  }
  static wxComboBox* box(int32_t command) {
    return dynamic_cast<wxComboBox*>(static_cast<wxWindow*>(vToolbarControl(command)));
  }
  // Types into a box (ASCII) and presses Enter, as the user does.
  void typeInto(wxComboBox* b, const char* value) {
    b->SetFocus();
    wxtest::waitUntil(
        [&] {
          return wxWindow::FindFocus() && wxWindow::FindFocus()->GetParent() &&
                 (wxWindow::FindFocus() == b || wxWindow::FindFocus()->GetParent() == b);
        },
        2000);
    b->SetValue("");
    wxUIActionSimulator sim;
    sim.Text(value);
    wxtest::waitUntil([&] { return b->GetValue() == value; }, 2000);
    sim.Char(WXK_RETURN);
    wxtest::waitUntil([] { return false; }, 200);
  }
  std::string selection() {
    vString s;
    window->core().copySelection(&s);
    return s.c_str();
  }
  int32_t selectedParagraph() {
    vDescriptorRenderer* r = window->currentPane()->renderer();
    for (int32_t i = 0; i < r->paragraphCount(); ++i)
      if (r->paragraph(i)->isSelected()) return i;
    return -1;
  }
  std::vector<std::string> entries(wxComboBox* b) {
    std::vector<std::string> out;
    for (unsigned i = 0; i < b->GetCount(); ++i) out.push_back(b->GetString(i).utf8_string());
    return out;
  }

  std::string scratch;
  std::unique_ptr<vIniFile> profile;
  CMainFrame* frame = nullptr;
  ScriptedSource source;
  std::unique_ptr<vInfoModule> module;
  CChildTxtFrame* window = nullptr;
  std::vector<std::string> boxes;
  std::unique_ptr<vViewSettings> settings;
  vViewSettings* savedSettings = nullptr;
};

} // namespace

TEST_F(FindTools, TheWordBoxSearchesItsWordAndKeepsIt) {
  wxComboBox* words = box(cmWordSearchBox);
  ASSERT_NE(words, nullptr);
  typeInto(words, "gamma");
  ASSERT_TRUE(wxtest::waitUntil([&] { return selectedParagraph() >= 0; }, 3000));
  EXPECT_EQ(selection(), "gamma");
  const int32_t first = selectedParagraph();
  EXPECT_EQ(textOf(window->currentPane()->renderer()->paragraph(first)), "Line 10 with gamma.");
  EXPECT_EQ(entries(words).front(), "gamma") << "the box's history takes the word";
  // Enter again goes on to the next place.
  typeInto(words, "gamma");
  ASSERT_TRUE(wxtest::waitUntil([&] { return selectedParagraph() > first; }, 3000));
  EXPECT_EQ(textOf(window->currentPane()->renderer()->paragraph(selectedParagraph())),
            "Line 45 with gamma.");
  EXPECT_EQ(entries(words).size(), 1u) << "the same word is one entry";
  EXPECT_TRUE(boxes.empty()) << boxes.front();
}

TEST_F(FindTools, TheZoomBoxScalesTheTextAndKeepsItsBounds) {
  ASSERT_NE(theViewSettings, nullptr);
  wxComboBox* zoom = box(cmZoom);
  struct Case {
    const char* typed;
    int32_t scale;
    const char* entry;
  } cases[] = {{"250", 250, "250%"}, {"900", 500, "500%"}, {"-20", 10, "10%"}, {"75", 75, "75%"}};
  for (const Case& c : cases) {
    typeInto(zoom, c.typed);
    ASSERT_TRUE(wxtest::waitUntil([&] { return theViewSettings->viewScale == c.scale; }, 3000))
        << c.typed << ": " << theViewSettings->viewScale;
    const std::vector<std::string> list = entries(zoom);
    EXPECT_NE(std::find(list.begin(), list.end(), c.entry), list.end()) << c.typed;
    EXPECT_EQ(zoom->GetValue().utf8_string(), c.entry) << c.typed;
  }
}
