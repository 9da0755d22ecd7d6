// Export writers on a 6000 x 4000 picture: wall time per format and the peak
// memory above the input picture, next to `vips copy big.v out.jpg[Q=90]`.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "codecs/export.h"

namespace {

namespace fs = std::filesystem;
using quenlory::ExportFormat;
using quenlory::ExportOptions;

constexpr uint32_t kW = 6000, kH = 4000;

const fs::path& folder() {
  static const fs::path d = [] {
    fs::path p = fs::temp_directory_path() / "quenlory-bench-export";
    fs::create_directories(p);
    return p;
  }();
  return d;
}

// Smooth gradients with a little grain, like a photo rather than noise.
const std::vector<float>& picture() {
  // Built once and shared by the benchmarks: rows from top to bottom, four floats a pixel,
  // 96,000,000 floats in all.
  static const std::vector<float> px = [] {
    std::vector<float> v(size_t(kW) * kH * 4);
    uint32_t seed = 12345;
    for (uint32_t y = 0; y < kH; ++y)
      for (uint32_t x = 0; x < kW; ++x) {
        // Unsigned overflow wraps by definition, which this generator relies on. The next line
        // takes the top eight bits, as the low bits of such a generator repeat after short
        // periods.
        seed = seed * 1664525u + 1013904223u;
        // Maps 0 to 255 onto -0.02 to 0.02. The three colour channels of a pixel get the same
        // value, so the grain changes brightness rather than colour.
        const float grain = float(seed >> 24) / 255.0f * 0.04f - 0.02f;
        float* p = &v[(size_t(y) * kW + x) * 4];
        p[0] = 0.5f + 0.4f * std::sin(x * 0.0015f) + grain;
        p[1] = 0.5f + 0.4f * std::cos(y * 0.002f) + grain;
        // Runs from about -0.02 in the first corner to 1.02 in the last, so the writers also meet
        // values just outside 0 to 1.
        p[2] = float(x + y) / float(kW + kH) + grain;
        p[3] = 1.0f;
      }
    return v;
  }();
  return px;
}

// Finds a line such as "VmRSS:   123456 kB" and returns 123456: atol skips the blanks and stops
// before the unit. The key includes the colon. A key that is not found gives 0.
long status_kb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  return 0;
}

// Resets the peak resident size so that each format is measured alone.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void write_format(benchmark::State& state, ExportFormat format, uint8_t bits, const char* ext) {
  const auto& px = picture();
  ExportOptions o;
  o.format = format;
  o.bits = bits;
  o.quality = 90;
  const std::string path = (folder() / (std::string("out.") + ext)).string();
  double extra_mb = 0;
  for (auto _ : state) {
    // The order matters. The reset lowers the peak to the present size, then the base is read, and
    // VmHWM after the write shows how far memory rose above it. The input picture was made before
    // the loop, so it is part of the base.
    reset_peak();
    const long base = status_kb("VmRSS:");
    auto r = quenlory::exporter::write_export(path, kW, kH, px, o, false);
    if (!r) state.SkipWithError(r.error().text().c_str());
    // Keeps the largest rise over the iterations, converted from KiB to MiB.
    extra_mb = std::max(extra_mb, (status_kb("VmHWM:") - base) / 1024.0);
  }
  state.counters["peak_extra_MB"] = extra_mb;
  // One full-size float copy of the picture is 384 MB.
  state.counters["extra_copies"] = extra_mb / (px.size() * 4.0 / (1024 * 1024));
}

void BM_Jpeg90(benchmark::State& s) { write_format(s, ExportFormat::Jpeg, 8, "jpg"); }
void BM_Png8(benchmark::State& s) { write_format(s, ExportFormat::Png, 8, "png"); }
void BM_Tiff16(benchmark::State& s) { write_format(s, ExportFormat::Tiff, 16, "tif"); }
void BM_Webp(benchmark::State& s) { write_format(s, ExportFormat::Webp, 8, "webp"); }
void BM_Avif(benchmark::State& s) { write_format(s, ExportFormat::Avif, 8, "avif"); }
void BM_Jxl(benchmark::State& s) { write_format(s, ExportFormat::Jxl, 8, "jxl"); }

// The same picture through libvips: an 8-bit copy in vips' own format first.
void BM_VipsJpeg90(benchmark::State& state) {
  const fs::path big = folder() / "big.v";
  if (!fs::exists(big)) {
    ExportOptions o;
    o.format = ExportFormat::Png;
    const std::string png = (folder() / "big.png").string();
    // The || makes vips run only after the PNG was written, and a failure of either step skips the
    // benchmark.
    if (!quenlory::exporter::write_export(png, kW, kH, picture(), o, false) ||
        std::system(("vips copy '" + png + "' '" + big.string() + "'").c_str()) != 0) {
      state.SkipWithError("vips is not installed");
      return;
    }
  }
  // libvips reads [Q=90] as a save option, which matches the quality of BM_Jpeg90, and writes
  // vips.jpg. The single quotes keep the shell from taking the brackets as a pattern.
  const std::string cmd =
      "vips copy '" + big.string() + "' '" + (folder() / "vips.jpg[Q=90]").string() + "'";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("vips failed");
}

BENCHMARK(BM_Jpeg90)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
// vips runs as a child process, so only wall time covers its work; that includes starting the
// shell and the program.
BENCHMARK(BM_VipsJpeg90)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Png8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Tiff16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Webp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Avif)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Jxl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
