// Construction of QuenloryApp from the launch options, and the operations of
// the shell that the frame and the screens call.
#include "ui/app/app.h"

#include <algorithm>
#include <filesystem>

#include <spdlog/spdlog.h>

#include "catalog/import.h"
#include "contract/tools.h"
#include "export/export_one_assets.h"
#include "ui/kit/theme.h"
#include "ui/screens/develop/develop_actions.h"

namespace quenlory {
namespace {

// The start folder becomes an import root and its photos are imported;
// every failure here is silent and the program starts normally.
void import_start_folder(Catalog& catalog, const std::string& folder) {
  std::error_code ec;
  std::filesystem::path root = std::filesystem::canonical(folder, ec);
  if (ec) root = folder;
  const std::string text = root.string();
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(catalog.conn.get(), "INSERT OR IGNORE INTO root(path) VALUES (?1)", -1,
                         &st, nullptr) != SQLITE_OK) {
    sqlite3_finalize(st);
    return;
  }
  sqlite3_bind_text(st, 1, text.c_str(), int(text.size()), SQLITE_TRANSIENT);
  const int rc = sqlite3_step(st);
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) return;
  std::vector<std::filesystem::path> files;
  namespace fs = std::filesystem;
  for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec),
       end;
       !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Links are not followed: a link to a file is not a file of the folder.
    if (name.empty() || name[0] == '.' || it->symlink_status(ec).type() != fs::file_type::regular)
      continue;
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) continue;
    const std::string ext = name.substr(dot + 1);
    if (kind_for_ext(ext)) files.push_back(it->path());  // known kinds are ASCII
  }
  if (!files.empty()) (void)catalog.import_files(files);
}

}  // namespace

Result<QuenloryApp, std::string> QuenloryApp::new_with_engine(ImGuiContext* ctx,
                                                              std::optional<Engine> engine,
                                                              LaunchOptions o) {
  theme::install_fonts(ctx);
  theme::apply_theme(ctx, true);
  QuenloryApp app;
  auto opened = Catalog::open(o.catalog);
  if (!opened) return err("open catalog: " + opened.error().text());
  app.catalog.emplace(std::move(*opened));
  if (o.import_folder) import_start_folder(*app.catalog, *o.import_folder);
  app.models_dir = o.models_dir;
  app.expanded_tools = {"light", "balance"};
  if (o.open_tool) app.expanded_tools.insert(*o.open_tool);
  ai::ensure_runtime();
  app.ai = ai::AiRuntime::make(o.models_dir);
  if (o.open_tool)
    if (const ToolDef* tool = tools::find_tool(*o.open_tool)) app.tool_group = tool->group;
  app.engine = std::move(engine);
  app.assets = export_queue::discover_assets(*app.catalog);
  WorkerChannel channel = WorkerChannel::make();
  app.worker_tx = channel.tx;
  app.worker_rx = std::move(channel.rx);
  app.screen = o.view;
  app.dark_theme = o.dark_theme;
  app.mask_overlay = o.mask_overlay;
  app.screenshot.path = o.screenshot;

  app.refresh_query();
  if (!app.photos.empty()) {
    // The catalog holds absolute paths; a relative --photo names one from here.
    std::optional<std::string> wanted;
    if (o.start_photo) {
      std::error_code ec;
      const std::filesystem::path abs = std::filesystem::absolute(*o.start_photo, ec);
      wanted = ec ? *o.start_photo : abs.lexically_normal().string();
    }
    auto it = std::find_if(app.photos.begin(), app.photos.end(), [&](const Photo& e) {
      return wanted && (e.path == *wanted || e.path == *o.start_photo);
    });
    app.select_photo(it != app.photos.end() ? it->id : app.photos.front().id);
  }
  if (app.photos.empty() && app.screen == kLibrary && !app.screenshot.path) app.screen = kWelcome;
  if (!o.files.empty()) app.hand_over(o.files);
  if (o.demo_edit) app.demo_edit(o.mask_overlay);
  if (o.crop) crop_panel::enter_crop(app);
  if (o.coach_panel) {
    app.right_panel = 1;
    app.coach_refresh = true;
  }
  app.export_open = o.export_dialog;
  return app;
}

// The demonstration edit: one "light" edit first in the list, with a linear
// mask when the overlay is asked for too.
void QuenloryApp::demo_edit(bool with_mask) {
  std::erase_if(recipe.edits, [](const Edit& e) { return e.tool == "light"; });
  ParamMap params;
  params.set("exposure", 0.6);
  params.set("contrast", 25);
  params.set("highlights", -70);
  params.set("shadows", 55);
  params.set("whites", 15);
  params.set("blacks", -20);
  recipe.edits.insert(recipe.edits.begin(), Edit::make("light", std::move(params)));
  if (with_mask) {
    MaskShape shape;
    shape.v = MaskShape::Linear{{0.5f, 0.15f}, {0.5f, 0.72f}};
    add_mask_to_first_edit("Linear", shape);
  }
  mark_recipe_changed("Light");
}

void QuenloryApp::forget_photo_state() {
  library_undo.clear();
  thumb_textures.clear();
  thumb_pending.clear();
  compare_textures.clear();
  compare_in_flight.clear();
  compare_list.clear();
  semantic_result.reset();
  people_covers.clear();
  people.reset();
  people_selected.clear();
  selected_ids.clear();
  selection_anchor.reset();
  active_photo.reset();
  active_image.reset();
  src_photo.reset();
  src_tex.reset();
  develop.auto_base = {};  // ids of another catalog may name other photos
  develop.lens_match.reset();
  dups = DupState{};
}

void QuenloryApp::request_repaint(double seconds) {
  const double at = ImGui::GetTime() + seconds;
  if (!repaint_at || at < *repaint_at) repaint_at = at;
}

}  // namespace quenlory
