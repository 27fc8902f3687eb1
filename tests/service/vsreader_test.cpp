// The reading handlers through the dispatcher, on the sample base: each code's
// answer decoded item by item from its documented layout, by decoders of the
// test's own (little-endian readers over the items' bytes, zlib for packed
// texts), and the edge cases that matter for a reader of documents. The
// layouts, the walk and the change query on both roads: in process, and
// through the document server; the answer cache and the edge cases (answers
// that hand over streams of this process) in process.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/vcodepage.h"
#include "foundation/vhandle.h"
#include "foundation/vstream.h"
#include "searchcore/vdocset.h"
#include "searchcore/vsearchcond.h"
#include "searchcore/vsearchscope.h"
#include "service/vsdocorder.h"
#include "service_fixture.h"
#include "storage/vscard.h"
#include "searchcore/vswordindex.h"
#include "storage/vsdocarchive.h"
#include "storage/vsdocstore.h"
#include "storage/vsscheme.h"
#include "storage/vssort.h"
#include "common/test_text.h"

using namespace service_test;

namespace {

class ReaderBase : public RoadTest {
 protected:
  uint32_t lawDoc(int32_t index) const { return generator->getModule(0).docNo(index); }

  // Fills the law module's index of names with the documents' names.
  void indexNames() {
    vsWordIndex* names = dbsGetFinder(kLaw, vsIndexHeaders);
    ASSERT_NE(names, nullptr);
    for (int32_t i = 0; i < kDocuments; ++i) {
      std::string name = generator->makeName(0, i).c_str();
      names->addText(name.data(), 100, lawDoc(i));
    }
    ASSERT_EQ(names->commit(nullptr), 1);
    dbsReleaseFinder(kLaw, vsIndexHeaders);
  }
};
using Reader = OnRoads<ReaderBase>;
using ReaderInProcess = ReaderBase;

// ---- decoders of the documented item layouts

using test_text::bytesOf;

std::string textOf(const vPrm* item) {
  const char* p = static_cast<const char*>(item->getData());
  return p ? std::string(p, strnlen(p, size_t(item->getSize()))) : std::string();
}

// Little-endian reader over one binary item.
class ByteReader {
 public:
  explicit ByteReader(std::string data) : data(std::move(data)) {}
  uint32_t u32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(take(1)[0])) << (8 * i);
    return v;
  }
  uint16_t u16() {
    const std::string b = take(2);
    return uint16_t(uint8_t(b[0]) | (uint8_t(b[1]) << 8));
  }
  std::string text() { return take(u32()); }
  std::string take(size_t n) {
    if (at + n > data.size()) {
      ok = false;
      return std::string(n, '\0');
    }
    std::string out = data.substr(at, n);
    at += n;
    return out;
  }
  std::string rest() { return take(data.size() - at); }
  bool ok = true;

 private:
  std::string data;
  size_t at = 0;
};

// A document-information record: caller's value, number, length, status,
// module, reference text, name, source path, then the marks as a number set.
struct Info {
  int32_t caller = 0;
  uint32_t docNo = 0;
  int32_t length = 0;
  uint16_t status = 0;
  int32_t moduleId = 0;
  std::string reference, name, source;
  std::string marks; // the number set's stored bytes
  bool ok = false;
};

Info decodeInfo(const vPrm* item) {
  Info info;
  if (item->getType() != vPrm::typeBinary) return info;
  ByteReader b(bytesOf(item));
  info.caller = int32_t(b.u32());
  info.docNo = b.u32();
  info.length = int32_t(b.u32());
  info.status = b.u16();
  info.moduleId = int32_t(b.u32());
  info.reference = b.text();
  info.name = b.text();
  info.source = b.text();
  info.marks = b.rest();
  info.ok = b.ok && !info.marks.empty();
  return info;
}

bool hasMark(const Info& info, uint32_t mark) {
  vLongSet marks;
  vMemStream stream(1024, 1024);
  stream.writeBlock(info.marks.data(), uint32_t(info.marks.size()));
  stream.seek(0);
  return marks.get(&stream) && marks.contains(mark + vLongSet::getStart());
}

std::string inflated(const std::string& packed, size_t size) {
  std::string out(size, '\0');
  uLongf n = uLongf(size);
  if (uncompress(reinterpret_cast<Bytef*>(out.data()), &n,
                 reinterpret_cast<const Bytef*>(packed.data()), uLong(packed.size())) != Z_OK)
    return "<damaged>";
  out.resize(n);
  return out;
}

// The stream a handle of an answer names, taken over and read whole.
std::string takeStream(const vPrm* item) {
  vStream* stream = nullptr;
  if (item->getType() != vPrm::typeInt ||
      !vHandleRegistry::resolve(uint32_t(item->getInt()), stream) || stream == nullptr)
    return "<no stream>";
  vHandleRegistry::remove(uint32_t(item->getInt()));
  std::unique_ptr<vStream> owned(stream);
  std::string out;
  char buffer[4096];
  while (uint32_t n = owned->readBlock(buffer, sizeof buffer)) out.append(buffer, n);
  return out;
}

template <class T>
void addObject(vPrmList& list, T& object) {
  list.add(new vPrm(static_cast<vStatus&>(object)));
}

using test_text::cp;

// A ranked entry: module, document, relevance.
struct Ranked {
  int32_t moduleId = 0, document = 0, relevance = 0;
};
Ranked decodeRanked(const vPrm* item) {
  ByteReader b(bytesOf(item));
  Ranked r;
  r.moduleId = int32_t(b.u32());
  r.document = int32_t(b.u32());
  r.relevance = int32_t(b.u32());
  EXPECT_TRUE(b.ok && b.rest().empty()) << "a ranked entry is 12 bytes";
  return r;
}

// A sort order: three field ids, reverse, order flag, sort on show,
// then the file name.
struct Spec {
  int32_t fields[3] = {0, 0, 0};
  int32_t reverse = 0;
  std::string file;
  bool ok = false;
};
Spec decodeSpec(const vPrm* item) {
  ByteReader b(bytesOf(item));
  Spec s;
  for (int32_t& f : s.fields) f = int32_t(b.u32());
  s.reverse = int32_t(b.u32());
  b.u32();
  b.u32();
  s.file = b.text();
  s.ok = b.ok && b.rest().empty();
  return s;
}

std::vector<std::string> split(const std::string& text, char at) {
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == at)
      parts.emplace_back();
    else
      parts.back() += c;
  }
  return parts;
}

// A word of at least six Cyrillic letters from the text (outside tags).
std::string longWord(const std::string& text) {
  std::string word;
  bool inTag = false;
  for (char ch : text) {
    const unsigned char c = uint8_t(ch);
    if (c == '<') inTag = true;
    if (c == '>') inTag = false;
    if (!inTag && c >= 0xC0) {
      word += ch;
      continue;
    }
    if (word.size() >= 6) return word;
    word.clear();
  }
  return word;
}

} // namespace

namespace {

// One row per code: the request and the check of its answer's items.
struct LayoutCase {
  int32_t code;
  std::function<void(vPrmList&)> request;
  std::function<void(const vPrmList&)> check;
};

} // namespace

TEST_P(Reader, BackwardWindowsEndAtTheStart) {
  auto s = workstation();
  ASSERT_NE(s, nullptr);
  vLongSet numbers;
  for (int32_t i = 0; i < kDocuments; ++i) numbers.add(lawDoc(i));
  vDocSet all(kLaw, &numbers, -1);
  struct Case {
    int32_t start, count;
    std::vector<int32_t> positions;
  };
  const Case cases[] = {
      {5, 10, {0, 1, 2, 3, 4, 5}},
      {11, 3, {9, 10, 11}},
      {20, 10, {11}}, // 11 to 20, of which only 11 is in the set
      {0, 0, {}},
      {-1, 5, {}},
  };
  for (const Case& c : cases) {
    vPrmList in;
    in.add(new vPrm(1));
    in.add(new vPrm(c.count));
    in.add(new vPrm(c.start));
    addObject(in, all);
    auto a = ask(*s, kLaw, RQ_GETDOCINFORMATION, in);
    ASSERT_EQ(a->result, 1);
    ASSERT_EQ(a->items.getCount(), int32_t(c.positions.size())) << c.start << "/" << c.count;
    for (size_t i = 0; i < c.positions.size(); ++i)
      EXPECT_EQ(decodeInfo(a->items.getPrm(int32_t(i))).caller, c.positions[i]);
  }
}

TEST_P(Reader, EachCodeAnswersItsItemLayout) {
  auto s = workstation();
  ASSERT_NE(s, nullptr);
  const vsSampleModule& law = generator->getModule(0);
  vLongSet numbers;
  for (int32_t i = 0; i < kDocuments; ++i) numbers.add(lawDoc(i));
  vDocSet all(kLaw, &numbers, -1);
  const std::string body3 = generator->makeBody(0, 3);
  const std::string name3 = generator->makeName(0, 3).c_str();
  // Document 3 has an attachment: its name chain is the name, then the
  // attachment list "<link>|<title>|".
  ASSERT_FALSE(law.attachments.empty());
  ASSERT_EQ(law.attachments[0].index, 3);
  const std::string chain3 =
      name3 + law.attachments[0].link.c_str() + "|" + law.attachments[0].title.c_str() + "|";

  auto checkText = [&](const vPrmList& a) {
    ASSERT_GE(a.getCount(), 3);
    ASSERT_EQ(a.getPrm(0)->getType(), vPrm::typeInt);
    ASSERT_EQ(a.getPrm(1)->getType(), vPrm::typeInt);
    EXPECT_EQ(size_t(a.getInt(0)), body3.size());
    std::string packed;
    for (int32_t i = 2; i < a.getCount(); ++i) {
      ASSERT_EQ(a.getPrm(i)->getType(), vPrm::typeBinary);
      if (i + 1 < a.getCount()) {
        EXPECT_EQ(a.getPrm(i)->getSize(), 4096) << "block " << i;
      }
      EXPECT_LE(a.getPrm(i)->getSize(), 4096);
      packed += bytesOf(a.getPrm(i));
    }
    EXPECT_EQ(inflated(packed, size_t(a.getInt(0))), body3);
  };

  // The document at position 0 of the date order read from its end, which
  // the hypertext request shows for position 0 with option 0x100.
  uint32_t firstDoc = 0;
  {
    vPrmList in;
    in.add(new vPrm(2));
    in.add(new vPrm(1));
    in.add(new vPrm(0));
    addObject(in, all);
    auto a = ask(*s, kLaw, RQ_GETDOCINFORMATION, in);
    ASSERT_EQ(a->items.getCount(), 1);
    firstDoc = decodeInfo(a->items.getPrm(0)).docNo;
  }
  const std::string firstBody = generator->makeBody(0, int32_t(firstDoc - lawDoc(0)));
  const std::string word = longWord(firstBody);
  ASSERT_FALSE(word.empty());
  auto hyperRequest = [&](vPrmList& in, int32_t view) {
    addObject(in, all);
    vWordListCondition words(0, 4);
    words.addWord(word.c_str());
    words.view = view;
    words.options = 0x101; // the order from its end; the words as they are
    addObject(in, words);
    in.add(new vPrm(0x0000FF));
    in.add(new vPrm(0));
    in.add(new vPrm(-1));
    in.add(new vPrm(0));
    vsSortSpec none;
    none.reverse = 0;
    addObject(in, none); // present: fragments travel as their stored form
  };
  if (!onThisProcess()) s.reset();
  ASSERT_NO_FATAL_FAILURE(withBaseHere([&] { indexNames(); }));
  if (!s) s = workstation();
  ASSERT_NE(s, nullptr);
  const std::string nameWord = longWord(generator->makeName(0, 3).c_str());
  vString upper(nameWord.c_str());
  upper.toUpper();
  const std::string nameWordUpper = upper.c_str();
  vsSortSpec byPages;
  byPages.setField(0, sfPages);
  byPages.reverse = 0;
  const LayoutCase cases[] = {
      {RQ_GETDOCINFORMATION,
       [&](vPrmList& in) {
         in.add(new vPrm(2));
         in.add(new vPrm(3));
         in.add(new vPrm(1));
         addObject(in, all);
       },
       [&](const vPrmList& a) {
         ASSERT_EQ(a.getCount(), 3);
         for (int32_t i = 0; i < 3; ++i) {
           const Info info = decodeInfo(a.getPrm(i));
           ASSERT_TRUE(info.ok);
           EXPECT_EQ(info.caller, 1 + i);
           EXPECT_EQ(info.moduleId, kLaw);
           EXPECT_TRUE(numbers.contains(info.docNo));
           EXPECT_GT(info.length, 0);
           EXPECT_FALSE(info.name.empty());
           EXPECT_TRUE(hasMark(info, 2)) << "kind 2: a document of the module";
           EXPECT_TRUE(hasMark(info, 0x20000)) << "edit right";
         }
       }},
      {RQ_GETDOCTEXT, [&](vPrmList& in) { in.add(new vPrm(int32_t(lawDoc(3)))); }, checkText},
      {RQ_GETDOCHIPERDOC, [&](vPrmList& in) { hyperRequest(in, 1); },
       [&](const vPrmList& a) {
         // Fragments (stored form: module, document, label, anchor, end,
         // snippet, word positions), then the ranked entry.
         ASSERT_GE(a.getCount(), 2);
         for (int32_t i = 0; i + 1 < a.getCount(); ++i) {
           ByteReader b(bytesOf(a.getPrm(i)));
           EXPECT_EQ(int32_t(b.u32()), kLaw);
           EXPECT_EQ(b.u32(), firstDoc);
           b.text(); // label: the document's name
           b.u32();
           b.u32();
           const std::string snippet = b.text();
           EXPECT_NE(snippet.find(word), std::string::npos);
           EXPECT_TRUE(b.ok);
         }
         const Ranked r = decodeRanked(a.getPrm(a.getCount() - 1));
         EXPECT_EQ(r.moduleId, kLaw);
         EXPECT_EQ(uint32_t(r.document), firstDoc);
         EXPECT_EQ(r.relevance, 1) << "one word found together";
       }},
      {RQ_GETDOCNAME, [&](vPrmList& in) { in.add(new vPrm(int32_t(lawDoc(3)))); },
       [&](const vPrmList& a) {
         ASSERT_EQ(a.getCount(), 1);
         const Info info = decodeInfo(a.getPrm(0));
         ASSERT_TRUE(info.ok);
         EXPECT_EQ(info.caller, 0);
         EXPECT_EQ(info.docNo, lawDoc(3));
         EXPECT_EQ(info.name, name3);
         EXPECT_EQ(info.source, "1\\" + std::to_string(lawDoc(3)) + ".sdf");
       }},
      {RQ_GETDOCCARD, [&](vPrmList& in) { in.add(new vPrm(int32_t(lawDoc(3)))); },
       [&](const vPrmList& a) {
         ASSERT_EQ(a.getCount(), 1);
         ASSERT_EQ(a.getPrm(0)->getType(), vPrm::typeText);
         const std::string card = textOf(a.getPrm(0));
         EXPECT_NE(card.find('['), std::string::npos);
         EXPECT_NE(card.find(name3), std::string::npos);
       }},
      {RQ_GETDOCTEXT2, [&](vPrmList& in) { in.add(new vPrm(int32_t(lawDoc(3)))); }, checkText},
      {RQ_FINDBYKEYS,
       [&](vPrmList& in) {
         addObject(in, numbers);
         vWordListCondition words(0, 4);
         words.addWord("закон");
         addObject(in, words);
       },
       [&](const vPrmList& a) {
         ASSERT_EQ(a.getCount(), 2);
         vMemStream mine(1024, 1024);
         numbers.put(&mine);
         EXPECT_EQ(
             bytesOf(a.getPrm(0)),
             std::string(reinterpret_cast<const char*>(mine.getBuffer()), mine.getContentSize()));
         ASSERT_EQ(a.getPrm(1)->getType(), vPrm::typeText);
         EXPECT_EQ(textOf(a.getPrm(1)), "");
       }},
      {RQ_GETDOCINFORMATIONBYNUMBER, [&](vPrmList& in) { in.add(new vPrm(int32_t(lawDoc(3)))); },
       [&](const vPrmList& a) {
         ASSERT_EQ(a.getCount(), 1);
         const Info info = decodeInfo(a.getPrm(0));
         ASSERT_TRUE(info.ok);
         EXPECT_EQ(info.docNo, lawDoc(3));
         EXPECT_EQ(info.name, chain3) << "the cache-side record names the whole chain";
         EXPECT_TRUE(hasMark(info, 5)) << "the text is in the archive";
         EXPECT_TRUE(hasMark(info, 2)) << "the card is in the archive";
       }},
      {RQ_GETDOCINFORMATIONRANGE,
       [&](vPrmList& in) {
         in.add(new vPrm(1)); // backward
         in.add(new vPrm(5));
         in.add(new vPrm(2));
         addObject(in, all);
       },
       [&](const vPrmList& a) {
         // Positions 2, 1, 0 of the set in number order, then the set ends.
         ASSERT_EQ(a.getCount(), 3);
         for (int32_t i = 0; i < 3; ++i) {
           const Info info = decodeInfo(a.getPrm(i));
           ASSERT_TRUE(info.ok);
           EXPECT_EQ(info.caller, 2 - i);
           EXPECT_EQ(info.docNo, lawDoc(2 - i));
         }
       }},
      {RQ_GETDOCTEXTSTREAM, [&](vPrmList& in) { in.add(new vPrm(int32_t(lawDoc(3)))); },
       [&](const vPrmList& a) {
         ASSERT_EQ(a.getCount(), 1);
         EXPECT_EQ(takeStream(a.getPrm(0)), body3);
       }},
      {RQ_GETANNOTATION, [&](vPrmList& in) { in.add(new vPrm(int32_t(lawDoc(3)))); },
       [&](const vPrmList& a) {
         ASSERT_EQ(a.getCount(), 3);
         EXPECT_EQ(a.getPrm(0)->getType(), vPrm::typeText);
         EXPECT_EQ(a.getPrm(1)->getType(), vPrm::typeText);
         ASSERT_EQ(a.getPrm(2)->getType(), vPrm::typeBinary);
         EXPECT_EQ(bytesOf(a.getPrm(2)), " ") << "the sample has no annotation text";
       }},
      {RQ_GETATTACHMENTHTTP, [&](vPrmList& in) { in.add(new vPrm(1)); },
       [&](const vPrmList& a) { EXPECT_EQ(a.getCount(), 0) << "no attachment 1"; }},
      {int32_t(RQ_GETCARDFIELD) + int32_t(sfStatus),
       [&](vPrmList& in) { in.add(new vPrm(int32_t(lawDoc(3)))); },
       [&](const vPrmList& a) {
         ASSERT_EQ(a.getCount(), 1);
         ASSERT_EQ(a.getPrm(0)->getType(), vPrm::typeBinary);
         const std::string status = bytesOf(a.getPrm(0));
         EXPECT_NE(status, " ");
         EXPECT_EQ(status.find_first_of("0123456789"), std::string::npos)
             << "a dictionary value answers the dictionary's text";
       }},
      {RQ_GETCARDFIELD + 3, [&](vPrmList& in) { in.add(new vPrm(int32_t(lawDoc(3)))); },
       [&](const vPrmList& a) {
         ASSERT_EQ(a.getCount(), 1);
         EXPECT_EQ(bytesOf(a.getPrm(0)), " ") << "field 3 has no value in a card";
       }},
      {RQ_GETSORTEDLIST,
       [&](vPrmList& in) {
         addObject(in, all);
         addObject(in, byPages);
         in.add(new vPrm(0));
       },
       [&](const vPrmList& a) {
         ASSERT_EQ(a.getCount(), 1);
         const Spec spec = decodeSpec(a.getPrm(0));
         ASSERT_TRUE(spec.ok);
         EXPECT_EQ(spec.fields[0], sfPages);
         ASSERT_FALSE(spec.file.empty());
         // The file: every document once, as (number, rank) pairs.
         FILE* f = std::fopen(spec.file.c_str(), "rb");
         ASSERT_NE(f, nullptr) << spec.file;
         std::fseek(f, 0, SEEK_END);
         EXPECT_EQ(std::ftell(f), long(8 * kDocuments));
         std::fclose(f);
       }},
      {RQ_GETFIELDVALUES,
       [&](vPrmList& in) {
         in.add(new vPrm(sfAuthority));
         in.add(new vPrm(0));
         in.add(new vPrm(100));
       },
       [&](const vPrmList& a) {
         ASSERT_GE(a.getCount(), 1);
         std::string before;
         for (int32_t i = 0; i < a.getCount(); ++i) {
           ASSERT_EQ(a.getPrm(i)->getType(), vPrm::typeText) << i;
           const std::string v = textOf(a.getPrm(i));
           EXPECT_FALSE(v.empty());
           EXPECT_LT(before, v) << "values ascend";
           before = v;
         }
       }},
      {RQ_GETFIELDVALUES2,
       [&](vPrmList& in) {
         in.add(new vPrm(sfAuthority));
         in.add(new vPrm(0));
         in.add(new vPrm(100));
       },
       [&](const vPrmList& a) {
         ASSERT_GE(a.getCount(), 1);
         for (int32_t i = 0; i < a.getCount(); ++i) {
           const std::vector<std::string> parts = split(textOf(a.getPrm(i)), '\x01');
           ASSERT_EQ(parts.size(), 2u) << "id, 0x01, text";
           EXPECT_GT(std::stoul(parts[0]), 0u);
           EXPECT_FALSE(parts[1].empty());
         }
       }},
      {RQ_FINDWORDS,
       [&](vPrmList& in) {
         in.add(new vPrm(3));
         in.add(new vPrm(0));
         in.add(new vPrm(cp("щщщщщ").c_str()));
         in.add(new vPrm(nameWord.c_str()));
         in.add(new vPrm((nameWord.substr(0, 3) + "*").c_str()));
       },
       [&](const vPrmList& a) {
         // Each word upper-cased, then 1 when the index holds it.
         ASSERT_EQ(a.getCount(), 6);
         EXPECT_EQ(textOf(a.getPrm(0)), cp("ЩЩЩЩЩ"));
         ASSERT_EQ(a.getPrm(1)->getType(), vPrm::typeInt);
         EXPECT_EQ(a.getInt(1), 0);
         EXPECT_EQ(textOf(a.getPrm(2)), nameWordUpper);
         EXPECT_EQ(a.getInt(3), 1);
         EXPECT_EQ(a.getInt(5), 1) << "a prefix with '*'";
       }},
      {RQ_GETFIELDVALUES,
       [&](vPrmList& in) {
         in.add(new vPrm(3)); // the words of the names
         in.add(new vPrm(0));
         in.add(new vPrm(2));
         in.add(new vPrm(nameWord.c_str()));
       },
       [&](const vPrmList& a) {
         // [0] found, then the words from the found one (the pattern
         // itself: the names hold it), then, with more than two items, the
         // pattern with '*' at 2.
         ASSERT_GE(a.getCount(), 2);
         EXPECT_EQ(a.getInt(0), 1);
         EXPECT_EQ(textOf(a.getPrm(1)), nameWordUpper);
         if (a.getCount() > 2) {
           EXPECT_EQ(textOf(a.getPrm(2)), nameWordUpper + "*");
         }
       }},
      {RQ_DOCSETOPERATION,
       [&](vPrmList& in) {
         addObject(in, all);
         in.add(new vPrm(0));
       },
       [&](const vPrmList& a) {
         ASSERT_EQ(a.getCount(), 1);
         vDocSet back;
         vMemStream stream(1024, 1024);
         const std::string bytes = bytesOf(a.getPrm(0));
         stream.writeBlock(bytes.data(), uint32_t(bytes.size()));
         stream.seek(0);
         ASSERT_TRUE(back.get(&stream));
         EXPECT_EQ(back.count(), kDocuments) << "a uniform set comes back whole";
       }},
      {RQ_GETVALUETREE,
       [&](vPrmList& in) {
         in.add(new vPrm(sfRubric));
         in.add(new vPrm(0));
         in.add(new vPrm(0));
       },
       [&](const vPrmList& a) {
         // int 0 (no chain above the root's level), then groups of four.
         ASSERT_GE(a.getCount(), 5);
         EXPECT_EQ(a.getInt(0), 0);
         ASSERT_EQ((a.getCount() - 1) % 4, 0);
         for (int32_t i = 1; i < a.getCount(); i += 4) {
           EXPECT_EQ(a.getPrm(i)->getType(), vPrm::typeInt);
           EXPECT_EQ(a.getPrm(i + 1)->getType(), vPrm::typeInt);
           const std::string text = textOf(a.getPrm(i + 2));
           const std::string path = textOf(a.getPrm(i + 3));
           EXPECT_EQ(path, text + "<-" + cp("Рубрикатор"));
         }
       }},
      {RQ_FINDTREEVALUE,
       [&](vPrmList& in) {
         in.add(new vPrm(sfRubric));
         in.add(new vPrm(0));
         in.add(new vPrm(cp("НАЛОГИ").c_str()));
       },
       [&](const vPrmList& a) {
         ASSERT_EQ(a.getCount(), 4) << "one node holds the piece";
         EXPECT_EQ(a.getInt(1), 0) << "a leaf";
         EXPECT_EQ(textOf(a.getPrm(2)), cp("Налоги и сборы"));
         EXPECT_EQ(textOf(a.getPrm(3)), cp("Налоги и сборы<-Финансы<-ROOT"));
       }},
      {RQ_GETCARDLOG, [&](vPrmList& in) { in.add(new vPrm(int32_t(lawDoc(3)))); },
       [&](const vPrmList& a) {
         // The change log and the owners of the field values, as texts.
         ASSERT_EQ(a.getCount(), 2);
         const std::string log = textOf(a.getPrm(0));
         const std::string owners = textOf(a.getPrm(1));
         EXPECT_EQ(log.rfind(cp("Загрузка : "), 0), 0u) << log;
         EXPECT_NE(log.find(cp("\r\nИзменения параметров\r\n")), std::string::npos);
         EXPECT_NE(owners.find(cp("Статус : samplebase\r\n")), std::string::npos) << owners;
       }},
  };
  (void)law;
  for (const LayoutCase& c : cases) {
    if (!c.request) continue;
    SCOPED_TRACE(std::string("code ") + std::to_string(c.code) + " " + vsFindRequest(c.code)->name);
    vPrmList in;
    c.request(in);
    auto a = ask(*s, kLaw, c.code, in);
    if (!onThisProcess() && vsFindRequest(c.code)->inProcessOnly) {
      // An answer that hands over an object of the serving process is
      // refused to a client of the server.
      EXPECT_EQ(uint32_t(a->result), erInProcessOnly | kFailed);
      EXPECT_EQ(a->items.getCount(), 0);
      continue;
    }
    ASSERT_EQ(a->returned, 1) << std::hex << a->status;
    ASSERT_EQ(a->result, 1);
    c.check(a->items);
  }
}

namespace {

// The sorted list "mailkey.rs1" of the module, read from the file: the
// document numbers in sort order.
std::vector<uint32_t> sortedListOnDisk(const vsSampleModule& module) {
  std::vector<uint32_t> out;
  const std::string path = std::string(module.folder.c_str()) + "mailkey.rs1";
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return out;
  uint8_t b[8];
  if (std::fread(b, 1, 4, f) == 4) {
    while (std::fread(b, 1, 8, f) == 8)
      out.push_back(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                    uint32_t(b[3]) << 24);
  }
  std::fclose(f);
  return out;
}

std::unique_ptr<vDocSet> answeredSet(const vPrmList& a, int32_t index) {
  auto set = std::make_unique<vDocSet>();
  if (index >= a.getCount()) return nullptr;
  const std::string bytes = bytesOf(a.getPrm(index));
  vMemStream stream(1024, 1024);
  stream.writeBlock(bytes.data(), uint32_t(bytes.size()));
  stream.seek(0);
  if (!set->get(&stream)) return nullptr;
  return set;
}

} // namespace

// A reader's walk, every step through the dispatcher; then the same walk
// again with the checksums of the first answers: every answer is unchanged.
TEST_P(Reader, AReadersWalkAndItsCachedRepeat) {
  auto s = workstation();
  ASSERT_NE(s, nullptr);
  const vsSampleModule& law = generator->getModule(0);
  struct Step {
    const char* what;
    int32_t code;
    std::unique_ptr<vPrmList> input;
    uint32_t checksum = 0;
  };
  std::vector<Step> walk;
  auto run = [&](const char* what, int32_t code, std::unique_ptr<vPrmList> in) {
    auto a = ask(*s, kLaw, code, *in);
    EXPECT_EQ(a->returned, 1) << what << std::hex << " " << a->status;
    EXPECT_EQ(a->result, 1) << what;
    walk.push_back({what, code, std::move(in), a->items.checksum()});
    return a;
  };

  run("module list", RQ_GETMODULELIST, std::make_unique<vPrmList>());

  // The search: every document of the module with a text.
  auto search = std::make_unique<vPrmList>();
  {
    vSearchScope scope;
    scope.addModule(kLaw);
    addObject(*search, scope);
    vNumberCondition texts(2, 1, 0, 0);
    addObject(*search, texts);
  }
  std::unique_ptr<vDocSet> found;
  {
    auto a = run("search", RQ_SEARCHDOCS, std::move(search));
    found = answeredSet(a->items, 1);
  }
  ASSERT_NE(found, nullptr);
  ASSERT_EQ(found->count(), kDocuments);

  // The information window: the first five in the date order read from its
  // end, as the module's sorted list on disk gives them.
  auto window = std::make_unique<vPrmList>();
  window->add(new vPrm(2));
  window->add(new vPrm(5));
  window->add(new vPrm(0));
  addObject(*window, *found);
  auto info = run("information window", RQ_GETDOCINFORMATION, std::move(window));
  const std::vector<uint32_t> sorted = sortedListOnDisk(law);
  ASSERT_EQ(sorted.size(), size_t(kDocuments));
  ASSERT_EQ(info->items.getCount(), 5);
  for (int32_t i = 0; i < 5; ++i)
    EXPECT_EQ(decodeInfo(info->items.getPrm(i)).docNo, sorted[sorted.size() - 1 - size_t(i)]) << i;
  const uint32_t doc = decodeInfo(info->items.getPrm(0)).docNo;
  const int32_t index = int32_t(doc - law.docNo(0));

  auto card = std::make_unique<vPrmList>();
  card->add(new vPrm(int32_t(doc)));
  auto cardAnswer = run("card", RQ_GETDOCCARD, std::move(card));
  ASSERT_EQ(cardAnswer->items.getCount(), 1);

  auto text = std::make_unique<vPrmList>();
  text->add(new vPrm(int32_t(doc)));
  auto textAnswer = run("text in blocks", RQ_GETDOCTEXT, std::move(text));
  std::string packed;
  for (int32_t i = 2; i < textAnswer->items.getCount(); ++i)
    packed += bytesOf(textAnswer->items.getPrm(i));
  const std::string body = generator->makeBody(0, index);
  EXPECT_EQ(inflated(packed, body.size()), body);

  auto hyper = std::make_unique<vPrmList>();
  {
    addObject(*hyper, *found);
    vWordListCondition words(0, 4);
    words.addWord(longWord(body).c_str());
    words.options = 0x101;
    addObject(*hyper, words);
    hyper->add(new vPrm(0x0000FF));
    hyper->add(new vPrm(0));
    hyper->add(new vPrm(-1));
    hyper->add(new vPrm(0));
    vsSortSpec none;
    addObject(*hyper, none);
  }
  auto marked = run("hypertext with marks", RQ_GETDOCHIPERDOC, std::move(hyper));
  ASSERT_GE(marked->items.getCount(), 2);
  {
    ByteReader b(bytesOf(marked->items.getPrm(0)));
    b.u32();
    EXPECT_EQ(b.u32(), doc);
    b.text();
    b.u32();
    b.u32();
    EXPECT_NE(b.text().find("<FONT COLOR=#FF0000>"), std::string::npos) << "the word is marked";
  }

  auto values = std::make_unique<vPrmList>();
  values->add(new vPrm(sfAuthority));
  values->add(new vPrm(0));
  values->add(new vPrm(20));
  run("field values", RQ_GETFIELDVALUES, std::move(values));

  auto tree = std::make_unique<vPrmList>();
  tree->add(new vPrm(sfRubric));
  tree->add(new vPrm(0));
  tree->add(new vPrm(0));
  run("value tree", RQ_GETVALUETREE, std::move(tree));

  vsSortSpec byPages;
  byPages.setField(0, sfPages);
  byPages.reverse = 0;
  auto sort = std::make_unique<vPrmList>();
  addObject(*sort, *found);
  addObject(*sort, byPages);
  sort->add(new vPrm(0));
  auto sortedAnswer = run("sorted list", RQ_GETSORTEDLIST, std::move(sort));
  ASSERT_EQ(sortedAnswer->items.getCount(), 1);
  vsSortSpec withFile;
  ASSERT_TRUE(vsReadItem(&sortedAnswer->items, 0, withFile));
  withFile.reverse = 0;
  auto byPageWindow = std::make_unique<vPrmList>();
  byPageWindow->add(new vPrm(2));
  byPageWindow->add(new vPrm(kDocuments));
  byPageWindow->add(new vPrm(0));
  addObject(*byPageWindow, *found);
  addObject(*byPageWindow, withFile);
  auto pages = run("window in page order", RQ_GETDOCINFORMATION, std::move(byPageWindow));
  // In the order of the sorted-list file the sort wrote.
  ASSERT_EQ(pages->items.getCount(), kDocuments);
  {
    FILE* f = std::fopen(withFile.getFileName().c_str(), "rb");
    ASSERT_NE(f, nullptr);
    uint8_t b[8];
    for (int32_t i = 0; i < kDocuments && std::fread(b, 1, 8, f) == 8; ++i) {
      const uint32_t n =
          uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
      EXPECT_EQ(decodeInfo(pages->items.getPrm(i)).docNo, n) << i;
    }
    std::fclose(f);
  }

  // The same walk with the checksums held: nothing travels again.
  for (Step& step : walk) {
    auto again = ask(*s, kLaw, step.code, *step.input, int32_t(step.checksum));
    EXPECT_EQ(again->returned, 1) << step.what;
    EXPECT_EQ(again->result, 0) << step.what << ": unchanged";
    EXPECT_EQ(again->items.getCount(), 0) << step.what;
  }
}

// The answer cache: answers saved into a cache module come back through the
// codes that describe what the cache holds; codes the cache cannot hold are
// not served from it.
TEST_F(ReaderInProcess, AnswersSavedInTheCacheComeBack) {
  auto s = ServiceBase::workstation();
  const uint32_t doc = lawDoc(4);
  const uint32_t cached = 5000; // a number the cache module (court) lacks
  vPrmList byDoc, byCached;
  byDoc.add(new vPrm(int32_t(doc)));
  byCached.add(new vPrm(int32_t(cached)));

  // What the remote server (here: the law module) answered.
  auto text = ask(*s, kLaw, RQ_GETDOCTEXT, byDoc);
  auto card = ask(*s, kLaw, RQ_GETDOCCARD, byDoc);
  ASSERT_EQ(text->result, 1);
  ASSERT_EQ(card->result, 1);
  EXPECT_EQ(s->saveRequest(kCourt, RQ_GETDOCTEXT, &byCached, &text->items), 1);
  EXPECT_EQ(s->saveRequest(kCourt, RQ_GETDOCCARD, &byCached, &card->items), 1);
  EXPECT_EQ(s->saveRequest(kCourt, RQ_GETDOCHIPERDOC, &byCached, &text->items), 1)
      << "nothing to store is success";

  vPrmList fromCache;
  EXPECT_EQ(s->serveCachedRequest(kCourt, RQ_GETDOCTEXT, &byCached, &fromCache, 0), 1);
  EXPECT_EQ(fromCache.checksum(), text->items.checksum()) << "the text as the server sent it";
  // A card is served by code 29: the items of the stored answer.
  vPrmList cardFromCache;
  EXPECT_EQ(s->serveCachedRequest(kCourt, RQ_GETDOCCARD, &byCached, &cardFromCache, 0), 1);
  EXPECT_EQ(cardFromCache.checksum(), card->items.checksum());

  // Codes the cache never serves (250 is stored, but not served).
  for (int32_t code : {int32_t(RQ_GETDOCHIPERDOC), 13, 16, int32_t(RQ_MODIFYDOCUMENT), 250}) {
    vPrmList none;
    EXPECT_EQ(s->serveCachedRequest(kCourt, code, &byCached, &none, 1), 0) << code;
    EXPECT_EQ(none.getCount(), 0) << code;
  }
}

// The module change query (code 65) against the change dates the generated
// documents were stored with: the newest received document up to the end of
// the day when a later change exists, else the module's highest; the date
// moved to that change.
TEST_P(Reader, ModuleChangeQueryFollowsStoreModifyAndDelete) {
  auto s = workstation();
  ASSERT_NE(s, nullptr);
  std::vector<uint32_t> dates;
  for (int32_t i = 0; i < kDocuments; ++i)
    dates.push_back(generator->makeChangeDate(0, i).getSeconds());
  auto query = [&](uint32_t seconds) {
    vPrmList in;
    in.add(new vPrm(int32_t(seconds)));
    auto a = ask(*s, kLaw, RQ_GETMODULEPORTIONINFO, in);
    EXPECT_EQ(a->result, 1);
    EXPECT_EQ(a->items.getCount(), 2);
    return std::make_pair(uint32_t(a->items.getInt(0)), uint32_t(a->items.getInt(1)));
  };
  // The expected answer from the dates alone.
  auto expected = [&](uint32_t seconds, uint32_t removed) {
    vDateTime end;
    end.setSeconds(seconds);
    end.setEndOfDay();
    const uint32_t limit = end.getSeconds();
    uint32_t newest = 0, highestUpTo = 0, newestUpTo = 0, highestAll = 0;
    for (int32_t i = 0; i < kDocuments; ++i) {
      newest = std::max(newest, dates[size_t(i)]);
      if (lawDoc(i) == removed) continue;
      highestAll = std::max(highestAll, lawDoc(i));
      if (dates[size_t(i)] <= limit) {
        highestUpTo = std::max(highestUpTo, lawDoc(i));
        newestUpTo = std::max(newestUpTo, dates[size_t(i)]);
      }
    }
    if (newest <= limit) return std::make_pair(highestAll, newest);
    return std::make_pair(highestUpTo, highestUpTo ? newestUpTo : seconds);
  };
  std::vector<uint32_t> sortedDates = dates;
  std::sort(sortedDates.begin(), sortedDates.end());
  const uint32_t probes[] = {sortedDates.front() - 86400 * 3, sortedDates[3], sortedDates[7],
                             sortedDates.back(), sortedDates.back() + 86400 * 30};
  for (uint32_t probe : probes) {
    EXPECT_EQ(query(probe), expected(probe, 0)) << "probe " << probe;
  }

  // Deleting the newest document: it leaves every answer.
  int32_t newestIndex = 0;
  for (int32_t i = 0; i < kDocuments; ++i)
    if (dates[size_t(i)] > dates[size_t(newestIndex)]) newestIndex = i;
  if (!onThisProcess()) s.reset();
  ASSERT_NO_FATAL_FAILURE(withBaseHere([&] {
    vsStorageSession* own = dbsGetBase()->getOwnSession();
    ASSERT_TRUE(own->lockBaseRead("test delete"));
    ASSERT_TRUE(own->selectModuleDatabase(kLaw, dbLaw));
    vsScheme scheme(generator->getModule(0).descriptionPath.c_str());
    vsCard card;
    ASSERT_TRUE(generator->makeCard(0, newestIndex, scheme, card));
    vDateTime later;
    later.setSeconds(sortedDates.back() + 86400 * 10);
    EXPECT_GT(
        vsDocumentTransaction(*own, kLaw, card, true, "eraseDocument",
                              [&] { return own->eraseDocument(kLaw, card, later, later, 0); }),
        0);
    own->unlockBaseRead();
  }));
  if (!s) s = workstation();
  ASSERT_NE(s, nullptr);
  s->reopenModule(kLaw);
  const uint32_t removed = lawDoc(newestIndex);
  for (uint32_t probe : {sortedDates[7], sortedDates.back() + 86400 * 30}) {
    const auto answer = query(probe);
    EXPECT_NE(answer.first, removed);
    EXPECT_EQ(answer.first, expected(probe, removed).first) << "probe " << probe;
  }

  // Modifying an old document later still: the query speaks of documents
  // received, and a modification receives nothing, so no answer moves (also
  // for a date between the last reception and the modification).
  const int32_t modifiedIndex = newestIndex == 0 ? 1 : 0;
  if (!onThisProcess()) s.reset();
  ASSERT_NO_FATAL_FAILURE(withBaseHere([&] {
    vsStorageSession* own = dbsGetBase()->getOwnSession();
    vsScheme scheme(generator->getModule(0).descriptionPath.c_str());
    ASSERT_TRUE(own->lockBaseRead("test modify"));
    ASSERT_TRUE(own->selectModuleDatabase(kLaw, dbLaw));
    vsCard modified;
    ASSERT_TRUE(generator->makeCard(0, modifiedIndex, scheme, modified));
    vDateTime modifiedAt;
    modifiedAt.setSeconds(sortedDates.back() + 86400 * 20);
    EXPECT_GT(
        vsDocumentTransaction(
            *own, kLaw, modified, false, "putDocument",
            [&] { return own->putDocument(kLaw, modified, modifiedAt, modifiedAt, vsPutUpdate); }),
        0);
    own->unlockBaseRead();
  }));
  if (!s) s = workstation();
  ASSERT_NE(s, nullptr);
  s->reopenModule(kLaw);
  for (uint32_t probe :
       {sortedDates[7], sortedDates.back() + 86400 * 15, sortedDates.back() + 86400 * 30}) {
    EXPECT_EQ(query(probe), expected(probe, removed)) << "probe " << probe;
  }
}

// The edge cases of the reading handlers that one module shows.
TEST_F(ReaderInProcess, EdgeCases) {
  auto s = ServiceBase::workstation();
  vLongSet numbers;
  for (int32_t i = 0; i < kDocuments; ++i) numbers.add(lawDoc(i));
  vDocSet all(kLaw, &numbers, -1);

  // Attachments: up to 4096 unpacked bytes in memory, above in a file.
  vsDocArchive* attachments = dbsGetBase()->findModule(kLaw)->getAttachArchive();
  ASSERT_NE(attachments, nullptr);
  for (uint32_t size : {4096u, 4097u}) {
    std::string data(size, 'a');
    for (uint32_t i = 0; i < size; ++i) data[i] = char('a' + i % 26);
    vMemStream source(size, 1024);
    source.writeBlock(data.data(), size);
    source.seek(0);
    ASSERT_TRUE(attachments->put(&source, size, 1, nullptr, 5000));
    vPrmList in;
    in.add(new vPrm(int32_t(size)));
    auto a = ask(*s, kLaw, RQ_GETATTACHMENTHTTP, in);
    ASSERT_EQ(a->items.getCount(), 1) << size;
    vStream* stream = nullptr;
    ASSERT_TRUE(vHandleRegistry::resolve(uint32_t(a->items.getInt(0)), stream));
    EXPECT_EQ(dynamic_cast<vMemStream*>(stream) != nullptr, size <= 4096) << size;
    EXPECT_EQ(takeStream(a->items.getPrm(0)), data) << size;
  }

  // Hypertext: a position beyond the set answers nothing; a limit of
  // fragments stops the scan.
  auto hyper = [&](int32_t position, uint16_t limit, const char* word) {
    vPrmList in;
    addObject(in, all);
    vWordListCondition words(0, 4);
    words.addWord(word);
    words.options = 0x101;
    words.fragmentLimit = limit;
    addObject(in, words);
    in.add(new vPrm(0xFF));
    in.add(new vPrm(position));
    in.add(new vPrm(-1));
    in.add(new vPrm(0));
    vsSortSpec none;
    addObject(in, none);
    return ask(*s, kLaw, RQ_GETDOCHIPERDOC, in);
  };
  EXPECT_EQ(hyper(kDocuments, 0, "the")->items.getCount(), 0);
  EXPECT_EQ(hyper(-1, 0, "the")->items.getCount(), 0);
  // "<P" opens every paragraph: a word every text holds many times.
  const std::string common = cp("и");
  auto unlimited = hyper(0, 0, common.c_str());
  auto limited = hyper(0, 5, common.c_str());
  ASSERT_GT(unlimited->items.getCount(), 6) << "more than five places";
  EXPECT_EQ(limited->items.getCount(), 5 + 1) << "five fragments and the ranked entry";

  // Field values: an unknown start text around answers the single 0; the
  // backward walk answers ascending values; a field without values answers
  // nothing for a Memo field; a range is two integers.
  auto values = [&](int32_t code, int32_t field, int32_t mode, const char* start) {
    vPrmList in;
    in.add(new vPrm(field));
    in.add(new vPrm(mode));
    in.add(new vPrm(100));
    in.add(new vPrm(""));
    if (start) in.add(new vPrm(start));
    return ask(*s, kLaw, code, in);
  };
  auto around = values(RQ_GETFIELDVALUES, sfAuthority, 3, "QQQQ");
  ASSERT_EQ(around->items.getCount(), 1);
  EXPECT_EQ(around->items.getInt(0), 0);
  auto forward = values(RQ_GETFIELDVALUES, sfAuthority, 0, nullptr);
  auto backward = values(RQ_GETFIELDVALUES, sfAuthority, 1, nullptr);
  ASSERT_GT(forward->items.getCount(), 1);
  ASSERT_EQ(backward->items.getCount(), forward->items.getCount());
  for (int32_t i = 0; i < forward->items.getCount(); ++i)
    EXPECT_EQ(textOf(backward->items.getPrm(i)), textOf(forward->items.getPrm(i))) << i;
  // Around a start text: 1, then the values from it on, and when the field
  // ends before the limit, those before it in front (all ascending).
  const std::string second = textOf(forward->items.getPrm(1));
  auto found = values(RQ_GETFIELDVALUES, sfAuthority, 3, second.c_str());
  ASSERT_EQ(found->items.getCount(), forward->items.getCount() + 1);
  EXPECT_EQ(found->items.getInt(0), 1);
  for (int32_t i = 0; i < forward->items.getCount(); ++i)
    EXPECT_EQ(textOf(found->items.getPrm(i + 1)), textOf(forward->items.getPrm(i))) << i;
  {
    vPrmList in;
    in.add(new vPrm(sfAuthority));
    in.add(new vPrm(3));
    in.add(new vPrm(1));
    in.add(new vPrm(""));
    in.add(new vPrm(second.c_str()));
    auto one = ask(*s, kLaw, RQ_GETFIELDVALUES, in);
    ASSERT_EQ(one->items.getCount(), 2) << "the found flag and one value";
    EXPECT_EQ(textOf(one->items.getPrm(1)), second);
  }
  // ShortLine values through the short-value cursor: forwards and backwards
  // alike, ascending, each once.
  {
    auto shortForward = values(RQ_GETFIELDVALUES, sfNumber, 0, nullptr);
    auto shortBackward = values(RQ_GETFIELDVALUES, sfNumber, 1, nullptr);
    ASSERT_GT(shortForward->items.getCount(), 1);
    EXPECT_EQ(shortForward->items.checksum(), shortBackward->items.checksum());
    for (int32_t i = 1; i < shortForward->items.getCount(); ++i)
      EXPECT_LT(textOf(shortForward->items.getPrm(i - 1)), textOf(shortForward->items.getPrm(i)));
  }
  auto courtNotes = [&] {
    vPrmList in;
    in.add(new vPrm(sfNote));
    in.add(new vPrm(0));
    in.add(new vPrm(10));
    return ask(*s, kLaw, RQ_GETFIELDVALUES, in);
  }();
  EXPECT_EQ(courtNotes->items.getCount(), 0) << "a Memo field answers nothing";
  auto range = [&](int32_t field) {
    vPrmList in;
    in.add(new vPrm(field));
    auto a = ask(*s, kLaw, RQ_GETFIELDVALUES, in);
    EXPECT_EQ(a->items.getCount(), 1);
    ByteReader b(bytesOf(a->items.getPrm(0)));
    EXPECT_EQ(b.u32(), 2u) << "a record of two integers";
    b.take(1);
    const uint32_t low = b.u32();
    b.take(1);
    const uint32_t high = b.u32();
    return std::make_pair(low, high);
  };
  const auto accepted = range(sfDateAccept);
  EXPECT_GT(accepted.first, 0u);
  EXPECT_LE(accepted.first, accepted.second);
  const auto changes = range(1);
  EXPECT_GT(changes.first, 0u);
  {
    vPrmList in;
    in.add(new vPrm(sfDateStart + 100));
    EXPECT_EQ(ask(*s, kLaw, RQ_GETFIELDVALUES, in)->items.getCount(), 0) << "an unknown field";
  }

  // Value trees: the grandchild's level names its chain; mode 1 shows the
  // level above; a field that is not a rubric answers nothing.
  auto tree = [&](int32_t field, int32_t node, int32_t mode) {
    vPrmList in;
    in.add(new vPrm(field));
    in.add(new vPrm(node));
    in.add(new vPrm(mode));
    return ask(*s, kLaw, RQ_GETVALUETREE, in);
  };
  auto top = tree(sfRubric, 0, 0);
  ASSERT_GE(top->items.getCount(), 5);
  const int32_t child = top->items.getInt(1);
  auto level = tree(sfRubric, child, 0);
  ASSERT_GE(level->items.getCount(), 1 + 4 + 4);
  EXPECT_EQ(level->items.getInt(0), 1);
  const int32_t grandchild = level->items.getInt(5);
  auto deep = tree(sfRubric, grandchild, 0);
  ASSERT_GE(deep->items.getCount(), 9);
  EXPECT_EQ(deep->items.getInt(0), 2);
  EXPECT_EQ(deep->items.getInt(1), child);
  EXPECT_EQ(deep->items.getInt(2), child) << "an ancestor's flag is its id";
  EXPECT_EQ(deep->items.getInt(5), grandchild);
  EXPECT_EQ(deep->items.getInt(6), 1);
  EXPECT_EQ(textOf(deep->items.getPrm(8)),
            textOf(deep->items.getPrm(7)) + "<-" + textOf(deep->items.getPrm(4)));
  auto up = tree(sfRubric, child, 1);
  EXPECT_EQ(up->items.checksum(), top->items.checksum()) << "mode 1 shows the root's level";
  EXPECT_EQ(tree(sfAuthority, 0, 0)->items.getCount(), 0);

  // Sorted lists: the module's default sort order comes back unchanged
  // and builds nothing; the same other one twice answers one file.
  auto sorted = [&](vsSortSpec& spec) {
    vPrmList in;
    addObject(in, all);
    addObject(in, spec);
    in.add(new vPrm(0));
    auto a = ask(*s, kLaw, RQ_GETSORTEDLIST, in);
    EXPECT_EQ(a->items.getCount(), 1);
    return decodeSpec(a->items.getPrm(0));
  };
  vsSortSpec defaults;
  vsFillSortSpec(dbsGetBase()->findModule(kLaw), defaults);
  defaults.setFileName("/etc/passwd");
  const int32_t kept = dbsGetBase()->findModule(kLaw)->getSortSpecCount();
  const Spec same = sorted(defaults);
  EXPECT_EQ(same.fields[0], defaults.getField(0));
  EXPECT_EQ(same.file, "/etc/passwd") << "answered as it came";
  EXPECT_EQ(dbsGetBase()->findModule(kLaw)->getSortSpecCount(), kept) << "nothing built";
  vsSortSpec byNumber;
  byNumber.setField(0, sfNumber);
  byNumber.setFileName("/etc/passwd"); // a name from the request is never taken
  const Spec once = sorted(byNumber);
  const Spec twice = sorted(byNumber);
  EXPECT_NE(once.file, "/etc/passwd");
  EXPECT_FALSE(once.file.empty());
  EXPECT_EQ(once.file, twice.file);

  // A window naming a sorted-list file the module does not keep falls back
  // to the date order instead of opening it.
  {
    vPrmList in;
    in.add(new vPrm(2));
    in.add(new vPrm(3));
    in.add(new vPrm(0));
    addObject(in, all);
    vsSortSpec stranger;
    stranger.setField(0, sfNumber);
    stranger.setFileName("/etc/passwd");
    addObject(in, stranger);
    auto a = ask(*s, kLaw, RQ_GETDOCINFORMATION, in);
    EXPECT_EQ(a->items.getCount(), 3);
  }

  // Code 94: ranked entries by relevance, then by the default sorted list.
  {
    vDocSet ranked(kLaw, &numbers, 0);
    vRankedList& entries = ranked.getRanked();
    for (int32_t i = 0; i < kDocuments; ++i)
      entries.add(new vRankedDoc(kLaw, int32_t(lawDoc(i)), lawDoc(i) % 2 ? 5 : 9));
    vPrmList in;
    addObject(in, ranked);
    in.add(new vPrm(0));
    auto a = ask(*s, kLaw, RQ_DOCSETOPERATION, in);
    ASSERT_EQ(a->items.getCount(), 1);
    // The entries as stored, in their order: after the first part.
    const std::string bytes = bytesOf(a->items.getPrm(0));
    vMemStream stream(1024, 1024);
    stream.writeBlock(bytes.data(), uint32_t(bytes.size()));
    stream.seek(0);
    EXPECT_EQ(stream.readInt(), vDocSet::tag);
    stream.readInt();
    stream.readInt();
    vLongSet part;
    ASSERT_TRUE(part.get(&stream));
    const int32_t n = stream.readInt();
    ASSERT_EQ(n, kDocuments);
    const std::vector<uint32_t> list = sortedListOnDisk(generator->getModule(0));
    std::vector<std::pair<int32_t, int32_t>> got;
    for (int32_t i = 0; i < n; ++i) {
      stream.readInt();
      const int32_t doc = stream.readInt();
      const int32_t relevance = stream.readInt();
      got.emplace_back(relevance, doc);
    }
    std::vector<std::pair<int32_t, int32_t>> want;
    for (int32_t relevance : {9, 5})
      for (uint32_t doc : list)
        if ((doc % 2 ? 5 : 9) == relevance) want.emplace_back(relevance, int32_t(doc));
    EXPECT_EQ(got, want);
  }
}

namespace {
VLAW_ON_ROADS(Reader);
} // namespace
