// Storing and reading a few thousand document texts through the document
// archive, next to raw zlib compress/uncompress of the same texts at the same
// level in the same run (compress2, memory level 8, and zlib kept and reset
// at the memory level 9 the stored form names); and the cards of an indexing
// pass (read back in batches of 512 with getMany, a new version of each
// stored in batches of 4,096 with putMany), next to raw zlib inflating the
// stored cards and deflating their new versions with the archive's codec
// settings on one thread. Prints the ratios raw time / archive time, of the
// real times and of the CPU times (the whole process's: putMany packs on
// helper threads), and the CPU time per document of each side: of each
// side's median over five rounds, the rounds of all sides in random order.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "foundation/vstream.h"
#include "foundation/vsystem.h"
#include "storage/vsdocarchive.h"

namespace {

constexpr int kTexts = 3000;

// Texts like legal documents: words of a fixed vocabulary of Cyrillic (1251)
// word forms drawn with a skewed (Zipf-like) frequency, in lines of about 70
// characters; sizes from 2 KB to 40 KB.
const std::vector<std::string>& texts() {
  static std::vector<std::string> all = [] {
    std::mt19937 rng(2026);
    std::vector<std::string> vocabulary;
    for (int i = 0; i < 4000; ++i) {
      std::string w;
      const int letters = 2 + int(rng() % 11);
      for (int k = 0; k < letters; ++k) w += char(0xE0 + rng() % 32);
      vocabulary.push_back(w);
    }
    std::vector<std::string> out;
    for (int t = 0; t < kTexts; ++t) {
      const size_t size = 2048 + rng() % (38 * 1024);
      std::string text;
      size_t line = 0;
      while (text.size() < size) {
        // Zipf-like: small indexes far more often.
        const double u = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
        const size_t index = size_t(std::pow(double(vocabulary.size()), u)) - 1;
        text += vocabulary[index % vocabulary.size()];
        line += vocabulary[index % vocabulary.size()].size() + 1;
        if (line > 70) {
          text += "\r\n";
          line = 0;
        } else {
          text += ' ';
        }
      }
      out.push_back(text);
    }
    return out;
  }();
  return all;
}

void BM_RawZlibCompressUncompress(benchmark::State& state) {
  const auto& all = texts();
  std::vector<Bytef> packed(compressBound(64 * 1024));
  std::vector<Bytef> plain(64 * 1024);
  for (auto _ : state) {
    for (const std::string& text : all) {
      uLongf n = uLongf(packed.size());
      compress2(packed.data(), &n, reinterpret_cast<const Bytef*>(text.data()), uLong(text.size()),
                6);
      uLongf m = uLongf(plain.size());
      uncompress(plain.data(), &m, packed.data(), n);
      benchmark::DoNotOptimize(m);
    }
  }
}
BENCHMARK(BM_RawZlibCompressUncompress)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The same work with the codec settings the stored form names (memory level
// 9, one deflate and one inflate stream kept and reset), so that the
// archive's cost beyond the codec shows apart from the cost of memory level
// 9 against compress2's 8.
void BM_RawZlibStoredSettings(benchmark::State& state) {
  const auto& all = texts();
  z_stream out{}, in{};
  deflateInit2(&out, 6, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY);
  inflateInit2(&in, 15);
  std::vector<Bytef> packed(compressBound(64 * 1024));
  std::vector<Bytef> plain(64 * 1024);
  for (auto _ : state) {
    for (const std::string& text : all) {
      deflateReset(&out);
      out.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
      out.avail_in = uInt(text.size());
      out.next_out = packed.data();
      out.avail_out = uInt(packed.size());
      deflate(&out, Z_FINISH);
      inflateReset(&in);
      in.next_in = packed.data();
      in.avail_in = uInt(out.total_out);
      in.next_out = plain.data();
      in.avail_out = uInt(plain.size());
      inflate(&in, Z_FINISH);
      benchmark::DoNotOptimize(in.total_out);
    }
  }
  deflateEnd(&out);
  inflateEnd(&in);
}
BENCHMARK(BM_RawZlibStoredSettings)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_ArchivePutGet(benchmark::State& state) {
  const auto& all = texts();
  char folder[] = "/tmp/vlaw-bench-XXXXXX";
  if (!mkdtemp(folder)) {
    state.SkipWithError("no scratch folder");
    return;
  }
  const std::string name = std::string(folder) + "/arxiv.ad";
  // The texts stand in streams beforehand and are read into one target, as
  // the raw side reads its texts where they are and writes into one buffer.
  std::vector<std::unique_ptr<vMemStream>> sources;
  for (const std::string& text : all) {
    sources.push_back(std::make_unique<vMemStream>(uint32_t(text.size()), 1024));
    sources.back()->writeBlock(text.data(), uint32_t(text.size()));
  }
  vMemStream target(64 * 1024, 4096);
  for (auto _ : state) {
    state.PauseTiming();
    vsDocArchive arc;
    arc.create(name.c_str(), 128, 0x500000);
    state.ResumeTiming();
    vStatus sink;
    uint32_t number = 1000;
    for (const auto& source : sources) {
      arc.put(source.get(), number, 1, &sink, vInfinite, 6);
      target.close();
      arc.get(&target, number, &sink, vInfinite);
      benchmark::DoNotOptimize(target.getContentSize());
      ++number;
    }
    if (sink.isError()) state.SkipWithError("archive error");
    state.PauseTiming();
    arc.remove(nullptr);
    state.ResumeTiming();
  }
  vRemoveFolderTree(folder);
}
BENCHMARK(BM_ArchivePutGet)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- cards

constexpr int kCards = 10000;
constexpr size_t kReadBatch = 512;
constexpr size_t kWriteBatch = 4096;

// Cards as an indexing pass meets them: a name section of a few words, then
// the same card with a [Keywords] section of a dozen weighted words.
struct Cards {
  std::vector<std::string> stored, edited;
};

const Cards& cards() {
  static Cards all = [] {
    std::mt19937 rng(22);
    // Words of 3 to 12 Cyrillic letters (1251) from a vocabulary of 3,000.
    std::vector<std::string> words(3000);
    for (std::string& w : words)
      for (int k = 0, letters = 3 + int(rng() % 10); k < letters; ++k) w += char(0xE0 + rng() % 32);
    auto someWords = [&](int n) {
      std::string out;
      for (int i = 0; i < n; ++i) out += (i ? " " : "") + words[rng() % words.size()];
      return out;
    };
    Cards c;
    for (int i = 0; i < kCards; ++i) {
      std::string card = "[DocName]\r\nCount=1\r\nValue1=" + someWords(5) + "\r\n\r\n";
      c.stored.push_back(card);
      card += "[Keywords]\r\n$Count$=" + std::to_string(200 + rng() % 900) + "\r\n";
      for (int k = 0; k < 12; ++k)
        card += someWords(1) + "=" + std::to_string(1 + rng() % 40) + "\r\n";
      c.edited.push_back(card + "\r\n");
    }
    return c;
  }();
  return all;
}

void BM_RawZlibCards(benchmark::State& state) {
  const Cards& c = cards();
  std::vector<std::vector<Bytef>> packed;
  for (const std::string& card : c.stored) {
    uLongf n = compressBound(uLong(card.size()));
    packed.emplace_back(n);
    compress2(packed.back().data(), &n, reinterpret_cast<const Bytef*>(card.data()),
              uLong(card.size()), 6);
    packed.back().resize(n);
  }
  z_stream in{}, out{};
  inflateInit(&in);
  deflateInit2(&out, 6, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY);
  std::vector<Bytef> plain(64 * 1024), deflated(64 * 1024);
  for (auto _ : state) {
    for (size_t i = 0; i < c.stored.size(); ++i) {
      inflateReset(&in);
      in.next_in = packed[i].data();
      in.avail_in = uInt(packed[i].size());
      in.next_out = plain.data();
      in.avail_out = uInt(plain.size());
      inflate(&in, Z_FINISH);
      std::string read(reinterpret_cast<const char*>(plain.data()), plain.size() - in.avail_out);
      benchmark::DoNotOptimize(read);
      deflateReset(&out);
      out.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(c.edited[i].data()));
      out.avail_in = uInt(c.edited[i].size());
      out.next_out = deflated.data();
      out.avail_out = uInt(deflated.size());
      deflate(&out, Z_FINISH);
      benchmark::DoNotOptimize(out.total_out);
    }
  }
  inflateEnd(&in);
  deflateEnd(&out);
}
BENCHMARK(BM_RawZlibCards)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ArchiveCardPass(benchmark::State& state) {
  const Cards& c = cards();
  char folder[] = "/tmp/vlaw-bench-XXXXXX";
  if (!mkdtemp(folder)) {
    state.SkipWithError("no scratch folder");
    return;
  }
  const std::string name = std::string(folder) + "/card.ad";
  auto streamsOf = [](const std::vector<std::string>& texts) {
    std::vector<std::unique_ptr<vMemStream>> streams;
    for (const std::string& text : texts) {
      streams.push_back(std::make_unique<vMemStream>(uint32_t(text.size()), 1024));
      streams.back()->writeBlock(text.data(), uint32_t(text.size()));
    }
    return streams;
  };
  const auto stored = streamsOf(c.stored);
  const auto edited = streamsOf(c.edited);
  auto itemsOf = [](const std::vector<std::unique_ptr<vMemStream>>& streams, size_t from,
                    size_t to) {
    std::vector<vsDocArchive::Item> items;
    for (size_t i = from; i < to; ++i) items.push_back({uint32_t(1000 + i), streams[i].get()});
    return items;
  };
  for (auto _ : state) {
    state.PauseTiming();
    vsDocArchive arc;
    arc.create(name.c_str(), 128, 0x500000);
    vStatus sink;
    arc.putMany(itemsOf(stored, 0, stored.size()), &sink, vInfinite);
    state.ResumeTiming();
    std::string read;
    for (size_t first = 0; first < c.stored.size(); first += kWriteBatch) {
      const size_t end = std::min(c.stored.size(), first + kWriteBatch);
      for (size_t from = first; from < end; from += kReadBatch) {
        std::vector<uint32_t> numbers;
        for (size_t i = from; i < std::min(end, from + kReadBatch); ++i)
          numbers.push_back(uint32_t(1000 + i));
        arc.getMany(
            numbers,
            [&](uint32_t, vMemStream& card) {
              read.assign(reinterpret_cast<const char*>(card.getBuffer()), card.getContentSize());
              benchmark::DoNotOptimize(read);
            },
            &sink, vInfinite);
      }
      arc.putMany(itemsOf(edited, first, end), &sink, vInfinite);
    }
    if (sink.isError()) state.SkipWithError("archive error");
    state.PauseTiming();
    arc.remove(nullptr);
    state.ResumeTiming();
  }
  vRemoveFolderTree(folder);
}
BENCHMARK(BM_ArchiveCardPass)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
  initializeInRounds(&argc, argv, 5);
  texts();
  cards();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Microseconds of CPU per document of a run (its unit is milliseconds).
  auto perDoc = [&](const char* name, int docs) { return reporter.cpu(name) * 1000.0 / docs; };
  if (reporter.need({"BM_RawZlibCompressUncompress", "BM_ArchivePutGet"}))
    std::printf(
        "archive put+get vs raw zlib (raw time / archive time): %.3f (goal >= 0.85); "
        "CPU: %.3f, per document raw %.1f us, archive %.1f us\n",
        reporter.ratio("BM_RawZlibCompressUncompress", "BM_ArchivePutGet"),
        reporter.cpuRatio("BM_RawZlibCompressUncompress", "BM_ArchivePutGet"),
        perDoc("BM_RawZlibCompressUncompress", kTexts), perDoc("BM_ArchivePutGet", kTexts));
  if (reporter.need(
          {"BM_RawZlibStoredSettings", "BM_ArchivePutGet", "BM_RawZlibCompressUncompress"}))
    std::printf(
        "archive put+get vs raw zlib at the stored form's memory level 9: %.3f; CPU: %.3f, "
        "per document raw %.1f us (memory level 9 against compress2's 8: %.3f)\n",
        reporter.ratio("BM_RawZlibStoredSettings", "BM_ArchivePutGet"),
        reporter.cpuRatio("BM_RawZlibStoredSettings", "BM_ArchivePutGet"),
        perDoc("BM_RawZlibStoredSettings", kTexts),
        reporter.ratio("BM_RawZlibCompressUncompress", "BM_RawZlibStoredSettings"));
  if (reporter.need({"BM_RawZlibCards", "BM_ArchiveCardPass"}))
    std::printf(
        "card pass, getMany+putMany vs raw zlib on one thread (raw time / archive time): "
        "%.3f; CPU: %.3f, per card raw %.2f us, archive %.2f us\n",
        reporter.ratio("BM_RawZlibCards", "BM_ArchiveCardPass"),
        reporter.cpuRatio("BM_RawZlibCards", "BM_ArchiveCardPass"),
        perDoc("BM_RawZlibCards", kCards), perDoc("BM_ArchiveCardPass", kCards));
  benchmark::Shutdown();
  return reporter.finish();
}
