// The corpus of the word-index benchmarks: the fortunes of Debian's
// fortunes-ru, one document per fortune, split into index words once (code
// page 1251 upper case for us, UTF-8 lower case for the peers), and a fixed
// list of query words (every 50th by frequency: frequent and rare ones).
#pragma once

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "foundation/vcodepage.h"
#include "foundation/vstring.h"
#include "searchcore/vswordtokenizer.h"

namespace bench_corpus {

struct Corpus {
  std::vector<std::string> cp1251;  // per document: its words, blank-separated
  std::vector<std::string> utf8;    // the same words in UTF-8, lower case for Xapian
  std::vector<std::string> queries; // fixed list: 1251 upper case
  size_t words = 0;
};

inline const Corpus& corpus() {
  static const Corpus c = [] {
    Corpus k;
    const char* dirName = "/usr/share/games/fortunes/ru";
    std::vector<std::string> files;
    if (DIR* d = opendir(dirName)) {
      while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n[0] != '.' && n.find('.') == std::string::npos)
          files.push_back(std::string(dirName) + "/" + n);
      }
      closedir(d);
    }
    std::sort(files.begin(), files.end());
    std::map<std::string, int> freq;
    for (const std::string& f : files) {
      std::ifstream in(f);
      std::string line, cur;
      auto flush = [&] {
        if (cur.empty()) return;
        std::string text = vToCp1251(cur);
        vsWordTokenizer t(text.data(), 0, 3, vsDefaultSeparators());
        std::string a, u;
        while (char* w = t.nextWord()) {
          a += w;
          a += ' ';
          std::string lower(w);
          for (char& ch : lower) ch = char(vCharLower(uint8_t(ch)));
          u += vFromCp1251(lower) + ' ';
          ++freq[w];
          ++k.words;
        }
        k.cp1251.push_back(a);
        k.utf8.push_back(u);
        cur.clear();
      };
      while (std::getline(in, line)) {
        if (line == "%")
          flush();
        else
          cur += line + "\n";
      }
      flush();
    }
    // Every 50th word by frequency rank: frequent and rare ones.
    std::vector<std::pair<int, std::string>> ranked;
    for (auto& [w, n] : freq) ranked.push_back({-n, w});
    std::sort(ranked.begin(), ranked.end());
    for (size_t i = 0; i < ranked.size() && k.queries.size() < 200; i += 50)
      k.queries.push_back(ranked[i].second);
    return k;
  }();
  return c;
}

} // namespace bench_corpus
