// Printing and export of a document window under a virtual display, over a
// scripted module: Ctrl+E writes each of the four formats through the export
// window, read back by tools of their own (w3m, iconv, soffice and
// pdftotext); printing to PDF gives the preview's page count and the text,
// the selection alone, and the edited card as a table; "Дублировать
// документ" unlocks and leaves a new document.
#include <gtest/gtest.h>

#include <wx/cmndata.h>
#include <wx/frame.h>
#include <wx/uiaction.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/builtin_fields.h"
#include "connect/vinfomodulelist.h"
#include "connect/vshellhooks.h"
#include "docwindows/docwindows_test_util.h"
#include "docwindows/vdocedit.h"
#include "docwindows/vdocprint.h"
#include "docwindows/vmoduletextdescriptor.h"
#include "docwindows/vtextloader.h"
#include "docwindows/vtextrenderer.h"
#include "docwindows/vwxdocpane.h"
#include "docwindows/vwxdocprint.h"
#include "docwindows/vwxdocwindow.h"
#include "docwindows/vwxexport.h"
#include "foundation/vcodepage.h"
#include "foundation/vstream.h"
#include "foundation/vsystem.h"
#include "shell/window/wxapp_once.h"
#include "shell/window/wxwait.h"
#include "storage/vscard.h"
#include "storage/vsscheme.h"
#include "view/vparagraph.h"
#include "view/vwxprint.h"

using namespace docwindows_test;

namespace {

// Runs a real document window against scripted server answers and checks what it exports or prints
// by reading the resulting files with outside programs. The fixture writes a module description
// and a 120-paragraph card to a private folder, scripts the answers by request code, and opens the
// window on document 1000. The window's dialogs are lambdas that note message texts and exported
// paths in fixture members, and the tests wait for those to grow, since the work finishes while
// events are handled. The scripts must be set before the window is initialized, and the window
// must be gone before the module it shows.
const std::string kDescription = R"([Module]
Name=Проба
Id=7
FieldCount=7
TemplateCount=0
)" + test_module::kBuiltInFields +
                                 R"([Module.7]
Section=Kind
[Kind]
Name=Вид документа
ID=7
Case=NO
DictionaryItems=2
DictionaryItems1=Закон
DictionaryItems2=Указ
)";

// The page count pdfinfo gives.
int pdfPages(const std::string& info) {
  const size_t at = info.find("Pages:");
  // Skips the 6 characters of "Pages:"; atoi then passes over the padding, so "Pages:   5" gives
  // 5. A missing line gives -1, which equals no real page count, so the comparison fails and shows
  // the tool's output.
  return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

// Returns just the command's standard output. The exit status is dropped, and a command that can't
// be started gives an empty string, so a missing tool shows up as text not found in the caller's
// checks.
std::string run(const std::string& command) {
  std::string out;
  if (FILE* f = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    pclose(f);
  }
  return out;
}

// Builds the answer to request 14 for document n of module 7. The list is allocated here and
// handed over raw; SetUp puts it straight into the script's slot.
vPrmList* infoAnswer(uint32_t n) {
  vsDocInfo info;
  info.docNo = n;
  info.moduleId = 7;
  // The colon makes this name differ from the card's title "Закон о пробе", so a search for that
  // title in the output can't be satisfied by this name.
  info.name.assign(cp("Закон: о пробе").c_str());
  info.setMember(5, true);
  info.setMember(2, true);
  info.setMember(0x20000, true);
  info.setMember(0x200000, true);
  auto* list = new vPrmList;
  list->add(new vPrm(info));
  return list;
}

// Each test gets a fresh folder, module, script and window, while the toolkit is started once for
// the suite. The text is already laid out when a test body begins, so tests may use the pane and
// its renderer at once.
class OutputUi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(wxtest::start());
    // The program's paper and printer margins, as the main frame installs
    // them.
    vWxInstallPrinting();
  }
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/vlaw-output-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    // The description literal has bare line feeds; the loop puts a carriage return before each, so
    // the file has CRLF line ends.
    std::string text = cp(kDescription.c_str()), crlf;
    for (char c : text) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    // The stream is a temporary, closed at the end of this statement, so the file is complete on
    // disk before the module reads it.
    std::ofstream(folder + "/m.mdf", std::ios::binary) << crlf;
    vRegisterTextLoaders();
    vForgetVisitedDocuments();
    module = std::make_unique<vInfoModule>((folder + "/m.mdf").c_str(), folder.c_str(),
                                           folder.c_str(), folder.c_str(), &source);
    // The id comes from the "Id=7" line of the description, so this stops the test early if the
    // description was not read.
    ASSERT_EQ(module->getId(), 7u);
    module->setFlags(0x10000u | uint32_t(mrEdit) | uint32_t(mrCopy));
    module->setSession(vRemoteSessionMarker());

    vsCard card(1000);
    ASSERT_TRUE(card.loadTemplate(module->getFullScheme(), 0));
    card.getValue(6)->addValue(cp("Закон о пробе").c_str());
    // The kind is stored as the number of its dictionary item: "2" is DictionaryItems2, "Указ".
    // The tests look for that word, which shows that the output turns the number into its text.
    card.getValue(7)->addValue("2");
    card.startBody(0);
    std::string body = "<!><HTML><BODY><P><A NAME=\"l1\"></A>" + cp("Первый абзац") + "</P>";
    // Starts at 2 because the first paragraph is already in the body, so the text has 120
    // paragraphs. Counted from zero, paragraph(3) is "Абзац номер 4".
    for (int i = 2; i <= 120; ++i)
      body += "<P>" + cp("Абзац номер ") + std::to_string(i) + " text of the document</P>";
    body += "</BODY></HTML>";
    card.getBody()->writeBlock(body.data(), uint32_t(body.size()));
    // Rewinds the body after writing, so that the card is stored from the body's first byte.
    card.getBody()->seek(0);
    vMemStream stored;
    ASSERT_TRUE(card.putHtml(&stored));
    // Takes the bytes with their explicit length; the copy outlives the local stream and serves as
    // the answer to request 15.
    storedCard.assign(reinterpret_cast<const char*>(stored.getBuffer()), stored.getContentSize());
    stored.seek(0);
    auto* source23 = new vPrmList;
    source23->appendStream(&stored);
    source.script[23].reset(source23);
    source.script[14].reset(infoAnswer(1000));
    auto* card15 = new vPrmList;
    card15->add(new vPrm(storedCard.c_str()));
    source.script[15].reset(card15);
    auto* ok55 = new vPrmList;
    ok55->add(new vPrm(int32_t(1)));
    source.script[55].reset(ok55);

    // Stands in for the desktop: the path is noted and reported as taken, and no outside program
    // is started.
    handOver.file = [this](const std::string& path) {
      opened.push_back(path);
      return true;
    };
    frame = new wxFrame(nullptr, wxID_ANY, "doc", wxPoint(0, 0), wxSize(700, 500));
    // The export file dialog is answered by the test.
    vDocWindowDialogs dialogs;
    // Answers Yes to any question and keeps the text as UTF-8, so it can be compared with the
    // literals in this source.
    dialogs.messageBox = [this](const char* text, uint32_t) {
      boxes.push_back(vFromCp1251(text));
      return vIdYes;
    };
    dialogs.exportFile = [this](wxWindow*, const vString&, vExportChoice& choice) {
      // An unset std::function tests as false, so with no answer given the dialog behaves as
      // cancelled.
      return answerExport && answerExport(choice);
    };
    dialogs.exported = handOver;
    window = new CChildTxtFrame(
        frame, [](std::unique_ptr<vViewDescriptor>) { return true; }, {}, dialogs);
    wxtest::showActive(frame);
    ASSERT_TRUE(wxtest::waitUntil([&] { return window->IsShownOnScreen(); }));
    auto* params = new vPrmList;
    params->add(new vPrm(int32_t(1000)));
    window->initialize(
        std::make_unique<vModuleTextDescriptor>(module.get(), uint8_t(vkDocText), params), true);
    // The pane and its renderer may not exist during the first rounds, hence the null checks.
    // Waiting for 120 paragraphs means that the last paragraph of the body has arrived too.
    ASSERT_TRUE(wxtest::waitUntil([&] {
      vDescriptorRenderer* r = window->currentPane() ? window->currentPane()->renderer() : nullptr;
      return r && r->paragraphCount() >= 120;
    }));
  }
  void TearDown() override {
    frame->Destroy();
    // Destroy only queues a top-level window for deletion. The condition is never true, so this
    // waits the full 50 ms for the deletion to happen, before the module and the folder go away.
    wxtest::waitUntil([] { return false; }, 50);
    vRemoveFolderTree(folder.c_str());
  }
  // Request codes in the order in which they were made, so back() is the latest one.
  std::vector<uint32_t> codes() const {
    std::vector<uint32_t> c;
    for (const auto& r : source.requests) c.push_back(r.code);
    return c;
  }
  // Has no null check: it relies on SetUp having waited until the pane has a renderer.
  vDescriptorRenderer* renderer() { return window->currentPane()->renderer(); }

  std::string folder;
  std::string storedCard;
  ScriptedSource source;
  // Declared after source, to which it holds a pointer, so it is destroyed first.
  std::unique_ptr<vInfoModule> module;
  // Raw pointers: the toolkit deletes the frame after Destroy, and the window along with it as its
  // child.
  wxFrame* frame = nullptr;
  CChildTxtFrame* window = nullptr;
  std::vector<std::string> boxes;
  std::vector<std::string> opened;
  // The desktop that takes the exported files.
  vExportHandOver handOver;
  // What the export file dialog answers (unset: Cancel).
  std::function<bool(vExportChoice&)> answerExport;
};

} // namespace

TEST_F(OutputUi, CtrlEWritesEachFormat) {
  // A reference to settings shared by the whole program, so changes made here outlast the test.
  vExportLayout& layout = vExportProgramLayout();
  layout.exportCard = 1;
  layout.exportText = 1;
  layout.runEditor = 1;
  struct Case {
    const char* name;
    int32_t format;
  } const cases[] = {{"doc.rtf", exportRtf},
                     {"doc.html", exportHtml},
                     {"win.txt", exportWindowsText},
                     {"dos.txt", exportDosText}};
  for (const Case& c : cases) {
    const std::string path = folder + "/" + c.name;
    // Captures this round's path and case by reference, so it may be called only within the round.
    // The wait below holds the round open until the file has been handed over.
    answerExport = [&](vExportChoice& choice) {
      choice.path = path;
      choice.format = c.format;
      return true;
    };
    const size_t before = opened.size();
    window->currentPane()->SetFocus();
    // A simulated key goes to whichever window has the focus, so the pane must have it before
    // Ctrl+E is sent.
    wxtest::waitUntil([&] { return wxWindow::FindFocus() == window->currentPane(); }, 2000);
    wxUIActionSimulator sim;
    sim.Char('E', wxMOD_CONTROL);
    ASSERT_TRUE(wxtest::waitUntil([&] { return opened.size() > before; }, 10000)) << c.name;
    EXPECT_EQ(opened.back(), path);
  }
  // The card was asked for each time; the text is the one shown.
  int cards = 0;
  // Adds 1 for each request with code 15; four formats must give four requests.
  for (uint32_t code : codes()) cards += code == 15;
  EXPECT_EQ(cards, 4);
  // Field names and values from the card, then the first and last paragraphs, so a text cut short
  // at either end fails.
  const std::vector<std::string> expected = {"Наименование документа", "Закон о пробе",
                                             "Вид документа",          "Указ",
                                             "Первый абзац",           "Абзац номер 120"};
  const std::string html = run("w3m -dump -T text/html -I CP1251 -O UTF-8 " + folder + "/doc.html");
  for (const std::string& line : expected) EXPECT_NE(html.find(line), std::string::npos) << line;
  const std::string win = run("iconv -f CP1251 -t UTF-8 " + folder + "/win.txt");
  const std::string dos = run("iconv -f CP866 -t UTF-8 " + folder + "/dos.txt");
  for (const std::string& line : expected) {
    EXPECT_NE(win.find(line), std::string::npos) << line;
    EXPECT_NE(dos.find(line), std::string::npos) << line;
  }
  // The RTF through the office suite into PDF, then its text.
  if (access("/usr/bin/soffice", X_OK) == 0) {
    // HOME points into the test folder, so the office suite's profile is removed along with it,
    // and the timeout keeps a hung conversion from blocking the test.
    run("cd " + folder + " && HOME=" + folder +
        " timeout 90 soffice --headless --convert-to pdf --outdir pdf " + folder +
        "/doc.rtf >/dev/null 2>&1");
    // Table cells wrap in the PDF: its words, in any line.
    const std::string text = run("pdftotext " + folder + "/pdf/doc.pdf -");
    for (const char* word :
         {"Наименование", "документа", "пробе", "Вид", "Указ", "Первый абзац", "Абзац номер 120"})
      EXPECT_NE(text.find(word), std::string::npos) << word << "\n" << text;
  }
  // Puts the shared setting back for the tests that run after this one.
  layout.exportCard = 0;
}

TEST_F(OutputUi, PrintToPdfMatchesThePreviewAndTheSelection) {
  vWxPreviewFrame* preview = vPreviewDocumentWindow(*window);
  ASSERT_NE(preview, nullptr);
  // The preview paginates when it first draws its page.
  auto* printout = dynamic_cast<vWxPagedPrintout*>(preview->preview()->GetPrintout());
  ASSERT_NE(printout, nullptr);
  ASSERT_TRUE(wxtest::waitUntil([&] { return printout->pageCount() > 0; }));
  // Read before the preview is closed, since closing destroys the objects behind it.
  const int previewPages = preview->preview()->GetMaxPage();
  EXPECT_GT(previewPages, 1);
  preview->Close(true);
  const std::string pdf = folder + "/all.pdf";
  ASSERT_TRUE(vPrintDocumentWindowToFile(*window, wxString::FromUTF8(pdf), false));
  const std::string info = run("pdfinfo " + pdf);
  // The preview and the file are paginated separately; equal counts show that both use the same
  // paper and margins.
  EXPECT_EQ(pdfPages(info), previewPages) << info;
  const std::string all = run("pdftotext " + pdf + " -");
  EXPECT_NE(all.find("Первый абзац"), std::string::npos);
  EXPECT_NE(all.find("Абзац номер 120"), std::string::npos);

  // Two separate paragraphs selected: printed alone, "***" between them.
  renderer()->paragraph(3)->selectRange(nullptr, nullptr);
  renderer()->paragraph(7)->selectRange(nullptr, nullptr);
  EXPECT_TRUE(vAnyDocumentSelection(window));
  const std::string part = folder + "/part.pdf";
  ASSERT_TRUE(vPrintDocumentWindowToFile(*window, wxString::FromUTF8(part), true));
  const std::string selected = run("pdftotext " + part + " -");
  // The space after the number matters: without it "Абзац номер 40" would match as well. Index 3
  // is number 4 and index 7 is number 8.
  EXPECT_NE(selected.find("Абзац номер 4 "), std::string::npos) << selected;
  EXPECT_NE(selected.find("***"), std::string::npos) << selected;
  EXPECT_NE(selected.find("Абзац номер 8 "), std::string::npos) << selected;
  EXPECT_EQ(selected.find("Первый абзац"), std::string::npos) << selected;
  const std::string partInfo = run("pdfinfo " + part);
  EXPECT_EQ(pdfPages(partInfo), 1) << partInfo << selected;

  // The edited card prints as its table.
  window->runCommand(cmdCardPane);
  // The command may take effect later, so printing waits for the card to be current; otherwise the
  // text pane could be printed instead.
  ASSERT_TRUE(wxtest::waitUntil([&] { return window->core().currentKind() == 15; }, 3000));
  const std::string card = folder + "/card.pdf";
  ASSERT_TRUE(vPrintDocumentWindowToFile(*window, wxString::FromUTF8(card), false));
  const std::string cardText = run("pdftotext " + card + " -");
  EXPECT_NE(cardText.find("Вид документа"), std::string::npos) << cardText;
  EXPECT_NE(cardText.find("Указ"), std::string::npos) << cardText;
}

TEST_F(OutputUi, DuplicateLeavesANewDocument) {
  CrutoWnd& core = window->core();
  ASSERT_TRUE(core.isCommandEnabled(cmdDuplicate));
  window->runCommand(cmdDuplicate);
  // Waits until request 55 is the latest one; SetUp scripts its answer as 1.
  ASSERT_TRUE(wxtest::waitUntil([&] { return codes().back() == 55; }, 3000));
  // Number 0 marks a document not yet stored, and such a document can't be duplicated again.
  EXPECT_EQ(core.currentEntry()->info.docNo, 0u);
  EXPECT_FALSE(core.isCommandEnabled(cmdDuplicate));
  // rfind with position 0 tries only the start of the string, so this tests for a prefix.
  EXPECT_EQ(vFromCp1251(core.title().c_str()).rfind("Новый документ : ", 0), 0u);
  // The unlock's answer does not close the window.
  wxtest::waitUntil([] { return false; }, 300);
  // Checked after a 300 ms wait, which gives a late close time to show itself.
  EXPECT_TRUE(window->IsShownOnScreen());
}

// A list of documents through the export window (the entry of the list
// window): each document's card and text in turn, "*****" between them;
// then grouping, whose table opens as a document from a private file.
TEST_F(OutputUi, ListExportAndGroupingThroughTheExportWindow) {
  // The list of active modules belongs to the program, while the module dies with the fixture, so
  // it is removed again at the end of the test.
  vActiveModules().add(module.get());
  vExportLayout& layout = vExportProgramLayout();
  layout.exportCard = 1;
  layout.exportText = 1;
  layout.runEditor = 1;
  const std::string path = folder + "/list.txt";
  const vExportFileAsk ask = [&](wxWindow*, const vString&, vExportChoice& choice) {
    choice.path = path;
    choice.format = exportWindowsText;
    return true;
  };
  const size_t before = opened.size();
  ASSERT_NE(vExportDocumentList(frame, {{7, 1000}, {7, 1000}, {7, 1000}}, module.get(), false, ask,
                                handOver),
            nullptr);
  ASSERT_TRUE(wxtest::waitUntil([&] { return opened.size() > before; }, 10000));
  EXPECT_EQ(opened.back(), path);
  const std::string text = run("iconv -f CP1251 -t UTF-8 " + path);
  auto count = [](const std::string& s, const std::string& what) {
    int n = 0;
    // Steps on by one character, so overlapping hits count: six asterisks in a row would give 2
    // hits for "*****", and exactly five give 1.
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
  };
  // Three documents have two gaps between them, so there is no separator before the first or after
  // the last.
  EXPECT_EQ(count(text, "*****"), 2) << text;
  EXPECT_EQ(count(text, "Закон о пробе"), 3) << text;

  std::string grouped;
  vExportHandOver toTable;
  toTable.file = [](const std::string&) {
    // Records a failure and carries on, so a wrong route is reported even if the rest of the test
    // passes.
    ADD_FAILURE() << "a grouped table is no file for the desktop";
    return false;
  };
  toTable.grouping = [&](const std::string& p) {
    grouped = p;
    return true;
  };
  const vExportFileAsk noFile = [](wxWindow*, const vString&, vExportChoice&) {
    ADD_FAILURE() << "grouping asks for no file";
    return false;
  };
  ASSERT_NE(vExportDocumentList(frame, {{7, 1000}, {7, 1000}}, module.get(), true, noFile, toTable),
            nullptr);
  ASSERT_TRUE(wxtest::waitUntil([&] { return !grouped.empty(); }, 10000));
  const std::string table = run("iconv -f CP1251 -t UTF-8 " + grouped);
  // Two documents give two rows, each with its title and kind, while the field name appears once,
  // as a heading.
  EXPECT_EQ(count(table, "Закон о пробе"), 2) << table;
  EXPECT_EQ(count(table, "Указ"), 2) << table;
  EXPECT_EQ(count(table, "Вид документа"), 1) << table;
  // Cuts the path at its last slash and removes the whole folder that was made for the table,
  // which lies outside the fixture's own cleanup.
  run("rm -r " + grouped.substr(0, grouped.rfind('/')));
  vActiveModules().remove(module.get());
}

// A print range that begins after the last page is refused with message
// 849 naming the page count; every page up to the last may begin one.
TEST_F(OutputUi, PrintRangeAfterTheLastPageIsRefused) {
  std::shared_ptr<vDocPrintJob> job = vMakeDocPrintJob(*window, false);
  ASSERT_TRUE(job);
  // The view is obtained from the job, so job is held until the end of the test.
  vDocPrintView& view = *vPrintViewOf(job);
  // The refusal in the box of the window that prints.
  const vMessageBox box = [this](const char* text, uint32_t type) {
    // Ends up in the fixture's messageBox lambda, which is how the refusal gets into boxes.
    return window->messageBox(text, type);
  };
  EXPECT_TRUE(vPrintRangeAccepted(view, 0, false, box)) << "every page";
  // 999 is far past the end, yet it passes here because the selection flag is set; the same number
  // without the flag is refused below.
  EXPECT_TRUE(vPrintRangeAccepted(view, 999, true, box)) << "the selection has no range";
  EXPECT_TRUE(boxes.empty());
  EXPECT_FALSE(vPrintRangeAccepted(view, 999, false, box));
  ASSERT_EQ(boxes.size(), 1u);
  const std::string prefix =
      "Некорректный диапазон страниц для печати. Возможна печать страниц с 1 по ";
  ASSERT_EQ(boxes[0].rfind(prefix, 0), 0u) << boxes[0];
  // The page count depends on fonts and paper, so it is read from the digits after the prefix
  // instead of being fixed here.
  const int pages = std::atoi(boxes[0].c_str() + prefix.size());
  EXPECT_GT(pages, 1) << "120 paragraphs";
  EXPECT_TRUE(vPrintRangeAccepted(view, pages, false, box));
  EXPECT_FALSE(vPrintRangeAccepted(view, pages + 1, false, box));
  // One box for 999 and one for pages + 1; the accepted last page adds none.
  EXPECT_EQ(boxes.size(), 2u);
}
