// Wall time and peak memory of an HDR merge of five 24-megapixel frames and a
// panorama of four 24-megapixel frames, on a procedural textured scene.
#include <benchmark/benchmark.h>
#include <tbb/parallel_for.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>

#include "merge/merge_command.h"

namespace {

using quenlory::LinearImage;

// At four floats per pixel one frame takes 384 MB, so the five HDR inputs alone need 1.92 GB.
constexpr uint32_t kW = 6000, kH = 4000;

// Hashes a grid point to a repeatable value from 0 to 1. It depends on nothing but its arguments,
// so overlapping frames see identical scenery. Unsigned arithmetic makes overflow wrap.
float lattice(int64_t x, int64_t y, uint32_t seed) {
  uint64_t h = static_cast<uint64_t>(x) * 0x9E3779B97F4A7C15ull ^
               static_cast<uint64_t>(y) * 0xC2B2AE3D27D4EB4Full ^ seed;
  h ^= h >> 31;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 29;
  // 24 bits fit a float exactly.
  return static_cast<float>(h & 0xFFFFFF) / static_cast<float>(0xFFFFFF);
}

// Fractal value noise: smooth areas with detail at every scale, like a landscape.
float scene(double x, double y, uint32_t seed) {
  float sum = 0, amp = 0.5f;
  double f = 1.0 / 512.0;
  // Cells shrink from 512 pixels to 8 over the seven octaves. The weights add up to about 1.09, so
  // the squared result can reach about 1.2.
  for (int o = 0; o < 7; ++o, f *= 2, amp *= 0.55f) {
    const double fx = x * f, fy = y * f;
    const int64_t ix = static_cast<int64_t>(std::floor(fx)),
                  iy = static_cast<int64_t>(std::floor(fy));
    const float tx = static_cast<float>(fx - ix), ty = static_cast<float>(fy - iy);
    // Smoothstep has zero slope at cell borders, which avoids visible creases; 0.25 maps to 0.156.
    const float sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
    const uint32_t s = seed + static_cast<uint32_t>(o) * 101;
    const float a = lattice(ix, iy, s), b = lattice(ix + 1, iy, s);
    const float c = lattice(ix, iy + 1, s), d = lattice(ix + 1, iy + 1, s);
    sum += amp * ((1 - sy) * ((1 - sx) * a + sx * b) + sy * ((1 - sx) * c + sx * d));
  }
  return sum * sum;
}

// A 24-megapixel frame showing the scene from column x0, exposure times k, clipped at 1.
LinearImage frame(uint32_t x0, float k) {
  LinearImage img;
  img.width = img.full_width = kW;
  img.height = img.full_height = kH;
  img.pixels.resize(size_t{kW} * kH * 4);
  // Each task writes its own row and scene() keeps no state, so no locking is needed.
  tbb::parallel_for(uint32_t{0}, kH, [&](uint32_t y) {
    for (uint32_t x = 0; x < kW; ++x) {
      float* p = &img.pixels[(size_t{y} * kW + x) * 4];
      for (uint32_t c = 0; c < 3; ++c) p[c] = std::min(k * scene(x0 + x, y, 11 + 7 * c), 1.0f);
      p[3] = 1.0f;
    }
  });
  return img;
}

// Resets the process's peak resident size, then reads it in megabytes.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }
double peak_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  // stod skips the blanks after the six-character key and stops at the unit.
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

void run(benchmark::State& state, quenlory::MergeMode mode,
         const std::vector<LinearImage>& frames) {
  // The frames already exist here, so inputs_MB is the baseline and its distance from peak_MB is
  // what the merge added.
  reset_peak();
  const double inputs = peak_mb();
  size_t pixels = 0;
  for (auto _ : state) {
    auto merged = quenlory::run_merge(mode, frames);
    if (!merged.ok()) {
      state.SkipWithError(quenlory::merge_error_text(merged.error()).c_str());
      return;
    }
    pixels = merged->image.pixels.size() / 4;
    state.SetLabel(merged->report);
  }
  state.counters["inputs_MB"] = inputs;
  state.counters["peak_MB"] = peak_mb();
  state.counters["result_MP"] = static_cast<double>(pixels) / 1e6;
}

void BM_Hdr5x24MP(benchmark::State& state) {
  std::vector<LinearImage> frames;
  // Exposures one stop apart. At 0.25 nothing clips, as 1.2 * 0.25 is 0.3; at 4 everything above
  // 0.25 does.
  for (float k : {0.25f, 0.5f, 1.0f, 2.0f, 4.0f}) frames.push_back(frame(0, k));
  run(state, quenlory::MergeMode::Hdr, frames);
}

void BM_Panorama4x24MP(benchmark::State& state) {
  std::vector<LinearImage> frames;
  // Frames start 4000 columns apart and are 6000 wide, so neighbours share 2000 columns and the
  // set spans 18000.
  for (uint32_t i = 0; i < 4; ++i) frames.push_back(frame(i * 4000, 1.0f));
  run(state, quenlory::MergeMode::Panorama, frames);
}

// Frames are drawn before the timed loop, so the single iteration covers just the merge.
BENCHMARK(BM_Hdr5x24MP)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Panorama4x24MP)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
