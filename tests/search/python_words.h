// Index words of texts as Python's own regular expressions split them, for
// tests that hold a word index against an oracle that shares none of its code:
// the texts go to a file, a small Python script splits each the way module
// indexing does (markup and entities skipped, runs of letters, upper case,
// Latin look-alikes folded and words with other Latin letters dropped, 3 to 23
// characters) and prints every word once per document.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "storage/vsdocstore_fixture.h"

namespace search_test {

// One text to split: the document, the index kind (3 names, 4 texts), the
// code page 1251 bytes.
struct PythonText {
  uint32_t doc;
  int32_t kind;
  std::string text;
};
// One word of a document's text, code page 1251.
struct PythonWord {
  uint32_t doc;
  int32_t kind;
  std::string word;
};

// Input: records of u32 document, u32 kind, u32 length, the bytes. Output:
// "document kind hex-word" lines.
inline const char* const kPythonSplitter = R"PY(
import re, struct, sys
data = open(sys.argv[1], 'rb').read()
fold = str.maketrans('ETOPAHKXCBM\u0401\u0451', '\u0415\u0422\u041e\u0420\u0410\u041d\u041a\u0425\u0421\u0412\u041c\u0415\u0435')
word = re.compile('[A-Za-z\u2122\u0401\u0451\u0410-\u044f]+')
out = []
pos = 0
while pos < len(data):
    doc, kind, n = struct.unpack_from('<III', data, pos)
    pos += 12
    text = data[pos:pos + n].decode('cp1251', errors='replace')
    pos += n
    text = re.sub(r'<[^>]*>', ' ', text)
    text = re.sub(r'&[^;]*;', ' ', text)
    seen = set()
    for w in word.findall(text):
        w = w.upper()
        if len(w) < 3:
            continue
        w = w.translate(fold)
        if re.search('[A-Za-z]', w):
            continue
        w = w[:23]
        if w not in seen:
            seen.add(w)
            out.append('%d %d %s' % (doc, kind, w.encode('cp1251').hex()))
sys.stdout.write('\n'.join(out) + '\n')
)PY";

// Splits the texts with Python; scratch files go into folder.
inline std::vector<PythonWord> pythonWords(const std::string& folder,
                                           const std::vector<PythonText>& texts) {
  const std::string input = folder + "/texts.bin";
  {
    std::ofstream out(input, std::ios::binary);
    auto put32 = [&](uint32_t v) {
      for (int b = 0; b < 4; ++b) out.put(char(v >> (8 * b)));
    };
    for (const PythonText& t : texts) {
      put32(t.doc);
      put32(uint32_t(t.kind));
      put32(uint32_t(t.text.size()));
      out << t.text;
    }
  }
  const std::string script = folder + "/split.py";
  storage_test::writeFile(script, kPythonSplitter);
  std::string lines;
  EXPECT_EQ(storage_test::runCommand("/usr/bin/python3 '" + script + "' '" + input + "'", lines),
            0);
  std::vector<PythonWord> words;
  std::istringstream in(lines);
  uint32_t doc;
  int32_t kind;
  std::string hex;
  while (in >> doc >> kind >> hex) {
    std::string word;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
      word += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    words.push_back({doc, kind, word});
  }
  return words;
}

} // namespace search_test
