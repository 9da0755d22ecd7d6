// Render of a 6000 x 4000 and an 1800 x 1200 picture with the identity recipe
// and with geometry and the profile look, waiting for the GPU each time.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <random>

#include "engine/engine.h"
#include "engine_bench.h"

namespace quenlory {
namespace {

using bench::bench_engine;
using bench::picture;

// Here look switches three things together: the geometry, the profile and the second argument of
// Engine::render. Unlike time_renders, this has no untimed first render, so one-off work that a
// first render triggers falls into the first iteration.
void render(benchmark::State& state, bool look) {
  const uint32_t w = uint32_t(state.range(0)), h = uint32_t(state.range(1));
  Engine& e = bench_engine();
  GpuTex src = e.upload_linear(picture(w, h));
  Recipe recipe;
  if (look) {
    recipe.geometry.angle = 3;
    recipe.geometry.crop = {0.05f, 0.05f, 0.9f, 0.9f};
    recipe.profile = Profile::Vivid;
  }
  RenderOptions o;
  o.width = w;
  o.height = h;
  // Waits for the upload to finish, so that it is not charged to the first timed render.
  e.device.poll(true);
  for (auto _ : state) {
    GpuTex out = e.render(src, look, recipe, {}, o, gpu::TextureFormat::Rgba8Unorm, false);
    e.device.poll(true);
    benchmark::DoNotOptimize(out.width);
  }
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  // Linux reports ru_maxrss in KiB, hence the division. The peak covers the whole process, so a
  // benchmark run after a larger one cannot show a lower figure.
  state.counters["peak_rss_MiB"] = double(ru.ru_maxrss) / 1024.0;
}

void BM_RenderIdentity(benchmark::State& state) { render(state, false); }
void BM_RenderGeometryAndLook(benchmark::State& state) { render(state, true); }

// The picture is built once, outside the loop; each iteration then uploads it whole, 33 MiB at
// 1800 x 1200, and waits for the device before dropping the texture.
void BM_UploadLinear(benchmark::State& state) {
  const uint32_t w = uint32_t(state.range(0)), h = uint32_t(state.range(1));
  LinearImage img = picture(w, h);
  Engine& e = bench_engine();
  for (auto _ : state) {
    GpuTex t = e.upload_linear(img);
    e.device.poll(true);
    benchmark::DoNotOptimize(t.width);
  }
}

BENCHMARK(BM_RenderIdentity)
    ->Args({1800, 1200})
    ->Args({6000, 4000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RenderGeometryAndLook)
    ->Args({1800, 1200})
    ->Args({6000, 4000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_UploadLinear)
    ->Args({1800, 1200})
    ->Args({6000, 4000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace quenlory
