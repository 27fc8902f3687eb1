// Appending modules: the link addresses and the rewriting of source texts
// against hand-written expectations, and the whole append of one generated
// module into another (and into itself) checked against a rewrite of the
// source texts made by Python's re module, the archives' bytes, the gallery,
// the integrity checker and the sink's texts; the source list request.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/varray.h"
#include "foundation/vcodepage.h"
#include "foundation/vdatetime.h"
#include "foundation/vfilestream.h"
#include "foundation/vhandle.h"
#include "foundation/vlongset.h"
#include "foundation/vprm.h"
#include "foundation/vprogress.h"
#include "foundation/vset.h"
#include "foundation/vstream.h"
#include "foundation/vsystem.h"
#include "recorddb/dbcheck.h"
#include "recorddb/dbdict.h"
#include "recorddb/dbkey.h"
#include "recorddb/dbnav.h"
#include "recorddb/dbopen.h"
#include "recorddb/dbschemas.h"
#include "common/sample_base.h"
#include "samplegen.h"
#include "storage/storage_test_util.h"
#include "storage/vsstoragesession.h"
#include "storage/vsappend.h"
#include "storage/vscard.h"
#include "storage/vsdocarchive.h"
#include "storage/vsdoclock.h"
#include "storage/vsdocstore.h"
#include "storage/vsfieldvalue.h"
#include "storage/vsgalary.h"
#include "storage/vslockregistry.h"
#include "storage/vslogin.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"
#include "storage/vsscheme.h"
#include "common/test_text.h"

using storage_test::fileExists;
using storage_test::readFile;
using storage_test::runCommand;
using storage_test::writeFile;

namespace {

using test_text::cp;

std::vector<std::string> texts(vSortedStringArray& list) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < list.getCount(); ++i) out.emplace_back(list.item(i)->c_str());
  return out;
}

// ------------------------------------------------------------------ link addresses

TEST(LinkAddress, ReadsModuleIdAndNumberWithinTheWindow) {
  struct Case {
    const char* name;
    const char* text;
    bool valid;
    uint32_t moduleId, number;
  };
  const Case cases[] = {
      {"document link", "12/1005\" TYPE=A>", true, 12, 1005},
      {"anchor part", "12/1005#p3\">", true, 12, 1005},
      {"picture", "3/17.jpg\" WIDTH=1>", true, 3, 17},
      {"leading separators", "//12/34\"", true, 12, 34},
      {"text ends after the number", "12/34", true, 12, 34},
      {"attachment list entry", "1/6.pdf|name|", true, 1, 6},
      {"named folder", "galery/12.jpg\"", false, 0, 0},
      {"no number", "12/\"", false, 0, 0},
      {"no separator in the window", "1234567890123456789/1", false, 0, 0},
      {"number cut by the window", "1234567890/123456789012\"", false, 0, 0},
      {"number ends at the window", "1234567890/12345678\"", true, 1234567890, 12345678},
      {"module id above 32 bits", "99999999999/1\"", false, 0, 0},
  };
  for (const Case& c : cases) {
    const vsLinkAddress a(c.text, std::char_traits<char>::length(c.text));
    EXPECT_EQ(a.valid(), c.valid) << c.name;
    EXPECT_EQ(a.moduleId, c.moduleId) << c.name;
    EXPECT_EQ(a.number, c.number) << c.name;
  }
}

// ------------------------------------------------------------------ rewriting

TEST(RewriteLinks, RewritesTheLinksOfTheSourceModuleAsTheTableSays) {
  vLongSet appended;
  for (uint32_t n : {1000u, 1005u}) appended.add(n);
  struct Case {
    const char* name;
    const char* pattern;
    const char* text;
    const vLongSet* filter;
    bool collect;
    const char* expected;
    std::vector<std::string> numbers;
  };
  // Source module 7, target 12345, offset 100.
  const Case cases[] = {
      {"document with anchor part keeps it",
       "<A HREF=\"/",
       "x<A HREF=\"/7/1005#p3\">y</A>",
       &appended,
       false,
       "x<A HREF=\"/12345/1105#p3\">y</A>",
       {}},
      {"document not appended stays",
       "<A HREF=\"/",
       "<A HREF=\"/7/1001\">",
       &appended,
       false,
       "<A HREF=\"/7/1001\">",
       {}},
      {"document of another module stays",
       "<A HREF=\"/",
       "<A HREF=\"/8/1000\">",
       &appended,
       false,
       "<A HREF=\"/8/1000\">",
       {}},
      {"link to an anchor of the same text stays",
       "<A HREF=\"",
       "<A HREF=\"#7/1000\">",
       nullptr,
       false,
       "<A HREF=\"#7/1000\">",
       {}},
      {"attachment folder is no module",
       "<A HREF=\"/",
       "<A HREF=\"/attach/7/5.doc\">",
       nullptr,
       false,
       "<A HREF=\"/attach/7/5.doc\">",
       {}},
      {"attachment",
       "<A HREF=\"/attach/",
       "<A HREF=\"/attach/7/5.doc\">",
       nullptr,
       true,
       "<A HREF=\"/attach/12345/105.doc\">",
       {"5"}},
      {"file attachment",
       "<A HREF=\"file:///",
       "<A HREF=\"file:///7/8.txt\">",
       nullptr,
       true,
       "<A HREF=\"file:///12345/108.txt\">",
       {"8"}},
      {"attachment list, first entry",
       "Attachment=/",
       "Attachment=/7/5.doc|A|/7/6|B|",
       nullptr,
       true,
       "Attachment=/12345/105.doc|A|/7/6|B|",
       {"5"}},
      {"attachment list, further entries",
       "|/",
       "Attachment=/7/5.doc|A|/7/6|B|/7/6.x|C|",
       nullptr,
       true,
       "Attachment=/7/5.doc|A|/12345/106|B|/12345/106.x|C|",
       {"6"}},
      {"pictures collected once, sorted as texts",
       "<IMG SRC=\"/",
       "<IMG SRC=\"/7/2.jpg\"><IMG SRC=\"/7/10.gif\"><IMG SRC=\"/7/2.jpg\"><IMG "
       "SRC=\"/galery/3.jpg\">",
       nullptr,
       true,
       "<IMG SRC=\"/12345/102.jpg\"><IMG SRC=\"/12345/110.gif\"><IMG SRC=\"/12345/102.jpg\">"
       "<IMG SRC=\"/galery/3.jpg\">",
       {"10", "2"}},
      {"pattern at the very end",
       "<A HREF=\"/",
       "text <A HREF=\"/",
       nullptr,
       false,
       "text <A HREF=\"/",
       {}},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    vSortedStringArray numbers;
    const bool any =
        rewriteLinks(text, c.pattern, 7, 12345, 100, c.filter, c.collect ? &numbers : nullptr);
    EXPECT_EQ(text, c.expected) << c.name;
    EXPECT_EQ(any, text != c.text) << c.name;
    EXPECT_EQ(texts(numbers), c.numbers) << c.name;
  }
}

// A text made of many short links whose ids and numbers all gain digits grows
// far beyond twice its size; nothing is cut.
TEST(RewriteLinks, TextGrowsAsFarAsTheLinksNeed) {
  std::string text;
  std::string expected;
  for (int i = 0; i < 5000; ++i) {
    text += "|/1/" + std::to_string(i % 10) + "|";
    expected += "|/4000000000/" + std::to_string(1000000000 + i % 10) + "|";
  }
  EXPECT_TRUE(rewriteLinks(text, "|/", 1, 4000000000u, 1000000000, nullptr, nullptr));
  EXPECT_EQ(text, expected);
  EXPECT_GT(text.size(), 4 * 5000 * std::string("|/1/0|").size() / 2);
}

TEST(RewriteLinkTarget, ReplacesOnlyTheIdAndTheDigits) {
  struct Case {
    const char* name;
    const char* text;
    size_t position;
    bool done;
    const char* expected;
  };
  const Case cases[] = {
      {"shorter id, longer number", "<A HREF=\"/123/5#p3\">", 10, true,
       "<A HREF=\"/9/100000#p3\">"},
      {"leading separators kept", "<IMG SRC=\"//123/5.jpg\">", 11, true,
       "<IMG SRC=\"//9/100000.jpg\">"},
      {"number without terminator", "|/123/5", 2, true, "|/9/100000"},
      {"no address", "<A HREF=\"/x/5\">", 10, false, "<A HREF=\"/x/5\">"},
      {"position past the end", "abc", 9, false, "abc"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(rewriteLinkTarget(text, c.position, 9, 100000), c.done) << c.name;
    EXPECT_EQ(text, c.expected) << c.name;
  }
}

TEST(ShiftFieldLinks, ShiftsTheNumberListsOfFieldAnchors) {
  struct Case {
    const char* name;
    const char* text;
    bool changed;
    const char* expected;
  };
  // Offset 1000.
  const Case cases[] = {
      {"range", "<A VFIELD=9 ID=1001-1003>N</A>", true, "<A VFIELD=9 ID=2001-2003>N</A>"},
      {"list and ranges", "a<A VFIELD=9 ID=1005,1001-1002,1007>N</A>b", true,
       "a<A VFIELD=9 ID=2001-2002,2005,2007>N</A>b"},
      {"two anchors", "<A VFIELD=9 ID=1001>x</A><A VFIELD=10 ID=1002>y</A>", true,
       "<A VFIELD=9 ID=2001>x</A><A VFIELD=10 ID=2002>y</A>"},
      {"anchor without list", "<A VFIELD=9>N</A>", false, "<A VFIELD=9>N</A>"},
      {"ID after the tag's end", "<A VFIELD=9>N ID=1001>", false, "<A VFIELD=9>N ID=1001>"},
      {"list naming no number", "<A VFIELD=9 ID=abc>N</A>", false, "<A VFIELD=9 ID=abc>N</A>"},
      {"tag cut off", "<A VFIELD=9 ID=1001", false, "<A VFIELD=9 ID=1001"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(shiftFieldLinks(text, 1000), c.changed) << c.name;
    EXPECT_EQ(text, c.expected) << c.name;
  }
}

// ------------------------------------------------------------------ the append

// The rewriting of a whole source file as the append's table says, written
// with Python's re module. Arguments: source id, target id, document,
// picture and attachment offsets, the appended documents joined by ',', then
// pairs of input and output files. Prints the numbers of the pictures and
// attachments it rewrote.
const char kOracle[] = R"PY(
import re, sys
src, tgt, doff, poff, aoff = (int(a) for a in sys.argv[1:6])
docs = {int(d) for d in sys.argv[6].split(',') if d}
files = sys.argv[7:]
pictures, attachments = set(), set()

def rewrite(data, pattern, offset, keep, collect):
    rx = re.compile(re.escape(pattern) + rb'([/\\]*)(\d+)/(\d+)')
    def sub(m):
        mid, num = int(m.group(2)), int(m.group(3))
        if mid != src or not keep(num):
            return m.group(0)
        if collect is not None:
            collect.add(num)
        return pattern + m.group(1) + b'%d/%d' % (tgt, num + offset)
    return rx.sub(sub, data)

def shift(data):
    def sub(m):
        nums = set()
        for token in m.group(2).split(b','):
            mm = re.match(rb'(\d+)(?:[^-]*-(\d+))?', token)
            if mm:
                lo = int(mm.group(1)); hi = int(mm.group(2) or lo)
                nums.update(range(lo, hi + 1))
        if not nums:
            return m.group(0)
        nums = sorted(n + doff for n in nums)
        runs, start = [], nums[0]
        for a, b in zip(nums, nums[1:] + [None]):
            if b != a + 1:
                runs.append(b'%d' % start if start == a else b'%d-%d' % (start, a))
                start = b
        return m.group(1) + b','.join(runs) + b'>'
    return re.sub(rb'(<A VFIELD=[^>]*? ID=)([^>]*)>', sub, data)

for i in range(0, len(files), 2):
    data = open(files[i], 'rb').read()
    if src != tgt:
        data = rewrite(data, b'<IMG SRC="/', poff, lambda n: True, pictures)
    data = rewrite(data, b'<A HREF="/', doff, lambda n: n in docs, None)
    for p in (b'<A HREF="/attach/', b'<A HREF="file:///', b'Attachment=/', b'|/'):
        data = rewrite(data, p, aoff, lambda n: True, attachments)
    data = shift(data)
    open(files[i + 1], 'wb').write(data)
print('pictures', *sorted(pictures))
print('attachments', *sorted(attachments))
)PY";

// A sink that keeps its texts and can ask to stop at a given step.
class AppendSink : public vProgressSink {
 public:
  int32_t notify(vStatus*, uint32_t code, vProgressArg a, vProgressArg b, int32_t) override {
    if (code == PROGRESS_TEXT) {
      vString text;
      vProgressResolveText(a, text);
      texts.emplace_back(text.c_str());
      flags.push_back(int32_t(b));
    } else if (code == PROGRESS_BEGIN) {
      begins.push_back(int32_t(a));
    } else if (code == PROGRESS_STEP) {
      ++steps;
      if (stopAtStep > 0 && steps >= stopAtStep) return 0;
    }
    return 1;
  }
  bool has(const std::string& text) const {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }

  std::vector<std::string> texts;
  std::vector<int32_t> flags;
  std::vector<int32_t> begins;
  int32_t steps = 0;
  int32_t stopAtStep = 0;
};

std::string archived(vsDocArchive* archive, uint32_t number) {
  if (archive == nullptr || !archive->exists(number)) return "<none>";
  vMemStream out(1024, 1024);
  vStatus sink;
  if (!archive->get(&out, number, &sink, 5000)) return "<unreadable>";
  std::string bytes(out.getContentSize(), '\0');
  out.seek(0);
  out.readExact(bytes.data(), uint32_t(bytes.size()));
  return bytes;
}

uint32_t get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Empty when the texts are equal, else where they first differ and a little
// of each around it (whole documents are too long to print).
std::string difference(const std::string& got, const std::string& want) {
  if (got == want) return "";
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  const size_t from = at > 40 ? at - 40 : 0;
  return "differ at " + std::to_string(at) + ": got ..." + got.substr(from, 100) + "... want ..." +
         want.substr(from, 100) + "...";
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

constexpr int32_t kDocuments = 8;
constexpr int32_t kNoteField = sfNote;

// A running module base with the two generated sample modules ("law", id 1,
// and "court", id 2), stored through the document store; the own session
// holds the base lock as the request dispatcher would.
//
// The generator names gallery pictures "/<module id>/<n>.jpg", the form
// the append renumbers. The source texts also get attachments
// (in the source's attachment archive), an anchor part and a field anchor.
class ModuleAppend : public sample_base::SampleBaseTest {
 protected:
  // The test numbers the attachments itself.
  ModuleAppend() : SampleBaseTest(2, kDocuments, 11) { sampleAttachments = false; }

  vsModule* module(int32_t id) { return dbsGetBase()->findModule(id); }
  static constexpr int32_t law = 1;
  static constexpr int32_t court = 2;

  std::string sourceFile(int32_t id, uint32_t n) {
    vString path = vsCard(n).getSourcePath(module(id)->getSourcePath().c_str());
    return path.c_str();
  }

  // Puts bytes into a module's attachment archive under a number.
  void putAttachment(int32_t id, uint32_t number, const std::string& bytes) {
    vsDocArchive* archive = module(id)->getAttachArchive();
    if (archive == nullptr) archive = module(id)->createAttachArchive();
    ASSERT_NE(archive, nullptr);
    vMemStream in(uint32_t(bytes.size()) + 1, 1024);
    in.writeBlock(bytes.data(), uint32_t(bytes.size()));
    vStatus sink;
    ASSERT_TRUE(archive->put(&in, number, 0, &sink, 5000, 6)) << sink.getCode();
  }

  static std::string attachmentBytes(uint32_t number) {
    return "attachment " + std::to_string(number) + " " + storage_test::documentText(number, 3000);
  }

  // The source texts of module id with attachments 5 to 8 named by document 1000 (kept in the attachment
  // archive with an unnamed 9), a link with an anchor part, a link of another
  // module and a field anchor.
  void prepareSource(int32_t id) {
    for (int32_t i = 0; i < kDocuments; ++i) {
      const std::string path = sourceFile(id, 1000 + uint32_t(i));
      std::string text = readFile(path);
      if (i == 0) {
        const std::string prefix = "/" + std::to_string(id) + "/";
        text = replaceAll(text, "[DocName]\r\n",
                          "[DocName]\r\nAttachment=" + prefix + "5.doc|" + cp("Договор") + "|" +
                              prefix + "6.pdf|" + cp("Схема") + "|\r\n");
        text = replaceAll(text, "</BODY>",
                          "<P><A HREF=\"/attach" + prefix + "7.doc\">A</A> <A HREF=\"file://" +
                              prefix + "8.txt\">B</A> <A HREF=\"" + prefix +
                              "1002#p3\">C</A> <A HREF=\"/77/1003\">D</A> "
                              "<A VFIELD=9 ID=1001-1003,1006>N</A></P></BODY>");
      }
      writeFile(path, text);
    }
    for (uint32_t a = 5; a <= 9; ++a) putAttachment(id, a, attachmentBytes(a));
  }

  // The append request as the dispatcher makes it, under the session's read
  // hold; the note field of every appended document gets the note text.
  int32_t appendRequest(int32_t target, int32_t source, const std::vector<uint32_t>& docs,
                        AppendSink& sink, const vDateTime& date) {
    vHandleScope<vProgressSink> handle(&sink);
    vPrmList input;
    input.add(new vPrm(int32_t(source)));
    vLongSet set;
    for (uint32_t n : docs) set.add(n);
    input.add(new vPrm(static_cast<vStatus&>(set)));
    vMemStream values(1024, 1024);
    values.writeInt(2);
    values.writeText("append-test");
    vsModule* into = module(target);
    vsFieldValue note(into ? into->getMainTemplate()->findField(kNoteField) : nullptr);
    note.addValue(noteText().c_str());
    values.writeInt(uint32_t(kNoteField));
    values.writeInt(0);
    note.put(&values);
    vsFieldValue unknown; // a field the target does not have: read and dropped
    unknown.addValue("x");
    values.writeInt(999);
    values.writeInt(1);
    unknown.put(&values);
    uint32_t size = 0;
    void* block = values.detach(&size);
    input.add(new vPrm(block, size));
    input.add(new vPrm(int32_t(date.getSeconds())));
    input.add(new vPrm(int32_t(handle.get())));
    const int32_t result = session->appendModule(target, &input);
    EXPECT_EQ(vsGetBaseLockHolder(), session) << "the read hold is taken again";
    return result;
  }
  static std::string noteText() { return cp("Дополнено из другого модуля"); }
  static vDateTime loadDate() { return vDateTime(2024, 3, 5, 12, 0, 0); }

  // Every document number of the module's DOCID key.
  std::vector<uint32_t> docNumbers(int32_t id) {
    EXPECT_TRUE(session->selectModuleDatabase(id, dbLaw));
    std::vector<uint32_t> out;
    uint8_t rec[22];
    for (int s = d_firstkeyread(lawdb::DOCID, rec); s == 0; s = d_nextkeyread(lawdb::DOCID, rec))
      out.push_back(get32(rec));
    return out;
  }

  void expectIntact(int32_t id) {
    ASSERT_TRUE(session->selectModuleDatabase(id, dbLaw));
    std::vector<std::string> problems;
    EXPECT_TRUE(dbCheckIntegrity(0, problems)) << (problems.empty() ? "" : problems[0]);
  }

  // Runs the Python rewrite over the source files of the documents; returns
  // the expected target texts by source number and fills the numbers of the
  // pictures and attachments the texts name.
  std::map<uint32_t, std::string> pythonRewrite(int32_t source, int32_t target, uint32_t doff,
                                                uint32_t poff, uint32_t aoff,
                                                const std::vector<uint32_t>& docs,
                                                std::vector<uint32_t>& pictures,
                                                std::vector<uint32_t>& attachments) {
    const std::string script = dir / "oracle.py";
    writeFile(script, kOracle);
    std::string list;
    std::string files;
    for (uint32_t n : docs) {
      list += (list.empty() ? "" : ",") + std::to_string(n);
      files += " '" + sourceFile(source, n) + "' '" + dir / ("expected." + std::to_string(n)) + "'";
    }
    std::string output;
    const std::string command = "/usr/bin/python3 '" + script + "' " + std::to_string(source) +
                                " " + std::to_string(target) + " " + std::to_string(doff) + " " +
                                std::to_string(poff) + " " + std::to_string(aoff) + " " + list +
                                files;
    EXPECT_EQ(runCommand(command, output), 0) << output;
    std::istringstream lines(output);
    std::string word;
    std::vector<uint32_t>* into = nullptr;
    while (lines >> word) {
      if (word == "pictures")
        into = &pictures;
      else if (word == "attachments")
        into = &attachments;
      else if (into)
        into->push_back(uint32_t(std::stoul(word)));
    }
    std::map<uint32_t, std::string> expected;
    for (uint32_t n : docs) expected[n] = readFile(dir / ("expected." + std::to_string(n)));
    return expected;
  }

  // The body of a stored form: what follows the head's closing line.
  static std::string bodyOf(const std::string& storedForm) {
    const std::string end = "'></HEAD>\r\n";
    const size_t at = storedForm.find(end);
    return at == std::string::npos ? "<no head>" : storedForm.substr(at + end.size());
  }
};

TEST_F(ModuleAppend, RenumbersDocumentsPicturesAndAttachmentsAndRewritesTheLinks) {
  prepareSource(law);
  for (uint32_t a = 1; a <= 3; ++a) putAttachment(court, a, "court's own " + std::to_string(a));
  const std::vector<uint32_t> before = docNumbers(court);
  ASSERT_EQ(before.size(), size_t(kDocuments));
  const uint32_t lastPicture = module(court)->getGalleryArchive()->getRealLastDocNo(nullptr, 5000);
  ASSERT_GT(lastPicture, 0u);

  const std::vector<uint32_t> appended = {1000, 1002, 1003, 1005, 1006};
  const uint32_t doff = 1000 + kDocuments - 1 - 999; // the target's last document less 999
  const uint32_t poff = lastPicture + 1;
  const uint32_t aoff = 4;
  std::vector<uint32_t> pictures, attachments;
  const std::map<uint32_t, std::string> expected =
      pythonRewrite(law, court, doff, poff, aoff, appended, pictures, attachments);
  ASSERT_FALSE(pictures.empty()) << "the appended documents show pictures";
  EXPECT_EQ(attachments, (std::vector<uint32_t>{5, 6, 7, 8}));

  // The court's gallery already has a picture titled as the first new one
  // will be named: the new one gets a title of its own.
  const std::string firstNew = std::to_string(pictures.front() + poff) + ".jpg";
  {
    vsGalary own(module(court)->getQuotedName().c_str(), module(court)->getGalleryArchive());
    ASSERT_TRUE(own.load(vsGalleryFile(module(court)).c_str()));
    vsGalaryItem* twin = vsGalaryItem::create(mtGalaryJpg);
    twin->setTitle(firstNew.c_str());
    own.addItem(twin);
    ASSERT_NE(std::string(twin->getName().c_str()), firstNew);
    ASSERT_TRUE(own.save(vsGalleryFile(module(court)).c_str()));
  }

  // A source being edited: its edit lock is given up while the file is read
  // and taken again for its holder.
  const std::string edited = sourceFile(law, 1003);
  ASSERT_EQ(dbsGetBase()->lockDocument(edited.c_str(), 77), 1);

  AppendSink sink;
  EXPECT_EQ(appendRequest(court, law, appended, sink, loadDate()), 1);
  ASSERT_FALSE(sink.texts.empty());
  vsDocLock* lock = dbsGetBase()->getDocLocks().findLock(edited.c_str());
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(lock->getSessionKey(), 77u);
  EXPECT_TRUE(lock->isHeld());
  vString work;
  work.format("%s%08X", vGetProcessTempFolder().c_str(), unsigned(vGetProcessId()));
  EXPECT_FALSE(fileExists(work.c_str())) << "the work folder is removed";
  EXPECT_EQ(sink.texts.back(), cp("Дополнение модуля произведено.")) << session->getText();
  const std::string sourceTitle = module(law)->getTitle().c_str();
  const std::vector<std::string> headings = {
      cp("Подготовка исходников модуля ") + sourceTitle, cp("Коррекция галереи"),
      cp("Коррекция аттачей"), cp("Загрузка документов"), cp("Дополнение модуля произведено.")};
  EXPECT_EQ(sink.texts, headings) << "no warnings";
  EXPECT_EQ(sink.flags, (std::vector<int32_t>{13, 13, 13, 13, 12}));
  // Begins: the source pass, the gallery and attachments (twice their
  // lists), the load pass.
  EXPECT_EQ(sink.begins, (std::vector<int32_t>{5, int32_t(2 * pictures.size()), 8, 5}));

  // Documents: renumbered past the target's last one, stored and intact.
  std::vector<uint32_t> after = before;
  for (uint32_t n : appended) after.push_back(n + doff);
  EXPECT_EQ(docNumbers(court), after);
  expectIntact(court);
  expectIntact(law);

  vsModule* target = module(court);
  for (uint32_t n : appended) {
    const std::string want = bodyOf(expected.at(n));
    EXPECT_EQ(difference(archived(target->getTextArchive(), n + doff), want), "") << n;
    // The target's source file: the rewritten text with the values set.
    vsCard card(n + doff);
    vFileStream file;
    ASSERT_TRUE(file.openRead(sourceFile(court, n + doff).c_str())) << n;
    ASSERT_TRUE(card.load(target->getScheme(), &file, true)) << n;
    vsFieldValue* note = card.getValue(kNoteField);
    ASSERT_NE(note, nullptr);
    ASSERT_EQ(note->getCount(), 1) << n;
    EXPECT_EQ(std::string(note->getValue(0).c_str()), noteText());
    EXPECT_EQ(std::string(note->getOwner().c_str()), "append-test");
    EXPECT_EQ(note->getDate().getSeconds(), loadDate().getSeconds());
  }
  // Links of the source module to documents not appended stay as they were;
  // those to appended documents now name the target.
  size_t kept = 0, moved = 0;
  for (uint32_t n : appended) {
    const std::string text = archived(target->getTextArchive(), n + doff);
    for (size_t at = text.find("<A HREF=\"/1/"); at != std::string::npos;
         at = text.find("<A HREF=\"/1/", at + 1))
      ++kept;
    for (size_t at = text.find("<A HREF=\"/2/"); at != std::string::npos;
         at = text.find("<A HREF=\"/2/", at + 1))
      ++moved;
  }
  EXPECT_GT(kept, 0u);
  EXPECT_GT(moved, 0u);
  // The hand-made links of document 1000: anchor part, foreign module,
  // field anchor, attachments.
  const std::string first = archived(target->getTextArchive(), 1000 + doff);
  EXPECT_NE(first.find("<A HREF=\"/2/" + std::to_string(1002 + doff) + "#p3\">"),
            std::string::npos);
  EXPECT_NE(first.find("<A HREF=\"/77/1003\">"), std::string::npos);
  EXPECT_NE(first.find("ID=" + std::to_string(1001 + doff) + "-" + std::to_string(1003 + doff) +
                       "," + std::to_string(1006 + doff) + ">"),
            std::string::npos);
  EXPECT_NE(first.find("/attach/2/11.doc"), std::string::npos);

  // Pictures: the same bytes under the new numbers, in the gallery, shown by
  // the appended documents.
  vsGalary gallery(target->getQuotedName().c_str(), target->getGalleryArchive());
  ASSERT_TRUE(gallery.load(vsGalleryFile(target).c_str()));
  for (uint32_t p : pictures) {
    EXPECT_EQ(archived(target->getGalleryArchive(), p + poff),
              archived(module(law)->getGalleryArchive(), p))
        << p;
    vsGalaryItem* item = gallery.findItem((std::to_string(p + poff) + ".jpg").c_str());
    ASSERT_NE(item, nullptr) << p;
    EXPECT_GT(item->getDocuments().getCount(), 0) << p;
  }
  EXPECT_GE(gallery.getCounter(), pictures.back() + poff);
  vsGalaryItem* renamed = gallery.findItem(firstNew.c_str());
  ASSERT_NE(renamed, nullptr);
  EXPECT_NE(std::string(renamed->getTitle().c_str()), firstNew);
  EXPECT_FALSE(renamed->getTitle().isEmpty());

  // Attachments: the named ones under their new numbers; the court's own
  // stay; the unnamed one is not copied.
  for (uint32_t a : attachments)
    EXPECT_EQ(archived(target->getAttachArchive(), a + aoff), attachmentBytes(a)) << a;
  EXPECT_EQ(archived(target->getAttachArchive(), 2), "court's own 2");
  EXPECT_EQ(archived(target->getAttachArchive(), 9 + aoff), "<none>");
  EXPECT_EQ(target->getAttachArchive()->getRealLastDocNo(nullptr, 5000), 8 + aoff);
}

TEST_F(ModuleAppend, AppendingToItselfKeepsPictureNumbersAndSkipsTheGallery) {
  prepareSource(law);
  vsModule* self = module(law);
  const uint32_t pictureCount = self->getGalleryArchive()->getDocCount(nullptr, 5000);
  const std::vector<uint32_t> appended = {1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007};
  const uint32_t doff = kDocuments;
  const uint32_t aoff = 10; // attachments 5 to 9 are there
  std::vector<uint32_t> pictures, attachments;
  const std::map<uint32_t, std::string> expected =
      pythonRewrite(law, law, doff, 0, aoff, appended, pictures, attachments);
  EXPECT_TRUE(pictures.empty());

  AppendSink sink;
  EXPECT_EQ(appendRequest(law, law, appended, sink, loadDate()), 1);
  EXPECT_EQ(sink.texts.back(), cp("Дополнение модуля произведено.")) << session->getText();
  EXPECT_FALSE(sink.has(cp("Коррекция галереи")));
  EXPECT_TRUE(sink.has(cp("Коррекция аттачей")));

  EXPECT_EQ(docNumbers(law).size(), size_t(2 * kDocuments));
  expectIntact(law);
  for (uint32_t n : appended) {
    const std::string text = archived(self->getTextArchive(), n + doff);
    EXPECT_EQ(difference(text, bodyOf(expected.at(n))), "") << n;
    EXPECT_EQ(text.find("/galery/"), std::string::npos);
  }
  // The pictures are the module's own: none was added.
  EXPECT_EQ(self->getGalleryArchive()->getDocCount(nullptr, 5000), pictureCount);
  for (uint32_t a = 5; a <= 8; ++a)
    EXPECT_EQ(archived(self->getAttachArchive(), a + aoff), attachmentBytes(a));
}

TEST_F(ModuleAppend, StopDuringTheSourcePassStoresNoDocument) {
  prepareSource(law);
  const std::vector<uint32_t> before = docNumbers(court);
  const uint32_t doff = kDocuments;
  AppendSink sink;
  sink.stopAtStep = 2;
  EXPECT_EQ(appendRequest(court, law, {1000, 1001, 1002, 1003}, sink, loadDate()), 1);
  ASSERT_GE(sink.texts.size(), 2u);
  EXPECT_EQ(sink.texts.back(), cp("Дополнение модуля НЕ произведено."));
  EXPECT_FALSE(sink.has(cp("Загрузка документов")));
  // The sources written before the stop stay; no document was stored.
  EXPECT_TRUE(fileExists(sourceFile(court, 1000 + doff)));
  EXPECT_TRUE(fileExists(sourceFile(court, 1001 + doff)));
  EXPECT_FALSE(fileExists(sourceFile(court, 1002 + doff)));
  EXPECT_EQ(docNumbers(court), before);
  expectIntact(court);
}

TEST_F(ModuleAppend, MissingSourceIsReportedAndStopsTheLoadPass) {
  prepareSource(law);
  const std::string missing = sourceFile(law, 1002);
  ASSERT_TRUE(vRemoveFile(missing.c_str()));
  const std::vector<uint32_t> before = docNumbers(court);
  AppendSink sink;
  EXPECT_EQ(appendRequest(court, law, {1000, 1001, 1002, 1003}, sink, loadDate()), 1);
  EXPECT_TRUE(sink.has(cp("Ошибка открытия файла ") + missing));
  EXPECT_EQ(sink.texts.back(), cp("Дополнение модуля НЕ произведено."));
  // The load pass stored the documents before the missing one and stopped.
  std::vector<uint32_t> after = before;
  after.push_back(1000 + kDocuments);
  after.push_back(1001 + kDocuments);
  EXPECT_EQ(docNumbers(court), after);
  expectIntact(court);
}

TEST_F(ModuleAppend, RequestsNamingAnUnknownOrForbiddenModuleAreRefused) {
  AppendSink sink;
  EXPECT_EQ(appendRequest(court, 99, {1000}, sink, loadDate()), 0);
  EXPECT_EQ(appendRequest(99, law, {1000}, sink, loadDate()), 0);
  // Rights: the administration right (0x40000) on both modules.
  vPrmList rights;
  rights.add(new vPrm(int32_t(0)));
  rights.add(new vPrm(int32_t(uint32_t(court) | 0x40000u)));
  rights.add(new vPrm(int32_t(uint32_t(law) | 0x10000u)));
  session->setRightsList(&rights, 0);
  EXPECT_EQ(appendRequest(court, law, {1000}, sink, loadDate()), 0);
  session->grantAllRights();
  EXPECT_TRUE(sink.texts.empty());
  EXPECT_EQ(docNumbers(court).size(), size_t(kDocuments));
}

TEST_F(ModuleAppend, SourceListNamesTheFolderAndEveryDocument) {
  vPrmList input, output;
  EXPECT_EQ(session->sourceListModule(99, &input, &output), 0);
  EXPECT_EQ(output.getCount(), 0);
  ASSERT_EQ(session->sourceListModule(law, &input, &output), 1);
  ASSERT_EQ(output.getCount(), 2);
  ASSERT_EQ(output.getPrm(0)->getType(), vPrm::typeText);
  EXPECT_EQ(std::string(output.getText(0)),
            std::string(module(law)->getSourcePath().c_str()) + "/");
  ASSERT_EQ(output.getPrm(1)->getType(), vPrm::typeBinary);
  vLongSet set;
  vMemStream* stream = output.getPrm(1)->openStream();
  ASSERT_TRUE(set.get(stream));
  stream->release();
  std::vector<uint32_t> members;
  for (uint32_t n = set.first(); n != vLongSet::none; n = set.next()) members.push_back(n);
  EXPECT_EQ(members, docNumbers(law));
}

} // namespace
