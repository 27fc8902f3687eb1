// The quick search's words editor on the sample base opened in process,
// under a virtual display with the Russian layout: "налогах" typed with
// xdotool turns green on screen as the base's word index knows it (the
// sample base has no word forms: its index holds "налогах" of the titles,
// not "налог"), and Enter's speed search counts what the request tool
// counts through the document server for the same word.
#include <wx/frame.h>
#include <wx/notebook.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "connect/docserver_fixture.h"
#include "searchforms/searchforms_test_util.h"
#include "searchforms/vwxsearchwindow.h"
#include "searchforms/vwxwordedit.h"
#include "searchforms/vwxwordpages.h"
#include "shell/window/wxapp_once.h"
#include "common/wxlayout.h"
#include "shell/window/wxscreen.h"
#include "shell/window/wxwait.h"

using namespace docserver_test;
using namespace searchforms_test;

namespace {

int greenPixels(wxWindow* w) {
  const wxImage image = wxtest::screenPixels(w->GetScreenRect());
  int n = 0;
  for (int y = 0; y < image.GetHeight(); ++y)
    for (int x = 0; x < image.GetWidth(); ++x)
      if (image.GetRed(x, y) < 40 && std::abs(image.GetGreen(x, y) - 128) < 30 &&
          image.GetBlue(x, y) < 40)
        ++n;
  return n;
}

// The request tool through the server: the speed search of the words, then
// the count of the conditions it answered; -1 when either step failed.
int32_t toolCountOfWords(int port, const std::string& scratchFile) {
  const std::string speed = python(R"PY(
import struct
def t(s): b = s.encode("cp1251"); return struct.pack("<BI", 0, len(b)) + b
words = struct.pack("<I", 1) + t("НАЛОГАХ")
print((struct.pack("<iiiiiI", 3, 2, 8, 1, 0x141, 0) + struct.pack("<iHHHi", 1, 0, 1, 0, 0) + words).hex())
)PY");
  const std::string scope = python(R"PY(
import struct
m = ";1;".encode("cp1251")
print((struct.pack("<iiiI", 3, 100, 1, len(m)) + m).hex())
)PY");
  const std::string tool = std::string("VLAW_PASSWORD='") + kPassword +
                           "' " VLAW_BUILD_DIR "/tools/vlawreq 127.0.0.1 " + std::to_string(port) +
                           " " + kLogin + " raw ";
  std::system((tool + "95 1 x:" + speed + " --hex > " + scratchFile + " 2>&1").c_str());
  std::string conditions;
  const std::string answer = nettest::readFile(scratchFile);
  for (size_t at = 0; (at = answer.find(" bytes ", at)) != std::string::npos;) {
    at += 7;
    conditions += " x:" + answer.substr(at, answer.find('\n', at) - at);
  }
  if (conditions.empty()) {
    std::printf("the request tool's speed search: %s\n", answer.c_str());
    return -1;
  }
  std::system((tool + "9 1 x:" + scope + conditions + " i:-1 > " + scratchFile + " 2>&1").c_str());
  const std::string text = nettest::readFile(scratchFile);
  const size_t found = text.find("found ");
  return found == std::string::npos ? -1 : std::atoi(text.c_str() + found + 6);
}

// A sample base of twenty documents whose titles and key terms speak of
// taxes.
bool copyTaxBase(const std::string& to) {
  static const std::string made = makeSampleBase("vlaw-taxwords", " --docs 20 --seed 2");
  return copyBaseFrom(made, to);
}

class WordsOnTheBase : public ModuleRoadsTest {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(wxtest::start());
    wxtest::setLayout("ru");
  }
  static void TearDownTestSuite() { wxtest::setLayout("us"); }
  void SetUp() override {
    setUpModuleRoads(copyTaxBase);
    if (HasFatalFailure()) return;
    vActiveModules().add(nearModule.get());
    frame = new wxFrame(nullptr, wxID_ANY, "words", wxPoint(20, 20), wxSize(900, 650));
  }
  void TearDown() override {
    if (frame) frame->Destroy();
    wxtest::waitUntil([] { return false; }, 100);
    vPumpAnswersUntil([] { return false; }, 50);
    ModuleRoadsTest::TearDown();
  }
  wxFrame* frame = nullptr;
};

TEST_F(WordsOnTheBase, ATypedWordOfTheIndexTurnsGreenAndEnterCountsAsTheRequestTool) {
  const int32_t expected = toolCountOfWords(server.port(), scratch->file("tool.out"));
  ASSERT_GT(expected, 0) << "the request tool found nothing for the words";

  auto* window = new CSearchWindow(frame, nearModule.get());
  window->opener = [](const vOpenRequest&) { return true; };
  window->enterPicksParameters = true;
  wxtest::showActive(frame);
  ASSERT_TRUE(wxtest::waitUntil([&] { return window->IsShownOnScreen(); }));
  frame->Raise();
  window->tabs()->SetSelection(1);
  wxtest::waitUntil([] { return false; }, 300);
  CWordsPage* page = nullptr;
  for (CSearchPagePanel* p : window->pagesOf(1))
    if (p && p->type() == spFreeText) page = dynamic_cast<CWordsPage*>(p);
  ASSERT_TRUE(page);
  CWordEdit* edit = page->editor();
  edit->offerCompletions = false;
  edit->SetFocus();
  ASSERT_TRUE(wxtest::waitUntil([&] { return edit->HasFocus(); }, 2000));
  ASSERT_EQ(0, std::system("xdotool type --delay 30 'налогах ' 2>/dev/null"));
  ASSERT_TRUE(wxtest::waitUntil([&] { return edit->GetValue() == wxString::FromUTF8("налогах "); }))
      << "typed: " << edit->GetValue().utf8_string();
  ASSERT_TRUE(wxtest::waitUntil([&] {
    return edit->pieces().size() == 1 && edit->pieces()[0].colour == wcKnown;
  })) << "the base's index does not know the word: pieces "
      << edit->pieces().size() << ", colour "
      << (edit->pieces().empty() ? -1 : edit->pieces()[0].colour) << ", lookups "
      << edit->requests().lookupsSent;
  wxtest::waitUntil([] { return false; }, 200);
  EXPECT_GT(greenPixels(edit), 5) << "no green on screen";

  wxUIActionSimulator sim;
  sim.Char(WXK_RETURN);
  ASSERT_TRUE(wxtest::waitUntil([&] { return window->sheet().criteriaList().count() > 0; }));
  ASSERT_TRUE(wxtest::waitUntil([&] { return window->resultLine()->found() == expected; }))
      << window->resultLine()->text().utf8_string() << ", the tool counts " << expected;
  EXPECT_NE(window->resultLine()->text().utf8_string().find(std::to_string(expected)),
            std::string::npos);
}

} // namespace
