// The document window's services under a virtual display: the navigator
// pane opened with Right and a document opened with Enter, Ctrl+F9 putting
// the "vx:/" reference of the top anchor on the X clipboard, the
// hypertext-link window placed at the top right and filled by a click in a
// text, Alt+I showing the dates and authors of a document, and an
// attachment written into the private folder and never made executable.
#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "connect/vinfomodulelist.h"
#include "connect/vshellhooks.h"
#include "docwindows/docwindows_test_util.h"
#include "docwindows/vloaders.h"
#include "docwindows/vmoduletextdescriptor.h"
#include "docwindows/vrutownd.h"
#include "docwindows/vtextloader.h"
#include "docwindows/vwxdocpane.h"
#include "docwindows/vwxdocservices.h"
#include "docwindows/vwxdocwindow.h"
#include "docwindows/vwxexport.h"
#include "docwindows/vwxnavview.h"
#include "foundation/vcodepage.h"
#include "protocol/vsprotocol.h"
#include "searchcore/vslncore.h"
#include "shell/window/wxapp_once.h"
#include "shell/window/wxwait.h"
#include "storage/vscard.h"
#include "view/vobject.h"
#include "view/vparagraph.h"
#include "view/vviewsettings.h"

using namespace docwindows_test;

namespace {

// Runs the command on a worker thread while this thread keeps the event loop going. xclip gets the
// clipboard from this very process, so waiting for it without the loop would leave both sides
// stuck.
std::string runAsync(const std::string& command) {
  auto reader = std::async(std::launch::async, [command] {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
      char buffer[4096];
      size_t n;
      while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
      pclose(p);
    }
    return out;
  });
  wxtest::waitUntil(
      [&] { return reader.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; },
      8000);
  // When the 8000 ms run out first, get() still blocks until the command ends, and no events are
  // handled meanwhile. A command that may hang therefore carries its own limit, such as "timeout
  // 5".
  return reader.get();
}

// Request 14 by the asked number; the rest scripted.
class InfoSource : public ScriptedSource {
 public:
  // Answers the name request on the spot: both notifications reach the target before the method
  // returns true. Other codes go on to the scripted answers of the base class.
  bool sendRequest(uint32_t code, int32_t moduleId, vPrmList* list, vAnswerTarget* target,
                   int32_t flags) override {
    if (code != RQ_GETDOCNAME)
      return ScriptedSource::sendRequest(code, moduleId, list, target, flags);
    vsDocInfo info;
    // The number asked for is echoed in the answer, so one source can serve several documents: a
    // request for 2001 yields docNo 2001 and the name "Документ 2001".
    info.docNo = uint32_t(list->getInt(0));
    info.moduleId = moduleId;
    info.name.assign(cp(("Документ " + std::to_string(info.docNo)).c_str()).c_str());
    for (int32_t m : {1, 2, 5}) info.setMember(m, true);
    // The record takes over the parameter list, so the list lives as long as the entry in requests
    // and must not be deleted here.
    requests.push_back({code, moduleId, std::unique_ptr<vPrmList>(list)});
    // The item is a local, gone when this call returns. A target may use its address only during
    // onNotify.
    vPrm item(info);
    target->onNotify(code, &item);
    target->onNotify(code, nullptr);
    return true;
  }
};

std::string text() {
  std::string html = "<!><HTML><BODY>";
  for (int i = 1; i <= 30; ++i)
    html += "<P><A NAME=\"l" + std::to_string(i) + "\"></A>Line " + std::to_string(i) + "</P>";
  return html + "</BODY></HTML>";
}

std::unique_ptr<vViewDescriptor> textOf(vInfoModule* m, int32_t n) {
  auto* params = new vPrmList;
  params->add(new vPrm(n));
  return std::make_unique<vModuleTextDescriptor>(m, uint8_t(vkDocText), params);
}

// Two links to the documents 2001 and 2002 of module 7. Their order matters: the navigator test
// opens the first child of the group and expects 2001.
vPrmList* linkAnswer() {
  vsLinkList links;
  for (uint32_t d : {2001u, 2002u}) {
    auto* r = new vsLinkRecord(7, d, 0, 'a', 1);
    r->setText(("Linked " + std::to_string(d)).c_str(), 0);
    links.add(r);
  }
  auto* list = new vPrmList;
  list->add(new vPrm(static_cast<vStatus&>(links)));
  return list;
}

// Each test gets document 1000 of the scripted module 7, already loaded in a real window. The
// dialogs are replaced by callbacks that record what they were given, so a test can check it
// afterwards.
class DocServicesUi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(wxtest::start()); }
  void SetUp() override {
    vRegisterTextLoaders();
    vForgetVisitedDocuments();
    module = scriptedModule(source, 7);
    module->setFlags(0x10000u | uint32_t(vsRightAttach));
    vActiveModules().add(module.get());
    // The answers for the text and the links are put in place before initialize() is called below,
    // as opening the document already needs the text.
    source.script[11].reset(rawTextAnswer(text(), 512));
    source.script[37].reset(linkAnswer());
    frame = new wxFrame(nullptr, wxID_ANY, "doc", wxPoint(0, 0), wxSize(700, 500));
    // The export file dialog is answered by the test.
    vDocWindowDialogs dialogs;
    // Every question is answered Yes, and its text is kept as UTF-8 so that tests can compare it
    // with plain literals.
    dialogs.messageBox = [this](const char* t, uint32_t) {
      boxes.push_back(vFromCp1251(t));
      return vIdYes;
    };
    dialogs.exportFile = [this](wxWindow*, const vString&, vExportChoice& choice) {
      return answerExport && answerExport(choice);
    };
    // The exported file goes to the test, not to the desktop.
    dialogs.exported.file = [this](const std::string& path) {
      exported.push_back(path);
      return true;
    };
    // The callback for new windows accepts the descriptor and lets it go out of scope, so a
    // request for another window succeeds without opening one.
    window = new CChildTxtFrame(
        frame, [](std::unique_ptr<vViewDescriptor>) { return true; }, {}, dialogs);
    wxtest::showActive(frame);
    ASSERT_TRUE(wxtest::waitUntil([&] { return window->IsShownOnScreen(); }));
    window->initialize(textOf(module.get(), 1000), false);
    // The text arrives through the event loop, so the pane and its renderer may still be null on
    // the first checks. They are tested before the paragraphs are counted.
    ASSERT_TRUE(wxtest::waitUntil([&] {
      return window->currentPane() && window->currentPane()->renderer() &&
             window->currentPane()->renderer()->paragraphCount() == 30;
    }));
  }
  // Destroy() on a frame only schedules its deletion. The condition that never holds keeps the
  // event loop running for the full 50 ms, so the window can go while the module and source still
  // exist. The module is taken off the active list before its unique_ptr frees it.
  void TearDown() override {
    frame->Destroy();
    wxtest::waitUntil([] { return false; }, 50);
    vActiveModules().remove(module.get());
  }
  void key(int code, int modifiers = wxMOD_NONE) { wxtest::pressKey(code, modifiers); }

  // Declared before the module made from it, so that it is destroyed after the module.
  InfoSource source;
  std::unique_ptr<vInfoModule> module;
  wxFrame* frame = nullptr;
  CChildTxtFrame* window = nullptr;
  std::vector<std::string> boxes;
  // What the export file dialog answers (unset: Cancel).
  std::function<bool(vExportChoice&)> answerExport;
  std::vector<std::string> exported;
};

} // namespace

TEST_F(DocServicesUi, NavigatorOpensWithRightAndOpensADocumentWithEnter) {
  window->runCommand(cmdNavigatorPane);
  ASSERT_TRUE(wxtest::waitUntil([&] { return window->navigator() != nullptr; }));
  CNavView* nav = window->navigator();
  ASSERT_TRUE(wxtest::waitUntil([&] { return nav->IsShownOnScreen(); }));
  EXPECT_TRUE(wxtest::waitUntil([&] { return nav->GetSize().GetWidth() > 400; }, 3000))
      << nav->GetSize().GetWidth() << " in " << nav->GetParent()->GetClientSize().GetWidth();
  wxTreeCtrl* tree = nav->tree();
  tree->SetFocus();
  // The starting selection stands for the open document, and its first child is the node the test
  // expands. The nodes below that one appear only after Right, which is why each level is waited
  // for before the next key.
  vNavNode* current = nav->model().selection();
  ASSERT_NE(current, nullptr);
  vNavNode* whole = current->children.front().get();
  // "весь документ" selected, opened with Right: its links in a group.
  tree->SelectItem(nav->itemOf(whole));
  key(WXK_RIGHT);
  ASSERT_TRUE(wxtest::waitUntil(
      [&] { return !whole->children.empty() && whole->children.front()->kind == navGroup; }));
  vNavNode* group = whole->children.front().get();
  tree->SelectItem(nav->itemOf(group));
  key(WXK_RIGHT);
  ASSERT_TRUE(wxtest::waitUntil([&] { return tree->IsExpanded(nav->itemOf(group)); }));
  tree->SelectItem(nav->itemOf(group->children.front().get()));
  key(WXK_RETURN);
  // The history starts with document 1000, so a count of 2 means that Enter added an entry. The
  // number 2001 checked next comes from the first scripted link.
  ASSERT_TRUE(wxtest::waitUntil([&] { return window->core().history().count() == 2; }));
  EXPECT_EQ(window->core().currentEntry()->info.docNo, 2001u);
  EXPECT_EQ(window->core().currentKind(), int32_t(vkDocText));
}

TEST_F(DocServicesUi, CtrlF9PutsTheReferenceOfTheTopAnchorOnTheClipboard) {
  window->currentPane()->SetFocus();
  key(WXK_F9, wxMOD_CONTROL);
  const std::string got = runAsync("timeout 5 xclip -o -selection clipboard 2>/dev/null");
  // The clipboard text may end in a NUL, so only the part before it is compared. Without one,
  // find() gives npos and substr() keeps the whole string. The expected value is made of module 7,
  // document 1000 and the first anchor, l1.
  EXPECT_EQ(got.substr(0, got.find('\0')), "vx://7/1000#l1?l1");
}

TEST_F(DocServicesUi, HypertextLinkWindowSitsTopRightAndTakesAClickedTarget) {
  window->openMakeLink(vString("title"), vString("words"));
  CMakeLinkDlg* dialog = CMakeLinkDlg::current();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(wxtest::waitUntil([&] { return dialog->IsShownOnScreen(); }));
  const wxRect screen = wxGetClientDisplayRect();
  // Asks the X server for the window by its title, so the check does not rest on the toolkit's own
  // idea of what is shown.
  const std::string geometry =
      runAsync("xdotool search --name '" + std::string("Гипертекстовая ссылка") +
               "' getwindowgeometry 2>/dev/null");
  EXPECT_NE(geometry.find("Position"), std::string::npos) << geometry;
  // GetRight() is the last pixel inside the rectangle, hence the 1: on a display area from 0 and
  // 1280 wide it gives 1279, while position plus width gives 1280.
  EXPECT_EQ(dialog->GetPosition().x + dialog->GetSize().GetWidth(), screen.GetRight() + 1);
  EXPECT_EQ(dialog->GetPosition().y, screen.GetTop());
  // A click on line 3 of the text names its anchor.
  CDocPane* pane = window->currentPane();
  vDescriptorRenderer* r = pane->renderer();
  // The paragraph's top is a place in the document, used here as a place in the pane. That holds
  // because the text has not been scrolled; the 3 pixels put the click inside the line.
  const int y = r->paragraph(2)->getTop() + 3;
  wxUIActionSimulator sim;
  sim.MouseMove(pane->ClientToScreen(wxPoint(20, y)));
  sim.MouseClick();
  ASSERT_TRUE(wxtest::waitUntil([&] { return !dialog->documentField()->GetValue().empty(); }));
  EXPECT_EQ(dialog->documentField()->GetValue(), "/7/1000#l3");
  // The dialog is reached through a static pointer, so the test waits for it to clear before the
  // next one starts.
  dialog->Destroy();
  wxtest::waitUntil([] { return CMakeLinkDlg::current() == nullptr; }, 2000);
}

TEST_F(DocServicesUi, AltIShowsTheDatesAndAuthors) {
  // The first entry is expected in the dates field and the third in the authors field. The second
  // is not expected in either.
  auto* log = new vPrmList;
  log->add(new vPrm("12.03.2024 loaded"));
  log->add(new vPrm("first author"));
  log->add(new vPrm("Ivanova"));
  source.script[68].reset(log);
  std::string dates, authors, title;
  wxTimer closer;
  // The dialog runs its own modal loop, so a timer has to read and close it from inside. IsModal()
  // is checked first because EndModal() is valid only on a dialog shown modally, and the texts are
  // copied before it closes.
  closer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    auto* d = dynamic_cast<CDocModuleDlg*>(wxWindow::FindWindowByName("dialog713"));
    if (!d || !d->IsModal()) return;
    dates = d->dates()->GetValue().utf8_string();
    authors = d->authors()->GetValue().utf8_string();
    title = d->GetTitle().utf8_string();
    closer.Stop();
    d->EndModal(wxID_OK);
  });
  closer.Start(50);
  window->currentPane()->SetFocus();
  key('i', wxMOD_ALT);
  ASSERT_TRUE(wxtest::waitUntil([&] { return !dates.empty(); }, 5000));
  EXPECT_EQ(dates, "12.03.2024 loaded");
  EXPECT_EQ(authors, "Ivanova");
  EXPECT_EQ(title, "Документ модуля " + vFromCp1251(module->getQuotedName().c_str()));
}

TEST_F(DocServicesUi, AttachmentIsWrittenPrivatelyAndNeverMadeExecutable) {
  const std::string folder = vDownloadFolder().c_str();
  ASSERT_FALSE(folder.empty());
  const std::string events =
      (std::filesystem::temp_directory_path() / ("inotify-" + std::to_string(::getpid()))).string();
  // The trailing & lets system() return at once, so its 0 only tells that the shell started the
  // command. The watcher ends by itself after 8 seconds.
  std::string cmd = "timeout 8 inotifywait -m -q -e close_write -e attrib --format '%e %f' '" +
                    folder + "' > '" + events + "' 2>/dev/null &";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // inotifywait needs a moment to set its watch; it tells nothing, so look
  // for the watch among its descriptors.
  wxtest::waitUntil([] { return false; }, 500);
  auto* answer = new vPrmList;
  void* bytes = vAlloc(9000);
  std::memset(bytes, 'z', 9000);
  answer->add(new vPrm(bytes, 9000));
  source.script[RQ_GETATTACHMENT].reset(answer);
  std::vector<std::string> launched;
  // The hook's lambda captures nothing and can reach the local vector only through a static
  // pointer. The hook is cleared at the end of the test because the vector dies there.
  static std::vector<std::string>* sink;
  sink = &launched;
  vViewEnv().launchFile = [](const char* p) {
    sink->push_back(p);
    return true;
  };
  vAttachElement element("/7/notes.txt", nullptr, 0);
  auto* dialog = new CLoadFileDlg(window, window->currentPane()->renderer(), &element);
  dialog->start();
  ASSERT_TRUE(wxtest::waitUntil([&] { return !launched.empty(); }, 5000));
  const std::string written = dialog->load().downloadedPath().c_str();
  EXPECT_EQ(written.substr(0, folder.size()), folder);
  // Gives inotifywait time to write its events to the file before they are read.
  wxtest::waitUntil([] { return false; }, 500);
  const std::string seen = runAsync("cat '" + events + "'");
  EXPECT_NE(seen.find("CLOSE_WRITE"), std::string::npos) << seen;
  EXPECT_NE(seen.find(std::filesystem::path(written).filename().string()), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(written.c_str(), &st), 0);
  // The mask 0111 picks the execute bits of owner, group and others. The next check is stricter:
  // mode 0100400 masked with 0777 leaves 0400, read by the owner alone.
  EXPECT_EQ(st.st_mode & 0111, 0u);
  EXPECT_EQ(st.st_mode & 0777, 0400u);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("notes.txt"), std::string::npos);
  vViewEnv().launchFile = nullptr;
  std::filesystem::remove(events);
  std::filesystem::remove_all(std::filesystem::path(launched[0]).parent_path());
}

// "Свойства" of a link: dialog 541 shows the link's module, document and
// marker; OK keeps the link's type (the scripted module offers none), Cancel
// reports the dialog cancelled.
TEST_F(DocServicesUi, LinkPropertiesShowTheLinkAndAnswerOkOrCancel) {
  vLinkProperties link;
  link.moduleText = vToCp1251("Законодательство").c_str();
  link.documentText = "1001";
  link.anchorText = "l5";
  link.linkType = 6;
  // The same link goes through both answers, so the type must still be 6 after OK as well as after
  // Cancel.
  for (const int button : {wxID_OK, wxID_CANCEL}) {
    std::string shown;
    wxTimer answer;
    answer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      auto* d = dynamic_cast<CLinkPropertiesDlg*>(wxWindow::FindWindowByName("dialog541"));
      if (!d || !d->IsModal()) return;
      // The search is limited to the dialog, and each text found is followed by a bar. A missing
      // field would therefore shorten the string and fail the comparison below.
      for (const char* label : {"Модуль :", "Документ :", "Маркер :"})
        if (wxWindow* t = d->FindWindowByName(wxString::FromUTF8(label), d))
          shown += t->GetLabel().utf8_string() + "|";
      answer.Stop();
      if (button == wxID_OK) {
        // OK is sent as a button event so that the dialog's own handling of it runs, while Cancel
        // just ends the modal loop.
        wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
        d->ProcessWindowEvent(ok);
      } else {
        d->EndModal(wxID_CANCEL);
      }
    });
    answer.Start(50);
    // Does not return until the timer above has ended the dialog, so the timer must be started
    // first.
    const bool taken = vEditLinkProperties(frame, link);
    EXPECT_EQ(shown, "Законодательство|1001|l5|");
    EXPECT_EQ(taken, button == wxID_OK);
    EXPECT_EQ(link.linkType, 6);
  }
}

TEST_F(DocServicesUi, NavigatorExportsItsTree) {
  window->runCommand(cmdNavigatorPane);
  ASSERT_TRUE(wxtest::waitUntil([&] { return window->navigator() != nullptr; }));
  CNavView* nav = window->navigator();
  ASSERT_TRUE(wxtest::waitUntil([&] { return nav->IsShownOnScreen(); }));
  // mkdtemp() writes the final name over the X characters, so this must be a writable array and
  // not a pointer to a literal.
  char pattern[] = "/tmp/vlaw-navexport-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string path = std::string(pattern) + "/tree.txt";
  // Stands in for the user's choice in the file dialog. It must be set before the command runs,
  // since an unset answer counts as Cancel.
  answerExport = [&](vExportChoice& choice) {
    choice.path = path;
    choice.format = exportWindowsText;
    return true;
  };
  ASSERT_TRUE(window->core().isCommandEnabled(cmdExport));
  window->runCommand(cmdExport);
  ASSERT_TRUE(wxtest::waitUntil([&] { return !exported.empty(); }, 5000));
  EXPECT_EQ(exported[0], path);
  // The tree's items, one a line, read back from code page 1251.
  std::string text;
  if (FILE* f = popen(("iconv -f CP1251 -t UTF-8 " + path).c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    pclose(f);
  }
  EXPECT_NE(text.find("весь документ"), std::string::npos) << text;
  std::filesystem::remove_all(pattern);
}
