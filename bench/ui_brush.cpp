// Brush painting on the develop screen: a 200-point stroke through the brush
// action on the 2560 x 1707 working picture of a 6000 x 4000 JPEG, a colour
// edit masked by the brush part, overlay on; each iteration adds one point
// and renders the 1800 x 1200 preview. Beside it the engine's render of the
// same recipe with the overlay (alone and with the histogram's small copy),
// the median frame of the first and the last 20 points, and the release that
// stores the stroke in the catalog.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/readback.h"
#include "engine_bench.h"
#include "process_bench.h"
#include "ui/app/app.h"
#include "ui/app/preview_size.h"
#include "ui/screens/masks/brush_paint.h"
#include "ui/screens/masks/masks_ui.h"
#include "ui_bench.h"

namespace {

using namespace quenlory;

namespace fs = std::filesystem;

using bench::process_cpu_ms;
using bench_process::ms_since;

struct Fixture {
  QuenloryApp app;
  fs::path dir;
  bool ok = false;
  // The photo is a row of a real catalog, so a release writes its recipe and
  // history row there.
  Fixture() {
    dir = fs::temp_directory_path() / ("quenlory-bench-brush-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path jpg = dir / "row.jpg";
    if (std::system(
            ("convert -size 600x400 plasma:fractal -seed 3 '" + jpg.string() + "'").c_str()))
      return;
    auto cat = Catalog::open(dir / "catalog.sqlite");
    if (!cat || !cat->import_files({jpg})) return;
    app.catalog.emplace(std::move(*cat));
    app.refresh_query();
    if (app.photos.empty()) return;
    app.active_photo = app.photos.front().id;
    ok = bench::load_working_picture(app, "brush", "plasma:fractal -seed 3", 90, *app.active_photo);
  }
  ~Fixture() {
    app = QuenloryApp{};
    fs::remove_all(dir);
  }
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
  // reset() and one finished 200-point stroke across the photo.
  void finished_stroke();
  RenderOptions shown_stroke();
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

const edit::Box kShown{0, 0, 900, 600};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

void BM_BrushStroke(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.ok) return state.SkipWithError("no picture or no GPU");
  QuenloryApp& app = f.app;
  std::vector<double> frames, work;  // wall and process CPU per frame
  for (auto _ : state) {
    state.PauseTiming();
    f.reset();
    frames.clear();
    work.clear();
    canvas_tools::brush_press(app);
    state.ResumeTiming();
    for (int i = 0; i < 200; ++i) {
      const auto start = std::chrono::steady_clock::now();
      const double cpu = process_cpu_ms();
      const float t = float(i) / 199;
      canvas_tools::brush_drag(app, kShown, 80 + 740 * t, 300 + 180 * std::sin(t * 6.28f));
      app.render_gpu_with();
      app.engine->device.poll(true);
      frames.push_back(ms_since(start));
      work.push_back(process_cpu_ms() - cpu);
    }
    canvas_tools::brush_release(app);
  }
  state.counters["median_ms"] = median(frames);
  state.counters["first20_ms"] = median({frames.begin(), frames.begin() + 20});
  state.counters["last20_ms"] = median({frames.end() - 20, frames.end()});
  state.counters["work_median_ms"] = median(work);
  // The fastest frame: what the frame costs when nothing else runs.
  state.counters["best_ms"] =
      frames.empty() ? 0.0 : *std::min_element(frames.begin(), frames.end());
}

// The release at the end of a 200-point stroke: the undo step, the stored
// recipe and its history row in the catalog; the stroke grows with every
// release, as a photographer's strokes add up.
void BM_BrushRelease(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.ok) return state.SkipWithError("no picture, catalog or GPU");
  QuenloryApp& app = f.app;
  f.reset();
  std::vector<double> releases, rereads;
  // The id of the newest history row (the only photo: ids count its rows).
  const auto newest_row = [&] {
    auto rows = app.catalog->history(*app.active_photo);
    return rows && !rows->empty() ? rows->front().id : int64_t(0);
  };
  int stored = 0;
  for (auto _ : state) {
    state.PauseTiming();
    canvas_tools::brush_press(app);
    for (int i = 0; i < 200; ++i) {
      const float t = float(i) / 199;
      canvas_tools::brush_drag(app, kShown, 80 + 740 * t, 300 + 180 * std::sin(t * 6.28f));
    }
    const int64_t before = newest_row();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    canvas_tools::brush_release(app);
    releases.push_back(ms_since(start));
    state.PauseTiming();
    stored += newest_row() > before;
    // What reading the stored history back, as the release used to, costs.
    const auto read = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(app.catalog->history(*app.active_photo));
    rereads.push_back(ms_since(read));
    state.ResumeTiming();
  }
  state.counters["release_median_ms"] = median(releases);
  state.counters["history_read_median_ms"] = median(rereads);
  state.counters["releases_stored"] = double(stored);
}

void Fixture::finished_stroke() {
  reset();
  canvas_tools::brush_press(app);
  for (int i = 0; i < 200; ++i) canvas_tools::brush_drag(app, kShown, 80 + 3.7f * float(i), 300);
  canvas_tools::brush_release(app);
}

// finished_stroke() and the options of the preview that shows it.
RenderOptions Fixture::shown_stroke() {
  finished_stroke();
  RenderOptions o;
  o.width = 1800;
  o.height = 1200;
  o.mask = masks_ui::mask_of(app.recipe, app.mask_target->id, false);
  o.mask_overlay = true;
  return o;
}

// `/1` draws each render into the texture of the one before, as the
// develop screen does; `/0` makes a new one each time.
void BM_EngineRenderWithOverlay(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.ok) return state.SkipWithError("no picture or no GPU");
  const RenderOptions o = f.shown_stroke();
  Engine& e = *f.app.engine;
  const bool into = state.range(0) != 0;
  GpuTex out;
  const double start = process_cpu_ms();
  for (auto _ : state) {
    out = into ? e.render_into(std::move(out), *f.app.src_tex, f.app.src_scene, f.app.recipe,
                               f.app.aux_state, o, gpu::TextureFormat::Rgba8Unorm, false)
               : e.render(*f.app.src_tex, f.app.src_scene, f.app.recipe, f.app.aux_state, o,
                          gpu::TextureFormat::Rgba8Unorm, false);
    e.device.poll(true);
    benchmark::DoNotOptimize(out.width);
  }
  state.counters["work_ms"] = (process_cpu_ms() - start) / double(state.iterations());
}

// The 256-pixel render each frame also makes, read back for the histogram.
void BM_EngineHistogramRender(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.ok) return state.SkipWithError("no picture or no GPU");
  f.finished_stroke();
  const auto [w, h] = histogram_size(1800, 1200);
  RenderOptions o;
  o.width = w;
  o.height = h;
  Engine& e = *f.app.engine;
  for (auto _ : state) {
    GpuTex out = e.render(*f.app.src_tex, f.app.src_scene, f.app.recipe, f.app.aux_state, o,
                          gpu::TextureFormat::Rgba8Unorm, false);
    auto bytes = readback::read_texture(e.device, e.queue, out, 4);
    benchmark::DoNotOptimize(bytes);
  }
}

// The preview render with the overlay and its small copy for the histogram
// in one submission, the copy read back: the engine's part of a frame.
void BM_EngineRenderWithCopy(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.ok) return state.SkipWithError("no picture or no GPU");
  const RenderOptions o = f.shown_stroke();
  const auto [w, h] = histogram_size(1800, 1200);
  Engine& e = *f.app.engine;
  GpuTex out, small;
  const double start = process_cpu_ms();
  for (auto _ : state) {
    auto both = e.render_into_with_copy(std::move(out), std::move(small), w, h, *f.app.src_tex,
                                        f.app.src_scene, f.app.recipe, f.app.aux_state, o,
                                        gpu::TextureFormat::Rgba8Unorm);
    out = std::move(both.shown);
    small = std::move(both.copy);
    auto bytes = readback::read_texture(e.device, e.queue, small, 4);
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["work_ms"] = (process_cpu_ms() - start) / double(state.iterations());
}

BENCHMARK(BM_BrushStroke)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_BrushRelease)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);
BENCHMARK(BM_EngineRenderWithOverlay)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);
BENCHMARK(BM_EngineRenderWithCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_EngineHistogramRender)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
