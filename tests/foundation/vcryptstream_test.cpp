#define OPENSSL_SUPPRESS_DEPRECATED 1

#include "foundation/vcryptstream.h"
#include "foundation/vstream.h"
#include "stream_test_util.h"

#include <gtest/gtest.h>

#include <openssl/des.h>

#include <string>

#include "codec_oracle.h"

namespace {

std::string hexOf(const DES_cblock& k) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (unsigned char b : k) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

// The reference: the openssl tool's single DES-CBC, zero IV, no padding, one
// whole-text pass per call, with the two keys DES_string_to_2keys derives.
struct Reference {
  std::string k1, k2;
  explicit Reference(const char* phrase) {
    DES_cblock a, b;
    DES_string_to_2keys(phrase, &a, &b);
    k1 = hexOf(a);
    k2 = hexOf(b);
  }
  static std::string pass(const std::string& data, bool encrypt, const std::string& key) {
    bool ok = false;
    std::string out = oracle::run(std::string("openssl enc ") + (encrypt ? "-e" : "-d") +
                                      " -des-cbc -nopad -iv 0000000000000000 -K " + key +
                                      " -provider legacy -provider default",
                                  data, &ok);
    EXPECT_TRUE(ok) << "openssl enc failed";
    return out;
  }
  std::string encipher(const std::string& padded) const {
    return pass(pass(pass(padded, true, k1), false, k2), true, k1);
  }
  std::string decipher(const std::string& c) const {
    return pass(pass(pass(c, false, k1), true, k2), false, k1);
  }
};

std::string encipherByWriting(const std::string& plain, const char* phrase, uint32_t piece) {
  vMemStream* sink = new vMemStream(0, 1024);
  {
    vEncStream enc(sink, phrase);
    for (size_t at = 0; at < plain.size(); at += piece) {
      uint32_t n = uint32_t(std::min<size_t>(piece, plain.size() - at));
      EXPECT_TRUE(enc.writeBlock(plain.data() + at, n));
    }
    EXPECT_EQ(enc.getPipe(), sink); // the finishing flush pads
  }
  std::string out = contentOf(*sink);
  delete sink;
  return out;
}

} // namespace

TEST(DesStream, OutputDeciphersWithOpensslAndReverse) {
  const char* phrase = "pass phrase of the journal";
  Reference ref(phrase);
  for (size_t n : {1, 5, 8, 9, 4087, 4088, 4089, 4096, 9000}) {
    std::string plain = oracle::randomBytes(n, uint32_t(n));
    // Ours -> reference: the padded text comes back, its last byte is
    // n mod 8, the filler before it has no fixed value.
    std::string c = encipherByWriting(plain, phrase, 1000);
    ASSERT_EQ(c.size(), (n / 8 + 1) * 8) << "length " << n;
    std::string padded = ref.decipher(c);
    ASSERT_EQ(padded.size(), c.size()) << "length " << n;
    EXPECT_EQ(padded.substr(0, n), plain) << "length " << n;
    EXPECT_EQ(uint8_t(padded.back()), n % 8) << "length " << n;

    // Reference -> ours, by reading and by writing.
    std::string mine = plain;
    for (size_t i = n % 8; i < 7; ++i) mine += char(0xA5);
    mine += char(n % 8);
    std::string c2 = ref.encipher(mine);
    vDecStream dec(memOf(c2), phrase);
    EXPECT_EQ(readAll(dec, 333), plain) << "length " << n;
    EXPECT_TRUE(dec.isEndOfFile()) << "length " << n;

    vMemStream* sink = new vMemStream(0, 1024);
    {
      vDecStream w(sink, phrase);
      ASSERT_TRUE(w.writeBlock(c2.data(), uint32_t(c2.size())));
      EXPECT_EQ(w.getPipe(), sink);
      EXPECT_FALSE(w.isError()) << "length " << n;
    }
    EXPECT_EQ(contentOf(*sink), plain) << "length " << n;
    delete sink;
  }
}

TEST(DesStream, PiecesReadingAndPaddingBehaviour) {
  const char* phrase = "secret";
  std::string plain = oracle::textBytes(10007, 9);
  std::string whole = encipherByWriting(plain, phrase, 100000);
  std::string bytewise = encipherByWriting(plain, phrase, 1);
  // Only the filler bytes of the padding differ: every block before the last is the same.
  ASSERT_EQ(whole.size(), bytewise.size());
  EXPECT_EQ(whole.substr(0, whole.size() - 8), bytewise.substr(0, bytewise.size() - 8));

  // Reading from an enciphering stream gives what writing gives.
  vEncStream enc(memOf(plain), phrase);
  std::string read = readAll(enc, 500);
  EXPECT_TRUE(enc.isEndOfFile());
  ASSERT_EQ(read.size(), whole.size());
  EXPECT_EQ(read.substr(0, read.size() - 8), whole.substr(0, whole.size() - 8));
  for (const std::string* c : {&whole, &bytewise, &read}) {
    vDecStream dec(memOf(*c), phrase);
    EXPECT_EQ(readAll(dec, 77), plain);
  }

  // The filler is not a fixed pattern.
  std::string a = encipherByWriting("12345", phrase, 5);
  bool differs = false;
  for (int i = 0; i < 8 && !differs; ++i) differs = encipherByWriting("12345", phrase, 5) != a;
  EXPECT_TRUE(differs);

  // 5 bytes give 8 whose deciphering ends in the byte 5; 8 give 16; empty gives empty.
  Reference ref(phrase);
  EXPECT_EQ(uint8_t(ref.decipher(a).back()), 5);
  EXPECT_EQ(encipherByWriting("12345678", phrase, 8).size(), 16u);
  EXPECT_EQ(encipherByWriting("", phrase, 1).size(), 0u);
  vEncStream emptyEnc(memOf(""), phrase);
  EXPECT_EQ(readAll(emptyEnc).size(), 0u);
  vDecStream emptyDec(memOf(""), phrase);
  EXPECT_EQ(readAll(emptyDec).size(), 0u);
  EXPECT_TRUE(emptyDec.isEndOfFile());
}

TEST(DesStream, BadInputFailsWithEncodeStatus) {
  const char* phrase = "secret";
  std::string c = encipherByWriting("some plaintext", phrase, 100);
  Reference ref(phrase);
  std::string badPad = ref.decipher(c);
  badPad.back() = char(9);
  struct Case {
    const char* name;
    std::string input;
    const char* phrase;
    int32_t value;
  };
  const Case cases[] = {
      {"12 bytes", std::string(12, 'x'), phrase, 4},
      {"pad byte above 7", ref.encipher(badPad), phrase, 9},
  };
  for (const Case& c : cases) {
    vDecStream dec(memOf(c.input), c.phrase);
    readAll(dec);
    EXPECT_EQ(dec.getCode(), uint32_t(erEncode)) << c.name;
    EXPECT_EQ(dec.getValue(), c.value) << c.name;

    vMemStream* sink = new vMemStream(0, 1024);
    vDecStream w(sink, c.phrase);
    w.writeBlock(c.input.data(), uint32_t(c.input.size()));
    EXPECT_FALSE(w.flush(-1)) << c.name;
    EXPECT_EQ(w.getCode(), uint32_t(erEncode)) << c.name;
    EXPECT_EQ(w.getValue(), c.value) << c.name;
  }
}

TEST(DesStream, IntermediateFlushesKeepTheTextWhole) {
  // A caller's flush between writes must neither drop the padding nor hand
  // on the padding of what it holds.
  const char* phrase = "k";
  std::string plain = oracle::randomBytes(64, 3);
  vMemStream* sink = new vMemStream(0, 1024);
  {
    vEncStream enc(sink, phrase);
    enc.writeBlock(plain.data(), 32);
    enc.flush(0);
    enc.writeBlock(plain.data() + 32, 32);
    enc.flush(0);
  } // destruction finishes the text (and deletes the sink)
  sink = new vMemStream(0, 1024);
  std::string c;
  {
    vEncStream enc(sink, phrase);
    enc.writeBlock(plain.data(), 32);
    enc.flush(0);
    enc.writeBlock(plain.data() + 32, 32);
    enc.flush(0);
    enc.getPipe();
    c = contentOf(*sink);
  }
  ASSERT_EQ(c.size(), 72u);
  vMemStream* out = new vMemStream(0, 1024);
  {
    vDecStream dec(out, phrase);
    dec.writeBlock(c.data(), 40);
    dec.flush(0);
    EXPECT_LE(out->getContentSize(), 32u); // the last block is held back
    dec.writeBlock(c.data() + 40, 32);
    dec.getPipe();
    EXPECT_FALSE(dec.isError());
  }
  EXPECT_EQ(contentOf(*out), plain);
  delete out;
  delete sink;
}
