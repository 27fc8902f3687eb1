// The reading handlers through the dispatcher, on the sample base: each code's
// answer decoded item by item from its documented layout, by decoders of the
// test's own (little-endian readers over the items' bytes, zlib for packed
// texts), and the edge cases that matter for a reader of documents.
#include <gtest/gtest.h>
#include <zlib.h>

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
#include "service_fixture.h"
#include "storage/vscard.h"
#include "searchcore/vswordindex.h"
#include "storage/vsdocarchive.h"

using namespace service_test;

namespace {

class Reader : public ServiceBase {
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

// ---- decoders of the documented item layouts

std::string bytesOf(const vPrm* item) {
  return std::string(static_cast<const char*>(item->getData()), size_t(item->getSize()));
}

std::string textOf(const vPrm* item) {
  const char* p = static_cast<const char*>(item->getData());
  return p ? std::string(p, strnlen(p, size_t(item->getSize()))) : std::string();
}

// Little-endian reader over one binary item.
class Bytes {
 public:
  explicit Bytes(std::string data) : data(std::move(data)) {}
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
  Bytes b(bytesOf(item));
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

std::string cp(const char* utf8) {
  return vToCp1251(utf8);
}

// A ranked entry: module, document, relevance.
struct Ranked {
  int32_t moduleId = 0, document = 0, relevance = 0;
};
Ranked decodeRanked(const vPrm* item) {
  Bytes b(bytesOf(item));
  Ranked r;
  r.moduleId = int32_t(b.u32());
  r.document = int32_t(b.u32());
  r.relevance = int32_t(b.u32());
  EXPECT_TRUE(b.ok && b.rest().empty()) << "a ranked entry is 12 bytes";
  return r;
}

// A sort specification: three field ids, reverse, order flag, sort on show,
// then the file name.
struct Spec {
  int32_t fields[3] = {0, 0, 0};
  int32_t reverse = 0;
  std::string file;
  bool ok = false;
};
Spec decodeSpec(const vPrm* item) {
  Bytes b(bytesOf(item));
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

TEST_F(Reader, EachCodeAnswersItsItemLayout) {
  auto s = workstation();
  const vsSampleModule& law = generator->getModule(0);
  vLongSet numbers;
  for (int32_t i = 0; i < kDocuments; ++i) numbers.add(lawDoc(i));
  vDocSet all(kLaw, &numbers, -1);
  const std::string body3 = generator->makeBody(0, 3);
  const std::string name3 = generator->makeName(0, 3).c_str();

  auto checkText = [&](const vPrmList& a) {
    ASSERT_GE(a.getCount(), 3);
    ASSERT_EQ(a.getPrm(0)->getType(), vPrm::typeInt);
    ASSERT_EQ(a.getPrm(1)->getType(), vPrm::typeInt);
    EXPECT_EQ(size_t(a.getInt(0)), body3.size());
    std::string packed;
    for (int32_t i = 2; i < a.getCount(); ++i) {
      ASSERT_EQ(a.getPrm(i)->getType(), vPrm::typeBinary);
      if (i + 1 < a.getCount()) EXPECT_EQ(a.getPrm(i)->getSize(), 4096) << "block " << i;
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
  indexNames();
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
           Bytes b(bytesOf(a.getPrm(i)));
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
         EXPECT_EQ(info.name, name3);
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
      {RQ_GETCARDFIELD + sfStatus, [&](vPrmList& in) { in.add(new vPrm(int32_t(lawDoc(3)))); },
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
         if (a.getCount() > 2) EXPECT_EQ(textOf(a.getPrm(2)), nameWordUpper + "*");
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
  };
  (void)law;
  for (const LayoutCase& c : cases) {
    if (!c.request) continue;
    SCOPED_TRACE(std::string("code ") + std::to_string(c.code) + " " + vsFindRequest(c.code)->name);
    vPrmList in;
    c.request(in);
    auto a = ask(*s, kLaw, c.code, in);
    ASSERT_EQ(a->returned, 1) << std::hex << a->status;
    ASSERT_EQ(a->result, 1);
    c.check(a->items);
  }
}
