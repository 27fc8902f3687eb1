// A text finder that keeps what it is given, for the tests of the finder and
// the hit marker: every fragment (up to a fragment limit, 0 for none, as the
// result lists apply a condition's limit) and the missing words.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/varray.h"
#include "foundation/vcodepage.h"
#include "foundation/vstream.h"
#include "foundation/vstring.h"
#include "searchcore/vsfinder.h"
#include "searchcore/vshitmarker.h"
#include "common/test_text.h"

namespace finder_test {

using test_text::cp;

// What a finder delivered.
struct Delivered {
  std::vector<std::unique_ptr<vsHitFragment>> fragments;
  std::vector<std::string> missing;
  bool finished = false;
  int32_t limit = 0;

  int32_t take(vsHitFragment* fragment) {
    fragments.emplace_back(fragment);
    return limit == 0 || int32_t(fragments.size()) < limit ? 1 : 0;
  }
  void finish(vArray* list) {
    finished = true;
    for (int32_t i = 0; i < list->getCount(); ++i)
      missing.push_back(static_cast<vString*>(list->at(i))->c_str());
    delete list;
  }
  // The positions of every fragment, one vector per fragment.
  std::vector<std::vector<int32_t>> places() const {
    std::vector<std::vector<int32_t>> out;
    for (const auto& f : fragments) out.push_back(f->positions);
    return out;
  }
};

class Finder : public vsFinder {
 public:
  Finder(int32_t flags, int32_t distance) : vsFinder(flags, distance) {}
  int32_t onFragment(vsHitFragment* fragment) override { return got.take(fragment); }
  void onFinish(vArray* missing) override { got.finish(missing); }
  Delivered got;
};

class Marker : public vsHitMarker {
 public:
  Marker(int32_t flags, int32_t distance, int32_t contextLines, uint32_t colour = 0x0000FF)
      : vsHitMarker("label", flags, distance, contextLines, colour) {}
  int32_t onFragment(vsHitFragment* fragment) override { return got.take(fragment); }
  void onFinish(vArray* missing) override { got.finish(missing); }
  Delivered got;
};

// Runs the finder over the text (code page 1251) with the words; returns
// find's result.
template <class F>
int32_t run(F& finder, const std::string& text, const std::vector<std::string>& words,
            int32_t minWords = -1) {
  for (const std::string& w : words) finder.addWord(w.c_str());
  vMemStream stream(uint32_t(text.size() + 1), 1024);
  stream.writeBlock(text.data(), uint32_t(text.size()));
  stream.seek(0);
  return finder.find(&stream, int32_t(text.size()), 7, 1001, minWords);
}

// The snippet of a fragment as text (without its closing zero byte).
inline std::string snippetOf(const vsHitFragment& fragment) {
  if (!fragment.snippet) return {};
  vMemStream& s = *fragment.snippet;
  std::string out(s.getContentSize(), '\0');
  s.seek(0);
  s.readBlock(out.data(), uint32_t(out.size()));
  s.seek(0);
  if (!out.empty() && out.back() == '\0') out.pop_back();
  return out;
}

} // namespace finder_test
