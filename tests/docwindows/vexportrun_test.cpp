// The export run without a window: a list of documents asked for one by one
// (card, then text) over a scripted module, the separators between them
// read back by iconv; a document of a module that is not active skipped;
// grouping under the default template and under a two-row "group.sdf",
// its result read back by Python's HTML parser from a file in a private
// folder; message 813 without a field column; pictures that fail or never
// come written as the missing-picture icon after the time limit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/builtin_fields.h"
#include "connect/vinfomodulelist.h"
#include "connect/vshellhooks.h"
#include "docwindows/vdocexport.h"
#include "docwindows/vdocstyles.h"
#include "docwindows/vexportrun.h"
#include "docwindows/vloaders.h"
#include "docwindows/vtextloader.h"
#include "docwindows_test_util.h"
#include "foundation/vcodepage.h"
#include "foundation/vstatus.h"
#include "foundation/vstream.h"
#include "foundation/vsystem.h"
#include "protocol/vsprotocol.h"
#include "samplegen.h"
#include "shell/vappsettings.h"
#include "storage/vscard.h"
#include "storage/vsscheme.h"
#include "view/vicons.h"
#include "view/vobject.h"
#include "view/vparagraph.h"
#include "view/vpicture.h"
#include "view/vrtfwriter.h"
#include "view/vtable.h"

using namespace docwindows_test;

namespace {

namespace fs = std::filesystem;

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

// A source that answers each document with its own card and text: the
// card names the document "Документ N" of kind N % 2 + 1, the text holds
// "Текст документа N" after a contents line without an anchor.
class ListSource : public ScriptedSource {
 public:
  vInfoModule* module = nullptr;
  bool sendRequest(uint32_t code, int32_t moduleId, vPrmList* list, vAnswerTarget* target,
                   int32_t flags) override {
    const int32_t n = list && list->getCount() > 0 ? list->getInt(0) : 0;
    if (code == 15) {
      vsCard card(n);
      card.loadTemplate(module->getFullScheme(), 0);
      card.getValue(6)->addValue(cp(("Документ " + std::to_string(n)).c_str()).c_str());
      card.getValue(7)->addValue(std::to_string(n % 2 + 1).c_str());
      vMemStream stored;
      card.putHtml(&stored);
      auto* answer = new vPrmList;
      answer->add(new vPrm(
          std::string(reinterpret_cast<const char*>(stored.getBuffer()), stored.getContentSize())
              .c_str()));
      script[15].reset(answer);
    }
    if (code == 11) {
      const std::string html =
          "<!><HTML><BODY><P>" + cp("Оглавление") + "</P><P><A NAME=\"l1\"></A>" +
          cp(("Текст документа " + std::to_string(n)).c_str()) + "</P></BODY></HTML>";
      script[11].reset(rawTextAnswer(html));
    }
    return ScriptedSource::sendRequest(code, moduleId, list, target, flags);
  }
};

// The run's window, recorded; posted steps run when the test drains them.
class Port : public vExportRun::Port {
 public:
  void progress(int32_t percent) override { percents.push_back(percent); }
  void message(const vString& text, uint32_t flags) override {
    messages.push_back(vFromCp1251(text.c_str()));
    flagsSeen.push_back(flags);
  }
  void post(std::function<void()> step) override { steps.push_back(std::move(step)); }
  void ended(bool good, const std::string& p) override {
    ++ends;
    ok = good;
    path = p;
  }
  void drain() {
    while (!steps.empty()) {
      auto step = std::move(steps.front());
      steps.pop_front();
      step();
    }
  }
  std::vector<int32_t> percents;
  std::vector<std::string> messages;
  std::vector<uint32_t> flagsSeen;
  std::deque<std::function<void()>> steps;
  int ends = 0;
  bool ok = false;
  std::string path;
};

class ExportRun : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vlaw-exportrun-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    std::string text = cp(kDescription.c_str()), crlf;
    for (char c : text) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    std::ofstream(folder + "/m.mdf", std::ios::binary) << crlf;
    vRegisterTextLoaders();
    module = std::make_unique<vInfoModule>((folder + "/m.mdf").c_str(), folder.c_str(),
                                           folder.c_str(), folder.c_str(), &source);
    ASSERT_EQ(module->getId(), 7u);
    module->setFlags(0x10000u | uint32_t(mrCopy));
    module->setSession(vRemoteSessionMarker());
    source.module = module.get();
    vActiveModules().add(module.get());
    settings.exportText = 1;
    settings.exportCard = 1;
  }
  void TearDown() override {
    vActiveModules().remove(module.get());
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  std::vector<int32_t> codes() const {
    std::vector<int32_t> c;
    for (const auto& r : source.requests) c.push_back(int32_t(r.code));
    return c;
  }
  std::string folder;
  ListSource source;
  std::unique_ptr<vInfoModule> module;
  vExportLayout settings;
  Port port;
};

} // namespace

// Three documents (and one of a module that is not there) as Windows text:
// card, then text, per document, in list order; "*****" before the second
// and the third; the contents line before the first anchor left out.
TEST_F(ExportRun, ListOfDocumentsOneAfterAnother) {
  const std::string path = folder + "/out/list.txt";
  vExportRun exportRun(settings, port, nullptr);
  ASSERT_TRUE(exportRun.openOutput(path, exportWindowsText, false));
  exportRun.start({{7, 11}, {99, 5}, {7, 12}, {7, 13}}, module.get());
  port.drain();
  ASSERT_EQ(port.ends, 1);
  EXPECT_TRUE(port.ok);
  EXPECT_EQ(port.path, path);
  EXPECT_TRUE(port.messages.empty());
  EXPECT_EQ(codes(), (std::vector<int32_t>{15, 11, 15, 11, 15, 11}));
  std::vector<int32_t> numbers;
  for (const auto& r : source.requests) numbers.push_back(r.list->getInt(0));
  EXPECT_EQ(numbers, (std::vector<int32_t>{11, 11, 12, 12, 13, 13}));
  // The number of documents begun out of four: 1, 2 (skipped), 3, 4, then
  // the total.
  EXPECT_EQ(port.percents, (std::vector<int32_t>{25, 50, 75, 100, 100}));

  const std::string text = run("iconv -f CP1251 -t UTF-8 " + path);
  std::vector<size_t> at;
  for (const char* s : {"Документ 11", "Текст документа 11", "*****", "Документ 12",
                        "Текст документа 12", "*****", "Документ 13", "Текст документа 13"}) {
    const size_t from = at.empty() ? 0 : at.back() + 1;
    at.push_back(text.find(s, from));
    ASSERT_NE(at.back(), std::string::npos) << s << "\n" << text;
  }
  EXPECT_EQ(text.find("*****"), at[2]) << "no separator before the first document";
  EXPECT_EQ(text.find("Оглавление"), std::string::npos);
  // Kind 12 % 2 + 1 = 1: the dictionary's first entry.
  EXPECT_NE(text.find("Закон"), std::string::npos);
  EXPECT_NE(text.find("Указ"), std::string::npos);
}

// Card only: no text request, the card tables alone; aborting before the
// answers come ends the run without a file.
TEST_F(ExportRun, CardOnlyAndAbort) {
  settings.exportText = 0;
  {
    const std::string path = folder + "/cards.txt";
    vExportRun exportRun(settings, port, nullptr);
    ASSERT_TRUE(exportRun.openOutput(path, exportWindowsText, false));
    exportRun.start({{7, 21}, {7, 22}}, module.get());
    port.drain();
    EXPECT_TRUE(port.ok);
    EXPECT_EQ(codes(), (std::vector<int32_t>{15, 15}));
    const std::string text = run("iconv -f CP1251 -t UTF-8 " + path);
    EXPECT_NE(text.find("Документ 21"), std::string::npos);
    EXPECT_NE(text.find("Документ 22"), std::string::npos);
    EXPECT_EQ(text.find("Текст документа"), std::string::npos);
  }
  {
    Port other;
    const std::string path = folder + "/aborted.txt";
    vExportRun exportRun(settings, other, nullptr);
    ASSERT_TRUE(exportRun.openOutput(path, exportWindowsText, false));
    exportRun.abort();
    exportRun.start({{7, 21}}, module.get());
    other.drain();
    EXPECT_EQ(other.ends, 1);
    EXPECT_FALSE(other.ok);
    EXPECT_FALSE(fs::exists(path));
    // Nothing left behind: the module's description and the first file.
    int files = 0;
    for (const auto& e : fs::directory_iterator(folder)) files += e.is_regular_file();
    EXPECT_EQ(files, 2);
  }
}

namespace {

// The rows of the first table of an HTML file, cell texts joined by "|",
// as Python's HTML parser reads them (the file in code page 1251).
std::vector<std::string> tableRows(const std::string& path) {
  const std::string script = R"(
import sys, html.parser
class P(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(); self.rows=[]; self.cell=None; self.row=None; self.depth=0
    def handle_starttag(self, tag, attrs):
        if tag=='tr':
            if self.row is not None: self.rows.append('|'.join(self.row))
            self.row=[]
        elif tag in ('td','th'): self.cell=''
        elif tag=='br' and self.cell is not None: self.cell+='/'
    def handle_endtag(self, tag):
        if tag in ('td','th') and self.row is not None: self.row.append(self.cell.strip()); self.cell=None
        elif tag in ('tr','table') and self.row is not None: self.rows.append('|'.join(self.row)); self.row=None
    def handle_data(self, d):
        if self.cell is not None: self.cell+=d
p=P(); p.feed(open(sys.argv[1],encoding='cp1251').read())
print('\n'.join(p.rows))
)";
  const std::string program = path + ".py";
  std::ofstream(program) << script;
  std::stringstream lines(run("python3 " + program + " " + path));
  fs::remove(program);
  std::vector<std::string> out;
  for (std::string line; std::getline(lines, line);) out.push_back(line);
  return out;
}

} // namespace

// Grouping: the default template (a column per card field above 5), then a
// two-row "group.sdf" naming one field by its section in another case and
// a column of its own; a three-row table is no template. The result is a
// new file of a private folder.
TEST_F(ExportRun, GroupingByDefaultAndByTemplate) {
  struct Case {
    const char* name;
    std::string groupSdf; // empty: none
    std::vector<std::string> rows;
  } const cases[] = {
      {"default",
       "",
       {"Наименование документа|Вид документа", "Документ 31|Указ", "Документ 32|Закон"}},
      {"template",
       "<!><HTML><BODY><P>x</P><TABLE><TR><TD>kind</TD><TD>Примечание</TD></TR>"
       "<TR><TD><B>v</B></TD><TD></TD></TR></TABLE></BODY></HTML>",
       {"Вид документа|Примечание", "Указ|", "Закон|"}},
      {"three rows",
       "<!><HTML><BODY><TABLE><TR><TD>kind</TD></TR><TR><TD></TD></TR><TR><TD></TD></TR>"
       "</TABLE></BODY></HTML>",
       {"Наименование документа|Вид документа", "Документ 31|Указ", "Документ 32|Закон"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(folder + "/group.sdf");
    if (!c.groupSdf.empty())
      std::ofstream(folder + "/group.sdf", std::ios::binary) << cp(c.groupSdf.c_str());
    Port grouped;
    source.requests.clear();
    vExportRun exportRun(settings, grouped, nullptr);
    ASSERT_TRUE(exportRun.openOutput("", exportGrouping, false));
    exportRun.start({{7, 31}, {7, 32}}, module.get());
    grouped.drain();
    ASSERT_TRUE(grouped.ok);
    EXPECT_EQ(codes(), (std::vector<int32_t>{15, 15})) << "cards only";
    const fs::path result(grouped.path);
    ASSERT_TRUE(fs::is_regular_file(result)) << grouped.path;
    EXPECT_EQ(result.extension(), ".htm");
    struct stat st {};
    ASSERT_EQ(stat(result.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(result.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(tableRows(grouped.path), c.rows) << run("iconv -f CP1251 -t UTF-8 " + grouped.path);
    fs::remove_all(result.parent_path());
  }
}

// Two groupings make two different private files.
TEST_F(ExportRun, GroupingResultNamesAreNotPredictable) {
  std::vector<std::string> paths;
  for (int i = 0; i < 2; ++i) {
    Port grouped;
    vExportRun exportRun(settings, grouped, nullptr);
    ASSERT_TRUE(exportRun.openOutput("", exportGrouping, false));
    exportRun.start({{7, 31}}, module.get());
    grouped.drain();
    ASSERT_TRUE(grouped.ok);
    paths.push_back(grouped.path);
  }
  EXPECT_NE(paths[0], paths[1]);
  EXPECT_NE(fs::path(paths[0]).parent_path(), fs::path(paths[1]).parent_path());
  for (const auto& p : paths) fs::remove_all(fs::path(p).parent_path());
}

// A template whose columns name no field: message 813, no request, no file.
TEST_F(ExportRun, GroupingWithoutFieldColumnShowsMessage813) {
  std::ofstream(folder + "/group.sdf", std::ios::binary)
      << "<!><HTML><BODY><TABLE><TR><TD>nothing</TD></TR><TR><TD></TD></TR></TABLE>"
         "</BODY></HTML>";
  vExportRun exportRun(settings, port, nullptr);
  ASSERT_TRUE(exportRun.openOutput("", exportGrouping, false));
  exportRun.start({{7, 31}}, module.get());
  port.drain();
  EXPECT_EQ(port.ends, 1);
  EXPECT_FALSE(port.ok);
  EXPECT_TRUE(port.path.empty());
  EXPECT_TRUE(source.requests.empty());
  ASSERT_EQ(port.messages.size(), 1u);
  EXPECT_EQ(port.messages[0], "Не установлено ни одного поля документа для экспорта.");
}

// ------------------------------------------------------------ pictures

namespace {

// Picture requests held until the test answers them.
class HeldSource : public vDataSource {
 public:
  HeldSource() : vDataSource("", "") {}
  struct Held {
    uint32_t code;
    vAnswerTarget* target;
  };
  bool sendRequest(uint32_t code, int32_t, vPrmList* list, vAnswerTarget* target,
                   int32_t) override {
    delete list;
    held.push_back({code, target});
    return true;
  }
  void answer(size_t i, const std::string& bytes) {
    void* data = vAlloc(uint32_t(bytes.size()));
    std::memcpy(data, bytes.data(), bytes.size());
    vPrm item(data, uint32_t(bytes.size()));
    held[i].target->onNotify(held[i].code, &item);
    held[i].target->onNotify(held[i].code, nullptr);
  }
  std::vector<Held> held;
};

class FakeClock : public vLoaderClock {
 public:
  int32_t startTimer(int32_t ms, std::function<void()> tick) override {
    timers[++last] = {ms, std::move(tick)};
    return last;
  }
  void stopTimer(int32_t id) override { timers.erase(id); }
  void advance(int32_t ms) {
    std::vector<std::function<void()>> due;
    for (auto& [id, t] : timers)
      if (t.first <= ms) due.push_back(t.second);
    for (auto& f : due) f();
  }
  std::map<int32_t, std::pair<int32_t, std::function<void()>>> timers;
  int32_t last = 0;
};

// The missing-picture icon as drawn by hand from its pattern: 16 rows of
// 16, top row first; the frame grey, the inside white, the sun yellow,
// the mountain blue, the corner red; the background white on paper.
uint32_t expectedIconPixel(int x, int y) {
  static const char* const rows[16] = {
      "................", ".gggggggggggggg.", ".gwwwwwwwwwwwwg.", ".gwwwwwwwwwyywg.",
      ".gwwwwwwwwwyywg.", ".gwwwwwwwwwwwwg.", ".gwwwwbwwwwwwwg.", ".gwwwbbbwwwwwwg.",
      ".gwwbbbbbwwbwwg.", ".gwbbbbbbbbbbwg.", ".gbbbbbbbbbbbbg.", ".gwwwwwwwwwwwrg.",
      ".gwwwwwwwwwwrwg.", ".gggggggggggrgg.", "..........r.....", "................"};
  switch (rows[y][x]) {
    case 'g':
      return 0x808080;
    case 'y':
      return 0xFFFFC0;
    case 'b':
      return 0x0000C0;
    case 'r':
      return 0xC00000;
    default:
      return 0xFFFFFF;
  }
}

// The pixel (top-down) of a loaded 24-bit picture.
uint32_t pixelOf(vPicture& picture, int x, int y) {
  vMemStream bmp(4096, 4096);
  EXPECT_TRUE(picture.writeBmp(&bmp));
  const auto* b = static_cast<const uint8_t*>(bmp.getBuffer());
  const uint32_t offset = b[10] | b[11] << 8 | b[12] << 16 | uint32_t(b[13]) << 24;
  const int32_t width = int32_t(b[18] | b[19] << 8);
  const int32_t height = int32_t(b[22] | b[23] << 8);
  const int bits = b[28];
  EXPECT_EQ(bits, 24);
  const int stride = (width * 3 + 3) & ~3;
  const uint8_t* p = b + offset + size_t(height - 1 - y) * size_t(stride) + size_t(x) * 3;
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
}

class ExportPictures : public ::testing::Test {
 protected:
  void SetUp() override {
    module = std::make_unique<vInfoModule>(7, &source);
    module->setFlags(uint32_t(vsRightRead));
    module->setSession(vRemoteSessionMarker());
    vActiveModules().add(module.get());
    vSetLoaderClock(&clock);
  }
  void TearDown() override {
    paragraphs.deleteAll();
    vSetLoaderClock(nullptr);
    vActiveModules().remove(module.get());
  }
  vPictureElement* addPicture(const char* source) {
    vParagraphStyle* style = vDocStyle(3);
    auto* p = new vParagraph(style, alignJustify);
    auto* e = new vPictureElement(source);
    p->addChild(e);
    paragraphs.add(p);
    return e;
  }
  HeldSource source;
  std::unique_ptr<vInfoModule> module;
  FakeClock clock;
  vElementList paragraphs{10, 10};
};

} // namespace

// One picture comes, one comes broken, one never comes, one belongs to a
// module that is not there: the wait ends at the limit, the loads are given
// up, and every picture without pixels is the missing-picture icon.
TEST_F(ExportPictures, WaitEndsAtTheLimitAndMissingPicturesBecomeTheIcon) {
  vPictureElement* good = addPicture("/7/1.jpg");
  vPictureElement* broken = addPicture("/7/2.jpg");
  vPictureElement* never = addPicture("/7/3.jpg");
  vPictureElement* elsewhere = addPicture("/99/4.jpg");
  vExportPictureWait wait(&clock);
  int done = 0;
  wait.start(paragraphs, 1000, [&] { ++done; });
  ASSERT_EQ(source.held.size(), 3u);
  EXPECT_EQ(done, 0);
  std::string jpeg;
  ASSERT_TRUE(vsMakeSampleJpeg(7, 48, 32, jpeg));
  source.answer(0, jpeg);
  source.answer(1, "not a picture");
  for (int t = 0; t < 9; ++t) clock.advance(vExportPictureWait::pollMs);
  EXPECT_EQ(done, 0) << "the third load has 100 ms left";
  clock.advance(vExportPictureWait::pollMs);
  EXPECT_EQ(done, 1);
  EXPECT_FALSE(wait.isWaiting());
  EXPECT_EQ(CPictureLoadDlg::liveCount(), 0) << "the load that never ended is given up";
  EXPECT_EQ(good->getPicture().getWidth(), 48);
  EXPECT_EQ(good->getPicture().getHeight(), 32);
  for (vPictureElement* e : {broken, never, elsewhere}) {
    ASSERT_EQ(e->getPicture().getWidth(), 16);
    ASSERT_EQ(e->getPicture().getHeight(), 16);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        ASSERT_EQ(pixelOf(e->getPicture(), x, y), expectedIconPixel(x, y)) << x << "," << y;
  }
  // The answer of the given-up request, should it still come, reaches no
  // one.
  source.answer(2, jpeg);
  EXPECT_EQ(never->getPicture().getWidth(), 16);
}

// All answers in time: done as soon as the last has come; nothing to load:
// done at once.
TEST_F(ExportPictures, WaitEndsWhenEveryLoadHasEnded) {
  vPictureElement* a = addPicture("/7/1.jpg");
  vExportPictureWait wait(&clock);
  int done = 0;
  wait.start(paragraphs, 20000, [&] { ++done; });
  std::string jpeg;
  ASSERT_TRUE(vsMakeSampleJpeg(7, 20, 10, jpeg));
  source.answer(0, jpeg);
  clock.advance(vExportPictureWait::pollMs);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(a->getPicture().getWidth(), 20);
  wait.start(paragraphs, 20000, [&] { ++done; });
  EXPECT_EQ(done, 2) << "a loaded picture is not fetched again";
  EXPECT_EQ(source.held.size(), 1u);
}

// The icon reaches the RTF as a picture of 16 by 16 pixels with the icon's
// colours, not as an empty placeholder.
TEST_F(ExportPictures, RtfHoldsTheMissingPictureIcon) {
  addPicture("/99/1.jpg");
  EXPECT_EQ(vExportMarkMissingPictures(paragraphs), 1);
  vMemStream out(4096, 4096);
  vParagraphStyle* styles[7];
  vDocReaderStyles(styles);
  vRtfWriter writer(&out, styles);
  ASSERT_TRUE(writer.beginDocument());
  ASSERT_TRUE(writer.writeParagraph(static_cast<vParagraph*>(paragraphs.at(0))));
  ASSERT_TRUE(writer.endDocument());
  writer.flush(-1);
  const std::string rtf(reinterpret_cast<const char*>(out.getBuffer()), out.getContentSize());
  const size_t pict = rtf.find("{\\pict");
  ASSERT_NE(pict, std::string::npos);
  // The metafile's bitmap header: 40-byte header, 16 x 16, 24 bits.
  const size_t header = rtf.find("28000000100000001000000001001800", pict);
  EXPECT_NE(header, std::string::npos) << rtf.substr(pict, 400);
}
