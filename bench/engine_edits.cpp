// Render of an 1800 x 1200 and a 6000 x 4000 picture with light, white
// balance and curves edits, each masked by a radial gradient, waiting for
// the GPU each time.
#include <benchmark/benchmark.h>
#include <time.h>

#include <random>

#include "contract/json.h"
#include "engine/engine.h"
#include "engine_bench.h"

namespace quenlory {
namespace {

using bench::bench_engine;
using bench::picture;

Edit masked(std::string_view tool, std::string_view json) {
  Edit e;
  e.tool = std::string(tool);
  e.params = *parse_json(json)->as_object();
  MaskNode n;
  n.shape.v = MaskShape::Radial{{0.5f, 0.5f}, {0.4f, 0.3f}, 20, 50};
  e.mask = Mask{};
  e.mask->nodes.push_back(n);
  return e;
}

void BM_RenderLightBalanceCurvesMasked(benchmark::State& state) {
  const uint32_t w = uint32_t(state.range(0)), h = uint32_t(state.range(1));
  Engine& e = bench_engine();
  GpuTex src = e.upload_linear(picture(w, h));
  Recipe recipe;
  recipe.edits = {
      masked("light", R"({"exposure": 0.4, "contrast": 20.0, "highlights": -30.0,
                          "shadows": 25.0, "whites": 10.0, "blacks": -10.0})"),
      masked("balance", R"({"temp": 20.0, "tint": -5.0})"),
      masked("curves", R"({"rgb": [[0, 0], [0.3, 0.25], [0.7, 0.78], [1, 1]],
                           "luma": [[0, 0.05], [1, 0.95]]})"),
  };
  RenderInputs inputs;
  inputs.as_shot_kelvin = 5200;
  RenderOptions o;
  o.width = w;
  o.height = h;
  bench::time_renders(state, e, src, recipe, inputs, o);
  state.counters["peak_rss_MiB"] = bench::peak_rss_mib();
}

// The same picture with no edits, for the fixed cost of a render.
void BM_RenderNoEdits(benchmark::State& state) {
  const uint32_t w = uint32_t(state.range(0)), h = uint32_t(state.range(1));
  Engine& e = bench_engine();
  GpuTex src = e.upload_linear(picture(w, h));
  RenderOptions o;
  o.width = w;
  o.height = h;
  bench::time_renders(state, e, src, Recipe{}, {}, o);
}

BENCHMARK(BM_RenderNoEdits)->Args({1800, 1200})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderLightBalanceCurvesMasked)
    ->Args({1800, 1200})
    ->Args({6000, 4000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace quenlory
