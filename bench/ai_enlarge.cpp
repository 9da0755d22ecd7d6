// AI enlarge without the model: tiling, blending, scaling and colour keeping
// of a 1500 x 1000 photo at each factor with a tile runner that hands back a
// fixed model result, and the colour keeping alone at 4x.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "ai/enlarge.h"
#include "ai/enlarge_fix.h"

namespace {

using namespace quenlory::ai;

constexpr uint32_t kW = 1500, kH = 1000;

std::vector<float> photo(uint32_t w, uint32_t h) {
  std::vector<float> p(size_t(w) * h * 4, 1.0f);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (uint32_t c = 0; c < 3; ++c)
        p[(size_t(y) * w + x) * 4 + c] =
            0.5f + 0.45f * std::sin(float(x) * 0.013f * float(c + 1)) * std::cos(float(y) * 0.009f);
  return p;
}

void BM_EnlargeWith(benchmark::State& state) {
  const auto src = photo(kW, kH);
  std::vector<float> tile_result(enlarge::kModelValues);
  for (size_t i = 0; i < tile_result.size(); ++i) tile_result[i] = float(i % 251) / 250.0f;
  auto runner = [&](std::span<const float>, uint32_t) -> AiResult<std::vector<float>> {
    return tile_result;
  };
  const auto factor = uint8_t(state.range(0));
  for (auto _ : state) {
    auto r = enlarge::enlarge_with(runner, src, kW, kH, factor);
    if (!r) state.SkipWithError(r.error().fmt().c_str());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_EnlargeWith)->Arg(2)->Arg(4)->Arg(6)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_KeepPhoto(benchmark::State& state) {
  const auto src = photo(kW, kH);
  const auto big = photo(4 * kW, 4 * kH);
  std::vector<float> work;
  for (auto _ : state) {
    state.PauseTiming();
    work = big;
    state.ResumeTiming();
    enlarge_fix::keep_photo(src, kW, kH, work, 4 * kW, 4 * kH);
    benchmark::DoNotOptimize(work.data());
  }
}
BENCHMARK(BM_KeepPhoto)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
