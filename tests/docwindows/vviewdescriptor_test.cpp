// The view descriptor's stored form against bytes written by hand from its
// table, the kinds it accepts, copies, and the request road through the
// module (only the class's own reading codes, never without a module).
#include <gtest/gtest.h>

#include <string>

#include "docwindows/vdoctextdescriptor.h"
#include "docwindows/vmoduletextdescriptor.h"
#include "docwindows_test_util.h"
#include "foundation/vstream.h"

using namespace docwindows_test;

namespace {

// Descriptors are written to byte strings and read back, copied, asked to send requests and built
// from link texts. The two stream helpers let a record be compared, or cut short, as a plain
// string. A scripted module with id 7 supplies the live module id and its source records the
// requests that get through, while descriptors built with a null module show what works without
// one.
std::string bytesOf(vStatus& s) {
  vMemStream out(64, 64);
  EXPECT_TRUE(s.put(&out));
  return std::string(reinterpret_cast<const char*>(out.getBuffer()), out.getContentSize());
}

// The write leaves the stream at its end, so it must be rewound before get reads. The descriptor
// keeps whatever state a failed read left, which the damaged records test inspects.
bool readBack(vViewDescriptor& d, const std::string& bytes) {
  vMemStream in(64, 64);
  in.writeBlock(bytes.data(), uint32_t(bytes.size()));
  in.seek(0);
  return d.get(&in);
}

// The document number goes first and the anchor second. The list is allocated here and handed to a
// descriptor's constructor; no test deletes it.
vPrmList* docParams(int32_t doc, const char* anchor) {
  auto* l = new vPrmList;
  l->add(new vPrm(doc));
  l->add(new vPrm(anchor));
  return l;
}

} // namespace

TEST(ViewDescriptor, StoredFormByHand) {
  ScriptedSource source;
  auto module = scriptedModule(source, 7);

  // No parameters, no content: module id, kind, flags 0.
  vModuleTextDescriptor bare(nullptr, vkDocText, nullptr);
  bare.setModuleId(7);
  // The explicit length 6 is needed because the record holds zero bytes, and a plain literal would
  // end after the 07. The id takes four bytes, low byte first.
  EXPECT_EQ(bytesOf(bare), std::string("\x07\x00\x00\x00\x0B\x00", 6));

  // The module's own id wins over a changed field.
  vDocTextDescriptor card(module.get(), vkDocCard, nullptr);
  card.setModuleId(99);
  EXPECT_EQ(bytesOf(card), std::string("\x07\x00\x00\x00\x0F\x00", 6));
  EXPECT_EQ(card.getModuleId(), 7);

  // Parameters [int 123, text "l5"], then a plain status as content.
  vModuleTextDescriptor full(module.get(), vkDocText, docParams(123, "l5"));
  full.createContent();
  // After the head with flags 3 comes the count 2 in four bytes. The number is type 1 and 7B 00 00
  // 00, which is 123; the text is type 0, the length 2 and the two letters without a terminator.
  // The content adds twelve zero bytes.
  const std::string expected = std::string("\x07\x00\x00\x00\x0B\x03", 6) +
                               std::string("\x02\x00\x00\x00", 4) +
                               std::string("\x01\x7B\x00\x00\x00", 5) +
                               std::string("\x00\x02\x00\x00\x00l5", 7) + std::string(12, '\0');
  EXPECT_EQ(bytesOf(full), expected);

  // It starts with no module, kind 0 and no parameters, so the values checked below can only come
  // from the bytes.
  vModuleTextDescriptor back(nullptr, 0, nullptr);
  ASSERT_TRUE(readBack(back, expected));
  EXPECT_EQ(back.getModuleId(), 7);
  EXPECT_EQ(back.getKind(), vkDocText);
  ASSERT_NE(back.getParameters(), nullptr);
  EXPECT_EQ(back.getParameters()->getInt(0), 123);
  EXPECT_NE(back.getContent(), nullptr);
  EXPECT_EQ(bytesOf(back), expected);
}

TEST(ViewDescriptor, DamagedRecordsReadAsZeroWithTheFailedPartRemoved) {
  // The record is 27 bytes: a head of 6, one number parameter of 9 and a content of 12. Cutting at
  // 10 leaves the parameter count without its entry, and dropping the last 3 bytes breaks only the
  // content, so the parameters read before it stay.
  const std::string whole = std::string("\x07\x00\x00\x00\x0B\x03", 6) +
                            std::string("\x01\x00\x00\x00\x01\x05\x00\x00\x00", 9) +
                            std::string(12, '\0');
  struct Case {
    const char* name;
    std::string bytes;
    bool ok;
    bool parameters;
    bool content;
  } cases[] = {
      {"whole", whole, true, true, true},
      {"head cut", whole.substr(0, 5), false, false, false},
      {"parameters cut", whole.substr(0, 10), false, false, false},
      {"content cut", whole.substr(0, whole.size() - 3), false, true, false},
      {"kind 55 (not a view kind)", std::string("\x07\x00\x00\x00\x37\x00", 6), false, false,
       false},
      {"kind 104", std::string("\x07\x00\x00\x00\x68\x00", 6), false, false, false},
      {"card field 160", std::string("\x07\x00\x00\x00\xA0\x00", 6), true, false, false},
  };
  for (const Case& c : cases) {
    // The descriptor is filled beforehand, so a null list or content afterwards shows that get
    // removed the old one too.
    vModuleTextDescriptor d(nullptr, vkDocText, docParams(1, ""));
    d.createContent();
    EXPECT_EQ(readBack(d, c.bytes), c.ok) << c.name;
    EXPECT_EQ(d.getParameters() != nullptr, c.parameters) << c.name;
    EXPECT_EQ(d.getContent() != nullptr, c.content) << c.name;
    // The id is checked only where the six-byte head is whole, and it must be 7 even when the kind
    // is refused.
    EXPECT_EQ(d.getModuleId(), c.bytes.size() >= 6 ? 7 : d.getModuleId()) << c.name;
    EXPECT_EQ(d.getModule(), nullptr) << c.name << ": no active module 7";
  }
}

TEST(ViewDescriptor, CopiesAreIndependentAndCarryNoContent) {
  vModuleTextDescriptor a(nullptr, vkDocText, docParams(5, "l1"));
  a.createContent();
  vModuleTextDescriptor b(a);
  EXPECT_EQ(b.getContent(), nullptr);
  EXPECT_EQ(b.renderer(), nullptr);
  b.getParameters()->add(new vPrm(int32_t(9)));
  // The original still has its two parameters after the copy gained a third, so the list itself
  // was copied, not just its pointer.
  EXPECT_EQ(a.getParameters()->getCount(), 2);
  vModuleTextDescriptor none(nullptr, vkDocText, nullptr);
  vModuleTextDescriptor noneCopy(none);
  EXPECT_EQ(noneCopy.getParameters(), nullptr);
}

TEST(ViewDescriptor, EachClassSendsOnlyItsOwnReadingCode) {
  ScriptedSource source;
  auto module = scriptedModule(source, 7);
  FakePane pane;
  vModuleTextDescriptor text(module.get(), vkDocText, docParams(1000, ""));
  vDocTextDescriptor card(module.get(), vkDocCard, docParams(1000, ""));
  vModuleTextDescriptor noModule(nullptr, vkDocText, docParams(1000, ""));

  EXPECT_TRUE(text.requestWithParams(&pane, 1));
  EXPECT_TRUE(text.requestWithParams(&pane, 1));
  // Two independent copies; the descriptor keeps its own list.
  ASSERT_EQ(source.requests.size(), 2u);
  EXPECT_NE(source.requests[0].list.get(), source.requests[1].list.get());
  EXPECT_EQ(text.getParameters()->getCount(), 2);

  EXPECT_FALSE(text.request(55, new vPrmList, &pane, 1)) << "unlock";
  EXPECT_FALSE(text.request(104, new vPrmList, &pane, 1)) << "modify cards";
  EXPECT_FALSE(card.request(vkDocText, new vPrmList, &pane, 1));
  EXPECT_TRUE(card.requestWithParams(&pane, 1));
  EXPECT_FALSE(noModule.requestWithParams(&pane, 1));
  // Two requests came from the text and one from the card; the four refused calls must leave no
  // record in the source.
  ASSERT_EQ(source.requests.size(), 3u);
  EXPECT_EQ(source.requests[2].code, uint32_t(vkDocCard));
}

TEST(ViewDescriptor, LinkTexts) {
  // "l-N" with N from 1 to 99 selects kind 150 + N, so "l-5" gives 155 and "l-99" gives 249.
  // Outside that range the text stays an ordinary anchor: 150 + 161 is 311, which would wrap to 55
  // in a byte. Characters after the digits are ignored, and a "?" ends the anchor.
  struct Case {
    const char* link;
    int32_t module;
    int32_t document;
    int kind;
    const char* anchor;
  } cases[] = {
      {"/7/123", 7, 123, vkDocText, ""},
      {"/7/123#l-5", 7, 123, 155, ""},
      {"/7/123#l40?l40", 7, 123, vkDocText, "l40"},
      {"/7/123#l-99", 7, 123, 249, ""},
      {"/7/123#l-0", 7, 123, vkDocText, "l-0"},
      {"/7/123#l-100", 7, 123, vkDocText, "l-100"},
      {"/7/123#l-161", 7, 123, vkDocText, "l-161"}, // would send 55 (unlock)
      {"/7/123#l-210", 7, 123, vkDocText, "l-210"}, // would send 104 (modify cards)
      {"/7/123#l-5x", 7, 123, 155, ""},
      {"/7/123#h12", 7, 123, vkDocText, "h12"},
  };
  for (const Case& c : cases) {
    vModuleTextDescriptor d(c.link, nullptr);
    EXPECT_EQ(d.getModuleId(), c.module) << c.link;
    EXPECT_EQ(d.getKind(), c.kind) << c.link;
    // The count is asserted before the third parameter is fetched by index below. It is 3 even for
    // a link without an anchor, so the binary parameter keeps its place.
    ASSERT_EQ(d.getParameters()->getCount(), 3) << c.link;
    EXPECT_EQ(d.documentNumber(), c.document) << c.link;
    EXPECT_STREQ(d.anchorName().c_str(), c.anchor) << c.link;
    EXPECT_EQ(d.getParameters()->getPrm(2)->getType(), vPrm::typeBinary) << c.link;
    EXPECT_EQ(d.getModule(), nullptr) << c.link << ": module 7 is not active";
  }
}
