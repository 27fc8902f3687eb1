// Decoding the sample base's pictures (the generator's JPEG block schemes,
// 50 of the sizes the sample base draws) and their GIF forms in process,
// beside ImageMagick's `convert` decoding the same files to raw pixels in one
// run of the program. After the runs the ratio convert time / our time is
// printed for each format (goal: at least 1.0).
#include <benchmark/benchmark.h>

#include "bench_ratio.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "foundation/vfilestream.h"
#include "foundation/vstream.h"
#include "samplegen.h"
#include "view/vpicture.h"

namespace {

struct Fixture {
  std::string dir;
  std::vector<std::string> jpegs, gifs;
  std::string allJpegs, allGifs; // quoted paths for one convert command
};

const Fixture& fixture() {
  static const Fixture f = [] {
    Fixture f;
    char templ[] = "/tmp/vlaw-bench-picture-XXXXXX";
    f.dir = ::mkdtemp(templ);
    uint32_t seed = 2024;
    for (int i = 0; i < 50; ++i) {
      seed = seed * 1103515245u + 12345u;
      const int32_t w = 96 + 16 * int32_t((seed >> 8) % 7), h = 64 + 16 * int32_t((seed >> 16) % 5);
      std::string jpeg;
      if (!vsMakeSampleJpeg(seed, w, h, jpeg)) std::abort();
      std::string path = f.dir + "/" + std::to_string(i) + ".jpg";
      FILE* out = std::fopen(path.c_str(), "wb");
      std::fwrite(jpeg.data(), 1, jpeg.size(), out);
      std::fclose(out);
      f.jpegs.push_back(path);
      f.allJpegs += " '" + path + "'";
      // The GIF form the view engine writes for pictures of few colours.
      vFileStream in(-1, 4096);
      in.openRead(path.c_str());
      vPicture pic;
      if (!pic.load(&in, vPicture::kindJpeg)) std::abort();
      std::string gifPath = f.dir + "/" + std::to_string(i) + ".gif";
      vFileStream gif(-1, 4096);
      gif.openWrite(gifPath.c_str());
      pic.writeGif(&gif);
      gif.close();
      f.gifs.push_back(gifPath);
      f.allGifs += " '" + gifPath + "'";
    }
    return f;
  }();
  return f;
}

void decodeOurs(benchmark::State& state, const std::vector<std::string>& files) {
  int64_t pixels = 0;
  for (auto _ : state) {
    for (const std::string& path : files) {
      vFileStream in(-1, 4096);
      in.openRead(path.c_str());
      vPicture pic;
      if (!pic.load(&in)) state.SkipWithError("decode failed");
      pixels += int64_t(pic.getWidth()) * pic.getHeight();
      benchmark::DoNotOptimize(pic.getBits());
    }
  }
  state.counters["pixels/s"] = benchmark::Counter(double(pixels), benchmark::Counter::kIsRate);
}

void decodeConvert(benchmark::State& state, const std::string& files) {
  const std::string command = "convert" + files + " -depth 8 rgb:- > /dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("convert failed");
}

void BM_OursJpeg(benchmark::State& state) {
  decodeOurs(state, fixture().jpegs);
}
void BM_ConvertJpeg(benchmark::State& state) {
  decodeConvert(state, fixture().allJpegs);
}
void BM_OursGif(benchmark::State& state) {
  decodeOurs(state, fixture().gifs);
}
void BM_ConvertGif(benchmark::State& state) {
  decodeConvert(state, fixture().allGifs);
}
BENCHMARK(BM_OursJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursGif)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertGif)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("\nconvert time / our time for 50 pictures (goal >= 1.0):\n");
  for (const char* format : {"Jpeg", "Gif"}) {
    const std::string peer = std::string("BM_Convert") + format,
                      ours = std::string("BM_Ours") + format;
    if (reporter.need({peer, ours}))
      std::printf("  %-4s %.2f\n", format, reporter.ratio(peer, ours));
  }
  std::system(("rm -rf '" + fixture().dir + "'").c_str());
  return reporter.finish();
}
