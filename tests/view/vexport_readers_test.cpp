// The exports read by programs that share nothing with ours: w3m renders the
// HTML export; LibreOffice converts the RTF export to text and to PDF, where
// poppler's tools find the text, the bold font and the pictures.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>

#include "foundation/vcodepage.h"
#include "model_dump.h"
#include "picture_test_util.h"
#include "samplegen.h"
#include "view/vrtfwriter.h"
#include "view/vwriter.h"

namespace {

using model_dump::Document;
using model_dump::Styles;

bool have(const char* program) {
  return pictest::sh(std::string("command -v ") + program).size() > 0;
}

void saveFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string writeWith(vWriterBase& writer, vMemStream& out, const Document& doc) {
  EXPECT_TRUE(writer.beginDocument());
  for (const auto& p : doc) EXPECT_TRUE(writer.writeParagraph(p.get()));
  EXPECT_TRUE(writer.endDocument());
  return std::string(reinterpret_cast<const char*>(out.getBuffer()), out.getContentSize());
}

TEST(ExportReaders, W3mShowsTheHtmlExport) {
  if (!have("w3m")) {
    GTEST_SKIP() << "w3m is not installed";
  }
  vsSampleOptions options;
  vsSampleGenerator generator(options);
  if (!generator.loadProse()) {
    GTEST_SKIP() << "fortunes-ru is not installed";
  }
  ASSERT_TRUE(generator.layout("/tmp/vlaw-view-sample"));
  Styles st;
  const Document doc = model_dump::read(generator.makeBody(0, 3), st);
  vMemStream out;
  vHtmlWriter writer(&out);
  writer.setStateCodePage(true);
  pictest::Scratch scratch;
  const std::string html = writeWith(writer, out, doc);
  // The head names the code page (and our reader reads the document the same).
  EXPECT_NE(html.find("charset=windows-1251"), std::string::npos);
  EXPECT_EQ(model_dump::dump(model_dump::read(html, st)), model_dump::dump(doc));
  saveFile(scratch.path("doc.htm"), html);
  bool ok = false;
  // w3m does not take the code page from the head of a local file.
  const std::string shown = pictest::sh(
      "w3m -dump -cols 100 -T text/html -I CP1251 -O UTF-8 '" + scratch.path("doc.htm") + "'", &ok);
  ASSERT_TRUE(ok);
  // Every paragraph's words are on the page (w3m folds lines, so the first
  // three words of each).
  for (const auto& p : doc) {
    vString text;
    p->getText(text, false);
    std::string utf8 = vFromCp1251(text.c_str());
    size_t cut = 0;
    for (int words = 0; words < 3 && cut != std::string::npos; ++words)
      cut = utf8.find(' ', cut + 1);
    utf8 = utf8.substr(0, cut);
    if (utf8.empty()) continue;
    EXPECT_NE(shown.find(utf8), std::string::npos) << utf8 << "\n" << shown;
  }
}

// One small document with a title, bold and plain runs, a table and a
// picture; one conversion to text and one to PDF.
TEST(ExportReaders, LibreOfficeReadsTheRtfExport) {
  if (!have("soffice")) {
    GTEST_SKIP() << "soffice is not installed (libreoffice-writer-nogui)";
  }
  Styles st;
  for (auto& s : st.byKind) {
    vLogFont lf;
    lf.height = -16;
    lf.charSet = 204;
    lf.pitchAndFamily = 0x12;
    lf.setFace("Liberation Serif");
    s->setFont(std::make_unique<vFont>(lf));
  }
  Document doc;
  doc.emplace_back(new vParagraph(st.byKind[0].get()));
  doc.back()->addText(vToCp1251("Закон о праве").c_str(), nullptr, 0, nullptr);
  doc.emplace_back(new vParagraph(st.byKind[3].get()));
  doc.back()->addText("Plain words and ", nullptr, 0, nullptr);
  doc.back()->addText("BoldWords", nullptr, 0, nullptr)->setAttributes(1);
  auto* table = new vTable(st.byKind[5].get());
  table->addTextCell("CellOne", 1, 1, 1);
  table->addTextCell("CellTwo", 1, 1, 1);
  table->addTextCell("CellThree", 2, 2, 1);
  vFakeDraw dc;
  table->measure(&dc, nullptr);
  table->setLayoutWidth(500);
  table->layout(&dc, nullptr);
  doc.emplace_back(table);
  auto* withPicture = new vParagraph(st.byKind[2].get());
  auto* picture = new vPictureElement("/1/1.jpg", 40, 30);
  std::string rgb;
  for (int i = 0; i < 40 * 30; ++i) rgb += std::string{char(i), char(200), char(40)};
  ASSERT_TRUE(pictest::makePicture(picture->getPicture(), 40, 30, rgb));
  withPicture->addChild(picture);
  doc.emplace_back(withPicture);

  vMemStream out;
  vRtfWriter writer(&out, st.ordered);
  pictest::Scratch scratch;
  saveFile(scratch.path("doc.rtf"), writeWith(writer, out, doc));
  const std::string office = "HOME='" + scratch.dir +
                             "' soffice --headless -env:UserInstallation=file://" + scratch.dir +
                             "/profile ";
  const std::string into = " --outdir '" + scratch.dir + "' ";
  bool ok = false;
  pictest::sh(office + "--convert-to 'txt:Text (encoded):UTF8'" + into + "'" +
                  scratch.path("doc.rtf") + "'",
              &ok);
  ASSERT_TRUE(ok);
  std::ifstream txt(scratch.path("doc.txt"), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(txt)), std::istreambuf_iterator<char>());
  for (const char* expected :
       {"Закон о праве", "Plain words and BoldWords", "CellOne", "CellTwo", "CellThree"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;

  pictest::sh(office + "--convert-to pdf" + into + "'" + scratch.path("doc.rtf") + "'", &ok);
  ASSERT_TRUE(ok);
  const std::string pdf = scratch.path("doc.pdf");
  const std::string pdfText = pictest::sh("pdftotext -layout '" + pdf + "' -", &ok);
  ASSERT_TRUE(ok);
  for (const char* expected : {"BoldWords", "CellOne", "CellTwo", "CellThree"})
    EXPECT_NE(pdfText.find(expected), std::string::npos) << expected << "\n" << pdfText;
  // The two cells of the first row stand on one line of the page.
  const size_t one = pdfText.find("CellOne");
  EXPECT_EQ(pdfText.find('\n', one), pdfText.find('\n', pdfText.find("CellTwo")));
  EXPECT_NE(pictest::sh("pdffonts '" + pdf + "'").find("Bold"), std::string::npos);
  const std::string images = pictest::sh("pdfimages -list '" + pdf + "'", &ok);
  ASSERT_TRUE(ok);
  EXPECT_NE(images.find("image"), std::string::npos) << images;
}

} // namespace
