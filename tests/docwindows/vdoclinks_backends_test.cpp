// A two-word phrase search over every document of the sample module, shown as
// linked lines, once in process and once through the document server: the
// same titles in the same order, the found words coloured in the hit lines,
// and every title's document holds both words at the place its link names
// (the texts fetched with the request tool and read by Python's zlib, a road
// that shares neither the transports' workers nor the renderer).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "connect/docserver_fixture.h"
#include "connect/samplephrase.h"
#include "connect/vanswerbridge.h"
#include "docwindows/vdoclinks.h"
#include "connect/vdoclinksworker.h"
#include "docwindows/vtextloader.h"
#include "docwindows_test_util.h"
#include "foundation/vlongset.h"
#include "searchcore/vdocset.h"
#include "samplegen.h"
#include "view/velement.h"
#include "view/vtextrun.h"

using namespace docserver_test;
using namespace docwindows_test;

namespace {

// Answering No means a search that asks whether to go on is stopped there, so neither road can
// fill its list with similar phrases. The box returns at once, which also keeps the pump in
// search() from waiting for a person.
class NoPane : public FakePane {
 public:
  int32_t messageBox(const char*, uint32_t) override {
    ++questions;
    return vIdNo;
  }
  int32_t questions = 0;
};

// Two lowercase digits per byte, high half first: byte 0xE0 gives "e0". Reading the bytes as
// unsigned char matters, because a signed Cyrillic byte would index before the digits. The result
// needs no quoting on the shell command line that toolCheck builds.
std::string hexOf(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

class LinksBackends : public ModuleRoadsTest {
 protected:
  void SetUp() override {
    vRegisterTextLoaders();
    vRegisterDocLinksWorker();
    setUpModuleRoads(copyBase);
  }

  // Plain copies of what one search showed. The pane and the descriptor are locals of search(), so
  // nothing here may point into them.
  struct Shown {
    std::vector<std::string> links;
    std::string colouredText;
    int32_t questions = 0;
    uint32_t failure = 0;
  };

  // Runs one search to its end and returns what it showed; the module passed decides the road. The
  // parameters must stand in this order: documents, words, colour. The list is handed to the
  // descriptor and not deleted here.
  Shown search(vInfoModule* module, const vDocSet& set, const std::vector<std::string>& words) {
    vWordListCondition condition(1, 4);
    condition.options &= ~0x40; // the words as typed, no word forms
    for (const std::string& w : words) condition.addWord(w.c_str());
    auto* params = new vPrmList;
    params->add(new vPrm(static_cast<vStatus&>(const_cast<vDocSet&>(set))));
    params->add(new vPrm(static_cast<vStatus&>(condition)));
    params->add(new vPrm(int32_t(kColour)));
    vDocLinksDescriptor d(module, params);
    NoPane pane;
    pane.shown = &d;
    d.show(&pane, false);
    // The answers arrive while this pumps, so nothing may be read from the renderer before it.
    // EXPECT is used because ASSERT cannot return from a function with a result; after a timeout
    // the copy below simply holds what came so far.
    EXPECT_TRUE(vPumpAnswersUntil([&] { return pane.ended; }, 60000));
    Shown out;
    out.questions = pane.questions;
    out.failure = pane.failure;
    auto* r = static_cast<vDocLinksRenderer*>(d.renderer());
    for (const auto& e : r->entries())
      for (int32_t k = 0; k < e.title->getChildCount(); ++k)
        if (vLink* link = e.title->getChild(k)->getLink())
          out.links.push_back(link->getTarget().c_str());
    // Each coloured run is closed with "|", so the comparison covers the run boundaries too: "ab"
    // and "c" give "ab|c|", while "a" and "bc" give "a|bc|".
    for (int32_t i = 0; i < r->paragraphCount(); ++i)
      for (int32_t k = 0; k < r->paragraph(i)->getChildCount(); ++k) {
        vElement* e = r->paragraph(i)->getChild(k);
        if (e->getType() == etText && static_cast<vTextRun*>(e)->getColor(0) == kColour)
          out.colouredText += textOf(e) + "|";
      }
    return out;
  }

  // Whether the document's text (request 11 through the request tool,
  // inflated by Python) holds both words, the first of them in the
  // paragraph of the anchor.
  std::string toolCheck(int32_t doc, const std::string& anchor,
                        const std::vector<std::string>& words) {
    // Returns "ok" or a text saying what went wrong, which the caller's EXPECT_EQ then prints. The
    // tool's error output goes into the same file as its answer, so a failed run can be reported
    // with its own words.
    const std::string out = scratch->file("text-" + std::to_string(doc) + ".out");
    const std::string cmd = std::string("VLAW_PASSWORD='") + kPassword +
                            "' " VLAW_BUILD_DIR "/tools/vlawreq 127.0.0.1 " +
                            std::to_string(server.port()) + " " + kLogin + " text 1 " +
                            std::to_string(doc) + " --hex > " + out + " 2>&1";
    if (std::system(cmd.c_str()) != 0) return "the request tool failed: " + nettest::readFile(out);
    const std::string script = scratch->file("check.py");
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before Python starts. The script joins the blocks before inflating, since they are pieces of
    // one compressed stream. A word counts only with no letter on either side, though a digit may
    // touch it. In the anchor's paragraph, which runs to the next line anchor, one of the words is
    // enough.
    std::ofstream(script) << R"PY(
import re, sys, zlib
lines = open(sys.argv[1]).read().splitlines()
blocks = [bytes.fromhex(l.split()[-1]) for l in lines if re.match(r'^\d+: binary', l)]
html = zlib.decompress(b''.join(blocks)).decode('cp1251')
words = [bytes.fromhex(w).decode('cp1251').upper() for w in sys.argv[3:]]
plain = re.sub(r'<[^>]*>', ' ', html).replace('&nbsp;', ' ').upper()
for w in words:
    if not re.search(r'(?<![^\W\d_])' + re.escape(w) + r'(?![^\W\d_])', plain):
        print('missing ' + w); sys.exit(0)
at = html.find('<A NAME="%s">' % sys.argv[2])
if at < 0:
    print('no anchor'); sys.exit(0)
nxt = html.find('<A NAME="l', at + 1)
para = re.sub(r'<[^>]*>', ' ', html[at:nxt if nxt > 0 else len(html)]).upper()
print('ok' if any(w in para for w in words) else 'no word at the anchor')
)PY";
    std::string args;
    for (const std::string& w : words) args += " " + hexOf(w);
    const std::string result = scratch->file("check.out");
    // The exit status is not looked at: a Python error lands in the result file as well, and since
    // that text differs from "ok" the check fails and shows it.
    std::system(
        ("python3 " + script + " " + out + " " + anchor + args + " > " + result + " 2>&1").c_str());
    std::string text = nettest::readFile(result);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }

  static constexpr vColour kColour = 0x0000FF;
};

} // namespace

TEST_F(LinksBackends, APhraseOverTheModuleShowsTheSameTitlesOnBothRoadsAndTheToolFindsTheWords) {
  const auto made = sampleBaseGenerator(scratch->file("layout"));
  ASSERT_TRUE(made);
  vsSampleGenerator& generator = *made;
  const std::vector<std::string> words = samplePhrase(generator, 12);
  ASSERT_EQ(words.size(), 2u);

  vLongSet numbers;
  // The same count of twelve is given to samplePhrase and used here, so that the searched set
  // covers the texts the phrase comes from.
  for (int32_t i = 0; i < 12; ++i) numbers.add(generator.getModule(0).docNo(i));
  vDocSet set(1, &numbers, -1);

  const Shown near = search(nearModule.get(), set, words);
  const Shown far = search(farModule, set, words);
  EXPECT_EQ(near.failure, 0u);
  EXPECT_EQ(far.failure, 0u);
  // Two empty lists would compare equal and leave the loop below with nothing to check, so the
  // test stops here if nothing was found.
  ASSERT_FALSE(near.links.empty()) << "the phrase was taken from a sample text";
  EXPECT_EQ(near.links, far.links);
  EXPECT_EQ(near.colouredText, far.colouredText);
  EXPECT_NE(near.colouredText, "") << "the words are coloured in the hit lines";

  for (const std::string& target : near.links) {
    // "/module/document#l<line>"
    int module = 0, doc = 0, line = 0;
    ASSERT_EQ(std::sscanf(target.c_str(), "/%d/%d#l%d", &module, &doc, &line), 3) << target;
    EXPECT_EQ(module, 1);
    EXPECT_EQ(toolCheck(doc, "l" + std::to_string(line), words), "ok") << target;
  }
}
