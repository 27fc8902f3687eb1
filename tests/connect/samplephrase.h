// The sample base's texts as the generator writes them, for the tests that
// read them back: the generator of the fixture's base, and two words that
// stand side by side in a sample text (code page 1251).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "samplegen.h"

namespace docserver_test {

// The generator of the fixture's sample base (the sample base tool's
// modules, documents and seed: makeSampleBase), laid out in folder so that
// its documents' bodies can be read as written; null when that failed.
inline std::unique_ptr<vsSampleGenerator> sampleBaseGenerator(const std::string& folder) {
  vsSampleOptions options;
  options.modules = 2;
  options.documents = 12;
  options.seed = 31;
  auto generator = std::make_unique<vsSampleGenerator>(options);
  if (!generator->layout(folder.c_str())) return nullptr;
  return generator;
}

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
