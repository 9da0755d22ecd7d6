// Construction of QuenloryApp from the launch options, and the operations of
// the shell that the frame and the screens call.
#include "ui/app.h"

#include <algorithm>

#include <spdlog/spdlog.h>

#include "ui/theme.h"

namespace quenlory {

QuenloryApp QuenloryApp::new_with_engine(ImGuiContext* ctx, std::optional<Engine> engine,
                                         LaunchOptions o) {
  theme::install_fonts(ctx);
  theme::apply_theme(ctx, true);
  QuenloryApp app;
  // The catalog component opens the file here once it is part of the build.
  app.catalog_path = o.catalog;
  app.models_dir = o.models_dir;
  app.expanded_tools = {"light", "balance"};
  if (o.open_tool) app.expanded_tools.insert(*o.open_tool);
  ai::ensure_runtime();
  app.ai = ai::AiRuntime::make(o.models_dir);
  app.engine = std::move(engine);
  WorkerChannel channel = WorkerChannel::make();
  app.worker_tx = channel.tx;
  app.worker_rx = std::move(channel.rx);
  app.screen = o.view;
  app.dark_theme = o.dark_theme;
  app.mask_overlay = o.mask_overlay;
  app.screenshot.path = o.screenshot;

  app.refresh_query();
  if (!app.photos.empty()) {
    auto it = std::find_if(app.photos.begin(), app.photos.end(), [&](const PhotoEntry& e) {
      return o.start_photo && e.path.string() == *o.start_photo;
    });
    app.select_photo(it != app.photos.end() ? it->id : app.photos.front().id);
  }
  if (app.photos.empty() && app.screen == kLibrary && !app.screenshot.path) app.screen = kWelcome;
  if (!o.files.empty()) app.hand_over(o.files);
  if (o.crop) {
    app.crop_mode = true;
    app.brush_mode = false;
    app.rerender = true;
  }
  if (o.coach_panel) {
    app.right_panel = 1;
    app.coach_refresh = true;
  }
  app.export_open = o.export_dialog;
  return app;
}

void QuenloryApp::hand_over(const std::vector<std::filesystem::path>& paths) {
  for (const auto& p : paths) {
    spdlog::info("handed over: {}", p.string());
    handed_over.push_back(p);
  }
}

// The library list comes from the catalog; without one it stays empty.
void QuenloryApp::refresh_query() {}

void QuenloryApp::select_photo(int64_t id) {
  active_photo = id;
  rerender = true;
}

// Decoding the active photo belongs to the photo loader.
void QuenloryApp::ensure_active_loaded() {}

void QuenloryApp::request_repaint(double seconds) {
  const double at = ImGui::GetTime() + seconds;
  if (!repaint_at || at < *repaint_at) repaint_at = at;
}

}  // namespace quenlory
