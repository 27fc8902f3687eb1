// The module state file's reader over any bytes, following the flags as the
// comparison does: header, core pairs and document set, archive pairs and
// text set, index figures. Nothing may crash or hang; what was read, written
// again and read back, gives the same values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "foundation/vlongset.h"
#include "foundation/vstream.h"
#include "foundation/vstring.h"
#include "service/vsmodulestate.h"

namespace {

struct State {
  vString description;
  int32_t flags = 0;
  uint32_t highest[2] = {0, 0};
  std::vector<std::pair<uint32_t, uint32_t>> pairs[2];
  std::vector<uint8_t> sets[2]; // each set in its stored form
  bool present[2] = {false, false};
  vsIndexFigures figures[2];
  bool complete = false;
};

std::vector<uint8_t> stored(vLongSet& set) {
  vMemStream out;
  if (!set.put(&out)) std::abort();
  return std::vector<uint8_t>(out.getBuffer(), out.getBuffer() + out.getContentSize());
}

State read(vStream* in) {
  State s;
  vsModuleStateReader reader(in);
  if (!reader.header(s.description, s.flags)) return s;
  for (int k = 0; k < 2; ++k) {
    if (s.flags & (k == 0 ? vsStateCore : vsStateArchive)) {
      // Pairs up to a number 0 are what the file says; a 0 ends the section.
      if (!reader.pairs(s.highest[k], [&](uint32_t n, uint32_t v) {
            s.pairs[k].emplace_back(n, v);
            return s.pairs[k].size() < 100000;
          }))
        return s;
    }
    vLongSet set(64, 64);
    if (!reader.set(set)) return s;
    s.sets[k] = stored(set);
  }
  if (s.flags & vsStateIndexes)
    for (int k = 0; k < 2; ++k)
      if (!reader.index(s.present[k], s.figures[k])) return s;
  s.complete = true;
  return s;
}

void write(const State& s, vStream* out) {
  vsModuleStateWriter writer(out);
  if (!writer.header(s.description.c_str(), s.flags)) std::abort();
  for (int k = 0; k < 2; ++k) {
    if (s.flags & (k == 0 ? vsStateCore : vsStateArchive)) {
      // A highest number of 0 says that no pairs follow.
      if (!writer.highest(s.highest[k])) std::abort();
      if (s.highest[k] != 0) {
        for (const auto& [n, v] : s.pairs[k])
          if (!writer.pair(n, v)) std::abort();
        if (!writer.endPairs()) std::abort();
      }
    }
    vMemStream in;
    in.writeBlock(s.sets[k].data(), uint32_t(s.sets[k].size()));
    in.seek(0);
    vLongSet set(64, 64);
    if (!set.get(&in) || !writer.set(set)) std::abort();
  }
  if (s.flags & vsStateIndexes)
    for (int k = 0; k < 2; ++k)
      if (!writer.index(s.present[k] ? &s.figures[k] : nullptr)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  vMemStream in;
  in.writeBlock(data, uint32_t(size));
  in.seek(0);
  const State first = read(&in);
  if (!first.complete) return 0;
  vMemStream again;
  write(first, &again);
  again.seek(0);
  const State second = read(&again);
  if (!second.complete || second.description != first.description || second.flags != first.flags)
    std::abort();
  for (int k = 0; k < 2; ++k)
    if (second.pairs[k] != first.pairs[k] || second.sets[k] != first.sets[k] ||
        second.present[k] != first.present[k] ||
        (first.present[k] &&
         std::memcmp(&second.figures[k], &first.figures[k], sizeof(vsIndexFigures)) != 0))
      std::abort();
  return 0;
}
