// morphbuild: makes the Russian morphology dictionary morph.dat from a
// hunspell dictionary (Debian's hunspell-ru: ru_RU.dic and ru_RU.aff).
//
//   morphbuild <dictionary.dic> <affixes.aff> <morph.dat>
//
// Each entry of the .dic file is expanded by the suffix rules of its flags;
// the forms are upper-cased and encoded in code page 1251. The stem of an
// entry is the longest common prefix of its forms, and the rest of each form
// is its ending; the list of endings (the entry's own first, the others in
// ending order) is the entry's inflection model, and equal lists are one
// model. From these the tool builds the tables the search engine reads (see
// src/searchcore/vmorph.h for the sections), and statistics of the last three
// letters of every form give the guess records for unknown words. The result
// is compressed with zlib (window bits 15) and written through a temporary
// file that is then renamed over the target.
//
// The tool is independent of the search library on purpose: it runs during
// the build and must stay fast in sanitizer builds too.

#include "toolmain.h"
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include <unistd.h>
#include <zlib.h>

#include "foundation/vcodepage.h"

namespace {

// Code page 1251 upper case: the letters а-я and ё, and a-z.
std::string upper1251(std::string s) {
  for (char& c : s) {
    unsigned char u = (unsigned char)c;
    if (u >= 0xE0)
      u = (unsigned char)(u - 0x20);
    else if (u == 0xB8)
      u = 0xA8;
    else if (u >= 'a' && u <= 'z')
      u = (unsigned char)(u - 0x20);
    c = char(u);
  }
  return s;
}

// One position of a rule's condition: a set of bytes, or its complement.
struct CharSet {
  std::string chars;
  bool negated = false;
  bool any = false;
  bool matches(char c) const {
    if (any) return true;
    bool in = chars.find(c) != std::string::npos;
    return negated ? !in : in;
  }
};

struct Rule {
  std::string strip, add;
  std::vector<CharSet> condition; // matched against the end of the word
  bool appliesTo(const std::string& word) const {
    if (word.size() < strip.size() || word.size() < condition.size()) return false;
    if (word.compare(word.size() - strip.size(), strip.size(), strip) != 0) return false;
    size_t base = word.size() - condition.size();
    for (size_t i = 0; i < condition.size(); ++i)
      if (!condition[i].matches(word[base + i])) return false;
    return true;
  }
};

std::vector<CharSet> parseCondition(const std::string& c) {
  std::vector<CharSet> out;
  if (c == ".") return out;
  for (size_t i = 0; i < c.size(); ++i) {
    CharSet set;
    if (c[i] == '[') {
      size_t j = c.find(']', i);
      if (j == std::string::npos) j = c.size();
      std::string inside = c.substr(i + 1, j - i - 1);
      if (!inside.empty() && inside[0] == '^') {
        set.negated = true;
        inside.erase(0, 1);
      }
      set.chars = inside;
      i = j;
    } else if (c[i] == '.') {
      set.any = true;
    } else {
      set.chars = std::string(1, c[i]);
    }
    out.push_back(set);
  }
  return out;
}

std::string field(const std::string& s) {
  return s == "0" ? std::string() : s;
}

// Ending order of the dictionary: by length, then unsigned byte order.
bool endingLess(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b; // char_traits<char> compares as unsigned char
}

// Little-endian writer into a byte buffer.
struct Out {
  std::string bytes;
  void u8(uint32_t v) { bytes.push_back(char(v & 0xFF)); }
  void u16(uint32_t v) {
    u8(v);
    u8(v >> 8);
  }
  void u32(uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  }
  void raw(const std::string& s) { bytes += s; }
};

template <class T>
void packedTable(Out& out, const std::vector<std::vector<T>>& rows) {
  out.u32(uint32_t(rows.size()));
  uint32_t pos = 0;
  for (const auto& r : rows) {
    out.u32(pos);
    pos += uint32_t(r.size());
  }
  out.u32(pos);
  for (const auto& r : rows)
    for (T v : r) {
      if (sizeof(T) == 1)
        out.u8(v);
      else if (sizeof(T) == 2)
        out.u16(v);
      else
        out.u32(v);
    }
}

int fail(const char* what, const std::string& name) {
  std::fprintf(stderr, "morphbuild: %s: %s\n", what, name.c_str());
  return 1;
}

} // namespace

static int run(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: morphbuild <dictionary.dic> <affixes.aff> <morph.dat>\n");
    return 2;
  }
  const std::string dicName = argv[1], affName = argv[2], outName = argv[3];

  // ---- suffix rules, by flag
  std::map<char, std::vector<Rule>> rules;
  {
    std::ifstream aff(affName);
    if (!aff) return fail("cannot read", affName);
    std::string line;
    while (std::getline(aff, line)) {
      std::istringstream in(line);
      std::string kind, flag, strip, add, cond;
      if (!(in >> kind) || kind != "SFX" || !(in >> flag >> strip >> add)) continue;
      if (!(in >> cond)) continue; // a block header: "SFX F Y n"
      if (add == "Y" || add == "N") continue;
      size_t slash = add.find('/'); // continuation flags are not used
      if (slash != std::string::npos) add.erase(slash);
      Rule r;
      r.strip = upper1251(vToCp1251(field(strip)));
      r.add = upper1251(vToCp1251(field(add)));
      r.condition = parseCondition(upper1251(vToCp1251(cond)));
      if (flag.size() == 1) rules[flag[0]].push_back(std::move(r));
    }
  }
  if (rules.empty()) return fail("no suffix rules in", affName);

  // ---- entries -> (stem, paradigm)
  std::vector<std::string> endingText; // temporary ending ids
  std::unordered_map<std::string, uint32_t> endingId;
  auto idOf = [&](const std::string& e) {
    auto it = endingId.find(e);
    if (it != endingId.end()) return it->second;
    endingText.push_back(e);
    return endingId[e] = uint32_t(endingText.size() - 1);
  };
  idOf(std::string());                               // the empty ending always exists
  std::map<std::vector<uint32_t>, uint32_t> modelOf; // paradigm -> model number
  std::vector<std::vector<uint32_t>> paradigms;
  std::map<std::string, std::set<uint32_t>> stemModelSets;
  {
    std::ifstream dic(dicName);
    if (!dic) return fail("cannot read", dicName);
    std::string line;
    std::getline(dic, line); // the entry count
    std::vector<std::string> forms, endings;
    while (std::getline(dic, line)) {
      size_t stop = line.find_first_of("\t \r");
      if (stop != std::string::npos) line.erase(stop);
      if (line.empty()) continue;
      std::string flags;
      size_t slash = line.find('/');
      if (slash != std::string::npos) {
        flags = line.substr(slash + 1);
        line.erase(slash);
      }
      std::string word = upper1251(vToCp1251(line));
      if (word.empty() || word.find('?') != std::string::npos || word.size() > 200) continue;
      forms.assign(1, word);
      for (char f : flags) {
        auto it = rules.find(f);
        if (it == rules.end()) continue;
        for (const Rule& r : it->second)
          if (r.appliesTo(word))
            forms.push_back(word.substr(0, word.size() - r.strip.size()) + r.add);
      }
      size_t stemLength = word.size();
      for (const std::string& f : forms) {
        size_t n = 0;
        while (n < stemLength && n < f.size() && f[n] == word[n]) ++n;
        stemLength = n;
      }
      endings.clear();
      for (const std::string& f : forms) endings.push_back(f.substr(stemLength));
      if (std::any_of(endings.begin(), endings.end(),
                      [](const std::string& e) { return e.size() > 255; }))
        continue;
      // The entry's own ending first (the normal form), the rest in
      // ending order without repeats, so that equal paradigms intern.
      std::sort(endings.begin() + 1, endings.end(), endingLess);
      endings.erase(std::unique(endings.begin() + 1, endings.end()), endings.end());
      std::vector<uint32_t> paradigm;
      for (size_t i = 0; i < endings.size(); ++i)
        if (i == 0 || endings[i] != endings[0]) paradigm.push_back(idOf(endings[i]));
      auto [it, added] = modelOf.emplace(paradigm, uint32_t(paradigms.size()));
      if (added) paradigms.push_back(paradigm);
      stemModelSets[word.substr(0, stemLength)].insert(it->second);
    }
  }
  if (paradigms.size() >= 0xFFFF) return fail("too many inflection models", dicName);
  if (endingText.size() > 0xFFFF) return fail("too many endings", dicName);

  // ---- final ending indexes: by length, then byte order
  std::vector<uint32_t> order(endingText.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](uint32_t a, uint32_t b) { return endingLess(endingText[a], endingText[b]); });
  std::vector<uint16_t> finalIndex(endingText.size());
  for (uint32_t i = 0; i < order.size(); ++i) finalIndex[order[i]] = uint16_t(i);

  const uint32_t modelCount = uint32_t(paradigms.size());
  std::vector<std::vector<uint32_t>> modelForms(modelCount);
  std::vector<std::vector<uint16_t>> endingModels(endingText.size());
  for (uint32_t m = 0; m < modelCount; ++m)
    for (uint32_t e : paradigms[m]) {
      modelForms[m].push_back(finalIndex[e]);
      endingModels[finalIndex[e]].push_back(uint16_t(m)); // m ascends: rows stay sorted
    }
  for (auto& row : endingModels) row.erase(std::unique(row.begin(), row.end()), row.end());

  // ---- stems in byte order, with their models
  std::vector<std::vector<uint32_t>> stemModels;
  Out pool;
  uint32_t stemCount = 0;
  for (const auto& [stem, models] : stemModelSets) {
    pool.u8(uint32_t(stem.size()));
    pool.raw(stem);
    pool.u8(0);
    stemModels.emplace_back(models.begin(), models.end());
    ++stemCount;
  }

  // ---- length table: endings per length; its count - 1 is the longest
  size_t longest = 0;
  for (const std::string& e : endingText) longest = std::max(longest, e.size());
  std::vector<uint16_t> lengthTable(longest + 1, 0);
  for (const std::string& e : endingText)
    if (lengthTable[e.size()] < 0xFFFF) ++lengthTable[e.size()];

  // ---- guesses: for each last three letters of the forms, the (ending,
  // model) pairs that made them, counted over the dictionary
  struct PairCount {
    uint16_t ending;
    uint16_t model;
    uint32_t count;
  };
  std::map<std::string, std::map<uint32_t, uint32_t>> byTail; // tail -> (ending<<16|model) -> count
  for (const auto& [stem, models] : stemModelSets)
    for (uint32_t m : models)
      for (uint32_t e : paradigms[m]) {
        const std::string& ending = endingText[e];
        if (ending.size() > 3) continue;
        std::string form = stem + ending;
        if (form.size() < 3 || ending.size() >= form.size()) continue;
        ++byTail[form.substr(form.size() - 3)][(uint32_t(finalIndex[e]) << 16) | m];
      }
  struct GuessRecord {
    uint16_t ending;
    std::string tail;
    uint16_t model;
    uint8_t rank;
  };
  std::vector<GuessRecord> guesses;
  for (const auto& [tail, pairs] : byTail) {
    std::vector<PairCount> list;
    for (const auto& [key, count] : pairs)
      list.push_back({uint16_t(key >> 16), uint16_t(key & 0xFFFF), count});
    std::sort(list.begin(), list.end(), [](const PairCount& a, const PairCount& b) {
      return a.count != b.count     ? a.count > b.count
             : a.ending != b.ending ? a.ending < b.ending
                                    : a.model < b.model;
    });
    const PairCount best = list.front();
    if (best.count < 2) continue;
    // Candidates are tried with the empty ending first, then longest
    // ending first; the best pair must come first, so another pair joins
    // it only when the lookup reaches that pair later.
    auto lookupRank = [&](uint16_t e) -> size_t {
      return e == 0 ? 0 : 4 - endingText[order[e]].size();
    };
    std::vector<PairCount> chosen{best};
    for (size_t i = 1; i < list.size() && chosen.size() < 3; ++i) {
      const PairCount& p = list[i];
      if (p.count < 3 || p.count * 5 < best.count) break;
      if (p.ending != best.ending && lookupRank(p.ending) <= lookupRank(best.ending)) continue;
      chosen.push_back(p);
    }
    for (size_t k = 0; k < chosen.size(); ++k)
      guesses.push_back({chosen[k].ending, tail, chosen[k].model, uint8_t(k)});
  }
  // Keys ascending (ending, then tail bytes); records of one key are read
  // back in reverse file order, so the best of a key is written last. The
  // rank is the class: no guess of a tail blocks another.
  std::sort(guesses.begin(), guesses.end(), [](const GuessRecord& a, const GuessRecord& b) {
    if (a.ending != b.ending) return a.ending < b.ending;
    if (a.tail != b.tail) return a.tail < b.tail;
    return a.rank > b.rank;
  });

  // ---- the sections, in file order
  Out out;
  out.u32(0);                                            // 0 grammar codes: none
  packedTable(out, endingModels);                        // 1
  packedTable(out, stemModels);                          // 2
  packedTable(out, modelForms);                          // 3
  packedTable(out, std::vector<std::vector<uint8_t>>()); // 4 byteTable
  out.u32(uint32_t(lengthTable.size()));                 // 5 lengthTable
  for (uint16_t v : lengthTable) out.u16(v);
  out.u32(0);                      // 6 byteArray
  out.u32(uint32_t(order.size())); // 7 endings
  for (uint32_t id : order) {
    out.u8(uint32_t(endingText[id].size()));
    out.raw(endingText[id]);
  }
  out.u32(0);                           // 8 secondStrings
  out.u32(uint32_t(pool.bytes.size())); // 9 stems
  out.u32(stemCount);
  out.raw(pool.bytes);
  out.u32(uint32_t(guesses.size())); // 10 guesses, 14 bytes each
  for (const GuessRecord& g : guesses) {
    out.u16(g.ending);
    out.u32(0); // stem index: not used by the analysis
    out.u16(g.model);
    out.u16(0);
    out.u8(g.rank);
    out.raw(g.tail);
  }

  // ---- zlib (window bits 15), through a temporary file
  uLongf packedSize = compressBound(uLong(out.bytes.size()));
  std::string packed(packedSize, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                reinterpret_cast<const Bytef*>(out.bytes.data()), uLong(out.bytes.size()),
                9) != Z_OK)
    return fail("compression failed for", outName);
  packed.resize(packedSize);
  std::string temp = outName + ".tmp";
  {
    std::ofstream f(temp, std::ios::binary | std::ios::trunc);
    f.write(packed.data(), std::streamsize(packed.size()));
    if (!f.flush()) return fail("cannot write", temp);
  }
  if (std::rename(temp.c_str(), outName.c_str()) != 0) {
    std::remove(temp.c_str());
    return fail("cannot rename to", outName);
  }
  std::printf("morphbuild: %u stems, %u models, %zu endings, %zu guesses; %zu bytes (%zu packed)\n",
              stemCount, modelCount, order.size(), guesses.size(), out.bytes.size(), packed.size());
  return 0;
}

int main(int argc, char** argv) {
  return vToolMain("morphbuild", [&] { return run(argc, argv); });
}
