// What the link index of a module base must hold, worked out from the stored
// texts with a regular expression of the test's own (not the project's
// reader): every <A HREF="/m/d#lN" ... TYPE=k> of every text, with the
// direction of its kind, the anchor label before it and the end whose text
// showed it. Shared by the search and the service tests.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace link_oracle {

// (module, document) of one end.
using End = std::pair<uint32_t, uint32_t>;
// Source end, then target end.
using Edge = std::pair<End, End>;
// (label in the target, label in the source, where seen: 0x01 source, 0x10 target).
using Pair = std::tuple<int32_t, int32_t, int32_t>;

struct Link {
  char kind = 'a';
  std::set<Pair> pairs;
  bool operator==(const Link&) const = default;
};
using Links = std::map<Edge, Link>;

// One link as written in a text.
struct Written {
  End other;
  int32_t label;       // in the other document (0 none)
  int32_t sourceLabel; // the last line anchor before it, within 2048 bytes
  char kind;
};

inline std::vector<Written> linksIn(const std::string& text) {
  static const std::regex href(R"re(<A HREF="/(\d+)/(\d+)(?:#l(\d+))?"([^>]*)>)re",
                               std::regex::icase);
  static const std::regex anchor(R"re(<A NAME="l(\d+))re", std::regex::icase);
  static const std::regex type(R"re(TYPE=(.))re", std::regex::icase);
  std::vector<Written> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), href); it != std::sregex_iterator();
       ++it) {
    const std::smatch& m = *it;
    Written w{};
    w.other = {uint32_t(std::stoul(m[1])), uint32_t(std::stoul(m[2]))};
    w.label = m[3].matched ? std::stoi(m[3]) : 0;
    std::smatch t;
    const std::string rest = m[4];
    w.kind = std::regex_search(rest, t, type) ? t.str(1)[0] : 'a';
    const size_t end = size_t(m.position(0) + m.length(0));
    const size_t from = end > 2048 ? end - 2048 : 0;
    const std::string before = text.substr(from, end - from);
    for (auto a = std::sregex_iterator(before.begin(), before.end(), anchor);
         a != std::sregex_iterator(); ++a)
      w.sourceLabel = std::stoi((*a)[1]);
    out.push_back(w);
  }
  return out;
}

// The links the index must hold for the texts of the documents that exist:
// a lower-case kind goes from the text's document to the one it names, an
// upper-case kind the other way; of the links one text writes between two
// documents, the direction of the last one written holds all their pairs.
inline Links expectedLinks(const std::map<End, std::string>& texts) {
  Links out;
  for (const auto& [self, text] : texts) {
    std::map<End, std::vector<Written>> byOther;
    for (const Written& w : linksIn(text)) {
      if (w.other.first == 0 || w.other.second == 0 || w.other == self) continue;
      byOther[w.other].push_back(w);
    }
    for (const auto& [other, written] : byOther) {
      const bool lastForward = std::islower(static_cast<unsigned char>(written.back().kind)) != 0;
      const Edge edge = lastForward ? Edge{self, other} : Edge{other, self};
      Link& link = out[edge];
      link.kind = char(written.back().kind | 0x20);
      for (const Written& w : written) {
        // In the direction of the edge: label in its target, then in its source.
        const int32_t inTarget = lastForward ? w.label : w.sourceLabel;
        const int32_t inSource = lastForward ? w.sourceLabel : w.label;
        link.pairs.insert({inTarget, inSource, lastForward ? 0x01 : 0x10});
      }
    }
  }
  return out;
}

// The documents a document links to (forward) and those linking to it
// (backward), as the index's links give them.
inline std::set<End> forward(const Links& links, End doc) {
  std::set<End> out;
  for (const auto& [edge, link] : links)
    if (edge.first == doc) out.insert(edge.second);
  return out;
}
inline std::set<End> backward(const Links& links, End doc) {
  std::set<End> out;
  for (const auto& [edge, link] : links)
    if (edge.second == doc) out.insert(edge.first);
  return out;
}

} // namespace link_oracle
