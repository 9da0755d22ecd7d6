// Per-click costs of the develop screen's automatic actions on llvmpipe,
// from the 2560 x 1707 working picture of a 6000 x 4000 JPEG shown at
// 1800 x 1200: "Auto", the start of an on-photo hue drag (a full read-back
// of the display texture), a coach refresh and the look recommendation.
#include <benchmark/benchmark.h>

#include "ui/app/app.h"
#include "ui/screens/develop/hue_drag.h"
#include "ui/screens/develop/preset_fit.h"
#include "ui_bench.h"

namespace {

using namespace quenlory;

struct Fixture {
  QuenloryApp app;
  bool ok = false;
  Fixture() {
    if (!bench::load_working_picture(app, "develop-auto", "gradient:'#d08040-#2050a0'", 92, 1))
      return;
    app.src_photo = 1;
    app.active_photo = 1;
    app.rerender = true;
    app.render_gpu_with();  // the preview, the 256-pixel render and the auto-tone base
    ok = app.preview.main && app.develop.auto_base.valid;
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

enum class Click { Auto, HueDragStart, CoachRefresh, PresetFit };

void click(benchmark::State& state, Click what) {
  Fixture& f = fixture();
  if (!f.ok) return state.SkipWithError("no picture or no GPU");
  QuenloryApp& app = f.app;
  app.develop.hue_drag = 'S';
  for (auto _ : state) {
    switch (what) {
      case Click::Auto:
        app.recipe = Recipe{};
        app.apply_auto_adjust();
        break;
      case Click::HueDragStart:
        benchmark::DoNotOptimize(hue_drag::start(app, 0.3f, 0.3f, 100));
        break;
      case Click::CoachRefresh:
        app.refresh_coach_plan();
        break;
      case Click::PresetFit: {
        auto stats = preset_fit::measure(app.preview.small, app.preview.small_width,
                                         app.preview.small_height);
        benchmark::DoNotOptimize(preset_fit::recommend(*stats, false, 3));
        break;
      }
    }
  }
  state.counters["display_w"] = double(app.preview.main->width);
  state.counters["display_h"] = double(app.preview.main->height);
}

}  // namespace

BENCHMARK_CAPTURE(click, auto_adjust, Click::Auto)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(click, hue_drag_start, Click::HueDragStart)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(click, coach_refresh, Click::CoachRefresh)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(click, preset_fit, Click::PresetFit)->Unit(benchmark::kMillisecond);
