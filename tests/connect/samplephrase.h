// Two words that stand side by side in a sample text: the first pair of
// words of four letters or more, one blank apart, in the first numbered
// paragraph of a body of the sample generator (code page 1251). A phrase
// search over the sample module finds at least that document.
#pragma once

#include <string>
#include <vector>

#include "samplegen.h"

namespace docserver_test {

inline bool isLetter1251(unsigned char c) {
  return c >= 0xC0 || c == 0xA8 || c == 0xB8;
}

inline std::vector<std::string> adjacentWords(const std::string& body) {
  const std::string mark = "&nbsp;&nbsp;&nbsp;&nbsp;1. ";
  size_t at = body.find(mark);
  if (at == std::string::npos) return {};
  at += mark.size();
  const std::string text = body.substr(at, body.find('<', at) - at);
  std::string word;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = (unsigned char)text[i];
    if (isLetter1251(c)) {
      word += char(c);
      continue;
    }
    if (word.size() >= 4 && c == ' ') {
      std::string next;
      for (size_t k = i + 1; k < text.size() && isLetter1251((unsigned char)text[k]); ++k)
        next += text[k];
      if (next.size() >= 4) return {word, next};
    }
    word.clear();
  }
  return {};
}

// The phrase of the first body (of module 0's documents) that has one.
inline std::vector<std::string> samplePhrase(const vsSampleGenerator& generator,
                                             int32_t documents) {
  std::vector<std::string> words;
  for (int32_t i = 0; i < documents && words.empty(); ++i)
    words = adjacentWords(generator.makeBody(0, i));
  return words;
}

} // namespace docserver_test
