#include "foundation/vlinkrewrite.h"

#include <cstring>
#include <vector>

namespace {

struct Prefix {
  const char* upper;
  const char* lower;
  uint32_t length;
};

// Each prefix includes the double quote and the slash of the target.
const Prefix kPrefixes[3] = {
    {"<A HREF=\"/", "<a href=\"/", 10},
    {"<FORM ACTION=\"/", "<form action=\"/", 15},
    {"<FRAME SRC=\"/", "<frame src=\"/", 13},
};

const char kInsert[] = "koi/";
constexpr uint32_t kInsertLength = 4;

} // namespace

vLinkRewriteStream::vLinkRewriteStream(vStream* downstream, bool count)
    : vPipeStream(downstream, 0) {
  if (!count || !pipe) return;
  // Counting pass: the same matcher as reading, so that the count always
  // equals what reading inserts.
  pipe->seek(0, 0);
  std::vector<unsigned char> buf(4096);
  for (;;) {
    uint32_t n = pipe->readBlock(buf.data(), uint32_t(buf.size()));
    if (n == 0) break;
    for (uint32_t i = 0; i < n; ++i)
      if (scanByte(buf[i])) extra_ += kInsertLength;
  }
  if (pipe->isEndOfFile()) pipe->clearError();
  pipe->seek(0, 0);
  resetScan();
}

void vLinkRewriteStream::resetScan() {
  match_[0] = match_[1] = match_[2] = 0;
}

bool vLinkRewriteStream::scanByte(unsigned char b) {
  bool completed = false;
  for (int p = 0; p < 3; ++p) {
    const Prefix& x = kPrefixes[p];
    uint32_t& m = match_[p];
    if (b == static_cast<unsigned char>(x.upper[m]) || b == static_cast<unsigned char>(x.lower[m]))
      ++m;
    else
      // '<' occurs only at the start of a prefix, so a byte that breaks a
      // partial match can only begin a new one ("<<A HREF" still matches).
      m = (b == static_cast<unsigned char>(x.upper[0])) ? 1 : 0;
    if (m == x.length) completed = true;
  }
  if (completed) resetScan();
  return completed;
}

int32_t vLinkRewriteStream::getSize() {
  return pipe ? pipe->getSize() + int32_t(extra_) : 0;
}

int32_t vLinkRewriteStream::getPosition() {
  return outPos_;
}

uint32_t vLinkRewriteStream::readBlock(void* dst, uint32_t n) {
  if (!dst || n == 0) return 0;
  auto* out = static_cast<unsigned char*>(dst);
  uint32_t produced = 0;

  // Bytes left over from the previous block come first.
  if (!pending_.empty()) {
    uint32_t take = pending_.size() < n ? uint32_t(pending_.size()) : n;
    std::memcpy(out, pending_.data(), take);
    pending_.erase(0, take);
    produced = take;
  }

  if (produced < n && pipe && !isError()) {
    std::vector<unsigned char> raw(n - produced);
    uint32_t got = pipe->readBlock(raw.data(), uint32_t(raw.size()));
    auto emit = [&](unsigned char c) {
      if (produced < n)
        out[produced++] = c;
      else
        pending_.push_back(char(c));
    };
    for (uint32_t i = 0; i < got; ++i) {
      emit(raw[i]);
      if (scanByte(raw[i]))
        for (uint32_t k = 0; k < kInsertLength; ++k) emit(static_cast<unsigned char>(kInsert[k]));
    }
    // The downstream's end of data is ours only once the left-over bytes
    // are delivered.
    if (pending_.empty() || !pipe->isEndOfFile()) copyError(*pipe);
  }
  outPos_ += int32_t(produced);
  return produced;
}

int32_t vLinkRewriteStream::seek(int32_t offset, int whence) {
  if (!pipe) return -1;
  int64_t target = offset;
  if (whence == 1) target += outPos_;
  if (whence == 2) target += getSize();
  if (target < 0) {
    check(false, erSeek, nullptr, int32_t(target));
    return -1;
  }
  if (isEndOfFile()) clearError();
  if (pipe->isEndOfFile()) pipe->clearError();
  if (isError()) return -1;
  if (pipe->seek(0, 0) < 0) {
    copyError(*pipe);
    return -1;
  }
  resetScan();
  pending_.clear();
  outPos_ = 0;
  unsigned char skip[4096];
  while (outPos_ < target) {
    int64_t want = target - outPos_;
    uint32_t got =
        readBlock(skip, want < int64_t(sizeof skip) ? uint32_t(want) : uint32_t(sizeof skip));
    if (got == 0) break;
  }
  if (outPos_ != target) {
    if (isEndOfFile()) clearError();
    check(false, erSeek, nullptr, int32_t(target));
    return -1;
  }
  return outPos_;
}
