// Object erasing on a 6000 x 4000 scene drawn by ImageMagick: the erase mask
// of 600 strokes at 4096 x 2731 (long hand-drawn strokes, and the strokes of
// found spots), the 60 dabs of 60 found spots (all filled
// locally), and one round mark 1280 pixels across through the tiny
// inpainting model with its refinement tiles, with the texture transfer's
// share of that run and the peak memory.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

#include "ai/erase.h"
#include "ai/inpaint.h"
#include "ai/inpaint_texture.h"
#include "ai/spots_marks.h"
#include "ai_bench.h"
#include "codecs/patch.h"

namespace {

using namespace quenlory;
using namespace quenlory::ai;

constexpr uint32_t kMaskW = 4096, kMaskH = 2731;

const bench::AiFixture& fixture() {
  static const bench::AiFixture f = bench::make_fixture(
      "lama", "lama.onnx",
      "-size 6000x4000 gradient:'#6a8a5a'-'#c8d4a8' -seed 3 -attenuate 0.4 +noise Gaussian "
      "-blur 0x1 -fill '#202020' -draw 'circle 3000,2000 3600,2000' -depth 8",
      6000);
  return f;
}

Stroke stroke(std::vector<std::vector<float>> points, float size) {
  return Stroke{std::move(points), size, 0.5f, 1.0f, std::nullopt};
}

// 500 dabs and 100 strokes of 20 points across the frame.
std::vector<Stroke> six_hundred() {
  std::vector<Stroke> out;
  for (int k = 0; k < 500; ++k)
    out.push_back(stroke({{float(k % 25) / 25 + 0.02f, float(k / 25) / 20 + 0.02f}}, 0.007f));
  for (int k = 0; k < 100; ++k) {
    std::vector<std::vector<float>> points;
    for (int i = 0; i < 20; ++i)
      points.push_back({0.05f + 0.045f * float(i), 0.01f * float(k) + 0.002f * float(i % 3)});
    out.push_back(stroke(std::move(points), 0.006f));
  }
  return out;
}

void BM_StrokeMaskLong(benchmark::State& state) {
  const std::vector<Stroke> strokes = six_hundred();
  for (auto _ : state) benchmark::DoNotOptimize(erase::stroke_mask(strokes, kMaskW, kMaskH));
}
BENCHMARK(BM_StrokeMaskLong)->Unit(benchmark::kMillisecond);

// The most strokes found spots give: 500 dust dabs and 100 line pieces of
// 180 pixels on a 2000 x 1333 spot map.
void BM_StrokeMaskFoundSpots(benchmark::State& state) {
  GrayMap dust{std::vector<uint8_t>(size_t(2000) * 1333, 0), 2000, 1333};
  GrayMap wires = dust;
  for (int k = 0; k < 500; ++k) {
    const int cx = 40 + (k % 25) * 78, cy = 40 + (k / 25) * 62;
    for (int y = cy - 3; y <= cy + 3; ++y)
      for (int x = cx - 3; x <= cx + 3; ++x) dust.data[size_t(y) * 2000 + x] = 255;
  }
  for (int k = 0; k < 100; ++k)
    for (int x = 0; x < 180; ++x)
      for (int t = 0; t < 5; ++t)
        wires.data[size_t(20 + (k / 10) * 130 + x / 20 + t) * 2000 + 20 + (k % 10) * 196 + x] = 255;
  std::vector<Stroke> strokes = spots_marks::strokes_of(dust, false);
  for (Stroke& s : spots_marks::strokes_of(wires, true)) strokes.push_back(std::move(s));
  for (auto _ : state) benchmark::DoNotOptimize(erase::stroke_mask(strokes, kMaskW, kMaskH));
  state.counters["strokes"] = double(strokes.size());
}
BENCHMARK(BM_StrokeMaskFoundSpots)->Unit(benchmark::kMillisecond);

void BM_InpaintFoundSpots(benchmark::State& state) {
  const bench::AiFixture& f = fixture();
  if (!f.ok) return state.SkipWithError("no runtime, python3-onnx or ImageMagick");
  // A dust map at the working size with 60 spots of 7 x 7 pixels.
  GrayMap dust{std::vector<uint8_t>(size_t(2000) * 1333, 0), 2000, 1333};
  for (int k = 0; k < 60; ++k) {
    const int cx = 100 + (k % 10) * 180, cy = 100 + (k / 10) * 200;
    for (int y = cy - 3; y <= cy + 3; ++y)
      for (int x = cx - 3; x <= cx + 3; ++x) dust.data[size_t(y) * 2000 + x] = 255;
  }
  const std::vector<Stroke> dabs = spots_marks::strokes_of(dust, false);
  const GrayMap mask = erase::stroke_mask(dabs, kMaskW, kMaskH);
  for (auto _ : state) {
    auto patch = f.runtime.ai_inpaint(f.picture, mask);
    if (!patch) state.SkipWithError(patch.error().fmt().c_str());
    benchmark::DoNotOptimize(patch);
  }
  state.counters["strokes"] = double(dabs.size());
}
BENCHMARK(BM_InpaintFoundSpots)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_InpaintRoundMark(benchmark::State& state) {
  const bench::AiFixture& f = fixture();
  if (!f.ok) return state.SkipWithError("no runtime, python3-onnx or ImageMagick");
  const std::vector<Stroke> mark = {stroke({{0.5f, 0.5f}}, 1280.0f / 6000.0f)};
  const GrayMap mask = erase::stroke_mask(mark, kMaskW, kMaskH);
  double seconds = 0;
  uint32_t side = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    auto patch = f.runtime.ai_inpaint(f.picture, mask);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!patch) return state.SkipWithError(patch.error().fmt().c_str());
    side = patch->width;
    benchmark::DoNotOptimize(patch);
  }
  // The texture transfer alone on a crop of that size with the same hole.
  std::vector<float> crop(size_t(side) * side * 3), hole(size_t(side) * side, 0.0f);
  const uint32_t x0 = 3000 - side / 2, y0 = 2000 - side / 2;
  for (uint32_t y = 0; y < side; ++y)
    for (uint32_t x = 0; x < side; ++x) {
      const size_t i = size_t(y) * side + x;
      for (size_t c = 0; c < 3; ++c)
        crop[i * 3 + c] = std::min(
            std::sqrt(std::max(f.picture.pixels[(size_t(y0 + y) * 6000 + x0 + x) * 4 + c], 0.0f)),
            1.0f);
      if (std::hypot(float(x0 + x) - 3000.0f, float(y0 + y) - 2000.0f) < 660.0f) hole[i] = 1.0f;
    }
  // The tiny model fills the hole with the mean colour around it.
  double mean[3] = {0, 0, 0}, count = 0;
  for (size_t i = 0; i < hole.size(); ++i)
    if (hole[i] == 0.0f) {
      for (size_t c = 0; c < 3; ++c) mean[c] += crop[i * 3 + c];
      count += 1;
    }
  std::vector<float> fill = crop;
  for (size_t i = 0; i < hole.size(); ++i)
    if (hole[i] > 0.5f)
      for (size_t c = 0; c < 3; ++c) fill[i * 3 + c] = float(mean[c] / count);
  const float strength = std::max(float(side) / 512.0f / 3.0f, 1.2f);
  const auto t0 = std::chrono::steady_clock::now();
  auto texture = inpaint_texture::add_texture(crop, fill, hole, side, side, strength, 7);
  const double texture_s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  benchmark::DoNotOptimize(texture);
  state.counters["crop"] = side;
  state.counters["texture_share"] = texture_s / (seconds / double(state.iterations()));
  state.counters["peak_MiB"] = bench::peak_mib();
}
BENCHMARK(BM_InpaintRoundMark)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
