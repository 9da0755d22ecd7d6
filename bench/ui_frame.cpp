// Cost of one interface frame on the processor (the welcome screen and the
// top bar, no GPU), and of a whole headless screenshot on llvmpipe.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "ui/app/app.h"
#include "ui/headless/headless.h"
#include "ui/kit/theme.h"

namespace {

using namespace quenlory;

// Times the processor work alone: the app is default-constructed with no engine attached, so an
// iteration builds the widgets and vertex lists and draws nothing.
void BM_WelcomeFrame(benchmark::State& state) {
  ImGuiContext* ctx = ImGui::CreateContext();
  // A null name stops ImGui from loading or saving imgui.ini, so window positions from an earlier
  // run can't change the frame.
  ImGui::GetIO().IniFilename = nullptr;
  ImGui::GetIO().DisplaySize = ImVec2(1440, 900);
  theme::install_fonts(ctx);
  QuenloryApp app;
  app.screen = kWelcome;
  for (auto _ : state) {
    // The fixed step keeps time-based interface state independent of how fast the loop runs.
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    app.draw_ui(ctx);
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
  }
  ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_WelcomeFrame)->Unit(benchmark::kMicrosecond);

void BM_HeadlessScreenshot(benchmark::State& state) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("quenlory-bench-ui-" + std::to_string(getpid()));
  // Made once, so the second and third screenshots start with whatever the first left here.
  std::filesystem::create_directories(dir);
  for (auto _ : state) {
    LaunchOptions o;
    o.catalog = dir / "catalog.sqlite";
    o.models_dir = dir / "models";
    o.view = kWelcome;
    auto r = headless::capture_screenshot(o, (dir / "shot.png").string(), 1440, 900);
    if (!r) state.SkipWithError(r.error().c_str());
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_HeadlessScreenshot)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
