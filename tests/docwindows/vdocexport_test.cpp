// The export of document windows without a window: the suggested names, the
// separators between documents and selected blocks, a card as a table with
// its formatted-text fields, the text answer's leading block, the four
// formats read back by tools that share nothing with our writers (Python's
// HTML parser, iconv, soffice), and the output file that is replaced only
// when everything was written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "docwindows/vdocexport.h"
#include "docwindows/vdocstyles.h"
#include "docwindows_test_util.h"
#include "foundation/vcodepage.h"
#include "foundation/vfileio.h"
#include "foundation/vstream.h"
#include "shell/vappsettings.h"
#include "storage/vscardsections.h"
#include "vcardtest_scheme.h"
#include "view/vdraw.h"
#include "view/vhtmlreader.h"
#include "view/vparagraph.h"
#include "view/vtable.h"
#include "view/vtextrun.h"
#include "view/vviewsettings.h"
#include "view/vwriter.h"

using docwindows_test::cp;
using docwindows_test::textOf;

namespace {

namespace fs = std::filesystem;

// Paragraphs of a stored-format text (UTF-8 here, code page 1251 inside).
void readHtml(const std::string& utf8, vElementList& out) {
  docwindows_test::readParagraphs(utf8, out);
}

std::vector<std::string> texts(vElementList& list) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < list.getCount(); ++i)
    out.push_back(vFromCp1251(textOf(list.at(i)).c_str()));
  return out;
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Standard output of a command (its arguments are our own file names).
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

struct TempDir {
  fs::path dir;
  TempDir() {
    char pattern[] = "/tmp/docexportXXXXXX";
    dir = mkdtemp(pattern);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  int files() const {
    int n = 0;
    for (auto& e : fs::directory_iterator(dir)) (void)e, ++n;
    return n;
  }
};

} // namespace

TEST(DocExport, SuggestedNamesAndExtensions) {
  struct Case {
    const char* title;
    const char* document;
    const char* navigator;
  } const cases[] = {
      {"Закон: о связи", "Закон", "Закон:"},
      {"  \"Кодекс\" РФ", "Кодекс", ""},
      {"Указ#12", "Указ", "Указ"},
      {"простое", "простое", "простое"},
      {"::;;", "::;;", "::"},
      {"a/b\\c", "a", "a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vFromCp1251(vExportNameOfTitle(vString(cp(c.title).c_str())).c_str()), c.document)
        << c.title;
    EXPECT_EQ(vFromCp1251(vNavigatorExportName(vString(cp(c.title).c_str())).c_str()), c.navigator)
        << c.title;
  }
  EXPECT_EQ(vExportPathWithExtension("/tmp/x", exportRtf), "/tmp/x.rtf");
  EXPECT_EQ(vExportPathWithExtension("/tmp/x", exportDosText), "/tmp/x.txt");
  EXPECT_EQ(vExportPathWithExtension("/tmp/x.doc", exportHtml), "/tmp/x.doc");
  EXPECT_EQ(vExportPathWithExtension("/tmp/a.b/x", exportHtml), "/tmp/a.b/x.html");
  EXPECT_EQ(vExportPathWithExtension("/tmp/.hidden", exportRtf), "/tmp/.hidden.rtf");
  // The toolkit's filter takes lower-case names and names the code pages.
  const std::string w = vExportWildcard();
  EXPECT_NE(w.find("*.rtf"), std::string::npos);
  EXPECT_NE(w.find("CP1251"), std::string::npos);
  EXPECT_NE(w.find("CP866"), std::string::npos);
  EXPECT_FALSE(vExportMayAppend(exportRtf));
  EXPECT_TRUE(vExportMayAppend(exportHtml));
  vExportLayout off;
  off.exportText = 0;
  off.exportCard = 0;
  vExportFixContent(off);
  EXPECT_EQ(off.exportText, 1);
}

TEST(DocExport, DocumentSeparatorBeforeEverySecondDocument) {
  vExportLayout layout;
  vExportParagraphs out(layout);
  for (int i = 0; i < 3; ++i) {
    out.beginDocument(i);
    vElementList text(10, 10);
    readHtml(
        "<!><HTML><BODY><P><A NAME=\"l1\"></A>текст " + std::to_string(i) + "</P></BODY></HTML>",
        text);
    out.addTextAnswer(text);
  }
  EXPECT_EQ(texts(out.list()),
            (std::vector<std::string>{"текст 0", "*****", "текст 1", "*****", "текст 2"}));
}

TEST(DocExport, TextAnswerLosesItsLeadingBlock) {
  vExportLayout layout;
  vExportParagraphs out(layout);
  out.beginDocument(0);
  vElementList text(10, 10);
  readHtml(
      "<!><HTML><BODY><P>Содержание</P><P>1. Общие</P>"
      "<P><A NAME=\"l1\"></A>Статья 1</P><P>без якоря</P></BODY></HTML>",
      text);
  out.addTextAnswer(text);
  EXPECT_EQ(text.getCount(), 0);
  EXPECT_EQ(texts(out.list()), (std::vector<std::string>{"Статья 1", "без якоря"}));
}

TEST(DocExport, ShownTextSelectedBlocksAreSeparated) {
  vElementList shown(10, 10);
  readHtml(
      "<!><HTML><BODY><P>один</P><P>два</P><P>три</P><P>четыре пять</P><P>шесть</P>"
      "</BODY></HTML>",
      shown);
  // Paragraphs 0 and 1 whole, then 3 in part ("четыре"), then 4 whole.
  static_cast<vParagraph*>(shown.at(0))->selectRange(nullptr, nullptr);
  static_cast<vParagraph*>(shown.at(1))->selectRange(nullptr, nullptr);
  static_cast<vParagraph*>(shown.at(3))->markRange(0, 6, false, nullptr);
  static_cast<vParagraph*>(shown.at(4))->selectRange(nullptr, nullptr);
  vExportLayout layout;
  {
    vExportParagraphs out(layout);
    out.copyTextParagraphs(shown, true);
    EXPECT_EQ(texts(out.list()),
              (std::vector<std::string>{"один", "два", "***", "четыре", "***", "шесть"}));
    // The copies are not selected.
    for (int32_t i = 0; i < out.count(); ++i) EXPECT_FALSE(out.list().at(i)->isSelected());
  }
  {
    vExportParagraphs out(layout);
    out.copyTextParagraphs(shown, false);
    EXPECT_EQ(out.count(), 5);
  }
  shown.deleteAll();
}

TEST(DocExport, CardTableAndFormattedTextFields) {
  cardeditor_test::SchemeFixture f;
  f.set(7, {"2"});
  f.set(9, {"01.02.2003", "04.05.2006"});
  f.set(12, {"<!><HTML><BODY><P>Архивный текст</P></BODY></HTML>"});
  f.set(13, {"скрыто"});
  vMemStream bytes(4096, 4096);
  ASSERT_TRUE(f.card.writeSections(&bytes));
  bytes.seek(0);
  std::unique_ptr<vsCardSections> sections(vsCardSections::create(&bytes));
  vExportLayout layout;
  vExportParagraphs out(layout);
  out.addCard(*sections, f.card.getTemplate(), true);
  // Empty line, the table, empty line, the archive field's name and text.
  const std::vector<std::string> all = texts(out.list());
  ASSERT_GE(all.size(), 5u);
  auto* table = dynamic_cast<vTable*>(out.list().at(1));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(all[all.size() - 2], "Архив");
  EXPECT_EQ(all.back(), "Архивный текст");
  // Rows: the dictionary number as its entry, two dates on two lines, no
  // invisible field, no archive field in the table; names in bold.
  bool kind = false, dates = false;
  for (int32_t r = 0; r < table->rowCount(); ++r) {
    vTableCell* name = table->cellAt(r, 0);
    vTableCell* value = table->cellAt(r, 1);
    ASSERT_TRUE(name && value);
    const std::string n = vFromCp1251(textOf(name).c_str());
    const std::string v = vFromCp1251(textOf(value).c_str());
    EXPECT_NE(n, "Скрытое");
    EXPECT_NE(n, "Архив");
    auto* run = dynamic_cast<vTextRun*>(name->getChild(0));
    ASSERT_NE(run, nullptr) << n;
    EXPECT_EQ(run->getAttributes() & attrBold, attrBold) << n;
    if (n == "Вид документа") {
      kind = true;
      EXPECT_EQ(v, "Приказ");
    }
    if (n == "Дата принятия") {
      dates = true;
      EXPECT_NE(v.find("01.02.2003"), std::string::npos);
      EXPECT_NE(v.find("04.05.2006"), std::string::npos);
      EXPECT_NE(v.find("\n"), std::string::npos) << v;
    }
  }
  EXPECT_TRUE(kind);
  EXPECT_TRUE(dates);
}

namespace {

// One document in every format: a title, a paragraph with a link to
// another document, one with a link inside the text, a table.
void fillSample(vExportParagraphs& out) {
  vElementList text(10, 10);
  readHtml(
      "<!><HTML><BODY><P><A NAME=\"l1\"></A>Первый абзац</P>"
      "<P><A HREF=\"/7/12\">Ссылка наружу</A> и <A HREF=\"#l1\">внутрь</A></P>"
      "<P>Ёлка и ёж</P><TABLE><TR><TD>ячейка один</TD><TD>ячейка два</TD></TR></TABLE>"
      "</BODY></HTML>",
      text);
  out.beginDocument(0);
  out.addTextAnswer(text);
  out.beginDocument(1);
  out.addBoldLine(vString(cp("Второй документ").c_str()));
}

bool exportTo(const std::string& path, int32_t format, bool append,
              const vString& title = vString()) {
  vExportLayout layout;
  vFakeDraw measure{true};
  vExportParagraphs out(layout);
  out.setMeasure(&measure);
  fillSample(out);
  vExportOutput file;
  if (!file.open(path, format, append, title)) return false;
  if (!out.write(*file.writer())) return false;
  return file.finish();
}

} // namespace

TEST(DocExport, FormatsReadBackByOtherTools) {
  TempDir t;
  const std::string rtf = (t.dir / "doc.rtf").string(), html = (t.dir / "doc.html").string(),
                    win = (t.dir / "win.txt").string(), dos = (t.dir / "dos.txt").string();
  ASSERT_TRUE(exportTo(rtf, exportRtf, false));
  ASSERT_TRUE(exportTo(html, exportHtml, false, vString(cp("Закон <о пробе> & указ").c_str())));
  ASSERT_TRUE(exportTo(win, exportWindowsText, false));
  ASSERT_TRUE(exportTo(dos, exportDosText, false));
  const std::vector<std::string> expected = {
      "Первый абзац", "Ссылка наружу и внутрь", "Ёлка и ёж", "ячейка один", "ячейка два",
      "*****",        "Второй документ"};
  // The text files in their code pages, through iconv.
  for (const auto& [file, page] : {std::pair{win, "CP1251"}, std::pair{dos, "CP866"}}) {
    const std::string utf8 = run("iconv -f " + std::string(page) + " -t UTF-8 " + file);
    for (const std::string& line : expected)
      EXPECT_NE(utf8.find(line), std::string::npos) << page << ": " << line << "\n" << utf8;
  }
  // The HTML through Python's parser, in the code page its head names; the
  // link to another document is gone, the one inside the text stays.
  const std::string py =
      "import sys,html.parser\n"
      "class P(html.parser.HTMLParser):\n"
      "  def __init__(s):\n"
      "    super().__init__(); s.t=[]; s.h=[]\n"
      "  def handle_data(s,d):\n"
      "    if s.lasttag=='title': s.title=d\n"
      "    else: s.t.append(d)\n"
      "  def handle_starttag(s,tag,a):\n"
      "    s.h += [v for k,v in a if k=='href']\n"
      "  def handle_decl(s,d): s.decl=d\n"
      "raw=open(sys.argv[1],'rb').read()\n"
      "assert b'charset=windows-1251' in raw.lower(), 'no charset'\n"
      "p=P(); p.title=None; p.decl=''; p.feed(raw.decode('cp1251'))\n"
      "print('DECL', p.decl); print('TITLE', p.title)\n"
      "print(' '.join(' '.join(p.t).split())); print('HREFS', p.h)\n";
  std::ofstream(t.dir / "read.py") << py;
  const std::string parsed = run("python3 " + (t.dir / "read.py").string() + " " + html + " 2>&1");
  for (const std::string& line : expected)
    EXPECT_NE(parsed.find(line), std::string::npos) << line << "\n" << parsed;
  EXPECT_EQ(parsed.find("/7/12"), std::string::npos) << parsed;
  // A document type and the document's title, for a browser's tab.
  EXPECT_NE(parsed.find("DECL DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\""),
            std::string::npos)
      << parsed;
  EXPECT_NE(parsed.find("TITLE Закон <о пробе> & указ\n"), std::string::npos) << parsed;
  EXPECT_NE(parsed.find("#l1"), std::string::npos) << parsed;
  // The RTF: its text read by a small reader in Python (code page 1251,
  // also in hex escapes; control words and groups of pictures and fonts
  // dropped); the office suite reads it in the window tests.
  const std::string rtfPy =
      "import re,sys\n"
      "raw=open(sys.argv[1],'rb').read().decode('cp1251')\n"
      "raw=re.sub(r'\\{\\\\(fonttbl|colortbl|stylesheet|pict|\\*)[^{}]*(\\{[^{}]*\\}[^{}]*)*\\}',''"
      ",raw)\n"
      "raw=re.sub(r\"\\\\'([0-9a-fA-F]{2})\",lambda "
      "m:bytes([int(m.group(1),16)]).decode('cp1251'),raw)\n"
      "raw=re.sub(r'\\\\(par|line|cell|row)\\b ?','\\n',raw)\n"
      "raw=re.sub(r'\\\\[a-z]+-?[0-9]* ?','',raw)\n"
      "print(' '.join(raw.replace('{','').replace('}','').split()))\n";
  std::ofstream(t.dir / "rtf.py") << rtfPy;
  const std::string rtfText = run("python3 " + (t.dir / "rtf.py").string() + " " + rtf + " 2>&1");
  for (const std::string& line : expected)
    EXPECT_NE(rtfText.find(line), std::string::npos) << line << "\n" << rtfText;
  EXPECT_EQ(readFile(rtf).rfind("{\\rtf1", 0), 0u);
}

namespace {

// A disk layer failing one kind of call on the export's files.
class FailingIo : public vFileIo {
 public:
  std::string step;
  bool armed = true;
  ssize_t write(int fd, const void* buf, size_t n) override {
    if (armed && step == "write") return errno = ENOSPC, -1;
    return vFileIo::write(fd, buf, n);
  }
  int sync(int fd, bool dataOnly) override {
    if (armed && step == "fsync") return errno = EIO, -1;
    return vFileIo::sync(fd, dataOnly);
  }
  int rename(const char* from, const char* to) override {
    if (armed && step == "rename") return errno = EACCES, -1;
    return vFileIo::rename(from, to);
  }
  int renameAt(int fd, const char* from, int td, const char* to, unsigned flags) override {
    if (armed && step == "rename") return errno = EACCES, -1;
    return vFileIo::renameAt(fd, from, td, to, flags);
  }
};

} // namespace

TEST(DocExport, ReplacingKeepsTheOldFileUntilTheNewOneIsWhole) {
  for (const char* step : {"write", "fsync", "rename"}) {
    TempDir t;
    const fs::path target = t.dir / "old.html";
    std::ofstream(target) << "old contents";
    FailingIo io;
    io.step = step;
    vSetIo(&io);
    const bool ok = exportTo(target.string(), exportHtml, false);
    vSetIo(nullptr);
    EXPECT_FALSE(ok) << step;
    EXPECT_EQ(readFile(target), "old contents") << step;
    EXPECT_EQ(t.files(), 1) << step << ": the temporary file is left";
  }
  // Without a failure the file is replaced whole and readable by others.
  TempDir t;
  const fs::path target = t.dir / "old.html";
  std::ofstream(target) << "old contents";
  ASSERT_TRUE(exportTo(target.string(), exportHtml, false));
  EXPECT_EQ(readFile(target).find("old contents"), std::string::npos);
  EXPECT_EQ(t.files(), 1);
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IRUSR, 0u);
  EXPECT_EQ(st.st_mode & 0111, 0u);
}

TEST(DocExport, AppendingKeepsTheOldTextButNeverForRtf) {
  TempDir t;
  const fs::path txt = t.dir / "a.txt", rtf = t.dir / "a.rtf";
  std::ofstream(txt) << "old line\r\n";
  std::ofstream(rtf) << "old rtf";
  ASSERT_TRUE(exportTo(txt.string(), exportWindowsText, true));
  const std::string both = readFile(txt);
  EXPECT_EQ(both.rfind("old line\r\n", 0), 0u);
  EXPECT_NE(both.find(cp("Первый абзац")), std::string::npos);
  ASSERT_TRUE(exportTo(rtf.string(), exportRtf, true));
  EXPECT_EQ(readFile(rtf).rfind("{\\rtf1", 0), 0u);
  // A missing folder is made; an impossible one is an error.
  ASSERT_TRUE(exportTo((t.dir / "new" / "deep" / "x.txt").string(), exportDosText, false));
  vExportOutput bad;
  EXPECT_FALSE(bad.open("/proc/none/x.txt", exportWindowsText, false));
  EXPECT_FALSE(bad.errorText().isEmpty());
  EXPECT_FALSE(bad.open((t.dir / "x.bin").string(), 7, false));
}
