// The links the sample base's texts write between documents of its first
// module, read from the generator's bodies with a regular expression of the
// tests' own, and the link type names of the sample description, written out
// here: what the navigator must show on the real base.
#pragma once

#include <cctype>
#include <cstdint>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>

#include "samplegen.h"

namespace sample_links {

// The sample description's link types by the letter a text gives them: the
// forward name and the back name.
inline const std::map<char, std::pair<std::string, std::string>>& captions() {
  static const std::map<char, std::pair<std::string, std::string>> names = {
      {'a', {"ссылается на", "упоминается в"}},
      {'b', {"изменяет", "изменяется документом"}},
      {'c', {"отменяет", "отменяется документом"}},
  };
  return names;
}

// The documents of module 1 a body names, each with the letters of its
// links there, in lower case: the sample's texts hold the links of the
// document that cites, amends or repeals.
inline std::map<uint32_t, std::set<char>> namedInModule1(const std::string& body) {
  static const std::regex href(R"re(<A HREF="/(\d+)/(\d+)[^"]*"[^>]*TYPE=(.))re");
  std::map<uint32_t, std::set<char>> out;
  for (auto it = std::sregex_iterator(body.begin(), body.end(), href); it != std::sregex_iterator();
       ++it)
    if ((*it)[1] == "1")
      out[uint32_t(std::stoul((*it)[2]))].insert(
          char(std::tolower(static_cast<unsigned char>((*it).str(3)[0]))));
  return out;
}

// Written links between documents of module 1: source -> target -> the one
// letter its links there carry. A target named with two letters is left out
// (the link index keeps one link per pair of documents, of the last letter).
inline std::map<uint32_t, std::map<uint32_t, char>> written(const vsSampleGenerator& generator) {
  const vsSampleModule& law = generator.getModule(0);
  std::map<uint32_t, std::map<uint32_t, char>> out;
  for (int32_t i = 0; i < law.documents; ++i)
    for (const auto& [target, kinds] : namedInModule1(generator.makeBody(0, i)))
      if (kinds.size() == 1 && target != law.docNo(i)) out[law.docNo(i)][target] = *kinds.begin();
  return out;
}

} // namespace sample_links
