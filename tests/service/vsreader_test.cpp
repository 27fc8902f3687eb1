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
#include "storage/vsdocarchive.h"

using namespace service_test;

namespace {

class Reader : public ServiceBase {
 protected:
  uint32_t lawDoc(int32_t index) const { return generator->getModule(0).docNo(index); }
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
      {RQ_GETDOCHIPERDOC, nullptr, nullptr}, // below: its own test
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
