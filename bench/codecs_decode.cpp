// Decode speed of the picture library: a 6000 x 4000 JPEG at 2560 px and at
// full size, 480-px thumbnails, and the import probe over 1,000 JPEGs.
// Fixtures are made once by ImageMagick and exiftool under the temporary folder.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>

#include "codecs/decode.h"
#include "codecs/probe.h"

namespace {

namespace fs = std::filesystem;

// Makes the pictures on the first call and returns the same folder afterwards. Each file is made
// only if it is missing, so later runs start quickly. Callers ask for it before their timing
// loops.
const fs::path& fixtures() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / "quenlory-bench-codecs";
    fs::create_directories(d / "folder");
    const fs::path big = d / "big.jpg";
    if (!fs::exists(big)) {
      const std::string cmd =
          "convert -size 6000x4000 plasma:fractal -seed 7 -quality 90 '" + big.string() +
          "' && exiftool -q -overwrite_original -DateTimeOriginal='2024:01:02 03:04:05' '" +
          big.string() + "'";
      if (std::system(cmd.c_str()) != 0) std::abort();
    }
    const fs::path one = d / "folder" / "0000.jpg";
    if (!fs::exists(one)) {
      // The # makes exiftool take 6 as the raw orientation value, a quarter turn. The stored 1200
      // x 800 picture is therefore shown as 800 x 1200, which the probe benchmark relies on.
      const std::string cmd =
          "convert -size 1200x800 plasma:fractal -seed 3 -quality 85 '" + one.string() +
          "' && exiftool -q -overwrite_original -DateTimeOriginal='2024:01:02 03:04:05' "
          "-Orientation#=6 '" +
          one.string() + "'";
      if (std::system(cmd.c_str()) != 0) std::abort();
    }
    // Starts at 1 because 0000.jpg is the original; together they make 1,000 files.
    for (int i = 1; i < 1000; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "%04d.jpg", i);
      if (!fs::exists(d / "folder" / name)) fs::copy_file(one, d / "folder" / name);
    }
    return d;
  }();
  return dir;
}

// Linux gives ru_maxrss in KiB, hence the division by 1024. It is the peak of the whole process
// and does not fall, so a benchmark also shows the peak of those run before it. Run one alone to
// see its own figure.
void peak_memory(benchmark::State& state) {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  state.counters["peak_rss_MB"] = double(ru.ru_maxrss) / 1024.0;
}

void BM_DecodeJpeg2560(benchmark::State& state) {
  const fs::path big = fixtures() / "big.jpg";
  for (auto _ : state) {
    auto im = quenlory::decode_photo(big, 2560);
    if (!im) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(im);
  }
  peak_memory(state);
}
BENCHMARK(BM_DecodeJpeg2560)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodeJpegFull(benchmark::State& state) {
  const fs::path big = fixtures() / "big.jpg";
  for (auto _ : state) {
    // Without a size argument the full 6000 x 4000 picture is decoded, for comparison with the
    // 2560 px case.
    auto im = quenlory::decode_photo(big);
    if (!im) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(im);
  }
  peak_memory(state);
}
BENCHMARK(BM_DecodeJpegFull)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Thumbnail480(benchmark::State& state) {
  const fs::path big = fixtures() / "big.jpg";
  for (auto _ : state) {
    auto th = quenlory::decode_thumbnail(big, 480);
    if (!th) state.SkipWithError("thumbnail failed");
    benchmark::DoNotOptimize(th);
  }
  peak_memory(state);
}
BENCHMARK(BM_Thumbnail480)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Probe1000Jpegs(benchmark::State& state) {
  std::vector<fs::path> files;
  // The folder is listed once outside the timing, so the loop measures the probes and not the
  // directory walk.
  for (const auto& e : fs::directory_iterator(fixtures() / "folder")) files.push_back(e.path());
  for (auto _ : state) {
    uint64_t sum = 0;
    for (const auto& f : files) sum += quenlory::probe_file(f).width;
    // Each upright picture is 800 wide, so 1,000 files must add up to 800,000. A probe that failed
    // with width 0, or ignored the orientation and gave 1200, would change the sum.
    if (sum != 800ull * files.size()) state.SkipWithError("probe failed");
    benchmark::DoNotOptimize(sum);
  }
  peak_memory(state);
}
BENCHMARK(BM_Probe1000Jpegs)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
