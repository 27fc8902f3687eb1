// Export and grouping from the list window under a virtual display, over a
// copy of the sample base opened in this process: the rows come from the
// service, Ctrl+E sends the selected documents through the export window,
// and the file is read back with iconv (Windows text) and Python's HTML
// parser; "Группировка" gathers the same documents into a table that opens
// as a document.
#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/uiaction.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "connect/docserver_fixture.h"
#include "docwindows/vwxexport.h"
#include "foundation/vcodepage.h"
#include "foundation/vsystem.h"
#include "lists/vdoclistdescriptor.h"
#include "lists/vwxlawlistview.h"
#include "searchcore/vdocset.h"
#include "shell/window/wxapp_once.h"
#include "shell/window/wxwait.h"

using namespace docserver_test;

namespace {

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

int count(const std::string& s, const std::string& what) {
  int n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

// The text with every run of blanks and line ends made one blank (the text
// writer breaks long lines).
std::string words(const std::string& s) {
  std::string out;
  for (char c : s) {
    const bool blank = c == ' ' || c == '\r' || c == '\n' || c == '\t';
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out += blank ? ' ' : c;
  }
  return out;
}

// Runs a Python script on a file; what it prints.
std::string python(const std::string& folder, const std::string& script, const std::string& arg) {
  const std::string path = folder + "/read.py";
  if (FILE* f = std::fopen(path.c_str(), "w")) {
    std::fputs(script.c_str(), f);
    std::fclose(f);
  }
  return run("python3 '" + path + "' '" + arg + "'");
}

// The text of an HTML file in code page 1251 as Python's parser reads it.
const char* const kHtmlText =
    "import html.parser,sys\n"
    "class P(html.parser.HTMLParser):\n"
    "  def __init__(s):\n"
    "    super().__init__(); s.out=[]\n"
    "  def handle_data(s,d): s.out.append(d)\n"
    "p=P(); p.feed(open(sys.argv[1],encoding='cp1251').read())\n"
    "print(' '.join(' '.join(p.out).split()))\n";

// The number of table rows of such a file.
const char* const kTableRows =
    "import html.parser,sys\n"
    "class P(html.parser.HTMLParser):\n"
    "  n=0\n"
    "  def handle_starttag(s,t,a):\n"
    "    if t=='tr': s.n+=1\n"
    "p=P(); p.feed(open(sys.argv[1],encoding='cp1251').read()); print(p.n)\n";

class ListExport : public TwoRoadsTest {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(wxtest::start()); }
  void SetUp() override {
    if (sampleBase().empty()) {
      GTEST_FAIL() << "the sample base tool failed";
    }
    longSetStart = vLongSet::getStart();
    setStart = vSet::getStart();
    setUpLocal();
    if (HasFatalFailure()) return;
    source = std::make_unique<vDataSource>("localbase", (local + "/none.dts").c_str(), shell);
    source->setLocalLogin("local", kLogin, kPassword);
    module = std::make_unique<vInfoModule>(
        (local + "/law/law.mdf").c_str(), (local + "/law/src").c_str(),
        (local + "/law/arx").c_str(), (local + "/law/images").c_str(), source.get());
    ASSERT_EQ(module->getId(), 1u);
    // The module's state as the user's login gives it: readable, copying
    // allowed.
    module->setFlags(0x10000u | uint32_t(mrCopy));
    if (!module->getSession()) module->setSession(vRemoteSessionMarker());
    vActiveModules().add(module.get());

    auto d = std::make_unique<vDocListDescriptor>(module.get(), 9, new vPrmList);
    vLongSet numbers;
    for (uint32_t n = 1000; n < 1006; ++n) numbers.add(n);
    d->setContent(new vDocSet(1, &numbers, -1));
    auto doc = std::make_unique<CLawListDoc>();
    doc->takeDescriptor(std::move(d));
    doc->setTitle(vString(vToCp1251("Запрос : пробный список").c_str()));
    frame = new wxFrame(nullptr, wxID_ANY, "list", wxPoint(30, 30), wxSize(600, 400));
    // The file dialog is answered by the test.
    vListWindowServices services;
    services.boxes = std::make_shared<vMessageBoxes>();
    services.boxes->show = [this](const char* text, uint32_t) {
      messages.emplace_back(vFromCp1251(text));
      return int32_t(vIdNo);
    };
    services.exportFile = [this](wxWindow*, const vString&, vExportChoice& choice) {
      return answerExport && answerExport(choice);
    };
    // So are the desktop and the document windows the files go to.
    services.exported.file = [this](const std::string& path) {
      opened.push_back(path);
      return true;
    };
    services.exported.grouping = [this](const std::string& path) {
      return grouped && grouped(path);
    };
    view = new CLawListView(frame, std::move(doc), services);
    wxtest::showActive(frame);
    ASSERT_TRUE(wxtest::waitUntil([&] { return view->IsShownOnScreen(); }));
    view->SetFocus();
    ASSERT_TRUE(wxtest::waitUntil([&] { return view->renderer().loadedCount() == 6; }, 30000));
  }
  // The local copy of the sample base in this process, with its users.
  void setUpLocal() {
    scratch = std::make_unique<nettest::TempDir>();
    local = scratch->file("local");
    ASSERT_TRUE(copyBase(local));
    vSetVersionInfo("3, 2, 0, 0", "", "0");
    ASSERT_NO_FATAL_FAILURE(openBaseInProcess(local, engineLog, logins));
    ASSERT_TRUE(writeUsers(centralUsersFilePath().c_str()));
    vCreateFolder(scratch->file("work").c_str());
    shell->workFolder.assign((scratch->file("work") + "/").c_str());
    shell->messageBox = [this](const char* text, uint32_t) {
      messages.emplace_back(vFromCp1251(text));
      return vIdNo;
    };
  }
  void TearDown() override {
    if (frame) frame->Destroy();
    wxtest::waitUntil([] { return false; }, 100);
    vActiveModules().remove(module.get());
    module.reset();
    source.reset();
    closeRoads();
  }
  // The names of rows 1 and 3 (UTF-8), which the test selects.
  std::vector<std::string> selectTwo() {
    CLawListRenderer& list = view->renderer();
    list.selectAll(false);
    list.toggleSelection(1);
    list.toggleSelection(3);
    return {vFromCp1251(list.findRow(1)->name.c_str()), vFromCp1251(list.findRow(3)->name.c_str())};
  }
  // Exports through the window's Ctrl+E into path in the format; the file's
  // path as the export hands it to the desktop, empty when none came.
  std::string exportBy(const std::string& path, int32_t format) {
    answerExport = [path, format](vExportChoice& choice) {
      choice.path = path;
      choice.format = format;
      return true;
    };
    const size_t before = opened.size();
    view->SetFocus();
    wxtest::waitUntil([&] { return view->HasFocus(); }, 2000);
    sim.Char('e', wxMOD_CONTROL);
    wxtest::waitUntil([&] { return opened.size() > before; }, 30000);
    return opened.size() > before ? opened.back() : std::string();
  }

  // What the export file dialog answers (unset: Cancel).
  std::function<bool(vExportChoice&)> answerExport;
  std::unique_ptr<vDataSource> source;
  std::unique_ptr<vInfoModule> module;
  wxFrame* frame = nullptr;
  CLawListView* view = nullptr;
  wxUIActionSimulator sim;
  std::vector<std::string> opened;
  // Takes a grouped table in the grouping test.
  std::function<bool(const std::string&)> grouped;
  uint32_t longSetStart = 0;
  uint16_t setStart = 0;
};

} // namespace

// Ctrl+E with two rows selected: the file holds both documents in row order
// with the document separator between them, in Windows text (read by iconv)
// and in HTML (read by Python's parser); an unselected row's document is not
// in it.
TEST_F(ListExport, CtrlEExportsTheSelectedDocumentsInRowOrder) {
  vExportLayout& layout = vExportProgramLayout();
  layout.exportCard = 1;
  layout.exportText = 1;
  layout.runEditor = 1;
  CLawListRenderer& list = view->renderer();
  for (int32_t i = 0; i < 6; ++i) ASSERT_TRUE(list.findRow(i)->hasProperty(0x200000)) << i;
  std::vector<std::string> names = selectTwo();
  // Their first three words (a card cell breaks long names into lines).
  auto head = [](const std::string& name) {
    const std::string w = words(name);
    size_t at = 0;
    for (int i = 0; i < 3 && at != std::string::npos; ++i) at = w.find(' ', at + 1);
    return w.substr(0, at);
  };
  for (std::string& n : names) n = head(n);
  const std::string other = head(vFromCp1251(list.findRow(2)->name.c_str()));
  // A request of the list's own (its rows' properties) may still be under
  // way; the commands wait for it.
  ASSERT_TRUE(wxtest::waitUntil([&] { return view->isEnabled(lcExport); }));
  ASSERT_TRUE(wxtest::waitUntil([&] { return view->isEnabled(lcGroup); }));

  const std::string txt = scratch->file("list.txt");
  ASSERT_EQ(exportBy(txt, exportWindowsText), txt) << (messages.empty() ? "" : messages[0]);
  const std::string raw = run("iconv -f CP1251 -t UTF-8 '" + txt + "'");
  const std::string text = words(raw);
  EXPECT_EQ(count(text, "*****"), 1) << text.substr(0, 400);
  const size_t first = text.find(names[0]), second = text.find(names[1]);
  ASSERT_NE(first, std::string::npos) << names[0] << "\n" << text.substr(0, 400);
  ASSERT_NE(second, std::string::npos) << names[1];
  EXPECT_LT(first, second);
  EXPECT_LT(first, text.find("*****"));
  EXPECT_GT(second, text.find("*****"));
  if (other != names[0] && other != names[1]) {
    EXPECT_EQ(text.find(other), std::string::npos);
  }
  EXPECT_NE(raw.find("\r\n"), std::string::npos) << "Windows text ends its lines with CR LF";

  const std::string html = scratch->file("list.html");
  ASSERT_EQ(exportBy(html, exportHtml), html);
  const std::string parsed = python(scratch->path(), kHtmlText, html);
  const size_t a = parsed.find(names[0]), b = parsed.find(names[1]);
  ASSERT_NE(a, std::string::npos) << parsed.substr(0, 400);
  ASSERT_NE(b, std::string::npos);
  EXPECT_LT(a, b);
  EXPECT_EQ(count(parsed, "*****"), 1);
}

// "Группировка" needs no file: the selected documents' card fields are
// gathered into one table that opens as a document.
TEST_F(ListExport, GroupingGathersTheSelectedDocumentsIntoATable) {
  selectTwo();
  std::string table;
  grouped = [&](const std::string& p) {
    table = p;
    return true;
  };
  answerExport = [](vExportChoice&) {
    ADD_FAILURE() << "grouping asks for no file";
    return false;
  };
  // Enabled once the list has no request of its own under way.
  ASSERT_TRUE(wxtest::waitUntil([&] { return view->isEnabled(lcGroup); }));
  ASSERT_TRUE(view->runCommand(lcGroup));
  ASSERT_TRUE(wxtest::waitUntil([&] { return !table.empty(); }, 30000));
  EXPECT_TRUE(opened.empty()) << "a grouped table is no file for the desktop";
  // One table: a header row and one row per document.
  const std::string rows = python(scratch->path(), kTableRows, table);
  EXPECT_EQ(std::atoi(rows.c_str()), 3) << table;
  run("rm -r '" + table.substr(0, table.rfind('/')) + "'");
}
