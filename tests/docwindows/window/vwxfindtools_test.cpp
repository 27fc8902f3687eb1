// The main toolbar's boxes over a document window opened through the main
// frame, driven by the toolkit's input simulator: a word typed into the word
// box and Enter selects its next place in the text and goes to the box's
// history; a zoom typed into the zoom box and Enter scales the text, a new
// scale joins the list as "250%", and 900 is kept at 500. The zoom acts by
// every road (a choice in the box's list, a typed scale, Ctrl+wheel) on the
// document window and on a stored document's page view, and the box shows
// its scale whole. Ctrl+P and the print dialog's file printer write the
// document into the file the dialog names, read back by pdftotext. A text
// bookmark file opens through the reader the document windows were given.
#include <gtest/gtest.h>

#include <wx/aui/auibook.h>
#include <wx/combobox.h>
#include <wx/uiaction.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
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
#include "shell/vwxsdfopen.h"
#include "shell/vwxmainframe.h"
#include "shell/vwxsplash.h"
#include "shell/window/wxapp_once.h"
#include "shell/window/wxwait.h"
#include "common/wxprintfile.h"
#include "storage/vscard.h"
#include "view/vparagraph.h"
#include "view/vprofile.h"
#include "view/vview.h"
#include "view/vviewsettings.h"
#include "view/vwxprint.h"
#include "view/vwxviewcanvas.h"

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
      // As the program: the page view of stored documents first, the
      // document windows take over the descriptors of kind 107.
      CMainFrame::addInstaller(vInstallSdfEditor);
      // Text bookmark files are read by the test's reader, which names the
      // fixture module's document.
      vDocWindowDialogs dialogs;
      dialogs.bookmarkFile = [](const std::string& path) -> std::unique_ptr<vViewDescriptor> {
        if (!current) return nullptr;
        current->bookmarkFiles.push_back(path);
        auto* params = new vPrmList;
        params->add(new vPrm(int32_t(1000)));
        return std::make_unique<vModuleTextDescriptor>(current->module.get(), uint8_t(vkDocText),
                                                       params);
      };
      CMainFrame::addInstaller(vDocumentWindowsInstaller({}, dialogs));
      return true;
    }();
    (void)installed;
  }
  void SetUp() override {
    current = this;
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
    {
      vIniFile empty;
      vIniProfile defaults(empty);
      settings->load(defaults, true);
    }
    theViewSettings = settings.get();
    module = scriptedModule(source, 7);
    module->setFlags(0x10000u | uint32_t(mrCopy));
    source.script[11].reset(rawTextAnswer(text(), 512));
    source.script[14].reset(infoAnswer());
    profile = std::make_unique<vIniFile>((scratch + "/vlaw.ini").c_str());
    frame = new CMainFrame(*profile, "", [this](const char* t, uint32_t) {
      boxes.push_back(vFromCp1251(t));
      return int32_t(vIdNo);
    });
    wxtest::showActive(frame);
    ASSERT_TRUE(wxtest::waitUntil([&] { return frame->IsShownOnScreen(); }));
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
    ResetUserWorkFolder();
    std::error_code ec;
    fs::remove_all(scratch, ec);
    theViewSettings = savedSettings;
    current = nullptr;
  }
  static wxComboBox* box(int32_t command) {
    return dynamic_cast<wxComboBox*>(static_cast<wxWindow*>(vToolbarControl(command)));
  }
  // Clicks into a box, types (ASCII) and presses Enter, as the user does.
  void typeInto(wxComboBox* b, const char* value) {
    wxUIActionSimulator sim;
    const wxPoint at =
        b->ClientToScreen(wxPoint(b->GetClientSize().x / 3, b->GetClientSize().y / 2));
    sim.MouseMove(at);
    wxtest::waitUntil([&] { return wxGetMousePosition() == at; }, 2000);
    wxtest::clickPointer();
    wxtest::waitUntil(
        [&] {
          return wxWindow::FindFocus() &&
                 (wxWindow::FindFocus() == b || wxWindow::FindFocus()->GetParent() == b);
        },
        2000);
    b->SetValue("");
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
  // The text bookmark files the frame's reader was asked for.
  std::vector<std::string> bookmarkFiles;
  static inline FindTools* current = nullptr;
};

} // namespace

// A text bookmark file handed to the frame opens a document window through
// the reader the document windows were installed with, in any letter case
// of its extension; a file of another kind is not given to the reader.
TEST_F(FindTools, ATextBookmarkFileOpensThroughTheReaderTheWindowsWereGiven) {
  wxAuiNotebook* book = frame->children();
  const size_t before = book->GetPageCount();
  for (const char* name : {"/mark.vtq", "/MARK.VTQ"}) {
    vOpenRequest request;
    request.kind = wkText;
    request.path = scratch + name;
    EXPECT_TRUE(frame->kinds().open(request)) << name;
  }
  EXPECT_EQ(bookmarkFiles,
            (std::vector<std::string>{scratch + "/mark.vtq", scratch + "/MARK.VTQ"}));
  EXPECT_EQ(book->GetPageCount(), before + 2);
  vOpenRequest other;
  other.kind = wkText;
  other.path = scratch + "/list.vdq";
  EXPECT_FALSE(frame->kinds().open(other));
  EXPECT_EQ(bookmarkFiles.size(), 2u);
}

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

// The scale is judged by the text as laid out: the height of a paragraph of
// one line, against its height at 100 %.
TEST_F(FindTools, TheZoomActsFromEveryRoadOnTheTextAndThePageView) {
  ASSERT_NE(theViewSettings, nullptr);
  wxComboBox* zoom = box(cmZoom);
  ASSERT_NE(zoom, nullptr);
  // The box holds its widest scale whole beside its button.
  EXPECT_GE(zoom->GetSize().x, zoom->GetSizeFromTextSize(zoom->GetTextExtent("500%")).x);
  CDocPane* pane = window->currentPane();
  auto lineHeight = [&] { return pane->renderer()->paragraph(5)->getHeight(); };
  const int32_t normal = lineHeight();
  ASSERT_GT(normal, 5);
  wxUIActionSimulator sim;

  // 1. The box's list: opened by its button, 150 % chosen by the keys.
  ASSERT_TRUE(wxtest::waitUntil([&] { return zoom->IsEnabled(); }));
  const wxRect r = zoom->GetScreenRect();
  sim.MouseMove(r.GetRight() - 6, r.GetTop() + r.GetHeight() / 2);
  wxtest::waitUntil([] { return false; }, 100);
  sim.MouseClick();
  wxtest::waitUntil([] { return false; }, 500);
  sim.Char(WXK_UP);
  wxtest::waitUntil([] { return false; }, 100);
  sim.Char(WXK_RETURN);
  ASSERT_TRUE(wxtest::waitUntil([&] { return theViewSettings->viewScale == 150; }, 3000))
      << theViewSettings->viewScale;
  EXPECT_TRUE(wxtest::waitUntil([&] { return lineHeight() >= normal * 14 / 10; }, 3000))
      << normal << " -> " << lineHeight();
  EXPECT_EQ(zoom->GetValue().utf8_string(), "150%");

  // 2. A typed scale and Enter.
  typeInto(zoom, "100");
  ASSERT_TRUE(wxtest::waitUntil([&] { return theViewSettings->viewScale == 100; }, 3000));
  EXPECT_TRUE(wxtest::waitUntil([&] { return lineHeight() == normal; }, 3000)) << lineHeight();

  // 3. Ctrl+wheel over the text: a notch up is ten percent more.
  const wxRect p = pane->GetScreenRect();
  sim.MouseMove(p.GetLeft() + p.GetWidth() / 2, p.GetTop() + p.GetHeight() / 2);
  wxtest::waitUntil([] { return false; }, 100);
  ASSERT_EQ(0, std::system("xdotool keydown ctrl click 4 click 4 keyup ctrl"));
  ASSERT_TRUE(wxtest::waitUntil([&] { return theViewSettings->viewScale == 120; }, 3000))
      << theViewSettings->viewScale;
  EXPECT_TRUE(wxtest::waitUntil([&] { return lineHeight() > normal; }, 3000));
  EXPECT_TRUE(wxtest::waitUntil([&] { return zoom->GetValue() == "120%"; }, 3000))
      << zoom->GetValue();

  // 4. A stored document in its page view: the box acts on it too.
  const std::string path = scratch + "/page.sdf";
  std::ofstream(path, std::ios::binary) << text();
  ASSERT_TRUE(frame->openTarget(path)) << (boxes.empty() ? "" : boxes.front());
  vWxViewCanvas* page = nullptr;
  ASSERT_TRUE(wxtest::waitUntil([&] {
    page = dynamic_cast<vWxViewCanvas*>(frame->children()->GetCurrentPage());
    return page && page->getView() && page->getView()->paragraphCount() > 5;
  }));
  auto pageLine = [&] { return page->getView()->paragraphAt(5)->getHeight(); };
  ASSERT_TRUE(wxtest::waitUntil([&] { return zoom->IsEnabled(); }))
      << "the box is enabled over the page view";
  const int32_t at120 = pageLine();
  typeInto(zoom, "240");
  ASSERT_TRUE(wxtest::waitUntil([&] { return theViewSettings->viewScale == 240; }, 3000));
  EXPECT_TRUE(wxtest::waitUntil([&] { return pageLine() >= at120 * 18 / 10; }, 3000))
      << at120 << " -> " << pageLine();
  const wxRect v = page->GetScreenRect();
  sim.MouseMove(v.GetLeft() + v.GetWidth() / 2, v.GetTop() + v.GetHeight() / 2);
  wxtest::waitUntil([] { return false; }, 100);
  const int32_t at240 = pageLine();
  ASSERT_EQ(0, std::system("xdotool keydown ctrl click 5 keyup ctrl"));
  ASSERT_TRUE(wxtest::waitUntil([&] { return theViewSettings->viewScale == 230; }, 3000))
      << theViewSettings->viewScale;
  EXPECT_TRUE(wxtest::waitUntil([&] { return pageLine() < at240; }, 3000));
  // The document window behind followed the page view's scale.
  EXPECT_GT(lineHeight(), normal * 2);
  EXPECT_TRUE(boxes.empty()) << boxes.front();
}

#ifdef __WXGTK__
// The print dialog is GTK's: keys typed into it once it shows the file
// printer (the dialog runs its own loop) print to that printer, whose file
// the settings name as a user's last choice would.
TEST_F(FindTools, CtrlPToTheFilePrinterWritesTheFileItNames) {
  if (std::system("command -v pdftotext >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "poppler-utils missing";
  }
  const std::string pdf = scratch + "/printed.pdf";
  const auto answer = wxtest::printNextDialogToFile(vWxPrintData(), pdf);
  ASSERT_TRUE(answer);
  // The key goes to the frame once the window manager has made it active.
  frame->Raise();
  ASSERT_TRUE(wxtest::waitUntil([&] { return frame->IsActive(); }));
  window->currentPane()->SetFocus();
  ASSERT_TRUE(wxtest::waitUntil([&] { return window->currentPane()->HasFocus(); }));
  wxUIActionSimulator sim;
  sim.Char('p', wxMOD_CONTROL);
  ASSERT_TRUE(wxtest::waitUntil(
      [&] { return answer->finished() && fs::exists(pdf) && fs::file_size(pdf) > 500; }, 60000))
      << (answer->answered() ? "no file" : "the print dialog was never ready");
  std::string text;
  if (FILE* p = popen(("pdftotext '" + pdf + "' -").c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
    pclose(p);
  }
  EXPECT_NE(text.find("Line 45 with gamma."), std::string::npos) << text;
  EXPECT_NE(text.find("Line 1."), std::string::npos) << text;
  EXPECT_TRUE(boxes.empty()) << boxes.front();
}
#endif

// A stored document cut off or of random bytes, opened as "vlaw file.sdf"
// opens it: the user is told it is damaged; the part that could be read
// shows, read-only, and random bytes open no window at all.
TEST_F(FindTools, ADamagedStoredDocumentSaysSo) {
  const std::string whole = text();
  const std::string cut = scratch + "/cut.sdf", noise = scratch + "/noise.sdf";
  std::ofstream(cut, std::ios::binary) << whole.substr(0, whole.size() * 2 / 3);
  {
    std::ofstream out(noise, std::ios::binary);
    uint32_t x = 12345;
    for (int i = 0; i < 4000; ++i) {
      x = x * 1103515245u + 12345u;
      out.put(char((x >> 16) & 0xFF));
    }
  }
  const size_t pages = frame->children()->GetPageCount();
  boxes.clear();
  ASSERT_TRUE(frame->openTarget(cut));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("cut.sdf"), std::string::npos) << boxes[0];
  EXPECT_NE(boxes[0].find("поврежден"), std::string::npos) << boxes[0];
  auto* page = dynamic_cast<vWxViewCanvas*>(frame->children()->GetCurrentPage());
  ASSERT_TRUE(page && page->getView());
  EXPECT_EQ(frame->children()->GetPageCount(), pages + 1);
  EXPECT_GT(page->getView()->paragraphCount(), 10) << "the part read shows";
  EXPECT_FALSE(page->getView()->isEditable()) << "a damaged file is not edited";
  EXPECT_LT(page->getView()->paragraphCount(), 61) << "not the whole text";
  // Typing changes nothing in it.
  page->SetFocus();
  wxtest::waitUntil([&] { return page->HasFocus(); }, 2000);
  const int32_t before = page->getView()->paragraphCount();
  wxUIActionSimulator sim;
  sim.Char(WXK_RETURN);
  sim.Text("abc");
  wxtest::waitUntil([] { return false; }, 300);
  EXPECT_EQ(page->getView()->paragraphCount(), before);

  boxes.clear();
  EXPECT_FALSE(frame->openTarget(noise));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("noise.sdf\" поврежден или не является документом"), std::string::npos)
      << boxes[0];
  EXPECT_EQ(frame->children()->GetPageCount(), pages + 1) << "no blank page";
}
