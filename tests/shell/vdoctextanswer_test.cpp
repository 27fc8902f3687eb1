/*
 * Checks how a document's text is rebuilt from an answer: a size item and a further number, then
 * binary blocks whose bytes join into one zlib stream. The helpers pack a text and wrap pieces of
 * it as items, and each failing case spoils one thing in an otherwise good answer. Success must
 * give back the exact text, and failure must leave the output empty.
 */
#include "shell/vdoctextanswer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>

#include "foundation/vstatus.h"
#include "foundation/vprm.h"

namespace {

// A binary item holding a copy of bytes.
vPrm* block(const std::string& bytes) {
  // Asks for at least one byte, so an empty block still has a buffer, while the item below records
  // the true size of 0. The buffer goes to the new item and is not freed here.
  void* data = vAlloc(uint32_t(bytes.size() ? bytes.size() : 1));
  std::memcpy(data, bytes.data(), bytes.size());
  return new vPrm(data, uint32_t(bytes.size()));
}

std::string deflated(const std::string& text) {
  // compressBound gives the worst case. compress2 then stores the real length in n, and without
  // the trim below the unused zeros would travel in the last block.
  uLongf n = compressBound(uLong(text.size()));
  std::string out(n, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(text.data()),
            uLong(text.size()), 6);
  out.resize(n);
  return out;
}

TEST(DocumentTextAnswer, BlocksJoinAndUnpack) {
  const std::string text =
      "<!><HTML><BODY><P ALIGN=justify>\xCF\xF0\xE8\xEC\xE5\xF0</P></BODY></HTML>";
  const std::string packed = deflated(text);
  struct Case {
    const char* name;
    int32_t size;  // the size item
    size_t cut;    // the packed bytes given (npos: all)
    bool textItem; // a block of the wrong type
    bool ok;
  };
  const Case cases[] = {
      {"one answer in three blocks", int32_t(text.size()), std::string::npos, false, true},
      {"a size that is not the text's", int32_t(text.size()) + 1, std::string::npos, false, false},
      {"cut short", int32_t(text.size()), packed.size() / 2, false, false},
      {"a size beyond the limit", int32_t(vMostDocumentText + 1), std::string::npos, false, false},
      {"no size", 0, std::string::npos, false, false},
      {"a text among the blocks", int32_t(text.size()), std::string::npos, true, false},
  };
  for (const Case& c : cases) {
    vPrmList answer;
    answer.add(new vPrm(c.size));
    answer.add(new vPrm(int32_t(1)));
    const std::string given = packed.substr(0, c.cut);
    // The last block takes the remainder: 100 bytes split into 33, 33 and 34.
    const size_t third = given.size() / 3;
    answer.add(block(given.substr(0, third)));
    if (c.textItem) answer.add(new vPrm("text"));
    answer.add(block(given.substr(third, third)));
    answer.add(block(given.substr(2 * third)));
    // Starts filled, so a failing call has to clear it and cannot pass by leaving it untouched.
    std::string out = "old";
    EXPECT_EQ(vDocumentTextOfAnswer(answer, out), c.ok) << c.name;
    EXPECT_EQ(out, c.ok ? text : std::string()) << c.name;
  }
  vPrmList empty;
  std::string out;
  EXPECT_FALSE(vDocumentTextOfAnswer(empty, out));
}

} // namespace
