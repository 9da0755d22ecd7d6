// Frames of the presets panel (the 78 built-ins and 1000 user presets, the
// full view and a typed search) and of the export presets rows with 50
// saved presets read from their file, on the processor without a GPU.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "ui/app/app.h"
#include "ui/dialogs/presets/export_presets.h"
#include "ui/dialogs/presets/presets_panel.h"
#include "ui/kit/theme.h"

namespace {

namespace fs = std::filesystem;
using namespace quenlory;

fs::path folder() { return fs::temp_directory_path() / "quenlory-bench-ui-presets-panel"; }

// Unlike assert, this still evaluates its argument and aborts in a release build, so the setup
// calls passed to it run in every build type.
void must(bool ok) {
  if (!ok) std::abort();
}

// Creates its own ImGui context, fonts and theme before the loop, so the timing covers only the
// frames. The callable draws into an open 248 x 900 window and must leave Begin and End to this
// function.
template <typename Draw>
void frames(benchmark::State& state, Draw draw) {
  ImGuiContext* ctx = ImGui::CreateContext();
  // A null name keeps ImGui from reading or writing its settings file, so no window state carries
  // over between runs.
  ImGui::GetIO().IniFilename = nullptr;
  ImGui::GetIO().DisplaySize = ImVec2(1440, 900);
  theme::install_fonts(ctx);
  const Palette p = theme::apply_theme(ctx, true);
  for (auto _ : state) {
    // A fixed step makes ImGui's time advance equally per frame, however long the frame really
    // took.
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(248, 900));
    ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
    draw(p);
    ImGui::End();
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
  }
  ImGui::DestroyContext(ctx);
}

void BM_PresetsPanelFrame(benchmark::State& state) {
  QuenloryApp app;
  user_presets::Loaded<UserPreset> store;
  for (int i = 0; i < 1000; ++i) {
    Recipe r;
    r.edits = {Edit{new_id(), "light", true, {{"contrast", 10 + i % 7}}, {}}};
    // Contrast cycles through 10 to 16. Indexes divisible by 3 go to Trips, which gives 334
    // presets there and 666 in My presets.
    store.items.push_back(
        user_presets::preset_of("Preset " + std::to_string(i), i % 3 ? "My presets" : "Trips", r));
  }
  app.preset_state.cache = std::move(store);
  app.preset_state.favorites.emplace();
  // Argument 1 sets the search; no name or group of the 1000 user presets contains the word.
  if (state.range(0)) app.preset_state.search = "coast";
  frames(state, [&](const Palette& p) { presets_ui::show_presets_panel(app, p); });
}
BENCHMARK(BM_PresetsPanelFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ExportPresetsFrame(benchmark::State& state) {
  fs::remove_all(folder());
  fs::create_directories(folder());
  auto opened = Catalog::open(folder() / "catalog.sqlite");
  must(bool(opened));
  QuenloryApp app;
  app.catalog.emplace(std::move(*opened));
  const fs::path path = export_presets::file_path(app.catalog->path);
  for (int i = 0; i < 50; ++i) {
    ExportOptions o = export_presets::builtin()[i % 4].opts;
    // Qualities run from 50 to 99, so the 50 saved presets differ although they start from only
    // four built-ins.
    o.quality = static_cast<uint8_t>(50 + i);
    must(bool(export_presets::save(path, "Preset " + std::to_string(i), o)));
  }
  frames(state, [&](const Palette& p) { export_presets::show_presets(app, p); });
  // The catalog is closed before its folder is deleted.
  app.catalog.reset();
  fs::remove_all(folder());
}
BENCHMARK(BM_ExportPresetsFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
