// The develop screen on llvmpipe with a 6000 x 4000 JPEG (working copy
// 2560, display at most 1800): slider drags frame by frame, the engine's
// own render of the same recipes, an unchanged frame, the release frame
// that writes the catalog, and the clicks of the crop panel. The slider and
// click rows are tables: add a row to time another control.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "contract/tools.h"
#include "ui/app/app.h"
#include "ui/kit/theme.h"
#include "ui/screens/develop/develop_actions.h"

namespace {

using namespace quenlory;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A slider of a tool card, dragged from `from` to `to` over 30 frames.
struct SliderRow {
  const char* name;
  const char* tool;
  const char* param;
  double from, to;
};
const SliderRow kSliders[] = {
    {"color_saturation", "color", "saturation", 0, 60},
    {"light_exposure", "light", "exposure", 0, 1.5},
};

// A click through the function the button calls.
struct ClickRow {
  const char* name;
  std::function<void(QuenloryApp&)> prepare;  // untimed, before each click
  std::function<void(QuenloryApp&)> click;
};
const ClickRow kClicks[] = {
    {"crop_auto_level", [](QuenloryApp& app) { app.recipe.geometry = Geometry::make_default(); },
     crop_panel::auto_level},
    {"crop_find", [](QuenloryApp&) {}, crop_panel::find_suggestions},
};

constexpr int kDragFrames = 30;

struct Fixture {
  fs::path dir;
  ImGuiContext* ctx = nullptr;
  std::optional<QuenloryApp> app;
  std::string error;

  Fixture() {
    dir = fs::temp_directory_path() / ("quenlory-bench-develop-" + std::to_string(getpid()));
    fs::create_directories(dir / "pics");
    const fs::path jpg = dir / "pics" / "big.jpg";
    const std::string cmd =
        "convert -size 6000x4000 gradient:'#d08040-#2050a0' -stroke '#f0f0f0' -strokewidth 12 "
        "-draw 'line 0,2100 6000,1790' -fill '#304030' -draw 'rectangle 3800,1200 4600,2600' "
        "-quality 92 '" +
        jpg.string() + "'";
    if (std::system(cmd.c_str()) != 0) {
      error = "convert failed";
      return;
    }
    ctx = ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::GetIO().DisplaySize = ImVec2(1440, 900);
    LaunchOptions o;
    o.catalog = dir / "catalog.sqlite";
    o.models_dir = dir / "models";
    o.import_folder = (dir / "pics").string();
    o.view = kEdit;
    auto engine = Engine::new_headless();
    if (!engine) {
      error = engine.error().text();
      return;
    }
    auto made = QuenloryApp::new_with_engine(ctx, std::move(*engine), o);
    if (!made) {
      error = made.error();
      return;
    }
    app.emplace(std::move(*made));
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (!app->src_tex && Clock::now() < end) {
      app->drain_workers(ctx);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!app->src_tex) {
      error = "the photo did not load";
      return;
    }
    for (int i = 0; i < 3; ++i) frame();  // pipelines and fonts built
  }
  ~Fixture() {
    app.reset();
    if (ctx) ImGui::DestroyContext(ctx);
    fs::remove_all(dir);
  }

  // One interface frame, finished on the GPU; the button is held (over no
  // control) while `held` is set, as during a slider drag.
  bool held = false;
  void frame() {
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = 1.0f / 60.0f;
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    io.MouseDown[0] = held;
    ImGui::NewFrame();
    app->ui(ctx);
    ImGui::Render();
    app->engine->device.poll(true);
  }

  // The id of the photo's newest history row (the only photo: ids count its rows).
  int64_t history_rows() {
    auto rows = app->catalog->history(*app->active_photo);
    return rows && !rows->empty() ? rows->front().id : 0;
  }

  // The slider's value change as the card makes it.
  void set(const SliderRow& row, double value) {
    app->pointer_down = held;
    const ToolDef& tool = *tools::find_tool(row.tool);
    ParamMap params = tools::defaults(row.tool);
    params.set(row.param, value);
    edit_panels::apply_tool_params(*app, tool, std::move(params));
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

double median_ms(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Each iteration is one drag frame: the value change, then the frame that
// renders the display texture, the preview and the histogram.
void drag(benchmark::State& state, const SliderRow& row) {
  Fixture& f = fixture();
  if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
  std::vector<double> times;
  int i = 0;
  const int64_t rows = f.history_rows();
  f.held = true;
  for (auto _ : state) {
    const double t = double(i++ % kDragFrames) / (kDragFrames - 1);
    const auto start = Clock::now();
    f.set(row, row.from + (row.to - row.from) * t);
    f.frame();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  state.counters["rows_during_drag"] = double(f.history_rows() - rows);
  f.held = false;
  f.frame();
  state.counters["median_ms"] = median_ms(times);
  state.counters["width"] = double(f.app->preview.main ? f.app->preview.main->width : 0);
}

// The engine alone on the recipe the drag ends with, at the display size.
void engine_render(benchmark::State& state, const SliderRow& row) {
  Fixture& f = fixture();
  if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
  QuenloryApp& app = *f.app;
  f.set(row, row.to);
  f.frame();
  Recipe recipe = app.recipe;
  RenderOptions o;
  o.width = app.preview.main->width;
  o.height = app.preview.main->height;
  std::vector<double> times;
  for (auto _ : state) {
    const auto start = Clock::now();
    GpuTex out = app.engine->render(*app.src_tex, app.src_scene, recipe, app.aux_state, o,
                                    gpu::TextureFormat::Rgba8Unorm, false);
    app.engine->device.poll(true);
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    benchmark::DoNotOptimize(out.width);
  }
  state.counters["median_ms"] = median_ms(times);
}

// The frame after the pointer is let go: the step and its history row.
void release(benchmark::State& state, const SliderRow& row) {
  Fixture& f = fixture();
  if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
  std::vector<double> times;
  int i = 0, stored = 0;
  for (auto _ : state) {
    state.PauseTiming();
    f.held = true;
    f.set(row, row.from + (row.to - row.from) * double(++i % kDragFrames) / kDragFrames);
    f.frame();
    f.held = false;
    const int64_t before = f.history_rows();
    state.ResumeTiming();
    const auto start = Clock::now();
    f.frame();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    state.PauseTiming();
    stored += f.history_rows() > before;
    state.ResumeTiming();
  }
  state.counters["median_ms"] = median_ms(times);
  state.counters["releases_stored"] = double(stored);
}

void unchanged(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
  f.frame();
  std::vector<double> times;
  for (auto _ : state) {
    const auto start = Clock::now();
    f.frame();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  state.counters["median_ms"] = median_ms(times);
  state.counters["vertices"] = double(ImGui::GetDrawData()->TotalVtxCount);
}

void click(benchmark::State& state, const ClickRow& row) {
  Fixture& f = fixture();
  if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
  crop_panel::enter_crop(*f.app);
  f.frame();
  std::vector<double> times;
  for (auto _ : state) {
    state.PauseTiming();
    row.prepare(*f.app);
    state.ResumeTiming();
    const auto start = Clock::now();
    row.click(*f.app);
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  crop_panel::leave_crop(*f.app, false);
  f.frame();
  state.counters["median_ms"] = median_ms(times);
}

int registered = [] {
  for (const SliderRow& row : kSliders) {
    benchmark::RegisterBenchmark((std::string("Drag/") + row.name).c_str(), drag, row)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(kDragFrames);
    benchmark::RegisterBenchmark((std::string("EngineRender/") + row.name).c_str(), engine_render,
                                 row)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(kDragFrames);
    benchmark::RegisterBenchmark((std::string("ReleaseFrame/") + row.name).c_str(), release, row)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(10);
  }
  benchmark::RegisterBenchmark("UnchangedFrame", unchanged)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(kDragFrames);
  for (const ClickRow& row : kClicks)
    benchmark::RegisterBenchmark((std::string("Click/") + row.name).c_str(), click, row)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(10);
  return 0;
}();

}  // namespace
