// The hit marker over the sample module's document texts: every fragment's
// HTML parses with Python's html.parser with as many colour tags closed as
// opened (one pair per found word), and each fragment's anchor names the
// paragraph its first word stands in.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "searchcore/finder_test_util.h"
#include "foundation/vcodepage.h"
#include "samplegen.h"

using finder_test::cp;
using finder_test::Marker;
using finder_test::snippetOf;

namespace {

// The anchor number of the paragraph that holds the offset: the last
// "<A NAME=\"l<n>" starting before it.
int32_t paragraphOf(const std::string& body, int32_t offset) {
  const std::string tag = "<A NAME=\"l";
  const size_t at = body.rfind(tag, size_t(offset));
  return at == std::string::npos ? -1 : std::atoi(body.c_str() + at + tag.size());
}

TEST(HitMarkerSample, FragmentsAreWellFormedAndNameTheirParagraph) {
  vsSampleOptions options;
  options.documents = 40;
  options.seed = 3;
  vsSampleGenerator generator(options);
  if (!generator.loadProse()) {
    GTEST_SKIP() << "fortunes-ru is not installed";
  }
  char folder[] = "/tmp/vlaw-marker-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  ASSERT_TRUE(generator.layout(folder));

  const std::string snippets = std::string(folder) + "/snippets.bin";
  std::ofstream out(snippets, std::ios::binary);
  std::vector<int32_t> marked; // found words per fragment
  int32_t documents = 0;
  for (int32_t i = 0; i < generator.getModule(0).documents; ++i) {
    const std::string body = generator.makeBody(0, i);
    for (const char* word : {"закон", "суд", "статья", "и"}) {
      Marker marker(0, 1, 2);
      ASSERT_EQ(finder_test::run(marker, body, {cp(word)}), 1);
      for (const auto& f : marker.got.fragments) {
        SCOPED_TRACE(std::to_string(i) + " " + word);
        EXPECT_EQ(f->anchor, paragraphOf(body, f->positions[0]));
        out << snippetOf(*f) << '\x01';
        marked.push_back(int32_t(f->positions.size()));
      }
      documents += marker.got.fragments.empty() ? 0 : 1;
    }
  }
  out.close();
  ASSERT_GT(marked.size(), 50u);
  ASSERT_GT(documents, 10);

  // Python's parser counts the colour tags of each fragment.
  const std::string script =
      "import html.parser,sys\n"
      "class P(html.parser.HTMLParser):\n"
      "  def __init__(s):\n"
      "    super().__init__(convert_charrefs=True); s.opened=0; s.closed=0\n"
      "  def handle_starttag(s,t,a):\n"
      "    if t=='font' and dict(a).get('color','').startswith('#'): s.opened+=1\n"
      "  def handle_endtag(s,t):\n"
      "    if t=='font': s.closed+=1\n"
      "data=open(sys.argv[1],'rb').read().decode('cp1251').split('\\x01')[:-1]\n"
      "for d in data:\n"
      "  p=P(); p.feed(d); p.close(); print(p.opened, p.closed)\n";
  const std::string scriptFile = std::string(folder) + "/count.py";
  std::ofstream(scriptFile) << script;
  FILE* pipe = ::popen(("python3 " + scriptFile + " " + snippets).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<std::pair<int, int>> counts;
  int opened = 0, closed = 0;
  while (std::fscanf(pipe, "%d %d", &opened, &closed) == 2) counts.emplace_back(opened, closed);
  EXPECT_EQ(::pclose(pipe), 0);
  ASSERT_EQ(counts.size(), marked.size());
  for (size_t i = 0; i < counts.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(counts[i].first, marked[i]);
    EXPECT_EQ(counts[i].second, marked[i]);
  }
  std::string cleanup = std::string("rm -rf '") + folder + "'";
  EXPECT_EQ(std::system(cleanup.c_str()), 0);
}

} // namespace
