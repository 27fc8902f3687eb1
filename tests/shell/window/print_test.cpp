// Printing from the workstation under a virtual display: a sample document
// in a base view page, "Просмотр печати" opens the preview at page 1 of N,
// the same view printed to a PDF file without a dialog, and Debian's poppler
// tools and ImageMagick look at the file: its page count, the header and
// footer and the body in order, the fonts, no ink in the margins, and the
// body's text height against the preview's.
#include <gtest/gtest.h>

#include <wx/aui/auibook.h>
#include <wx/button.h>
#include <wx/dcscreen.h>
#include <wx/print.h>
#include <wx/printdlg.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/vcodepage.h"
#include "foundation/vdatetime.h"
#include "foundation/vinifile.h"
#include "foundation/vstream.h"
#include "foundation/vsystem.h"
#include "samplegen.h"
#include "shell/vcommandtable.h"
#include "shell/vmessagebox.h"
#include "shell/vworkfolder.h"
#include "shell/vwxbaseview.h"
#include "shell/vwxcommands.h"
#include "shell/vwxmainframe.h"
#include "shell/vwxprintcommands.h"
#include "shell/vwxsplash.h"
#include "storage/storage_test_util.h"
#include "view/vparagraph.h"
#include "view/vview.h"
#include "view/vviewsettings.h"
#include "view/vwxprint.h"
#include "view/vwxviewcanvas.h"
#include "wxapp_once.h"
#include "wxwait.h"

namespace {

namespace fs = std::filesystem;
using storage_test::ScratchDir;

// The standard output of a command line (our own fixed arguments only).
std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

bool haveTool(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

class Printing : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(wxtest::start()); }
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (scratch / "run").c_str(), 1);
    vCreateFolder((scratch / "run").c_str());
    ResetUserWorkFolder();
    GetUserWorkFolder();
    SetSplashFlag(false);
    profile = std::make_unique<vIniFile>((scratch / "vlaw.ini").c_str());
    frame = new CMainFrame(*profile, "");
    wxtest::showActive(frame);
    ASSERT_TRUE(wxtest::waitUntil([&] { return frame->IsShownOnScreen(); }));
  }
  void TearDown() override {
    for (wxWindow* w : wxTopLevelWindows)
      if (w->GetName() == "printPreview") w->Destroy();
    if (CMainFrame* left = CMainFrame::instance()) {
      left->Close(true);
      EXPECT_TRUE(wxtest::waitUntil([] { return CMainFrame::instance() == nullptr; }));
    }
    profile.reset();
    ResetUserWorkFolder();
  }
  // A generated document of the sample base in a base view page.
  vView* openSample() {
    vsSampleOptions options;
    options.modules = 1;
    options.documents = 5;
    vsSampleGenerator generator(options);
    if (!generator.loadProse()) return nullptr;
    if (!generator.layout((scratch / "sample").c_str())) return nullptr;
    const std::string body = generator.makeBody(0, 3);
    vWxViewCanvas* canvas = vOpenBaseView(*frame, body, wxString::FromUTF8("Образец"));
    if (!canvas) return nullptr;
    // Long enough for several pages: the text four times more.
    for (int k = 0; k < 4; ++k) {
      vMemStream in;
      in.writeBlock(body.data(), uint32_t(body.size()));
      in.seek(0);
      canvas->getView()->readDocument(&in);
    }
    canvas->documentChanged();
    wxtest::waitUntil([] { return false; }, 200);
    return vActiveChildView(*frame);
  }
  vWxPreviewFrame* previewFrame() {
    for (wxWindow* w : wxTopLevelWindows)
      if (w->GetName() == "printPreview") return dynamic_cast<vWxPreviewFrame*>(w);
    return nullptr;
  }

  ScratchDir scratch;
  std::unique_ptr<vIniFile> profile;
  CMainFrame* frame = nullptr;
};

TEST_F(Printing, PreviewFromTheFileMenuAndPrintToPdf) {
  vView* view = openSample();
  if (!view) {
    GTEST_SKIP() << "fortunes-ru is not installed";
  }
  vCommandTable& table = frame->commands().table();
  ASSERT_TRUE(table.update(cmPrintPreview, frame->commands().state()).enable);
  ASSERT_TRUE(table.run(cmPrintPreview));
  ASSERT_TRUE(
      wxtest::waitUntil([&] { return previewFrame() && previewFrame()->IsShownOnScreen(); }));
  wxPrintPreviewBase* preview = previewFrame()->preview();
  ASSERT_NE(preview, nullptr);
  // The preview paginates when it first draws its page.
  auto* printout = dynamic_cast<vWxPrintout*>(preview->GetPrintout());
  ASSERT_NE(printout, nullptr);
  ASSERT_TRUE(wxtest::waitUntil([&] { return printout->pageCount() > 0; }));
  EXPECT_EQ(preview->GetCurrentPage(), 1);
  // The toolkit's own window speaks Russian: its buttons' labels.
  std::vector<std::string> labels;
  std::function<void(wxWindow*)> collect = [&](wxWindow* w) {
    if (auto* b = dynamic_cast<wxButton*>(w)) labels.push_back(b->GetLabelText().utf8_string());
    for (wxWindow* c : w->GetChildren()) collect(c);
  };
  collect(previewFrame());
  EXPECT_NE(std::find(labels.begin(), labels.end(), "Закрыть"), labels.end())
      << ::testing::PrintToString(labels);
  EXPECT_EQ(std::find(labels.begin(), labels.end(), "Close"), labels.end());
  const int pages = preview->GetMaxPage();
  ASSERT_GE(pages, 2) << "the sample spans pages: " << view->paragraphCount() << " paragraphs, "
                      << view->documentSize().height << " pixels high";
  previewFrame()->Destroy();
  wxtest::waitUntil([&] { return previewFrame() == nullptr; }, 2000);

  // "Показать страницы": the marks, the indicator, then off again.
  ASSERT_TRUE(table.run(cmShowPages));
  EXPECT_TRUE(view->showsPages());
  EXPECT_EQ(view->pageCount(), pages) << "the default paper is the preview's";
  vString indicator;
  EXPECT_TRUE(view->pageIndicator(indicator));
  EXPECT_EQ(
      std::string(indicator.c_str()),
      vToCp1251("Страница 1 из " + std::string(pages < 10 ? " " : "") + std::to_string(pages)));
  ASSERT_TRUE(table.run(cmShowPages));
  EXPECT_FALSE(view->showsPages());
  EXPECT_FALSE(view->isPaginated());

  // Printed to a file without a dialog.
  const fs::path pdf = scratch / "out.pdf";
  ASSERT_TRUE(vWxPrintToFile(view, wxString::FromUTF8("Образец"), wxString(pdf.c_str())));
  ASSERT_TRUE(
      wxtest::waitUntil([&] { return fs::exists(pdf) && fs::file_size(pdf) > 1000; }, 20000));
  if (!haveTool("pdfinfo") || !haveTool("convert")) {
    GTEST_SKIP() << "poppler-utils or ImageMagick missing";
  }

  const std::string info = run("pdfinfo '" + pdf.string() + "'");
  const size_t pagesAt = info.find("Pages:");
  ASSERT_NE(pagesAt, std::string::npos) << info;
  EXPECT_EQ(std::atoi(info.c_str() + pagesAt + 6), pages) << info;

  const std::string text = run("pdftotext -layout '" + pdf.string() + "' -");
  vDateTime now;
  now.setNow();
  const std::string date = vFromCp1251(now.formatDate().c_str());
  EXPECT_NE(text.find("Стр. 1"), std::string::npos) << "footer";
  EXPECT_NE(text.find("Стр. " + std::to_string(pages)), std::string::npos)
      << "footer of the last page";
  EXPECT_NE(text.find(date), std::string::npos) << "header date " << date;
  EXPECT_NE(text.find("Образец"), std::string::npos) << "header title";
  // The body in order: the first words of three paragraphs far apart.
  size_t at = 0;
  for (int32_t i : {0, view->paragraphCount() / 2, view->paragraphCount() - 1}) {
    vString t;
    view->paragraphAt(i)->getText(t, false);
    std::string words = vFromCp1251(t.c_str());
    words = words.substr(0, words.find(' ', 12));
    if (words.size() < 6) continue;
    const size_t found = text.find(words, at);
    EXPECT_NE(found, std::string::npos) << "paragraph " << i << ": " << words;
    if (found != std::string::npos) at = found;
  }

  const std::string fonts = run("pdffonts '" + pdf.string() + "'");
  EXPECT_NE(fonts.find("Liberation"), std::string::npos) << fonts;

  // Page 1 at 50 dpi: no ink in the left and right margins, nor above the
  // header's or below the footer's offset (1 mm).
  const fs::path png = scratch / "page";
  run("pdftoppm -r 50 -f 1 -l 1 -png '" + pdf.string() + "' '" + png.string() + "'");
  fs::path first;
  for (const auto& e : fs::directory_iterator(scratch.path()))
    if (e.path().extension() == ".png") first = e.path();
  ASSERT_FALSE(first.empty());
  const std::string size = run("convert '" + first.string() + "' -format '%w %h' info:");
  int w = 0, h = 0;
  std::istringstream(size) >> w >> h;
  ASSERT_GT(w, 100);
  const vRect m = theViewSettings->margins;
  const int left = m.left * 50 / 2540 - 1, right = m.right * 50 / 2540 - 1;
  struct Band {
    const char* name;
    int x, y, bw, bh;
  };
  const Band bands[] = {{"left", 0, 0, left, h},
                        {"right", w - right, 0, right, h},
                        {"top", 0, 0, w, 1},
                        {"bottom", 0, h - 1, w, 1}};
  for (const Band& b : bands) {
    const std::string crop = std::to_string(b.bw) + "x" + std::to_string(b.bh) + "+" +
                             std::to_string(b.x) + "+" + std::to_string(b.y);
    const std::string min = run("convert '" + first.string() + "' -crop " + crop +
                                " +repage -colorspace Gray -format '%[fx:minima]' info:");
    EXPECT_GT(std::atof(min.c_str()), 0.95) << b.name << " margin has ink (" << min << ")";
  }

  // Text height: the words of the body in the PDF (points) against the base
  // font's line on the screen (pixels at the screen's resolution).
  const std::string boxes = run("pdftotext -bbox -f 1 -l 1 '" + pdf.string() + "' -");
  std::vector<double> heights;
  size_t pos = 0;
  while ((pos = boxes.find("<word xMin=", pos)) != std::string::npos) {
    double x0, y0, x1, y1;
    if (std::sscanf(boxes.c_str() + pos,
                    "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &x0, &y0, &x1,
                    &y1) == 4)
      heights.push_back(y1 - y0);
    ++pos;
  }
  ASSERT_GT(heights.size(), 20u);
  std::sort(heights.begin(), heights.end());
  const double pdfHeight = heights[heights.size() / 2];
  vDrawContext* dc = view->getDC();
  const vLogFont old = dc->selectFont(theViewSettings->styleOf(3)->font(0)->getLogFont());
  const vFontMetrics fm = dc->fontMetrics();
  dc->selectFont(old);
  const double screenDpi = wxScreenDC().GetPPI().x;
  const double previewHeight = fm.height * 72.0 / screenDpi;
  EXPECT_NEAR(pdfHeight / previewHeight, 1.0, 0.05)
      << "pdf " << pdfHeight << " pt, preview " << previewHeight;
  if (const char* keep = std::getenv("VLAW_KEEP_PDF"))
    fs::copy_file(pdf, keep, fs::copy_options::overwrite_existing);
}

} // namespace
