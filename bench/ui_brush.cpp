// Brush painting on the develop screen: a 200-point stroke through the brush
// action on the 2560 x 1707 working picture of a 6000 x 4000 JPEG, a colour
// edit masked by the brush part, overlay on; each iteration adds one point
// and renders the 1800 x 1200 preview. Beside it the engine's render of the
// same recipe with the overlay, and the median frame of the first and the
// last 20 points.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "ui/app/app.h"
#include "ui/app/preview_size.h"
#include "ui/screens/masks/brush_paint.h"
#include "ui/screens/masks/masks_ui.h"
#include "ui_bench.h"

namespace {

using namespace quenlory;

struct Fixture {
  QuenloryApp app;
  bool ok = false;
  Fixture() { ok = bench::load_working_picture(app, "brush", "plasma:fractal -seed 3", 90, 0); }
  // A colour edit whose mask is one empty brush part, selected, overlay on.
  void reset() {
    app.recipe = {};
    ParamMap p;
    p.set("saturation", 40);
    app.recipe.edits.push_back(Edit::make("color", p));
    app.mask_target = MaskTarget{app.recipe.edits.back().id, false};
    masks_ui::add_mask_node(app, masks_ui::shape_choices()[0], MaskOp::Add);
    app.mask_overlay = true;
    app.rerender = true;
    app.render_gpu_with();
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

const edit::Box kShown{0, 0, 900, 600};

void BM_BrushStroke(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.ok) return state.SkipWithError("no picture or no GPU");
  QuenloryApp& app = f.app;
  std::vector<double> frames;
  for (auto _ : state) {
    state.PauseTiming();
    f.reset();
    frames.clear();
    canvas_tools::brush_press(app);
    state.ResumeTiming();
    for (int i = 0; i < 200; ++i) {
      const auto start = std::chrono::steady_clock::now();
      const float t = float(i) / 199;
      canvas_tools::brush_drag(app, kShown, 80 + 740 * t, 300 + 180 * std::sin(t * 6.28f));
      app.render_gpu_with();
      app.engine->device.poll(true);
      frames.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count());
    }
    canvas_tools::brush_release(app);
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  state.counters["median_ms"] = median(frames);
  state.counters["first20_ms"] = median({frames.begin(), frames.begin() + 20});
  state.counters["last20_ms"] = median({frames.end() - 20, frames.end()});
}

void BM_EngineRenderWithOverlay(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.ok) return state.SkipWithError("no picture or no GPU");
  f.reset();
  canvas_tools::brush_press(f.app);
  for (int i = 0; i < 200; ++i) canvas_tools::brush_drag(f.app, kShown, 80 + 3.7f * float(i), 300);
  canvas_tools::brush_release(f.app);
  RenderOptions o;
  o.width = 1800;
  o.height = 1200;
  o.mask = masks_ui::mask_of(f.app.recipe, f.app.mask_target->id, false);
  o.mask_overlay = true;
  Engine& e = *f.app.engine;
  for (auto _ : state) {
    GpuTex out = e.render(*f.app.src_tex, f.app.src_scene, f.app.recipe, f.app.aux_state, o,
                          gpu::TextureFormat::Rgba8Unorm, false);
    e.device.poll(true);
    benchmark::DoNotOptimize(out.width);
  }
}

BENCHMARK(BM_BrushStroke)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_EngineRenderWithOverlay)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
