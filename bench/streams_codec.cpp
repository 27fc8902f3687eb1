// The compression and DES coding streams against the raw library calls doing
// the same work on the same data in the same run: zlib's deflate/inflate with
// a 4096-byte output buffer, and three whole-text DES-CBC passes of libcrypto.
// After the runs, the ratio stream time / raw time is printed for each pair.
#define OPENSSL_SUPPRESS_DEPRECATED 1

#include "foundation/varcstream.h"
#include "foundation/vcryptstream.h"
#include "foundation/vstream.h"

#include <benchmark/benchmark.h>

#include "bench_ratio.h"

#include <openssl/des.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

const size_t kSize = 1 << 20;

// Text-like data: words of a legal text with numbers, compresses about 4:1.
const std::string& plainText() {
  static const std::string text = [] {
    static const char* words[] = {"the ", "federal ", "law ",     "article ", "of ",    "decree ",
                                  "N ",   "1998 ",    "amended ", "by ",      "order ", "\r\n"};
    std::string s;
    // The fixed seed gives the same text in every run. The first step makes x = 1103527590: x >>
    // 16 is 16838, and 16838 % 12 = 2 picks "law "; x >> 8 leaves 4 modulo 5, so no number
    // follows.
    unsigned x = 1;
    while (s.size() < kSize) {
      x = x * 1103515245u + 12345u;
      s += words[(x >> 16) % 12];
      if ((x >> 8) % 5 == 0) s += std::to_string(x % 1000) + " ";
    }
    // The last word may run past kSize. The cut makes the length exact, and the inflate benchmarks
    // size their output buffers by it.
    s.resize(kSize);
    return s;
  }();
  return text;
}

std::string rawDeflate(const std::string& in) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY);
  std::string out;
  unsigned char buf[4096];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = uInt(in.size());
  int ret;
  do {
    z.next_out = buf;
    z.avail_out = sizeof buf;
    // All the input is present, so Z_FINISH is given from the first call. Z_OK then means the
    // buffer filled up with output still to come; Z_STREAM_END or an error ends the loop. If
    // avail_out comes back as 1000, 3096 bytes are appended.
    ret = deflate(&z, Z_FINISH);
    out.append(reinterpret_cast<char*>(buf), sizeof buf - z.avail_out);
  } while (ret == Z_OK);
  deflateEnd(&z);
  return out;
}

// Packed by zlib directly and not by the stream, so both inflate benchmarks unpack the same bytes.
const std::string& packedText() {
  static const std::string packed = rawDeflate(plainText());
  return packed;
}

void BM_DeflateStream(benchmark::State& state) {
  const std::string& in = plainText();
  for (auto _ : state) {
    vMemStream* sink = new vMemStream(uint32_t(in.size() / 2), 1 << 16);
    {
      // Level 6, the 4096-byte buffer and window bits 15 match rawDeflate. The inner block ends
      // def before sink is read and deleted, so its destructor runs while the sink still exists.
      vDeflateStream def(sink, 6, 4096, 15);
      def.writeBlock(in.data(), uint32_t(in.size()));
      def.getPipe();
    }
    benchmark::DoNotOptimize(sink->getBuffer());
    delete sink;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}
BENCHMARK(BM_DeflateStream)->Unit(benchmark::kMillisecond);

void BM_RawDeflate(benchmark::State& state) {
  const std::string& in = plainText();
  for (auto _ : state) {
    std::string out = rawDeflate(in);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}
BENCHMARK(BM_RawDeflate)->Unit(benchmark::kMillisecond);

void BM_InflateStream(benchmark::State& state) {
  const std::string& packed = packedText();
  std::vector<char> out(kSize);
  for (auto _ : state) {
    void* block = vAlloc(packed.size());
    std::memcpy(block, packed.data(), packed.size());
    vInflateStream inf(new vMemStream(block, uint32_t(packed.size()), 0), 4096, 15);
    size_t total = 0;
    // A read may give less than asked, so the loop goes on until 0 or a full buffer. Each request
    // is only for the room left: after 1000000 bytes, 48576 more.
    while (uint32_t got = inf.readBlock(out.data() + total, uint32_t(out.size() - total))) {
      total += got;
      if (total == out.size()) break;
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}
BENCHMARK(BM_InflateStream)->Unit(benchmark::kMillisecond);

void BM_RawInflate(benchmark::State& state) {
  const std::string& packed = packedText();
  std::vector<char> out(kSize);
  for (auto _ : state) {
    // The same work as the stream: input copied into place, then inflated
    // from a 4096-byte input buffer.
    std::vector<char> copy(packed.begin(), packed.end());
    z_stream z{};
    inflateInit2(&z, 15);
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    size_t at = 0;
    int ret = Z_OK;
    while (ret == Z_OK) {
      size_t n = std::min<size_t>(4096, copy.size() - at);
      z.next_in = reinterpret_cast<Bytef*>(copy.data() + at);
      z.avail_in = uInt(n);
      ret = inflate(&z, Z_NO_FLUSH);
      // Only the bytes inflate took are counted; the rest are offered again in the next round.
      // With n = 4096 and 96 left over, at moves by 4000.
      at += n - z.avail_in;
    }
    inflateEnd(&z);
    benchmark::DoNotOptimize(z.total_out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}
BENCHMARK(BM_RawInflate)->Unit(benchmark::kMillisecond);

void BM_EncStream(benchmark::State& state) {
  const std::string& in = plainText();
  for (auto _ : state) {
    vMemStream* sink = new vMemStream(uint32_t(in.size() + 16), 1 << 16);
    {
      vEncStream enc(sink, "pass phrase");
      enc.writeBlock(in.data(), uint32_t(in.size()));
      enc.getPipe();
    }
    benchmark::DoNotOptimize(sink->getBuffer());
    delete sink;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}
BENCHMARK(BM_EncStream)->Unit(benchmark::kMillisecond);

void BM_RawDes3Pass(benchmark::State& state) {
  const std::string& in = plainText();
  for (auto _ : state) {
    // Key derivation, padding and three whole-text CBC passes, as the stream does.
    DES_cblock a, b;
    DES_key_schedule k1, k2;
    DES_string_to_2keys("pass phrase", &a, &b);
    DES_set_key_unchecked(&a, &k1);
    DES_set_key_unchecked(&b, &k2);
    std::vector<unsigned char> buf(in.begin(), in.end());
    // The padding adds 1 to 8 bytes, and the last byte tells how many bytes of the final block are
    // text. With m = 3, four 0x5A bytes and the count 3 fill the block; with m = 0, as for kSize,
    // a whole block of seven 0x5A bytes and a 0 is added.
    const size_t m = buf.size() % 8;
    for (size_t i = m; i < 7; ++i) buf.push_back(0x5A);
    buf.push_back(static_cast<unsigned char>(m));
    DES_cblock iv;
    std::memset(iv, 0, 8);
    DES_ncbc_encrypt(buf.data(), buf.data(), long(buf.size()), &k1, &iv, DES_ENCRYPT);
    // DES_ncbc_encrypt leaves its chaining value in iv, so iv is cleared before each pass;
    // otherwise this pass would chain on from the one before.
    std::memset(iv, 0, 8);
    // Each pass covers the whole text before the next begins, so the chaining lies inside each
    // pass and not around the three together, as it does in DES-EDE-CBC.
    DES_ncbc_encrypt(buf.data(), buf.data(), long(buf.size()), &k2, &iv, DES_DECRYPT);
    std::memset(iv, 0, 8);
    DES_ncbc_encrypt(buf.data(), buf.data(), long(buf.size()), &k1, &iv, DES_ENCRYPT);
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}
BENCHMARK(BM_RawDes3Pass)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // The names must match the benchmarks registered above, as the reporter is asked by name. The
  // stream stands first, so a printed 1.25 means it took a quarter longer than the raw calls.
  const std::pair<const char*, const char*> pairs[] = {
      {"BM_DeflateStream", "BM_RawDeflate"},
      {"BM_InflateStream", "BM_RawInflate"},
      {"BM_EncStream", "BM_RawDes3Pass"},
  };
  std::printf("\nstream / raw library time (1.00 = no overhead):\n");
  for (const auto& [mine, raw] : pairs) {
    if (reporter.need({mine, raw}))
      std::printf("  %-18s / %-16s = %.2f\n", mine, raw, reporter.ratio(mine, raw));
  }
  return reporter.finish();
}
