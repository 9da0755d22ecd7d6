// An 1800 x 1200 render of a recipe with ten edits of the colour, detail and
// finishing tools (a 33-point LUT among them), waiting for the GPU each time;
// then each edit alone, the render without edits that they all include, and
// one photo layer blended over it.
#include <benchmark/benchmark.h>
#include <time.h>

#include <random>

#include "codecs/lut.h"
#include "contract/json.h"
#include "engine/engine.h"
#include "engine_bench.h"

namespace quenlory {
namespace {

Edit edit(std::string_view tool, std::string_view json) {
  Edit e;
  e.tool = std::string(tool);
  auto v = parse_json(json);
  if (!v.ok() || !v->as_object()) std::abort();
  e.params = *v->as_object();
  return e;
}

const std::vector<Edit>& ten_edits() {
  static const std::vector<Edit> edits = {
      edit("color", R"({"vibrance": 30, "saturation": 10})"),
      edit("hsl", R"({"orangeS": -20, "blueL": -15})"),
      edit("grade", R"({"shadowHue": 210, "shadowSat": 30, "highHue": 45, "highSat": 20})"),
      edit("toning", R"({"amount": 40})"),
      edit("structure", R"({"amount": 40, "clarity": 30, "texture": 20})"),
      edit("sharpen", R"({"amount": 50})"),
      edit("dramatic", R"({"amount": 30})"),
      edit("vignette", R"({"amount": -30})"),
      edit("grain", R"({"amount": 20})"),
      edit("lut", R"({"asset": "warm", "amount": 80})")};
  return edits;
}

// Renders the edits chosen by the benchmark's third argument: -1 all of
// them, -2 none, -3 none but a copy of the photo laid over it in soft light,
// else the edit of that index alone.
void BM_RenderToolEdits(benchmark::State& state) {
  const uint32_t w = uint32_t(state.range(0)), h = uint32_t(state.range(1));
  const int64_t which = state.range(2);
  auto made = Engine::new_headless();
  if (!made.ok()) std::abort();
  Engine& e = *made;

  LinearImage img;
  img.width = w;
  img.height = h;
  img.pixels.resize(size_t(w) * h * 4);
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> d(0.0f, 1.2f);
  for (size_t i = 0; i < img.pixels.size(); ++i) img.pixels[i] = (i % 4 == 3) ? 1.0f : d(rng);
  GpuTex src = e.upload_linear(img);

  std::string cube = "LUT_3D_SIZE 33\n";
  for (int b = 0; b < 33; ++b)
    for (int g = 0; g < 33; ++g)
      for (int r = 0; r < 33; ++r)
        cube += std::to_string(r / 32.0f * 0.9f + 0.05f) + " " + std::to_string(g / 32.0f) + " " +
                std::to_string(b / 32.0f * 0.8f) + "\n";
  auto lut = CubeLut::parse(cube);
  if (!lut.ok()) std::abort();
  const LutStrip strip = lut->to_strip_rgba32f();
  RenderInputs inputs;
  inputs.luts.emplace(
      "warm", LutTex{upload_rgba16f(e.device, e.queue, strip.width, strip.height, strip.pixels),
                     lut->size});

  Recipe recipe;
  if (which == -1) recipe.edits = ten_edits();
  if (which >= 0) {
    recipe.edits = {ten_edits().at(size_t(which))};
    state.SetLabel(recipe.edits[0].tool);
  }
  if (which == -2) state.SetLabel("no edits");
  if (which == -3) {
    Layer layer;
    layer.blend = Blend::SoftLight;
    layer.opacity = 60;
    recipe.layers = {layer};
    state.SetLabel("soft light layer");
  }
  RenderOptions o;
  o.width = w;
  o.height = h;
  bench::time_renders(state, e, src, recipe, inputs, o);
}

BENCHMARK(BM_RenderToolEdits)
    ->ArgNames({"w", "h", "edit"})
    ->Args({1800, 1200, -1})
    ->Args({1800, 1200, -2})
    ->Args({1800, 1200, -3})
    ->ArgsProduct({{1800}, {1200}, benchmark::CreateDenseRange(0, 9, 1)})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace quenlory
