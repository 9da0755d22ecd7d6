// The two shared blurs on an 1800 x 1200 picture at the sizes the light,
// structure and dramatic edits use, waiting for the GPU each time.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>
#include <random>

#include "engine/engine.h"
#include "engine_bench.h"

namespace quenlory {
namespace {

using bench::process_cpu_ms;

// The engine and an 1800 x 1200 random picture on it.
struct Fixture {
  Engine engine;
  GpuTex picture;
};

Fixture make_fixture() {
  auto made = Engine::new_headless();
  if (!made.ok()) std::abort();
  LinearImage img;
  img.width = 1800;
  img.height = 1200;
  img.pixels.resize(size_t(img.width) * img.height * 4);
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> d(0.0f, 1.5f);
  for (size_t i = 0; i < img.pixels.size(); ++i) img.pixels[i] = (i % 4 == 3) ? 1.0f : d(rng);
  GpuTex pic = made->upload_linear(img);
  return {std::move(*made), std::move(pic)};
}

Fixture& fixture() {
  static Fixture f = make_fixture();
  return f;
}
const GpuTex& picture() { return fixture().picture; }

template <typename F>
void timed(benchmark::State& state, F&& step) {
  Engine& e = fixture().engine;
  auto once = [&] {
    auto enc = e.device.create_command_encoder("bench");
    GpuTex out = step(e, enc);
    e.queue.submit(enc.finish());
    e.device.poll(true);
    e.release_target(std::move(out));
  };
  once();
  const double start = process_cpu_ms();
  for (auto _ : state) once();
  // The work of every rasteriser thread, steadier than wall time on a busy machine.
  state.counters["work_ms"] = (process_cpu_ms() - start) / double(state.iterations());
}

// Sigma as a tenth of the argument.
void BM_Gauss(benchmark::State& state) {
  const float sigma = float(state.range(0)) / 10.0f;
  timed(state, [&](Engine& e, gpu::CommandEncoder& enc) { return e.gauss(enc, picture(), sigma); });
}

// The plain form of the pass, one filtered sample a tap, for comparison.
constexpr const char* kPlainGauss = R"(
vec4 fs_main(VsOut v) {
  vec2 dir = u.p0.xy;
  float sigma = max(u.p0.z, 0.5);
  float rf = ceil(2.4 * sigma);
  int r = int(min(rf, 24.0));
  float stride = rf / float(r);
  vec4 sum = texture(t_src, v.uv);
  float wsum = 1.0;
  for (int i = 1; i <= r; ++i) {
    float d = float(i) * stride;
    float k = exp(-0.5 * d * d / (sigma * sigma));
    sum += k * (texture(t_src, v.uv + dir * d) + texture(t_src, v.uv - dir * d));
    wsum += 2.0 * k;
  }
  return sum / wsum;
}
)";

void BM_GaussPlain(benchmark::State& state) {
  const float sigma = float(state.range(0)) / 10.0f;
  timed(state, [&](Engine& e, gpu::CommandEncoder& enc) {
    const GpuTex& src = picture();
    GpuTex across = e.acquire_target(src.width, src.height, gpu::TextureFormat::Rgba16Float);
    GpuTex down = e.acquire_target(src.width, src.height, gpu::TextureFormat::Rgba16Float);
    PassUniforms u;
    u.p0 = {1.0f / float(src.width), 0, sigma, 0};
    e.run_pass(enc, "gauss_plain", kPlainGauss, across, src, nullptr, nullptr, nullptr, u);
    u.p0 = {0, 1.0f / float(src.height), sigma, 0};
    e.run_pass(enc, "gauss_plain", kPlainGauss, down, across, nullptr, nullptr, nullptr, u);
    e.release_target(std::move(across));
    return down;
  });
}

// Radius as a tenth of the argument, epsilon 0.01.
void BM_GuidedSmooth(benchmark::State& state) {
  const float radius = float(state.range(0)) / 10.0f;
  timed(state, [&](Engine& e, gpu::CommandEncoder& enc) {
    return e.guided_smooth(enc, picture(), radius, 0.01f);
  });
}

void sigmas(benchmark::internal::Benchmark* b) {
  for (int tenths : {10, 50, 108, 150, 180, 480}) b->Arg(tenths);
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_Gauss)->Apply(sigmas);
BENCHMARK(BM_GaussPlain)->Apply(sigmas);
// One plain full-size pass, the unit the blurs' costs compare with.
void BM_Copy(benchmark::State& state) {
  timed(state, [&](Engine& e, gpu::CommandEncoder& enc) {
    const GpuTex& src = picture();
    GpuTex out = e.acquire_target(src.width, src.height, gpu::TextureFormat::Rgba16Float);
    e.run_pass(enc, "copy", "vec4 fs_main(VsOut v) { return texture(t_src, v.uv); }", out, src,
               nullptr, nullptr, nullptr, {});
    return out;
  });
}

BENCHMARK(BM_Copy)->Unit(benchmark::kMillisecond)->UseRealTime();
// The radii of structure's three bands, dramatic's fine one and light's base.
BENCHMARK(BM_GuidedSmooth)
    ->Arg(22)
    ->Arg(54)
    ->Arg(108)
    ->Arg(216)
    ->Arg(360)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace quenlory
