// Slider to new preview frame: a parameter change through
// mark_recipe_changed with the button held, then the next frame's render of
// the active photo, from the 2560 x 1707 working picture of a 6000 x 4000
// JPEG at 1800 x 1200; beside it the bare engine render of the same recipe.
#include <benchmark/benchmark.h>

#include "ui/app/app.h"
#include "ui_bench.h"

namespace {

using namespace quenlory;

struct Fixture {
  QuenloryApp app;
  bool ok = false;
  Fixture() {
    ok = bench::load_working_picture(app, "preview", "gradient:'#d08040-#2050a0'", 92, 0);
  }
};

// Built on the first call, before that benchmark's timed loop, and then shared by all four
// benchmarks. The picture is therefore loaded once, and changes to the app stay in place for the
// next benchmark.
Fixture& fixture() {
  static Fixture f;
  return f;
}

Mask radial() {
  MaskNode node;
  node.id = new_id();
  node.name = "Radial";
  node.shape.v = MaskShape::Radial{{0.5f, 0.5f}, {0.3f, 0.25f}, 0, 50};
  Mask m;
  m.nodes.push_back(node);
  return m;
}

Recipe light_recipe(double exposure) {
  ParamMap p;
  p.set("exposure", exposure);
  p.set("contrast", 20);
  Recipe r;
  r.edits.push_back(Edit::make("light", p));
  return r;
}

// Extends the light recipe with balance and curves, then masks all three edits. The mask loop has
// to come after the last push_back, or later edits would stay unmasked.
Recipe masked_recipe(double exposure) {
  Recipe r = light_recipe(exposure);
  ParamMap wb;
  wb.set("temp", 15);
  wb.set("tint", -5);
  r.edits.push_back(Edit::make("balance", wb));
  r.edits.push_back(Edit::make("curves", {}));
  for (Edit& e : r.edits) e.mask = radial();
  return r;
}

void slider(benchmark::State& state, Recipe (*make)(double)) {
  Fixture& f = fixture();
  if (!f.ok) return state.SkipWithError("no picture or no GPU");
  QuenloryApp& app = f.app;
  app.recipe = make(0.1);
  app.rerender = true;
  // This untimed render uses exposure 0.1, while the first timed pass starts at 0.11.
  app.render_gpu_with();  // pipelines built once
  int i = 0;
  for (auto _ : state) {
    app.pointer_down = true;
    // The step runs 1 to 49 and then 0, so exposure goes from 0.11 to 0.59, drops to 0.10 and
    // repeats. Consecutive passes never share a recipe, so each one has a real change to render.
    app.recipe = make(0.1 + 0.01 * (++i % 50));
    app.mark_recipe_changed("Light: exposure");
    app.render_gpu_with();
    // Waits for the submitted GPU work, so the measured time includes the rendering and not just
    // its submission.
    app.engine->device.poll(true);
  }
  // Reports the size the app really rendered, to be checked against the fixed 1800 x 1200 of the
  // bare render.
  state.counters["width"] = double(app.preview.main->width);
  state.counters["height"] = double(app.preview.main->height);
}

// Follows the same exposure sequence as slider but calls the engine directly, without
// mark_recipe_changed or the app's preview state. The difference between the two is the cost of
// the app's own path.
void bare(benchmark::State& state, Recipe (*make)(double)) {
  Fixture& f = fixture();
  if (!f.ok) return state.SkipWithError("no picture or no GPU");
  Engine& e = *f.app.engine;
  RenderOptions o;
  o.width = 1800;
  o.height = 1200;
  RenderInputs inputs;
  int i = 0;
  e.render(*f.app.src_tex, f.app.src_scene, make(0.1), inputs, o, gpu::TextureFormat::Rgba8Unorm,
           false);
  for (auto _ : state) {
    GpuTex out = e.render(*f.app.src_tex, f.app.src_scene, make(0.1 + 0.01 * (++i % 50)), inputs, o,
                          gpu::TextureFormat::Rgba8Unorm, false);
    e.device.poll(true);
    benchmark::DoNotOptimize(out.width);
  }
}

void BM_SliderLight(benchmark::State& s) { slider(s, light_recipe); }
void BM_SliderMasked(benchmark::State& s) { slider(s, masked_recipe); }
void BM_BareRenderLight(benchmark::State& s) { bare(s, light_recipe); }
void BM_BareRenderMasked(benchmark::State& s) { bare(s, masked_recipe); }
// Wall time is used because waiting for the GPU takes little processor time, which would otherwise
// decide the iteration count.
BENCHMARK(BM_SliderLight)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_BareRenderLight)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_SliderMasked)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_BareRenderMasked)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
