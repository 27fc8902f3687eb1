#include "foundation/vlongsetutil.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/varcstream.h"
#include "foundation/vlongset.h"
#include "foundation/vstream.h"
#include "foundation/vstring.h"

namespace {

// The members in the set's own order: item order for an array (which may be
// an order of the document store's own), ascending for a bitmap. Arrays are
// read by count, so a member 0xFFFFFFFF does not end the walk early.
std::vector<uint32_t> membersOf(vLongSet& set) {
  std::vector<uint32_t> out;
  out.reserve(size_t(set.getCount()));
  if (!set.isBitmap()) {
    const uint32_t* items = set.getItems();
    out.assign(items, items + set.getCount());
    return out;
  }
  for (uint32_t m = set.first(); m != vLongSet::none; m = set.next()) out.push_back(m);
  return out;
}

bool inCustomOrder(const vLongSet& set) {
  return !set.isBitmap() && (set.getFlags() & vLongSet::flagCustomOrder) != 0;
}

// Membership that holds for a set in an order of its own as well: contains()
// is a binary search, which such an array would answer wrongly.
class Membership {
 public:
  explicit Membership(vLongSet& set) : set_(set), custom_(inCustomOrder(set)) {
    if (custom_) {
      sorted_ = membersOf(set);
      std::sort(sorted_.begin(), sorted_.end());
    }
  }
  bool operator()(uint32_t number) const {
    if (custom_) return std::binary_search(sorted_.begin(), sorted_.end(), number);
    return number >= vLongSet::getStart() && set_.contains(number);
  }

 private:
  vLongSet& set_;
  bool custom_;
  std::vector<uint32_t> sorted_;
};

// Puts an array kept in an order of its own back in ascending order, so that
// add and remove (which insert and search in order) work on it.
void makeAscending(vLongSet& set) {
  if (!inCustomOrder(set)) return;
  uint32_t* items = set.getItems();
  std::sort(items, items + set.getCount());
  set.setCustomOrder(false);
}

} // namespace

namespace {

// The plain form of a set at least this long is tried packed.
constexpr uint32_t kPackFrom = 2048;

// The set in its smaller mode, its stored form at the start of scratch; the
// form's size, or false.
bool writePlain(vLongSet& set, vMemStream* scratch, uint32_t& size) {
  if (set.bitmapSmaller()) {
    if (!set.toBitmap()) return false;
  } else if (!set.toArray()) {
    return false;
  }
  scratch->seek(0, 0);
  if (!set.put(scratch) || scratch->isError()) return false;
  size = uint32_t(scratch->getPosition());
  return true;
}

} // namespace

bool putSetPacked(vLongSet& set, vStream* out, vStream* packer, vMemStream* scratch) {
  if (!out || !packer || !scratch) return false;
  uint32_t size = 0;
  if (!writePlain(set, scratch, size)) return false;
  uint8_t flag = 0;
  if (size >= kPackFrom) {
    scratch->seek(0, 0);
    if (!set.put(packer) || !packer->flush(-1) || packer->isError()) return false;
    const uint32_t packed = uint32_t(scratch->getPosition());
    if (packed > size) {
      scratch->seek(0, 0);
      if (!set.put(scratch) || scratch->isError()) return false;
    } else {
      flag = 1;
      size = packed;
    }
  }
  // A memory stream's buffer is its content: the first size bytes are the
  // form just written.
  return out->writeByte(flag) && out->write(scratch->getBuffer(), size);
}

vSetPacker::vSetPacker(int level, uint32_t capacity, int windowBits)
    : level(level), capacity(capacity), windowBits(windowBits), plain(new vMemStream(1024, 1024)) {}

vSetPacker::~vSetPacker() = default;

bool vSetPacker::put(vLongSet& set, vStream* out) {
  if (!out) return false;
  uint32_t size = 0;
  if (!writePlain(set, plain.get(), size)) return false;
  if (size < kPackFrom) {
    // The flag and a small set's bytes in one write (most sets of an index
    // have a few members).
    uint8_t small[256];
    if (size >= sizeof small) return out->writeByte(0) && out->write(plain->getBuffer(), size);
    small[0] = 0;
    std::memcpy(small + 1, plain->getBuffer(), size);
    return out->writeBlock(small, size + 1);
  }
  if (!packer)
    packer =
        std::make_unique<vDeflateStream>(new vMemStream(1024, 1024), level, capacity, windowBits);
  return putSetPacked(set, out, packer.get(), static_cast<vMemStream*>(packer->peekPipe()));
}

bool intersectSetOrdered(vLongSet& set, vLongSet& other) {
  if (other.getCount() >= set.getCount()) return true;
  const Membership holds(set);
  std::vector<uint32_t> kept;
  kept.reserve(size_t(other.getCount()));
  for (uint32_t m : membersOf(other)) {
    if (holds(m)) kept.push_back(m);
  }
  // A fresh array of other's member count replaces the items.
  const int32_t capacity = std::max<int32_t>(other.getCount(), 1);
  auto* block = static_cast<uint32_t*>(vAlloc(size_t(capacity) * sizeof(uint32_t)));
  if (!block) {
    set.setError(erInsufMemory, nullptr, int32_t(uint32_t(capacity) * sizeof(uint32_t)));
    return false;
  }
  std::fill(block, block + capacity, 0u);
  std::copy(kept.begin(), kept.end(), block);
  // Array mode with the custom-order flag: clear() drops every flag but the
  // in-memory one, then attach installs the new items.
  set.clear();
  set.attach(block, capacity, int32_t(kept.size()));
  set.setCustomOrder(true);
  return true;
}

vLongSet& mergeSetFiltered(vLongSet& set, vLongSet* filter, vLongSet& source) {
  makeAscending(set);
  const std::vector<uint32_t> members = membersOf(source);
  if (filter) {
    const Membership holds(*filter);
    for (uint32_t m : members) {
      if (holds(m))
        set.add(m);
      else
        set.remove(m);
    }
  } else {
    for (uint32_t m : members) set.remove(m);
  }
  set.setCustomOrder(false);
  return set;
}

namespace {

// The leading unsigned decimal number of text, as a 32-bit strtoul reads it
// (saturated at 0xFFFFFFFF); false without a digit.
bool leadingNumber(const char* text, uint32_t& value) {
  while (*text == ' ' || *text == '\t') ++text;
  if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
  uint64_t v = 0;
  for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
    v = v * 10 + uint64_t(*text - '0');
    if (v > 0xFFFFFFFFull) v = 0xFFFFFFFFull;
  }
  value = uint32_t(v);
  return true;
}

} // namespace

std::unique_ptr<vLongSet> parseNumberList(const char* text) {
  auto set = std::make_unique<vLongSet>(64, 64);
  if (!text) return set;
  const uint32_t start = vLongSet::getStart();
  vString token;
  vString all(text);
  all.setCursor(0);
  while (all.nextToken(token, ",")) {
    if (token.isEmpty()) continue;
    uint32_t first = 0;
    // A token without a leading number names nothing; numbers below the
    // process-wide start cannot be members.
    if (!leadingNumber(token.c_str(), first)) continue;
    if (first > vNumberListMax) continue;
    if (first >= start) set->add(first);
    const int32_t dash = token.findCharFrom('-');
    uint32_t last = 0;
    if (dash < 0 || !leadingNumber(token.c_str() + dash + 1, last)) continue;
    if (last > vNumberListMax) last = vNumberListMax;
    for (uint64_t n = uint64_t(first) + 1; n <= last; ++n) {
      if (n >= start) set->add(uint32_t(n));
    }
  }
  return set;
}

void formatNumberList(vString& result, vLongSet& set) {
  result.clear();
  std::vector<uint32_t> members = membersOf(set);
  if (inCustomOrder(set)) std::sort(members.begin(), members.end());
  vString run;
  for (size_t i = 0; i < members.size();) {
    size_t j = i;
    while (j + 1 < members.size() && members[j] != 0xFFFFFFFFu && members[j + 1] == members[j] + 1)
      ++j;
    if (!result.isEmpty()) result.appendChar(',');
    if (j == i)
      run.format("%u", unsigned(members[i]));
    else
      run.format("%u-%u", unsigned(members[i]), unsigned(members[j]));
    result.append(run);
    i = j + 1;
  }
}
